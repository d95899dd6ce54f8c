#include "AlsaQuery.h"

#include <alsa/asoundlib.h>

namespace {

void DiscardMessage(const char *, int, const char *, int, const char *, ...) {}

// alsa-lib's error handler is the process's: set for the question, then back to its default.
class QuietAlsa {
public:
    QuietAlsa() { snd_lib_error_set_handler(DiscardMessage); }
    ~QuietAlsa() { snd_lib_error_set_handler(nullptr); }
    QuietAlsa(const QuietAlsa &) = delete;
    QuietAlsa &operator=(const QuietAlsa &) = delete;
};

std::string Hint(const void *hint, const char *field)
{
    char *value = snd_device_name_get_hint(hint, field);
    if (!value)
        return "";
    std::string text = value;
    free(value);
    return text;
}

} // namespace

bool AlsaQuery::Opens(const std::string &name, bool capture, std::string &error)
{
    const QuietAlsa quiet;
    snd_pcm_t *pcm = nullptr;
    const int result = snd_pcm_open(&pcm, name.c_str(), capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                                    SND_PCM_NONBLOCK);
    if (result < 0) {
        error = snd_strerror(result);
        return false;
    }
    snd_pcm_close(pcm);
    return true;
}

std::vector<AlsaDevice> AlsaQuery::Devices()
{
    const QuietAlsa quiet;
    std::vector<AlsaDevice> devices;
    void **hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0)
        return devices;
    for (void **hint = hints; *hint; ++hint) {
        AlsaDevice device;
        device.name = Hint(*hint, "NAME");
        if (device.name.empty())
            continue;
        std::string description = Hint(*hint, "DESC");
        for (size_t at = description.find('\n'); at != std::string::npos; at = description.find('\n', at))
            description.replace(at, 1, ", ");
        device.description = description;
        // No IOID: both directions.
        const std::string direction = Hint(*hint, "IOID");
        device.playback = direction != "Input";
        device.capture = direction != "Output";
        devices.push_back(std::move(device));
    }
    snd_device_name_free_hint(hints);
    return devices;
}

std::string AlsaQuery::Version() { return std::string("ALSA library ") + snd_asoundlib_version(); }
