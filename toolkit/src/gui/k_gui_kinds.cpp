/* The per-kind entry table: the one place that names the entry of every widget kind that is built. */
#include "k_gui_internal.h"

namespace {

const K_GUI_KIND_ENTRY *kind_table[K_GUI_KIND_COUNT + 1];

void _kind_register(const K_GUI_KIND_ENTRY *entry)
{
    if (entry && entry->kind >= 1 && entry->kind <= K_GUI_KIND_COUNT)
        kind_table[entry->kind] = entry;
}

/* A kind joins the table with one line here, once its file defines its entry. */
void _kind_entries_init(void)
{
    (void)_kind_register;
    _kind_register(&_k_gui_kind_checkbox);
    _kind_register(&_k_gui_kind_scrollbar);
    _kind_register(&_k_gui_kind_image);
    _kind_register(&_k_gui_kind_splitpane);
    _kind_register(&_k_gui_kind_progressbar);
    _kind_register(&_k_gui_kind_custom);
}

void _kind_table_ready(void)
{
    static const bool filled = (_kind_entries_init(), true);
    (void)filled;
}

} // namespace

const K_GUI_KIND_ENTRY *_kind_entry(int kind)
{
    if (kind < 1 || kind > K_GUI_KIND_COUNT)
        return NULL;
    _kind_table_ready();
    return kind_table[kind];
}

const K_GUI_KIND_ENTRY *_kind_set_entry(int kind, const K_GUI_KIND_ENTRY *entry)
{
    if (kind < 1 || kind > K_GUI_KIND_COUNT)
        return NULL;
    _kind_table_ready();
    const K_GUI_KIND_ENTRY *old = kind_table[kind];
    kind_table[kind] = entry;
    return old;
}

const K_GUI_LABEL_OPS *_label_ops(void)
{
    const K_GUI_KIND_ENTRY *e = _kind_entry(K_GUI_KIND_LABEL);
    return e ? e->ops.label : NULL;
}

const K_GUI_TEXTAREA_OPS *_textarea_ops(void)
{
    const K_GUI_KIND_ENTRY *e = _kind_entry(K_GUI_KIND_TEXTAREA);
    return e ? e->ops.textarea : NULL;
}

const K_GUI_COMBOBOX_OPS *_combobox_ops(void)
{
    const K_GUI_KIND_ENTRY *e = _kind_entry(K_GUI_KIND_COMBOBOX);
    return e ? e->ops.combobox : NULL;
}

const K_GUI_DROPMENU_OPS *_dropmenu_ops(void)
{
    const K_GUI_KIND_ENTRY *e = _kind_entry(K_GUI_KIND_DROPMENU);
    return e ? e->ops.dropmenu : NULL;
}

const K_GUI_SLIDER_OPS *_slider_ops(void)
{
    const K_GUI_KIND_ENTRY *e = _kind_entry(K_GUI_KIND_SLIDER);
    return e ? e->ops.slider : NULL;
}

const K_GUI_SPLITPANE_OPS *_splitpane_ops(void)
{
    const K_GUI_KIND_ENTRY *e = _kind_entry(K_GUI_KIND_SPLITPANE);
    return e ? e->ops.splitpane : NULL;
}

const K_GUI_SYNTAXVIEW_OPS *_syntaxview_ops(void)
{
    const K_GUI_KIND_ENTRY *e = _kind_entry(K_GUI_KIND_SYNTAXVIEW);
    return e ? e->ops.syntaxview : NULL;
}

const K_GUI_DATAGRID_OPS *_datagrid_ops(void)
{
    const K_GUI_KIND_ENTRY *e = _kind_entry(K_GUI_KIND_DATAGRID);
    return e ? e->ops.datagrid : NULL;
}

const K_GUI_MARKDOWNVIEW_OPS *_markdownview_ops(void)
{
    const K_GUI_KIND_ENTRY *e = _kind_entry(K_GUI_KIND_MARKDOWNVIEW);
    return e ? e->ops.markdownview : NULL;
}
