#include "FileStreamer.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "Interrupt.h"
#include "PacketSink.h"
#include "SoundFile.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each packet is 40 ms of audio.
constexpr double kPacketSeconds = 0.040;
// The player sends its first packet as soon as its thread runs; a loaded machine may take a
// few seconds. Only a file whose header the player rejects comes near this.
constexpr auto kFirstPacketLimit = std::chrono::seconds(10);
// Packets come every 40 ms; a gap this long means the player has stopped before the end.
constexpr auto kStallLimit = std::chrono::seconds(10);
constexpr size_t kId3HeaderBytes = 10;
constexpr size_t kFrameHeaderBytes = 4;

struct Mp3Layout {
    uint64_t size = 0;
    uint64_t frameOffset = 0; // where the first frame header is, after any ID3v2 tag
    uint8_t header[kFrameHeaderBytes] = {};
};

// Reads where the audio starts as the player does: after an ID3v2 tag of the size its header
// gives, the first frame header, which must begin with the 11-bit sync word.
bool ReadMp3Layout(const std::string &path, Mp3Layout &layout)
{
    std::ifstream file(path, std::ios::binary);
    uint8_t tag[kId3HeaderBytes] = {};
    if (!file.read(reinterpret_cast<char *>(tag), sizeof tag))
        return false;
    file.seekg(0, std::ios::end);
    layout.size = static_cast<uint64_t>(file.tellg());
    if (tag[0] == 'I' && tag[1] == 'D' && tag[2] == '3') {
        // "Synchsafe": four bytes of seven bits, most significant first.
        layout.frameOffset = kId3HeaderBytes + ((uint64_t(tag[6] & 0x7F) << 21) | (uint64_t(tag[7] & 0x7F) << 14) |
                                                (uint64_t(tag[8] & 0x7F) << 7) | uint64_t(tag[9] & 0x7F));
    }
    file.seekg(static_cast<std::streamoff>(layout.frameOffset));
    if (!file.read(reinterpret_cast<char *>(layout.header), sizeof layout.header))
        return false;
    return layout.header[0] == 0xFF && (layout.header[1] & 0xE0) == 0xE0;
}

bool IsWavName(const std::string &path)
{
    return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".wav") == 0;
}

// Changes the working folder for the life of the object.
class FolderVisit {
public:
    FolderVisit() = default;
    ~FolderVisit()
    {
        if (!m_home.empty() && chdir(m_home.c_str()) != 0)
            fprintf(stderr, "zraudio: cannot return to %s\n", m_home.c_str());
    }
    bool Enter(const std::string &dir)
    {
        std::error_code failure;
        std::string home = std::filesystem::current_path(failure).string();
        if (failure || chdir(dir.c_str()) != 0)
            return false;
        m_home = home;
        return true;
    }

private:
    std::string m_home;
};

// A temporary folder, removed with what is in it.
class TempFolder {
public:
    ~TempFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    bool Make()
    {
        std::error_code failure;
        std::string base = std::filesystem::temp_directory_path(failure).string();
        if (failure)
            base = "/tmp";
        std::string templ = base + "/zraudio-stream-XXXXXX";
        if (!mkdtemp(templ.data()))
            return false;
        m_path = templ;
        return true;
    }
    const std::string &Path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace

bool StreamFile(Module &module, const std::string &path, bool keepBytes,
                const std::function<void(double, double)> &progress, StreamOutcome &outcome, std::string &error)
{
    std::error_code failure;
    std::string absolute = std::filesystem::absolute(path, failure).string();
    if (failure || access(absolute.c_str(), R_OK) != 0) {
        error = "cannot open " + path + ": " + strerror(errno ? errno : ENOENT);
        return false;
    }
    bool wav = IsWavName(path);
    Mp3Layout layout;
    if (wav) {
        if (!CanReadSoundFile(absolute, error)) {
            error += "; the file player converts WAV files that libsndfile reads";
            return false;
        }
    } else if (!ReadMp3Layout(absolute, layout)) {
        error = path + " is not an MP3 file (no MPEG audio frame at its start, after any ID3v2 tag); "
                       "the file player takes MP3 files and WAV files named *.wav";
        return false;
    }
    IZRAudioWavPlay *player = module.Get<IZRAudioWavPlay>("IZRAudioWavPlay");
    if (!player) {
        error = "the module offers no file player";
        return false;
    }

    // The player converts a WAV file into "tmp.mp3" of the current folder, and its thread opens
    // that name later: the whole run stays in a temporary folder so no file of the user's is
    // overwritten.
    TempFolder temp;
    FolderVisit visit;
    if (wav && !(temp.Make() && visit.Enter(temp.Path()))) {
        error = "cannot make a temporary folder for the WAV conversion";
        delete player;
        return false;
    }
    PacketSink sink;
    sink.keepBytes = keepBytes;
    player->Attach(&sink, ZR_HANDLER(&PacketSink::OnFrame));
    auto start = Clock::now();
    player->Start(CZRString(absolute.c_str())); // a WAV file is converted before this returns
    bool ok = true;
    if (wav && !ReadMp3Layout(temp.Path() + "/tmp.mp3", layout)) {
        error = path + " could not be converted to MP3 (is it a sound file libsndfile reads?)";
        ok = false;
    } else if (sink.WaitFor(1, kFirstPacketLimit) == 0) {
        error = path + " gave no packets: the player did not take its first frame header (an MPEG audio "
                       "frame of a known bitrate)";
        ok = false;
    }
    if (ok) {
        outcome.packetBytes = sink.LastLength();
        uint64_t audio = layout.size - layout.frameOffset - kFrameHeaderBytes;
        outcome.expected = outcome.packetBytes ? static_cast<size_t>(audio / outcome.packetBytes) : 0;
        double total = static_cast<double>(outcome.expected) * kPacketSeconds;
        size_t last = 0;
        auto lastChange = Clock::now();
        while (sink.Count() < outcome.expected) {
            if (Interrupted()) {
                outcome.interrupted = true;
                break;
            }
            sink.WaitFor(last + 1, std::chrono::milliseconds(100));
            size_t count = sink.Count();
            auto now = Clock::now();
            if (count != last) {
                last = count;
                lastChange = now;
            } else if (now - lastChange >= kStallLimit) {
                error = "the stream of " + path + " stopped after " + std::to_string(count) + " of " +
                        std::to_string(outcome.expected) + " packets";
                ok = false;
                break;
            }
            if (progress)
                progress(static_cast<double>(count) * kPacketSeconds, total);
        }
    }
    player->Stop();
    player->Detach(&sink, ZR_HANDLER(&PacketSink::OnFrame));
    player->Release();
    delete player; // file players are the holder's to destroy
    outcome.packets = sink.Count();
    std::vector<PacketSink::Arrival> arrivals = sink.Arrivals();
    outcome.seconds = arrivals.empty() ? 0 : std::chrono::duration<double>(arrivals.back().time - start).count();
    if (keepBytes && outcome.packets > 0) {
        outcome.bytes.assign(layout.header, layout.header + kFrameHeaderBytes);
        std::vector<uint8_t> bytes = sink.Bytes();
        outcome.bytes.insert(outcome.bytes.end(), bytes.begin(), bytes.end());
    }
    return ok;
}
