// CPU time of the capture path for one 60 ms buffer: encode it, cut it into packets and commit
// each to one handler, as the capture thread does for every buffer the device fills; and the
// heap allocations that this costs once the pools and the staging buffer have warmed up.
#include <stdint.h>

#include <vector>

#include <benchmark/benchmark.h>

#include "ZRBase/Packet.h"
#include "ZRBase/ZRObject.h"
#include "ZRBase/ZRSignal.h"
#include "testkit/AllocCounter.h"
#include "win/AudioCap.h"

namespace {

// A host handler that looks at every packet and keeps nothing.
class CountingHandler : public CZRObject {
public:
    int OnFrame(CZRObject *, uint32_t, void *pParam1, void *)
    {
        const CPacket *pPacket = static_cast<const CPacket *>(pParam1);
        m_nBytes += pPacket->FrameGetLength() + pPacket->FrameGetData()[0];
        return 0;
    }
    uint64_t m_nBytes = 0;
};

void CaptureBuffer(benchmark::State &state)
{
    const uint16_t wCodec = static_cast<uint16_t>(state.range(0));
    // The thread is never started: the benchmark stands in for it.
    IAudioCap *pCapture = new IAudioCap();
    CountingHandler handler;
    pCapture->Attach(&handler, ZR_HANDLER(&CountingHandler::OnFrame));
    pCapture->SetCodec(wCodec);

    std::vector<int16_t> samples(AUDIO_BUFFER_BYTES / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>((i * 7919) & 0xFFFF);
    WAVEHDR header{};
    header.lpData = reinterpret_cast<char *>(samples.data());
    header.dwBufferLength = AUDIO_BUFFER_BYTES;
    header.dwBytesRecorded = AUDIO_BUFFER_BYTES;

    // Warm-up: the packet pool and the staging buffer reach their working size.
    for (int i = 0; i < 16; ++i)
        pCapture->EncodeData(&header);

    const zrtest::CAllocCounter allocations;
    for (auto _ : state) {
        pCapture->EncodeData(&header);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(handler.m_nBytes);
    state.counters["allocs_per_buffer"] =
        benchmark::Counter(static_cast<double>(allocations.OnThisThread()), benchmark::Counter::kAvgIterations);
    state.counters["malloc_counted"] = zrtest::AllocCounterSeesMalloc() ? 1 : 0;
    state.SetLabel(wCodec == CODEC_PCMA ? "A-law, 1 packet" : wCodec == CODEC_PCMU ? "mu-law, 1 packet" : "PCM, 2 packets");
    delete pCapture;
}

BENCHMARK(CaptureBuffer)->Arg(CODEC_PCMA)->Arg(CODEC_PCMU)->Arg(CODEC_PCM);

} // namespace

BENCHMARK_MAIN();
