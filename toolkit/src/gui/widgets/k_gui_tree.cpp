/* The tree: labelled nodes shown as the indented rows of one single-selection list box, with expansion kept per
 * node, children loaded on a node's first expansion, a snapshot of the view by node paths to put back after the
 * caller rebuilt the tree, and a drag-and-drop layer for reordering. A plain record the caller owns; the list box
 * reaches it through its selection callback, so destroying the record first takes that callback off. Every
 * change rebuilds all rows, which stays cheap at the 2048 nodes a tree holds. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <allegro5/allegro_primitives.h>

#include <vector>

#include "k_common.h"
#include "k_gui_internal.h"

namespace {

/* Spaces of row indent per depth level, and the most a row gets. */
constexpr int TREE_INDENT_PER_LEVEL = 2;
constexpr int TREE_INDENT_MAX = 62;
/* A press becomes a drag once the pointer is this far away (squared pixels). */
constexpr float TREE_DRAG_START_SQ = 16.0f;
/* Row height of the drag layer when the list box has none yet. */
constexpr float TREE_DRAG_ROW_H = 20.0f;
/* Row fractions: above the first a drop lands before the row, below the second after it. */
constexpr float TREE_DROP_BEFORE_FRAC = 0.4f;
constexpr float TREE_DROP_AFTER_FRAC = 0.6f;
constexpr float TREE_INDICATOR_THICKNESS = 2.0f;

int _tree_valid(const K_GUI_TREE *tree, int node)
{
    return tree && node >= 0 && node < tree->count;
}

/* The node of the list box's selected row, -1 none. */
int _tree_selected_node(K_GUI_TREE *tree)
{
    const int row = k_gui_listbox_get_selected(tree->ctx, tree->listbox_id);
    if (row < 0 || row >= tree->row_count)
        return -1;
    const int node = tree->row_nodes[row];
    return node >= 0 && node < tree->count ? node : -1;
}

int _tree_row_of(const K_GUI_TREE *tree, int node)
{
    for (int r = 0; r < tree->row_count; r++) {
        if (tree->row_nodes[r] == node)
            return r;
    }
    return -1;
}

void _tree_row_text(const K_GUI_TREE_NODE *n, char *buf, size_t size)
{
    char indent[TREE_INDENT_MAX + 1];
    int spaces = n->depth * TREE_INDENT_PER_LEVEL;
    if (spaces > TREE_INDENT_MAX || spaces < 0)
        spaces = TREE_INDENT_MAX;
    memset(indent, ' ', (size_t)spaces);
    indent[spaces] = '\0';
    const char *mark = "  ";
    if (n->has_children || n->lazy)
        mark = n->expanded ? "v " : "> ";
    snprintf(buf, size, "%s%s%s", indent, mark, n->label);
}

/* Refills the list box from the nodes: the roots and, under each expanded node, its children, depth first in
 * index order. keep_node is selected again when it is still shown; the first visible row stays where it was. */
void _tree_rebuild_rows(K_GUI_TREE *tree, int keep_node)
{
    K_GUI_CTX *ctx = tree->ctx;
    const int first_row = k_gui_listbox_get_scroll(ctx, tree->listbox_id);
    k_gui_listbox_clear(ctx, tree->listbox_id);
    tree->row_count = 0;

    /* Children chains in index order: parents always precede their children, so one backward pass threads
     * each node in front of its later siblings. */
    const int n = tree->count;
    std::vector<int> first_child((size_t)n, -1), next_sibling((size_t)n, -1), resume;
    int first_root = -1;
    for (int i = n - 1; i >= 0; i--) {
        const int p = tree->nodes[i].parent;
        int &head = p >= 0 && p < i ? first_child[(size_t)p] : first_root;
        next_sibling[(size_t)i] = head;
        head = i;
    }
    char text[256];
    int cur = first_root;
    while (cur >= 0 || !resume.empty()) {
        if (cur < 0) {
            cur = resume.back();
            resume.pop_back();
            continue;
        }
        const K_GUI_TREE_NODE *node = &tree->nodes[cur];
        _tree_row_text(node, text, sizeof(text));
        k_gui_listbox_add_item(ctx, tree->listbox_id, text);
        if (tree->row_count < K_GUI_TREE_MAX_NODES)
            tree->row_nodes[tree->row_count++] = cur;
        if (node->expanded && first_child[(size_t)cur] >= 0) {
            resume.push_back(next_sibling[(size_t)cur]);
            cur = first_child[(size_t)cur];
        } else {
            cur = next_sibling[(size_t)cur];
        }
    }

    if (keep_node >= 0) {
        const int row = _tree_row_of(tree, keep_node);
        if (row >= 0)
            k_gui_listbox_set_selected(ctx, tree->listbox_id, row, 1);
    }
    if (first_row > 0)
        k_gui_listbox_set_scroll(ctx, tree->listbox_id, first_row);
}

void _tree_rebuild(K_GUI_TREE *tree)
{
    _tree_rebuild_rows(tree, _tree_selected_node(tree));
}

/* 1 when the node is now expanded. A lazy node is loaded once, through the expand callback, which may add nodes
 * to this tree (or, misbehaving, empty it); a load that brought no children leaves it an ordinary leaf. */
int _tree_expand_node(K_GUI_TREE *tree, int node)
{
    K_GUI_TREE_NODE *n = &tree->nodes[node];
    if (!n->has_children && !n->lazy)
        return 0;
    if (n->lazy && !n->loaded && tree->on_expand) {
        n->loaded = 1;
        tree->on_expand(node, tree->on_expand_data);
        if (node >= tree->count)
            return 0;
        n = &tree->nodes[node];
        if (!n->has_children) {
            n->lazy = 0;
            return 0;
        }
    }
    n->expanded = 1;
    return 1;
}

/* The node's path into buf: its labels from the root down joined by the separator; 0, or -1 when it does not
 * fit. */
int _tree_path(const K_GUI_TREE *tree, int node, char *buf, size_t size)
{
    int chain[K_GUI_TREE_MAX_NODES];
    int depth = 0;
    for (int cur = node; cur >= 0 && depth < K_GUI_TREE_MAX_NODES; cur = tree->nodes[cur].parent) {
        if (cur >= tree->count)
            return -1;
        chain[depth++] = cur;
    }
    size_t used = 0;
    for (int i = depth - 1; i >= 0; i--) {
        const char *label = tree->nodes[chain[i]].label;
        const size_t len = strlen(label);
        const size_t sep = used > 0 ? 1 : 0;
        if (used + sep + len + 1 > size)
            return -1;
        if (sep)
            buf[used++] = K_GUI_TREE_PATH_SEP;
        memcpy(buf + used, label, len);
        used += len;
    }
    buf[used] = '\0';
    return 0;
}

int _tree_path_saved(const K_GUI_TREE_STATE *state, const char *path)
{
    for (int i = 0; i < state->count && i < K_GUI_TREE_MAX_SAVED; i++) {
        if (state->expanded_paths[i] && strcmp(state->expanded_paths[i], path) == 0)
            return 1;
    }
    return 0;
}

void _tree_reset_drag(K_GUI_TREE *tree)
{
    tree->drag_source = -1;
    tree->press_node = -1;
    tree->drop_target = -1;
    tree->dragging = 0;
}

/* Selection by click or key: a row with children (or lazy ones) opens or closes, then the caller hears of it.
 * The toggle refills the very list box that is calling; the dispatcher touches its items no more after this. */
void _tree_on_row(int id, int row, int selected, void *user)
{
    K_GUI_TREE *tree = (K_GUI_TREE *)user;
    if (!tree || id != tree->listbox_id || !selected || row < 0 || row >= tree->row_count)
        return;
    const int node = tree->row_nodes[row];
    if (!_tree_valid(tree, node))
        return;
    if (tree->nodes[node].has_children || tree->nodes[node].lazy)
        k_gui_tree_toggle(tree, node);
    if (tree->on_select)
        tree->on_select(node, tree->on_select_data);
}

/* The list box's rows on the display for the drag layer. */
struct TreeRows {
    float left, top, w, h;
    float row_h;
    int first;
    float usable_w;
    float inset;
};

int _tree_rows(K_GUI_TREE *tree, TreeRows *g)
{
    K_GUI_CTX *ctx = tree->ctx;
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, tree->listbox_id);
    if (!w || w->kind != K_GUI_KIND_LISTBOX || !w->data || !w->visible)
        return 0;
    const K_GUI_LISTBOX_DATA *list = (const K_GUI_LISTBOX_DATA *)w->data;
    float ox = 0, oy = 0;
    /* The client origin the list box is drawn and hit at, the window's own scroll included. */
    if (!_widget_window_origin(ctx, tree->listbox_id, &ox, &oy))
        return 0;
    g->left = ox + w->x;
    g->top = oy + w->y;
    g->w = w->w;
    g->h = w->h;
    g->row_h = list->item_height > 0 ? list->item_height : TREE_DRAG_ROW_H;
    g->first = list->scroll_row;
    const int whole_rows = (int)(w->h / g->row_h);
    g->usable_w = (int)list->item_count > whole_rows ? w->w - ctx->style.scrollbar_size : w->w;
    g->inset = ctx->style.item_selection_inset;
    return 1;
}

/* The node under the point and where a drop there would land; -1 when no node is hit. */
int _tree_hit(K_GUI_TREE *tree, const TreeRows &g, float px, float py, int *position)
{
    if (!_point_in_rect(px, py, g.left, g.top, g.w, g.h))
        return -1;
    const float offset = py - g.top;
    const int row = (int)(offset / g.row_h) + g.first;
    if (row < 0 || row >= tree->row_count)
        return -1;
    const int node = tree->row_nodes[row];
    if (!_tree_valid(tree, node))
        return -1;
    const float in_row = offset - (float)(row - g.first) * g.row_h;
    if (position) {
        if (in_row < TREE_DROP_BEFORE_FRAC * g.row_h)
            *position = K_GUI_TREE_DROP_BEFORE;
        else if (in_row > TREE_DROP_AFTER_FRAC * g.row_h)
            *position = K_GUI_TREE_DROP_AFTER;
        else
            *position = K_GUI_TREE_DROP_ON;
    }
    return node;
}

} // namespace

/* ---- create and destroy ---- */

K_GUI_TREE *k_gui_tree_create(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h,
                              K_GUI_TREE_CB on_select, void *user_data)
{
    k_assert(ctx, return NULL);
    K_GUI_TREE *tree = NULL;
    Malloc(tree, K_GUI_TREE, 1);
    if (!tree)
        return NULL;
    tree->ctx = ctx;
    tree->window_id = window_id;
    tree->on_select = on_select;
    tree->on_select_data = user_data;
    _tree_reset_drag(tree);
    tree->drop_position = K_GUI_TREE_DROP_ON;
    tree->listbox_id = k_gui_add_listbox(ctx, window_id, x, y, w, h, K_GUI_LISTBOX_SELECT_SINGLE, _tree_on_row, tree);
    if (tree->listbox_id < 0) {
        free(tree);
        return NULL;
    }
    return tree;
}

void k_gui_tree_destroy(K_GUI_TREE **tree)
{
    if (!tree || !*tree)
        return;
    K_GUI_TREE *t = *tree;
    K_GUI_LISTBOX_DATA *list = _kind_record<K_GUI_LISTBOX_DATA>(t->ctx, t->listbox_id, K_GUI_KIND_LISTBOX);
    if (list && list->on_select == _tree_on_row && list->user_data == t) {
        list->on_select = NULL;
        list->user_data = NULL;
    }
    free(t);
    *tree = NULL;
}

/* ---- nodes ---- */

int k_gui_tree_add(K_GUI_TREE *tree, const char *label, int parent, void *user_data)
{
    if (!tree || !label || tree->count >= K_GUI_TREE_MAX_NODES || parent < -1 || parent >= tree->count)
        return -1;
    const int index = tree->count;
    K_GUI_TREE_NODE *n = &tree->nodes[index];
    memset(n, 0, sizeof(*n));
    k_strcpy_utf8(n->label, sizeof(n->label), label);
    n->parent = parent;
    n->user_data = user_data;
    if (parent >= 0) {
        n->depth = tree->nodes[parent].depth + 1;
        tree->nodes[parent].has_children = 1;
    }
    tree->count++;
    _tree_rebuild(tree);
    return index;
}

void k_gui_tree_clear(K_GUI_TREE *tree)
{
    if (!tree)
        return;
    tree->count = 0;
    tree->row_count = 0;
    _tree_reset_drag(tree);
    k_gui_listbox_clear(tree->ctx, tree->listbox_id);
}

void k_gui_tree_remove(K_GUI_TREE *tree, int node)
{
    if (!_tree_valid(tree, node))
        return;
    const int selected = _tree_selected_node(tree);
    /* Parents come before their children, so one pass in index order marks the whole subtree. */
    std::vector<int> new_index((size_t)tree->count, -1);
    std::vector<char> gone((size_t)tree->count, 0);
    gone[(size_t)node] = 1;
    for (int i = node + 1; i < tree->count; i++) {
        const int p = tree->nodes[i].parent;
        if (p >= 0 && gone[(size_t)p])
            gone[(size_t)i] = 1;
    }
    int kept = 0;
    for (int i = 0; i < tree->count; i++) {
        if (!gone[(size_t)i])
            new_index[(size_t)i] = kept++;
    }
    for (int i = 0; i < tree->count; i++) {
        if (gone[(size_t)i])
            continue;
        K_GUI_TREE_NODE moved = tree->nodes[i];
        moved.parent = moved.parent >= 0 ? new_index[(size_t)moved.parent] : -1;
        tree->nodes[new_index[(size_t)i]] = moved;
    }
    auto remap = [&](int index) { return index >= 0 && index < tree->count ? new_index[(size_t)index] : -1; };
    tree->drag_source = remap(tree->drag_source);
    tree->press_node = remap(tree->press_node);
    tree->drop_target = remap(tree->drop_target);
    if (tree->drag_source < 0 || tree->drop_target < 0)
        tree->dragging = 0;
    const int keep = remap(selected);
    tree->count = kept;
    for (int i = 0; i < kept; i++)
        tree->nodes[i].has_children = 0;
    for (int i = 0; i < kept; i++) {
        if (tree->nodes[i].parent >= 0)
            tree->nodes[tree->nodes[i].parent].has_children = 1;
    }
    /* The selection follows its node to its new index, or goes with it. */
    _tree_rebuild_rows(tree, keep);
}

void k_gui_tree_rename(K_GUI_TREE *tree, int node, const char *label)
{
    if (!_tree_valid(tree, node) || !label)
        return;
    k_strcpy_utf8(tree->nodes[node].label, sizeof(tree->nodes[node].label), label);
    _tree_rebuild(tree);
}

int k_gui_tree_find_by_data(K_GUI_TREE *tree, void *user_data)
{
    if (!tree || !user_data)
        return -1;
    for (int i = 0; i < tree->count; i++) {
        if (tree->nodes[i].user_data == user_data)
            return i;
    }
    return -1;
}

/* ---- selection and expansion ---- */

int k_gui_tree_get_selected(K_GUI_TREE *tree)
{
    return tree ? _tree_selected_node(tree) : -1;
}

void k_gui_tree_select(K_GUI_TREE *tree, int node)
{
    if (!_tree_valid(tree, node))
        return;
    for (int p = tree->nodes[node].parent; p >= 0; p = tree->nodes[p].parent)
        tree->nodes[p].expanded = 1;
    _tree_rebuild(tree);
    const int row = _tree_row_of(tree, node);
    if (row < 0)
        return;
    k_gui_listbox_set_selected(tree->ctx, tree->listbox_id, row, 1);
    k_gui_listbox_set_scroll(tree->ctx, tree->listbox_id, row);
}

void k_gui_tree_toggle(K_GUI_TREE *tree, int node)
{
    if (!_tree_valid(tree, node))
        return;
    K_GUI_TREE_NODE *n = &tree->nodes[node];
    if (!n->has_children && !n->lazy)
        return;
    if (n->expanded)
        n->expanded = 0;
    else
        _tree_expand_node(tree, node);
    _tree_rebuild(tree);
}

void k_gui_tree_expand(K_GUI_TREE *tree, int node)
{
    if (!_tree_valid(tree, node) || tree->nodes[node].expanded)
        return;
    if (_tree_expand_node(tree, node))
        _tree_rebuild(tree);
}

void k_gui_tree_set_lazy(K_GUI_TREE *tree, int node, int flag)
{
    if (!_tree_valid(tree, node))
        return;
    tree->nodes[node].lazy = flag != 0;
    _tree_rebuild(tree);
}

void k_gui_tree_set_expand_callback(K_GUI_TREE *tree, K_GUI_TREE_CB on_expand, void *user_data)
{
    if (!tree)
        return;
    tree->on_expand = on_expand;
    tree->on_expand_data = user_data;
}

/* ---- paths and snapshots ---- */

int k_gui_tree_get_path(K_GUI_TREE *tree, int node, char *buffer, size_t size)
{
    if (!_tree_valid(tree, node) || !buffer || size == 0)
        return -1;
    return _tree_path(tree, node, buffer, size);
}

int k_gui_tree_find_by_path(K_GUI_TREE *tree, const char *path)
{
    if (!tree || !path)
        return -1;
    char buf[K_GUI_TREE_PATH_MAX];
    for (int i = 0; i < tree->count; i++) {
        if (_tree_path(tree, i, buf, sizeof(buf)) == 0 && strcmp(buf, path) == 0)
            return i;
    }
    return -1;
}

int k_gui_tree_save_state(K_GUI_TREE *tree, K_GUI_TREE_STATE *state)
{
    if (!tree || !state)
        return -1;
    memset(state, 0, sizeof(*state));
    char buf[K_GUI_TREE_PATH_MAX];
    for (int i = 0; i < tree->count && state->count < K_GUI_TREE_MAX_SAVED; i++) {
        if (!tree->nodes[i].expanded || _tree_path(tree, i, buf, sizeof(buf)) != 0)
            continue;
        char *copy = strdup(buf);
        if (copy)
            state->expanded_paths[state->count++] = copy;
    }
    const int selected = _tree_selected_node(tree);
    if (selected >= 0 && _tree_path(tree, selected, buf, sizeof(buf)) == 0)
        state->selected = strdup(buf);
    state->scroll = k_gui_listbox_get_scroll(tree->ctx, tree->listbox_id);
    state->scroll_x = k_gui_listbox_get_scroll_x(tree->ctx, tree->listbox_id);
    return 0;
}

void k_gui_tree_restore_state(K_GUI_TREE *tree, const K_GUI_TREE_STATE *state)
{
    if (!tree || !state)
        return;
    char buf[K_GUI_TREE_PATH_MAX];
    /* A pass can load lazy children whose own paths were saved; the next pass opens them. Every pass that goes on
     * expanded one more node, and no node collapses here, so the passes end; the bound only guards against an
     * expand callback that keeps replacing the nodes it was asked to load. */
    for (int pass = 0; pass <= K_GUI_TREE_MAX_NODES; pass++) {
        int expanded = 0;
        for (int i = 0; i < tree->count; i++) {
            if (tree->nodes[i].expanded || _tree_path(tree, i, buf, sizeof(buf)) != 0 ||
                !_tree_path_saved(state, buf))
                continue;
            expanded += _tree_expand_node(tree, i);
        }
        if (!expanded)
            break;
    }
    _tree_rebuild(tree);
    if (state->selected) {
        const int node = k_gui_tree_find_by_path(tree, state->selected);
        if (node >= 0)
            k_gui_tree_select(tree, node);
    }
    k_gui_listbox_set_scroll(tree->ctx, tree->listbox_id, state->scroll);
    k_gui_listbox_set_scroll_x(tree->ctx, tree->listbox_id, state->scroll_x);
}

void k_gui_tree_free_state(K_GUI_TREE_STATE *state)
{
    if (!state)
        return;
    for (int i = 0; i < state->count && i < K_GUI_TREE_MAX_SAVED; i++) {
        free(state->expanded_paths[i]);
        state->expanded_paths[i] = NULL;
    }
    free(state->selected);
    state->selected = NULL;
    state->count = 0;
}

/* ---- drag and drop ---- */

void k_gui_tree_set_drop_callback(K_GUI_TREE *tree, K_GUI_TREE_DROP_CB on_drop, void *user_data)
{
    if (!tree)
        return;
    tree->on_drop = on_drop;
    tree->on_drop_data = user_data;
    _tree_reset_drag(tree);
}

void k_gui_tree_update_drag(K_GUI_TREE *tree)
{
    if (!tree || !tree->ctx || !tree->on_drop)
        return;
    K_GUI_CTX *ctx = tree->ctx;
    const int down = ctx->button_down != 0;
    const int was_down = tree->mouse_was_down;
    tree->mouse_was_down = down;
    const float px = (float)ctx->mouse_x, py = (float)ctx->mouse_y;
    TreeRows g;
    const int have_rows = _tree_rows(tree, &g);

    if (down && !was_down) {
        tree->press_node = have_rows ? _tree_hit(tree, g, px, py, NULL) : -1;
        tree->press_x = px;
        tree->press_y = py;
        tree->dragging = 0;
        tree->drag_source = -1;
        tree->drop_target = -1;
        return;
    }
    if (down && _tree_valid(tree, tree->press_node)) {
        const float dx = px - tree->press_x, dy = py - tree->press_y;
        if (!tree->dragging && dx * dx + dy * dy >= TREE_DRAG_START_SQ) {
            tree->dragging = 1;
            tree->drag_source = tree->press_node;
        }
        if (tree->dragging) {
            int position = K_GUI_TREE_DROP_ON;
            tree->drop_target = have_rows ? _tree_hit(tree, g, px, py, &position) : -1;
            tree->drop_position = tree->drop_target >= 0 ? position : K_GUI_TREE_DROP_ON;
        }
        return;
    }
    if (!down && was_down) {
        const int source = tree->drag_source, target = tree->drop_target, position = tree->drop_position;
        const int drop = tree->dragging && _tree_valid(tree, source) && _tree_valid(tree, target) && source != target;
        _tree_reset_drag(tree);
        /* Last: the callback may reorder, rebuild or clear the tree. */
        if (drop)
            tree->on_drop(source, target, position, tree->on_drop_data);
    }
}

void k_gui_tree_draw_drop_indicator(K_GUI_TREE *tree)
{
    if (!tree || !tree->dragging || !_tree_valid(tree, tree->drop_target))
        return;
    TreeRows g;
    if (!_tree_rows(tree, &g))
        return;
    const int row = _tree_row_of(tree, tree->drop_target);
    if (row < g.first)
        return;
    const float top = g.top + (float)(row - g.first) * g.row_h;
    if (top + g.row_h > g.top + g.h)
        return;
    const K_GUI_WIDGET *w = k_gui_get_widget(tree->ctx, tree->listbox_id);
    const ALLEGRO_COLOR color = k_gui_widget_theme(w)->border_active;
    const float t = _stroke_width(TREE_INDICATOR_THICKNESS);
    const float x1 = g.left + g.inset, x2 = g.left + g.usable_w - g.inset;
    switch (tree->drop_position) {
    case K_GUI_TREE_DROP_BEFORE:
        al_draw_line(x1, top, x2, top, color, t);
        break;
    case K_GUI_TREE_DROP_AFTER:
        al_draw_line(x1, top + g.row_h, x2, top + g.row_h, color, t);
        break;
    default:
        al_draw_rectangle(x1 + 1, top + 1, x2 - 1, top + g.row_h - 1, color, t);
        break;
    }
}
