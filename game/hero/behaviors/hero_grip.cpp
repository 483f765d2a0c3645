/*
 * Runs the hero while he hangs from a ledge, from finding something to hold until he climbs up,
 * drops or is knocked off. The TryGrip searches probe the world and pass what they find to
 * SetGripTarget, which stores the ledge point, normal and held body that Begin later reads, so a
 * target has to be set before the behavior begins. From then on Manage drives a twelve-state
 * machine: HangingUpdate and MoveUpdate probe both hands again, refresh the shared grip point and
 * normal, and set the controller's velocities from them. Update adds the short transition that
 * carries the body onto its hanging frame during the arrival clips. SetGrippedBody keeps the
 * controller attached to whatever is held, and End undoes the camera, attachment and controller
 * changes before another behavior takes over.
 */
#include "game/hero/behaviors/hero_grip.h"

#include <algorithm>
#include <cmath>

#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/camera/game/game_camera.h"
#include "game/characters/actor/wait_anims.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/core/input/input_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/hands/qte_hud.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/actors/root_motion.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_controller.h"
#include "game/resources/banks/resource_bank.h"

using namespace ledge;

namespace {

constexpr float kDegToRad = kPi / 180.0f;
constexpr uint32_t kStickLatch = 0x2;  // bit 1 of the hero's second flag word
constexpr int32_t kActionClimb = 10;
constexpr int32_t kActionLetGo = 11;
// Argument handed to the HMOV behavior when the hero drops off the ledge. A finished climb leaves
// through SwitchToLocomotion instead and passes no request.
constexpr int32_t kRequestFall = 12;
// The controller's movement flags while he hangs: one-sided ground, walls and ceilings, and no
// ground probe in the air.
constexpr uint32_t kGripMovementFlags = 0x10a8;

// Own flags, action flags and animation of the twelve states.
CActorBehaviorStateRecord s_states[CHeroGripBehavior::kStateCount] = {
    {{0x9, 0}, 1200},
    {{0x81, 0}, 1206},
    {{0xc, 0}, 1208},
    {{0x2c, 0}, 1209},
    {{0x4c, 0}, 1210},
    {{0x4, 0x8000000000000002ull}, 1211},
    {{0x4, 0x8000000000000002ull}, 1211},
    {{0x8, 0}, 1213},
    {{0x100, 0}, 1215},
    {{0x100, 0}, 1216},
    {{0x100, 0}, 1217},
    {{0, 0}, 1218},
};

// The w of 1 matters beyond the average: EnterState takes a grip point whose w is 1 as set and
// falls back to the hero's position otherwise.
Vec4 Midpoint(const Vec4& a, const Vec4& b) {
    return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f, 1.0f};
}
// The side axis of a grip normal: the side on which the left hand is probed.
Vec4 GripSideAxis(const Vec4& n) {
    // For a normal of (0, 0, 1) this gives (-1, 0, 0). ProbeLedgePair derives the same axis from
    // the opposite vector, the direction into the wall, so a positive offset along it means the
    // left hand in both places.
    return Normalized3({-n.z, 0, n.x, 0});
}
// The weight belongs to the left hand: 1 gives the left normal, 0 the right one, 0.5 the direction
// halfway between them. The blends returned by CompareHandNormals are used here with that meaning.
Vec4 BlendNormals(const Vec4& left, const Vec4& right, float leftWeight) {
    return Normalized3(Vec4Add(Vec4Scale(left, leftWeight), Vec4Scale(right, 1.0f - leftWeight)));
}
// A frame facing along the direction at the point (rows side, up, front, position).
Mat44 FrameFacing(const Vec4& facing, const Vec4& at) {
    // The height is dropped before normalizing so that a sloping wall normal cannot tilt the
    // frame; the hero stays upright and only his yaw follows the wall. Facing (1, 0, 0) gives the
    // side row (0, 0, -1).
    const Vec4 f = Normalized3({facing.x, 0, facing.z, 0});
    Mat44 m = kMat44Identity;
    m.r[0] = {f.z, 0, -f.x, 0};
    m.r[1] = kUp;
    m.r[2] = f;
    m.r[3] = {at.x, at.y, at.z, 1};
    return m;
}

// The owner entity of a physics object, through the queries' hook.
const CEntity* OwnerEntityOf(const oxPhysController* body) {
    if (!body) return nullptr;
    const CPhysicsQueryHooks& hooks = PhysQueryHooks();
    // The hook is optional. Without it bodies have no known owner, so OwnedByAlfa answers false
    // and SetGrippedBody attaches to nothing new.
    return hooks.entityOf ? static_cast<const CEntity*>(hooks.entityOf(body)) : nullptr;
}
// Whether the body belongs to an entity of the actor class "ALFA" or one derived from it.
bool OwnedByAlfa(const oxPhysController* body) {
    const CEntity* owner = OwnerEntityOf(body);
    return owner && owner->classDesc && owner->classDesc->IsKindOf(MakeClassCode("ALFA"));
}

}  // namespace

// Ties the class code HGRP to this behavior, its parent and its state table. The table's length
// and the state count both come from kStateCount, so a new state needs a row there and cases in
// EnterState, LeaveState and Manage where it has work to do.
CBehaviorClassDesc CHeroGripBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HGRP"),
    .defaultStartState = 0,
    .parent = &CHeroMainBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .classFlag = 0,
    .stateCount = kStateCount,
    .size = sizeof(CHeroGripBehavior),
    .factory = &ConstructIn<CBehavior, CHeroGripBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = s_states,
};

void RegisterHeroGripBehavior() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CHeroGripBehavior::s_ClassDesc);
    InstallForcedGrip();
}

// Accepts any behavior, null included: the cast gives null for other classes and the answer is
// then false. A grip in a state flagged as not gripping also answers false, so this is narrower
// than asking whether the behavior is active.
bool IsHeroGripping(const CBehavior* behavior) {
    const auto* grip = dynamic_cast<const CHeroGripBehavior*>(behavior);
    return grip && grip->CountsAsGripping();
}

CHeroGripBehavior* FindHeroGrip(VoskarEntity& hero) {
    return dynamic_cast<CHeroGripBehavior*>(hero.FindInstanciatedBehavior(MakeClassCode("HGRP")));
}

// ---- Fades and the transition -------------------------------------------------------------------------

void CGripTransition::Start(const Mat44& start, const Mat44& target, float time) {
    ZORVA_ASSERT_MAIN_THREAD();
    from = start;
    to = target;
    // A zero or negative time falls back to 0.2 seconds, which also keeps the division in Advance
    // away from zero.
    duration = time > 0.0f ? time : 0.2f;
    progress = 0.0f;
    done = 0;
}

// Gives the velocities that move the body this frame's share of the way, instead of placing it.
// With a duration of 0.2 and dt of 0.05 the step is 0.25 and the share 5 per second, so a target 1
// unit away yields a speed of 5, which covers 0.25 units in that frame. The caller has to add the
// result to velocities it has just reset.
bool CGripTransition::Advance(float dt, Vec4& linear, Vec4& angular) {
    linear = {0, 0, 0, 0};
    angular = {0, 0, 0, 0};
    // A paused frame reports whether the move is still running but yields no velocity, and it
    // leaves before the division by dt below.
    if (!IsRunning() || dt <= 0.0f) return IsRunning();
    // The last step is cut to what is left, so a long frame cannot carry the body past the target.
    // With progress at 0.9 and a raw step of 0.25, only 0.1 is used.
    const float step = std::min(dt / duration, 1.0f - progress);
    progress += step;
    const float share = step / dt;  // the part of the whole move made per second this frame
    linear = Vec4Scale(Vec4SubXYZ(to.r[3], from.r[3]), share);
    linear.w = 0;
    const float yawFrom = std::atan2(from.r[2].x, from.r[2].z);
    const float yawTo = std::atan2(to.r[2].x, to.r[2].z);
    // Yaw is compared as an angle difference rather than by plain subtraction, because atan2 jumps
    // between plus and minus pi. The frame that completes the move still returns true, since its
    // velocity has to be applied.
    angular = {0, AngleDifference(yawFrom, yawTo) * share, 0, 0};
    if (progress >= 1.0f) done = 1;
    return true;
}

// ---- Life ---------------------------------------------------------------------------------------------

CHeroGripBehavior::CHeroGripBehavior() {
    handCallback.grip = this;
    pelvisListener.grip = this;
}

CHeroGripBehavior::~CHeroGripBehavior() {
    // Term normally releases the capsule first and clears the pointer, so the reference is given
    // back once whichever of the two runs.
    if (shapeQueryCapsule) shapeQueryCapsule->RemoveReference();
}

void CHeroGripBehavior::Load(CResourceBank* bank, const oxXMBNode& node) {
    // The parent reads its own properties from the same node first. The rotation speed and the
    // stand angle are read in degrees and stay so until Init converts them.
    CHeroMainBehavior::Load(bank, node);
    const oxXMBNode grip = node.GetChildByName("DynamicGrip");
    gripVelocity = XmbReadFloat(grip, "GripVelocity", 1.0f);
    gripVelocityRotation = XmbReadFloat(grip, "GripVelocityRotation", 60.0f);
    gripMinStep = XmbReadFloat(grip, "GripMinStep", 0.1f);
    gripMaxAngleAllowedInStand = XmbReadFloat(grip, "GripMaxAngleAllowedInStand", 15.0f);
    gripMinVelocityForceGripIfCarried = XmbReadFloat(grip, "GripMinVelocityForceGripIfCarried", 1.0f);
    fallTime = XmbReadFloat(node, "FallTime", 0.0f);
    CQTEPrompt::Read(compGripQTE, node.GetChildByName("CompGripQTE"));
    // Reset to defaults before reading, so that a second load without the camera node does not
    // keep the settings of the first.
    cameraConfigWhenGripped = CCamFollowConfig();
    const oxXMBNode camera = node.GetChildByName("CameraConfigWhenGripped");
    if (camera.HasValue() || camera.GetChildCount() > 0) cameraConfigWhenGripped.ReadProperties(camera);
    waitAnims = CWaitAnims::Create(bank, node.GetChildByName("WaitingAnimations"));
}

void CHeroGripBehavior::ClearRuntime() {
    if (waitAnims) {
        waitAnims->Clear();
        // The destructor is called by hand and no memory is freed here: Create was given the
        // resource bank, and only the object's own contents are torn down. Clearing the pointer
        // keeps a second call harmless and stops the updates from using the object.
        waitAnims->~CWaitAnims();
        waitAnims = nullptr;
    }
    CHeroMainBehavior::ClearRuntime();
}

void CHeroGripBehavior::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroMainBehavior::Init();
    // Converted in place, so Init has to run once for each Load; a second run would scale the
    // values again. The default stand angle of 15 degrees becomes about 0.262 radians, the unit in
    // which the hand angles are compared.
    gripVelocityRotation *= kDegToRad;
    gripMaxAngleAllowedInStand *= kDegToRad;
    cameraConfigWhenGripped.PostLoad();
    if (waitAnims) waitAnims->Prepare();
    handCallback.grip = this;
    pelvisListener.grip = this;
    BuildShapeQuery();
    ResetRuntime();
}

void CHeroGripBehavior::BuildShapeQuery() {
    // A segment of 1.1 with a radius of 0.3 at both ends makes a capsule 1.7 tall and 0.6 wide. It
    // is built once and kept, because IsFreeHanging uses it on each Manage.
    if (!shapeQueryCapsule) shapeQueryCapsule = kit::CreateCapsule({0, 0.55f, 0, 0}, {0, -0.55f, 0, 0}, 0.3f);
}

void CHeroGripBehavior::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (shapeQueryCapsule) shapeQueryCapsule->RemoveReference();
    // Cleared so that the destructor does not release the same reference again and a later Init
    // builds a new capsule.
    shapeQueryCapsule = nullptr;
    // Let go of the body before the parent's Term, while the owner and its controller can still be
    // reached for the detach.
    SetGrippedBody(nullptr, nullptr);
    CHeroMainBehavior::Term();
}

void CHeroGripBehavior::ResetRuntime() {
    gripFlags = 0;
    // A w of 0 marks the grip point as not set; Begin and Midpoint write 1.
    gripPoint = {0, 0, 0, 0};
    gripNormal = {0, 0, 0, -1};
    stepStart = HeroPosition();
    edgeBlend = 0.0f;
    controllerOverrideTime = 0.0f;
    jumpHeight = -1.0f;
    if (CCharacterPhysController* c = Controller()) savedCollisionLayer = c->GetCollisionLayer();
    leftHand.Reset();
    rightHand.Reset();
    SetGrippedBody(nullptr, nullptr);
}

VoskarEntity* CHeroGripBehavior::Hero() const {
    return owner ? dynamic_cast<VoskarEntity*>(owner) : nullptr;
}
CCharacterPhysController* CHeroGripBehavior::Controller() const {
    VoskarEntity* hero = Hero();
    return hero ? dynamic_cast<CCharacterPhysController*>(hero->body) : nullptr;
}
Vec4 CHeroGripBehavior::HeroPosition() const {
    VoskarEntity* hero = Hero();
    return hero ? hero->WorldPosition() : Vec4{0, 0, 0, 1};
}
Vec4 CHeroGripBehavior::HeroForward() const {
    VoskarEntity* hero = Hero();
    if (!hero) return {0, 0, 1, 0};
    // Row 2 of the world matrix is the front axis. It is flattened, so the angle to the wall
    // measured in Manage is a yaw angle as long as the wall normal is level.
    const Vec4& f = hero->WorldMatrix().r[2];
    return Normalized3({f.x, 0, f.z, 0});
}

uint64_t CHeroGripBehavior::OwnFlags(int32_t s) const {
    const CBehaviorStateRecord* record = classDesc ? classDesc->GetStateRecord(s) : nullptr;
    return record ? record->mask : 0;
}
bool CHeroGripBehavior::CountsAsGripping() const {
    // A state without a record has no flags and therefore counts as gripping.
    return !(OwnFlags(state) & kOwnNotGripping);
}

// Requests 9 and 10 go straight to hanging, 11 to the arrival from a jump. Anything else gives -1,
// which Begin replaces with the default start state 0.
int32_t CHeroGripBehavior::StateForRequest(int32_t request) {
    if (request == 9 || request == 10) return 2;
    if (request == 11) return 1;
    return -1;
}
int32_t CHeroGripBehavior::GetStartState(const int32_t* arguments) {
    // Remembered here because Begin may get -1 in place of an animation; Begin uses the noted id
    // once and clears it.
    requestAnim_ = GetAnimForRequest(arguments);
    return arguments ? StateForRequest(arguments[0]) : -1;
}
int64_t CHeroGripBehavior::GetAnimForRequest(const int32_t* request) const {
    if (!request) return kNoAnim;
    if (request[0] == 9) return 1204;
    if (request[0] == 10) return 1205;
    return kNoAnim;
}

// ---- Begin and End ------------------------------------------------------------------------------------

void CHeroGripBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    VoskarEntity* hero = Hero();
    CCharacterPhysController* controller = Controller();
    // The animation to play comes as the first argument; a request's re-grip animation (noted when the
    // request was turned into the start state) stands in when none is given.
    int64_t anim = arguments[0] != -1 ? arguments[0] : requestAnim_;
    // Used up at once, so a later Begin without a request cannot replay an old re-grip clip.
    requestAnim_ = kNoAnim;
    if (startState == -1) startState = s_ClassDesc.defaultStartState;
    // 1. The hit peaks rise to at least the table's twelfth pair.
    if (hero) {
        const CGlobalSettingsTable& table = g_GlobalSettingsTable;
        const bool has = table.count > 11;
        // The -1 used for a short table leaves any peak that is not negative as it was. Taking the
        // maximum means a grip never lowers a peak already reached.
        hero->hitPeakA = std::max(hero->hitPeakA, has ? table.First(11) : -1.0f);
        hero->hitPeakB = std::max(hero->hitPeakB, has ? table.Second(11) : -1.0f);
    }
    // 2. Layer 0 keeps its loops in step; the controller moves by the hanging flags.
    if (CAnimPlayer* player = hero ? hero->Player() : nullptr) player->flags |= kAnimPlayerLoopSync;
    if (controller) controller->movementFlags = kGripMovementFlags;
    // 3. A grip on a moving body keeps the controller on layer 1 for a while.
    if (controller && controllerOverrideTime > 0.0f) {
        savedCollisionLayer = controller->GetCollisionLayer();
        controller->SetCollisionLayer(1);
    }
    // 4. Facing the wall.
    const bool facesWall = Dot3(HeroForward(), gripNormal) < 0.0f;
    const Vec4 position = HeroPosition();
    // 5. The jump blend of a grip from a jump.
    if (startState == 1) {
        // How far the hero still has to rise to hang, measured from his present height to the
        // hanging height under the ledge.
        const float dh = gripPoint.y - position.y - kLedgeHangDepth;
        const float h = jumpHeight;
        // The blend is the share of the jump height that this grip needs. With h of 1 and dh of
        // 0.4 it is 0.4; at or above h it is 1, at or below the present height 0. A negative h
        // mirrors the comparison, so h of -1 and dh of -0.25 give 0.25. An h of exactly 0 always
        // ends in one of the two fixed values and is never a divisor.
        if (h > 0.0f)
            jumpBlend_ = dh <= 0.0f ? 0.0f : dh >= h ? 1.0f : dh / h;
        else
            jumpBlend_ = dh >= 0.0f ? 0.0f : dh <= h ? 1.0f : dh / h;
    }
    // 6, 7. The target frame and the hanging point.
    const Vec4 toWall = {-gripNormal.x, 0, -gripNormal.z, 0};
    Mat44 target;
    if (startState == 1 || startState == 2) {
        // SetGripTarget leaves a point on the ledge; from here on gripPoint means the place where
        // the body hangs.
        gripPoint = HangPointFromLedge(gripPoint, gripNormal);
        // A jump's arrival keeps the hero's present height in the target, so the transition moves
        // him only sideways and toward the wall. The rise is left to the clip's root motion,
        // applied in Update.
        if (startState == 1) gripPoint.y = position.y;
        target = FrameFacing(toWall, gripPoint);
    } else {
        // Built before gripPoint is converted, so this frame stands on the ledge point itself;
        // swapping the two lines would change where the transition leads. It faces into the wall
        // or away from it, whichever is nearer to the way he already looks, so the turn stays
        // within a quarter circle.
        target = FrameFacing(facesWall ? toWall : Vec4{gripNormal.x, 0, gripNormal.z, 0}, gripPoint);
        gripPoint = HangPointFromLedge(gripPoint, gripNormal);
    }
    gripPoint.w = 1.0f;
    // 8. The body moves onto the target frame.
    transition.Start(hero ? hero->WorldMatrix() : kMat44Identity, target, 0.2f);
    // 9. The IK, bound and silent until the animation's events.
    BindIk();
    // Manage tests for free hanging at this position until a state flagged as following the hero
    // refreshes it.
    savedGripPosition = gripPoint;
    EndFadesAtOnce();
    // 10. The follow camera frames the hanging hero.
    if (GameCamera()) ApplyHeroCameraFollowConfig(&cameraConfigWhenGripped);
    // 11. The look-at lets go.
    if (hero) {
        hero->ReleaseLookAt();
        hero->lookAtLevel = 0;
    }
    handsLevelBlend = 0.0f;
    // 12. Legs hanging free or against a wall.
    if (IsFreeHanging(gripPoint, {-gripNormal.x, -gripNormal.y, -gripNormal.z, 0})) {
        gripFlags |= kGripFreeHanging;
        wallCorniceBlend = 1.0f;
        if (startState == 0) anim = facesWall ? 1203 : 1202;
    } else {
        gripFlags &= ~kGripFreeHanging;
        wallCorniceBlend = 0.0f;
        if (startState == 0 && facesWall) anim = 1201;
    }
    // Written back before the parent's Begin, which is handed the same arguments; a change to anim
    // after this line would be lost.
    arguments[0] = static_cast<int32_t>(anim);
    CHeroMainBehavior::Begin(previous, startState, arguments);
    // 14. The jump's blend goes to the player's frame list with the wall cornice blend.
    if (CActorAnimDriver* driver = OwnerDriver()) {
        if (startState == 1) driver->SetFrameFloat("$_MainBlendInJumpStandLowHigh", jumpBlend_);
        driver->SetFrameFloat("$_MainBlendInWallCornice", wallCorniceBlend);
    }
}

void CHeroGripBehavior::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    CCharacterPhysController* controller = Controller();
    // The grip may end before Manage has run the time down, so the saved layer is put back here as
    // well.
    if (controllerOverrideTime > 0.0f) {
        controllerOverrideTime = 0.0f;
        if (controller) controller->SetCollisionLayer(savedCollisionLayer);
    }
    SetGrippedBody(nullptr, nullptr);
    gripPoint = {0, 0, 0, 0};
    gripNormal = {0, 0, 0, -1};
    // Clears the ground probe flag alone; the other movement flags set in Begin stay until
    // something else writes them.
    if (controller) controller->movementFlags &= ~CCharacterPhysController::kNoAirProbeGround;
    if (CGameCamera* game = GameCamera()) ApplyCameraFollowConfig(game, nullptr, -1.0f);
    UnbindIk();
    if (VoskarEntity* hero = Hero())
        if (CAnimPlayer* player = hero->Player()) player->flags &= ~kAnimPlayerLoopSync;
    // StopPrompt does nothing when no prompt runs, so it can follow a LeaveState that has already
    // stopped it.
    StopPrompt();
    transition.progress = -1.0f;
    CHeroMainBehavior::End(next);
}

// ---- States -------------------------------------------------------------------------------------------

void CHeroGripBehavior::SetStateWithAnim(int32_t next, int64_t id, int64_t overrideId) {
    // An override wins over the given id, and the state table fills in when both are missing.
    // Leaving state 1 with the override 1207, for example, records 1207 and not the table's 1208.
    // It is noted before the parent acts on the change, because EnterState logs it.
    int64_t played = overrideId != kNoAnim ? overrideId : id;
    if (played == kNoAnim && next >= 0 && next < kStateCount) played = s_states[next].value;
    playedAnim_ = played;
    CHeroMainBehavior::SetStateWithAnim(next, id, overrideId);
}

void CHeroGripBehavior::OnStateChanged(int32_t previous, int32_t current) {
    CHeroMainBehavior::OnStateChanged(previous, current);
    if (CActorAnimDriver* driver = OwnerDriver())
        driver->SetFrameFloat("$_MainBlendInWallCornice", wallCorniceBlend);
}

void CHeroGripBehavior::EnterState(int32_t next, int32_t old) {
    VoskarEntity* hero = Hero();
    CCharacterPhysController* controller = Controller();
    // Makes StickAxisX ignore a sideways push already held when the state begins. Without it a
    // stick still leaning from the run or jump would start a step along the ledge at once.
    auto latch = [hero] {
        if (hero) hero->heroFlags2 |= kStickLatch;
    };
    CAnimPlayer* player = hero ? hero->Player() : nullptr;
    switch (next) {
        case 0:
            // A pull-up left unfinished must not keep the new grip's animation standing still.
            if (player) player->ReleaseLayer(0);
            latch();
            // The arrival runs on collision layer 1; LeaveState puts back the layer saved here.
            if (controller) {
                savedCollisionLayer = controller->GetCollisionLayer();
                controller->SetCollisionLayer(1);
            }
            break;
        case 1:
            latch();
            break;
        case 2:
            latch();
            gripFlags &= ~kGripRefusalShown;
            break;
        case 3:
        case 4:
            // MoveUpdate measures the length of the step from this position, so it has to be taken
            // on each entry, also when one step follows another in the opposite direction.
            gripFlags |= kGripStepping;
            stepStart = HeroPosition();
            break;
        case 5:
        case 6:
            handFades[0].StartOut(0.0f);
            handsLevelBlend = 0.0f;
            break;
        case 8:
            handFades[0].StartOut(0.1f);
            latch();
            break;
        case 10:
            // The pull-up's pose follows the prompt's gauge, not the layer's clock.
            if (player) player->HoldLayer(0);
            break;
        default:
            break;
    }
    // The prompt opens only on the way from a state without the quick-time flag into one with it.
    // Changes between two flagged states therefore leave the running gauge alone, and LeaveState
    // closes it by the mirrored test.
    if (!(OwnFlags(old) & kOwnQuickTime) && (OwnFlags(next) & kOwnQuickTime)) StartPrompt();
    // Where the grip holds the body (the hanging point Begin and the updates set), or where he is without
    // one.
    const Vec4 p = gripPoint.w == 1.0f ? gripPoint : HeroPosition();
    ObjectLog().Message("Hero grip: state %d (animation %lld) at (%.2f, %.2f, %.2f)\n", next,
                        static_cast<long long>(playedAnim_), p.x, p.y, p.z);
    CHeroMainBehavior::EnterState(next, old);
}

void CHeroGripBehavior::LeaveState(int32_t old, int32_t next) {
    CCharacterPhysController* controller = Controller();
    switch (old) {
        case 0:
            if (controller) {
                // The arrival's last velocities come from its clip and the transition. They are
                // cleared so the body does not drift on into the next state.
                controller->SetLinearVelocity(kVec4Zero);
                controller->SetAngularVelocity(kVec4Zero);
                controller->SetCollisionLayer(savedCollisionLayer);
            }
            break;
        case 2:
            gripFlags &= ~kGripStepping;
            if (waitAnims) waitAnims->ResetSpeed(*this);
            break;
        case 3:
        case 4:
            gripFlags &= ~kGripStepping;
            if (controller) {
                controller->SetLinearVelocity(kVec4Zero);
                controller->SetAngularVelocity(kVec4Zero);
            }
            break;
        case 7:
            if (controller) controller->SetLinearVelocity(kVec4Zero);
            break;
        case 10:
            // Gives the layer its own clock back after the gauge has driven it. State 0 releases
            // it too, for a pull-up cut short by a new grip.
            if (VoskarEntity* hero = Hero())
                if (CAnimPlayer* player = hero->Player()) player->ReleaseLayer(0);
            break;
        default:
            break;
    }
    if ((OwnFlags(old) & kOwnQuickTime) && !(OwnFlags(next) & kOwnQuickTime)) StopPrompt();
    CHeroMainBehavior::LeaveState(old, next);
}

void CHeroGripBehavior::StartPrompt() {
    // Set even when there is no HUD, so that StopPrompt still sees a matching start.
    promptRunning = 1;
    ++promptStarts;
    VoskarEntity* hero = Hero();
    if (!hero || !hero->qteHud) return;
    // The loaded prompt settings go in before Open, so a new prompt does not start from what an
    // earlier one left in the HUD.
    hero->qteHud->prompt = compGripQTE;
    hero->qteHud->Open();
}
void CHeroGripBehavior::StopPrompt() {
    // Read before clearing, so that only a prompt started here is closed; another owner's prompt
    // on the same HUD is left alone.
    const bool wasRunning = promptRunning != 0;
    promptRunning = 0;
    if (VoskarEntity* hero = Hero(); wasRunning && hero) hero->CloseQtePrompt();
}

// True as soon as the open prompt's gauge is filling, not when it has reached its target. Manage
// uses it to enter the pull-up in state 10, where PromptTarget decides the real end.
bool CHeroGripBehavior::PromptSucceeded() const {
    const VoskarEntity* hero = Hero();
    return hero && hero->qteHud && hero->qteHud->IsOpen() && hero->qteHud->prompt.gauge.filling;
}
float CHeroGripBehavior::PromptGauge() const {
    const VoskarEntity* hero = Hero();
    return hero && hero->qteHud ? hero->qteHud->prompt.gauge.level : 0.0f;
}
float CHeroGripBehavior::PromptTarget() const {
    const VoskarEntity* hero = Hero();
    // Turns the percentage into the gauge's scale from 0 to 1: 80 becomes 0.8. Without a HUD the
    // target is 1 while PromptGauge gives 0, so a pull-up cannot complete.
    return hero && hero->qteHud ? hero->qteHud->prompt.gauge.params.percentToBeValid * 0.01f : 1.0f;
}

// ---- Input --------------------------------------------------------------------------------------------

float CHeroGripBehavior::RawStickX() const {
    VoskarEntity* hero = Hero();
    return hero && hero->inputConfig ? hero->GetStickX() : 0.0f;
}

bool CHeroGripBehavior::StickPushed() const {
    VoskarEntity* hero = Hero();
    return hero && hero->inputConfig && hero->GetMoveMagnitude() > 0.0f;
}

float CHeroGripBehavior::StickAxisX() {
    VoskarEntity* hero = Hero();
    const float raw = RawStickX();
    // While latched, the result is 0 until the raw stick reads exactly 0. The call that clears the
    // latch still returns 0, so a new push counts from the next call on. Reading the axis
    // therefore changes state, and RawStickX is the way to look without doing so.
    if (hero && (hero->heroFlags2 & kStickLatch)) {
        if (raw == 0.0f) hero->heroFlags2 &= ~kStickLatch;
        return 0.0f;
    }
    return raw;
}

int32_t CHeroGripBehavior::StickState() const {
    VoskarEntity* hero = Hero();
    if (!hero || !hero->inputConfig) return 0;
    const float y = hero->GetStickY();
    if (y > 0.5f) return 1;
    if (y < -0.5f) return 2;
    return 0;
}

bool CHeroGripBehavior::ClimbRequested() const {
    VoskarEntity* hero = Hero();
    if (hero && hero->inputConfig && hero->inputConfig->IsActionPressed(kActionClimb)) return true;
    return StickState() == 1;
}

bool CHeroGripBehavior::LetGoRequested() const {
    VoskarEntity* hero = Hero();
    if (!hero || !hero->inputConfig) return false;
    if (hero->inputConfig->IsActionPressed(kActionLetGo)) return true;
    return StickState() == 2;
}

void CHeroGripBehavior::RequestLocomotion(int32_t request) {
    lastLocomotionRequest = request;
    if (VoskarEntity* hero = Hero()) hero->RequestBehavior(MakeClassCode("HMOV"), request);
}

void CHeroGripBehavior::SwitchToLocomotion() {
    lastLocomotionRequest = -1;
    if (VoskarEntity* hero = Hero()) hero->SwitchBehavior(MakeClassCode("HMOV"), -1);
}

float CHeroGripBehavior::LayerPhase() const {
    VoskarEntity* hero = Hero();
    CAnimPlayer* player = hero ? hero->Player() : nullptr;
    // Without a player the clip counts as complete, so the test for three quarters of the arrival
    // in OnMsgHit passes.
    return player ? player->GetLayerPhase(0) : 1.0f;
}

bool CHeroGripBehavior::LayerFinished() const {
    CActorAnimDriver* driver = OwnerDriver();
    // Without a driver the answer is true, so states that wait for their clip move on instead of
    // hanging there for good.
    return driver ? driver->IsLayerFinishing(0, 0.0f) : true;
}

// ---- Frame work ---------------------------------------------------------------------------------------

void CHeroGripBehavior::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroMainBehavior::Update();
    const int64_t anim = GetLayerRequestedAnimId();
    CCharacterPhysController* controller = Controller();
    VoskarEntity* hero = Hero();
    // Only the arrival clips 1200 to 1203 and the jump's 1206 are handled here. In the re-grip
    // clips 1204 and 1205 the body is steered by HangingUpdate, which advances the same transition
    // itself.
    if (!controller || !hero || (!(anim >= 1200 && anim <= 1203) && anim != 1206)) return;
    // The arrival's clip sets the body's velocities each frame (a jump's arrival its linear one only, so
    // that the body stops turning); the transition that carries the body onto the hanging frame adds to
    // them. Without that reset each frame's transition velocity would add to the last one and outlast the
    // transition, sliding and spinning the hero on after it.
    if (!ApplyRootMotionToBody(*hero, false, anim == 1206, false, nullptr, false)) {
        // A clip without root motion moves the body by nothing.
        controller->SetLinearVelocity(kVec4Zero);
        controller->SetAngularVelocity(kVec4Zero);
    }
    Vec4 linear, angular;
    if (transition.Advance(GameFrameTime(), linear, angular)) {
        AddLinearVelocity(*controller, linear);
        AddAngularVelocity(*controller, angular);
    }
}

void CHeroGripBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    const float dt = GameFrameTime();
    for (CFadeState& fade : handFades)
        fade.Update(dt, nullptr);
    pelvisFade.Update(dt, nullptr);
    // In states without this flag the last followed position stays, so the free hanging test below
    // keeps looking at the ledge and not at wherever the clip takes the body.
    if (OwnFlags(state) & kOwnFollowsHero) savedGripPosition = HeroPosition();
    CHeroMainBehavior::Manage();

    const bool free = IsFreeHanging(savedGripPosition, {-gripNormal.x, -gripNormal.y, -gripNormal.z, 0});
    const float wanted = free ? 1.0f : 0.0f;
    if (free)
        gripFlags |= kGripFreeHanging;
    else
        gripFlags &= ~kGripFreeHanging;
    // A full change from 0 to 1 takes 0.2 seconds: at dt of 0.02 each frame adds 0.1. The min and
    // max stop it at the wanted value, so it does not swing around it. This keeps the legs from
    // snapping when he passes the lower end of a wall.
    const float step = 5.0f * dt;
    wallCorniceBlend = wallCorniceBlend < wanted ? std::min(wanted, wallCorniceBlend + step)
                                                 : std::max(wanted, wallCorniceBlend - step);
    if (CActorAnimDriver* driver = OwnerDriver())
        driver->SetFrameFloat("$_MainBlendInWallCornice", wallCorniceBlend);

    VoskarEntity* hero = Hero();
    switch (state) {
        case 0: {
            const Vec4 f = HeroForward();
            // Rounding can push the dot product of two unit vectors slightly past 1, for which
            // acos gives no number; the clamp prevents that. The result is 0 when he faces
            // straight into the wall.
            const float angle = std::acos(std::clamp(-Dot3(f, gripNormal), -1.0f, 1.0f));
            if (StickPushed() && angle <= 0.01745f) {
                // A pushed stick cuts the arrival short once he faces the wall within one degree
                // and is within 0.1 of the hanging height. Cutting earlier would drop him into the
                // hanging pose visibly off the ledge.
                if (std::fabs(HeroPosition().y - gripPoint.y) <= 0.1f) SetState(2);
            } else if (LayerFinished()) {
                SetState(2);
            }
            break;
        }
        case 1:
            if (LayerFinished()) SetStateWithAnim(2, kNoAnim, 1207);
            break;
        case 2:
            // The hands still hold what the last probe found, so a surface that loses the grip is
            // noticed one update after it was probed. The body is placed once more without input
            // before the slip starts.
            if ((IsGripCandidateValid(leftHand) && leftHand.LosesGrip) ||
                (IsGripCandidateValid(rightHand) && rightHand.LosesGrip)) {
                HangingUpdate(false);
                SetState(6);
            } else {
                HangingUpdate(true);
            }
            break;
        case 3:
            MoveUpdate(-1);
            break;
        case 4:
            MoveUpdate(1);
            break;
        case 5:
            HangingUpdate(false);
            // The state is tested again because HangingUpdate may already have asked for a fall; a
            // change made there must not be overwritten.
            if (state == 5 && LayerFinished()) SetState(2);
            break;
        case 6:
            HangingUpdate(false);
            if (state == 6 && stateTime > 0.4f) RequestLocomotion(kRequestFall);
            break;
        case 7:
            if (LayerFinished()) SwitchToLocomotion();
            break;
        case 8:
            if (LayerFinished()) {
                // Starts the prompt before entering state 9, once the clip of being knocked loose
                // has played out.
                StartPrompt();
                SetState(9);
            }
            break;
        case 9: {
            HangingUpdate(false);
            if (state != 9) break;
            CCharacterPhysController* c = Controller();
            // Ground and wall contacts count only after 0.2 seconds, so that contacts from the
            // moment he lost his hold do not end the state at once.
            const bool touches = c && c->ground.count + c->wall.count > 0;
            // Success is tested first, so a gauge that starts filling in the same update beats the
            // time limit and the let-go button. With fallTime at its default of 0, there is no
            // waiting time beyond the first moment of the state.
            if (PromptSucceeded())
                SetState(10);
            else if (stateTime > fallTime || LetGoRequested() || (stateTime > 0.2f && touches))
                SetState(11);
            break;
        }
        case 10: {
            const float g = PromptGauge();
            // The gauge is the clip's position: at 0.5 he is pulled half way up, and he sinks back
            // as the gauge drains. An empty gauge returns him to dangling in state 9, a gauge at
            // the target to normal hanging.
            if (CAnimPlayer* player = hero ? hero->Player() : nullptr)
                player->SetLayerPhase(0, std::clamp(g, 0.0f, 1.0f));
            if (g <= 0.0f)
                SetState(9);
            else if (g >= PromptTarget())
                SetState(2);
            break;
        }
        case 11:
            if (LayerFinished()) RequestLocomotion(kRequestFall);
            break;
        default:
            break;
    }

    if (controllerOverrideTime > 0.0f) {
        controllerOverrideTime -= dt;
        if (controllerOverrideTime < 0.0f) {
            if (CCharacterPhysController* c = Controller()) c->SetCollisionLayer(savedCollisionLayer);
            controllerOverrideTime = 0.0f;
        }
    }
    // The owner handle has gone empty, so the entity behind the body no longer exists. The body is
    // released here so that the controller does not stay attached to it.
    if (heldBody && !heldOwner.value) SetGrippedBody(nullptr, nullptr);
}

void CHeroGripBehavior::HangingUpdate(bool withInput) {
    const float dt = GameFrameTime();
    const int64_t anim = GetLayerRequestedAnimId();
    const bool regrip = anim == 1204 || anim == 1205;
    // A re-grip clip belongs to no state's table row, so nothing would replace it when it ends;
    // the state's own animation is started by hand. Waiting animations are held back until then.
    if (withInput && regrip && LayerFinished()) {
        gripFlags |= kGripStepping;
        PlayAnimById(GetStateAnimId(), layerId);
    } else if (withInput && !regrip && waitAnims) {
        waitAnims->Update(*this, dt);
    }
    const Vec4 n0 = gripNormal;
    // The return value is ignored on purpose of this caller: what counts is which hands found a
    // ledge, not whether the whole body has room. The old normal gives the direction, so the grip
    // follows a wall that turns a little each frame.
    ProbeLedgePair(HeroPosition(), {-n0.x, 0, -n0.z, 0}, leftHand, rightHand, 60.0f, false);
    edgeBlend = 0.0f;
    float angle = 0.0f;
    const bool left = IsGripCandidateValid(leftHand);
    const bool right = IsGripCandidateValid(rightHand);
    if (left && right) {
        bool verdict = true;
        // Compared while the hand points still lie on the ledge; the lines below turn them into
        // hanging points in place, and they stay so until the next probe.
        edgeBlend = CompareHandNormals(leftHand.Point, leftHand.WallNormal, rightHand.WallNormal,
                                       rightHand.Point, gripMaxAngleAllowedInStand, &angle, &verdict);
        // At a corner sharper than about 50 degrees the blend is steepened so that he settles on
        // one face: 0.3 or less becomes 0, 0.7 or more becomes 1, and 0.4 becomes 0.25. 0.5 stays
        // where it is.
        if (!verdict && angle > 0.8727f)
            edgeBlend = edgeBlend <= 0.3f ? 0.0f : edgeBlend >= 0.7f ? 1.0f : (edgeBlend - 0.3f) * 2.5f;
        gripNormal = BlendNormals(leftHand.WallNormal, rightHand.WallNormal, edgeBlend);
        leftHand.Point = HangPointFromLedge(leftHand.Point, leftHand.WallNormal);
        rightHand.Point = HangPointFromLedge(rightHand.Point, rightHand.WallNormal);
        gripPoint = Midpoint(leftHand.Point, rightHand.Point);
        const GripCandidate& held = edgeBlend > 0.5f ? leftHand : rightHand;
        SetGrippedBody(held.Body, held.BodyKey);
    } else if (!left && !right) {
        // Two empty hands mean a fall, except while the transition still carries the body to the
        // ledge or in the first half second of a re-grip clip. In those cases the old point and
        // normal stay in use below.
        if (!transition.IsRunning() && (!regrip || stateTime > 0.5f)) {
            RequestLocomotion(kRequestFall);
            return;
        }
    } else {
        GripCandidate& hand = left ? leftHand : rightHand;
        SetGrippedBody(hand.Body, hand.BodyKey);
        gripNormal = hand.WallNormal;
        hand.Point = HangPointFromLedge(hand.Point, hand.WallNormal);
        gripPoint = hand.Point;
    }
    if (angle <= gripMaxAngleAllowedInStand || edgeBlend == 0.0f)
        gripFlags |= kGripLevel;
    else
        gripFlags &= ~kGripLevel;

    CCharacterPhysController* controller = Controller();
    if (controller) {
        // The body is steered only when the blend is exactly 0. Any other blend holds it still, so
        // that it does not creep or turn while it hangs across two faces.
        if (edgeBlend == 0.0f) {
            Vec4 v = {0, 0, 0, 0};
            ApproachVelocity(HeroPosition(), gripPoint, gripNormal, dt, v);
            controller->SetLinearVelocity(v);
            PhysControllerTurnTowards(*controller, {-gripNormal.x, 0, -gripNormal.z, 0}, -1.0f, -1.0f,
                                      0.01745f);
        } else {
            controller->SetLinearVelocity(kVec4Zero);
            controller->SetAngularVelocity(kVec4Zero);
        }
        Vec4 linear, angular;
        // Has to come after the velocities above are set, since setting them would wipe out what
        // the transition adds.
        if (transition.Advance(dt, linear, angular)) {
            AddLinearVelocity(*controller, linear);
            AddAngularVelocity(*controller, angular);
        }
    }
    if (!withInput) return;

    // The level flag can also be set with one hand or none, because the angle is then 0; both
    // hands are therefore asked for again here.
    const bool level = (gripFlags & kGripLevel) && left && right;
    if ((OwnFlags(previousState) & kOwnArrival) && !level) {
        // A grip that arrived off balance shifts along the ledge without any input. With one hand
        // it moves toward the hand that holds: left empty gives state 4, right empty state 3.
        SetState(edgeBlend > 0.5f || !left ? 4 : 3);
        return;
    }
    const float axis = StickAxisX();
    const Vec4 s = GripSideAxis(gripNormal);
    const CLedgeProbeBody body = ProbeBody();
    const Vec4 toWall = {-gripNormal.x, 0, -gripNormal.z, 0};
    if (axis != 0.0f) {
        // Looks as far out as a hand reaches plus this frame's travel: at dt of 0.02 and a speed
        // of 1 that is 0.42. Without a ledge there he stays put, and the return keeps a sideways
        // push from also being read as a climb or a drop.
        const float reach = 0.4f + dt * gripVelocity;
        // State 4 moves toward -s, state 3 toward +s.
        const Vec4 from = Along(HeroPosition(), s, axis > 0.0f ? -reach : reach);
        LedgeProbeRequest request = MakeLedgeProbeRequest(from, toWall, &body, 90.0f);
        if (ProbeLedge(request, nullptr)) SetState(axis > 0.0f ? 4 : 3);
        return;
    }
    if (ClimbRequested()) {
        Vec4 target;
        if (CanClimbUp(target)) {
            // CanClimbUp marks a missing floor point with a w of -1; the climb goes ahead in that
            // case and the grip point stays as it is.
            if (target.w != -1.0f) gripPoint = target;
            if (gripFlags & kGripFreeHanging)
                SetStateWithAnim(7, 1214, kNoAnim);
            else
                SetState(7);
        } else if (!(gripFlags & kGripRefusalShown)) {
            PlayAnimById(1212, layerId);
            VoskarEntity* hero = Hero();
            if (CAnimPlayer* player = hero ? hero->Player() : nullptr)
                player->SetNextRequest(0, static_cast<uint64_t>(GetStateAnimId()));
            gripFlags |= kGripRefusalShown;
        }
        return;
    }
    gripFlags &= ~kGripRefusalShown;
    const bool feet = controller && controller->ground.count > 0;
    // Feet on the ground end the grip only after 0.2 seconds, which leaves time for a contact from
    // before the grip to disappear.
    if (LetGoRequested() || (stateTime > 0.2f && feet)) RequestLocomotion(kRequestFall);
}

// Moves him along the ledge, with d of -1 in state 3 toward the left-hand side and 1 in state 4
// toward the right. A step once begun is carried through: the wish for another direction is worked
// out first but acted on only at the end.
void CHeroGripBehavior::MoveUpdate(int32_t d) {
    const float dt = GameFrameTime();
    const float axis = StickAxisX();
    // Up or down counts as active too: with no sideways part the wanted direction stays at d, so
    // he keeps moving the way he was going.
    const bool stickActive = axis != 0.0f || StickState() != 0;
    // 1. The wanted direction.
    int32_t w = d;
    if (!stickActive)
        w = 0;
    else if (d == -1 && axis > 0.0f)
        w = 1;
    else if (d == 1 && axis < 0.0f)
        w = -1;
    // 2. The step.
    const Vec4 p = HeroPosition();
    const float dx = p.x - stepStart.x, dz = p.z - stepStart.z;
    CCharacterPhysController* controller = Controller();
    Vec4 velocityNow = {0, 0, 0, 0};
    if (controller) controller->GetLinearVelocity(velocityNow);
    // A step is complete after gripMinStep of horizontal travel. The second condition frees a
    // blocked hero: after half a second at almost no speed the step counts as made, though he
    // covered too little ground. The speed is read here, before this update sets a new one.
    const bool complete = std::sqrt(dx * dx + dz * dz) > gripMinStep ||
                          (stateTime > 0.5f && std::sqrt(Dot3(velocityNow, velocityNow)) < 0.01f);
    // 3. The speed along the ledge (the clips carry none here: the grip's own speed).
    float speed = gripVelocity;
    if (speed > 10.0f) speed = 0.0f;
    const Vec4 n = gripNormal;
    const Vec4 s = GripSideAxis(n);
    const Vec4 probeAt = Along(p, s, dt * speed);
    ProbeLedgePair(probeAt, {-n.x, 0, -n.z, 0}, leftHand, rightHand, 90.0f, false);
    const bool left = IsGripCandidateValid(leftHand);
    const bool right = IsGripCandidateValid(rightHand);
    // 4, 5.
    if ((left && leftHand.LosesGrip) || (right && rightHand.LosesGrip)) {
        SetState(6);
        return;
    }
    if (!left && !right) {
        RequestLocomotion(kRequestFall);
        return;
    }
    float angle = 0.0f;
    if (left != right) {
        // 6. One hand: the leading one empty stops the move on the other.
        const bool leadingEmpty = (d == -1 && !left) || (d == 1 && !right);
        GripCandidate& valid = left ? leftHand : rightHand;
        GripCandidate& empty = left ? rightHand : leftHand;
        if (leadingEmpty) {
            SetGrippedBody(valid.Body, valid.BodyKey);
            gripNormal = valid.WallNormal;
            gripPoint = HangPointFromLedge(valid.Point, valid.WallNormal);
            if (controller) {
                controller->SetLinearVelocity(kVec4Zero);
                controller->SetAngularVelocity(kVec4Zero);
            }
            SetState(2);
            return;
        }
        // Lends the empty hand a usable normal, because step 9 picks one of the two by the blend
        // and not by which hand is valid.
        empty.WallNormal = valid.WallNormal;
    } else {
        // 7. Both hands.
        bool verdict = true;
        const float r = CompareHandNormals(leftHand.Point, leftHand.WallNormal, rightHand.WallNormal,
                                           rightHand.Point, gripMaxAngleAllowedInStand, &angle, &verdict);
        // While he rounds a corner the blend may go only one way, up for d of 1 and down for -1.
        // With d of 1, a blend of 0.6 and a new ratio of 0.5 it stays at 0.6, so small changes in
        // the probes do not make him turn back and forth.
        if (angle > gripMaxAngleAllowedInStand && edgeBlend != 0.0f) {
            if (d == 1)
                edgeBlend = std::max(edgeBlend, r);
            else
                edgeBlend = std::min(edgeBlend, r);
        } else {
            edgeBlend = r;
        }
        gripNormal = BlendNormals(leftHand.WallNormal, rightHand.WallNormal, edgeBlend);
        leftHand.Point = HangPointFromLedge(leftHand.Point, leftHand.WallNormal);
        rightHand.Point = HangPointFromLedge(rightHand.Point, rightHand.WallNormal);
        gripPoint = Midpoint(leftHand.Point, rightHand.Point);
        const GripCandidate& held = r > 0.5f ? leftHand : rightHand;
        SetGrippedBody(held.Body, held.BodyKey);
    }
    // 8. A level grip.
    if (left && right && (angle <= gripMaxAngleAllowedInStand || edgeBlend == 0.0f))
        gripFlags |= kGripLevel;
    else
        gripFlags &= ~kGripLevel;
    // 9. The velocity along the ledge and onto the hanging point.
    if (controller) {
        // The side vector is the opposite of GripSideAxis, so multiplying by d sends state 4 away
        // from the left hand and state 3 toward it.
        const Vec4& wn = edgeBlend > 0.5f ? rightHand.WallNormal : leftHand.WallNormal;
        const Vec4 side = Normalized3({wn.z, 0, -wn.x, 0});
        Vec4 v = Vec4Scale(side, speed * static_cast<float>(d));
        ApproachVelocity(p, gripPoint, wn, dt, v);
        // The approach part is added to the travel before the velocity is set, so he is drawn to
        // the hanging point while he moves; the turn toward the wall goes through the controller
        // separately.
        controller->SetLinearVelocity(v);
        PhysControllerTurnTowards(*controller, {-gripNormal.x, 0, -gripNormal.z, 0}, -1.0f, -1.0f, 0.01745f);
    }
    // 10. How level the hands are.
    const float dy = std::fabs(leftHand.Point.y - rightHand.Point.y);
    // Grows over 0.2 of height difference: 0.1 gives 0.5, and 0.2 or more gives 1.
    handsLevelBlend = dy == 0.0f ? 0.0f : dy < 0.2f ? dy * 5.0f : 1.0f;
    // 11. The next move once the step is made.
    if (w != d && complete) {
        if (w == -1)
            SetState(3);
        else if (w == 1)
            SetState(4);
        else if (gripFlags & kGripLevel)
            SetState(2);
    }
}

// ---- Hits and events ----------------------------------------------------------------------------------

int32_t CHeroGripBehavior::OnMsgHit(CEntity* sender, CMsgEntHit& message) {
    // While the first-person style view or the top camera rules hits out, the message is dropped
    // before even the parent sees it.
    VoskarEntity* hero = Hero();
    if (hero && (hero->IsViewActive(0) ||
                 (HeroCameraHooks().topCameraForbidsHitMark && HeroCameraHooks().topCameraForbidsHitMark())))
        return 0;
    // During invincibility the parent still gets the message, but it is not marked and the grip
    // state does not change.
    if (hero && hero->invincibleAfterHit) return CHeroMainBehavior::OnMsgHit(sender, message);
    message.flags |= 0x2;
    // The arrival in state 0 can be interrupted only in its last quarter; before that the hit
    // still reaches the parent but does not shake the hold.
    const bool interrupts = (OwnFlags(state) & kOwnHitInterrupts) && (state != 0 || LayerPhase() >= 0.75f);
    if (interrupts) {
        // Type 1 jolts him in place, type 2 knocks him loose into the prompt, type 3 makes him
        // fall at once. Other types leave the state alone.
        switch (message.damage.hitType) {
            case 1:
                SetState(5);
                break;
            case 2:
                SetState(8);
                break;
            case 3:
                RequestLocomotion(kRequestFall);
                break;
            default:
                break;
        }
    }
    return CHeroMainBehavior::OnMsgHit(sender, message);
}

int32_t CHeroGripBehavior::OnMsgCustom(CEntity* sender, CMsgEntCustom& message) {
    (void)sender;
    // The animation's events fade the hands' and the pelvis's IK in and out over 0.1 seconds. Fade
    // 0 is the left hand and fade 1 the right; Manage advances them.
    if (message.IsId("IK_grip_hand_left_begin"))
        handFades[0].StartIn(0.1f);
    else if (message.IsId("IK_grip_hand_left_end"))
        handFades[0].StartOut(0.1f);
    else if (message.IsId("IK_grip_hand_right_begin"))
        handFades[1].StartIn(0.1f);
    else if (message.IsId("IK_grip_hand_right_end"))
        handFades[1].StartOut(0.1f);
    else if (message.IsId("IK_grip_pelvis_begin"))
        pelvisFade.StartIn(0.1f);
    else if (message.IsId("IK_grip_pelvis_end"))
        pelvisFade.StartOut(0.1f);
    return 0;
}

// ---- Probes and searches over the hero ----------------------------------------------------------------

CLedgeProbeBody CHeroGripBehavior::ProbeBody() const {
    CLedgeProbeBody body;
    CCharacterPhysController* controller = Controller();
    // Without a controller the default body goes back, and callers have to cope with one that has
    // no shape or length.
    if (!controller) return body;
    body.SlopeCos = controller->SlopeLimit();
    kit::Phantom* phantom = controller->GetActivePhantom();
    body.Shape = phantom ? phantom->GetShape() : nullptr;
    if (phantom) {
        const Mat44 at = PhysFromKit(phantom->GetTransform());
        // The offset from the hero's position to the shape's center, needed because the queries
        // are given positions of the hero, not of the shape.
        body.ShapeRaise = at.r[3].y - HeroPosition().y;
    }
    kit::Vector4 a, b;
    if (body.Shape && body.Shape->GetCapsuleSegment(a, b)) {
        const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        // The segment joins the centers of the round ends, so both radii are added for the full
        // length: 1.1 with a radius of 0.3 gives 1.7.
        body.CapsuleLength = std::sqrt(dx * dx + dy * dy + dz * dz) + 2.0f * body.Shape->GetConvexRadius();
    }
    return body;
}

bool CHeroGripBehavior::ProbeLedgePair(const Vec4& origin, const Vec4& direction, GripCandidate& left,
                                       GripCandidate& right, float angleDeg, bool quick) const {
    // A quarter turn of the direction into the wall, flattened again if it had a height. Hand
    // offsets along it are positive for the left hand and negative for the right.
    Vec4 s = {direction.z, direction.y, -direction.x, 0};
    if (s.y != 0.0f) {
        s.y = 0.0f;
        s = Normalized3(s);
    }
    const CLedgeProbeBody body = ProbeBody();
    auto probe = [&](float offset, GripCandidate& out) {
        LedgeProbeRequest request =
            MakeLedgeProbeRequest(Along(origin, s, offset), direction, &body, angleDeg);
        if (quick) request.Flags |= LedgeProbeRequest::kQuick;
        return ProbeLedge(request, &out);
    };
    // Each hand gets a second try 0.06 further out, so a small gap or notch at 0.4 does not count
    // as a missing ledge.
    const bool l = probe(0.4f, left) || probe(0.46f, left);
    const bool r = probe(-0.4f, right) || probe(-0.46f, right);
    if (!l && !r) return false;
    // Quick callers learn only that at least one hand found something; the room for the body is
    // not tested.
    if (quick) return true;
    Vec4 point, normal;
    if (l && r) {
        point = Midpoint(left.Point, right.Point);
        normal = Normalized3(Vec4Add(left.WallNormal, right.WallNormal));
    } else {
        const GripCandidate& one = l ? left : right;
        point = one.Point;
        normal = one.WallNormal;
    }
    Vec4 hang = Along(point, normal, 0.5f);
    hang.y = point.y + 0.5f * normal.y - kLedgeHangDepth;
    // On an ALFA body the room is tested with a capsule of the same length but almost no width, so
    // the body itself may stand close without blocking the grip. For a length of 1.7 the half
    // segment is 0.8499, and the tiny radius makes up the rest. A false result leaves the found
    // hands in left and right, which the hanging and moving updates rely on.
    if (OwnedByAlfa(left.Body) && body.CapsuleLength > 0.0f) {
        const float half = std::max(body.CapsuleLength * 0.5f - 1e-4f, 0.0f);
        kit::Shape* thin = kit::CreateCapsule({0, half, 0, 0}, {0, -half, 0, 0}, 1e-4f);
        const bool blocked = ShapeBlocked(thin, body.ShapeRaise, nullptr, hang, hang, kLedgeFilterGroup);
        if (thin) thin->RemoveReference();
        return !blocked;
    }
    return !HeroShapeBlocked(body, hang, hang, kLedgeFilterGroup);
}

// Places the capsule half a unit from the point along the vector; callers pass the direction into
// the wall. Start and end are the same, so it is an overlap test and not a sweep. Without the
// capsule the answer is false, meaning legs against a wall.
bool CHeroGripBehavior::IsFreeHanging(const Vec4& point, const Vec4& vector) const {
    if (!shapeQueryCapsule) return false;
    const Vec4 at = Along(point, vector, 0.5f);
    return !ShapeBlocked(shapeQueryCapsule, 0.0f, nullptr, at, at, kLedgeFilterGroup);
}

// Follows the climb's path with the hero's shape: up 2.3, then forward onto the top. It reads
// gripPoint and the hands as the last probe left them, so HangingUpdate calls it only after
// refreshing them. True with a target w of -1 means the path is clear but no floor was found close
// below its end.
bool CHeroGripBehavior::CanClimbUp(Vec4& target) const {
    const Vec4 n = gripNormal;
    const Vec4 s = Normalized3({-n.z, 0, n.x, 0});
    const CLedgeProbeBody body = ProbeBody();
    target = {0, 0, 0, -1};
    // A sweep from a to b, retried 0.05 to either side; the end of the first that passes.
    auto sweep = [&](const Vec4& a, const Vec4& b, Vec4& end) {
        // The end that passed may lie 0.05 to one side, and the next part starts from there. Both
        // ends are shifted alike, so the sweep stays parallel to the planned path.
        for (float side : {0.0f, 0.05f, -0.05f}) {
            const Vec4 from = Along(a, s, side);
            const Vec4 to = Along(b, s, side);
            if (!HeroShapeBlocked(body, to, from, kLedgeFilterGroup)) {
                end = to;
                return true;
            }
        }
        return false;
    };
    // 1. Up.
    const Vec4 p = Along(gripPoint, n, 0.1f);
    Vec4 raised;
    // The ALFA case uses the thin capsule here too and makes one attempt without the sideways
    // retries.
    if (OwnedByAlfa(leftHand.Body) && body.CapsuleLength > 0.0f) {
        const float half = std::max(body.CapsuleLength * 0.5f - 1e-4f, 0.0f);
        kit::Shape* thin = kit::CreateCapsule({0, half, 0, 0}, {0, -half, 0, 0}, 1e-4f);
        const bool blocked =
            ShapeBlocked(thin, body.ShapeRaise, nullptr, Raised(p, 2.3f), p, kLedgeFilterGroup);
        if (thin) thin->RemoveReference();
        if (blocked) return false;
        raised = Raised(p, 2.3f);
    } else if (!sweep(p, Raised(p, 2.3f), raised)) {
        return false;
    }
    // 2. The hands.
    const bool l = IsGripCandidateValid(leftHand);
    const bool r = IsGripCandidateValid(rightHand);
    // One hand on a surface marked against climbing is enough to refuse, even if the other would
    // allow it.
    if ((l && leftHand.NoClimb) || (r && rightHand.NoClimb)) return false;
    Vec4 f = n;
    if (l && r)
        f = leftHand.TopOutward.y >= rightHand.TopOutward.y ? leftHand.TopOutward : rightHand.TopOutward;
    else if (l)
        f = leftHand.TopOutward;
    else if (r)
        f = rightHand.TopOutward;
    // A top direction that points upward is replaced by the wall normal, because stepping against
    // it would lead the path down into the top. With the normal in use for both parts the forward
    // move is 0.75 in all.
    if (f.y > 0.0f) f = n;
    // 3. Forward onto the top.
    const Vec4 onto = Along(Along(raised, n, -0.4f), f, -0.35f);
    Vec4 forward;
    if (!sweep(raised, onto, forward)) return false;
    // 4. The floor under it.
    CPhysicsRay ray;
    ray.origin = {forward.x, forward.y, forward.z, 1};
    ray.direction = {0, -1, 0, 0};
    ray.length = 0.15f;
    ray.layer = kLedgeRayLayer;
    const CPhysicsFlagFilter filter(kLedgeFilterFlags, kLedgeFilterGroup, 0);
    CQueryResult hit;
    if (ray.Cast(&hit, &filter)) target = {hit.position.x, hit.position.y, hit.position.z, 1.0f};
    return true;
}

// Stores the result of a search for a Begin that follows; it starts nothing itself. The grip point
// stays on the ledge because Begin converts it to the hanging point, and a point converted here
// would be lowered twice. If neither hand is valid, only the hands, the time and the jump height
// change.
void CHeroGripBehavior::SetGripTarget(const GripCandidate& left, const GripCandidate& right, float timer,
                                      float jump) {
    leftHand = left;
    rightHand = right;
    const bool l = IsGripCandidateValid(left);
    const bool r = IsGripCandidateValid(right);
    if (l && r) {
        float angle = 0.0f;
        bool verdict = true;
        const float ratio = CompareHandNormals(left.Point, left.WallNormal, right.WallNormal, right.Point,
                                               gripMaxAngleAllowedInStand, &angle, &verdict);
        edgeBlend = ratio;
        // Up to the allowed angle he hangs between both hands; beyond it he takes the point and
        // normal of one side, so that he does not face into the corner itself.
        if (angle <= gripMaxAngleAllowedInStand) {
            gripPoint = Midpoint(left.Point, right.Point);
            gripNormal = Normalized3(Vec4Add(left.WallNormal, right.WallNormal));
        } else {
            const GripCandidate& side = ratio > 0.5f ? left : right;
            gripPoint = side.Point;
            gripNormal = side.WallNormal;
        }
        const GripCandidate& held = edgeBlend > 0.5f ? left : right;
        SetGrippedBody(held.Body, held.BodyKey);
    } else if (l || r) {
        const GripCandidate& one = l ? left : right;
        gripPoint = one.Point;
        gripNormal = one.WallNormal;
        SetGrippedBody(one.Body, one.BodyKey);
    }
    controllerOverrideTime = timer;
    jumpHeight = jump;
}

void CHeroGripBehavior::SetGrippedBody(oxPhysController* body, const uint32_t key[2]) {
    // The updates call this each frame with the body they hold, so an unchanged body returns early
    // and the attachment is not built anew.
    if (body == heldBody) return;
    CCharacterPhysController* controller = Controller();
    // Packs the two key halves into one name, the second half on top: {5, 2} becomes 0x200000005.
    // It has to be taken before the key is overwritten, because the detach must use the name given
    // at the attach.
    const uint64_t oldName = (static_cast<uint64_t>(heldBodyKey[1]) << 32) | heldBodyKey[0];
    if (heldBody) {
        if (controller) controller->DetachBody(heldBody, oldName);
        if (!body) {
            heldBody = nullptr;
            heldBodyKey[0] = heldBodyKey[1] = 0;
            heldOwner.Reset();
            return;
        }
    }
    if (!body) return;
    CEntity* ownerEntity = const_cast<CEntity*>(OwnerEntityOf(body));
    if (!ownerEntity) return;
    heldOwner.Assign(ownerEntity);
    heldBody = body;
    heldBodyKey[0] = key ? key[0] : 0;
    heldBodyKey[1] = key ? key[1] : 0;
    // The key is stored first, so the name passed here matches the one rebuilt for the detach
    // later.
    if (controller)
        controller->AttachBody(body, (static_cast<uint64_t>(heldBodyKey[1]) << 32) | heldBodyKey[0], true);
}

// Looks for an edge under a hero who is about to step off it. The target is stored only after all
// tests have passed, so a failed search leaves the earlier one in place. The corner result goes to
// out even when no edge is found.
bool CHeroGripBehavior::TryGripFromStanding(const Vec4* origin, const Vec4* direction, float reach,
                                            CEdgeCornerResult* out) {
    lastSearchProbes = 0;
    VoskarEntity* hero = Hero();
    if (!hero || hero->gripForbidden) return false;
    const Vec4 o = origin ? *origin : HeroPosition();
    Vec4 d;
    if (direction) {
        d = *direction;
    } else {
        Vec4 v = {0, 0, 0, 0};
        if (CCharacterPhysController* c = Controller()) c->GetLinearVelocity(v);
        // Without a given direction he is taken to be heading where his controller is moving.
        d = v;
    }
    d = Normalized3({d.x, 0, d.z, 0});
    CCharacterPhysController* controller = Controller();
    float depth = 1.0f;
    if (controller) {
        const Vec4& carrier = controller->platformVelocity;
        // On a carrier faster than the set speed the corner test runs with a depth of 0 instead of
        // 1. The length of the whole vector is used, so a rising lift counts as much as a sideways
        // one.
        if (std::sqrt(Dot3(carrier, carrier)) > gripMinVelocityForceGripIfCarried) depth = 0.0f;
    }
    CEdgeCornerResult corners;
    const bool edge = TestEdgeCorners(o, d, reach, 0.2f, depth, corners);
    if (out) *out = corners;
    if (!edge) return false;
    const Vec4 sD = {d.z, 0, -d.x, 0};
    // He has the edge in front, so the wall below is looked for backward, against his direction.
    // If instead both corners on one side are supported and both on the other are not, the edge
    // runs beside him, and the probe goes toward the supported side.
    Vec4 wall = {-d.x, 0, -d.z, 0};
    // Slots: 0 front +s, 1 back +s, 2 front -s, 3 back -s.
    const bool plusBoth = corners.supported[0] && corners.supported[1];
    const bool minusBoth = corners.supported[2] && corners.supported[3];
    const bool plusNone = !corners.supported[0] && !corners.supported[1];
    const bool minusNone = !corners.supported[2] && !corners.supported[3];
    if (plusBoth && minusNone)
        wall = sD;
    else if (minusBoth && plusNone)
        wall = {-sD.x, 0, -sD.z, 0};
    GripCandidate left, right;
    ++lastSearchProbes;
    // Starts one hanging depth below the floor, where his body would be if he already hung there.
    if (!ProbeLedgePair(Raised(o, -kLedgeHangDepth), wall, left, right, 60.0f, false)) return false;
    // Where the hero would hang: the grip point the target would choose.
    const bool l = IsGripCandidateValid(left), r = IsGripCandidateValid(right);
    Vec4 point = l && r ? Midpoint(left.Point, right.Point) : (l ? left.Point : right.Point);
    Vec4 normal = l && r ? Normalized3(Vec4Add(left.WallNormal, right.WallNormal))
                         : (l ? left.WallNormal : right.WallNormal);
    const CLedgeProbeBody body = ProbeBody();
    const Vec4 above = Raised(Along(point, normal, 0.5f), 0.1f);
    const Vec4 below = Raised(above, -2.3f);
    // Two overlap tests, one just above the ledge and one 2.3 lower, check for room half a unit
    // out from the wall. They do not sweep the space between.
    if (HeroShapeBlocked(body, above, above, kLedgeFilterGroup) ||
        HeroShapeBlocked(body, below, below, kLedgeFilterGroup))
        return false;
    SetGripTarget(left, right, 0.0f, -1.0f);
    return true;
}

bool CHeroGripBehavior::TryGripAbove(float height) {
    lastSearchProbes = 0;
    VoskarEntity* hero = Hero();
    if (!hero || hero->gripForbidden) return false;
    // Probes start 0.2 above him and rise in steps of 0.2, staying below the jump height: 1.5
    // gives 7.5, cut to 7, less 1, so 6 probes from 0.2 to 1.2. For heights under 0.4 the count is
    // 0 or less and nothing is probed.
    const int32_t steps = -1 - static_cast<int32_t>(-5.0f * height);
    Vec4 o = Raised(HeroPosition(), 0.2f);
    const Vec4 f = HeroForward();
    for (int32_t i = 0; i < steps; ++i) {
        GripCandidate left, right;
        ++lastSearchProbes;
        if (ProbeLedgePair(o, f, left, right, 60.0f, false)) {
            // The first hit wins, so the lowest ledge in reach is taken. The height is passed on
            // for the jump blend in Begin.
            SetGripTarget(left, right, 0.0f, height);
            return true;
        }
        o.y += 0.2f;
    }
    return false;
}

bool CHeroGripBehavior::TryGripWhileFalling() {
    lastSearchProbes = 0;
    VoskarEntity* hero = Hero();
    if (!hero || hero->gripForbidden) return false;
    Vec4 v = {0, 0, 0, 0};
    if (CCharacterPhysController* c = Controller()) c->GetLinearVelocity(v);
    // Covers the distance fallen in this frame so that a fast fall does not skip a ledge. At 15
    // down and a frame of 1/30 he falls 0.5, which gives 2.5, cut to 2, plus 1: three probes at 0,
    // 0.2 and 0.4 below him. At rest there is still one.
    const int32_t steps = 1 + static_cast<int32_t>(5.0f * std::fabs(v.y * GameFrameTime()));
    Vec4 o = HeroPosition();
    const Vec4 f = HeroForward();
    for (int32_t i = 0; i < steps; ++i) {
        GripCandidate left, right;
        ++lastSearchProbes;
        if (ProbeLedgePair(o, f, left, right, 60.0f, false)) {
            SetGripTarget(left, right, 0.0f, -1.0f);
            return true;
        }
        o.y -= 0.2f;
    }
    return false;
}
