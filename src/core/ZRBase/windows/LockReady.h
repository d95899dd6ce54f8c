// Windows' threads library (winpthreads, under the C++ library's mutexes) makes a mutex's inner
// state on the mutex's first lock, with an allocation; when memory is short that lock fails and
// std::mutex::lock throws std::system_error. Taking each lock once where its owner is made moves
// that allocation to where a failure can be answered (an object that reports itself unusable),
// so that later locks, inside operations that must not throw out of the library, cannot fail.
// Elsewhere a mutex needs nothing made and this only costs a lock and an unlock.
#pragma once

#include <system_error>

// False when the lock's state could not be made.
template <typename Lockable>
bool MakeLockReady(Lockable &lock) noexcept
{
    try {
        lock.lock();
        lock.unlock();
        return true;
    } catch (const std::system_error &) {
        return false;
    }
}
