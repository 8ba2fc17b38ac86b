/* The real program at rest draws a frame only when it shows something new; what it shows is never late: the URL
 * field's caret goes on blinking with nothing else happening, a key typed at rest shows at once, and a part of
 * the window that another window covered is drawn again when it is uncovered. */
#include <gtest/gtest.h>

#include <poll.h>

#include "vesk_program_fixture.h"

namespace {

/* The URL field's caret: the start of the field's text, where the caret stands in an empty field. */
constexpr int CARET_X = 507;
constexpr int CARET_Y = 41;
constexpr int CARET_W = 6;
constexpr int CARET_H = 17;
/* The field's text colour (the first theme's), which the caret is drawn in too. */
const vt::Rgba CARET = {220, 223, 228, 255};

class VeskIdle : public vt::VeskProgramTest {
protected:
    /* Pixels of the caret's colour where the caret stands. */
    int caret_pixels(ALLEGRO_BITMAP *b) { return count_near(b, CARET_X, CARET_Y, CARET_W, CARET_H, CARET, 40); }
    bool caret_lit(ALLEGRO_BITMAP *b) { return caret_pixels(b) >= CARET_H / 2; }
};

TEST_F(VeskIdle, AtRestTheCaretGoesOnBlinkingAndATypedKeyShowsAtOnce)
{
    launch();
    rest_pointer();
    /* With nothing happening, the caret goes out and comes back, twice over. */
    for (int turn = 0; turn < 2; turn++) {
        EXPECT_TRUE(wait_picture([&](ALLEGRO_BITMAP *b) { return !caret_lit(b); }, 5000))
            << "the caret did not go out (turn " << turn << ")";
        EXPECT_TRUE(wait_picture([&](ALLEGRO_BITMAP *b) { return caret_lit(b); }, 5000))
            << "the caret did not come back (turn " << turn << ")";
    }
    save("idle_caret_lit");

    /* A key typed at rest shows in the field. */
    type("h");
    EXPECT_TRUE(wait_picture([&](ALLEGRO_BITMAP *b) {
        return count_near(b, CARET_X, CARET_Y, 40, CARET_H, vt::DARK_TEXT, 40) > CARET_H;
    })) << "the typed letter did not show";
    save("idle_typed");
    EXPECT_EQ(quit(), 0);
}

TEST_F(VeskIdle, APartOfTheWindowAnotherWindowCoveredIsDrawnAgainWhenUncovered)
{
    launch();
    /* A click on the empty editor takes the focus from the URL field: no caret blinks, nothing draws. */
    click(700, 250);
    rest_pointer();
    ASSERT_TRUE(wait_picture([&](ALLEGRO_BITMAP *b) { return !caret_lit(b); }));
    /* The toolbar's first button and the editor's first tab, as the first frame shows them. */
    auto drawn = [&](ALLEGRO_BITMAP *b) {
        return count_near(b, 12, 6, 80, 20, vt::DARK_TEXT, 40) > 20 && count_near(b, 290, 74, 70, 20, vt::DARK_TEXT, 40) > 10;
    };
    ASSERT_TRUE(wait_picture(drawn));

    vt::GuiProgram cover;
    ASSERT_TRUE(cover.start({VESK_GUI_DEMO, VESK_BINARY_DIR "/screenshots", VESK_BINARY_DIR "/assets/fonts/inter.ttf"}));
    ASSERT_NE(cover.wait_for("ready", WAIT_MS), "") << "the covering window did not come up";
    std::string cover_id;
    ASSERT_TRUE(wait_for([&] { return !(cover_id = find_window("^Kavrel demo$")).empty(); })) << "no covering window";
    vt::xdotool({"windowmove", "--sync", cover_id, "0", "0"});
    vt::xdotool({"windowraise", cover_id});
    ASSERT_TRUE(wait_picture([&](ALLEGRO_BITMAP *b) { return !drawn(b); })) << "the window was never covered";
    /* The cover moves away keeping the focus, with the pointer resting on the program all along: nothing but the
     * X server's word that the part is uncovered tells the program to draw it again. */
    vt::xdotool({"windowmove", "--sync", cover_id, "1300", "0"});
    EXPECT_TRUE(wait_picture(drawn, 5000)) << "the uncovered part stayed empty";
    save("idle_uncovered");
    cover.stop();
    EXPECT_EQ(quit(), 0);
}

} // namespace
