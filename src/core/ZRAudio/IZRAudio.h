// The module's outside face: the interfaces that hosts call, the record of ZRAudioGetAPI and
// the two exported functions. The order of the virtual operations below is part of the binary
// interface and never changes.
#pragma once

#include <stdint.h>

#include "ZRBase/Packet.h"
#include "ZRBase/ZRMutex.h"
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

// Reference-counted root of the three interfaces.
class IZRInterface : public CZRObject {
public:
    IZRInterface() : m_nRefCount(1) {}
    ~IZRInterface() override {}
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
    ~IZRAudioCapture() override {}
    const char *GetInterfaceName() override { return "IZRAudioCapture"; }
    virtual int Start(uint32_t a, uint32_t b, uint32_t c, uint32_t d) = 0;
    virtual int Stop() = 0;
    virtual int Attach(CZRObject *pObserver, ZRSignalHandler pfnHandler) { return m_signal.Attach(pObserver, pfnHandler); }
    virtual int Detach(CZRObject *pObserver, ZRSignalHandler pfnHandler) { return m_signal.Detach(pObserver, pfnHandler); }
    // Only the low 16 bits of the codec id count.
    virtual int SetCodec(uint32_t nCodec) { (void)nCodec; return ERR_NOT_SUPPORTED; }
    virtual int SetEnable(int32_t bEnable) { (void)bEnable; return ERR_NOT_SUPPORTED; }
    virtual int SetOption(uint32_t nOption) { (void)nOption; return ERR_NOT_SUPPORTED; }

    IZRSignal m_signal;
};

// Live playback of the current source's packets at a volume of 0..100.
class IZRAudioPlay : public IZRInterface {
public:
    ~IZRAudioPlay() override {}
    const char *GetInterfaceName() override { return "IZRAudioPlay"; }
    virtual int Start(void *pSource, uint32_t nReserved) = 0;
    virtual int Stop(void *pSource) = 0;
    // Non-zero `bAdd` adds the source, zero removes it.
    virtual int Switch(void *pSource, int32_t bAdd) = 0;
    virtual int InputData(void *pSource, CPacket *pPacket) = 0;
    virtual int Reserved1() = 0;
    virtual int Reserved2() = 0;
    virtual int SetVolume(uint16_t wVolume) = 0;
};

// File player: an MP3 file, or a WAV file converted to MP3, streamed as paced MP3 packets.
class IZRAudioWavPlay : public IZRInterface {
public:
    IZRAudioWavPlay() : m_signal(0) {}
    ~IZRAudioWavPlay() override {}
    const char *GetInterfaceName() override { return "IZRAudioWavPlay"; }
    virtual int Start(CZRString strPath) = 0;
    virtual int Stop() = 0;
    virtual int Attach(CZRObject *pObserver, ZRSignalHandler pfnHandler) { return m_signal.Attach(pObserver, pfnHandler); }
    virtual int Detach(CZRObject *pObserver, ZRSignalHandler pfnHandler) { return m_signal.Detach(pObserver, pfnHandler); }
    virtual int SetOption(uint32_t nOption) { (void)nOption; return ERR_NOT_SUPPORTED; }

    IZRSignal m_signal;
};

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
