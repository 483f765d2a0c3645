// The script side's record of an entity: its script threads, newest first, and which of them leaving
// management paused. Every entity has at most one, made when scripts first need it and ended with the
// entity's runtime. Thread nodes come from one fixed pool ([Script] MaxLuaThreadNodes). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

struct lua_State;
struct LuaThread;
class CEntity;

struct EntityThreadNode {
    EntityThreadNode* Next = nullptr;
    LuaThread* Thread = nullptr;
    float Id = 0.0f;
};

struct EntityScriptObject {
    CEntity* Entity = nullptr;
    EntityThreadNode* Threads = nullptr;
    // Bit i (word i / 32, bit i mod 32) marks the thread at position i as paused by leaving management. Two
    // words hold 64 threads; an entity with more gets a word more per 32, so no thread's mark falls off.
    std::vector<uint32_t> ManagePausedMask = std::vector<uint32_t>(2, 0u);
    float NextThreadId = 0.0f;
};

// The node pool: made again with the capacity (nodes in use are forgotten, so only with none in use).
void InitEntityThreadNodePool(int32_t capacity);
int32_t EntityThreadNodesInUse();
int32_t LiveEntityScriptObjects();

EntityScriptObject* NewEntityScriptObject(CEntity* entity);
// Ends every thread, gives the nodes back and frees the record.
void DeleteEntityScriptObject(EntityScriptObject* object);

// Makes and starts a thread over the state's values 1..n (object or nil, function, arguments) and
// returns its id; false, the list untouched, without a free node, a thread record, a function or the
// memory for its pause mark.
bool CreateEntityThread(EntityScriptObject& object, lua_State* state, float& id);
// The first thread with the id ends and its node goes back to the pool; nothing for an unknown id.
void DestroyEntityThread(EntityScriptObject& object, float id);
LuaThread* FindEntityThread(const EntityScriptObject& object, float id);

// Management hooks: leaving marks the running, unpaused threads and pauses them; joining unpauses the
// marked ones.
void EntityLeavesManagement(EntityScriptObject& object);
void EntityJoinsManagement(EntityScriptObject& object);
