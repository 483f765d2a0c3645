// The message handlers of the entity base: the physical reaction to hits, entering and leaving
// cinematics, being carried, the entity pool's messages and death.
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_parts.h"
#include "game/objects/messages/entity_messages.h"

namespace {

// Kinds of physics body the hit reaction knows.
constexpr uint32_t kBodyRigid = 0;
constexpr uint32_t kBodyKind7 = 7;

constexpr int32_t kDamageTypeNoLift = 4;  // hits of this type push a kind-7 body without lifting it

void StopBehavior(CEntity& entity) {
    EntityParts().SetBehaviorByCode(entity, kNoClassCode, -1);
}

}  // namespace

int32_t CEntity::OnMsgHit(CEntity*, CMsgEntHit& hit) {
    CEntityParts& parts = EntityParts();
    if (hit.flags & CMsgEntHit::kFire) parts.StartLiquidFireIgnition(*this, 1.0f);
    oxPhysController* body = hit.hitBody;
    if ((hit.flags & CMsgEntHit::kNoPhysicalReaction) || hit.impulse.w == -1.0f || !body) return 1;
    if (parts.IsBodyOfKind(body, kBodyRigid)) {
        const uint64_t part = parts.BodyHasPart(body, hit.hitPartId) ? hit.hitPartId : 0;
        const bool usePoint = hit.hitPoint.w != -1.0f && !(hit.flags & CMsgEntHit::kIgnoreHitPoint);
        parts.ApplyImpulse(body, hit.impulse, usePoint ? &hit.hitPoint : nullptr, part);
    } else if (parts.IsBodyOfKind(body, kBodyKind7)) {
        const float damage = hit.damage.damageValue;
        const float factor = hit.damage.damageType == kDamageTypeNoLift ? 0.0f : 0.01f * damage;
        parts.ApplyPointImpulse(body, hit.hitPoint, -0.01f * damage, factor);
    }
    return 1;
}

int32_t CEntity::OnMsgEnterCinematic(CEntity*, CMsgEntEnterCinematic&) {
    StopBehavior(*this);
    EntityParts().SetInCinematic(*this);
    return 1;
}

// The behaviour saved on entering, unless the cinematic lists one for this entity; an argument block
// that gives a start argument starts it with that argument.
int32_t CEntity::OnMsgLeaveCinematic(CEntity* cinematic, CMsgEntLeaveCinematic&) {
    CEntityParts& parts = EntityParts();
    CBehavior* behavior = parts.CinematicSavedBehavior(*this);
    int32_t argument = -1;
    CCinematicEntityRecord record;
    if (parts.FindCinematicRecord(cinematic, *this, record)) {
        if (record.behavior) behavior = record.behavior;
        if (record.arguments) argument = parts.ReadBehaviorArgs(*this, record.arguments);
    }
    if (argument != -1)
        parts.SetBehaviorWithArgs(*this, behavior, argument);
    else
        parts.SetBehavior(*this, behavior, -1);
    return 1;
}

int32_t CEntity::OnMsgCarriedBegin(CEntity* carrier, CMsgEntCarriedBegin&) {
    EntityParts().SetCarrier(*this, carrier);
    return 0;
}

int32_t CEntity::OnMsgCarriedEnd(CEntity*, CMsgEntCarriedEnd&) {
    EntityParts().SetCarrier(*this, nullptr);
    return 0;
}

int32_t CEntity::OnMsgEPAD(CEntity*, CMsgEPAD&) {
    stateFlags |= kEntityParked;
    StopBehavior(*this);
    EntityParts().ClearListPermissions(*this);
    return 0;
}

int32_t CEntity::OnMsgEPRM(CEntity*, CMsgEPRM&) {
    EntityParts().AllowDefaultLists(*this);
    return 0;
}

// Lets go of everything attached, passes the death on to the entities it carries, leaves the physics
// world and the lists, and stops.
int32_t CEntity::OnMsgEntDie(CEntity* sender, CMsgEntDie& death) {
    CEntityParts& parts = EntityParts();
    parts.ReleaseFxLinks(*this);
    parts.UncarryZones(*this);
    for (uint32_t i = parts.CarriedEntityCount(*this); i-- > 0;) {
        CEntity* carried = parts.CarriedEntity(*this, i);
        if (!carried || parts.GetCarrier(*carried) != this) continue;
        death.Send(sender, carried);
        parts.DropCarriedEntity(*this, i);
    }
    parts.ReleaseHotPoint(*this);
    if (stateFlags & kEntityBodyInWorld) parts.RemoveBodyFromWorld(*this);
    stateFlags &= ~kEntityMoved;
    if (!(stateFlags & kEntityParked)) parts.ClearListPermissions(*this);
    StopBehavior(*this);
    stateFlags |= kEntityDead;
    return 0;
}
