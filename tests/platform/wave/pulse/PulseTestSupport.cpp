#include "PulseTestSupport.h"

#include <math.h>

#include <algorithm>
#include <thread>

#include "testkit/SoundMatch.h"

namespace pulsetest {

WAVEFORMATEX Format()
{
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = kRate;
    format.nAvgBytesPerSec = kRate * 2;
    format.nBlockAlign = 2;
    format.wBitsPerSample = 16;
    return format;
}

void CDeviceEvents::OnBufferDone(DWORD bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vDone.push_back(bytes);
    ++m_nEvents;
    m_cv.notify_all();
}

void CDeviceEvents::OnDeviceLost()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_nLost;
    ++m_nEvents;
    m_cv.notify_all();
}

size_t CDeviceEvents::Done()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vDone.size();
}

std::vector<DWORD> CDeviceEvents::DoneBytes()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vDone;
}

int CDeviceEvents::Lost()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nLost;
}

bool CDeviceEvents::WaitDone(size_t count, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, limit, [&] { return m_vDone.size() >= count; });
}

bool CDeviceEvents::WaitLost(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, limit, [&] { return m_nLost > 0; });
}

void CDeviceEvents::WaitAny(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Taken under the lock, so only an event after this point ends the wait; the lock is released
    // only inside wait_for, so none can slip in unseen between the two.
    const uint64_t nSeen = m_nEvents;
    m_cv.wait_for(lock, limit, [&] { return m_nEvents != nSeen; });
}

std::vector<int16_t> Tone(size_t count)
{
    std::vector<int16_t> tone(count);
    for (size_t i = 0; i < count; ++i) {
        const double dPhase = 2.0 * M_PI * 440.0 * static_cast<double>(i) / kRate;
        const auto sample = static_cast<int16_t>(lround(12000.0 * sin(dPhase)));
        // The sine rounds to 0 at its crossings, such as i = 0 and i = 100 (5.5 cycles). NonZero
        // would drop those samples and the recording would come out shorter than the tone.
        tone[i] = sample == 0 ? 1 : sample;
    }
    return tone;
}

bool IsRampStretch(const std::vector<int16_t> &samples, size_t *pnCount)
{
    const std::vector<int16_t> heard = NonZero(samples);
    *pnCount = heard.size();
    for (size_t i = 1; i < heard.size(); ++i) {
        // Any starting value will do; after 20000 comes 20000 % 20000 + 1 = 1. An empty or
        // one-sample stretch passes, so callers check the count too.
        if (heard[i] != heard[i - 1] % kRampPeriod + 1)
            return false;
    }
    return true;
}

std::vector<int16_t> NonZero(const std::vector<int16_t> &samples)
{
    std::vector<int16_t> out;
    std::copy_if(samples.begin(), samples.end(), std::back_inserter(out), [](int16_t s) { return s != 0; });
    return out;
}

::testing::AssertionResult CutOnce(const std::vector<int16_t> &samples, unsigned long nAtLeastBytes,
                                   unsigned long nAtMostBytes)
{
    struct SStretch {
        int16_t nFirst;
        int16_t nLast;
    };
    std::vector<SStretch> stretches;
    for (int16_t sample : NonZero(samples)) {
        if (!stretches.empty() && sample == stretches.back().nLast % kRampPeriod + 1)
            stretches.back().nLast = sample;
        else
            stretches.push_back({sample, sample});
    }
    std::string text;
    for (const SStretch &stretch : stretches)
        text += " [" + std::to_string(stretch.nFirst) + ".." + std::to_string(stretch.nLast) + "]";
    if (stretches.size() != 2)
        return ::testing::AssertionFailure() << stretches.size() << " stretches of the ramp:" << text;
    const unsigned long nSkippedBytes =
        2ul * static_cast<unsigned long>((stretches[1].nFirst - stretches[0].nLast - 1 + kRampPeriod) % kRampPeriod);
    if (nSkippedBytes < nAtLeastBytes || nSkippedBytes > nAtMostBytes)
        return ::testing::AssertionFailure() << nSkippedBytes << " bytes cut, not " << nAtLeastBytes << " to "
                                             << nAtMostBytes << ":" << text;
    return ::testing::AssertionSuccess();
}

MMRESULT CRecording::Open(UINT id, zrwave::IWaveBackend *pBackend)
{
    const WAVEFORMATEX format = Format();
    return pBackend->Open(true, id, format, &m_events, m_pDevice);
}

void CRecording::Start()
{
    for (size_t i = 0; i < m_samples.size(); i += kBufferSamples)
        m_pDevice->Submit(reinterpret_cast<char *>(&m_samples[i]), kBufferBytes);
    m_pDevice->Start();
}

// A buffer's samples are the backend's until its done event, which the event record's lock
// orders before this read.
std::vector<int16_t> CRecording::Samples()
{
    const size_t nDone = m_events.Done();
    return std::vector<int16_t>(m_samples.begin(), m_samples.begin() + static_cast<ptrdiff_t>(nDone * kBufferSamples));
}

MMRESULT CRampPlayer::Open(zrwave::IWaveBackend *pBackend)
{
    const WAVEFORMATEX format = Format();
    return pBackend->Open(false, WAVE_MAPPER, format, &m_events, m_pDevice);
}

void CRampPlayer::Feed(size_t nAhead)
{
    // The difference is what is still queued: with 5 submitted, 12 done and 9 done before the
    // reset, 2 are queued and a third is added. nAhead must not exceed kRing, or a slot would be
    // refilled while the device still holds it.
    while (m_nSubmitted - (m_events.Done() - m_nDoneBefore) < nAhead) {
        int16_t *pBuffer = &m_ring[m_nSlot * kBufferSamples];
        m_nSlot = (m_nSlot + 1) % kRing;
        for (size_t i = 0; i < kBufferSamples; ++i)
            pBuffer[i] = RampAt(m_nNextSample++);
        m_pDevice->Submit(reinterpret_cast<char *>(pBuffer), kBufferBytes);
        ++m_nSubmitted;
    }
}

void CRampPlayer::Reset()
{
    m_pDevice->Reset();
    // Read after the device's reset, so that done events recorded by then are not subtracted from
    // the new count. The ring slot and the ramp position carry on.
    m_nDoneBefore = m_events.Done();
    m_nSubmitted = 0;
}

::testing::AssertionResult OpenRampLoop(CRampPlayer &player, CRecording &recording, zrwave::IWaveBackend *pBackend)
{
    if (const MMRESULT nError = player.Open(pBackend))
        return ::testing::AssertionFailure() << "the player's open failed: " << nError;
    if (const MMRESULT nError = recording.Open(0))
        return ::testing::AssertionFailure() << "the recording's open failed: " << nError;
    recording.Start();
    return ::testing::AssertionSuccess();
}

bool PlayUntilHeardMore(CRampPlayer &player, CRecording &recording, size_t nMore)
{
    const size_t nHeardBefore = NonZero(recording.Samples()).size();
    return PlayUntil(player, [&] { return NonZero(recording.Samples()).size() >= nHeardBefore + nMore; });
}

std::chrono::milliseconds StallServer(zrtest::PulseServer &server, std::chrono::milliseconds length)
{
    const auto paused = std::chrono::steady_clock::now();
    server.Pause();
    std::this_thread::sleep_for(length);
    server.Resume();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - paused);
}

bool OpenUntil(CRecording &recording)
{
    return WaitUntil([&] { return recording.Open(0) == MMSYSERR_NOERROR; }, kPoll);
}

bool HeardRamp(const zrtest::PulseServer &server, const std::vector<int16_t> &recorded, size_t nSamples)
{
    size_t nHeard = 0;
    // IsRampStretch runs first and fills nHeard for the comparison. Here every non-zero sample
    // must belong to the stretch; the other branch only needs one long enough ramp somewhere.
    return server.BitExact() ? IsRampStretch(recorded, &nHeard) && nHeard >= nSamples
                             : zrtest::LongestRamp(recorded) >= nSamples;
}

} // namespace pulsetest
