// Standing, turning on the spot, and the motion helpers the moving states share.
#include <algorithm>
#include <cmath>

#include "engine/platform/contract.h"
#include "game/camera/game/game_camera.h"
#include "game/characters/actor/wait_anims.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/locomotion/hero_move.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_controller.h"

namespace {

// Runs the hero while he stands or turns on the spot, and gives the moving states their shared
// helpers for blending, braking, jumping and landing. The per-frame updates read the stick and
// buttons in a fixed order of priority and leave through a state change or by requesting the grip
// behaviour. CurrentSpeed, WalkRunBlend, LeftRightBlend, CurrentTurnRate, StopPhase and
// UTurnPressTime carry over from frame to frame, so a helper that writes one of them affects the
// state that runs next. A landing sets speed, turn rate and blend together, so that the move
// starts at its full values.
constexpr int64_t kNodeMove = 0x44c;
constexpr int64_t kNodeRunUTurn = 0x44f;
constexpr int64_t kNodeMoveStart = 0x450;
constexpr int64_t kNodeWalkBackward = 0x452;
constexpr int64_t kNodeStopLeft = 0x453;
constexpr int64_t kNodeStopRight = 0x454;
constexpr int64_t kNodeLandStand = 0x45b;
constexpr int64_t kNodeLandWalk = 0x45f;
constexpr int64_t kNodeLandRun = 0x460;
constexpr int64_t kNodeLandAttachedMove = 0x463;
constexpr int64_t kNodeLandAttachedStand = 0x464;
constexpr int64_t kNodeOutOfBreath = 0x47d;
constexpr int64_t kNodeHandicapped = 0x48d;
constexpr float kMoveStickDeadZone = 0.1f;

// Moves v toward target by at most step, never past it.
float MoveApproach(float v, float target, float step) {
    // The min and max hold an overlong step at the target: 1 moved toward 0 by 3 gives 0, not -2.
    if (v < target) return std::min(v + step, target);
    if (v > target) return std::max(v - step, target);
    return v;
}

// x mapped linearly from [-range, range] to [-out, out], held at the ends.
float MoveMapLateral(float x, float range, float out) {
    // There is nothing to divide by without a positive range, so the sign of x alone picks the
    // full value of its side, and 0 stays 0.
    if (range <= 0.0f) return x < 0.0f ? -out : x > 0.0f ? out : 0.0f;
    const float share = std::clamp(x / range, -1.0f, 1.0f);
    return share * out;
}

}  // namespace

// ---- Stand ----------------------------------------------------------------------------------------------

void CHeroMoveBehavior::EnterStand() {
    // Time pressed before this state is dropped, so a U-turn is timed from here on.
    UTurnPressTime = 0.0f;
    CurrentTurnRate = dynamics.ground.WalkVelocityRotation;
    // 0.5 is the middle of the left-right blend, where the mid clips carry all the walk and run
    // weight.
    LeftRightBlend = 0.5f;
    CCharacterPhysController* controller = Controller();
    if (controller && controller->OnGround()) controller->SetLinearVelocity({0, 0, 0, 0});
}

bool CHeroMoveBehavior::UTurnReleaseTurns(float pressTime) const {
    // With a keyboard a press is a tap: only a short one turns; a pad's button turns at any length.
    if (HasInputConfig() && !ControlOptionCameraRelative()) return pressTime > 0.04f && pressTime <= 0.2f;
    // A press of 0.3 seconds turns him here but not under the keyboard rule above; one of 0.03
    // turns him under neither.
    return pressTime > 0.04f;
}

// The order of the steps is their priority. A jump, a kick or an accepted U-turn returns at once,
// so that no later step replaces the transition just asked for.
void CHeroMoveBehavior::UpdateStand() {
    ZORVA_ASSERT_MAIN_THREAD();
    VoskarEntity* hero = Hero();
    const float dt = GameFrameTime();
    // 1. Effort decay.
    if (hero) hero->setup.effort = std::max(0.0f, hero->setup.effort - hero->setup.effortLossPerSecond * dt);
    // 2. A transition is pending while the main layer still plays the moving blend.
    const bool pending = MainLayerNode() == kNodeMove;
    // 3. Direction.
    bool evaluated = false;
    // Outside the subjective view a stick in the dead zone leaves evaluated false. Walk and run
    // then don't start below, though the refused run still can, since it needs no direction.
    int32_t sector = 0;
    if (Subjective()) {
        ApplyTurn(true);
        sector = MoveSector();
        evaluated = true;
    } else {
        // The body is halted at once, while CurrentSpeed still runs down step by step in Brake
        // below.
        if (CCharacterPhysController* controller = Controller()) controller->SetLinearVelocity({0, 0, 0, 0});
        if (MoveMagnitude() > kMoveStickDeadZone) {
            sector = MoveSector();
            if (hero) {
                SavedHeroPosition = hero->worldMatrix.r[3];
                SavedHeroForward = hero->worldMatrix.r[2];
            }
            evaluated = true;
        }
    }
    // 4. Brake.
    Brake(CurrentSpeed, dynamics.ground.StopDeceleration);
    // 5. Jump.
    if (JumpWanted()) {
        // The grip comes before the takeoff: the search has kept the ledge it found for the grip's
        // start, and he jumps in place when there is none.
        if (GripReachable() && hero) {
            hero->RequestBehavior(MakeClassCode("HGRP"), 11);
        } else {
            SetState(kJumpStandTakeoff);
        }
        return;
    }
    // 6. Kick.
    if (KickWanted()) {
        SetState(kKick);
        return;
    }
    // 7. U-turn.
    if (UTurnHeld()) {
        // The press is timed while the button is held and judged on the frame of its release, so
        // the turn begins on release.
        UTurnPressTime += dt;
    } else if (UTurnPressTime > 0.0f) {
        const bool turns = UTurnReleaseTurns(UTurnPressTime);
        // Cleared whether or not he turns, or a rejected press would be judged again in the next
        // frame.
        UTurnPressTime = 0.0f;
        if (turns) {
            if (RunWanted())
                SetStateWithAnim(kStandUTurn, kNodeRunUTurn, kNoAnim);
            else
                SetState(kStandUTurn);
            return;
        }
    }
    const bool walk = WalkWanted();
    const bool run = RunWanted();
    if (!walk && !run) {
        // 8. Idle.
        if (!pending) UpdateIdleAnimations();
    } else if (run) {
        // 9. Run.
        if (Handicapped() && dynamics.ground.HandicapCantRun == 1) {
            // This needs both the handicap and the flag that UpdateHandicapRun switches; a
            // handicapped hero whose flag is 0 still runs.
            SetState(kWalkRunRefused);
        } else if (evaluated) {
            // Sector 2 is behind him, as ApplyMove pairs it with the backward clip. He either
            // backs away still facing forward or turns round first; a backward run outside the
            // subjective view becomes a backward walk.
            if (sector == 2)
                SetState(UseCameraRelativeTurn(2) ? (Subjective() ? kRunBackward : kWalkBackward)
                                                  : kRunUTurn);
            else
                SetStateWithAnim(kRun, GetMoveStartNode(), kNoAnim);
        }
    } else if (evaluated) {
        // 10. Walk.
        WalkRunBlend = 0.0f;
        SetMoveBlend(0);
        if (sector == 2)
            SetState(UseCameraRelativeTurn(2) ? kWalkBackward : kWalkUTurn);
        else
            SetStateWithAnim(kWalk, GetMoveStartNode(), kNoAnim);
    }
    // 11.
    if (state == kStand) CheckHandRefresh();
}

// ---- Turns ----------------------------------------------------------------------------------------------

void CHeroMoveBehavior::EnterTurn(int32_t kind) {
    float duration = 0.0f;
    if (VoskarEntity* hero = Hero())
        if (CAnimPlayer* player = hero->Player()) duration = player->GetLayerLength(0);
    // The standing turn passes on the length of whatever layer 0 holds at this moment, so its clip
    // has to be in place before the call. Without a hero or player the length is 0.
    CallHeroCameraGameConfig(kind == 0 ? 1 : 3, kind == 0 ? duration : 0.0f);
}

// Kind 0 is the turn from standing, kind 1 the turn out of a walk or run. Kind 1 breaks off as
// soon as neither gait is wanted, while kind 0 plays its clip through unless a ledge takes him.
void CHeroMoveBehavior::UpdateTurn(int32_t kind) {
    ZORVA_ASSERT_MAIN_THREAD();
    // 1. A ledge within 0.2 ahead: he grips it.
    if (LedgeAhead()) {
        if (VoskarEntity* hero = Hero()) hero->RequestBehavior(MakeClassCode("HGRP"), -1);
        return;
    }
    const bool walk = WalkWanted();
    const bool run = RunWanted();
    if (kind == 1 && !walk && !run) {
        SetState(kStand);
        return;
    }
    if (!MainLayerEnded()) return;
    // A handicap refuses the run here even while HandicapCantRun is 0; RunStateWork then passes
    // the refused state on to the walk.
    if (run)
        SetState(Handicapped() ? kWalkRunRefused : kRun);
    else if (walk)
        SetState(kWalk);
    else
        SetState(kStand);
}

// ---- Helpers --------------------------------------------------------------------------------------------

float CHeroMoveBehavior::GetSpeedRatio(float speed) const {
    // The ratio is 0 up to walking speed, 1 from running speed, and linear between: with walk 2
    // and run 6, a speed of 3 gives (3 - 2) / (6 - 2) = 0.25.
    const CHeroGroundMoveParams& g = dynamics.ground;
    const bool subjective = Subjective();
    const float w = subjective ? g.WalkVelocitySubjView() : g.WalkVelocity();
    const float r = subjective ? g.RunVelocitySubjView : g.RunVelocity;
    // This covers a run speed no higher than the walk speed and must precede the walk test: with
    // both at 2, a speed of 2 counts as running. The division below is thus reached with r above
    // w.
    if (speed >= r && r <= w) return 1.0f;
    if (speed <= w) return 0.0f;
    if (speed >= r) return 1.0f;
    return (speed - w) / (r - w);
}

// The steps 0, 1 and 2 become 0, 0.5 and 1: full walk, full run and full sprint in ApplyMoveBlend.
void CHeroMoveBehavior::SetMoveBlend(int32_t blend) {
    ApplyMoveBlend(static_cast<float>(blend) * 0.5f);
}

// Weights the clips on two axes, walkRun for the gait and LeftRightBlend for the lean, by sharing
// between neighbours so that the sum is 1. A call also moves LeftRightBlend on by one frame's
// step, so two calls in a frame move it twice.
void CHeroMoveBehavior::ApplyMoveBlend(float walkRun) {
    const CHeroGroundMoveParams& g = dynamics.ground;
    const float s = std::clamp(walkRun, 0.0f, 1.0f);
    float a = 0.0f;
    if (MoveMagnitude() > kMoveStickDeadZone) {
        const Vec4 d = MoveDirection();
        Vec4 f = {0, 0, 1, 0};
        if (const VoskarEntity* hero = Hero()) f = hero->worldMatrix.r[2];
        // Positive to the hero's right (his right is (-f.z, 0, f.x)).
        const float side = d.x * -f.z + d.z * f.x;
        const float ahead = d.x * f.x + d.z * f.z;
        a = std::atan2(side, ahead);
    }
    // The angle is in radians, so the ranges must be too. With a range of 1 and a full share of
    // 0.8, an angle of 0.5 gives 0.4, and angles beyond 1 hold 0.8.
    const float wl = MoveMapLateral(a, g.AngleWalkBlendLeftRightFullPercent, g.PercentFullWalk);
    const float rl = MoveMapLateral(a, g.AngleRunBlendLeftRightFullPercent, g.PercentFullRun);
    // Between walk and run the two leans mix, half and half at s = 0.25; from 0.5 up to sprint the
    // run's lean holds.
    const float l = s <= 0.0f ? wl : s >= 0.5f ? rl : wl + (rl - wl) * 2.0f * s;
    const float t = (l + 1.0f) * 0.5f;
    const float d = std::fabs(t - LeftRightBlend);
    // The rate follows the distance left. With Min 1 and Max 5, a distance of 0.5 gives 3 a
    // second, or 0.06 in a frame of 0.02 seconds.
    const float rate = d <= 0.0f   ? g.VelocityBlendLeftRightMin
                       : d >= 1.0f ? g.VelocityBlendLeftRightMax
                                   : g.VelocityBlendLeftRightMin +
                                         (g.VelocityBlendLeftRightMax - g.VelocityBlendLeftRightMin) * d;
    LeftRightBlend = MoveApproach(LeftRightBlend, t, rate * GameFrameTime());

    // The branches below write just the clips they use, so last frame's weights would linger
    // without this.
    for (int32_t i = 0; i < blendOutCount; ++i)
        blendOutStorage[i].weight = 0.0f;
    const float L = LeftRightBlend;
    auto set = [this](int32_t index, float w) {
        if (index < blendOutCount) blendOutStorage[index].weight = w;
    };
    if (blendOutCount >= kBlendOutNames) {
        if (s <= 0.5f) {
            const float v = 2.0f * s;
            if (L <= 0.5f) {
                // With L and s both 0.25, x and v are 0.5 and the four clips get 0.25 apiece.
                const float x = 2.0f * L;
                set(kWalkLeft, (1 - x) * (1 - v));
                set(kWalkMid, x * (1 - v));
                set(kRunLeft, (1 - x) * v);
                set(kRunMid, x * v);
            } else {
                const float x = 2.0f * (L - 0.5f);
                set(kWalkMid, (1 - x) * (1 - v));
                set(kWalkRight, x * (1 - v));
                set(kRunMid, (1 - x) * v);
                set(kRunRight, x * v);
            }
        } else {
            // Sprint has a single clip without a lean: at s = 0.75 it takes half the weight and
            // the two run clips share the rest.
            const float p = std::max(0.0f, 2.0f * (s - 0.5f));
            if (L <= 0.5f) {
                const float x = 2.0f * L;
                set(kRunLeft, (1 - x) * (1 - p));
                set(kRunMid, x * (1 - p));
                set(kSprint, p);
            } else {
                const float x = 2.0f * (L - 0.5f);
                set(kRunMid, (1 - x) * (1 - p));
                set(kRunRight, x * (1 - p));
                set(kSprint, p);
            }
        }
    }
    ApplyBlendOutWeights();
}

// True makes UpdateStand answer a backward stick with a backward gait, false with a U-turn. The
// kind has no influence on the result.
bool CHeroMoveBehavior::UseCameraRelativeTurn(int32_t kind) const {
    if (HasInputConfig() && !ControlOptionCameraRelative()) return true;
    (void)kind;
    // No camera of this game answers the camera-relative query yet.
    return false;
}

// Switches HandicapCantRun between a spell in which he may run and one in which he may not. One
// timer serves both, so it returns to 0 at each switch.
void CHeroMoveBehavior::UpdateHandicapRun(float dt, bool handicapped) {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroGroundMoveParams& g = dynamics.ground;
    if (g.HandicapCantRun == 0) {
        // The timer is kept rather than cleared, so separate handicapped spells add up toward the
        // limit.
        if (!handicapped) return;
        g.HandicapRunTimer += dt;
        if (g.HandicapRunTimer > g.DurationHandicapCanRun) {
            g.HandicapCantRun = 1;
            g.HandicapRunTimer = 0.0f;
        }
    } else {
        // The refusal runs out even if the handicap has ended meanwhile, as long as this function
        // goes on being called.
        g.HandicapRunTimer += dt;
        if (g.HandicapRunTimer > g.DurationHandicapCantRun) {
            g.HandicapCantRun = 0;
            g.HandicapRunTimer = 0.0f;
        }
    }
}

void CHeroMoveBehavior::Brake(float& speed, float deceleration) {
    CCharacterPhysController* controller = Controller();
    Vec4 v = {0, 0, 0, 0};
    if (controller) controller->GetLinearVelocity(v);
    v.y = 0.0f;
    const float length = std::sqrt(v.x * v.x + v.z * v.z);
    const Vec4 dir = length > 0.0001f ? Vec4{v.x / length, 0, v.z / length, 0} : Vec4{0, 0, 0, 0};
    // A record of 0 takes up the body's own speed, so motion that came from elsewhere is braked as
    // well. From 3, a deceleration of 10 over 0.02 seconds leaves 2.8.
    float s = speed != 0.0f ? speed : length;
    s = MoveApproach(s, 0.0f, deceleration * GameFrameTime());
    if (controller && length > 0.0001f) {
        Vec4 current = {0, 0, 0, 0};
        // The vertical speed is read again because v.y was cleared above; writing 0 instead would
        // stop a fall.
        controller->GetLinearVelocity(current);
        controller->SetLinearVelocity({dir.x * s, current.y, dir.z * s, 0});
    }
    speed = s;
}

void CHeroMoveBehavior::StartSpeedDecay(float speed) {
    // A negative speed asks for the body's present horizontal speed.
    if (speed < 0.0f) {
        Vec4 v = {0, 0, 0, 0};
        if (CCharacterPhysController* controller = Controller()) controller->GetLinearVelocity(v);
        speed = std::sqrt(v.x * v.x + v.z * v.z);
    }
    // The fade lasts 0.4 seconds per unit of speed, 2 seconds from 5, and is held at 4 seconds
    // from 10 upward.
    const float duration = speed <= 0.0f ? 0.0f : speed >= 10.0f ? 4.0f : 0.4f * speed;
    SpeedProfile.Start(0.0f, duration, std::max(speed, 0.0f), 0.0f);
}

void CHeroMoveBehavior::LoadJumpSet(const CHeroJumpSet& set) {
    JumpSet = set;
    // The curves may still be running from an earlier jump, and UpdateJumpMotion would carry on
    // from wherever they stood. A leftover SpeedProfile would likewise override the speed the new
    // curve gives.
    if (JumpSet.JumpCurve) JumpSet.JumpCurve->Stop();
    if (JumpSet.SpeedCurve) JumpSet.SpeedCurve->Stop();
    if (JumpSet.SpeedCurveNext) JumpSet.SpeedCurveNext->Stop();
    SpeedProfile.Reset();
}

// A handicapped run gets the same state as a walk; 15 needs a run without handicap.
int32_t CHeroMoveBehavior::PickJumpState() const {
    if (RunWanted()) return Handicapped() ? 13 : 15;
    return WalkWanted() ? 13 : kJumpStandTakeoff;
}

// Returns the state to land in and writes its clip to node. The refused run leaves node untouched,
// so the caller must give it a value beforehand.
int32_t CHeroMoveBehavior::PickLandingState(int64_t& node) {
    CHeroGroundMoveParams& g = dynamics.ground;
    Vec4 vel = {0, 0, 0, 0};
    if (CCharacterPhysController* controller = Controller()) controller->GetLinearVelocity(vel);
    const float v = std::sqrt(vel.x * vel.x + vel.z * vel.z);
    const bool attached = (JumpSet.Flags & 4u) != 0;
    if (RunWanted() && !(Handicapped() && g.HandicapCantRun == 1)) {
        CurrentSpeed = g.RunVelocity;
        WalkRunBlend = 1.0f;
        CurrentTurnRate = g.RunVelocityRotation;
        SetMoveBlend(1);
        node = attached       ? kNodeLandAttachedMove
               : v > 1.0f     ? kNodeLandRun
               : Subjective() ? kNoAnim
                              : kNodeMoveStart;
        return kRun;
    }
    // RunWanted is asked again so that a refused run falls through to the walking values below
    // instead of ending in a stand.
    if (!WalkWanted() && !RunWanted()) {
        node = attached ? kNodeLandAttachedStand : kNodeLandStand;
        return kStand;
    }
    CurrentSpeed = g.WalkVelocity();
    WalkRunBlend = 0.0f;
    CurrentTurnRate = g.WalkVelocityRotation;
    SetMoveBlend(0);
    if (Handicapped()) return kWalkRunRefused;
    node = attached ? kNodeLandAttachedMove : v > 1.0f ? kNodeLandWalk : GetMoveStartNode();
    return kWalk;
}

int64_t CHeroMoveBehavior::GetMoveStartNode() const {
    return Subjective() ? kNoAnim : kNodeMoveStart;
}

// Takes two calls: the first stores the phase in StopPhase, a later one picks the clip. False
// doesn't mean the state is unchanged, since the early exit has already gone to kStand.
bool CHeroMoveBehavior::TryStopOnFoot() {
    const int64_t node = MainLayerNode();
    if (Subjective() || (node != kNodeMove && node != kNodeWalkBackward)) {
        SetState(kStand);
        return false;
    }
    float time = 0.0f, length = 0.0f;
    if (VoskarEntity* hero = Hero())
        if (CAnimPlayer* player = hero->Player()) {
            time = player->GetLayerTime(0);
            length = player->GetLayerLength(0);
        }
    // A clip without length has played through.
    const float phase = length > 0.0f ? (time + GameFrameTime()) / length : 1.0f;
    if (StopPhase < 0.0f) {
        StopPhase = phase;
        return false;
    }
    // The phase includes the coming frame: 0.49 seconds into a clip of 1 second, a frame of 0.02
    // gives 0.51 and the right stop.
    SetStateWithAnim(kStand, phase > 0.5f ? kNodeStopRight : kNodeStopLeft, kNoAnim);
    StopPhase = -1.0f;
    return true;
}

void CHeroMoveBehavior::UpdateIdleAnimations() {
    ZORVA_ASSERT_MAIN_THREAD();
    VoskarEntity* hero = Hero();
    if (!hero) return;
    const bool mayIdle = !(hero->heroFlags & (kHeroUnbalanced | kHeroContextAnim | kHeroSubjectiveView)) &&
                         !FireDetected && !(hero->heldObjects && hero->heldObjects->Entry(0));
    const int64_t node = MainLayerNode();
    if (mayIdle) {
        if (Handicapped()) {
            PlayAnimById(kNodeHandicapped, layerId);
        } else if (node != kNodeOutOfBreath) {
            if (hero->setup.effort > hero->setup.effortMin)
                PlayAnimById(kNodeOutOfBreath, layerId);
            else if (WaitingAnimations)
                WaitingAnimations->Update(*this, GameFrameTime());
        } else if (MainLayerEnded() && hero->setup.effort <= hero->setup.effortMin) {
            // He leaves the breathing clip at its end, and not before UpdateStand has worn the
            // effort down to effortMin.
            PlayAnimById(0, layerId);
        }
    } else if (WaitingAnimations && WaitingAnimations->IsWaitAnimPlaying(*this)) {
        WaitingAnimations->Clear();
    }
}
