// Cost of the base runtime on the capture path: a packet per buffer, a commit per packet, a
// message per device callback. "allocs" is heap allocations per operation on the measuring
// thread; the goal is 0.
#include <benchmark/benchmark.h>

#include "ZRBase/Packet.h"
#include "ZRBase/ZRSignal.h"
#include "ZRBase/ZRThread.h"
#include "testkit/AllocCounter.h"

namespace {

void ReportAllocations(benchmark::State &state, const zrtest::CAllocCounter &count)
{
    state.counters["allocs"] = benchmark::Counter(double(count.OnThisThread()), benchmark::Counter::kAvgIterations);
}

void PacketAcquireRelease(benchmark::State &state)
{
    const uint32_t nSize = uint32_t(state.range(0));
    CPacket::Acquire(nSize, 0)->Release();
    zrtest::CAllocCounter count;
    for (auto _ : state) {
        CPacket *p = CPacket::Acquire(nSize, 0);
        benchmark::DoNotOptimize(p);
        p->Release();
    }
    ReportAllocations(state, count);
}
BENCHMARK(PacketAcquireRelease)->Arg(480)->Arg(1600)->Arg(1 << 20);

class CSink : public CZRObject {
public:
    int OnFrame(CZRObject *, uint32_t, void *p, void *)
    {
        benchmark::DoNotOptimize(p);
        return 0;
    }
};

void SignalCommit(benchmark::State &state)
{
    IZRSignal signal(0);
    CSink sinks[3];
    for (CSink &sink : sinks)
        signal.Attach(&sink, ZR_HANDLER(&CSink::OnFrame));
    signal.Commit(nullptr, EVENT_AUDIO_FRAME, nullptr, nullptr);
    zrtest::CAllocCounter count;
    for (auto _ : state)
        benchmark::DoNotOptimize(signal.Commit(nullptr, EVENT_AUDIO_FRAME, nullptr, nullptr));
    ReportAllocations(state, count);
}
BENCHMARK(SignalCommit);

// Drains its queue as the capture thread does.
class CDrain : public CZRThread {
public:
    CDrain() : CZRThread("ZRBenchDrain", 0, 30) {}
    ~CDrain() override { ThreadStop(); }

protected:
    int OnThread() override
    {
        CZRMessageT msg;
        while (IsRunning())
            GetMessageW(msg, 10);
        return 0;
    }
};

void ThreadPostMessage(benchmark::State &state)
{
    CDrain drain;
    drain.ThreadStart();
    zrtest::CAllocCounter count;
    uint64_t nRefused = 0;
    for (auto _ : state)
        nRefused += drain.PostMessageW(1, 0, 0, 0) != 0;
    ReportAllocations(state, count);
    state.counters["refused"] = double(nRefused);
}
BENCHMARK(ThreadPostMessage);

} // namespace

BENCHMARK_MAIN();
