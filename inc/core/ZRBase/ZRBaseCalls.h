// The base library's strings and packets as C functions of ZRBase.dll, which the Microsoft-ABI
// view of CZRString and CPacket (ZRString.h, Packet.h) calls from its inline members.
//
// Those classes are built by the host's compiler in that view: a constructor returns `this`, a
// CZRString carries the host's own table, and the host's `delete` frees with the host's own
// allocator, all as the host's compiler does it. What must be ZRBase's (the strings' memory,
// the packets' pool and count) is reached through these functions, with C linkage and plain
// arguments, which every Windows compiler calls alike. Each works on the object's data only,
// never on its table. ZRBase.lib, the install's import library for Microsoft's linker, holds
// them with the codecs and the converter.
#pragma once

#if defined(_WIN32)
#include <stdint.h>

#include "ZRBase/ZRBaseExport.h"

class CZRString;
class CPacket;

extern "C" {
// Makes the string's data: empty, no memory yet unless `nInitial` bytes are reserved.
ZRBASE_API void ZRStringInit(CZRString *pString, uint16_t nInitial, uint16_t nGrowShift);
// Makes it a copy of `pOther`'s content (with its growth step).
ZRBASE_API void ZRStringInitCopy(CZRString *pString, const CZRString *pOther);
// Gives the memory back; the string is left empty.
ZRBASE_API void ZRStringFree(CZRString *pString);
ZRBASE_API void ZRStringAssign(CZRString *pString, const CZRString *pOther);
ZRBASE_API void ZRStringAssignText(CZRString *pString, const char *pszText);
ZRBASE_API char *ZRStringAllocBuffer(CZRString *pString, uint32_t n);
ZRBASE_API void ZRStringAdd(CZRString *pString, uint32_t n);
ZRBASE_API int ZRStringAppendDAT(CZRString *pString, const void *pData, uint32_t n);
ZRBASE_API int ZRStringAppend(CZRString *pString, const char *pszText);
ZRBASE_API void ZRStringFlush(CZRString *pString, uint32_t n);
ZRBASE_API void ZRStringEmpty(CZRString *pString, int bFree);
ZRBASE_API int ZRStringCompare(const char *first, const char *last, const char *text);

ZRBASE_API CPacket *ZRPacketAcquire(uint32_t nSize, uint32_t nFlags);
ZRBASE_API int ZRPacketAddRef(CPacket *pPacket);
ZRBASE_API int ZRPacketRelease(CPacket *pPacket);
ZRBASE_API void ZRPacketFrameInit(CPacket *pPacket);
ZRBASE_API void ZRPacketFrameSetTime(CPacket *pPacket, const uint64_t *pTimeUs);
ZRBASE_API int ZRPacketFrameSetLength(CPacket *pPacket, uint32_t nBytes);
ZRBASE_API uint64_t ZRPacketNow(void);
}
#endif
