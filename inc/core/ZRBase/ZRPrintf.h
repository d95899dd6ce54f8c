#pragma once

#if defined(_MSC_VER)
#error "ZRBase/ZRPrintf.h is not part of what a host built for the Microsoft ABI sees of the base library: its face there is ZRObject.h, ZRSignal.h, ZRString.h, Packet.h, ZRTypes.h and ZRCodec.h (see ZRBase.h)"
#endif

#include "ZRBase/ZRBaseExport.h"

// Debug output, printf-style. Each call is formatted whole and handed to the sink as one line;
// the default sink writes it to standard error (the debugger output on Windows).
ZRBASE_API void ZRPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// A diagnostic in the one form log readers match whole: the caller's source file (`__FILE__`),
// a function's name and a line number.
inline void ZRPrintDiagnostic(const char *pszFile, const char *pszFunc, int nLine)
{
    ZRPrintf("%s====>(Func = %s, line = %d)\n", pszFile, pszFunc, nLine);
}

// Installs a sink for every later line (null restores the default). `text` is the formatted
// output of one ZRPrintf call; `context` is handed back unchanged. Thread-safe.
typedef void (*ZRPrintSink)(const char *text, void *context);
ZRBASE_API void ZRSetPrintSink(ZRPrintSink sink, void *context);
