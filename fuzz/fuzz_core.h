/* What the targets of the application core share: a response made from a body, and the check that a data file
 * saved, loaded and saved again holds the same values. */
#ifndef VESK_FUZZ_CORE_H
#define VESK_FUZZ_CORE_H

#include <cjson/cJSON.h>

#include "fuzz_support.h"
#include "vesk_collection.h"
#include "vesk_environment.h"
#include "vesk_response.h"

namespace fz {

/* A 200 response holding body, with a Content-Type header when type is given, its body kind and pretty form
 * worked out; the caller frees it. */
inline VESK_RESPONSE *response_with(const std::string &body, const char *type)
{
    VESK_RESPONSE *resp = vesk_response_new();
    resp->status_code = 200;
    if (type) {
        VESK_HEADER *h = (VESK_HEADER *)calloc(1, sizeof *h);
        h->name = strdup("Content-Type");
        h->value = strdup(type);
        h->enabled = 1;
        list_push(resp->headers, h, vesk_header_free);
    }
    char_to_kstr_ex(body.data(), body.size(), &resp->body);
    vesk_response_finalize_body(resp);
    return resp;
}

/* The whole file, "" when it cannot be read. */
inline std::string read_file(const std::string &path)
{
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    fclose(f);
    return out;
}

/* Removes the members whose value is the empty string, at every depth: the loaders read "" as unset, which the
 * writers then leave out, so the first write may hold such members where later ones do not. */
inline void strip_empty_strings(cJSON *json)
{
    cJSON *item = json ? json->child : nullptr;
    while (item) {
        cJSON *next = item->next;
        if (cJSON_IsObject(json) && cJSON_IsString(item) && item->valuestring && !item->valuestring[0])
            cJSON_Delete(cJSON_DetachItemViaPointer(json, item));
        else
            strip_empty_strings(item);
        item = next;
    }
}

/* 1 when two JSON texts hold the same values (members of an object in any order, as the program reads them);
 * with by_line, each line of the two is a JSON text of its own. */
inline bool same_json(const std::string &a, const std::string &b, bool by_line, bool ignore_empty)
{
    if (by_line) {
        const std::vector<std::string> la = split((const uint8_t *)a.data(), a.size(), '\n', SIZE_MAX);
        const std::vector<std::string> lb = split((const uint8_t *)b.data(), b.size(), '\n', SIZE_MAX);
        if (la.size() != lb.size())
            return false;
        for (size_t i = 0; i < la.size(); i++)
            if (!same_json(la[i], lb[i], false, ignore_empty))
                return false;
        return true;
    }
    if (a.empty() || b.empty())
        return a == b;
    cJSON *ja = cJSON_ParseWithLength(a.data(), a.size()), *jb = cJSON_ParseWithLength(b.data(), b.size());
    if (ignore_empty) {
        strip_empty_strings(ja);
        strip_empty_strings(jb);
    }
    const bool same = ja && jb && cJSON_Compare(ja, jb, 1);
    cJSON_Delete(ja);
    cJSON_Delete(jb);
    return same;
}

/* What is saved must be what loads: `first` was written by the program; reload(in, out) loads the file `in` and
 * writes what it loaded to `out` (false when either fails, which is a fault for a file the program wrote).
 * The second write holds the values of the first (empty texts aside) and the third is the second again. */
template <class Reload>
void expect_round_trip(const char *what, const std::string &first, Reload reload, bool by_line = false)
{
    const std::string second = first + ".2", third = first + ".3";
    if (!reload(first, second) || !reload(second, third)) {
        fprintf(stderr, "%s: a file the program wrote does not load or save again\n%s\n", what,
                read_file(first).c_str());
        abort();
    }
    const std::string a = read_file(first), b = read_file(second), c = read_file(third);
    if (!same_json(a, b, by_line, true) || !same_json(b, c, by_line, false)) {
        fprintf(stderr, "%s: the file does not survive a load and a save\n--- written\n%s\n--- loaded and written\n"
                        "%s\n--- once more\n%s\n", what, a.c_str(), b.c_str(), c.c_str());
        abort();
    }
}

inline void collection_round_trip(const VESK_COLLECTION *collection)
{
    const std::string saved = scratch() + "/saved.json";
    if (vesk_collection_save(collection, saved.c_str()) != 0)
        return;
    expect_round_trip("collection", saved, [](const std::string &in, const std::string &out) {
        VESK_COLLECTION *c = vesk_collection_load(in.c_str());
        const bool ok = c && vesk_collection_save(c, out.c_str()) == 0;
        vesk_collection_free(&c);
        return ok;
    });
}

inline void env_round_trip(const VESK_ENV *env)
{
    const std::string saved = scratch() + "/saved-env.json";
    if (vesk_env_save(env, saved.c_str()) != 0)
        return;
    expect_round_trip("environment", saved, [](const std::string &in, const std::string &out) {
        VESK_ENV *e = vesk_env_load(in.c_str());
        const bool ok = e && vesk_env_save(e, out.c_str()) == 0;
        vesk_env_free(&e);
        return ok;
    });
}

} // namespace fz

#endif
