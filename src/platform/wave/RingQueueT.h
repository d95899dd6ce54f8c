// A first-in first-out queue over one array that is reused as items come and go, so that a
// queue which has reached its working size allocates nothing more: the wave front keeps one
// per device for queued headers and one for callbacks waiting to be delivered.
#pragma once

#include <stddef.h>

#include <utility>
#include <vector>

namespace zrwave {

template <typename T>
class CRingQueueT {
public:
    explicit CRingQueueT(size_t nCapacity) : m_vItems(nCapacity > 0 ? nCapacity : 1) {}

    bool Empty() const { return m_nSize == 0; }
    size_t Size() const { return m_nSize; }
    T &At(size_t nIndex) { return m_vItems[(m_nHead + nIndex) % m_vItems.size()]; }
    T &Front() { return At(0); }

    void PushBack(T item)
    {
        if (m_nSize == m_vItems.size())
            Grow();
        At(m_nSize) = std::move(item);
        ++m_nSize;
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

    void Clear()
    {
        while (!Empty())
            PopFront();
    }

private:
    // Doubling keeps growth rare: a queue grows only while it is longer than ever before.
    void Grow()
    {
        std::vector<T> vItems(m_vItems.size() * 2);
        for (size_t i = 0; i < m_nSize; ++i)
            vItems[i] = std::move(At(i));
        m_vItems.swap(vItems);
        m_nHead = 0;
    }

    std::vector<T> m_vItems;
    size_t m_nHead = 0;
    size_t m_nSize = 0;
};

} // namespace zrwave
