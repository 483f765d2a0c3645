#include "game/script/world/entity/entity_physics_methods.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <lauxlib.h>
#include <lua.h>

#include "engine/physics/breakables/breakable.h"
#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/data/phys_data.h"
#include "engine/physics/kit/kit_convert.h"
#include "engine/platform/contract.h"
#include "engine/script/oxlua.h"
#include "engine/script/oxlua_compat.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/objects/hashes.h"
#include "game/objects/shared_records.h"
#include "game/physics/character/character_controller.h"
#include "game/physics/entities/entity_phys_controller.h"
#include "game/physics/manager/physics_manager.h"
#include "game/props/glass/breakable_glass.h"
#include "game/script/proxies/entity_proxy_methods.h"
#include "game/script/script_args.h"
#include "game/script/script_proxies.h"

namespace entity_physics_methods {
namespace {

// The controller kinds the methods ask for.
constexpr uint32_t kBreakableKind = kPhysKindRigid;      // breaking, motion, velocities, queries
constexpr uint32_t kMergeKind = kPhysKindPartial;        // welding
constexpr uint32_t kCharacterKind = kPhysKindCharacter;  // carrying

// Motion modes scripts give the bodies.
constexpr uint32_t kStatic = 1, kImperative = 2;

// The controller flags characters read.
constexpr uint32_t kNotPushable = 0x10000;
constexpr uint32_t kCarriesCharacters = 0x800000;

// The entity's controller when it passes the kind test; null otherwise.
oxPhysController* Controller(CEntity* entity, uint32_t kind) {
    oxPhysController* c = entity ? entity->body : nullptr;
    return c && c->IsType(kind) ? c : nullptr;
}

// The same, for the operations of the rigid bodies' drive: its class is tested before it is used.
oxPhysControllerPureDyn* Dynamic(CEntity* entity, uint32_t kind = kBreakableKind) {
    return dynamic_cast<oxPhysControllerPureDyn*>(Controller(entity, kind));
}

// The breakable controller when it runs breakable data; null otherwise. An entity's controller is of the
// breakable class whatever it was made from: over a plain system or a body of its own it drives its bodies
// as the rigid bodies' drive does, and the methods treat it so.
oxPhysControllerBreakable* Breakable(oxPhysController* c) {
    auto* b = dynamic_cast<oxPhysControllerBreakable*>(c);
    return b && b->Data() ? b : nullptr;
}

// Whether the controller has physics data: its breakable set's, or the system it drives.
bool HasData(oxPhysControllerPureDyn& c) {
    return Breakable(&c) != nullptr || c.system != nullptr;
}

// A name argument: the case-insensitive 64-bit key of its text (0 without text).
uint64_t NameArg(lua_State* L, int index) {
    size_t length = 0;
    const char* text = lua_isstring(L, index) ? lua_tostring(L, index) : nullptr;
    if (text) length = std::strlen(text);
    return text ? HashStringUpper64(text, static_cast<int32_t>(length)) : 0;
}

// The body a key names; the controller's main body for a key no body has.
kit::Body* FindBody(oxPhysControllerPureDyn& c, uint64_t key) {
    kit::Body* body = nullptr;
    if (oxPhysControllerBreakable* b = Breakable(&c)) {
        const int32_t piece = key ? b->FindPieceIndex(key) : -1;
        if (piece >= 0) body = b->GetPieceBody(piece);
    } else if (key && c.system) {
        body = c.BodyOf(key);
    }
    return body ? body : c.rootBody;
}

kit::World* World() {
    return g_PhysicsManager.world;
}

CEntity* EntityArg(lua_State* L, int index) {
    if (!IsScriptProxy(L, index, kEntityProxyClass)) luaL_typerror(L, index, kEntityProxyClass);
    return ToEntityProxy(L, index);
}

// ---- Breakage and structure -------------------------------------------------------------------------

int DestroyMecha(CEntity* entity, lua_State* L) {
    if (oxPhysControllerPureDyn* c = Dynamic(entity)) {
        if (oxPhysControllerBreakable* b = Breakable(c))
            b->SetAllLinksBroken(World(), true);
        else
            c->SetAllConstraintsBroken(World(), true);
    }
    return ScriptReturnNothing(L);
}

template <bool kBroken>
int SetConstraint(CEntity* entity, lua_State* L) {
    const uint64_t key = NameArg(L, 1);
    if (oxPhysControllerPureDyn* c = Dynamic(entity)) {
        if (oxPhysControllerBreakable* b = Breakable(c))
            b->SetLinkBrokenByKey(World(), key, kBroken);
        else
            c->SetConstraintBroken(key, kBroken);
    }
    return ScriptReturnNothing(L);
}

template <bool kDestroy>
int ExternalConstraint(CEntity*, lua_State* L) {
    const uint64_t key = NameArg(L, 1);
    if (kDestroy)
        g_PhysicsManager.DestroyExternalConstraints(key);
    else
        g_PhysicsManager.RestoreExternalConstraints(key);
    return ScriptReturnNothing(L);
}

// Breakable glass has no entity class of its own yet: on any other entity this method does nothing.
int NotOnThisEntity(CEntity*, lua_State* L) {
    return ScriptReturnNothing(L);
}

// The rope methods act on ropes and do nothing on any other entity.
IScriptRope* RopeOf(CEntity* entity) {
    return dynamic_cast<IScriptRope*>(entity);
}

int DestroyRopeConstraint(CEntity* entity, lua_State* L) {
    if (IScriptRope* rope = RopeOf(entity)) rope->DestroyRopeConstraint(NameArg(L, 1));
    return ScriptReturnNothing(L);
}

// False for a missing argument, nil or false; true for anything else.
int EnableRopeElectricCableEffect(CEntity* entity, lua_State* L) {
    if (IScriptRope* rope = RopeOf(entity)) rope->EnableRopeElectricCableEffect(lua_toboolean(L, 1) != 0);
    return ScriptReturnNothing(L);
}

int DetachRopeLink(CEntity* entity, lua_State* L) {
    if (IScriptRope* rope = RopeOf(entity)) {
        const char* name = lua_isstring(L, 1) ? lua_tostring(L, 1) : "";
        rope->DetachRopeLink(name, NameArg(L, 2));
    }
    return ScriptReturnNothing(L);
}

int DetachBody(CEntity* entity, lua_State* L) {
    const uint64_t key = NameArg(L, 1);
    if (oxPhysControllerPureDyn* c = Dynamic(entity)) {
        if (oxPhysControllerBreakable* b = Breakable(c))
            b->SetPieceLinksBroken(World(), key, true);
        else
            c->SetBodyConstraintsBrokenByHash(key, World(), true);
    }
    return ScriptReturnNothing(L);
}

int MergeMecha(CEntity* entity, lua_State* L) {
    if (oxPhysControllerBreakable* b = Breakable(Controller(entity, kMergeKind))) b->SetAllLinksWelded(true);
    return ScriptReturnNothing(L);
}

int MergeConstraint(CEntity* entity, lua_State* L) {
    const uint64_t key = NameArg(L, 1);
    const bool weld = lua_toboolean(L, 2) != 0;
    if (oxPhysControllerBreakable* b = Breakable(Controller(entity, kMergeKind))) b->SetLinkWelded(key, weld);
    return ScriptReturnNothing(L);
}

int MergeBody(CEntity* entity, lua_State* L) {
    const uint64_t key = NameArg(L, 1);
    if (oxPhysControllerBreakable* b = Breakable(Controller(entity, kMergeKind)))
        b->SetPieceLinksWelded(key, true);
    return ScriptReturnNothing(L);
}

template <uint32_t kMode>
int SetBreakMode(CEntity* entity, lua_State* L) {
    if (oxPhysControllerPureDyn* c = Dynamic(entity)) c->SetBreakMode(kMode);
    return ScriptReturnNothing(L);
}

// ---- Motion and collision ---------------------------------------------------------------------------

// The piece mode a kit motion type stands for.
uint32_t PieceModeOf(uint32_t kitMotion) {
    if (kitMotion == kit::kMotionFixed) return kPieceFixed;
    if (kitMotion == kit::kMotionKeyframed) return kPieceKeyframed;
    return kPieceDynamic;
}

// No argument: every body; one name (with physics data): that body; any other count: nothing.
// `mode` 0 restores the data's own motion.
void ChangeMotion(CEntity* entity, lua_State* L, uint32_t mode) {
    const int arguments = lua_gettop(L);
    oxPhysControllerPureDyn* c = Dynamic(entity);
    if (!c || arguments > 1 || (arguments == 1 && !HasData(*c))) return;
    const bool all = arguments == 0;
    const uint64_t key = all ? 0 : NameArg(L, 1);
    if (oxPhysControllerBreakable* b = Breakable(c)) {
        if (mode != 0) {
            b->SetPieceMotionMode(mode, key, all ? 1 : 0);
            return;
        }
        for (int32_t i = 0; i < b->PieceCount(); ++i) {
            const uint64_t pieceKey = b->PieceKey(i);
            if (!all && pieceKey != key) continue;
            const oxPhysBodyInitState* state = b->Piece(i).initState;
            b->SetPieceMotionMode(PieceModeOf(state ? state->motionType : kit::kMotionDynamic), pieceKey, 0);
        }
        return;
    }
    const uint32_t kind = mode == kStatic ? kPhysMotionFixed : kPhysMotionKeyframed;
    if (!c->system) {
        // One body of its own has no data motion type to return to: the body mode keeps the motion type
        // it had before its first change, and clearing the mode gives that back.
        if (mode == 0)
            c->ClearBodyMode(0, 0);
        else
            c->SetBodyMode(kind, 0, 0);
        return;
    }
    if (mode == 0)
        c->RestoreBodyMotionType(key, all);
    else
        c->SetBodyMotionType(kind, key, all);
}

template <uint32_t kMode>
int SetMotion(CEntity* entity, lua_State* L) {
    ChangeMotion(entity, L, kMode);
    return ScriptReturnNothing(L);
}

int AllowPushByCharacters(CEntity* entity, lua_State* L) {
    const bool allow = lua_toboolean(L, 1) != 0;
    if (oxPhysController* c = Controller(entity, kBreakableKind)) {
        if (allow)
            c->flags &= ~kNotPushable;
        else
            c->flags |= kNotPushable;
    }
    return ScriptReturnNothing(L);
}

int AllowCarryCharacters(CEntity* entity, lua_State* L) {
    const bool allow = lua_toboolean(L, 1) != 0;
    if (oxPhysController* c = Controller(entity, kBreakableKind)) {
        if (allow)
            c->flags |= kCarriesCharacters;
        else
            c->flags &= ~kCarriesCharacters;
    }
    return ScriptReturnNothing(L);
}

// The damping the body gives characters it carries, in the low half of its damping word (the high half
// kept). Outside 0..1 the product would wrap into another damping: the value is clamped first.
int SetCarryCharactersDamping(CEntity* entity, lua_State* L) {
    const float damping = std::clamp(oxLuaToFloat(L, 1), 0.0f, 1.0f);
    if (auto* c = dynamic_cast<CEntityPhysController*>(Controller(entity, kBreakableKind))) {
        const uint32_t low = static_cast<uint32_t>(damping * 65535.0f) & 0xFFFF;
        c->dampingWord = (c->dampingWord & 0xFFFF0000u) | low;
    }
    return ScriptReturnNothing(L);
}

// SetAngularVelocityToBody(x, y, z, name): the vector in the body's frame, unless the body is fixed.
int SetAngularVelocityToBody(CEntity* entity, lua_State* L) {
    const Vec4 local = {oxLuaToFloat(L, 1), oxLuaToFloat(L, 2), oxLuaToFloat(L, 3), 0};
    const uint64_t key = NameArg(L, 4);
    oxPhysControllerPureDyn* c = Dynamic(entity);
    if (!c || !HasData(*c)) return ScriptReturnNothing(L);
    kit::Body* body = FindBody(*c, key);
    if (!body || body->GetMotionType() == kit::kMotionFixed) return ScriptReturnNothing(L);
    const Mat44 frame = PhysFromKit(body->GetTransform());
    const Vec4 world = Vec4MulMat44(local, frame);
    body->Activate();
    body->SetAngularVelocity(PhysToKit(world));
    return ScriptReturnNothing(L);
}

// ApplyImpulseToBody(position, strength, name): along the position's Y axis, strength times the body's
// mass, at the position; not on fixed or key-framed bodies.
int ApplyImpulseToBody(CEntity* entity, lua_State* L) {
    Mat44 at;
    int next = 1;
    if (!ScriptGetMatrixArg(at, next, L, 1)) return ScriptReturnNothing(L);
    const float strength = oxLuaToFloat(L, next);
    const uint64_t key = NameArg(L, next + 1);
    oxPhysControllerPureDyn* c = Dynamic(entity);
    kit::Body* body = c ? FindBody(*c, key) : nullptr;
    if (!body || body->IsFixedOrKeyframed()) return ScriptReturnNothing(L);
    const Vec4 impulse = Vec4Scale(at.r[1], strength * body->GetMass());
    body->Activate();
    body->ApplyPointImpulse(PhysToKit(Vec4{impulse.x, impulse.y, impulse.z, 0}), PhysToKit(at.r[3]));
    return ScriptReturnNothing(L);
}

template <bool kEnabled>
int CollisionsWith(CEntity* entity, lua_State* L) {
    CEntity* other = EntityArg(L, 1);
    if (entity && other && entity->body && other->body)
        g_PhysicsManager.SetPairCollision(*entity->body, *other->body, kEnabled);
    return ScriptReturnNothing(L);
}

// One argument: the whole controller (any kind); two: the named body (with physics data); else nothing.
int AssignToCollisionSystem(CEntity* entity, lua_State* L) {
    const int arguments = lua_gettop(L);
    const uint32_t system = static_cast<uint32_t>(ScriptTruncate(oxLuaToFloat(L, 1)));
    if (arguments == 1) {
        if (oxPhysController* c = entity ? entity->body : nullptr) c->SetCollisionLayer(system);
    } else if (arguments == 2) {
        const uint64_t key = NameArg(L, 2);
        oxPhysControllerPureDyn* c = Dynamic(entity);
        if (c && HasData(*c)) {
            if (oxPhysControllerBreakable* b = Breakable(c))
                b->SetPieceLayer(system, key, 0);
            else
                c->SetBodyCollisionLayer(system, key, 0);
        }
    }
    return ScriptReturnNothing(L);
}

uint32_t Mapped(uint32_t system) {
    return static_cast<uint32_t>(LookupModeTable(static_cast<int32_t>(system), false));
}

int RestoreCollisionSystem(CEntity* entity, lua_State* L) {
    const int arguments = lua_gettop(L);
    if (arguments == 0) {
        if (oxPhysController* c = entity ? entity->body : nullptr)
            c->SetCollisionLayer(Mapped(c->GetCollisionLayer()));
    } else if (arguments == 1) {
        const uint64_t key = NameArg(L, 1);
        oxPhysControllerPureDyn* c = Dynamic(entity);
        if (c && HasData(*c)) {
            if (oxPhysControllerBreakable* b = Breakable(c))
                b->SetPieceLayer(Mapped(b->GetPieceLayer(key)), key, 0);
            else
                c->SetBodyCollisionLayer(Mapped(c->GetBodyCollisionLayer(key)), key, 0);
        }
    }
    return ScriptReturnNothing(L);
}

int SetDebrisOptimThreshold(CEntity* entity, lua_State* L) {
    const float threshold = oxLuaToFloat(L, 1);
    if (Controller(entity, kBreakableKind)) entity->SetDebrisOptimThreshold(threshold);
    return ScriptReturnNothing(L);
}

// ---- Queries ----------------------------------------------------------------------------------------

int BodyIsActive(CEntity* entity, lua_State* L) {
    const uint64_t key = NameArg(L, 1);
    oxPhysControllerPureDyn* c = Dynamic(entity);
    kit::Body* body = c ? FindBody(*c, key) : nullptr;
    return ScriptReturnBool(L, body && body->IsActive());
}

int MechaIsActive(CEntity* entity, lua_State* L) {
    oxPhysControllerPureDyn* c = Dynamic(entity);
    if (!c) return ScriptReturnBool(L, false);
    if (oxPhysControllerBreakable* b = Breakable(c)) {
        for (int32_t i = 0; i < b->PieceCount(); ++i)
            if (kit::Body* body = b->GetPieceBody(i); body && body->IsActive())
                return ScriptReturnBool(L, true);
        return ScriptReturnBool(L, false);
    }
    return ScriptReturnBool(L, c->IsAnyBodyActive());
}

// A breakable set's links by their records; another drive's breakable constraints by its system.
bool IsBrokenLink(const oxPhysDataRecord& record) {
    return (record.flags & kBreakRecordLink) && (record.flags & kBreakRecordBroken);
}

int ConstraintIsBroken(CEntity* entity, lua_State* L) {
    const uint64_t key = NameArg(L, 1);
    oxPhysControllerPureDyn* c = Dynamic(entity);
    if (!c) return ScriptReturnBool(L, false);
    if (oxPhysControllerBreakable* b = Breakable(c)) {
        const oxPhysData* data = b->Data();
        const oxPhysDataRecord* record = data ? data->FindRecordByHash(key, &data->constraints) : nullptr;
        return ScriptReturnBool(L, record && IsBrokenLink(*record));
    }
    return ScriptReturnBool(L, c->IsConstraintBroken(key));
}

// How many breakable links are broken, and how many there are.
void CountBrokenLinks(oxPhysControllerPureDyn& c, int32_t& broken, int32_t& total) {
    broken = total = 0;
    if (oxPhysControllerBreakable* b = Breakable(&c)) {
        if (const oxPhysData* data = b->Data()) {
            for (const oxPhysDataRecord& record : data->constraints.records) {
                if (!(record.flags & kBreakRecordLink)) continue;
                ++total;
                broken += IsBrokenLink(record) ? 1 : 0;
            }
        }
        return;
    }
    if (!c.system) return;
    for (int32_t i = 0; i < c.system->GetConstraintCount(); ++i) {
        kit::Constraint* constraint = c.system->GetConstraint(i);
        if (!constraint || !constraint->IsBreakable()) continue;
        ++total;
        broken += (c.system->ConstraintFlags(i) & kPhysConstraintBroken) ? 1 : 0;
    }
}

int MechaIsBroken(CEntity* entity, lua_State* L) {
    oxPhysControllerPureDyn* c = Dynamic(entity);
    if (!c) return ScriptReturnBool(L, false);
    if (!Breakable(c)) return ScriptReturnBool(L, c->AreAllConstraintsBroken());
    int32_t broken = 0, total = 0;
    CountBrokenLinks(*c, broken, total);
    return ScriptReturnBool(L, broken == total);
}

int MechaIsPartiallyBroken(CEntity* entity, lua_State* L) {
    const int32_t count = ScriptTruncate(oxLuaToFloat(L, 1));
    oxPhysControllerPureDyn* c = Dynamic(entity);
    if (!c || !HasData(*c)) return ScriptReturnBool(L, false);
    int32_t broken = 0, total = 0;
    CountBrokenLinks(*c, broken, total);
    return ScriptReturnBool(L, broken >= count);
}

// A glass pane with its breakage controller cracks the piece the name hashes to (nothing for a name that is
// no piece); any other entity does nothing.
int FakeBodyBreakage(CEntity* entity, lua_State* L) {
    const char* name = lua_isstring(L, 1) ? lua_tostring(L, 1) : nullptr;
    if (entity && name && entity->IsKindOf(CBreakableGlass::s_ClassDesc.code))
        if (CGlassController* glass = static_cast<CBreakableGlass*>(entity)->Glass())
            static_cast<void>(glass->CrackPieceByHash(HashString(name)));
    return ScriptReturnNothing(L);
}

// No entity class has a deformable part or an AI obstacle flag yet: 0, and nothing stored.
int GetDeformationPercent(CEntity*, lua_State* L) {
    return ScriptReturnFloat(L, 0.0f);
}

// ---- Carrying ---------------------------------------------------------------------------------------

CCharacterPhysController* Character(CEntity* entity) {
    return dynamic_cast<CCharacterPhysController*>(Controller(entity, kCharacterKind));
}

CEntity* CarrierOf(const CEntity& entity) {
    return static_cast<CEntity*>(entity.carrier.value);
}

// The character controller keeps no pure-carry mode yet: the call is accepted and changes nothing.
int SetPureCarryMode(CEntity*, lua_State* L) {
    return ScriptReturnNothing(L);
}

int IsCarried(CEntity* entity, lua_State* L) {
    if (!entity) return ScriptReturnBool(L, false);
    const CCharacterPhysController* character = Character(entity);
    return ScriptReturnBool(L, CarrierOf(*entity) || (character && character->attachedCount >= 1));
}

int IsCarriedBy(CEntity* entity, lua_State* L) {
    CEntity* other = EntityArg(L, 1);
    if (!entity || !other) return ScriptReturnBool(L, false);
    const CCharacterPhysController* character = Character(entity);
    return ScriptReturnBool(
        L, CarrierOf(*entity) == other || (character && character->IsAttachedToEntity(other)));
}

// The carrier; else a character's body it rides; else no value at all.
int GetCarrier(CEntity* entity, lua_State* L) {
    CEntity* carrier = entity ? CarrierOf(*entity) : nullptr;
    if (!carrier) {
        const CCharacterPhysController* character = Character(entity);
        if (character && character->attachedHead)
            carrier = static_cast<CEntity*>(character->attachedHead->entity.value);
    }
    if (!carrier) return ScriptReturnNothing(L);
    lua_settop(L, 0);
    PushEntityProxy(L, carrier);
    return 1;
}

// The entity's carried-entity items stand for its sub-entities, by index.
CEntity* SubEntity(CEntity* entity, lua_State* L) {
    const int32_t index = ScriptTruncate(oxLuaToFloat(L, 1));
    if (!entity || index < 0 || static_cast<uint32_t>(index) >= entity->carriedEntityCount) return nullptr;
    return entity->carriedEntities[index].entity;
}

int StartCarryingEntity(CEntity* entity, lua_State* L) {
    CEntity* sub = SubEntity(entity, L);
    if (sub && !CarrierOf(*sub)) {
        const int32_t index = ScriptTruncate(oxLuaToFloat(L, 1));
        entity->CarryEntity(*sub, &entity->carriedEntities[index]);
    }
    return ScriptReturnNothing(L);
}

int StopCarryingEntity(CEntity* entity, lua_State* L) {
    CEntity* sub = SubEntity(entity, L);
    if (sub && CarrierOf(*sub) == entity) entity->UncarryEntity(*sub);
    return ScriptReturnNothing(L);
}

// BeginCarryEntity(entity or nil, position, bone name, flag): carries the entity with the position's
// matrix as its transform (the identity without one), on the named bone; a positive flag places the
// transform relative to the carrier's position.
int BeginCarryEntity(CEntity* entity, lua_State* L) {
    const int arguments = lua_gettop(L);
    if (arguments < 1 || lua_isnil(L, 1)) return ScriptReturnNothing(L);
    CEntity* carried = EntityArg(L, 1);
    Mat44 local = kMat44Identity;
    uint32_t flags = kCarryDefault;
    uint32_t bone = 0;
    if (arguments >= 2) {
        int next = 2;
        if (!ScriptGetMatrixArg(local, next, L, 2)) return ScriptReturnNothing(L);
        if (next <= arguments) {
            const char* name = lua_tostring(L, next);
            bone = name ? static_cast<uint32_t>(HashName64(name)) : 0;
            if (next + 1 <= arguments && lua_isnumber(L, next + 1) && oxLuaToFloat(L, next + 1) > 0.0f)
                flags = kCarryDefault | kCarryFromCarrier;
        }
    }
    if (!entity || !carried || carried == entity || CarrierOf(*carried)) return ScriptReturnNothing(L);
    entity->CreateLink(*carried, flags, &local, bone, 0, kCarryNoAnchorValue, 0, true);
    return ScriptReturnNothing(L);
}

int EndCarryEntity(CEntity* entity, lua_State* L) {
    if (lua_gettop(L) < 1 || lua_isnil(L, 1)) return ScriptReturnNothing(L);
    CEntity* carried = EntityArg(L, 1);
    if (entity && carried) entity->UncarryEntity(*carried);
    return ScriptReturnNothing(L);
}

const EntityMethod kPhysicsMethods[] = {
    {"DestroyMecha", &DestroyMecha},
    {"DestroyConstraint", &SetConstraint<true>},
    {"RestoreConstraint", &SetConstraint<false>},
    {"DestroyExternalConstraint", &ExternalConstraint<true>},
    {"RestoreExternalConstraint", &ExternalConstraint<false>},
    {"DestroyRopeConstraint", &DestroyRopeConstraint},
    {"EnableRopeElectricCableEffect", &EnableRopeElectricCableEffect},
    {"DetachRopeLink", &DetachRopeLink},
    {"DetachBody", &DetachBody},
    {"FakeBodyBreakage", &FakeBodyBreakage},
    {"MergeMecha", &MergeMecha},
    {"MergeConstraint", &MergeConstraint},
    {"MergeBody", &MergeBody},
    {"SetConstraintsBreakNever", &SetBreakMode<1>},
    {"SetConstraintsBreakOnlyOnImpacts", &SetBreakMode<2>},
    {"RestoreConstraintsBreakMode", &SetBreakMode<0>},
    {"SetMotionStatic", &SetMotion<kStatic>},
    {"SetMotionImperative", &SetMotion<kImperative>},
    {"RestoreMotionType", &SetMotion<0>},
    {"AllowPushByCharacters", &AllowPushByCharacters},
    {"AllowCarryCharacters", &AllowCarryCharacters},
    {"SetCarryCharactersDamping", &SetCarryCharactersDamping},
    {"SetAngularVelocityToBody", &SetAngularVelocityToBody},
    {"ApplyImpulseToBody", &ApplyImpulseToBody},
    {"BodyIsActive", &BodyIsActive},
    {"MechaIsActive", &MechaIsActive},
    {"ConstraintIsBroken", &ConstraintIsBroken},
    {"GetDeformationPercent", &GetDeformationPercent},
    {"EnableAIPathDataObstacle", &NotOnThisEntity},
    {"MechaIsBroken", &MechaIsBroken},
    {"MechaIsPartiallyBroken", &MechaIsPartiallyBroken},
    {"EnableCollisionsWith", &CollisionsWith<true>},
    {"DisableCollisionsWith", &CollisionsWith<false>},
    {"AssignToCollisionSystem", &AssignToCollisionSystem},
    {"RestoreCollisionSystem", &RestoreCollisionSystem},
    {"SetDebrisOptimThreshold", &SetDebrisOptimThreshold},
    {"SetPureCarryMode", &SetPureCarryMode},
    {"IsCarried", &IsCarried},
    {"IsCarriedBy", &IsCarriedBy},
    {"GetCarrier", &GetCarrier},
    {"StartCarryingEntity", &StartCarryingEntity},
    {"StopCarryingEntity", &StopCarryingEntity},
    {"BeginCarryEntity", &BeginCarryEntity},
    {"EndCarryEntity", &EndCarryEntity},
};

}  // namespace
}  // namespace entity_physics_methods

void InstallPhysicsEntityMethods() {
    ZORVA_ASSERT_MAIN_THREAD();
    for (const EntityMethod& m : entity_physics_methods::kPhysicsMethods)
        if (!SetEntityProxyMethod(m.name, m.method))
            g_oxLua.Error("entity method \"%s\" not handed in: no such method", m.name);
}
