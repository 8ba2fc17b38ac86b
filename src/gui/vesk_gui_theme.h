/* The application's colour themes: eight built-in rows, the current theme with the active environment's accent
 * over it, its installation into the GUI context, and the roles widgets play with the style each takes from the
 * current theme. Main thread only. */
#ifndef VESK_GUI_THEME_H
#define VESK_GUI_THEME_H

#include <allegro5/allegro.h>

#include "k_gui.h"
#include "vesk_environment.h"

/* Built-in themes; the configured theme_id picks one of 0 .. VESK_GUI_THEME_COUNT - 1. */
#define VESK_GUI_THEME_COUNT 8
/* Colour slots of one theme. */
#define VESK_GUI_THEME_SLOTS 15

/* The parts widgets play. A widget is given its role once, when it is built or when its state changes; every
 * apply restyles the roles, so no window restyles its widgets after a theme change. */
typedef enum VESK_GUI_ROLE {
    VESK_GUI_ROLE_PLAIN = K_GUI_ROLE_PLAIN,
    /* the default button of a form: the accent, with the text that reads best on it */
    VESK_GUI_ROLE_ACCENT,
    /* a toolbar button whose tool is running: green, white text */
    VESK_GUI_ROLE_RUNNING,
    /* the git button in git states 1 to 4: clean, changes, ahead, integration on without a repository */
    VESK_GUI_ROLE_GIT_CLEAN,
    VESK_GUI_ROLE_GIT_CHANGES,
    VESK_GUI_ROLE_GIT_AHEAD,
    VESK_GUI_ROLE_GIT_NO_REPO,
    /* labels over the window body: secondary text (status bar), the pull count, normal text */
    VESK_GUI_ROLE_DIM_LABEL,
    VESK_GUI_ROLE_PULL_LABEL,
    VESK_GUI_ROLE_TEXT_LABEL,
    /* the active environment's colour marks: a solid mark (the status bar's strip, the environment editor's
     * preview; clear without a colour), a chooser's border */
    VESK_GUI_ROLE_ENV_STRIP,
    VESK_GUI_ROLE_ENV_COMBO,
    VESK_GUI_ROLE_COUNT
} VESK_GUI_ROLE;

typedef struct VESK_GUI_THEME {
    const char *name;
    ALLEGRO_COLOR background;
    ALLEGRO_COLOR widget_bg;
    ALLEGRO_COLOR panel_bg;
    ALLEGRO_COLOR border;
    ALLEGRO_COLOR accent;
    ALLEGRO_COLOR text;
    ALLEGRO_COLOR text_dim;
    ALLEGRO_COLOR widget_bg_hover;
    ALLEGRO_COLOR widget_bg_active;
    ALLEGRO_COLOR border_hover;
    ALLEGRO_COLOR border_active;
    ALLEGRO_COLOR text_hover;
    ALLEGRO_COLOR text_active;
    ALLEGRO_COLOR scrollbar_track;
    ALLEGRO_COLOR scrollbar_thumb;
} VESK_GUI_THEME;

/* ---- the table ---- */
/* The built-in row, the index held within 0..7; a pointer into the constant table. */
const VESK_GUI_THEME *vesk_gui_theme_get(int index);
/* Slot i (0..14) of a theme, in the order of the record; the background for an index out of range. */
ALLEGRO_COLOR vesk_gui_theme_slot(const VESK_GUI_THEME *theme, int slot);

/* ---- the current theme ---- */
/* Makes the row current (with the accent over it) and installs it in the context; nothing for NULL. */
void vesk_gui_theme_apply(K_GUI_CTX *ctx, const VESK_GUI_THEME *theme);
/* Applies row 0. */
void vesk_gui_theme_init(K_GUI_CTX *ctx);
/* The current theme ("Dark" before any apply); never NULL. */
const VESK_GUI_THEME *vesk_gui_theme_current(void);
/* Turns the environment accent on (with the colour) or off and recomputes the current theme; the context and
 * the roles are not touched until the next apply. */
void vesk_gui_theme_set_accent(int on, ALLEGRO_COLOR color);
/* The context's default widget theme built from the current theme. */
K_GUI_THEME vesk_gui_theme_default_style(void);

/* ---- roles and button styles ---- */
/* The style of a role in the current theme (plain and unknown roles: the default style). */
K_GUI_THEME vesk_gui_theme_role_style(int role);
/* The role of the git button in a git state (0 and unknown states: plain). */
int vesk_gui_theme_git_role(int state);
K_GUI_THEME vesk_gui_theme_button_style(ALLEGRO_COLOR base, ALLEGRO_COLOR text);
void vesk_gui_theme_solid_button_style(K_GUI_THEME *out, const ALLEGRO_COLOR *base, const ALLEGRO_COLOR *text);
/* The accent role on one widget. */
void vesk_gui_theme_style_accent_button(K_GUI_CTX *ctx, int widget_id);
/* White text on a background while its contrast ratio is at least 3:1, else black (on a light accent). */
ALLEGRO_COLOR vesk_gui_theme_text_on(ALLEGRO_COLOR background);
/* The running role while running, else plain. */
void vesk_gui_theme_style_running(K_GUI_CTX *ctx, int widget_id, int running);

/* ---- colours ---- */
/* The core's display-free colour as an Allegro colour. */
ALLEGRO_COLOR vesk_gui_color(VESK_COLOR color);

/* A box filled with the normal background of the theme it is drawn with (its own or its role's; the theme's
 * corner radii round it), nothing drawn while that colour is transparent: a colour mark, which a label cannot be since
 * a label draws no background. It takes no input. Its id, or -1. */
int vesk_gui_add_colour_box(K_GUI_CTX *ctx, int window_id, float x, float y, float w, float h);

#endif
