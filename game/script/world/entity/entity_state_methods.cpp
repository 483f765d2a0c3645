/*
 * Lets Lua scripts question and change the live state of an entity. A method typically narrows the
 * entity through one of the small helpers (Actor, ViewOf, ClusterOf, LightOf), reads its Lua
 * arguments from index 1, and then works on the interface or class it got. The helpers accept null
 * and give null on a mismatch, so one test covers both a missing entity and one of the wrong kind,
 * and the method falls back to false, 0 or no effect. Light setters write into the light's
 * parameter block and then set its dirty byte. The table near the end pairs script names with
 * functions, and the install function hands it over on the main thread.
 */
#include "game/script/world/entity/entity_state_methods.h"

#include <cstring>

#include <lauxlib.h>
#include <lua.h>

#include "engine/physics/queries/phys_query.h"
#include "engine/platform/contract.h"
#include "engine/script/oxlua.h"
#include "engine/script/oxlua_compat.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/actor_messages.h"
#include "game/resources/banks/resource_bank.h"
#include "game/script/proxies/color_proxy.h"
#include "game/script/proxies/entity_proxy_methods.h"
#include "game/script/script_args.h"
#include "game/script/script_proxies.h"
#include "game/world/streaming/cluster_streaming.h"

namespace entity_state_methods {
namespace {

// Bit of the entity's KindMask, tested beside the actor bit in FireStateOf. An entity with neither
// bit gets no fire state there, even if its class implements the interface.
constexpr uint32_t kBurnableProp = 0x80;
// Scripts give and receive light angles in degrees, while the parameter block holds radians: 90
// from a script is stored as about 1.5708, and the getters multiply by the inverse factor.
constexpr float kDegreesToRadians = 0.01745329238474369f;
constexpr float kRadiansToDegrees = 57.2957763671875f;
constexpr float kColourStep = 0.003921568859368563f;  // 1 / 255
// Influence below which the occlusion ray is not worth casting.
constexpr float kInfluenceFloor = 0.001f;
// Update list the light's refresh waits for.
constexpr uint32_t kLightUpdateList = 3;
// Bits 1 to 4 of the third list-permission mask: the lists a disabled group keeps its members out of.
constexpr uint32_t kGroupListMask = 0x1E;
// Bank states that count as loaded. ClusterBankIsLoaded accepts either one, so a bank in state 8
// is not loaded yet, and one in state 9 or 10 is.
constexpr uint32_t kBankLoadedStates[] = {9, 10};

bool IsActor(const CEntity* entity) {
    return entity && (entity->KindMask() & kEntityKindActor) != 0;
}

// The static_cast checks nothing itself, so the kind bit has to be tested first; a null or
// non-actor entity gives null.
CActorEntity* Actor(CEntity* entity) {
    return IsActor(entity) ? static_cast<CActorEntity*>(entity) : nullptr;
}

// Asks the concrete object at run time whether it implements the interface, so the result can be
// null for a valid entity. Callers have to test it before use.
template <class View>
View* ViewOf(CEntity* entity) {
    return entity ? dynamic_cast<View*>(entity) : nullptr;
}

// The fire state of an actor or a burnable prop; null for other entities and those without one.
IScriptFireState* FireStateOf(CEntity* entity) {
    // The kind test comes before the interface lookup and narrows it: implementing the interface
    // is not enough here. IsRootBurnt skips this test and asks for the interface directly.
    if (!entity || !(IsActor(entity) || (entity->KindMask() & kBurnableProp))) return nullptr;
    return ViewOf<IScriptFireState>(entity);
}

// Hashes a part name given by a script into the key that FindFirePart takes. An argument that is
// not a string gives key 0 and raises no error. Lua counts numbers as convertible to strings, so
// 12 is hashed as the text "12".
uint64_t PartKey(lua_State* L, int index) {
    const char* text = lua_isstring(L, index) ? lua_tostring(L, index) : nullptr;
    return text ? HashStringUpper64(text, static_cast<int32_t>(std::strlen(text))) : 0;
}

// ---- Fire, life and fight -------------------------------------------------------------------------

int IsBurning(CEntity* entity, lua_State* L) {
    // The number of arguments picks the question, not their type: even an explicit nil asks about
    // a part, with key 0, and not about the whole entity.
    if (lua_gettop(L) >= 1) {
        ScriptFirePart part;
        // Part questions are for actors only, so a burnable prop answers false here although the
        // call without arguments works on it. The part is filled by FindFirePart, so its idle flag
        // may be read only after that call succeeds; the order of the && terms ensures this.
        IScriptFireState* fire = IsActor(entity) ? FireStateOf(entity) : nullptr;
        return ScriptReturnBool(L, fire && fire->FindFirePart(PartKey(L, 1), part) && !part.idle);
    }
    // Actors of this class answer through their fissure interface, ahead of the general fire
    // state. If the interface is missing, control falls through to the general test below.
    if (IsActor(entity) && entity->IsKindOf(MakeClassCode("AFIS")))
        if (IScriptFissure* fissure = ViewOf<IScriptFissure>(entity))
            return ScriptReturnBool(L, fissure->FissureIsBurning());
    IScriptFireState* fire = FireStateOf(entity);
    return ScriptReturnBool(L, fire && !fire->FireIdle());
}

// With an argument, answers for one named part, which has to belong to an actor; without one,
// answers for the entity as a whole, burnable props included. An unknown part is reported as not
// burnt.
int IsBurnt(CEntity* entity, lua_State* L) {
    IScriptFireState* fire = FireStateOf(entity);
    if (lua_gettop(L) >= 1) {
        ScriptFirePart part;
        return ScriptReturnBool(
            L, fire && IsActor(entity) && fire->FindFirePart(PartKey(L, 1), part) && part.burnt);
    }
    return ScriptReturnBool(L, fire && fire->FireBurnt());
}

// One body serves both script methods: the flag chooses the burnt or the burning figure at compile
// time. Unlike IsBurning and IsBurnt, the part lookup does not insist on an actor, so a burnable
// prop can be asked about a part too. No fire state and an unknown part both answer 0, which a
// script cannot tell from a real 0.
template <bool kBurnt>
int FirePercentage(CEntity* entity, lua_State* L) {
    IScriptFireState* fire = FireStateOf(entity);
    if (!fire) return ScriptReturnFloat(L, 0.0f);
    if (lua_gettop(L) >= 1) {
        ScriptFirePart part;
        if (!fire->FindFirePart(PartKey(L, 1), part)) return ScriptReturnFloat(L, 0.0f);
        return ScriptReturnFloat(L, kBurnt ? part.burntPercentage : part.burningPercentage);
    }
    return ScriptReturnFloat(L, kBurnt ? fire->FireBurntPercentage() : fire->FireBurningPercentage());
}

// True if the root alone is burnt or the whole entity is, so a fully burnt entity counts even when
// its root is not flagged.
int IsRootBurnt(CEntity* entity, lua_State* L) {
    IScriptFireState* fire = ViewOf<IScriptFireState>(entity);
    return ScriptReturnBool(L, fire && (fire->RootBurnt() || fire->FireBurnt()));
}

// Anything that is not an actor answers false, so false does not prove that an actor has died.
int IsAlive(CEntity* entity, lua_State* L) {
    const CActorEntity* actor = Actor(entity);
    return ScriptReturnBool(L, actor && !actor->IsLifeOver());
}

int GetLifeRatio(CEntity* entity, lua_State* L) {
    const CActorEntity* actor = Actor(entity);
    // The actor keeps a percentage and scripts get a ratio: 75 becomes 0.75. Other entities answer
    // 0, the same as an actor with no life left.
    return ScriptReturnFloat(L, actor ? actor->GetLifePercent() * 0.01f : 0.0f);
}

// Returns 0 for null, for other classes and for a character without the fighter interface. The
// callers test for states 1, 2 and 3, so 0 makes each of them answer false.
int32_t FightState(CEntity* entity) {
    if (!entity || !entity->IsKindOf(MakeClassCode("ACHR"))) return 0;
    const IScriptFighter* fighter = ViewOf<IScriptFighter>(entity);
    return fighter ? fighter->FightState() : 0;
}

int FightIsPlayingABlow(CEntity* entity, lua_State* L) {
    const int32_t state = FightState(entity);
    // Two separate states count as playing a blow; state 3 is the guard, so this and
    // FightIsInGuard are never both true for the same state.
    return ScriptReturnBool(L, state == 1 || state == 2);
}

int FightIsInGuard(CEntity* entity, lua_State* L) {
    return ScriptReturnBool(L, FightState(entity) == 3);
}

// ---- Liquids and gas ------------------------------------------------------------------------------

template <uint8_t kOn>
int LiquidFlow(CEntity* entity, lua_State* L) {
    // Only null is filtered out here: the message goes to an entity of any kind, with 1 to start
    // the flow and 0 to stop it.
    if (entity) {
        CMsgAFLO message(kOn);
        message.Send(nullptr, entity);
    }
    return ScriptReturnNothing(L);
}

// Sets the state from the argument and does not flip the current one. By Lua's rules a missing
// argument, nil or false means off, and everything else means on, the number 0 included.
int GasGeneratorToggle(CEntity* entity, lua_State* L) {
    const bool on = lua_toboolean(L, 1) != 0;
    // The second value follows the flag: 1.0 when switching on, 0.0 when switching off.
    if (IsActor(entity))
        if (IScriptGasGenerator* gas = ViewOf<IScriptGasGenerator>(entity))
            gas->SetGasOn(on, on ? 1.0f : 0.0f);
    return ScriptReturnNothing(L);
}

int GasGeneratorForceFire(CEntity* entity, lua_State* L) {
    const bool on = lua_toboolean(L, 1) != 0;
    if (IsActor(entity))
        if (IScriptGasGenerator* gas = ViewOf<IScriptGasGenerator>(entity)) gas->SetGasForcedFire(on);
    return ScriptReturnNothing(L);
}

// ---- Clusters and groups --------------------------------------------------------------------------

CClusterEntity* ClusterOf(CEntity* entity) {
    return entity && entity->IsKindOf(CClusterEntity::s_ClassDesc.code) ? static_cast<CClusterEntity*>(entity)
                                                                        : nullptr;
}

// The first argument is read and not used; the flag defaults to the cluster's own.
int ClusterLoadBank(CEntity* entity, lua_State* L) {
    if (CClusterEntity* cluster = ClusterOf(entity)) {
        // Only a second argument overrides the cluster's own flag. A call with one argument still
        // takes the flag from clusterProps, and an explicit nil in second place counts as false.
        const bool flag =
            lua_gettop(L) >= 2 ? lua_toboolean(L, 2) != 0 : (cluster->clusterProps & kClusterLoadFlag) != 0;
        cluster->RequestRecordLoad(0, flag);
    }
    return ScriptReturnNothing(L);
}

int ClusterFlushBank(CEntity* entity, lua_State* L) {
    if (CClusterEntity* cluster = ClusterOf(entity)) cluster->RequestRecordRelease(0, 0);
    return ScriptReturnNothing(L);
}

// Finds the record that both bank questions are about. The index counts from 0, unlike Lua's own
// tables: with a recordCount of 3, indices 0 to 2 are valid and 3 gives null. The result points
// into the cluster's own array, so use it at once and do not keep it.
const ClusterRecord* ClusterRecordArg(CEntity* entity, lua_State* L) {
    const CClusterEntity* cluster = ClusterOf(entity);
    const int32_t index = ScriptTruncate(oxLuaToFloat(L, 1));
    if (!cluster || !cluster->records || index < 0 || index >= int32_t(cluster->recordCount)) return nullptr;
    return &cluster->records[index];
}

int ClusterBankIsLoading(CEntity* entity, lua_State* L) {
    const ClusterRecord* record = ClusterRecordArg(entity, L);
    // Tests only that the record has a bank, whatever the bank's state, so this is also true
    // whenever ClusterBankIsLoaded is true for the same record.
    return ScriptReturnBool(L, record && record->bank);
}

int ClusterBankIsLoaded(CEntity* entity, lua_State* L) {
    const ClusterRecord* record = ClusterRecordArg(entity, L);
    bool loaded = false;
    if (record && record->bank)
        for (uint32_t state : kBankLoadedStates)
            loaded = loaded || record->bank->state == state;
    return ScriptReturnBool(L, loaded);
}

int GroupIsEnabled(CEntity* entity, lua_State* L) {
    IScriptGroupMember* member = ViewOf<IScriptGroupMember>(entity);
    return ScriptReturnBool(L, member && member->GroupEnabledByte() != 0);
}

int GroupEnable(CEntity* entity, lua_State* L) {
    if (IScriptGroupMember* member = ViewOf<IScriptGroupMember>(entity)) member->EnableGroup();
    return ScriptReturnNothing(L);
}

int GroupDisable(CEntity* entity, lua_State* L) {
    IScriptGroupMember* member = ViewOf<IScriptGroupMember>(entity);
    // A group that is already disabled is left alone, so a repeated call neither clears the
    // permissions again nor refreshes the parent.
    if (member && member->GroupEnabledByte()) {
        // Clears bits 1 to 4 and keeps the others: 0x1F becomes 0x01. This and the enabled byte
        // are both updated before the parent refreshes its members, so the refresh meets the new
        // state.
        entity->permissionsC &= ~kGroupListMask;
        member->GroupEnabledByte() = 0;
        // An entity without a parent group passes null to ViewOf and gets null back, so the
        // refresh is skipped.
        if (IScriptGroupMember* parent = ViewOf<IScriptGroupMember>(entity->parentGroup))
            parent->RefreshGroupMembers();
    }
    return ScriptReturnNothing(L);
}

// ---- Lights ---------------------------------------------------------------------------------------

IScriptLight* LightOf(CEntity* entity) {
    return ViewOf<IScriptLight>(entity);
}

int LightIsEnabled(CEntity* entity, lua_State* L) {
    IScriptLight* light = LightOf(entity);
    return ScriptReturnBool(L, light && light->LightEnabledByte() != 0);
}

// Both switch methods share this body; the table binds LightEnable to the true instance and
// LightDisable to the false one.
template <bool kOn>
int LightSwitch(CEntity* entity, lua_State* L) {
    if (IScriptLight* light = LightOf(entity)) SwitchScriptLight(*light, kOn);
    return ScriptReturnNothing(L);
}

int LightRestoreInitialParams(CEntity* entity, lua_State* L) {
    if (IScriptLight* light = LightOf(entity)) light->RestoreInitialLightParams();
    return ScriptReturnNothing(L);
}

int LightSetIntensity(CEntity* entity, lua_State* L) {
    const float value = oxLuaToFloat(L, 1);
    IScriptLight* light = LightOf(entity);
    // The light and its parameter block can each be missing; either case leaves the pointer null
    // and the call without effect.
    if (ScriptLightParams* block = light ? light->LightParams() : nullptr) {
        // Negative values are stored as 0: -2 becomes 0, while 3.5 is kept, as there is no upper
        // limit here.
        block->intensity = value < 0.0f ? 0.0f : value;
        light->LightDirtyByte() = 1;
        // The immediate refresh needs both the light's membership of the update list and its
        // enabled byte. Otherwise only the dirty byte records the change.
        if (entity->IsInList(kLightUpdateList) && light->LightEnabledByte()) light->RefreshLight();
    }
    return ScriptReturnNothing(L);
}

// A colour argument: one CColorProxy (its r, g, b), or r, g, b numbers from 0 to 255; alpha 1.0.
template <float (ScriptLightParams::*kColour)[4]>
int LightSetColour(CEntity* entity, lua_State* L) {
    // Alpha starts at 1.0 and neither branch below writes it, so the copy into the block sets the
    // colour's alpha to 1.0 each time.
    float rgba[4] = {0, 0, 0, 1.0f};
    if (lua_gettop(L) == 1) {
        const float* colour = ToColor(L, 1);
        // luaL_argerror does not return: it raises a Lua error. As this happens before the light
        // is looked up, a wrong single argument fails even on an entity that is no light.
        if (!colour) {
            const char* got = lua_gettop(L) >= 1 ? lua_typename(L, lua_type(L, 1)) : "no value";
            return luaL_argerror(L, 1, lua_pushfstring(L, "%s expected, got %s", kColorProxyClass, got));
        }
        // Proxy components are copied unscaled; only plain numbers are divided by 255.
        for (int i = 0; i < 3; ++i)
            rgba[i] = colour[i];
    } else {
        // Reads arguments 1 to 3 and brings them to the block's range: 255 becomes about 1.0 and
        // 51 about 0.2. Values outside 0 to 255 are not clamped.
        for (int i = 0; i < 3; ++i)
            rgba[i] = oxLuaToFloat(L, i + 1) * kColourStep;
    }
    IScriptLight* light = LightOf(entity);
    if (ScriptLightParams* block = light ? light->LightParams() : nullptr) {
        std::memcpy(block->*kColour, rgba, sizeof rgba);
        light->LightDirtyByte() = 1;
    }
    return ScriptReturnNothing(L);
}

// The drop-off and the cut-off of a range stay ordered (drop-off <= cut-off): setting one moves the
// other when they would cross.
template <float ScriptLightParams::*kDropOff, float ScriptLightParams::*kCutOff, bool kSetsDropOff>
int LightSetRange(CEntity* entity, lua_State* L, float scale) {
    // Scaled first, so that the comparisons below are between values in the block's own unit.
    const float value = oxLuaToFloat(L, 1) * scale;
    IScriptLight* light = LightOf(entity);
    if (ScriptLightParams* block = light ? light->LightParams() : nullptr) {
        if constexpr (kSetsDropOff) {
            block->*kDropOff = value;
            // With drop-off 5 and cut-off 8, setting the drop-off to 10 also raises the cut-off to
            // 10; setting it to 6 leaves the cut-off at 8.
            if (block->*kDropOff > block->*kCutOff) block->*kCutOff = block->*kDropOff;
            light->MarkLightShapeChanged();
        } else {
            block->*kCutOff = value;
            // The opposite case: with drop-off 5 and cut-off 8, setting the cut-off to 3 pulls the
            // drop-off down to 3.
            if (block->*kCutOff < block->*kDropOff) block->*kDropOff = block->*kCutOff;
        }
        light->LightDirtyByte() = 1;
    }
    return ScriptReturnNothing(L);
}

using P = ScriptLightParams;
int LightSetDistanceDropOff(CEntity* entity, lua_State* L) {
    return LightSetRange<&P::distanceDropOff, &P::distanceCutOff, true>(entity, L, 1.0f);
}
int LightSetDistanceCutOff(CEntity* entity, lua_State* L) {
    return LightSetRange<&P::distanceDropOff, &P::distanceCutOff, false>(entity, L, 1.0f);
}
// The factor has to match the one in the angle getters: the setters turn degrees into radians and
// the getters turn them back, so a script reads the value it set, apart from float rounding.
int LightSetAngleDropOff(CEntity* entity, lua_State* L) {
    return LightSetRange<&P::angleDropOff, &P::angleCutOff, true>(entity, L, kDegreesToRadians);
}
int LightSetAngleCutOff(CEntity* entity, lua_State* L) {
    return LightSetRange<&P::angleDropOff, &P::angleCutOff, false>(entity, L, kDegreesToRadians);
}

// A light without a parameter block answers 0.
template <float ScriptLightParams::*kField>
int LightGet(CEntity* entity, lua_State* L, float scale) {
    IScriptLight* light = LightOf(entity);
    const ScriptLightParams* block = light ? light->LightParams() : nullptr;
    return ScriptReturnFloat(L, block ? block->*kField * scale : 0.0f);
}
int LightGetIntensity(CEntity* entity, lua_State* L) {
    return LightGet<&P::intensity>(entity, L, 1.0f);
}
int LightGetDistanceDropOff(CEntity* entity, lua_State* L) {
    return LightGet<&P::distanceDropOff>(entity, L, 1.0f);
}
int LightGetDistanceCutOff(CEntity* entity, lua_State* L) {
    return LightGet<&P::distanceCutOff>(entity, L, 1.0f);
}
int LightGetAngleDropOff(CEntity* entity, lua_State* L) {
    return LightGet<&P::angleDropOff>(entity, L, kRadiansToDegrees);
}
int LightGetAngleCutOff(CEntity* entity, lua_State* L) {
    return LightGet<&P::angleCutOff>(entity, L, kRadiansToDegrees);
}

// Whether a ray from the light to the entity reaches it: a hit on another owner's object, or a hit on
// no object at all, shadows it.
bool LightReaches(const CEntity& lightEntity, const CEntity& target) {
    const Vec4 from = lightEntity.worldMatrix.r[3];
    const Vec4 to = target.worldMatrix.r[3];
    // The zero w keeps the four-component length below equal to the plain 3D distance.
    const Vec4 d = {to.x - from.x, to.y - from.y, to.z - from.z, 0.0f};
    const float length = Vec4LengthXYZW(d);
    // Light and target at the same place count as reached. This also keeps the division by length
    // below from dividing by zero; written as a negated comparison, it catches NaN as well.
    if (!(length > 0.0f)) return true;
    CPhysicsRay ray;
    ray.origin = {from.x, from.y, from.z, 1.0f};
    // The direction is normalised and the distance is passed separately, so the ray ends at the
    // target's position and what lies behind it does not count.
    ray.direction = Vec4Scale(d, 1.0f / length);
    ray.length = length;
    CQueryResult hit;
    // Nothing hit along the whole way means nothing stands between the light and the target.
    if (!ray.Cast(&hit, nullptr)) return true;
    const CPhysicsHitOwner& owner = hit.owner;
    if (!owner.rigidBody && !owner.phantom && !owner.controller) return false;
    const auto entityOf = PhysQueryHooks().entityOf;
    const void* hitEntity = owner.controller && entityOf ? entityOf(owner.controller) : nullptr;
    return !hitEntity || hitEntity == &target;
}

int LightGetInfluence(CEntity* entity, lua_State* L) {
    CEntity* target = ToEntityProxy(L, 1);  // null for anything but an entity value
    IScriptLight* light = LightOf(entity);
    float influence = 0.0f;
    if (light && target) {
        // A disabled light, or one of the type without influence, skips the computation and leaves
        // 0, which also spares the ray below.
        if (light->LightEnabledByte() && light->LightType() != IScriptLight::kNoInfluenceType)
            influence = light->LightInfluenceAt(target->worldMatrix.r[3]);
        // The cheap tests come first, so the ray is cast only for a light flagged for occlusion
        // whose influence is above the floor. A smaller influence is not rounded away: 0.0005 is
        // returned as it is, without a ray.
        if (influence > kInfluenceFloor && (light->LightFlags() & IScriptLight::kOcclusionTested) &&
            !LightReaches(*entity, *target))
            influence = 0.0f;
    }
    return ScriptReturnFloat(L, influence);
}

// ---- Materials ------------------------------------------------------------------------------------

int DoMaterialModification(CEntity* entity, lua_State* L) {
    const int32_t index = ScriptTruncate(oxLuaToFloat(L, 1));
    if (IsActor(entity))
        if (IScriptActorMaterials* materials = ViewOf<IScriptActorMaterials>(entity))
            materials->ModifyMaterial(index);
    return ScriptReturnNothing(L);
}

// The four numbers are passed on as given, without the 1/255 step of LightSetColour, so scripts do
// not use the 0 to 255 scale here. Non-actors and actors without the materials interface are
// ignored.
int ChangeEmissiveOnMaterial(CEntity* entity, lua_State* L) {
    float rgba[4];
    for (int i = 0; i < 4; ++i)
        rgba[i] = oxLuaToFloat(L, i + 1);
    if (IsActor(entity))
        if (IScriptActorMaterials* materials = ViewOf<IScriptActorMaterials>(entity))
            materials->SetEmissiveOnMaterials(rgba);
    return ScriptReturnNothing(L);
}

// Names as scripts call them, paired with their functions. Each name has to exist already in the
// entity values' method table, so adding a row here is not enough to create a new method. Template
// instances are listed once for each script name they serve.
const EntityMethod kStateMethods[] = {
    {"IsBurning", &IsBurning},
    {"IsBurnt", &IsBurnt},
    {"GetBurntPercentage", &FirePercentage<true>},
    {"GetBurningPercentage", &FirePercentage<false>},
    {"IsAlive", &IsAlive},
    {"GetLifeRatio", &GetLifeRatio},
    {"FightIsPlayingABlow", &FightIsPlayingABlow},
    {"FightIsInGuard", &FightIsInGuard},
    {"LiquidFlowStart", &LiquidFlow<1>},
    {"LiquidFlowStop", &LiquidFlow<0>},
    {"GasGeneratorToggle", &GasGeneratorToggle},
    {"GasGeneratorForceFire", &GasGeneratorForceFire},
    {"ClusterLoadBank", &ClusterLoadBank},
    {"ClusterFlushBank", &ClusterFlushBank},
    {"ClusterBankIsLoading", &ClusterBankIsLoading},
    {"ClusterBankIsLoaded", &ClusterBankIsLoaded},
    {"GroupIsEnabled", &GroupIsEnabled},
    {"GroupEnable", &GroupEnable},
    {"GroupDisable", &GroupDisable},
    {"LightIsEnabled", &LightIsEnabled},
    {"LightEnable", &LightSwitch<true>},
    {"LightDisable", &LightSwitch<false>},
    {"LightRestoreInitialParams", &LightRestoreInitialParams},
    {"LightSetIntensity", &LightSetIntensity},
    {"LightSetAmbient", &LightSetColour<&P::ambient>},
    {"LightSetDiffuse", &LightSetColour<&P::diffuse>},
    {"LightSetSpecular", &LightSetColour<&P::specular>},
    {"LightSetDistanceDropOff", &LightSetDistanceDropOff},
    {"LightSetDistanceCutOff", &LightSetDistanceCutOff},
    {"LightSetAngleDropOff", &LightSetAngleDropOff},
    {"LightSetAngleCutOff", &LightSetAngleCutOff},
    {"LightGetIntensity", &LightGetIntensity},
    {"LightGetDistanceDropOff", &LightGetDistanceDropOff},
    {"LightGetDistanceCutOff", &LightGetDistanceCutOff},
    {"LightGetAngleDropOff", &LightGetAngleDropOff},
    {"LightGetAngleCutOff", &LightGetAngleCutOff},
    {"LightGetInfluence", &LightGetInfluence},
    {"DoMaterialModification", &DoMaterialModification},
    {"ChangeEmissiveOnMaterial", &ChangeEmissiveOnMaterial},
    {"IsRootBurnt", &IsRootBurnt},
};

}  // namespace
}  // namespace entity_state_methods

// Hands over the rows one by one. A name that the entity values' method table does not know is
// reported as an error and the loop goes on, so one bad row does not keep the later methods from
// being installed.
void InstallStateEntityMethods() {
    ZORVA_ASSERT_MAIN_THREAD();
    for (const EntityMethod& m : entity_state_methods::kStateMethods)
        if (!SetEntityProxyMethod(m.name, m.method))
            g_oxLua.Error("entity method \"%s\" not handed in: no such method", m.name);
}
