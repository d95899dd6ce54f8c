#include "convert/TempFile.h"

#include <errno.h>
#include <unistd.h>

#include <random>

#include "ZRBase/ZRTypes.h"
#include "windows/ZRBaseSystem.h"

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
        // Exclusive, as in mkstemp: never an existing file, nor through a link planted under
        // the name.
        const int nFd = ZRCreateNewFile(strPath.c_str());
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
    if (nClosed != 0 || !ZRReplaceFile(m_strTempPath.c_str(), m_strDestPath.c_str())) {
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
