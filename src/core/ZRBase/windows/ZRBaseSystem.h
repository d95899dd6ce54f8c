// What the base library does differently on each system, behind these few functions, so that
// its other files hold no system test of their own: the debug print's second destination and
// the converter's files. ZRBaseSystem.cpp implements them for Windows and for POSIX systems.
#pragma once

#include <sndfile.h>

#include "convert/Libraries.h"

// Hands one line of debug output to the system's debugger channel, where there is one (Windows'
// debugger output); elsewhere nothing.
void ZRSystemDebugOutput(const char *pszText);

// Opens the WAV file at a host's path for reading through libsndfile, or gives null. On Windows
// the path is read in the ANSI code page and, when that finds no file, as UTF-8 (ZRUtf8Path.h).
// Elsewhere only a regular file opens: a FIFO would hold the open until a writer comes and the
// reads until it writes, and the caller with them, and every conversion behind the process's
// conversion lock.
// Through `libs` where the converter opens libsndfile at run time (see convert/Libraries.h).
SNDFILE *ZROpenSoundFile(const ZRConvertLibraries &libs, const char *pszPath, SF_INFO *pInfo);

// Creates `pszPath`, which must not exist yet (not even as a link), for writing raw bytes, not
// inherited by child processes; a C file descriptor, or -1 with errno set (EEXIST: it exists).
int ZRCreateNewFile(const char *pszPath);

// Renames `pszFrom` to `pszTo`, replacing whatever entry `pszTo` names (a link is replaced, not
// followed). On Windows also while a reader (a player streaming the previous tmp.mp3) has the
// destination open with delete sharing.
bool ZRReplaceFile(const char *pszFrom, const char *pszTo);
