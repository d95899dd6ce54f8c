// Questions to the sound server through libpulse, on a private main loop for the length of one
// object: does it answer, has it a sink or source of a name, which sink is the default. The
// connection never starts a server, and every wait has a limit, so a hung server cannot hang
// the tool.
#pragma once

#include <string>

struct pa_context;
struct pa_mainloop;
struct pa_operation;

class ServerQuery {
public:
    ServerQuery();
    ~ServerQuery();
    ServerQuery(const ServerQuery &) = delete;
    ServerQuery &operator=(const ServerQuery &) = delete;

    // Connects to the server the environment names; false with Error() set when none answers.
    bool Connect();
    const std::string &Error() const { return m_error; }

    bool HasSink(const std::string &name);
    bool HasSource(const std::string &name);
    std::string DefaultSink();

private:
    // Runs the loop until `op` is done or the limit passes; false on the limit.
    bool Finish(pa_operation *op);

    pa_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    std::string m_error;
};
