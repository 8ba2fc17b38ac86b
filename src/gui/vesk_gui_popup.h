/* The shared pop-ups' common part (Confirm and Input): a window built on its first show and one pending answer (a
 * callback of the pop-up's own type and the state to call it with). Each pop-up keeps one VESK_GUI_POPUP and
 * builds its own widgets; answering takes the pending callback exactly once, and any other way out drops it. */
#ifndef VESK_GUI_POPUP_H
#define VESK_GUI_POPUP_H

#include "k_gui.h"
#include "vesk_app.h"
#include "vesk_gui_tools.h"

template <typename CB> struct VESK_GUI_POPUP : VESK_GUI_TOOL_WINDOW {
    /* The pending answer's callback; the record's `app` is the state it is called with. */
    CB callback = NULL;

    /* Builds the pop-up on first use (`build` sets `window` and `built`): false when it could not be. */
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
        vesk_gui_tool_window_show(ctx, window, focus);
    }
    /* The answer: the pending callback (NULL when none) and its state, both cleared, and the pop-up closed. */
    CB take(K_GUI_CTX *ctx, VESK_APP **state)
    {
        const CB cb = callback;
        *state = app;
        drop();
        k_gui_close_window(ctx, window);
        return cb;
    }
    /* The other button: closed without calling anything. */
    void dismiss(K_GUI_CTX *ctx)
    {
        drop();
        k_gui_close_window(ctx, window);
    }
    /* Escape: 1 when it was open and is closed now, its callback dropped. */
    int close(K_GUI_CTX *ctx)
    {
        if (!VESK_GUI_TOOL_WINDOW::close(ctx))
            return 0;
        drop();
        return 1;
    }
    /* The GUI context is gone: nothing pending, and the record as VESK_GUI_TOOL_WINDOW::forget leaves it. */
    void forget()
    {
        VESK_GUI_TOOL_WINDOW::forget();
        callback = NULL;
    }
    void drop()
    {
        callback = NULL;
        app = NULL;
    }
};

#endif
