/* The application GUI without an X server: a GUI context on a 1280x800 main display that exists only as a
 * size, the application state on a fresh data folder, the session that main drives, and synthesised events.
 * Every test starts with the windows unbuilt. */
#ifndef VESK_APP_GUI_FIXTURE_H
#define VESK_APP_GUI_FIXTURE_H

#include <gtest/gtest.h>

#include <string.h>

#include "app_env.h"
#include "gui_env.h"
#include "k_gui.h"
#include "vesk_gui_app.h"
#include "vesk_gui_main.h"
#include "vesk_gui_theme.h"
#include "vesk_gui_tools.h"

namespace vt {

class AppGuiTest : public ::testing::Test {
protected:
    /* Window ids a test looks through: far more windows than the program makes. */
    static constexpr int WINDOW_IDS_SCANNED = 1000;
    void SetUp() override
    {
        ASSERT_TRUE(gui_init());
        reset_data_folder();
        font = al_create_builtin_font();
        ASSERT_NE(font, nullptr);
        start();
    }
    /* A context and a state on the data folder as it stands, the windows unbuilt. */
    void start()
    {
        s.ctx = k_gui_new_ctx(font);
        ASSERT_NE(s.ctx, nullptr);
        k_gui_set_display_size(s.ctx, 1280, 800);
        vesk_gui_theme_init(s.ctx);
        s.app = vesk_app_new(fake_display(), s.ctx);
        ASSERT_NE(s.app, nullptr);
    }
    /* Quits as the program does (vesk.conf written), then starts again on the same data folder. */
    void restart()
    {
        vesk_app_free(&s.app);
        k_gui_destroy_ctx(&s.ctx);
        vesk_gui_tools_forget();
        start();
    }
    void TearDown() override
    {
        vesk_gui_tools_set_quick_save(NULL);
        if (s.app)
            vesk_app_free(&s.app);
        if (s.ctx)
            k_gui_destroy_ctx(&s.ctx);
        vesk_gui_tools_forget();
        k_gui_destroy_font(&font);
    }

    /* One frame drawn onto a memory bitmap of the display's size. */
    void frame()
    {
        MemoryTarget target(1280, 800);
        vesk_gui_frame(&s);
    }
    void event(const ALLEGRO_EVENT &e) { vesk_gui_handle_event(&s, &e); }
    void key(int keycode, int modifiers = 0)
    {
        ALLEGRO_EVENT e;
        memset(&e, 0, sizeof(e));
        e.type = ALLEGRO_EVENT_KEY_DOWN;
        e.keyboard.keycode = keycode;
        e.keyboard.modifiers = (unsigned)modifiers;
        event(e);
        e.type = ALLEGRO_EVENT_KEY_UP;
        event(e);
    }
    /* The key as the keyboard sends it: down, its character event (where lists and Tab take keys), up. */
    void press(int keycode, int modifiers = 0)
    {
        ALLEGRO_EVENT e;
        memset(&e, 0, sizeof(e));
        e.keyboard.keycode = keycode;
        e.keyboard.modifiers = (unsigned)modifiers;
        for (unsigned type : {ALLEGRO_EVENT_KEY_DOWN, ALLEGRO_EVENT_KEY_CHAR, ALLEGRO_EVENT_KEY_UP}) {
            e.type = type;
            event(e);
        }
    }
    void close_box()
    {
        ALLEGRO_EVENT e;
        memset(&e, 0, sizeof(e));
        e.type = ALLEGRO_EVENT_DISPLAY_CLOSE;
        event(e);
    }
    void resize(int w, int h)
    {
        ALLEGRO_EVENT e;
        memset(&e, 0, sizeof(e));
        e.type = ALLEGRO_EVENT_DISPLAY_RESIZE;
        e.display.width = w;
        e.display.height = h;
        event(e);
    }
    void mouse(unsigned type, int x, int y)
    {
        ALLEGRO_EVENT e;
        memset(&e, 0, sizeof(e));
        e.type = type;
        e.mouse.x = x;
        e.mouse.y = y;
        e.mouse.button = 1;
        event(e);
    }
    /* Motion to the point, press and release there. */
    void click_at(int x, int y)
    {
        mouse(ALLEGRO_EVENT_MOUSE_AXES, x, y);
        mouse(ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, x, y);
        mouse(ALLEGRO_EVENT_MOUSE_BUTTON_UP, x, y);
    }
    /* A click in the middle of the widget as laid out on the last frame. */
    void click(int id)
    {
        float x, y, w, h;
        ASSERT_TRUE(k_gui_widget_screen_rect(s.ctx, id, &x, &y, &w, &h)) << "widget " << id << " not on screen";
        click_at((int)(x + w / 2), (int)(y + h / 2));
    }
    /* A left click in the middle of the button with that label in the window. */
    void click_button(int window, const char *label)
    {
        const int id = k_gui_window_find_button(s.ctx, window, label);
        ASSERT_GE(id, 0) << label;
        click(id);
    }
    /* A character typed into the focused widget. */
    void type_char(int c)
    {
        ALLEGRO_EVENT e;
        memset(&e, 0, sizeof(e));
        e.type = ALLEGRO_EVENT_KEY_CHAR;
        e.keyboard.unichar = c;
        event(e);
    }
    /* Opens the combo box and picks the row, as a user does. */
    void pick_row(int combo, int index)
    {
        click(combo);
        float x, y, ww, hh;
        ASSERT_TRUE(k_gui_widget_screen_rect(s.ctx, combo, &x, &y, &ww, &hh));
        const K_GUI_COMBOBOX_DATA *d = (const K_GUI_COMBOBOX_DATA *)k_gui_get_widget(s.ctx, combo)->data;
        ASSERT_TRUE(d->is_open);
        const float row = d->item_height;
        click_at((int)(x + 10), (int)(y + hh + row * (float)(index - d->scroll_row) + row / 2));
        ASSERT_EQ(k_gui_combobox_get_selected(s.ctx, combo), index);
    }
    bool open(int window) { return k_gui_window_is_open(s.ctx, window) != 0; }
    /* The window of the registered tool with that title, as its row recognises it; -1 before it is built. */
    int tool_window(const char *name)
    {
        const VESK_GUI_TOOL *tool = vesk_gui_tools_find(name);
        EXPECT_NE(tool, nullptr) << name;
        for (int id = 0; tool && tool->is_window && id < WINDOW_IDS_SCANNED; id++)
            if (tool->is_window(id))
                return id;
        return -1;
    }
    bool quit_open() { return open(vesk_gui_quit_window()); }

    ALLEGRO_FONT *font = nullptr;
    VESK_GUI_SESSION s = {};
};

} // namespace vt

#endif
