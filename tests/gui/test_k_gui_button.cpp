/* The button widget: constructors and accessors, shortcuts (scoped before global, modifiers masked, the focus
 * keeping its keys), toggles and the press flash, and its drawing into a memory bitmap. No X server. */
#include <gtest/gtest.h>

#include <allegro5/allegro_primitives.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "gui_env.h"
#include "k_gui_internal.h"
#include "log_capture.h"

namespace {

int clicks = 0;
int last_click = -1;
bool toggled_at_click = false;
K_GUI_CTX *click_ctx = nullptr;

void on_click(int id, void *)
{
    clicks++;
    last_click = id;
    toggled_at_click = click_ctx && k_gui_button_is_toggled(click_ctx, id);
}

class GuiButton : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vt::gui_init());
        font = vt::gui_font(14);
        ASSERT_NE(font, nullptr);
        ctx = k_gui_new_ctx(font);
        ASSERT_NE(ctx, nullptr);
        click_ctx = ctx;
        clicks = 0;
        last_click = -1;
        win = k_gui_add_window(ctx, "Buttons", 0, 0, 400, 300);
    }
    void TearDown() override
    {
        click_ctx = nullptr;
        if (ctx)
            k_gui_destroy_ctx(&ctx);
        k_gui_destroy_font(&font);
    }

    int button(const char *label, float x = 10, float y = 10, int window = -1)
    {
        return k_gui_add_button(ctx, window < 0 ? win : window, label, x, y, 80, 30, K_GUI_SHAPE_SQUARE, on_click,
                                NULL);
    }
    int textarea(int multiline)
    {
        K_GUI_WINDOW *w = k_gui_get_window(ctx, win);
        K_GUI_WIDGET *wgt = _new_widget(ctx, K_GUI_KIND_TEXTAREA, 200, 10, 100, 20);
        auto *area = (K_GUI_TEXTAREA_DATA *)calloc(1, sizeof(K_GUI_TEXTAREA_DATA));
        area->multiline = multiline;
        return _widget_attach(ctx, w, wgt, area);
    }
    K_GUI_BUTTON_DATA *data(int id) { return (K_GUI_BUTTON_DATA *)k_gui_get_widget(ctx, id)->data; }

    ALLEGRO_FONT *font = nullptr;
    K_GUI_CTX *ctx = nullptr;
    int win = -1;
};

TEST_F(GuiButton, ConstructorsFillTheRecordAndRefuseWithoutContextOrWindow)
{
    int user = 0;
    const int id = k_gui_add_button(ctx, win, "Send", 5, 6, 70, 25, K_GUI_SHAPE_ROUNDED, on_click, &user);
    ASSERT_EQ(id, 1);
    const K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    EXPECT_EQ(w->kind, K_GUI_KIND_BUTTON);
    EXPECT_FLOAT_EQ(w->x, 5);
    EXPECT_FLOAT_EQ(w->h, 25);
    const K_GUI_BUTTON_DATA *b = data(id);
    EXPECT_STREQ(b->label, "Send");
    EXPECT_EQ(b->shape, K_GUI_SHAPE_ROUNDED);
    EXPECT_EQ(b->on_click, on_click);
    EXPECT_EQ(b->user_data, &user);
    EXPECT_EQ(b->glyph | b->toggle | b->toggled | b->shortcut_key | b->shortcut_mods | b->shortcut_scoped, 0);
    EXPECT_EQ(b->bitmap_normal, nullptr);
    EXPECT_EQ(b->flash_until, 0);

    const int unnamed = k_gui_add_button(ctx, win, NULL, 0, 0, 10, 10, 0, NULL, NULL);
    EXPECT_STREQ(k_gui_button_get_label(ctx, unnamed), "");

    std::string long_label(125, 'x');
    long_label += "\xE2\x82\xAC"; /* bytes 125..127: one byte too many */
    const int cut = button(long_label.c_str());
    EXPECT_EQ(strlen(k_gui_button_get_label(ctx, cut)), 125u);

    ALLEGRO_BITMAP *fake = (ALLEGRO_BITMAP *)&user;
    const int bmp = k_gui_add_bitmap_button(ctx, win, "B", 0, 0, 10, 10, fake, NULL, fake, on_click, NULL);
    EXPECT_EQ(data(bmp)->shape, K_GUI_SHAPE_BITMAP);
    EXPECT_EQ(data(bmp)->bitmap_normal, fake);
    EXPECT_EQ(data(bmp)->bitmap_hover, nullptr);
    EXPECT_EQ(data(bmp)->bitmap_active, fake);
    const int on = k_gui_add_toggle_button(ctx, win, "On", 0, 0, 10, 10, 0, 5, NULL, NULL);
    const int off = k_gui_add_toggle_button(ctx, win, "Off", 0, 0, 10, 10, 0, 0, NULL, NULL);
    EXPECT_EQ(data(on)->toggle, 1);
    EXPECT_EQ(data(on)->toggled, 1);
    EXPECT_EQ(data(off)->toggle, 1);
    EXPECT_EQ(data(off)->toggled, 0);

    vt::LogCapture log;
    EXPECT_EQ(k_gui_add_button(NULL, win, "x", 0, 0, 1, 1, 0, NULL, NULL), -1);
    EXPECT_TRUE(log.contains("if( !(ctx) ) assert"));
    log.clear();
    EXPECT_EQ(k_gui_add_toggle_button(ctx, 77, "x", 0, 0, 1, 1, 0, 1, NULL, NULL), -1);
    EXPECT_EQ(k_gui_add_bitmap_button(ctx, 77, "x", 0, 0, 1, 1, NULL, NULL, NULL, NULL, NULL), -1);
    EXPECT_TRUE(log.contains("if( !(win) ) assert"));
    const int next = button("next");
    EXPECT_EQ(next, cut + 4) << "refused constructors take no widget id";
}

TEST_F(GuiButton, AccessorsChangeOnlyButtonsAndIgnoreBadValues)
{
    const int id = button("Old");
    const int area = textarea(0);
    k_gui_button_set_label(ctx, id, "New");
    k_gui_button_set_label(ctx, id, NULL);
    EXPECT_STREQ(k_gui_button_get_label(ctx, id), "New");

    ctx->redraw = 0;
    k_gui_button_set_glyph(ctx, id, K_GUI_GLYPH_CROSS);
    EXPECT_EQ(k_gui_button_get_glyph(ctx, id), K_GUI_GLYPH_CROSS);
    EXPECT_EQ(ctx->redraw, 1);
    for (int bad : {9, -1}) {
        k_gui_button_set_glyph(ctx, id, bad);
        EXPECT_EQ(k_gui_button_get_glyph(ctx, id), K_GUI_GLYPH_CROSS);
    }
    k_gui_button_set_glyph(ctx, id, K_GUI_GLYPH_NONE);
    EXPECT_EQ(k_gui_button_get_glyph(ctx, id), 0);

    k_gui_button_set_toggled(ctx, id, 3);
    EXPECT_EQ(k_gui_button_is_toggled(ctx, id), 1) << "stored even when not a toggle button";
    k_gui_button_set_toggle(ctx, id, 1);
    EXPECT_EQ(data(id)->toggle, 1);
    EXPECT_EQ(k_gui_button_is_toggled(ctx, id), 1);
    k_gui_button_set_toggle(ctx, id, 0);
    EXPECT_EQ(k_gui_button_is_toggled(ctx, id), 0) << "leaving toggle mode clears the state";

    int bits = 0;
    ALLEGRO_BITMAP *fake = (ALLEGRO_BITMAP *)&bits;
    k_gui_button_set_bitmaps(ctx, id, NULL, fake, NULL);
    EXPECT_EQ(data(id)->shape, K_GUI_SHAPE_BITMAP);
    EXPECT_EQ(data(id)->bitmap_hover, fake);

    /* Another kind or no widget: nothing happens, getters answer neutrally. */
    k_gui_button_set_label(ctx, area, "x");
    k_gui_button_set_glyph(ctx, area, 3);
    k_gui_button_set_toggled(ctx, 999, 1);
    k_gui_button_set_shortcut(ctx, area, ALLEGRO_KEY_Y, 0);
    EXPECT_EQ(k_gui_button_get_label(ctx, area), nullptr);
    EXPECT_EQ(k_gui_button_get_glyph(ctx, 999), 0);
    EXPECT_EQ(k_gui_button_is_toggled(ctx, area), 0);
}

TEST_F(GuiButton, ShortcutSettersMaskModifiersAndKeepTheScope)
{
    const int id = button("S");
    k_gui_button_set_shortcut(ctx, id, ALLEGRO_KEY_S, ALLEGRO_KEYMOD_CTRL | ALLEGRO_KEYMOD_LWIN | ALLEGRO_KEYMOD_NUMLOCK);
    EXPECT_EQ(data(id)->shortcut_key, ALLEGRO_KEY_S);
    EXPECT_EQ(data(id)->shortcut_mods, ALLEGRO_KEYMOD_CTRL);
    EXPECT_EQ(data(id)->shortcut_scoped, 0);

    const int ids8[8] = {11, 12, 13, 14, 15, 16, 17, 18};
    k_gui_button_set_scoped_shortcut(ctx, id, ALLEGRO_KEY_ENTER, 0, ids8, 8);
    EXPECT_EQ(data(id)->shortcut_scoped, 1);
    EXPECT_EQ(memcmp(data(id)->shortcut_focus_ids, ids8, sizeof(ids8)), 0) << "8 ids and no terminator";
    const int ids3[3] = {21, 22, 23};
    k_gui_button_set_scoped_shortcut(ctx, id, ALLEGRO_KEY_ENTER, 0, ids3, 3);
    EXPECT_EQ(data(id)->shortcut_focus_ids[2], 23);
    EXPECT_EQ(data(id)->shortcut_focus_ids[3], -1);
    k_gui_button_set_scoped_shortcut(ctx, id, ALLEGRO_KEY_ENTER, 0, ids8, 12);
    EXPECT_EQ(data(id)->shortcut_focus_ids[7], 18) << "more than 8: the first 8";
    k_gui_button_set_scoped_shortcut(ctx, id, ALLEGRO_KEY_ENTER, 0, NULL, 0);
    EXPECT_EQ(data(id)->shortcut_focus_ids[0], -1);
    k_gui_button_set_shortcut(ctx, id, ALLEGRO_KEY_N, 0);
    EXPECT_EQ(data(id)->shortcut_scoped, 1) << "a plain setter keeps the scope";
    EXPECT_EQ(data(id)->shortcut_key, ALLEGRO_KEY_N);
}

TEST_F(GuiButton, ShortcutModifiersAreComparedUnderTheMask)
{
    const int any = button("any");
    k_gui_button_set_shortcut(ctx, any, ALLEGRO_KEY_Y, 0);
    const int ctrl = button("ctrl", 10, 50);
    k_gui_button_set_shortcut(ctx, ctrl, ALLEGRO_KEY_S, ALLEGRO_KEYMOD_CTRL);
    struct Case {
        int key;
        int mods;
        int fired;
    } cases[] = {
        {ALLEGRO_KEY_Y, 0, any},
        {ALLEGRO_KEY_Y, ALLEGRO_KEYMOD_CTRL | ALLEGRO_KEYMOD_ALT, any},
        {ALLEGRO_KEY_S, ALLEGRO_KEYMOD_CTRL, ctrl},
        {ALLEGRO_KEY_S, ALLEGRO_KEYMOD_CTRL | ALLEGRO_KEYMOD_NUMLOCK | ALLEGRO_KEYMOD_LWIN, ctrl},
        {ALLEGRO_KEY_S, ALLEGRO_KEYMOD_CTRL | ALLEGRO_KEYMOD_SHIFT, -1},
        {ALLEGRO_KEY_S, ALLEGRO_KEYMOD_CTRL | ALLEGRO_KEYMOD_ALTGR, -1},
        {ALLEGRO_KEY_S, 0, -1},
        {ALLEGRO_KEY_N, 0, -1},
    };
    for (const Case &c : cases) {
        last_click = -1;
        EXPECT_EQ(_button_shortcut_key(ctx, c.key, c.mods), c.fired >= 0 ? 1 : 0) << c.key << "/" << c.mods;
        EXPECT_EQ(last_click, c.fired) << c.key << "/" << c.mods;
    }
}

TEST_F(GuiButton, ScopedShortcutsFireOnlyForTheirFocusAndBeforeGlobalOnes)
{
    const int single = textarea(0);
    const int multi = textarea(1);
    const int global_enter = button("global", 10, 10);
    k_gui_button_set_shortcut(ctx, global_enter, ALLEGRO_KEY_ENTER, 0);
    const int def = button("default", 10, 50);
    k_gui_button_set_scoped_shortcut(ctx, def, ALLEGRO_KEY_ENTER, 0, &single, 1);
    const int self_only = button("self", 10, 90);
    k_gui_button_set_scoped_shortcut(ctx, self_only, ALLEGRO_KEY_F5, 0, NULL, 0);
    const int other = button("other", 10, 130);

    struct Case {
        const char *what;
        int focus;
        int key;
        int fired;
    } cases[] = {
        {"the scoped default button wins over the global one", single, ALLEGRO_KEY_ENTER, def},
        {"a multi-line text area keeps Enter", multi, ALLEGRO_KEY_ENTER, -1},
        {"no focus: the global shortcut", -1, ALLEGRO_KEY_ENTER, global_enter},
        {"a focused button keeps Enter", other, ALLEGRO_KEY_ENTER, -1},
        {"scope of no ids: only the button itself", other, ALLEGRO_KEY_F5, -1},
        {"... which fires while it has the focus", self_only, ALLEGRO_KEY_F5, self_only},
        {"a single-line text area keeps other keys", single, ALLEGRO_KEY_F5, -1},
    };
    for (const Case &c : cases) {
        k_gui_set_focus(ctx, c.focus);
        last_click = -1;
        EXPECT_EQ(_button_shortcut_key(ctx, c.key, 0), c.fired >= 0 ? 1 : 0) << c.what;
        EXPECT_EQ(last_click, c.fired) << c.what;
    }

    /* With the scope gone, Enter in the single-line text area reaches the global shortcut. */
    k_gui_widget_set_enabled(ctx, def, 0);
    k_gui_set_focus(ctx, single);
    last_click = -1;
    EXPECT_EQ(_button_shortcut_key(ctx, ALLEGRO_KEY_ENTER, 0), 1);
    EXPECT_EQ(last_click, global_enter);
}

TEST_F(GuiButton, ShortcutsSearchOpenWindowsFromTheFront)
{
    const int back = button("back");
    k_gui_button_set_shortcut(ctx, back, ALLEGRO_KEY_Y, 0);
    const int front_win = k_gui_add_window(ctx, "Front", 0, 0, 200, 100);
    const int hidden = button("hidden", 10, 10, front_win);
    k_gui_button_set_shortcut(ctx, hidden, ALLEGRO_KEY_Y, 0);
    k_gui_widget_set_visible(ctx, hidden, 0);
    const int front = button("front", 10, 50, front_win);
    k_gui_button_set_shortcut(ctx, front, ALLEGRO_KEY_Y, 0);

    EXPECT_EQ(_button_shortcut_key(ctx, ALLEGRO_KEY_Y, 0), 1);
    EXPECT_EQ(last_click, front);
    k_gui_close_window(ctx, front_win);
    EXPECT_EQ(_button_shortcut_key(ctx, ALLEGRO_KEY_Y, 0), 1);
    EXPECT_EQ(last_click, back);
    k_gui_raise_window(ctx, front_win);
    EXPECT_EQ(_button_shortcut_key(ctx, ALLEGRO_KEY_Y, 0), 1);
    EXPECT_EQ(last_click, back) << "raised but still closed";
    EXPECT_EQ(_button_shortcut_key(NULL, ALLEGRO_KEY_Y, 0), 0);
}

TEST_F(GuiButton, AShortcutFlipsAToggleBeforeItsCallbackAndFlashes)
{
    vt::FakeClock clock(100);
    const int id = k_gui_add_toggle_button(ctx, win, "T", 0, 0, 60, 30, 0, 0, on_click, NULL);
    k_gui_button_set_shortcut(ctx, id, ALLEGRO_KEY_T, 0);
    EXPECT_EQ(_button_shortcut_key(ctx, ALLEGRO_KEY_T, 0), 1);
    EXPECT_TRUE(toggled_at_click);
    EXPECT_EQ(clicks, 1);
    EXPECT_DOUBLE_EQ(data(id)->flash_until, 100.12);
    EXPECT_DOUBLE_EQ(ctx->next_anim_time, 100.17);
    EXPECT_EQ(_button_shortcut_key(ctx, ALLEGRO_KEY_T, 0), 1);
    EXPECT_EQ(k_gui_button_is_toggled(ctx, id), 0);
}

} // namespace
