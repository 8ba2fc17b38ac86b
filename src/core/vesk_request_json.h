/* The JSON form of a request: the object that collection files embed, history lines carry as text and deep
 * copies pass through, with its writer, its reader and the unformatted one-line text. Every object, text and
 * request handed out belongs to the caller. */
#ifndef VESK_REQUEST_JSON_H
#define VESK_REQUEST_JSON_H

#include <cjson/cJSON.h>

#include "vesk_request.h"

/* ---- object form ---- */
/* New object with every member of the request in the fixed order (texts that are unset are left out or
 * written as "", as each member's rule says), or NULL when the object cannot be made. req must not be NULL. */
cJSON *vesk_request_to_json(const VESK_REQUEST *req);
/* New request from an object, or NULL for a NULL or non-object value or no memory. Missing members keep the defaults of
 * vesk_request_new; a number member of another type reads as 0, except JSON true and false (1 and 0); keys
 * are matched without regard to case. An empty "proxy_override" is kept as "" (no proxy for this request). */
VESK_REQUEST *vesk_request_from_json(const cJSON *json);

/* ---- one-line text ---- */
/* The object printed without white space, released with free(); NULL for a NULL request or a failure. */
char *vesk_request_to_json_string(const VESK_REQUEST *req);
/* New request from such a text; NULL when the text is NULL or does not parse. */
VESK_REQUEST *vesk_request_from_json_string(const char *text);

#endif
