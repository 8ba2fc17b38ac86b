/* The application's colour themes: the built-in table, the environment accent over it, what apply installs in
 * the GUI context (the default theme and the style of every role), and the shared button styles. */
#include <gtest/gtest.h>

#include <string.h>

#include "gui_fixture.h"
#include "vesk_gui_theme.h"

namespace {

// A colour given as 0–255 channel bytes with a float alpha; alpha defaults to opaque, so most
// table entries give only three numbers.
struct Bytes {
    int r, g, b;
    float a = 1.0f;
};

// Each byte is scaled by 255 and compared within a few float ulps, so any colour built from the
// same byte comes out equal. For example, 108 must read as 108/255.0f ≈ 0.4235. The where text
// names the theme and slot that failed.
void expect_colour(ALLEGRO_COLOR got, Bytes want, const std::string &where)
{
    EXPECT_FLOAT_EQ(got.r, want.r / 255.0f) << where;
    EXPECT_FLOAT_EQ(got.g, want.g / 255.0f) << where;
    EXPECT_FLOAT_EQ(got.b, want.b / 255.0f) << where;
    EXPECT_FLOAT_EQ(got.a, want.a) << where;
}

/* Every slot of every row: the table as the settings' theme picker lists it. */
TEST(VeskGuiTheme, TheEightRowsHoldTheirFifteenColours)
{
    // One expected theme: its name and its colours in the slot order that vesk_gui_theme_slot
    // reads them.
    struct Row {
        const char *name;
        Bytes slots[VESK_GUI_THEME_SLOTS];
    };
    // The table is sized by VESK_GUI_THEME_COUNT, so a row left out would be zero-filled and fail
    // its name check rather than be skipped.
    const Row rows[VESK_GUI_THEME_COUNT] = {
        {"Dark", {{25, 28, 35}, {33, 37, 46}, {20, 22, 30}, {55, 60, 75}, {255, 108, 0}, {220, 223, 228},
                  {110, 115, 130}, {45, 50, 62}, {55, 60, 75}, {255, 108, 0}, {255, 138, 40}, {255, 255, 255},
                  {255, 255, 255}, {40, 43, 55, 0.90f}, {100, 105, 125, 0.90f}}},
        {"Light", {{240, 240, 242}, {255, 255, 255}, {245, 245, 248}, {200, 205, 215}, {230, 90, 0}, {30, 35, 45},
                   {140, 145, 155}, {230, 232, 238}, {218, 222, 230}, {230, 90, 0}, {255, 120, 30}, {0, 0, 0},
                   {0, 0, 0}, {210, 212, 218, 0.95f}, {160, 165, 175, 0.95f}}},
        {"Solarized Dark", {{0, 43, 54}, {7, 54, 66}, {0, 34, 45}, {38, 80, 96}, {181, 137, 0}, {147, 161, 161},
                            {88, 110, 117}, {18, 65, 78}, {28, 75, 88}, {38, 139, 210}, {68, 159, 230},
                            {253, 246, 227}, {253, 246, 227}, {10, 60, 72, 0.90f}, {60, 100, 115, 0.90f}}},
        {"High Contrast", {{0, 0, 0}, {15, 15, 15}, {0, 0, 0}, {160, 160, 160}, {255, 220, 0}, {255, 255, 255},
                           {140, 140, 140}, {30, 30, 30}, {50, 50, 50}, {255, 220, 0}, {255, 255, 0},
                           {255, 255, 255}, {255, 255, 255}, {30, 30, 30, 0.95f}, {180, 180, 180, 0.95f}}},
        {"Monokai", {{39, 40, 34}, {49, 50, 44}, {35, 36, 30}, {75, 76, 68}, {249, 38, 114}, {248, 248, 242},
                     {117, 113, 94}, {60, 62, 54}, {72, 74, 64}, {166, 226, 46}, {102, 217, 239}, {255, 255, 255},
                     {255, 255, 255}, {55, 56, 48, 0.90f}, {95, 96, 86, 0.90f}}},
        {"Nord", {{46, 52, 64}, {59, 66, 82}, {40, 46, 58}, {76, 86, 106}, {136, 192, 208}, {216, 222, 233},
                  {108, 118, 138}, {67, 76, 94}, {76, 86, 106}, {129, 161, 193}, {163, 190, 140}, {236, 239, 244},
                  {236, 239, 244}, {55, 62, 78, 0.90f}, {95, 105, 125, 0.90f}}},
        {"Dracula", {{40, 42, 54}, {68, 71, 90}, {33, 34, 44}, {98, 114, 164}, {189, 147, 249}, {248, 248, 242},
                     {108, 113, 140}, {55, 57, 72}, {68, 71, 90}, {255, 121, 198}, {139, 233, 253},
                     {255, 255, 255}, {255, 255, 255}, {50, 52, 66, 0.90f}, {110, 115, 150, 0.90f}}},
        {"Gruvbox Dark", {{40, 40, 40}, {50, 48, 47}, {29, 32, 33}, {80, 73, 69}, {215, 153, 33}, {235, 219, 178},
                          {146, 131, 116}, {60, 56, 54}, {80, 73, 69}, {254, 128, 25}, {184, 187, 38},
                          {251, 241, 199}, {251, 241, 199}, {55, 52, 50, 0.90f}, {100, 92, 85, 0.90f}}},
    };
    // Rows are read by index, so the order of the themes is checked as well as their contents.
    for (int i = 0; i < VESK_GUI_THEME_COUNT; i++) {
        const VESK_GUI_THEME *t = vesk_gui_theme_get(i);
        EXPECT_STREQ(t->name, rows[i].name);
        for (int slot = 0; slot < VESK_GUI_THEME_SLOTS; slot++)
            expect_colour(vesk_gui_theme_slot(t, slot), rows[i].slots[slot],
                          std::string(rows[i].name) + " slot " + std::to_string(slot));
    }
    // Out-of-range indices are not wrapped: -3 gives the first row and 12 gives the last. A wrap
    // modulo eight would have given row 4, Monokai.
    EXPECT_STREQ(vesk_gui_theme_get(-3)->name, "Dark");
    EXPECT_STREQ(vesk_gui_theme_get(12)->name, "Gruvbox Dark");
}

// The accent is set without a context, so it outlives any one context; TearDown switches it off so
// it cannot carry into the next test.
class VeskGuiThemeCtx : public vt::GuiContextTest {
protected:
    void TearDown() override
    {
        // A flag of 0 switches the environment accent off; the colour passed with it is not used.
        vesk_gui_theme_set_accent(0, ALLEGRO_COLOR{});
        vt::GuiContextTest::TearDown();
    }
};

TEST_F(VeskGuiThemeCtx, ApplyInstallsTheRowAsDefaultTooltipAndScrollbarColours)
{
    // Index 5 is Nord in the table above.
    const VESK_GUI_THEME *nord = vesk_gui_theme_get(5);
    vesk_gui_theme_apply(ctx, nord);
    EXPECT_STREQ(vesk_gui_theme_current()->name, "Nord");
    const K_GUI_THEME &d = ctx->default_theme;
    // want and got are kept in the same order, so the index in a failure message points at the
    // mismatched pair.
    const ALLEGRO_COLOR want[] = {nord->widget_bg, nord->widget_bg_hover, nord->widget_bg_active, nord->border,
                                  nord->border_hover, nord->border_active, nord->text, nord->text_hover,
                                  nord->text_active};
    const ALLEGRO_COLOR got[] = {d.bg_normal, d.bg_hover, d.bg_active, d.border_normal, d.border_hover,
                                 d.border_active, d.text_normal, d.text_hover, d.text_active};
    // memcmp demands the exact bits, which shows the theme's colours are copied into the context
    // unchanged.
    for (size_t i = 0; i < sizeof(want) / sizeof(want[0]); i++)
        EXPECT_EQ(memcmp(&got[i], &want[i], sizeof(ALLEGRO_COLOR)), 0) << "default theme colour " << i;
    // Thickness and corner radius are fixed numbers, not taken from the theme row.
    EXPECT_FLOAT_EQ(d.border_thickness, 1.0f);
    EXPECT_FLOAT_EQ(d.corner_rx, 4.0f);
    const K_GUI_STYLE &st = ctx->style;
    // Tooltips take panel_bg, not widget_bg, as their background.
    EXPECT_EQ(memcmp(&st.tooltip_bg, &nord->panel_bg, sizeof(ALLEGRO_COLOR)), 0);
    EXPECT_EQ(memcmp(&st.tooltip_border, &nord->border, sizeof(ALLEGRO_COLOR)), 0);
    EXPECT_EQ(memcmp(&st.tooltip_text, &nord->text, sizeof(ALLEGRO_COLOR)), 0);
    // Both the per-widget and the global scrollbar colours receive the same track and thumb.
    for (const ALLEGRO_COLOR *c : {&st.scrollbar_track_color, &st.global_scrollbar_track_color})
        EXPECT_EQ(memcmp(c, &nord->scrollbar_track, sizeof(ALLEGRO_COLOR)), 0);
    for (const ALLEGRO_COLOR *c : {&st.scrollbar_thumb_color, &st.global_scrollbar_thumb_color})
        EXPECT_EQ(memcmp(c, &nord->scrollbar_thumb, sizeof(ALLEGRO_COLOR)), 0);

    /* A theme that is not a row of the table falls back to the first row; NULLs change nothing. */
    VESK_GUI_THEME copy = *nord;
    // copy holds Nord's exact contents, yet current reads Dark afterwards, so a theme is matched
    // to its row by address and not by value.
    vesk_gui_theme_apply(ctx, &copy);
    EXPECT_STREQ(vesk_gui_theme_current()->name, "Dark");
    // This snapshot of the Dark defaults lets the two NULL calls show that they leave the context
    // byte for byte unchanged.
    const K_GUI_THEME dark = ctx->default_theme;
    vesk_gui_theme_apply(nullptr, nord);
    vesk_gui_theme_apply(ctx, nullptr);
    EXPECT_STREQ(vesk_gui_theme_current()->name, "Dark");
    EXPECT_EQ(memcmp(&ctx->default_theme, &dark, sizeof(dark)), 0);
}

/* Apply gives every role its style from the theme it installs: the accent (with readable text) and the text
 * colours follow the theme, the running and git colours and the pull count stay the same in every theme. */
TEST_F(VeskGuiThemeCtx, ApplyStylesEveryRoleFromTheNewTheme)
{
    // fixed_bg[i] belongs to fixed_roles[i]. Running and git clean share the green 40,180,60, the
    // colour the stream test looks for on the toolbar.
    const Bytes fixed_bg[] = {{40, 180, 60}, {40, 180, 60}, {255, 180, 40}, {80, 160, 255}, {220, 80, 60}};
    const int fixed_roles[] = {VESK_GUI_ROLE_RUNNING, VESK_GUI_ROLE_GIT_CLEAN, VESK_GUI_ROLE_GIT_CHANGES,
                               VESK_GUI_ROLE_GIT_AHEAD, VESK_GUI_ROLE_GIT_NO_REPO};
    // Every row is applied in turn to one context, so each pass also shows nothing is left over
    // from the row before it.
    for (int row = 0; row < VESK_GUI_THEME_COUNT; row++) {
        const VESK_GUI_THEME *t = vesk_gui_theme_get(row);
        SCOPED_TRACE(t->name);
        vesk_gui_theme_apply(ctx, t);
        const K_GUI_THEME *roles = ctx->role_styles;
        EXPECT_EQ(memcmp(&roles[VESK_GUI_ROLE_ACCENT].bg_normal, &t->accent, sizeof(ALLEGRO_COLOR)), 0);
        // The accent role's text is whatever text_on chooses for that accent, so it changes with
        // the theme.
        const ALLEGRO_COLOR on_accent = vesk_gui_theme_text_on(t->accent);
        EXPECT_EQ(memcmp(&roles[VESK_GUI_ROLE_ACCENT].text_hover, &on_accent, sizeof(ALLEGRO_COLOR)), 0);
        EXPECT_EQ(memcmp(&roles[VESK_GUI_ROLE_DIM_LABEL].text_normal, &t->text_dim, sizeof(ALLEGRO_COLOR)), 0);
        EXPECT_EQ(memcmp(&roles[VESK_GUI_ROLE_TEXT_LABEL].text_hover, &t->text, sizeof(ALLEGRO_COLOR)), 0);
        expect_colour(roles[VESK_GUI_ROLE_PULL_LABEL].text_normal, {255, 200, 60}, "pull count");
        // An alpha of zero makes label backgrounds transparent in every theme.
        expect_colour(roles[VESK_GUI_ROLE_DIM_LABEL].bg_normal, {0, 0, 0, 0.0f}, "label background");
        for (size_t i = 0; i < sizeof(fixed_roles) / sizeof(fixed_roles[0]); i++)
            expect_colour(roles[fixed_roles[i]].bg_normal, fixed_bg[i], "role " + std::to_string(fixed_roles[i]));
        expect_colour(roles[VESK_GUI_ROLE_GIT_CHANGES].text_normal, {0, 0, 0}, "text on the changes orange");
        /* No environment colour: a clear strip and the chooser in the theme's border. */
        expect_colour(roles[VESK_GUI_ROLE_ENV_STRIP].bg_normal, {0, 0, 0, 0.0f}, "strip");
        EXPECT_EQ(memcmp(&roles[VESK_GUI_ROLE_ENV_COMBO].border_normal, &t->border, sizeof(ALLEGRO_COLOR)), 0);
        EXPECT_FLOAT_EQ(roles[VESK_GUI_ROLE_ENV_COMBO].border_thickness, 1.0f);
    }
    // Only 1 and 4 are checked to map to git roles; -1, 0 and 5 all give the plain role.
    for (int state : {-1, 0, 5})
        EXPECT_EQ(vesk_gui_theme_git_role(state), VESK_GUI_ROLE_PLAIN) << state;
    EXPECT_EQ(vesk_gui_theme_git_role(1), VESK_GUI_ROLE_GIT_CLEAN);
    EXPECT_EQ(vesk_gui_theme_git_role(4), VESK_GUI_ROLE_GIT_NO_REPO);
}

TEST_F(VeskGuiThemeCtx, TheAccentTakesThreeSlotsSurvivesAThemeSwitchAndClearsAgain)
{
    const ALLEGRO_COLOR env = {0.2f, 0.4f, 0.6f, 1.0f};
    // Index 4 is Monokai.
    vesk_gui_theme_apply(ctx, vesk_gui_theme_get(4));
    const K_GUI_THEME strip_before = ctx->role_styles[VESK_GUI_ROLE_ENV_STRIP];
    // Setting the accent leaves the context alone; it takes effect only on the next apply, which
    // the comparison with the snapshot shows.
    vesk_gui_theme_set_accent(1, env);
    EXPECT_EQ(memcmp(&ctx->role_styles[VESK_GUI_ROLE_ENV_STRIP], &strip_before, sizeof(K_GUI_THEME)), 0)
        << "the context waits for the apply";
    vesk_gui_theme_apply(ctx, vesk_gui_theme_get(4));
    /* The environment's colour marks: a solid rounded strip, the chooser's border thicker. */
    const K_GUI_THEME &strip = ctx->role_styles[VESK_GUI_ROLE_ENV_STRIP];
    EXPECT_EQ(memcmp(&strip.bg_normal, &env, sizeof(env)), 0);
    // With an accent the strip gets a 2-pixel corner and the chooser a 1.5 border, against 1.0
    // without one.
    EXPECT_FLOAT_EQ(strip.corner_rx, 2.0f);
    const K_GUI_THEME &combo = ctx->role_styles[VESK_GUI_ROLE_ENV_COMBO];
    EXPECT_EQ(memcmp(&combo.border_active, &env, sizeof(env)), 0);
    EXPECT_FLOAT_EQ(combo.border_thickness, 1.5f);
    EXPECT_EQ(memcmp(&ctx->role_styles[VESK_GUI_ROLE_ACCENT].bg_normal, &env, sizeof(env)), 0);
    // current differs from the table row: the accent is merged into a separate copy, and the row
    // itself is left untouched.
    const VESK_GUI_THEME *cur = vesk_gui_theme_current();
    const VESK_GUI_THEME *row = vesk_gui_theme_get(4);
    EXPECT_EQ(memcmp(&cur->accent, &env, sizeof(env)), 0);
    EXPECT_EQ(memcmp(&cur->border_hover, &env, sizeof(env)), 0);
    // border_active is the accent lightened 15% toward white, for example red 0.2 + (1 − 0.2) ×
    // 0.15 = 0.32.
    EXPECT_FLOAT_EQ(cur->border_active.r, 0.2f + 0.8f * 0.15f);
    EXPECT_FLOAT_EQ(cur->border_active.g, 0.4f + 0.6f * 0.15f);
    EXPECT_FLOAT_EQ(cur->border_active.b, 0.6f + 0.4f * 0.15f);
    // Slots 4, 9 and 10 are left out because the accent takes them over; the other twelve must
    // still be the row's own.
    for (int slot : {0, 1, 2, 3, 5, 6, 7, 8, 11, 12, 13, 14}) {
        const ALLEGRO_COLOR a = vesk_gui_theme_slot(cur, slot), b = vesk_gui_theme_slot(row, slot);
        EXPECT_EQ(memcmp(&a, &b, sizeof(a)), 0) << "slot " << slot;
    }
    vesk_gui_theme_set_accent(0, ALLEGRO_COLOR{});
    vesk_gui_theme_apply(ctx, vesk_gui_theme_get(4));
    // cur was fetched before this apply and is read after it, so current returns the same storage
    // that apply rewrites. Clearing the accent restores that storage exactly to the row.
    EXPECT_EQ(memcmp(cur, row, sizeof(*row)), 0) << "the row's own accent and borders came back";
}

TEST_F(VeskGuiThemeCtx, ButtonStylesLightenAndDarkenTheBaseAndDrawNoOutline)
{
    const ALLEGRO_COLOR base = {0.5f, 0.2f, 1.0f, 1.0f}, text = {0, 0, 0, 1};
    K_GUI_THEME t;
    // Hover lightens the base 15% toward white, active darkens it to 90%, and the borders lighten
    // by 30% and 20%. Red on hover is 0.5 + 0.5 × 0.15 = 0.575, and blue at 1.0 cannot rise
    // further.
    vesk_gui_theme_solid_button_style(&t, &base, &text);
    EXPECT_FLOAT_EQ(t.bg_hover.r, 0.5f + 0.5f * 0.15f);
    EXPECT_FLOAT_EQ(t.bg_active.g, 0.2f * 0.9f);
    EXPECT_FLOAT_EQ(t.border_hover.b, 1.0f);
    EXPECT_FLOAT_EQ(t.border_hover.g, 0.2f + 0.8f * 0.30f);
    EXPECT_FLOAT_EQ(t.border_active.r, 0.5f + 0.5f * 0.20f);
    // A zero thickness means no outline is drawn in any state.
    EXPECT_FLOAT_EQ(t.border_thickness, 0.0f);
    EXPECT_EQ(memcmp(&t.text_hover, &text, sizeof(text)), 0);

    vesk_gui_theme_apply(ctx, vesk_gui_theme_get(0));
    const int win = k_gui_add_window(ctx, "W", 0, 0, 200, 100);
    const int button = k_gui_add_button(ctx, win, "Go", 0, 0, 50, 20, K_GUI_SHAPE_ROUNDED, NULL, NULL);
    vesk_gui_theme_style_accent_button(ctx, button);
    const K_GUI_WIDGET *w = k_gui_get_widget(ctx, button);
    // k_gui_widget_theme gives the style the button now carries, which can differ from the context
    // default.
    const K_GUI_THEME &accent = *k_gui_widget_theme(w);
    EXPECT_EQ(memcmp(&accent.bg_normal, &vesk_gui_theme_current()->accent, sizeof(ALLEGRO_COLOR)), 0);
    // Dark's orange, 255,108,0, has a relative luminance of about 0.32, so white on it reaches
    // only about 2.9:1 and the text turns black.
    EXPECT_FLOAT_EQ(accent.text_normal.g, 0.0f) << "white on the Dark row's orange is below 3:1";
    EXPECT_FLOAT_EQ(accent.border_thickness, 0.0f);
    // Running gives the button the fixed green; not running puts back exactly the context's
    // default theme rather than the accent style.
    vesk_gui_theme_style_running(ctx, button, 1);
    EXPECT_FLOAT_EQ(k_gui_widget_theme(w)->bg_normal.g, 180 / 255.0f);
    vesk_gui_theme_style_running(ctx, button, 0);
    EXPECT_EQ(memcmp(k_gui_widget_theme(w), &ctx->default_theme, sizeof(K_GUI_THEME)), 0);
}

/* Text on an accent stays white while its contrast ratio (of relative luminances) is at least 3:1, and turns
 * black on lighter accents: from a grey of 149 up. */
TEST_F(VeskGuiThemeCtx, TextOnAnAccentTurnsBlackWhereWhiteWouldBeHardToRead)
{
    // An accent given as bytes, with whether black text is expected on it.
    struct Case {
        const char *name;
        Bytes accent;
        bool black;
    } cases[] = {
        {"bright yellow", {255, 235, 59}, true}, {"light green", {144, 238, 144}, true},
        {"cyan", {0, 200, 220}, true},           {"white", {255, 255, 255}, true},
        {"Dark's orange", {255, 108, 0}, true},  {"Light's orange", {230, 90, 0}, false},
        {"navy", {20, 40, 120}, false},          {"blue", {0, 120, 215}, false},
        {"grey 148", {148, 148, 148}, false},    {"grey 149", {149, 149, 149}, true},
        {"black", {0, 0, 0}, false},
    };
    vesk_gui_theme_apply(ctx, vesk_gui_theme_get(0));
    const int win = k_gui_add_window(ctx, "W", 0, 0, 200, 100);
    const int button = k_gui_add_button(ctx, win, "SEND", 0, 0, 50, 20, K_GUI_SHAPE_ROUNDED, NULL, NULL);
    // The 148/149 border follows the 3:1 rule. Grey 148 has a relative luminance of about 0.296
    // and a ratio of 1.05/0.346 ≈ 3.03, so it keeps white. Grey 149 is about 0.301, giving ≈ 2.99,
    // so it turns black.
    for (const Case &c : cases) {
        const ALLEGRO_COLOR accent = al_map_rgb(c.accent.r, c.accent.g, c.accent.b);
        // The text is pure black or pure white, so checking single channels is enough to tell
        // which.
        const float want = c.black ? 0.0f : 1.0f;
        const ALLEGRO_COLOR text = vesk_gui_theme_text_on(accent);
        EXPECT_FLOAT_EQ(text.r, want) << c.name;
        EXPECT_FLOAT_EQ(text.b, want) << c.name;
        /* The environment's colour as the accent: every state of the accent button carries that text. */
        vesk_gui_theme_set_accent(1, accent);
        vesk_gui_theme_apply(ctx, vesk_gui_theme_get(0));
        vesk_gui_theme_style_accent_button(ctx, button);
        const K_GUI_THEME &t = *k_gui_widget_theme(k_gui_get_widget(ctx, button));
        for (const ALLEGRO_COLOR &state : {t.text_normal, t.text_hover, t.text_active})
            EXPECT_FLOAT_EQ(state.g, want) << c.name;
    }
}

TEST(VeskGuiTheme, CoreColoursBecomeAllegroColours)
{
    // The hex channels DC, 50 and 3C are 220, 80 and 60, and a colour given without alpha comes
    // out opaque.
    const ALLEGRO_COLOR c = vesk_gui_color(vesk_color_html("#DC503C"));
    EXPECT_FLOAT_EQ(c.r, 220 / 255.0f);
    EXPECT_FLOAT_EQ(c.g, 80 / 255.0f);
    EXPECT_FLOAT_EQ(c.b, 60 / 255.0f);
    EXPECT_FLOAT_EQ(c.a, 1.0f);
}

} // namespace
