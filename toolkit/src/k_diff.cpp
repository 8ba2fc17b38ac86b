/* Line diff: shortest edit script within a bound, and unified printing. */
#include "k_diff.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string_view>
#include <unordered_map>

#include "k_list.h"
#include "k_log.h"
#include "k_str.h"
#include "k_text_out.h"

namespace {

/* One text split into lines: an own copy with every line feed replaced by NUL, and the start of each line. */
struct text_lines {
    // Private copy of the input in which every line feed that ends a line has been overwritten
    // with NUL, so each entry of line is a C string.
    char *buf;
    // nb_lines pointers into buf; this array owns no text of its own.
    char **line;
    size_t nb_lines;
};

void _text_free(text_lines *t)
{
    if (t->line)
        Free(t->line);
    if (t->buf)
        Free(t->buf);
    t->nb_lines = 0;
}

// Returns 1 with zero lines for NULL or empty input, 0 only when allocation fails. For "a\nb\n" it
// counts two line feeds, giving n = 3, then the trailing one brings n to 2, so the lines are "a"
// and "b".
int _text_load(text_lines *t, const char *s)
{
    t->buf = NULL;
    t->line = NULL;
    t->nb_lines = 0;
    if (!s || !*s)
        return 1;
    const size_t len = strlen(s);
    size_t n = 1;
    for (const char *q = s; (q = static_cast<const char *>(memchr(q, '\n', (size_t)(s + len - q)))); q++)
        n++;
    // A text with no final line feed keeps its last line; one with a final line feed does not get
    // an empty extra line.
    if (s[len - 1] == '\n')
        n--;
    Malloc(t->buf, char, len + 1);
    if (!t->buf)
        return 0;
    Malloc(t->line, char *, n);
    if (!t->line) {
        Free(t->buf);
        return 0;
    }
    memcpy(t->buf, s, len + 1);
    size_t k = 0;
    char *start = t->buf;
    t->line[k++] = start;
    // The first n-1 line feeds are known to exist from the count, so this memchr cannot return
    // NULL.
    while (k < n) {
        char *lf = static_cast<char *>(memchr(start, '\n', (size_t)(t->buf + len - start)));
        *lf = 0;
        start = lf + 1;
        t->line[k++] = start;
    }
    /* A final line feed ends the last line without starting another. */
    char *last_lf = static_cast<char *>(memchr(start, '\n', (size_t)(t->buf + len - start)));
    if (last_lf)
        *last_lf = 0;
    t->nb_lines = n;
    return 1;
}

void _line_free(void *ptr)
{
    K_DIFF_LINE *line = static_cast<K_DIFF_LINE *>(ptr);
    if (!line)
        return;
    free(line->text);
    free(line);
}

// Prepends to the list, so callers emit lines from last to first and the finished list reads in
// text order. It also bumps the counter for the line's type.
int _emit(K_DIFF_RESULT *result, int type, const char *text, size_t index_a, size_t index_b)
{
    K_DIFF_LINE *line = NULL;
    Malloc(line, K_DIFF_LINE, 1);
    if (!line)
        return 0;
    line->text = strdup(text ? text : "");
    if (!line->text) {
        k_log(ERR, "strdup of a diff line failed");
        free(line);
        return 0;
    }
    line->index_a = index_a;
    line->index_b = index_b;
    line->type = type;
    if (!list_unshift(result->lines, line, _line_free)) {
        _line_free(line);
        return 0;
    }
    if (type == K_DIFF_EQUAL)
        result->nb_equal++;
    else if (type == K_DIFF_DELETED)
        result->nb_deleted++;
    else
        result->nb_inserted++;
    return 1;
}

/* Gives every distinct line of both regions a small number, so that the matching compares integers instead of
 * texts: equal numbers mean byte-equal lines. 1, or 0 when memory runs out. */
int _line_ids(char **A, size_t n, char **B, size_t m, int *ids_a, int *ids_b)
{
    try {
        std::unordered_map<std::string_view, int> ids;
        ids.reserve(n + m);
        auto id_of = [&](const char *s) {
            // A line seen for the first time gets the number of distinct lines before it; a repeat
            // keeps its first id. A={"x","y"} and B={"y","z"} give ids_a {0,1} and ids_b {1,2}.
            auto it = ids.try_emplace(std::string_view(s), (int)ids.size()).first;
            return it->second;
        };
        for (size_t i = 0; i < n; i++)
            ids_a[i] = id_of(A[i]);
        for (size_t i = 0; i < m; i++)
            ids_b[i] = id_of(B[i]);
        return 1;
    } catch (const std::bad_alloc &) {
        k_log(ERR, "k_diff: out of memory while indexing %zu lines", n + m);
        return 0;
    }
}

/* Bounded shortest-edit-script matching of A (n lines) against B (m lines): forward passes over the diagonals
 * keep a snapshot of the furthest points before each pass, then a backtrack from the end emits the script
 * from the last line to the first. 1 done, 0 bound exceeded (nothing emitted), -1 failure. */
int _match_bounded(K_DIFF_RESULT *result, char **A, size_t n, char **B, size_t m, size_t off_a, size_t off_b,
                   size_t bound)
{
    const size_t total = n + m;
    // The search never needs more than n+m edits, so the arrays are sized by the smaller of that
    // and the bound.
    const int D = (int)(total < bound ? total : bound);
    const int N = (int)n, M = (int)m;
    int rc = -1;
    int *ids_a = NULL, *ids_b = NULL, *v = NULL;
    int **trace = NULL;
    int passes = 0; /* snapshots allocated so far */
    int final_d = -1;
    int x = 0, y = 0;

    Malloc(ids_a, int, n ? n : 1);
    Malloc(ids_b, int, m ? m : 1);
    if (!ids_a || !ids_b || !_line_ids(A, n, B, m, ids_a, ids_b))
        goto done;
    // Through vk this gives indices -D-1 .. D+1, so k-1 and k+1 stay in range on the outermost
    // diagonals.
    Malloc(v, int, 2 * (size_t)D + 3);
    if (!v)
        goto done;
    Malloc(trace, int *, (size_t)D + 1);
    if (!trace)
        goto done;

    {
        int *vk = v + D + 1; /* vk[k] is the furthest x on diagonal k */
        for (int d = 0; d <= D && final_d < 0; d++) {
            int *snap = NULL;
            Malloc(snap, int, 2 * (size_t)d + 3);
            if (!snap)
                goto done;
            // The copy is taken before pass d, so it holds the furthest points after pass d-1. The
            // backtrack needs exactly these to find each step's predecessor.
            memcpy(snap, vk - d - 1, (2 * (size_t)d + 3) * sizeof(int));
            trace[d] = snap;
            passes = d + 1;
            for (int k = -d; k <= d; k += 2) {
                // Either step down from diagonal k+1 (an insertion, x unchanged) or right from k-1
                // (a deletion, x+1). The edge diagonals have only one neighbour, and a tie goes to
                // the deletion.
                int px = (k == -d || (k != d && vk[k - 1] < vk[k + 1])) ? vk[k + 1] : vk[k - 1] + 1;
                int py = px - k;
                while (px < N && py < M && ids_a[px] == ids_b[py]) {
                    px++;
                    py++;
                }
                vk[k] = px;
                // Both ends reached: d is the length of a shortest edit script.
                if (px >= N && py >= M) {
                    final_d = d;
                    break;
                }
            }
        }
    }
    // No script within D edits. Nothing has been emitted yet, so the caller can fall back to
    // another output.
    if (final_d < 0) {
        rc = 0;
        goto done;
    }

    x = N;
    y = M;
    // Walking back from (N,M), each d undoes one edit plus the run of equal lines after it. That
    // emits the script in reverse, which _emit's prepending turns back into text order.
    for (int d = final_d; d >= 0; d--) {
        const int *snap = trace[d] + d + 1; /* snap[k] for k in -d-1 .. d+1 */
        const int k = x - y;
        int xp = 0, yp = 0;
        if (d > 0) {
            // Repeats the forward choice on the same values, so it picks the diagonal the forward
            // pass actually came from.
            const int pk = (k == -d || (k != d && snap[k - 1] < snap[k + 1])) ? k + 1 : k - 1;
            xp = snap[pk];
            yp = xp - pk;
            // Stops before indexing A or B out of range should the snapshot not lead back to a
            // valid point.
            if (xp < 0 || xp > N || yp < 0 || yp > M) {
                k_log(ERR, "k_diff: inconsistent trace at d %d, giving up", d);
                goto done;
            }
        }
        while (x > xp && y > yp) {
            x--;
            y--;
            if (!_emit(result, K_DIFF_EQUAL, A[x], off_a + (size_t)x, off_b + (size_t)y))
                goto done;
        }
        if (d > 0) {
            // Staying at xp means the step came down from k+1, so the edit consumed a line of B
            // only.
            if (x == xp) {
                y--;
                if (!_emit(result, K_DIFF_INSERTED, B[y], (size_t)-1, off_b + (size_t)y))
                    goto done;
            } else {
                x--;
                if (!_emit(result, K_DIFF_DELETED, A[x], off_a + (size_t)x, (size_t)-1))
                    goto done;
            }
        }
    }
    rc = 1;

done:
    // Only the snapshots actually allocated are freed, including when a pass failed partway.
    for (int d = 0; d < passes; d++)
        free(trace[d]);
    if (trace)
        Free(trace);
    if (v)
        Free(v);
    if (ids_a)
        Free(ids_a);
    if (ids_b)
        Free(ids_b);
    return rc;
}

/* ---- unified text ---- */

int _diff_out_write(pretty_out *out, const char *src, size_t len)
{
    return k_text_out_write(out, src, len, K_STR_PRINTER_EXTRA);
}

int _diff_out_puts(pretty_out *out, const char *s)
{
    return _diff_out_write(out, s, strlen(s));
}

const char *_diff_prefix(int type)
{
    return type == K_DIFF_DELETED ? "-" : type == K_DIFF_INSERTED ? "+" : " ";
}

int _diff_put_line(pretty_out *out, const K_DIFF_LINE *line)
{
    return _diff_out_puts(out, _diff_prefix(line->type)) && _diff_out_puts(out, line->text ? line->text : "") &&
           _diff_out_write(out, "\n", 1);
}

K_STR *_diff_out_finish(pretty_out *out)
{
    // When nothing was written there is no buffer to finish, so an empty string is returned
    // instead.
    if (!out->buf)
        return char_to_kstr("");
    return k_text_out_finish(out);
}

/* a + b, or SIZE_MAX when that would wrap: a context near SIZE_MAX then simply means "everything". */
size_t _sat_add(size_t a, size_t b)
{
    // For example, _sat_add(5, SIZE_MAX) gives SIZE_MAX instead of wrapping to 4.
    return a > SIZE_MAX - b ? SIZE_MAX : a + b;
}

} // namespace

K_DIFF_RESULT *k_diff_lines(const char *a, const char *b, size_t max_edits)
{
    // A request of 0 selects the default bound; any request above the maximum is capped.
    size_t bound = max_edits == 0 ? K_DIFF_DEFAULT_EDITS : max_edits;
    if (bound > K_DIFF_MAX_EDITS)
        bound = K_DIFF_MAX_EDITS;

    text_lines ta, tb;
    if (!_text_load(&ta, a))
        return NULL;
    if (!_text_load(&tb, b)) {
        _text_free(&ta);
        return NULL;
    }
    K_DIFF_RESULT *result = NULL;
    Malloc(result, K_DIFF_RESULT, 1);
    if (result) {
        result->lines = new_generic_list((size_t)-1);
        if (!result->lines)
            Free(result);
    }
    if (!result) {
        _text_free(&ta);
        _text_free(&tb);
        return NULL;
    }

    const size_t na = ta.nb_lines, nb = tb.nb_lines;
    size_t p = 0;
    // The common leading lines are taken out of the matching, so the bounded search only sees the
    // region that differs.
    while (p < na && p < nb && strcmp(ta.line[p], tb.line[p]) == 0)
        p++;
    size_t s = 0;
    // The suffix is limited to what the prefix left over. For a="x" and b="x\nx", p is 1, so s
    // stays 0 and no line is counted twice.
    while (s < na - p && s < nb - p && strcmp(ta.line[na - 1 - s], tb.line[nb - 1 - s]) == 0)
        s++;

    int ok = 1;
    // The suffix is emitted first, from its last line, because every emit prepends. The middle and
    // then the prefix are emitted in front of it.
    for (size_t j = 0; ok && j < s; j++)
        ok = _emit(result, K_DIFF_EQUAL, ta.line[na - 1 - j], na - 1 - j, nb - 1 - j);

    const size_t ma = na - p - s, mb = nb - p - s;
    int matched = 1;
    if (ok && (ma > 0 || mb > 0)) {
        // Regions over the limit skip matching and take the truncated fallback below.
        if (ma > K_DIFF_MAX_REGION || mb > K_DIFF_MAX_REGION)
            matched = 0;
        else
            matched = _match_bounded(result, ta.line + p, ma, tb.line + p, mb, p, p, bound);
        if (matched < 0)
            ok = 0;
    }
    // Emitting insertions first and then deletions, both backwards, leaves the final list with all
    // deletions of the region ahead of all its insertions.
    if (ok && matched == 0) {
        result->truncated = 1;
        for (size_t i = mb; ok && i-- > 0;)
            ok = _emit(result, K_DIFF_INSERTED, tb.line[p + i], (size_t)-1, p + i);
        for (size_t i = ma; ok && i-- > 0;)
            ok = _emit(result, K_DIFF_DELETED, ta.line[p + i], p + i, (size_t)-1);
    }
    for (size_t i = p; ok && i-- > 0;)
        ok = _emit(result, K_DIFF_EQUAL, ta.line[i], i, i);

    _text_free(&ta);
    _text_free(&tb);
    // Any failed emit discards the partial result, so the caller gets NULL and not an incomplete
    // diff.
    if (!ok)
        k_diff_free(&result);
    return result;
}

K_STR *k_diff_to_unified(const K_DIFF_RESULT *result, size_t context)
{
    k_assert(result, return NULL);
    k_assert(result->lines, return NULL);
    pretty_out out = {NULL, 0, 0};

    // Prints every line with its prefix and no hunk headers.
    if (context == K_DIFF_ALL_LINES) {
        list_foreach(node, result->lines)
        {
            if (!node->ptr)
                continue;
            if (!_diff_put_line(&out, static_cast<const K_DIFF_LINE *>(node->ptr))) {
                free(out.buf);
                return NULL;
            }
        }
        return _diff_out_finish(&out);
    }

    size_t n = result->lines->nb_items;
    if (n == 0)
        return _diff_out_finish(&out);

    K_DIFF_LINE **line = NULL;
    size_t *a_before = NULL, *b_before = NULL;
    K_STR *text = NULL;
    Malloc(line, K_DIFF_LINE *, n);
    Malloc(a_before, size_t, n);
    Malloc(b_before, size_t, n);
    if (line && a_before && b_before) {
        size_t count = 0, na = 0, nb = 0;
        list_foreach(node, result->lines)
        {
            // The count check stops writing past the arrays if the list holds more entries than
            // nb_items reported.
            if (!node->ptr || count == n)
                continue;
            K_DIFF_LINE *l = static_cast<K_DIFF_LINE *>(node->ptr);
            line[count] = l;
            // a_before[i] and b_before[i] count the old-side and new-side lines that come before
            // entry i. They give each hunk's line numbers without a rescan.
            a_before[count] = na;
            b_before[count] = nb;
            count++;
            if (l->type != K_DIFF_INSERTED)
                na++;
            if (l->type != K_DIFF_DELETED)
                nb++;
        }
        n = count;

        // Changes separated by at most 2*context equal lines would have overlapping context, so
        // they join one hunk. The doubling saturates instead of wrapping.
        const size_t span = context > SIZE_MAX / 2 ? SIZE_MAX : 2 * context;
        int ok = 1;
        size_t i = 0;
        while (ok && i < n) {
            if (line[i]->type == K_DIFF_EQUAL) {
                i++;
                continue;
            }
            const size_t start = i > context ? i - context : 0;
            size_t last = i;
            for (size_t j = i + 1; j < n; j++) {
                if (line[j]->type != K_DIFF_EQUAL)
                    last = j;
                else if (j - last > span)
                    break;
            }
            size_t end = _sat_add(last, context);
            if (end > n - 1)
                end = n - 1;
            // For entries E,E,D,E with context 1, the hunk spans entries 1..3 and a_before is
            // {0,1,2,3}. That gives old_count 3-1+1 = 3, and new_count with b_before {0,1,2,2} is
            // 2-1+1 = 2.
            const size_t old_count =
                a_before[end] - a_before[start] + (line[end]->type != K_DIFF_INSERTED ? 1 : 0);
            const size_t new_count = b_before[end] - b_before[start] + (line[end]->type != K_DIFF_DELETED ? 1 : 0);
            // Line numbers are 1-based. A side with no lines in the hunk keeps the count before
            // it, so the example prints "@@ -2,3 +2,2 @@".
            const size_t old_start = a_before[start] + (old_count > 0 ? 1 : 0);
            const size_t new_start = b_before[start] + (new_count > 0 ? 1 : 0);
            char header[128];
            snprintf(header, sizeof(header), "@@ -%zu,%zu +%zu,%zu @@\n", old_start, old_count, new_start,
                     new_count);
            ok = _diff_out_puts(&out, header);
            for (size_t j = start; ok && j <= end; j++)
                ok = _diff_put_line(&out, line[j]);
            i = end + 1;
        }
        if (ok)
            text = _diff_out_finish(&out);
    }
    free(out.buf);
    if (line)
        Free(line);
    if (a_before)
        Free(a_before);
    if (b_before)
        Free(b_before);
    return text;
}

// Destroying the list frees each line through the destructor given when it was pushed. The result
// itself is freed after that.
void k_diff_free(K_DIFF_RESULT **result)
{
    if (!result || !*result)
        return;
    if ((*result)->lines)
        list_destroy(&(*result)->lines);
    Free(*result);
}
