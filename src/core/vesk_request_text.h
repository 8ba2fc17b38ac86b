/* The HTTP/1.1 text of one exchange of the native engine: request line, Host, the user's headers, the engine's
 * own headers and the body, written into one new K_STR that the caller owns and sends in one call. */
#ifndef VESK_REQUEST_TEXT_H
#define VESK_REQUEST_TEXT_H

#include <stddef.h>

#include <string>

#include "k_str.h"
#include "k_url.h"
#include "vesk_request.h"

struct HASH_TABLE;

/* Host written when the URL names none. */
#define VESK_LOOPBACK_HOST "localhost"
/* Longest multipart boundary taken from a body's first line. */
#define VESK_REQUEST_TEXT_MAX_BOUNDARY 127
/* Room for the error text of vesk_request_text_build. */
#define VESK_REQUEST_TEXT_ERROR_SIZE 256
/* Error text when memory runs out. */
#define VESK_REQUEST_TEXT_NO_MEMORY "Failed to build HTTP request"

/* The complete request for req sent to url (the parsed, expanded URL), with parameter keys and values, header
 * values (but not literal ones) and the body expanded against vars (NULL expands nothing; a built multipart
 * body is never expanded again). Bodies are bytes: NUL bytes are sent and counted. An enabled user header named
 * Host, Content-Type or User-Agent replaces the engine's own line, and a user Content-Length gives way to the
 * engine's when the engine sends a body. NULL, with a sentence in error, when memory runs out or when a method,
 * request target, header name or header value holds a character that would break the request's framing (CR,
 * LF, other controls). */
K_STR *vesk_request_text_build(const VESK_REQUEST *req, struct HASH_TABLE *vars, const K_URL *url, char *error,
                               size_t error_size);

/* {{name}} expansion and percent-encoding shared by both backends, so that the curl command and the native
 * request carry the same bytes. Missing texts expand to nothing; running out of memory throws std::bad_alloc. */
std::string vesk_text_expand(const char *text, struct HASH_TABLE *vars);
/* As vesk_text_expand for bytes that may hold NUL: each NUL-free run is expanded on its own, the NULs are kept. */
std::string vesk_text_expand_bytes(const K_STR *text, struct HASH_TABLE *vars);
std::string vesk_text_url_encode(const std::string &text);
/* The value a request header sends: expanded, or as it stands when it is marked literal. */
std::string vesk_header_value(const VESK_HEADER *header, struct HASH_TABLE *vars);

#endif
