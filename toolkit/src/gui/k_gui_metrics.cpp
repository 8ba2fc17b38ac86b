/* The ASCII metrics cache of the GUI's fonts and the measuring of byte runs with it (see k_gui_metrics.h). */
#include "k_gui_metrics.h"

#include <stdint.h>
#include <string.h>

#include "k_gui_internal.h"

namespace {

// Keeps tables of ASCII advances and pair kerning for up to four fonts and measures byte runs with
// them. _ascii_metrics finds a font's table, or builds one in the next slot in turn, and checks it
// against the font's probe. The run is cut into pieces by _syntax_piece_len, and _piece_width
// measures each one. It sums from the table when the table is exact and every byte is printable
// ASCII, and asks the font otherwise. A pointer that was returned earlier may be rebuilt for
// another font once four other tables have been built.
constexpr int K_GUI_SYNTAX_METRIC_SLOTS = 4;
AsciiMetrics metric_slots[K_GUI_SYNTAX_METRIC_SLOTS];
int metric_next;

/* Measured afresh on every lookup: a slot whose font was destroyed and whose address was reused by another font
 * is rebuilt instead of trusted. */
int _metrics_probe(ALLEGRO_FONT *font)
{
    // Width times 1024 plus line height: a width of 30 and a height of 16 give 30736.
    return al_get_text_width(font, "Hxg0") * 1024 + al_get_font_line_height(font);
}

} // namespace

const AsciiMetrics *_ascii_metrics(ALLEGRO_FONT *font)
{
    if (!font)
        return NULL;
    const int probe = _metrics_probe(font);
    for (AsciiMetrics &m : metric_slots)
        if (m.font == font && m.probe == probe)
            return &m;
    // With no match, the slots are reused round-robin, so the table built longest ago is
    // overwritten.
    AsciiMetrics &m = metric_slots[metric_next];
    metric_next = (metric_next + 1) % K_GUI_SYNTAX_METRIC_SLOTS;
    m.font = font;
    m.probe = probe;
    char one[2] = {0, 0}, two[3] = {0, 0, 0};
    for (int c = 1; c < 128; c++) {
        one[0] = (char)c;
        m.advance[c] = (short)al_get_text_width(font, one);
    }
    for (int a = 1; a < 128; a++)
        for (int b = 1; b < 128; b++) {
            two[0] = (char)a;
            two[1] = (char)b;
            // Kerning is the pair's width less both advances: a pair 13 wide with advances of 7
            // and 7 gives -1.
            m.kern[a][b] = (short)(al_get_text_width(font, two) - m.advance[a] - m.advance[b]);
        }
    m.no_kern = 1;
    m.max_step = 0;
    int max_kern = 0;
    for (int a = 1; a < 128; a++) {
        if (m.advance[a] > m.max_step)
            m.max_step = m.advance[a];
        for (int b = 1; b < 128; b++) {
            if (m.kern[a][b])
                m.no_kern = 0;
            if (m.kern[a][b] > max_kern)
                max_kern = m.kern[a][b];
        }
    }
    // Only the largest positive kerning is added; negative kernings only narrow a run.
    m.max_step += max_kern;
    char sample[100];
    int want = 0, n = 0;
    // The 95 printable bytes from '~' down to space are summed from the table; the table is exact
    // only if that sum equals the font's own width.
    for (int c = 126; c >= 32; c--) {
        sample[n] = (char)c;
        want += m.advance[c] + (n ? m.kern[(unsigned char)sample[n - 1]][c] : 0);
        n++;
    }
    sample[n] = '\0';
    m.exact = al_get_text_width(font, sample) == want;
    return &m;
}

float _piece_width(ALLEGRO_FONT *font, const AsciiMetrics *m, const char *s, size_t n)
{
    if (!font || n == 0)
        return 0;
    if (m && m->exact && m->no_kern) {
        int w = 0;
        size_t i = 0;
        for (; i < n; i++) {
            const unsigned char c = (unsigned char)s[i];
            // A control or non-ASCII byte ends the loop, and the whole piece is then measured by
            // the font.
            if (c < 0x20 || c >= 127)
                break;
            w += m->advance[c];
        }
        if (i == n)
            return (float)w;
    } else if (m && m->exact) {
        int w = 0;
        unsigned char prev = 0;
        size_t i = 0;
        for (; i < n; i++) {
            const unsigned char c = (unsigned char)s[i];
            if (c < 0x20 || c >= 127)
                break;
            w += m->advance[c] + (prev ? m->kern[prev][c] : 0);
            prev = c;
        }
        if (i == n)
            return (float)w;
    }
    // The buffer holds one piece, so n must not exceed K_GUI_SYNTAX_PIECE.
    char buf[K_GUI_SYNTAX_PIECE + 1];
    memcpy(buf, s, n);
    buf[n] = '\0';
    return _kgui_row_text_width(font, buf);
}

float _width_limited(ALLEGRO_FONT *font, const AsciiMetrics *m, const char *s, size_t n, float limit)
{
    float sum = 0;
    while (n > 0 && font) {
        const size_t p = _syntax_piece_len(s, n);
        sum += _piece_width(font, m, s, p);
        // The limit is checked after each piece, so the sum returned may pass it by up to one
        // piece.
        if (limit > 0 && sum > limit)
            break;
        s += p;
        n -= p;
    }
    return sum;
}

double _ascii_sum(const AsciiMetrics *m, const char *s, size_t n)
{
    int64_t a = 0, b = 0, c = 0, d = 0;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        a += m->advance[(unsigned char)s[i] & 0x7F];
        b += m->advance[(unsigned char)s[i + 1] & 0x7F];
        c += m->advance[(unsigned char)s[i + 2] & 0x7F];
        d += m->advance[(unsigned char)s[i + 3] & 0x7F];
    }
    for (; i < n; i++)
        a += m->advance[(unsigned char)s[i] & 0x7F];
    return (double)(a + b + c + d);
}

size_t _syntax_piece_len(const char *s, size_t n)
{
    if (n <= K_GUI_SYNTAX_PIECE)
        return n;
    size_t cut = K_GUI_SYNTAX_PIECE;
    // This backs off while s[cut] continues a sequence, so the next piece starts on a lead byte.
    while (cut > 0 && ((unsigned char)s[cut] & 0xC0) == 0x80)
        cut--;
    return cut ? cut : K_GUI_SYNTAX_PIECE;
}

float _text_width_n(ALLEGRO_FONT *font, const char *s, size_t n)
{
    return font && s ? _width_limited(font, _ascii_metrics(font), s, n, 0) : 0;
}

float _text_width_limited(ALLEGRO_FONT *font, const char *s, size_t n, float limit)
{
    return font && s ? _width_limited(font, _ascii_metrics(font), s, n, limit) : 0;
}
