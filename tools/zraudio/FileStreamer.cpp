#include "FileStreamer.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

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
constexpr size_t kFrameHeaderBytes = 4;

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

bool StreamFile(Module &module, const std::string &path, RecordingFile *output,
                const std::function<void(const StreamOutcome &)> &started,
                const std::function<void(double, double)> &progress, StreamOutcome &outcome, std::string &error)
{
    std::error_code failure;
    std::string absolute = std::filesystem::absolute(path, failure).string();
    if (failure || access(absolute.c_str(), R_OK) != 0) {
        error = "cannot open " + path + ": " + strerror(errno ? errno : ENOENT);
        return false;
    }
    bool wav = IsWavName(path);
    Mp3Info &layout = outcome.mp3;
    if (wav) {
        if (!CanReadSoundFile(absolute, error)) {
            error += "; the file player converts WAV files that libsndfile reads";
            return false;
        }
    } else if (!ReadMp3Info(absolute, layout, error)) {
        error = path + " is not an MP3 file (libmpg123 finds no MPEG audio frame in it); "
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
    sink.keepBytes = output != nullptr;
    sink.keepArrivals = false;
    player->Attach(&sink, ZR_HANDLER(&PacketSink::OnFrame));
    auto start = Clock::now();
    player->Start(CZRString(absolute.c_str())); // a WAV file is converted before this returns
    bool ok = true;
    std::string ignored;
    if (wav && !ReadMp3Info(temp.Path() + "/tmp.mp3", layout, ignored)) {
        error = path + " could not be converted to MP3 (is it a sound file libsndfile reads?)";
        ok = false;
    } else if (sink.WaitFor(1, kFirstPacketLimit) == 0) {
        error = path + " gave no packets: the player did not take its first frame header (an MPEG audio "
                       "frame of a known bitrate)";
        ok = false;
    }
    // Written as it comes: the stream's bytes are never all in memory.
    auto drain = [&]() {
        std::vector<uint8_t> bytes = sink.TakeBytes();
        if (ok && output && !bytes.empty() && !output->Append(bytes.data(), bytes.size(), error))
            ok = false;
    };
    if (ok && output && !output->Append(layout.header, kFrameHeaderBytes, error))
        ok = false;
    if (ok) {
        outcome.packetBytes = sink.LastLength();
        uint64_t audio = layout.size - layout.frameOffset - kFrameHeaderBytes;
        outcome.expected = outcome.packetBytes ? static_cast<size_t>(audio / outcome.packetBytes) : 0;
        double total = static_cast<double>(outcome.expected) * kPacketSeconds;
        if (started)
            started(outcome);
        size_t last = 0;
        auto lastChange = Clock::now();
        while (ok && sink.Count() < outcome.expected) {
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
            drain();
            if (progress)
                progress(static_cast<double>(count) * kPacketSeconds, total);
        }
    }
    player->Stop();
    player->Detach(&sink, ZR_HANDLER(&PacketSink::OnFrame));
    player->Release();
    delete player; // file players are the holder's to destroy
    drain();
    outcome.packets = sink.Count();
    outcome.seconds = outcome.packets == 0 ? 0 : std::chrono::duration<double>(sink.LastArrival() - start).count();
    return ok;
}
