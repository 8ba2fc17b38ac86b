/* Control characters in text from outside, as list rows, data grid cells and the syntax view draw it with the
 * interface font: a tab to the next tab stop, a line break as a return mark, never the font's missing-glyph box;
 * the stored text stays as it came, so copying gives it back. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "draw_probe.h"
#include "gui_env.h"
#include "gui_fixture.h"
#include "k_gui_internal.h"

namespace {

const char *const RETURN = "\xe2\x86\xb5";

TEST(RowText, TabsToTheNextStopLineBreaksAsOneMarkOtherControlsAsSpaces)
{
    ASSERT_TRUE(vt::gui_init());
    ALLEGRO_FONT *font = vt::gui_font(14);
    ALLEGRO_FONT *builtin = al_create_builtin_font();
    ASSERT_NE(font, nullptr);
    ASSERT_NE(builtin, nullptr);
    const std::string mark = RETURN;
    struct Case {
        const char *text;
        std::string want;
    } cases[] = {
        {"\t{", "    {"},
        {"+\t\t\"k\": 1", "+       \"k\": 1"},
        {"abcd\te", "abcd    e"},
        {"caf\xc3\xa9\tx", "caf\xc3\xa9    x"}, /* columns are characters, not bytes */
        {"data: a\ndata: b", "data: a" + mark + "data: b"},
        {"a\r\nb\rc\n", "a" + mark + "b" + mark + "c" + mark},
        {"bell\x07 del\x7f", "bell  del "},
    };
    for (const Case &c : cases) {
        std::string scratch;
        EXPECT_EQ(_kgui_row_text(font, c.text, &scratch), c.want) << c.text;
    }
    /* A font without the mark gets a space; text without controls is handed back itself. */
    std::string scratch;
    EXPECT_STREQ(_kgui_row_text(builtin, "a\nb", &scratch), "a b");
    const char *plain = "GET /users \xe2\x80\x94 200";
    EXPECT_EQ(_kgui_row_text(font, plain, &scratch), plain);
    EXPECT_EQ(_kgui_row_text(font, NULL, &scratch), nullptr);
    k_gui_destroy_font(&builtin);
    k_gui_destroy_font(&font);
}

class RowTextDrawn : public vt::GuiContextTest {
protected:
    static constexpr int W = 300, H = 40, MARGIN = 20, INSET = 4;
    /* Share of pixels alike inside two equal widgets side by side at x 0 and x W, away from their borders and
     * scrollbars. */
    static double alike(ALLEGRO_BITMAP *b)
    {
        int same = 0, all = 0;
        for (int y = INSET; y < H - INSET; y++)
            for (int x = INSET; x < W - 4 * INSET; x++, all++)
                same += vt::near_rgb(vt::pixel(b, x, y), vt::pixel(b, x + W, y), 2) ? 1 : 0;
        return (double)same / all;
    }
    /* Draws the widgets and compares the left one with the right. */
    double drawn_alike(const std::string &name)
    {
        vt::MemoryTarget target(2 * W + MARGIN, H);
        al_clear_to_color(al_map_rgb(20, 20, 24));
        k_gui_set_display_size(ctx, 2 * W + MARGIN, H);
        /* The pointer away from both, so that neither is drawn hovered. */
        ALLEGRO_EVENT e;
        memset(&e, 0, sizeof(e));
        e.type = ALLEGRO_EVENT_MOUSE_AXES;
        e.mouse.x = 2 * W + MARGIN / 2;
        e.mouse.y = H / 2;
        k_gui_process_event(ctx, &e);
        k_gui_draw(ctx);
        vt::save_screenshot(target.bitmap(), name);
        return alike(target.bitmap());
    }
    int window()
    {
        const int win = k_gui_add_window(ctx, "Rows", 0, 0, 2 * W + MARGIN, H);
        k_gui_window_set_flags(ctx, win, K_GUI_WINDOW_NO_TITLEBAR);
        return win;
    }
};

/* Each kind draws the raw text exactly as it draws the text written out by hand. */
TEST_F(RowTextDrawn, ListRowsDiffLinesAndCellsDrawAsTheTextSpelledOut)
{
    const std::string mark = RETURN;
    struct Case {
        const char *kind;
        std::string raw, spelled;
    } cases[] = {
        {"list", "event: tick\ndata: 1", "event: tick" + mark + "data: 1"},
        {"list", "\t\"id\":\t7", "    \"id\":   7"},
        {"syntax", "+\t\t\"name\": \"x\",\n-\t\"old\": 1", "+       \"name\": \"x\",\n-   \"old\": 1"},
        {"grid", "a\tb", "a   b"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + ": " + c.raw);
        n++;
        k_gui_destroy_ctx(&ctx);
        ctx = k_gui_new_ctx(font);
        const int win = window();
        int ids[2];
        for (int side = 0; side < 2; side++) {
            const std::string &text = side ? c.spelled : c.raw;
            const float x = (float)(side * W);
            if (std::string(c.kind) == "list") {
                ids[side] = k_gui_add_listbox(ctx, win, x, 0, W, H, K_GUI_LISTBOX_SELECT_SINGLE, NULL, NULL);
                k_gui_listbox_add_item(ctx, ids[side], text.c_str());
            } else if (std::string(c.kind) == "syntax") {
                ids[side] = k_gui_add_syntaxview(ctx, win, x, 0, W, H, K_GUI_SYNTAX_DIFF);
                k_gui_syntaxview_set_text(ctx, ids[side], text.c_str());
            } else {
                ids[side] = k_gui_add_datagrid(ctx, win, x, 0, W, H, NULL, NULL);
                k_gui_datagrid_add_column(ctx, ids[side], "Value", W - 8);
                const char *row[] = {text.c_str()};
                k_gui_datagrid_add_row(ctx, ids[side], row);
            }
        }
        EXPECT_GT(drawn_alike("row_text_" + std::to_string(n) + "_" + c.kind), 0.999);
        /* What was stored, and what a copy gives, is the raw text. */
        if (std::string(c.kind) == "list") {
            EXPECT_EQ(k_gui_listbox_get_item_text(ctx, ids[0], 0), c.raw);
        } else if (std::string(c.kind) == "grid") {
            EXPECT_EQ(k_gui_datagrid_get_cell(ctx, ids[0], 0, 0), c.raw);
        } else if (std::string(c.kind) == "syntax") {
            k_gui_syntaxview_select_all(ctx, ids[0]);
            char *copied = k_gui_syntaxview_get_selected_text(ctx, ids[0]);
            ASSERT_NE(copied, nullptr);
            EXPECT_EQ(std::string(copied), c.raw);
            free(copied);
        }
    }
}

} // namespace
