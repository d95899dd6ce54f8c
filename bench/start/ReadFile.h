// The sound file of the start-up benchmark's children, read as pacat reads its file: with the C
// library, whose stream's first use sets up its locale, a tenth of a millisecond that every kind
// of start then pays alike, rather than only the module's host.
#pragma once

#include <stdio.h>

#include <vector>

inline std::vector<char> ReadFile(const char *pszPath)
{
    std::vector<char> bytes;
    if (FILE *pFile = fopen(pszPath, "rb")) {
        char chunk[4096];
        for (size_t n; (n = fread(chunk, 1, sizeof chunk, pFile)) > 0;)
            bytes.insert(bytes.end(), chunk, chunk + n);
        fclose(pFile);
    }
    return bytes;
}
