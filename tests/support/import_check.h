/* Checks shared by the tests of the folder importers. */
#ifndef VESK_IMPORT_CHECK_H
#define VESK_IMPORT_CHECK_H

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "k_log.h"
#include "log_capture.h"
#include "test_env.h"
#include "vesk_import.h"

namespace vt {

/* Makes a folder from entries (see write_tree) and checks that the folder importer named who refuses it, leaving
 * its result empty and saying "no requests found in <folder>: <found>" both in its log line and as the thread's
 * last import error. */
inline void expect_no_requests(int (*import)(const char *, VESK_COLLECTION **), const std::string &who,
                               const std::vector<std::pair<std::string, std::string>> &entries,
                               const std::string &found)
{
    TempDir tmp;
    const std::string root = tmp.file("col");
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    ASSERT_TRUE(write_tree(root, entries));
    LogCapture log(ERR);
    VESK_COLLECTION *got = reinterpret_cast<VESK_COLLECTION *>(1);
    EXPECT_EQ(import(root.c_str(), &got), -1);
    EXPECT_EQ(got, nullptr);
    const std::string sentence = "no requests found in " + root + ": " + found;
    EXPECT_EQ(vesk_import_last_error(), sentence);
    EXPECT_TRUE(log.contains(who + ": " + sentence)) << log.text();
}

} // namespace vt

#endif
