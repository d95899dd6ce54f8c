/*
 * Checks a growable, zero-terminated byte string whose buffer callers may also fill directly:
 * AllocBuffer makes room behind the content, the caller writes there, and Add counts the bytes
 * written. Most tests build a string, disturb it and compare the result through a helper that also
 * verifies length, capacity and terminator. Failed or refused calls must leave the old content
 * intact, and sources inside the string's own buffer must survive its changes.
 */
#include "ZRBase/ZRString.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "ZRBase/ZRTypes.h"

namespace {

// The content as a std::string, checking on the way that it is zero-terminated.
std::string Content(const CZRString &s)
{
    // A string without a buffer has a null m_pData and no terminator to check. One emptied with
    // its memory kept goes through the checks below.
    if (s.m_nLength == 0 && !s.m_pData)
        return std::string();
    EXPECT_NE(s.m_pData, nullptr);
    EXPECT_LE(s.m_nLength, s.m_nCapacity);
    EXPECT_EQ(s.m_pData[s.m_nLength], '\0');
    return std::string(s.m_pData, s.m_nLength);
}

} // namespace

TEST(ZRString, BytesWrittenIntoAllocatedRoomAreCountedAndFlushedFromTheFront)
{
    CZRString s(0, 5);
    EXPECT_EQ(s.m_pData, nullptr);
    // GetText gives an empty text instead of null even while there is no buffer.
    EXPECT_STREQ(s.GetText(), "");

    char *room = s.AllocBuffer(10);
    ASSERT_NE(room, nullptr);
    memcpy(room, "0123456789", 10);
    s.Add(10);
    EXPECT_EQ(Content(s), "0123456789");
    EXPECT_EQ(s.GetCapacity() % 32, 0u); // grows in steps of 2^5

    ASSERT_EQ(s.AppendDAT("abc", 3), ERR_OK);
    EXPECT_EQ(Content(s), "0123456789abc");

    // Removes from the front: 13 bytes lose the first four and keep nine. Flushing 100 of those
    // nine just empties the string.
    s.Flush(4);
    EXPECT_EQ(Content(s), "456789abc");
    s.Flush(0);
    EXPECT_EQ(Content(s), "456789abc");
    s.Flush(100);
    EXPECT_EQ(Content(s), "");

    ASSERT_EQ(s.Append("text"), ERR_OK);
    s.Empty(false);
    EXPECT_EQ(Content(s), "");
    EXPECT_NE(s.m_pData, nullptr); // keeps its memory
    s.Empty(true);
    EXPECT_EQ(s.m_pData, nullptr);
    EXPECT_EQ(s.GetCapacity(), 0u);
    EXPECT_STREQ(s.GetText(), "");
}

TEST(ZRString, AddNeverCountsBeyondTheCapacity)
{
    CZRString s(0, 0);
    s.Add(5); // no room yet
    EXPECT_EQ(s.m_nLength, 0u);
    ASSERT_NE(s.AllocBuffer(4), nullptr);
    // m_nCapacity counts text bytes only. The terminator has a byte of its own behind them, which
    // is why the whole capacity may be filled and index m_nCapacity can still be read below.
    memset(s.m_pData, 'x', s.m_nCapacity);
    s.Add(0xFFFFFFFFu);
    EXPECT_EQ(s.m_nLength, s.m_nCapacity);
    EXPECT_EQ(s.m_pData[s.m_nLength], '\0');
}

TEST(ZRString, AGrowingBufferKeepsItsContent)
{
    CZRString s(0, 5);
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        // The piece has no terminator, so its size must be passed along. 2000 pieces make 6000
        // bytes, enough to grow the buffer many times in steps of 32.
        const char piece[] = {char('a' + i % 26), char('A' + i % 26), '0'};
        ASSERT_EQ(s.AppendDAT(piece, sizeof(piece)), ERR_OK);
        expected.append(piece, sizeof(piece));
    }
    EXPECT_EQ(Content(s), expected);
}

TEST(ZRString, AFailedAllocationLeavesTheContentIntactAndIsReported)
{
    CZRString s("keep");
    const uint32_t capacity = s.GetCapacity();
    // With the 4 bytes of "keep", 0xFFFFFFFF - 3 makes the 32-bit sum wrap to 0. 0xFFFFFFFF - 4
    // gives exactly 0xFFFFFFFF, which wraps only when the terminator is added.
    for (uint32_t n : {0xFFFFFFFFu, 0xFFFFFFFFu - 4u, 0xFFFFFFFFu - 3u, 0x80000000u}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(s.AllocBuffer(n), nullptr);
        // The source holds far fewer than n bytes, so the append has to fail before it copies
        // anything.
        EXPECT_EQ(s.AppendDAT(s.m_pData, n), ERR_FAIL);
        EXPECT_EQ(Content(s), "keep");
        EXPECT_EQ(s.GetCapacity(), capacity);
    }
    // A caller that checks the room writes nothing, and Add of the unwritten count is harmless.
    if (!s.AllocBuffer(0xFFFFFFF0u))
        s.Add(0);
    EXPECT_EQ(Content(s), "keep");
}

TEST(ZRString, NullDataWithALengthIsRefusedAndANullTextIsEmpty)
{
    CZRString s("abc");
    EXPECT_EQ(s.AppendDAT(nullptr, 3), ERR_INVALID_ARG);
    EXPECT_EQ(s.AppendDAT(nullptr, 0), ERR_OK);
    EXPECT_EQ(s.Append(nullptr), ERR_OK);
    EXPECT_EQ(Content(s), "abc");
    s = static_cast<const char *>(nullptr);
    EXPECT_EQ(Content(s), "");
    CZRString fromNull(static_cast<const char *>(nullptr));
    EXPECT_EQ(Content(fromNull), "");
}

TEST(ZRString, CopiesAndAssignmentsAreIndependentAndSafeFromAliasing)
{
    CZRString a("hello");
    CZRString b(a);
    CZRString c(0, 5);
    c = a;
    a.Append(" world");
    EXPECT_EQ(Content(a), "hello world");
    EXPECT_EQ(Content(b), "hello");
    EXPECT_EQ(Content(c), "hello");

    c = c;
    EXPECT_EQ(Content(c), "hello");
    // The source points at "world" inside the buffer being assigned to, so that buffer must not be
    // cleared or freed before the text is copied.
    a = a.m_pData + 6; // a text that is part of the string itself
    EXPECT_EQ(Content(a), "world");
    // Appending the string to itself, which has to grow (and may move) on the way.
    CZRString d(0, 0);
    d = "abcd";
    // If growing moves the buffer, the pointer passed in no longer refers to the content, so the
    // append cannot simply read from it afterwards.
    ASSERT_EQ(d.AppendDAT(d.m_pData, d.m_nLength), ERR_OK);
    EXPECT_EQ(Content(d), "abcdabcd");

    CZRString empty("");
    CZRString emptyCopy(empty);
    EXPECT_EQ(Content(emptyCopy), "");
}

// One comparison: range is passed as a begin and end pointer, text as a zero-terminated string,
// and expected is 1 for a match.
struct CompareCase {
    const char *range;
    const char *text;
    int expected;
};

class ZRStringCompare : public testing::TestWithParam<CompareCase> {};

TEST_P(ZRStringCompare, MatchesWholeRangesIgnoringAsciiCase)
{
    const CompareCase &c = GetParam();
    // Compare returns nonzero for a match, the reverse of strcmp. Only zero or nonzero is
    // compared, so the exact value is left open.
    EXPECT_EQ(CZRString::Compare(c.range, c.range + strlen(c.range), c.text) != 0, c.expected != 0)
        << '"' << c.range << "\" vs \"" << c.text << '"';
}

// Folding case by setting bit 0x20 on any byte would turn '[' (0x5B) into '{' (0x7B) and 0xC4 into
// 0xE4, so the last two cases demand a check for letters.
INSTANTIATE_TEST_SUITE_P(Cases, ZRStringCompare,
                         testing::Values(CompareCase{".wav", ".wav", 1}, CompareCase{".WAV", ".wav", 1},
                                         CompareCase{".WaV", ".wAv", 1}, CompareCase{".mp3", ".wav", 0},
                                         CompareCase{".wa", ".wav", 0},  // range shorter than the text
                                         CompareCase{".wavx", ".wav", 0}, // range longer than the text
                                         CompareCase{"", "", 1}, CompareCase{"", "a", 0},
                                         CompareCase{"[", "{", 0}, // differ by 0x20 but are no letters
                                         CompareCase{"\xc4", "\xe4", 0})); // not ASCII

TEST(ZRString, CompareReadsOnlyTheGivenRange)
{
    const char *path = "song.WAV.bak";
    const char *dot = path + 4;
    // The first range is ".WAV" and ends before ".bak", with no terminator at its end. The second
    // runs to the end of the path, ".WAV.bak", and no longer matches.
    EXPECT_NE(CZRString::Compare(dot, dot + 4, ".wav"), 0);
    EXPECT_EQ(CZRString::Compare(dot, dot + 8, ".wav"), 0);
    EXPECT_EQ(CZRString::Compare(nullptr, nullptr, ".wav"), 0);
    EXPECT_EQ(CZRString::Compare(dot, dot + 4, nullptr), 0);
    EXPECT_EQ(CZRString::Compare(dot + 4, dot, ".wav"), 0); // reversed range
}
