/* The application state VESK_APP of the desktop program and its request worker: configuration, data-file
 * lists, current collection, environment and request, the last response and the history, shared with the worker
 * thread under one mutex. The state owns everything it points to except the display, the GUI context and the
 * bound request, which are borrowed; texts handed out are borrowed unless a function says otherwise. */
#ifndef VESK_APP_H
#define VESK_APP_H

#include <pthread.h>

#include "k_git.h"
#include "k_hash.h"
#include "k_list.h"
#include "vesk_cancel.h"
#include "vesk_collection.h"
#include "vesk_config.h"
#include "vesk_cookie.h"
#include "vesk_environment.h"
#include "vesk_file_stamp.h"
#include "vesk_history.h"
#include "vesk_js.h"
#include "vesk_request.h"
#include "vesk_response.h"

/* The display and the GUI context are only stored for the GUI; the core never looks inside them. */
typedef struct ALLEGRO_DISPLAY ALLEGRO_DISPLAY;
typedef struct K_GUI_CTX K_GUI_CTX;

/* Files each data-folder list holds at most (environments, collections, user-agent presets). */
#define VESK_APP_MAX_FILES 64
/* Longest stored file name (without ".json"), in bytes. */
#define VESK_APP_MAX_NAME 255
/* Largest user-agent preset file read, in bytes. */
#define VESK_APP_MAX_UA_FILE 65536
/* Highest theme number; a configured one outside 0..this becomes 0. */
#define VESK_APP_MAX_THEME_ID 7
/* Buckets of the template-variable table. */
#define VESK_APP_TEMPLATE_BUCKETS 32
/* Longest automatic commit message, in bytes. */
#define VESK_APP_GIT_MESSAGE_MAX 599
/* How long shut-down waits for a cancelled request worker to end, in milliseconds. */
#define VESK_APP_SHUTDOWN_WAIT_MS 10000
/* Slice of the retry delay between two looks at the cancellation flag, in milliseconds. */
#define VESK_APP_RETRY_SLICE_MS 50
/* Names a newly initialised data-folder repository ignores: the configuration (it may hold remote
 * credentials) with the copies of it kept when it could not be read, the history with its stored responses, and
 * unfinished atomic writes. */
#define VESK_APP_GITIGNORE "vesk.conf\nvesk.conf.bad*\nhistory/\n*.tmp\n"

/* One variable change made by a request's scripts, waiting to reach the environment on the main thread. */
typedef struct VESK_APP_ENV_CHANGE {
    char *name;
    char *value; /* NULL: the script removed the variable */
} VESK_APP_ENV_CHANGE;

typedef struct VESK_APP {
    VESK_CONFIG config; /* edited in place by the GUI; a send works on its own copy */
    VESK_ENV *active_env;
    char *env_names[VESK_APP_MAX_FILES];
    char *env_paths[VESK_APP_MAX_FILES];
    int env_count;
    VESK_COLLECTION *collection; /* replaced only through vesk_app_set_collection */
    char *collection_names[VESK_APP_MAX_FILES];
    char *collection_paths[VESK_APP_MAX_FILES];
    int collection_count;
    VESK_REQUEST *active_request; /* the editor's request; a send copies it, so it may change at any time */
    VESK_RESPONSE *response;      /* mutex */
    int response_from_result;     /* mutex */
    int response_truncated;       /* mutex */
    int response_gen;             /* mutex */
    LIST *history;                /* of VESK_HISTORY_ENTRY, oldest first; mutex */
    int history_gen;              /* mutex */
    uint64_t history_last_id;     /* the last id handed out to a history entry; mutex */
    int state;                    /* VESK_REQUEST_STATE; mutex */
    pthread_mutex_t mutex;
    double send_time; /* monotonic seconds when the last send started */
    ALLEGRO_DISPLAY *display;
    K_GUI_CTX *gui;
    int running;
    int editor_reload;
    char *url_template;
    int collection_gen;
    /* What the current collection's file held when the collection was read from it or last written to it; valid
     * when collection_stamped is 1. The collection and its stamp are the main thread's alone. */
    VESK_FILE_STAMP collection_stamp;
    int collection_stamped;
    VESK_REQUEST *bound_request;
    K_GIT_REPO *git;
    VESK_COOKIE_JAR *cookie_jar; /* read and changed only under jar_mutex once the state exists */
    char *ua_names[VESK_APP_MAX_FILES];
    char *ua_strings[VESK_APP_MAX_FILES];
    char *ua_paths[VESK_APP_MAX_FILES];
    int ua_count;
    VESK_JS_CTX *js; /* used by one worker at a time */

    /* ---- kept by the state for its workers ---- */
    pthread_mutex_t jar_mutex;
    pthread_cond_t workers_done; /* signalled under mutex when `workers` drops */
    int workers;                 /* worker threads not yet ended; mutex */
    VESK_CANCEL *cancel;         /* the cancellation record of the send in flight */
    LIST *env_changes;           /* of VESK_APP_ENV_CHANGE, in the order made; mutex */
    VESK_ENV *env_changes_for;   /* the environment the changes were made against (compared, never read); mutex */
    char *env_changes_name;      /* its name, so a replaced environment at the same address is told apart; mutex */
    int history_loaded;          /* 1 when the history file was read, or is absent, at start */
    /* The history limit in force when it did not come from "vesk.conf" (the file could not be read, or held no
     * number for it): raised to the entries found, and nothing is cut while it stands; 0 when the limit came from
     * the file. The user setting another limit ends it. */
    int history_limit_held;
    int config_unread;    /* 1: "vesk.conf" exists but could not be read; the settings are the defaults */
    char *config_kept_as; /* where that file was moved aside; NULL when it could not be (it is then not written) */
    char *config_notice;  /* what the status bar says about the settings file at start; NULL when all is well */
} VESK_APP;

/* ---- create and free ---- */
/* The state, filled from the data folder; NULL when an argument is NULL or memory runs out. */
VESK_APP *vesk_app_new(ALLEGRO_DISPLAY *display, K_GUI_CTX *gui);
/* Cancels a send in flight and waits for its worker (bounded), saves the cookie jar, the trimmed history file
 * and "vesk.conf", frees everything and sets *app to NULL. */
void vesk_app_free(VESK_APP **app);

/* The number of entries the history is cut to, or 0 while nothing may be cut (see history_limit_held). */
int vesk_app_history_limit(const VESK_APP *app);

/* ---- data folder ---- */
/* Rebuilds the environment, collection and user-agent lists (each sorted by file name). */
void vesk_app_rescan_lists(VESK_APP *app);
/* Opens the data folder's repository into `git`, or initialises one (ignoring VESK_APP_GITIGNORE) when there is
 * none; 0 when a repository is open afterwards, else -1. */
int vesk_app_git_open(VESK_APP *app);
/* Stages (and with auto-commit on, commits) a data file just written, when git is on. */
void vesk_app_git_auto_stage(VESK_APP *app, const char *path);

/* ---- sending ---- */
/* Starts a worker that sends a copy of active_request; does nothing while a send is in flight. */
void vesk_app_start_request(VESK_APP *app);
/* Cancels the send in flight; does nothing otherwise. */
void vesk_app_cancel_request(VESK_APP *app);
/* Main thread: applies the variable changes that finished sends' scripts made to active_env when it is still the
 * environment they ran against (else they are dropped). The number of changes applied. */
int vesk_app_apply_env_changes(VESK_APP *app);

/* ---- history and response (under the mutex) ----
 * History entries are named by their id: an address may be taken again by a later entry once the first one was
 * cut off or removed. */
/* The caller holds the mutex: gives the entry the next id and appends it (the history owns it then). 0, or -1
 * with the entry freed. */
int vesk_app_history_push(VESK_APP *app, VESK_HISTORY_ENTRY *entry);
/* The caller holds the mutex: the entry with that id, or NULL when it is no longer in the history. */
VESK_HISTORY_ENTRY *vesk_app_history_find(VESK_APP *app, uint64_t id);
/* Removes the entry with that id (and its stored result) and rewrites the file; 0, or -1 when it is gone. */
int vesk_app_history_remove(VESK_APP *app, uint64_t id);
void vesk_app_history_clear(VESK_APP *app);
int vesk_app_open_result(VESK_APP *app, const char *result_id);
void vesk_app_clear_response(VESK_APP *app);

/* ---- editor support (main thread) ---- */
void vesk_app_set_url_template(VESK_APP *app, const char *url_template);
/* Makes the collection the current one (the state owns it then), moving collection_gen. Its file is not followed
 * until it is read again: vesk_app_load_collection stamps what it reads. */
void vesk_app_set_collection(VESK_APP *app, VESK_COLLECTION *collection);
/* Reads the collection file and makes it the current collection, stamped (see vesk_app_follow_collection); 0, or
 * -1 when it cannot be read, the current collection left as it is. */
int vesk_app_load_collection(VESK_APP *app, const char *path);
/* Looks whether the current collection's file still holds what the collection was read from or last wrote (down
 * to the bytes). VESK_FILE_SAME, also when there is no file-backed collection; VESK_FILE_CHANGED when the file
 * was written elsewhere and has been read again into a new current collection (collection_gen moves; the editor
 * stays bound to its request when the new copy holds it unchanged at the same place); VESK_FILE_GONE when the
 * file is missing or no longer loads: the collection is left as it is and nothing may be written over the file. */
VESK_FILE_LOOK vesk_app_follow_collection(VESK_APP *app);
/* Writes the current collection over its file, when the file still holds what the collection came from, and
 * stamps it again. 0 when written; VESK_FILE_CHANGED or VESK_FILE_GONE as vesk_app_follow_collection when nothing
 * was written (a file read again drops the changes not yet written); -1 when there is no file-backed collection
 * or the write failed. */
int vesk_app_save_collection(VESK_APP *app);
/* New table ("base_url" of the collection, then the environment's texts over it) or NULL; caller destroys it. */
HASH_TABLE *vesk_app_template_vars(VESK_APP *app);
/* The template when it still expands to the request's URL, else that URL; borrowed. */
const char *vesk_app_url_to_save(VESK_APP *app);
void vesk_app_bind_request(VESK_APP *app, VESK_REQUEST *request);
VESK_REQUEST *vesk_app_quick_save_target(VESK_APP *app);

#endif
