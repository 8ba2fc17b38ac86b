/* The cookie jar file as another program (or a hand) may have left it: loaded, asked for Cookie values and
 * saved again. */
#include <stdint.h>

#include "fuzz_support.h"
#include "vesk_cookie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = fz::input_file(data, size, "cookies.txt");
    VESK_COOKIE_JAR *jar = vesk_cookie_jar_load(path.c_str());
    if (!jar)
        return 0;
    /* Each cookie's own domain and path, and a host below it, so that the matching runs on what was read. */
    std::vector<std::pair<std::string, std::string>> targets;
    for (LIST_NODE *n = jar->cookies ? jar->cookies->start : nullptr; n && targets.size() < 16; n = n->next) {
        const VESK_COOKIE *c = (const VESK_COOKIE *)n->ptr;
        const std::string domain = c->domain ? c->domain : "";
        const std::string path = c->path ? c->path : "/";
        targets.emplace_back(domain, path);
        targets.emplace_back("a." + domain, path + "/x");
    }
    for (const auto &[host, path] : targets) {
        K_STR *value = vesk_cookie_jar_build_header(jar, host.c_str(), path.c_str(), 1);
        free_kstr_nolog(&value);
    }
    const std::string out = fz::scratch() + "/cookies-saved.txt";
    vesk_cookie_jar_save(jar, out.c_str());
    vesk_cookie_jar_free(&jar);
    return 0;
}
