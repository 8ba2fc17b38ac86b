/* The mock server window of the desktop client under the test X server, driven by real input: routes loaded
 * through the native file chooser and started with Enter in the port field, routes typed into the editor and
 * started with the button, each answered to curl on loopback; the toolbar's button green while a server runs,
 * also with the window closed; Stop releases the port. */
#include "vesk_program_fixture.h"

#include "peer_process.h"

namespace {

/* The window as it opens at (200, 100): its content starts below the 28-pixel title bar. */
constexpr int WIN_X = 200, WIN_Y = 128;
constexpr int CLOSE_X = 784, CLOSE_Y = 114;
/* Centres of the controls (window coordinates of the layout plus the window's place). */
constexpr int NEW_X = WIN_X + 38, LOAD_X = WIN_X + 106, PORT_X = WIN_X + 309, START_X = WIN_X + 387,
              STOP_X = WIN_X + 465, BUTTON_Y = WIN_Y + 17;
constexpr int ROUTES_X = WIN_X + 298, ROUTES_Y = WIN_Y + 271;
/* The toolbar's "Mock Server" button. */
constexpr int TOOL_X = 486, TOOL_Y = 2, TOOL_W = 100, TOOL_H = 28;

const vt::Rgba RUNNING_GREEN = {40, 180, 60, 255};

class VeskMock : public vt::VeskProgramTest {
protected:
    static bool tool_green(ALLEGRO_BITMAP *b)
    {
        return count_near(b, TOOL_X, TOOL_Y, TOOL_W, TOOL_H, RUNNING_GREEN, 16) > TOOL_W * TOOL_H / 2;
    }
    /* The state label reads more than "Stopped": "Running on port N" (or an error) reaches past x + 80. */
    static bool state_long(ALLEGRO_BITMAP *b)
    {
        return count_near(b, WIN_X + 90, WIN_Y + 38, 120, 20, vt::DARK_TEXT, 40) > 20;
    }
    bool wait_running(bool running)
    {
        rest_pointer();
        return wait_picture([running](ALLEGRO_BITMAP *b) { return tool_green(b) == running; });
    }
    std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

    int port = 0;
};

TEST_F(VeskMock, RoutesLoadedOrTypedAreServedToCurlUntilStop)
{
    const std::string routes_file = data.file("routes.json");
    ASSERT_TRUE(vt::write_file(routes_file, "[{\"method\": \"GET\", \"path\": \"/from-file\", \"status\": 201, "
                                            "\"content_type\": \"text/plain\", \"body\": \"loaded route\"}]\n"));
    port = vt::free_port();
    ASSERT_GT(port, 0);
    launch();
    vt::Shot closed = capture();
    ASSERT_TRUE(closed);
    click(535, 15);
    click(LOAD_X, BUTTON_Y);
    choose_file("^Load Mock Routes$", routes_file);
    ASSERT_TRUE(wait_picture([](ALLEGRO_BITMAP *b) {
        return count_near(b, WIN_X + 8, WIN_Y + 86, 580, 24, vt::DARK_TEXT, 40) > 40;
    })) << "the loaded routes are not in the editor";

    /* A port of our own and Enter in the port field. */
    click(PORT_X, BUTTON_Y);
    key("ctrl+a");
    type(std::to_string(port));
    key("Return");
    ASSERT_TRUE(wait_running(true)) << "the toolbar's Mock Server button did not turn green";
    save("vesk_mock_running");
    EXPECT_TRUE(state_long(capture().get())) << "the state label does not read \"Running on port ...\"";
    std::string answer;
    ASSERT_EQ(curl({url("/from-file")}, &answer), 0);
    EXPECT_EQ(answer.rfind("HTTP/1.1 201", 0), 0u) << answer;
    EXPECT_NE(answer.find("\r\n\r\nloaded route"), std::string::npos) << answer;

    click(STOP_X, BUTTON_Y);
    ASSERT_TRUE(wait_running(false)) << "Stop left the toolbar green";
    EXPECT_FALSE(state_long(capture().get())) << "the state label does not read \"Stopped\"";
    EXPECT_EQ(curl({url("/from-file")}, &answer), 7) << "the port still answers after Stop: " << answer;

    /* The starter route, and a second route typed after it in place of the closing bracket. */
    click(NEW_X, BUTTON_Y);
    click(ROUTES_X, ROUTES_Y);
    key("ctrl+End");
    key("BackSpace");
    key("BackSpace");
    type(", {\"method\": \"POST\", \"path\": \"/typed\", \"status\": 202, \"content_type\": \"text/plain\", "
         "\"body\": \"typed route\"}]");
    click(START_X, BUTTON_Y);
    ASSERT_TRUE(wait_running(true));
    save("vesk_mock_typed_routes");
    ASSERT_EQ(curl({url("/api/test")}, &answer), 0);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_NE(answer.find("\r\n\r\n{\"status\":\"ok\"}"), std::string::npos) << answer;
    ASSERT_EQ(curl({"-X", "POST", url("/typed")}, &answer), 0);
    EXPECT_EQ(answer.rfind("HTTP/1.1 202", 0), 0u) << answer;
    EXPECT_NE(answer.find("\r\n\r\ntyped route"), std::string::npos) << answer;

    /* Closing the window keeps the server; the toolbar says so and reopens the window. */
    click(CLOSE_X, CLOSE_Y);
    /* Away from the close box: whatever lies under it once the window is gone would show a tooltip. */
    rest_pointer();
    ALLEGRO_BITMAP *before = closed.get();
    ASSERT_TRUE(wait_picture([before](ALLEGRO_BITMAP *b) {
        return alike(b, before, WIN_X, WIN_Y - 28, 600, 500) > 0.99;
    })) << "the window did not close";
    EXPECT_TRUE(tool_green(capture().get()));
    ASSERT_EQ(curl({url("/api/test")}, &answer), 0) << "closing the window stopped the server";
    click(535, 15);
    ASSERT_TRUE(wait_picture(state_long)) << "the reopened window does not show the running server";
    click(STOP_X, BUTTON_Y);
    ASSERT_TRUE(wait_running(false));
    save("vesk_mock_stopped");
    EXPECT_EQ(curl({url("/api/test")}, &answer), 7) << answer;
    EXPECT_EQ(quit(), 0);
}

/* A server still running when the program quits is stopped on the way out, and the port is free again. */
TEST_F(VeskMock, QuittingWithTheServerRunningReleasesThePort)
{
    port = vt::free_port();
    ASSERT_GT(port, 0);
    launch();
    click(535, 15);
    click(NEW_X, BUTTON_Y);
    click(PORT_X, BUTTON_Y);
    key("ctrl+a");
    type(std::to_string(port));
    click(START_X, BUTTON_Y);
    ASSERT_TRUE(wait_running(true));
    std::string answer;
    ASSERT_EQ(curl({url("/api/test")}, &answer), 0);
    EXPECT_EQ(quit(), 0);
    EXPECT_EQ(curl({url("/api/test")}, &answer), 7) << answer;
}

} // namespace
