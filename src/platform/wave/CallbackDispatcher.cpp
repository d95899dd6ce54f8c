#include "CallbackDispatcher.h"

#include <pthread.h>

#include <system_error>
#include <thread>

#include "platform/ZRVirtualWave.h"

namespace zrwave {

void SWaveCallback::Call() const
{
    if (pfnIn)
        pfnIn(static_cast<HWAVEIN>(hWave), uMsg, dwInstance, dwParam1, 0);
    else if (pfnOut)
        pfnOut(static_cast<HWAVEOUT>(hWave), uMsg, dwInstance, dwParam1, 0);
}

CCallbackDispatcher &CCallbackDispatcher::Instance()
{
    static CCallbackDispatcher *s_pInstance = new CCallbackDispatcher();
    return *s_pInstance;
}

// A thread id rather than a thread_local flag: thread-local storage of a library that a host
// loads at run time is allocated dynamically, which leak checkers cannot follow at exit.
bool CCallbackDispatcher::OnDispatcherThread() { return Instance().m_idDispatcher.load() == std::this_thread::get_id(); }

void CCallbackDispatcher::Post(const SWaveCallback &callback) { Push(SItem{callback, nullptr}); }

void CCallbackDispatcher::PostTask(std::shared_ptr<IDispatchTask> task) { Push(SItem{SWaveCallback{}, std::move(task)}); }

// Kept for the life of the process once started: it sleeps while there is nothing to deliver.
bool CCallbackDispatcher::Start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bStarted)
        return true;
    try {
        std::thread(&CCallbackDispatcher::Run, this).detach();
    } catch (const std::system_error &) {
        return false;
    }
    m_bStarted = true;
    return true;
}

void CCallbackDispatcher::Push(SItem item)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.PushBack(std::move(item));
    ++m_nPosted;
    m_cvWork.notify_one();
}

void CCallbackDispatcher::WaitDelivered()
{
    if (OnDispatcherThread())
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    const uint64_t nTarget = m_nPosted;
    m_cvDelivered.wait(lock, [&] { return m_nDelivered >= nTarget; });
}

void CCallbackDispatcher::Run()
{
    // Its own name, not the one of the thread that started it (a playback or capture thread),
    // so that a host's profile, and our benchmarks, tell its work from that thread's.
    pthread_setname_np(pthread_self(), "zr-wave");
    m_idDispatcher.store(std::this_thread::get_id());
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_cvWork.wait(lock, [&] { return !m_queue.Empty(); });
        SItem item = m_queue.PopFront();
        lock.unlock();
        if (item.task)
            item.task->RunTask();
        else
            item.callback.Call();
        item.task.reset();
        lock.lock();
        ++m_nDelivered;
        m_cvDelivered.notify_all();
    }
}

} // namespace zrwave

extern "C" void ZRWaveWaitCallbacks(void) { zrwave::CCallbackDispatcher::Instance().WaitDelivered(); }
