/* Routines the GUI's windows, drawing, event stages and widget kinds share: the clock and keyboard-state seams,
 * text measuring through a cache, the clipboard bridge, values, hit tests and thumb arithmetic. */
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "k_clipboard.h"
#include "k_gui_internal.h"

namespace {

// While this is NULL, k_gui_clock_now reads Allegro's al_get_time.
K_GUI_CLOCK_FN clock_fn = NULL;
// When set, this replaces Allegro's keyboard state for k_gui_key_down.
K_GUI_KEY_DOWN_FN key_reader = NULL;

} // namespace

/* ---- clock and keyboard state ---- */

double k_gui_clock_now(void)
{
    return clock_fn ? clock_fn() : al_get_time();
}

// Passing NULL goes back to al_get_time.
void k_gui_set_clock(K_GUI_CLOCK_FN now)
{
    clock_fn = now;
}

// The reader is asked first. Without a reader, Allegro's keyboard state is read only if the
// keyboard is installed; otherwise every key reads as up.
int k_gui_key_down(int keycode)
{
    if (key_reader)
        return key_reader(keycode) ? 1 : 0;
    if (!al_is_keyboard_installed())
        return 0;
    ALLEGRO_KEYBOARD_STATE state;
    al_get_keyboard_state(&state);
    return al_key_down(&state, keycode) ? 1 : 0;
}

void k_gui_set_key_reader(K_GUI_KEY_DOWN_FN reader)
{
    key_reader = reader;
}

/* ---- text measuring ---- */

namespace {

/* One cached measure of a short text in one font. */
struct TextCacheSlot {
    // This pointer is only compared, never dereferenced. _kgui_text_cache_forget must clear it
    // before the font is destroyed.
    const ALLEGRO_FONT *font;
    // Compared along with the pointer, so that a different font given the same address with
    // another height misses.
    int line_h;
    uint32_t hash;
    // The text below is not NUL-terminated. A hit is checked by len and memcmp.
    uint16_t len;
    // Only texts shorter than K_GUI_TEXT_CACHE_MAX_LEN are cached, so len is never more than this
    // array holds.
    char text[K_GUI_TEXT_CACHE_MAX_LEN - 1];
    float width;
    // The width and the box are measured separately, each on first use, and each has its own flag.
    int has_width;
    int box[4];
    int has_box;
};

/* One unlocked table for the whole process: the GUI measures on the display thread only. */
TextCacheSlot text_cache[K_GUI_TEXT_CACHE_SLOTS];

// Returns the one slot that a text and font map to; the table is direct-mapped. On a miss, the
// slot is taken over and both measures are marked unknown. The index masks the hash with
// K_GUI_TEXT_CACHE_SLOTS - 1, which needs that count to be a power of two.
TextCacheSlot *_text_cache_slot(ALLEGRO_FONT *font, const char *text, size_t len)
{
    // 32-bit FNV-1a over the text's bytes.
    uint32_t h = 0x811C9DC5u;
    for (size_t i = 0; i < len; i++)
        h = (h ^ (unsigned char)text[i]) * 16777619u;
    // The line height is mixed into the hash, so one text in two sizes usually lands in different
    // slots.
    const int line_h = al_get_font_line_height(font);
    h ^= (uint32_t)line_h * 0x9E3779B1u;
    TextCacheSlot *slot = &text_cache[h & (K_GUI_TEXT_CACHE_SLOTS - 1)];
    // The full comparison catches two texts or fonts whose hashes collide.
    if (slot->font == font && slot->line_h == line_h && slot->hash == h && slot->len == len &&
        memcmp(slot->text, text, len) == 0)
        return slot;
    slot->font = font;
    slot->line_h = line_h;
    slot->hash = h;
    slot->len = (uint16_t)len;
    memcpy(slot->text, text, len);
    slot->has_width = 0;
    slot->has_box = 0;
    return slot;
}

} // namespace

// Cached width. NULL or empty input gives 0.
float _kgui_text_width(ALLEGRO_FONT *font, const char *text)
{
    if (!font || !text || !*text)
        return 0;
    const size_t len = strlen(text);
    // Long texts are measured every time rather than taking over a slot.
    if (len >= K_GUI_TEXT_CACHE_MAX_LEN)
        return (float)al_get_text_width(font, text);
    TextCacheSlot *slot = _text_cache_slot(font, text, len);
    if (!slot->has_width) {
        slot->width = (float)al_get_text_width(font, text);
        slot->has_width = 1;
    }
    return slot->width;
}

namespace {

/* U+21B5, the return arrow. */
constexpr char RETURN_MARK[] = "\xe2\x86\xb5";
constexpr int RETURN_MARK_CODEPOINT = 0x21B5;

// C0 control bytes and DEL. UTF-8 bytes of 0x80 and above are never treated as control bytes.
bool _is_control(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

/* Whether the font has a glyph of its own for the mark; a font asked for one it lacks draws a box instead. The
 * answer for the last font asked is kept, checked against its line height so a new font at a freed address is
 * asked afresh. */
bool _font_has_mark(ALLEGRO_FONT *font)
{
    // A one-entry memo shared by every caller; the display thread is the only one that measures.
    static ALLEGRO_FONT *asked = NULL;
    static int asked_h = -1;
    static bool has = false;
    const int h = al_get_font_line_height(font);
    if (font == asked && h == asked_h)
        return has;
    asked = font;
    asked_h = h;
    has = _kgui_font_has(font, RETURN_MARK_CODEPOINT);
    return has;
}

} // namespace

// Looks for the codepoint among the font's glyph ranges. The first al_get_font_ranges call, with a
// count of 0, only returns how many ranges there are. The second call fills first/last pairs, for
// example {32,126, 160,255}. A font with no ranges, or whose count changes between the two calls,
// reports false.
bool _kgui_font_has(ALLEGRO_FONT *font, int codepoint)
{
    if (!font)
        return false;
    const int count = al_get_font_ranges(font, 0, NULL);
    std::vector<int> ranges(2 * (size_t)(count > 0 ? count : 0));
    if (count <= 0 || al_get_font_ranges(font, count, ranges.data()) != count)
        return false;
    for (int i = 0; i < count; i++)
        if (ranges[2 * i] <= codepoint && codepoint <= ranges[2 * i + 1])
            return true;
    return false;
}

// Makes a text fit to draw on one row. If there is no control byte, the text itself is returned
// and nothing is copied. Otherwise a copy is built in scratch: tabs become spaces up to the next
// tab column, each CR, LF or CR LF pair becomes one return mark (or a space when the font lacks
// the mark), and any other control byte becomes a space.
const char *_kgui_row_text(ALLEGRO_FONT *font, const char *text, std::string *scratch)
{
    if (!text || !scratch)
        return text;
    const char *p = text;
    while (*p && !_is_control((unsigned char)*p))
        p++;
    if (!*p)
        return text;
    const bool mark = font && _font_has_mark(font);
    scratch->assign(text, (size_t)(p - text));
    // Columns count codepoints: every byte except a UTF-8 continuation byte (10xxxxxx) starts a
    // new column.
    size_t column = 0;
    for (const char *c = text; c < p; c++)
        column += ((unsigned char)*c & 0xC0) != 0x80 ? 1 : 0;
    for (; *p; p++) {
        const unsigned char c = (unsigned char)*p;
        if (c == '\t') {
            // Pads to the next multiple of K_GUI_TAB_COLUMNS. With a tab width of 4, "ab\tc" has
            // column 2 at the tab, so 4 - 2 = 2 spaces give "ab  c". A tab at column 4 gives a
            // full 4 spaces.
            const size_t spaces = K_GUI_TAB_COLUMNS - column % K_GUI_TAB_COLUMNS;
            scratch->append(spaces, ' ');
            column += spaces;
        } else if (c == '\r' || c == '\n') {
            // A CR LF pair is one line break and becomes one mark.
            if (c == '\r' && p[1] == '\n')
                p++;
            scratch->append(mark ? RETURN_MARK : " ");
            column++;
        } else if (_is_control(c)) {
            scratch->push_back(' ');
            column++;
        } else {
            scratch->push_back((char)c);
            column += (c & 0xC0) != 0x80 ? 1 : 0;
        }
    }
    return scratch->c_str();
}

// The scratch buffer lives only for this call. The row text is measured before it goes away.
float _kgui_row_text_width(ALLEGRO_FONT *font, const char *text)
{
    std::string scratch;
    return _kgui_text_width(font, _kgui_row_text(font, text, &scratch));
}

// Fills any of the four outputs that are not NULL. NULL or empty text gives a zero box. Short
// texts share the width cache's slot, so a slot can hold both measures of one text.
void _kgui_text_dims(ALLEGRO_FONT *font, const char *text, int *x, int *y, int *w, int *h)
{
    int box[4] = {0, 0, 0, 0};
    if (font && text && *text) {
        const size_t len = strlen(text);
        if (len >= K_GUI_TEXT_CACHE_MAX_LEN) {
            al_get_text_dimensions(font, text, &box[0], &box[1], &box[2], &box[3]);
        } else {
            TextCacheSlot *slot = _text_cache_slot(font, text, len);
            if (!slot->has_box) {
                al_get_text_dimensions(font, text, &slot->box[0], &slot->box[1], &slot->box[2], &slot->box[3]);
                slot->has_box = 1;
            }
            memcpy(box, slot->box, sizeof(box));
        }
    }
    if (x)
        *x = box[0];
    if (y)
        *y = box[1];
    if (w)
        *w = box[2];
    if (h)
        *h = box[3];
}

// Uncached, and empty text is passed through to Allegro too.
K_GUI_TEXT_BOX _kgui_text_bbox(ALLEGRO_FONT *font, const char *text)
{
    K_GUI_TEXT_BOX box = {0, 0, 0, 0};
    if (font && text)
        al_get_text_dimensions(font, text, &box.x, &box.y, &box.w, &box.h);
    return box;
}

// Clears this font's measures from both the text-run cache and this table; a NULL font clears
// every slot. This must run before the font is destroyed, or a new font allocated at the same
// address with the same line height could be served old measures.
void _kgui_text_cache_forget(const ALLEGRO_FONT *font)
{
    _draw_text_runs_forget(font);
    for (TextCacheSlot &slot : text_cache) {
        if (!font || slot.font == font)
            memset(&slot, 0, sizeof(slot));
    }
}

// Forgets the cached measures, destroys the font and clears the caller's pointer, in that order.
void k_gui_destroy_font(ALLEGRO_FONT **font)
{
    if (!font || !*font)
        return;
    _kgui_text_cache_forget(*font);
    al_destroy_font(*font);
    *font = NULL;
}

// Removes every CR in place, so "a\r\nb" becomes "a\nb". The text can only get shorter, so writing
// behind the reader is enough.
void _strip_cr(char *text)
{
    if (!text)
        return;
    char *out = text;
    for (const char *in = text; *in; in++) {
        if (*in != '\r')
            *out++ = *in;
    }
    *out = '\0';
}

/* ---- clipboard bridge ---- */

namespace {

/* Without an X server the primary selection is the GUI's own, on the display thread only, until the context
 * ends. */
char *fallback_primary = NULL;

} // namespace

// Returns 0 on success and -1 otherwise. The shared clipboard service is preferred. Without it,
// the primary selection is kept as a private copy here (NULL or empty text clears it), and the
// clipboard goes through Allegro. Any other selection fails.
int _kgui_clip_set(ALLEGRO_DISPLAY *display, int which, const char *text)
{
    if (k_clipboard_available())
        return k_clipboard_set(which, text);
    if (which == K_CLIPBOARD_PRIMARY) {
        // If the copy fails, the old selection is kept and -1 is returned.
        char *copy = text && *text ? strdup(text) : NULL;
        if (text && *text && !copy)
            return -1;
        free(fallback_primary);
        fallback_primary = copy;
        return 0;
    }
    /* Allegro's clipboard needs a real display: the one this thread draws on. */
    ALLEGRO_DISPLAY *real = display ? al_get_current_display() : NULL;
    // The display argument only says whether a display exists; the display actually used is the
    // current one.
    if (which == K_CLIPBOARD_CLIPBOARD && real && text)
        return al_set_clipboard_text(real, text) ? 0 : -1;
    return -1;
}

// Every string returned here is allocated by Allegro's allocator (al_get_clipboard_text's result
// is too), so the caller frees it with al_free. A string from the clipboard service is copied and
// then freed with free.
char *_kgui_clip_get(ALLEGRO_DISPLAY *display, int which)
{
    const char *own = NULL;
    char *text = NULL;
    if (k_clipboard_available())
        own = text = k_clipboard_get(which);
    else if (which == K_CLIPBOARD_PRIMARY)
        own = fallback_primary;
    else if (which == K_CLIPBOARD_CLIPBOARD && display && al_get_current_display())
        return al_get_clipboard_text(al_get_current_display());
    if (!own)
        return NULL;
    const size_t len = strlen(own);
    char *copy = (char *)al_malloc(len + 1);
    if (copy)
        memcpy(copy, own, len + 1);
    // On the fallback paths text is still NULL, so only the clipboard service's string is freed
    // here.
    free(text);
    return copy;
}

// Releases the private primary selection when the context ends.
void _kgui_clip_forget(void)
{
    free(fallback_primary);
    fallback_primary = NULL;
}

/* ---- values ---- */

double _kgui_clamp(double v, double lo, double hi)
{
    if (v < lo)
        return lo;
    if (v > hi)
        return hi;
    return v;
}

// Rounds to the nearest step counted from min, then keeps the result within [min, max]. For
// example, v 6, min 0, max 10, step 2.5: 6 / 2.5 = 2.4 rounds to 2, giving 5. A step of zero or
// less is treated as 1.
double _kgui_snap(double v, double min, double max, double step)
{
    if (step <= 0)
        step = 1;
    double r = min + round((v - min) / step) * step;
    if (r < min)
        r = min;
    if (r > max)
        r = max;
    return r;
}

/* ---- widget kinds and keys ---- */

int _kind_is_key_focusable(int kind)
{
    // Kinds that keep keyboard focus for their own keys. Buttons are left out here and added as
    // tab stops below.
    switch (kind) {
    case K_GUI_KIND_SLIDER:
    case K_GUI_KIND_TEXTAREA:
    case K_GUI_KIND_CHECKBOX:
    case K_GUI_KIND_SCROLLBAR:
    case K_GUI_KIND_LISTBOX:
    case K_GUI_KIND_RADIOLIST:
    case K_GUI_KIND_COMBOBOX:
    case K_GUI_KIND_DROPMENU:
    case K_GUI_KIND_DATAGRID:
    case K_GUI_KIND_MARKDOWNVIEW:
        return 1;
    default:
        return 0;
    }
}

int _kind_is_tab_stop(int kind)
{
    return kind == K_GUI_KIND_BUTTON || _kind_is_key_focusable(kind);
}

// The keys a focused button handles itself instead of passing them on.
int _button_takes_key(int keycode)
{
    switch (keycode) {
    case ALLEGRO_KEY_ENTER:
    case ALLEGRO_KEY_SPACE:
    case ALLEGRO_KEY_LEFT:
    case ALLEGRO_KEY_RIGHT:
    case ALLEGRO_KEY_UP:
    case ALLEGRO_KEY_DOWN:
    case ALLEGRO_KEY_PAD_ENTER:
        return 1;
    default:
        return 0;
    }
}

/* ---- windows and displays ---- */

namespace {

int _window_holds_widget(const K_GUI_WINDOW *win, int id)
{
    list_foreach(node, win->widgets)
    {
        if (((K_GUI_WIDGET *)node->ptr)->id == id)
            return 1;
    }
    return 0;
}

/* The height a window covers on the display: a minimised one only its title bar. */
float _window_visible_h(const K_GUI_WINDOW *win)
{
    return (win->state & K_GUI_WSTATE_MINIMIZED) ? _window_titlebar_h(win) : win->h;
}

} // namespace

// The open window that holds the focused widget. Returns NULL when nothing is focused (-1) or when
// that widget's window is closed.
K_GUI_WINDOW *_focused_window(K_GUI_CTX *ctx)
{
    if (!ctx || ctx->focused_widget < 0)
        return NULL;
    list_foreach(node, ctx->windows)
    {
        K_GUI_WINDOW *win = (K_GUI_WINDOW *)node->ptr;
        if ((win->state & K_GUI_WSTATE_OPEN) && _window_holds_widget(win, ctx->focused_widget))
            return win;
    }
    return NULL;
}

// A window without a title bar, or a NULL window, has height 0, so content starts at window->y.
float _window_titlebar_h(const K_GUI_WINDOW *window)
{
    if (!window || (window->flags & K_GUI_WINDOW_NO_TITLEBAR))
        return 0;
    return window->title_h;
}

// Only windows whose display is the one the current event or frame is for.
int _window_on_draw_display(const K_GUI_CTX *ctx, const K_GUI_WINDOW *window)
{
    return ctx && window && window->display == ctx->event_display;
}

ALLEGRO_DISPLAY *_kgui_active_display(const K_GUI_CTX *ctx)
{
    if (!ctx)
        return NULL;
    return ctx->active_display ? ctx->active_display : ctx->display;
}

// Each family of Allegro event types is tested as one range, which relies on Allegro numbering
// each family's types one after another. For example, the key range also covers KEY_CHAR. Other
// event types give NULL.
ALLEGRO_DISPLAY *_event_display(const ALLEGRO_EVENT *event)
{
    if (!event)
        return NULL;
    const unsigned type = event->type;
    if (type >= ALLEGRO_EVENT_KEY_DOWN && type <= ALLEGRO_EVENT_KEY_UP)
        return event->keyboard.display;
    if (type >= ALLEGRO_EVENT_MOUSE_AXES && type <= ALLEGRO_EVENT_MOUSE_WARPED)
        return event->mouse.display;
    if (type >= ALLEGRO_EVENT_TOUCH_BEGIN && type <= ALLEGRO_EVENT_TOUCH_CANCEL)
        return event->touch.display;
    if (type >= ALLEGRO_EVENT_DISPLAY_EXPOSE && type <= ALLEGRO_EVENT_DISPLAY_RESUME_DRAWING)
        return event->display.source;
    return NULL;
}

int _window_is_frameless_native(const K_GUI_WINDOW *window)
{
    return window && window->display && (window->detach_flags & K_GUI_DETACH_FRAMELESS);
}

// Records the cursor and the window's screen position as the starting point of a native drag. The
// active flag is cleared first, so if the cursor position cannot be read, no drag starts from old
// values.
void _native_move_begin(K_GUI_WINDOW *window)
{
    if (!_window_is_frameless_native(window))
        return;
    window->ndrag_active = 0;
    int cx = 0, cy = 0;
    if (!al_get_mouse_cursor_position(&cx, &cy))
        return;
    int wx = 0, wy = 0;
    al_get_window_position(window->display, &wx, &wy);
    window->ndrag_cursor_x = cx;
    window->ndrag_cursor_y = cy;
    window->ndrag_win_x = wx;
    window->ndrag_win_y = wy;
    window->ndrag_active = 1;
}

// Sizes the native display to the window, rounded to the nearest pixel and at least 1x1; a
// minimised window gets its title bar's height. For a resizable display, the order matters. When
// minimising, the minimum height is lowered to the title bar before the resize; a minimum of 200
// would otherwise refuse a 24-pixel display. When not minimised, the full minimums are applied
// only after the resize. A maximum of 0 leaves the size unbounded.
void _native_display_sync_size(K_GUI_WINDOW *window)
{
    if (!_window_is_frameless_native(window))
        return;
    ALLEGRO_DISPLAY *d = window->display;
    const int minimised = (window->state & K_GUI_WSTATE_MINIMIZED) != 0;
    int w = (int)(window->w + 0.5f);
    int h = minimised ? (int)(_window_titlebar_h(window) + 0.5f) : (int)(window->h + 0.5f);
    if (w < 1)
        w = 1;
    if (h < 1)
        h = 1;
    const int resizable = (al_get_display_flags(d) & ALLEGRO_RESIZABLE) != 0;
    if (resizable && minimised) {
        int min_w = (int)lroundf(window->min_w);
        if (min_w < 1)
            min_w = 1;
        al_set_window_constraints(d, min_w, h, 0, 0);
        al_apply_window_constraints(d, true);
    }
    if (al_get_display_width(d) != w || al_get_display_height(d) != h)
        al_resize_display(d, w, h);
    if (resizable && !minimised) {
        int min_w = (int)lroundf(window->min_w);
        int min_h = (int)lroundf(window->min_h);
        al_set_window_constraints(d, min_w < 1 ? 1 : min_w, min_h < 1 ? 1 : min_h, 0, 0);
        al_apply_window_constraints(d, true);
    }
}

// Picks the monitor that contains the window's top-left corner. If no monitor does, adapter 0 is
// used. Returns 0 only when even that cannot be read.
int _display_monitor(ALLEGRO_DISPLAY *display, ALLEGRO_MONITOR_INFO *info)
{
    if (!display || !info)
        return 0;
    int x = 0, y = 0;
    al_get_window_position(display, &x, &y);
    const int adapters = al_get_num_video_adapters();
    for (int i = 0; i < adapters; i++) {
        ALLEGRO_MONITOR_INFO mi;
        if (al_get_monitor_info(i, &mi) && mi.x1 <= x && x < mi.x2 && mi.y1 <= y && y < mi.y2) {
            *info = mi;
            return 1;
        }
    }
    return al_get_monitor_info(0, info) ? 1 : 0;
}

/* ---- hit tests ---- */

int _point_in_rect(float px, float py, float x, float y, float w, float h)
{
    // Both edges are inclusive, so a point exactly at x + w is inside, and a zero-width rectangle
    // still hits on its line.
    return x <= px && px <= x + w && y <= py && py <= y + h;
}

// Walks from the list's end so that the last window in the list wins where windows overlap. A
// minimised window only covers its title bar.
K_GUI_WINDOW *_window_at(K_GUI_CTX *ctx, float x, float y)
{
    if (!ctx || !ctx->windows)
        return NULL;
    for (LIST_NODE *node = ctx->windows->end; node; node = node->prev) {
        K_GUI_WINDOW *win = (K_GUI_WINDOW *)node->ptr;
        if ((win->state & K_GUI_WSTATE_OPEN) && _window_on_draw_display(ctx, win) &&
            _point_in_rect(x, y, win->x, win->y, win->w, _window_visible_h(win)))
            return win;
    }
    return NULL;
}

int _pointer_over_window(K_GUI_CTX *ctx, float x, float y)
{
    return _window_at(ctx, x, y) != NULL;
}

// Images and progress bars never take a press. Labels take one only while their selecting flag is
// set. Every other kind takes presses.
int _widget_takes_press(const K_GUI_WIDGET *widget)
{
    if (!widget)
        return 0;
    switch (widget->kind) {
    case K_GUI_KIND_IMAGE:
    case K_GUI_KIND_PROGRESSBAR:
        return 0;
    case K_GUI_KIND_LABEL:
        return widget->data && ((const K_GUI_LABEL_DATA *)widget->data)->selecting ? 1 : 0;
    default:
        return 1;
    }
}

// Returns the open window holding the widget and its content origin in display coordinates. For
// example, x 100 with scroll_x 30 gives 70. Both outputs are zeroed first, so they read 0 when no
// open window holds the widget.
K_GUI_WINDOW *_widget_window_origin(K_GUI_CTX *ctx, int id, float *x, float *y)
{
    if (x)
        *x = 0;
    if (y)
        *y = 0;
    if (!ctx)
        return NULL;
    list_foreach(node, ctx->windows)
    {
        K_GUI_WINDOW *win = (K_GUI_WINDOW *)node->ptr;
        if ((win->state & K_GUI_WSTATE_OPEN) && _window_holds_widget(win, id)) {
            if (x)
                *x = win->x - win->scroll_x;
            if (y)
                *y = win->y + _window_titlebar_h(win) - win->scroll_y;
            return win;
        }
    }
    return NULL;
}

/* ---- scrollbar thumbs ---- */

float _thumb_scroll_offset(float pointer, float track_start, float track_len, float view, float content,
                           float thumb_min)
{
    // The thumb's share of the track is view/content, capped at the whole track and raised to
    // thumb_min. Empty content counts as all visible.
    const float ratio = content > 0 ? view / content : 1;
    float thumb = track_len * (ratio < 1 ? ratio : 1);
    if (thumb_min > thumb)
        thumb = thumb_min;
    if (track_len - thumb <= 0)
        return 0;
    const float range = content - view;
    if (range <= 0)
        return 0;
    // The pointer is taken as the thumb's centre. For example, track 100 long, view 50, content
    // 200: the thumb is 25 and the range is 150. A pointer 50 past track_start gives f = (50 -
    // 12.5) / 75 = 0.5, so the offset is 75.
    float f = (pointer - track_start - thumb / 2) / (track_len - thumb);
    if (f < 0)
        f = 0;
    if (f > 1)
        f = 1;
    return f * range;
}

// The same mapping in whole items, rounded to the nearest index and kept within 0..total -
// visible. With 10 of 40 items visible, the result is at most 30.
int _thumb_scroll_index(float pointer, float track_start, float track_len, int visible, int total, float thumb_min)
{
    if (total - visible < 1)
        return 0;
    const float offset = _thumb_scroll_offset(pointer, track_start, track_len, (float)visible, (float)total, thumb_min);
    int index = (int)(offset + 0.5f);
    if (index < 0)
        index = 0;
    if (index > total - visible)
        index = total - visible;
    return index;
}

/* ---- list items ---- */

int _items_grow(K_GUI_LISTITEM **items, size_t *count, size_t *capacity)
{
    // Makes room for at least one more item. Returns 1 when there is room and 0 when allocation
    // fails or the size would overflow; on failure the old array and capacity are left as they
    // were. Capacity starts at 8 and doubles after that. The count is never changed here.
    if (!items || !count || !capacity)
        return 0;
    if (*count < *capacity)
        return 1;
    size_t new_cap = 8;
    if (*capacity != 0) {
        // Checks that doubling the capacity and multiplying by the item size both stay within
        // size_t.
        if (*capacity > SIZE_MAX / 2 / sizeof(K_GUI_LISTITEM))
            return 0;
        new_cap = *capacity * 2;
    }
    K_GUI_LISTITEM *tmp = NULL;
    Malloc(tmp, K_GUI_LISTITEM, new_cap);
    if (!tmp)
        return 0;
    if (*items && *count)
        memcpy(tmp, *items, *count * sizeof(K_GUI_LISTITEM));
    free(*items);
    *items = tmp;
    *capacity = new_cap;
    return 1;
}
