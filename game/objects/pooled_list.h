// Intrusive lists whose three-word nodes (object, next, previous) come from the engine's shared pointer-node
// pool ([System] MaxPointerNodes nodes). The manager client lists and queues and the banks' per-manager
// entity lists are such lists. Main thread only: neither the pool nor the lists take a lock.
#pragma once

#include <cstdint>

class CFixedPool;

struct PooledListNode {
    void* object;
    PooledListNode* next;
    PooledListNode* prev;
};

// The shared pool; the engine creates it with its other pools.
CFixedPool& PointerNodePool();
// A cleared node, or null when every node of the pool is in use.
PooledListNode* AllocListNode();
// Returns a node to the pool. A node of a pool that has since been destroyed is only forgotten.
void FreeListNode(PooledListNode* node);

struct PooledList {
    PooledListNode* head = nullptr;
    PooledListNode* tail = nullptr;
    uint32_t count = 0;

    // Appends the object at the tail; null, and the list unchanged, when the pool is exhausted.
    PooledListNode* Add(void* object);
    // Unlinks and frees the first node holding the object; false when there is none.
    bool Remove(void* object);
    // Links a free-standing node before another node of the list (at the tail for null).
    void InsertBefore(PooledListNode* node, PooledListNode* before);
    // Unlinks a node without freeing it; its links are cleared.
    void Unlink(PooledListNode* node);
    // True while the node is linked into this list (its links are cleared when it is not).
    bool Holds(const PooledListNode* node) const { return node->prev || head == node; }
    // Frees the head node and gives its object; null for an empty list.
    void* PopFront();
    // Frees every node.
    void Clear();
};
