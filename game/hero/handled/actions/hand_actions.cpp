// The handled object's actions: the switch of the handler's data performed into a state with its animation
// clock, the pad input decoded for the held object, the per-state work of the hold, the timed hold, the
// analog move and settle, the use, and the throw with its launch.
#include <cmath>

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/platform/contract.h"
#include "game/characters/animation/player/anim_graph_sample.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/core/config/game_config.h"
#include "game/core/input/input_actions.h"
#include "game/core/input/input_config.h"
#include "game/core/progress/options.h"
#include "game/hero/actions/handling_methods.h"
#include "game/hero/actions/hero_actions.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/handled/handled_object.h"
#include "game/hero/handled/handling_records.h"
#include "game/hero/handled/held_listeners.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/messages/hit_info.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/manager/physics_manager.h"

namespace {

// The input id occupies bits 17 to 24 of the input word, and the other bits pass through
// WithInputId unchanged.
constexpr uint32_t kInputIdShift = 17;
constexpr uint32_t kInputIdMask = 0xFFu << kInputIdShift;

// A new id replaces the old one, so the last call wins. The id must fit in eight bits, because it
// is not masked and a larger one would spill into the bits above. Id 16 becomes 0x200000.
uint32_t WithInputId(uint32_t word, uint32_t id) {
    return (word & ~kInputIdMask) | (id << kInputIdShift);
}

bool PadPressed(const CInputConfig* config, int32_t action) {
    return config && config->IsActionPressed(action);
}
bool PadHeld(const CInputConfig* config, int32_t action) {
    return config && config->GetAction(action).IsDown();
}

// Either alternative control scheme (a pad or a joystick as the device of the options).
bool HandAlternativeScheme() {
    return (g_Options.flags & (kOptionFlagPad | kOptionFlagJoystick)) != 0;
}

// The cast is unchecked: heldHandling must point to a CHandlingMethod or be null. Callers must
// expect null.
const CHandlingMethod* HeldMethod(const VoskarEntity* hero) {
    return hero ? static_cast<const CHandlingMethod*>(hero->heldHandling) : nullptr;
}

}  // namespace

// The kind decides which fields of the switch carry meaning, and the rest keep the defaults of
// CHandAction. Kind 1 brings only a speed, kind 2 brings an angle range with two delays, and the
// others bring one delay, to which kind 4 adds its analog settings below.
CHandAction HandActionFromSwitch(const PureDynSwitchDesc& desc) {
    CHandAction action;
    action.kind = desc.kind;
    action.record = desc.target;
    if (desc.kind == 2) {
        action.startFraction = desc.start;
        action.octant = static_cast<uint32_t>(desc.refCardinal);
        action.fromAngle = desc.minAngle;
        action.toAngle = desc.maxAngle;
        action.firstDelay = desc.bestDuration;
        action.secondDelay = desc.worstDuration;
        action.value = desc.nextSpeed;
    } else if (desc.kind == 1) {
        action.value = desc.nextSpeed;
    } else {
        action.firstDelay = desc.bestDuration;
    }
    if (desc.kind == 4) {
        action.analogOctant = static_cast<uint32_t>(desc.cardinal);
        action.analogScale = desc.cardinalLength;
        action.analogLock = desc.cardinalGuarantee ? 1 : 0;
    }
    return action;
}

// The delay depends on how far the stick points from the centre of the action's octant: firstDelay
// near the centre, secondDelay far from it, and a straight blend between. Whenever no angle can be
// judged, firstDelay is the answer.
float HandActionStartDelay(const CHandAction& action, const Vec4& direction) {
    // Octants count from 1, so octant 3 asks for mask bit 2. Zero means that the action names
    // none.
    if (action.octant == 0 || action.octant > 8) return action.firstDelay;
    float centre = 0.0f;
    Vec4 axis = kVec4Zero;
    if (!OctantMaskCentre(1u << (action.octant - 1), centre, axis)) return action.firstDelay;
    // Only the horizontal direction counts. A stick at rest has no direction, and returning here
    // also avoids dividing by zero.
    const float length = std::sqrt(direction.x * direction.x + direction.z * direction.z);
    if (length <= 0.0001f) return action.firstDelay;
    float c = (direction.x * axis.x + direction.z * axis.z) / length;
    // Rounding can push the cosine slightly past 1, for which acos would give NaN.
    c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
    const float angle = std::acos(c);
    // The second test catches an empty or reversed range before it can become a zero divisor
    // below.
    if (angle <= action.fromAngle || action.toAngle <= action.fromAngle) return action.firstDelay;
    if (angle >= action.toAngle) return action.secondDelay;
    // With a range from 0.5 to 1.5 and delays of 0.1 and 0.3, an angle of 1.0 gives t = 0.5 and a
    // delay of 0.2.
    const float t = (angle - action.fromAngle) / (action.toAngle - action.fromAngle);
    return action.firstDelay + t * (action.secondDelay - action.firstDelay);
}

// ---- The animation clock -------------------------------------------------------------------------------

void CHeroHandledObjectBehavior::StartAnimClock(const CPureDynHandlingMovement* timing, float startFraction,
                                                float delay) {
    // Without a record the clock goes idle: AdvanceAnimClock then does nothing and the ratios read
    // 0.
    if (!timing) {
        currentAnim = nullptr;
        animMode = 0;
        return;
    }
    currentAnim = timing;
    // Records without a duration carry a negative one, which is taken as 0 so that the clock
    // doesn't start at a negative time.
    const float duration = timing->duration > 0.0f ? timing->duration : 0.0f;
    // startFraction is the part already behind: a duration of 2 with 0.25 starts at 0.5 and leaves
    // a span of 1.5.
    clockSpan = duration - duration * startFraction;
    animTime = duration * startFraction;
    previousAnimTime = -1.0f;
    delayCounter = 0.0f;
    delayLength = delay;
    // Mode 1 waits out the delay and mode 0 runs. The clock's speed is not touched here, so the
    // caller sets it.
    animMode = delay != 0.0f ? 1u : 0u;
}

void CHeroHandledObjectBehavior::AdvanceAnimClock(float dt) {
    if (!currentAnim || dt <= 0.0f) return;
    if (animMode == 0) {
        previousAnimTime = animTime;
        animTime += clockSpeed * dt;
        return;
    }
    // The delay runs at the clock's speed too, so a faster action also starts sooner.
    delayCounter += clockSpeed * dt;
    if (delayCounter >= delayLength) {
        previousAnimTime = animTime;
        // The part of the step beyond the delay goes to the animation. With a delay of 0.10 and a
        // counter reaching 0.12, the animation begins 0.02 in, so no time is lost at the change.
        animTime += delayCounter - delayLength;
        animMode = 0;
        delayCounter = 0.0f;
    }
}

// While the delay runs the ratio is negative and climbs from -1 to 0. With 0.05 of 0.2 passed it
// is 0.25 - 1 = -0.75. Callers can thus tell waiting from playing by the sign.
float CHeroHandledObjectBehavior::AnimClockRatio() const {
    if (animMode == 1) return (delayLength != 0.0f ? delayCounter / delayLength : 0.0f) - 1.0f;
    return RunningClockRatio();
}

float CHeroHandledObjectBehavior::RunningClockRatio() const {
    // A record without a "Duration" of its own (-1) has no ratio, as one of 0.
    if (animMode != 0 || !currentAnim || currentAnim->duration <= 0.0f) return 0.0f;
    // Not clamped: once the clock has run past the duration the ratio is above 1.
    return animTime / currentAnim->duration;
}

// Both the hand's layer and the clock must have finished. A record without a duration leaves the
// decision to the layer alone, and a delay still running counts as not ended.
bool CHeroHandledObjectBehavior::ActionAnimationEnded() const {
    if (!HandLayerEnded()) return false;
    if (!currentAnim || currentAnim->duration <= 0.0f) return true;
    return animMode == 0 && animTime >= currentAnim->duration;
}

// Hands the clock's position to the hand's layer and, on request, stops at an impact. The clock is
// not moved forward here, as AdvanceAnimClock does that.
void CHeroHandledObjectBehavior::DriveAnimClock(bool stopAtImpact, bool accelerate) {
    const float dt = GameFrameTime();
    if (accelerate) {
        // The acceleration itself grows by 30 per second, so the speed rises slowly at first and
        // then steeply up to clockMaxSpeed. From rest, a frame of 0.1 seconds gives an
        // acceleration of 3 and a speed of 0.3.
        clockAcceleration += 30.0f * dt;
        const float speed = clockSpeed + clockAcceleration * dt;
        clockSpeed = speed < clockMaxSpeed ? speed : clockMaxSpeed;
    }
    VoskarEntity* hero = Hero();
    CAnimPlayer* player = hero ? hero->Player() : nullptr;
    // Read before the impact handling below can set the clock back, so the phase sent to the layer
    // is that of the time before the rewind.
    const float ratio = AnimClockRatio();
    if (stopAtImpact && ImpactReported()) {
        // The clock goes back to the moment of the first contact, and the held body to where it touched.
        CHeldObjectImpactListener& impacts = HeldImpactListener();
        // Without a recorded best contact the clock only returns to the previous time.
        float t = previousAnimTime;
        if ((impacts.flags & CHeldObjectImpactListener::kBestContact) &&
            impacts.bestValue != CHeldBodyMemory::kNever) {
            t -= impacts.bestValue;
            previousAnimTime = t;
            if (impacts.heldController) {
                // The physics body and the entity's matrix are set to the same pose, or the drawn
                // object and its body would be apart until the next update.
                impacts.heldController->SetTransform(impacts.bestPose);
                if (CEntity* object = HeldEntity()) object->worldMatrix = impacts.bestPose;
            }
        }
        animTime = t;
        // The run-up is lost with the impact, so the clock has to gain speed again from zero.
        if (accelerate) clockSpeed = clockAcceleration = 0.0f;
        flags |= kRootStopped;
    }
    // A negative ratio means the start delay is still running, and the layer's phase is then left
    // alone.
    if (player && ratio >= 0.0f && !HandLayerEnded()) player->SetLayerPhase(layerId, ratio);
}

// ---- Actions -------------------------------------------------------------------------------------------

void CHeroHandledObjectBehavior::PerformAction(const CHandAction& action) {
    // The one place where an action takes effect: the kind selects a record and a state, the clock
    // is started on the record, and the state is requested with its animation. Every refusal
    // returns before the clock or the state is touched.
    if (!handler) return;
    Vec4 direction = kVec4Zero;
    if (const VoskarEntity* hero = Hero()) {
        const Vec4 d = hero->GetPrimaryMoveDirection();
        const float m = hero->GetPrimaryMoveMagnitude();
        // The stick's direction is weighted by its deflection, so a released stick becomes a zero
        // vector and HandActionStartDelay falls back to the first delay.
        direction = {d.x * m, 0.0f, d.z * m, 0.0f};
    }
    const float delay = HandActionStartDelay(action, direction);
    const CPureDynHandlingMovement* record = nullptr;
    int32_t next = -1;
    float speedFactor = 1.0f;
    switch (action.kind) {
        case 0:
            record = handler->root.movement;
            next = kHold;
            break;
        case 1:
            // Only the speed changes: the record, the state and the clock's position all stay as
            // they are.
            clockSpeed = action.value;
            return;
        case 2:
            record = action.record;
            next = kBlow;
            speedFactor = action.value;
            break;
        case 3:
            record = action.record;
            next = kTimedHold;
            break;
        case 4:
            if (GetPartnerMode5Flag()) return;
            record = action.record;
            next = kAnalogMove;
            break;
        case 5:
            record = action.record;
            next = kThrow;
            break;
        case 6:
            record = handler->action.movement;
            next = kUse;
            break;
        default:
            return;
    }
    if (!record) {
        // A switch whose target did not resolve would leave the state without a record.
        ObjectLog().Error("Handled %s: action of kind %d has no record, not performed\n",
                          CodeTextOf(classDesc ? classDesc->code : 0).text, action.kind);
        return;
    }
    // Only a real change moves the current record to previousRecord. Performing the same record
    // twice would otherwise lose the one before it.
    if (record != currentRecord) {
        previousRecord = currentRecord;
        currentRecord = record;
    }
    // The pending actions live in the record itself, hence the const_cast. Cleared here, they
    // can't carry over from an earlier run of the same blow.
    if (action.kind == 2 && record->type == CPureDynHandlingMovement::kBlow)
        ClearBlowPendingActions(
            *const_cast<CPureDynBlowMovement*>(static_cast<const CPureDynBlowMovement*>(record)));
    // Taken before RequestState, while state still names the old state. A blow that follows a blow
    // would stay in the same state, so it is restarted explicitly.
    const bool restart = action.kind == 2 && state == kBlow;
    StartAnimClock(record, action.startFraction, delay);
    // Set after StartAnimClock, which leaves the speed of the earlier action standing. Only kind 2
    // brings a factor, and the others run at the plain scale.
    clockSpeed = scale * speedFactor;
    // A record with all id bits set names no animation and is translated to kNoAnim.
    const int64_t anim = record->anim == ~0ull ? kNoAnim : static_cast<int64_t>(record->anim);
    // Blows, throws and uses always take root index 0. The root, timed hold and analog move use
    // the index of their record.
    const int32_t rootIndex = action.kind == 2 || action.kind >= 5 ? 0 : record->animRootIndex;
    if (restart) RestartBlow(kBlow);
    RequestState(next, anim, rootIndex);
}

// Goes back to the plain hold. A start fraction of 1 puts the clock at the end of the root record,
// so with a duration of 2 it begins at 2 and nothing is left to play once the delay is over.
void CHeroHandledObjectBehavior::StartRootAction(float delay) {
    CHandAction root;
    root.kind = 0;
    root.startFraction = 1.0f;
    root.firstDelay = delay;
    PerformAction(root);
}

// Bit 0x8 of the current record forbids letting go at once. Without a record the release is
// immediate.
void CHeroHandledObjectBehavior::UpdateDropAtOnce() {
    const bool keep = currentRecord && (currentRecord->flags & 0x8);
    flags = keep ? flags & ~kReleaseAtOnce : flags | kReleaseAtOnce;
}

// Builds the frame's input word from the stick and the buttons and stores it in inputWord. It also
// refreshes the partner, hand-over and release flags, so it is meant to run once per update.
// Without a pad the stick's word alone is returned and those flags stay as they were.
uint32_t CHeroHandledObjectBehavior::SampleInput() {
    VoskarEntity* hero = Hero();
    uint32_t word = stick.full ? lastStickWord : 0u;
    const CInputConfig* pad = hero ? hero->inputConfig : nullptr;
    if (!pad) return inputWord = word;
    const float dt = GameFrameTime();
    // A use held for more than a second and a half becomes its own input.
    if ((word & 0x10u) && (word & 0xC00u)) {
        // Both bit groups must stay set without a break, since a single frame without them puts
        // the timer back to zero.
        useTimer += dt;
        if (useTimer > 1.5f) word = WithInputId(word, 16);
    } else {
        useTimer = 0.0f;
    }
    const bool alternative = HandAlternativeScheme();
    SetPartnerFlag4(PadHeld(pad, PL_ACTION_LOCK_TARGET));
    SetHandOverFlag(MayMoveWhileHolding() && PadHeld(pad, PL_ACTION_RUN_ENABLE));
    // The buttons are tested in rising order of priority, because each one replaces the id before
    // it. If enter, leave and use are pressed in one frame, the use's id 2 remains.
    if (PadPressed(pad, PL_ACTION_ACTION_ENTER)) word = WithInputId(word, 4);
    if (PadPressed(pad, PL_ACTION_ACTION_LEAVE)) {
        UpdateDropAtOnce();
        word = WithInputId(word, 8);
    } else {
        // The immediate release holds only for the frame of the press, unless a use below decides
        // it anew.
        flags &= ~kReleaseAtOnce;
    }
    if (const CEntity* object = HeldEntity()) {
        (void)object;
        // The use input: the handle action with the default scheme, the launch action with the others.
        const bool use = PadPressed(pad, alternative ? PL_ACTION_OBJECT_LAUNCH : PL_ACTION_OBJECT_HANDLE);
        // An object without a handling method counts as usable. Only a method that says otherwise
        // blocks the use.
        const CHandlingMethod* method = HeldMethod(hero);
        if (use && (!method || method->usable)) {
            UpdateDropAtOnce();
            word = WithInputId(word, 2);
        }
    }
    return inputWord = word;
}

// ---- Per-state work ------------------------------------------------------------------------------------

void CHeroHandledObjectBehavior::UpdateHold() {
    // Sampled even while the start delay runs, so the flags and timers behind the word stay
    // current.
    const uint32_t word = SampleInput();
    // During the start delay the hold may not end, and the handler's bone link is not yet made the
    // active one.
    if (animMode != 1) {
        flags |= kMayEnd;
        if (handler) const_cast<CPureDynHandlingHandler*>(handler)->activeBoneLink = handler->boneLink;
    }
    if (currentRecord && currentRecord->type == CPureDynHandlingMovement::kInput && animMode != 1) {
        // The type test above is what makes this cast valid. The same pattern guards each record
        // cast in the states below.
        const auto* input = static_cast<const CPureDynInputMovement*>(currentRecord);
        const PureDynInputSwitch* best = nullptr;
        if (FindBestInputSwitch(input->onInput, word, best) > 0.0f && best) {
            if (g_GameConfig.Debug.LogHeroStates)
                ObjectLog().Message("Handled %s: input 0x%08X performs an action of kind %d\n",
                                    HeldEntity() ? HeldEntity()->name : "(gone)", word,
                                    best->switchDesc.kind);
            PerformAction(HandActionFromSwitch(best->switchDesc));
            // Performing the action may have replaced currentRecord and requested another state,
            // so nothing more is done with the hold in this frame.
            return;
        }
    }
    if (!g_GameConfig.Debug.LogHeroStates) return;
    // Once a second of the hold: where the held body is against the hand's bone link.
    const int32_t seconds = static_cast<int32_t>(stateTime);
    // Whole seconds are compared, so at 3.7 seconds the line for 3 has been written and the next
    // one comes at 4.
    if (seconds <= holdSecondsLogged) return;
    holdSecondsLogged = seconds;
    Mat44 held, bone;
    GetHeldObjectMatrix(held);
    if (!HandBoneWorldMatrix(bone)) return;
    const CEntity* object = HeldEntity();
    ObjectLog().Message("Handled %s: held %d s at (%.2f, %.2f, %.2f), bone link at (%.2f, %.2f, %.2f)\n",
                        object ? object->name : "(gone)", seconds, held.r[3].x, held.r[3].y, held.r[3].z,
                        bone.r[3].x, bone.r[3].y, bone.r[3].z);
}

void CHeroHandledObjectBehavior::UpdateTimedHold() {
    // Unlike the plain hold, this state keeps a chosen action until the start delay is over, so an
    // input given early isn't lost.
    const uint32_t word = SampleInput();
    if (animMode != 1) flags |= kMayEnd;
    if (!currentRecord || currentRecord->type != CPureDynHandlingMovement::kKeep) return;
    const auto* keep = static_cast<const CPureDynKeepMovement*>(currentRecord);
    // While the keep input is held the state's time starts again, which puts the time-out off for
    // as long as the button stays down.
    if (keep->keepInput != 0 && InputConditionHolds(keep->keepInput, keep->keepInput, word)) stateTime = 0.0f;
    const PureDynInputSwitch* best = nullptr;
    const float score = FindBestInputSwitch(keep->onInput, word, best);
    if (score > 0.0f && best) {
        // A later match replaces an earlier one even if its score is lower, so the newest input
        // counts.
        pendingAction = HandActionFromSwitch(best->switchDesc);
        hasPendingAction = true;
        pendingActionRatio = score;
    }
    if (!(flags & kMayEnd)) return;
    if (hasPendingAction) {
        // Cleared before the action is performed, so it can't run a second time in a later frame.
        hasPendingAction = false;
        PerformAction(pendingAction);
    } else if (keep->duration > 0.0f && stateTime > keep->duration) {
        // Reached only when no input waits, so an input given in the same frame wins over the
        // time-out. A duration of 0 or less never times out.
        PerformAction(HandActionFromSwitch(keep->keepTimeOut));
    }
}

// ---- Blends of the hero's graph -------------------------------------------------------------------------

int32_t CHeroHandledObjectBehavior::CountAnalogInputs() const {
    // The count comes from the graph itself, evaluated with the variables of both lists. Without a
    // player or a graph it is 0, and UpdateAnalogBlend then refuses to run.
    const VoskarEntity* hero = Hero();
    const CAnimPlayer* player = hero ? hero->Player() : nullptr;
    if (!player || !player->HasGraph()) return 0;
    // The graph reads the first list with the second over it.
    CAnimVarList variables;
    variables.Merge(player->requestList);
    variables.Merge(player->frameList);
    return AnimGraphSourceCount(player->graph, &variables, 1);
}

bool CHeroHandledObjectBehavior::UpdateAnalogBlend(const Vec4& input, bool immediate, float turnRate,
                                                   float riseRate, float fallRate) {
    const int32_t n = CountAnalogInputs();
    VoskarEntity* hero = Hero();
    CAnimPlayer* player = hero ? hero->Player() : nullptr;
    // The count must fit the set of blend variables. Outside 1 to kAnalogBlendVariables nothing is
    // written and the caller gets false.
    if (!player || n < 1 || n > kAnalogBlendVariables) return false;
    const auto* record = currentRecord && currentRecord->type == CPureDynHandlingMovement::kAnalogic
                             ? static_cast<const CPureDynAnalogicMovement*>(currentRecord)
                             : nullptr;
    // The octant bits start at bit 5 of the input word, so the shift brings the first one to bit
    // 0: a mask of 0x80 becomes 4. Without an analog record the mask is empty.
    const CAnalogSector sector =
        AnalogSectorFromMask(record ? (record->keepOctanZone & kInputOctantMask) >> 5 : 0);
    CAnalogBlendInput in;
    in.stick = input;
    in.count = n;
    in.immediate = immediate;
    in.turnRate = turnRate;
    in.riseRate = riseRate;
    in.fallRate = fallRate;
    in.frameTime = GameFrameTime();
    in.inertia = handler ? handler->inertia : nullptr;
    return EvaluateAnalogBlend(analog, &player->frameList, in, sector);
}

void CHeroHandledObjectBehavior::UpdateHeavyWalkBlendNow() {
    VoskarEntity* hero = Hero();
    CAnimPlayer* player = hero ? hero->Player() : nullptr;
    // Only handlers of moving type 1 have this blend, and for others the graph's variables are
    // left alone.
    if (!player || !handler || handler->moving.movingDynType != 1) return;
    const Vec4 direction = hero->GetPrimaryMoveDirection();
    const float amount = hero->GetPrimaryMoveMagnitude();
    // The deflection decides only whether there is a direction at all. It doesn't scale the
    // vector, so a light push and a full one give the same targets.
    const Vec4 stick = amount > 0.0f ? direction : kVec4Zero;
    float targets[8];
    HeavyWalkTargets(stick, hero->worldMatrix.r[2], targets);
    UpdateHeavyWalkBlend(player->frameList, targets, GameFrameTime());
}

void CHeroHandledObjectBehavior::UpdateSwitchSide() {
    VoskarEntity* hero = Hero();
    CAnimPlayer* player = hero ? hero->Player() : nullptr;
    if (!player || !useTarget) return;
    float weights[6];
    bool right = false;
    // If no weights can be worked out, the graph keeps the values it already has.
    if (!SwitchSideWeights(hero->worldMatrix.r[3], hero->worldMatrix.r[2], useTarget->worldMatrix.r[3],
                           weights, right))
        return;
    for (int32_t k = 0; k < 6; ++k)
        player->frameList.SetFloat(kSwitchSideBlendNames[k], weights[k]);
}

void CHeroHandledObjectBehavior::UpdateAnalogMove() {
    const uint32_t word = SampleInput();
    if (animMode != 1) flags |= kMayEnd;
    if (!currentRecord || currentRecord->type != CPureDynHandlingMovement::kAnalogic) return;
    // This local hides the member of the same name, which holds the state of the blend and is what
    // UpdateAnalogBlend works on.
    const auto* analog = static_cast<const CPureDynAnalogicMovement*>(currentRecord);
    if (const VoskarEntity* hero = Hero()) {
        const Vec4 d = hero->GetPrimaryMoveDirection();
        const float m = hero->GetPrimaryMoveMagnitude();
        // The blend follows the stick from the first frame, even during the start delay. Only the
        // choice of the next action has to wait for kMayEnd.
        UpdateAnalogBlend({d.x * m, 0.0f, d.z * m, 0.0f}, false, analog->angularVelocityMax,
                          analog->linearVelocityIncrease, analog->linearVelocityDecrease);
    }
    const PureDynOctanInputSwitch* best = nullptr;
    // These switches are matched against the stick's dominant octant as well as the input word.
    const float score = FindBestOctanInputSwitch(analog->onInput, word, stick.dominantOctant, best);
    if (score > 0.0f && best) {
        pendingAction = HandActionFromSwitch(best->switchDesc);
        hasPendingAction = true;
        pendingActionRatio = score;
    }
    if (!(flags & kMayEnd)) return;
    if (hasPendingAction) {
        hasPendingAction = false;
        PerformAction(pendingAction);
    }
}

void CHeroHandledObjectBehavior::UpdateAnalogSettle() {
    // The settle takes no input and has no other way out: it plays to its end and then returns to
    // the hold.
    if (ActionAnimationEnded()) StartRootAction(0.1f);
}

void CHeroHandledObjectBehavior::UpdateUse() {
    const auto* use = currentRecord && currentRecord->type == CPureDynHandlingMovement::kAction
                          ? static_cast<const CPureDynActionMovement*>(currentRecord)
                          : nullptr;
    UpdateSwitchSide();
    // The target is told at the record's chosen moment and not at the end, so its reaction can
    // meet the hand's movement.
    if (use && useTarget && RunningClockRatio() >= use->actionTimeRatio) {
        VoskarEntity* hero = Hero();
        CEntity* target = useTarget;
        // Cleared before the messages go out, so they are sent once per use even though the ratio
        // stays past the mark in later frames.
        useTarget = nullptr;
        CMsgAHPA told(0);
        told.Send(hero, target);
        CMsgActInfoHeroAction info(0);
        info.Send(hero, target);
    }
    if (ActionAnimationEnded()) StartRootAction(0.2f);
}

// ---- The throw -----------------------------------------------------------------------------------------

bool ThrowAimedByStick(bool enableAimingHelp, int32_t movingDynType, bool partnerReadsStick, float stickX,
                       float stickZ, const char* heldName) {
    // The record's aiming help is enough by itself. Without it the stick must be deflected, the
    // moving type must not be 1, and a partner must be reading the stick.
    if (enableAimingHelp) return true;
    if (movingDynType == 1 || !partnerReadsStick) return false;
    // Each axis is judged alone, so a diagonal of 0.09 on both stays below the limit.
    if (!(std::fabs(stickX) > 0.1f || std::fabs(stickZ) > 0.1f)) return false;
    if (heldName) {
        // Objects with these two names are not aimed by the stick alone. The aiming help has
        // already returned above, so it still works for them.
        const uint64_t key = HashString(heldName);
        if (key == HashString("METAL_LECTERN") || key == HashString("Lectern")) return false;
    }
    return true;
}

bool AimedLaunchVelocity(const CPureDynThrowMovement& record, const Vec4& forward, const Vec4& launchPoint,
                         const Vec4& target, Vec4& velocity) {
    // Decides whether the target may be aimed at and gives the launch velocity if so. On false,
    // velocity is left untouched and the caller uses the plain throw.
    Vec4 d = {target.x - launchPoint.x, target.y - launchPoint.y, target.z - launchPoint.z, 0.0f};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Targets at 10 units or farther are refused, as are a target at the launch point and a record
    // without a flight time. The negated comparisons also turn NaN away.
    if (!(length < 10.0f) || length <= 0.0f || !(record.timeToReachDist > 0.0f)) return false;
    d = {d.x / length, d.y / length, d.z / length, 0.0f};
    const float f = std::sqrt(forward.x * forward.x + forward.y * forward.y + forward.z * forward.z);
    float c = f > 0.0f ? (forward.x * d.x + forward.y * d.y + forward.z * d.z) / f : 1.0f;
    c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
    float angle = std::acos(c);
    if (forward.z * d.x - forward.x * d.z <= 0.0f) angle = -angle;
    // The limit is about 40 degrees to either side of his facing. A facing of zero length counts
    // as straight ahead.
    if (!(std::fabs(angle) < 0.6981317f)) return false;
    // The target gives the horizontal direction and the record the rise. With the target level
    // ahead at (0, 0, 1) and a rise of 1, the normalised direction is about (0, 0.71, 0.71).
    Vec4 v = {d.x, record.initialDir.y, d.z, 0.0f};
    const float vl = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (vl <= 0.0f) return false;
    // The record states a distance and the time to cover it: 8 units in 1.6 seconds make a speed
    // of 5.
    const float speed = record.dist / record.timeToReachDist;
    velocity = {v.x / vl * speed, v.y / vl * speed, v.z / vl * speed, 0.0f};
    return true;
}

// Works out how high the unaimed throw would arc for its reach and gives the aimed throw an arc of
// the same shape, scaled to the distance of the target t from the start p.
CLockedLaunch ComputeLockedLaunch(const Vec4& h, const Vec4& p, const Vec4& t, const Vec4& v, const Vec4& g) {
    const auto dot = [](const Vec4& a, const Vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    const auto along = [&](float time) {
        return Vec4{p.x + v.x * time + 0.5f * g.x * time * time, p.y + v.y * time + 0.5f * g.y * time * time,
                    p.z + v.z * time + 0.5f * g.z * time * time, 0.0f};
    };
    const float gl = std::sqrt(dot(g, g));
    const float vn = -v.y;  // v against the unit down vector
    // The time to the highest point, taking gravity g as pointing straight down. With v.y = 5 and
    // |g| = 10 it is 0.5 seconds. A downward throw gives a negative time, and the start point then
    // serves as the apex.
    const float apexTime = vn != 0.0f && gl > 0.0f ? vn * (-1.0f / gl) : 0.0f;
    const Vec4 apex = apexTime >= 0.0f ? along(apexTime) : p;
    // The arc's return to the hero's height: 0.5 |g|^2 t^2 + (v.g) t + (P - H).g = 0.
    Vec4 back = p;
    // For a start 1 above h, v.y = 5 and g.y = -10, this gives a = 50, b = -50 and cc = -10. The
    // roots are about -0.17 and 1.17.
    const float a = 0.5f * gl * gl, b = dot(v, g);
    const Vec4 ph = {p.x - h.x, p.y - h.y, p.z - h.z, 0.0f};
    const float cc = dot(ph, g);
    const float disc = b * b - 4.0f * a * cc;
    if (a > 0.0f && disc >= 0.0f) {
        const float root = std::sqrt(disc);
        const float t0 = (-b - root) / (2.0f * a), t1 = (-b + root) / (2.0f * a);
        const float early = t0 < t1 ? t0 : t1, late = t0 < t1 ? t1 : t0;
        // The earlier crossing that is not in the past is taken, in the example above 1.17. If the
        // arc never reaches that height, back stays at the start point.
        if (early >= 0.0f)
            back = along(early);
        else if (late >= 0.0f)
            back = along(late);
    }
    const Vec4 pa = {apex.x - p.x, apex.y - p.y, apex.z - p.z, 0.0f};
    const Vec4 pb = {back.x - p.x, back.y - p.y, back.z - p.z, 0.0f};
    // The dot product of the ways to the apex and to the return point stands for the arc's width.
    // If it isn't positive, 5 is used, which also keeps the division below from dividing by zero.
    const float spread = apexTime >= 0.0f && dot(pa, pb) > 0.0f ? dot(pa, pb) : 5.0f;
    const float height = apexTime >= 0.0f && apex.y - p.y > 0.0f ? apex.y - p.y : 0.0f;
    CLockedLaunch launch;
    launch.offset = {t.x - p.x, t.y - p.y, t.z - p.z, 0.0f};
    launch.origin = p;
    // A height of 1.25 over a spread of 5 with the target 8 away gives an amplitude of 2.
    launch.amplitude = height / spread * std::sqrt(dot(launch.offset, launch.offset));
    return launch;
}

bool CHeroHandledObjectBehavior::LaunchBodyAimed(const Vec4& heroPosition, const Vec4& launchPoint,
                                                 const Vec4& target, const Vec4& velocity, CEntity* object,
                                                 uint64_t key, void* component) {
    // False here or from the launch itself means that no aimed flight has begun, and UpdateThrow
    // then falls back to the plain throw.
    if (!component || !object) return false;
    const CHeroActionServices& services = HeroActionServices();
    const CLockedLaunch launch =
        ComputeLockedLaunch(heroPosition, launchPoint, target, velocity, services.HurledGravity(component));
    float arcTime = 0.0f;
    if (!services.LaunchHurledLocked(component, object, launch.offset, launch.origin, launch.amplitude, key,
                                     arcTime))
        return false;
    if (g_GameConfig.Debug.LogHeroStates)
        ObjectLog().Message(
            "Handled throw: aimed at (%.2f, %.2f, %.2f) from (%.2f, %.2f, %.2f), arc %.2f s\n", target.x,
            target.y, target.z, launchPoint.x, launchPoint.y, launchPoint.z, arcTime);
    return true;
}

void OpenThrownWindow(CEntity& object, oxPhysControllerPureDyn& body) {
    // A change already scheduled knows the quality to return to. The body may be at the temporary
    // 2 by then, and reading it again would make that permanent.
    const int32_t kept = object.HasScheduledBodyChange() ? object.scheduledBodyChangeArgument
                                                         : static_cast<int32_t>(body.GetBodyQuality(0));
    // Raised only for the flight: the change scheduled next brings the kept quality back.
    body.SetBodyQuality(2, 0, false);
    object.ScheduleBodyChange(kept);
}

// The record's direction is in the hero's own axes and is turned into the world by the rows of his
// matrix. A direction of (0, 0, 1) at speed 5 becomes 5 times his facing. The position row plays
// no part.
Vec4 ThrowLaunchVelocity(const CPureDynThrowMovement& record, const Mat44& m) {
    if (record.launchRefused || !(record.timeToReachDist > 0.0f)) return kVec4Zero;
    const float speed = record.dist / record.timeToReachDist;
    const Vec4 d = {record.initialDir.x * speed, record.initialDir.y * speed, record.initialDir.z * speed,
                    0.0f};
    return {d.x * m.r[0].x + d.y * m.r[1].x + d.z * m.r[2].x,
            d.x * m.r[0].y + d.y * m.r[1].y + d.z * m.r[2].y,
            d.x * m.r[0].z + d.y * m.r[1].z + d.z * m.r[2].z, 0.0f};
}

// The kind check has to come first, since the cast after it is unchecked. The hit is looked up by
// the actor's name, and an object without an entry or without a damage part flies unarmed. Without
// a hero the hit carries id 0.
bool ArmThrownHit(const CPureDynThrowMovement& record, CEntity* object, const CEntity* hero) {
    if (!object || !object->IsKindOf(CActorEntity::s_ClassDesc.code)) return false;
    auto* actor = static_cast<CActorEntity*>(object);
    const CDamageDesc* hit = FindObjectHitInfo(record.objectHitInfos, actor->GetActorNameHash());
    if (!hit || !actor->dynDamage) return false;
    actor->dynDamage->SetHitInfo(*hit, 1, hero ? static_cast<uint32_t>(hero->id) : 0u);
    return true;
}

void CHeroHandledObjectBehavior::LaunchBody(const Vec4& velocity, oxPhysController* body, uint64_t key) {
    // A body of another controller type gets no velocity, and no failure is reported.
    if (auto* dynamic = dynamic_cast<oxPhysControllerPureDyn*>(body))
        dynamic->SetBodyLinearVelocity(velocity, key, 3);
}

void CHeroHandledObjectBehavior::UpdateThrow() {
    // throwStarted is still false in the first running frame, so impacts can stop the clock only
    // from the second on.
    DriveAnimClock(throwStarted, false);
    if (animMode != 1) {
        flags |= kHandPoses;
        // The first frame's contacts are the hand's own: strikes are watched from the second.
        if (throwStarted && HeldEntity()) HeldImpactListener().Activate(false, &g_PhysicsManager);
        throwStarted = true;
    }
    const float dt = GameFrameTime();
    throwTimer += throwTimerRate * dt;
    // The timer stops at 0.2 and stays there for the rest of the throw.
    if (throwTimer > 0.2f) throwTimer = 0.2f;
    const auto* record = currentRecord && currentRecord->type == CPureDynHandlingMovement::kThrow
                             ? static_cast<const CPureDynThrowMovement*>(currentRecord)
                             : nullptr;
    const VoskarEntity* self = Hero();
    const Vec4 stickDirection = self ? self->GetPrimaryMoveDirection() : kVec4Zero;
    const float stickAmount = self ? self->GetPrimaryMoveMagnitude() : 0.0f;
    const bool aimed =
        record &&
        ThrowAimedByStick(record->enableAimingHelp, handler ? handler->moving.movingDynType : 0,
                          mainLayerPartner != nullptr, stickDirection.x * stickAmount,
                          stickDirection.z * stickAmount, HeldEntity() ? HeldEntity()->name : nullptr);
    const float ratio = RunningClockRatio();
    // Normally the clock releases the object at the record's ratio. An aimed throw also lets go
    // early when the object strikes something.
    const bool release = record && (ratio >= record->startTimeRatio || (aimed && ImpactReported()));
    CEntity* object = HeldEntity();
    if (release && object) {
        VoskarEntity* hero = Hero();
        const CHandlingMethod* method = HeldMethod(hero);
        // The key, the pose and the impact are all read while the object is still held, and object
        // keeps the pointer for the work after DetachObject.
        const uint64_t key = method ? method->heldBody : 0;
        Mat44 at;
        GetHeldObjectMatrix(at);
        // Read before the object is let go: letting go switches the listener off and forgets its impact.
        const bool struck = ImpactReported();
        DetachObject();
        auto* dynamic = object->body ? dynamic_cast<oxPhysControllerPureDyn*>(object->body) : nullptr;
        Vec4 velocity = kVec4Zero;
        // An object that struck something is only let go and gets no launch speed. The same goes
        // for bodies that aren't rigid and for records that refuse the launch.
        if (!struck && dynamic && dynamic->GetType() == kPhysKindRigid && !record->launchRefused) {
            // An inventory object flies an aimed launch through its hurled-object component, which
            // knows the hero as its thrower.
            void* component = HeroActionServices().PrepareHurled(object, hero);
            auto* lock = hero ? static_cast<CEntity*>(hero->fightLockTarget.value) : nullptr;
            bool launched = false;
            // The aimed flight needs a locked creature, the record's aiming help and the hurled
            // component together. An aim by stick alone takes the plain launch.
            if (lock && record->enableAimingHelp && component) {
                Vec4 p = kVec4Zero;
                dynamic->GetBodyPosition(p, key, 3);
                // The creature's aim point (about his middle), not his feet.
                const IFightLockCreature* creature = FightCreature(lock);
                const Vec4 t = creature ? creature->FightAimPoint() : lock->worldMatrix.r[3];
                if (AimedLaunchVelocity(*record, hero->worldMatrix.r[2], p, t, velocity))
                    launched =
                        LaunchBodyAimed(hero->worldMatrix.r[3], p, t, velocity, object, key, component);
            }
            if (!launched) {
                // Also reached when an aimed launch was tried and refused, so any velocity worked
                // out for it is replaced here.
                velocity = ThrowLaunchVelocity(*record, hero ? hero->worldMatrix : kMat44Identity);
                LaunchBody(velocity, dynamic, key);
            }
            // Done after either kind of launch, so a thrown actor can hurt what it meets however
            // it was aimed.
            ArmThrownHit(*record, object, hero);
            OpenThrownWindow(*object, *dynamic);
        }
        // Let go after he was hit in the throw: the creatures fighting him hold back for a while.
        if (!struck && (flags & kHitTaken) && hero)
            hero->RaiseFightTemporization(kThrowHitTemporizationEntry);
        if (g_GameConfig.Debug.LogHeroStates)
            ObjectLog().Message(
                "Handled throw: released at (%.2f, %.2f, %.2f), velocity (%.2f, %.2f, %.2f)\n", at.r[3].x,
                at.r[3].y, at.r[3].z, velocity.x, velocity.y, velocity.z);
    }
    if (ActionAnimationEnded()) {
        // The throw may end only once its animation is over, even though the object left the hand
        // earlier. The release flag is then set anew from the current record.
        flags |= kMayEnd;
        UpdateDropAtOnce();
    }
}
