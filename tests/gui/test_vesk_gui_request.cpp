/* The request editor and its Auth tab without an X server: what a fresh editor shows, the reload and flush rules
 * per body and authentication type (a request survives a reload and a flush unchanged), the numeric fields, the
 * SEND button turning into CANCEL, the multipart lines kept while the send gets the encoded body, the headers the
 * send adds kept out of the editor, the User-Agent chooser across a rescan, the script files, and the theme choice
 * recolouring at once and remembered. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <limits.h>
#include <stdlib.h>
#include <strings.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app_gui_fixture.h"
#include "big_text.h"
#include "k_platform_dialog.h"
#include "vesk_gui_auth.h"
#include "vesk_gui_prefs.h"
#include "vesk_gui_request.h"
#include "vesk_log.h"
#include "vesk_request_json.h"

namespace {

// Builds the text from the written length rather than up to a NUL. A null K_STR or one without
// data becomes "(null)", so an expectation can tell a missing text from an empty one.
std::string kstr(const K_STR *s)
{
    return s && s->data ? std::string(s->data, s->written) : std::string("(null)");
}

std::string text_or_null(const char *s)
{
    return s ? s : "(null)";
}

class RequestEditor : public vt::AppGuiTest {
protected:
    // The path chooser queue is emptied first so the test never consumes a path left queued by an
    // earlier one. Two frames are run before the URL widget is looked up, and the assertion stops
    // the test if it has no id.
    void SetUp() override
    {
        vt::AppGuiTest::SetUp();
        kp_choose_path_queue_clear();
        frame();
        frame();
        ASSERT_GE(w(VESK_GUI_REQ_URL), 0);
    }
    // A send started during the test may still be running. Up to ten seconds are given for it to
    // finish before the base fixture tears the application down beneath it.
    void TearDown() override
    {
        kp_choose_path_queue_clear();
        if (s.app)
            vt::wait_send_done(s.app, 10000);
        vt::AppGuiTest::TearDown();
    }
    // Maps one of the editor's widget constants to a widget id; SetUp treats a negative id as
    // missing.
    static int w(int which) { return vesk_gui_request_widget(which); }
    VESK_REQUEST *req() { return s.app->active_request; }
    K_GUI_CTX *ctx() { return s.ctx; }
    const char *text(int id) { return k_gui_textarea_get_text(s.ctx, id); }
    void set(int which, const char *t) { k_gui_textarea_set_text(s.ctx, w(which), t); }

    // The frame after the selection lays out and shows the chosen tab's window before its widgets
    // are touched or checked.
    void tab(int t)
    {
        k_gui_tab_select(vesk_gui_request_tabs(), t);
        frame();
    }
    bool visible(int id) { return k_gui_widget_is_visible(s.ctx, id) != 0; }
    // The frame is what acts on the editor_reload flag. The assertion checks that the frame
    // cleared it, which means the editor really reloaded from the active request.
    void reload()
    {
        s.app->editor_reload = 1;
        frame();
        ASSERT_EQ(s.app->editor_reload, 0);
    }
    // The JSON form of the active request is the value the round-trip tests compare. The string
    // returned is freed here, and a null result becomes an empty string.
    std::string json()
    {
        char *j = vesk_request_to_json_string(req());
        std::string out = j ? j : "";
        free(j);
        return out;
    }
    // Counts the in-use slots of table 1 whose key matches the name, ignoring case. Slots not in
    // use are skipped, because the table keeps freed slots in its array.
    int header_rows(const char *name)
    {
        K_GUI_KVTABLE *t = vesk_gui_request_table(1);
        int n = 0;
        for (int slot = 0; slot < t->slot_count; slot++)
            if (t->rows[slot].in_use && strcasecmp(text(t->rows[slot].key_id), name) == 0)
                n++;
        return n;
    }
    std::string data_path(const std::string &rel) { return vt::app_data_dir() + "/" + rel; }
};

TEST_F(RequestEditor, AFreshEditorShowsGetNoPresetAnEmptyUrlAndFlushesWithoutTouchingTheBody)
{
    EXPECT_STREQ(k_gui_combobox_get_item_text(ctx(), w(VESK_GUI_REQ_METHOD),
                                              k_gui_combobox_get_selected(ctx(), w(VESK_GUI_REQ_METHOD))),
                 "GET");
    EXPECT_EQ(k_gui_combobox_get_selected(ctx(), w(VESK_GUI_REQ_UA)), 0);
    EXPECT_STREQ(k_gui_combobox_get_item_text(ctx(), w(VESK_GUI_REQ_UA), 0), "(no UA)");
    EXPECT_STREQ(text(w(VESK_GUI_REQ_URL)), "");
    EXPECT_EQ(k_gui_tab_get_selected(vesk_gui_request_tabs()), 0);
    EXPECT_EQ(k_gui_combobox_get_selected(ctx(), w(VESK_GUI_REQ_BODY_TYPE)), -1);
    EXPECT_EQ(k_gui_get_focus(ctx()), w(VESK_GUI_REQ_URL));
    EXPECT_STREQ(k_gui_button_get_label(ctx(), w(VESK_GUI_REQ_SEND)), "SEND");
    EXPECT_EQ(k_gui_kvtable_get_count(vesk_gui_request_table(0)), 1);

    // These fields are written straight into the request, without the editor. The body type
    // combobox still shows -1, no choice, so the flush must leave the body type and the text
    // alone.
    req()->body_type = VESK_BODY_JSON;
    req()->body = char_to_kstr("{\"kept\":1}");
    vesk_gui_request_flush(s.app);
    EXPECT_EQ(req()->body_type, VESK_BODY_JSON);
    EXPECT_EQ(kstr(req()->body), "{\"kept\":1}");
    // -1 is the "no authentication chosen" value that FlushRules and the auth test also use.
    EXPECT_EQ(req()->auth_type, -1) << "no authentication chosen before any load";
}

/* request -> reload -> flush gives the same request, for every body type and the awkward cases. */
TEST_F(RequestEditor, AReloadedRequestFlushesBackUnchanged)
{
    // Each case fills a new request. The test then checks that a reload followed by a flush
    // reproduces exactly the same JSON.
    struct Case {
        const char *what;
        void (*fill)(VESK_REQUEST *);
    };
    const Case cases[] = {
        {"params, headers, JSON body and settings",
         [](VESK_REQUEST *r) {
             // The request owns its method string, so the old one is freed before a new one
             // replaces it.
             free(r->method);
             r->method = strdup("POST");
             r->url = char_to_kstr("http://127.0.0.1:9/things?x=1");
             vesk_request_add_param(r, "a", "1", 1);
             vesk_request_add_param(r, "off", "", 0);
             vesk_request_add_header(r, "X-One", "v", 1);
             r->body_type = VESK_BODY_JSON;
             r->body = char_to_kstr("{\"k\": 2}");
             r->timeout_ms = 1234;
             r->connect_timeout_ms = 55;
             r->max_redirects = 3;
             r->retry_count = 2;
             r->retry_delay_ms = 70;
             r->compressed = 1;
             r->follow_redirects = 0;
             r->use_curl_backend = 1;
             r->proxy_override = strdup("direct://");
             r->pre_script = char_to_kstr("vx.log('pre')");
             r->post_script = char_to_kstr("vx.log('post')");
         }},
        {"a 10 KB body, a 3000-byte URL and a 9000-byte script stay whole",
         [](VESK_REQUEST *r) {
             r->url = char_to_kstr(("http://127.0.0.1:9/" + std::string(3000, 'u')).c_str());
             r->body_type = VESK_BODY_RAW;
             r->body = char_to_kstr(std::string(10240, 'b').c_str());
             r->pre_auth_script = char_to_kstr(std::string(9000, 's').c_str());
         }},
        {"a 3000-byte bearer token, a 2000-byte API key and a 600-byte password stay whole",
         [](VESK_REQUEST *r) {
             r->auth_type = VESK_AUTH_BEARER;
             r->auth_bearer_token = strdup(std::string(3000, 't').c_str());
             r->auth_apikey_value = strdup(std::string(2000, 'k').c_str());
             r->auth_basic_pass = strdup(std::string(600, 'p').c_str());
         }},
        {"GraphQL with variables and an operation",
         [](VESK_REQUEST *r) {
             r->body_type = VESK_BODY_GRAPHQL;
             r->graphql_query = char_to_kstr("query Q { a }");
             r->graphql_variables = char_to_kstr("{\"id\": 1}");
             r->graphql_operation = char_to_kstr("Q");
             // The GraphQL body is built from the query, variables and operation. The JSON taken
             // before the reload therefore already holds the body the flush will rebuild.
             vesk_request_build_graphql_body(r);
         }},
        {"multipart keeps its key=value lines",
         [](VESK_REQUEST *r) {
             r->body_type = VESK_BODY_MULTIPART;
             // Multipart lines, including a file reference, must come back from the flush as
             // lines, not as an encoded body.
             r->body = char_to_kstr("name=value\nfile=@/etc/hostname");
         }},
        {"a method outside the seven",
         [](VESK_REQUEST *r) {
             free(r->method);
             r->method = strdup("PROPFIND");
         }},
        {"every authentication field",
         [](VESK_REQUEST *r) {
             r->auth_type = VESK_AUTH_OAUTH2;
             r->auth_bearer_token = strdup("tok");
             r->auth_basic_user = strdup("bu");
             r->auth_basic_pass = strdup("bp");
             r->auth_apikey_name = strdup("X-Key");
             r->auth_apikey_value = strdup("kv");
             r->auth_apikey_in_header = 0;
             r->auth_oauth2_token_url = strdup("http://127.0.0.1:9/token");
             r->auth_oauth2_client_id = strdup("cid");
             r->auth_oauth2_client_secret = strdup("sec");
             r->auth_oauth2_scope = strdup("a b");
             r->auth_digest_user = strdup("du");
             r->auth_digest_pass = strdup("dp");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The new request gets fixed values for the authentication type, the method and TLS
        // verification. The fields a case leaves alone then start from known values.
        VESK_REQUEST *fresh = vesk_request_new();
        ASSERT_NE(fresh, nullptr);
        fresh->auth_type = VESK_AUTH_NONE;
        if (!fresh->method)
            fresh->method = strdup("GET");
        fresh->tls_verify = s.app->config.default_tls_verify;
        c.fill(fresh);
        // The old active request is freed and the filled one installed. The reload that follows
        // loads the editor from it.
        vesk_request_free(&s.app->active_request);
        s.app->active_request = fresh;
        const std::string before = json();
        reload();
        vesk_gui_request_flush(s.app);
        EXPECT_EQ(json(), before);
        /* A second round changes nothing either (multipart is not encoded twice). */
        reload();
        vesk_gui_request_flush(s.app);
        EXPECT_EQ(json(), before);
    }
}

/* Texts far past the sizes fields used to be made with load whole, an edit is stored whole, and the GraphQL
 * fields and a header value are no exception. */
TEST_F(RequestEditor, BigTextsLoadWholeAndAnEditIsStoredWhole)
{
    // A JSON text of about a million bytes, far past any fixed field size.
    const std::string body = vt::json_text(1000005);
    const std::string url = "http://127.0.0.1:9/" + std::string(5000, 'u');
    const std::string script(100000, 's');
    const std::string cookie(6000, 'c');
    req()->url = char_to_kstr(url.c_str());
    req()->body_type = VESK_BODY_JSON;
    req()->body = char_to_kstr(body.c_str());
    req()->post_script = char_to_kstr(script.c_str());
    vesk_request_add_header(req(), "Cookie", cookie.c_str(), 1);
    reload();
    EXPECT_EQ(text(w(VESK_GUI_REQ_BODY)), body);
    EXPECT_EQ(text(w(VESK_GUI_REQ_URL)), url);
    EXPECT_EQ(text(w(VESK_GUI_REQ_SCRIPT(2))), script);
    EXPECT_EQ(header_rows("Cookie"), 1);

    /* One character typed at the end of the body: the flush stores the whole edited text. */
    tab(2);
    k_gui_set_focus(ctx(), w(VESK_GUI_REQ_BODY));
    type_char('!');
    vesk_gui_request_flush(s.app);
    EXPECT_EQ(kstr(req()->body), body + "!");
    EXPECT_EQ(kstr(req()->url), url);
    EXPECT_EQ(kstr(req()->post_script), script);
    std::string sent_cookie;
    // The headers list is walked for the Cookie entry, so the flushed value can be compared whole
    // with the 6000-byte original.
    for (const LIST_NODE *n = req()->headers ? req()->headers->start : nullptr; n; n = n->next)
        if (strcmp(((const VESK_HEADER *)n->ptr)->name, "Cookie") == 0)
            sent_cookie = ((const VESK_HEADER *)n->ptr)->value;
    EXPECT_EQ(sent_cookie, cookie);

    const std::string variables = "{\"ids\": [" + std::string(10000, '7') + "]}";
    req()->body_type = VESK_BODY_GRAPHQL;
    req()->graphql_query = char_to_kstr(("query Q { a " + std::string(20000, ' ') + "}").c_str());
    req()->graphql_variables = char_to_kstr(variables.c_str());
    reload();
    vesk_gui_request_flush(s.app);
    EXPECT_EQ(kstr(req()->graphql_variables), variables);
    // The query is "query Q { a " (12 bytes), then 20000 spaces, then "}" (1 byte): 12 + 20000 + 1
    // = 20013. So no space was trimmed or cut.
    EXPECT_EQ(kstr(req()->graphql_query).size(), 20013u);
}

/* A field that cannot take a typed character says so in the status bar. */
TEST_F(RequestEditor, ARefusedCharacterIsToldInTheStatusBar)
{
    tab(5);
    const int proxy = w(VESK_GUI_REQ_PROXY);
    // 512 bytes fill the proxy field to the limit the status message names. The typed 'q' is then
    // refused and the length stays 512.
    k_gui_textarea_set_text(ctx(), proxy, std::string(512, 'p').c_str());
    k_gui_set_focus(ctx(), proxy);
    type_char('q');
    EXPECT_EQ(k_gui_textarea_get_length(ctx(), proxy), 512u);
    EXPECT_STREQ(k_gui_label_get_text(ctx(), vesk_gui_main_message_label()),
                 "Not inserted: the field holds at most 512 bytes");
}

TEST_F(RequestEditor, FlushRulesForBodiesRowsAndNumbers)
{
    /* GraphQL with empty variables and operation: those become NULL and the body the JSON document. */
    k_gui_combobox_set_selected(ctx(), w(VESK_GUI_REQ_BODY_TYPE), 5);
    set(VESK_GUI_REQ_GQL_QUERY, "{ me }");
    vesk_gui_request_flush(s.app);
    EXPECT_EQ(req()->body_type, VESK_BODY_GRAPHQL);
    EXPECT_EQ(req()->graphql_variables, nullptr);
    EXPECT_EQ(req()->graphql_operation, nullptr);
    // Only the query was typed, so the body is the JSON document holding the query alone.
    EXPECT_EQ(kstr(req()->body), "{\"query\":\"{ me }\"}") << "the GraphQL body is not overwritten by the body field";
    /* An empty query: the body stays what it was. */
    set(VESK_GUI_REQ_GQL_QUERY, "");
    set(VESK_GUI_REQ_BODY, "ignored");
    vesk_gui_request_flush(s.app);
    EXPECT_EQ(kstr(req()->body), "{\"query\":\"{ me }\"}");
    /* none: the body field is not read. */
    k_gui_combobox_set_selected(ctx(), w(VESK_GUI_REQ_BODY_TYPE), 0);
    vesk_gui_request_flush(s.app);
    EXPECT_EQ(req()->body_type, VESK_BODY_NONE);
    EXPECT_EQ(kstr(req()->body), "{\"query\":\"{ me }\"}");
    /* An empty raw body is stored as an empty text. */
    k_gui_combobox_set_selected(ctx(), w(VESK_GUI_REQ_BODY_TYPE), 1);
    set(VESK_GUI_REQ_BODY, "");
    vesk_gui_request_flush(s.app);
    EXPECT_EQ(kstr(req()->body), "");

    /* Rows: an empty key is dropped, an empty value kept as "". */
    K_GUI_KVTABLE *params = vesk_gui_request_table(0);
    // The first row has an empty key but a value, and is dropped. The second row's last argument
    // gives the disabled state, which the check of enabled below expects.
    k_gui_kvtable_add_row(params, "", "dropped", "", 1);
    k_gui_kvtable_add_row(params, "k", "", "", 0);
    vesk_gui_request_flush(s.app);
    // Only the "k" row survives the flush; every row with an empty key is dropped, whatever its
    // value.
    ASSERT_EQ(req()->params->nb_items, 1u);
    const VESK_PARAM *p = (const VESK_PARAM *)req()->params->start->ptr;
    EXPECT_STREQ(p->key, "k");
    EXPECT_STREQ(p->value, "");
    EXPECT_EQ(p->enabled, 0);

    struct Number {
        const char *typed;
        int max_redirects, retries;
    };
    // By the expected values, max_redirects falls back to 10 for "0", "-3" and "abc", while
    // retries keep 0 and -3 as typed and read "abc" as 0. "7x" gives 7 from its leading digit.
    // "9999999999" is cut to four characters, giving 9999.
    const Number numbers[] = {
        {"0", 10, 0}, {"-3", 10, -3}, {"abc", 10, 0}, {"7x", 7, 7}, {"9999999999", 9999, 9999} /* 4-byte fields */,
    };
    for (const Number &n : numbers) {
        SCOPED_TRACE(n.typed);
        set(VESK_GUI_REQ_MAX_REDIRECTS, n.typed);
        set(VESK_GUI_REQ_RETRIES, n.typed);
        vesk_gui_request_flush(s.app);
        EXPECT_EQ(req()->max_redirects, n.max_redirects);
        EXPECT_EQ(req()->retry_count, n.retries);
    }
    /* The defaults follow the Settings fields every frame. */
    set(VESK_GUI_REQ_TIMEOUT, "0");
    k_gui_checkbox_set_checked(ctx(), w(VESK_GUI_REQ_COMPRESSED), 1);
    frame();
    EXPECT_EQ(s.app->config.default_timeout, 0);
    EXPECT_EQ(s.app->config.default_compressed, 1);
}

TEST_F(RequestEditor, TheBodyChoiceSwitchesPlaceholdersAndTheGraphqlFields)
{
    tab(2);
    struct Case {
        int choice;
        const char *placeholder;
        bool graphql;
    };
    // Index 4 is multipart, 2 JSON, 5 GraphQL (no placeholder checked, the body field hidden) and
    // 1 raw.
    const Case cases[] = {
        {4, "key=value, one per line; key=@/path/to/file uploads it", false},
        {2, "{\n  \"key\": \"value\"\n}", false},
        {5, NULL, true},
        {1, "Raw request body, sent as typed", false},
    };
    set(VESK_GUI_REQ_BODY, "typed body");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.choice);
        pick_row(w(VESK_GUI_REQ_BODY_TYPE), c.choice);
        frame();
        EXPECT_EQ(visible(w(VESK_GUI_REQ_BODY)), !c.graphql);
        for (int which : {VESK_GUI_REQ_GQL_QUERY, VESK_GUI_REQ_GQL_VARS, VESK_GUI_REQ_GQL_OP})
            EXPECT_EQ(visible(w(which)), c.graphql);
        if (c.placeholder) {
            const K_GUI_TEXTAREA_DATA *d =
                (const K_GUI_TEXTAREA_DATA *)k_gui_get_widget(ctx(), w(VESK_GUI_REQ_BODY))->data;
            EXPECT_STREQ(d->placeholder, c.placeholder);
        }
    }
    // Switching the body type through all four choices keeps the text typed before the first
    // switch.
    EXPECT_STREQ(text(w(VESK_GUI_REQ_BODY)), "typed body");
}

TEST_F(RequestEditor, EachAuthTypeShowsOnlyItsOwnFieldsAndFlushesThem)
{
    tab(3);
    const int combo = vesk_gui_auth_type_combo();
    struct Case {
        int type;
        int fields;
    };
    const Case cases[] = {{1, 1}, {2, 2}, {3, 2}, {4, 4}, {5, 2}, {0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        pick_row(combo, c.type);
        frame();
        EXPECT_EQ(vesk_gui_auth_get_type(), c.type);
        // Every field of every type 1 to 5 is checked, up to the first negative id for that type.
        // Only the fields of the chosen type may be visible.
        for (int t = 1; t <= 5; t++)
            for (int i = 0; vesk_gui_auth_field(t, i) >= 0; i++)
                EXPECT_EQ(visible(vesk_gui_auth_field(t, i)), t == c.type) << "type " << t << " field " << i;
        EXPECT_EQ(visible(vesk_gui_auth_apikey_header_box()), c.type == 3);
    }
    /* Basic and Digest hold their own texts in the same places; passwords are masked. */
    k_gui_textarea_set_text(ctx(), vesk_gui_auth_field(2, 0), "basic-user");
    k_gui_textarea_set_text(ctx(), vesk_gui_auth_field(5, 0), "digest-user");
    k_gui_textarea_set_text(ctx(), vesk_gui_auth_field(5, 1), "digest-pass");
    // The masked field is index 1 for types 2 and 5, and index 2 for type 4.
    for (int t : {2, 4, 5}) {
        const int masked = vesk_gui_auth_field(t, t == 4 ? 2 : 1);
        EXPECT_EQ(((const K_GUI_TEXTAREA_DATA *)k_gui_get_widget(ctx(), masked)->data)->mask_char, '*');
    }
    pick_row(combo, 3);
    frame();
    // The click turns off "in header", so the flush stores auth_apikey_in_header as 0.
    click(vesk_gui_auth_apikey_header_box());
    vesk_gui_request_flush(s.app);
    EXPECT_EQ(req()->auth_type, VESK_AUTH_API_KEY);
    EXPECT_EQ(req()->auth_apikey_in_header, 0);
    // The Basic and Digest texts are flushed even while the chosen type is API key. Each type
    // keeps its own texts.
    EXPECT_EQ(text_or_null(req()->auth_basic_user), "basic-user");
    EXPECT_EQ(text_or_null(req()->auth_digest_user), "digest-user");
    EXPECT_EQ(req()->auth_bearer_token, nullptr) << "an empty token is stored as none";
    const char *du = NULL, *dp = NULL;
    vesk_gui_auth_get_digest(ctx(), &du, &dp);
    EXPECT_EQ(text_or_null(du), "digest-user");
    EXPECT_EQ(text_or_null(dp), "digest-pass");

    /* A load of type 4 chooses OAuth2 Client and shows its fields. */
    req()->auth_type = VESK_AUTH_OAUTH2;
    reload();
    EXPECT_EQ(k_gui_combobox_get_selected(ctx(), combo), 4);
    EXPECT_TRUE(visible(vesk_gui_auth_field(4, 3)));
    /* -1 clears the choice and shows no field. */
    req()->auth_type = -1;
    reload();
    EXPECT_EQ(k_gui_combobox_get_selected(ctx(), combo), -1);
    EXPECT_FALSE(visible(vesk_gui_auth_field(4, 0)));
}

TEST_F(RequestEditor, SendReadsCancelWhileASendRunsAndEnterInTheUrlCancels)
{
    // The state is changed under the application mutex, as the send thread would do. The next
    // frame relabels the button CANCEL.
    pthread_mutex_lock(&s.app->mutex);
    s.app->state = VESK_STATE_RUNNING;
    pthread_mutex_unlock(&s.app->mutex);
    frame();
    EXPECT_STREQ(k_gui_button_get_label(ctx(), w(VESK_GUI_REQ_SEND)), "CANCEL");
    const int gen = vesk_log_generation();
    k_gui_set_focus(ctx(), w(VESK_GUI_REQ_URL));
    // Enter in the URL field while a send runs cancels instead of sending again. The log grows by
    // the cancel message, and a cancel handle is set.
    key(ALLEGRO_KEY_ENTER);
    EXPECT_GT(vesk_log_generation(), gen);
    EXPECT_NE(std::string(vesk_log_text()).find("cancelling in-flight request"), std::string::npos);
    EXPECT_TRUE(s.app->cancel != nullptr);
    pthread_mutex_lock(&s.app->mutex);
    // Once the state is cancelled, the button reads SEND again and is enabled.
    s.app->state = VESK_STATE_CANCELLED;
    pthread_mutex_unlock(&s.app->mutex);
    frame();
    EXPECT_STREQ(k_gui_button_get_label(ctx(), w(VESK_GUI_REQ_SEND)), "SEND");
    EXPECT_TRUE(k_gui_widget_get_enabled(ctx(), w(VESK_GUI_REQ_SEND)));
}

/* The send works on its own copy: the multipart lines stay the request's body, and the Authorization and
 * Cookie headers the send adds never reach the request, the header table or a save. */
TEST_F(RequestEditor, ASendLeavesTheEditedRequestAsTyped)
{
    set(VESK_GUI_REQ_URL, "http://127.0.0.1:1/refused");
    k_gui_combobox_set_selected(ctx(), w(VESK_GUI_REQ_BODY_TYPE), 4);
    set(VESK_GUI_REQ_BODY, "name=value");
    tab(3);
    // Row 1 of the auth combobox takes a token in field 0. That token is what the send would turn
    // into an Authorization header.
    pick_row(vesk_gui_auth_type_combo(), 1);
    k_gui_textarea_set_text(ctx(), vesk_gui_auth_field(1, 0), "secret-token");
    tab(0);
    click(w(VESK_GUI_REQ_SEND));
    // The body is checked at once and again after the send ends. The multipart encoding the send
    // uses never replaces the typed lines.
    EXPECT_EQ(kstr(req()->body), "name=value");
    ASSERT_TRUE(vt::wait_send_done(s.app, 10000));
    EXPECT_EQ(kstr(req()->body), "name=value");
    reload();
    EXPECT_EQ(header_rows("Authorization"), 0);
    EXPECT_EQ(header_rows("Cookie"), 0);
    EXPECT_STREQ(text(w(VESK_GUI_REQ_BODY)), "name=value");
    vesk_gui_request_flush(s.app);
    // find and rfind agree only if the quoted token occurs at most once. So it is stored as the
    // auth token and not again as a header.
    EXPECT_EQ(json().find("secret-token\""), json().rfind("secret-token\"")) << "the token is stored once, as auth";
    EXPECT_EQ(json().find("Bearer"), std::string::npos);
}

TEST_F(RequestEditor, TheUserAgentChoiceSurvivesARescanThatMovesThePresets)
{
    auto preset = [&](const char *file, const char *name, const char *ua) {
        // Each preset is a small JSON file in the data directory's user-agents folder. The rescan
        // below picks it up.
        std::ofstream(data_path(std::string("user-agents/") + file))
            << "{\"name\":\"" << name << "\",\"user_agent\":\"" << ua << "\"}";
    };
    preset("m.json", "Mid", "mid-agent/1");
    preset("z.json", "Zed", "zed-agent/2");
    vesk_app_rescan_lists(s.app);
    frame();
    const int ua = w(VESK_GUI_REQ_UA);
    // Three entries: "(no UA)" first, then the two presets. Index 2 is Zed.
    ASSERT_EQ(k_gui_combobox_get_count(ctx(), ua), 3);
    k_gui_combobox_set_selected(ctx(), ua, 2);
    /* A preset sorting first moves Zed down by one. */
    preset("a.json", "Alpha", "alpha-agent/0");
    vesk_app_rescan_lists(s.app);
    frame();
    ASSERT_EQ(k_gui_combobox_get_count(ctx(), ua), 4);
    EXPECT_STREQ(k_gui_combobox_get_item_text(ctx(), ua, k_gui_combobox_get_selected(ctx(), ua)), "Zed");
    vesk_gui_request_flush(s.app);
    EXPECT_EQ(text_or_null(req()->user_agent), "zed-agent/2");
    // The flush stores the chosen agent both in the request and as the program-wide default.
    EXPECT_EQ(text_or_null(s.app->config.default_user_agent), "zed-agent/2");
    /* The presets window's refresh keeps the choice too; a reload chooses by value. */
    vesk_gui_request_refresh_user_agents(ctx(), s.app);
    EXPECT_STREQ(k_gui_combobox_get_item_text(ctx(), ua, k_gui_combobox_get_selected(ctx(), ua)), "Zed");
    free(req()->user_agent);
    req()->user_agent = strdup("mid-agent/1");
    // The reload chooses the row by the agent value. mid-agent/1 is row 2, after "(no UA)" and
    // Alpha.
    reload();
    EXPECT_EQ(k_gui_combobox_get_selected(ctx(), ua), 2);
    // Row 0 is "(no UA)". Flushing it leaves both the request's agent and the default null.
    k_gui_combobox_set_selected(ctx(), ua, 0);
    vesk_gui_request_flush(s.app);
    EXPECT_EQ(req()->user_agent, nullptr);
    EXPECT_EQ(s.app->config.default_user_agent, nullptr);
}

TEST_F(RequestEditor, ScriptFilesLoadWithinTheirSizeAndSaveAsText)
{
    tab(4);
    struct Case {
        size_t bytes;
        size_t shown; /* 0: nothing loaded */
    };
    // A 10000-byte and a 12-byte file load whole. A 70000-byte file and an empty file load nothing
    // and leave "before" in place.
    const Case cases[] = {{10000, 10000}, {70000, 0}, {0, 0}, {12, 12}};
    const int field = w(VESK_GUI_REQ_SCRIPT(1));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string path = data_path("scripts/s" + std::to_string(c.bytes) + ".vesk");
        std::ofstream(path) << std::string(c.bytes, 'j');
        k_gui_textarea_set_text(ctx(), field, "before");
        kp_choose_path_queue(path.c_str());
        click(w(VESK_GUI_REQ_SCRIPT_LOAD(1)));
        EXPECT_STREQ(kp_choose_path_last_title(), "Load Script");
        EXPECT_EQ(kp_choose_path_last_mode(), KP_CHOOSE_OPEN);
        const std::string shown = text(field);
        // 6 is the length of "before", the text left when nothing loads.
        EXPECT_EQ(shown.size(), c.shown ? c.shown : 6u);
        EXPECT_EQ(shown, c.shown ? std::string(c.shown, 'j') : "before");
    }
    /* A cancelled chooser changes nothing; Save writes the text; Clear empties the field. */
    kp_choose_path_queue(NULL);
    click(w(VESK_GUI_REQ_SCRIPT_LOAD(1)));
    EXPECT_STREQ(text(field), std::string(12, 'j').c_str());
    const std::string saved = data_path("scripts/out.vesk");
    kp_choose_path_queue(saved.c_str());
    click(w(VESK_GUI_REQ_SCRIPT_SAVE(1)));
    EXPECT_STREQ(kp_choose_path_last_title(), "Save Script");
    std::ifstream in(saved);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(12, 'j'));
    click(w(VESK_GUI_REQ_SCRIPT_CLEAR(1)));
    EXPECT_STREQ(text(field), "");
    // Every path queued during the test was consumed by a chooser.
    EXPECT_EQ(kp_choose_path_queued(), 0);
}

TEST_F(RequestEditor, PerRequestCertificateAndKeyFollowTheChooser)
{
    tab(5);
    /* The certificate rows lie below the tab's height: the window is scrolled to them. */
    k_gui_get_window(ctx(), vesk_gui_request_tab_window(5))->scroll_y = 200;
    frame();
    kp_choose_path_queue("/tmp/client.pem");
    click(w(VESK_GUI_REQ_CERT_SELECT));
    EXPECT_STREQ(kp_choose_path_last_title(), "Select Client Certificate (this request)");
    kp_choose_path_queue("/tmp/client.key");
    click(w(VESK_GUI_REQ_KEY_SELECT));
    frame();
    // After a frame, the certificate path is already in the request and the key path shows on its
    // label.
    EXPECT_EQ(text_or_null(req()->tls_client_cert), "/tmp/client.pem");
    EXPECT_STREQ(k_gui_label_get_text(ctx(), w(VESK_GUI_REQ_KEY_LABEL)), "/tmp/client.key");
    click(w(VESK_GUI_REQ_CERT_CLEAR));
    frame();
    EXPECT_EQ(req()->tls_client_cert, nullptr);
    // Clearing sets the request's certificate back to null, and the label shows "(none)".
    EXPECT_STREQ(k_gui_label_get_text(ctx(), w(VESK_GUI_REQ_CERT_LABEL)), "(none)");
}

/* Picking a theme in the Settings tab recolours the tab at once (a field of the program-wide block below it too)
 * and is remembered for the next start. */
TEST_F(RequestEditor, ThemeSwitchRecoloursAtOnce)
{
    tab(5);
    K_GUI_WINDOW *settings = k_gui_get_window(ctx(), vesk_gui_request_tab_window(5));
    const int field = vesk_gui_prefs_widget(VESK_GUI_PREFS_PROXY_URL);
    const K_GUI_WIDGET *fw = k_gui_get_widget(ctx(), field);
    ASSERT_TRUE(settings && fw);
    // The field is scrolled to 8 pixels below the window's top and a frame is drawn into a
    // 1280×800 memory bitmap. The pixel 4 pixels inside the field's right edge, at half its
    // height, is read back.
    auto field_colour = [&]() {
        settings->scroll_y = fw->y - 8;
        frame();
        float x, y, ww, hh;
        EXPECT_TRUE(k_gui_widget_screen_rect(ctx(), field, &x, &y, &ww, &hh));
        vt::MemoryTarget target(1280, 800);
        vesk_gui_frame(&s);
        return al_get_pixel(target.bitmap(), (int)(x + ww - 4), (int)(y + hh / 2));
    };
    const ALLEGRO_COLOR before = field_colour();
    const ALLEGRO_COLOR want0 = vesk_gui_theme_get(0)->widget_bg;
    // Red and green are compared within 0.02 of theme 0's widget background.
    EXPECT_NEAR(before.r, want0.r, 0.02);
    EXPECT_NEAR(before.g, want0.g, 0.02);

    settings->scroll_y = 0;
    frame();
    const int theme = w(VESK_GUI_REQ_THEME);
    pick_row(theme, 1);
    frame();
    // Picking row 1 is stored in the configuration at once and makes theme 1 the current theme.
    EXPECT_EQ(s.app->config.theme_id, 1);
    EXPECT_STREQ(vesk_gui_theme_current()->name, vesk_gui_theme_get(1)->name);
    const ALLEGRO_COLOR after = field_colour();
    const ALLEGRO_COLOR want1 = vesk_gui_theme_get(1)->widget_bg;
    EXPECT_NEAR(after.r, want1.r, 0.02);
    EXPECT_NEAR(after.g, want1.g, 0.02);
    EXPECT_NEAR(after.b, want1.b, 0.02);
    {
        settings->scroll_y = 0;
        frame();
        vt::MemoryTarget target(1280, 800);
        vesk_gui_frame(&s);
        vt::save_screenshot(target.bitmap(), "vesk_gui_request_theme1");
    }
    // After the restart the combobox still shows theme 1, so the choice was saved with the
    // configuration.
    restart();
    frame();
    frame();
    EXPECT_EQ(k_gui_combobox_get_selected(ctx(), w(VESK_GUI_REQ_THEME)), 1);
}

} // namespace
