/* The section list: collapsible sections stacked in one window, each a header button over member widgets kept at
 * fixed offsets below it; collapsing or hiding a section hides its members and pulls the sections below up. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "k_gui_internal.h"

namespace {

/* "+ " or "- " and a title of at most K_GUI_SECTION_TITLE_MAX - 1 bytes. */
constexpr size_t K_SECTION_LABEL_MAX = 80;

K_GUI_SECTION *_section(K_GUI_SECTIONLIST *list, int section)
{
    // Every section accessor funnels through this bounds check. A null list, or an index outside
    // [0, count), yields NULL, and the caller then does nothing.
    return list && section >= 0 && section < list->count ? &list->sections[section] : NULL;
}

/* The member slot of the widget in the section, -1 when it is none. */
int _member_index(const K_GUI_SECTION *s, int widget_id)
{
    // This is a linear search, and the first slot holding the id wins.
    for (int i = 0; i < s->member_count; i++)
        if (s->members[i] == widget_id)
            return i;
    return -1;
}

/* The lowest member bottom among the members not hidden by the caller; members no longer in the GUI count
 * nothing. Never above the content top: a section's content does not reach into its header. */
float _content_height(K_GUI_CTX *ctx, const K_GUI_SECTION *s)
{
    // With members of height 20 at offset 0 and height 30 at offset 40, the content height is 70.
    float h = 0;
    for (int i = 0; i < s->member_count; i++) {
        const K_GUI_WIDGET *w = s->member_hidden[i] ? NULL : k_gui_get_widget(ctx, s->members[i]);
        if (w && w->h + s->member_offsets[i] > h)
            h = w->h + s->member_offsets[i];
    }
    return h;
}

void _move_widget(K_GUI_CTX *ctx, const K_GUI_WINDOW *win, K_GUI_WIDGET *w, float x, float y, float width,
                  float height)
{
    w->x = x;
    w->y = y;
    w->w = width > 0 ? width : 0;
    w->h = height > 0 ? height : 0;
    // Making the widget visible here is what shows a member again after _composite_hide, once it
    // is neither collapsed nor hidden.
    w->visible = 1;
    if (win)
        _widget_update_normalized(win, w);
    _kgui_need_frame(ctx);
}

void _header_label(const K_GUI_SECTION *s, char (&label)[K_SECTION_LABEL_MAX])
{
    // snprintf truncates the label to K_SECTION_LABEL_MAX bytes, terminator included.
    snprintf(label, sizeof(label), "%s %s", s->collapsed ? "+" : "-", s->title);
}

void _sectionlist_on_header(int id, void *handle)
{
    // A header click arrives with the list's handle rather than the list pointer. It does nothing
    // when the handle gives no list.
    K_GUI_SECTIONLIST *list = (K_GUI_SECTIONLIST *)_composite_record(handle);
    if (!list)
        return;
    for (int i = 0; i < list->count; i++) {
        K_GUI_SECTION *s = &list->sections[i];
        if (s->header_id != id)
            continue;
        // The click toggles the section, lays everything out again, and then reports the section's
        // index (not its position in the order) to on_toggle.
        s->collapsed = !s->collapsed;
        k_gui_sectionlist_relayout(list);
        if (list->on_toggle)
            list->on_toggle(i, s->collapsed, list->on_toggle_data);
        return;
    }
}

} // namespace

K_GUI_SECTIONLIST *k_gui_sectionlist_create(K_GUI_CTX *ctx, int window_id, float x, float y, float w,
                                            float header_h, float gap, K_GUI_SECTION_TOGGLE_CB on_toggle,
                                            void *user_data)
{
    if (!ctx)
        return NULL;
    K_GUI_SECTIONLIST *list = NULL;
    Malloc(list, K_GUI_SECTIONLIST, 1);
    if (!list)
        return NULL;
    // Without its handle the list could not receive header clicks, so creation fails and the list
    // is freed. No widgets exist until sections are added.
    list->handle = _composite_handle_new(list);
    if (!list->handle) {
        free(list);
        return NULL;
    }
    list->ctx = ctx;
    list->window_id = window_id;
    list->x = x;
    list->y = y;
    list->w = w;
    list->header_h = header_h;
    list->gap = gap;
    list->on_toggle = on_toggle;
    list->on_toggle_data = user_data;
    return list;
}

void k_gui_sectionlist_destroy(K_GUI_SECTIONLIST **list)
{
    if (!list || !*list)
        return;
    // The handle is dropped and the list freed. The header buttons and member widgets stay in the
    // GUI, and the caller's pointer is set to NULL.
    _composite_handle_drop((*list)->handle);
    free(*list);
    *list = NULL;
}

int k_gui_sectionlist_add_section(K_GUI_SECTIONLIST *list, const char *title, float header_y, int collapsed)
{
    // The method returns -1 for a null list, a null title, or a list already holding
    // K_GUI_SECTIONLIST_MAX_SECTIONS sections.
    if (!list || !title || list->count >= K_GUI_SECTIONLIST_MAX_SECTIONS)
        return -1;
    const int index = list->count;
    K_GUI_SECTION *s = &list->sections[index];
    memset(s, 0, sizeof(*s));
    _kgui_copy_utf8(s->title, sizeof(s->title), title);
    s->collapsed = collapsed ? 1 : 0;
    char label[K_SECTION_LABEL_MAX];
    _header_label(s, label);
    // The header starts at the caller's header_y, and each relayout moves it.
    s->header_id = k_gui_add_button(list->ctx, list->window_id, label, list->x, header_y, list->w, list->header_h,
                                    K_GUI_SHAPE_ROUNDED, _sectionlist_on_header, list->handle);
    // A new section joins the end of the order and is shown.
    list->order[index] = index;
    list->hidden[index] = 0;
    list->count++;
    return index;
}

int k_gui_sectionlist_add_widget(K_GUI_SECTIONLIST *list, int section, int widget_id)
{
    K_GUI_SECTION *s = _section(list, section);
    if (!s)
        return -1;
    const K_GUI_WIDGET *w = k_gui_get_widget(list->ctx, widget_id);
    const K_GUI_WIDGET *header = k_gui_get_widget(list->ctx, s->header_id);
    if (!w || !header)
        return -1;
    if (s->member_count >= K_GUI_SECTION_MAX_MEMBERS) {
        k_log(ERR, "section %s is full (%d members), widget %d not added", s->title, K_GUI_SECTION_MAX_MEMBERS,
              widget_id);
        return -1;
    }
    // The offset is measured from the content top, which is the header's bottom plus the gap, at
    // the time the member is added. The widget must already sit under its header. With header y
    // 100, header_h 24 and gap 4, a widget at y 140 gets offset 12.
    const float offset = w->y - (header->y + list->header_h + list->gap);
    const int i = s->member_count++;
    s->members[i] = widget_id;
    s->member_offsets[i] = offset;
    s->member_hidden[i] = 0;
    // content_h only grows here, and relayout recomputes it from the live members.
    if (w->h + offset > s->content_h)
        s->content_h = w->h + offset;
    return 0;
}

void k_gui_sectionlist_set_member_offset(K_GUI_SECTIONLIST *list, int section, int widget_id, float offset)
{
    K_GUI_SECTION *s = _section(list, section);
    const int i = s ? _member_index(s, widget_id) : -1;
    // The offset takes effect at the next relayout, and an unknown widget is ignored.
    if (i >= 0)
        s->member_offsets[i] = offset;
}

void k_gui_sectionlist_set_member_hidden(K_GUI_SECTIONLIST *list, int section, int widget_id, int flag)
{
    K_GUI_SECTION *s = _section(list, section);
    const int i = s ? _member_index(s, widget_id) : -1;
    if (i < 0)
        return;
    s->member_hidden[i] = flag ? 1 : 0;
    // Hiding takes effect at once. Unhiding waits for a relayout to move the member back and show
    // it.
    if (flag)
        _composite_hide(list->ctx, widget_id);
}

void k_gui_sectionlist_set_rect(K_GUI_SECTIONLIST *list, float x, float y, float w, float header_h, float gap)
{
    if (!list)
        return;
    // x and y are always taken. Width and header height are taken only when above 0, and the gap
    // only when not negative. Nothing is moved until relayout is called.
    list->x = x;
    list->y = y;
    if (w > 0)
        list->w = w;
    if (header_h > 0)
        list->header_h = header_h;
    if (gap >= 0)
        list->gap = gap;
}

void k_gui_sectionlist_set_first_indent(K_GUI_SECTIONLIST *list, float indent)
{
    if (list)
        list->first_indent = indent > 0 ? indent : 0;
}

void k_gui_sectionlist_relayout(K_GUI_SECTIONLIST *list)
{
    if (!list)
        return;
    K_GUI_CTX *ctx = list->ctx;
    const K_GUI_WINDOW *win = k_gui_get_window(ctx, list->window_id);
    float y = list->y;
    int shown = 0;
    for (int pos = 0; pos < list->count; pos++) {
        const int index = list->order[pos];
        if (index < 0 || index >= list->count)
            continue;
        K_GUI_SECTION *s = &list->sections[index];
        // A hidden section hides its header and every member and takes no space. It does not count
        // as shown, so the first indent passes to the next visible section.
        if (list->hidden[index]) {
            _composite_hide(ctx, s->header_id);
            for (int i = 0; i < s->member_count; i++)
                _composite_hide(ctx, s->members[i]);
            continue;
        }
        // Only the first shown section is indented: its header moves right by the indent and
        // narrows by the same amount.
        const float indent = shown++ == 0 ? list->first_indent : 0;
        K_GUI_WIDGET *header = k_gui_get_widget(ctx, s->header_id);
        if (header)
            _move_widget(ctx, win, header, list->x + indent, y, list->w - indent, list->header_h);
        // The content height is refreshed from the live, unhidden members before y passes the
        // header.
        s->content_h = _content_height(ctx, s);
        y += list->header_h + list->gap;
        for (int i = 0; i < s->member_count; i++) {
            K_GUI_WIDGET *w = k_gui_get_widget(ctx, s->members[i]);
            if (!w)
                continue;
            // Members keep their x and size. Only y is set, to the content top plus the stored
            // offset.
            if (s->collapsed || s->member_hidden[i])
                _composite_hide(ctx, w->id);
            else
                _move_widget(ctx, win, w, w->x, y + s->member_offsets[i], w->w, w->h);
        }
        // A collapsed section takes header_h + gap. An expanded one adds content_h + gap as well,
        // so y 0 with header 24, gap 4 and content 70 puts the next header at 102.
        if (!s->collapsed)
            y += s->content_h + list->gap;
        char label[K_SECTION_LABEL_MAX];
        _header_label(s, label);
        // The label is rewritten on each pass so its sign follows the collapsed flag.
        k_gui_button_set_label(ctx, s->header_id, label);
    }
}

void k_gui_sectionlist_set_order(K_GUI_SECTIONLIST *list, const int *indices, int n)
{
    if (!list)
        return;
    int taken[K_GUI_SECTIONLIST_MAX_SECTIONS] = {0};
    int count = 0;
    // Valid, unrepeated indices come first, in the caller's order. The rest follow in ascending
    // order. With a count of 4, {2, 2, 9, 0} gives 2, 0, 1, 3.
    for (int i = 0; indices && i < n && count < list->count; i++) {
        const int index = indices[i];
        if (index >= 0 && index < list->count && !taken[index]) {
            taken[index] = 1;
            list->order[count++] = index;
        }
    }
    for (int index = 0; index < list->count; index++)
        if (!taken[index])
            list->order[count++] = index;
    k_gui_sectionlist_relayout(list);
}

int k_gui_sectionlist_get_order(const K_GUI_SECTIONLIST *list, int position)
{
    return list && position >= 0 && position < list->count ? list->order[position] : -1;
}

void k_gui_sectionlist_set_hidden(K_GUI_SECTIONLIST *list, int section, int flag)
{
    if (!_section(list, section))
        return;
    list->hidden[section] = flag ? 1 : 0;
    k_gui_sectionlist_relayout(list);
}

int k_gui_sectionlist_is_hidden(const K_GUI_SECTIONLIST *list, int section)
{
    return list && section >= 0 && section < list->count ? list->hidden[section] : 0;
}

void k_gui_sectionlist_set_collapsed(K_GUI_SECTIONLIST *list, int section, int flag)
{
    K_GUI_SECTION *s = _section(list, section);
    if (!s)
        return;
    s->collapsed = flag ? 1 : 0;
    k_gui_sectionlist_relayout(list);
}

int k_gui_sectionlist_is_collapsed(const K_GUI_SECTIONLIST *list, int section)
{
    return list && section >= 0 && section < list->count ? list->sections[section].collapsed : 0;
}

float k_gui_sectionlist_get_bottom(const K_GUI_SECTIONLIST *list)
{
    if (!list)
        return 0;
    // The bottom sums the same spans as relayout, using each section's content_h from the last
    // relayout or add.
    float bottom = list->y;
    for (int i = 0; i < list->count; i++) {
        if (list->hidden[i])
            continue;
        bottom += list->header_h + list->gap;
        if (!list->sections[i].collapsed)
            bottom += list->sections[i].content_h + list->gap;
    }
    return bottom;
}

int k_gui_sectionlist_get_count(const K_GUI_SECTIONLIST *list)
{
    return list ? list->count : 0;
}
