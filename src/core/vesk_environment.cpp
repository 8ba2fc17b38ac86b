/*
 * Creates, reads, writes and releases environments: a name, a hash table of text variables, and an
 * optional colour kept both as its "#rrggbb" text and as float components. vesk_env_new and
 * vesk_env_load build one, and vesk_env_free releases it and clears the caller's pointer. Saving
 * writes a JSON object with name, variables and, when set, color. Loading reads that shape back,
 * records the source path and computes the colour value from its text.
 */
#include "vesk_environment.h"

#include <stdlib.h>
#include <string.h>

#include <cjson/cJSON.h>

#include "k_common.h"
#include "k_log.h"
#include "vesk_json_file.h"

VESK_ENV *vesk_env_new(const char *name)
{
    if (!name)
        return nullptr;
    VESK_ENV *env = nullptr;
    Malloc(env, VESK_ENV, 1);
    if (!env)
        return nullptr;
    env->name = strdup(name);
    env->vars = new_ht(VESK_ENV_VAR_BUCKETS);
    // One check covers both allocations: vesk_env_free releases whichever of them succeeded.
    if (!env->name || !env->vars) {
        k_log(ERR, "vesk_env_new: allocation failed");
        vesk_env_free(&env);
        return nullptr;
    }
    return env;
}

void vesk_env_free(VESK_ENV **env)
{
    if (!env || !*env)
        return;
    VESK_ENV *e = *env;
    free(e->name);
    free(e->path);
    free(e->color);
    if (e->vars)
        destroy_ht(&e->vars);
    free(e);
    *env = nullptr;
}

void vesk_env_set_var(VESK_ENV *env, const char *name, const char *text)
{
    if (!env || !name || !text || !env->vars)
        return;
    ht_put_string(env->vars, name, text);
}

const char *vesk_env_get_var(VESK_ENV *env, const char *name)
{
    if (!env || !name || !env->vars)
        return nullptr;
    char *text = nullptr;
    if (!ht_get_string(env->vars, name, &text))
        return nullptr;
    return text;
}

K_STR *vesk_env_expand(VESK_ENV *env, const char *text)
{
    if (!text)
        return nullptr;
    return k_str_template_expand(text, env ? env->vars : nullptr);
}

VESK_COLOR vesk_color_html(const char *text)
{
    VESK_COLOR c = {0.0f, 0.0f, 0.0f, 1.0f};
    if (!text)
        return c;
    if (*text == '#')
        text++;
    // At most six characters are copied into a zeroed buffer, so strtoul never reads past them.
    // For "#ff8000", v is 0xff8000, giving r = 255/255 = 1, g = 128/255 ≈ 0.502 and b = 0.
    char digits[7] = {0};
    strncpy(digits, text, 6);
    unsigned long v = strtoul(digits, nullptr, 16);
    c.r = static_cast<float>((v >> 16) & 0xFF) / 255.0f;
    c.g = static_cast<float>((v >> 8) & 0xFF) / 255.0f;
    c.b = static_cast<float>(v & 0xFF) / 255.0f;
    return c;
}

int vesk_env_save(const VESK_ENV *env, const char *path)
{
    if (!env || !path)
        return -1;
    cJSON *obj = cJSON_CreateObject();
    if (!obj)
        return -1;
    cJSON_AddStringToObject(obj, "name", env->name ? env->name : "");
    cJSON *vars = cJSON_AddObjectToObject(obj, "variables");
    if (env->vars) {
        // Only nodes that have a key and hold a non-NULL string are written; any other value in
        // the table is left out of the file.
        ht_foreach(node, env->vars)
        {
            const HASH_NODE *hn = static_cast<const HASH_NODE *>(node->ptr);
            if (hn->key && hn->type == HASH_STRING && hn->data.string)
                cJSON_AddStringToObject(vars, hn->key, hn->data.string);
        }
    }
    // Both the text and has_color must be set, so a colour text without the flag is not saved.
    if (env->color && env->has_color)
        cJSON_AddStringToObject(obj, "color", env->color);
    int rc = vesk_json_file_write(obj, path, "vesk_env_save");
    cJSON_Delete(obj);
    return rc;
}

VESK_ENV *vesk_env_load(const char *path)
{
    cJSON *json = vesk_json_file_read(path, "vesk_env_load");
    if (!json)
        return nullptr;
    const cJSON *name = cJSON_GetObjectItem(json, "name");
    // A missing or non-string name falls back to "Unnamed". vesk_env_new copies the name, so json
    // can be deleted afterwards.
    VESK_ENV *env = vesk_env_new(cJSON_IsString(name) && name->valuestring ? name->valuestring : "Unnamed");
    if (!env) {
        cJSON_Delete(json);
        return nullptr;
    }
    env->path = strdup(path);
    const cJSON *vars = cJSON_GetObjectItem(json, "variables");
    if (cJSON_IsObject(vars)) {
        const cJSON *item;
        cJSON_ArrayForEach(item, vars)
        {
            // Only string members are taken; numbers, objects and nulls under variables are
            // dropped.
            if (item->string && cJSON_IsString(item) && item->valuestring)
                vesk_env_set_var(env, item->string, item->valuestring);
        }
    }
    const cJSON *color = cJSON_GetObjectItem(json, "color");
    // Only a seven-character text starting with '#' is taken; anything else is ignored, so the
    // environment gets no colour from the file.
    if (cJSON_IsString(color) && color->valuestring && strlen(color->valuestring) == 7 &&
        color->valuestring[0] == '#') {
        env->color = strdup(color->valuestring);
        if (env->color) {
            env->has_color = 1;
            env->color_value = vesk_color_html(env->color);
        }
    }
    cJSON_Delete(json);
    return env;
}
