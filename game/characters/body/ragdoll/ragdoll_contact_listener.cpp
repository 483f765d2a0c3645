/*
 * Decides whether a contact point of a ragdoll body makes a hit and whether the point is kept.
 * BuildContext first resolves both sides into one record; OnContactPointAdded then picks a rule
 * from the fields of that record that are set, and ContactOf repacks it as striker and victim for
 * the hit zones. After a hit on an actor, AnswerActorHit gives the answer and may also push the
 * ragdoll; where no rule answers, the two filter words do. The record lives only for the call, so
 * the listener itself keeps nothing between contacts.
 */
#include "game/characters/body/ragdoll/ragdoll_contact_listener.h"

#include <cmath>

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/kit/phys_events.h"
#include "game/characters/body/ragdoll/character_ragdoll.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/messages/hit_info.h"
#include "game/objects/registry/class_registry.h"

namespace {

// A held object's state in which the holder lets go of it.
constexpr int32_t kObjectStateReleased = 2;
// The ragdoll's body operations on every body at once.
constexpr uint32_t kAllBodies = 1;

// A flagged event carries the body key itself, and that key is used even when it is 0. Otherwise
// the object's controller is asked, and an object without one gives 0.
uint64_t BodyKeyOf(const kit::WorldObject* object, uint64_t carried, bool fromEvent) {
    if (fromEvent) return carried;
    auto* controller = static_cast<oxPhysControllerPureDyn*>(GetPureDynControllerOfObject(object));
    return controller ? controller->GetBodyHash(object) : 0;
}

// Only a body has a velocity to read; a missing object or one of another kind counts as standing
// still.
Vec4 VelocityOf(const kit::WorldObject* object) {
    if (!object || object->GetKind() != kit::WorldObject::Kind::kBody) return {0, 0, 0, 0};
    return PhysFromKit(static_cast<const kit::Body*>(object)->GetLinearVelocity(), 0);
}

CActorEntity* AsActor(CEntity* entity) {
    return entity && entity->IsKindOf(MakeClassCode("_ACT")) ? static_cast<CActorEntity*>(entity) : nullptr;
}

// The contact as the hit rules take it: `self` the ragdoll's side, `other` the touching body's.
CHitContact ContactOf(const CRagDollContactContext& c, const oxPhysCollisionInfo& info, bool selfStrikes) {
    // The two material ids share one word, the ragdoll's in the low 16 bits and the other body's
    // in the high 16: 0x00050003 gives 3 for self and 5 for other.
    CHitContactSide self{c.characterA, c.keyA,      c.controllerA,
                         c.filterA,    c.velocityA, info.materialIds & 0xFFFF};
    CHitContactSide other{c.ownerB, c.keyB, c.controllerB, c.filterB, c.velocityB, info.materialIds >> 16};
    CHitContact contact;
    contact.striker = selfStrikes ? self : other;
    contact.victim = selfStrikes ? other : self;
    contact.point = info.position;
    contact.normal = info.normal;
    contact.pointId = info.contactId;
    return contact;
}

}  // namespace

CRagDollContactContext CRagDollContactListener::BuildContext(const oxPhysCollisionInfo& info) const {
    CRagDollContactContext c;
    const bool fromEvent = (info.flags & kPhysCollisionParts) != 0;
    c.controllerA = GetPhysControllerOfObject(info.object);
    c.controllerB = GetPhysControllerOfObject(info.other);
    c.keyA = BodyKeyOf(info.object, info.part, fromEvent);
    // The hit zones are looked up by this key, so side A falls back to the root body; side B may
    // keep 0.
    if (c.keyA == 0) c.keyA = ragdoll_.rootHash;
    c.keyB = BodyKeyOf(info.other, info.otherPart, fromEvent);
    c.filterA = info.object ? info.object->GetFilterInfo() : 0;
    c.filterB = info.other ? info.other->GetFilterInfo() : 0;
    c.velocityA = VelocityOf(info.object);
    c.velocityB = VelocityOf(info.other);
    c.ownerA = ragdoll_.owner;
    c.characterA = ragdoll_.owner;
    c.ownerB = c.controllerB ? static_cast<CEntity*>(c.controllerB->ownerEntity) : nullptr;
    if (CActorEntity* actor = AsActor(c.ownerB)) {
        // A character with both a ragdoll and a hit receiver fills characterB and actorB alike, so
        // OnContactPointAdded has to rule out characterB before it applies the actor rule.
        if (actor->IsKindOf(MakeClassCode("ACHR")))
            c.characterB = dynamic_cast<CCharacterRagDoll*>(actor->GetRagdollBody());
        if (actor->dynDamage) c.actorB = actor;
    }
    return c;
}

bool CRagDollContactListener::OnContactPointAdded(oxPhysCollisionInfo& info) {
    const CRagDollContactContext c = BuildContext(info);
    if (!c.controllerB) {
        if (c.characterA && ragdoll_.hitZones.FindZone(c.keyA)) ragdoll_.hitZones.SetTouch(c.characterA);
    } else if (c.controllerA != c.controllerB && c.characterA) {
        if (!c.characterB && c.actorB) {
            // Both actor rules run: this ragdoll's striking zone hits the actor, and the actor's moving
            // part hits the zone it touched.
            const CHitContact contact = ContactOf(c, info, true);
            bool hit = ragdoll_.hitZones.StrikeActor(contact);
            CPhysHitReceiver& receiver = *c.actorB->dynDamage;
            const CDamageDesc& part = receiver.ComputeContactHitInfo(c.keyB, info.contactId);
            // Called whether or not StrikeActor made a hit: joining the two calls with a
            // short-circuiting "or" would lose the actor's hit on the zone.
            if (ragdoll_.hitZones.StrikeBodyPart(contact, part, receiver.cooldowns, c.actorB->WorldMatrix()))
                hit = true;
            if (hit) return AnswerActorHit(c, info);
        } else if (c.characterB && c.characterB != &ragdoll_) {
            // B's striking zone hits this ragdoll's zone: the strike passes through.
            if (c.characterB->hitZones.StrikeCharacter(ragdoll_.hitZones, ContactOf(c, info, false)))
                return false;
        }
    }
    return !((c.filterA | c.filterB) & kPhysFilterNoHit);
}

// Called only once actorB, controllerB and characterA are known to be set, which is why none of
// them is tested here. True keeps the contact point.
bool CRagDollContactListener::AnswerActorHit(const CRagDollContactContext& c,
                                             const oxPhysCollisionInfo& info) {
    CActorEntity& actor = *c.actorB;
    if (actor.IsKindOf(MakeClassCode("AVHC"))) {
        const bool creature =
            c.characterA->IsKindOf(MakeClassCode("AVMA")) || c.characterA->IsKindOf(MakeClassCode("ARTZ"));
        switch (ClassifyVehicleTouch(c.characterA->name, ragdoll_.GetBodyMotionType(ragdoll_.rootHash),
                                     creature)) {
            case EVehicleTouch::kHandled:
                return true;
            case EVehicleTouch::kRefused:
                return false;
            case EVehicleTouch::kLifted:
                break;
        }
        Vec4 velocity = {0, 0, 0, 0};
        c.controllerB->GetLinearVelocity(velocity);
        const float speed =
            std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z);
        // Only the vehicle's speed goes into the impulse, not its direction: a velocity of (3, 0,
        // 4) is passed on as 5.
        ragdoll_.ApplyImpulse(VehicleTouchImpulse(speed), &info.position, 0, kAllBodies);
        return true;
    }
    if (actor.IsKindOf(MakeClassCode("AOBJ"))) {
        const CBehavior* running = actor.runningBehavior;
        // The running behaviour and its class may both be null; either case, or a holder that has
        // already let go, gives false and the point passes.
        return running && running->classDesc && running->classDesc->IsKindOf(MakeClassCode("OALH")) &&
               running->state != kObjectStateReleased;
    }
    return false;
}
