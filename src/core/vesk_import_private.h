/* What the importers share beyond vesk_import.h: setting a request's fields from what a file holds, and adding
 * query entries to a URL the way the source clients send them. C++ only. */
#ifndef VESK_IMPORT_PRIVATE_H
#define VESK_IMPORT_PRIVATE_H

#include <string>
#include <string_view>
#include <vector>

#include "k_str.h"

/* Replace *field (freed) with a copy of value. false without memory, *field then unchanged. */
bool vesk_import_set_text(char **field, std::string_view value);
bool vesk_import_set_kstr(K_STR **field, std::string_view value);
/* Appends part to *body (a new string when *body is NULL). false without memory. */
bool vesk_import_append(K_STR **body, std::string_view part);

/* Keeps the sentence vesk_import_last_error gives and returns it, so the importer logs the same words. */
__attribute__((format(printf, 1, 2))) const char *vesk_import_keep_reason(const char *format, ...);

/* The source clients send enabled query entries in the URL whatever the method: a request without a body would
 * otherwise send them as a form. Built from the URL as written (its "key=value" pieces between "?" and "#"),
 * add() then appends to url each entry that the written query does not already carry, so none is sent twice. */
class VeskQueryAdder {
public:
    explicit VeskQueryAdder(std::string_view written_url);
    /* url has no fragment; a NULL value is the key alone ("key", no "="). */
    void add(std::string &url, const char *key, const char *value);

private:
    std::vector<std::string> pieces_;
};

struct VESK_REQUEST;

/* For a request whose query is listed as parameters beside a URL that carries it as well, as the source clients
 * write it: the URL's copy is cut, so nothing is sent twice, except for a body-less POST, PUT or PATCH, which
 * would send its parameters as a form: there the enabled entries go into the URL (those it does not carry yet)
 * and only the disabled ones stay listed, unsent. Call once the body is known. false without memory. */
bool vesk_import_query_once(struct VESK_REQUEST *req);

#endif
