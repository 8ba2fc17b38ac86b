// The jar file against an independent reader and writer of the same layout: curl, talking to httpbin.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "peer_process.h"
#include "run_capture.h"
#include "test_env.h"
#include "vesk_cookie.h"

namespace {

// The pairs of a Cookie value, without their order (curl sorts by path length, this jar keeps jar order).
std::set<std::string> pairs_of(const std::string &value)
{
    std::set<std::string> out;
    size_t pos = 0;
    while (pos <= value.size()) {
        size_t end = value.find("; ", pos);
        out.insert(value.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos)
            break;
        pos = end + 2;
    }
    return out;
}

// The Cookie value httpbin's /headers echoed back.
std::string echoed_cookie(const std::string &body)
{
    size_t at = body.find("\"Cookie\":");
    if (at == std::string::npos)
        return "";
    size_t open = body.find('"', at + 9);
    size_t close = body.find('"', open + 1);
    return body.substr(open + 1, close - open - 1);
}

class CookiePeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        curl_ = vt::find_program("curl");
        ASSERT_NE(curl_, "") << "curl is missing";
        ASSERT_EQ(httpbin_.start(), "");
    }
    void TearDown() override { httpbin_.stop(); }

    std::string curl(std::vector<std::string> args)
    {
        args.insert(args.begin(), {curl_, "-s", "--max-time", "20"});
        std::string out;
        EXPECT_EQ(vt::run_capture(args, "", &out), 0);
        return out;
    }

    std::string curl_;
    vt::HttpbinPeer httpbin_;
    vt::TempDir dir_;
};

TEST_F(CookiePeer, CurlSendsWhatThisJarWouldSend)
{
    VESK_COOKIE_JAR *jar = vesk_cookie_jar_new();
    ASSERT_NE(jar, nullptr);
    vesk_cookie_jar_add_from_header(jar, "sid=abc123; Path=/", "127.0.0.1");
    vesk_cookie_jar_add_from_header(jar, "theme=dark; Max-Age=3600", "127.0.0.1");
    vesk_cookie_jar_add_from_header(jar, "deep=no; Path=/elsewhere", "127.0.0.1");
    vesk_cookie_jar_add_from_header(jar, "other=no", "other.test");
    std::string path = dir_.file("jar.txt");
    ASSERT_EQ(vesk_cookie_jar_save(jar, path.c_str()), 0);

    K_STR *ours = vesk_cookie_jar_build_header(jar, "127.0.0.1", "/headers", 0);
    ASSERT_NE(ours, nullptr);
    EXPECT_STREQ(ours->data, "sid=abc123; theme=dark");

    std::string body = curl({"-b", path, httpbin_.base_url() + "/headers"});
    EXPECT_EQ(pairs_of(echoed_cookie(body)), pairs_of(ours->data)) << body;
    free_kstr(&ours);
    vesk_cookie_jar_free(&jar);
}

TEST_F(CookiePeer, JarWrittenByCurlLoads)
{
    std::string path = dir_.file("curl-jar.txt");
    curl({"-c", path, "-o", "/dev/null", httpbin_.base_url() + "/cookies/set?alpha=1&beta=two"});
    curl({"-c", path, "-b", path, "-o", "/dev/null",
          httpbin_.base_url() + "/response-headers?Set-Cookie=gamma%3D3%3B%20Max-Age%3D600%3B%20HttpOnly"});

    VESK_COOKIE_JAR *jar = vesk_cookie_jar_load(path.c_str());
    ASSERT_NE(jar, nullptr);
    K_STR *header = vesk_cookie_jar_build_header(jar, "127.0.0.1", "/cookies", 0);
    ASSERT_NE(header, nullptr) << vt::read_file(path);
    std::string ours(header->data);
    free_kstr(&header);
    // every cookie curl kept, the HttpOnly one (a "#HttpOnly_" line) included
    for (const char *pair : {"alpha=1", "beta=two", "gamma=3"})
        EXPECT_NE(ours.find(pair), std::string::npos) << pair << " in " << ours << "\n" << vt::read_file(path);
    bool saw_httponly = false;
    list_foreach(node, jar->cookies)
    {
        const VESK_COOKIE *c = static_cast<VESK_COOKIE *>(node->ptr);
        if (std::string(c->name) == "gamma") {
            saw_httponly = c->httponly == 1;
            EXPECT_GT(c->expires, 0);
        }
    }
    EXPECT_TRUE(saw_httponly);

    // and what curl sends from its own jar is what this jar builds
    std::string body = curl({"-b", path, httpbin_.base_url() + "/headers"});
    EXPECT_EQ(pairs_of(echoed_cookie(body)), pairs_of(ours)) << body;
    vesk_cookie_jar_free(&jar);
}

} // namespace
