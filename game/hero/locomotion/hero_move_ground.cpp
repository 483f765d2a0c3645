// The locomotion's ground states under the player's input: walking and running forward with their blend and
// playback speed, walking and running backward, the climb they may start, the ledge step, the jump and
// kick from a walk, and the stop when the input ends.
#include <algorithm>
#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "game/camera/camera_manager.h"
#include "game/camera/game/game_camera.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/characters/character/climb/climb_behavior.h"
#include "game/core/input/input_config.h"
#include "game/hero/behaviors/hero_grip.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/locomotion/hero_move.h"
#include "game/objects/motions/curve.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_controller.h"

namespace {

// Animation node ids: the moving blend, its start, and the stop out of a run. MoveStartPlaying
// compares the main layer with the second.
constexpr int64_t kNodeGroundMove = 0x44c;
constexpr int64_t kNodeGroundMoveStart = 0x450;
constexpr int64_t kNodeRunStop = 0x455;
// Seconds the run input's timer must exceed before walk and run may change over, so a flicker of
// the input does not flip the state.
constexpr float kRunDebounce = 0.02f;
// Blend units per second: going from walk (0) to run (1) takes at least half a second, or a fifth
// of one at the sprint rate.
constexpr float kBlendRate = 2.0f;
constexpr float kSprintBlendRate = 5.0f;
constexpr float kWalkStopWait = 0.2f;
// The run waits this long before it asks StopTestSaysStop, which applies the longer walk wait
// itself.
constexpr float kRunStopWait = 0.1f;
constexpr float kStandingLedgeReach = 0.3f;
constexpr float kWalkingLedgeReach = 0.2f;
constexpr float kLedgeStandOff = 0.4f;
constexpr float kLedgeAlignTime = 0.2f;
// The priority given to the game camera while he moves backward; see RaiseHeroCameraStackValue.
constexpr float kBackwardStackValue = 101.0f;
constexpr float kBackwardCameraValue = 5.0f;
constexpr int32_t kLadderAction = 33;
constexpr int32_t kLadderRequest = 17;
constexpr int32_t kJumpGripRequest = 11;
// Bits of the previous state's record that EnterGroundMove reads: the first two from its flags,
// the third from its mask.
constexpr uint64_t kFlagsKeepsTurnIntoWalk = 1ull << 12;
constexpr uint64_t kFlagsKeepsTurnIntoRun = 1ull << 11;
constexpr uint64_t kTraitsFromBackward = 1ull << 3;

// Moves v toward the target by at most rate times dt and stops exactly on it, from either side.
// From 1 toward 2 at rate 4, a frame of 0.1 s gives 1.4.
float GroundApproach(float v, float target, float rate, float dt) {
    const float step = rate * dt;
    if (v < target) return std::min(v + step, target);
    if (v > target) return std::max(v - step, target);
    return v;
}

// Null for a negative state or a missing class description, so both callers test the result.
const CBehaviorStateRecord* GroundRecord(const CBehavior& behavior, int32_t state) {
    return behavior.classDesc && state >= 0 ? behavior.classDesc->GetStateRecord(state) : nullptr;
}

// The state's own animation node played again.
void ReplayOwnNode(CHeroMoveBehavior& move) {
    // The cast relies on this class's records being actor records, whose value holds the animation
    // node.
    const auto* record = static_cast<const CActorBehaviorStateRecord*>(GroundRecord(move, move.state));
    if (record) move.SetStateWithAnim(move.state, record->value, kNoAnim);
}

}  // namespace

// ---- Shared pieces --------------------------------------------------------------------------------------

float CHeroMoveBehavior::ClampedRatio(float x, float a, float b) {
    // Equal ends would divide by zero, so an empty range counts as complete. Otherwise 3 between 2
    // and 6 gives 0.25, and values outside the range stop at 0 or 1.
    if (a == b) return 1.0f;
    const float r = (x - a) / (b - a);
    return std::clamp(r, 0.0f, 1.0f);
}

// Slows the walk clip when he covers less ground than asked, so his feet do not slide. It stays at
// 1 under the game camera and until CurrentSpeed has passed 90% of the walk velocity, because a
// low measured speed is normal while he accelerates.
float CHeroMoveBehavior::WalkPlaybackSpeed(float measured) const {
    const CHeroGroundMoveParams& g = dynamics.ground;
    const float full = 0.9f * g.WalkVelocity();
    if (CurrentCameraIsGame() || CurrentSpeed <= full) return 1.0f;
    if (measured <= 0.0f) return g.SpeedAnimWalkMin;
    if (measured >= full) return 1.0f;
    // With a walk velocity of 2 and a minimum of 0.5, full is 1.8, and a measured 0.9 plays at
    // 0.75.
    return g.SpeedAnimWalkMin + (1.0f - g.SpeedAnimWalkMin) * measured / full;
}

// Like the walk's, but scaled between the walk velocity and 90% of the run's.
float CHeroMoveBehavior::RunPlaybackSpeed(float measured) const {
    const CHeroGroundMoveParams& g = dynamics.ground;
    const float full = 0.9f * g.RunVelocity;
    if (CurrentCameraIsGame() || CurrentSpeed <= full) return 1.0f;
    const float span = full - g.WalkVelocity();
    // A run no faster than the walk has no range to scale through.
    if (span <= 0.0f) return 1.0f;
    // With walk 2, run 5 and a minimum of 0.6, span is 2.5, and a measured 3.25 plays at 0.8.
    // Below the walk velocity the line falls under the minimum, hence the clamp, which needs
    // SpeedAnimRunMin to be no more than 1.
    const float speed = g.SpeedAnimRunMin + (1.0f - g.SpeedAnimRunMin) * (measured - g.WalkVelocity()) / span;
    return std::clamp(speed, g.SpeedAnimRunMin, 1.0f);
}

// This and the next two hand out pointers into the hero's frame timers, so callers can zero a
// timer as well as read it. Each is null without a hero and must be tested first.
float* CHeroMoveBehavior::StopTime() const {
    VoskarEntity* hero = Hero();
    return hero ? &hero->frameTimers[0] : nullptr;
}
float* CHeroMoveBehavior::RunInputTime() const {
    VoskarEntity* hero = Hero();
    return hero ? &hero->frameTimers[1] : nullptr;
}
float* CHeroMoveBehavior::SprintTime() const {
    VoskarEntity* hero = Hero();
    return hero ? &hero->frameTimers[2] : nullptr;
}

// The subjective view reports false even if the node is on the layer, so there the start does not
// delay a change between walk and run.
bool CHeroMoveBehavior::MoveStartPlaying() const {
    return !Subjective() && MainLayerNode() == kNodeGroundMoveStart;
}

// Walk and run call this before they ask MoveStartPlaying, because a start node left on the layer
// would keep holding back their change of state.
void CHeroMoveBehavior::EndPlayedMoveStart() {
    // The hero's animation graph has no way out of the move start: at its end the moving blend follows.
    if (MainLayerNode() == kNodeGroundMoveStart && MainLayerEnded()) PlayAnimById(kNodeGroundMove, layerId);
}

// On true the state has already changed, so the caller must return without touching it again.
bool CHeroMoveBehavior::ClimbTest(bool running) {
    const int32_t level = TestClimbLevel(running);
    if (level < 0) return false;
    SetState(kClimb);
    return true;
}

// Two cases share the ledge search. Without walk input he is lined up with a ledge close ahead;
// with it he takes the ladder or the grip, provided he is heading over the edge. True means the
// caller's frame is done.
bool CHeroMoveBehavior::LedgeStep() {
    VoskarEntity* hero = Hero();
    if (!hero) return false;
    Vec4 point, normal;
    if (!WalkWanted()) {
        if (!FindGripLedge(kStandingLedgeReach, point, normal)) return false;
        const Vec4 forward = hero->worldMatrix.r[2];
        // Turns the normal to his own side, so that he is not spun round: looking along +z at a
        // normal of -z, he ends up facing +z.
        const bool against = forward.x * normal.x + forward.y * normal.y + forward.z * normal.z < 0.0f;
        const Vec4 facing = against ? Vec4{-normal.x, -normal.y, -normal.z, 0} : normal;
        Mat44 frame = BuildFrameFromVector(facing, point);
        const Vec4 f = frame.r[2];
        // Places him short of the ledge, measured back along the new facing: a point at z 5 faced
        // along +z puts him at z 4.6.
        frame.r[3] = {point.x - f.x * kLedgeStandOff, point.y - f.y * kLedgeStandOff,
                      point.z - f.z * kLedgeStandOff, 1.0f};
        // The transition runs from his present frame to the ledge's in 0.2 s, and is set and
        // started before the state that uses it is entered.
        AlignTransition.Set(hero->worldMatrix, frame, kLedgeAlignTime);
        AlignTransition.Start(0.0f);
        SetState(kAlignToLedge);
        return true;
    }
    if (!FindGripLedge(kWalkingLedgeReach, point, normal)) return false;
    const Vec4 d = MoveDirection();
    // Moving parallel to the edge gives 0 and moving back gives a negative value; neither takes
    // the ledge.
    if (d.x * normal.x + d.y * normal.y + d.z * normal.z <= 0.0f) return false;
    // A ladder goes first, and the grip is requested if no ladder started.
    if (!TryStartLadder()) StartGrip(-1);
    return true;
}

// Decides whether a move without input may end: he has gone more than minStep from the saved
// position, turned more than rotMinStep radians from the saved forward, or the stop timer has run
// past 0.2 s. The timer lets him stop even when he is blocked and neither moves nor turns.
bool CHeroMoveBehavior::StopTestSaysStop(float minStep, float rotMinStep) const {
    const VoskarEntity* hero = Hero();
    if (!hero) return true;
    const Vec4 p = hero->worldMatrix.r[3];
    const float dx = p.x - SavedHeroPosition.x, dy = p.y - SavedHeroPosition.y,
                dz = p.z - SavedHeroPosition.z;
    if (std::sqrt(dx * dx + dy * dy + dz * dz) > minStep) return true;
    const Vec4 f = hero->worldMatrix.r[2];
    const Vec4 s = SavedHeroForward;
    const float lf = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
    const float ls = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
    // A zero forward has no angle, so the turn test is skipped instead of dividing by zero.
    if (lf > 0.0f && ls > 0.0f) {
        // Rounding can push the cosine just past 1, where acos gives no number. A quarter turn
        // gives 0 here and about 1.57 radians below.
        const float c = std::clamp((f.x * s.x + f.y * s.y + f.z * s.z) / (lf * ls), -1.0f, 1.0f);
        if (std::fabs(std::acos(c)) > rotMinStep) return true;
    }
    const float* stop = StopTime();
    return stop && *stop > kWalkStopWait;
}

// Shared by walk and run. A grip within reach takes the jump's place, and -1 from PickJumpState
// leaves the state as it is; the caller ends its frame in each case.
void CHeroMoveBehavior::WalkingJump() {
    if (GripReachable()) {
        StartGrip(kJumpGripRequest);
        return;
    }
    const int32_t next = PickJumpState();
    if (next != -1) SetState(next);
}

// ---- Walk (states 4 and 47) -----------------------------------------------------------------------------

void CHeroMoveBehavior::UpdateWalk() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroGroundMoveParams& g = dynamics.ground;
    VoskarEntity* hero = Hero();
    const float dt = GameFrameTime();
    const bool subjective = Subjective();
    EndPlayedMoveStart();
    // 2. The move start played again while he is off balance.
    if (hero && (hero->heroFlags & kHeroUnbalanced) && MoveStartPlaying()) ReplayOwnNode(*this);
    // 3., 4. The blend follows the measured speed between walk and run.
    const float s = MeasuredSpeed();
    const float lo = subjective ? g.WalkVelocitySubjView() : g.WalkVelocity();
    const float hi = subjective ? g.RunVelocitySubjView : g.RunVelocity;
    // The target comes from the measured speed and not the commanded one. With walk 2 and run 6, a
    // measured 3 aims at 0.25, and a frame of 0.1 s moves the blend up by at most 0.2.
    WalkRunBlend = GroundApproach(WalkRunBlend, ClampedRatio(s, lo, hi), kBlendRate, dt);
    ApplyMoveBlend(WalkRunBlend);
    // 5. Playback speed.
    SetMainLayerPlayback(WalkPlaybackSpeed(s));
    // 6., 7. Speed, turn rate and the motion.
    g.MoveTime += dt;
    // These two are the commanded values; they ease toward the walk's own from whatever the last
    // state left in them.
    CurrentSpeed = GroundApproach(CurrentSpeed, lo, g.WalkAcceleration, dt);
    CurrentTurnRate = GroundApproach(CurrentTurnRate, g.WalkVelocityRotation, g.WalkRotAcceleration, dt);
    // The turn limit follows the current turn rate under the game camera; elsewhere -1 is passed
    // in its place.
    const float clamp =
        GameCameraCurrent() ? g.RatioVelocityRotationCamGameUsedForClamping * CurrentTurnRate : -1.0f;
    ApplyMove(CurrentSpeed, true, clamp);
    // 8. Run permission.
    if (Handicapped() && g.HandicapCantRun == 1) {
        // While he walks, the timer counts the ban on running and lifts it when the time is up.
        // UpdateRun counts the other half, the time he may run, with the same timer and flag.
        g.HandicapRunTimer += dt;
        if (g.HandicapRunTimer > g.DurationHandicapCantRun) {
            g.HandicapCantRun = 0;
            g.HandicapRunTimer = 0.0f;
        }
    }
    const bool mayRun = !Handicapped() || g.HandicapCantRun == 0;
    // 9. to 12.
    if (ClimbTest(false)) return;
    if (JumpWanted()) {
        WalkingJump();
        return;
    }
    if (KickWanted()) {
        SetState(kKick);
        return;
    }
    if (LedgeStep()) return;
    // 13. Behind him.
    const int32_t sector = subjective ? CameraMoveSector() : MoveSector();
    // Sector 2 is behind him. The branch returns even when neither turn starts, so a backward
    // input does not reach the run and stop tests below.
    if (sector == 2) {
        if (UseCameraRelativeTurn(2))
            SetState(kWalkBackward);
        else if (UTurnGesture())
            SetState(kWalkUTurn);
        CheckHandRefresh();
        return;
    }
    // 14. Run.
    float* runTime = RunInputTime();
    // The run timer is not cleared on this path, so it can grow past the debounce while the input
    // is held.
    if (RunWanted()) {
        // A handicapped hero in his walking period gets the refusal at once, with no debounce.
        if (!mayRun)
            SetState(kWalkRunRefused);
        else if (runTime && *runTime > kRunDebounce && !MoveStartPlaying())
            SetState(kRun);
        CheckHandRefresh();
        return;
    }
    // 15. Walk on, or stop.
    if (runTime) *runTime = 0.0f;
    if (WalkWanted()) {
        // Zeroed while walk input is held, so the stop test measures time without it.
        if (float* stop = StopTime()) *stop = 0.0f;
    } else if (StopTestSaysStop(g.WalkMinStep, g.WalkRotMinStep)) {
        TryStopOnFoot();
    }
    CheckHandRefresh();
}

// ---- Run (state 5) --------------------------------------------------------------------------------------

void CHeroMoveBehavior::UpdateRun() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroGroundMoveParams& g = dynamics.ground;
    VoskarEntity* hero = Hero();
    const float dt = GameFrameTime();
    const bool subjective = Subjective();
    EndPlayedMoveStart();
    if (hero && (hero->heroFlags & kHeroUnbalanced) && MoveStartPlaying()) ReplayOwnNode(*this);
    // 3. Blend: the sprint curve after a walk or a stand, else toward the run.
    const float s = MeasuredSpeed();
    const CCurve* sprint = g.curves[CHeroGroundMoveParams::kBlendViaSprint];
    // The curve's value is added to 1, so a sprint can push the blend beyond the plain run. This
    // branch leaves the playback speed alone; the other one scales it by the measured speed.
    if ((previousState == kWalk || previousState == kStand) && !MoveStartPlaying() && sprint) {
        const float* sprintTime = SprintTime();
        // With a duration of 2 s, 0.5 s of sprint reads the curve at 0.25. A duration of 0 reads
        // it at its end, through ClampedRatio's empty range.
        const float t = ClampedRatio(sprintTime ? *sprintTime : 0.0f, 0.0f, g.DurationBlendViaSprint);
        WalkRunBlend = GroundApproach(WalkRunBlend, 1.0f + sprint->EvaluateAt(t), kSprintBlendRate, dt);
        ApplyMoveBlend(WalkRunBlend);
    } else {
        WalkRunBlend = GroundApproach(WalkRunBlend, 1.0f, kBlendRate, dt);
        ApplyMoveBlend(WalkRunBlend);
        SetMainLayerPlayback(RunPlaybackSpeed(s));
    }
    // 4. Speed, turn rate and the motion.
    g.MoveTime += dt;
    CurrentSpeed = GroundApproach(CurrentSpeed, subjective ? g.RunVelocitySubjView : g.RunVelocity,
                                  g.RunAcceleration, dt);
    CurrentTurnRate = GroundApproach(CurrentTurnRate, g.RunVelocityRotation, g.RunRotAcceleration, dt);
    const float clamp =
        GameCameraCurrent() ? g.RatioVelocityRotationCamGameUsedForClamping * CurrentTurnRate : -1.0f;
    ApplyMove(CurrentSpeed, true, clamp);
    // 5. Run permission: the handicap lets him run for a while, then holds him to a walk.
    bool mustStop = false;
    if (Handicapped()) {
        g.HandicapRunTimer += dt;
        // The one timer serves both periods, and the flag picks its limit. If he may run for 5 s
        // and must walk for 3 s, passing 5 sets the flag and restarts the timer, and mustStop then
        // sends him to the walk.
        const float limit = g.HandicapCantRun == 0 ? g.DurationHandicapCanRun : g.DurationHandicapCantRun;
        if (g.HandicapRunTimer > limit) {
            g.HandicapCantRun = g.HandicapCantRun == 0 ? 1 : 0;
            g.HandicapRunTimer = 0.0f;
        }
        mustStop = g.HandicapCantRun == 1;
    }
    // 6., 7.
    if (ClimbTest(WalkRunBlend >= 0.5f)) return;
    // WalkingJump may find nothing to do, yet the frame ends here either way.
    if (JumpWanted()) {
        WalkingJump();
        return;
    }
    if (KickWanted()) {
        SetState(kKick);
        return;
    }
    // 8. Turning back.
    if (MoveSector() == 2 && !DirectionOverrideOn()) {
        if (subjective)
            SetState(kRunBackward);
        else if (UTurnGesture())
            SetState(kRunUTurn);
        else if (UseCameraRelativeTurn(2))
            SetState(kRunBackward);
        return;
    }
    // 9. Keep running.
    float* stop = StopTime();
    // A ban on running falls through to the walk branch even while the run input is held.
    if (RunWanted() && !mustStop) {
        if (stop) *stop = 0.0f;
        return;
    }
    float* runTime = RunInputTime();
    // 10. Back to the walk.
    if (WalkWanted() || mustStop) {
        // Until the debounce has passed and the move start has ended, he stays in the run for
        // another frame.
        if (runTime && *runTime > kRunDebounce && !MoveStartPlaying()) SetState(kWalk);
        return;
    }
    // 11. Stop.
    if (stop && *stop > kRunStopWait) {
        // Cleared so that running again has to pass the debounce anew.
        if (runTime) *runTime = 0.0f;
        if (StopTestSaysStop(g.RunMinStep, g.RunRotMinStep)) SetStateWithAnim(kStand, kNodeRunStop, kNoAnim);
    }
}

// ---- Backward (states 6 and 7) --------------------------------------------------------------------------

void CHeroMoveBehavior::UpdateWalkBackward() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroGroundMoveParams& g = dynamics.ground;
    const float dt = GameFrameTime();
    const bool subjective = Subjective();
    CurrentSpeed = GroundApproach(CurrentSpeed, subjective ? g.WalkVelocitySubjView() : g.WalkVelocity(),
                                  g.WalkAcceleration, dt);
    CurrentTurnRate = GroundApproach(CurrentTurnRate, g.WalkVelocityRotation, g.WalkRotAcceleration, dt);
    // Pinned to the walk's end instead of following the measured speed.
    WalkRunBlend = 0.0f;
    ApplyMoveBlend(WalkRunBlend);
    // 2. Moving away from where he faces.
    bool away;
    if (subjective) {
        away = CameraMoveSector() == 2;
    } else {
        const Vec4 d = StickLocalDirection();
        // Behind means not too far to the side: x 0.5 with z -0.8 counts, x 0.95 with z -0.3 does
        // not. A zero direction counts too, so a released stick leaves him moving until the stop
        // test passes.
        away = std::fabs(d.x) < 0.9f && d.z <= 0.0f;
    }
    // Without an away input no motion is applied this frame, and the tests below choose the state
    // to leave for.
    if (away) ApplyMove(CurrentSpeed, false, -1.0f);
    // 3.
    if (ClimbTest(false)) return;
    if (KickWanted()) {
        SetState(kKick);
        return;
    }
    if (LedgeStep()) return;
    float* runTime = RunInputTime();
    const bool run = RunWanted();
    // Bit 2 of GroundAdaptFlags remembers whether run was already wanted, on entry or at the last
    // update. A held run waits until the input leaves his back and then runs on; a new one,
    // pointing behind by the camera, starts a U-turn.
    if (run) {
        // 4.
        const bool debounced = runTime && *runTime > kRunDebounce;
        // A handicap in its walking period blocks both the run and the U-turn, leaving the plain
        // walk as the way out.
        if (Handicapped() && g.HandicapCantRun == 1) {
            if (!away) SetState(kWalk);
        } else if (subjective) {
            SetState(kRunBackward);
        } else if (GroundAdaptFlags & 2u) {
            if (!away && debounced) SetState(kRun);
        } else if (CameraMoveSector() == 2 && debounced) {
            SetState(kRunUTurn);
        }
    } else {
        // 5.
        if (runTime) *runTime = 0.0f;
        if (WalkWanted()) {
            if (!away) SetState(kWalk);
        } else if (StopTestSaysStop(g.WalkMinStep, g.WalkRotMinStep)) {
            // Reached without walk or run input; unlike the run, this stop passes no clip of its
            // own.
            SetState(kStand);
        }
    }
    // 6.
    GroundAdaptFlags = run ? GroundAdaptFlags | 2u : GroundAdaptFlags & ~2u;
}

// Aims at the run's velocities but gets there at the walk's accelerations, with the blend pinned
// to the run's end.
void CHeroMoveBehavior::UpdateRunBackward() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroGroundMoveParams& g = dynamics.ground;
    const float dt = GameFrameTime();
    const bool subjective = Subjective();
    CurrentSpeed = GroundApproach(CurrentSpeed, subjective ? g.RunVelocitySubjView : g.RunVelocity,
                                  g.WalkAcceleration, dt);
    CurrentTurnRate = GroundApproach(CurrentTurnRate, g.RunVelocityRotation, g.WalkRotAcceleration, dt);
    WalkRunBlend = 1.0f;
    ApplyMoveBlend(WalkRunBlend);
    // Sector 1 is in front. The input then no longer asks for backward motion, so none is applied,
    // and the tests below turn him to the forward run or walk.
    const bool front = MoveSector() == 1;
    if (!front) ApplyMove(CurrentSpeed, false, -1.0f);
    if (ClimbTest(WalkRunBlend >= 0.5f)) return;
    if (KickWanted()) {
        SetState(kKick);
        return;
    }
    // 4. Running backward is a subjective view's move only.
    if (!subjective) {
        // Comes after the climb and the kick, so those still work on the frame that leaves the
        // subjective view.
        SetState(kWalkBackward);
        return;
    }
    float* runTime = RunInputTime();
    if (RunWanted()) {
        if (front) SetState(kRun);
        return;
    }
    if (WalkWanted()) {
        // Within the debounce he stays in this state; after it the sector decides between walking
        // forward and walking backward.
        if (runTime && *runTime > kRunDebounce) SetState(front ? kWalk : kWalkBackward);
        return;
    }
    if (runTime) *runTime = 0.0f;
    if (StopTestSaysStop(g.RunMinStep, g.RunRotMinStep)) SetStateWithAnim(kStand, kNodeRunStop, kNoAnim);
}

// ---- Climb (state 23) -----------------------------------------------------------------------------------

void CHeroMoveBehavior::UpdateClimb() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!ClimbFinished()) return;
    // Read before ClearSubBehavior, so the choice of exit does not depend on what clearing leaves
    // behind.
    const int32_t type = ClimbType();
    // Types 3 and 4 end in the run's stop clip if no input follows, and types 8 to 14 end in the
    // air. The two ranges do not overlap.
    const bool runStop = type == 3 || type == 4;
    const bool falls = type >= 8 && type <= 14;
    ClearSubBehavior();
    // The fall is decided before the input, because he has no ground to walk or run on.
    if (falls) {
        SetState(kFall);
        return;
    }
    if (WalkWanted()) {
        SetState(kWalk);
    } else if (RunWanted()) {
        // The same handicap rule as in the walk: in his walking period he enters the refusal
        // instead of the run.
        SetState(Handicapped() && dynamics.ground.HandicapCantRun == 1 ? kWalkRunRefused : kRun);
    } else if (runStop) {
        SetStateWithAnim(kStand, kNodeRunStop, kNoAnim);
    } else {
        SetState(kStand);
    }
}

// ---- Hooks and entries ----------------------------------------------------------------------------------

void CHeroMoveBehavior::OnEnterWalk(int32_t old) {
    const CHeroGroundMoveParams& g = dynamics.ground;
    // The last argument is the blend's own end, 0 for the walk and 1 for the run; each state
    // passes its own keep-turn bit.
    EnterGroundMove(old, kFlagsKeepsTurnIntoWalk, g.WalkVelocityRotation, g.WalkVelocity(), 0.0f);
}

void CHeroMoveBehavior::OnEnterRun(int32_t old) {
    const CHeroGroundMoveParams& g = dynamics.ground;
    EnterGroundMove(old, kFlagsKeepsTurnIntoRun, g.RunVelocityRotation, g.RunVelocity, 1.0f);
}

// Walk and run begin alike: unless the previous state's flags keep its turn, the side blend centres and the
// turn rate is the move's; coming from a backward move the speed carries on at the move's velocity, from
// anything else the blend starts at the move's own end and its timer again.
void CHeroMoveBehavior::EnterGroundMove(int32_t old, uint64_t keepsTurnFlag, float turnRate, float velocity,
                                        float blend) {
    const CBehaviorStateRecord* record = GroundRecord(*this, old);
    // With no previous state both words are 0, so the move starts fresh: blend at its own end,
    // timer at zero.
    const uint64_t flags = record ? record->flags : 0;
    const uint64_t traits = record ? record->mask : 0;
    // Nothing at all is touched on this path: the side blend, turn rate, speed, move blend and
    // timer all carry on.
    if (flags & keepsTurnFlag) return;
    LeftRightBlend = 0.5f;
    CurrentTurnRate = turnRate;
    if (traits & kTraitsFromBackward) {
        CurrentSpeed = velocity;
        // The blend is taken from the speed he is given, so the pose matches it from the first
        // frame. MoveTime keeps counting on this path.
        WalkRunBlend = GetSpeedRatio(velocity);
    } else {
        WalkRunBlend = blend;
        dynamics.ground.MoveTime = 0.0f;
    }
    ApplyMoveBlend(WalkRunBlend);
}

void CHeroMoveBehavior::EnterWalkBackward() {
    CHeroGroundMoveParams& g = dynamics.ground;
    // Raised on entry and lowered on leaving, except when he changes between the two backward
    // states; there it stays up, so the camera does not change for a moment.
    if (CurrentCameraIsGame()) RaiseHeroCameraStackValue(true);
    // Set outright to the full walk velocity, so the backward walk has no run-up.
    CurrentSpeed = g.WalkVelocity();
    CurrentTurnRate = g.WalkVelocityRotation;
    g.MoveTime = 0.0f;
    // A run already held on entry is marked as old, so UpdateWalkBackward does not take it for a
    // new press.
    GroundAdaptFlags = RunWanted() ? GroundAdaptFlags | 2u : GroundAdaptFlags & ~2u;
    SendCameraEvent(9, kBackwardCameraValue);
}

void CHeroMoveBehavior::LeaveWalkBackward(int32_t next) {
    if (CurrentCameraIsGame() && next != kRunBackward) RaiseHeroCameraStackValue(false);
    SendCameraEvent(10, 0.0f);
}

void CHeroMoveBehavior::EnterRunBackward() {
    // Raised again here because he can also come straight from the run, where nothing has raised
    // it.
    if (CurrentCameraIsGame()) RaiseHeroCameraStackValue(true);
    dynamics.ground.MoveTime = 0.0f;
}

void CHeroMoveBehavior::LeaveRunBackward(int32_t next) {
    if (CurrentCameraIsGame() && next != kWalkBackward) RaiseHeroCameraStackValue(false);
}

// Takes off what the move left behind: the turn still set on the controller, and a playback speed
// that may be below 1 and would slow the next clip.
void CHeroMoveBehavior::LeaveGroundMove() {
    if (CCharacterPhysController* controller = Controller()) controller->SetAngularVelocity({0, 0, 0, 0});
    SetMainLayerPlayback(1.0f);
}

// ---- What the ground states read ------------------------------------------------------------------------

float CHeroMoveBehavior::MeasuredSpeed() const {
    Vec4 v = {0, 0, 0, 0};
    if (CCharacterPhysController* controller = Controller()) controller->GetLinearVelocity(v);
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
}

Vec4 CHeroMoveBehavior::StickLocalDirection() const {
    const VoskarEntity* hero = Hero();
    // A missing hero or input configuration gives zero, the same as a released stick.
    return hero && hero->inputConfig ? hero->inputConfig->moveStick.localDir.direction : Vec4{0, 0, 0, 0};
}

int32_t CHeroMoveBehavior::CameraMoveSector() const {
    const VoskarEntity* hero = Hero();
    // The fallback 0 matches neither of the sectors tested here, 1 for front and 2 for behind.
    return hero ? hero->GetCameraMoveSector() : 0;
}

bool CHeroMoveBehavior::UTurnGesture() const {
    const VoskarEntity* hero = Hero();
    return hero && hero->HasUTurnGesture();
}

bool CHeroMoveBehavior::DirectionOverrideOn() const {
    // This game's input configuration holds no direction override.
    return false;
}

void CHeroMoveBehavior::SetMainLayerPlayback(float speed) {
    SetMainLayerSpeed(speed);
}

// Asks the grip behaviour straight ahead of him and copies out the ledge it found. On false, point
// and normal are not written and must not be read.
bool CHeroMoveBehavior::FindGripLedge(float reach, Vec4& point, Vec4& normal) const {
    VoskarEntity* hero = Hero();
    CHeroGripBehavior* grip = hero ? FindHeroGrip(*hero) : nullptr;
    if (!grip) return false;
    const Vec4 ahead = hero->worldMatrix.r[2];
    if (!grip->TryGripFromStanding(nullptr, &ahead, reach, nullptr)) return false;
    point = grip->gripPoint;
    normal = grip->gripNormal;
    return true;
}

bool CHeroMoveBehavior::TryStartLadder() {
    VoskarEntity* hero = Hero();
    // Needs the active action to be the ladder's. A refused request also returns false, and
    // LedgeStep then falls back to the grip.
    if (!hero || hero->activeAction.kind != kLadderAction) return false;
    return hero->RequestBehavior(MakeClassCode("HMBL"), kLadderRequest);
}

void CHeroMoveBehavior::StartGrip(int32_t request) {
    if (VoskarEntity* hero = Hero()) hero->RequestBehavior(MakeClassCode("HGRP"), request);
}

void CHeroMoveBehavior::RaiseHeroCameraStackValue(bool raise) {
    CGameCamera* camera = GameCamera();
    if (!camera) return;
    // Lowering gives the camera back the value it reports as its own priority, so no earlier value
    // has to be saved.
    g_CameraManager.SetCameraPriority(camera, raise ? kBackwardStackValue : camera->GetPriority());
}

// Runs the test for its record: the type and result stay on the climb behaviour, where ClimbType
// reads the type later. The answer is -1 on each path, so ClimbTest leaves the state alone.
int32_t CHeroMoveBehavior::TestClimbLevel(bool running) {
    VoskarEntity* hero = Hero();
    auto* climb =
        hero ? dynamic_cast<CClimbBehavior*>(hero->FindOwnBehavior(MakeClassCode("CCCL"))) : nullptr;
    if (!climb) return -1;
    const int32_t type =
        hero->TestClimb(climb->levels, running ? kClimbRun : kClimbWalk, climb->result, false);
    climb->pendingType = type;
    // Said once for each climb the test finds, not for every frame it keeps finding it.
    const bool found = type != 0 && climb->result.m_Valid;
    if (found && (type != climb->loggedType || climb->result.m_LevelIndex != climb->loggedLevel))
        ObjectLog().Message("Climb test: type %d level %d height %.2f\n", type, climb->result.m_LevelIndex,
                            climb->result.m_Height);
    // Reset when nothing is found, so the same climb is logged again if he walks away and comes
    // back.
    climb->loggedType = found ? type : 0;
    climb->loggedLevel = found ? climb->result.m_LevelIndex : -1;
    // No climb starts: the climb behaviour holds its levels and plays no climb (CClimbBehavior::CanUse).
    return -1;
}

bool CHeroMoveBehavior::ClimbFinished() const {
    return true;
}

int32_t CHeroMoveBehavior::ClimbType() const {
    const VoskarEntity* hero = Hero();
    const auto* climb =
        hero ? dynamic_cast<const CClimbBehavior*>(hero->FindOwnBehavior(MakeClassCode("CCCL"))) : nullptr;
    // Without a climb behaviour the type is 0, which UpdateClimb treats as neither a run stop nor
    // a fall.
    return climb ? climb->pendingType : 0;
}

void CHeroMoveBehavior::ClearSubBehavior() {
    SetSubBehavior(kNoClassCode, -1);
}
