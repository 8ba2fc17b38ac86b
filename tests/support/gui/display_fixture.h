/* A test suite that shares one small real display on the test X server; each test is skipped when the display
 * could not be made. */
#ifndef VESK_GUI_DISPLAY_FIXTURE_H
#define VESK_GUI_DISPLAY_FIXTURE_H

#include <allegro5/allegro.h>
#include <gtest/gtest.h>

#include "gui_env.h"

namespace vt {

class DisplayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(vt::use_test_x_display()) << "the X server fixture did not start";
        ASSERT_TRUE(vt::gui_init());
        al_set_new_display_flags(ALLEGRO_WINDOWED);
        display = al_create_display(320, 200);
        ASSERT_NE(display, nullptr);
    }
    static void TearDownTestSuite()
    {
        if (display)
            al_destroy_display(display);
        display = NULL;
    }
    void SetUp() override
    {
        if (!display)
            GTEST_SKIP();
    }

    static inline ALLEGRO_DISPLAY *display = NULL;
};

} // namespace vt

#endif
