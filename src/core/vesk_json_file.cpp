#include "vesk_json_file.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <climits>
#include <string>

#include "k_log.h"
#include "k_platform.h"

cJSON *vesk_json_file_read(const char *path, const char *who)
{
    if (!path)
        return nullptr;
    FILE *f = fopen(path, "re");
    if (!f) {
        k_log(ERR, "%s: cannot open %s", who, path);
        return nullptr;
    }
    std::string text;
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    bool failed = ferror(f) != 0;
    fclose(f);
    if (failed) {
        k_log(ERR, "%s: cannot open %s", who, path);
        return nullptr;
    }
    if (text.empty())
        return nullptr;
    /* The whole file is the value: bytes after it (junk, a second value, a NUL and more) make it damaged, and
     * a file read as only its first part would lose the rest when written back. */
    const char *end = nullptr;
    cJSON *json = cJSON_ParseWithLengthOpts(text.data(), text.size(), &end, 0);
    if (json && end) {
        const char *stop = text.data() + text.size();
        while (end < stop && (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n'))
            end++;
        if (end != stop) {
            cJSON_Delete(json);
            json = nullptr;
        }
    }
    if (!json)
        k_log(ERR, "%s: JSON parse error in %s", who, path);
    return json;
}

int vesk_json_file_write(const cJSON *json, const char *path, const char *who)
{
    if (!json || !path)
        return -1;
    char *text = cJSON_Print(json);
    if (!text)
        return -1;
    int ok = kp_write_file_atomic(path, text, strlen(text), 0600);
    free(text);
    if (!ok) {
        k_log(ERR, "%s: cannot open %s", who, path);
        return -1;
    }
    return 0;
}

