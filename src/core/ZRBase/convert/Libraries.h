// libsndfile and LAME, as the converter calls them: through a table of their functions that is
// filled on the first conversion, not when the library is loaded (windows/ZRBaseSystem.cpp
// fills it for each system). On Linux the two are opened
// then (libsndfile brings FLAC, Ogg, Vorbis, Opus and mpg123 along), so that a host that never
// converts a WAV file, which is nearly every start of the module, does not pay for loading and
// relocating them. The Windows build links the DLLs it ships beside ZRBase.dll as before and
// fills the table from them.
#pragma once

#include <lame/lame.h>
#include <sndfile.h>

struct ZRConvertLibraries {
    decltype(&::sf_open_fd) pfnSfOpenFd;
    decltype(&::sf_close) pfnSfClose;
    decltype(&::sf_command) pfnSfCommand;
    decltype(&::sf_error) pfnSfError;
    decltype(&::sf_readf_float) pfnSfReadfFloat;

    decltype(&::lame_init) pfnLameInit;
    decltype(&::lame_close) pfnLameClose;
    decltype(&::lame_set_in_samplerate) pfnLameSetInSamplerate;
    decltype(&::lame_set_out_samplerate) pfnLameSetOutSamplerate;
    decltype(&::lame_set_num_channels) pfnLameSetNumChannels;
    decltype(&::lame_set_mode) pfnLameSetMode;
    decltype(&::lame_set_VBR) pfnLameSetVBR;
    decltype(&::lame_set_brate) pfnLameSetBrate;
    decltype(&::lame_set_bWriteVbrTag) pfnLameSetBWriteVbrTag;
    decltype(&::lame_set_write_id3tag_automatic) pfnLameSetWriteId3tagAutomatic;
    decltype(&::lame_set_quality) pfnLameSetQuality;
    decltype(&::lame_init_params) pfnLameInitParams;
    decltype(&::lame_encode_buffer_ieee_float) pfnLameEncodeBufferIeeeFloat;
    decltype(&::lame_encode_buffer_interleaved_ieee_float) pfnLameEncodeBufferInterleavedIeeeFloat;
    decltype(&::lame_encode_flush) pfnLameEncodeFlush;
};

// The table, loaded on the first call; null when a library or one of its functions is missing
// (every conversion then fails), and so on every later call. Called under the converter's lock.
const ZRConvertLibraries *ConvertLibraries();
