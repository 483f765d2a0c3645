#include "game/script/script_proxies.h"

#include <cstddef>
#include <cstring>
#include <iterator>
#include <new>

#include "engine/platform/contract.h"
#include "engine/script/oxlua_binding.h"
#include "engine/script/oxlua_compat.h"
#include "game/core/config/game_config.h"
#include "game/objects/entities/entity.h"
#include "game/objects/weak_ref.h"
#include "game/resources/banks/resource_bank.h"  // an entity's bank is the anchor of its references
#include "game/script/proxies/color_proxy.h"
#include "game/script/proxies/data_proxy_methods.h"
#include "game/script/proxies/entity_proxy_methods.h"
#include "game/script/script_registry.h"

#include <lauxlib.h>
#include <lua.h>

namespace {

// The block of a value: the weak reference, whose first word is the object's address, and whether the
// script side owns the value (a constructor made it).
struct CProxyCell {
    CWeakRef ref;
    bool owned = false;
};
static_assert(offsetof(CWeakRef, value) == 0, "the object's address is the value block's first word");

struct ProxyClass {
    const char* name;
    bool perObject;
};
constexpr ProxyClass kEntity{kEntityProxyClass, true};
constexpr ProxyClass kZone{kZoneProxyClass, false};
constexpr ProxyClass kPosition{kPositionProxyClass, false};
constexpr ProxyClass kCurve{kCurveProxyClass, false};
constexpr ProxyClass kPath{kPathProxyClass, false};
constexpr ProxyClass kTipsStack{kTipsStackProxyClass, false};
constexpr ProxyClass kVideoSetup{kVideoSetupProxyClass, false};
// Behaviours and phone calls: their methods come from the world's script layer.
constexpr ProxyClass kBehavior{"CBehaviorProxy", false};
constexpr ProxyClass kCellPhoneCall{"CCellPhoneCallProxy", false};
constexpr const ProxyClass* kClasses[] = {&kEntity,    &kZone,       &kPosition, &kCurve,        &kPath,
                                          &kTipsStack, &kVideoSetup, &kBehavior, &kCellPhoneCall};

const ProxyClass* FindClass(const char* name) {
    for (const ProxyClass* c : kClasses)
        if (std::strcmp(c->name, name) == 0) return c;
    return nullptr;
}

constexpr ScriptProxyMethod kNoProxyClassMethods[] = {{nullptr, nullptr}};
const ScriptProxyMethod* s_methods[std::size(kClasses)] = {};
// Per class, the live values its constructor made.
int32_t s_constructed[std::size(kClasses)] = {};

size_t IndexOf(const ProxyClass& proxyClass) {
    for (size_t i = 0; i < std::size(kClasses); ++i)
        if (kClasses[i] == &proxyClass) return i;
    return 0;
}

const ScriptProxyMethod* MethodsOf(const ProxyClass& proxyClass) {
    for (size_t i = 0; i < std::size(kClasses); ++i)
        if (kClasses[i] == &proxyClass) return s_methods[i] ? s_methods[i] : kNoProxyClassMethods;
    return kNoProxyClassMethods;
}

// The values never own their objects: a collected value only leaves its anchor's list; one its class's
// constructor made also leaves the class's live count.
template <const ProxyClass& Class>
int ProxyCollect(lua_State* L) {
    auto* cell = static_cast<CProxyCell*>(lua_touserdata(L, 1));
    if (!cell) return 0;
    cell->ref.Reset();
    if (cell->owned) {
        cell->owned = false;
        --s_constructed[IndexOf(Class)];
    }
    return 0;
}

template <const ProxyClass& Class>
int ProxyToString(lua_State* L) {
    return oxLuaBinding::ToString(L, Class.name);
}

// Calling the class makes an empty value the script owns: it designates no object (an unbound entity
// value), so its methods read a null object.
template <const ProxyClass& Class>
int Construct(lua_State* L) {
    lua_settop(L, 0);
    oxLuaBinding::PushNewObject(
        L, Class.name, Class.perObject, &ProxyToString<Class>, &ProxyCollect<Class>, sizeof(CProxyCell),
        [](void* block, void*) {
            auto* cell = new (block) CProxyCell();
            cell->owned = true;
        },
        nullptr);
    ++s_constructed[IndexOf(Class)];
    return 1;
}

// Checks and removes the entity value, then runs the method on its entity (null for a value whose
// entity is gone).
int DispatchEntity(lua_State* L) {
    const auto* record = static_cast<const EntityMethod*>(oxLuaBinding::MethodRecord(L));
    auto* entity = static_cast<CEntity*>(oxLuaBinding::DispatchSelf(L, kEntityProxyClass, true));
    return record->method(entity, L);
}

// Curves, zones and tips stacks have their methods here, unless they were given others.
void InstallOwnMethods() {
    if (MethodsOf(kCurve) == kNoProxyClassMethods)
        SetScriptProxyMethods(kCurveProxyClass, CurveProxyMethods());
    if (MethodsOf(kZone) == kNoProxyClassMethods) SetScriptProxyMethods(kZoneProxyClass, ZoneProxyMethods());
    if (MethodsOf(kTipsStack) == kNoProxyClassMethods)
        SetScriptProxyMethods(kTipsStackProxyClass, TipsStackProxyMethods());
}

// Checks and removes the value of the plain class, then runs the method on its object.
template <const ProxyClass& Class>
int DispatchPlain(lua_State* L) {
    const auto* record = static_cast<const ScriptProxyMethod*>(oxLuaBinding::MethodRecord(L));
    void* object = oxLuaBinding::DispatchSelf(L, Class.name, false);
    return record->method(object, L);
}

template <const ProxyClass& Class>
void RegisterProxyClass(lua_State* L) {
    if (Class.perObject)
        oxLuaBinding::RegisterClass(L, Class.name, true, nullptr, EntityProxyMethods(), &ProxyToString<Class>,
                                    &ProxyCollect<Class>, &Construct<Class>, &DispatchEntity);
    else
        oxLuaBinding::RegisterClass(L, Class.name, false, nullptr, MethodsOf(Class), &ProxyToString<Class>,
                                    &ProxyCollect<Class>, &Construct<Class>, &DispatchPlain<Class>);
}

template <const ProxyClass& Class>
void RegisterProxyRecord(oxLuaClassRecord& record, lua_State* L, int32_t limit) {
    record.limit = limit;
    InstallOwnMethods();
    if (lua_cpcall(
            L,
            [](lua_State* state) {
                RegisterProxyClass<Class>(state);
                return 0;
            },
            nullptr) != 0) {
        lua_pop(L, 1);
    }
}

// The values an object pushes hold no record of the script heap; the live values the class's constructor
// made are counted.
template <const ProxyClass& Class>
int32_t ConstructedValues(const oxLuaClassRecord&) {
    return s_constructed[IndexOf(Class)];
}

void InitCell(void* block, void* object, void* anchor) {
    auto* cell = new (block) CProxyCell();
    cell->ref.Set(static_cast<CWeakRefAnchor*>(anchor), object);
}

}  // namespace

void SetScriptProxyMethods(const char* className, const ScriptProxyMethod* methods) {
    ZORVA_ASSERT_MAIN_THREAD();
    for (size_t i = 0; i < std::size(kClasses); ++i)
        if (std::strcmp(kClasses[i]->name, className) == 0) s_methods[i] = methods;
}

void RegisterScriptProxyClasses(lua_State* L) {
    ZORVA_ASSERT_MAIN_THREAD();
    InstallOwnMethods();
    RegisterProxyClass<kEntity>(L);
    RegisterProxyClass<kZone>(L);
    RegisterProxyClass<kPosition>(L);
    RegisterProxyClass<kCurve>(L);
    RegisterProxyClass<kPath>(L);
    RegisterProxyClass<kBehavior>(L);
    RegisterProxyClass<kCellPhoneCall>(L);
    RegisterColorProxyClass(L);
    RegisterProxyClass<kTipsStack>(L);
    RegisterProxyClass<kVideoSetup>(L);
}

void RegisterScriptProxyClassRecords() {
    ZORVA_ASSERT_MAIN_THREAD();
    static oxLuaClassRecord records[] = {
        {.registerClass = &RegisterProxyRecord<kEntity>,
         .collect = &oxLuaCollectClassIfAbove,
         .liveCount = &ConstructedValues<kEntity>,
         .limitSetting = &g_GameConfig.Script.MaxEntityProxiesBeforeGC},
        {.registerClass = &RegisterProxyRecord<kZone>,
         .collect = &oxLuaCollectClassIfAbove,
         .liveCount = &ConstructedValues<kZone>,
         .limitSetting = &g_GameConfig.Script.MaxZoneProxiesBeforeGC},
        {.registerClass = &RegisterProxyRecord<kPosition>,
         .collect = &oxLuaCollectClassIfAbove,
         .liveCount = &ConstructedValues<kPosition>,
         .limitSetting = &g_GameConfig.Script.MaxPositionProxiesBeforeGC},
        {.registerClass = &RegisterProxyRecord<kCurve>,
         .collect = &oxLuaCollectClassIfAbove,
         .liveCount = &ConstructedValues<kCurve>,
         .limitSetting = &g_GameConfig.Script.MaxCurveProxiesBeforeGC},
        {.registerClass = &RegisterProxyRecord<kPath>,
         .collect = &oxLuaCollectClassIfAbove,
         .liveCount = &ConstructedValues<kPath>,
         .limitSetting = &g_GameConfig.Script.MaxPathProxiesBeforeGC},
        {.registerClass = &RegisterProxyRecord<kTipsStack>,
         .collect = &oxLuaCollectClassIfAbove,
         .liveCount = &ConstructedValues<kTipsStack>,
         .limitSetting = &g_GameConfig.Script.MaxTipsStackProxiesBeforeGC},
        {.registerClass = &RegisterProxyRecord<kVideoSetup>,
         .collect = &oxLuaCollectClassIfAbove,
         .liveCount = &ConstructedValues<kVideoSetup>,
         .limitSetting = &g_GameConfig.Script.MaxVideoSetupProxiesBeforeGC},
        {.registerClass = &RegisterProxyRecord<kBehavior>,
         .collect = &oxLuaCollectClassIfAbove,
         .liveCount = &ConstructedValues<kBehavior>,
         .limitSetting = &g_GameConfig.Script.MaxBehaviorProxiesBeforeGC},
        {.registerClass = &RegisterProxyRecord<kCellPhoneCall>,
         .collect = &oxLuaCollectClassIfAbove,
         .liveCount = &ConstructedValues<kCellPhoneCall>,
         .limitSetting = &g_GameConfig.Script.MaxCellPhoneCallProxiesBeforeGC},
    };
    for (oxLuaClassRecord& record : records)
        oxLuaRegisterClassRecord(record);
    RegisterColorProxyClassRecord();
}

bool PushScriptProxy(lua_State* L, const char* className, void* object, CWeakRefAnchor* anchor) {
    const ProxyClass* proxyClass = FindClass(className);
    if (!object || !proxyClass) {
        lua_pushnil(L);
        return object == nullptr;
    }
    // An object of a bank past its unload step is going: the script gets no value, as for one not found.
    if (anchor && anchor->closed) {
        lua_pushnil(L);
        return true;
    }
    lua_getfield(L, LUA_REGISTRYINDEX, className);
    bool registered = lua_istable(L, -1);
    lua_pop(L, 1);
    if (!registered) {
        lua_pushnil(L);
        return false;
    }
    oxLuaBinding::PushObject(L, className, proxyClass->perObject, object, false, &ProxyToString<kEntity>,
                             &ProxyCollect<kEntity>, sizeof(CProxyCell), &InitCell, anchor);
    return true;
}

bool PushEntityProxy(lua_State* L, CEntity* entity) {
    return PushScriptProxy(L, kEntityProxyClass, entity, entity ? entity->bank : nullptr);
}

bool IsScriptProxy(lua_State* L, int index, const char* className) {
    const ProxyClass* proxyClass = FindClass(className);
    return proxyClass && oxLuaBinding::IsObject(L, className, proxyClass->perObject, index);
}

void* ToScriptProxy(lua_State* L, int index, const char* className) {
    const ProxyClass* proxyClass = FindClass(className);
    return proxyClass ? oxLuaBinding::ToObject(L, className, proxyClass->perObject, index) : nullptr;
}

CWeakRefAnchor* ToScriptProxyAnchor(lua_State* L, int index, const char* className) {
    if (!IsScriptProxy(L, index, className)) return nullptr;
    const auto* cell = static_cast<const CProxyCell*>(lua_touserdata(L, index));
    return cell && cell->ref.value ? cell->ref.anchor : nullptr;
}
