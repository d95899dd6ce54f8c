/// @file
/// CZRString, the base library's byte string: the file player's path crosses the interface as
/// one, and the module stages bytes in them.
#pragma once

#include <stdint.h>

#include "ZRBase/ZRBaseExport.h"
#include "ZRBase/ZRObject.h"

#if defined(_MSC_VER)
#include "ZRBase/ZRBaseCalls.h"

// The Microsoft-ABI view: the same data, laid out as ZRBase's class below lays it out (the
// table pointer, then the members in order), with the host's compiler building every member.
// The memory is ZRBase's, through ZRBaseCalls.h, so that a string made on either side can be
// read, copied and freed on the other. The operations mean what they mean below.
class CZRString : public CZRObject {
public:
    CZRString(uint16_t nInitial, uint16_t nGrowShift) { ZRStringInit(this, nInitial, nGrowShift); }
    CZRString(const char *pszText)
    {
        ZRStringInit(this, 0, 0);
        ZRStringAppend(this, pszText);
    }
    CZRString(const CZRString &other) : CZRObject() { ZRStringInitCopy(this, &other); }
    ~CZRString() override { ZRStringFree(this); }

    CZRString &operator=(const CZRString &other)
    {
        ZRStringAssign(this, &other);
        return *this;
    }
    CZRString &operator=(const char *pszText)
    {
        ZRStringAssignText(this, pszText);
        return *this;
    }

    char *AllocBuffer(uint32_t n) { return ZRStringAllocBuffer(this, n); }
    void Add(uint32_t n) { ZRStringAdd(this, n); }
    int AppendDAT(const void *pData, uint32_t n) { return ZRStringAppendDAT(this, pData, n); }
    int Append(const char *pszText) { return ZRStringAppend(this, pszText); }
    void Flush(uint32_t n) { ZRStringFlush(this, n); }
    void Empty(bool bFree) { ZRStringEmpty(this, bFree ? 1 : 0); }

    const char *GetText() const { return m_pData ? m_pData : ""; }
    uint32_t GetLength() const { return m_nLength; }
    uint32_t GetCapacity() const { return m_nCapacity; }

    static int Compare(const char *first, const char *last, const char *text)
    {
        return ZRStringCompare(first, last, text);
    }

    char *m_pData;
    uint32_t m_nLength;
    uint32_t m_nCapacity;

private:
    [[maybe_unused]] uint16_t m_nGrowShift; // ZRBase's alone
};
#else
/// A growable byte buffer that is also a text: its bytes are always followed by a zero byte, so
/// m_pData is a C string whenever the content holds no zero. Users read m_pData and m_nLength
/// directly.
///
/// A string owns its memory: a copy (construction or assignment) copies the content, and the
/// destructor gives the memory back. No operation throws. Where memory cannot be had, an append
/// adds nothing and says so in its result, a string made or assigned from another stays empty,
/// and one assigned a text keeps what it had. A string is not locked: one thread at a time
/// uses it.
///
/// @par Windows
/// A host built for the Microsoft ABI sees a class of the same layout and operations whose
/// members its own compiler builds; the memory is the base library's all the same (through
/// ZRBase/ZRBaseCalls.h), so a string made on either side can be read, copied and freed on the
/// other.
class ZRBASE_API CZRString : public CZRObject {
public:
    /// An empty string.
    /// @param nInitial Bytes reserved at once (0: none until the first write).
    /// @param nGrowShift The capacity grows in steps of 2^nGrowShift bytes (at least doubling),
    ///        so that appending small pieces stays cheap.
    CZRString(uint16_t nInitial, uint16_t nGrowShift);
    /// A copy of a text (null: the empty string); a host writes `Start("a.mp3")` with it.
    CZRString(const char *pszText);
    /// A copy of `other`'s content, with its growth step.
    CZRString(const CZRString &other);
    /// Gives the memory back.
    ZR_OBJECT_DESTRUCTOR(CZRString);

    /// Makes the content a copy of `other`'s. @return This string.
    CZRString &operator=(const CZRString &other);
    /// Makes the content a copy of a text (null: empty). @return This string.
    CZRString &operator=(const char *pszText);

    /// Makes room for `n` more bytes behind the content and returns where they go, or null when
    /// the room cannot be had (the content is then unchanged and the caller writes nothing).
    char *AllocBuffer(uint32_t n);
    /// Counts `n` bytes written into the room AllocBuffer made; never beyond the capacity.
    void Add(uint32_t n);
    /// Appends `n` bytes (which may lie in this string).
    /// @return 0, `ERR_INVALID_ARG` for null data with a non-zero `n`, or `ERR_FAIL` when no
    ///         room could be had (nothing appended).
    int AppendDAT(const void *pData, uint32_t n);
    /// Appends a text (null: nothing). @return As AppendDAT.
    int Append(const char *pszText);
    /// Drops the first `n` bytes (all of them when n >= m_nLength), moving the rest to the front.
    void Flush(uint32_t n);
    /// Length 0; `bFree` also gives the memory back.
    void Empty(bool bFree);

    /// The content as a C string: "" when nothing was ever allocated.
    const char *GetText() const { return m_pData ? m_pData : ""; }
    /// Bytes of content.
    uint32_t GetLength() const { return m_nLength; }
    /// Bytes of content the present allocation can hold.
    uint32_t GetCapacity() const { return m_nCapacity; }

    /// Non-zero when the characters from `first` up to (not including) `last` equal `text`,
    /// ignoring the case of ASCII letters.
    static int Compare(const char *first, const char *last, const char *text);

    char *m_pData = nullptr;  ///< The content, zero-terminated; null until the first allocation.
    uint32_t m_nLength = 0;   ///< Bytes of content.
    uint32_t m_nCapacity = 0; ///< Bytes of content the allocation can hold (the zero byte aside).

private:
#if defined(_WIN32)
    // The C functions that the Microsoft-ABI view calls (ZRBaseCalls.h).
    friend struct CZRStringCalls;
#endif
    bool Reserve(uint32_t nNeeded);
    uint16_t m_nGrowShift;
};
#endif
