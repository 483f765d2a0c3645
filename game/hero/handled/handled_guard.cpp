#include "game/hero/handled/handled_guard.h"

#include <cmath>

#include "engine/physics/controllers/phys_puredyn.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/handled/handled_object.h"
#include "game/hero/handled/handling_records.h"
#include "game/hero/handled/stick_gestures.h"
#include "game/hero/life/hero_handicaps.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"

CHandledHitRules ApplyHandledHitRules(int32_t type, int32_t level, bool canGuard, bool hitTakenInState,
                                      bool unguardableTrigger, float stamina, float perHit) {
    CHandledHitRules rules;
    rules.type = type;
    rules.level = level;
    rules.guard = canGuard;
    rules.stamina = stamina;
    if (hitTakenInState && type == 3) {
        rules.outcome = CHandledHitRules::kSwallowed;
        return rules;
    }
    if (unguardableTrigger) {
        rules.type = 3;
        rules.guard = false;
    } else if (type == 6) {
        rules.type = 3;
        rules.guard = false;
        rules.level = 1;
    } else if (type != 3 && type != 9) {
        return rules;
    }
    rules.outcome = CHandledHitRules::kTaken;
    if (rules.type == 9 || !rules.guard) return rules;
    const float spend = perHit > 0.0f ? perHit : 0.0f;
    rules.stamina = stamina - spend > 0.0f ? stamina - spend : 0.0f;
    if (rules.stamina <= 0.0f && rules.level < 4) rules.level = 4;
    return rules;
}

HandledHitSides SortHandledHitSides(const CMsgEntHit& message, const CEntity* hero, const CEntity* object) {
    const auto* firstOwner =
        message.hitBody ? static_cast<const CEntity*>(message.hitBody->ownerEntity) : nullptr;
    // The held object's own controller is its body, whether or not the controller names its entity.
    const bool firstIsOurs = (firstOwner && (firstOwner == hero || firstOwner == object)) ||
                             (message.hitBody && object && message.hitBody == object->body);
    HandledHitSides sides;
    sides.ours = firstIsOurs ? message.hitBody : message.otherBody;
    sides.theirs = firstIsOurs ? message.otherBody : message.hitBody;
    sides.theirPart = firstIsOurs ? message.otherPartId : message.hitPartId;
    return sides;
}

namespace {

// The reaction of a table for the level (the table's default when no entry names it); the direction's
// octants and the attacker type narrow the choice when the entry names them.
const PureDynHitReaction* FindHitReaction(const PureDynArray<PureDynHitReaction>& entries,
                                          const PureDynHitReaction& fallback, int32_t level, uint32_t octants,
                                          uint64_t attacker) {
    for (int32_t i = 0; i < entries.count; ++i) {
        const PureDynHitReaction& entry = entries.items[i];
        if (entry.relatedHitType != level) continue;
        if (entry.relatedHitDirection != 0 && octants != 0 && (entry.relatedHitDirection & octants) == 0)
            continue;
        if (entry.relatedAdversaryType != 0 && entry.relatedAdversaryType != attacker) continue;
        return &entry;
    }
    return &fallback;
}

}  // namespace

bool CHeroHandledObjectBehavior::CanGuard() const {
    if (animMode == 1 && previousRecord && (previousRecord->flags & 0x2)) return true;
    if (!currentRecord || !(currentRecord->flags & 0x2)) return false;
    if (state != kAnalogMove) return true;
    // In the analog move only a stick held in octant 1 or 2 (15 degrees of tolerance) guards.
    return (OctantMask(analog.smoothed, 0.261799f) & 0x6) != 0;
}

int32_t CHeroHandledObjectBehavior::OnMsgHit(CEntity* sender, CMsgEntHit& message) {
    VoskarEntity* hero = Hero();
    CEntity* object = HeldEntity();
    if (!hero || !handler) return 0;
    const bool unguardable = false;  // no scenario hit trigger marks its hits unguardable yet
    const float perHit = hero->guardStaminaToRemovePerHit;
    const CHandledHitRules rules =
        ApplyHandledHitRules(message.damage.damageType, message.damage.hitType, CanGuard(),
                             (flags & kHitTaken) != 0, unguardable, hero->guardStamina, perHit);
    if (rules.outcome == CHandledHitRules::kSwallowed) return 1;
    if (rules.outcome == CHandledHitRules::kNotHandled) return 0;
    // A hit that names no body of the contact, or none held, is the hero's.
    if (!object || !message.hitBody) return 0;
    message.damage.damageType = rules.type;
    message.damage.hitType = rules.level;
    const CPureDynHitReactions& reactions = handler->hitReactions;
    const PureDynHitReaction* reaction = nullptr;
    if (rules.type == 9) {
        reaction = FindHitReaction(reactions.onGuardImpacts, reactions.defaultGuardImpact, 4, 0, 0);
    } else {
        if (rules.guard) hero->guardStamina = rules.stamina;
        const uint64_t attacker = 0;
        if (rules.guard) {
            reaction = FindHitReaction(reactions.onGuardImpacts, reactions.defaultGuardImpact, rules.level, 0,
                                       attacker);
        } else {
            // The direction the hit comes from, in his own frame.
            const Vec4 from = {-message.impulse.x, 0.0f, -message.impulse.z, 0.0f};
            const Mat44& m = hero->worldMatrix;
            const Vec4 local = {from.x * m.r[0].x + from.z * m.r[0].z, 0.0f,
                                from.x * m.r[2].x + from.z * m.r[2].z, 0.0f};
            reaction = FindHitReaction(reactions.onHits, reactions.defaultHit, rules.level,
                                       OctantMask(local, 0.0f), attacker);
        }
    }
    // The contact's sides: the first body is ours when he or the held object owns it.
    const HandledHitSides sides = SortHandledHitSides(message, hero, object);
    // The other side's body is remembered by the contact budget: its contacts with the held object cost
    // nothing more while it is remembered.
    if (rules.type != 9)
        if (auto* other = dynamic_cast<oxPhysControllerPureDyn*>(sides.theirs))
            if (const kit::World* world = oxPhysController::ManagerWorld(); world && other->IsInWorld(world))
                if (const kit::Body* body = other->BodyOf(sides.theirPart))
                    HeldContactListener().RememberBody(body);
    // The held body is pushed along the hit.
    auto* held = dynamic_cast<oxPhysControllerPureDyn*>(object->body);
    oxPhysController* ours = sides.ours;
    if (reaction && reaction->logicalBreakageImpulse > 0.0f && held && ours == object->body) {
        Vec4 d = {message.impulse.x, message.impulse.y, message.impulse.z, 0.0f};
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (length < 0.001f)
            d = {-hero->worldMatrix.r[2].x, -hero->worldMatrix.r[2].y, -hero->worldMatrix.r[2].z, 0.0f};
        else
            d = {d.x / length, d.y / length, d.z / length, 0.0f};
        held->SetMotionMode(0);
        const float s = reaction->logicalBreakageImpulse;
        const Vec4 impulse = {d.x * s, d.y * s, d.z * s, 0.0f};
        const Vec4 point = message.hitPoint.w >= 0.0f
                               ? Vec4{message.hitPoint.x, message.hitPoint.y, message.hitPoint.z, 1.0f}
                               : object->worldMatrix.r[3];
        held->ApplyImpulse(impulse, &point, 0, 3);
    }
    if (reaction) PerformAction(HandActionFromSwitch(reaction->onHit));
    flags |= kHitTaken;
    if (rules.guard && currentRecord && (currentRecord->flags & 0x2)) {
        if (message.damage.damageValue > 0.0f) {
            if (hero->handicapManager) hero->handicapManager->StartBlurTowards(sender ? sender : hero);
            hero->Rumble(message.damage.hitType);
        }
        message.reaction = kGuardedHitAnswer;
        ObjectLog().Message("Handled %s: guarded a hit of level %d, guard stamina %.2f\n", object->name,
                            rules.level, hero->guardStamina);
        return 1;
    }
    // The object took the push: the hero takes the hit without a reaction of his own body.
    message.flags |= 0x200;
    hero->VoskarEntity::OnMsgHit(sender, message);
    return 1;
}
