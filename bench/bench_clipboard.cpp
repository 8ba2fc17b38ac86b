/* How fast the clipboard serves a large payload to another program: 50 MB put here with k_clipboard_set_mime
 * and read by `xclip -o`, beside the same payload served by `xclip -i` itself. Needs an X server ($DISPLAY). */
#include <stdio.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "k_clipboard.h"

namespace {

constexpr size_t PAYLOAD_BYTES = 50u << 20;
constexpr int RUNS = 5;
const char *const TYPE = "application/octet-stream";

const std::vector<std::string> read_argv = {"xclip", "-selection", "clipboard", "-t", TYPE, "-o"};

/* One read by another program gives the whole payload. */
bool read_back_whole(const std::string &payload)
{
    std::string out;
    return bench::run_output(read_argv, &out, 120000) && out == payload;
}

} // namespace

int main()
{
    if (!getenv("DISPLAY")) {
        fprintf(stderr, "bench_clipboard: needs an X server ($DISPLAY)\n");
        return 1;
    }
    std::string payload(PAYLOAD_BYTES, '\0');
    std::mt19937 gen(7);
    for (char &c : payload)
        c = (char)(gen() & 0xFF);
    char path[] = "/tmp/bench_clipboard_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0 || kp_write_all(fd, payload.data(), payload.size()) != 1) {
        fprintf(stderr, "bench_clipboard: cannot write the payload file\n");
        return 1;
    }
    close(fd);

    if (k_clipboard_set_mime(0, TYPE, payload.data(), payload.size()) != 0 || !read_back_whole(payload)) {
        fprintf(stderr, "bench_clipboard: the clipboard did not serve the payload\n");
        unlink(path);
        return 1;
    }
    const double ours = bench::best_ms(RUNS, [] { return bench::run_quiet(read_argv); });

    /* The reference owner: xclip serving the same bytes from its own copy. */
    double theirs = -1;
    if (bench::run_quiet({"xclip", "-selection", "clipboard", "-t", TYPE, "-i", path})) {
        for (int i = 0; i < 250 && !read_back_whole(payload); i++)
            usleep(20000);
        theirs = bench::best_ms(RUNS, [] { return bench::run_quiet(read_argv); });
    }
    /* Taking the selection back ends the xclip that serves it. */
    k_clipboard_set(0, NULL);
    k_clipboard_shutdown();
    unlink(path);
    if (ours < 0 || theirs < 0) {
        fprintf(stderr, "bench_clipboard: a read failed\n");
        return 1;
    }
    printf("clipboard to xclip -o, %zu MB, best of %d:\n", PAYLOAD_BYTES >> 20, RUNS);
    printf("  served here      %8.1f ms\n", ours);
    printf("  served by xclip  %8.1f ms\n", theirs);
    printf("  ratio            %8.2fx\n", ours / theirs);
    return 0;
}
