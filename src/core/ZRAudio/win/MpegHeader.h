// What the file player learns from the start of an MPEG audio file: where its first frame
// begins and the bitrate that the frame's header announces. Pure functions over the bytes.
#pragma once

#include <stdint.h>

// An ID3v2 tag begins with a 10-byte header; an MPEG audio frame with a 4-byte header.
inline constexpr int kId3v2HeaderBytes = 10;
inline constexpr int kMpegHeaderBytes = 4;

// Offset of the first frame for a file whose first 10 bytes are `b`: past one ID3v2 tag when
// the file starts with one (its size field counts the tag without its header), else 0. Only
// one tag is skipped and a tag footer is not: the frame must follow the tag at once.
int64_t MpegFrameOffset(const uint8_t b[kId3v2HeaderBytes]);

// The bitrate in kbit/s announced by the frame header `h`, or a value <= 0 when the header is
// not accepted: no frame sync, the reserved layer, the free format (0) or the forbidden
// bitrate index (-1).
int32_t MpegHeaderBitrate(const uint8_t h[kMpegHeaderBytes]);
