/* Set-Cookie values as a server sends them: the first line is the host that answered, every further line one
 * Set-Cookie value. The jar then builds the Cookie values it would send, is saved and read back. */
#include <stdint.h>

#include "fuzz_support.h"
#include "vesk_cookie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text = fz::text(data, size);
    const std::vector<std::string> lines = fz::split((const uint8_t *)text.data(), text.size(), '\n', 64);
    const std::string &host = lines[0];

    VESK_COOKIE_JAR *jar = vesk_cookie_jar_new();
    for (size_t i = 1; i < lines.size(); i++) {
        vesk_cookie_jar_add_from_header(jar, lines[i].c_str(), host.c_str());
        _cookie_parse_date(lines[i].c_str());
    }
    for (int https = 0; https < 2; https++) {
        K_STR *value = vesk_cookie_jar_build_header(jar, host.c_str(), "/", https);
        free_kstr_nolog(&value);
        value = vesk_cookie_jar_build_header(jar, host.c_str(), "/a/b", https);
        free_kstr_nolog(&value);
    }
    const std::string path = fz::scratch() + "/jar.txt";
    if (vesk_cookie_jar_save(jar, path.c_str()) == 0) {
        VESK_COOKIE_JAR *again = vesk_cookie_jar_load(path.c_str());
        vesk_cookie_jar_free(&again);
    }
    vesk_cookie_jar_free(&jar);
    return 0;
}
