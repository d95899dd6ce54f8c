// A private PulseAudio server for one test (or benchmark), so that tests of the sound-server
// backend run against a real server without touching the machine's own, and tests in parallel
// processes never hear each other.
//
// Everything lives in a fresh temporary directory: the server's socket (<dir>/native), its
// HOME with an empty daemon.conf and a client.conf that forbids autospawn, its runtime dir,
// its script and its log. The constructor points this process at it (HOME, XDG_RUNTIME_DIR,
// XDG_CONFIG_HOME, PULSE_SERVER=unix:<dir>/native, PULSE_CLIENTCONFIG) before any libpulse
// use of the test, and every client started here inherits that. Construct it while no
// device of an earlier test is open: libpulse reads the environment when it connects.
//
// The server has one null sink at 8000 Hz mono S16LE, without rewinds, which is the default
// sink; its monitor is the default source. Played sound comes back from the monitor bit for
// bit, so the test can compare what it recorded with what it played.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zrtest {

class PulseServer {
public:
    explicit PulseServer(std::string sinkName = "zr_test");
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
    bool Running() const { return m_pid > 0; }

    const std::string &Error() const { return m_error; }
    const std::string &Dir() const { return m_dir; }
    std::string Socket() const { return m_dir + "/native"; }
    const std::string &SinkName() const { return m_sinkName; }
    std::string MonitorName() const { return m_sinkName + ".monitor"; }
    // What the server has logged so far.
    std::string Log() const;

    // Runs a client of the server (pactl, pacat, parec) with the private environment and
    // returns its exit status, or -1 when it could not be run or took too long; its standard
    // output goes to `output` when given.
    int RunClient(const std::vector<std::string> &args, std::string *output = nullptr) const;

private:
    void WriteFiles();
    void Wait(bool bForce);

    std::string m_sinkName;
    std::string m_dir;
    std::string m_error;
    pid_t m_pid = -1;
};

} // namespace zrtest
