// The sound server as the tool sees it: whether one answers, and for the demo a private
// PulseAudio server with a null sink, started when none answers and stopped after. With a null
// sink, the sink's monitor hears exactly what is played, so the demo can capture its own tone.
// The private server is the one the tests start (tests/support/PulseServer).
#pragma once

#include <memory>
#include <string>

namespace zrtest {
class PulseServer;
}

class SoundServer {
public:
    enum class Probe { Answers, Silent };

    SoundServer();
    ~SoundServer();
    SoundServer(const SoundServer &) = delete;
    SoundServer &operator=(const SoundServer &) = delete;

    // Asks the server libpulse finds with the environment as it is (PULSE_SERVER, the user's
    // runtime folder) whether it answers, never starting one. `once`: a refusal is not tried
    // again (see ServerQuery::Connect).
    static Probe Ask(bool once = false);
    // A sink or source a command asks for: its name (empty: the server's default), and
    // whether the variable `variable` (PULSE_SINK, PULSE_SOURCE) gave it rather than -d.
    struct Device {
        std::string name;
        bool fromEnvironment = false;
        const char *variable = "";
    };
    // True when a server answers and has the sink and source named (empty names are not
    // asked); otherwise false with `error` saying what to do.
    static bool Check(const Device &sink, const Device &source, std::string &error);
    // The name of the default sink, or "" when there is none.
    static std::string DefaultSink();

    // Starts a private server and points this process, and so the module and every child, at
    // it. Returns false with `error` set when it does not come up. The server dies with us.
    bool StartPrivate(std::string &error);
    // Stops the private server, if any, and removes its folder.
    void Stop();
    bool Private() const;

private:
    std::unique_ptr<zrtest::PulseServer> m_private;
};

// The message for commands that need a server when none answers, libpulse's `reason` within.
std::string NoServerAdvice(const std::string &reason);
