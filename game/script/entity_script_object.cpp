/*
 * Keeps the Lua threads of an entity's script object in a linked list, newest first, built from
 * nodes of a fixed pool that has to be set up before any thread can be created. Beside the list
 * runs a bit mask indexed by list position; it records which threads were paused because the
 * entity left management, so that joining again wakes just those. As marks go by position, adding
 * or removing a single thread must shift the mask as well.
 */
#include "game/script/entity_script_object.h"

#include <new>
#include <stdexcept>
#include <vector>

#include <lua.h>

#include "engine/platform/contract.h"
#include "engine/script/lua_thread.h"
#include "engine/script/oxlua.h"

namespace {

// Lists hold pointers into the vector, so it must not be resized while nodes are in use.
struct ThreadNodePool {
    std::vector<EntityThreadNode> nodes;
    EntityThreadNode* free = nullptr;
    int32_t inUse = 0;
};

ThreadNodePool s_threadNodes;
int32_t s_liveObjects = 0;

EntityThreadNode* TakeNode() {
    if (s_threadNodes.inUse >= static_cast<int32_t>(s_threadNodes.nodes.size()) || !s_threadNodes.free)
        return nullptr;
    EntityThreadNode* node = s_threadNodes.free;
    // Next also links the free list, so it has to be read before the node is cleared.
    s_threadNodes.free = node->Next;
    *node = EntityThreadNode{};
    ++s_threadNodes.inUse;
    return node;
}

void GiveNode(EntityThreadNode* node) {
    *node = EntityThreadNode{};
    node->Next = s_threadNodes.free;
    s_threadNodes.free = node;
    --s_threadNodes.inUse;
}

// Stops and destroys the node's thread and frees its record. Without a state (closed at exit) the records
// went with the script heap.
void EndThread(EntityThreadNode& node) {
    LuaThread* thread = node.Thread;
    // The node lets go of its thread first, so it holds no stale pointer even when there is no
    // state left and the function ends early.
    node.Thread = nullptr;
    if (!thread || !g_oxLua.state) return;
    thread->flags = (thread->flags & ~LuaThread::kRunning) | LuaThread::kFinished;
    LuaThread::Destroy(thread, g_oxLua.state);
    // A thread that ends itself is freed once its resume returns.
    if (thread == g_CurrentLuaThread)
        thread->freePending = true;
    else
        LuaThread::Free(thread);
}

int32_t ThreadCount(const EntityScriptObject& object) {
    int32_t count = 0;
    for (const EntityThreadNode* node = object.Threads; node; node = node->Next)
        ++count;
    return count;
}

// Position 35 is bit 3 of word 1. A position beyond the mask counts as unmarked.
bool Marked(const EntityScriptObject& object, size_t position) {
    const size_t word = position / 32;
    return word < object.ManagePausedMask.size() && (object.ManagePausedMask[word] >> (position % 32) & 1);
}

// Every position moves up by one (a thread linked at the head): the mask has a bit for each thread.
void ShiftMarksUp(EntityScriptObject& object) {
    // Bit 31 of each word moves into bit 0 of the next, and the new head gets a clear bit. What
    // leaves the last word is dropped, so the mask must be large enough beforehand.
    uint32_t carry = 0;
    for (uint32_t& word : object.ManagePausedMask) {
        const uint32_t out = word >> 31;
        word = (word << 1) | carry;
        carry = out;
    }
}

// The thread at the position left: the marks of the later positions move down by one.
void RemoveMark(EntityScriptObject& object, size_t position) {
    std::vector<uint32_t>& words = object.ManagePausedMask;
    const size_t first = position / 32;
    if (first >= words.size()) return;
    const uint32_t bit = position % 32;
    // Bits below the position stay and those above move down over it. With word 0b1011 and
    // position 1, low is 0b1 and high is 0b100, giving 0b101: marks 0, 1 and 3 become 0 and 2.
    const uint32_t low = bit ? words[first] & ((1u << bit) - 1) : 0u;
    // Bit 31 has nothing above it in its word, and a shift by 32 would be undefined.
    uint32_t high = bit < 31 ? (words[first] >> (bit + 1)) << bit : 0u;
    for (size_t i = first; i < words.size(); ++i) {
        // The next word is read before its own turn to shift, so its lowest bit can still fill bit
        // 31 here.
        const uint32_t next = i + 1 < words.size() ? words[i + 1] : 0u;
        words[i] = (i == first ? low | high : words[i] >> 1) | ((next & 1u) << 31);
        high = 0;
    }
}

}  // namespace

// Call it only while no node is in use, since it replaces them all. A capacity of zero or less
// makes an empty pool, and every thread creation then fails.
void InitEntityThreadNodePool(int32_t capacity) {
    ZORVA_ASSERT_MAIN_THREAD();
    s_threadNodes.nodes.assign(capacity > 0 ? static_cast<size_t>(capacity) : 0, EntityThreadNode{});
    s_threadNodes.free = nullptr;
    // Chaining from the back makes the first node the head, so a fresh pool hands nodes out in
    // array order.
    for (size_t i = s_threadNodes.nodes.size(); i-- > 0;) {
        s_threadNodes.nodes[i].Next = s_threadNodes.free;
        s_threadNodes.free = &s_threadNodes.nodes[i];
    }
    s_threadNodes.inUse = 0;
}

int32_t EntityThreadNodesInUse() {
    return s_threadNodes.inUse;
}

int32_t LiveEntityScriptObjects() {
    return s_liveObjects;
}

// The entity is stored without ownership. The live count rises only on success, and
// DeleteEntityScriptObject is what lowers it again.
EntityScriptObject* NewEntityScriptObject(CEntity* entity) {
    ZORVA_ASSERT_MAIN_THREAD();
    auto* object = new (std::nothrow) EntityScriptObject();
    if (!object) return nullptr;
    object->Entity = entity;
    ++s_liveObjects;
    return object;
}

void DeleteEntityScriptObject(EntityScriptObject* object) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!object) return;
    while (EntityThreadNode* node = object->Threads) {
        // The node is unlinked before GiveNode reuses its Next. The marks need no shifting, as
        // they go with the object.
        object->Threads = node->Next;
        EndThread(*node);
        GiveNode(node);
    }
    object->Entity = nullptr;
    --s_liveObjects;
    delete object;
}

bool CreateEntityThread(EntityScriptObject& object, lua_State* L, float& id) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (lua_gettop(L) < 2 || !lua_isfunction(L, 2)) return false;
    // Room for the new thread's mark comes first: the list is not touched when it cannot be had.
    const size_t words = static_cast<size_t>(ThreadCount(object)) / 32 + 1;
    if (object.ManagePausedMask.size() < words) {
        try {
            object.ManagePausedMask.resize(words, 0u);
        } catch (const std::bad_alloc&) {
            return false;
        } catch (const std::length_error&) {
            return false;
        }
    }
    // From here each failure gives back what was taken. The list, the id counter and the marks
    // change only after the last step that can fail; a mask already enlarged just keeps its extra
    // zero bits.
    EntityThreadNode* node = TakeNode();
    if (!node) return false;
    LuaThread* thread = LuaThread::New();
    if (!thread) {
        GiveNode(node);
        return false;
    }
    if (!LuaThread::Create(thread, L)) {
        LuaThread::Free(thread);
        GiveNode(node);
        return false;
    }
    thread->flags = (thread->flags & ~LuaThread::kFinished) | LuaThread::kRunning;
    thread->startMarker = -1;
    node->Thread = thread;
    node->Id = object.NextThreadId;
    object.NextThreadId += 1.0f;
    node->Next = object.Threads;
    object.Threads = node;
    // The positions of the older threads moved up by one: so do their marks.
    ShiftMarksUp(object);
    id = node->Id;
    return true;
}

LuaThread* FindEntityThread(const EntityScriptObject& object, float id) {
    // Ids are compared exactly, so only the very float CreateEntityThread handed out finds its
    // thread; any other gives null.
    for (EntityThreadNode* node = object.Threads; node; node = node->Next)
        if (node->Id == id) return node->Thread;
    return nullptr;
}

void DestroyEntityThread(EntityScriptObject& object, float id) {
    ZORVA_ASSERT_MAIN_THREAD();
    EntityThreadNode* previous = nullptr;
    int position = 0;
    for (EntityThreadNode* node = object.Threads; node; previous = node, node = node->Next, ++position) {
        if (node->Id != id) continue;
        (previous ? previous->Next : object.Threads) = node->Next;
        EndThread(*node);
        GiveNode(node);
        RemoveMark(object, static_cast<size_t>(position));
        return;
    }
}

// Pauses the running threads and marks them, passing over those already paused. With three running
// threads of which the middle one is paused, the mask becomes 0b101, and EntityJoinsManagement
// later leaves the middle one paused. A second call in a row changes nothing.
void EntityLeavesManagement(EntityScriptObject& object) {
    size_t position = 0;
    for (EntityThreadNode* node = object.Threads; node; node = node->Next, ++position) {
        LuaThread* thread = node->Thread;
        if (!thread || !(thread->flags & LuaThread::kRunning) || (thread->flags & LuaThread::kPaused))
            continue;
        // Every thread has its bit: CreateEntityThread made room for it.
        ZORVA_ASSERT(position / 32 < object.ManagePausedMask.size(), "a thread without its pause mark");
        if (position / 32 >= object.ManagePausedMask.size()) continue;
        object.ManagePausedMask[position / 32] |= 1u << (position % 32);
        thread->flags |= LuaThread::kPaused;
    }
}

void EntityJoinsManagement(EntityScriptObject& object) {
    size_t position = 0;
    for (EntityThreadNode* node = object.Threads; node; node = node->Next, ++position)
        if (Marked(object, position) && node->Thread) node->Thread->flags &= ~LuaThread::kPaused;
    // Cleared so that a later join does not wake threads paused for another reason in the
    // meantime.
    for (uint32_t& word : object.ManagePausedMask)
        word = 0;
}
