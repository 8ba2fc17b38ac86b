/* The layout file: the round trip onto windows and widgets made later, scaling to a new display size, shadowed
 * entries, pending split-pane and data-grid state, and hostile files (huge numbers, wrong types, truncated,
 * oversized) that load nothing wrong. No X server. */
#include <gtest/gtest.h>

#include <allegro5/allegro.h>
#include <cjson/cJSON.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "log_capture.h"

namespace {

// Reads the whole file as bytes, so the trailing newline and exact content of a save can be
// compared.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Truncates first, so each write replaces whatever an earlier step left at the same path.
void write_file(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

class GuiLayout : public vt::GuiContextTest {
protected:
    void SetUp() override
    {
        vt::GuiContextTest::SetUp();
        // mkdtemp fills in the X's in place with a unique suffix, so each test gets its own folder
        // and its own layout path.
        char tmpl[] = "/tmp/vesk_layout_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/layout.json";
        // The main context's display is 1000 by 800; a save records that as display_w and
        // display_h, and loads scale positions from the file's size to the context's.
        k_gui_set_display_size(ctx, 1000, 800);
    }
    void TearDown() override
    {
        // Any second context is freed first. Each name a test may leave is then tried with both
        // rmdir and unlink, since "sub" is a folder and the others are files, and the call that
        // fails in each pair is ignored; the folder itself goes last, once empty.
        if (other)
            k_gui_destroy_ctx(&other);
        std::vector<std::string> names = {"layout.json", "big.json", "sub"};
        for (const std::string &n : names) {
            rmdir((dir + "/" + n).c_str());
            unlink((dir + "/" + n).c_str());
        }
        rmdir(dir.c_str());
        vt::GuiContextTest::TearDown();
    }
    // Stands for a new run at another display size; only one extra context exists at a time, freed
    // here or in TearDown, so tests never free it themselves.
    K_GUI_CTX *fresh(float w, float h)
    {
        if (other)
            k_gui_destroy_ctx(&other);
        other = k_gui_new_ctx(font);
        k_gui_set_display_size(other, w, h);
        return other;
    }
    K_GUI_WINDOW *window(K_GUI_CTX *c, int id) { return k_gui_get_window(c, id); }
    // Writes the text to the fixture's single path and loads it, returning the load's result, 0 or
    // -1.
    int load_text(K_GUI_CTX *c, const std::string &text)
    {
        write_file(path, text);
        return k_gui_load_layout_json(c, path.c_str());
    }

    std::string dir, path;
    K_GUI_CTX *other = nullptr;
};

TEST_F(GuiLayout, SavedFileListsEveryWindowWithItsKeysInOrder)
{
    // Two windows with different flags, state, z-order, resize policy and detach fields, so the
    // saved file must carry each key.
    int a = k_gui_add_window(ctx, "Editor", 100, 50, 400, 300);
    int b = k_gui_add_window(ctx, "Tools", 500, 60, 300, 200);
    window(ctx, a)->flags = K_GUI_WINDOW_RESIZABLE | K_GUI_WINDOW_CLOSE_BUTTON;
    // Dragging is set here, but the saved state holds only OPEN and MINIMIZED.
    window(ctx, b)->state |= K_GUI_WSTATE_MINIMIZED | K_GUI_WSTATE_DRAGGING;
    k_gui_window_set_zorder(ctx, b, K_GUI_ZORDER_FIXED, 7);
    k_gui_window_set_resize_policy(ctx, a, K_GUI_RESIZE_POLICY_MOVE);
    int sp = k_gui_add_splitpane(ctx, a, 0, 0, 400, 272, 0, 0.3f, NULL, NULL);
    k_gui_widget_set_layout_key(ctx, sp, "editor.split");
    k_gui_add_splitpane(ctx, a, 0, 0, 400, 272, 1, 0.6f, NULL, NULL); /* no key: not saved */
    int cb = k_gui_add_checkbox(ctx, b, "x", 0, 0, 10, 10, 0, NULL, NULL);
    k_gui_widget_set_layout_key(ctx, cb, "tools.check"); /* a checkbox keeps no layout state */
    // Detach fields on Tools alone: Tools gets "native" and its size keys, while Editor, never
    // detached, has no "native" key.
    window(ctx, b)->was_detached = 1;
    window(ctx, b)->detach_flags = K_GUI_DETACH_RESIZABLE;
    window(ctx, b)->native_w = 320;
    window(ctx, b)->native_h = 180;

    ASSERT_EQ(k_gui_save_layout_json(ctx, path.c_str()), 0);
    std::string text = read_file(path);
    ASSERT_FALSE(text.empty());
    // The file ends in a newline and is readable and writable by its owner only, mode 0600.
    EXPECT_EQ(text.back(), '\n');
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    cJSON *root = cJSON_Parse(text.c_str());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(cJSON_GetObjectItem(root, "version")->valueint, 1);
    EXPECT_EQ(cJSON_GetObjectItem(root, "display_w")->valueint, 1000);
    cJSON *windows = cJSON_GetObjectItem(root, "windows");
    // The key order is compared as a whole list, so adding, dropping or moving a key fails; Tools
    // has no "widgets" key, since its only keyed widget, a checkbox, keeps no state.
    ASSERT_EQ(cJSON_GetArraySize(windows), 2);
    /* the stacking order: the fixed window lies behind the normal one */
    cJSON *tools = cJSON_GetArrayItem(windows, 0);
    cJSON *editor = cJSON_GetArrayItem(windows, 1);
    EXPECT_STREQ(cJSON_GetObjectItem(tools, "title")->valuestring, "Tools");
    std::vector<std::string> keys;
    for (cJSON *k = tools->child; k; k = k->next)
        keys.push_back(k->string);
    std::vector<std::string> want = {"title",  "x",      "y",      "w",          "h",           "state",
                                     "flags",  "native", "detach_flags",         "native_w",    "native_h",
                                     "z_order", "z_value", "norm_x", "norm_y",   "norm_w",      "norm_h",
                                     "autofit_flags", "autofit_border", "resize_policy"};
    EXPECT_EQ(keys, want);
    EXPECT_EQ(cJSON_GetObjectItem(tools, "state")->valueint, K_GUI_WSTATE_OPEN | K_GUI_WSTATE_MINIMIZED);
    EXPECT_EQ(cJSON_GetObjectItem(tools, "z_value")->valueint, 7);
    EXPECT_EQ(cJSON_GetObjectItem(editor, "native"), nullptr);
    EXPECT_EQ(cJSON_GetObjectItem(editor, "resize_policy")->valueint, K_GUI_RESIZE_POLICY_MOVE);
    cJSON *widgets = cJSON_GetObjectItem(editor, "widgets");
    // Of Editor's two split panes only the one with a key is saved, with its kind and ratio.
    ASSERT_EQ(cJSON_GetArraySize(widgets), 1);
    cJSON *w0 = cJSON_GetArrayItem(widgets, 0);
    EXPECT_STREQ(cJSON_GetObjectItem(w0, "key")->valuestring, "editor.split");
    EXPECT_STREQ(cJSON_GetObjectItem(w0, "kind")->valuestring, "splitpane");
    EXPECT_NEAR(cJSON_GetObjectItem(w0, "ratio")->valuedouble, 0.3, 1e-6);
    cJSON_Delete(root);
}

TEST_F(GuiLayout, RoundTripOntoWindowsAndWidgetsMadeLater)
{
    int a = k_gui_add_window(ctx, "Editor", 100, 50, 400, 300);
    int b = k_gui_add_window(ctx, "Tools", 500, 60, 300, 200);
    window(ctx, b)->state |= K_GUI_WSTATE_MINIMIZED;
    int sp = k_gui_add_splitpane(ctx, a, 0, 0, 400, 272, 0, 0.3f, NULL, NULL);
    k_gui_widget_set_layout_key(ctx, sp, "editor.split");
    ASSERT_EQ(k_gui_save_layout_json(ctx, path.c_str()), 0);

    /* a new run at twice the display size, before any window exists */
    K_GUI_CTX *c2 = fresh(2000, 1600);
    ASSERT_EQ(k_gui_load_layout_json(c2, path.c_str()), 0);
    // The file is read before any window exists, so both windows and the pane's state wait in the
    // pending tables.
    ASSERT_EQ(c2->pending_layout_count, 2);
    ASSERT_EQ(c2->pending_widgets_count, 1);
    int a2 = k_gui_add_window(c2, "Editor", 0, 0, 50, 50);
    int b2 = k_gui_add_window(c2, "Tools", 0, 0, 50, 50);
    // The new display is twice the saved 1000 by 800, so Editor, made later, takes 100, 50, 400,
    // 300 doubled, whatever position and size the add passed.
    EXPECT_FLOAT_EQ(window(c2, a2)->x, 200);
    EXPECT_FLOAT_EQ(window(c2, a2)->y, 100);
    EXPECT_FLOAT_EQ(window(c2, a2)->w, 800) << "pending geometry scales the size too";
    EXPECT_FLOAT_EQ(window(c2, a2)->h, 600);
    EXPECT_TRUE(window(c2, b2)->state & K_GUI_WSTATE_MINIMIZED);
    EXPECT_TRUE(window(c2, b2)->state & K_GUI_WSTATE_OPEN);
    // Setting the key is what applies the pending ratio, so the pane made at 0.5 reads 0.3
    // afterwards.
    int sp2 = k_gui_add_splitpane(c2, a2, 0, 0, 400, 272, 0, 0.5f, NULL, NULL);
    k_gui_widget_set_layout_key(c2, sp2, "editor.split");
    EXPECT_NEAR(k_gui_splitpane_get_ratio(c2, sp2), 0.3f, 1e-6);
    int sp3 = k_gui_add_splitpane(c2, a2, 0, 0, 400, 272, 0, 0.5f, NULL, NULL);
    k_gui_widget_set_layout_key(c2, sp3, "editor.split");
    EXPECT_FLOAT_EQ(k_gui_splitpane_get_ratio(c2, sp3), 0.5f) << "each entry is applied once";

    /* existing windows take the file at once: x scaled, size as saved */
    K_GUI_CTX *c3 = fresh(2000, 1600);
    // Here Editor exists before the load: its position is scaled to 200, 100 but its size stays
    // the saved 400 by 300, unlike the pending case above.
    int a3 = k_gui_add_window(c3, "Editor", 7, 7, 70, 70);
    ASSERT_EQ(k_gui_load_layout_json(c3, path.c_str()), 0);
    EXPECT_FLOAT_EQ(window(c3, a3)->x, 200);
    EXPECT_FLOAT_EQ(window(c3, a3)->y, 100);
    EXPECT_FLOAT_EQ(window(c3, a3)->w, 400);
    EXPECT_FLOAT_EQ(window(c3, a3)->h, 300);
    EXPECT_EQ(c3->pending_layout_count, 1) << "only the window that does not exist waits";
}

TEST_F(GuiLayout, ClosedEntriesGiveWayToOpenOnesOfTheSameTitle)
{
    // Two windows share the title "Twin"; the older one is closed before the save.
    int old = k_gui_add_window(ctx, "Twin", 10, 10, 100, 100);
    k_gui_add_window(ctx, "Twin", 20, 20, 200, 200);
    k_gui_close_window(ctx, old);
    ASSERT_EQ(k_gui_save_layout_json(ctx, path.c_str()), 0);
    cJSON *root = cJSON_Parse(read_file(path).c_str());
    ASSERT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(root, "windows")), 1) << "the older closed twin is left out";
    cJSON_Delete(root);

    const std::string file = R"({"display_w": 1000, "display_h": 800, "windows": [
        {"title": "Twin", "x": 1, "y": 1, "w": 101, "h": 101, "state": 0},
        {"title": "Twin", "x": 2, "y": 2, "w": 202, "h": 202, "state": 1},
        {"title": "Solo", "x": 3, "y": 3, "w": 303, "h": 303}]})";
    K_GUI_CTX *c = fresh(1000, 800);
    ASSERT_EQ(load_text(c, file), 0);
    // The Twin entry with state 1 and Solo are kept, in file order, so of the two Twin entries the
    // one with state 0 gives way.
    ASSERT_EQ(c->pending_layout_count, 2);
    EXPECT_FLOAT_EQ(c->pending_layout[0].w, 202);
    EXPECT_STREQ(c->pending_layout[1].title, "Solo");
    // The context has the file's display size, so Twin takes x 2 unscaled.
    int t = k_gui_add_window(c, "Twin", 0, 0, 50, 50);
    EXPECT_FLOAT_EQ(window(c, t)->x, 2);
    int existing = k_gui_add_window(c, "Solo", 0, 0, 50, 50);
    // Loading again with both windows present applies each entry at once and leaves nothing
    // pending.
    ASSERT_EQ(load_text(c, file), 0);
    EXPECT_FLOAT_EQ(window(c, existing)->w, 303);
    EXPECT_FLOAT_EQ(window(c, t)->w, 202);
    EXPECT_EQ(c->pending_layout_count, 0);
}

TEST_F(GuiLayout, ExistingWindowsAreKeptOnTheDisplay)
{
    // The file says 1000 by 800 and the context is 2000 by 1600, so positions double while an
    // existing window's size is used as saved. A 5 by 5 size rises to 20; a doubled position past
    // the display lands at 0; negatives become 0 and a 3000 size shrinks to the display; a
    // position exactly at 2000, 1600 is kept, and without w and h the window keeps its own 70 by
    // 70.
    struct Case {
        const char *entry;
        float x, y, w, h;
    } cases[] = {
        {R"("x": 100, "y": 50, "w": 5, "h": 5)", 200, 100, 20, 20},
        {R"("x": 1100, "y": 900, "w": 300, "h": 200)", 0, 0, 300, 200}, /* scaled past the display */
        {R"("x": -10, "y": -1, "w": 3000, "h": 3000)", 0, 0, 2000, 1600},
        {R"("x": 1000, "y": 800)", 2000, 1600, 70, 70}, /* on the edge is still on the display */
    };
    for (const Case &c : cases) {
        K_GUI_CTX *cx = fresh(2000, 1600);
        int id = k_gui_add_window(cx, "Kept", 7, 7, 70, 70);
        std::string file = std::string(R"({"display_w": 1000, "display_h": 800, "windows": [{"title": "Kept", )") +
                           c.entry + "}]}";
        ASSERT_EQ(load_text(cx, file), 0) << c.entry;
        EXPECT_FLOAT_EQ(window(cx, id)->x, c.x) << c.entry;
        EXPECT_FLOAT_EQ(window(cx, id)->y, c.y) << c.entry;
        EXPECT_FLOAT_EQ(window(cx, id)->w, c.w) << c.entry;
        EXPECT_FLOAT_EQ(window(cx, id)->h, c.h) << c.entry;
    }
}

TEST_F(GuiLayout, EveryWindowFieldIsTakenFromTheFile)
{
    int id = k_gui_add_window(ctx, "Full", 0, 0, 100, 100);
    // Dragging is set before the load and stays afterwards, while the file's state brings OPEN,
    // MINIMIZED and MAXIMIZED.
    window(ctx, id)->state |= K_GUI_WSTATE_DRAGGING;
    const std::string file = R"({"display_w": 1000, "display_h": 800, "windows": [{"title": "Full",
        "x": 10, "y": 20, "w": 300, "h": 200, "state": 67, "flags": 1072, "native": 1, "detach_flags": 5,
        "native_w": 640, "native_h": 480, "native_pos_x": -30, "native_pos_y": 40, "z_order": 3, "z_value": 9,
        "norm_x": 0.01, "norm_y": 0.025, "norm_w": 0.3, "norm_h": 0.25, "autofit_flags": 3, "autofit_border": 6,
        "resize_policy": 2}]})";
    ASSERT_EQ(load_text(ctx, file), 0);
    K_GUI_WINDOW *w = window(ctx, id);
    EXPECT_EQ(w->state, K_GUI_WSTATE_OPEN | K_GUI_WSTATE_MINIMIZED | K_GUI_WSTATE_MAXIMIZED | K_GUI_WSTATE_DRAGGING);
    // Flags, z-order, normalised rectangle, autofit values and resize policy are copied as read.
    EXPECT_EQ(w->flags, 1072);
    EXPECT_EQ(w->z_order, 3);
    EXPECT_EQ(w->z_value, 9);
    EXPECT_FLOAT_EQ(w->norm_y, 0.025f);
    EXPECT_EQ(w->autofit_flags, 3);
    EXPECT_FLOAT_EQ(w->autofit_border, 6);
    EXPECT_EQ(w->resize_policy, 2);
    /* no event queue: the window stays docked and remembers its native geometry */
    EXPECT_EQ(w->display, nullptr);
    EXPECT_EQ(w->was_detached, 1);
    EXPECT_EQ(w->detach_flags, 5);
    EXPECT_FLOAT_EQ(w->native_w, 640);
    EXPECT_EQ(w->native_pos_x, -30);
    // The docked copies equal the file's x and flags.
    EXPECT_FLOAT_EQ(w->docked_x, 10);
    EXPECT_EQ(w->docked_flags, 1072);

    /* a file with no native geometry leaves the remembered fields at their "none" */
    int plain = k_gui_add_window(ctx, "Plain", 0, 0, 100, 100);
    // Only "native": 1 is given, with none of the native size or position keys.
    ASSERT_EQ(load_text(ctx, R"({"windows": [{"title": "Plain", "native": 1}]})"), 0);
    EXPECT_EQ(window(ctx, plain)->native_pos_x, INT_MIN);
    EXPECT_FLOAT_EQ(window(ctx, plain)->native_w, 0);
}

TEST_F(GuiLayout, PendingWidgetStateTable)
{
    // Eleven widget entries in the first window and three more windows; six entries survive.
    const std::string file = R"({"windows": [
        {"title": "Grid", "widgets": [
            {"key": "g1", "kind": "datagrid", "ncols": 100},
            {"key": "g2", "kind": "datagrid", "ncols": 3, "order": [2, 0], "visible": [0, 1, "x"],
             "width": [80.5, "wide"]},
            {"key": "g3", "kind": "datagrid", "ncols": -4},
            {"key": "s1", "kind": "splitpane"},
            {"key": "s2", "kind": "splitpane", "ratio": 7},
            {"key": "u1", "kind": "slider", "ratio": 0.4},
            {"key": "", "kind": "splitpane"},
            {"key": 5, "kind": "splitpane"},
            {"kind": "splitpane"},
            {"key": "nokind"},
            {"key": "s3", "kind": "splitpane", "ratio": 0.25}]},
        {"widgets": [{"key": "orphan", "kind": "splitpane"}]},
        {"title": "", "widgets": [{"key": "empty-title", "kind": "splitpane"}]},
        {"title": "Grid", "widgets": {"key": "not-an-array", "kind": "splitpane"}}]})";
    ASSERT_EQ(load_text(ctx, file), 0);
    // Kept: g1, g2, g3, s1, s2 and s3. Dropped: the slider, the empty, numeric and missing keys,
    // the entry with no kind, the window with no title, the one with an empty title, and the
    // second "Grid" whose widgets is an object.
    ASSERT_EQ(ctx->pending_widgets_count, 6);
    const K_GUI_PENDING_WIDGET *p = ctx->pending_widgets;
    EXPECT_STREQ(p[0].window_title, "Grid");
    EXPECT_STREQ(p[0].key, "g1");
    EXPECT_EQ(p[0].kind, K_GUI_KIND_DATAGRID);
    // 100 columns are cut to 64, and with no arrays each column keeps its own position, is visible
    // and has width 0.
    EXPECT_EQ(p[0].ncols, 64);
    for (int i = 0; i < 64; i++) {
        EXPECT_EQ(p[0].order[i], i);
        EXPECT_EQ(p[0].visible[i], 1);
        EXPECT_FLOAT_EQ(p[0].width[i], 0);
    }
    // g2 has three columns but only two order values, so the third falls back; a width that is a
    // string reads as 0.
    EXPECT_EQ(p[1].ncols, 3);
    EXPECT_EQ(p[1].order[0], 2);
    EXPECT_EQ(p[1].order[1], 0);
    EXPECT_EQ(p[1].order[2], 2) << "past the array: the position itself";
    EXPECT_EQ(p[1].visible[0], 0);
    EXPECT_EQ(p[1].visible[1], 1);
    EXPECT_EQ(p[1].visible[2], 0) << "an element that is no number counts as 0";
    EXPECT_FLOAT_EQ(p[1].width[0], 80.5f);
    EXPECT_FLOAT_EQ(p[1].width[1], 0);
    // A negative column count becomes 0.
    EXPECT_EQ(p[2].ncols, 0);
    EXPECT_EQ(p[3].kind, K_GUI_KIND_SPLITPANE);
    // A pane with no ratio gets 0.5, and a ratio of 7 is cut to 1.
    EXPECT_FLOAT_EQ(p[3].ratio, 0.5f);
    EXPECT_FLOAT_EQ(p[4].ratio, 1.0f);
    // s3 comes after the five rejected entries, at index 5.
    EXPECT_STREQ(p[5].key, "s3");
}

TEST_F(GuiLayout, FilesThatCannotBeUsedLeaveTheContextAlone)
{
    ASSERT_EQ(load_text(ctx, R"({"windows": [{"title": "Later", "x": 5, "widgets": [{"key": "k", "kind":
        "splitpane"}]}]})"),
              0);
    // The first load leaves "Later" and its widget pending; the table pointers are kept to show
    // that no failed load frees or replaces them.
    K_GUI_PENDING_GEOM *geom = ctx->pending_layout;
    K_GUI_PENDING_WIDGET *widgets = ctx->pending_widgets;
    ASSERT_EQ(ctx->pending_layout_count, 1);
    int id = k_gui_add_window(ctx, "Here", 1, 2, 30, 40);
    // Each text is empty, not JSON, cut short, the wrong shape at the top or in "windows", or has
    // no "windows" at all.
    std::vector<std::string> bad = {
        "",
        "not json",
        R"({"windows": [{"title": "Here", "x": 100)",
        R"({"windows": {"title": "Here", "x": 100}})",
        R"({"windows": "Here"})",
        R"({"version": 1})",
        R"([{"title": "Here"}])",
        "\x00\x01\x02",
    };
    for (const std::string &text : bad) {
        // Every bad file returns -1 and changes nothing: same pending pointers and count, and
        // "Here" still at x 1, so no part of a failed file is applied.
        EXPECT_EQ(load_text(ctx, text), -1) << text;
        EXPECT_EQ(ctx->pending_layout, geom);
        EXPECT_EQ(ctx->pending_layout_count, 1);
        EXPECT_EQ(ctx->pending_widgets, widgets);
        EXPECT_FLOAT_EQ(window(ctx, id)->x, 1);
    }
    /* larger than 4 MiB */
    std::string big = R"({"windows": [], "pad": ")" + std::string(5 * 1024 * 1024, 'x') + "\"}";
    // A file over the size limit is refused the same way, with the pending table untouched.
    EXPECT_EQ(load_text(ctx, big), -1);
    EXPECT_EQ(ctx->pending_layout, geom);
    vt::LogCapture log;
    // A missing file logs its own message and still returns -1.
    EXPECT_EQ(k_gui_load_layout_json(ctx, (dir + "/missing.json").c_str()), -1);
    EXPECT_TRUE(log.contains("k_gui_load_layout_json: " + dir + "/missing.json not found (first run?)"));
    EXPECT_EQ(k_gui_load_layout_json(ctx, dir.c_str()), -1) << "a folder is no layout file";
    // A null context or path makes both load and save return -1 and log the failed check.
    EXPECT_EQ(k_gui_load_layout_json(NULL, path.c_str()), -1);
    EXPECT_EQ(k_gui_load_layout_json(ctx, NULL), -1);
    EXPECT_EQ(k_gui_save_layout_json(NULL, path.c_str()), -1);
    EXPECT_EQ(k_gui_save_layout_json(ctx, NULL), -1);
    EXPECT_TRUE(log.contains("!(ctx)"));
    EXPECT_TRUE(log.contains("!(filepath)"));
}

/* Numbers far out of range, infinities and members of the wrong type: every value read is held to a sane range
 * or falls back to its default, and a frame drawn afterwards stays well defined (run under UBSan). */
TEST_F(GuiLayout, HostileNumbersAndTypesLoadNothingWrong)
{
    // The window and pane exist before the load, so the hostile values land on them at once.
    int id = k_gui_add_window(ctx, "Hostile", 10, 20, 300, 200);
    int sp = k_gui_add_splitpane(ctx, id, 0, 0, 300, 172, 0, 0.5f, NULL, NULL);
    const std::string file = R"({"display_w": 1e-300, "display_h": -5, "windows": [
        {"title": "Hostile", "x": 1e300, "y": -1e999, "w": 1e999, "h": "tall", "state": 1e300,
         "flags": -1e300, "z_order": 1e20, "z_value": -1e20, "norm_x": 1e38, "norm_y": -1e300, "norm_w": [],
         "norm_h": {}, "autofit_flags": true, "autofit_border": 1e300, "resize_policy": null,
         "widgets": [{"key": "split", "kind": "splitpane", "ratio": -1e300}]},
        {"title": "Later", "x": 1e300, "y": -1e300, "w": 1e999, "h": -1e999, "state": -1, "native": 1e300,
         "native_w": 1e300, "native_h": -1e300, "native_pos_x": 1e300, "native_pos_y": -1e300},
        {"title": 12, "x": 1},
        {"title": ["Hostile"], "x": 1},
        {"title": {"a": 1}},
        "just a string",
        17,
        null]})";
    ASSERT_EQ(load_text(ctx, file), 0);
    K_GUI_WINDOW *w = window(ctx, id);
    // x 1e300 ends inside the 1000-pixel display, y is not negative, and the width stays between
    // 20 and 1000.
    EXPECT_GE(w->x, 0);
    EXPECT_LE(w->x, 1000) << "held on the display";
    EXPECT_GE(w->y, 0);
    EXPECT_LE(w->w, 1000);
    EXPECT_GE(w->w, 20);
    EXPECT_FLOAT_EQ(w->h, 200) << "a string is no number: the current height stays";
    // state 1e300 is held to the layout mask, so every layout bit is set.
    EXPECT_EQ(w->state & K_GUI_WSTATE_LAYOUT_MASK, K_GUI_WSTATE_LAYOUT_MASK);
    // Integers past int's range saturate: -1e300 gives INT_MIN, 1e20 INT_MAX and -1e20 INT_MIN.
    EXPECT_EQ(w->flags, INT_MIN);
    EXPECT_EQ(w->z_order, INT_MAX);
    EXPECT_EQ(w->z_value, INT_MIN);
    // Normalised values are held within 100 and the autofit border within a million.
    EXPECT_LE(fabsf(w->norm_x), 100.0f);
    EXPECT_LE(fabsf(w->norm_y), 100.0f);
    EXPECT_LE(fabsf(w->autofit_border), 1e6f);
    EXPECT_EQ(w->autofit_flags, 0) << "a boolean is no number";
    // Of the entries after Hostile only "Later" has a string title; other title types and elements
    // that are no objects are skipped.
    ASSERT_EQ(ctx->pending_layout_count, 1);
    const K_GUI_PENDING_GEOM &g = ctx->pending_layout[0];
    // Later's pending geometry is finite and within a million, and its state of -1 is held to the
    // mask.
    for (float v : {g.x, g.y, g.w, g.h}) {
        EXPECT_TRUE(isfinite(v));
        EXPECT_LE(fabsf(v), 1e6f);
    }
    EXPECT_EQ(g.state, K_GUI_WSTATE_LAYOUT_MASK);
    k_gui_widget_set_layout_key(ctx, sp, "split");
    // The ratio -1e300 ends as 0.05 once the key applies it.
    EXPECT_FLOAT_EQ(k_gui_splitpane_get_ratio(ctx, sp), 0.05f);

    /* a window made from the hostile pending entry, and a frame over all of it */
    int later = k_gui_add_window(ctx, "Later", 0, 0, 50, 50);
    // The window made from the pending entry has finite geometry.
    K_GUI_WINDOW *l = window(ctx, later);
    for (float v : {l->x, l->y, l->w, l->h})
        EXPECT_TRUE(isfinite(v));
    // Flags, state and z-order are reset to ordinary values so the draw goes through an open,
    // scrollable, resizable window over the loaded geometry.
    w->flags = K_GUI_WINDOW_SCROLLABLE | K_GUI_WINDOW_RESIZABLE;
    w->state = K_GUI_WSTATE_OPEN;
    w->z_order = K_GUI_ZORDER_NORMAL;
    vt::MemoryTarget target(320, 240);
    k_gui_draw(ctx);
    // Adaptive resizing with the move-resize policy, then a larger display, scales the loaded
    // values once more before the second draw.
    k_gui_set_resize_mode(ctx, K_GUI_RESIZE_MODE_ADAPTIVE);
    k_gui_window_set_resize_policy(ctx, later, K_GUI_RESIZE_POLICY_MOVE_RESIZE);
    k_gui_set_display_size(ctx, 1200, 900);
    k_gui_draw(ctx);
}

TEST_F(GuiLayout, WritingIsAllOrNothing)
{
    k_gui_add_window(ctx, "One", 0, 0, 100, 100);
    // Old content at the real path, to show that failed saves leave it alone.
    write_file(path, "the old layout");
    /* a folder where the file should be: the rename fails and the folder stays */
    std::string sub = dir + "/sub";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    vt::LogCapture log;
    // The target is a folder: the save returns -1, logs "cannot write" and the folder is still
    // there.
    EXPECT_EQ(k_gui_save_layout_json(ctx, sub.c_str()), -1);
    EXPECT_TRUE(log.contains("k_gui_save_layout_json: cannot write " + sub));
    struct stat st;
    EXPECT_EQ(stat(sub.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // A path through folders that do not exist fails too, and after both failures the old file
    // still reads "the old layout".
    EXPECT_EQ(k_gui_save_layout_json(ctx, (dir + "/no/such/folder/layout.json").c_str()), -1);
    EXPECT_EQ(read_file(path), "the old layout");
    // A good save replaces the file with one naming the window.
    ASSERT_EQ(k_gui_save_layout_json(ctx, path.c_str()), 0);
    EXPECT_NE(read_file(path).find("\"One\""), std::string::npos);
    /* no temporary file is left beside it */
    std::vector<std::string> names;
    // Lists the folder without "." and ".."; sorting makes the compare independent of readdir's
    // order.
    DIR *d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    while (struct dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"layout.json", "sub"}));
}

} // namespace
