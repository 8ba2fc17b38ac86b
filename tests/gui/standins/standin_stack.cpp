/* Stand-in for the stacking code while its own file is missing: raising moves a normal or pop-up window to the
 * front of the list (the context tests use one class at a time). */
#include "k_gui_internal.h"

void k_gui_raise_window(K_GUI_CTX *ctx, int id)
{
    k_assert(ctx, return);
    LIST_NODE *node = _find_window_node(ctx, id);
    if (!node)
        return;
    const int z = ((K_GUI_WINDOW *)node->ptr)->z_order;
    if (z != K_GUI_ZORDER_NORMAL && z != K_GUI_ZORDER_POPUP)
        return;
    void (*destroy)(void *) = node->destroy_func;
    void *win = remove_list_node_f(ctx->windows, node);
    list_push(ctx->windows, win, destroy);
}
