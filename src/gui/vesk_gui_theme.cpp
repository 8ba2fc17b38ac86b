/*
 * Keeps a fixed table of colour themes and one current theme: a copy of a table row, optionally
 * with an accent laid over its accent and border colours. vesk_gui_theme_apply picks the row and
 * recomputes that copy. It then pushes the copy into the toolkit as the default widget style, the
 * tooltip and scrollbar colours, and one style per role built by vesk_gui_theme_role_style. Some
 * role colours (running, git states, pull text) are fixed rather than taken from the theme.
 * vesk_gui_theme_set_accent only recomputes the copy and pushes nothing into a context. The file
 * also derives button styles by lightening and darkening a base colour, picks black or white text
 * by contrast, and draws a plain coloured box widget.
 */
#include "vesk_gui_theme.h"

#include <math.h>

#include <allegro5/allegro_primitives.h>

namespace {

// The box takes its colour and corner radii from the widget's own theme, so restyling the widget
// recolours it. A fully transparent normal background draws nothing.
void _draw_colour_box(K_GUI_WIDGET *widget, float x, float y, ALLEGRO_FONT *, void *)
{
    const K_GUI_THEME &t = *k_gui_widget_theme(widget);
    if (t.bg_normal.a <= 0.0f)
        return;
    al_draw_filled_rounded_rectangle(x, y, x + widget->w, y + widget->h, t.corner_rx, t.corner_ry, t.bg_normal);
}

// Scales 0 to 255 components to Allegro's 0 to 1 floats at compile time; for example, rgb(51, 102,
// 204) gives 0.2, 0.4, 0.8.
constexpr ALLEGRO_COLOR rgb(int r, int g, int b, float a = 1.0f)
{
    return ALLEGRO_COLOR{r / 255.0f, g / 255.0f, b / 255.0f, a};
}

// Each row gives a name, then its colours in the field order of VESK_GUI_THEME.
// vesk_gui_theme_slot depends on that order, since it reads the colours as one array starting at
// background.
const VESK_GUI_THEME s_theme_table[VESK_GUI_THEME_COUNT] = {
    {"Dark", rgb(25, 28, 35), rgb(33, 37, 46), rgb(20, 22, 30), rgb(55, 60, 75), rgb(255, 108, 0),
     rgb(220, 223, 228), rgb(110, 115, 130), rgb(45, 50, 62), rgb(55, 60, 75), rgb(255, 108, 0),
     rgb(255, 138, 40), rgb(255, 255, 255), rgb(255, 255, 255), rgb(40, 43, 55, 0.90f), rgb(100, 105, 125, 0.90f)},
    {"Light", rgb(240, 240, 242), rgb(255, 255, 255), rgb(245, 245, 248), rgb(200, 205, 215), rgb(230, 90, 0),
     rgb(30, 35, 45), rgb(140, 145, 155), rgb(230, 232, 238), rgb(218, 222, 230), rgb(230, 90, 0),
     rgb(255, 120, 30), rgb(0, 0, 0), rgb(0, 0, 0), rgb(210, 212, 218, 0.95f), rgb(160, 165, 175, 0.95f)},
    {"Solarized Dark", rgb(0, 43, 54), rgb(7, 54, 66), rgb(0, 34, 45), rgb(38, 80, 96), rgb(181, 137, 0),
     rgb(147, 161, 161), rgb(88, 110, 117), rgb(18, 65, 78), rgb(28, 75, 88), rgb(38, 139, 210),
     rgb(68, 159, 230), rgb(253, 246, 227), rgb(253, 246, 227), rgb(10, 60, 72, 0.90f), rgb(60, 100, 115, 0.90f)},
    {"High Contrast", rgb(0, 0, 0), rgb(15, 15, 15), rgb(0, 0, 0), rgb(160, 160, 160), rgb(255, 220, 0),
     rgb(255, 255, 255), rgb(140, 140, 140), rgb(30, 30, 30), rgb(50, 50, 50), rgb(255, 220, 0),
     rgb(255, 255, 0), rgb(255, 255, 255), rgb(255, 255, 255), rgb(30, 30, 30, 0.95f), rgb(180, 180, 180, 0.95f)},
    {"Monokai", rgb(39, 40, 34), rgb(49, 50, 44), rgb(35, 36, 30), rgb(75, 76, 68), rgb(249, 38, 114),
     rgb(248, 248, 242), rgb(117, 113, 94), rgb(60, 62, 54), rgb(72, 74, 64), rgb(166, 226, 46),
     rgb(102, 217, 239), rgb(255, 255, 255), rgb(255, 255, 255), rgb(55, 56, 48, 0.90f), rgb(95, 96, 86, 0.90f)},
    {"Nord", rgb(46, 52, 64), rgb(59, 66, 82), rgb(40, 46, 58), rgb(76, 86, 106), rgb(136, 192, 208),
     rgb(216, 222, 233), rgb(108, 118, 138), rgb(67, 76, 94), rgb(76, 86, 106), rgb(129, 161, 193),
     rgb(163, 190, 140), rgb(236, 239, 244), rgb(236, 239, 244), rgb(55, 62, 78, 0.90f), rgb(95, 105, 125, 0.90f)},
    {"Dracula", rgb(40, 42, 54), rgb(68, 71, 90), rgb(33, 34, 44), rgb(98, 114, 164), rgb(189, 147, 249),
     rgb(248, 248, 242), rgb(108, 113, 140), rgb(55, 57, 72), rgb(68, 71, 90), rgb(255, 121, 198),
     rgb(139, 233, 253), rgb(255, 255, 255), rgb(255, 255, 255), rgb(50, 52, 66, 0.90f), rgb(110, 115, 150, 0.90f)},
    {"Gruvbox Dark", rgb(40, 40, 40), rgb(50, 48, 47), rgb(29, 32, 33), rgb(80, 73, 69), rgb(215, 153, 33),
     rgb(235, 219, 178), rgb(146, 131, 116), rgb(60, 56, 54), rgb(80, 73, 69), rgb(254, 128, 25),
     rgb(184, 187, 38), rgb(251, 241, 199), rgb(251, 241, 199), rgb(55, 52, 50, 0.90f), rgb(100, 92, 85, 0.90f)},
};

/* Green of a toolbar button whose tool is running. */
constexpr ALLEGRO_COLOR RUNNING_GREEN = rgb(40, 180, 60);
constexpr ALLEGRO_COLOR WHITE = rgb(255, 255, 255);
constexpr ALLEGRO_COLOR BLACK = rgb(0, 0, 0);
// Fully transparent: label and strip styles use it to draw no background or border.
constexpr ALLEGRO_COLOR CLEAR = rgb(0, 0, 0, 0);
/* Text of the pull count: stands out from the dim status text in every theme. */
constexpr ALLEGRO_COLOR PULL_TEXT = rgb(255, 200, 60);
/* The git button by git state 1 to 4, the same in every theme so that a state reads alike everywhere. */
struct GitColours {
    ALLEGRO_COLOR bg, text;
};
// The git roles must stay consecutive in the role list, from CLEAN to NO_REPO, because a row of
// GIT_COLOURS is found by subtracting VESK_GUI_ROLE_GIT_CLEAN.
constexpr int GIT_ROLES = VESK_GUI_ROLE_GIT_NO_REPO - VESK_GUI_ROLE_GIT_CLEAN + 1;
constexpr GitColours GIT_COLOURS[GIT_ROLES] = {
    {rgb(40, 180, 60), WHITE},
    {rgb(255, 180, 40), BLACK},
    {rgb(80, 160, 255), WHITE},
    {rgb(220, 80, 60), WHITE},
};
static_assert(VESK_GUI_ROLE_COUNT <= K_GUI_ROLE_MAX, "the toolkit keeps a style for every role");
/* The least contrast ratio white text on an accent may have before it turns black. */
constexpr float MIN_TEXT_CONTRAST = 3.0f;

// The recomputed copy handed out by vesk_gui_theme_current; the table itself is never changed.
VESK_GUI_THEME s_theme_current;
int s_theme_ready = 0;
int s_theme_index = 0;
int s_accent_on = 0;
// Kept while the accent is off, but read only when s_accent_on is set.
ALLEGRO_COLOR s_accent_color = rgb(0, 0, 0);

// Moves each channel toward 1 by the fraction x and keeps alpha; for example, 0.4 lightened by
// 0.15 gives 0.4 + 0.6 * 0.15 = 0.49.
ALLEGRO_COLOR _color_lighten(ALLEGRO_COLOR c, float x)
{
    return ALLEGRO_COLOR{c.r + (1.0f - c.r) * x, c.g + (1.0f - c.g) * x, c.b + (1.0f - c.b) * x, c.a};
}

// Scales each channel toward 0 and keeps alpha; for example, 0.4 darkened by 0.10 gives 0.36.
ALLEGRO_COLOR _color_darken(ALLEGRO_COLOR c, float x)
{
    return ALLEGRO_COLOR{(1.0f - x) * c.r, (1.0f - x) * c.g, (1.0f - x) * c.b, c.a};
}

/* The relative luminance of an sRGB colour: 0 for black, 1 for white, weighted as the eye sees the primaries. */
float _luminance(ALLEGRO_COLOR c)
{
    // Undoes the sRGB curve per channel: a straight segment up to 0.04045, then a 2.4 power.
    auto linear = [](float v) { return v <= 0.04045f ? v / 12.92f : powf((v + 0.055f) / 1.055f, 2.4f); };
    return 0.2126f * linear(c.r) + 0.7152f * linear(c.g) + 0.0722f * linear(c.b);
}

// An out-of-range index falls back to row 0 here, whereas vesk_gui_theme_get clamps to the nearer
// end.
void _theme_recompute()
{
    if (s_theme_index < 0 || s_theme_index >= VESK_GUI_THEME_COUNT)
        s_theme_index = 0;
    s_theme_current = s_theme_table[s_theme_index];
    if (s_accent_on) {
        s_theme_current.accent = s_accent_color;
        s_theme_current.border_hover = s_accent_color;
        s_theme_current.border_active = _color_lighten(s_accent_color, 0.15f);
    }
}

/* Text over the window body: no background or border in any state. */
K_GUI_THEME _label_style(ALLEGRO_COLOR text)
{
    return k_gui_make_theme(CLEAR, CLEAR, CLEAR, CLEAR, CLEAR, CLEAR, text, text, text, 0.0f, 0.0f, 0.0f);
}

} // namespace

// Clamps to the nearer end: a negative index gives the first row, and a too-large one gives the
// last row.
const VESK_GUI_THEME *vesk_gui_theme_get(int index)
{
    if (index < 0)
        index = 0;
    if (index >= VESK_GUI_THEME_COUNT)
        index = VESK_GUI_THEME_COUNT - 1;
    return &s_theme_table[index];
}

ALLEGRO_COLOR vesk_gui_theme_slot(const VESK_GUI_THEME *theme, int slot)
{
    const ALLEGRO_COLOR *slots = &theme->background;
    // A slot outside 0 to VESK_GUI_THEME_SLOTS - 1 answers with the background colour instead of
    // reading past the fields.
    return slot >= 0 && slot < VESK_GUI_THEME_SLOTS ? slots[slot] : theme->background;
}

const VESK_GUI_THEME *vesk_gui_theme_current(void)
{
    if (!s_theme_ready) {
        /* Before the first apply the module still answers with the first row. */
        s_theme_current = s_theme_table[0];
        s_theme_ready = 1;
        s_theme_index = 0;
    }
    return &s_theme_current;
}

K_GUI_THEME vesk_gui_theme_default_style(void)
{
    const VESK_GUI_THEME *t = vesk_gui_theme_current();
    return k_gui_make_theme(t->widget_bg, t->widget_bg_hover, t->widget_bg_active, t->border, t->border_hover,
                            t->border_active, t->text, t->text_hover, t->text_active, 1.0f, 4.0f, 4.0f);
}

// Rows are matched by address, so a copy of a row (not a pointer into the table) selects row 0.
// The copy is recomputed before vesk_gui_theme_default_style reads it, so the pushed styles use
// the new row and accent.
void vesk_gui_theme_apply(K_GUI_CTX *ctx, const VESK_GUI_THEME *theme)
{
    if (!ctx || !theme)
        return;
    s_theme_index = 0;
    for (int i = 0; i < VESK_GUI_THEME_COUNT; i++)
        if (theme == &s_theme_table[i]) {
            s_theme_index = i;
            break;
        }
    _theme_recompute();
    s_theme_ready = 1;
    const K_GUI_THEME style = vesk_gui_theme_default_style();
    k_gui_set_theme(ctx, &style);
    K_GUI_STYLE &s = ctx->style;
    s.tooltip_bg = s_theme_current.panel_bg;
    s.tooltip_border = s_theme_current.border;
    s.tooltip_text = s_theme_current.text;
    s.scrollbar_track_color = s_theme_current.scrollbar_track;
    s.global_scrollbar_track_color = s_theme_current.scrollbar_track;
    s.scrollbar_thumb_color = s_theme_current.scrollbar_thumb;
    s.global_scrollbar_thumb_color = s_theme_current.scrollbar_thumb;
    /* Widgets with a role read its style when drawn and plain ones take the new default here: all show the new
     * theme on the very next frame, without a window restyling anything. */
    for (int role = VESK_GUI_ROLE_PLAIN + 1; role < VESK_GUI_ROLE_COUNT; role++) {
        const K_GUI_THEME role_style = vesk_gui_theme_role_style(role);
        k_gui_set_role_style(ctx, role, &role_style);
    }
    k_gui_apply_theme(ctx);
}

void vesk_gui_theme_init(K_GUI_CTX *ctx)
{
    vesk_gui_theme_apply(ctx, vesk_gui_theme_get(0));
}

// Turning the accent off keeps the stored colour; the toolkit sees any change only through a later
// apply.
void vesk_gui_theme_set_accent(int on, ALLEGRO_COLOR color)
{
    s_accent_on = on ? 1 : 0;
    if (on)
        s_accent_color = color;
    _theme_recompute();
    s_theme_ready = 1;
}

// Hover lightens the background by 15% and its border by 30%; pressing darkens the background by
// 10% and lightens the border by 20%. At rest the border matches the base.
K_GUI_THEME vesk_gui_theme_button_style(ALLEGRO_COLOR base, ALLEGRO_COLOR text)
{
    return k_gui_make_theme(base, _color_lighten(base, 0.15f), _color_darken(base, 0.10f), base,
                            _color_lighten(base, 0.30f), _color_lighten(base, 0.20f), text, text, text, 0.0f, 4.0f,
                            4.0f);
}

// Leaves *out unchanged when any of the three pointers is NULL.
void vesk_gui_theme_solid_button_style(K_GUI_THEME *out, const ALLEGRO_COLOR *base, const ALLEGRO_COLOR *text)
{
    if (out && base && text)
        *out = vesk_gui_theme_button_style(*base, *text);
}

// Reads the current theme and accent at call time, so a caller must call it again after a theme or
// accent change. Roles not listed in the switch, including PLAIN, get the default style.
K_GUI_THEME vesk_gui_theme_role_style(int role)
{
    const VESK_GUI_THEME &t = *vesk_gui_theme_current();
    switch (role) {
    case VESK_GUI_ROLE_ACCENT:
        return vesk_gui_theme_button_style(t.accent, vesk_gui_theme_text_on(t.accent));
    case VESK_GUI_ROLE_RUNNING:
        return vesk_gui_theme_button_style(RUNNING_GREEN, WHITE);
    case VESK_GUI_ROLE_GIT_CLEAN:
    case VESK_GUI_ROLE_GIT_CHANGES:
    case VESK_GUI_ROLE_GIT_AHEAD:
    case VESK_GUI_ROLE_GIT_NO_REPO: {
        const GitColours &c = GIT_COLOURS[role - VESK_GUI_ROLE_GIT_CLEAN];
        return vesk_gui_theme_button_style(c.bg, c.text);
    }
    case VESK_GUI_ROLE_DIM_LABEL:
        return _label_style(t.text_dim);
    case VESK_GUI_ROLE_PULL_LABEL:
        return _label_style(PULL_TEXT);
    case VESK_GUI_ROLE_TEXT_LABEL:
        return _label_style(t.text);
    // Without an accent every colour is transparent and the corners are square, so the strip
    // disappears.
    case VESK_GUI_ROLE_ENV_STRIP: {
        /* the environment's colour is the accent while one is in force */
        const ALLEGRO_COLOR c = s_accent_on ? s_accent_color : CLEAR;
        const float r = s_accent_on ? 2.0f : 0.0f;
        return k_gui_make_theme(c, c, c, c, c, c, c, c, c, 0.0f, r, r);
    }
    case VESK_GUI_ROLE_ENV_COMBO: {
        // With an accent, the combo's border takes the accent colour at every state and widens
        // from 1.0 to 1.5.
        const ALLEGRO_COLOR b = s_accent_on ? s_accent_color : t.border;
        return k_gui_make_theme(t.widget_bg, t.widget_bg, t.widget_bg, b, b, b, t.text, t.text, t.text,
                                s_accent_on ? 1.5f : 1.0f, 4.0f, 4.0f);
    }
    default:
        return vesk_gui_theme_default_style();
    }
}

// State 1 maps to GIT_CLEAN and each following state to the next git role; 0, a negative state or
// one past GIT_ROLES gives PLAIN.
int vesk_gui_theme_git_role(int state)
{
    return state >= 1 && state <= GIT_ROLES ? VESK_GUI_ROLE_GIT_CLEAN + state - 1 : VESK_GUI_ROLE_PLAIN;
}

void vesk_gui_theme_style_accent_button(K_GUI_CTX *ctx, int widget_id)
{
    if (ctx && widget_id >= 0)
        k_gui_widget_set_role(ctx, widget_id, VESK_GUI_ROLE_ACCENT);
}

// White's luminance is 1, so white's contrast is 1.05 over the background's luminance plus 0.05. A
// luminance of 0.3 gives 1.05 / 0.35 = 3.0 and keeps white; 0.4 gives about 2.33 and switches to
// black.
ALLEGRO_COLOR vesk_gui_theme_text_on(ALLEGRO_COLOR background)
{
    /* The contrast ratio of two colours is (lighter + 0.05) / (darker + 0.05) of their luminances; below the
     * ratio WCAG asks of large text and controls, black always has the higher one. */
    const float white_contrast = 1.05f / (_luminance(background) + 0.05f);
    return white_contrast >= MIN_TEXT_CONTRAST ? WHITE : BLACK;
}

void vesk_gui_theme_style_running(K_GUI_CTX *ctx, int widget_id, int running)
{
    if (ctx && widget_id >= 0)
        k_gui_widget_set_role(ctx, widget_id, running ? VESK_GUI_ROLE_RUNNING : VESK_GUI_ROLE_PLAIN);
}

// Copies the four components unchanged, with no scaling.
ALLEGRO_COLOR vesk_gui_color(VESK_COLOR color)
{
    return ALLEGRO_COLOR{color.r, color.g, color.b, color.a};
}

// The box is given no user data and its colour comes from the widget's style, so a caller colours
// it by setting a style or role.
int vesk_gui_add_colour_box(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h)
{
    return k_gui_add_custom(ctx, window_id, x, y, w, h, _draw_colour_box, NULL);
}
