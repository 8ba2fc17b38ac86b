/*
 * Starts the WebSocket echo and event-stream servers as Python scripts from the source tree, run
 * by the system interpreter on a free loopback port, with TLS options when a certificate is given.
 * The echo peer is handed a file in its temporary folder that close_seen polls for "path code"
 * lines. The event-stream peer works from the caller's folder, where last_request reads the stored
 * request head.
 */
#include "peers_ws_sse.h"

#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

#include "test_env.h"

namespace vt {

namespace {

/* Debian's Python modules belong to the system interpreter, whatever python3 comes first on PATH. */
const char SYSTEM_PYTHON[] = "/usr/bin/python3";

std::string script(const char *name)
{
    return std::string(VESK_SOURCE_DIR) + "/tests/support/" + name;
}

std::string with_tls(std::vector<std::string> argv, const std::string &cert, const std::string &key,
                     PeerProcess &proc, int port)
{
    // Only cert is tested: a certificate with an empty key still adds both options.
    if (!cert.empty()) {
        argv.insert(argv.end(), {"--cert", cert, "--key", key});
    }
    /* A loaded machine can take long to start an interpreter and import its modules. */
    return proc.start(argv, port, "", 45000);
}

} // namespace

std::string WsEchoPeer::start(const std::string &cert, const std::string &key, double ping_interval_s,
                              double ping_timeout_s)
{
    int port = free_port();
    if (port <= 0)
        return "no free port";
    std::vector<std::string> argv = {SYSTEM_PYTHON, script("ws_echo_peer.py"), "--port", std::to_string(port),
                                     "--closes", dir_.file("closes.txt")};
    // std::to_string of a double gives six decimals, e.g. 0.5 becomes "0.500000".
    if (ping_interval_s > 0)
        argv.insert(argv.end(), {"--ping-interval", std::to_string(ping_interval_s), "--ping-timeout",
                                 std::to_string(ping_timeout_s)});
    return with_tls(argv, cert, key, proc_, port);
}

std::string WsEchoPeer::close_seen(const std::string &path, int wait_ms) const
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
        std::istringstream lines(read_file(dir_.file("closes.txt")));
        std::string line;
        while (std::getline(lines, line)) {
            // The path must be followed by a space, so "/a 1000" yields "1000" for /a while "/ab
            // 1000" does not match; the first matching line wins.
            if (line.size() > path.size() && line.compare(0, path.size() + 1, path + " ") == 0)
                return line.substr(path.size() + 1);
        }
        // The file is scanned before the deadline is checked, so even wait_ms 0 reads it once.
        if (std::chrono::steady_clock::now() >= until)
            return "";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string SseFixturePeer::start(const std::string &folder, const std::string &cert, const std::string &key)
{
    // Stored before the port check, so last_request still has the folder when start fails.
    folder_ = folder;
    int port = free_port();
    if (port <= 0)
        return "no free port";
    std::vector<std::string> argv = {SYSTEM_PYTHON, script("sse_peer.py"), "--port", std::to_string(port), "--dir",
                                     folder};
    return with_tls(argv, cert, key, proc_, port);
}

std::string SseFixturePeer::last_request() const
{
    return read_file(folder_ + "/last_request.txt");
}

} // namespace vt
