/* Collection files at their limits, through the windows that show them: a collection with 2,000 requests in 32
 * levels of folders opened in the sidebar and the collection editor, scrolled to its end and edited, with every
 * request and level still in the file afterwards; damaged collection files picked in the toolbar and loaded in
 * the editor, which say so and leave the file and what was shown as they were. */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "collections_fixture.h"
#include "k_gui_event_stages.h"
#include "vesk_gui_main.h"

namespace {

using vt::read_file;

constexpr int LEVELS = 32;
constexpr int REQUESTS = 2000;
/* The deepest level holds what the others leave: its last request is the collection's last node. */
const std::string LAST_URL = "http://h/31/" + std::to_string(REQUESTS - (LEVELS - 1) * (REQUESTS / LEVELS) - 1);

/* Bytes of a literal, NULs included. */
template <size_t N> std::string bytes(const char (&text)[N])
{
    return std::string(text, N - 1);
}

/* Walks every folder of the tree with its depth (top level 0). */
void walk(LIST *folders, int depth, const std::function<void(VESK_FOLDER *, int)> &visit)
{
    list_foreach(n, folders)
    {
        VESK_FOLDER *f = (VESK_FOLDER *)n->ptr;
        visit(f, depth);
        walk(f->subfolders, depth + 1, visit);
    }
}

struct Census {
    int requests = 0;
    int deepest = -1;
    std::set<std::string> folders;
    std::set<std::string> urls;
};

Census census(VESK_COLLECTION *c)
{
    Census out;
    walk(c ? c->folders : nullptr, 0, [&](VESK_FOLDER *f, int depth) {
        out.folders.insert(f->name ? f->name : "");
        out.deepest = depth > out.deepest ? depth : out.deepest;
        list_foreach(r, f->requests)
        {
            out.requests++;
            out.urls.insert(((VESK_REQUEST *)r->ptr)->url->data);
        }
    });
    return out;
}

Census census_of_file(const std::string &path)
{
    VESK_COLLECTION *c = vesk_collection_load(path.c_str());
    Census out = census(c);
    vesk_collection_free(&c);
    return out;
}

class VeskGuiCollectionFiles : public vt::CollectionsGuiTest {
protected:
    /* A chain of LEVELS folders "L0" > "L1" > ... with an empty sibling "S<i>" before each "L<i>" below the top;
     * the requests spread over the levels, the deepest holding the rest. Depth first, the deepest requests come
     * last: 2,000 requests and 63 folders are more nodes than the tree holds, so the last of them are not shown. */
    void make_big(const std::string &path)
    {
        VESK_COLLECTION *c = vesk_collection_new("Big");
        VESK_FOLDER *f = vesk_collection_add_folder(c, "L0");
        const int per_level = REQUESTS / LEVELS;
        int made = 0;
        for (int level = 0; level < LEVELS; level++) {
            const int count = level == LEVELS - 1 ? REQUESTS - made : per_level;
            for (int k = 0; k < count; k++, made++)
                vesk_folder_add_request(f, vt::make_request(k % 2 ? "POST" : "GET",
                                                            ("http://h/" + std::to_string(level) + "/" +
                                                             std::to_string(k)).c_str()));
            if (level + 1 < LEVELS) {
                vesk_folder_add_subfolder(f, ("S" + std::to_string(level + 1)).c_str());
                f = vesk_folder_add_subfolder(f, ("L" + std::to_string(level + 1)).c_str());
            }
        }
        ASSERT_EQ(vesk_collection_save(c, path.c_str()), 0);
        vesk_collection_free(&c);
    }
    void expect_whole(const std::string &path, const char *added)
    {
        const Census got = census_of_file(path);
        EXPECT_EQ(got.requests, REQUESTS);
        EXPECT_EQ((int)got.urls.size(), REQUESTS) << "every request once";
        EXPECT_GE(got.deepest, LEVELS - 1);
        for (int level = 0; level < LEVELS; level++)
            EXPECT_TRUE(got.urls.count("http://h/" + std::to_string(level) + "/0")) << "level " << level;
        EXPECT_TRUE(got.urls.count(LAST_URL)) << "the last request of the deepest level";
        if (added) {
            EXPECT_TRUE(got.folders.count(added)) << added;
        }
    }
    /* The tree's list box and its row height as the event dispatcher measures it. */
    K_GUI_LISTBOX_DATA *list_of(VESK_GUI_FOLDER_TREE *ft) { return (K_GUI_LISTBOX_DATA *)k_gui_get_widget(s.ctx, ft->tree->listbox_id)->data; }
    float row_h(VESK_GUI_FOLDER_TREE *ft)
    {
        return _event_item_h(list_of(ft)->item_height, _event_line_h(font), s.ctx->style.item_height_pad);
    }
    /* Opens every folder, then turns the wheel over the list until it stops: the last row is in view. */
    void scroll_to_end(VESK_GUI_FOLDER_TREE *ft)
    {
        for (int n = 0; n < ft->tree->count; n++)
            if (ft->is_folder[n])
                k_gui_tree_expand(ft->tree, n);
        frame();
        float x, y, w, h;
        ASSERT_TRUE(k_gui_widget_screen_rect(s.ctx, ft->tree->listbox_id, &x, &y, &w, &h));
        int last = -1;
        for (int turn = 0; turn < 1000 && k_gui_listbox_get_scroll(s.ctx, ft->tree->listbox_id) != last; turn++) {
            last = k_gui_listbox_get_scroll(s.ctx, ft->tree->listbox_id);
            ALLEGRO_EVENT e;
            memset(&e, 0, sizeof(e));
            e.type = ALLEGRO_EVENT_MOUSE_AXES;
            e.mouse.x = (int)(x + w / 2);
            e.mouse.y = (int)(y + h / 2);
            e.mouse.dz = -10;
            event(e);
            frame();
        }
        const int rows = ft->tree->row_count;
        const int visible = (int)(h / row_h(ft));
        EXPECT_GT(rows, 2000) << "the opened tree shows a row per node";
        EXPECT_GE(k_gui_listbox_get_scroll(s.ctx, ft->tree->listbox_id), rows - visible) << "not at the end";
    }
    /* A click on the node's row, the row first brought into view as the tree does for a selection. */
    void click_node(VESK_GUI_FOLDER_TREE *ft, int node)
    {
        ASSERT_GE(node, 0);
        k_gui_tree_select(ft->tree, node);
        frame();
        int row = -1;
        for (int r = 0; r < ft->tree->row_count; r++)
            if (ft->tree->row_nodes[r] == node)
                row = r;
        ASSERT_GE(row, 0);
        float x, y, w, h;
        ASSERT_TRUE(k_gui_widget_screen_rect(s.ctx, ft->tree->listbox_id, &x, &y, &w, &h));
        const float rh = row_h(ft);
        const int first = k_gui_listbox_get_scroll(s.ctx, ft->tree->listbox_id);
        click_at((int)(x + 40), (int)(y + (row - first) * rh + rh / 2));
        frame();
        ASSERT_EQ(k_gui_tree_get_selected(ft->tree), node) << "the click missed the row";
    }
    int node_named(VESK_GUI_FOLDER_TREE *ft, const char *label)
    {
        for (int n = 0; n < ft->tree->count; n++)
            if (strcmp(ft->tree->nodes[n].label, label) == 0)
                return n;
        return -1;
    }
};

TEST_F(VeskGuiCollectionFiles, TwoThousandRequestsInThirtyTwoLevelsSurviveTheTreesAndTheirEdits)
{
    const std::string path = coll_path("big");
    make_big(path);
    vesk_app_rescan_lists(s.app);
    vesk_app_set_collection(s.app, vesk_collection_load(path.c_str()));
    ASSERT_NE(s.app->collection, nullptr);
    frame();

    /* The collection editor's copy: every node it can hold, the end reached with the wheel, a request at the end
     * loaded into the request editor, a folder renamed and written. */
    vesk_gui_collection_toggle(s.ctx);
    frame();
    VESK_GUI_FOLDER_TREE *editor = vesk_gui_collection_tree();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->tree->count, K_GUI_TREE_MAX_NODES) << "as many nodes as the tree holds";
    scroll_to_end(editor);
    {
        vt::MemoryTarget target(1280, 800);
        vesk_gui_frame(&s);
        vt::save_screenshot(target.bitmap(), "vesk_collection_editor_big_end");
    }
    const int last = editor->tree->row_nodes[editor->tree->row_count - 1];
    click_node(editor, last);
    ASSERT_NE(s.app->active_request->url, nullptr);
    EXPECT_EQ(std::string(editor->tree->nodes[last].label),
              std::string(s.app->active_request->method) + " " + s.app->active_request->url->data)
        << "the request of the last row is in the editor";
    click_node(editor, node_named(editor, "L10"));
    click(vesk_gui_collection_widget(VESK_GUI_COLL_RENAME));
    answer_input("L10 renamed");
    expect_whole(path, "L10 renamed");

    /* The sidebar shows the reloaded current collection; a subfolder made deep in it is written at once. */
    vesk_gui_collection_toggle(s.ctx);
    frame();
    VESK_GUI_FOLDER_TREE *side = vesk_gui_sidebar_tree();
    EXPECT_EQ(side->tree->count, K_GUI_TREE_MAX_NODES);
    VESK_REQUEST *unshown = nullptr;
    walk(s.app->collection->folders, 0, [&](VESK_FOLDER *f, int) {
        list_foreach(r, f->requests) if (LAST_URL == ((VESK_REQUEST *)r->ptr)->url->data) unshown =
            (VESK_REQUEST *)r->ptr;
    });
    ASSERT_NE(unshown, nullptr);
    EXPECT_EQ(k_gui_tree_find_by_data(side->tree, unshown), -1) << "past the nodes the tree holds";
    scroll_to_end(side);
    {
        vt::MemoryTarget target(1280, 800);
        vesk_gui_frame(&s);
        vt::save_screenshot(target.bitmap(), "vesk_sidebar_big_end");
    }
    click_node(side, node_named(side, "L30"));
    click(vesk_gui_sidebar_widget(VESK_GUI_SIDEBAR_ADD_SUBFOLDER));
    answer_input("Added deep");
    expect_whole(path, "Added deep");
    EXPECT_TRUE(census_of_file(path).folders.count("L10 renamed")) << "the editor's rename is kept";
    EXPECT_EQ(status(), "");
}

/* Files that are not collections: each picked in the toolbar and loaded in the collection editor. */
TEST_F(VeskGuiCollectionFiles, DamagedFilesSayWhyAndLeaveTheFileAndTheShownCollection)
{
    load_shop();
    const std::string shop_before = read_file(coll_path("shop"));
    struct Damaged {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"truncated", "{\"name\": \"Cut\", \"folders\": [{\"name\": \"A\", \"requests\": [{\"method\": \"GET\", \"ur"},
        {"root_array", "[{\"name\": \"A\", \"requests\": []}]"},
        {"root_text", "\"Orders\""},
        {"folders_text", "{\"name\": \"Typed\", \"folders\": \"Orders\"}"},
        {"folders_object", "{\"name\": \"Typed\", \"folders\": {\"a\": {\"name\": \"A\"}}}"},
        {"junk", bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe\x01")},
        {"json_then_junk", bytes("{\"name\": \"Shop\", \"folders\": []}\n\0\xff\xfe garbage")},
        {"empty", ""},
    };
    for (const Damaged &d : cases)
        ASSERT_TRUE(vt::write_file(coll_path(d.name), d.bytes));
    vesk_gui_main_refresh_lists(s.ctx, s.app);
    ASSERT_EQ(s.app->collection_count, (int)(sizeof(cases) / sizeof(cases[0])) + 1);
    const int combo = vesk_gui_main_collection_combo();
    VESK_COLLECTION *shop = s.app->collection;
    VESK_GUI_FOLDER_TREE *side = vesk_gui_sidebar_tree();
    int shop_index = -1;
    for (int i = 0; i < s.app->collection_count; i++)
        if (coll_path("shop") == s.app->collection_paths[i])
            shop_index = i + 1;
    ASSERT_GE(shop_index, 1);

    for (const Damaged &d : cases) {
        SCOPED_TRACE(d.name);
        const std::string file = std::string(d.name) + ".json";
        int index = -1;
        for (int i = 0; i < s.app->collection_count; i++)
            if (coll_path(d.name) == s.app->collection_paths[i])
                index = i + 1;
        ASSERT_GE(index, 1);
        /* As the combo's pop-up reports a pick: the row selected, then the callback. */
        vesk_gui_main_set_status(s.ctx, "");
        k_gui_combobox_set_selected(s.ctx, combo, index);
        const K_GUI_COMBOBOX_DATA *cd = (const K_GUI_COMBOBOX_DATA *)k_gui_get_widget(s.ctx, combo)->data;
        cd->on_select(combo, index, cd->user_data);
        frame();
        EXPECT_EQ(status(), "Could not load " + std::string(s.app->collection_names[index - 1]));
        EXPECT_EQ(s.app->collection, shop) << "the current collection stays";
        EXPECT_EQ(k_gui_combobox_get_selected(s.ctx, combo), shop_index) << "the chooser shows it again";
        EXPECT_EQ(side->tree->count, 3);
        EXPECT_EQ(read_file(coll_path(d.name)), d.bytes);
    }

    vesk_gui_collection_toggle(s.ctx);
    frame();
    VESK_COLLECTION *work = vesk_gui_collection_working();
    ASSERT_NE(work, nullptr);
    for (const Damaged &d : cases) {
        SCOPED_TRACE(d.name);
        vesk_gui_main_set_status(s.ctx, "");
        kp_choose_path_queue(coll_path(d.name).c_str());
        click(vesk_gui_collection_widget(VESK_GUI_COLL_LOAD));
        EXPECT_EQ(status(), "Could not load " + std::string(d.name) + ".json");
        EXPECT_EQ(vesk_gui_collection_working(), work) << "the editor keeps its collection";
        EXPECT_EQ(vesk_gui_collection_tree()->tree->count, 3);
        EXPECT_EQ(read_file(coll_path(d.name)), d.bytes);
    }

    /* The collection shown goes on being edited into its own file only. */
    vesk_gui_collection_toggle(s.ctx);
    frame();
    pick(side, top(s.app->collection, 0));
    click(vesk_gui_sidebar_widget(VESK_GUI_SIDEBAR_ADD_SUBFOLDER));
    answer_input("After");
    EXPECT_NE(read_file(coll_path("shop")), shop_before);
    EXPECT_NE(read_file(coll_path("shop")).find("\"After\""), std::string::npos);
    for (const Damaged &d : cases)
        EXPECT_EQ(read_file(coll_path(d.name)), d.bytes) << d.name;
}

/* The environment chooser does as the collection chooser: a file that does not load leaves the active environment
 * and its colour, and the chooser shows it again. */
TEST_F(VeskGuiCollectionFiles, DamagedEnvironmentPickKeepsTheActiveEnvironment)
{
    const std::string dir = vt::app_data_dir() + "/environments/";
    ASSERT_TRUE(vt::write_file(dir + "dev.json", "{\"name\": \"dev\", \"color\": \"#DC503C\", \"variables\": {\"who\": \"alice\"}}"));
    const std::string junk = bytes("{\"name\": \"bad\", \"variables\": \x01\xff");
    ASSERT_TRUE(vt::write_file(dir + "bad.json", junk));
    vesk_gui_main_refresh_lists(s.ctx, s.app);
    const int combo = vesk_gui_main_env_combo();
    auto pick_env = [&](const char *name) {
        int index = -1;
        for (int i = 0; i < s.app->env_count; i++)
            if (dir + name + ".json" == s.app->env_paths[i])
                index = i + 1;
        EXPECT_GE(index, 1) << name;
        k_gui_combobox_set_selected(s.ctx, combo, index);
        const K_GUI_COMBOBOX_DATA *cd = (const K_GUI_COMBOBOX_DATA *)k_gui_get_widget(s.ctx, combo)->data;
        cd->on_select(combo, index, cd->user_data);
        frame();
        return index;
    };
    const int dev = pick_env("dev");
    ASSERT_NE(s.app->active_env, nullptr);
    const VESK_ENV *active = s.app->active_env;
    vesk_gui_main_set_status(s.ctx, "");
    pick_env("bad");
    EXPECT_EQ(status(), "Could not load bad");
    EXPECT_EQ(s.app->active_env, active) << "the active environment stays";
    EXPECT_EQ(k_gui_combobox_get_selected(s.ctx, combo), dev) << "the chooser shows it again";
    EXPECT_EQ(read_file(dir + "bad.json"), junk);
}

} // namespace
