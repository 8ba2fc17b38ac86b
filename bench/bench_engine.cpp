/* Times the native HTTP engine against the curl program on a loopback nginx, side by side in one run: one
 * 100 MB body (throughput, best of `runs`) and 1,000 sequential small GETs (per-request cost; both sides open
 * a new connection for every request, curl inside one process so that its start-up is not counted 1,000 times).
 * Usage: bench_engine [runs]   (default 3; nginx and its files live in a temporary folder) */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_util.h"
#include "k_platform.h"
#include "vesk_config.h"
#include "vesk_engine.h"
#include "vesk_log.h"
#include "vesk_request.h"

namespace {

using bench::best_ms;
using bench::run_quiet;
using bench::write_file;

constexpr size_t kBigSize = 100u * 1000u * 1000u;
constexpr int kSmallCount = 1000;

int free_port()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (bind(fd, (sockaddr *)&a, sizeof a) == 0 && getsockname(fd, (sockaddr *)&a, &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

bool port_open(int port)
{
    for (int i = 0; i < 200; i++) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons((uint16_t)port);
        bool ok = connect(fd, (sockaddr *)&a, sizeof a) == 0;
        close(fd);
        if (ok)
            return true;
        kp_sleep_ns(50 * 1000000LL);
    }
    return false;
}

/* One GET through the engine; true when it answered 200 with `size` body bytes (any size when 0). */
bool engine_get(const VESK_CONFIG *cfg, const std::string &url, size_t size)
{
    VESK_REQUEST *req = vesk_request_new();
    req->url = char_to_kstr(url.c_str());
    VESK_RESPONSE *resp = nullptr;
    int rc = vesk_request_execute(req, cfg, nullptr, &resp);
    bool ok = rc == 0 && resp->status_code == 200 && resp->body && (size == 0 || resp->body->written == size);
    if (!ok)
        fprintf(stderr, "engine: %s\n", resp && resp->error_msg ? resp->error_msg->data : "unexpected answer");
    vesk_response_free(&resp);
    vesk_request_free(&req);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    int runs = argc > 1 ? atoi(argv[1]) : 3;
    if (runs < 1)
        runs = 1;
    kp_ignore_sigpipe();
    vesk_log_init();

    const std::string dir = bench::http_files("vesk-bench-engine-XXXXXX", kBigSize), www = dir + "/www";
    if (dir.empty())
        return 1;

    const int port = free_port();
    const std::string conf = bench::nginx_conf(dir, port, "root " + www + ";");
    write_file(dir + "/nginx.conf", conf);
    const std::string conf_path = dir + "/nginx.conf", log_path = dir + "/error.log";
    const char *nginx_argv[] = {"nginx", "-p", dir.c_str(), "-c", conf_path.c_str(), "-e", log_path.c_str(), nullptr};
    pid_t nginx = kp_spawn(nginx_argv, -2, -2, -2);
    if (nginx <= 0 || !port_open(port)) {
        fprintf(stderr, "nginx did not start (is nginx-light installed?)\n");
        return 1;
    }

    VESK_CONFIG cfg;
    vesk_config_defaults(&cfg);
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    /* One warm-up each, so that the file is in the page cache for both sides. */
    engine_get(&cfg, base + "/big.bin", kBigSize);
    run_quiet({"curl", "-s", "-o", "/dev/null", base + "/big.bin"});

    double ours_big = best_ms(runs, [&] { return engine_get(&cfg, base + "/big.bin", kBigSize); });
    double curl_big = best_ms(runs, [&] { return run_quiet({"curl", "-s", "-f", "-o", "/dev/null", base + "/big.bin"}); });

    std::string curl_conf;
    for (int i = 0; i < kSmallCount; i++)
        curl_conf += "url = \"" + base + "/small.json\"\noutput = \"/dev/null\"\n";
    write_file(dir + "/curl.conf", curl_conf);
    double ours_small = best_ms(runs, [&] {
        for (int i = 0; i < kSmallCount; i++)
            if (!engine_get(&cfg, base + "/small.json", 0))
                return false;
        return true;
    });
    double curl_small = best_ms(runs, [&] {
        return run_quiet({"curl", "-s", "-f", "-H", "Connection: close", "-K", dir + "/curl.conf"});
    });

    kp_kill(nginx);
    int code;
    kp_wait(nginx, 5000, &code);
    vesk_config_free(&cfg);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);

    if (ours_big < 0 || curl_big < 0 || ours_small < 0 || curl_small < 0) {
        fprintf(stderr, "a run failed\n");
        return 1;
    }
    printf("100 MB body:      engine %8.1f ms (%7.1f MB/s)   curl %8.1f ms (%7.1f MB/s)   ratio %.2f\n", ours_big,
           kBigSize / 1e3 / ours_big, curl_big, kBigSize / 1e3 / curl_big, ours_big / curl_big);
    printf("1,000 small GETs: engine %8.1f ms (%6.1f us each)   curl %8.1f ms (%6.1f us each)   ratio %.2f\n",
           ours_small, ours_small * 1000 / kSmallCount, curl_small, curl_small * 1000 / kSmallCount,
           ours_small / curl_small);
    return 0;
}
