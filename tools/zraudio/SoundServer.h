// The demo's sound server: the user's own when one answers, otherwise a private PulseAudio
// server with a null sink, started for the demo and stopped after it. With a null sink, the
// sink's monitor hears exactly what is played, so the demo can capture its own tone.
#pragma once

#include <sys/types.h>

#include <string>

class SoundServer {
public:
    ~SoundServer() { Stop(); }

    // True when a server answers `pactl info` with the environment as it is.
    static bool Reachable();
    // The name of the default sink, or "" when there is none.
    static std::string DefaultSink();

    // Starts a private server and points this process at it (PULSE_SERVER). Returns false with
    // `error` set when it does not come up.
    bool StartPrivate(std::string &error);
    void Stop();
    bool Private() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
    std::string m_dir;
};
