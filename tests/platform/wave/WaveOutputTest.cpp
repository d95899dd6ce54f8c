// Playing on the stepped clock: what is played and when buffers come back, reset, close,
// volume and the loss of the device.
#include "WaveTestSupport.h"

using namespace wavetest;

namespace {

// Gives a buffer one recognisable byte value, so the bytes played tell which buffer they came
// from.
void Fill(SBuffer &buffer, char c) { std::fill(buffer.data.begin(), buffer.data.end(), c); }

// Takes all that was played since the last take, so successive calls return only new bytes. The
// final resize trims the vector to the count actually handed over.
std::vector<char> TakePlayed()
{
    std::vector<char> played(ZRVirtualWavePlayedBytes());
    played.resize(ZRVirtualWaveTakePlayed(played.data(), played.size()));
    return played;
}

class WaveOutput : public WaveTest {
protected:
    // OpenOut and WriteOut each of `buffers`, filled with `c`.
    HWAVEOUT PlayFilled(std::span<SBuffer> buffers, char c)
    {
        HWAVEOUT hwo = OpenOut();
        for (SBuffer &buffer : buffers) {
            Fill(buffer, c);
            WriteOut(hwo, buffer);
        }
        return hwo;
    }
};

// Expands runs into the expected byte stream: {{'a', 860}, {'b', 160}} becomes 1020 bytes, the
// 'a's first.
std::vector<char> Bytes(std::initializer_list<std::pair<char, size_t>> runs)
{
    std::vector<char> bytes;
    for (const auto &[c, n] : runs)
        bytes.insert(bytes.end(), n, c);
    return bytes;
}

} // namespace

TEST_F(WaveOutput, BuffersPlayInOrderAndComeBackOnceFullyPlayed)
{
    HWAVEOUT hwo = OpenOut();
    const std::span<SBuffer> buffers = Buffers(2);
    Fill(buffers[0], 'a');
    Fill(buffers[1], 'b');
    WriteOut(hwo, buffers[0]);
    WriteOut(hwo, buffers[1]);
    EXPECT_EQ(ZRVirtualWaveQueued(ZR_VIRTUAL_OUTPUT), 2);

    // 30 ms play 480 bytes, half of the first buffer. A buffer comes back only when its last byte
    // is played, so the log is still empty.
    ZRVirtualWaveAdvance(30);
    EXPECT_EQ(ZRVirtualWavePlayedBytes(), 480u);
    EXPECT_EQ(m_log.Headers().size(), 0u);
    // At 70 ms 1120 bytes have been played: all 960 of 'a' and 160 of 'b'. Taking 100 of them
    // leaves the 860 and 160 expected below.
    ZRVirtualWaveAdvance(40);
    EXPECT_EQ(m_log.Headers(), (std::vector<WAVEHDR *>{&buffers[0].hdr}));
    EXPECT_EQ(buffers[0].hdr.dwFlags, WHDR_PREPARED | WHDR_DONE);

    // Taking part of what was played leaves the rest, oldest first.
    char first[100];
    EXPECT_EQ(ZRVirtualWaveTakePlayed(first, sizeof first), sizeof first);
    EXPECT_EQ(std::vector<char>(first, first + sizeof first), Bytes({{'a', 100}}));
    EXPECT_EQ(TakePlayed(), Bytes({{'a', 860}, {'b', 160}}));

    // Only 800 bytes, or 50 ms, are left to play. The rest of the second adds nothing to the
    // played bytes, so an idle device does not pad them with silence.
    ZRVirtualWaveAdvance(1000);
    EXPECT_EQ(m_log.Headers(), (std::vector<WAVEHDR *>{&buffers[0].hdr, &buffers[1].hdr}));
    EXPECT_EQ(TakePlayed(), Bytes({{'b', 800}}));
    EXPECT_EQ(ZRVirtualWaveQueued(ZR_VIRTUAL_OUTPUT), 0);
}

TEST_F(WaveOutput, RewritingEachDoneBufferPlaysWithoutAGap)
{
    HWAVEOUT hwo = OpenOut();
    const std::span<SBuffer> buffers = Buffers(6);
    for (size_t i = 0; i < 6; ++i) {
        Fill(buffers[i], static_cast<char>('0' + i));
        WriteOut(hwo, buffers[i]);
    }
    for (int nRound = 0; nRound < 12; ++nRound) {
        WAVEHDR *pHdr = &buffers[nRound % 6].hdr;
        // Each rewritten buffer queues behind the five others, so the device never runs dry and
        // exactly one header returns per 60 ms.
        ASSERT_TRUE(AdvanceOneBuffer(pHdr)) << "round " << nRound;
        // As the playback thread does it: unprepare, clear the flags, prepare and write anew.
        EXPECT_EQ(waveOutUnprepareHeader(hwo, pHdr, kHdr), MMSYSERR_NOERROR);
        pHdr->dwFlags = 0;
        WriteOut(hwo, buffers[nRound % 6]);
    }
    const std::vector<char> played = TakePlayed();
    ASSERT_EQ(played.size(), 12 * kBufferBytes);
    // Checks the first byte of each 960-byte slot. Slot 7, for instance, starts at byte 6720 and
    // must hold '1', from the second pass of buffer 1.
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ(played[i * kBufferBytes], static_cast<char>('0' + i % 6)) << i;
}

TEST_F(WaveOutput, ResetHandsBackEveryBufferInOrderAndPlayingGoesOn)
{
    const std::span<SBuffer> buffers = Buffers(3);
    HWAVEOUT hwo = PlayFilled(buffers, 'x');
    ZRVirtualWaveAdvance(30);
    ASSERT_EQ(waveOutReset(hwo), MMSYSERR_NOERROR);
    ZRWaveWaitCallbacks();
    EXPECT_EQ(m_log.Headers(), (std::vector<WAVEHDR *>{&buffers[0].hdr, &buffers[1].hdr, &buffers[2].hdr}));
    for (SBuffer &buffer : buffers)
        EXPECT_EQ(buffer.hdr.dwFlags, WHDR_PREPARED | WHDR_DONE);
    EXPECT_EQ(ZRVirtualWaveQueued(ZR_VIRTUAL_OUTPUT), 0);
    // Only the 30 ms before the reset were played; the other 2400 bytes of the three buffers are
    // dropped.
    EXPECT_EQ(TakePlayed().size(), 480u);

    Fill(buffers[0], 'y');
    // The header still carries WHDR_PREPARED and WHDR_DONE from the reset, and WriteOut expects
    // preparing it again to succeed. Unlike recording, playing needs no new start after a reset.
    WriteOut(hwo, buffers[0]);
    ZRVirtualWaveAdvance(60);
    EXPECT_EQ(TakePlayed(), Bytes({{'y', kBufferBytes}}));
    EXPECT_EQ(m_log.Headers().size(), 4u);
}

TEST_F(WaveOutput, CloseWithBuffersQueuedFailsAndTheDeviceStaysOpen)
{
    HWAVEOUT hwo = OpenOut();
    // The reference outlives the temporary span because the fixture owns the array.
    SBuffer &buffer = Buffers(1)[0];
    WriteOut(hwo, buffer);
    EXPECT_EQ(waveOutClose(hwo), WAVERR_STILLPLAYING);
    EXPECT_EQ(ZRVirtualWaveOpenCount(ZR_VIRTUAL_OUTPUT), 1);
    // The refused close took nothing from the queue. Once the buffer has played out, the close
    // succeeds without a reset.
    ZRVirtualWaveAdvance(60);
    EXPECT_EQ(m_log.Headers(), (std::vector<WAVEHDR *>{&buffer.hdr}));

    ASSERT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
    ZRWaveWaitCallbacks();
    EXPECT_EQ(m_log.Ids(), (std::vector<UINT>{MM_WOM_OPEN, MM_WOM_DONE, MM_WOM_CLOSE}));
    // The handle is dead after the close, so both a write with a valid header and a second close
    // are refused.
    EXPECT_EQ(waveOutWrite(hwo, &buffer.hdr, kHdr), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutClose(hwo), MMSYSERR_INVALHANDLE);
}

TEST_F(WaveOutput, VolumeGoesToTheDeviceAndReadsBack)
{
    HWAVEOUT hwo = OpenOut();
    DWORD dwVolume = 0;
    ASSERT_EQ(waveOutGetVolume(hwo, &dwVolume), MMSYSERR_NOERROR);
    EXPECT_EQ(dwVolume, 0xFFFFFFFFu);
    EXPECT_EQ(ZRVirtualWaveGetVolume(), 0xFFFFFFFFu);

    // The module sets the same level on both channels: low word left, high word right.
    ASSERT_EQ(waveOutSetVolume(hwo, 0x7FFF7FFFu), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutGetVolume(hwo, &dwVolume), MMSYSERR_NOERROR);
    EXPECT_EQ(dwVolume, 0x7FFF7FFFu);
    EXPECT_EQ(ZRVirtualWaveGetVolume(), 0x7FFF7FFFu);
    // The smallest level above silence must reach the device as it is, not rounded down to 0.
    ASSERT_EQ(waveOutSetVolume(hwo, 0x00010001u), MMSYSERR_NOERROR);
    EXPECT_EQ(ZRVirtualWaveGetVolume(), 0x00010001u);

    EXPECT_EQ(waveOutGetVolume(hwo, nullptr), MMSYSERR_INVALPARAM);
}

TEST_F(WaveOutput, LostDeviceHandsBackItsBuffersAndPlaysOnUnderTheSameHandle)
{
    const std::span<SBuffer> buffers = Buffers(3);
    HWAVEOUT hwo = PlayFilled(buffers, 'l');
    ZRVirtualWaveAdvance(30);

    // An output returns all its buffers on the loss itself and sends no close message, so the
    // owner keeps its handle and simply writes again. An input does the reverse.
    ZRVirtualWaveLoseDevice(ZR_VIRTUAL_OUTPUT);
    EXPECT_EQ(m_log.Ids(), (std::vector<UINT>{MM_WOM_OPEN, MM_WOM_DONE, MM_WOM_DONE, MM_WOM_DONE}));
    EXPECT_EQ(m_log.Headers(), (std::vector<WAVEHDR *>{&buffers[0].hdr, &buffers[1].hdr, &buffers[2].hdr}));
    for (SBuffer &buffer : buffers)
        EXPECT_EQ(buffer.hdr.dwFlags, WHDR_PREPARED | WHDR_DONE);
    EXPECT_EQ(ZRVirtualWaveQueued(ZR_VIRTUAL_OUTPUT), 0);

    Fill(buffers[0], 'n');
    WriteOut(hwo, buffers[0]);
    ZRVirtualWaveAdvance(60);
    // The 480 bytes played before the loss are kept, the unplayed 2400 are gone, and the new
    // buffer follows directly.
    EXPECT_EQ(TakePlayed(), Bytes({{'l', 480}, {'n', kBufferBytes}}));
    EXPECT_EQ(m_log.Headers().back(), &buffers[0].hdr);
    EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
}
