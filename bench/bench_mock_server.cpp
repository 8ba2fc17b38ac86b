/* Mock server core under load: wrk against a fixed route on loopback, side by side with nginx serving the same
 * small body with "Connection: close". Prints wrk's report for both.
 * Usage: bench_mock_server [seconds (5)] [connections (4)] */
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "k_mock_server.h"
#include "k_platform.h"

namespace {

const char BODY[] = "Hello from the mock server\n";

// Only GET /hello is filled in; any other request returns with the response left as it came in.
void answer(K_MOCK_REQUEST *req, K_MOCK_RESPONSE *resp, void *)
{
    if (strcmp(req->method, "GET") != 0 || strcmp(req->path, "/hello") != 0)
        return;
    resp->status = 200;
    resp->body = char_to_kstr(BODY);
}

// Finds a port by starting a server on it and freeing it at once; the search starts at a
// clock-derived point between 20000 and 39999 and gives -1 if nothing starts below 65000.
int free_port()
{
    K_MOCK_SERVER *probe = NULL;
    for (int port = 20000 + (int)(kp_monotonic_ns() % 20000); port < 65000; port++) {
        probe = k_mock_server_start((unsigned)port, answer, NULL);
        if (probe) {
            k_mock_server_free(&probe);
            return port;
        }
    }
    return -1;
}

std::string run_wrk(int port, int seconds, int connections, const std::string &dir)
{
    std::string out_path = dir + "/wrk.txt";
    // wrk's output and errors both go to this file, truncated on each call, so the nginx run
    // overwrites the mock server's report after that one has been read back.
    int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::string secs = std::to_string(seconds) + "s";
    std::string conns = std::to_string(connections);
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/hello";
    const char *argv[] = {"wrk", "-t1", "-c", conns.c_str(), "-d", secs.c_str(), "--latency", url.c_str(), NULL};
    pid_t pid = kp_spawn(argv, -1, fd, fd);
    close(fd);
    if (pid <= 0)
        return "wrk could not be started (is the wrk package installed?)\n";
    int code = 0;
    // Waits up to the test length plus 30 seconds; the exit code is not looked at, and whatever
    // the file then holds is returned.
    kp_wait(pid, (seconds + 30) * 1000, &code);
    FILE *f = fopen(out_path.c_str(), "r");
    std::string text;
    char buf[4096];
    size_t n;
    // If the file cannot be opened the result is an empty string.
    while (f && (n = fread(buf, 1, sizeof(buf), f)) > 0)
        text.append(buf, n);
    if (f)
        fclose(f);
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    int seconds = argc > 1 ? atoi(argv[1]) : 5;
    int connections = argc > 2 ? atoi(argv[2]) : 4;
    // SIGPIPE is ignored so that a write to a connection wrk has already closed does not end the
    // process.
    kp_ignore_sigpipe();
    // mkdtemp rewrites the six X characters in place, so dir then names the real directory used
    // for wrk's output and all nginx files.
    char dir[] = "/tmp/vesk-bench-mock-XXXXXX";
    if (!mkdtemp(dir)) {
        perror("mkdtemp");
        return 1;
    }

    /* The mock server core on its own thread. */
    int port = free_port();
    K_MOCK_SERVER *server = k_mock_server_start((unsigned)port, answer, NULL);
    if (!server) {
        fprintf(stderr, "mock server did not start\n");
        return 1;
    }
    // k_mock_server_run blocks on this thread until main calls stop; stop, then join, then free,
    // so the server is not freed while run still uses it.
    std::thread serving([server] { k_mock_server_run(server); });
    printf("== mock server core, GET /hello (%zu-byte body), %d s, %d connections ==\n%s\n", strlen(BODY), seconds,
           connections, run_wrk(port, seconds, connections, dir).c_str());
    k_mock_server_stop(server);
    serving.join();
    k_mock_server_free(&server);

    /* nginx, one worker, the same body, keep-alive off so that every answer says "Connection: close". */
    int nginx_port = free_port();
    std::string d = dir;
    // Logs, pid file and all temp paths point into the directory so nginx writes nowhere else;
    // keepalive_timeout 0 turns keep-alive off. The body drops BODY's newline and adds an escaped
    // one, which nginx turns back into a newline, so both servers send the same bytes.
    std::string conf = "worker_processes 1;\nerror_log " + d + "/error.log;\npid " + d +
                       "/nginx.pid;\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n"
                       "  client_body_temp_path " + d + ";\n  proxy_temp_path " + d + ";\n  fastcgi_temp_path " + d +
                       ";\n  uwsgi_temp_path " + d + ";\n  scgi_temp_path " + d +
                       ";\n  keepalive_timeout 0;\n  server {\n    listen 127.0.0.1:" + std::to_string(nginx_port) +
                       ";\n    location = /hello { default_type text/plain; return 200 \"" +
                       std::string(BODY, strlen(BODY) - 1) + "\\n\"; }\n  }\n}\n";
    std::string conf_path = d + "/nginx.conf";
    // The write counts as done only when it returns 1.
    if (kp_write_file_atomic(conf_path.c_str(), conf.data(), conf.size(), 0600) != 1) {
        fprintf(stderr, "cannot write %s\n", conf_path.c_str());
        return 1;
    }
    // -p makes the directory nginx's prefix, and "daemon off;" keeps it in the foreground, so the
    // spawned pid is the one signalled below.
    const char *nginx_argv[] = {"nginx", "-p", dir, "-c", conf_path.c_str(), "-g", "daemon off;", NULL};
    pid_t nginx = kp_spawn(nginx_argv, -1, -1, -1);
    if (nginx <= 0) {
        fprintf(stderr, "nginx could not be started (is nginx-light installed?)\n");
        return 1;
    }
    // A fixed half-second pause gives nginx time to listen; nothing checks that it is ready.
    kp_sleep_ns(500 * 1000000LL);
    printf("== nginx, one worker, same body, Connection: close, %d s, %d connections ==\n%s\n", seconds, connections,
           run_wrk(nginx_port, seconds, connections, dir).c_str());
    // SIGTERM, then up to five seconds for nginx to exit.
    kill(nginx, SIGTERM);
    int code = 0;
    kp_wait(nginx, 5000, &code);
    return 0;
}
