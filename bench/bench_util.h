/* Small helpers the benchmark programs share: best-of-n timing and running a peer program quietly. */
#ifndef VESK_BENCH_UTIL_H
#define VESK_BENCH_UTIL_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "k_platform.h"

namespace bench {

/* Median, 95th percentile and worst of a series of times. */
struct Stats {
    double median = 0, p95 = 0, max = 0;
};

inline Stats stats(std::vector<double> v)
{
    Stats s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.median = v[v.size() / 2];
    s.p95 = v[std::min(v.size() - 1, (size_t)((double)v.size() * 0.95))];
    s.max = v.back();
    return s;
}

/* The fastest of `runs` calls of fn in milliseconds, or -1 as soon as one call fails. */
inline double best_ms(int runs, const std::function<bool()> &fn)
{
    double best = -1;
    for (int i = 0; i < runs; i++) {
        int64_t t0 = kp_monotonic_ns();
        if (!fn())
            return -1;
        double ms = (double)(kp_monotonic_ns() - t0) / 1e6;
        if (best < 0 || ms < best)
            best = ms;
    }
    return best;
}

/* A socket listening on a free loopback port, the port in *port; -1 when it could not be made. */
inline int loopback_listener(int *port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (fd >= 0 && bind(fd, (sockaddr *)&a, sizeof(a)) == 0 && listen(fd, 4) == 0 &&
        getsockname(fd, (sockaddr *)&a, &len) == 0) {
        *port = ntohs(a.sin_port);
        return fd;
    }
    if (fd >= 0)
        close(fd);
    return -1;
}

/* VmRSS of this process in KiB, or -1. */
inline long rss_kib()
{
    FILE *f = fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kib = -1;
    while (fgets(line, sizeof line, f))
        if (strncmp(line, "VmRSS:", 6) == 0)
            kib = strtol(line + 6, nullptr, 10);
    fclose(f);
    return kib;
}

/* Runs a program with its output thrown away; true when it exits with a code from 0 to ok_max_code. */
inline bool run_quiet(const std::vector<std::string> &argv, int ok_max_code = 0)
{
    std::vector<const char *> args;
    for (const std::string &a : argv)
        args.push_back(a.c_str());
    args.push_back(nullptr);
    pid_t pid = kp_spawn(args.data(), -2, -2, -2);
    int code = -1;
    return pid > 0 && kp_wait(pid, 600000, &code) == 1 && code >= 0 && code <= ok_max_code;
}

/* Runs a program with its standard output collected (standard error passes through); false when it cannot
 * start, does not end within timeout_ms or exits with another code than 0. */
inline bool run_output(const std::vector<std::string> &argv, std::string *out, int timeout_ms = 600000)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    std::vector<const char *> args;
    for (const std::string &a : argv)
        args.push_back(a.c_str());
    args.push_back(nullptr);
    const pid_t pid = kp_spawn(args.data(), -2, fds[1], -1);
    close(fds[1]);
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out->append(buf, (size_t)n);
    close(fds[0]);
    int code = -1;
    return pid > 0 && kp_wait(pid, timeout_ms, &code) == 1 && code == 0;
}

inline bool write_file(const std::string &path, const std::string &data)
{
    return kp_write_file_atomic(path.c_str(), data.data(), data.size(), 0644) == 1;
}

/* A new folder under /tmp (named from `prefix`, which ends in XXXXXX) whose www/ holds the files the HTTP
 * benchmarks fetch: big.bin (big_size bytes of letters that do not repeat for a long stretch) and small.json (12
 * bytes). Its path, or empty after saying why not. */
inline std::string http_files(const char *prefix, size_t big_size)
{
    std::string tmpl = std::string("/tmp/") + prefix;
    if (!mkdtemp(tmpl.data())) {
        perror("mkdtemp");
        return "";
    }
    const std::string www = tmpl + "/www";
    std::string big(big_size, '\0');
    for (size_t i = 0; i < big.size(); i++)
        big[i] = (char)('a' + (i * 7 + i / 4096) % 26);
    if (kp_mkdir(www.c_str(), 0700) != 1 || !write_file(www + "/big.bin", big) ||
        !write_file(www + "/small.json", "{\"ok\": true}")) {
        fprintf(stderr, "cannot write the files in %s\n", www.c_str());
        return "";
    }
    return tmpl;
}

/* nginx's configuration for one worker in the foreground on 127.0.0.1:port with its own files in dir; `server`
 * goes into the server block (for example "root /srv/www;"). */
inline std::string nginx_conf(const std::string &dir, int port, const std::string &server)
{
    return "daemon off;\nmaster_process off;\nworker_processes 1;\nerror_log " + dir + "/error.log;\npid " + dir +
           "/nginx.pid;\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n  client_body_temp_path " +
           dir + "/body;\n  proxy_temp_path " + dir + "/proxy;\n  fastcgi_temp_path " + dir +
           "/fcgi;\n  uwsgi_temp_path " + dir + "/uwsgi;\n  scgi_temp_path " + dir +
           "/scgi;\n  sendfile on;\n  default_type application/octet-stream;\n  server {\n    listen 127.0.0.1:" +
           std::to_string(port) + ";\n    " + server + "\n  }\n}\n";
}

/* The X server of a benchmark that draws on a display: DISPLAY as given, else the tests' Xvfb with its window
 * manager, started by ensure() and stopped with the object. */
struct XServer {
    std::string dir;
    XServer() = default;
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;
    ~XServer()
    {
        if (!dir.empty())
            run_quiet({VESK_SOURCE_DIR "/scripts/xserver.sh", "stop", dir});
    }
    bool ensure()
    {
        if (getenv("DISPLAY") && *getenv("DISPLAY"))
            return true;
        char tmpl[] = "/tmp/bench_xserver.XXXXXX";
        if (!mkdtemp(tmpl))
            return false;
        dir = tmpl;
        if (!run_quiet({VESK_SOURCE_DIR "/scripts/xserver.sh", "start", dir}))
            return false;
        FILE *f = fopen((dir + "/display").c_str(), "r");
        int number = -1;
        const bool ok = f && fscanf(f, "%d", &number) == 1;
        if (f)
            fclose(f);
        if (ok)
            setenv("DISPLAY", (":" + std::to_string(number)).c_str(), 1);
        return ok;
    }
};

} // namespace bench

#endif
