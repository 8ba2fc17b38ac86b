/* The Git panel's settings section: whether Git integration is on, the author of the commits, and the remote
 * settings (the repository URL and branch, the authentication and its fields, the pull-check interval), written to
 * vesk.conf by Save settings. */
#include "vesk_gui_git_private.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "k_log.h"
#include "k_platform_dialog.h"
#include "vesk_paths.h"

using namespace vesk_gui_git;

namespace {

/* Bytes of the texts the section formats. */
constexpr size_t INTERVAL_TEXT_MAX = 64;
// Room for the full path of vesk.conf that Save settings builds under the configuration folder.
constexpr size_t CONF_PATH_MAX = 2048;
/* Longest texts of the text areas. */
constexpr size_t AUTHOR_MAX = 128, EMAIL_MAX = 256, URL_MAX = 512, TOKEN_MAX = 256, SSH_KEY_MAX = 512,
                 USER_MAX = 128, PASSWORD_MAX = 256;
/* The pull check's interval in minutes. */
constexpr int INTERVAL_MAX = 180;
// The pull-check slider moves in 5-minute steps over 0 to INTERVAL_MAX, so it has 180 / 5 + 1 = 37
// positions: 0, 5, 10 and so on up to 180.
constexpr double INTERVAL_STEP = 5.0;

/* The labels of the authentication fields, shown with them. */
int s_token_label = -1, s_ssh_label = -1, s_user_label = -1, s_password_label = -1;

/* A configuration text: a copy of the typed text, NULL when empty. */
void _take_text(char **field, K_GUI_CTX *ctx, VESK_GUI_GIT_WIDGET w)
{
    // The field owns its heap text, so the old value is freed before it is replaced; an emptied
    // text area stores NULL rather than an empty string.
    free(*field);
    const char *t = _text(ctx, w);
    *field = *t ? strdup(t) : NULL;
}

/* The configured authentication type, or None for one out of range. */
int _auth_type(int type)
{
    // The combobox index is stored as the type, so any index outside
    // K_GIT_AUTH_NONE..K_GIT_AUTH_SSH, such as a negative one, is saved and shown as None.
    return type >= K_GIT_AUTH_NONE && type <= K_GIT_AUTH_SSH ? type : K_GIT_AUTH_NONE;
}

// Browse handler: fills the SSH key text area with the chosen path and leaves it unchanged when
// the chooser is cancelled; the configuration only changes on Save settings.
void _on_browse_key_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!app || !app->gui || !app->display)
        return;
    // One byte over SSH_KEY_MAX holds the terminator, so a path that fits is no longer than the
    // text area accepts.
    char path[SSH_KEY_MAX + 1];
    if (kp_choose_path(app->display, NULL, "Select SSH Private Key", "*", KP_CHOOSE_OPEN, path, sizeof(path)))
        k_gui_textarea_set_text(app->gui, _id(VESK_GUI_GIT_W_SSH_KEY), path);
}

// Token, SSH key and Username share the spot at y 742, so each auth type shows only its own
// fields; None, or any other value, hides them all.
void _show_auth_fields(K_GUI_CTX *ctx, int type)
{
    const int token = type == K_GIT_AUTH_TOKEN, basic = type == K_GIT_AUTH_BASIC, ssh = type == K_GIT_AUTH_SSH;
    for (int id : {s_token_label, _id(VESK_GUI_GIT_W_TOKEN)})
        k_gui_widget_set_visible(ctx, id, token);
    for (int id : {s_ssh_label, _id(VESK_GUI_GIT_W_SSH_KEY), _id(VESK_GUI_GIT_W_BROWSE)})
        k_gui_widget_set_visible(ctx, id, ssh);
    for (int id : {s_user_label, _id(VESK_GUI_GIT_W_USER), s_password_label, _id(VESK_GUI_GIT_W_PASSWORD)})
        k_gui_widget_set_visible(ctx, id, basic);
}

// The slider value is truncated to whole minutes: 35.0 shows "35 min", and 0 shows "disabled".
void _set_interval_label(K_GUI_CTX *ctx, double value)
{
    char text[INTERVAL_TEXT_MAX];
    if ((int)value > 0)
        snprintf(text, sizeof(text), "%d min", (int)value);
    else
        snprintf(text, sizeof(text), "disabled");
    k_gui_label_set_text(ctx, _id(VESK_GUI_GIT_W_INTERVAL_LABEL), text);
}

// Runs on every combobox change with the raw index, so the fields follow the pick at once, before
// anything is saved.
void _on_auth_type_change(int, int index, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (app && app->gui)
        _show_auth_fields(app->gui, index);
}

// Keeps the label in step with the slider while it is dragged; the interval itself is only taken
// on Save settings.
void _on_interval_change(int, double value, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (app && app->gui)
        _set_interval_label(app->gui, value);
}

// Save handler: copies every widget of the section into app->config, then writes the whole
// configuration. The in-memory values are replaced even when the write fails, and the lists and
// toolbar are refreshed in both cases.
void _on_save_cfg_click(int, void *user)
{
    VESK_APP *app = (VESK_APP *)user;
    if (!app || !app->gui)
        return;
    K_GUI_CTX *ctx = app->gui;
    VESK_CONFIG &c = app->config;
    c.git_enabled = k_gui_checkbox_is_checked(ctx, _id(VESK_GUI_GIT_W_ENABLED)) ? 1 : 0;
    _take_text(&c.git_author_name, ctx, VESK_GUI_GIT_W_AUTHOR);
    _take_text(&c.git_author_email, ctx, VESK_GUI_GIT_W_EMAIL);
    _take_text(&c.git_repo_url, ctx, VESK_GUI_GIT_W_REPO_URL);
    _take_text(&c.git_branch, ctx, VESK_GUI_GIT_W_REMOTE_BRANCH);
    _take_text(&c.git_token, ctx, VESK_GUI_GIT_W_TOKEN);
    _take_text(&c.git_ssh_key_path, ctx, VESK_GUI_GIT_W_SSH_KEY);
    _take_text(&c.git_remote_user, ctx, VESK_GUI_GIT_W_USER);
    _take_text(&c.git_remote_password, ctx, VESK_GUI_GIT_W_PASSWORD);
    // Relies on the combobox items being in K_GIT_AUTH_* order, so an index is a type.
    c.git_remote_auth_type = _auth_type(k_gui_combobox_get_selected(ctx, _id(VESK_GUI_GIT_W_AUTH_TYPE)));
    // The slider's double is truncated to whole minutes.
    c.git_pull_check_interval = (int)k_gui_slider_get_value(ctx, _id(VESK_GUI_GIT_W_INTERVAL));
    char path[CONF_PATH_MAX];
    vesk_paths_config_join(path, sizeof(path), "vesk.conf");
    if (vesk_config_save(&c, path) == 0) {
        k_log(INFO, "vesk_gui_git: settings saved");
        _set_message("git settings saved");
    } else {
        k_log(ERR, "vesk_gui_git: cannot write %s", path);
        _set_message("git settings: cannot write vesk.conf");
    }
    // A repository is opened only when integration is on and none is open yet; turning integration
    // off does not close app->git here.
    if (c.git_enabled && !app->git && vesk_app_git_open(app) == 0) {
        k_log(INFO, "Git repo opened");
        _set_message("git repo opened");
    }
    _refresh_lists(app);
    /* The toolbar shows at once whether integration is on and a repository open. */
    _compute_state(app);
}

} // namespace

namespace vesk_gui_git {

// Queues the section's widgets: each Placed entry carries the widget's vertical centre (top plus
// half its height, e.g. 4 + 24 / 2 = 16) and its left edge, with a lambda that creates the widget
// and reads app->config when it runs.
void _settings_place(std::vector<Placed> &placed, K_GUI_CTX *ctx, VESK_APP *app, int win)
{
    const VESK_CONFIG &c = app->config;
    placed.push_back({4 + 24 / 2.0f, 8, [ctx, win, app] {
                          // _id hands back a reference into the shared widget-id table, so the
                          // created id is stored where Save and the visibility code look it up.
                          int &enabled = _id(VESK_GUI_GIT_W_ENABLED);
                          enabled = k_gui_add_checkbox(ctx, win, "Enable Git integration", 8, 4, 220, 24,
                                                       app->config.git_enabled, NULL, NULL);
                          k_gui_widget_set_tooltip(ctx, enabled,
                                                   "Track the collections, environments, mock routes, scripts and "
                                                   "user agents in a Git repository");
                      }});

    // Token, SSH key and Username labels share one spot and only one shows at a time; the pointers
    // keep their ids for _show_auth_fields. The empty label at 550 gets its text from
    // _settings_made.
    _place_labels(placed, ctx, win, {
        {"Author:", 8, 36, 60, 20},
        {"Email:", 280, 36, 50, 20},
        {"Remote settings", 8, 618, 200, 20},
        {"Repo URL:", 8, 646, 90, 20},
        {"Branch:", 8, 678, 90, 20},
        {"Auth type:", 8, 710, 90, 20},
        {"Token:", 8, 742, 90, 20, &s_token_label},
        {"SSH key:", 8, 742, 90, 20, &s_ssh_label},
        {"Username:", 8, 742, 90, 20, &s_user_label},
        {"Password:", 8, 774, 90, 20, &s_password_label},
        {"Pull check:", 8, 808, 90, 20},
        {"", 550, 808, 130, 20, &_id(VESK_GUI_GIT_W_INTERVAL_LABEL)},
    });

    // The SSH key field is narrower (102 + 492 = 594) to leave an 8-pixel gap before the Browse
    // button at 602 on the same row.
    _place_fields(placed, ctx, win, {
        {VESK_GUI_GIT_W_AUTHOR, 70, 34, 200, 24, AUTHOR_MAX, c.git_author_name,
         "Name recorded as the author of the commits Vesk makes"},
        {VESK_GUI_GIT_W_EMAIL, 332, 34, 230, 24, EMAIL_MAX, c.git_author_email,
         "Email recorded as the author of the commits Vesk makes"},
        {VESK_GUI_GIT_W_REPO_URL, 102, 646, 574, 24, URL_MAX, c.git_repo_url, "Remote the Push and Pull buttons talk to"},
        {VESK_GUI_GIT_W_REMOTE_BRANCH, 102, 678, 574, 24, BRANCH_MAX, c.git_branch,
         "Branch pushed to and pulled from on that remote"},
        {VESK_GUI_GIT_W_TOKEN, 102, 742, 574, 24, TOKEN_MAX, c.git_token,
         "Personal access token. Stored as typed in vesk.conf, so treat that file as a secret"},
        {VESK_GUI_GIT_W_SSH_KEY, 102, 742, 492, 24, SSH_KEY_MAX, c.git_ssh_key_path,
         "Path to the SSH private key used for the remote"},
        {VESK_GUI_GIT_W_USER, 102, 742, 574, 24, USER_MAX, c.git_remote_user,
         "User name for a remote asking for basic authentication"},
        {VESK_GUI_GIT_W_PASSWORD, 102, 774, 574, 24, PASSWORD_MAX, c.git_remote_password,
         "Password for a remote asking for basic authentication. Stored as typed in vesk.conf, so treat that file "
         "as a secret"},
    });

    // Browse's id goes into the W_BROWSE slot so it is hidden and shown together with the SSH key
    // field.
    _place_buttons(placed, ctx, win, app, {
        {"Browse", 602, 742, 74, 24, _on_browse_key_click, "Pick the SSH private key file",
         &_id(VESK_GUI_GIT_W_BROWSE)},
        {"Save settings", 8, 838, 120, 26, _on_save_cfg_click, "Write these remote settings to vesk.conf"},
    });

    // The item order None, Token, Basic, SSH must match the K_GIT_AUTH_* values, since the
    // selected index is stored and compared as the type.
    placed.push_back({710 + 24 / 2.0f, 102, [ctx, win, app] {
                          int &auth = _id(VESK_GUI_GIT_W_AUTH_TYPE);
                          auth = k_gui_add_combobox(ctx, win, 102, 710, 180, 24, _on_auth_type_change, app);
                          for (const char *name : {"None", "Token", "Basic", "SSH"})
                              k_gui_combobox_add_item(ctx, auth, name);
                          k_gui_combobox_set_selected(ctx, auth, _auth_type(app->config.git_remote_auth_type));
                          k_gui_widget_set_tooltip(
                              ctx, auth, "How to authenticate to the remote. The fields below follow what is picked here");
                      }});

    // Value display is off because the separate interval label shows "N min" or "disabled"
    // instead.
    placed.push_back({806 + 24 / 2.0f, 102, [ctx, win, app] {
                          int &interval = _id(VESK_GUI_GIT_W_INTERVAL);
                          interval = k_gui_add_slider(ctx, win, 102, 806, 440, 24, 0, INTERVAL_MAX, 0, 0,
                                                      _on_interval_change, app);
                          k_gui_slider_set_step(ctx, interval, INTERVAL_STEP);
                          k_gui_slider_set_show_value(ctx, interval, 0);
                          k_gui_slider_set_value(ctx, interval, app->config.git_pull_check_interval);
                          k_gui_widget_set_tooltip(ctx, interval,
                                                   "How often to ask the remote whether it is ahead. 0 turns the "
                                                   "check off; the status bar reports what is waiting to be pulled");
                      }});
}

// Runs once the widgets exist: sets masks and placeholder, then sets field visibility and the
// interval label from the current configuration and slider, so the section is right before any
// change event arrives.
void _settings_made(K_GUI_CTX *ctx, VESK_APP *app)
{
    k_gui_widget_set_tooltip(ctx, _id(VESK_GUI_GIT_W_INTERVAL_LABEL), "Current pull-check interval");
    k_gui_textarea_set_placeholder(ctx, _id(VESK_GUI_GIT_W_REPO_URL), "git@example.com:team/api-requests.git");
    // The mask only hides the typed text on screen; the value is still written unmasked to
    // vesk.conf.
    k_gui_textarea_set_mask_char(ctx, _id(VESK_GUI_GIT_W_TOKEN), '*');
    k_gui_textarea_set_mask_char(ctx, _id(VESK_GUI_GIT_W_PASSWORD), '*');
    _show_auth_fields(ctx, _auth_type(app->config.git_remote_auth_type));
    _set_interval_label(ctx, k_gui_slider_get_value(ctx, _id(VESK_GUI_GIT_W_INTERVAL)));
}

// Resets the label ids to -1 so a rebuilt panel never acts on widgets of the one that is gone.
void _settings_forget(void)
{
    s_token_label = s_ssh_label = s_user_label = s_password_label = -1;
}

} // namespace vesk_gui_git
