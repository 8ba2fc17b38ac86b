/* The "User Agent" tool window: named User-Agent presets, one JSON file each ({"name", "user_agent"}) in the data
 * folder's "user-agents" folder. Picking one sets the User-Agent of the request being edited and the configured
 * default; New, Load and Save edit and write preset files through the file chooser. Main thread only. */
#ifndef VESK_GUI_UA_PRESETS_H
#define VESK_GUI_UA_PRESETS_H

#include "k_gui.h"
#include "vesk_app.h"
#include "vesk_gui_tools.h"

/* Largest preset file Load reads, in bytes. */
#define VESK_GUI_UA_LOAD_MAX 65535
/* Characters of the name and value fields. */
#define VESK_GUI_UA_NAME_MAX 256
#define VESK_GUI_UA_VALUE_MAX 2048

/* Builds the closed window on the first call (the preset matching the configured default selected). */
void vesk_gui_user_agent_build(K_GUI_CTX *ctx, VESK_APP *app);
/* Opens or closes the window (raised and focused when it opens). */
void vesk_gui_user_agent_toggle(K_GUI_CTX *ctx);
/* 1 when the window was open and is now closed, else 0. */
int vesk_gui_user_agent_close(K_GUI_CTX *ctx);
int vesk_gui_user_agent_is_window(int window_id);
/* The preset combo box. */
int vesk_gui_user_agent_preset_widget(void);

/* ---- for tests ---- */
int vesk_gui_user_agent_window(void);
int vesk_gui_user_agent_name_field(void);
int vesk_gui_user_agent_value_field(void);
void vesk_gui_user_agent_forget(void);

/* Its row in the registry of tool windows. */
extern const VESK_GUI_TOOL vesk_gui_user_agent_tool;

#endif
