/*
 * Starts child processes with posix_spawnp and collects their exit codes. Spawn builds the
 * argument and environment arrays, redirects standard output if asked and returns a pid, or -1
 * when nothing was started. That pid goes to one of the two waiting functions, which reaps the
 * child: WaitExit blocks as long as it takes, WaitForChild kills the child after a limit. Run
 * chains Spawn and WaitExit.
 */
#include "testkit/Spawn.h"

#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <thread>

extern char **environ;

namespace zrtest {

pid_t Spawn(const std::vector<std::string> &args, const SpawnOptions &options)
{
    if (args.empty())
        return -1;
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (char **ppVariable = environ; *ppVariable; ++ppVariable) {
        const std::string_view variable(*ppVariable);
        const size_t nEquals = variable.find('=');
        // The name keeps its '=', so an extra "PATH=/x" replaces PATH but leaves PATHEXT alone. An
        // entry without '=' would give an empty name that every extra starts with, so it is kept
        // before that test.
        const std::string_view name = variable.substr(0, nEquals + 1);
        if (nEquals == std::string_view::npos ||
            std::none_of(options.environment.begin(), options.environment.end(),
                         [&](const std::string &extra) { return extra.starts_with(name); }))
            envp.push_back(*ppVariable);
    }
    for (const std::string &extra : options.environment)
        envp.push_back(const_cast<char *>(extra.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.nStdout >= 0)
        posix_spawn_file_actions_adddup2(&actions, options.nStdout, STDOUT_FILENO);
    pid_t pid = -1;
    bool bSpawned = false;
    if (options.nRealtimePriority > 0) {
        posix_spawnattr_t realtime;
        posix_spawnattr_init(&realtime);
        posix_spawnattr_setflags(&realtime, POSIX_SPAWN_SETSCHEDULER);
        posix_spawnattr_setschedpolicy(&realtime, SCHED_FIFO);
        const sched_param param{options.nRealtimePriority};
        posix_spawnattr_setschedparam(&realtime, &param);
        bSpawned = posix_spawnp(&pid, argv[0], &actions, &realtime, argv.data(), envp.data()) == 0;
        posix_spawnattr_destroy(&realtime);
    }
    // Reached also when the real-time attempt failed, for instance where the process may not use
    // SCHED_FIFO: the child then runs with ordinary scheduling.
    if (!bSpawned)
        bSpawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return bSpawned ? pid : -1;
}

int WaitExit(pid_t pid)
{
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

int WaitForChild(pid_t pid, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            // SIGKILL cannot be caught, so the blocking wait that follows ends soon and leaves no
            // zombie.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A child ended by a signal gives 128 plus its number, as in a shell: SIGTERM, 15, gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool Run(const std::vector<std::string> &args)
{
    return WaitExit(Spawn(args)) == 0;
}

} // namespace zrtest
