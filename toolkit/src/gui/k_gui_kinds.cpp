/* The per-kind entry table: the one place that names the entry of every widget kind that is built. */
#include "k_gui_internal.h"

namespace {

const K_GUI_KIND_ENTRY *kind_table[K_GUI_KIND_COUNT + 1];

// Registers an entry at the index equal to its kind, so slot 0 of kind_table is never filled; null
// entries and kinds outside 1..K_GUI_KIND_COUNT are ignored, and registering a kind again replaces
// its earlier entry.
void _kind_register(const K_GUI_KIND_ENTRY *entry)
{
    if (entry && entry->kind >= 1 && entry->kind <= K_GUI_KIND_COUNT)
        kind_table[entry->kind] = entry;
}

/* A kind joins the table with one line here, once its file defines its entry. */
void _kind_entries_init(void)
{
    (void)_kind_register;
    _kind_register(&_k_gui_kind_button);
    _kind_register(&_k_gui_kind_checkbox);
    _kind_register(&_k_gui_kind_scrollbar);
    _kind_register(&_k_gui_kind_image);
    _kind_register(&_k_gui_kind_splitpane);
    _kind_register(&_k_gui_kind_progressbar);
    _kind_register(&_k_gui_kind_custom);
    _kind_register(&_k_gui_kind_hexview);
    _kind_register(&_k_gui_kind_syntaxview);
    _kind_register(&_k_gui_kind_label);
    _kind_register(&_k_gui_kind_listbox);
    _kind_register(&_k_gui_kind_combobox);
    _kind_register(&_k_gui_kind_slider);
    _kind_register(&_k_gui_kind_radiolist);
    _kind_register(&_k_gui_kind_dropmenu);
    _kind_register(&_k_gui_kind_textarea);
    _kind_register(&_k_gui_kind_datagrid);
    _kind_register(&_k_gui_kind_markdownview);
}

// The function-local static is set up on the first call only, and C++11 runs that set-up once even
// when first calls race, so every later call just finds the table filled.
void _kind_table_ready(void)
{
    static const bool filled = (_kind_entries_init(), true);
    (void)filled;
}

} // namespace

// Returns NULL for an out-of-range kind before touching the table, then fills the table on first
// use, so callers need no start-up call; a kind with no registered entry also gives NULL.
const K_GUI_KIND_ENTRY *_kind_entry(int kind)
{
    if (kind < 1 || kind > K_GUI_KIND_COUNT)
        return NULL;
    _kind_table_ready();
    return kind_table[kind];
}

// Puts entry in the kind's slot and returns the one it replaces, so a caller can put it back
// later; NULL removes the kind. The fill runs first, so it cannot later overwrite the new entry.
// Out-of-range kinds change nothing and give NULL.
const K_GUI_KIND_ENTRY *_kind_set_entry(int kind, const K_GUI_KIND_ENTRY *entry)
{
    if (kind < 1 || kind > K_GUI_KIND_COUNT)
        return NULL;
    _kind_table_ready();
    const K_GUI_KIND_ENTRY *old = kind_table[kind];
    kind_table[kind] = entry;
    return old;
}

// The outputs are reset first (content width 0, view width the widget's own width, need_h and
// visible 0), so they hold defined values when the kind has no entry or no geometry routine; the
// result then is 0, and 1 means the kind filled them.
int _kind_geometry(const K_GUI_POINTER_AT *at, float *content_w, float *view_w, int *need_h, int *visible)
{
    const K_GUI_KIND_ENTRY *e = _kind_entry(at->w->kind);
    *content_w = 0;
    *view_w = at->w->w;
    *need_h = 0;
    *visible = 0;
    if (!e || !e->geometry)
        return 0;
    e->geometry(at->w, at->font, at->style, content_w, view_w, need_h, visible);
    return 1;
}

void _kind_clamp_scroll_x(const K_GUI_POINTER_AT *at, float content_w, float view_w)
{
    // Does nothing when the kind has no entry or no clamp routine.
    const K_GUI_KIND_ENTRY *e = _kind_entry(at->w->kind);
    if (e && e->clamp_scroll_x)
        e->clamp_scroll_x(at->w, content_w, view_w);
}

/* The kind's own routines, through its entry. */
#define K_GUI_KIND_OPS_ACCESSOR(function, type, kind, member)                                                   \
    const type *function(void)                                                                                  \
    {                                                                                                           \
        const K_GUI_KIND_ENTRY *e = _kind_entry(kind);                                                          \
        return e ? e->ops.member : NULL;                                                                        \
    }

// Each line defines a getter for one kind's ops member, or NULL when that kind has no entry; for
// example _datagrid_ops() is NULL while no datagrid entry is registered, and the layout writer
// checks for that.
K_GUI_KIND_OPS_ACCESSOR(_label_ops, K_GUI_LABEL_OPS, K_GUI_KIND_LABEL, label)
K_GUI_KIND_OPS_ACCESSOR(_textarea_ops, K_GUI_TEXTAREA_OPS, K_GUI_KIND_TEXTAREA, textarea)
K_GUI_KIND_OPS_ACCESSOR(_combobox_ops, K_GUI_COMBOBOX_OPS, K_GUI_KIND_COMBOBOX, combobox)
K_GUI_KIND_OPS_ACCESSOR(_dropmenu_ops, K_GUI_DROPMENU_OPS, K_GUI_KIND_DROPMENU, dropmenu)
K_GUI_KIND_OPS_ACCESSOR(_slider_ops, K_GUI_SLIDER_OPS, K_GUI_KIND_SLIDER, slider)
K_GUI_KIND_OPS_ACCESSOR(_splitpane_ops, K_GUI_SPLITPANE_OPS, K_GUI_KIND_SPLITPANE, splitpane)
K_GUI_KIND_OPS_ACCESSOR(_syntaxview_ops, K_GUI_SYNTAXVIEW_OPS, K_GUI_KIND_SYNTAXVIEW, syntaxview)
K_GUI_KIND_OPS_ACCESSOR(_datagrid_ops, K_GUI_DATAGRID_OPS, K_GUI_KIND_DATAGRID, datagrid)
K_GUI_KIND_OPS_ACCESSOR(_markdownview_ops, K_GUI_MARKDOWNVIEW_OPS, K_GUI_KIND_MARKDOWNVIEW, markdownview)

#undef K_GUI_KIND_OPS_ACCESSOR
