/// @file
/// The base library's strings, packets and print sink as C functions of ZRBase.dll, which the
/// Microsoft-ABI view of CZRString, CPacket and ZRSetPrintSink (ZRString.h, Packet.h,
/// ZRPrintf.h) calls from its inline members.
///
/// Those classes are built by the host's compiler in that view: a constructor returns `this`, a
/// CZRString carries the host's own table, and the host's `delete` frees with the host's own
/// allocator, all as the host's compiler does it. What must be ZRBase's (the strings' memory,
/// the packets' pool and count, the one print sink) is reached through these functions, with C
/// linkage and plain arguments, which every Windows compiler calls alike. Each works on the
/// object's data only, never on its table. ZRBase.lib, the install's import library for
/// Microsoft's linker, holds them with the codecs and the converter.
///
/// A host calls the classes' members, not these, with one exception: ZRPrintText, the only way
/// a host without ZRPrintf writes a line into the sink. Each function means what the member of
/// the same name in the other view (ZRString.h, Packet.h, ZRPrintf.h) documents. Windows only:
/// on Linux this header declares nothing.
#pragma once

#if defined(_WIN32)
#include <stdint.h>

#include "ZRBase/ZRBaseExport.h"

class CZRString;
class CPacket;

extern "C" {
/// Makes the string's data: empty, no memory yet unless `nInitial` bytes are reserved (the
/// constructor CZRString(uint16_t, uint16_t)).
ZRBASE_API void ZRStringInit(CZRString *pString, uint16_t nInitial, uint16_t nGrowShift);
/// Makes it a copy of `pOther`'s content (with its growth step): the copy constructor.
ZRBASE_API void ZRStringInitCopy(CZRString *pString, const CZRString *pOther);
/// Gives the memory back; the string is left empty: the destructor.
ZRBASE_API void ZRStringFree(CZRString *pString);
/// CZRString::operator=(const CZRString &).
ZRBASE_API void ZRStringAssign(CZRString *pString, const CZRString *pOther);
/// CZRString::operator=(const char *).
ZRBASE_API void ZRStringAssignText(CZRString *pString, const char *pszText);
/// CZRString::AllocBuffer.
ZRBASE_API char *ZRStringAllocBuffer(CZRString *pString, uint32_t n);
/// CZRString::Add.
ZRBASE_API void ZRStringAdd(CZRString *pString, uint32_t n);
/// CZRString::AppendDAT.
ZRBASE_API int ZRStringAppendDAT(CZRString *pString, const void *pData, uint32_t n);
/// CZRString::Append.
ZRBASE_API int ZRStringAppend(CZRString *pString, const char *pszText);
/// CZRString::Flush.
ZRBASE_API void ZRStringFlush(CZRString *pString, uint32_t n);
/// CZRString::Empty, `bFree` non-zero for true.
ZRBASE_API void ZRStringEmpty(CZRString *pString, int bFree);
/// CZRString::Compare.
ZRBASE_API int ZRStringCompare(const char *first, const char *last, const char *text);

/// CPacket::Acquire.
ZRBASE_API CPacket *ZRPacketAcquire(uint32_t nSize, uint32_t nFlags);
/// CPacket::AddRef.
ZRBASE_API int ZRPacketAddRef(CPacket *pPacket);
/// CPacket::Release.
ZRBASE_API int ZRPacketRelease(CPacket *pPacket);
/// CPacket::FrameInit.
ZRBASE_API void ZRPacketFrameInit(CPacket *pPacket);
/// CPacket::FrameSetTime.
ZRBASE_API void ZRPacketFrameSetTime(CPacket *pPacket, const uint64_t *pTimeUs);
/// CPacket::FrameSetLength.
ZRBASE_API int ZRPacketFrameSetLength(CPacket *pPacket, uint32_t nBytes);
/// CPacket::Now.
ZRBASE_API uint64_t ZRPacketNow(void);

/// ZRSetPrintSink: installs `sink` for every later line of the module and the base library
/// (null: the default, the debugger output and standard error); `context` is handed back with
/// each line.
ZRBASE_API void ZRPrintSetSink(void (*sink)(const char *text, void *context), void *context);
/// Hands `pszText` to the sink as one line, unformatted, as ZRPrintf("%s", pszText) does: how
/// a host built for the Microsoft ABI, which has no ZRPrintf, writes a line of its own into
/// the same log. Null writes nothing.
ZRBASE_API void ZRPrintText(const char *pszText);
}
#endif
