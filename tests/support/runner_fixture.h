/* What the collection runner's tests share: a configuration, a collection and a run's outcomes that free
 * themselves, and a request builder. */
#ifndef VESK_RUNNER_FIXTURE_H
#define VESK_RUNNER_FIXTURE_H

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "vesk_collection.h"
#include "vesk_config.h"
#include "vesk_runner.h"

namespace vt {

struct RunnerConfig {
    VESK_CONFIG c;
    RunnerConfig() { vesk_config_defaults(&c); }
    ~RunnerConfig() { vesk_config_free(&c); }
};

struct RunnerCollection {
    VESK_COLLECTION *c = vesk_collection_new("c");
    ~RunnerCollection() { vesk_collection_free(&c); }
};

struct RunnerResults {
    VESK_RUNNER_RESULT *r = nullptr;
    int n = -1;
    ~RunnerResults() { vesk_runner_free_results(r, n); }
};

/* Appends a request to folder; a NULL method or url leaves that field unset. */
inline VESK_REQUEST *add_runner_request(VESK_FOLDER *folder, const char *method, const char *url)
{
    VESK_REQUEST *r = vesk_request_new();
    free(r->method);
    r->method = method ? strdup(method) : nullptr;
    free_kstr(&r->url);
    r->url = url ? char_to_kstr(url) : nullptr;
    EXPECT_EQ(vesk_folder_add_request(folder, r), 1);
    return r;
}

/* An outcome text, "<null>" for NULL so that a missing text never equals an empty one. */
inline std::string outcome_text(const char *s) { return s ? s : "<null>"; }

} // namespace vt

#endif
