/* The command line's whole-process cost beside the curl program, side by side in one run against a loopback nginx:
 * a small GET (12 bytes) and a 50 MB body, each a new process from before it is spawned until it is reaped. For
 * each side: wall time (best and median), page faults (from the reaped child's resource use), and the shared
 * libraries the dynamic loader mapped for it (its own LD_DEBUG=libs trace of one more run:
 * the libraries linked in and any opened later, not counting the program itself, the loader and the vDSO), and for
 * the small GET the libraries in its /proc/PID/maps, read while it waits for the answer of a loopback peer that
 * holds it until they are counted.
 * Usage: bench_cli_start [runs] [vesk program]   (default 20 runs, the vesk built beside this benchmark) */
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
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
    /* from /proc/PID/maps while the request waits; 0 when not counted */
    size_t mapped = 0;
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

/* The distinct shared library files mapped into process pid, not counting the loader. */
size_t mapped_libraries(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    const std::regex library("\\.so(\\.[0-9]+)*$");
    std::set<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find('/');
        if (at == std::string::npos)
            continue;
        const std::string path = line.substr(at);
        if (std::regex_search(path, library) && path.find("/ld-linux") == std::string::npos)
            names.insert(path);
    }
    return names.size();
}

/* True when fd has something to read within timeout_ms. */
bool readable(int fd, int timeout_ms)
{
    pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, timeout_ms) == 1;
}

/* A loopback peer that takes one request and holds its answer until the asking process's mapped libraries are
 * counted: every library it loads to send a request is in by then. The argv is made for the peer's URL; the count,
 * or 0 when the process did not ask within 10 s or failed. */
size_t libraries_while_waiting(const std::function<std::vector<std::string>(const std::string &url)> &make_argv)
{
    int port = 0;
    const int listener = bench::loopback_listener(&port);
    if (listener < 0)
        return 0;
    const std::vector<std::string> argv = make_argv("http://127.0.0.1:" + std::to_string(port) + "/held.json");
    std::vector<const char *> args;
    for (const std::string &arg : argv)
        args.push_back(arg.c_str());
    args.push_back(nullptr);
    const pid_t pid = kp_spawn(args.data(), -2, -2, -2);
    size_t count = 0;
    const int c = pid > 0 && readable(listener, 10000) ? accept(listener, nullptr, nullptr) : -1;
    if (c >= 0) {
        std::string got;
        char buf[4096];
        ssize_t n;
        while (got.find("\r\n\r\n") == std::string::npos && readable(c, 10000) && (n = read(c, buf, sizeof(buf))) > 0)
            got.append(buf, (size_t)n);
        if (got.find("\r\n\r\n") != std::string::npos)
            count = mapped_libraries(pid);
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 12\r\n"
                                   "Connection: close\r\n\r\n{\"ok\": true}";
        if (write(c, answer.data(), answer.size()) != (ssize_t)answer.size())
            count = 0;
        close(c);
    }
    close(listener);
    int code = -1;
    if (pid > 0 && kp_wait(pid, 30000, &code) != 1) {
        kp_kill(pid);
        kp_wait(pid, 5000, &code);
        return 0;
    }
    return code == 0 ? count : 0;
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
    printf("%s, %d runs each\n%-36s%10s  %10s   ratio\n", title, runs, "", "vesk run", "curl");
    printf("  %-34s%10.2f  %10.2f   %5.2f\n", "wall time, best (ms)", vesk.best_ms, curl.best_ms,
           vesk.best_ms / curl.best_ms);
    printf("  %-34s%10.2f  %10.2f   %5.2f\n", "wall time, median (ms)", vesk.median_ms, curl.median_ms,
           vesk.median_ms / curl.median_ms);
    printf("  %-34s%10ld  %10ld   %5.2f\n", "page faults (median)", vesk.faults, curl.faults,
           (double)vesk.faults / (double)curl.faults);
    printf("  %-34s%10zu  %10zu\n", "shared libraries loaded (LD_DEBUG)", vesk.libraries, curl.libraries);
    if (vesk.mapped || curl.mapped)
        printf("  %-34s%10zu  %10zu   (while the request waits; not the loader)\n",
               "shared libraries in /proc/PID/maps", vesk.mapped, curl.mapped);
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
    vs.mapped = libraries_while_waiting([&](const std::string &url) {
        const std::string path = dir + "/held-collection.json";
        return write_collection(path, url) ? std::vector<std::string>{program, "run", "-f", path}
                                           : std::vector<std::string>{"false"};
    });
    cs.mapped = libraries_while_waiting(
        [](const std::string &url) { return std::vector<std::string>{"curl", "-s", "-f", url}; });
    nginx.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (!ok)
        return 1;
    print("small GET (12 bytes)", runs, vs, cs);
    print("50 MB body", big_runs, vb, cb);
    return 0;
}
