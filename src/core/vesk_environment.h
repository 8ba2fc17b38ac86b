/* Environments: named sets of text variables that fill {{name}} placeholders, with an optional colour, and the
 * environment file. The environment owns its texts and table; texts handed out by vesk_env_get_var are borrowed,
 * a K_STR from vesk_env_expand belongs to the caller. */
#ifndef VESK_ENVIRONMENT_H
#define VESK_ENVIRONMENT_H

#include "k_hash.h"
#include "k_str.h"

/* Buckets of a new environment's variable table. */
#define VESK_ENV_VAR_BUCKETS 64

/* A colour as four components from 0 to 1; display-free, so the command line needs no graphics library. */
typedef struct VESK_COLOR {
    float r, g, b, a;
} VESK_COLOR;

typedef struct VESK_ENV {
    char *name;
    /* the file it was loaded from, or NULL */
    char *path;
    /* variable name -> HASH_STRING text */
    HASH_TABLE *vars;
    /* "#" and six characters when set by loading, or NULL */
    char *color;
    int has_color;
    /* meaningful only when has_color is 1 */
    VESK_COLOR color_value;
} VESK_ENV;

VESK_ENV *vesk_env_new(const char *name);
void vesk_env_free(VESK_ENV **env);
void vesk_env_set_var(VESK_ENV *env, const char *name, const char *text);
const char *vesk_env_get_var(VESK_ENV *env, const char *name);
K_STR *vesk_env_expand(VESK_ENV *env, const char *text);
/* Writes the file atomically with mode 0600; 0, or -1 (the old file untouched). */
int vesk_env_save(const VESK_ENV *env, const char *path);
VESK_ENV *vesk_env_load(const char *path);
/* The value of a "#rrggbb" text (opaque); the hexadecimal digits are read as far as they go. */
VESK_COLOR vesk_color_html(const char *text);

#endif
