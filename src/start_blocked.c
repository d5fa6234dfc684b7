/* start-blocked PROGRAM [ARGUMENT...]: runs PROGRAM with the signals that
 * stop the command blocked. scripts/validate starts the interpreter through
 * it: a stop (Ctrl-C, SIGTERM, a closed terminal...) that comes while the
 * interpreter starts then waits, pending, until the command has put its
 * handlers in place and unblocks them, and is taken at once, as any stop of
 * the command. Unblocked, it would end the start in a traceback, or be
 * swallowed by the interpreter's own start-up code and lost. The mask and
 * the pending signals are kept across exec; only the moment of this
 * program's own start (before main) is not covered. */
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

/* The signals scripts/validate.py treats as a stop of the command. */
static const int stops[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU};

int main(int argc, char** argv) {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (size_t i = 0; i < sizeof stops / sizeof stops[0]; ++i) sigaddset(&blocked, stops[i]);
    sigprocmask(SIG_BLOCK, &blocked, NULL);
    if (argc < 2) {
        fputs("usage: start-blocked PROGRAM [ARGUMENT...]\n", stderr);
        return 1;
    }
    execv(argv[1], argv + 1);
    const int error = errno;
    /* A stop that came meanwhile ends this process as it would have. */
    sigprocmask(SIG_UNBLOCK, &blocked, NULL);
    fprintf(stderr, "start-blocked: cannot run %s: %s\n", argv[1], strerror(error));
    return 1;
}
