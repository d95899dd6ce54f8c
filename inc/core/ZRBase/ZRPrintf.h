/// @file
/// The debug print and its sink: every line the module, the base library and the platform
/// layer write goes through one sink, by default standard error (and the debugger output on
/// Windows). A host routes the lines into its own log, or silences them, with ZRSetPrintSink,
/// best before it loads the module, to miss no line.
///
/// The lines are few: the capture's line when the input device reports that it closed, in the
/// one form log readers match whole
/// (`src/core/ZRAudio/win/AudioCap.cpp====>(Func = IAudioCap::OnThread, line = 66)`), the
/// source stack's when no memory is left for a waiting source, and the sound-server backend's
/// report when no server answers, once per outage.
///
/// @par Departure from earlier builds
/// Every line goes through the sink, the sound-server backend's too.
///
/// @par Windows
/// A host built for the Microsoft ABI sees ZRPrintSink and ZRSetPrintSink alone, which reach
/// the same sink through ZRBase.dll's C functions (ZRBase/ZRBaseCalls.h, where ZRPrintText
/// writes a line of the host's own); ZRPrintf, a C++ function of GCC's names, is not in its
/// view.
#pragma once

#if defined(_MSC_VER)
#include "ZRBase/ZRBaseCalls.h"

// The Microsoft-ABI view: the sink alone, set through ZRBase.dll's C function. The sink is
// called on the module's threads, in its GCC-built frames: it must not throw.
typedef void (*ZRPrintSink)(const char *text, void *context);
inline void ZRSetPrintSink(ZRPrintSink sink, void *context) { ZRPrintSetSink(sink, context); }
#else
#include "ZRBase/ZRBaseExport.h"

/// Debug output, printf-style. Each call is formatted whole and handed to the sink as one line;
/// the default sink writes it to standard error (the debugger output on Windows). Any thread
/// may call it; lines are never mixed.
ZRBASE_API void ZRPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));

/// A diagnostic in the one form log readers match whole: the caller's source file (`__FILE__`),
/// a function's name and a line number.
inline void ZRPrintDiagnostic(const char *pszFile, const char *pszFunc, int nLine)
{
    ZRPrintf("%s====>(Func = %s, line = %d)\n", pszFile, pszFunc, nLine);
}

/// A sink: `text` is the formatted output of one ZRPrintf call, a whole line with its newline;
/// `context` is what ZRSetPrintSink was given, handed back unchanged.
///
/// It is called on whichever thread writes the line (the capture thread, the sound server's),
/// one call at a time, so it needs no lock of its own; but it must be quick, since every other
/// thread that writes a line waits meanwhile, the capture thread among them. It may write
/// lines itself. It must not throw.
typedef void (*ZRPrintSink)(const char *text, void *context);
/// Installs a sink for every later line (null restores the default). `text` is the formatted
/// output of one ZRPrintf call; `context` is handed back unchanged. Thread-safe. Once it
/// returns, the sink it replaced is not called again, so that sink's context may go.
ZRBASE_API void ZRSetPrintSink(ZRPrintSink sink, void *context);
#endif
