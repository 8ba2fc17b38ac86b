/* The tab panel: tabs added up to the strip's capacity, selection that shows only the bound window, clicks and
 * keys through k_gui_process_event that keep exactly one tab toggled on, the strip moved, the record destroyed
 * while its buttons live on, and the strip's pixels. No X server. */
#include <gtest/gtest.h>

#include <string>

#include "draw_probe.h"
#include "event_fixture.h"
#include "widget_text.h"

namespace {

void on_tab(int index, void *)
{
    ev::calls().push_back("tab " + std::to_string(index));
}

class TabPanel : public ev::EventTest {
protected:
    void SetUp() override
    {
        ev::EventTest::SetUp();
        strip = window(20, 20, 600, 100);
        ASSERT_GE(strip, 0);
    }
    void TearDown() override
    {
        k_gui_tab_destroy(&panel);
        ev::EventTest::TearDown();
    }
    /* A panel of n tabs "t0" ... at (10, 5), 80 by 24, with bound windows when asked. */
    void make(int n, bool bind = false)
    {
        panel = k_gui_tab_create(ctx, strip, 10, 5, 80, 24, on_tab, NULL);
        ASSERT_NE(panel, nullptr);
        for (int i = 0; i < n; i++) {
            ASSERT_EQ(k_gui_tab_add(panel, ("t" + std::to_string(i)).c_str()), i);
            if (bind) {
                const int content = window(20, 100, 600, 300, 0, ("content " + std::to_string(i)).c_str());
                k_gui_tab_set_panel(panel, i, content);
            }
        }
    }
    /* Which tabs show toggled on, as "0" for tab 0 and so on. */
    std::string toggled()
    {
        std::string s;
        for (int i = 0; i < panel->count; i++)
            if (k_gui_button_is_toggled(ctx, panel->tab_ids[i]))
                s += std::to_string(i);
        return s;
    }
    /* Which bound windows are open, the same way. */
    std::string open()
    {
        std::string s;
        for (int i = 0; i < panel->count; i++)
            if (panel->panel_ids[i] >= 0 && k_gui_window_is_open(ctx, panel->panel_ids[i]))
                s += std::to_string(i);
        return s;
    }
    /* Screen point inside tab i. */
    int tx(int i) { return (int)(ox(strip) + panel->x + (float)i * panel->tab_w + 10); }
    int ty() { return (int)(oy(strip) + panel->y + 10); }

    int strip = -1;
    K_GUI_TAB_PANEL *panel = nullptr;
};

TEST_F(TabPanel, TabsAreAddedUpToSixteenAsSquareToggleButtons)
{
    EXPECT_EQ(k_gui_tab_create(NULL, strip, 0, 0, 80, 24, NULL, NULL), nullptr);
    panel = k_gui_tab_create(ctx, strip, 10, 5, 80, 24, on_tab, NULL);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->count, 0);
    EXPECT_EQ(k_gui_tab_get_selected(panel), -1);
    for (int i = 0; i < K_GUI_TAB_MAX; i++) {
        EXPECT_EQ(panel->tab_ids[i], -1);
        EXPECT_EQ(panel->panel_ids[i], -1);
    }
    EXPECT_EQ(k_gui_tab_add(panel, NULL), -1);
    EXPECT_EQ(k_gui_tab_add(NULL, "x"), -1);
    EXPECT_EQ(panel->count, 0);

    EXPECT_EQ(k_gui_tab_add(panel, "Params"), 0);
    EXPECT_EQ(k_gui_tab_get_selected(panel), 0);
    for (int i = 1; i < K_GUI_TAB_MAX; i++)
        EXPECT_EQ(k_gui_tab_add(panel, "tab"), i);
    EXPECT_EQ(k_gui_tab_add(panel, "seventeenth"), -1);
    EXPECT_EQ(panel->count, K_GUI_TAB_MAX);
    EXPECT_EQ(toggled(), "0");
    EXPECT_EQ(k_gui_tab_get_selected(panel), 0);

    for (int i = 0; i < K_GUI_TAB_MAX; i++) {
        K_GUI_WIDGET *b = wgt(panel->tab_ids[i]);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->kind, K_GUI_KIND_BUTTON);
        EXPECT_EQ(b->x, 10 + 80.0f * (float)i);
        EXPECT_EQ(b->y, 5);
        EXPECT_EQ(b->w, 80);
        EXPECT_EQ(b->h, 24);
        const K_GUI_BUTTON_DATA *d = data<K_GUI_BUTTON_DATA>(panel->tab_ids[i]);
        EXPECT_EQ(d->toggle, 1);
        EXPECT_EQ(d->shape, K_GUI_SHAPE_SQUARE);
    }
    EXPECT_STREQ(k_gui_button_get_label(ctx, panel->tab_ids[0]), "Params");

    /* A panel on a window that does not exist makes no tab. */
    K_GUI_TAB_PANEL *orphan = k_gui_tab_create(ctx, 999, 0, 0, 80, 24, NULL, NULL);
    EXPECT_EQ(k_gui_tab_add(orphan, "x"), -1);
    EXPECT_EQ(orphan->count, 0);
    EXPECT_EQ(k_gui_tab_get_selected(orphan), -1);
    k_gui_tab_destroy(&orphan);
}

TEST_F(TabPanel, SelectingShowsOnlyTheBoundWindowOfTheTab)
{
    make(4, true);
    /* Binding opens and closes nothing by itself: every content window is still open as created. */
    EXPECT_EQ(open(), "0123");
    /* Tab 3 has no window: selecting it changes only the buttons. */
    const int unbound = panel->panel_ids[3];
    panel->panel_ids[3] = -1;
    k_gui_tab_select(panel, 2);
    EXPECT_EQ(toggled(), "2");
    EXPECT_EQ(open(), "2");
    EXPECT_EQ(k_gui_tab_get_selected(panel), 2);
    k_gui_tab_select(panel, 3);
    EXPECT_EQ(toggled(), "3");
    EXPECT_EQ(open(), "");
    EXPECT_TRUE(k_gui_window_is_open(ctx, unbound));
    /* Indexes outside the tabs change nothing, and selecting by code calls nobody. */
    for (int bad : {-1, 4, 16, 99}) {
        k_gui_tab_select(panel, bad);
        EXPECT_EQ(k_gui_tab_get_selected(panel), 3) << bad;
        EXPECT_EQ(toggled(), "3") << bad;
    }
    EXPECT_TRUE(ev::calls().empty());

    /* Binding ignores indexes outside the tabs; a window bound to two tabs stays open for either. */
    k_gui_tab_set_panel(panel, 4, panel->panel_ids[0]);
    k_gui_tab_set_panel(panel, -1, panel->panel_ids[0]);
    EXPECT_EQ(panel->panel_ids[4], -1);
    k_gui_tab_set_panel(panel, 3, panel->panel_ids[0]);
    k_gui_tab_select(panel, 0);
    EXPECT_TRUE(k_gui_window_is_open(ctx, panel->panel_ids[0]));
    k_gui_tab_select(panel, 3);
    EXPECT_TRUE(k_gui_window_is_open(ctx, panel->panel_ids[0]));
    EXPECT_FALSE(k_gui_window_is_open(ctx, panel->panel_ids[1]));

    /* NULL panels are no-ops. */
    k_gui_tab_select(NULL, 0);
    k_gui_tab_set_panel(NULL, 0, 1);
    k_gui_tab_set_rect(NULL, 0, 0, 1, 1);
    EXPECT_EQ(k_gui_tab_get_selected(NULL), -1);
}

TEST_F(TabPanel, ClicksAndKeysKeepExactlyTheSelectedTabToggledOn)
{
    make(3, true);
    k_gui_tab_select(panel, 0);
    click(tx(1), ty());
    EXPECT_EQ(ev::joined(), "tab 1");
    EXPECT_EQ(toggled(), "1");
    EXPECT_EQ(open(), "1");
    EXPECT_EQ(k_gui_tab_get_selected(panel), 1);
    /* The button flips itself off on a second click; the panel turns it on again and reports once more. */
    ev::calls().clear();
    click(tx(1), ty());
    EXPECT_EQ(ev::joined(), "tab 1");
    EXPECT_EQ(toggled(), "1");
    EXPECT_EQ(open(), "1");
    /* Space on the focused tab button activates it the same way. */
    ev::calls().clear();
    k_gui_set_focus(ctx, panel->tab_ids[2]);
    type_key(ALLEGRO_KEY_SPACE, 0, ' ');
    EXPECT_EQ(ev::joined(), "tab 2");
    EXPECT_EQ(toggled(), "2");
    EXPECT_EQ(open(), "2");
    /* A press on the strip's window beside the tabs selects nothing. */
    ev::calls().clear();
    click(tx(5), ty());
    EXPECT_TRUE(ev::calls().empty());
    EXPECT_EQ(k_gui_tab_get_selected(panel), 2);

    /* Without a change callback a click still selects. */
    panel->on_change = NULL;
    click(tx(0), ty());
    EXPECT_EQ(toggled(), "0");
    EXPECT_EQ(open(), "0");
    EXPECT_TRUE(ev::calls().empty());
}

TEST_F(TabPanel, SetRectMovesTheStripAndKeepsSizesThatAreNotGiven)
{
    make(3);
    struct Case {
        float x, y, w, h;
        float want_w, want_h;
    } cases[] = {
        {40, 12, 0, 0, 80, 24},     /* width and height 0 keep the old ones */
        {0, 0, 100, -3, 100, 24},   /* a negative height too */
        {5, 30, 60, 30, 60, 30},    /* both replaced */
    };
    for (const Case &c : cases) {
        k_gui_tab_set_rect(panel, c.x, c.y, c.w, c.h);
        EXPECT_EQ(panel->x, c.x);
        EXPECT_EQ(panel->y, c.y);
        EXPECT_EQ(panel->tab_w, c.want_w);
        EXPECT_EQ(panel->tab_h, c.want_h);
        for (int i = 0; i < 3; i++) {
            const K_GUI_WIDGET *b = wgt(panel->tab_ids[i]);
            EXPECT_EQ(b->x, c.x + (float)i * c.want_w) << i;
            EXPECT_EQ(b->y, c.y);
            EXPECT_EQ(b->w, c.want_w);
            EXPECT_EQ(b->h, c.want_h);
            /* Normalised against the strip's window, so a later window resize keeps the strip in place. */
            EXPECT_FLOAT_EQ(b->norm_x, b->x / win(strip)->w);
            EXPECT_FLOAT_EQ(b->norm_w, b->w / win(strip)->w);
        }
    }
    /* Clicks follow the moved buttons. */
    click(tx(2), ty());
    EXPECT_EQ(k_gui_tab_get_selected(panel), 2);
    EXPECT_EQ(ctx->frame_needed, 1);
}

TEST_F(TabPanel, DestroyLeavesButtonsThatNoLongerReachTheRecord)
{
    k_gui_tab_destroy(NULL);
    K_GUI_TAB_PANEL *none = nullptr;
    k_gui_tab_destroy(&none);
    EXPECT_EQ(none, nullptr);

    make(2, true);
    k_gui_tab_select(panel, 0);
    const int tab1 = panel->tab_ids[1], content1 = panel->panel_ids[1];
    k_gui_tab_destroy(&panel);
    EXPECT_EQ(panel, nullptr);
    /* The buttons and windows stay; a click on a tab is an ordinary toggle click now (under ASan a click that
     * reached the freed record would fail here). */
    ASSERT_NE(wgt(tab1), nullptr);
    click((int)(ox(strip) + 10 + 80 + 10), (int)(oy(strip) + 5 + 10));
    EXPECT_TRUE(ev::calls().empty());
    EXPECT_TRUE(k_gui_button_is_toggled(ctx, tab1));
    EXPECT_FALSE(k_gui_window_is_open(ctx, content1));
}

TEST_F(TabPanel, DrawsTheSelectedTabInTheActiveColours)
{
    ALLEGRO_FONT *inter = vt::gui_font(14);
    ASSERT_NE(inter, nullptr);
    /* Widgets draw with the context's font: the interface font, as the application has it. */
    ALLEGRO_FONT *builtin = ctx->default_font;
    ctx->default_font = inter;
    panel = k_gui_tab_create(ctx, strip, 10, 5, 90, 26, on_tab, NULL);
    for (const char *label : {"Params", "Headers", "Body", "Auth"})
        k_gui_tab_add(panel, label);
    k_gui_tab_select(panel, 2);
    vt::MemoryTarget target(660, 140);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    k_gui_draw(ctx);
    ALLEGRO_BITMAP *b = target.bitmap();
    const K_GUI_WIDGET *selected = wgt(panel->tab_ids[2]), *other = wgt(panel->tab_ids[1]);
    const int top = (int)(oy(strip) + 5 + 3);
    /* Probe inside each frame, clear of the border and the label; the frames lie over the window's body. */
    const vt::Rgba body = vt::pixel(b, tx(6), top);
    EXPECT_PIXEL(b, tx(2) - 6, top, vt::over(selected->theme.bg_active, body));
    EXPECT_PIXEL(b, tx(1) - 6, top, vt::over(other->theme.bg_normal, body));
    EXPECT_PIXEL(b, tx(3) - 6, top, vt::over(other->theme.bg_normal, body));
    /* Each label is drawn inside its own tab, in the text colour of its state. */
    for (int i = 0; i < 4; i++) {
        const int left = (int)(ox(strip) + 10 + 90 * i);
        const ALLEGRO_COLOR text = i == 2 ? selected->theme.text_active : other->theme.text_normal;
        EXPECT_GT(vt::count_near(b, left + 4, top, left + 86, top + 20, text, 40), 5) << i;
    }
    vt::save_screenshot(b, "tabpanel_strip");
    ctx->default_font = builtin;
    k_gui_destroy_font(&inter);
}

} // namespace
