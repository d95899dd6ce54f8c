// The playback object's source stack: the current source plays; the ones it displaced wait in
// m_pSourceList, the one displaced last at the head, and return in reverse order. Null is never
// a source, no source is both current and waiting or waits twice, and the list is empty while
// nothing is current. The staging buffer holds the current source's bytes only, so it is emptied
// whenever the current source changes or is dropped.
#include "AudioPlay.h"

int IAudioPlay::SourceCount() const
{
    int nWaiting = m_pSourceList ? m_pSourceList->GetCount() : 0;
    return nWaiting + (m_pCurSource ? 1 : 0);
}

int IAudioPlay::AddSource(void *pSource)
{
    CZRGuard lock(m_mutexDevice);
    int nSources = SourceCount();
    // A waiting source that is added again keeps its place and is not made current.
    if (!pSource || pSource == m_pCurSource || (m_pSourceList && m_pSourceList->Find(pSource)))
        return nSources;
    if (m_pCurSource) {
        // Without a node the displaced source could not be brought back: the stack stays as it
        // is and the new source is not made current.
        if (!m_pSourceList || !m_pSourceList->AddHead(m_pCurSource))
            return nSources;
    }
    m_pCurSource = pSource;
    m_strStaging.Empty(false);
    return nSources + 1;
}

int IAudioPlay::RemoveSource(void *pSource)
{
    CZRGuard lock(m_mutexDevice);
    if (!pSource) {
        if (m_pSourceList)
            m_pSourceList->RemoveAll();
        m_pCurSource = nullptr;
        m_strStaging.Empty(false);
        return 0;
    }
    if (pSource == m_pCurSource) {
        m_strStaging.Empty(false);
        m_pCurSource = nullptr;
        if (m_pSourceList && !m_pSourceList->IsEmpty())
            m_pCurSource = m_pSourceList->RemoveHead();
        return SourceCount();
    }
    if (m_pSourceList) {
        if (CZRListT<void *>::CNode *pNode = m_pSourceList->Find(pSource))
            m_pSourceList->RemoveAt(pNode);
    }
    return SourceCount();
}
