/* The desktop client on smaller displays, resized by the window manager after it started as a desktop does:
 * the toolbar's items, found by their frames in the picture, lie on the display apart from each other and each
 * opens its tool when clicked; and the Git window, taller than the display, scrolls to its end where "Save
 * settings" shows whole and writes vesk.conf when clicked. */
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "vesk_program_fixture.h"

namespace {

/* Colours of the first theme ("Dark"): control frames. */
const vt::Rgba BORDER = {55, 60, 75, 255};
/* The focus ring of the default theme, which the control Tab reached is drawn with instead of its border. */
const vt::Rgba FOCUS_RING = {255, 138, 40, 255};
constexpr int BAR_H = 32;
/* Share of a region's pixels left alike when nothing opened over it. */
constexpr double UNCHANGED = 0.98;

struct Span {
    int x0, x1; /* first and last column */
};

class VeskFitApp : public vt::VeskProgramTest {
protected:
    void SetUp() override
    {
        vt::VeskProgramTest::SetUp();
        /* Help opens the documentation through this stand-in, which only records the path. */
        ASSERT_TRUE(opener.install());
    }

    static bool ready(ALLEGRO_BITMAP *b, int w, int h)
    {
        return al_get_bitmap_width(b) == w && al_get_bitmap_height(b) == h &&
               count_near(b, 12, h - 28, 60, 24, vt::DARK_TEXT_DIM, 24) > 20;
    }
    /* Starts the program at its own size, then has the window manager make its display w by h. */
    void launch_at(int w, int h)
    {
        launch();
        vt::xdotool({"windowsize", "--sync", xid, std::to_string(w), std::to_string(h)});
        ASSERT_TRUE(wait_picture([&](ALLEGRO_BITMAP *b) { return ready(b, w, h); }))
            << "the display did not become " << w << "x" << h;
        rest_pointer_at(w, h);
    }
    /* The pointer at the status bar's right end, where nothing shows a tooltip and no tool window reaches. */
    void rest_pointer_at(int w, int h) { move(w - 20, h - BAR_H / 2); }

    /* The toolbar's items as the runs of frame colour along their top edges, left to right. */
    static std::vector<Span> toolbar_items(ALLEGRO_BITMAP *b)
    {
        const int w = al_get_bitmap_width(b);
        int best_row = 0, best = -1;
        for (int y = 1; y <= 4; y++) {
            const int n = count_near(b, 0, y, w, 1, BORDER, 10);
            if (n > best) {
                best = n;
                best_row = y;
            }
        }
        std::vector<Span> spans;
        int start = -1, gap = 0;
        for (int x = 0; x <= w; x++) {
            const bool on = x < w && vt::near_rgb(vt::pixel(b, x, best_row), BORDER, 10);
            if (on) {
                if (start < 0)
                    start = x;
                gap = 0;
            } else if (start >= 0 && ++gap > 1) {
                if (x - gap - start >= 3)
                    spans.push_back({start, x - gap});
                start = -1;
                gap = 0;
            }
        }
        return spans;
    }

    vt::OpenerStandIn opener;
};

TEST_F(VeskFitApp, EveryToolbarItemLiesOnTheDisplayApartAndOpensItsToolAtEachWidth)
{
    constexpr int H = 743;
    /* The buttons with a window of their own, and the choosers, close again with Escape. */
    for (const int W : {640, 1278, 1022, 800}) {
        SCOPED_TRACE(std::to_string(W) + " wide");
        launch_at(W, H);
        vt::Shot base = capture();
        ASSERT_TRUE(base);
        vt::save_screenshot(base.get(), "fit_toolbar_" + std::to_string(W));
        const std::vector<Span> items = toolbar_items(base.get());
        ASSERT_EQ(items.size(), 13u) << "eleven buttons and two choosers, each with a frame of its own";
        for (size_t i = 0; i < items.size(); i++) {
            EXPECT_GE(items[i].x0, 1);
            EXPECT_LE(items[i].x1, W - 2) << "item " << i << " reaches the right edge";
            if (i > 0) {
                EXPECT_GT(items[i].x0, items[i - 1].x1 + 2) << "items " << i - 1 << " and " << i << " touch";
            }
        }
        /* Each click opens something over the body (a tool window or a chooser's list), except the last item,
         * Help, which hands the documentation to the opener. The first window opened and closed takes the
         * keyboard focus from the address field for good, so the pictures compared start after it. */
        click((items[0].x0 + items[0].x1) / 2, BAR_H / 2);
        rest_pointer_at(W, H);
        key("Escape");
        ALLEGRO_BITMAP *first = base.get();
        vt::Shot settled =
            capture_until([&](ALLEGRO_BITMAP *b) { return alike(b, first, 0, BAR_H + 40, W, 200) > UNCHANGED; });
        for (size_t i = 0; i < items.size(); i++) {
            SCOPED_TRACE("item " + std::to_string(i));
            base = capture();
            ASSERT_TRUE(base);
            const int cx = (items[i].x0 + items[i].x1) / 2;
            click(cx, BAR_H / 2);
            rest_pointer_at(W, H);
            if (i + 1 == items.size()) {
                EXPECT_TRUE(wait_for([&] { return !vt::read_file(opener.record()).empty(); }))
                    << "Help opened nothing";
                continue;
            }
            ALLEGRO_BITMAP *b0 = base.get();
            /* A window changes much of the body; a chooser's list at least the strip under the chooser. */
            const int strip_w = items[i].x1 - items[i].x0;
            auto something_opened = [&](ALLEGRO_BITMAP *b) {
                return alike(b, b0, 0, BAR_H + 2, W, H - 2 * BAR_H - 4) < UNCHANGED ||
                       alike(b, b0, items[i].x0, BAR_H + 2, strip_w, 20) < 0.95;
            };
            vt::Shot opened = capture_until(something_opened);
            ASSERT_TRUE(opened);
            if (!something_opened(opened.get())) {
                vt::save_screenshot(opened.get(), "fit_toolbar_nothing_opened");
                ADD_FAILURE() << "nothing opened";
            }
            if (i == 7)
                vt::save_screenshot(opened.get(), "fit_toolbar_" + std::to_string(W) + "_git");
            key("Escape");
            vt::Shot closed = capture_until(
                [&](ALLEGRO_BITMAP *b) { return alike(b, b0, 0, BAR_H + 2, W, H - 2 * BAR_H - 4) > UNCHANGED; });
            ASSERT_TRUE(closed);
            if (alike(closed.get(), b0, 0, BAR_H + 2, W, H - 2 * BAR_H - 4) <= UNCHANGED) {
                vt::save_screenshot(closed.get(), "fit_toolbar_not_closed");
                FAIL() << "what opened did not close on Escape";
            }
        }
    }
}

TEST_F(VeskFitApp, TheGitWindowScrolledToItsEndShowsSaveSettingsWholeOnSmallerDisplays)
{
    for (const auto &d : {std::pair<int, int>{1278, 775}, std::pair<int, int>{1024, 700}}) {
        const int W = d.first, H = d.second;
        const std::string size = std::to_string(W) + "x" + std::to_string(H);
        SCOPED_TRACE(size);
        launch_at(W, H);
        vt::Shot base = capture();
        ASSERT_TRUE(base);
        const std::vector<Span> items = toolbar_items(base.get());
        ASSERT_EQ(items.size(), 13u);
        click((items[7].x0 + items[7].x1) / 2, BAR_H / 2); /* Git */
        rest_pointer_at(W, H);
        /* The window keeps its place's share of the display (160, 40 of 1280 by 800) and reaches its bottom. */
        const int wx = 160 * W / 1280, wy = 40 * H / 800;
        ALLEGRO_BITMAP *b0 = base.get();
        const auto git_shown = [&](ALLEGRO_BITMAP *b) { return alike(b, b0, wx + 40, wy + 4, 400, 20) < 0.5; };
        vt::Shot opened = capture_until(git_shown);
        ASSERT_TRUE(opened && git_shown(opened.get())) << "the Git window did not open";

        /* Shift+Tab from the Author field goes back to the checkbox, then wraps round to the last control, "Save
         * settings": the window follows it down, the button whole a few rows above the display's edge, the
         * pull-check slider's value label above it. */
        click(wx + 70 + 100, wy + 28 + 46); /* Author */
        key("shift+Tab");
        key("shift+Tab");
        const int bx = wx + 8, bw = 120, bottom = H - 1 - 4; /* the window's last row less the margin */
        const auto save_whole = [&](ALLEGRO_BITMAP *b) {
            const int edge = count_near(b, bx + 6, bottom - 3, bw - 12, 4, BORDER, 12) +
                             count_near(b, bx + 6, bottom - 3, bw - 12, 4, FOCUS_RING, 12);
            return edge > bw / 2 &&
                   count_near(b, bx + 10, bottom - 22, bw - 20, 18, vt::DARK_TEXT, 40) > 20;
        };
        vt::Shot tabbed = capture_until(save_whole);
        ASSERT_TRUE(tabbed && save_whole(tabbed.get())) << "Shift+Tab did not bring Save settings whole into view";
        vt::save_screenshot(tabbed.get(), "fit_git_tab_" + size);
        EXPECT_GT(count_near(tabbed.get(), wx + 550, H - 80, 130, 36, vt::DARK_TEXT, 40), 8)
            << "the slider's value is not in view";

        /* Back at the top, the wheel over the title bar scrolls to the end: "Save settings" whole again. */
        wheel(wx + 60, wy + 10, -30);
        vt::Shot top = capture_until([&](ALLEGRO_BITMAP *b) { return !save_whole(b); });
        ASSERT_TRUE(top && !save_whole(top.get())) << "the window did not scroll back up";
        wheel(wx + 60, wy + 10, 30);
        vt::Shot end = capture_until(save_whole);
        ASSERT_TRUE(end && save_whole(end.get())) << "the wheel did not bring Save settings whole into view";
        vt::save_screenshot(end.get(), "fit_git_end_" + size);

        /* From the top again with the pointer over the window's body, away from its scroll bar: the empty lists,
         * the fields and the slider at its least value pass under the pointer on the way and leave the wheel to
         * the window, which goes on to its end. */
        wheel(wx + 60, wy + 10, -30);
        vt::Shot top_again = capture_until([&](ALLEGRO_BITMAP *b) { return !save_whole(b); });
        ASSERT_TRUE(top_again && !save_whole(top_again.get())) << "the window did not scroll back up";
        wheel(wx + 500, wy + 28 + 400, 30);
        vt::Shot body_end = capture_until(save_whole);
        ASSERT_TRUE(body_end && save_whole(body_end.get()))
            << "the wheel over the window's body stopped before Save settings";
        vt::save_screenshot(body_end.get(), "fit_git_body_end_" + size);
        click(bx + bw / 2, bottom - 13);
        EXPECT_TRUE(wait_for([&] { return vt::read_file(conf_path()).find("git_enabled") != std::string::npos; }))
            << "Save settings wrote no vesk.conf";
        vesk.stop();
        std::remove(conf_path().c_str());
    }
}

} // namespace
