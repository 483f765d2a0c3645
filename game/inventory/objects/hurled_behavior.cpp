/*
 * Flies a thrown inventory object along a computed path, ballistic or homing, and hands it over to
 * the sticky or the static behaviour when it strikes something. A launch setter stores the path
 * first; Begin then takes over the physics body and makes it keyframed, and Update moves it one
 * step at a time, casting each segment for hits. A strike is recorded there, Manage reports it as
 * a contact, and HandleObjectEvent chooses the next behaviour. End gives the body back with the
 * flight's last velocity. The path preview predicts with the same position and homing functions as
 * the flight.
 */
#include "game/inventory/objects/hurled_behavior.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/kit/kit_convert.h"
#include "engine/platform/contract.h"
#include "game/core/config/game_config.h"
#include "game/inventory/objects/path_preview.h"
#include "game/inventory/objects/sticky_behavior.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/global_game_data.h"

namespace {

constexpr CActorBehaviorStateRecord kHurledStates[1] = {{{0, 0}, -1}};
// The collision layer of the path's casts.
constexpr uint32_t kPathLayer = 11;
// An entity with this bit in its options cannot be stuck to; HurledContactOutcome tests it.
constexpr uint32_t kStickyOptionRefused = 0x200;
// In seconds of flight time; Manage lets the object fall once a driven flight has lasted longer.
constexpr float kLongestFlight = 30.0f;

// These helpers work on w like on the other components, so the callers set w to 1 for points and 0
// for velocities afterwards.
Vec4 PathAdd(const Vec4& a, const Vec4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
Vec4 PathScale(const Vec4& a, float s) {
    return {a.x * s, a.y * s, a.z * s, a.w * s};
}
Vec4 PathSub(const Vec4& a, const Vec4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}

const char* HurledName(const CInventoryObject* object) {
    return object && object->actorName ? object->actorName : "?";
}

// Refuses the object's own hits and the exempt entity's.
class CHurledRayFilter final : public CPhysicsFlagFilter {
  public:
    CHurledRayFilter(const CEntity* self, const CEntity* exempt)
        : CPhysicsFlagFilter(kPhysFilterStatic | kPhysFilterDynamic | kPhysFilterCharacter),
          self_(self),
          exempt_(exempt) {}
    // The flag test of the base filter comes first. A hit without a controller has no entity to
    // compare and counts as an obstacle. The entity comes from the hook when one is installed,
    // else from the controller's owner field.
    bool Accept(const CPhysicsHitOwner& owner) const override {
        if (!PhysFilterAcceptsCollidable(*this, owner)) return false;
        if (!owner.controller) return true;
        const auto entityOf = PhysQueryHooks().entityOf;
        const void* entity = entityOf ? entityOf(owner.controller) : owner.controller->ownerEntity;
        return HurledPathMayHit(entity, self_, exempt_);
    }

  private:
    // Plain pointers, not owned: a filter is built on the stack for a single cast. A null exempt_
    // exempts nobody.
    const CEntity* self_;
    const CEntity* exempt_;
};

}  // namespace

// Designated initialisers must follow the order in which the fields are declared. stateCount has
// to match the length of kHurledStates.
CBehaviorClassDesc CObjectHurledBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("OALH"),
    .defaultStartState = 0,
    .parent = &CInventoryObject::s_BehaviorClassDesc,
    .entityClass = &CInventoryObject::s_ClassDesc,
    .stateCount = 1,
    .size = sizeof(CObjectHurledBehavior),
    .factory = &ConstructIn<CBehavior, CObjectHurledBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kHurledStates,
};

// The lookup goes by the code the object itself names, so the cast is needed: null comes back when
// no behaviour is found or it is of another class.
CObjectHurledBehavior* FindHurledBehavior(CInventoryObject* object) {
    if (!object) return nullptr;
    return dynamic_cast<CObjectHurledBehavior*>(
        BehaviorWorld().FindSystemBehavior(object, object->GetAltHandBehaviorCode()));
}

// ---- Pure parts -----------------------------------------------------------------------------------------

void StepAcceleratedMotion(CArcState& arc, const Vec4& acceleration, float dt) {
    // The position is moved first because it needs the velocity from the step's start. With a
    // constant acceleration this is exact for any dt: a speed of 5 up, 10 down per second squared
    // and dt 0.1 give a rise of 0.45 and a new speed of 4.
    arc.position =
        PathAdd(arc.position, PathAdd(PathScale(arc.velocity, dt), PathScale(acceleration, 0.5f * dt * dt)));
    arc.position.w = 1.0f;
    arc.velocity = PathAdd(arc.velocity, PathScale(acceleration, dt));
    arc.velocity.w = 0.0f;
}

// Solves offset = v * t + a * t * t / 2 for v, the start velocity that covers the offset in the
// remaining time. For an offset of 4 along x, gravity -9.81 on y and t = 2, v is 2 along x and
// 9.81 up.
Vec4 ArcVelocityToward(const Vec4& offset, const Vec4& acceleration, float remaining) {
    // At or past the arc's end the remaining time reaches zero or less; the floor keeps the
    // division finite.
    const float t = remaining > 1e-4f ? remaining : 1e-4f;
    Vec4 v = PathScale(PathSub(offset, PathScale(acceleration, 0.5f * t * t)), 1.0f / t);
    v.w = 0.0f;
    return v;
}

// Gives 1 to stick and 0 to fall. Sticking takes a taped object that has a sticky behaviour, and a
// struck entity that does not refuse it. Something struck without an entity cannot refuse.
int32_t HurledContactOutcome(uint32_t objectFlags, bool struckHasEntity, uint32_t struckOptions,
                             bool hasStickyBehavior) {
    if (!(objectFlags & kObjectFlagTaped) || !hasStickyBehavior) return 0;
    if (struckHasEntity && (struckOptions & kStickyOptionRefused)) return 0;
    return 1;
}

// A null entity passes even when exempt is null too; comparing the pointers alone would turn such
// hits away.
bool HurledPathMayHit(const void* entity, const CEntity* self, const CEntity* exempt) {
    return entity == nullptr || (entity != self && entity != exempt);
}

bool HurledContactIgnored(const oxPhysController* ownBody, const CEntity* exemptEntity,
                          const oxPhysController* other, const CEntity* otherOwner) {
    // The null test matters when the object has no body: two null pointers must not pass for a
    // contact with itself.
    if (other && other == ownBody) return true;
    return exemptEntity && otherOwner == exemptEntity;
}

// ---- Launch and path ------------------------------------------------------------------------------------

void CObjectHurledBehavior::Load(CResourceBank* owner, const oxXMBNode& node) {
    CObjectBehavior::Load(owner, node);
    mode = kModeNone;
    preview = true;
    // Stands in until Begin stores the body's real quality, which End writes back.
    savedQualityFlight = 3;
}

void CObjectHurledBehavior::Init() {
    CObjectBehavior::Init();
    exemptEntity = nullptr;
}

// Drops the lock, the exemption and the launch body's key. Mode and start position stay, as the
// launch setters write them.
void CObjectHurledBehavior::Reset() {
    CObjectBehavior::Reset();
    exemptEntity = nullptr;
    locked = false;
    lockPoint.Release();
    lockTime = 0.0f;
    launchBodyKey = 0;
    launchBodyMode = -1;
}

void CObjectHurledBehavior::SetBallisticLaunch(const Vec4& start, const Vec4& velocity) {
    locked = false;
    lockPoint.Release();
    // Both start at the launch point, because the first step casts from previousPosition and
    // derives its velocity from it.
    startPosition = previousPosition = start;
    startVelocity = velocity;
    time = 0.0f;
    mode = kModeBallistic;
    relative = false;
    preview = true;
}

// Prepares two arcs from the same start: one aimed to cover the offset in arcDuration, and a free
// one that begins at rest and merely falls. The weight blends them, 1 being pure homing and 0 pure
// fall. A track of zero or less follows the target for the whole flight, otherwise for that many
// seconds.
void CObjectHurledBehavior::SetHomingLaunch(const Vec4& start, const Vec4& offset, float arcDuration,
                                            CEntity* homingTarget, bool byPart, float track, float weight,
                                            bool withPreview) {
    targetOffset = offset;
    duration = arcDuration;
    homingArc = {start, ArcVelocityToward(offset, Gravity(), arcDuration)};
    target = homingTarget;
    targetIndex = homingTarget ? 0 : -1;
    startPosition = previousPosition = start;
    freeArc = {start, {0, 0, 0, 0}};
    startVelocity = {0, 0, 0, 0};
    time = 0.0f;
    trackTime = track;
    homing = std::clamp(weight, 0.0f, 1.0f);
    mode = kModeHoming;
    relative = byPart;
    preview = withPreview;
}

// The flight time of a level arc whose top lies amplitude above its ends: each half lasts t / 2,
// so the height is g * t * t / 8. With g 9.81, an amplitude of 1.22625 gives 1 second.
float LockedArcDuration(float amplitude, const Vec4& gravity) {
    const float g = std::sqrt(gravity.x * gravity.x + gravity.y * gravity.y + gravity.z * gravity.z);
    // Written as negated comparisons so that NaN is refused as well. The zero returned means that
    // no arc is possible.
    if (!(amplitude > 0.0f) || !(g > 0.0f) || !std::isfinite(amplitude)) return 0.0f;
    return std::sqrt(8.0f * amplitude / g);
}

bool CObjectHurledBehavior::SetLockedLaunch(const Vec4& offset, const Vec4& origin, float amplitude,
                                            const CHotPointHandle* point, bool byPart, float maxLockTime,
                                            float matchRatio, bool withPreview) {
    const float arcTime = LockedArcDuration(amplitude, Gravity());
    // Refused before any member is written, so the earlier launch stays whole.
    if (!(arcTime > 0.0f)) return false;
    // The target is followed through the hot point (TargetPoint), not through an entity pointer.
    SetHomingLaunch(origin, offset, arcTime, nullptr, byPart, maxLockTime, matchRatio, withPreview);
    if (point)
        CHotPointHandle::Assign(lockPoint, *point);
    else
        lockPoint.Release();
    // The locked-on point in world space. TargetPoint falls back on it when there is no hot point
    // or the hot point gives no matrix.
    lockTarget = PathAdd(origin, offset);
    lockTarget.w = 1.0f;
    lockTime = arcTime;
    locked = true;
    return true;
}

// Launches with full homing, tracking without a time limit and no preview. The path has to be set
// before the behaviour is started, since Begin places the body from it. arcTime is written only
// once the launch has been accepted.
bool LaunchHurledObjectLocked(CObjectHurledBehavior* hurled, CEntity* object, const Vec4& offset,
                              const Vec4& origin, float amplitude, uint64_t key, float& arcTime) {
    if (!hurled || !object) return false;
    if (!hurled->SetLockedLaunch(offset, origin, amplitude, nullptr, true, 0.0f, 1.0f, false)) return false;
    arcTime = hurled->lockTime;
    // The key is kept for rigid bodies alone; other objects still fly, with the launch fields as
    // they were.
    if (object->body && object->body->IsType(kPhysKindRigid)) {
        hurled->launchBodyKey = key;
        hurled->launchBodyMode = 3;
    }
    object->SetBehaviorByCode(CObjectHurledBehavior::s_ClassDesc.code, -1);
    return true;
}

// Computed from the launch values for any t, not summed up step by step, so flight and preview
// agree and no rounding error builds up. From height 1 with 5 upwards, t = 1 gives 1 + 5 - 4.905 =
// 1.095.
Vec4 CObjectHurledBehavior::GetBallisticPosition(float t) const {
    const Vec4 g = Gravity();
    Vec4 p = PathAdd(startPosition, PathAdd(PathScale(startVelocity, t), PathScale(g, 0.5f * t * t)));
    p.w = startPosition.w + startVelocity.w * t;
    return p;
}

// Follows the physics world's own gravity and uses the usual downward 9.81 while there is no
// world. w is 0 both ways, so adding it leaves the w of a point unchanged.
Vec4 CObjectHurledBehavior::Gravity() const {
    if (kit::World* world = oxPhysController::ManagerWorld()) {
        return PhysFromKit(world->GetGravity(), 0.0f);
    }
    return {0, -9.81f, 0, 0};
}

// A lock has precedence over the target entity. False means that there is nothing to home on, and
// StepHoming then uses the free arc.
bool CObjectHurledBehavior::TargetPoint(Vec4& out) const {
    if (locked) {
        // A locked flight follows the hot point while it gives a matrix, else the point it locked on.
        Mat44 at;
        if (lockPoint.index >= 0 && CHotPointHandle::GetPosition(lockPoint, at)) {
            out = at.r[3];
            out.w = 1.0f;
        } else {
            out = lockTarget;
        }
        return true;
    }
    if (!target) return false;
    out = target->worldMatrix.r[3];
    return true;
}

// Casts one straight piece of the path. On a miss out stays untouched, so callers clear it
// beforehand. On a hit impactTime holds the fraction of the segment, for example 0.25 for a hit
// 0.5 along a segment of length 2.
bool CObjectHurledBehavior::CastSegment(const Vec4& from, const Vec4& to, CPathPredictResult& out) const {
    const Vec4 d = PathSub(to, from);
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Also keeps the division below from running on a zero length: an object that did not move in
    // this step strikes nothing.
    if (!(length > 1e-6f) || !PhysQueryPointsUsable("thrown object's path", from, to)) return false;
    CPhysicsRay ray;
    ray.origin = {from.x, from.y, from.z, 1.0f};
    ray.direction = {d.x / length, d.y / length, d.z / length, 0.0f};
    ray.length = length;
    ray.layer = kPathLayer;
    const CHurledRayFilter filter(owner, exemptEntity);
    CQueryResult hit;
    // A hit right at the far end counts as a miss here; the next segment starts at that point.
    if (!ray.Cast(&hit, &filter) || hit.value >= 1.0f) return false;
    out.hit = true;
    out.impactTime = std::max(0.0f, hit.value);  // the fraction, turned into a time by the caller
    out.point = hit.position;
    out.normal = hit.normal;
    out.owner = hit.owner;
    return true;
}

bool CObjectHurledBehavior::PredictBallistic(const CPathPredictRequest& request,
                                             CPathPredictResult& out) const {
    out = CPathPredictResult{};
    if (!(request.step > 0.0f)) return false;
    // A start time of zero or less begins one step in, because a segment needs two different
    // points.
    float t = request.startTime > 0.0f ? request.startTime : request.step;
    if (!(t < request.maxTime)) return false;
    Vec4 previous = startPosition;
    for (;;) {
        const Vec4 p = GetBallisticPosition(t);
        if (CastSegment(previous, p, out)) {
            // t is the segment's far end: the impact lies up to a step beyond it.
            out.impactTime = t + request.step * std::max(0.0f, out.impactTime);
            return true;
        }
        previous = p;
        // Samples stay strictly below maxTime: with step 0.5, maxTime 2 and no start time, the
        // path is tested at 0.5, 1 and 1.5.
        if (!(t + request.step < request.maxTime)) break;
        t += request.step;
    }
    out = CPathPredictResult{};
    return false;
}

// Unlike the ballistic path this one has no closed form, as each homing step builds on the one
// before. It is therefore replayed from the launch even when the request starts later, and the
// steps before that time are taken without a cast.
bool CObjectHurledBehavior::PredictHoming(const CPathPredictRequest& request, CPathPredictResult& out) const {
    out = CPathPredictResult{};
    if (!(request.step > 0.0f)) return false;
    const float first = request.startTime > 0.0f ? request.startTime : request.step;
    if (!(first < request.maxTime)) return false;
    // The flight stepped afresh from its start, the target followed as in the flight; the flight's own
    // state is left alone.
    CHomingState flight{{startPosition, {0, 0, 0, 0}},
                        {startPosition, ArcVelocityToward(targetOffset, Gravity(), duration)},
                        targetOffset,
                        startPosition,
                        0.0f};
    Vec4 previous = startPosition;
    for (float t = request.step;; t += request.step) {
        Vec4 position{}, velocity{};
        StepHoming(flight, request.step, position, velocity);
        position.w = 1.0f;
        // StepHoming reads previous to get its velocity but does not advance it; the caller has
        // to, as StepFlight does with previousPosition.
        flight.previous = position;
        // The half step picks the sample nearest to the start time and absorbs rounding in the
        // summed t. With step 0.1 and a start at 0.32, casting begins at 0.3.
        if (t + request.step * 0.5f >= first) {
            if (CastSegment(previous, position, out)) {
                out.impactTime = t + request.step * std::max(0.0f, out.impactTime);
                return true;
            }
            previous = position;
        }
        if (!(t + request.step < request.maxTime)) break;
    }
    out = CPathPredictResult{};
    return false;
}

void CObjectHurledBehavior::UpdatePathPreview(float at) {
    // A broken object shows no path.
    if (const CInventoryObject* object = Object(); object && object->IsBroken()) {
        lastPreview = CPathPredictResult{};
        lastPreviewEnd = 0.0f;
        return;
    }
    const CTrajectoryDisplaySettings& settings = g_TrajectoryDisplaySettings;
    // A hundred steps over the longest path shown; a duration of 2 seconds is tested every 0.02.
    // The start is the present flight time, so the part already flown is left out.
    const CPathPredictRequest request{settings.MaxTrajectoryDuration, settings.MaxTrajectoryDuration * 0.01f,
                                      at};
    bool hit = false;
    if (mode == kModeBallistic)
        hit = PredictBallistic(request, lastPreview);
    else if (mode == kModeHoming)
        hit = PredictHoming(request, lastPreview);
    else
        lastPreview = CPathPredictResult{};
    // Without a strike the path counts as running to the full display time.
    lastPreviewEnd = hit ? lastPreview.impactTime : settings.MaxTrajectoryDuration;
    // Without a launch the pending frame is not touched at all.
    if (mode != kModeBallistic && mode != kModeHoming) return;
    // The frame's preview: the ribbon up to the end time, and the marker where it strikes.
    CPathPreviewFrame& frame = PendingPathPreview();
    const bool hasMaterial = g_TrajectoryDisplayMaterials.trajMaterial.first != nullptr;
    if (mode == kModeBallistic) {
        BuildPathRibbon(
            settings, hasMaterial, at, lastPreviewEnd, PathPreviewCursorPhase(),
            [this](float t) { return GetBallisticPosition(t); }, frame.ribbon);
    } else if (lastPreviewEnd > 0.0f) {
        // The homing path is shown as the plain arc from the launch point to where it strikes.
        const Vec4 g = Gravity();
        const float end = lastPreviewEnd;
        const Vec4 start = startPosition;
        // Solves start + v * end + g * end * end / 2 = point for v, the same relation as in
        // ArcVelocityToward. The end time must be above zero, which the branch has checked.
        const Vec4 rise = PathSub(PathSub(lastPreview.point, start), PathScale(g, 0.5f * end * end));
        const Vec4 velocity = PathScale(rise, 1.0f / end);
        BuildPathRibbon(
            settings, hasMaterial, at, end, PathPreviewCursorPhase(),
            [start, velocity, g](float t) {
                return PathAdd(PathAdd(start, PathScale(velocity, t)), PathScale(g, 0.5f * t * t));
            },
            frame.ribbon);
    }
    // Readers must go by hasMarker: after a miss the point and normal are just the defaults of a
    // cleared result.
    frame.hasMarker = hit;
    frame.impactPoint = lastPreview.point;
    frame.impactNormal = lastPreview.normal;
}

// ---- Flight ---------------------------------------------------------------------------------------------

void CObjectHurledBehavior::StepHoming(CHomingState& flight, float dt, Vec4& position, Vec4& velocity) const {
    // Advances both arcs by one step and blends them. It changes only the state passed in, which
    // lets PredictHoming run it on a copy. dt must be above zero because the velocity is divided
    // by it.
    flight.time += dt;
    const Vec4 g = Gravity();
    // Stepped even while a target exists, so that the free arc is up to date if the target is lost
    // in mid-flight.
    StepAcceleratedMotion(flight.freeArc, g, dt);
    Vec4 point;
    if (!TargetPoint(point)) {
        // No target (or one gone): the free arc alone.
        position = flight.freeArc.position;
        velocity = flight.freeArc.velocity;
        return;
    }
    // After the tracking time the last offset is kept: with trackTime 0.5, a target that moves at
    // 0.6 no longer bends the path.
    if (trackTime <= 0.0f || flight.time <= trackTime) flight.targetOffset = PathSub(point, startPosition);
    const Vec4 relativeArc = PathSub(flight.homingArc.position, startPosition);
    // The arc is aimed afresh in each step from where it stands now, which is how a moving target
    // is followed. The time was already advanced above, so dt is added back to count from the
    // start of the step: with duration 1 and dt 0.1, the first step still has the full 1 second.
    CArcState arc{relativeArc, ArcVelocityToward(PathSub(flight.targetOffset, relativeArc), g,
                                                 duration - flight.time + dt)};
    StepAcceleratedMotion(arc, g, dt);
    flight.homingArc = {PathAdd(startPosition, {arc.position.x, arc.position.y, arc.position.z, 0.0f}),
                        arc.velocity};
    flight.homingArc.position.w = 1.0f;
    // With a weight of 0.25, a homing height of 4 and a free height of 0, the object is at height
    // 1.
    position = PathAdd(PathScale(flight.homingArc.position, homing),
                       PathScale(flight.freeArc.position, 1.0f - homing));
    // Measured from the object's blended position, not from the homing arc's last point, so at
    // full weight this velocity carries the body exactly onto the arc.
    const Vec4 homed = PathScale(PathSub(flight.homingArc.position, flight.previous), 1.0f / dt);
    velocity = PathAdd(PathScale(homed, homing), PathScale(flight.freeArc.velocity, 1.0f - homing));
}

// Moves the path state alone; setting the body is up to Update. A step of zero length changes
// nothing, which also protects the divisions by dt.
void CObjectHurledBehavior::StepFlight(float dt) {
    if (!(dt > 0.0f)) return;
    Vec4 position{}, velocity{};
    if (mode == kModeBallistic) {
        time += dt;
        position = GetBallisticPosition(time);
        // The mean velocity over the step, not the speed at its end, because the body must land on
        // the next path point. From 5 upwards with dt 0.1 the rise is 0.45095, so the velocity is
        // 4.5095, while the speed at the end would be 4.019.
        velocity = PathScale(PathSub(position, previousPosition), 1.0f / dt);
    } else if (mode == kModeHoming) {
        // A working copy that is written back below, all but previous, which the common end of
        // this method sets from the new position.
        CHomingState flight{freeArc, homingArc, targetOffset, previousPosition, time};
        StepHoming(flight, dt, position, velocity);
        freeArc = flight.freeArc;
        homingArc = flight.homingArc;
        targetOffset = flight.targetOffset;
        time = flight.time;
    } else {
        return;
    }
    position.w = 1.0f;
    velocity.w = 0.0f;
    flightVelocity = velocity;
    previousPosition = position;
}

void CObjectHurledBehavior::Update(oxPhysController* controller, uint32_t phase, const oxPhysStepInfo& step,
                                   uint32_t) {
    // Only phase 0 of the body taken in Begin counts. After a strike the flight stands still until
    // Manage has reported it.
    if (phase != 0 || !controller || controller != driven || struck) return;
    // Must be read before StepFlight, which overwrites previousPosition with the step's end.
    const Vec4 from = previousPosition;
    StepFlight(step.stepTime);
    if (!(step.stepTime > 0.0f)) return;
    // A keyframed body meets nothing that does not move: the step's segment is cast for what it strikes.
    CPathPredictResult hit;
    if (CastSegment(from, previousPosition, hit)) {
        struck = true;
        strike = hit;
        // The body is held at the start of the segment, on the near side of what it struck.
        // flightVelocity keeps its value, as the contact and End both need it.
        controller->SetPosition(from);
        controller->SetLinearVelocity({0, 0, 0, 0});
        return;
    }
    // The body is where the last step put it; its velocity takes it to the path's next point.
    controller->SetPosition(from);
    controller->SetLinearVelocity(flightVelocity);
    controller->WakeUp();
}

void CObjectHurledBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    BeginCommon(previous, startState, arguments);
    struck = false;
    // Stays null when there is no body or its hook is taken; Update and the long flight limit in
    // Manage then do nothing.
    driven = nullptr;
    CInventoryObject* object = Object();
    oxPhysController* body = owner ? owner->body : nullptr;
    if (!object || !body) {
        ObjectLog().Message("Inventory object %s: thrown without a body, nothing flies\n",
                            HurledName(object));
        LogBegun();
        return;
    }
    // Quality and motion type are read before the change to keyframed, since End puts these values
    // back.
    savedQualityFlight = body->GetQuality();
    savedMotion = int32_t(body->GetMotionType());
    if (!body->IsInWorld(oxPhysController::ManagerWorld()))
        if (kit::World* world = oxPhysController::ManagerWorld()) body->AddToWorld(world);
    // A keyframed body moves by the velocity it is given and is not pushed by gravity or
    // collisions, so it keeps to the computed path.
    body->SetMotionType(kPhysMotionKeyframed);
    body->SetLinearVelocity({0, 0, 0, 0});
    body->SetAngularVelocity({0, 0, 0, 0});
    // A body has a single hook. One that is already taken is left to its holder, and driven
    // records that this flight owns it.
    if (!body->updateHook) {
        body->updateHook = this;
        driven = body;
    } else {
        ObjectLog().Error(
            "Inventory object %s: its body is stepped by another system, the throw cannot drive "
            "it\n",
            HurledName(object));
    }
    // Tested first so that the shared listener is not added twice.
    if (!body->HasListener(&g_ObjectContactListener)) body->AddListener(&g_ObjectContactListener);
    // Paired with AllowDeactivation in End.
    body->PreventDeactivation();
    // At time 0 this is simply the launch point, so it serves homing throws too.
    const Vec4 start = GetBallisticPosition(0.0f);
    body->SetPosition({start.x, start.y, start.z, 1.0f});
    // A homing throw waits at rest until the first Update gives it a velocity.
    if (mode == kModeBallistic) body->SetLinearVelocity(startVelocity);
    body->WakeUp();
    Mat44 at = owner->worldMatrix;
    // Replaces the translation alone, so the entity keeps its rotation and starts where the body
    // does.
    at.r[3] = {start.x, start.y, start.z, 1.0f};
    owner->SetMatrix(at, false);
    if (exemptEntity) owner->IgnoreCollisionWith(*exemptEntity, 0);
    LogBegun();
}

void CObjectHurledBehavior::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    oxPhysController* body = owner ? owner->body : nullptr;
    if (body) {
        // The hook is cleared only if it is still this behaviour's own; another system's hook
        // stays in place.
        if (driven && body->updateHook == this) body->updateHook = nullptr;
        body->RemoveListener(&g_ObjectContactListener);
        // A negative value means that Begin saved no motion type. The type goes back before the
        // velocity is set below, so that the velocity acts on the body in its normal motion.
        if (savedMotion >= 0) body->SetMotionType(uint32_t(savedMotion));
        body->SetQuality(savedQualityFlight);
        body->AllowDeactivation();
        // It flies on from where it struck with the flight's velocity, now a free body.
        body->SetLinearVelocity(flightVelocity);
        body->WakeUp();
        if (exemptEntity && owner) owner->RestoreCollisionWith(*exemptEntity, 0);
    }
    driven = nullptr;
    savedMotion = -1;
    struck = false;
    // The launch is used up: another flight needs a new call of a launch setter.
    mode = kModeNone;
    CActorBehavior::End(next);
}

void CObjectHurledBehavior::Manage() {
    CObjectBehavior::Manage();
    CInventoryObject* object = Object();
    if (!object) return;
    if (driven && !struck && g_GameConfig.Debug.LogHeroStates) {
        Vec4 at{};
        driven->GetPosition(at);
        ObjectLog().Message("Inventory object %s: hurled %.3f s at (%.3f, %.3f, %.3f)\n", HurledName(object),
                            time, at.x, at.y, at.z);
    }
    if (struck) {
        // Cleared before the contact is reported, so that one strike is passed on once.
        struck = false;
        CInventoryObject::CContact contact;
        contact.velocity = flightVelocity;
        contact.point = strike.point;
        contact.normal = strike.normal;
        contact.otherBody = strike.owner.controller;
        contact.otherOwner =
            strike.owner.controller ? static_cast<CEntity*>(strike.owner.controller->ownerEntity) : nullptr;
        ObjectLog().Message("Inventory object %s: hurled, struck at (%.2f, %.2f, %.2f) after %.3f s\n",
                            HurledName(object), strike.point.x, strike.point.y, strike.point.z, time);
        object->OnContact(contact);
        // The contact may have ended this behaviour, so neither the flight limit nor the preview
        // is handled after it.
        return;
    }
    // A throw into the void (nothing under the path) would be driven down for ever: after a long flight
    // the body falls free under the static behaviour.
    if (driven && time > kLongestFlight) {
        ObjectLog().Message("Inventory object %s: hurled %.1f s without striking anything, let fall\n",
                            HurledName(object), time);
        object->SetBehaviorByCode(object->GetStaticBehaviorCode(), -1);
        return;
    }
    if (state == 0 && preview) UpdatePathPreview(time);
}

int32_t CObjectHurledBehavior::HandleObjectEvent(CEntity* sender, CMsgObjectEvent& message) {
    if (message.code != kObjectEventContact) return CObjectBehavior::HandleObjectEvent(sender, message);
    CInventoryObject* object = Object();
    // A contact that arrives after the object has left this behaviour must not switch it again.
    if (!object || object->RunningBehaviorCode() != s_ClassDesc.code) return 0;
    const auto* contact = static_cast<const CInventoryObject::CContact*>(message.datum);
    // The contact filter: the object's own body and the thrower do not end the flight.
    if (contact && HurledContactIgnored(object->body, exemptEntity, contact->otherBody, contact->otherOwner))
        return 1;
    const uint32_t sticky = object->GetStickyBehaviorCode();
    const bool hasSticky = BehaviorWorld().FindSystemBehavior(object, sticky) != nullptr;
    // Here struck is the entity that was hit, not the member flag of that name. It is null for
    // hits without an owner.
    const CEntity* struck = contact ? contact->otherOwner : nullptr;
    // An event without contact data gives 0, so the object falls under the static behaviour.
    const int32_t outcome = contact ? HurledContactOutcome(object->objectFlags, struck != nullptr,
                                                           struck ? struck->options : 0, hasSticky)
                                    : 0;
    if (outcome == 1) {
        // The sticky behaviour learns where it holds before it begins.
        if (auto* stick =
                dynamic_cast<CObjectStickyBehavior*>(BehaviorWorld().FindSystemBehavior(object, sticky)))
            stick->StickTo(*contact);
        // If the sticky behaviour does not start, control goes on to the static one, so the object
        // does not stay in a flight that has ended.
        if (object->SetBehaviorByCode(sticky, -1)) return 1;
    }
    object->SetBehaviorByCode(object->GetStaticBehaviorCode(), -1);
    return 0;
}
