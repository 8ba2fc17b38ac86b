/* The order of a data grid's rows by one column: digit-only cells by their value at any length, everything else
 * byte by byte with ASCII letters folded to lower case, and rows with equal cells kept in their order in both
 * directions. A hundred thousand rows sort within a frame: each row's cell is summed up once in a key holding its
 * value (up to 19 digits) and the 8 bytes that follow the prefix every cell of the column shares, and the keys
 * themselves are merged, so most comparisons never reach the cell texts. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "k_gui_datagrid.h"

namespace {

/* Sorted runs the merge starts from. */
constexpr size_t K_GUI_DATAGRID_SORT_RUN = 24;
/* Digit-only cells of up to this many digits after their leading zeros carry their value in the key. */
constexpr size_t K_GUI_DATAGRID_VALUE_DIGITS = 19;
/* Rows ahead whose cell is fetched into the cache while one is read. */
constexpr size_t K_GUI_DATAGRID_AHEAD = 8;
/* Bytes of the text window a key carries. */
constexpr size_t K_GUI_DATAGRID_WINDOW = 8;

unsigned char _fold(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? (unsigned char)(c - 'A' + 'a') : c;
}

int _sign(int v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

/* Texts from byte `from` on (both at least that long), letters folded; -1, 0 or 1. */
int _fold_compare(const char *a, const char *b, size_t from)
{
    const unsigned char *p = (const unsigned char *)a + from, *q = (const unsigned char *)b + from;
    for (;; p++, q++) {
        const unsigned char x = _fold(*p), y = _fold(*q);
        if (x != y)
            return x < y ? -1 : 1;
        if (!x)
            return 0;
    }
}

/* 24 bytes, so that the keys themselves move through the merges. */
struct SortKey {
    /* the value of a number of up to 19 digits */
    uint64_t value;
    /* folded bytes from the shared prefix's end, big-endian, zeros past the text's end */
    uint64_t window;
    uint32_t row;
    /* K_GUI_DATAGRID_NUMBER, K_GUI_DATAGRID_ENDS and the digits after a number's leading zeros (held at
     * K_GUI_DATAGRID_DIGITS_CAP) */
    uint32_t info;
};

constexpr uint32_t K_GUI_DATAGRID_NUMBER = 1u << 31;
/* the text ends within the window */
constexpr uint32_t K_GUI_DATAGRID_ENDS = 1u << 30;
constexpr uint32_t K_GUI_DATAGRID_DIGITS_CAP = (1u << 30) - 1;

/* The cells the keys stand for. */
struct Column {
    char *const *cells;
    size_t ncols;
    size_t column;
    const char *text(uint32_t row) const
    {
        const char *c = cells[(size_t)row * ncols + column];
        return c ? c : "";
    }
};

const char *_skip_zeros(const char *d)
{
    while (*d == '0')
        d++;
    return d;
}

/* The window of a key from byte `from` of its text (which is at least that long). */
void _set_window(SortKey *k, const char *text, size_t from)
{
    const unsigned char *t = (const unsigned char *)text + from;
    int ended = 0;
    k->window = 0;
    for (size_t i = 0; i < K_GUI_DATAGRID_WINDOW; i++) {
        const unsigned char c = ended ? 0 : _fold(t[i]);
        ended |= !c;
        k->window = (k->window << 8) | c;
    }
    k->info = ended ? k->info | K_GUI_DATAGRID_ENDS : k->info & ~K_GUI_DATAGRID_ENDS;
}

/* The key of a cell with its window from the text's start. */
SortKey _key(const char *cell, size_t row)
{
    const char *text = cell ? cell : "";
    SortKey k;
    k.row = (uint32_t)row;
    k.value = 0;
    k.info = 0;
    if (_datagrid_is_number(text)) {
        const char *d = _skip_zeros(text);
        const size_t n = strlen(d);
        k.info = K_GUI_DATAGRID_NUMBER | (n < K_GUI_DATAGRID_DIGITS_CAP ? (uint32_t)n : K_GUI_DATAGRID_DIGITS_CAP);
        for (size_t i = 0; i < n && i < K_GUI_DATAGRID_VALUE_DIGITS; i++)
            k.value = k.value * 10 + (uint64_t)(d[i] - '0');
    }
    _set_window(&k, text, 0);
    return k;
}

struct KeyOrder {
    Column col;
    size_t shared;
    int dir;
    int compare(const SortKey &a, const SortKey &b) const
    {
        if ((a.info & b.info & K_GUI_DATAGRID_NUMBER) != 0) {
            const uint32_t da = a.info & K_GUI_DATAGRID_DIGITS_CAP, db = b.info & K_GUI_DATAGRID_DIGITS_CAP;
            if (da != db)
                return da < db ? -1 : 1;
            if (da <= K_GUI_DATAGRID_VALUE_DIGITS)
                return a.value < b.value ? -1 : (a.value > b.value ? 1 : 0);
            const char *x = _skip_zeros(col.text(a.row)), *y = _skip_zeros(col.text(b.row));
            const size_t lx = strlen(x), ly = strlen(y);
            if (lx != ly)
                return lx < ly ? -1 : 1;
            return _sign(memcmp(x, y, lx));
        }
        if (a.window != b.window)
            return a.window < b.window ? -1 : 1;
        /* Equal windows that hold a text's end hold both ends. */
        if (a.info & K_GUI_DATAGRID_ENDS)
            return 0;
        return _fold_compare(col.text(a.row), col.text(b.row), shared + K_GUI_DATAGRID_WINDOW);
    }
    /* The later key b goes before the earlier a: the direction applied to compare(a, b) is at least 1, so equal
     * cells keep their order whichever the direction. */
    bool before(const SortKey &a, const SortKey &b) const { return dir * compare(a, b) >= 1; }
};

void _insertion_sort(SortKey *keys, size_t n, const KeyOrder &order)
{
    for (size_t i = 1; i < n; i++) {
        const SortKey key = keys[i];
        size_t j = i;
        while (j > 0 && order.before(keys[j - 1], key)) {
            keys[j] = keys[j - 1];
            j--;
        }
        keys[j] = key;
    }
}

/* Sorted runs, then merges that take from the right run only when its key must come before the left one: the
 * order the insertion sort alone gives, and every access stays within its run whatever the comparison answers. */
void _merge_sort(SortKey *keys, SortKey *work, size_t n, const KeyOrder &order)
{
    for (size_t start = 0; start < n; start += K_GUI_DATAGRID_SORT_RUN)
        _insertion_sort(keys + start, n - start < K_GUI_DATAGRID_SORT_RUN ? n - start : K_GUI_DATAGRID_SORT_RUN,
                        order);
    SortKey *from = keys, *to = work;
    for (size_t width = K_GUI_DATAGRID_SORT_RUN; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            const size_t mid = lo + width < n ? lo + width : n;
            const size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
            /* A pair of runs already in order is copied as it is. */
            if (mid >= hi || !order.before(from[mid - 1], from[mid])) {
                memcpy(to + lo, from + lo, (hi - lo) * sizeof(SortKey));
                continue;
            }
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                to[k++] = order.before(from[i], from[j]) ? from[j++] : from[i++];
            while (i < mid)
                to[k++] = from[i++];
            while (j < hi)
                to[k++] = from[j++];
        }
        SortKey *t = from;
        from = to;
        to = t;
    }
    if (from != keys)
        memcpy(keys, from, n * sizeof(SortKey));
}

} // namespace

int _datagrid_is_number(const char *text)
{
    if (!text || !text[0])
        return 0;
    for (const char *p = text; *p; p++) {
        if (*p < '0' || *p > '9')
            return 0;
    }
    return 1;
}

int _datagrid_compare(const char *a, const char *b)
{
    char *const pair[] = {(char *)a, (char *)b};
    const KeyOrder order = {{pair, 1, 0}, 0, 1};
    return order.compare(_key(a, 0), _key(b, 1));
}

int _datagrid_sort_order(char *const *cells, size_t nrows, size_t ncols, size_t column, int dir, size_t *order)
{
    if (nrows > UINT32_MAX || nrows == 0)
        return 0;
    SortKey *keys = NULL;
    Malloc(keys, SortKey, 2 * nrows);
    if (!keys)
        return 0;
    /* The keys, and the prefix all the column's cells share (letters folded), in one pass over the cells, which
     * lie scattered over the heap: each is asked for a few rows ahead. Most cells repeat the prefix byte for
     * byte, which the library compares fastest. */
    const Column col = {cells, ncols, column};
    const char *first = col.text(0);
    size_t shared = strlen(first);
    for (size_t r = 0; r < nrows; r++) {
        if (r + K_GUI_DATAGRID_AHEAD < nrows)
            __builtin_prefetch(cells[(r + K_GUI_DATAGRID_AHEAD) * ncols + column]);
        const char *t = col.text((uint32_t)r);
        keys[r] = _key(t, r);
        if (!shared || strncmp(t, first, shared) == 0)
            continue;
        size_t i = 0;
        while (i < shared && t[i] && _fold((unsigned char)t[i]) == _fold((unsigned char)first[i]))
            i++;
        shared = i;
    }
    /* A shared prefix tells no cells apart: the windows move past it. */
    for (size_t r = 0; shared && r < nrows; r++) {
        if (r + K_GUI_DATAGRID_AHEAD < nrows)
            __builtin_prefetch(cells[(r + K_GUI_DATAGRID_AHEAD) * ncols + column]);
        _set_window(&keys[r], col.text((uint32_t)r), shared);
    }
    _merge_sort(keys, keys + nrows, nrows, KeyOrder{col, shared, dir < 0 ? -1 : 1});
    for (size_t r = 0; r < nrows; r++)
        order[r] = keys[r].row;
    free(keys);
    return 1;
}
