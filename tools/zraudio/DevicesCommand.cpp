// `zraudio devices`: the names that -d and --source take, with what the server (or ALSA's
// configuration) says of them.
#include <string.h>

#include <algorithm>

#include "AlsaQuery.h"
#include "Commands.h"
#include "DeviceBackend.h"
#include "ServerQuery.h"
#include "SoundServer.h"

namespace {

using Json = nlohmann::ordered_json;

struct DeviceList {
    ServerInfo server;
    std::vector<ServerDevice> sinks;
    std::vector<ServerDevice> sources;
};

// The sound server's sinks and sources: what -d and --source name with the sound-server
// backend.
bool ListServerDevices(DeviceList &list, std::string &error)
{
    ServerQuery query;
    if (!query.Connect()) {
        error = NoServerAdvice(query.Error());
        return false;
    }
    if (!query.Info(list.server) || !query.Sinks(list.sinks) || !query.Sources(list.sources)) {
        error = "the sound server did not answer when asked for its devices: is it hung?";
        return false;
    }
    return true;
}

// ALSA's PCMs, as sinks (playback) and sources (capture): what -d and --source name with the
// ALSA backend. The configuration's hints list them; the one the module opens without -d comes
// first, listed or not, so that the default is always there.
void ListAlsaDevices(DeviceList &list)
{
    list.server.name = AlsaQuery::Version();
    list.server.defaultSink = AlsaDefaultName(false);
    list.server.defaultSource = AlsaDefaultName(true);
    const std::vector<AlsaDevice> devices = AlsaQuery::Devices();
    for (const bool capture : {false, true}) {
        std::vector<ServerDevice> &out = capture ? list.sources : list.sinks;
        const std::string &defaultName = capture ? list.server.defaultSource : list.server.defaultSink;
        out.push_back({defaultName, "", "", 0, 0, ""});
        for (const AlsaDevice &device : devices) {
            if (!(capture ? device.capture : device.playback))
                continue;
            if (device.name == defaultName)
                out.front().description = device.description;
            else
                out.push_back({device.name, device.description, "", 0, 0, ""});
        }
    }
}

// A name or text the server did not give is unknown: null.
Json NameOrNull(const std::string &name) { return name.empty() ? Json(nullptr) : Json(name); }

Json DevicesJson(const std::vector<ServerDevice> &devices, const std::string &defaultName, bool sources)
{
    Json list = Json::array();
    for (const ServerDevice &device : devices) {
        // ALSA's PCMs have no format of their own until one is asked for: unknown.
        const bool bFormat = device.rate != 0;
        Json entry = {{"name", device.name},
                      {"description", NameOrNull(device.description)},
                      {"sample_format", NameOrNull(device.sampleFormat)},
                      {"rate_hz", bFormat ? Json(device.rate) : Json(nullptr)},
                      {"channels", bFormat ? Json(device.channels) : Json(nullptr)},
                      {"default", device.name == defaultName}};
        if (sources)
            entry["monitor_of"] = NameOrNull(device.monitorOf);
        list.push_back(std::move(entry));
    }
    return list;
}

// "sink    zr_test   s16le 1ch 8000Hz  Null Output (default)": the kind and the name come
// first, as words of their own (a device's name holds no space), for people and scripts alike.
void WriteLines(Console &console, const char *kind, const std::vector<ServerDevice> &devices,
                const std::string &defaultName, size_t nameWidth)
{
    for (const ServerDevice &device : devices) {
        std::string format = device.rate == 0 ? "ALSA PCM"
                                              : device.sampleFormat + " " + std::to_string(device.channels) + "ch " +
                                                    std::to_string(device.rate) + "Hz";
        std::string line = std::string(kind) + std::string(8 - strlen(kind), ' ') + device.name +
                           std::string(nameWidth + 2 - device.name.size(), ' ') + format +
                           std::string(format.size() < 18 ? 18 - format.size() : 1, ' ') + device.description;
        if (device.name == defaultName)
            line.erase(line.find_last_not_of(' ') + 1).append(" (default)");
        console.Data(line);
    }
}

void ReportDevices(Console &console, const DeviceList &list)
{
    size_t nameWidth = 0;
    for (const auto *devices : {&list.sinks, &list.sources}) {
        for (const ServerDevice &device : *devices)
            nameWidth = std::max(nameWidth, device.name.size());
    }
    WriteLines(console, "sink", list.sinks, list.server.defaultSink, nameWidth);
    WriteLines(console, "source", list.sources, list.server.defaultSource, nameWidth);
    console.JsonResult("server", list.server.name + (list.server.version.empty() ? "" : " " + list.server.version));
    console.JsonResult("default_sink", NameOrNull(list.server.defaultSink));
    console.JsonResult("default_source", NameOrNull(list.server.defaultSource));
    console.JsonResult("sinks", DevicesJson(list.sinks, list.server.defaultSink, false));
    console.JsonResult("sources", DevicesJson(list.sources, list.server.defaultSource, true));
}

} // namespace

int RunDevices(Module &, Console &console, const Args &args)
{
    if (!args.Positional().empty())
        throw UsageError("devices takes no arguments");
    const DeviceBackend backend = ChosenBackend();
    if (backend == DeviceBackend::Simulated) {
        // The same keys, so that a script reads the object the same way.
        console.Note("the simulated devices (ZRAUDIO_WAVE_BACKEND=virtual) have no names: -d and --source are not "
                     "used");
        for (const char *key : {"server", "default_sink", "default_source"})
            console.JsonResult(key, nullptr);
        console.JsonResult("sinks", Json::array());
        console.JsonResult("sources", Json::array());
        return 0;
    }
    DeviceList list;
    std::string error;
    if (backend == DeviceBackend::Alsa) {
        ListAlsaDevices(list);
    } else if (!ListServerDevices(list, error)) {
        console.Fail(error);
        return 1;
    }
    ReportDevices(console, list);
    return 0;
}
