/* The windows that show collections (sidebar, collection editor, save dialog) with the folder tree they share,
 * the history list, the environment editor and the quick save: driven through their buttons and the shared
 * Input and Confirm popups, with the files on disk checked after each step. */
#include <gtest/gtest.h>

#include <string>

#include "collections_fixture.h"

namespace {

using vt::make_request;
using vt::read_file;
using VeskGuiCollections = vt::CollectionsGuiTest;

TEST(VeskGuiFolderCount, CountsRequestsAndFoldersAtEveryDepth)
{
    VESK_COLLECTION *c = vesk_collection_new("C");
    VESK_FOLDER *a = vesk_collection_add_folder(c, "A");
    vesk_folder_add_request(a, make_request("GET", "/1"));
    vesk_folder_add_request(a, make_request("GET", "/2"));
    VESK_FOLDER *b = vesk_folder_add_subfolder(a, "B");
    for (int i = 0; i < 3; i++)
        vesk_folder_add_request(b, make_request("GET", "/b"));
    vesk_folder_add_subfolder(b, "C");
    int requests = 0, subfolders = 0;
    vesk_gui_folder_count(a, &requests, &subfolders);
    EXPECT_EQ(requests, 5);
    EXPECT_EQ(subfolders, 2);
    struct Case {
        const char *path, *part;
    } cases[] = {{"/x/y/prod.json", "prod.json"}, {"C:\\env\\prod.json", "prod.json"}, {"prod.json", "prod.json"}};
    for (const Case &k : cases)
        EXPECT_STREQ(vesk_gui_file_part(k.path), k.part) << k.path;
    vesk_collection_free(&c);
}

TEST_F(VeskGuiCollections, SidebarFolderEditsGoThroughThePopupsAndReachTheFile)
{
    load_shop();
    VESK_GUI_FOLDER_TREE *ft = vesk_gui_sidebar_tree();
    ASSERT_NE(ft, nullptr);
    EXPECT_EQ(ft->tree->count, 3) << "the folder and its two requests";

    click(vesk_gui_sidebar_widget(VESK_GUI_SIDEBAR_ADD_FOLDER));
    answer_input("Admin");
    EXPECT_NE(read_file(coll_path("shop")).find("\"Admin\""), std::string::npos);
    EXPECT_EQ(ft->selected, top(s.app->collection, 1)) << "the new folder is selected";

    click(vesk_gui_sidebar_widget(VESK_GUI_SIDEBAR_ADD_FOLDER));
    answer_input("orders");
    EXPECT_EQ(status(), "Name already used in this folder");

    click(vesk_gui_sidebar_widget(VESK_GUI_SIDEBAR_ADD_SUBFOLDER));
    answer_input("Users");
    VESK_FOLDER *admin = top(s.app->collection, 1);
    ASSERT_NE(admin->subfolders, nullptr);
    EXPECT_EQ(admin->subfolders->nb_items, 1u);

    /* Renaming to its own name writes nothing; a sibling's name in other case is refused. */
    pick(ft, admin);
    const std::string before = read_file(coll_path("shop"));
    remove(coll_path("shop").c_str());
    click(vesk_gui_sidebar_widget(VESK_GUI_SIDEBAR_RENAME));
    answer_input("Admin");
    EXPECT_EQ(read_file(coll_path("shop")), "") << "nothing written";
    click(vesk_gui_sidebar_widget(VESK_GUI_SIDEBAR_RENAME));
    answer_input("ORDERS");
    EXPECT_EQ(status(), "Name 'ORDERS' already used in this folder");
    click(vesk_gui_sidebar_widget(VESK_GUI_SIDEBAR_RENAME));
    answer_input("Staff");
    EXPECT_STREQ(top(s.app->collection, 1)->name, "Staff");
    EXPECT_NE(read_file(coll_path("shop")).find("\"Staff\""), std::string::npos);

    /* A request: "Rename" is refused, "Delete" asks and removes it; "No" keeps it. */
    VESK_REQUEST *post = req(top(s.app->collection, 0), 1);
    pick(ft, post);
    click(vesk_gui_sidebar_widget(VESK_GUI_SIDEBAR_RENAME));
    EXPECT_EQ(status(), "Edit the request's URL or method in the main editor");
    click(vesk_gui_sidebar_widget(VESK_GUI_SIDEBAR_DELETE));
    answer_confirm(false);
    EXPECT_EQ(top(s.app->collection, 0)->requests->nb_items, 2u);
    click(vesk_gui_sidebar_widget(VESK_GUI_SIDEBAR_DELETE));
    answer_confirm(true);
    EXPECT_EQ(top(s.app->collection, 0)->requests->nb_items, 1u);
    EXPECT_EQ(read_file(coll_path("shop")).find("orders/new"), std::string::npos);
    EXPECT_EQ(ft->selected, nullptr);
    (void)before;
}

TEST_F(VeskGuiCollections, ReplacedCollectionDropsSelectionPendingOperandsAndBinding)
{
    load_shop();
    VESK_GUI_FOLDER_TREE *ft = vesk_gui_sidebar_tree();
    VESK_FOLDER *orders = top(s.app->collection, 0);
    pick(ft, orders);
    /* The Confirm for deleting the folder is open when the toolbar puts another collection in place. */
    click(vesk_gui_sidebar_widget(VESK_GUI_SIDEBAR_DELETE));
    ASSERT_GE(popup(vesk_gui_confirm_is_window), 0);
    vesk_app_set_collection(s.app, vesk_collection_load(coll_path("shop").c_str()));
    answer_confirm(true);
    EXPECT_EQ(s.app->collection->folders->nb_items, 1u) << "the new collection's folder is untouched";
    EXPECT_EQ(ft->pending_delete, nullptr);
    EXPECT_TRUE(ft->selected == nullptr || ft->selected == top(s.app->collection, 0)) << "re-found by path, or none";

    /* A row click between the change and the next frame reaches no freed node. */
    VESK_REQUEST *first = req(top(s.app->collection, 0), 0);
    pick(ft, first);
    EXPECT_EQ(s.app->bound_request, first);
    vesk_app_set_collection(s.app, vesk_collection_load(coll_path("shop").c_str()));
    EXPECT_EQ(s.app->bound_request, nullptr);
    ft->tree->on_select(1, ft->tree->on_select_data);
    EXPECT_EQ(s.app->bound_request, nullptr) << "the click was against the old nodes: nothing loaded";
    EXPECT_TRUE(ft->selected == nullptr ||
                vesk_collection_find_request(s.app->collection, (VESK_REQUEST *)ft->selected, NULL, NULL) == 0);
    EXPECT_EQ(vesk_app_quick_save_target(s.app), nullptr);

    /* Picking "(none)" empties the tree: Rename reports that nothing is selected. */
    vesk_app_set_collection(s.app, NULL);
    frame();
    EXPECT_EQ(ft->tree->count, 0);
    click(vesk_gui_sidebar_widget(VESK_GUI_SIDEBAR_RENAME));
    EXPECT_EQ(status(), "Select a folder to rename");
    click(vesk_gui_sidebar_widget(VESK_GUI_SIDEBAR_ADD_FOLDER));
    EXPECT_EQ(status(), "Load or create a collection first");
}

TEST_F(VeskGuiCollections, TreePickLoadsExpandedAndBoundAndCtrlSOverwritesInPlace)
{
    load_shop();
    VESK_GUI_FOLDER_TREE *ft = vesk_gui_sidebar_tree();
    VESK_REQUEST *first = req(top(s.app->collection, 0), 0);
    pick(ft, first);
    EXPECT_STREQ(s.app->active_request->url->data, "http://127.0.0.1:9/orders");
    EXPECT_STREQ(s.app->url_template, "{{base_url}}/orders");
    /* The editor took the pick on the same frame: its URL field shows the request's URL. */
    EXPECT_EQ(s.app->editor_reload, 0);
    const char *shown = k_gui_textarea_get_text(s.ctx, vesk_gui_tools_url_widget());
    EXPECT_STREQ(shown ? shown : "", "http://127.0.0.1:9/orders");

    /* The edited method reaches the same place in the file; the URL keeps its placeholder. */
    free(s.app->active_request->method);
    s.app->active_request->method = strdup("PUT");
    key(ALLEGRO_KEY_S, ALLEGRO_KEYMOD_CTRL);
    frame();
    EXPECT_EQ(status(), "Saved in Shop");
    VESK_COLLECTION *c = vesk_collection_load(coll_path("shop").c_str());
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(req(top(c, 0), 0)->method, "PUT");
    EXPECT_STREQ(req(top(c, 0), 0)->url->data, "{{base_url}}/orders");
    EXPECT_STREQ(req(top(c, 0), 1)->method, "POST");
    vesk_collection_free(&c);

    /* A request typed from scratch has no target: Ctrl+S opens the dialog, and a second Ctrl+S does nothing. */
    vesk_app_bind_request(s.app, NULL);
    key(ALLEGRO_KEY_S, ALLEGRO_KEYMOD_CTRL);
    frame();
    EXPECT_TRUE(open(vesk_gui_save_request_window()));
    key(ALLEGRO_KEY_S, ALLEGRO_KEYMOD_CTRL);
    EXPECT_TRUE(open(vesk_gui_save_request_window()));
}

TEST_F(VeskGuiCollections, HistoryReopensRunsAndClearsLinesAndAll)
{
    frame();
    const int list = vesk_gui_sidebar_widget(VESK_GUI_SIDEBAR_HISTORY);
    EXPECT_FALSE(k_gui_widget_get_enabled(s.ctx, vesk_gui_sidebar_widget(VESK_GUI_SIDEBAR_CLEAR_LINE)));
    click(vesk_gui_sidebar_widget(VESK_GUI_SIDEBAR_CLEAR_ALL));
    EXPECT_EQ(status(), "History is already empty");

    pthread_mutex_lock(&s.app->mutex);
    struct Row {
        const char *method, *url;
        int status;
        bool snapshot;
        const char *result;
    } rows[] = {{"GET", "http://h/a", 200, true, NULL}, {NULL, "http://h/b", 404, false, NULL},
                {"POST", "http://h/c", 500, false, "gone-result"}};
    for (const Row &r : rows) {
        VESK_HISTORY_ENTRY *e = (VESK_HISTORY_ENTRY *)calloc(1, sizeof(*e));
        e->method = r.method ? strdup(r.method) : NULL;
        e->url = strdup(r.url);
        e->status_code = r.status;
        e->request_snapshot = r.snapshot ? make_request("DELETE", "http://h/{{x}}") : NULL;
        e->result_id = r.result ? strdup(r.result) : NULL;
        list_push(s.app->history, e, vesk_history_entry_free);
    }
    s.app->history_gen++;
    pthread_mutex_unlock(&s.app->mutex);
    frame();
    ASSERT_EQ(k_gui_listbox_get_count(s.ctx, list), 3);
    EXPECT_STREQ(k_gui_listbox_get_item_text(s.ctx, list, 1), "404 ? http://h/b");

    struct Reopen {
        int row;
        const char *method, *url, *status;
    } reopens[] = {{0, "DELETE", "http://h/{{x}}", ""},
                   {1, "GET", "http://h/b", ""},
                   {2, "POST", "http://h/c", "That run's stored response is no longer available"}};
    for (const Reopen &r : reopens) {
        SCOPED_TRACE(r.row);
        vesk_gui_main_set_status(s.ctx, "");
        k_gui_listbox_set_selected(s.ctx, list, r.row, 1);
        K_GUI_WIDGET *w = k_gui_get_widget(s.ctx, list);
        ((K_GUI_LISTBOX_DATA *)w->data)->on_select(list, r.row, 1, ((K_GUI_LISTBOX_DATA *)w->data)->user_data);
        frame();
        EXPECT_STREQ(s.app->active_request->method, r.method);
        EXPECT_STREQ(s.app->active_request->url->data, r.url) << "as sent, not expanded again";
        EXPECT_EQ(s.app->bound_request, nullptr);
        EXPECT_EQ(status(), r.status);
        EXPECT_EQ(s.app->response, nullptr);
    }
    EXPECT_TRUE(k_gui_widget_get_enabled(s.ctx, vesk_gui_sidebar_widget(VESK_GUI_SIDEBAR_CLEAR_LINE)));
    click(vesk_gui_sidebar_widget(VESK_GUI_SIDEBAR_CLEAR_LINE));
    answer_confirm(true);
    EXPECT_EQ(k_gui_listbox_get_count(s.ctx, list), 2);
    EXPECT_FALSE(k_gui_widget_get_enabled(s.ctx, vesk_gui_sidebar_widget(VESK_GUI_SIDEBAR_CLEAR_LINE)));
    click(vesk_gui_sidebar_widget(VESK_GUI_SIDEBAR_CLEAR_ALL));
    answer_confirm(true);
    EXPECT_EQ(k_gui_listbox_get_count(s.ctx, list), 0);
}

TEST_F(VeskGuiCollections, EnvironmentEditorNewColourSaveAsLoadAndDelete)
{
    vesk_gui_env_toggle(s.ctx);
    frame();
    const int label = vesk_gui_env_widget(VESK_GUI_ENV_LABEL);
    EXPECT_STREQ(k_gui_label_get_text(s.ctx, label), "Environment: (none)");
    click(vesk_gui_env_widget(VESK_GUI_ENV_NEW));
    EXPECT_STREQ(k_gui_label_get_text(s.ctx, label), "Environment: Untitled");

    K_GUI_KVTABLE *t = vesk_gui_env_table();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->live_count, 1) << "one empty row";
    int slot = -1;
    for (int i = 0; i < t->slot_count; i++)
        if (t->rows[i].in_use)
            slot = i;
    k_gui_textarea_set_text(s.ctx, t->rows[slot].key_id, "host");
    k_gui_textarea_set_text(s.ctx, t->rows[slot].value_id, "127.0.0.1");
    const int extra = k_gui_kvtable_add_row(t, "", "empty key dropped", "", 1);
    (void)extra;

    click(vesk_gui_env_swatch(3));
    EXPECT_STREQ(k_gui_textarea_get_text(s.ctx, vesk_gui_env_widget(VESK_GUI_ENV_COLOR)), "#DC503C");
    ASSERT_NE(s.app->active_env, nullptr);
    EXPECT_TRUE(s.app->active_env->has_color);
    EXPECT_EQ(t->live_count, 2) << "a colour change keeps what was typed";

    /* A cancelled Save As applies the table all the same. */
    kp_choose_path_queue(NULL);
    click(vesk_gui_env_widget(VESK_GUI_ENV_SAVE_AS));
    EXPECT_STREQ(kp_choose_path_last_title(), "Save Environment As");
    EXPECT_EQ(kp_choose_path_last_mode(), KP_CHOOSE_SAVE);
    char *value = NULL;
    EXPECT_EQ(ht_get_string(s.app->active_env->vars, "host", &value), 1);
    const std::string path = vt::app_data_dir() + "/environments/dev.json";
    kp_choose_path_queue(path.c_str());
    click(vesk_gui_env_widget(VESK_GUI_ENV_SAVE_AS));
    const std::string text = read_file(path);
    EXPECT_NE(text.find("\"host\""), std::string::npos);
    EXPECT_NE(text.find("#DC503C"), std::string::npos);
    EXPECT_EQ(text.find("empty key dropped"), std::string::npos);
    EXPECT_STREQ(s.app->active_env->path, path.c_str());

    /* A file that is not an environment leaves the one being edited. */
    const std::string bad = vt::app_data_dir() + "/environments/bad.json";
    std::ofstream(bad) << "{ not json";
    kp_choose_path_queue(bad.c_str());
    click(vesk_gui_env_widget(VESK_GUI_ENV_LOAD));
    EXPECT_STREQ(kp_choose_path_last_title(), "Load Environment");
    EXPECT_EQ(kp_choose_path_last_mode(), KP_CHOOSE_OPEN);
    ASSERT_NE(s.app->active_env, nullptr);
    EXPECT_STREQ(s.app->active_env->name, "Untitled");
    EXPECT_EQ(status(), "Could not load bad.json");

    /* "X" drops the colour; Save asks before overwriting; Delete removes the file. */
    click(vesk_gui_env_widget(VESK_GUI_ENV_CLEAR));
    EXPECT_FALSE(s.app->active_env->has_color);
    click(vesk_gui_env_widget(VESK_GUI_ENV_SAVE));
    answer_confirm(true);
    EXPECT_EQ(read_file(path).find("#DC503C"), std::string::npos);
    /* Escape with the editor's question open closes only the question. */
    click(vesk_gui_env_widget(VESK_GUI_ENV_DELETE));
    key(ALLEGRO_KEY_ESCAPE);
    EXPECT_EQ(popup(vesk_gui_confirm_is_window), -1);
    EXPECT_TRUE(open(vesk_gui_env_window()));
    EXPECT_NE(s.app->active_env, nullptr);
    click(vesk_gui_env_widget(VESK_GUI_ENV_DELETE));
    answer_confirm(true);
    EXPECT_EQ(s.app->active_env, nullptr);
    EXPECT_EQ(read_file(path), "");
    EXPECT_STREQ(k_gui_label_get_text(s.ctx, label), "Environment: (none)");
}

TEST_F(VeskGuiCollections, CollectionEditorEditsItsCopyAndReloadsTheCurrentCollection)
{
    load_shop();
    vesk_gui_collection_toggle(s.ctx);
    frame();
    VESK_COLLECTION *work = vesk_gui_collection_working();
    ASSERT_NE(work, nullptr) << "the current collection's file is the first copy";
    EXPECT_NE(work, s.app->collection);
    VESK_GUI_FOLDER_TREE *ft = vesk_gui_collection_tree();
    EXPECT_EQ(ft->tree->count, 3);

    /* A request click loads it as stored, unbound. */
    pick(ft, req(top(work, 0), 0));
    EXPECT_STREQ(s.app->active_request->url->data, "{{base_url}}/orders");
    EXPECT_EQ(s.app->bound_request, nullptr);

    /* A folder edit writes the file and the sidebar's current collection is reloaded from it. */
    const int gen = s.app->collection_gen;
    click(vesk_gui_collection_widget(VESK_GUI_COLL_ADD_FOLDER));
    answer_input("Reports");
    EXPECT_NE(s.app->collection_gen, gen);
    EXPECT_EQ(s.app->collection->folders->nb_items, 2u);
    EXPECT_EQ(vesk_gui_sidebar_tree()->tree->count, 4);

    /* New is in memory only; deleting the file of the current collection leaves none. */
    click(vesk_gui_collection_widget(VESK_GUI_COLL_NEW));
    EXPECT_STREQ(k_gui_label_get_text(s.ctx, vesk_gui_collection_widget(VESK_GUI_COLL_FILE)),
                 "File: (new, unsaved)");
    EXPECT_EQ(vesk_gui_collection_tree()->tree->count, 1);
    EXPECT_STREQ(vesk_gui_collection_tree()->tree->nodes[0].label, "New Collection");
    kp_choose_path_queue(coll_path("shop").c_str());
    work = vesk_gui_collection_working();
    click(vesk_gui_collection_widget(VESK_GUI_COLL_LOAD));
    EXPECT_STREQ(kp_choose_path_last_title(), "Load Collection");
    EXPECT_EQ(kp_choose_path_queued(), 0);
    EXPECT_NE(vesk_gui_collection_working(), work);
    click(vesk_gui_collection_widget(VESK_GUI_COLL_DELETE));
    answer_confirm(true);
    EXPECT_EQ(s.app->collection, nullptr);
    EXPECT_EQ(vesk_gui_collection_working(), nullptr);
    EXPECT_EQ(read_file(coll_path("shop")), "");
}

TEST_F(VeskGuiCollections, SaveDialogAddsReplacesAndCreatesCollections)
{
    load_shop();
    free(s.app->active_request->method);
    s.app->active_request->method = strdup("PATCH");
    free_kstr(&s.app->active_request->url);
    s.app->active_request->url = char_to_kstr("http://127.0.0.1:9/patched");
    vesk_app_set_url_template(s.app, "{{base_url}}/patched");
    vesk_gui_save_request_toggle(s.ctx);
    frame();
    ASSERT_TRUE(open(vesk_gui_save_request_window()));
    EXPECT_EQ(k_gui_combobox_get_selected(s.ctx, vesk_gui_save_request_widget(VESK_GUI_SAVE_COMBO)), 1);
    VESK_GUI_FOLDER_TREE *ft = vesk_gui_save_request_tree();
    VESK_COLLECTION *work = vesk_gui_save_request_collection();
    ASSERT_NE(work, nullptr);

    /* Replace puts the edited request where the old one stood. */
    pick(ft, req(top(work, 0), 0));
    EXPECT_STREQ(((K_GUI_BUTTON_DATA *)k_gui_get_widget(s.ctx, vesk_gui_save_request_widget(VESK_GUI_SAVE_SAVE))->data)->label,
                 "Replace");
    click(vesk_gui_save_request_widget(VESK_GUI_SAVE_SAVE));
    answer_confirm(true);
    EXPECT_FALSE(open(vesk_gui_save_request_window()));
    VESK_COLLECTION *c = s.app->collection;
    EXPECT_STREQ(req(top(c, 0), 0)->method, "PATCH") << "reloaded from the file";
    EXPECT_STREQ(req(top(c, 0), 1)->method, "POST");
    EXPECT_STREQ(req(top(c, 0), 0)->url->data, "{{base_url}}/patched");

    /* A new collection: no name is refused (a "Default" folder appears), a taken name is refused, then saved. */
    vesk_gui_save_request_toggle(s.ctx);
    frame();
    k_gui_combobox_set_selected(s.ctx, vesk_gui_save_request_widget(VESK_GUI_SAVE_COMBO), 0);
    frame();
    click(vesk_gui_save_request_widget(VESK_GUI_SAVE_SAVE));
    EXPECT_EQ(status(), "Enter a name for the new collection");
    EXPECT_EQ(vesk_gui_save_request_collection()->folders->nb_items, 1u);
    k_gui_textarea_set_text(s.ctx, vesk_gui_save_request_widget(VESK_GUI_SAVE_NAME), "shop");
    click(vesk_gui_save_request_widget(VESK_GUI_SAVE_SAVE));
    EXPECT_EQ(status(), "A collection file named 'shop.json' already exists");
    k_gui_textarea_set_text(s.ctx, vesk_gui_save_request_widget(VESK_GUI_SAVE_NAME), "../Fresh");
    click(vesk_gui_save_request_widget(VESK_GUI_SAVE_SAVE));
    EXPECT_FALSE(open(vesk_gui_save_request_window()));
    const std::string fresh = read_file(coll_path("_Fresh"));
    EXPECT_NE(fresh.find("\"Default\""), std::string::npos) << "kept inside the collections folder";
    EXPECT_NE(fresh.find("patched"), std::string::npos);

    /* A folder made in the dialog and then Cancel leaves the file as it was. */
    const std::string before = read_file(coll_path("shop"));
    vesk_gui_save_request_toggle(s.ctx);
    frame();
    click(vesk_gui_save_request_widget(VESK_GUI_SAVE_ADD_FOLDER));
    answer_input("Scratch");
    click(vesk_gui_save_request_widget(VESK_GUI_SAVE_CANCEL));
    EXPECT_EQ(read_file(coll_path("shop")), before);
}

TEST_F(VeskGuiCollections, SidebarShowsTheTreeAndHistoryInItsHalves)
{
    load_shop();
    VESK_GUI_FOLDER_TREE *ft = vesk_gui_sidebar_tree();
    pick(ft, req(top(s.app->collection, 0), 1));
    pthread_mutex_lock(&s.app->mutex);
    for (int i = 0; i < 3; i++) {
        VESK_HISTORY_ENTRY *e = (VESK_HISTORY_ENTRY *)calloc(1, sizeof(*e));
        e->method = strdup(i == 1 ? "POST" : "GET");
        e->url = strdup(i == 1 ? "http://127.0.0.1:9/orders/new" : "http://127.0.0.1:9/orders");
        e->status_code = i == 2 ? 404 : 200;
        list_push(s.app->history, e, vesk_history_entry_free);
    }
    s.app->history_gen++;
    pthread_mutex_unlock(&s.app->mutex);
    vt::MemoryTarget target(1280, 800);
    vesk_gui_frame(&s);
    vt::save_screenshot(target.bitmap(), "vesk_sidebar_tree_history");
    /* The tree's rows sit above the history list, which sits above its buttons. */
    float tx, ty, tw, th, hx, hy, hw, hh, bx, by, bw, bh;
    ASSERT_TRUE(k_gui_widget_screen_rect(s.ctx, ft->tree->listbox_id, &tx, &ty, &tw, &th));
    ASSERT_TRUE(k_gui_widget_screen_rect(s.ctx, vesk_gui_sidebar_widget(VESK_GUI_SIDEBAR_HISTORY), &hx, &hy, &hw, &hh));
    ASSERT_TRUE(k_gui_widget_screen_rect(s.ctx, vesk_gui_sidebar_widget(VESK_GUI_SIDEBAR_COMPARE), &bx, &by, &bw, &bh));
    EXPECT_LT(ty + th, hy);
    EXPECT_LE(hy + hh, by);
    EXPECT_EQ(k_gui_listbox_get_count(s.ctx, vesk_gui_sidebar_widget(VESK_GUI_SIDEBAR_HISTORY)), 3);
}

} // namespace
