/* Whole-file JSON reading and atomic formatted writing shared by the collection and environment files, and the
 * reading of a JSON number into an int that every data file uses. The parse tree handed out belongs to the
 * caller. */
#ifndef VESK_JSON_FILE_H
#define VESK_JSON_FILE_H

#include <cjson/cJSON.h>

/* Parse tree of the file, or NULL: a missing or unreadable file logs "<who>: cannot open <path>", a file that
 * does not parse logs "<who>: JSON parse error in <path>", an empty file gives NULL without a message. */
cJSON *vesk_json_file_read(const char *path, const char *who);
/* Writes the tab-indented text of json (nothing after it) to path through a temporary file, mode 0600. 0, or
 * -1 with "<who>: cannot open <path>" logged; the old file then stays as it was. */
int vesk_json_file_write(const cJSON *json, const char *path, const char *who);

/* A JSON number as an int, truncated toward zero and held inside the int range (a cast of an out-of-range double
 * is undefined); NaN, a missing item and any other type give 0. */
int vesk_json_int(const cJSON *item);

#endif
