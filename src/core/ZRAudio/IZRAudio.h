/// @file
/// The module's outside face: the interfaces that hosts call, the record of ZRAudioGetAPI and
/// the two exported functions.
///
/// A host loads the module at run time (`dlopen("libZRAudio.so")`, `LoadLibraryA("ZRAudio.dll")`),
/// finds ZRAudioGetAPI or ZRAudioGetInterface by name, asks the factory for a service by its
/// interface's name and casts the answer to that interface: IZRAudioCapture (live capture),
/// IZRAudioPlay (live playback) or IZRAudioWavPlay (a file player). It links only the base
/// library, whose packets (CPacket), strings (CZRString) and signal handlers (ZR_HANDLER) cross
/// the interface. Loading starts nothing: no device is opened and no thread runs until the
/// factory makes an object. Before unloading, the host gives back every reference to the
/// capture and playback objects and deletes every file player: their threads run the module's
/// code.
///
/// Results are signed 32-bit: 0 for success or a negative code of ZRBase/ZRTypes.h. No
/// exception ever leaves the module; what it cannot do (no sound device, a file that cannot be
/// streamed) is no code at all but the absence of packets or of sound.
///
/// The order of the virtual operations below is part of the binary interface and never changes.
///
/// @par Windows
/// The tables are laid out as Microsoft's C++ ABI lays them out, whatever compiler builds the
/// DLL or the host: slot 0 destroys the object (Microsoft's scalar deleting destructor: the
/// whole object, freed when bit 0 of its argument is set), then AddRef, Release,
/// GetInterfaceName, GetModuleName and each interface's own operations in order. A host built
/// by Microsoft's compiler (or clang-cl) sees the interfaces as pure declarations with a
/// virtual destructor first, so that `delete player` lands in slot 0; GCC's view, in which the
/// DLLs are built, has CZRObject's slot-0 operation there (ZRBase/ZRObject.h). What else
/// crosses has one form both ABIs share: handlers (ZRBase/ZRSignalHandler.h), the file player's
/// path (by reference), and the base library's strings and packets (ZRBase/ZRString.h,
/// ZRBase/Packet.h). A host must not use RTTI (`dynamic_cast`, `typeid`) on the module's
/// objects: their tables carry GCC's type information. The operations mean on Windows what
/// they mean here, in every view.
#pragma once

#include <stdint.h>

#include "ZRBase/Packet.h"
#if !defined(_MSC_VER)
#include "ZRBase/ZRMutex.h"
#endif
#include "ZRBase/ZRObject.h"
#include "ZRBase/ZRSignal.h"
#include "ZRBase/ZRString.h"
#include "ZRBase/ZRTypes.h"

/// @def ZRAUDIO_CALL
/// The calling convention of the two exported functions and of PFN_ZRAudioGetInterface:
/// `__cdecl` on Windows (what every Windows compiler calls alike), the platform's own
/// elsewhere. A host that declares its own pointer to ZRAudioGetAPI uses it too.

/// @def ZRAUDIO_API
/// Marks the two exported functions: C linkage and undecorated names, exported by the module
/// (`ZRAUDIO_BUILD`) and imported by hosts. On Windows they are also at ordinals 1
/// (ZRAudioGetAPI) and 2 (ZRAudioGetInterface).
#if defined(_WIN32)
#define ZRAUDIO_CALL __cdecl
#if defined(ZRAUDIO_BUILD)
#define ZRAUDIO_API extern "C" __declspec(dllexport)
#else
#define ZRAUDIO_API extern "C" __declspec(dllimport)
#endif
#else
#define ZRAUDIO_CALL
#define ZRAUDIO_API extern "C" __attribute__((visibility("default")))
#endif

#if defined(_MSC_VER)
// The interfaces as a host built for the Microsoft ABI sees them: the same operations in the same
// order, each one pure, since such a host only calls them through the table; it never makes,
// copies or reaches into one of the module's objects (which hold library types of the module's
// own C++ library). The virtual destructor that each inherits from CZRObject is slot 0. Each
// operation does what the declaration of the same name in the other view (below) documents.

class IZRInterface : public CZRObject {
public:
    virtual int AddRef() = 0;
    virtual int Release() = 0;
    virtual const char *GetInterfaceName() = 0;
    virtual const char *GetModuleName() = 0;
};

class IZRAudioCapture : public IZRInterface {
public:
    virtual int Start(uint32_t a, uint32_t b, uint32_t c, uint32_t d) = 0;
    virtual int Stop() = 0;
    virtual int Attach(CZRObject *pObserver, ZRSignalHandler pfnHandler) = 0;
    virtual int Detach(CZRObject *pObserver, ZRSignalHandler pfnHandler) = 0;
    virtual int SetCodec(uint32_t nCodec) = 0;
    virtual int SetEnable(int32_t bEnable) = 0;
    virtual int SetOption(uint32_t nOption) = 0;
};

class IZRAudioPlay : public IZRInterface {
public:
    virtual int Start(void *pSource, uint32_t nReserved) = 0;
    virtual int Stop(void *pSource) = 0;
    virtual int Switch(void *pSource, int32_t bAdd) = 0;
    virtual int InputData(void *pSource, CPacket *pPacket) = 0;
    virtual int Reserved1() = 0;
    virtual int Reserved2() = 0;
    virtual int SetVolume(uint16_t wVolume) = 0;
};

class IZRAudioWavPlay : public IZRInterface {
public:
    virtual int Start(const CZRString &strPath) = 0;
    virtual int Stop() = 0;
    virtual int Attach(CZRObject *pObserver, ZRSignalHandler pfnHandler) = 0;
    virtual int Detach(CZRObject *pObserver, ZRSignalHandler pfnHandler) = 0;
    virtual int SetOption(uint32_t nOption) = 0;
};
#else
/// Reference-counted root of the three interfaces.
///
/// Every object the factory hands out comes with one reference, the caller's. The capture and
/// playback objects are shared by the whole process, and the Release that gives back their
/// last reference destroys them; a file player is the exception: Release never destroys one,
/// its holder deletes it (IZRAudioWavPlay). AddRef and Release may be called on any object
/// from any thread. Calling them on an object that has been destroyed is the caller's error,
/// which nothing detects.
class IZRInterface : public CZRObject {
public:
    /// Makes the root with one reference, the one the factory hands out.
    IZRInterface() : m_nRefCount(1) {}
#if defined(_WIN32)
protected:
    /// Not virtual on Windows (see the top of this file): slot 0 destroys, and an object is
    /// never destroyed through this root. A host destroys a file player through its
    /// IZRAudioWavPlay pointer.
    ~IZRInterface() {}

public:
#else
    /// Destroys the count's lock. Only the module's own destruction of an object runs it: a
    /// host deletes only file players (IZRAudioWavPlay).
    ~IZRInterface() override {}
#endif
    /// Takes one more reference.
    /// @return The count after the increment.
    virtual int AddRef()
    {
        CZRGuard guard(m_mutex);
        return ++m_nRefCount;
    }
    /// Gives one reference back.
    ///
    /// This base never destroys the object; the capture and playback objects replace it with
    /// one that does when the count reaches 0 (IZRAudioCapture, IZRAudioPlay).
    /// @return The count after the decrement; it has no lower bound.
    virtual int Release()
    {
        CZRGuard guard(m_mutex);
        return --m_nRefCount;
    }
    /// The interface's name, the same text the factory takes for it: "IZRAudioCapture",
    /// "IZRAudioPlay" or "IZRAudioWavPlay".
    /// @return A constant text of the module: the caller neither changes nor frees it, and
    ///         does not use it after unloading the module.
    virtual const char *GetInterfaceName() = 0;
    /// The name of the implementation: "audio" for the capture and playback objects,
    /// "audioMp3" for a file player.
    /// @return A constant text of the module, as GetInterfaceName's.
    virtual const char *GetModuleName() = 0;

    CZRMutex m_mutex;    ///< Guards m_nRefCount; the module's, never a host's to take.
    int32_t m_nRefCount; ///< 1 when made; no lower bound. Read it through AddRef and Release.
};

/// Live capture: the sound input at 8000 Hz, 16-bit, mono, encoded and delivered as 480-byte
/// packets through `EVENT_AUDIO_FRAME` to the attached handlers.
///
/// One capture object per process, shared by every request for "IZRAudioCapture". It records
/// **from the moment it is created** until its last reference goes: Start and Stop do
/// nothing. When no input device can be opened (no server, no card), nothing is reported and
/// no packet comes; the object tries again every 10 ms and starts recording as soon as one
/// opens. A lost sound server is the same: the packets stop, and come again once it is back.
///
/// Each recorded buffer (60 ms) is encoded with the current codec (SetCodec) and cut into
/// packets of exactly 480 bytes, with what is left over sent at the front of a later packet:
///
/// | Codec | Payload of a packet | Packets per 60 ms |
/// |---|---|---|
/// | `CODEC_PCMA` (4), the default | 480 bytes of G.711 A-law: 480 samples, 60 ms | 1 |
/// | `CODEC_PCMU` (5) | 480 bytes of G.711 µ-law: 480 samples, 60 ms | 1 |
/// | `CODEC_PCM` (9) | 480 bytes of 16-bit little-endian samples: 240 samples, 30 ms | 2 |
///
/// Every packet has the type `FRAME_TYPE_AUDIO`, its codec (read the codec from the packet: a
/// change applies from the next recorded buffer), rate 8000, one channel, length 480,
/// `nPacketSize` 500 and the time it was filled.
///
/// **Handlers** run on the capture thread, one packet at a time, inside the delivery. The
/// handler is called with the capture object as sender (the same pointer as this interface),
/// `EVENT_AUDIO_FRAME`, the CPacket as first parameter and null as second. The packet is the
/// module's and valid until the handler returns: read it, copy it, or keep it with
/// CPacket::AddRef (and CPacket::Release it later); never Release it otherwise. A handler may
/// call the module (InputData of the playback object, as a live loopback does; SetCodec,
/// SetEnable, Attach, Detach, also of itself). It must be quick: while it runs no buffer goes
/// back to the device, which holds six (360 ms); past that the input loses sound. It **must
/// not give up the last reference** to the capture object: the destruction waits for the very
/// thread the handler runs on. And it must not wait for a lock that another thread holds while
/// that thread calls Detach or Release on this object, which wait for a running handler.
///
/// The Release that gives back the last reference destroys the object (its thread stops and its
/// device closes); the next request makes a new one. A host never deletes it.
class IZRAudioCapture : public IZRInterface {
public:
    /// Makes the interface's part: an empty signal.
    IZRAudioCapture() : m_signal(0) {}
#if !defined(_WIN32)
    /// The module's own part of the destruction; a host never deletes the capture object
    /// (the last Release destroys it).
    ~IZRAudioCapture() override {}
#endif
    /// @return "IZRAudioCapture".
    const char *GetInterfaceName() override { return "IZRAudioCapture"; }
    /// Does nothing: capture runs from the object's creation. The four values are ignored.
    /// @return 0.
    virtual int Start(uint32_t a, uint32_t b, uint32_t c, uint32_t d) = 0;
    /// Does nothing: the capture thread keeps running until the last Release.
    /// @return 0.
    virtual int Stop() = 0;
    /// Attaches a handler: from the next packet on, `pfnHandler` is called on `pObserver` with
    /// every packet, on the capture thread. A handler attached during a delivery is first
    /// called with the next packet.
    /// @param pObserver The receiving object, on which the handler is called.
    /// @param pfnHandler Its member function, made with ZR_HANDLER(&CMyClass::OnFrame).
    /// @return 0; `ERR_INVALID_ARG` for a null receiver or handler (on Windows also for a
    ///         handler the module cannot call: see ZRSignalHandler); `ERR_FAIL` when that
    ///         receiver and handler are attached already, or memory is short.
    virtual int Attach(CZRObject *pObserver, ZRSignalHandler pfnHandler) { return m_signal.Attach(pObserver, pfnHandler); }
    /// Detaches a handler. Once Detach returns on another thread than the handler's, the
    /// handler is not running and is never called again, so the host may destroy the receiver.
    /// A handler that detaches itself is not waited for.
    /// @param pObserver The receiver given to Attach.
    /// @param pfnHandler The handler given to Attach.
    /// @return 0; `ERR_INVALID_ARG` for a null receiver or handler; `ERR_FAIL` when that pair
    ///         is not attached.
    virtual int Detach(CZRObject *pObserver, ZRSignalHandler pfnHandler) { return m_signal.Detach(pObserver, pfnHandler); }
    /// Selects the encoding of the packets: `CODEC_PCMA`, `CODEC_PCMU` or `CODEC_PCM`.
    ///
    /// Only the low 16 bits of the codec id count. Any value is taken without a check; with
    /// another codec than these three no packet is sent (and the bytes recorded meanwhile are
    /// dropped) until one of them is set again. The change applies from the next recorded
    /// buffer; what was staged stays and goes out at the front of the next packet.
    /// @return 0 (the capture object); the interface's own answer is `ERR_NOT_SUPPORTED`.
    virtual int SetCodec(uint32_t nCodec) { (void)nCodec; return ERR_NOT_SUPPORTED; }
    /// Switches the delivery off (0) and on again (non-zero); the device keeps recording
    /// meanwhile, and what was recorded while it was off is dropped. On from creation.
    /// @return 0 (the capture object); the interface's own answer is `ERR_NOT_SUPPORTED`.
    virtual int SetEnable(int32_t bEnable) { (void)bEnable; return ERR_NOT_SUPPORTED; }
    /// Not supported by capture; changes nothing.
    /// @return `ERR_NOT_SUPPORTED`.
    virtual int SetOption(uint32_t nOption) { (void)nOption; return ERR_NOT_SUPPORTED; }
#if defined(_WIN32)
    /// GCC's virtual destructor, after the slots the interface fixes, so that `delete` works in
    /// a host built by GCC too; a Microsoft-ABI host's goes to slot 0. Both end in the object's
    /// own destructor. A host never deletes the capture object all the same: the last Release
    /// destroys it.
    virtual ~IZRAudioCapture() {}
#endif

    IZRSignal m_signal; ///< The handlers; a host reaches it through Attach and Detach only.
};

/// Live playback of the current source's packets at a volume of 0..100.
///
/// One playback object per process, shared by every request for "IZRAudioPlay". It plays the
/// packets of exactly one **source**, the current one. A source is any non-null pointer the
/// host chooses as a key (the address of its call or stream object is the natural one); the
/// module never dereferences it. Start (or Switch with 1) adds a source and makes it current,
/// the one it displaces waits; Stop (or Switch with 0) removes one, and when it was current, the
/// source displaced last becomes current again. The output device is open, and the playback
/// thread runs, exactly while at least one source exists. Start, Stop and Switch may be called
/// from several threads at once.
///
/// The host hands in the current source's packets with InputData **at the rate they play**:
/// the module does not wait for room (see InputData). Nothing of the host's runs on the
/// playback thread: this object has no handlers.
///
/// The Release that gives back the last reference destroys the object (its sources are dropped,
/// its thread stops and its device closes); the next request makes a new one. A host never
/// deletes it.
///
/// @par Departure from earlier builds
/// Start, Stop and Switch may be called from several threads at once: the playback thread
/// runs exactly while a source exists.
class IZRAudioPlay : public IZRInterface {
public:
#if !defined(_WIN32)
    /// The module's own part of the destruction; a host never deletes the playback object
    /// (the last Release destroys it).
    ~IZRAudioPlay() override {}
#endif
    /// @return "IZRAudioPlay".
    const char *GetInterfaceName() override { return "IZRAudioPlay"; }
    /// Adds `pSource` and makes it current; the current one, if any, waits. The first source
    /// opens the output device at the volume last set (SetVolume) and starts the thread.
    ///
    /// Adding the current source or a waiting one again changes nothing (a waiting source keeps
    /// its place and does not become current); a null source is no source and changes nothing.
    /// When no memory is left to keep the displaced source waiting, the new one is not added
    /// (the print sink gets a line).
    /// @param pSource The host's key for the source.
    /// @param nReserved Ignored; 0.
    /// @return 0, always.
    virtual int Start(void *pSource, uint32_t nReserved) = 0;
    /// Removes `pSource`. When it was current, the source displaced last becomes current
    /// again (its packets are accepted from now on); when none is left, the device closes and
    /// whatever it still held is dropped: let the last packets play out before the last Stop.
    /// Removing a source that is not there changes nothing; a null source removes them all.
    /// @param pSource The host's key for the source.
    /// @return 0, always.
    virtual int Stop(void *pSource) = 0;
    /// Start (`bAdd` non-zero) or Stop (`bAdd` zero) in one operation.
    /// @param pSource The host's key for the source.
    /// @param bAdd Non-zero adds the source, zero removes it.
    /// @return 0, always.
    virtual int Switch(void *pSource, int32_t bAdd) = 0;
    /// Plays a packet of the current source.
    ///
    /// The packet's type must be `FRAME_TYPE_AUDIO` and its codec `CODEC_PCMA`, `CODEC_PCMU`,
    /// `CODEC_PCM` (16-bit little-endian) or `CODEC_G726` (32 kbit/s, the first code word in the
    /// low four bits of a byte), at 8000 Hz mono. Any length will do: the module plays whole
    /// chunks of 60 ms (480 bytes of G.711, 960 of PCM, 240 of G.726) and keeps a remainder for
    /// the next packet. A change of codec discards what was waiting. A packet of another codec
    /// (MP3, for one) is taken with 0 and not played.
    ///
    /// **The host paces the packets in real time**, one 60 ms packet every 60 ms, the way they
    /// come from a network, from a fixed schedule rather than a sleep after each packet. The
    /// module does not wait for room: it buffers at most 360 ms at the device and 8192 bytes
    /// (about 0.5 s of G.711) waiting, and when more than that waits it discards all that waits,
    /// so a stream handed in too fast plays in snatches (InputData still answers 0), and one
    /// handed in too slowly has gaps. A head start of one or two packets keeps the device from
    /// starting empty.
    ///
    /// **The packet stays the caller's**: the module copies the bytes it needs before InputData
    /// returns and keeps no pointer, so the caller releases or reuses it after the call. The
    /// bytes are decoded and queued on the calling thread; any thread may call, a capture
    /// handler included.
    /// @param pSource The host's key for the source whose packet this is.
    /// @param pPacket The packet, made by the host (CPacket::Acquire).
    /// @return 0 when the packet was taken; `ERR_INVALID_ARG` for a null packet, a packet whose
    ///         type is not `FRAME_TYPE_AUDIO`, or one whose length exceeds its capacity, even
    ///         while nothing plays; `ERR_NOT_READY` when no source is playing (none started,
    ///         or the last one stopped) or `pSource` is not the current one (it waits, was
    ///         never added, or is null), and nothing changes: a host may hand in every
    ///         source's packets as they arrive, and the current one is heard; `ERR_FAIL` when
    ///         the bytes could not be kept for want of memory (the packet is lost).
    /// @par Departure from earlier builds
    /// A null source always answers `ERR_NOT_READY`; while the last source was being stopped
    /// it could answer 0 and stage the bytes. A length beyond the capacity answers
    /// `ERR_INVALID_ARG`, and a packet that cannot be kept for want of memory `ERR_FAIL`.
    virtual int InputData(void *pSource, CPacket *pPacket) = 0;
    /// Does nothing.
    /// @return 0.
    virtual int Reserved1() = 0;
    /// Does nothing.
    /// @return 0.
    virtual int Reserved2() = 0;
    /// Sets the volume, 0 to 100; above 100 means 100. A new playback object plays at **50**.
    ///
    /// Set while nothing plays, the volume applies when the device opens; set while it plays,
    /// it lasts until the device closes, and the next opening applies the volume last set
    /// while nothing played. Volume 0 is the device's lowest level, not silence: to mute, stop
    /// the source.
    /// @param wVolume The volume in percent.
    /// @return 0; `ERR_FAIL` when the open device refused the level.
    virtual int SetVolume(uint16_t wVolume) = 0;
#if defined(_WIN32)
    /// As IZRAudioCapture's: GCC's virtual destructor, after the slots the interface fixes. A
    /// host never deletes the playback object all the same: the last Release destroys it.
    virtual ~IZRAudioPlay() {}
#endif
};

/// File player: an MP3 file, or a WAV file converted to MP3, streamed as MP3 packets paced one
/// per 40 ms.
///
/// Every request for "IZRAudioWavPlay" makes a new, independent player. Start streams a file
/// to the attached handlers as `CODEC_MP3` packets, one per 40 ms of audio, in real time. The
/// player does not decode: it reads the first MPEG audio frame header (after one ID3v2 tag, if
/// there is one) for the bitrate and cuts the rest of the file into chunks of 40 ms at that
/// bitrate (5 bytes per kbit/s: 640 bytes at 128 kbit/s). The first packet begins right after
/// that first 4-byte header, a packet's end is not a frame's end, and the last bytes of the
/// file, less than a chunk, are not sent. A file of variable bitrate is paced by its first
/// frame. The packets leave on a fixed schedule, each 40 ms after the one before and never
/// earlier: a late one is made up by the next waits, but a stall of more than 200 ms is not, so
/// that it never leaves as a burst. Each packet has the type `FRAME_TYPE_AUDIO`, the codec
/// `CODEC_MP3`, one channel, the chunk's length, `nPacketSize` of the length plus 20, and the
/// time it was filled; its rate is not set.
///
/// **Handlers** run on the player's thread, one packet at a time, inside the delivery, called
/// as capture's are (the player as sender, `EVENT_AUDIO_FRAME`, the packet, null); the packet
/// is the module's and valid until the handler returns. A handler that takes long delays the
/// next packet; the schedule makes up a delay of up to 200 ms. It may call the player's own Stop and Start; it must not delete its own
/// player (the destructor waits for the very thread it runs on).
///
/// **Ownership:** Release never destroys a player (its count may go below zero); the holder
/// deletes it, `delete player;`, from any thread but the player's own. The destructor ends a
/// run that is still going and waits for it, so a player may be deleted while it plays. Detach
/// the handlers first, or at least do not destroy their receivers before the player.
///
/// @par Departure from earlier builds
/// A failed WAV conversion streams nothing (never an older "tmp.mp3"); a run streams the file
/// that its own Start asked for, even while another player converts; only a regular file is
/// streamed (a FIFO, a device or a folder gives no packets rather than a stall); a Stop right
/// after Start is never lost; the destructor ends a run and waits for it, so `delete` is safe
/// while playing; packets are paced on the monotonic clock, so a change of the wall clock does
/// not stretch or shorten a stream, and on a fixed schedule rather than 40 ms after the end of
/// the last packet's work, so a player keeps real time under any load.
class IZRAudioWavPlay : public IZRInterface {
public:
    /// Makes the interface's part: an empty signal.
    IZRAudioWavPlay() : m_signal(0) {}
#if !defined(_WIN32)
    /// Ends a run that is still going and waits for it, then frees the player. From any
    /// thread but the player's own (not from one of its handlers).
    ~IZRAudioWavPlay() override {}
#endif
    /// @return "IZRAudioWavPlay".
    const char *GetInterfaceName() override { return "IZRAudioWavPlay"; }
    /// Streams the file at `strPath` from its beginning; a run that is still going ends first.
    ///
    /// A path ending in ".wav" (any letter case) is converted first, on the calling thread, by
    /// ConvertWav2Mp3 at quality 7 into **"tmp.mp3" in the process's current folder**, which
    /// is then streamed: the current folder must be writable, or nothing plays; the file stays
    /// there afterwards, and every conversion of the process writes the same one (a player
    /// that is already streaming keeps the file it opened). "tmp.mp3" appears whole or not at
    /// all (written beside and renamed into place; a link of that name is replaced, not
    /// followed), conversions of the process run one after the other, and it is
    /// constant-bitrate MP3: 32 kbit/s for 8 kHz mono, 128 kbit/s for 44.1 kHz stereo. A host
    /// that would rather choose the place converts the file itself (ConvertWav2Mp3) and starts
    /// the player on the MP3. Any other path is streamed as MP3.
    ///
    /// A file that cannot be opened, is not a regular file, or does not begin with an MPEG
    /// audio frame (after one ID3v2 tag) gives no packet, and nothing says so; a failed
    /// conversion streams nothing. The end of a file is not announced either: the packets
    /// stop. A host that must know when a stream is over waits for a quiet spell or counts the
    /// packets the file's size gives. There is no pause or seek.
    /// @param strPath The file's path; the player keeps its own copy.
    /// @return 0 in every case; for a WAV file once the conversion is done.
    /// @par Windows
    /// The path is passed by reference, `Start(const CZRString &)`: a class with a destructor
    /// passed by value is passed differently by the two ABIs (and destroyed by different
    /// sides). `Start("C:\\x.mp3")` and `Start(CZRString(path))` work as everywhere. The path
    /// is read in the ANSI code page, and when that names no file and its bytes are UTF-8, as
    /// UTF-8, MP3 and WAV files alike.
#if defined(_WIN32)
    // By reference on Windows: a class with a destructor passed by value is passed differently
    // by the two ABIs (and destroyed by different sides). `Start("C:\\x.mp3")` and
    // `Start(CZRString(path))` work as everywhere; the player copies the path.
    virtual int Start(const CZRString &strPath) = 0;
#else
    virtual int Start(CZRString strPath) = 0;
#endif
    /// Ends the run: returns at once, without waiting for the player's thread; at most one
    /// more packet follows. May be called from a handler. Without a run, does nothing.
    /// @return 0, always.
    virtual int Stop() = 0;
    /// Attaches a handler, as IZRAudioCapture::Attach does; it is called with every packet of
    /// every later run, on the player's thread.
    /// @param pObserver The receiving object, on which the handler is called.
    /// @param pfnHandler Its member function, made with ZR_HANDLER(&CMyClass::OnFrame).
    /// @return 0; `ERR_INVALID_ARG` for a null receiver or handler (on Windows also for a
    ///         handler the module cannot call); `ERR_FAIL` when that pair is attached already
    ///         or memory is short.
    virtual int Attach(CZRObject *pObserver, ZRSignalHandler pfnHandler) { return m_signal.Attach(pObserver, pfnHandler); }
    /// Detaches a handler, as IZRAudioCapture::Detach does: once it returns on another thread
    /// than the handler's, the handler is not running and is not called again.
    /// @param pObserver The receiver given to Attach.
    /// @param pfnHandler The handler given to Attach.
    /// @return 0; `ERR_INVALID_ARG` for a null receiver or handler; `ERR_FAIL` when that pair
    ///         is not attached.
    virtual int Detach(CZRObject *pObserver, ZRSignalHandler pfnHandler) { return m_signal.Detach(pObserver, pfnHandler); }
    /// Ignores its argument (the player has no options).
    /// @return 0 (a file player); the interface's own answer is `ERR_NOT_SUPPORTED`.
    virtual int SetOption(uint32_t nOption) { (void)nOption; return ERR_NOT_SUPPORTED; }
#if defined(_WIN32)
    /// As IZRAudioCapture's: GCC's virtual destructor, after the slots the interface fixes. A
    /// host built by GCC deletes a file player through this pointer (IZRInterface's destructor
    /// is protected on Windows); it ends a run that is still going and waits for it.
    virtual ~IZRAudioWavPlay() {}
#endif

    IZRSignal m_signal; ///< The handlers; a host reaches it through Attach and Detach only.
};
#endif

/// The factory, as ZRAudioAPI::pfnGetInterface holds it: ZRAudioGetInterface itself.
typedef IZRInterface *(ZRAUDIO_CALL *PFN_ZRAudioGetInterface)(const char *pszName);

/// The record that ZRAudioGetAPI fills.
///
/// @par Departure from earlier builds
/// The function pointer has the platform's pointer size: 64 bits in a 64-bit build, so the
/// record is 24 bytes there. Use this declaration, not a copy of four 32-bit fields.
struct ZRAudioAPI {
    uint32_t dwReserved1; ///< Set to 0.
    uint32_t dwReserved2; ///< Set to 0.
    uint32_t dwReserved3; ///< The host's; never read or written by the module.
    PFN_ZRAudioGetInterface pfnGetInterface; ///< Set to ZRAudioGetInterface.
};

/// Fills `*pApi`: the first two fields 0, the factory in the last; the third is left as the
/// host set it.
/// @return 0, or `ERR_INVALID_ARG` (nothing written) for a null record.
ZRAUDIO_API int ZRAUDIO_CALL ZRAudioGetAPI(ZRAudioAPI *pApi);
/// The factory: a service by the name of its interface. Any thread may call it.
///
/// "IZRAudioCapture" and "IZRAudioPlay" give the process's capture and playback objects,
/// made on the first request and shared by later ones (each request takes one more
/// reference); "IZRAudioWavPlay" gives a new file player every time. Cast the result to the
/// interface asked for (`static_cast`; no RTTI on the module's objects).
/// @param pszName "IZRAudioPlay", "IZRAudioCapture" or "IZRAudioWavPlay", in any letter case.
/// @return The object with one reference, the caller's, to give back with Release (a file
///         player is deleted instead); null for any other text, for null, and when memory is
///         short.
/// @par Departure from earlier builds
/// The factory answers null when memory is short, rather than failing in another way; and a
/// Release racing a request never destroys the object the factory has just handed out.
ZRAUDIO_API IZRInterface *ZRAUDIO_CALL ZRAudioGetInterface(const char *pszName);
