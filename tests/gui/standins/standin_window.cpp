/* Stand-in for the window code while its own file is missing: creating and finding a window, and the content
 * size, as far as the context tests need them. */
#include <limits.h>
#include <string.h>

#include "k_gui_internal.h"

// Allocates a window and gives it the context's next id. Pushes it onto the context's window list,
// which then owns it through _free_window. Returns -1 when ctx is null or either allocation fails;
// the half-built window is freed if the widget list cannot be made.
int k_gui_add_window(K_GUI_CTX *ctx, const char *title, float x, float y, float w, float h)
{
    k_assert(ctx, return -1);
    K_GUI_WINDOW *win = NULL;
    Malloc(win, K_GUI_WINDOW, 1);
    if (!win)
        return -1;
    win->id = ctx->next_window_id++;
    // A null title becomes empty, and snprintf cuts a title longer than the buffer to fit.
    snprintf(win->title, sizeof(win->title), "%s", title ? title : "");
    win->x = x;
    win->y = y;
    win->w = w;
    win->h = h;
    // Title bar height, minimum size and themes are copied from the context now, so later changes
    // to the context's style leave this window as it is.
    win->title_h = ctx->style.titlebar_h;
    win->wheel_scrollbar = -1;
    win->state = K_GUI_WSTATE_OPEN;
    win->widgets = new_generic_list(LIST_UNLIMITED);
    if (!win->widgets) {
        free(win);
        return -1;
    }
    win->theme = ctx->default_theme;
    win->min_w = ctx->style.min_win_w;
    win->min_h = ctx->style.min_win_h;
    // The anchor and the docked rectangle both start as the geometry given here.
    win->anchor_x = x;
    win->anchor_y = y;
    win->tb_btn_theme = ctx->tb_btn_theme;
    win->tb_close_theme = ctx->tb_close_theme;
    win->docked_x = x;
    win->docked_y = y;
    win->docked_w = w;
    win->docked_h = h;
    // INT_MIN stays in both native coordinates until _destroy_native_display records a real
    // position.
    win->native_pos_x = INT_MIN;
    win->native_pos_y = INT_MIN;
    list_push(ctx->windows, win, _free_window);
    ctx->redraw = 1;
    return win->id;
}

K_GUI_WINDOW *k_gui_get_window(K_GUI_CTX *ctx, int id)
{
    LIST_NODE *node = _find_window_node(ctx, id);
    return node ? (K_GUI_WINDOW *)node->ptr : NULL;
}

// Content size is the furthest right and bottom edge reached by visible widgets, in window
// coordinates; with no visible widget both are 0. For example, buttons at x 20 and x 140, each 100
// wide, and at y 20 and y 80, each 32 high, give content 240 by 112.
void _window_content_size(K_GUI_WINDOW *window, ALLEGRO_FONT *font)
{
    if (!window || !window->widgets)
        return;
    float right = 0, bottom = 0;
    list_foreach(node, window->widgets)
    {
        K_GUI_WIDGET *w = (K_GUI_WIDGET *)node->ptr;
        if (!w->visible)
            continue;
        float reach = w->x + w->w;
        // In a scrollable window, a label that is not justified may draw text wider than its box.
        // So its text width plus 8 counts when that reaches further, measured with the widget's
        // font or else the one passed in.
        if ((window->flags & K_GUI_WINDOW_SCROLLABLE) && w->kind == K_GUI_KIND_LABEL && w->data) {
            const K_GUI_LABEL_DATA *label = (const K_GUI_LABEL_DATA *)w->data;
            if (label->text[0] && label->align != K_GUI_ALIGN_JUSTIFY) {
                const float text_reach = w->x + _kgui_text_width(w->font ? w->font : font, label->text) + 8;
                if (text_reach > reach)
                    reach = text_reach;
            }
        }
        if (reach > right)
            right = reach;
        if (w->y + w->h > bottom)
            bottom = w->y + w->h;
    }
    window->content_w = right;
    window->content_h = bottom;
}
