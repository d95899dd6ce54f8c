// The thread under a CZRThread, as each system makes it, with the members of std::thread that
// CZRThread uses.
//
// On Windows a host may FreeLibrary a module while one of its threads runs: a capture object
// that it never released, a file player that streams. Each worker therefore holds a reference
// to the module whose code it runs (the one that holds its owner's table, ZRAudio.dll for the
// module's objects) and to this library, whose worker loop it runs, so that both stay mapped
// until it has left them. It gives the first back after its last call into the owner, and the
// second with FreeLibraryAndExitThread, whose code is the system's: a host that loaded only
// ZRAudio.dll may unload this library with that very call, and the thread never returns into
// it. Elsewhere the worker is a std::thread: unloading a library whose threads run is the
// host's to avoid there.
#pragma once

#if defined(_WIN32)
#include <exception>
#include <memory>
#include <tuple>
#include <utility>

class CZRWorkerThread {
public:
    typedef unsigned long id; // the system's thread id

    CZRWorkerThread() = default;
    // Runs fn(args...) on a new thread that holds the module of `pOwner`'s class; throws
    // std::system_error (as std::thread does) or std::bad_alloc when none can be made.
    template <class F, class... Args>
    CZRWorkerThread(const void *pOwner, F fn, Args... args)
    {
        using Call = std::tuple<F, Args...>;
        auto pCall = std::make_unique<Call>(std::move(fn), std::move(args)...);
        Begin(pOwner, [](void *p) { std::apply([](auto &f, auto &...a) { f(std::move(a)...); }, *std::unique_ptr<Call>(static_cast<Call *>(p))); },
              pCall.get());
        pCall.release();
    }
    CZRWorkerThread(CZRWorkerThread &&other) noexcept { *this = std::move(other); }
    CZRWorkerThread &operator=(CZRWorkerThread &&other) noexcept
    {
        if (joinable())
            std::terminate(); // as std::thread: a thread is joined or detached before it is replaced
        m_hThread = std::exchange(other.m_hThread, nullptr);
        m_nId = std::exchange(other.m_nId, 0);
        return *this;
    }
    ~CZRWorkerThread()
    {
        if (joinable())
            std::terminate();
    }
    CZRWorkerThread(const CZRWorkerThread &) = delete;
    CZRWorkerThread &operator=(const CZRWorkerThread &) = delete;

    bool joinable() const { return m_hThread != nullptr; }
    void join();
    void detach();
    id get_id() const { return m_nId; }
    static id CurrentId();

private:
    // Starts `pfnMain(pArg)`; throws as the constructor says, and then `pArg` is still the caller's.
    void Begin(const void *pOwner, void (*pfnMain)(void *), void *pArg);

    void *m_hThread = nullptr;
    id m_nId = 0;
};
#else
#include <thread>
#include <utility>

class CZRWorkerThread : public std::thread {
public:
    CZRWorkerThread() = default;
    template <class F, class... Args>
    CZRWorkerThread(const void * /*pOwner*/, F &&fn, Args &&...args)
        : std::thread(std::forward<F>(fn), std::forward<Args>(args)...)
    {
    }
    static id CurrentId() { return std::this_thread::get_id(); }
};
#endif
