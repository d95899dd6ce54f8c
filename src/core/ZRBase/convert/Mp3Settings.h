// What the WAV converter asks of the MP3 encoder for a given input.
#pragma once

struct ZRMp3Settings {
    int nOutRate;  // Hz: a sampling frequency of MPEG-1, MPEG-2 or MPEG-2.5 Layer III
    int nChannels; // 1 or 2: mono stays mono, everything wider is encoded as stereo
    int nKbps;     // the constant bitrate of every frame
};

// Settings for an input of `nInRate` Hz (> 0) and `nInChannels` channels (> 0).
ZRMp3Settings ChooseMp3Settings(int nInRate, int nInChannels);
