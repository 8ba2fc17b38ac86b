/*
 * Tests how the SSL layer picks a CA bundle and builds contexts. vesk_ssl_find_system_bundle
 * prefers a readable SSL_CERT_FILE and otherwise returns the first candidate path that opens,
 * logging its choice. vesk_ssl_init stores its pick in the configuration without looking in the
 * working directory, and vesk_ssl_ctx_new turns peer verification on or off and logs each CA
 * source it loads. CertFileEnv scopes each change of SSL_CERT_FILE to a block and puts the old
 * value back.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "log_capture.h"
#include "test_env.h"
#include "vesk_ssl.h"

namespace {

/* Sets or clears SSL_CERT_FILE for one test and puts back what was there. */
class CertFileEnv {
public:
    explicit CertFileEnv(const char *value)
    {
        // The text getenv returns can be overwritten by a later setenv, so it is copied into old_
        // before the variable is changed.
        const char *old = getenv("SSL_CERT_FILE");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        if (value)
            setenv("SSL_CERT_FILE", value, 1);
        else
            unsetenv("SSL_CERT_FILE");
    }
    ~CertFileEnv()
    {
        if (had_)
            setenv("SSL_CERT_FILE", old_.c_str(), 1);
        else
            unsetenv("SSL_CERT_FILE");
    }

private:
    bool had_ = false;
    std::string old_;
};

TEST(SslBundle, CandidatesInOrderAfterTheEnvironment)
{
    vt::TempDir dir;
    const std::string a = dir.file("a.pem"), b = dir.file("b.pem"), env = dir.file("env.pem");
    vt::write_file(b, "b");
    vt::write_file(env, "env");
    const std::string missing = dir.file("missing.pem");
    const char *candidates[] = {missing.c_str(), b.c_str(), a.c_str(), nullptr};
    {
        CertFileEnv e(nullptr);
        vt::LogCapture log;
        EXPECT_EQ(vesk_ssl_find_system_bundle(candidates), candidates[1]) << "the first that opens, not a copy";
        EXPECT_TRUE(log.contains("SSL: found system CA bundle: " + b));
        // Creating a.pem afterwards does not change the choice, since b.pem comes earlier in the
        // list.
        vt::write_file(a, "a");
        EXPECT_EQ(vesk_ssl_find_system_bundle(candidates), candidates[1]);
    }
    {
        CertFileEnv e(env.c_str());
        vt::LogCapture log;
        EXPECT_STREQ(vesk_ssl_find_system_bundle(candidates), env.c_str());
        EXPECT_TRUE(log.contains("SSL: using SSL_CERT_FILE=" + env));
    }
    // An empty value or a path that does not open is ignored, and the search falls back to the
    // candidates.
    for (const char *unusable : {"", "/nonexistent/env.pem"}) {
        CertFileEnv e(unusable);
        EXPECT_EQ(vesk_ssl_find_system_bundle(candidates), candidates[1]) << unusable;
    }
    {
        CertFileEnv e(nullptr);
        const char *none[] = {missing.c_str(), nullptr};
        vt::LogCapture log;
        EXPECT_EQ(vesk_ssl_find_system_bundle(none), nullptr);
        EXPECT_TRUE(log.contains("SSL: no system CA bundle found in candidates"));
        // A null candidate list also gives null.
        EXPECT_EQ(vesk_ssl_find_system_bundle(nullptr), nullptr);
    }
}

TEST(SslBundle, InitStoresTheSystemBundleAndNeverTheWorkingDirectory)
{
    CertFileEnv e(nullptr);
    vt::TempDir dir;
    // A bundle-named file is planted in the working directory; init must still return the system
    // path, not this file.
    vt::write_file(dir.file("ca-bundle.pem"), "planted");
    std::string cwd = getenv("PWD") ? getenv("PWD") : "/";
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    VESK_CONFIG cfg;
    vesk_config_defaults(&cfg);
    const char *found = vesk_ssl_init(&cfg);
    // The directory is changed back right after init and before any check on its result, so a
    // failed check leaves later tests in the original directory.
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    EXPECT_EQ(cfg.ca_bundle, found);
    ASSERT_NE(found, nullptr) << "the ca-certificates bundle is installed on the build machine";
    EXPECT_STREQ(found, VESK_SSL_BUNDLE_DEBIAN);
    vesk_config_free(&cfg);
}

TEST(SslContext, OfferedContextTrustsTheSystemStore)
{
    VESK_CONFIG cfg;
    vesk_config_defaults(&cfg);
    // An unreadable custom CA is logged and skipped; the context is still created with peer
    // verification.
    cfg.custom_ca_files[0] = strdup("/nonexistent/custom.pem");
    cfg.custom_ca_count = 1;
    vt::LogCapture log;
    SSL_CTX *ctx = vesk_ssl_ctx_new(&cfg, 1);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(SSL_CTX_get_verify_mode(ctx), SSL_VERIFY_PEER);
    EXPECT_TRUE(log.contains("SSL: could not load custom CA: /nonexistent/custom.pem"));
    EXPECT_TRUE(log.contains("SSL: loaded "));
    // Gives a value above -1 for a real context and -1 for a null one, whatever the platform store
    // holds.
    EXPECT_GT(vesk_ssl_load_windows_ca_store(ctx), -1);
    vesk_ssl_ctx_free(&ctx);
    // Freeing sets the pointer to null, so the second free sees null and does nothing.
    EXPECT_EQ(ctx, nullptr);
    vesk_ssl_ctx_free(&ctx);

    // A null configuration with verification off still yields a context.
    SSL_CTX *insecure = vesk_ssl_ctx_new(nullptr, 0);
    ASSERT_NE(insecure, nullptr);
    EXPECT_EQ(SSL_CTX_get_verify_mode(insecure), SSL_VERIFY_NONE);
    EXPECT_TRUE(log.contains("SSL: verification disabled (insecure)"));
    vesk_ssl_ctx_free(&insecure);
    EXPECT_EQ(vesk_ssl_load_windows_ca_store(nullptr), -1);
    vesk_config_free(&cfg);
}

} // namespace
