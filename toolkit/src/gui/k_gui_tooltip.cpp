/* Tooltips on widgets (the text, the hit test and whether one is due) and the split-pane and data-grid state
 * a layout file left waiting for a widget that announces its layout key. */
#include <stdlib.h>
#include <string.h>

#include <string>

#include "k_common.h"
#include "k_gui_internal.h"

/* ---- tooltips ---- */

const char *k_gui_widget_set_tooltip(K_GUI_CTX *ctx, int id, const char *text)
{
    // A NULL widget returns NULL before anything is touched. A widget's tooltip is either NULL or
    // a non-empty string that the widget owns.
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    if (!w)
        return NULL;
    /* Windows set their tooltips again on every frame: the same text is kept as it is. */
    if (text && *text ? w->tooltip && strcmp(w->tooltip, text) == 0 : !w->tooltip)
        return w->tooltip;
    // The tooltip for this widget may be on screen now. Asking for a frame lets the new text show
    // without waiting for other input.
    if (id == ctx->tooltip_widget)
        _kgui_need_frame(ctx);
    // The old string is freed before the new one is copied. Because the early return above has
    // already handled equal text, freeing here never frees the text being set.
    free(w->tooltip);
    w->tooltip = NULL;
    // NULL or empty text clears the tooltip, so a cleared tooltip is NULL rather than an empty
    // string.
    if (text && *text) {
        w->tooltip = strdup(text);
        // If strdup fails, the widget is left with no tooltip and the call returns NULL, the same
        // as a clear.
        if (!w->tooltip)
            k_log(ERR, "k_gui_widget_set_tooltip: no memory for the tooltip of widget %d", id);
    }
    return w->tooltip;
}

namespace {

/* The button's whole label when it is drawn shortened (a glyph button shows no label), else NULL. */
const char *_shortened_label(const K_GUI_WIDGET *w)
{
    if (w->kind != K_GUI_KIND_BUTTON || !w->data)
        return NULL;
    const K_GUI_BUTTON_DATA *b = (const K_GUI_BUTTON_DATA *)w->data;
    return b->shown_font && b->shown_cut && b->glyph == K_GUI_GLYPH_NONE ? b->label : NULL;
}

} // namespace

// Combines the two sources of tooltip text. A button that is drawn shortened shows its full label
// first, then its own tooltip on the next line. For example, a shortened label "Save all files"
// with the tooltip "Ctrl+S" gives "Save all files\nCtrl+S". The result may point into scratch, so
// it is valid only until scratch changes or dies.
const char *_widget_tooltip_text(const K_GUI_WIDGET *w, std::string *scratch)
{
    if (!w)
        return NULL;
    // An empty tooltip string counts as no tooltip.
    const char *own = w->tooltip && w->tooltip[0] ? w->tooltip : NULL;
    const char *label = _shortened_label(w);
    if (!label)
        return own;
    /* Read whole here, before what the tooltip says of the button. */
    scratch->assign(label);
    if (own)
        scratch->append("\n").append(own);
    return scratch->c_str();
}

// Returns the id of the widget whose tooltip belongs at (x, y), or -1. A later hit overwrites an
// earlier one, so the last matching widget in the last matching window wins. This is the same
// back-to-front rule that _window_at applies by walking the list from its end.
int _tooltip_widget_at(K_GUI_CTX *ctx, float x, float y)
{
    if (!ctx)
        return -1;
    const K_GUI_SPLITPANE_OPS *split = _splitpane_ops();
    int found = -1;
    list_foreach(wnode, ctx->windows)
    {
        const K_GUI_WINDOW *win = (const K_GUI_WINDOW *)wnode->ptr;
        if (!(win->state & K_GUI_WSTATE_OPEN) || !_window_on_draw_display(ctx, win))
            continue;
        // This is the content origin in display coordinates. The window's scroll offsets are
        // subtracted so that widget-relative rectangles can be tested directly.
        const float ox = win->x - win->scroll_x;
        const float oy = win->y + _window_titlebar_h(win) - win->scroll_y;
        /* A widget scrolled up behind the title bar is not under a pointer there. */
        if (y < win->y + _window_titlebar_h(win))
            continue;
        list_foreach(node, win->widgets)
        {
            const K_GUI_WIDGET *w = (const K_GUI_WIDGET *)node->ptr;
            // Only widgets that have something to show are tested: their own tooltip, or a
            // shortened button label.
            if (!w->visible || (!(w->tooltip && w->tooltip[0]) && !_shortened_label(w)))
                continue;
            if (!_point_in_rect(x, y, ox + w->x, oy + w->y, w->w, w->h))
                continue;
            // A split pane counts only where its ops' hit test accepts the point. If those ops or
            // their hit function are absent, a split pane is never found.
            if (w->kind == K_GUI_KIND_SPLITPANE &&
                !(split && split->hit && split->hit(w, x, y, ox + w->x, oy + w->y)))
                continue;
            found = w->id;
        }
    }
    return found;
}

// Returns 0 when no tooltip is pending, 1 while waiting, and 2 once it is due. For example, with a
// delay of 0.5 set at 10.0, the result is 1 at 10.3 and 2 at 10.6. A delay of zero or less turns
// tooltips off.
int _tooltip_phase(K_GUI_CTX *ctx)
{
    if (!ctx || ctx->style.tooltip_delay <= 0 || ctx->tooltip_widget < 0)
        return 0;
    const K_GUI_WINDOW *holder = _widget_window_origin(ctx, ctx->tooltip_widget, NULL, NULL);
    // The pointer must still be over the window that holds the widget. Another window on top of
    // that spot hides the tooltip.
    if (holder && _window_at(ctx, (float)ctx->mouse_x, (float)ctx->mouse_y) != holder)
        return 0;
    return k_gui_clock_now() - ctx->tooltip_since >= ctx->style.tooltip_delay ? 2 : 1;
}

/* ---- layout keys and pending widget state ---- */

void k_gui_widget_set_layout_key(K_GUI_CTX *ctx, int id, const char *key)
{
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    if (!w)
        return;
    // The key is copied into the widget's own fixed buffer.
    k_strcpy_utf8(w->layout_key, sizeof(w->layout_key), key);
    // An empty key never matches pending state, so nothing more is done.
    if (!w->layout_key[0])
        return;
    // Pending state is looked up by the title of the window holding the widget. This only happens
    // while that window is open.
    const K_GUI_WINDOW *win = _widget_window_origin(ctx, id, NULL, NULL);
    if (win)
        _apply_pending_widget(ctx, win->title, w);
}

const char *k_gui_widget_get_layout_key(K_GUI_CTX *ctx, int id)
{
    const K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    return w ? w->layout_key : NULL;
}

// The first unconsumed entry matching window title, key and widget kind is applied and marked
// consumed. Each saved entry therefore reaches at most one widget.
void _apply_pending_widget(K_GUI_CTX *ctx, const char *window_title, K_GUI_WIDGET *widget)
{
    if (!ctx || !ctx->pending_widgets || !window_title || !widget || !widget->layout_key[0])
        return;
    for (int i = 0; i < ctx->pending_widgets_count; i++) {
        K_GUI_PENDING_WIDGET *p = &ctx->pending_widgets[i];
        if (p->consumed || strncmp(p->window_title, window_title, K_GUI_TITLE_MAX) != 0 ||
            strncmp(p->key, widget->layout_key, K_GUI_TITLE_MAX) != 0 || p->kind != widget->kind)
            continue;
        if (widget->kind == K_GUI_KIND_SPLITPANE) {
            const K_GUI_SPLITPANE_OPS *split = _splitpane_ops();
            if (split && split->set_ratio)
                split->set_ratio(ctx, widget->id, p->ratio);
        } else if (widget->kind == K_GUI_KIND_DATAGRID) {
            const K_GUI_DATAGRID_OPS *grid = _datagrid_ops();
            // Saved columns are applied only when their count is in range and equals the grid's
            // current column count. Otherwise the entry is still consumed below and its columns
            // are dropped.
            if (grid && grid->get_ncols && p->ncols > 0 && p->ncols <= K_GUI_PENDING_MAX_COLS &&
                p->ncols == grid->get_ncols(ctx, widget->id))
                _apply_pending_datagrid(ctx, widget->id, p->ncols, p->order, p->visible, p->width);
        }
        p->consumed = 1;
        return;
    }
}

// Visibility and width go by column index. A saved width of zero or less keeps the grid's current
// width.
void _apply_pending_datagrid(K_GUI_CTX *ctx, int id, int ncols, const int *order, const int *visible,
                             const float *widths)
{
    const K_GUI_DATAGRID_OPS *grid = _datagrid_ops();
    if (!ctx || !grid || !order || !visible || !widths || ncols <= 0)
        return;
    for (int i = 0; i < ncols; i++) {
        if (grid->set_col_visible)
            grid->set_col_visible(ctx, id, i, visible[i]);
        if (widths[i] > 0 && grid->set_col_width)
            grid->set_col_width(ctx, id, i, widths[i]);
    }
    if (!grid->get_col_order || !grid->move_col)
        return;
    // Positions before i are already settled, so the search starts at i. It finds the position
    // whose value from get_col_order equals order[i] and moves that column to position i. A value
    // that is never found leaves position i as it is.
    for (int i = 0; i < ncols; i++) {
        for (int j = i; j < ncols; j++) {
            if (grid->get_col_order(ctx, id, j) == order[i]) {
                if (j != i)
                    grid->move_col(ctx, id, j, i);
                break;
            }
        }
    }
}
