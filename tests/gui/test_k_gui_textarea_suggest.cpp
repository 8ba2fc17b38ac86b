/* Word suggestions of a text area: the word around the caret, queries and their items, accepting a candidate,
 * the keys of the open and closed list, one pop-up per context, its rectangle and drawing, and the pointer and
 * typing through the event dispatcher. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "draw_probe.h"
#include "event_fixture.h"
#include "log_capture.h"
#include "widgets/k_gui_textarea.h"

namespace {

/* The candidates the test's callback offers: every word of the list that starts with the prefix. */
struct Words {
    // The words `offer` may hand out, in this order. Tests replace it to change what a query
    // returns.
    std::vector<std::string> list;
    // Each prefix the callback was given, in call order. Tests compare its size before and after a
    // refresh to tell whether a query was made.
    std::vector<std::string> asked;
};

// Records the prefix, then adds every listed word whose first strlen(prefix) bytes equal it.
// compare(0, n, ...) takes only as many bytes as the word has, so a word shorter than the prefix
// never matches. For "de" the result is delta, debug, default, deadline, in list order.
void offer(const char *prefix, void *handle, void *user)
{
    Words *words = (Words *)user;
    words->asked.push_back(prefix);
    for (const std::string &w : words->list)
        if (w.compare(0, strlen(prefix), prefix) == 0)
            k_gui_textarea_suggest_add(handle, w.c_str());
}

// Every test starts with a 400 by 300 window at the origin and the five-word list, so prefixes
// such as "de" have a known set of matches.
class Suggest : public ev::EventTest {
protected:
    void SetUp() override
    {
        ev::EventTest::SetUp();
        w = window(0, 0, 400, 300);
        words.list = {"delta", "debug", "default", "echo", "deadline"};
    }
    // Logs "text <id> <text>" into the shared call log, which the accept test reads back to check
    // that the owner was told of the new text.
    static void on_text(int id, const char *text, void *)
    {
        ev::calls().push_back("text " + std::to_string(id) + " " + text);
    }
    // Adds a 200 by 20 text area at x 10 and the given y, with space and dot as word delimiters
    // and `words` as the callback's user pointer.
    int area(float y = 10, int multiline = 0, size_t max_len = 0)
    {
        const int id = k_gui_add_textarea(ctx, w, 10, y, 200, 20, multiline, max_len, on_text, NULL);
        k_gui_textarea_set_suggest(ctx, id, offer, " .", &words);
        return id;
    }
    // The text area's own record, where the suggestion state (items, count, selection, open flag,
    // scroll) lives.
    K_GUI_TEXTAREA_DATA *rec(int id) { return (K_GUI_TEXTAREA_DATA *)wgt(id)->data; }
    std::string text(int id) { return k_gui_textarea_get_text(ctx, id); }
    // Sets the text and puts an empty selection at byte `at`. Neither step queries the callback,
    // so the list stays as it was until a refresh.
    void caret(int id, const char *t, size_t at)
    {
        k_gui_textarea_set_text(ctx, id, t);
        k_gui_textarea_select(ctx, id, at, at);
    }
    // Sends a key-char event straight to the suggestion key handler, without the dispatcher. It
    // returns 1 when the list took the key and 0 when the key is left to the text area.
    int suggest_key(int id, int keycode)
    {
        const ALLEGRO_EVENT e = ev::EventTest::key(ALLEGRO_EVENT_KEY_CHAR, keycode);
        return _suggest_handle_key(ctx, wgt(id), &e);
    }
    // Copies the current candidate texts in row order so whole lists can be compared.
    std::vector<std::string> items(int id)
    {
        std::vector<std::string> v;
        for (int i = 0; i < rec(id)->suggest_count; i++)
            v.push_back(rec(id)->suggest_items[i].text);
        return v;
    }

    // -1 until SetUp adds the window.
    int w = -1;
    Words words;
};

// Each row gives the delimiters, the text, the caret and the expected [start, end) byte span. The
// span runs back from the caret to just after a delimiter and on to the next one, so "abc.def x"
// at 6 gives 4..7. With no delimiters the rows expect the span to reach the end of the text and to
// begin after the leading blanks, but never past the caret.
TEST_F(Suggest, TheWordAroundTheCaret)
{
    struct Case {
        const char *delims;
        const char *text;
        size_t caret;
        size_t start, end;
    } cases[] = {
        {" .", "abc.de", 6, 4, 6},
        {" .", "abc.def x", 6, 4, 7},
        {" .", "abc.", 4, 4, 4},
        {" .", "one two", 0, 0, 3},
        {"", "  hello world", 13, 2, 13},
        {"", "  hello", 1, 1, 7},
        {"", "", 0, 0, 0},
    };
    const int a = area();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.caret));
        // Setting the callback again is how each row changes the delimiter set.
        k_gui_textarea_set_suggest(ctx, a, offer, c.delims, &words);
        caret(a, c.text, c.caret);
        // 99 lies outside every expected span, so a span function that left an output unwritten
        // would fail, even on the empty text.
        size_t start = 99, end = 99;
        _suggest_word_span(rec(a), &start, &end);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
    }
}

TEST_F(Suggest, ARefreshAsksForThePrefixAndOpensWithTheFirstRow)
{
    const int a = area();
    caret(a, "abc.de", 6);
    // Not forced: the callback is asked only if the prefix differs from the one already shown.
    _suggest_refresh(ctx, wgt(a), 0);
    ASSERT_EQ(words.asked.size(), 1u);
    EXPECT_EQ(words.asked[0], "de");
    EXPECT_EQ(items(a), (std::vector<std::string>{"delta", "debug", "default", "deadline"}));
    EXPECT_EQ(rec(a)->suggest_open, 1);
    EXPECT_EQ(rec(a)->suggest_selected, 0);
    EXPECT_EQ(ctx->suggest_owner, a);
    EXPECT_EQ(k_gui_textarea_suggest_is_open(ctx, a), 1);

    // Moving the highlight first shows that an unchanged prefix neither queries again nor resets
    // the selection. A forced refresh does both.
    rec(a)->suggest_selected = 2;
    _suggest_refresh(ctx, wgt(a), 0);
    EXPECT_EQ(words.asked.size(), 1u) << "an unchanged prefix keeps the open list";
    EXPECT_EQ(rec(a)->suggest_selected, 2);
    _suggest_refresh(ctx, wgt(a), 1);
    EXPECT_EQ(words.asked.size(), 2u) << "forced";
    EXPECT_EQ(rec(a)->suggest_selected, 0);

    // "dex" matches nothing, so the list closes and the context's owner goes back to -1.
    caret(a, "abc.dex", 7);
    _suggest_refresh(ctx, wgt(a), 0);
    EXPECT_EQ(rec(a)->suggest_open, 0) << "no candidates close the list";
    EXPECT_EQ(ctx->suggest_owner, -1);
    caret(a, "abc.", 4);
    const size_t asked = words.asked.size();
    _suggest_refresh(ctx, wgt(a), 1);
    EXPECT_EQ(words.asked.size(), asked) << "an empty prefix asks nothing";
    EXPECT_EQ(rec(a)->suggest_open, 0);

    /* A prefix longer than 127 bytes is cut at a whole character. */
    std::string long_word(126, 'd');
    // 126 bytes plus a two-byte character plus "e" make 129 bytes. A cut at 127 bytes would split
    // that character, so the prefix stops at 126.
    long_word += "\xC3\xA9" "e";
    caret(a, long_word.c_str(), long_word.size());
    _suggest_refresh(ctx, wgt(a), 0);
    EXPECT_EQ(words.asked.back(), std::string(126, 'd'));
}

TEST_F(Suggest, AcceptingReplacesTheWholeWordAndTellsTheOwner)
{
    const int a = area();
    caret(a, "abc.de", 6);
    _suggest_refresh(ctx, wgt(a), 0);
    // Row 0 is "delta". It replaces span 4..6, so the caret lands at 4 + 5 = 9 with an empty
    // selection.
    _suggest_accept(ctx, wgt(a));
    EXPECT_EQ(text(a), "abc.delta");
    EXPECT_EQ(rec(a)->cursor_pos, 9u);
    EXPECT_EQ(rec(a)->sel_start, 9u);
    EXPECT_EQ(rec(a)->suggest_open, 0);
    EXPECT_EQ(ctx->suggest_owner, -1);
    EXPECT_EQ(ev::joined(), "text " + std::to_string(a) + " abc.delta");

    /* The word runs on after the caret: all of it goes. */
    caret(a, "x debxyz end", 5);
    _suggest_refresh(ctx, wgt(a), 0);
    rec(a)->suggest_selected = 0;
    ASSERT_EQ(items(a)[0], "debug");
    _suggest_accept(ctx, wgt(a));
    EXPECT_EQ(text(a), "x debug end");
    EXPECT_EQ(rec(a)->cursor_pos, 7u);

    /* A replacement that does not fit closes the list and changes nothing. */
    const int small = area(50, 0, 6);
    caret(small, "a de", 4);
    _suggest_refresh(ctx, wgt(small), 0);
    ASSERT_EQ(rec(small)->suggest_open, 1);
    // Cleared so the check below proves no text callback fired for the refused accept.
    ev::calls().clear();
    _suggest_accept(ctx, wgt(small));
    EXPECT_EQ(text(small), "a de");
    EXPECT_EQ(rec(small)->suggest_open, 0);
    EXPECT_TRUE(ev::calls().empty());
    _suggest_accept(ctx, wgt(small));
    EXPECT_EQ(text(small), "a de") << "a closed list accepts nothing";
}

TEST_F(Suggest, AddRefusesEmptyRepeatedAndSurplusItems)
{
    const int a = area();
    // Static, because the lambda captures nothing and has to convert to a plain function pointer;
    // a static local is reachable without a capture.
    static std::vector<int> results;
    results.clear();
    k_gui_textarea_set_suggest(
        ctx, a,
        [](const char *, void *handle, void *) {
            results.push_back(k_gui_textarea_suggest_add(handle, "same"));
            results.push_back(k_gui_textarea_suggest_add(handle, "same"));
            results.push_back(k_gui_textarea_suggest_add(handle, ""));
            results.push_back(k_gui_textarea_suggest_add(handle, NULL));
            // 126 bytes plus a three-byte character make 129 bytes. It is kept, cut back to the
            // 126 x's.
            std::string long_item(126, 'x');
            long_item += "\xE2\x82\xAC";
            results.push_back(k_gui_textarea_suggest_add(handle, long_item.c_str()));
            // Results 0 to 4 are the five special cases. Of these seventy, w0 to w61 bring the
            // count to 64 (one "same", one long item and 62 more), so w61 is at index 5 + 61 and
            // w62 is refused.
            for (int i = 0; i < 70; i++)
                results.push_back(k_gui_textarea_suggest_add(handle, ("w" + std::to_string(i)).c_str()));
        },
        NULL, NULL);
    // The callback ignores the prefix; "w" only needs to be non-empty so that a query happens.
    caret(a, "w", 1);
    _suggest_refresh(ctx, wgt(a), 0);
    ASSERT_GE(results.size(), 5u);
    EXPECT_EQ(results[0], 1);
    EXPECT_EQ(results[1], 0) << "repeated";
    EXPECT_EQ(results[2], 0) << "empty";
    EXPECT_EQ(results[3], 0) << "NULL";
    EXPECT_EQ(results[4], 1);
    EXPECT_EQ(rec(a)->suggest_count, 64);
    EXPECT_EQ(results[5 + 61], 1) << "the 64th item";
    EXPECT_EQ(results[5 + 62], 0) << "the 65th is refused";
    EXPECT_EQ(std::string(rec(a)->suggest_items[1].text), std::string(126, 'x')) << "cut at a whole character";
    // A null handle adds nothing and reports 0.
    EXPECT_EQ(k_gui_textarea_suggest_add(NULL, "x"), 0);
}

TEST_F(Suggest, KeysOfTheClosedAndTheOpenList)
{
    const int a = area();
    // `caret` does not refresh, so the list is still closed here.
    caret(a, "d", 1);
    EXPECT_EQ(suggest_key(a, ALLEGRO_KEY_UP), 0) << "closed: only Down";
    EXPECT_EQ(suggest_key(a, ALLEGRO_KEY_DOWN), 1) << "Down opens it";
    EXPECT_EQ(rec(a)->suggest_open, 1);
    const size_t asked = words.asked.size();
    // After an explicit close, Down forces a new query even though the prefix is unchanged.
    k_gui_textarea_suggest_close(ctx, a);
    EXPECT_EQ(suggest_key(a, ALLEGRO_KEY_DOWN), 1);
    EXPECT_EQ(words.asked.size(), asked + 1) << "Down asks again even for the same prefix";
    // With the list open, Down moves the highlight one row.
    EXPECT_EQ(suggest_key(a, ALLEGRO_KEY_DOWN), 1);
    EXPECT_EQ(rec(a)->suggest_selected, 1);
    // Two Ups from row 1: the first reaches row 0 and the second is still taken but stays there.
    EXPECT_EQ(suggest_key(a, ALLEGRO_KEY_UP), 1);
    EXPECT_EQ(suggest_key(a, ALLEGRO_KEY_UP), 1);
    EXPECT_EQ(rec(a)->suggest_selected, 0) << "held at the first row";
    EXPECT_EQ(suggest_key(a, ALLEGRO_KEY_LEFT), 0) << "other keys go to the text area";
    EXPECT_EQ(suggest_key(a, ALLEGRO_KEY_ESCAPE), 1);
    EXPECT_EQ(rec(a)->suggest_open, 0);
    // Each accept key takes row 0 of the "d" list, "delta". The loop resets the text to "d" each
    // time.
    for (int accept : {ALLEGRO_KEY_ENTER, ALLEGRO_KEY_TAB, ALLEGRO_KEY_PAD_ENTER}) {
        caret(a, "d", 1);
        suggest_key(a, ALLEGRO_KEY_DOWN);
        EXPECT_EQ(suggest_key(a, accept), 1);
        EXPECT_EQ(text(a), "delta");
    }
    /* A callback that offers nothing leaves Down to the text area. */
    caret(a, "zz", 2);
    // Down refreshes, but "zz" matches no word, so nothing opens and the key is passed on.
    EXPECT_EQ(suggest_key(a, ALLEGRO_KEY_DOWN), 0);
    /* Without a callback nothing is taken. */
    k_gui_textarea_set_suggest(ctx, a, NULL, NULL, NULL);
    caret(a, "d", 1);
    EXPECT_EQ(suggest_key(a, ALLEGRO_KEY_DOWN), 0);
    EXPECT_EQ(rec(a)->suggest_items, nullptr) << "removing the callback frees the items";
}

// Ten Downs from row 0 select row 10. Scrolling to 3 keeps it as the last of eight visible rows, 3
// to 10.
TEST_F(Suggest, TenDownsOfTwentyItemsShowRowsThreeToTen)
{
    words.list.clear();
    for (int i = 0; i < 20; i++)
        words.list.push_back("item" + std::to_string(i));
    const int a = area();
    caret(a, "it", 2);
    _suggest_refresh(ctx, wgt(a), 0);
    for (int i = 0; i < 10; i++)
        suggest_key(a, ALLEGRO_KEY_DOWN);
    EXPECT_EQ(rec(a)->suggest_selected, 10);
    EXPECT_EQ(rec(a)->suggest_scroll, 3);
}

TEST_F(Suggest, OnePopUpPerContext)
{
    const int a = area(10);
    const int b = area(40);
    caret(a, "de", 2);
    // Opening b's list must close a's, because the context keeps a single `suggest_owner`.
    _suggest_refresh(ctx, wgt(a), 0);
    caret(b, "e", 1);
    _suggest_refresh(ctx, wgt(b), 0);
    EXPECT_EQ(ctx->suggest_owner, b);
    EXPECT_EQ(rec(a)->suggest_open, 0) << "the other text area's list closed";
    // Closing empties the items as well as clearing the open flag.
    EXPECT_EQ(rec(a)->suggest_count, 0);
    EXPECT_EQ(rec(b)->suggest_open, 1);

    vt::LogCapture log(4);
    // An unknown id is only logged; nothing else changes.
    k_gui_textarea_set_suggest(ctx, 4242, offer, NULL, NULL);
    EXPECT_TRUE(log.contains("k_gui_textarea_set_suggest: widget 4242 is not a textarea"));
    // Delimiters are stored to at most seven bytes, so "0123456789" keeps "0123456".
    k_gui_textarea_set_suggest(ctx, b, offer, "0123456789", &words);
    EXPECT_STREQ(rec(b)->suggest_delims, "0123456") << "seven bytes";
    EXPECT_EQ(rec(b)->suggest_open, 0) << "setting the callback closes the list";
    EXPECT_EQ(ctx->suggest_owner, -1);
}

TEST_F(Suggest, ThePopUpRectangleAndItsDrawing)
{
    const int a = area(10);
    float x, y, pw, ph, row_h;
    int rows;
    EXPECT_EQ(_suggest_popup_rect(ctx, wgt(a), &x, &y, &pw, &ph, &row_h, &rows), 0) << "closed";
    caret(a, "de", 2);
    _suggest_refresh(ctx, wgt(a), 0);
    ASSERT_EQ(_suggest_popup_rect(ctx, wgt(a), &x, &y, &pw, &ph, &row_h, &rows), 1);
    // The pop-up starts at the window origin plus the text area's x of 10, and at its y of 10 plus
    // its height of 20.
    EXPECT_FLOAT_EQ(x, ox(w) + 10);
    EXPECT_FLOAT_EQ(y, oy(w) + 30) << "under the text area";
    EXPECT_FLOAT_EQ(pw, 200);
    // Rows are 12 pixels high, written by the test as 8 + 4. The four "de" candidates give four
    // rows and 4 × 12 = 48 for the height.
    EXPECT_FLOAT_EQ(row_h, 8 + 4);
    EXPECT_EQ(rows, 4);
    EXPECT_FLOAT_EQ(ph, 48);

    /* Near the display's bottom it opens above. */
    const int low = k_gui_add_textarea(ctx, w, 10, 560, 200, 20, 0, 0, NULL, NULL);
    k_gui_textarea_set_suggest(ctx, low, offer, " ", &words);
    caret(low, "d", 1);
    _suggest_refresh(ctx, wgt(low), 0);
    ASSERT_EQ(_suggest_popup_rect(ctx, wgt(low), &x, &y, &pw, &ph, &row_h, &rows), 1);
    EXPECT_FLOAT_EQ(y, oy(w) + 560 - ph);

    /* Drawn for a focused owner: highlighted row in bg_active, the others in bg_normal, an outline. */
    caret(a, "de", 2);
    _suggest_refresh(ctx, wgt(a), 0);
    // The arguments run from bg_normal through corner_ry; here bg_normal is (10,10,10), bg_active
    // is (0,90,0), and the sixth colour, (0,0,200), is the one the outline pixel is checked
    // against.
    K_GUI_THEME theme = k_gui_make_theme(al_map_rgb(10, 10, 10), al_map_rgb(20, 20, 20), al_map_rgb(0, 90, 0),
                                         al_map_rgb(200, 0, 0), al_map_rgb(0, 200, 0), al_map_rgb(0, 0, 200),
                                         al_map_rgb(240, 240, 240), al_map_rgb(240, 240, 240),
                                         al_map_rgb(255, 255, 0), 1, 0, 0);
    k_gui_widget_set_theme(ctx, a, &theme);
    k_gui_set_focus(ctx, a);
    rec(a)->suggest_selected = 1;
    ASSERT_EQ(_suggest_popup_rect(ctx, wgt(a), &x, &y, &pw, &ph, &row_h, &rows), 1);
    vt::MemoryTarget target(400, 300);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    _draw_suggest_popup(ctx);
    // Sampled 3 pixels in from the right edge, inside the border and clear of most text. Row 1 is
    // highlighted, row 0 is not, and the left edge at mid-height carries the outline.
    EXPECT_PIXEL(target.bitmap(), (int)(x + pw - 3), (int)(y + row_h + row_h / 2), (vt::Rgba{0, 90, 0, 255}));
    EXPECT_PIXEL(target.bitmap(), (int)(x + pw - 3), (int)(y + row_h / 2), (vt::Rgba{10, 10, 10, 255}));
    EXPECT_PIXEL(target.bitmap(), (int)x, (int)(y + ph / 2), (vt::Rgba{0, 0, 200, 255}));

    /* In the interface font, for a person to look at. */
    ALLEGRO_FONT *ui = vt::gui_font(14);
    wgt(a)->font = ui;
    k_gui_widget_set_theme(ctx, a, &ctx->default_theme);
    al_clear_to_color(al_map_rgb(32, 32, 40));
    _draw_textarea(wgt(a), ox(w), oy(w), ui, &ctx->style);
    _draw_suggest_popup(ctx);
    EXPECT_FALSE(vt::save_screenshot(target.bitmap(), "textarea_suggestions").empty());
    // Cleared before the font is destroyed, so the widget holds no pointer to it.
    wgt(a)->font = NULL;
    k_gui_destroy_font(&ui);

    /* An owner that lost the focus loses its list when the frame is drawn. */
    k_gui_set_focus(ctx, -1);
    _draw_suggest_popup(ctx);
    EXPECT_EQ(rec(a)->suggest_open, 0);
    EXPECT_EQ(ctx->suggest_owner, -1);
}

TEST_F(Suggest, TypingPointerAndTabThroughTheDispatcher)
{
    const int a = area(10);
    k_gui_set_focus(ctx, a);
    // type_key takes the key code, the modifiers and the typed character. Typing "d" runs a
    // refresh, which gives the four "d" words.
    type_key(ALLEGRO_KEY_D, 0, 'd');
    EXPECT_EQ(rec(a)->suggest_open, 1) << "typing opens the list";
    EXPECT_EQ(rec(a)->suggest_count, 4);
    type_key(ALLEGRO_KEY_E, 0, 'e');
    type_key(ALLEGRO_KEY_B, 0, 'b');
    EXPECT_EQ(items(a), (std::vector<std::string>{"debug"})) << "and narrows it";
    // Character 9 is Tab. With the list open it accepts "debug", and the focus stays on the text
    // area.
    type_key(ALLEGRO_KEY_TAB, 0, 9);
    EXPECT_EQ(text(a), "debug") << "Tab accepts while the list is open";
    EXPECT_EQ(k_gui_get_focus(ctx), a);

    /* A press on a row accepts it; a press elsewhere closes the list and goes on to the widgets. */
    k_gui_textarea_set_text(ctx, a, "");
    type_key(ALLEGRO_KEY_D, 0, 'd');
    float x, y, pw, ph, row_h;
    int rows;
    ASSERT_EQ(_suggest_popup_rect(ctx, wgt(a), &x, &y, &pw, &ph, &row_h, &rows), 1);
    // Two pixels into row 2, measured from the pop-up's top.
    move((int)(x + 20), (int)(y + row_h * 2 + 2));
    EXPECT_EQ(rec(a)->suggest_selected, 2) << "the pointer highlights";
    // A wheel step of -1 moves the highlight down one row, from 2 to 3.
    wheel((int)(x + 20), (int)(y + row_h * 2 + 2), -1);
    EXPECT_EQ(rec(a)->suggest_selected, 3) << "the wheel moves the highlight";
    // A press on row 1 accepts "debug", whatever row is highlighted.
    click((int)(x + 20), (int)(y + row_h + 2));
    EXPECT_EQ(text(a), "debug");
    // Backspace leaves "debu", whose refresh opens the list again.
    type_key(ALLEGRO_KEY_BACKSPACE, 0, 8);
    EXPECT_EQ(rec(a)->suggest_open, 1) << "debu";
    // This point is outside the pop-up, so the list closes.
    click(390, 290);
    EXPECT_EQ(rec(a)->suggest_open, 0);
}

} // namespace
