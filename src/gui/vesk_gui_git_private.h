/* What the Git panel's files (the panel and its settings section) share: the widget table, the result line, the
 * lists and the git state, the widgets made in reading order, and the settings section's build and forget.
 * Internal to the panel; main thread only. */
#ifndef VESK_GUI_GIT_PRIVATE_H
#define VESK_GUI_GIT_PRIVATE_H

#include <stddef.h>

#include <functional>
#include <initializer_list>
#include <vector>

#include "k_gui.h"
#include "vesk_app.h"
#include "vesk_gui_git.h"

namespace vesk_gui_git {

/* Longest branch name the text areas take. */
constexpr size_t BRANCH_MAX = 128;

/* ---- the panel ---- */
/* The panel's own widgets by VESK_GUI_GIT_W_* (not its Confirm window's), -1 before the first build. */
int &_id(VESK_GUI_GIT_WIDGET w);
/* The text of a text area, "" when none. */
const char *_text(K_GUI_CTX *ctx, VESK_GUI_GIT_WIDGET w);
/* Shows the text on the panel's result line. */
void _set_message(const char *text);
/* The status and log lists read again from the repository, and the git state with them. */
void _refresh_lists(VESK_APP *app);
/* The git state the toolbar shows, from the configuration, the repository and the working tree. */
void _compute_state(VESK_APP *app);

/* ---- widgets made in reading order ---- */
/* One widget to be made, at the place it takes. Tab goes through a window's widgets in the order they were made,
 * so the window makes them in reading order: by the middle of their height (a label beside its field is on the
 * field's line), then left to right; widgets at one place keep the order they are listed in. */
struct Placed {
    float mid_y, x;
    std::function<void()> make;
};
/* A label; its id is kept in *id (NULL: not kept). */
struct LabelDef {
    const char *text;
    float x, y, w, h;
    int *id = NULL;
};
/* A text area holding `initial` (NULL: empty). */
struct FieldDef {
    VESK_GUI_GIT_WIDGET which;
    float x, y, w, h;
    size_t max;
    const char *initial;
    const char *tooltip;
};
/* A rounded push button called with the state; its id is kept in *id (NULL: not kept). */
struct ButtonDef {
    const char *text;
    float x, y, w, h;
    K_GUI_CLICK_CB cb;
    const char *tooltip;
    int *id = NULL;
};
void _place_labels(std::vector<Placed> &placed, K_GUI_CTX *ctx, int win, std::initializer_list<LabelDef> labels);
void _place_fields(std::vector<Placed> &placed, K_GUI_CTX *ctx, int win, std::initializer_list<FieldDef> fields);
void _place_buttons(std::vector<Placed> &placed, K_GUI_CTX *ctx, int win, VESK_APP *app,
                    std::initializer_list<ButtonDef> buttons);

/* ---- the settings section (vesk_gui_git_settings.cpp) ---- */
/* Its widgets, to be made with the panel's: Git on or off, the commit author, the remote settings and Save
 * settings. */
void _settings_place(std::vector<Placed> &placed, K_GUI_CTX *ctx, VESK_APP *app, int win);
/* Once they are made: the fields of the configured authentication shown, the interval's label set. */
void _settings_made(K_GUI_CTX *ctx, VESK_APP *app);
/* The GUI context is gone: its own ids -1. */
void _settings_forget(void);

} // namespace vesk_gui_git

#endif
