/*
 * Starts nginx for HTTP tests from a configuration written into the object's temporary folder. One
 * plain and one TLS server block always exist, plus a third TLS block that verifies client
 * certificates against client_ca when one is given; all serve root_ and the same redirect.
 * PeerProcess waits for the plain port, then the TLS port is awaited separately, and any error
 * carries nginx's error log.
 */
#include "peers_nginx.h"

#include <sys/stat.h>
#include <unistd.h>

namespace vt {

std::string NginxPeer::start(const std::string &server_cert, const std::string &server_key,
                             const std::string &client_ca)
{
    // nginx is taken from PATH, else from /usr/sbin/nginx; the same choice is made again when the
    // command line is built.
    if (find_program("nginx").empty() && access("/usr/sbin/nginx", X_OK) != 0)
        return "test peer 'nginx' is not installed (run scripts/setup.sh)";
    root_ = dir_.file("www");
    mkdir(root_.c_str(), 0755);
    port_ = free_port();
    tls_port_ = free_port();
    // Without a CA the third port is 0, and its server block is left out below.
    client_cert_port_ = client_ca.empty() ? 0 : free_port();
    // A clash between the plain and TLS ports counts as no free port.
    if (port_ <= 0 || tls_port_ <= 0 || client_cert_port_ < 0 || tls_port_ == port_)
        return "no free port";
    const std::string d = dir_.path();
    std::string tls = "    ssl_certificate " + server_cert + ";\n    ssl_certificate_key " + server_key + ";\n";
    std::string common = "    root " + root_ + ";\n    location = /redirect-to-small { return 302 /small.json; }\n";
    // daemon off and master_process off keep one foreground process for PeerProcess to watch; the
    // pid file, error log and every temp path live under the folder, so nginx writes nothing
    // outside it.
    std::string conf =
        "daemon off;\nmaster_process off;\nworker_processes 1;\nerror_log " + d + "/error.log;\npid " + d +
        "/nginx.pid;\nevents { worker_connections 512; }\nhttp {\n  access_log off;\n"
        "  client_body_temp_path " + d + "/body;\n  proxy_temp_path " + d + "/proxy;\n  fastcgi_temp_path " + d +
        "/fastcgi;\n  uwsgi_temp_path " + d + "/uwsgi;\n  scgi_temp_path " + d + "/scgi;\n"
        "  types { application/json json; text/plain txt; application/octet-stream bin; }\n"
        "  default_type application/octet-stream;\n  sendfile on;\n"
        "  gzip on;\n  gzip_min_length 1;\n  gzip_types application/json text/plain;\n"
        "  server {\n    listen 127.0.0.1:" + std::to_string(port_) + ";\n" + common + "  }\n"
        "  server {\n    listen 127.0.0.1:" + std::to_string(tls_port_) + " ssl;\n" + tls + common + "  }\n";
    if (client_cert_port_)
        conf += "  server {\n    listen 127.0.0.1:" + std::to_string(client_cert_port_) + " ssl;\n" + tls +
                "    ssl_client_certificate " + client_ca + ";\n    ssl_verify_client on;\n" + common + "  }\n";
    conf += "}\n";
    std::string path = dir_.file("nginx.conf");
    if (!write_file(path, conf))
        return "cannot write " + path;
    std::string err = proc_.start({find_program("nginx").empty() ? "/usr/sbin/nginx" : "nginx", "-p", d, "-c", path,
                                   "-e", d + "/error.log"},
                                  port_, dir_.file("nginx.out"));
    // The TLS port gets 10 s of its own after the plain port answered; on any error the error log
    // is appended to the message.
    if (err.empty() && !wait_port(tls_port_, 10000))
        err = "nginx TLS port did not open";
    if (!err.empty())
        err += "\n" + read_file(d + "/error.log");
    return err;
}

} // namespace vt
