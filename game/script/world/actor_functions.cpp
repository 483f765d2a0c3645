#include "game/script/world/actor_functions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include <lauxlib.h>
#include <lua.h>

#include "engine/anim/skeleton/anm_skeleton.h"
#include "engine/platform/contract.h"
#include "engine/script/oxlua_compat.h"
#include "game/inventory/contents/type_random_draft.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/actors/actor_world.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_links.h"
#include "game/objects/entities/subobjects.h"
#include "game/objects/hashes.h"
#include "game/physics/character/character_controller.h"
#include "game/script/debug/actor_gathering.h"
#include "game/script/script_args.h"
#include "game/script/script_proxies.h"
#include "game/script/script_registry.h"

namespace actor_functions {
namespace {

IScriptObjectSpawner* s_spawner = nullptr;

constexpr uint32_t kAnySubType = 0xFFFF;

// An entity argument: a CEntityProxy value (a type error otherwise) whose entity may be gone.
CEntity* EntityArg(lua_State* L, int index) {
    if (!IsScriptProxy(L, index, kEntityProxyClass)) luaL_typerror(L, index, kEntityProxyClass);
    return ToEntityProxy(L, index);
}

int32_t TruncatedArg(lua_State* L, int index) {
    return ScriptTruncate(oxLuaToFloat(L, index));
}

// The class code of a string (or number) argument: its first four characters, a space or a missing
// character giving a zero byte. Any other value gives no filter.
bool ClassCodeArg(lua_State* L, int index, uint32_t& code) {
    if (!lua_isstring(L, index)) return false;
    char text[4] = {};
    const char* given = lua_tostring(L, index);
    for (size_t i = 0; i < sizeof text && given[i]; ++i)
        text[i] = given[i];
    code = MakeClassCode(text);
    return true;
}

int PushList(lua_State* L, ScriptEntityList& list) {
    lua_settop(L, 0);
    ScriptPushEntityList(list, L);
    ReleaseScriptEntityList(list);
    return 1;
}

int GetActorsInZone(lua_State* L) {
    if (!IsScriptProxy(L, 1, kZoneProxyClass)) luaL_typerror(L, 1, kZoneProxyClass);
    auto* zone = static_cast<IScriptZone*>(ToScriptProxy(L, 1, kZoneProxyClass));
    uint32_t code = 0;
    // The filter needs exactly two arguments.
    const bool filtered = lua_gettop(L) == 2 && ClassCodeArg(L, 2, code);
    ScriptEntityList list;
    if (zone) {
        if (filtered)
            GatherActorsInZoneOfClass(*zone, code, list);
        else
            GatherActorsInZone(*zone, list);
    }
    return PushList(L, list);
}

int GetActorsAtDistance(lua_State* L) {
    Mat44 position;
    int next = 1;
    if (!ScriptGetMatrixArg(position, next, L, 1)) return 0;
    const float radius = oxLuaToFloat(L, next);
    const Vec4& t = position.r[3];
    const Sphere sphere{{t.x, t.y, t.z, 0.0f}, radius};
    uint32_t code = 0;
    // The class name counts only as the last argument.
    const bool filtered = lua_gettop(L) == next + 1 && ClassCodeArg(L, next + 1, code);
    ScriptEntityList list;
    if (filtered)
        GatherActorsInSphere(sphere, code, list);
    else
        GatherActorsInSphereAnyClass(sphere, list);
    return PushList(L, list);
}

// The argument is checked as an entity, but no creature nest exists yet (a stand-in entry): no entity,
// "EVAC" or not, has a nest life to give, so every call answers nil.
int GetNestLife(lua_State* L) {
    if (!lua_isnoneornil(L, 1)) EntityArg(L, 1);
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
}

// Up to eight part-value groups of three numbers from `first` on, as many as `available` arguments fill.
int32_t ReadPartValues(lua_State* L, int first, int available, ScriptPartValue* values) {
    const int32_t groups =
        available / 3 < kScriptPartValueCapacity ? available / 3 : kScriptPartValueCapacity;
    for (int32_t g = 0; g < groups; ++g) {
        const int index = first + 3 * g;
        values[g].partId = static_cast<uint16_t>(TruncatedArg(L, index));
        values[g].second = static_cast<uint16_t>(TruncatedArg(L, index + 1));
        values[g].third = TruncatedArg(L, index + 2);
    }
    return groups;
}

CEntity* Spawn(uint32_t kind, const ScriptPartValue* values, int32_t count, Mat44& transform) {
    if (!s_spawner) return nullptr;
    return s_spawner->SpawnObject(kind, count > 0 ? values : nullptr, count, transform);
}

int PushEntityOrNothing(lua_State* L, CEntity* entity) {
    lua_settop(L, 0);
    if (!entity) return 0;
    PushEntityProxy(L, entity);
    return 1;
}

// The carrier keeps the object where it was made: its link's transform is the object's final matrix in
// the carrier's frame. An object that is carried already stays with its carrier.
void CarryFromNowOn(CEntity& carrier, CEntity& object, const Mat44& final) {
    const Mat44 local = Mat44Mul(final, Mat44InverseRigid(carrier.worldMatrix));
    carrier.CreateLink(object, kCarryDefault, &local, 0, 0, kCarryNoAnchorValue, 0, true);
}

int SpawnObject(lua_State* L) {
    Mat44 transform;
    int next = 1;
    if (!ScriptGetMatrixArg(transform, next, L, 1)) return 0;
    const int m = lua_gettop(L) - next + 1;
    const uint32_t type = static_cast<uint16_t>(TruncatedArg(L, next));
    const uint32_t subType = m > 1 ? static_cast<uint16_t>(TruncatedArg(L, next + 1)) : kAnySubType;
    CEntity* carrier = nullptr;
    if (m > 2 && !lua_isnil(L, next + 2)) carrier = EntityArg(L, next + 2);
    ScriptPartValue values[kScriptPartValueCapacity];
    const int32_t count = m > 3 ? ReadPartValues(L, next + 3, m - 3, values) : 0;
    CEntity* object = Spawn(type | subType << 16, values, count, transform);
    if (object && carrier) CarryFromNowOn(*carrier, *object, transform);
    return PushEntityOrNothing(L, object);
}

// A bone id: byte k (least significant first) is the sum, modulo 256, of the name's characters k, k + 4,
// k + 8 ... A name the skeleton lacks, or none, gives bone 0.
uint32_t BoneOfName(CActorEntity& actor, const char* name) {
    if (!name || !actor.animation) return 0;
    const void* skeleton = ActorWorld().FindSkeleton(actor);
    if (!skeleton) return 0;
    const auto id = static_cast<uint32_t>(HashName64(name));
    const int32_t index = oxAnmSkeleton{static_cast<const uint8_t*>(skeleton)}.FindBoneIndex(id);
    return index < 0 ? 0u : static_cast<uint32_t>(index);
}

int SpawnObjectFromActorBone(lua_State* L) {
    CEntity* entity = EntityArg(L, 1);
    const char* boneName = lua_isstring(L, 2) ? lua_tostring(L, 2) : nullptr;
    const uint32_t type = static_cast<uint16_t>(TruncatedArg(L, 3));
    if (!entity || !entity->IsKindOf(CActorEntity::s_ClassDesc.code)) return PushEntityOrNothing(L, nullptr);
    auto& actor = static_cast<CActorEntity&>(*entity);
    const int argc = lua_gettop(L);
    const uint32_t subType = argc > 3 ? static_cast<uint16_t>(TruncatedArg(L, 4)) : kAnySubType;
    ScriptPartValue values[kScriptPartValueCapacity];
    const int32_t count = argc > 4 ? ReadPartValues(L, 5, argc - 4, values) : 0;
    if (!s_spawner) return PushEntityOrNothing(L, nullptr);
    // The actor keeps no model offset: its model sits at its origin.
    Mat44 transform = Mat44Mul(actor.GetBoneMatrix(BoneOfName(actor, boneName)), actor.WorldMatrix());
    Mat44NormalizeAxes(transform);
    CEntity* object = Spawn(type | subType << 16, values, count, transform);
    // The body made at the actor's hand must not push the actor away.
    if (object)
        if (auto* character = dynamic_cast<CCharacterPhysController*>(GetAttachedObjectIfKind2(actor)))
            if (oxPhysController* body = GetAttachedObjectIfKind0(*object)) character->IgnoreBody(body, 0);
    return PushEntityOrNothing(L, object);
}

// The advanced type random draft: one table the level scripts fill and draw from, and the last key drawn.
CTypeRandomDraft s_draft;
int16_t s_chosenType = -1;
int16_t s_chosenSubType = -1;

int ResetDraft(lua_State* L) {
    s_draft.Reset();
    lua_settop(L, 0);
    return 0;
}

// (type, sub-type, weight, most draws); a missing weight is 1, missing draws unlimited.
int AddDraft(lua_State* L) {
    const int32_t type = TruncatedArg(L, 1);
    const int32_t subType = lua_isnumber(L, 2) ? TruncatedArg(L, 2) : -1;
    const float weight = lua_isnumber(L, 3) ? oxLuaToFloat(L, 3) : 1.0f;
    const int32_t maxDraws = lua_isnumber(L, 4) ? TruncatedArg(L, 4) : 0;
    const bool added = s_draft.AddChoice(int16_t(std::clamp(type, -1, 0x7FFF)),
                                         int16_t(std::clamp(subType, -1, 0x7FFF)), weight, maxDraws);
    return ScriptReturnBool(L, added);
}

int MakeChoice(lua_State* L) {
    return ScriptReturnBool(L, s_draft.MakeChoice(s_chosenType, s_chosenSubType));
}

int ChosenType(lua_State* L) {
    return ScriptReturnFloat(L, static_cast<float>(s_chosenType));
}

int ChosenSubType(lua_State* L) {
    return ScriptReturnFloat(L, static_cast<float>(s_chosenSubType));
}

ScriptFunctionRecord s_functions[] = {
    {"GetActorsInZone", GetActorsInZone},
    {"GetActorsAtDistance", GetActorsAtDistance},
    {"GetNestLife", GetNestLife},
    {"SpawnObject", SpawnObject},
    {"SpawnObjectFromActorBone", SpawnObjectFromActorBone},
    {"ResetAdvancedTypeRandomDraft", ResetDraft},
    {"BeginAdvancedTypeRandomDraft", ResetDraft},
    {"EndAdvancedTypeRandomDraft", ResetDraft},
    {"AddAdvancedTypeRandomDraft", AddDraft},
    {"MakeChoiceAdvancedTypeRandomDraft", MakeChoice},
    {"GetRandomDraftChosenType", ChosenType},
    {"GetRandomDraftChosenSubType", ChosenSubType},
};

}  // namespace
}  // namespace actor_functions

void SetScriptObjectSpawner(IScriptObjectSpawner* spawner) {
    ZORVA_ASSERT_MAIN_THREAD();
    actor_functions::s_spawner = spawner;
}

void RegisterActorScriptFunctions() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Every start draws from an empty table.
    actor_functions::s_draft.Reset();
    actor_functions::s_chosenType = actor_functions::s_chosenSubType = -1;
    // The list links each record at its head: registered last to first, the list reads in table order.
    for (size_t i = std::size(actor_functions::s_functions); i-- > 0;)
        RegisterScriptFunction(actor_functions::s_functions[i]);
}
