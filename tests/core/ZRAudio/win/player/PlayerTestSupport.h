// What the file player tests share: a handler that records every packet, a player that also
// reports each run that returns, files in the tests' temporary folders, and the external tools
// that make and check real MP3 files.
#pragma once

#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "win/AudioMp3.h"
#include "testkit/SeenPacket.h"
#include "testkit/TempDir.h"

namespace playertest {

using zrtest::CCurrentDir;
using zrtest::CTempDir;
using zrtest::SeenPacket;

using Bytes = std::vector<uint8_t>;

// Long enough for a loaded machine; a passing test never waits this long.
constexpr std::chrono::seconds WAIT_LIMIT(20);

// Attached to a player's signal; records packets and the runs that return, and lets a test act
// from inside the commit of a packet.
class PacketRecorder : public CZRObject {
public:
    int OnPacket(CZRObject *pSender, uint32_t nEvent, void *pParam1, void *pParam2);
    void RunReturned();

    // Called on the player's thread, inside the commit, with the 0-based number of the packet.
    std::function<void(size_t)> onPacket;

    bool WaitForPackets(size_t n);
    bool WaitForRuns(size_t n);
    std::vector<SeenPacket> Packets();
    size_t PacketCount();
    bool InHandler();

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<SeenPacket> m_packets;
    size_t m_nRuns = 0;
    bool m_bInHandler = false;
};

// A player whose runs report to a recorder when they return, so that a test knows when a file
// that gives no packet has been dealt with.
class RecordingPlayer : public AudioMp3 {
public:
    explicit RecordingPlayer(PacketRecorder &recorder);
    // Ends the run before the recorder pointer goes: the run's last step uses it.
    ~RecordingPlayer() override;
    int OnThread() override;

private:
    PacketRecorder *m_pRecorder;
};

Bytes ReadFile(const std::string &path);
void WriteFile(const std::string &path, const Bytes &bytes);
// A 16-bit mono PCM WAV file of `samples` at `nRate` Hz, written byte by byte (no tool needed).
void WriteWav(const std::string &path, uint32_t nRate, const std::vector<int16_t> &samples);
// A WAV file, 8000 Hz mono, of a sine gliding from `f0` to `f1` Hz at half of full scale.
void WriteSweepWav(const std::string &path, double seconds, double f0, double f1);
// `n` bytes that no MPEG header or tag can be mistaken for, different for each seed.
Bytes NoiseBytes(size_t n, uint32_t seed);
// Runs a shell command; true when it exits with 0.
bool RunCommand(const std::string &command);

// The chunks of `file` that a player streams: `nChunk` bytes each, from the byte after the
// frame header at `nFrameOffset`, whole chunks only.
std::vector<Bytes> ExpectedChunks(const Bytes &file, size_t nFrameOffset, size_t nChunk);
// Index of the first byte where `a` and `b` differ (the shorter one's size when one is a
// prefix of the other), or -1 when they are equal: a mismatch reports where, not a byte dump.
long FirstMismatch(const Bytes &a, const Bytes &b);
// Offset of the first frame: past the ID3v2 tag that `file` starts with, else 0.
size_t FrameOffsetOf(const Bytes &file);

} // namespace playertest
