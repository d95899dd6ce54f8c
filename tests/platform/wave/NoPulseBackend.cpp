// Stand-in while the sound-server backend is not yet in the tree: no such backend.
#include "WaveBackend.h"

zrwave::IWaveBackend *zrwave::PulseBackend() { return nullptr; }
