/* Fixtures for tests of the application state: a private data folder (APPDATA pointed at a temporary folder
 * once per process, emptied before every test), stand-in display and GUI handles that the core only stores,
 * and waiting for a send to finish. */
#ifndef VESK_TEST_APP_ENV_H
#define VESK_TEST_APP_ENV_H

#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "k_platform.h"
#include "test_env.h"
#include "vesk_app.h"
#include "vesk_paths.h"

namespace vt {

/* The data folder of this test process, made on first use. */
inline const std::string &app_data_dir()
{
    static TempDir root;
    static const std::string dir = [] {
        setenv("APPDATA", root.path().c_str(), 1);
        vesk_paths_init();
        return std::string(vesk_paths_data_dir());
    }();
    return dir;
}

/* Empties the data folder and makes its subfolders again, as a first start would find it. */
inline void reset_data_folder()
{
    const std::string &dir = app_data_dir();
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(dir, ec))
        std::filesystem::remove_all(entry.path(), ec);
    static const char *const subfolders[] = VESK_PATHS_SUBFOLDERS;
    for (const char *sub : subfolders)
        mkdir((dir + "/" + sub).c_str(), 0700);
}

/* Handles the core stores and hands back, never dereferences. */
inline ALLEGRO_DISPLAY *fake_display()
{
    static int token;
    return reinterpret_cast<ALLEGRO_DISPLAY *>(&token);
}
inline K_GUI_CTX *fake_gui()
{
    static int token;
    return reinterpret_cast<K_GUI_CTX *>(&token);
}

/* The request state, read under the state's mutex as the GUI reads it. */
inline int app_state(VESK_APP *app)
{
    pthread_mutex_lock(&app->mutex);
    const int s = app->state;
    pthread_mutex_unlock(&app->mutex);
    return s;
}

/* Waits until the send has published and its worker has recorded it and ended; false after timeout_ms. */
inline bool wait_send_done(VESK_APP *app, int timeout_ms)
{
    const int64_t end = kp_monotonic_ns() + (int64_t)timeout_ms * 1000000;
    while (kp_monotonic_ns() < end) {
        pthread_mutex_lock(&app->mutex);
        const bool done = app->state != VESK_STATE_RUNNING && app->workers == 0;
        pthread_mutex_unlock(&app->mutex);
        if (done)
            return true;
        kp_sleep_ns(5 * 1000000);
    }
    return false;
}

} // namespace vt

#endif
