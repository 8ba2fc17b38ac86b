/* Times the JSON pretty-printer against `jq .` on a generated 10 MB body, and the line diff with its unified
 * text against `diff -u` on two 20,000-line texts with 1% of the lines changed, side by side in one run.
 * Usage: bench_pretty_diff [runs]   (best of `runs`, default 5; the inputs go to a temporary folder) */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "k_diff.h"
#include "bench_util.h"
#include "k_platform.h"
#include "k_pretty.h"

namespace {

using bench::best_ms;
using bench::run_quiet;

bool write_text(const std::string &path, const std::string &text)
{
    return kp_write_file_atomic(path.c_str(), text.data(), text.size(), 0600) == 1;
}

/* An API-like body: an object holding an array of records with numbers (some beyond double precision),
 * strings with escapes and UTF-8, booleans, nulls and nested arrays and objects. */
std::string make_json(size_t target)
{
    std::mt19937_64 rng(42);
    std::string s = "{\"page\":1,\"total\":123456789012345678,\"items\":[";
    char buf[512];
    for (size_t i = 0; s.size() < target; i++) {
        snprintf(buf, sizeof buf,
                 "%s{\"id\":%llu,\"name\":\"item \\\"%zu\\\" \xc3\xa9t\xc3\xa9\",\"price\":%llu.%02u,\"ratio\":%.17g,"
                 "\"active\":%s,\"parent\":null,\"tags\":[\"a\",\"b\\n\",\"c\"],\"dims\":{\"w\":%u,\"h\":%u,"
                 "\"d\":[%u,%u,%u]},\"note\":\"line\\tone\\u0041 \\/ two\"}",
                 i ? "," : "", (unsigned long long)(rng() | 1ULL << 62), i, (unsigned long long)(rng() % 100000),
                 (unsigned)(rng() % 100), (double)(rng() % 1000000) / 7.0, (rng() & 1) ? "true" : "false",
                 (unsigned)(rng() % 500), (unsigned)(rng() % 500), (unsigned)(rng() % 9), (unsigned)(rng() % 9),
                 (unsigned)(rng() % 9));
        s += buf;
    }
    s += "]}";
    return s;
}

/* Two texts of `lines` lines; about 1% of the lines of the second differ (changed, inserted or deleted). */
void make_texts(size_t lines, std::string &a, std::string &b)
{
    std::mt19937 rng(7);
    std::vector<std::string> la;
    for (size_t i = 0; i < lines; i++)
        la.push_back("    \"field_" + std::to_string(i) + "\": \"value " + std::to_string(rng() % 100000) + "\",");
    std::vector<std::string> lb;
    for (size_t i = 0; i < lines; i++) {
        unsigned r = rng() % 300;
        if (r == 0)
            lb.push_back(la[i] + " // changed");
        else if (r == 1)
            continue; /* deleted */
        else if (r == 2)
            lb.push_back("    \"inserted_" + std::to_string(i) + "\": true,"), lb.push_back(la[i]);
        else
            lb.push_back(la[i]);
    }
    a.clear();
    b.clear();
    for (const std::string &l : la)
        a += l + "\n";
    for (const std::string &l : lb)
        b += l + "\n";
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? atoi(argv[1]) : 5;
    char dir_tmpl[KP_PATH_MAX];
    snprintf(dir_tmpl, sizeof dir_tmpl, "%s/vesk-bench-XXXXXX", kp_temp_folder());
    if (!mkdtemp(dir_tmpl)) {
        perror("mkdtemp");
        return 1;
    }
    const std::string dir = dir_tmpl;
    /* What starting a program costs here, included in every figure of jq and diff below. */
    double spawn = best_ms(runs, [&] { return run_quiet({"true"}, 0); });
    printf("Starting a program (true): %.1f ms\n", spawn);

    /* ---- JSON ---- */
    const std::string json = make_json(10u << 20);
    const std::string json_path = dir + "/body.json";
    if (!write_text(json_path, json))
        return 1;
    size_t out_bytes = 0;
    double ours = best_ms(runs, [&] {
        K_STR *s = k_pretty_json(json.c_str());
        if (!s)
            return false;
        out_bytes = s->written;
        free_kstr(&s);
        return true;
    });
    double lenient = best_ms(runs, [&] {
        K_STR *s = k_pretty_json_lenient(json.c_str());
        if (!s)
            return false;
        free_kstr(&s);
        return true;
    });
    double jq = best_ms(runs, [&] { return run_quiet({"jq", ".", json_path}, 0); });
    printf("JSON body: %.1f MB in, %.1f MB out\n", json.size() / 1048576.0, out_bytes / 1048576.0);
    printf("  k_pretty_json          %9.1f ms\n", ours);
    printf("  k_pretty_json_lenient  %9.1f ms\n", lenient);
    printf("  jq .                   %9.1f ms\n", jq);
    if (ours > 0 && jq > 0)
        printf("  ratio k_pretty_json / jq = %.2f (target <= 1)\n", ours / jq);

    /* ---- diff ---- */
    std::string a, b;
    make_texts(20000, a, b);
    const std::string a_path = dir + "/a.txt", b_path = dir + "/b.txt";
    if (!write_text(a_path, a) || !write_text(b_path, b))
        return 1;
    size_t changed = 0, text_bytes = 0;
    int truncated = 0;
    double diff_ours = best_ms(runs, [&] {
        K_DIFF_RESULT *r = k_diff_lines(a.c_str(), b.c_str(), 0);
        if (!r)
            return false;
        K_STR *u = k_diff_to_unified(r, 3);
        bool ok = u != NULL;
        changed = r->nb_deleted + r->nb_inserted;
        truncated = r->truncated;
        text_bytes = u ? u->written : 0;
        if (u)
            free_kstr(&u);
        k_diff_free(&r);
        return ok;
    });
    /* diff exits with 1 when the files differ. */
    double diff_gnu = best_ms(runs, [&] { return run_quiet({"diff", "-u", a_path, b_path}, 1); });
    printf("Line diff: 20000 lines, %zu changed lines, truncated %d, unified text %zu bytes\n", changed, truncated,
           text_bytes);
    printf("  k_diff_lines + k_diff_to_unified(3) %9.1f ms\n", diff_ours);
    printf("  diff -u                             %9.1f ms\n", diff_gnu);
    if (diff_ours > 0 && diff_gnu > 0)
        printf("  ratio ours / diff -u = %.2f (target <= 2)\n", diff_ours / diff_gnu);

    unlink(json_path.c_str());
    unlink(a_path.c_str());
    unlink(b_path.c_str());
    rmdir(dir.c_str());
    return 0;
}
