/* The main window's geometry: rectangles and held ratios over display sizes and ratios at and past their
 * bounds, and the split panes' limits agreeing with the computation. */
#include <gtest/gtest.h>

#include "vesk_gui_layout.h"

namespace {

constexpr float DEF_V = 0.21875f, DEF_LEFT = 0.45f, DEF_RIGHT = 0.46196f;

TEST(VeskGuiLayout, RectanglesSplitsAndHeldRatios)
{
    struct Case {
        const char *what;
        float W, H, rv, rl, rr;
        float sidebar_w, main_x, main_w, split_left, split_right, status_y;
    };
    const Case cases[] = {
        {"start size with the default ratios", 1280, 800, DEF_V, DEF_LEFT, DEF_RIGHT, 284, 284, 996, 331.2f,
         340.0f, 768},
        {"600 wide: the upper limit 176 is raised to 212", 600, 800, 0.9f, DEF_LEFT, DEF_RIGHT, 216, 216, 384,
         331.2f, 340.0f, 768},
        {"a body of 336: the sidebar split sits at its lower limit", 1280, 400, DEF_V, 0.9f, DEF_RIGHT, 284, 284,
         996, 202, 162, 368},
        {"ratio 0 pulled to the lower limits", 1280, 800, 0.0f, 0.0f, 0.0f, 216, 216, 1064, 202, 162, 768},
        {"ratio 1 pulled to the upper limits", 1280, 800, 1.0f, 1.0f, 1.0f, 860, 860, 420, 594, 584, 768},
        {"height 0: a body of 1 and the status bar above the top", 1280, 0, DEF_V, DEF_LEFT, DEF_RIGHT, 284, 284,
         996, 202, 162, -31},
        {"width 0: held at the minimum, the main area 1 wide", 0, 800, DEF_V, DEF_LEFT, DEF_RIGHT, 216, 216, 1,
         331.2f, 340.0f, 768},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VESK_GUI_LAYOUT l;
        ASSERT_EQ(vesk_gui_layout_compute(&l, c.W, c.H, c.rv, c.rl, c.rr), &l);
        const float body = c.H - 64 > 1 ? c.H - 64 : 1;
        EXPECT_FLOAT_EQ(l.toolbar.h, 32);
        EXPECT_FLOAT_EQ(l.sidebar.y, 32);
        EXPECT_FLOAT_EQ(l.sidebar.h, body);
        EXPECT_FLOAT_EQ(l.sidebar.w, c.sidebar_w);
        EXPECT_FLOAT_EQ(l.main.x, c.main_x);
        EXPECT_FLOAT_EQ(l.main.w, c.main_w);
        EXPECT_FLOAT_EQ(l.main.h, body);
        EXPECT_NEAR(l.split_left, c.split_left, 0.05f);
        EXPECT_NEAR(l.split_right, c.split_right, 0.05f);
        EXPECT_FLOAT_EQ(l.statusbar.y, c.status_y);
        EXPECT_FLOAT_EQ(l.sidebar_inner_w, c.sidebar_w - 16);
        /* The ratios come back as what was used, so the configuration never keeps one that hides a part. */
        const float W = c.W > 1 ? c.W : 1;
        EXPECT_FLOAT_EQ(l.ratio_v, (c.sidebar_w - 4) / W);
        EXPECT_FLOAT_EQ(l.ratio_left, l.split_left / body);
        EXPECT_FLOAT_EQ(l.ratio_right, l.split_right / body);
        /* Computing again from the held ratios places everything in the same spots. */
        VESK_GUI_LAYOUT again;
        vesk_gui_layout_compute(&again, c.W, c.H, l.ratio_v, l.ratio_left, l.ratio_right);
        EXPECT_NEAR(again.sidebar.w, l.sidebar.w, 1e-3);
        EXPECT_NEAR(again.split_left, l.split_left, 1e-3);
        EXPECT_NEAR(again.split_right, l.split_right, 1e-3);
    }
}

TEST(VeskGuiLayout, SplitPaneLimitsAreTheComputationsBounds)
{
    float lo, hi;
    vesk_gui_layout_split_v_limits(1280, &lo, &hi);
    EXPECT_FLOAT_EQ(lo, 212.0f / 1280);
    EXPECT_FLOAT_EQ(hi, 856.0f / 1280);
    vesk_gui_layout_split_v_limits(600, &lo, &hi);
    EXPECT_FLOAT_EQ(hi, 212.0f / 600);
    vesk_gui_layout_split_left_limits(736, &lo, &hi);
    EXPECT_FLOAT_EQ(lo, 202.0f / 736);
    EXPECT_FLOAT_EQ(hi, 594.0f / 736);
    vesk_gui_layout_split_right_limits(736, &lo, &hi);
    EXPECT_FLOAT_EQ(lo, 162.0f / 736);
    EXPECT_FLOAT_EQ(hi, 584.0f / 736);
    vesk_gui_layout_split_left_limits(300, &lo, &hi);
    EXPECT_FLOAT_EQ(hi, lo) << "a body too low for both parts";
    for (auto limits : {vesk_gui_layout_split_v_limits, vesk_gui_layout_split_left_limits,
                        vesk_gui_layout_split_right_limits}) {
        limits(0, &lo, &hi);
        EXPECT_FLOAT_EQ(lo, 0.0f);
        EXPECT_FLOAT_EQ(hi, 1.0f);
    }
    /* A band dragged to a limit gives the same split as the computation's own holding. */
    VESK_GUI_LAYOUT l;
    vesk_gui_layout_split_right_limits(736, &lo, &hi);
    vesk_gui_layout_compute(&l, 1280, 800, DEF_V, DEF_LEFT, hi);
    EXPECT_NEAR(l.split_right, 584.0f, 1e-3);
}

/* A widget of a content tab built at x 130, 300 wide in a tab 996 wide: scaled with a wider tab, kept where it was
 * built in a narrower one, a field of many lines narrowed only to end inside the tab and never below its scaled
 * width. */
TEST(VeskGuiLayout, TabWidgetsScaleUpButAreNotSqueezed)
{
    struct Case {
        const char *what;
        float tab_w;
        int stretchy;
        float x, w;
    } cases[] = {
        {"at the built width", 996, 0, 130, 300},
        {"wider: scaled", 1494, 0, 195, 450},
        {"wider, stretchy: scaled", 1494, 1, 195, 450},
        {"narrower: kept", 420, 0, 130, 300},
        {"narrower, stretchy, still inside: kept", 460, 1, 130, 300},
        {"narrower, stretchy, past the edge: ends at the tab less the margin", 400, 1, 130, 250},
        {"far narrower, stretchy: the scaled width at least", 150, 1, 130, 300.0f * 150 / 996},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        float x = -1, w = -1;
        vesk_gui_layout_tab_span(130, 300, 996, c.tab_w, c.stretchy, 20, &x, &w);
        EXPECT_FLOAT_EQ(x, c.x);
        EXPECT_FLOAT_EQ(w, c.w);
    }
    vesk_gui_layout_tab_span(130, 300, 0, 500, 1, 20, nullptr, nullptr); /* nothing to fill: no crash */
}

} // namespace
