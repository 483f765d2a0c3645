#include "game/script/script_messages.h"

#include <lauxlib.h>
#include <lua.h>

#include "engine/platform/contract.h"
#include "engine/script/oxlua.h"
#include "engine/script/oxlua_binding.h"
#include "engine/script/oxlua_compat.h"
#include "game/core/config/game_config.h"
#include "game/objects/entities/entity.h"
#include "game/script/script_proxies.h"

namespace {

CScriptClassBinding* s_firstBinding = nullptr;

// Sends the message to the receiver when the receiver is of the message's target entity family. A value
// whose entity is gone counts as no entity: no receiver gets nothing.
int NotifyEntity(lua_State* state, CMsg& message) {
    if (!IsScriptProxy(state, 1, kEntityProxyClass)) luaL_typerror(state, 1, kEntityProxyClass);
    if (!IsScriptProxy(state, 2, kEntityProxyClass)) luaL_typerror(state, 2, kEntityProxyClass);
    CEntity* sender = ToEntityProxy(state, 1);
    CEntity* receiver = ToEntityProxy(state, 2);
    const CEntityClassDesc* target = message.GetClassInfo().targetEntityClass;
    if (receiver && target && receiver->IsKindOf(target->code)) message.Send(sender, receiver);
    lua_settop(state, 0);
    return 0;
}

constexpr ScriptMsgMethodEntry kNotifyEntity[] = {{"NotifyEntity", &NotifyEntity}, {nullptr, nullptr}};

struct PushRequest {
    const CScriptClassBinding* binding;
    CMsg* message;
    bool owned;
};

// The value of a message as the call's one result (run in protected mode: a full heap must not lose the
// message).
int PushMessageValue(lua_State* state) {
    const auto* request = static_cast<const PushRequest*>(lua_touserdata(state, 1));
    request->binding->Push(state, request->message, request->owned);
    return 1;
}

void RegisterRecord(oxLuaClassRecord& record, lua_State* state, int32_t limit) {
    static_cast<CScriptClassBinding*>(record.context)->Register(state, limit);
}

int32_t RecordLiveCount(const oxLuaClassRecord& record) {
    return static_cast<int32_t>(static_cast<const CScriptClassBinding*>(record.context)->LiveCount());
}

}  // namespace

CScriptClassBinding::CScriptClassBinding(const char* className, const CMsgClassInfo& info,
                                         const ScriptMsgMethodEntry* methods, size_t size,
                                         CMsg* (*construct)(void* memory), uint32_t (*liveCount)())
    : className_(className),
      info_(&info),
      methods_(methods),
      size_(size),
      construct_(construct),
      liveCount_(liveCount) {
    record_.registerClass = &RegisterRecord;
    record_.collect = &oxLuaCollectClassIfAbove;
    record_.liveCount = &RecordLiveCount;
    record_.limitSetting = &g_GameConfig.Script.MaxMessagesBeforeGC;
    record_.context = this;
}

void CScriptClassBinding::Link() {
    if (linked_) return;
    linked_ = true;
    next_ = s_firstBinding;
    s_firstBinding = this;
    oxLuaRegisterClassRecord(record_);
}

void CScriptClassBinding::Register(lua_State* state, int32_t limit) {
    ZORVA_ASSERT_MAIN_THREAD();
    limit_ = limit;
    record_.limit = limit;
    oxLuaBinding::RegisterClass(state, className_, false, nullptr, kNotifyEntity, &ToString, &Collect,
                                &Construct, &Dispatch, this);
    for (const ScriptMsgMethodEntry* entry = methods_; entry && entry->name; ++entry)
        oxLuaBinding::AddMethod(state, className_, entry->name, entry, &Dispatch, this);
}

bool CScriptClassBinding::CollectIfOver(lua_State* state) const {
    return oxLuaBinding::CollectGarbageIfAbove(static_cast<int32_t>(liveCount_()), limit_, state);
}

void CScriptClassBinding::Push(lua_State* state, CMsg* message, bool owned) const {
    oxLuaBinding::PushObject(state, className_, false, message, owned, &ToString, &Collect);
}

int CScriptClassBinding::Construct(lua_State* state) {
    const auto* self = static_cast<const CScriptClassBinding*>(lua_touserdata(state, lua_upvalueindex(1)));
    lua_settop(state, 0);  // the class table and any further argument
    // Pushed before the message exists: pushing it may raise on a full heap.
    lua_pushcfunction(state, &PushMessageValue);
    void* memory = g_oxLua.HeapAlloc(self->size_);
    if (!memory) {
        lua_pushnil(state);
        return 1;
    }
    // The value is made once and comes back as the call's result: pushing the message again would look
    // it up in the class's weak cache, from which a collection at the call's return may already have
    // taken the first value, whose finaliser would then free the message under the second.
    PushRequest request = {self, self->construct_(memory), true};
    lua_pushlightuserdata(state, &request);
    if (lua_pcall(state, 1, 1, 0) != 0) {
        request.message->~CMsg();
        g_oxLua.HeapFree(memory);
        return lua_error(state);
    }
    return 1;
}

int CScriptClassBinding::Dispatch(lua_State* state) {
    const auto* self = static_cast<const CScriptClassBinding*>(oxLuaBinding::MethodContext(state));
    const auto* entry = static_cast<const ScriptMsgMethodEntry*>(oxLuaBinding::MethodRecord(state));
    auto* message = static_cast<CMsg*>(oxLuaBinding::DispatchSelf(state, self->className_, false));
    if (!message) return luaL_error(state, "%s used after its handler returned", self->className_);
    return entry->method(state, *message);
}

int CScriptClassBinding::Collect(lua_State* state) {
    auto* message = static_cast<CMsg*>(oxLuaBinding::GetGCObject(state, false));
    if (message) {
        *static_cast<void**>(lua_touserdata(state, 1)) = nullptr;
        message->~CMsg();
        g_oxLua.HeapFree(message);
    }
    return 0;
}

int CScriptClassBinding::ToString(lua_State* state) {
    lua_getmetatable(state, 1);
    lua_rawget(state, LUA_REGISTRYINDEX);  // the registry maps the class metatable to its name
    const char* name = lua_tostring(state, -1);
    lua_pop(state, 1);
    return oxLuaBinding::ToString(state, name ? name : "?");
}

CScriptClassBinding* FirstScriptClassBinding() {
    return s_firstBinding;
}

const CScriptClassBinding* FindScriptClassBinding(const CMsgClassInfo& info) {
    for (const CScriptClassBinding* binding = s_firstBinding; binding; binding = binding->Next())
        if (&binding->Info() == &info) return binding;
    return nullptr;
}

void PushScriptMessageArg(lua_State* state, CMsg& message, ScriptMessageArg& arg) {
    const CScriptClassBinding* binding = FindScriptClassBinding(message.GetClassInfo());
    if (!binding) {
        lua_pushnil(state);
        return;
    }
    // The value is not the script's, yet it is pushed as owned: the call's reference holds it until the end
    // clears its address, so its collection never finds a message to free, and it takes no entry in the
    // class's table of values not owned, a weak table that would grow by one key every call until the
    // next full collection.
    binding->Push(state, &message, true);
    auto* block = static_cast<void**>(lua_touserdata(state, -1));
    lua_pushvalue(state, -1);
    arg.ref = luaL_ref(state, LUA_REGISTRYINDEX);
    arg.block = block;
}

void EndScriptMessageArg(lua_State* state, ScriptMessageArg& arg) {
    if (!arg.block) return;
    *arg.block = nullptr;
    luaL_unref(state, LUA_REGISTRYINDEX, arg.ref);
    arg = {};
}

float ScriptMsgNumber(lua_State* state, int index) {
    return oxLuaToFloat(state, index);
}

bool ScriptMsgBool(lua_State* state, int index) {
    return lua_toboolean(state, index) != 0;
}
