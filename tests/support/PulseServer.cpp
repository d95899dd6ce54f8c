#include "PulseServer.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char **environ;

namespace zrtest {

namespace {

using Clock = std::chrono::steady_clock;

// The server loads two modules and is ready in some tens of milliseconds; a loaded CI machine
// may take a few seconds. Only a broken installation comes near this.
constexpr auto kStartLimit = std::chrono::seconds(10);
// SIGTERM ends it in milliseconds; after this it is killed.
constexpr auto kStopLimit = std::chrono::seconds(5);
// A client (pactl info) answers at once; one that hangs is killed after this.
constexpr auto kClientLimit = std::chrono::seconds(10);
constexpr auto kPollPause = std::chrono::milliseconds(20);

// Variables that would make the server or libpulse look elsewhere than our directory, or
// change the buffering the backend asks for.
const char *const kClearedVariables[] = {"PULSE_SINK",        "PULSE_SOURCE",       "PULSE_RUNTIME_PATH",
                                         "PULSE_STATE_PATH",  "PULSE_CONFIG_PATH",  "PULSE_LATENCY_MSEC",
                                         "PULSE_COOKIE",      "PULSE_SYSTEM"};

std::string FindProgram(const std::string &name)
{
    const char *pszPath = getenv("PATH");
    std::stringstream path(pszPath ? pszPath : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(path, dir, ':')) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// Only async-signal-safe calls happen between fork and exec: the test process has threads.
pid_t Spawn(const std::string &path, const std::vector<std::string> &args, int outFd, int errFd, bool bDieWithParent)
{
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    const int nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nullFd < 0)
        return -1;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // A test that crashes must not leave its server running for ever. The signal comes
        // when the thread that forked ends, not the process: hence Start on the main thread.
        if (bDieWithParent && (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent))
            _exit(127);
        dup2(nullFd, STDIN_FILENO);
        dup2(outFd >= 0 ? outFd : nullFd, STDOUT_FILENO);
        dup2(errFd >= 0 ? errFd : nullFd, STDERR_FILENO);
        execve(path.c_str(), argv.data(), environ);
        _exit(127);
    }
    close(nullFd);
    return pid;
}

void WriteFile(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

} // namespace

PulseServer::PulseServer(std::string sinkName) : m_sinkName(std::move(sinkName))
{
    // The socket path must fit a sockaddr_un.
    const char *pszTmp = getenv("TMPDIR");
    std::string base = pszTmp && *pszTmp ? pszTmp : "/tmp";
    if (base.size() + sizeof("/zr-pulse-XXXXXX/native") > sizeof(sockaddr_un::sun_path))
        base = "/tmp";
    std::string dir = base + "/zr-pulse-XXXXXX";
    if (!mkdtemp(dir.data())) {
        m_error = "cannot make a directory under " + base + ": " + strerror(errno);
        return;
    }
    m_dir = dir;
    std::filesystem::create_directories(m_dir + "/home");
    mkdir((m_dir + "/run").c_str(), 0700);
    WriteFiles();

    for (const char *pszName : kClearedVariables)
        unsetenv(pszName);
    setenv("HOME", (m_dir + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_dir + "/home/.config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (m_dir + "/run").c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + Socket()).c_str(), 1);
    setenv("PULSE_CLIENTCONFIG", (m_dir + "/client.conf").c_str(), 1);
    setenv("PULSE_CONFIG", (m_dir + "/daemon.conf").c_str(), 1);
}

PulseServer::~PulseServer()
{
    Stop();
    if (!m_dir.empty()) {
        std::error_code error;
        std::filesystem::remove_all(m_dir, error);
    }
}

// The machine's own configuration stays out: an empty daemon.conf keeps the server at its
// built-in defaults, and the client configuration forbids starting a server on demand, so
// that polling `pactl info` never spawns a second one.
void PulseServer::WriteFiles()
{
    WriteFile(m_dir + "/daemon.conf", "");
    WriteFile(m_dir + "/client.conf", "autospawn = no\n");
    WriteFile(m_dir + "/server.pa",
              "load-module module-native-protocol-unix socket=" + Socket() + " auth-anonymous=1\n"
              "load-module module-null-sink sink_name=" + m_sinkName +
                  " norewinds=1 rate=8000 channels=1 format=s16le\n"
                  "set-default-sink " + m_sinkName + "\n"
                  "set-default-source " + MonitorName() + "\n");
}

bool PulseServer::Start()
{
    if (m_dir.empty())
        return false;
    if (m_pid > 0)
        return true;
    m_error.clear();
    const std::string program = FindProgram("pulseaudio");
    if (program.empty()) {
        m_error = "pulseaudio is not installed (scripts/setup installs it)";
        return false;
    }
    // No daemon, no pid file, no exit when idle or on a client's request; no memfd, which
    // sandboxes may not offer; only the modules of our script (-n: not the system's default.pa).
    // Running as root is allowed with --system=no: the server only warns.
    const std::vector<std::string> args = {"pulseaudio",         "--daemonize=no",     "--exit-idle-time=-1",
                                           "--disallow-exit",    "-n",                 "--enable-memfd=no",
                                           "--use-pid-file=no",  "--system=no",        "--log-target=stderr",
                                           "-F",                 m_dir + "/server.pa"};
    const int logFd = open((m_dir + "/server.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    m_pid = Spawn(program, args, logFd, logFd, true);
    if (logFd >= 0)
        close(logFd);
    if (m_pid < 0) {
        m_error = std::string("cannot start pulseaudio: ") + strerror(errno);
        return false;
    }
    const auto deadline = Clock::now() + kStartLimit;
    const std::string ready = "Default Sink: " + m_sinkName + "\n";
    for (;;) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_error = "pulseaudio exited (status " + std::to_string(status) + ") before it was ready:\n" + Log();
            return false;
        }
        std::string info;
        if (RunClient({"pactl", "info"}, &info) == 0 && info.find(ready) != std::string::npos)
            return true;
        if (Clock::now() > deadline) {
            Stop();
            m_error = "pulseaudio did not answer `pactl info` within the start limit:\n" + Log();
            return false;
        }
        std::this_thread::sleep_for(kPollPause);
    }
}

void PulseServer::Kill()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

void PulseServer::Stop()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    const auto deadline = Clock::now() + kStopLimit;
    while (waitpid(m_pid, nullptr, WNOHANG) != m_pid) {
        if (Clock::now() > deadline) {
            Kill();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_pid = -1;
}

std::string PulseServer::Log() const
{
    std::ifstream file(m_dir + "/server.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

int PulseServer::RunClient(const std::vector<std::string> &args, std::string *output) const
{
    const std::string program = args.empty() ? std::string() : FindProgram(args[0]);
    if (program.empty())
        return -1;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = Spawn(program, args, fds[1], -1, false);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    const auto deadline = Clock::now() + kClientLimit;
    bool bTimedOut = false;
    char chunk[4096];
    for (;;) {
        pollfd fd{fds[0], POLLIN, 0};
        if (poll(&fd, 1, 50) > 0) {
            const ssize_t n = read(fds[0], chunk, sizeof chunk);
            if (n <= 0)
                break;
            if (output)
                output->append(chunk, static_cast<size_t>(n));
        } else if (Clock::now() > deadline) {
            bTimedOut = true;
            kill(pid, SIGKILL);
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (bTimedOut || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace zrtest
