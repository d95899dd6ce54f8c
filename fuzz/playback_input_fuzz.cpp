// Live playback's InputData with arbitrary packets, on the virtual output device: any type,
// codec, length and bytes, from the current source or another, between Start, Stop, Switch,
// volume changes and steps of the device's clock. Every call answers with one of its results,
// the staging buffer never holds more than its limit, and nothing reads or writes out of bounds.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <thread>

#include "ZRBase/Packet.h"
#include "ZRBase/ZRCodec.h"
#include "ZRBase/ZRTypes.h"
#include "platform/ZRVirtualWave.h"
#include "platform/ZRWave.h"
#include "win/AudioPlay.h"

namespace {

// Reads the fuzzer's bytes as a script; past the end every read gives 0.
class Script {
public:
    Script(const uint8_t *p, size_t n) : m_p(p), m_n(n) {}
    bool Done() const { return m_n == 0; }
    uint8_t Byte()
    {
        if (m_n == 0)
            return 0;
        --m_n;
        return *m_p++;
    }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    // Up to `n` bytes as they come; fewer at the end.
    size_t Take(size_t n, const uint8_t **pp)
    {
        *pp = m_p;
        n = n < m_n ? n : m_n;
        m_p += n;
        m_n -= n;
        return n;
    }

private:
    const uint8_t *m_p;
    size_t m_n;
};

void Fail(const char *pszWhat, int nValue)
{
    fprintf(stderr, "playback input: %s (%d)\n", pszWhat, nValue);
    abort();
}

void *SourceOf(uint8_t b) { return reinterpret_cast<void *>(static_cast<uintptr_t>(1 + b % 3)); }

// The codecs playback knows, most of the time; any id now and then.
uint8_t CodecOf(uint8_t b)
{
    static const uint8_t kCodecs[] = {CODEC_PCMA, CODEC_PCMU, CODEC_PCM, CODEC_G726, CODEC_MP3};
    return b < 0xF0 ? kCodecs[b % sizeof kCodecs] : b;
}

void Input(IAudioPlay &play, Script &script)
{
    void *pSource = SourceOf(script.Byte());
    const uint8_t nType = script.Byte() < 0xF0 ? FRAME_TYPE_AUDIO : script.Byte();
    const uint8_t nCodec = CodecOf(script.Byte());
    const uint32_t nLength = script.Word() % 4096;
    CPacket *pPacket = CPacket::Acquire(nLength ? nLength : 1, 0);
    if (!pPacket)
        Fail("no packet", static_cast<int>(nLength));
    pPacket->FrameInit();
    pPacket->FrameSetType(nType);
    pPacket->FrameSetCodec(nCodec);
    pPacket->FrameSetFreq(8000);
    pPacket->FrameSetLength(nLength);
    const uint8_t *pBytes;
    const size_t nGiven = script.Take(nLength, &pBytes);
    memcpy(pPacket->FrameGetData(), pBytes, nGiven);
    memset(pPacket->FrameGetData() + nGiven, 0x55, nLength - nGiven);

    const int nResult = play.InputData(pSource, pPacket);
    pPacket->Release();
    if (nResult != 0 && nResult != ERR_INVALID_ARG && nResult != ERR_NOT_READY && nResult != ERR_FAIL)
        Fail("InputData gave an unknown result", nResult);
    CZRGuard lock(play.m_mutexDevice);
    if (play.m_strStaging.m_nLength > kStagingLimitBytes)
        Fail("staging beyond its limit", static_cast<int>(play.m_strStaging.m_nLength));
}

// What was played is not examined here; dropped, so that the store stays small.
void DropPlayed()
{
    static uint8_t sink[1 << 16];
    while (ZRVirtualWaveTakePlayed(sink, sizeof sink) == sizeof sink) {
    }
}

bool DeviceOpen(IAudioPlay &play)
{
    CZRGuard lock(play.m_mutexDevice);
    return play.m_hWaveOut != nullptr;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (ZRWaveSetBackend("virtual") != 0)
        Fail("no virtual backend", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ZRVirtualWaveReset();
    Script script(data, size);
    {
        IAudioPlay play;
        play.Start(SourceOf(0), 0);
        // The device opens on the playback thread; wait for it so that most inputs reach a
        // device, but never long: the script may stop the source at once anyway.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (!DeviceOpen(play) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(50));

        while (!script.Done()) {
            const uint8_t nOp = script.Byte();
            switch (nOp % 10) {
            case 6:
                ZRVirtualWaveAdvance(script.Byte());
                DropPlayed();
                break;
            case 7:
                play.Start(SourceOf(script.Byte()), 0);
                break;
            case 8:
                play.Switch(SourceOf(script.Byte()), script.Byte() & 1);
                break;
            case 9:
                if (nOp & 0x10)
                    play.SetVolume(script.Word());
                else
                    play.Stop(SourceOf(script.Byte()));
                break;
            default:
                Input(play, script);
                break;
            }
        }
        play.Stop(nullptr);
    }
    ZRWaveWaitCallbacks();
    DropPlayed();
    return 0;
}
