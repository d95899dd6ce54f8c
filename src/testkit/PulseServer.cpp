#include "testkit/PulseServer.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "testkit/TempDir.h"

extern char **environ;

namespace zrtest {

namespace {

using Clock = std::chrono::steady_clock;

// SIGTERM ends it in milliseconds; after this it is killed.
constexpr auto kStopLimit = std::chrono::seconds(5);
// A client (pactl info) answers at once; one that hangs is killed after this.
constexpr auto kClientLimit = std::chrono::seconds(10);
constexpr auto kPollPause = std::chrono::milliseconds(20);

// Variables that would make the server or libpulse look elsewhere than our directory, or
// change the buffering the backend asks for.
const char *const kClearedVariables[] = {
    "PULSE_SINK",           "PULSE_SOURCE",        "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH",
    "PULSE_CONFIG_PATH",    "PULSE_LATENCY_MSEC",  "PULSE_COOKIE",       "PULSE_SYSTEM",
    "PIPEWIRE_REMOTE",      "PIPEWIRE_RUNTIME_DIR", "PIPEWIRE_CONFIG_DIR", "PIPEWIRE_CONFIG_NAME",
    "PIPEWIRE_CONFIG_PREFIX", "PIPEWIRE_LATENCY",  "PIPEWIRE_QUANTUM",   "PIPEWIRE_RATE",
    "PIPEWIRE_PROPS",       "WIREPLUMBER_CONFIG_DIR", "WIREPLUMBER_DATA_DIR", "XDG_CONFIG_DIRS"};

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

// A server that may not raise its priority runs dry on a busy machine and inserts silence: a
// 20 s tone played while every core spun had 6 to 8 gaps without it, none or one with it. The
// servers ask for real-time scheduling and a high priority themselves, as on a desktop, within
// what the soft limits grant (or any, with the privilege); this lets them have all that the
// hard limits allow. Where those are 0 as well the servers carry on without.
void RaiseSchedulingLimits()
{
    for (const int nResource : {RLIMIT_RTPRIO, RLIMIT_NICE}) {
        rlimit limit{};
        if (getrlimit(nResource, &limit) == 0 && limit.rlim_cur != limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
            setrlimit(nResource, &limit);
        }
    }
}

// Only async-signal-safe calls (and plain system calls: prctl, getrlimit, setrlimit) happen
// between fork and exec: the test process (or the tool, with the module's threads) has threads.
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
        // A daemon has its own process group: Ctrl-C reaches its owner, which then stops it in
        // order (PipeWire's last), rather than every daemon at once.
        if (bDieWithParent) {
            setpgid(0, 0);
            RaiseSchedulingLimits();
        }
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

// SIGTERM, then SIGKILL if the process has not exited after a bounded wait.
void Terminate(pid_t pid)
{
    kill(pid, SIGTERM);
    kill(pid, SIGCONT); // a paused server acts on the SIGTERM only once it runs
    const auto deadline = Clock::now() + kStopLimit;
    while (waitpid(pid, nullptr, WNOHANG) != pid) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

ServerDaemon ServerDaemonFromEnvironment(std::string *pError)
{
    const char *pszName = getenv("ZR_TEST_SOUND_SERVER");
    const std::string name = pszName ? pszName : "";
    if (name == "pipewire")
        return ServerDaemon::PipeWire;
    if (pError && !name.empty() && name != "pulseaudio")
        *pError = "ZR_TEST_SOUND_SERVER is \"" + name + "\"; it must be pulseaudio or pipewire";
    return ServerDaemon::PulseAudio;
}

const char *ServerWaveBackend()
{
    const char *pszName = getenv("ZRAUDIO_WAVE_BACKEND");
    return pszName && strcmp(pszName, "alsa") == 0 ? "alsa" : "pulse";
}

PulseServer::PulseServer(std::string sinkName)
{
    m_options.sinkName = std::move(sinkName);
    std::string error;
    m_options.server = ServerDaemonFromEnvironment(&error);
    if (!error.empty()) {
        Fail(StartFailure::Setup, error);
        return;
    }
    Make();
}

PulseServer::PulseServer(std::string sinkName, ServerDaemon server)
{
    m_options.sinkName = std::move(sinkName);
    m_options.server = server;
    Make();
}

PulseServer::PulseServer(PulseServerOptions options) : m_options(std::move(options))
{
    Make();
}

bool PulseServer::Fail(StartFailure failure, std::string error)
{
    m_failure = failure;
    m_error = std::move(error);
    return false;
}

bool PulseServer::FailExited(const std::string &name, int status)
{
    return Fail(WIFEXITED(status) && WEXITSTATUS(status) == 127 ? StartFailure::NotInstalled : StartFailure::Exited,
                name + " exited (status " + std::to_string(status) + ") before it was ready:\n" + Log());
}

void PulseServer::Make()
{
    // The socket path must fit a sockaddr_un.
    std::string base = TempRoot();
    if (base.size() + m_options.folderName.size() + sizeof("/-XXXXXX/native") > sizeof(sockaddr_un::sun_path))
        base = "/tmp";
    std::string error;
    m_dir = MakeTempDir(m_options.folderName, error, base);
    if (m_dir.empty()) {
        Fail(StartFailure::Setup, error);
        return;
    }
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
    if (m_options.server == ServerDaemon::PipeWire) {
        setenv("XDG_STATE_HOME", (m_dir + "/home/.local/state").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_dir + "/home/.local/share").c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + m_dir + "/bus").c_str(), 1);
    }
}

const char *PulseServer::ServerName() const
{
    return m_options.server == ServerDaemon::PipeWire ? "PipeWire" : "PulseAudio";
}

PulseServer::~PulseServer()
{
    Stop();
    StopHelpers();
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
              "load-module module-null-sink sink_name=" + m_options.sinkName +
                  " norewinds=1 rate=8000 channels=1 format=s16le\n"
                  "set-default-sink " + m_options.sinkName + "\n"
                  "set-default-source " + MonitorName() + "\n");
    // pipewire-pulse on our socket rather than <runtime>/pulse/native, as PulseAudio's script
    // says; the rest of PipeWire's configuration is the one a desktop installs.
    // alsa-lib's default PCM is this server too, through alsa-plugins' pulse PCM, which finds it
    // by PULSE_SERVER as every client here does: a program of ALSA's (the ALSA backend, aplay)
    // plays to the null sink and records its monitor. alsa-lib reads ~/.asoundrc of our HOME.
    WriteFile(m_dir + "/home/.asoundrc", "pcm.!default { type pulse }\nctl.!default { type pulse }\n");
    const std::string pipewireConf = m_dir + "/home/.config/pipewire/pipewire-pulse.conf.d";
    std::filesystem::create_directories(pipewireConf);
    WriteFile(pipewireConf + "/zr-test.conf",
              "pulse.properties = { server.address = [ \"unix:" + Socket() + "\" ] }\n");
}

bool PulseServer::Start()
{
    if (m_dir.empty())
        return false;
    if (m_pid > 0)
        return true;
    m_error.clear();
    m_failure = StartFailure::None;
    return m_options.server == ServerDaemon::PipeWire ? StartPipeWire() : StartPulseAudio();
}

bool PulseServer::StartPulseAudio()
{
    // No daemon, no pid file, no exit when idle or on a client's request; memfd only when asked
    // (see PulseServerOptions); only the modules of our script (-n: not the system's default.pa).
    // Running as root is allowed with --system=no: the server only warns. Real-time sink
    // threads and a raised priority (see RaiseSchedulingLimits), where the system grants them.
    m_pid = StartDaemon("pulseaudio",
                        {"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-n",
                         m_options.memfd ? "--enable-memfd=yes" : "--enable-memfd=no", "--use-pid-file=no",
                         "--system=no", "--high-priority=yes", "--realtime=yes", "--log-target=stderr", "-F",
                         m_dir + "/server.pa"},
                        "server.log");
    return m_pid > 0 && WaitReady("pulseaudio");
}

// The bus first (wireplumber and pipewire register on it), then pipewire, whose socket
// wireplumber and pipewire-pulse connect to; they are started once and outlive Kill and Stop.
// As root in a container with no sound hardware all of it works: wireplumber finds no card
// and the null sink needs none; the real-time module only warns that it may not raise
// priorities.
bool PulseServer::StartHelpers()
{
    // Each with its log and the file whose coming says the next may start (none after
    // wireplumber: pipewire-pulse needs only pipewire).
    struct SHelper {
        const char *pszName;
        std::vector<std::string> args;
        const char *pszLog;
        std::string ready;
    };
    const SHelper helpers[] = {
        {"dbus-daemon",
         {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + m_dir + "/bus"},
         "dbus.log",
         m_dir + "/bus"},
        {"pipewire", {"pipewire"}, "pipewire.log", m_dir + "/run/pipewire-0"},
        {"wireplumber", {"wireplumber"}, "wireplumber.log", ""},
    };
    for (const SHelper &helper : helpers) {
        const pid_t pid = StartDaemon(helper.pszName, helper.args, helper.pszLog);
        if (pid < 0)
            return false;
        m_helpers.push_back(pid);
        if (!helper.ready.empty() && !WaitForFile(helper.ready, pid, helper.pszName))
            return false;
    }
    return true;
}

bool PulseServer::StartPipeWire()
{
    if (m_helpers.empty() && !StartHelpers())
        return false;
    m_pid = StartDaemon("pipewire-pulse", {"pipewire-pulse"}, "server.log");
    if (m_pid < 0)
        return false;
    // The sink belongs to pipewire-pulse (a module loaded through it), so it is made again
    // after every start, as PulseAudio makes it from its script. Until pipewire-pulse
    // answers, pactl fails and is asked again.
    const auto deadline = Clock::now() + m_options.startLimit;
    const std::vector<std::string> load = {"pactl", "load-module", "module-null-sink", "sink_name=" + m_options.sinkName,
                                           "rate=8000", "channels=1", "format=s16le"};
    while (RunClient(load) != 0) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return FailExited("pipewire-pulse", status);
        }
        if (Clock::now() > deadline) {
            Stop();
            return Fail(StartFailure::NoAnswer, "pipewire-pulse did not load the null sink within the start limit:\n" + Log());
        }
        std::this_thread::sleep_for(kPollPause);
    }
    // The defaults are wireplumber's to keep; it may take a moment to see the new sink.
    RunClient({"pactl", "set-default-sink", m_options.sinkName});
    RunClient({"pactl", "set-default-source", MonitorName()});
    return WaitReady("pipewire-pulse");
}

pid_t PulseServer::StartDaemon(const std::string &name, const std::vector<std::string> &args, const std::string &log)
{
    const std::string program = FindProgram(name);
    if (program.empty()) {
        Fail(StartFailure::NotInstalled, name + " is not installed (scripts/setup installs it)");
        return -1;
    }
    const int logFd = open((m_dir + "/" + log).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const pid_t pid = Spawn(program, args, logFd, logFd, true);
    if (logFd >= 0)
        close(logFd);
    if (pid < 0)
        Fail(StartFailure::CannotRun, "cannot start " + name + ": " + strerror(errno));
    return pid;
}

bool PulseServer::WaitForFile(const std::string &path, pid_t pid, const std::string &name)
{
    const auto deadline = Clock::now() + m_options.startLimit;
    while (access(path.c_str(), F_OK) != 0) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::erase(m_helpers, pid);
            return FailExited(name, status);
        }
        if (Clock::now() > deadline)
            return Fail(StartFailure::NoAnswer, name + " made no " + path + " within the start limit:\n" + Log());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool PulseServer::WaitReady(const std::string &name)
{
    const auto deadline = Clock::now() + m_options.startLimit;
    const std::string sink = "Default Sink: " + m_options.sinkName + "\n";
    const std::string source = "Default Source: " + MonitorName() + "\n";
    for (;;) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return FailExited(name, status);
        }
        std::string info;
        if (m_options.answers ? m_options.answers()
                              : RunClient({"pactl", "info"}, &info) == 0 && info.find(sink) != std::string::npos &&
                                    info.find(source) != std::string::npos)
            return true;
        if (Clock::now() > deadline) {
            Stop();
            return Fail(StartFailure::NoAnswer,
                        name + " did not answer `pactl info` with our sink within the start limit:\n" + info + Log());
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

void PulseServer::Pause()
{
    if (m_pid > 0)
        kill(m_pid, SIGSTOP);
}

void PulseServer::Resume()
{
    if (m_pid > 0)
        kill(m_pid, SIGCONT);
}

void PulseServer::Stop()
{
    if (m_pid <= 0)
        return;
    Terminate(m_pid);
    m_pid = -1;
}

// Last started, first stopped: wireplumber and pipewire-pulse before pipewire, the bus last.
void PulseServer::StopHelpers()
{
    for (auto pid = m_helpers.rbegin(); pid != m_helpers.rend(); ++pid)
        Terminate(*pid);
    m_helpers.clear();
}

std::string PulseServer::Log() const
{
    std::stringstream text;
    if (m_options.server == ServerDaemon::PulseAudio) {
        text << std::ifstream(m_dir + "/server.log").rdbuf();
        return text.str();
    }
    for (const char *pszName : {"dbus", "pipewire", "wireplumber", "server"}) {
        std::ifstream file(m_dir + "/" + pszName + ".log");
        if (file.peek() != std::ifstream::traits_type::eof())
            text << "-- " << (strcmp(pszName, "server") == 0 ? "pipewire-pulse" : pszName) << ":\n" << file.rdbuf();
    }
    return text.str();
}

bool PulseServer::ReloadSink() const
{
    std::string modules;
    if (RunClient({"pactl", "list", "short", "modules"}, &modules) != 0)
        return false;
    // Each line: index, name, arguments, separated by tabs.
    std::istringstream lines(modules);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');)
            fields.push_back(field);
        if (fields.size() < 3 || fields[1] != "module-null-sink" ||
            fields[2].find("sink_name=" + m_options.sinkName) == std::string::npos)
            continue;
        std::vector<std::string> load = {"pactl", "load-module", "module-null-sink"};
        std::istringstream words(fields[2]);
        for (std::string word; words >> word;)
            load.push_back(word);
        return RunClient({"pactl", "unload-module", fields[0]}) == 0 && RunClient(load) == 0 &&
               RunClient({"pactl", "set-default-sink", m_options.sinkName}) == 0 &&
               RunClient({"pactl", "set-default-source", MonitorName()}) == 0;
    }
    return false;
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
