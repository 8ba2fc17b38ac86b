/* Windows: creation and ids, geometry a layout left waiting, opening and closing (and what closing takes
 * down with the window), minimising and maximising with the restore rectangle, autofit and fitting, the content
 * size, the scrollbar decision and the setters. No X server. */
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "gui_fixture.h"
#include "log_capture.h"

namespace {

// Fixture built on the shared context test, which supplies ctx, font and add_with; the helpers
// below build windows, widgets and pending geometry directly against that context.
class GuiWindow : public vt::GuiContextTest {
protected:
    // Any widget kind would give a rectangle; a progress bar serves as a plain box whose extent
    // counts toward content size, autofit and fitting until it is hidden.
    int add_box(int window, float x, float y, float w, float h)
    {
        return add_with<K_GUI_PROGRESSBAR_DATA>(window, K_GUI_KIND_PROGRESSBAR, x, y, w, h);
    }

    /* Replaces the pending geometry with the given entries (the context frees the array). */
    void pending(std::initializer_list<K_GUI_PENDING_GEOM> entries)
    {
        // The old array is freed before the new one is allocated, because the context frees
        // whatever this pointer holds; calloc zeroes every entry, so each starts with consumed
        // cleared.
        free(ctx->pending_layout);
        ctx->pending_layout = (K_GUI_PENDING_GEOM *)calloc(entries.size(), sizeof(K_GUI_PENDING_GEOM));
        int i = 0;
        for (const K_GUI_PENDING_GEOM &g : entries)
            ctx->pending_layout[i++] = g;
        // The count is set from the number of entries copied, so it always matches the array just
        // filled; an empty list gives a count of zero.
        ctx->pending_layout_count = i;
    }
    // Builds one entry from a zeroed struct, so consumed and any unnamed field start at zero;
    // snprintf cuts a long title to the field and always terminates it.
    static K_GUI_PENDING_GEOM geom(const char *title, float x, float y, float w, float h, int state)
    {
        K_GUI_PENDING_GEOM g = {};
        snprintf(g.title, sizeof(g.title), "%s", title);
        g.x = x;
        g.y = y;
        g.w = w;
        g.h = h;
        g.state = state;
        return g;
    }

    // Returns null for an unknown id; the tests dereference it directly, so they use it only with
    // ids they just created.
    K_GUI_WINDOW *win(int id) { return k_gui_get_window(ctx, id); }

};

// Checks all four rectangle fields at once and tags each failure with the case name, because the
// table-driven tests run many cases in one test.
void expect_rect(const K_GUI_WINDOW *w, float x, float y, float width, float height, const char *what)
{
    EXPECT_FLOAT_EQ(w->x, x) << what;
    EXPECT_FLOAT_EQ(w->y, y) << what;
    EXPECT_FLOAT_EQ(w->w, width) << what;
    EXPECT_FLOAT_EQ(w->h, height) << what;
}

TEST_F(GuiWindow, ANewWindowIsOpenDockedAndCarriesTheContextsDefaults)
{
    // Cleared first so the last check proves that creating a window asks for a frame.
    ctx->frame_needed = 0;
    const int a = k_gui_add_window(ctx, "Tools", 10, 20, 300, 200);
    // The first window of a fresh context gets id 1, not 0.
    ASSERT_EQ(a, 1);
    const K_GUI_WINDOW *w = win(a);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->title, "Tools");
    EXPECT_STREQ(w->caption, "");
    expect_rect(w, 10, 20, 300, 200, "creation");
    EXPECT_FLOAT_EQ(w->title_h, 28);
    EXPECT_FLOAT_EQ(w->min_w, 120);
    EXPECT_FLOAT_EQ(w->min_h, 60);
    EXPECT_EQ(w->state, K_GUI_WSTATE_OPEN);
    EXPECT_EQ(w->flags, 0);
    EXPECT_EQ(w->z_order, K_GUI_ZORDER_NORMAL);
    EXPECT_EQ(w->wheel_scrollbar, -1);
    EXPECT_FLOAT_EQ(w->anchor_x, 10);
    EXPECT_FLOAT_EQ(w->anchor_y, 20);
    EXPECT_FLOAT_EQ(w->docked_w, 300);
    EXPECT_FLOAT_EQ(w->docked_h, 200);
    // INT_MIN in both coordinates means no remembered native position yet.
    EXPECT_EQ(w->native_pos_x, INT_MIN);
    EXPECT_EQ(w->native_pos_y, INT_MIN);
    EXPECT_EQ(w->display, nullptr);
    // The window's themes must be byte-for-byte copies of the context's defaults at creation time.
    EXPECT_EQ(memcmp(&w->theme, &ctx->default_theme, sizeof(K_GUI_THEME)), 0);
    EXPECT_EQ(memcmp(&w->tb_close_theme, &ctx->tb_close_theme, sizeof(K_GUI_THEME)), 0);
    EXPECT_EQ(ctx->frame_needed, 1);

    /* Windows and widgets are counted apart: widget 1 beside window 2. */
    EXPECT_EQ(add_box(a, 0, 0, 10, 10), 1);
    EXPECT_EQ(k_gui_add_window(ctx, NULL, 0, 0, 50, 50), 2);
    EXPECT_STREQ(win(2)->title, "");
    // Without a size the window takes the minimum size seen above, 120x60.
    EXPECT_EQ(k_gui_add_window_default_size(ctx, "Small", 5, 6), 3);
    expect_rect(win(3), 5, 6, 120, 60, "default size");
    EXPECT_EQ(k_gui_get_window(ctx, 99), nullptr);

    // Captures log output from here on, so the null-context call can be checked for a message
    // naming the context.
    vt::LogCapture log;
    EXPECT_EQ(k_gui_add_window(NULL, "x", 0, 0, 1, 1), -1);
    EXPECT_TRUE(log.contains("ctx"));
    EXPECT_EQ(k_gui_add_window_default_size(NULL, "x", 0, 0), -1);
    EXPECT_EQ(k_gui_get_window(NULL, 1), nullptr);
}

TEST_F(GuiWindow, TitlesAndCaptionsAreCutAtAWholeCharacter)
{
    // 126 single bytes plus one two-byte character; the expected length 126 shows that the whole
    // character is dropped rather than split after its first byte.
    std::string title(126, 'a');
    title += "\xC3\xA9"; /* a 2-byte character that would end at byte 128 */
    const int id = k_gui_add_window(ctx, title.c_str(), 0, 0, 100, 100);
    EXPECT_EQ(strlen(win(id)->title), 126u);
    k_gui_window_set_caption(ctx, id, title.c_str());
    EXPECT_EQ(strlen(win(id)->caption), 126u);
    k_gui_window_set_caption(ctx, id, "Run 3");
    EXPECT_STREQ(win(id)->caption, "Run 3");
    // A null caption clears it to the empty string rather than keeping the old one.
    k_gui_window_set_caption(ctx, id, NULL);
    EXPECT_STREQ(win(id)->caption, "");
}

TEST_F(GuiWindow, PendingGeometryIsUsedUpByTheFirstWindowOfItsTitle)
{
    // The display is large enough that neither entry is clamped (70+500 ≤ 1000, 80+350 ≤ 800), so
    // the rectangle shows which entry was applied.
    ctx->display_w = 1000;
    ctx->display_h = 800;
    pending({geom("Log", 50, 60, 400, 300, 0), geom("Log", 70, 80, 500, 350, K_GUI_WSTATE_MINIMIZED)});
    const int first = k_gui_add_window(ctx, "Log", 1, 2, 100, 100);
    // Both entries with the matching title are marked consumed, and the later one's rectangle and
    // state win; the state gains OPEN even though the entry only held MINIMIZED.
    EXPECT_TRUE(ctx->pending_layout[0].consumed);
    EXPECT_TRUE(ctx->pending_layout[1].consumed);
    expect_rect(win(first), 70, 80, 500, 350, "the later entry");
    EXPECT_EQ(win(first)->state, K_GUI_WSTATE_OPEN | K_GUI_WSTATE_MINIMIZED);
    /* The anchor and the docked rectangle keep what the program asked for. */
    EXPECT_FLOAT_EQ(win(first)->anchor_x, 1);
    EXPECT_FLOAT_EQ(win(first)->docked_w, 100);
    // Every matching entry was used up by the first window, so this one keeps the rectangle passed
    // to it.
    const int second = k_gui_add_window(ctx, "Log", 1, 2, 100, 100);
    expect_rect(win(second), 1, 2, 100, 100, "nothing left for a second window");
}

TEST_F(GuiWindow, PendingGeometryIsHeldOnTheDisplay)
{
    // Each case sets the display size, one pending entry and the clamped rectangle expected for a
    // window created at (7, 8) 100x90.
    struct Case {
        const char *what;
        float display_w, display_h;
        K_GUI_PENDING_GEOM g;
        float x, y, w, h;
    } cases[] = {
        {"x past the right edge goes to 0", 1000, 800, geom("W", 1200, 50, 300, 200, 0), 0, 50, 300, 200},
        {"negative y goes to 0", 1000, 800, geom("W", 10, -5, 300, 200, 0), 10, 0, 300, 200},
        {"a zero width keeps the creation size", 1000, 800, geom("W", 10, 20, 0, 500, 0), 10, 20, 100, 90},
        {"a size above the display is cut", 1000, 800, geom("W", 10, 20, 1500, 900, 0), 10, 20, 1000, 800},
        {"no display size: taken as it is", 0, 0, geom("W", 1200, -5, 1500, 900, 0), 1200, -5, 1500, 900},
    };
    // Each pass replaces the pending list and adds a fresh window titled W, so earlier passes
    // cannot consume this pass's entry.
    for (const Case &c : cases) {
        ctx->display_w = c.display_w;
        ctx->display_h = c.display_h;
        pending({c.g});
        const int id = k_gui_add_window(ctx, "W", 7, 8, 100, 90);
        expect_rect(win(id), c.x, c.y, c.w, c.h, c.what);
    }
}

// An entry whose state is 0 is still applied but must leave the window open, and an untitled
// window never looks at the list.
TEST_F(GuiWindow, PendingStateNeverClosesAWindowAndAnEmptyTitleTakesNothing)
{
    pending({geom("", 5, 5, 50, 50, 0), geom("Shut", 5, 5, 50, 50, 0)});
    const int untitled = k_gui_add_window(ctx, "", 1, 1, 100, 100);
    expect_rect(win(untitled), 1, 1, 100, 100, "empty title");
    // The empty-titled entry stays unconsumed, so it matches no window.
    EXPECT_FALSE(ctx->pending_layout[0].consumed);
    const int shut = k_gui_add_window(ctx, "Shut", 1, 1, 100, 100);
    EXPECT_EQ(k_gui_window_is_open(ctx, shut), 1);
}

TEST_F(GuiWindow, AWindowMaximisedFromAFileRestoresToItsCreationRectangle)
{
    ctx->display_w = 1000;
    ctx->display_h = 800;
    pending({geom("Big", 0, 0, 1000, 800, K_GUI_WSTATE_OPEN | K_GUI_WSTATE_MAXIMIZED)});
    // The file's maximised rectangle is applied, but the creation rectangle (40, 50, 320, 240) is
    // what maximising again restores to.
    const int id = k_gui_add_window(ctx, "Big", 40, 50, 320, 240);
    EXPECT_EQ(k_gui_window_is_maximised(ctx, id), 1);
    expect_rect(win(id), 0, 0, 1000, 800, "maximised from the file");
    k_gui_maximize_window(ctx, id);
    EXPECT_EQ(k_gui_window_is_maximised(ctx, id), 0);
    expect_rect(win(id), 40, 50, 320, 240, "restored");

    /* Maximised state set from outside with no restore rectangle: back to the docked rectangle, not 0x0. */
    const int other = k_gui_add_window(ctx, "Other", 11, 12, 130, 140);
    // Setting the maximised bit by hand skips saving a restore rectangle; the restore then falls
    // back to the docked rectangle (11, 12, 130, 140) instead of an all-zero one.
    win(other)->state |= K_GUI_WSTATE_MAXIMIZED;
    win(other)->x = win(other)->y = 0;
    k_gui_maximize_window(ctx, other);
    expect_rect(win(other), 11, 12, 130, 140, "no saved rectangle");
}

TEST_F(GuiWindow, MaximisingTwiceRestoresExactlyAndUsesTheVirtualSizeFirst)
{
    ctx->display_w = 1280;
    ctx->display_h = 800;
    // Fractional coordinates make the restore check exact rather than close enough.
    const int id = k_gui_add_window(ctx, "M", 33.5f, 44.25f, 210, 170);
    k_gui_minimize_window(ctx, id);
    ASSERT_EQ(k_gui_window_is_minimised(ctx, id), 1);
    // Maximising a minimised window clears the minimised bit, leaving exactly OPEN | MAXIMIZED.
    k_gui_maximize_window(ctx, id);
    EXPECT_EQ(k_gui_window_is_minimised(ctx, id), 0) << "maximising un-minimises";
    EXPECT_EQ(win(id)->state, K_GUI_WSTATE_OPEN | K_GUI_WSTATE_MAXIMIZED);
    expect_rect(win(id), 0, 0, 1280, 800, "display size");
    k_gui_maximize_window(ctx, id);
    expect_rect(win(id), 33.5f, 44.25f, 210, 170, "restored");
    EXPECT_EQ(win(id)->state, K_GUI_WSTATE_OPEN);

    // A nonzero virtual size is used for the maximised rectangle ahead of the display size.
    ctx->virtual_w = 1920;
    ctx->virtual_h = 1080;
    k_gui_maximize_window(ctx, id);
    expect_rect(win(id), 0, 0, 1920, 1080, "virtual size");
    // Restores, so the next step starts from the 210x170 rectangle again.
    k_gui_maximize_window(ctx, id);

    /* Adaptive resizing records the new rectangle against the display. */
    ctx->virtual_w = ctx->virtual_h = 0;
    ctx->resize_mode = K_GUI_RESIZE_MODE_ADAPTIVE;
    k_gui_maximize_window(ctx, id);
    EXPECT_FLOAT_EQ(win(id)->norm_w, 1.0f);
    EXPECT_FLOAT_EQ(win(id)->norm_h, 1.0f);
    k_gui_maximize_window(ctx, id);
    EXPECT_FLOAT_EQ(win(id)->norm_x, 33.5f / 1280);
    EXPECT_FLOAT_EQ(win(id)->norm_w, 210.0f / 1280);
}

TEST_F(GuiWindow, MinimiseFlipsAndRestoreOnlyClears)
{
    const int id = k_gui_add_window(ctx, "m", 0, 0, 200, 100);
    // Minimise toggles the bit each call, while restore only clears it: restoring an unminimised
    // window leaves it unminimised.
    k_gui_minimize_window(ctx, id);
    EXPECT_EQ(k_gui_window_is_minimised(ctx, id), 1);
    k_gui_minimize_window(ctx, id);
    EXPECT_EQ(k_gui_window_is_minimised(ctx, id), 0);
    k_gui_restore_window(ctx, id);
    EXPECT_EQ(k_gui_window_is_minimised(ctx, id), 0);
    k_gui_minimize_window(ctx, id);
    k_gui_restore_window(ctx, id);
    EXPECT_EQ(k_gui_window_is_minimised(ctx, id), 0);
    // Every query on an unknown id returns 0, and the two actions below on id 42 are expected to
    // do nothing rather than fail.
    for (int unknown_query : {k_gui_window_is_minimised(ctx, 42), k_gui_window_is_maximised(ctx, 42),
                              k_gui_window_is_open(ctx, 42), k_gui_window_get_flags(ctx, 42)})
        EXPECT_EQ(unknown_query, 0);
    k_gui_minimize_window(ctx, 42);
    k_gui_maximize_window(ctx, 42);
}

TEST_F(GuiWindow, ClosingDropsTheFocusItsWidgetHeldButTogglingDoesNot)
{
    const int a = k_gui_add_window(ctx, "A", 0, 0, 200, 100);
    const int b = k_gui_add_window(ctx, "B", 0, 0, 200, 100);
    const int in_a = add_with<K_GUI_TEXTAREA_DATA>(a, K_GUI_KIND_TEXTAREA, 0, 0, 50, 20);
    const int in_b = add_with<K_GUI_TEXTAREA_DATA>(b, K_GUI_KIND_TEXTAREA, 0, 0, 50, 20);

    // Focus held by a widget of another window survives closing this one.
    k_gui_set_focus(ctx, in_b);
    k_gui_close_window(ctx, a);
    EXPECT_EQ(ctx->focused_widget, in_b) << "another window's focus stays";
    k_gui_open_window(ctx, a);
    EXPECT_EQ(k_gui_window_is_open(ctx, a), 1);

    k_gui_set_focus(ctx, in_a);
    // Toggling closed keeps the focus on the hidden window's widget; only an explicit close drops
    // it.
    k_gui_toggle_window(ctx, a);
    EXPECT_EQ(k_gui_window_is_open(ctx, a), 0);
    EXPECT_EQ(ctx->focused_widget, in_a);
    k_gui_toggle_window(ctx, a);
    EXPECT_EQ(k_gui_window_is_open(ctx, a), 1);

    // The explicit close clears both the context's focus field and the widget's focused bit;
    // closing again keeps the window closed.
    k_gui_close_window(ctx, a);
    EXPECT_EQ(ctx->focused_widget, -1);
    EXPECT_FALSE(k_gui_get_widget(ctx, in_a)->state & K_GUI_STATE_FOCUSED);
    k_gui_close_window(ctx, a);
    EXPECT_EQ(k_gui_window_is_open(ctx, a), 0);
}

TEST_F(GuiWindow, ClosingAWindowTakesDownThePopUpsAndTheDragItsWidgetsOwn)
{
    // Both ways of closing must tear down the same state; each pass makes fresh windows, so ids
    // differ between passes.
    for (bool by_toggle : {false, true}) {
        const int a = k_gui_add_window(ctx, "A", 0, 0, 300, 200);
        const int b = k_gui_add_window(ctx, "B", 0, 0, 300, 200);
        K_GUI_COMBOBOX_DATA *combo = nullptr;
        K_GUI_DROPMENU_DATA *menu = nullptr;
        K_GUI_TEXTAREA_DATA *area = nullptr;
        const int combo_id = add_with(a, K_GUI_KIND_COMBOBOX, 0, 0, 80, 20, &combo);
        const int menu_id = add_with(b, K_GUI_KIND_DROPMENU, 0, 0, 80, 20, &menu);
        const int area_id = add_with(a, K_GUI_KIND_TEXTAREA, 0, 30, 80, 20, &area);
        const int slider_id = add_with<K_GUI_SLIDER_DATA>(a, K_GUI_KIND_SLIDER, 0, 60, 80, 20);
        // Each pop-up is opened the way the context records it: the widget's own flag plus the
        // context's owner field, and closing must clear both.
        combo->is_open = 1;
        ctx->open_combobox = combo_id;
        menu->is_open = 1;
        ctx->open_dropmenu = menu_id;
        area->suggest_open = 1;
        ctx->suggest_owner = area_id;
        // The slider stands for the tooltip, the pointer capture and a thumb drag at once, all
        // owned by window A.
        ctx->tooltip_widget = slider_id;
        ctx->captured_widget = slider_id;
        k_gui_get_widget(ctx, slider_id)->state |= K_GUI_STATE_ACTIVE | K_GUI_STATE_THUMB_DRAG;

        if (by_toggle)
            k_gui_toggle_window(ctx, a);
        else
            k_gui_close_window(ctx, a);
        EXPECT_EQ(ctx->open_combobox, -1);
        EXPECT_EQ(combo->is_open, 0);
        EXPECT_EQ(ctx->suggest_owner, -1);
        EXPECT_EQ(area->suggest_open, 0);
        EXPECT_EQ(ctx->tooltip_widget, -1);
        EXPECT_EQ(ctx->captured_widget, -1);
        EXPECT_EQ(k_gui_get_widget(ctx, slider_id)->state & (K_GUI_STATE_ACTIVE | K_GUI_STATE_THUMB_DRAG), 0);
        /* The menu of the other window stays open. */
        EXPECT_EQ(ctx->open_dropmenu, menu_id);
        EXPECT_EQ(menu->is_open, 1);
        // Closing B in turn drops the menu it owns.
        k_gui_close_window(ctx, b);
        EXPECT_EQ(ctx->open_dropmenu, -1);
        EXPECT_EQ(menu->is_open, 0);
    }
}

TEST_F(GuiWindow, AutofitFollowsTheVisibleWidgets)
{
    struct Case {
        const char *what;
        int flags;
        float x, y, w, h;
    } cases[] = {
        /* widgets reach right 250 and down 130, border 10, title 28; created at (500, 400) 300x200 */
        {"width", K_GUI_AUTOFIT_WIDTH, 500, 400, 270, 200},
        {"height", K_GUI_AUTOFIT_HEIGHT, 500, 400, 300, 178},
        {"both", K_GUI_AUTOFIT_WIDTH | K_GUI_AUTOFIT_HEIGHT, 500, 400, 270, 178},
        {"grow left", K_GUI_AUTOFIT_WIDTH | K_GUI_AUTOFIT_GROW_LEFT, 530, 400, 270, 200},
        {"grow up", K_GUI_AUTOFIT_HEIGHT | K_GUI_AUTOFIT_GROW_UP, 500, 422, 300, 178},
        {"centre wins", K_GUI_AUTOFIT_WIDTH | K_GUI_AUTOFIT_HEIGHT | K_GUI_AUTOFIT_CENTER | K_GUI_AUTOFIT_GROW_LEFT,
         500 - 135, 400 - 89, 270, 178},
    };
    for (const Case &c : cases) {
        const int id = k_gui_add_window(ctx, c.what, 500, 400, 300, 200);
        add_box(id, 10, 10, 240, 100);
        add_box(id, 0, 100, 50, 30);
        // The hidden 900x900 box must not count, or width and content size would reach 900.
        const int hidden = add_box(id, 0, 0, 900, 900);
        k_gui_widget_set_visible(ctx, hidden, 0);
        k_gui_window_set_autofit(ctx, id, c.flags, 10);
        k_gui_window_apply_autofit(ctx, id);
        expect_rect(win(id), c.x, c.y, c.w, c.h, c.what);
        EXPECT_FLOAT_EQ(win(id)->content_w, 250) << c.what;
        EXPECT_FLOAT_EQ(win(id)->content_h, 130) << c.what;
    }
}

TEST_F(GuiWindow, AutofitKeepsTheMinimumSizeAndNeedsFlags)
{
    // Without autofit flags applying autofit leaves the rectangle alone.
    const int id = k_gui_add_window(ctx, "empty", 0, 0, 300, 200);
    k_gui_window_apply_autofit(ctx, id);
    expect_rect(win(id), 0, 0, 300, 200, "no flags: nothing");
    k_gui_window_set_autofit(ctx, id, K_GUI_AUTOFIT_WIDTH | K_GUI_AUTOFIT_HEIGHT, 70);
    k_gui_window_apply_autofit(ctx, id);
    // With no widgets only the border and title remain: width 2·70 = 140, height 2·70 + 28 = 168.
    expect_rect(win(id), 0, 0, 140, 168, "2 x border, plus the title bar");
    k_gui_window_set_autofit(ctx, id, K_GUI_AUTOFIT_WIDTH | K_GUI_AUTOFIT_HEIGHT, 5);
    k_gui_window_apply_autofit(ctx, id);
    // A 5-pixel border would give 10x38, which is raised to the 120x60 minimum.
    expect_rect(win(id), 0, 0, 120, 60, "never below the minimum");

    vt::LogCapture log;
    k_gui_window_set_autofit(ctx, 77, K_GUI_AUTOFIT_WIDTH, 1);
    EXPECT_TRUE(log.contains("k_gui_window_set_autofit: window 77 not found"));
}

TEST_F(GuiWindow, FitToContentCountsHiddenWidgetsAndLeavesThePlaceAlone)
{
    // Unlike autofit, fitting counts hidden widgets: the hidden 250x150 box sets the size, 250 +
    // 20 = 270 wide and 150 + 20 + 28 = 198 high.
    const int id = k_gui_add_window(ctx, "fit", 30, 40, 500, 500);
    add_box(id, 0, 0, 200, 100);
    const int hidden = add_box(id, 0, 0, 250, 150);
    k_gui_widget_set_visible(ctx, hidden, 0);
    k_gui_window_fit_to_content(ctx, id);
    expect_rect(win(id), 30, 40, 270, 198, "all widgets plus 20");
    // Fitting leaves the recorded content size untouched at 0.
    EXPECT_FLOAT_EQ(win(id)->content_w, 0);
    const int small = k_gui_add_window(ctx, "small", 0, 0, 500, 500);
    add_box(small, 0, 0, 10, 10);
    k_gui_window_set_flags(ctx, small, K_GUI_WINDOW_NO_TITLEBAR);
    k_gui_window_fit_to_content(ctx, small);
    // Without a title bar the 10x10 box gives 30x30, still raised to the 120x60 minimum.
    expect_rect(win(small), 0, 0, 120, 60, "the minimum size");
}

TEST_F(GuiWindow, ContentSizeReachesForLabelTextOnlyInScrollableWindows)
{
    const int id = k_gui_add_window(ctx, "c", 0, 0, 400, 300);
    K_GUI_LABEL_DATA *label = nullptr, *justified = nullptr;
    add_with(id, K_GUI_KIND_LABEL, 20, 10, 30, 20, &label);
    add_with(id, K_GUI_KIND_LABEL, 20, 40, 30, 400, &justified);
    ASSERT_TRUE(label && justified);
    snprintf(label->text, sizeof(label->text), "%s", "A rather long label text");
    snprintf(justified->text, sizeof(justified->text), "%s", "A much longer justified label text, wrapped");
    justified->align = K_GUI_ALIGN_JUSTIFY;
    add_box(id, 100, 0, 60, 20);
    const int hidden = add_box(id, 0, 0, 1000, 1000);
    k_gui_widget_set_visible(ctx, hidden, 0);

    // Rectangles only: the right edge is the box at 100 + 60 = 160, the bottom the justified label
    // at 40 + 400 = 440, and the hidden box is ignored.
    _window_content_size(win(id), font);
    EXPECT_FLOAT_EQ(win(id)->content_w, 160) << "not scrollable: rectangles only";
    EXPECT_FLOAT_EQ(win(id)->content_h, 440);

    k_gui_window_set_flags(ctx, id, K_GUI_WINDOW_SCROLLABLE);
    _window_content_size(win(id), font);
    // Once scrollable, the plain label reaches its x plus its text width plus 8; the justified
    // label's longer text does not widen the content, since the expected width uses only the plain
    // label.
    const float text_w = _kgui_text_width(font, label->text);
    // Guards the check below: unless the text reach exceeds the box's 160, the expected value
    // would be met by the rectangles alone.
    ASSERT_GT(20 + text_w + 8, 160);
    EXPECT_FLOAT_EQ(win(id)->content_w, 20 + text_w + 8);
}

TEST_F(GuiWindow, ScrollbarsAppearWhenTheContentExceedsTheBody)
{
    /* Window 200x128 with a 28-pixel title bar: the body is 200x100. Bars are 12 wide. */
    struct Case {
        const char *what;
        int flags;
        float content_w, content_h;
        K_GUI_RECT v, h;
    } cases[] = {
        {"fits exactly", 0, 200, 100, {}, {}},
        {"one pixel taller", 0, 150, 101, {188, 28, 12, 100}, {}},
        {"taller, then wider than w - bar", 0, 189, 101, {188, 28, 12, 88}, {0, 116, 188, 12}},
        {"wider, then taller than body - bar", 0, 201, 89, {188, 28, 12, 88}, {0, 116, 188, 12}},
        {"only wider", 0, 201, 80, {}, {0, 116, 200, 12}},
        {"no hscroll keeps the vertical bar it caused", K_GUI_WINDOW_NO_HSCROLL, 201, 89, {188, 28, 12, 100}, {}},
        {"resizable: a lone vertical bar leaves the grip", K_GUI_WINDOW_RESIZABLE, 150, 101, {188, 28, 12, 88}, {}},
        {"resizable: a lone horizontal bar too", K_GUI_WINDOW_RESIZABLE, 201, 80, {}, {0, 116, 188, 12}},
        {"resizable with both bars", K_GUI_WINDOW_RESIZABLE, 300, 300, {188, 28, 12, 88}, {0, 116, 188, 12}},
    };
    for (const Case &c : cases) {
        const int id = k_gui_add_window(ctx, c.what, 0, 0, 200, 128);
        k_gui_window_set_flags(ctx, id, K_GUI_WINDOW_SCROLLABLE | c.flags);
        add_box(id, 0, 0, c.content_w, c.content_h);
        // Prefilled with ones so that a rectangle the function leaves unwritten fails against the
        // all-zero expectations.
        K_GUI_RECT v = {1, 1, 1, 1}, h = {1, 1, 1, 1};
        _window_scrollbar_rects(win(id), font, 12, &v, &h);
        // memcmp compares the float fields bit for bit, so positions must come out exact.
        EXPECT_EQ(memcmp(&v, &c.v, sizeof(v)), 0)
            << c.what << ": vertical " << v.x << "," << v.y << " " << v.w << "x" << v.h;
        EXPECT_EQ(memcmp(&h, &c.h, sizeof(h)), 0)
            << c.what << ": horizontal " << h.x << "," << h.y << " " << h.w << "x" << h.h;
    }
}

TEST_F(GuiWindow, NoScrollbarsUnlessScrollableAndNotMinimised)
{
    const int id = k_gui_add_window(ctx, "s", 0, 0, 100, 100);
    add_box(id, 0, 0, 500, 500);
    K_GUI_RECT v, h;
    // Not scrollable: both rectangles are zeroed despite 500x500 content.
    _window_scrollbar_rects(win(id), font, 12, &v, &h);
    EXPECT_FLOAT_EQ(v.w + v.h + h.w + h.h, 0);
    k_gui_window_set_flags(ctx, id, K_GUI_WINDOW_SCROLLABLE);
    // Scrollable but minimised still gives no bars.
    k_gui_minimize_window(ctx, id);
    _window_scrollbar_rects(win(id), font, 12, &v, &h);
    EXPECT_FLOAT_EQ(v.w + v.h + h.w + h.h, 0);
    k_gui_restore_window(ctx, id);
    // A null horizontal pointer is accepted, and the vertical bar is still reported.
    _window_scrollbar_rects(win(id), font, 12, &v, NULL);
    EXPECT_FLOAT_EQ(v.w, 12);
    // A null window zeroes the rectangles it is given.
    _window_scrollbar_rects(NULL, font, 12, &v, &h);
    EXPECT_FLOAT_EQ(v.w, 0);
}

// A do-nothing callback; only its address is compared.
void on_window(int, void *) {}

TEST_F(GuiWindow, SettersStoreAndIgnoreWhatTheyCannotUse)
{
    const int id = k_gui_add_window(ctx, "set", 0, 0, 100, 100);
    int marker = 0;
    k_gui_window_set_close_callback(ctx, id, on_window, &marker);
    k_gui_window_set_minimize_callback(ctx, id, on_window, &marker);
    k_gui_window_set_maximize_callback(ctx, id, on_window, &marker);
    k_gui_window_set_content_draw_callback(ctx, id, on_window, &marker);
    const K_GUI_WINDOW *w = win(id);
    EXPECT_EQ(w->on_close, on_window);
    EXPECT_EQ(w->close_user, &marker);
    EXPECT_EQ(w->on_minimize, on_window);
    EXPECT_EQ(w->on_maximize, on_window);
    EXPECT_EQ(w->on_content_draw, on_window);
    EXPECT_EQ(w->content_draw_user, &marker);
    k_gui_window_set_close_callback(ctx, id, NULL, NULL);
    EXPECT_EQ(w->on_close, nullptr);

    // Flags are stored as given and read back unchanged.
    k_gui_window_set_flags(ctx, id, 0xC0);
    EXPECT_EQ(k_gui_window_get_flags(ctx, id), 0xC0);

    K_GUI_THEME theme = ctx->default_theme;
    theme.border_thickness = 7;
    k_gui_window_set_tb_btn_theme(ctx, id, &theme);
    EXPECT_FLOAT_EQ(w->tb_btn_theme.border_thickness, 7);
    theme.border_thickness = 9;
    k_gui_window_set_tb_close_theme(ctx, id, &theme);
    EXPECT_FLOAT_EQ(w->tb_close_theme.border_thickness, 9);

    ALLEGRO_BITMAP *fake[3] = {(ALLEGRO_BITMAP *)&marker, (ALLEGRO_BITMAP *)&theme, (ALLEGRO_BITMAP *)&id};
    // Types 0, 4 and −1 are all ignored, leaving every slot null; the fake pointers are only
    // compared, never drawn.
    for (int type : {0, 4, -1})
        k_gui_window_set_tb_button_bitmaps(ctx, id, type, fake[0], fake[1], fake[2]);
    for (int t = 0; t < 3; t++)
        for (int s = 0; s < 3; s++)
            EXPECT_EQ(w->tb_bitmaps[t][s], nullptr);
    // The close button's three bitmaps land in row 2 in argument order, and other rows stay null.
    k_gui_window_set_tb_button_bitmaps(ctx, id, K_GUI_TB_CLOSE, fake[0], fake[1], fake[2]);
    EXPECT_EQ(w->tb_bitmaps[2][0], fake[0]);
    EXPECT_EQ(w->tb_bitmaps[2][2], fake[2]);
    EXPECT_EQ(w->tb_bitmaps[0][0], nullptr);
}

} // namespace
