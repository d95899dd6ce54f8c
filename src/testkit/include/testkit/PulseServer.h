// A private sound server for one test (or benchmark), so that tests of the sound-server
// backend run against a real server without touching the machine's own, and tests in parallel
// processes never hear each other. It is PulseAudio, or PipeWire when ZR_TEST_SOUND_SERVER says
// so: the same tests then run against the server most desktops have today, which speaks the
// PulseAudio protocol through pipewire-pulse. The tool's demo starts one too (a PulseAudio one,
// with options of its own) when no server answers, so this needs nothing of the tests.
//
// Everything lives in a fresh temporary directory: the server's socket (<dir>/native), its
// HOME with an empty daemon.conf and a client.conf that forbids autospawn, its runtime dir,
// its script and its log. The HOME's .asoundrc makes ALSA's default PCM this server (through
// alsa-plugins' pulse PCM), so the ALSA backend and aplay/arecord reach it too. The
// constructor points this process at it (HOME, XDG_RUNTIME_DIR, XDG_CONFIG_HOME,
// PULSE_SERVER=unix:<dir>/native, PULSE_CLIENTCONFIG) before any libpulse use of the test,
// and every client started here inherits that. Construct it while no device of an earlier
// test is open: libpulse reads the environment when it connects.
//
// The server has one null sink at 8000 Hz mono S16LE, without rewinds, which is the default
// sink; its monitor is the default source. Played sound comes back from the monitor bit for
// bit, so the test can compare what it recorded with what it played.
//
// PipeWire is four processes: a session bus of its own (dbus-daemon), pipewire, its session
// manager wireplumber and pipewire-pulse, which listens on <dir>/native; HOME, XDG_RUNTIME_DIR
// and the bus are private to the directory, as above. The null sink is made through pactl once
// pipewire-pulse answers, at 8000 Hz mono, as above; but PipeWire's graph runs at 48 kHz, so
// what comes back from the monitor has been resampled twice and is not bit-exact (tests that
// need it ask BitExact()). Kill and Stop end pipewire-pulse only, which is what a client sees
// as the server going away; the other three live until the destructor.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace zrtest {

// Which daemon a private server runs.
enum class ServerDaemon { PulseAudio, PipeWire };

// The server ZR_TEST_SOUND_SERVER names: "pipewire", or "pulseaudio" (also when unset).
// Another value leaves `*pError` set, and a fixture made with it fails to start.
ServerDaemon ServerDaemonFromEnvironment(std::string *pError = nullptr);

// What the owner of a server chooses beyond the sink. The tests take the defaults; the tool's
// demo waits longer, names its folder its own way, and asks libpulse
// (rather than pactl, which a user may not have) whether the server answers.
struct PulseServerOptions {
    std::string sinkName = "zr_test";
    ServerDaemon server = ServerDaemon::PulseAudio;
    // The folder is <TempRoot()>/<folderName>-XXXXXX (testkit/TempDir.h), or in /tmp when a
    // socket path in it would not fit a sockaddr_un.
    std::string folderName = "zr-pulse";
    // PulseAudio only: hand clients the server's sound in memfd shared memory, as a desktop's
    // server does, rather than in POSIX shared memory; off by default, since sandboxes may not
    // offer memfd.
    bool memfd = false;
    // The server loads two modules and is ready in some tens of milliseconds; a loaded CI
    // machine may take a few seconds. Only a broken installation comes near this.
    std::chrono::milliseconds startLimit = std::chrono::seconds(10);
    // Asked until it is true, once the server runs; empty: `pactl info` names our sink and its
    // monitor as the defaults.
    std::function<bool()> answers;
};

// The wave backend that tests through a private server open their devices with: "alsa" when
// ZRAUDIO_WAVE_BACKEND says so (the test command's alsa stage, which runs the tests through the
// ALSA backend and alsa-plugins' pulse PCM to the same server), else "pulse".
const char *ServerWaveBackend();

// Why Start (or the constructor) failed, for callers that word the failure themselves.
enum class StartFailure { None, Setup, NotInstalled, CannotRun, Exited, NoAnswer };

class PulseServer {
public:
    explicit PulseServer(std::string sinkName = "zr_test");
    PulseServer(std::string sinkName, ServerDaemon server);
    explicit PulseServer(PulseServerOptions options);
    // Stops the server and removes the directory.
    ~PulseServer();
    PulseServer(const PulseServer &) = delete;
    PulseServer &operator=(const PulseServer &) = delete;

    // Starts the server, again after Kill or Stop with the same directory and socket, and
    // returns once `pactl info` answers with our sink as the default. False, with Error(),
    // when it does not within a bounded wait or the server exits.
    // Call it from the test's main thread: the server is told to end when the thread that
    // started it ends (Linux's parent-death signal follows the forking thread, not the
    // process), so a server started from a short-lived helper thread would die with it.
    bool Start();
    // SIGKILL, as a crash: the socket file stays behind, refusing connections.
    void Kill();
    // SIGTERM, then SIGKILL if it has not exited after a bounded wait.
    void Stop();
    // SIGSTOP and SIGCONT: a hung server, whose socket still takes connections and requests
    // but answers none until it is resumed. Stop and Kill work on a paused server too.
    void Pause();
    void Resume();
    // Unloads the null sink and loads it again with the same arguments, as a desktop drops a
    // device that is unplugged and plugged back (a USB or Bluetooth headset): its streams end,
    // and it is the default sink and its monitor the default source again. False when the
    // server did not do it.
    bool ReloadSink() const;
    bool Running() const { return m_pid > 0; }

    ServerDaemon Server() const { return m_options.server; }
    // "PulseAudio" or "PipeWire", for messages and skip reasons.
    const char *ServerName() const;
    // Whether the monitor gives back exactly the samples played: on PulseAudio, whose null
    // sink runs at our 8000 Hz; not on PipeWire, which resamples through its 48 kHz graph.
    bool BitExact() const { return m_options.server == ServerDaemon::PulseAudio; }

    const std::string &Error() const { return m_error; }
    StartFailure Failure() const { return m_failure; }
    const std::string &Dir() const { return m_dir; }
    std::string Socket() const { return m_dir + "/native"; }
    const std::string &SinkName() const { return m_options.sinkName; }
    std::string MonitorName() const { return m_options.sinkName + ".monitor"; }
    // What the server has logged so far.
    std::string Log() const;

    // Runs a client of the server (pactl, pacat, parec) with the private environment and
    // returns its exit status, or -1 when it could not be run or took too long; its standard
    // output goes to `output` when given.
    int RunClient(const std::vector<std::string> &args, std::string *output = nullptr) const;

private:
    void Make();
    void WriteFiles();
    bool StartPulseAudio();
    bool StartPipeWire();
    // PipeWire's daemons other than pipewire-pulse, into m_helpers.
    bool StartHelpers();
    // Starts one daemon with its output in <dir>/<log>; -1 with Error() when it cannot.
    pid_t StartDaemon(const std::string &name, const std::vector<std::string> &args, const std::string &log);
    // Waits until `path` exists while `pid` runs.
    bool WaitForFile(const std::string &path, pid_t pid, const std::string &name);
    // Polls `pactl info` until our sink and its monitor are the defaults.
    bool WaitReady(const std::string &name);
    void StopHelpers();
    bool Fail(StartFailure failure, std::string error);
    // Exited, or NotInstalled when the program could not be run at all (status 127).
    bool FailExited(const std::string &name, int status);

    PulseServerOptions m_options;
    std::string m_dir;
    std::string m_error;
    StartFailure m_failure = StartFailure::None;
    // The server that speaks the PulseAudio protocol: pulseaudio or pipewire-pulse.
    pid_t m_pid = -1;
    // PipeWire's others, started once: the bus, pipewire and wireplumber, in that order.
    std::vector<pid_t> m_helpers;
};

} // namespace zrtest
