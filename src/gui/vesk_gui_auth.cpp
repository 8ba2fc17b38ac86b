/*
 * Builds and runs the Auth tab: a combo box of authentication types and labelled text fields
 * driven by the FIELDS table, each bound to one credential string of VESK_REQUEST. Build creates
 * the widgets once and stores their ids in arrays indexed like FIELDS. Load copies the active
 * request into the widgets and flush copies them back. The fields shown follow s_type, which the
 * combo callback and load both set. Load and flush do nothing until build has run, and forget
 * drops every id once the GUI context is gone.
 */
#include "vesk_gui_auth.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "vesk_gui_request.h"

namespace {

// Field row r sits at top_y + r * 32, so with top_y 40 the Scope row (3) lands at y 136.
constexpr float ROW_PITCH = 32.0f;
constexpr float LABEL_H = 20.0f;
constexpr float FIELD_H = 26.0f;
// The combo's selected index is used directly as an auth type and compared with Field::type, so
// these names follow the VESK_AUTH_* order.
constexpr int TYPE_COUNT = 6;
const char *const TYPE_NAMES[TYPE_COUNT] = {"None", "Bearer", "Basic", "API Key", "OAuth2 Client", "Digest"};

/* One labelled text field of a type: where it sits (row 1 to 3 below the combo box) and the request field it
 * mirrors. Each label is wide enough for its text in the interface font. */
struct Field {
    int type;
    const char *label;
    float label_x, label_w;
    float x, w;
    int row;
    size_t capacity;
    // Load reads the request string through this pointer-to-member, flush frees and replaces it,
    // and vesk_gui_auth_get_digest finds the Digest fields by comparing it.
    char *VESK_REQUEST::*member;
    // Zero leaves the text area unmasked; any other value is passed to the text area as its mask
    // character.
    char mask;
    const char *tooltip;
    const char *placeholder;
};

const Field FIELDS[] = {
    {VESK_AUTH_BEARER, "Token:", 8, 60, 74, 400, 1, VESK_GUI_REQUEST_TEXT_MAX, &VESK_REQUEST::auth_bearer_token, 0,
     "Token sent as Authorization: Bearer <token>. Accepts {{variable}}, resolved at send time", "{{api_token}}"},
    {VESK_AUTH_BASIC, "User:", 8, 50, 64, 200, 1, 256, &VESK_REQUEST::auth_basic_user, 0,
     "User name for HTTP Basic authentication", NULL},
    {VESK_AUTH_BASIC, "Pass:", 274, 50, 330, 200, 1, 256, &VESK_REQUEST::auth_basic_pass, '*',
     "Password for HTTP Basic authentication. Sent base64-encoded, which is encoding and not encryption", NULL},
    {VESK_AUTH_API_KEY, "Name:", 8, 54, 64, 200, 1, 256, &VESK_REQUEST::auth_apikey_name, 0,
     "Name of the API key, used as the header name or as the query parameter name", "X-API-Key"},
    {VESK_AUTH_API_KEY, "Value:", 274, 50, 330, 200, 1, VESK_GUI_REQUEST_TEXT_MAX, &VESK_REQUEST::auth_apikey_value,
     0,
     "Value of the API key. Accepts {{variable}}", NULL},
    {VESK_AUTH_OAUTH2, "Token URL:", 8, 84, 92, 438, 1, 512, &VESK_REQUEST::auth_oauth2_token_url, 0,
     "Token endpoint asked for a client-credentials access token before the request goes out",
     "https://auth.example.com/oauth2/token"},
    {VESK_AUTH_OAUTH2, "Client ID:", 8, 84, 92, 198, 2, 256, &VESK_REQUEST::auth_oauth2_client_id, 0,
     "OAuth2 client id", NULL},
    {VESK_AUTH_OAUTH2, "Secret:", 298, 56, 356, 174, 2, 256, &VESK_REQUEST::auth_oauth2_client_secret, '*',
     "OAuth2 client secret", NULL},
    {VESK_AUTH_OAUTH2, "Scope:", 8, 54, 64, 466, 3, 512, &VESK_REQUEST::auth_oauth2_scope, 0,
     "Scopes to ask for, separated by spaces. Leave empty to ask for none", NULL},
    {VESK_AUTH_DIGEST, "User:", 8, 50, 64, 200, 1, 256, &VESK_REQUEST::auth_digest_user, 0,
     "User name for HTTP Digest authentication. The challenge from the server is answered automatically", NULL},
    {VESK_AUTH_DIGEST, "Pass:", 274, 50, 330, 200, 1, 256, &VESK_REQUEST::auth_digest_pass, '*',
     "Password for HTTP Digest authentication", NULL},
};
// Sizes the per-field id and state arrays below, so they stay indexed exactly like FIELDS.
constexpr int FIELD_COUNT = (int)(sizeof(FIELDS) / sizeof(FIELDS[0]));
/* "Send as header" comes right after the API key's value in creation order. */
constexpr int APIKEY_VALUE_FIELD = 4;

// Set once build has created the widgets; load and flush return early until then.
int s_built = 0;
int s_type = 0;
int s_combo = -1;
int s_label_ids[FIELD_COUNT];
int s_field_ids[FIELD_COUNT];
/* Fields a load could not fill for want of memory: the flush leaves the request's credential for them alone. */
bool s_unloaded[FIELD_COUNT];
// The API-key "Send as header" checkbox, or -1 before build.
int s_header_box = -1;

// Only records the type; the fields switch over on the next vesk_gui_auth_build call, which
// re-runs _update_visibility each time.
void _on_auth_combo_change(int, int index, void *)
{
    s_type = index;
}

void _update_visibility(K_GUI_CTX *ctx)
{
    for (int i = 0; i < FIELD_COUNT; i++) {
        const int on = FIELDS[i].type == s_type;
        // A -1 id means the widget was never created, so it is skipped rather than passed to the
        // GUI.
        if (s_label_ids[i] >= 0)
            k_gui_widget_set_visible(ctx, s_label_ids[i], on);
        if (s_field_ids[i] >= 0)
            k_gui_widget_set_visible(ctx, s_field_ids[i], on);
    }
    if (s_header_box >= 0)
        k_gui_widget_set_visible(ctx, s_header_box, s_type == VESK_AUTH_API_KEY);
}

void _reset_ids()
{
    for (int i = 0; i < FIELD_COUNT; i++)
        s_label_ids[i] = s_field_ids[i] = -1;
    s_combo = s_header_box = -1;
}

// Runs _reset_ids at static initialisation, so every id starts at -1, the no-widget value the
// checks test, instead of 0 from zero-initialisation.
struct IdsInit {
    IdsInit() { _reset_ids(); }
} s_ids_init;

} // namespace

void vesk_gui_auth_build(K_GUI_CTX *ctx, VESK_APP *app, int window_id, float top_y)
{
    if (!ctx || !app)
        return;
    if (!s_built) {
        // Created only on the first call. Later calls keep the existing widgets and only refresh
        // visibility.
        s_combo = k_gui_add_combobox(ctx, window_id, 8, top_y, 140, FIELD_H, _on_auth_combo_change, NULL);
        for (const char *name : TYPE_NAMES)
            k_gui_combobox_add_item(ctx, s_combo, name);
        k_gui_widget_set_tooltip(ctx, s_combo,
                                 "How this request authenticates. The fields below follow the type picked here");
        for (int i = 0; i < FIELD_COUNT; i++) {
            const Field &f = FIELDS[i];
            const float y = top_y + ROW_PITCH * (float)f.row;
            s_label_ids[i] = k_gui_add_label(ctx, window_id, f.label, f.label_x, y, f.label_w, LABEL_H,
                                             K_GUI_ALIGN_LEFT);
            // Capacity comes from the table: 256 or 512 bytes for most fields,
            // VESK_GUI_REQUEST_TEXT_MAX for the token and API key value.
            s_field_ids[i] = k_gui_add_textarea(ctx, window_id, f.x, y, f.w, FIELD_H, 0, f.capacity, NULL, NULL);
            k_gui_widget_set_tooltip(ctx, s_field_ids[i], f.tooltip);
            if (f.placeholder)
                k_gui_textarea_set_placeholder(ctx, s_field_ids[i], f.placeholder);
            if (f.mask)
                k_gui_textarea_set_mask_char(ctx, s_field_ids[i], f.mask);
            // The checkbox is made right after the API key value field, on row 2 below it, so its
            // id follows that field's.
            if (i == APIKEY_VALUE_FIELD) {
                s_header_box = k_gui_add_checkbox(ctx, window_id, "Send as header", 8, top_y + 2 * ROW_PITCH, 180,
                                                  24, 1, NULL, NULL);
                k_gui_widget_set_tooltip(ctx, s_header_box,
                                         "On: send the key as a header. Off: append it to the query string");
            }
        }
        s_built = 1;
    }
    _update_visibility(ctx);
}

void vesk_gui_auth_load(K_GUI_CTX *ctx, VESK_APP *app)
{
    if (!ctx || !app || !app->active_request || !s_built)
        return;
    const VESK_REQUEST *req = app->active_request;
    // Set directly so that _update_visibility below shows this request's fields.
    s_type = req->auth_type;
    k_gui_combobox_set_selected(ctx, s_combo, req->auth_type);
    for (int i = 0; i < FIELD_COUNT; i++) {
        /* A stored credential is shown whole (a token longer than typing is given), so a save keeps it. */
        const char *text = req->*FIELDS[i].member;
        // A field that could not be filled is marked so flush skips it. This keeps the request's
        // stored credential instead of overwriting it with an empty box.
        s_unloaded[i] = !k_gui_textarea_set_text_whole(ctx, s_field_ids[i], text ? text : "");
        if (s_unloaded[i])
            k_log(ERR, "Auth tab: no memory to show a credential of %zu bytes; the request keeps it",
                  text ? strlen(text) : 0);
    }
    k_gui_checkbox_set_checked(ctx, s_header_box, req->auth_apikey_in_header);
    _update_visibility(ctx);
}

void vesk_gui_auth_flush(K_GUI_CTX *ctx, VESK_APP *app)
{
    if (!ctx || !app || !app->active_request || !s_built)
        return;
    VESK_REQUEST *req = app->active_request;
    // Stored as returned, including -1 when nothing is selected.
    req->auth_type = k_gui_combobox_get_selected(ctx, s_combo);
    for (int i = 0; i < FIELD_COUNT; i++) {
        if (s_unloaded[i])
            continue;
        const char *text = k_gui_textarea_get_text(ctx, s_field_ids[i]);
        // A reference to the request's own pointer, so free and reassignment replace the stored
        // string in place.
        char *&slot = req->*FIELDS[i].member;
        free(slot);
        // Empty or missing text leaves NULL. A failed strdup also leaves NULL.
        slot = text && *text ? strdup(text) : NULL;
    }
    req->auth_apikey_in_header = k_gui_checkbox_is_checked(ctx, s_header_box);
}

int vesk_gui_auth_get_type(void)
{
    return s_type;
}

void vesk_gui_auth_get_digest(K_GUI_CTX *ctx, const char **user, const char **pass)
{
    if (!ctx || !user || !pass)
        return;
    *user = *pass = NULL;
    for (int i = 0; i < FIELD_COUNT; i++) {
        // Matching by member instead of by index keeps this working if FIELDS is reordered. The
        // returned texts belong to the text areas.
        if (FIELDS[i].member == &VESK_REQUEST::auth_digest_user && s_field_ids[i] >= 0)
            *user = k_gui_textarea_get_text(ctx, s_field_ids[i]);
        if (FIELDS[i].member == &VESK_REQUEST::auth_digest_pass && s_field_ids[i] >= 0)
            *pass = k_gui_textarea_get_text(ctx, s_field_ids[i]);
    }
}

int vesk_gui_auth_type_combo(void)
{
    return s_combo;
}

int vesk_gui_auth_field(int auth_type, int index)
{
    // Counts down through fields of the type. With the OAuth2 type and index 2, Token URL and
    // Client ID are skipped and the Secret field's id is returned.
    for (int i = 0; i < FIELD_COUNT; i++)
        if (FIELDS[i].type == auth_type && index-- == 0)
            return s_field_ids[i];
    return -1;
}

int vesk_gui_auth_apikey_header_box(void)
{
    return s_header_box;
}

void vesk_gui_auth_forget(void)
{
    // Also resets s_combo and s_header_box to -1.
    _reset_ids();
    s_built = 0;
    s_type = 0;
    // Clears failed-load marks so a later flush does not skip fields from a previous context.
    for (bool &u : s_unloaded)
        u = false;
}
