/* The real program at rest draws a frame only when it shows something new; what it shows is never late: the URL
 * field's caret goes on blinking with nothing else happening, and a key typed at rest shows at once. */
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

} // namespace
