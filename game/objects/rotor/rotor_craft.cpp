/*
 * Flies an actor with two spinning rotor nodes onto an animation path and then along it. The
 * craft's own update only turns the rotors; the behaviour's update places the craft, turning its
 * state time into one world frame and giving that to body and actor alike. While joining, the
 * frame passes from `JoinStep` to `ComputeBankedFrame` to `BlendJoinFrame`; while following, it
 * comes straight from the path. `Init` has to bind the path before `Begin`, and `Begin` has to fix
 * the join's end points and the path time before the first update reads them.
 */
#include "game/objects/rotor/rotor_craft.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "engine/render/scene/display/display.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/instance.h"
#include "game/core/config/game_config.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/resources/banks/resource_bank.h"
#include "game/world/scene/anim_path.h"

namespace {

constexpr uint32_t kActorClassKind = 0x10;
constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;
// The following phase and the join play no animation of their own.
constexpr CActorBehaviorStateRecord kFollowStates[2] = {{{0, 0}, 0}, {{0, 0}, 0}};
// Below this angle the heading is taken as reached.
constexpr float kTurnEpsilon = 0.001f;
constexpr float kRotorLogPeriod = 0.25f;
const Vec4 kWorldUp = {0.0f, 1.0f, 0.0f, 0.0f};

// The fourth component is 0, so the result is a direction. Up cross +z gives (1, 0, 0), the order
// in which the frames here get their x row.
Vec4 Cross(const Vec4& a, const Vec4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

float Length3(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The unit vector, or `fallback` for one too short (or not finite) to have a direction.
Vec4 Unit(const Vec4& v, const Vec4& fallback) {
    const float length = Length3(v);
    // The negated comparison also sends a NaN length to the fallback; the second test is for an
    // infinite one. The fallback is returned as given, so it must already have unit length.
    if (!(length > 1e-6f) || !std::isfinite(length)) return fallback;
    return {v.x / length, v.y / length, v.z / length, 0.0f};
}

// Not a unit vector, and zero for a vertical input, so headings taken from it go through `Unit`
// with a fallback.
Vec4 Horizontal(const Vec4& v) {
    return {v.x, 0.0f, v.z, 0.0f};
}

Vec4 Point(const Vec4& v) {
    return {v.x, v.y, v.z, 1.0f};
}

// Rows x, y, z from a unit Z and Y (x = y cross z), at the position.
Mat44 FrameOf(const Vec4& z, const Vec4& y, const Vec4& position) {
    // Nothing is normalised here: y and z must already be of unit length and perpendicular, or the
    // frame comes out skewed.
    const Vec4 x = Cross(y, z);
    return Mat44FromAxesAndPosition(x, y, z, Point(position));
}

// A frame looking along `direction` with the world up; a vertical direction keeps `fallbackZ`'s heading.
Mat44 LookAlong(const Vec4& position, const Vec4& direction, const Vec4& fallbackZ) {
    const Vec4 z = Unit(direction, fallbackZ);
    Vec4 x = Cross(kWorldUp, z);
    // The cross product's length is the sine of the angle from the vertical, so near zero there is
    // no sideways axis to take from z. Straight up with a +z fallback gives x = (1, 0, 0) and y =
    // (0, 0, -1).
    if (Length3(x) < 1e-6f) x = Cross(kWorldUp, Unit(Horizontal(fallbackZ), {0.0f, 0.0f, 1.0f, 0.0f}));
    // A climbing z leaves x shorter than 1: at 45 degrees its length is about 0.707. Once x is of
    // unit length, y needs no normalising.
    x = Unit(x, {1.0f, 0.0f, 0.0f, 0.0f});
    const Vec4 y = Cross(z, x);
    return Mat44FromAxesAndPosition(x, y, z, Point(position));
}

Mat44 RotationAt(const Quat& rotation, const Vec4& position) {
    Mat44 m = Mat44FromQuat(rotation);
    m.r[3] = Point(position);
    return m;
}

// Depth first, each node tested before its children, so the first match in child order wins if a
// name occurs twice.
oxGfxNode* FindNodeByName(oxGfxNode* node, uint64_t name) {
    if (!node) return nullptr;
    if (node->name == name) return node;
    for (auto* it = node->children.Begin(); it != oxGfxNodeSet::End(); it = oxGfxNodeSet::Next(it))
        if (oxGfxNode* found = FindNodeByName(it->key, name)) return found;
    return nullptr;
}

}  // namespace

CEntityClassDesc CRotorCraft::s_ClassDesc = EntityClassDescOf<CRotorCraft>(
    MakeClassCode("AOHE"), &g_ActorManager, kActorClassKind, &CActorEntity::s_ClassDesc);

// The default start state is `kJoin`, also for a behaviour without JoinPathBefore; `Manage` then
// passes it on to `kFollow`. The state count has to agree with the rows of `kFollowStates` and
// with the two state constants.
CBehaviorClassDesc CRotorCraftFollowPath::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("AHFP"),
    .defaultStartState = 0,
    .parent = &CAnimGraphComponent::s_ClassDesc,
    .entityClass = &CRotorCraft::s_ClassDesc,
    .stateCount = 2,
    .size = sizeof(CRotorCraftFollowPath),
    .factory = &ConstructIn<CBehavior, CRotorCraftFollowPath>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kFollowStates,
};

void RegisterRotorCraftClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterEntityClass(CRotorCraft::s_ClassDesc);
    RegisterBehaviorClass(CRotorCraftFollowPath::s_ClassDesc);
}

// ---- Parameters ---------------------------------------------------------------------------------------

void CRotorLookParams::Read(const oxXMBNode& node) {
    // These defaults repeat the struct's member initialisers, which `ComputeBankedFrame` falls
    // back on for an owner that is not a `CRotorCraft`. Change both together.
    AngleClippingMaxVelocity = XmbReadFloat(node, "AngleClippingMaxVelocity", 5.0f);
    AngleMaxValue = XmbReadFloat(node, "AngleMaxValue", 30.0f);
    TurnVelocity = XmbReadFloat(node, "TurnVelocity", 90.0f);
    LookUpVelocity = XmbReadFloat(node, "LookUpVelocity", 30.0f);
    RotorUpVelocity = XmbReadFloat(node, "RotorUpVelocity", 900.0f);
    RotorUp = ReadPropertyU64(node, "RotorUp");
    RotorRearVelocity = XmbReadFloat(node, "RotorRearVelocity", 800.0f);
    RotorRear = ReadPropertyU64(node, "RotorRear");
}

void CPathFollowParams::Read(const oxXMBNode& node) {
    // The loaded value lasts only until a join: `Begin` overwrites it with the time of the path's
    // closest point.
    StartTime = XmbReadFloat(node, "StartTime", 0.0f);
    JoinPathBefore = XmbReadInt(node, "JoinPathBefore", 0);
    TimeToJoin = XmbReadFloat(node, "TimeToJoin", 5.0f);
    PathToFollow = ReadPropertyU64(node, "PathToFollow");
    ForceLookDirectionTo = ReadPropertyU64(node, "ForceLookDirectionTo");
}

// ---- The craft and its rotors -------------------------------------------------------------------------

float AdvanceRotorAngle(float angle, float speed, float dt) {
    float next = angle + speed * dt;
    // Without this an angle that once became NaN or infinite would stay so in every later sum.
    if (!std::isfinite(next)) return 0.0f;
    // From 350 degrees at 900 a second, a step of 1/30 s gives 380, which becomes 20. `fmod` keeps
    // the sign, so -30 stays -30 and the next line makes it 330. Exactly 360 is left as it is.
    if (next > 360.0f || next < 0.0f) next = std::fmod(next, 360.0f);
    if (next < 0.0f) next += 360.0f;
    return next;
}

void CRotorCraft::Load(CResourceBank* owner, const oxXMBNode& node) {
    CActorEntity::Load(owner, node);
    look.Read(node);
}

void CRotorCraft::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Manage();
    const float dt = GameFrameTime();
    UpdateRotors(dt);
    if (!g_GameConfig.Physics.LogRopes) return;
    logClock += dt;
    // The small allowance lets frame times that add up to just under a quarter second count as a
    // full period.
    if (logClock + 1e-4f < kRotorLogPeriod) return;
    // The overshoot is dropped, not carried over: with frames of 0.1 s a line comes every 0.3 s.
    logClock = 0.0f;
    // The angles are read back from the node matrices, not from the stored counters, so the line
    // shows what the model really carries, and -1 for a rotor without a node.
    ObjectLog().Message("Rotor craft %s: at (%.2f, %.2f, %.2f), rotor nodes %.1f/%.1f\n", name,
                        worldMatrix.r[3].x, worldMatrix.r[3].y, worldMatrix.r[3].z,
                        RotorNodeAngle(look.RotorUp), RotorNodeAngle(look.RotorRear));
}

oxGfxNode* CRotorCraft::FindRotorNode(uint64_t id) const {
    if (!display || !id) return nullptr;
    const oxGfxInstance* instance = FindSubInstance(subInstances, id, display);
    // An instance found without a node falls through to the search by name.
    if (instance && instance->node) return instance->node;
    // A node that no instance names (a pivot above the rotor's mesh) is found by its own name, in the
    // display's tree or, for a model whose copy carries no tree of its own, in the tree its instances hang
    // from.
    return FindNodeByName(ModelTreeRoot(), id);
}

float CRotorCraft::RotorNodeAngle(uint64_t id) const {
    const oxGfxNode* node = FindRotorNode(id);
    const oxGfxHierarchy* hierarchy = node ? node->link[1].hierarchy : nullptr;
    // -1 cannot be mistaken for an angle, as the results below lie between 0 and 360.
    if (!hierarchy || node->link[1].index >= hierarchy->NodeCount() || !hierarchy->local[1]) return -1.0f;
    const Mat44& local = hierarchy->local[1][node->link[1].index];
    // Ry(a)'s x row is (cos a, 0, -sin a).
    float angle = std::atan2(-local.r[0].z, local.r[0].x) * kRadToDeg;
    // `atan2` answers between -180 and 180; a node turned by 270 degrees reads as -90 and is moved
    // back to 270.
    if (angle < 0.0f) angle += 360.0f;
    return angle;
}

void CRotorCraft::UpdateRotors(float dt) {
    if (!display) return;
    struct Rotor {
        uint64_t id;
        float speed;
        float* angle;
    };
    // Each row points at the craft's own angle, so the loop below advances the members directly.
    const Rotor rotors[2] = {{look.RotorUp, look.RotorUpVelocity, &rotorUpAngle},
                             {look.RotorRear, look.RotorRearVelocity, &rotorRearAngle}};
    oxGfxHierarchy* updated = nullptr;
    // A copy of a model whose tree the display does not carry is placed at the craft.
    if (!display->root) PlaceModelTree();
    for (const Rotor& rotor : rotors) {
        oxGfxNode* node = FindRotorNode(rotor.id);
        *rotor.angle = AdvanceRotorAngle(*rotor.angle, rotor.speed, dt);
        // The angle has already moved on, so a rotor whose node turns up later continues from the
        // running value.
        if (!node) continue;
        oxGfxHierarchy* hierarchy = node->link[1].hierarchy;
        if (!hierarchy || node->link[1].index >= hierarchy->NodeCount()) continue;
        // The spin about the node's own Y axis at the place the model gives it.
        Mat44 local = Mat44RotationY(*rotor.angle * kDegToRad);
        // The matrix is built whole from the angle on each update, so rounding does not pile up,
        // and the translation comes from the node rather than from the matrix written last time.
        local.r[3] = node->ltm.r[3];
        hierarchy->SetLocalMatrix(node->link[1].index, local);
        updated = hierarchy;
    }
    // Runs after the loop, so two rotors in one hierarchy have both local matrices in place before
    // it is recomputed, once.
    if (updated) updated->UpdateFromRoot(1);
}

// ---- The path-follow behaviour ------------------------------------------------------------------------

CRotorCraftFollowPath::~CRotorCraftFollowPath() {
    // `Term` resets this too; here it covers a behaviour destroyed without `Term`.
    cursor.path.Reset();
}

void CRotorCraftFollowPath::Load(CResourceBank* owner, const oxXMBNode& node) {
    CAnimGraphComponent::Load(owner, node);
    params.Read(node);
}

void CRotorCraftFollowPath::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CAnimGraphComponent::Init();
    // Both ids are looked up in the owner's bank; the behaviour's own bank serves only when there
    // is no owner.
    CResourceBank* home = owner ? owner->bank : bank;
    path = FindAnimPath(home, params.PathToFollow);
    // An id of 0 means no path was asked for and is not reported. Either way the behaviour goes on
    // without one, and the following phase then counts as finished at once.
    if (params.PathToFollow && !path)
        ObjectLog().Error("Rotor craft path %s: path %016llx is not in its owner's bank\n", name,
                          static_cast<unsigned long long>(params.PathToFollow));
    lookAt =
        params.ForceLookDirectionTo ? BehaviorWorld().FindEntity(home, params.ForceLookDirectionTo) : nullptr;
    // The flight code reads the path through this reference, not through the raw pointer, so a
    // path that goes with its bank reads as null.
    cursor.path.Assign(path);
    cursor.timeBase = params.StartTime;
    cursor.time = params.StartTime;
}

void CRotorCraftFollowPath::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    path = nullptr;
    lookAt = nullptr;
    cursor.path.Reset();
    CAnimGraphComponent::Term();
}

void CRotorCraftFollowPath::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    CAnimGraphComponent::Begin(previous, startState, arguments);
    endLogged = false;
    cursor.time = cursor.timeBase;
    if (!owner) return;
    // `End` deactivates under the same type test, so the two must change together.
    if (owner->body && owner->body->IsType(0)) owner->body->Activate();
    // The join fields keep their old values here, which is harmless because `Manage` leaves
    // `kJoin` before reading them.
    if (!params.JoinPathBefore) return;
    // The start is captured once: the join moves the craft itself, so interpolating from its
    // current place would bend the timing.
    joinStartPosition = Point(owner->worldMatrix.r[3]);
    joinStartRotation = QuatFromMat44(owner->worldMatrix);
    // Equal end points make a span of zero: the position stays put and the speed, and with it the
    // wanted tilt, is 0.
    joinTargetPosition = joinStartPosition;
    joinTargetRotation = joinStartRotation;
    const CAnimPath* followed = cursor.Path();
    // Without a path there is nowhere to fly to: the join holds the craft where it is.
    if (!followed) return;
    float t = 0.0f;
    followed->FindClosestPoint(joinStartPosition, &t, nullptr, nullptr, nullptr);
    if (!std::isfinite(t)) t = 0.0f;
    // The following phase starts where the join ends: the closest point's time is its base, once.
    params.StartTime = t;
    // The following phase adds its state time to this base: with a closest point at 12.5 s, a
    // state time of 2 s reads the path at 14.5 s.
    cursor.timeBase = t;
    cursor.time = t;
    Mat44 target;
    // The target goes through the same wrapping and placement as the following phase, so the join
    // ends where the path flight begins.
    EvaluatePathCursor(cursor, target);
    joinTargetPosition = Point(target.r[3]);
    joinTargetRotation = QuatFromMat44(target);
}

void CRotorCraftFollowPath::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    CAnimGraphComponent::End(next);
    if (owner && owner->body && owner->body->IsType(0)) owner->body->Deactivate();
}

void CRotorCraftFollowPath::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!owner || owner->runningBehavior != this) return;
    CAnimGraphComponent::Manage();
    const float elapsed = stateTime;
    Mat44 frame;
    if (state == kFollow) {
        // Past the end no frame is written, so the craft rests where the last update left it. The
        // log line comes once per `Begin`, the message on every update spent here. A missing path
        // also counts as the end.
        if (AdvancePathTime(*this, cursor.timeBase + elapsed)) {
            if (!endLogged) {
                endLogged = true;
                const auto* craft = dynamic_cast<const CRotorCraft*>(owner);
                const Vec4& at = owner->worldMatrix.r[3];
                ObjectLog().Message("Rotor craft %s: path finished at (%.2f, %.2f, %.2f), rotors %.1f/%.1f\n",
                                    owner->name, at.x, at.y, at.z, craft ? craft->rotorUpAngle : 0.0f,
                                    craft ? craft->rotorRearAngle : 0.0f);
            }
            CMsgEntPathFinished().Dispatch(owner, owner);
            return;
        }
        EvaluatePathCursor(cursor, frame);
    } else if (state == kJoin) {
        // The change of state ends this update, so the first path frame is written on the next
        // one.
        if (!params.JoinPathBefore) {
            SetState(kFollow);
            return;
        }
        Vec4 direction;
        Mat44 joined;
        if (JoinStep(*this, elapsed, direction, joined)) {
            SetState(kFollow);
            return;
        }
        Mat44 banked;
        ComputeBankedFrame(*this, direction, joined, banked);
        BlendJoinFrame(*this, joined, banked, frame);
    } else {
        return;
    }
    // Body and actor take the same frame; each early return above leaves both as they were.
    if (owner->body) owner->body->SetTransform(frame);
    owner->SetMatrix(frame, false);
}

// ---- Helpers ------------------------------------------------------------------------------------------

bool AdvancePathTime(CRotorCraftFollowPath& behavior, float time) {
    behavior.cursor.time = time;
    Mat44 frame;
    EvaluatePathCursor(behavior.cursor, frame);
    const CAnimPath* path = behavior.cursor.Path();
    if (!path) return true;
    // Reaching the duration exactly is already the end: a clamped 10 s path still runs at 9.9 and
    // has ended at 10. Paths with another wrap mode do not end.
    return path->wrapMode == CAnimPath::kClamp && !(path->totalDuration > behavior.cursor.time);
}

bool EvaluatePathCursor(const CRotorPathCursor& cursor, Mat44& frame, Vec4* direction) {
    const CAnimPath* path = cursor.Path();
    if (!path) {
        frame = kMat44Identity;
        if (direction) *direction = {0.0f, 0.0f, 1.0f, 0.0f};
        return false;
    }
    // The cursor's time runs on unwrapped so that it can be compared with the duration; it is
    // wrapped only for this evaluation.
    path->EvaluateMatrix(path->WrapPositionTime(cursor.time), frame, direction);
    path->ApplyPlacement(frame, false);
    return true;
}

bool JoinStep(CRotorCraftFollowPath& behavior, float elapsed, Vec4& direction, Mat44& frame) {
    const float duration = behavior.params.TimeToJoin;
    // A duration that is zero, negative or NaN ends the join at once and keeps the division below
    // valid. On true neither output is written.
    if (!(duration > 0.0f) || elapsed > duration) return true;
    const float f = elapsed / duration;
    const Vec4 span = Vec4Sub(behavior.joinTargetPosition, behavior.joinStartPosition);
    const Vec4 position = Vec4Add(behavior.joinStartPosition, Vec4Scale(span, f));
    const Vec4 heading = behavior.owner ? behavior.owner->worldMatrix.r[2] : Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    // With no distance to fly, the craft's present heading stands in for the direction.
    direction = Unit(span, Unit(heading, {0.0f, 0.0f, 1.0f, 0.0f}));
    frame = LookAlong(position, direction, heading);
    return false;
}

float MeasuredTilt(const Mat44& world) {
    const Vec4 y = Unit(world.r[1], kWorldUp);
    // World up is (0, 1, 0), so the dot product with it is just the y component.
    const float dot = y.y;
    // Rounding can carry the value slightly past 1, where `acos` gives NaN.
    float tilt = dot >= 1.0f ? 0.0f : dot <= -1.0f ? 180.0f : std::acos(dot) * kRadToDeg;
    // Nose up is a backward tilt.
    if (world.r[2].y > 0.0f) tilt = -tilt;
    return tilt;
}

void ComputeBankedFrame(CRotorCraftFollowPath& behavior, const Vec4& direction, const Mat44& frameIn,
                        Mat44& frameOut) {
    const CRotorCraft* craft = dynamic_cast<const CRotorCraft*>(behavior.owner);
    const CRotorLookParams look = craft ? craft->look : CRotorLookParams{};
    const Mat44 world = behavior.owner ? behavior.owner->worldMatrix : frameIn;
    const float dt = GameFrameTime();

    // 1-3. The tilt the forward speed asks, reached at LookUpVelocity.
    float tilt = MeasuredTilt(world);
    const float duration = behavior.params.TimeToJoin;
    const Vec4 velocity =
        duration > 0.0f
            ? Vec4Scale(Vec4Sub(behavior.joinTargetPosition, behavior.joinStartPosition), 1.0f / duration)
            : Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    // The velocity is the join's constant average, but only its share along the craft's nose
    // counts, so the wanted tilt grows as the craft turns into the flight.
    const float forward = Vec4DotXYZ(velocity, Unit(world.r[2], {0.0f, 0.0f, 1.0f, 0.0f}));
    const float clip = look.AngleClippingMaxVelocity;
    // With the defaults, a forward speed of 2.5 asks for 15 degrees and 10 is clipped to 5, giving
    // 30. Backward flight asks for a negative, nose-up tilt.
    const float wanted = clip > 0.0f ? std::clamp(forward, -clip, clip) * look.AngleMaxValue / clip : 0.0f;
    const float step = std::fabs(look.LookUpVelocity * dt);
    // `min` and `max` stop at the wanted tilt: a step of 1 degree from 14.5 towards 15 ends at 15.
    tilt = tilt < wanted ? std::min(tilt + step, wanted) : std::max(tilt - step, wanted);

    // 4. The level heading turned towards the flight's, at most TurnVelocity a second.
    const Vec4 heading = Unit(Horizontal(world.r[2]), Unit(Horizontal(direction), {0.0f, 0.0f, 1.0f, 0.0f}));
    Vec4 z = heading;
    // A vertical flight has no level direction, so the goal becomes the heading itself and the
    // craft does not turn.
    const Vec4 goal = Unit(Horizontal(direction), heading);
    const float cosine = std::clamp(Vec4DotXYZ(heading, goal), -1.0f, 1.0f);
    const float remaining = std::acos(cosine);
    const float turn = std::fabs(look.TurnVelocity * kDegToRad * dt);
    if (remaining <= turn + kTurnEpsilon) {
        // The last step lands on the goal exactly; a full step would overshoot and swing back on
        // the next update. At 90 degrees a second and 1/30 s this happens within about 3 degrees.
        z = goal;
    } else if (remaining >= kTurnEpsilon) {
        // Left or right by the sign of the vertical part of heading x goal.
        const float side = Cross(heading, goal).y >= 0.0f ? 1.0f : -1.0f;
        // Exactly opposite headings have a zero cross product and count as the positive side, so a
        // half turn has a definite direction.
        const float a = side * turn;
        const float c = std::cos(a), s = std::sin(a);
        // Rotation about world up: turning +z towards +x is a positive angle.
        z = Unit({heading.x * c + heading.z * s, 0.0f, -heading.x * s + heading.z * c, 0.0f}, heading);
    }
    Mat44 level = FrameOf(z, kWorldUp, frameIn.r[3]);

    // The pitch: a forward tilt puts the nose down.
    const float radians = tilt * kDegToRad;
    const float c = std::cos(radians), s = std::sin(radians);
    const Vec4 y0 = level.r[1], z0 = level.r[2];
    // Both axes turn by the same angle in their own plane and stay perpendicular. A tilt of 30
    // with z along +z gives y = (0, 0.866, 0.5) and z = (0, -0.5, 0.866), which `MeasuredTilt`
    // reads back as 30.
    const Vec4 y1 = {y0.x * c + z0.x * s, y0.y * c + z0.y * s, y0.z * c + z0.z * s, 0.0f};
    const Vec4 z1 = {z0.x * c - y0.x * s, z0.y * c - y0.y * s, z0.z * c - y0.z * s, 0.0f};
    frameOut = FrameOf(z1, y1, frameIn.r[3]);
}

void BlendJoinFrame(CRotorCraftFollowPath& behavior, const Mat44& pathFrame, const Mat44& bankedFrame,
                    Mat44& out) {
    (void)pathFrame;
    const float duration = behavior.params.TimeToJoin;
    const float f = duration > 0.0f ? behavior.stateTime / duration : 1.0f;
    if (f > 0.2f && f < 0.8f) {
        out = bankedFrame;
        return;
    }
    const bool start = f <= 0.2f;
    const Quat from = start ? behavior.joinStartRotation : behavior.joinTargetRotation;
    // The weight of the end rotation is 1 at f = 0, 0.5 at 0.1 and 0 at 0.2, then 0 at 0.8, 0.5 at
    // 0.9 and 1 at 1. It is 0 at both inner edges, so the rotation does not jump there.
    const float w = start ? 1.0f - 5.0f * f : 1.0f - 5.0f * (1.0f - f);
    const Mat44 a = RotationAt(from, start ? behavior.joinStartPosition : behavior.joinTargetPosition);
    const Quat blended = QuatSlerp(QuatFromMat44(bankedFrame), QuatFromMat44(a), std::clamp(w, 0.0f, 1.0f));
    // Only the rotation is blended; the translation stays the banked frame's, on the straight line
    // of the join.
    out = RotationAt(blended, bankedFrame.r[3]);
}
