/* The GUI context: creation and destruction, ids and the widget registry, widget release, focus, double-click
 * settings, frames, the cursor and normalised rectangles. No X server. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>

#include "gui_env.h"
#include "gui_fixture.h"
#include "k_gui_internal.h"
#include "log_capture.h"

namespace {

using GuiCtx = vt::GuiContextTest;

// A fresh context starts with every widget-id field at -1, the "no widget" value, and every
// remembered click and tooltip position at -10000. Because frame_needed starts at 1,
// k_gui_needs_redraw reports a frame due before anything has been drawn.
TEST_F(GuiCtx, FreshContextNamesNothingAndDrawsItsFirstFrame)
{
    // The fixture built ctx from `font`, so the context must hold that same pointer as its default
    // font.
    EXPECT_EQ(ctx->default_font, font);
    // These ten ids cover focus, the last and double-clicked widgets, tooltip, capture, open
    // popups and the owners of the suggestion list and text selections; none may name a widget
    // yet.
    for (int id : {ctx->focused_widget, ctx->last_click_widget, ctx->double_clicked_widget, ctx->tooltip_widget,
                   ctx->open_combobox, ctx->captured_widget, ctx->open_dropmenu, ctx->suggest_owner,
                   ctx->label_selection_owner, ctx->syntax_selection_owner})
        EXPECT_EQ(id, -1);
    // -10000 is the starting value of both the last click point and the tooltip anchor.
    for (int pos : {ctx->last_click_x, ctx->last_click_y, ctx->tooltip_anchor_x, ctx->tooltip_anchor_y})
        EXPECT_EQ(pos, -10000);
    // The double-click defaults are 0.4 s and 4 px; DoubleClickSettingsSwitchOffOrClamp later
    // overrides both.
    EXPECT_DOUBLE_EQ(ctx->double_click_time, 0.4);
    EXPECT_EQ(ctx->double_click_radius, 4);
    // Applied and requested cursors agree at the start, so no cursor change is pending.
    EXPECT_EQ(ctx->applied_cursor, ALLEGRO_SYSTEM_MOUSE_CURSOR_DEFAULT);
    EXPECT_EQ(ctx->requested_cursor, ALLEGRO_SYSTEM_MOUSE_CURSOR_DEFAULT);
    EXPECT_FLOAT_EQ(ctx->dpi_scale, 1.0f);
    EXPECT_FLOAT_EQ(ctx->virtual_scale, 1.0f);
    EXPECT_EQ(ctx->frame_needed, 1);
    EXPECT_EQ(ctx->resize_mode, K_GUI_RESIZE_MODE_DEFAULT);
    EXPECT_EQ(ctx->display, nullptr);
    EXPECT_EQ(ctx->pending_layout, nullptr);
    EXPECT_FLOAT_EQ(ctx->display_w, 0);
    EXPECT_EQ(k_gui_needs_redraw(ctx), 1);
}

// k_gui_new_ctx refuses a NULL font, returns null and logs a message naming default_font.
// k_gui_destroy_ctx takes the address of the pointer and sets it to null. A second call on the
// nulled pointer only logs the failed "ctx && *ctx" check.
TEST_F(GuiCtx, RefusesANullFontAndDestroyClearsThePointerOnce)
{
    // While in scope, the capture collects log output, which the test then searches for message
    // text.
    vt::LogCapture log;
    EXPECT_EQ(k_gui_new_ctx(NULL), nullptr);
    EXPECT_TRUE(log.contains("default_font"));
    k_gui_destroy_ctx(&ctx);
    EXPECT_EQ(ctx, nullptr);
    log.clear();
    k_gui_destroy_ctx(&ctx);
    EXPECT_TRUE(log.contains("ctx && *ctx"));
}

// Windows and widgets draw ids from separate counters, each starting at 1. An id once handed out
// is not given again, even if its widget never reached the registry.
TEST_F(GuiCtx, WindowsAndWidgetsCountFromOneEachAndIdsAreNeverReused)
{
    const int win = k_gui_add_window(ctx, "First", 10, 20, 300, 200);
    EXPECT_EQ(win, 1);
    const int w1 = add(win, K_GUI_KIND_BUTTON, 0, 0, 50, 20);
    EXPECT_EQ(w1, 1);
    // Lookups answer null for the "no widget" id -1 and for 2, an id not yet issued.
    ASSERT_NE(k_gui_get_widget(ctx, 1), nullptr);
    EXPECT_EQ(k_gui_get_widget(ctx, 1)->kind, K_GUI_KIND_BUTTON);
    EXPECT_EQ(k_gui_get_window(ctx, 1)->id, 1);
    EXPECT_EQ(k_gui_get_widget(ctx, -1), nullptr);
    EXPECT_EQ(k_gui_get_widget(ctx, 2), nullptr);

    /* A widget whose creation fails after taking its id leaves that id unused. */
    K_GUI_WIDGET *lost = _new_widget(ctx, K_GUI_KIND_LABEL, 0, 0, 1, 1);
    // _new_widget assigns the id from the counter, so this unattached widget holds 2 at this
    // point.
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(lost->id, 2);
    // The widget is freed without ever being attached, yet the counter has already moved on. The
    // next widget therefore gets 3 and id 2 stays unused.
    _free_widget(lost);
    EXPECT_EQ(add(win, K_GUI_KIND_LABEL, 0, 30, 50, 20), 3);
    // The window counter is separate: the second window gets 2 even though the widget counter
    // stands at 3.
    EXPECT_EQ(k_gui_add_window(ctx, "Second", 0, 0, 100, 100), 2);
}

// The widget registry maps id text to widget pointers. When it refuses an entry, the add call
// undoes the attach and returns -1.
TEST_F(GuiCtx, AWidgetTheRegistryRefusesIsTakenOutAgainAndReportedAsAFailure)
{
    const int win = k_gui_add_window(ctx, "W", 0, 0, 300, 200);
    ASSERT_EQ(add(win, K_GUI_KIND_BUTTON, 0, 0, 10, 10), 1);
    /* The registry refuses a pointer under a key that already holds a number. */
    ASSERT_TRUE(ht_put_int(ctx->widget_table, "2", 7));
    vt::LogCapture log;
    // Key "2" already holds a number, and 2 is the id this widget takes, so registration fails and
    // the log names the widget.
    EXPECT_EQ(add(win, K_GUI_KIND_BUTTON, 0, 20, 10, 10), -1);
    EXPECT_TRUE(log.contains("widget 2 could not be entered into the registry"));
    // The window's widget list still holds only the first button, so the refused widget was taken
    // out again.
    EXPECT_EQ(k_gui_get_window(ctx, win)->widgets->nb_items, 1u);
    // The refused widget consumed id 2, so the next one is 3.
    EXPECT_EQ(add(win, K_GUI_KIND_BUTTON, 0, 40, 10, 10), 3);
    // Checking y = 40 confirms that id 3 resolves to this third button, not the refused one.
    EXPECT_EQ(k_gui_get_widget(ctx, 3)->y, 40);
}

// Attaching a widget stores its rectangle as fractions of its window's size, copies the context's
// default theme, and sets frame_needed.
TEST_F(GuiCtx, AttachingRegistersNormalisesAndAsksForAFrame)
{
    const int win = k_gui_add_window(ctx, "W", 0, 0, 400, 200);
    ctx->frame_needed = 0;
    const int id = add(win, K_GUI_KIND_BUTTON, 100, 50, 200, 20);
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(ctx->frame_needed, 1);
    // In the 400 x 200 window, x 100 / 400 = 0.25, y 50 / 200 = 0.25, w 200 / 400 = 0.5 and h 20 /
    // 200 = 0.1.
    EXPECT_FLOAT_EQ(w->norm_x, 0.25f);
    EXPECT_FLOAT_EQ(w->norm_y, 0.25f);
    EXPECT_FLOAT_EQ(w->norm_w, 0.5f);
    EXPECT_FLOAT_EQ(w->norm_h, 0.1f);
    EXPECT_EQ(w->visible, 1);
    EXPECT_EQ(w->enabled, 1);
    // The theme is compared byte for byte with the context default, so every field is copied.
    EXPECT_EQ(memcmp(&w->theme, &ctx->default_theme, sizeof(K_GUI_THEME)), 0);

    /* A window of width 0 leaves the normalised rectangle at zero. */
    const int flat = k_gui_add_window(ctx, "Flat", 0, 0, 0, 100);
    // With a window width of 0 nothing is divided. The four fractions are summed so a single check
    // covers them all.
    K_GUI_WIDGET *z = k_gui_get_widget(ctx, add(flat, K_GUI_KIND_LABEL, 10, 10, 10, 10));
    ASSERT_NE(z, nullptr);
    EXPECT_FLOAT_EQ(z->norm_x + z->norm_y + z->norm_w + z->norm_h, 0);
}

TEST_F(GuiCtx, SetRectMakesNegativeSizesZeroAndNormalisesAgainstItsWindow)
{
    const int win = k_gui_add_window(ctx, "W", 0, 0, 200, 100);
    const int id = add(win, K_GUI_KIND_BUTTON, 0, 0, 10, 10);
    // The OPEN bit is cleared to show that set_rect still asks for a frame when the widget's
    // window is closed.
    k_gui_get_window(ctx, win)->state &= ~K_GUI_WSTATE_OPEN;
    ctx->frame_needed = 0;
    // In the 200 x 100 window, x 50 / 200 = 0.25 and h 40 / 100 = 0.4. The width -5 becomes 0, so
    // norm_w is 0.
    k_gui_widget_set_rect(ctx, id, 50, 25, -5, 40);
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    EXPECT_FLOAT_EQ(w->w, 0);
    EXPECT_FLOAT_EQ(w->h, 40);
    EXPECT_FLOAT_EQ(w->norm_w, 0);
    EXPECT_FLOAT_EQ(w->norm_x, 0.25f);
    EXPECT_FLOAT_EQ(w->norm_h, 0.4f);
    EXPECT_EQ(ctx->frame_needed, 1);
    // Id 99 does not exist; the call must return without touching any widget.
    k_gui_widget_set_rect(ctx, 99, 1, 1, 1, 1);
}

// Each of these setters compares the incoming value with the stored one, and only a difference
// sets frame_needed.
TEST_F(GuiCtx, VisibleEnabledRectAndThemeAreStoredAsGivenAndAskForAFrameOnlyWhenTheyChange)
{
    const int win = k_gui_add_window(ctx, "W", 0, 0, 200, 100);
    const int id = add(win, K_GUI_KIND_BUTTON, 0, 0, 10, 10);
    K_GUI_WIDGET *w = k_gui_get_widget(ctx, id);
    ctx->frame_needed = 0;
    /* what the window's builders set again on every frame */
    k_gui_widget_set_enabled(ctx, id, w->enabled);
    k_gui_widget_set_visible(ctx, id, w->visible);
    k_gui_widget_set_rect(ctx, id, w->x, w->y, w->w, w->h);
    const K_GUI_THEME same = w->theme;
    k_gui_widget_set_theme(ctx, id, &same);
    EXPECT_EQ(ctx->frame_needed, 0);

    k_gui_widget_set_enabled(ctx, id, 0);
    EXPECT_EQ(k_gui_widget_get_enabled(ctx, id), 0);
    EXPECT_EQ(ctx->frame_needed, 1);
    ctx->frame_needed = 0;
    // A visible value of 5 is stored as it is, not reduced to 1.
    k_gui_widget_set_visible(ctx, id, 5);
    EXPECT_EQ(w->visible, 5);
    EXPECT_EQ(ctx->frame_needed, 1);
    ctx->frame_needed = 0;
    // Only x changes, from 0 to 1, and that one change is enough to ask for a frame.
    k_gui_widget_set_rect(ctx, id, 1, 0, 10, 10);
    EXPECT_EQ(ctx->frame_needed, 1);
    ctx->frame_needed = 0;
    K_GUI_THEME other = same;
    // A single theme field that differs is treated as a change.
    other.bg_normal = al_map_rgb(1, 2, 3);
    k_gui_widget_set_theme(ctx, id, &other);
    EXPECT_EQ(ctx->frame_needed, 1);
    // An unknown id reads as disabled.
    EXPECT_EQ(k_gui_widget_get_enabled(ctx, 77), 0);
}

/* Every setter stores its value and asks for a frame only when the value differs from what is held: the windows'
 * builders set the same values again on every pass, and those passes must not draw. A text longer than its
 * fixed buffer is compared as the part the buffer keeps. */
TEST_F(GuiCtx, SettersAskForAFrameOnlyWhenTheValueChanges)
{
    const int win = k_gui_add_window(ctx, "W", 0, 0, 400, 300);
    // The remaining arguments after the shape are passed as NULL in each add call here.
    const int button = k_gui_add_button(ctx, win, "b", 0, 0, 60, 20, K_GUI_SHAPE_SQUARE, NULL, NULL);
    const int check = k_gui_add_checkbox(ctx, win, "c", 0, 30, 60, 20, 0, NULL, NULL);
    const int label = k_gui_add_label(ctx, win, "l", 0, 60, 60, 20, 0);
    const int slider = k_gui_add_slider(ctx, win, 0, 90, 100, 20, 0, 10, 0, 0, NULL, NULL);
    const int split = k_gui_add_splitpane(ctx, win, 0, 120, 200, 60, 0, 0.5f, NULL, NULL);
    const int menu = k_gui_add_dropmenu(ctx, win, "m", 100, 0, 60, 20, NULL, NULL);
    const int grid = k_gui_add_datagrid(ctx, win, 200, 0, 150, 100, NULL, NULL);
    // A column is needed before any row, and two rows make row 1 a valid target for the selection
    // setter.
    k_gui_datagrid_add_column(ctx, grid, "a", 50);
    const char *row[] = {"x"};
    k_gui_datagrid_add_row(ctx, grid, row);
    k_gui_datagrid_add_row(ctx, grid, row);
    // Three times the label buffer size makes the setter truncate the text. On the second call the
    // stored truncated text equals the incoming text up to the buffer's length, so no frame is
    // requested.
    const std::string long_text(3 * K_GUI_LABEL_MAX, 'w');
    // Each entry pairs a label for failure messages with a setter that writes a value different
    // from what the widget currently holds.
    const struct {
        const char *what;
        std::function<void()> set;
    } setters[] = {
        {"button label", [&] { k_gui_button_set_label(ctx, button, "other"); }},
        {"button label longer than its buffer", [&] { k_gui_button_set_label(ctx, button, long_text.c_str()); }},
        {"button glyph", [&] { k_gui_button_set_glyph(ctx, button, K_GUI_GLYPH_NONE + 1); }},
        {"checkbox", [&] { k_gui_checkbox_set_checked(ctx, check, 1); }},
        {"label link", [&] { k_gui_label_set_link(ctx, label, "https://example.test/"); }},
        {"slider value", [&] { k_gui_slider_set_value(ctx, slider, 7); }},
        {"split ratio", [&] { k_gui_splitpane_set_ratio(ctx, split, 0.25f); }},
        {"menu label", [&] { k_gui_dropmenu_set_label(ctx, menu, "menu"); }},
        {"grid selection", [&] { k_gui_datagrid_set_selected(ctx, grid, 1); }},
        {"window caption", [&] { k_gui_window_set_caption(ctx, win, "caption"); }},
        {"window flags", [&] { k_gui_window_set_flags(ctx, win, K_GUI_WINDOW_CLOSE_BUTTON); }},
    };
    // Each setter runs twice. The first call changes the value and must set frame_needed; the
    // second repeats the same value and must leave it at 0.
    for (const auto &s : setters) {
        ctx->frame_needed = 0;
        s.set();
        EXPECT_EQ(ctx->frame_needed, 1) << s.what << ": the first time changes it";
        ctx->frame_needed = 0;
        s.set();
        EXPECT_EQ(ctx->frame_needed, 0) << s.what << ": the same again";
    }
    // The stored label keeps K_GUI_LABEL_MAX - 1 bytes, leaving room for the terminator.
    EXPECT_EQ(strlen(k_gui_button_get_label(ctx, button)), (size_t)K_GUI_LABEL_MAX - 1);
}

// Focus moves the FOCUSED bit from the old widget to the new one, and for an open window brings
// that window to the top of the list.
TEST_F(GuiCtx, FocusMovesTheFocusedBitAndRaisesOnlyAnOpenWindow)
{
    vt::FakeClock clock(500.0);
    const int back = k_gui_add_window(ctx, "Back", 0, 0, 200, 100);
    const int front = k_gui_add_window(ctx, "Front", 0, 0, 200, 100);
    // The last argument sizes the widget's data record, so the text area gets a
    // K_GUI_TEXTAREA_DATA to write last_input_time into.
    const int area = add(back, K_GUI_KIND_TEXTAREA, 0, 0, 100, 20, sizeof(K_GUI_TEXTAREA_DATA));
    const int button = add(front, K_GUI_KIND_BUTTON, 0, 0, 100, 20);

    k_gui_set_focus(ctx, button);
    EXPECT_EQ(ctx->focused_widget, button);
    EXPECT_TRUE(k_gui_get_widget(ctx, button)->state & K_GUI_STATE_FOCUSED);

    clock.set(512.5);
    k_gui_set_focus(ctx, area);
    EXPECT_FALSE(k_gui_get_widget(ctx, button)->state & K_GUI_STATE_FOCUSED);
    EXPECT_TRUE(k_gui_get_widget(ctx, area)->state & K_GUI_STATE_FOCUSED);
    EXPECT_DOUBLE_EQ(((K_GUI_TEXTAREA_DATA *)k_gui_get_widget(ctx, area)->data)->last_input_time, 512.5);
    // The last entry of ctx->windows is the window on top. Focusing the text area raised "Back"
    // above "Front".
    EXPECT_EQ(((K_GUI_WINDOW *)ctx->windows->end->ptr)->id, back);

    /* A widget of a closed window takes the focus, but its window stays where it is. */
    k_gui_get_window(ctx, front)->state &= ~K_GUI_WSTATE_OPEN;
    // "Front" is no longer open. The button still takes focus, but its window is not raised, so
    // "Back" stays last.
    k_gui_set_focus(ctx, button);
    EXPECT_EQ(ctx->focused_widget, button);
    EXPECT_EQ(((K_GUI_WINDOW *)ctx->windows->end->ptr)->id, back);

    vt::LogCapture log;
    // An unknown id is logged and clears the focus completely; the button also loses its FOCUSED
    // bit.
    k_gui_set_focus(ctx, 42);
    EXPECT_TRUE(log.contains("k_gui_set_focus: widget 42 not found"));
    EXPECT_EQ(ctx->focused_widget, -1);
    EXPECT_FALSE(k_gui_get_widget(ctx, button)->state & K_GUI_STATE_FOCUSED);

    k_gui_set_focus(ctx, area);
    // -1 means no focus: the field becomes -1 and the text area's bit is cleared.
    k_gui_set_focus(ctx, -1);
    EXPECT_EQ(ctx->focused_widget, -1);
    EXPECT_FALSE(k_gui_get_widget(ctx, area)->state & K_GUI_STATE_FOCUSED);
}

// k_gui_needs_redraw answers 1 only when something visible would differ from the last drawn frame:
// a request, a due animation change, or a caret turning on or off.
TEST_F(GuiCtx, AFrameIsDueOnlyWhenItWouldShowSomethingTheLastOneDidNot)
{
    vt::FakeClock clock(100.0);
    const int win = k_gui_add_window(ctx, "W", 0, 0, 200, 100);
    const int area = add(win, K_GUI_KIND_TEXTAREA, 0, 0, 100, 20, sizeof(K_GUI_TEXTAREA_DATA));
    const int button = add(win, K_GUI_KIND_BUTTON, 0, 30, 100, 20, sizeof(K_GUI_BUTTON_DATA));
    // frame_needed starts at 1, so the first frame is due.
    EXPECT_EQ(k_gui_needs_redraw(ctx), 1) << "the first frame";
    // The memory target gives k_gui_draw a bitmap to draw into without a display.
    vt::MemoryTarget target(200, 100);
    // Drawing clears frame_needed, and with no timed change nothing further is due.
    k_gui_draw(ctx);
    EXPECT_EQ(ctx->frame_needed, 0);
    EXPECT_EQ(k_gui_needs_redraw(ctx), 0);
    clock.set(200.0);
    EXPECT_EQ(k_gui_needs_redraw(ctx), 0) << "time alone changes nothing here";
    // An explicit request sets the flag again.
    k_gui_request_redraw(ctx);
    EXPECT_EQ(k_gui_needs_redraw(ctx), 1);
    k_gui_draw(ctx);

    /* An animation's change is due once its time came, until a frame at or after it has been drawn; two
     * changes pending at once (a flash ending, a tooltip showing later) are each drawn. */
    _anim_change_at(ctx, 200.4);
    _anim_change_at(ctx, 200.2);
    EXPECT_DOUBLE_EQ(ctx->next_anim_time, 200.4);
    EXPECT_EQ(k_gui_needs_redraw(ctx), 0) << "nothing changes before";
    // At 200.1 neither change has come due.
    clock.set(200.1);
    EXPECT_EQ(k_gui_needs_redraw(ctx), 0);
    clock.set(200.3);
    // At 200.3 the 200.2 change is due. After that frame nothing is due until the clock passes
    // 200.4.
    EXPECT_EQ(k_gui_needs_redraw(ctx), 1) << "the first change came";
    k_gui_draw(ctx);
    EXPECT_EQ(k_gui_needs_redraw(ctx), 0);
    clock.set(200.5);
    EXPECT_EQ(k_gui_needs_redraw(ctx), 1) << "the second change came";
    k_gui_draw(ctx);
    EXPECT_EQ(k_gui_needs_redraw(ctx), 0);
    /* More changes than slots: none is lost, the earliest is drawn with a later one. */
    for (int i = 1; i <= 12; i++)
        _anim_change_at(ctx, 201.0 + i * 0.01);
    // The twelve changes fall at 201.01 through 201.12, all before 201.2. One frame covers them,
    // and afterwards none is still due.
    clock.set(201.2);
    EXPECT_EQ(k_gui_needs_redraw(ctx), 1);
    k_gui_draw(ctx);
    EXPECT_EQ(k_gui_needs_redraw(ctx), 0);

    /* A focused button does not blink; a focused text area's caret does, half a period lit. */
    k_gui_set_focus(ctx, button);
    // A focused button adds no timed change, so after this frame nothing is due, even with the
    // clock moved back to 201.0.
    k_gui_draw(ctx);
    clock.set(201.0);
    EXPECT_EQ(k_gui_needs_redraw(ctx), 0);
    k_gui_set_focus(ctx, area);
    ctx->frame_needed = 0;
    // frame_needed was zeroed, so the answer of 1 comes from the caret, which the last frame did
    // not show.
    EXPECT_EQ(k_gui_needs_redraw(ctx), 1) << "the caret appears";
    k_gui_draw(ctx);
    const double lit_at = k_gui_clock_now();
    // If the style gives no positive blink period, the test uses 1 s to compute its sample times.
    const float period = ctx->style.textarea_cursor_blink_period > 0 ? ctx->style.textarea_cursor_blink_period : 1;
    // The caret is lit for the first half of each period. At 0.2 of a period it is still lit; at
    // 0.7 it has gone out; at 0.9 it is still out; at 1.1 it is lit again. Each switch makes
    // exactly one frame due.
    clock.set(lit_at + period * 0.2);
    EXPECT_EQ(k_gui_needs_redraw(ctx), 0) << "still lit";
    clock.set(lit_at + period * 0.7);
    EXPECT_EQ(k_gui_needs_redraw(ctx), 1) << "the caret went out";
    k_gui_draw(ctx);
    clock.set(lit_at + period * 0.9);
    EXPECT_EQ(k_gui_needs_redraw(ctx), 0);
    clock.set(lit_at + period * 1.1);
    EXPECT_EQ(k_gui_needs_redraw(ctx), 1) << "lit again";
    k_gui_draw(ctx);
    k_gui_set_focus(ctx, -1);
    ctx->frame_needed = 0;
    // With focus removed, the caret drawn in the last frame must disappear, so a frame is due even
    // though frame_needed is 0.
    EXPECT_EQ(k_gui_needs_redraw(ctx), 1) << "the caret left with the focus";
    // Without a context, needs_redraw answers 1.
    EXPECT_EQ(k_gui_needs_redraw(NULL), 1);
}

// A double-click time of zero or less is stored as 0, and a negative radius as 0. The query
// functions only read double_clicked_widget.
TEST_F(GuiCtx, DoubleClickSettingsSwitchOffOrClampAndAnswerForTheLastEvent)
{
    const struct {
        double in;
        double stored;
    } times[] = {{0.25, 0.25}, {0, 0}, {-1, 0}};
    // 0.25 is stored as given; both 0 and -1 are stored as 0.
    for (const auto &t : times) {
        k_gui_set_double_click_time(ctx, t.in);
        EXPECT_DOUBLE_EQ(ctx->double_click_time, t.stored) << t.in;
    }
    k_gui_set_double_click_radius(ctx, -3);
    EXPECT_EQ(ctx->double_click_radius, 0);
    k_gui_set_double_click_radius(ctx, 9);
    EXPECT_EQ(ctx->double_click_radius, 9);

    // Setting the field by hand stands for the result of the last event.
    ctx->double_clicked_widget = 5;
    EXPECT_EQ(k_gui_double_clicked_widget(ctx), 5);
    EXPECT_EQ(k_gui_was_double_click(ctx, 5), 1);
    EXPECT_EQ(k_gui_was_double_click(ctx, 4), 0);
    ctx->double_clicked_widget = -1;
    // -1 never counts as double-clicked, even when the field itself holds -1.
    EXPECT_EQ(k_gui_was_double_click(ctx, -1), 0);
    // Without a context, the query answers -1.
    EXPECT_EQ(k_gui_double_clicked_widget(NULL), -1);
}

// Windows added later lie in front. The hovered widget is the first HOVER or ACTIVE widget, in
// list order, of the frontmost window that has one.
TEST_F(GuiCtx, HoveredWidgetIsTheFirstLitOneOfTheFrontmostOpenWindow)
{
    const int back = k_gui_add_window(ctx, "Back", 0, 0, 200, 100);
    const int front = k_gui_add_window(ctx, "Front", 0, 0, 200, 100);
    const int b1 = add(back, K_GUI_KIND_BUTTON, 0, 0, 10, 10);
    const int f1 = add(front, K_GUI_KIND_BUTTON, 0, 0, 10, 10);
    const int f2 = add(front, K_GUI_KIND_BUTTON, 0, 20, 10, 10);
    EXPECT_EQ(k_gui_hovered_widget(ctx), -1);
    k_gui_get_widget(ctx, b1)->state = K_GUI_STATE_HOVER;
    k_gui_get_widget(ctx, f2)->state = K_GUI_STATE_ACTIVE;
    // b1 is HOVER but lies in the back window. f2's ACTIVE state counts as lit, and the front
    // window wins.
    EXPECT_EQ(k_gui_hovered_widget(ctx), f2);
    k_gui_get_widget(ctx, f1)->state = K_GUI_STATE_HOVER;
    // f1 comes before f2 in the front window's list, so f1 wins once it is lit.
    EXPECT_EQ(k_gui_hovered_widget(ctx), f1);
    /* Disabled or hidden widgets are passed over, a minimised window is not, a closed one is. */
    k_gui_widget_set_enabled(ctx, f1, 0);
    k_gui_widget_set_visible(ctx, f2, 0);
    // f1 is disabled and f2 hidden, so the front window offers nothing and the search falls
    // through to b1 in the back window.
    EXPECT_EQ(k_gui_hovered_widget(ctx), b1);
    k_gui_widget_set_visible(ctx, f2, 1);
    k_gui_get_window(ctx, front)->state |= K_GUI_WSTATE_MINIMIZED;
    // A minimised window is still searched, so f2 is found again.
    EXPECT_EQ(k_gui_hovered_widget(ctx), f2);
    k_gui_get_window(ctx, front)->state &= ~K_GUI_WSTATE_OPEN;
    // Clearing OPEN removes the front window from the search, so b1 is found.
    EXPECT_EQ(k_gui_hovered_widget(ctx), b1);
}

TEST_F(GuiCtx, CursorRequestsWaitWhileTheButtonIsHeldAndACustomCursorWins)
{
    ALLEGRO_MOUSE_CURSOR *custom = (ALLEGRO_MOUSE_CURSOR *)0x1; /* never shown: there is no display */
    // While the mouse button is held, a request is stored in requested_cursor but not applied. The
    // getter keeps reporting the applied default cursor with no custom pointer.
    ctx->button_down = 1;
    k_gui_set_cursor(ctx, ALLEGRO_SYSTEM_MOUSE_CURSOR_RESIZE_E, NULL);
    EXPECT_EQ(ctx->requested_cursor, ALLEGRO_SYSTEM_MOUSE_CURSOR_RESIZE_E);
    // shown starts non-null to prove the getter writes null into it.
    ALLEGRO_MOUSE_CURSOR *shown = custom;
    EXPECT_EQ(k_gui_get_cursor(ctx, &shown), ALLEGRO_SYSTEM_MOUSE_CURSOR_DEFAULT);
    EXPECT_EQ(shown, nullptr);

    ctx->button_down = 0;
    // With the button released, the custom pointer is applied. The system id stays at the default,
    // and the custom pointer is what get_cursor returns.
    k_gui_set_cursor(ctx, ALLEGRO_SYSTEM_MOUSE_CURSOR_RESIZE_E, custom);
    EXPECT_EQ(k_gui_get_cursor(ctx, &shown), ALLEGRO_SYSTEM_MOUSE_CURSOR_DEFAULT);
    EXPECT_EQ(shown, custom);
    // Applying a system cursor with no custom pointer replaces the custom one, so shown becomes
    // null again.
    _apply_cursor(ctx, ALLEGRO_SYSTEM_MOUSE_CURSOR_RESIZE_N, NULL);
    EXPECT_EQ(k_gui_get_cursor(ctx, &shown), ALLEGRO_SYSTEM_MOUSE_CURSOR_RESIZE_N);
    EXPECT_EQ(shown, nullptr);
    // Without a context, the getter answers the default cursor and a null pointer.
    EXPECT_EQ(k_gui_get_cursor(NULL, &shown), ALLEGRO_SYSTEM_MOUSE_CURSOR_DEFAULT);
    EXPECT_EQ(shown, nullptr);
}

// A window's normalised rectangle is its pixel rectangle divided by the display size, or by
// ref_display_w when that is set. Its widgets are renormalised only under the MOVE_RESIZE policy.
TEST_F(GuiCtx, WindowNormalisationFollowsTheReferenceSizeAndWidgetsOnlyUnderMoveResize)
{
    const int win = k_gui_add_window(ctx, "W", 100, 50, 400, 200);
    K_GUI_WINDOW *w = k_gui_get_window(ctx, win);
    const int id = add(win, K_GUI_KIND_BUTTON, 40, 20, 40, 20);
    K_GUI_WIDGET *b = k_gui_get_widget(ctx, id);

    // The display size is still 0, so the window's fractions stay 0.
    _window_update_normalized(ctx, w); /* no display size yet: nothing */
    EXPECT_FLOAT_EQ(w->norm_w, 0);

    ctx->display_w = 1000;
    ctx->display_h = 500;
    // On a 1000 x 500 display: x 100 / 1000 = 0.1, y 50 / 500 = 0.1, w 400 / 1000 = 0.4 and h 200
    // / 500 = 0.4.
    _window_update_normalized(ctx, w);
    EXPECT_FLOAT_EQ(w->norm_x, 0.1f);
    EXPECT_FLOAT_EQ(w->norm_y, 0.1f);
    EXPECT_FLOAT_EQ(w->norm_w, 0.4f);
    EXPECT_FLOAT_EQ(w->norm_h, 0.4f);

    // With a reference width of 2000, x becomes 100 / 2000 = 0.05, while y is still divided by
    // 500.
    ctx->ref_display_w = 2000;
    // The button's pixel x changes, but under policy 0 its norm_x keeps the 40 / 400 = 0.1
    // computed at attach time.
    b->x = 200;
    _window_update_normalized(ctx, w);
    EXPECT_FLOAT_EQ(w->norm_x, 0.05f);
    EXPECT_FLOAT_EQ(w->norm_y, 0.1f);
    EXPECT_FLOAT_EQ(b->norm_x, 0.1f); /* policy 0 leaves the widgets */
    w->resize_policy = K_GUI_RESIZE_POLICY_MOVE_RESIZE;
    _window_update_normalized(ctx, w);
    // Under MOVE_RESIZE the widget is renormalised against its window: 200 / 400 = 0.5.
    EXPECT_FLOAT_EQ(b->norm_x, 0.5f);
}

/* Counts the calls of the stand-in kind's release hook and of a custom widget's destroy callback. */
int released = 0;
void count_release(K_GUI_WIDGET *)
{
    // The counter is global because the hook receives only the widget.
    released++;
}
// This is the custom widget's destroy callback; user_data points at the test's own counter.
void count_destroy(void *user)
{
    *(int *)user += 1;
}

// Each widget gets a heap data record with heap buffers of its own. Destroying the context must
// free all of them and call both the custom destroy callback and the kind's release hook.
TEST_F(GuiCtx, ReleasingWidgetsFreesEveryBufferTheirKindRecordsOwn)
{
    const int win = k_gui_add_window(ctx, "W", 0, 0, 200, 100);
    int destroyed = 0;

    const K_GUI_KIND_ENTRY stand_in = {K_GUI_KIND_HEXVIEW, "hexview", NULL, NULL, NULL, NULL, NULL, count_release,
                                       {NULL}, 0, NULL, {}};
    const K_GUI_KIND_ENTRY *old = _kind_set_entry(K_GUI_KIND_HEXVIEW, &stand_in);
    // The counter is reset before counting because it is a global.
    released = 0;

    auto *custom = (K_GUI_CUSTOM_DATA *)calloc(1, sizeof(K_GUI_CUSTOM_DATA));
    custom->on_destroy = count_destroy;
    custom->user_data = &destroyed;
    auto *list = (K_GUI_LISTBOX_DATA *)calloc(1, sizeof(K_GUI_LISTBOX_DATA));
    // _items_grow returns 1 once it has allocated an item buffer, giving the list a buffer that
    // must be freed.
    ASSERT_EQ(_items_grow(&list->items, &list->item_count, &list->item_capacity), 1);
    auto *radio = (K_GUI_RADIOLIST_DATA *)calloc(1, sizeof(K_GUI_RADIOLIST_DATA));
    ASSERT_EQ(_items_grow(&radio->items, &radio->item_count, &radio->item_capacity), 1);
    auto *combo = (K_GUI_COMBOBOX_DATA *)calloc(1, sizeof(K_GUI_COMBOBOX_DATA));
    ASSERT_EQ(_items_grow(&combo->items, &combo->item_count, &combo->item_capacity), 1);
    auto *menu = (K_GUI_DROPMENU_DATA *)calloc(1, sizeof(K_GUI_DROPMENU_DATA));
    menu->entries = (K_GUI_DROPMENU_ENTRY *)calloc(3, sizeof(K_GUI_DROPMENU_ENTRY));
    auto *area = (K_GUI_TEXTAREA_DATA *)calloc(1, sizeof(K_GUI_TEXTAREA_DATA));
    area->text = strdup("text");
    area->placeholder = strdup("hint");
    area->suggest_items = (K_GUI_LISTITEM *)calloc(K_GUI_SUGGEST_MAX_ITEMS, sizeof(K_GUI_LISTITEM));
    auto *hex = (K_GUI_HEXVIEW_DATA *)calloc(1, sizeof(K_GUI_HEXVIEW_DATA));
    hex->data = (unsigned char *)malloc(16);
    auto *syntax = (K_GUI_SYNTAXVIEW_DATA *)calloc(1, sizeof(K_GUI_SYNTAXVIEW_DATA));
    syntax->text = strdup("GET / HTTP/1.1");
    auto *md = (K_GUI_MARKDOWNVIEW_DATA *)calloc(1, sizeof(K_GUI_MARKDOWNVIEW_DATA));
    md->text = strdup("# doc");
    md->plain = strdup("doc");
    md->pending_link = strdup("https://example.invalid/");
    auto *grid = (K_GUI_DATAGRID_DATA *)calloc(1, sizeof(K_GUI_DATAGRID_DATA));
    // The grid holds 2 columns and 3 rows, so 6 cells are filled. Columns have capacity 4 and rows
    // capacity 16, hence 16 * 2 cell slots.
    grid->ncols = 2;
    grid->nrows = 3;
    grid->cols = (K_GUI_DATAGRID_COL *)calloc(4, sizeof(K_GUI_DATAGRID_COL));
    grid->col_order = (size_t *)calloc(4, sizeof(size_t));
    grid->cells = (char **)calloc(16 * 2, sizeof(char *));
    for (int i = 0; i < 6; i++)
        grid->cells[i] = strdup("cell");
    grid->row_sel = (unsigned char *)calloc(16, 1);
    grid->row_color = (ALLEGRO_COLOR *)calloc(16, sizeof(ALLEGRO_COLOR));
    grid->row_has_color = (unsigned char *)calloc(16, 1);

    const struct {
        int kind;
        void *data;
    } widgets[] = {{K_GUI_KIND_CUSTOM, custom},    {K_GUI_KIND_LISTBOX, list},       {K_GUI_KIND_RADIOLIST, radio},
                   {K_GUI_KIND_COMBOBOX, combo},   {K_GUI_KIND_DROPMENU, menu},      {K_GUI_KIND_TEXTAREA, area},
                   {K_GUI_KIND_HEXVIEW, hex},      {K_GUI_KIND_SYNTAXVIEW, syntax},  {K_GUI_KIND_MARKDOWNVIEW, md},
                   {K_GUI_KIND_DATAGRID, grid}};
    // Widget ids start at 1 in this window, so the custom widget is 1 and the list box is 2. Each
    // data record is handed to its widget by the attach.
    for (const auto &w : widgets) {
        K_GUI_WIDGET *wgt = _new_widget(ctx, w.kind, 0, 0, 10, 10);
        ASSERT_GE(_widget_attach(ctx, k_gui_get_window(ctx, win), wgt, w.data), 1);
    }
    // The list box also gets a tooltip string, which destroy must free with the rest.
    k_gui_get_widget(ctx, 2)->tooltip = strdup("tip");
    k_gui_destroy_ctx(&ctx);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(released, 1);
    // The real hexview entry is restored so later tests use it.
    _kind_set_entry(K_GUI_KIND_HEXVIEW, old);
    /* The sanitizer build reports any buffer left behind. */
}

} // namespace
