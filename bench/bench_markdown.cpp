/* Parser throughput in MB/s: a generated document of every block kind and inline markup (kept under the
 * parser's block limit so that all of it is parsed), parsed again and again with every feature on; then the
 * plain-text export, and a document of markers that never close.
 * Usage: bench_markdown [runs]   (best of `runs`, default 5) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "bench_util.h"
#include "k_markdown_parser.h"

namespace {

std::string make_document()
{
    std::string s;
    // Sized for one formatted section: the four numbers are at most 11 characters each, so the
    // text stays below 512 bytes, and snprintf would cut it short rather than write past the end
    // if it did not.
    char buf[512];
    // Each of the 100 passes appends the same run of blocks (heading, paragraph with inline
    // markup, nested and ordered lists, quote, table, fenced code, rule), so every kind appears a
    // hundred times in one flat document.
    for (int i = 0; i < 100; i++) {
        snprintf(buf, sizeof(buf),
                 "## Section %d\n\nThe request **%d** returned `200 OK` with *cached* headers, see "
                 "[the docs](https://example.org/docs/%d) or https://example.org/raw/%d for ~~old~~ details.\n"
                 "A second line with snake_case_names and a \\*literal\\* star.\n\n",
                 i, i, i, i);
        s += buf;
        s += "- first item with `code`\n  - nested item with **bold**\n- third item\n\n";
        s += "1. one\n2. two\n\n> a quoted line\n> and another\n\n";
        s += "| Name | Value |\n|:--|--:|\n| Content-Type | application/json |\n| Age | 12 |\n\n";
        s += "```\n{\"ok\": true, \"items\": [1, 2, 3]}\n```\n\n---\n\n";
    }
    return s;
}

void report(const char *what, size_t bytes, int reps, double ms)
{
    // A time of zero or less is printed as a failure, which also keeps the division below from
    // dividing by zero.
    if (ms <= 0) {
        printf("%-32s failed\n", what);
        return;
    }
    // Binary megabytes over all repetitions: 200000 bytes times 336 reps is about 64.1 MB, and 500
    // ms for that prints about 128 MB/s.
    const double mb = (double)bytes * reps / (1024.0 * 1024.0);
    printf("%-32s %8.1f MB/s  (%.1f MB in %.1f ms)\n", what, mb / (ms / 1000.0), mb, ms);
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? atoi(argv[1]) : 5;
    const std::string doc = make_document();
    // Enough repetitions to parse about 64 MiB per timed run; a 200000-byte document gives
    // 67108864 / 200000 = 335, plus one is 336, and the plus one keeps it at least one for any
    // size.
    const int reps = (int)((64u << 20) / doc.size()) + 1;
    K_MARKDOWN_DOC probe;
    // One untimed parse only supplies the block count for the header line, and is freed before
    // timing starts.
    k_markdown_parse(doc.data(), doc.size(), 0x1FF, &probe);
    printf("document: %zu bytes, %zu blocks\n", doc.size(), probe.count);
    k_markdown_free(&probe);

    // Each timed run parses and frees the document reps times, so allocation and release are part
    // of the time.
    const double parse_ms = bench::best_ms(runs, [&]() {
        for (int i = 0; i < reps; i++) {
            K_MARKDOWN_DOC d;
            k_markdown_parse(doc.data(), doc.size(), 0x1FF, &d);
            k_markdown_free(&d);
        }
        return true;
    });
    report("parse (all features)", doc.size(), reps, parse_ms);

    const double basic_ms = bench::best_ms(runs, [&]() {
        for (int i = 0; i < reps; i++) {
            K_MARKDOWN_DOC d;
            k_markdown_parse_basic(doc.data(), doc.size(), &d);
            k_markdown_free(&d);
        }
        return true;
    });
    report("parse (no optional syntax)", doc.size(), reps, basic_ms);

    const double text_ms = bench::best_ms(runs, [&]() {
        for (int i = 0; i < reps; i++) {
            size_t n = 0;
            // The plain text comes back as a heap buffer freed here; a null result ends the run
            // with false.
            char *t = k_markdown_to_text(doc.data(), doc.size(), 0x1FF, &n);
            if (!t)
                return false;
            free(t);
        }
        return true;
    });
    report("parse and export plain text", doc.size(), reps, text_ms);

    std::string hostile;
    // The marker string has no newline, so repeating it past 16 MiB makes one paragraph; it is
    // parsed once per timed run, hence reps of 1 in the report.
    while (hostile.size() < (16u << 20))
        hostile += " _x_y [[ **a <http://x ~~b `";
    const double hostile_ms = bench::best_ms(runs, [&]() {
        K_MARKDOWN_DOC d;
        k_markdown_parse(hostile.data(), hostile.size(), 0x1FF, &d);
        k_markdown_free(&d);
        return true;
    });
    report("unclosed markers, one paragraph", hostile.size(), 1, hostile_ms);
    return 0;
}
