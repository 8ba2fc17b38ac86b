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
#include "vesk_curl.h"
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

/* Checks what an imported request sends, through its curl command: no parameter as a form field, and the query
 * entry `once` (such as "page=2") exactly once; `unsent` (a disabled entry's key) nowhere. */
inline void expect_query_sent_once(const VESK_REQUEST *req, const std::string &once, const std::string &unsent,
                                   const std::string &what)
{
    K_STR *command = vesk_curl_build_command(req, nullptr, nullptr);
    ASSERT_NE(command, nullptr) << what;
    const std::string text = command->data;
    free_kstr_nolog(&command);
    EXPECT_EQ(text.find("--data-urlencode"), std::string::npos) << what << ": " << text;
    EXPECT_NE(text.find(once), std::string::npos) << what << ": " << text;
    EXPECT_EQ(text.find(once), text.rfind(once)) << what << ": " << text;
    EXPECT_EQ(text.find(unsent), std::string::npos) << what << ": " << text;
}

} // namespace vt

#endif
