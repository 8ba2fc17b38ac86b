/*
 * Tests the logger: line layout, level filtering, colour on terminals, the event-log target with
 * its sender and character replacement, log file handling, format length, whole lines under
 * threads, the allocation and assertion macros, and the TS_LOG writer. Most tests read output
 * through vt::LogCapture at a chosen level. A static StartState records the logger's default state
 * before any test runs, StderrCapture catches reports written straight to file descriptor 2, and
 * colour checks run in child processes because colour, once on, stays on. Tests that change the
 * target set it back to LOG_TARGET_STDERR before they end.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <regex>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <syslog.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "../../toolkit/src/k_log_event.h"
#include "k_log.h"
#include "k_str.h"
#include "log_capture.h"
#include "test_env.h"

/* Allocation failures are provoked on purpose; the sanitizer build must hand back NULL, not abort. */
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace {

/* Everything written to a temporary stream so far. */
std::string stream_text(FILE *f)
{
    // Flushes so buffered writes reach the file, then reads from the start; the position is left
    // at the end, so later writes append.
    fflush(f);
    rewind(f);
    std::string out;
    char buf[1024];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        out.append(buf, n);
    return out;
}

/* What the logger does before anyone sets a level, observed before main() runs. */
struct StartState {
    int level = 0;
    FILE *file = nullptr;
    std::string written;
    StartState()
    {
        // Read before anything sets a level or a file.
        level = get_log_level();
        file = get_log_file();
        FILE *f = tmpfile();
        set_log_file_fd(f);
        // All levels from EMERG to DEBUG, plus a level outside them, go to a temporary stream; the
        // test expects none of it to be written.
        for (int lv = EMERG; lv <= DEBUG; lv++)
            _k_log(lv, "a.cpp", "f", 1, "level %d", lv);
        _k_log(-5, "a.cpp", "f", 1, "stray level");
        written = stream_text(f);
        // Standard error and its target are restored before the temporary stream is closed, so the
        // logger is not left holding it.
        set_log_file_fd(stderr);
        set_log_level(LOG_TARGET_STDERR);
        fclose(f);
    }
};
// A namespace-scope object, so its constructor runs during static initialisation.
const StartState start_state;

std::vector<std::string> lines_of(const std::string &text)
{
    // Splits on newlines; a final newline yields no empty last entry, and text after the last
    // newline is kept.
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) {
            out.push_back(text.substr(pos));
            break;
        }
        out.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return out;
}

/* Redirects file descriptor 2 into a temporary file for the lifetime of the object. */
class StderrCapture {
public:
    // saved_ keeps the original descriptor 2 so the destructor can put it back.
    StderrCapture() : file_(tmpfile()), saved_(dup(2))
    {
        // Flushing before dup2 sends output already buffered to the old target, not into the
        // capture.
        fflush(stderr);
        dup2(fileno(file_), 2);
    }
    ~StderrCapture()
    {
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        fclose(file_);
    }
    // pread reads from offset 0 without moving the file offset, so writes through descriptor 2
    // keep appending after earlier text.
    std::string text()
    {
        fflush(stderr);
        std::string out;
        char buf[4096];
        ssize_t n;
        off_t off = 0;
        while ((n = pread(fileno(file_), buf, sizeof(buf), off)) > 0) {
            out.append(buf, (size_t)n);
            off += n;
        }
        return out;
    }

private:
    FILE *file_;
    int saved_;
};

} // namespace

TEST(KLogStart, NothingIsLoggedBeforeALevelIsSet)
{
    // Before anything is set the level is LOG_SILENT, no file is set, and nothing is written.
    EXPECT_EQ(start_state.level, LOG_SILENT);
    EXPECT_EQ(start_state.file, nullptr);
    EXPECT_EQ(start_state.written, "");
}

TEST(KLog, LineLayoutIsExact)
{
    struct Case {
        int level;
        const char *file;
        const char *func;
        int line;
        const char *format;
        const char *expected_tail;
        const char *expected_name;
    };
    // A line reads NAME:timestamp, then :file->function:line and the message; a NULL file or
    // function prints as NULL, and a NULL format leaves nothing after the space.
    const Case cases[] = {
        {NOTICE, "src/a.cpp", "do_it", 12, "hello %d", ":src/a.cpp->do_it:12 hello 5", "NOTICE"},
        {EMERG, NULL, "fn", 1, "x", ":NULL->fn:1 x", "EMERG"},
        {CRITICAL, "f.c", NULL, 2, "x", ":f.c->NULL:2 x", "CRITICAL"},
        {DEBUG, "f.c", "g", 3, NULL, ":f.c->g:3 ", "DEBUG"},
        {WARNING, "f.c", "g", 4, "%s", ":f.c->g:4 hello 5", "WARNING"},
    };
    for (const Case &c : cases) {
        vt::LogCapture cap(DEBUG);
        time_t before = time(NULL);
        // The %s case gets a string; the others get 5, which a format like "x" leaves unused.
        if (c.format && strcmp(c.format, "%s") == 0)
            _k_log(c.level, c.file, c.func, c.line, c.format, "hello 5");
        else
            _k_log(c.level, c.file, c.func, c.line, c.format, 5);
        time_t after = time(NULL);
        std::string t = cap.text();
        std::smatch m;
        // Captures the timestamp, minus sign allowed, and the rest of the line for exact
        // comparison.
        std::regex re(std::string("^") + c.expected_name + ":(-?[0-9]+)(.*)\n$");
        ASSERT_TRUE(std::regex_match(t, m, re)) << "[" << t << "]";
        long long stamp = atoll(m[1].str().c_str());
        // The timestamp must lie between the times read before and after the call.
        EXPECT_GE(stamp, (long long)before);
        EXPECT_LE(stamp, (long long)after);
        EXPECT_EQ(m[2].str(), c.expected_tail);
    }
}

TEST(KLog, MacroNamesTheCallSite)
{
    vt::LogCapture cap(DEBUG);
    // The line of the k_log call below, which the macro must report together with __FILE__ and
    // __func__.
    int line = __LINE__ + 1;
    k_log(ERR, "value %s", "v");
    std::string expected = std::string(":") + __FILE__ + "->" + __func__ + ":" + std::to_string(line) + " value v\n";
    std::string t = cap.text();
    EXPECT_EQ(t.rfind("ERR:", 0), 0u) << t;
    EXPECT_NE(t.find(expected), std::string::npos) << t;
}

TEST(KLog, LevelFilter)
{
    /* current level, message level, written */
    struct Case {
        int current;
        int message;
        bool written;
    };
    std::vector<Case> cases;
    // For each pair of levels from EMERG to DEBUG a message is written only when its level is at
    // or below the current one.
    for (int current : {EMERG, NOTICE, DEBUG})
        for (int message = EMERG; message <= DEBUG; message++)
            cases.push_back({current, message, message <= current});
    // LOG_SILENT as either level writes nothing, -5 under LOG_SILENT is dropped, and 9 above DEBUG
    // is dropped at DEBUG.
    cases.push_back({DEBUG, LOG_SILENT, false});
    cases.push_back({EMERG, LOG_SILENT, false});
    cases.push_back({LOG_SILENT, EMERG, false});
    cases.push_back({LOG_SILENT, -5, false});
    cases.push_back({DEBUG, 9, false});
    for (const Case &c : cases) {
        vt::LogCapture cap(c.current);
        _k_log(c.message, "f", "g", 1, "m");
        EXPECT_EQ(!cap.text().empty(), c.written) << "current " << c.current << " message " << c.message;
    }
}

TEST(KLog, LevelsOutsideTheTablePrintWithoutName)
{
    vt::LogCapture cap(NOTICE);
    // Negative levels pass the NOTICE filter but have no name, so each line starts with the colon.
    _k_log(-5, "f", "g", 1, "odd");
    _k_log(-1000000, "f", "g", 2, "odder");
    std::vector<std::string> l = lines_of(cap.text());
    ASSERT_EQ(l.size(), 2u);
    EXPECT_TRUE(std::regex_match(l[0], std::regex("^:[0-9]+:f->g:1 odd$"))) << l[0];
    EXPECT_TRUE(std::regex_match(l[1], std::regex("^:[0-9]+:f->g:2 odder$"))) << l[1];
}

TEST(KLog, TargetValuesKeepTheLevel)
{
    vt::LogCapture cap(INFO);
    // Target values given to set_log_level change where lines go and leave the level at INFO.
    for (int target : {LOG_TARGET_FILE, LOG_TARGET_STDERR}) {
        set_log_level(target);
        EXPECT_EQ(get_log_level(), INFO);
    }
    set_log_level(LOG_TARGET_EVENTLOG);
    EXPECT_EQ(get_log_level(), INFO);
    set_log_level(LOG_TARGET_STDERR);
}

TEST(KLog, ColourFollowsTheTerminalOnStandardOutput)
{
    // The threadsafe style runs the death test in a fresh run of the test program. Inside, a
    // pseudo-terminal becomes standard output while the log goes to a temporary file; each line
    // must be wrapped in a colour escape chosen by its level, the unnamed level included, and end
    // with a reset before the newline.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    /* Colour is switched on for good, so the check runs in a child process. */
    EXPECT_EXIT(
        {
            int master = posix_openpt(O_RDWR | O_NOCTTY);
            if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
                _exit(2);
            int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
            if (slave < 0 || dup2(slave, 1) < 0)
                _exit(3);
            FILE *f = tmpfile();
            set_log_file_fd(f);
            set_log_level(DEBUG);
            _k_log(ERR, "f", "g", 1, "e");
            _k_log(ALERT, "f", "g", 2, "a");
            _k_log(NOTICE, "f", "g", 3, "n");
            _k_log(-7, "f", "g", 4, "o");
            std::string t = stream_text(f);
            std::regex re("^\x1b\\[31mERR:[0-9]+:f->g:1 e\x1b\\[0m\n"
                          "\x1b\\[35mALERT:[0-9]+:f->g:2 a\x1b\\[0m\n"
                          "\x1b\\[32mNOTICE:[0-9]+:f->g:3 n\x1b\\[0m\n"
                          "\x1b\\[37m:[0-9]+:f->g:4 o\x1b\\[0m\n$");
            if (!std::regex_match(t, re)) {
                // A mismatch prints the text and exits 1; setup failures exit 2 or 3, so the exit
                // code tells which step failed.
                fprintf(stderr, "unexpected: %s", t.c_str());
                _exit(1);
            }
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(KLog, NoColourWhenStandardOutputIsNotATerminal)
{
    // With /dev/null on standard output there is no terminal, so the same ERR line is written
    // without escapes.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int devnull = open("/dev/null", O_WRONLY);
            if (devnull < 0 || dup2(devnull, 1) < 0)
                _exit(3);
            FILE *f = tmpfile();
            set_log_file_fd(f);
            set_log_level(DEBUG);
            _k_log(ERR, "f", "g", 1, "e");
            std::string t = stream_text(f);
            if (!std::regex_match(t, std::regex("^ERR:[0-9]+:f->g:1 e\n$"))) {
                fprintf(stderr, "unexpected: %s", t.c_str());
                _exit(1);
            }
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

namespace {
// One call to the event sender.
struct SentEvent {
    std::string identity;
    int priority;
    std::string text;
};
std::vector<SentEvent> sent_events;
// The strings are copied, so the record doesn't depend on the sender's buffers after the call.
void record_event(const char *identity, int priority, const char *text)
{
    sent_events.push_back({identity, priority, text});
}
} // namespace

TEST(KLogEvent, MessagesGoToTheEventSenderSanitised)
{
    vt::LogCapture cap(DEBUG);
    sent_events.clear();
    // record_event takes the place of the sender before the target switches to the event log; the
    // sender is reset to NULL at the end.
    k_log_set_event_sender(record_event);
    set_log_level(LOG_TARGET_EVENTLOG);
    // The expected text shows double quotes, &, <, >, | and ^ replaced by underscores, while $( ),
    // backquotes and backslash pass unchanged.
    _k_log(NOTICE, "f", "g", 1, "say \"%s\" & <b> | c ^ d $(rm -rf x); `id` \\ %d", "hi", 7);
    // A NULL format sends empty text.
    _k_log(INFO, "f", "g", 1, NULL);
    // The identity given to open_sysjrnl is used for the messages after it; after close_sysjrnl
    // the identity reads "NULL" again.
    char *ident = open_sysjrnl("vesk-test");
    // Copied at once, so the check doesn't use the returned pointer after close_sysjrnl.
    std::string ident_copy = ident ? ident : "";
    _k_log(DEBUG, "f", "g", 1, "after");
    close_sysjrnl();
    _k_log(ERR, "f", "g", 1, "closed");
    set_log_level(LOG_TARGET_STDERR);
    k_log_set_event_sender(NULL);

    EXPECT_EQ(ident_copy, "vesk-test");
    EXPECT_EQ(cap.text(), "") << "the event target writes no line";
    ASSERT_EQ(sent_events.size(), 4u);
    EXPECT_EQ(sent_events[0].identity, "NULL");
    EXPECT_EQ(sent_events[0].priority, LOG_NOTICE);
    EXPECT_EQ(sent_events[0].text, "say _hi_ _ _b_ _ c _ d $(rm -rf x); `id` \\ 7");
    EXPECT_EQ(sent_events[1].text, "");
    EXPECT_EQ(sent_events[2].identity, "vesk-test");
    EXPECT_EQ(sent_events[2].priority, LOG_INFO);
    EXPECT_EQ(sent_events[3].identity, "NULL");
    EXPECT_EQ(sent_events[3].priority, LOG_ERR);
}

TEST(KLogEvent, EventTypesAndPriorities)
{
    struct Case {
        int level;
        const char *type;
        int priority;
    };
    // EMERG to ERR map to ERROR and LOG_ERR, WARNING to WARNING, NOTICE to SUCCESS, INFO and DEBUG
    // to INFORMATION with LOG_INFO; levels outside the table give no type and LOG_NOTICE.
    const Case cases[] = {
        {EMERG, "ERROR", LOG_ERR},           {ALERT, "ERROR", LOG_ERR},       {CRITICAL, "ERROR", LOG_ERR},
        {ERR, "ERROR", LOG_ERR},             {WARNING, "WARNING", LOG_WARNING}, {NOTICE, "SUCCESS", LOG_NOTICE},
        {INFO, "INFORMATION", LOG_INFO},     {DEBUG, "INFORMATION", LOG_INFO}, {8, NULL, LOG_NOTICE},
        {-2, NULL, LOG_NOTICE},
    };
    for (const Case &c : cases) {
        const char *type = k_log_event_type(c.level);
        EXPECT_STREQ(type, c.type) << c.level;
        EXPECT_EQ(k_log_event_priority(c.level), c.priority) << c.level;
    }
}

TEST(KLogEvent, TheSystemLogSenderAcceptsMessages)
{
    /* No log daemon is needed: the message is simply dropped when none listens. */
    vt::LogCapture cap(DEBUG);
    // The message goes through the current event sender and nothing reaches the capture.
    set_log_level(LOG_TARGET_EVENTLOG);
    _k_log(WARNING, "f", "g", 1, "vesk test event");
    set_log_level(LOG_TARGET_STDERR);
    EXPECT_EQ(cap.text(), "");
}

TEST(KLogEvent, OpenSysjrnlRefusesNull)
{
    vt::LogCapture cap(DEBUG);
    // A NULL identity is refused with an assertion line.
    EXPECT_EQ(open_sysjrnl(NULL), nullptr);
    EXPECT_TRUE(cap.contains("if( !(identity) ) assert at line")) << cap.text();
}

TEST(KLogFile, SetLogFileAppendsAndOwnsTheFile)
{
    vt::TempDir dir;
    std::string a = dir.file("a.log"), b = dir.file("b.log");
    // a starts with a line of its own, so appending can be seen.
    ASSERT_TRUE(vt::write_file(a, "old\n"));
    int old_level = get_log_level();
    vt::set_log_level_plain(NOTICE);
    // Open descriptors before the logger opens any file.
    int fds = vt::open_fd_count();
    ASSERT_TRUE(set_log_file(a.c_str()));
    EXPECT_NE(get_log_file(), nullptr);
    _k_log(NOTICE, "f", "g", 1, "to a");
    ASSERT_TRUE(set_log_file(b.c_str()));
    _k_log(NOTICE, "f", "g", 2, "to b");
    // Opening b closed a, so one descriptor more than at the start remains.
    EXPECT_EQ(vt::open_fd_count(), fds + 1) << "the first file is closed when the second is set";

    /* The caller's stream replaces the logger's own file, which is closed; the caller's is never closed. */
    FILE *mine = tmpfile();
    // The caller's stream opens one descriptor while b is closed, so the count is still fds + 1.
    ASSERT_TRUE(set_log_file_fd(mine));
    EXPECT_EQ(get_log_file(), mine);
    EXPECT_EQ(vt::open_fd_count(), fds + 1);
    // Setting a file again closes only the logger's own file; mine must still be open and
    // writable, checked with fcntl and a write.
    ASSERT_TRUE(set_log_file(a.c_str()));
    EXPECT_NE(fcntl(fileno(mine), F_GETFD), -1);
    EXPECT_EQ(fputs("still open", mine) >= 0 && fflush(mine) == 0, true);
    // Standard error is set before mine is closed, so the logger is not left holding a closed
    // stream.
    set_log_file_fd(stderr);
    fclose(mine);
    set_log_level(LOG_TARGET_STDERR);
    vt::set_log_level_plain(old_level);

    std::string ta = vt::read_file(a), tb = vt::read_file(b);
    // a keeps its old line first with the NOTICE line appended after it; "to b" went only to b.
    EXPECT_EQ(ta.rfind("old\nNOTICE:", 0), 0u) << ta;
    EXPECT_NE(ta.find("f->g:1 to a\n"), std::string::npos);
    EXPECT_EQ(ta.find("to b"), std::string::npos);
    EXPECT_NE(tb.find("f->g:2 to b\n"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(b.c_str(), &st), 0);
    // The created file has mode 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(KLogFile, SetLogFileFailures)
{
    vt::TempDir dir;
    // The parent directory doesn't exist, so creating the file fails.
    std::string bad = dir.file("missing/x.log");
    int old_level = get_log_level();
    vt::set_log_level_plain(DEBUG);
    // Captured at descriptor 2 because these failures are reported on standard error.
    StderrCapture err;
    EXPECT_FALSE(set_log_file(bad.c_str()));
    EXPECT_FALSE(set_log_file(NULL));
    EXPECT_FALSE(set_log_file_fd(NULL));
    std::string t = err.text();
    vt::set_log_level_plain(old_level);
    EXPECT_NE(t.find("couldn't create " + bad + " with 0600 permission"), std::string::npos) << t;
    EXPECT_NE(t.find("if( !(file) ) assert at line"), std::string::npos) << t;
    EXPECT_NE(t.find("if( !(fd) ) assert at line"), std::string::npos) << t;
    // After the failures no log file is set.
    EXPECT_EQ(get_log_file(), nullptr) << "a failed set_log_file leaves standard error";
}

namespace {
// A variadic wrapper that builds the va_list log_format_length needs.
int measure(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = log_format_length(format, args);
    va_end(args);
    return n;
}
} // namespace

TEST(KLog, FormatLength)
{
    // "12-abc" is 6 characters, an empty format gives 0, and a NULL format a negative value.
    EXPECT_EQ(measure("%d-%s", 12, "abc"), 6);
    EXPECT_EQ(measure(""), 0);
    EXPECT_LT(measure(NULL), 0);
}

TEST(KLog, LinesOfConcurrentThreadsStayWhole)
{
    vt::LogCapture cap(DEBUG);
    // Four threads of 300 calls give 1200 lines, each with 200 x characters.
    const int threads = 4, per_thread = 300;
    std::string payload(200, 'x');
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++)
        pool.emplace_back([&, t] {
            for (int i = 0; i < per_thread; i++)
                _k_log(INFO, "f", "g", t, "%s %d", payload.c_str(), i);
        });
    for (auto &th : pool)
        th.join();
    std::vector<std::string> l = lines_of(cap.text());
    // Exactly one line per call, each matching the whole pattern, shows text from different
    // threads never mixed inside a line; the line field carries the thread index 0 to 3.
    ASSERT_EQ(l.size(), (size_t)(threads * per_thread));
    std::regex re("^INFO:[0-9]+:f->g:[0-3] x{200} [0-9]+$");
    for (const std::string &line : l)
        ASSERT_TRUE(std::regex_match(line, re)) << line;
}

TEST(KLogMacros, FreeAndAssertMessages)
{
    vt::LogCapture cap(DEBUG);
    char *p = NULL;
    // The line of the Free call below, which the message must name.
    int free_line = __LINE__ + 1;
    // Free on a NULL pointer logs "already done or NULL" with line and file.
    Free(p);
    std::string file = __FILE__;
    EXPECT_TRUE(cap.contains("Free( p ) already done or NULL at line " + std::to_string(free_line) + " of " + file))
        << cap.text();

    cap.clear();
    p = (char *)malloc(4);
    // Freeing a real block sets the pointer to NULL and logs nothing.
    Free(p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(cap.text(), "");

    auto check = [](int v) -> int {
        // When the condition fails, k_assert logs the condition at DEBUG and runs its second
        // argument, here a return of -1.
        k_assert(v > 3 && v < 10, return -1);
        return v;
    };
    EXPECT_EQ(check(5), 5);
    EXPECT_EQ(cap.text(), "");
    // 1026 - 5 = 1021, the k_assert line inside the lambda.
    int assert_line = __LINE__ - 5;
    EXPECT_EQ(check(1), -1);
    std::string t = cap.text();
    EXPECT_NE(t.find("DEBUG:"), std::string::npos);
    EXPECT_NE(t.find("if( !(v > 3 && v < 10) ) assert at line " + std::to_string(assert_line) + " of " + file),
              std::string::npos)
        << t;

    /* The failure statement may leave the caller's loop. */
    int visited = 0;
    for (int i = 0; i < 5; i++) {
        // break as the failure statement leaves the loop at i = 2, after two visits.
        k_assert(i < 2, break);
        visited++;
    }
    EXPECT_EQ(visited, 2);

    cap.clear();
    K_STR *s = NULL;
    // free_kstr on an already NULL K_STR logs instead of freeing.
    free_kstr(&s);
    EXPECT_TRUE(cap.contains("&s is already NULL")) << cap.text();
}

TEST(KLogMacros, AllocationFailuresAreLoggedAndKeepTheOldBlock)
{
    vt::LogCapture cap(DEBUG);
    std::string file = __FILE__;
    // p starts non-NULL, so finding NULL afterwards shows Malloc stored the failed result.
    int *p = (int *)1;
    // SIZE_MAX / 8 ints can't be allocated, and the sanitizer option makes the allocator return
    // NULL.
    size_t huge = SIZE_MAX / 8;
    int malloc_line = __LINE__ + 1;
    Malloc(p, int, huge);
    EXPECT_EQ(p, nullptr);
    EXPECT_TRUE(cap.contains("ERR:")) << cap.text();
    // The message quotes the calloc expression with the element count, the error text, line and
    // file.
    EXPECT_TRUE(cap.contains("( p *)calloc( " + std::to_string(huge) + " , sizeof( int ) ) Cannot allocate memory at line " +
                             std::to_string(malloc_line) + " of " + file))
        << cap.text();

    cap.clear();
    // Malloc zero-fills, as the calloc in its message shows.
    Malloc(p, int, 4);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(p[i], 0);
    p[3] = 42;
    int *old = p;
    int realloc_line = __LINE__ + 1;
    // A failed Realloc returns false and leaves p and its contents as they were.
    EXPECT_FALSE(Realloc(p, int, SIZE_MAX / 2));
    EXPECT_EQ(p, old);
    EXPECT_EQ(p[3], 42);
    EXPECT_TRUE(cap.contains("( p *)realloc( int * sizeof( " + std::to_string(SIZE_MAX / 2) +
                             " ) ) realloc error at line " + std::to_string(realloc_line) + " of " + file))
        << cap.text();

    cap.clear();
    // Reallocz takes the old count 4 and the new count; on failure the old block is kept.
    EXPECT_FALSE(Reallocz(p, int, 4, huge));
    EXPECT_EQ(p, old);
    EXPECT_TRUE(cap.contains("Cannot allocate memory")) << cap.text();

    /* Growth zero-fills the new elements and keeps the old ones. */
    ASSERT_TRUE(Reallocz(p, int, 4, 1000));
    EXPECT_EQ(p[3], 42);
    for (int i = 4; i < 1000; i++)
        ASSERT_EQ(p[i], 0) << i;
    // A zero-size reallocation still succeeds.
    ASSERT_TRUE(Realloc(p, int, 0));
    EXPECT_NE(p, nullptr) << "a zero-size reallocation still yields a block the caller can free";
    Free(p);
}

TEST(KTsLog, OpenWriteClose)
{
    vt::TempDir dir;
    vt::LogCapture cap(DEBUG);
    std::string path = dir.file("ts.log");

    TS_LOG *log = NULL;
    // Mode 'r' is refused before any file is created, and log stays NULL.
    EXPECT_FALSE(open_safe_logging(&log, path.c_str(), "r"));
    EXPECT_EQ(log, nullptr);
    EXPECT_TRUE(cap.contains("Unsupported open mode 'r' for pathname '" + path + "'")) << cap.text();
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "no file is created for a refused mode";

    // A NULL log pointer, a NULL path and a missing directory are each refused with their own
    // message.
    EXPECT_FALSE(open_safe_logging(NULL, path.c_str(), "a"));
    EXPECT_TRUE(cap.contains("Invalid log pointer (NULL)"));
    EXPECT_FALSE(open_safe_logging(&log, NULL, "a"));
    EXPECT_TRUE(cap.contains("Invalid pathname or mode (pathname=NULL, opt=a)")) << cap.text();
    EXPECT_FALSE(open_safe_logging(&log, dir.file("no/such").c_str(), "a"));
    EXPECT_EQ(log, nullptr);
    EXPECT_TRUE(cap.contains("Failed to open '" + dir.file("no/such") + "' with 0600 permissions"));

    // Trace: "w" leaves "w-", "a" appends "a-", "a+" appends "a+-", and "w+" truncates, leaving
    // "w+-".
    for (const char *mode : {"w", "a", "a+", "w+"}) {
        log = NULL;
        // The first open returns TRUE; a second open of the same log returns TS_LOG_ALREADY_OPEN
        // and keeps the pointer.
        ASSERT_EQ(open_safe_logging(&log, path.c_str(), mode), TRUE) << mode;
        TS_LOG *same = log;
        EXPECT_EQ(open_safe_logging(&log, path.c_str(), mode), TS_LOG_ALREADY_OPEN);
        EXPECT_EQ(log, same);
        EXPECT_TRUE(write_safe_log(log, "%s-", mode));
        EXPECT_TRUE(close_safe_logging(log));
    }
    /* "w" and "w+" truncate, "a" and "a+" append. */
    EXPECT_EQ(vt::read_file(path), "w+-");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The file has mode 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // NULL logs are refused by both write and close.
    EXPECT_FALSE(write_safe_log(NULL, "x"));
    EXPECT_FALSE(close_safe_logging(NULL));
}

TEST(KTsLog, LongTextsAreCut)
{
    vt::TempDir dir;
    std::string path = dir.file("long.log");
    TS_LOG *log = NULL;
    ASSERT_EQ(open_safe_logging(&log, path.c_str(), "w"), TRUE);
    // The 3000 characters come out cut to TS_LOG_LINE_MAX - 1, with no newline added.
    std::string text(3000, 'q');
    ASSERT_TRUE(write_safe_log(log, "%s", text.c_str()));
    ASSERT_TRUE(close_safe_logging(log));
    EXPECT_EQ(vt::read_file(path), std::string(TS_LOG_LINE_MAX - 1, 'q'));
}
