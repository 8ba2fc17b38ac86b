/*
 * Runs the User Agent tool window: a combo box of the application's User-Agent presets, name and
 * value fields, and New, Load and Save buttons. vesk_gui_user_agent_build records the application
 * on each call but makes the widgets only once, then lists the presets and shows the configured
 * default when it is among them. Picking a row writes that preset's value to the active request
 * and to the configured default, and tells the request editor; row 0, "(none)", clears all three.
 * Save writes the two fields as a JSON file in the user-agents data folder and refreshes the
 * lists, while Load only fills the fields. Forget resets all state so the next build starts
 * afresh.
 */
#include "vesk_gui_ua_presets.h"

#include <stdlib.h>
#include <string.h>

#include <cjson/cJSON.h>

#include <memory>
#include <string>
#include <vector>

#include "k_platform.h"
#include "k_platform_dialog.h"
#include "vesk_gui_main.h"
#include "vesk_gui_request.h"
#include "vesk_gui_tools.h"
#include "vesk_json_file.h"
#include "vesk_paths.h"

namespace {

constexpr float WIN_X = 200, WIN_Y = 100, WIN_W = 550, WIN_H = 220;
constexpr size_t PATH_BYTES = 2048;
// Starter text New puts in the fields; nothing is written anywhere until Save.
constexpr const char *NEW_NAME = "My User Agent";
constexpr const char *NEW_VALUE = "Mozilla/5.0 (compatible; MyApp/1.0)";

struct Preset {
    std::string name, value;
};

// Set by every build call and cleared by forget, so callbacks after forget do nothing.
VESK_APP *s_app = NULL;
int s_window = -1;
int s_combo = -1;
int s_name = -1;
int s_value = -1;
// 1 once the widgets exist; later build calls only refresh s_app.
int s_built = 0;
/* The presets as the combo box lists them. A pick takes the value shown on its row, also when another window has
 * rescanned the state's list meanwhile and the same position now holds another preset. */
std::vector<Preset> s_listed;

// Both the build and a live GUI context are checked on each callback, since the context can be
// gone while a combo or button callback is still registered.
VESK_APP *_ready(void)
{
    return s_app && s_app->gui ? s_app : NULL;
}

// Frees the old string, then stores a heap copy (or NULL for a NULL value); value must not point
// into *text, which is freed first.
void _replace(char **text, const char *value)
{
    free(*text);
    *text = value ? strdup(value) : NULL;
}

// Row 0 of the combo is always "(none)", so combo row i + 1 shows s_listed[i]; both are rebuilt
// together to keep that offset. A preset with a NULL name is shown as "(unknown)" but stored with
// an empty name.
void _fill_combo(K_GUI_CTX *ctx)
{
    s_listed.clear();
    k_gui_combobox_clear(ctx, s_combo);
    k_gui_combobox_add_item(ctx, s_combo, "(none)");
    for (int i = 0; i < s_app->ua_count; i++) {
        const char *name = s_app->ua_names[i] ? s_app->ua_names[i] : "(unknown)";
        s_listed.push_back({s_app->ua_names[i] ? s_app->ua_names[i] : "",
                            s_app->ua_strings[i] ? s_app->ua_strings[i] : ""});
        k_gui_combobox_add_item(ctx, s_combo, name);
    }
}

void _on_pick(int, int index, void *)
{
    VESK_APP *app = _ready();
    if (!app || index < 0)
        return;
    if (index == 0) {
        if (app->active_request)
            _replace(&app->active_request->user_agent, NULL);
        _replace(&app->config.default_user_agent, NULL);
        k_gui_textarea_set_text(app->gui, s_name, "");
        k_gui_textarea_set_text(app->gui, s_value, "");
        vesk_gui_request_select_user_agent(app->gui, NULL);
        return;
    }
    // The cast makes the offset unsigned; with 3 presets listed, index 4 gives 3, which is not
    // below the size 3, so the pick is ignored.
    if ((size_t)index - 1 >= s_listed.size())
        return;
    const Preset &preset = s_listed[(size_t)index - 1];
    if (app->active_request)
        _replace(&app->active_request->user_agent, preset.value.c_str());
    _replace(&app->config.default_user_agent, preset.value.c_str());
    k_gui_textarea_set_text_whole(app->gui, s_name, preset.name.c_str());
    k_gui_textarea_set_text_whole(app->gui, s_value, preset.value.c_str());
    /* The editor writes its own choice into the request before every send; left alone it would undo this pick. */
    vesk_gui_request_select_user_agent(app->gui, preset.value.c_str());
}

void _on_new(int, void *)
{
    VESK_APP *app = _ready();
    if (!app)
        return;
    k_gui_textarea_set_text(app->gui, s_name, NEW_NAME);
    k_gui_textarea_set_text(app->gui, s_value, NEW_VALUE);
}

std::string _folder(void)
{
    char folder[PATH_BYTES];
    vesk_paths_data_join(folder, sizeof(folder), "user-agents");
    return folder;
}

// Only the fields change: a missing or non-string "name" or "user_agent" leaves its field as it
// was, and the request and config wait for a pick. A cancelled dialog, a failed read
// (VESK_GUI_UA_LOAD_MAX bounds the size) or a parse failure returns without a message.
void _on_load(int, void *)
{
    VESK_APP *app = _ready();
    if (!app || !app->display)
        return;
    char path[KP_PATH_MAX];
    if (!kp_choose_path(app->display, _folder().c_str(), "Load User Agent", "*.json", KP_CHOOSE_OPEN, path,
                        sizeof(path)))
        return;
    char *text = NULL;
    size_t length = 0;
    const int rc = kp_read_regular_file(path, VESK_GUI_UA_LOAD_MAX, &text, &length, NULL);
    if (rc != KP_FILE_OK) {
        // The buffer is freed on the failure path as well; free(NULL) does nothing when nothing
        // was read.
        free(text);
        return;
    }
    // The deleter frees the parsed tree on every return below.
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_ParseWithLength(text, length), cJSON_Delete);
    free(text);
    if (!root)
        return;
    const cJSON *name = cJSON_GetObjectItemCaseSensitive(root.get(), "name");
    const cJSON *value = cJSON_GetObjectItemCaseSensitive(root.get(), "user_agent");
    if (cJSON_IsString(name))
        k_gui_textarea_set_text_whole(app->gui, s_name, name->valuestring);
    if (cJSON_IsString(value))
        k_gui_textarea_set_text_whole(app->gui, s_value, value->valuestring);
}

void _write_preset(const char *path, const char *name, const char *value)
{
    // If the object or either string cannot be created, the function returns without writing; the
    // tree is freed on return either way.
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_CreateObject(), cJSON_Delete);
    if (!root || !cJSON_AddStringToObject(root.get(), "name", name) ||
        !cJSON_AddStringToObject(root.get(), "user_agent", value))
        return;
    vesk_json_file_write(root.get(), path, "User Agent");
}

void _on_save(int, void *)
{
    VESK_APP *app = _ready();
    if (!app || !app->display)
        return;
    const char *name = k_gui_textarea_get_text(app->gui, s_name);
    const char *value = k_gui_textarea_get_text(app->gui, s_value);
    // Both fields must be non-empty; otherwise Save does nothing, not even refresh the lists.
    if (!name || !*name || !value || !*value)
        return;
    // Copies keep the checked text for the write after the file dialog has run.
    const std::string name_copy = name, value_copy = value;
    const std::string folder = _folder();
    // Made before the dialog so it can open in the folder; an existing folder changes nothing.
    kp_mkdir(folder.c_str(), 0700);
    char path[KP_PATH_MAX];
    if (kp_choose_path(app->display, folder.c_str(), "Save User Agent", "*.json", KP_CHOOSE_SAVE, path,
                       sizeof(path))) {
        _write_preset(path, name_copy.c_str(), value_copy.c_str());
        vesk_app_git_auto_stage(app, path);
    }
    // The lists are refreshed even when the dialog was cancelled; the combo is rebuilt from the
    // application's preset arrays after the main window's refresh.
    vesk_gui_main_refresh_lists(app->gui, app);
    _fill_combo(app->gui);
    vesk_gui_request_refresh_user_agents(app->gui, app);
}

// The first preset whose value equals the default wins. With the default matching s_listed[1],
// combo row 2 is selected, because of "(none)" at row 0.
void _select_default(K_GUI_CTX *ctx)
{
    const char *wanted = s_app->config.default_user_agent;
    if (!wanted || !*wanted)
        return;
    for (size_t i = 0; i < s_listed.size(); i++)
        if (s_listed[i].value == wanted) {
            k_gui_combobox_set_selected(ctx, s_combo, (int)i + 1);
            k_gui_textarea_set_text_whole(ctx, s_name, s_listed[i].name.c_str());
            k_gui_textarea_set_text_whole(ctx, s_value, s_listed[i].value.c_str());
            return;
        }
}

} // namespace

void vesk_gui_user_agent_build(K_GUI_CTX *ctx, VESK_APP *app)
{
    if (!ctx || !app)
        return;
    s_app = app;
    // Later frames only refresh s_app, so callbacks reach the current application.
    if (s_built)
        return;
    s_window = vesk_gui_tool_window_new(ctx, "User Agent", WIN_X, WIN_Y, WIN_W, WIN_H,
                                        K_GUI_WINDOW_CLOSE_BUTTON | K_GUI_WINDOW_SCROLLABLE);
    if (s_window < 0)
        return;
    k_gui_add_label(ctx, s_window, "Preset:", 4, 8, 56, 20, K_GUI_ALIGN_LEFT);
    s_combo = k_gui_add_combobox(ctx, s_window, 60, 4, 300, 28, _on_pick, app);
    k_gui_widget_set_tooltip(ctx, s_combo,
                             "Saved User-Agent presets. Picking one sets it on the request being edited and "
                             "remembers it as the default");
    const VESK_GUI_BUTTON buttons[] = {
        {"New", 380, _on_new, "Fill both fields with a starter preset to edit"},
        {"Load", 436, _on_load, "Open a preset file from the user-agents directory"},
        {"Save", 492, _on_save, "Write the name and value below to a preset file"},
    };
    vesk_gui_add_buttons(ctx, s_window, buttons, 3, 4, 50, 26, app);
    k_gui_add_label(ctx, s_window, "Name:", 4, 42, 56, 20, K_GUI_ALIGN_LEFT);
    s_name = k_gui_add_textarea(ctx, s_window, 60, 38, 478, 26, 0, VESK_GUI_UA_NAME_MAX, NULL, NULL);
    k_gui_textarea_set_placeholder(ctx, s_name, "Firefox on Linux");
    k_gui_widget_set_tooltip(ctx, s_name, "Name this preset appears under in the lists");
    k_gui_add_label(ctx, s_window, "Value:", 4, 76, 56, 20, K_GUI_ALIGN_LEFT);
    s_value = k_gui_add_textarea(ctx, s_window, 60, 72, 478, 80, 1, VESK_GUI_UA_VALUE_MAX, NULL, NULL);
    k_gui_widget_set_tooltip(ctx, s_value, "The User-Agent header value sent verbatim");
    // The combo must be filled first, since _select_default searches s_listed.
    _fill_combo(ctx);
    _select_default(ctx);
    // Set only once the window exists; an early return above leaves it 0.
    s_built = 1;
}

void vesk_gui_user_agent_toggle(K_GUI_CTX *ctx)
{
    // Before the build, or after forget, there is no window, so a toolbar click does nothing.
    if (!ctx || s_window < 0)
        return;
    vesk_gui_tool_window_toggle(ctx, s_window);
}

int vesk_gui_user_agent_close(K_GUI_CTX *ctx)
{
    return vesk_gui_tool_window_close(ctx, s_window);
}

int vesk_gui_user_agent_is_window(int window_id)
{
    // The check for -1 keeps a forgotten window from matching a window id of -1.
    return window_id >= 0 && window_id == s_window;
}

int vesk_gui_user_agent_preset_widget(void)
{
    return s_combo;
}

int vesk_gui_user_agent_window(void)
{
    return s_window;
}

int vesk_gui_user_agent_name_field(void)
{
    return s_name;
}

int vesk_gui_user_agent_value_field(void)
{
    return s_value;
}

void vesk_gui_user_agent_forget(void)
{
    s_app = NULL;
    s_window = s_combo = s_name = s_value = -1;
    s_built = 0;
    // Dropping the listed presets keeps a later pick from reading rows of a combo that no longer
    // exists.
    s_listed.clear();
}

// No step: after its first-frame build the window changes only through its callbacks. Its button
// sits on the toolbar's left side at order 90 and is 90 wide on a 1280-wide display.
const VESK_GUI_TOOL vesk_gui_user_agent_tool = {
    .name = "User Agent",
    .bar = {"User Agent", "User-Agent presets: pick, save and load the User-Agent header sent with each request",
            VESK_GUI_BAR_LEFT, 90, 90},
    .build = vesk_gui_user_agent_build,
    .toggle = vesk_gui_user_agent_toggle,
    .is_window = vesk_gui_user_agent_is_window,
    .close = vesk_gui_user_agent_close,
    .forget = vesk_gui_user_agent_forget,
};
