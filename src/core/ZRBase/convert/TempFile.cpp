#include "convert/TempFile.h"

#include <errno.h>
#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <random>

#include "ZRBase/ZRTypes.h"

namespace {

// Six characters of 62, as mkstemp uses: 5.7e10 names, so that a clash with the leftover of a
// crashed process or with another process converting to the same destination is rare, and a
// hundred clashes in a row, the only way Create fails for want of a name, never happen.
constexpr int kSuffixLength = 6;
constexpr int kAttempts = 100;

std::string RandomSuffix()
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 rng{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof(kAlphabet)) - 2);
    std::string strSuffix(kSuffixLength, ' ');
    for (char &c : strSuffix)
        c = kAlphabet[pick(rng)];
    return strSuffix;
}

#ifdef _WIN32
// rename() on Windows refuses an existing destination, and replacing one fails while a reader
// (a player streaming the previous tmp.mp3) has it open, even when it shares deletion. Such a
// destination can still be renamed aside: then the new file takes the name, and the old one,
// deleted, lives on unnamed for the reader until it closes it. A reader that does not share
// deletion keeps the destination in place, and the replacement fails.
bool Replace(const std::string &strFrom, const std::string &strTo)
{
    if (MoveFileExA(strFrom.c_str(), strTo.c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    const DWORD nError = GetLastError();
    if (nError != ERROR_ACCESS_DENIED && nError != ERROR_SHARING_VIOLATION)
        return false;
    const std::string strAside = strFrom + ".old";
    if (!MoveFileExA(strTo.c_str(), strAside.c_str(), MOVEFILE_REPLACE_EXISTING))
        return false;
    if (!MoveFileExA(strFrom.c_str(), strTo.c_str(), 0)) {
        MoveFileExA(strAside.c_str(), strTo.c_str(), 0);
        return false;
    }
    DeleteFileA(strAside.c_str());
    return true;
}
#else
bool Replace(const std::string &strFrom, const std::string &strTo)
{
    return rename(strFrom.c_str(), strTo.c_str()) == 0;
}
#endif

} // namespace

CZRTempFile::~CZRTempFile()
{
    Discard();
}

int CZRTempFile::Create(const char *pszDestPath)
{
    m_strDestPath = pszDestPath;
    for (int i = 0; i < kAttempts; ++i) {
        std::string strPath = m_strDestPath + "." + RandomSuffix();
        // O_EXCL, as in mkstemp: never an existing file, nor through a link planted under the
        // name. The mode, unlike mkstemp's 0600, is that of any file the process creates (0666
        // less its umask): the result is an ordinary output file, readable wherever the process's
        // other files are.
#ifdef _WIN32
        // _O_NOINHERIT is Windows' close-on-exec; _O_BINARY keeps the MP3 bytes as they are.
        const int nFd = _open(strPath.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                              _S_IREAD | _S_IWRITE);
#else
        const int nFd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
        if (nFd < 0) {
            if (errno == EEXIST)
                continue;
            return ERR_FAIL;
        }
        m_strTempPath = std::move(strPath);
        m_pFile = fdopen(nFd, "wb");
        if (!m_pFile) {
            close(nFd);
            Discard();
            return ERR_FAIL;
        }
        return 0;
    }
    return ERR_FAIL;
}

int CZRTempFile::Write(const void *pData, size_t nBytes)
{
    return fwrite(pData, 1, nBytes, m_pFile) == nBytes ? 0 : ERR_FAIL;
}

int CZRTempFile::Commit()
{
    // A full disk may show only when the last buffer goes out, at the close.
    const int nClosed = fclose(m_pFile);
    m_pFile = nullptr;
    if (nClosed != 0 || !Replace(m_strTempPath, m_strDestPath)) {
        Discard();
        return ERR_FAIL;
    }
    m_strTempPath.clear();
    return 0;
}

void CZRTempFile::Discard()
{
    if (m_pFile) {
        fclose(m_pFile);
        m_pFile = nullptr;
    }
    if (!m_strTempPath.empty()) {
        unlink(m_strTempPath.c_str());
        m_strTempPath.clear();
    }
}
