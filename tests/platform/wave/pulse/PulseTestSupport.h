// What the sound-server backend tests share: a record of a device's events to wait on, and
// signals whose samples can be recognised after a trip through the server. The server plays
// in real time, so these tests wait for events, with limits that only keep a broken run from
// hanging the suite.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "WaveBackend.h"
#include "testkit/PulseServer.h"
#include "testkit/WaitUntil.h"

namespace pulsetest {

constexpr DWORD kBufferBytes = 960; // 60 ms, as the capture and playback queue them
constexpr size_t kBufferSamples = kBufferBytes / 2;
constexpr size_t kRate = 8000;
constexpr auto kLimit = zrtest::kWaitLimit;
// Between looks at what the server or the backend say, for waits that ask them (WaitUntil).
constexpr std::chrono::milliseconds kPoll{10};
using zrtest::WaitUntil;

WAVEFORMATEX Format();

// Events of one backend device. They come on the backend's thread; the test thread waits.
class CDeviceEvents final : public zrwave::IWaveDeviceEvents {
public:
    void OnBufferDone(DWORD bytes) override;
    void OnDeviceLost() override;

    size_t Done();
    std::vector<DWORD> DoneBytes();
    int Lost();
    // False when the limit passed first.
    bool WaitDone(size_t count, std::chrono::milliseconds limit = kLimit);
    bool WaitLost(std::chrono::milliseconds limit = kLimit);
    // Returns after the next event, or after `limit`.
    void WaitAny(std::chrono::milliseconds limit);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<DWORD> m_vDone;
    int m_nLost = 0;
    uint64_t m_nEvents = 0;
};

// A 440 Hz tone at about a third of full scale with no zero sample, so that every sample of it
// is told apart from the silence the sink makes before, after and (if it runs dry) between.
std::vector<int16_t> Tone(size_t count);

// Samples 1, 2, ... kRampPeriod, 1, 2, ...: any stretch of it says where it came from.
constexpr int16_t kRampPeriod = 20000;
inline int16_t RampAt(uint64_t index) { return static_cast<int16_t>(index % kRampPeriod + 1); }
// The non-zero samples of `samples`, which must be one stretch of the ramp; counts them.
// False at the first sample that does not follow on.
bool IsRampStretch(const std::vector<int16_t> &samples, size_t *pnCount);

// Non-zero samples, in order: what was played, with the silence around it taken out.
std::vector<int16_t> NonZero(const std::vector<int16_t> &samples);

// The ramp in `samples` (silence taken out) was cut once, where from `nAtLeastBytes` to
// `nAtMostBytes` of it are missing: what a device that dropped sound after a stall leaves. A
// failure says where the stretches of the ramp began and ended.
::testing::AssertionResult CutOnce(const std::vector<int16_t> &samples, unsigned long nAtLeastBytes,
                                   unsigned long nAtMostBytes);

// An input device with a queue of buffers submitted at once, enough for the whole test, so
// that no sound is dropped for want of a buffer whatever the test thread does meanwhile.
class CRecording {
public:
    explicit CRecording(size_t nBuffers) : m_samples(nBuffers * kBufferSamples) {}
    // The device goes first: it records into the samples until it is closed.
    ~CRecording() { m_pDevice.reset(); }
    MMRESULT Open(UINT id = 0, zrwave::IWaveBackend *pBackend = zrwave::PulseBackend());
    // Submits every buffer, then starts.
    void Start();
    // The samples of the buffers done so far.
    std::vector<int16_t> Samples();

    CDeviceEvents m_events;
    std::unique_ptr<zrwave::IWaveDevice> m_pDevice;

private:
    std::vector<int16_t> m_samples;
};

// An output device that plays the ramp, kept a few buffers ahead by Feed.
class CRampPlayer {
public:
    // The device goes first: it plays from the ring until it is closed.
    ~CRampPlayer() { m_pDevice.reset(); }
    MMRESULT Open(zrwave::IWaveBackend *pBackend = zrwave::PulseBackend());
    // Tops the queue up to `nAhead` buffers.
    void Feed(size_t nAhead = 3);
    // Takes back every queued buffer, as the front does after a loss or a waveOutReset.
    void Reset();

    CDeviceEvents m_events;
    std::unique_ptr<zrwave::IWaveDevice> m_pDevice;

private:
    static constexpr size_t kRing = 16; // more than are ever queued
    std::vector<int16_t> m_ring = std::vector<int16_t>(kRing * kBufferSamples);
    size_t m_nSubmitted = 0; // since the last Reset
    size_t m_nDoneBefore = 0; // done events before the last Reset
    size_t m_nSlot = 0;
    uint64_t m_nNextSample = 0;
};

// Keeps the player fed until `done()` holds; false if the limit passed first.
template <typename F>
bool PlayUntil(CRampPlayer &player, F done)
{
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        player.Feed();
        player.m_events.WaitAny(std::chrono::milliseconds(20));
    }
    return true;
}

// Opens `player` on `pBackend`, then `recording` on the sink's monitor through the server's
// own backend, and starts recording: the loop most of these tests play the ramp through.
::testing::AssertionResult OpenRampLoop(CRampPlayer &player, CRecording &recording,
                                        zrwave::IWaveBackend *pBackend = zrwave::PulseBackend());

// Keeps the player fed until `nMore` samples of sound more than now have come back to
// `recording`: it plays again after what the test did. False if the limit passed first.
bool PlayUntilHeardMore(CRampPlayer &player, CRecording &recording, size_t nMore);

// Stops the server (SIGSTOP) for `length`, as a suspended sink or a stalled machine stops
// taking sound, then lets it go on; how long it was stopped, as this thread saw it.
std::chrono::milliseconds StallServer(zrtest::PulseServer &server, std::chrono::milliseconds length);

// Opens an input device as the capture thread does, again and again until it works; false if
// the limit passed first.
bool OpenUntil(CRecording &recording);

// At least `nSamples` of the ramp are in `recorded`, one unbroken stretch: bit for bit where
// the server plays at our rate, else (PipeWire resamples) as a ramp whose edges ring.
bool HeardRamp(const zrtest::PulseServer &server, const std::vector<int16_t> &recorded, size_t nSamples);

// A private server for each test, started before it, and the backend under test.
class CServerTest : public ::testing::Test {
protected:
    explicit CServerTest(std::string sinkName) : m_server(std::move(sinkName)) {}
    explicit CServerTest(zrtest::PulseServerOptions options) : m_server(std::move(options)) {}
    void SetUp() override { ASSERT_TRUE(m_server.Start()) << m_server.Error(); }

    zrtest::PulseServer m_server;
    zrwave::IWaveBackend *const m_pBackend = zrwave::PulseBackend();
};

} // namespace pulsetest
