/* The toolbar's collection and environment choosers and the collection editor's tree in the desktop client
 * under the test X server, driven with real input: after the editors save or delete (each rescans the data
 * folder and refills the choosers) the choosers still show what is active, and a collection renamed and saved
 * is shown under its new name in the editor's tree. */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "vesk_program_fixture.h"

namespace {

const vt::Rgba ACCENT = {255, 108, 0, 255};
const vt::Rgba TEXT = {220, 223, 228, 255};

/* Places in the default 1280x800 layout (window coordinates). */
struct Point {
    int x, y;
};
struct Rect {
    int x, y, w, h;
};
const Point COLLECTION_COMBO = {172, 15}, ENV_COMBO = {418, 15}, COLLECTIONS = {54, 15}, ENVIRONMENTS = {295, 15};
/* The first file of a chooser's open list. */
const int FIRST_FILE_Y = 72;
/* What a chooser shows when closed, inside its border and left of its arrow. */
const Rect COLLECTION_SHOWN = {116, 5, 92, 22}, ENV_SHOWN = {362, 5, 92, 22};
const int SIDEBAR_ROW_Y = 70;
/* The collection editor (at 150, 60) and the environment editor (at 200, 100), under 28-pixel title bars: their
 * Save and Delete buttons, the name field, the first row of the collection's tree. */
const Point COLL_SAVE = {324, 105}, COLL_NAME = {566, 139};
const Rect COLL_TITLE = {158, 66, 100, 16};
const Rect COLL_TREE_ROW = {160, 214, 720, 20};
const Point ENV_SAVE = {374, 145}, ENV_DELETE = {526, 145}, ENV_SWATCH = {271, 177};
/* The Confirm pop-up's Yes, away from its label. */
const Point CONFIRM_YES = {445, 381};

using vt::Shot;

const char *const SHOP = "{\"name\": \"Shop\", \"folders\": [{\"name\": \"Default\", \"requests\": [{\"method\": "
                         "\"GET\", \"url\": \"http://127.0.0.1:9/orders\"}]}]}";
const char *const DEV = "{\"name\": \"dev\", \"variables\": {\"who\": \"alice\"}}";

class VeskChoosersApp : public vt::VeskProgramTest {
protected:
    void SetUp() override
    {
        vt::VeskProgramTest::SetUp();
        ASSERT_TRUE(vt::write_tree(data.path(), {{"Vesk/", ""},
                                                 {"Vesk/collections/", ""},
                                                 {"Vesk/collections/Shop.json", SHOP},
                                                 {"Vesk/environments/", ""},
                                                 {"Vesk/environments/dev.json", DEV}}));
        launch();
    }
    void click(Point p) { vt::VeskProgramTest::click(p.x, p.y); }
    bool wait_colour(Point p, vt::Rgba want, bool present)
    {
        if (wait_picture([&](ALLEGRO_BITMAP *b) { return vt::near_rgb(vt::pixel(b, p.x, p.y), want, 40) == present; }))
            return true;
        save("vesk_choosers_wait_failed");
        return false;
    }
    static double alike(ALLEGRO_BITMAP *a, ALLEGRO_BITMAP *b, Rect r)
    {
        return vt::VeskProgramTest::alike(a, b, r.x, r.y, r.w, r.h);
    }
    static int text_in(ALLEGRO_BITMAP *b, Rect r) { return count_near(b, r.x, r.y, r.w, r.h, TEXT, 60); }
    /* The rightmost column of a rectangle with text in it; r.x - 1 when none has. */
    static int text_right_edge(ALLEGRO_BITMAP *b, Rect r)
    {
        for (int x = r.x + r.w - 1; x >= r.x; x--)
            if (count_near(b, x, r.y, 1, r.h, TEXT, 60) > 0)
                return x;
        return r.x - 1;
    }
    /* Makes Shop and dev active through the choosers; the picture of the choosers showing "(none)" before. */
    Shot pick_both()
    {
        Shot none = capture();
        click(COLLECTION_COMBO);
        click({150, FIRST_FILE_Y});
        click(ENV_COMBO);
        click({400, FIRST_FILE_Y});
        ALLEGRO_BITMAP *before = none.get();
        EXPECT_TRUE(wait_picture([&](ALLEGRO_BITMAP *b) {
            return count_near(b, 8, SIDEBAR_ROW_Y - 8, 250, 16, TEXT, 60) > 10 && alike(b, before, ENV_SHOWN) < 0.9;
        })) << "the picks did not take";
        return none;
    }
    void open_collection_editor()
    {
        click(COLLECTIONS);
        ASSERT_TRUE(wait_picture([](ALLEGRO_BITMAP *b) { return text_in(b, COLL_TITLE) > 20; })) << "no collection editor";
    }
    /* Presses the Confirm pop-up's Yes once it is up, and waits until it has gone (the answer is then done). */
    void answer_yes()
    {
        ASSERT_TRUE(wait_colour(CONFIRM_YES, ACCENT, true)) << "no Confirm pop-up";
        click(CONFIRM_YES);
        ASSERT_TRUE(wait_colour(CONFIRM_YES, ACCENT, false)) << "the Confirm pop-up stayed";
    }
};

TEST_F(VeskChoosersApp, TheChoosersKeepShowingTheActiveFilesAfterTheEditorsSaveAndDelete)
{
    Shot none = pick_both();
    Shot picked = capture();
    ASSERT_TRUE(picked);
    ASSERT_GT(text_in(picked.get(), COLLECTION_SHOWN), 20);
    ASSERT_GT(text_in(picked.get(), ENV_SHOWN), 20);
    vt::save_screenshot(picked.get(), "vesk_choosers_picked");

    /* Each step rescans the data folder and refills both choosers; what each shows afterwards. */
    struct Step {
        const char *what, *shot;
        std::function<void()> act;
        ALLEGRO_BITMAP *collection, *env;
    } steps[] = {
        {"the collection editor's Save", "vesk_choosers_after_collection_save",
         [&] {
             open_collection_editor();
             click(COLL_SAVE);
             answer_yes();
         },
         picked.get(), picked.get()},
        {"the environment editor's Save", "vesk_choosers_after_env_save",
         [&] {
             click(ENVIRONMENTS);
             ASSERT_TRUE(wait_colour(ENV_SWATCH, ACCENT, true)) << "no environment editor";
             click(ENV_SAVE);
             answer_yes();
         },
         picked.get(), picked.get()},
        /* Deleting the active environment leaves none: the chooser says "(none)". */
        {"the environment editor's Delete", "vesk_choosers_after_env_delete",
         [&] {
             click(ENVIRONMENTS);
             ASSERT_TRUE(wait_colour(ENV_SWATCH, ACCENT, true)) << "no environment editor";
             click(ENV_DELETE);
             answer_yes();
         },
         picked.get(), none.get()},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        Shot after = capture();
        ASSERT_TRUE(after);
        vt::save_screenshot(after.get(), step.shot);
        EXPECT_GT(alike(after.get(), step.collection, COLLECTION_SHOWN), 0.97) << "the collection chooser changed";
        EXPECT_GT(alike(after.get(), step.env, ENV_SHOWN), 0.97) << "the environment chooser changed";
        key("Escape");
    }
    EXPECT_EQ(file("environments/dev.json"), "") << "the environment was not deleted";
}

TEST_F(VeskChoosersApp, ACollectionRenamedAndSavedIsShownUnderItsNewNameInTheEditorsTree)
{
    pick_both();
    open_collection_editor();
    /* The top "Default" folder is shown under the collection's name. */
    Shot shot = capture_until([](ALLEGRO_BITMAP *b) { return text_in(b, COLL_TREE_ROW) > 10; });
    ASSERT_TRUE(shot);
    const int old_edge = text_right_edge(shot.get(), COLL_TREE_ROW);
    ASSERT_GT(old_edge, COLL_TREE_ROW.x) << "the tree shows no row";

    retype(COLL_NAME.x, COLL_NAME.y, "Market Street Orders");
    click(COLL_SAVE);
    answer_yes();
    ASSERT_TRUE(wait_for([&] { return file("collections/Shop.json").find("Market Street Orders") != std::string::npos; }));
    /* "Market Street Orders" reaches far further right than "Shop" did. */
    shot = capture_until([&](ALLEGRO_BITMAP *b) { return text_right_edge(b, COLL_TREE_ROW) > old_edge + 60; }, 3000);
    ASSERT_TRUE(shot);
    vt::save_screenshot(shot.get(), "vesk_collection_renamed_tree");
    EXPECT_GT(text_right_edge(shot.get(), COLL_TREE_ROW), old_edge + 60) << "the tree still shows the old name";
}

} // namespace
