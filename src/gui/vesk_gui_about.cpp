/*
 * Builds and runs the "About Vesk" tool window once per GUI context: vesk_gui_about_build lays out
 * centred text labels and two buttons, and toggle, close and is_window then act on the window id
 * it stored. The two library lines are made at build time from the Allegro and OpenSSL found at
 * run time. The file-level state (window id, built flag, licence opener) is shared by the
 * callbacks and reset by vesk_gui_about_forget, so a later build makes a fresh window. The tool
 * row at the end hands these functions to the registry of tool windows.
 */
#include "vesk_gui_about.h"

#include <stdio.h>
#include <string.h>

#include <allegro5/allegro.h>
#include <openssl/crypto.h>

#include "k_process.h"
#include "vesk_gui_app.h"
#include "vesk_gui_theme.h"
#include "vesk_gui_tools.h"
#include "vesk_paths.h"
#include "vesk_version.h"

namespace {

constexpr float WIN_X = 300, WIN_Y = 170, WIN_W = 520, WIN_H = 294;
constexpr float MARGIN = 12, LINE_H = 20, GAP = 8;
constexpr float BUTTON_Y = 224, BUTTON_H = 28, LICENSES_W = 170, CLOSE_W = 100, BUTTON_GAP = 10;
/* Bytes of a line, of the OpenSSL name and version, and of the licence file's path. */
constexpr size_t LINE_BYTES = 256;
constexpr size_t OPENSSL_NAME_MAX = 48;
constexpr size_t PATH_BYTES = 2048;

// -1 until a build succeeds; the callbacks and the toggle do nothing useful while it is -1.
int s_window = -1;
int s_built = 0;
// NULL means the desktop's default program opens the licence file.
VESK_GUI_OPENER s_opener = NULL;

/* Opened without a shell: the path goes to the opener as one argument, whatever characters it holds. */
void _on_licenses(int, void *)
{
    char path[PATH_BYTES];
    // The licence file is looked for beside the executable, not in the working directory.
    vesk_paths_exe_join(path, sizeof(path), VESK_GUI_LICENSES_FILE);
    if (s_opener)
        s_opener(path);
    else
        k_open_with_default(path);
}

// user is the context given when the button was added in vesk_gui_about_build.
void _on_close(int, void *user)
{
    if (s_window >= 0)
        vesk_gui_about_close(static_cast<K_GUI_CTX *>(user));
}

} // namespace

void vesk_gui_about_allegro_line(char *out, size_t size)
{
    // The packed version keeps the major number in the top byte, then minor, then revision; the
    // lowest byte is not shown.
    const uint32_t v = al_get_allegro_version();
    snprintf(out, size, "Allegro %u.%u.%u - Kavrel toolkit - QuickJS - cJSON - LZ4", (unsigned)(v >> 24),
             (unsigned)((v >> 16) & 0xFF), (unsigned)((v >> 8) & 0xFF));
}

void vesk_gui_about_openssl_line(char *out, size_t size)
{
    const char *version = OpenSSL_version(OPENSSL_VERSION);
    char name[OPENSSL_NAME_MAX];
    size_t n = 0;
    int blanks = 0;
    // Copies the version text up to its second blank, so "A B C" gives "A B"; a NULL version gives
    // an empty name, and at most 47 bytes are copied so the terminator always fits.
    for (; version && version[n] && n < OPENSSL_NAME_MAX - 1; n++) {
        if (version[n] == ' ' && ++blanks == 2)
            break;
        name[n] = version[n];
    }
    name[n] = '\0';
    snprintf(out, size, "%s - libgit2 - PCRE2 - libyaml - zlib", name);
}

void vesk_gui_about_build(K_GUI_CTX *ctx)
{
    // s_built keeps a second build from adding another window; a failed window creation leaves it
    // 0, so the next call tries again.
    if (!ctx || s_built)
        return;
    s_window = vesk_gui_tool_window_new(ctx, "About Vesk", WIN_X, WIN_Y, WIN_W, WIN_H, K_GUI_WINDOW_CLOSE_BUTTON);
    if (s_window < 0)
        return;
    char title[LINE_BYTES], channel[LINE_BYTES], allegro[LINE_BYTES], openssl[LINE_BYTES];
    snprintf(title, sizeof(title), "Vesk %s", VESK_VERSION);
    snprintf(channel, sizeof(channel), "build: %s", VESK_BUILD_CHANNEL);
    vesk_gui_about_allegro_line(allegro, sizeof(allegro));
    vesk_gui_about_openssl_line(openssl, sizeof(openssl));
    // With a 12 pixel margin and 20 pixel lines this is 12 + 60 + 8 = 80; the libraries then start
    // at 80 + 60 + 8 = 148 and end at 208, above the buttons at 224.
    const float notice_y = MARGIN + 3 * LINE_H + GAP;
    /* A blank line between the notice and the libraries. */
    const float built_y = notice_y + 3 * LINE_H + GAP;
    const struct {
        const char *text;
        float y;
    } lines[] = {
        {title, MARGIN},
        {"Graphical HTTP/HTTPS API client", MARGIN + LINE_H},
        {channel, MARGIN + 2 * LINE_H},
        /* Each notice line must fit the 496 pixels of its label, or it is drawn cut short. */
        {"Your collections and history stay on this computer;", notice_y},
        {"nothing is sent anywhere unless you send it.", notice_y + LINE_H},
        {"Built with", built_y},
        {allegro, built_y + LINE_H},
        {openssl, built_y + 2 * LINE_H},
    };
    for (const auto &line : lines)
        k_gui_add_label(ctx, s_window, line.text, MARGIN, line.y, WIN_W - 2 * MARGIN, LINE_H, K_GUI_ALIGN_CENTER);
    // Centres the two buttons as one pair: (520 - 280) / 2 = 120, so Close starts at 120 + 170 +
    // 10 = 300.
    const float pair_x = (WIN_W - (LICENSES_W + BUTTON_GAP + CLOSE_W)) / 2;
    const int licenses = k_gui_add_button(ctx, s_window, "Third-party licenses", pair_x, BUTTON_Y, LICENSES_W,
                                          BUTTON_H, K_GUI_SHAPE_ROUNDED, _on_licenses, ctx);
    k_gui_widget_set_tooltip(
        ctx, licenses,
        "Open THIRD_PARTY_LICENSES: the licence texts of every library and font shipped with Vesk");
    const int close = k_gui_add_button(ctx, s_window, "Close", pair_x + LICENSES_W + BUTTON_GAP, BUTTON_Y, CLOSE_W,
                                       BUTTON_H, K_GUI_SHAPE_ROUNDED, _on_close, ctx);
    vesk_gui_theme_style_accent_button(ctx, close);
    k_gui_widget_set_tooltip(ctx, close, "Close this window (ESC)");
    s_built = 1;
}

void vesk_gui_about_toggle(K_GUI_CTX *ctx)
{
    // Before a build there is no window to toggle.
    if (!ctx || s_window < 0)
        return;
    vesk_gui_tool_window_toggle(ctx, s_window);
}

int vesk_gui_about_close(K_GUI_CTX *ctx)
{
    return vesk_gui_tool_window_close(ctx, s_window);
}

int vesk_gui_about_is_window(int window_id)
{
    // The negative check keeps the -1 of an unbuilt window from matching an id of -1.
    return window_id >= 0 && window_id == s_window;
}

int vesk_gui_about_window(void)
{
    return s_window;
}

VESK_GUI_OPENER vesk_gui_about_set_opener(VESK_GUI_OPENER opener)
{
    // The previous opener is returned so a test can put it back.
    const VESK_GUI_OPENER old = s_opener;
    s_opener = opener;
    return old;
}

void vesk_gui_about_forget(void)
{
    // Only the ids are dropped; the window itself is not closed here, for use once the context
    // that held it is gone.
    s_window = -1;
    s_built = 0;
}

const VESK_GUI_TOOL vesk_gui_about_tool = {
    .name = "About Vesk",
    .bar = {"About", "Version, build channel and third-party licenses", VESK_GUI_BAR_RIGHT, 30, 50},
    .build = [](K_GUI_CTX *ctx, VESK_APP *) { vesk_gui_about_build(ctx); },
    .toggle = vesk_gui_about_toggle,
    .is_window = vesk_gui_about_is_window,
    .close = vesk_gui_about_close,
    .forget = vesk_gui_about_forget,
};
