// Questions to the sound server through libpulse, on a private main loop for the length of one
// object: does it answer, has it a sink or source of a name, which sink is the default. The
// connection never starts a server, and every wait has a limit, so a hung server cannot hang
// the tool.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct pa_context;
struct pa_mainloop;
struct pa_operation;

// A sink or source as the server describes it.
struct ServerDevice {
    std::string name;
    std::string description;
    std::string sampleFormat; // as the server names it: "s16le", "float32le"
    uint32_t rate = 0;
    uint8_t channels = 0;
    std::string monitorOf; // a source that hears a sink: the sink's name; empty for an input
};

struct ServerInfo {
    std::string name; // "pulseaudio", or PipeWire's "PulseAudio (on PipeWire 1.0.5)"
    std::string version;
    std::string defaultSink;
    std::string defaultSource;
};

class ServerQuery {
public:
    ServerQuery();
    ~ServerQuery();
    ServerQuery(const ServerQuery &) = delete;
    ServerQuery &operator=(const ServerQuery &) = delete;

    // Connects to the server the environment names; false with Error() set when none answers.
    // A refused connection is tried again for a short while first, unless `retryRefused` is
    // false.
    bool Connect(bool retryRefused = true);
    const std::string &Error() const { return m_error; }

    bool HasSink(const std::string &name);
    bool HasSource(const std::string &name);
    std::string DefaultSink();
    // False when the server did not answer within the limit.
    bool Info(ServerInfo &info);
    // Every sink or source, in the server's order.
    bool Sinks(std::vector<ServerDevice> &sinks);
    bool Sources(std::vector<ServerDevice> &sources);

private:
    // One attempt, on a new context: PA_OK, or the PA_ERR_* code why not, with Error() set.
    int TryConnect();
    // Runs the loop until `op` is done or the limit passes; false on the limit.
    bool Finish(pa_operation *op);

    pa_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    std::string m_error;
};
