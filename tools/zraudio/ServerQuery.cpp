/*
 * Asks the PulseAudio server about its sinks, sources and defaults, turning libpulse's
 * asynchronous calls into blocking ones. Connect makes the context and must succeed before the
 * queries, which run on it. A query starts an operation whose callback writes the answer through
 * its user pointer; Finish turns the main loop on the calling thread until the operation ends or
 * the time limit passes.
 */
#include "ServerQuery.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <iterator>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A server answers in milliseconds; a loaded machine may take a few seconds.
constexpr auto kAnswerLimit = std::chrono::seconds(10);
// A server that is up refuses connections while its queue of clients waiting to be accepted is
// full (a burst of programs started at once, such as a login's): a refusal is tried again after
// these pauses, under a second in all, before the tool says that no server answers.
constexpr std::chrono::milliseconds kRefusalPauses[] = {std::chrono::milliseconds(25), std::chrono::milliseconds(50),
                                                        std::chrono::milliseconds(100), std::chrono::milliseconds(200),
                                                        std::chrono::milliseconds(400)};

// One turn of the loop, waiting at most until `deadline`; false when the loop failed.
bool Turn(pa_mainloop *loop, Clock::time_point deadline)
{
    // libpulse takes this timeout in microseconds, and a negative one means to wait without limit,
    // so a deadline already past is clamped to 0. The full 10 s is 10,000,000, which fits an int.
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (left < 0)
        left = 0;
    // The loop needs these three steps in this order. A turn may end with nothing of interest
    // done, so callers test their own condition again after it.
    return pa_mainloop_prepare(loop, static_cast<int>(left)) >= 0 && pa_mainloop_poll(loop) >= 0 &&
           pa_mainloop_dispatch(loop) >= 0;
}

struct Found {
    bool done = false;
    bool exists = false;
    std::string name;
};

} // namespace

ServerQuery::ServerQuery() : m_loop(pa_mainloop_new()) {}

ServerQuery::~ServerQuery()
{
    // The context works through the loop's API, so it goes before the loop.
    if (m_context) {
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    if (m_loop)
        pa_mainloop_free(m_loop);
}

bool ServerQuery::Connect(bool retryRefused)
{
    if (!m_loop) {
        m_error = "cannot make a libpulse main loop";
        return false;
    }
    for (size_t attempt = 0;; ++attempt) {
        const int result = TryConnect();
        // Only a refusal is worth another try; other failures return at once. With five pauses
        // there are at most six attempts: after attempts 0 to 4 it sleeps 25, 50, 100, 200 and 400
        // ms, 775 ms in all, and attempt 5 returns its result, leaving its message in m_error.
        if (result != PA_ERR_CONNECTIONREFUSED || !retryRefused || attempt == std::size(kRefusalPauses))
            return result == PA_OK;
        std::this_thread::sleep_for(kRefusalPauses[attempt]);
    }
}

int ServerQuery::TryConnect()
{
    // A context that has failed cannot be connected again, so a retry drops the old one and starts
    // anew.
    if (m_context) {
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    m_context = pa_context_new(pa_mainloop_get_api(m_loop), "zraudio");
    if (!m_context) {
        m_error = "cannot make a libpulse context";
        return PA_ERR_INTERNAL;
    }
    // Without autospawn, a server that is not running shows up as an error instead of being
    // started by the query.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        m_error = pa_strerror(pa_context_errno(m_context));
        return pa_context_errno(m_context);
    }
    // One deadline covers the whole handshake, however many turns of the loop it takes.
    auto deadline = Clock::now() + kAnswerLimit;
    for (;;) {
        pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY)
            return PA_OK;
        // The states on the way to ready count as good; failed and terminated do not, and waiting
        // longer would not change them.
        if (!PA_CONTEXT_IS_GOOD(state)) {
            m_error = pa_strerror(pa_context_errno(m_context));
            return pa_context_errno(m_context);
        }
        if (Clock::now() >= deadline || !Turn(m_loop, deadline)) {
            m_error = "the server did not answer within " + std::to_string(kAnswerLimit.count()) + " s";
            return PA_ERR_TIMEOUT;
        }
    }
}

bool ServerQuery::Finish(pa_operation *op)
{
    // libpulse gives no operation when the request could not be made, for instance on a context
    // that is not connected.
    if (!op)
        return false;
    auto deadline = Clock::now() + kAnswerLimit;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && Clock::now() < deadline && Turn(m_loop, deadline)) {
    }
    // An operation still running at the time limit, or cancelled because the connection was lost,
    // counts as no answer.
    bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done;
}

bool ServerQuery::HasSink(const std::string &name)
{
    Found found;
    auto onInfo = [](pa_context *, const pa_sink_info *info, int eol, void *user) {
        auto *f = static_cast<Found *>(user);
        // The callback runs once for the sink with eol 0 and again with a positive eol to end the
        // list, so the result is accumulated rather than overwritten. An unknown name gives a
        // negative eol, yet the operation can still complete, which is why exists is tested
        // besides Finish.
        f->exists |= eol == 0 && info != nullptr;
    };
    return Finish(pa_context_get_sink_info_by_name(m_context, name.c_str(), onInfo, &found)) && found.exists;
}

bool ServerQuery::HasSource(const std::string &name)
{
    Found found;
    auto onInfo = [](pa_context *, const pa_source_info *info, int eol, void *user) {
        auto *f = static_cast<Found *>(user);
        f->exists |= eol == 0 && info != nullptr;
    };
    return Finish(pa_context_get_source_info_by_name(m_context, name.c_str(), onInfo, &found)) && found.exists;
}

std::string ServerQuery::DefaultSink()
{
    Found found;
    auto onInfo = [](pa_context *, const pa_server_info *info, void *user) {
        auto *f = static_cast<Found *>(user);
        if (info && info->default_sink_name)
            f->name = info->default_sink_name;
    };
    // An empty result means either that no answer came or that the server named no default sink.
    return Finish(pa_context_get_server_info(m_context, onInfo, &found)) ? found.name : "";
}

bool ServerQuery::Info(ServerInfo &info)
{
    auto onInfo = [](pa_context *, const pa_server_info *server, void *user) {
        auto *out = static_cast<ServerInfo *>(user);
        if (!server)
            return;
        // The server may leave these fields null, and a std::string must not be built from a null
        // pointer.
        out->name = server->server_name ? server->server_name : "";
        out->version = server->server_version ? server->server_version : "";
        out->defaultSink = server->default_sink_name ? server->default_sink_name : "";
        out->defaultSource = server->default_source_name ? server->default_source_name : "";
    };
    return Finish(pa_context_get_server_info(m_context, onInfo, &info));
}

namespace {

// The fields sinks and sources share.
template <typename Info> ServerDevice DeviceOf(const Info &info)
{
    ServerDevice device;
    device.name = info.name ? info.name : "";
    device.description = info.description ? info.description : "";
    // Null for a sample format libpulse does not know.
    const char *format = pa_sample_format_to_string(info.sample_spec.format);
    device.sampleFormat = format ? format : "";
    device.rate = info.sample_spec.rate;
    device.channels = info.sample_spec.channels;
    return device;
}

} // namespace

bool ServerQuery::Sinks(std::vector<ServerDevice> &sinks)
{
    auto onInfo = [](pa_context *, const pa_sink_info *info, int eol, void *user) {
        // Entries are appended: what the caller's vector already held stays, and a list cut short
        // may leave some entries behind although the result is false.
        if (eol == 0 && info)
            static_cast<std::vector<ServerDevice> *>(user)->push_back(DeviceOf(*info));
    };
    return Finish(pa_context_get_sink_info_list(m_context, onInfo, &sinks));
}

bool ServerQuery::Sources(std::vector<ServerDevice> &sources)
{
    auto onInfo = [](pa_context *, const pa_source_info *info, int eol, void *user) {
        if (eol != 0 || !info)
            return;
        ServerDevice device = DeviceOf(*info);
        // A source that is not a sink's monitor carries PA_INVALID_INDEX here, and monitorOf then
        // keeps its initial value.
        if (info->monitor_of_sink != PA_INVALID_INDEX && info->monitor_of_sink_name)
            device.monitorOf = info->monitor_of_sink_name;
        static_cast<std::vector<ServerDevice> *>(user)->push_back(device);
    };
    return Finish(pa_context_get_source_info_list(m_context, onInfo, &sources));
}
