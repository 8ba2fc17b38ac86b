/*
 * Answers a pick either with Allegro's native file dialog or, once scripting is on, with the
 * oldest entry of a first-in-first-out answer queue. All state is file-static: the scripting
 * switch, the queue and the title and mode of the last pick. kp_file_chooser_reset puts these back
 * to their starting values.
 */
#include "k_platform_chooser.h"

#include <stdlib.h>
#include <string.h>

#include <allegro5/allegro.h>
#include <allegro5/allegro_native_dialog.h>

#include <deque>
#include <optional>
#include <string>

namespace {

// Stays true from the first push or script call until reset, so an empty queue then answers NULL
// instead of showing a dialog.
bool s_scripted = false;
/* An empty optional is a cancelled chooser. */
std::deque<std::optional<std::string>> s_answers;
std::string s_last_title;
int s_last_mode = -1;

char *_dup(const char *text)
{
    return text ? strdup(text) : NULL;
}

char *_native_pick(ALLEGRO_DISPLAY *display, const char *initial, const char *title, const char *patterns, int mode)
{
    // The add-on is started on first use; if starting fails, nothing is picked.
    if (!al_is_native_dialog_addon_initialized() && !al_init_native_dialog_addon())
        return NULL;
    ALLEGRO_FILECHOOSER *chooser = al_create_native_file_dialog(initial && *initial ? initial : NULL, title,
                                                                patterns ? patterns : "*", mode);
    if (!chooser)
        return NULL;
    char *picked = NULL;
    // The path is copied before the chooser is destroyed, because the chooser owns it; only the
    // first path is taken.
    if (al_show_native_file_dialog(display, chooser) && al_get_native_file_dialog_count(chooser) > 0)
        picked = _dup(al_get_native_file_dialog_path(chooser, 0));
    al_destroy_native_file_dialog(chooser);
    return picked;
}

} // namespace

char *kp_file_chooser_pick(ALLEGRO_DISPLAY *display, const char *initial, const char *title, const char *patterns,
                           int mode)
{
    // Recorded before branching, so tests see them even when the queue is empty.
    s_last_title = title ? title : "";
    s_last_mode = mode;
    if (!s_scripted)
        return _native_pick(display, initial, title, patterns, mode);
    if (s_answers.empty())
        return NULL;
    std::optional<std::string> answer = std::move(s_answers.front());
    s_answers.pop_front();
    return answer ? _dup(answer->c_str()) : NULL;
}

void kp_file_chooser_script(void)
{
    s_scripted = true;
}

void kp_file_chooser_push(const char *path)
{
    s_scripted = true;
    if (path)
        s_answers.emplace_back(std::string(path));
    else
        s_answers.emplace_back(std::nullopt);
}

int kp_file_chooser_pending(void)
{
    return (int)s_answers.size();
}

const char *kp_file_chooser_last_title(void)
{
    return s_last_title.c_str();
}

int kp_file_chooser_last_mode(void)
{
    return s_last_mode;
}

void kp_file_chooser_reset(void)
{
    s_scripted = false;
    s_answers.clear();
    s_last_title.clear();
    s_last_mode = -1;
}
