#include "k_platform_dialog.h"

#include <string.h>

#include <allegro5/allegro.h>
#include <allegro5/allegro_native_dialog.h>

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
    if (!al_is_native_dialog_addon_initialized() && !al_init_native_dialog_addon())
        return 0;
    ALLEGRO_FILECHOOSER *chooser =
        al_create_native_file_dialog(start, title ? title : "", patterns ? patterns : "*.*", _flags(mode));
    if (!chooser)
        return 0;
    int ok = 0;
    if (al_show_native_file_dialog(display, chooser) && al_get_native_file_dialog_count(chooser) > 0)
        ok = _store(al_get_native_file_dialog_path(chooser, 0), out, size);
    al_destroy_native_file_dialog(chooser);
    return ok;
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
