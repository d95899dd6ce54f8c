// The per-process singleton registry: each pointer is read and written only under its lock.
// Lock order: a registry lock may be held while an object's count lock or the playback device
// lock is taken, never the reverse.
#pragma once

#include "ZRBase/ZRMutex.h"

class IAudioCap;
class IAudioPlay;

extern CZRMutex g_mutexAudioCap;
extern CZRMutex g_mutexAudioPlay;
extern IAudioCap *g_pAudioCap;
extern IAudioPlay *g_pAudioPlay;
