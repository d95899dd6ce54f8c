#include "convert/TempFile.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <random>

#include "ZRTypes.h"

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
        const int nFd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
    if (nClosed != 0 || rename(m_strTempPath.c_str(), m_strDestPath.c_str()) != 0) {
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
