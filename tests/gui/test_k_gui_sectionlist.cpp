/* The section list: headers clicked through k_gui_process_event collapse and expand their sections and move the
 * sections below, the first shown header's indent, display order, members hidden by the caller, the limits with
 * their message, a focused member collapsed away, and a record destroyed before its headers. Built-in font; the
 * drawing with the interface font. No X server. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw_probe.h"
#include "event_fixture.h"
#include "gui_fixture.h"
#include "log_capture.h"

namespace {

using ev::calls;
using ev::joined;

// Appends "toggle <section> <collapsed>" to the shared call log, so a test can compare joined()
// with the exact order of header clicks. Collapsing from code never reaches it (see the empty log
// after set_collapsed below).
void on_toggle(int section, int collapsed, void *)
{
    calls().push_back("toggle " + std::to_string(section) + " " + std::to_string(collapsed));
}

/* Three sections at x 10 from y 20, headers 24 high, gap 6:
 *   0 "General", expanded: a label at offset 0 (20 high) and a text area at offset 30 (20 high): content 50;
 *   1 "Advanced", collapsed: a check box at offset 10 (20 high): content 30;
 *   2 "Extra", expanded: a button at offset 0 (30 high): content 30.
 * Laid out: General at 20, its members at 50 and 80; Advanced at 106; Extra at 136 with its button at 166;
 * bottom 202. */
class SectionList : public ev::EventTest {
protected:
    // The y given to add_section is the section's own origin. Each member's offset is its widget y
    // minus (that origin + header height 24 + gap 6). For example, the label at 50 in "General"
    // (origin 20) gets offset 50 − 50 = 0, and the check box at 160 in "Advanced" (origin 120)
    // gets 160 − 150 = 10. The last argument is the starting collapsed state. add_section returns
    // the new index and add_widget returns 0.
    void SetUp() override
    {
        ev::EventTest::SetUp();
        w = window(0, 0, 400, 600);
        list = k_gui_sectionlist_create(ctx, w, 10, 20, 200, 24, 6, on_toggle, NULL);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(k_gui_sectionlist_add_section(list, "General", 20, 0), 0);
        label = k_gui_add_label(ctx, w, "name", 20, 50, 150, 20, K_GUI_ALIGN_LEFT);
        area = k_gui_add_textarea(ctx, w, 20, 80, 150, 20, 0, 0, NULL, NULL);
        ASSERT_EQ(k_gui_sectionlist_add_widget(list, 0, label), 0);
        ASSERT_EQ(k_gui_sectionlist_add_widget(list, 0, area), 0);
        ASSERT_EQ(k_gui_sectionlist_add_section(list, "Advanced", 120, 1), 1);
        check = k_gui_add_checkbox(ctx, w, "verbose", 20, 160, 150, 20, 0, NULL, NULL);
        ASSERT_EQ(k_gui_sectionlist_add_widget(list, 1, check), 0);
        ASSERT_EQ(k_gui_sectionlist_add_section(list, "Extra", 200, 0), 2);
        button = k_gui_add_button(ctx, w, "go", 20, 230, 80, 30, K_GUI_SHAPE_SQUARE, NULL, NULL);
        ASSERT_EQ(k_gui_sectionlist_add_widget(list, 2, button), 0);
        // Members are created at their raw positions; only this relayout moves them to the stacked
        // places in the table above, which every test then starts from.
        k_gui_sectionlist_relayout(list);
    }
    // The record is destroyed before the base fixture tears down the context that owns its header
    // buttons.
    void TearDown() override
    {
        k_gui_sectionlist_destroy(&list);
        ev::EventTest::TearDown();
    }
    // Reads the header's button id straight from the record, so the helpers follow the widget even
    // after reordering or hiding.
    int header(int section) { return list->sections[section].header_id; }
    // Header labels carry the state: "- title" when expanded, "+ title" when collapsed.
    std::string label_of(int section) { return k_gui_button_get_label(ctx, header(section)); }
    // Widget y is relative to the window's client area, the same frame the layout writes.
    float y_of(int id) { return wgt(id)->y; }
    bool shown(int id) { return wgt(id)->visible != 0; }
    // Clicks the middle of the header in screen coordinates. The window's client origin ox/oy is
    // added because widget x and y are relative to the window.
    void click_header(int section)
    {
        const K_GUI_WIDGET *h = wgt(header(section));
        click((int)(ox(w) + h->x + h->w / 2), (int)(oy(w) + h->y + h->h / 2));
    }

    // -1 means "no widget" until SetUp assigns real ids.
    int w = -1, label = -1, area = -1, check = -1, button = -1;
    // Destroy takes the address and sets this to null (checked in two tests), so a test that
    // destroys it early leaves TearDown a null record.
    K_GUI_SECTIONLIST *list = nullptr;
};

// Bottom is the sum, over each shown section, of header + gap, plus content + gap when the section
// is expanded: 20 + (30 + 50 + 6) + 30 + (30 + 30 + 6) = 202.
TEST_F(SectionList, ClickingAHeaderExpandsItsSectionAndPushesTheOthersDown)
{
    EXPECT_EQ(label_of(0), "- General");
    EXPECT_EQ(label_of(1), "+ Advanced");
    EXPECT_FLOAT_EQ(y_of(header(0)), 20);
    EXPECT_FLOAT_EQ(y_of(label), 50);
    EXPECT_FLOAT_EQ(y_of(area), 80);
    EXPECT_FLOAT_EQ(y_of(header(1)), 106);
    EXPECT_FALSE(shown(check));
    EXPECT_FLOAT_EQ(y_of(header(2)), 136);
    EXPECT_FLOAT_EQ(y_of(button), 166);
    EXPECT_FLOAT_EQ(wgt(button)->x, 20) << "members keep their x";
    EXPECT_FLOAT_EQ(k_gui_sectionlist_get_bottom(list), 202);
    // norm_y is y divided by the 600-pixel window height.
    EXPECT_NEAR(wgt(header(2))->norm_y, 136.0 / 600, 1e-6);

    // Expanding "Advanced" puts its check box at 106 + 30 + 10 = 146. Everything below moves by
    // content 30 + gap 6 = 36.
    click_header(1);
    EXPECT_EQ(joined(), "toggle 1 0");
    EXPECT_EQ(label_of(1), "- Advanced");
    EXPECT_TRUE(shown(check));
    EXPECT_FLOAT_EQ(y_of(check), 146);
    EXPECT_FLOAT_EQ(y_of(header(2)), 136 + 30 + 6) << "down by the content height and the gap";
    EXPECT_FLOAT_EQ(y_of(button), 166 + 36);
    EXPECT_FLOAT_EQ(k_gui_sectionlist_get_bottom(list), 202 + 36);

    // Collapsing "General" drops its 50 + 6, so "Advanced" rises to 20 + 30 = 50.
    click_header(0);
    EXPECT_EQ(joined(), "toggle 1 0|toggle 0 1");
    EXPECT_TRUE(k_gui_sectionlist_is_collapsed(list, 0));
    EXPECT_FALSE(shown(label));
    EXPECT_FALSE(shown(area));
    EXPECT_FLOAT_EQ(y_of(header(1)), 50);

    calls().clear();
    // Any non-zero flag collapses, and is_collapsed reports it as 1. Both calls lay out at once
    // without calling on_toggle.
    k_gui_sectionlist_set_collapsed(list, 0, 3);
    k_gui_sectionlist_set_collapsed(list, 2, 1);
    EXPECT_EQ(joined(), "") << "collapsing by code calls nothing";
    EXPECT_EQ(k_gui_sectionlist_is_collapsed(list, 0), 1);
    EXPECT_FALSE(shown(button));
    EXPECT_EQ(label_of(2), "+ Extra");
}

// The indent moves the header's x right and shrinks its width by the same amount: 10 + 12 = 22 and
// 200 − 12 = 188.
TEST_F(SectionList, TheFirstShownHeaderTakesTheIndent)
{
    k_gui_sectionlist_set_first_indent(list, 12);
    k_gui_sectionlist_relayout(list);
    EXPECT_FLOAT_EQ(wgt(header(0))->x, 22);
    EXPECT_FLOAT_EQ(wgt(header(0))->w, 188);
    EXPECT_FLOAT_EQ(wgt(header(1))->x, 10);
    EXPECT_FLOAT_EQ(wgt(header(1))->w, 200);

    // Hiding relayouts at once. With "General" gone: "Advanced" at 20 takes 30, and "Extra" takes
    // 30 + 30 + 6, giving a bottom of 116.
    k_gui_sectionlist_set_hidden(list, 0, 1);
    EXPECT_EQ(k_gui_sectionlist_is_hidden(list, 0), 1);
    EXPECT_FALSE(shown(header(0)));
    EXPECT_FALSE(shown(label));
    EXPECT_FALSE(shown(area));
    EXPECT_FLOAT_EQ(wgt(header(1))->x, 22) << "the indent moves to the next shown header";
    EXPECT_FLOAT_EQ(y_of(header(1)), 20) << "and the hidden section takes no room";
    EXPECT_FLOAT_EQ(k_gui_sectionlist_get_bottom(list), 20 + 30 + 30 + 36);

    // With "Extra" first, it ends at 20 + 30 + 30 + 6 = 86, where the collapsed "Advanced" begins.
    // The indent goes to "Extra" as the first shown header.
    const int order[] = {2, 1, 0};
    k_gui_sectionlist_set_order(list, order, 3);
    EXPECT_FLOAT_EQ(wgt(header(2))->x, 22);
    EXPECT_FLOAT_EQ(wgt(header(1))->x, 10);
    EXPECT_FLOAT_EQ(y_of(header(2)), 20);
    EXPECT_FLOAT_EQ(y_of(header(1)), 20 + 30 + 36);

    // "General" comes back last in the order, so it gets no indent.
    k_gui_sectionlist_set_hidden(list, 0, 0);
    EXPECT_TRUE(shown(header(0)));
    EXPECT_FLOAT_EQ(wgt(header(0))->x, 10);
    // A negative indent is stored as 0.
    k_gui_sectionlist_set_first_indent(list, -5);
    EXPECT_EQ(list->first_indent, 0);
}

// set_order keeps each in-range index the first time it appears. Repeats and out-of-range values
// are dropped, and sections never named are appended in index order. For example, {2, 2, 7, 0}
// gives 2, 0 and then the missing 1.
TEST_F(SectionList, SetOrderTakesValidIndicesOnceThenTheRest)
{
    struct Case {
        std::vector<int> given;
        std::vector<int> order;
    } cases[] = {
        {{2, 2, 7, 0}, {2, 0, 1}},
        {{}, {0, 1, 2}},
        {{-1, 1}, {1, 0, 2}},
        {{0, 1, 2, 0, 1}, {0, 1, 2}},
        {{1, 2, 0, 2}, {1, 2, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.given));
        k_gui_sectionlist_set_order(list, c.given.data(), (int)c.given.size());
        std::vector<int> got;
        for (int p = 0; p < 3; p++)
            got.push_back(k_gui_sectionlist_get_order(list, p));
        EXPECT_EQ(got, c.order);
    }
    // A null array resets the natural order, whatever count is given. get_order answers -1 for
    // positions outside 0..count-1.
    k_gui_sectionlist_set_order(list, NULL, 5);
    EXPECT_EQ(k_gui_sectionlist_get_order(list, 0), 0);
    EXPECT_EQ(k_gui_sectionlist_get_order(list, -1), -1);
    EXPECT_EQ(k_gui_sectionlist_get_order(list, 3), -1);

    // Order 2, 0, 1 with "Advanced" still collapsed: "Extra" ends at 86. "General" then spans 30 +
    // 50 + 6, putting "Advanced" at 172.
    const int order[] = {2, 2, 7, 0};
    k_gui_sectionlist_set_order(list, order, 4);
    EXPECT_FLOAT_EQ(y_of(header(2)), 20);
    EXPECT_FLOAT_EQ(y_of(button), 50);
    EXPECT_FLOAT_EQ(y_of(header(0)), 86);
    EXPECT_FLOAT_EQ(y_of(header(1)), 86 + 30 + 56);
}

TEST_F(SectionList, MembersHiddenByTheCallerTakeNoRoom)
{
    // Hiding a member hides its widget at once. Only the next relayout drops it from the content
    // height.
    k_gui_sectionlist_set_member_hidden(list, 2, button, 1);
    EXPECT_FALSE(shown(button)) << "at once";
    k_gui_sectionlist_relayout(list);
    EXPECT_EQ(list->sections[2].content_h, 0);
    EXPECT_FALSE(shown(button));
    // "Extra" with no content still adds header + gap + content 0 + gap: 136 + 30 + 0 + 6.
    EXPECT_FLOAT_EQ(k_gui_sectionlist_get_bottom(list), 136 + 30 + 6) << "its header and the gaps only";

    // Unhiding only clears the flag; the widget stays invisible until a relayout shows it.
    k_gui_sectionlist_set_member_hidden(list, 2, button, 0);
    EXPECT_FALSE(shown(button)) << "shown again only by the next layout";
    k_gui_sectionlist_relayout(list);
    EXPECT_TRUE(shown(button));
    EXPECT_EQ(list->sections[2].content_h, 30);

    /* The lower member of General hidden: the content ends with the label. */
    k_gui_sectionlist_set_member_hidden(list, 0, area, 1);
    k_gui_sectionlist_relayout(list);
    EXPECT_EQ(list->sections[0].content_h, 20);
    EXPECT_FLOAT_EQ(y_of(header(1)), 20 + 30 + 20 + 6);

    /* A new offset shows at the next layout; ids that are no member change nothing. */
    k_gui_sectionlist_set_member_offset(list, 0, label, 8);
    EXPECT_FLOAT_EQ(y_of(label), 50);
    k_gui_sectionlist_relayout(list);
    EXPECT_FLOAT_EQ(y_of(label), 58);
    EXPECT_EQ(list->sections[0].content_h, 28);
    // Each call names a widget that is not a member of that section, or a section that does not
    // exist, so the relayout leaves the label as it was.
    k_gui_sectionlist_set_member_offset(list, 0, button, 99);
    k_gui_sectionlist_set_member_hidden(list, 1, label, 1);
    k_gui_sectionlist_set_member_offset(list, 7, label, 99);
    k_gui_sectionlist_relayout(list);
    EXPECT_FLOAT_EQ(y_of(label), 58);
    EXPECT_TRUE(shown(label));
}

// A bad section index, an unknown widget id, a null title or a null record each make the add call
// return -1.
TEST_F(SectionList, AddingChecksItsArgumentsAndTheLimits)
{
    EXPECT_EQ(k_gui_sectionlist_add_widget(list, 3, label), -1);
    EXPECT_EQ(k_gui_sectionlist_add_widget(list, -1, label), -1);
    EXPECT_EQ(k_gui_sectionlist_add_widget(list, 0, 9999), -1);
    EXPECT_EQ(k_gui_sectionlist_add_section(list, NULL, 0, 0), -1);
    EXPECT_EQ(k_gui_sectionlist_add_section(NULL, "x", 0, 0), -1);

    /* Titles keep 63 bytes, cut before a character that would not fit whole. */
    const std::string long_title = std::string(62, 't') + "\xC3\xA9";
    ASSERT_EQ(k_gui_sectionlist_add_section(list, long_title.c_str(), 300, 1), 3);
    EXPECT_EQ(std::string(list->sections[3].title), std::string(62, 't'));
    EXPECT_EQ(label_of(3), "+ " + std::string(62, 't'));
    // Sections 4 up to the limit all succeed; the next is refused and the count stays at 16.
    for (int i = 4; i < K_GUI_SECTIONLIST_MAX_SECTIONS; i++)
        ASSERT_EQ(k_gui_sectionlist_add_section(list, ("s" + std::to_string(i)).c_str(), 300, 1), i);
    EXPECT_EQ(k_gui_sectionlist_add_section(list, "seventeenth", 300, 0), -1);
    EXPECT_EQ(k_gui_sectionlist_get_count(list), 16);

    /* 128 members, then the message. */
    for (int i = 1; i < K_GUI_SECTION_MAX_MEMBERS; i++)
        ASSERT_EQ(k_gui_sectionlist_add_widget(list, 2, button), 0) << i;
    // The refused widget's id appears in the log message, so a fresh label gives a known number to
    // look for.
    const int extra = k_gui_add_label(ctx, w, "x", 0, 0, 10, 10, K_GUI_ALIGN_LEFT);
    vt::LogCapture log;
    EXPECT_EQ(k_gui_sectionlist_add_widget(list, 2, extra), -1);
    EXPECT_TRUE(log.contains("section Extra is full (128 members), widget " + std::to_string(extra) + " not added"))
        << log.text();

    /* A section whose header could not be made takes no members. */
    K_GUI_SECTIONLIST *lost = k_gui_sectionlist_create(ctx, 9999, 0, 0, 100, 20, 4, NULL, NULL);
    ASSERT_EQ(k_gui_sectionlist_add_section(lost, "orphan", 0, 0), 0);
    EXPECT_EQ(k_gui_sectionlist_add_widget(lost, 0, label), -1);
    k_gui_sectionlist_relayout(lost);
    k_gui_sectionlist_destroy(&lost);
    EXPECT_EQ(lost, nullptr);
}

// set_rect always takes x and y. It takes width and header height only when positive, and the gap
// when zero or more. So {0, -1, -1} keeps 300, 30 and 8, while gap 0 is taken.
TEST_F(SectionList, RectSettersAndNeutralAnswers)
{
    struct Case {
        float x, y, w, h, gap;
        float want_w, want_h, want_gap;
    } cases[] = {
        {5, 6, 300, 30, 8, 300, 30, 8},
        {7, 8, 0, -1, -1, 300, 30, 8},
        {9, 10, -5, 0, 0, 300, 30, 0},
    };
    for (const Case &c : cases) {
        k_gui_sectionlist_set_rect(list, c.x, c.y, c.w, c.h, c.gap);
        EXPECT_EQ(list->x, c.x);
        EXPECT_EQ(list->y, c.y);
        EXPECT_EQ(list->w, c.want_w);
        EXPECT_EQ(list->header_h, c.want_h);
        EXPECT_EQ(list->gap, c.want_gap);
    }
    EXPECT_FLOAT_EQ(y_of(header(0)), 20) << "no layout until asked";
    k_gui_sectionlist_relayout(list);
    EXPECT_FLOAT_EQ(y_of(header(0)), 10);
    EXPECT_FLOAT_EQ(wgt(header(0))->h, 30);

    // With no sections, the bottom is the list's own y.
    K_GUI_SECTIONLIST *empty = k_gui_sectionlist_create(ctx, w, 0, 42, 100, 20, 4, NULL, NULL);
    EXPECT_EQ(k_gui_sectionlist_get_bottom(empty), 42);
    EXPECT_EQ(k_gui_sectionlist_get_count(empty), 0);
    EXPECT_EQ(k_gui_sectionlist_get_order(empty, 0), -1);
    k_gui_sectionlist_relayout(empty);
    k_gui_sectionlist_destroy(&empty);

    // Null records and out-of-range sections get 0, -1 or no effect instead of a failure.
    EXPECT_EQ(k_gui_sectionlist_create(NULL, w, 0, 0, 1, 1, 1, NULL, NULL), nullptr);
    EXPECT_EQ(k_gui_sectionlist_get_bottom(NULL), 0);
    EXPECT_EQ(k_gui_sectionlist_get_count(NULL), 0);
    EXPECT_EQ(k_gui_sectionlist_is_hidden(list, 5), 0);
    EXPECT_EQ(k_gui_sectionlist_is_collapsed(list, -1), 0);
    k_gui_sectionlist_set_hidden(list, 5, 1);
    k_gui_sectionlist_set_collapsed(list, 5, 1);
    k_gui_sectionlist_set_first_indent(NULL, 3);
    k_gui_sectionlist_set_rect(NULL, 1, 2, 3, 4, 5);
    k_gui_sectionlist_set_order(NULL, NULL, 0);
    k_gui_sectionlist_relayout(NULL);
    k_gui_sectionlist_destroy(NULL);
}

TEST_F(SectionList, CollapsingAwayTheFocusedMemberTakesTheFocus)
{
    // Clicking inside the text area gives it focus, so that collapsing its section has a focus to
    // take away.
    click((int)(ox(w) + wgt(area)->x + 5), (int)(oy(w) + wgt(area)->y + 10));
    ASSERT_EQ(k_gui_get_focus(ctx), area);
    type_key(ALLEGRO_KEY_A, 0, 'a');
    k_gui_sectionlist_set_collapsed(list, 0, 1);
    EXPECT_FALSE(shown(area));
    EXPECT_EQ(k_gui_get_focus(ctx), -1);
    type_key(ALLEGRO_KEY_B, 0, 'b');
    EXPECT_EQ(std::string(k_gui_textarea_get_text(ctx, area)), "a") << "typing does not reach the hidden field";
}

// The header buttons belong to the context, not the record, so they outlive it. Clicking one then
// neither calls back nor flips its label.
TEST_F(SectionList, HeadersOutliveTheRecordAndDoNothingThen)
{
    const int h1 = header(1);
    k_gui_sectionlist_destroy(&list);
    EXPECT_EQ(list, nullptr);
    ASSERT_NE(wgt(h1), nullptr);
    const K_GUI_WIDGET *h = wgt(h1);
    click((int)(ox(w) + h->x + 5), (int)(oy(w) + h->y + 5));
    EXPECT_EQ(joined(), "");
    EXPECT_EQ(std::string(k_gui_button_get_label(ctx, h1)), "+ Advanced");
}

/* ---- drawing, with the interface font ---- */

class SectionListDraw : public vt::GuiContextTest {};

TEST_F(SectionListDraw, SectionsAsTheUserSeesThem)
{
    // Window 320 × 260 with a title bar; the list starts 8 in with 26-high headers and gap 6.
    const int win = k_gui_add_window(ctx, "Settings", 0, 0, 320, 260);
    K_GUI_SECTIONLIST *list = k_gui_sectionlist_create(ctx, win, 8, 8, 300, 26, 6, NULL, NULL);
    k_gui_sectionlist_set_first_indent(list, 10);
    k_gui_sectionlist_add_section(list, "Connection", 8, 0);
    const int a = k_gui_add_checkbox(ctx, win, "Follow redirects", 16, 40, 200, 22, 1, NULL, NULL);
    const int b = k_gui_add_textarea(ctx, win, 16, 68, 280, 24, 0, 0, NULL, NULL);
    k_gui_textarea_set_text(ctx, b, "Timeout: 30 s \xE2\x80\x94 r\xC3\xA9seau");
    k_gui_sectionlist_add_widget(list, 0, a);
    k_gui_sectionlist_add_widget(list, 0, b);
    k_gui_sectionlist_add_section(list, "Proxy (collapsed)", 100, 1);
    const int c = k_gui_add_textarea(ctx, win, 16, 132, 280, 24, 0, 0, NULL, NULL);
    k_gui_sectionlist_add_widget(list, 1, c);
    k_gui_sectionlist_add_section(list, "Certificates", 170, 0);
    const int d = k_gui_add_label(ctx, win, "System store", 16, 202, 200, 20, K_GUI_ALIGN_LEFT);
    k_gui_sectionlist_add_widget(list, 2, d);
    k_gui_sectionlist_relayout(list);

    vt::MemoryTarget target(320, 260);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    k_gui_draw(ctx);
    ALLEGRO_BITMAP *bm = target.bitmap();
    const K_GUI_WINDOW *wn = k_gui_get_window(ctx, win);
    // Widget coordinates are relative to the client area below the title bar, so pixel lookups add
    // the window position and the title bar height.
    const float ox = wn->x, oy = wn->y + _window_titlebar_h(wn);
    auto at = [&](float x, float y) { return vt::pixel(bm, (int)(ox + x), (int)(oy + y)); };

    /* The collapsed section's member is not drawn: the body shows where it was, and the third header sits right
     * under the second. */
    const K_GUI_WIDGET *second = k_gui_get_widget(ctx, list->sections[1].header_id);
    const K_GUI_WIDGET *third = k_gui_get_widget(ctx, list->sections[2].header_id);
    // "Proxy" is collapsed, so only its header and the gap separate the second and third headers.
    EXPECT_FLOAT_EQ(third->y, second->y + 26 + 6);
    // x 310 lies right of every header (8 + 300), so it shows the bare window body.
    const vt::Rgba body = at(310, second->y + 26 + 3);
    EXPECT_TRUE(vt::near_rgb(at(150, second->y + 26 + 3), body)) << "between the headers, where C was";
    /* Headers: the first indented, filled with the button background over the body. */
    const K_GUI_WIDGET *first = k_gui_get_widget(ctx, list->sections[0].header_id);
    // 8 + indent 10.
    EXPECT_FLOAT_EQ(first->x, 18);
    // The header fill is the theme's bg_normal blended over the body colour.
    EXPECT_TRUE(vt::near_rgb(at(first->x + first->w - 6, first->y + 4), vt::over(first->theme.bg_normal, body)));
    // x 12 is inside the list's left edge but left of the indented header.
    EXPECT_TRUE(vt::near_rgb(at(12, first->y + first->h / 2), body)) << "left of the indented header";
    EXPECT_FALSE(vt::save_screenshot(bm, "sectionlist").empty());
    k_gui_sectionlist_destroy(&list);
}

} // namespace
