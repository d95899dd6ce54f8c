#include "SoundServer.h"

#include <string>

#include "ServerQuery.h"
#include "testkit/PulseServer.h"

namespace {

// The server is up in tens of milliseconds; this is for a machine under heavy load.
constexpr auto kStartLimit = std::chrono::seconds(20);
// The demo's sink: what it plays, it records from this sink's monitor.
constexpr const char *kDemoSink = "zraudio_demo";

// The server's log goes with its folder; errors show its end.
std::string LogTail(const std::string &log)
{
    constexpr size_t kTailBytes = 2000;
    return log.size() > kTailBytes ? log.substr(log.size() - kTailBytes) : log;
}

} // namespace

SoundServer::SoundServer() = default;
SoundServer::~SoundServer() = default;

SoundServer::Probe SoundServer::Ask(bool once)
{
    ServerQuery query;
    return query.Connect(!once) ? Probe::Answers : Probe::Silent;
}

bool SoundServer::Check(const Device &sink, const Device &source, std::string &error)
{
    ServerQuery query;
    if (!query.Connect()) {
        error = NoServerAdvice(query.Error());
        return false;
    }
    const auto missing = [](const Device &device, const char *pszKind) {
        const std::string list = "`zraudio devices` lists them";
        if (device.fromEnvironment)
            return std::string(device.variable) + "=" + device.name + " names no " + pszKind +
                   " of the sound server: " + list + " (or unset " + device.variable + " for the default)";
        return "the sound server has no " + std::string(pszKind) + " named \"" + device.name + "\": " + list;
    };
    if (!sink.name.empty() && !query.HasSink(sink.name)) {
        error = missing(sink, "sink");
        return false;
    }
    if (!source.name.empty() && !query.HasSource(source.name)) {
        error = missing(source, "source");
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
    // The server and its clients get a home, configuration and runtime folder of their own, so
    // nothing of the user's sound setup is read or changed: in the temporary folder, or in /tmp
    // when that name is too long for a socket path. Whether it answers is libpulse's to say, as
    // for any server the tool uses.
    zrtest::PulseServerOptions options;
    options.sinkName = kDemoSink;
    options.folderName = "zraudio-demo";
    options.startLimit = kStartLimit;
    options.answers = [] {
        ServerQuery query;
        return query.Connect();
    };
    m_private = std::make_unique<zrtest::PulseServer>(std::move(options));
    if (m_private->Start())
        return true;
    switch (m_private->Failure()) {
    case zrtest::StartFailure::Setup:
        error = "cannot set up the private sound server: " + m_private->Error();
        break;
    case zrtest::StartFailure::NotInstalled:
        error = "cannot start pulseaudio: is it installed? (scripts/setup installs it)";
        break;
    case zrtest::StartFailure::CannotRun:
        error = "cannot start pulseaudio (scripts/setup installs it)";
        break;
    case zrtest::StartFailure::Exited:
        error = "the private sound server exited at once; it said:\n" + LogTail(m_private->Log());
        break;
    case zrtest::StartFailure::None:
    case zrtest::StartFailure::NoAnswer:
        error = "the private sound server did not answer within " + std::to_string(kStartLimit.count()) +
                " s; it said:\n" + LogTail(m_private->Log());
        break;
    }
    return false;
}

void SoundServer::Stop()
{
    m_private.reset();
}

bool SoundServer::Private() const
{
    return m_private && m_private->Running();
}

std::string NoServerAdvice(const std::string &reason)
{
    return "no sound server answers (" + reason + "): start one (pulseaudio --start, or PipeWire's "
           "pipewire-pulse), check PULSE_SERVER, or run `zraudio demo`, which brings its own";
}
