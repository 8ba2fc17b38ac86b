/* Simulates a full disk for the current process: files cannot grow beyond a byte count. Meant for the body of
 * VT_IN_CHILD (in_child.h), since the limit stays for the rest of the process. */
#ifndef VESK_TEST_FILE_LIMIT_H
#define VESK_TEST_FILE_LIMIT_H

#include <signal.h>
#include <sys/resource.h>

namespace vt {

/* Writes past max_bytes then fail with EFBIG instead of ending the process. Returns true when set. */
inline bool limit_file_size(rlim_t max_bytes)
{
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {max_bytes, max_bytes};
    return setrlimit(RLIMIT_FSIZE, &lim) == 0;
}

} // namespace vt

#endif
