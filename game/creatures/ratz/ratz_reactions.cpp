/*
 * Two behaviours carry the Ratz through a blow. The projection pushes the body with the stored hit
 * vector, predicts from its fall whether it comes down on its feet or its back, and settles it
 * there once it is on the ground. The stand-up picks a start state from the side the body lies on,
 * then wriggles, rolls or gets up until the body is upright. They share the Ratz's hit fields and
 * the controller's request and mode words. The kicked flag outlives the projection, because the
 * stand-up reads it to choose the wriggle and then clears it.
 */
#include "game/creatures/ratz/ratz_reactions.h"

#include <cmath>
#include <cstdlib>

#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/core/statistics/game_statistics.h"
#include "game/creatures/ratz/ratz.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/manager/physics_manager.h"

namespace {

bool s_LogReactions = false;

constexpr float kReactPi = 3.14159265f;
constexpr float kDegreesToRadians = 0.017453292f;
// Serves both as the shortest length that still gives a direction and as the per-component
// tolerance of DiffersFrom.
constexpr float kReactStill = 1e-5f;
constexpr Vec4 kUpAxis = {0, 1, 0, 0};
constexpr Vec4 kDownAxis = {0, -1, 0, 0};

// The stand-up's eight states: CCSU's five, the get-up once upright, the wriggle and the roll.
constexpr CActorBehaviorStateRecord kStandUpStates[CRatzStandUp::kStateCount] = {
    {{0, 0}, 508}, {{0, 0}, 509},  {{0, 0}, 510},  {{0, 0}, 511},
    {{0, 0}, -1},  {{0, 0}, 1034}, {{0, 0}, 1035}, {{0, 0}, 1036},
};

// Both ends are reachable: a remainder of 0 gives 0.0 and 32767 gives 1.0. The ranges worked out
// in Launch therefore include their limits.
float ReactRand01() {
    return static_cast<float>(std::rand() % 32768) / 32767.0f;
}

// The result has w cleared, so it acts as a pure direction. A vector of 1e-5 or shorter yields the
// fallback as passed, without normalising it, so callers hand in a unit vector or a nested call
// that ends in one.
Vec4 ReactUnit3(const Vec4& v, const Vec4& fallback) {
    const float l = Vec4LengthXYZ(v);
    return l > kReactStill ? Vec4{v.x / l, v.y / l, v.z / l, 0.0f} : fallback;
}

bool DiffersFrom(const Vec4& a, const Vec4& b) {
    return std::fabs(a.x - b.x) > kReactStill || std::fabs(a.y - b.y) > kReactStill ||
           std::fabs(a.z - b.z) > kReactStill;
}

// The class check comes before the static_cast, so a null owner or an entity of another class
// gives null. The behaviours then skip their Ratz-specific work.
CRatz* RatzOf(CEntity* owner) {
    return owner && owner->IsKindOf(CRatz::s_ClassDesc.code) ? static_cast<CRatz*>(owner) : nullptr;
}

const char* RatzName(const CRatz* ratz) {
    return ratz && ratz->name ? ratz->name : "?";
}

// The Ratz leaves its rope (its body collides with the hero's rope again) and its wall.
void LeaveRopeAndWallOf(CRatz& ratz) {
    // Tested first so that SetOnRope, which does more than store the flag, runs just when there is
    // a rope to leave.
    if (ratz.onRope) ratz.SetOnRope(false);
    ratz.onWall = false;
}

// Does nothing until the hero exists and has a body, so a kick without a hero changes no collision
// pair.
void SetHeroCollision(CRatz& ratz, bool enabled) {
    if (ratz.controller && g_Hero && g_Hero->body)
        g_PhysicsManager.SetPairCollision(*ratz.controller, *g_Hero->body, enabled);
}

bool LayerZeroFinished(const CActorBehavior& behavior) {
    CActorAnimDriver* driver = behavior.OwnerDriver();
    // Without a player, or without a clip on the main layer, there is nothing to wait for.
    return !driver || driver->IsLayerFinishing(0, 0.0f) || !behavior.GetLayerAnim();
}

}  // namespace

// Time in seconds until a body at height `distance` with vertical speed vy reaches the ground,
// with g signed and negative downwards. A negative answer means it is not reached. For g = -9.81,
// vy = 0 and distance = 4.905 the root is 9.81 and the time is -9.81 / -9.81 = 1 s.
float SolveFallTime(float g, float vy, float distance) {
    const float a = 0.5f * g;
    // Without gravity the equation is linear and dividing by 2a would blow up. A falling body
    // needs distance / -vy, so 3 m at -2 m/s takes 1.5 s, while a still or rising one never
    // arrives.
    if (std::fabs(a) < kReactStill) return vy < -kReactStill ? distance / -vy : -1.0f;
    // 0.5 g t^2 + vy t + distance = 0: the body, `distance` above the ground, reaches it.
    const float b = vy;
    const float d = b * b - 4.0f * a * distance;
    if (d < 0.0f) return -1.0f;
    const float root = std::sqrt(d);
    // With downward gravity a is negative, so for a distance above zero this root is the positive
    // one. With upward gravity it is the earlier of the two, and the later one is tried when it
    // lies in the past.
    const float first = (-b - root) / (2.0f * a);
    return first >= 0.0f ? first : (root - b) / (2.0f * a);
}

void SetRatzReactionLogging(bool on) {
    s_LogReactions = on;
}

// ---- The projection ---------------------------------------------------------------------------------

CBehaviorClassDesc CRatzProjection::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("RTZP"),
    .defaultStartState = 0,
    .parent = &CNpcProjectionModule::s_ClassDesc,
    .entityClass = &CRatz::s_ClassDesc,
    .size = sizeof(CRatzProjection),
    .factory = &ConstructIn<CBehavior, CRatzProjection>,
    .destroy = &DestroyIn<CBehavior>,
};

CRatzPhysController* CRatzProjection::Controller() const {
    return ratz ? ratz->controller : nullptr;
}

void CRatzProjection::Load(CResourceBank* bank, const oxXMBNode& node) {
    CNpcProjectionModule::Load(bank, node);
    // The resource holds degrees and the field holds radians: the default of 30 is stored as about
    // 0.5236.
    angularLimitRestoration = XmbReadFloat(node, "AngularLimitRestoration", 30.0f) * kDegreesToRadians;
}

void CRatzProjection::Init() {
    CNpcProjectionModule::Init();
    ratz = RatzOf(owner);
}

// Raises the body by kLift along the world's y, since row 3 of the matrix is the translation. The
// rotation rows are written back unchanged.
void CRatzProjection::Lift() {
    CRatzPhysController* controller = Controller();
    if (!controller) return;
    Mat44 m;
    controller->GetTransform(m);
    m.r[3].y += kLift;
    controller->SetTransform(m);
}

// Resets the controller before the throw. Requests and modes left by running, snapping or an
// earlier landing would otherwise keep acting on the flying body, so they are cleared before
// Launch applies its spin and impulse.
void CRatzProjection::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!ratz) ratz = RatzOf(owner);
    if (ratz) LeaveRopeAndWallOf(*ratz);
    CNpcProjectionModule::Begin(previous, startState, arguments);
    landingPhase = kInAir;
    CRatzPhysController* controller = Controller();
    if (!ratz || !controller) return;
    using C = CRatzPhysController;
    // The request word is cleared by mask, while the mode bits below are indices and go through
    // ClearMode. The landing-up B, damping A and B, and alternative alignment requests are left as
    // they were.
    controller->request &=
        ~(C::kReqDampC | C::kReqAlignUp | C::kReqLandingSearch | C::kReqSnap | C::kReqCompensateC |
          C::kReqCompensateB | C::kReqHeldOnlyA | C::kReqHeldOnlyB | C::kReqCompensateA | C::kReqNoSpin);
    for (const uint32_t bit : {C::kModeSettling, C::kModeThrown, C::kModeGroundContact, C::kModeHoldRequested,
                               C::kModeFrameHeld, C::kModeSnapWanted, C::kModeRetakeHeld, C::kModeFlying})
        controller->ClearMode(bit);
    controller->heldFrame = kMat44Identity;
    controller->SetMode(C::kModeCling);
    Launch();
}

// Expects ratz and the controller to be set, which Begin has checked. A kick adds spin and a
// weapon blow bends the course. When both flags are set, both parts run and the body is lifted
// twice.
void CRatzProjection::Launch() {
    CRatzPhysController* controller = Controller();
    const Vec4 h = ratz->lastHitVector;
    Vec4 launch = h;
    const Mat44 m = controller->WorldMatrix();
    if (ratz->kicked) {
        CGameStatistics& statistics = CGameStatistics::Instance();
        statistics.Add(CGameStatistics::kKickedRatz);
        if (!statistics.Locked()) {
            WriteSTAChunk();
            WriteSTAChunk();
        }
        // The hero's body is taken out of the collision pair for the flight, so the kicked Ratz
        // does not collide with the one who kicked it. End switches the pair on again.
        SetHeroCollision(*ratz, false);
        Lift();
        // The spin is across the kick: about the kick and the body's up, or its forward when they meet.
        const Vec4 d = ReactUnit3(h, ReactUnit3(m.r[2], {0, 0, 1, 0}));
        const Vec4 up = ReactUnit3(m.r[1], kUpAxis);
        // A kick along the body's up would give a zero cross product, hence the second choice of
        // the forward axis. A kick exactly against the up still gives zero here, and the x axis on
        // the next line takes over.
        Vec4 axis = DiffersFrom(d, up) ? Vec3Cross(d, up) : Vec3Cross(d, ReactUnit3(m.r[2], {0, 0, 1, 0}));
        axis = ReactUnit3(axis, {1, 0, 0, 0});
        // Ranges from pi/2 to 2 pi radians per second. A random value of 0.5 gives 0.75 pi + 0.5
        // pi, about 3.93.
        const float speed = ReactRand01() * 3.0f * kReactPi / 2.0f + kReactPi / 2.0f;
        controller->SetAngularVelocity(Vec4Scale(axis, speed));
    }
    if (ratz->weaponStruck) {
        Lift();
        // The sideways turn is between pi/16 and pi/8, that is 11.25 to 22.5 degrees, and the next
        // line picks left or right at random.
        float a = (ReactRand01() + 1.0f) * kReactPi / 16.0f;
        if (ReactRand01() * 2.0f - 1.0f < 0.0f) a = -a;
        const Vec4 turned = Vec4MulMat44({h.x, h.y, h.z, 0.0f}, Mat44RotationY(a));
        if (Vec4LengthXYZ(turned) > 0.0f) {
            // The course is raised by 9 to 22.5 degrees (0.157 to 0.393 radians).
            const float b = ReactRand01() * 0.23561945f + 0.15707964f;
            // The axis across the course, level: turning about it raises the course's front.
            const Vec4 across = ReactUnit3(Vec3Cross(kUpAxis, turned), {1, 0, 0, 0});
            const Vec4 raised = Vec4MulMat44(turned, Mat44FromAxisAngle(across, -b));
            // Rescaled to the length of the hit vector, so the scatter changes the direction of
            // the push and not its strength.
            launch = Vec4Scale(ReactUnit3(raised, turned), Vec4LengthXYZ(h));
        } else {
            launch = turned;
        }
    }
    controller->ApplyImpulse({launch.x, launch.y, launch.z, 0.0f}, nullptr, 0, 0);
    if (s_LogReactions) {
        Vec4 p;
        controller->GetPosition(p);
        ObjectLog().Message("Ratz %s: thrown from (%.2f, %.2f, %.2f), push (%.2f, %.2f, %.2f)\n",
                            RatzName(ratz), double(p.x), double(p.y), double(p.z), double(launch.x),
                            double(launch.y), double(launch.z));
    }
    // The hit is used up here, so a later projection that starts without a new blow does not
    // repeat this push.
    ratz->lastHitVector = {0, 0, 0, 0};
    ratz->lastHitPoint = {0, 0, 0, 1};
}

// Undoes what Begin and Launch set for the flight. Collision with the hero is switched on whether
// or not a kick had switched it off. The kicked flag stays set for the stand-up.
void CRatzProjection::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    CNpcProjectionModule::End(next);
    if (CRatzPhysController* controller = Controller())
        controller->ClearMode(CRatzPhysController::kModeCling);
    if (ratz) {
        SetHeroCollision(*ratz, true);
        ratz->weaponStruck = 0;
    }
}

// The shared landing step for FlightStep and FallStep. It ends the landing search, asks the
// controller to hold the body's up at the world's up or down, damps it and enters state 1 for the
// feet or 2 for the back.
void CRatzProjection::LandOn(bool onBack) {
    CRatzPhysController* controller = Controller();
    if (!controller) return;
    controller->request &= ~CRatzPhysController::kReqLandingSearch;
    controller->alignedUp = onBack ? kDownAxis : kUpAxis;
    controller->request |= CRatzPhysController::kReqAlignUp;
    // A ball rolls on for ever: the landed body settles as on a landing on a moving body.
    controller->pairC = {kLandingDamping, kLandingDamping};
    controller->request |= CRatzPhysController::kReqDampC;
    controller->SetMode(CRatzPhysController::kModeSettling);
    if (s_LogReactions) {
        Vec4 p;
        controller->GetPosition(p);
        ObjectLog().Message("Ratz %s: landed on its %s at (%.2f, %.2f, %.2f)\n", RatzName(ratz),
                            onBack ? "back" : "feet", double(p.x), double(p.y), double(p.z));
    }
    SetState(onBack ? 2 : 1);
}

void CRatzProjection::FlightStep() {
    ZORVA_ASSERT_MAIN_THREAD();
    CRatzPhysController* controller = Controller();
    if (!ratz || !controller) return;
    // Once a side has been chosen it is kept: no further ray is cast, and the step just waits for
    // the ground before it lands the body on that side.
    if (landingPhase == kOnFeet || landingPhase == kOnBack) {
        if (ratz->IsOnGround()) LandOn(landingPhase == kOnBack);
        return;
    }
    UpdateBlendOut();
    Vec4 p, v;
    controller->GetPosition(p);
    controller->GetLinearVelocity(v);
    const Mat44 m = controller->WorldMatrix();
    // A body without speed has no course, so its own up stands in. An upright body at rest thus
    // counts as rising and is handled by the ground test below instead of the ray.
    const Vec4 direction = ReactUnit3(v, ReactUnit3(m.r[1], kUpAxis));
    if (direction.y > 0.0f) {
        // Rising: it lands only on what it already touches, on the side its up does not show.
        if (ratz->IsOnGround()) landingPhase = ratz->worldMatrix.r[1].y < 0.0f ? kOnFeet : kOnBack;
        return;
    }
    float fraction = 0.0f;
    if (!controller->RaycastHit(p, direction, fraction)) return;
    // The fraction is a share of the 5 m ray, so 0.4 means 2 m along the course. A negative
    // fraction, from a ray that starts inside geometry, counts as touching.
    const float d = CRatzPhysController::kRayLength * (fraction < 0.0f ? 0.0f : fraction);
    const float t = SolveFallTime(controller->Gravity().y, v.y, d);
    // A kicked Ratz gets a landing target even while the fall is still long, with its back towards
    // the ground. Once the time drops to kLongFall or less, the lines below replace this target
    // with the side it is nearer to.
    if (ratz->kicked) {
        controller->landingUpA = kDownAxis;
        controller->landingDurationA = t;
        controller->request |= CRatzPhysController::kReqLandingSearch;
    }
    if (t > kLongFall) return;
    // The body lands on the side it already leans to: an up tilted by 60 degrees chooses the feet,
    // one tilted by 120 degrees the back. Exactly 90 degrees counts as feet.
    const bool up = Vec4AngleBetween(ReactUnit3(m.r[1], kUpAxis), kUpAxis) <= kReactPi / 2.0f;
    controller->landingUpA = up ? kUpAxis : kDownAxis;
    controller->landingDurationA = t;
    controller->request |= CRatzPhysController::kReqLandingSearch;
    landingPhase = up ? kOnFeet : kOnBack;
}

// The projection ends when the landing clip on the main layer has run out, or at once when there
// is no clip to wait for.
void CRatzProjection::UpdateLanded() {
    if (LayerZeroFinished(*this)) CCharProjectionBehavior::Finish(-1);
}

void CRatzProjection::FallStep(bool onBack) {
    CRatzPhysController* controller = Controller();
    if (!ratz || !controller || !ratz->IsOnGround()) return;
    LandOn(onBack);
}

// ---- The stand-up -----------------------------------------------------------------------------------

CBehaviorClassDesc CRatzStandUp::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("RTZS"),
    .defaultStartState = 0,
    .parent = &CNpcSupportModule::s_ClassDesc,
    .entityClass = &CRatz::s_ClassDesc,
    .stateCount = CRatzStandUp::kStateCount,
    .size = sizeof(CRatzStandUp),
    .factory = &ConstructIn<CBehavior, CRatzStandUp>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kStandUpStates,
};

CRatzPhysController* CRatzStandUp::Controller() const {
    return ratz ? ratz->controller : nullptr;
}

bool CRatzStandUp::LayerFinished() const {
    return LayerZeroFinished(*this);
}

void CRatzStandUp::Load(CResourceBank* bank, const oxXMBNode& node) {
    CCharSupportBehavior::Load(bank, node);
    wriggleStart = -1.0f;
    wrigglingTimeAfterKick = XmbReadFloat(node, "WrigglingTimeAfterKick", 3.0f);
}

// A body lying exactly on its side, with an up of y = 0, counts as on its back. Without a
// controller the owner's matrix decides, and without an owner the identity gives false.
bool CRatzStandUp::IsOnBack() const {
    const CRatzPhysController* controller = Controller();
    const Mat44 m = controller ? controller->WorldMatrix() : (owner ? owner->worldMatrix : kMat44Identity);
    return !(m.r[1].y > 0.0f);
}

// Chooses the start state and overwrites the caller's startState with it. A request for state 4
// selects the pair 2 and 3, anything else 0 and 1; the second of each pair is for a body on its
// back.
void CRatzStandUp::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    rollFrame = kMat44Identity;
    ratz = RatzOf(owner);
    if (ratz) LeaveRopeAndWallOf(*ratz);
    finishedFlag = 0;
    savedRagdollState = -1;
    const bool alternative = startState == 4;
    const int32_t first = alternative ? 2 : 0, second = alternative ? 3 : 1;
    const int32_t side = ratz ? ratz->lyingSide : 0;
    const bool afterProjection =
        previous && previous->classDesc && previous->classDesc->IsKindOf(MakeClassCode("CCPR"));
    // A recorded lying side is trusted over the body's matrix just after a projection: with
    // startState 4 and lyingSide 1 the result is 3. In other cases the current orientation
    // decides.
    int32_t chosen =
        side != 0 && afterProjection ? (side == 1 ? second : first) : (IsOnBack() ? second : first);
    // Cleared even when it was not used, so an old side cannot steer a later stand-up.
    if (ratz) ratz->lyingSide = 0;
    if (ratz && ratz->kicked) {
        // The wriggle replaces state 1 alone. A kicked Ratz on its feet, or one using the
        // alternative pair, gets up as usual, and the kick is used up either way.
        if (chosen == 1) {
            if (CRatzPhysController* controller = Controller()) rollFrame = controller->WorldMatrix();
            chosen = kWriggle;
        }
        ratz->kicked = 0;
    }
    startState = chosen;
    CCharacterBehavior::Begin(previous, startState, arguments);
    if (ratz) {
        ratz->RaiseSituation(26);
        ratz->RaiseSituation(71);
    }
    // The landing may have left an alignment request behind. For a body upside down it is dropped,
    // so that WriggleStep, which sets its target just when no request stands, can install its own.
    if (CRatzPhysController* controller = Controller(); controller && controller->WorldMatrix().r[1].y < 0.0f)
        controller->request &= ~CRatzPhysController::kReqAlignUp;
}

void CRatzStandUp::EnterState(int32_t entered, int32_t previous) {
    CCharSupportBehavior::EnterState(entered, previous);
    // Taken on entry, so WrigglingTimeAfterKick counts from the start of the wriggle and not from
    // the kick or the landing.
    if (entered == kWriggle) wriggleStart = GameAbsoluteTime();
    if (s_LogReactions) ObjectLog().Message("Ratz %s: stand-up state %d\n", RatzName(ratz), entered);
}

void CRatzStandUp::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The NPCs' stand-up: the get-up's own step and its situations 26, 71 and 76.
    CNpcSupportModule::Manage();
    // Checked after the base step, so once the stand-up is done the base still runs each time but
    // the three Ratz states no longer advance.
    if (finishedFlag) return;
    switch (state) {
        case kGetUp:
            if (LayerFinished()) StandUpDone();
            break;
        case kWriggle:
            WriggleStep();
            break;
        case kRoll:
            RollStep();
            break;
        default:
            break;
    }
}

// The clip has to finish before the turning starts. AlignUpTo then runs on each call until it
// reports the body upright, and that is when the get-up begins.
void CRatzStandUp::WaitAnimEndB() {
    CRatzPhysController* controller = Controller();
    if (!controller || !LayerFinished()) return;
    if (controller->AlignUpTo(kUpAxis, kAlignGain) && LayerFinished()) SetState(kGetUp);
}

void CRatzStandUp::WriggleStep() {
    CRatzPhysController* controller = Controller();
    if (!controller) return;
    // Holds the body on its back while it wriggles. The request stays set after the first step, so
    // the target is written once.
    if (!controller->HasRequest(CRatzPhysController::kReqAlignUp)) {
        controller->alignedUp = kDownAxis;
        controller->request |= CRatzPhysController::kReqAlignUp;
    }
    // Both conditions must hold, so the clip is not cut off. With the default of 3 s, a wriggle
    // entered at 10.0 cannot give way before 13.0, and then waits for its clip to end.
    if (GameAbsoluteTime() >= wriggleStart + wrigglingTimeAfterKick && LayerFinished()) {
        // The request to keep the up pointing down has to go before the roll, which turns the body
        // the opposite way.
        controller->request &= ~CRatzPhysController::kReqAlignUp;
        rollFrame = controller->WorldMatrix();
        SetState(kRoll);
    }
}

void CRatzStandUp::RollStep() {
    CRatzPhysController* controller = Controller();
    if (!controller) return;
    // No roll clip carries the body over: it is turned onto its feet about its own axis until upright.
    if (controller->AlignUpTo(kUpAxis, kAlignGain) && LayerFinished()) StandUpDone();
}

// Ends the stand-up for both the get-up and the roll. The flag stops Manage from calling this
// again, and ground snapping takes over from the up alignment to keep the body on the ground.
void CRatzStandUp::StandUpDone() {
    finishedFlag = 1;
    if (CRatzPhysController* controller = Controller()) {
        controller->request |= CRatzPhysController::kReqSnap;
        controller->request &= ~CRatzPhysController::kReqAlignUp;
        if (s_LogReactions) {
            Vec4 p;
            controller->GetPosition(p);
            const Vec4 up = controller->WorldMatrix().r[1];
            ObjectLog().Message("Ratz %s: stood up at (%.2f, %.2f, %.2f), up (%.2f, %.2f, %.2f)\n",
                                RatzName(ratz), double(p.x), double(p.y), double(p.z), double(up.x),
                                double(up.y), double(up.z));
        }
    }
}

void RegisterRatzReactionClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The projection's seven states are the NPCs' projection's.
    CRatzProjection::s_ClassDesc.stateCount = CNpcProjectionModule::s_ClassDesc.stateCount;
    CRatzProjection::s_ClassDesc.stateTable = CNpcProjectionModule::s_ClassDesc.stateTable;
    RegisterBehaviorClass(CRatzProjection::s_ClassDesc);
    RegisterBehaviorClass(CRatzStandUp::s_ClassDesc);
}
