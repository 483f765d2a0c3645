// The hero's sixty state conditions, their signed timers and the queries on them.
#include <cstring>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/controllers/phys_puredyn.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/hero/behaviors/hero_grip.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_controller.h"

namespace {

bool KindOf(const CBehavior* b, const char* code) {
    // A null behaviour, or one without a class descriptor, is of no kind, so callers can pass a
    // layer slot or sub-behaviour without testing it first.
    return b && b->classDesc && b->classDesc->IsKindOf(MakeClassCode(code));
}
// Compares the descriptor's own code for equality, where KindOf leaves the answer to the
// descriptor's IsKindOf.
bool CodeIs(const CBehavior* b, const char* code) {
    return b && b->classDesc && b->classDesc->code == MakeClassCode(code);
}
// Only the low 32 bits of the state flags take part.
bool Flag(const CBehavior* b, uint32_t mask) {
    // False for null, so a condition may dereference the behaviour once this has returned true.
    return b && b->CurrentStateHasFlags(mask);
}
bool SubKindOf(const CBehavior* b, const char* code) {
    return b && KindOf(b->subBehavior, code);
}

// The integer a player's request list holds for the name; false when it holds none.
bool ContextValue(const CAnimPlayer* player, const char* name, int32_t& value) {
    // A missing player and a missing name both end as a null variable. On false the output is left
    // untouched, so callers must test the result before reading it.
    const CAnimVar* var = player ? player->requestList.Find(name) : nullptr;
    if (!var || (var->current.type != kAnmVarInt1 && var->current.type != kAnmVarInt2)) return false;
    value = static_cast<int32_t>(var->current.words[0]);
    return true;
}

}  // namespace

// Answers from the hero's present situation and stores nothing; UpdateStateTimers turns the
// answers into durations.
bool VoskarEntity::EvaluateState(int32_t k) const {
    const CBehavior* b = runningBehavior;
    const CHeroLayerBehavior* l1 = layerBehaviors[1];
    const CHeroLayerBehavior* l2 = layerBehaviors[2];
    // Stays null when the body is missing or is no character controller, so every case that uses
    // it has to test it.
    const CCharacterPhysController* controller = body && body->IsType(kPhysKindCharacter)
                                                     ? dynamic_cast<const CCharacterPhysController*>(body)
                                                     : nullptr;
    // The velocity conditions also need the body to be in the world; the ground conditions 13 and
    // 14 need only the controller.
    const bool moving = (stateFlags & kEntityBodyInWorld) && controller;
    int32_t context = 0;
    switch (k) {
        case 0:
            return Flag(b, 0x400);
        case 1:
            return Flag(b, 0x800);
        case 2:
            return Flag(b, 0x1000);
        case 3:
            // Flag 0x4000 counts here only during the state's first second: at a stateTime of 0.4
            // both 3 and 4 hold, at 1.0 only 4 is left.
            return Flag(b, 0x2000) || (Flag(b, 0x4000) && b->stateTime < 1.0f);
        case 4:
            return Flag(b, 0x4000);
        case 5:
            return IsHeroGripping(b);
        case 6:
            return SubKindOf(b, "CHDV");
        case 7:
            return CodeIs(b, "HMOV");
        case 8:
            // A pending request counts only while a behaviour is running.
            return Flag(b, 0x8000) || (b && pendingBehaviorRequest.behaviorCode != -1);
        case 10:
            return (heroFlags & kHeroSubjectiveView) != 0;
        case 11:
            return Flag(b, 0x10000);
        case 12:
            return KindOf(b, "HVCL");
        case 13:
            return controller && controller->ground.count > 0;
        case 14:
            // The exact opposite of 13, so a hero without a character controller counts as off the
            // ground.
            return !controller || controller->ground.count <= 0;
        case 15:
        case 16:
        case 17: {
            // The three cases share one velocity read. 15 and 17 compare squared lengths, so their
            // 0.01 is the same 0.1 speed that 16 tests directly. A velocity of (0.3, 0.05, 0)
            // gives 0.09 for 15 and 0.0925 for 17, which both hold, while 16 sees 0.05 and does
            // not.
            if (!moving) return false;
            Vec4 v;
            controller->GetLinearVelocity(v);
            if (k == 15) return v.x * v.x + v.z * v.z >= 0.01f;
            if (k == 16) return (v.y < 0.0f ? -v.y : v.y) >= 0.1f;
            return v.x * v.x + v.y * v.y + v.z * v.z >= 0.01f;
        }
        case 18:
            return KindOf(b, "CHPB");
        case 19:
            return SubKindOf(b, "CCCL");
        case 20:
            return KindOf(b, "HRPA");
        case 21:
            return IsDead();
        case 23:
            return Flag(b, 0x20000);
        case 24:
            // A narrower form of 12: whenever this holds, 12 holds too.
            return KindOf(b, "HVCL") && b->state == 2;
        case 25:
            return CodeIs(b, "HPRJ");
        case 26:
            return CodeIs(b, "CCSU");
        case 27:
            return CodeIs(b, "CCVC");
        case 28:
            return KindOf(b, "HHMV");
        case 29:
            return KindOf(l1, "HLWP");
        case 30:
            return ContextValue(Player(), "$Context", context) && context == 1;
        case 33:
            return ContextValue(Player(), "$Context", context) && context == 2;
        case 34:
            return Flag(l1, 0x4000);
        case 38:
            // Flag 0x8000 ends this condition and by itself makes 8 hold.
            return KindOf(b, "HDIG") && !Flag(b, 0x8000);
        case 39:
            return KindOf(b, "HHEL");
        case 40:
            return KindOf(b, "HMFI") && Flag(b, 0x20000000);
        case 45:
            return KindOf(b, "CFIS") && Flag(b, 0x200);
        case 47:
            return Flag(b, 0x80000000u);
        case 48:
            return KindOf(b, "COPN");
        case 49:
            return spectralView && spectralView->Eyes().eyelidsOpening <= 0.0f;
        case 51:
            // KindOf has already ruled out a null slot, so the state can be read; 10 and 12 are
            // both included.
            return KindOf(l2, "HLLU") && l2->state >= 10 && l2->state <= 12;
        case 53:
            return IsViewActive(0);
        case 55:
            return fightLock.IsLocking();
        default:
            // 22 never holds; the others ask for what the hero does not have yet (context test,
            // fire near him, held inventory objects, vehicle holder, eyes control, inventory):
            // a condition on an absent behaviour, object or component is false.
            return false;
    }
}

// One signed timer per condition: above zero it is how long the condition has held, below zero how
// long it has not.
void VoskarEntity::UpdateStateTimers() {
    // Read once, so all timers advance by the same step.
    const float dt = GameFrameTime();
    for (int32_t k = 0; k < kStateCount; ++k) {
        float& t = stateTimers[k];
        if (EvaluateState(k)) {
            // A change of sign restarts from zero before the step is added. A timer at 0.8 whose
            // condition fails in a 0.02 frame becomes -0.02, not 0.78.
            if (t < 0.0f) t = 0.0f;
            t += dt;
        } else {
            if (t > 0.0f) t = 0.0f;
            t -= dt;
        }
    }
}

bool VoskarEntity::IsStateActiveFor(int32_t k, float d) const {
    // Strictly greater, and an index outside the table is never active.
    return k >= 0 && k < kStateCount && stateTimers[k] > d;
}

bool VoskarEntity::IsStateInactiveFor(int32_t k, float d) const {
    // Differs from IsSituationOff in two ways: an index outside the table counts as inactive, and
    // the limit itself is enough. With a timer of -0.5 and a time of 0.5 this is true and
    // IsSituationOff is false.
    return k < 0 || k >= kStateCount || stateTimers[k] <= -d;
}

bool VoskarEntity::IsSituationOn(int32_t id, float minTime) const {
    return id >= 0 && id < kStateCount && stateTimers[id] > minTime;
}

bool VoskarEntity::IsSituationOff(int32_t id, float minTime) const {
    // Strict, so a timer at exactly zero, as after ClearStateTimers, is neither on nor off for a
    // minimum time of 0.
    return id >= 0 && id < kStateCount && -stateTimers[id] > minTime;
}

int32_t VoskarEntity::ClearStateTimers() {
    // Forgets both directions; the next UpdateStateTimers counts each condition afresh from zero.
    for (float& t : stateTimers)
        t = 0.0f;
    return 0;
}

void VoskarEntity::SetModeUnbalanced(bool on) {
    const CBehavior* main = GetMainBehavior();
    if (!main) return;
    if (on == ((heroFlags & kHeroUnbalanced) != 0)) return;
    // Toggling is enough because the test above has established that the bit differs from the
    // wanted value.
    heroFlags ^= kHeroUnbalanced;
    // A main behaviour without an owner falls back to the hero himself.
    auto* actor = dynamic_cast<CActorEntity*>(main->owner ? main->owner : static_cast<CEntity*>(this));
    CAnimPlayer* player = actor && actor->animation && actor->animation->kind == kAnimPlayer
                              ? dynamic_cast<CAnimPlayer*>(actor->animation)
                              : nullptr;
    if (!player) return;
    // The request is queued first and then applied on layer 0. Conditions 30 and 33 look up the
    // same name in the player's request list.
    player->QueueLayerRequest("$Context", on ? 2u : 0u, 0);
    player->ApplyLayerRequest(0);
}

bool VoskarEntity::IsMainLayerReady() const {
    if (IsDead()) return false;
    // No main-layer behaviour tells its readiness yet: one that runs is ready.
    return true;
}

bool VoskarEntity::IsInCheatFlyBehaviour() const {
    const CBehavior* b = runningBehavior;
    return b && b->classDesc && b->classDesc->code == MakeClassCode("HCHE");
}

bool VoskarEntity::IsHandlingObject(const CEntity* object) const {
    const CHeroLayerBehavior* right = layerBehaviors[1];
    if (!KindOf(right, "HHDL")) return false;
    // Null asks whether he handles anything at all; a given object must also be the one in entry 1
    // of the held objects.
    return !object || (heldObjects && heldObjects->Entry(1) == object);
}

bool VoskarEntity::IsHandlingObjectMatching(const oxPhysController* object, uint64_t key) const {
    if (!object || !IsHandlingObject(nullptr) || !heldObjects) return false;
    const CEntity* held = heldObjects->Entry(1);
    // The caller knows only a physics body, so it is matched against the body of the held entity.
    if (!held || held->body != object || !IsHandlingObject(held)) return false;
    // A key of 0 accepts whichever body it is.
    if (key == 0) return true;
    // The kind is checked first because the static_cast does no check of its own; with a key, a
    // controller of another kind never matches.
    const auto* rigid =
        object->GetType() == kPhysKindRigid ? static_cast<const oxPhysControllerPureDyn*>(object) : nullptr;
    return rigid && rigid->rootBody && rigid->GetBodyHash(rigid->rootBody) == key;
}

// No handled-object behaviour keeps a use record yet: none strikes.
bool VoskarEntity::IsStrikingWithObject(const CEntity* object) const {
    (void)object;
    return false;
}

// A hand in hand state 1 or 2 uses its object; no inventory object carries a type yet, so an object given
// is never of the same type.
bool VoskarEntity::IsUsingHandObject(const CEntity* object) const {
    // Slot 2 is looked at only when slot 1 is empty: a behaviour in slot 1 with another hand state
    // gives false whatever slot 2 is doing.
    const CHeroLayerBehavior* hand = layerBehaviors[1] ? layerBehaviors[1] : layerBehaviors[2];
    if (!hand || (hand->handState != 1 && hand->handState != 2)) return false;
    return !object;
}
