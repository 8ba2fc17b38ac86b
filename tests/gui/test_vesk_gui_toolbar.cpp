/* The toolbar of the desktop client on displays from a wide one down to the narrowest the main window's layout
 * allows, built first at that width or reached by a resize from either side: every item lies on the bar,
 * none overlaps another, the pointer finds each one at its centre, and a label that no longer fits its button
 * is drawn shortened with an ellipsis while the button's tooltip gives it whole. In the interface font, with
 * no X server. */
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app_gui_fixture.h"
#include "k_gui_internal.h"
#include "vesk_gui_layout.h"

namespace {

/* The narrowest display the layout keeps both parts of the body whole on. */
constexpr float LAYOUT_MIN_W =
    VESK_GUI_LAYOUT_SIDEBAR_MIN_W + VESK_GUI_LAYOUT_SIDEBAR_EDGE + VESK_GUI_LAYOUT_MAIN_MIN_W;
const float WIDTHS[] = {1278, 1022, 800, LAYOUT_MIN_W};
constexpr float DISPLAY_H = 743;
/* Rounding of the proportional layout. */
constexpr float SLACK = 0.01f;
/* U+2026, the interface font's own ellipsis. */
const std::string ELLIPSIS = "\xE2\x80\xA6";

struct Item {
    int id;
    K_GUI_WIDGET *w;
};

class VeskToolbar : public vt::AppGuiTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vt::gui_init());
        vt::reset_data_folder();
        font = vt::gui_font(14);
        ASSERT_NE(font, nullptr);
        start();
    }
    /* A fresh start whose first frame sees a display w wide. */
    void start_at(float w)
    {
        restart();
        k_gui_set_display_size(s.ctx, w, DISPLAY_H);
        frame();
    }
    void resize_to(float w)
    {
        resize((int)w, (int)DISPLAY_H);
        frame();
    }
    std::vector<Item> items()
    {
        std::vector<Item> out;
        K_GUI_WINDOW *bar = k_gui_get_window(s.ctx, vesk_gui_main_window(VESK_GUI_MAIN_TOOLBAR));
        if (!bar)
            return out;
        list_foreach(node, bar->widgets)
        {
            K_GUI_WIDGET *w = (K_GUI_WIDGET *)node->ptr;
            if (w->visible)
                out.push_back({w->id, w});
        }
        return out;
    }
    static std::string name(const Item &item)
    {
        if (item.w->kind == K_GUI_KIND_BUTTON)
            return ((K_GUI_BUTTON_DATA *)item.w->data)->label;
        return "chooser " + std::to_string(item.id);
    }

    /* Everything the user needs of the bar at display width W. */
    void check_bar(float W)
    {
        const std::vector<Item> all = items();
        ASSERT_EQ(all.size(), 13u) << "eleven buttons and two choosers";
        for (size_t i = 0; i < all.size(); i++) {
            const Item &a = all[i];
            SCOPED_TRACE(name(a));
            const float x = a.w->x, y = a.w->y, w = a.w->w, h = a.w->h;
            EXPECT_GE(x, -SLACK);
            EXPECT_LE(x + w, W + SLACK) << "past the right edge";
            EXPECT_GE(y, 0);
            EXPECT_LE(y + h, VESK_GUI_LAYOUT_BAR_H);
            EXPECT_GE(w, 16) << "too narrow to aim at";
            for (size_t j = i + 1; j < all.size(); j++) {
                const K_GUI_WIDGET *b = all[j].w;
                EXPECT_TRUE(x + w <= b->x + SLACK || b->x + b->w <= x + SLACK) << "overlaps " << name(all[j]);
            }
            EXPECT_EQ(_tooltip_widget_at(s.ctx, x + w / 2, y + h / 2), a.id) << "the pointer finds another item";
            if (a.w->kind == K_GUI_KIND_BUTTON)
                check_label(a.w);
        }
    }
    /* The label as drawn on the last frame: whole when it fits with at least the least padding, else shortened
     * with the ellipsis (its first letter kept when that fits the button) and read whole in the tooltip before
     * the button's own description. */
    void check_label(K_GUI_WIDGET *w)
    {
        const K_GUI_BUTTON_DATA *b = (const K_GUI_BUTTON_DATA *)w->data;
        ASSERT_NE(b->shown_font, nullptr) << "never drawn";
        const float least = std::min(s.ctx->style.label_padding, K_GUI_BUTTON_LABEL_PAD_MIN);
        const std::string label = b->label, shown = b->shown;
        EXPECT_GE(b->shown_pad, 0);
        EXPECT_LE(_kgui_text_width(font, b->shown), w->w - 2 * b->shown_pad + SLACK) << "\"" << shown << "\" does not fit";
        if (b->shown_cut) {
            EXPECT_GT(_kgui_text_width(font, b->label), w->w - 2 * least) << label << " would fit whole";
            const std::string first_and_mark = label.substr(0, 1) + ELLIPSIS;
            if (_kgui_text_width(font, first_and_mark.c_str()) <= w->w) {
                EXPECT_EQ(shown.compare(0, 1, label, 0, 1), 0) << "\"" << shown << "\" lost the first letter";
            }
        } else {
            EXPECT_GE(b->shown_pad, least - SLACK);
        }
        std::string scratch;
        const char *tip = _widget_tooltip_text(w, &scratch);
        ASSERT_NE(tip, nullptr);
        if (!b->shown_cut) {
            EXPECT_EQ(shown, label);
            EXPECT_STREQ(tip, w->tooltip) << "a label drawn whole keeps its tooltip as it is";
            return;
        }
        ASSERT_GE(shown.size(), ELLIPSIS.size());
        EXPECT_EQ(shown.substr(shown.size() - ELLIPSIS.size()), ELLIPSIS) << shown;
        EXPECT_EQ(label.compare(0, shown.size() - ELLIPSIS.size(), shown, 0, shown.size() - ELLIPSIS.size()), 0)
            << "\"" << shown << "\" is not the start of \"" << label << "\"";
        EXPECT_EQ(std::string(tip), label + "\n" + w->tooltip);
    }
};

TEST_F(VeskToolbar, EveryItemIsOnTheBarApartAndFoundWhateverWidthTheBarWasBuiltAtOrResizedTo)
{
    for (float W : WIDTHS) {
        SCOPED_TRACE("display " + std::to_string((int)W) + " wide");
        {
            SCOPED_TRACE("built at that width");
            start_at(W);
            check_bar(W);
        }
        {
            SCOPED_TRACE("narrowed from 1280");
            start_at(1280);
            resize_to(W);
            check_bar(W);
        }
        {
            SCOPED_TRACE("widened from the narrowest");
            start_at(LAYOUT_MIN_W);
            resize_to(W);
            check_bar(W);
        }
    }
    /* On the widest bar every label is whole; on the narrowest at least the long ones are shortened. */
    start_at(1280);
    for (const Item &item : items()) {
        if (item.w->kind == K_GUI_KIND_BUTTON) {
            EXPECT_FALSE(((K_GUI_BUTTON_DATA *)item.w->data)->shown_cut) << name(item);
        }
    }
    resize_to(LAYOUT_MIN_W);
    EXPECT_TRUE(((K_GUI_BUTTON_DATA *)k_gui_get_widget(s.ctx, vesk_gui_main_toolbar_button("Save in Collection"))->data)
                    ->shown_cut);
}

/* Narrow buttons give up most of their padding before a letter goes, and a shortened short label still shows
 * the letter that tells it apart. */
TEST_F(VeskToolbar, NarrowButtonsShowTheirLabelsWholeOrAtLeastTheirFirstLetter)
{
    enum Want { WHOLE, FIRST_LETTER };
    const struct {
        float W;
        const char *label;
        Want want;
    } cases[] = {
        {1022, "Collections", WHOLE}, {1022, "Import Datas", WHOLE}, {1022, "SSE", WHOLE},
        {1022, "WS", WHOLE},          {1022, "Git", WHOLE},          {1022, "Help", WHOLE},
        {800, "SSE", FIRST_LETTER},   {800, "WS", FIRST_LETTER},     {800, "Git", FIRST_LETTER},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.label) + " on a display " + std::to_string((int)c.W) + " wide");
        start_at(c.W);
        K_GUI_WIDGET *w = k_gui_get_widget(s.ctx, vesk_gui_main_toolbar_button(c.label));
        ASSERT_NE(w, nullptr);
        const K_GUI_BUTTON_DATA *b = (const K_GUI_BUTTON_DATA *)w->data;
        const std::string shown = b->shown;
        if (c.want == WHOLE) {
            EXPECT_EQ(shown, c.label);
            EXPECT_FALSE(b->shown_cut);
        } else if (b->shown_cut) {
            EXPECT_EQ(shown, std::string(c.label).substr(0, 1) + ELLIPSIS) << "more than one letter would not fit";
        } else {
            EXPECT_EQ(shown, c.label);
        }
        check_label(w);
    }
    /* The squeezed label stays centred: as much room left of its ink as right of it. */
    start_at(1022);
    K_GUI_WIDGET *w = k_gui_get_widget(s.ctx, vesk_gui_main_toolbar_button("Import Datas"));
    ASSERT_NE(w, nullptr);
    const K_GUI_BUTTON_DATA *b = (const K_GUI_BUTTON_DATA *)w->data;
    EXPECT_LT(b->shown_pad, s.ctx->style.label_padding) << "fits with the whole padding: no squeeze to check";
    EXPECT_NEAR(b->shown_pad * 2 + _kgui_text_width(font, b->shown), w->w, SLACK);
}

TEST_F(VeskToolbar, ALabelIsMeasuredAgainOnlyWhenItsTextOrItsRoomChanges)
{
    start_at(LAYOUT_MIN_W);
    const int id = vesk_gui_main_toolbar_button("Environments");
    K_GUI_BUTTON_DATA *b = (K_GUI_BUTTON_DATA *)k_gui_get_widget(s.ctx, id)->data;
    ASSERT_TRUE(b->shown_cut);
    /* A mark put into the measured text survives frames that change nothing... */
    b->shown[0] = '#';
    k_gui_request_redraw(s.ctx);
    frame();
    EXPECT_EQ(b->shown[0], '#') << "measured again on a frame where nothing changed";
    /* ...and goes with a new width or a new text. */
    resize_to(1022);
    EXPECT_NE(b->shown[0], '#');
    b->shown[0] = '#';
    k_gui_button_set_label(s.ctx, id, "Env");
    frame();
    EXPECT_STREQ(b->shown, "Env");
    EXPECT_FALSE(b->shown_cut);
}

} // namespace
