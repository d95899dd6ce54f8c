// Cuts an MPEG audio file into the chunks that a file player sends: from the byte after the
// first frame's header (at offset 0, or right after one ID3v2 tag), 40 ms of audio each at the
// bitrate that header announces, whole chunks only. Works on any open stream, so that the
// player and the fuzzer drive the same code.
#pragma once

#include <stdint.h>
#include <stdio.h>

class CPacket;

class CMp3Cutter {
public:
    // Reads the start of `pFile`, positioned at its first byte: the tag, the frame header and
    // the file's size. Returns the chunk size in bytes, or 0 when the file gives no packet:
    // shorter than 10 bytes, or no accepted frame header where one must be.
    uint32_t Begin(FILE *pFile);
    // Reads the next chunk, `Begin`'s size in bytes, into `pRoom`. False once fewer bytes than
    // a chunk remain, and when the read comes short (the file shrank under the player, or a
    // read failed): the end has come, and the bytes read are not sent, as the last bytes of a
    // file, fewer than one chunk, are not.
    bool Next(FILE *pFile, char *pRoom);

private:
    uint32_t m_nChunk = 0;
    int64_t m_nUnread = 0; // bytes after the header that have not been read
};

// The packet that carries one chunk of `nChunk` bytes, or null when none can be acquired.
CPacket *NewMp3Packet(const void *pChunk, uint32_t nChunk);
