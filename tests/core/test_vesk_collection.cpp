/*
 * Google Test cases for the collection tree of folders and requests: inserting into folder lists,
 * moving, finding, renaming and deleting folders and requests, and the display name and name-clash
 * checks. They also cover saving and loading the tree as JSON, including round trips, edge files,
 * the depth limit and a save that fails partway. Further cases check how a stamped copy notices
 * later changes to its file, and how a request is matched in a second copy. The helpers build a
 * request with a given url, list folder names in order, and own a collection for one scope. File
 * tests work in a temporary directory and read logged messages through a capture object.
 */
#include <gtest/gtest.h>

#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "file_limit.h"
#include "in_child.h"
#include "log_capture.h"
#include "test_env.h"
#include "vesk_collection.h"

namespace {

// Builds a new request whose url is the given text; the caller owns it until a folder takes it.
VESK_REQUEST *req_named(const char *url)
{
    VESK_REQUEST *r = vesk_request_new();
    // The url made by vesk_request_new is freed first so replacing it leaks nothing.
    free_kstr(&r->url);
    r->url = char_to_kstr(url);
    return r;
}

// Walks the list in order and casts each node's ptr to VESK_FOLDER, so it only fits lists of
// folders, never request lists.
std::vector<std::string> names(const LIST *list)
{
    std::vector<std::string> out;
    list_foreach(node, list) out.push_back(static_cast<VESK_FOLDER *>(node->ptr)->name);
    return out;
}

struct Col {
    VESK_COLLECTION *c;
    // Frees the collection and its whole tree when the scope ends, through the address so the
    // pointer is reset.
    explicit Col(const char *name) : c(vesk_collection_new(name)) {}
    ~Col() { vesk_collection_free(&c); }
};

TEST(VeskCollection, InsertAtTable)
{
    // Each case is a position and the order expected after inserting X into A, B, C: 1 puts X
    // between A and B, 2 after B, 3 and 7 at or past the count append, and 0 and -3 put it first.
    struct {
        int position;
        std::vector<std::string> want;
    } cases[] = {
        {1, {"A", "X", "B", "C"}}, {7, {"A", "B", "C", "X"}}, {-3, {"X", "A", "B", "C"}},
        {0, {"X", "A", "B", "C"}}, {2, {"A", "B", "X", "C"}}, {3, {"A", "B", "C", "X"}},
    };
    for (auto &c : cases) {
        Col col("c");
        for (const char *n : {"A", "B", "C"})
            vesk_collection_add_folder(col.c, n);
        VESK_FOLDER *x = nullptr;
        // The list takes ownership of X with vesk_folder_free as its destructor, so Col frees it
        // with the other folders.
        Malloc(x, VESK_FOLDER, 1);
        x->name = strdup("X");
        EXPECT_EQ(_list_insert_at(col.c->folders, c.position, x, vesk_folder_free), 0);
        EXPECT_EQ(names(col.c->folders), c.want) << c.position;
        // Four items in every case shows exactly one node was added, wherever it landed.
        EXPECT_EQ(col.c->folders->nb_items, 4u);
    }
    // A null list gives -1 without touching the item or the destructor.
    EXPECT_EQ(_list_insert_at(nullptr, 0, (void *)1, nullptr), -1);
}

TEST(VeskCollection, TreeOperations)
{
    // Builds Orders with a holding a1, which holds a11, and b beside a; a gets r0 and r1, and a11
    // gets deep.
    Col col("Orders");
    VESK_FOLDER *a = vesk_collection_add_folder(col.c, "a");
    VESK_FOLDER *b = vesk_collection_add_folder(col.c, "b");
    VESK_FOLDER *a1 = vesk_folder_add_subfolder(a, "a1");
    VESK_FOLDER *a11 = vesk_folder_add_subfolder(a1, "a11");
    VESK_REQUEST *r0 = req_named("http://r0"), *r1 = req_named("http://r1"), *deep = req_named("http://deep");
    EXPECT_EQ(vesk_folder_add_request(a, r0), 1);
    EXPECT_EQ(vesk_folder_add_request(a, r1), 1);
    EXPECT_EQ(vesk_folder_add_request(a11, deep), 1);
    // A null folder is refused with -1; r0 stays where it was added.
    EXPECT_EQ(vesk_folder_add_request(nullptr, r0), -1);

    // Returns the list that holds the folder: the parent's subfolders, or the collection's top
    // list for a top-level folder.
    EXPECT_EQ(vesk_collection_find_folder_list(col.c, a11), a1->subfolders);
    EXPECT_EQ(vesk_collection_find_folder_list(col.c, b), col.c->folders);
    VESK_FOLDER *where = nullptr;
    // Starting at 7 shows the call overwrites the index.
    int index = 7;
    EXPECT_EQ(vesk_collection_find_request(col.c, deep, &where, &index), 0);
    EXPECT_EQ(where, a11);
    EXPECT_EQ(index, 0);
    // The folder out-pointer may be null when only the index is wanted; r1 is a's second request,
    // so index 1.
    EXPECT_EQ(vesk_collection_find_request(col.c, r1, nullptr, &index), 0);
    EXPECT_EQ(index, 1);
    VESK_REQUEST *stranger = vesk_request_new();
    // On a miss both outputs are reset, where to null and index to -1; stranger sits in no folder,
    // so the test frees it itself.
    EXPECT_EQ(vesk_collection_find_request(col.c, stranger, &where, &index), -1);
    EXPECT_EQ(where, nullptr);
    EXPECT_EQ(index, -1);

    // a folder never goes into its own subtree; the tree stays as it was
    EXPECT_EQ(vesk_collection_move_folder(col.c, a, a11->subfolders, 0), -1);
    // a1's list is also inside a's subtree, so it is refused as well.
    EXPECT_EQ(vesk_collection_move_folder(col.c, a, a1->subfolders, 0), -1);
    EXPECT_EQ(names(col.c->folders), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(names(a1->subfolders), (std::vector<std::string>{"a11"}));
    // moving elsewhere works, a negative position appends
    EXPECT_EQ(vesk_collection_move_folder(col.c, a11, col.c->folders, -1), 0);
    EXPECT_EQ(names(col.c->folders), (std::vector<std::string>{"a", "b", "a11"}));
    EXPECT_EQ(a1->subfolders->nb_items, 0u);
    EXPECT_EQ(vesk_collection_move_folder(col.c, a11, col.c->folders, 0), 0);
    EXPECT_EQ(names(col.c->folders), (std::vector<std::string>{"a11", "a", "b"}));
    // The position counts after a11 is taken out: removing it from a11, a, b leaves a, b, and
    // index 1 gives a, a11, b.
    EXPECT_EQ(vesk_collection_move_folder(col.c, a11, col.c->folders, 1), 0);
    EXPECT_EQ(names(col.c->folders), (std::vector<std::string>{"a", "a11", "b"}));
    // Restores a11, a, b; the order checked after deleting a depends on a11 being at the top
    // level.
    EXPECT_EQ(vesk_collection_move_folder(col.c, a11, col.c->folders, 0), 0);

    // moving requests between folders
    EXPECT_EQ(vesk_folder_move_request(a, 2, b, 0), -1);
    // A negative target position is accepted; r0 lands in b, which was empty.
    EXPECT_EQ(vesk_folder_move_request(a, 0, b, -5), 0);
    EXPECT_EQ(vesk_collection_find_request(col.c, r0, &where, &index), 0);
    EXPECT_EQ(where, b);
    EXPECT_EQ(a->requests->nb_items, 1u);

    // deleting: an index equal to the count changes nothing
    EXPECT_EQ(vesk_folder_delete_request(a, 1), -1);
    EXPECT_EQ(vesk_folder_delete_request(a, -1), -1);
    EXPECT_EQ(a->requests->nb_items, 1u);
    EXPECT_EQ(vesk_folder_delete_request(a, 0), 0);
    EXPECT_EQ(a->requests->nb_items, 0u);

    EXPECT_EQ(vesk_folder_rename(a1, "renamed"), 0);
    EXPECT_STREQ(a1->name, "renamed");
    // Deleting a frees a1 too, but a11 was moved out earlier and survives.
    EXPECT_EQ(vesk_collection_delete_folder(col.c, a), 0);
    EXPECT_EQ(vesk_collection_delete_folder(col.c, a), -1); // gone with a1 inside it
    EXPECT_EQ(names(col.c->folders), (std::vector<std::string>{"a11", "b"}));
    vesk_request_free(&stranger);
}

TEST(VeskCollection, DisplayNameAndNameClash)
{
    Col col("Orders");
    // A top-level folder named default in any letter case shows the collection's name; a subfolder
    // of that name, another folder, a null collection or an empty collection name keep the
    // folder's own name.
    VESK_FOLDER *top = vesk_collection_add_folder(col.c, "DeFaUlT");
    VESK_FOLDER *sub = vesk_folder_add_subfolder(top, "default");
    VESK_FOLDER *other = vesk_collection_add_folder(col.c, "Other");
    EXPECT_STREQ(vesk_collection_folder_display_name(col.c, top), "Orders");
    EXPECT_STREQ(vesk_collection_folder_display_name(col.c, sub), "default");
    EXPECT_STREQ(vesk_collection_folder_display_name(col.c, other), "Other");
    EXPECT_STREQ(vesk_collection_folder_display_name(nullptr, top), "DeFaUlT");
    // A null folder gives null.
    EXPECT_EQ(vesk_collection_folder_display_name(col.c, nullptr), nullptr);
    Col unnamed("");
    VESK_FOLDER *d = vesk_collection_add_folder(unnamed.c, "default");
    EXPECT_STREQ(vesk_collection_folder_display_name(unnamed.c, d), "default");

    // Names match without regard to case; the third argument is a folder to leave out, so a folder
    // never clashes with itself, and a null list gives 0.
    EXPECT_EQ(vesk_folder_list_has_name(col.c->folders, "OTHER", nullptr), 1);
    EXPECT_EQ(vesk_folder_list_has_name(col.c->folders, "other", other), 0);
    EXPECT_EQ(vesk_folder_list_has_name(col.c->folders, "nope", nullptr), 0);
    EXPECT_EQ(vesk_folder_list_has_name(nullptr, "other", nullptr), 0);
}

TEST(VeskCollection, FileRoundTripOfNestedTree)
{
    vt::TempDir dir;
    std::string path = dir.file("c.json");
    Col col("Shop");
    // Builds Shop with a, holding one request and subfolder a1 with two, and an empty folder
    // beside a.
    VESK_FOLDER *a = vesk_collection_add_folder(col.c, "a");
    vesk_collection_add_folder(col.c, "empty");
    VESK_FOLDER *a1 = vesk_folder_add_subfolder(a, "a1");
    vesk_folder_add_request(a, req_named("http://one"));
    vesk_folder_add_request(a1, req_named("http://two"));
    vesk_folder_add_request(a1, req_named("http://three"));
    ASSERT_EQ(vesk_collection_save(col.c, path.c_str()), 0);

    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The saved file is expected to carry permission bits 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string text = vt::read_file(path);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '}'); // nothing after the object
    // The text is tab-indented and begins with the name; an unset base_url is written as an empty
    // string.
    EXPECT_EQ(text.find("{\n\t\"name\":\t\"Shop\",\n\t\"base_url\":\t\"\",\n\t\"folders\":\t["), 0u) << text;

    VESK_COLLECTION *back = vesk_collection_load(path.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->name, "Shop");
    // The empty base_url reads back as null, and path records the file that was loaded.
    EXPECT_EQ(back->base_url, nullptr);
    EXPECT_STREQ(back->path, path.c_str());
    EXPECT_EQ(names(back->folders), (std::vector<std::string>{"a", "empty"}));
    VESK_FOLDER *ba = static_cast<VESK_FOLDER *>(back->folders->start->ptr);
    VESK_FOLDER *ba1 = static_cast<VESK_FOLDER *>(ba->subfolders->start->ptr);
    EXPECT_EQ(ba->requests->nb_items, 1u);
    ASSERT_EQ(ba1->requests->nb_items, 2u);
    // Request order survives: the last request of a1's list is the last one saved.
    EXPECT_STREQ(static_cast<VESK_REQUEST *>(ba1->requests->end->ptr)->url->data, "http://three");

    // saving what was loaded writes the same text
    std::string again = dir.file("again.json");
    ASSERT_EQ(vesk_collection_save(back, again.c_str()), 0);
    // A loaded collection saves to the same bytes; the look test's rewritten-with-same-bytes case
    // rests on this.
    EXPECT_EQ(vt::read_file(again), text);
    vesk_collection_free(&back);

    // The saved text is parsed directly to check its layout: a folder without subfolders has no
    // folders member but still has requests.
    cJSON *json = cJSON_Parse(text.c_str());
    const cJSON *fa = cJSON_GetArrayItem(cJSON_GetObjectItem(json, "folders"), 0);
    const cJSON *fempty = cJSON_GetArrayItem(cJSON_GetObjectItem(json, "folders"), 1);
    EXPECT_NE(cJSON_GetObjectItem(fa, "folders"), nullptr);
    EXPECT_EQ(cJSON_GetObjectItem(fempty, "folders"), nullptr); // no subfolders: no member
    EXPECT_NE(cJSON_GetObjectItem(fempty, "requests"), nullptr);
    cJSON_Delete(json);
}

TEST(VeskCollection, LoadEdgeFiles)
{
    vt::TempDir dir;
    // A name that is not a string falls back to Unnamed; keys match in any case; folder entries
    // that are not objects are dropped, so 7 goes and {"name": 1} and {} stay, giving 2; a request
    // entry that is not an object is dropped too.
    struct {
        const char *content;
        const char *name;
        const char *base_url;
        size_t folders;
    } cases[] = {
        {"{\"name\": 5, \"base_url\": \"\"}", "Unnamed", nullptr, 0},
        {"{\"NAME\": \"x\", \"Base_Url\": \"http://b\", \"FOLDERS\": [{\"name\": 1}, 7, {}]}", "x", "http://b", 2},
        {"{\"folders\": [{\"name\": \"f\", \"requests\": [5, {\"url\": \"http://u\"}]}]}", "Unnamed", nullptr, 1},
    };
    for (auto &c : cases) {
        std::string path = dir.file("c.json");
        ASSERT_TRUE(vt::write_file(path, c.content));
        VESK_COLLECTION *col = vesk_collection_load(path.c_str());
        ASSERT_NE(col, nullptr) << c.content;
        EXPECT_STREQ(col->name, c.name);
        EXPECT_STREQ(col->base_url, c.base_url);
        EXPECT_EQ(col->folders->nb_items, c.folders) << c.content;
        vesk_collection_free(&col);
    }
    std::string path = dir.file("c.json");
    // An empty base_url and no folders save back as an empty string and an empty array.
    ASSERT_TRUE(vt::write_file(path, "{\"name\": 5, \"base_url\": \"\"}"));
    VESK_COLLECTION *col = vesk_collection_load(path.c_str());
    ASSERT_EQ(vesk_collection_save(col, path.c_str()), 0);
    EXPECT_NE(vt::read_file(path).find("\"base_url\":\t\"\""), std::string::npos);
    EXPECT_NE(vt::read_file(path).find("\"folders\":\t[]"), std::string::npos);
    vesk_collection_free(&col);

    // an empty file gives NULL quietly; a missing or broken one, or JSON that is no collection, with a message
    struct {
        const char *name;
        const char *content;
        // A nonzero size writes bytes past an embedded NUL: nul.json is 13 text bytes, the NUL and
        // two more, 16 in all.
        size_t size;
        const char *message;
    } bad[] = {
        {"empty.json", "", 0, nullptr},
        {"broken.json", "{\"name\": ", 0, "vesk_collection_load: JSON parse error in "},
        {"missing.json", nullptr, 0, "vesk_collection_load: cannot open "},
        {"trailing.json", "{\"name\": \"x\", \"folders\": []}\n}junk", 0, "vesk_collection_load: JSON parse error in "},
        {"nul.json", "{\"name\": \"x\"}\0\xff\xfe", 16, "vesk_collection_load: JSON parse error in "},
        {"array.json", "[{\"name\": \"A\", \"requests\": []}]", 0, "vesk_collection_load: "},
        {"folders.json", "{\"name\": \"x\", \"folders\": {\"a\": {\"name\": \"A\"}}}", 0, "vesk_collection_load: "},
    };
    for (auto &b : bad) {
        std::string p = dir.file(b.name);
        if (b.content) {
            // Size 0 means the whole string up to its NUL.
            ASSERT_TRUE(vt::write_file(p, std::string(b.content, b.size ? b.size : strlen(b.content))));
        }
        // Each loop makes its own capture, so only this load's messages are checked.
        vt::LogCapture log;
        EXPECT_EQ(vesk_collection_load(p.c_str()), nullptr);
        // A message that is only the function prefix marks JSON that is no collection, reported as
        // the path followed by is not a collection file.
        if (b.message && strcmp(b.message, "vesk_collection_load: ") == 0)
            EXPECT_NE(log.text().find(std::string(b.message) + p + " is not a collection file"), std::string::npos)
                << log.text();
        else if (b.message)
            EXPECT_NE(log.text().find(std::string(b.message) + p), std::string::npos) << log.text();
        else
            EXPECT_EQ(log.text().find("vesk_collection_load"), std::string::npos) << log.text();
    }
}

TEST(VeskCollection, DepthLimit)
{
    vt::TempDir dir;
    // a chain of 33 levels is the most the file carries
    Col col("deep");
    // One top-level folder plus VESK_COLLECTION_MAX_DEPTH nested ones, which the count below
    // expects to be 33 levels.
    VESK_FOLDER *f = vesk_collection_add_folder(col.c, "0");
    for (int i = 1; i <= VESK_COLLECTION_MAX_DEPTH; i++)
        f = vesk_folder_add_subfolder(f, std::to_string(i).c_str());
    vesk_folder_add_request(f, req_named("http://bottom"));
    std::string path = dir.file("c.json");
    ASSERT_EQ(vesk_collection_save(col.c, path.c_str()), 0);
    std::string saved = vt::read_file(path);
    VESK_COLLECTION *back = vesk_collection_load(path.c_str());
    ASSERT_NE(back, nullptr);
    int levels = 0;
    // Follows the first folder of each level, counting lists that are not empty.
    for (LIST *l = back->folders; l && l->nb_items; l = static_cast<VESK_FOLDER *>(l->start->ptr)->subfolders)
        levels++;
    EXPECT_EQ(levels, 33);
    vesk_collection_free(&back);

    // a 34th level is refused and the old file stays, instead of quietly losing the deepest folder
    VESK_FOLDER *below = vesk_folder_add_subfolder(f, "33");
    vesk_folder_add_request(below, req_named("http://lost"));
    {
        vt::LogCapture log;
        EXPECT_EQ(vesk_collection_save(col.c, path.c_str()), -1);
        EXPECT_NE(log.text().find("deeper than 33 levels"), std::string::npos) << log.text();
    }
    // The refused save left the earlier bytes in place.
    EXPECT_EQ(vt::read_file(path), saved);

    // a hand-made file with 34 levels loads 33 and says so
    std::string text = "{\"folders\": [";
    std::string close;
    // Each of 34 levels opens an object with a folders array, and close gathers a matching ]} for
    // each; the last ]} ends the top array and the object.
    for (int i = 0; i < 34; i++) {
        text += "{\"name\": \"" + std::to_string(i) + "\", \"folders\": [";
        close += "]}";
    }
    text += close + "]}";
    ASSERT_TRUE(vt::write_file(path, text));
    vt::LogCapture log;
    back = vesk_collection_load(path.c_str());
    ASSERT_NE(back, nullptr);
    levels = 0;
    for (LIST *l = back->folders; l && l->nb_items; l = static_cast<VESK_FOLDER *>(l->start->ptr)->subfolders)
        levels++;
    EXPECT_EQ(levels, 33);
    // Loading keeps the 33 levels that fit and logs that the rest was skipped.
    EXPECT_NE(log.text().find("skipped"), std::string::npos) << log.text();
    vesk_collection_free(&back);
}

TEST(VeskCollection, FailedSaveKeepsOldFile)
{
    vt::TempDir dir;
    std::string path = dir.file("c.json");
    ASSERT_TRUE(vt::write_file(path, "old"));
    Col col("c");
    VESK_FOLDER *f = vesk_collection_add_folder(col.c, "f");
    // Twenty requests make the saved text larger than the 512-byte limit set below.
    for (int i = 0; i < 20; i++)
        vesk_folder_add_request(f, req_named("http://x"));
    // The save runs into the file size limit and must report -1.
    VT_IN_CHILD(ASSERT_TRUE(vt::limit_file_size(512)); EXPECT_EQ(vesk_collection_save(col.c, path.c_str()), -1));
    // The old contents survive a save that failed partway.
    EXPECT_EQ(vt::read_file(path), "old");
    // A null collection or a null path gives -1.
    EXPECT_EQ(vesk_collection_save(nullptr, path.c_str()), -1);
    EXPECT_EQ(vesk_collection_save(col.c, nullptr), -1);
}

/* A stamped copy against every way its file can be touched afterwards, looked at by times alone and down to the
 * bytes: a file written again with the same bytes is the same, a changed one is read again, a lost one is
 * reported without touching the stamp. */
TEST(VeskCollection, LookFollowsTheFileByStampAndBytes)
{
    vt::TempDir dir;
    const std::string path = dir.file("c.json");
    struct Case {
        const char *what;
        void (*touch)(const std::string &path);
        // The verdict expected from a look after touch has run.
        VESK_FILE_LOOK want;
        size_t folders; /* of the copy read again */
    } cases[] = {
        {"untouched", [](const std::string &) {}, VESK_FILE_SAME, 0},
        {"written again with the same bytes",
         [](const std::string &p) {
             // Load then save writes the same bytes, which both ways of looking expect to report
             // as the same.
             VESK_COLLECTION *c = vesk_collection_load(p.c_str());
             vesk_collection_save(c, p.c_str());
             vesk_collection_free(&c);
         },
         VESK_FILE_SAME, 0},
        {"a folder added",
         [](const std::string &p) {
             VESK_COLLECTION *c = vesk_collection_load(p.c_str());
             vesk_collection_add_folder(c, "B");
             vesk_collection_save(c, p.c_str());
             vesk_collection_free(&c);
         },
         VESK_FILE_CHANGED, 2},
        {"rewritten in place, same size",
         [](const std::string &p) {
             std::string text = vt::read_file(p);
             // Shop becomes Shoq, so the size stays and only a changed time or changed bytes can
             // show it; both ways expect CHANGED.
             text.replace(text.find("Shop"), 4, "Shoq");
             vt::write_file(p, text);
         },
         VESK_FILE_CHANGED, 1},
        {"deleted", [](const std::string &p) { remove(p.c_str()); }, VESK_FILE_GONE, 0},
        {"damaged", [](const std::string &p) { vt::write_file(p, "{ \"name\": "); }, VESK_FILE_GONE, 0},
        {"a folder in its place",
         [](const std::string &p) {
             remove(p.c_str());
             // A directory at the path is gone too; rmdir at the top of the loop clears it before
             // the next run.
             mkdir(p.c_str(), 0700);
         },
         VESK_FILE_GONE, 0},
    };
    for (const Case &k : cases) {
        // 0 looks by times alone and 1 also compares bytes, as the trace label says.
        for (int content : {0, 1}) {
            SCOPED_TRACE(std::string(k.what) + (content ? ", bytes" : ", times"));
            rmdir(path.c_str());
            Col col("Shop");
            vesk_collection_add_folder(col.c, "A");
            ASSERT_EQ(vesk_collection_save(col.c, path.c_str()), 0);
            VESK_FILE_STAMP stamp;
            // The stamp is filled from the file this load read.
            VESK_COLLECTION *copy = vesk_collection_load_stamped(path.c_str(), &stamp);
            ASSERT_NE(copy, nullptr);
            vesk_collection_free(&copy);
            // Kept to show that a gone file leaves the stamp untouched.
            const VESK_FILE_STAMP before = stamp;
            k.touch(path);

            VESK_COLLECTION *fresh = nullptr;
            EXPECT_EQ(vesk_collection_look(path.c_str(), content, &stamp, &fresh), k.want);
            // A fresh copy is handed back only for CHANGED.
            EXPECT_EQ(fresh != nullptr, k.want == VESK_FILE_CHANGED);
            if (fresh) {
                EXPECT_EQ(fresh->folders->nb_items, k.folders);
                vesk_collection_free(&fresh);
            }
            if (k.want == VESK_FILE_GONE) {
                // Both the inode and both hash words must be unchanged.
                EXPECT_TRUE(stamp.ino == before.ino && stamp.hash[0] == before.hash[0] &&
                            stamp.hash[1] == before.hash[1])
                    << "the stamp is left as it was";
                continue;
            }
            /* The stamp now describes the file: the next look, by times alone, finds it the same. */
            struct stat st;
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            EXPECT_EQ(stamp.ino, st.st_ino);
            // After SAME or CHANGED the stamp matches the file, so a look by times alone now
            // reports SAME.
            EXPECT_EQ(vesk_collection_look(path.c_str(), 0, &stamp, &fresh), VESK_FILE_SAME);
        }
    }
    VESK_FILE_STAMP stamp;
    // A missing file loads as null.
    EXPECT_EQ(vesk_collection_load_stamped(dir.file("none.json").c_str(), &stamp), nullptr);
}

/* The request standing at the same place in another copy, holding the same: found only when nothing before it or
 * in it moved or changed. */
TEST(VeskCollection, SameRequestOnlyAtTheSamePlaceWithTheSameContent)
{
    struct Case {
        const char *what;
        void (*change)(VESK_COLLECTION *c);
        // Whether the second request of mine should be found in theirs after the change.
        bool found;
    } cases[] = {
        {"unchanged", [](VESK_COLLECTION *) {}, true},
        {"a folder and a request added after it",
         [](VESK_COLLECTION *c) {
             // Additions after the request's place leave the match standing.
             vesk_collection_add_folder(c, "z");
             VESK_FOLDER *a = static_cast<VESK_FOLDER *>(c->folders->start->ptr);
             vesk_folder_add_request(static_cast<VESK_FOLDER *>(a->subfolders->start->ptr), req_named("http://4"));
         },
         true},
        {"the request edited",
         [](VESK_COLLECTION *c) {
             VESK_FOLDER *a = static_cast<VESK_FOLDER *>(c->folders->start->ptr);
             VESK_FOLDER *a1 = static_cast<VESK_FOLDER *>(a->subfolders->start->ptr);
             VESK_REQUEST *r = static_cast<VESK_REQUEST *>(a1->requests->end->ptr);
             // Only the method changes, yet the match fails, so the request's content is compared.
             free(r->method);
             r->method = strdup("PATCH");
         },
         false},
        {"a request put before it",
         [](VESK_COLLECTION *c) {
             VESK_FOLDER *a = static_cast<VESK_FOLDER *>(c->folders->start->ptr);
             VESK_FOLDER *a1 = static_cast<VESK_FOLDER *>(a->subfolders->start->ptr);
             vesk_folder_add_request(a1, req_named("http://0"));
             vesk_folder_move_request(a1, 2, a1, 0);
         },
         false},
        {"its folder renamed",
         [](VESK_COLLECTION *c) {
             VESK_FOLDER *a = static_cast<VESK_FOLDER *>(c->folders->start->ptr);
             // Renaming the parent folder breaks the match, so folder names along the path count.
             vesk_folder_rename(static_cast<VESK_FOLDER *>(a->subfolders->start->ptr), "b1");
         },
         false},
        {"a folder put before its own",
         [](VESK_COLLECTION *c) {
             VESK_FOLDER *first = vesk_collection_add_folder(c, "first");
             // The new folder moved to the front shifts a from first place.
             vesk_collection_move_folder(c, first, c->folders, 0);
         },
         false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Col mine("Shop"), theirs("Shop");
        for (VESK_COLLECTION *c : {mine.c, theirs.c}) {
            VESK_FOLDER *a1 = vesk_folder_add_subfolder(vesk_collection_add_folder(c, "a"), "a1");
            vesk_folder_add_request(a1, req_named("http://1"));
            vesk_folder_add_request(a1, req_named("http://2"));
        }
        k.change(theirs.c);
        VESK_FOLDER *a1 = static_cast<VESK_FOLDER *>(
            static_cast<VESK_FOLDER *>(mine.c->folders->start->ptr)->subfolders->start->ptr);
        VESK_REQUEST *second = static_cast<VESK_REQUEST *>(a1->requests->end->ptr);
        // The result points into theirs, not mine.
        VESK_REQUEST *found = vesk_collection_same_request(mine.c, second, theirs.c);
        if (!k.found) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found->url->data, "http://2");
        VESK_FOLDER *folder = nullptr;
        int index = -1;
        // The match sits at index 1, the same place it had in mine.
        EXPECT_EQ(vesk_collection_find_request(theirs.c, found, &folder, &index), 0);
        EXPECT_EQ(index, 1);
    }
}

} // namespace
