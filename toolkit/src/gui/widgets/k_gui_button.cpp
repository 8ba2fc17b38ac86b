/* The button widget: push, toggle and bitmap buttons with a label or a vector glyph, and keyboard shortcuts
 * that are global or scoped to the focus. Its drawing is in k_gui_button_draw.cpp. */
#include <string.h>

#include "k_common.h"
#include "k_gui_internal.h"

namespace {

// Every accessor below goes through this lookup. An id that names no widget, a widget of another
// kind, or one without data gives NULL, so setters then do nothing and getters return NULL or 0.
K_GUI_BUTTON_DATA *_button_data(K_GUI_CTX *ctx, int id)
{
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    if (!w || w->kind != K_GUI_KIND_BUTTON || !w->data)
        return NULL;
    return (K_GUI_BUTTON_DATA *)w->data;
}

} // namespace

/* ---- constructors ---- */

int k_gui_add_button(K_GUI_CTX *ctx, int window_id, const char *label, float x, float y, float w, float h,
                     int shape, K_GUI_CLICK_CB on_click, void *user_data)
{
    k_assert(ctx, return -1);
    K_GUI_WINDOW *win = k_gui_get_window(ctx, window_id);
    // The window must exist before the widget is made. Otherwise -1 comes back and nothing is
    // created.
    k_assert(win, return -1);
    K_GUI_WIDGET *wgt = _new_widget(ctx, K_GUI_KIND_BUTTON, x, y, w, h);
    k_assert(wgt, return -1);
    K_GUI_BUTTON_DATA *data = NULL;
    Malloc(data, K_GUI_BUTTON_DATA, 1);
    // If the record cannot be allocated, the new widget is freed before returning -1, so no
    // half-built widget stays behind.
    k_assert(data, _free_widget(wgt); return -1);
    // The label is copied into the record's fixed buffer, bounded by its size, so a long label is
    // cut rather than overrunning.
    k_strcpy_utf8(data->label, sizeof(data->label), label);
    data->shape = shape;
    data->on_click = on_click;
    data->user_data = user_data;
    return _widget_attach(ctx, win, wgt, data);
}

int k_gui_add_bitmap_button(K_GUI_CTX *ctx, int window_id, const char *label, float x, float y, float w, float h,
                            ALLEGRO_BITMAP *normal, ALLEGRO_BITMAP *hover, ALLEGRO_BITMAP *active,
                            K_GUI_CLICK_CB on_click, void *user_data)
{
    // Builds a plain button with the bitmap shape and then stores the three bitmaps. If the lookup
    // on the new id fails, the id is still returned with no bitmaps set.
    const int id = k_gui_add_button(ctx, window_id, label, x, y, w, h, K_GUI_SHAPE_BITMAP, on_click, user_data);
    if (id < 0)
        return -1;
    K_GUI_BUTTON_DATA *b = _button_data(ctx, id);
    if (b) {
        b->bitmap_normal = normal;
        b->bitmap_hover = hover;
        b->bitmap_active = active;
    }
    return id;
}

int k_gui_add_toggle_button(K_GUI_CTX *ctx, int window_id, const char *label, float x, float y, float w, float h,
                            int shape, int toggled, K_GUI_CLICK_CB on_click, void *user_data)
{
    const int id = k_gui_add_button(ctx, window_id, label, x, y, w, h, shape, on_click, user_data);
    if (id < 0)
        return -1;
    K_GUI_BUTTON_DATA *b = _button_data(ctx, id);
    if (b) {
        b->toggle = 1;
        // Any nonzero value starts the button pressed, stored as 1.
        b->toggled = toggled ? 1 : 0;
    }
    return id;
}

/* ---- accessors ---- */

void k_gui_button_set_label(K_GUI_CTX *ctx, int id, const char *text)
{
    K_GUI_BUTTON_DATA *b = _button_data(ctx, id);
    if (!b || !text)
        return;
    // shown_font is cleared only when _kgui_set_text returns nonzero, so other calls leave it as
    // it was.
    if (_kgui_set_text(ctx, b->label, sizeof(b->label), text))
        b->shown_font = NULL;
}

const char *k_gui_button_get_label(K_GUI_CTX *ctx, int id)
{
    K_GUI_BUTTON_DATA *b = _button_data(ctx, id);
    return b ? b->label : NULL;
}

void k_gui_button_set_glyph(K_GUI_CTX *ctx, int id, int glyph)
{
    K_GUI_BUTTON_DATA *b = _button_data(ctx, id);
    // The bounds are inclusive, so values from K_GUI_GLYPH_NONE through K_GUI_GLYPH_DUPLICATE are
    // accepted and anything else is ignored.
    if (!b || glyph < K_GUI_GLYPH_NONE || glyph > K_GUI_GLYPH_DUPLICATE)
        return;
    _kgui_set(ctx, b->glyph, glyph);
}

int k_gui_button_get_glyph(K_GUI_CTX *ctx, int id)
{
    K_GUI_BUTTON_DATA *b = _button_data(ctx, id);
    return b ? b->glyph : 0;
}

void k_gui_button_set_bitmaps(K_GUI_CTX *ctx, int id, ALLEGRO_BITMAP *normal, ALLEGRO_BITMAP *hover,
                              ALLEGRO_BITMAP *active)
{
    K_GUI_BUTTON_DATA *b = _button_data(ctx, id);
    if (!b)
        return;
    // Setting bitmaps also forces the bitmap shape, so a label or glyph button turns into a bitmap
    // button, even when all three bitmaps are NULL.
    b->shape = K_GUI_SHAPE_BITMAP;
    b->bitmap_normal = normal;
    b->bitmap_hover = hover;
    b->bitmap_active = active;
}

void k_gui_button_set_toggle(K_GUI_CTX *ctx, int id, int flag)
{
    K_GUI_BUTTON_DATA *b = _button_data(ctx, id);
    if (!b)
        return;
    b->toggle = flag != 0;
    // Turning toggling off also clears the pressed state. k_gui_button_set_toggled below stores
    // its flag whether or not toggling is on.
    if (!b->toggle)
        b->toggled = 0;
}

void k_gui_button_set_toggled(K_GUI_CTX *ctx, int id, int flag)
{
    K_GUI_BUTTON_DATA *b = _button_data(ctx, id);
    if (b)
        b->toggled = flag != 0;
}

int k_gui_button_is_toggled(K_GUI_CTX *ctx, int id)
{
    K_GUI_BUTTON_DATA *b = _button_data(ctx, id);
    return b ? b->toggled : 0;
}

void k_gui_button_set_shortcut(K_GUI_CTX *ctx, int id, int keycode, int modifiers)
{
    K_GUI_BUTTON_DATA *b = _button_data(ctx, id);
    if (!b)
        return;
    b->shortcut_key = keycode;
    // Only modifier bits inside K_GUI_SHORTCUT_MOD_MASK are kept. This setter leaves
    // shortcut_scoped as it is.
    b->shortcut_mods = modifiers & K_GUI_SHORTCUT_MOD_MASK;
}

void k_gui_button_set_scoped_shortcut(K_GUI_CTX *ctx, int id, int keycode, int modifiers, const int *focus_ids,
                                      int count)
{
    K_GUI_BUTTON_DATA *b = _button_data(ctx, id);
    if (!b)
        return;
    b->shortcut_key = keycode;
    b->shortcut_mods = modifiers & K_GUI_SHORTCUT_MOD_MASK;
    b->shortcut_scoped = 1;
    // The count is clamped to 0..K_GUI_SHORTCUT_FOCUS_IDS, and a shorter list ends with -1. For
    // example, count 2 with {4, 9} stores 4, 9, -1. A NULL list or a count of 0 stores only -1, so
    // only focus on the button itself counts.
    int n = focus_ids && count > 0 ? count : 0;
    if (n > K_GUI_SHORTCUT_FOCUS_IDS)
        n = K_GUI_SHORTCUT_FOCUS_IDS;
    for (int i = 0; i < n; i++)
        b->shortcut_focus_ids[i] = focus_ids[i];
    if (n < K_GUI_SHORTCUT_FOCUS_IDS)
        b->shortcut_focus_ids[n] = -1;
}

/* ---- shortcuts ---- */

namespace {

/* The button's record when it is a live button whose shortcut is this key with these modifiers. */
const K_GUI_BUTTON_DATA *_shortcut_match(const K_GUI_WIDGET *w, int keycode, int held)
{
    // Hidden or disabled buttons never take a shortcut. A key of 0 never matches, so 0 means no
    // shortcut.
    if (w->kind != K_GUI_KIND_BUTTON || !w->visible || !w->enabled || !w->data)
        return NULL;
    const K_GUI_BUTTON_DATA *b = (const K_GUI_BUTTON_DATA *)w->data;
    if (b->shortcut_key == 0 || b->shortcut_key != keycode)
        return NULL;
    // Zero stored modifiers match whatever is held; otherwise the held set must be equal. For
    // example, Ctrl stored and Ctrl+Shift held does not match.
    if (b->shortcut_mods != 0 && b->shortcut_mods != held)
        return NULL;
    return b;
}

int _scope_holds_focus(const K_GUI_WIDGET *w, const K_GUI_BUTTON_DATA *b, int focused)
{
    // A negative focus id means nothing is focused, so a scoped shortcut cannot fire. The scan
    // stops at the first negative entry or at the end of the array.
    if (focused < 0)
        return 0;
    if (focused == w->id)
        return 1;
    for (int i = 0; i < K_GUI_SHORTCUT_FOCUS_IDS && b->shortcut_focus_ids[i] >= 0; i++) {
        if (b->shortcut_focus_ids[i] == focused)
            return 1;
    }
    return 0;
}

/* The focused widget keeps the key for its own handling, so no global shortcut may take it. */
int _focus_keeps_key(K_GUI_CTX *ctx, int keycode)
{
    const K_GUI_WIDGET *f = ctx->focused_widget >= 0 ? k_gui_get_widget(ctx, ctx->focused_widget) : NULL;
    // A single-line text area keeps every key except Enter, so Enter can still reach a global
    // shortcut. A multiline one keeps every key. Buttons defer to _button_takes_key, and other
    // kinds to _kind_is_key_focusable.
    if (!f || !(f->state & K_GUI_STATE_FOCUSED))
        return 0;
    if (f->kind == K_GUI_KIND_TEXTAREA)
        return f->data && (((const K_GUI_TEXTAREA_DATA *)f->data)->multiline || keycode != ALLEGRO_KEY_ENTER);
    if (f->kind == K_GUI_KIND_BUTTON)
        return _button_takes_key(keycode);
    return _kind_is_key_focusable(f->kind);
}

/* The first button from the front whose shortcut matches, scoped or global as asked. */
K_GUI_WIDGET *_find_shortcut(K_GUI_CTX *ctx, int keycode, int held, int scoped)
{
    // Windows are walked from the list's end backwards, and widgets within a window in list order.
    // Closed windows, and windows not on the drawing display, are skipped.
    for (LIST_NODE *wnode = ctx->windows ? ctx->windows->end : NULL; wnode; wnode = wnode->prev) {
        K_GUI_WINDOW *win = (K_GUI_WINDOW *)wnode->ptr;
        if (!(win->state & K_GUI_WSTATE_OPEN) || !_window_on_draw_display(ctx, win))
            continue;
        list_foreach(node, win->widgets)
        {
            K_GUI_WIDGET *w = (K_GUI_WIDGET *)node->ptr;
            const K_GUI_BUTTON_DATA *b = _shortcut_match(w, keycode, held);
            // The button's scoped flag must equal the pass being run, so each pass sees only its
            // own kind of shortcut.
            if (!b || (b->shortcut_scoped != 0) != (scoped != 0))
                continue;
            if (scoped && !_scope_holds_focus(w, b, ctx->focused_widget))
                continue;
            return w;
        }
    }
    return NULL;
}

} // namespace

int _button_shortcut_key(K_GUI_CTX *ctx, int keycode, int modifiers)
{
    if (!ctx)
        return 0;
    const int held = modifiers & K_GUI_SHORTCUT_MOD_MASK;
    // The scoped pass runs first. The global pass runs only when no scoped shortcut matched and
    // the focused widget does not keep the key. A hit activates the button and returns 1;
    // otherwise 0 is returned.
    K_GUI_WIDGET *hit = _find_shortcut(ctx, keycode, held, 1);
    if (!hit && !_focus_keeps_key(ctx, keycode))
        hit = _find_shortcut(ctx, keycode, held, 0);
    if (!hit)
        return 0;
    _button_activate(ctx, hit);
    return 1;
}

/* ---- the pointer and the kind's entry ---- */

namespace {

/* A release over the button flips a toggle button; the click's callback runs after the pass. */
int _button_release(const K_GUI_POINTER_AT *at, int inside, void **click)
{
    K_GUI_BUTTON_DATA *b = (K_GUI_BUTTON_DATA *)at->w->data;
    // A release outside the button, or on a widget without data, does nothing.
    if (!b || !inside)
        return 0;
    // A toggle flips on release even when there is no callback.
    if (b->toggle)
        b->toggled = !b->toggled;
    // K_GUI_RELEASE_CLICK is returned only when a click slot is given and a callback is set. The
    // callback itself runs later through _button_click.
    return click && b->on_click ? K_GUI_RELEASE_CLICK : 0;
}

void _button_click(K_GUI_CTX *ctx, int id, void *click)
{
    (void)click;
    // The widget is looked up again by id, so if it is gone by then, no callback runs. The
    // callback gets the id and the stored user_data.
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    if (w && w->data) {
        const K_GUI_BUTTON_DATA *b = (const K_GUI_BUTTON_DATA *)w->data;
        if (b->on_click)
            b->on_click(id, b->user_data);
    }
}

} // namespace

// Ties the button kind to its drawing function, batched drawing, and the pointer release and click
// handlers above.
const K_GUI_KIND_ENTRY _k_gui_kind_button = {
    .kind = K_GUI_KIND_BUTTON,
    .name = "button",
    .draw = _draw_button,
    .batched = 1,
    .pointer =
        {
            .release = _button_release,
            .click = _button_click,
        },
};
