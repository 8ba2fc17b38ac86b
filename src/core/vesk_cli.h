/* The command-line mode of the executable: one command ("run", "export", "import" or "git") per process, every
 * message on standard error and every result on standard output; nothing it loads outlives the call. */
#ifndef VESK_CLI_H
#define VESK_CLI_H

/* Author of the commits made from the command line (and of automatic commits without a configured address);
 * the address lies under a reserved domain so it can never reach a real mailbox. */
#define VESK_CLI_AUTHOR_NAME "Vesk User"
#define VESK_CLI_AUTHOR_EMAIL "vesk@example.invalid"

/* Default and buffer size of "git log" and "git branch". */
#define VESK_CLI_LOG_DEFAULT 20
#define VESK_CLI_BRANCH_SIZE 256

/* Parses argv, runs one command and returns the process exit code: 0 on success, 1 on failure or wrong use. */
int vesk_cli_main(int argc, char **argv);

#endif
