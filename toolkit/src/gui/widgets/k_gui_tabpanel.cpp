/* The tab panel: a row of square toggle buttons in one window, each tab showing the window bound to it. A plain
 * record the caller owns; the buttons are ordinary widgets of the strip's window and reach the record through
 * their click callback, so destroying the record first takes that callback off them. */
#include <stdlib.h>

#include "k_gui_internal.h"

namespace {

void _tab_on_click(int id, void *user)
{
    K_GUI_TAB_PANEL *panel = (K_GUI_TAB_PANEL *)user;
    if (!panel)
        return;
    for (int i = 0; i < panel->count; i++) {
        if (panel->tab_ids[i] != id)
            continue;
        /* The button flipped its own toggled state; selecting puts every button back in line with the
         * selection, so exactly the selected tab shows toggled on. */
        k_gui_tab_select(panel, i);
        if (panel->on_change)
            panel->on_change(i, panel->user_data);
        return;
    }
}

} // namespace

K_GUI_TAB_PANEL *k_gui_tab_create(K_GUI_CTX *ctx, int window_id, float x, float y, float tab_w, float tab_h,
                                  K_GUI_TAB_CB on_change, void *user_data)
{
    k_assert(ctx, return NULL);
    K_GUI_TAB_PANEL *panel = NULL;
    Malloc(panel, K_GUI_TAB_PANEL, 1);
    if (!panel)
        return NULL;
    panel->ctx = ctx;
    panel->window_id = window_id;
    for (int i = 0; i < K_GUI_TAB_MAX; i++) {
        panel->tab_ids[i] = -1;
        panel->panel_ids[i] = -1;
    }
    panel->current = -1;
    panel->x = x;
    panel->y = y;
    panel->tab_w = tab_w;
    panel->tab_h = tab_h;
    panel->on_change = on_change;
    panel->user_data = user_data;
    return panel;
}

int k_gui_tab_add(K_GUI_TAB_PANEL *panel, const char *label)
{
    if (!panel || !label || panel->count >= K_GUI_TAB_MAX)
        return -1;
    const int index = panel->count;
    const int id = k_gui_add_toggle_button(panel->ctx, panel->window_id, label, panel->x + (float)index * panel->tab_w,
                                           panel->y, panel->tab_w, panel->tab_h, K_GUI_SHAPE_SQUARE, index == 0,
                                           _tab_on_click, panel);
    if (id < 0)
        return -1;
    panel->tab_ids[index] = id;
    panel->count++;
    if (index == 0)
        panel->current = 0;
    return index;
}

void k_gui_tab_set_panel(K_GUI_TAB_PANEL *panel, int index, int window_id)
{
    if (!panel || index < 0 || index >= panel->count)
        return;
    panel->panel_ids[index] = window_id;
}

void k_gui_tab_select(K_GUI_TAB_PANEL *panel, int index)
{
    if (!panel || index < 0 || index >= panel->count)
        return;
    for (int i = 0; i < panel->count; i++)
        k_gui_button_set_toggled(panel->ctx, panel->tab_ids[i], i == index);
    /* Closing before opening: a window bound to two tabs ends up open when one of them is selected. */
    for (int i = 0; i < panel->count; i++) {
        if (i != index && panel->panel_ids[i] >= 0)
            k_gui_close_window(panel->ctx, panel->panel_ids[i]);
    }
    if (panel->panel_ids[index] >= 0)
        k_gui_open_window(panel->ctx, panel->panel_ids[index]);
    panel->current = index;
    k_gui_request_redraw(panel->ctx);
}

int k_gui_tab_get_selected(const K_GUI_TAB_PANEL *panel)
{
    return panel ? panel->current : -1;
}

void k_gui_tab_set_rect(K_GUI_TAB_PANEL *panel, float x, float y, float tab_w, float tab_h)
{
    if (!panel)
        return;
    panel->x = x;
    panel->y = y;
    if (tab_w > 0)
        panel->tab_w = tab_w;
    if (tab_h > 0)
        panel->tab_h = tab_h;
    /* k_gui_widget_set_rect also normalises each button against the window that holds it, the strip's. */
    for (int i = 0; i < panel->count; i++)
        k_gui_widget_set_rect(panel->ctx, panel->tab_ids[i], x + (float)i * panel->tab_w, y, panel->tab_w,
                              panel->tab_h);
    k_gui_request_redraw(panel->ctx);
}

void k_gui_tab_destroy(K_GUI_TAB_PANEL **panel)
{
    if (!panel || !*panel)
        return;
    K_GUI_TAB_PANEL *p = *panel;
    /* The buttons live on with the window; a click on one must not reach the freed record. */
    for (int i = 0; i < p->count; i++) {
        K_GUI_BUTTON_DATA *b = _kind_record<K_GUI_BUTTON_DATA>(p->ctx, p->tab_ids[i], K_GUI_KIND_BUTTON);
        if (b && b->on_click == _tab_on_click && b->user_data == p) {
            b->on_click = NULL;
            b->user_data = NULL;
        }
    }
    free(p);
    *panel = NULL;
}
