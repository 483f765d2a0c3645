/*
 * Drives the hero while he drags a limp body by an arm or by the feet. Hand event 0 builds ragdoll
 * joints on the held limbs, raises the body's damping and hooks the drag controller's listener to
 * it; event 1 undoes this. In between, `CarryStep` moves the joints' world side to the hero's hand
 * targets on each live step, splits the move input into a backward pull and a turn round the
 * body's far end, and hands both rates to the controller. Events 7 and 8 freeze and unfreeze that
 * movement. The holds and the saved body values own references, so whatever builds or saves them
 * must be matched by a release.
 */
#include "game/hero/carry/hero_carry_cadaver.h"

#include <array>
#include <cmath>
#include <new>

#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/math/gameplay_math.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/characters/animation/pose/anim_pose.h"
#include "game/characters/body/hitzones/hit_zones.h"
#include "game/characters/body/ragdoll/character_ragdoll.h"
#include "game/characters/body/reactions/char_projection_behavior.h"
#include "game/hero/actions/handling_methods.h"
#include "game/hero/carry/carry_controller_c.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"

namespace {

// The family's seven states and the walk toward the body.
using CadaverStateTable =
    std::array<CActorBehaviorStateRecord, CHeroCarryCadaverBehavior::kCadaverStateCount>;

// The shared records keep their indices, so the base's state numbers still select the right row
// here. The table is built at compile time, so an index past its size would fail the build rather
// than write out of bounds.
constexpr CadaverStateTable MakeCadaverStates() {
    CadaverStateTable states{};
    for (int32_t i = 0; i < CHeroCarryBehavior::kStateCount; ++i)
        states[static_cast<size_t>(i)] = kCarryStates[i];
    states[7] = {{0, kCarryStateTop | 0x08}, 0x67B};
    return states;
}
constexpr auto kCadaverStates = MakeCadaverStates();

// The bones a drag walks round, from the hips up.
constexpr const char* kCadaverPivotChain[] = {"PELVIS", "HIPS", "STOMACH", "TRUNK", "SHOULDERS", "NECK"};
// Must equal the length of the chain above: the walk from the neck down starts at count - 1, and
// both walks stop by it.
constexpr int32_t kCadaverPivotCount = 6;

// The joint's limits in radians: about five degrees of twist and of cone, against a quarter turn
// each way on the plane axis. The held limb can therefore hinge freely in one direction and hardly
// at all in the others.
constexpr float kCadaverTwistLimit = 0.0872665f;
constexpr float kCadaverConeLimit = 0.0872665f;
constexpr float kCadaverPlaneLimit = kPi / 2.0f;
constexpr uint8_t kCadaverHoldPriority = 1;
// Compared with a squared speed, so the hero counts as moving above 0.001 units per second.
constexpr float kCadaverStill = 1e-6f;
constexpr float kCadaverFacingDead = 1e-6f;
// A length at or below this is treated as zero wherever the code would divide by it.
constexpr float kCadaverNear = 1e-4f;
constexpr const char* kCadaverHandleVariable = "$_RightCadaverHandleBy";

// The bone's index in the dragged character's skeleton, -1 when it has none.
int32_t CadaverBone(const CEntity& dragged, const char* name) {
    const auto* actor = dynamic_cast<const CActorEntity*>(&dragged);
    if (!actor || !actor->skeletonBlock) return -1;
    // The bone is looked up by the low 32 bits of its 64-bit name hash; `HeroHandTargetFrame` cuts
    // the hash the same way.
    return oxAnmSkeleton{actor->skeletonBlock}.FindBoneIndex(static_cast<uint32_t>(HashName64(name)));
}

const CAnimPose* CadaverPose(const CEntity& dragged) {
    const auto* actor = dynamic_cast<const CActorEntity*>(&dragged);
    return actor ? dynamic_cast<const CAnimPose*>(actor->animation) : nullptr;
}

// The first bone of the chain the skeleton has, from the hips up or from the neck down; -1 for none.
int32_t CadaverPivotBone(const CEntity& dragged, bool fromHips) {
    // With `fromHips` false the index is mirrored: i = 0 reads entry 5, "NECK", and i = 5 reads
    // entry 0, "PELVIS".
    for (int32_t i = 0; i < kCadaverPivotCount; ++i) {
        const int32_t bone =
            CadaverBone(dragged, kCadaverPivotChain[fromHips ? i : kCadaverPivotCount - 1 - i]);
        if (bone >= 0) return bone;
    }
    return -1;
}

// The frame turned half a turn about its own vertical axis, its place kept.
Mat44 CadaverTurned(const Mat44& frame) {
    // The rotation is applied in the frame's own space, so its x and z axes change sign while y
    // and the translation stay.
    Mat44 turned = frame;
    return MatrixPreRotateY(turned, kPi);
}

Vec4 CadaverFlat(const Vec4& v) {
    return {v.x, 0.0f, v.z, 0.0f};
}

float CadaverLength(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The unsigned angle between two horizontal directions, 0 when either vanishes.
float CadaverFlatAngle(const Vec4& a, const Vec4& b) {
    const float la = CadaverLength(a), lb = CadaverLength(b);
    // Tested before the divisions below. A vanishing input thus gives angle 0, which
    // `SplitDragAngle` answers with no movement.
    if (la <= kCadaverNear || lb <= kCadaverNear) return 0.0f;
    return Vec4AngleBetween(Vec4Scale(a, 1.0f / la), Vec4Scale(b, 1.0f / lb));
}

// The angle from the facing to the direction made 0..2 pi: negated on the side where
// d.x f.z - d.z f.x is not positive.
float CadaverSideAngle(const Vec4& direction, const Vec4& facing) {
    const Vec4 d = CadaverFlat(direction), f = CadaverFlat(facing);
    float theta = CadaverFlatAngle(d, f);
    // With the facing on +z, a direction on +x gives a cross term of 1 and stays pi/2; one on -x
    // gives -1, becomes -pi/2 and ends as 3 pi/2. Straight behind, the term is 0 and -pi wraps
    // back to pi, so the sign chosen there does not matter.
    if (d.x * f.z - d.z * f.x <= 0.0f) theta = -theta;
    if (theta < 0.0f) theta += 2.0f * kPi;
    return theta;
}

// Checks x, y and z of the four rows and ignores w. One NaN or infinity in a joint frame would
// spread through the solver into the body.
bool CadaverFinite(const Mat44& m) {
    for (const Vec4& row : m.r)
        if (!std::isfinite(row.x) || !std::isfinite(row.y) || !std::isfinite(row.z)) return false;
    return true;
}

// A hold frame that is no frame (an actor of no scale gives its bones none) builds no hold: said.
bool CadaverFrameUsable(const CEntity& dragged, const Mat44& frame) {
    if (CadaverFinite(frame)) return true;
    ObjectLog().Error("Carry HHMC: the hold frame on %s is not a frame, nothing holds the body\n",
                      dragged.name);
    return false;
}

// Joins a hold to the world its body is in. Holds are created outside the world, so this does its
// work on the first step after the link; later calls return at once because the hold already has a
// world. A body that is in no world leaves the hold waiting for a later step.
void CadaverFollow(kit::Constraint* hold) {
    if (!hold || hold->GetWorld()) return;
    kit::Body* body = hold->GetBodyA();
    if (kit::World* world = body ? body->GetWorld() : nullptr) world->AddConstraint(hold);
}

// Moves the hold's world side to the frame and writes the body side back as it was read, so the
// grip point on the limb stays where it was when the hold was built. Twist is row 0 and plane is
// row 1, the same pairing `CreateCadaverHold` uses; changing one without the other would twist the
// limb.
void CadaverAnchor(kit::Constraint* hold, const Mat44& frame) {
    if (!hold) return;
    kit::Vector4 inA, inB;
    kit::RagdollFrame a, b;
    if (!hold->GetRagdollPivots(inA, inB) || !hold->GetRagdollFrames(a, b)) return;
    // The world side is the fixed body's, whose space is the world.
    hold->SetRagdollPivots(inA, PhysToKit(Vec4{frame.r[3].x, frame.r[3].y, frame.r[3].z, 1.0f}));
    b.twist = PhysToKit(frame.r[0]);
    b.plane = PhysToKit(frame.r[1]);
    hold->SetRagdollFrames(a, b);
}

// Gives up the reference and nulls the pointer, but does not take the joint out of its world.
// `Link` and `Unlink` therefore call `RemoveHoldsFromWorld` first, while the pointers still exist.
void CadaverDropHold(kit::Constraint*& hold) {
    if (hold) hold->RemoveReference();
    hold = nullptr;
}

// Writes the saved values back, then releases the reference taken when they were saved. Emptying
// the list makes a second call do nothing. A damping of 0 is a real value and is restored, whereas
// a maximum speed of 0 is skipped, since writing it would pin the body.
void CadaverGiveBack(std::vector<CCadaverBodyValues>& kept, bool damping) {
    for (CCadaverBodyValues& v : kept) {
        if (!v.body) continue;
        if (damping) {
            if (v.linear >= 0.0f) v.body->SetLinearDamping(v.linear);
            if (v.angular >= 0.0f) v.body->SetAngularDamping(v.angular);
        } else {
            if (v.linear > 0.0f) v.body->SetMaxLinearSpeed(v.linear);
            if (v.angular > 0.0f) v.body->SetMaxAngularSpeed(v.angular);
        }
        v.body->RemoveReference();
    }
    kept.clear();
}

// Releases the references without writing to the bodies, for teardown, where `CadaverGiveBack`
// would still change them.
void CadaverForget(std::vector<CCadaverBodyValues>& kept) {
    for (CCadaverBodyValues& v : kept)
        if (v.body) v.body->RemoveReference();
    kept.clear();
}

}  // namespace

// The count and the table both come from `kCadaverStateCount`, the table through its array type,
// so they cannot drift apart. Start state 0 is the base's `kIdle`.
CBehaviorClassDesc CHeroCarryCadaverBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HHMC"),
    .categoryMask = 0x942,
    .defaultStartState = 0,
    .parent = &CHeroCarryBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = kCadaverStateCount,
    .size = sizeof(CHeroCarryCadaverBehavior),
    .factory = &ConstructIn<CBehavior, CHeroCarryCadaverBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kCadaverStates.data(),
};

// ---- Free functions -----------------------------------------------------------------------------------

bool IsCarriedBodyFaceUp(const CEntity& dragged, const CHandlingMethod& method) {
    // The body lies face up when the z axis of the tested frame points above the horizon. The bone
    // is taken near the held end, hips for the feet and shoulders otherwise, because a limp body
    // can be twisted along its length. Without an animation pose the entity's own matrix decides.
    Mat44 facing = dragged.worldMatrix;
    if (const CAnimPose* pose = CadaverPose(dragged)) {
        const char* bone = method.overloadedType == CHeroCarryCadaverBehavior::kByFeet ? "HIPS" : "SHOULDERS";
        ComputePoseBoneMatrixById(*pose, HashName64(bone), dragged.worldMatrix, facing);
    }
    return facing.r[2].y > 0.0f;
}

// Ties the body to the world at the given frame and returns null when there is no body or the
// frame is not finite. The caller owns the returned reference and drops it through
// `CadaverDropHold`; the joint is not yet in a world.
kit::Constraint* CreateCadaverHold(kit::Body* body, const Mat44& frame) {
    if (!body || !CadaverFinite(frame)) return nullptr;
    kit::RagdollConstraintInfo info;
    info.pivot = PhysToKit(Vec4{frame.r[3].x, frame.r[3].y, frame.r[3].z, 1.0f});
    info.twistAxis = PhysToKit(frame.r[0]);
    info.planeAxis = PhysToKit(frame.r[1]);
    info.coneAngle = kCadaverConeLimit;
    info.planeMin = -kCadaverPlaneLimit;
    info.planeMax = kCadaverPlaneLimit;
    info.twistMin = -kCadaverTwistLimit;
    info.twistMax = kCadaverTwistLimit;
    // Given at the body's current place, the body's side is the frame in the body's space; the fixed side
    // is moved to the hand target before the joint first joins the world.
    kit::Constraint* hold = kit::Constraint::CreateRagdoll(body, nullptr, info);
    if (hold) hold->SetPriority(kCadaverHoldPriority);
    return hold;
}

// The arm's joint goes in `holds.second`, the slot that follows the right hand, and `first` stays
// untouched. The checks come before the old hold is dropped, so a failed attach leaves the present
// one in place.
void AttachArmHold(CCadaverHolds& holds, const CEntity& dragged, const CHandlingMethod& method,
                   oxPhysControllerPureDyn& ragdoll, const Mat44& holdFrame) {
    kit::Body* body = ragdoll.BodyOf(method.heldBody);
    if (!body || !CadaverFrameUsable(dragged, holdFrame)) return;
    const Mat44 frame = IsCarriedBodyFaceUp(dragged, method) ? holdFrame : CadaverTurned(holdFrame);
    CadaverDropHold(holds.second);
    holds.second = CreateCadaverHold(body, frame);
}

// Both bodies and both frames are checked before anything is dropped, so a missing foot does not
// leave the body hung from the other one. The first body always goes in the left-hand slot and the
// second in the right-hand slot.
void AttachFootHolds(CCadaverHolds& holds, const CEntity& dragged, const CHandlingMethod& method,
                     oxPhysControllerPureDyn& ragdoll, uint64_t heldBody, uint64_t heldBody2,
                     const Mat44& leftFrame, const Mat44& rightFrame) {
    kit::Body* first = ragdoll.BodyOf(heldBody);
    kit::Body* second = ragdoll.BodyOf(heldBody2);
    if (!first || !second || !CadaverFrameUsable(dragged, leftFrame) ||
        !CadaverFrameUsable(dragged, rightFrame))
        return;
    const bool faceUp = IsCarriedBodyFaceUp(dragged, method);
    CadaverDropHold(holds.first);
    CadaverDropHold(holds.second);
    // A body lying face down has its left and right reversed as seen by the hero, so the two
    // frames trade places as well as being turned half round.
    holds.first = CreateCadaverHold(first, faceUp ? leftFrame : CadaverTurned(rightFrame));
    holds.second = CreateCadaverHold(second, faceUp ? rightFrame : CadaverTurned(leftFrame));
}

void RemoveHoldsFromWorld(CCadaverHolds& holds) {
    for (kit::Constraint* hold : {holds.first, holds.second})
        if (hold)
            if (kit::World* world = hold->GetWorld()) world->RemoveConstraint(hold);
}

void ReleaseHolds(CCadaverHolds& holds) {
    CadaverDropHold(holds.first);
    CadaverDropHold(holds.second);
}

void SetHoldAnchor(CCadaverHolds& holds, const Mat44& frame) {
    CadaverAnchor(holds.first, frame);
}

void SetHoldAnchor2(CCadaverHolds& holds, const Mat44& frame) {
    CadaverAnchor(holds.second, frame);
}

// The hand target bone in world space, with its three axes brought back to unit length because a
// scaled hero would otherwise pass his scale into the joint's axes. An axis of almost no length is
// left as it is.
Mat44 HeroHandTargetFrame(const VoskarEntity& hero, const char* bone) {
    const uint32_t index = hero.BoneIndexOfId(static_cast<uint32_t>(HashName64(bone)));
    Mat44 frame = Mat44Mul(hero.GetBoneMatrix(index), hero.worldMatrix);
    for (int axis = 0; axis < 3; ++axis) {
        const float length = CadaverLength(frame.r[axis]);
        if (length > kCadaverNear) frame.r[axis] = Vec4Scale(frame.r[axis], 1.0f / length);
    }
    return frame;
}

// The joints join the world first and are then moved to the hands within the same call, so both
// happen before this call returns to the step.
void FollowBothHandTargets(CHeroCarryCadaverBehavior& behavior) {
    CadaverFollow(behavior.holds.first);
    CadaverFollow(behavior.holds.second);
    const VoskarEntity* hero = behavior.Hero();
    if (!hero) return;
    if (behavior.holds.first) SetHoldAnchor(behavior.holds, HeroHandTargetFrame(*hero, "IK_target_L"));
    if (behavior.holds.second) SetHoldAnchor2(behavior.holds, HeroHandTargetFrame(*hero, "IK_target_R"));
}

void FollowRightHandTarget(CHeroCarryCadaverBehavior& behavior) {
    CadaverFollow(behavior.holds.second);
    const VoskarEntity* hero = behavior.Hero();
    if (hero && behavior.holds.second)
        SetHoldAnchor2(behavior.holds, HeroHandTargetFrame(*hero, "IK_target_R"));
}

CCadaverMoves SplitDragAngle(float theta, float distance, float speed) {
    constexpr float kEighth = kPi / 8.0f;
    CCadaverMoves out;
    if (theta <= 2 * kEighth || theta >= 14 * kEighth) return out;
    // The angular rate that makes a point at this distance move at `speed`: speed 1 at distance 2
    // gives 0.5 rad/s. On top of the pivot the turn is 0 instead of a division by zero.
    const float turn = distance > kCadaverNear ? speed / distance : 0.0f;
    float linear, angular;
    if (theta >= 7 * kEighth && theta <= 9 * kEighth) {
        linear = speed;
        angular = 0.0f;
    } else if ((theta >= 3 * kEighth && theta <= 5 * kEighth) ||
               (theta >= 11 * kEighth && theta <= 13 * kEighth)) {
        linear = 0.0f;
        angular = turn;
    } else {
        const int32_t quadrant = static_cast<int32_t>(theta / (kPi / 2.0f));
        // k runs from 0 to 1 between pi/8 and 3 pi/8 of a quadrant. The turn's share grows with k
        // in quadrants 0 and 2 and the pull's in 1 and 3, so the rates meet the pure bands without
        // a jump.
        const float k = (theta - quadrant * (kPi / 2.0f) - kEighth) * 4.0f / kPi;
        const bool odd = quadrant == 1 || quadrant == 3;
        linear = (odd ? k : 1.0f - k) * speed;
        angular = (odd ? 1.0f - k : k) * turn;
    }
    // Reverses the turn for input on the +x side. With the body 2 ahead on +z, speed 1 and input
    // on +x, the rate is -0.5 rad/s and the hero swings towards +x, the way he was asked to go.
    if (theta < kPi) angular = -angular;
    // The hero only pulls: a share that would push the body is dropped.
    out.linear = theta > kPi / 2.0f && theta < 3.0f * kPi / 2.0f ? -linear : 0.0f;
    out.angular = angular;
    out.moves = true;
    return out;
}

CCadaverMoves SplitDragTurn(const Vec4& inputDirection, const Mat44& heroFrame, float distance, float speed) {
    return SplitDragAngle(CadaverSideAngle(inputDirection, heroFrame.r[2]), distance, speed);
}

// Null unless the dragged entity is a character whose running behaviour is a projection that is
// not already exiting. `Begin` and `End` each ask again, because the body may change behaviour
// during the drag.
CRagDollHitZones* DraggedProjectionHits(CEntity* dragged) {
    if (!dragged || !dragged->IsKindOf(MakeClassCode("ACHR"))) return nullptr;
    auto* projection = dynamic_cast<CCharProjectionBehavior*>(dragged->runningBehavior);
    if (!projection || projection->exiting) return nullptr;
    CCharacterRagDoll* ragdoll = projection->RagDoll();
    return ragdoll ? &ragdoll->hitZones : nullptr;
}

// ---- HHMC ---------------------------------------------------------------------------------------------

CHeroCarryCadaverBehavior::~CHeroCarryCadaverBehavior() {
    ReleaseHolds(holds);
    CadaverForget(savedDamping);
    CadaverForget(savedMaxVelocities);
}

// Drops what the drag holds without restoring the bodies' values; `Unlink` is the path that
// restores them.
void CHeroCarryCadaverBehavior::ClearRuntime() {
    ReleaseHolds(holds);
    CadaverForget(savedDamping);
    CadaverForget(savedMaxVelocities);
    frozen = 0;
    CHeroCarryBehavior::ClearRuntime();
}

void CHeroCarryCadaverBehavior::Load(CResourceBank* bank, const oxXMBNode& node) {
    CHeroCarryBehavior::Load(bank, node);
    if (!controller) LoadController(new (std::nothrow) CCarryPhysControllerC);
}

// `Unlink` reaches the body, the listener and the reference sphere through the controller, so it
// has to run before the controller is detached.
void CHeroCarryCadaverBehavior::Term() {
    Unlink();
    TermWithController();
}

CCarryPhysControllerC* CHeroCarryCadaverBehavior::DragController() const {
    return dynamic_cast<CCarryPhysControllerC*>(controller);
}

CEntity* CHeroCarryCadaverBehavior::Dragged() const {
    return controller ? controller->Carried() : nullptr;
}

oxPhysControllerPureDyn* CHeroCarryCadaverBehavior::DraggedBodies() const {
    const CEntity* dragged = Dragged();
    oxPhysController* body = dragged ? dragged->body : nullptr;
    return PhysControllerPassesType(body, kPhysKindRigid) ? dynamic_cast<oxPhysControllerPureDyn*>(body)
                                                          : nullptr;
}

// The point the hero turns round, at the end of the body away from his hands. Dragged by an arm
// this is the midpoint of the calves, or else the first bone from the hips up; dragged by the feet
// it is the first bone from the neck down. Calves at x = 1.0 and 1.4 give x = 1.2. Without a
// usable pose the entity's own position serves, and without a body the origin.
Vec4 CHeroCarryCadaverBehavior::DragPivot() const {
    const CEntity* dragged = Dragged();
    if (!dragged) return {0, 0, 0, 1};
    Vec4 pivot = dragged->worldMatrix.r[3];
    pivot.w = 1.0f;
    const CAnimPose* pose = CadaverPose(*dragged);
    if (!pose || !pose->pose || !controller->carryData) return pivot;
    const Mat44& world = dragged->worldMatrix;
    Mat44 at = world;
    if (controller->carryData->overloadedType == kByArm && hasCalves) {
        Mat44 left = world;
        ComputePoseBoneMatrixById(*pose, HashName64("CALF_R"), world, at);
        ComputePoseBoneMatrixById(*pose, HashName64("CALF_L"), world, left);
        at.r[3] = {0.5f * (at.r[3].x + left.r[3].x), 0.5f * (at.r[3].y + left.r[3].y),
                   0.5f * (at.r[3].z + left.r[3].z), 1.0f};
    } else {
        ComputePoseBoneMatrix(controller->carryData->overloadedType == kByArm ? armPivotBone : footPivotBone,
                              *pose, world, at);
    }
    return {at.r[3].x, at.r[3].y, at.r[3].z, 1.0f};
}

void CHeroCarryCadaverBehavior::SaveDamping(oxPhysControllerPureDyn& ragdoll) {
    // Gives back an earlier save first. Otherwise a second link would record the raised damping as
    // the body's own and leave it on for good.
    CadaverGiveBack(savedDamping, true);
    for (kit::Body* body : ragdoll.Bodies()) {
        if (!body) continue;
        body->AddReference();
        savedDamping.push_back({body, body->GetLinearDamping(), body->GetAngularDamping()});
    }
    ragdoll.SetBodiesDamping(kHoldLinearDamping, kHoldAngularDamping);
}

void CHeroCarryCadaverBehavior::RestoreDamping() {
    CadaverGiveBack(savedDamping, true);
}

void CHeroCarryCadaverBehavior::LimitVelocities(oxPhysControllerPureDyn& ragdoll) {
    // A second limit keeps the values the bodies had before the first.
    if (savedMaxVelocities.empty()) {
        for (kit::Body* body : ragdoll.Bodies()) {
            if (!body) continue;
            body->AddReference();
            savedMaxVelocities.push_back({body, body->GetMaxLinearSpeed(), body->GetMaxAngularSpeed()});
        }
    }
    ragdoll.SetBodiesMaxVelocities(kFrozenMaxLinear, kFrozenMaxAngular);
}

void CHeroCarryCadaverBehavior::RestoreVelocities() {
    CadaverGiveBack(savedMaxVelocities, false);
}

// Run by hand event 0. It picks the pivot bones `DragPivot` reads, builds the holds for the
// method's kind, then raises the damping and hooks the listener. A body without a ragdoll still
// gets its pivot bones but none of the rest.
void CHeroCarryCadaverBehavior::Link() {
    CEntity* dragged = Dragged();
    const CHandlingMethod* method = controller ? controller->carryData : nullptr;
    if (!dragged || !method) return;
    // A link that comes again lets the holds it made go first.
    RemoveHoldsFromWorld(holds);
    ReleaseHolds(holds);
    hasCalves = 0;
    armPivotBone = footPivotBone = -1;
    oxPhysControllerPureDyn* ragdoll = DraggedBodies();
    Mat44 left = kMat44Identity, right = kMat44Identity;
    method->leftHandPos.GetMatrix(left);
    method->rightHandPos.GetMatrix(right);
    if (method->overloadedType == kByArm) {
        hasCalves = CadaverBone(*dragged, "CALF_R") >= 0 && CadaverBone(*dragged, "CALF_L") >= 0;
        if (!hasCalves) armPivotBone = CadaverPivotBone(*dragged, true);
        if (ragdoll) AttachArmHold(holds, *dragged, *method, *ragdoll, right);
    } else if (method->overloadedType == kByFeet) {
        footPivotBone = CadaverPivotBone(*dragged, false);
        if (ragdoll)
            AttachFootHolds(holds, *dragged, *method, *ragdoll, method->heldBody, method->heldBody2, left,
                            right);
    }
    if (!ragdoll) return;
    SaveDamping(*ragdoll);
    if (CCarryPhysControllerC* drag = DragController()) {
        drag->CreateReferenceSphere();
        // The listener is pointed at its controller before the ragdoll can call it, and is added
        // only if absent, so a repeated link does not register it twice.
        drag->listener.PointAt(drag);
        if (!ragdoll->HasListener(&drag->listener)) ragdoll->AddListener(&drag->listener);
    }
}

// Undoes `Link` and any velocity limit. Event 1, `End` and `Term` can each reach it for the same
// drag; by then the saved lists are empty and the hold pointers null, so nothing is restored or
// released twice.
void CHeroCarryCadaverBehavior::Unlink() {
    if (CCarryPhysControllerC* drag = DragController()) {
        if (oxPhysControllerPureDyn* ragdoll = DraggedBodies();
            ragdoll && ragdoll->HasListener(&drag->listener))
            ragdoll->RemoveListener(&drag->listener);
        // Done even when the ragdoll is gone, so that the listener does not keep pointing at a
        // controller that no longer drags.
        drag->listener.PointAt(nullptr);
        drag->ReleaseReferenceSphere();
    }
    RestoreDamping();
    // A hold let go while the body's speed was still limited gives the body its own limits back too.
    RestoreVelocities();
    frozen = 0;
    RemoveHoldsFromWorld(holds);
    ReleaseHolds(holds);
}

bool CHeroCarryCadaverBehavior::OnHandObjectEvent(uint32_t code, void* data) {
    // What a hand links or unlinks is let go of even when the body has gone meanwhile.
    if (code == 1) {
        Unlink();
    } else if (Dragged()) {
        switch (code) {
            case 0:
                Link();
                break;
            // Freezing limits the body's speeds and stops `CarryStep` from steering, while the
            // holds go on following the hands. The flag is set even when there is no ragdoll to
            // limit.
            case 7:
                if (oxPhysControllerPureDyn* ragdoll = DraggedBodies()) LimitVelocities(*ragdoll);
                frozen = 1;
                break;
            case 8:
                RestoreVelocities();
                frozen = 0;
                break;
            default:
                break;
        }
    }
    // The base gets each event whatever happened above; it keeps the link to the hand behaviour.
    return CHeroCarryBehavior::OnHandObjectEvent(code, data);
}

void CHeroCarryCadaverBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CHeroCarryBehavior::Begin(previous, startState, arguments);
    const VoskarEntity* hero = Hero();
    // The controller's method comes first; the hero's active action serves when there is no
    // controller or it has no method yet.
    const auto* method = controller && controller->carryData ? controller->carryData
                         : hero ? static_cast<const CHandlingMethod*>(hero->activeAction.handling)
                                : nullptr;
    const int32_t kind = method ? method->overloadedType : -1;
    // Tells the animation graph which end is held. The variable takes the 64-bit hash as its low
    // and high halves.
    if (kind == kByArm || kind == kByFeet) {
        if (CAnimPlayer* player = hero ? hero->Player() : nullptr) {
            const uint64_t by = HashString(kind == kByArm ? "ARM" : "FOOT");
            player->frameList.SetId64(kCadaverHandleVariable, static_cast<uint32_t>(by),
                                      static_cast<uint32_t>(by >> 32));
        }
    }
    // A knocked-down character's limbs rub on the ground and on the hero who drags it: they make no hits.
    if (CRagDollHitZones* hits = DraggedProjectionHits(CarryLinkedEntity())) hits->EnableHits(false);
    RefuseWithoutController();
}

void CHeroCarryCadaverBehavior::End(CBehavior* next) {
    if (CRagDollHitZones* hits = DraggedProjectionHits(CarryLinkedEntity())) hits->EnableHits(true);
    // The holds a hand did not unlink go with the drag.
    if (holds.first || holds.second || !savedDamping.empty() || !savedMaxVelocities.empty()) Unlink();
    if (controller) controller->HandBack();
    if (VoskarEntity* hero = Hero()) hero->DropHandledObjectLayer();
    CHeroCarryBehavior::End(next);
}

// Runs in the physics step. It builds the frame the hero should reach after dt and gives the
// controller the velocities that lead there, so it does not move him itself.
void CHeroCarryCadaverBehavior::CarryStep(const oxPhysStepInfo& step, uint32_t k, const Vec4& moveDirection,
                                          float moveMagnitude) {
    const float dt = step.stepTime;
    const VoskarEntity* hero = Hero();
    const CEntity* dragged = Dragged();
    const CHandlingMethod* method = controller ? controller->carryData : nullptr;
    const oxPhysController* body = dragged ? dragged->body : nullptr;
    const kit::World* world = oxPhysController::ManagerWorld();
    // A zero step would divide by zero when the velocity is derived, and a body outside the world
    // has nothing for the holds to pull.
    if (dt != 0.0f && hero && method && body && world && body->IsInWorld(world)) {
        if (method->overloadedType == kByFeet)
            FollowBothHandTargets(*this);
        else
            FollowRightHandTarget(*this);
        if (!frozen) {
            // Stays true without input, so standing still gives `kIdle`; `kTowardBody` is kept for
            // input that points at the body.
            bool moves = true;
            Vec4 linear{0, 0, 0, 0}, angular{0, 0, 0, 0};
            if (IsFreeToMove() && moveMagnitude != 0.0f) {
                const Mat44& frame = hero->worldMatrix;
                const Vec4 pivot = DragPivot();
                const Vec4 toPivot = Vec4SubXYZ(pivot, frame.r[3]);
                const CCadaverMoves split =
                    SplitDragTurn(moveDirection, frame, CadaverLength(toPivot), Moving().linVelocityFwd);
                moves = split.moves;
                // Input strength times step time: at half strength over 0.02 s, a rate of 1 per
                // second advances by 0.01.
                const float share = moveMagnitude * dt;
                Mat44 target = frame;
                // Round the body's vertical.
                if (split.angular != 0.0f) {
                    // Moves the pivot to the origin, rotates, and moves it back, so the hero's
                    // position travels along an arc round the body as his facing turns with it.
                    target = Mat44Mul(target, Mat44SetTranslation({-pivot.x, -pivot.y, -pivot.z, 1}));
                    target = Mat44Mul(target, Mat44RotationY(split.angular * share));
                    target = Mat44Mul(target, Mat44SetTranslation(pivot));
                }
                // Along the facing.
                const Vec4 walk = Vec4Scale(target.r[2], split.linear * share);
                target.r[3] = {target.r[3].x + walk.x, target.r[3].y + walk.y, target.r[3].z + walk.z, 1.0f};
                // Towards the body, measured in the ground plane (the body lies lower than the hero's frame).
                const Vec4 v = CadaverFlat(Vec4SubXYZ(pivot, target.r[3]));
                const Vec4 f = CadaverFlat(target.r[2]);
                float angle = CadaverFlatAngle(f, v);
                if (v.x * f.z - v.z * f.x <= 0.0f) angle = -angle;
                if (std::fabs(angle) <= kCadaverFacingDead) angle = 0.0f;
                // Turns by angle * dt, a fraction of the error: 0.5 rad off at dt = 0.02 corrects
                // 0.01 rad this step. He eases round to face the body instead of snapping to it.
                MatrixPreRotateY(target, angle * dt);
                PhysComputeVelocityToTarget(kVec4Zero, target, frame, dt, &linear, nullptr);
                // The turn is about the vertical alone: its rate is the yaw of the two turns, in the sense
                // the controller turns by (a positive rate takes the facing from +z towards +x).
                angular = {0.0f, split.angular * moveMagnitude + angle, 0.0f, 0.0f};
            }
            controller->SetLinearVelocity(linear);
            controller->SetAngularVelocity(angular);
            int32_t next = Vec4DotXYZ(linear, linear) > kCadaverStill ? kPush : kIdle;
            // Input towards the body overrides the push or idle choice, whatever the speed came
            // out as.
            if (!moves) next = kTowardBody;
            SetState(next);
        }
    }
    // Outside the checks above, so a linked hand places the hero even on steps where the drag
    // itself did nothing or is frozen.
    if (handBehavior) handBehavior->PlaceHero(dt, k);
}

const char* CHeroCarryCadaverBehavior::HeroStateName(int32_t s) const {
    return s == kTowardBody ? "TowardBody" : CHeroCarryBehavior::HeroStateName(s);
}
