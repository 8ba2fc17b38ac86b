/* Memory of repeated fetches, as the git panel's periodic fetch makes them: one repository handle fetches
 * `count` times (default 1,000) from an origin on loopback, reached by path, over git:// (git daemon) and
 * over HTTP (git http-backend behind the tests' small server). For each it prints the resident set and the
 * heap in use after a warm-up fetch and after the run, and the growth per fetch.
 * The configuration seen is a fixed small one in a temporary HOME, so the figures do not depend on the
 * user's own settings (the library's cost per remote look-up grows with the number of configuration entries).
 * Usage: bench_git_fetch [count] */
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"
#include "k_git.h"
#include "k_platform.h"
#include "peer_process.h"

namespace {

using bench::run_quiet;

bool write_file(const std::string &path, const std::string &data)
{
    return kp_write_file_atomic(path.c_str(), data.data(), data.size(), 0644) == 1;
}

long heap_kib()
{
    struct mallinfo2 mi = mallinfo2();
    return (long)((mi.uordblks + mi.hblkhd) / 1024);
}

struct Figures {
    long rss_before = -1, rss_after = -1, heap_before = -1, heap_after = -1;
    double ms = 0;
    bool ok = false;
};

/* A fresh repository whose origin is `url`: one fetch to warm up, then `count` more. */
Figures measure(const std::string &dir, const std::string &url, int count)
{
    Figures f;
    K_GIT_REPO *repo = k_git_init_ex(dir.c_str(), "main");
    if (!repo || k_git_remote_set_url(repo, url.c_str()) != 0 || k_git_fetch(repo) != 0) {
        fprintf(stderr, "%s: %s\n", url.c_str(), repo ? repo->message : "cannot create the repository");
        if (repo)
            k_git_close(&repo);
        return f;
    }
    malloc_trim(0);
    f.rss_before = bench::rss_kib();
    f.heap_before = heap_kib();
    int64_t t0 = kp_monotonic_ns();
    for (int i = 0; i < count; i++) {
        if (k_git_fetch(repo) != 0) {
            fprintf(stderr, "%s: fetch %d: %s\n", url.c_str(), i + 1, repo->message);
            k_git_close(&repo);
            return f;
        }
    }
    f.ms = (double)(kp_monotonic_ns() - t0) / 1e6;
    malloc_trim(0);
    f.rss_after = bench::rss_kib();
    f.heap_after = heap_kib();
    f.ok = true;
    k_git_close(&repo);
    return f;
}

void report(const char *label, const Figures &f, int count)
{
    if (!f.ok) {
        printf("%-22s failed\n", label);
        return;
    }
    printf("%-22s RSS %7ld -> %7ld KiB (%+8ld)   heap %7ld -> %7ld KiB (%+8ld, %6.2f KiB/fetch)   %6.2f ms/fetch\n",
           label, f.rss_before, f.rss_after, f.rss_after - f.rss_before, f.heap_before, f.heap_after,
           f.heap_after - f.heap_before, (double)(f.heap_after - f.heap_before) / count, f.ms / count);
}

} // namespace

int main(int argc, char **argv)
{
    int count = argc > 1 ? atoi(argv[1]) : 1000;
    if (count < 1)
        count = 1;
    kp_ignore_sigpipe();

    char tmpl[] = "/tmp/vesk-bench-git-XXXXXX";
    if (!mkdtemp(tmpl)) {
        perror("mkdtemp");
        return 1;
    }
    const std::string dir = tmpl, home = dir + "/home", root = dir + "/served", origin = root + "/origin.git",
                      seed = dir + "/seed";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(root);
    // Before the library reads any configuration: only this HOME's small one counts.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/xdg").c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    write_file(home + "/.gitconfig", "[user]\n\tname = Bench\n\temail = bench@example.invalid\n[init]\n"
                                     "\tdefaultBranch = main\n[core]\n\tautocrlf = false\n[pull]\n\tff = only\n"
                                     "[gc]\n\tauto = 0\n");
    bool ok = run_quiet({"git", "init", "-q", "--bare", origin}) && run_quiet({"git", "clone", "-q", origin, seed});
    for (int i = 0; ok && i < 20; i++) {
        std::string name = "requests/r" + std::to_string(i) + ".json";
        std::filesystem::create_directories(seed + "/requests");
        ok = write_file(seed + "/" + name, "{\"url\": \"http://example.invalid/" + std::to_string(i) + "\"}\n") &&
             run_quiet({"git", "-C", seed, "add", "-A"}) &&
             run_quiet({"git", "-C", seed, "commit", "-q", "-m", "request " + std::to_string(i)});
    }
    ok = ok && run_quiet({"git", "-C", seed, "push", "-q", "origin", "main"});
    if (!ok) {
        fprintf(stderr, "cannot build the origin repository with the git program\n");
        return 1;
    }

    // Both servers lead a process group of their own, so stopping one also ends the workers it forked.
    const int git_port = vt::free_port(), http_port = vt::free_port();
    vt::PeerProcess daemon, http;
    std::string daemon_error =
        daemon.start({"git", "daemon", "--reuseaddr", "--listen=127.0.0.1", "--port=" + std::to_string(git_port),
                      "--base-path=" + root, "--export-all", root},
                     git_port);
    std::string http_error =
        http.start({"/usr/bin/python3", std::string(VESK_SOURCE_DIR) + "/tests/support/git_http_peer.py", "--port",
                    std::to_string(http_port), "--root", root, "--log", dir + "/http.log"},
                   http_port);

    printf("%d fetches of an unchanged origin (after one warm-up fetch), one handle each:\n", count);
    report("path", measure(dir + "/by-path", origin, count), count);
    if (daemon_error.empty())
        report("git:// (git daemon)",
               measure(dir + "/by-git", "git://127.0.0.1:" + std::to_string(git_port) + "/origin.git", count), count);
    else
        printf("%-22s skipped: %s\n", "git:// (git daemon)", daemon_error.c_str());
    if (http_error.empty())
        report("http (http-backend)",
               measure(dir + "/by-http", "http://127.0.0.1:" + std::to_string(http_port) + "/origin.git", count),
               count);
    else
        printf("%-22s skipped: %s\n", "http (http-backend)", http_error.c_str());
    daemon.stop();
    http.stop();

    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
