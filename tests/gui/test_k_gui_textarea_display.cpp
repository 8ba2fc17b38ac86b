/* The text area on a real display: the text area program (tests/gui/programs/k_gui_textarea_demo.cpp) runs
 * under the test X server and is driven with real keys and pointer through xdotool, typing non-ASCII text;
 * copy, cut and paste meet another X client (xclip) on the CLIPBOARD, a masked field keeps its text, and a drag
 * selection is pasted with the middle button. The program reports each text as hexadecimal bytes. */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "big_text.h"
#include "gui_env.h"
#include "gui_program.h"
#include "k_common.h"
#include "run_capture.h"
#include "x_clipboard.h"

namespace {

constexpr int WAIT_MS = 10000;

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

/* xdotool types a character that no key gives by putting it on a spare key for the press alone and taking it off
 * straight after: a program that looks the key up only then (a slow one, under a sanitizer) reads no character,
 * and the text arrives without it. The characters a test types stay on spare keys of their own until it ends. */
class SpareKeys {
public:
    SpareKeys() = default;
    SpareKeys(const SpareKeys &) = delete;
    SpareKeys &operator=(const SpareKeys &) = delete;
    ~SpareKeys()
    {
        if (!d)
            return;
        KeySym none = NoSymbol;
        for (int code : held)
            XChangeKeyboardMapping(d, code, 1, &none, 1);
        XCloseDisplay(d);
    }
    /* Puts each character of the UTF-8 text that no key gives on a spare key; false when keys ran out. */
    bool hold(const std::string &text)
    {
        if (!d && !(d = XOpenDisplay(NULL)))
            return false;
        int low = 0, high = 0, per = 0;
        XDisplayKeycodes(d, &low, &high);
        KeySym *map = XGetKeyboardMapping(d, (KeyCode)low, high - low + 1, &per);
        if (!map)
            return false;
        std::set<KeySym> given;
        std::vector<int> spare;
        for (int code = low; code <= high; code++) {
            bool used = false;
            for (int i = 0; i < per; i++) {
                const KeySym sym = map[(size_t)(code - low) * per + i];
                if (sym != NoSymbol) {
                    given.insert(sym);
                    used = true;
                }
            }
            if (!used)
                spare.push_back(code);
        }
        XFree(map);
        ALLEGRO_USTR_INFO info;
        const ALLEGRO_USTR *u = al_ref_buffer(&info, text.data(), text.size());
        bool ok = true;
        int pos = 0;
        for (int32_t c; (c = al_ustr_get_next(u, &pos)) != -1;) {
            /* The keysym xdotool looks for: Latin-1 by its own number, the rest by the Unicode range. */
            KeySym sym = c < LATIN1_END ? (KeySym)c : (KeySym)(UNICODE_KEYSYMS | c);
            if (c < ASCII_END || given.count(sym))
                continue;
            /* xdotool keeps one spare key for what it types by itself. */
            if (spare.size() < 2) {
                ok = false;
                break;
            }
            XChangeKeyboardMapping(d, spare.back(), 1, &sym, 1);
            held.push_back(spare.back());
            spare.pop_back();
            given.insert(sym);
        }
        XSync(d, False);
        return ok;
    }

private:
    static constexpr int32_t ASCII_END = 0x80;
    static constexpr int32_t LATIN1_END = 0x100;
    static constexpr KeySym UNICODE_KEYSYMS = 0x1000000;
    Display *d = NULL;
    std::vector<int> held;
};

class TextAreaDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vt::use_test_x_display()) << "the X server fixture did not start";
        shots = VESK_BINARY_DIR "/screenshots";
        mkdir(shots.c_str(), 0755);
        ASSERT_TRUE(demo.start({VESK_GUI_TEXTAREA_DEMO, shots, VESK_BINARY_DIR "/assets/fonts/inter.ttf"}));
        ASSERT_NE(demo.wait_for("ready", 20000), "") << "the program did not come up";
        for (const std::string &line : demo.seen()) {
            std::istringstream in(line);
            std::string what, name;
            Rect r;
            in >> what >> name >> r.x >> r.y >> r.w >> r.h;
            if (what == "area")
                areas[name] = r;
        }
        ASSERT_EQ(areas.size(), 3u);
        xid = vt::xdotool({"search", "--sync", "--onlyvisible", "--name", "^Text area demo$"});
        ASSERT_NE(xid, "") << "no X window of the program";
        xid = xid.substr(0, xid.find('\n'));
        vt::xdotool({"windowactivate", "--sync", xid});
    }
    void TearDown() override
    {
        demo.stop();
        clipboard_owner.stop();
    }

    /* A point inside an area: column from its left, row (of the multi-line area) from its top. */
    void click(const std::string &area, int dx = 10, int dy = -1, const std::string &button = "1")
    {
        const Rect &r = areas[area];
        pointer(r.x + dx, dy < 0 ? r.y + r.h / 2 : r.y + dy);
        vt::xdotool({"click", button});
        if (button == "1")
            wait_focus(area);
    }
    /* The window manager holds a click on a client window until it has seen it, while keys go straight through:
     * keys typed right after a click can arrive before it. Asks for the focused area (F11) until the click
     * has given the focus to this one. */
    void wait_focus(const std::string &area)
    {
        const std::string want = "state " + area + " ";
        for (int tries = 0; tries < 40; tries++) {
            key("F11");
            if (demo.wait_for("state ", WAIT_MS).rfind(want, 0) == 0)
                return;
            usleep(50000);
        }
        ADD_FAILURE() << "the click never gave the focus to " << area;
    }
    void pointer(int x, int y)
    {
        vt::xdotool({"mousemove", "--window", xid, std::to_string(x), std::to_string(y)});
    }
    void type(const std::string &text)
    {
        EXPECT_TRUE(spare_keys.hold(text)) << "no spare key left for a character of " << text;
        vt::xdotool({"type", "--delay", "30", "--", text});
    }
    void key(const std::string &keys) { vt::xdotool({"key", "--clearmodifiers", keys}); }
    /* Waits for the area's change callback to report exactly this text. */
    void expect_text(const std::string &area, const std::string &want)
    {
        const std::string line = "text " + area + " " + vt::reported_text(want);
        std::string got;
        std::string last;
        const int64_t deadline_ms = WAIT_MS;
        for (int waited = 0; waited < deadline_ms;) {
            std::string l;
            if (!demo.read_line(&l, 250)) {
                waited += 250;
                continue;
            }
            if (l.rfind("text " + area + " ", 0) == 0)
                last = l;
            if (l == line)
                return;
        }
        ADD_FAILURE() << "waiting for " << area << " = \"" << want << "\"; last report: " << last;
    }
    /* F11: "caret a b" of the focused area. */
    std::string state()
    {
        key("F11");
        const std::string line = demo.wait_for("state ", WAIT_MS);
        const size_t space = line.find(' ', 6);
        return space == std::string::npos ? line : line.substr(space + 1);
    }
    static std::string clipboard() { return vt::XClipboardOwner::read(); }
    /* Another X client takes the CLIPBOARD with these bytes and keeps it until the test ends. */
    void offer_clipboard(const std::string &bytes)
    {
        ASSERT_TRUE(clipboard_owner.offer(bytes, VESK_BINARY_DIR "/screenshots/textarea_clipboard.bin"))
            << "xclip did not take the clipboard";
        /* Reading another client's selection through Allegro lags one request behind a change of owner: the
         * program reads until it sees the new text (up to a NUL byte, as C strings end there), so that the paste
         * under test reads what xclip offers. */
        const std::string want = "clipboard " + vt::reported_text(bytes.substr(0, bytes.find('\0')));
        std::string seen;
        for (int i = 0; i < 50 && seen != want; i++) {
            key("F10");
            seen = demo.wait_for("clipboard ", WAIT_MS);
        }
        ASSERT_EQ(seen, want) << "the program never read the new clipboard";
    }

    SpareKeys spare_keys;
    vt::GuiProgram demo;
    vt::XClipboardOwner clipboard_owner;
    std::map<std::string, Rect> areas;
    std::string xid, shots;
};

TEST_F(TextAreaDisplay, RealKeysTypeAndEditNonAsciiText)
{
    click("field");
    type("h\xC3\xA9llo w\xC3\xB6rld \xE2\x82\xAC" "5 \xE2\x9C\x93");
    expect_text("field", "h\xC3\xA9llo w\xC3\xB6rld \xE2\x82\xAC" "5 \xE2\x9C\x93");
    key("BackSpace");
    key("BackSpace");
    expect_text("field", "h\xC3\xA9llo w\xC3\xB6rld \xE2\x82\xAC" "5");
    key("Home");
    key("Right");
    key("Right");
    key("Delete");
    expect_text("field", "h\xC3\xA9lo w\xC3\xB6rld \xE2\x82\xAC" "5");
    key("shift+End");
    EXPECT_EQ(state(), "17 3 17") << "Shift+End selects from the caret to the end";
    key("ctrl+s");
    key("Return");
    EXPECT_EQ(state(), "17 3 17") << "Ctrl+S and Enter change nothing in a single-line field";

    click("notes");
    type("first line");
    key("Return");
    type("s\xC3\xA9" "cond");
    expect_text("notes", "first line\ns\xC3\xA9" "cond");
    key("Up");
    const std::string up = state();
    EXPECT_LT(std::stoul(up), 11u) << "Up goes to the first line: " << up;
    const std::string shot = [&] {
        key("F12");
        const std::string line = demo.wait_for("shot ", WAIT_MS);
        return line.empty() ? line : line.substr(5);
    }();
    EXPECT_NE(shot, "");
}

TEST_F(TextAreaDisplay, CopyCutAndPasteMeetAnotherClient)
{
    click("notes");
    type("copy \xC3\xBC\xE2\x82\xAC");
    key("Return");
    type("two");
    expect_text("notes", "copy \xC3\xBC\xE2\x82\xAC\ntwo");
    key("ctrl+a");
    key("ctrl+c");
    for (int i = 0; i < 30 && clipboard() != "copy \xC3\xBC\xE2\x82\xAC\ntwo"; i++)
        usleep(100000);
    EXPECT_EQ(clipboard(), "copy \xC3\xBC\xE2\x82\xAC\ntwo");
    key("ctrl+x");
    expect_text("notes", "");
    EXPECT_EQ(clipboard(), "copy \xC3\xBC\xE2\x82\xAC\ntwo");

    /* Into a single-line field the line feed is dropped. */
    click("field");
    key("ctrl+v");
    expect_text("field", "copy \xC3\xBC\xE2\x82\xAC" "two");

    /* From another program: returns, tabs and controls dropped, bad UTF-8 replaced, never stored as is. */
    offer_clipboard("from xclip\r\n\t\xC3\xA9t\xC3\xA9 \xFF\xFE ok\x01");
    click("notes");
    key("ctrl+v");
    expect_text("notes", "from xclip\n\xC3\xA9t\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD ok");
}

TEST_F(TextAreaDisplay, APasteWithNulBytesKeepsWhatCameBeforeThem)
{
    offer_clipboard(std::string("ab\0cd\xC3", 6));
    click("field");
    key("ctrl+v");
    /* The clipboard text ends at its first NUL byte; what came before it arrives whole and nothing else. */
    expect_text("field", "ab");
    key("ctrl+v");
    expect_text("field", "abab");
}

TEST_F(TextAreaDisplay, AMaskedFieldKeepsItsTextFromTheClipboard)
{
    offer_clipboard("before");
    click("secret");
    type("p\xC3\xA4ss");
    expect_text("secret", "p\xC3\xA4ss");
    key("ctrl+a");
    key("ctrl+c");
    key("ctrl+x");
    usleep(300000);
    EXPECT_EQ(clipboard(), "before");
    EXPECT_EQ(state(), "5 0 5") << "nothing cut";
    key("ctrl+v");
    expect_text("secret", "before"); // paste stays allowed
}

TEST_F(TextAreaDisplay, AMiddleClickPastesTheDragSelection)
{
    click("notes");
    type("select me please");
    expect_text("notes", "select me please");
    const Rect &n = areas["notes"];
    /* From the start of the text across "select me". */
    pointer(n.x + 4, n.y + 12);
    vt::xdotool({"mousedown", "1"});
    pointer(n.x + 60, n.y + 12);
    pointer(n.x + 67, n.y + 12);
    vt::xdotool({"mouseup", "1"});
    const std::string selected = state();
    click("field");
    click("field", 10, -1, "2");
    std::string line;
    std::string last;
    bool got = false;
    for (int i = 0; i < 40 && !got; i++) {
        if (!demo.read_line(&line, 250))
            continue;
        if (line.rfind("text field ", 0) == 0) {
            last = line;
            got = true;
        }
    }
    ASSERT_TRUE(got) << "the middle button pasted nothing (selection " << selected << ")";
    const std::string pasted = last.substr(11);
    EXPECT_EQ(pasted.substr(0, 12), vt::to_hex("select")) << "the selection starts the pasted text: " << last;
}

} // namespace

namespace {

/* A megabyte document pasted from another program arrives whole and can be edited; a paste that would pass a
 * field's limit is refused whole, said so, and leaves the field as it was. */
TEST_F(TextAreaDisplay, AMegabytePasteArrivesWholeAndOneOverTheLimitIsRefused)
{
    const std::string big = vt::json_text(1000005);
    offer_clipboard(big);
    click("notes");
    key("ctrl+v");
    expect_text("notes", big);
    key("ctrl+End");
    type("!");
    expect_text("notes", big + "!");
    key("F12");
    EXPECT_NE(demo.wait_for("shot ", WAIT_MS), "");

    /* The single-line field holds 4095 bytes: 5000 are refused, not cut, and what it held stays. */
    click("field");
    type("keep");
    expect_text("field", "keep");
    offer_clipboard(std::string(5000, 'z'));
    click("field");
    key("End");
    key("ctrl+v");
    EXPECT_EQ(demo.wait_for("refused ", WAIT_MS), "refused field 4095 5004");
    EXPECT_EQ(state(), "4 4 4") << "caret and selection unchanged";
    type("!");
    expect_text("field", "keep!");
}

} // namespace
