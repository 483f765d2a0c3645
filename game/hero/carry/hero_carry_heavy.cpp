/*
 * Runs the pushing and turning of a heavy body that the hero holds with both hands. Hand events
 * create and drop the grip: event 0 reaches `LinkBody`, which fills the grip listener and ties the
 * hands, and event 1 reaches `UnlinkBody`. Between them `CarryStep` runs for each physics step: it
 * spends the hero's input on slack inside a small rectangle first, splits what is left into
 * walking and turning, solves that against obstacles, and sets the hero's velocities. `offset`,
 * `linkFrame` and `heroInLink` carry the pose from one stage to the next, so the order of the
 * stages matters.
 */
#include "game/hero/carry/hero_carry_heavy.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/kit/kit_convert.h"
#include "engine/platform/math/gameplay_math.h"
#include "game/hero/actions/handling_methods.h"
#include "game/hero/carry/carry_controller_h.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/entities/entity_links.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/manager/physics_manager.h"

namespace {

// Serves three tests in `MoveWithinSlack`: a move too parallel to an edge to cross it, the
// tolerance on the crossing fraction, and the distance at which a crossing counts as a corner.
constexpr float kHeavyEdgeEpsilon = 0.0001f;
// How closely the hero's distance to an edge must match `kSlackInset` for him to count as already
// leaning on it.
constexpr float kHeavyOnEdge = 1e-6f;
// An axis whose horizontal part is no longer than this counts as vertical and gives no heading.
constexpr float kHeavyFlatAxis = 0.0001f;
constexpr float kHeavyNearDistance = 1e-4f;
// 22.5 degrees, a sixteenth of a circle. The split's bands are bounded by odd multiples of it, so
// each pure band is 45 degrees wide and centred on a main direction.
constexpr float kHeavySector = kPi / 8.0f;

// The w is forced to 1 because callers pass offsets whose w is 0, which would otherwise spoil the
// matrix's last row.
Mat44 HeavyTranslation(const Vec4& v) {
    return Mat44SetTranslation({v.x, v.y, v.z, 1.0f});
}

Vec4 HeavyFlat(const Vec4& v) {
    return {v.x, 0.0f, v.z, 0.0f};
}

// Ignores w, so points and directions can be measured alike.
float HeavyLength(const Vec4& v) {
    return std::sqrt(Vec4DotXYZ(v, v));
}

// The outward normal of the edge from a to b (the rectangle's corners run clockwise seen from above).
Vec4 HeavyEdgeNormal(const Vec4& a, const Vec4& b) {
    const Vec4 edge = Vec4SubXYZ(b, a);
    // Crossing the flattened edge with the up axis turns it outwards. The front edge runs along
    // +x, and (1,0,0) x (0,1,0) gives (0,0,1), away from the centre. Corners listed the other way
    // round would turn every normal inwards.
    Vec4 n = Vec3Cross(Vec4{edge.x, 0.0f, edge.z, 0.0f}, Vec4{0, 1, 0, 0});
    n.w = 0.0f;
    const float length = HeavyLength(n);
    // An edge without length gives a zero normal, which callers then see as an edge that no move
    // can cross.
    return length > 0.0f ? Vec4Scale(n, 1.0f / length) : Vec4{0, 0, 0, 0};
}

// Moves the point inside every edge of the rectangle by at least the margin.
Vec4 HeavyInside(const Vec4 (&rect)[4], Vec4 p, float margin) {
    for (int i = 0; i < 4; ++i) {
        const Vec4& a = rect[i];
        const Vec4 n = HeavyEdgeNormal(a, rect[(i + 1) % 4]);
        // Positive while the point is within the edge, negative beyond it. With margin 0.01 and a
        // point 0.02 outside, `inside` is -0.02 and the point moves in by 0.03.
        const float inside = Vec4DotXYZ(Vec4SubXYZ(a, p), n);
        if (inside < margin) p = Vec4SubXYZ(p, Vec4Scale(n, margin - inside));
    }
    p.y = 0.0f;
    p.w = 0.0f;
    return p;
}

bool HeavyHandIsBothSided(ICarryHandLink* hand) {
    // A null hand stays null through the cast and so answers false, which means a one-sided grip.
    const auto* behavior = dynamic_cast<const CBehavior*>(hand);
    return behavior && behavior->classDesc && behavior->classDesc->code == MakeClassCode("HLHK");
}

Vec4 HeavyHandPosition(const CPositionChoice* position) {
    if (!position) return {0, 0, 0, 1};
    Mat44 m;
    position->GetMatrix(m);
    return {m.r[3].x, m.r[3].y, m.r[3].z, 1.0f};
}

Vec4 HeavyBonePosition(const VoskarEntity* hero, const char* bone) {
    if (!hero) return {0, 0, 0, 1};
    const Mat44 m = hero->GetBoneMatrix(hero->BoneIndexOfId(HeroBoneId(bone)));
    return {m.r[3].x, m.r[3].y, m.r[3].z, 1.0f};
}

Mat44 HeavyInverse(const Mat44& m) {
    Mat44 out;
    // A matrix that has no general inverse falls back on the rigid one, so callers get a result in
    // either case.
    if (!Mat44Inverse(m, out)) out = Mat44InverseRigid(m);
    return out;
}

}  // namespace

CBehaviorClassDesc CHeroCarryHeavyBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HHMH"),
    .categoryMask = 0xB42,
    .defaultStartState = 0,
    .parent = &CHeroCarryBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CHeroCarryHeavyBehavior),
    .factory = &ConstructIn<CBehavior, CHeroCarryHeavyBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kCarryStates,
};

// ---- The push-turn split ------------------------------------------------------------------------------

void CarryPushTurnSplit(float theta, float speed, float distance, float& linear, float& angular) {
    // A body at the hero's own place gives no turn rather than an endless one.
    const float turn = distance > kHeavyNearDistance ? speed / distance : 0.0f;
    if (theta <= kHeavySector || theta >= 15.0f * kHeavySector ||
        (theta >= 7.0f * kHeavySector && theta <= 9.0f * kHeavySector)) {
        linear = speed;
        angular = 0.0f;
    } else if ((theta >= 3.0f * kHeavySector && theta <= 5.0f * kHeavySector) ||
               (theta >= 11.0f * kHeavySector && theta <= 13.0f * kHeavySector)) {
        linear = 0.0f;
        angular = turn;
    } else {
        // The clamp keeps rounding near a full circle from producing a fifth quadrant.
        const int quadrant = std::clamp(static_cast<int>(theta / (kPi / 2.0f)), 0, 3);
        const float start = static_cast<float>(quadrant) * (kPi / 2.0f);
        // Runs from 0 to 1 across the 45 degrees between two pure bands. At 45 degrees, quadrant 0
        // gives k = (45 - 22.5) / 45 = 0.5, so half the speed and half the turn; at 60 degrees k
        // is 0.83 and turning prevails.
        const float k = (theta - start - kHeavySector) * 4.0f / kPi;
        // In quadrants 0 and 2 the angle leaves the push axis, so turning grows with k. In the
        // other two it comes back to the axis, so the shares change places; this keeps both values
        // continuous at the band edges.
        if (quadrant == 0 || quadrant == 2) {
            linear = (1.0f - k) * speed;
            angular = k * turn;
        } else {
            linear = k * speed;
            angular = (1.0f - k) * turn;
        }
    }
    // The magnitudes above are unsigned; the signs come last. At 135 degrees both halves end up
    // negative: he backs away while turning.
    if (theta < kPi) angular = -angular;
    if (theta > kPi / 2.0f && theta < 3.0f * kPi / 2.0f) linear = -linear;
}

// ---- Life -----------------------------------------------------------------------------------------------

CHeroCarryHeavyBehavior::CHeroCarryHeavyBehavior() {
    // `CarryStep` reads `groundFound` to choose its path, so it must say "no ground" until a link
    // has filled the listener.
    gripListener.groundFound = 0;
    gripListener.armed = 0;
}

CHeroCarryHeavyBehavior::~CHeroCarryHeavyBehavior() {
    UnlinkBody();
}

void CHeroCarryHeavyBehavior::ClearRuntime() {
    UnlinkBody();
    CHeroCarryBehavior::ClearRuntime();
}

// Null when there is no controller or it is of another type; callers test the result.
CCarryPhysControllerH* CHeroCarryHeavyBehavior::HeavyController() const {
    return dynamic_cast<CCarryPhysControllerH*>(controller);
}

void CHeroCarryHeavyBehavior::Load(CResourceBank* bank, const oxXMBNode& node) {
    CHeroCarryBehavior::Load(bank, node);
    // A controller the base has already made is kept. The allocation may yield null, which is why
    // later code tests `controller` before using it.
    if (!controller) LoadController(new (std::nothrow) CCarryPhysControllerH);
}

void CHeroCarryHeavyBehavior::Init() {
    InitWithController();
}

void CHeroCarryHeavyBehavior::Term() {
    TermWithController();
}

void CHeroCarryHeavyBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    // Reset before the base's Begin, since linking the hand there can already send events that set
    // these values.
    leashUpdate = 0;
    holdTime = 0.0f;
    CHeroCarryBehavior::Begin(previous, startState, arguments);
    RefuseWithoutController();
}

void CHeroCarryHeavyBehavior::End(CBehavior* next) {
    // The hand normally unlinks the body first (event 1); a carry ended another way must not leave the
    // body held by constraints to the world.
    UnlinkBody();
    CHeroCarryBehavior::End(next);
}

void CHeroCarryHeavyBehavior::Manage() {
    // Advances by game frames, while `CarryStep` reads it on physics steps, so several steps in a
    // frame may see the same value.
    holdTime += GameFrameTime();
    CHeroCarryBehavior::Manage();
}

// ---- Frames and helpers ---------------------------------------------------------------------------------

Mat44 CHeroCarryHeavyBehavior::HeroTransform() const {
    // Taken from the physics body rather than from the entity's `worldMatrix`, so that the
    // steering works on the pose the physics step is moving. Identity without a hero or a body.
    Mat44 h = kMat44Identity;
    const VoskarEntity* hero = Hero();
    if (hero && hero->body) hero->body->GetTransform(h);
    return h;
}

Mat44 CHeroCarryHeavyBehavior::ReferenceFrame() const {
    // The hero stands at `offset` in this frame: with an offset of 0.1 along x, its origin lies
    // 0.1 to the minus x side of him. Moving within the slack changes the offset and leaves this
    // frame where it was.
    return Mat44Mul(HeavyTranslation(Vec4Scale(offset, -1.0f)), HeroTransform());
}

kit::Body* CHeroCarryHeavyBehavior::CarriedPart() const {
    const CEntity* object = controller ? controller->Carried() : nullptr;
    auto* rigid = object && object->body && PhysControllerPassesType(object->body, kPhysKindRigid)
                      ? dynamic_cast<oxPhysControllerPureDyn*>(object->body)
                      : nullptr;
    if (!rigid) return nullptr;
    // A part id of 0 stands in when there is no method, and the root body is used when the id
    // finds nothing. Null is left for objects that are not rigid-body ones.
    kit::Body* part = rigid->BodyOf(controller->carryData ? controller->carryData->heldBody : 0);
    return part ? part : rigid->rootBody;
}

ICarryInventoryObject* CHeroCarryHeavyBehavior::CarriedInventoryObject() const {
    CEntity* object = CarryLinkedEntity();
    if (!object || !object->IsKindOf(MakeClassCode("AOBJ"))) return nullptr;
    auto* inventory = dynamic_cast<ICarryInventoryObject*>(object);
    // Demanding a link record here lets `ReleaseCarryLink` dereference it without another test.
    return inventory && inventory->CarryLinkRecord() ? inventory : nullptr;
}

void CHeroCarryHeavyBehavior::SetSlackRect() {
    // The order of the corners is what `HeavyEdgeNormal` relies on for its outward direction;
    // front is +z.
    slackRect[0] = {-kSlackHalfWidth, 0.0f, kSlackHalfDepth, 0.0f};
    slackRect[1] = {kSlackHalfWidth, 0.0f, kSlackHalfDepth, 0.0f};
    slackRect[2] = {kSlackHalfWidth, 0.0f, -kSlackHalfDepth, 0.0f};
    slackRect[3] = {-kSlackHalfWidth, 0.0f, -kSlackHalfDepth, 0.0f};
}

// ---- Hand events ------------------------------------------------------------------------------------------

void CHeroCarryHeavyBehavior::LinkBody(bool bothSides) {
    // A second link without an unlink lets go of the first grip.
    UnlinkBody();
    CEntity* object = controller ? controller->Carried() : nullptr;
    const CHandlingMethod* method = controller ? controller->carryData : nullptr;
    oxPhysController* body = object ? object->body : nullptr;
    linkPoint = {0, 0, 0, 1};
    linkFrame = HeroTransform();
    heroInLink = kMat44Identity;
    offset = {0, 0, 0, 0};
    const uint64_t part = method ? method->heldBody : 0;
    // The listener must be filled, and its grip points computed, before the hands are attached
    // below, because the constraints take `groundPoint` and `groundNormal` from it.
    ArmGripListener(gripListener, nullptr, body, part);
    gripListener.armed = 0;
    ComputeGripPoints(gripListener, bothSides);
    // The controller and its entity are remembered only when this call added the listener, so that
    // `UnlinkBody` removes no registration made elsewhere.
    if (body && !body->HasListener(&gripListener) && body->AddListener(&gripListener)) {
        listenedBody_ = body;
        listened_.Assign(object);
    }
    AttachHandConstraints(handConstraints, Hero(), body, part,
                          HeavyHandPosition(method ? &method->leftHandPos : nullptr),
                          HeavyHandPosition(method ? &method->rightHandPos : nullptr),
                          gripListener.groundPoint, gripListener.groundNormal);
    SetSlackRect();
}

// Reached from the destructor, `ClearRuntime`, `End`, a new link and event 1, so it has to work
// when nothing is linked and when called twice.
void CHeroCarryHeavyBehavior::UnlinkBody() {
    // Only a controller its entity still has is told (one that went with its entity is not touched).
    const auto* object = static_cast<const CEntity*>(listened_.value);
    // The stored pointer is compared with the entity's present controller before it is
    // dereferenced; if the entity has changed or lost its controller, the old pointer may be dead.
    if (listenedBody_ && object && object->body == listenedBody_ && listenedBody_->HasListener(&gripListener))
        listenedBody_->RemoveListener(&gripListener);
    listenedBody_ = nullptr;
    listened_.Reset();
    RemoveHandConstraints(handConstraints);
    ReleaseHandConstraints(handConstraints);
    gripListener.gripBody = nullptr;
    gripListener.gripController = nullptr;
    gripListener.gripCount = 0;
    gripListener.groundFound = 0;
    gripListener.armed = 0;
}

// Keeps the existing constraints and only moves their pivots to where the hands are now, at the
// full blend of 1. Resetting `holdTime` makes the following steps blend from the start again.
void CHeroCarryHeavyBehavior::RenewGrip(bool bothSides) {
    ComputeGripPoints(gripListener, bothSides);
    const VoskarEntity* hero = Hero();
    Mat44 bone;
    GetCarryBoneMatrix(*this, bone);
    RetargetHandConstraints(handConstraints, HeavyBonePosition(hero, "HAND_L"),
                            HeavyBonePosition(hero, "HAND_R"), gripListener.groundNormal, HeroTransform(),
                            HeavyInverse(bone), 1.0f);
    holdTime = 0.0f;
}

bool CHeroCarryHeavyBehavior::OnHandObjectEvent(uint32_t code, void* data) {
    const auto* event = static_cast<const CCarryHandEvent*>(data);
    // An event without data counts as flag 0, so event 6 does nothing and event 7 switches the
    // leash update off.
    const uint8_t flag = event ? event->flag : 0;
    switch (code) {
        case 0:
            // Both sides when the hand linked until now is the two-sided heavy hand.
            LinkBody(HeavyHandIsBothSided(handBehavior));
            break;
        case 1: {
            // Where the hands let go: the body's upright axis and the push axis it was pushed along.
            if (const kit::Body* part = CarriedPart()) {
                const Mat44 at = PhysFromKit(part->GetTransform());
                const Vec4 up = at.r[1];
                const Vec4 axis = linkFrame.r[2];
                const CEntity* object = CarryLinkedEntity();
                ObjectLog().Message(
                    "Carry HHMH: %s let go at (%.2f, %.2f, %.2f), up axis (%.3f, %.3f, %.3f), "
                    "push axis (%.3f, %.3f, %.3f)\n",
                    object ? object->name : "(gone)", at.r[3].x, at.r[3].y, at.r[3].z, up.x, up.y, up.z,
                    axis.x, axis.y, axis.z);
            }
            UnlinkBody();
            break;
        }
        case 6:
            // The grip is renewed only while stepping is disabled, so it does not compete with the
            // retargeting in `CarryStep`.
            if (!stepEnabled && flag) RenewGrip(HeavyHandIsBothSided(handBehavior));
            break;
        case 7: {
            leashUpdate = flag;
            // The costly removal and return happen only on a change; repeating the same flag
            // leaves the world alone.
            if (leashUpdate != gripListener.armed) {
                gripListener.armed = leashUpdate;
                // Taken out of the world and put back: its contacts are made again under the new test.
                CEntity* object = CarryLinkedEntity();
                kit::World* world = oxPhysController::ManagerWorld();
                if (object && object->body && world && object->body->IsInWorld(world)) {
                    object->body->RemoveFromWorld(world);
                    object->body->AddToWorld(world);
                }
            }
            // Event 7 ends here and is not passed to the base, unlike the other codes.
            return true;
        }
        default:
            break;
    }
    return CHeroCarryBehavior::OnHandObjectEvent(code, data);
}

// ---- The inventory object's link ------------------------------------------------------------------------

void CHeroCarryHeavyBehavior::OnCarryStateEntered(int32_t s) {
    // Only the push state concerns the inventory link; entering or leaving the others changes
    // nothing.
    if (s != kPush) return;
    if (ICarryInventoryObject* object = CarriedInventoryObject()) object->LinkCarryRecord(1, 0);
}

void CHeroCarryHeavyBehavior::OnCarryStateLeft(int32_t s) {
    if (s != kPush) return;
    ICarryInventoryObject* object = CarriedInventoryObject();
    if (object && object->CarryLinkActive()) object->RefreshCarryRecord();
}

void CHeroCarryHeavyBehavior::ReleaseCarryLink() {
    ICarryInventoryObject* object = CarriedInventoryObject();
    if (!object || !object->CarryLinkActive()) return;
    object->ReleaseCarryRecord();
    // The object's active mark and the record's linked bit are both cleared. The mark is what the
    // test above reads, so a second call returns early.
    object->CarryLinkActive() = 0;
    object->CarryLinkRecord()->flags &= ~CEntityLink::kLinked;
}

// ---- Steering -------------------------------------------------------------------------------------------

float CHeroCarryHeavyBehavior::MoveWithinSlack(const Vec4& direction, float dt, float strength) {
    const Mat44 x = ReferenceFrame();
    const float speed = Moving().linVelocityFwd;
    const Vec4 d{direction.x, direction.y, direction.z, 0.0f};
    // Dot products with the frame's axes turn the world direction into the rectangle's own
    // coordinates, in which `offset` is kept.
    const Vec4 local{Vec4DotXYZ(d, x.r[0]), Vec4DotXYZ(d, x.r[1]), Vec4DotXYZ(d, x.r[2]), 0.0f};
    const float scale = strength * dt;
    // The move stays in the rectangle's plane: its height part has no edge to meet.
    const Vec4 m{local.x * speed * scale, 0.0f, local.z * speed * scale, 0.0f};
    float share = 0.0f;
    bool hit = false;
    for (int i = 0; i < 4 && !hit; ++i) {
        const Vec4& a = slackRect[i];
        const Vec4& b = slackRect[(i + 1) % 4];
        const Vec4 n = HeavyEdgeNormal(a, b);
        const float mn = Vec4DotXYZ(m, n);
        // A move parallel to the edge never meets it, and the division below would blow up.
        if (std::fabs(mn) <= kHeavyEdgeEpsilon) continue;
        // The fraction of the move at which the edge is met. With 0.1 left to the edge and 0.25 of
        // outward move, t is 0.4: the hero uses 40 percent as slack and 60 percent of the strength
        // pushes. Moving away from an edge gives a negative t and is skipped.
        float t = Vec4DotXYZ(Vec4SubXYZ(a, offset), n) / mn;
        if (t < -kHeavyEdgeEpsilon || t > 1.0f + kHeavyEdgeEpsilon) continue;
        t = std::clamp(t, 0.0f, 1.0f);
        const Vec4 q = Vec4AddXYZ(offset, Vec4Scale(m, t));
        const Vec4 edge = Vec4SubXYZ(b, a);
        // A corner is tested first because it belongs to two edges; snapping to it avoids choosing
        // one of them by rounding.
        if (HeavyLength(Vec4SubXYZ(q, a)) <= kHeavyEdgeEpsilon ||
            HeavyLength(Vec4SubXYZ(q, b)) <= kHeavyEdgeEpsilon) {
            offset = HeavyLength(Vec4SubXYZ(q, a)) <= kHeavyEdgeEpsilon ? a : b;
            share = (1.0f - t) * strength;
            hit = true;
        } else if (Vec4DotXYZ(Vec4SubXYZ(q, a), edge) >= 0.0f &&
                   Vec4DotXYZ(Vec4SubXYZ(q, b), Vec4Scale(edge, -1.0f)) >= 0.0f) {
            const float inside = Vec4DotXYZ(Vec4SubXYZ(a, offset), n);
            // The closing `HeavyInside` leaves him exactly `kSlackInset` from an edge he has met.
            // Finding that distance again means he was leaning there before this step.
            if (std::fabs(inside - kSlackInset) >= kHeavyOnEdge) {
                offset = q;
                share = (1.0f - t) * strength;
            } else {
                // Already against this edge: only the move along it shifts the hero, the rest pushes.
                const float length = HeavyLength(edge);
                const Vec4 along = length > 0.0f ? Vec4Scale(edge, 1.0f / length) : Vec4{0, 0, 0, 0};
                const Vec4 slide = Vec4Scale(along, Vec4DotXYZ(m, along));
                const Vec4 moved = HeavyInside(slackRect, Vec4AddXYZ(offset, slide), 0.0f);
                const float p = HeavyLength(Vec4SubXYZ(moved, offset));
                const float total = HeavyLength(m);
                offset = moved;
                // The pushing share is what did not become sliding. A move of (0.03, 0, 0.04)
                // against the front edge slides 0.03 out of 0.05, so 0.4 of the strength pushes,
                // provided no corner stops the slide.
                share = (1.0f - (total > 0.0f ? p / total : 0.0f)) * strength;
            }
            hit = true;
        }
    }
    if (!hit) {
        offset = Vec4AddXYZ(offset, m);
        share = 0.0f;
    }
    // Pulling the point in from the edges keeps the next step's crossing test well defined and
    // sets the distance which the leaning test looks for.
    offset = HeavyInside(slackRect, offset, kSlackInset);
    return share;
}

void CHeroCarryHeavyBehavior::SplitPushTurn(const Vec4& direction, float distance, float& linear,
                                            float& angular) const {
    const Vec4 axis = linkFrame.r[2];
    const float lengthA = HeavyLength(axis);
    const float lengthD = HeavyLength(direction);
    // Stays 0, a straight push, when either vector has no length.
    float theta = 0.0f;
    if (lengthA > 0.0f && lengthD > 0.0f)
        theta = Vec4AngleBetween(Vec4Scale(Vec4{axis.x, axis.y, axis.z, 0}, 1.0f / lengthA),
                                 Vec4Scale(Vec4{direction.x, direction.y, direction.z, 0}, 1.0f / lengthD));
    // The unsigned angle gets its side here and is then wrapped to 0..2 pi, as the split expects.
    // With the axis along +z, +x input gives 90 degrees and -x input gives 270.
    if (direction.x * axis.z - direction.z * axis.x <= 0.0f) theta = -theta;
    if (theta < 0.0f) theta += 2.0f * kPi;
    CarryPushTurnSplit(theta, Moving().linVelocityFwd, distance, linear, angular);
}

Mat44 CHeroCarryHeavyBehavior::GetAlignedCarryFrame() const {
    const VoskarEntity* hero = Hero();
    CEntity* target = hero ? hero->activeAction.Target() : nullptr;
    const auto* method = hero ? static_cast<const CHandlingMethod*>(hero->activeAction.handling) : nullptr;
    // Without a target or a usable hand class the answer is the identity, not the body's frame.
    if (!target || GetCarryHandClass(target, method) < 0) return kMat44Identity;
    Mat44 frame;
    if (!HandlingQueries().BodyMatrix(target, method ? method->heldBody : 0, -1.0f, frame))
        return kMat44Identity;
    Vec4 f = HeavyFlat(hero->worldMatrix.r[2]);
    const float lengthF = HeavyLength(f);
    if (lengthF <= kHeavyFlatAxis) return frame;
    f = Vec4Scale(f, 1.0f / lengthF);
    Vec4 nearest{0, 0, 0, 0};
    float best = 0.0f;
    bool found = false;
    for (int i = 0; i < 3; ++i) {
        const Vec4 a = HeavyFlat(frame.r[i]);
        const float length = HeavyLength(a);
        if (length <= kHeavyFlatAxis) continue;
        const Vec4 unit = Vec4Scale(a, 1.0f / length);
        const float dot = Vec4DotXYZ(unit, f);
        // Only the positive direction of each axis competes, so the turn can exceed 45 degrees:
        // with axes at 180 and 90 degrees from the facing, the second wins with a dot of 0 and the
        // frame turns by 90.
        if (!found || dot > best) {
            nearest = unit;
            best = dot;
            found = true;
        }
    }
    if (!found) return frame;
    // Rounding can push the dot of two unit vectors slightly past 1, for which `acos` gives no
    // number.
    const float angle = best >= 1.0f ? 0.0f : best <= -1.0f ? kPi : std::acos(best);
    Vec4 turnAxis = Vec3Cross(nearest, f);
    turnAxis.w = 0.0f;
    const float lengthT = HeavyLength(turnAxis);
    // Parallel vectors have no cross product to turn about, so the frame goes back unturned.
    if (lengthT <= kHeavyFlatAxis) return frame;
    const Mat44 turn = Mat44FromAxisAngle(Vec4Scale(turnAxis, 1.0f / lengthT), angle);
    Mat44 out = Mat44Mul(frame, turn);
    // The turn is multiplied on the world side and also swings the position about the world's
    // origin; the original position is put back so that only the orientation changes.
    out.r[3] = frame.r[3];
    return out;
}

void CHeroCarryHeavyBehavior::CarryStep(const oxPhysStepInfo& step, uint32_t k, const Vec4& moveDirection,
                                        float moveMagnitude) {
    const float dt = step.stepTime;
    const float s = moveMagnitude;
    // The probe comes before `groundFound` and the grip points are read below.
    UpdateGripProbe(gripListener, 0.0f);
    Mat44 bone = kMat44Identity;
    GetCarryBoneMatrix(*this, bone);
    VoskarEntity* hero = Hero();
    oxPhysController* heroBody = hero ? hero->body : nullptr;
    CCarryPhysControllerH* heavy = HeavyController();
    // Everything that divides by or integrates over the step is skipped when the step has no
    // length; placing the hero at the end still happens.
    if (dt != 0.0f) {
        // The hero's reference frame X and the frame Y at the carry bone in it.
        const Mat44 h = HeroTransform();
        // Built with the offset as it was before `MoveWithinSlack` changes it. `heroInLink`
        // therefore holds the old relation, and the difference between the two offsets appears
        // later as the hero's own movement.
        const Mat44 x = Mat44Mul(HeavyTranslation(Vec4Scale(offset, -1.0f)), h);
        const Mat44 y = Mat44Mul(HeavyTranslation(bone.r[3]), x);
        const bool ground = gripListener.groundFound != 0;
        // With ground found, the link frame is rebuilt from the hero's real pose each step, so
        // errors do not pile up. Without it, the last frame and relation stay and the frame is
        // only moved on by the results below.
        if (ground) {
            linkPoint = gripListener.gripCentre;
            linkFrame = Mat44Mul(HeavyTranslation(linkPoint), y);
            heroInLink = Mat44Mul(x, Mat44InverseRigid(linkFrame));
            // Takes out scale that the product of matrices may have gathered, as this relation is
            // kept over steps without ground.
            Mat44NormalizeAxes(heroInLink);
        }
        const bool free = IsFreeToMove();
        Vec4 desired{0, 0, 0, 0};
        if (free && s != 0.0f) {
            const float share = MoveWithinSlack(moveDirection, dt, s);
            // The radius of the turn: at speed 1.5 and 1 unit away the full turn is 1.5 radians
            // per unit of time, which moves the hero round the link at his walking speed.
            const float r = HeavyLength(Vec4SubXYZ(linkFrame.r[3], x.r[3]));
            float linear = 0.0f, angular = 0.0f;
            SplitPushTurn(moveDirection, r, linear, angular);
            // Multiplied on the frame's own side, so it spins about its own origin and stays in
            // place. The walk below then follows the axis already turned.
            linkFrame = Mat44Mul(Mat44RotationY(dt * angular * share), linkFrame);
            const Vec4 axis = linkFrame.r[2];
            desired = Vec4Scale(Vec4{axis.x, axis.y, axis.z, 0.0f}, linear * share);
        }
        // The move is solved against the obstacles round the body, none behind the ground's plane.
        Vec4 achieved = desired;
        if (controller) {
            CCarryContactFilterFacing filter;
            controller->PrepareFilter(filter, this);
            if (ground) {
                const Vec4& n = gripListener.groundNormal;
                // A plane written as normal and distance, with the distance chosen to give zero at
                // the ground point: normal (0,0,1) through (1,0,3) has distance -3.
                filter.facing = {n.x, n.y, n.z, -Vec4DotXYZ(gripListener.groundPoint, n)};
                filter.hasFacing = 1;
            }
            controller->SolveMove(desired, filter, dt, achieved);
        }
        // What the obstacles allowed moves the link frame, not what was asked for, so a blocked
        // body does not let the hero walk on into it.
        linkFrame.r[3].x += achieved.x * dt;
        linkFrame.r[3].y += achieved.y * dt;
        linkFrame.r[3].z += achieved.z * dt;
        if (free && heroBody) {
            Vec4 linearVelocity{0, 0, 0, 0}, angularVelocity{0, 0, 0, 0};
            // With no achieved move and no input both velocities stay zero, which stops the hero
            // instead of letting him coast.
            if (Vec4DotXYZ(achieved, achieved) > 0.0f || s > 0.0f) {
                // Read from left to right: the new place in the slack, then the hero's relation to
                // the link, then the moved link in the world. With no change in any of them this
                // equals `h` and gives no velocity.
                Mat44 target = Mat44Mul(Mat44Mul(HeavyTranslation(offset), heroInLink), linkFrame);
                // A height difference beyond the step is dropped, so a jump in the grip's height
                // cannot throw the hero up or down.
                if (std::fabs(target.r[3].y - h.r[3].y) > kTargetHeightStep) target.r[3].y = h.r[3].y;
                PhysComputeVelocityToTarget({0, 0, 0, 1}, target, h, dt, &linearVelocity, &angularVelocity);
            }
            heroBody->SetLinearVelocity(linearVelocity);
            heroBody->SetAngularVelocity(angularVelocity);
        }
        // The hands: the grip ramps, then their pivots slide onto the hand bones over the first second.
        const bool holds = RampHandConstraints(handConstraints, dt);
        // Half the offset places this frame midway between the hero and the reference frame.
        const Mat44 handFrame = Mat44Mul(HeavyTranslation(Vec4Scale(offset, -0.5f)), h);
        RetargetHandConstraints(handConstraints, HeavyBonePosition(hero, "HAND_L"),
                                HeavyBonePosition(hero, "HAND_R"), gripListener.groundNormal, handFrame,
                                HeavyInverse(bone), holdTime);
        CCarryHandConstraints& set = handConstraints;
        if (ground) {
            if (heavy) heavy->RaiseCarriedDamping();
            ActivateLeash(set);
            // The pivots are rewritten only while event 7 has the update on; otherwise the leash
            // keeps those it has.
            if (leashUpdate && set.leash) {
                const kit::Vector4 pivots[2] = {
                    PhysToKit(Vec4{linkPoint.x, linkPoint.y + kLeashLift, linkPoint.z, 1.0f}),
                    PhysToKit(Vec4{gripListener.groundPoint.x, gripListener.groundPoint.y,
                                   gripListener.groundPoint.z, 1.0f})};
                set.leash->SetSchemeParameter(set.leashPivotParam, pivots, 2);
                UpdateLeash(set, gripListener.groundNormal);
            }
        } else {
            if (set.leashActive) {
                if (set.hand1 && set.hand1->GetWorld() && set.leash && set.leash->GetWorld())
                    set.leash->GetWorld()->RemoveConstraint(set.leash);
                // Clearing the mark makes the removal happen once, not on each step without
                // ground.
                set.leashActive = 0;
            }
            if (heavy) heavy->RestoreCarriedDamping();
        }
        kit::Body* part = CarriedPart();
        // Without ground under the grip the body's rise dies within a frame; a fall is left alone.
        if (!ground && part) {
            const float vy = part->GetLinearVelocity().y;
            if (vy > 0.0f) {
                // The impulse that takes the upward speed to its damped value: if the exponential
                // were 0.5, a mass of 50 rising at 2 would get -50 and rise at 1. Applied at the
                // centre of mass, it adds no spin.
                const float change = part->GetMass() * (vy * std::exp(-kRiseDamping * dt) - vy);
                part->ApplyPointImpulse({0, change, 0, 0}, part->GetCenterOfMassWorld());
            }
        }
        SetState(free && s > kPushStrength ? kPush : kIdle);
        // When the ramp reports the grip lost, the body is stopped first so that it does not carry
        // on with the push's speed, and the hand is told by a flag.
        if (!holds && handBehavior) {
            if (part) {
                part->SetLinearVelocity({0, 0, 0, 0});
                part->SetAngularVelocity({0, 0, 0, 0});
            }
            handBehavior->RaiseStateFlags(kCarryHoldLostFlag);
        }
    }
    // Outside the step-length test, so the hand places the hero even on a step of zero length.
    if (handBehavior) handBehavior->PlaceHero(dt, k);
}
