/* Processes when memory runs out while their output is collected. Apart from the other process tests: the
 * allocator stand-in below cannot run under the thread sanitizer, which covers those. */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "k_process.h"
#include "log_capture.h"

namespace {

/* Set to make the next growth of a block past this many bytes fail, as it would when memory runs out. */
size_t fail_realloc_above = 0;

} // namespace

extern "C" void *realloc(void *ptr, size_t size) noexcept
{
    using realloc_fn = void *(*)(void *, size_t);
    static realloc_fn next = (realloc_fn)dlsym(RTLD_NEXT, "realloc");
    if (fail_realloc_above && ptr && size > fail_realloc_above) {
        fail_realloc_above = 0;
        return NULL;
    }
    return next(ptr, size);
}

TEST(ProcessMemory, LostOutputIsAFailureNotAPartialSuccess)
{
    vt::LogCapture log;
    K_STR *out = NULL;
    int code = 5, flags = 5;
    fail_realloc_above = 100000;
    EXPECT_EQ(k_shell_capture("head -c 3000000 /dev/zero", 0, 0, &out, &code, &flags), 0);
    fail_realloc_above = 0;
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(code, 0); /* the program itself ran to its end: the whole output was drained */
    EXPECT_TRUE(log.contains("k_shell_capture: out of memory while capturing the output of head -c 3000000"));

    log.clear();
    int ret = -5;
    fail_realloc_above = 100000;
    EXPECT_EQ(k_popen("yes | head -c 3000000", 4096, &out, &ret), 0);
    fail_realloc_above = 0;
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(log.contains("popen( yes | head -c 3000000 ): out of memory while reading its output"));
}
