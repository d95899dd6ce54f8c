/*
 * Runs a program as a child process, gathers what it prints and tells how it ended. Start forks
 * the child with its output on two pipes or on one pseudo-terminal. Pump moves whatever has
 * arrived into m_result, and both WaitForOutput and Wait read through it, so text seen by the
 * first is still in the result of the second. A descriptor of -1 marks a stream that is closed or
 * was not opened, and an m_pid above 0 a child not yet reaped.
 */
#include "ToolProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

extern char **environ;

namespace zrtest {

namespace {

// Far beyond any run of the tool in these tests, even under a sanitizer on a loaded machine.
constexpr auto kHangLimit = std::chrono::seconds(240);

// Inherited entries named in the changes are dropped first and those with a value appended after,
// so an override leaves one entry for its name and nullopt leaves none.
std::vector<std::string> Environment(const ToolOptions &options)
{
    std::map<std::string, std::optional<std::string>> changes(options.env.begin(), options.env.end());
    std::vector<std::string> env;
    for (char **entry = environ; *entry; ++entry) {
        std::string text = *entry;
        if (!changes.count(text.substr(0, text.find('='))))
            env.push_back(text);
    }
    for (const auto &[name, value] : changes) {
        if (value)
            env.push_back(name + "=" + *value);
    }
    return env;
}

// `fd` is a reference so that the end of a stream sets the caller's member to -1, which ends the
// waiting loops; an interrupted read leaves it open for the next round.
void ReadInto(int &fd, std::string &text)
{
    char chunk[4096];
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
        text.append(chunk, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        // End of the pipe, or EIO on a terminal whose child has gone.
        close(fd);
        fd = -1;
    }
}

} // namespace

std::string ToolProcess::ToolPath()
{
    const char *dir = getenv("ZR_BIN_DIR");
    return dir && *dir ? std::string(dir) + "/zraudio" : std::string();
}

ToolProcess::~ToolProcess()
{
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_outFd >= 0)
        close(m_outFd);
    if (m_errFd >= 0)
        close(m_errFd);
}

bool ToolProcess::Start(const std::vector<std::string> &args, const ToolOptions &options)
{
    std::string path = ToolPath();
    if (path.empty())
        return false;
    // Everything the child needs is made before fork: only async-signal-safe calls follow it.
    std::vector<std::string> envText = Environment(options);
    // These pointers reach into the strings of envText, which must stay unchanged until execve.
    std::vector<char *> envp;
    for (std::string &entry : envText)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText = options.wrapper;
    argText.push_back(path);
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &arg : argText)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const char *cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();

    if (options.terminal) {
        int master = -1;
        winsize size = {};
        size.ws_col = 120;
        size.ws_row = 40;
        // The child's three standard streams all become the terminal, so m_errFd stays -1 and
        // error text lands in `out`.
        m_pid = forkpty(&master, nullptr, nullptr, &size);
        if (m_pid == 0) {
            if (cwd && chdir(cwd) != 0)
                _exit(126);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        m_outFd = master;
        return m_pid > 0;
    }
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return false;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return false;
    }
    int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    m_pid = fork();
    if (m_pid == 0) {
        // The copies dup2 makes lack O_CLOEXEC, so they survive execve while the original
        // descriptors close.
        dup2(nullFd, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        if (cwd && chdir(cwd) != 0)
            _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(nullFd);
    // With a write end still open here, the pipe would never report its end.
    close(out[1]);
    close(err[1]);
    m_outFd = out[0];
    m_errFd = err[0];
    return m_pid > 0;
}

void ToolProcess::Pump(int timeoutMs)
{
    // poll skips a negative descriptor and leaves its revents 0, so a finished stream needs no
    // special case.
    pollfd fds[2] = {{m_outFd, POLLIN, 0}, {m_errFd, POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) <= 0)
        return;
    if (fds[0].revents)
        ReadInto(m_outFd, m_result.out);
    if (fds[1].revents)
        ReadInto(m_errFd, m_result.err);
}

bool ToolProcess::WaitForOutput(const std::string &text)
{
    auto deadline = std::chrono::steady_clock::now() + kHangLimit;
    while (m_result.out.find(text) == std::string::npos) {
        if ((m_outFd < 0 && m_errFd < 0) || std::chrono::steady_clock::now() > deadline)
            return false;
        Pump(100);
    }
    return true;
}

void ToolProcess::Signal(int signal)
{
    if (m_pid > 0)
        kill(m_pid, signal);
}

ToolResult ToolProcess::Wait()
{
    if (m_pid <= 0)
        return m_result;
    auto deadline = std::chrono::steady_clock::now() + kHangLimit;
    // Output is drained before waitpid, since a child blocked on a full pipe would never exit.
    while (m_outFd >= 0 || m_errFd >= 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(m_pid, SIGKILL);
            break;
        }
        Pump(100);
    }
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    m_result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m_result;
}

ToolResult RunTool(const std::vector<std::string> &args, const ToolOptions &options)
{
    ToolProcess process;
    if (!process.Start(args, options))
        return {};
    return process.Wait();
}

} // namespace zrtest
