// A host built as Windows developers build theirs: for Microsoft's C++ ABI (clang for
// *-pc-windows-msvc, the ABI of MSVC and clang-cl), against the installed headers, linked with
// the install's ZRBase.lib. It loads ZRAudio.dll with LoadLibraryA and GetProcAddress and calls
// every operation of the three interfaces through the tables as the header declares them:
// handlers of its own on capture and on file players (a plain member function, a virtual one
// reached through the compiler's thunk, one at an odd address as an incrementally linked host's
// thunks lie), packets it makes itself for playback, an MP3 and a WAV player destroyed with
// `delete`, and the print sink set through ZRBase.dll's C functions. Run from a scratch folder
// under wine with a sound server; prints a line per check, the counts, and "N passed, M failed".
#include "HostSupport.h"
#include "ZRAudio/IZRAudio.h"
#include "ZRBase/ZRPrintf.h"

using namespace zrhost;

namespace {

// What a handler saw; written on the module's threads.
class CCounter : public CZRObject {
public:
    int OnPacket(CZRObject *pSender, uint32_t nEvent, void *pParam1, void *pParam2)
    {
        Record(pSender, nEvent, pParam1, pParam2);
        return 0;
    }
    // Reached through a thunk that calls through this object's table.
    virtual int OnPacketVirtual(CZRObject *pSender, uint32_t nEvent, void *pParam1, void *pParam2)
    {
        Record(pSender, nEvent, pParam1, pParam2);
        return 0;
    }

    CZRObject *pSender = nullptr; // the object the packets must come from
    volatile long nPackets = 0;
    volatile long nWrong = 0; // packets whose sender, event or second parameter were not the documented
    volatile long nCodec = -1;
    volatile long nLength = -1;
    volatile long nPacketSize = -1;
    volatile long nChannels = -1;
    volatile long nFirstTick = 0;
    volatile long nLastTick = 0;
    uint8_t firstBytes[16] = {};

private:
    void Record(CZRObject *pFrom, uint32_t nEvent, void *pParam1, void *pParam2)
    {
        const CPacket *pPacket = static_cast<const CPacket *>(pParam1);
        if (pFrom != pSender || nEvent != EVENT_AUDIO_FRAME || !pPacket || pParam2 || !pPacket->FrameIsAudio()) {
            Increment(nWrong);
            return;
        }
        Store(nCodec, pPacket->FrameGetCodec());
        Store(nLength, static_cast<long>(pPacket->FrameGetLength()));
        Store(nPacketSize, static_cast<long>(pPacket->nPacketSize));
        Store(nChannels, pPacket->FrameGetChannum());
        const long nTick = static_cast<long>(GetTickCount());
        if (Load(nPackets) == 0) {
            Store(nFirstTick, nTick);
            for (uint32_t i = 0; i < sizeof firstBytes && i < pPacket->FrameGetLength(); ++i)
                firstBytes[i] = pPacket->FrameGetData()[i];
        }
        Store(nLastTick, nTick);
        Increment(nPackets);
    }
};

} // namespace

// The code address an incrementally linked host's thunk would have: one byte past an aligned
// boundary, jumping on to the handler whose address the host stores in zr_odd_target. Declared
// as bytes, not as a function, whose address the compiler takes to be aligned.
extern "C" const unsigned char zr_odd_thunk[];
extern "C" void *zr_odd_target = nullptr;
#if defined(_M_X64)
__asm__(".text\n.p2align 4\nnop\n.globl zr_odd_thunk\nzr_odd_thunk:\njmpq *zr_odd_target(%rip)\n");
#else
__asm__(".text\n.p2align 4\nnop\n.globl _zr_odd_thunk\n_zr_odd_thunk:\njmpl *_zr_odd_target\n");
#endif

namespace {

int g_nNotCode = 0; // data, not code: a handler pointing here cannot be called

ZRHandlerMember MemberAt(uintptr_t nAddress) { return __builtin_bit_cast(ZRHandlerMember, nAddress); }

typedef int(ZRAUDIO_CALL *GetApiFn)(ZRAudioAPI *pApi);

void TestFactory(HMODULE hModule, PFN_ZRAudioGetInterface &pfnGet)
{
    auto pfnGetApi = reinterpret_cast<GetApiFn>(GetProcAddress(hModule, "ZRAudioGetAPI"));
    pfnGet = reinterpret_cast<PFN_ZRAudioGetInterface>(GetProcAddress(hModule, "ZRAudioGetInterface"));
    Check(pfnGetApi && pfnGet, "ZRAudioGetAPI and ZRAudioGetInterface found by name");
    Check(GetProcAddress(hModule, reinterpret_cast<const char *>(1)) == reinterpret_cast<void *>(pfnGetApi) &&
              GetProcAddress(hModule, reinterpret_cast<const char *>(2)) == reinterpret_cast<void *>(pfnGet),
          "the same at ordinals 1 and 2");
    ZRAudioAPI api;
    api.dwReserved1 = api.dwReserved2 = 7;
    api.dwReserved3 = 0x33333333u;
    api.pfnGetInterface = nullptr;
    Check(pfnGetApi(&api) == 0 && api.dwReserved1 == 0 && api.dwReserved2 == 0 && api.dwReserved3 == 0x33333333u &&
              api.pfnGetInterface == pfnGet,
          "ZRAudioGetAPI fills the record and keeps its third field");
    Check(pfnGetApi(nullptr) == ERR_INVALID_ARG, "ZRAudioGetAPI(null) gives ERR_INVALID_ARG");
    Check(!pfnGet(nullptr) && !pfnGet("IZRAudio") && !pfnGet("IZRInterface"), "unknown names give null");
}

// The lines a sink of this host's saw; called on whichever thread writes one.
struct CSinkLog {
    volatile long nLines = 0;
    volatile long nOurs = 0; // the line TestPrintSink writes, whole
};

const char kOurLine[] = "zr-msvc-host: a line of the host's\n";

void CountLine(const char *pszText, void *pContext)
{
    CSinkLog *pLog = static_cast<CSinkLog *>(pContext);
    Increment(pLog->nLines);
    if (SameText(pszText, kOurLine))
        Increment(pLog->nOurs);
}

// ZRSetPrintSink reaches the base library's one sink, the module's lines' too: a line written
// into it comes to the host's sink with its context, and once the default is back, no more.
void TestPrintSink()
{
    CSinkLog log;
    ZRSetPrintSink(CountLine, &log);
    ZRPrintText(kOurLine);
    Check(Load(log.nOurs) == 1 && Load(log.nLines) == 1, "print sink: the host's sink gets the line, with its context");
    ZRSetPrintSink(nullptr, nullptr);
    ZRPrintText(""); // the default sink's, which shows nothing of an empty line
    Check(Load(log.nLines) == 1, "print sink: ZRSetPrintSink(null) brings the default back");
}

void TestStrings()
{
    // CZRString as this compiler builds it, its memory ZRBase's.
    CZRString text("abc");
    text.Append("def");
    CZRString copy(text);
    copy = "x.WAV";
    CZRString room(0, 5);
    char *p = room.AllocBuffer(3);
    if (p) {
        p[0] = 'x', p[1] = 'y', p[2] = 'z';
        room.Add(3);
    }
    room.Flush(1);
    Check(SameText(text.GetText(), "abcdef") && text.GetLength() == 6 && SameText(copy.GetText(), "x.WAV") &&
              SameText(room.GetText(), "yz") && CZRString::Compare(copy.GetText() + 1, copy.GetText() + 5, ".wav"),
          "CZRString: made, copied, assigned, appended, flushed and compared through ZRBase");
}

void TestCapture(PFN_ZRAudioGetInterface pfnGet)
{
    auto *pCapture = static_cast<IZRAudioCapture *>(pfnGet("IZRAudioCapture"));
    if (!Check(pCapture != nullptr, "capture object"))
        return;
    Check(pfnGet("izraudiocapture") == pCapture && pCapture->Release() == 1, "capture is a singleton");
    Check(SameText(pCapture->GetInterfaceName(), "IZRAudioCapture") && SameText(pCapture->GetModuleName(), "audio"),
          "capture: GetInterfaceName, GetModuleName");
    Check(pCapture->AddRef() == 2 && pCapture->Release() == 1, "capture: AddRef, Release count");
    Check(pCapture->Start(1, 2, 3, 4) == 0 && pCapture->Stop() == 0 && pCapture->SetOption(7) == ERR_NOT_SUPPORTED,
          "capture: Start, Stop, SetOption");

    CCounter plain, virt, odd, none;
    plain.pSender = virt.pSender = odd.pSender = pCapture;
    const ZRSignalHandler onPacket = ZR_HANDLER(&CCounter::OnPacket);
    const ZRSignalHandler onVirtual = ZR_HANDLER(&CCounter::OnPacketVirtual);
    zr_odd_target = reinterpret_cast<void *>(__builtin_bit_cast(uintptr_t, &CCounter::OnPacket));
    const ZRSignalHandler onOdd(MemberAt(reinterpret_cast<uintptr_t>(zr_odd_thunk)));
    Check((onOdd.nFunction & 1) != 0, "the thunk's address is odd");
    Check(pCapture->Attach(&plain, onPacket) == 0 && pCapture->Attach(&plain, onPacket) == ERR_FAIL,
          "capture: Attach a member function; the same pair again is refused");
    Check(pCapture->Attach(&virt, onVirtual) == 0, "capture: Attach a virtual member function (its thunk)");
    Check(pCapture->Attach(&odd, onOdd) == 0, "capture: Attach a handler at an odd address");
    ZRSignalHandler unknownForm = onPacket;
    unknownForm.nForm = 7;
    Check(pCapture->Attach(nullptr, onPacket) == ERR_INVALID_ARG && pCapture->Attach(&none, nullptr) == ERR_INVALID_ARG &&
              pCapture->Attach(&none, ZRSignalHandler(MemberAt(reinterpret_cast<uintptr_t>(&g_nNotCode)))) ==
                  ERR_INVALID_ARG &&
              pCapture->Attach(&none, unknownForm) == ERR_INVALID_ARG,
          "capture: a null receiver or handler, one that is not code and one of no known form are refused");

    const bool bCame = WaitUntil([&] { return Load(plain.nPackets) >= 20; }, 30000);
    Check(bCame, "capture: 20 packets within 30 s");
    const long nPackets = Load(plain.nPackets);
    const long nSpan = Load(plain.nLastTick) - Load(plain.nFirstTick);
    Print("     capture: ");
    PrintNumber(nPackets);
    Print(" packets in ");
    PrintNumber(nSpan);
    Print(" ms after the first: ");
    PrintHundredths(nSpan > 0 ? (nPackets - 1) * 100000L / nSpan : 0);
    Print(" packets/s\n");
    if (!Check(Load(plain.nCodec) == CODEC_PCMA && Load(plain.nLength) == 480 && Load(plain.nWrong) == 0,
               "capture: PCMA packets of 480 bytes from the capture object")) {
        Print("     codec ");
        PrintNumber(Load(plain.nCodec));
        Print(", length ");
        PrintNumber(Load(plain.nLength));
        Print(", wrong ");
        PrintNumber(Load(plain.nWrong));
        Print("\n");
    }
    Check(Load(virt.nPackets) > 0 && Load(odd.nPackets) > 0 && Load(virt.nWrong) == 0 && Load(odd.nWrong) == 0,
          "capture: the virtual and the odd-address handlers are called too");

    Check(pCapture->SetCodec(CODEC_PCMU) == 0 && WaitUntil([&] { return Load(plain.nCodec) == CODEC_PCMU; }, 10000),
          "capture: SetCodec(PCMU) shows in the next packets");
    // Disabled, capture sends nothing: a quiet stretch of 500 ms (packets come every 60 ms).
    Check(pCapture->SetEnable(0) == 0, "capture: SetEnable(0)");
    long nSeen = Load(plain.nPackets);
    DWORD nQuietSince = GetTickCount();
    const bool bQuiet = WaitUntil(
        [&] {
            if (Load(plain.nPackets) != nSeen) {
                nSeen = Load(plain.nPackets);
                nQuietSince = GetTickCount();
            }
            return GetTickCount() - nQuietSince >= 500;
        },
        10000);
    Check(bQuiet, "capture: no packets while disabled");
    const long nBefore = Load(plain.nPackets);
    Check(pCapture->SetEnable(1) == 0 && WaitUntil([&] { return Load(plain.nPackets) > nBefore + 2; }, 10000),
          "capture: SetEnable(1) brings them back");

    Check(pCapture->Detach(&plain, onPacket) == 0 && pCapture->Detach(&plain, onPacket) == ERR_FAIL &&
              pCapture->Detach(&virt, onVirtual) == 0 && pCapture->Detach(&odd, onOdd) == 0,
          "capture: Detach each handler; again is refused");
    const long nAfter = Load(plain.nPackets);
    Sleep(200);
    Check(Load(plain.nPackets) == nAfter, "capture: a detached handler is called no more");
    Check(pCapture->Release() == 0, "capture: the last Release destroys it");
}

void TestPlayback(PFN_ZRAudioGetInterface pfnGet)
{
    auto *pPlay = static_cast<IZRAudioPlay *>(pfnGet("IZRAudioPlay"));
    if (!Check(pPlay != nullptr, "playback object"))
        return;
    Check(SameText(pPlay->GetInterfaceName(), "IZRAudioPlay") && SameText(pPlay->GetModuleName(), "audio"),
          "playback: GetInterfaceName, GetModuleName");
    Check(pPlay->AddRef() == 2 && pPlay->Release() == 1, "playback: AddRef, Release count");
    Check(pPlay->Reserved1() == 0 && pPlay->Reserved2() == 0 && pPlay->SetVolume(80) == 0,
          "playback: Reserved1, Reserved2, SetVolume");

    int first = 0, second = 0;
    CPacket *pPacket = CPacket::Acquire(480, 0);
    if (!Check(pPacket != nullptr, "CPacket::Acquire"))
        return;
    pPacket->FrameInit();
    pPacket->FrameSetType(FRAME_TYPE_AUDIO);
    pPacket->FrameSetCodec(CODEC_PCMA);
    pPacket->FrameSetFreq(8000);
    pPacket->FrameSetChannum(1);
    pPacket->FrameSetTime(nullptr);
    Check(pPacket->FrameSetLength(pPacket->FrameGetCapacity() + 1) == ERR_INVALID_ARG &&
              pPacket->FrameSetLength(480) == 0 && pPacket->FrameGetLength() == 480 && pPacket->FrameGetTime() != 0,
          "CPacket: FrameSetLength refuses more than the room; FrameSetTime stamps it");
    pPacket->nPacketSize = 480;
    Check(pPacket->AddRef() == 2 && pPacket->Release() == 1, "CPacket: AddRef, Release count");
    Check(pPlay->InputData(&first, pPacket) == ERR_NOT_READY, "playback: InputData without a source is refused");
    Check(pPlay->Start(&first, 0) == 0 && pPlay->Switch(&second, 1) == 0 &&
              pPlay->InputData(&first, pPacket) == ERR_NOT_READY && pPlay->InputData(&second, pPacket) == 0,
          "playback: Start, Switch; the newest source is current, the displaced one refused");
    Check(pPlay->Switch(&second, 0) == 0 && pPlay->InputData(&second, pPacket) == ERR_NOT_READY,
          "playback: Switch removes it, the first is current again");
    pPacket->Release();

    // Packets made here: 480 bytes of A-law silence each, at the rate they play (60 ms).
    int nAccepted = 0;
    const int kPackets = 50;
    for (int i = 0; i < kPackets; ++i) {
        CPacket *p = CPacket::Acquire(480, 0);
        if (!p)
            continue;
        p->FrameInit();
        p->FrameSetType(FRAME_TYPE_AUDIO);
        p->FrameSetCodec(CODEC_PCMA);
        p->FrameSetChannum(1);
        p->FrameSetTime(nullptr);
        p->FrameSetLength(480);
        p->nPacketSize = 480;
        for (uint32_t j = 0; j < 480; ++j)
            p->FrameGetData()[j] = 0xD5;
        nAccepted += pPlay->InputData(&first, p) == 0;
        p->Release();
        Sleep(60);
    }
    Print("     playback: ");
    PrintNumber(nAccepted);
    Print(" of ");
    PrintNumber(kPackets);
    Print(" packets accepted\n");
    Check(nAccepted == kPackets, "playback: every packet of the current source accepted");
    Check(pPlay->Stop(&first) == 0 && pPlay->Release() == 0, "playback: Stop, and the last Release destroys it");
}

// Streams one file through a new player, which the host then destroys with `delete`.
void TestPlayer(PFN_ZRAudioGetInterface pfnGet, const char *pszWhat, const char *pszPath, bool bWav, long nChunk)
{
    auto *pPlayer = static_cast<IZRAudioWavPlay *>(pfnGet("IZRAudioWavPlay"));
    if (!Check(pPlayer != nullptr, "file player"))
        return;
    auto *pOther = static_cast<IZRAudioWavPlay *>(pfnGet("IZRAudioWavPlay"));
    Check(pOther && pOther != pPlayer, "each request gives a new player");
    delete pOther;
    Check(SameText(pPlayer->GetInterfaceName(), "IZRAudioWavPlay") && SameText(pPlayer->GetModuleName(), "audioMp3"),
          "player: GetInterfaceName, GetModuleName");
    Check(pPlayer->AddRef() == 2 && pPlayer->Release() == 1 && pPlayer->SetOption(5) == 0,
          "player: AddRef, Release, SetOption");
    CCounter counter;
    counter.pSender = pPlayer;
    const ZRSignalHandler onPacket = ZR_HANDLER(&CCounter::OnPacketVirtual);
    Check(pPlayer->Attach(&counter, onPacket) == 0, "player: Attach");

    long nExpected = 0;
    if (bWav) {
        // Start returns after the conversion: tmp.mp3 tells how many chunks will come.
        Check(pPlayer->Start(CZRString(pszPath)) == 0, "player: Start(CZRString(path)) of a WAV file");
        const long nSize = FileSize("tmp.mp3");
        nExpected = nSize > 4 ? (nSize - 4) / nChunk : 0;
        Check(nExpected > 0, "player: the WAV file converted to tmp.mp3");
    } else {
        nExpected = WriteMp3(pszPath, 20 * 640 + 100);
        Check(pPlayer->Start(pszPath) == 0, "player: Start(\"path\") of an MP3 file");
    }
    const bool bAll = WaitUntil([&] { return Load(counter.nPackets) >= nExpected; }, 30000);
    Sleep(300); // and then no more
    Print("     ");
    Print(pszWhat);
    Print(": ");
    PrintNumber(Load(counter.nPackets));
    Print(" packets of ");
    PrintNumber(nExpected);
    Print(" expected\n");
    Check(bAll && Load(counter.nPackets) == nExpected, "player: every chunk of the file, and no more");
    Check(Load(counter.nCodec) == CODEC_MP3 && Load(counter.nLength) == nChunk &&
              Load(counter.nPacketSize) == nChunk + 20 && Load(counter.nChannels) == 1 && Load(counter.nWrong) == 0,
          "player: MP3 packets of one chunk each, from the player");
    if (!bWav) {
        bool bSame = true;
        for (uint32_t i = 0; i < sizeof counter.firstBytes; ++i)
            bSame = bSame && counter.firstBytes[i] == static_cast<uint8_t>(i);
        Check(bSame, "player: the first packet begins with the byte after the frame header");
    }
    Check(pPlayer->Stop() == 0 && pPlayer->Detach(&counter, onPacket) == 0 &&
              pPlayer->Detach(&counter, onPacket) == ERR_FAIL,
          "player: Stop, Detach");
    Check(pPlayer->Release() == 0 && pPlayer->Release() == -1, "player: Release never destroys it");
    delete pPlayer; // slot 0, with its flag to free
    Check(true, "player: destroyed with delete");
}

} // namespace

extern "C" void HostMain()
{
    // Before the module is loaded, as a host sets its sink to miss no line.
    TestPrintSink();
    HMODULE hModule = LoadLibraryA("ZRAudio.dll");
    if (!Check(hModule != nullptr, "LoadLibraryA(\"ZRAudio.dll\")"))
        ExitProcess(Finish());
    PFN_ZRAudioGetInterface pfnGet = nullptr;
    TestFactory(hModule, pfnGet);
    if (pfnGet) {
        TestStrings();
        TestCapture(pfnGet);
        TestPlayback(pfnGet);
        TestPlayer(pfnGet, "MP3 player", "zr-msvc-host.mp3", false, 640);
        Check(WriteWav("zr-msvc-host.wav", 2000), "a WAV file written");
        // LAME's choice for 8 kHz mono here is 32 kbit/s: 160-byte chunks.
        TestPlayer(pfnGet, "WAV player", "zr-msvc-host.wav", true, 160);
    }
    // Nothing of the module runs any more: the library goes with the host's reference.
    Check(FreeLibrary(hModule) != 0 && GetModuleHandleA("ZRAudio.dll") == nullptr, "FreeLibrary unloads the module");
    ExitProcess(Finish());
}
