/* The command line's whole-process cost beside the curl program, side by side in one run against a loopback nginx:
 * a small GET (12 bytes) and a 50 MB body, each a new process from before it is spawned until it is reaped. For
 * each side: wall time (best and median), page faults (from the reaped child's resource use), and the shared
 * libraries the dynamic loader mapped for it (its own LD_DEBUG=libs trace of one more run:
 * the libraries linked in and any opened later, not counting the program itself, the loader and the vDSO).
 * Usage: bench_cli_start [runs] [vesk program]   (default 20 runs, the vesk built beside this benchmark) */
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "bench_util.h"
#include "k_platform.h"
#include "peer_process.h"
#include "vesk_collection.h"
#include "vesk_request.h"

namespace {

constexpr size_t kBigSize = 50u * 1000u * 1000u;
/* The 50 MB runs are fewer: each moves the whole body twice. */
constexpr int kBigRunsDivisor = 4;

struct Figures {
    double best_ms = -1, median_ms = -1;
    long faults = -1;
    size_t libraries = 0;
};

template <typename T> T median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/* One run with its output thrown away; false when it cannot start or does not exit with 0. */
bool run_once(const std::vector<std::string> &argv, double *ms, rusage *use)
{
    std::vector<const char *> args;
    for (const std::string &a : argv)
        args.push_back(a.c_str());
    args.push_back(nullptr);
    const int64_t t0 = kp_monotonic_ns();
    const pid_t pid = kp_spawn(args.data(), -2, -2, -2);
    int status = 0;
    if (pid <= 0 || wait4(pid, &status, 0, use) != pid)
        return false;
    *ms = (double)(kp_monotonic_ns() - t0) / 1e6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/* The distinct library files in the loader's trace files under dir. */
size_t traced_libraries(const std::string &dir)
{
    std::set<std::string> names;
    const std::regex file_line("(?:trying file=|calling init: )([^ \n]+)");
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path());
        const std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (std::sregex_iterator m(trace.begin(), trace.end(), file_line), end; m != end; ++m)
            names.insert((*m)[1].str());
    }
    return names.size();
}

/* `runs` timed runs after one warm-up, then one traced run; false when any run fails. */
bool measure(const std::vector<std::string> &argv, int runs, const std::string &trace_dir, Figures *f)
{
    std::vector<double> ms;
    std::vector<long> faults;
    for (int i = 0; i <= runs; i++) {
        double t;
        rusage use{};
        if (!run_once(argv, &t, &use)) {
            fprintf(stderr, "failed: %s\n", argv[0].c_str());
            return false;
        }
        if (i == 0)
            continue;
        ms.push_back(t);
        faults.push_back(use.ru_minflt + use.ru_majflt);
    }
    f->best_ms = *std::min_element(ms.begin(), ms.end());
    f->median_ms = median(ms);
    f->faults = median(faults);

    std::filesystem::create_directories(trace_dir);
    setenv("LD_DEBUG", "libs", 1);
    setenv("LD_DEBUG_OUTPUT", (trace_dir + "/ld").c_str(), 1);
    double t;
    rusage use{};
    const bool ok = run_once(argv, &t, &use);
    unsetenv("LD_DEBUG");
    unsetenv("LD_DEBUG_OUTPUT");
    f->libraries = traced_libraries(trace_dir);
    return ok;
}

/* A collection whose first request GETs url. */
bool write_collection(const std::string &path, const std::string &url)
{
    VESK_COLLECTION *c = vesk_collection_new("Bench");
    VESK_REQUEST *req = vesk_request_new();
    req->url = char_to_kstr(url.c_str());
    const bool ok = vesk_folder_add_request(vesk_collection_add_folder(c, "F"), req) == 1 &&
                    vesk_collection_save(c, path.c_str()) == 0;
    vesk_collection_free(&c);
    return ok;
}

void print(const char *title, int runs, const Figures &vesk, const Figures &curl)
{
    printf("%s, %d runs each\n                                  vesk run        curl   ratio\n", title, runs);
    printf("  wall time, best (ms)          %10.2f  %10.2f   %5.2f\n", vesk.best_ms, curl.best_ms,
           vesk.best_ms / curl.best_ms);
    printf("  wall time, median (ms)        %10.2f  %10.2f   %5.2f\n", vesk.median_ms, curl.median_ms,
           vesk.median_ms / curl.median_ms);
    printf("  page faults (median)          %10ld  %10ld   %5.2f\n", vesk.faults, curl.faults,
           (double)vesk.faults / (double)curl.faults);
    printf("  shared libraries mapped       %10zu  %10zu\n", vesk.libraries, curl.libraries);
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = std::max(argc > 1 ? atoi(argv[1]) : 20, kBigRunsDivisor);
    const std::string program = argc > 2 ? argv[2] : VESK_PROGRAM;
    kp_ignore_sigpipe();

    const std::string dir = bench::http_files("vesk-bench-cli-XXXXXX", kBigSize), www = dir + "/www";
    if (dir.empty() || kp_mkdir((dir + "/home").c_str(), 0700) != 1)
        return 1;

    const int port = vt::free_port();
    bench::write_file(dir + "/nginx.conf", bench::nginx_conf(dir, port, "root " + www + ";"));
    vt::PeerProcess nginx;
    const std::string started =
        nginx.start({"nginx", "-p", dir, "-c", dir + "/nginx.conf", "-e", dir + "/error.log"}, port);
    if (!started.empty()) {
        fprintf(stderr, "nginx: %s (is nginx-light installed?)\n", started.c_str());
        return 1;
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    /* the program's data folder is the benchmark's own */
    setenv("XDG_CONFIG_HOME", (dir + "/home").c_str(), 1);
    unsetenv("APPDATA");
    if (!write_collection(dir + "/small-collection.json", base + "/small.json") ||
        !write_collection(dir + "/big-collection.json", base + "/big.bin")) {
        fprintf(stderr, "cannot write the collections\n");
        return 1;
    }

    printf("vesk: %s\n", program.c_str());
    Figures vs, cs, vb, cb;
    const int big_runs = runs / kBigRunsDivisor;
    const bool ok =
        measure({program, "run", "-f", dir + "/small-collection.json"}, runs, dir + "/trace-vesk-small", &vs) &&
        measure({"curl", "-s", "-f", base + "/small.json"}, runs, dir + "/trace-curl-small", &cs) &&
        measure({program, "run", "-f", dir + "/big-collection.json"}, big_runs, dir + "/trace-vesk-big", &vb) &&
        measure({"curl", "-s", "-f", base + "/big.bin"}, big_runs, dir + "/trace-curl-big", &cb);
    nginx.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (!ok)
        return 1;
    print("small GET (12 bytes)", runs, vs, cs);
    print("50 MB body", big_runs, vb, cb);
    return 0;
}
