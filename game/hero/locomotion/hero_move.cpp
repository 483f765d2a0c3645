/*
 * Drives the hero's ground movement, jumps, falls, kicks and deaths as a table-driven state
 * machine. Load reads the tuning from XMB nodes, Init turns it into radians, accelerations and
 * curve pointers, and Term drops the resolved parts again, so Load must come before Init. Begin
 * and End bracket a stretch of running, EnterState and LeaveState do the paired work around each
 * state change, and Manage runs the state's work before the fall check and the motion trace. The
 * states share the speeds, timers and jump set that ResetRuntime clears, and nearly every reader
 * tolerates a missing hero, controller or animation driver.
 */
#include "game/hero/locomotion/hero_move.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/camera/camera_manager.h"
#include "game/camera/game/game_camera.h"
#include "game/characters/actor/wait_anims.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/characters/body/life/actor_life.h"
#include "game/core/config/game_config.h"
#include "game/core/input/input_config.h"
#include "game/core/input/input_game.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/hands/aim_layer.h"
#include "game/hero/life/hero_handicaps.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/motions/curve.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_controller.h"
#include "game/resources/banks/resource_bank.h"

namespace {

// The data gives angles in degrees and the movement code works in radians. The ground values are
// converted in Resolve, the kick's lock angle already in its Read.
constexpr float kMoveDegToRad = 0.0174533f;
// Bit 62 marks a traits word and bit 63 a flags word, so the same low bits in the two words remain
// distinguishable.
constexpr uint64_t kMoveTraitsTag = 0x4000000000000000ull;
constexpr uint64_t kMoveFlagsTag = 0x8000000000000000ull;
// The walk's (and run's) moving node, whose cycle the steady walk's trace measures.
constexpr int64_t kNodeTraceWalkCycle = 0x44c;

// A state record from the table's low halves: a word other than 0 carries its family tag.
constexpr CActorBehaviorStateRecord MoveRow(uint64_t traits, uint64_t flags, int64_t node) {
    // An empty word stays exactly 0 rather than becoming a bare tag. MoveRow(0x10, 0, 0x457) gives
    // 0x4000000000000010 for the traits and 0 for the flags.
    return {{traits ? traits | kMoveTraitsTag : 0, flags ? flags | kMoveFlagsTag : 0}, node};
}

// The index of a row is its state number, so rows can't be reordered or inserted without
// renumbering the states used in the switches, the entry map and the name table. Different states
// may share a node: walk and run both play 0x44c, and both align states play 0x457.
CActorBehaviorStateRecord s_moveStates[CHeroMoveBehavior::kStateCount] = {
    {{0x14 | kMoveTraitsTag, 0xc0489 | kMoveFlagsTag | (1ull << 32)}, 0},
    MoveRow(0x10, 0x80001, 0x44d),
    MoveRow(0x10, 0x80800, 0x44e),
    MoveRow(0x10, 0x81000, 0x44f),
    MoveRow(0x14, 0xc0808, 0x44c),
    MoveRow(0x10, 0xc1008, 0x44c),
    MoveRow(0x18, 0xc0808, 0x452),
    MoveRow(0x18, 0xc1008, 0x44c),
    MoveRow(0x10, 0, 0x457),
    MoveRow(0x10, 0, 0x457),
    MoveRow(0x10, 0x10000, 0x458),
    MoveRow(0, 0x400, 0x459),
    MoveRow(0x1, 0x2000, 0x45a),
    MoveRow(0, 0x800, 0x45d),
    MoveRow(0x1, 0x2000, 0x45e),
    MoveRow(0, 0x1000, 0x45d),
    MoveRow(0x1, 0x2000, 0x45e),
    MoveRow(0x1, 0x2000, 0x45e),
    MoveRow(0, 0x600000, 0x461),
    MoveRow(0x1, 0x602000, 0x462),
    MoveRow(0x3, 0x600000, 0x463),
    MoveRow(0x3, 0x700000, 0x463),
    MoveRow(0x1, 0x4000, 0x465),
    MoveRow(0x9, 0, -2),
    MoveRow(0x10, 0x8008000, 0x482),
    MoveRow(0x10, 0x8008000, 0x483),
    MoveRow(0x10, 0x8008000, 0x484),
    MoveRow(0x10, 0x8008000, 0x47e),
    MoveRow(0x10, 0x8008000, 0x47f),
    MoveRow(0x10, 0x8008000, 0x480),
    MoveRow(0x10, 0x8008000, 0x481),
    MoveRow(0x11, 0x2, 0x498),
    MoveRow(0x11, 0x2, 0x494),
    MoveRow(0x1, 0x4, 0x471),
    MoveRow(0x1, 0x4, 0x476),
    MoveRow(0x1, 0x4, 0x471),
    MoveRow(0x1, 0x4, 0x472),
    MoveRow(0x1, 0x4, 0x474),
    MoveRow(0x1, 0x4, 0x473),
    MoveRow(0x1, 0x4, 0x475),
    MoveRow(0x10, 0x1800419, 0),
    MoveRow(0, 0x420000, kKickStateNode),
    MoveRow(0x10, 0x8000, 0x485),
    MoveRow(0x10, 0x8000, 0x486),
    MoveRow(0x10, 0x8000, 0x487),
    MoveRow(0, 0x8000, 0x488),
    MoveRow(0, 0x8000, 0x489),
    MoveRow(0x10, 0xc0808, 0x493),
    MoveRow(0, 0x62, -2),
};

// Runs parallel to the state table: entry 22 is "Fall" and row 22 is the fall's record. If an
// entry is dropped while kStateCount stays, the last pointer becomes null and StateName would hand
// it to a "%s".
const char* const s_moveStateNames[CHeroMoveBehavior::kStateCount] = {
    "Stand",
    "StandUTurn",
    "WalkUTurn",
    "RunUTurn",
    "Walk",
    "Run",
    "WalkBackward",
    "RunBackward",
    "AlignToLedge",
    "AlignToFrame",
    "UTurnHeld",
    "JumpStandTakeoff",
    "JumpStandAir",
    "JumpWalkTakeoff",
    "JumpWalkAir",
    "JumpRunTakeoff",
    "JumpRunAir",
    "JumpRunAirDirect",
    "DiveTakeoff",
    "DiveAir",
    "AttachedIdle",
    "AttachedMove",
    "Fall",
    "Climb",
    "PourStart",
    "Pour",
    "PourEnd",
    "EntityActionA",
    "EntityActionAEnd",
    "EntityActionB",
    "EntityActionBEnd",
    "WaitBusyTimer",
    "PlayToEnd",
    "Death1",
    "Death2",
    "Death3",
    "Death4",
    "Death5",
    "Death6",
    "Death7",
    "EntityInteraction",
    "Kick",
    "EntityActionC",
    "EntityActionCLoop",
    "EntityActionCEnd",
    "EntityActionD",
    "EntityActionDEnd",
    "WalkRunRefused",
    "HitLowBack",
};

// Id 0 means that the data names no curve, and it ends the search at once. An object of another
// type fails the cast and also gives null, so whoever uses a resolved curve has to expect a null
// pointer.
const CCurve* FindMoveCurveUpChain(CResourceBank* bank, uint64_t id) {
    if (!id) return nullptr;
    constexpr size_t kCurveTable = static_cast<size_t>(TypeTableIndex("Curve"));
    return dynamic_cast<const CCurve*>(CResourceBank::FindTypeObject(bank, kCurveTable, id));
}

}  // namespace

// Begin copies these names in this order into the weight list, so constants such as kWalkMid index
// both arrays. Moving a name here shifts the weight onto another variable.
const char* const CHeroMoveBehavior::kBlendOutVariables[kBlendOutNames] = {
    "$_MainBlendOutWalkLeft", "$_MainBlendOutWalk",     "$_MainBlendOutWalkRight", "$_MainBlendOutRunLeft",
    "$_MainBlendOutRun",      "$_MainBlendOutRunRight", "$_MainBlendOutSprint",
};

// State 0, Stand, is the default start. The state count and the table share kStateCount, which
// keeps them the same length. The designated initialisers have to stay in the order in which the
// descriptor declares its fields.
CBehaviorClassDesc CHeroMoveBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HMOV"),
    .categoryMask = 0x106e,
    .defaultStartState = 0,
    .parent = &CHeroMainBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .classFlag = 0,
    .stateCount = kStateCount,
    .size = sizeof(CHeroMoveBehavior),
    .factory = &ConstructIn<CBehavior, CHeroMoveBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = s_moveStates,
};

void RegisterHeroMoveBehavior() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CHeroMoveBehavior::s_ClassDesc);
}

// Takes numbers outside the table too: -1, the value of a behavior without a current state, and
// 49, one past the last state, both give "-1". The log can therefore print a state without testing
// it first.
const char* CHeroMoveBehavior::StateName(int32_t s) {
    return s >= 0 && s < kStateCount ? s_moveStateNames[s] : "-1";
}

// ---- Data -----------------------------------------------------------------------------------------------

void CHeroGroundMoveParams::Read(const oxXMBNode& node) {
    // Angles and turn rates are still in degrees when Read ends, and the accelerations aren't
    // derived yet. Both wait for Resolve.
    const float walkVelocity = XmbReadFloat(node, "WalkVelocity", 2.0f);
    const float walkSubj = XmbReadFloat(node, "WalkVelocitySubjView", 4.0f);
    // The default and the current walk speeds start out equal. The current pair may change during
    // play, and ResetRuntime restores it from the default pair.
    walk = CHeroWalkSpeeds();
    walk.defaultWalkSpeed = walk.walkSpeed = walkVelocity;
    walk.defaultWalkAngularSpeed = walk.walkAngularSpeed = walkSubj;
    StandVelocityIntplDuration = XmbReadFloat(node, "StandVelocityIntplDuration", 0.25f);
    WalkVelocityRotation = XmbReadFloat(node, "WalkVelocityRotation", 450.0f);
    WalkVelocityIntplDuration = XmbReadFloat(node, "WalkVelocityIntplDuration", 0.2f);
    WalkMinStep = XmbReadFloat(node, "WalkMinStep", 0.1f);
    WalkRotMinStep = XmbReadFloat(node, "WalkRotMinStep", 5.0f);
    RunVelocity = XmbReadFloat(node, "RunVelocity", 5.0f);
    RunVelocitySubjView = XmbReadFloat(node, "RunVelocitySubjView", 5.0f);
    RunVelocityRotation = XmbReadFloat(node, "RunVelocityRotation", 360.0f);
    RunVelocityIntplDuration = XmbReadFloat(node, "RunVelocityIntplDuration", 0.2f);
    RunMinStep = XmbReadFloat(node, "RunMinStep", 0.25f);
    RunRotMinStep = XmbReadFloat(node, "RunRotMinStep", 5.0f);
    RatioVelocityRotationCamGameUsedForClamping =
        XmbReadFloat(node, "RatioVelocityRotationCamGameUsedForClamping", 5.0f);
    AngleUTurn = XmbReadFloat(node, "AngleUTurn", 150.0f);
    AngleUTurnCamGame = XmbReadFloat(node, "AngleUTurnCamGame", 150.0f);
    static const char* const kCurveKeys[kCurveCount] = {
        "CurveMoveVelocityRotationFactorAngleFirst",
        "CurveMoveVelocityRotationFactorAngleFirstCamGame",
        "CurveMoveVelocityRotationFactorAngleSecond",
        "CurveMoveVelocityFactorAngleFirst",
        "CurveMoveVelocityFactorAngleFirstCamGame",
        "CurveMoveVelocityFactorAngleSecond",
        "CurveBlendViaSprint",
    };
    // The ids are kept and the pointers emptied, since the curves are looked up later against the
    // bank in Resolve. The key order above fixes which slot each curve lands in, so it has to
    // match the slot constants.
    for (int32_t i = 0; i < kCurveCount; ++i) {
        curveIds[i] = ReadPropertyU64(node, kCurveKeys[i]);
        curves[i] = nullptr;
    }
    DurationFromFirstToSecond = XmbReadFloat(node, "DurationFromFirstToSecond", 0.5f);
    DurationBlendViaSprint = XmbReadFloat(node, "DurationBlendViaSprint", 1.0f);
    SpeedAnimWalkMin = XmbReadFloat(node, "SpeedAnimWalkMin", 0.6f);
    SpeedAnimRunMin = XmbReadFloat(node, "SpeedAnimRunMin", 0.8f);
    AngleWalkBlendLeftRightFullPercent = XmbReadFloat(node, "AngleWalkBlendLeftRightFullPercent", 80.0f);
    AngleRunBlendLeftRightFullPercent = XmbReadFloat(node, "AngleRunBlendLeftRightFullPercent", 80.0f);
    VelocityBlendLeftRightMin = XmbReadFloat(node, "VelocityBlendLeftRightMin", 0.3f);
    VelocityBlendLeftRightMax = XmbReadFloat(node, "VelocityBlendLeftRightMax", 1.0f);
    PercentFullWalk = XmbReadFloat(node, "PercentFullWalk", 1.0f);
    PercentFullRun = XmbReadFloat(node, "PercentFullRun", 0.8f);
    DurationHandicapCantRun = XmbReadFloat(node, "DurationHandicapCantRun", 2.0f);
    DurationHandicapCanRun = XmbReadFloat(node, "DurationHandicapCanRun", 8.0f);
}

// Converts the angles in place, so it must run once for each Read. With the defaults, 450 degrees
// a second becomes about 7.85 radians a second, and a second pass would shrink that to about 0.14.
void CHeroGroundMoveParams::Resolve(CResourceBank* bank) {
    WalkVelocityRotation *= kMoveDegToRad;
    WalkRotMinStep *= kMoveDegToRad;
    RunVelocityRotation *= kMoveDegToRad;
    RunRotMinStep *= kMoveDegToRad;
    AngleUTurn *= kMoveDegToRad;
    AngleUTurnCamGame *= kMoveDegToRad;
    AngleWalkBlendLeftRightFullPercent *= kMoveDegToRad;
    AngleRunBlendLeftRightFullPercent *= kMoveDegToRad;
    // A duration of 0 would divide by zero: the value then reaches its target at once (no limit).
    auto over = [](float value, float duration) {
        return duration != 0.0f ? value / duration : 3.4028235e38f;
    };
    // With the default values a walk of 2 m/s reached in 0.2 s gives 10 m/s², the step from walk
    // to run (5 - 2) / 0.2 = 15 m/s², and the stop 5 / 0.25 = 20 m/s². The rotation lines need the
    // rates already in radians, so the conversions stay above them.
    WalkAcceleration = over(WalkVelocity(), WalkVelocityIntplDuration);
    WalkRotAcceleration = std::fabs(over(WalkVelocityRotation, WalkVelocityIntplDuration));
    RunAcceleration = over(RunVelocity - WalkVelocity(), RunVelocityIntplDuration);
    // The run normally turns more slowly than the walk, which makes the difference negative: 360 -
    // 450 degrees a second over 0.2 s is -450. The absolute value keeps the acceleration a
    // magnitude, about 7.85 rad/s².
    RunRotAcceleration =
        std::fabs(over(RunVelocityRotation - WalkVelocityRotation, RunVelocityIntplDuration));
    StopDeceleration = over(RunVelocity, StandVelocityIntplDuration);
    for (int32_t i = 0; i < kCurveCount; ++i)
        curves[i] = FindMoveCurveUpChain(bank, curveIds[i]);
    // The movement timers belong to play, not to the data, yet they live in the same struct, so
    // they are cleared whenever the data is resolved.
    MoveTime = 0.0f;
    HandicapRunTimer = 0.0f;
    HandicapCantRun = 0;
}

// The ids are cleared along with the pointers, so a later Resolve finds no curves until Read has
// filled the ids again.
void CHeroGroundMoveParams::Unresolve() {
    for (int32_t i = 0; i < kCurveCount; ++i) {
        curveIds[i] = 0;
        curves[i] = nullptr;
    }
}

void CHeroJumpImpulse::Read(const oxXMBNode& node) {
    AnticipationDuration = XmbReadFloat(node, "AnticipationDuration", 0.08f);
    VelocityToReach = XmbReadFloat(node, "VelocityToReach", 4.5f);
    DurationToReachVelocity = XmbReadFloat(node, "DurationToReachVelocity", 0.1f);
    DurationWithFullVelocity = XmbReadFloat(node, "DurationWithFullVelocity", 0.5f);
}

void CHeroKickParams::Read(const oxXMBNode& node) {
    KickHashcode = ReadPropertyU64(node, "KickHashcode");
    // A fresh descriptor keeps values of an earlier load from surviving where the node omits them.
    // The hit is kept as read, and Init copies it into the KickHit used in play.
    KickHitRead = CDamageDesc();
    KickHitRead.Read(node.GetChildByName("KickHit"));
    // Converted right here, unlike the ground angles, so no later step may scale it again.
    LockAngle = XmbReadFloat(node, "LockAngle", 0.0f) * kMoveDegToRad;
    LockDistance = XmbReadFloat(node, "LockDistance", 3.0f);
    AnimDistance = XmbReadFloat(node, "AnimDistance", 1.0f);
}

void CHeroVibrationParams::Read(const oxXMBNode& node) {
    Activated = ReadPropertyBool(node, "Activated", 0) != 0;
    TimeVibrationOff = XmbReadFloat(node, "TimeVibrationOff", 0.5f);
    TimeVibrationFull = XmbReadFloat(node, "TimeVibrationFull", 1.5f);
    VibrationDuration = XmbReadFloat(node, "VibrationDuration", 0.3f);
    MinIntensity = XmbReadFloat(node, "MinIntensity", 0.0f);
    MaxIntensity = XmbReadFloat(node, "MaxIntensity", 1.0f);
}

// Maps a time to a vibration strength: 0 before TimeVibrationOff, MaxIntensity from
// TimeVibrationFull on, and a straight line between them. With the defaults (0.5 s, 1.5 s, 0 to 1)
// a time of 1.0 s gives 0.5, while exactly 0.5 s gives MinIntensity.
float CHeroVibrationParams::GetIntensity(float t) const {
    if (!Activated || t < TimeVibrationOff) return 0.0f;
    if (t >= TimeVibrationFull) return MaxIntensity;
    // Nothing is left to interpolate when the two intensities match, and equal times would make
    // the divisor below zero.
    if (MaxIntensity == MinIntensity || TimeVibrationFull == TimeVibrationOff) return MaxIntensity;
    return MinIntensity +
           (t - TimeVibrationOff) * (MaxIntensity - MinIntensity) / (TimeVibrationFull - TimeVibrationOff);
}

// The ramp is defined by its time and its two end values; the slope plays no part. Starting again
// while a ramp runs replaces it and restarts its clock.
void CSpeedRamp::Start(float slope, float time, float startValue, float endValue) {
    ZORVA_ASSERT_MAIN_THREAD();
    (void)slope;
    duration = time;
    from = startValue;
    to = endValue;
    elapsed = 0.0f;
    running = 1;
}

float CSpeedRamp::Step(float dt) {
    // Once the ramp is over, each further call keeps returning the end value, so callers can go on
    // stepping without asking whether it still runs.
    if (!running) return to;
    elapsed += dt;
    // A zero or negative duration lands on the end value at the first step, which also keeps the
    // division below from meeting zero. Time is added before the value is taken: a ramp from 0 to
    // 1 over 0.2 s, stepped by 0.05 s, gives 0.25 first.
    if (duration <= 0.0f || elapsed >= duration) {
        running = 0;
        return to;
    }
    return from + (to - from) * (elapsed / duration);
}

// Reports a pending aim blend exactly once. A negative duration stands for nothing pending: Begin
// sets 0.3 when the hero comes from a door, the first successful call returns true and writes -1,
// and later calls return false until a new blend is set.
bool CWalkBlendProvider::QueuePendingBlend(void* commandList) {
    if (!commandList || !behavior || !behavior->owner || !behavior->PendingAimBlendRef) return false;
    if (behavior->PendingAimBlendRef->duration < 0.0f) return false;
    // The aim layer's blend queue is the aim layer's; what is asked of it is that the blend goes once.
    behavior->PendingAimBlendRef->duration = -1.0f;
    return true;
}

// ---- Life -----------------------------------------------------------------------------------------------

CHeroMoveBehavior::CHeroMoveBehavior() {
    // Both pointers lead back into this same object, so a bytewise copy or move of the behavior
    // would leave them aimed at the old one. Init and ResetRuntime set them again.
    WalkBlendProvider.behavior = this;
    PendingAimBlendRef = &PendingAimBlend;
}

CHeroMoveBehavior::~CHeroMoveBehavior() {
    KickParams.KickTarget.Reset();
    InteractionTarget.Reset();
}

void CHeroMoveBehavior::Load(CResourceBank* bank, const oxXMBNode& node) {
    CHeroMainBehavior::Load(bank, node);
    // Starting from a fresh struct lets a repeated load drop the former tuning, the derived
    // accelerations and the timers together.
    dynamics.ground = CHeroGroundMoveParams();
    dynamics.ground.Read(node.GetChildByName("DynamicOnGround"));
    const oxXMBNode jump = node.GetChildByName("DynamicJump");
    // Just the id is read here. Init looks the curve up, as it does for the ground curves.
    dynamics.jump.curveJumpVelocityRotationId = ReadPropertyU64(jump, "CurveJumpVelocityRotation");
    dynamics.jump.MovingJumpVertical.Read(bank, jump.GetChildByName("MovingJumpVertical"));
    dynamics.jump.MovingDiveVertical.Read(bank, jump.GetChildByName("MovingDiveVertical"));
    dynamics.jump.WalkJumpHorizontalVelocity.Read(jump.GetChildByName("WalkJumpHorizontalVelocity"));
    dynamics.jump.RunJumpHorizontalVelocity.Read(jump.GetChildByName("RunJumpHorizontalVelocity"));
    dynamics.jump.DiveHorizontalVelocity.Read(jump.GetChildByName("DiveHorizontalVelocity"));
    // Both animation sets are held by raw pointer from here on, and ClearRuntime ends their life.
    WaitingAnimations = CWaitAnims::Create(bank, node.GetChildByName("WaitingAnimations"));
    WoundedAnimations = CWaitAnims::Create(bank, node.GetChildByName("WoundedAnimations"));
    KickParams.Read(node.GetChildByName("KickParams"));
    JumpVibrationParams.Read(node.GetChildByName("JumpVibrationParams"));
    FallToHit1Duration = XmbReadFloat(node, "FallToHit1Duration", 2.0f);
    FallToHit2Duration = XmbReadFloat(node, "FallToHit2Duration", 5.0f);
    FallToDeathDuration = XmbReadFloat(node, "FallToDeathDuration", 10.0f);
    // The fall hits go into copies kept as read, from which Init refreshes the ones used in play.
    fallHit1Read = CDamageDesc();
    fallHit1Read.Read(node.GetChildByName("FallHit1"));
    fallHit2Read = CDamageDesc();
    fallHit2Read.Read(node.GetChildByName("FallHit2"));
    CQTEPrompt::Read(CompRunQTE, node.GetChildByName("CompRunQTE"));
    RadiusFireDetection = XmbReadFloat(node, "RadiusFireDetection", 0.0f);
    FireMinimalPower = XmbReadFloat(node, "FireMinimalPower", 0.0f);
    // The fire search always looks this far, whatever the data says.
    RadiusFireDetection = 0.8f;
    // The death camera begins with its built-in defaults, and its properties are read when the
    // node holds a value or children. Without such a node the defaults stand.
    ConfigCameraDeath = CCamFollowConfig();
    const oxXMBNode camera = node.GetChildByName("ConfigCameraDeath");
    if (camera.HasValue() || camera.GetChildCount() > 0) ConfigCameraDeath.ReadProperties(camera);
}

// Undoes what Load built, with this class's own parts going before the base's. The sets are ended
// by a direct destructor call that doesn't give their memory back, so each pointer must become
// null at once: a second call then skips it instead of destroying the set twice.
void CHeroMoveBehavior::ClearRuntime() {
    for (CWaitAnims** set : {&WaitingAnimations, &WoundedAnimations}) {
        if (!*set) continue;
        (*set)->Clear();
        (*set)->~CWaitAnims();
        *set = nullptr;
    }
    dynamics.jump.MovingDiveVertical.Release();
    dynamics.jump.MovingJumpVertical.Release();
    CHeroMainBehavior::ClearRuntime();
}

// The base comes first, then everything that depends on the bank, and ResetRuntime follows once
// the parameters are resolved, because it copies the default walk speeds into the current ones.
void CHeroMoveBehavior::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroMainBehavior::Init();
    dynamics.ground.Resolve(bank);
    dynamics.jump.CurveJumpVelocityRotation =
        FindMoveCurveUpChain(bank, dynamics.jump.curveJumpVelocityRotationId);
    dynamics.jump.MovingJumpVertical.Resolve(bank);
    dynamics.jump.MovingDiveVertical.Resolve(bank);
    for (CWaitAnims* set : {WaitingAnimations, WoundedAnimations})
        if (set) set->Prepare();
    // Play works on copies of the hits, so a change made to them at run time never reaches the
    // values as read, and the next Init starts from the data again.
    KickParams.KickHit = KickParams.KickHitRead;
    FallHit1 = fallHit1Read;
    FallHit2 = fallHit2Read;
    WalkBlendProvider.behavior = this;
    ResetRuntime();
    ConfigCameraDeath.PostLoad();
}

void CHeroMoveBehavior::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Has to come before managed_ is cleared, since that flag decides whether the log uses the
    // pose remembered from the last frame or the entity's matrix.
    if (owner) LogWhereabouts();
    managed_ = false;
    dynamics.jump.MovingJumpVertical.Clear();
    dynamics.jump.MovingDiveVertical.Clear();
    dynamics.ground.Unresolve();
    // Without its id a later Init finds no rotation curve until Load has read it again, which
    // matches what Unresolve does to the ground curves.
    dynamics.jump.curveJumpVelocityRotationId = 0;
    dynamics.jump.CurveJumpVelocityRotation = nullptr;
    CHeroMainBehavior::Term();
}

void CHeroMoveBehavior::LogWhereabouts() const {
    const VoskarEntity* hero = Hero();
    if (!hero) return;
    // After the first managed frame the pose remembered by Manage is used; before that, the matrix
    // is the one source there is. Row 3 of the matrix holds the position and row 2 the forward
    // direction.
    const Vec4& p = managed_ ? lastPosition_ : hero->worldMatrix.r[3];
    const Vec4& f = managed_ ? lastForward_ : hero->worldMatrix.r[2];
    // A behavior that has already left its state reports -1, and the log then names the state that
    // LeaveState remembered last.
    ObjectLog().Message("Hero HMOV: at (%.2f, %.2f, %.2f), forward (%.2f, %.2f), state %s\n",
                        static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z),
                        static_cast<double>(f.x), static_cast<double>(f.z),
                        StateName(state != -1 ? state : lastState_));
}

// Puts everything that belongs to play back to its start: speeds, timers, fire and kick marks,
// jump set and targets. The tuning read from the data stays untouched. Without a hero the saved
// pose keeps its former value.
void CHeroMoveBehavior::ResetRuntime() {
    if (const VoskarEntity* hero = Hero()) {
        SavedHeroPosition = hero->worldMatrix.r[3];
        SavedHeroForward = hero->worldMatrix.r[2];
    }
    CHeroGroundMoveParams& g = dynamics.ground;
    // Removes any change made to the walk speeds during play, using the defaults that Read stored
    // beside them.
    g.walk.walkSpeed = g.walk.defaultWalkSpeed;
    g.walk.walkAngularSpeed = g.walk.defaultWalkAngularSpeed;
    UTurnPressTime = AirborneTime = 0.0f;
    g.MoveTime = g.HandicapRunTimer = 0.0f;
    g.HandicapCantRun = 0;
    CurrentSpeed = CurrentTurnRate = WalkRunBlend = 0.0f;
    GroundAdaptFlags = 0;
    HitContextCount = 0;
    FallTimer = 0.0f;
    StopPhase = -1.0f;
    LeftRightBlend = 0.5f;
    FireContextActive = FireDetected = false;
    InteractionTarget.Reset();
    JumpSet = CHeroJumpSet();
    SpeedProfile.Reset();
    KickActive = false;
    ImpactBoneId = 0;
    KickSignalled = false;
    PendingAimBlend = CPendingAimBlend();
    PendingAimBlendRef = &PendingAimBlend;
    HandRefreshTimer = 0.0f;
    KickParams.KickTarget.Reset();
    KickParams.KickCandidate = nullptr;
}

void CHeroMoveBehavior::OnHeroPlaced(const Mat44& matrix) {
    (void)matrix;
    // A placed hero must not carry the speed, fall time or jump of his former spot along. The
    // saved pose comes from the entity's world matrix, not from the argument, so the entity has to
    // stand at its new place before this call.
    ResetRuntime();
}

void CHeroMoveBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    VoskarEntity* hero = Hero();
    // 2. Coming from a door, the aim layer blends back in over 0.3 s.
    if (previous && previous->classDesc && previous->classDesc->IsKindOf(MakeClassCode("COPH"))) {
        // Any duration of 0 or more marks the blend as pending, and the walk blend provider hands
        // it out once.
        PendingAimBlend.duration = 0.3f;
        PendingAimBlend.words[0] = PendingAimBlend.words[1] = 0;
    }
    if (CCharacterPhysController* controller = Controller()) controller->movementFlags = kModeGround;
    // 0 starts the clock that Manage advances each frame after a ledge grip, while -1 leaves it
    // off, because Manage adds time only to values of 0 or more.
    SinceGripEnded = previous && previous->classDesc && previous->classDesc->IsKindOf(MakeClassCode("HGRP"))
                         ? 0.0f
                         : -1.0f;
    // The start state and the arguments go by reference, so the base may change them before the
    // movement begins.
    CHeroMainBehavior::Begin(previous, startState, arguments);
    // The weight list is rebuilt at each start, every weight 0, and stops at the capacity of its
    // storage should the name list outgrow it.
    blendOutCount = 0;
    for (const char* name : kBlendOutVariables) {
        if (blendOutCount >= kBlendOutCapacity) break;
        blendOutStorage[blendOutCount++] = {name, 0.0f};
    }
    // Gives the middle walk the full weight and the others none, so the blend out has a defined
    // source before the first step. The count is tested so that the index lies within the filled
    // part.
    if (blendOutCount > 4) {
        for (int32_t i = 0; i < blendOutCount; ++i)
            blendOutStorage[i].weight = 0.0f;
        blendOutStorage[kWalkMid].weight = 1.0f;
    }
    ApplyBlendOutWeights();
    (void)hero;
    dynamics.ground.HandicapRunTimer = 0.0f;
    dynamics.ground.HandicapCantRun = 0;
}

void CHeroMoveBehavior::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Leaves the turn rate at the walk's full value, in radians a second, while the speed and the
    // air time drop to 0. The next stretch thus begins at rest but is able to turn at once.
    CurrentTurnRate = dynamics.ground.WalkVelocityRotation;
    CurrentSpeed = 0.0f;
    AirborneTime = 0.0f;
    // The cloth has no animation blend to fade out, and no aim layer holds the walk blend provider.
    if (VoskarEntity* hero = Hero()) hero->setup.effort = 0.0f;
    CHeroMainBehavior::End(next);
}

// Translates the kind of a request into the state that serves it, with -1 for kinds this behavior
// has no state for. Several kinds share the fall: 9, 12, 13 and 14 all give 22. The deaths aren't
// a plain offset: 37 to 42 give 33 to 38 and 44 gives 39, but 43 goes to 45, an entity action.
int32_t CHeroMoveBehavior::EntryStateForKind(int32_t kind) {
    switch (kind) {
        case 6:
            return 24;
        case 7:
            return 27;
        case 8:
            return 29;
        case 9:
        case 12:
        case 13:
        case 14:
            return 22;
        case 21:
            return 42;
        case 22:
            return 21;
        case 37:
            return 33;
        case 38:
            return 34;
        case 39:
            return 35;
        case 40:
            return 36;
        case 41:
            return 37;
        case 42:
            return 38;
        case 43:
            return 45;
        case 44:
            return 39;
        default:
            return -1;
    }
}

int32_t CHeroMoveBehavior::GetStartState(const int32_t* arguments) {
    // Only the first argument, the request's kind, decides. No arguments give the same -1 as an
    // unknown kind.
    return arguments ? EntryStateForKind(arguments[0]) : -1;
}

int64_t CHeroMoveBehavior::GetAnimForRequest(const int32_t* request) const {
    // Kind 14, one of those that lead into the fall, keeps the clip that is already playing. Other
    // kinds, and a null request, ask for no animation.
    return request && request[0] == 14 ? kKeepAnim : kNoAnim;
}

// ---- What the states read -----------------------------------------------------------------------------

VoskarEntity* CHeroMoveBehavior::Hero() const {
    // Null when there is no owner or when the owner is another kind of entity. The readers below
    // therefore test it and answer with a neutral value: false, 0 or a zero vector.
    return dynamic_cast<VoskarEntity*>(owner);
}

CCharacterPhysController* CHeroMoveBehavior::Controller() const {
    VoskarEntity* hero = Hero();
    // A hero whose body is missing or driven by another kind of controller gives null, so each
    // caller needs its own answer for that case.
    return hero ? dynamic_cast<CCharacterPhysController*>(hero->body) : nullptr;
}

bool CHeroMoveBehavior::HasInputConfig() const {
    const VoskarEntity* hero = Hero();
    return hero && hero->inputConfig;
}
bool CHeroMoveBehavior::ControlOptionCameraRelative() const {
    return (InputOptionFlags() & (kOptionPadInUse | kOptionJoystickInUse)) != 0;
}
bool CHeroMoveBehavior::UTurnHeld() const {
    const VoskarEntity* hero = Hero();
    return hero && hero->IsUTurnHeld();
}
bool CHeroMoveBehavior::JumpWanted() const {
    const VoskarEntity* hero = Hero();
    return hero && hero->WantsJump();
}
bool CHeroMoveBehavior::KickWanted() const {
    const VoskarEntity* hero = Hero();
    return hero && hero->WantsKick();
}
bool CHeroMoveBehavior::WalkWanted() const {
    const VoskarEntity* hero = Hero();
    return hero && hero->WantsWalk();
}
bool CHeroMoveBehavior::RunWanted() const {
    const VoskarEntity* hero = Hero();
    return hero && hero->WantsRun(nullptr);
}
bool CHeroMoveBehavior::Handicapped() const {
    const VoskarEntity* hero = Hero();
    return hero && hero->handicapManager && hero->handicapManager->slots[kHandicapRun].active;
}
bool CHeroMoveBehavior::Subjective() const {
    const VoskarEntity* hero = Hero();
    return hero && (hero->heroFlags & kHeroSubjectiveView);
}
Vec4 CHeroMoveBehavior::MoveDirection() const {
    const VoskarEntity* hero = Hero();
    // Manage takes the input config away from a dying hero, and from then on this returns a zero
    // vector.
    return hero && hero->inputConfig ? hero->GetMoveDirection() : Vec4{0, 0, 0, 0};
}
float CHeroMoveBehavior::MoveMagnitude() const {
    const VoskarEntity* hero = Hero();
    return hero ? hero->GetMoveMagnitude() : 0.0f;
}
int32_t CHeroMoveBehavior::MoveSector() const {
    const VoskarEntity* hero = Hero();
    return hero ? hero->GetMoveSector() : 0;
}
bool CHeroMoveBehavior::GroundContact() const {
    const CCharacterPhysController* controller = Controller();
    // A hero without a character controller counts as standing on the ground. Otherwise
    // CheckAirborne would send him into the fall after its short delay.
    return !controller || controller->ground.count > 0;
}
bool CHeroMoveBehavior::MainLayerEnded() const {
    const CActorAnimDriver* driver = OwnerDriver();
    // Without a driver no clip could ever finish, so it counts as ended, and a state waiting for
    // its clip can move on.
    return !driver || driver->IsLayerFinishing(0, 0.0f);
}
int64_t CHeroMoveBehavior::MainLayerNode() const {
    const CActorAnimDriver* driver = OwnerDriver();
    return driver ? static_cast<int64_t>(driver->LayerAnimId(layerId)) : kNoAnim;
}
bool CHeroMoveBehavior::BothHandsHold() const {
    const VoskarEntity* hero = Hero();
    return hero && hero->heldObjects && hero->heldObjects->Entry(2);
}
void CHeroMoveBehavior::ApplyBlendOutWeights() {
    CActorAnimDriver* driver = OwnerDriver();
    if (!driver) return;
    for (int32_t i = 0; i < blendOutCount; ++i)
        driver->SetFrameFloat(blendOutStorage[i].name, blendOutStorage[i].weight);
}
void CHeroMoveBehavior::PushFallBlend() {
    if (CActorAnimDriver* driver = OwnerDriver()) driver->SetFrameFloat("$_MainBlendInFall", 0.0f);
}

// ---- The state machine ----------------------------------------------------------------------------------

void CHeroMoveBehavior::OnStateChanged(int32_t previous, int32_t current) {
    // Walk and run get their entry work here, with the state they came from, while EnterState's
    // switch leaves both to its default branch.
    CHeroMainBehavior::OnStateChanged(previous, current);
    if (current == kWalk) OnEnterWalk(previous);
    if (current == kRun) OnEnterRun(previous);
    if (current == kFall) PushFallBlend();
}

void CHeroMoveBehavior::EnterState(int32_t next, int32_t old) {
    CHeroMainBehavior::EnterState(next, old);
    CCharacterPhysController* controller = Controller();
    switch (next) {
        case kStand:
            EnterStand();
            break;
        case kStandUTurn:
            EnterTurn(0);
            break;
        case kWalkUTurn:
        case kRunUTurn:
            EnterTurn(1);
            break;
        case kWalkBackward:
            EnterWalkBackward();
            break;
        case kRunBackward:
            EnterRunBackward();
            break;
        case 11: {
            // The standing jump has no horizontal impulse to take over, so the set keeps its
            // defaults except for the vertical curve and an anticipation of -1, where the moving
            // jumps bring the time from their data.
            CHeroJumpSet set;
            set.AnticipationDuration = -1.0f;
            set.JumpCurve = &dynamics.jump.MovingJumpVertical;
            LoadJumpSet(set);
            EnterJumpTakeoff();
            break;
        }
        // The takeoffs follow one pattern: load the jump set first, then enter the takeoff. Walk,
        // run and dive differ in their horizontal impulse, and the dive also in its vertical curve
        // and its flags.
        case 13:
            LoadJumpSet(
                JumpSetFrom(dynamics.jump.WalkJumpHorizontalVelocity, dynamics.jump.MovingJumpVertical, 0));
            EnterJumpTakeoff();
            break;
        case 15:
        case 17:
            LoadJumpSet(
                JumpSetFrom(dynamics.jump.RunJumpHorizontalVelocity, dynamics.jump.MovingJumpVertical, 0));
            EnterJumpTakeoff();
            if (next == 17) SetMainLayerSpeed(1.0f);
            break;
        case 18:
            LoadJumpSet(
                JumpSetFrom(dynamics.jump.DiveHorizontalVelocity, dynamics.jump.MovingDiveVertical, 5));
            EnterJumpTakeoff();
            break;
        case kFall:
            EnterFall();
            break;
        // Climbing is handed to a sub-behavior, so this class does nothing more on entry.
        case 23:
            SetSubBehavior(MakeClassCode("CCCL"), -1);
            break;
        case kWaitBusyTimer:
        case kPlayToEnd:
            StopController();
            break;
        // Death4 passes true where these pass false, and Death6 has its own branch further down
        // that marks the hero as dying and stops him. LeaveState has to keep the same split
        // between true and false.
        case 33:
        case 34:
        case 35:
        case 37:
        case 39:
            EnterDeath(false);
            break;
        case kDeath4:
            EnterDeath(true);
            break;
        case kEntityInteraction:
            EnterInteraction();
            break;
        case kKick:
            EnterKick();
            break;
        case kDeath6:
            if (VoskarEntity* hero = Hero()) hero->heroFlags |= kHeroDying;
            StopController();
            break;
        case 46:
            ReleaseCarriedObjects();
            break;
        default:
            break;
    }
    // Comes after the switch so that a takeoff has its jump set loaded before the air motion
    // starts.
    if (StateHasAirMotion(next)) StartAirMotion();
    (void)controller;
}

void CHeroMoveBehavior::LeaveState(int32_t old, int32_t next) {
    CHeroMainBehavior::LeaveState(old, next);
    // Remembered for the log, which needs a state name after the current state has gone back to
    // -1.
    lastState_ = old;
    // The air motion ends before the state's own cleanup and is told which state follows.
    if (StateHasAirMotion(old)) EndAirMotion(next);
    VoskarEntity* hero = Hero();
    CAnimPlayer* player = hero ? hero->Player() : nullptr;
    switch (old) {
        // These states may leave the base layer at another playback speed, so it returns to 1
        // here, or the next clip would inherit the old rate.
        case kStand:
        case 11:
        case 13:
        case 15:
        case 18:
            if (player) player->SetLayerSpeed(1.0f, 0);
            break;
        case kWalk:
        case kRun:
            LeaveGroundMove();
            break;
        case kWalkBackward:
            LeaveWalkBackward(next);
            break;
        case kRunBackward:
            LeaveRunBackward(next);
            break;
        case kStandUTurn:
            SendCameraEvent(2, 0.0f);
            break;
        // A moving turn closes with another camera event than the standing one, and sends one more
        // when the game camera is the current one.
        case kWalkUTurn:
        case kRunUTurn:
            SendCameraEvent(4, 0.0f);
            if (CurrentCameraIsGame()) SendCameraEvent(11, 0.0f);
            break;
        case kPourStart:
        case kPour:
        case kPourEnd:
            LeavePour(next);
            break;
        // The attached move and the fall both leave the controller in ground mode, the mode that
        // Begin sets as well. Without it the next ground state would run under the old mode.
        case 21:
            if (CCharacterPhysController* controller = Controller()) controller->movementFlags = kModeGround;
            break;
        case kFall:
            if (CCharacterPhysController* controller = Controller()) controller->movementFlags = kModeGround;
            LeaveFall();
            break;
        case 46:
            if (hero) hero->SetLayerBehavior(1, nullptr, -1, nullptr);
            break;
        case kKick:
            LeaveKick();
            break;
        // Death6 is in this list although its entry doesn't go through EnterDeath.
        case 33:
        case 34:
        case 35:
        case 37:
        case 38:
        case 39:
            LeaveDeath(false);
            break;
        case kDeath4:
            LeaveDeath(true);
            break;
        default:
            break;
    }
}

void CHeroMoveBehavior::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroMainBehavior::Update();
    // The feet follow the ground only through a linked transform of the turn, climb and busy clips; this
    // game's animation computes none, so the adaptation bit is never set.
    GroundAdaptFlags &= ~1u;
    // The kick state plays node 0x48b and its hit clip is 0x48a: the hit phase counts on either, as it is
    // bounded by the clip's "KickBegin" and "KickEnd" anyway.
    constexpr int64_t kKickHitNode = 0x48a;
    const int64_t node = MainLayerNode();
    // The kick time restarts whenever the base layer plays something else or no kick is active, so
    // each kick measures its hit phase from 0.
    if (node != kKickHitNode && node != kKickStateNode) {
        KickTimer = 0.0f;
        return;
    }
    if (!KickActive) {
        KickTimer = 0.0f;
        return;
    }
    KickTimer += GameFrameTime();
    // The second argument counts down as the kick goes on: 0.1 s in it is 0.3, and past 0.4 s it
    // turns negative.
    AddKickHit(KickHitMask(), 0.4f - KickTimer);
}

void CHeroMoveBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroMainBehavior::Manage();
    VoskarEntity* hero = Hero();
    // The input goes once health lies below 0; exactly 0 still leaves it. With the invincibility
    // cheat on, the hero keeps his input whatever his health.
    if (hero && hero->life && !g_GameConfig.Cheat.HeroInvincible && hero->life->health < 0.0f)
        hero->inputConfig = nullptr;
    if (SinceGripEnded >= 0.0f) SinceGripEnded += GameFrameTime();
    // The aim layer times the cannot-run toggle; a hero without one has the locomotion time it.
    if (!HeroAimLayer(hero)) UpdateHandicapRun(GameFrameTime(), Handicapped());
    UpdateFireReaction();
    // The state's work comes before the fall check, so the check sees the state chosen in this
    // frame.
    RunStateWork();
    // Tested after the state's work, because the hero may be running another behavior by then, and
    // that one must not be pushed into this class's fall. The contacts are examined before the
    // ground record is reset, since the check depends on them.
    if (hero && hero->runningBehavior == this) {
        CheckAirborne();
        ResetGroundRecord();
    }
    if (hero) {
        // The trace compares this frame with the last, so it needs one earlier frame and has to
        // run before the remembered pose is overwritten just below.
        if (managed_ && g_GameConfig.Debug.LogHeroStates) TraceMotion(*hero);
        managed_ = true;
        lastPosition_ = hero->worldMatrix.r[3];
        lastForward_ = hero->worldMatrix.r[2];
    }
    // Last in the frame, as it can request a change to another behavior.
    CheckHealRequest();
}

void CHeroMoveBehavior::TraceMotion(const VoskarEntity& hero) {
    const float dt = GameFrameTime();
    const Vec4& p = hero.worldMatrix.r[3];
    const bool inAir = !GroundContact();
    if (inAir && !airborne_) {
        airborne_ = true;
        // The height comes from the previous frame, because in this one the hero has already left
        // the ground and may have risen.
        takeoffY_ = peakY_ = lastPosition_.y;
        airTime_ = 0.0f;
    }
    if (airborne_) {
        airTime_ += dt;
        peakY_ = std::max(peakY_, p.y);
        // The first frame with contact closes the flight. Its time is already included in the
        // total, and the peak is given relative to the takeoff height.
        if (!inAir) {
            airborne_ = false;
            ObjectLog().Message(
                "Hero HMOV: %.2f s in the air, %.2f m over the takeoff at the highest, landed at (%.2f, "
                "%.2f, "
                "%.2f)\n",
                static_cast<double>(airTime_), static_cast<double>(peakY_ - takeoffY_),
                static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z));
        }
    }
    // The turn about +y from the last frame's forward (positive from +z towards +x), summed over each
    // walk or run and said when it ends.
    const bool moving = state == kWalk || state == kRun;
    if (moving) {
        const Vec4& f = hero.worldMatrix.r[2];
        const Vec4& g = lastForward_;
        // The signed angle between two horizontal directions, in degrees. From forward (0, 1) in x
        // and z to (1, 0) the cross term is 1 and the dot term 0, giving +90. Each result lies
        // within half a circle, so the sum can pass 360 without a jump.
        const float turn = std::atan2(g.z * f.x - g.x * f.z, g.x * f.x + g.z * f.z) * 57.2957795f;
        turned_ += turn;
        if (dt > 0.0f) fastestTurn_ = std::max(fastestTurn_, std::fabs(turn) / dt);
        if (state == kWalk) walkBlend_ = std::max(walkBlend_, WalkRunBlend);
        walking_ = true;
        // Measures the distance from the remembered position, which still holds the last frame's
        // value at this point.
        TraceSteadyWalk(hero, dt);
    } else if (walking_) {
        walking_ = false;
        ObjectLog().Message(
            "Hero HMOV: the walk turned %.1f degrees in all, at most %.1f degrees a second, walk-run blend "
            "at "
            "most %.2f while walking\n",
            static_cast<double>(turned_), static_cast<double>(fastestTurn_), static_cast<double>(walkBlend_));
        // Nothing was measured when the move never reached a steady pace, and the averages below
        // would divide by zero.
        if (steadyTime_ > 0.0f)
            ObjectLog().Message(
                "Hero HMOV: the steady %s went %.3f m/s over %.2f s, its layer at %.3f x a clip root speed "
                "of "
                "%.3f m/s, the feet at most %.2f m apart\n",
                steadyState_ == kRun ? "run" : "walk", static_cast<double>(steadyGround_ / steadyTime_),
                static_cast<double>(steadyTime_), static_cast<double>(steadyClip_ / steadyTime_),
                static_cast<double>(steadyRootSpeed_), static_cast<double>(feetApart_));
        // Cleared after the report so that the next walk or run starts its own sums.
        turned_ = fastestTurn_ = walkBlend_ = 0.0f;
        steadyTime_ = steadyGround_ = steadyClip_ = steadyRootSpeed_ = feetApart_ = 0.0f;
        steadyState_ = -1;
        lastLayerTime_ = -1.0f;
    }
}

// Gathers figures for a move at full speed: ground covered, clip time played, the root speed of
// the clip and the widest distance between the feet. Clip time over real time is the layer's
// playback rate: 1.1 s of clip in 1.0 s gives 1.1. It helps to judge whether the feet slide.
void CHeroMoveBehavior::TraceSteadyWalk(const VoskarEntity& hero, float dt) {
    const CAnimPlayer* player = hero.Player();
    const CHeroGroundMoveParams& g = dynamics.ground;
    const bool atSpeed = (state == kWalk && CurrentSpeed >= g.WalkVelocity()) ||
                         (state == kRun && CurrentSpeed >= g.RunVelocity);
    const bool steady = atSpeed && MainLayerNode() == kNodeTraceWalkCycle && player && dt > 0.0f;
    if (!steady) {
        // -1 marks that there is no earlier sample, so the gap until the next steady frame isn't
        // counted as one long step.
        lastLayerTime_ = -1.0f;
        return;
    }
    // One gait's figures, not a mix: a move that ran keeps its run's (the walk he slows into after it is
    // not measured), else the walk's.
    if (steadyState_ == kRun && state == kWalk) {
        lastLayerTime_ = -1.0f;
        return;
    }
    // Reaching a full run after a steady walk throws the walk's sums away, since averages over
    // both gaits would fit neither.
    if (steadyState_ != state) {
        steadyTime_ = steadyGround_ = steadyClip_ = steadyRootSpeed_ = feetApart_ = 0.0f;
        steadyState_ = state;
        lastLayerTime_ = -1.0f;
    }
    const float length = player->GetLayerLength(0);
    const float time = player->GetLayerTime(0);
    // The first steady frame just stores the layer time, and the sums begin with the second.
    if (lastLayerTime_ >= 0.0f && length > 0.0f) {
        float advanced = time - lastLayerTime_;
        // With a cycle of 1.2 s, going from 1.15 to 0.05 gives -1.1, and adding the length makes
        // it the 0.1 s really played. This assumes that no frame is longer than a whole cycle.
        if (advanced < 0.0f) advanced += length;  // the cycle wrapped
        const Vec4& p = hero.worldMatrix.r[3];
        steadyGround_ += std::hypot(p.x - lastPosition_.x, p.z - lastPosition_.z);
        steadyClip_ += advanced;
        steadyTime_ += dt;
        steadyRootSpeed_ = player->GetLayerRootSpeed(0);
        Vec4 left, right;
        hero.GetBonePositionById(HeroBoneId("FOOT_1_L"), left);
        hero.GetBonePositionById(HeroBoneId("FOOT_1_R"), right);
        // Height is left out, so a lifted foot doesn't add to the stride.
        feetApart_ = std::max(feetApart_, std::hypot(left.x - right.x, left.z - right.z));
    }
    lastLayerTime_ = time;
}

void CHeroMoveBehavior::CheckHealRequest() {
    VoskarEntity* hero = Hero();
    // The hero has no inventory list yet, so nothing keeps the healing for the inventory's own screen.
    if (hero && hero->runningBehavior == this && hero->WantsHealingMode())
        hero->RequestBehavior(MakeClassCode("HHEL"), -1);
}

void CHeroMoveBehavior::CheckAirborne() {
    const float dt = GameFrameTime();
    // An entity interaction holds him where the entity puts him (a seat off the ground): he does not fall.
    if (!GroundContact() && !CurrentStateHasAnyFlag(0x1) && state != kEntityInteraction) {
        // Short gaps such as steps and bumps don't start a fall. At 0.03 s a frame the limit of
        // 0.1 s is passed in the fourth frame (0.12), and the longer limit of 0.4 s in the
        // fourteenth (0.42).
        AirborneTime += dt;
        const float limit = BothHandsHold() ? 0.4f : 0.1f;
        if (AirborneTime > limit) SetState(kFall);
    } else {
        // A single frame with contact, or in one of the exempt states, restarts the whole delay.
        AirborneTime = 0.0f;
    }
}

CHeroJumpSet CHeroMoveBehavior::JumpSetFrom(const CHeroJumpImpulse& impulse, CMovingCurveGeneric& curve,
                                            uint32_t flags) {
    // Copies the impulse's numbers but keeps a pointer to the curve, so the curve has to outlive
    // the jump. The callers pass curves that are members of this behavior.
    CHeroJumpSet set;
    set.Flags = flags;
    set.AnticipationDuration = impulse.AnticipationDuration;
    set.JumpCurve = &curve;
    set.VelocityToReach = impulse.VelocityToReach;
    set.DurationToReachVelocity = impulse.DurationToReachVelocity;
    set.DurationWithFullVelocity = impulse.DurationWithFullVelocity;
    return set;
}

int32_t CHeroMoveBehavior::OnMsgSEHI(CEntity* sender, CMsgSEHI& message) {
    (void)sender, (void)message;
    // Raises a mark and leaves the reaction to the kick's own code; neither the sender nor the
    // content matters. ResetRuntime lowers the mark again.
    KickSignalled = true;
    return 0;
}
