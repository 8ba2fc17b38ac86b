/* Batched shapes on a display (the test X server's GL): a sequence of the drawing layer's shapes and text drawn
 * inside a batch (the text then from the display's atlas) leaves exactly the pixels it leaves drawn one call at a
 * time, with bitmaps, Allegro's own drawing, clip, transform and target changes in between. */
#include <gtest/gtest.h>

#include <allegro5/allegro_primitives.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "draw_probe.h"
#include "gui_env.h"
#include "k_gui_internal.h"

// AddressSanitizer calls this function at start-up; returning "detect_leaks=0" turns its leak
// check off for every test in this program, so a run fails only on the sanitizer's other errors.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

namespace {

// These sizes are used for both the display and the buffer that picture_of fills: 200 * 150 * 4 =
// 120000 bytes, one RGBA pixel per 4 bytes.
constexpr int W = 200, H = 150;

// Each test gets a new display, a 14-point font and two memory bitmaps, and all of them are
// destroyed in TearDown.
class BatchDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vt::use_test_x_display()) << "the X server fixture did not start";
        ASSERT_TRUE(vt::gui_init());
        al_set_new_display_flags(ALLEGRO_WINDOWED);
        display = al_create_display(W, H);
        ASSERT_NE(display, nullptr);
        font = vt::gui_font(14);
        ASSERT_NE(font, nullptr);
        // The new-bitmap flags are saved and then restored, so only picture and off_screen are
        // memory bitmaps and any bitmap created later gets the earlier flags again.
        int flags = al_get_new_bitmap_flags();
        al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
        picture = al_create_bitmap(8, 6);
        off_screen = al_create_bitmap(40, 40);
        al_set_new_bitmap_flags(flags);
        // This fills picture with a gradient. Pixel (x, y) gets red 30x, green 40y and blue 200,
        // so (7, 5) becomes (210, 200, 200), and a scaled or misplaced copy shows up in the
        // compared bytes.
        al_set_target_bitmap(picture);
        for (int y = 0; y < 6; y++)
            for (int x = 0; x < 8; x++)
                al_put_pixel(x, y, al_map_rgb(30 * x, 40 * y, 200));
        // The target goes back to the display, because the tests start drawing on its backbuffer.
        al_set_target_backbuffer(display);
    }
    void TearDown() override
    {
        // Each pointer is checked because an ASSERT in SetUp can return before the later members
        // are created, which leaves them null.
        if (picture)
            al_destroy_bitmap(picture);
        if (off_screen)
            al_destroy_bitmap(off_screen);
        k_gui_destroy_font(&font);
        if (display)
            al_destroy_display(display);
    }

    /* The backbuffer's bytes after the drawing, from a cleared backbuffer with the default state. */
    std::vector<unsigned char> picture_of(const std::function<void()> &draw)
    {
        // The transform, clip and blender are reset and the clear colour is fixed before each
        // drawing. Without this, a transform or clip left behind by one case would change the next
        // picture, and the one-by-one and batched pictures would differ for that reason alone.
        al_set_target_backbuffer(display);
        ALLEGRO_TRANSFORM identity;
        al_identity_transform(&identity);
        al_use_transform(&identity);
        al_reset_clipping_rectangle();
        al_set_blender(ALLEGRO_ADD, ALLEGRO_ONE, ALLEGRO_INVERSE_ALPHA);
        al_clear_to_color(al_map_rgb(20, 30, 40));
        draw();
        // A case can end with another bitmap as the target, so the backbuffer is made the target
        // again before it is locked.
        al_set_target_backbuffer(display);
        std::vector<unsigned char> bytes((size_t)W * H * 4);
        // The lock asks for ABGR_8888, so each pixel comes back as 4 bytes whatever the display's
        // own format is.
        ALLEGRO_LOCKED_REGION *lr =
            al_lock_bitmap(al_get_backbuffer(display), ALLEGRO_PIXEL_FORMAT_ABGR_8888, ALLEGRO_LOCK_READONLY);
        // If the lock fails, the failure is recorded and the buffer stays all zero, so the byte
        // comparison that follows also fails.
        EXPECT_NE(lr, nullptr);
        if (lr) {
            for (int y = 0; y < H; y++)
                memcpy(&bytes[(size_t)y * W * 4], (const char *)lr->data + (ptrdiff_t)y * lr->pitch, (size_t)W * 4);
            al_unlock_bitmap(al_get_backbuffer(display));
        }
        return bytes;
    }

    ALLEGRO_DISPLAY *display = nullptr;
    ALLEGRO_FONT *font = nullptr;
    ALLEGRO_BITMAP *picture = nullptr;
    ALLEGRO_BITMAP *off_screen = nullptr;
};

TEST_F(BatchDisplay, BatchedShapesLeaveThePixelsOfOneCallAtATime)
{
    // Most of these colours have alpha below 255, so overlapping shapes blend and a change in
    // drawing order changes the pixels.
    const ALLEGRO_COLOR glass = al_map_rgba(40, 60, 90, 200), ink = al_map_rgb(230, 120, 40);
    const ALLEGRO_COLOR veil = al_map_rgba(0, 0, 0, 120), line = al_map_rgb(200, 200, 220);
    // shapes(dx) moves the whole set dx pixels to the right, so two calls with different dx
    // overlap, and the second set blends over the first.
    auto shapes = [&](float dx) {
        _fill_rect(10 + dx, 10, 90 + dx, 60, glass);
        _fill_rounded_rect(30 + dx, 20, 120 + dx, 80, 6, 6, veil);
        _outline_rect(15.5f + dx, 15.5f, 70.5f + dx, 50.5f, ink, 1);
        _outline_rounded_rect(25 + dx, 30, 110 + dx, 70, 4, 4, glass, 2);
        _draw_line(12 + dx, 90, 80 + dx, 120, line, 2.5f);
        _axis_line(10 + dx, 100, 100 + dx, 100, veil, 3);
        _fill_triangle(100 + dx, 100, 140 + dx, 90, 120 + dx, 140, glass);
    };
    struct Case {
        const char *what;
        std::function<void()> draw;
    } cases[] = {
        {"translucent shapes over each other", [&] { shapes(0); shapes(40); }},
        {"text between the shapes",
         [&] {
             shapes(0);
             _draw_text(font, ink, 20, 30, 0, "Over the fills");
             shapes(30);
         }},
        {"text between pixels, translucent, clipped and centred, from the display's atlas",
         [&] {
             shapes(0);
             _draw_text(font, al_map_rgba(200, 220, 255, 160), 12.25f, 40.75f, 0, "Between pixels");
             al_set_clipping_rectangle(30, 20, 70, 50);
             _draw_text(font, ink, 100.7f, 50.2f, ALLEGRO_ALIGN_CENTRE, "Clipped and centred");
             _draw_text(font, ink, 60.5f, 80.5f, 0, "Half way");
             al_reset_clipping_rectangle();
             shapes(35);
             _draw_text(font, line, 12.25f, 100.75f, ALLEGRO_ALIGN_RIGHT, "Again");
         }},
        {"more different texts than the atlas first holds: it grows between them",
         [&] {
             shapes(0);
             for (int i = 0; i < 80; i++) {
                 const std::string text = "A run of text that takes its own place, number " + std::to_string(i);
                 _draw_text(font, i % 2 ? ink : line, (float)(i % 7) * 9 - 40, (float)(i % 11) * 13, 0, text.c_str());
             }
             shapes(20);
         }},
        {"so many different texts that the atlas starts over: runs placed where others were show none of them",
         [&] {
             for (int i = 0; i < 360; i++) {
                 const std::string text = std::to_string(i) + " WWW MMM ### @@@ a run wide and tall enough to fill "
                                                              "the atlas's shelves quickly " + std::to_string(i * 7);
                 _draw_text(font, i % 2 ? ink : line, (float)(i % 5) * 7 - 30, (float)(i % 13) * 11, 0, text.c_str());
             }
         }},
        {"a clip set between the shapes",
         [&] {
             shapes(0);
             al_set_clipping_rectangle(40, 20, 60, 70);
             shapes(20);
         }},
        {"a transform set between the shapes",
         [&] {
             shapes(0);
             ALLEGRO_TRANSFORM t;
             al_identity_transform(&t);
             al_scale_transform(&t, 1.25f, 0.8f);
             al_translate_transform(&t, 5, 12);
             al_use_transform(&t);
             shapes(10);
         }},
        {"a bitmap between the shapes",
         [&] {
             shapes(0);
             _draw_bitmap_scaled(picture, 0, 0, 8, 6, 20, 20, 60, 45, 0);
             shapes(25);
         }},
        {"Allegro's own drawing while the batch is paused",
         [&] {
             shapes(0);
             _batch_pause();
             al_draw_filled_rectangle(30, 30, 100, 90, al_map_rgba(90, 10, 10, 180));
             _batch_resume();
             shapes(15);
         }},
        {"drawing on another bitmap in between",
         [&] {
             shapes(0);
             /* anything drawn by Allegro there draws the batch first, onto the display it was meant for */
             al_set_target_bitmap(off_screen);
             _fill_rect(0, 0, 40, 40, ink);
             _batch_flush();
             _draw_bitmap_scaled(picture, 0, 0, 8, 6, 4, 4, 30, 30, 0);
             al_set_target_backbuffer(display);
             _draw_bitmap_scaled(off_screen, 0, 0, 40, 40, 60, 60, 40, 40, 0);
             shapes(10);
         }},
    };
    // Each case is drawn once without a batch, and that picture is the reference for both batched
    // rounds.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<unsigned char> one_by_one = picture_of(c.draw);
        /* text seen before comes from the atlas the second time, and stays there */
        for (int round = 0; round < 2; round++) {
            // The same draw function runs between _batch_begin and _batch_end, and its bytes must
            // equal the reference exactly, not merely come close.
            const std::vector<unsigned char> batched = picture_of([&] {
                _batch_begin();
                c.draw();
                _batch_end();
            });
            EXPECT_TRUE(one_by_one == batched) << "round " << round;
        }
    }
}

// _batch_take returns true only while a batch is open and not paused, the primitive is a triangle
// list and the target is the display.
TEST_F(BatchDisplay, OnlyAnOpenBatchOnADisplayTakesShapes)
{
    // memset zeroes every vertex field, so the triangle is (0,0), (10,0), (0,10) with all other
    // fields zero.
    ALLEGRO_VERTEX v[3];
    memset(v, 0, sizeof(v));
    v[1].x = 10;
    v[2].y = 10;
    al_set_target_backbuffer(display);
    EXPECT_FALSE(_batch_take(v, 3, ALLEGRO_PRIM_TRIANGLE_LIST)) << "no batch open";
    _batch_begin();
    EXPECT_TRUE(_batch_take(v, 3, ALLEGRO_PRIM_TRIANGLE_LIST));
    // The batch is open here, but a line list is still refused.
    EXPECT_FALSE(_batch_take(v, 3, ALLEGRO_PRIM_LINE_LIST)) << "lines are Allegro's";
    _batch_pause();
    EXPECT_FALSE(_batch_take(v, 3, ALLEGRO_PRIM_TRIANGLE_LIST)) << "paused";
    _batch_resume();
    // off_screen was created with ALLEGRO_MEMORY_BITMAP in SetUp, so the open batch refuses it.
    al_set_target_bitmap(off_screen);
    EXPECT_FALSE(_batch_take(v, 3, ALLEGRO_PRIM_TRIANGLE_LIST)) << "memory bitmaps have their own paths";
    al_set_target_backbuffer(display);
    // This closes the batch begun above, so no batch is left open when TearDown destroys the
    // display.
    _batch_end();
}

} // namespace
