/*
 * Runs the Import Datas tool window: each button picks a file or folder, runs one of the
 * importers, and writes every result as a JSON file under a free name in the data folder's
 * collections or environments subfolder, staging it in Git and rescanning the lists. The script
 * converters instead load a Vesk collection, rewrite the scripts of every request in all nested
 * folders, and save it back in place. Handlers share state through the file's statics:
 * vesk_gui_import_build sets s_app and creates the window once, and vesk_gui_import_forget clears
 * both so a later build starts over. vesk_gui_file_name_from and vesk_gui_unique_data_file turn
 * object names into file names and free paths.
 */
#include "vesk_gui_import.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "k_log.h"
#include "k_platform.h"
#include "k_platform_dialog.h"
#include "k_str.h"
#include "vesk_gui_main.h"
#include "vesk_gui_tools.h"
#include "vesk_import.h"
#include "vesk_paths.h"
#include "vesk_script_translate.h"

namespace {

// Window geometry: buttons start at x 8 and are 396 wide, leaving 8 + 396 = 404 of the 420 pixels.
constexpr float WIN_X = 280, WIN_Y = 150, WIN_W = 420, WIN_H = 590;
constexpr float LEFT = 8, BUTTON_W = 396, BUTTON_H = 28, LABEL_W = 200, LABEL_H = 20;
// The Close button is centred: (420 - 100) / 2 = 160.
constexpr float CLOSE_X = 160, CLOSE_Y = 526, CLOSE_W = 100;
// The result label sits just above Close (502 + 20 leaves a 4-pixel gap to 526).
constexpr float RESULT_Y = 502;
/* Bytes of the counted result texts. */
constexpr size_t RESULT_MAX = 128;
// Longer than RESULT_MAX because the converter's text also names the script kind.
constexpr size_t CONVERT_RESULT_MAX = 256;
/* Deepest folder level the walks over Vesk's own files go below the picked folder. */
constexpr int MAX_WALK_DEPTH = 32;
/* Highest " (n)" tried before a unique name is given up. */
constexpr int MAX_NAME_SUFFIX = 9999;
constexpr int FILE_CHOOSER = KP_CHOOSE_OPEN;
constexpr int FOLDER_CHOOSER = KP_CHOOSE_FOLDER;

// Set by every build and cleared by forget; handlers reach it only after _ready has checked it.
VESK_APP *s_app = NULL;
int s_window = -1;
int s_result = -1;
// Non-zero once the window and its widgets exist, so later builds only update s_app.
int s_built = 0;

void _set_import_result(K_GUI_CTX *ctx, const char *text)
{
    k_gui_label_set_text(ctx, s_result, text);
}

/* The state, its display and its GUI context, or NULL when an import cannot run. */
VESK_APP *_ready(void)
{
    return s_app && s_app->display && s_app->gui ? s_app : NULL;
}

// Returns an empty string when the chooser is cancelled, which every caller treats as doing
// nothing. Uses s_app->display, so it must only run after _ready.
std::string _pick(const char *title, const char *pattern, int mode)
{
    char picked[KP_PATH_MAX];
    return kp_choose_path(s_app->display, NULL, title, pattern, mode, picked, sizeof(picked)) ? picked : "";
}

/* The data folder's subfolder, created when missing. */
std::string _target_folder(const char *sub)
{
    // Created with mode 0700 (owner only) when missing, on every call, so a folder removed
    // meanwhile is made again.
    char folder[VESK_GUI_IMPORT_PATH_SIZE];
    vesk_paths_data_join(folder, sizeof(folder), sub);
    kp_mkdir(folder, 0700);
    return folder;
}

void _rescan(void)
{
    vesk_gui_main_refresh_lists(s_app->gui, s_app);
}

/* Writes the collection under a free name after its own name (or fallback); 1 when written and staged. */
int _store_collection(VESK_COLLECTION *collection, const char *fallback)
{
    // Example: a collection named "Users" is written as "Users.json", or as "Users (2).json" when
    // that name is taken. Returns 0 when no free name fits or the save fails; staging happens only
    // after a successful save.
    char path[VESK_GUI_IMPORT_PATH_SIZE];
    const std::string folder = _target_folder("collections");
    // The fallback covers both a NULL and an empty name.
    const char *name = collection->name && *collection->name ? collection->name : fallback;
    if (vesk_gui_unique_data_file(folder.c_str(), name, path, sizeof(path)) != 0 ||
        vesk_collection_save(collection, path) != 0)
        return 0;
    k_log(NOTICE, "Imported: %s", path);
    vesk_app_git_auto_stage(s_app, path);
    return 1;
}

int _store_environment(VESK_ENV *env, const char *fallback)
{
    char path[VESK_GUI_IMPORT_PATH_SIZE];
    const std::string folder = _target_folder("environments");
    const char *name = env->name && *env->name ? env->name : fallback;
    if (vesk_gui_unique_data_file(folder.c_str(), name, path, sizeof(path)) != 0 || vesk_env_save(env, path) != 0)
        return 0;
    k_log(NOTICE, "Imported: %s", path);
    vesk_app_git_auto_stage(s_app, path);
    return 1;
}

/* The importer's own sentence (a file too large, no requests in it) after the row's error text. */
void _report_import_error(const char *error_text)
{
    // Gives e.g. "Error: could not parse Postman JSON: <reason>" when the importer recorded a
    // reason, else the row's text alone.
    const char *reason = vesk_import_last_error();
    if (reason && *reason) {
        const std::string text = std::string(error_text) + ": " + reason;
        _set_import_result(s_app->gui, text.c_str());
    } else {
        _set_import_result(s_app->gui, error_text);
    }
}

// One collection format: the chooser's title and pattern, its importer, the fallback name and the
// two result texts.
struct CollectionImport {
    const char *title, *pattern;
    int (*importer)(const char *, VESK_COLLECTION **);
    const char *default_name, *success, *error;
};

void _import_collection(const CollectionImport &row)
{
    if (!_ready())
        return;
    const std::string path = _pick(row.title, row.pattern, FILE_CHOOSER);
    if (path.empty())
        return;
    VESK_COLLECTION *collection = NULL;
    // A failed import frees whatever collection the importer handed back, so nothing leaks on the
    // error path.
    if (row.importer(path.c_str(), &collection) != 0 || !collection) {
        vesk_collection_free(&collection);
        _report_import_error(row.error);
        return;
    }
    // Success text and rescan only when the file was written; the loaded collection is freed
    // either way below.
    if (_store_collection(collection, row.default_name)) {
        _set_import_result(s_app->gui, row.success);
        _rescan();
    } else {
        _set_import_result(s_app->gui, "Error: could not save collection");
    }
    vesk_collection_free(&collection);
}

struct EnvironmentImport {
    const char *title, *pattern;
    int (*importer)(const char *, VESK_ENV **);
    const char *success, *error;
};

void _import_environment(const EnvironmentImport &row)
{
    if (!_ready())
        return;
    const std::string path = _pick(row.title, row.pattern, FILE_CHOOSER);
    if (path.empty())
        return;
    VESK_ENV *env = NULL;
    if (row.importer(path.c_str(), &env) != 0 || !env) {
        vesk_env_free(&env);
        _report_import_error(row.error);
        return;
    }
    // Every single-file environment format falls back to the name "imported_env".
    if (_store_environment(env, "imported_env")) {
        _set_import_result(s_app->gui, row.success);
        _rescan();
    } else {
        _set_import_result(s_app->gui, "Error: could not save environment");
    }
    vesk_env_free(&env);
}

void _on_postman_collection(int, void *)
{
    _import_collection({"Select Postman Collection JSON", "*.json", vesk_import_postman, "imported",
                        "Postman collection imported!", "Error: could not parse Postman JSON"});
}

void _on_bruno_file(int, void *)
{
    _import_collection({"Select Bruno .bru File", "*.bru", vesk_import_bruno, "bruno_import", "Bruno file imported!",
                        "Error: could not parse .bru file"});
}

void _on_bruno_yaml_file(int, void *)
{
    _import_collection({"Select Bruno YAML File", "*.yml", vesk_import_bruno_yaml, "bruno_yaml_import",
                        "Bruno YAML file imported!", "Error: could not parse Bruno YAML file"});
}

void _on_postman_env(int, void *)
{
    _import_environment({"Select Postman Environment JSON", "*.json", vesk_import_postman_env,
                         "Postman environment imported!", "Error: could not parse Postman env"});
}

void _on_bruno_yaml_env(int, void *)
{
    _import_environment({"Select Bruno YAML Environment", "*.yml", vesk_import_bruno_yaml_env,
                         "Bruno YAML environment imported!", "Error: could not parse Bruno YAML env"});
}

void _on_bruno_env(int, void *)
{
    if (!_ready())
        return;
    const std::string path = _pick("Select Bruno Environment JSON", "*.json", FILE_CHOOSER);
    if (path.empty())
        return;
    VESK_ENV **envs = NULL;
    int count = 0;
    // Failure covers a failed call, no array, or a count of 0; any environments already returned
    // are freed with the array.
    if (vesk_import_bruno_env_all(path.c_str(), &envs, &count) != 0 || !envs || count <= 0) {
        for (int i = 0; envs && i < count; i++)
            vesk_env_free(&envs[i]);
        free(envs);
        _report_import_error("Error: could not parse Bruno env");
        return;
    }
    int written = 0;
    // Each environment is saved on its own; NULL entries are skipped. Example: 3 found and one
    // save fails gives "Imported 2 Bruno environment(s)".
    for (int i = 0; i < count; i++) {
        if (envs[i])
            written += _store_environment(envs[i], "imported_env");
        vesk_env_free(&envs[i]);
    }
    free(envs);
    // When none could be saved the error is shown and the lists are not rescanned.
    if (written == 0) {
        _set_import_result(s_app->gui, "Error: could not save Bruno environments");
        return;
    }
    char text[RESULT_MAX];
    snprintf(text, sizeof(text), "Imported %d Bruno environment(s)", written);
    _set_import_result(s_app->gui, text);
    _rescan();
}

/* ---- folders ---- */

struct Entry {
    std::string path, name;
    bool is_dir;
};

// Collects the folder's listing through the importer's callback, whose ctx is the vector itself.
std::vector<Entry> _entries(const std::string &folder)
{
    std::vector<Entry> entries;
    vesk_import_list_dir(
        folder.c_str(),
        [](const char *path, const char *name, int is_dir, void *ctx) {
            static_cast<std::vector<Entry> *>(ctx)->push_back({path, name, is_dir != 0});
        },
        &entries);
    return entries;
}

// min_length also keeps the compare in range: with ".json" and 6, a name that is only ".json" (5
// bytes) is rejected while "a.json" passes.
bool _ends_with(const std::string &text, const char *suffix, size_t min_length)
{
    const size_t n = strlen(suffix);
    return text.size() >= min_length && text.compare(text.size() - n, n, suffix) == 0;
}

/* Imports the folder as one collection when `is_one` says it is one, else each subfolder as one; the count. */
int _import_folder_collections(const std::string &folder, bool is_one,
                               int (*importer)(const char *, VESK_COLLECTION **), const char *default_name)
{
    int count = 0;
    // Adds 1 per collection both imported and stored; a failed import or save adds nothing.
    auto import_one = [&](const std::string &path, const char *fallback) {
        VESK_COLLECTION *collection = NULL;
        if (importer(path.c_str(), &collection) == 0 && collection)
            count += _store_collection(collection, fallback);
        vesk_collection_free(&collection);
    };
    if (is_one) {
        import_one(folder, default_name);
        return count;
    }
    // Only direct subfolders are imported, each under its folder name as fallback; plain files at
    // this level are ignored.
    for (const Entry &entry : _entries(folder))
        if (entry.is_dir)
            import_one(entry.path, entry.name.c_str());
    return count;
}

// Shows the count and rescans even when it is 0.
void _report_count(const char *format, int count)
{
    char text[RESULT_MAX];
    snprintf(text, sizeof(text), format, count);
    _set_import_result(s_app->gui, text);
    _rescan();
}

void _on_bruno_dir(int, void *)
{
    if (!_ready())
        return;
    const std::string folder = _pick("Select Bruno Directory", "*", FOLDER_CHOOSER);
    if (folder.empty())
        return;
    VESK_COLLECTION **collections = NULL;
    int found = 0, count = 0;
    // found starts at 0, so if the importer finds nothing the loop does nothing and the report
    // reads "Imported 0 collection(s)".
    vesk_import_bruno_folder(folder.c_str(), &collections, &found);
    for (int i = 0; i < found; i++) {
        // Each collection is freed right after its store, and the array itself with free below.
        count += _store_collection(collections[i], "bruno_import");
        vesk_collection_free(&collections[i]);
    }
    free(collections);
    _report_count("Imported %d collection(s) from Bruno dir", count);
}

void _on_bruno_yaml_dir(int, void *)
{
    if (!_ready())
        return;
    const std::string folder = _pick("Select Bruno YAML Directory", "*", FOLDER_CHOOSER);
    if (folder.empty())
        return;
    struct stat st;
    // An opencollection.yml at the top marks the picked folder as one collection; without it each
    // subfolder is tried as one.
    const bool is_one = stat((folder + "/opencollection.yml").c_str(), &st) == 0;
    _report_count("Imported %d collection(s) from Bruno YAML dir",
                  _import_folder_collections(folder, is_one, vesk_import_bruno_yaml_dir, "bruno_yaml_import"));
}

/* Vesk's own files below folder, each loaded and written again under its object's name. */
void _import_collection_tree(const std::string &folder, int *count, int depth)
{
    // The picked folder is depth 0, so levels down to 32 are walked and anything deeper is skipped
    // without a message.
    if (depth > MAX_WALK_DEPTH)
        return;
    for (const Entry &entry : _entries(folder)) {
        if (entry.is_dir) {
            _import_collection_tree(entry.path, count, depth + 1);
        } else if (_ends_with(entry.name, ".json", 6)) {
            VESK_COLLECTION *collection = vesk_collection_load(entry.path.c_str());
            // Stored under the collection's own name, not the source file's, with "imported" as
            // fallback.
            if (collection)
                *count += _store_collection(collection, "imported");
            vesk_collection_free(&collection);
        }
    }
}

// Same walk as _import_collection_tree, loading environments and falling back to "imported_env".
void _import_environment_tree(const std::string &folder, int *count, int depth)
{
    if (depth > MAX_WALK_DEPTH)
        return;
    for (const Entry &entry : _entries(folder)) {
        if (entry.is_dir) {
            _import_environment_tree(entry.path, count, depth + 1);
        } else if (_ends_with(entry.name, ".json", 6)) {
            VESK_ENV *env = vesk_env_load(entry.path.c_str());
            if (env)
                *count += _store_environment(env, "imported_env");
            vesk_env_free(&env);
        }
    }
}

void _on_collection_folder(int, void *)
{
    if (!_ready())
        return;
    const std::string folder = _pick("Select Collections Directory", "*", FOLDER_CHOOSER);
    if (folder.empty())
        return;
    int count = 0;
    // count is shared by pointer across the whole recursion.
    _import_collection_tree(folder, &count, 0);
    _report_count("Imported %d collection(s)", count);
}

void _on_environment_folder(int, void *)
{
    if (!_ready())
        return;
    const std::string folder = _pick("Select Environments Directory", "*", FOLDER_CHOOSER);
    if (folder.empty())
        return;
    int count = 0;
    _import_environment_tree(folder, &count, 0);
    _report_count("Imported %d environment(s)", count);
}

/* ---- script converters ---- */

int _convert_script(K_STR **script, char *(*translator)(const char *))
{
    // Returns 1 when the script was replaced, 0 when it is absent or empty or translation fails;
    // on any 0 the original script stays.
    if (!*script || !(*script)->data || !(*script)->data[0])
        return 0;
    char *translated = translator((*script)->data);
    if (!translated)
        return 0;
    // On success the K_STR holds translated without copying, so it is only freed here when
    // wrapping fails.
    K_STR *replacement = char_to_kstr_nocopy(translated);
    if (!replacement) {
        free(translated);
        return 0;
    }
    // The old script is freed only once its replacement exists, so a failure never leaves the
    // request without one.
    free_kstr_nolog(script);
    *script = replacement;
    return 1;
}

/* Nested folders are walked too: a converter that reported success while scripts in subfolders kept calls
 * Vesk cannot run would leave the imported requests failing later. */
int _convert_scripts_in_folders(LIST *folders, char *(*translator)(const char *))
{
    // Counts converted scripts, up to three per request: pre, pre-auth and post.
    int count = 0;
    if (!folders)
        return 0;
    list_foreach(node, folders)
    {
        VESK_FOLDER *folder = static_cast<VESK_FOLDER *>(node->ptr);
        if (folder->requests)
            list_foreach(rnode, folder->requests)
            {
                VESK_REQUEST *request = static_cast<VESK_REQUEST *>(rnode->ptr);
                count += _convert_script(&request->pre_script, translator);
                count += _convert_script(&request->pre_auth_script, translator);
                count += _convert_script(&request->post_script, translator);
            }
        count += _convert_scripts_in_folders(folder->subfolders, translator);
    }
    return count;
}

int _convert_scripts_in_collection(VESK_COLLECTION *collection, char *(*translator)(const char *))
{
    return _convert_scripts_in_folders(collection->folders, translator);
}

void _convert(char *(*translator)(const char *), const char *which)
{
    if (!_ready())
        return;
    // The picked file is overwritten in place with the converted collection.
    const std::string path = _pick("Select Collection (.json)", "*.json", FILE_CHOOSER);
    if (path.empty())
        return;
    VESK_COLLECTION *collection = vesk_collection_load(path.c_str());
    if (!collection) {
        _set_import_result(s_app->gui, "Error: could not load collection");
        return;
    }
    // Saved and reported even when nothing changed, e.g. "Converted 0 Postman script(s)".
    const int count = _convert_scripts_in_collection(collection, translator);
    if (vesk_collection_save(collection, path.c_str()) != 0) {
        _set_import_result(s_app->gui, "Error: could not save collection");
    } else {
        // Staging and rescan only follow a successful save.
        vesk_app_git_auto_stage(s_app, path.c_str());
        _rescan();
        char text[CONVERT_RESULT_MAX];
        snprintf(text, sizeof(text), "Converted %d %s script(s)", count, which);
        _set_import_result(s_app->gui, text);
    }
    vesk_collection_free(&collection);
}

void _on_convert_postman(int, void *)
{
    _convert(vesk_script_translate_postman, "Postman");
}

void _on_convert_bruno(int, void *)
{
    _convert(vesk_script_translate_bruno, "Bruno");
}

void _on_close(int, void *)
{
    if (s_app && s_app->gui)
        vesk_gui_import_close(s_app->gui);
}

// One line of the window: a button with its handler and tooltip, or a section label when action is
// NULL.
struct Row {
    const char *text;
    float y;
    K_GUI_CLICK_CB action; /* NULL: a section label */
    const char *tooltip;
};

// Buttons sit 34 apart (28 high plus a 6-pixel gap); each section label is 24 above its first
// button and 40 below the last button before it.
const Row s_rows[] = {
    {"Collections:", 4, NULL, NULL},
    {"Import Postman Collection (.json)", 28, _on_postman_collection,
     "Read a Postman collection export and write it as a Vesk collection"},
    {"Import Bruno File (.bru)", 62, _on_bruno_file, "Read one Bruno .bru request file"},
    {"Import Bruno Directory (.bru)", 96, _on_bruno_dir,
     "Walk a Bruno directory and import every .bru request under it, keeping the folder structure"},
    {"Import Bruno YAML File (.yml)", 130, _on_bruno_yaml_file, "Read one Bruno YAML request file"},
    {"Import Bruno YAML Directory", 164, _on_bruno_yaml_dir,
     "Walk a Bruno OpenCollection directory, reading opencollection.yml and folder.yml and skipping environments/"},
    {"Import Vesk Collection Directory (.json)", 198, _on_collection_folder,
     "Copy a directory of Vesk collection files into the collections directory"},
    {"Environments:", 238, NULL, NULL},
    {"Import Postman Environment (.json)", 262, _on_postman_env,
     "Read a Postman environment export into a Vesk environment"},
    {"Import Bruno Environment (.json)", 296, _on_bruno_env, "Read a Bruno JSON environment into a Vesk environment"},
    {"Import Bruno YAML Environment (.yml)", 330, _on_bruno_yaml_env,
     "Read a Bruno YAML environment into a Vesk environment"},
    {"Import Vesk Environment Directory (.json)", 364, _on_environment_folder,
     "Copy a directory of Vesk environment files into the environments directory"},
    {"Script Converters:", 404, NULL, NULL},
    {"Convert Postman Scripts in Collection (.json)", 428, _on_convert_postman,
     "Rewrite the Postman pm.* script calls in an already imported collection into the API Vesk's JavaScript engine "
     "understands"},
    {"Convert Bruno Scripts in Collection (.json)", 462, _on_convert_bruno,
     "Rewrite the Bruno bru.* script calls in an already imported collection into the API Vesk's JavaScript engine "
     "understands"},
};

/* Byte count of the longest prefix of text[0..limit) that ends on a character boundary. */
size_t _utf8_cut(const char *text, size_t length, size_t limit)
{
    // Steps back from limit while text[cut] is a UTF-8 continuation byte (10xxxxxx), so the cut
    // falls before a character's first byte. Example: "aé" is 3 bytes; with limit 2, text[2] is a
    // continuation byte, so cut becomes 1 and only "a" is kept.
    if (length <= limit)
        return length;
    size_t cut = limit;
    while (cut > 0 && ((unsigned char)text[cut] & 0xC0) == 0x80)
        cut--;
    return cut;
}

void _trim_trailing(std::string &text)
{
    while (!text.empty() && (text.back() == '.' || text.back() == ' '))
        text.pop_back();
}

} // namespace

// Forbidden path characters and control bytes become '_', as does a dot that is first or followed
// by another dot or a slash. Example: "../etc" becomes "___etc".
void vesk_gui_file_name_from(const char *name, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    /* Trailing dots and blanks go first, so a name made only of them falls back to "imported" rather than
     * leaving the underscores its leading dots would become. */
    std::string source = name ? name : "";
    _trim_trailing(source);
    std::string result;
    const char *p = source.c_str();
    for (size_t i = 0; p[i]; i++) {
        const unsigned char c = (unsigned char)p[i];
        const char next = p[i + 1];
        if (strchr("/\\:*?\"<>|", c) || c < 32)
            result += '_';
        else if (c == '.' && (i == 0 || next == '.' || next == '/' || next == '\\'))
            result += '_';
        else
            result += (char)c;
    }
    // Cutting to VESK_GUI_FILE_NAME_MAX can expose a trailing dot or blank, hence the trims on
    // both sides of it.
    _trim_trailing(result);
    result.resize(_utf8_cut(result.data(), result.size(), VESK_GUI_FILE_NAME_MAX));
    _trim_trailing(result);
    if (result.empty())
        result = "imported";
    // The final cut fits out together with its terminator.
    result.resize(_utf8_cut(result.data(), result.size(), size - 1));
    memcpy(out, result.data(), result.size());
    out[result.size()] = '\0';
}

// Tries "base.json", then "base (2).json" up to " (9999)", shortening the stem so stem plus suffix
// stays within VESK_GUI_FILE_NAME_MAX. Returns -1 when a path does not fit out or every name is
// taken.
int vesk_gui_unique_data_file(const char *folder, const char *name, char *out, size_t size)
{
    if (!folder || !out || size == 0)
        return -1;
    char base[VESK_GUI_FILE_NAME_MAX + 1];
    vesk_gui_file_name_from(name, base, sizeof(base));
    for (int n = 1; n <= MAX_NAME_SUFFIX; n++) {
        std::string stem = base;
        std::string suffix;
        if (n > 1) {
            suffix = " (" + std::to_string(n) + ")";
            stem.resize(_utf8_cut(stem.data(), stem.size(), VESK_GUI_FILE_NAME_MAX - suffix.size()));
        }
        const std::string path = std::string(folder) + "/" + stem + suffix + ".json";
        // A path that does not fit out ends the search at once rather than trying a shorter one.
        if (path.size() + 1 > size)
            return -1;
        struct stat st;
        // lstat does not follow links, so an existing link, even a broken one, keeps its name
        // taken.
        if (lstat(path.c_str(), &st) != 0) {
            memcpy(out, path.c_str(), path.size() + 1);
            return 0;
        }
    }
    return -1;
}

// Records app on every call so handlers use the latest one; if the window cannot be made, s_built
// stays 0 and a later call tries again.
void vesk_gui_import_build(K_GUI_CTX *ctx, VESK_APP *app)
{
    if (!ctx || !app)
        return;
    s_app = app;
    if (s_built)
        return;
    s_window = vesk_gui_tool_window_new(ctx, "Import Datas", WIN_X, WIN_Y, WIN_W, WIN_H, K_GUI_WINDOW_CLOSE_BUTTON);
    if (s_window < 0)
        return;
    // Handlers get app as their user pointer but work through s_app.
    for (const Row &row : s_rows) {
        if (!row.action) {
            k_gui_add_label(ctx, s_window, row.text, LEFT, row.y, LABEL_W, LABEL_H, K_GUI_ALIGN_LEFT);
            continue;
        }
        const int id = k_gui_add_button(ctx, s_window, row.text, LEFT, row.y, BUTTON_W, BUTTON_H,
                                        K_GUI_SHAPE_ROUNDED, row.action, app);
        k_gui_widget_set_tooltip(ctx, id, row.tooltip);
    }
    s_result = k_gui_add_label(ctx, s_window, "", LEFT, RESULT_Y, BUTTON_W, LABEL_H, K_GUI_ALIGN_LEFT);
    k_gui_widget_set_tooltip(ctx, s_result, "Result of the last import");
    const int close = k_gui_add_button(ctx, s_window, "Close", CLOSE_X, CLOSE_Y, CLOSE_W, BUTTON_H,
                                       K_GUI_SHAPE_ROUNDED, _on_close, app);
    k_gui_widget_set_tooltip(ctx, close, "Close this window (ESC)");
    s_built = 1;
}

// Clears the last result so a reopened window does not show an old message.
void vesk_gui_import_toggle(K_GUI_CTX *ctx)
{
    if (!ctx || s_window < 0)
        return;
    _set_import_result(ctx, "");
    vesk_gui_tool_window_toggle(ctx, s_window);
}

int vesk_gui_import_close(K_GUI_CTX *ctx)
{
    return vesk_gui_tool_window_close(ctx, s_window);
}

// The s_window check against >= 0 keeps -1, the value before build, from ever matching.
int vesk_gui_import_is_window(int window_id)
{
    return window_id >= 0 && window_id == s_window;
}

int vesk_gui_import_window(void)
{
    return s_window;
}

int vesk_gui_import_result_label(void)
{
    return s_result;
}

// Clears all state so the next build creates the window again, as after the GUI it lived in is
// gone.
void vesk_gui_import_forget(void)
{
    s_app = NULL;
    s_window = -1;
    s_result = -1;
    s_built = 0;
}

// The tool's entry for the window bar: its name, button text and tooltip, and the callbacks the
// bar calls.
const VESK_GUI_TOOL vesk_gui_import_tool = {
    .name = "Import Datas",
    .bar = {"Import Datas", "Import Postman or Bruno collections and environments, one file or a whole directory",
            VESK_GUI_BAR_RIGHT, 10, 112},
    .build = vesk_gui_import_build,
    .toggle = vesk_gui_import_toggle,
    .is_window = vesk_gui_import_is_window,
    .close = vesk_gui_import_close,
    .forget = vesk_gui_import_forget,
};
