/* The request editor's Scripts tab: the pre-request, pre-auth and post-request scripts of the active request, each
 * with Load, Save and Clear. */
#include "vesk_gui_request_private.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "k_platform_dialog.h"
#include "vesk_paths.h"

using namespace vesk_gui_request;

namespace {

// Patterns for both the open and the save dialog, separated by semicolons.
const char *const SCRIPT_PATTERNS = "*.vesk;*.txt";

struct ScriptGroup {
    const char *label;
    const char *load_tip, *save_tip, *clear_tip, *field_tip;
    // Pointer to member naming which K_STR slot of VESK_REQUEST the group's field is reloaded from
    // and flushed into, so one loop serves all three groups.
    K_STR *VESK_REQUEST::*member;
};
// The array index is the group number that VESK_GUI_REQ_SCRIPT(group) and its Load, Save and Clear
// neighbours take, so the order must stay pre-request, pre-auth, post-request.
const ScriptGroup SCRIPT_GROUPS[3] = {
    {"Pre-request:", "Load the pre-request script from a file", "Save the pre-request script to a file",
     "Empty the pre-request script",
     "JavaScript run before the request is built. Read and write environment variables to compute a value the "
     "request needs",
     &VESK_REQUEST::pre_script},
    {"Pre-auth:", "Load the pre-auth script from a file", "Save the pre-auth script to a file",
     "Empty the pre-auth script",
     "JavaScript run after the request is built but before the Authorization header is computed",
     &VESK_REQUEST::pre_auth_script},
    {"Post-request:", "Load the post-request script from a file", "Save the post-request script to a file",
     "Empty the post-request script",
     "JavaScript run once the response is in. Use it to assert on the answer or to store a token for the next "
     "request",
     &VESK_REQUEST::post_script},
};

// Finds which group a clicked button belongs to by checking s_ids at first, first + 4 and first +
// 8, where first is group 0's slot for that button kind; for example, first 27 (Save) checks 27,
// 31 and 35. Any other id gives -1, which every handler treats as nothing to do.
int _script_group_of(int widget_id, int first)
{
    for (int g = 0; g < 3; g++)
        if (s_ids[first + 4 * g] == widget_id)
            return g;
    return -1;
}

void _scripts_folder(char *buf, size_t size)
{
    vesk_paths_data_join(buf, size, "scripts");
}

// Fills only the group's field; the request's script changes at the next flush.
void _on_script_load(int widget_id, void *)
{
    const int g = _script_group_of(widget_id, VESK_GUI_REQ_SCRIPT_LOAD(0));
    if (g < 0 || !s_app || !s_app->display || !s_ctx)
        return;
    char folder[2048], path[4096];
    _scripts_folder(folder, sizeof(folder));
    if (!kp_choose_path(s_app->display, folder, "Load Script", SCRIPT_PATTERNS, KP_CHOOSE_OPEN, path, sizeof(path)))
        return;
    FILE *f = fopen(path, "r");
    if (!f)
        return;
    // Stays -1 when seeking to the end fails, so the range check below rejects the file.
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0)
        size = ftell(f);
    // Empty files, files over 65535 bytes and files whose size cannot be read are closed without
    // touching the field.
    if (size >= 1 && size <= VESK_GUI_REQUEST_SCRIPT_FILE_MAX && fseek(f, 0, SEEK_SET) == 0) {
        std::string text((size_t)size, '\0');
        // After a short read the string keeps only the bytes read, so the field never gets the
        // zero bytes the buffer was created with.
        text.resize(fread(&text[0], 1, (size_t)size, f));
        k_gui_textarea_set_text(s_ctx, s_ids[VESK_GUI_REQ_SCRIPT(g)], text.c_str());
    }
    fclose(f);
}

// Saves the field's current text rather than the request's stored script, so edits not yet flushed
// are included.
void _on_script_save(int widget_id, void *)
{
    const int g = _script_group_of(widget_id, VESK_GUI_REQ_SCRIPT_SAVE(0));
    if (g < 0 || !s_app || !s_app->display || !s_ctx)
        return;
    const char *text = _text(VESK_GUI_REQ_SCRIPT(g));
    // An empty field opens no dialog and writes no file.
    if (!*text)
        return;
    char folder[2048], path[4096];
    _scripts_folder(folder, sizeof(folder));
    if (!kp_choose_path(s_app->display, folder, "Save Script", SCRIPT_PATTERNS, KP_CHOOSE_SAVE, path, sizeof(path)))
        return;
    FILE *f = fopen(path, "w");
    if (!f)
        return;
    // The file opened with "w" is truncated first; the text is written as is, with no terminator
    // added.
    fwrite(text, 1, strlen(text), f);
    fclose(f);
}

// Empties only the widget; the request's script changes at the next flush.
void _on_script_clear(int widget_id, void *)
{
    const int g = _script_group_of(widget_id, VESK_GUI_REQ_SCRIPT_CLEAR(0));
    if (g >= 0 && s_ctx)
        k_gui_textarea_set_text(s_ctx, s_ids[VESK_GUI_REQ_SCRIPT(g)], "");
}

} // namespace

namespace vesk_gui_request {

void _scripts_build(int w)
{
    for (int g = 0; g < 3; g++) {
        const ScriptGroup &sg = SCRIPT_GROUPS[g];
        // Each group takes 88 pixels: the label and button row of 18 at top, then the 60-high
        // field at top + 22; group 2 starts at 180.
        const float top = 4.0f + 88.0f * (float)g;
        _label(w, sg.label, 8, top, 200, 18);
        s_ids[VESK_GUI_REQ_SCRIPT_LOAD(g)] = _button(w, "Load", 220, top, 50, 18, _on_script_load, NULL, sg.load_tip);
        s_ids[VESK_GUI_REQ_SCRIPT_SAVE(g)] = _button(w, "Save", 276, top, 50, 18, _on_script_save, NULL, sg.save_tip);
        s_ids[VESK_GUI_REQ_SCRIPT_CLEAR(g)] =
            _button(w, "Clear", 332, top, 50, 18, _on_script_clear, NULL, sg.clear_tip);
        s_ids[VESK_GUI_REQ_SCRIPT(g)] = _field(w, 8, top + 22, 740, 60, 1, VESK_GUI_REQUEST_TEXT_MAX, sg.field_tip);
    }
}

void _scripts_reload(const VESK_REQUEST *req)
{
    for (int g = 0; g < 3; g++)
        _load_text(VESK_GUI_REQ_SCRIPT(g), _kstr_text(req->*SCRIPT_GROUPS[g].member));
}

void _scripts_flush(VESK_REQUEST *req)
{
    // Passes true for null_when_empty; a field a reload could not fill leaves that script alone.
    for (int g = 0; g < 3; g++)
        _store_text(&(req->*SCRIPT_GROUPS[g].member), VESK_GUI_REQ_SCRIPT(g), true);
}

} // namespace vesk_gui_request
