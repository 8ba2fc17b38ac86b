/* The history file (one JSON object per line): its last entries loaded and copied, rewritten (the file
 * written then loads into the same file), and the input cut to its last lines. */
#include <stdint.h>

#include "fuzz_core.h"
#include "vesk_history.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = fz::input_file(data, size, "vesk.ndjson");
    LIST *entries = vesk_history_load(path.c_str(), 50);
    if (entries) {
        for (LIST_NODE *n = entries->start; n; n = n->next) {
            VESK_HISTORY_ENTRY *copy = vesk_history_entry_copy((const VESK_HISTORY_ENTRY *)n->ptr);
            vesk_history_entry_free(copy);
        }
        const std::string saved = fz::scratch() + "/saved.ndjson";
        if (vesk_history_rewrite(saved.c_str(), entries) == 0)
            fz::expect_round_trip(
                "history", saved,
                [](const std::string &in, const std::string &out) {
                    LIST *again = vesk_history_load(in.c_str(), 50);
                    const bool ok = vesk_history_rewrite(out.c_str(), again) == 0;
                    if (again)
                        list_destroy(&again);
                    return ok;
                },
                true);
        list_destroy(&entries);
    }
    vesk_history_truncate(path.c_str(), 3);
    return 0;
}
