/* Lap timer, sleep and date texts; the date texts are checked against Python's datetime and email.utils. */
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "k_platform.h"
#include "k_time.h"
#include "in_child.h"
#include "log_capture.h"
#include "test_env.h"

namespace {

int64_t elapsed_usec_since(int64_t start_ns)
{
    return (kp_monotonic_ns() - start_ns) / 1000;
}

std::string fmt1123(int64_t t)
{
    char buf[64];
    return k_format_rfc1123(t, buf, sizeof(buf)) ? buf : "<refused>";
}

std::string fmt2822(int64_t t, int32_t off)
{
    char buf[64];
    return k_format_rfc2822(t, off, buf, sizeof(buf)) ? buf : "<refused>";
}

std::string fmt3339(int64_t t, int32_t off)
{
    char buf[64];
    return k_format_rfc3339(t, off, buf, sizeof(buf)) ? buf : "<refused>";
}

bool parse1123(const std::string &s, int64_t *t)
{
    return k_parse_rfc1123(s.data(), s.size(), t) == 1;
}

bool parse3339(const std::string &s, int64_t *t)
{
    return k_parse_rfc3339(s.data(), s.size(), t) == 1;
}

void no_op_handler(int) {}

} // namespace

TEST(LapTimer, LapsAreNotCumulativeAndUnitsShareTheLapStart)
{
    K_TIME timer;
    ASSERT_EQ(start_HiTimer(&timer), 1);
    EXPECT_EQ(timer.delta, 0);
    k_usleep(30000);
    int64_t first = get_usec(&timer);
    EXPECT_GE(first, 30000);
    EXPECT_EQ(timer.delta, first);
    int64_t second = get_usec(&timer);
    EXPECT_LT(second, first);
    EXPECT_LT(second, 20000);

    k_usleep(20000);
    get_usec(&timer);
    /* get_msec measures only from the get_usec before it. */
    EXPECT_LT(get_msec(&timer), 15);
    k_usleep(15000);
    EXPECT_GE(get_msec(&timer), 15);
    EXPECT_EQ(get_sec(&timer), 0);
}

TEST(LapTimer, LongLapsDoNotOverflowAndAnUnsetTimerIsHarmless)
{
    K_TIME timer;
    ASSERT_EQ(start_HiTimer(&timer), 1);
    /* A nanosecond counter times a million overflows 64 bits after about 2.5 hours. */
    const int64_t three_hours_ns = 3LL * 3600 * 1000000000LL;
    timer.start_count -= three_hours_ns;
    int64_t lap = get_usec(&timer);
    EXPECT_GE(lap, three_hours_ns / 1000);
    EXPECT_LT(lap, three_hours_ns / 1000 + 1000000);
    const int64_t four_hundred_days_ns = 400LL * 86400 * 1000000000LL;
    timer.start_count -= four_hundred_days_ns;
    EXPECT_GE(get_msec(&timer), four_hundred_days_ns / 1000000);

    K_TIME unset = {};
    EXPECT_EQ(get_usec(&unset), 0);
    EXPECT_EQ(get_msec(&unset), 0);
    EXPECT_EQ(get_sec(&unset), 0);

    vt::LogCapture cap;
    EXPECT_EQ(start_HiTimer(nullptr), 0);
    EXPECT_EQ(get_usec(nullptr), 0);
    EXPECT_TRUE(cap.contains("if( !(timer) ) assert"));
}

TEST(Sleep, SleepsAtLeastTheDelayEvenWhenInterrupted)
{
    int64_t start = kp_monotonic_ns();
    k_usleep(0);
    EXPECT_LT(elapsed_usec_since(start), 5000);

    struct sigaction sa = {}, old = {};
    sa.sa_handler = no_op_handler; /* no SA_RESTART: the sleep sees EINTR */
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
    int64_t slept = 0;
    std::thread sleeper([&] {
        int64_t s = kp_monotonic_ns();
        k_usleep(120000);
        slept = elapsed_usec_since(s);
    });
    k_usleep(20000);
    pthread_kill(sleeper.native_handle(), SIGUSR1);
    sleeper.join();
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_GE(slept, 120000);
}

TEST(Calendar, DayNumbersLeapYearsAndOffsets)
{
    const struct {
        int64_t y;
        uint32_t m, d;
        int64_t days;
    } dates[] = {
        {1970, 1, 1, 0}, {1969, 12, 31, -1}, {2000, 3, 1, 11017}, {1, 1, 1, -719162}, {9999, 12, 31, 2932896},
        {1600, 2, 29, -135081},
    };
    for (const auto &c : dates) {
        EXPECT_EQ(days_from_civil(c.y, c.m, c.d), c.days) << c.y;
        int64_t y;
        uint32_t m, d;
        civil_from_days(c.days, &y, &m, &d);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(d, c.d);
    }
    EXPECT_EQ(is_leap_year(2000), 1);
    EXPECT_EQ(is_leap_year(1900), 0);
    EXPECT_EQ(is_leap_year(2024), 1);
    EXPECT_EQ(is_leap_year(2023), 0);
    EXPECT_EQ(days_in_month(2024, 2), 29u);
    EXPECT_EQ(days_in_month(1900, 2), 28u);
    EXPECT_EQ(days_in_month(2023, 4), 30u);

    const int32_t good[] = {0, 60, -60, 19800, -19800, 86340, -86340};
    const int32_t bad[] = {30, 86400, -86400, 61, 3601};
    for (int32_t o : good)
        EXPECT_EQ(valid_utc_offset(o), 1) << o;
    for (int32_t o : bad)
        EXPECT_EQ(valid_utc_offset(o), 0) << o;

    K_CIVIL_TIME c;
    ASSERT_EQ(k_time_to_civil(-1, 0, &c), 1);
    EXPECT_EQ(c.year, 1969);
    EXPECT_EQ(c.hour, 23u);
    EXPECT_EQ(c.weekday, 6u); /* Wednesday, counted from Thursday */
    EXPECT_EQ(k_time_to_civil(INT64_MAX, 3600, &c), 0);
    EXPECT_EQ(k_time_to_civil(INT64_MIN, -3600, &c), 0);

    uint32_t v = 7;
    EXPECT_EQ(parse_fixed_digits("0420", 4, &v), 1);
    EXPECT_EQ(v, 420u);
    EXPECT_EQ(parse_fixed_digits("12x4", 4, &v), 0);
    EXPECT_EQ(v, 12u); /* the partial value stays */
}

TEST(DateTexts, KnownFormsAndRefusals)
{
    EXPECT_EQ(fmt1123(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(fmt1123(-1), "Wed, 31 Dec 1969 23:59:59 GMT");
    EXPECT_EQ(fmt2822(0, 3600), "Thu, 01 Jan 1970 01:00:00 +0100");
    EXPECT_EQ(fmt2822(0, 0), "Thu, 01 Jan 1970 00:00:00 +0000");
    EXPECT_EQ(fmt3339(0, -(5 * 3600 + 30 * 60)), "1969-12-31T18:30:00-05:30");
    EXPECT_EQ(fmt3339(0, 0), "1970-01-01T00:00:00+00:00");

    const int64_t year_10000 = 253402300800LL;
    const int64_t year_0 = -62135596801LL;
    EXPECT_EQ(fmt1123(year_10000 - 1), "Fri, 31 Dec 9999 23:59:59 GMT");
    EXPECT_EQ(fmt1123(year_0 + 1), "Mon, 01 Jan 0001 00:00:00 GMT");
    const struct {
        const char *what;
        int result;
    } refusals[] = {
        {"rfc1123 year 10000", []{ char b[64]; return k_format_rfc1123(year_10000, b, 64); }()},
        {"rfc1123 year 0", []{ char b[64]; return k_format_rfc1123(year_0, b, 64); }()},
        {"rfc2822 year 10000", []{ char b[64]; return k_format_rfc2822(year_10000, 0, b, 64); }()},
        {"rfc3339 year 10000", []{ char b[64]; return k_format_rfc3339(year_10000, 0, b, 64); }()},
        {"rfc3339 pushed past 9999 by its offset", []{ char b[64]; return k_format_rfc3339(year_10000 - 10, 60, b, 64); }()},
        {"rfc2822 offset 30 s", []{ char b[64]; return k_format_rfc2822(0, 30, b, 64); }()},
        {"rfc3339 offset 30 s", []{ char b[64]; return k_format_rfc3339(0, 30, b, 64); }()},
        {"rfc2822 offset 86400", []{ char b[64]; return k_format_rfc2822(0, 86400, b, 64); }()},
        {"rfc3339 offset 86400", []{ char b[64]; return k_format_rfc3339(0, 86400, b, 64); }()},
        {"rfc1123 29-byte buffer", []{ char b[29]; return k_format_rfc1123(0, b, 29); }()},
        {"rfc2822 31-byte buffer", []{ char b[31]; return k_format_rfc2822(0, 0, b, 31); }()},
        {"rfc3339 25-byte buffer", []{ char b[25]; return k_format_rfc3339(0, 0, b, 25); }()},
        {"rfc1123 NULL buffer", k_format_rfc1123(0, nullptr, 64)},
    };
    for (const auto &r : refusals)
        EXPECT_EQ(r.result, 0) << r.what;
    char exact[K_RFC1123_SIZE];
    EXPECT_EQ(k_format_rfc1123(0, exact, sizeof(exact)), 1);
    char exact3339[K_RFC3339_SIZE];
    EXPECT_EQ(k_format_rfc3339(year_0 + 1, -60 * 0, exact3339, sizeof(exact3339)), 1);

    const struct {
        const char *text;
        bool ok;
        int64_t t;
    } parses[] = {
        {"Thu, 01 Jan 1970 00:00:00 GMT", true, 0},
        {"Fri, 01 Jan 1970 00:00:00 GMT", false, 0},
        {"thu, 01 Jan 1970 00:00:00 GMT", false, 0},
        {"Thu, 01 jan 1970 00:00:00 GMT", false, 0},
        {"Thu, 01 Jan 1970 00:00:00 UTC", false, 0},
        {"Thu, 1 Jan 1970 00:00:00 GMT", false, 0},
        {"Thu, 01 Jan 1970 00:00:00 GMT ", false, 0},
        {"Thu,01 Jan 1970 00:00:00 GMT", false, 0},
        {"Thu, 01 Jan 1970 24:00:00 GMT", false, 0},
        {"Thu, 01 Jan 1970 23:59:60 GMT", false, 0},
        {"Thu, 01 Jan 0000 00:00:00 GMT", false, 0},
        {"Thu, 32 Jan 1970 00:00:00 GMT", false, 0},
        {"Thu, 0a Jan 1970 00:00:00 GMT", false, 0},
        {"Thu, 29 Feb 2024 12:00:00 GMT", true, 1709208000},
        {"Sun, 29 Feb 2023 12:00:00 GMT", false, 0},
    };
    for (const auto &p : parses) {
        int64_t t = 12345;
        EXPECT_EQ(parse1123(p.text, &t), p.ok) << p.text;
        EXPECT_EQ(t, p.ok ? p.t : 12345) << p.text;
    }

    const struct {
        const char *text;
        bool ok;
        int64_t t;
    } parses3339[] = {
        {"2000-02-29T00:00:00Z", true, 951782400},
        {"2024-02-29 12:00:00", true, 1709208000},
        {"2024-02-29t12:00:00z", true, 1709208000},
        {"1970-01-01T01:00:00+01:00", true, 0},
        {"1969-12-31T18:30:00-05:30", true, 0},
        {"1900-02-29T00:00:00Z", false, 0},
        {"2023-02-29T00:00:00Z", false, 0},
        {"2023-01-01T23:59:60Z", false, 0},
        {"1970-01-01T00:00:00.5Z", false, 0},
        {"1970-01-01T00:00:00+24:00", false, 0},
        {"1970-01-01T00:00:00+01:60", false, 0},
        {"1970-01-01T00:00:00+0100", false, 0},
        {"1970-01-01X00:00:00Z", false, 0},
        {"1970-01-01T00:00:00Y", false, 0},
        {"1970-01-01T00:00", false, 0},
        {"1970/01/01T00:00:00Z", false, 0},
        {"0000-01-01T00:00:00Z", false, 0},
        {"19a0-01-01T00:00:00Z", false, 0},
    };
    for (const auto &p : parses3339) {
        int64_t t = 12345;
        EXPECT_EQ(parse3339(p.text, &t), p.ok) << p.text;
        EXPECT_EQ(t, p.ok ? p.t : 12345) << p.text;
    }
    int64_t t;
    EXPECT_EQ(k_parse_rfc1123(nullptr, 29, &t), 0);
    EXPECT_EQ(k_parse_rfc3339("1970-01-01T00:00:00Z", 20, nullptr), 0);
    /* Only len bytes are read: no terminating NUL is needed. */
    const char unterminated[] = {'1', '9', '7', '0', '-', '0', '1', '-', '0', '1', 'T',
                                 '0', '0', ':', '0', '0', ':', '0', '1', '!'};
    EXPECT_EQ(k_parse_rfc3339(unterminated, 19, &t), 1);
    EXPECT_EQ(t, 1);
}

/* Random times over the whole range, against Python's own calendar and formatters. */
TEST(DateTexts, AgreeWithPythonForRandomTimes)
{
    vt::TempDir dir;
    const std::string script = dir.file("dates.py");
    const std::string input = dir.file("in.txt");
    const std::string output = dir.file("out.txt");
    ASSERT_TRUE(vt::write_file(script, R"(import sys, datetime, email.utils
epoch = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)
with open(sys.argv[1]) as src, open(sys.argv[2], "w") as out:
    for line in src:
        t, off = map(int, line.split())
        utc = epoch + datetime.timedelta(seconds=t)
        local = utc.astimezone(datetime.timezone(datetime.timedelta(seconds=off)))
        out.write("%s|%s|%s\n" % (email.utils.format_datetime(utc, usegmt=True),
                                   email.utils.format_datetime(local), local.isoformat()))
)"));
    std::mt19937_64 rng(20261214);
    /* Keep one day of margin at both ends so that every offset stays within years 1 to 9999. */
    const int64_t lo = days_from_civil(1, 1, 2) * 86400, hi = days_from_civil(9999, 12, 30) * 86400;
    std::uniform_int_distribution<int64_t> times(lo, hi);
    std::uniform_int_distribution<int32_t> minutes(-1439, 1439);
    std::vector<std::pair<int64_t, int32_t>> cases = {{0, 0}, {-1, -60}, {lo, 0}, {hi, 86340}, {951782400, 19800}};
    std::uniform_int_distribution<int64_t> near_now(-4000000000LL, 4000000000LL);
    for (int i = 0; i < 300; i++)
        cases.push_back({i % 2 ? times(rng) : near_now(rng), minutes(rng) * 60});
    std::ostringstream in;
    for (const auto &c : cases)
        in << c.first << " " << c.second << "\n";
    ASSERT_TRUE(vt::write_file(input, in.str()));

    const char *argv[] = {"/usr/bin/python3", script.c_str(), input.c_str(), output.c_str(), nullptr};
    pid_t pid = kp_spawn(argv, -2, -1, -1);
    ASSERT_GT(pid, 0);
    int code = -1;
    ASSERT_EQ(kp_wait(pid, 30000, &code), 1);
    ASSERT_EQ(code, 0);

    std::istringstream lines(vt::read_file(output));
    std::string line;
    size_t n = 0;
    for (; std::getline(lines, line) && n < cases.size(); n++) {
        const int64_t t = cases[n].first;
        const int32_t off = cases[n].second;
        SCOPED_TRACE(std::to_string(t) + " " + std::to_string(off));
        size_t a = line.find('|'), b = line.rfind('|');
        ASSERT_NE(a, b);
        const std::string py1123 = line.substr(0, a), py2822 = line.substr(a + 1, b - a - 1),
                          py3339 = line.substr(b + 1);
        EXPECT_EQ(fmt1123(t), py1123);
        EXPECT_EQ(fmt2822(t, off), py2822);
        EXPECT_EQ(fmt3339(t, off), py3339);
        int64_t back = 0;
        EXPECT_TRUE(parse1123(py1123, &back));
        EXPECT_EQ(back, t);
        back = 0;
        EXPECT_TRUE(parse3339(py3339, &back));
        EXPECT_EQ(back, t);
    }
    EXPECT_EQ(n, cases.size());
}

TEST(Pause, PromptsReadsOneCharacterAndLogsTheOutcome)
{
    const struct {
        const char *input; /* nullptr: standard input at its end */
        const char *logged;
    } cases[] = {{"x\n", "Enter key was pressed !"}, {nullptr, "No matching characters"}};
    for (const auto &c : cases) {
        VT_IN_CHILD({
            int in[2], out[2];
            ASSERT_EQ(pipe(in), 0);
            ASSERT_EQ(pipe(out), 0);
            if (c.input) {
                ASSERT_EQ(write(in[1], c.input, strlen(c.input)), (ssize_t)strlen(c.input));
            }
            close(in[1]);
            dup2(in[0], 0);
            fflush(stdout);
            dup2(out[1], 1);
            vt::LogCapture cap;
            PAUSE();
            fflush(stdout);
            close(out[1]);
            close(1);
            char buf[64] = {};
            ssize_t got = read(out[0], buf, sizeof(buf) - 1);
            EXPECT_EQ(std::string(buf, got > 0 ? (size_t)got : 0), "Press enter to continue...\n");
            EXPECT_TRUE(cap.contains(c.logged)) << cap.text();
        });
    }
}
