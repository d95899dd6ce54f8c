// The C functions of ZRBaseCalls.h, which the Microsoft-ABI view of CZRString, CPacket and the
// print sink calls.
// The host's object has the layout of ours but the host's own table, so each function works on
// the data through our members that never touch the table; only the string's set-up writes the
// members directly, as our constructors would.
#include "ZRBase/ZRBaseCalls.h"

#include "ZRBase/Packet.h"
#include "ZRBase/ZRPrintf.h"
#include "ZRBase/ZRString.h"

// The Microsoft-ABI view declares the same members in the same order; these sizes, which both
// compilers give them on each architecture, are what the two views agree on.
static_assert(sizeof(CPacket) == (sizeof(void *) == 8 ? 48 : 40), "CPacket's layout is part of the interface");
static_assert(sizeof(CZRString) == (sizeof(void *) == 8 ? 32 : 20), "CZRString's layout is part of the interface");

struct CZRStringCalls {
    static void Init(CZRString *pString, uint16_t nInitial, uint16_t nGrowShift)
    {
        // The constructor's own clamping and first reservation, on the host's object.
        const CZRString made(0, nGrowShift);
        pString->m_pData = nullptr;
        pString->m_nLength = 0;
        pString->m_nCapacity = 0;
        pString->m_nGrowShift = made.m_nGrowShift;
        if (nInitial > 0)
            pString->Reserve(nInitial);
    }
    static void InitCopy(CZRString *pString, const CZRString *pOther)
    {
        Init(pString, 0, pOther->m_nGrowShift);
        pString->AppendDAT(pOther->m_pData, pOther->m_nLength);
    }
};

void ZRStringInit(CZRString *pString, uint16_t nInitial, uint16_t nGrowShift)
{
    CZRStringCalls::Init(pString, nInitial, nGrowShift);
}
void ZRStringInitCopy(CZRString *pString, const CZRString *pOther) { CZRStringCalls::InitCopy(pString, pOther); }
void ZRStringFree(CZRString *pString) { pString->Empty(true); }
void ZRStringAssign(CZRString *pString, const CZRString *pOther) { *pString = *pOther; }
void ZRStringAssignText(CZRString *pString, const char *pszText) { *pString = pszText; }
char *ZRStringAllocBuffer(CZRString *pString, uint32_t n) { return pString->AllocBuffer(n); }
void ZRStringAdd(CZRString *pString, uint32_t n) { pString->Add(n); }
int ZRStringAppendDAT(CZRString *pString, const void *pData, uint32_t n) { return pString->AppendDAT(pData, n); }
int ZRStringAppend(CZRString *pString, const char *pszText) { return pString->Append(pszText); }
void ZRStringFlush(CZRString *pString, uint32_t n) { pString->Flush(n); }
void ZRStringEmpty(CZRString *pString, int bFree) { pString->Empty(bFree != 0); }
int ZRStringCompare(const char *first, const char *last, const char *text)
{
    return CZRString::Compare(first, last, text);
}

CPacket *ZRPacketAcquire(uint32_t nSize, uint32_t nFlags) { return CPacket::Acquire(nSize, nFlags); }
int ZRPacketAddRef(CPacket *pPacket) { return pPacket->AddRef(); }
int ZRPacketRelease(CPacket *pPacket) { return pPacket->Release(); }
void ZRPacketFrameInit(CPacket *pPacket) { pPacket->FrameInit(); }
void ZRPacketFrameSetTime(CPacket *pPacket, const uint64_t *pTimeUs) { pPacket->FrameSetTime(pTimeUs); }
int ZRPacketFrameSetLength(CPacket *pPacket, uint32_t nBytes) { return pPacket->FrameSetLength(nBytes); }
uint64_t ZRPacketNow(void) { return CPacket::Now(); }

void ZRPrintSetSink(ZRPrintSink sink, void *context) { ZRSetPrintSink(sink, context); }
void ZRPrintText(const char *pszText)
{
    if (pszText)
        ZRPrintf("%s", pszText);
}
