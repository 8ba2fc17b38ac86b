/* The desktop client with a request body of a megabyte, under the test X server with real input: a JSON
 * document pasted from another program (xclip) into the Body field, edited, sent to httpbin, which echoes it
 * whole, saved in a collection with Ctrl+S and reloaded from the sidebar into an emptied field byte for byte;
 * a paste over a field's limit refused with a message in the status bar, the field as it was; and the primary
 * selection shared with other programs both ways. */
#include <gtest/gtest.h>

#include <poll.h>
#include <stdio.h>

#include <cjson/cJSON.h>

#include <functional>
#include <string>

#include "big_text.h"
#include "k_list.h"
#include "run_capture.h"
#include "vesk_collection.h"
#include "vesk_history.h"
#include "vesk_program_fixture.h"
#include "vesk_result.h"
#include "x_clipboard.h"

namespace {

/* Places in the default 1280x800 layout (window coordinates). */
struct Point {
    int x, y;
};
const Point URL_FIELD = {850, 50}, METHOD = {457, 50}, BODY_TAB = {488, 85}, BODY_TYPE = {362, 145},
            BODY_FIELD = {600, 240};
const int METHOD_ROW_Y = 64 + 14, BODY_TYPE_ROW_Y = 171, COMBO_ROW_H = 28, BODY_TYPE_ROW_H = 26;
const Point COLLECTION_COMBO = {172, 15};
const int TREE_ROW_Y = 70, TREE_ROW_H = 20;
const Point DIALOG_NAME = {560, 197}, DIALOG_SAVE = {410, 635};
/* The response's status line and the status bar's message. */
const int STATUS_X = 292, STATUS_Y = 388, STATUS_W = 150, STATUS_H = 18;
const vt::Rgba GREEN = {80, 200, 120, 255}, ACCENT = {255, 108, 0, 255}, TEXT = {220, 223, 228, 255};

class VeskBigBody : public vt::VeskHttpbinProgramTest {
protected:
    void SetUp() override
    {
        vt::VeskHttpbinProgramTest::SetUp();
        if (!HasFatalFailure())
            launch("{\"result_max_body_kb\": 65536}");
    }
    void TearDown() override
    {
        clipboard_owner.stop();
        vt::VeskHttpbinProgramTest::TearDown();
    }
    using vt::VeskHttpbinProgramTest::click;
    void click(Point p) { click(p.x, p.y); }
    /* Another X client owns the CLIPBOARD with these bytes until the test ends. */
    void offer_clipboard(const std::string &bytes)
    {
        ASSERT_TRUE(clipboard_owner.offer(bytes, dir() + "/../clipboard.bin")) << "xclip did not take the clipboard";
    }
    bool status_green()
    {
        return wait_picture([](ALLEGRO_BITMAP *b) {
            return al_get_bitmap_width(b) == 1280 && count_near(b, STATUS_X, STATUS_Y, STATUS_W, STATUS_H, GREEN) > 15;
        });
    }
    /* The request body of the newest history entry once there are `entries` of them; "(none)" meanwhile. */
    std::string sent_body(size_t entries, std::string *result_id = nullptr)
    {
        std::string body = "(none)";
        LIST *list = vesk_history_load((dir() + "/" VESK_HISTORY_FILE).c_str(), 100);
        if (list && list->nb_items >= entries) {
            const VESK_HISTORY_ENTRY *e = (const VESK_HISTORY_ENTRY *)list->end->ptr;
            if (e->request_snapshot && e->request_snapshot->body)
                body.assign(e->request_snapshot->body->data, e->request_snapshot->body->written);
            if (result_id)
                *result_id = e->result_id ? e->result_id : "";
        }
        if (list)
            list_destroy(&list);
        return body;
    }
    /* What httpbin echoed as the request's data, from the stored response. */
    std::string echoed(const std::string &result_id)
    {
        VESK_RESULT *r = vesk_result_load((dir() + "/" VESK_RESULT_DIR).c_str(), result_id.c_str());
        std::string data = "(no stored response)";
        if (r && r->body) {
            cJSON *json = cJSON_Parse(r->body->data);
            const cJSON *d = json ? cJSON_GetObjectItem(json, "data") : nullptr;
            data = cJSON_IsString(d) ? d->valuestring : "(no data in the echo)";
            cJSON_Delete(json);
        }
        vesk_result_free(&r);
        return data;
    }

    /* POST to httpbin's /anything with a JSON body; the body field's tab is shown. */
    void post_json()
    {
        click(URL_FIELD);
        key("ctrl+a");
        type(url("/anything"));
        click(METHOD);
        click(METHOD.x, METHOD_ROW_Y + COMBO_ROW_H); /* "POST" */
        click(BODY_TAB);
        click(BODY_TYPE);
        click(BODY_TYPE.x, BODY_TYPE_ROW_Y + BODY_TYPE_ROW_H * 2); /* "JSON" */
    }
    void send()
    {
        click(URL_FIELD);
        key("Return");
    }

    vt::XClipboardOwner clipboard_owner;
};

TEST_F(VeskBigBody, AMegabyteBodyIsPastedEditedSentSavedAndReloadedWhole)
{
    const std::string pasted = vt::json_text(1000005);
    const std::string want = " " + pasted;
    post_json();
    offer_clipboard(pasted);
    click(BODY_FIELD);
    key("ctrl+v");
    /* An edit at the start, where the caret goes with Ctrl+Home. */
    key("ctrl+Home");
    type(" ");
    save("vesk_app_big_body");
    send();
    ASSERT_TRUE(status_green()) << "the send did not end with a 200";
    std::string result_id;
    ASSERT_TRUE(wait_for([&] { return sent_body(1, &result_id) != "(none)"; })) << "no history entry";
    EXPECT_TRUE(sent_body(1) == want) << "sent " << sent_body(1).size() << " bytes, typed " << want.size();
    EXPECT_TRUE(echoed(result_id) == want) << "httpbin echoed " << echoed(result_id).size() << " bytes";

    /* Saved in a new collection "Big": the file holds the body whole. */
    key("ctrl+s");
    ASSERT_TRUE(wait_picture([](ALLEGRO_BITMAP *b) {
        return vt::near_rgb(vt::pixel(b, DIALOG_SAVE.x, DIALOG_SAVE.y), ACCENT, 45);
    })) << "no Save in Collection dialog";
    click(DIALOG_NAME);
    type("Big");
    click(DIALOG_SAVE);
    const std::string path = dir() + "/collections/Big.json";
    std::string stored;
    ASSERT_TRUE(wait_for([&] {
        VESK_COLLECTION *c = vesk_collection_load(path.c_str());
        const VESK_FOLDER *f = c && c->folders && c->folders->start ? (const VESK_FOLDER *)c->folders->start->ptr
                                                                   : nullptr;
        const VESK_REQUEST *r =
            f && f->requests && f->requests->start ? (const VESK_REQUEST *)f->requests->start->ptr : nullptr;
        stored = r && r->body ? std::string(r->body->data, r->body->written) : "";
        vesk_collection_free(&c);
        return !stored.empty();
    })) << "the collection file has no request";
    EXPECT_TRUE(stored == want) << "the collection holds " << stored.size() << " bytes";

    /* The field emptied, then the request reopened from the sidebar and sent again: every byte came back. */
    click(BODY_FIELD);
    key("ctrl+a");
    key("BackSpace");
    click(COLLECTION_COMBO);
    click(150, 44 + COMBO_ROW_H);
    ASSERT_TRUE(wait_picture([](ALLEGRO_BITMAP *b) {
        return count_near(b, 8, TREE_ROW_Y - 8, 250, 16, TEXT, 60) > 10;
    })) << "the sidebar shows no folder";
    click(60, TREE_ROW_Y);
    ASSERT_TRUE(wait_picture([](ALLEGRO_BITMAP *b) {
        return count_near(b, 8, TREE_ROW_Y + TREE_ROW_H - 8, 250, 16, TEXT, 60) > 10;
    })) << "the folder did not open";
    click(100, TREE_ROW_Y + TREE_ROW_H);
    save("vesk_app_big_body_reloaded");
    send();
    ASSERT_TRUE(wait_for([&] { return sent_body(2) != "(none)"; })) << "the reloaded request was not sent";
    EXPECT_TRUE(sent_body(2) == want) << "the reloaded body has " << sent_body(2).size() << " bytes";
}

/* 17 MB pasted into the body, which takes 16 MB: refused whole, the status bar says why, and the body sent is
 * the one typed before. */
TEST_F(VeskBigBody, APastePastTheBodysLimitIsRefusedAndSaidSo)
{
    post_json();
    click(BODY_FIELD);
    type("{\"a\": 1}");
    offer_clipboard(std::string(17u << 20, 'x'));
    click(BODY_FIELD);
    key("End");
    key("ctrl+v");
    ASSERT_TRUE(wait_picture([](ALLEGRO_BITMAP *b) {
        return al_get_bitmap_width(b) == 1280 && count_near(b, 900, 800 - 28, 370, 24, vt::DARK_TEXT_DIM) > 40;
    })) << "no message in the status bar";
    save("vesk_app_big_body_refused");
    send();
    ASSERT_TRUE(status_green()) << "the send did not end with a 200";
    ASSERT_TRUE(wait_for([&] { return sent_body(1) != "(none)"; })) << "no history entry";
    EXPECT_EQ(sent_body(1), "{\"a\": 1}");
}

TEST_F(VeskBigBody, ThePrimarySelectionIsSharedWithOtherProgramsBothWays)
{
    post_json();
    /* Text selected with Shift+keys is what other programs read from the primary selection. */
    click(URL_FIELD);
    key("End");
    key("shift+Home");
    const std::string address = url("/anything");
    EXPECT_TRUE(wait_for([&] { return vt::XClipboardOwner::read("primary") == address; }))
        << "the primary selection holds \"" << vt::XClipboardOwner::read("primary") << "\"";

    /* Another program's selection is what the middle button pastes into the body field. */
    const std::string selected = "{\"from\": \"another program\"}";
    ASSERT_TRUE(clipboard_owner.offer(selected, dir() + "/../primary.bin", "primary"))
        << "xclip did not take the primary selection";
    click(BODY_FIELD);
    move(BODY_FIELD.x, BODY_FIELD.y);
    vt::xdotool({"click", "2"});
    save("vesk_app_primary_paste");
    send();
    ASSERT_TRUE(status_green()) << "the send did not end with a 200";
    ASSERT_TRUE(wait_for([&] { return sent_body(1) != "(none)"; })) << "no history entry";
    EXPECT_EQ(sent_body(1), selected);
    EXPECT_EQ(vt::XClipboardOwner::read("primary"), selected) << "clicks and sending left the selection alone";
}

} // namespace
