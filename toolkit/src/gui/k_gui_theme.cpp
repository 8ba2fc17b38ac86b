/* Themes and the style block with their defaults, the operations that build and install themes, and the theme
 * file that keeps the default theme and the style as JSON. */
#include <float.h>
#include <limits.h>
#include <math.h>
#include <string.h>

#include <string>

#include "k_common.h"
#include "k_gui_internal.h"
#include "k_platform.h"

namespace {

/* Largest theme file read. */
constexpr size_t THEME_FILE_MAX = 1048576;

// Each int is cast to unsigned char before mapping, so values outside 0..255 wrap rather than
// clamp (256 becomes 0, -1 becomes 255).
ALLEGRO_COLOR rgba(int r, int g, int b, int a)
{
    return al_map_rgba((unsigned char)r, (unsigned char)g, (unsigned char)b, (unsigned char)a);
}

// Same as rgba, but al_map_rgb makes the colour fully opaque.
ALLEGRO_COLOR rgb(int r, int g, int b)
{
    return al_map_rgb((unsigned char)r, (unsigned char)g, (unsigned char)b);
}

/* The style members of the theme file in their written order, with how each is read. */
enum class Member { Float, Int, Color };
// One row per style field: the JSON key, the byte offset into K_GUI_STYLE, and the type the save
// and load loops use to read and write the bytes at that offset. The type must match the field's
// declared type, since the bytes are reinterpreted through it.
struct StyleMember {
    const char *key;
    size_t offset;
    Member type;
};

// Stringizing the field name makes the JSON key always equal the field's name, and offsetof gives
// the address the loops add to the style's base pointer.
#define K_STYLE_F(name) {#name, offsetof(K_GUI_STYLE, name), Member::Float}
#define K_STYLE_I(name) {#name, offsetof(K_GUI_STYLE, name), Member::Int}
#define K_STYLE_C(name) {#name, offsetof(K_GUI_STYLE, name), Member::Color}

// The order here is the order members appear in a saved file. Style fields absent from this table,
// such as the tooltip ones set in _default_style, are neither written nor read by the theme file.
const StyleMember style_members[] = {
    K_STYLE_F(titlebar_h),
    K_STYLE_F(min_win_w),
    K_STYLE_F(min_win_h),
    K_STYLE_F(title_padding),
    K_STYLE_F(title_max_w_reserve),
    K_STYLE_F(tb_btn_size),
    K_STYLE_F(tb_btn_spacing),
    K_STYLE_F(tb_btn_right_margin),
    K_STYLE_F(tb_btn_glyph_thickness),
    K_STYLE_F(scrollbar_size),
    K_STYLE_F(scrollbar_thumb_min),
    K_STYLE_F(scrollbar_thumb_padding),
    K_STYLE_F(scrollbar_thumb_corner_r),
    K_STYLE_C(scrollbar_track_color),
    K_STYLE_C(scrollbar_thumb_color),
    K_STYLE_F(global_scrollbar_size),
    K_STYLE_F(global_scrollbar_thumb_min),
    K_STYLE_F(global_scrollbar_thumb_padding),
    K_STYLE_F(global_scrollbar_thumb_corner_r),
    K_STYLE_F(global_scrollbar_border_thickness),
    K_STYLE_C(global_scrollbar_track_color),
    K_STYLE_C(global_scrollbar_thumb_color),
    K_STYLE_C(global_scrollbar_thumb_border_color),
    K_STYLE_F(grip_size),
    K_STYLE_F(grip_line_thickness),
    K_STYLE_C(grip_color),
    K_STYLE_F(slider_track_size),
    K_STYLE_F(slider_track_corner_r),
    K_STYLE_F(slider_track_border_thickness),
    K_STYLE_F(slider_handle_min_r),
    K_STYLE_F(slider_handle_edge_offset),
    K_STYLE_F(slider_handle_border_thickness),
    K_STYLE_F(slider_value_label_offset),
    K_STYLE_F(textarea_padding),
    K_STYLE_F(textarea_cursor_width),
    K_STYLE_F(textarea_cursor_blink_period),
    K_STYLE_F(checkbox_max_size),
    K_STYLE_F(checkbox_mark_margin),
    K_STYLE_F(checkbox_mark_thickness),
    K_STYLE_F(checkbox_label_gap),
    K_STYLE_F(checkbox_label_offset),
    K_STYLE_F(radio_circle_min_r),
    K_STYLE_F(radio_circle_border_thickness),
    K_STYLE_F(radio_inner_offset),
    K_STYLE_F(radio_label_gap),
    K_STYLE_F(listbox_default_item_height),
    K_STYLE_F(radiolist_default_item_height),
    K_STYLE_I(combobox_max_visible),
    K_STYLE_I(dropmenu_max_visible),
    /* the file has it here, although the record keeps it further down */
    K_STYLE_I(shape_mode),
    K_STYLE_F(item_text_padding),
    K_STYLE_F(item_selection_inset),
    K_STYLE_F(item_height_pad),
    K_STYLE_F(dropdown_arrow_reserve),
    K_STYLE_F(dropdown_arrow_thickness),
    K_STYLE_F(dropdown_arrow_half_h),
    K_STYLE_F(dropdown_arrow_half_w),
    K_STYLE_F(dropdown_border_thickness),
    K_STYLE_F(label_padding),
    K_STYLE_F(link_underline_thickness),
    K_STYLE_C(link_color_normal),
    K_STYLE_C(link_color_hover),
    K_STYLE_F(scroll_step),
    K_STYLE_F(global_scroll_step),
    K_STYLE_F(combobox_max_dropdown_width),
};

#undef K_STYLE_F
#undef K_STYLE_I
#undef K_STYLE_C

/* The theme's colour members in their written order. */
struct ThemeColor {
    const char *key;
    // A pointer to member lets one loop both read a field for saving and assign it when loading.
    ALLEGRO_COLOR K_GUI_THEME::*field;
};
// selection_color is included here even though k_gui_make_theme takes no parameter for it.
const ThemeColor theme_colors[] = {
    {"bg_normal", &K_GUI_THEME::bg_normal},         {"bg_hover", &K_GUI_THEME::bg_hover},
    {"bg_active", &K_GUI_THEME::bg_active},         {"border_normal", &K_GUI_THEME::border_normal},
    {"border_hover", &K_GUI_THEME::border_hover},   {"border_active", &K_GUI_THEME::border_active},
    {"text_normal", &K_GUI_THEME::text_normal},     {"text_hover", &K_GUI_THEME::text_hover},
    {"text_active", &K_GUI_THEME::text_active},     {"selection_color", &K_GUI_THEME::selection_color},
};
struct ThemeNumber {
    const char *key;
    // The float members share the same pointer-to-member scheme as the colours, so saving and
    // loading walk the same list.
    float K_GUI_THEME::*field;
};
const ThemeNumber theme_numbers[] = {
    {"border_thickness", &K_GUI_THEME::border_thickness},
    {"corner_rx", &K_GUI_THEME::corner_rx},
    {"corner_ry", &K_GUI_THEME::corner_ry},
};

/* A JSON number as a colour component: toward zero, held in range, then its low eight bits. */
unsigned char _color_component(const cJSON *item)
{
    // 0 is the fallback handed to k_json_int. After that, masking keeps the low eight bits, so 300
    // becomes 44 and -1 becomes 255.
    return (unsigned char)(k_json_int(item, 0) & 0xFF);
}

// Copies the context's default theme by value into every window, and into each widget that has no
// theme of its own. Later edits to ctx->default_theme reach them only when this runs again.
void _theme_into_every_window(K_GUI_CTX *ctx)
{
    list_foreach(wnode, ctx->windows)
    {
        K_GUI_WINDOW *win = (K_GUI_WINDOW *)wnode->ptr;
        win->theme = ctx->default_theme;
        list_foreach(node, win->widgets)
        {
            K_GUI_WIDGET *widget = (K_GUI_WIDGET *)node->ptr;
            // own_theme is set by k_gui_widget_set_theme and cleared by k_gui_widget_set_role.
            // Widgets carrying it keep their theme here.
            if (!widget->own_theme)
                widget->theme = ctx->default_theme;
        }
    }
}

} // namespace

/* ---- defaults ---- */

void _default_theme(K_GUI_THEME *t)
{
    // A null theme is ignored without a message.
    if (!t)
        return;
    // Background colours are slightly translucent (alpha 230 to 250 of 255), while borders and
    // text are opaque.
    t->bg_normal = rgba(50, 50, 60, 230);
    t->bg_hover = rgba(70, 70, 85, 240);
    t->bg_active = rgba(90, 90, 110, 250);
    t->border_normal = rgb(120, 120, 140);
    t->border_hover = rgb(160, 160, 180);
    t->border_active = rgb(200, 200, 220);
    t->text_normal = rgb(220, 220, 220);
    t->text_hover = rgb(255, 255, 255);
    t->text_active = rgb(255, 255, 255);
    t->border_thickness = 1;
    t->corner_rx = 4;
    t->corner_ry = 4;
    t->selection_color = rgba(50, 100, 200, 120);
}

// Every role not marked in role_set gets a fresh copy of the default theme. Roles
// k_gui_set_role_style has stored keep theirs, so this must run after each change to
// default_theme.
void _roles_follow_default(K_GUI_CTX *ctx)
{
    for (int role = 0; role < K_GUI_ROLE_MAX; role++)
        if (!ctx->role_set[role])
            ctx->role_styles[role] = ctx->default_theme;
}

// Backgrounds and borders are fully transparent, so a titlebar button shows only its glyph until
// hovered. Hover and active lay translucent white (alpha 40 and 80) over the titlebar.
void _default_tb_button_theme(K_GUI_THEME *t)
{
    if (!t)
        return;
    t->bg_normal = rgba(0, 0, 0, 0);
    t->bg_hover = rgba(255, 255, 255, 40);
    t->bg_active = rgba(255, 255, 255, 80);
    t->border_normal = rgba(0, 0, 0, 0);
    t->border_hover = rgba(0, 0, 0, 0);
    t->border_active = rgba(0, 0, 0, 0);
    t->text_normal = rgb(200, 200, 200);
    t->text_hover = rgb(255, 255, 255);
    t->text_active = rgb(255, 255, 255);
    t->border_thickness = 0;
    t->corner_rx = 2;
    t->corner_ry = 2;
    t->selection_color = rgba(0, 0, 0, 0);
}

void _default_tb_close_theme(K_GUI_THEME *t)
{
    if (!t)
        return;
    // The close theme starts from the plain button theme, which fills every field. Only the hover
    // and active backgrounds are then replaced with red.
    _default_tb_button_theme(t);
    t->bg_hover = rgba(232, 17, 35, 220);
    t->bg_active = rgba(200, 10, 25, 255);
}

void _default_style(K_GUI_STYLE *s)
{
    if (!s)
        return;
    s->titlebar_h = 28;
    s->min_win_w = 120;
    s->min_win_h = 60;
    s->title_padding = 8;
    s->title_max_w_reserve = 16;
    s->tb_btn_size = 0;
    s->tb_btn_spacing = 2;
    s->tb_btn_right_margin = 4;
    s->tb_btn_glyph_thickness = 1.5f;
    s->scrollbar_size = 12;
    s->scrollbar_thumb_min = 16;
    s->scrollbar_thumb_padding = 2;
    s->scrollbar_thumb_corner_r = 3;
    s->scrollbar_track_color = rgba(40, 40, 50, 200);
    s->scrollbar_thumb_color = rgba(120, 120, 140, 220);
    s->global_scrollbar_size = 14;
    s->global_scrollbar_thumb_min = 20;
    s->global_scrollbar_thumb_padding = 2;
    s->global_scrollbar_thumb_corner_r = 4;
    s->global_scrollbar_border_thickness = 1;
    s->global_scrollbar_track_color = rgba(30, 30, 40, 200);
    s->global_scrollbar_thumb_color = rgba(100, 100, 120, 220);
    s->global_scrollbar_thumb_border_color = rgb(140, 140, 160);
    s->grip_size = 12;
    s->grip_line_thickness = 1;
    s->grip_color = rgba(160, 160, 180, 200);
    s->slider_track_size = 6;
    s->slider_track_corner_r = 3;
    s->slider_track_border_thickness = 1;
    s->slider_handle_min_r = 4;
    s->slider_handle_edge_offset = 2;
    s->slider_handle_border_thickness = 1.5f;
    s->slider_value_label_offset = 8;
    // The tooltip values below get their defaults only here, because the theme file never carries
    // them.
    s->tooltip_delay = 0.6f;
    s->tooltip_bg = rgba(28, 30, 36, 240);
    s->tooltip_border = rgb(110, 115, 130);
    s->tooltip_text = rgb(225, 225, 230);
    s->tooltip_max_w = 480;
    s->textarea_padding = 4;
    s->textarea_cursor_width = 2;
    s->textarea_cursor_blink_period = 1;
    s->checkbox_max_size = 20;
    s->checkbox_mark_margin = 4;
    s->checkbox_mark_thickness = 2;
    s->checkbox_label_gap = 10;
    s->checkbox_label_offset = 6;
    s->radio_circle_min_r = 4;
    s->radio_circle_border_thickness = 1.5f;
    s->radio_inner_offset = 3;
    s->radio_label_gap = 6;
    s->listbox_default_item_height = 20;
    s->radiolist_default_item_height = 22;
    s->combobox_max_visible = 6;
    s->dropmenu_max_visible = 12;
    s->item_text_padding = 6;
    s->item_selection_inset = 1;
    s->item_height_pad = 4;
    s->dropdown_arrow_reserve = 16;
    s->dropdown_arrow_thickness = 1.5f;
    s->dropdown_arrow_half_h = 3;
    s->dropdown_arrow_half_w = 5;
    s->dropdown_border_thickness = 1;
    s->shape_mode = -1;
    s->label_padding = 4;
    s->link_underline_thickness = 1;
    s->link_color_normal = rgb(80, 140, 220);
    s->link_color_hover = rgb(120, 180, 255);
    s->scroll_step = 20;
    s->global_scroll_step = 30;
    s->combobox_max_dropdown_width = 0;
}

/* ---- colours ---- */

ALLEGRO_COLOR _color_with_alpha(ALLEGRO_COLOR color, float alpha)
{
    // Only the alpha changes; r, g and b are kept as they are.
    color.a = alpha;
    return color;
}

// A t at or below 0 returns a, and at or above 1 returns b, so the result never extrapolates. For
// example, t = 0.25 between r = 0.2 and r = 0.6 gives r = 0.3.
ALLEGRO_COLOR _color_lerp(ALLEGRO_COLOR a, ALLEGRO_COLOR b, float t)
{
    if (t <= 0)
        return a;
    if (t >= 1)
        return b;
    ALLEGRO_COLOR c;
    c.r = a.r + (b.r - a.r) * t;
    c.g = a.g + (b.g - a.g) * t;
    c.b = a.b + (b.b - a.b) * t;
    c.a = a.a + (b.a - a.a) * t;
    return c;
}

/* ---- themes ---- */

K_GUI_THEME k_gui_make_theme(ALLEGRO_COLOR bg_normal, ALLEGRO_COLOR bg_hover, ALLEGRO_COLOR bg_active,
                             ALLEGRO_COLOR border_normal, ALLEGRO_COLOR border_hover, ALLEGRO_COLOR border_active,
                             ALLEGRO_COLOR text_normal, ALLEGRO_COLOR text_hover, ALLEGRO_COLOR text_active,
                             float border_thickness, float corner_rx, float corner_ry)
{
    K_GUI_THEME t;
    t.bg_normal = bg_normal;
    t.bg_hover = bg_hover;
    t.bg_active = bg_active;
    t.border_normal = border_normal;
    t.border_hover = border_hover;
    t.border_active = border_active;
    t.text_normal = text_normal;
    t.text_hover = text_hover;
    t.text_active = text_active;
    t.border_thickness = border_thickness;
    t.corner_rx = corner_rx;
    t.corner_ry = corner_ry;
    // selection_color is not a parameter; it gets the same value _default_theme uses.
    t.selection_color = rgba(50, 100, 200, 120);
    return t;
}

// Stores the theme as the context default, re-syncs the unset roles and requests a frame. It then
// derives the scrollbar colours and the titlebar button text colours from it. Windows and widgets
// keep their old copies until k_gui_apply_theme runs.
void k_gui_set_theme(K_GUI_CTX *ctx, const K_GUI_THEME *theme)
{
    k_assert(ctx, return);
    k_assert(theme, return);
    ctx->default_theme = *theme;
    _roles_follow_default(ctx);
    _kgui_need_frame(ctx);
    K_GUI_STYLE *s = &ctx->style;
    // The alpha is fixed regardless of the theme's own: a bg_normal with alpha 230/255 (about 0.9)
    // becomes 0.78 on the track.
    s->scrollbar_track_color = _color_with_alpha(theme->bg_normal, 0.78f);
    s->scrollbar_thumb_color = _color_with_alpha(theme->border_normal, 0.86f);
    s->global_scrollbar_track_color = _color_with_alpha(theme->bg_active, 0.78f);
    s->global_scrollbar_thumb_color = _color_with_alpha(theme->border_normal, 0.86f);
    s->global_scrollbar_thumb_border_color = _color_with_alpha(theme->text_normal, 0.5f);
    // Only the text colours of both titlebar themes follow the new theme; their backgrounds,
    // including the close button's red, stay as they were.
    for (K_GUI_THEME *tb : {&ctx->tb_btn_theme, &ctx->tb_close_theme}) {
        tb->text_normal = _color_with_alpha(theme->text_normal, 0.8f);
        tb->text_hover = theme->text_hover;
        tb->text_active = theme->text_active;
    }
}

// Pushes the context's titlebar themes and default theme into every window and its widgets. It
// returns early, without requesting a frame, when the context has no windows.
void k_gui_apply_theme(K_GUI_CTX *ctx)
{
    k_assert(ctx, return);
    if (!ctx->windows)
        return;
    list_foreach(wnode, ctx->windows)
    {
        K_GUI_WINDOW *win = (K_GUI_WINDOW *)wnode->ptr;
        win->tb_btn_theme = ctx->tb_btn_theme;
        win->tb_close_theme = ctx->tb_close_theme;
    }
    // This runs after the titlebar copies; widgets with their own theme are left untouched.
    _theme_into_every_window(ctx);
    _kgui_need_frame(ctx);
}

// A frame is requested only when the new theme's bytes differ from the widget's current effective
// theme. The theme is always stored, and own_theme then shields it from k_gui_apply_theme and from
// loading.
void k_gui_widget_set_theme(K_GUI_CTX *ctx, int id, const K_GUI_THEME *theme)
{
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    if (!w || !theme)
        return;
    if (memcmp(k_gui_widget_theme(w), theme, sizeof(*theme)) != 0)
        _kgui_need_frame(ctx);
    w->theme = *theme;
    w->own_theme = 1;
}

void k_gui_set_role_style(K_GUI_CTX *ctx, int role, const K_GUI_THEME *theme)
{
    k_assert(ctx, return);
    k_assert(theme, return);
    // Roles at or below K_GUI_ROLE_PLAIN, or at or beyond K_GUI_ROLE_MAX, are ignored.
    if (role <= K_GUI_ROLE_PLAIN || role >= K_GUI_ROLE_MAX)
        return;
    // Storing a role style byte-identical to the one already set changes nothing, so no frame is
    // requested.
    if (ctx->role_set[role] && memcmp(&ctx->role_styles[role], theme, sizeof(*theme)) == 0)
        return;
    ctx->role_styles[role] = *theme;
    // Marking the role stops _roles_follow_default from overwriting it with the default theme.
    ctx->role_set[role] = 1;
    _kgui_need_frame(ctx);
}

void k_gui_widget_set_role(K_GUI_CTX *ctx, int id, int role)
{
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    if (!w)
        return;
    // An out-of-range role falls back to plain instead of being rejected.
    if (role <= K_GUI_ROLE_PLAIN || role >= K_GUI_ROLE_MAX)
        role = K_GUI_ROLE_PLAIN;
    // The effective theme is captured before any change, so a redraw is requested only if the role
    // switch alters what is drawn.
    const K_GUI_THEME before = *k_gui_widget_theme(w);
    if (w->own_theme) {
        w->own_theme = 0;
        // Setting a role discards the widget's own theme and returns it to the context default.
        w->theme = ctx->default_theme;
    }
    w->role = role;
    // The widget points into the context's role array rather than copying it, so later role style
    // changes reach it without another call here.
    w->role_style = role == K_GUI_ROLE_PLAIN ? NULL : &ctx->role_styles[role];
    if (memcmp(&before, k_gui_widget_theme(w), sizeof(before)) != 0)
        _kgui_need_frame(ctx);
}

int k_gui_widget_get_role(K_GUI_CTX *ctx, int id)
{
    const K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    // -1 means no widget has this id.
    return w ? w->role : -1;
}

/* ---- JSON members ---- */

void _theme_json_put_color(cJSON *object, const char *key, ALLEGRO_COLOR color)
{
    unsigned char c[4];
    // al_unmap_rgba yields 0..255 bytes, written as the four-number array [r, g, b, a] that
    // _theme_json_get_color reads back.
    al_unmap_rgba(color, &c[0], &c[1], &c[2], &c[3]);
    cJSON *array = cJSON_CreateArray();
    // If the array cannot be created, the member is left out of the object without an error.
    if (!array)
        return;
    for (unsigned char component : c)
        cJSON_AddItemToArray(array, cJSON_CreateNumber(component));
    cJSON_AddItemToObject(object, key, array);
}

ALLEGRO_COLOR _theme_json_get_color(const cJSON *object, const char *key, ALLEGRO_COLOR current)
{
    const cJSON *array = cJSON_GetObjectItemCaseSensitive(object, key);
    // A value that is not an array, or has fewer than four elements, keeps the current colour.
    // Elements past the fourth are ignored.
    if (!cJSON_IsArray(array) || cJSON_GetArraySize(array) < 4)
        return current;
    unsigned char c[4];
    for (int i = 0; i < 4; i++)
        c[i] = _color_component(cJSON_GetArrayItem(array, i));
    return al_map_rgba(c[0], c[1], c[2], c[3]);
}

float _theme_json_get_float(const cJSON *object, const char *key, float def)
{
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(object, key);
    // A value that is not a number, or is NaN or infinite, keeps the default.
    if (!cJSON_IsNumber(item) || !isfinite(item->valuedouble))
        return def;
    const double v = item->valuedouble;
    // Values beyond float range also keep the default, so 1e40 does not turn into infinity on the
    // cast.
    if (v > FLT_MAX || v < -FLT_MAX)
        return def;
    return (float)v;
}

int _theme_json_get_int(const cJSON *object, const char *key, int def)
{
    // The default is passed to k_json_int as its fallback.
    return k_json_int(cJSON_GetObjectItemCaseSensitive(object, key), def);
}

/* ---- the theme file ---- */

int k_gui_save_theme_json(K_GUI_CTX *ctx, const char *filepath)
{
    // Returns -1 on null arguments, on a failed root allocation, on a failed print or on a failed
    // write, and 0 otherwise.
    k_assert(ctx, return -1);
    k_assert(filepath, return -1);
    cJSON *root = cJSON_CreateObject();
    if (!root)
        return -1;
    cJSON *theme = cJSON_CreateObject();
    // If the theme or style object cannot be created, that section is left out but the file is
    // still written.
    if (theme) {
        for (const ThemeColor &c : theme_colors)
            _theme_json_put_color(theme, c.key, ctx->default_theme.*c.field);
        for (const ThemeNumber &n : theme_numbers)
            cJSON_AddNumberToObject(theme, n.key, ctx->default_theme.*n.field);
        cJSON_AddItemToObject(root, "theme", theme);
    }
    cJSON *style = cJSON_CreateObject();
    if (style) {
        // Style fields are reached by byte offset from the style's start and read as the type
        // their row names.
        const char *base = (const char *)&ctx->style;
        for (const StyleMember &m : style_members) {
            const char *field = base + m.offset;
            if (m.type == Member::Color)
                _theme_json_put_color(style, m.key, *(const ALLEGRO_COLOR *)field);
            else if (m.type == Member::Int)
                cJSON_AddNumberToObject(style, m.key, *(const int *)field);
            else
                cJSON_AddNumberToObject(style, m.key, *(const float *)field);
        }
        cJSON_AddItemToObject(root, "style", style);
    }
    // The printed string is separate from the tree, so the tree can be deleted before the text is
    // used.
    char *text = cJSON_Print(root);
    cJSON_Delete(root);
    if (!text)
        return -1;
    size_t len = strlen(text);
    // The text is copied so a trailing newline can be added. cJSON_free releases the buffer cJSON
    // allocated.
    std::string out(text, len);
    cJSON_free(text);
    out.push_back('\n');
    // The file is written atomically with owner-only permissions (0600).
    if (!kp_write_file_atomic(filepath, out.data(), out.size(), 0600))
        return -1;
    return 0;
}

int k_gui_load_theme_json(K_GUI_CTX *ctx, const char *filepath)
{
    k_assert(ctx, return -1);
    k_assert(filepath, return -1);
    char *buf = NULL;
    size_t len = 0;
    // Reads at most THEME_FILE_MAX bytes. On any failure buf is freed and -1 returned, but only
    // running out of memory is logged.
    int rc = kp_read_regular_file(filepath, THEME_FILE_MAX, &buf, &len, NULL);
    if (rc != KP_FILE_OK) {
        free(buf);
        if (rc == KP_FILE_NO_MEMORY)
            k_log(ERR, "k_gui_load_theme_json: no memory to read %s", filepath);
        return -1;
    }
    cJSON *root = cJSON_ParseWithLength(buf, len);
    free(buf);
    // Text that does not parse as JSON returns -1 and leaves the context unchanged.
    if (!root)
        return -1;
    const cJSON *theme = cJSON_GetObjectItemCaseSensitive(root, "theme");
    // Each theme member that is missing or malformed keeps its current value, so a partial file
    // changes only what it names. Unlike k_gui_set_theme, no scrollbar or titlebar colours are
    // derived here.
    if (theme) {
        K_GUI_THEME *t = &ctx->default_theme;
        for (const ThemeColor &c : theme_colors)
            t->*c.field = _theme_json_get_color(theme, c.key, t->*c.field);
        for (const ThemeNumber &n : theme_numbers)
            t->*n.field = _theme_json_get_float(theme, n.key, t->*n.field);
        _roles_follow_default(ctx);
        // The loaded theme goes straight into every window and every widget without its own theme;
        // no frame is requested.
        _theme_into_every_window(ctx);
    }
    const cJSON *style = cJSON_GetObjectItemCaseSensitive(root, "style");
    // The style section is read independently of the theme section. A file with neither section
    // still returns 0.
    if (style) {
        char *base = (char *)&ctx->style;
        for (const StyleMember &m : style_members) {
            char *field = base + m.offset;
            if (m.type == Member::Color)
                *(ALLEGRO_COLOR *)field = _theme_json_get_color(style, m.key, *(ALLEGRO_COLOR *)field);
            else if (m.type == Member::Int)
                *(int *)field = _theme_json_get_int(style, m.key, *(int *)field);
            else
                *(float *)field = _theme_json_get_float(style, m.key, *(float *)field);
        }
    }
    cJSON_Delete(root);
    return 0;
}
