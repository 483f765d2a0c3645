#include "game/script/script_messages.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "engine/script/oxlua.h"
#include "game/objects/entities/entity.h"
#include "game/script/script_proxies.h"

// The value of a message in scripts. A value the script owns deletes its message when collected.
struct CScriptMsgCell {
    CMsg* message;
    uint8_t owned;
};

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

CScriptMsgCell* PushCell(lua_State* state, const CScriptClassBinding& binding, CMsg* message, bool owned) {
    auto* cell = static_cast<CScriptMsgCell*>(lua_newuserdata(state, sizeof(CScriptMsgCell)));
    *cell = {message, static_cast<uint8_t>(owned)};
    luaL_getmetatable(state, binding.ClassName());
    lua_setmetatable(state, -2);
    return cell;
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
      liveCount_(liveCount) {}

void CScriptClassBinding::Link() {
    if (linked_) return;
    linked_ = true;
    next_ = s_firstBinding;
    s_firstBinding = this;
}

void CScriptClassBinding::PushMethods(lua_State* state) {
    lua_newtable(state);
    auto add = [&](const char* name, ScriptMsgMethod method) {
        lua_pushlightuserdata(state, this);
        lua_pushlightuserdata(state, reinterpret_cast<void*>(method));
        lua_pushcclosure(state, &Dispatch, 2);
        lua_setfield(state, -2, name);
    };
    add("NotifyEntity", &NotifyEntity);
    for (const ScriptMsgMethodEntry* entry = methods_; entry && entry->name; ++entry)
        add(entry->name, entry->method);
}

void CScriptClassBinding::Register(lua_State* state, int32_t limit) {
    limit_ = limit;
    luaL_newmetatable(state, className_);
    lua_pushstring(state, className_);
    lua_setfield(state, -2, "__name");
    PushMethods(state);
    lua_setfield(state, -2, "__index");
    lua_pushlightuserdata(state, this);
    lua_pushcclosure(state, &ToString, 1);
    lua_setfield(state, -2, "__tostring");
    lua_pushlightuserdata(state, this);
    lua_pushcclosure(state, &Collect, 1);
    lua_setfield(state, -2, "__gc");
    lua_pushboolean(state, 0);
    lua_setfield(state, -2, "__metatable");
    lua_pop(state, 1);

    lua_newtable(state);  // the class table
    lua_pushlightuserdata(state, this);
    lua_pushcclosure(state, &Construct, 1);
    lua_setfield(state, -2, "new");
    lua_newtable(state);
    lua_pushlightuserdata(state, this);
    lua_pushcclosure(state, &Construct, 1);
    lua_setfield(state, -2, "__call");
    lua_setmetatable(state, -2);
    lua_setglobal(state, className_);
}

bool CScriptClassBinding::CollectIfOver(lua_State* state) const {
    if (liveCount_() < static_cast<uint32_t>(limit_)) return false;
    oxLua::ForceFullCollection(state);
    return true;
}

int CScriptClassBinding::Construct(lua_State* state) {
    const auto* self = static_cast<const CScriptClassBinding*>(lua_touserdata(state, lua_upvalueindex(1)));
    lua_settop(state, 0);  // the class table and any further argument
    // The value first: making it may raise a memory error, which must not leave a message behind.
    CScriptMsgCell* cell = PushCell(state, *self, nullptr, true);
    void* memory = g_oxLua.HeapAlloc(self->size_);
    if (!memory) {
        lua_pop(state, 1);
        lua_pushnil(state);
        return 1;
    }
    cell->message = self->construct_(memory);
    return 1;
}

int CScriptClassBinding::Dispatch(lua_State* state) {
    const auto* self = static_cast<const CScriptClassBinding*>(lua_touserdata(state, lua_upvalueindex(1)));
    auto method = reinterpret_cast<ScriptMsgMethod>(lua_touserdata(state, lua_upvalueindex(2)));
    auto* cell = static_cast<CScriptMsgCell*>(lua_touserdata(state, 1));
    bool ofClass = false;
    if (cell && lua_getmetatable(state, 1)) {
        luaL_getmetatable(state, self->className_);
        ofClass = lua_rawequal(state, -1, -2) != 0;
        lua_pop(state, 2);
    }
    if (!ofClass) return luaL_typerror(state, 1, self->className_);
    if (!cell->message) return luaL_error(state, "%s used after its handler returned", self->className_);
    lua_remove(state, 1);
    return method(state, *cell->message);
}

int CScriptClassBinding::Collect(lua_State* state) {
    auto* cell = static_cast<CScriptMsgCell*>(lua_touserdata(state, 1));
    if (cell && cell->owned && cell->message) {
        cell->message->~CMsg();
        g_oxLua.HeapFree(cell->message);
        cell->message = nullptr;
    }
    return 0;
}

int CScriptClassBinding::ToString(lua_State* state) {
    const auto* self = static_cast<const CScriptClassBinding*>(lua_touserdata(state, lua_upvalueindex(1)));
    const auto* cell = static_cast<const CScriptMsgCell*>(lua_touserdata(state, 1));
    lua_pushfstring(state, "%s (%p)", self->className_, cell ? static_cast<void*>(cell->message) : nullptr);
    return 1;
}

CScriptClassBinding* FirstScriptClassBinding() {
    return s_firstBinding;
}

const CScriptClassBinding* FindScriptClassBinding(const CMsgClassInfo& info) {
    for (const CScriptClassBinding* binding = s_firstBinding; binding; binding = binding->Next())
        if (&binding->Info() == &info) return binding;
    return nullptr;
}

CScriptMessageArg::CScriptMessageArg(lua_State* state, CMsg& message) : state_(state) {
    const CScriptClassBinding* binding = FindScriptClassBinding(message.GetClassInfo());
    if (!binding) {
        lua_pushnil(state);
        return;
    }
    cell_ = PushCell(state, *binding, &message, false);
    lua_pushvalue(state, -1);
    ref_ = luaL_ref(state, LUA_REGISTRYINDEX);
}

CScriptMessageArg::~CScriptMessageArg() {
    if (!cell_) return;
    cell_->message = nullptr;
    luaL_unref(state_, LUA_REGISTRYINDEX, ref_);
}

float ScriptMsgNumber(lua_State* state, int index) {
    return static_cast<float>(lua_tonumber(state, index));
}

bool ScriptMsgBool(lua_State* state, int index) {
    return lua_toboolean(state, index) != 0;
}
