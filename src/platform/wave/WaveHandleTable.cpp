#include "WaveHandleTable.h"

namespace zrwave {

namespace {
// Handles count up from here in steps that keep them aligned like addresses, far from the
// small integers a device id or a stray flag would be.
constexpr uintptr_t kFirstHandle = 0x5A000000u;
constexpr uintptr_t kHandleStep = 0x10u;
} // namespace

CWaveHandleTable &CWaveHandleTable::Instance()
{
    static CWaveHandleTable *s_pInstance = new CWaveHandleTable();
    return *s_pInstance;
}

void *CWaveHandleTable::NewHandleValue()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nLastValue = m_nLastValue == 0 ? kFirstHandle : m_nLastValue + kHandleStep;
    return reinterpret_cast<void *>(m_nLastValue);
}

void CWaveHandleTable::Add(const std::shared_ptr<CWaveHandle> &handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handles[reinterpret_cast<uintptr_t>(handle->Handle())] = handle;
}

std::shared_ptr<CWaveHandle> CWaveHandleTable::Find(bool bInput, const void *hWave)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_handles.find(reinterpret_cast<uintptr_t>(hWave));
    if (it == m_handles.end() || it->second->IsInput() != bInput)
        return nullptr;
    return it->second;
}

void CWaveHandleTable::Remove(const void *hWave)
{
    std::shared_ptr<CWaveHandle> handle; // declared first: the last reference goes after unlocking
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_handles.find(reinterpret_cast<uintptr_t>(hWave));
    if (it != m_handles.end()) {
        handle = std::move(it->second);
        m_handles.erase(it);
    }
}

} // namespace zrwave
