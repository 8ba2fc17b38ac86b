/* Runs a block of test code in a forked child, for code whose process-wide state (set once, never reset) must
 * start fresh. Failures inside the block are collected and printed by the child, so the parent's report shows
 * them. */
#ifndef VESK_TEST_IN_CHILD_H
#define VESK_TEST_IN_CHILD_H

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <functional>

namespace vt {

/* Runs body, prints every failure it recorded and ends the process: exit code 0 when there was none. */
[[noreturn]] inline void run_and_exit(const std::function<void()> &body)
{
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        body();
    }
    for (int i = 0; i < results.size(); i++) {
        const ::testing::TestPartResult &r = results.GetTestPartResult(i);
        fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "?", r.line_number(), r.message());
    }
    fflush(stderr);
    _exit(results.size() ? 1 : 0);
}

} // namespace vt

#define VT_IN_CHILD(...)                                                                                     \
    do {                                                                                                     \
        auto vt_body_ = [&]() { __VA_ARGS__; };                                                              \
        EXPECT_EXIT(::vt::run_and_exit(vt_body_), ::testing::ExitedWithCode(0), "");                         \
    } while (0)

#endif
