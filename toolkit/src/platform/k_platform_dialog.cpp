#include "k_platform_dialog.h"

#include <dlfcn.h>
#include <string.h>

#include <allegro5/allegro.h>
#include <allegro5/allegro_native_dialog.h>

#include "k_log.h"

#include <deque>
#include <optional>
#include <string>

namespace {

/* Main thread only, like every chooser. */
std::deque<std::optional<std::string>> s_answers;
std::string s_last_title;
int s_last_mode = -1;

int _store(const char *path, char *out, size_t size)
{
    if (!path || !*path || !out || size == 0 || strlen(path) >= size)
        return 0;
    memcpy(out, path, strlen(path) + 1);
    return 1;
}

/* Allegro's dialog add-on brings GTK and its whole stack with it: several megabytes of mapped and relocated
 * libraries that a window which never shows a chooser would carry for nothing. It is opened at the first chooser
 * and kept open (the add-on registers its shutdown with Allegro's, so it may not go away before that). */
struct DialogAddon {
    bool (*is_initialized)(void);
    bool (*init)(void);
    ALLEGRO_FILECHOOSER *(*create)(const char *, const char *, const char *, int);
    bool (*show)(ALLEGRO_DISPLAY *, ALLEGRO_FILECHOOSER *);
    int (*count)(const ALLEGRO_FILECHOOSER *);
    const char *(*path)(const ALLEGRO_FILECHOOSER *, size_t);
    void (*destroy)(ALLEGRO_FILECHOOSER *);
};

DialogAddon s_addon;
bool s_addon_loaded = false;
std::string s_library = KP_DIALOG_LIBRARY;
std::string s_addon_error;
void (*s_on_error)(const char *message) = nullptr;

template <typename F> bool _symbol(void *lib, const char *name, F *out)
{
    *out = reinterpret_cast<F>(dlsym(lib, name));
    return *out != nullptr;
}

/* The add-on's entry points, loaded on the first call; NULL with s_addon_error set when it cannot be. */
const DialogAddon *_addon()
{
    if (s_addon_loaded)
        return &s_addon;
    void *lib = dlopen(s_library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char *why = dlerror();
        s_addon_error = "The file chooser is not available: " + (why ? std::string(why) : s_library);
        return nullptr;
    }
    DialogAddon a = {};
    if (!_symbol(lib, "al_is_native_dialog_addon_initialized", &a.is_initialized) ||
        !_symbol(lib, "al_init_native_dialog_addon", &a.init) ||
        !_symbol(lib, "al_create_native_file_dialog", &a.create) ||
        !_symbol(lib, "al_show_native_file_dialog", &a.show) ||
        !_symbol(lib, "al_get_native_file_dialog_count", &a.count) ||
        !_symbol(lib, "al_get_native_file_dialog_path", &a.path) ||
        !_symbol(lib, "al_destroy_native_file_dialog", &a.destroy)) {
        s_addon_error = "The file chooser is not available: " + s_library + " lacks an entry point it should have";
        dlclose(lib);
        return nullptr;
    }
    s_addon = a;
    s_addon_loaded = true;
    return &s_addon;
}

/* No chooser could be shown: said in the log and to whoever asked to be told, never silently taken for a cancel. */
int _unavailable(const std::string &message)
{
    k_log(ERR, "%s", message.c_str());
    if (s_on_error)
        s_on_error(message.c_str());
    return 0;
}

int _flags(int mode)
{
    switch (mode) {
    case KP_CHOOSE_SAVE:
        return ALLEGRO_FILECHOOSER_SAVE;
    case KP_CHOOSE_FOLDER:
        return ALLEGRO_FILECHOOSER_FOLDER | ALLEGRO_FILECHOOSER_FILE_MUST_EXIST;
    default:
        return ALLEGRO_FILECHOOSER_FILE_MUST_EXIST;
    }
}

} // namespace

int kp_choose_path(ALLEGRO_DISPLAY *display, const char *start, const char *title, const char *patterns, int mode,
                   char *out, size_t size)
{
    s_last_title = title ? title : "";
    s_last_mode = mode;
    if (out && size)
        out[0] = '\0';
    if (!s_answers.empty()) {
        const std::optional<std::string> answer = s_answers.front();
        s_answers.pop_front();
        return answer ? _store(answer->c_str(), out, size) : 0;
    }
    const DialogAddon *addon = _addon();
    if (!addon)
        return _unavailable(s_addon_error);
    if (!addon->is_initialized() && !addon->init())
        return _unavailable("The file chooser is not available: the dialog add-on did not start");
    ALLEGRO_FILECHOOSER *chooser =
        addon->create(start, title ? title : "", patterns ? patterns : "*.*", _flags(mode));
    if (!chooser)
        return _unavailable("The file chooser could not be made");
    int ok = 0;
    if (addon->show(display, chooser) && addon->count(chooser) > 0)
        ok = _store(addon->path(chooser, 0), out, size);
    addon->destroy(chooser);
    return ok;
}

void kp_choose_path_on_error(void (*report)(const char *message))
{
    s_on_error = report;
}

void kp_choose_path_library(const char *soname)
{
    if (!s_addon_loaded)
        s_library = soname && *soname ? soname : KP_DIALOG_LIBRARY;
}

void kp_choose_path_queue(const char *path)
{
    if (path)
        s_answers.emplace_back(std::string(path));
    else
        s_answers.emplace_back(std::nullopt);
}

void kp_choose_path_queue_clear(void)
{
    s_answers.clear();
}

int kp_choose_path_queued(void)
{
    return (int)s_answers.size();
}

const char *kp_choose_path_last_title(void)
{
    return s_last_title.c_str();
}

int kp_choose_path_last_mode(void)
{
    return s_last_mode;
}
