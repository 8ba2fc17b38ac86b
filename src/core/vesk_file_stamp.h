/* File stamps: what a data file held when a copy of it was read from it or last written to it, and the look that
 * tells whether the file still holds that. Every data file is written through a temporary file renamed over the
 * old one, so a write elsewhere shows as another inode or other times; the hash of the bytes settles what the
 * times cannot tell apart (two writes within one clock tick, a file written in place). */
#ifndef VESK_FILE_STAMP_H
#define VESK_FILE_STAMP_H

#include <stdint.h>
#include <sys/types.h>
#include <time.h>

typedef struct VESK_FILE_STAMP {
    dev_t dev;
    ino_t ino;
    off_t size;
    struct timespec mtime, ctime;
    /* of the bytes, when the stamp was taken with its content */
    uint64_t hash[2];
} VESK_FILE_STAMP;

/* What a look at a file found. */
typedef enum VESK_FILE_LOOK {
    VESK_FILE_SAME = 0,    /* it still holds what the stamp describes */
    VESK_FILE_CHANGED = 1, /* it was written elsewhere */
    VESK_FILE_GONE = 2,    /* it is missing, not a regular file or cannot be read */
} VESK_FILE_LOOK;

/* Takes the file's identity, size and times, with `content` also the hash of its bytes. 1, or 0 (a zeroed stamp)
 * when the file is missing, not a regular file or cannot be read. */
int vesk_file_stamp_take(const char *path, int content, VESK_FILE_STAMP *out);
/* Looks whether the file still holds what `stamp` describes: by its identity and times, and with `content` down
 * to its bytes. A file written again with the same bytes is the same; the stamp then takes its new times. */
VESK_FILE_LOOK vesk_file_stamp_look(const char *path, int content, VESK_FILE_STAMP *stamp);

#endif
