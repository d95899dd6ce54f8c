// The module's outside face: the interfaces that hosts call, the record of ZRAudioGetAPI and
// the two exported functions. The order of the virtual operations below is part of the binary
// interface and never changes.
//
// On Windows the tables are laid out as Microsoft's C++ ABI lays them out, whatever compiler
// builds the DLL or the host: slot 0 destroys the object (Microsoft's scalar deleting
// destructor: the whole object, freed when bit 0 of its argument is set), then AddRef,
// Release, GetInterfaceName, GetModuleName and each interface's own operations in order. A
// host built by Microsoft's compiler (or clang-cl) sees the interfaces as pure declarations
// with a virtual destructor first, so that `delete player` lands in slot 0; GCC's view, in
// which the DLLs are built, has CZRObject's slot-0 operation there (ZRBase/ZRObject.h). What
// else crosses has one form both ABIs share: handlers (ZRBase/ZRSignalHandler.h), the file
// player's path (by reference), and the base library's strings and packets (ZRBase/ZRString.h,
// ZRBase/Packet.h).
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
// own C++ library). The virtual destructor that each inherits from CZRObject is slot 0.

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
// Reference-counted root of the three interfaces.
class IZRInterface : public CZRObject {
public:
    IZRInterface() : m_nRefCount(1) {}
#if defined(_WIN32)
protected:
    // Not virtual on Windows (see the top of this file): slot 0 destroys, and an object is never
    // destroyed through this root.
    ~IZRInterface() {}

public:
#else
    ~IZRInterface() override {}
#endif
    // Returns the count after the increment.
    virtual int AddRef()
    {
        CZRGuard guard(m_mutex);
        return ++m_nRefCount;
    }
    // Returns the count after the decrement; this base never destroys the object.
    virtual int Release()
    {
        CZRGuard guard(m_mutex);
        return --m_nRefCount;
    }
    virtual const char *GetInterfaceName() = 0;
    virtual const char *GetModuleName() = 0;

    CZRMutex m_mutex;      // guards m_nRefCount
    int32_t m_nRefCount;   // 1 when made; no lower bound
};

// Live capture: 8000 Hz 16-bit mono input, encoded and delivered as 480-byte packets through
// EVENT_AUDIO_FRAME on the attached handlers.
class IZRAudioCapture : public IZRInterface {
public:
    IZRAudioCapture() : m_signal(0) {}
#if !defined(_WIN32)
    ~IZRAudioCapture() override {}
#endif
    const char *GetInterfaceName() override { return "IZRAudioCapture"; }
    virtual int Start(uint32_t a, uint32_t b, uint32_t c, uint32_t d) = 0;
    virtual int Stop() = 0;
    virtual int Attach(CZRObject *pObserver, ZRSignalHandler pfnHandler) { return m_signal.Attach(pObserver, pfnHandler); }
    virtual int Detach(CZRObject *pObserver, ZRSignalHandler pfnHandler) { return m_signal.Detach(pObserver, pfnHandler); }
    // Only the low 16 bits of the codec id count.
    virtual int SetCodec(uint32_t nCodec) { (void)nCodec; return ERR_NOT_SUPPORTED; }
    virtual int SetEnable(int32_t bEnable) { (void)bEnable; return ERR_NOT_SUPPORTED; }
    virtual int SetOption(uint32_t nOption) { (void)nOption; return ERR_NOT_SUPPORTED; }
#if defined(_WIN32)
    // GCC's virtual destructor, after the slots the interface fixes, so that `delete` works in
    // a host built by GCC too; a Microsoft-ABI host's goes to slot 0. Both end in the object's
    // own destructor.
    virtual ~IZRAudioCapture() {}
#endif

    IZRSignal m_signal;
};

// Live playback of the current source's packets at a volume of 0..100.
class IZRAudioPlay : public IZRInterface {
public:
#if !defined(_WIN32)
    ~IZRAudioPlay() override {}
#endif
    const char *GetInterfaceName() override { return "IZRAudioPlay"; }
    virtual int Start(void *pSource, uint32_t nReserved) = 0;
    virtual int Stop(void *pSource) = 0;
    // Non-zero `bAdd` adds the source, zero removes it.
    virtual int Switch(void *pSource, int32_t bAdd) = 0;
    virtual int InputData(void *pSource, CPacket *pPacket) = 0;
    virtual int Reserved1() = 0;
    virtual int Reserved2() = 0;
    virtual int SetVolume(uint16_t wVolume) = 0;
#if defined(_WIN32)
    // As IZRAudioCapture's: GCC's virtual destructor, after the slots the interface fixes.
    virtual ~IZRAudioPlay() {}
#endif
};

// File player: an MP3 file, or a WAV file converted to MP3, streamed as paced MP3 packets.
class IZRAudioWavPlay : public IZRInterface {
public:
    IZRAudioWavPlay() : m_signal(0) {}
#if !defined(_WIN32)
    ~IZRAudioWavPlay() override {}
#endif
    const char *GetInterfaceName() override { return "IZRAudioWavPlay"; }
#if defined(_WIN32)
    // By reference on Windows: a class with a destructor passed by value is passed differently
    // by the two ABIs (and destroyed by different sides). `Start("C:\\x.mp3")` and
    // `Start(CZRString(path))` work as everywhere; the player copies the path.
    virtual int Start(const CZRString &strPath) = 0;
#else
    virtual int Start(CZRString strPath) = 0;
#endif
    virtual int Stop() = 0;
    virtual int Attach(CZRObject *pObserver, ZRSignalHandler pfnHandler) { return m_signal.Attach(pObserver, pfnHandler); }
    virtual int Detach(CZRObject *pObserver, ZRSignalHandler pfnHandler) { return m_signal.Detach(pObserver, pfnHandler); }
    virtual int SetOption(uint32_t nOption) { (void)nOption; return ERR_NOT_SUPPORTED; }
#if defined(_WIN32)
    // As IZRAudioCapture's: GCC's virtual destructor, after the slots the interface fixes.
    virtual ~IZRAudioWavPlay() {}
#endif

    IZRSignal m_signal;
};
#endif

typedef IZRInterface *(ZRAUDIO_CALL *PFN_ZRAudioGetInterface)(const char *pszName);

// Filled by ZRAudioGetAPI. The function pointer has the platform's pointer size.
struct ZRAudioAPI {
    uint32_t dwReserved1;
    uint32_t dwReserved2;
    uint32_t dwReserved3; // the host's; never read or written by the module
    PFN_ZRAudioGetInterface pfnGetInterface;
};

// Returns 0, or ERR_INVALID_ARG for a null record.
ZRAUDIO_API int ZRAUDIO_CALL ZRAudioGetAPI(ZRAudioAPI *pApi);
// "IZRAudioPlay", "IZRAudioCapture" or "IZRAudioWavPlay", in any letter case; null otherwise.
// The caller owns one reference to what it gets.
ZRAUDIO_API IZRInterface *ZRAUDIO_CALL ZRAudioGetInterface(const char *pszName);
