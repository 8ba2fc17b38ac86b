/* The progress bar: a fill by a fraction with a centred text. It takes no input and is created disabled, so the
 * draw dispatch lays its veil over it. */
#include <allegro5/allegro_primitives.h>

#include "k_common.h"
#include "k_gui_internal.h"

namespace {

// The corner radius a full-size bar uses; _radius_for shrinks it for small sides.
constexpr float K_GUI_PROGRESS_RADIUS = 3.0f;

K_GUI_PROGRESSBAR_DATA *_progressbar_data(K_GUI_CTX *ctx, int id)
{
    return _kind_record<K_GUI_PROGRESSBAR_DATA>(ctx, id, K_GUI_KIND_PROGRESSBAR);
}

/* A corner radius no larger than half of either side, so that a thin fill stays inside its own width. */
float _radius_for(float w, float h)
{
    // Example: w=200, h=4 gives min(3, 100, 2) = 2.
    float r = K_GUI_PROGRESS_RADIUS;
    if (r > w / 2)
        r = w / 2;
    if (r > h / 2)
        r = h / 2;
    return r > 0 ? r : 0;
}

void _draw_progressbar(K_GUI_WIDGET *widget, float ox, float oy, ALLEGRO_FONT *font, float label_limit,
                       const K_GUI_STYLE *style)
{
    (void)label_limit;
    (void)style;
    const K_GUI_PROGRESSBAR_DATA *pb = (const K_GUI_PROGRESSBAR_DATA *)widget->data;
    if (!pb)
        return;
    const K_GUI_THEME *theme = k_gui_widget_theme(widget);
    ALLEGRO_FONT *f = widget->font ? widget->font : font;
    float left = ox + widget->x;
    float top = oy + widget->y;
    float w = widget->w;
    float h = widget->h;
    float r = _radius_for(w, h);
    _fill_rounded_rect(left, top, left + w, top + h, r, r, theme->bg_normal);
    // A zero fraction draws no fill at all, only the track and the outline.
    if (pb->fraction > 0) {
        float fw = w * pb->fraction;
        // The fill is at least one pixel wide, so a tiny non-zero fraction still shows; e.g. 0.001
        // of 200 gives 0.2, drawn as 1.
        if (fw < 1)
            fw = 1;
        float fr = _radius_for(fw, h);
        _fill_rounded_rect(left, top, left + fw, top + h, fr, fr, theme->bg_active);
    }
    // The outline is drawn after the fill so the fill's edge never covers it.
    _outline_rounded_rect(left, top, left + w, top + h, r, r, theme->border_normal, _stroke_width(1));
    // Text is drawn only with a font (the widget's, else the passed one) and a non-empty string,
    // centred across the bar and vertically.
    if (f && pb->text[0])
        _draw_text(f, theme->text_normal, left + w / 2, top + (h - al_get_font_line_height(f)) / 2,
                     ALLEGRO_ALIGN_CENTRE, pb->text);
}

} // namespace

// The kind draws but has no pointer handlers; batched is set.
const K_GUI_KIND_ENTRY _k_gui_kind_progressbar = {
    .kind = K_GUI_KIND_PROGRESSBAR,
    .name = "progressbar",
    .draw = _draw_progressbar,
    .batched = 1,
};

int k_gui_add_progressbar(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h)
{
    k_assert(ctx, return -1);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, window_id);
    k_assert(win, return -1);
    K_GUI_WIDGET *wgt = _new_widget(ctx, K_GUI_KIND_PROGRESSBAR, x, y, w, h);
    k_assert(wgt, return -1);
    K_GUI_PROGRESSBAR_DATA *data = NULL;
    Malloc(data, K_GUI_PROGRESSBAR_DATA, 1);
    k_assert(data, _free_widget(wgt); return -1);
    // Created disabled, as the bar takes no input.
    wgt->enabled = 0;
    return _widget_attach(ctx, win, wgt, data);
}

void k_gui_progressbar_set_value(K_GUI_CTX *ctx, int id, float fraction)
{
    K_GUI_PROGRESSBAR_DATA *pb = _progressbar_data(ctx, id);
    if (!pb)
        return;
    // The negated test also catches NaN, which becomes 0.
    if (!(fraction >= 0))
        fraction = 0;
    // Values above 1 are capped, so the fill never runs past the track.
    pb->fraction = fraction > 1 ? 1 : fraction;
}

float k_gui_progressbar_get_value(K_GUI_CTX *ctx, int id)
{
    K_GUI_PROGRESSBAR_DATA *pb = _progressbar_data(ctx, id);
    return pb ? pb->fraction : 0.0f;
}

void k_gui_progressbar_set_text(K_GUI_CTX *ctx, int id, const char *text)
{
    K_GUI_PROGRESSBAR_DATA *pb = _progressbar_data(ctx, id);
    // k_strcpy_utf8 sizes the copy to the text field, so a long string is shortened.
    if (pb)
        k_strcpy_utf8(pb->text, sizeof(pb->text), text);
}
