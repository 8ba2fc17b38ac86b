/*
 * Takes and compares file stamps. vesk_file_stamp_take fills a stamp from the file's stat data,
 * hashing its bytes when asked, and zeroes it on any failure. vesk_file_stamp_look takes a fresh
 * stamp and compares it with the kept one by identity, size and times. It reads the bytes only
 * when those differ or content was asked for, and refreshes the kept stamp when the bytes match.
 */
#include "vesk_file_stamp.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "k_hash.h"
#include "k_platform.h"

namespace {

bool _same_times(const VESK_FILE_STAMP &a, const VESK_FILE_STAMP &b)
{
    return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime.tv_sec == b.mtime.tv_sec &&
           a.mtime.tv_nsec == b.mtime.tv_nsec && a.ctime.tv_sec == b.ctime.tv_sec &&
           a.ctime.tv_nsec == b.ctime.tv_nsec;
}

bool _same_bytes(const VESK_FILE_STAMP &a, const VESK_FILE_STAMP &b)
{
    return a.hash[0] == b.hash[0] && a.hash[1] == b.hash[1];
}

} // namespace

int vesk_file_stamp_take(const char *path, int content, VESK_FILE_STAMP *out)
{
    if (!out)
        return 0;
    memset(out, 0, sizeof(*out));
    if (!path)
        return 0;
    struct stat st;
    int fd = -1;
    if (content) {
        fd = kp_open(path, O_RDONLY, 0);
        // With content, the stat and the read use one descriptor, so times and hash describe the
        // same file even if another is renamed over the path meanwhile.
        if (fd < 0 || fstat(fd, &st) != 0) {
            if (fd >= 0)
                close(fd);
            return 0;
        }
    } else if (stat(path, &st) != 0) {
        return 0;
    }
    bool ok = S_ISREG(st.st_mode);
    if (ok && content) {
        char *data = NULL;
        size_t len = 0;
        ok = kp_read_all(fd, &data, &len) == 1;
        if (ok)
            MurmurHash3_x64_128(data, len, 0, out->hash);
        free(data);
    }
    if (fd >= 0)
        close(fd);
    if (!ok) {
        memset(out, 0, sizeof(*out));
        return 0;
    }
    out->dev = st.st_dev;
    out->ino = st.st_ino;
    out->size = st.st_size;
    out->mtime = st.st_mtim;
    out->ctime = st.st_ctim;
    return 1;
}

VESK_FILE_LOOK vesk_file_stamp_look(const char *path, int content, VESK_FILE_STAMP *stamp)
{
    if (!stamp)
        return VESK_FILE_GONE;
    VESK_FILE_STAMP now;
    if (!vesk_file_stamp_take(path, content, &now))
        return VESK_FILE_GONE;
    if (_same_times(now, *stamp) && (!content || _same_bytes(now, *stamp)))
        return VESK_FILE_SAME;
    // The times differ: without content, the bytes are hashed now and compared with the hash the
    // kept stamp holds.
    if (!content && !vesk_file_stamp_take(path, 1, &now))
        return VESK_FILE_GONE;
    if (!_same_bytes(now, *stamp))
        return VESK_FILE_CHANGED;
    *stamp = now;
    return VESK_FILE_SAME;
}
