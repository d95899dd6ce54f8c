// What the base library does differently on each system: see ZRBaseSystem.h.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <string>

#include "ZRUtf8Path.h"
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include "windows/ZRBaseSystem.h"

#ifdef _WIN32

void ZRSystemDebugOutput(const char *pszText) { OutputDebugStringA(pszText); }

// The two DLLs beside ZRBase.dll are linked: the table holds their functions.
const ZRConvertLibraries *ConvertLibraries()
{
    static const ZRConvertLibraries s_linked = {
        &sf_open_fd, &sf_close, &sf_command, &sf_error, &sf_readf_float,
        &lame_init, &lame_close, &lame_set_in_samplerate, &lame_set_out_samplerate, &lame_set_num_channels,
        &lame_set_mode, &lame_set_VBR, &lame_set_brate, &lame_set_bWriteVbrTag, &lame_set_write_id3tag_automatic,
        &lame_set_quality, &lame_init_params, &lame_encode_buffer_ieee_float,
        &lame_encode_buffer_interleaved_ieee_float, &lame_encode_flush};
    return &s_linked;
}

SNDFILE *ZROpenSoundFile(const ZRConvertLibraries &, const char *pszPath, SF_INFO *pInfo)
{
    SNDFILE *pFile = sf_open(pszPath, SFM_READ, pInfo);
    if (pFile)
        return pFile;
    // Read as UTF-8 only when the ANSI reading names no file at all: a file that is there but
    // does not open is the answer.
    if (GetFileAttributesA(pszPath) != INVALID_FILE_ATTRIBUTES || !ZRAnsiPathNotFound(GetLastError()))
        return nullptr;
    const std::unique_ptr<wchar_t[]> widePath = ZRWidePathFromUtf8(pszPath);
    return widePath ? sf_wchar_open(widePath.get(), SFM_READ, pInfo) : nullptr;
}

int ZRCreateNewFile(const char *pszPath)
{
    // _O_NOINHERIT is Windows' close-on-exec; _O_BINARY keeps the MP3 bytes as they are.
    return _open(pszPath, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

// rename() on Windows refuses an existing destination, and replacing one fails while a reader
// (a player streaming the previous tmp.mp3) has it open, even when it shares deletion. Such a
// destination can still be renamed aside: then the new file takes the name, and the old one,
// deleted, lives on unnamed for the reader until it closes it. A reader that does not share
// deletion keeps the destination in place, and the replacement fails.
bool ZRReplaceFile(const char *pszFrom, const char *pszTo)
{
    if (MoveFileExA(pszFrom, pszTo, MOVEFILE_REPLACE_EXISTING))
        return true;
    const DWORD nError = GetLastError();
    if (nError != ERROR_ACCESS_DENIED && nError != ERROR_SHARING_VIOLATION)
        return false;
    const std::string strAside = std::string(pszFrom) + ".old";
    if (!MoveFileExA(pszTo, strAside.c_str(), MOVEFILE_REPLACE_EXISTING))
        return false;
    if (!MoveFileExA(pszFrom, pszTo, 0)) {
        MoveFileExA(strAside.c_str(), pszTo, 0);
        return false;
    }
    DeleteFileA(strAside.c_str());
    return true;
}

#else

void ZRSystemDebugOutput(const char *) {}

namespace {

// The sonames of the ABIs the converter is built against (Debian's libsndfile1 and
// libmp3lame0, which the package therefore depends on by name).
constexpr const char *kSndfileSoname = "libsndfile.so.1";
constexpr const char *kLameSoname = "libmp3lame.so.0";

template <typename F>
bool Resolve(void *pLibrary, const char *pszName, F &pfn)
{
    pfn = reinterpret_cast<F>(dlsym(pLibrary, pszName));
    return pfn != nullptr;
}

bool Load(ZRConvertLibraries &libs)
{
    // Kept for the life of the process: LAME fills tables of its own on first use, and a
    // conversion may come again at any time. RTLD_LOCAL: their symbols stay out of the host's
    // way.
    void *pSndfile = dlopen(kSndfileSoname, RTLD_NOW | RTLD_LOCAL);
    void *pLame = dlopen(kLameSoname, RTLD_NOW | RTLD_LOCAL);
    if (!pSndfile || !pLame)
        return false;
    return Resolve(pSndfile, "sf_open_fd", libs.pfnSfOpenFd) &&
           Resolve(pSndfile, "sf_close", libs.pfnSfClose) && Resolve(pSndfile, "sf_command", libs.pfnSfCommand) &&
           Resolve(pSndfile, "sf_error", libs.pfnSfError) &&
           Resolve(pSndfile, "sf_readf_float", libs.pfnSfReadfFloat) &&
           Resolve(pLame, "lame_init", libs.pfnLameInit) && Resolve(pLame, "lame_close", libs.pfnLameClose) &&
           Resolve(pLame, "lame_set_in_samplerate", libs.pfnLameSetInSamplerate) &&
           Resolve(pLame, "lame_set_out_samplerate", libs.pfnLameSetOutSamplerate) &&
           Resolve(pLame, "lame_set_num_channels", libs.pfnLameSetNumChannels) &&
           Resolve(pLame, "lame_set_mode", libs.pfnLameSetMode) && Resolve(pLame, "lame_set_VBR", libs.pfnLameSetVBR) &&
           Resolve(pLame, "lame_set_brate", libs.pfnLameSetBrate) &&
           Resolve(pLame, "lame_set_bWriteVbrTag", libs.pfnLameSetBWriteVbrTag) &&
           Resolve(pLame, "lame_set_write_id3tag_automatic", libs.pfnLameSetWriteId3tagAutomatic) &&
           Resolve(pLame, "lame_set_quality", libs.pfnLameSetQuality) &&
           Resolve(pLame, "lame_init_params", libs.pfnLameInitParams) &&
           Resolve(pLame, "lame_encode_buffer_ieee_float", libs.pfnLameEncodeBufferIeeeFloat) &&
           Resolve(pLame, "lame_encode_buffer_interleaved_ieee_float", libs.pfnLameEncodeBufferInterleavedIeeeFloat) &&
           Resolve(pLame, "lame_encode_flush", libs.pfnLameEncodeFlush);
}

} // namespace

const ZRConvertLibraries *ConvertLibraries()
{
    static ZRConvertLibraries s_loaded{};
    static const bool s_bLoaded = Load(s_loaded);
    return s_bLoaded ? &s_loaded : nullptr;
}

SNDFILE *ZROpenSoundFile(const ZRConvertLibraries &libs, const char *pszPath, SF_INFO *pInfo)
{
    // O_NONBLOCK lets the open of a FIFO return, so that the kind of file is checked on the
    // descriptor; the file is read blocking.
    const int nFd = open(pszPath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (nFd < 0)
        return nullptr;
    struct stat st;
    const int nFlags = fcntl(nFd, F_GETFL);
    if (fstat(nFd, &st) != 0 || !S_ISREG(st.st_mode) || nFlags < 0 || fcntl(nFd, F_SETFL, nFlags & ~O_NONBLOCK) != 0) {
        close(nFd);
        return nullptr;
    }
    // libsndfile owns the descriptor from here, and closes it also when the open fails.
    return libs.pfnSfOpenFd(nFd, SFM_READ, pInfo, SF_TRUE);
}

int ZRCreateNewFile(const char *pszPath)
{
    // The mode, unlike mkstemp's 0600, is that of any file the process creates (0666 less its
    // umask): the result is an ordinary output file, readable wherever the process's other
    // files are.
    return open(pszPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

bool ZRReplaceFile(const char *pszFrom, const char *pszTo) { return rename(pszFrom, pszTo) == 0; }

#endif
