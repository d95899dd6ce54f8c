// Calling a signal's handler, which on Windows may come from either ABI's compiler
// (ZRBase/ZRSignalHandler.h); elsewhere it is this compiler's member function pointer.
#pragma once

#include <stdint.h>

#include "ZRBase/ZRSignal.h"

#if defined(_WIN32)
// False for a handler that cannot be called on `pReceiver`: null, of a form this library does
// not know, or whose code is not executable memory. Attach refuses such a handler.
bool ZRHandlerCallable(CZRObject *pReceiver, const ZRSignalHandler &handler);
int ZRCallHandler(CZRObject *pReceiver, const ZRSignalHandler &handler, CZRObject *pSender, uint32_t nEvent,
                  void *pParam1, void *pParam2);
#else
inline bool ZRHandlerCallable(CZRObject *pReceiver, ZRSignalHandler handler)
{
    return pReceiver != nullptr && handler != nullptr;
}
inline int ZRCallHandler(CZRObject *pReceiver, ZRSignalHandler handler, CZRObject *pSender, uint32_t nEvent,
                         void *pParam1, void *pParam2)
{
    return (pReceiver->*handler)(pSender, nEvent, pParam1, pParam2);
}
#endif
