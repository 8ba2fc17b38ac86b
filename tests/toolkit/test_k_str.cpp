/*
 * Checks the K_STR string functions (creation, copying, release, growth, formatting,
 * write_and_fit, emptying and resizing, and file load and save) through the public fields data,
 * length and written and through the log lines each call emits. LogCapture gathers log output so a
 * test can look for the expected message, and Owned frees a string when its scope ends. The tests
 * rely on length being the buffer size, terminator included, while written counts the used bytes.
 * folder_entries lists a temporary folder so that a save can be shown to leave no stray file
 * behind.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "k_str.h"
#include "log_capture.h"
#include "test_env.h"

/* Allocation failures are provoked on purpose; the sanitizer build must hand back NULL, not abort. */
extern "C" const char *__asan_default_options()
{
    // With this option the sanitizer allocator returns NULL, so the huge calloc and realloc
    // requests below can reach the library's logged failure path instead of ending the test run.
    return "allocator_may_return_null=1";
}

namespace {

std::string content(const K_STR *s)
{
    // Builds the string from the written count rather than from a terminator, so embedded zero
    // bytes are compared as well.
    return std::string(s->data, s->written);
}

/* Frees a K_STR at the end of a scope. */
struct Owned {
    K_STR *s = nullptr;
    // The nolog variant is used because the pointer may already be NULL; ReleaseFunctions shows
    // that it then returns true and logs nothing.
    ~Owned() { free_kstr_nolog(&s); }
};

// Returns an empty list when the folder cannot be opened; "." and ".." are left out so that only
// real entries are counted.
std::vector<std::string> folder_entries(const std::string &dir)
{
    std::vector<std::string> out;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return out;
    while (struct dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..")
            out.push_back(n);
    }
    closedir(d);
    return out;
}

} // namespace

TEST(KStrCreate, NewKstrSizes)
{
    // A zero size gives a K_STR with no buffer at all, not a one-byte empty buffer.
    Owned zero{new_kstr(0)};
    ASSERT_NE(zero.s, nullptr);
    EXPECT_EQ(zero.s->data, nullptr);
    EXPECT_EQ(zero.s->length, 0u);
    EXPECT_EQ(zero.s->written, 0u);

    Owned ten{new_kstr(10)};
    ASSERT_NE(ten.s, nullptr);
    EXPECT_EQ(ten.s->length, 10u);
    EXPECT_EQ(ten.s->written, 0u);
    // The loop includes index 10, so new_kstr(10) must provide 11 zeroed bytes: the ten requested
    // plus a terminator.
    for (int i = 0; i <= 10; i++)
        EXPECT_EQ(ten.s->data[i], 0) << i;

    vt::LogCapture cap;
    // SIZE_MAX plus the terminator wraps to 0, so the size is refused before any allocation is
    // tried.
    EXPECT_EQ(new_kstr(SIZE_MAX), nullptr);
    EXPECT_TRUE(cap.contains("new_kstr: size " + std::to_string(SIZE_MAX) + " would wrap the terminator allocation"));
    cap.clear();
    // SIZE_MAX / 2 plus one does not wrap, so the calloc itself is reached and fails; the log
    // quotes the failing expression.
    EXPECT_EQ(new_kstr(SIZE_MAX / 2), nullptr);
    EXPECT_TRUE(cap.contains("( str->data *)calloc(")) << cap.text();
    EXPECT_TRUE(cap.contains("if( !(str->data) ) assert")) << cap.text();
}

TEST(KStrCreate, FromTexts)
{
    Owned empty{char_to_kstr("")};
    ASSERT_NE(empty.s, nullptr);
    // Texts are stored with length = strlen + 1, so "" gives length 1 and written 0, and "hello"
    // gives 6 and 5.
    EXPECT_EQ(empty.s->length, 1u);
    EXPECT_EQ(empty.s->written, 0u);
    EXPECT_STREQ(empty.s->data, "");

    Owned hello{char_to_kstr("hello")};
    EXPECT_EQ(hello.s->length, 6u);
    EXPECT_EQ(hello.s->written, 5u);
    EXPECT_STREQ(hello.s->data, "hello");

    const char bin[] = {'a', 0, 'b', 0, 'c'};
    Owned b;
    ASSERT_TRUE(char_to_kstr_ex(bin, sizeof(bin), &b.s));
    EXPECT_EQ(content(b.s), std::string(bin, sizeof(bin)));
    // The explicit count is honoured even across zero bytes: 5 bytes give written 5 and length 6,
    // with a terminator after them.
    EXPECT_EQ(b.s->length, sizeof(bin) + 1);
    EXPECT_EQ(b.s->data[b.s->written], 0);

    char *heap = strdup("owned");
    // The nocopy form keeps the caller's heap pointer as data, so Owned's release frees heap and
    // it must not be freed again here.
    Owned wrapped{char_to_kstr_nocopy(heap)};
    EXPECT_EQ(wrapped.s->data, heap);
    EXPECT_EQ(wrapped.s->written, 5u);
    EXPECT_EQ(wrapped.s->length, 6u);
}

TEST(KStrCreate, RefusesANonEmptyDestination)
{
    vt::LogCapture cap;
    Owned d{char_to_kstr("keep")};
    K_STR *before = d.s;
    // A destination that already holds a string is refused and left as it was, pointer and content
    // both.
    EXPECT_FALSE(char_to_kstr_ex("new", 3, &d.s));
    EXPECT_EQ(d.s, before);
    EXPECT_STREQ(d.s->data, "keep");
    std::string t = cap.text();
    EXPECT_NE(t.find("it contain (keep). You must provide an empty destination."), std::string::npos) << t;
    EXPECT_NE(t.find("Data to copy: new"), std::string::npos) << t;

    Owned nodata{new_kstr(0)};
    cap.clear();
    // A K_STR with no buffer still counts as a non-empty destination, reported as DATA_IS_NULL.
    EXPECT_FALSE(char_to_kstr_ex(NULL, 0, &nodata.s));
    EXPECT_TRUE(cap.contains("it contain (DATA_IS_NULL)"));
    EXPECT_TRUE(cap.contains("Data to copy: NULL"));

    /* A count whose terminator would wrap gives a string without buffer, which is refused and released. */
    K_STR *wrapped = NULL;
    cap.clear();
    // Asking for SIZE_MAX bytes means the terminator wraps, so the created string has no buffer
    // and is freed again, leaving the destination NULL.
    EXPECT_FALSE(char_to_kstr_ex("x", SIZE_MAX, &wrapped));
    EXPECT_EQ(wrapped, nullptr);
    EXPECT_TRUE(cap.contains("if( !((*to)->data) ) assert")) << cap.text();

    cap.clear();
    EXPECT_EQ(char_to_kstr(NULL), nullptr);
    EXPECT_EQ(char_to_kstr_nocopy(NULL), nullptr);
    EXPECT_TRUE(cap.contains("if( !(src) ) assert"));
}

TEST(KStrCreate, DuplicateCopiesUsedBytesOnly)
{
    Owned src{new_kstr(16)};
    // Nine bytes go into a 16-byte buffer, but written is set to 5, so "XXX" stays beyond the used
    // part in the source only.
    memcpy(src.s->data, "ab\0cdXXXX", 9);
    src.s->written = 5;
    src.s->data[5] = 0;
    Owned copy{kstrdup(src.s)};
    ASSERT_NE(copy.s, nullptr);
    EXPECT_NE(copy.s->data, src.s->data);
    EXPECT_EQ(copy.s->length, 16u);
    EXPECT_EQ(copy.s->written, 5u);
    EXPECT_EQ(content(copy.s), std::string("ab\0cd", 5));
    // The copy keeps the source length of 16 yet holds zeros from index 5 on, which shows that
    // only the written bytes were copied.
    for (size_t i = 5; i <= 16; i++)
        EXPECT_EQ(copy.s->data[i], 0) << i;

    vt::LogCapture cap;
    EXPECT_EQ(kstrdup(NULL), nullptr);
    EXPECT_TRUE(cap.contains("if( !(str) ) assert"));
    Owned nodata{new_kstr(0)};
    // kstrdup refuses a string that has no buffer, as it does NULL.
    EXPECT_EQ(kstrdup(nodata.s), nullptr);
    EXPECT_TRUE(cap.contains("if( !(str->data) ) assert"));
}

TEST(KStrCreate, ReleaseFunctions)
{
    vt::LogCapture cap;
    K_STR *s = char_to_kstr("x");
    EXPECT_TRUE(_free_kstr(&s));
    EXPECT_EQ(s, nullptr);
    // A second release through _free_kstr finds NULL, returns false and logs the assert, whereas
    // free_kstr_nolog on NULL returns true silently.
    EXPECT_FALSE(_free_kstr(&s));
    EXPECT_TRUE(cap.contains("if( !(ptr && (*ptr)) ) assert"));

    cap.clear();
    s = char_to_kstr("y");
    EXPECT_TRUE(free_kstr_nolog(&s));
    EXPECT_EQ(s, nullptr);
    EXPECT_TRUE(free_kstr_nolog(&s));
    // The _ptr variants take the K_STR by value and, as shown, accept NULL without logging.
    free_kstr_ptr(char_to_kstr("z"));
    free_kstr_ptr_nolog(char_to_kstr("z"));
    free_kstr_ptr(NULL);
    free_kstr_ptr_nolog(NULL);
    EXPECT_EQ(cap.text(), "");
}

TEST(KStrGrowth, ExactSizes)
{
    vt::LogCapture cap;
    K_STR *s = NULL;
    // With a NULL destination kstrcat_ex creates the string and returns *dest; with resizing
    // allowed it grows exactly: 3 bytes give length 4, then 2 more give 6.
    ASSERT_EQ(kstrcat_ex(&s, "abc", 3, 1), s);
    EXPECT_EQ(s->length, 4u);
    EXPECT_EQ(s->written, 3u);
    ASSERT_EQ(kstrcat_ex(&s, "de", 2, 1), s);
    EXPECT_EQ(s->length, 6u);
    EXPECT_EQ(s->written, 5u);
    EXPECT_STREQ(s->data, "abcde");

    /* Content is replaced in place when the buffer is large enough. */
    ASSERT_TRUE(resize_kstr(s, 100));
    EXPECT_EQ(s->length, 100u);
    EXPECT_STREQ(s->data, "abcde");
    // Formatting replaces the content, and since "123" plus its terminator fits in 100 bytes the
    // length stays 100.
    ASSERT_EQ(kstrprintf_ex(&s, "%d", 123), s);
    EXPECT_EQ(s->length, 100u);
    EXPECT_EQ(s->written, 3u);
    EXPECT_STREQ(s->data, "123");
    free_kstr(&s);

    /* An append grows to exactly the need. */
    ASSERT_TRUE(kstrprintf_ex(&s, "%s", "12345"));
    EXPECT_EQ(s->length, 6u);
    ASSERT_EQ(kstrprintf_cat_ex(&s, "%s", "xy"), s);
    EXPECT_EQ(s->length, 8u);
    EXPECT_EQ(s->written, 7u);
    EXPECT_STREQ(s->data, "12345xy");
    // Ten characters need 11 bytes, more than the 8 held, so the buffer grows to exactly 11.
    ASSERT_TRUE(kstrprintf_ex(&s, "%s", "abcdefghij"));
    EXPECT_EQ(s->length, 11u);
    EXPECT_EQ(s->written, 10u);
    free_kstr(&s);

    ASSERT_TRUE(kstrprintf_cat_ex(&s, "n=%d", 7));
    EXPECT_STREQ(s->data, "n=7");
    EXPECT_EQ(s->length, 4u);
    free_kstr(&s);
    EXPECT_EQ(cap.text(), "");
}

TEST(KStrGrowth, ResizeForbidden)
{
    vt::LogCapture cap;
    Owned s{new_kstr(5)};
    // Length 5 holds at most four bytes plus a terminator; "abc" needs 4 and fits.
    ASSERT_TRUE(kstrcat_ex(&s.s, "abc", 3, 0));
    // Appending "de" needs 3 + 2 + 1 = 6 bytes against 5, so with resizing forbidden the call
    // fails and the content stays "abc".
    EXPECT_EQ(kstrcat_ex(&s.s, "de", 2, 0), nullptr);
    EXPECT_TRUE(cap.contains(": not enough space. Resize forbidden. 6 needed, 5 available")) << cap.text();
    EXPECT_STREQ(s.s->data, "abc");
    EXPECT_EQ(s.s->length, 5u);
    // "d" needs exactly 5 bytes, so an exact fit is accepted.
    ASSERT_EQ(kstrcat_ex(&s.s, "d", 1, 0), s.s);
    EXPECT_STREQ(s.s->data, "abcd");
    EXPECT_EQ(s.s->length, 5u);

    K_STR *none = NULL;
    cap.clear();
    // With resizing forbidden a NULL destination cannot be created, so it stays NULL.
    EXPECT_EQ(kstrcat_ex(&none, "ab", 2, 0), nullptr);
    EXPECT_EQ(none, nullptr);
    EXPECT_TRUE(cap.contains(": not enough space. Resize forbidden. 3 needed, destination is NULL")) << cap.text();
}

TEST(KStrGrowth, AppendRefusals)
{
    vt::LogCapture cap;
    Owned s{char_to_kstr("abc")};
    struct Case {
        size_t size;
        const void *src;
        const char *message;
    };
    // A NULL source and two huge counts are refused, each by a different check with its own
    // message; every refusal leaves the existing "abc" intact.
    const Case cases[] = {
        {1, NULL, "if( !(src) ) assert"},
        {SIZE_MAX - 1, "x", "size too large in kstrcat_ex: "},
        {SIZE_MAX - 3, "x", "integer overflow in kstrcat_ex size calculation"},
    };
    for (const Case &c : cases) {
        cap.clear();
        EXPECT_EQ(kstrcat_ex(&s.s, c.src, c.size, 1), nullptr) << c.message;
        EXPECT_TRUE(cap.contains(c.message)) << cap.text();
        ASSERT_NE(s.s, nullptr);
        EXPECT_STREQ(s.s->data, "abc");
    }
    cap.clear();
    // kstrcat_bytes_ex refuses a zero count instead of treating it as a no-op.
    EXPECT_EQ(kstrcat_bytes_ex(&s.s, "x", 0), nullptr);
    EXPECT_TRUE(cap.contains("Could not copy 0 or less (0) octet!"));
    EXPECT_EQ(kstrcat_bytes_ex(NULL, "x", 1), nullptr);
    EXPECT_TRUE(cap.contains("if( !(dest) ) assert"));
    // Raw bytes are appended as given, embedded zero included, so written becomes 5.
    ASSERT_EQ(kstrcat_bytes_ex(&s.s, "\0z", 2), s.s);
    EXPECT_EQ(content(s.s), std::string("abc\0z", 5));
}

TEST(KStrGrowth, FailedGrowthReleasesTheString)
{
    vt::LogCapture cap;
    K_STR *s = char_to_kstr("abc");
    /* Far more than memory holds, yet below the size limits: only the reallocation can fail. */
    EXPECT_EQ(kstrcat_ex(&s, "x", SIZE_MAX / 4, 1), nullptr);
    // When the realloc fails the whole string is released and the caller's pointer is set to NULL,
    // so the old content is gone, not kept.
    EXPECT_EQ(s, nullptr);
    EXPECT_TRUE(cap.contains("( (*dest)->data *)realloc( char * sizeof(")) << cap.text();
}

TEST(KStrGrowth, AppendingAStringToItself)
{
    Owned s{char_to_kstr("abcdef")};
    for (int i = 0; i < 6; i++)
        ASSERT_EQ(kstrcat_ex(&s.s, s.s->data + 2, s.s->written - 2, 1), s.s);
    std::string expected = "abcdef";
    for (int i = 0; i < 6; i++)
        expected += expected.substr(2);
    EXPECT_EQ(content(s.s), expected);

    char *buf = NULL;
    size_t size = 0, written = 0;
    ASSERT_TRUE(write_and_fit_ex(&buf, &size, &written, "0123456789", 10, 0));
    for (int i = 0; i < 6; i++)
        ASSERT_TRUE(write_and_fit_ex(&buf, &size, &written, buf + 1, written - 1, 3));
    std::string fit = "0123456789";
    for (int i = 0; i < 6; i++)
        fit += fit.substr(1);
    EXPECT_EQ(std::string(buf, written), fit);
    free(buf);
}

TEST(KStrFormat, Failures)
{
    vt::LogCapture cap;
    Owned s{char_to_kstr("abc")};
    // A NULL format is refused both when replacing and when appending, without touching the
    // content.
    EXPECT_EQ(kstrprintf_ex(&s.s, NULL), nullptr);
    EXPECT_EQ(kstrprintf_cat_ex(&s.s, NULL), nullptr);
    EXPECT_TRUE(cap.contains("if( !(format) ) assert"));
    EXPECT_STREQ(s.s->data, "abc");

    /* A wide character the C locale cannot convert makes the formatting fail. */
    const wchar_t wide[] = {0xE9, 0};
    cap.clear();
    // The replace and append paths log different messages for the same failed size computation.
    EXPECT_EQ(kstrprintf_ex(&s.s, "%ls", wide), nullptr);
    EXPECT_TRUE(cap.contains("there was an error while computing the new size according to format \"%ls\"")) << cap.text();
    EXPECT_EQ(kstrprintf_cat_ex(&s.s, "%ls", wide), nullptr);
    EXPECT_TRUE(cap.contains("vsnprintf size estimation failed for format")) << cap.text();
    EXPECT_STREQ(s.s->data, "abc");
}

TEST(KStrFit, WriteAndFitGrowth)
{
    vt::LogCapture cap;
    char *buf = NULL;
    size_t size = 0, written = 0;
    // A zero count succeeds without allocating, so buf stays NULL.
    EXPECT_TRUE(write_and_fit_ex(&buf, &size, &written, "abc", 0, 256));
    EXPECT_EQ(buf, nullptr);
    // The first write allocates the 3 bytes, a terminator and the 256-byte step: 3 + 1 + 256 =
    // 260.
    EXPECT_TRUE(write_and_fit_ex(&buf, &size, &written, "abc", 3, 256));
    EXPECT_EQ(size, 260u);
    EXPECT_EQ(written, 3u);
    char *first = buf;
    std::string hundred(100, 'h');
    // 103 bytes plus a terminator still fit in 260, so the buffer does not move.
    EXPECT_TRUE(write_and_fit_ex(&buf, &size, &written, hundred.c_str(), 100, 256));
    EXPECT_EQ(buf, first);
    EXPECT_EQ(size, 260u);
    EXPECT_EQ(written, 103u);
    EXPECT_EQ(std::string(buf), "abc" + hundred);
    /* Growth happens once the text and its terminator would reach the end. */
    std::string rest(156, 'r');
    // 259 bytes plus a terminator fill all 260 bytes, so the buffer grows by one step to 516.
    EXPECT_TRUE(write_and_fit_ex(&buf, &size, &written, rest.c_str(), 156, 256));
    EXPECT_EQ(size, 260u + 256u);
    EXPECT_EQ(written, 259u);
    EXPECT_EQ(std::string(buf).size(), 259u);
    // A step near SIZE_MAX would overflow the new size, so the call fails and size stays 516.
    EXPECT_FALSE(write_and_fit_ex(&buf, &size, &written, "x", 1, SIZE_MAX - 10));
    EXPECT_EQ(size, 516u);
    free(buf);

    /* write_and_fit leaves 8 bytes of spare room, and works on the fields of a K_STR. */
    K_STR *s = new_kstr(0);
    // The spare room gives length 3 + 1 + 8 = 12.
    EXPECT_TRUE(write_and_fit(&s->data, &s->length, &s->written, "abc"));
    EXPECT_EQ(s->length, 12u);
    EXPECT_EQ(s->written, 3u);
    EXPECT_STREQ(s->data, "abc");
    free_kstr(&s);
    EXPECT_EQ(cap.text(), "");
}

TEST(KStrEdit, EmptyAndResize)
{
    vt::LogCapture cap;
    Owned s{char_to_kstr("hello")};
    // Emptying zeroes the used bytes and keeps the buffer and its length of 6.
    ASSERT_TRUE(empty_kstr(s.s));
    EXPECT_EQ(s.s->written, 0u);
    EXPECT_EQ(s.s->length, 6u);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(s.s->data[i], 0);

    ASSERT_TRUE(kstrprintf_ex(&s.s, "hello"));
    // Resizing to 0 frees the buffer and resets both counts.
    ASSERT_TRUE(resize_kstr(s.s, 0));
    EXPECT_EQ(s.s->data, nullptr);
    EXPECT_EQ(s.s->length, 0u);
    EXPECT_EQ(s.s->written, 0u);
    ASSERT_TRUE(resize_kstr(s.s, 4));
    EXPECT_EQ(s.s->length, 4u);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(s.s->data[i], 0);
    // "abc" needs 4 bytes, exactly the new length, so it fits with resizing forbidden.
    ASSERT_TRUE(kstrcat_ex(&s.s, "abc", 3, 0));

    /* Shrinking below the used bytes keeps what fits, terminated. */
    ASSERT_TRUE(resize_kstr(s.s, 2));
    // A length of 2 leaves room for one byte plus a terminator, so written drops from 3 to 1.
    EXPECT_EQ(s.s->written, 1u);
    EXPECT_STREQ(s.s->data, "a");

    EXPECT_FALSE(empty_kstr(NULL));
    EXPECT_TRUE(cap.contains("if( !(kstr) ) assert"));
    EXPECT_FALSE(resize_kstr(NULL, 3));
    Owned nodata{new_kstr(0)};
    EXPECT_FALSE(empty_kstr(nodata.s));
    EXPECT_TRUE(cap.contains("if( !(kstr->data) ) assert"));
    cap.clear();
    // Resizing a string that has no buffer to 0 still succeeds, and only logs that there was
    // nothing to free.
    EXPECT_TRUE(resize_kstr(nodata.s, 0));
    EXPECT_TRUE(cap.contains("Free( kstr->data ) already done or NULL")) << cap.text();
}

TEST(KStrFile, RoundTripAndSizes)
{
    vt::TempDir dir;
    vt::LogCapture cap;
    std::string path = dir.file("data.bin");
    // Thirteen bytes with zero and 0xff bytes inside, to show the file path is binary-safe.
    std::string bytes("\0\x01\xffmiddle\0end", 13);
    Owned s;
    ASSERT_TRUE(char_to_kstr_ex(bytes.data(), bytes.size(), &s.s));
    ASSERT_TRUE(kstr_to_file(s.s, path.c_str()));
    EXPECT_TRUE(cap.contains(path + " file size is: 13")) << cap.text();
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // A newly created file gets mode 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    Owned back{file_to_kstr(path.c_str())};
    ASSERT_NE(back.s, nullptr);
    EXPECT_EQ(content(back.s), bytes);
    // Loading sets length to the file size plus a terminator: 13 + 1 = 14.
    EXPECT_EQ(back.s->length, 14u);

    /* A longer existing file keeps exactly the new bytes, and its permissions. */
    std::string longer = dir.file("longer.txt");
    ASSERT_TRUE(vt::write_file(longer, std::string(1000, 'L')));
    ASSERT_EQ(chmod(longer.c_str(), 0644), 0);
    Owned shortstr{char_to_kstr("short")};
    // The old 1000 bytes are fully replaced, not overwritten at the front, and the existing 0644
    // mode is kept.
    ASSERT_TRUE(kstr_to_file(shortstr.s, longer.c_str()));
    EXPECT_EQ(vt::read_file(longer), "short");
    ASSERT_EQ(stat(longer.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    /* Through a symbolic link the target is replaced and the link stays. */
    std::string link = dir.file("link.txt");
    ASSERT_EQ(symlink(longer.c_str(), link.c_str()), 0);
    ASSERT_TRUE(kstr_to_file(s.s, link.c_str()));
    EXPECT_EQ(vt::read_file(longer), bytes);
    struct stat lst;
    ASSERT_EQ(lstat(link.c_str(), &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));

    std::string empty = dir.file("empty");
    ASSERT_TRUE(vt::write_file(empty, ""));
    Owned e{file_to_kstr(empty.c_str())};
    ASSERT_NE(e.s, nullptr);
    EXPECT_EQ(e.s->written, 0u);
    EXPECT_EQ(e.s->length, 1u);
    EXPECT_STREQ(e.s->data, "");

    Owned zero{new_kstr(0)};
    // Saving a string with no buffer succeeds and gives an empty file.
    ASSERT_TRUE(kstr_to_file(zero.s, empty.c_str()));
    EXPECT_EQ(vt::read_file(empty), "");

    // The four entries are data.bin, longer.txt, link.txt and empty; anything more would be a
    // leftover temporary file.
    EXPECT_EQ(folder_entries(dir.path()).size(), 4u) << "no temporary file is left behind";
}

TEST(KStrFile, LoadFailures)
{
    vt::TempDir dir;
    vt::LogCapture cap;
    std::string missing = dir.file("missing");
    // The log includes the strerror text of the failed open.
    EXPECT_EQ(file_to_kstr(missing.c_str()), nullptr);
    EXPECT_TRUE(cap.contains("Unable to open " + missing + " for reading. Errno: No such file or directory"))
        << cap.text();
    EXPECT_EQ(file_to_kstr(NULL), nullptr);
    EXPECT_TRUE(cap.contains("if( !(filename) ) assert"));
    EXPECT_TRUE(cap.contains("Unable to make a string from NULL filename"));
    cap.clear();
    // A folder path reaches the read step and fails there, not at the open.
    EXPECT_EQ(file_to_kstr(dir.path().c_str()), nullptr);
    EXPECT_TRUE(cap.contains("Couldn't read " + dir.path())) << cap.text();
}

TEST(KStrFile, SaveFailuresAreReported)
{
    vt::LogCapture cap;
    Owned s{char_to_kstr("some text that does not fit")};
    /* The error shows only when the buffered bytes are flushed. */
    EXPECT_FALSE(kstr_to_file(s.s, "/dev/full"));
    struct stat st;
    ASSERT_EQ(stat("/dev/full", &st), 0);
    // The save failed, yet /dev/full is still a character device, so it was written in place
    // rather than renamed over.
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "a device is written in place, never replaced";

    vt::TempDir dir;
    EXPECT_FALSE(kstr_to_file(s.s, dir.file("no/such/folder.txt").c_str()));
    EXPECT_FALSE(kstr_to_file(NULL, dir.file("x").c_str()));
    EXPECT_FALSE(kstr_to_file(s.s, NULL));

    FILE *ro = fopen("/dev/null", "r");
    ASSERT_NE(ro, nullptr);
    cap.clear();
    // A read-only stream accepts none of the 27 bytes of the text, and the failure is logged with
    // both counts.
    EXPECT_FALSE(kstr_to_fd(s.s, ro, 1));
    EXPECT_TRUE(cap.contains("Couldn't write file, fwrite 0 of 27 octets")) << cap.text();
    fclose(ro);
    EXPECT_FALSE(kstr_to_fd(s.s, NULL, 0));
    EXPECT_TRUE(cap.contains("if( !(out) ) assert"));
}

TEST(KStrFile, FailedSaveKeepsTheOldContent)
{
    vt::TempDir dir;
    vt::LogCapture cap;
    std::string path = dir.file("keep.txt");
    ASSERT_TRUE(vt::write_file(path, "old content"));
    Owned big{new_kstr(0)};
    std::string text(64 * 1024, 'n');
    // 64 KiB is far above the 1024-byte limit set below, so the write must stop part-way.
    ASSERT_TRUE(kstrcat_ex(&big.s, text.data(), text.size(), 1));

    /* A file size limit makes the write fail part-way, as a full disk would. */
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit small = old_limit;
    small.rlim_cur = 1024;
    // SIGXFSZ is ignored so that passing the size limit makes the write fail with an error instead
    // of killing the test process.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int ok = kstr_to_file(big.s, path.c_str());
    // The limit and the handler are restored before any assertion, so a failing check cannot leave
    // them in force for later tests.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(vt::read_file(path), "old content");
    // Only keep.txt remains, so the partly written temporary file was removed and the original was
    // never replaced.
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"keep.txt"});
    EXPECT_TRUE(cap.contains("ERR:")) << cap.text();
}
