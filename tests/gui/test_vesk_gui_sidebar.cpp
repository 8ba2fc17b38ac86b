/* The windows that show collections (sidebar, collection editor, save dialog) with the folder tree they share,
 * the history list, the environment editor and the quick save: driven through their buttons and the shared
 * Input and Confirm popups, with the files on disk checked after each step. */
#include <gtest/gtest.h>

#include <sys/stat.h>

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

    /* Renaming to its own name writes nothing (every write puts a new file in place); a sibling's name in other
     * case is refused. */
    pick(ft, admin);
    struct stat before, after;
    ASSERT_EQ(stat(coll_path("shop").c_str(), &before), 0);
    click(vesk_gui_sidebar_widget(VESK_GUI_SIDEBAR_RENAME));
    answer_input("Admin");
    ASSERT_EQ(stat(coll_path("shop").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "nothing written";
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
    ASSERT_EQ(vesk_app_load_collection(s.app, coll_path("shop").c_str()), 0);
    answer_confirm(true);
    EXPECT_EQ(s.app->collection->folders->nb_items, 1u) << "the new collection's folder is untouched";
    EXPECT_EQ(ft->pending_delete, nullptr);
    EXPECT_EQ(status(), "The collection changed in the meantime; nothing was done, make the change again");
    EXPECT_TRUE(ft->selected == nullptr || ft->selected == top(s.app->collection, 0)) << "re-found by path, or none";

    /* A row click between the change and the next frame reaches no freed node. */
    VESK_REQUEST *first = req(top(s.app->collection, 0), 0);
    pick(ft, first);
    EXPECT_EQ(s.app->bound_request, first);
    ASSERT_EQ(vesk_app_load_collection(s.app, coll_path("shop").c_str()), 0);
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
        vesk_app_history_push(s.app, e);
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
        select_history_row(list, r.row);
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

/* The selected history entry is cut off and a new one takes its memory block, as the allocator may hand it out
 * again: the selection names the old entry by its id, so Clear Line neither asks about nor removes the new one. */
TEST_F(VeskGuiCollections, HistoryEntryCutAndReplacedAtItsAddressIsNotTakenForTheSelection)
{
    const int list = vesk_gui_sidebar_widget(VESK_GUI_SIDEBAR_HISTORY);
    pthread_mutex_lock(&s.app->mutex);
    for (const char *url : {"http://h/a", "http://h/b"})
        vesk_app_history_push(s.app, history_entry("GET", url));
    s.app->history_gen++;
    pthread_mutex_unlock(&s.app->mutex);
    frame();

    /* The oldest entry goes (as the history limit cuts it) and its block comes back as the newest entry. */
    auto cut_oldest_into = [&](const char *url) {
        pthread_mutex_lock(&s.app->mutex);
        VESK_HISTORY_ENTRY *old = (VESK_HISTORY_ENTRY *)list_shift_f(s.app->history, __FILE__, __LINE__);
        free(old->method);
        free(old->url);
        memset(old, 0, sizeof(*old));
        old->method = strdup("PUT");
        old->url = strdup(url);
        old->status_code = 201;
        vesk_app_history_push(s.app, old);
        s.app->history_gen++;
        pthread_mutex_unlock(&s.app->mutex);
        return old;
    };
    auto urls = [&]() {
        std::string all;
        pthread_mutex_lock(&s.app->mutex);
        list_foreach(n, s.app->history) all += std::string(((VESK_HISTORY_ENTRY *)n->ptr)->url) + " ";
        pthread_mutex_unlock(&s.app->mutex);
        return all;
    };

    /* Cut between the selection and the click on Clear Line. */
    select_history_row(list, 0);
    const uint64_t a = vesk_gui_sidebar_history_selected();
    EXPECT_NE(a, 0u);
    VESK_HISTORY_ENTRY *c = cut_oldest_into("http://h/c");
    EXPECT_NE(c->id, a);
    click(vesk_gui_sidebar_widget(VESK_GUI_SIDEBAR_CLEAR_LINE));
    EXPECT_EQ(popup(vesk_gui_confirm_is_window), -1) << "no question about the entry now at that address";
    EXPECT_EQ(status(), "That history entry is gone; select another");
    EXPECT_EQ(vesk_gui_sidebar_history_selected(), 0u);
    EXPECT_FALSE(k_gui_widget_get_enabled(s.ctx, vesk_gui_sidebar_widget(VESK_GUI_SIDEBAR_CLEAR_LINE)));
    EXPECT_EQ(urls(), "http://h/b http://h/c ");

    /* Cut while the question is open: Yes removes nothing. */
    select_history_row(list, 0);
    click(vesk_gui_sidebar_widget(VESK_GUI_SIDEBAR_CLEAR_LINE));
    ASSERT_GE(popup(vesk_gui_confirm_is_window), 0);
    cut_oldest_into("http://h/d");
    vesk_gui_main_set_status(s.ctx, "");
    answer_confirm(true);
    EXPECT_EQ(status(), "That history entry is gone; select another");
    EXPECT_EQ(urls(), "http://h/c http://h/d ");
    EXPECT_EQ(vesk_gui_sidebar_history_selected(), 0u);

    /* A selection that survives a refill is still the same entry, found by its id. */
    select_history_row(list, 1);
    const uint64_t d = vesk_gui_sidebar_history_selected();
    cut_oldest_into("http://h/e");
    frame();
    EXPECT_EQ(vesk_gui_sidebar_history_selected(), d);
    EXPECT_EQ(k_gui_listbox_get_selected(s.ctx, list), 0);
    click(vesk_gui_sidebar_widget(VESK_GUI_SIDEBAR_CLEAR_LINE));
    answer_confirm(true);
    EXPECT_EQ(urls(), "http://h/e ");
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

/* The editor's copy of a file that the sidebar, the save dialog and the quick save write too: each of the
 * editor's writes first takes in what they wrote, so the file ends up with every change. The clock stands still,
 * so only the looks before an action can see the changes. */
TEST_F(VeskGuiCollections, CollectionEditorWritesOverNoChangeMadeElsewhere)
{
    vt::FakeClock clock(1000);
    open_editor_on_shop();
    const std::string path = coll_path("shop");

    /* The sidebar adds a folder; then a folder of the editor's own. */
    click(vesk_gui_sidebar_widget(VESK_GUI_SIDEBAR_ADD_FOLDER));
    answer_input("Admin");
    click(vesk_gui_collection_widget(VESK_GUI_COLL_ADD_FOLDER));
    answer_input("Reports");
    EXPECT_EQ(folders_in(path), "Orders Admin Reports");
    EXPECT_EQ(vesk_gui_collection_tree()->selected, top(vesk_gui_collection_working(), 2)) << "the new folder";

    /* The save dialog stores a request in "Admin"; the editor's Save then writes its typed base URL. */
    free_kstr(&s.app->active_request->url);
    s.app->active_request->url = char_to_kstr("http://127.0.0.1:9/saved");
    vesk_gui_save_request_toggle(s.ctx);
    frame();
    pick(vesk_gui_save_request_tree(), top(vesk_gui_save_request_collection(), 1));
    click(vesk_gui_save_request_widget(VESK_GUI_SAVE_SAVE));
    ASSERT_FALSE(open(vesk_gui_save_request_window()));
    k_gui_textarea_set_text(s.ctx, vesk_gui_collection_widget(VESK_GUI_COLL_BASE_URL), "http://127.0.0.1:10");
    click(vesk_gui_collection_widget(VESK_GUI_COLL_SAVE));
    answer_confirm(true);
    VESK_COLLECTION *c = vesk_collection_load(path.c_str());
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->base_url, "http://127.0.0.1:10");
    ASSERT_EQ(c->folders->nb_items, 3u);
    ASSERT_EQ(top(c, 1)->requests->nb_items, 1u);
    EXPECT_STREQ(req(top(c, 1), 0)->url->data, "http://127.0.0.1:9/saved");
    vesk_collection_free(&c);

    /* Ctrl+S writes a request in place; the editor's rename afterwards keeps it. */
    pick(vesk_gui_sidebar_tree(), req(top(s.app->collection, 0), 0));
    free(s.app->active_request->method);
    s.app->active_request->method = strdup("PUT");
    key(ALLEGRO_KEY_S, ALLEGRO_KEYMOD_CTRL);
    frame();
    ASSERT_EQ(status(), "Saved in Shop");
    pick(vesk_gui_collection_tree(), top(vesk_gui_collection_working(), 2));
    click(vesk_gui_collection_widget(VESK_GUI_COLL_RENAME));
    answer_input("Numbers");
    c = vesk_collection_load(path.c_str());
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(req(top(c, 0), 0)->method, "PUT");
    EXPECT_STREQ(top(c, 2)->name, "Numbers");
    EXPECT_STREQ(c->base_url, "http://127.0.0.1:10");
    vesk_collection_free(&c);
}

/* A collection whose name and base URL are longer than the editor's fields take by typing: a folder edit, which
 * writes the fields back with the file, keeps both whole. */
TEST_F(VeskGuiCollections, CollectionEditorKeepsALongNameAndBaseUrlWhole)
{
    const std::string path = coll_path("shop");
    const std::string name = "Shop " + std::string(300, 'n');
    const std::string base = "http://127.0.0.1:9/" + std::string(3000, 'b');
    load_shop();
    change_elsewhere(path, [&](VESK_COLLECTION *c) {
        free(c->name);
        c->name = strdup(name.c_str());
        free(c->base_url);
        c->base_url = strdup(base.c_str());
    });
    vesk_gui_collection_toggle(s.ctx);
    kp_choose_path_queue(path.c_str());
    frame();
    click(vesk_gui_collection_widget(VESK_GUI_COLL_LOAD));
    ASSERT_NE(vesk_gui_collection_working(), nullptr);
    click(vesk_gui_collection_widget(VESK_GUI_COLL_ADD_FOLDER));
    answer_input("Reports");
    VESK_COLLECTION *c = vesk_collection_load(path.c_str());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(folders_in(path), "Orders Reports");
    EXPECT_EQ(std::string(c->name), name);
    EXPECT_EQ(std::string(c->base_url), base);
    vesk_collection_free(&c);
}

/* Another program rewrites the file: the open editor reads it again within a moment, keeping what was typed into
 * its fields and dropping, with a message, a question about a folder of the copy gone. */
TEST_F(VeskGuiCollections, CollectionEditorFollowsAFileRewrittenElsewhere)
{
    vt::FakeClock clock(1000);
    open_editor_on_shop();
    const std::string path = coll_path("shop");
    const int name = vesk_gui_collection_widget(VESK_GUI_COLL_NAME);
    const int base = vesk_gui_collection_widget(VESK_GUI_COLL_BASE_URL);
    k_gui_textarea_set_text(s.ctx, name, "Typed Shop");

    struct Rewrite {
        const char *how;
        bool in_place; /* written over the same file rather than renamed over it */
    } rewrites[] = {{"renamed over", false}, {"in place", true}};
    int round = 0;
    for (const Rewrite &r : rewrites) {
        SCOPED_TRACE(r.how);
        round++;
        const std::string extra = "External" + std::to_string(round);
        VESK_COLLECTION *c = vesk_collection_load(path.c_str());
        ASSERT_NE(c, nullptr);
        vesk_collection_add_folder(c, extra.c_str());
        free(c->base_url);
        c->base_url = strdup(("http://other" + std::to_string(round)).c_str());
        if (r.in_place) {
            const std::string tmp = path + ".tmp-test";
            ASSERT_EQ(vesk_collection_save(c, tmp.c_str()), 0);
            std::ofstream(path, std::ios::trunc) << read_file(tmp);
            remove(tmp.c_str());
        } else {
            ASSERT_EQ(vesk_collection_save(c, path.c_str()), 0);
        }
        vesk_collection_free(&c);
        frame();
        EXPECT_EQ(top(vesk_gui_collection_working(), (int)round), nullptr) << "no look before the interval";
        clock.advance(1);
        frame();
        VESK_COLLECTION *work = vesk_gui_collection_working();
        ASSERT_NE(top(work, round), nullptr);
        EXPECT_STREQ(top(work, round)->name, extra.c_str());
        EXPECT_STREQ(k_gui_textarea_get_text(s.ctx, name), "Typed Shop") << "typed, kept";
        EXPECT_EQ(std::string(k_gui_textarea_get_text(s.ctx, base)), "http://other" + std::to_string(round))
            << "not typed: follows the file";
    }

    /* A Rename question open while the file changes: its folder is gone from the copy, so nothing is renamed. */
    pick(vesk_gui_collection_tree(), top(vesk_gui_collection_working(), 0));
    click(vesk_gui_collection_widget(VESK_GUI_COLL_RENAME));
    ASSERT_GE(popup(vesk_gui_input_is_window), 0);
    VESK_COLLECTION *c = vesk_collection_load(path.c_str());
    vesk_collection_add_folder(c, "Late");
    ASSERT_EQ(vesk_collection_save(c, path.c_str()), 0);
    vesk_collection_free(&c);
    clock.advance(1);
    frame();
    EXPECT_EQ(vesk_gui_collection_tree()->pending_rename, nullptr);
    answer_input("Renamed");
    EXPECT_EQ(status(), "The collection changed in the meantime; nothing was done, make the change again");
    EXPECT_EQ(folders_in(path), "Orders External1 External2 Late");

    /* Save: the file keeps every folder written elsewhere and takes the typed name. */
    click(vesk_gui_collection_widget(VESK_GUI_COLL_SAVE));
    answer_confirm(true);
    EXPECT_EQ(folders_in(path), "Orders External1 External2 Late");
    c = vesk_collection_load(path.c_str());
    EXPECT_STREQ(c->name, "Typed Shop");
    vesk_collection_free(&c);
}

/* The file is deleted or damaged elsewhere: the editor says so, keeps its copy (with a folder edit made since)
 * in memory, writes nothing over the file, and Save As still writes the copy. */
TEST_F(VeskGuiCollections, CollectionEditorKeepsItsCopyWhenTheFileIsGoneOrDamaged)
{
    vt::FakeClock clock(1000);
    for (const Loss &l : LOSSES) {
        SCOPED_TRACE(l.how);
        open_editor_on_shop();
        const std::string path = coll_path("shop");
        lose(path, l);

        click(vesk_gui_collection_widget(VESK_GUI_COLL_ADD_FOLDER));
        EXPECT_EQ(status(), "shop.json was deleted or damaged elsewhere; the editor keeps its copy, which Save As "
                            "can write");
        answer_input("Kept");
        EXPECT_EQ(status(), "shop.json is missing or damaged; nothing was written (Save As writes the editor's "
                            "copy)");
        EXPECT_EQ(vesk_gui_collection_working()->folders->nb_items, 2u);
        EXPECT_EQ(std::string(k_gui_label_get_text(s.ctx, vesk_gui_collection_widget(VESK_GUI_COLL_FILE))),
                  "File: " + path + " (missing or damaged)");
        vesk_gui_main_set_status(s.ctx, "");
        click(vesk_gui_collection_widget(VESK_GUI_COLL_SAVE));
        EXPECT_EQ(popup(vesk_gui_confirm_is_window), -1);
        EXPECT_EQ(status(), "shop.json is missing or damaged; nothing was written (Save As writes the editor's "
                            "copy)");
        clock.advance(1);
        frame();
        EXPECT_EQ(read_file(path), l.left ? l.left : "") << "the file is left as it was";

        const std::string other = coll_path(l.left ? "damaged-copy" : "deleted-copy");
        kp_choose_path_queue(other.c_str());
        click(vesk_gui_collection_widget(VESK_GUI_COLL_SAVE_AS));
        EXPECT_EQ(folders_in(other), "Orders Kept");
        EXPECT_STREQ(vesk_gui_collection_working()->path, other.c_str());
        EXPECT_EQ(read_file(path), l.left ? l.left : "");
    }
}

/* Another program writes the current collection's file while the sidebar shows it. A folder edit asked for
 * after that works on what the file holds now (the selection found again by its path); one whose question was
 * open when the file changed is not made. Either way the file keeps the other program's folder. */
TEST_F(VeskGuiCollections, SidebarFolderEditsKeepAChangeMadeElsewhere)
{
    vt::FakeClock clock(1000);
    const std::string path = coll_path("shop");
    const std::string refused = "The collection changed in the meantime; nothing was done, make the change again";
    enum Pick { NONE, ORDERS, POST };
    struct Case {
        const char *what;
        int button;
        Pick pick;
        const char *answer; /* the Input's text, NULL: the Confirm's Yes */
        bool while_asked;   /* the file changes while the question is open, else before the button */
        const char *file;   /* the file's outline afterwards */
        bool refused;
    } cases[] = {
        {"+ Folder", VESK_GUI_SIDEBAR_ADD_FOLDER, NONE, "Admin", false, "Orders(2) External(0) Admin(0)", false},
        {"+ Folder", VESK_GUI_SIDEBAR_ADD_FOLDER, NONE, "Admin", true, "Orders(2) External(0) Admin(0)", false},
        {"+ Subfolder", VESK_GUI_SIDEBAR_ADD_SUBFOLDER, ORDERS, "Users", false, "Orders(2)[Users(0)] External(0)",
         false},
        {"+ Subfolder", VESK_GUI_SIDEBAR_ADD_SUBFOLDER, ORDERS, "Users", true, "Orders(2) External(0)", true},
        {"Rename", VESK_GUI_SIDEBAR_RENAME, ORDERS, "Sales", false, "Sales(2) External(0)", false},
        {"Rename", VESK_GUI_SIDEBAR_RENAME, ORDERS, "Sales", true, "Orders(2) External(0)", true},
        {"Delete folder", VESK_GUI_SIDEBAR_DELETE, ORDERS, NULL, false, "External(0)", false},
        {"Delete folder", VESK_GUI_SIDEBAR_DELETE, ORDERS, NULL, true, "Orders(2) External(0)", true},
        {"Delete request", VESK_GUI_SIDEBAR_DELETE, POST, NULL, false, "Orders(1) External(0)", false},
        {"Delete request", VESK_GUI_SIDEBAR_DELETE, POST, NULL, true, "Orders(2) External(0)", true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.what) + (k.while_asked ? ", while asked" : ", before"));
        load_shop();
        vesk_gui_main_set_status(s.ctx, "");
        VESK_GUI_FOLDER_TREE *ft = vesk_gui_sidebar_tree();
        if (k.pick == ORDERS)
            pick(ft, top(s.app->collection, 0));
        else if (k.pick == POST)
            pick(ft, req(top(s.app->collection, 0), 1));
        if (!k.while_asked)
            add_folder_elsewhere(path, "External");
        click(vesk_gui_sidebar_widget(k.button));
        if (k.while_asked)
            add_folder_elsewhere(path, "External");
        if (k.answer)
            answer_input(k.answer);
        else
            answer_confirm(true);
        EXPECT_EQ(outline_of(path), k.file);
        EXPECT_EQ(outline(s.app->collection->folders), k.file) << "the sidebar shows what the file holds";
        EXPECT_EQ(status(), k.refused ? refused : "");
    }

    /* The file deleted or damaged elsewhere: nothing is written over it. */
    for (const Loss &l : LOSSES) {
        SCOPED_TRACE(l.how);
        load_shop();
        lose(path, l);
        click(vesk_gui_sidebar_widget(VESK_GUI_SIDEBAR_ADD_FOLDER));
        answer_input("Admin");
        EXPECT_EQ(status(), "shop.json is missing or damaged; nothing was written");
        EXPECT_EQ(read_file(path), l.left ? l.left : "");
    }
}

/* Ctrl+S after another program wrote the current collection's file: the request is written over its copy there
 * when that one stands at the same place and holds what the request held when it was loaded; otherwise nothing is
 * written and the editor is no longer bound to it. The other program's change stays in the file. */
TEST_F(VeskGuiCollections, QuickSaveKeepsAChangeMadeElsewhere)
{
    vt::FakeClock clock(1000);
    const std::string path = coll_path("shop");
    struct Case {
        const char *what;
        void (*change)(VESK_COLLECTION *c);
        bool saved;
        const char *file; /* the outline afterwards */
    } cases[] = {
        {"a folder added", [](VESK_COLLECTION *c) { vesk_collection_add_folder(c, "External"); }, true,
         "Orders(2) External(0)"},
        {"the request itself edited",
         [](VESK_COLLECTION *c) {
             VESK_REQUEST *r = (VESK_REQUEST *)((VESK_FOLDER *)c->folders->start->ptr)->requests->start->ptr;
             free(r->method);
             r->method = strdup("HEAD");
         },
         false, "Orders(2)"},
        {"a request put before it",
         [](VESK_COLLECTION *c) {
             VESK_FOLDER *orders = (VESK_FOLDER *)c->folders->start->ptr;
             vesk_folder_add_request(orders, make_request("GET", "{{base_url}}/first"));
             vesk_folder_move_request(orders, 2, orders, 0);
         },
         false, "Orders(3)"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        load_shop();
        vesk_gui_main_set_status(s.ctx, "");
        pick(vesk_gui_sidebar_tree(), req(top(s.app->collection, 0), 0));
        free(s.app->active_request->method);
        s.app->active_request->method = strdup("PUT");
        change_elsewhere(path, k.change);
        const std::string other = read_file(path);
        key(ALLEGRO_KEY_S, ALLEGRO_KEYMOD_CTRL);
        frame();
        EXPECT_EQ(outline_of(path), k.file);
        EXPECT_FALSE(open(vesk_gui_save_request_window()));
        if (k.saved) {
            EXPECT_EQ(status(), "Saved in Shop");
            VESK_COLLECTION *c = vesk_collection_load(path.c_str());
            ASSERT_NE(c, nullptr);
            EXPECT_STREQ(req(top(c, 0), 0)->method, "PUT");
            EXPECT_STREQ(req(top(c, 0), 0)->url->data, "{{base_url}}/orders");
            vesk_collection_free(&c);
            EXPECT_NE(vesk_app_quick_save_target(s.app), nullptr) << "still bound, to the request read again";
        } else {
            EXPECT_EQ(status(), "shop.json changed elsewhere and was read again; make the change again");
            EXPECT_EQ(read_file(path), other) << "nothing written";
            EXPECT_EQ(vesk_app_quick_save_target(s.app), nullptr);
        }
        EXPECT_EQ(outline(s.app->collection->folders), k.file);
    }

    /* Deleted elsewhere: the file is not made again. */
    load_shop();
    pick(vesk_gui_sidebar_tree(), req(top(s.app->collection, 0), 0));
    remove(path.c_str());
    key(ALLEGRO_KEY_S, ALLEGRO_KEYMOD_CTRL);
    frame();
    EXPECT_EQ(status(), "shop.json is missing or damaged; nothing was written");
    EXPECT_EQ(read_file(path), "");
}

/* The save dialog's copy of the current collection while the sidebar or another program writes the file: Save
 * puts the request into what the file holds now; a Replace asked before the change, or folder edits made in the
 * dialog before it, are not written. The file keeps the other change in every case. */
TEST_F(VeskGuiCollections, SaveDialogKeepsAChangeMadeElsewhere)
{
    vt::FakeClock clock(1000);
    const std::string path = coll_path("shop");
    const int save = vesk_gui_save_request_widget(VESK_GUI_SAVE_SAVE);
    auto open_dialog = [&]() {
        load_shop();
        vesk_gui_main_set_status(s.ctx, "");
        free_kstr(&s.app->active_request->url);
        s.app->active_request->url = char_to_kstr("http://127.0.0.1:9/saved");
        vesk_gui_save_request_toggle(s.ctx);
        frame();
        ASSERT_TRUE(open(vesk_gui_save_request_window()));
    };
    auto dialog_top = [&](int i) { return top(vesk_gui_save_request_collection(), i); };

    /* Save into a folder: the change comes from the sidebar, then from another program. */
    for (bool sidebar : {true, false}) {
        SCOPED_TRACE(sidebar ? "sidebar" : "another program");
        open_dialog();
        pick(vesk_gui_save_request_tree(), dialog_top(0));
        if (sidebar) {
            click(vesk_gui_sidebar_widget(VESK_GUI_SIDEBAR_ADD_FOLDER));
            answer_input("External");
        } else {
            add_folder_elsewhere(path, "External");
        }
        click(save);
        EXPECT_FALSE(open(vesk_gui_save_request_window()));
        EXPECT_EQ(outline_of(path), "Orders(3) External(0)");
        EXPECT_EQ(outline(s.app->collection->folders), "Orders(3) External(0)");
    }

    /* Replace: asked after the change, it replaces in what the file holds; asked before, it is not made. */
    for (bool while_asked : {false, true}) {
        SCOPED_TRACE(while_asked ? "changed while asked" : "changed before");
        open_dialog();
        pick(vesk_gui_save_request_tree(), req(dialog_top(0), 1));
        if (!while_asked)
            add_folder_elsewhere(path, "External");
        click(save);
        if (while_asked)
            add_folder_elsewhere(path, "External");
        answer_confirm(true);
        EXPECT_EQ(outline_of(path), "Orders(2) External(0)");
        VESK_COLLECTION *c = vesk_collection_load(path.c_str());
        ASSERT_NE(c, nullptr);
        EXPECT_STREQ(req(top(c, 0), 1)->url->data, while_asked ? "{{base_url}}/orders/new" : "http://127.0.0.1:9/saved");
        vesk_collection_free(&c);
        EXPECT_EQ(open(vesk_gui_save_request_window()), while_asked);
        if (while_asked) {
            EXPECT_EQ(status(), "shop.json changed elsewhere and was read again; make the change again");
        }
        if (open(vesk_gui_save_request_window()))
            click(vesk_gui_save_request_widget(VESK_GUI_SAVE_CANCEL));
    }

    /* Folder edits made in the dialog are dropped when the file changes before Save: nothing is written. */
    open_dialog();
    click(vesk_gui_save_request_widget(VESK_GUI_SAVE_ADD_FOLDER));
    answer_input("Scratch");
    ASSERT_EQ(vesk_gui_save_request_tree()->selected, dialog_top(1));
    add_folder_elsewhere(path, "External");
    const std::string other = read_file(path);
    click(save);
    EXPECT_EQ(read_file(path), other);
    EXPECT_EQ(status(), "shop.json changed elsewhere and was read again; the edits made here were dropped, make "
                        "them again");
    EXPECT_TRUE(open(vesk_gui_save_request_window()));
    EXPECT_EQ(outline(vesk_gui_save_request_collection()->folders), "Orders(2) External(0)");
    /* Made again, they are written with the other change. */
    click(vesk_gui_save_request_widget(VESK_GUI_SAVE_ADD_FOLDER));
    answer_input("Scratch");
    click(save);
    EXPECT_EQ(outline_of(path), "Orders(2) External(0) Scratch(1)");

    /* An open dialog shows a change within a moment, without an action. */
    open_dialog();
    add_folder_elsewhere(path, "Later");
    clock.advance(1);
    frame();
    EXPECT_EQ(outline(vesk_gui_save_request_collection()->folders), "Orders(2) Later(0)");
    click(vesk_gui_save_request_widget(VESK_GUI_SAVE_CANCEL));

    /* The collection list scanned again while the dialog is open (a file sorting first appears): the copy is
     * still written to the file it came from. */
    open_dialog();
    pick(vesk_gui_save_request_tree(), dialog_top(0));
    const std::string first = coll_path("aaa");
    std::ofstream(first) << "{ \"name\": \"First\", \"folders\": [] }";
    vesk_gui_main_refresh_lists(s.ctx, s.app);
    ASSERT_STREQ(s.app->collection_paths[0], first.c_str());
    click(save);
    EXPECT_EQ(outline_of(path), "Orders(3)");
    EXPECT_EQ(read_file(first), "{ \"name\": \"First\", \"folders\": [] }");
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
        vesk_app_history_push(s.app, e);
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
