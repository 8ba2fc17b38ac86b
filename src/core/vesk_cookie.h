/* The cookie jar: cookies that servers set, the Cookie header value sent back to them, and the jar file in
 * the Netscape cookie-file layout. The jar owns its cookies; a Cookie value handed out belongs to the caller. */
#ifndef VESK_COOKIE_H
#define VESK_COOKIE_H

#include <pthread.h>
#include <stdint.h>

#include <string>

#include "k_list.h"
#include "k_str.h"

/* First line of every jar file this program writes. */
#define VESK_COOKIE_FILE_HEADER "# Vesk Cookie Jar (Netscape format)\n"
/* Prefix that marks an HttpOnly cookie line in files written by other programs. */
#define VESK_COOKIE_HTTPONLY_PREFIX "#HttpOnly_"
/* Room the Cookie value starts with. */
#define VESK_COOKIE_HEADER_INITIAL 256

typedef struct VESK_COOKIE {
    char *name;
    char *value;
    /* host that set a host-only cookie, or the Domain attribute without its leading dot */
    char *domain;
    /* "/" unless a Path attribute or the file says otherwise */
    char *path;
    int secure;
    /* kept in memory; the file marks it only when it was read with the HttpOnly prefix */
    int httponly;
    /* Unix seconds after which the cookie is not sent; not above 0: no expiry */
    int64_t expires;
    /* 1: sent to exactly `domain`; 0: also to its subdomains */
    int host_only;
} VESK_COOKIE;

typedef struct VESK_COOKIE_JAR {
    /* VESK_COOKIE items in the order they were first added or read */
    LIST *cookies;
} VESK_COOKIE_JAR;

VESK_COOKIE_JAR *vesk_cookie_jar_new(void);
void vesk_cookie_jar_free(VESK_COOKIE_JAR **jar);
void vesk_cookie_free(void *cookie);

/* Parses one Set-Cookie value received from host and adds, updates or (when it has expired) removes the
 * cookie it names. A Domain attribute that host does not lie within makes the whole value ignored, and so does
 * a control character in the name, the value, the Path or the Domain (a cookie's texts never hold one). */
void vesk_cookie_jar_add_from_header(VESK_COOKIE_JAR *jar, const char *header_value, const char *host);
/* The Cookie value for a request to host and path, or NULL when no cookie matches or an argument is NULL. */
K_STR *vesk_cookie_jar_build_header(VESK_COOKIE_JAR *jar, const char *host, const char *path, int https);

/* Writes the jar file atomically with mode 0600; 0, or -1 when an argument is NULL or the write fails (the
 * old file then stays as it was). A cookie with a control character in one of its texts is left out (with a
 * warning): it would break its line apart. */
int vesk_cookie_jar_save(const VESK_COOKIE_JAR *jar, const char *file_path);
/* New jar from a file, or NULL when the path is NULL, the file cannot be opened or memory runs out. Every tab
 * separates two fields, so an empty field stays empty; a line with fewer than six fields, with more than
 * seven, or with a control character inside a field is skipped. */
VESK_COOKIE_JAR *vesk_cookie_jar_load(const char *file_path);
/* The text the jar file holds (header lines included). With `for_curl` only the cookies curl reads back as
 * they are: a nameless cookie or one without a domain would come out changed, so they stay out. Throws
 * std::bad_alloc when memory runs out. */
std::string vesk_cookie_jar_text(const VESK_COOKIE_JAR *jar, bool for_curl);

/* The jar of the application, lent to a backend for one send that may follow redirects: the Set-Cookie
 * values of every answer go into it under the host that answered, and every hop carries the jar's cookies
 * for its own URL. */
typedef struct VESK_COOKIE_SEND {
    VESK_COOKIE_JAR *jar;
    /* held around every use of the jar; NULL when nothing else uses it meanwhile */
    pthread_mutex_t *lock;
    /* the Cookie value the caller already added to the request for its first URL (from this jar), or NULL */
    const char *first_header;
} VESK_COOKIE_SEND;

/* vesk_cookie_jar_build_header under the send's lock; NULL also for a NULL send or jar. */
K_STR *vesk_cookie_send_header(const VESK_COOKIE_SEND *send, const char *host, const char *path, int https);
/* Stores every "Set-Cookie" (any case) of a list of VESK_HEADER received from host, under the send's lock. */
void vesk_cookie_send_store(const VESK_COOKIE_SEND *send, const LIST *headers, const char *host);
/* vesk_cookie_jar_text (for curl) of the send's jar, under its lock; the header lines alone without a jar. */
std::string vesk_cookie_send_curl_text(const VESK_COOKIE_SEND *send);

/* Whether a cookie of domain (host-only or not) may be sent to host. */
int _cookie_domain_matches(const char *domain, const char *host, int host_only);
/* Whether a cookie of cookie_path may be sent with request_path ("/a" covers "/a" and "/a/...", not "/ab"). */
int _cookie_path_matches(const char *cookie_path, const char *request_path);
/* Unix time of a cookie date text (the lenient Expires grammar); -1 when it is not a date. */
int64_t _cookie_parse_date(const char *text);

#endif
