/* A GUI context over the interface font for each test, with widgets made the way every constructor makes
 * them. */
#ifndef VESK_GUI_FIXTURE_H
#define VESK_GUI_FIXTURE_H

#include <gtest/gtest.h>

#include <stdlib.h>

#include "gui_env.h"
#include "k_gui_internal.h"

namespace vt {

class GuiContextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gui_init());
        font = gui_font(14);
        ASSERT_NE(font, nullptr);
        ctx = k_gui_new_ctx(font);
        ASSERT_NE(ctx, nullptr);
    }
    void TearDown() override
    {
        if (ctx)
            k_gui_destroy_ctx(&ctx);
        k_gui_destroy_font(&font);
    }

    /* A widget of the kind in the window, its kind record zeroed; the id or -1. */
    int add(int window, int kind, float x, float y, float w, float h, size_t data_size = 64)
    {
        K_GUI_WINDOW *win = k_gui_get_window(ctx, window);
        K_GUI_WIDGET *wgt = _new_widget(ctx, kind, x, y, w, h);
        if (!win || !wgt) {
            _free_widget(wgt);
            return -1;
        }
        return _widget_attach(ctx, win, wgt, calloc(1, data_size));
    }
    /* The same with a zeroed record of the kind's own type, handed back in *data when asked for. */
    template <class DATA> int add_with(int window, int kind, float x, float y, float w, float h, DATA **data = nullptr)
    {
        const int id = add(window, kind, x, y, w, h, sizeof(DATA));
        if (data)
            *data = id >= 0 ? (DATA *)k_gui_get_widget(ctx, id)->data : nullptr;
        return id;
    }

    ALLEGRO_FONT *font = nullptr;
    K_GUI_CTX *ctx = nullptr;
};

} // namespace vt

#endif
