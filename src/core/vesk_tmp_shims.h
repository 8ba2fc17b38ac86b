/* TEMPORARY, REMOVE when the toolkit's pretty-printers (k_pretty.h) are on main: private stand-ins so that the
 * response unit builds before they land. */
#ifndef VESK_TMP_SHIMS_H
#define VESK_TMP_SHIMS_H

#include "k_str.h"

#if __has_include("k_pretty.h")
#include "k_pretty.h"
#else
static inline K_STR *k_pretty_json(const char *) { return nullptr; }
static inline K_STR *k_pretty_json_lenient(const char *) { return nullptr; }
static inline K_STR *k_pretty_xml(const char *) { return nullptr; }
static inline K_STR *k_pretty_js(const char *) { return nullptr; }
#endif

#endif
