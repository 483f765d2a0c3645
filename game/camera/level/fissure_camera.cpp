/*
 * Turns the hero's ride along a fissure into a camera view, frame by frame. Evaluate reads the
 * ride's phase, lets BlendConfigs mix the configurations, and builds two look frames: a pivot
 * frame from the ride's position toward a point along the fissure, which places the eye, and a
 * view frame from that eye to the target. Both pass through ClampLookFrame and TurnFrameTowards,
 * whose kept directions carry over between frames. A blocked eye feeds back: PlaceEye then
 * overwrites the applied configuration and restarts the hold that BlendConfigs times. Load and
 * Init must run first, and OnBecomeCurrent seeds the directions.
 */
#include "game/camera/level/fissure_camera.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/camera/camera_context.h"
#include "game/camera/camera_manager.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/hashes.h"
#include "game/objects/motions/curve.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"

CCameraClassDesc CFissureCamera::s_ClassDesc =
    CameraClassDescOf<CFissureCamera>(MakeClassCode("_CRF"), &g_CameraManager, &CCamera::s_ClassDesc, 0x20);

namespace {

// The order follows EConfig, because Load uses one index for both the key and the configs slot.
constexpr const char* kConfigKeys[CFissureCamera::kConfigCount] = {"NormalConfig",      "ChangePlaneConfig",
                                                                   "PrepareLeftConfig", "PrepareRightConfig",
                                                                   "CatchLeftConfig",   "CatchRightConfig"};

constexpr float kQuarterPi = 0.785398f;
constexpr float kTenDegreesPerSecond = 0.174533f;
constexpr float kPitchLimit = 0.2617994f;

const CFissureCamConfig kDefaultConfig;

CFissureCamConfig* ReadConfig(CResourceBank* bank, const oxXMBNode& node) {
    void* block = ObjectBanks().ArenaAlloc(bank, sizeof(CFissureCamConfig) + 16);
    if (!block) return nullptr;
    // The 16 spare bytes leave room to round the address up to a multiple of 16: a block at 0x1008
    // gives 0x1010.
    auto address = (reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t(15);
    auto* c = new (reinterpret_cast<void*>(address)) CFissureCamConfig();
    oxXMBNode record = node;
    if (record.GetArraySize() > 0) record = record.GetArrayItem(0);
    c->distanceToTarget = XmbReadFloat(record, "DistanceToTargetInFissure", 7.0f);
    c->targetFront = XmbReadFloat(record, "TargetOffsetFront", 0.0f);
    c->targetLeft = XmbReadFloat(record, "TargetOffsetleft", 0.0f);
    c->targetUp = XmbReadFloat(record, "TargetOffsetUp", 0.0f);
    c->cameraFront = XmbReadFloat(record, "CameraOffsetFront", 0.0f);
    c->cameraLeft = XmbReadFloat(record, "CameraOffsetLeft", 0.0f);
    c->cameraUp = XmbReadFloat(record, "CameraOffsetUp", 0.0f);
    c->pivotLeft = XmbReadFloat(record, "PivotOffsetLeft", 0.0f);
    c->pivotRight = XmbReadFloat(record, "PivotOffsetRight", 0.0f);
    c->maxAngle = XmbReadFloat(record, "MaxAngle", 45.0f) * kDegreesToRadians;
    c->maxTilt = XmbReadFloat(record, "MaxAngleTilt", 25.0f) * kDegreesToRadians;
    return c;
}

const CCurve* FindCurve(CResourceBank* bank, uint64_t id) {
    if (!id) return nullptr;
    constexpr size_t kCurveTable = static_cast<size_t>(TypeTableIndex("Curve"));
    return dynamic_cast<const CCurve*>(CResourceBank::FindTypeObject(bank, kCurveTable, id));
}

Vec4 AsDirection(const Vec4& v) {
    return {v.x, v.y, v.z, 0.0f};
}

Vec4 AsPoint(const Vec4& v) {
    return {v.x, v.y, v.z, 1.0f};
}

float LengthXYZ(const Vec4& v) {
    return SqrtF(Vec4DotXYZ(v, v));
}

// The angle from a to b about the unit axis, signed by the axis.
float SignedAngle(const Vec4& a, const Vec4& b, const Vec4& axis) {
    // Both arguments of atan2 scale with the lengths of a and b, so these need not be unit
    // vectors. From x to y about z the result is atan2(1, 0), or +90 degrees; from y to x it is
    // -90.
    return std::atan2(Vec4DotXYZ(Vec3Cross(a, b), axis), Vec4DotXYZ(a, b));
}

// v turned about the unit axis by the angle.
Vec4 Rotated(const Vec4& v, const Vec4& axis, float angle) {
    const float c = CosF(angle), s = SinF(angle);
    const Vec4 cross = Vec3Cross(axis, v);
    const float along = Vec4DotXYZ(axis, v) * (1.0f - c);
    return AsDirection(Vec4Add(Vec4Add(Vec4Scale(v, c), Vec4Scale(cross, s)), Vec4Scale(axis, along)));
}

Vec4 OffsetInFrame(const Mat44& m, float left, float up, float front) {
    return Vec4Add(Vec4Add(Vec4Scale(AsDirection(m.r[0]), left), Vec4Scale(AsDirection(m.r[1]), up)),
                   Vec4Scale(AsDirection(m.r[2]), front));
}

}  // namespace

// The weight is not clamped here; BlendConfigs keeps it between 0 and 1. Distances 7 and 5 at
// weight 0.25 give 6.5. A field added to the structure needs a line here too, or each blend sets
// it back to its default.
CFissureCamConfig BlendFissureConfigs(const CFissureCamConfig& a, const CFissureCamConfig& b, float w) {
    auto mix = [w](float x, float y) { return x * (1.0f - w) + y * w; };
    CFissureCamConfig c;
    c.distanceToTarget = mix(a.distanceToTarget, b.distanceToTarget);
    c.targetFront = mix(a.targetFront, b.targetFront);
    c.targetLeft = mix(a.targetLeft, b.targetLeft);
    c.targetUp = mix(a.targetUp, b.targetUp);
    c.cameraFront = mix(a.cameraFront, b.cameraFront);
    c.cameraLeft = mix(a.cameraLeft, b.cameraLeft);
    c.cameraUp = mix(a.cameraUp, b.cameraUp);
    c.pivotLeft = mix(a.pivotLeft, b.pivotLeft);
    c.pivotRight = mix(a.pivotRight, b.pivotRight);
    c.maxAngle = mix(a.maxAngle, b.maxAngle);
    c.maxTilt = mix(a.maxTilt, b.maxTilt);
    return c;
}

// ---- Entity operations ------------------------------------------------------------------------------------

void CFissureCamera::Load(CResourceBank* owner, const oxXMBNode& node) {
    CCamera::Load(owner, node);
    targetId = ReadPropertyU64(node, "Target");
    rotationSpeedId = ReadPropertyU64(node, "RotationSpeed");
    tiltSpeedId = ReadPropertyU64(node, "TiltSpeed");
    pivotMoveId = ReadPropertyU64(node, "PivotMove");
    for (int32_t i = 0; i < kConfigCount; ++i)
        configs[i] = ReadConfig(owner, node.GetChildByName(kConfigKeys[i]));
    if (!sphere) sphere = kit::CreateSphere(kSphereRadius);
}

void CFissureCamera::ClearRuntime() {
    // The records lie in the bank's arena, so their pointers are dropped without a delete, while
    // the reference-counted sphere has to be released.
    for (CFissureCamConfig*& c : configs)
        c = nullptr;
    if (sphere) sphere->RemoveReference();
    sphere = nullptr;
    CCamera::ClearRuntime();
}

// Leaves no hold running: a timer of 0.7 gives BlendConfigs a weight of 1 for the switched
// configuration. With kNoConfig selected, the next BlendConfigs call sees a change and blends from
// the normal configuration. Zero directions make TurnFrameTowards pass its frame through
// unsmoothed until OnBecomeCurrent sets them.
void CFissureCamera::RuntimeResetFissure() {
    roll = 0.0f;
    switchTimer = 0.0f;
    holdTimer = 0.7f;
    planeState = 0;
    planeChange = false;
    pivotDirection = previousPivotDirection = viewDirection = previousViewDirection = {0, 0, 0, 0};
    applied = start = switched = blendStart = Config(kNormal);
    selected = kNoConfig;
}

void CFissureCamera::Init() {
    CCamera::Init();
    RuntimeResetFissure();
    target = targetId ? BehaviorWorld().FindEntity(bank, targetId) : nullptr;
    if (targetId && !target)
        ObjectLog().Error("Camera %s: entity %016llX it follows is not in its bank\n", name,
                          static_cast<unsigned long long>(targetId));
    rotationSpeed = FindCurve(bank, rotationSpeedId);
    pivotMove = FindCurve(bank, pivotMoveId);
    tiltSpeed = FindCurve(bank, tiltSpeedId);
}

void CFissureCamera::Reset() {
    CCamera::Reset();
    RuntimeResetFissure();
}

void CFissureCamera::Term() {
    // The ids go as well as the pointers, so a later Init finds the target and curves only after
    // Load has read the ids again.
    targetId = rotationSpeedId = tiltSpeedId = pivotMoveId = 0;
    target = nullptr;
    rotationSpeed = tiltSpeed = pivotMove = nullptr;
    CCamera::Term();
}

const CFissureCamConfig& CFissureCamera::Config(int32_t index) const {
    // Checks the index and the slot, so kNoConfig (-1) or a record that could not be allocated
    // yields the defaults and callers need no null test.
    return index >= 0 && index < kConfigCount && configs[index] ? *configs[index] : kDefaultConfig;
}

// ---- The ride -------------------------------------------------------------------------------------------

const CHeroFissureRide* CFissureCamera::Ride() const {
    const CCameraHero& hero = CameraHero();
    return target && hero.IsHero(target) ? hero.FissureRide() : nullptr;
}

int32_t CFissureCamera::SelectConfig() const {
    // The tests run in order of priority: a plane change wins over a catch, and a catch over the
    // sideways position. Evaluate has to set planeChange before BlendConfigs calls this.
    if (planeChange) return kChangePlane;
    const CHeroFissureRide* ride = Ride();
    if (!ride) return kNormal;
    const int32_t state = ride->State(), animation = ride->LayerAnimation();
    if (state == 3 || state == 4) {
        if (animation == 1503 || animation == 1505) return kCatchLeft;
        if (animation == 1504 || animation == 1506) return kCatchRight;
    }
    const float lateral = ride->Lateral();
    if (lateral > 0.5f) return kPrepareLeft;
    if (lateral < -0.5f) return kPrepareRight;
    return kNormal;
}

// Two blends follow each other: switched moves from blendStart to the selected configuration, and
// applied moves from start, which holds the offsets PlaceEye found at a hit, to switched.
void CFissureCamera::BlendConfigs(float dt) {
    const int32_t wanted = SelectConfig();
    if (wanted != selected) {
        // Starting from the current mix, not from the old configuration, avoids a jump when the
        // selection changes in mid-blend.
        blendStart = switched;
        selected = wanted;
        switchTimer = 0.0f;
    }
    switchTimer += dt;
    switched = BlendFissureConfigs(blendStart, Config(selected), std::min(1.0f, switchTimer * 2.0f));
    holdTimer += dt;
    // Below 0.5 s, applied stays as PlaceEye set it. Then the weight climbs from 0 to 1 within 0.2
    // s: a timer of 0.6 gives 0.5. The cap of 0.7 keeps the weight from passing 1.
    if (holdTimer >= 0.5f) {
        holdTimer = std::min(holdTimer, 0.7f);
        applied = BlendFissureConfigs(start, switched, (holdTimer - 0.5f) * 5.0f);
    }
}

Vec4 CFissureCamera::TargetPoint() const {
    if (!target) return {0, 0, 0, 1};
    const CCameraHero& hero = CameraHero();
    if (!hero.IsHero(target)) return AsPoint(target->worldMatrix.r[3]);
    Vec4 point = AsPoint(hero.CameraReferencePoint());
    if (const CHeroFissureRide* ride = hero.FissureRide()) {
        Vec4 along;
        if (ride->PointAlong(applied.distanceToTarget, along)) point = AsPoint(along);
    }
    return point;
}

Mat44 CFissureCamera::TargetFrame() const {
    if (!target) return worldMatrix;
    const CCameraHero& hero = CameraHero();
    if (!hero.IsHero(target)) return target->worldMatrix;
    if (const CHeroFissureRide* ride = hero.FissureRide()) return ride->Frame();
    Mat44 frame = target->worldMatrix;
    frame.r[3] = AsPoint(hero.CameraReferencePoint());
    return frame;
}

// ---- The view ------------------------------------------------------------------------------------------

bool CFissureCamera::BuildLookFrame(const Vec4& from, const Vec4& to, const Mat44& upFrame, Mat44& out) {
    const Vec4 d = AsDirection(Vec4SubXYZ(to, from));
    // Coinciding points give a zero vector that cannot be normalized. On failure out is left
    // untouched.
    if (Vec4DotXYZ(d, d) <= 0.0f) return false;
    const Vec4 front = Vec4NormalizedCopy(d);
    // 0.999 is the cosine of about 2.6 degrees; any closer to the up axis, the side axis would be
    // poorly defined.
    if (FabsF(Vec4DotXYZ(AsDirection(upFrame.r[1]), front)) >= 0.999f) return false;
    out = BuildFrameFromAxes(AsDirection(upFrame.r[1]), front, AsPoint(from), true);
    return true;
}

// Splits the front into a heading around the up axis and a pitch toward it, limits each, and
// builds the frame again from the two. With a maxAngle of 45 degrees, a front 60 degrees to the
// side and 20 degrees up comes out at 45 and 15.
void CFissureCamera::ClampLookFrame(Mat44& frame, const Vec4& referenceFront, const Vec4& referenceUp) const {
    const Vec4 up = Vec4NormalizedCopy(AsDirection(referenceUp));
    const Vec4 front = AsDirection(frame.r[2]);
    Vec4 flat = Vec4Sub(front, Vec4Scale(up, Vec4DotXYZ(front, up)));
    Vec4 reference = Vec4Sub(AsDirection(referenceFront), Vec4Scale(up, Vec4DotXYZ(referenceFront, up)));
    // A front or reference along the up axis has no heading to measure, so the frame is left as it
    // came.
    if (LengthXYZ(flat) < 1e-6f || LengthXYZ(reference) < 1e-6f) return;
    flat = Vec4NormalizedCopy(flat);
    reference = Vec4NormalizedCopy(reference);
    const float heading = std::clamp(SignedAngle(reference, flat, up), -applied.maxAngle, applied.maxAngle);
    const Vec4 horizontal = Rotated(reference, up, heading);
    const float pitch = std::clamp(std::atan2(Vec4DotXYZ(front, up), Vec4DotXYZ(front, horizontal)),
                                   -kPitchLimit, kPitchLimit);
    const Vec4 clamped = Vec4Add(Vec4Scale(horizontal, CosF(pitch)), Vec4Scale(up, SinF(pitch)));
    frame = BuildFrameFromAxes(up, clamped, AsPoint(frame.r[3]), true);
}

// The direction kept from earlier frames turns by a limited angle toward the wanted front, and the
// frame is then rebuilt around it at the same position, so the view lags instead of snapping.
void CFissureCamera::TurnFrameTowards(Mat44& frame, Vec4& direction, Vec4& previous, float dt) const {
    const Vec4 front = AsDirection(frame.r[2]);
    const bool parallel = LengthXYZ(Vec3Cross(direction, front)) < 0.001f;
    if (parallel && LengthXYZ(Vec3Cross(previous, front)) < 0.001f) return;
    float speed = 3.1415927f;
    if (rotationSpeed) {
        // The angle left to turn, capped at 45 degrees and scaled by 4/pi, reads the curve from 0
        // to 1. At 22.5 degrees the input is 0.5; a curve value of 0.25 there gives 1.57 rad/s.
        // The inner clamp keeps rounding from handing acos a value beyond 1, which would yield
        // NaN.
        const float a =
            std::clamp(std::acos(std::clamp(Vec4DotXYZ(direction, front), -1.0f, 1.0f)), 0.0f, kQuarterPi);
        const float y = rotationSpeed->EvaluateAt(a * 1.2732395f);
        speed = y <= 0.0f ? 0.0f : (y >= 1.0f ? 6.2831853f : y * 6.2831853f);
    }
    const float v = TargetSpeed();
    // A slow target makes the camera turn slowly: 0.1 of the speed at rest, 0.55 at a target speed
    // of 5, all of it from 10.
    const float factor = v <= 0.0f ? 0.1f : (v >= 10.0f ? 1.0f : 0.1f + 0.09f * v);
    previous = direction;
    if (LengthXYZ(direction) < 1e-6f) {
        direction = front;
    } else if (parallel) {
        if (Vec4DotXYZ(direction, front) < 0.0f) {
            // Opposite: turn about the frame's up.
            RotateTowardsByAngleInPlane(direction, front, AsDirection(frame.r[1]), factor * speed, 0, dt);
        }
    } else {
        const Vec4 normal = Vec4NormalizedCopy(Vec3Cross(direction, front));
        RotateTowardsByAngleInPlane(direction, front, normal, factor * speed, 0, dt);
    }
    direction = AsDirection(direction);
    frame = BuildFrameFromAxes(AsDirection(frame.r[1]), direction, AsPoint(frame.r[3]), true);
}

bool CFissureCamera::SweepSphere(const Vec4& from, const Vec4& to, Vec4& out) const {
    // Written first, so that each early return hands back the unblocked end point. Evaluate passes
    // one vector as both to and out, so to has to be read before the hit is stored.
    out = to;
    if (!sphere || !oxPhysController::ManagerWorld() || LengthXYZ(Vec4SubXYZ(to, from)) <= 0.0f) return false;
    CPhysicsCastQuery query;
    query.SetShape(sphere);
    Mat44 at = kMat44Identity;
    at.r[3] = AsPoint(from);
    query.SetTransform(at);
    query.SetDirectionTo(at, AsPoint(to));
    query.layer = kSweepLayer;
    CQueryResult hit;
    if (!query.GetClosestHit(nullptr, &hit, CPhysicsCastQuery::kCastOnly)) return false;
    out = AsPoint(hit.position);
    return true;
}

// Tests the eye that switched asks for, not applied, so a hold does not hide whether the way is
// still blocked. With 2 wanted on the left and a hit at 1.2, the eye stays at 1.2 for 0.5 s and
// has moved to 1.6 after 0.6 s.
Vec4 CFissureCamera::PlaceEye(const Vec4& point, const Mat44& frame) {
    const Vec4 candidate = AsPoint(
        Vec4Add(point, OffsetInFrame(frame, switched.cameraLeft, switched.cameraUp, switched.cameraFront)));
    Vec4 hit;
    if (SweepSphere(AsPoint(frame.r[3]), candidate, hit)) {
        // These offsets are measured from the frame's origin but added to point below, so callers
        // must pass that same origin as point.
        const Vec4 local = AsDirection(Vec4SubXYZ(hit, frame.r[3]));
        start = switched;
        start.cameraLeft = Vec4DotXYZ(local, AsDirection(frame.r[0]));
        start.cameraUp = Vec4DotXYZ(local, AsDirection(frame.r[1]));
        start.cameraFront = Vec4DotXYZ(local, AsDirection(frame.r[2]));
        applied = start;
        holdTimer = 0.0f;
    }
    return AsPoint(
        Vec4Add(point, OffsetInFrame(frame, applied.cameraLeft, applied.cameraUp, applied.cameraFront)));
}

float CFissureCamera::TargetSpeed() const {
    return target ? LengthXYZ(target->GetLinearVelocity()) : 0.0f;
}

void CFissureCamera::OnBecomeCurrent(CCamera* previous, bool queued, float blend) {
    RuntimeResetFissure();
    Vec4 t = TargetPoint();
    const Mat44 f = TargetFrame();
    // The ride's own front serves if a look frame cannot be built. Seeding current and previous
    // alike keeps the camera from turning in from an old direction.
    pivotDirection = previousPivotDirection = viewDirection = previousViewDirection = AsDirection(f.r[2]);
    Mat44 pivot;
    if (BuildLookFrame(f.r[3], t, f, pivot)) {
        pivotDirection = previousPivotDirection = viewDirection = previousViewDirection =
            AsDirection(pivot.r[2]);
        t = AsPoint(
            Vec4Add(t, OffsetInFrame(pivot, applied.targetLeft, applied.targetUp, applied.targetFront)));
        const Vec4 eye = PlaceEye(AsPoint(f.r[3]), pivot);
        Mat44 view;
        if (BuildLookFrame(eye, t, f, view)) viewDirection = previousViewDirection = AsDirection(view.r[2]);
    }
    CCamera::OnBecomeCurrent(previous, queued, blend);
}

void CFissureCamera::AimVideoSetup() {
    if (!target || !record.videoSetup || !CameraHero().IsHero(target)) return;
    const CHeroFissureRide* ride = CameraHero().FissureRide();
    CEntity* fissure = ride ? ride->Fissure() : nullptr;
    CameraVideoSetups().SetEntitySlots(record.videoSetup, fissure ? fissure : target);
}

void CFissureCamera::Evaluate() {
    const float dt = GameFrameTime();
    const CHeroFissureRide* ride = Ride();
    if (ride) {
        // A side other than 0 or 1, or a phase outside 0 to 2, keeps the last plane state.
        switch (ride->Phase()) {
            case 0:
                planeState = 0;
                break;
            case 1:
                if (ride->Side() == 0) planeState = 1;
                if (ride->Side() == 1) planeState = 2;
                break;
            case 2:
                planeState = 3;
                break;
            default:
                break;
        }
    } else {
        planeState = 0;
    }
    planeChange = planeState >= 1 && planeState <= 3;
    BlendConfigs(dt);
    Vec4 t = TargetPoint();
    const Mat44 f = TargetFrame();

    // A lambda, so that an early return gives up only this frame's view while AimVideoSetup and
    // CCamera::Evaluate still run.
    auto evaluate = [&] {
        if (!ride || (ride->State() == 13 && ride->ActiveLayerProgress() > 0.5f)) return;
        const Vec4 up = AsDirection(f.r[1]), front = AsDirection(f.r[2]);
        Mat44 pivot;
        if (!BuildLookFrame(f.r[3], t, f, pivot)) return;
        ClampLookFrame(pivot, front, up);
        TurnFrameTowards(pivot, pivotDirection, previousPivotDirection, dt);
        t = AsPoint(
            Vec4Add(t, OffsetInFrame(pivot, applied.targetLeft, applied.targetUp, applied.targetFront)));
        SweepSphere(AsPoint(f.r[3]), t, t);
        const Vec4 eye = PlaceEye(AsPoint(f.r[3]), pivot);
        Mat44 view;
        if (!BuildLookFrame(eye, t, f, view)) return;
        ClampLookFrame(view, front, up);
        previousViewDirection = viewDirection;
        // TurnFrameTowards changes viewDirection in place; the copy lets the roll measure how far
        // the view turned this frame.
        const Vec4 before = viewDirection;
        TurnFrameTowards(view, viewDirection, previousViewDirection, dt);

        // Roll into fast turns, back to level otherwise and during a plane change.
        const float a = SignedAngle(before, viewDirection, up);
        const float rate = dt > 0.0f ? FabsF(a) / dt : 0.0f;
        float rollTarget = 0.0f;
        if (rate > kTenDegreesPerSecond && !planeChange) {
            // Runs from 0 at 10 degrees per second to 1 at 45. Turning at 27.5 with a maxTilt of
            // 25 degrees asks for a roll of 12.5 degrees, with the sign opposite to the turn.
            const float u =
                std::clamp((rate - kTenDegreesPerSecond) / (kQuarterPi - kTenDegreesPerSecond), 0.0f, 1.0f);
            rollTarget = (a > 0.0f ? -1.0f : 1.0f) * u * applied.maxTilt;
        }
        float speed = kQuarterPi;
        if (tiltSpeed) {
            // The remainder wraps the difference into -pi to pi, the shorter way round. The curve
            // allows up to 90 degrees per second; without one the roll moves at 45.
            const float difference = FabsF(std::remainder(rollTarget - roll, 6.2831853f));
            speed = std::clamp(tiltSpeed->EvaluateAt(difference / kQuarterPi), 0.0f, 1.0f) * 1.5707963f;
        }
        const float step = speed * dt;
        roll = rollTarget > roll ? std::min(roll + step, rollTarget) : std::max(roll - step, rollTarget);
        if (roll != 0.0f) {
            // Turning just the side and up rows leaves the front alone, and viewDirection, already
            // stored, stays free of roll.
            const Vec4 axis = AsDirection(view.r[2]);
            view.r[0] = Rotated(AsDirection(view.r[0]), axis, roll);
            view.r[1] = Rotated(AsDirection(view.r[1]), axis, roll);
        }

        // The noise follows the hero's speed, and fades as the view rolls.
        const float v = TargetSpeed();
        // No noise up to a speed of 1, full noise from 6; 3.5 gives 0.5. A roll of half maxTilt
        // halves that again to 0.25.
        const float fast = v <= 1.0f ? 0.0f : (v < 6.0f ? (v - 1.0f) * 0.2f : 1.0f);
        const float level =
            applied.maxTilt <= 0.0f ? 1.0f : 1.0f - std::min(1.0f, FabsF(roll / applied.maxTilt));
        SetNoiseIntensity(fast * level, 0);

        view.r[3] = eye;
        SetMatrix(view, false);
    };
    evaluate();
    AimVideoSetup();
    CCamera::Evaluate();
}
