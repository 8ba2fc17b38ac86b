/* Runs a block of test code in a forked child, for code whose process-wide state (set once, never reset) must
 * start fresh. Failures inside the block are collected and printed by the child, so the parent's report shows
 * them. */
#ifndef VESK_TEST_IN_CHILD_H
#define VESK_TEST_IN_CHILD_H

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#define VT_IN_CHILD(...)                                                                                    \
    EXPECT_EXIT(                                                                                            \
        {                                                                                                   \
            ::testing::TestPartResultArray vt_results_;                                                     \
            {                                                                                               \
                ::testing::ScopedFakeTestPartResultReporter vt_reporter_(                                  \
                    ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &vt_results_);      \
                __VA_ARGS__;                                                                                \
            }                                                                                               \
            for (int vt_i_ = 0; vt_i_ < vt_results_.size(); vt_i_++) {                                      \
                const ::testing::TestPartResult &vt_r_ = vt_results_.GetTestPartResult(vt_i_);              \
                fprintf(stderr, "%s:%d: %s\n", vt_r_.file_name() ? vt_r_.file_name() : "?",                 \
                        vt_r_.line_number(), vt_r_.message());                                              \
            }                                                                                               \
            fflush(stderr);                                                                                 \
            _exit(vt_results_.size() ? 1 : 0);                                                              \
        },                                                                                                  \
        ::testing::ExitedWithCode(0), "")

#endif
