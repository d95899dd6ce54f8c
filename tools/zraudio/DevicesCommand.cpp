// `zraudio devices`: the names that -d and --source take, with what the server says of them.
#include <string.h>

#include <algorithm>

#include "Commands.h"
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
// backend. A backend whose devices have names of their own (ALSA's PCMs, which -d names when
// ZRAUDIO_WAVE_BACKEND says so) lists them from a query of its own, beside this one.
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

// A name the server did not give is unknown: null.
Json NameOrNull(const std::string &name) { return name.empty() ? Json(nullptr) : Json(name); }

Json DevicesJson(const std::vector<ServerDevice> &devices, const std::string &defaultName, bool sources)
{
    Json list = Json::array();
    for (const ServerDevice &device : devices) {
        Json entry = {{"name", device.name},       {"description", device.description},
                      {"sample_format", device.sampleFormat}, {"rate_hz", device.rate},
                      {"channels", device.channels}, {"default", device.name == defaultName}};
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
        std::string spec = device.sampleFormat + " " + std::to_string(device.channels) + "ch " +
                           std::to_string(device.rate) + "Hz";
        std::string line = std::string(kind) + std::string(8 - strlen(kind), ' ') + device.name +
                           std::string(nameWidth + 2 - device.name.size(), ' ') + spec +
                           std::string(spec.size() < 18 ? 18 - spec.size() : 1, ' ') + device.description;
        console.Data(line + (device.name == defaultName ? " (default)" : ""));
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
    console.JsonResult("server", list.server.name + " " + list.server.version);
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
    if (SimulatedDevices()) {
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
    if (!ListServerDevices(list, error)) {
        console.Fail(error);
        return 1;
    }
    ReportDevices(console, list);
    return 0;
}
