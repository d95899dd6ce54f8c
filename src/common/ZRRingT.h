// A first-in first-out queue over one array that is reused as items come and go, so that a
// queue which has reached its working size allocates nothing more. The thread's message queue
// keeps one, and so does the wave layer for each device's headers, its callbacks waiting to be
// delivered and the backends' submitted buffers. No lock of its own: the owner serialises every
// access.
#pragma once

#include <stddef.h>

#include <new>
#include <utility>
#include <vector>

template <typename T>
class CZRRingT {
public:
    // `nCapacity` items fit before the ring first grows (0: it allocates at its first push).
    // Growth doubles the capacity, to at least `nLeastGrowth`. Allocating the first capacity may
    // throw std::bad_alloc.
    explicit CZRRingT(size_t nCapacity, size_t nLeastGrowth = 1) : m_vItems(nCapacity), m_nLeastGrowth(nLeastGrowth) {}

    bool Empty() const { return m_nSize == 0; }
    size_t Size() const { return m_nSize; }
    size_t Capacity() const { return m_vItems.size(); }
    // `nIndex` below Size(): 0 is the oldest item.
    T &At(size_t nIndex) { return m_vItems[(m_nHead + nIndex) % m_vItems.size()]; }
    T &Front() { return At(0); }

    // False, with the ring unchanged, when it is full and finds no memory to grow: for callers
    // that answer with a status, across a library boundary no exception may cross.
    bool TryPushBack(T item)
    {
        if (m_nSize == m_vItems.size() && !Grow())
            return false;
        At(m_nSize) = std::move(item);
        ++m_nSize;
        return true;
    }

    // Throws std::bad_alloc when it is full and finds no memory to grow.
    void PushBack(T item)
    {
        if (!TryPushBack(std::move(item)))
            throw std::bad_alloc();
    }

    // The slot left behind is reset, so an item that holds a resource lets it go at once.
    T PopFront()
    {
        T item = std::move(Front());
        Front() = T();
        m_nHead = (m_nHead + 1) % m_vItems.size();
        --m_nSize;
        return item;
    }

    // The newest item, taken back: for an owner whose last push turned out not to count.
    T PopBack()
    {
        T &back = At(m_nSize - 1);
        T item = std::move(back);
        back = T();
        --m_nSize;
        return item;
    }

    void Clear()
    {
        while (!Empty())
            PopFront();
    }

private:
    // Doubling keeps growth rare: a ring grows only while it is longer than ever before.
    bool Grow()
    {
        const size_t nDoubled = m_vItems.size() * 2;
        std::vector<T> vItems;
        try {
            vItems.resize(nDoubled > m_nLeastGrowth ? nDoubled : m_nLeastGrowth);
        } catch (const std::bad_alloc &) {
            return false;
        }
        for (size_t i = 0; i < m_nSize; ++i)
            vItems[i] = std::move(At(i));
        m_vItems.swap(vItems);
        m_nHead = 0;
        return true;
    }

    std::vector<T> m_vItems;
    size_t m_nLeastGrowth;
    size_t m_nHead = 0;
    size_t m_nSize = 0;
};
