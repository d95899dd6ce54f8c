// The handles the application holds, and the open devices they stand for. A handle is an
// opaque value, never the address of anything: a closed or made-up handle is simply not found
// (MMSYSERR_INVALHANDLE), and values are not reused, so a stale handle never reaches a device
// opened later.
#pragma once

#include <stdint.h>

#include <memory>
#include <mutex>
#include <unordered_map>

#include "WaveHandle.h"

namespace zrwave {

class CWaveHandleTable {
public:
    static CWaveHandleTable &Instance();

    void *NewHandleValue();
    void Add(const std::shared_ptr<CWaveHandle> &handle);
    // Null unless `hWave` is an open handle of that direction.
    std::shared_ptr<CWaveHandle> Find(bool bInput, const void *hWave);
    void Remove(const void *hWave);

private:
    CWaveHandleTable() = default;

    // Its own lock, taken with no other held and holding none inside.
    std::mutex m_mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<CWaveHandle>> m_handles;
    uintptr_t m_nLastValue = 0;
};

} // namespace zrwave
