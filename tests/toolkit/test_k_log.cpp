#include <gtest/gtest.h>

#include "k_log.h"
#include "log_capture.h"

TEST(KLog, WritesLineWithLevelNameFileFunctionAndLine)
{
    vt::LogCapture cap(NOTICE);
    _k_log(NOTICE, "f.cpp", "fn", 12, "hello %d", 5);
    std::string t = cap.text();
    ASSERT_EQ(t.rfind("NOTICE:", 0), 0u) << t;
    EXPECT_NE(t.find(":f.cpp->fn:12 hello 5\n"), std::string::npos) << t;
}
