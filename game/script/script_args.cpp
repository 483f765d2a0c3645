/*
 * Converts between Lua call arguments and engine values, and runs script chunks held in data
 * records. Entity lists are chains of nodes borrowed from one static pool, so a list filled from a
 * script table must be released before its nodes can serve another. The pool and the object
 * factory are plain globals without a lock of their own. Named chunks depend on the factory, which
 * has to be installed before they are run.
 */
#include "game/script/script_args.h"

#include <cstring>
#include <mutex>

#include <lua.h>

#include "engine/platform/contract.h"
#include "engine/script/oxlua.h"
#include "engine/script/oxlua_compat.h"
#include "game/objects/entities/entity.h"
#include "game/script/script_proxies.h"
#include "game/script/script_registry.h"

namespace {

struct NodePool {
    ScriptEntityNode nodes[kScriptEntityNodeCapacity];
    ScriptEntityNode* freeList = nullptr;
    int32_t inUse = 0;
    bool initialised = false;

    // Links from the last node down, so nodes[0] is handed out first. The flag matters: a second
    // pass would put nodes that lists still hold back on the free list.
    void Prepare() {
        if (initialised) return;
        for (int32_t i = kScriptEntityNodeCapacity - 1; i >= 0; --i) {
            nodes[i].next = freeList;
            freeList = &nodes[i];
        }
        initialised = true;
    }
};

NodePool g_EntityNodes;
ScriptObjectFactory g_ScriptObjectFactory = nullptr;

Mat44 TranslationOf(float x, float y, float z) {
    return Mat44SetTranslation({x, y, z, 1});
}

float NumberAt(lua_State* L, int index) {
    return oxLuaToFloat(L, index);
}

}  // namespace

int ScriptReturnNothing(lua_State* state) {
    lua_settop(state, 0);
    return 0;
}

int ScriptReturnBool(lua_State* state, bool value) {
    lua_settop(state, 0);
    lua_pushboolean(state, value);
    return 1;
}

int ScriptReturnFloat(lua_State* state, float value) {
    lua_settop(state, 0);
    oxLuaPushFloat(state, value);
    return 1;
}

// For example, numbers 10, 20, 3 at index 1 give the translation (10, 3, -20) and next = 4.
bool ScriptGetMatrixArg(Mat44& out, int& next, lua_State* L, int index) {
    out = kMat44Identity;
    next = index;
    if (lua_type(L, index) == LUA_TNUMBER) {
        // Scripts give positions with Z up; the engine's Y is up and its Z points the other way.
        out = TranslationOf(NumberAt(L, index), NumberAt(L, index + 2), -NumberAt(L, index + 1));
        next = index + 3;
        return true;
    }
    if (auto* entity = static_cast<CEntity*>(ToScriptProxy(L, index, kEntityProxyClass))) {
        out = entity->worldMatrix;
    } else if (auto* zone = static_cast<IScriptZone*>(ToScriptProxy(L, index, kZoneProxyClass))) {
        out = zone->GetMatrix();
        // Inverting a scaled matrix leaves scaled axes (a scale of 2 becomes 0.5), so the axes are
        // normalised after the inversion.
        Mat44InvertInPlace(out);
        Mat44NormalizeAxes(out);
    } else if (auto* position = static_cast<IScriptPosition*>(ToScriptProxy(L, index, kPositionProxyClass))) {
        position->WriteTransform(out);
    } else {
        return false;
    }
    next = index + 1;
    return true;
}

ScriptEntityNode* AcquireScriptEntityNode() {
    g_EntityNodes.Prepare();
    ScriptEntityNode* node = g_EntityNodes.freeList;
    if (!node) return nullptr;
    // The head must move on before the node is cleared, since clearing wipes its link to the next
    // free node.
    g_EntityNodes.freeList = node->next;
    ++g_EntityNodes.inUse;
    *node = {};
    return node;
}

void ReleaseScriptEntityList(ScriptEntityList& list) {
    for (ScriptEntityNode* node = list.first; node;) {
        // Read first: the node's own link is about to be redirected into the free list.
        ScriptEntityNode* next = node->next;
        *node = {};
        node->next = g_EntityNodes.freeList;
        g_EntityNodes.freeList = node;
        --g_EntityNodes.inUse;
        node = next;
    }
    list = {};
}

int32_t ScriptEntityNodesInUse() {
    return g_EntityNodes.inUse;
}

bool ScriptGetEntityListArg(ScriptEntityList& list, lua_State* L) {
    if (lua_type(L, -1) != LUA_TTABLE) return false;
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        CEntity* entity = ToEntityProxy(L, -1);
        // Drops the value but keeps the key, which lua_next needs to find the following pair.
        lua_pop(L, 1);
        if (!entity) continue;
        ScriptEntityNode* node = AcquireScriptEntityNode();
        // Carrying on instead of breaking out lets lua_next take the last key off, leaving just
        // the table on the stack.
        if (!node) continue;
        node->entity = entity;
        node->previous = list.last;
        (list.last ? list.last->next : list.first) = node;
        list.last = node;
        ++list.count;
    }
    return true;
}

bool ScriptPushEntityList(const ScriptEntityList& list, lua_State* L) {
    lua_newtable(L);
    int k = 1;
    for (const ScriptEntityNode* node = list.first; node; node = node->next) {
        // Skipped entities don't advance k, so the table has no holes: if the second of three
        // fails, the others land at 1 and 2.
        if (!PushEntityProxy(L, node->entity) || lua_isnil(L, -1)) {
            lua_pop(L, 1);
            continue;
        }
        lua_rawseti(L, -2, k++);
    }
    return true;
}

void SetScriptObjectFactory(ScriptObjectFactory factory) {
    ZORVA_ASSERT_MAIN_THREAD();
    g_ScriptObjectFactory = factory;
}

void RunScriptChunk(const char* name, ScriptChunkRecord& record) {
    ++g_ScriptLoading;
    oxLuaGlobalsWindow open;
    lua_State* state = g_oxLua.state;
    // A named record that already has its object falls through both branches, so it is loaded
    // once.
    if (!name) {
        if (record.buffer && record.size >= 0) g_oxLua.DoBuffer(state, record.buffer, record.size);
    } else if (!record.object) {
        size_t bytes = std::strlen(name) + 1;
        {
            // The lock covers the allocation and the factory call, and is released before
            // LoadByName runs.
            std::lock_guard<compat::CriticalSection> hold(g_oxLua.HeapLock());
            record.nameCopy = static_cast<char*>(g_oxLua.HeapAlloc(bytes));
            if (record.nameCopy) std::memcpy(record.nameCopy, name, bytes);
            if (record.nameCopy && g_ScriptObjectFactory) record.object = g_ScriptObjectFactory();
        }
        if (record.object) {
            record.object->LoadByName(state, record.nameCopy);
        } else {
            // Without an object nothing keeps the copy: it would be made again at every call.
            g_oxLua.HeapFree(record.nameCopy);
            record.nameCopy = nullptr;
            g_oxLua.Error("script \"%s\" not loaded: no script object could be made", name);
        }
    }
    --g_ScriptLoading;
}

void ResetPositionUpRecord(PositionUpRecord& record) {
    record.position = {0, 0, 0, 0};
    record.up = {0, 1, 0, 0};
    std::memset(record.words, 0, sizeof record.words);
    record.index = -1;
    record.flag = 0;
}
