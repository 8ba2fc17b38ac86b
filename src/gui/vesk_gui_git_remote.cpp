#include "vesk_gui_git_remote.h"

#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

namespace {

enum JobState { JOB_RUNNING, JOB_DONE, JOB_ABANDONED };

/* Everything an operation needs, copied on the main thread; the worker touches nothing else. Whoever of the two
 * threads moves `state` away from RUNNING second frees it: the main thread after a take or when the worker ended
 * first, the worker when it was abandoned. */
struct RemoteJob {
    int op = VESK_GUI_GIT_FETCH;
    std::string repo_path;
    int auth_type = K_GIT_AUTH_NONE;
    std::string user, password, private_key, public_key, passphrase;
    bool has_user = false, has_password = false, has_private_key = false, has_public_key = false,
         has_passphrase = false;
    VESK_GUI_GIT_REMOTE_RESULT result = {};
    std::atomic<int> state{JOB_RUNNING};

    ~RemoteJob()
    {
        /* The secrets go with the job. */
        std::fill(password.begin(), password.end(), '\0');
        std::fill(passphrase.begin(), passphrase.end(), '\0');
    }
};

RemoteJob *s_job = NULL;
std::thread s_worker;
std::atomic<int> s_alive{0};

const char *_op_name(int op)
{
    return op == VESK_GUI_GIT_PUSH ? "push" : op == VESK_GUI_GIT_PULL ? "pull" : "fetch";
}

/* A borrowed text into the job: its copy, and whether there was one. */
void _copy(const char *from, std::string *to, bool *has)
{
    *has = from != NULL;
    if (from)
        *to = from;
}

char *_text(bool has, std::string &s)
{
    return has ? &s[0] : NULL;
}

void _run_job(RemoteJob *job)
{
    VESK_GUI_GIT_REMOTE_RESULT &r = job->result;
    K_GIT_REPO *repo = k_git_open(job->repo_path.c_str());
    if (!repo) {
        snprintf(r.message, sizeof(r.message), "%s failed: cannot open the repository", _op_name(job->op));
    } else {
        K_GIT_REMOTE_AUTH auth = {};
        auth.type = job->auth_type;
        auth.username = _text(job->has_user, job->user);
        auth.password = _text(job->has_password, job->password);
        auth.private_key = _text(job->has_private_key, job->private_key);
        auth.public_key = _text(job->has_public_key, job->public_key);
        auth.passphrase = _text(job->has_passphrase, job->passphrase);
        k_git_set_remote_auth(repo, &auth);
        r.rc = job->op == VESK_GUI_GIT_PUSH   ? k_git_push(repo)
               : job->op == VESK_GUI_GIT_PULL ? k_git_pull(repo)
                                              : k_git_fetch(repo);
        snprintf(r.message, sizeof(r.message), "%s", repo->message);
        if (r.rc == 0)
            r.counted = k_git_ahead_behind(repo, &r.ahead, &r.behind) == 0;
        k_git_close(&repo);
    }
    int running = JOB_RUNNING;
    if (!job->state.compare_exchange_strong(running, JOB_DONE))
        delete job; /* abandoned: nobody takes the result */
    s_alive--;
}

/* Joins the worker (waiting for it when it still runs), hands the result over and frees the job. */
void _join_and_free(VESK_GUI_GIT_REMOTE_RESULT *result)
{
    RemoteJob *job = s_job;
    s_worker.join();
    s_job = NULL;
    if (result)
        *result = job->result;
    delete job;
}

} // namespace

int vesk_gui_git_remote_start(int op, const char *repo_path, const K_GIT_REMOTE_AUTH *auth)
{
    if (s_job || !repo_path || !*repo_path ||
        (op != VESK_GUI_GIT_FETCH && op != VESK_GUI_GIT_PUSH && op != VESK_GUI_GIT_PULL))
        return -1;
    RemoteJob *job = new RemoteJob();
    job->op = op;
    job->result.op = op;
    job->result.rc = -1;
    job->repo_path = repo_path;
    if (auth) {
        job->auth_type = auth->type;
        _copy(auth->username, &job->user, &job->has_user);
        _copy(auth->password, &job->password, &job->has_password);
        _copy(auth->private_key, &job->private_key, &job->has_private_key);
        _copy(auth->public_key, &job->public_key, &job->has_public_key);
        _copy(auth->passphrase, &job->passphrase, &job->has_passphrase);
    }
    s_alive++;
    try {
        s_worker = std::thread(_run_job, job);
    } catch (...) {
        s_alive--;
        delete job;
        return -1;
    }
    s_job = job;
    return 0;
}

int vesk_gui_git_remote_busy(void)
{
    return s_job != NULL;
}

int vesk_gui_git_remote_take(VESK_GUI_GIT_REMOTE_RESULT *result, int wait)
{
    if (!s_job || (!wait && s_job->state.load() != JOB_DONE))
        return 0;
    _join_and_free(result);
    return 1;
}

int vesk_gui_git_remote_abandon(void)
{
    if (!s_job)
        return 0;
    int running = JOB_RUNNING;
    if (s_job->state.compare_exchange_strong(running, JOB_ABANDONED)) {
        s_worker.detach();
        s_job = NULL;
        return 1;
    }
    _join_and_free(NULL);
    return 0;
}

int vesk_gui_git_remote_alive(void)
{
    return s_alive.load();
}
