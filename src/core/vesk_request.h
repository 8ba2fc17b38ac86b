/* The request record VESK_REQUEST with its header and parameter lists, the integer codes shared by the core, the
 * GUI and the data files, and the builders of GraphQL and multipart bodies. A request owns every text and list it
 * holds; what a creating function returns belongs to the caller. */
#ifndef VESK_REQUEST_H
#define VESK_REQUEST_H

#include <stddef.h>

#include "k_list.h"
#include "k_str.h"

struct HASH_TABLE;

/* ---- shared integer codes (stored as these numbers in every data file) ---- */
typedef enum VESK_REQUEST_STATE {
    VESK_STATE_IDLE = 0,
    VESK_STATE_RUNNING = 1,
    VESK_STATE_DONE = 2,
    VESK_STATE_ERROR = 3,
    VESK_STATE_CANCELLED = 4,
} VESK_REQUEST_STATE;

typedef enum VESK_BODY_TYPE {
    VESK_BODY_NONE = 0,
    VESK_BODY_RAW = 1,
    VESK_BODY_JSON = 2,
    VESK_BODY_FORM = 3, /* application/x-www-form-urlencoded */
    VESK_BODY_GRAPHQL = 4,
    VESK_BODY_MULTIPART = 5,
} VESK_BODY_TYPE;

typedef enum VESK_AUTH_TYPE {
    VESK_AUTH_NONE = 0,
    VESK_AUTH_BEARER = 1,
    VESK_AUTH_BASIC = 2,
    VESK_AUTH_API_KEY = 3,
    VESK_AUTH_OAUTH2 = 4,
    VESK_AUTH_DIGEST = 5,
} VESK_AUTH_TYPE;

typedef enum VESK_BODY_KIND {
    VESK_KIND_TEXT = 0,
    VESK_KIND_JSON = 1,
    VESK_KIND_XML = 2,
    VESK_KIND_HTML = 3,
    VESK_KIND_JAVASCRIPT = 4,
    VESK_KIND_YAML = 5,
} VESK_BODY_KIND;

/* Names of the codes: the comparison names ("none", "raw", ..., "api key", "oauth2 client", ...; "unknown" for
 * any other code) and the activity-log names of the authentication types ("api-key", "oauth2", ...). Static. */
const char *vesk_body_type_name(int body_type);
const char *vesk_auth_type_name(int auth_type);
const char *vesk_auth_type_log_name(int auth_type);

/* ---- records ---- */
/* One header of a request, a response or a stored result; enabled 0 keeps it listed but unsent. */
typedef struct VESK_HEADER {
    char *name;
    char *value;
    int enabled;
    /* 1: the value goes out exactly as it stands, never {{name}}-expanded: a text a server chose (a jar cookie,
     * a Digest challenge, a token) must not be able to pull an environment's secret onto the wire. Lives in
     * memory only; no file stores it. */
    int literal;
} VESK_HEADER;

/* One query parameter of a request. */
typedef struct VESK_PARAM {
    char *key;
    char *value;
    int enabled;
} VESK_PARAM;

/* Room of the multipart boundary buffer the GUI passes; the boundary has 32 characters. */
#define VESK_MULTIPART_BOUNDARY_SIZE 128
#define VESK_MULTIPART_BOUNDARY_PREFIX "----VeskBoundary"
#define VESK_MULTIPART_BOUNDARY_LENGTH 32

typedef struct VESK_REQUEST {
    char *method; /* NULL (or empty) is read as "GET" everywhere */
    K_STR *url;   /* as sent, may hold {{name}} variables */
    LIST *headers; /* of VESK_HEADER */
    LIST *params;  /* of VESK_PARAM */
    int body_type; /* VESK_BODY_TYPE */
    K_STR *body;   /* bytes; for multipart and GraphQL the built body */
    K_STR *graphql_query;
    K_STR *graphql_variables;
    K_STR *graphql_operation;
    int tls_verify;
    char *tls_custom_ca_file;
    int timeout_ms;
    int use_curl_backend;
    char *proxy_override; /* when set, even to "", replaces the configured proxy */
    int follow_redirects;
    int max_redirects; /* below 1 counts as 10 */
    int connect_timeout_ms;
    int retry_count;
    int retry_delay_ms;
    int compressed;
    char *tls_client_cert;
    char *tls_client_key;
    char *user_agent;
    int auth_type; /* VESK_AUTH_TYPE */
    char *auth_bearer_token;
    char *auth_basic_user;
    char *auth_basic_pass;
    char *auth_apikey_name;
    char *auth_apikey_value;
    int auth_apikey_in_header;
    char *auth_oauth2_token_url;
    char *auth_oauth2_client_id;
    char *auth_oauth2_client_secret;
    char *auth_oauth2_scope;
    char *auth_digest_user;
    char *auth_digest_pass;
    K_STR *pre_script;
    K_STR *pre_auth_script;
    K_STR *post_script;
} VESK_REQUEST;

/* ---- create and free ---- */
/* New request with the defaults (tls_verify 1, follow_redirects 1, max_redirects 10, empty lists), or NULL. */
VESK_REQUEST *vesk_request_new(void);
/* Frees everything the request holds and the record, and sets *req to NULL; NULL does nothing. */
void vesk_request_free(VESK_REQUEST **req);
/* Destroy function of a LIST item that is a request. */
void vesk_request_free_cb(void *req);
/* Destroy functions of the list entries. */
void vesk_header_free(void *header);
void vesk_param_free(void *param);

/* ---- fill and copy ---- */
/* Append an entry with copies of both texts. 0, or -1 (nothing added) for a NULL argument or no memory. */
int vesk_request_add_header(VESK_REQUEST *req, const char *name, const char *value, int enabled);
/* As vesk_request_add_header for an enabled header whose value is sent literally (VESK_HEADER.literal). */
int vesk_request_add_literal_header(VESK_REQUEST *req, const char *name, const char *value);
int vesk_request_add_param(VESK_REQUEST *req, const char *key, const char *value, int enabled);
/* Makes dst a deep copy of src in every field but url, which stays: the method (or "GET"), the lists in order
 * (entries without a name or key skipped, a NULL value copied as "", the literal mark kept), every text and
 * number. */
void vesk_request_copy_fields(VESK_REQUEST *dst, const VESK_REQUEST *src);

/* ---- reading ---- */
/* 1 for "POST", "PUT" and "PATCH" in any case, else 0 (also for NULL). */
int vesk_request_method_has_body(const char *method);
/* The URL to store for a request whose URL field shows `current` while the user typed `tmpl`: tmpl when it is
 * set and expands to exactly current (or current is NULL), else current. Returns one of the two, not a copy. */
const char *vesk_request_url_to_save(const char *current, const char *tmpl, struct HASH_TABLE *vars);

/* ---- body builders (0, or -1 with body untouched) ---- */
/* body := {"query": ..., "variables": ..., "operationName": ...} unformatted; variables that parse as JSON are
 * embedded, others as a string; empty variables or operation are left out. */
int vesk_request_build_graphql_body(VESK_REQUEST *req);
/* body := the multipart/form-data bytes of the "name=value" lines body holds (a value "@path" uploads the file's
 * bytes unchanged). Whether a line is a file is decided before {{name}} expansion; the name, value and path are
 * then expanded against vars (NULL expands nothing). The boundary chosen is written to the caller's buffer, cut
 * to its size. The result is not to be expanded again. */
int vesk_request_build_multipart_body(VESK_REQUEST *req, struct HASH_TABLE *vars, char *boundary, size_t boundary_size);

/* ---- comparison ---- */
/* Stands for a secret in the comparison text, followed by " (same)" or " (changed)" against the other request. */
#define VESK_DIFF_SECRET_MASK "********"
/* The two requests as texts (method, URL, body type, authentication, headers, parameters, settings, body) and
 * their line diff with every line shown, as a new K_STR in *out for the caller. Secrets (passwords, tokens, the
 * client secret, the API-key value, Authorization, Proxy-Authorization and Cookie headers, the API-key header
 * or parameter) are masked, saying only whether they are the same in both. 0, or -1 with *out NULL when an
 * argument is NULL or the text cannot be built. */
int vesk_request_diff(const VESK_REQUEST *a, const VESK_REQUEST *b, K_STR **out);

#endif
