/// @file
/// CPacket, one media frame: audio enters the module in packets the host makes (IZRAudioPlay::
/// InputData) and leaves it in packets the module makes (`EVENT_AUDIO_FRAME`).
#pragma once

#include <stdint.h>

#if !defined(_MSC_VER)
#include <atomic>
#endif

#include "ZRBase/ZRBaseExport.h"
#include "ZRBase/ZRTypes.h"

#if defined(_MSC_VER)
#include "ZRBase/ZRBaseCalls.h"

// The Microsoft-ABI view: ZRBase's packet below, field for field, its operations inline; those
// that take the pool or the count call ZRBase (ZRBaseCalls.h). A host never makes or destroys
// a packet itself: Acquire and Release do.
class CPacket {
public:
    static CPacket *Acquire(uint32_t nSize, uint32_t nFlags) { return ZRPacketAcquire(nSize, nFlags); }

    int AddRef() { return ZRPacketAddRef(this); }
    int Release() { return ZRPacketRelease(this); }

    void FrameInit() { ZRPacketFrameInit(this); }

    void FrameSetType(uint8_t nType) { m_nType = nType; }
    uint8_t FrameGetType() const { return m_nType; }
    bool FrameIsAudio() const { return m_nType == FRAME_TYPE_AUDIO; }
    bool FrameIsVideo() const { return m_nType == FRAME_TYPE_VIDEO; }

    void FrameSetCodec(uint8_t nCodec) { m_nCodec = nCodec; }
    uint8_t FrameGetCodec() const { return m_nCodec; }

    void FrameSetFreq(uint16_t nHz) { m_nFreq = nHz; }
    uint16_t FrameGetFreq() const { return m_nFreq; }

    void FrameSetChannum(uint8_t n) { m_nChannels = n; }
    uint8_t FrameGetChannum() const { return m_nChannels; }

    void FrameSetTime(const uint64_t *pTimeUs) { ZRPacketFrameSetTime(this, pTimeUs); }
    uint64_t FrameGetTime() const { return m_nTimeUs; }

    int FrameSetLength(uint32_t nBytes) { return ZRPacketFrameSetLength(this, nBytes); }
    uint32_t FrameGetLength() const { return m_nLength; }

    uint8_t *FrameGetData() { return m_pData; }
    const uint8_t *FrameGetData() const { return m_pData; }
    uint32_t FrameGetCapacity() const { return m_nCapacity; }

    uint32_t nPacketSize;

    static uint64_t Now() { return ZRPacketNow(); }

private:
    CPacket() = delete;
    ~CPacket() = delete;

    // The fields that only ZRBase's code reads are here for their place.
    [[maybe_unused]] int32_t m_nRef; // ZRBase's atomic count, of the same size
    uint8_t m_nType;
    uint8_t m_nCodec;
    uint8_t m_nChannels;
    [[maybe_unused]] int8_t m_nSizeClass;
    uint16_t m_nFreq;
    uint32_t m_nLength;
    uint32_t m_nCapacity;
    uint64_t m_nTimeUs;
    uint8_t *m_pData;
    [[maybe_unused]] CPacket *m_pNextFree;
};
#else
/// One media frame: a header (type, codec, rate, channels, time, length) and a payload.
/// Reference-counted and pooled: Acquire takes a packet from a free list of its size class and
/// the last Release puts it back, so steady streaming allocates nothing.
///
/// Who owns a packet: the one who acquired it holds one reference and gives it back with
/// Release. A packet a host hands to IZRAudioPlay::InputData stays the host's (the module
/// copies the bytes before InputData returns and keeps no pointer); a packet delivered to a
/// handler is the module's and valid until the handler returns, and the handler does not
/// Release it unless it took a reference of its own with AddRef. A host makes a packet with
/// Acquire(size, 0), FrameInit, the setters and FrameSetLength; never with `new` or on the
/// stack. The count is atomic; the header and payload are not locked: a packet is filled by
/// one thread before it is handed on.
///
/// @par Windows
/// A host built for the Microsoft ABI sees the same fields with inline members that its own
/// compiler builds; Acquire, AddRef, Release, FrameInit, FrameSetTime, FrameSetLength and Now
/// call the base library (ZRBase/ZRBaseCalls.h), whose pool and count every packet has.
class ZRBASE_API CPacket {
public:
    /// A packet whose payload holds at least `nSize` bytes, with one reference and a cleared
    /// header, or null (also for a size beyond 256 MiB). `nFlags` is reserved; 0.
    static CPacket *Acquire(uint32_t nSize, uint32_t nFlags);

    /// Takes one more reference, as a handler does to keep a delivered packet past its return.
    /// @return The count after the increment.
    int AddRef();
    /// Drops one reference; the last one returns the packet to its pool. Returns the count left,
    /// or ERR_FAIL (and changes nothing) for a packet that has no reference left.
    int Release();

    /// Clears the header: no type, codec 0, rate 0, one channel, time 0, length 0, nPacketSize 0.
    void FrameInit();

    /// Sets the frame type: `FRAME_TYPE_AUDIO` for every packet the module takes.
    void FrameSetType(uint8_t nType) { m_nType = nType; }
    /// The frame type (ZRBase/ZRTypes.h).
    uint8_t FrameGetType() const { return m_nType; }
    /// Whether the type is `FRAME_TYPE_AUDIO`.
    bool FrameIsAudio() const { return m_nType == FRAME_TYPE_AUDIO; }
    /// Whether the type is `FRAME_TYPE_VIDEO`.
    bool FrameIsVideo() const { return m_nType == FRAME_TYPE_VIDEO; }

    /// Sets the codec id of the payload (`CODEC_PCMA` ...).
    void FrameSetCodec(uint8_t nCodec) { m_nCodec = nCodec; }
    /// The codec id of the payload.
    uint8_t FrameGetCodec() const { return m_nCodec; }

    /// Sets the sampling rate in Hz (8000 for the live codecs).
    void FrameSetFreq(uint16_t nHz) { m_nFreq = nHz; }
    /// The sampling rate in Hz; 0 when not set (a file player's packets).
    uint16_t FrameGetFreq() const { return m_nFreq; }

    /// Sets the number of channels (1 for every packet of the module).
    void FrameSetChannum(uint8_t n) { m_nChannels = n; }
    /// The number of channels.
    uint8_t FrameGetChannum() const { return m_nChannels; }

    /// Time stamp in microseconds of the monotonic clock; null stamps the current time.
    void FrameSetTime(const uint64_t *pTimeUs);
    /// The time stamp, in microseconds of the monotonic clock (Now).
    uint64_t FrameGetTime() const { return m_nTimeUs; }

    /// Payload bytes in use. A length beyond the capacity is refused: ERR_INVALID_ARG, and the
    /// length stays as it was. Returns 0 otherwise.
    int FrameSetLength(uint32_t nBytes);
    /// Payload bytes in use.
    uint32_t FrameGetLength() const { return m_nLength; }

    /// The payload, FrameGetCapacity() bytes of room, of which FrameGetLength() are in use.
    uint8_t *FrameGetData() { return m_pData; }
    /// The payload, for reading.
    const uint8_t *FrameGetData() const { return m_pData; }
    /// Bytes the payload can hold: at least the size given to Acquire.
    uint32_t FrameGetCapacity() const { return m_nCapacity; }

    /// The size the producer asked for; set by the producer after FrameInit. The module sets
    /// it (500 for capture, the chunk plus 20 for a file player) and never reads it.
    uint32_t nPacketSize = 0;

    /// Microseconds of the monotonic clock that FrameSetTime(null) uses.
    static uint64_t Now();

private:
    CPacket() = default;
    ~CPacket() = default;
    friend struct CPacketPool;

    std::atomic<int32_t> m_nRef{0};
    uint8_t m_nType = FRAME_TYPE_NONE;
    uint8_t m_nCodec = 0;
    uint8_t m_nChannels = 1;
    int8_t m_nSizeClass = -1; // pool class, -1 for a packet too large to pool
    uint16_t m_nFreq = 0;
    uint32_t m_nLength = 0;
    uint32_t m_nCapacity = 0;
    uint64_t m_nTimeUs = 0;
    uint8_t *m_pData = nullptr;
    CPacket *m_pNextFree = nullptr;
};
#endif
