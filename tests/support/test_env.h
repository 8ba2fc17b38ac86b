/* Shared test fixtures: temporary folders and small helpers used by several test files. */
#ifndef VESK_TEST_ENV_H
#define VESK_TEST_ENV_H

#include <string>
#include <utility>
#include <vector>

namespace vt {

/* A fresh folder under the temporary folder, removed with its content when the object goes away. */
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

/* Sets (or, with NULL, clears) an environment variable for the object's lifetime and then puts back what
 * was there. */
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

/* Reads a whole file; empty string when it cannot be read. */
std::string read_file(const std::string &path);
/* Writes a whole file (replacing it). true on success. */
bool write_file(const std::string &path, const std::string &content);
/* Makes a small tree under the folder root: each (name, content) is a file, or a folder when the name ends in
 * "/" (a folder comes before what it holds). true on success. */
bool write_tree(const std::string &root, const std::vector<std::pair<std::string, std::string>> &entries);

/* How many file descriptors the process holds open. */
int open_fd_count();

/* Points DISPLAY at the X server that the display tests' fixture started (its number is in
 * build/xserver/display). false when there is none. */
bool use_test_x_display();

} // namespace vt

#endif
