#include "StreamFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#define close _close
#define fdopen _fdopen
#else
#include <unistd.h>
#endif

FILE *OpenStreamFile(const char *pszPath)
{
#ifdef _WIN32
    // No FIFO lies behind a file path on Windows; the opening cannot wait.
    const int nFd = _open(pszPath, _O_RDONLY | _O_BINARY);
    struct _stat64 st;
    const bool bRegular = nFd >= 0 && _fstat64(nFd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
#else
    // O_NONBLOCK: opening a FIFO for reading would wait for a writer. O_NOCTTY: a terminal
    // device must not become the process's controlling terminal on the way to being refused.
    const int nFd = open(pszPath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    bool bRegular = nFd >= 0 && fstat(nFd, &st) == 0 && S_ISREG(st.st_mode);
    // Reads of a regular file never wait for data, but a lease or mandatory lock could make a
    // non-blocking read fail with EAGAIN where a blocking one waits it out: read it blocking.
    if (bRegular) {
        const int nFlags = fcntl(nFd, F_GETFL);
        bRegular = nFlags >= 0 && fcntl(nFd, F_SETFL, nFlags & ~O_NONBLOCK) == 0;
    }
#endif
    if (!bRegular) {
        if (nFd >= 0)
            close(nFd);
        return nullptr;
    }
    FILE *pFile = fdopen(nFd, "rb");
    if (!pFile)
        close(nFd);
    return pFile;
}

int64_t StreamFileSize(FILE *pFile)
{
#ifdef _WIN32
    if (_fseeki64(pFile, 0, SEEK_END) != 0)
        return -1;
    const int64_t nSize = _ftelli64(pFile);
#else
    if (fseeko(pFile, 0, SEEK_END) != 0)
        return -1;
    const int64_t nSize = ftello(pFile);
#endif
    if (nSize < 0 || fseek(pFile, 0, SEEK_SET) != 0)
        return -1;
    return nSize;
}
