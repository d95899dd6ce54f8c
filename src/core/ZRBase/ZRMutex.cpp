#include "ZRMutex.h"

#include <chrono>

#include "ZRTypes.h"

CZRMutex::CZRMutex() = default;
CZRMutex::~CZRMutex() = default;

int CZRMutex::Enter(uint32_t nTimeoutMs)
{
    if (nTimeoutMs == 0xFFFFFFFFu) {
        m_mutex.lock();
        return ERR_OK;
    }
    if (nTimeoutMs == 0)
        return m_mutex.try_lock() ? ERR_OK : ERR_FAIL;
    return m_mutex.try_lock_for(std::chrono::milliseconds(nTimeoutMs)) ? ERR_OK : ERR_FAIL;
}

void CZRMutex::Leave() { m_mutex.unlock(); }
