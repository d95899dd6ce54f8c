// alsa-lib, opened on the ALSA backend's first use rather than linked. Most machines have a
// sound server and never use this backend, and a host that loads the module should not pay
// for mapping and relocating alsa-lib on every start. Its headers still give the types, the
// constants and, through decltype, each function's exact type.
#pragma once

#include <alsa/asoundlib.h>

namespace zrwave {

// Every function of alsa-lib the backend calls, each named once. alsa-lib's
// snd_pcm_*_params_alloca macros call the _sizeof functions directly, so the backend allocates
// its parameters through these (CAlsaPcm::SetParams) rather than with the macros.
#define ZR_ALSA_FUNCTIONS(X)                                                                            \
    X(snd_lib_error_set_local)                                                                          \
    X(snd_strerror)                                                                                     \
    X(snd_pcm_open)                                                                                     \
    X(snd_pcm_close)                                                                                    \
    X(snd_pcm_hw_params_sizeof)                                                                         \
    X(snd_pcm_hw_params_any)                                                                            \
    X(snd_pcm_hw_params_set_access)                                                                     \
    X(snd_pcm_hw_params_set_format)                                                                     \
    X(snd_pcm_hw_params_set_channels)                                                                   \
    X(snd_pcm_hw_params_set_rate_near)                                                                  \
    X(snd_pcm_hw_params_set_period_size_near)                                                           \
    X(snd_pcm_hw_params_set_buffer_size_near)                                                           \
    X(snd_pcm_hw_params)                                                                                \
    X(snd_pcm_hw_params_get_period_size)                                                                \
    X(snd_pcm_hw_params_get_buffer_size)                                                                \
    X(snd_pcm_sw_params_sizeof)                                                                         \
    X(snd_pcm_sw_params_current)                                                                        \
    X(snd_pcm_sw_params_set_avail_min)                                                                  \
    X(snd_pcm_sw_params_set_start_threshold)                                                            \
    X(snd_pcm_sw_params_set_stop_threshold)                                                             \
    X(snd_pcm_sw_params)                                                                                \
    X(snd_pcm_poll_descriptors_count)                                                                   \
    X(snd_pcm_poll_descriptors)                                                                         \
    X(snd_pcm_poll_descriptors_revents)                                                                 \
    X(snd_pcm_state)                                                                                    \
    X(snd_pcm_avail_update)                                                                             \
    X(snd_pcm_readi)                                                                                    \
    X(snd_pcm_writei)                                                                                   \
    X(snd_pcm_start)                                                                                    \
    X(snd_pcm_drop)                                                                                     \
    X(snd_pcm_prepare)                                                                                  \
    X(snd_pcm_recover)                                                                                  \
    X(snd_pcm_resume)

// The functions, members named as alsa-lib names them: a call reads Alsa().snd_pcm_writei(...).
struct SAlsaLib {
#define ZR_ALSA_MEMBER(name) decltype(&::name) name = nullptr;
    ZR_ALSA_FUNCTIONS(ZR_ALSA_MEMBER)
#undef ZR_ALSA_MEMBER
};

// Whether alsa-lib is loaded with every function above. The first call (from any thread) loads
// it, once for the process: what cannot be loaded, or lacks a function, is said once through
// the print sink, and the backend then has no device. Every entry of the backend asks this
// before it uses alsa-lib.
bool AlsaLoaded();

// The functions, once AlsaLoaded() has been true: a device exists only after it has.
const SAlsaLib &Alsa();

// For tests: the library to load in place of alsa-lib's soname ("libasound.so.2"), set before
// the backend's first use; later calls change nothing.
void SetAlsaSonameForTest(const char *pszSoname);

} // namespace zrwave
