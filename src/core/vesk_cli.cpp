/* The command line: argument rules, the four commands and their messages. */
#include "vesk_cli.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "k_git.h"
#include "k_list.h"
#include "vesk_collection.h"
#include "vesk_config.h"
#include "vesk_curl.h"
#include "vesk_engine.h"
#include "vesk_environment.h"
#include "vesk_import.h"
#include "vesk_paths.h"
#include "vesk_request_text.h"
#include "vesk_response.h"

namespace {

// Falls back to "vesk" when argv or argv[0] is NULL, so every usage message names a program.
const char *_prog(char **argv) { return (argv && argv[0]) ? argv[0] : "vesk"; }

void _cli_usage(const char *prog)
{
    if (!prog)
        prog = "vesk";
    static const char *const lines[] = {
        "Usage: %s <command> [options]",
        "",
        "Commands:",
        "  run    -f <collection.json> [-e <env.json>] [--curl]  Execute first request",
        "  export -f <collection.json> [-e <env.json>]           Print curl command",
        "  import postman <file.json> -o <output.json>           Import Postman collection",
        "  import bruno <file_or_dir> -o <output.json>            Import Bruno collection",
        "  import postman-env <file.json> -o <output.json>       Import Postman environment",
        "  import bruno-env <file.json> -o <output.json>         Import Bruno environment",
        "  git status                                             Show repo status",
        "  git stage <path> | --all                               Stage file(s)",
        "  git unstage <path>                                     Unstage a file",
        "  git commit -m \"message\"                                Commit staged changes",
        "  git log [--max N]                                      Show commit log",
        "  git diff [path]                                        Show working dir diff",
        "  git restore <path>                                     Restore file from HEAD",
        "  git branch [name]                                      List or create branch",
        "  git switch <name>                                      Switch branch",
    };
    for (const char *line : lines) {
        // Only a line holding %s is used as a format; the others go through fputs, so a '%' in
        // them would print as is.
        if (strstr(line, "%s"))
            fprintf(stderr, line, prog);
        else
            fputs(line, stderr);
        fputc('\n', stderr);
    }
}

/* ---- run and export ---- */

const VESK_REQUEST *_cli_folder_first_request(const VESK_FOLDER *folder)
{
    // Depth first: a folder's own first request wins over anything in its subfolders, which are
    // searched in list order, each one fully before the next. Example: folder A with no requests
    // and subfolders B (empty) then C (r1, r2) gives r1.
    if (!folder)
        return NULL;
    if (folder->requests && folder->requests->start)
        return static_cast<const VESK_REQUEST *>(folder->requests->start->ptr);
    for (LIST_NODE *n = folder->subfolders ? folder->subfolders->start : NULL; n; n = n->next)
        if (const VESK_REQUEST *req = _cli_folder_first_request(static_cast<const VESK_FOLDER *>(n->ptr)))
            return req;
    return NULL;
}

VESK_REQUEST *_cli_first_request(VESK_COLLECTION *collection)
{
    // Folders are tried in order, and the first with any request beneath it decides. A NULL
    // collection or an empty folder list gives NULL. The const is dropped because the request
    // lives in the collection the caller holds as non-const.
    for (LIST_NODE *n = collection && collection->folders ? collection->folders->start : NULL; n; n = n->next)
        if (const VESK_REQUEST *req = _cli_folder_first_request(static_cast<const VESK_FOLDER *>(n->ptr)))
            return const_cast<VESK_REQUEST *>(req);
    return NULL;
}

struct CollectionFree {
    // Each free function takes the address of a pointer, so the deleters hand it the address of
    // their own copy.
    void operator()(VESK_COLLECTION *c) const { vesk_collection_free(&c); }
};
struct EnvFree {
    void operator()(VESK_ENV *e) const { vesk_env_free(&e); }
};
struct ResponseFree {
    void operator()(VESK_RESPONSE *r) const { vesk_response_free(&r); }
};
using CollectionPtr = std::unique_ptr<VESK_COLLECTION, CollectionFree>;
using EnvPtr = std::unique_ptr<VESK_ENV, EnvFree>;

/* The collection and the request that run and export send, with the variables of the environment; the
 * messages of a failure are written here. */
struct Loaded {
    // Owns the request below: request points into this collection and is usable only while the
    // collection is held.
    CollectionPtr collection;
    EnvPtr env;
    VESK_REQUEST *request = NULL;
    // NULL when no -e was given or the environment failed to load, so the send then runs without
    // variables.
    HASH_TABLE *vars() const { return env ? env->vars : NULL; }
};

bool _load_for_send(const char *collection_path, const char *env_path, Loaded *out)
{
    // A collection that does not load, or that has no request, ends the command. An environment
    // that does not load only warns.
    out->collection.reset(vesk_collection_load(collection_path));
    if (!out->collection) {
        fprintf(stderr, "Error: could not load collection: %s\n", collection_path);
        return false;
    }
    out->request = _cli_first_request(out->collection.get());
    if (!out->request) {
        fputs("Error: collection has no requests\n", stderr);
        return false;
    }
    if (env_path) {
        out->env.reset(vesk_env_load(env_path));
        if (!out->env)
            fprintf(stderr, "Warning: could not load env: %s\n", env_path);
    }
    return true;
}

void _print_text(const K_STR *text)
{
    // Writes exactly written bytes rather than stopping at a NUL. A NULL text or NULL data prints
    // nothing.
    if (text && text->data)
        fwrite(text->data, 1, text->written, stdout);
}

void _print_response(const VESK_RESPONSE *resp)
{
    printf("Status: %d", resp->status_code);
    // The reason phrase is added only when it is non-empty, so a bare status prints as "Status:
    // 204".
    if (resp->status_text && resp->status_text->data && resp->status_text->written > 0)
        printf(" %s", resp->status_text->data);
    putchar('\n');
    // %.0f rounds to whole milliseconds: 12.6 prints as 13.
    printf("Time: %.0f ms\n", resp->elapsed_ms);
    if (resp->headers) {
        puts("\n--- Headers ---");
        for (LIST_NODE *n = resp->headers->start; n; n = n->next) {
            const VESK_HEADER *h = static_cast<const VESK_HEADER *>(n->ptr);
            printf("%s: %s\n", h && h->name ? h->name : "", h && h->value ? h->value : "");
        }
    }
    puts("\n--- Body ---");
    // The pretty form is preferred over the raw body. With neither, only the Body heading is
    // printed.
    if (resp->body_pretty) {
        if (resp->body_pretty_lenient)
            puts("(does not parse: re-indented on punctuation alone)");
        _print_text(resp->body_pretty);
        putchar('\n');
    } else if (resp->body) {
        /* Written with its length: a binary body keeps the bytes after its first NUL. */
        _print_text(resp->body);
        putchar('\n');
    }
}

int _cmd_run(const char *collection_path, const char *env_path, int use_curl)
{
    Loaded loaded;
    if (!_load_for_send(collection_path, env_path, &loaded))
        return 1;
    // --curl can only switch the curl path on. A request saved with use_curl_backend already set
    // takes that path without the flag.
    if (use_curl)
        loaded.request->use_curl_backend = 1;
    VESK_CONFIG config;
    // Every send here uses the default configuration, which is freed as soon as the send returns
    // and before the response is printed.
    vesk_config_defaults(&config);
    VESK_RESPONSE *raw = NULL;
    const int rc = loaded.request->use_curl_backend
                       ? vesk_curl_execute(loaded.request, loaded.vars(), &config, &raw)
                       : vesk_request_execute(loaded.request, &config, loaded.vars(), &raw);
    // Owned at once so that the failure path also frees a response the send filled in, after
    // reading its error message.
    std::unique_ptr<VESK_RESPONSE, ResponseFree> resp(raw);
    vesk_config_free(&config);
    if (rc != 0) {
        fputs("Error: request failed", stderr);
        if (resp && resp->error_msg && resp->error_msg->data)
            fprintf(stderr, ": %s", resp->error_msg->data);
        fputc('\n', stderr);
        return 1;
    }
    _print_response(resp.get());
    return 0;
}

int _cmd_export(const char *collection_path, const char *env_path)
{
    Loaded loaded;
    if (!_load_for_send(collection_path, env_path, &loaded))
        return 1;
    /* A command with an empty URL is no command: curl itself refuses it, so printing one would hand on a failure
     * as a success. */
    const VESK_REQUEST *req = loaded.request;
    // Tested after expansion, so a URL made only of variables that expand to blanks is refused as
    // well.
    const std::string url = req->url && req->url->data ? vesk_text_expand(req->url->data, loaded.vars()) : "";
    // npos also covers the empty string, so an empty URL and an all-whitespace URL are both
    // refused.
    if (url.find_first_not_of(" \t\r\n") == std::string::npos) {
        fprintf(stderr, "Error: the request has no URL: %s\n", collection_path);
        return 1;
    }
    /* No configuration: the command carries no bypass list and only the request's own proxy. */
    K_STR *command = vesk_curl_build_command(loaded.request, loaded.vars(), NULL);
    // A returned text with no data counts as a failure and is freed like a NULL one.
    if (!command || !command->data) {
        free_kstr_nolog(&command);
        fputs("Error: could not build curl command\n", stderr);
        return 1;
    }
    _print_text(command);
    putchar('\n');
    free_kstr_nolog(&command);
    return 0;
}

/* ---- import ---- */

int _check_in_out(const char *input, const char *output, const char *missing_input)
{
    // Input is checked first, so when both are missing only the input message shows. The 1 becomes
    // the process exit code.
    if (!input) {
        fprintf(stderr, "%s\n", missing_input);
        return 1;
    }
    if (!output) {
        fputs("Error: -o <output.json> required\n", stderr);
        return 1;
    }
    return 0;
}

/* The importer's own reason when it gave one (a file too large, no requests found), else the general message. */
void _import_failed(const char *what, const char *input)
{
    const char *reason = vesk_import_last_error();
    if (reason && *reason)
        fprintf(stderr, "Error: %s\n", reason);
    else
        fprintf(stderr, "Error: could not import %s: %s\n", what, input);
}

int _save_imported(VESK_COLLECTION *raw, const char *input, const char *output)
{
    // Owned at once so the collection is freed whether or not the save succeeds.
    CollectionPtr collection(raw);
    if (vesk_collection_save(collection.get(), output) != 0) {
        fprintf(stderr, "Error: could not save collection: %s\n", output);
        return 1;
    }
    printf("Imported %s -> %s (%s)\n", input, output, collection->name ? collection->name : "unnamed");
    return 0;
}

int _cmd_import_postman(const char *input, const char *output)
{
    if (_check_in_out(input, output, "Error: input file required"))
        return 1;
    VESK_COLLECTION *collection = NULL;
    // A non-zero code and a success with no collection both fail. The collection is freed on this
    // path too, in case the importer set it before failing.
    if (vesk_import_postman(input, &collection) != 0 || !collection) {
        vesk_collection_free(&collection);
        _import_failed("Postman collection", input);
        return 1;
    }
    return _save_imported(collection, input, output);
}

bool _is_folder(const char *path)
{
    struct stat st;
    // A path that does not exist or cannot be read counts as a file, so the single-file importer
    // reports the error.
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int _cmd_import_bruno(const char *input, const char *output)
{
    if (_check_in_out(input, output, "Error: input file or directory required"))
        return 1;
    if (!_is_folder(input)) {
        VESK_COLLECTION *collection = NULL;
        if (vesk_import_bruno(input, &collection) != 0 || !collection) {
            vesk_collection_free(&collection);
            _import_failed("Bruno collection", input);
            return 1;
        }
        return _save_imported(collection, input, output);
    }
    /* Read as the import window reads a picked folder, so both give the same collections. */
    VESK_COLLECTION **collections = NULL;
    int count = 0;
    // A count below 1 fails even with a 0 return, so an empty folder is reported like a failed
    // read.
    if (vesk_import_bruno_folder(input, &collections, &count) != 0 || count < 1) {
        _import_failed("Bruno collection", input);
        return 1;
    }
    if (count == 1) {
        // Only the array is freed. The single collection it held passes to _save_imported, which
        // owns it from here.
        VESK_COLLECTION *collection = collections[0];
        free(collections);
        return _save_imported(collection, input, output);
    }
    /* One output file cannot hold several collections, and merging them would change what each one is. */
    std::string names;
    for (int i = 0; i < count; i++) {
        // Names are gathered as each collection is freed. Example: collections "A", unnamed and
        // "B" give "A, unnamed, B".
        names += (i ? ", " : "") + std::string(collections[i]->name ? collections[i]->name : "unnamed");
        vesk_collection_free(&collections[i]);
    }
    free(collections);
    fprintf(stderr, "Error: %s holds %d Bruno collections (%s): import each of their folders on its own\n", input,
            count, names.c_str());
    return 1;
}

// importer is one of the two environment importers. label only shapes the failure text: "Postman"
// gives "Postman environment".
int _cmd_import_env(const char *input, const char *output, int (*importer)(const char *, VESK_ENV **),
                    const char *label)
{
    if (_check_in_out(input, output, "Error: input file required"))
        return 1;
    VESK_ENV *raw = NULL;
    const int rc = importer(input, &raw);
    // Owned before the code is checked, so an environment left by a failing importer is freed too.
    EnvPtr env(raw);
    if (rc != 0 || !env) {
        _import_failed((std::string(label) + " environment").c_str(), input);
        return 1;
    }
    if (vesk_env_save(env.get(), output) != 0) {
        fprintf(stderr, "Error: could not save environment: %s\n", output);
        return 1;
    }
    printf("Imported env %s -> %s (%s)\n", input, output, env->name ? env->name : "unnamed");
    return 0;
}

/* ---- git ---- */

char _status_letter(int flags)
{
    // Each entry gets one letter even when several flags are set, with the precedence deleted,
    // modified, new, staged. Example: a file both staged and modified shows M.
    if (flags & K_GIT_STATUS_DELETED)
        return 'D';
    if (flags & K_GIT_STATUS_MODIFIED)
        return 'M';
    if (flags & K_GIT_STATUS_NEW)
        return '?';
    if (flags & K_GIT_STATUS_STAGED)
        return 'S';
    return ' ';
}

void _free_list(LIST *list)
{
    // Takes the list by value, so the caller's pointer is not reset and must not be used
    // afterward.
    list_destroy(&list);
}

int _git_simple(int rc, const char *ok, const char *fail)
{
    if (rc == 0) {
        // ok goes to stdout with the newline puts adds. fail goes to stderr as is, so each failure
        // text carries its own newline.
        puts(ok);
        return 0;
    }
    fputs(fail, stderr);
    return 1;
}

int _git_run(K_GIT_REPO *repo, int argc, char **argv)
{
    const char *prog = _prog(argv);
    // argv[2] exists because _cmd_git calls this only when argc is at least 3.
    const char *sub = argv[2];
    // The first word after the subcommand, read by stage, unstage, restore, branch and switch.
    const char *arg = argc > 3 ? argv[3] : NULL;

    if (strcmp(sub, "status") == 0) {
        LIST *list = k_git_status(repo);
        if (!list) {
            puts("No changes");
            return 0;
        }
        for (LIST_NODE *n = list->start; n; n = n->next) {
            const K_GIT_STATUS_ENTRY *e = static_cast<const K_GIT_STATUS_ENTRY *>(n->ptr);
            printf(" %c %s\n", _status_letter(e->flags), e->path);
        }
        _free_list(list);
        return 0;
    }
    if (strcmp(sub, "stage") == 0) {
        if (!arg) {
            fprintf(stderr, "Usage: %s git stage <path|--all>\n", prog);
            return 1;
        }
        int rc = strcmp(arg, "--all") == 0 ? k_git_stage_all(repo) : k_git_stage(repo, arg);
        return _git_simple(rc, "Staged.", "Error: stage failed\n");
    }
    if (strcmp(sub, "unstage") == 0) {
        if (!arg) {
            fprintf(stderr, "Usage: %s git unstage <path>\n", prog);
            return 1;
        }
        return _git_simple(k_git_unstage(repo, arg), "Unstaged.", "Error: unstage failed\n");
    }
    if (strcmp(sub, "commit") == 0) {
        const char *message = NULL;
        // -m is searched anywhere after the subcommand. i + 1 < argc keeps a trailing -m from
        // being read, and that case then prints usage.
        for (int i = 3; i + 1 < argc; i++)
            if (strcmp(argv[i], "-m") == 0) {
                message = argv[i + 1];
                break;
            }
        if (!message) {
            fprintf(stderr, "Usage: %s git commit -m \"message\"\n", prog);
            return 1;
        }
        return _git_simple(k_git_commit(repo, message, VESK_CLI_AUTHOR_NAME, VESK_CLI_AUTHOR_EMAIL), "Committed.",
                           "Error: commit failed\n");
    }
    if (strcmp(sub, "log") == 0) {
        long limit = VESK_CLI_LOG_DEFAULT;
        for (int i = 3; i + 1 < argc; i++)
            if (strcmp(argv[i], "--max") == 0) {
                // Only the first --max is read. A value that is not positive, such as 0, -3 or "x"
                // (which strtol reads as 0), keeps the default limit.
                long n = strtol(argv[i + 1], NULL, 10);
                if (n > 0)
                    limit = n;
                break;
            }
        LIST *list = k_git_log(repo, (size_t)limit);
        // An empty but non-NULL list is freed here too.
        if (!list || list->nb_items == 0) {
            puts("No commits");
            _free_list(list);
            return 0;
        }
        for (LIST_NODE *n = list->start; n; n = n->next) {
            const K_GIT_COMMIT_INFO *c = static_cast<const K_GIT_COMMIT_INFO *>(n->ptr);
            printf("%s %s\n  %s\n", c->short_hash, c->author, c->message);
        }
        _free_list(list);
        return 0;
    }
    if (strcmp(sub, "diff") == 0) {
        K_STR *diff = k_git_diff_workdir(repo);
        // Both NULL and an empty diff print "No changes". Otherwise exactly written bytes are
        // printed.
        if (!diff || diff->written == 0)
            puts("No changes");
        else
            fwrite(diff->data, 1, diff->written, stdout);
        free_kstr_nolog(&diff);
        return 0;
    }
    if (strcmp(sub, "restore") == 0) {
        if (!arg) {
            fprintf(stderr, "Usage: %s git restore <path>\n", prog);
            return 1;
        }
        return _git_simple(k_git_checkout_path(repo, arg), "Restored.", "Error: restore failed\n");
    }
    if (strcmp(sub, "branch") == 0) {
        if (arg) {
            if (k_git_create_branch(repo, arg) != 0) {
                fputs("Error: create branch failed\n", stderr);
                return 1;
            }
            printf("Branch '%s' created.\n", arg);
            return 0;
        }
        char current[VESK_CLI_BRANCH_SIZE] = "";
        // When the current branch cannot be read, have_current stays false and no branch is
        // starred, rather than being compared against the empty buffer.
        const bool have_current = k_git_current_branch(repo, current, sizeof(current)) == 0;
        LIST *list = k_git_list_branches(repo);
        if (!list) {
            puts("No branches");
            return 0;
        }
        for (LIST_NODE *n = list->start; n; n = n->next) {
            const char *name = static_cast<const char *>(n->ptr);
            printf("%s %s\n", have_current && strcmp(name, current) == 0 ? "*" : " ", name);
        }
        _free_list(list);
        return 0;
    }
    if (strcmp(sub, "switch") == 0) {
        if (!arg) {
            fprintf(stderr, "Usage: %s git switch <branch>\n", prog);
            return 1;
        }
        if (k_git_switch_branch(repo, arg) != 0) {
            fputs("Error: switch branch failed\n", stderr);
            return 1;
        }
        printf("Switched to '%s'.\n", arg);
        return 0;
    }
    fprintf(stderr, "Unknown git subcommand: %s\n", sub);
    return 1;
}

int _cmd_git(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "Usage: %s git <subcommand> [args]\n", _prog(argv));
        return 1;
    }
    // Uses the data directory's repository, or the working directory when no data directory is
    // set. The repository is closed whatever the subcommand returns.
    const char *dir = vesk_paths_data_dir();
    K_GIT_REPO *repo = k_git_open(dir && *dir ? dir : ".");
    if (!repo) {
        fputs("Error: not a git repository (or cannot open)\n", stderr);
        return 1;
    }
    int rc = _git_run(repo, argc, argv);
    k_git_close(&repo);
    return rc;
}

bool _is_import_kind(const char *word)
{
    return strcmp(word, "postman") == 0 || strcmp(word, "bruno") == 0 || strcmp(word, "postman-env") == 0 ||
           strcmp(word, "bruno-env") == 0;
}

} // namespace

int vesk_cli_main(int argc, char **argv)
{
    const char *prog = _prog(argv);
    // argc below 2, or a missing argv[1], prints usage and exits with 1.
    if (argc < 2 || !argv || !argv[1]) {
        _cli_usage(prog);
        return 1;
    }
    const char *command = argv[1];
    // git parses its own arguments, so it is dispatched before the option loop below.
    if (strcmp(command, "git") == 0)
        return _cmd_git(argc, argv);

    const bool is_import = strcmp(command, "import") == 0;
    const char *input = NULL, *env = NULL, *output = NULL, *kind = NULL;
    int use_curl = 0;
    // One pass serves run, export and import. -f, -e and -o take the next word only when one
    // exists. A trailing -f falls through: run and export report it as an unknown option, and
    // import takes it as the input if none is set. --curl and -e are accepted by every command,
    // but import ignores them.
    for (int i = 2; i < argc; i++) {
        const char *word = argv[i];
        const bool has_next = i + 1 < argc;
        if (has_next && strcmp(word, "-f") == 0) {
            input = argv[++i];
        } else if (has_next && strcmp(word, "-e") == 0) {
            env = argv[++i];
        } else if (has_next && strcmp(word, "-o") == 0) {
            output = argv[++i];
        } else if (strcmp(word, "--curl") == 0) {
            use_curl = 1;
        } else if (!is_import) {
            fprintf(stderr, "Unknown option: %s\n", word);
            _cli_usage(prog);
            return 1;
        } else if (!kind && _is_import_kind(word)) {
            kind = word;
            if (has_next && argv[i + 1][0] != '-')
                input = argv[++i];
        } else if (!input) {
            input = word;
        }
    }

    if (strcmp(command, "run") == 0 || strcmp(command, "export") == 0) {
        if (!input) {
            fputs("Error: -f <collection.json> is required\n", stderr);
            _cli_usage(prog);
            return 1;
        }
        // Only "run" and "export" reach here, so the first letter tells them apart.
        return command[0] == 'r' ? _cmd_run(input, env, use_curl) : _cmd_export(input, env);
    }
    if (is_import) {
        if (kind && strcmp(kind, "postman-env") == 0)
            return _cmd_import_env(input, output, vesk_import_postman_env, "Postman");
        if (kind && strcmp(kind, "bruno-env") == 0)
            return _cmd_import_env(input, output, vesk_import_bruno_env, "Bruno");
        if (kind && strcmp(kind, "bruno") == 0)
            return _cmd_import_bruno(input, output);
        // An import with no recognised kind word, or with "postman", is read as a Postman
        // collection.
        return _cmd_import_postman(input, output);
    }
    fprintf(stderr, "Unknown command: %s\n", command);
    _cli_usage(prog);
    return 1;
}
