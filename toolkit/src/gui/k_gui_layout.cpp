/* The layout file: window geometry, state, stacking, normalised rectangles, autofit, resize policy and detached
 * state by window title, and the split-pane and data-grid state of widgets with a layout key. Loading applies it
 * to the windows that exist and leaves the rest waiting in the context for windows and widgets made later. */
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "k_common.h"
#include "k_gui_internal.h"
#include "k_platform.h"

namespace {

// Written into every saved file as "version"; loading does not read it back.
constexpr int K_GUI_LAYOUT_VERSION = 1;
/* Largest layout file read. */
constexpr size_t K_GUI_LAYOUT_FILE_MAX = 4u * 1024 * 1024;
/* Coordinates and sizes a file may give are held within this, so that no later conversion to int overflows. */
constexpr float K_GUI_LAYOUT_COORD_MAX = 1000000.0f;
/* Normalised values are multiplied by a display size; this keeps the product inside the coordinate range. */
constexpr float K_GUI_LAYOUT_NORM_MAX = 100.0f;
/* Smallest width and height a window takes from a file while the display size is known. */
constexpr float K_GUI_LAYOUT_MIN_SIDE = 20.0f;

// Used after scaling by sx or sy, since a value inside the range can leave it once multiplied: x
// 900000 with sx 2 gives 1800000, held at 1000000.
float _clampf(float v, float limit)
{
    return v > limit ? limit : v < -limit ? -limit : v;
}

/* A member's number as a float within [-limit, limit]; def when missing, not a number or not finite. */
float _get_float(const cJSON *object, const char *key, float def, float limit = K_GUI_LAYOUT_COORD_MAX)
{
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(object, key);
    // A missing member, a string or an infinite number all give def; an out-of-range number is
    // held at the limit instead, so 5e9 becomes 1000000 with the default limit.
    if (!cJSON_IsNumber(item) || !isfinite(item->valuedouble))
        return def;
    double v = item->valuedouble;
    if (v > limit)
        v = limit;
    if (v < -limit)
        v = -limit;
    return (float)v;
}

int _get_int(const cJSON *object, const char *key, int def)
{
    return k_json_int(cJSON_GetObjectItemCaseSensitive(object, key), def);
}

/* The entry's title when it is a string, else NULL. */
const char *_entry_title(const cJSON *entry)
{
    const cJSON *title = cJSON_GetObjectItemCaseSensitive(entry, "title");
    return cJSON_IsString(title) ? title->valuestring : NULL;
}

/* An entry whose "state" is a number with the open bit set. */
int _entry_open(const cJSON *entry)
{
    const cJSON *state = cJSON_GetObjectItemCaseSensitive(entry, "state");
    // A missing or non-number state counts as closed, so such an entry never makes an earlier
    // entry give way.
    return cJSON_IsNumber(state) && (k_json_int(state, 0) & K_GUI_WSTATE_OPEN);
}

int _title_is(const char *a, const char *b)
{
    // Only the first K_GUI_TITLE_MAX bytes are compared, so two titles that agree that far count
    // as the same window.
    return strncmp(a, b, K_GUI_TITLE_MAX) == 0;
}

K_GUI_WINDOW *_window_titled(K_GUI_CTX *ctx, const char *title)
{
    // When titles repeat, the first window in list order is the one found.
    list_foreach(node, ctx->windows)
    {
        K_GUI_WINDOW *win = (K_GUI_WINDOW *)node->ptr;
        if (_title_is(win->title, title))
            return win;
    }
    return NULL;
}

/* ---- writing ---- */

/* A closed window is left out when a newer window (larger id) carries its title: the newer one stands for it. */
int _window_shadowed(K_GUI_CTX *ctx, const K_GUI_WINDOW *win)
{
    // Open windows and untitled windows are always written. Example: a closed window id 3 titled
    // "Log" and any window id 7 titled "Log": id 3 is left out, whatever the state of id 7.
    if ((win->state & K_GUI_WSTATE_OPEN) || !win->title[0])
        return 0;
    list_foreach(node, ctx->windows)
    {
        const K_GUI_WINDOW *other = (const K_GUI_WINDOW *)node->ptr;
        if (other->id > win->id && _title_is(other->title, win->title))
            return 1;
    }
    return 0;
}

cJSON *_widget_object(K_GUI_CTX *ctx, const K_GUI_WIDGET *w)
{
    cJSON *o = cJSON_CreateObject();
    if (!o)
        return NULL;
    // Callers pass only split panes and data grids, so any widget that is not a split pane is
    // written as a data grid.
    cJSON_AddStringToObject(o, "key", w->layout_key);
    if (w->kind == K_GUI_KIND_SPLITPANE) {
        cJSON_AddStringToObject(o, "kind", "splitpane");
        cJSON_AddNumberToObject(o, "ratio", ((const K_GUI_SPLITPANE_DATA *)w->data)->ratio);
        return o;
    }
    // ncols is 0 without datagrid ops or get_ncols, and is held within [0,
    // K_GUI_PENDING_MAX_COLS], the same cap the reader applies, so a saved grid never has more
    // columns than a pending widget can hold.
    const K_GUI_DATAGRID_OPS *grid = _datagrid_ops();
    int ncols = grid && grid->get_ncols ? grid->get_ncols(ctx, w->id) : 0;
    if (ncols < 0)
        ncols = 0;
    if (ncols > K_GUI_PENDING_MAX_COLS)
        ncols = K_GUI_PENDING_MAX_COLS;
    cJSON_AddStringToObject(o, "kind", "datagrid");
    cJSON_AddNumberToObject(o, "ncols", ncols);
    cJSON *order = cJSON_AddArrayToObject(o, "order");
    cJSON *visible = cJSON_AddArrayToObject(o, "visible");
    cJSON *width = cJSON_AddArrayToObject(o, "width");
    // If any of the three arrays could not be made, the whole object is dropped and the caller
    // leaves this widget out.
    if (!order || !visible || !width) {
        cJSON_Delete(o);
        return NULL;
    }
    // Missing getters write defaults: order i, visible 1, width 0; a negative column from
    // get_col_order also falls back to i.
    for (int i = 0; i < ncols; i++) {
        int col = grid->get_col_order ? grid->get_col_order(ctx, w->id, i) : -1;
        cJSON_AddItemToArray(order, cJSON_CreateNumber(col < 0 ? i : col));
        cJSON_AddItemToArray(visible,
                             cJSON_CreateNumber(grid->get_col_visible ? grid->get_col_visible(ctx, w->id, i) : 1));
        cJSON_AddItemToArray(width,
                             cJSON_CreateNumber(grid->get_col_width ? grid->get_col_width(ctx, w->id, i) : 0));
    }
    return o;
}

cJSON *_window_object(K_GUI_CTX *ctx, const K_GUI_WINDOW *win)
{
    cJSON *o = cJSON_CreateObject();
    if (!o)
        return NULL;
    // A detached window's live position and size are read from its own display instead of the
    // stored native fields, and its docked_* rectangle and flags are written as its rectangle,
    // since that is what the loader fills for it.
    const int detached = win->display != NULL;
    float native_w = win->native_w, native_h = win->native_h;
    int pos_x = win->native_pos_x, pos_y = win->native_pos_y;
    if (detached) {
        al_get_window_position(win->display, &pos_x, &pos_y);
        native_w = (float)al_get_display_width(win->display);
        native_h = (float)al_get_display_height(win->display);
    }
    cJSON_AddStringToObject(o, "title", win->title);
    cJSON_AddNumberToObject(o, "x", detached ? win->docked_x : win->x);
    cJSON_AddNumberToObject(o, "y", detached ? win->docked_y : win->y);
    cJSON_AddNumberToObject(o, "w", detached ? win->docked_w : win->w);
    cJSON_AddNumberToObject(o, "h", detached ? win->docked_h : win->h);
    // Only the bits in K_GUI_WSTATE_LAYOUT_MASK are saved.
    cJSON_AddNumberToObject(o, "state", win->state & K_GUI_WSTATE_LAYOUT_MASK);
    cJSON_AddNumberToObject(o, "flags", detached ? win->docked_flags : win->flags);
    // Native fields are written only for windows that were detached at some point; the size only
    // when both sides are positive, the position only when neither coordinate is INT_MIN.
    if (win->was_detached) {
        cJSON_AddNumberToObject(o, "native", 1);
        cJSON_AddNumberToObject(o, "detach_flags", win->detach_flags);
        if (native_w > 0 && native_h > 0) {
            cJSON_AddNumberToObject(o, "native_w", native_w);
            cJSON_AddNumberToObject(o, "native_h", native_h);
        }
        if (pos_x != INT_MIN && pos_y != INT_MIN) {
            cJSON_AddNumberToObject(o, "native_pos_x", pos_x);
            cJSON_AddNumberToObject(o, "native_pos_y", pos_y);
        }
    }
    cJSON_AddNumberToObject(o, "z_order", win->z_order);
    cJSON_AddNumberToObject(o, "z_value", win->z_value);
    cJSON_AddNumberToObject(o, "norm_x", win->norm_x);
    cJSON_AddNumberToObject(o, "norm_y", win->norm_y);
    cJSON_AddNumberToObject(o, "norm_w", win->norm_w);
    cJSON_AddNumberToObject(o, "norm_h", win->norm_h);
    cJSON_AddNumberToObject(o, "autofit_flags", win->autofit_flags);
    cJSON_AddNumberToObject(o, "autofit_border", win->autofit_border);
    cJSON_AddNumberToObject(o, "resize_policy", win->resize_policy);

    // The "widgets" array is added only once a widget qualifies; if making it fails, the window is
    // still written without widgets.
    cJSON *widgets = NULL;
    list_foreach(node, win->widgets)
    {
        const K_GUI_WIDGET *w = (const K_GUI_WIDGET *)node->ptr;
        // Only widgets with a non-empty layout key, data attached and a split-pane or data-grid
        // kind are saved.
        if (!w->layout_key[0] || !w->data || (w->kind != K_GUI_KIND_SPLITPANE && w->kind != K_GUI_KIND_DATAGRID))
            continue;
        if (!widgets) {
            widgets = cJSON_AddArrayToObject(o, "widgets");
            if (!widgets)
                break;
        }
        cJSON *wo = _widget_object(ctx, w);
        if (wo)
            cJSON_AddItemToArray(widgets, wo);
    }
    return o;
}

/* ---- reading ---- */

/* The file's rectangle and flags for an existing window. A detached window keeps filling its own display: what
 * the file says goes to its docked rectangle and flags. */
void _apply_entry(K_GUI_CTX *ctx, K_GUI_WINDOW *win, const cJSON *e, float sx, float sy)
{
    const int detached = win->display != NULL;
    float x = detached ? win->docked_x : win->x;
    float y = detached ? win->docked_y : win->y;
    float w = detached ? win->docked_w : win->w;
    float h = detached ? win->docked_h : win->h;
    int flags = detached ? win->docked_flags : win->flags;

    // Positions are scaled by the ratio of the current to the saved display size: saved display
    // 1920 wide, current 1280, gives sx of about 0.667, and x 960 becomes 640.
    x = _clampf(_get_float(e, "x", x) * sx, K_GUI_LAYOUT_COORD_MAX);
    y = _clampf(_get_float(e, "y", y) * sy, K_GUI_LAYOUT_COORD_MAX);
    w = _get_float(e, "w", w);
    h = _get_float(e, "h", h);
    // Applied only while the display size is known: x outside [0, display_w] resets to 0, and
    // width is raised to 20 then capped at display_w, so w 5 becomes 20 and w 3000 on a 1920
    // display becomes 1920; on a display narrower than 20 the cap wins.
    if (ctx->display_w > 0) {
        if (x < 0 || x > ctx->display_w)
            x = 0;
        if (w < K_GUI_LAYOUT_MIN_SIDE)
            w = K_GUI_LAYOUT_MIN_SIDE;
        if (w > ctx->display_w)
            w = ctx->display_w;
    }
    if (ctx->display_h > 0) {
        if (y < 0 || y > ctx->display_h)
            y = 0;
        if (h < K_GUI_LAYOUT_MIN_SIDE)
            h = K_GUI_LAYOUT_MIN_SIDE;
        if (h > ctx->display_h)
            h = ctx->display_h;
    }
    flags = _get_int(e, "flags", flags);
    if (detached) {
        win->docked_x = x;
        win->docked_y = y;
        win->docked_w = w;
        win->docked_h = h;
        win->docked_flags = flags;
    } else {
        win->x = x;
        win->y = y;
        win->w = w;
        win->h = h;
        win->flags = flags;
    }

    // Only the masked bits come from the file; other state bits keep their current values.
    const int state = _get_int(e, "state", win->state & K_GUI_WSTATE_LAYOUT_MASK);
    win->state = (win->state & ~K_GUI_WSTATE_LAYOUT_MASK) | (state & K_GUI_WSTATE_LAYOUT_MASK);
    win->z_order = _get_int(e, "z_order", win->z_order);
    win->z_value = _get_int(e, "z_value", win->z_value);
    // Normalised values are held within ±100 so that multiplying by a display size stays in the
    // coordinate range.
    win->norm_x = _get_float(e, "norm_x", win->norm_x, K_GUI_LAYOUT_NORM_MAX);
    win->norm_y = _get_float(e, "norm_y", win->norm_y, K_GUI_LAYOUT_NORM_MAX);
    win->norm_w = _get_float(e, "norm_w", win->norm_w, K_GUI_LAYOUT_NORM_MAX);
    win->norm_h = _get_float(e, "norm_h", win->norm_h, K_GUI_LAYOUT_NORM_MAX);
    win->autofit_flags = _get_int(e, "autofit_flags", win->autofit_flags);
    win->autofit_border = _get_float(e, "autofit_border", win->autofit_border);
    win->resize_policy = _get_int(e, "resize_policy", win->resize_policy);

    // Entries without a nonzero "native" stop here, leaving the window's detach fields untouched.
    if (_get_int(e, "native", 0) == 0)
        return;
    // A docked window copies the rectangle and flags just applied into docked_*, so they become
    // the ones kept for when it docks again.
    if (!detached) {
        win->docked_x = win->x;
        win->docked_y = win->y;
        win->docked_w = win->w;
        win->docked_h = win->h;
        win->docked_flags = win->flags;
    }
    win->detach_flags = _get_int(e, "detach_flags", 0);
    win->native_w = _get_float(e, "native_w", 0);
    win->native_h = _get_float(e, "native_h", 0);
    // INT_MIN marks an unknown position, the same value the writer checks before saving one.
    win->native_pos_x = _get_int(e, "native_pos_x", INT_MIN);
    win->native_pos_y = _get_int(e, "native_pos_y", INT_MIN);
    win->was_detached = 1;
    // Detaching happens only with an event queue, for an open window that has no display yet;
    // otherwise was_detached is just remembered.
    if (ctx->event_queue && !win->display && (win->state & K_GUI_WSTATE_OPEN))
        k_gui_window_detach(ctx, win->id, win->detach_flags);
}

// Rebuilds the pending geometry list from scratch, freeing any earlier one even when the new file
// leaves nothing. The first pass counts unconsumed entries to size the array; the second may fill
// fewer, so the count stored is filled.
void _read_pending_geometry(K_GUI_CTX *ctx, const cJSON *windows, const int *consumed, float sx, float sy)
{
    free(ctx->pending_layout);
    ctx->pending_layout = NULL;
    ctx->pending_layout_count = 0;
    const int n = cJSON_GetArraySize(windows);
    int left = 0;
    for (int i = 0; i < n; i++)
        left += !consumed[i];
    if (left == 0)
        return;
    Malloc(ctx->pending_layout, K_GUI_PENDING_GEOM, left);
    if (!ctx->pending_layout)
        return;
    int filled = 0;
    for (int i = 0; i < n && filled < left; i++) {
        if (consumed[i])
            continue;
        const cJSON *e = cJSON_GetArrayItem(windows, i);
        const char *title = _entry_title(e);
        // Entries without a title, with an empty one, or naming an existing window are skipped;
        // for example a second unconsumed entry whose title matches a window that already took the
        // first entry.
        if (!title || !title[0] || _window_titled(ctx, title))
            continue;
        K_GUI_PENDING_GEOM *p = &ctx->pending_layout[filled++];
        k_strcpy_utf8(p->title, sizeof(p->title), title);
        // Rectangles are scaled like applied ones, width and height included, default to 0 when
        // missing, and are clamped to the coordinate range.
        p->x = _clampf(_get_float(e, "x", 0) * sx, K_GUI_LAYOUT_COORD_MAX);
        p->y = _clampf(_get_float(e, "y", 0) * sy, K_GUI_LAYOUT_COORD_MAX);
        p->w = _clampf(_get_float(e, "w", 0) * sx, K_GUI_LAYOUT_COORD_MAX);
        p->h = _clampf(_get_float(e, "h", 0) * sy, K_GUI_LAYOUT_COORD_MAX);
        p->state = _get_int(e, "state", 0) & K_GUI_WSTATE_LAYOUT_MASK;
        p->consumed = 0;
    }
    ctx->pending_layout_count = filled;
}

// ncols is held within [0, K_GUI_PENDING_MAX_COLS], so -3 gives 0; a missing array or item gives
// order i, visible 1 and width 0, and a width that is not a finite number also gives 0.
void _read_pending_datagrid(K_GUI_PENDING_WIDGET *p, const cJSON *element)
{
    int ncols = _get_int(element, "ncols", 0);
    p->ncols = ncols < 0 ? 0 : ncols > K_GUI_PENDING_MAX_COLS ? K_GUI_PENDING_MAX_COLS : ncols;
    const cJSON *order = cJSON_GetObjectItemCaseSensitive(element, "order");
    const cJSON *visible = cJSON_GetObjectItemCaseSensitive(element, "visible");
    const cJSON *width = cJSON_GetObjectItemCaseSensitive(element, "width");
    for (int i = 0; i < p->ncols; i++) {
        const cJSON *o = cJSON_IsArray(order) ? cJSON_GetArrayItem(order, i) : NULL;
        p->order[i] = o ? k_json_int(o, 0) : i;
        const cJSON *v = cJSON_IsArray(visible) ? cJSON_GetArrayItem(visible, i) : NULL;
        p->visible[i] = v ? k_json_int(v, 0) != 0 : 1;
        const cJSON *w = cJSON_IsArray(width) ? cJSON_GetArrayItem(width, i) : NULL;
        p->width[i] = w && cJSON_IsNumber(w) && isfinite(w->valuedouble)
                          ? (float)_kgui_clamp(w->valuedouble, -K_GUI_LAYOUT_COORD_MAX, K_GUI_LAYOUT_COORD_MAX)
                          : 0;
    }
}

// Replaces any earlier pending widgets. The array is sized by every widget element of every entry,
// including ones later skipped, so it can be larger than the count kept; taken never passes total.
// Widgets of entries already applied are kept too, for widgets made later.
void _read_pending_widgets(K_GUI_CTX *ctx, const cJSON *windows)
{
    free(ctx->pending_widgets);
    ctx->pending_widgets = NULL;
    ctx->pending_widgets_count = 0;
    int total = 0;
    const cJSON *e;
    cJSON_ArrayForEach(e, windows)
    {
        const cJSON *widgets = cJSON_GetObjectItemCaseSensitive(e, "widgets");
        if (cJSON_IsArray(widgets))
            total += cJSON_GetArraySize(widgets);
    }
    if (total == 0)
        return;
    Malloc(ctx->pending_widgets, K_GUI_PENDING_WIDGET, total);
    if (!ctx->pending_widgets)
        return;
    int taken = 0;
    cJSON_ArrayForEach(e, windows)
    {
        const char *title = _entry_title(e);
        const cJSON *widgets = cJSON_GetObjectItemCaseSensitive(e, "widgets");
        if (!title || !title[0] || !cJSON_IsArray(widgets))
            continue;
        const cJSON *element;
        cJSON_ArrayForEach(element, widgets)
        {
            if (taken >= total)
                break;
            const cJSON *key = cJSON_GetObjectItemCaseSensitive(element, "key");
            const cJSON *kind = cJSON_GetObjectItemCaseSensitive(element, "kind");
            // Elements without a string key, with an empty key, or without a string kind are
            // skipped.
            if (!cJSON_IsString(key) || !key->valuestring[0] || !cJSON_IsString(kind))
                continue;
            // An element of an unknown kind fills this slot without advancing taken, so the next
            // element clears and reuses it.
            K_GUI_PENDING_WIDGET *p = &ctx->pending_widgets[taken];
            memset(p, 0, sizeof(*p));
            k_strcpy_utf8(p->window_title, sizeof(p->window_title), title);
            k_strcpy_utf8(p->key, sizeof(p->key), key->valuestring);
            if (strcmp(kind->valuestring, "splitpane") == 0) {
                p->kind = K_GUI_KIND_SPLITPANE;
                // A split-pane ratio defaults to 0.5 and is held within [-1, 1].
                p->ratio = _get_float(element, "ratio", 0.5f, 1.0f);
                taken++;
            } else if (strcmp(kind->valuestring, "datagrid") == 0) {
                p->kind = K_GUI_KIND_DATAGRID;
                _read_pending_datagrid(p, element);
                taken++;
            }
        }
    }
    ctx->pending_widgets_count = taken;
}

} // namespace

// Builds the whole document in memory, writes it through kp_write_file_atomic with mode 0600 and a
// trailing newline, and returns 0 or -1; a window whose object cannot be made is left out.
int k_gui_save_layout_json(K_GUI_CTX *ctx, const char *filepath)
{
    k_assert(ctx, return -1);
    k_assert(filepath, return -1);
    cJSON *root = cJSON_CreateObject();
    cJSON *windows = cJSON_CreateArray();
    if (!root || !windows) {
        cJSON_Delete(root);
        cJSON_Delete(windows);
        return -1;
    }
    cJSON_AddNumberToObject(root, "version", K_GUI_LAYOUT_VERSION);
    // The display size is saved so that loading on another size can scale positions by the ratio.
    cJSON_AddNumberToObject(root, "display_w", ctx->display_w);
    cJSON_AddNumberToObject(root, "display_h", ctx->display_h);
    list_foreach(node, ctx->windows)
    {
        const K_GUI_WINDOW *win = (const K_GUI_WINDOW *)node->ptr;
        if (_window_shadowed(ctx, win))
            continue;
        cJSON *o = _window_object(ctx, win);
        if (o)
            cJSON_AddItemToArray(windows, o);
    }
    cJSON_AddItemToObject(root, "windows", windows);
    // The text is copied into a std::string and freed with cJSON_free, since cJSON allocated it,
    // before the newline is added.
    char *text = cJSON_Print(root);
    cJSON_Delete(root);
    if (!text)
        return -1;
    std::string out(text);
    cJSON_free(text);
    out.push_back('\n');
    if (!kp_write_file_atomic(filepath, out.data(), out.size(), 0600)) {
        k_log(ERR, "k_gui_save_layout_json: cannot write %s", filepath);
        return -1;
    }
    return 0;
}

// Reads at most 4 MiB, parses it, and returns -1 on a read error, bad JSON or a missing "windows"
// array; a missing file is logged only at debug level. Entries are matched to existing windows
// first, and the rest are left pending.
int k_gui_load_layout_json(K_GUI_CTX *ctx, const char *filepath)
{
    k_assert(ctx, return -1);
    k_assert(filepath, return -1);
    char *buf = NULL;
    size_t len = 0;
    const int rc = kp_read_regular_file(filepath, K_GUI_LAYOUT_FILE_MAX, &buf, &len, NULL);
    if (rc != KP_FILE_OK) {
        free(buf);
        if (rc == KP_FILE_CANNOT_OPEN)
            k_log(DEBUG, "k_gui_load_layout_json: %s not found (first run?)", filepath);
        else if (rc == KP_FILE_NO_MEMORY)
            k_log(ERR, "k_gui_load_layout_json: no memory to read %s", filepath);
        return -1;
    }
    cJSON *root = cJSON_ParseWithLength(buf, len);
    free(buf);
    if (!root)
        return -1;
    const cJSON *windows = cJSON_GetObjectItemCaseSensitive(root, "windows");
    if (!cJSON_IsArray(windows)) {
        cJSON_Delete(root);
        return -1;
    }
    const float file_w = _get_float(root, "display_w", 0);
    const float file_h = _get_float(root, "display_h", 0);
    // A factor is 1 unless both the current and the saved size are known, so files without display
    // sizes keep their coordinates.
    const float sx = ctx->display_w > 0 && file_w > 0 ? ctx->display_w / file_w : 1.0f;
    const float sy = ctx->display_h > 0 && file_h > 0 ? ctx->display_h / file_h : 1.0f;

    const int n = cJSON_GetArraySize(windows);
    int *consumed = NULL;
    Malloc(consumed, int, n > 0 ? n : 1);
    if (!consumed) {
        cJSON_Delete(root);
        return -1;
    }

    /* A closed entry gives way to a later open entry of the same title. */
    for (int i = 0; i < n; i++) {
        // A closed entry is skipped when a later open entry has the same full title: for the
        // entries closed "Log" then open "Log", only the open one is applied.
        const cJSON *e = cJSON_GetArrayItem(windows, i);
        const char *title = _entry_title(e);
        if (consumed[i] || _entry_open(e) || !title)
            continue;
        for (int j = i + 1; j < n; j++) {
            const cJSON *later = cJSON_GetArrayItem(windows, j);
            const char *later_title = _entry_title(later);
            if (_entry_open(later) && later_title && strcmp(later_title, title) == 0) {
                consumed[i] = 1;
                break;
            }
        }
    }

    // Each window takes the first unconsumed entry with a matching title, and each entry is
    // applied to at most one window.
    list_foreach(node, ctx->windows)
    {
        K_GUI_WINDOW *win = (K_GUI_WINDOW *)node->ptr;
        for (int i = 0; i < n; i++) {
            if (consumed[i])
                continue;
            const cJSON *e = cJSON_GetArrayItem(windows, i);
            const char *title = _entry_title(e);
            if (!title || !_title_is(title, win->title))
                continue;
            consumed[i] = 1;
            _apply_entry(ctx, win, e, sx, sy);
            break;
        }
    }

    // Pending geometry takes only the entries left unconsumed, while pending widgets are read from
    // every entry.
    _read_pending_geometry(ctx, windows, consumed, sx, sy);
    _read_pending_widgets(ctx, windows);
    free(consumed);
    cJSON_Delete(root);
    return 0;
}
