/* Themes and style: installing and spreading themes, the roles widgets play and the colours they are drawn with,
 * the colour helpers, and the theme file (written, read back, hostile members and files, failed writes). No X
 * server. */
#include <gtest/gtest.h>

#include <cjson/cJSON.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "file_limit.h"
#include "gui_env.h"
#include "gui_fixture.h"
#include "in_child.h"
#include "k_gui_internal.h"
#include "test_env.h"

namespace {

// Components as ints, so gtest prints numbers rather than characters.
struct RGBA {
    int r, g, b, a;
};

// Converts a colour to 0–255 components; every colour check in this file goes through it.
RGBA rgba_of(ALLEGRO_COLOR c)
{
    unsigned char r, g, b, a;
    al_unmap_rgba(c, &r, &g, &b, &a);
    return {r, g, b, a};
}

// Checks the four components one at a time, so a failure names the wrong one. do/while(0) makes
// the macro act as a single statement.
#define EXPECT_RGBA(color, R, G, B, A)                                                                          \
    do {                                                                                                        \
        RGBA got_ = rgba_of(color);                                                                             \
        EXPECT_EQ(got_.r, R);                                                                                   \
        EXPECT_EQ(got_.g, G);                                                                                   \
        EXPECT_EQ(got_.b, B);                                                                                   \
        EXPECT_EQ(got_.a, A);                                                                                   \
    } while (0)

// Compares the raw bytes, so equal means every field matches, padding included.
bool same_theme(const K_GUI_THEME &a, const K_GUI_THEME &b)
{
    return memcmp(&a, &b, sizeof(K_GUI_THEME)) == 0;
}

class GuiTheme : public vt::GuiContextTest {
protected:
    // A bare button-kind widget, 10 by 10 at the window origin, with room for button data.
    int add_widget(int window) { return add(window, K_GUI_KIND_BUTTON, 0, 0, 10, 10, sizeof(K_GUI_BUTTON_DATA)); }

    /* A theme unlike the default one in every colour. */
    static K_GUI_THEME white_theme()
    {
        // The trailing 2, 6 and 7 are border_thickness, corner_rx and corner_ry. The other tests
        // read bg_active back as (12,22,32) and text_normal as white.
        const ALLEGRO_COLOR c = al_map_rgb(255, 255, 255);
        return k_gui_make_theme(al_map_rgb(10, 20, 30), al_map_rgb(11, 21, 31), al_map_rgb(12, 22, 32),
                                al_map_rgb(40, 50, 60), al_map_rgb(41, 51, 61), al_map_rgb(42, 52, 62), c,
                                al_map_rgb(250, 250, 250), al_map_rgb(240, 240, 240), 2, 6, 7);
    }

    // Saves the context's current theme and style and returns the file's text. EXPECT rather than
    // ASSERT, so a failed save still returns and the caller sees empty text.
    std::string save_text()
    {
        const std::string path = dir.file("theme.json");
        EXPECT_EQ(k_gui_save_theme_json(ctx, path.c_str()), 0);
        return vt::read_file(path);
    }

    // Writes the text to a file and loads it, returning the loader's 0 or -1.
    int load_text(const std::string &text)
    {
        const std::string path = dir.file("in.json");
        vt::write_file(path, text);
        return k_gui_load_theme_json(ctx, path.c_str());
    }

    // Each test gets a fresh folder for the files it writes.
    vt::TempDir dir;
};

TEST_F(GuiTheme, DefaultsShowInTheContextsThemesAndStyle)
{
    EXPECT_RGBA(ctx->default_theme.bg_normal, 50, 50, 60, 230);
    EXPECT_RGBA(ctx->default_theme.selection_color, 50, 100, 200, 120);
    EXPECT_FLOAT_EQ(ctx->default_theme.border_thickness, 1);
    // The title-bar themes are not copies of the default: the close button hovers in red and has
    // no border.
    EXPECT_RGBA(ctx->tb_btn_theme.bg_hover, 255, 255, 255, 40);
    EXPECT_RGBA(ctx->tb_close_theme.bg_hover, 232, 17, 35, 220);
    EXPECT_RGBA(ctx->tb_close_theme.bg_active, 200, 10, 25, 255);
    EXPECT_RGBA(ctx->tb_close_theme.text_normal, 200, 200, 200, 255);
    EXPECT_FLOAT_EQ(ctx->tb_close_theme.border_thickness, 0);
    EXPECT_FLOAT_EQ(ctx->style.tooltip_delay, 0.6f);
    EXPECT_RGBA(ctx->style.tooltip_bg, 28, 30, 36, 240);
    EXPECT_FLOAT_EQ(ctx->style.tooltip_max_w, 480);
    EXPECT_EQ(ctx->style.shape_mode, -1);
    EXPECT_FLOAT_EQ(ctx->style.global_scroll_step, 30);
}

TEST_F(GuiTheme, SetThemeDerivesColoursAndLeavesExistingWindowsUntilApplied)
{
    const int old_win = k_gui_add_window(ctx, "Old", 0, 0, 100, 100);
    const int old_widget = add_widget(old_win);
    const K_GUI_THEME old_default = ctx->default_theme;
    const K_GUI_THEME theme = white_theme();
    // The style's colours are derived from the new theme. Scrollbar tracks take bg_normal
    // (10,20,30) and bg_active (12,22,32) at alpha 198, thumbs take border_normal at 219, and the
    // global thumb border takes text_normal at 127. Title-bar text takes the theme's text colours,
    // with text_normal at alpha 204, while the title-bar backgrounds keep their fixed colours.
    k_gui_set_theme(ctx, &theme);

    EXPECT_TRUE(same_theme(ctx->default_theme, theme));
    EXPECT_RGBA(ctx->style.scrollbar_track_color, 10, 20, 30, 198);
    EXPECT_RGBA(ctx->style.scrollbar_thumb_color, 40, 50, 60, 219);
    EXPECT_RGBA(ctx->style.global_scrollbar_track_color, 12, 22, 32, 198);
    EXPECT_RGBA(ctx->style.global_scrollbar_thumb_color, 40, 50, 60, 219);
    EXPECT_RGBA(ctx->style.global_scrollbar_thumb_border_color, 255, 255, 255, 127);
    for (const K_GUI_THEME *tb : {&ctx->tb_btn_theme, &ctx->tb_close_theme}) {
        EXPECT_RGBA(tb->text_normal, 255, 255, 255, 204);
        EXPECT_RGBA(tb->text_hover, 250, 250, 250, 255);
        EXPECT_RGBA(tb->text_active, 240, 240, 240, 255);
    }
    EXPECT_RGBA(ctx->tb_close_theme.bg_hover, 232, 17, 35, 220);
    EXPECT_RGBA(ctx->tb_btn_theme.bg_hover, 255, 255, 255, 40);

    // Windows and widgets made earlier keep the copy of the old default they were created with.
    EXPECT_TRUE(same_theme(k_gui_get_window(ctx, old_win)->theme, old_default));
    EXPECT_TRUE(same_theme(k_gui_get_widget(ctx, old_widget)->theme, old_default));
    // Only new windows and widgets start from the new default.
    const int new_win = k_gui_add_window(ctx, "New", 0, 0, 100, 100);
    EXPECT_TRUE(same_theme(k_gui_get_window(ctx, new_win)->theme, theme));
    EXPECT_TRUE(same_theme(k_gui_get_widget(ctx, add_widget(new_win))->theme, theme));

    /* Applying reaches every widget that follows the default and windows without widgets; a widget's own
     * colours stay. */
    K_GUI_THEME accent = old_default;
    accent.corner_rx = 9;
    const int own_widget = add_widget(old_win);
    k_gui_widget_set_theme(ctx, own_widget, &accent);
    EXPECT_FLOAT_EQ(k_gui_widget_theme(k_gui_get_widget(ctx, own_widget))->corner_rx, 9);
    const int empty_win = k_gui_add_window(ctx, "Empty", 0, 0, 100, 100);
    // A window with no widgets, holding the old default by hand, checks that applying reaches
    // windows as well as widgets.
    k_gui_get_window(ctx, empty_win)->theme = old_default;
    k_gui_apply_theme(ctx);
    EXPECT_TRUE(same_theme(k_gui_get_window(ctx, old_win)->theme, theme));
    EXPECT_TRUE(same_theme(k_gui_get_window(ctx, empty_win)->theme, theme));
    EXPECT_TRUE(same_theme(k_gui_get_widget(ctx, old_widget)->theme, theme));
    EXPECT_TRUE(same_theme(*k_gui_widget_theme(k_gui_get_widget(ctx, own_widget)), accent));
    // Applying also copies the context's close-button theme into each window.
    EXPECT_TRUE(same_theme(k_gui_get_window(ctx, old_win)->tb_close_theme, ctx->tb_close_theme));
}

/* A widget's colours when drawn: its own, else its role's style as the context holds it at that moment, else
 * the default; a role never styled follows the default theme. */
TEST_F(GuiTheme, RolesLendTheirStyleToTheirWidgetsUntilAWidgetHasColoursOfItsOwn)
{
    // ROLE gets a style. UNSTYLED never does, so its widgets must fall back to the default.
    constexpr int ROLE = 3, UNSTYLED = 5;
    const int win = k_gui_add_window(ctx, "W", 0, 0, 100, 100);
    const int plain = add_widget(win), roled = add_widget(win), own = add_widget(win), unstyled = add_widget(win);
    // The theme each widget would be drawn with, as the context resolves it at the time of the
    // call.
    auto drawn = [&](int id) { return *k_gui_widget_theme(k_gui_get_widget(ctx, id)); };
    const K_GUI_THEME role_style = white_theme();
    K_GUI_THEME one_off = ctx->default_theme;
    one_off.corner_rx = 13;

    k_gui_set_role_style(ctx, ROLE, &role_style);
    k_gui_widget_set_role(ctx, roled, ROLE);
    k_gui_widget_set_role(ctx, own, ROLE);
    k_gui_widget_set_theme(ctx, own, &one_off);
    k_gui_widget_set_role(ctx, unstyled, UNSTYLED);
    EXPECT_EQ(k_gui_widget_get_role(ctx, roled), ROLE);
    EXPECT_EQ(k_gui_widget_get_role(ctx, plain), K_GUI_ROLE_PLAIN);
    // An unknown widget id gives -1.
    EXPECT_EQ(k_gui_widget_get_role(ctx, 9999), -1);
    EXPECT_TRUE(same_theme(drawn(roled), role_style));
    EXPECT_TRUE(same_theme(drawn(own), one_off)) << "colours of its own come before the role's";
    EXPECT_TRUE(same_theme(drawn(unstyled), ctx->default_theme));

    /* A new role style and a new default reach the widgets with no further step. */
    K_GUI_THEME restyled = role_style;
    restyled.bg_normal = al_map_rgb(1, 2, 3);
    // The widget reads the role's style when drawn, so a new style shows without calling apply.
    k_gui_set_role_style(ctx, ROLE, &restyled);
    EXPECT_TRUE(same_theme(drawn(roled), restyled));
    K_GUI_THEME new_default = white_theme();
    new_default.corner_ry = 1;
    // A never-styled role resolves to the context's default at draw time, so the new default shows
    // at once.
    k_gui_set_theme(ctx, &new_default);
    EXPECT_TRUE(same_theme(drawn(unstyled), new_default));
    // The plain widget holds its own copy of the default, so it needs apply; the role and
    // own-colour widgets are unaffected.
    k_gui_apply_theme(ctx);
    EXPECT_TRUE(same_theme(drawn(plain), new_default));
    EXPECT_TRUE(same_theme(drawn(roled), restyled));
    EXPECT_TRUE(same_theme(drawn(own), one_off));

    /* A role set again hands the widget back to it; an unknown role and plain draw the default. */
    k_gui_widget_set_role(ctx, own, ROLE);
    EXPECT_TRUE(same_theme(drawn(own), restyled));
    // -2 and K_GUI_ROLE_MAX are out of range and are stored as plain.
    for (int role : {K_GUI_ROLE_PLAIN, -2, K_GUI_ROLE_MAX}) {
        k_gui_widget_set_role(ctx, own, role);
        EXPECT_EQ(k_gui_widget_get_role(ctx, own), K_GUI_ROLE_PLAIN) << role;
        EXPECT_TRUE(same_theme(drawn(own), new_default)) << role;
    }
    /* Styles for plain or out-of-range roles are refused. */
    const K_GUI_THEME before = ctx->default_theme;
    // Had any of these been accepted, it might have overwritten the default; the before/after
    // comparison shows none was.
    for (int role : {K_GUI_ROLE_PLAIN, -1, K_GUI_ROLE_MAX})
        k_gui_set_role_style(ctx, role, &role_style);
    EXPECT_TRUE(same_theme(ctx->default_theme, before));
    EXPECT_TRUE(same_theme(drawn(plain), before));
}

/* A frame is asked for when what a widget draws changes, and only then. */
TEST_F(GuiTheme, RoleChangesAskForAFrameOnlyWhenTheColoursChange)
{
    constexpr int ROLE = 2;
    const int win = k_gui_add_window(ctx, "W", 0, 0, 100, 100);
    const int id = add_widget(win);
    const K_GUI_THEME style = white_theme();
    struct Step {
        const char *what;
        std::function<void()> act;
        int redraw;
    } steps[] = {
        {"a role's first style", [&] { k_gui_set_role_style(ctx, ROLE, &style); }, 1},
        {"the same style again", [&] { k_gui_set_role_style(ctx, ROLE, &style); }, 0},
        {"the widget takes the role", [&] { k_gui_widget_set_role(ctx, id, ROLE); }, 1},
        {"the same role again", [&] { k_gui_widget_set_role(ctx, id, ROLE); }, 0},
        {"colours of its own equal to the role's", [&] { k_gui_widget_set_theme(ctx, id, &style); }, 0},
        {"plain again", [&] { k_gui_widget_set_role(ctx, id, K_GUI_ROLE_PLAIN); }, 1},
    };
    // The flag is cleared before each step, so each step is judged on its own.
    for (const Step &st : steps) {
        ctx->frame_needed = 0;
        st.act();
        // Giving the widget its own colours equal to the role's changes nothing drawn, so no frame
        // is asked for. Going back to plain drops them and draws the default instead, which is a
        // change.
        EXPECT_EQ(ctx->frame_needed, st.redraw) << st.what;
    }
}

TEST_F(GuiTheme, MakeThemeAlwaysUsesTheFixedSelectionColour)
{
    const K_GUI_THEME t = white_theme();
    // The selection colour is the same fixed value as the default theme's, whatever the arguments.
    EXPECT_RGBA(t.selection_color, 50, 100, 200, 120);
    // The third colour argument becomes bg_active, fully opaque.
    EXPECT_RGBA(t.bg_active, 12, 22, 32, 255);
    EXPECT_RGBA(t.text_normal, 255, 255, 255, 255);
    EXPECT_FLOAT_EQ(t.corner_ry, 7);
}

TEST(GuiColor, LerpStopsAtItsEndsAndBlendsAlphaToo)
{
    const ALLEGRO_COLOR a = {0.0f, 0.2f, 0.4f, 0.0f};
    const ALLEGRO_COLOR b = {1.0f, 0.6f, 0.0f, 1.0f};
    const struct {
        float t;
        ALLEGRO_COLOR want;
    } cases[] = {{-1, a}, {0, a}, {2, b}, {1, b}, {0.5f, {0.5f, 0.4f, 0.2f, 0.5f}}};
    for (const auto &c : cases) {
        const ALLEGRO_COLOR got = _color_lerp(a, b, c.t);
        EXPECT_FLOAT_EQ(got.r, c.want.r) << c.t;
        EXPECT_FLOAT_EQ(got.g, c.want.g) << c.t;
        EXPECT_FLOAT_EQ(got.b, c.want.b) << c.t;
        EXPECT_FLOAT_EQ(got.a, c.want.a) << c.t;
    }
    // Only alpha is replaced; r stays at b's 1.
    const ALLEGRO_COLOR half = _color_with_alpha(b, 0.25f);
    EXPECT_FLOAT_EQ(half.r, 1.0f);
    EXPECT_FLOAT_EQ(half.a, 0.25f);
}

TEST_F(GuiTheme, SavedFileHoldsTheThemeAndTheStyleInTheirOrderWithoutTooltips)
{
    const std::string text = save_text();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    cJSON *root = cJSON_Parse(text.c_str());
    ASSERT_NE(root, nullptr);
    const cJSON *theme = cJSON_GetObjectItemCaseSensitive(root, "theme");
    const cJSON *style = cJSON_GetObjectItemCaseSensitive(root, "style");
    ASSERT_TRUE(cJSON_IsObject(theme));
    ASSERT_TRUE(cJSON_IsObject(style));
    // The first member of the root is the theme, so the file opens with it.
    EXPECT_STREQ(root->child->string, "theme");

    const cJSON *hover = cJSON_GetObjectItemCaseSensitive(theme, "text_hover");
    // Colours are stored as arrays of four 0–255 numbers; the default text_hover is white at full
    // alpha.
    ASSERT_EQ(cJSON_GetArraySize(hover), 4);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(cJSON_GetArrayItem(hover, i)->valueint, 255);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(theme, "border_thickness")->valuedouble, 1);
    std::vector<std::string> theme_keys;
    for (const cJSON *m = theme->child; m; m = m->next)
        theme_keys.push_back(m->string);
    // Members are written in struct order: the nine colours, then selection_color, then the three
    // numbers.
    EXPECT_EQ(theme_keys, (std::vector<std::string>{"bg_normal", "bg_hover", "bg_active", "border_normal",
                                                     "border_hover", "border_active", "text_normal", "text_hover",
                                                     "text_active", "selection_color", "border_thickness",
                                                     "corner_rx", "corner_ry"}));

    const struct {
        const char *key;
        double value;
    } numbers[] = {{"titlebar_h", 28},        {"tb_btn_glyph_thickness", 1.5}, {"combobox_max_visible", 6},
                   {"shape_mode", -1},        {"combobox_max_dropdown_width", 0}, {"global_scroll_step", 30}};
    for (const auto &n : numbers)
        EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(style, n.key)->valuedouble, n.value) << n.key;
    std::vector<std::string> style_keys;
    for (const cJSON *m = style->child; m; m = m->next)
        style_keys.push_back(m->string);
    // 65 style members, with the five tooltip members left out.
    ASSERT_EQ(style_keys.size(), 65u);
    EXPECT_EQ(style_keys.front(), "titlebar_h");
    EXPECT_EQ(style_keys.back(), "combobox_max_dropdown_width");
    // The index of a key, or the list's size when the key is absent.
    auto at = [&](const char *key) { return std::find(style_keys.begin(), style_keys.end(), key) - style_keys.begin(); };
    // Pins shape_mode's place between dropmenu_max_visible and item_text_padding.
    EXPECT_EQ(at("shape_mode"), at("dropmenu_max_visible") + 1);
    EXPECT_EQ(at("item_text_padding"), at("shape_mode") + 1);
    for (const char *absent : {"tooltip_delay", "tooltip_bg", "tooltip_border", "tooltip_text", "tooltip_max_w"})
        EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(style, absent), nullptr) << absent;
    // cJSON_Parse allocated the tree; it is freed here.
    cJSON_Delete(root);
}

TEST_F(GuiTheme, AFileReadBackGivesTheSameThemeAndStyleButNotTheTooltipsOrTitleBarThemes)
{
    const K_GUI_THEME theme = white_theme();
    k_gui_set_theme(ctx, &theme);
    ctx->style.titlebar_h = 31;
    ctx->style.shape_mode = 1;
    ctx->style.grip_color = al_map_rgba(1, 2, 3, 4);
    ctx->style.link_color_hover = al_map_rgba(9, 8, 7, 6);
    ctx->style.dropmenu_max_visible = 3;
    const std::string path = dir.file("theme.json");
    ASSERT_EQ(k_gui_save_theme_json(ctx, path.c_str()), 0);

    // A second, fresh context built with the fixture's font, to load the file into.
    K_GUI_CTX *other = k_gui_new_ctx(font);
    const int win = k_gui_add_window(other, "W", 0, 0, 100, 100);
    K_GUI_WIDGET *w = _new_widget(other, K_GUI_KIND_BUTTON, 0, 0, 10, 10);
    _widget_attach(other, k_gui_get_window(other, win), w, NULL);
    // Tooltip values are not in the file, so this one must survive the load.
    other->style.tooltip_delay = 2.5f;
    const K_GUI_THEME tb_before = other->tb_btn_theme;
    // Cleared to show that loading does not ask for a frame.
    other->frame_needed = 0;
    ASSERT_EQ(k_gui_load_theme_json(other, path.c_str()), 0);

    /* Colours travel as 8-bit components, so the second context writes the very same file. */
    const std::string again = dir.file("again.json");
    ASSERT_EQ(k_gui_save_theme_json(other, again.c_str()), 0);
    // Colours go through 8-bit components on the way out and back in, so saving the loaded context
    // gives a byte-identical file.
    EXPECT_EQ(vt::read_file(again), vt::read_file(path));
    EXPECT_FLOAT_EQ(other->style.titlebar_h, 31);
    EXPECT_EQ(other->style.shape_mode, 1);
    EXPECT_EQ(other->style.dropmenu_max_visible, 3);
    EXPECT_RGBA(other->style.grip_color, 1, 2, 3, 4);
    EXPECT_RGBA(other->style.link_color_hover, 9, 8, 7, 6);
    EXPECT_RGBA(other->default_theme.bg_hover, 11, 21, 31, 255);
    EXPECT_FLOAT_EQ(other->default_theme.corner_ry, 7);
    EXPECT_FLOAT_EQ(other->style.tooltip_delay, 2.5f);
    // The file has no title-bar themes, so the one in place before the load stays.
    EXPECT_TRUE(same_theme(other->tb_btn_theme, tb_before));
    // The window and the widget take the loaded default.
    EXPECT_TRUE(same_theme(k_gui_get_window(other, win)->theme, other->default_theme));
    EXPECT_TRUE(same_theme(w->theme, other->default_theme));
    EXPECT_EQ(other->frame_needed, 0);
    // Takes a pointer to the pointer; the fixture's own context is untouched.
    k_gui_destroy_ctx(&other);
}

TEST_F(GuiTheme, ColourMembersWrapToEightBitsAndBadOnesLeaveTheColour)
{
    const struct {
        const char *json;
        RGBA want;
    } cases[] = {
        {"[256, -1, 300, 255.9]", {0, 255, 44, 255}},
        {"[1, 2, 3]", {50, 50, 60, 230}},
        {"\"red\"", {50, 50, 60, 230}},
        {"[\"x\", 2, 3, 4]", {0, 2, 3, 4}},
        {"[1, 2, 3, 4, 5]", {1, 2, 3, 4}},
        {"[1e300, -1e300, 1e999, 7]", {255, 0, 0, 7}},
    };
    for (const auto &c : cases) {
        // The default is reset before each row, so rows that should change nothing are compared
        // with the stock colour.
        _default_theme(&ctx->default_theme);
        ASSERT_EQ(load_text(std::string("{\"theme\": {\"bg_normal\": ") + c.json + "}}"), 0) << c.json;
        const RGBA got = rgba_of(ctx->default_theme.bg_normal);
        EXPECT_EQ(got.r, c.want.r) << c.json;
        EXPECT_EQ(got.g, c.want.g) << c.json;
        EXPECT_EQ(got.b, c.want.b) << c.json;
        EXPECT_EQ(got.a, c.want.a) << c.json;
    }
}

TEST_F(GuiTheme, NumberMembersTruncateClampOrKeepTheirValue)
{
    const struct {
        const char *member;
        int shape_mode;
        float titlebar_h;
    } cases[] = {
        {"\"shape_mode\": 1.9", 1, 28},
        {"\"shape_mode\": -2.7", -2, 28},
        {"\"shape_mode\": 1e300", INT_MAX, 28},
        {"\"shape_mode\": -1e300", INT_MIN, 28},
        {"\"shape_mode\": 1e999", -1, 28},
        {"\"titlebar_h\": \"30\"", -1, 28},
        {"\"titlebar_h\": 30.5", -1, 30.5f},
        {"\"titlebar_h\": 1e300", -1, 28},
        {"\"titlebar_h\": -1e999", -1, 28},
    };
    for (const auto &c : cases) {
        _default_style(&ctx->style);
        ASSERT_EQ(load_text(std::string("{\"style\": {") + c.member + "}}"), 0) << c.member;
        EXPECT_EQ(ctx->style.shape_mode, c.shape_mode) << c.member;
        EXPECT_FLOAT_EQ(ctx->style.titlebar_h, c.titlebar_h) << c.member;
    }
}

TEST_F(GuiTheme, AnEmptyObjectChangesNothingAndAnEmptyThemeStillResetsEveryWindow)
{
    const int win = k_gui_add_window(ctx, "W", 0, 0, 100, 100);
    const int id = add_widget(win);
    K_GUI_THEME odd = ctx->default_theme;
    odd.corner_rx = 11;
    k_gui_widget_set_theme(ctx, id, &odd);
    k_gui_get_window(ctx, win)->theme = odd;
    const K_GUI_STYLE style = ctx->style;

    // With neither member present, nothing changes: the widget's own colours stay, and the style
    // is equal byte for byte.
    EXPECT_EQ(load_text("{}"), 0);
    EXPECT_FLOAT_EQ(k_gui_get_widget(ctx, id)->theme.corner_rx, 11);
    EXPECT_EQ(memcmp(&style, &ctx->style, sizeof(style)), 0);

    const int plain = add_widget(win);
    // Assigned directly, not through set_theme, so this widget still counts as following the
    // default.
    k_gui_get_widget(ctx, plain)->theme = odd;
    // An empty theme object still loads the default, which resets every window and every
    // default-following widget.
    EXPECT_EQ(load_text("{\"theme\": {}}"), 0);
    EXPECT_TRUE(same_theme(k_gui_get_widget(ctx, plain)->theme, ctx->default_theme));
    EXPECT_TRUE(same_theme(k_gui_get_window(ctx, win)->theme, ctx->default_theme));
    EXPECT_FLOAT_EQ(k_gui_widget_theme(k_gui_get_widget(ctx, id))->corner_rx, 11) << "colours of its own stay";
}

TEST_F(GuiTheme, FilesThatAreEmptyTooLargeNotJsonOrMissingChangeNothing)
{
    // 29 is the length of the JSON text. Padding to 1048577 bytes puts this file one byte over 1
    // MiB, while `fits` is exactly 1048576 bytes and loads.
    const std::string big = "{\"style\": {\"titlebar_h\": 40}}" + std::string(1048577 - 29, ' ');
    ASSERT_EQ(big.size(), 1048577u);
    const std::string fits = "{\"style\": {\"titlebar_h\": 40}}" + std::string(1048576 - 29, ' ');
    const std::string texts[] = {"", big, "not json {", "{\"style\": "};
    // Empty, too large, not JSON and cut-off texts all fail, and titlebar_h stays at its default
    // 28.
    for (const std::string &t : texts) {
        EXPECT_EQ(load_text(t), -1) << t.size();
        EXPECT_FLOAT_EQ(ctx->style.titlebar_h, 28);
    }
    EXPECT_EQ(k_gui_load_theme_json(ctx, dir.file("missing.json").c_str()), -1);
    // A folder and a null path fail too, without a crash.
    EXPECT_EQ(k_gui_load_theme_json(ctx, dir.path().c_str()), -1);
    EXPECT_EQ(k_gui_load_theme_json(ctx, NULL), -1);
    EXPECT_EQ(load_text(fits), 0);
    EXPECT_FLOAT_EQ(ctx->style.titlebar_h, 40);
}

TEST_F(GuiTheme, AFailedWriteReportsFailureAndKeepsTheOldFile)
{
    const std::string path = dir.file("theme.json");
    ASSERT_TRUE(vt::write_file(path, "old"));
    // The file size limit applies only in the child process, so the test process can still write.
    // With 100 bytes allowed the save fails, and the old file must survive.
    VT_IN_CHILD(ASSERT_TRUE(vt::limit_file_size(100)); EXPECT_EQ(k_gui_save_theme_json(ctx, path.c_str()), -1));
    EXPECT_EQ(vt::read_file(path), "old");
    // A save into folders that do not exist fails.
    EXPECT_EQ(k_gui_save_theme_json(ctx, dir.file("no/such/folder/theme.json").c_str()), -1);
    // Without the limit the same path saves, replacing "old".
    EXPECT_EQ(k_gui_save_theme_json(ctx, path.c_str()), 0);
    EXPECT_NE(vt::read_file(path), "old");
}

} // namespace
