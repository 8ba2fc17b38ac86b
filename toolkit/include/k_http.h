/* Stateless HTTP helpers for servers and clients: percent coding, picking a raw request apart, form data,
 * content types, status texts and classes, HTTP dates, whole responses and gzip/deflate inflation. Texts and
 * K_STRs they hand out are new and belong to the caller (free / free_kstr / destroy_ht); content-type and
 * reason texts are constants. */
#ifndef K_HTTP_H
#define K_HTTP_H

#include <stddef.h>

#include "k_hash.h"
#include "k_list.h"
#include "k_str.h"

/* ---- capacities ---- */
#define NETW_HTTP_CONTENT_TYPE_SIZE 256 /* bytes of NETW_HTTP_INFO.content_type, NUL included */
#define NETW_HTTP_GUESS_NAME_MAX 1023   /* characters of a name netw_guess_http_content_type looks at */
#define NETW_HTTP_DATE_SIZE 30          /* "Sun, 06 Nov 1994 08:49:37 GMT" and its NUL */
#define NETW_HTTP_FORM_BUCKETS 32       /* buckets of the table netw_parse_post_data makes */
#define NETW_HTTP_ENCODING_MAX 31       /* characters of a Content-Encoding value looked at */
#define NETW_HTTP_INFLATE_MIN 4096      /* first output buffer of an inflation, in bytes */

/* What netw_extract_http_info finds in a raw request. A zeroed record is the starting value. */
typedef struct NETW_HTTP_INFO {
    char content_type[NETW_HTTP_CONTENT_TYPE_SIZE]; /* "text/plain" when the request names none */
    size_t content_length;                          /* 0 when absent, (size_t)-1 when out of range */
    char *body;                                     /* heap copy of the body present, or NULL */
    char *type;                                     /* heap copy of the method word, or NULL */
} NETW_HTTP_INFO;

/* ---- percent coding ---- */
/* Length of the encoded form without its NUL; 0 for NULL. Letters, digits and "-._~" stay, any other byte
 * becomes %XX (upper-case hexadecimal). */
size_t netw_calculate_urlencoded_size(const unsigned char *str, size_t len);
char *netw_urlencode(const unsigned char *str, size_t len);
/* "%XX" (either case) becomes its byte and "+" a space; anything else, a broken escape too, is copied. */
char *netw_urldecode(const char *str);

/* ---- raw requests ---- */
/* The characters before the first space, or NULL when there is none. */
char *netw_extract_http_request_type(const char *request);
NETW_HTTP_INFO netw_extract_http_info(const char *request);
int netw_http_info_free(NETW_HTTP_INFO *http_info);
/* Copies the request target (between the first two spaces) into url; "/" and 0 when there is none. */
int netw_get_url_from_http_request(const char *request, char *url, size_t size);
/* key=value pairs split at '&' into a new table; values are percent-decoded, keys are not. */
HASH_TABLE *netw_parse_post_data(const char *post_data);
/* Content type from the extension of a URL or file name (the query cut off, case kept); "unknown" when the
 * extension is not known. */
const char *netw_guess_http_content_type(const char *url);

/* ---- status codes ---- */
/* The reason phrase of 200, 204, 304, 404 and 500; "Unknown" for any other code. Never NULL. */
const char *netw_http_status_reason(int status_code);
/* 1 to 5 for 100..599, else 0. */
int netw_http_status_class(int status_code);
int netw_http_is_informational(int status_code);
int netw_http_is_success(int status_code);
int netw_http_is_redirect(int status_code);
int netw_http_is_client_error(int status_code);
int netw_http_is_server_error(int status_code);
/* The code of a head's status line "HTTP/<version> <3 digits>[ <reason>]", or -1 when the head does not
 * begin with one. Only the first line counts: a "101" or "200" elsewhere in the head means nothing. */
int netw_http_status_code(const char *head);

/* ---- header texts ---- */
/* 1 when the first len bytes hold no control character (CR, LF, NUL, DEL, ...), a horizontal tab being
 * allowed when allow_tab is set: such a text cannot add or cut lines of a request or response head. */
int netw_http_header_safe(const char *text, size_t len, int allow_tab);

/* ---- responses ---- */
/* The current time as "%a, %d %b %Y %H:%M:%S GMT" in UTC with English names, whatever the locale. */
int netw_get_http_date(char *buffer, size_t buffer_size);
/* Replaces (or creates) *http_response with a whole "Connection: close" response. additional_headers is put
 * in as given: empty, or whole lines each ending in CR LF. */
int netw_build_http_response(K_STR **http_response, int status_code, const char *server_name,
                             const char *content_type, const char *additional_headers, K_STR *body);

/* ---- content coding ---- */
/* *out := the body inflated by its Content-Encoding (gzip, or deflate raw or zlib-wrapped), or a copy of it
 * for any other coding. 0 on success, -1 on failure (*out NULL). */
int netw_http_decompress_body(K_STR *body, const char *content_encoding, K_STR **out);
/* Inflates one whole stream with the zlib window bits given (31 gzip, -15 raw, 15 zlib). A stream that stops
 * before its end fails. 0 with *out set, -1 with *out NULL. */
int _netw_inflate_to_kstr(const unsigned char *data, size_t len, int window_bits, K_STR **out);


/* ---- multipart/form-data bodies ----
 * A parsed body is a LIST of K_HTTP_MULTIPART_PART pointers in body order, each released with the list
 * (k_http_multipart_list_free). Boundaries are 1 to 253 characters. */
typedef struct K_HTTP_MULTIPART_PART {
    char *name;         /* form field name, "" when absent */
    char *filename;     /* "" when absent */
    char *content_type; /* the part's Content-Type value, "" when absent */
    K_STR *body;        /* the part's bytes (NUL bytes kept); empty when it has none */
    char *extra;        /* written raw after the Content-Disposition parameters by the builder; NULL from the parser */
} K_HTTP_MULTIPART_PART;

/* New LIST of parts (empty when the body holds no delimiter), or NULL for bad arguments. Malformed bodies
 * never fail: a part without a following delimiter is dropped, one without a blank line keeps empty fields. */
LIST *k_http_parse_multipart(K_STR *body, const char *boundary);
/* The whole body; the field name and file name have '"', CR and LF percent-encoded. NULL for bad
 * arguments. */
K_STR *k_http_build_multipart(LIST *parts, const char *boundary);
/* Copies the boundary of a Content-Type value (quotes taken off) into out: 0, or -1 when there is none. */
int k_http_get_boundary(const char *content_type, char *out, size_t size);
void mp_part_free(K_HTTP_MULTIPART_PART *part);
void k_http_multipart_list_free(LIST **list);
/* Byte helpers of the parser and the builder. */
char *mp_strndup(const char *s, size_t n);
/* Index of the first occurrence, -1 when absent or when the needle is empty or longer than the buffer. */
int mp_memmem(const char *buf, size_t len, const char *needle, size_t needle_len);
/* The trimmed value of the first line "<name>:<value>" (name in any case) of a header block, with its
 * length in *value_len; NULL (length 0) when no line has a value. */
const char *mp_find_header(const char *block, size_t len, const char *name, size_t *value_len);
/* The value of a parameter ("name" in `form-data; name="f"`), unquoted but not unescaped; NULL when absent.
 * Only whole parameter names match: "name" is not found inside "filename". */
char *mp_get_param(const char *value, size_t len, const char *name);
/* Copies count bytes at *offset when out is set, and always adds count to *offset (so a NULL out measures). */
void mp_append(char *out, size_t *offset, const void *bytes, size_t count);
void mp_append_str(char *out, size_t *offset, const char *text);
/* Writes (or with a NULL out measures) the whole body for the delimiter "--<boundary>". */
void mp_write_parts(char *out, size_t *offset, LIST *parts, const char *delim);

#endif
