/*
 * Backs the player tests with a record of what a player sent and with helpers that build or
 * dissect files. The player's thread appends to the record under one mutex and signals a condition
 * variable; the test thread waits there for a number of packets or finished runs and then reads
 * copies. RecordingPlayer ties the two together by attaching the recorder when it is built and
 * reporting after each pass of the base class's loop. The file helpers make the input and work out
 * the chunks a player should deliver from it.
 */
#include "PlayerTestSupport.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "ZRBase/Packet.h"

namespace playertest {

int PacketRecorder::OnPacket(CZRObject *pSender, uint32_t nEvent, void *pParam1, void *pParam2)
{
    SeenPacket seen = SeenPacket::Of(pSender, nEvent, static_cast<const CPacket *>(pParam1), pParam2);

    size_t nIndex;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The size before the push is this packet's 0-based number, so the first one gets 0.
        nIndex = m_packets.size();
        m_packets.push_back(std::move(seen));
        m_bInHandler = true;
    }
    m_cv.notify_all();
    // Runs with the mutex free, so the callback may call PacketCount or InHandler without locking
    // itself out. The packet is already recorded and waiters are already woken, so a test can
    // catch the player while it is still in here.
    if (onPacket)
        onPacket(nIndex);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bInHandler = false;
    }
    return 0;
}

void PacketRecorder::RunReturned()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_nRuns;
    }
    m_cv.notify_all();
}

bool PacketRecorder::WaitForPackets(size_t n)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // The condition is tested before the first wait, so packets that came earlier count too. Gives
    // false when the limit passes first.
    return m_cv.wait_for(lock, WAIT_LIMIT, [&] { return m_packets.size() >= n; });
}

bool PacketRecorder::WaitForRuns(size_t n)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_cv.wait_for(lock, WAIT_LIMIT, [&] { return m_nRuns >= n; });
}

std::vector<SeenPacket> PacketRecorder::Packets()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_packets;
}

size_t PacketRecorder::PacketCount()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_packets.size();
}

bool PacketRecorder::InHandler()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bInHandler;
}

RecordingPlayer::RecordingPlayer(PacketRecorder &recorder) : m_pRecorder(&recorder)
{
    Attach(&recorder, ZR_HANDLER(&PacketRecorder::OnPacket));
}

RecordingPlayer::~RecordingPlayer()
{
    Stop();
    ThreadStop();
}

int RecordingPlayer::OnThread()
{
    const int nResult = AudioMp3::OnThread();
    // Reported only after the base loop is over, so packets it committed are in the record before
    // WaitForRuns sees this run.
    m_pRecorder->RunReturned();
    return nResult;
}

Bytes ReadFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened gives an empty result, the same as an empty file.
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string &path, const Bytes &bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteWav(const std::string &path, uint32_t nRate, const std::vector<int16_t> &samples)
{
    Bytes wav;
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wav.push_back(uint8_t(v >> (8 * i))); };
    auto put16 = [&](uint16_t v) { wav.push_back(uint8_t(v)); wav.push_back(uint8_t(v >> 8)); };
    auto tag = [&](const char *p) { for (int i = 0; i < 4; ++i) wav.push_back(uint8_t(p[i])); };
    // With 100 samples nData is 200 and the RIFF size is 236: the 36 header bytes that follow the
    // size field, plus the data.
    const uint32_t nData = static_cast<uint32_t>(2 * samples.size());
    tag("RIFF"), put32(36 + nData), tag("WAVE");
    tag("fmt "), put32(16), put16(1), put16(1), put32(nRate), put32(2 * nRate), put16(2), put16(16);
    tag("data"), put32(nData);
    for (int16_t sample : samples)
        put16(static_cast<uint16_t>(sample));
    WriteFile(path, wav);
}

void WriteSweepWav(const std::string &path, double seconds, double f0, double f1)
{
    const size_t nSamples = static_cast<size_t>(seconds * 8000);
    std::vector<int16_t> samples(nSamples);
    double phase = 0;
    for (size_t i = 0; i < nSamples; ++i) {
        // The phase is summed step by step, so the changing frequency causes no jump in the wave.
        // Over one second from 100 to 300 Hz, sample 4000 advances by 200 Hz.
        phase += 2 * 3.14159265358979323846 * (f0 + (f1 - f0) * double(i) / double(nSamples)) / 8000;
        samples[i] = static_cast<int16_t>(16000 * sin(phase));
    }
    WriteWav(path, 8000, samples);
}

Bytes NoiseBytes(size_t n, uint32_t seed)
{
    // Bytes below 0x49 ('I') are never 0xFF nor start "ID3", so nothing in the noise looks
    // like a header to a reader that searched for one.
    std::mt19937 random(seed);
    Bytes bytes(n);
    for (auto &byte : bytes)
        byte = static_cast<uint8_t>(random() % 0x49);
    return bytes;
}

bool RunCommand(const std::string &command) { return std::system(command.c_str()) == 0; }

std::vector<Bytes> ExpectedChunks(const Bytes &file, size_t nFrameOffset, size_t nChunk)
{
    std::vector<Bytes> chunks;
    // The 4 skipped bytes are the frame header. With offset 0, chunks of 100 and a file of 250
    // bytes, chunks start at 4 and 104; the last 46 bytes are dropped. nChunk must be above zero
    // for the loop to advance.
    for (size_t nAt = nFrameOffset + 4; nAt + nChunk <= file.size(); nAt += nChunk)
        chunks.emplace_back(file.begin() + static_cast<ptrdiff_t>(nAt),
                            file.begin() + static_cast<ptrdiff_t>(nAt + nChunk));
    return chunks;
}

long FirstMismatch(const Bytes &a, const Bytes &b)
{
    const size_t nCommon = std::min(a.size(), b.size());
    for (size_t i = 0; i < nCommon; ++i)
        if (a[i] != b[i])
            return static_cast<long>(i);
    return a.size() == b.size() ? -1 : static_cast<long>(nCommon);
}

size_t FrameOffsetOf(const Bytes &file)
{
    if (file.size() < 10 || memcmp(file.data(), "ID3", 3) != 0)
        return 0;
    // The tag size holds 7 bits per byte and leaves out its own 10-byte header: size bytes 0, 0,
    // 2, 1 mean 257, so the frame starts at 267.
    return 10 + ((size_t(file[6]) << 21) | (size_t(file[7]) << 14) | (size_t(file[8]) << 7) | size_t(file[9]));
}

} // namespace playertest
