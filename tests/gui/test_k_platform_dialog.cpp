/* The file chooser when its dialog add-on cannot be opened: the choice fails with the reason told to the
 * registered reporter and the log, never a crash or a silent cancel; queued answers never need the add-on. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "k_platform_dialog.h"

namespace {

std::vector<std::string> s_reports;

void _report(const char *message)
{
    s_reports.emplace_back(message ? message : "(null)");
}

TEST(PlatformDialog, AMissingAddOnIsReportedAndQueuedAnswersDoNotNeedIt)
{
    kp_choose_path_library("libvesk-test-no-such-dialog.so.0");
    kp_choose_path_on_error(_report);
    char out[64] = "stale";

    kp_choose_path_queue("/tmp/picked.json");
    EXPECT_EQ(kp_choose_path(nullptr, nullptr, "Open", "*.json", KP_CHOOSE_OPEN, out, sizeof(out)), 1);
    EXPECT_STREQ(out, "/tmp/picked.json");
    EXPECT_TRUE(s_reports.empty()) << "a queued answer opened the add-on";

    for (int round = 0; round < 2; round++) {
        EXPECT_EQ(kp_choose_path(nullptr, nullptr, "Save As", "*.json", KP_CHOOSE_SAVE, out, sizeof(out)), 0);
        EXPECT_STREQ(out, "") << "no path from a chooser that was not shown";
        ASSERT_EQ(s_reports.size(), (size_t)round + 1) << "each failed choice is reported";
        EXPECT_NE(s_reports.back().find("The file chooser is not available"), std::string::npos) << s_reports.back();
        EXPECT_NE(s_reports.back().find("libvesk-test-no-such-dialog.so.0"), std::string::npos) << s_reports.back();
    }
    EXPECT_STREQ(kp_choose_path_last_title(), "Save As");

    kp_choose_path_on_error(nullptr);
    EXPECT_EQ(kp_choose_path(nullptr, nullptr, "Open", nullptr, KP_CHOOSE_OPEN, out, sizeof(out)), 0);
    EXPECT_EQ(s_reports.size(), 2u) << "no reporter, no call";
}

} // namespace
