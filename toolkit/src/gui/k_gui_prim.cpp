/* The drawing layer every window, frame, event stage and widget kind shares: state colours, strokes that never
 * fall below one device pixel, clipping under the current transform, scrollbars, UTF-8-safe ellipses and pop-up
 * placement. Nothing here keeps state or allocates; it draws onto Allegro's current target. */
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <allegro5/allegro_primitives.h>

#include "k_gui_internal.h"
#include "k_common.h"

namespace {

/* Bytes of the stack buffer an ellipsised line is built in, and the last byte a kept character may end at. */
constexpr size_t K_GUI_ELLIPSIS_BUF = 4096;
constexpr size_t K_GUI_ELLIPSIS_LAST_BYTE = 4091;
const char ELLIPSIS[] = "...";
/* The one-glyph ellipsis, U+2026, for fonts that have it. */
const char ELLIPSIS_CHAR[] = "\xE2\x80\xA6";
constexpr int ELLIPSIS_CODEPOINT = 0x2026;

/* Length of the UTF-8 character at text[i], never running past len. */
size_t _char_len_at(const char *text, size_t i, size_t len)
{
    size_t n = (size_t)_utf8_seq_len((unsigned char)text[i]);
    return i + n > len ? len - i : n;
}

/* Writes prefix and rest into dst (dst_size bytes, rest assumed to fit) and measures it. */
float _measure_form(ALLEGRO_FONT *font, const char *prefix, const char *rest, char *dst, size_t dst_size)
{
    size_t p = strlen(prefix);
    size_t r = strlen(rest);
    if (p + r + 1 > dst_size)
        return INFINITY;
    memmove(dst + p, rest, r + 1);
    memcpy(dst, prefix, p);
    return _kgui_text_width(font, dst);
}

/* The text copied into dst (len bytes, or as much of it as dst holds) cut after the most whole characters that
 * fit max_w with the mark after them; 1. */
int _cut_end(ALLEGRO_FONT *font, size_t len, float max_w, const char *mark, char *dst, size_t dst_size)
{
    const size_t mark_len = strlen(mark);
    const float avail = max_w - _kgui_text_width(font, mark);
    size_t kept = 0;
    for (size_t i = 0; i < len;) {
        size_t n = (size_t)_utf8_seq_len((unsigned char)dst[i]);
        if (i + n > len || i + n + mark_len + 1 > dst_size)
            break;
        /* dst still holds the copied text here: measure the prefix in place. */
        char saved = dst[i + n];
        dst[i + n] = '\0';
        float w = _kgui_text_width(font, dst);
        dst[i + n] = saved;
        if (w > avail)
            break;
        i += n;
        kept = i;
    }
    memcpy(dst + kept, mark, mark_len + 1);
    return 1;
}

/* Tail forms "..." + text after each character boundary, only those that fit dst; 1 always. */
int _ellipsize_tail(ALLEGRO_FONT *font, const char *text, float max_w, char *dst, size_t dst_size)
{
    size_t len = strlen(text);
    size_t i = len ? _char_len_at(text, 0, len) : 0;
    for (; i < len; i += _char_len_at(text, i, len)) {
        if (3 + (len - i) >= dst_size)
            continue;
        if (_measure_form(font, ELLIPSIS, text + i, dst, dst_size) <= max_w)
            return 1;
    }
    memcpy(dst, ELLIPSIS, sizeof(ELLIPSIS));
    return 1;
}


/* ---- fills on memory bitmaps ----
 * Allegro's software rasteriser blends every pixel through its general blender, several times slower than a
 * constant colour needs; memory targets (tests, off-screen pictures) take this direct path for axis-aligned fills
 * under the default blender. The pixels covered are the ones the rasteriser covers: pixel centres in [a, b). */

/* The rows of one fill: for each row, the half-open pixel span to fill. */
struct FillTarget {
    ALLEGRO_LOCKED_REGION *region;
    int x0, y0, x1, y1; /* the clipped, locked area in target pixels */
    uint32_t src;       /* the colour in the target's layout */
    uint32_t inv_alpha; /* 255 - source alpha */
};

/* Pixel span [first, end) of the centres that lie in [a, b). */
void _span(float a, float b, int *first, int *end)
{
    *first = (int)ceilf(a - 0.5f);
    *end = (int)ceilf(b - 0.5f);
}

/* Prepares the direct path for a fill of the transformed box; false when it does not apply (then Allegro draws). */
bool _fill_begin(float x1, float y1, float x2, float y2, ALLEGRO_COLOR color, FillTarget *ft, float *tx1,
                 float *ty1, float *tx2, float *ty2)
{
    if (!_memory_target_default_blend())
        return false;
    ALLEGRO_BITMAP *target = al_get_target_bitmap();
    const ALLEGRO_TRANSFORM *t = al_get_current_transform();
    if (t && (t->m[0][1] != 0 || t->m[1][0] != 0))
        return false;
    unsigned char r, g, b, a;
    al_unmap_rgba(color, &r, &g, &b, &a);
    const uint32_t ia = 255u - a;
    /* with channels above the alpha the "over" could pass 255 and would need saturation: leave those to Allegro */
    if (r + ia > 255 || g + ia > 255 || b + ia > 255)
        return false;
    if (t) {
        al_transform_coordinates(t, &x1, &y1);
        al_transform_coordinates(t, &x2, &y2);
    }
    *tx1 = x1 < x2 ? x1 : x2;
    *tx2 = x1 < x2 ? x2 : x1;
    *ty1 = y1 < y2 ? y1 : y2;
    *ty2 = y1 < y2 ? y2 : y1;
    if (!isfinite(*tx1) || !isfinite(*tx2) || !isfinite(*ty1) || !isfinite(*ty2))
        return false;
    int cx, cy, cw, ch;
    al_get_clipping_rectangle(&cx, &cy, &cw, &ch);
    int sx0, sx1, sy0, sy1;
    _span(*tx1, *tx2, &sx0, &sx1);
    _span(*ty1, *ty2, &sy0, &sy1);
    ft->x0 = sx0 > cx ? sx0 : cx;
    ft->y0 = sy0 > cy ? sy0 : cy;
    ft->x1 = sx1 < cx + cw ? sx1 : cx + cw;
    ft->y1 = sy1 < cy + ch ? sy1 : cy + ch;
    ft->region = NULL;
    if (ft->x1 <= ft->x0 || ft->y1 <= ft->y0)
        return true; /* nothing to draw, and nothing for Allegro either */
    ALLEGRO_LOCKED_REGION *lr = al_lock_bitmap_region(target, ft->x0, ft->y0, ft->x1 - ft->x0, ft->y1 - ft->y0,
                                                      ALLEGRO_PIXEL_FORMAT_ANY, ALLEGRO_LOCK_READWRITE);
    if (!lr)
        return false;
    if (lr->format == ALLEGRO_PIXEL_FORMAT_ARGB_8888) {
        ft->src = ((uint32_t)a << 24) | ((uint32_t)r << 16) | ((uint32_t)g << 8) | b;
    } else if (lr->format == ALLEGRO_PIXEL_FORMAT_ABGR_8888) {
        ft->src = ((uint32_t)a << 24) | ((uint32_t)b << 16) | ((uint32_t)g << 8) | r;
    } else {
        al_unlock_bitmap(target);
        return false;
    }
    ft->region = lr;
    ft->inv_alpha = ia;
    return true;
}

/* Fills pixels [first, end) of target row y (clipped to the locked area). */
void _fill_row(const FillTarget *ft, int y, int first, int end)
{
    if (first < ft->x0)
        first = ft->x0;
    if (end > ft->x1)
        end = ft->x1;
    if (end <= first || y < ft->y0 || y >= ft->y1)
        return;
    uint32_t *row = (uint32_t *)((char *)ft->region->data + (ptrdiff_t)(y - ft->y0) * ft->region->pitch);
    _blend_row_const(row + (first - ft->x0), end - first, ft->src, ft->inv_alpha);
}

void _fill_end(const FillTarget *ft)
{
    if (ft->region)
        al_unlock_bitmap(al_get_target_bitmap());
}


/* ---- rounded shapes for display targets ----
 * Allegro builds rounded rectangles with many arc segments, and a GL driver pays for every vertex of every call;
 * for the small radii of a GUI a few segments per corner look the same. */

/* Corner arc segments: at least 2, more for larger radii, at most K_GUI_ARC_MAX_SEGMENTS. */
constexpr int K_GUI_ARC_MAX_SEGMENTS = 16;
constexpr int K_GUI_ROUNDED_MAX_POINTS = 4 * (K_GUI_ARC_MAX_SEGMENTS + 1);

int _arc_segments(float rx, float ry)
{
    const ALLEGRO_TRANSFORM *t = al_get_target_bitmap() ? al_get_current_transform() : NULL;
    float scale = t ? sqrtf(fabsf(t->m[0][0] * t->m[1][1] - t->m[0][1] * t->m[1][0])) : 1.0f;
    float r = (rx > ry ? rx : ry) * scale;
    int n = (int)ceilf(sqrtf(r > 0 ? r : 0) * 1.5f);
    return n < 2 ? 2 : n > K_GUI_ARC_MAX_SEGMENTS ? K_GUI_ARC_MAX_SEGMENTS : n;
}

/* The outline of a rounded rectangle grown by `grow` (negative: shrunk), clockwise from the top-right corner;
 * the number of points written. Radii are held to half of each side. */
int _rounded_points(float x1, float y1, float x2, float y2, float rx, float ry, float grow, int segments,
                    float *px, float *py)
{
    if (x2 < x1) {
        float t = x1;
        x1 = x2;
        x2 = t;
    }
    if (y2 < y1) {
        float t = y1;
        y1 = y2;
        y2 = t;
    }
    if (rx > (x2 - x1) / 2)
        rx = (x2 - x1) / 2;
    if (ry > (y2 - y1) / 2)
        ry = (y2 - y1) / 2;
    const float cx[4] = {x2 - rx, x2 - rx, x1 + rx, x1 + rx};
    const float cy[4] = {y1 + ry, y2 - ry, y2 - ry, y1 + ry};
    float grx = rx + grow, gry = ry + grow;
    if (grx < 0)
        grx = 0;
    if (gry < 0)
        gry = 0;
    int n = 0;
    for (int corner = 0; corner < 4; corner++) {
        /* corner 0 runs from straight up to straight right, and so on clockwise (y grows downwards) */
        const float start = -(float)M_PI / 2 + corner * (float)M_PI / 2;
        for (int k = 0; k <= segments; k++) {
            const float a = start + (float)M_PI / 2 * (float)k / (float)segments;
            px[n] = cx[corner] + grx * cosf(a);
            py[n] = cy[corner] + gry * sinf(a);
            n++;
        }
    }
    return n;
}

void _vertex(ALLEGRO_VERTEX *v, float x, float y, ALLEGRO_COLOR color)
{
    v->x = x;
    v->y = y;
    v->z = 0;
    v->u = 0;
    v->v = 0;
    v->color = color;
}

void _fan_rounded_rect(float x1, float y1, float x2, float y2, float rx, float ry, ALLEGRO_COLOR color)
{
    float px[K_GUI_ROUNDED_MAX_POINTS], py[K_GUI_ROUNDED_MAX_POINTS];
    const int n = _rounded_points(x1, y1, x2, y2, rx, ry, 0, _arc_segments(rx, ry), px, py);
    ALLEGRO_VERTEX v[K_GUI_ROUNDED_MAX_POINTS + 2];
    _vertex(&v[0], (x1 + x2) / 2, (y1 + y2) / 2, color);
    for (int i = 0; i < n; i++)
        _vertex(&v[i + 1], px[i], py[i], color);
    _vertex(&v[n + 1], px[0], py[0], color);
    if (!_batch_take(v, n + 2, ALLEGRO_PRIM_TRIANGLE_FAN)) {
        _batch_flush();
        al_draw_prim(v, NULL, NULL, 0, n + 2, ALLEGRO_PRIM_TRIANGLE_FAN);
    }
}

} // namespace

namespace {

/* The current blender is the default premultiplied "over". */
bool _default_blend(void)
{
    int op, src, dst, aop, asrc, adst;
    al_get_separate_blender(&op, &src, &dst, &aop, &asrc, &adst);
    return op == ALLEGRO_ADD && src == ALLEGRO_ONE && dst == ALLEGRO_INVERSE_ALPHA && aop == ALLEGRO_ADD &&
           asrc == ALLEGRO_ONE && adst == ALLEGRO_INVERSE_ALPHA;
}

/* A colour with nothing in it leaves every pixel as it is under the default blender: such shapes (the frames of
 * title-bar buttons that are not hovered, for one) are not drawn at all. */
bool _leaves_no_trace(ALLEGRO_COLOR color)
{
    return color.r == 0 && color.g == 0 && color.b == 0 && color.a == 0 && al_get_target_bitmap() && _default_blend();
}

} // namespace

int _memory_target_default_blend(void)
{
    ALLEGRO_BITMAP *target = al_get_target_bitmap();
    return target && (al_get_bitmap_flags(target) & ALLEGRO_MEMORY_BITMAP) && _default_blend();
}

int _default_blender(void)
{
    return _default_blend();
}

int _draws_nothing(ALLEGRO_COLOR color)
{
    return _leaves_no_trace(color);
}

/* ---- colour and bitmap choice ---- */

ALLEGRO_COLOR _state_bg_color(const K_GUI_THEME *theme, int state)
{
    if (state & K_GUI_STATE_ACTIVE)
        return theme->bg_active;
    if (state & K_GUI_STATE_HOVER)
        return theme->bg_hover;
    return theme->bg_normal;
}

ALLEGRO_COLOR _state_border_color(const K_GUI_THEME *theme, int state)
{
    if (state & K_GUI_STATE_ACTIVE)
        return theme->border_active;
    if (state & K_GUI_STATE_HOVER)
        return theme->border_hover;
    return theme->border_normal;
}

ALLEGRO_COLOR _state_text_color(const K_GUI_THEME *theme, int state)
{
    if (state & K_GUI_STATE_ACTIVE)
        return theme->text_active;
    if (state & K_GUI_STATE_HOVER)
        return theme->text_hover;
    return theme->text_normal;
}

ALLEGRO_COLOR _thumb_border_color(const K_GUI_THEME *theme, int state)
{
    if (state & (K_GUI_STATE_ACTIVE | K_GUI_STATE_THUMB_DRAG))
        return theme->border_active;
    if (state & K_GUI_STATE_HOVER)
        return theme->border_hover;
    return theme->border_normal;
}

ALLEGRO_COLOR _thumb_tint(ALLEGRO_COLOR color, const K_GUI_THEME *theme, int state)
{
    if (state & (K_GUI_STATE_ACTIVE | K_GUI_STATE_THUMB_DRAG))
        return _color_lerp(color, theme->border_active, 0.45f);
    if (state & K_GUI_STATE_HOVER)
        return _color_lerp(color, theme->border_hover, 0.3f);
    return color;
}

ALLEGRO_BITMAP *_bitmap_by_state(int state, ALLEGRO_BITMAP *normal, ALLEGRO_BITMAP *hover, ALLEGRO_BITMAP *active)
{
    if ((state & K_GUI_STATE_ACTIVE) && active)
        return active;
    if ((state & K_GUI_STATE_HOVER) && hover)
        return hover;
    return normal;
}

/* ---- geometry and strokes ---- */

float _stroke_width(float w)
{
    float s = 1.0f;
    const ALLEGRO_TRANSFORM *t = al_get_target_bitmap() ? al_get_current_transform() : NULL;
    if (t) {
        float sx = sqrtf(t->m[0][0] * t->m[0][0] + t->m[0][1] * t->m[0][1]);
        float sy = sqrtf(t->m[1][0] * t->m[1][0] + t->m[1][1] * t->m[1][1]);
        s = sx > sy ? sx : sy;
        if (!(s >= 0.01f))
            s = 0.01f;
    }
    float min_w = 1.0f / s;
    return w > min_w ? w : min_w;
}

void _clip_to_rect(int x, int y, int w, int h)
{
    if (!al_get_target_bitmap())
        return;
    float xs[4] = {(float)x, (float)(x + w), (float)x, (float)(x + w)};
    float ys[4] = {(float)y, (float)y, (float)(y + h), (float)(y + h)};
    const ALLEGRO_TRANSFORM *t = al_get_current_transform();
    float min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    for (int i = 0; i < 4; i++) {
        if (t)
            al_transform_coordinates(t, &xs[i], &ys[i]);
        if (i == 0 || xs[i] < min_x)
            min_x = xs[i];
        if (i == 0 || xs[i] > max_x)
            max_x = xs[i];
        if (i == 0 || ys[i] < min_y)
            min_y = ys[i];
        if (i == 0 || ys[i] > max_y)
            max_y = ys[i];
    }
    int left = (int)min_x;
    int top = (int)min_y;
    int width = (int)(max_x - min_x);
    int height = (int)(max_y - min_y);
    int cx, cy, cw, ch;
    al_get_clipping_rectangle(&cx, &cy, &cw, &ch);
    int right = left + width < cx + cw ? left + width : cx + cw;
    int bottom = top + height < cy + ch ? top + height : cy + ch;
    if (left < cx)
        left = cx;
    if (top < cy)
        top = cy;
    al_set_clipping_rectangle(left, top, right - left > 0 ? right - left : 0, bottom - top > 0 ? bottom - top : 0);
}

void _scrollbar_thumb_geom(float track_len, float viewport, float content, float offset, float min_len,
                           float *thumb_len, float *thumb_pos)
{
    float ratio = content > 0 ? viewport / content : 1.0f;
    float len = (ratio < 1.0f ? ratio : 1.0f) * track_len;
    if (len < min_len)
        len = min_len;
    /* A minimum longer than the track would push the thumb out of it. */
    if (len > track_len)
        len = track_len > 0 ? track_len : 0;
    float range = content - viewport;
    float pos = range > 0 ? (track_len - len) * offset / range : 0.0f;
    if (thumb_len)
        *thumb_len = len;
    if (thumb_pos)
        *thumb_pos = pos;
}

float _popup_y(const K_GUI_CTX *ctx, float anchor_top, float anchor_bottom, float popup_h, int prefer_above)
{
    float H = ctx ? ctx->display_h : 0.0f;
    float below = anchor_bottom;
    float above = anchor_top - popup_h;
    int fits_below = H <= 0 || anchor_bottom + popup_h <= H;
    int fits_above = above >= 0;
    if (prefer_above) {
        if (fits_above)
            return above;
        if (fits_below)
            return below;
        return above;
    }
    if (fits_below)
        return below;
    if (fits_above)
        return above;
    return anchor_top > H - anchor_bottom ? above : below;
}

int _scrollbar_rect_hit(const K_GUI_SCROLLBAR_RECT *rect, float px, float py)
{
    if (!rect || rect->w <= 0 || rect->h <= 0)
        return 0;
    return _point_in_rect(px, py, rect->x, rect->y, rect->w, rect->h);
}

int _use_rounded_shape(const K_GUI_STYLE *style, int widget_default)
{
    if (style->shape_mode == 1)
        return 1;
    if (style->shape_mode == 0)
        return 0;
    return widget_default == 1;
}

int _shape_is_rounded(const K_GUI_STYLE *style)
{
    return style->shape_mode == 1;
}

/* ---- text ---- */

int _utf8_seq_len(unsigned char lead_byte)
{
    if (lead_byte >= 0xC0 && lead_byte <= 0xDF)
        return 2;
    if (lead_byte >= 0xE0 && lead_byte <= 0xEF)
        return 3;
    if (lead_byte >= 0xF0 && lead_byte <= 0xF7)
        return 4;
    return 1;
}

void _kgui_copy_utf8(char *dst, size_t dst_size, const char *src)
{
    k_strcpy_utf8(dst, dst_size, src);
}

void _draw_text_ellipsis(ALLEGRO_FONT *font, ALLEGRO_COLOR color, float x, float y, float max_w, const char *text)
{
    if (!font || !text || !text[0])
        return;
    std::string row;
    text = _kgui_row_text(font, text, &row);
    if (_kgui_text_width(font, text) <= max_w) {
        _draw_text(font, color, x, y, 0, text);
        return;
    }
    float avail = max_w - _kgui_text_width(font, ELLIPSIS);
    if (avail < 0)
        avail = 0;
    char buf[K_GUI_ELLIPSIS_BUF];
    size_t len = strlen(text);
    size_t kept = 0;
    for (size_t i = 0; i < len;) {
        unsigned char b = (unsigned char)text[i];
        size_t n = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
        if (i + n > len || i + n > K_GUI_ELLIPSIS_LAST_BYTE)
            break;
        memcpy(buf + i, text + i, n);
        buf[i + n] = '\0';
        if (_kgui_text_width(font, buf) > avail)
            break;
        i += n;
        kept = i;
    }
    memcpy(buf + kept, ELLIPSIS, sizeof(ELLIPSIS));
    _draw_text(font, color, x, y, 0, buf);
}

int _ellipsize_text(ALLEGRO_FONT *font, const char *text, float max_w, int mode, char *dst, size_t dst_size)
{
    if (!dst || dst_size == 0)
        return -1;
    dst[0] = '\0';
    if (!font || !text || dst_size <= 4)
        return -1;
    size_t len = strlen(text);
    size_t copy = len < dst_size - 1 ? len : dst_size - 1;
    memcpy(dst, text, copy);
    dst[copy] = '\0';
    if (len < dst_size && _kgui_text_width(font, dst) <= max_w)
        return 0;

    if (mode == 2) {
        const char *rest = text;
        for (;;) {
            const char *sep = strpbrk(rest, "/\\");
            if (!sep)
                break;
            while (*sep == '/' || *sep == '\\')
                sep++;
            if (!*sep)
                break;
            rest = sep;
            if (strlen(rest) + 4 < dst_size && _measure_form(font, ".../", rest, dst, dst_size) <= max_w)
                return 1;
        }
        return _ellipsize_tail(font, rest, max_w, dst, dst_size);
    }
    if (mode == 1)
        return _ellipsize_tail(font, text, max_w, dst, dst_size);

    return _cut_end(font, len, max_w, ELLIPSIS, dst, dst_size);
}

int _kgui_fit_text(ALLEGRO_FONT *font, const char *text, float max_w, char *dst, size_t dst_size)
{
    const int fit = _ellipsize_text(font, text, max_w, 0, dst, dst_size);
    if (fit <= 0 || !_kgui_font_has(font, ELLIPSIS_CODEPOINT))
        return fit;
    _kgui_copy_utf8(dst, dst_size, text);
    return _cut_end(font, strlen(text), max_w, ELLIPSIS_CHAR, dst, dst_size);
}

/* ---- drawing ---- */

void _fill_rect(float x1, float y1, float x2, float y2, ALLEGRO_COLOR color)
{
    if (_leaves_no_trace(color))
        return;
    FillTarget ft;
    float tx1, ty1, tx2, ty2;
    if (!_fill_begin(x1, y1, x2, y2, color, &ft, &tx1, &ty1, &tx2, &ty2)) {
        if (!_batch_rect(x1, y1, x2, y2, color)) {
            _batch_flush();
            al_draw_filled_rectangle(x1, y1, x2, y2, color);
        }
        return;
    }
    if (ft.region) {
        for (int y = ft.y0; y < ft.y1; y++)
            _fill_row(&ft, y, ft.x0, ft.x1);
    }
    _fill_end(&ft);
}

void _outline_rect(float x1, float y1, float x2, float y2, ALLEGRO_COLOR color, float thickness)
{
    if (_leaves_no_trace(color))
        return;
    /* The stroke Allegro draws is the ring between the box grown and shrunk by half the thickness; on a memory
     * target that ring is filled row by row. Hairlines, rings without a hole, reversed corners and translucent
     * colours stay with Allegro: its blending rasteriser settles pixel centres on an edge the other way. */
    const float half = thickness / 2;
    FillTarget ft;
    float tx1, ty1, tx2, ty2;
    if (!(thickness > 0) || color.a < 1 || x1 > x2 || y1 > y2 || x1 + half >= x2 - half || y1 + half >= y2 - half ||
        !_fill_begin(x1 - half, y1 - half, x2 + half, y2 + half, color, &ft, &tx1, &ty1, &tx2, &ty2)) {
        /* a ring with a hole is the four sides Allegro's strip covers, each pixel once */
        const bool ring = thickness > 0 && x1 <= x2 && y1 <= y2 && x1 + half < x2 - half && y1 + half < y2 - half;
        if (!ring || !_batch_rect(x1 - half, y1 - half, x2 + half, y1 + half, color)) {
            _batch_flush();
            al_draw_rectangle(x1, y1, x2, y2, color, thickness);
            return;
        }
        _batch_rect(x1 - half, y2 - half, x2 + half, y2 + half, color);
        _batch_rect(x1 - half, y1 + half, x1 + half, y2 - half, color);
        _batch_rect(x2 - half, y1 + half, x2 + half, y2 - half, color);
        return;
    }
    if (ft.region) {
        float ix1 = x1 + half, iy1 = y1 + half, ix2 = x2 - half, iy2 = y2 - half;
        const ALLEGRO_TRANSFORM *t = al_get_current_transform();
        if (t) {
            al_transform_coordinates(t, &ix1, &iy1);
            al_transform_coordinates(t, &ix2, &iy2);
        }
        int ox0, ox1, oy0, oy1, hx0, hx1, hy0, hy1;
        _span(tx1, tx2, &ox0, &ox1);
        _span(ty1, ty2, &oy0, &oy1);
        _span(ix1 < ix2 ? ix1 : ix2, ix1 < ix2 ? ix2 : ix1, &hx0, &hx1);
        _span(iy1 < iy2 ? iy1 : iy2, iy1 < iy2 ? iy2 : iy1, &hy0, &hy1);
        for (int y = ft.y0; y < ft.y1; y++) {
            if (y >= hy0 && y < hy1 && hx1 > hx0) {
                _fill_row(&ft, y, ox0, hx0);
                _fill_row(&ft, y, hx1, ox1);
            } else {
                _fill_row(&ft, y, ox0, ox1);
            }
        }
    }
    _fill_end(&ft);
}

void _axis_line(float x1, float y1, float x2, float y2, ALLEGRO_COLOR color, float thickness)
{
    /* a thick axis-aligned line is the rectangle Allegro's quad covers (opaque: see _outline_rect) */
    const float half = thickness / 2;
    if (!(thickness > 0) || color.a < 1)
        _draw_line_allegro(x1, y1, x2, y2, color, thickness);
    else if (x1 == x2)
        _fill_rect(x1 - half, y1 < y2 ? y1 : y2, x1 + half, y1 < y2 ? y2 : y1, color);
    else if (y1 == y2)
        _fill_rect(x1 < x2 ? x1 : x2, y1 - half, x1 < x2 ? x2 : x1, y1 + half, color);
    else
        _draw_line_allegro(x1, y1, x2, y2, color, thickness);
}

void _fill_rounded_rect(float x1, float y1, float x2, float y2, float rx, float ry, ALLEGRO_COLOR color)
{
    if (_leaves_no_trace(color))
        return;
    if (rx <= 0 || ry <= 0) {
        _fill_rect(x1, y1, x2, y2, color);
        return;
    }
    FillTarget ft;
    float tx1, ty1, tx2, ty2;
    if (!_fill_begin(x1, y1, x2, y2, color, &ft, &tx1, &ty1, &tx2, &ty2)) {
        ALLEGRO_BITMAP *target = al_get_target_bitmap();
        if (target && !(al_get_bitmap_flags(target) & ALLEGRO_MEMORY_BITMAP)) {
            _fan_rounded_rect(x1, y1, x2, y2, rx, ry, color);
        } else {
            _batch_flush();
            al_draw_filled_rounded_rectangle(x1, y1, x2, y2, rx, ry, color);
        }
        return;
    }
    if (ft.region) {
        /* the radii in target pixels, no larger than half of either side */
        const ALLEGRO_TRANSFORM *t = al_get_current_transform();
        float sx = t ? fabsf(t->m[0][0]) : 1.0f, sy = t ? fabsf(t->m[1][1]) : 1.0f;
        float trx = rx * sx, try_ = ry * sy;
        if (trx > (tx2 - tx1) / 2)
            trx = (tx2 - tx1) / 2;
        if (try_ > (ty2 - ty1) / 2)
            try_ = (ty2 - ty1) / 2;
        for (int y = ft.y0; y < ft.y1; y++) {
            const float cy = (float)y + 0.5f;
            float dy = 0;
            if (cy < ty1 + try_)
                dy = ty1 + try_ - cy;
            else if (cy > ty2 - try_)
                dy = cy - (ty2 - try_);
            /* a row through the very tangent of the arcs has no width */
            if (dy >= try_)
                continue;
            float dx = 0;
            if (dy > 0) {
                const float k = dy / try_;
                dx = trx - trx * sqrtf(1 - k * k);
            }
            int first, end;
            _span(tx1 + dx, tx2 - dx, &first, &end);
            _fill_row(&ft, y, first, end);
        }
    }
    _fill_end(&ft);
}

void _outline_rounded_rect(float x1, float y1, float x2, float y2, float rx, float ry, ALLEGRO_COLOR color,
                           float thickness)
{
    if (_leaves_no_trace(color))
        return;
    if (rx <= 0 || ry <= 0) {
        _outline_rect(x1, y1, x2, y2, color, thickness);
        return;
    }
    const int segments = _arc_segments(rx, ry);
    float ox[K_GUI_ROUNDED_MAX_POINTS], oy[K_GUI_ROUNDED_MAX_POINTS];
    float ix[K_GUI_ROUNDED_MAX_POINTS], iy[K_GUI_ROUNDED_MAX_POINTS];
    const int n = _rounded_points(x1, y1, x2, y2, rx, ry, thickness / 2, segments, ox, oy);
    _rounded_points(x1, y1, x2, y2, rx, ry, -thickness / 2, segments, ix, iy);
    ALLEGRO_VERTEX v[2 * K_GUI_ROUNDED_MAX_POINTS + 2];
    for (int i = 0; i <= n; i++) {
        const int k = i % n;
        _vertex(&v[2 * i], ox[k], oy[k], color);
        _vertex(&v[2 * i + 1], ix[k], iy[k], color);
    }
    /* An opaque ring on a memory target: the four straight sides between the corners are axis-aligned quads,
     * filled row by row like the square outline; only the corner arcs go through the rasteriser, as the same
     * triangles. Translucent rings stay whole strips (see _outline_rect). */
    ALLEGRO_BITMAP *target = al_get_target_bitmap();
    if (color.a >= 1 && target && (al_get_bitmap_flags(target) & ALLEGRO_MEMORY_BITMAP)) {
        const int per_corner = segments + 1;
        for (int c = 0; c < 4; c++) {
            const int first = c * per_corner;
            _draw_prim_opaque(v + 2 * first, 2 * per_corner, ALLEGRO_PRIM_TRIANGLE_STRIP, color);
            /* the side from this corner's last point to the next corner's first */
            const int a = first + segments, b = (first + per_corner) % n;
            float qx1 = fminf(fminf(ox[a], ix[a]), fminf(ox[b], ix[b]));
            float qx2 = fmaxf(fmaxf(ox[a], ix[a]), fmaxf(ox[b], ix[b]));
            float qy1 = fminf(fminf(oy[a], iy[a]), fminf(oy[b], iy[b]));
            float qy2 = fmaxf(fmaxf(oy[a], iy[a]), fmaxf(oy[b], iy[b]));
            _fill_rect(qx1, qy1, qx2, qy2, color);
        }
        return;
    }
    if (!_batch_take(v, 2 * n + 2, ALLEGRO_PRIM_TRIANGLE_STRIP)) {
        _batch_flush();
        al_draw_prim(v, NULL, NULL, 0, 2 * n + 2, ALLEGRO_PRIM_TRIANGLE_STRIP);
    }
}

void _draw_bitmap_fit(ALLEGRO_BITMAP *bitmap, float x, float y, float w, float h, int mode)
{
    if (!bitmap)
        return;
    float bw = (float)al_get_bitmap_width(bitmap);
    float bh = (float)al_get_bitmap_height(bitmap);
    if (bw <= 0 || bh <= 0)
        return;
    if (mode == K_GUI_IMAGE_STRETCH) {
        _draw_bitmap_scaled(bitmap, 0, 0, bw, bh, x, y, w, h, 0);
    } else if (mode == K_GUI_IMAGE_CENTER) {
        _draw_bitmap_scaled(bitmap, 0, 0, bw, bh, x + (w - bw) / 2, y + (h - bh) / 2, bw, bh, 0);
    } else {
        float k = w / bw < h / bh ? w / bw : h / bh;
        float dw = bw * k;
        float dh = bh * k;
        _draw_bitmap_scaled(bitmap, 0, 0, bw, bh, x + (w - dw) / 2, y + (h - dh) / 2, dw, dh, 0);
    }
}

void _draw_frame(const K_GUI_THEME *theme, int state, float x, float y, float w, float h, int rounded)
{
    ALLEGRO_COLOR bg = _state_bg_color(theme, state);
    ALLEGRO_COLOR border = _state_border_color(theme, state);
    float t = _stroke_width(theme->border_thickness);
    float half = t / 2;
    if (rounded) {
        _fill_rounded_rect(x + half, y + half, x + w - half, y + h - half, theme->corner_rx, theme->corner_ry, bg);
        _outline_rounded_rect(x + half, y + half, x + w - half, y + h - half, theme->corner_rx, theme->corner_ry,
                              border, t);
    } else {
        _fill_rect(x, y, x + w, y + h, bg);
        _outline_rect(x + half, y + half, x + w - half, y + h - half, border, t);
    }
}

K_GUI_SCROLLBAR_LOOK _widget_scrollbar_style(const K_GUI_STYLE *style)
{
    K_GUI_SCROLLBAR_LOOK look;
    look.track_color = style->scrollbar_track_color;
    look.thumb_color = style->scrollbar_thumb_color;
    look.thumb_padding = style->scrollbar_thumb_padding;
    look.thumb_corner_r = style->scrollbar_thumb_corner_r;
    look.thumb_border_color = al_map_rgba(0, 0, 0, 0);
    look.thumb_border_thickness = 0;
    look.rounded_track = 0;
    look.track_inset = 0;
    return look;
}

K_GUI_SCROLLBAR_LOOK _canvas_scrollbar_style(const K_GUI_STYLE *style)
{
    K_GUI_SCROLLBAR_LOOK look;
    look.track_color = style->global_scrollbar_track_color;
    look.thumb_color = style->global_scrollbar_thumb_color;
    look.thumb_padding = style->global_scrollbar_thumb_padding;
    look.thumb_corner_r = style->global_scrollbar_thumb_corner_r;
    look.thumb_border_color = style->global_scrollbar_thumb_border_color;
    look.thumb_border_thickness = style->global_scrollbar_border_thickness;
    look.rounded_track = 0;
    look.track_inset = 0;
    return look;
}

void _draw_scrollbar_track(float x, float y, float w, float h, int vertical, int state,
                           const K_GUI_SCROLLBAR_LOOK *look, const K_GUI_THEME *theme)
{
    (void)state;
    if (look->rounded_track) {
        float inset = look->track_inset;
        if (vertical) {
            if (h > 2 * inset) {
                y += inset;
                h -= 2 * inset;
            }
            _fill_rounded_rect(x, y, x + w, y + h, w / 2, w / 2, look->track_color);
        } else {
            if (w > 2 * inset) {
                x += inset;
                w -= 2 * inset;
            }
            _fill_rounded_rect(x, y, x + w, y + h, h / 2, h / 2, look->track_color);
        }
        return;
    }
    _fill_rect(x, y, x + w, y + h, look->track_color);
    float t = _stroke_width(1);
    if (vertical)
        _axis_line(x, y, x, y + h, theme->border_normal, t);
    else
        _axis_line(x, y, x + w, y, theme->border_normal, t);
}

void _draw_scrollbar_thumb(float x, float y, float w, float h, int state, const K_GUI_SCROLLBAR_LOOK *look,
                           const K_GUI_THEME *theme)
{
    if (w < 0 || h < 0)
        return;
    ALLEGRO_COLOR fill = _thumb_tint(look->thumb_color, theme, state);
    ALLEGRO_COLOR outline = _thumb_border_color(theme, state);
    int state_outline = (state & (K_GUI_STATE_HOVER | K_GUI_STATE_ACTIVE | K_GUI_STATE_FOCUSED |
                                  K_GUI_STATE_THUMB_DRAG)) != 0;
    float r = look->thumb_corner_r;
    if (r > 0) {
        _fill_rounded_rect(x, y, x + w, y + h, r, r, fill);
        if (look->thumb_border_thickness > 0)
            _outline_rounded_rect(x, y, x + w, y + h, r, r, look->thumb_border_color,
                                  _stroke_width(look->thumb_border_thickness));
        if (state_outline)
            _outline_rounded_rect(x, y, x + w, y + h, r, r, outline, _stroke_width(theme->border_thickness));
    } else {
        _fill_rect(x, y, x + w, y + h, fill);
        if (look->thumb_border_thickness > 0)
            _outline_rect(x, y, x + w, y + h, look->thumb_border_color,
                              _stroke_width(look->thumb_border_thickness));
        if (state_outline)
            _outline_rect(x, y, x + w, y + h, outline, _stroke_width(theme->border_thickness));
    }
}

void _draw_scrollbar(float x, float y, float w, float h, float thumb_pos, float thumb_len, int vertical, int state,
                     K_GUI_SCROLLBAR_RECT *rect, const K_GUI_SCROLLBAR_LOOK *look, const K_GUI_THEME *theme)
{
    if (rect) {
        rect->x = x;
        rect->y = y;
        rect->w = w;
        rect->h = h;
        if (rect->hover)
            state |= K_GUI_STATE_HOVER;
    }
    _draw_scrollbar_track(x, y, w, h, vertical, state, look, theme);
    float pad = look->thumb_padding;
    if (vertical)
        _draw_scrollbar_thumb(x + pad, y + thumb_pos, w - 2 * pad, thumb_len, state, look, theme);
    else
        _draw_scrollbar_thumb(x + thumb_pos, y + pad, thumb_len, h - 2 * pad, state, look, theme);
}

void _draw_text_vscrollbar(float x, float y, float w, float h, float content_h, float scroll_y,
                           K_GUI_SCROLLBAR_RECT *rect, const K_GUI_STYLE *style, const K_GUI_THEME *theme)
{
    float sb = style->scrollbar_size;
    float len, pos;
    _scrollbar_thumb_geom(h, h, content_h, scroll_y, style->scrollbar_thumb_min, &len, &pos);
    K_GUI_SCROLLBAR_LOOK look = _widget_scrollbar_style(style);
    _draw_scrollbar(x + w - sb, y, sb, h, pos, len, 1, 0, rect, &look, theme);
}

void _draw_list_vscrollbar(float x, float y, float w, float h, int total_rows, int visible_rows, int first_row,
                           K_GUI_SCROLLBAR_RECT *rect, const K_GUI_STYLE *style, const K_GUI_THEME *theme)
{
    float sb = style->scrollbar_size;
    float len, pos;
    _scrollbar_thumb_geom(h, (float)visible_rows, (float)total_rows, (float)first_row, style->scrollbar_thumb_min,
                          &len, &pos);
    K_GUI_SCROLLBAR_LOOK look = _widget_scrollbar_style(style);
    _draw_scrollbar(x + w - sb, y, sb, h, pos, len, 1, 0, rect, &look, theme);
}

void _draw_list_hscrollbar(float x, float y, float w, float content_w, float scroll_x, K_GUI_SCROLLBAR_RECT *rect,
                           const K_GUI_STYLE *style, const K_GUI_THEME *theme)
{
    float sb = style->scrollbar_size;
    float len, pos;
    _scrollbar_thumb_geom(w, w, content_w, scroll_x, style->scrollbar_thumb_min, &len, &pos);
    K_GUI_SCROLLBAR_LOOK look = _widget_scrollbar_style(style);
    _draw_scrollbar(x, y, w, sb, pos, len, 0, 0, rect, &look, theme);
}
