/* The collection runner window without an X server, against httpbin on loopback: Run without a collection does
 * nothing, a run shows "Running ..." with Run dimmed and then one line per request with the pass count, and the
 * run works on its own copies while the application drops its collection and environment. */
#include <gtest/gtest.h>

#include <string>

#include "app_gui_fixture.h"
#include "k_platform.h"
#include "peer_process.h"
#include "runner_fixture.h"
#include "vesk_gui_runner.h"

namespace {

class Runner : public vt::AppGuiTest {
protected:
    void SetUp() override
    {
        vt::AppGuiTest::SetUp();
        frame();
        step();
        ASSERT_GE(w(VESK_GUI_RUNNER_WINDOW), 0);
        EXPECT_FALSE(open(w(VESK_GUI_RUNNER_WINDOW))) << "the window starts closed";
        vesk_gui_tool_window_show(s.ctx, w(VESK_GUI_RUNNER_WINDOW), -1);
        step();
    }
    void TearDown() override
    {
        wait_run();
        vesk_gui_runner_shutdown();
        vt::AppGuiTest::TearDown();
    }
    static int w(int which) { return vesk_gui_runner_widget(which); }
    void step()
    {
        vesk_gui_runner_build(s.ctx, s.app);
        frame();
    }
    const char *label(int which) { return k_gui_label_get_text(s.ctx, w(which)); }
    void click(int which)
    {
        float x, y, ww, hh;
        ASSERT_TRUE(k_gui_widget_screen_rect(s.ctx, w(which), &x, &y, &ww, &hh));
        ALLEGRO_EVENT e;
        memset(&e, 0, sizeof(e));
        e.mouse.x = (int)(x + ww / 2);
        e.mouse.y = (int)(y + hh / 2);
        e.mouse.button = 1;
        for (unsigned type : {ALLEGRO_EVENT_MOUSE_AXES, ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, ALLEGRO_EVENT_MOUSE_BUTTON_UP}) {
            e.type = type;
            event(e);
        }
        step();
    }
    bool wait_run(int timeout_ms = 20000)
    {
        const int64_t end = kp_monotonic_ns() + (int64_t)timeout_ms * 1000000;
        while (vesk_gui_runner_is_running() && kp_monotonic_ns() < end)
            kp_sleep_ns(10 * 1000000);
        return !vesk_gui_runner_is_running();
    }
};

TEST_F(Runner, RunWithoutACollectionDoesNothing)
{
    ASSERT_EQ(s.app->collection, nullptr);
    click(VESK_GUI_RUNNER_RUN);
    EXPECT_FALSE(vesk_gui_runner_is_running());
    EXPECT_STREQ(label(VESK_GUI_RUNNER_STATUS), "Ready");
    EXPECT_STREQ(label(VESK_GUI_RUNNER_RESULTS), "");
}

/* Three requests, two answered 2xx: "2 of 3 passed" and a line each; during the run the status reads
 * "Running ...", Run is dimmed and a second click starts nothing; the collection and environment the
 * application drops meanwhile are not the run's. */
TEST_F(Runner, RunListsEachRequestAndCountsThePassed)
{
    vt::HttpbinPeer httpbin;
    ASSERT_EQ(httpbin.start(), "");
    const std::string base = httpbin.base_url();

    VESK_COLLECTION *col = vesk_collection_new("smoke");
    VESK_FOLDER *folder = vesk_collection_add_folder(col, "api");
    vt::add_runner_request(folder, "GET", (base + "/delay/1").c_str());
    vt::add_runner_request(folder, "GET", (base + "/status/{{missing_code}}").c_str());
    vt::add_runner_request(folder, "POST", (base + "/{{verb}}").c_str());
    vesk_app_set_collection(s.app, col);
    s.app->active_env = vesk_env_new("local");
    vesk_env_set_var(s.app->active_env, "verb", "post");
    vesk_env_set_var(s.app->active_env, "missing_code", "404");

    click(VESK_GUI_RUNNER_RUN);
    ASSERT_TRUE(vesk_gui_runner_is_running());
    EXPECT_STREQ(label(VESK_GUI_RUNNER_STATUS), "Running ...");
    EXPECT_FALSE(k_gui_widget_get_enabled(s.ctx, w(VESK_GUI_RUNNER_RUN)));
    /* The application lets go of what the run was started from. */
    vesk_app_set_collection(s.app, NULL);
    vesk_env_free(&s.app->active_env);
    free(s.app->config.proxy_url);
    s.app->config.proxy_url = strdup("http://127.0.0.1:1");

    ASSERT_TRUE(wait_run());
    step();
    EXPECT_TRUE(k_gui_widget_get_enabled(s.ctx, w(VESK_GUI_RUNNER_RUN)));
    EXPECT_STREQ(label(VESK_GUI_RUNNER_STATUS), "2 of 3 passed");
    const std::string text = label(VESK_GUI_RUNNER_RESULTS);
    /* The verdict stands beside each line: the server's port may hold any digits, a 404 among them. */
    const struct {
        std::string line;
        const char *verdict;
    } lines[] = {{"api/GET " + base + "/delay/1  200  ", "PASS"},
                 {"api/GET " + base + "/status/{{missing_code}}  404  ", "FAIL"},
                 {"api/POST " + base + "/{{verb}}  200  ", "PASS"}};
    size_t at = 0;
    for (const auto &l : lines) {
        const size_t found = text.find(l.line, at);
        ASSERT_NE(found, std::string::npos) << l.line << " in\n" << text;
        at = text.find('\n', found);
        const std::string whole = text.substr(found, at - found);
        EXPECT_EQ(whole.substr(whole.size() - 4), l.verdict) << whole;
    }

    {
        vt::MemoryTarget target(1280, 800);
        vesk_gui_runner_build(s.ctx, s.app);
        vesk_gui_frame(&s);
        EXPECT_NE(vt::save_screenshot(target.bitmap(), "vesk_gui_runner"), "");
    }

    /* Close leaves the results for the next opening. */
    click(VESK_GUI_RUNNER_CLOSE);
    EXPECT_FALSE(open(w(VESK_GUI_RUNNER_WINDOW)));
    EXPECT_STREQ(label(VESK_GUI_RUNNER_STATUS), "2 of 3 passed");
}

} // namespace
