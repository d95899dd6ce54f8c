#include "SoundServer.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "ServerQuery.h"

namespace {

using Clock = std::chrono::steady_clock;

// The server is up in tens of milliseconds; this is for a machine under heavy load.
constexpr auto kStartLimit = std::chrono::seconds(20);
// SIGTERM ends it at once; after this it is killed.
constexpr auto kStopLimit = std::chrono::seconds(5);

// Variables that would send the demo's clients to another sink, source or configuration than
// the private server's.
const char *const kClearedVariables[] = {"PULSE_SINK",       "PULSE_SOURCE",      "PULSE_RUNTIME_PATH",
                                         "PULSE_STATE_PATH", "PULSE_CONFIG_PATH", "PULSE_COOKIE",
                                         "PULSE_SYSTEM"};

// Only async-signal-safe calls between fork and exec: the module's threads may be running.
pid_t Spawn(const std::vector<std::string> &argv, int outFd, int errFd, bool dieWithUs)
{
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    int nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nullFd < 0)
        return -1;
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // A tool killed outright must not leave its private server running for ever.
        if (dieWithUs && (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent))
            _exit(127);
        // Its own process group: Ctrl-C reaches the tool, which then stops the server in order.
        if (dieWithUs)
            setpgid(0, 0);
        dup2(nullFd, STDIN_FILENO);
        dup2(outFd >= 0 ? outFd : nullFd, STDOUT_FILENO);
        dup2(errFd >= 0 ? errFd : nullFd, STDERR_FILENO);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(nullFd);
    return pid;
}

// The server's log goes with its folder; errors show its end.
std::string LogTail(const std::string &path)
{
    constexpr size_t kTailBytes = 2000;
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.size() > kTailBytes ? text.substr(text.size() - kTailBytes) : text;
}

} // namespace

SoundServer::Probe SoundServer::Ask()
{
    ServerQuery query;
    return query.Connect() ? Probe::Answers : Probe::Silent;
}

bool SoundServer::Check(const std::string &sink, const std::string &source, std::string &error)
{
    ServerQuery query;
    if (!query.Connect()) {
        error = NoServerAdvice(query.Error());
        return false;
    }
    if (!sink.empty() && !query.HasSink(sink)) {
        error = "the sound server has no sink named \"" + sink + "\": `pactl list short sinks` lists them";
        return false;
    }
    if (!source.empty() && !query.HasSource(source)) {
        error = "the sound server has no source named \"" + source + "\": `pactl list short sources` lists them";
        return false;
    }
    return true;
}

std::string SoundServer::DefaultSink()
{
    ServerQuery query;
    return query.Connect() ? query.DefaultSink() : "";
}

bool SoundServer::StartPrivate(std::string &error)
{
    // A socket path must fit in 108 bytes: the folder is made under /tmp, not $TMPDIR.
    char dir[] = "/tmp/zraudio-demo-XXXXXX";
    if (!mkdtemp(dir)) {
        error = "cannot make a folder for the private sound server under /tmp";
        return false;
    }
    m_dir = dir;
    // The server and its clients get a home, configuration and runtime folder of their own, so
    // nothing of the user's sound setup is read or changed. An empty daemon.conf keeps the
    // server at its defaults; the client configuration forbids starting a server on demand.
    std::ofstream(m_dir + "/daemon.conf").close();
    std::ofstream(m_dir + "/client.conf") << "autospawn = no\n";
    for (const char *name : kClearedVariables)
        unsetenv(name);
    setenv("HOME", dir, 1);
    setenv("XDG_CONFIG_HOME", (m_dir + "/.config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir, 1);
    setenv("PULSE_CONFIG", (m_dir + "/daemon.conf").c_str(), 1);
    setenv("PULSE_CLIENTCONFIG", (m_dir + "/client.conf").c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + m_dir + "/native").c_str(), 1);
    std::string log = m_dir + "/server.log";
    // No daemon, no pid file, no exit when idle; no memfd, which sandboxes may not offer; only
    // the modules named here (-n). The null sink runs at the module's own format.
    std::vector<std::string> argv = {"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-n",
                                     "--enable-memfd=no", "--use-pid-file=no", "--system=no", "--log-target=stderr",
                                     "-L", "module-native-protocol-unix socket=" + m_dir + "/native auth-anonymous=1",
                                     "-L", "module-null-sink sink_name=zraudio_demo norewinds=1 rate=8000 channels=1 format=s16le"};
    int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    m_pid = Spawn(argv, logFd, logFd, true);
    if (logFd >= 0)
        close(logFd);
    if (m_pid < 0) {
        error = "cannot start pulseaudio (scripts/setup installs it)";
        return false;
    }
    auto deadline = Clock::now() + kStartLimit;
    for (;;) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            error = WIFEXITED(status) && WEXITSTATUS(status) == 127
                        ? "cannot start pulseaudio: is it installed? (scripts/setup installs it)"
                        : "the private sound server exited at once; it said:\n" + LogTail(log);
            return false;
        }
        if (ServerQuery query; query.Connect()) {
            query.SetDefaults("zraudio_demo", "zraudio_demo.monitor");
            return true;
        }
        if (Clock::now() > deadline) {
            error = "the private sound server did not answer within " + std::to_string(kStartLimit.count()) +
                    " s; it said:\n" + LogTail(log);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void SoundServer::Stop()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        auto deadline = Clock::now() + kStopLimit;
        while (waitpid(m_pid, nullptr, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_pid = -1;
    }
    if (!m_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
        m_dir.clear();
    }
}

std::string NoServerAdvice(const std::string &reason)
{
    return "no sound server answers (" + reason + "): start one (pulseaudio --start, or PipeWire's "
           "pipewire-pulse), check PULSE_SERVER, or run `zraudio demo`, which brings its own";
}
