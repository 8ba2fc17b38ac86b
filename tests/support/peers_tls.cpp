/*
 * Builds the TLS test fixtures with the openssl command-line tool. TestPki::create makes a private
 * CA, signs the leaf certificates through leaf, and then derives the encrypted and combined client
 * files, stopping at the first failure. TlsServerPeer runs openssl s_server on a free loopback
 * port. TlsChoice turns plain settings into the client's set-up callback, which tls_trust_cases
 * pairs with the certificate a peer shows and the expected outcome.
 */
#include "peers_tls.h"

#include "run_capture.h"

namespace vt {

namespace {

/* Runs the openssl tool; empty string when it succeeded. */
std::string run_openssl(const std::vector<std::string> &argv)
{
    // Checked first so a missing tool gives a setup hint rather than the -1 that run_capture
    // returns when it cannot start a program.
    if (find_program("openssl").empty())
        return "test tool 'openssl' is not installed (run scripts/setup.sh)";
    std::string output;
    int code = run_capture(argv, "", &output, 30000);
    if (code == 0)
        return "";
    // The message names the whole command, e.g. "openssl req -x509 ... exited with code 1"; a
    // timeout after 30 s shows as code -1.
    std::string cmd;
    for (const auto &a : argv)
        cmd += a + " ";
    return cmd + "exited with code " + std::to_string(code);
}

// Every key is a fresh EC P-256 key, left unencrypted by -nodes so later steps read it without a
// pass-phrase.
const std::vector<std::string> kNewKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"};

// Appends b to a copy of a, e.g. join({"openssl"}, {"req"}) gives {"openssl", "req"}; nested calls
// build one argv.
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

std::string TestPki::leaf(const std::string &name, const std::string &san, const std::string &ca,
                          const std::string &ca_key, std::string *cert, std::string *key)
{
    *cert = tmp_.file(name + ".crt");
    *key = tmp_.file(name + ".key");
    std::vector<std::string> argv = join({"openssl", "req", "-x509"}, kNewKey);
    // With -CA and -CAkey, req -x509 signs with that CA; with an empty ca the certificate stays
    // self-signed, as for the self pair.
    if (!ca.empty())
        argv = join(argv, {"-CA", ca, "-CAkey", ca_key});
    // The caller's SAN list is what hostname checks match against, and CA:FALSE marks a leaf that
    // cannot sign others.
    argv = join(argv, {"-keyout", *key, "-out", *cert, "-days", "2", "-subj", "/CN=" + name, "-addext",
                       "subjectAltName=" + san, "-addext", "basicConstraints=critical,CA:FALSE"});
    return run_openssl(argv);
}

std::string TestPki::create()
{
    std::string ca_key = tmp_.file("ca.key");
    ca_cert = tmp_.file("ca.crt");
    // The CA comes first because leaf needs its files. Each later step runs only while err is
    // empty, so the first failure is the one returned.
    std::string err = run_openssl(join(join({"openssl", "req", "-x509"}, kNewKey),
                                    {"-keyout", ca_key, "-out", ca_cert, "-days", "2", "-subj", "/CN=Vesk Test CA"}));
    if (err.empty())
        err = leaf("localhost", "DNS:localhost,IP:127.0.0.1,IP:::1", ca_cert, ca_key, &server_cert, &server_key);
    if (err.empty())
        err = leaf("other.test", "DNS:other.test", ca_cert, ca_key, &other_cert, &other_key);
    if (err.empty())
        err = leaf("self", "DNS:localhost,IP:127.0.0.1", "", "", &self_cert, &self_key);
    if (err.empty())
        err = leaf("wild", "DNS:*.wild.test,DNS:f*.part.test", ca_cert, ca_key, &wild_cert, &wild_key);
    // These paths are assigned even after a failure, so they may name files that were never
    // written.
    std::string client_ca_key = tmp_.file("client-ca.key");
    client_ca_cert = tmp_.file("client-ca.crt");
    if (err.empty())
        err = run_openssl(join(join({"openssl", "req", "-x509"}, kNewKey),
                            {"-keyout", client_ca_key, "-out", client_ca_cert, "-days", "2", "-subj",
                             "/CN=Vesk Test Client CA"}));
    if (err.empty())
        err = leaf("client", "DNS:client.test", client_ca_cert, client_ca_key, &client_cert, &client_key);
    std::string unused_cert;
    // Signed by the client CA, but only the key is kept, as client_key_other: a valid key that
    // does not match client_cert.
    if (err.empty())
        err = leaf("client-other", "DNS:client.test", client_ca_cert, client_ca_key, &unused_cert, &client_key_other);
    client_key_encrypted = tmp_.file("client-encrypted.key");
    // The same client key under a pass-phrase, so tests can load it both encrypted and plain.
    if (err.empty())
        err = run_openssl({"openssl", "pkey", "-in", client_key, "-aes256", "-passout", "pass:vesk-test", "-out",
                        client_key_encrypted});
    client_combined = tmp_.file("client-combined.pem");
    if (err.empty() && !write_file(client_combined, read_file(client_cert) + read_file(client_key)))
        err = "cannot write " + client_combined;
    return err;
}

std::string TlsServerPeer::start(const std::string &cert, const std::string &key, const std::string &client_ca)
{
    int port = free_port();
    if (port <= 0)
        return "no free port";
    std::vector<std::string> argv = {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port),
                                     "-cert", cert, "-key", key, "-www", "-quiet"};
    // -Verify demands a client certificate, and -verify_return_error makes a missing or untrusted
    // one end the handshake.
    if (!client_ca.empty())
        argv = join(argv, {"-Verify", "1", "-verify_return_error", "-CAfile", client_ca});
    return proc_.start(argv, port);
}

NETW_TLS_SETUP TlsChoice::setup()
{
    NETW_TLS_SETUP s;
    s.user = this;
    // The lambda captures nothing, so it can serve as a plain function pointer. It finds its
    // TlsChoice through user, so the object must outlive every use of the returned set-up.
    s.apply = [](NETWORK *netw, void *user) {
        TlsChoice *c = static_cast<TlsChoice *>(user);
        c->calls++;
        netw_ssl_set_verify(netw, c->verify);
        if (!c->ca.empty())
            netw_ssl_set_ca(netw, c->ca.c_str(), nullptr);
        return c->result;
    };
    return s;
}

std::vector<TlsTrustCase> tls_trust_cases(const TestPki &pki, const std::string &who)
{
    using C = TlsTrustCase;
    // Each choice is {verify, ca, result}, leaving calls at 0. For example, OTHER names only
    // other.test, so even with the CA trusted the client must fail on the hostname. The cases use
    // result 0 to make the set-up refuse.
    return {
        {"private CA, nothing added", C::SERVER, {1, "", 1}, false, "certificate verify failed"},
        {"private CA added", C::SERVER, {1, pki.ca_cert, 1}, true, ""},
        {"verification off", C::SERVER, {0, "", 1}, true, ""},
        {"self-signed, verification off", C::SELF, {0, "", 1}, true, ""},
        {"other name, CA added", C::OTHER, {1, pki.ca_cert, 1}, false, "hostname mismatch"},
        {"other name, verification off", C::OTHER, {0, "", 1}, true, ""},
        {"set-up refuses", C::SERVER, {1, pki.ca_cert, 0}, false, who + ": TLS set-up refused for localhost:"},
    };
}

} // namespace vt
