// The blow with a held object (state 14): the accelerating clock, the execution window that arms the
// impact listener, the reaction to a strike on static geometry and the follow-up chosen from the record's
// transitions and events; and what the impact listener asks of the behaviour.
#include <cmath>

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/kit/phys_events.h"
#include "game/core/config/game_config.h"
#include "game/hero/actions/handling_methods.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/handled/handled_object.h"
#include "game/hero/handled/handled_selections.h"
#include "game/hero/handled/handling_records.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/data/bank_physics.h"
#include "game/physics/effects/physics_fx.h"

namespace {

// The mass above which a moving body is struck as if it were static.
constexpr float kDynamicStrikeMassLimit = 100.0f;

// The type tag is checked before the static_cast, so null and records of other types both come
// back as null. Callers rely on this as their test for whether a blow is under way.
const CPureDynBlowMovement* AsBlow(const CPureDynHandlingMovement* record) {
    return record && record->type == CPureDynHandlingMovement::kBlow
               ? static_cast<const CPureDynBlowMovement*>(record)
               : nullptr;
}

// A switch that names something to do (a root switch without a target does too).
bool SwitchGiven(const PureDynSwitchDesc& desc) {
    return desc.kind == 0 || desc.target != nullptr || desc.kind == 1;
}

// The name key the record's hit informations are filed under: the actor's name hash.
uint64_t BlowObjectNameHash(const CEntity* entity) {
    // The kind test has to come before the cast. An absent entity or one that is not an actor gets
    // key 0.
    if (!entity || !entity->IsKindOf(CActorEntity::s_ClassDesc.code)) return 0;
    return static_cast<const CActorEntity*>(entity)->GetActorNameHash();
}

}  // namespace

// Both ends belong to the window: with 0.3 and 0.5, ratios 0.3 and 0.5 hold and 0.51 does not.
bool BlowWindowHolds(const CPureDynBlowMovement& blow, float ratio) {
    return ratio >= blow.blowExecutionStartRatio && ratio <= blow.blowExecutionEndRatio;
}

// Remembered input lives in the record's transitions, not in the behaviour, so it outlasts the
// blow that gathered it until this clears it.
void ClearBlowPendingActions(CPureDynBlowMovement& blow) {
    for (int32_t i = 0; i < blow.transitions.count; ++i) {
        blow.transitions.items[i].pending = nullptr;
        blow.transitions.items[i].pendingValue = 0.0f;
    }
}

// Picks the switch to follow for the clock step from r0 to r1, or null to let the blow run on.
// Matched input beats everything else, and the highest value wins. Without it, a timed event that
// needs no input beats a transition's default. The call also writes to the record, since input
// that comes early is stored in its transitions for later steps.
const PureDynSwitchDesc* ChooseBlowFollowUp(CPureDynBlowMovement& blow, float r0, float r1, uint32_t word) {
    const PureDynSwitchDesc* chosen = nullptr;
    float best = 0.0f, bestEnd = 0.0f;
    bool won = false;
    // The clock may go back (r0 > r1): a ratio then counts as reached up to r0.
    const auto reached = [r0, r1](float x) { return r0 > r1 ? x <= r0 : x <= r1; };
    for (int32_t i = 0; i < blow.transitions.count; ++i) {
        PureDynBlowTransition& t = blow.transitions.items[i];
        const bool open =
            r0 != r1 ? t.startRecRatio <= r1 && r0 < t.endRatio : !(t.endRatio < r1 && r1 < t.startRecRatio);
        if (!open) continue;
        const PureDynInputSwitch* match = nullptr;
        const float value = FindBestInputSwitch(t.onInput, word, match);
        // Only a stronger match replaces the stored one, so a later weak or empty input word does
        // not erase an earlier press.
        if (match && value > t.pendingValue) {
            t.pending = &match->switchDesc;
            t.pendingValue = value;
        }
        // Input is recorded before this test, which lets it be given early. With startRecRatio
        // 0.2, startExeRatio 0.5 and endRatio 0.8, a press at 0.3 is stored and is taken up on the
        // step that brings r1 to 0.5.
        if (!reached(t.startExeRatio)) continue;
        // The comparison is strict, so of two equal values the earlier transition keeps its place.
        if (t.pending && t.pendingValue > best) {
            chosen = t.pending;
            best = t.pendingValue;
            // From here on neither defaults nor events without input can displace the choice. A
            // default chosen before this point is simply overwritten.
            won = true;
        } else if (!won && t.endRatio > bestEnd && reached(t.endRatio) && SwitchGiven(t.defaultSwitch)) {
            chosen = &t.defaultSwitch;
            bestEnd = t.endRatio;
        }
    }
    // Events compete with the transitions' result, so best and won carry over from the loop above.
    for (int32_t i = 0; i < blow.events.count; ++i) {
        const PureDynTimedEvent& e = blow.events.items[i];
        const float at = e.timeRatio;
        // The start of the step is excluded and its end included, so an event at 0.4 fires on the
        // step 0.38 to 0.40 and not again on 0.40 to 0.42. A standing clock fires only an event
        // exactly at its ratio, and a clock going back fires none.
        if (!((r0 < at && at <= r1) || (at == r0 && r0 == r1))) continue;
        if (e.event.input != 0) {
            const float value = MatchInputWord(e.event.input, word);
            if (value != 0.0f && value > best) {
                chosen = &e.event.switchDesc;
                best = value;
                won = true;
            }
        } else if (!won) {
            // This replaces a transition's default, and when several such events fall in one step
            // the last in the list stays.
            chosen = &e.event.switchDesc;
        }
    }
    return chosen;
}

// Half a sine wave: nothing at either end, 0.8 at ratio 0.5 and about 0.57 at 0.25. The negated
// test also sends NaN to zero.
float BlowSwingReach(float ratio) {
    constexpr float kReach = 0.8f;
    if (!(ratio > 0.0f) || ratio >= 1.0f) return 0.0f;
    return kReach * std::sin(kPi * ratio);
}

// ---- The state ------------------------------------------------------------------------------------------

void CHeroHandledObjectBehavior::EnterBlow(int32_t next, int32_t old) {
    (void)next, (void)old;
    // The current speed becomes the ceiling and acceleration restarts from zero, so no values from
    // an earlier state carry into this blow.
    clockMaxSpeed = clockSpeed;
    clockAcceleration = 0.0f;
    // While this is false UpdateBlow does not activate the impact listener, which puts activation
    // off to the second update of a specialised blow.
    blowStarted = false;
    const CPureDynBlowMovement* blow = AsBlow(currentRecord);
    if (blow && blow->specialised)
        if (const VoskarEntity* hero = Hero()) heroMatrixAtBegin = hero->worldMatrix;
}

void CHeroHandledObjectBehavior::LeaveBlow(int32_t old, int32_t next) {
    (void)old;
    // UpdateBlow raises kHandPoses on each specialised step, so it must be dropped here or it
    // would remain set in the next state.
    flags &= ~(kHandPoses | kRootStopped);
    CHeldObjectImpactListener& impacts = HeldImpactListener();
    impacts.Deactivate();
    impacts.armed = false;
    // A blow that goes on into another blow keeps the combat it is part of.
    if (next != kBlow)
        if (VoskarEntity* hero = Hero()) hero->m_Fight.ResetCombat();
}

// Plays the blow again without a change of state. Passing s as both old and next keeps the combat
// going when s is kBlow, while the leave and enter steps still switch the listener off and reset
// blowStarted.
void CHeroHandledObjectBehavior::RestartBlow(int32_t s) {
    flags &= ~(kMayEnd | kCleared8 | kHitTaken);
    hasPendingAction = false;
    pendingActionRatio = 0.0f;
    LeaveBlow(s, s);
    EnterBlow(s, s);
}

void CHeroHandledObjectBehavior::UpdateBlow() {
    const uint32_t word = SampleInput();
    // kCleared8 is still the value left by the previous update here, as the window test further
    // down runs after the clock has moved. A change in it therefore reaches the clock one update
    // later.
    DriveAnimClock((flags & kCleared8) != 0, true);
    if (animMode == 1) return;
    // The const is cast away because ChooseBlowFollowUp stores pending input in the record.
    auto* blow = const_cast<CPureDynBlowMovement*>(AsBlow(currentRecord));
    // Times become fractions of the animation: with a duration of 2, going from 0.5 to 0.6 gives
    // r0 0.25 and r1 0.3. Without an animation or a positive duration both stay 0, which avoids a
    // division by zero. A negative previous time also counts as 0.
    const float span = currentAnim && currentAnim->duration > 0.0f ? currentAnim->duration : 0.0f;
    const float r0 = span > 0.0f && previousAnimTime >= 0.0f ? previousAnimTime / span : 0.0f;
    const float r1 = span > 0.0f ? animTime / span : 0.0f;
    if (!blow) return;
    CHeldObjectImpactListener& impacts = HeldImpactListener();
    CEntity* object = HeldEntity();
    if (object && g_GameConfig.Debug.LogHeroStates) {
        Mat44 at;
        GetHeldObjectMatrix(at);
        ObjectLog().Message("Handled %s: blow at %.2f, object at (%.2f, %.2f, %.2f)%s\n", object->name,
                            static_cast<double>(r1), at.r[3].x, at.r[3].y, at.r[3].z,
                            impacts.IsActive() ? ", strikes watched" : "");
    }
    if (blow->specialised) {
        if (!BlowWindowHolds(*blow, r1)) {
            impacts.armed = false;
            flags &= ~kCleared8;
        } else {
            // The flag needs a hit information filed under the held object's name, whereas the
            // listener is armed in the window for any object.
            if (object && FindObjectHitInfo(blow->objectHitInfos, BlowObjectNameHash(object)))
                flags |= kCleared8;
            impacts.armed = true;
        }
        flags |= kHandPoses;
        // Activation and arming are separate: the listener is activated from the second update on,
        // but armed only while the window holds.
        if (blowStarted && object) impacts.Activate(true, &g_PhysicsManager);
        blowStarted = true;
        // A strike on static geometry ends the blow once enough of it has played.
        if (object && impacts.staticImpact && r1 > blow->minPlayRatioBeforeImpact) {
            flags &= ~kRootStopped;
            // The record's own reaction comes first. Failing that, the hand returns to the
            // analogic record it came from, and otherwise it falls back to the root action.
            if (blow->onImpactOnStatic.onImpact && SwitchGiven(*blow->onImpactOnStatic.onImpact)) {
                PerformAction(HandActionFromSwitch(*blow->onImpactOnStatic.onImpact));
            } else if (previousRecord && previousRecord->type == CPureDynHandlingMovement::kAnalogic) {
                CHandAction analog;
                analog.kind = 4;
                analog.record = previousRecord;
                analog.startFraction = 1.0f;
                analog.firstDelay = 0.4f;
                analog.analogScale = 1.0f;
                PerformAction(analog);
            } else {
                StartRootAction(0.25f);
            }
            // Leaving here keeps the follow-up choice below from performing a second action in the
            // same update.
            return;
        }
    }
    if (const PureDynSwitchDesc* next = ChooseBlowFollowUp(*blow, r0, r1, word))
        PerformAction(HandActionFromSwitch(*next));
}

// ---- What the impact listener asks ----------------------------------------------------------------------

bool CHeroHandledObjectBehavior::ImpactReported() const {
    return (HeldImpactListener().flags & CHeldObjectImpactListener::kImpactRecorded) != 0;
}

bool CHeroHandledObjectBehavior::TestAttachment(const oxPhysCollisionInfo& info, float contactTime) {
    VoskarEntity* hero = Hero();
    auto* method = hero ? static_cast<CHandlingMethod*>(hero->heldHandling) : nullptr;
    // Without a hero or a handling method there is no zone to test, and the answer is true.
    if (!method) return true;
    return method->TestNoHitZone(HeldEntity(), info.position, contactTime);
}

// Shared lookup behind the four questions below. It gives null outside a blow or with an empty
// hand, and each caller turns that into its own neutral answer.
const PureDynImpactDesc* CHeroHandledObjectBehavior::ImpactDescOf(const kit::WorldObject* struck,
                                                                  oxPhysController* controller) const {
    const CPureDynBlowMovement* blow = AsBlow(currentRecord);
    if (!blow || !HeldEntity()) return nullptr;
    CPhysBodyRef ref;
    ref.controller = controller;
    // Only a world object of kind kBody may be cast to a body. Anything else is described by its
    // controller alone.
    ref.rigidBody = struck && struck->GetKind() == kit::WorldObject::Kind::kBody
                        ? static_cast<kit::Body*>(const_cast<kit::WorldObject*>(struck))
                        : nullptr;
    return SelectImpactDesc(*blow, HeldEntity(), ref, kDynamicStrikeMassLimit, false);
}

float CHeroHandledObjectBehavior::ImpulseForHitObjects(const kit::WorldObject* struck,
                                                       oxPhysController* controller) {
    const PureDynImpactDesc* desc = ImpactDescOf(struck, controller);
    return desc ? desc->impulseForHitObjects : 0.0f;
}

float CHeroHandledObjectBehavior::ImpulseForHandled(const kit::WorldObject* struck,
                                                    oxPhysController* controller) {
    const PureDynImpactDesc* desc = ImpactDescOf(struck, controller);
    return desc ? desc->impulseForHandled : 0.0f;
}

bool CHeroHandledObjectBehavior::IsRelationKind1(const kit::WorldObject* struck,
                                                 oxPhysController* controller) {
    const PureDynImpactDesc* desc = ImpactDescOf(struck, controller);
    return desc && desc->impactKind == 1;
}

bool CHeroHandledObjectBehavior::AllowsRelationKind2(const kit::WorldObject* struck,
                                                     oxPhysController* controller) {
    // Outside a blow this answers true, unlike IsRelationKind1, which answers false there. During
    // a blow, a missing description makes both false.
    if (!AsBlow(currentRecord)) return true;
    const PureDynImpactDesc* desc = ImpactDescOf(struck, controller);
    return desc && desc->impactKind == 2;
}

void CHeroHandledObjectBehavior::PlayImpactEffect(const CHeldImpactRecord& record) {
    // The strength is the length of the held object's impulse vector: (3, 0, 4) gives 5.
    const float intensity =
        std::sqrt(record.heldImpulse.x * record.heldImpulse.x + record.heldImpulse.y * record.heldImpulse.y +
                  record.heldImpulse.z * record.heldImpulse.z);
    CPhysicsImpactEvent event;
    event.position = record.point;
    // The recorded normal is reversed for the effect, where side 0 is the held object and side 1
    // the struck one.
    event.normal = {-record.normal.x, -record.normal.y, -record.normal.z, 0.0f};
    event.strength = intensity;
    event.mass = record.struckMass;
    event.sides[0].entity = HeldEntity();
    event.sides[0].bank = HeldEntity() ? HeldEntity()->bank : nullptr;
    event.sides[0].mass = record.heldMass;
    // Two material ids share one word, the held object's in the low 16 bits and the struck one's
    // in the high 16. 0x00050002 gives 2 here and 5 for side 1.
    event.sides[0].material = static_cast<int32_t>(record.materialIds & 0xFFFFu);
    // A strike without a controller leaves side 1 with no entity or bank, but its mass and
    // material are still passed on.
    auto* struck =
        record.struckController ? static_cast<CEntity*>(record.struckController->ownerEntity) : nullptr;
    event.sides[1].entity = struck;
    event.sides[1].bank = struck ? struck->bank : nullptr;
    event.sides[1].mass = record.struckMass;
    event.sides[1].material = static_cast<int32_t>(record.materialIds >> 16);
    g_PhysicsFXManager.PlayImpact(event, false);
}

void CHeroHandledObjectBehavior::OnBodyStruck(const CHeldImpactRecord& record) {
    // Fixed and keyframed bodies are left out, so only a freely moving body has its next rest
    // reported.
    if (record.struck && !record.struck->IsFixedOrKeyframed()) BankPhysicsReportNextRest(*record.struck);
}

void CHeroHandledObjectBehavior::OnImpactsApplied(int32_t records) {
    if (!g_GameConfig.Debug.LogHeroStates) return;
    ObjectLog().Message("Handled impacts: %d records, budget %.2f\n", records,
                        static_cast<double>(HeldContactListener().budget));
}

void CHeroHandledObjectBehavior::UpdateContactListeners(float frameTime) {
    if (listenersAttached) HeldContactListener().Update(frameTime);
}
