// The Release of the capture and playback singletons: the call that brings the count to zero
// destroys the object under its registry lock and clears the registration.
#pragma once

#include "ZRBase/ZRMutex.h"

// `nNotRegistered` is the result when another Release that also reached zero has destroyed the
// object already (it is no longer `pRegistered`): 0 for capture, ERR_FAIL for playback, as each
// has always answered.
template <class T>
int ReleaseSingleton(T *pObject, CZRMutex &mutexRegistry, T *&pRegistered, int nNotRegistered)
{
    int nCount;
    {
        CZRGuard guard(pObject->m_mutex);
        nCount = --pObject->m_nRefCount;
    }
    if (nCount > 0)
        return nCount;
    CZRGuard guard(mutexRegistry);
    if (pRegistered != pObject)
        return nNotRegistered;
    {
        // The factory may have handed the object out again between the decrement and here.
        CZRGuard countGuard(pObject->m_mutex);
        if (pObject->m_nRefCount > 0)
            return pObject->m_nRefCount;
    }
    delete pObject;
    pRegistered = nullptr;
    return 0;
}
