/*
 * Places the following camera each frame: it eases a direction toward the entity's facing, backs
 * off along it from a point on the entity, then applies offsets, collision tests and look angles.
 * CCameraGameConfig::Update drives this by blending the active configuration, picking a speed
 * state and turning that state into a signed timer from which distance, angles and field of view
 * are read. Activate chooses the view and timer the follow starts from. CGameCamera holds the
 * followed entity and the extra targets, and finds the behaviour that moves it. Several free
 * functions act on the camera that Load last stored in s_gameCamera and do nothing without one.
 */
#include "game/camera/game/game_camera.h"

#include <algorithm>
#include <cmath>

#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/camera/camera_context.h"
#include "game/camera/camera_manager.h"
#include "game/camera/cinematic_camera.h"
#include "game/camera/game/subjective_camera.h"
#include "game/camera/level/target_path_camera.h"
#include "game/core/config/game_config.h"
#include "game/core/input/input_config.h"
#include "game/core/progress/options.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity_links.h"
#include "game/objects/hashes.h"
#include "game/objects/motions/curve.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_controller.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"

namespace {

constexpr float kPiF = 3.1415927f;
constexpr float kHalfPi = 1.5707963f;
constexpr float kThreeQuarterPi = 2.3561945f;
constexpr float kTwoPi = 6.2831853f;
constexpr float kTenDegrees = 0.17453293f;
constexpr uint32_t kGameCameraInitialised = 0x80000000u;

// State flags of the seven states in the low word of the flag word, with the stored-table marker in its
// high word (the state queries ignore the marker).
constexpr uint64_t kStoredMarker = uint64_t(0x40000000u) << 32;
// Indexed by state number. Bits 0x01, 0x02 and 0x04 mark rest, low and high velocity, 0x08 is
// added for the far variant of each, and 0x10 belongs to look-at only. A far state is its near
// state plus 3, which UpdateVelocityState relies on, so the order must stay.
constexpr CBehaviorStateRecord kFollowStates[7] = {
    {0, kStoredMarker | 0x01}, {0, kStoredMarker | 0x02}, {0, kStoredMarker | 0x04},
    {0, kStoredMarker | 0x09}, {0, kStoredMarker | 0x0a}, {0, kStoredMarker | 0x0c},
    {0, kStoredMarker | 0x10},
};

// The one camera the parameterless functions work on. The latest Load takes it over; the
// destructor and ClearRuntime drop it only if it still points at the object being cleared.
CGameCamera* s_gameCamera = nullptr;

Vec4 Dir(const Vec4& v) {
    return {v.x, v.y, v.z, 0.0f};
}
Vec4 Pos(const Vec4& v) {
    return {v.x, v.y, v.z, 1.0f};
}
float Len(const Vec4& v) {
    return SqrtF(Vec4DotXYZ(v, v));
}
// Rotation by the axis-angle formula, so the axis must have unit length. A positive angle moves v
// toward axis x v: (0,0,1) about (1,0,0) by 90 degrees gives (0,-1,0). The w component comes out
// 0.
Vec4 TurnedAbout(const Vec4& v, const Vec4& axis, float angle) {
    const float c = CosF(angle), s = SinF(angle);
    return Dir(Vec4Add(Vec4Add(Vec4Scale(v, c), Vec4Scale(Vec3Cross(axis, v), s)),
                       Vec4Scale(axis, Vec4DotXYZ(axis, v) * (1.0f - c))));
}

// a for t <= 0, b for t >= 1, else the straight line.
float Lerp(float a, float b, float t) {
    if (t <= 0.0f || a == b) return a;
    if (t >= 1.0f) return b;
    return a + (b - a) * t;
}

// 0 at p, 1 at q, clamped; either order.
float Ramp(float x, float p, float q) {
    // Equal ends would divide by zero below, so they make a hard step at p. With the ends
    // reversed, as in p = 10 and q = 5, x = 6 gives (6 - 10) / (5 - 10) = 0.8.
    if (p == q) return x >= q ? 1.0f : 0.0f;
    if (q > p) {
        if (x <= p) return 0.0f;
        if (x >= q) return 1.0f;
    } else {
        if (x >= p) return 0.0f;
        if (x <= q) return 1.0f;
    }
    return (x - p) / (q - p);
}

// x toward y by rate x dt, landing on y.
float Approach(float x, float y, float rate, float dt) {
    // The rate is per second, so the result doesn't depend on the frame rate. The min and max
    // below stop a long frame from stepping past y.
    const float step = rate * dt;
    return x < y ? std::min(x + step, y) : std::max(x - step, y);
}

const CCurve* FindCurve(CResourceBank* bank, uint64_t id) {
    // Id 0 means no curve is configured. The users of the curves test for null and fall back to
    // built-in values.
    if (!id) return nullptr;
    constexpr size_t kCurveTable = static_cast<size_t>(TypeTableIndex("Curve"));
    return dynamic_cast<const CCurve*>(CResourceBank::FindTypeObject(bank, kCurveTable, id));
}

bool IsActor(const CEntity* entity) {
    return entity && (entity->KindMask() & kEntityKindActor) != 0;
}

// An actor whose running behaviour is in a state flagged as still: the follow treats it as at rest
// whatever its speed, and frames it along its own facing when the camera takes over.
bool IsStillActor(const CEntity* entity) {
    return IsActor(entity) && entity->runningBehavior && entity->runningBehavior->CurrentStateHasFlags(0x01);
}

// A followed hero whose running behaviour is in a state flagged for look-at only keeps the camera turning
// toward him from where it stands; other actors have no such state.
constexpr uint64_t kLookAtOnlyStateFlag = 0x04;
bool IsInLookAtState(const CEntity* entity) {
    return CameraHero().IsHero(entity) && CameraHero().RunningStateHas(kLookAtOnlyStateFlag);
}

// The value of a regime word triple by the regime factor: toward high above 0, toward rest below.
float ByRegime(const CCamFollowVelocityConfig& c, int32_t word, float r) {
    using C = CCamFollowVelocityConfig;
    // Triples are stored as rest, low, high, with low as the middle that both halves start from.
    // With low = 4 and rest = 2, r = -0.25 gives 4 + (2 - 4) * 0.25 = 3.5.
    return r >= 0.0f ? Lerp(c[word + C::kLow], c[word + C::kHigh], r)
                     : Lerp(c[word + C::kLow], c[word + C::kRest], -r);
}

// Finds the follow behaviour of any camera. For a camera that isn't a game camera, the running
// behaviour is taken if it is of the right class, otherwise the attached component. The result is
// null for a null camera or one without such a behaviour, so callers must test it.
CCameraGameConfig* FollowOf(const CCamera* camera) {
    if (!camera || !camera->IsKindOf(CGameCamera::s_ClassDesc.code)) {
        if (!camera) return nullptr;
        CBehavior* running = camera->runningBehavior;
        if (running && running->classDesc == &CCameraGameConfig::s_ClassDesc)
            return static_cast<CCameraGameConfig*>(running);
        return static_cast<CCameraGameConfig*>(
            camera->FindComponentByTag(CCameraGameConfig::s_ClassDesc.code));
    }
    return static_cast<const CGameCamera*>(camera)->FollowBehavior();
}

}  // namespace

// The state count must match the number of entries in kFollowStates, because the table is handed
// over as a bare pointer. State 0, the start state, is the one at rest.
CBehaviorClassDesc CCameraGameConfig::s_ClassDesc = {
    .code = MakeClassCode("CGFO"),
    .defaultStartState = 0,
    .parent = &g_GameCameraBehaviorClass,
    .entityClass = &CGameCamera::s_ClassDesc,
    .stateCount = 7,
    .size = sizeof(CCameraGameConfig),
    .factory = &ConstructIn<CBehavior, CCameraGameConfig>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kFollowStates,
};

CCameraClassDesc CGameCamera::s_ClassDesc = CameraClassDescOf<CGameCamera>(
    MakeClassCode("CGAM"), &g_CameraManager, &CCamera::s_ClassDesc, kCameraClassGame | kCameraClassPlayer);

// ---- The follow behaviour: configurations ---------------------------------------------------------------

void CCameraGameConfig::Load(CResourceBank* owner, const oxXMBNode& node) {
    CCameraBehavior::Load(owner, node);
    const char* keys[3] = {"FollowConfig", "FollowConfigAlternative", "FollowConfigAlternative2"};
    for (int32_t i = 0; i < 3; ++i) {
        // Starting from a fresh record keeps values of an earlier load from surviving in it.
        configs[i] = CCamFollowVelocityConfig();
        configs[i].Read(node.GetChildByName(keys[i]));
    }
    // Only the ids are read here; Init looks up the curves in the bank.
    curveFactorAngleId = ReadPropertyU64(node, "DefaultCurveVelocityRotationFactorAngle");
    curveUTurnId = ReadPropertyU64(node, "DefaultCurveVelocityRotationUTurn");
}

void CCameraGameConfig::Init() {
    CCameraBehavior::Init();
    for (CCamFollowVelocityConfig& c : configs)
        c.PostLoad();
    curveFactorAngle = FindCurve(bank, curveFactorAngleId);
    curveUTurn = FindCurve(bank, curveUTurnId);
    // Restart comes last because it copies the selected record into `current`. Run earlier, it
    // would copy angles that PostLoad has not yet turned into radians.
    Restart();
}

void CCameraGameConfig::Term() {
    curveFactorAngle = curveUTurn = nullptr;
    CCameraBehavior::Term();
}

void CCameraGameConfig::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CCameraBehavior::Begin(previous, startState, arguments);
    // The tracked direction starts on the target's own facing, tilted by the current elevation, so
    // the first frame has no turn to catch up on.
    referenceDirection = Dir(GetTargetFrame().r[2]);
    // The small sphere swept by the collision casts. It is made once, and End gives back the
    // reference; while it is null, CastSphere reports every path as clear.
    if (!collisionShape) collisionShape = kit::CreateSphere(0.05f);
}

void CCameraGameConfig::End(CBehavior* next) {
    if (collisionShape) static_cast<kit::Shape*>(collisionShape)->RemoveReference();
    collisionShape = nullptr;
    CCameraBehavior::End(next);
}

CCamera* CCameraGameConfig::Camera() const {
    // The explicitly assigned camera goes before the owner. The kind test guards the cast, so a
    // behaviour on something other than a camera yields null.
    CEntity* e = camera ? camera : owner;
    return e && e->IsKindOf(CCamera::s_ClassDesc.code) ? static_cast<CCamera*>(e) : nullptr;
}

CEntity* CCameraGameConfig::Target() const {
    const CCamera* c = Camera();
    return c ? c->GetTargetEntity() : nullptr;
}

Vec4 CCameraGameConfig::TargetVelocity() const {
    return GetEntityVelocity(Target());
}

float CCameraGameConfig::FrameTime() const {
    // An override of 0 counts as set and stops time for the follow. Only a negative value selects
    // the game's frame time.
    return frameTimeOverride >= 0.0f ? frameTimeOverride : GameFrameTime();
}

const CCamFollowVelocityConfig& CCameraGameConfig::SelectedConfig() const {
    const int32_t used = g_GameConfig.Camera.ConfigCamGameUsed;
    // Any setting other than 1 or 2 selects the first record, so an out-of-range value can't index
    // past the array.
    return configs[used == 1 || used == 2 ? used : 0];
}

// A negative field of view in a configuration stands for the camera record's own. The callers pass
// working copies (`current`, `blendTo`), so the loaded records keep their negative marker and can
// be resolved again later.
void CCameraGameConfig::TakeRecordFov(CCamFollowVelocityConfig& config) const {
    const CCamera* c = Camera();
    if (!c) return;
    for (int32_t i = 0; i < 3; ++i)
        if (config[CCamFollowVelocityConfig::kFov + i] < 0.0f)
            config[CCamFollowVelocityConfig::kFov + i] = c->record.fov;
}

void CCameraGameConfig::Restart() {
    CopyFollowConfig(current, SelectedConfig());
    TakeRecordFov(current);
    ResetFollowState(true);
}

// Starts a blend from the values in use now, even halfway through an earlier blend, so nothing
// jumps. A null config returns to the selected record. Nothing changes in `current` here;
// StepConfigBlend moves it in later frames.
void CCameraGameConfig::ApplyFollowConfig(const CCamFollowVelocityConfig* config, float blendTime) {
    blendFrom = current;
    CopyFollowConfig(blendTo, config ? *config : SelectedConfig());
    TakeRecordFov(blendTo);
    // A negative time asks for the configured one: first the delay out of the record being left,
    // and if that is negative too, the delay in of the new one. With a delay out of -1 and a delay
    // in of 0.5, the blend takes half a second.
    if (blendTime < 0.0f) {
        blendTime = blendFrom[CCamFollowVelocityConfig::kDelayOut];
        if (blendTime < 0.0f) blendTime = blendTo[CCamFollowVelocityConfig::kDelayIn];
    }
    CCamera* c = Camera();
    if (c) {
        // The forced-camera status follows the new record: it is released when this camera holds
        // it and the record doesn't ask for it, and claimed when the record does. Cameras of the
        // layer class don't claim it.
        const bool wantsForce = (blendTo.Flags() & kFollowForcesCamera) != 0;
        const auto* desc = static_cast<const CCameraClassDesc*>(c->classDesc);
        if (g_CameraManager.ForcedCamera() == c && !wantsForce) {
            g_CameraManager.ForceCamera(nullptr, -1.0f);
        } else if (g_CameraManager.ForcedCamera() != c && wantsForce &&
                   !(desc && (desc->cameraFlags & kCameraClassLayer))) {
            g_CameraManager.ForceCamera(c, blendTime);
        }
    }
    // Setting both to the same value starts the blend at ratio 0. A time of 0 is kept as a request
    // for an immediate switch at the next StepConfigBlend.
    blendRemaining = blendDuration = blendTime;
}

void CCameraGameConfig::ApplyReducedFollowConfig(const CCamFollowConfig* reduced) {
    if (!reduced) {
        ApplyFollowConfig(nullptr, -1.0f);
        return;
    }
    CCamFollowVelocityConfig full;
    // The reduced record has no thresholds or durations of its own, so the selected record
    // supplies them.
    ExpandFollowConfig(*reduced, SelectedConfig(), full);
    ApplyFollowConfig(&full, -1.0f);
}

void CCameraGameConfig::StepConfigBlend(bool force) {
    if (!force) {
        // A negative remainder means no blend is running. A forced call skips this test and the
        // countdown and goes straight to the end of the blend.
        if (blendRemaining < 0.0f) return;
        blendRemaining -= FrameTime();
    }
    if (blendDuration == 0.0f) force = true;
    if (blendRemaining >= 0.0f && !force) {
        // With a duration of 2 s and 0.5 s left, the ratio is 1 - 0.5 / 2 = 0.75.
        BlendFollowConfigs(blendFrom, blendTo, 1.0f - blendRemaining / blendDuration, current);
        return;
    }
    // Read before the timers are cleared below. A zero-length switch also restarts the follow
    // state, so distance and angles jump to the new values; a timed blend has already brought them
    // along.
    const bool reset = blendDuration == 0.0f;
    current = blendTo;
    if (reset) ResetFollowState(false);
    // Both go to -1 so that the next call sees no blend running.
    blendRemaining = blendDuration = -1.0f;
}

float CCameraGameConfig::BlendRatio() const {
    // A zero-length blend waits for the next Update to switch: it is as good as done.
    if (blendDuration == 0.0f) return 1.0f;
    return 1.0f - blendRemaining / blendDuration;
}

// Puts the follow back at rest behind the camera's present view: distance and elevation take their
// rest values and the regime timer its lowest. With copyConfigs it also cancels a running blend;
// without it, the blend records are left for the caller to settle.
void CCameraGameConfig::ResetFollowState(bool copyConfigs) {
    using C = CCamFollowVelocityConfig;
    distance = current[C::kBackDistance + C::kRest];
    elevation = current[C::kBackAngle + C::kRest];
    angleMax = current[C::kAngleMaxLow];
    regimeTimer = -current[C::kBackDurationRestToLow];
    followFlags = 0;
    lookBackHeld = stateHold = 0.0f;
    const CCamera* c = Camera();
    // Taken from the camera's own matrix, so a caller that wants the follow to continue from a new
    // view must set that matrix first, as Activate does.
    referenceDirection = c ? Dir(c->worldMatrix.r[2]) : Vec4{0, 0, 1, 0};
    // A w of -1 marks "no swing direction". Update tests for w == 0 to tell whether a swing is
    // set.
    swingDirection = {0, 0, 0, -1};
    swingTimer = -1.0f;
    swingDuration = 0.0f;
    rotationFactor = rotationFactorTarget = 1.0f;
    autoLookOffset[0] = autoLookOffset[1] = playerLookOffset[0] = playerLookOffset[1] = 0.0f;
    lookInputOverride[0] = lookInputOverride[1] = 0.0f;
    lookDownTime = slopeStableTime = 0.0f;
    slopeStep = 0;
    autoLookAngle = kHalfPi;
    reverseTimer = stateTimer = 0.0f;
    candidateState = 0;
    modeTimer = 0.0f;
    lookMode = kFollow;
    lastCommand = 0;
    if (copyConfigs) {
        blendFrom = blendTo = current;
        blendRemaining = blendDuration = -1.0f;
    }
    // Full offsets, and a clear time well above the half second AvoidCollisions asks for, so the
    // offsets don't start by fading.
    offsetWeight = 1.0f;
    clearTime = 10.0f;
}

void CCameraGameConfig::SetLookMode(int32_t mode) {
    // Asking for the mode already running changes nothing, so repeating a command doesn't restart
    // modeTimer or extend the 5-second limit on a held rotation.
    if (mode == lookMode) return;
    modeTimer = 0.0f;
    lookMode = mode;
    swingDirection = {0, 0, 0, -1};
}

// Besides the cases below, the code is remembered in lastCommand, which UpdateVelocityState reads:
// 5 moves the follow into the far variant of its state and 7 freezes the candidate state. They
// stay in force until another code arrives.
void CCameraGameConfig::HandleCommand(int32_t code, float value) {
    lastCommand = code;
    switch (code) {
        case 1:
            // A held rotation wins over a swing request, which is then dropped rather than queued.
            if (lookMode != kRotationHeld) {
                // Called before swingDirection is set, because a change of mode clears that
                // direction.
                SetLookMode(kSwing);
                const Vec4 front = GetTargetFrame().r[2];
                // The opposite heading with the same vertical part, so the camera swings round to
                // the other side without changing height.
                swingDirection = {-front.x, front.y, -front.z, 0.0f};
                swingDuration = value;
                swingTimer = 0.0f;
            }
            break;
        case 2:
            if (lookMode == kSwing) {
                swingDuration = 0.0f;
                swingTimer = -1.0f;
                SetLookMode(kFollow);
            }
            break;
        case 3:
            SetLookMode(kRotationHeld);
            break;
        case 4:
            if (lookMode == kRotationHeld) SetLookMode(kFollow);
            break;
        // Codes 9 and 11 both set the factor that scales the yaw speed. Code 11 also lifts the
        // angleMax limit, and with a value of 0 or less it makes Update snap the camera behind the
        // target.
        case 9:
            followFlags |= kCommandFactor;
            rotationFactorTarget = value;
            break;
        case 10:
            followFlags &= ~kCommandFactor;
            rotationFactorTarget = 1.0f;
            break;
        case 11:
            followFlags |= kRotationOverride;
            rotationFactorTarget = value;
            break;
        case 12:
            followFlags &= ~kRotationOverride;
            rotationFactorTarget = 1.0f;
            break;
        case 13:
            SetState(kLookAtOnly);
            break;
        case 14:
            followFlags |= kLookDown;
            break;
        case 15:
            followFlags &= ~kLookDown;
            // Cleared so the next look-down command starts again with its level delay.
            lookDownTime = 0.0f;
            break;
        default:
            break;
    }
}

// ---- The follow behaviour: the frame ----------------------------------------------------------------------

Mat44 CCameraGameConfig::GetTargetFrame() const {
    const CEntity* target = Target();
    const CCamera* c = Camera();
    Mat44 frame = target ? target->worldMatrix : (c ? c->worldMatrix : kMat44Identity);
    // With this flag, a target facing against the tracked direction is treated as turned half
    // round. Side and front are negated together, which keeps the frame's handedness and spares
    // the camera a swing to the other side.
    if ((current.Flags() & kFollowTurnTargetFrame) &&
        Vec4DotXYZ(Dir(frame.r[2]), Dir(referenceDirection)) < 0.0f) {
        frame.r[0] = Vec4Scale(Dir(frame.r[0]), -1.0f);
        frame.r[2] = Vec4Scale(Dir(frame.r[2]), -1.0f);
    }
    // TurnedAbout needs a unit axis; a degenerate side row falls back to X.
    const Vec4 side = Len(Dir(frame.r[0])) > 0.0f ? Vec4NormalizedCopy(Dir(frame.r[0])) : Vec4{1, 0, 0, 0};
    frame.r[1] = TurnedAbout(Dir(frame.r[1]), side, elevation);
    frame.r[2] = TurnedAbout(Dir(frame.r[2]), side, elevation);
    return frame;
}

// Turns the signed regime timer into -1 (rest), 0 (low) to 1 (high). With a low-to-high duration
// of 2 s, t = 0.5 gives 0.25; with a rest-to-low duration of 1 s, t = -0.5 gives -0.5. The first
// tests of each half deal with durations that can't be divided by.
float CCameraGameConfig::RegimeFactor(float t, float restToLow, float lowToHigh) {
    if (t >= 0.0f) {
        if (lowToHigh <= 0.0f || t == 0.0f) return 0.0f;
        return t >= lowToHigh ? 1.0f : t / lowToHigh;
    }
    if (restToLow < 0.0f) return 0.0f;
    if (t <= -restToLow) return -1.0f;
    return t / restToLow;
}

// Sorts the target's horizontal speed into a state, and switches only after the same candidate has
// stood for 0.1 s, so a speed hovering at a threshold doesn't make the camera flicker between
// regimes.
int32_t CCameraGameConfig::UpdateVelocityState() {
    const float dt = FrameTime();
    // Activate sets this hold after a subjective camera. While it runs the speed is not looked at,
    // so the chosen state survives the first moments.
    if (stateHold > 0.0f) {
        stateHold = std::max(0.0f, stateHold - dt);
        return state;
    }
    CEntity* target = Target();
    // For anything but an actor the speed isn't classified and the state stays as it was.
    if (!IsActor(target)) return -1;
    // A body taken out of the physics world is motionless for the camera, whatever it last reported.
    const bool outOfWorld = target->body && (target->body->flags & kPhysOutOfWorld);
    const Vec4 v = outOfWorld ? Vec4{0, 0, 0, 0} : TargetVelocity();
    const float speed = SqrtF(v.x * v.x + v.z * v.z);
    int32_t candidate;
    if (lastCommand == 5) {
        // Near states 0 to 2 map to far states 3 to 5. Once in a far state the old candidate is
        // kept, so 3 is not added twice.
        candidate = state >= 0 && state <= 2 ? state + 3 : candidateState;
        // Prefilled so that a matching candidate passes the 0.1 s test at once. The call in which
        // the candidate first changes still resets the timer, so the switch comes on the following
        // call.
        stateTimer = 0.1f;
    } else if (lastCommand == 7) {
        candidate = candidateState;
    } else if (IsStillActor(target) || speed < current[CCamFollowVelocityConfig::kThresholdRestToLow]) {
        candidate = kAtRest;
    } else {
        candidate =
            speed < current[CCamFollowVelocityConfig::kThresholdLowToHigh] ? kLowVelocity : kHighVelocity;
    }
    if (candidate == candidateState) {
        stateTimer += dt;
        if (stateTimer >= 0.1f && candidate != state) SetState(candidate);
    } else {
        stateTimer = 0.0f;
    }
    candidateState = candidate;
    return state;
}

// Yaw speed in radians per second for an angle a between the tracked and the wanted heading. A
// held rotation gives 0, a swing follows its own timeline, and otherwise the angle decides.
float CCameraGameConfig::YawRotationSpeed(float a, bool& overshoot) const {
    overshoot = false;
    const float rv = current[CCamFollowVelocityConfig::kRotationVelocity];
    if (lookMode == kRotationHeld) return 0.0f;
    if (lookMode == kSwing && swingDuration > 0.0f) {
        const float t = swingTimer / swingDuration;
        // The curve runs over the swing's progress from 0 to 1 and gives degrees per second.
        if (curveUTurn) return curveUTurn->EvaluateAt(t) * 0.0174533f;
        // Without a curve the swing waits for 30% of its time, then turns at 270 and finally at
        // 315 degrees per second. Over one second that allows 0.45 * 270 + 0.25 * 315 = 200
        // degrees, enough for a half turn.
        return t < 0.3f ? 0.0f : (t < 0.75f ? 1.5f * kPiF : 1.75f * kPiF);
    }
    if (current.Flags() & kFollowFrontValues) {
        // With front values the speed rises from 0.1 to 0.5 of the rotation velocity at 90
        // degrees, falls back to 0.1 toward 135 and is 0 beyond. The camera therefore stays in
        // front of an entity that comes toward it. Neither rotationFactor nor angleMax is used
        // here.
        if (a <= 0.0f) return 0.1f * rv;
        if (a < kHalfPi) return rv * (0.1f + 0.4f * a / kHalfPi);
        if (a < kThreeQuarterPi) return rv * (0.5f - 0.4f * (a - kHalfPi) / (kThreeQuarterPi - kHalfPi));
        return 0.0f;
    }
    float factor;
    // The curve takes the angle in degrees. The built-in version gives 0.1 at 0, 0.5 at 90 and 1
    // from 135 degrees on, so the camera hurries more the further it lags.
    if (curveFactorAngle) {
        factor = curveFactorAngle->EvaluateAt(a / 0.0174533f);
    } else if (a < kHalfPi) {
        factor = 0.1f + 0.4f * std::max(a, 0.0f) / kHalfPi;
    } else if (a < kThreeQuarterPi) {
        factor = 0.5f + 0.5f * (a - kHalfPi) / (kThreeQuarterPi - kHalfPi);
    } else {
        factor = 1.0f;
    }
    float speed = factor * rv * rotationFactor;
    const float dt = FrameTime();
    // The lag may not exceed angleMax: this speed removes the whole excess in one frame. With a =
    // 1.2, a limit of 1.0 and dt = 0.02 it is 10 rad/s, which turns exactly 0.2. The dt test
    // avoids a division by zero on a stopped frame.
    if (!(followFlags & kRotationOverride) && a > angleMax && dt > 0.0f) {
        speed = (a - angleMax) / dt;
        overshoot = true;
    }
    return speed;
}

// Moves the unit direction cur toward desired, with heading and elevation handled apart so each
// has its own speed, and rebuilds it at the end. It returns the angle before this frame's turn,
// signed by side: negative when desired lies toward +X while cur looks along +Z.
float CCameraGameConfig::TrackDirection(Vec4& cur, const Vec4& desired, float& speed, bool& reversing) {
    const float dt = FrameTime();
    Vec4 h = {cur.x, 0.0f, cur.z, 0.0f}, hd = {desired.x, 0.0f, desired.z, 0.0f};
    // A vertical direction has no heading. The current one then falls back to +Z, and a missing
    // wanted one to the current, which means no turn.
    h = Len(h) > 0.0f ? Vec4NormalizedCopy(h) : Vec4{0, 0, 1, 0};
    hd = Len(hd) > 0.0f ? Vec4NormalizedCopy(hd) : h;
    // Rounding can push y slightly past 1, where asin is undefined. The dot product below is
    // guarded before acos for the same reason.
    auto elevationOf = [](float y) { return y >= 1.0f ? kHalfPi : (y <= -1.0f ? -kHalfPi : std::asin(y)); };
    float e = elevationOf(cur.y);
    const float ed = elevationOf(desired.y);
    const float rv = current[CCamFollowVelocityConfig::kRotationVelocity];
    const float d = FabsF(ed - e);
    // The elevation speed grows with the gap, from 1% of the rotation velocity near zero; a gap of
    // 90 degrees gives 0.01 + 1.99 * 0.25 = 0.51 of it. It doesn't depend on the look mode, so a
    // held rotation stops only the yaw.
    e = Approach(e, ed, rv * (0.01f + 1.99f * std::min(d / kTwoPi, 1.0f)), dt);
    const float dot = Vec4DotXYZ(h, hd);
    const float a = dot >= 1.0f ? 0.0f : (dot <= -1.0f ? kPiF : std::acos(dot));
    bool overshoot = false;
    speed = YawRotationSpeed(a, overshoot);
    reversing = swingDuration > 0.0f && (a > kThreeQuarterPi || (current.Flags() & kFollowSwingAnyAngle));
    if (reversing)
        RotateTowardsByAngleInPlane(h, hd, {0, -1, 0, 0}, speed, 1, dt);
    else
        RotateTowardsByAngleInPlane(h, hd, {0, 1, 0, 0}, speed, 0, dt);
    h = Dir(h);
    cur = {h.x * CosF(e), SinF(e), h.z * CosF(e), 0.0f};
    const float side = hd.z * h.x - hd.x * h.z;
    return side <= 0.0f ? -a : a;
}

void CCameraGameConfig::Update() {
    using C = CCamFollowVelocityConfig;
    const float dt = FrameTime();
    CCamera* cam = Camera();
    CEntity* target = Target();
    auto* game =
        cam && cam->IsKindOf(CGameCamera::s_ClassDesc.code) ? static_cast<CGameCamera*>(cam) : nullptr;
    // Without a camera or a target the frame is skipped whole, timers included, and the last view
    // stands.
    if (!cam || !target) return;
    // 1.
    modeTimer += dt;
    StepConfigBlend(false);
    // These two flags describe the current frame only and are set again further down where they
    // apply.
    followFlags &= ~(kAutoLookTurned | kReversing);
    // The entity's own matrix is the default; a game camera may replace it with the point its
    // target record selects.
    Mat44 pointFrame = target->worldMatrix;
    if (game) game->TargetPointFrame(pointFrame);
    const Vec4 p = Pos(pointFrame.r[3]);
    // 2. Look-at only, kept for a followed non-actor or an actor in a look-at state.
    if (state == kLookAtOnly) {
        // The eye stays where it is and only the aim changes. Returning here skips the speed
        // classification below, which would otherwise replace the look-at state.
        if (!IsActor(target) || IsInLookAtState(target)) {
            Mat44 look = BuildLookAtFrame(Pos(cam->worldMatrix.r[3]), p, {0, 1, 0, 0});
            look.r[3] = Pos(cam->worldMatrix.r[3]);
            cam->SetMatrix(look, false);
            return;
        }
        SetState(kAtRest);
    }
    // 3., 4.
    const bool queued = g_CameraManager.IsCameraQueued(cam);
    CInputConfig* input = g_CameraManager.drivingInput;
    // The press is timed rather than taken at once; IsLookBackActive compares the time with a
    // short threshold. Releasing the button, a queued camera or the configuration flag resets it.
    if (!(current.Flags() & kFollowNoLookBack) && !queued && LookBackPressed())
        lookBackHeld += dt;
    else
        lookBackHeld = 0.0f;
    // An override with a factor of 0 or less is a one-time request to snap behind the target. It
    // clears itself, restores the factor to 1 and marks a cut; pending mouse movement is dropped
    // so it doesn't disturb the new view.
    if ((followFlags & kRotationOverride) && rotationFactorTarget <= 0.0f && !queued) {
        if (input) input->mouseX = input->mouseY = 0.0f;
        referenceDirection = Dir(GetTargetFrame().r[2]);
        followFlags &= ~kRotationOverride;
        rotationFactorTarget = 1.0f;
        cam->runtimeFlags |= kCameraCut;
    }
    // 5.
    if (lookMode == kSwing) swingTimer += dt;
    // Two units per second: a change of the factor from 1 to 0 takes half a second, so commands
    // don't jerk the turn.
    rotationFactor = Approach(rotationFactor, rotationFactorTarget, 2.0f, dt);
    // 6.
    float speed = 0.0f, angle = 0.0f;
    bool reversing = false;
    if (swingDirection.w == 0.0f) {
        angle = TrackDirection(referenceDirection, swingDirection, speed, reversing);
        if (swingTimer < 0.0f && FabsF(angle) < 0.0872665f) {
            // Ending the swing through SetLookMode also clears swingDirection, so the next frame
            // tracks the target's facing again.
            SetLookMode(kFollow);
        } else if (swingTimer >= swingDuration) {
            swingDuration = 0.0f;
            swingTimer = -1.0f;
            SetLookMode(kFollow);
        }
    } else {
        // The elevation used here is still the previous frame's, since it is recomputed only after
        // the regime is known.
        angle = TrackDirection(referenceDirection, GetTargetFrame().r[2], speed, reversing);
        if (reversing) followFlags |= kReversing;
    }
    // 7., 8.
    if (lookMode == kRotationHeld && modeTimer > 5.0f) {
        lookMode = kFollow;
        modeTimer = 0.0f;
        swingDirection = {0, 0, 0, -1};
    }
    UpdateVelocityState();
    // 9. Extra targets out of the front cone push the camera out.
    float minDistance = -1.0f;
    if (game) {
        Vec4 sum = {0, 0, 0, 0};
        int32_t n = 0;
        for (const CWeakRef& slot : game->lookAtSlots)
            if (const auto* e = static_cast<const CEntity*>(slot.value))
                sum = Vec4Add(sum, Dir(e->worldMatrix.r[3])), ++n;
        if (n > 0) {
            const Vec4 average = Vec4Scale(sum, 1.0f / float(n));
            // If the average of the extra targets lies outside the target's front sector, the
            // largest high-velocity distance is used as the goal so that both can be in view. The
            // non-negative minDistance also stops the regime timer below.
            if (ClassifyDirectionSectorDefault(Dir(Vec4SubXYZ(average, p)), Dir(target->worldMatrix.r[2]),
                                               {0, 1, 0, 0}) != kSectorFront)
                minDistance =
                    std::max(current[C::kBackDistance + C::kHigh], current[C::kFrontDistance + C::kHigh]);
        }
    }
    // 10.
    const float f =
        (current.Flags() & kFollowFrontValues)
            ? Ramp(FabsF(angle), current[C::kThresholdAngleBack], current[C::kThresholdAngleFront])
            : 0.0f;
    float dist[3], angles[3];
    for (int32_t r = 0; r < 3; ++r) {
        // f is 0 with the camera behind the entity and 1 with it in front, so each regime gets its
        // own mix of back and front values before the regimes themselves are mixed.
        dist[r] = Lerp(current[C::kBackDistance + r], current[C::kFrontDistance + r], f);
        angles[r] = Lerp(current[C::kBackAngle + r], current[C::kFrontAngle + r], f);
    }
    const float durRestLow = Lerp(current[C::kBackDurationRestToLow], current[C::kFrontDurationRestToLow], f);
    const float durLowHigh = Lerp(current[C::kBackDurationLowToHigh], current[C::kFrontDurationLowToHigh], f);
    // 11.
    const uint64_t stateFlags = state >= 0 && state < 7 ? kFollowStates[state].flags : 0;
    float goalDistance;
    if (minDistance < 0.0f) {
        // The timer runs in seconds between -durRestLow at rest, 0 at low and durLowHigh at high
        // velocity. Moving it by one second per second makes each change of regime last its
        // configured duration, even when the state flips halfway.
        const float goal = (stateFlags & 0x04) ? durLowHigh : ((stateFlags & 0x02) ? 0.0f : -durRestLow);
        regimeTimer = Approach(regimeTimer, goal, 1.0f, dt);
    }
    const float r = RegimeFactor(regimeTimer, durRestLow, durLowHigh);
    if (minDistance < 0.0f) {
        goalDistance =
            r >= 0.0f ? Lerp(dist[C::kLow], dist[C::kHigh], r) : Lerp(dist[C::kLow], dist[C::kRest], -r);
        // The far states only raise the distance, to at least 3 at rest and 2 when moving; a
        // configuration that is already further out is left alone.
        if (state == kAtRestFar) goalDistance = std::max(goalDistance, 3.0f);
        if (state == kLowVelocityFar || state == kHighVelocityFar)
            goalDistance = std::max(goalDistance, 2.0f);
    } else {
        goalDistance = minDistance;
    }
    // 12.
    distance = Approach(distance, goalDistance, current[C::kDistanceVelocity], dt);
    elevation =
        r >= 0.0f ? Lerp(angles[C::kLow], angles[C::kHigh], r) : Lerp(angles[C::kLow], angles[C::kRest], -r);
    angleMax =
        r > 0.0f ? Lerp(current[C::kAngleMaxLow], current[C::kAngleMaxHigh], r) : current[C::kAngleMaxLow];
    // 13.
    Vec4 e = Pos(Vec4Sub(p, Vec4Scale(Dir(referenceDirection), distance)));
    // The axes for the offsets come from the undisplaced view. They are kept for looking back as
    // well, so the look-back offsets are measured in the forward view's axes.
    const Mat44 m = BuildLookAtFrame(e, p, Dir(cam->UpReference()));
    // A queued camera isn't the one being shown, so it must not change the axis the manager
    // shares.
    if (!queued) g_CameraManager.sideAxisOverride = Dir(m.r[0]);
    // 14. Looking back: the same distance on the other side of the target point.
    const bool lookingBack = IsLookBackActive();
    if (lookingBack) {
        const Vec4 front = GetTargetFrame().r[2];
        e = Pos(Vec4Sub(p, Vec4Scale(Vec4{-front.x, front.y, -front.z, 0.0f}, distance)));
    }
    // 15. The additional offsets in the camera's axes, weighted.
    auto offsetOf = [&](int32_t first, int32_t lookBackFirst) {
        float v[3];
        for (int32_t axis = 0; axis < 3; ++axis) {
            const float low = current[first + 3 * C::kLow + axis],
                        high = current[first + 3 * C::kHigh + axis],
                        rest = current[first + 3 * C::kRest + axis];
            v[axis] = lookingBack ? current[lookBackFirst + axis]
                                  : (r >= 0.0f ? Lerp(low, high, r) : Lerp(low, rest, -r));
        }
        return Vec4Add(Vec4Add(Vec4Scale(Dir(m.r[0]), v[0]), Vec4Scale(Dir(m.r[1]), v[1])),
                       Vec4Scale(Dir(m.r[2]), v[2]));
    };
    const Vec4 targetOffset = offsetOf(C::kTargetOffset, C::kLookBackTargetOffset);
    const Vec4 posOffset = offsetOf(C::kPosOffset, C::kLookBackPosOffset);
    const Vec4 pw = Pos(Vec4Add(p, Vec4Scale(targetOffset, offsetWeight)));
    Vec4 ew = Pos(Vec4Add(e, Vec4Scale(posOffset, offsetWeight)));
    // 16.
    ew = AvoidCollisions(pw, ew, p, e, targetOffset, posOffset, lookingBack);
    Mat44 view = BuildLookAtFrame(ew, pw, Dir(cam->UpReference()));
    // The position is written explicitly, so the view keeps the eye that the collision test
    // returned.
    view.r[3] = ew;
    // 17.
    const float tilt = ByRegime(current, C::kTilt, r);
    // A roll about the viewing axis: side and up turn together and the aim stays.
    if (tilt != 0.0f) {
        const Vec4 axis = Dir(view.r[2]);
        view.r[0] = TurnedAbout(Dir(view.r[0]), axis, tilt);
        view.r[1] = TurnedAbout(Dir(view.r[1]), axis, tilt);
    }
    // 18.
    reverseTimer = (followFlags & kReversing) ? reverseTimer + dt : 0.0f;
    // 19. The player's look controls, then the automatic look.
    float lookX = 0.0f, lookY = 0.0f;
    ReadLookInput(lookX, lookY);
    // While the camera is queued the player's offset is frozen rather than sent back to the
    // centre.
    if (!queued) ApplyLookInput(lookX, lookY);
    UpdateAutoLook(r, angle, view);
    // 20. The look within its limits.
    float yaw = autoLookOffset[0] + playerLookOffset[0];
    // Player and automatic look share one limit, the larger of the two. With 20 degrees automatic
    // and 45 for the player, the sum stops at 45, not 65. Lerp holds its first value for a
    // negative r, so rest uses the low-velocity limits.
    if (yaw > 0.0f)
        yaw = std::min(yaw, std::max(Lerp(current[C::kAutoRightLow], current[C::kAutoRightHigh], r),
                                     current[C::kLookingAtRight]));
    else
        yaw = std::max(yaw, -std::max(Lerp(current[C::kAutoLeftLow], current[C::kAutoLeftHigh], r),
                                      current[C::kLookingAtLeft]));
    float pitch = autoLookOffset[1] + playerLookOffset[1];
    pitch = std::min(pitch, std::max(current[C::kAutoBackUp], current[C::kLookingAtUp]));
    pitch = std::max(pitch, -std::max(current[C::kAutoBackDown], current[C::kLookingAtDown]));
    // 21. Looking down orbits the view about a point ahead, kept out of walls behind.
    if (pitch < 0.0f) {
        Vec4 h = {view.r[2].x, 0.0f, view.r[2].z, 0.0f};
        h = Len(h) > 0.0f ? Vec4NormalizedCopy(h) : Vec4{0, 0, 1, 0};
        const float fy = std::clamp(view.r[2].y, -1.0f, 1.0f);
        const float down = current[C::kLookingAtDown];
        float k;
        // Share of the way to the target at which the orbit point lies, from 0.6 for a slight look
        // down to 1 at the limit. With a limit of 0.5 rad, a pitch of -0.25 gives 0.6 + 0.4 * 0.5
        // = 0.8.
        if (down < 0.0f)
            k = 0.6f;
        else if (down == 0.0f || pitch <= -down)
            k = 1.0f;
        else
            k = 0.6f + 0.4f * pitch / -down;
        // The horizontal distance to the target point divided by the cosine of the view's pitch is
        // the length along the view. The lower bound on the cosine avoids dividing by zero in a
        // vertical view.
        float s = k * Vec4DotXYZ(Vec4SubXYZ(p, view.r[3]), h) / std::max(CosF(std::asin(fy)), 0.001f);
        s = std::min(s, dist[C::kLow] - 0.1f);
        // Step forward to the orbit point, pitch there, then step back along the new direction as
        // far as the cast allows. Yaw comes after that and turns the view on the spot, so it
        // doesn't move the eye.
        view.r[3] = Pos(Vec4Add(view.r[3], Vec4Scale(Dir(view.r[2]), s)));
        RotateViewInPlace(view, 0.0f, pitch);
        const float free = CastBackward(view.r[3], Vec4Scale(Dir(view.r[2]), -1.0f), s);
        view.r[3] = Pos(Vec4Sub(view.r[3], Vec4Scale(Dir(view.r[2]), free)));
        RotateViewInPlace(view, yaw, 0.0f);
    } else {
        RotateViewInPlace(view, yaw, pitch);
    }
    // 22., 23.
    cam->fov = ByRegime(current, C::kFov, r);
    cam->SetMatrix(view, false);
}

namespace {

// Refuses the hits on the entities of the ignore list.
class CIgnoreEntities final : public CPhysicsHitFilter {
  public:
    // A hit without a controller or an owning entity counts as scenery and is accepted. Without
    // the list, the sphere would strike the followed entity itself at the start of the cast.
    bool Accept(const CPhysicsHitOwner& owner) const override {
        const void* entity = owner.controller ? owner.controller->ownerEntity : nullptr;
        for (int32_t i = 0; i < count; ++i)
            if (entity && entity == entities[i]) return false;
        return true;
    }
    // Must hold at least as many entries as the maximum CastSphere passes to
    // CollectEntityHierarchy, here 40.
    CEntity* entities[40] = {};
    int32_t count = 0;
};

}  // namespace

// Appends the entity and, depth first, what it carries. The first entity is taken even without a
// body; carried ones need one, since only bodies can be hit. Once the array is full, further
// entities are left out, and they can then block the cast.
void CollectEntityHierarchy(CEntity* entity, CEntity** array, int32_t& count, int32_t maximum) {
    if (!entity) return;
    if (count < maximum) array[count++] = entity;
    for (CCarriedEntityLink* link = entity->carriedEntityLinks.head; link; link = link->next) {
        auto* child = static_cast<CEntity*>(link->carried.value);
        if (child && child != entity && child->body) CollectEntityHierarchy(child, array, count, maximum);
    }
}

CCameraGameConfig::CCast CCameraGameConfig::CastSphere(const Vec4& from, const Vec4& to) const {
    CCast cast;
    // With no shape, no physics world or no distance to cover, the untouched result is returned,
    // which callers read as a clear path.
    if (!collisionShape || !oxPhysController::ManagerWorld() || Len(Vec4SubXYZ(to, from)) <= 0.0f)
        return cast;
    CIgnoreEntities ignore;
    CollectEntityHierarchy(Target(), ignore.entities, ignore.count, 40);
    CPhysicsCastQuery query;
    query.SetShape(static_cast<kit::Shape*>(collisionShape));
    Mat44 at = kMat44Identity;
    at.r[3] = Pos(from);
    query.SetTransform(at);
    query.SetDirectionTo(at, Pos(to));
    query.filterInfo = 0x12;
    CQueryResult hit;
    if (!query.GetClosestHit(&ignore, &hit, CPhysicsCastQuery::kCastOnly)) return cast;
    cast.blocked = true;
    cast.fraction = std::clamp(hit.value, 0.0f, 1.0f);
    return cast;
}

// Returns the eye to use, either ew or the point of contact. Across frames it also steers
// offsetWeight: when the offsets bring the camera into a wall, they shrink instead of the eye
// jumping.
Vec4 CCameraGameConfig::AvoidCollisions(const Vec4& pw, const Vec4& ew, const Vec4& p, const Vec4& e,
                                        const Vec4& targetOffset, const Vec4& posOffset, bool lookingBack) {
    const float dt = FrameTime();
    Vec4 eye = ew;
    // Cast A skips its first stretch: no wall is looked for that close to the target.
    const Vec4 way = Dir(Vec4SubXYZ(ew, pw));
    const float length = Len(way);
    float skip = current[CCamFollowVelocityConfig::kDistWithoutCollision] * (lookingBack ? 0.4f : 1.0f);
    // Clamped to the path, so a short path gives a cast of no length, which counts as clear.
    skip = std::clamp(skip, 0.0f, length);
    const Vec4 aStart = length > 0.0f ? Pos(Vec4Add(pw, Vec4Scale(way, skip / length))) : pw;
    const CCast a = CastSphere(aStart, ew);
    if (!a.blocked) {
        // Tests the path with the offsets at full weight although they may be reduced now.
        // Otherwise they would grow back into the same wall and fade again, over and over.
        const CCast b = CastSphere(Pos(Vec4Add(p, targetOffset)), Pos(Vec4Add(e, posOffset)));
        clearTime = b.blocked ? 0.0f : clearTime + dt;
    } else {
        const Vec4 contact =
            Pos(Vec4Add(aStart, Vec4Scale(Dir(Vec4SubXYZ(ew, aStart)), std::max(a.fraction, 0.0f))));
        // With some offset weight left, the eye is moved only if the path from the plain target
        // point is blocked too. At weight 0 there is nothing left to fade, so the contact point is
        // taken directly.
        if (offsetWeight > 0.0f) {
            // Charged to the offsets when the way without them is clear: only their weight fades.
            if (CastSphere(p, Pos(Vec4Add(e, posOffset))).blocked) eye = contact;
        } else {
            eye = contact;
        }
        clearTime = 0.0f;
    }
    // The weight moves by 1 per second and returns only after more than half a second without
    // contact. Until then it keeps falling even on a clear path.
    offsetWeight = clearTime > 0.5f ? std::min(1.0f, offsetWeight + dt) : std::max(0.0f, offsetWeight - dt);
    return eye;
}

float CCameraGameConfig::CastBackward(const Vec4& position, const Vec4& direction, float length) const {
    // A pivot with no room behind it can't be pulled back at all, and a free cast returns the
    // whole length.
    if (length <= 0.0f) return 0.0f;
    const float reach = std::max(length - 1.0f, 0.0f);
    const CCast cast = CastSphere(position, Pos(Vec4Add(position, Vec4Scale(Dir(direction), reach))));
    return cast.blocked ? std::max(cast.fraction, 0.0f) * length : length;
}

bool CCameraGameConfig::LookBackPressed() const {
    const CInputConfig* input = g_CameraManager.drivingInput;
    return input && input->IsActionPressed(PL_ACTION_CAM_LOOK_BACK);
}

bool CCameraGameConfig::ReadLookAxes(float& x, float& y) const {
    const CInputConfig* input = g_CameraManager.drivingInput;
    if (!input) return false;
    // Opposite actions are subtracted, so both pressed together cancel. Positive is right and up.
    // Without driving input the outputs are left as they were.
    x = input->GetActionAnalog(PL_ACTION_CAM_RIGHT) - input->GetActionAnalog(PL_ACTION_CAM_LEFT);
    y = input->GetActionAnalog(PL_ACTION_CAM_UP) - input->GetActionAnalog(PL_ACTION_CAM_DOWN);
    return true;
}

bool CCameraGameConfig::LookOnMouse() const {
    const CInputConfig* input = g_CameraManager.drivingInput;
    return input && input->IsMouseDirectionBinding(PL_ACTION_CAM_UP);
}

// Gives the look input as a share of the look limits. It is 0 at high velocity and without a pad
// or joystick, which makes ApplyLookInput bring the view back to the centre.
void CCameraGameConfig::ReadLookInput(float& x, float& y) const {
    x = y = 0.0f;
    if (!(g_Options.flags & (kOptionFlagPad | kOptionFlagJoystick)) || state == kHighVelocity) return;
    // Override values replace the controls as given, without sensitivity or inversion. They pass
    // through the same test above, so they too need the pad or joystick option.
    if (followFlags & kLookOverride) {
        x = lookInputOverride[0];
        y = lookInputOverride[1];
        return;
    }
    if (!ReadLookAxes(x, y)) return;
    if (const CInputConfig* input = g_CameraManager.drivingInput) {
        x *= input->lookSensitivity;
        y *= input->lookSensitivity;
    }
    if (g_Options.flags & kOptionFlagInvertVertical) y = -y;
    if (g_Options.flags & kOptionFlagInvertHorizontal) x = -x;
}

void CCameraGameConfig::ApplyLookInput(float x, float y) {
    using C = CCamFollowVelocityConfig;
    const float dt = FrameTime();
    const bool mouse = LookOnMouse();
    auto approach = [&](float& value, float goal) {
        const float d = FabsF(goal - value);
        // The rate grows with the gap from 36 degrees per second to 360 at 90 degrees: a gap of 45
        // gives 198. The mouse uses a steady 3 rad/s instead.
        const float rate =
            mouse ? 3.0f : (d >= kHalfPi ? kTwoPi : kPiF / 5.0f + (kTwoPi - kPiF / 5.0f) * d / kHalfPi);
        value = Approach(value, goal, rate, dt);
    };
    // The input is scaled by the limit of its own side, so full deflection reaches that limit
    // exactly even when left and right differ.
    approach(playerLookOffset[0], x * (x > 0.0f ? current[C::kLookingAtRight] : current[C::kLookingAtLeft]));
    approach(playerLookOffset[1], y * (y > 0.0f ? current[C::kLookingAtUp] : current[C::kLookingAtDown]));
}

bool CCameraGameConfig::IsLookBackActive() const {
    const bool padOrStick = (g_Options.flags & (kOptionFlagPad | kOptionFlagJoystick)) != 0;
    // The button must be held a little before the view flips: 0.1 s on a pad or stick or without
    // driving input, 0.2 s otherwise.
    const float threshold = !g_CameraManager.drivingInput || padOrStick ? 0.1f : 0.2f;
    return lookBackHeld > threshold;
}

// Turns the view about its own eye, leaving r[3] alone. The signs are negated so that positive yaw
// looks right and positive pitch looks up. Yaw goes first, and the pitch then uses the side axis
// it produced, so the horizon stays level with the target's up.
void CCameraGameConfig::RotateViewInPlace(Mat44& view, float yaw, float pitch) const {
    const CEntity* target = Target();
    Vec4 up = target ? Dir(target->worldMatrix.r[1]) : Vec4{0, 1, 0, 0};
    up = Len(up) > 0.0f ? Vec4NormalizedCopy(up) : Vec4{0, 1, 0, 0};
    if (yaw != 0.0f)
        for (int32_t row = 0; row < 3; ++row)
            view.r[row] = TurnedAbout(Dir(view.r[row]), up, -yaw);
    if (pitch != 0.0f) {
        const Vec4 side = Vec4NormalizedCopy(Dir(view.r[0]));
        for (int32_t row = 1; row < 3; ++row)
            view.r[row] = TurnedAbout(Dir(view.r[row]), side, -pitch);
    }
}

// Moves autoLookOffset, the part of the look the player doesn't control. The sources exclude each
// other in order: a point of interest, then for yaw a reversal and for pitch the commanded
// look-down or the slope underfoot.
void CCameraGameConfig::UpdateAutoLook(float r, float angle, const Mat44& view) {
    using C = CCamFollowVelocityConfig;
    const float dt = FrameTime();
    auto approachAtLookRate = [dt](float& value, float goal) {
        const float d = FabsF(goal - value);
        // From 18 degrees per second near the goal up to 36 at a gap of 1 rad or more, so the look
        // settles softly.
        const float rate = d < 1.0f ? (d + 1.0f) * kPiF / 10.0f : kPiF / 5.0f;
        value = Approach(value, goal, rate, dt);
    };
    // 1. A point of interest takes the whole look.
    const CCamera* cam = Camera();
    const CGameCamera* game =
        cam && cam->IsKindOf(CGameCamera::s_ClassDesc.code) ? static_cast<const CGameCamera*>(cam) : nullptr;
    const auto* interest = game ? static_cast<const CEntity*>(game->pointOfInterest.value) : nullptr;
    // Script flag 0x02 makes the stored position count when no entity is set. An entity goes
    // before the position.
    if (game && (interest || (game->scriptFlags & 0x02))) {
        const Vec4 point = interest ? Pos(interest->worldMatrix.r[3]) : Pos(game->pointOfInterestPosition);
        float viewYaw = 0, viewPitch = 0, lookYaw = 0, lookPitch = 0;
        FrameAngles(view, &viewYaw, &viewPitch, nullptr);
        FrameAngles(BuildLookAtFrame(view.r[3], point, {0, 1, 0, 0}), &lookYaw, &lookPitch, nullptr);
        float dy = lookYaw - viewYaw;
        // The angles jump at half a turn, so the difference is wrapped to the short way round: 3.0
        // against -3.0 gives 6.0, which becomes -0.28.
        if (dy > kPiF) dy -= kTwoPi;
        if (dy < -kPiF) dy += kTwoPi;
        const float right = std::max(current[C::kLookingAtRight], current[C::kAutoRightLow]);
        const float left = std::max(current[C::kLookingAtRight], current[C::kAutoLeftLow]);
        if (dy > right || dy < -left) followFlags |= kAutoLookTurned;
        dy = std::clamp(dy, -left, right);
        autoLookOffset[0] = Approach(autoLookOffset[0], dy, kPiF, dt);
        autoLookOffset[1] = Approach(autoLookOffset[1], lookPitch - viewPitch, kPiF, dt);
        return;
    }
    // 2. While the direction reverses, the yaw leads into the turn.
    float goal = 0.0f;
    if (followFlags & kReversing) {
        // The sign of the angle tells the side, left being negative. The lead-in grows over half a
        // second: after 0.25 s half of the limit applies.
        goal = angle <= 0.0f ? -Lerp(current[C::kAutoLeftLow], current[C::kAutoLeftHigh], r)
                             : Lerp(current[C::kAutoRightLow], current[C::kAutoRightHigh], r);
        if (reverseTimer == 0.0f)
            goal = 0.0f;
        else if (reverseTimer < 0.5f)
            goal *= 2.0f * reverseTimer;
    }
    approachAtLookRate(autoLookOffset[0], goal);
    // 3. The pitch follows a walking character's ground; anything else returns it to level.
    int32_t contacts = 0;
    Vec4 normal = {0, 1, 0, 0};
    const CEntity* target = Target();
    // Only a character body reports ground. For anything else the pitch returns to level.
    if (!target || !TargetGround(contacts, normal)) {
        approachAtLookRate(autoLookOffset[1], 0.0f);
        return;
    }
    // 3.1 Commanded look-down: level for 0.4 s, then down to the back limit by 0.7 s.
    if (followFlags & kLookDown) {
        lookDownTime += dt;
        const float t = std::clamp((lookDownTime - 0.4f) / 0.3f, 0.0f, 1.0f);
        autoLookOffset[1] = Approach(autoLookOffset[1], -current[C::kAutoBackDown] * t, 0.3f * kPiF, dt);
        return;
    }
    // In the air there is no slope to follow.
    if (contacts < 1) {
        approachAtLookRate(autoLookOffset[1], 0.0f);
        return;
    }
    // 3.2 The slope under the facing in whole 10-degree steps (positive uphill); a step must hold for
    // 0.2 s before the look follows it.
    const Vec4 front = Dir(target->worldMatrix.r[2]);
    const float lengths = Len(front) * Len(Dir(normal));
    const float cosine = lengths > 0.0f ? std::clamp(Vec4DotXYZ(front, normal) / lengths, -1.0f, 1.0f) : 0.0f;
    // The angle between facing and ground normal is 90 degrees on level ground and larger uphill.
    // The cast cuts toward zero, so a slope of 25 degrees is step 2 and anything under 10 either
    // way is step 0.
    const float slope = std::acos(cosine) - kHalfPi;
    const auto step = static_cast<int32_t>(slope / kTenDegrees);
    slopeStableTime = step == slopeStep ? slopeStableTime + dt : 0.0f;
    slopeStep = step;
    // During the wait the pitch keeps its present value, so stairs and small bumps don't shake the
    // view.
    if (slopeStableTime <= 0.2f) return;
    const float stepAngle = static_cast<float>(std::abs(step)) * kTenDegrees;
    // From 0.25 rad/s on level ground to 0.5 at 50 degrees or more, so steep ground is followed
    // sooner.
    const float rate = 0.25f + 0.25f * std::min(stepAngle / (5.0f * kTenDegrees), 1.0f);
    autoLookAngle = Approach(autoLookAngle, kHalfPi + static_cast<float>(step) * kTenDegrees, rate, dt);
    const float u = autoLookAngle - kHalfPi;
    float pitchGoal = 0.0f;
    // Slopes within 10 degrees leave the view level. Beyond that it rises by half of the excess
    // uphill, up to 20 degrees, and sinks by 0.375 of it downhill, down to -15; 30 degrees gives
    // +10 or -7.5. Both ends are reached at 50 degrees, where the pieces join without a jump.
    if (u <= -5.0f * kTenDegrees)
        pitchGoal = -1.5f * kTenDegrees;
    else if (u < -kTenDegrees)
        pitchGoal = (u + kTenDegrees) * 0.375f;
    else if (u >= 5.0f * kTenDegrees)
        pitchGoal = 2.0f * kTenDegrees;
    else if (u > kTenDegrees)
        pitchGoal = (u - kTenDegrees) * 0.5f;
    autoLookOffset[1] = Approach(autoLookOffset[1], pitchGoal, kPiF / 10.0f, dt);
}

bool CCameraGameConfig::TargetGround(int32_t& contacts, Vec4& normal) const {
    const CEntity* target = Target();
    const oxPhysController* body = target ? target->body : nullptr;
    if (!body || !body->IsType(kPhysKindCharacter)) return false;
    contacts = 0;
    normal = {0, 1, 0, 0};
    if (const auto* character = dynamic_cast<const CCharacterPhysController*>(body)) {
        // A character body of another class keeps the defaults of no contacts and an upright
        // normal, which the caller treats as being in the air.
        contacts = character->ground.count;
        normal = character->ground.normal;
    }
    return true;
}

// Sets the view, state and timers with which the follow takes over from another camera.
void CCameraGameConfig::Activate(CCamera* previous, bool queued, float blend) {
    using C = CCamFollowVelocityConfig;
    (void)blend;
    CCamera* cam = Camera();
    CEntity* target = Target();
    if (!cam || !target) return;
    Mat44 pointFrame = target->worldMatrix;
    if (cam->IsKindOf(CGameCamera::s_ClassDesc.code))
        static_cast<CGameCamera*>(cam)->TargetPointFrame(pointFrame);
    const Vec4 t = Pos(Vec4Add(pointFrame.r[3], {current[C::kTargetOffset], current[C::kTargetOffset + 1],
                                                 current[C::kTargetOffset + 2], 0.0f}));
    if (!previous || !(current.Flags() & kFollowFrontValues)) {
        // The reset comes first because it sets the distance and elevation used for the new frame.
        // It also takes the reference direction from the old matrix, which is why that is set
        // again below.
        ResetFollowState(false);
        const Vec4 front = Dir(GetTargetFrame().r[2]);
        Mat44 frame = BuildLookAtFrame(Pos(Vec4Sub(t, Vec4Scale(front, distance))), t, {0, 1, 0, 0});
        frame.r[3] = Pos(Vec4Sub(t, Vec4Scale(front, distance)));
        referenceDirection = front;
        cam->SetMatrix(frame, false);
    } else {
        Mat44 frame;
        const bool cut = ComputeEntryFrame(previous, frame);
        frame.r[3] = Pos(Vec4Sub(t, Vec4Scale(Dir(frame.r[2]), distance)));
        // A queued camera keeps its matrix unless the entry frame demands a cut. The reset must
        // follow, because it reads the reference direction from the matrix just set.
        if (!(queued && !cut)) cam->SetMatrix(frame, false);
        ResetFollowState(false);
    }
    UpdateVelocityState();
    if (previous && (previous->CameraFlags() & kCameraClassSubjective)) {
        // Coming from a subjective camera, the follow starts at low velocity and holds that for
        // 0.2 s. The hold is set after the reset, which would clear it.
        SetState(kLowVelocity);
        stateHold = 0.2f;
    }
    const uint64_t flags = state >= 0 && state < 7 ? kFollowStates[state].flags : 0;
    // The timer jumps to the end that belongs to the state, so the view starts in its regime
    // instead of drifting there over the configured duration.
    regimeTimer = (flags & 0x04) ? current[C::kBackDurationLowToHigh]
                                 : ((flags & 0x02) ? 0.0f : -current[C::kBackDurationRestToLow]);
    if (previous && !(previous->CameraFlags() & kCameraClassSubjective)) cam->runtimeFlags |= kCameraCut;
}

// Builds the frame the follow would start from after `previous` and returns true if it must be
// shown as a cut. When it fails for lack of a camera, target or previous camera, `out` is left
// untouched.
bool CCameraGameConfig::ComputeEntryFrame(const CCamera* previous, Mat44& out) {
    using C = CCamFollowVelocityConfig;
    if (!previous) return false;
    CCamera* cam = Camera();
    CEntity* target = Target();
    if (!cam || !target) return false;
    // A camera that isn't queued needs its final configuration now, so a pending blend is finished
    // at once.
    if (!g_CameraManager.IsCameraQueued(cam)) StepConfigBlend(true);
    Mat44 pointFrame = target->worldMatrix;
    if (cam->IsKindOf(CGameCamera::s_ClassDesc.code))
        static_cast<CGameCamera*>(cam)->TargetPointFrame(pointFrame);
    const Vec4 t = Pos(Vec4Add(pointFrame.r[3], {current[C::kTargetOffset], current[C::kTargetOffset + 1],
                                                 current[C::kTargetOffset + 2], 0.0f}));
    if (!(current.Flags() & kFollowFrontValues)) {
        const Vec4 front = Dir(GetTargetFrame().r[2]);
        out = Mat44LookAt(Pos(Vec4Sub(t, Vec4Scale(front, current[C::kBackDistance + C::kLow]))), t,
                          Dir(cam->UpReference()));
        return false;
    }
    // The previous view's direction is kept so the picture doesn't swing on entry. A target
    // standing still in a flagged state is framed along its own facing instead.
    const Vec4 along = IsStillActor(target) ? target->worldMatrix.r[2] : previous->worldMatrix.r[2];
    out = BuildFrameFromVector(Dir(along), t);
    Vec4 front = Dir(out.r[2]);
    const float c = CosF(elevation);
    // The vertical part is replaced by the elevation, with the minus sign making a positive
    // elevation look down. The up row is rebuilt afterwards to stay square to the new front.
    front = {front.x * c, SinF(-elevation), front.z * c, 0.0f};
    out.r[2] = front;
    out.r[1] = Dir(Vec3Cross(front, Dir(out.r[0])));
    // Opposed side axes mean the new view would be mirrored against the old one. It is turned half
    // round and reported as a cut, and the target point is written again after the rotation.
    if (Vec4DotXYZ(Dir(previous->worldMatrix.r[0]), Dir(out.r[0])) < 0.0f) {
        MatrixPostRotateY(out, kPiF);
        out.r[3] = t;
        return true;
    }
    return false;
}

// ---- The game camera entity ------------------------------------------------------------------------------

CGameCamera::~CGameCamera() {
    ReleaseEntityRefs();
    if (s_gameCamera == this) s_gameCamera = nullptr;
}

void CGameCamera::Load(CResourceBank* owner, const oxXMBNode& node) {
    CCamera::Load(owner, node);
    targetRecord = NewEntityChooser(owner);
    if (targetRecord) ReadEntityChooser(node.GetChildByName("Target"), *targetRecord);
    scriptConfig = CCamFollowVelocityConfig();
    // The last game camera loaded becomes the one the global functions address.
    s_gameCamera = this;
}

void CGameCamera::ClearRuntime() {
    ReleaseEntityRefs();
    targetRecord = nullptr;
    CCamera::ClearRuntime();
    // Only its own: clearing another game camera leaves the live one in place.
    if (s_gameCamera == this) s_gameCamera = nullptr;
}

void CGameCamera::Init() {
    CCamera::Init();
    if (targetRecord) {
        // The id is resolved again at each Init, since Term clears the pointer. An id that isn't
        // found is logged and leaves the camera without a target.
        targetRecord->entity =
            targetRecord->entityId ? BehaviorWorld().FindEntity(bank, targetRecord->entityId) : nullptr;
        targetRecord->lastPoint =
            targetRecord->entity ? Pos(targetRecord->entity->worldMatrix.r[3]) : Vec4{0, 0, 0, 1};
        if (targetRecord->entityId && !targetRecord->entity)
            ObjectLog().Error("Camera %s: entity %016llX it follows is not in its bank\n", name,
                              static_cast<unsigned long long>(targetRecord->entityId));
    }
    // Must come before the assignment below, because it resets the target reference as well.
    ReleaseEntityRefs();
    target.Assign(targetRecord ? targetRecord->entity : nullptr);
    scriptFlags = 0;
    pointOfInterestPosition = {0, 0, 0, 0};
    if (const CCameraGameConfig* follow = FollowBehavior())
        CopyFollowConfig(scriptConfig, follow->SelectedConfig());
    runtimeFlags |= kGameCameraInitialised;
}

void CGameCamera::Term() {
    if (targetRecord) targetRecord->entity = nullptr;
    ReleaseEntityRefs();
    CCamera::Term();
}

void CGameCamera::Enable() {
    CCamera::Enable();
    // Activates the camera in s_gameCamera, which need not be this object when several are loaded.
    if (s_gameCamera) static_cast<void>(g_CameraManager.ActivateCamera(s_gameCamera, false, -1.0f));
}

void CGameCamera::Reset() {
    CCamera::Reset();
    if (s_gameCamera) static_cast<void>(g_CameraManager.ActivateCamera(s_gameCamera, false, -1.0f));
}

void CGameCamera::OnBecomeCurrent(CCamera* previous, bool queued, float blend) {
    // Without a target there is nothing to frame, so the call is dropped; Evaluate below does the
    // same and the last view stays.
    if (GetTargetEntity()) CCamera::OnBecomeCurrent(previous, queued, blend);
}

void CGameCamera::Evaluate() {
    if (GetTargetEntity()) CCamera::Evaluate();
}

CCameraGameConfig* CGameCamera::FollowBehavior() const {
    CBehavior* running = runningBehavior;
    if (running && running->classDesc == &CCameraGameConfig::s_ClassDesc)
        return static_cast<CCameraGameConfig*>(running);
    return static_cast<CCameraGameConfig*>(FindComponentByTag(CCameraGameConfig::s_ClassDesc.code));
}

bool CGameCamera::HasCamFlag200() const {
    if (const CCameraGameConfig* follow = FollowBehavior())
        return (follow->current.Flags() & kFollowSwingAnyAngle) != 0;
    return CCamera::HasCamFlag200();
}

bool CGameCamera::ComputeView(Mat44& out, const CCamera* other, bool flag) {
    (void)flag;
    // The camera's own matrix stands in when there is no follow behaviour or ComputeEntryFrame
    // can't build a frame.
    out = worldMatrix;
    CCameraGameConfig* follow = FollowBehavior();
    return follow ? follow->ComputeEntryFrame(other, out) : false;
}

void CGameCamera::ReleaseEntityRefs() {
    target.Reset();
    for (CWeakRef& slot : lookAtSlots)
        slot.Reset();
    pointOfInterest.Reset();
}

bool CGameCamera::TargetPointFrame(Mat44& frame) const {
    CEntity* entity = GetTargetEntity();
    if (!entity) return false;
    CEntityChooser chooser;
    // Works on a copy, so the record's other settings apply to whichever entity is followed now
    // while the loaded record keeps its own entity.
    if (targetRecord) chooser = *targetRecord;
    chooser.entity = entity;
    return CTargetPathCamera::EntityPoint(chooser, nullptr, frame);
}

// ---- Global operations ---------------------------------------------------------------------------------

CGameCamera* GameCamera() {
    return s_gameCamera;
}

void ResetGameCamera() {
    CGameCamera* g = s_gameCamera;
    if (!g) return;
    g->scriptFlags = 0;
    g->ReleaseEntityRefs();
    // Back to the entity of the loaded record; the release before it has dropped whatever a script
    // had set.
    g->target.Assign(g->targetRecord ? g->targetRecord->entity : nullptr);
    if (const CCameraGameConfig* follow = g->FollowBehavior())
        CopyFollowConfig(g->scriptConfig, follow->SelectedConfig());
    g->pointOfInterestPosition = {0, 0, 0, 0};
}

bool SetGameCameraTarget(CEntity* entity, const CCamFollowVelocityConfig* config, float blendTime) {
    CGameCamera* g = s_gameCamera;
    if (!g) return false;
    // A camera without a follow behaviour still gets the new target and reports success. The
    // entity is stored as given, without the fallback to the record that SetTargetEntity has.
    if (CCameraGameConfig* follow = g->FollowBehavior()) follow->ApplyFollowConfig(config, blendTime);
    g->target.Assign(entity);
    return true;
}

bool AddLookAtTarget(CEntity* entity) {
    if (!s_gameCamera) return false;
    for (CWeakRef& slot : s_gameCamera->lookAtSlots)
        if (!slot.value) {
            slot.Assign(entity);
            return true;
        }
    return false;
}

bool RemoveLookAtTarget(CEntity* entity) {
    if (!s_gameCamera) return false;
    for (CWeakRef& slot : s_gameCamera->lookAtSlots)
        if (slot.value == entity) {
            slot.Reset();
            return true;
        }
    return false;
}

Vec4 GetEntityVelocity(const CEntity* entity) {
    // An entity without a body counts as standing still.
    return entity && entity->body ? entity->GetLinearVelocity() : Vec4{0, 0, 0, 0};
}

bool ApplyCameraFollowConfig(CCamera* camera, const CCamFollowVelocityConfig* config, float blendTime) {
    CCameraGameConfig* follow = FollowOf(camera);
    if (!follow) return false;
    follow->ApplyFollowConfig(config, blendTime);
    return true;
}

bool ApplyHeroCameraFollowConfig(const CCamFollowConfig* reduced) {
    CCameraGameConfig* follow = FollowOf(s_gameCamera);
    if (!follow) return false;
    follow->ApplyReducedFollowConfig(reduced);
    return true;
}

bool CallHeroCameraGameConfig(int32_t code, float value) {
    CCameraGameConfig* follow = FollowOf(s_gameCamera);
    if (!follow) return false;
    follow->HandleCommand(code, value);
    return true;
}

const CCamFollowVelocityConfig* GetSelectedFollowConfig(const CCamera* camera) {
    const CCameraGameConfig* follow = FollowOf(camera);
    return follow ? &follow->SelectedConfig() : nullptr;
}

bool SetLookInputOverride(float x, float y) {
    CCameraGameConfig* follow = FollowOf(s_gameCamera);
    if (!follow) return false;
    // The values are shares of the look limits, so 1 turns the view to the full limit of that
    // side. They stay in force until ClearLookInputOverride or a reset of the flags.
    follow->followFlags |= CCameraGameConfig::kLookOverride;
    follow->lookInputOverride[0] = x;
    follow->lookInputOverride[1] = y;
    return true;
}

bool ClearLookInputOverride() {
    CCameraGameConfig* follow = FollowOf(s_gameCamera);
    if (!follow) return false;
    follow->followFlags &= ~CCameraGameConfig::kLookOverride;
    follow->lookInputOverride[0] = follow->lookInputOverride[1] = 0.0f;
    return true;
}

bool IsLookBackActive() {
    const CCameraGameConfig* follow = FollowOf(s_gameCamera);
    return follow && follow->IsLookBackActive();
}

bool IsAutoLookTurning() {
    const CCameraGameConfig* follow = FollowOf(s_gameCamera);
    return follow && (follow->followFlags & CCameraGameConfig::kAutoLookTurned);
}

bool IsGameCameraAtRest() {
    const CCameraGameConfig* follow = FollowOf(s_gameCamera);
    // Tests for the absence of the low and high bits, so look-at only counts as being at rest too.
    return follow && !follow->CurrentStateHasFlags(0x06);
}

bool IsGameCameraAtLowVelocity() {
    const CCameraGameConfig* follow = FollowOf(s_gameCamera);
    return follow && follow->CurrentStateHasFlags(0x02);
}

bool IsGameCameraAtHighVelocity() {
    const CCameraGameConfig* follow = FollowOf(s_gameCamera);
    return follow && follow->CurrentStateHasFlags(0x04);
}

bool IsGameCameraConfigBlending() {
    const CCameraGameConfig* follow = FollowOf(s_gameCamera);
    // A zero-length switch still waiting for the next Update counts as blending, since its
    // remainder is 0.
    return follow && follow->blendRemaining >= 0.0f;
}

float GetGameCameraConfigBlendRatio() {
    const CCameraGameConfig* follow = FollowOf(s_gameCamera);
    return follow ? follow->BlendRatio() : 0.0f;
}

void RegisterGameCameraClasses() {
    static bool registered = false;
    // Repeated calls are harmless: the classes are registered once.
    if (registered) return;
    registered = true;
    RegisterBehaviorClass(CCameraGameConfig::s_ClassDesc);
    RegisterEntityClass(CGameCamera::s_ClassDesc);
    RegisterSubjectiveCameraClass();
}

void CGameCamera::SetTargetEntity(CEntity* entity) {
    // Null doesn't leave the camera without a target but returns it to the entity of its loaded
    // record, if it has one.
    target.Assign(entity ? entity : targetRecord ? targetRecord->entity : nullptr);
}
