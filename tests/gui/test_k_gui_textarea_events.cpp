/* The text area through the event dispatcher, with synthesised events and no X server: a press places the
 * caret and takes the focus, a drag selects, the release, Shift keys and Ctrl+A publish the primary selection,
 * typed characters and editing keys go through key-character events, Enter of a single-line field reaches the
 * button shortcuts, Tab and Ctrl+Tab, the wheel's free scroll, the scrollbar strip and middle-button paste. */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "event_fixture.h"
#include "k_clipboard.h"
#include "widgets/k_gui_textarea.h"

namespace {

// Drives text areas through the synthesised mouse, wheel and key events of the EventTest fixture,
// and reads the results back from the widget record, the text getter, the primary selection and
// the call list filled by the change callback. SetUp gives the context a non-null display marker
// and empties the primary selection so that no test sees one published by an earlier test;
// TearDown undoes both. cx and cy turn a character cell into a screen point from the built-in
// font's 8 px cells, so each press lands on a known byte, and typed text goes in as key-character
// events only.
class TextAreaEvents : public ev::EventTest {
protected:
    void SetUp() override
    {
        ev::EventTest::SetUp();
        /* The clipboard bridge only asks whether there is a display; without an X server the primary selection
         * lives in the process. */
        ctx->display = (ALLEGRO_DISPLAY *)&display_marker;
        w = window(0, 0, 400, 300);
        _kgui_clip_set(NULL, K_CLIPBOARD_PRIMARY, NULL);
    }
    void TearDown() override
    {
        // The marker points at an int of this fixture and is no display, so it is cleared before
        // the base teardown runs.
        if (ctx)
            ctx->display = NULL;
        _kgui_clip_set(NULL, K_CLIPBOARD_PRIMARY, NULL);
        ev::EventTest::TearDown();
    }
    static void on_text(int id, const char *text, void *)
    {
        // One entry per change, "text <id> <text>", which the tests compare against ev::joined()
        // or calls().back().
        ev::calls().push_back("text " + std::to_string(id) + " " + text);
    }
    int area(int multiline, float x, float y, float width, float height, size_t max_len = 0)
    {
        return k_gui_add_textarea(ctx, w, x, y, width, height, multiline, max_len, on_text, NULL);
    }
    K_GUI_TEXTAREA_DATA *rec(int id) { return (K_GUI_TEXTAREA_DATA *)wgt(id)->data; }
    std::string text(int id) { return k_gui_textarea_get_text(ctx, id); }
    std::string primary()
    {
        // The getter returns an allocated copy or NULL; the copy is freed with al_free, and NULL
        // reads as empty.
        char *p = _kgui_clip_get(NULL, K_CLIPBOARD_PRIMARY);
        std::string s = p ? p : "";
        al_free(p);
        return s;
    }
    /* Screen point of a character cell of a text area (built-in font: 8 px, padding 4). */
    float cx(int id, float column) { return ox(w) + wgt(id)->x + 4 + 8 * column; }
    float cy(int id, float row)
    {
        const K_GUI_TEXTAREA_DATA *d = rec(id);
        // For a single-line area at y 10 and 20 px high, the row is centred at 10 + (20 - 8) / 2 =
        // 16, and the extra 4 hits the middle of the 8 px cell.
        const float line_top = d->multiline ? wgt(id)->y + 4 + 8 * row : wgt(id)->y + (wgt(id)->h - 8) / 2;
        return oy(w) + line_top + 4;
    }
    /* Types a text through key events, one character at a time. */
    void type(const char32_t *chars)
    {
        for (; *chars; chars++)
            type_key(ALLEGRO_KEY_A + 30, 0, (int)*chars);
    }

    int display_marker = 0;
    int w = -1;
};

TEST_F(TextAreaEvents, APressPlacesTheCaretAndTakesTheFocus)
{
    const int a = area(0, 10, 10, 200, 20);
    k_gui_textarea_set_text(ctx, a, "hello world");
    k_gui_textarea_select(ctx, a, 0, 11);
    vt::FakeClock clock(7);
    EXPECT_EQ(click((int)cx(a, 3.2f), (int)cy(a, 0)), 1);
    EXPECT_EQ(k_gui_get_focus(ctx), a);
    EXPECT_TRUE(has(a, K_GUI_STATE_FOCUSED));
    EXPECT_EQ(rec(a)->cursor_pos, 3u);
    // The press replaces the whole-text selection from 0 to 11 with a collapsed one at the caret.
    EXPECT_EQ(rec(a)->sel_start, 3u);
    EXPECT_EQ(rec(a)->sel_end, 3u);
    // The fake clock reads 7, so the press sets the input time to 7.
    EXPECT_EQ(rec(a)->last_input_time, 7) << "the blink starts again";
}

TEST_F(TextAreaEvents, ADragSelectsAndTheReleasePublishesIt)
{
    const int a = area(1, 10, 10, 200, 60);
    k_gui_textarea_set_text(ctx, a, "first line\nsecond line");
    move((int)cx(a, 2), (int)cy(a, 0));
    down((int)cx(a, 2), (int)cy(a, 0));
    move((int)cx(a, 6), (int)cy(a, 1));
    EXPECT_EQ(rec(a)->sel_start, 2u);
    // "first line\n" is 11 bytes, plus 6 columns on the second line gives 17.
    EXPECT_EQ(rec(a)->cursor_pos, 17u);
    EXPECT_EQ(rec(a)->sel_end, 17u);
    EXPECT_EQ(primary(), "") << "published at the release";
    up((int)cx(a, 6), (int)cy(a, 1));
    // Bytes 2 to 17 of the text are published.
    EXPECT_EQ(primary(), "rst line\nsecond");
    EXPECT_TRUE(ev::calls().empty()) << "selecting is no edit";

    /* Once another program holds the primary selection, only a new selection here takes it back: not a click
     * elsewhere, nor a Shift+key that leaves the selection as it was. */
    _kgui_clip_set(NULL, K_CLIPBOARD_PRIMARY, "elsewhere");
    const int b = button(w, 300, 10);
    move(310, 15);
    down(310, 15);
    up(310, 15);
    EXPECT_EQ(primary(), "elsewhere") << "a click on a button";
    k_gui_set_focus(ctx, a);
    type_key(ALLEGRO_KEY_LSHIFT, ALLEGRO_KEYMOD_SHIFT);
    EXPECT_EQ(primary(), "elsewhere") << "Shift alone";
    type_key(ALLEGRO_KEY_LEFT, ALLEGRO_KEYMOD_SHIFT);
    // Shift+Left moves the caret from 17 to 16, which changes the selection, so the selection is
    // published again.
    EXPECT_EQ(primary(), "rst line\nsecon") << "a Shift+key that changed the selection";
    (void)b;
}

TEST_F(TextAreaEvents, TypingAndEditingKeysGoThroughKeyCharacters)
{
    const int a = area(1, 10, 10, 200, 60);
    k_gui_set_focus(ctx, a);
    // The three non-ASCII characters need 2, 3 and 4 bytes in UTF-8.
    type(U"h\u00e9llo \u20ac\U0001F600");
    EXPECT_EQ(text(a), "h\xC3\xA9llo \xE2\x82\xAC\xF0\x9F\x98\x80");
    // Each Backspace removes one whole character: first the emoji's 4 bytes, then the euro sign's
    // 3.
    type_key(ALLEGRO_KEY_BACKSPACE, 0, 8);
    type_key(ALLEGRO_KEY_BACKSPACE, 0, 8);
    EXPECT_EQ(text(a), "h\xC3\xA9llo ");
    type_key(ALLEGRO_KEY_ENTER, 0, 13);
    type_key(ALLEGRO_KEY_HOME);
    type_key(ALLEGRO_KEY_RIGHT);
    type_key(ALLEGRO_KEY_RIGHT);
    type_key(ALLEGRO_KEY_DELETE, 0, 127);
    EXPECT_EQ(text(a), "h\xC3\xA9lo \n");
    EXPECT_EQ(ev::calls().back(), "text " + std::to_string(a) + " h\xC3\xA9lo \n");
    /* Key-down and key-up events alone type nothing. */
    key_down(ALLEGRO_KEY_Q);
    key_up(ALLEGRO_KEY_Q);
    EXPECT_EQ(text(a), "h\xC3\xA9lo \n");
    /* Shift-selection and Ctrl+A publish the primary selection. */
    type_key(ALLEGRO_KEY_HOME);
    type_key(ALLEGRO_KEY_RIGHT, ALLEGRO_KEYMOD_SHIFT);
    type_key(ALLEGRO_KEY_RIGHT, ALLEGRO_KEYMOD_SHIFT);
    EXPECT_EQ(primary(), "h\xC3\xA9");
    // Unichars 1 and 19 are the control codes that Ctrl+A and Ctrl+S produce, so the area must
    // treat them as commands and not as typed text.
    type_key(ALLEGRO_KEY_A, ALLEGRO_KEYMOD_CTRL, 1);
    EXPECT_EQ(primary(), "h\xC3\xA9lo \n");
    /* Ctrl+S is a command, never text. */
    type_key(ALLEGRO_KEY_END);
    type_key(ALLEGRO_KEY_S, ALLEGRO_KEYMOD_CTRL, 19);
    EXPECT_EQ(text(a), "h\xC3\xA9lo \n");
    /* An unfocused text area takes no keys. */
    k_gui_set_focus(ctx, -1);
    type(U"x");
    EXPECT_EQ(text(a), "h\xC3\xA9lo \n");
}

TEST_F(TextAreaEvents, EnterOfASingleLineFieldReachesTheShortcutsAndAMultiLineAreaKeepsIt)
{
    const int go = button(w, 300, 10);
    k_gui_button_set_shortcut(ctx, go, ALLEGRO_KEY_ENTER, 0);
    const int field = area(0, 10, 10, 200, 20);
    const int notes = area(1, 10, 40, 200, 60);
    k_gui_set_focus(ctx, field);
    k_gui_textarea_set_text(ctx, field, "url");
    // The single-line field passes Enter on to the shortcut of go, and its own text stays as it
    // was.
    type_key(ALLEGRO_KEY_ENTER, 0, 13);
    EXPECT_EQ(ev::joined(), "click " + std::to_string(go));
    EXPECT_EQ(text(field), "url");
    ev::calls().clear();
    k_gui_set_focus(ctx, notes);
    type_key(ALLEGRO_KEY_ENTER, 0, 13);
    // A multi-line area inserts a line feed, reports it through the callback, and the button gets
    // no click.
    EXPECT_EQ(ev::joined(), "text " + std::to_string(notes) + " \n") << "no click";
}

TEST_F(TextAreaEvents, TabMovesTheFocusButCtrlTabStays)
{
    const int a = area(0, 10, 10, 200, 20);
    const int b = area(0, 10, 40, 200, 20);
    k_gui_set_focus(ctx, a);
    k_gui_textarea_set_text(ctx, a, "ab");
    // Ctrl+Tab, even carrying unichar 9, neither moves the focus nor types a tab.
    type_key(ALLEGRO_KEY_TAB, ALLEGRO_KEYMOD_CTRL, 9);
    EXPECT_EQ(k_gui_get_focus(ctx), a);
    EXPECT_EQ(text(a), "ab");
    type_key(ALLEGRO_KEY_TAB, 0, 9);
    EXPECT_EQ(k_gui_get_focus(ctx), b);
    EXPECT_EQ(text(a), "ab") << "no tab character typed";
}

TEST_F(TextAreaEvents, TheWheelScrollsFreelyUntilTheNextKey)
{
    const int a = area(1, 10, 10, 200, 40);
    std::string lines;
    for (int i = 0; i < 30; i++)
        lines += "line " + std::to_string(i) + "\n";
    k_gui_textarea_set_text(ctx, a, lines.c_str());
    k_gui_set_focus(ctx, a);
    vt::MemoryTarget target(400, 300);
    // Only drawing applies the caret-following, so one draw is needed before followed can be read.
    _draw_textarea(wgt(a), ox(w), oy(w), font, &ctx->style);
    const int followed = rec(a)->scroll_y;
    EXPECT_GT(followed, 0) << "the caret at the end is kept in view";
    // Two wheel steps of 20 px each scroll up by 40.
    wheel((int)cx(a, 3), (int)cy(a, 1), 2);
    EXPECT_EQ(rec(a)->scroll_y, followed - 2 * 20);
    EXPECT_EQ(rec(a)->user_scrolled, 1);
    _draw_textarea(wgt(a), ox(w), oy(w), font, &ctx->style);
    EXPECT_EQ(rec(a)->scroll_y, followed - 40) << "the view stays where the wheel put it";
    // A key clears user_scrolled, and the next draw brings the view back to the caret.
    type_key(ALLEGRO_KEY_END);
    EXPECT_EQ(rec(a)->user_scrolled, 0);
    _draw_textarea(wgt(a), ox(w), oy(w), font, &ctx->style);
    EXPECT_EQ(rec(a)->scroll_y, followed) << "back to the caret";
}

TEST_F(TextAreaEvents, APressInTheScrollbarStripScrollsInsteadOfPlacingTheCaret)
{
    const int a = area(1, 10, 10, 200, 40);
    std::string lines;
    for (int i = 0; i < 40; i++)
        lines += "row " + std::to_string(i) + "\n";
    k_gui_textarea_set_text(ctx, a, lines.c_str());
    rec(a)->cursor_pos = 0;
    // Six px in from the right edge is the middle of the 12 px strip, and 10 + 40 - 4 = 46 is the
    // bottom of the inner area.
    const float strip_x = ox(w) + 10 + 200 - 6;
    const float bottom = oy(w) + 10 + 40 - 4;
    move((int)strip_x, (int)bottom);
    down((int)strip_x, (int)bottom);
    EXPECT_EQ(rec(a)->cursor_pos, 0u);
    // The text width is 200 - 12 with a padding of 4; the scroll can reach at most the content
    // height minus the 32 px inside.
    const float content = _textarea_wrapped_height(rec(a), font, 200 - 12, 4);
    EXPECT_NEAR(rec(a)->scroll_y, content - 32, 1) << "the thumb follows the pointer to the bottom";
    // oy + 14 is the top of the inner area, where the thumb brings the scroll back to 0.
    move((int)strip_x, (int)(oy(w) + 14));
    EXPECT_EQ(rec(a)->scroll_y, 0) << "and back to the top while held";
    up((int)strip_x, (int)(oy(w) + 14));
}

TEST_F(TextAreaEvents, TheMiddleButtonPastesThePrimarySelectionIntoTheFocusedArea)
{
    const int a = area(0, 10, 10, 200, 20, 10);
    k_gui_set_focus(ctx, a);
    k_gui_textarea_set_text(ctx, a, "ab");
    _kgui_clip_set(NULL, K_CLIPBOARD_PRIMARY, "x\r\ny\x01z");
    // In Allegro, button 3 is the middle button; the paste lands at the caret, at the end of "ab",
    // and not at column 1 under the pointer.
    down((int)cx(a, 1), (int)cy(a, 0), 3);
    up((int)cx(a, 1), (int)cy(a, 0), 3);
    // The carriage return, line feed and control byte are dropped from the paste.
    EXPECT_EQ(text(a), "abxyz") << "at the caret, filtered for a single line";
    _kgui_clip_set(NULL, K_CLIPBOARD_PRIMARY, "123456");
    // Five bytes plus six would make 11, over the limit of 10, so none of the paste goes in.
    down((int)cx(a, 1), (int)cy(a, 0), 3);
    EXPECT_EQ(text(a), "abxyz") << "a paste that does not fit is refused whole";
    k_gui_set_focus(ctx, -1);
    _kgui_clip_set(NULL, K_CLIPBOARD_PRIMARY, "q");
    down((int)cx(a, 1), (int)cy(a, 0), 3);
    EXPECT_EQ(text(a), "abxyz") << "no focused text area, no paste";
}

} // namespace
