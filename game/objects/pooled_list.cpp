/*
 * Keeps doubly linked lists of object pointers whose nodes come from a shared fixed pool. Adding
 * takes a node and links it; removing unlinks it before giving it back. The lists own their nodes
 * but not the objects, and allocating and freeing nodes belong to the main thread.
 */
#include "game/objects/pooled_list.h"

#include "engine/platform/contract.h"
#include "engine/platform/memory/poolengine.h"

static_assert(sizeof(PooledListNode) == 3 * sizeof(void*),
              "the engine sizes pointer nodes as three pointers");

CFixedPool& PointerNodePool() {
    return g_EnginePools.fixed[kPoolPointerNodes];
}

PooledListNode* AllocListNode() {
    ZORVA_ASSERT_MAIN_THREAD();
    return static_cast<PooledListNode*>(PointerNodePool().Alloc());
}

void FreeListNode(PooledListNode* node) {
    ZORVA_ASSERT_MAIN_THREAD();
    CFixedPool& pool = PointerNodePool();
    const uint8_t* at = reinterpret_cast<const uint8_t*>(node);
    const uint8_t* first = pool.Array();
    // Only nodes inside the pool's own array go back to it; null or a node stored elsewhere is
    // ignored.
    if (first && at >= first && at < first + size_t{pool.Capacity()} * pool.ElementSize()) pool.Free(node);
}

PooledListNode* PooledList::Add(void* object) {
    PooledListNode* node = AllocListNode();
    if (!node) return nullptr;
    node->object = object;
    InsertBefore(node, nullptr);
    return node;
}

// Removes the first match only, so an object added twice stays in the list once.
bool PooledList::Remove(void* object) {
    for (PooledListNode* node = head; node; node = node->next) {
        if (node->object != object) continue;
        Unlink(node);
        FreeListNode(node);
        return true;
    }
    return false;
}

void PooledList::InsertBefore(PooledListNode* node, PooledListNode* before) {
    node->next = before;
    // Must be read before the links below overwrite it. A null before means appending after the
    // tail.
    node->prev = before ? before->prev : tail;
    (node->prev ? node->prev->next : head) = node;
    (before ? before->prev : tail) = node;
    ++count;
}

void PooledList::Unlink(PooledListNode* node) {
    (node->prev ? node->prev->next : head) = node->next;
    (node->next ? node->next->prev : tail) = node->prev;
    node->next = node->prev = nullptr;
    --count;
}

void* PooledList::PopFront() {
    PooledListNode* node = head;
    if (!node) return nullptr;
    // Taken out before the node returns to the pool. A null answer can mean an empty list or a
    // stored null.
    void* object = node->object;
    Unlink(node);
    FreeListNode(node);
    return object;
}

void PooledList::Clear() {
    while (head)
        PopFront();
}
