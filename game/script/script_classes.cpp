#include "game/script/script_classes.h"

#include <cstdio>
#include <cstring>
#include <new>

#include <lauxlib.h>
#include <lua.h>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "engine/script/oxlua.h"
#include "game/core/progress/chunk_stream.h"
#include "game/objects/entities/entity.h"
#include "game/objects/messages/message.h"
#include "game/resources/banks/kind_list.h"
#include "game/resources/banks/resource_bank.h"
#include "game/script/entity_script_object.h"
#include "game/script/script_export.h"
#include "game/script/script_messages.h"
#include "game/script/script_proxies.h"
#include "game/script/script_registry.h"
#include "game/script/script_saved_data.h"

namespace {

constexpr const char* kEventNames[8] = {"Init",  "Term",        "Begin",          "End",
                                        "Reset", "SaveContext", "RestoreContext", "OnManage"};
constexpr uint32_t kScriptChunkKind = 1677;

int32_t s_boundHandlers = 0;
int32_t s_handlerLimit = 384;

lua_State* State() {
    return g_oxLua.state;
}

// Calls made while a script runs (a message sent by a script thread) go on the running thread's stack.
lua_State* CallState() {
    lua_State* running = g_oxLua.Running();
    return running ? running : g_oxLua.state;
}

// One event or message call, made inside a protected call: pushing its arguments may raise (a full heap)
// as well as the function itself.
struct ScriptCall {
    const CBoundScript* handler;
    int slot;
    CEntity* sender;
    CMsg* message;  // null for an event
    bool answer;
    ScriptMessageArg messageArg = {};  // ended once the protected call is over
};

int RunScriptCall(lua_State* L) {
    auto& call = *static_cast<ScriptCall*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    if (call.handler->scriptClass->PushFunction(L, call.slot) < 0) return 0;
    lua_rawgeti(L, LUA_REGISTRYINDEX, call.handler->instanceRef);
    if (!call.message) {
        lua_call(L, 1, LUA_MULTRET);
    } else {
        PushEntityProxy(L, call.sender);
        PushScriptMessageArg(L, *call.message, call.messageArg);
        lua_call(L, 3, LUA_MULTRET);
    }
    call.answer = lua_gettop(L) == 1 && lua_toboolean(L, 1);
    return 0;
}

// The answer is true when exactly one result came back that is neither nil nor false; an error answers
// false and is logged. The stack is left as it was.
bool ProtectedCall(lua_State* L, ScriptCall& call, const char* what) {
    const int base = lua_gettop(L);
    char handler[128];
    const char* className = call.handler->scriptClass->Name();
    std::snprintf(handler, sizeof handler, "%s:%s", className ? className : "?", what);
    oxLuaScriptCall budget("handler", handler, g_oxLua, L);
    lua_State* was = g_oxLua.SetRunning(L);
    const int status = lua_cpcall(L, &RunScriptCall, &call);
    g_oxLua.SetRunning(was);
    // The message value designates the message only for the call, which an error ends too.
    EndScriptMessageArg(L, call.messageArg);
    if (status != 0) {
        const char* message = lua_tostring(L, -1);
        g_oxLua.Error("script error in %s: %s", what, message ? message : "?");
        call.answer = false;
    }
    lua_settop(L, base);
    g_oxLua.CollectIfDue(L);
    return call.answer;
}

// The record a bank keeps for a chunk once it was first used with a handler name.
class CScriptChunkObject final : public CResource {
  public:
    ~CScriptChunkObject() override { Clear(); }
    void Clear() override {
        if (scriptClass) {
            scriptClass->~CScriptClass();
            g_oxLua.HeapFree(scriptClass);
            scriptClass = nullptr;
        }
        delete[] handlerName;
        handlerName = nullptr;
    }
    CScriptClass* scriptClass = nullptr;
    char* handlerName = nullptr;
};

}  // namespace

// ---- Classes --------------------------------------------------------------------------------------------

bool CScriptClass::Load(lua_State* L, const char* name) {
    Unload();
    state_ = L;
    name_ = name;
    for (Slot& slot : slots_)
        slot = Slot{};
    boundCount_ = 0;
    namedSlots_ = 0;
    if (!L || !name) return false;
    lua_getglobal(L, name);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    tableRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    for (int i = 0; i < 8; ++i)
        RegisterFunction(i, kEventNames[i]);
    for (const CMsgScriptName* message = FirstMsgScriptName(); message; message = message->next)
        if (message->scriptId < kSlotCount)
            RegisterFunction(static_cast<int>(message->scriptId), message->name);
    return true;
}

bool CScriptClass::RegisterFunction(int slot, const char* name) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (slot < 0 || slot >= kSlotCount || slots_[slot].name) return false;
    Slot& s = slots_[slot];
    s.name = name;
    s.present = -1;
    ++namedSlots_;
    if (tableRef_ < 0 || !state_) return true;
    lua_rawgeti(state_, LUA_REGISTRYINDEX, tableRef_);
    lua_getfield(state_, -1, name);
    if (!lua_isnil(state_, -1)) {
        s.present = 1;
        s.ref = luaL_ref(state_, LUA_REGISTRYINDEX);
    } else {
        lua_pop(state_, 1);
    }
    lua_pop(state_, 1);
    return true;
}

int CScriptClass::PushFunction(lua_State* L, int slot) const {
    if (slot < 0 || slot >= kSlotCount || slots_[slot].present != 1 || !state_) return -1;
    lua_rawgeti(L, LUA_REGISTRYINDEX, slots_[slot].ref);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return -1;
    }
    return lua_gettop(L);
}

void CScriptClass::Unload() {
    lua_State* L = state_ == g_oxLua.state ? state_ : nullptr;  // a closed state holds nothing to free
    // Giving references back can grow the registry: with the heap full, those left stay taken (logged).
    oxLuaRunProtected(L, "unloading a script class", [&](lua_State* state) {
        for (Slot& slot : slots_) {
            if (slot.ref >= 0) luaL_unref(state, LUA_REGISTRYINDEX, slot.ref);
            slot = Slot{};
        }
        if (tableRef_ >= 0) luaL_unref(state, LUA_REGISTRYINDEX, tableRef_);
        tableRef_ = -1;
        if (name_ && oxLua::IsGlobalDefined(state, name_)) {
            lua_pushnil(state);
            lua_setglobal(state, name_);
        }
    });
    for (Slot& slot : slots_)
        slot = Slot{};
    tableRef_ = -1;
    state_ = nullptr;
}

// ---- Handlers -------------------------------------------------------------------------------------------

int32_t BoundScriptHandlerCount() {
    return s_boundHandlers;
}

void SetScriptHandlerLimit(int32_t limit) {
    s_handlerLimit = limit;
}

namespace {

struct BindCall {
    const CScriptClass* scriptClass;
    CEntity* owner;
    int32_t ref;
};

// The instance table: its metatable the class table (whose __index is itself), its "entity" the owner.
int RunBind(lua_State* L) {
    auto& call = *static_cast<BindCall*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    lua_newtable(L);
    if (call.scriptClass->HasTable()) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, call.scriptClass->TableRef());
        lua_pushvalue(L, -1);
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -2);
    }
    if (call.owner) {
        PushEntityProxy(L, call.owner);
        lua_setfield(L, -2, "entity");
    }
    call.ref = luaL_ref(L, LUA_REGISTRYINDEX);
    return 0;
}

struct ExportCall {
    const oxXMBNode* data;
    CResourceBank* bank;
    int32_t instanceRef;  // -1: the globals
};

int RunExport(lua_State* L) {
    auto& call = *static_cast<ExportCall*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    if (call.instanceRef >= 0) lua_rawgeti(L, LUA_REGISTRYINDEX, call.instanceRef);
    ExportScriptData(L, *call.data, call.bank, call.instanceRef >= 0 ? 1 : 0);
    return 0;
}

// Exports in protected mode: a full heap ends the export with a logged error.
void ProtectedExport(lua_State* L, const oxXMBNode& data, CResourceBank* bank, int32_t instanceRef) {
    ExportCall call{&data, bank, instanceRef};
    if (lua_cpcall(L, &RunExport, &call) != 0) {
        const char* message = lua_tostring(L, -1);
        g_oxLua.Error("script values not exported: %s", message ? message : "?");
        lua_pop(L, 1);
    }
}

}  // namespace

bool BindScriptHandler(CBoundScript& handler, CScriptClass& scriptClass, CEntity* owner) {
    lua_State* L = State();
    if (!L) return false;
    if (s_boundHandlers + 1 >= s_handlerLimit) oxLua::ForceFullCollection(L);
    BindCall call{&scriptClass, owner, -1};
    if (lua_cpcall(L, &RunBind, &call) != 0) {
        const char* message = lua_tostring(L, -1);
        g_oxLua.Error("script handler of \"%s\" not bound: %s", scriptClass.Name() ? scriptClass.Name() : "?",
                      message ? message : "?");
        lua_pop(L, 1);
        return false;
    }
    handler.instanceRef = call.ref;
    handler.scriptClass = &scriptClass;
    handler.hasEntity = owner != nullptr;
    scriptClass.AddBound(1);
    ++s_boundHandlers;
    return true;
}

void UnbindScriptHandler(CBoundScript& handler) {
    if (!handler.scriptClass) return;
    lua_State* L = State();
    if (L && handler.instanceRef >= 0) {
        // Giving the reference back can grow the registry: with the heap full it stays taken, logged.
        oxLuaRunProtected(L, "unbinding a script handler", [&](lua_State* state) {
            if (handler.hasEntity) {
                lua_rawgeti(state, LUA_REGISTRYINDEX, handler.instanceRef);
                lua_pushnil(state);
                lua_setfield(state, -2, "entity");
                lua_pop(state, 1);
            }
            luaL_unref(state, LUA_REGISTRYINDEX, handler.instanceRef);
        });
    }
    handler.scriptClass->AddBound(-1);
    --s_boundHandlers;
    handler = CBoundScript{};
}

int PushScriptInstance(const CBoundScript& handler) {
    lua_State* L = State();
    if (handler.instanceRef >= 0)
        lua_rawgeti(L, LUA_REGISTRYINDEX, handler.instanceRef);
    else
        lua_pushnil(L);
    return lua_gettop(L);
}

bool CallScriptBool(const CBoundScript& handler, int slot) {
    lua_State* L = State() ? CallState() : nullptr;
    if (!L || !handler.scriptClass || handler.instanceRef < 0) return false;
    if (!handler.scriptClass->HasFunction(slot)) return false;
    ScriptCall call{&handler, slot, nullptr, nullptr, false};
    return ProtectedCall(L, call, slot >= 0 && slot < 8 ? kEventNames[slot] : "an event");
}

bool CallScriptMessage(const CBoundScript& handler, CEntity* sender, CMsg& message) {
    lua_State* L = State() ? CallState() : nullptr;
    if (!L || !handler.scriptClass || handler.instanceRef < 0) return false;
    const CMsgScriptName* name = message.GetClassInfo().scriptName;
    if (!name || !handler.scriptClass->HasFunction(static_cast<int>(name->scriptId))) return false;
    ScriptCall call{&handler, static_cast<int>(name->scriptId), sender, &message, false};
    return ProtectedCall(L, call, name->name);
}

// ---- Chunks ---------------------------------------------------------------------------------------------

CDataBlockRecord* FindScript(const CResourceBank* bank, uint64_t id) {
    if (id == 0) return nullptr;
    auto* chunk = static_cast<CDataBlockRecord*>(CResourceBank::FindKindObject(bank, kScriptChunkKind, id));
    return chunk && chunk->data ? chunk : nullptr;
}

namespace {

struct LoadCall {
    CScriptClass* scriptClass;
    const char* name;
    bool loaded;
};

int RunLoad(lua_State* L) {
    auto& call = *static_cast<LoadCall*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    call.loaded = call.scriptClass->Load(L, call.name);
    return 0;
}

// Loads the class in protected mode: a full heap leaves it without its table, the error logged.
bool LoadProtected(lua_State* L, CScriptClass& scriptClass, const char* name) {
    LoadCall call{&scriptClass, name, false};
    if (lua_cpcall(L, &RunLoad, &call) == 0) return call.loaded;
    const char* message = lua_tostring(L, -1);
    g_oxLua.Error("script class \"%s\" not loaded: %s", name, message ? message : "?");
    lua_pop(L, 1);
    return false;
}

}  // namespace

CScriptClass* RunScriptChunkClass(CDataBlockRecord& chunk, const char* name) {
    lua_State* L = State();
    if (!L) return nullptr;
    ++g_ScriptLoading;
    oxLuaGlobalsWindow open;
    CScriptClass* result = nullptr;
    auto* object = static_cast<CScriptChunkObject*>(chunk.object);
    const bool fits = chunk.size <= static_cast<uint32_t>(INT32_MAX);
    // Errors name the chunk by the class it defines: a bank chunk has no name of its own.
    if (!name) {
        if (fits)
            g_oxLua.DoBuffer(L, reinterpret_cast<const char*>(chunk.data), static_cast<int32_t>(chunk.size),
                             "global script");
    } else if (!object) {
        if (fits)
            g_oxLua.DoBuffer(L, reinterpret_cast<const char*>(chunk.data), static_cast<int32_t>(chunk.size),
                             name);
        object = new CScriptChunkObject();
        size_t bytes = std::strlen(name) + 1;
        object->handlerName = new char[bytes];
        std::memcpy(object->handlerName, name, bytes);
        if (void* memory = g_oxLua.HeapAlloc(sizeof(CScriptClass))) {
            object->scriptClass = new (memory) CScriptClass();
            if (!LoadProtected(L, *object->scriptClass, object->handlerName))
                g_oxLua.Error("script class \"%s\" not defined by its chunk", name);
        } else {
            g_oxLua.Error("script class \"%s\" not made: the script heap is full", name);
        }
        chunk.object = object;
        result = object->scriptClass;
    } else {
        result = object->scriptClass;
    }
    --g_ScriptLoading;
    return result;
}

// ---- The game's handlers --------------------------------------------------------------------------------

namespace {

// What a bound global script's record holds: no instance, so its calls answer false.
CBoundScript s_globalBinding;

// Runs `use` with the state, the name of the handler's saved table and where it lives (the instance
// table pushed for the call, or the globals); nothing for a handler that is not bound.
template <class Use>
void WithSavedDataTarget(const CScriptHandler& handler, Use use) {
    lua_State* L = State();
    if (!L || !handler.instance) return;
    if (handler.instance == &s_globalBinding) {
        use(L, kSavedDataTable, LUA_GLOBALSINDEX);
        return;
    }
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, static_cast<const CBoundScript*>(handler.instance)->instanceRef);
    if (lua_istable(L, -1)) use(L, kSavedDataField, lua_gettop(L));
    lua_settop(L, top);
}

class CGameScriptHandlers final : public CScriptHandlers {
  public:
    void Read(CScriptHandler& handler, const oxXMBNode& node) override {
        if (!node.HasValue() && node.GetChildCount() <= 0) return;
        oxXMBNode refs = node.GetChildByName("luaRsc");
        if (!refs.IsArray() && refs.HasValue()) handler.resourceId = refs.GetUInt64();  // a bare id
        for (int32_t i = 0; i < refs.GetArraySize(); ++i) {
            oxXMBNode ref = refs.GetArrayItem(i);
            if (ReadXmbInt(ref, "rscType", 0) == kScriptChunkKind) {
                handler.resourceId = ReadPropertyU64(ref, "rsc");
                break;
            }
        }
        oxXMBNode name = node.GetChildByName("luaHandler");
        handler.name = name.GetType() == kXmbString && !name.IsArray() && name.HasValue()
                           ? reinterpret_cast<const char*>(name.GetValue())
                           : "";
        handler.data = node.GetChildByName("luaStruct");
    }

    void Bind(CScriptHandler& handler, CResourceBank* bank, CEntity* owner) override {
        if (handler.IsBound()) Release(handler);
        CDataBlockRecord* chunk = bank ? FindScript(bank, handler.resourceId) : nullptr;
        if (!chunk || !State()) return;
        const bool global = !handler.name || !*handler.name;
        if (global) {
            // The values become globals that the chunk sees as it runs; the release takes them away.
            oxLuaGlobalsWindow open;
            ProtectedExport(State(), handler.data, bank, -1);
            RunScriptChunkClass(*chunk, nullptr);
            handler.instance = &s_globalBinding;
            return;
        }
        CScriptClass* scriptClass = RunScriptChunkClass(*chunk, handler.name);
        if (!scriptClass) return;
        auto* bound = static_cast<CBoundScript*>(bank->ArenaAlloc(sizeof(CBoundScript)));
        if (!bound) {
            g_oxLua.Error("script handler \"%s\" not bound: its bank's arena is full", handler.name);
            return;
        }
        new (bound) CBoundScript();
        if (!BindScriptHandler(*bound, *scriptClass, owner)) return;
        ProtectedExport(State(), handler.data, bank, bound->instanceRef);
        handler.instance = bound;
    }

    void Release(CScriptHandler& handler) override {
        if (handler.instance == &s_globalBinding)
            ClearExportedScriptData(State(), handler.data);
        else if (auto* bound = static_cast<CBoundScript*>(handler.instance))
            UnbindScriptHandler(*bound);
        handler.instance = nullptr;
    }

    void CallEvent(CScriptHandler& handler, EScriptEvent event) override {
        if (auto* bound = static_cast<CBoundScript*>(handler.instance))
            CallScriptBool(*bound, static_cast<int>(event));
    }

    bool OfferMessage(CScriptHandler& handler, CEntity* sender, CMsg& message) override {
        auto* bound = static_cast<CBoundScript*>(handler.instance);
        return bound && CallScriptMessage(*bound, sender, message);
    }

    // A handler's "SavedData", a global script's "g_SavedData"; in a container of the tag when one is
    // given, else straight into the stream's current chunk.
    // Both run inside a protected call: a full script heap ends the save or restore of this handler
    // only, with its container chunk closed.
    void SaveData(CScriptHandler& handler, CChunkWriter& stream, const char* tag) override {
        oxLuaRunProtected(State(), "saved script data", [&](lua_State*) {
            WithSavedDataTarget(handler, [&](lua_State* L, const char* name, int target) {
                if (!tag) {
                    SaveScriptTable(L, name, stream, target);
                    return;
                }
                const bool begun = stream.BeginChunk(SavedDataContainerTag(tag), 1, false);
                CChunkCloser close{stream};
                if (begun) SaveScriptTable(L, name, stream, target);
            });
        });
    }
    void RestoreData(CScriptHandler& handler, CChunkWriter& stream, const char* tag) override {
        oxLuaRunProtected(State(), "saved script data", [&](lua_State*) {
            WithSavedDataTarget(handler, [&](lua_State* L, const char* name, int target) {
                if (!tag) {
                    LoadScriptTable(L, name, stream, target);
                    return;
                }
                if (!stream.EnterChunk(SavedDataContainerTag(tag), 1)) return;
                CChunkCloser close{stream, true};
                LoadScriptTable(L, name, stream, target);
            });
        });
    }

    // The proxies of zones, curves, paths and positions hold their objects through weak references: no
    // cell of the script heap is made for them.
    void* AllocProxy(size_t) override { return nullptr; }
    void FreeProxy(void*) override {}

    void* CreateEntityObject(CEntity* entity) override { return NewEntityScriptObject(entity); }
    void DestroyEntityObject(void* object) override {
        DeleteEntityScriptObject(static_cast<EntityScriptObject*>(object));
    }
    void OnEntityManaged(void* object, bool joined) override {
        auto& record = *static_cast<EntityScriptObject*>(object);
        if (joined)
            EntityJoinsManagement(record);
        else
            EntityLeavesManagement(record);
    }
};

CGameScriptHandlers s_handlers;

}  // namespace

CScriptHandlers& GameScriptHandlers() {
    return s_handlers;
}
