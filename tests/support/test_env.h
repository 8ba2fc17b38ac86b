/* Shared test fixtures: temporary folders and small helpers used by several test files. */
#ifndef VESK_TEST_ENV_H
#define VESK_TEST_ENV_H

#include <string>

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

/* Reads a whole file; empty string when it cannot be read. */
std::string read_file(const std::string &path);
/* Writes a whole file (replacing it). true on success. */
bool write_file(const std::string &path, const std::string &content);

} // namespace vt

#endif
