/* The image widget, which shows a borrowed bitmap in its box by a fit mode, and the window's body and title-bar
 * bitmaps, which the window drawing shows the same way. */
#include <allegro5/allegro_primitives.h>

#include "k_gui_internal.h"

namespace {

K_GUI_IMAGE_DATA *_image_data(K_GUI_CTX *ctx, int id)
{
    // Returns the image record for id through the kind-checked record lookup; a null result makes
    // k_gui_image_set_bitmap do nothing.
    return _kind_record<K_GUI_IMAGE_DATA>(ctx, id, K_GUI_KIND_IMAGE);
}

void _draw_image(K_GUI_WIDGET *widget, float ox, float oy, ALLEGRO_FONT *font, float label_limit,
                 const K_GUI_STYLE *style)
{
    (void)font;
    (void)label_limit;
    (void)style;
    const K_GUI_IMAGE_DATA *img = (const K_GUI_IMAGE_DATA *)widget->data;
    float left = ox + widget->x;
    float top = oy + widget->y;
    // The border is stroked half its width inside the box, so the whole line stays within the
    // widget: a 2-pixel stroke is centred 1 pixel in from each edge.
    float t = _stroke_width(k_gui_widget_theme(widget)->border_thickness);
    float half = t / 2;
    _outline_rect(left + half, top + half, left + widget->w - half, top + widget->h - half,
                      k_gui_widget_theme(widget)->border_normal, t);
    // The outline is drawn even without a bitmap, so an empty image still shows its frame; a null
    // record or null bitmap only skips the picture.
    if (img && img->bitmap)
        _draw_bitmap_fit(img->bitmap, left, top, widget->w, widget->h, img->mode);
}

} // namespace

// Only a draw routine is given and no pointer handlers are set, so the image takes part in drawing
// alone.
const K_GUI_KIND_ENTRY _k_gui_kind_image = {
    .kind = K_GUI_KIND_IMAGE,
    .name = "image",
    .draw = _draw_image,
    .batched = 1,
};

int k_gui_add_image(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h, ALLEGRO_BITMAP *bitmap,
                    int mode)
{
    k_assert(ctx, return -1);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, window_id);
    k_assert(win, return -1);
    K_GUI_WIDGET *wgt = _new_widget(ctx, K_GUI_KIND_IMAGE, x, y, w, h);
    k_assert(wgt, return -1);
    K_GUI_IMAGE_DATA *data = NULL;
    Malloc(data, K_GUI_IMAGE_DATA, 1);
    // On a failed allocation the new widget is freed before returning -1, so no widget without a
    // record is left behind.
    k_assert(data, _free_widget(wgt); return -1);
    // The bitmap pointer is stored as given and never freed here: the caller keeps it alive while
    // the widget can draw it, and null is allowed.
    data->bitmap = bitmap;
    data->mode = mode;
    return _widget_attach(ctx, win, wgt, data);
}

void k_gui_image_set_bitmap(K_GUI_CTX *ctx, int id, ALLEGRO_BITMAP *bitmap)
{
    K_GUI_IMAGE_DATA *img = _image_data(ctx, id);
    if (img)
        img->bitmap = bitmap;
}

void k_gui_window_set_bitmaps(K_GUI_CTX *ctx, int id, ALLEGRO_BITMAP *body, ALLEGRO_BITMAP *titlebar, int mode)
{
    k_assert(ctx, return);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, id);
    if (!win) {
        k_log(WARNING, "k_gui_window_set_bitmaps: window %d not found", id);
        return;
    }
    // Both bitmaps are stored as given, either may be null, and the one mode applies to both of
    // them.
    win->bg_bitmap = body;
    win->titlebar_bitmap = titlebar;
    win->bg_bitmap_mode = mode;
}
