/* The GUI context: creation and destruction, the two id counters, the widget registry and the widget header's
 * creation and release, lookups and setters for any widget, focus, double-click settings, frames and the
 * cursor. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "k_clipboard.h"
#include "k_common.h"
#include "k_gui_internal.h"

namespace {

/* Registry key of a widget id; ids never need more than 12 bytes. */
struct WidgetKey {
    // 32 bytes hold the decimal form of any int, sign included.
    char text[32];
    explicit WidgetKey(int id) { snprintf(text, sizeof(text), "%d", id); }
};

/* The window whose widget list holds the widget (open or not), NULL when none. */
K_GUI_WINDOW *_window_holding(K_GUI_CTX *ctx, const K_GUI_WIDGET *widget)
{
    // Scans every widget of every window, so the cost grows with the total widget count.
    if (!ctx || !widget)
        return NULL;
    list_foreach(wnode, ctx->windows)
    {
        K_GUI_WINDOW *win = (K_GUI_WINDOW *)wnode->ptr;
        list_foreach(node, win->widgets)
        {
            if (node->ptr == widget)
                return win;
        }
    }
    return NULL;
}

void _free_listitems(K_GUI_LISTITEM **items)
{
    // Nulls the owner's pointer, so a second call only frees NULL.
    free(*items);
    *items = NULL;
}

/* The buffers a kind record owns, as each kind's record names them. */
void _free_kind_buffers(K_GUI_WIDGET *w)
{
    // Only the buffers named here are released; the record itself is freed afterwards by
    // _free_widget. A custom widget's on_destroy receives its user_data. Kinds not listed own
    // nothing extra.
    switch (w->kind) {
    case K_GUI_KIND_CUSTOM: {
        K_GUI_CUSTOM_DATA *d = (K_GUI_CUSTOM_DATA *)w->data;
        if (d->on_destroy)
            d->on_destroy(d->user_data);
        break;
    }
    case K_GUI_KIND_LISTBOX:
        _free_listitems(&((K_GUI_LISTBOX_DATA *)w->data)->items);
        break;
    case K_GUI_KIND_RADIOLIST:
        _free_listitems(&((K_GUI_RADIOLIST_DATA *)w->data)->items);
        break;
    case K_GUI_KIND_COMBOBOX:
        _free_listitems(&((K_GUI_COMBOBOX_DATA *)w->data)->items);
        break;
    case K_GUI_KIND_DROPMENU: {
        K_GUI_DROPMENU_DATA *d = (K_GUI_DROPMENU_DATA *)w->data;
        free(d->entries);
        d->entries = NULL;
        break;
    }
    case K_GUI_KIND_TEXTAREA: {
        K_GUI_TEXTAREA_DATA *d = (K_GUI_TEXTAREA_DATA *)w->data;
        free(d->text);
        free(d->placeholder);
        _free_listitems(&d->suggest_items);
        d->text = d->placeholder = NULL;
        break;
    }
    case K_GUI_KIND_HEXVIEW: {
        K_GUI_HEXVIEW_DATA *d = (K_GUI_HEXVIEW_DATA *)w->data;
        free(d->data);
        d->data = NULL;
        break;
    }
    case K_GUI_KIND_SYNTAXVIEW: {
        K_GUI_SYNTAXVIEW_DATA *d = (K_GUI_SYNTAXVIEW_DATA *)w->data;
        free(d->text);
        d->text = NULL;
        break;
    }
    case K_GUI_KIND_MARKDOWNVIEW: {
        K_GUI_MARKDOWNVIEW_DATA *d = (K_GUI_MARKDOWNVIEW_DATA *)w->data;
        free(d->text);
        free(d->plain);
        free(d->pending_link);
        d->text = d->plain = d->pending_link = NULL;
        break;
    }
    case K_GUI_KIND_DATAGRID: {
        K_GUI_DATAGRID_DATA *d = (K_GUI_DATAGRID_DATA *)w->data;
        // cells holds nrows*ncols strings, and each is freed before the array; a NULL array is
        // skipped.
        if (d->cells) {
            for (size_t i = 0; i < d->nrows * d->ncols; i++)
                free(d->cells[i]);
        }
        free(d->cells);
        free(d->cols);
        free(d->col_order);
        free(d->row_sel);
        free(d->row_color);
        free(d->row_has_color);
        d->cells = NULL;
        d->cols = NULL;
        d->col_order = NULL;
        d->row_sel = NULL;
        d->row_color = NULL;
        d->row_has_color = NULL;
        break;
    }
    default:
        break;
    }
}

} // namespace

/* ---- context ---- */

K_GUI_CTX *k_gui_new_ctx(ALLEGRO_FONT *default_font)
{
    k_assert(default_font, return NULL);
    K_GUI_CTX *ctx = NULL;
    Malloc(ctx, K_GUI_CTX, 1);
    if (!ctx)
        return NULL;
    // Each failure releases what was created before it, in reverse order, and returns NULL.
    ctx->windows = new_generic_list(LIST_UNLIMITED);
    if (!ctx->windows) {
        k_log(ERR, "k_gui_new_ctx: failed to allocate window list");
        Free(ctx);
        return NULL;
    }
    ctx->widget_table = new_ht(K_GUI_WIDGET_TABLE_SIZE);
    if (!ctx->widget_table) {
        k_log(ERR, "k_gui_new_ctx: failed to allocate widget hash table");
        list_destroy(&ctx->windows);
        Free(ctx);
        return NULL;
    }
    // Ids start at 1, which leaves -1 free to mean "none" in focused_widget and the other widget
    // fields set below.
    ctx->next_widget_id = 1;
    ctx->next_window_id = 1;
    ctx->default_font = default_font;
    _default_theme(&ctx->default_theme);
    _roles_follow_default(ctx);
    ctx->focused_widget = -1;
    ctx->applied_cursor = ALLEGRO_SYSTEM_MOUSE_CURSOR_DEFAULT;
    ctx->requested_cursor = ALLEGRO_SYSTEM_MOUSE_CURSOR_DEFAULT;
    ctx->last_click_widget = -1;
    ctx->last_click_x = K_GUI_POS_NONE;
    ctx->last_click_y = K_GUI_POS_NONE;
    ctx->double_clicked_widget = -1;
    // A second click counts as a double click within 0.4 seconds and within 4 pixels by default.
    ctx->double_click_time = 0.4;
    ctx->double_click_radius = 4;
    ctx->tooltip_widget = -1;
    ctx->tooltip_anchor_x = K_GUI_POS_NONE;
    ctx->tooltip_anchor_y = K_GUI_POS_NONE;
    ctx->open_combobox = -1;
    ctx->captured_widget = -1;
    ctx->open_dropmenu = -1;
    ctx->suggest_owner = -1;
    ctx->dpi_scale = 1.0f;
    ctx->virtual_scale = 1.0f;
    _default_style(&ctx->style);
    ctx->label_selection_owner = -1;
    ctx->syntax_selection_owner = -1;
    ctx->resize_mode = K_GUI_RESIZE_MODE_DEFAULT;
    _default_tb_button_theme(&ctx->tb_btn_theme);
    _default_tb_close_theme(&ctx->tb_close_theme);
    _kgui_need_frame(ctx);
    // A drawn time of -1 makes any animation time count as not drawn yet. A drawn caret widget of
    // -1 matches what _caret_widget reports when nothing has the caret.
    ctx->drawn_time = -1;
    ctx->drawn_caret_widget = -1;
    return ctx;
}

void k_gui_destroy_ctx(K_GUI_CTX **ctx)
{
    k_assert(ctx && *ctx, return);
    K_GUI_CTX *c = *ctx;
    // The clipboard and the GUI's clip are released first. Native displays are then destroyed
    // while the window list still holds their windows, and only after that is the list destroyed.
    k_clipboard_shutdown();
    _kgui_clip_forget();
    list_foreach(node, c->windows)
    {
        K_GUI_WINDOW *win = (K_GUI_WINDOW *)node->ptr;
        if (win->display)
            _destroy_native_display(c, win);
    }
    list_destroy(&c->windows);
    destroy_ht(&c->widget_table);
    free(c->pending_layout);
    free(c->pending_widgets);
    Free(*ctx);
}

int k_gui_set_default_font(K_GUI_CTX *ctx, ALLEGRO_FONT *font)
{
    k_assert(ctx, return 0);
    k_assert(font, return 0);
    ctx->default_font = font;
    // Each window's content size is measured again with the new font. Returns 1, or 0 on a NULL
    // context or font.
    list_foreach(node, ctx->windows)
    {
        _window_content_size((K_GUI_WINDOW *)node->ptr, font);
    }
    return 1;
}

/* ---- frames and the cursor ---- */

void k_gui_request_redraw(K_GUI_CTX *ctx)
{
    k_assert(ctx, return);
    _kgui_need_frame(ctx);
}

int _kgui_set_text(K_GUI_CTX *ctx, char *buf, size_t size, const char *text)
{
    // Returns 1, and requests a frame, only when the text changed. A NULL or zero-size buffer
    // returns 0, and a NULL text is taken as empty.
    if (!buf || size == 0)
        return 0;
    if (!text)
        text = "";
    /* A text too long for the buffer compares equal to the part of it that the buffer keeps. */
    const size_t n = k_utf8_fit_len(text, size);
    if (strncmp(buf, text, n) == 0 && buf[n] == '\0')
        return 0;
    k_strcpy_utf8(buf, size, text);
    _kgui_need_frame(ctx);
    return 1;
}

int _caret_widget(K_GUI_CTX *ctx, int *lit)
{
    *lit = 0;
    K_GUI_WIDGET *w = ctx->focused_widget >= 0 ? k_gui_get_widget(ctx, ctx->focused_widget) : NULL;
    // Only a focused text area with data has a caret. The returned id and lit state are what
    // k_gui_needs_redraw compares with the last drawn frame.
    if (!w || w->kind != K_GUI_KIND_TEXTAREA || !w->data || !(w->state & K_GUI_STATE_FOCUSED))
        return -1;
    *lit = _textarea_caret_lit((const K_GUI_TEXTAREA_DATA *)w->data, &ctx->style);
    return w->id;
}

namespace {

/* A widget that reads its content a step a frame needs the frames that do it, whoever runs the loop. */
int _kinds_work_pending(K_GUI_CTX *ctx)
{
    // Only open windows are scanned, and the scan stops at the first widget whose kind reports
    // pending work.
    list_foreach(wnode, ctx->windows)
    {
        const K_GUI_WINDOW *win = (const K_GUI_WINDOW *)wnode->ptr;
        if (!(win->state & K_GUI_WSTATE_OPEN))
            continue;
        list_foreach(node, win->widgets)
        {
            const K_GUI_WIDGET *w = (const K_GUI_WIDGET *)node->ptr;
            const K_GUI_KIND_ENTRY *e = _kind_entry(w->kind);
            if (e && e->pending && e->pending(ctx, w))
                return 1;
        }
    }
    return 0;
}

} // namespace

int k_gui_needs_redraw(K_GUI_CTX *ctx)
{
    // A NULL context reports that a frame is needed. The checks run from cheapest to dearest: the
    // flag, due animations, caret and blink, tooltip phase, and finally a walk of every open
    // widget.
    k_assert(ctx, return 1);
    if (ctx->frame_needed)
        return 1;
    /* An animation's change (a pressed button's flash ends, a tooltip's delay is over) is due once its time came. */
    const double now = k_gui_clock_now();
    // A slot above 0 is in use. A due time later than the last draw has not been shown yet. For
    // example, t=5.0, now 5.1 and a draw at 4.9 ask for a frame; _note_drawn at 5.1 then frees the
    // slot.
    for (double t : ctx->anim_times)
        if (t > 0 && t <= now && ctx->drawn_time < t)
            return 1;
    int lit = 0;
    if (_caret_widget(ctx, &lit) != ctx->drawn_caret_widget || lit != ctx->drawn_caret_lit)
        return 1;
    if (_tooltip_phase(ctx) != ctx->drawn_tooltip_phase)
        return 1;
    return _kinds_work_pending(ctx);
}

void _anim_change_at(K_GUI_CTX *ctx, double when)
{
    // next_anim_time keeps the latest time ever asked for. A time already in a slot is not stored
    // twice, and the first free slot (0 or below) takes a new one.
    if (when > ctx->next_anim_time)
        ctx->next_anim_time = when;
    double *earliest = &ctx->anim_times[0];
    for (double &t : ctx->anim_times) {
        if (t == when)
            return;
        if (t <= 0) {
            t = when;
            return;
        }
        if (t < *earliest)
            earliest = &t;
    }
    /* Every slot taken: the earliest change is drawn with this one, whichever comes later (late, never lost). */
    if (when > *earliest)
        *earliest = when;
}

void _note_drawn(K_GUI_CTX *ctx)
{
    // Must run after each draw. It records the time, frees the slots already due and remembers the
    // caret and tooltip phase, and these are what k_gui_needs_redraw compares against.
    ctx->drawn_time = k_gui_clock_now();
    for (double &t : ctx->anim_times)
        if (t > 0 && t <= ctx->drawn_time)
            t = 0;
    ctx->drawn_caret_widget = _caret_widget(ctx, &ctx->drawn_caret_lit);
    ctx->drawn_tooltip_phase = _tooltip_phase(ctx);
}

void k_gui_set_cursor(K_GUI_CTX *ctx, int system_cursor, ALLEGRO_MOUSE_CURSOR *custom_cursor)
{
    k_assert(ctx, return);
    // The request is always remembered, but it is applied at once only while no mouse button is
    // held.
    ctx->requested_cursor = system_cursor;
    ctx->requested_custom_cursor = custom_cursor;
    if (!ctx->button_down)
        _apply_cursor(ctx, system_cursor, custom_cursor);
}

int k_gui_get_cursor(K_GUI_CTX *ctx, ALLEGRO_MOUSE_CURSOR **custom_cursor)
{
    k_assert(ctx, if (custom_cursor) *custom_cursor = NULL; return ALLEGRO_SYSTEM_MOUSE_CURSOR_DEFAULT);
    // Reports the cursor last applied, which can differ from the one last requested while a button
    // is held.
    if (custom_cursor)
        *custom_cursor = ctx->applied_custom_cursor;
    return ctx->applied_cursor;
}

void _apply_cursor(K_GUI_CTX *ctx, int system_cursor, ALLEGRO_MOUSE_CURSOR *custom_cursor)
{
    k_assert(ctx, return);
    ALLEGRO_DISPLAY *display = _kgui_active_display(ctx);
    // A custom cursor takes precedence over the system one. Allegro is called only when the cursor
    // changes, and without an active display only the record is updated.
    if (custom_cursor) {
        if (custom_cursor == ctx->applied_custom_cursor)
            return;
        if (display)
            al_set_mouse_cursor(display, custom_cursor);
        ctx->applied_custom_cursor = custom_cursor;
        return;
    }
    // Leaving a custom cursor always reaches Allegro, even for the system cursor applied before
    // it, because applied_custom_cursor is still set.
    if (!ctx->applied_custom_cursor && system_cursor == ctx->applied_cursor)
        return;
    if (display)
        al_set_system_mouse_cursor(display, (ALLEGRO_SYSTEM_MOUSE_CURSOR)system_cursor);
    ctx->applied_custom_cursor = NULL;
    ctx->applied_cursor = system_cursor;
}

/* ---- the registry and the widget header ---- */

K_GUI_WIDGET *k_gui_get_widget(K_GUI_CTX *ctx, int id)
{
    k_assert(ctx, return NULL);
    // Negative ids are never looked up. Ids are keyed by their decimal text.
    if (id < 0 || !ctx->widget_table)
        return NULL;
    WidgetKey key(id);
    void *ptr = NULL;
    if (!ht_get_ptr(ctx->widget_table, key.text, &ptr))
        return NULL;
    return (K_GUI_WIDGET *)ptr;
}

K_GUI_WIDGET *_new_widget(K_GUI_CTX *ctx, int kind, float x, float y, float w, float h)
{
    k_assert(ctx, return NULL);
    K_GUI_WIDGET *wgt = NULL;
    Malloc(wgt, K_GUI_WIDGET, 1);
    k_assert(wgt, return NULL);
    // The id is used up even if the widget is never registered, so ids are not reused.
    wgt->id = ctx->next_widget_id++;
    wgt->kind = kind;
    wgt->x = x;
    wgt->y = y;
    wgt->w = w;
    wgt->h = h;
    wgt->visible = 1;
    wgt->enabled = 1;
    wgt->theme = ctx->default_theme;
    return wgt;
}

int _register_widget(K_GUI_CTX *ctx, K_GUI_WIDGET *w)
{
    k_assert(ctx, return -1);
    k_assert(w, return -1);
    WidgetKey key(w->id);
    if (!ht_put_ptr(ctx->widget_table, key.text, w, NULL, NULL))
        return -1;
    _kgui_need_frame(ctx);
    return 0;
}

int _widget_attach(K_GUI_CTX *ctx, K_GUI_WINDOW *window, K_GUI_WIDGET *widget, void *data)
{
    // From entry the widget and its data belong to this function, and every failure releases both.
    // The data is attached before the other checks so that _free_widget frees it with the widget.
    k_assert(widget, free(data); return -1);
    widget->data = data;
    k_assert(ctx && window && window->widgets, _free_widget(widget); return -1);
    widget->norm_x = widget->norm_y = widget->norm_w = widget->norm_h = 0;
    if (!list_push(window->widgets, widget, _free_widget)) {
        _free_widget(widget);
        return -1;
    }
    // Normalised values are taken only once the widget is in the list, against the window's
    // current size. A window without a positive size leaves them at 0.
    _widget_update_normalized(window, widget);
    if (_register_widget(ctx, widget) != 0) {
        /* A widget nobody can find by its id would be drawn but never reachable: take it back out. */
        k_log(ERR, "k_gui: widget %d could not be entered into the registry", widget->id);
        LIST_NODE *node = list_search(window->widgets, widget);
        if (node)
            remove_list_node_f(window->widgets, node);
        _free_widget(widget);
        return -1;
    }
    return widget->id;
}

void _free_widget(void *ptr)
{
    K_GUI_WIDGET *w = (K_GUI_WIDGET *)ptr;
    if (!w)
        return;
    // Releases in order: the tooltip, then the kind's own free_data hook, then the buffers known
    // to _free_kind_buffers, then the record, and last the header.
    free(w->tooltip);
    w->tooltip = NULL;
    if (w->data) {
        const K_GUI_KIND_ENTRY *entry = _kind_entry(w->kind);
        if (entry && entry->free_data)
            entry->free_data(w);
        _free_kind_buffers(w);
        free(w->data);
    }
    free(w);
}

void _free_window(void *ptr)
{
    K_GUI_WINDOW *win = (K_GUI_WINDOW *)ptr;
    if (!win)
        return;
    // The widgets were pushed with _free_widget as their release function.
    if (win->widgets)
        list_destroy(&win->widgets);
    free(win);
}

LIST_NODE *_find_window_node(K_GUI_CTX *ctx, int id)
{
    k_assert(ctx, return NULL);
    list_foreach(node, ctx->windows)
    {
        if (((K_GUI_WINDOW *)node->ptr)->id == id)
            return node;
    }
    return NULL;
}

void _widget_update_normalized(const K_GUI_WINDOW *window, K_GUI_WIDGET *widget)
{
    // A window without a positive size leaves the old values in place. For example, x 50 in a
    // 200-wide window gives norm_x 0.25.
    if (!window || !widget || window->w <= 0 || window->h <= 0)
        return;
    widget->norm_x = widget->x / window->w;
    widget->norm_y = widget->y / window->h;
    widget->norm_w = widget->w / window->w;
    widget->norm_h = widget->h / window->h;
}

void _window_update_normalized(K_GUI_CTX *ctx, K_GUI_WINDOW *window)
{
    if (!ctx || !window)
        return;
    // Without a reference size, the current display size is used. For example, x 320 against a
    // 1280-wide reference gives norm_x 0.25. Widgets are re-measured only for move-resize windows.
    const float ref_w = ctx->ref_display_w > 0 ? ctx->ref_display_w : ctx->display_w;
    const float ref_h = ctx->ref_display_h > 0 ? ctx->ref_display_h : ctx->display_h;
    if (ref_w <= 0 || ref_h <= 0)
        return;
    window->norm_x = window->x / ref_w;
    window->norm_y = window->y / ref_h;
    window->norm_w = window->w / ref_w;
    window->norm_h = window->h / ref_h;
    if (window->resize_policy == K_GUI_RESIZE_POLICY_MOVE_RESIZE && window->w > 0 && window->h > 0) {
        list_foreach(node, window->widgets)
        {
            _widget_update_normalized(window, (K_GUI_WIDGET *)node->ptr);
        }
    }
}

/* ---- widgets of any kind ---- */

int k_gui_hovered_widget(K_GUI_CTX *ctx)
{
    k_assert(ctx, return -1);
    // Walks the windows from the end of the list backwards. It returns the first visible, enabled
    // widget that is hovered or active.
    for (LIST_NODE *wnode = ctx->windows ? ctx->windows->end : NULL; wnode; wnode = wnode->prev) {
        K_GUI_WINDOW *win = (K_GUI_WINDOW *)wnode->ptr;
        if (!(win->state & K_GUI_WSTATE_OPEN))
            continue;
        list_foreach(node, win->widgets)
        {
            K_GUI_WIDGET *w = (K_GUI_WIDGET *)node->ptr;
            if (w->visible && w->enabled && (w->state & (K_GUI_STATE_HOVER | K_GUI_STATE_ACTIVE)))
                return w->id;
        }
    }
    return -1;
}

int k_gui_double_clicked_widget(K_GUI_CTX *ctx)
{
    k_assert(ctx, return -1);
    return ctx->double_clicked_widget;
}

int k_gui_was_double_click(K_GUI_CTX *ctx, int id)
{
    k_assert(ctx, return 0);
    // A negative id never matches, so passing -1 for "none" reports no double click.
    return id >= 0 && id == ctx->double_clicked_widget;
}

void k_gui_set_double_click_time(K_GUI_CTX *ctx, double seconds)
{
    k_assert(ctx, return);
    // Non-positive times become 0, and negative radii below become 0.
    ctx->double_click_time = seconds > 0 ? seconds : 0;
}

void k_gui_set_double_click_radius(K_GUI_CTX *ctx, int pixels)
{
    k_assert(ctx, return);
    ctx->double_click_radius = pixels < 0 ? 0 : pixels;
}

void k_gui_widget_set_visible(K_GUI_CTX *ctx, int id, int visible)
{
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    if (!w || !_kgui_set(ctx, w->visible, visible))
        return;
    /* A hidden widget lights up no more; one shown under the pointer lights up without waiting for it to move. */
    if (!w->visible)
        _widget_drop_hover(ctx, w);
    else
        _hover_at_pointer(ctx);
}

void k_gui_widget_set_enabled(K_GUI_CTX *ctx, int id, int enabled)
{
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    if (w)
        _kgui_set(ctx, w->enabled, enabled);
}

int k_gui_widget_get_enabled(K_GUI_CTX *ctx, int id)
{
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    return w ? w->enabled : 0;
}

void k_gui_widget_set_rect(K_GUI_CTX *ctx, int id, float x, float y, float w, float h)
{
    K_GUI_WIDGET *wgt = k_gui_get_widget(ctx, id);
    if (!wgt)
        return;
    // Negative sizes become 0. The normalised values are re-derived against the window holding the
    // widget, and nothing is re-derived when no window holds it.
    if (w < 0)
        w = 0;
    if (h < 0)
        h = 0;
    /* Layouts place their widgets again on every frame: only a move makes a frame due. */
    if (wgt->x != x || wgt->y != y || wgt->w != w || wgt->h != h)
        _kgui_need_frame(ctx);
    wgt->x = x;
    wgt->y = y;
    wgt->w = w;
    wgt->h = h;
    _widget_update_normalized(_window_holding(ctx, wgt), wgt);
}

/* ---- focus ---- */

void k_gui_set_focus(K_GUI_CTX *ctx, int id)
{
    k_assert(ctx, return);
    if (id != ctx->focused_widget)
        _kgui_need_frame(ctx);
    // The old widget loses its focus flag before the new one is looked up. An unknown id is logged
    // and leaves nothing focused.
    K_GUI_WIDGET *old = k_gui_get_widget(ctx, ctx->focused_widget);
    if (old)
        old->state &= ~K_GUI_STATE_FOCUSED;
    if (id < 0) {
        ctx->focused_widget = -1;
        return;
    }
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    if (!w) {
        k_log(ERR, "k_gui_set_focus: widget %d not found", id);
        ctx->focused_widget = -1;
        return;
    }
    ctx->focused_widget = id;
    w->state |= K_GUI_STATE_FOCUSED;
    // Focusing a text area sets its last input time to now. A widget in an open window is raised
    // with its window.
    if (w->kind == K_GUI_KIND_TEXTAREA && w->data)
        ((K_GUI_TEXTAREA_DATA *)w->data)->last_input_time = k_gui_clock_now();
    K_GUI_WINDOW *win = _window_holding(ctx, w);
    if (win && (win->state & K_GUI_WSTATE_OPEN))
        k_gui_raise_window(ctx, win->id);
}
