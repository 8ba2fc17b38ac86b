/* Rewrites scripts written for other API clients into calls of Vesk's own script API (the `vx` global) by a
 * fixed table of textual replacements; every text handed out is new and the caller releases it with free(). */
#ifndef VESK_SCRIPT_TRANSLATE_H
#define VESK_SCRIPT_TRANSLATE_H

/* One replacement: where `pattern` starts at a word boundary, `replacement` is written instead. A table is
 * an array of rules ended by a rule whose pattern is NULL. */
typedef struct VESK_SCRIPT_RULE {
    const char *pattern;
    const char *replacement;
} VESK_SCRIPT_RULE;

/* First output buffer: twice the input plus this much; it doubles whenever a replacement needs more room. */
#define VESK_SCRIPT_TRANSLATE_SLACK 256

/* ---- the tables ---- */
/* Postman scripts: the `pm` object. */
extern const VESK_SCRIPT_RULE vesk_script_postman_rules[];
/* Bruno scripts: the `bru`, `req` and `res` objects and the free functions `test` and `expect`. */
extern const VESK_SCRIPT_RULE vesk_script_bruno_rules[];

/* ---- translating ---- */
/* Applies `rules` to `text` in one left-to-right pass; replacements are not scanned again, so a rule whose
 * replacement contains its own pattern does not loop. A NULL text gives "". When memory runs out midway the
 * result is an unchanged copy of the text; NULL only when not even that copy can be made. */
char *vesk_script_translate(const char *text, const VESK_SCRIPT_RULE *rules);
/* vesk_script_translate with the Postman table. */
char *vesk_script_translate_postman(const char *text);
/* vesk_script_translate with the Bruno table. */
char *vesk_script_translate_bruno(const char *text);
/* Picks the table from the text: "pm." anywhere means Postman; else "bru.", "req.get", "res.get" or "req.set"
 * means Bruno; otherwise the result is an unchanged copy. */
char *vesk_script_translate_auto(const char *text);

#endif
