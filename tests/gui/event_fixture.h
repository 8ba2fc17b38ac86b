/* Shared fixture of the event dispatcher's tests: a context on an 800x600 main display with Allegro's built-in
 * font (8 px per character, 8 px lines, so geometry is exact), builders of synthesised events, widgets made the
 * way every constructor makes them with a hand-filled kind record, stand-in kind entries for kinds whose own
 * files do not exist yet, and a log of the callbacks that ran. No X server. */
#ifndef VESK_GUI_EVENT_FIXTURE_H
#define VESK_GUI_EVENT_FIXTURE_H

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "gui_env.h"
#include "k_gui_internal.h"

namespace ev {

/* Every callback the tests register writes one line here. */
inline std::vector<std::string> &calls()
{
    static std::vector<std::string> log;
    return log;
}

inline std::string joined()
{
    std::string s;
    for (const std::string &c : calls())
        s += (s.empty() ? "" : "|") + c;
    return s;
}

inline void on_click(int id, void *)
{
    calls().push_back("click " + std::to_string(id));
}
inline void on_check(int id, int checked, void *)
{
    calls().push_back("check " + std::to_string(id) + " " + std::to_string(checked));
}
inline void on_value(int id, double value, void *)
{
    char buf[64];
    snprintf(buf, sizeof(buf), "value %d %g", id, value);
    calls().push_back(buf);
}
inline void on_ratio(int id, float ratio, void *)
{
    char buf[64];
    snprintf(buf, sizeof(buf), "ratio %d %g", id, (double)ratio);
    calls().push_back(buf);
}
inline void on_index(int id, int index, void *)
{
    calls().push_back("index " + std::to_string(id) + " " + std::to_string(index));
}
inline void on_list(int id, int index, int selected, void *)
{
    calls().push_back("list " + std::to_string(id) + " " + std::to_string(index) + " " + std::to_string(selected));
}
inline void on_pick(int id, int index, int value, void *)
{
    calls().push_back("pick " + std::to_string(id) + " " + std::to_string(index) + " " + std::to_string(value));
}
inline void on_link(int id, const char *link, void *)
{
    calls().push_back("link " + std::to_string(id) + " " + link);
}
/* Logs "custom <id> <type> <button> <x> <y> <wheel> <modifiers>"; takes the event when user is not NULL. */
inline int on_custom(int id, K_GUI_CUSTOM_EVENT *e, void *user)
{
    char buf[128];
    snprintf(buf, sizeof(buf), "custom %d %d %d %g %g %d %d", id, e->type, e->button, (double)e->x, (double)e->y,
             e->wheel, e->modifiers);
    calls().push_back(buf);
    return user ? 1 : 0;
}
inline void on_window(int id, void *)
{
    calls().push_back("window " + std::to_string(id));
}

/* A hand-filled kind record and a callback of a test that must run C++ code from a plain callback. */
inline std::function<void(int)> &hook()
{
    static std::function<void(int)> fn;
    return fn;
}
inline void on_hook(int id, void *)
{
    calls().push_back("hook " + std::to_string(id));
    if (hook())
        hook()(id);
}

/* Replaces a kind's entry for the test's lifetime. */
class KindStandIn {
public:
    KindStandIn(int kind, const K_GUI_KIND_ENTRY *entry) : kind_(kind), old_(_kind_set_entry(kind, entry)) {}
    ~KindStandIn() { _kind_set_entry(kind_, old_); }
    KindStandIn(const KindStandIn &) = delete;
    KindStandIn &operator=(const KindStandIn &) = delete;

private:
    int kind_;
    const K_GUI_KIND_ENTRY *old_;
};

/* Keys the data-grid rules read from the keyboard state, held while alive. */
class HeldKeys {
public:
    explicit HeldKeys(std::vector<int> keys)
    {
        held() = std::move(keys);
        k_gui_set_key_reader(reader);
    }
    ~HeldKeys()
    {
        held().clear();
        k_gui_set_key_reader(NULL);
    }
    HeldKeys(const HeldKeys &) = delete;
    HeldKeys &operator=(const HeldKeys &) = delete;

private:
    static std::vector<int> &held()
    {
        static std::vector<int> keys;
        return keys;
    }
    static int reader(int keycode)
    {
        for (int k : held())
            if (k == keycode)
                return 1;
        return 0;
    }
};

class EventTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vt::gui_init());
        font = al_create_builtin_font();
        ASSERT_NE(font, nullptr);
        ctx = k_gui_new_ctx(font);
        ASSERT_NE(ctx, nullptr);
        ctx->display_w = 800;
        ctx->display_h = 600;
        ctx->display_size_set = 1;
        calls().clear();
        hook() = nullptr;
    }
    void TearDown() override
    {
        hook() = nullptr;
        if (ctx)
            k_gui_destroy_ctx(&ctx);
        k_gui_destroy_font(&font);
    }

    /* ---- events ---- */
    int send(const ALLEGRO_EVENT &e) { return k_gui_process_event(ctx, &e); }
    static ALLEGRO_EVENT mouse(unsigned type, int x, int y, int button = 0, int dz = 0, int dw = 0, int dx = 1,
                               int dy = 1)
    {
        ALLEGRO_EVENT e;
        memset(&e, 0, sizeof(e));
        e.type = type;
        e.mouse.x = x;
        e.mouse.y = y;
        e.mouse.dx = dx;
        e.mouse.dy = dy;
        e.mouse.dz = dz;
        e.mouse.dw = dw;
        e.mouse.button = (unsigned)button;
        return e;
    }
    int move(int x, int y, int dz = 0, int dw = 0) { return send(mouse(ALLEGRO_EVENT_MOUSE_AXES, x, y, 0, dz, dw)); }
    int down(int x, int y, int button = 1) { return send(mouse(ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, x, y, button)); }
    int up(int x, int y, int button = 1) { return send(mouse(ALLEGRO_EVENT_MOUSE_BUTTON_UP, x, y, button)); }
    /* Motion to the point, press and release there; the result of the press. */
    int click(int x, int y)
    {
        move(x, y);
        const int r = down(x, y);
        up(x, y);
        return r;
    }
    int wheel(int x, int y, int dz, int dw = 0) { return move(x, y, dz, dw); }
    static ALLEGRO_EVENT key(unsigned type, int keycode, int modifiers = 0, int unichar = 0, bool repeat = false)
    {
        ALLEGRO_EVENT e;
        memset(&e, 0, sizeof(e));
        e.type = type;
        e.keyboard.keycode = keycode;
        e.keyboard.modifiers = (unsigned)modifiers;
        e.keyboard.unichar = unichar;
        e.keyboard.repeat = repeat;
        return e;
    }
    int key_down(int keycode, int modifiers = 0) { return send(key(ALLEGRO_EVENT_KEY_DOWN, keycode, modifiers)); }
    int key_char(int keycode, int modifiers = 0, int unichar = 0, bool repeat = false)
    {
        return send(key(ALLEGRO_EVENT_KEY_CHAR, keycode, modifiers, unichar, repeat));
    }
    int key_up(int keycode, int modifiers = 0) { return send(key(ALLEGRO_EVENT_KEY_UP, keycode, modifiers)); }
    /* The realistic triple of one key press; the result of the character event. */
    int type_key(int keycode, int modifiers = 0, int unichar = 0)
    {
        key_down(keycode, modifiers);
        const int r = key_char(keycode, modifiers, unichar);
        key_up(keycode, modifiers);
        return r;
    }
    int plain(unsigned type)
    {
        ALLEGRO_EVENT e;
        memset(&e, 0, sizeof(e));
        e.type = type;
        return send(e);
    }

    /* ---- windows and widgets ---- */
    int window(float x, float y, float w, float h, int flags = 0, const char *title = "w")
    {
        const int id = k_gui_add_window(ctx, title, x, y, w, h);
        if (id >= 0 && flags)
            k_gui_window_set_flags(ctx, id, flags);
        return id;
    }
    K_GUI_WINDOW *win(int id) { return k_gui_get_window(ctx, id); }
    K_GUI_WIDGET *wgt(int id) { return k_gui_get_widget(ctx, id); }
    /* A widget made the way every constructor makes one, with a zeroed record of the kind's size. */
    template <class DATA> int add(int window_id, int kind, float x, float y, float w, float h, DATA **data = nullptr)
    {
        K_GUI_WINDOW *wn = k_gui_get_window(ctx, window_id);
        K_GUI_WIDGET *wg = _new_widget(ctx, kind, x, y, w, h);
        if (!wn || !wg)
            return -1;
        DATA *d = (DATA *)calloc(1, sizeof(DATA));
        if (data)
            *data = d;
        return _widget_attach(ctx, wn, wg, d);
    }
    template <class DATA> DATA *data(int id) { return (DATA *)wgt(id)->data; }
    int button(int window_id, float x, float y, float w = 60, float h = 20)
    {
        return k_gui_add_button(ctx, window_id, "b", x, y, w, h, K_GUI_SHAPE_SQUARE, on_click, NULL);
    }
    int checkbox(int window_id, float x, float y, float w = 60, float h = 20)
    {
        return k_gui_add_checkbox(ctx, window_id, "c", x, y, w, h, 0, on_check, NULL);
    }
    /* Band 6: the divider grabs the pointer within 12 px. */
    int split(int window_id, float x, float y, float w, float h, int vertical = 0, float ratio = 0.5f)
    {
        return k_gui_add_splitpane(ctx, window_id, x, y, w, h, vertical, ratio, on_ratio, NULL);
    }
    int custom(int window_id, float x, float y, float w, float h, int takes = 0)
    {
        const int id = k_gui_add_custom(ctx, window_id, x, y, w, h, NULL, NULL);
        k_gui_custom_set_mouse(ctx, id, on_custom, takes ? (void *)this : NULL);
        return id;
    }
    /* A list-like record (list box, radio list, combo box) with n items named "i0" ... */
    template <class DATA> static void fill_items(DATA *d, int n)
    {
        d->items = (K_GUI_LISTITEM *)calloc((size_t)n, sizeof(K_GUI_LISTITEM));
        for (int i = 0; i < n; i++)
            snprintf(d->items[i].text, sizeof(d->items[i].text), "i%d", i);
        d->item_count = (size_t)n;
        d->item_capacity = (size_t)n;
    }
    /* Client origin of a window on the canvas. */
    float ox(int window_id) { return win(window_id)->x - win(window_id)->scroll_x; }
    float oy(int window_id) { return win(window_id)->y + _window_titlebar_h(win(window_id)) - win(window_id)->scroll_y; }
    int has(int id, int bit) { return (wgt(id)->state & bit) != 0; }

    ALLEGRO_FONT *font = nullptr;
    K_GUI_CTX *ctx = nullptr;
};

} // namespace ev

#endif
