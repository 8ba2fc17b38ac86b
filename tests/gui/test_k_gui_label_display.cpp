/* Ctrl+C on a label's selection against a real X server (the display tests' Xvfb): the bytes between the two
 * selection ends, whole characters of mixed scripts, reach the clipboard. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "display_fixture.h"
#include "gui_env.h"
#include "k_clipboard.h"
#include "k_gui_internal.h"

// Full allocation stacks, so that the suppressions below name the display creation precisely.
extern "C" const char *__asan_default_options() { return "fast_unwind_on_malloc=0"; }
// The GL driver keeps what creating an X display allocated until the process ends.
extern "C" const char *__lsan_default_suppressions() { return "leak:al_create_display\n"; }

namespace {

class LabelDisplay : public vt::DisplayTest {
protected:
    void SetUp() override
    {
        vt::DisplayTest::SetUp();
        if (IsSkipped())
            return;
        font = vt::gui_font(14);
        ctx = k_gui_new_ctx(font);
        ASSERT_NE(ctx, nullptr);
        k_gui_set_display(ctx, display);
        k_gui_set_display_size(ctx, 320, 200);
        win = k_gui_add_window(ctx, "Copy", 0, 0, 320, 200);
    }
    void TearDown() override
    {
        if (ctx)
            k_gui_destroy_ctx(&ctx);
        k_gui_destroy_font(&font);
    }
    int send_mouse(unsigned type, float x, float y)
    {
        ALLEGRO_EVENT e;
        memset(&e, 0, sizeof(e));
        e.type = type;
        e.mouse.x = (int)x;
        e.mouse.y = (int)y;
        e.mouse.button = type == ALLEGRO_EVENT_MOUSE_AXES ? 0 : 1;
        e.mouse.display = display;
        return k_gui_process_event(ctx, &e);
    }
    int ctrl_c()
    {
        ALLEGRO_EVENT e;
        memset(&e, 0, sizeof(e));
        e.type = ALLEGRO_EVENT_KEY_DOWN;
        e.keyboard.keycode = ALLEGRO_KEY_C;
        e.keyboard.modifiers = ALLEGRO_KEYMOD_CTRL;
        e.keyboard.display = display;
        return k_gui_process_event(ctx, &e);
    }
    /* Screen x of the boundary after the first n bytes of the label's text. */
    float boundary_x(const std::string &text, size_t n)
    {
        return ctx->style.label_padding + _kgui_text_width(font, text.substr(0, n).c_str());
    }
    std::string clipboard()
    {
        char *text = k_clipboard_get(K_CLIPBOARD_CLIPBOARD);
        std::string s = text ? text : "<nothing>";
        free(text);
        return s;
    }

    ALLEGRO_FONT *font = nullptr;
    K_GUI_CTX *ctx = nullptr;
    int win = -1;
};


TEST_F(LabelDisplay, CtrlCCopiesExactlyTheSelectedCharacters)
{
    const std::string text = "ab\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80yz";
    const int id = k_gui_add_label(ctx, win, text.c_str(), 0, 0, 300, 24, K_GUI_ALIGN_LEFT);
    ASSERT_GE(id, 0);
    const float top = k_gui_get_window(ctx, win)->y + k_gui_get_window(ctx, win)->title_h;
    /* From the boundary after "a" to the one before "y": drag right to left, so the ends come in either order. */
    const float y = top + 12;
    send_mouse(ALLEGRO_EVENT_MOUSE_AXES, boundary_x(text, 11), y);
    send_mouse(ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, boundary_x(text, 11), y);
    send_mouse(ALLEGRO_EVENT_MOUSE_AXES, boundary_x(text, 1), y);
    send_mouse(ALLEGRO_EVENT_MOUSE_BUTTON_UP, boundary_x(text, 1), y);
    const K_GUI_LABEL_DATA *label = (const K_GUI_LABEL_DATA *)k_gui_get_widget(ctx, id)->data;
    ASSERT_EQ(label->sel_start, 11);
    ASSERT_EQ(label->sel_end, 1);
    EXPECT_EQ(ctrl_c(), 1);
    EXPECT_EQ(clipboard(), text.substr(1, 10));

    /* An empty selection copies nothing and leaves the key to others. */
    send_mouse(ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, boundary_x(text, 2), y);
    send_mouse(ALLEGRO_EVENT_MOUSE_BUTTON_UP, boundary_x(text, 2), y);
    EXPECT_EQ(ctrl_c(), 0);
    EXPECT_EQ(clipboard(), text.substr(1, 10));
}

} // namespace
