// Opening the file a player streams. A path may name anything: a FIFO whose writer never comes
// or never writes, a device that never ends, a directory. Only a regular file has an end that a
// run reaches and bytes that come without waiting, so only a regular file is streamed.
#pragma once

#include <stdint.h>
#include <stdio.h>

// Opens `pszPath` for reading as raw bytes through a buffered stream, or gives null when it
// cannot be opened or is not a regular file, as for a missing file. Never blocks: the opening
// cannot wait for a FIFO's writer, and the kind of file is checked on the open descriptor, so
// that nothing can swap the path for another file between the check and the reading.
FILE *OpenStreamFile(const char *pszPath);

// The size of the open file in bytes, measured by seeking to its end and back to its start;
// -1 when that fails.
int64_t StreamFileSize(FILE *pFile);
