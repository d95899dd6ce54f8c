// A path that a Windows host holds in UTF-8 where the system reads 8-bit paths in the ANSI code
// page: a file in a folder whose name that code page cannot spell (Cyrillic on a Western
// system) has no ANSI path at all. The module's file player and the base library's converter
// open a host's path in the ANSI code page first, as they always have; only when that finds no
// file and the bytes are UTF-8 (and more than ASCII, which both read alike) do they open the
// same bytes read as UTF-8, through the system's wide-character path. Nothing that opened
// before opens otherwise now.
#pragma once

#if defined(_WIN32)
#include <windows.h>

#include <memory>
#include <new>

// The errors of an open in the ANSI code page that the UTF-8 reading of the same bytes may not
// meet: no such file, no such folder on its way, or a name with characters no file can have
// (what some code pages make of bytes they cannot map).
inline bool ZRAnsiPathNotFound(DWORD nError)
{
    return nError == ERROR_FILE_NOT_FOUND || nError == ERROR_PATH_NOT_FOUND || nError == ERROR_INVALID_NAME;
}

// `pszPath` read as UTF-8, in UTF-16; null when its bytes are not UTF-8, are ASCII alone, or
// memory is short.
inline std::unique_ptr<wchar_t[]> ZRWidePathFromUtf8(const char *pszPath)
{
    bool bAscii = true;
    for (const char *p = pszPath; *p; ++p)
        bAscii = bAscii && static_cast<unsigned char>(*p) < 0x80;
    if (bAscii)
        return nullptr;
    const int nChars = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, pszPath, -1, nullptr, 0);
    if (nChars <= 0)
        return nullptr;
    std::unique_ptr<wchar_t[]> wide(new (std::nothrow) wchar_t[nChars]);
    if (!wide || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, pszPath, -1, wide.get(), nChars) != nChars)
        return nullptr;
    return wide;
}
#endif
