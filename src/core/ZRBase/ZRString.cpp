/*
 * A growable byte buffer that also serves as a C string. Growth goes through Reserve, which
 * allocates one byte beyond the capacity so that a terminating zero always fits after the content.
 * Writers either append with AppendDAT or take room from AllocBuffer, fill it and count the bytes
 * with Add; Flush then removes consumed bytes from the front.
 */
#include "ZRBase/ZRString.h"

#include <stdlib.h>
#include <string.h>

#include "ZRBase/ZRTypes.h"

namespace {

// Largest content a string holds: lengths then fit the signed 32-bit results that callers
// compute with, and a request near 4 GiB, which can only come from a miscalculated size, fails
// at once instead of reserving address space.
constexpr uint32_t kMaxCapacity = 0x7FFFFFFFu;

// Steps coarser than 1 MiB would waste more than they save.
constexpr uint16_t kMaxGrowShift = 20;

char ToLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

CZRString::CZRString(uint16_t nInitial, uint16_t nGrowShift)
    : m_nGrowShift(nGrowShift > kMaxGrowShift ? kMaxGrowShift : nGrowShift)
{
    if (nInitial > 0)
        Reserve(nInitial);
}

CZRString::CZRString(const char *pszText) : m_nGrowShift(0) { Append(pszText); }

CZRString::CZRString(const CZRString &other) : CZRObject(), m_nGrowShift(other.m_nGrowShift)
{
    AppendDAT(other.m_pData, other.m_nLength);
}

CZRString::~CZRString() { free(m_pData); }

CZRString &CZRString::operator=(const CZRString &other)
{
    if (this != &other) {
        // The buffer is kept for reuse, so if the append fails the string is left empty, not with
        // its old text.
        Empty(false);
        AppendDAT(other.m_pData, other.m_nLength);
    }
    return *this;
}

CZRString &CZRString::operator=(const char *pszText)
{
    if (!pszText) {
        Empty(false);
        return *this;
    }
    const size_t n = strlen(pszText);
    // Unlike the copy from another string, a failure here leaves the old content in place.
    if (n > kMaxCapacity || !Reserve(static_cast<uint32_t>(n)))
        return *this;
    // The text may be part of this very string: memmove before the length changes.
    memmove(m_pData, pszText, n);
    m_nLength = static_cast<uint32_t>(n);
    m_pData[m_nLength] = '\0';
    return *this;
}

bool CZRString::Reserve(uint32_t nNeeded)
{
    if (m_pData && nNeeded <= m_nCapacity)
        return true;
    if (nNeeded > kMaxCapacity)
        return false;
    const uint64_t nStep = uint64_t(1) << m_nGrowShift;
    // At least doubling keeps repeated appends cheap; 64 bits keep the sum from wrapping.
    uint64_t nCapacity = uint64_t(m_nCapacity) * 2;
    if (nCapacity < nNeeded)
        nCapacity = nNeeded;
    // Rounds up to a whole step: with a shift of 5 the step is 32, so a first request for 200
    // bytes gives 224.
    nCapacity = (nCapacity + nStep - 1) / nStep * nStep;
    if (nCapacity > kMaxCapacity)
        nCapacity = kMaxCapacity;
    // On failure realloc leaves the old block valid, so the string stays unchanged.
    char *pData = static_cast<char *>(realloc(m_pData, size_t(nCapacity) + 1));
    if (!pData)
        return false;
    if (!m_pData)
        pData[0] = '\0';
    m_pData = pData;
    m_nCapacity = static_cast<uint32_t>(nCapacity);
    return true;
}

// The length does not change until Add, and the pointer holds only until the buffer next grows or
// is freed.
char *CZRString::AllocBuffer(uint32_t n)
{
    if (n > kMaxCapacity - m_nLength || !Reserve(m_nLength + n))
        return nullptr;
    return m_pData + m_nLength;
}

void CZRString::Add(uint32_t n)
{
    if (!m_pData)
        return;
    // Clamped, so that a count beyond the room cannot push the terminator outside the block.
    const uint32_t nRoom = m_nCapacity - m_nLength;
    m_nLength += n < nRoom ? n : nRoom;
    m_pData[m_nLength] = '\0';
}

int CZRString::AppendDAT(const void *pData, uint32_t n)
{
    if (n == 0)
        return ERR_OK;
    if (!pData)
        return ERR_INVALID_ARG;
    // The bytes may lie in this very buffer, which Reserve may move.
    const uintptr_t nAddr = reinterpret_cast<uintptr_t>(pData);
    const uintptr_t nBase = reinterpret_cast<uintptr_t>(m_pData);
    // Remembered as an offset, since the old address is dead once realloc moves the block.
    const bool bInside = m_pData && nAddr >= nBase && nAddr <= nBase + m_nCapacity;
    const size_t nOffset = bInside ? nAddr - nBase : 0;
    char *pRoom = AllocBuffer(n);
    if (!pRoom)
        return ERR_FAIL;
    memmove(pRoom, bInside ? m_pData + nOffset : pData, n);
    Add(n);
    return ERR_OK;
}

int CZRString::Append(const char *pszText)
{
    if (!pszText)
        return ERR_OK;
    const size_t n = strlen(pszText);
    if (n > kMaxCapacity)
        return ERR_FAIL;
    return AppendDAT(pszText, static_cast<uint32_t>(n));
}

void CZRString::Flush(uint32_t n)
{
    if (!m_pData)
        return;
    if (n >= m_nLength) {
        m_nLength = 0;
    } else {
        // The ranges may overlap: flushing 3 of "abcdef" moves "def" to the front.
        memmove(m_pData, m_pData + n, m_nLength - n);
        m_nLength -= n;
    }
    m_pData[m_nLength] = '\0';
}

void CZRString::Empty(bool bFree)
{
    m_nLength = 0;
    if (bFree) {
        free(m_pData);
        m_pData = nullptr;
        m_nCapacity = 0;
    } else if (m_pData) {
        m_pData[0] = '\0';
    }
}

// Returns 1 for a full match ignoring ASCII case, otherwise 0; it gives no ordering. "WAV" matches
// "wav", but "wa" does not, as text has a character left.
int CZRString::Compare(const char *first, const char *last, const char *text)
{
    if (!first || !last || !text || last < first)
        return 0;
    for (; first != last; ++first, ++text) {
        if (*text == '\0' || ToLowerAscii(*first) != ToLowerAscii(*text))
            return 0;
    }
    return *text == '\0';
}
