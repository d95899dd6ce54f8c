#include "SoundServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

extern char **environ;

namespace {

// Runs a program with the current environment; returns its exit code, or -1 when it could not
// run or outlived `timeoutMs` (then it is killed).
int RunQuietly(const std::vector<std::string> &argv, int timeoutMs, std::string *output = nullptr)
{
    int pipefd[2] = {-1, -1};
    if (pipe(pipefd) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipefd[1]);
    if (rc != 0) {
        close(pipefd[0]);
        return -1;
    }
    fcntl(pipefd[0], F_SETFL, O_NONBLOCK);
    // Read while waiting, so that neither a full pipe nor a hung program blocks the caller.
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    bool exited = false;
    while (!exited) {
        pollfd fd = {pipefd[0], POLLIN, 0};
        if (poll(&fd, 1, 10) > 0) {
            char buffer[256];
            ssize_t n = read(pipefd[0], buffer, sizeof buffer);
            if (n > 0)
                text.append(buffer, static_cast<size_t>(n));
        }
        exited = waitpid(pid, &status, WNOHANG) == pid;
        if (!exited && std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            close(pipefd[0]);
            return -1;
        }
    }
    char buffer[256];
    ssize_t n;
    while ((n = read(pipefd[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(pipefd[0]);
    if (output)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

bool SoundServer::Reachable() { return RunQuietly({"pactl", "info"}, 5000) == 0; }

std::string SoundServer::DefaultSink()
{
    std::string name;
    if (RunQuietly({"pactl", "get-default-sink"}, 5000, &name) != 0)
        return "";
    while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
        name.pop_back();
    return name;
}

bool SoundServer::StartPrivate(std::string &error)
{
    char dir[] = "/tmp/zraudio-demo-XXXXXX";
    if (!mkdtemp(dir)) {
        error = "cannot make a folder for the private sound server";
        return false;
    }
    m_dir = dir;
    // The server and its clients share a private home and runtime folder, so nothing of the
    // user's own sound setup is read or changed.
    setenv("HOME", dir, 1);
    setenv("XDG_RUNTIME_DIR", dir, 1);
    setenv("PULSE_SERVER", ("unix:" + m_dir + "/native").c_str(), 1);
    std::string socket = "module-native-protocol-unix socket=" + m_dir + "/native auth-anonymous=1";
    std::string sink = "module-null-sink sink_name=zraudio_demo norewinds=1 rate=8000 channels=1 format=s16le";
    std::vector<std::string> argv = {"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                                     "-n", "--enable-memfd=no", "--use-pid-file=no", "-L", socket, "-L", sink};
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string log = m_dir + "/server.log";
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    int rc = posix_spawnp(&m_pid, "pulseaudio", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        m_pid = -1;
        error = "cannot start pulseaudio (install it with scripts/setup)";
        return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (Reachable()) {
            RunQuietly({"pactl", "set-default-sink", "zraudio_demo"}, 5000);
            RunQuietly({"pactl", "set-default-source", "zraudio_demo.monitor"}, 5000);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    error = "the private sound server did not come up; its log is " + log;
    return false;
}

void SoundServer::Stop()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status;
        for (int i = 0; i < 200 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (waitpid(m_pid, &status, WNOHANG) == 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }
    if (!m_dir.empty()) {
        RunQuietly({"rm", "-rf", m_dir}, 5000);
        m_dir.clear();
    }
}
