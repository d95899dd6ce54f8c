#include "FileStreamer.h"

#include <errno.h>
#include <string.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "AudioCodec.h"
#include "Interrupt.h"
#include "ModuleFormat.h"
#include "PacketSink.h"
#include "SoundFile.h"
#include "testkit/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

// The player sends its first packet as soon as its thread runs; a loaded machine may take a
// few seconds. Only a file whose header the player rejects comes near this.
constexpr auto kFirstPacketLimit = std::chrono::seconds(10);
// Packets come every 40 ms; a gap this long means the player has stopped before the end.
constexpr auto kStallLimit = std::chrono::seconds(10);
constexpr size_t kFrameHeaderBytes = 4;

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

// The file as the player will take it, by its absolute path: readable, and a WAV file that
// libsndfile reads or an MP3 file whose layout `layout` gets. False with `error` saying what to do.
bool CheckFile(const std::string &path, bool wav, std::string &absolute, Mp3Info &layout, std::string &error)
{
    std::error_code failure;
    absolute = std::filesystem::absolute(path, failure).string();
    if (failure || access(absolute.c_str(), R_OK) != 0) {
        error = "cannot open " + path + ": " + strerror(errno ? errno : ENOENT);
        return false;
    }
    if (wav) {
        if (CanReadSoundFile(absolute, error))
            return true;
        error += "; the file player converts WAV files that libsndfile reads";
        return false;
    }
    if (ReadMp3Info(absolute, layout, error))
        return true;
    error = path + " is not an MP3 file (libmpg123 finds no MPEG audio frame in it); "
                   "the file player takes MP3 files and WAV files named *.wav";
    return false;
}

// Why a conversion that libsndfile could read the input of (CheckFile said so) failed, as far as
// the tool can tell: the converter reports no cause, but a write that found the file system
// full leaves ENOSPC behind on this thread, and a file system that is full stays so.
std::string ConversionFailure(const std::string &folder, int startErrno)
{
    constexpr unsigned long long kFullBytes = 64 * 1024;
    struct statvfs fs {};
    const bool known = statvfs(folder.c_str(), &fs) == 0;
    const unsigned long long freeBytes = known ? static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize : 0;
    if (startErrno == ENOSPC || startErrno == EDQUOT || (known && freeBytes < kFullBytes))
        return ": no space left in the temporary folder " + folder + " (" + std::to_string(freeBytes / 1024) +
               " KB free; " + strerror(ENOSPC) + "): make room there, or set TMPDIR to a folder with room";
    return " (is it a sound file libsndfile reads?)";
}

// One run of the player, attached to a sink of its packets for the life of the object. A step
// that fails says why in the run's error and leaves the run failed; the packets that came are
// counted all the same.
class PlayerRun {
public:
    PlayerRun(IZRAudioWavPlay *player, const StreamWatch &watch, StreamOutcome &outcome, std::string &error)
        : m_player(player), m_watch(watch), m_outcome(outcome), m_error(error)
    {
        m_sink.keepBytes = watch.output != nullptr;
        m_sink.keepArrivals = false;
        m_player->Attach(&m_sink, ZR_HANDLER(&PacketSink::OnFrame));
    }
    ~PlayerRun()
    {
        m_player->Stop();
        m_player->Detach(&m_sink, ZR_HANDLER(&PacketSink::OnFrame));
        m_player->Release();
        delete m_player; // file players are the holder's to destroy
        Drain();
        m_outcome.packets = m_sink.Count();
        m_outcome.seconds =
            m_outcome.packets == 0 ? 0 : std::chrono::duration<double>(m_sink.LastArrival() - m_start).count();
    }
    PlayerRun(const PlayerRun &) = delete;
    PlayerRun &operator=(const PlayerRun &) = delete;

    // Starts the player and waits for its first packet; `converted` is where a WAV file's
    // conversion lands, whose layout then replaces the file's.
    bool Start(const std::string &path, const std::string &absolute, const std::optional<std::string> &converted)
    {
        Mp3Info &layout = m_outcome.mp3;
        m_start = Clock::now();
        errno = 0;
        m_player->Start(CZRString(absolute.c_str())); // a WAV file is converted before this returns
        const int startErrno = errno;
        std::string ignored;
        if (converted && !ReadMp3Info(*converted, layout, ignored))
            return Fail(path + " could not be converted to MP3" +
                        ConversionFailure(std::filesystem::path(*converted).parent_path().string(), startErrno));
        if (m_sink.WaitFor(1, kFirstPacketLimit) == 0)
            return Fail(path + " gave no packets: the player did not take its first frame header (an MPEG audio "
                               "frame of a known bitrate)");
        if (m_watch.output && !m_watch.output->Append(layout.header, kFrameHeaderBytes, m_error))
            return Fail(m_error);
        m_outcome.packetBytes = m_sink.LastLength();
        const uint64_t audio = layout.size - layout.frameOffset - kFrameHeaderBytes;
        m_outcome.expected = m_outcome.packetBytes ? static_cast<size_t>(audio / m_outcome.packetBytes) : 0;
        if (m_watch.started)
            m_watch.started(m_outcome);
        return true;
    }

    // Waits for the rest of the packets, writing them out as they come; ends early on Ctrl-C
    // (still true) or when the stream stalls.
    bool Follow(const std::string &path)
    {
        const double total = static_cast<double>(m_outcome.expected) * kFilePacketSeconds;
        size_t last = 0;
        auto lastChange = Clock::now();
        while (m_ok && m_sink.Count() < m_outcome.expected) {
            if (Interrupted()) {
                m_outcome.interrupted = true;
                break;
            }
            m_sink.WaitFor(last + 1, std::chrono::milliseconds(100));
            const size_t count = m_sink.Count();
            const auto now = Clock::now();
            if (count != last) {
                last = count;
                lastChange = now;
            } else if (now - lastChange >= kStallLimit) {
                return Fail("the stream of " + path + " stopped after " + std::to_string(count) + " of " +
                            std::to_string(m_outcome.expected) + " packets");
            }
            Drain();
            if (m_watch.progress)
                m_watch.progress(static_cast<double>(count) * kFilePacketSeconds, total);
        }
        return m_ok;
    }

private:
    bool Fail(const std::string &error)
    {
        m_error = error;
        m_ok = false;
        return false;
    }

    // Written as it comes: the stream's bytes are never all in memory.
    void Drain()
    {
        std::vector<uint8_t> bytes = m_sink.TakeBytes();
        if (m_ok && m_watch.output && !bytes.empty() && !m_watch.output->Append(bytes.data(), bytes.size(), m_error))
            m_ok = false;
    }

    IZRAudioWavPlay *m_player;
    const StreamWatch &m_watch;
    StreamOutcome &m_outcome;
    std::string &m_error;
    PacketSink m_sink;
    Clock::time_point m_start{};
    bool m_ok = true;
};

} // namespace

bool RunFilePlayer(Module &module, const std::string &path, const StreamWatch &watch, StreamOutcome &outcome,
                   std::string &error)
{
    const bool wav = IsWavName(path);
    std::string absolute;
    if (!CheckFile(path, wav, absolute, outcome.mp3, error))
        return false;
    IZRAudioWavPlay *player = module.Get<IZRAudioWavPlay>("IZRAudioWavPlay");
    if (!player) {
        error = "the module offers no file player";
        return false;
    }
    // The player converts a WAV file into "tmp.mp3" of the current folder, and its thread opens
    // that name later: the whole run stays in a temporary folder so no file of the user's is
    // overwritten.
    std::optional<zrtest::CTempDir> temp;
    FolderVisit visit;
    std::optional<std::string> converted;
    if (wav) {
        std::string why;
        temp.emplace("zraudio-stream", why);
        if (temp->Path().empty() || !visit.Enter(temp->Path())) {
            error = "cannot make a temporary folder for the WAV conversion";
            delete player;
            return false;
        }
        converted = *temp / "tmp.mp3";
    }
    PlayerRun run(player, watch, outcome, error);
    return run.Start(path, absolute, converted) && run.Follow(path);
}
