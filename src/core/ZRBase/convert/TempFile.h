// A file written under a unique temporary name beside its destination and renamed into place
// once complete, so that nobody ever sees it half written.
#pragma once

#include <stddef.h>
#include <stdio.h>

#include <string>

class CZRTempFile {
public:
    CZRTempFile() = default;
    // Removes the temporary file unless Commit has put it in place.
    ~CZRTempFile();
    CZRTempFile(const CZRTempFile &) = delete;
    CZRTempFile &operator=(const CZRTempFile &) = delete;

    // Creates "<destination>.XXXXXX" (a fresh random suffix). Returns 0 or ERR_FAIL.
    int Create(const char *pszDestPath);
    // Returns 0 or ERR_FAIL.
    int Write(const void *pData, size_t nBytes);
    // Closes the file and renames it to the destination, replacing whatever entry is there (a
    // symbolic link included: the link goes, its target stays as it was). Returns 0 or
    // ERR_FAIL; on failure the temporary is gone and the destination untouched.
    int Commit();

private:
    void Discard();

    std::string m_strDestPath;
    std::string m_strTempPath;
    FILE *m_pFile = nullptr;
};
