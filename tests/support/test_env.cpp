/*
 * Gives tests scratch folders, files and a controlled environment; what a constructor sets up, the
 * matching destructor undoes, so a test leaves the process as it found it. Failures come back as
 * return values (false, an empty string, -1), except in the temporary folder's constructor, which
 * throws when no folder can be made.
 */
#include "test_env.h"

#include <ctype.h>
#include <dirent.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vt {

TempDir::TempDir()
{
    const char *base = getenv("TMPDIR");
    // An empty TMPDIR counts as unset; mkdtemp replaces the six X in the writable buffer, so tmpl
    // holds the created name afterwards.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vesk-test-XXXXXX";
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir()
{
    // The error_code overload keeps the destructor from throwing when the folder is already gone.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char *name, const char *value) : name_(name)
{
    const char *old = getenv(name);
    had_ = old != nullptr;
    // The old value is copied because a later setenv may invalidate what getenv returned; had_
    // tells an unset variable from an empty one.
    if (had_)
        old_ = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (had_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool write_file(const std::string &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), (std::streamsize)content.size());
    return (bool)out;
}

bool write_tree(const std::string &root, const std::vector<std::pair<std::string, std::string>> &entries)
{
    for (const auto &[name, content] : entries) {
        const std::string path = root + "/" + name;
        std::error_code ec;
        // create_directory also yields false for a folder that already exists, so a repeated
        // folder entry fails the whole tree, and entries written before the failure stay.
        if (!name.empty() && name.back() == '/' ? !std::filesystem::create_directory(path, ec)
                                                : !write_file(path, content))
            return false;
    }
    return true;
}

int open_fd_count()
{
    DIR *d = opendir("/proc/self/fd");
    if (!d)
        return -1;
    int n = 0;
    while (const struct dirent *e = readdir(d))
        if (isdigit((unsigned char)e->d_name[0]))
            n++;
    closedir(d);
    return n - 1; /* the listing's own descriptor */
}

bool use_test_x_display()
{
    std::ifstream in(VESK_BINARY_DIR "/xserver/display");
    std::string number;
    if (!(in >> number) || number.empty())
        return false;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

} // namespace vt
