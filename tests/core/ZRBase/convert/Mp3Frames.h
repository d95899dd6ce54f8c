// Walks an MP3 file frame by frame from offset 0, as a reader that trusts the first header does.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct ZRMp3Walk {
    std::string strError; // empty when the file is a gapless chain of Layer III frames
    int nFrames = 0;
    int nKbps = 0;       // of the first frame
    int nRate = 0;       // Hz, of the first frame
    bool bMono = false;  // channel mode of the first frame
    bool bConstant = true; // every frame has the first one's bitrate, rate and channel mode
    // The first frame is no audio: a Xing or Info tag, or the blank placeholder (all zero behind
    // the header) that LAME leaves for one.
    bool bTagFrame = false;
};

ZRMp3Walk WalkMp3(const std::vector<uint8_t> &file);
