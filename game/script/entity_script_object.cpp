#include "game/script/entity_script_object.h"

#include <new>
#include <vector>

#include <lua.h>

#include "engine/platform/contract.h"
#include "engine/script/lua_thread.h"
#include "engine/script/oxlua.h"

namespace {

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

}  // namespace

void InitEntityThreadNodePool(int32_t capacity) {
    ZORVA_ASSERT_MAIN_THREAD();
    s_threadNodes.nodes.assign(capacity > 0 ? static_cast<size_t>(capacity) : 0, EntityThreadNode{});
    s_threadNodes.free = nullptr;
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
    object.ManagePausedMask[1] = (object.ManagePausedMask[1] << 1) | (object.ManagePausedMask[0] >> 31);
    object.ManagePausedMask[0] <<= 1;
    id = node->Id;
    return true;
}

LuaThread* FindEntityThread(const EntityScriptObject& object, float id) {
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
        // The marks of the later positions move down by one.
        if (position < 64) {
            uint64_t mask = (uint64_t{object.ManagePausedMask[1]} << 32) | object.ManagePausedMask[0];
            const uint64_t below = position ? mask & ((uint64_t{1} << position) - 1) : 0;
            const uint64_t above = position < 63 ? (mask >> (position + 1)) << position : 0;
            mask = below | above;
            object.ManagePausedMask[0] = static_cast<uint32_t>(mask);
            object.ManagePausedMask[1] = static_cast<uint32_t>(mask >> 32);
        }
        return;
    }
}

void EntityLeavesManagement(EntityScriptObject& object) {
    int position = 0;
    for (EntityThreadNode* node = object.Threads; node && position < 64; node = node->Next, ++position) {
        LuaThread* thread = node->Thread;
        if (!thread || !(thread->flags & LuaThread::kRunning) || (thread->flags & LuaThread::kPaused))
            continue;
        object.ManagePausedMask[position / 32] |= 1u << (position % 32);
        thread->flags |= LuaThread::kPaused;
    }
}

void EntityJoinsManagement(EntityScriptObject& object) {
    int position = 0;
    for (EntityThreadNode* node = object.Threads; node && position < 64; node = node->Next, ++position)
        if ((object.ManagePausedMask[position / 32] >> (position % 32) & 1) && node->Thread)
            node->Thread->flags &= ~LuaThread::kPaused;
    object.ManagePausedMask[0] = 0;
    object.ManagePausedMask[1] = 0;
}
