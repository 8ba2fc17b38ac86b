/* The markdown view with Allegro's built-in font (8 px a character, 8 px lines, padding 4, scrollbar 12): its
 * accessors, the plain-text selection and copy, drawing on a memory bitmap, and pointer, wheel and key input
 * through k_gui_process_event. */
#include <memory>
#include <string>

#include "draw_probe.h"
#include "event_fixture.h"

namespace {

// Each test gets a 600 by 400 window, a font set whose only font is the fixture's built-in one,
// and a 320 by 240 memory bitmap as the drawing target.
class MarkdownViewTest : public ev::EventTest {
protected:
    void SetUp() override
    {
        ev::EventTest::SetUp();
        w = window(0, 0, 600, 400);
        ASSERT_GE(w, 0);
        // Zeroing the set first leaves every font except the regular one null.
        memset(&fonts, 0, sizeof(fonts));
        fonts.regular = font;
        canvas = std::make_unique<vt::MemoryTarget>(320, 240);
    }
    void TearDown() override
    {
        // The canvas is released before the base fixture's own teardown runs.
        canvas.reset();
        ev::EventTest::TearDown();
    }
    /* A view whose text starts at (tx(), ty()) on the canvas and shows 100 px of it. */
    int view(const char *text, float width = 200, float height = 108)
    {
        const int id = k_gui_add_markdownview(ctx, w, 10, 10, width, height, &fonts);
        k_gui_markdownview_set_text(ctx, id, text);
        draw(id);
        return id;
    }
    K_GUI_MARKDOWNVIEW_DATA *rec(int id) { return data<K_GUI_MARKDOWNVIEW_DATA>(id); }
    void draw(int id) { _kind_entry(K_GUI_KIND_MARKDOWNVIEW)->draw(wgt(id), ox(w), oy(w), font, 0, &ctx->style); }
    int tx() { return (int)ox(w) + 10 + 4; }
    int ty() { return (int)oy(w) + 10 + 4; }
    std::string selection(int id)
    {
        char *s = k_gui_markdownview_get_selection(ctx, id);
        std::string out = s ? s : "<none>";
        free(s);
        return out;
    }
    /* Press at the glyph of column col, line row, then release at column col2 of line row2. */
    void drag(int col, int row, int col2, int row2)
    {
        move(tx() + col * 8 + 1, ty() + row * 8 + 4);
        down(tx() + col * 8 + 1, ty() + row * 8 + 4);
        move(tx() + col2 * 8 + 1, ty() + row2 * 8 + 4);
        up(tx() + col2 * 8 + 1, ty() + row2 * 8 + 4);
    }
    K_MARKDOWN_FONTS fonts;
    int w = -1;
    /* Drawing needs a target: a memory bitmap while the test runs. */
    std::unique_ptr<vt::MemoryTarget> canvas;
};

// Each line is followed by a blank one, so every "line i" is its own paragraph, and 40 of them are
// taller than the 100 px view.
std::string long_line(int lines)
{
    std::string s;
    for (int i = 0; i < lines; i++)
        s += "line " + std::to_string(i) + "\n\n";
    return s;
}

TEST_F(MarkdownViewTest, ConstructorDefaultsAndAccessors)
{
    const int id = k_gui_add_markdownview(ctx, w, 0, 0, 100, 50, nullptr);
    ASSERT_GE(id, 0);
    K_GUI_MARKDOWNVIEW_DATA *md = rec(id);
    EXPECT_STREQ(md->text, "");
    EXPECT_EQ(md->auto_style, 1);
    EXPECT_EQ(md->dirty, 1);
    EXPECT_EQ(md->layout_width, -1);
    EXPECT_EQ(md->style.features, 35u);
    EXPECT_EQ(md->fonts.regular, nullptr);
    // Window 999 does not exist, so no view is added.
    EXPECT_EQ(k_gui_add_markdownview(ctx, 999, 0, 0, 10, 10, nullptr), -1);
    const int b = button(w, 300, 300);
    // A button id and an id that was never made both get null or zero from every call. The range
    // call zeroes both outputs, so 9 + 9 becomes 0.
    for (int bad : {b, 12345}) {
        k_gui_markdownview_set_text(ctx, bad, "x");
        EXPECT_EQ(k_gui_markdownview_get_text(ctx, bad), nullptr);
        EXPECT_EQ(k_gui_markdownview_get_style(ctx, bad), nullptr);
        EXPECT_EQ(k_gui_markdownview_get_plain_text(ctx, bad), nullptr);
        EXPECT_EQ(k_gui_markdownview_get_scroll(ctx, bad), 0);
        EXPECT_EQ(k_gui_markdownview_get_selection(ctx, bad), nullptr);
        EXPECT_EQ(k_gui_markdownview_copy(ctx, bad), 0);
        size_t s = 9, e = 9;
        EXPECT_EQ(k_gui_markdownview_get_selection_range(ctx, bad, &s, &e), 0);
        EXPECT_EQ(s + e, 0u);
    }
    /* Drawn without fonts, the view takes the dispatch's font and keeps it. */
    draw(id);
    // The font passed to draw fills the empty regular slot and stays after the draw.
    EXPECT_EQ(md->fonts.regular, font);
    k_gui_markdownview_set_scroll(ctx, id, -5);
    EXPECT_EQ(k_gui_markdownview_get_scroll(ctx, id), 0);
    /* Taking the style stops it from following the theme. */
    K_MARKDOWN_STYLE *style = k_gui_markdownview_get_style(ctx, id);
    ASSERT_EQ(style, &md->style);
    EXPECT_EQ(md->auto_style, 0);
    style->block_spacing = 77;
    draw(id);
    EXPECT_EQ(md->style.block_spacing, 77);
}

TEST_F(MarkdownViewTest, SetTextResetsScrollAndSelection)
{
    const std::string text = long_line(40);
    const int id = view(text.c_str());
    EXPECT_GT(k_gui_markdownview_get_content_height(ctx, id), 100);
    k_gui_markdownview_set_scroll(ctx, id, 50);
    k_gui_markdownview_select_all(ctx, id);
    k_gui_markdownview_set_text(ctx, id, text.c_str());
    EXPECT_EQ(k_gui_markdownview_get_scroll(ctx, id), 0);
    // Setting text drops the cached plain text along with the scroll and selection, even when the
    // text is unchanged.
    EXPECT_EQ(rec(id)->plain, nullptr);
    EXPECT_EQ(selection(id), "<none>");
    k_gui_markdownview_set_text(ctx, id, nullptr);
    EXPECT_STREQ(k_gui_markdownview_get_text(ctx, id), "");
    /* The scroll is held within the content at the next draw. */
    k_gui_markdownview_set_text(ctx, id, "short");
    k_gui_markdownview_set_scroll(ctx, id, 500);
    draw(id);
    // The draw holds the scroll of 500 to the short content's maximum, which is 0.
    EXPECT_EQ(k_gui_markdownview_get_scroll(ctx, id), 0);
}

TEST_F(MarkdownViewTest, SelectionCopiesPlainText)
{
    // The plain text has no markup, so offsets count "a bold c": a is 0, b is 2, d is 5, the space
    // is 6 and c is 7.
    const int id = view("a **bold** c\nsecond line");
    k_gui_markdownview_select_all(ctx, id);
    EXPECT_EQ(selection(id), "a bold c\nsecond line");
    size_t s, e;
    // A reversed range is stored in order, 2 to 6.
    k_gui_markdownview_set_selection(ctx, id, 6, 2);
    EXPECT_EQ(k_gui_markdownview_get_selection_range(ctx, id, &s, &e), 1);
    EXPECT_EQ(s, 2u);
    EXPECT_EQ(e, 6u);
    EXPECT_EQ(selection(id), "bold");
    EXPECT_EQ(k_gui_markdownview_copy(ctx, id), 1);
    // An empty range counts as no selection and copies nothing.
    k_gui_markdownview_set_selection(ctx, id, 3, 3);
    EXPECT_EQ(k_gui_markdownview_get_selection_range(ctx, id, &s, &e), 0);
    EXPECT_EQ(k_gui_markdownview_copy(ctx, id), 0);
    // An end of 100 is past the text, so the selection runs from 7 to the end.
    k_gui_markdownview_set_selection(ctx, id, 100, 7);
    EXPECT_EQ(selection(id), "c\nsecond line");
    /* The plain text follows the feature mask. */
    k_gui_markdownview_set_text(ctx, id, "# Title");
    EXPECT_STREQ(k_gui_markdownview_get_plain_text(ctx, id), "Title");
    // With no features the heading markup stays in the plain text, which is rebuilt after the
    // style change without a new set_text.
    k_gui_markdownview_get_style(ctx, id)->features = 0;
    EXPECT_STREQ(k_gui_markdownview_get_plain_text(ctx, id), "# Title");
}

TEST_F(MarkdownViewTest, WordSelection)
{
    const int id = view("foo bar, baz");
    struct Case {
        size_t offset;
        const char *word;
    } cases[] = {{0, "foo"}, {3, "foo"}, {5, "bar"}, {7, "bar"}, {8, " "}, {99, "baz"}};
    for (const Case &c : cases) {
        k_gui_markdownview_select_word(ctx, id, c.offset);
        EXPECT_EQ(selection(id), c.word) << c.offset;
    }
    k_gui_markdownview_set_text(ctx, id, "");
    k_gui_markdownview_select_word(ctx, id, 0);
    EXPECT_EQ(selection(id), "<none>");
}

TEST_F(MarkdownViewTest, PointerDragSelectsAndDoubleClickTakesAWord)
{
    vt::FakeClock clock(100);
    const int id = view("alpha **beta** gamma");
    // In "alpha beta gamma", columns 6 to 10 cover "beta". The press gives the view focus, and the
    // release ends selecting.
    drag(6, 0, 10, 0);
    EXPECT_EQ(ctx->focused_widget, id);
    EXPECT_EQ(selection(id), "beta");
    EXPECT_EQ(rec(id)->selecting, 0);
    /* Dragging backwards over the line orders the range. */
    drag(5, 0, 0, 0);
    EXPECT_EQ(selection(id), "alpha");
    // The fake clock moves forward before the two clicks at column 16, just past the last letter.
    // Together those clicks select "gamma".
    clock.advance(5);
    click(tx() + 16 * 8 + 1, ty() + 4);
    click(tx() + 16 * 8 + 1, ty() + 4);
    EXPECT_EQ(selection(id), "gamma");
}

TEST_F(MarkdownViewTest, LinkCallbackOnlyForAClickWithoutSelection)
{
    vt::FakeClock clock(100);
    // The target is over 200 characters long, and the callback must receive it whole.
    const std::string target = "https://example.org/" + std::string(200, 'p');
    const std::string text = "[here](" + target + ") text";
    const int id = view(text.c_str());
    k_gui_markdownview_set_link_callback(ctx, id, ev::on_link, nullptr);
    // x 9 is column 1, inside "here".
    click(tx() + 9, ty() + 4);
    EXPECT_EQ(ev::joined(), "link " + std::to_string(id) + " " + target);
    // The link held between press and release is cleared once it has been reported.
    EXPECT_EQ(rec(id)->pending_link, nullptr);
    ev::calls().clear();
    clock.advance(5);
    // The drag over columns 1 to 7 of "here text" starts inside the link. Because it selects text,
    // it calls nothing.
    drag(1, 0, 7, 0);
    EXPECT_EQ(ev::joined(), "");
    EXPECT_EQ(selection(id), "ere te");
    /* Outside the link nothing is called. */
    clock.advance(5);
    // Column 7 is in "text", past the link.
    click(tx() + 7 * 8 + 1, ty() + 4);
    EXPECT_EQ(ev::joined(), "");
}

TEST_F(MarkdownViewTest, KeysAndWheelScroll)
{
    const std::string text = long_line(40);
    const int id = view(text.c_str());
    click(tx() + 1, ty() + 1);
    ASSERT_EQ(ctx->focused_widget, id);
    // max is the content height less the 100 px view.
    const float max = k_gui_markdownview_get_content_height(ctx, id) - 100;
    struct Step {
        int keycode;
        float scroll;
    } steps[] = {{ALLEGRO_KEY_DOWN, 8},  {ALLEGRO_KEY_PGDN, 8 + 92}, {ALLEGRO_KEY_UP, 92},
                 {ALLEGRO_KEY_PGUP, 0},  {ALLEGRO_KEY_UP, 0},        {ALLEGRO_KEY_END, max},
                 {ALLEGRO_KEY_DOWN, max}, {ALLEGRO_KEY_HOME, 0}};
    for (const Step &s : steps) {
        EXPECT_EQ(key_char(s.keycode), 1) << s.keycode;
        EXPECT_FLOAT_EQ(k_gui_markdownview_get_scroll(ctx, id), s.scroll) << s.keycode;
    }
    // A plain character is not handled and returns 0, while ctrl+A and ctrl+C are handled.
    EXPECT_EQ(key_char(ALLEGRO_KEY_X, 0, 'x'), 0);
    EXPECT_EQ(key_char(ALLEGRO_KEY_A, ALLEGRO_KEYMOD_CTRL), 1);
    size_t s, e;
    ASSERT_EQ(k_gui_markdownview_get_selection_range(ctx, id, &s, &e), 1);
    // Ctrl+A selects up to the end of the plain text.
    EXPECT_EQ(e, strlen(k_gui_markdownview_get_plain_text(ctx, id)));
    EXPECT_EQ(key_char(ALLEGRO_KEY_C, ALLEGRO_KEYMOD_CTRL), 1);
    // Each wheel notch moves one scroll_step, and a negative value goes down. +5 from 2 steps
    // clamps at 0.
    wheel(tx() + 10, ty() + 10, -2);
    EXPECT_FLOAT_EQ(k_gui_markdownview_get_scroll(ctx, id), 2 * ctx->style.scroll_step);
    wheel(tx() + 10, ty() + 10, 5);
    EXPECT_FLOAT_EQ(k_gui_markdownview_get_scroll(ctx, id), 0);
}

TEST_F(MarkdownViewTest, ScrollbarPressAndDragAtTheEdge)
{
    const std::string text = long_line(40);
    const int id = view(text.c_str());
    const float content = k_gui_markdownview_get_content_height(ctx, id);
    ASSERT_GT(content, 100);
    EXPECT_GT(wgt(id)->vscroll.w, 0);
    /* A press at the bottom of the bar scrolls to the end. */
    const int bar_x = (int)ox(w) + 10 + 200 - 6;
    // A press near the bottom of the bar puts the view at its end, within a pixel.
    click(bar_x, ty() + 99);
    EXPECT_NEAR(k_gui_markdownview_get_scroll(ctx, id), content - 100, 1);
    /* A selection dragged below the text scrolls the view down. */
    k_gui_markdownview_set_scroll(ctx, id, 0);
    move(tx() + 1, ty() + 4);
    down(tx() + 1, ty() + 4);
    move(tx() + 1, ty() + 100 + 30);
    // During a selection drag with the pointer 30 px below the text area, the test expects the
    // scroll to reach 30.
    EXPECT_FLOAT_EQ(k_gui_markdownview_get_scroll(ctx, id), 30);
    up(tx() + 1, ty() + 100 + 30);
    size_t s, e;
    EXPECT_EQ(k_gui_markdownview_get_selection_range(ctx, id, &s, &e), 1);
    // The selection still starts where the press was, at 0.
    EXPECT_EQ(s, 0u);
    /* Short text: no bar. */
    k_gui_markdownview_set_text(ctx, id, "short");
    draw(id);
    // Text that fits needs no bar, and its width is recorded as 0.
    EXPECT_EQ(wgt(id)->vscroll.w, 0);
}

TEST_F(MarkdownViewTest, DrawsFrameTextAndSelection)
{
    const int id = view("alpha **beta**\n\n- item");
    K_GUI_WIDGET *v = wgt(id);
    // Offsets 6 to 10 of "alpha beta" select "beta".
    k_gui_markdownview_set_selection(ctx, id, 6, 10);
    vt::MemoryTarget target(260, 160);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    draw(id);
    const int left = (int)(ox(w) + v->x), top = (int)(oy(w) + v->y);
    // The background shows below the text, with the theme colour blended over the black fill.
    EXPECT_PIXEL(target.bitmap(), left + 100, top + 60, vt::over_black(v->theme.bg_normal));
    // Column 6, the start of "beta", shows the selection colour over the background, while column
    // 4, in "alpha", shows the plain background.
    EXPECT_PIXEL(target.bitmap(), tx() + 6 * 8 + 1, ty() + 7, vt::over(v->theme.selection_color,
                                                                           vt::over_black(v->theme.bg_normal)));
    EXPECT_PIXEL(target.bitmap(), tx() + 4 * 8 + 1, ty() + 7, vt::over_black(v->theme.bg_normal));
    EXPECT_FALSE(vt::save_screenshot(target.bitmap(), "markdownview").empty());
}

} // namespace
