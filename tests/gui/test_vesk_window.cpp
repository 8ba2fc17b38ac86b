/* The window module refuses start-up settings it cannot read (none, another version, another size) with a message
 * that says so, before it touches its copy of the core or the display. */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "vesk_window.h"

namespace {

VESK_WINDOW_MAIN *entry_of_module()
{
    void *module = dlopen(VESK_WINDOW_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(module, nullptr) << dlerror();
    return module ? (VESK_WINDOW_MAIN *)dlsym(module, VESK_WINDOW_ENTRY) : nullptr;
}

} // namespace

TEST(VeskWindow, SettingsOfAnotherBuildAreRefusedWithAMessage)
{
    VESK_WINDOW_MAIN *entry = entry_of_module();
    ASSERT_NE(entry, nullptr);
    VESK_WINDOW_START good = {};
    good.version = VESK_WINDOW_START_VERSION;
    good.size = sizeof good;
    VESK_WINDOW_START other_version = good, smaller = good, larger = good;
    other_version.version = VESK_WINDOW_START_VERSION + 1;
    smaller.size = sizeof good - sizeof(char *);
    larger.size = sizeof good + sizeof(char *);
    struct Case {
        const char *what;
        const VESK_WINDOW_START *start;
    } cases[] = {
        {"none", nullptr},
        {"another version", &other_version},
        {"smaller", &smaller},
        {"larger", &larger},
        /* The right layout, but no folders: still refused before any window. */
        {"no folders", &good},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStderr();
        const int code = entry(c.start);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 1) << c.what;
        EXPECT_NE(err.find("the window module"), std::string::npos) << c.what << ": " << err;
    }
}
