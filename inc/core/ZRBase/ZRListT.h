/// @file
/// CZRListT, the pooled list in which the playback object keeps its waiting sources: the
/// module's own, installed because the base library's headers go together. A host has no use
/// for it (and one built for the Microsoft ABI does not see it).
#pragma once

#if defined(_MSC_VER)
#error "ZRBase/ZRListT.h is not part of what a host built for the Microsoft ABI sees of the base library: its face there is ZRObject.h, ZRSignal.h, ZRString.h, Packet.h, ZRTypes.h, ZRCodec.h and the sink of ZRPrintf.h (see ZRBase.h)"
#endif

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "ZRBase/ZRObject.h"
#include "ZRBase/ZRPrintf.h"

/// The names the list's two debug lines give, one set per instantiation.
template <class TYPE> struct CZRListTNames;
/// The names of the one instantiation, the playback object's list of sources.
template <> struct CZRListTNames<void *> {
    /// The line when a block could not be had.
    static constexpr const char *kAllocFreeNode = "CZRListT<void *>::AllocFreeNode";
    /// The line when no node could be had.
    static constexpr const char *kNewNode = "CZRListT<void *>::NewNode";
};

/// A doubly linked list whose nodes come from a pool. The pool grows one block of
/// m_nNodesPerBlock nodes at a time and is given back whole whenever the list becomes empty, so a
/// list that empties between uses holds no memory, and a busy one allocates only when all nodes
/// of its blocks are in use. Freed nodes are reused first in, last out. No lock of its own: the
/// owner serialises every access.
///
/// When the pool cannot grow, the print sink gets a line in the one form log readers match
/// (ZRPrintDiagnostic) and the list is left as it was.
template <class TYPE> class CZRListT : public CZRObject {
public:
    /// One value and its links.
    struct CNode {
        CNode *pNext; ///< Towards the tail; in the free-node list, the next free node.
        CNode *pPrev; ///< Towards the head; null at the head.
        TYPE data;    ///< The value.
    };
    /// A block: the link to the block allocated before it, then m_nNodesPerBlock nodes.
    struct alignas(CNode) CBlock {
        CBlock *pPrevBlock; ///< The block allocated before this one; null for the first.
    };

    /// Where blocks come from: the C heap. Replaceable so that tests can make an allocation fail;
    /// whatever it returns goes back through free.
    typedef void *(*PFN_ALLOCBLOCK)(size_t nBytes);
    /// The allocator of every list of this type: `malloc` unless a test replaced it.
    static inline PFN_ALLOCBLOCK s_pfnAllocBlock = &malloc;

    /// An empty list that holds no memory; it takes nodes `nNodesPerBlock` at a time (none at
    /// all for 0: every addition fails).
    explicit CZRListT(uint32_t nNodesPerBlock)
        : m_pHead(nullptr), m_pTail(nullptr), m_pFreeNodes(nullptr), m_pBlockList(nullptr),
          m_nNodesPerBlock(nNodesPerBlock), m_nCount(0)
    {
    }
    /// Gives back every block, without calling OnFree.
    ZR_OBJECT_DESTRUCTOR(CZRListT) { DropAll(); }
    CZRListT(const CZRListT &) = delete;
    CZRListT &operator=(const CZRListT &) = delete;

    /// Drops every value, calling OnFree for each, and gives back every block.
    virtual void RemoveAll()
    {
        for (CNode *pNode = m_pHead; pNode; pNode = pNode->pNext)
            OnFree(&pNode->data);
        DropAll();
    }

    /// Called with each value that RemoveAll drops; nothing to release for plain values.
    virtual void OnFree(TYPE *pValue) { (void)pValue; }

    /// Stores `value` before the first node. Returns the new node, or null when no node could be
    /// had: the list is then unchanged.
    CNode *AddHead(TYPE value)
    {
        CNode *pNode = NewNode(nullptr, m_pHead);
        if (!pNode)
            return nullptr;
        pNode->data = value;
        if (m_pHead)
            m_pHead->pPrev = pNode;
        else
            m_pTail = pNode;
        m_pHead = pNode;
        return pNode;
    }

    /// The first node from the head whose value equals `value`, or null.
    CNode *Find(TYPE value) const
    {
        for (CNode *pNode = m_pHead; pNode; pNode = pNode->pNext) {
            if (pNode->data == value)
                return pNode;
        }
        return nullptr;
    }

    /// Unlinks the first node of a non-empty list and returns its value.
    TYPE RemoveHead()
    {
        CNode *pNode = m_pHead;
        TYPE value = pNode->data;
        pNode->data = TYPE();
        m_pHead = pNode->pNext;
        if (m_pHead)
            m_pHead->pPrev = nullptr;
        else
            m_pTail = nullptr;
        FreeNode(pNode);
        return value;
    }

    /// Unlinks `pNode`, wherever it stands.
    void RemoveAt(CNode *pNode)
    {
        if (pNode == m_pHead)
            m_pHead = pNode->pNext;
        else
            pNode->pPrev->pNext = pNode->pNext;
        if (pNode == m_pTail)
            m_pTail = pNode->pPrev;
        else
            pNode->pNext->pPrev = pNode->pPrev;
        FreeNode(pNode);
    }

    /// The number of values.
    int32_t GetCount() const { return m_nCount; }
    /// Whether the list holds no value.
    bool IsEmpty() const { return m_nCount == 0; }

    CNode *m_pHead;            ///< The first node; null when empty.
    CNode *m_pTail;            ///< The last node; null when empty.
    CNode *m_pFreeNodes;       ///< Nodes of the blocks not in use, linked through pNext alone.
    CBlock *m_pBlockList;      ///< The block allocated last.
    uint32_t m_nNodesPerBlock; ///< Nodes in a block.
    int32_t m_nCount;          ///< Values in the list.

    /// The first node of `pBlock`.
    static CNode *BlockNodes(CBlock *pBlock) { return reinterpret_cast<CNode *>(pBlock + 1); }

private:
    // The lines that the two debug lines have always named, wherever their statements sit in this
    // file; log readers match the whole line.
    static constexpr int kNewNodeLine = 79;
    static constexpr int kAllocFreeNodeLine = 101;

    // A node from the pool, or null when the pool can grow no more (a debug line says so).
    CNode *NewNode(CNode *pPrev, CNode *pNext)
    {
        if (!m_pFreeNodes)
            AllocFreeNode();
        if (!m_pFreeNodes) {
            ZRPrintDiagnostic(__FILE__, CZRListTNames<TYPE>::kNewNode, kNewNodeLine);
            return nullptr;
        }
        CNode *pNode = m_pFreeNodes;
        m_pFreeNodes = pNode->pNext;
        pNode->pPrev = pPrev;
        pNode->pNext = pNext;
        ++m_nCount;
        return pNode;
    }

    // Adds one block's nodes to the free-node list, its first node in front.
    void AllocFreeNode()
    {
        if (m_nNodesPerBlock == 0)
            return;
        CBlock *pBlock = static_cast<CBlock *>(s_pfnAllocBlock(sizeof(CBlock) + m_nNodesPerBlock * sizeof(CNode)));
        if (!pBlock) {
            ZRPrintDiagnostic(__FILE__, CZRListTNames<TYPE>::kAllocFreeNode, kAllocFreeNodeLine);
            return;
        }
        CNode *pNodes = BlockNodes(pBlock);
        for (uint32_t i = m_nNodesPerBlock; i-- > 0;) {
            pNodes[i].pNext = m_pFreeNodes;
            pNodes[i].pPrev = nullptr;
            m_pFreeNodes = &pNodes[i];
        }
        pBlock->pPrevBlock = m_pBlockList;
        m_pBlockList = pBlock;
    }

    // Returns a node to the pool; the last one out gives back every block.
    void FreeNode(CNode *pNode)
    {
        pNode->pNext = m_pFreeNodes;
        m_pFreeNodes = pNode;
        if (--m_nCount == 0)
            RemoveAll();
    }

    void DropAll()
    {
        m_nCount = 0;
        m_pHead = nullptr;
        m_pTail = nullptr;
        m_pFreeNodes = nullptr;
        while (m_pBlockList) {
            CBlock *pBlock = m_pBlockList;
            m_pBlockList = pBlock->pPrevBlock;
            free(pBlock);
        }
    }
};
