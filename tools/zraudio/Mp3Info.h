// What the tool needs to know of an MP3 file, read through libmpg123: where its first frame is
// and what its header says (the player streams from there, paced by that frame's bitrate),
// the true duration of the sound, and whether the bitrate varies, in which case that pacing is
// not the file's own.
#pragma once

#include <stdint.h>

#include <string>

struct Mp3Info {
    uint64_t size = 0;        // of the whole file
    uint64_t frameOffset = 0; // where the first frame header starts, after any ID3v2 tag
    uint8_t header[4] = {};   // that header
    int firstBitrateKbps = 0;
    bool vbr = false;         // some frame has another bitrate than the first
    double durationSeconds = 0;
};

// False with `error` set when libmpg123 finds no MPEG audio frame in the file.
bool ReadMp3Info(const std::string &path, Mp3Info &info, std::string &error);
