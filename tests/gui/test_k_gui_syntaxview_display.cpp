/* Ctrl+A and Ctrl+C on the syntax view through the dispatcher against the display tests' X server: what another
 * program (xclip) reads from the CLIPBOARD is the view's selection, byte for byte. */
#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <string>

#include "gui_env.h"
#include "k_gui_internal.h"
#include "run_capture.h"

// Full allocation stacks, so that the suppressions below name the display creation precisely.
extern "C" const char *__asan_default_options() { return "fast_unwind_on_malloc=0"; }
// The GL driver keeps what creating an X display allocated until the process ends.
extern "C" const char *__lsan_default_suppressions() { return "leak:al_create_display\n"; }

namespace {

std::string xclip_clipboard()
{
    std::string out;
    const int rc = vt::run_capture({"xclip", "-selection", "clipboard", "-o"}, "", &out, 10000);
    return rc == 0 ? out : "<xclip failed>";
}

ALLEGRO_EVENT key_down(int keycode, int modifiers)
{
    ALLEGRO_EVENT e;
    memset(&e, 0, sizeof(e));
    e.type = ALLEGRO_EVENT_KEY_DOWN;
    e.keyboard.keycode = keycode;
    e.keyboard.modifiers = (unsigned)modifiers;
    return e;
}

TEST(SyntaxViewDisplay, CtrlCCopiesTheSelectionAndCtrlASelectsAll)
{
    ASSERT_TRUE(vt::use_test_x_display()) << "the X server fixture did not start";
    ASSERT_TRUE(vt::gui_init());
    al_set_new_display_flags(ALLEGRO_WINDOWED);
    ALLEGRO_DISPLAY *display = al_create_display(320, 200);
    ASSERT_NE(display, nullptr);
    ALLEGRO_FONT *font = vt::gui_font(14);
    K_GUI_CTX *ctx = k_gui_new_ctx(font);
    ASSERT_NE(ctx, nullptr);
    ctx->display = display;
    const int w = k_gui_add_window(ctx, "w", 0, 0, 300, 180);
    const int v = k_gui_add_syntaxview(ctx, w, 5, 5, 280, 140, K_GUI_SYNTAX_JSON);
    const std::string text = "{\"name\": \"caf\xc3\xa9\",\r\n \"n\": [1, 2]}\n";
    k_gui_syntaxview_set_text(ctx, v, text.c_str());
    k_gui_syntaxview_select(ctx, v, 9, 16);
    ALLEGRO_EVENT e = key_down(ALLEGRO_KEY_C, ALLEGRO_KEYMOD_CTRL);
    EXPECT_TRUE(k_gui_process_event(ctx, &e));
    EXPECT_EQ(xclip_clipboard(), "\"caf\xc3\xa9\"");
    e = key_down(ALLEGRO_KEY_A, ALLEGRO_KEYMOD_CTRL);
    EXPECT_TRUE(k_gui_process_event(ctx, &e));
    e = key_down(ALLEGRO_KEY_C, ALLEGRO_KEYMOD_CTRL);
    EXPECT_TRUE(k_gui_process_event(ctx, &e));
    EXPECT_EQ(xclip_clipboard(), text);
    /* Without an owner the keys are left to others. */
    k_gui_syntaxview_set_text(ctx, v, "x");
    e = key_down(ALLEGRO_KEY_C, ALLEGRO_KEYMOD_CTRL);
    EXPECT_FALSE(k_gui_process_event(ctx, &e));
    k_gui_destroy_ctx(&ctx);
    k_gui_destroy_font(&font);
    al_destroy_display(display);
}

} // namespace
