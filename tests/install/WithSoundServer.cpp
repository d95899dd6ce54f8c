// Runs a command against a private sound server of its own, so that the examples can be run
// against a real server without touching the machine's: the test kit's server (PulseAudio, or
// PipeWire when ZR_TEST_SOUND_SERVER says so) with its null sink as the default sink and that
// sink's monitor as the default source. The server's environment (PULSE_SERVER and the rest)
// is set in this process, so the command inherits it.
//
//   with_sound_server COMMAND [ARG...]
//
// Exits with the command's status (128 + the signal that ended it), or 1 when the server does
// not start.
#include <errno.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testkit/PulseServer.h"

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s COMMAND [ARG...]\n", argv[0]);
        return 2;
    }
    zrtest::PulseServer server;
    if (!server.Start()) {
        fprintf(stderr, "%s: no private sound server: %s\n", argv[0], server.Error().c_str());
        return 1;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        return 1;
    }
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        perror(argv[1]);
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            perror("waitpid");
            return 1;
        }
    }
    // The server stops, and its folder goes, as `server` goes out of scope.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
