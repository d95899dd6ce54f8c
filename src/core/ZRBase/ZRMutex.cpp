#include "ZRBase/ZRMutex.h"

#include <chrono>

#include "ZRBase/ZRTypes.h"
#include "windows/LockReady.h"

CZRMutex::CZRMutex()
{
    MakeLockReady(m_mutex);
}

CZRMutex::~CZRMutex() = default;

int CZRMutex::Enter(uint32_t nTimeoutMs)
{
    // Throws only when the lock's state could not be made at construction nor now: answered as
    // not held, since no exception may leave the library.
    try {
        if (nTimeoutMs == kZRWaitForever) {
            m_mutex.lock();
            return ERR_OK;
        }
        if (nTimeoutMs == 0)
            return m_mutex.try_lock() ? ERR_OK : ERR_FAIL;
        return m_mutex.try_lock_for(std::chrono::milliseconds(nTimeoutMs)) ? ERR_OK : ERR_FAIL;
    } catch (const std::system_error &) {
        return ERR_FAIL;
    }
}

void CZRMutex::Leave() { m_mutex.unlock(); }
