/* The shared pop-ups' common part (Confirm and Input): a window built on its first show and one pending answer (a
 * callback of the pop-up's own type and the state to call it with). Each pop-up keeps one VESK_GUI_POPUP and
 * builds its own widgets; answering takes the pending callback exactly once, and any other way out drops it. */
#ifndef VESK_GUI_POPUP_H
#define VESK_GUI_POPUP_H

#include "k_gui.h"
#include "vesk_app.h"
#include "vesk_gui_tools.h"

template <typename CB> struct VESK_GUI_POPUP {
    int win = -1;
    int built = 0;
    CB callback = NULL;
    VESK_APP *app = NULL;

    /* Builds the pop-up on first use (`build` sets `win` and `built`): false when it could not be. */
    bool ensure(K_GUI_CTX *ctx, void (*build)(K_GUI_CTX *ctx))
    {
        if (!built)
            build(ctx);
        return built != 0;
    }
    /* Keeps the callback (replacing one still pending) and opens the pop-up, raised, with the keyboard focus on
     * `focus` (-1 clears it). */
    void open(K_GUI_CTX *ctx, CB cb, VESK_APP *state, int focus)
    {
        callback = cb;
        app = state;
        vesk_gui_tool_window_show(ctx, win, focus);
    }
    /* The answer: the pending callback (NULL when none) and its state, both cleared, and the pop-up closed. */
    CB take(K_GUI_CTX *ctx, VESK_APP **state)
    {
        const CB cb = callback;
        *state = app;
        drop();
        k_gui_close_window(ctx, win);
        return cb;
    }
    /* The other button: closed without calling anything. */
    void dismiss(K_GUI_CTX *ctx)
    {
        drop();
        k_gui_close_window(ctx, win);
    }
    /* Escape: 1 when it was open and is closed now, its callback dropped. */
    int close(K_GUI_CTX *ctx)
    {
        if (!built || !vesk_gui_tool_window_close(ctx, win))
            return 0;
        drop();
        return 1;
    }
    int is_window(int window_id) const { return window_id >= 0 && window_id == win; }
    void drop()
    {
        callback = NULL;
        app = NULL;
    }
};

#endif
