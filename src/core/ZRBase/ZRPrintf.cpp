#include "ZRBase/ZRPrintf.h"

#include <mutex>
#include <new>

#include <stdarg.h>
#include <stdio.h>

#include "windows/ZRBaseSystem.h"

namespace {

// A line of this size is formatted on the stack; longer ones get a heap buffer of their own,
// and if even that cannot be had, the first part of the line is written.
constexpr size_t kStackLine = 4096;

void WriteToStandardError(const char *text, void *)
{
    ZRSystemDebugOutput(text);
    // stderr is unbuffered: one fputs is one write, so lines of several threads never mix.
    fputs(text, stderr);
}

struct SinkState {
    // Recursive, so that a sink may print too. The sink is called under it: lines reach it one
    // after the other, and once ZRSetPrintSink returns, the previous sink is no longer called.
    std::recursive_mutex lock;
    ZRPrintSink pfnSink = WriteToStandardError;
    void *pContext = nullptr;
};

// Made on first use and never destroyed, so that static constructors and destructors of any
// library may print.
SinkState &Sink()
{
    // In static storage: making it allocates nothing, so no bad_alloc can leave the library.
    alignas(SinkState) static unsigned char s_storage[sizeof(SinkState)];
    static SinkState *g_pSink = new (s_storage) SinkState();
    return *g_pSink;
}

} // namespace

void ZRPrintf(const char *format, ...)
{
    if (!format)
        return;
    char line[kStackLine];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    char *text = line;
    char *heap = nullptr;
    if (n >= static_cast<int>(sizeof(line))) {
        heap = new (std::nothrow) char[size_t(n) + 1];
        if (heap) {
            vsnprintf(heap, size_t(n) + 1, format, again);
            text = heap;
        }
    }
    va_end(again);
    if (n >= 0) {
        SinkState &sink = Sink();
        std::lock_guard<std::recursive_mutex> held(sink.lock);
        sink.pfnSink(text, sink.pContext);
    }
    delete[] heap;
}

void ZRSetPrintSink(ZRPrintSink sink, void *context)
{
    SinkState &state = Sink();
    std::lock_guard<std::recursive_mutex> held(state.lock);
    state.pfnSink = sink ? sink : WriteToStandardError;
    state.pContext = sink ? context : nullptr;
}
