/* The hex view: its key table through k_gui_process_event, the exact dump lines (with hexdump as an oracle for
 * whole rows), growth, and the drawing of rows and the nibble cursor. Built-in font: 8 px a character. */
#include <string>
#include <vector>

#include "draw_probe.h"
#include "event_fixture.h"
#include "run_capture.h"
#include "widgets/k_gui_syntax.h"

namespace {

// Logs "bytes <id> <length>" for each change the view reports.
void on_bytes(int id, const unsigned char *, size_t length, void *)
{
    ev::calls().push_back("bytes " + std::to_string(id) + " " + std::to_string(length));
}

class HexViewTest : public ev::EventTest {
protected:
    // A 500x108 view at (10,10) in a 600x400 window, with the change callback set before any test
    // runs.
    void SetUp() override
    {
        ev::EventTest::SetUp();
        w = window(0, 0, 600, 400);
        hex = k_gui_add_hexview(ctx, w, 10, 10, 500, 108);
        ASSERT_GE(hex, 0);
        k_gui_hexview_set_callback(ctx, hex, on_bytes, nullptr);
    }
    K_GUI_HEXVIEW_DATA *rec() { return data<K_GUI_HEXVIEW_DATA>(hex); }
    /* Makes the view editable with the bytes and gives it the keyboard focus with a press. */
    void editable(const std::vector<unsigned char> &bytes)
    {
        k_gui_hexview_set_data(ctx, hex, bytes.empty() ? nullptr : bytes.data(), bytes.size());
        k_gui_hexview_set_editable(ctx, hex, 7);
        EXPECT_EQ(rec()->editable, 1);
        click((int)ox(w) + 12, (int)oy(w) + 12);
        ev::calls().clear();
    }
    // Returns whether the key was handled.
    int type(int keycode, int modifiers = 0, int unichar = 0) { return key_char(keycode, modifiers, unichar); }
    std::vector<unsigned char> bytes()
    {
        size_t n = 0;
        const unsigned char *d = k_gui_hexview_get_data(ctx, hex, &n);
        // Copy of the current bytes; null data gives an empty vector.
        return d ? std::vector<unsigned char>(d, d + n) : std::vector<unsigned char>();
    }
    int w = -1, hex = -1;
};

TEST_F(HexViewTest, ConstructorAndAccessors)
{
    EXPECT_EQ(rec()->bytes_per_row, 16);
    EXPECT_EQ(rec()->editable, 0);
    EXPECT_EQ(k_gui_hexview_get_length(ctx, hex), 0u);
    const unsigned char b[] = {1, 2, 3};
    k_gui_hexview_set_data(ctx, hex, b, 3);
    // set_data keeps an exact copy: capacity equals the length, 3.
    EXPECT_EQ(rec()->capacity, 3u);
    k_gui_hexview_set_cursor(ctx, hex, 99);
    // The cursor is clamped to the length, 3, which is the append position.
    EXPECT_EQ(k_gui_hexview_get_cursor(ctx, hex), 3u);
    k_gui_hexview_set_data(ctx, hex, b, 0);
    // Length 0 drops the data: it reads back as null and the cursor returns to 0.
    EXPECT_EQ(k_gui_hexview_get_data(ctx, hex, nullptr), nullptr);
    EXPECT_EQ(rec()->cursor, 0u);
    EXPECT_EQ(rec()->on_change, on_bytes) << "set_data keeps the callback";
    size_t len = 7;
    // An unknown id gives null and sets the length output to 0.
    EXPECT_EQ(k_gui_hexview_get_data(ctx, 4242, &len), nullptr);
    EXPECT_EQ(len, 0u);
    // Adding to a window that does not exist fails with -1.
    EXPECT_EQ(k_gui_add_hexview(ctx, 999, 0, 0, 1, 1), -1);
}

TEST_F(HexViewTest, ReadOnlyViewTakesNoKey)
{
    const unsigned char b[] = {1, 2, 3};
    k_gui_hexview_set_data(ctx, hex, b, 3);
    ALLEGRO_EVENT e = key(ALLEGRO_EVENT_KEY_CHAR, 0);
    for (int kc : {ALLEGRO_KEY_BACKSPACE, ALLEGRO_KEY_INSERT, ALLEGRO_KEY_DELETE, ALLEGRO_KEY_HOME, ALLEGRO_KEY_END,
                   ALLEGRO_KEY_LEFT, ALLEGRO_KEY_RIGHT, ALLEGRO_KEY_PAD_5, ALLEGRO_KEY_A}) {
        e.keyboard.keycode = kc;
        e.keyboard.unichar = kc == ALLEGRO_KEY_A ? 'a' : 0;
        // Not editable: every key, whether it edits, moves or types a hex digit, is refused and
        // returns 0.
        EXPECT_EQ(_hexview_handle_key(wgt(hex), &e, 5), 0) << kc;
    }
    EXPECT_EQ(bytes(), std::vector<unsigned char>({1, 2, 3}));
}

TEST_F(HexViewTest, TypingAppendsAndBackspaceDeletes)
{
    editable({});
    // On an empty buffer, 'a' appends a byte (length 1) and 'b' fills its low nibble, giving 0xAB.
    // Each digit reports once, at length 1.
    EXPECT_TRUE(type(ALLEGRO_KEY_A, 0, 'a'));
    EXPECT_TRUE(type(ALLEGRO_KEY_B, 0, 'b'));
    EXPECT_EQ(bytes(), std::vector<unsigned char>({0xAB}));
    EXPECT_EQ(rec()->cursor, 1u);
    EXPECT_EQ(rec()->low_nibble, 0);
    // Growing from no data gives a capacity of 64.
    EXPECT_EQ(rec()->capacity, 64u);
    EXPECT_TRUE(type(ALLEGRO_KEY_BACKSPACE));
    EXPECT_TRUE(bytes().empty());
    EXPECT_EQ(rec()->cursor, 0u);
    EXPECT_EQ(ev::joined(), "bytes 1 1|bytes 1 1|bytes 1 0");
    // Not a hex digit, so the key is not handled.
    EXPECT_FALSE(type(ALLEGRO_KEY_G, 0, 'g')) << "not a digit";
    // A keypad digit counts without a unichar; uppercase 'F' counts as well, giving 0x7F.
    EXPECT_TRUE(type(ALLEGRO_KEY_PAD_7));
    EXPECT_TRUE(type(ALLEGRO_KEY_F, 0, 'F'));
    EXPECT_EQ(bytes(), std::vector<unsigned char>({0x7F}));
}

TEST_F(HexViewTest, LowNibbleCarriesIntoTheNextByte)
{
    editable({0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
    k_gui_hexview_set_cursor(ctx, hex, 3);
    // Right from the high nibble goes to the low nibble of the same byte (3).
    type(ALLEGRO_KEY_RIGHT);
    EXPECT_EQ(rec()->low_nibble, 1);
    // '9' sets the low nibble: 0x44 becomes 0x49, and the cursor moves to the high nibble of byte
    // 4. 'c' then makes 0x55 into 0xC5, and the cursor ends on byte 4's low nibble.
    type(ALLEGRO_KEY_9, 0, '9');
    type(ALLEGRO_KEY_C, 0, 'c');
    EXPECT_EQ(bytes(), std::vector<unsigned char>({0x11, 0x22, 0x33, 0x49, 0xC5, 0x66}));
    EXPECT_EQ(rec()->cursor, 4u);
    EXPECT_EQ(rec()->low_nibble, 1);
}

TEST_F(HexViewTest, KeyTable)
{
    // 20 bytes: row 0 is 0..15, row 1 is 16..19, and the append position is 20.
    std::vector<unsigned char> b(20);
    for (int i = 0; i < 20; i++)
        b[i] = (unsigned char)i;
    editable(b);
    struct Step {
        int start;
        int start_low;
        int keycode;
        int modifiers;
        int cursor;
        int low;
    } steps[] = {
        {21 - 16, 0, ALLEGRO_KEY_HOME, 0, 0, 0},
        {17, 1, ALLEGRO_KEY_HOME, 0, 16, 0},
        {17, 0, ALLEGRO_KEY_END, 0, 20, 0},
        {3, 0, ALLEGRO_KEY_END, 0, 15, 0},
        {17, 0, ALLEGRO_KEY_HOME, ALLEGRO_KEYMOD_CTRL, 0, 0},
        {3, 0, ALLEGRO_KEY_END, ALLEGRO_KEYMOD_CTRL, 20, 0},
        {5, 1, ALLEGRO_KEY_LEFT, 0, 5, 0},
        {5, 0, ALLEGRO_KEY_LEFT, 0, 4, 0},
        {0, 0, ALLEGRO_KEY_LEFT, 0, 0, 0},
        {5, 0, ALLEGRO_KEY_RIGHT, 0, 5, 1},
        {5, 1, ALLEGRO_KEY_RIGHT, 0, 6, 0},
        {20, 0, ALLEGRO_KEY_RIGHT, 0, 20, 0},
        {18, 1, ALLEGRO_KEY_UP, 0, 2, 0},
        {5, 0, ALLEGRO_KEY_UP, 0, 5, 0},
        {4, 0, ALLEGRO_KEY_DOWN, 0, 20, 0},
        {5, 0, ALLEGRO_KEY_DOWN, 0, 5, 0},
        {19, 1, ALLEGRO_KEY_PGUP, 0, 0, 0},
        {2, 0, ALLEGRO_KEY_PGDN, 0, 20, 0},
    };
    for (const Step &s : steps) {
        rec()->cursor = (size_t)s.start;
        rec()->low_nibble = s.start_low;
        EXPECT_TRUE(type(s.keycode, s.modifiers)) << s.keycode;
        EXPECT_EQ(rec()->cursor, (size_t)s.cursor) << "key " << s.keycode << " from " << s.start;
        EXPECT_EQ(rec()->low_nibble, s.low) << "key " << s.keycode << " from " << s.start;
    }
    // Moving the cursor never reports a change, and the bytes stay as they were.
    EXPECT_EQ(ev::joined(), "") << "moves report no change";
    EXPECT_EQ(bytes(), b);
}

TEST_F(HexViewTest, PagesScrollAndEditsAtTheEnd)
{
    std::vector<unsigned char> b(200, 0x5A);
    editable(b);
    /* 108 px high: (108 - 8) / 10 = 10 rows, a page of 160 bytes. */
    rec()->cursor = 170;
    // 170 - 160 = 10; PgDn goes back to 170.
    type(ALLEGRO_KEY_PGUP);
    EXPECT_EQ(rec()->cursor, 10u);
    type(ALLEGRO_KEY_PGDN);
    EXPECT_EQ(rec()->cursor, 170u);
    // Byte 170 is in row 10 (170 / 16). With 10 rows in view, scroll_row 1 makes row 10 the last
    // visible row.
    EXPECT_EQ(rec()->scroll_row, 10 - 10 + 1) << "row 10 kept visible";
    type(ALLEGRO_KEY_HOME, ALLEGRO_KEYMOD_CTRL);
    EXPECT_EQ(rec()->scroll_row, 0);
    ev::calls().clear();
    rec()->cursor = 200;
    // The key is handled, but at the append position there is nothing to delete, so no change is
    // reported.
    EXPECT_TRUE(type(ALLEGRO_KEY_DELETE));
    EXPECT_EQ(ev::joined(), "") << "Delete at the end changes nothing";
    // Insert at the end appends a zero byte. The capacity goes from the exact 200 to 400.
    EXPECT_TRUE(type(ALLEGRO_KEY_INSERT));
    EXPECT_EQ(bytes().size(), 201u);
    EXPECT_EQ(bytes()[200], 0);
    EXPECT_EQ(rec()->capacity, 400u) << "from the exact copy of 200, doubled";
    rec()->cursor = 1;
    EXPECT_TRUE(type(ALLEGRO_KEY_DELETE));
    EXPECT_EQ(bytes().size(), 200u);
    rec()->cursor = 0;
    // Insert at 0 puts a zero byte before the old first byte.
    EXPECT_TRUE(type(ALLEGRO_KEY_INSERT));
    EXPECT_EQ(bytes()[0], 0);
    EXPECT_EQ(bytes()[1], 0x5A);
    EXPECT_EQ(ev::joined(), "bytes 1 201|bytes 1 200|bytes 1 201");
}

TEST_F(HexViewTest, PressPutsTheCursorOnTheByte)
{
    std::vector<unsigned char> b(40, 1);
    editable(b);
    /* Row 1, column 3: x = pad 4 + "00000000  " 80 + 3 cells of 24. */
    click((int)ox(w) + 10 + 4 + 80 + 3 * 24 + 5, (int)oy(w) + 10 + 4 + 10 + 5);
    EXPECT_EQ(rec()->cursor, 16u + 3u);
    // Row 2, column 15 would be byte 47, past the 40 bytes, so the cursor goes to the append
    // position 40.
    click((int)ox(w) + 10 + 4 + 80 + 15 * 24 + 5, (int)oy(w) + 10 + 4 + 20 + 5);
    EXPECT_EQ(rec()->cursor, 40u) << "beyond the data: the append position";
}

TEST(HexDumpLines, SeventeenBytesAndPrintables)
{
    unsigned char d[17];
    // 0x40 + i, with 0x00 and 0x7F set to show that non-printable bytes print as '.'.
    for (int i = 0; i < 17; i++)
        d[i] = (unsigned char)(0x40 + i);
    d[0] = 0x00;
    d[2] = 0x7F;
    EXPECT_EQ(_hexview_format_row(d, 17, 0, 16),
              "00000000  00 41 7F 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F  |.A.CDEFGHIJKLMNO|");
    // The last row holds one byte; the 15 empty cells become 45 spaces.
    EXPECT_EQ(_hexview_format_row(d, 17, 16, 16), "00000010  50 " + std::string(45, ' ') + " |P|");
    EXPECT_EQ(_hexview_format_row(d, 17, (size_t)0x123456789 - 0x123456789 + 0, 0).substr(0, 10), "00000000  ");
    /* Offsets keep eight digits: the low 32 bits. */
    EXPECT_EQ(_hexview_format_row(nullptr, 0, (size_t)0x1ABCDEF00, 1), "ABCDEF00      ||");
}

TEST(HexDumpLines, WholeRowsMatchHexdump)
{
    std::string bytes;
    // 64 bytes of (i * 37 + 11) & 0xFF give four full rows with a mix of printable and other
    // bytes.
    for (int i = 0; i < 64; i++)
        bytes += (char)((i * 37 + 11) & 0xFF);
    std::string out;
    // hexdump's format is set up to print the same layout as our rows: an 8-digit offset, 16 "%02X
    // " cells, two spaces, and |printables|. It must exit with 0.
    ASSERT_EQ(vt::run_capture({"/usr/bin/hexdump", "-v", "-e", "\"%08.8_ax  \" 16/1 \"%02X \" \"  \"", "-e",
                                   "\"|\" 16/1 \"%_p\" \"|\\n\""},
                              bytes, &out),
              0);
    std::string ours;
    for (size_t off = 0; off < bytes.size(); off += 16)
        ours += _hexview_format_row((const unsigned char *)bytes.data(), bytes.size(), off, 16) + "\n";
    EXPECT_EQ(ours, out);
}

TEST_F(HexViewTest, DrawsRowsCursorAndScrollbar)
{
    vt::MemoryTarget target(600, 400);
    ALLEGRO_BITMAP *bmp = target.bitmap();
    al_clear_to_color(al_map_rgb(0, 0, 0));
    std::vector<unsigned char> b(17);
    for (int i = 0; i < 17; i++)
        b[i] = (unsigned char)('A' + i);
    editable(b);
    rec()->cursor = 17;
    rec()->low_nibble = 0;
    // Calls the kind's draw directly at the window origin, without a full frame.
    _kind_entry(K_GUI_KIND_HEXVIEW)->draw(wgt(hex), ox(w), oy(w), font, 0, &ctx->style);
    const int x0 = (int)(ox(w) + 10), y0 = (int)(oy(w) + 10);
    const K_GUI_THEME &th = wgt(hex)->theme;
    const vt::Rgba text = vt::over_black(th.text_normal);
    /* Cursor at the append position 17: row 1, cell 1, under its high nibble. */
    const int cx = x0 + 4 + 80 + 24 + 3, cy = y0 + 4 + 10 + 8;
    EXPECT_PIXEL_EITHER(bmp, cx, cy, cx, cy - 1, text);
    // The next cell has no cursor mark.
    EXPECT_PIXEL(bmp, cx + 24, cy, vt::over_black(th.bg_normal));
    EXPECT_EQ(wgt(hex)->vscroll.w, 0) << "two rows fit";
    /* Row 2 is empty: only background. */
    EXPECT_PIXEL(bmp, x0 + 4 + 4, y0 + 4 + 20 + 4, vt::over_black(th.bg_normal));
    std::vector<unsigned char> many(16 * 40, 0x41);
    k_gui_hexview_set_data(ctx, hex, many.data(), many.size());
    _kind_entry(K_GUI_KIND_HEXVIEW)->draw(wgt(hex), ox(w), oy(w), font, 0, &ctx->style);
    // 40 rows of data is more than the 10 that fit, so a vertical bar appears.
    EXPECT_GT(wgt(hex)->vscroll.w, 0);
    vt::save_screenshot(bmp, "hexview_builtin");
}

TEST_F(HexViewTest, ScreenshotWithTheInterfaceFont)
{
    ALLEGRO_FONT *inter = vt::gui_font(14);
    ASSERT_NE(inter, nullptr);
    vt::MemoryTarget target(620, 240);
    al_clear_to_color(al_map_rgb(30, 30, 30));
    // Font and size are changed directly on the widget, so that the screenshot shows the interface
    // font.
    wgt(hex)->font = inter;
    wgt(hex)->w = 600;
    wgt(hex)->h = 220;
    std::string s = "GET /api HTTP/1.1\r\nHost: example\r\n\r\n";
    for (int i = 0; i < 200; i++)
        s += (char)i;
    k_gui_hexview_set_data(ctx, hex, (const unsigned char *)s.data(), s.size());
    k_gui_hexview_set_editable(ctx, hex, 1);
    k_gui_hexview_set_cursor(ctx, hex, 20);
    rec()->low_nibble = 1;
    _kind_entry(K_GUI_KIND_HEXVIEW)->draw(wgt(hex), 0, 0, inter, 0, &ctx->style);
    // Only checks that a screenshot path came back.
    EXPECT_FALSE(vt::save_screenshot(target.bitmap(), "hexview_inter").empty());
    // Cleared before the font is destroyed, so the widget holds no pointer to freed memory.
    wgt(hex)->font = nullptr;
    k_gui_destroy_font(&inter);
}

} // namespace
