/* Whole-file JSON reading and atomic formatted writing shared by the collection and environment files. The parse
 * tree handed out belongs to the caller. */
#ifndef VESK_JSON_FILE_H
#define VESK_JSON_FILE_H

#include <cjson/cJSON.h>

/* Parse tree of the file, or NULL: a missing or unreadable file logs "<who>: cannot open <path>", a file that
 * does not parse as one JSON value (blanks aside, nothing may follow it) logs "<who>: JSON parse error in <path>",
 * an empty file gives NULL without a message. */
cJSON *vesk_json_file_read(const char *path, const char *who);
/* Writes the tab-indented text of json (nothing after it) to path through a temporary file, mode 0600. 0, or
 * -1 with "<who>: cannot open <path>" logged; the old file then stays as it was. */
int vesk_json_file_write(const cJSON *json, const char *path, const char *who);

#endif
