/* The clipboard against a real X server (the display tests' Xvfb) with xclip as the other program, the GUI's
 * clipboard bridge, the backend switch, and the cursor shown on a real display. */
#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <string>

#include "display_fixture.h"
#include "gui_env.h"
#include "k_clipboard.h"
#include "k_gui_internal.h"
#include "log_capture.h"
#include "run_capture.h"

// Full allocation stacks, so that the suppressions below name the display creation precisely.
extern "C" const char *__asan_default_options() { return "fast_unwind_on_malloc=0"; }
// The GL driver keeps what creating an X display allocated until the process ends.
extern "C" const char *__lsan_default_suppressions() { return "leak:al_create_display\n"; }

namespace {

class ClipboardDisplay : public vt::DisplayTest {
protected:
    /* What another program reads from the CLIPBOARD selection. */
    static std::string xclip_read()
    {
        std::string out;
        const int rc = vt::run_capture({"xclip", "-selection", "clipboard", "-o"}, "", &out, 10000);
        return rc == 0 ? out : "<xclip failed>";
    }
    /* Another program takes the CLIPBOARD selection with the text and serves it until someone else takes the
     * selection (or the X server ends). */
    static void xclip_write(const std::string &text)
    {
        std::string out;
        ASSERT_EQ(vt::run_capture({"xclip", "-selection", "clipboard", "-i"}, text, &out, 10000), 0);
    }
    /* The clipboard's text once the other program owns it: xclip takes the selection in a child after its own
     * start returns, so its text shows up a moment later. */
    static std::string read_when_owned(const std::string &want)
    {
        std::string got = "<nothing>";
        for (int i = 0; i < 250 && got != want; i++) {
            char *text = k_clipboard_get(K_CLIPBOARD_CLIPBOARD);
            got = text ? text : "<nothing>";
            free(text);
            if (got != want)
                usleep(20000);
        }
        return got;
    }

};


TEST_F(ClipboardDisplay, TextSetHereReachesOtherProgramsByteForByte)
{
    const std::string texts[] = {"plain", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "two\nlines\n",
                                 "crlf\r\nkept\r\n", "\ttabs and  spaces "};
    for (const std::string &t : texts) {
        ASSERT_EQ(k_clipboard_set(K_CLIPBOARD_CLIPBOARD, t.c_str()), 0);
        EXPECT_EQ(xclip_read(), t);
        char *back = k_clipboard_get(K_CLIPBOARD_CLIPBOARD);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(std::string(back), t);
        free(back);
    }
}

TEST_F(ClipboardDisplay, TextOtherProgramsSetIsReadHere)
{
    const std::string t = "from another program: \xc3\xbc\r\nline two";
    ASSERT_EQ(k_clipboard_set(K_CLIPBOARD_CLIPBOARD, "ours"), 0);
    xclip_write(t);
    EXPECT_EQ(read_when_owned(t), t);
    /* Once a third party sees the other program's text, our very first read gives it too (a paste right after
     * a copy elsewhere must not hand back the text from before). */
    const std::string texts[] = {"second copy elsewhere", "third \xe2\x82\xac"};
    for (const std::string &next : texts) {
        xclip_write(next);
        for (int i = 0; i < 250 && xclip_read() != next; i++)
            usleep(20000);
        char *first = k_clipboard_get(K_CLIPBOARD_CLIPBOARD);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(std::string(first), next);
        free(first);
    }
    /* Taking the selection back ends the other program's ownership. */
    ASSERT_EQ(k_clipboard_set(K_CLIPBOARD_CLIPBOARD, "ours again"), 0);
    EXPECT_EQ(xclip_read(), "ours again");
}

TEST_F(ClipboardDisplay, LargeTextsArriveWholeInEitherDirection)
{
    /* 9 MB is more than one X request carries, so the other program sends it in pieces. */
    std::string big;
    big.reserve(9u << 20);
    for (unsigned i = 0; big.size() < (9u << 20); i++)
        big += "line " + std::to_string(i) + " \xc3\xa9\n";
    xclip_write(big);
    for (int i = 0; i < 250 && xclip_read().size() != big.size(); i++)
        usleep(20000);
    char *text = k_clipboard_get(K_CLIPBOARD_CLIPBOARD);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(strlen(text), big.size());
    EXPECT_TRUE(std::string(text) == big);
    free(text);
    ASSERT_EQ(k_clipboard_set(K_CLIPBOARD_CLIPBOARD, big.c_str()), 0);
    text = k_clipboard_get(K_CLIPBOARD_CLIPBOARD);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(std::string(text) == big);
    free(text);
}

TEST_F(ClipboardDisplay, TheBridgeUsesTheClipboardAndHandsOutAllegroMemory)
{
    _kgui_clip_set(display, K_CLIPBOARD_CLIPBOARD, "bridged");
    EXPECT_EQ(xclip_read(), "bridged");
    char *text = _kgui_clip_get(display, K_CLIPBOARD_CLIPBOARD);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "bridged");
    al_free(text);
    /* The primary selection is the X one, apart from the clipboard. */
    _kgui_clip_set(display, K_CLIPBOARD_PRIMARY, "selected");
    text = _kgui_clip_get(display, K_CLIPBOARD_PRIMARY);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "selected");
    al_free(text);
    EXPECT_EQ(xclip_read("primary"), "selected");
    EXPECT_EQ(xclip_read(), "bridged");
}

TEST_F(ClipboardDisplay, SelectionNumbersEmptyTextsAndTypedData)
{
    EXPECT_EQ(k_clipboard_set(2, "x"), -1);
    EXPECT_EQ(k_clipboard_set(-1, "x"), -1);
    EXPECT_EQ(k_clipboard_get(2), nullptr);
    EXPECT_EQ(k_clipboard_set(K_CLIPBOARD_CLIPBOARD, ""), 0);
    EXPECT_EQ(xclip_read(), "");
    EXPECT_EQ(k_clipboard_set(K_CLIPBOARD_CLIPBOARD, NULL), 0);

    const char *data = "typed text";
    EXPECT_EQ(k_clipboard_set_mime(K_CLIPBOARD_CLIPBOARD, "text/plain", data, strlen(data)), 0);
    EXPECT_EQ(xclip_read(), "typed text");
    EXPECT_EQ(k_clipboard_set_mime(K_CLIPBOARD_CLIPBOARD, NULL, data, 4), -1);
    EXPECT_EQ(k_clipboard_set_mime(3, "text/plain", data, 4), -1);
    EXPECT_EQ(k_clipboard_set_mime(K_CLIPBOARD_CLIPBOARD, "text/plain", data, (size_t)K_CLIPBOARD_MAX_BYTES + 1), -1);

    const char *wanted[] = {"image/png", NULL, "UTF8_STRING", "text/plain"};
    size_t len = 99;
    int index = 99;
    char *got = k_clipboard_get_mime(K_CLIPBOARD_CLIPBOARD, wanted, 4, &len, &index);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got, "typed text");
    EXPECT_EQ(len, strlen("typed text"));
    EXPECT_EQ(index, 2);
    free(got);
    EXPECT_EQ(k_clipboard_get_mime(K_CLIPBOARD_CLIPBOARD, wanted, 1, &len, &index), nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(k_clipboard_get_mime(K_CLIPBOARD_CLIPBOARD, wanted, 4, NULL, &index), nullptr);
}

TEST_F(ClipboardDisplay, AShutDownBackendStartsAgainOnItsNextUse)
{
    vt::LogCapture log(INFO);
    k_clipboard_shutdown();
    EXPECT_EQ(k_clipboard_set(K_CLIPBOARD_CLIPBOARD, "after restart"), 0);
    EXPECT_TRUE(log.contains("k_clipboard: X11 clipboard backend ready"));
    EXPECT_EQ(xclip_read(), "after restart");
    EXPECT_EQ(k_clipboard_available(), 1);
}

TEST_F(ClipboardDisplay, CursorsAreShownOnTheActiveDisplay)
{
    ALLEGRO_FONT *font = vt::gui_font(14);
    K_GUI_CTX *ctx = k_gui_new_ctx(font);
    ASSERT_NE(ctx, nullptr);
    ctx->display = display;
    k_gui_set_cursor(ctx, ALLEGRO_SYSTEM_MOUSE_CURSOR_RESIZE_E, NULL);
    EXPECT_EQ(k_gui_get_cursor(ctx, NULL), ALLEGRO_SYSTEM_MOUSE_CURSOR_RESIZE_E);

    ALLEGRO_BITMAP *shape = al_create_bitmap(8, 8);
    ALLEGRO_MOUSE_CURSOR *custom = al_create_mouse_cursor(shape, 0, 0);
    ASSERT_NE(custom, nullptr);
    k_gui_set_cursor(ctx, ALLEGRO_SYSTEM_MOUSE_CURSOR_DEFAULT, custom);
    ALLEGRO_MOUSE_CURSOR *shown = NULL;
    k_gui_get_cursor(ctx, &shown);
    EXPECT_EQ(shown, custom);
    k_gui_set_cursor(ctx, ALLEGRO_SYSTEM_MOUSE_CURSOR_DEFAULT, NULL);
    EXPECT_EQ(k_gui_get_cursor(ctx, &shown), ALLEGRO_SYSTEM_MOUSE_CURSOR_DEFAULT);
    EXPECT_EQ(shown, nullptr);
    k_gui_destroy_ctx(&ctx);
    al_destroy_mouse_cursor(custom);
    al_destroy_bitmap(shape);
    k_gui_destroy_font(&font);
}

} // namespace
