/* Ctrl+C and Ctrl+A on the markdown view through the dispatcher against the display tests' X server: another
 * program (xclip) reads the rendered words without their markup from the CLIPBOARD, and the primary selection
 * (kept inside the process) holds them after Ctrl+A. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "display_fixture.h"
#include "k_clipboard.h"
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

int key_char(K_GUI_CTX *ctx, int keycode, int modifiers)
{
    ALLEGRO_EVENT e;
    memset(&e, 0, sizeof(e));
    e.type = ALLEGRO_EVENT_KEY_CHAR;
    e.keyboard.keycode = keycode;
    e.keyboard.modifiers = (unsigned)modifiers;
    return k_gui_process_event(ctx, &e);
}

class MarkdownViewDisplay : public vt::DisplayTest {};

TEST_F(MarkdownViewDisplay, CopiesAndPublishesThePlainText)
{
    ALLEGRO_FONT *font = vt::gui_font(14);
    K_GUI_CTX *ctx = k_gui_new_ctx(font);
    ASSERT_NE(ctx, nullptr);
    ctx->display = display;
    const int w = k_gui_add_window(ctx, "w", 0, 0, 300, 180);
    const int v = k_gui_add_markdownview(ctx, w, 5, 5, 280, 140, nullptr);
    k_gui_markdownview_set_text(ctx, v, "# Title\n\nA **bold** caf\xc3\xa9\nnext line");
    k_gui_set_focus(ctx, v);
    k_gui_markdownview_set_selection(ctx, v, 7, 13);
    EXPECT_EQ(key_char(ctx, ALLEGRO_KEY_C, ALLEGRO_KEYMOD_CTRL), 1);
    EXPECT_EQ(xclip_clipboard(), "A bold");
    EXPECT_EQ(key_char(ctx, ALLEGRO_KEY_A, ALLEGRO_KEYMOD_CTRL), 1);
    const std::string all = "Title\n\nA bold caf\xc3\xa9\nnext line";
    char *primary = _kgui_clip_get(display, K_CLIPBOARD_PRIMARY);
    EXPECT_STREQ(primary ? primary : "<none>", all.c_str());
    al_free(primary);
    EXPECT_EQ(key_char(ctx, ALLEGRO_KEY_C, ALLEGRO_KEYMOD_CTRL), 1);
    EXPECT_EQ(xclip_clipboard(), all);
    k_gui_destroy_ctx(&ctx);
    k_gui_destroy_font(&font);
}

} // namespace
