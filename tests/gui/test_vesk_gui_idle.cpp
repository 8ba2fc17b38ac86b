/* The desktop client's loop leaves out the frames that would show nothing new. Without an X server: every tick
 * of a scripted run (time passing alone, the caret's blink, a pointer resting until its tooltip shows, typing, a
 * send's status line, a response handed over as a finished send does) either draws, or is left out because the
 * picture it would have drawn is the one already shown; nothing shown is late by more than the tick it changed
 * in. */
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app_gui_fixture.h"
#include "k_platform.h"
#include "k_str.h"
#include "vesk_gui_response.h"
#include "vesk_gui_sidebar.h"

namespace {

constexpr int W = 1280;
constexpr int H = 800;
constexpr double TICK = 1.0 / 60;
constexpr int KEPT_ROUNDING = 2;

/* The pixels of a memory bitmap, row by row. */
std::vector<uint32_t> pixels_of(ALLEGRO_BITMAP *b)
{
    std::vector<uint32_t> out((size_t)W * H);
    ALLEGRO_LOCKED_REGION *lr = al_lock_bitmap(b, ALLEGRO_PIXEL_FORMAT_ABGR_8888, ALLEGRO_LOCK_READONLY);
    if (!lr)
        return {};
    for (int y = 0; y < H; y++)
        memcpy(&out[(size_t)y * W], (const char *)lr->data + (ptrdiff_t)y * lr->pitch, (size_t)W * 4);
    al_unlock_bitmap(b);
    return out;
}

class VeskGuiIdle : public vt::AppGuiTest {
protected:
    vt::FakeClock clock{5000.0};
    std::vector<uint32_t> shown; /* what the last drawn frame showed */
    int drawn = 0, left_out = 0;

    /* One due frame as the loop makes it, at the next tick of the clock. A frame left out is drawn aside all the
     * same (its build pass ran in the tick: only the drawing) and must equal the picture on show. Returns 1 when
     * the loop drew it. */
    int tick()
    {
        clock.advance(TICK);
        ALLEGRO_EVENT e;
        memset(&e, 0, sizeof(e));
        e.type = ALLEGRO_EVENT_TIMER;
        event(e);
        vt::MemoryTarget target(W, H);
        if (vesk_gui_tick(&s)) {
            shown = pixels_of(target.bitmap());
            drawn++;
            return 1;
        }
        left_out++;
        vesk_gui_draw(&s);
        const std::vector<uint32_t> would = pixels_of(target.bitmap());
        int x0 = W, y0 = H, x1 = -1, y1 = -1;
        if (!differs(would, shown, &x0, &y0, &x1, &y1))
            return 0;
        ADD_FAILURE() << "tick " << drawn + left_out << " was left out but would have shown something new between ("
                      << x0 << ", " << y0 << ") and (" << x1 << ", " << y1 << ")";
        vt::save_screenshot(target.bitmap(), "idle_frame_left_out");
        shown = would;
        return 0;
    }
    /* Whether one picture differs from another, and where. Repeated text and shapes are drawn onto memory
     * bitmaps from kept masks the second time, which may round a channel by a step or two: not a change. */
    static bool differs(const std::vector<uint32_t> &would, const std::vector<uint32_t> &shown, int *x0, int *y0,
                        int *x1, int *y1)
    {
        if (would.size() != shown.size())
            return true;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const uint32_t a = would[(size_t)y * W + x], b = shown[(size_t)y * W + x];
                bool near = true;
                for (int shift = 0; shift < 32; shift += 8) {
                    const int d = (int)((a >> shift) & 0xff) - (int)((b >> shift) & 0xff);
                    near = near && d <= KEPT_ROUNDING && d >= -KEPT_ROUNDING;
                }
                if (near)
                    continue;
                *x0 = std::min(*x0, x);
                *y0 = std::min(*y0, y);
                *x1 = std::max(*x1, x);
                *y1 = std::max(*y1, y);
            }
        return *x1 >= 0;
    }
    void motion(int x, int y) { mouse(ALLEGRO_EVENT_MOUSE_AXES, x, y); }
    /* The answer of a finished send, handed over as the worker does. */
    void hand_over(VESK_RESPONSE *r)
    {
        pthread_mutex_lock(&s.app->mutex);
        vesk_response_free(&s.app->response);
        s.app->response = r;
        s.app->response_gen++;
        s.app->state = VESK_STATE_DONE;
        pthread_mutex_unlock(&s.app->mutex);
    }
    std::string status() { return k_gui_label_get_text(s.ctx, vesk_gui_main_status_label()); }
    /* The picture on show differs from an earlier one. */
    bool changed_since(const std::vector<uint32_t> &before) const
    {
        int x0 = W, y0 = H, x1 = -1, y1 = -1;
        return differs(before, shown, &x0, &y0, &x1, &y1);
    }
    /* A point of the main window's body where nothing lights up under the pointer, with room to its right for
     * a sweep of len pixels that stays so; found by moving the pointer as a user would. */
    bool empty_spot(int len, int *out_x, int *out_y)
    {
        const K_GUI_WINDOW *main = k_gui_get_window(s.ctx, vesk_gui_main_window(VESK_GUI_MAIN_MAIN));
        if (!main)
            return false;
        for (int y = (int)main->y + 40; y < (int)(main->y + main->h) - 8; y += 16)
            for (int x = (int)main->x + 8; x + len < (int)(main->x + main->w) - 8; x += 16) {
                bool quiet = true;
                for (int dx = 0; dx <= len && quiet; dx += 4) {
                    motion(x + dx, y);
                    quiet = k_gui_hovered_widget(s.ctx) < 0 && s.ctx->tooltip_widget < 0;
                }
                if (quiet) {
                    *out_x = x;
                    *out_y = y;
                    return true;
                }
            }
        return false;
    }
};

TEST_F(VeskGuiIdle, TimeAloneDrawsOnlyTheCaretsBlinkAndEveryChangeIsDrawnOnTheTickItHappens)
{
    ASSERT_EQ(tick(), 1) << "the first frame";
    for (int i = 0; i < 3; i++)
        tick();
    /* The URL field has the focus: over two seconds its caret goes out and comes back twice, and nothing else
     * is drawn. */
    drawn = left_out = 0;
    for (int i = 0; i < 120; i++)
        tick();
    EXPECT_GE(drawn, 3);
    EXPECT_LE(drawn, 5);
    EXPECT_GE(left_out, 115);

    /* A key typed into the field shows on the next tick. */
    ALLEGRO_EVENT e;
    memset(&e, 0, sizeof(e));
    e.type = ALLEGRO_EVENT_KEY_CHAR;
    e.keyboard.keycode = ALLEGRO_KEY_X;
    e.keyboard.unichar = 'x';
    event(e);
    EXPECT_EQ(tick(), 1);

    /* The pointer comes to rest on a toolbar button: the hover is drawn at once, the tooltip when its delay is
     * over, and not a tick later. */
    const int button = vesk_gui_main_toolbar_button("Collections");
    float x, y, w, h;
    ASSERT_TRUE(k_gui_widget_screen_rect(s.ctx, button, &x, &y, &w, &h));
    motion((int)(x + w / 2), (int)(y + h / 2));
    EXPECT_EQ(tick(), 1);
    const double delay = s.ctx->style.tooltip_delay;
    ASSERT_GT(delay, 0);
    const double rested = clock.now();
    while (clock.now() - rested < delay + 0.5)
        tick();
    EXPECT_EQ(s.ctx->drawn_tooltip_phase, 2) << "the tooltip is on show";
    motion(1000, 84);
    EXPECT_EQ(tick(), 1) << "the tooltip goes with the pointer";
}

TEST_F(VeskGuiIdle, EachToolWindowOpenAtRestDrawsNoMoreThanItsCaretAndTooltip)
{
    ASSERT_EQ(tick(), 1);
    int count = 0, buttons = 0;
    const VESK_GUI_TOOL *const *tools = vesk_gui_tools(&count);
    for (int t = 0; t < count; t++) {
        const char *label = tools[t]->bar.label;
        if (!label)
            continue;
        SCOPED_TRACE(label);
        buttons++;
        const int button = vesk_gui_main_toolbar_button(label);
        ASSERT_GE(button, 0);
        click(button);
        EXPECT_EQ(tick(), 1) << "the window opens on the next tick";
        /* the pointer leaves for a spot where nothing hovers, and things settle */
        motion(1000, 84);
        for (int i = 0; i < 30; i++)
            tick();
        drawn = 0;
        for (int i = 0; i < 120; i++)
            tick();
        /* two seconds: a focused field's caret blinks four times at most */
        EXPECT_LE(drawn, 5);
        key(ALLEGRO_KEY_ESCAPE);
        tick();
    }
    EXPECT_GE(buttons, 10) << "the tool windows on the toolbar";
}

TEST_F(VeskGuiIdle, ASendsStatusLineAndItsResponseAreDrawnWithoutAnyInput)
{
    ASSERT_EQ(tick(), 1);
    for (int i = 0; i < 10; i++)
        tick();
    /* A send in flight as the worker leaves it: the status line counts its time. */
    pthread_mutex_lock(&s.app->mutex);
    s.app->state = VESK_STATE_RUNNING;
    s.app->send_time = (double)kp_monotonic_ns() / 1e9;
    pthread_mutex_unlock(&s.app->mutex);
    EXPECT_EQ(tick(), 1);
    EXPECT_NE(status().find("Sending"), std::string::npos) << status();

    /* The answer, handed over as a finished send does. */
    VESK_RESPONSE *r = vesk_response_new();
    r->status_code = 200;
    r->status_text = char_to_kstr("OK");
    const char body[] = "{\"shown\": true}";
    char_to_kstr_ex(body, sizeof(body) - 1, &r->body);
    r->body_kind = VESK_KIND_JSON;
    r->elapsed_ms = 12;
    hand_over(r);
    EXPECT_EQ(tick(), 1) << "the response shows on the tick it arrived";
    EXPECT_EQ(status().find("Sending"), std::string::npos) << status();
    const std::string code = k_gui_label_get_text(s.ctx, vesk_gui_response_widget(VESK_GUI_RESP_STATUS));
    EXPECT_NE(code.find("200"), std::string::npos) << code;
    for (int i = 0; i < 30; i++)
        tick();
}

/* A body too large for one frame is copied into the viewer a slice a tick and read by the view in steps: with no
 * input at all the copy goes on in ticks that draw nothing (it shows nothing until the view takes it), every tick
 * of the view's reading is drawn, and it ends whole on screen. */
TEST_F(VeskGuiIdle, ALargeBodyGoesOnArrivingWithoutAnyInputUntilItIsWhole)
{
    ASSERT_EQ(tick(), 1);
    vesk_gui_response_set_slice(256 * 1024);
    std::string body;
    for (int i = 0; body.size() < (6u << 20); i++)
        body += "line " + std::to_string(i) + " of a body that arrives over several frames\n";
    VESK_RESPONSE *r = vesk_response_new();
    r->status_code = 200;
    r->status_text = char_to_kstr("OK");
    char_to_kstr_ex(body.data(), body.size(), &r->body);
    hand_over(r);
    drawn = 0;
    int copying = 0;
    do {
        tick();
        copying++;
    } while (vesk_gui_response_pending() && copying < 200);
    EXPECT_GT(copying, 2) << "the body was not copied in slices";
    EXPECT_LT(copying, 200);
    EXPECT_LE(drawn, 2) << "the tick of the hand-over and the one the view took the copy in";
    int reading = 0;
    while (k_gui_syntaxview_work_pending(s.ctx) && reading < 200) {
        EXPECT_EQ(tick(), 1) << "tick " << reading << " of the view's reading was left out";
        reading++;
    }
    EXPECT_LT(reading, 200);
    const char *view = k_gui_syntaxview_get_text(s.ctx, vesk_gui_response_widget(VESK_GUI_RESP_BODY));
    EXPECT_TRUE(view && view == body) << "the body on screen is not the body received";
    for (int i = 0; i < 5; i++)
        tick();
    vesk_gui_response_set_slice(0);
}

/* Pointer motion that changes nothing under the pointer draws nothing: across empty space in the main window and
 * within one widget (the empty response view), every tick is left out and each equals the picture on show. */
TEST_F(VeskGuiIdle, ThePointerMovingOverEmptySpaceOrWithinOneWidgetDrawsNothing)
{
    ASSERT_EQ(tick(), 1);
    /* No focused field: a blinking caret would draw frames of its own. */
    k_gui_set_focus(s.ctx, -1);
    for (int i = 0; i < 5; i++)
        tick();

    constexpr int SWEEP = 160;
    int ex = 0, ey = 0;
    ASSERT_TRUE(empty_spot(SWEEP, &ex, &ey)) << "no empty space in the main window";
    tick();
    drawn = left_out = 0;
    for (int dx = 0; dx <= SWEEP; dx += 4) {
        motion(ex + dx, ey);
        tick();
    }
    EXPECT_EQ(drawn, 0) << "frames drawn while the pointer crossed empty space at y " << ey;
    EXPECT_GT(left_out, SWEEP / 4);

    const int body = vesk_gui_response_widget(VESK_GUI_RESP_BODY);
    float x, y, w, h;
    ASSERT_TRUE(k_gui_widget_screen_rect(s.ctx, body, &x, &y, &w, &h));
    const int my = (int)(y + h / 2);
    motion((int)x + 8, my);
    tick();
    drawn = left_out = 0;
    for (int px = (int)x + 12; px < (int)(x + w) - 24; px += 4) {
        motion(px, my + (px / 4) % 3);
        tick();
    }
    EXPECT_EQ(drawn, 0) << "frames drawn while the pointer moved within the response view";
    EXPECT_GT(left_out, 20);

    /* Within a button with a tooltip, for longer than the tooltip's delay: the wait starts again at every move
     * and nothing shows, until the pointer rests. */
    const int button = vesk_gui_main_toolbar_button("Collections");
    ASSERT_TRUE(k_gui_widget_screen_rect(s.ctx, button, &x, &y, &w, &h));
    ASSERT_GT(w, 24);
    motion((int)x + 4, (int)(y + h / 2));
    tick();
    drawn = left_out = 0;
    const double moving_from = clock.now();
    for (int i = 0; clock.now() - moving_from < s.ctx->style.tooltip_delay + 0.5; i++) {
        const int span = (int)w - 8, at = (4 * i) % (2 * span);
        motion((int)x + 4 + (at < span ? at : 2 * span - at), (int)(y + h / 2));
        tick();
    }
    EXPECT_EQ(drawn, 0) << "frames drawn while the pointer moved within the button";
    const double rested = clock.now();
    while (clock.now() - rested < s.ctx->style.tooltip_delay + 0.2)
        tick();
    EXPECT_EQ(s.ctx->drawn_tooltip_phase, 2) << "the tooltip shows once the pointer rests";
    EXPECT_EQ(drawn, 1);
}

/* What lights up under the pointer is drawn on the tick it changes: a toolbar button as the pointer comes and
 * goes, and a history row, row by row. */
TEST_F(VeskGuiIdle, HoverEnteringOrLeavingAButtonOrAListRowIsDrawnAtOnce)
{
    pthread_mutex_lock(&s.app->mutex);
    for (const char *url : {"http://h/a", "http://h/b", "http://h/c"}) {
        VESK_HISTORY_ENTRY *e = (VESK_HISTORY_ENTRY *)calloc(1, sizeof(*e));
        e->method = strdup("GET");
        e->url = strdup(url);
        e->status_code = 200;
        vesk_app_history_push(s.app, e);
    }
    s.app->history_gen++;
    pthread_mutex_unlock(&s.app->mutex);
    ASSERT_EQ(tick(), 1);
    k_gui_set_focus(s.ctx, -1);
    int ex = 0, ey = 0;
    ASSERT_TRUE(empty_spot(0, &ex, &ey));
    for (int i = 0; i < 5; i++)
        tick();

    const int button = vesk_gui_main_toolbar_button("Environments");
    float x, y, w, h;
    ASSERT_TRUE(k_gui_widget_screen_rect(s.ctx, button, &x, &y, &w, &h));
    std::vector<uint32_t> before = shown;
    motion((int)(x + w / 2), (int)(y + h / 2));
    EXPECT_EQ(tick(), 1) << "the pointer came onto the button";
    EXPECT_TRUE(changed_since(before)) << "the button did not light up";
    before = shown;
    motion(ex, ey);
    EXPECT_EQ(tick(), 1) << "the pointer left the button";
    EXPECT_TRUE(changed_since(before)) << "the button stayed lit";

    const int list = vesk_gui_sidebar_widget(VESK_GUI_SIDEBAR_HISTORY);
    ASSERT_EQ(k_gui_listbox_get_count(s.ctx, list), 3);
    ASSERT_TRUE(k_gui_widget_screen_rect(s.ctx, list, &x, &y, &w, &h));
    const K_GUI_LISTBOX_DATA *rows = (const K_GUI_LISTBOX_DATA *)k_gui_get_widget(s.ctx, list)->data;
    const int lx = (int)(x + w / 3);
    int row_y[2] = {-1, -1};
    for (int py = (int)y + 1; py < (int)(y + h) && row_y[1] < 0; py++) {
        motion(lx, py);
        if (rows->hover_index >= 0 && rows->hover_index < 2 && row_y[rows->hover_index] < 0)
            row_y[rows->hover_index] = py;
    }
    ASSERT_GE(row_y[0], 0);
    ASSERT_GE(row_y[1], 0);
    motion(ex, ey);
    tick();
    for (int i = 0; i < 3; i++)
        tick();
    before = shown;
    motion(lx, row_y[0] + 2);
    EXPECT_EQ(tick(), 1) << "the pointer came onto the first row";
    EXPECT_TRUE(changed_since(before));
    motion(lx + 12, row_y[0] + 3);
    EXPECT_EQ(tick(), 0) << "the pointer moved within the row";
    before = shown;
    motion(lx + 12, row_y[1] + 2);
    EXPECT_EQ(tick(), 1) << "the pointer went to the next row";
    EXPECT_TRUE(changed_since(before));
    before = shown;
    motion(ex, ey);
    EXPECT_EQ(tick(), 1) << "the pointer left the list";
    EXPECT_TRUE(changed_since(before));
}

} // namespace
