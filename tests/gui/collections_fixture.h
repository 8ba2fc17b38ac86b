/* The windows that show collections (sidebar, collection editor, save dialog) and the environment editor on a
 * fresh data folder after one frame, with the steps a user takes: a click in the middle of a widget, the answer
 * to the shared Input and Confirm popups, a tree row picked, the status bar's message read back. */
#ifndef VESK_COLLECTIONS_FIXTURE_H
#define VESK_COLLECTIONS_FIXTURE_H

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app_gui_fixture.h"
#include "test_env.h"
#include "k_gui_internal.h"
#include "k_platform_dialog.h"
#include "vesk_gui_coll_editor.h"
#include "vesk_gui_confirm.h"
#include "vesk_gui_env_editor.h"
#include "vesk_gui_input.h"
#include "vesk_gui_save_dialog.h"
#include "vesk_gui_sidebar.h"
#include "vesk_paths.h"

namespace vt {

inline VESK_REQUEST *make_request(const char *method, const char *url)
{
    VESK_REQUEST *r = vesk_request_new();
    free(r->method);
    r->method = strdup(method);
    free_kstr(&r->url);
    r->url = char_to_kstr(url);
    return r;
}

class CollectionsGuiTest : public AppGuiTest {
protected:
    void SetUp() override
    {
        AppGuiTest::SetUp();
        kp_choose_path_queue_clear();
        frame();
        /* These cases edit the requests themselves, not through the editor's fields: a save must not take the
         * editor's copy over them. */
        vesk_gui_save_request_set_flush(NULL);
    }
    void TearDown() override
    {
        kp_choose_path_queue_clear();
        AppGuiTest::TearDown();
    }
    std::string coll_path(const char *name) { return app_data_dir() + "/collections/" + name + ".json"; }
    /* A file-backed collection "Shop" made the current one: folder "Orders" with two requests. */
    void load_shop()
    {
        VESK_COLLECTION *c = vesk_collection_new("Shop");
        c->base_url = strdup("http://127.0.0.1:9");
        VESK_FOLDER *f = vesk_collection_add_folder(c, "Orders");
        vesk_folder_add_request(f, make_request("GET", "{{base_url}}/orders"));
        vesk_folder_add_request(f, make_request("POST", "{{base_url}}/orders/new"));
        ASSERT_EQ(vesk_collection_save(c, coll_path("shop").c_str()), 0);
        vesk_collection_free(&c);
        vesk_app_rescan_lists(s.app);
        ASSERT_EQ(vesk_app_load_collection(s.app, coll_path("shop").c_str()), 0);
        frame();
    }
    void click(int id)
    {
        ASSERT_GE(id, 0);
        float x, y, w, h;
        ASSERT_TRUE(k_gui_widget_screen_rect(s.ctx, id, &x, &y, &w, &h));
        ALLEGRO_EVENT e;
        memset(&e, 0, sizeof(e));
        e.mouse.x = (int)(x + w / 2);
        e.mouse.y = (int)(y + h / 2);
        e.mouse.button = 1;
        for (unsigned type : {ALLEGRO_EVENT_MOUSE_AXES, ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, ALLEGRO_EVENT_MOUSE_BUTTON_UP}) {
            e.type = type;
            event(e);
        }
        frame();
    }
    int popup(int (*is_window)(int))
    {
        for (int id = 0; id < 2000; id++)
            if (is_window(id) && open(id))
                return id;
        return -1;
    }
    void answer_input(const char *text)
    {
        const int win = popup(vesk_gui_input_is_window);
        ASSERT_GE(win, 0) << "no Input popup open";
        const int field = k_gui_get_focus(s.ctx);
        ASSERT_GE(field, 0);
        k_gui_textarea_set_text(s.ctx, field, text);
        click(k_gui_window_find_button(s.ctx, win, "OK"));
    }
    void answer_confirm(bool yes)
    {
        const int win = popup(vesk_gui_confirm_is_window);
        ASSERT_GE(win, 0) << "no Confirm popup open";
        click(k_gui_window_find_button(s.ctx, win, yes ? "Yes" : "No"));
    }
    /* The status bar's message: the label of the status bar with a text, other than the request state. */
    std::string status()
    {
        const int bar = vesk_gui_main_window(VESK_GUI_MAIN_STATUSBAR);
        for (int id = 0; id < 4000; id++) {
            float x, y;
            K_GUI_WINDOW *w = _widget_window_origin(s.ctx, id, &x, &y);
            if (!w || w->id != bar || id == vesk_gui_main_status_label() || id == vesk_gui_main_env_strip())
                continue;
            const char *text = k_gui_label_get_text(s.ctx, id);
            if (text && *text)
                return text;
        }
        return "";
    }
    /* Selects the node showing `data` as a click on its row would. */
    void pick(VESK_GUI_FOLDER_TREE *ft, void *data)
    {
        const int node = k_gui_tree_find_by_data(ft->tree, data);
        ASSERT_GE(node, 0);
        k_gui_tree_select(ft->tree, node);
        ft->tree->on_select(node, ft->tree->on_select_data);
        frame();
    }
    /* The top-level folder names of a collection file, space-separated; "(unreadable)" when it does not load. */
    std::string folders_in(const std::string &path)
    {
        VESK_COLLECTION *c = vesk_collection_load(path.c_str());
        if (!c)
            return "(unreadable)";
        std::string names;
        list_foreach(n, c->folders) names += std::string(names.empty() ? "" : " ") + ((VESK_FOLDER *)n->ptr)->name;
        vesk_collection_free(&c);
        return names;
    }
    /* The folders of a collection file, each with its request count and its subfolders in brackets
     * ("Orders(2)[Users(0)] Admin(0)"); "(unreadable)" when it does not load. */
    std::string outline_of(const std::string &path)
    {
        VESK_COLLECTION *c = vesk_collection_load(path.c_str());
        if (!c)
            return "(unreadable)";
        std::string text = outline(c->folders);
        vesk_collection_free(&c);
        return text;
    }
    static std::string outline(const LIST *folders)
    {
        std::string text;
        list_foreach(n, folders)
        {
            const VESK_FOLDER *f = (const VESK_FOLDER *)n->ptr;
            text += (text.empty() ? "" : " ") + std::string(f->name) + "(" +
                    std::to_string(f->requests ? f->requests->nb_items : 0) + ")";
            if (f->subfolders && f->subfolders->nb_items)
                text += "[" + outline(f->subfolders) + "]";
        }
        return text;
    }
    /* Another program changes the collection file: reads it, lets `change` edit it and writes it back through a
     * new file renamed over the old one. */
    template <typename F> void change_elsewhere(const std::string &path, F change)
    {
        VESK_COLLECTION *c = vesk_collection_load(path.c_str());
        ASSERT_NE(c, nullptr);
        change(c);
        ASSERT_EQ(vesk_collection_save(c, path.c_str()), 0);
        vesk_collection_free(&c);
    }
    void add_folder_elsewhere(const std::string &path, const char *name)
    {
        change_elsewhere(path, [&](VESK_COLLECTION *c) { vesk_collection_add_folder(c, name); });
    }
    /* Another program deletes a collection file, or leaves it damaged. */
    struct Loss {
        const char *how;
        const char *left; /* the file's text afterwards, NULL: none */
    };
    static constexpr Loss LOSSES[] = {{"deleted", NULL}, {"damaged", "{ \"name\": \"Shop\", "}};
    static void lose(const std::string &path, const Loss &loss)
    {
        remove(path.c_str());
        if (loss.left)
            std::ofstream(path) << loss.left;
    }
    /* The collection editor open on the current collection "Shop". */
    void open_editor_on_shop()
    {
        load_shop();
        if (!open(vesk_gui_collection_window()))
            vesk_gui_collection_toggle(s.ctx);
        kp_choose_path_queue(coll_path("shop").c_str());
        frame();
        click(vesk_gui_collection_widget(VESK_GUI_COLL_LOAD));
        ASSERT_NE(vesk_gui_collection_working(), nullptr);
        ASSERT_STREQ(vesk_gui_collection_working()->path, coll_path("shop").c_str());
    }
    static VESK_HISTORY_ENTRY *history_entry(const char *method, const char *url)
    {
        VESK_HISTORY_ENTRY *e = (VESK_HISTORY_ENTRY *)calloc(1, sizeof(*e));
        e->method = strdup(method);
        e->url = strdup(url);
        e->status_code = 200;
        return e;
    }
    /* A click on a history row, as the list box reports it. */
    void select_history_row(int list, int row)
    {
        k_gui_listbox_set_selected(s.ctx, list, row, 1);
        K_GUI_LISTBOX_DATA *d = (K_GUI_LISTBOX_DATA *)k_gui_get_widget(s.ctx, list)->data;
        d->on_select(list, row, 1, d->user_data);
        frame();
    }
    VESK_FOLDER *top(VESK_COLLECTION *c, int i)
    {
        int k = 0;
        list_foreach(n, c->folders) if (k++ == i) return (VESK_FOLDER *)n->ptr;
        return nullptr;
    }
    VESK_REQUEST *req(VESK_FOLDER *f, int i)
    {
        int k = 0;
        list_foreach(n, f->requests) if (k++ == i) return (VESK_REQUEST *)n->ptr;
        return nullptr;
    }
};

} // namespace vt

#endif
