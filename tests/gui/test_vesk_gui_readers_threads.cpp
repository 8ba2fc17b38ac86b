/* The SSE viewer's and the WebSocket window's reader threads, without the display: each reader is stopped (Stop,
 * Disconnect) or shut down (quit) at every step of its life against loopback peers that leave it waiting there:
 * a TCP connect that never completes, a TLS handshake never answered, a request never answered (in the clear
 * and over TLS), an open stream with nothing on it, and a stream in full flow. The reader must end within a
 * bound far below the ten seconds after which its connection would give up by itself, while the main thread
 * keeps taking what it queued. And the Git panel's remote worker: push, fetch and pull against a bare origin
 * polled as the panel's frames do, and an operation abandoned while a remote holds it. The program links no
 * display library, so it also runs under ThreadSanitizer. */
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "k_list.h"
#include "k_platform.h"
#include "log_capture.h"
#include "peers_git.h"
#include "peers_tls.h"
#include "peers_ws_sse.h"
#include "quiet_peers.h"
#include "test_env.h"
#include "vesk_app.h"
#include "vesk_gui_git_remote.h"
#include "vesk_gui_session.h"
#include "vesk_gui_sse_reader.h"
#include "vesk_gui_ws_reader.h"

/* libgit2 1.5.1 leaks pcre2's match data on every remote look-up: the library's leak. */
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libpcre2-8.so\n";
}

namespace {

/* For a reader to reach the step under test. */
constexpr int STEP_WAIT_MS = 10000;
/* For a stopped reader to end: generous, yet far below the bound of each opening step. */
constexpr int END_WAIT_MS = 3000;
static_assert(END_WAIT_MS < NETW_STREAM_TIMEOUT_MS, "only a stop can end a reader within the wait");

int64_t now_ms()
{
    return kp_monotonic_ns() / 1000000;
}

bool wait_for(const std::function<bool()> &done, int wait_ms)
{
    const int64_t end = now_ms() + wait_ms;
    while (!done()) {
        if (now_ms() >= end)
            return false;
        kp_sleep_ns(2000000);
    }
    return true;
}

/* Events the SSE reader queued, taken as the window's refresh does. */
int s_sse_taken = 0;

int sse_connect(const char *url, const VESK_APP *app)
{
    s_sse_taken = 0;
    return vesk_gui_sse_reader_connect(url, app);
}

int sse_take(void)
{
    LIST *taken = vesk_gui_sse_reader_take();
    if (taken) {
        s_sse_taken += (int)taken->nb_items;
        list_destroy(&taken);
    }
    return s_sse_taken;
}

/* The WebSocket log as the window's refresh sees it: its size, every message looked at. */
int ws_view(void)
{
    int count = 0;
    char url[256];
    vesk_gui_ws_reader_view(0, &count, url, sizeof url, [](const VESK_WS_MESSAGE *m, void *) { (void)m->payload; },
                            nullptr);
    return count;
}

bool ws_connected(void)
{
    int count = 0;
    char url[256];
    return vesk_gui_ws_reader_view(0, &count, url, sizeof url, nullptr, nullptr) == 1;
}

/* One window's reader, through what its window calls. */
struct Kind {
    const char *name;
    int (*connect)(const char *url, const VESK_APP *app);
    void (*stop)(void);
    void (*shutdown)(void);
    int (*alive)(void);
    int (*running)(void);
    int (*take)(void); /* what the window's refresh does every frame; a count of what it saw */
};

const Kind kSse = {"SSE", sse_connect, vesk_gui_sse_reader_stop, vesk_gui_sse_reader_shutdown,
                   vesk_gui_sse_reader_alive, vesk_gui_sse_reader_running, sse_take};
const Kind kWs = {"WebSocket", vesk_gui_ws_reader_connect, vesk_gui_ws_reader_disconnect,
                  vesk_gui_ws_reader_shutdown, vesk_gui_ws_reader_alive, vesk_gui_ws_reader_running, ws_view};

/* A step of a reader's life: where it connects, and how the test knows that the reader waits there. */
struct Step {
    std::string what;
    std::string url;
    std::function<bool()> reached;
};

class ReaderStop : public ::testing::Test {
protected:
    void SetUp() override
    {
        kp_ignore_sigpipe();
        ASSERT_EQ(pki_.create(), "");
        vesk_config_defaults(&app_.config);
        app_.config.custom_ca_files[app_.config.custom_ca_count++] = strdup(pki_.ca_cert.c_str());
        ASSERT_EQ(sse_plain_.start(dir_.path()), "");
        ASSERT_EQ(sse_tls_.start(dir_.path(), pki_.server_cert, pki_.server_key), "");
        ASSERT_EQ(ws_plain_.start(), "");
        ASSERT_EQ(ws_tls_.start(pki_.server_cert, pki_.server_key), "");
    }
    void TearDown() override
    {
        vesk_gui_sse_reader_shutdown();
        vesk_gui_ws_reader_shutdown();
        vesk_config_free(&app_.config);
    }

    static std::string at(const char *scheme, int port, const std::string &path)
    {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + path;
    }
    /* The steps every reader goes through on its way to an open connection. */
    std::vector<Step> opening_steps(const Kind &kind)
    {
        const bool ws = &kind == &kWs;
        const char *plain = ws ? "ws" : "http";
        const char *secure = ws ? "wss" : "https";
        const std::string mute = "/mute?n=" + std::to_string(++serial_);
        const std::string mute_tls = "/mute?n=" + std::to_string(++serial_);
        const int syn_before = vt::syn_sent_to(black_hole_.listener.port);
        const size_t hello_before = no_hello_.received();
        return {
            {"TCP connect to an address that never answers", at(plain, black_hole_.listener.port, "/"),
             [this, syn_before] { return vt::syn_sent_to(black_hole_.listener.port) > syn_before; }},
            {"TLS handshake never answered", at(secure, no_hello_.port(), "/"),
             [this, hello_before] { return no_hello_.received() > hello_before; }},
            {"request never answered", at(plain, sse_plain_.port(), mute),
             [this, mute] { return sse_plain_.last_request().find(mute) != std::string::npos; }},
            {"request never answered over TLS", at(secure, sse_tls_.port(), mute_tls),
             [this, mute_tls] { return sse_tls_.last_request().find(mute_tls) != std::string::npos; }},
        };
    }

    /* Starts the reader on the step's URL and waits until it is there, taking what it queues meanwhile. */
    void reach(const Kind &kind, const Step &step)
    {
        ASSERT_EQ(kind.connect(step.url.c_str(), &app_), VESK_GUI_READER_STARTED);
        ASSERT_TRUE(wait_for(
            [&] {
                kind.take();
                return step.reached();
            },
            STEP_WAIT_MS));
        EXPECT_EQ(kind.alive(), 1) << "the reader waits in the step";
    }

    /* Stop (or shut-down) ends the reader within the bound; then everything it left is freed. */
    void end_promptly(const Kind &kind, bool quit)
    {
        const int64_t start = now_ms();
        if (quit) {
            kind.shutdown();
            EXPECT_EQ(kind.alive(), 0) << "shut-down joined the reader";
        } else {
            kind.stop();
            EXPECT_EQ(kind.running(), 0);
            EXPECT_TRUE(wait_for(
                [&] {
                    kind.take();
                    return kind.alive() == 0;
                },
                END_WAIT_MS));
        }
        EXPECT_LT(now_ms() - start, END_WAIT_MS);
        kind.shutdown();
        EXPECT_EQ(kind.alive(), 0);
    }

    vt::TestPki pki_;
    vt::TempDir dir_;
    VESK_APP app_{};
    vt::SilentAddress black_hole_;
    vt::HoldingServer no_hello_;
    vt::SseFixturePeer sse_plain_, sse_tls_;
    vt::WsEchoPeer ws_plain_, ws_tls_;
    int serial_ = 0;
};

TEST_F(ReaderStop, WhileOpeningTheConnection)
{
    for (const Kind *kind : {&kSse, &kWs}) {
        for (bool quit : {false, true}) {
            for (const Step &step : opening_steps(*kind)) {
                SCOPED_TRACE(std::string(kind->name) + ", " + step.what + (quit ? ", shut down" : ", stopped"));
                reach(*kind, step);
                end_promptly(*kind, quit);
            }
        }
    }
}

TEST_F(ReaderStop, EventStreamOpenBeforeItsFirstEventAndInFullFlow)
{
    for (bool quit : {false, true}) {
        for (const char *scheme : {"http", "https"}) {
            vt::SseFixturePeer &peer = scheme[4] ? sse_tls_ : sse_plain_;
            /* Open with nothing on it: the head came and no event follows. */
            {
                const std::string quiet = "/quiet?n=" + std::to_string(++serial_);
                const Step step = {"open, no event yet", at(scheme, peer.port(), quiet),
                                   [&] { return peer.last_request().find(quiet) != std::string::npos; }};
                SCOPED_TRACE(std::string(scheme) + ", " + step.what + (quit ? ", shut down" : ", stopped"));
                reach(kSse, step);
                kp_sleep_ns(100 * 1000000); /* for the head to be read, not a measure of anything */
                EXPECT_EQ(sse_take(), 0);
                end_promptly(kSse, quit);
            }
            /* Events arriving every few milliseconds, taken by the main thread while they come. */
            {
                const Step step = {"streaming", at(scheme, peer.port(), "/stream?n=" + std::to_string(++serial_)),
                                   [] { return s_sse_taken >= 5; }};
                SCOPED_TRACE(std::string(scheme) + ", " + step.what + (quit ? ", shut down" : ", stopped"));
                reach(kSse, step);
                end_promptly(kSse, quit);
            }
        }
    }
}

/* A stop of ours is no failure: an open connection ends without an error in the log, and an idle one with the
 * close frame the peer is sent first. */
TEST_F(ReaderStop, WebSocketOpenIdleAndWhileMessagesFlowBothWays)
{
    for (bool quit : {false, true}) {
        for (const char *scheme : {"ws", "wss"}) {
            const vt::WsEchoPeer &peer = scheme[2] ? ws_tls_ : ws_plain_;
            const int port = peer.port();
            {
                const std::string path = "/?n=" + std::to_string(++serial_);
                const Step step = {"open, idle", at(scheme, port, path), ws_connected};
                SCOPED_TRACE(std::string(scheme) + ", " + step.what + (quit ? ", shut down" : ", stopped"));
                vt::LogCapture log(7);
                reach(kWs, step);
                end_promptly(kWs, quit);
                EXPECT_EQ(log.text().find("ERR:"), std::string::npos) << log.text();
                EXPECT_EQ(peer.close_seen(path, 5000), "1005");
            }
            {
                /* The main thread sends while the reader receives the echoes; the stop comes with echoes still
                 * on their way. */
                const std::string path = "/?n=" + std::to_string(++serial_);
                const Step step = {"messages flowing", at(scheme, port, path), ws_connected};
                SCOPED_TRACE(std::string(scheme) + ", " + step.what + (quit ? ", shut down" : ", stopped"));
                vt::LogCapture log(7);
                reach(kWs, step);
                int sent = 0;
                EXPECT_TRUE(wait_for(
                    [&] {
                        for (int i = 0; i < 10; i++)
                            sent += vesk_gui_ws_reader_send(("burst " + std::to_string(sent)).c_str()) == 0;
                        return ws_view() >= 40;
                    },
                    STEP_WAIT_MS));
                EXPECT_GE(sent, 20);
                end_promptly(kWs, quit);
                EXPECT_EQ(log.text().find("ERR:"), std::string::npos) << log.text();
                EXPECT_NE(peer.close_seen(path, 5000), "") << "the connection ended";
            }
        }
    }
}

/* The Git panel's remote worker on a working repository whose "origin" is a bare repository beside it. */
class GitRemoteWorker : public ::testing::Test {
protected:
    void SetUp() override
    {
        vt::git_isolate();
        work_ = dir_.file("work");
        origin_ = dir_.file("origin.git");
        vt::git_ok(dir_.path(), {"init", "-q", "--bare", origin_});
        vt::git_ok(dir_.path(), {"init", "-q", work_});
        vt::git_commit_file(work_, "collections/a.json", "{}", "one");
        vt::git_ok(work_, {"remote", "add", "origin", origin_});
    }
    void TearDown() override
    {
        vesk_gui_git_remote_abandon();
        EXPECT_TRUE(wait_for([] { return vesk_gui_git_remote_alive() == 0; }, STEP_WAIT_MS));
    }
    /* Starts the operation and takes its result as the panel's frames do: a look each frame until it has ended. */
    VESK_GUI_GIT_REMOTE_RESULT run(int op, const std::string &repo, const K_GIT_REMOTE_AUTH *auth = nullptr)
    {
        VESK_GUI_GIT_REMOTE_RESULT r = {};
        r.rc = -2;
        EXPECT_EQ(vesk_gui_git_remote_start(op, repo.c_str(), auth), 0);
        EXPECT_TRUE(wait_for([&] { return vesk_gui_git_remote_take(&r, 0) == 1; }, STEP_WAIT_MS));
        EXPECT_EQ(r.op, op);
        EXPECT_FALSE(vesk_gui_git_remote_busy());
        return r;
    }

    vt::TempDir dir_;
    std::string work_, origin_;
};

TEST_F(GitRemoteWorker, PushFetchAndPullAgainstABareOriginHandTheirResultsOver)
{
    VESK_GUI_GIT_REMOTE_RESULT r = run(VESK_GUI_GIT_PUSH, work_);
    EXPECT_EQ(r.rc, 0) << r.message;
    EXPECT_STREQ(r.message, "pushed 'main' to origin");
    EXPECT_EQ(vt::git_ok(origin_, {"log", "--format=%s", "main"}), "one");

    /* One at a time: a second start is refused until the first one's result is taken. */
    ASSERT_EQ(vesk_gui_git_remote_start(VESK_GUI_GIT_FETCH, work_.c_str(), nullptr), 0);
    EXPECT_EQ(vesk_gui_git_remote_start(VESK_GUI_GIT_PUSH, work_.c_str(), nullptr), -1);
    EXPECT_TRUE(vesk_gui_git_remote_busy());
    EXPECT_EQ(vesk_gui_git_remote_take(&r, 1), 1) << "waited for";
    EXPECT_EQ(r.rc, 0) << r.message;
    EXPECT_EQ(vesk_gui_git_remote_take(&r, 1), 0) << "nothing left to take";

    /* A teammate pushes two commits: the fetch counts them, the pull brings them, both by a file:// URL too. */
    const std::string mate = dir_.file("mate");
    vt::git_ok(dir_.path(), {"clone", "-q", origin_, mate});
    vt::git_commit_file(mate, "collections/b.json", "{}", "two");
    vt::git_commit_file(mate, "environments/e.json", "{}", "three");
    vt::git_ok(mate, {"push", "-q", "origin", "main"});
    vt::git_ok(work_, {"remote", "set-url", "origin", "file://" + origin_});
    r = run(VESK_GUI_GIT_FETCH, work_);
    EXPECT_EQ(r.rc, 0) << r.message;
    EXPECT_EQ(r.counted, 1);
    EXPECT_EQ(r.ahead, 0u);
    EXPECT_EQ(r.behind, 2u);
    r = run(VESK_GUI_GIT_PULL, work_);
    EXPECT_EQ(r.rc, 0) << r.message;
    EXPECT_EQ(r.behind, 0u);
    EXPECT_EQ(vt::read_file(work_ + "/environments/e.json"), "{}");

    /* What cannot run says why, and a start without a job or a path never begins. */
    r = run(VESK_GUI_GIT_FETCH, dir_.file("no-repository"));
    EXPECT_EQ(r.rc, -1);
    EXPECT_STREQ(r.message, "fetch failed: cannot open the repository");
    EXPECT_EQ(vesk_gui_git_remote_start(7, work_.c_str(), nullptr), -1);
    EXPECT_EQ(vesk_gui_git_remote_start(VESK_GUI_GIT_FETCH, nullptr, nullptr), -1);
    EXPECT_FALSE(vesk_gui_git_remote_busy());
}

/* A fetch held by a remote that never answers is abandoned (shut-down, or a new GUI context): nothing waits for
 * it, the next operation runs beside it, and it ends by itself, freeing its own data, once the remote goes. */
TEST_F(GitRemoteWorker, AnOperationAbandonedMidWayEndsOnItsOwn)
{
    const std::string other = dir_.file("other");
    vt::git_ok(dir_.path(), {"clone", "-q", origin_, other});
    auto held = std::make_unique<vt::HoldingServer>();
    vt::git_ok(work_, {"remote", "set-url", "origin", "http://127.0.0.1:" + held->port_text() + "/shared.git"});
    char user[] = "alice", password[] = "s3cret";
    K_GIT_REMOTE_AUTH auth = {};
    auth.type = K_GIT_AUTH_BASIC;
    auth.username = user;
    auth.password = password;
    ASSERT_EQ(vesk_gui_git_remote_start(VESK_GUI_GIT_FETCH, work_.c_str(), &auth), 0);
    /* The caller's credentials are its own again at once: the worker took copies. */
    memset(password, 'x', sizeof(password) - 1);
    ASSERT_TRUE(held->wait_received(1, STEP_WAIT_MS)) << "the request reached the remote";
    VESK_GUI_GIT_REMOTE_RESULT r = {};
    EXPECT_EQ(vesk_gui_git_remote_take(&r, 0), 0) << "still waiting for the remote";
    EXPECT_EQ(vesk_gui_git_remote_alive(), 1);

    const int64_t start = now_ms();
    EXPECT_EQ(vesk_gui_git_remote_abandon(), 1);
    EXPECT_LT(now_ms() - start, END_WAIT_MS) << "nobody waits for the remote";
    EXPECT_FALSE(vesk_gui_git_remote_busy());
    EXPECT_EQ(vesk_gui_git_remote_alive(), 1) << "it still runs";

    r = run(VESK_GUI_GIT_FETCH, other);
    EXPECT_EQ(r.rc, 0) << r.message;

    held.reset();
    EXPECT_TRUE(wait_for([] { return vesk_gui_git_remote_alive() == 0; }, STEP_WAIT_MS));

    /* An operation that ended before the shut-down is joined and freed there, its result dropped. */
    ASSERT_EQ(vesk_gui_git_remote_start(VESK_GUI_GIT_FETCH, other.c_str(), nullptr), 0);
    ASSERT_TRUE(wait_for([] { return vesk_gui_git_remote_alive() == 0; }, STEP_WAIT_MS));
    EXPECT_EQ(vesk_gui_git_remote_abandon(), 0);
    EXPECT_FALSE(vesk_gui_git_remote_busy());
}

} // namespace
