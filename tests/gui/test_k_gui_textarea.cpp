/* The text area's model without a display: the constructor and accessors, the key table over multi-byte
 * characters, paste filtering and its limits, the change callback, the character layout (height, hit test,
 * caret moves and scrolling agree, and the line index kept by edits equals a fresh layout), copy, cut and the
 * primary selection. Allegro's built-in font (8 px per character, 8 px lines) keeps the geometry exact. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "big_text.h"
#include "event_fixture.h"
#include "k_clipboard.h"
#include "log_capture.h"
#include "widgets/k_gui_textarea.h"

namespace {

#define E_ACUTE "\xC3\xA9"
#define EURO "\xE2\x82\xAC"
#define SMILE "\xF0\x9F\x98\x80"
#define REPLACEMENT "\xEF\xBF\xBD"

/* One key: the key code, the character it types and the modifiers. */
struct Key {
    int code;
    int uni;
    int mods;
};

Key K(int code, int mods = 0)
{
    return {code, 0, mods};
}
/* A typed character (no key code of the table). */
Key C(int uni, int mods = 0)
{
    return {0, uni, mods};
}

constexpr int SHIFT = ALLEGRO_KEYMOD_SHIFT;
constexpr int CTRL = ALLEGRO_KEYMOD_CTRL;
constexpr int ALTGR = ALLEGRO_KEYMOD_ALTGR;

/* A stand-in display pointer for the clipboard bridge, which only tests it for NULL; taken back before the
 * context goes. */
class FakeDisplay {
public:
    explicit FakeDisplay(K_GUI_CTX *ctx) : ctx_(ctx) { ctx_->display = (ALLEGRO_DISPLAY *)&marker_; }
    ~FakeDisplay() { ctx_->display = NULL; }
    FakeDisplay(const FakeDisplay &) = delete;
    FakeDisplay &operator=(const FakeDisplay &) = delete;

private:
    K_GUI_CTX *ctx_;
    int marker_ = 0;
};

class TextArea : public ev::EventTest {
protected:
    void SetUp() override
    {
        ev::EventTest::SetUp();
        win = window(0, 0, 600, 400);
        changes.clear();
    }
    void TearDown() override
    {
        _kgui_clip_set(NULL, K_CLIPBOARD_PRIMARY, NULL);
        ev::EventTest::TearDown();
    }

    static void on_change(int id, const char *text, void *user)
    {
        TextArea *self = (TextArea *)user;
        self->changes.push_back(text);
        if (self->hook)
            self->hook(id);
    }
    int area(int multiline, size_t max_len = 0, float w = 200, float h = 60)
    {
        return k_gui_add_textarea(ctx, win, 10, 10, w, h, multiline, max_len, on_change, this);
    }
    K_GUI_TEXTAREA_DATA *rec(int id) { return (K_GUI_TEXTAREA_DATA *)k_gui_get_widget(ctx, id)->data; }
    std::string text(int id) { return k_gui_textarea_get_text(ctx, id); }
    int key(int id, Key k)
    {
        /* Straight to the text area's key routine, as the dispatcher hands it a focused area's keys. */
        ALLEGRO_EVENT e;
        memset(&e, 0, sizeof(e));
        e.type = ALLEGRO_EVENT_KEY_CHAR;
        e.keyboard.keycode = k.code;
        e.keyboard.unichar = k.uni;
        e.keyboard.modifiers = (unsigned)k.mods;
        return _textarea_handle_key(k_gui_get_widget(ctx, id), &e, font, ctx->style.textarea_padding,
                                    ctx->style.scrollbar_size, ctx);
    }
    /* Text, caret and selection as a test sets them. */
    void state(int id, const char *t, size_t cursor, size_t sel_a, size_t sel_b)
    {
        k_gui_textarea_set_text(ctx, id, t);
        rec(id)->cursor_pos = cursor;
        rec(id)->sel_start = sel_a;
        rec(id)->sel_end = sel_b;
    }

    int win = -1;
    std::vector<std::string> changes;
    std::function<void(int)> hook;
};

/* ---- constructor and accessors ---- */

TEST_F(TextArea, ConstructorSizesTheBufferFromTheMaximumLength)
{
    const int a = area(0, 0);
    ASSERT_GE(a, 0);
    EXPECT_EQ(rec(a)->max_len, 4095u);
    EXPECT_EQ(rec(a)->text_size, 4096u);
    EXPECT_EQ(rec(a)->suggest_selected, -1);
    EXPECT_EQ(text(a), "");
    const int b = area(1, 10);
    EXPECT_EQ(rec(b)->max_len, 10u);
    EXPECT_EQ(rec(b)->text_size, 11u);
    EXPECT_EQ(rec(b)->multiline, 1);
    EXPECT_EQ(k_gui_add_textarea(ctx, 999, 0, 0, 10, 10, 0, 0, NULL, NULL), -1) << "no such window";
    EXPECT_EQ(k_gui_add_textarea(NULL, win, 0, 0, 10, 10, 0, 0, NULL, NULL), -1);

    /* max_len 0: the 4096th byte is refused. */
    k_gui_textarea_set_text(ctx, a, std::string(4094, 'x').c_str());
    EXPECT_EQ(key(a, C('y')), 1);
    EXPECT_EQ(k_gui_textarea_get_length(ctx, a), 4095u);
    key(a, C('z'));
    EXPECT_EQ(k_gui_textarea_get_length(ctx, a), 4095u);
}

TEST_F(TextArea, SetTextCopiesWithoutCarriageReturnsAndCutsAtAWholeCharacter)
{
    const int a = area(1, 8);
    k_gui_textarea_set_text(ctx, a, "a\r\nb");
    EXPECT_EQ(text(a), "a\nb");
    EXPECT_EQ(rec(a)->cursor_pos, 3u);
    EXPECT_TRUE(changes.empty()) << "setting by code calls no callback";

    vt::LogCapture log(4);
    k_gui_textarea_set_text(ctx, a, "0123456789");
    EXPECT_EQ(text(a), "01234567") << "the first max_len bytes";
    EXPECT_TRUE(log.contains("widget")) << log.text();
    k_gui_textarea_set_text(ctx, a, "abcdef" EURO);
    EXPECT_EQ(text(a), "abcdef") << "a character that does not fit whole is left out";
    k_gui_textarea_set_text(ctx, a, "\r\r\r\r\rabcdefgh");
    EXPECT_EQ(text(a), "abcdefgh") << "carriage returns take no room";
    k_gui_textarea_set_text(ctx, a, NULL);
    EXPECT_EQ(text(a), "");
    EXPECT_EQ(k_gui_textarea_get_length(ctx, a), 0u);
}

TEST_F(TextArea, SetTextHoldsTheSelectionWithinTheNewText)
{
    const int a = area(0);
    k_gui_textarea_set_text(ctx, a, "abcdefghijklmnopqrst");
    k_gui_textarea_select(ctx, a, 2, 10);
    EXPECT_EQ(k_gui_textarea_has_selection(ctx, a), 1);
    rec(a)->scroll_x = 30;
    k_gui_textarea_set_text(ctx, a, "vwxyz");
    EXPECT_LE(rec(a)->sel_start, 5u);
    EXPECT_LE(rec(a)->sel_end, 5u);
    EXPECT_EQ(rec(a)->scroll_x, 0);
    rec(a)->sel_start = rec(a)->sel_end = rec(a)->cursor_pos;
    key(a, C('!'));
    EXPECT_EQ(text(a), "vwxyz!");
}

TEST_F(TextArea, AccessorsOnOtherIdsAreNeutralAndTheSettersWarn)
{
    const int a = area(0);
    const int b = k_gui_add_button(ctx, win, "b", 0, 100, 40, 20, 0, NULL, NULL);
    EXPECT_STREQ(k_gui_textarea_get_text(ctx, b), "");
    EXPECT_STREQ(k_gui_textarea_get_text(ctx, 4242), "");
    EXPECT_EQ(k_gui_textarea_get_length(ctx, b), 0u);
    EXPECT_EQ(k_gui_textarea_has_selection(ctx, b), 0);
    k_gui_textarea_select(ctx, b, 0, 1);
    k_gui_textarea_set_text(ctx, b, "x");
    vt::LogCapture log(4);
    k_gui_textarea_set_bitmap(ctx, b, NULL);
    k_gui_textarea_set_mask_char(ctx, 4242, '*');
    k_gui_textarea_set_placeholder(ctx, b, "x");
    EXPECT_TRUE(log.contains("k_gui_textarea_set_bitmap: widget " + std::to_string(b) + " is not a textarea"));
    EXPECT_TRUE(log.contains("k_gui_textarea_set_mask_char: widget 4242 is not a textarea"));
    EXPECT_TRUE(log.contains("k_gui_textarea_set_placeholder: widget " + std::to_string(b) + " is not a textarea"));

    k_gui_textarea_set_placeholder(ctx, a, "hint");
    EXPECT_STREQ(rec(a)->placeholder, "hint");
    k_gui_textarea_set_placeholder(ctx, a, "");
    EXPECT_EQ(rec(a)->placeholder, nullptr);
    k_gui_textarea_set_mask_char(ctx, a, '*');
    EXPECT_EQ(rec(a)->mask_char, '*');
    k_gui_textarea_set_text(ctx, a, "abc");
    k_gui_textarea_select(ctx, a, 7, 1);
    EXPECT_EQ(rec(a)->sel_start, 3u) << "held within the text";
    EXPECT_EQ(rec(a)->sel_end, 1u);
    EXPECT_EQ(rec(a)->cursor_pos, 1u);
}

/* ---- the key table ---- */

struct KeyCase {
    const char *name;
    const char *text;
    size_t cursor, sel_a, sel_b;
    int multiline;
    size_t max_len;
    std::vector<Key> keys;
    const char *want;
    size_t want_cursor, want_sel_a, want_sel_b;
    int want_ret;
};

TEST_F(TextArea, KeyTable)
{
    const KeyCase cases[] = {
        {"typing one to four bytes", "", 0, 0, 0, 0, 0, {C('a'), C(0xE9), C(0x20AC), C(0x1F600)},
         "a" E_ACUTE EURO SMILE, 10, 10, 10, 1},
        {"backspace removes both bytes of e acute", "a" E_ACUTE, 3, 3, 3, 0, 0, {K(ALLEGRO_KEY_BACKSPACE)}, "a", 1, 1,
         1, 1},
        {"backspace over three and four bytes", EURO SMILE, 7, 7, 7, 0, 0,
         {K(ALLEGRO_KEY_BACKSPACE), K(ALLEGRO_KEY_BACKSPACE)}, "", 0, 0, 0, 1},
        {"backspace at the start", "ab", 0, 0, 0, 0, 0, {K(ALLEGRO_KEY_BACKSPACE)}, "ab", 0, 0, 0, 1},
        {"delete removes the euro sign's three bytes", "a" EURO "b", 1, 1, 1, 0, 0, {K(ALLEGRO_KEY_DELETE)}, "ab", 1,
         1, 1, 1},
        {"delete at the end", "ab", 2, 2, 2, 0, 0, {K(ALLEGRO_KEY_DELETE)}, "ab", 2, 2, 2, 1},
        {"right steps over whole characters", E_ACUTE EURO SMILE, 0, 0, 0, 0, 0,
         {K(ALLEGRO_KEY_RIGHT), K(ALLEGRO_KEY_RIGHT), K(ALLEGRO_KEY_RIGHT), K(ALLEGRO_KEY_RIGHT)},
         E_ACUTE EURO SMILE, 9, 9, 9, 1},
        {"left steps back over whole characters", E_ACUTE EURO SMILE, 9, 9, 9, 0, 0,
         {K(ALLEGRO_KEY_LEFT), K(ALLEGRO_KEY_LEFT)}, E_ACUTE EURO SMILE, 2, 2, 2, 1},
        {"shift+right three times selects three characters", "a" E_ACUTE EURO "x", 0, 0, 0, 0, 0,
         {K(ALLEGRO_KEY_RIGHT, SHIFT), K(ALLEGRO_KEY_RIGHT, SHIFT), K(ALLEGRO_KEY_RIGHT, SHIFT)},
         "a" E_ACUTE EURO "x", 6, 0, 6, 1},
        {"left without shift goes to the selection's start", "a" E_ACUTE EURO "x", 6, 0, 6, 0, 0,
         {K(ALLEGRO_KEY_LEFT)}, "a" E_ACUTE EURO "x", 0, 0, 0, 1},
        {"right without shift goes to the selection's end", "abcdef", 1, 4, 1, 0, 0, {K(ALLEGRO_KEY_RIGHT)}, "abcdef",
         4, 4, 4, 1},
        {"shift+left extends a selection back", "abcd", 3, 3, 3, 0, 0,
         {K(ALLEGRO_KEY_LEFT, SHIFT), K(ALLEGRO_KEY_LEFT, SHIFT)}, "abcd", 1, 3, 1, 1},
        {"home and end cover the whole text", "ab\ncd", 4, 4, 4, 1, 0, {K(ALLEGRO_KEY_HOME)}, "ab\ncd", 0, 0, 0, 1},
        {"end goes to the text's end", "ab\ncd", 1, 1, 1, 1, 0, {K(ALLEGRO_KEY_END)}, "ab\ncd", 5, 5, 5, 1},
        {"shift+home selects to the start", "abc", 2, 2, 2, 0, 0, {K(ALLEGRO_KEY_HOME, SHIFT)}, "abc", 0, 2, 0, 1},
        {"shift+end after shift+home keeps the anchor", "abc", 2, 2, 2, 0, 0,
         {K(ALLEGRO_KEY_HOME, SHIFT), K(ALLEGRO_KEY_END, SHIFT)}, "abc", 3, 2, 3, 1},
        {"ctrl+arrows move one character (no word moves)", "ab cd", 0, 0, 0, 0, 0,
         {K(ALLEGRO_KEY_RIGHT, CTRL), K(ALLEGRO_KEY_RIGHT, CTRL)}, "ab cd", 2, 2, 2, 1},
        {"typing replaces the selection", "abcd", 3, 1, 3, 0, 0, {C('X')}, "aXd", 2, 2, 2, 1},
        {"typing replaces a selection made backwards", "abcd", 1, 3, 1, 0, 0, {C(0x20AC)}, "a" EURO "d", 4, 4, 4, 1},
        {"backspace deletes the selection only", "abcd", 1, 3, 1, 0, 0, {K(ALLEGRO_KEY_BACKSPACE)}, "ad", 1, 1, 1, 1},
        {"delete deletes the selection only", "abcd", 1, 1, 3, 0, 0, {K(ALLEGRO_KEY_DELETE)}, "ad", 1, 1, 1, 1},
        {"enter in a multi-line area inserts a line feed", "ab", 1, 1, 1, 1, 0, {K(ALLEGRO_KEY_ENTER)}, "a\nb", 2, 2,
         2, 1},
        {"enter replaces the selection", "abcd", 3, 1, 3, 1, 0, {K(ALLEGRO_KEY_ENTER)}, "a\nd", 2, 2, 2, 1},
        {"enter in a single-line area is not taken", "ab", 1, 1, 1, 0, 0, {K(ALLEGRO_KEY_ENTER)}, "ab", 1, 1, 1, 0},
        {"enter in a full area inserts nothing", "abcd", 4, 4, 4, 1, 4, {K(ALLEGRO_KEY_ENTER)}, "abcd", 4, 4, 4, 1},
        {"escape is taken and changes nothing", "ab", 1, 1, 1, 0, 0, {{ALLEGRO_KEY_ESCAPE, 27, 0}}, "ab", 1, 1, 1, 1},
        {"page up is taken and changes nothing", "ab", 1, 0, 2, 0, 0, {{ALLEGRO_KEY_PGUP, 0, 0}}, "ab", 1, 0, 2, 1},
        {"ctrl+tab stays and does nothing", "ab", 1, 1, 1, 1, 0, {{ALLEGRO_KEY_TAB, 9, CTRL}}, "ab", 1, 1, 1, 1},
        {"ctrl+s types nothing", "ab", 2, 2, 2, 0, 0, {{ALLEGRO_KEY_S, 19, CTRL}}, "ab", 2, 2, 2, 1},
        {"ctrl with a printable character types nothing", "ab", 2, 2, 2, 0, 0,
         {{ALLEGRO_KEY_S, 'S', CTRL | SHIFT}, {ALLEGRO_KEY_1, '1', CTRL}}, "ab", 2, 2, 2, 1},
        {"ctrl over a selection keeps it", "abcd", 3, 1, 3, 0, 0, {{ALLEGRO_KEY_S, 's', CTRL}}, "abcd", 3, 1, 3, 1},
        {"altgr characters type", "ab", 2, 2, 2, 0, 0, {C('@', ALTGR), C(0x20AC, CTRL | ALTGR)}, "ab@" EURO, 6, 6, 6,
         1},
        {"DEL and C1 controls type nothing", "ab", 2, 2, 2, 0, 0, {C(0x7F), C(0x85), C(0x9F)}, "ab", 2, 2, 2, 1},
        {"past U+10FFFF and surrogates type nothing", "ab", 2, 2, 2, 0, 0, {C(0x110000), C(0xD800), C(0xDFFF)}, "ab",
         2, 2, 2, 1},
        {"the byte past the maximum is refused", "abc", 3, 3, 3, 0, 3, {C('d')}, "abc", 3, 3, 3, 1},
        {"a two-byte character with one byte of room is refused", "abc", 3, 3, 3, 0, 4, {C(0xE9)}, "abc", 3, 3, 3, 1},
        {"a refused character leaves the selection", "abcd", 3, 1, 3, 0, 4, {C(0x1F600)}, "abcd", 3, 1, 3, 1},
        {"a character fits where the selection it replaces was", "abcd", 3, 1, 3, 0, 5, {C(0x20AC)}, "a" EURO "d", 4,
         4, 4, 1},
        {"up on the first line goes to the start, shift selecting", "abc\ndef", 2, 2, 2, 1, 0,
         {K(ALLEGRO_KEY_UP, SHIFT)}, "abc\ndef", 0, 2, 0, 1},
        {"down on the last line goes to the end", "abc\ndef", 5, 5, 5, 1, 0, {K(ALLEGRO_KEY_DOWN)}, "abc\ndef", 7, 7,
         7, 1},
        {"down goes to the nearest column of the next line", "abcdef\nxy\nabcdef", 4, 4, 4, 1, 0,
         {K(ALLEGRO_KEY_DOWN)}, "abcdef\nxy\nabcdef", 9, 9, 9, 1},
        {"up keeps the column", "abcdef\nabcdef", 11, 11, 11, 1, 0, {K(ALLEGRO_KEY_UP)}, "abcdef\nabcdef", 4, 4, 4,
         1},
        {"single-line up and down are taken and do nothing", "abc", 1, 1, 1, 0, 0,
         {K(ALLEGRO_KEY_UP), K(ALLEGRO_KEY_DOWN)}, "abc", 1, 1, 1, 1},
        {"ctrl+a selects everything", "abc", 1, 1, 1, 0, 0, {K(ALLEGRO_KEY_A, CTRL)}, "abc", 3, 0, 3, 1},
        {"ctrl+v without a display does nothing", "abc", 1, 1, 1, 0, 0, {{ALLEGRO_KEY_V, 22, CTRL}}, "abc", 1, 1, 1,
         1},
        {"ctrl+x without a display keeps the text", "abc", 1, 0, 2, 0, 0, {{ALLEGRO_KEY_X, 24, CTRL}}, "abc", 1, 0, 2,
         1},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        const int a = area(c.multiline, c.max_len);
        state(a, c.text, c.cursor, c.sel_a, c.sel_b);
        int ret = -1;
        for (const Key &k : c.keys)
            ret = key(a, k);
        EXPECT_EQ(text(a), c.want);
        EXPECT_EQ(rec(a)->cursor_pos, c.want_cursor);
        EXPECT_EQ(rec(a)->sel_start, c.want_sel_a);
        EXPECT_EQ(rec(a)->sel_end, c.want_sel_b);
        EXPECT_EQ(ret, c.want_ret);
    }
}

TEST_F(TextArea, MalformedBytesAreSteppedOverOneAtATime)
{
    const int a = area(0);
    /* A stray continuation byte after an ASCII letter: Backspace takes the stray byte, not the letter. */
    memcpy(rec(a)->text, "a\x80", 3);
    rec(a)->text_len = 2;
    rec(a)->cursor_pos = rec(a)->sel_start = rec(a)->sel_end = 2;
    key(a, K(ALLEGRO_KEY_BACKSPACE));
    EXPECT_EQ(text(a), "a");
    /* A lead byte whose continuation never comes: Delete takes it alone and keeps the letters after it. */
    memcpy(rec(a)->text, "\xE2" "ab", 4);
    rec(a)->text_len = 3;
    rec(a)->cursor_pos = rec(a)->sel_start = rec(a)->sel_end = 0;
    key(a, K(ALLEGRO_KEY_DELETE));
    EXPECT_EQ(text(a), "ab");
    key(a, K(ALLEGRO_KEY_RIGHT));
    EXPECT_EQ(rec(a)->cursor_pos, 1u);
}

TEST_F(TextArea, EveryKeyRestartsTheBlinkAndFollowsTheCaretAgain)
{
    vt::FakeClock clock(50);
    const int a = area(1);
    rec(a)->user_scrolled = 1;
    key(a, K(ALLEGRO_KEY_LEFT));
    EXPECT_EQ(rec(a)->last_input_time, 50);
    EXPECT_EQ(rec(a)->user_scrolled, 0);
}

/* ---- the change callback ---- */

TEST_F(TextArea, TheOwnerHearsOfEachEditOnceWithTheWholeText)
{
    const int a = area(1);
    state(a, "abcd", 3, 1, 3);
    key(a, C('X'));
    ASSERT_EQ(changes.size(), 1u) << "typing over a selection is one edit";
    EXPECT_EQ(changes[0], "aXd");
    key(a, K(ALLEGRO_KEY_LEFT));
    key(a, K(ALLEGRO_KEY_END, SHIFT));
    key(a, K(ALLEGRO_KEY_A, CTRL));
    EXPECT_EQ(changes.size(), 1u) << "moves and selections are no edits";
    key(a, K(ALLEGRO_KEY_ENTER));
    key(a, K(ALLEGRO_KEY_BACKSPACE));
    key(a, K(ALLEGRO_KEY_BACKSPACE));
    ASSERT_EQ(changes.size(), 3u) << "Backspace at the start changes nothing";
    EXPECT_EQ(changes[1], "\n");
    EXPECT_EQ(changes[2], "");

    /* The callback may change the text area itself: the edit touches the record no more afterwards. */
    hook = [&](int id) { k_gui_textarea_set_text(ctx, id, "reset by the owner"); };
    key(a, C('q'));
    EXPECT_EQ(text(a), "reset by the owner");
    EXPECT_EQ(rec(a)->cursor_pos, 18u);
    EXPECT_EQ(rec(a)->sel_start, 1u) << "set by the key before the callback ran";
}

/* ---- paste ---- */

struct PasteCase {
    const char *name;
    int multiline;
    size_t max_len;
    const char *text;
    size_t sel_a, sel_b;
    std::string paste;
    std::string want;
    size_t want_cursor;
    size_t want_changes;
};

TEST_F(TextArea, PasteTable)
{
    const std::string many(5000, 'p');
    const PasteCase cases[] = {
        {"single-line keeps neither returns, line feeds nor tabs", 0, 0, "", 0, 0, "x\r\ny\tz", "xyz", 3, 1},
        {"multi-line keeps line feeds", 1, 0, "", 0, 0, "x\r\ny\tz", "x\nyz", 4, 1},
        {"pasted at the caret", 0, 0, "ad", 1, 1, "bc", "abcd", 3, 1},
        {"replaces the selection", 0, 0, "a--d", 1, 3, "bc", "abcd", 3, 1},
        {"5000 bytes into an area of 4095 are refused, not cut", 0, 0, "", 0, 0, many, "", 0, 0},
        {"5000 bytes into a roomier area arrive whole", 0, 5000, "", 0, 0, many, many, 5000, 1},
        {"a paste that does not fit is refused whole", 0, 10, "12345678", 8, 8, "abc", "12345678", 8, 0},
        {"the selection it replaces counts as room", 0, 10, "12345678", 0, 2, "abcd", "abcd345678", 4, 1},
        {"a character that would pass the limit refuses the whole paste", 0, 4, "", 0, 0, "ab" EURO, "", 0, 0},
        {"exactly filling the area", 0, 5, "ab", 2, 2, EURO, "ab" EURO, 5, 1},
        {"an ill-formed sequence becomes U+FFFD", 0, 0, "", 0, 0, "a\xC3(b", "a" REPLACEMENT "(b", 6, 1},
        {"a sequence cut short at the end", 0, 0, "", 0, 0, "x\xE2\x82", "x" REPLACEMENT, 4, 1},
        {"overlong forms and surrogates", 0, 0, "", 0, 0, "\xC0\xAF|\xED\xA0\x80",
         REPLACEMENT REPLACEMENT "|" REPLACEMENT REPLACEMENT REPLACEMENT, 16, 1},
        {"bytes that are never UTF-8", 0, 0, "", 0, 0, "\xFF\xFEok", REPLACEMENT REPLACEMENT "ok", 8, 1},
        {"well-formed characters pass unchanged", 0, 0, "", 0, 0, E_ACUTE EURO SMILE, E_ACUTE EURO SMILE, 9, 1},
        {"DEL and C1 controls are dropped", 0, 0, "", 0, 0, "a\x7F b\xC2\x85" "c", "a bc", 4, 1},
        {"nothing kept: nothing happens", 0, 0, "ab", 1, 1, "\r\n\t", "ab", 1, 0},
        {"the text ends at its first NUL byte", 0, 0, "", 0, 0, std::string("ab\0cd", 5), "ab", 2, 1},
    };
    for (const PasteCase &c : cases) {
        SCOPED_TRACE(c.name);
        const int a = area(c.multiline, c.max_len);
        state(a, c.text, c.sel_b, c.sel_a, c.sel_b);
        changes.clear();
        _textarea_paste(ctx, k_gui_get_widget(ctx, a), rec(a), c.paste.c_str());
        EXPECT_EQ(text(a), c.want);
        EXPECT_EQ(rec(a)->cursor_pos, c.want_cursor);
        EXPECT_EQ(rec(a)->sel_start, rec(a)->sel_end);
        EXPECT_EQ(changes.size(), c.want_changes);
        if (!changes.empty()) {
            EXPECT_EQ(changes.back(), c.want) << "the owner sees the final text";
        }
    }
    const int a = area(0);
    _textarea_paste(ctx, k_gui_get_widget(ctx, a), rec(a), NULL);
    EXPECT_EQ(text(a), "");
}

struct Refusal {
    int id;
    size_t max_len, wanted;
};

void on_refused(int id, size_t max_len, size_t wanted, void *user)
{
    ((std::vector<Refusal> *)user)->push_back({id, max_len, wanted});
}

/* A field allowed 16 MB: its buffer grows with the text a paste or typing brings and gives the memory back when
 * a small text replaces a big one; whatever passes the limit is refused whole, with the field unchanged, and
 * the context's refusal callback hears of it. */
TEST_F(TextArea, StorageGrowsWithTheTextUpToTheLimit)
{
    constexpr size_t LIMIT = 16u << 20;
    std::vector<Refusal> refused;
    k_gui_set_text_refused_cb(ctx, on_refused, &refused);
    const int a = area(1, LIMIT);
    EXPECT_EQ(rec(a)->text_size, 4096u) << "no 16 MB up front";

    const std::string body = vt::json_text(1000005);
    ASSERT_EQ(body.size(), 1000005u);
    _textarea_paste(ctx, k_gui_get_widget(ctx, a), rec(a), body.c_str());
    EXPECT_EQ(text(a), body) << "the whole paste, not its first 4095 bytes";
    EXPECT_EQ(rec(a)->cursor_pos, body.size());
    EXPECT_GT(rec(a)->text_size, body.size());
    EXPECT_LE(rec(a)->text_size, 2 * body.size()) << "grown by doubling, not to the limit";
    key(a, K(ALLEGRO_KEY_HOME));
    key(a, C('x'));
    EXPECT_EQ(text(a), "x" + body);
    EXPECT_TRUE(refused.empty());

    /* One byte over the limit: refused whole, with the text, caret and selection as they were. */
    const size_t room = LIMIT - text(a).size();
    k_gui_textarea_select(ctx, a, 1, 3);
    const std::string over(room + 2 + 1, 'o');
    changes.clear();
    _textarea_paste(ctx, k_gui_get_widget(ctx, a), rec(a), over.c_str());
    EXPECT_EQ(text(a), "x" + body);
    EXPECT_EQ(rec(a)->sel_start, 1u);
    EXPECT_EQ(rec(a)->sel_end, 3u);
    EXPECT_TRUE(changes.empty());
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].id, a);
    EXPECT_EQ(refused[0].max_len, LIMIT);
    EXPECT_EQ(refused[0].wanted, LIMIT + 1);
    /* Exactly filling it is allowed; then typing is refused and said so. */
    _textarea_paste(ctx, k_gui_get_widget(ctx, a), rec(a), over.substr(1).c_str());
    EXPECT_EQ(k_gui_textarea_get_length(ctx, a), LIMIT);
    key(a, C('y'));
    EXPECT_EQ(k_gui_textarea_get_length(ctx, a), LIMIT);
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[1].wanted, LIMIT + 1);

    k_gui_textarea_set_text(ctx, a, "small");
    EXPECT_EQ(rec(a)->text_size, 4096u) << "a small text gives the memory back";
    EXPECT_EQ(text(a), "small");
    k_gui_set_text_refused_cb(ctx, NULL, NULL);
    k_gui_textarea_set_text(ctx, a, NULL);
    key(a, C('z'));
    EXPECT_EQ(text(a), "z");
}

/* An owner that must not cut what it shows (a stored request, a response's headers) puts its text in whole: the
 * maximum rises to the text, typing past it stays refused, deleting works. */
TEST_F(TextArea, SetTextWholeRaisesTheMaximumToTheText)
{
    const int a = area(0, 8);
    EXPECT_EQ(k_gui_textarea_set_text_whole(ctx, a, "0123456789\r" EURO), 1);
    EXPECT_EQ(text(a), "0123456789" EURO);
    EXPECT_GE(rec(a)->max_len, 13u);
    key(a, C('a'));
    key(a, C('b'));
    EXPECT_EQ(text(a), "0123456789" EURO) << "the text is as long as the field takes";
    key(a, K(ALLEGRO_KEY_BACKSPACE));
    EXPECT_EQ(text(a), "0123456789");
    /* Its own text put back (a buffer a set may move) stays intact. */
    EXPECT_EQ(k_gui_textarea_set_text_whole(ctx, a, k_gui_textarea_get_text(ctx, a)), 1);
    EXPECT_EQ(text(a), "0123456789");
    const std::string big(100000, 'b');
    EXPECT_EQ(k_gui_textarea_set_text_whole(ctx, a, big.c_str()), 1);
    EXPECT_EQ(text(a), big);
    k_gui_textarea_set_text(ctx, a, k_gui_textarea_get_text(ctx, a));
    EXPECT_EQ(text(a), big);
    EXPECT_EQ(k_gui_textarea_set_text_whole(ctx, 9999, "x"), 0);
}

/* ---- layout ---- */

TEST_F(TextArea, CharacterWrapLinesAndHeight)
{
    /* Widget 100 wide, padding 4: 92 px of text, eleven 8-px characters a line. */
    const int a = area(1, 0, 100, 200);
    K_GUI_TEXTAREA_DATA *d = rec(a);
    EXPECT_EQ(_textarea_wrapped_height(d, font, 100, 4), 0) << "an empty text has no height";
    EXPECT_EQ(_textarea_wrapped_height(d, NULL, 100, 4), 0);
    k_gui_textarea_set_text(ctx, a, std::string(30, 'a').c_str());
    EXPECT_EQ(_textarea_wrapped_height(d, font, 100, 4), 24) << "11 + 11 + 8";
    const K_GUI_TEXTAREA_LINES *lines = _textarea_lines(d, font, 92);
    ASSERT_NE(lines, nullptr);
    ASSERT_EQ(_textarea_line_count(lines), 3u);
    EXPECT_EQ(_textarea_line_start(lines, 1), 11u);
    EXPECT_EQ(_textarea_line_start(lines, 2), 22u);

    k_gui_textarea_set_text(ctx, a, "ab\n\ncd\n");
    lines = _textarea_lines(d, font, 92);
    ASSERT_EQ(_textarea_line_count(lines), 4u) << "ab, the empty line, cd, and the line after the last line feed";
    EXPECT_EQ(_textarea_line_start(lines, 1), 3u);
    EXPECT_EQ(_textarea_line_start(lines, 2), 4u);
    EXPECT_EQ(_textarea_line_start(lines, 3), 7u);
    EXPECT_EQ(_textarea_line_end(d, lines, 0), 2u) << "the line feed is not among the line's characters";
    EXPECT_EQ(_textarea_wrapped_height(d, font, 100, 4), 32);

    /* Exactly eleven characters fit; a line feed right after them adds no wrapped line. */
    k_gui_textarea_set_text(ctx, a, "aaaaaaaaaaa\nb");
    EXPECT_EQ(_textarea_wrapped_height(d, font, 100, 4), 16);
}

TEST_F(TextArea, AnOverwideFirstCharacterStaysOnItsLineEverywhere)
{
    /* 2 px of text: every character is wider than a line and stands alone on one. */
    const int a = area(1, 0, 10, 100);
    K_GUI_TEXTAREA_DATA *d = rec(a);
    k_gui_textarea_set_text(ctx, a, "abc");
    EXPECT_EQ(_textarea_wrapped_height(d, font, 10, 4), 24);
    /* The hit test finds each character on its own line, right of its middle: after it. */
    for (size_t line = 0; line < 3; line++)
        EXPECT_EQ(_textarea_offset_at(d, font, 10 + 4 + 6, 10 + 4 + 8 * (float)line + 3, 10, 10, 10, 100, 4, 12),
                  line + 1)
            << "line " << line;
    /* Down from the first character's end goes to the next line's character. */
    d->cursor_pos = d->sel_start = d->sel_end = 1;
    key(a, K(ALLEGRO_KEY_DOWN));
    EXPECT_EQ(d->cursor_pos, 2u);
    /* Drawing puts the caret at the start of line 1 for offset 1 (a wrap point). */
    const K_GUI_TEXTAREA_LINES *lines = _textarea_lines(d, font, 2);
    EXPECT_EQ(_textarea_line_of(lines, 1), 1u);
    EXPECT_EQ(_textarea_x_on_line(d, lines, 1, 1), 0);
}

TEST_F(TextArea, HitTestAndCaretPlacementAgree)
{
    /* Every caret position drawn for an offset hits that offset again, across wraps and line feeds, in the
     * interface font's uneven widths. */
    ALLEGRO_FONT *ui = vt::gui_font(14);
    ASSERT_NE(ui, nullptr);
    const int a = area(1, 0, 140, 400);
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, a);
    w->font = ui;
    K_GUI_TEXTAREA_DATA *d = rec(a);
    k_gui_textarea_set_text(ctx, a,
                            "Wrapping W and i and " E_ACUTE EURO " at the right edge\n\nshort\nanother line that "
                            "wraps twice or more, past the edge of the box");
    K_GUI_TEXTAREA_VIEW v;
    ASSERT_TRUE(_textarea_view(d, ui, w->w, w->h, 4, 12, &v));
    const float line_h = v.line_h;
    for (size_t off = 0; off <= d->text_len; off = off < d->text_len ? off + _textarea_char_len(d->text, off, d->text_len) : off + 1) {
        const size_t line = _textarea_line_of(v.lines, off);
        const float x = _textarea_x_on_line(d, v.lines, line, off);
        const size_t hit = _textarea_offset_at(d, ui, 10 + 4 + x, 10 + 4 + line_h * (float)line + line_h / 2, 10, 10,
                                               w->w, w->h, 4, 12);
        /* A caret at a wrap point stands at the next line's start; the end of the line before is the same
         * offset. */
        EXPECT_EQ(hit, off) << "offset " << off << " line " << line << " x " << x;
    }
    EXPECT_EQ(_textarea_offset_at(d, ui, 0, 10000, 10, 10, w->w, w->h, 4, 12), d->text_len) << "below the text";
    EXPECT_EQ(_textarea_offset_at(d, ui, 0, 0, 10, 10, w->w, w->h, 4, 12), 0u) << "above and left of it";
    EXPECT_EQ(_textarea_offset_at(d, NULL, 50, 20, 10, 10, w->w, w->h, 4, 12), 0u) << "no font";
    w->font = NULL;
    k_gui_destroy_font(&ui);
}

TEST_F(TextArea, SingleLineHitTestWithScrollAndMask)
{
    const int a = area(0, 0, 200, 20);
    K_GUI_TEXTAREA_DATA *d = rec(a);
    k_gui_textarea_set_text(ctx, a, "hello");
    /* Text starts at 10 + 4; boundaries every 8 px. */
    EXPECT_EQ(_textarea_offset_at(d, font, 14 + 27, 15, 10, 10, 200, 20, 4, 12), 3u);
    EXPECT_EQ(_textarea_offset_at(d, font, 14 + 29, 15, 10, 10, 200, 20, 4, 12), 4u);
    EXPECT_EQ(_textarea_offset_at(d, font, 14 + 100, 15, 10, 10, 200, 20, 4, 12), 5u) << "past the end";
    EXPECT_EQ(_textarea_offset_at(d, font, 0, 15, 10, 10, 200, 20, 4, 12), 0u) << "left of the text";
    d->scroll_x = 16;
    EXPECT_EQ(_textarea_offset_at(d, font, 14 + 9, 15, 10, 10, 200, 20, 4, 12), 3u) << "scrolled by two characters";
    d->scroll_x = 0;
    /* A mask shows one mask per byte: e acute takes two masks, and the caret steps over both. */
    k_gui_textarea_set_text(ctx, a, "a" E_ACUTE "b");
    k_gui_textarea_set_mask_char(ctx, a, '*');
    EXPECT_EQ(_textarea_offset_at(d, font, 14 + 15, 15, 10, 10, 200, 20, 4, 12), 1u)
        << "over the two masks of e acute, nearer its start";
    EXPECT_EQ(_textarea_offset_at(d, font, 14 + 23, 15, 10, 10, 200, 20, 4, 12), 3u);
    EXPECT_EQ(_textarea_offset_at(d, font, 14 + 30, 15, 10, 10, 200, 20, 4, 12), 4u);
}

/* A single-line text longer than one drawing shows (a long token or URL) can be reached all along: the part
 * shown follows the caret, the text stays in place on the screen while the caret walks across a change of that
 * part, and a click hits the character under the pointer. */
TEST_F(TextArea, ALongSingleLineTextIsShownAroundTheCaret)
{
    const int a = area(0, 1u << 20, 200, 20);
    K_GUI_TEXTAREA_DATA *d = rec(a);
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, a);
    std::string t;
    for (int i = 0; i < 20000; i++)
        t += (char)('a' + i % 26);
    k_gui_textarea_set_text(ctx, a, t.c_str());
    w->state |= K_GUI_STATE_FOCUSED;
    vt::MemoryTarget target(400, 100);
    auto draw = [&] { _draw_textarea(w, 0, 0, font, &ctx->style); };
    /* The caret's x in the text box: 8 px per character of the built-in font, from where the shown part begins. */
    auto caret_x = [&] { return 8.0f * (float)(d->cursor_pos - d->shown_from) - d->scroll_x; };
    draw();
    ASSERT_GT(d->shown_from, 0u);
    const float x0 = caret_x();
    EXPECT_GT(x0, 150.0f) << "the caret at the end stands at the right edge";
    EXPECT_EQ(_textarea_offset_at(d, font, 14 + x0 + 2, 15, 10, 10, 200, 20, 4, 12), 20000u);
    EXPECT_EQ(_textarea_offset_at(d, font, 14 + x0 - 8 * 5 + 2, 15, 10, 10, 200, 20, 4, 12), 19995u);
    /* A few characters before the shown part has to move, then step by step across the move. */
    const size_t first_from = d->shown_from;
    const size_t near = first_from + K_GUI_TEXTAREA_SHOWN_MAX / 4 + 16;
    k_gui_textarea_select(ctx, a, near, near);
    draw();
    ASSERT_EQ(d->shown_from, first_from);
    const float x1 = caret_x();
    for (int k = 1; k <= 60; k++) {
        key(a, K(ALLEGRO_KEY_LEFT));
        draw();
        const float want = x1 - 8.0f * (float)k > 0 ? x1 - 8.0f * (float)k : 0.0f;
        ASSERT_FLOAT_EQ(caret_x(), want) << "after " << k << " steps left";
        ASSERT_EQ(_textarea_offset_at(d, font, 14 + want + 2, 15, 10, 10, 200, 20, 4, 12), d->cursor_pos);
    }
    EXPECT_LT(d->shown_from, first_from) << "the shown part moved with the caret";
    key(a, K(ALLEGRO_KEY_HOME));
    draw();
    EXPECT_EQ(d->shown_from, 0u);
    EXPECT_EQ(_textarea_offset_at(d, font, 14 + 8 * 3 + 2, 15, 10, 10, 200, 20, 4, 12), 3u);
    /* Unfocused, the text shows from its start. */
    key(a, K(ALLEGRO_KEY_END));
    w->state &= ~K_GUI_STATE_FOCUSED;
    draw();
    EXPECT_EQ(d->shown_from, 0u);
    EXPECT_EQ(d->scroll_x, 0.0f);
}

TEST_F(TextArea, ScrollToEndShowsTheLastLineInTheWidthItIsDrawnWith)
{
    /* 104 wide: 96 px (12 characters) without the scrollbar, 84 px (10) with it; 4 lines high. */
    const int a = area(1, 0, 104, 40);
    K_GUI_TEXTAREA_DATA *d = rec(a);
    k_gui_textarea_set_text(ctx, a, std::string(120, 'a').c_str());
    k_gui_textarea_scroll_to_end(ctx, a);
    EXPECT_EQ(d->scroll_y, 12 * 8 - 32) << "12 lines in the drawn width, not the 10 of the full width";
    /* Drawing keeps it (a focused area follows its caret, which is at the end too). */
    vt::MemoryTarget target(200, 100);
    k_gui_get_widget(ctx, a)->state |= K_GUI_STATE_FOCUSED;
    _draw_textarea(k_gui_get_widget(ctx, a), 0, 0, font, &ctx->style);
    EXPECT_EQ(d->scroll_y, 64);

    /* Scrolling to an offset centres its line, within the range. */
    k_gui_textarea_scroll_to(ctx, a, 65);
    EXPECT_EQ(d->scroll_y, 6 * 8 + 4 - 16);
    k_gui_textarea_scroll_to(ctx, a, 0);
    EXPECT_EQ(d->scroll_y, 0);
    d->user_scrolled = 1;
    k_gui_textarea_scroll_to(ctx, a, 100000);
    EXPECT_EQ(d->scroll_y, 64);
    EXPECT_EQ(d->user_scrolled, 0);

    /* Single-line and empty areas do not scroll. */
    const int s = area(0);
    k_gui_textarea_set_text(ctx, s, "x");
    rec(s)->scroll_y = 5;
    k_gui_textarea_scroll_to_end(ctx, s);
    EXPECT_EQ(rec(s)->scroll_y, 5);
}

TEST_F(TextArea, TheLineIndexKeptByEditsEqualsAFreshLayout)
{
    /* Random edits of every kind on a text of uneven widths; after each, the index the edit brought up to date
     * must be the one a fresh layout makes, for both widths a record keeps, in wide boxes and in boxes so narrow
     * that lines hold two or three characters. */
    ALLEGRO_FONT *ui = vt::gui_font(14);
    ASSERT_NE(ui, nullptr);
    std::string start;
    for (int i = 0; i < 60; i++)
        start += "line " + std::to_string(i) +
                 (i % 7 ? std::string(" with some words " E_ACUTE EURO "\n") : std::string(70, 'w') + "\n");
    const char *pieces[] = {"x", "\n", E_ACUTE, SMILE, "word ", "\n\n", "a longer run of text that wraps "};
    for (float box_w : {180.0f, 40.0f}) {
        SCOPED_TRACE(box_w);
        const int a = area(1, 1 << 20, box_w, 100);
        const int fresh = area(1, 1 << 20, box_w, 100);
        k_gui_get_widget(ctx, a)->font = ui;
        K_GUI_TEXTAREA_DATA *d = rec(a);
        k_gui_textarea_set_text(ctx, a, start.c_str());
        const float widths[] = {box_w - 8, box_w - 12 - 8};
        for (float wrap : widths)
            ASSERT_NE(_textarea_lines(d, ui, wrap), nullptr);
        std::mt19937 rng(24);
        for (int step = 0; step < 300; step++) {
            const size_t at = _textarea_char_floor(d->text, d->text_len ? rng() % (d->text_len + 1) : 0, d->text_len);
            k_gui_textarea_select(ctx, a, at, at);
            switch (rng() % 5) {
            case 0:
                key(a, K(ALLEGRO_KEY_BACKSPACE));
                break;
            case 1:
                key(a, K(ALLEGRO_KEY_DELETE));
                break;
            case 2:
                key(a, K(ALLEGRO_KEY_ENTER));
                break;
            case 3: {
                const size_t end =
                    _textarea_char_floor(d->text, std::min(d->text_len, d->cursor_pos + rng() % 200), d->text_len);
                k_gui_textarea_select(ctx, a, d->cursor_pos, end);
                key(a, C('z'));
                break;
            }
            default:
                _textarea_paste(ctx, k_gui_get_widget(ctx, a), d, pieces[rng() % 7]);
                break;
            }
            k_gui_textarea_set_text(ctx, fresh, d->text);
            for (float wrap : widths) {
                const K_GUI_TEXTAREA_LINES *kept = _textarea_lines(d, ui, wrap);
                const K_GUI_TEXTAREA_LINES *made = _textarea_lines(rec(fresh), ui, wrap);
                ASSERT_NE(kept, nullptr);
                ASSERT_NE(made, nullptr);
                ASSERT_EQ(_textarea_line_count(kept), _textarea_line_count(made)) << "step " << step;
                for (size_t i = 0; i < _textarea_line_count(made); i++)
                    ASSERT_EQ(_textarea_line_start(kept, i), _textarea_line_start(made, i))
                        << "step " << step << " line " << i;
            }
        }
        k_gui_get_widget(ctx, a)->font = NULL;
    }
    k_gui_destroy_font(&ui);
}

/* ---- copy, cut and the primary selection ---- */

TEST_F(TextArea, CutKeepsTheTextWhenTheClipboardDidNotTakeIt)
{
    /* Without an Allegro display the clipboard cannot own the selection: the copy fails, so nothing is cut. */
    FakeDisplay display(ctx);
    const int a = area(0);
    state(a, "secret words", 6, 0, 6);
    EXPECT_EQ(_textarea_copy_to_clipboard(rec(a), ctx->display), 0);
    key(a, {ALLEGRO_KEY_X, 24, CTRL});
    EXPECT_EQ(text(a), "secret words");
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(_textarea_copy_to_clipboard(rec(a), NULL), 0) << "no display";
    rec(a)->sel_end = 0;
    EXPECT_EQ(_textarea_copy_to_clipboard(rec(a), ctx->display), 0) << "no selection";
}

TEST_F(TextArea, ThePrimarySelectionComesFromTheFirstSelectionThatHasText)
{
    auto display = std::make_unique<FakeDisplay>(ctx);
    const int a = area(0);
    k_gui_set_focus(ctx, a);
    k_gui_textarea_set_text(ctx, a, "some words");
    key(a, K(ALLEGRO_KEY_A, CTRL));
    char *primary = _kgui_clip_get(NULL, K_CLIPBOARD_PRIMARY);
    ASSERT_NE(primary, nullptr);
    EXPECT_STREQ(primary, "some words") << "Ctrl+A publishes";
    al_free(primary);

    /* A label's selection goes before the focused text area's. */
    const int l = k_gui_add_label(ctx, win, "label text", 0, 200, 100, 20, K_GUI_ALIGN_LEFT);
    K_GUI_LABEL_DATA *label = (K_GUI_LABEL_DATA *)k_gui_get_widget(ctx, l)->data;
    label->sel_start = 8;
    label->sel_end = 2;
    ctx->label_selection_owner = l;
    _kgui_publish_primary_selection(ctx);
    primary = _kgui_clip_get(NULL, K_CLIPBOARD_PRIMARY);
    ASSERT_NE(primary, nullptr);
    EXPECT_STREQ(primary, "bel te");
    al_free(primary);
    ctx->label_selection_owner = -1;

    /* A masked field never publishes; the primary selection keeps what it had. */
    k_gui_textarea_set_mask_char(ctx, a, '*');
    k_gui_textarea_set_text(ctx, a, "password");
    key(a, K(ALLEGRO_KEY_A, CTRL));
    primary = _kgui_clip_get(NULL, K_CLIPBOARD_PRIMARY);
    ASSERT_NE(primary, nullptr);
    EXPECT_STREQ(primary, "bel te");
    al_free(primary);
    EXPECT_EQ(_textarea_copy_to_clipboard(rec(a), ctx->display), 0) << "nor copies";

    /* Nothing at all without a display. */
    k_gui_set_focus(ctx, -1);
    display.reset();
    k_gui_textarea_set_mask_char(ctx, a, 0);
    k_gui_set_focus(ctx, a);
    key(a, K(ALLEGRO_KEY_A, CTRL));
    primary = _kgui_clip_get(NULL, K_CLIPBOARD_PRIMARY);
    EXPECT_STREQ(primary, "bel te");
    al_free(primary);
}

} // namespace
