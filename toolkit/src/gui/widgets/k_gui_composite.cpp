/* What the composites (key/value table, section list) share: handles for their widgets' callbacks that outlive
 * the caller's record safely, and hiding a widget without leaving the keyboard focus on it. */
#include <stdint.h>

#include <new>
#include <unordered_map>

#include "k_gui_internal.h"

namespace {

/* Handles are numbers that are never given out twice, so a record allocated later at a freed record's address
 * is never reached through the old record's widgets. GUI thread only. */
struct HandleTable {
    std::unordered_map<uintptr_t, void *> records;
    uintptr_t next = 1;
};

HandleTable &_handles(void)
{
    static HandleTable table;
    return table;
}

} // namespace

void *_composite_handle_new(void *record)
{
    if (!record)
        return NULL;
    HandleTable &t = _handles();
    try {
        const uintptr_t n = t.next++;
        t.records.emplace(n, record);
        return (void *)n;
    } catch (const std::bad_alloc &) {
        k_log(ERR, "composite: no memory for a callback handle");
        return NULL;
    }
}

void *_composite_record(void *handle)
{
    const HandleTable &t = _handles();
    const auto it = t.records.find((uintptr_t)handle);
    return it == t.records.end() ? NULL : it->second;
}

void _composite_handle_drop(void *handle)
{
    _handles().records.erase((uintptr_t)handle);
}

void _composite_hide(K_GUI_CTX *ctx, int id)
{
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    if (!w)
        return;
    if (w->kind == K_GUI_KIND_TEXTAREA)
        k_gui_textarea_suggest_close(ctx, id);
    if (ctx->focused_widget == id)
        k_gui_set_focus(ctx, -1);
    if (ctx->captured_widget == id)
        ctx->captured_widget = -1;
    _widget_drop_hover(ctx, w);
    w->state &= ~(K_GUI_STATE_ACTIVE | K_GUI_STATE_THUMB_DRAG);
    w->visible = 0;
    _kgui_need_frame(ctx);
}
