/*
 * Steers the hero's subjective view from stick, fades and running states, bends a chain of his
 * bones towards it and sets the camera. Update and UpdatePaused run UpdateAiming, where input
 * moves aimPoint, UpdateCameraFrame turns that into cameraFrame in hero space, and RunCorrector
 * spreads the turn over the chain before the pose is published. Manage then carries cameraFrame
 * into the world, places the camera clear of obstacles and switches the view on or off. The steps
 * share pitch, yaw, aimPoint, cameraFrame and three blend weights, so their order counts: aimPoint
 * first, then cameraFrame, then the bones. ResetAiming brings this state back to rest.
 */
#include "game/hero/hands/aim_layer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "compat/physics/kit.h"
#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/camera/camera_manager.h"
#include "game/camera/game/subjective_camera.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/characters/character/character.h"
#include "game/core/config/game_config.h"
#include "game/core/input/input_config.h"
#include "game/core/progress/options.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/locomotion/hero_move.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr float kAimPi = 3.14159265358979323846f;
constexpr float kAimDegToRad = 0.0174533f;
constexpr uint64_t kAimRowTag = 0x8000000000000000ull;
constexpr uint32_t kHeadLayer = 21;
constexpr uint32_t kCameraLayer = 18;
// Half the segment of the upright head capsule: its two end centres lie 0.23 above and below the
// middle, and the radius comes on top.
constexpr float kHeadHalfLength = 0.23f;
constexpr float kHeadHeight = 1.47f;
constexpr float kHeadProbeLength = 0.5f;
// How far ahead of the eye the aim point is set. A far point keeps the look direction nearly the
// same whether it is taken from one head bone or another.
constexpr float kAimDistance = 100.0f;
constexpr float kEntryTolerance = 0.01745f;
// The character state during which the aim never sticks on it.
constexpr int32_t kAimIgnoredState = 67;

// Request flags of the running states (main layer, hand layers).
constexpr uint64_t kMainAnimatedBone = 0x200000, kLayerAnimatedBone = 0x800;
constexpr uint64_t kMainSubjectiveAim = 0x400000, kLayerSubjectiveAim = 0x1000;
constexpr uint64_t kMainNeutralAim = 0x800000, kLayerNeutralAim = 0x2000;
constexpr uint64_t kMainBoneOriented = 0x1000000;
constexpr uint64_t kMainHidesSubjective = 0x10000000, kLayerHidesSubjective = 0x10000;
constexpr uint64_t kMainTurnsToCamera = 0x2000000;

// The table is filled on the first call: the hand behaviour's common records first, then the aim
// state's own record. It is static because the class description keeps the pointer to it.
const CActorBehaviorStateRecord* AimStates() {
    static CActorBehaviorStateRecord states[CHeroAimLayer::kStateCount] = {};
    static bool filled = false;
    if (!filled) {
        for (int32_t i = 0; i < CHeroHandBehavior::kCommonStates; ++i)
            states[i] = CHeroHandBehavior::kCommonStateRecords[i];
        states[CHeroAimLayer::kAimState] = {{0, 0x00208007ull | kAimRowTag}, kNoAnim};
        filled = true;
    }
    return states;
}

float AimLength3(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
// Gives the fallback for a vector of length 1e-6 or less, so a vanishing cross product or
// direction does not lead to a division by zero. A normalised result has w 0.
Vec4 AimNormal3(const Vec4& v, const Vec4& fallback) {
    const float l = AimLength3(v);
    return l > 1e-6f ? Vec4{v.x / l, v.y / l, v.z / l, 0} : fallback;
}
Vec4 AimPoint(const Vec4& v) {
    return {v.x, v.y, v.z, 1};
}
// Drops the translation in the fourth row, so that directions and pure turns can be multiplied
// without moving anything.
Mat44 AimRotation(const Mat44& m) {
    Mat44 r = m;
    r.r[3] = {0, 0, 0, 1};
    return r;
}
float AimApproach(float value, float target, float step) {
    if (value < target) return std::min(target, value + step);
    return std::max(target, value - step);
}

// The hero's bones run along their x axis with their y axis to the front and z to his right, so the camera's
// side, up and front axes are the bone's z, x and y rows. The position stays the bone's.
Mat44 BoneToCameraAxes(const Mat44& bone) {
    Mat44 m = bone;
    m.r[0] = bone.r[2];
    m.r[1] = bone.r[0];
    m.r[2] = bone.r[1];
    return m;
}
// A frame at the given one's position with the hero's own axes (in hero space): level, along his facing.
Mat44 HeroAxesAt(const Mat44& frame) {
    Mat44 m = kMat44Identity;
    m.r[3] = frame.r[3];
    return m;
}
// The exact inverse of BoneToCameraAxes: the rows go back where they came from, without rounding.
// Of the identity it makes a bone whose x axis points up, y to the front and z to the right.
Mat44 CameraToBoneAxes(const Mat44& camera) {
    Mat44 m = camera;
    m.r[2] = camera.r[0];
    m.r[0] = camera.r[1];
    m.r[1] = camera.r[2];
    return m;
}

// A missing behaviour counts as one without the flags, so callers may pass an empty layer slot.
bool AimStateHas(const CBehavior* behavior, uint64_t flags) {
    return behavior && behavior->CurrentStateHasFlags(flags);
}

}  // namespace

// ---- The magnetised axis --------------------------------------------------------------------------------

void CMagnetizedAimAxis::Read(const oxXMBNode& node) {
    FadeInDuration = XmbReadFloat(node, "FadeInDuration", FadeInDuration);
    FadeOutDuration = XmbReadFloat(node, "FadeOutDuration", FadeOutDuration);
    StickPercent = XmbReadFloat(node, "StickPercent", StickPercent);
}

// Puts the factor at its upper end: a fade-in with nothing remaining. StickPercent is copied into
// the fade's lower end here, so a value read by Load counts from the next Rest, which Init reaches
// through ResetAiming.
void CMagnetizedAimAxis::Rest() {
    fade.offValue = StickPercent;
    fade.onValue = 1.0f;
    fade.state = CFadeState::kFadingIn;
    fade.rate = 0.0f;
    fade.remaining = 0.0f;
}

// Sticking fades the factor out towards the low word; letting go fades it back in.
void CMagnetizedAimAxis::Stick() {
    // The durations are named for the sticking, not for the factor: FadeInDuration is the time the
    // factor takes to fall to StickPercent.
    fade.StartOut(FadeInDuration);
}

void CMagnetizedAimAxis::Release() {
    // Likewise FadeOutDuration is the time the factor takes to climb back to 1.
    fade.StartIn(FadeOutDuration);
}

void CMagnetizedAimAxis::Advance(float dt) {
    fade.Update(dt, nullptr);
}

// ---- Free helpers ---------------------------------------------------------------------------------------

int32_t AimHitCameraIndex(const Vec4& direction, const Mat44& heroFrame) {
    // Picks the one of four directions nearest to the hit as seen along the hero's forward axis: 0
    // his left, 1 his right, 2 up, 3 down. The result is the index OnMsgHit hands to HitCamera, so
    // the order of the references must match those cameras.
    const float length = AimLength3(direction);
    // A hit from the hero's own centre has no direction: it counts as the first entry.
    if (!(length > 1e-6f)) return 0;
    const Vec4 d = {direction.x / length, direction.y / length, direction.z / length, 0};
    const Vec4 forward = heroFrame.r[2];
    const Vec4 right = heroFrame.r[0];
    // Left and right turn with the hero, while up and down are the world's.
    const Vec4 references[4] = {{-right.x, -right.y, -right.z, 0}, right, {0, 1, 0, 0}, {0, -1, 0, 0}};
    int32_t best = 0;
    float bestAngle = 1e30f;
    for (int32_t i = 0; i < 4; ++i) {
        const float angle = std::fabs(SignedAngleInPlane(d, references[i], forward));
        // The strict comparison leaves a tie with the lower index: a hit exactly between left and
        // up counts as left.
        if (angle < bestAngle) {
            bestAngle = angle;
            best = i;
        }
    }
    return best;
}

// How far the eye must draw back for one hit of the head probe. It is 0 for a hit a head radius or
// more away from the probe's axis, and grows the nearer the hit lies to the axis and to the start
// of the sweep. With s 0.01, fraction 0.2 and blend 1 it is 0.625 * 0.8 * 0.5 = 0.25.
float AimHeadClearanceOfHit(const Vec4& hitPoint, const Vec4& headPoint, const Vec4& forward, float fraction,
                            float blend) {
    const Vec4 p = Vec4SubXYZ(hitPoint, headPoint);
    const Vec4 f = AimNormal3(forward, {0, 0, 1, 0});
    const float along = p.x * f.x + p.y * f.y + p.z * f.z;
    // The squared distance from the axis by Pythagoras. Rounding can bring it just below zero for
    // a hit on the axis, which would make the square root a NaN.
    const float across2 = std::max(0.0f, p.x * p.x + p.y * p.y + p.z * p.z - along * along);
    const float s = CHeroAimLayer::kHeadRadius - std::sqrt(across2);
    if (s <= 0.0f) return 0.0f;
    const float root = std::sqrt(s);
    // The ramp meets 1 without a jump, since 0.16 * 6.25 = 1; that is reached 0.0256 inside the
    // head radius. It lets a grazing hit push gently instead of snapping the camera back.
    const float ramp = root >= 0.16f ? 1.0f : root * 6.25f;
    return ramp * (1.0f - std::max(0.0f, fraction)) * blend * kHeadProbeLength;
}

// Maps the option slider to a factor of 0.7 to 1.3, with 1 at the middle, and holds values outside
// 0 to 1 at the ends.
float GetAimSensitivity(float slider) {
    if (slider <= 0.0f) return 0.7f;
    if (slider >= 1.0f) return 1.3f;
    return 0.7f + 0.6f * slider;
}

// Turns the bones from the terminal up to the base by equal shares of one rotation, so the bend is
// spread instead of breaking at one joint. With three bones and a turn of 30 degrees the base
// turns by 10, the middle by 20 and the terminal by 30. The matrices are changed in place, the
// changed bones are set in the mask, and the number of chain bones is returned, 0 when there is no
// pose.
int32_t DistributeChainRotation(Mat44* pose, const int32_t* parents, int32_t boneCount, int32_t base,
                                int32_t terminal, int32_t targeting, const Mat44& goal,
                                const Vec4& centreOffset, int32_t follower, CBoneMask& mask) {
    if (!pose || boneCount <= 0) return 0;
    auto valid = [&](int32_t b) { return b >= 0 && b < boneCount; };
    // An index outside the pose falls back to bone 0, so the reads below stay within the array.
    if (!valid(terminal)) terminal = 0;
    if (!valid(targeting)) targeting = 0;
    // The chain from the terminal bone up to the base bone (the walk ends at the base or a root).
    int32_t chain[64];
    int32_t n = 0;
    // A base that is not above the terminal does not stop the walk; the chain then runs to the
    // root. The bound of 64 protects the array and also ends a walk over parents that form a loop.
    for (int32_t b = terminal; valid(b) && n < 64;) {
        chain[n++] = b;
        if (b == base) break;
        b = parents ? parents[b] : -1;
    }
    if (n == 0) return 0;
    // The rotation that takes the targeting bone's rotation to the goal's, one bone's share of it.
    const Mat44 turn = Mat44Mul(Mat44InverseRigid(AimRotation(pose[targeting])), AimRotation(goal));
    const Quat q = QuatFromMat44(turn);
    // The n-th part of the turn, taken from the identity. Applied n times about the same axis it
    // gives the whole turn again. The normalising keeps rounding from adding scale to the bones.
    Mat44 share = Mat44FromQuat(QuatNormalizedCopy(QuatSlerp({0, 0, 0, 1}, q, 1.0f / static_cast<float>(n))));
    Mat44NormalizeAxes(share);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t b = chain[i];
        // The pivot is still the bone's position before this call's turns, since the passes so far
        // have moved the bones below it. The centre offset is added in the pose's space and does
        // not turn with the bone.
        const Vec4 pivot = {pose[b].r[3].x + centreOffset.x, pose[b].r[3].y + centreOffset.y,
                            pose[b].r[3].z + centreOffset.z, 1};
        // To the origin, turned, and back: the bone turns about its pivot and keeps its place when
        // the centre offset is zero.
        Mat44 x = Mat44SetTranslation({-pivot.x, -pivot.y, -pivot.z, 1});
        x = Mat44Mul(x, share);
        x = Mat44Mul(x, Mat44SetTranslation(pivot));
        // The bone and every chain bone below it turn together.
        for (int32_t j = 0; j <= i; ++j) {
            pose[chain[j]] = Mat44Mul(pose[chain[j]], x);
            mask.Set(static_cast<uint32_t>(chain[j]));
        }
        // A follower outside the chain takes part in each pass and so ends with the whole turn,
        // like the terminal bone. One inside the chain is left out here, or it would be turned
        // twice.
        if (valid(follower) && std::find(chain, chain + n, follower) == chain + n) {
            pose[follower] = Mat44Mul(pose[follower], x);
            mask.Set(static_cast<uint32_t>(follower));
        }
    }
    return n;
}

// ---- Class ----------------------------------------------------------------------------------------------

CBehaviorClassDesc CHeroAimLayer::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HLTO"),
    .classFlagsHigh = 0xa,
    .defaultStartState = kAimState,
    .parent = &CHeroLayerBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CHeroAimLayer),
    .factory = &ConstructIn<CBehavior, CHeroAimLayer>,
    .destroy = &DestroyIn<CBehavior>,
};

// The state table is attached here, before the class is registered, because the description above
// leaves it out.
void RegisterHeroAimLayer() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroAimLayer::s_ClassDesc.stateTable = AimStates();
    RegisterBehaviorClass(CHeroAimLayer::s_ClassDesc);
}

// Null without a hero, and also when his first layer slot is empty or holds another kind of layer.
CHeroAimLayer* HeroAimLayer(const VoskarEntity* hero) {
    return hero ? dynamic_cast<CHeroAimLayer*>(hero->layerBehaviors[0]) : nullptr;
}

CHeroAimLayer::CHeroAimLayer() {
    for (CFadeState* fade :
         {&userAimFade, &magnetHz.fade, &magnetVert.fade, &magnetStraf.fade, &forcedFade}) {
        // The fades start off with a range of 0 to 1. ResetAiming, run from Init, opens the user's
        // and the magnet fades and leaves the forced one off.
        fade->state = CFadeState::kOff;
        fade->rate = 1.0f;
        fade->remaining = 0.0f;
        fade->offValue = 0.0f;
        fade->onValue = 1.0f;
    }
}

// Term lets go of the same shapes; doing it here as well covers a layer that is destroyed without
// a Term.
CHeroAimLayer::~CHeroAimLayer() {
    headQuery.SetShape(nullptr);
    cameraQuery.SetShape(nullptr);
}

void CHeroAimLayer::Load(CResourceBank* owner, const oxXMBNode& node) {
    CHeroHandBehavior::Load(owner, node);
    // The corrector calls back into RunCorrector through this pointer, and does nothing while it
    // is null.
    corrector.behavior = this;
    const oxXMBNode contextNode = node.GetChildByName("DefaultSubjectiveViewContext");
    // A node without children leaves the default context as constructed.
    if (contextNode.GetChildCount() > 0) defaultContext.ReadProperties(owner, contextNode);
    magnetInvalidNear = XmbReadFloat(node, "MagnetizedAimInvalidDistanceNear", 1.0f);
    magnetInvalidFar = XmbReadFloat(node, "MagnetizedAimInvalidDistanceFar", 100.0f);
    const char* axes[3] = {"MagnetizedAimHz", "MagnetizedAimVert", "MagnetizedAimStraf"};
    CMagnetizedAimAxis* records[3] = {&magnetHz, &magnetVert, &magnetStraf};
    // Names and records are paired by index, so the two arrays must keep the same order.
    for (int32_t i = 0; i < 3; ++i) {
        const oxXMBNode axis = node.GetChildByName(axes[i]);
        if (axis.GetChildCount() > 0) records[i]->Read(axis);
    }
}

void CHeroAimLayer::Reset() {
    // The inertia members let go of what they hold; the context itself stays as read.
    for (CPositionInertiaGeneric* inertia :
         {&defaultContext.inertiaNoObject, &defaultContext.inertiaOneHand, &defaultContext.inertiaTwoHands})
        inertia->OnRelease();
    CHeroHandBehavior::Reset();
}

void CHeroAimLayer::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroHandBehavior::Init();
    // Resolved before ResetAiming, which copies this context into the one in force and hands its
    // video setup to the camera.
    defaultContext.Resolve(bank);
    ComputeAimFrame(false);
    ResetAiming();
    // A shape that is already there is kept, so an Init repeated without a Term does not create a
    // second one. If the creation fails the query stays without a shape and ProbeHead does
    // nothing.
    if (!headQuery.GetShape()) {
        if (kit::Shape* capsule =
                kit::CreateCapsule({0, kHeadHalfLength, 0, 0}, {0, -kHeadHalfLength, 0, 0}, kHeadRadius)) {
            headQuery.SetShape(capsule);
            // The query has the shape now, so the reference from its creation is given back.
            capsule->RemoveReference();
            headQuery.layer = kHeadLayer;
        }
    }
    // The sphere PlaceCamera sweeps so that the eye does not end up in a wall. Without it the
    // camera is placed unswept.
    if (!cameraQuery.GetShape()) {
        if (kit::Shape* sphere = kit::CreateSphere(kCameraRadius)) {
            cameraQuery.SetShape(sphere);
            sphere->RemoveReference();
            cameraQuery.layer = kCameraLayer;
        }
    }
}

void CHeroAimLayer::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The context in force was copied from a subjective view context, often this one, so both are
    // released and both have their video setup cleared, lest one keep a pointer after the other
    // has let go.
    defaultContext.Release();
    context.Release();
    defaultContext.videoSetup = context.videoSetup = nullptr;
    defaultContext.videoSetupId = context.videoSetupId = 0;
    headQuery.SetShape(nullptr);
    cameraQuery.SetShape(nullptr);
    CHeroHandBehavior::Term();
}

void CHeroAimLayer::ResetHandState() {
    ResetAiming();
    CHeroHandBehavior::ResetHandState();
}

void CHeroAimLayer::Update() {
    // The aiming comes first, so the base update runs with this frame's angles and corrected pose.
    UpdateAiming();
    CHeroHandBehavior::Update();
}

void CHeroAimLayer::UpdatePaused() {
    // The paused update does the same aiming work, so the bone correction is applied to the pose
    // and published there too.
    UpdateAiming();
    CHeroHandBehavior::UpdatePaused();
}

// ---- What the layer reads -------------------------------------------------------------------------------

CSubjectiveCamera* CHeroAimLayer::Camera() const {
    return SubjectiveCamera();
}
// This and the next two answer false when there is no subjective camera, so callers need no test
// of their own.
bool CHeroAimLayer::CameraCurrent() const {
    const CSubjectiveCamera* camera = Camera();
    return camera && g_CameraManager.IsCameraCurrent(camera);
}
bool CHeroAimLayer::CameraActive() const {
    const CSubjectiveCamera* camera = Camera();
    return camera && g_CameraManager.IsCameraActive(camera);
}
bool CHeroAimLayer::CameraQueued() const {
    const CSubjectiveCamera* camera = Camera();
    return camera && g_CameraManager.IsCameraQueued(camera);
}
float CHeroAimLayer::AimVertical() const {
    const VoskarEntity* hero = Hero();
    return hero ? hero->GetAimAxisY() : 0.0f;
}
float CHeroAimLayer::AimHorizontal() const {
    const VoskarEntity* hero = Hero();
    return hero ? hero->GetAimAxisX() : 0.0f;
}
// The look sensitivity of the hero's input configuration, 0 without one. Besides scaling the cone
// aiming it decides in Manage whether a suspended aim is restarted or shut down.
float CHeroAimLayer::AimWeight() const {
    const VoskarEntity* hero = Hero();
    return hero && hero->inputConfig ? hero->inputConfig->lookSensitivity : 0.0f;
}
float CHeroAimLayer::SensitivitySlider() const {
    return g_Options.controls.sensitivity1;
}
bool CHeroAimLayer::InvertLook() const {
    return g_Options.controls.invertVertical != 0;
}
float CHeroAimLayer::FrameTime() const {
    return GameFrameTime();
}

// The player's option and the configuration's switch each invert on their own; with both set the
// axis is still inverted once, not turned back.
float CHeroAimLayer::GetVertAxisSign() const {
    return InvertLook() || g_GameConfig.SubjView.ForceInvertUpDown ? -1.0f : 1.0f;
}

// ---- Requests -------------------------------------------------------------------------------------------

namespace {
bool AimAnyLayerState(const VoskarEntity* hero, uint64_t flags) {
    if (!hero || !flags) return false;
    for (const CHeroLayerBehavior* layer : hero->layerBehaviors)
        if (AimStateHas(layer, flags)) return true;
    return false;
}
}  // namespace

bool CHeroAimLayer::UsesAnimatedCameraBone() const {
    const VoskarEntity* hero = Hero();
    return hero && (AimStateHas(hero->GetMainBehavior(), kMainAnimatedBone) ||
                    AimAnyLayerState(hero, kLayerAnimatedBone));
}
bool CHeroAimLayer::WantsSubjectiveAim() const {
    const VoskarEntity* hero = Hero();
    return hero && (AimStateHas(hero->GetMainBehavior(), kMainSubjectiveAim) ||
                    AimAnyLayerState(hero, kLayerSubjectiveAim));
}
// The context's orient-on-bone flag asks for this even without a hero. The same flag also asks for
// the bone oriented view below, so such a context gets both.
bool CHeroAimLayer::WantsNeutralAim() const {
    const VoskarEntity* hero = Hero();
    return (context.flags & kSubjectiveViewOrientOnBone) ||
           (hero && (AimStateHas(hero->GetMainBehavior(), kMainNeutralAim) ||
                     AimAnyLayerState(hero, kLayerNeutralAim)));
}
bool CHeroAimLayer::WantsBoneOrientedView() const {
    const VoskarEntity* hero = Hero();
    return (context.flags & kSubjectiveViewOrientOnBone) ||
           (hero && AimStateHas(hero->GetMainBehavior(), kMainBoneOriented));
}

// The main behaviour's class or state, or one layer's state, can hide the view whatever the camera
// does. Otherwise the camera must be current, or queued and at the very head of the queue: one
// waiting behind another is not shown yet.
bool CHeroAimLayer::IsSubjectiveCameraShown() const {
    const VoskarEntity* hero = Hero();
    if (!hero) return false;
    const CBehavior* main = hero->GetMainBehavior();
    if (main && ((main->classDesc && (main->classDesc->categoryMask & (1u << 12))) ||
                 AimStateHas(main, kMainHidesSubjective)))
        return false;
    if (AimAnyLayerState(hero, kLayerHidesSubjective)) return false;
    const CCameraManager::QueueEntry* head = g_CameraManager.QueueHead();
    return CameraCurrent() || (CameraQueued() && head && head->camera == Camera());
}

// While a state asks for the animated camera bone, that bone is the one brought to the goal;
// otherwise the context's targeting bone is. Without a skeleton the answer is bone 0.
int32_t CHeroAimLayer::GetTargetingBoneIndex() const {
    const VoskarEntity* hero = Hero();
    const CAnimPlayer* player = hero ? hero->Player() : nullptr;
    if (!player || !player->skeleton) return 0;
    const CSubjectiveViewContext& b = Block();
    const int32_t id = UsesAnimatedCameraBone() ? b.animatedCameraBone : b.targetingBone;
    return static_cast<int32_t>(FindBoneIndexOrZero(player->skeleton, static_cast<uint32_t>(id)));
}

// ---- Services -------------------------------------------------------------------------------------------

void CHeroAimLayer::ComputeAimFrame(bool resetCameraFrame) {
    // Points the aim straight ahead. aimDirection is in the world and follows the hero's facing,
    // while aimPoint is in his own space, 1.65 up and 100 in front. Init and the entry into the
    // view pass false, which leaves cameraFrame as it stands.
    pitch = yaw = forcedPitch = forcedYaw = 0.0f;
    const VoskarEntity* hero = Hero();
    aimDirection = hero ? hero->worldMatrix.r[2] : Vec4{0, 0, 1, 0};
    aimDirection.w = 0.0f;
    aimPoint = {0, 1.65f, kAimDistance, 0};
    if (resetCameraFrame) cameraFrame = kMat44Identity;
}

void CHeroAimLayer::ResetAiming() {
    aimSuspended = 0;
    handsIndex = 0;
    headClearance = 0.0f;
    animatedBoneWeight = subjectiveWeight = neutralWeight = 0.0f;
    cameraFrame = kMat44Identity;
    // A fade not fully on becomes a finished fade-in, with nothing remaining, so the user's aiming
    // is at full strength at once.
    if (userAimFade.state != CFadeState::kOn) {
        userAimFade.state = CFadeState::kFadingIn;
        userAimFade.rate = userAimFade.remaining = 0.0f;
    }
    for (CMagnetizedAimAxis* axis : {&magnetHz, &magnetVert, &magnetStraf})
        axis->Rest();
    // The forced angles fade out over a second from where they stand.
    if (forcedFade.state == CFadeState::kFadingIn) {
        // The level reached so far becomes the time left at rate 1, so it must be worked out
        // before the rate is overwritten. A half second fade-in, rate 2, with 0.2 s left stands at
        // 1 - 0.4 = 0.6 and then falls to 0 in 0.6 s.
        forcedFade.remaining = 1.0f - forcedFade.rate * forcedFade.remaining;
        forcedFade.rate = 1.0f;
        forcedFade.state = CFadeState::kFadingOut;
    } else if (forcedFade.state == CFadeState::kOn) {
        forcedFade.remaining = 1.0f;
        forcedFade.rate = 1.0f;
        forcedFade.state = CFadeState::kFadingOut;
    }
    SetSubjectiveViewContext(defaultContext);
    weightBlendTime = kWeightBlendTime;
    // A w of 0 marks the look point as unset; the next FollowLookPoint then takes its point
    // directly instead of gliding there from the origin.
    lookPoint = {0, 0, 0, 0};
    headClearBlend = 0.0f;
    ClearCameraOffset();
    worldAimFrame = kMat44Identity;
    ComputeAimFrame(true);
}

void CHeroAimLayer::ApplyInertia(bool fromContext) {
    (void)fromContext;
    CSubjectiveCamera* camera = Camera();
    if (!camera) return;
    const VoskarEntity* hero = Hero();
    const CHeroHandInventory* inventory = HeroHandInventory();
    // Hand entry 2 is an object held in both hands, 1 the right hand and 0 the left. The
    // two-handed one is tested first and decides alone.
    const CEntity* both = inventory ? inventory->GetHandEntryObject(2) : nullptr;
    const CEntity* right = inventory ? inventory->GetHandEntryObject(1) : nullptr;
    const CEntity* left = inventory ? inventory->GetHandEntryObject(0) : nullptr;
    (void)hero;
    if (both) {
        SetSubjectiveInertia(&context.inertiaTwoHands);
    } else if (!right && !left) {
        SetSubjectiveInertia(&context.inertiaNoObject);
    } else if (right && right->IsKindOf(MakeClassCode("AOWP"))) {
        // A firearm aims without inertia.
        camera->record.camFlags &= ~0x8u;
        SetSubjectiveInertia(nullptr);
    } else {
        // The remaining one-handed cases, among them an AOWP object held in the left hand alone.
        SetSubjectiveInertia(&context.inertiaOneHand);
    }
}

// Without a camera just the copy is made. Manage chooses the inertia again on its runs once there
// is a camera.
void CHeroAimLayer::SetSubjectiveViewContext(const CSubjectiveViewParams& params) {
    context = params;
    if (!Camera()) return;
    SetSubjectiveVideoSetup(context.videoSetup);
    ApplyInertia(true);
}

float CHeroAimLayer::GetAimPitch() const {
    const VoskarEntity* hero = Hero();
    // cameraFrame is in hero space, so the world's up is brought there too: the y parts of his
    // three axes are its coordinates. The dot product is then the sine of the elevation.
    const Vec4 f = cameraFrame.r[2];
    const Vec4 u = hero
                       ? Vec4{hero->worldMatrix.r[0].y, hero->worldMatrix.r[1].y, hero->worldMatrix.r[2].y, 0}
                       : Vec4{0, 1, 0, 0};
    // Looking up gives a negative angle: an elevation of 30 degrees gives about -0.524. That is
    // the opposite sign to the pitch member, whose positive side is bounded by the up limit. The
    // clamp keeps rounding from taking asin out of its range.
    return -std::asin(std::clamp(f.x * u.x + f.y * u.y + f.z * u.z, -1.0f, 1.0f));
}

// Moves the look point towards the given one at a speed that grows with the distance. The first
// point after a reset is taken as it is.
void CHeroAimLayer::FollowLookPoint(const Vec4& point) {
    if (lookPoint.w == 0.0f) {
        lookPoint = point;
        lookPoint.w = 1.0f;
        return;
    }
    if (const VoskarEntity* hero = Hero()) {
        // Onto the plane through the hero whose normal is his right axis.
        const Vec4 n = AimNormal3(hero->worldMatrix.r[0], {1, 0, 0, 0});
        const Vec4 d = Vec4SubXYZ(lookPoint, hero->worldMatrix.r[3]);
        const float k = d.x * n.x + d.y * n.y + d.z * n.z;
        // The sideways part is removed at once, so a turning hero does not drag the look point
        // behind him to one side; the glide below works from that plane.
        lookPoint = {lookPoint.x - n.x * k, lookPoint.y - n.y * k, lookPoint.z - n.z * k, 1};
    }
    const Vec4 gap = Vec4SubXYZ(point, lookPoint);
    const float distance = AimLength3(gap);
    // Speed 8 up to a distance of 0.5 and 20 from 5 on, linear between, since 0.2222222 is 1 /
    // 4.5. At 2.75 it is 8 + 2.25 * 12 / 4.5 = 14.
    const float speed = distance <= 0.5f   ? 8.0f
                        : distance >= 5.0f ? 20.0f
                                           : 8.0f + (distance - 0.5f) * 12.0f * 0.2222222f;
    const float step = speed * FrameTime();
    // A step that would reach or pass the point lands on it exactly, and a distance of zero does
    // not get to the division.
    if (distance <= step || distance <= 0.0f) {
        lookPoint = {point.x, point.y, point.z, 1};
    } else {
        const float k = step / distance;
        lookPoint = {lookPoint.x + gap.x * k, lookPoint.y + gap.y * k, lookPoint.z + gap.z * k, 1};
    }
}

Vec4 CHeroAimLayer::GetViewPoint() const {
    const VoskarEntity* hero = Hero();
    if (!hero) return {0, 0, 0, 0};
    const Vec4 bone =
        hero->GetBoneWorldMatrix(hero->BoneIndexOfId(hero->setup.bones[kHeroBoneHead]), false).r[3];
    return {bone.x + cameraOffsetInForce.x, bone.y + cameraOffsetInForce.y, bone.z + cameraOffsetInForce.z,
            0};
}

void CHeroAimLayer::ClearCameraOffset() {
    cameraOffset = cameraOffsetInForce = {0, 0, 0, 0};
}

// Compares the squared length, so an offset shorter than about 0.032 counts as zero. PlaceCamera
// uses the same limit and ignores such an offset.
bool CHeroAimLayer::IsCameraOffsetZero() const {
    return Vec4Dot(cameraOffset, cameraOffset) < 0.001f;
}

void CHeroAimLayer::RestartUserAiming() {
    // While this bit is set Manage sends a restart or shut-down command on its runs; clearing it
    // ends that before the last restart is sent.
    aimSuspended &= ~1u;
    if (CEntity* hero = owner) {
        CMsgEntCustom message("RestartUserAiming", -1.0f, 0.0f);
        message.Send(hero, hero);
    }
}

// Manage calls this when the camera is neither active nor queued: the offset and look point are
// forgotten, and the field of view goes back to the record's, undoing a context's override.
void CHeroAimLayer::SyncCameraState() {
    if (!IsCameraOffsetZero()) {
        ClearCameraOffset();
        lookPoint = {0, 0, 0, 0};
    }
    if (CSubjectiveCamera* camera = Camera())
        if (camera->fov != camera->record.fov) camera->fov = camera->record.fov;
}

// ---- Messages -------------------------------------------------------------------------------------------

int32_t CHeroAimLayer::OnMsgHit(CEntity* sender, CMsgEntHit& message) {
    (void)sender;
    const VoskarEntity* hero = Hero();
    if (!hero || !(hero->heroFlags & kHeroSubjectiveView)) return 0;
    const CCamera* top = g_CameraManager.CurrentCamera();
    if (top && (top->record.camFlags & 0x100)) return 0;
    const Vec4 centre = hero->worldMatrix.r[3];
    // Measured from one unit above the hero's origin, so a hit at that height straight to his
    // right gives a level direction and index 1. From his feet, hits on the body would mostly
    // count as coming from above.
    const Vec4 d = Vec4SubXYZ(message.hitPoint, {centre.x, centre.y + 1.0f, centre.z, 1});
    const int32_t index = AimHitCameraIndex(d, hero->worldMatrix);
    if (message.damage.hitType < 4) message.flags |= 0x2u;
    if (CCamera* hitCamera = HitCamera(index)) {
        // A camera still running from an earlier hit is taken down first, so that the new hit
        // activates it afresh.
        if (g_CameraManager.IsCameraActive(hitCamera)) g_CameraManager.DeactivateCamera(hitCamera, -1.0f);
        g_CameraManager.ActivateCamera(hitCamera, false, -1.0f);
    }
    return 0;
}

int32_t CHeroAimLayer::OnMsgCustom(CEntity* sender, CMsgEntCustom& message) {
    (void)sender;
    const CParamString& p = message.params;
    // The parameters are the words after the command, positional.
    auto param = [&](uint32_t i, float& out) {
        if (i >= p.Count()) return false;
        const char* text = p.GetPair(i).key;
        if (!text || !*text) return false;
        char* end = nullptr;
        // A word that is missing, empty or does not begin with a number leaves the output
        // untouched and gives false, so each command can keep its former value.
        const float v = std::strtof(text, &end);
        if (end == text) return false;
        out = v;
        return true;
    };
    if (message.IsId("RestartUserAiming")) {
        // The angles are scaled by the level reached before the fade is opened at once, so a view
        // that had mostly faded away does not spring back to its full angles: pitch 0.4 at level
        // 0.5 restarts from 0.2.
        const float level = userAimFade.GetLevel();
        pitch *= level;
        yaw *= level;
        userAimFade.StartIn(0.0f);
        forcedFade.StartOut(0.0f);
    } else if (message.IsId("ShutDownUserAiming")) {
        float t = 0.0f;
        // Without a duration the user's fade is left alone; the forced angles are let go either
        // way.
        if (param(0, t)) userAimFade.StartOut(t);
        forcedFade.StartOut(0.0f);
    } else if (message.IsId("ForcePitchAndYawUserAiming")) {
        float v = 0.0f;
        // Pitch and yaw come in degrees, then the fade time in seconds. The words 10, -20 and 0.5
        // give about 0.175 and -0.349 radians, faded in over half a second. A missing word keeps
        // the earlier value, and a missing third one starts no fade.
        if (param(0, v)) forcedPitch = v * kAimDegToRad;
        if (param(1, v)) forcedYaw = v * kAimDegToRad;
        if (param(2, v)) forcedFade.StartIn(v);
        userAimFade.StartIn(0.0f);
    }
    return 0;
}

void CHeroAimLayer::OnSubjectiveViewChanged(bool entering) {
    // The angles start from straight ahead on entry. The head probe's blend goes back to 0 on
    // entering and leaving alike, so the push from a nearby wall grows in gradually.
    if (entering) ComputeAimFrame(false);
    headClearBlend = 0.0f;
}

// ---- The per-frame work ---------------------------------------------------------------------------------

void CHeroAimLayer::ProbeHead() {
    // Sweeps the head capsule from above the hero's origin along his facing, and raises
    // headClearance to the largest push a hit asks for. PlaceCamera then draws the eye back by it.
    VoskarEntity* hero = Hero();
    if (!hero || !headQuery.GetShape()) return;
    Mat44 at = hero->worldMatrix;
    const Vec4 head = {at.r[3].x, at.r[3].y + kHeadHeight, at.r[3].z, 1};
    at.r[3] = head;
    const Vec4 forward = AimNormal3(at.r[2], {0, 0, 1, 0});
    headQuery.SetTransform(at);
    headQuery.direction = forward;
    // The reach grows with the blend: at 0.4 the sweep is 0.2 long, at 1 it is the full 0.5.
    headQuery.length = headClearBlend * kHeadProbeLength;
    if (headQuery.length <= 0.0f) return;
    CPhysicsExceptFilter filter;
    filter.flags = kPhysFilterStatic | kPhysFilterDynamic | kPhysFilterCharacter;
    // The hero's own body is in the sweep's path and must not count as an obstacle.
    filter.except = hero;
    if (!headQuery.Run(&filter, CPhysicsCastQuery::kCastOnly | CPhysicsCastQuery::kSort)) return;
    for (int32_t i = 0; i < headQuery.HitCount(); ++i) {
        const CQueryResult* hit = headQuery.GetHit(i);
        if (!hit) break;
        // Ragdoll bodies (kind 5) never push the head.
        if (hit->owner.controller && PhysControllerPassesType(hit->owner.controller, 5)) continue;
        headClearance = std::max(
            headClearance, AimHeadClearanceOfHit(hit->position, head, forward, hit->value, headClearBlend));
    }
}

void CHeroAimLayer::UpdateAiming() {
    VoskarEntity* hero = Hero();
    const float dt = FrameTime();
    if (IsSubjectiveCameraShown() && headClearBlend != 1.0f)
        headClearBlend = std::min(1.0f, headClearBlend + dt * kHeadClearRate);
    // Cleared on each run, since ProbeHead can raise the value but not lower it.
    headClearance = 0.0f;
    if (IsSubjectiveCameraShown() && headClearBlend > 0.0f) ProbeHead();
    // The fades and the magnetism advance before the user's aiming, which reads their levels.
    userAimFade.Update(dt, nullptr);
    forcedFade.Update(dt, nullptr);
    UpdateMagnetism();
    UpdateUserAiming();
    UpdateCameraFrame();
    // The pose is corrected in the aim state with the view on. The test of subjectiveWeight keeps
    // the correction going after the request has ended, until the weight has run down to 0, so the
    // bones do not snap back.
    if (state != kAimState || !hero || !(hero->heroFlags & kHeroSubjectiveView)) return;
    if (!WantsSubjectiveAim() && subjectiveWeight == 0.0f) return;
    CAnimPlayer* player = hero->Player();
    if (!player || !player->matrices || !player->skeleton) return;
    CBoneMask mask;
    RunCorrector(player->matrices, player->BoneCount(), mask);
    // The bones below the chain follow it: the pose is rebuilt from the corrected matrices.
    RebuildLocalPoseMasked(*player, mask);
    ComputeWorldPose(*player);
    player->PublishPose();
}

// Whether the aimed entity holds the aim: an ANPC character, not in the ignored state, strictly
// between the near and far distances and, unless any character will do, of attitude 1 or 2 towards
// the hero. With the default limits 1 and 100, a target at exactly 100 does not hold it.
bool MagnetizedAimHolds(const CEntity* aimed, const CEntity* hero, float distance, float near, float far,
                        bool anyCharacter) {
    const auto* character = dynamic_cast<const CCharacter*>(aimed);
    if (!character || !character->IsKindOf(MakeClassCode("ANPC"))) return false;
    if (character->IsStateActiveFor(kAimIgnoredState, 0.0f)) return false;
    if (!(distance > near && distance < far)) return false;
    if (anyCharacter) return true;
    const int32_t attitude = character->GetAttitude(hero);
    return attitude == 1 || attitude == 2;
}

bool CHeroAimLayer::AimSticks() const {
    const VoskarEntity* hero = Hero();
    if (!hero || !(hero->heroFlags & kHeroSubjectiveView)) return false;
    // The weapon sits in the second layer slot and must be of class HLWP; with anything else there
    // the aim does not stick.
    const auto* right = dynamic_cast<const CHeroHandBehavior*>(hero->layerBehaviors[1]);
    if (!right || !right->classDesc || !right->classDesc->IsKindOf(MakeClassCode("HLWP"))) return false;
    CEntity* aimed = nullptr;
    float distance = 0.0f;
    bool lockFound = false;
    if (!right->GetWeaponAim(aimed, distance, lockFound)) return false;
    // A lock found by the weapon is enough by itself; the target's kind, distance and attitude are
    // then not tested.
    return lockFound || MagnetizedAimHolds(aimed, hero, distance, magnetInvalidNear, magnetInvalidFar,
                                           g_GameConfig.SubjView.OverrideEnnemyTest);
}

void CHeroAimLayer::UpdateMagnetism() {
    // One answer serves the three axes. They get their direction before they advance, so a change
    // of target has its effect in the same frame.
    const bool sticks = AimSticks();
    for (CMagnetizedAimAxis* axis : {&magnetHz, &magnetVert, &magnetStraf})
        sticks ? axis->Stick() : axis->Release();
    const float dt = FrameTime();
    for (CMagnetizedAimAxis* axis : {&magnetHz, &magnetVert, &magnetStraf})
        axis->Advance(dt);
}

void CHeroAimLayer::UpdateUserAiming() {
    VoskarEntity* hero = Hero();
    // Without the request the angles and the aim point stay as they are, ready for when it comes
    // back.
    if (!hero || !(hero->heroFlags & kHeroSubjectiveView) || !WantsSubjectiveAim()) return;
    const float dt = FrameTime();
    Mat44 frame = BoneToCameraAxes(GetCameraBoneFrame(true));
    // Unless the bone's axes are kept, just its position is used and the angles are measured from
    // the hero's level facing, so the head's animated sway does not shake the aim.
    if (!KeepsCameraBoneAxes() && animatedBoneWeight == 0.0f) frame = HeroAxesAt(frame);
    const CSubjectiveViewContext& b = Block();
    const float sensitivity = GetAimSensitivity(SensitivitySlider());
    if (b.handling == kSubjectiveHandlingAngles) {
        // In this handling the limits are four angles in radians: pitch runs from -down to up and
        // yaw from -right to left, positive to the left.
        const float left = b.limits[0], right = b.limits[1], up = b.limits[2], down = b.limits[3];
        const float v = AimVertical() * GetVertAxisSign() * GetVertFactor();
        // No stick acceleration record: the speed is the stick's own value.
        float speed = std::fabs(v);
        // A negative speed limit in the context means no limit.
        if (b.verticalSpeed >= 0.0f) speed = std::min(speed, b.verticalSpeed);
        speed *= sensitivity;
        // The stick stops at the limit, but an angle already past it, say after a change to a
        // narrower context, is kept rather than snapped; the recovery further down brings it back.
        // With up 1, pitch 0.98, speed 2 and a frame of 1/30 s the result is 1, not 1.047.
        if (v > 0.0f)
            pitch = pitch < up ? std::min(up, pitch + speed * dt) : pitch;
        else if (v < 0.0f)
            pitch = pitch > -down ? std::max(-down, pitch - speed * dt) : pitch;
        // With both side limits at zero the horizontal stick is ignored altogether.
        if (left > 0.0f || right > 0.0f) {
            const float h = -(AimHorizontal() * GetHzFactor());
            float hSpeed = std::fabs(h);
            if (b.horizontalSpeed >= 0.0f) hSpeed = std::min(hSpeed, b.horizontalSpeed);
            hSpeed *= sensitivity;
            if (h > 0.0f)
                yaw = yaw < left ? std::min(left, yaw + hSpeed * dt) : yaw;
            else if (h < 0.0f)
                yaw = yaw > -right ? std::max(-right, yaw - hSpeed * dt) : yaw;
        }
        const float forced = forcedFade.GetLevel();
        if (forced > 0.0f) {
            // The squared level makes the forced angles set in softly: level 0.5 weighs 0.25. The
            // result is stored in pitch and yaw, so the pull adds up over the frames and the view
            // stays where it was brought when the forcing ends.
            const float w = forced * forced;
            pitch = (1.0f - w) * pitch + w * forcedPitch;
            yaw = (1.0f - w) * yaw + w * forcedYaw;
        }
        const float u2 = userAimFade.GetLevel() * userAimFade.GetLevel();
        // Pitch is applied first and yaw after it about the vertical axis, so looking to the side
        // while tilted does not roll the view. A user fade at level 0 leaves the frame unturned.
        const Mat44 r = Mat44Mul(Mat44RotationX(-u2 * pitch), Mat44RotationY(u2 * yaw));
        const float before = neutralWeight;
        const float target = WantsNeutralAim() ? 1.0f : 0.0f;
        neutralWeight = AimApproach(neutralWeight, target, dt / weightBlendTime);
        Mat44 turned = frame;
        // The user's angles are applied while the weight rests at its target. During a blend the
        // plain frame is used, and at weight 1 the blend gives the plain frame as well.
        const bool settled = neutralWeight == target && before == target;
        // On arriving at the neutral view the angles are cleared, so that the aim starts from
        // straight ahead when the neutral view is left.
        if (!settled && neutralWeight == target && std::fabs(neutralWeight - before) > 0.001f &&
            WantsNeutralAim())
            pitch = yaw = forcedPitch = forcedYaw = 0.0f;
        if (settled) turned = Mat44Mul(r, frame);
        const Mat44 aim = BlendTransforms(turned, frame, neutralWeight);
        aimPoint = Vec4Add(aim.r[3], Vec4Scale(AimNormal3(aim.r[2], {0, 0, 1, 0}), kAimDistance));
        aimPoint.w = 0.0f;
        if (settled && !WantsNeutralAim()) {
            // Angles outside the limits come back at half a turn per second, about 0.105 radians
            // in a frame of 1/30 s, and stop at the limit.
            const float recovery = kAimPi * dt;
            if (yaw < -right) yaw = std::min(-right, yaw + recovery);
            if (yaw > left) yaw = std::max(left, yaw - recovery);
            if (pitch < -down) pitch = std::min(-down, pitch + recovery);
            if (pitch > up) pitch = std::max(up, pitch - recovery);
        }
    } else if (b.handling == kSubjectiveHandlingCone) {
        const float a = hero->GetStickX(), c = AimWeight(), bv = hero->GetStickY();
        // Here the limits mean something else: limits[0] is the half angle of the cone around the
        // hero's forward axis and limits[1] the turning speed.
        const float s = sensitivity * b.limits[1] * c * dt;
        const CSubjectiveCamera* camera = Camera();
        const Mat44 view = camera ? camera->worldMatrix : hero->worldMatrix;
        // The aim is kept as a direction in the world and turned about the camera's own up and
        // right axes, so the stick moves it across the screen as the player sees it.
        Vec4 d = Vec4MulMat44(
            aimDirection, Mat44FromAxisAngle(AimNormal3(view.r[1], {0, 1, 0, 0}), -(GetHzFactor() * a * s)));
        d = Vec4MulMat44(d, Mat44FromAxisAngle(AimNormal3(view.r[0], {1, 0, 0, 0}),
                                               -(GetVertAxisSign() * s * GetVertFactor() * bv)));
        const Vec4 forward = AimNormal3(hero->worldMatrix.r[2], {0, 0, 1, 0});
        aimDirection = AimNormal3(d, forward);
        const float u = userAimFade.GetLevel();
        // The cone narrows with the square of the user's fade: at level 0.5 a quarter of the angle
        // is left, and at 0 the aim is held on the forward axis.
        const float phi = u * u * b.limits[0];
        if (Vec4DotXYZ(forward, aimDirection) < std::cos(phi)) {
            // Back onto the cone: the forward axis turned by its angle towards the aim (a parallel pair
            // turns about z).
            const Vec4 axis = AimNormal3(Vec3Cross(forward, aimDirection), {0, 0, 1, 0});
            aimDirection = AimNormal3(Vec4MulMat44(forward, Mat44FromAxisAngle(axis, phi)), forward);
        }
        // Brought into hero space, where aimPoint is kept and the bone frames are. The inverse is
        // of the rotation alone, as this is a direction.
        const Vec4 local = Vec4MulMat44(aimDirection, Mat44InverseRigid(AimRotation(hero->worldMatrix)));
        aimPoint = Vec4Add(frame.r[3], Vec4Scale(local, kAimDistance));
        aimPoint.w = 0.0f;
    }
}

// Reads a bone's matrix from the player's current pose, in hero space. On false the output is
// untouched; an index past the pose gives bone 0.
bool CHeroAimLayer::PoseBoneMatrix(int32_t boneId, Mat44& out) const {
    const VoskarEntity* hero = Hero();
    const CAnimPlayer* player = hero ? hero->Player() : nullptr;
    if (!player || !player->matrices || !player->skeleton) return false;
    uint32_t index = FindBoneIndexOrZero(player->skeleton, static_cast<uint32_t>(boneId));
    if (index >= player->BoneCount()) index = 0;
    out = player->matrices[index];
    return true;
}

Mat44 CHeroAimLayer::GetCameraBoneFrame(bool inHeroSpace) const {
    const VoskarEntity* hero = Hero();
    // Without a pose the camera bone stands at his origin looking along his forward axis.
    Mat44 frame = CameraToBoneAxes(kMat44Identity);
    const CSubjectiveViewContext& b = Block();
    Mat44 camera, animated;
    // Both bones must be readable for the blend; otherwise the default frame above stays.
    if (PoseBoneMatrix(b.cameraBone, camera) && PoseBoneMatrix(b.animatedCameraBone, animated))
        frame = BlendTransforms(camera, animated, animatedBoneWeight);
    if (!inHeroSpace && hero) frame = Mat44Mul(frame, hero->worldMatrix);
    return frame;
}

// True for a bone oriented view and for a handling other than angles or cone, where the stick does
// not steer and the bone itself sets the view.
bool CHeroAimLayer::KeepsCameraBoneAxes() const {
    const int32_t handling = Block().handling;
    return WantsBoneOrientedView() ||
           (handling != kSubjectiveHandlingAngles && handling != kSubjectiveHandlingCone);
}

// The frame at a bone's position looking at aimPoint, blended from the bone's or the hero's axes
// by subjectiveWeight. At weight 0 the animation's own view is left, at 1 the look is fully on the
// aim point.
Mat44 CHeroAimLayer::ComputeBoneLookFrame(int32_t bone, bool keepBoneAxes) const {
    const VoskarEntity* hero = Hero();
    const CAnimPlayer* player = hero ? hero->Player() : nullptr;
    Mat44 m = CameraToBoneAxes(kMat44Identity);
    if (Mat44 pose; PoseBoneMatrix(bone, pose)) m = pose;
    m = BoneToCameraAxes(m);
    if (!keepBoneAxes && !KeepsCameraBoneAxes()) m = HeroAxesAt(m);
    const Vec4 p = m.r[3];
    const Vec4 look = AimNormal3(Vec4SubXYZ(aimPoint, p), {0, 0, 1, 0});
    const CSubjectiveViewContext& b = Block();
    Vec4 up = {0, 1, 0, 0};
    if (b.handling == kSubjectiveHandlingAngles) {
        if (WantsBoneOrientedView()) {
            // The up axis is turned about the look by the angle between the level side axes of the
            // bone's forward and of the look. The fallbacks cover a vertical direction, whose
            // cross product with up vanishes.
            const Vec4 side = AimNormal3(Vec3Cross(m.r[2], {0, 1, 0, 0}), {1, 0, 0, 0});
            const Vec4 levelSide = AimNormal3(Vec3Cross(look, {0, 1, 0, 0}), {1, 0, 0, 0});
            const float angle = SignedAngleInPlane(side, levelSide, look);
            up = AimNormal3(Vec4MulMat44({0, 1, 0, 0}, Mat44FromAxisAngle(look, -angle)), {0, 1, 0, 0});
        }
    } else if (b.handling == kSubjectiveHandlingCone) {
        // For a look straight up or down the world's up is parallel to it and gives no frame. So
        // up is leant towards bone 0's forward axis, or its reverse when looking up, by an amount
        // that runs from 0 for a level look to 1 for a vertical one; 30 degrees gives a third.
        const float theta = std::asin(std::min(1.0f, std::fabs(look.y)));
        if (theta != 0.0f && player && player->matrices) {
            Vec4 reference = AimNormal3(player->matrices[0].r[2], {0, 0, 1, 0});
            if (look.y > 0.0f) reference = Vec4Scale(reference, -1.0f);
            Vec4 turned = up;
            RotateTowardsByAngle(up, reference, AimNormal3(Vec3Cross(up, reference), {1, 0, 0, 0}),
                                 theta * 2.0f / kAimPi, turned);
            up = turned;
        }
    } else {
        return m;
    }
    Mat44 lookFrame = BuildFrameFromAxes(up, look, AimPoint(p), true);
    Mat44 result = BlendTransforms(m, lookFrame, subjectiveWeight);
    // The blend is meant for the axes; the position is set back to the bone's exactly.
    result.r[3] = AimPoint(p);
    return result;
}

void CHeroAimLayer::UpdateCameraFrame() {
    if (!CameraCurrent() && !CameraQueued()) return;
    const CSubjectiveCamera* camera = Camera();
    if (!camera) return;
    const CSubjectiveViewContext& b = Block();
    // Both frames are built before the weights move, so a step of subjectiveWeight shows in them
    // on the next run, while animatedBoneWeight counts at once in the blend below.
    const Mat44 a = ComputeBoneLookFrame(b.cameraBone, false);
    const Mat44 animated = ComputeBoneLookFrame(b.animatedCameraBone);
    // A weight goes from 0 to 1 in weightBlendTime seconds: with 0.5 s and a frame of 1/30 s the
    // step is about 0.067.
    const float step = FrameTime() / weightBlendTime;
    subjectiveWeight = AimApproach(subjectiveWeight, WantsSubjectiveAim() ? 1.0f : 0.0f, step);
    animatedBoneWeight = AimApproach(animatedBoneWeight, UsesAnimatedCameraBone() ? 1.0f : 0.0f, step);
    cameraFrame = BlendTransforms(a, animated, animatedBoneWeight);
}

// Takes the targeting bone towards cameraFrame by turning the context's chain in the given pose,
// which is changed in place. The mask gathers the turned bones, which UpdateAiming needs to
// rebuild the local pose.
void CHeroAimLayer::RunCorrector(Mat44* pose, uint32_t boneCount, CBoneMask& mask) {
    const VoskarEntity* hero = Hero();
    const CAnimPlayer* player = hero ? hero->Player() : nullptr;
    if (!player || !player->skeleton || !pose || boneCount == 0) return;
    const CSubjectiveViewContext& b = Block();
    auto index = [&](int32_t id) {
        const uint32_t i = FindBoneIndexOrZero(player->skeleton, static_cast<uint32_t>(id));
        return static_cast<int32_t>(i < boneCount ? i : 0);
    };
    int32_t targeting = GetTargetingBoneIndex();
    if (targeting >= static_cast<int32_t>(boneCount)) targeting = 0;
    // The animated camera bone is carried along just while a state asks for it; -1 means no
    // follower.
    const int32_t follower = UsesAnimatedCameraBone() ? index(b.animatedCameraBone) : -1;
    // A targeting bone that is neither camera bone is compared with the goal in the camera's axes.
    const bool turned = targeting != index(b.cameraBone) && targeting != index(b.animatedCameraBone);
    if (turned) pose[targeting] = BoneToCameraAxes(pose[targeting]);
    DistributeChainRotation(pose, oxAnmSkeleton{player->skeleton}.Parents(), static_cast<int32_t>(boneCount),
                            index(b.baseBone), index(b.terminalBone), targeting, cameraFrame,
                            {b.centreOffset[0], b.centreOffset[1], b.centreOffset[2], 0}, follower, mask);
    // The rows go back to the bone's order before the pose is used. This is exact, because the
    // chain's turns are multiplied on the right and do not mix the rows.
    if (turned) pose[targeting] = CameraToBoneAxes(pose[targeting]);
}

// Corrects the whole chain in the given pose and returns one bone of it, so the caller's other
// matrices change as well. On bad input neither the pose nor the output is touched.
void CHeroAimLayer::CBoneCorrector::CorrectBone(uint32_t boneIndex, Mat44* pose, uint32_t boneCount,
                                                Mat44& out) {
    if (!behavior || !pose || boneIndex >= boneCount) return;
    CBoneMask mask;
    mask.Set(boneIndex);
    behavior->RunCorrector(pose, boneCount, mask);
    out = pose[boneIndex];
}

// Sets the camera to the given matrix moved by one of two offsets. A push back from a wall in
// front of the head takes precedence and replaces the requested camera offset; each is swept so
// the eye stops short of obstacles.
void CHeroAimLayer::PlaceCamera(Mat44 matrix) {
    CSubjectiveCamera* camera = Camera();
    if (!camera) return;
    VoskarEntity* hero = Hero();
    Vec4 offset = {0, 0, 0, 0};
    bool sweptHit = false;
    if (Vec4Dot(cameraOffset, cameraOffset) >= 0.001f && hero) {
        Mat44 frame = cameraFrame;
        if (lookPoint.w != 0.0f) {
            // With a look point set, the offset is meant in the axes of the view towards that
            // point, brought into hero space like cameraFrame.
            const Mat44 look = BuildLookAtFrame(matrix.r[3], lookPoint, {0, 1, 0, 0});
            frame = Mat44Mul(look, Mat44InverseRigid(hero->worldMatrix));
        }
        // The offset in force is kept in hero space; the next step turns it into the world for
        // this placement.
        cameraOffsetInForce =
            Vec4MulMat44({cameraOffset.x, cameraOffset.y, cameraOffset.z, 0}, AimRotation(frame));
        offset = Vec4MulMat44(cameraOffsetInForce, AimRotation(hero->worldMatrix));
    }
    CPhysicsExceptFilter filter;
    filter.flags = kPhysFilterStatic | kPhysFilterDynamic | kPhysFilterCharacter;
    filter.except = hero;
    if (headClearance > 0.001f && cameraQuery.GetShape()) {
        // The eye moves back from the wall: a push along the view, swept back towards the eye.
        const Vec4 f = Vec4NormalizedCopy(matrix.r[2]);
        // The horizontal part of the view direction. Dividing by it makes the push's horizontal
        // part equal the clearance: looking 60 degrees down, s is 0.5 and a clearance of 0.2 gives
        // a push of 0.4. For an almost vertical view the division is left out.
        const float s = std::sqrt(f.x * f.x + f.z * f.z);
        const Vec4 push = Vec4Scale(f, s > 0.001f ? -headClearance / s : -headClearance);
        Mat44 at = matrix;
        // The sweep starts at the pushed position and runs back to the eye.
        at.r[3] = Vec4Add(matrix.r[3], {push.x, push.y, push.z, 0});
        cameraQuery.SetTransform(at);
        cameraQuery.direction = AimNormal3(Vec4Scale(push, -1.0f), {0, 0, 1, 0});
        cameraQuery.length = AimLength3(push);
        CQueryResult hit;
        if (cameraQuery.GetClosestHit(&filter, &hit,
                                      CPhysicsCastQuery::kCastOnly | CPhysicsCastQuery::kSort)) {
            // The fraction is counted from the pushed end, so a hit at 0.25 leaves three quarters
            // of the push.
            offset = Vec4Scale(push, 1.0f - std::max(0.0f, hit.value));
            sweptHit = true;
        } else {
            offset = push;
        }
    } else if (AimLength3(offset) > 0.0f && cameraQuery.GetShape()) {
        // Here the sweep runs outwards from the eye, so the fraction itself scales the offset: a
        // hit at 0.6 leaves 0.6 of it.
        cameraQuery.SetTransform(matrix);
        cameraQuery.direction = AimNormal3(offset, {0, 0, 1, 0});
        cameraQuery.length = AimLength3(offset);
        CQueryResult hit;
        if (cameraQuery.GetClosestHit(&filter, &hit, CPhysicsCastQuery::kCastOnly | CPhysicsCastQuery::kSort))
            offset = Vec4Scale(offset, std::max(0.0f, hit.value));
    }
    Mat44 placed = matrix;
    placed.r[3] = {matrix.r[3].x + offset.x, matrix.r[3].y + offset.y, matrix.r[3].z + offset.z, 1};
    (void)sweptHit;
    camera->SetMatrix(placed, false);
}

// The camera side of a frame, after the aiming: it picks the inertia, turns the view on once the
// camera has arrived, handles requests to enter or leave it, places the camera and stores
// worldAimFrame. Without a hero just the base class runs.
void CHeroAimLayer::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    VoskarEntity* hero = Hero();
    if (!hero) return CHeroHandBehavior::Manage();
    CSubjectiveCamera* camera = Camera();
    if (camera) ApplyInertia(false);
    const CHeroHandInventory* inventory = HeroHandInventory();
    handsIndex = inventory && inventory->HasHandObject() ? 1 : 0;
    Mat44 world = kMat44Identity;
    bool haveWorld = false;
    if (camera) {
        const bool current = CameraCurrent(), queued = CameraQueued();
        if (!(hero->heroFlags & kHeroSubjectiveView) && current && !queued) {
            // The camera has arrived: the hero turns to where it looks and the view is on.
            const CBehavior* main = hero->GetMainBehavior();
            if (AimStateHas(main, kMainTurnsToCamera) && hero->body &&
                hero->body->IsType(kPhysKindCharacter)) {
                const Vec4 front = camera->worldMatrix.r[2];
                // The camera's front laid flat, so the hero turns without tilting; if the camera
                // looks straight up or down he keeps his facing.
                const Vec4 flat = AimNormal3({front.x, 0, front.z, 0}, hero->worldMatrix.r[2]);
                PhysControllerTurnTowards(*hero->body, flat, -1.0f, -1.0f, kEntryTolerance);
            }
            roll = 0.0f;
            hero->SubjectiveLayerOn();
            // For these main behaviours the aim takes over the camera's elevation: a front with y
            // 0.5 gives a pitch of about 0.524. The yaw starts at 0.
            if (main && main->classDesc && (main->classDesc->categoryMask & (1u << 10))) {
                aimDirection = camera->worldMatrix.r[2];
                pitch = std::asin(std::clamp(aimDirection.y, -1.0f, 1.0f));
                yaw = 0.0f;
            }
        } else if (current || (queued && !IsCameraOffsetZero())) {
            world = Mat44Mul(cameraFrame, hero->worldMatrix);
            haveWorld = true;
        }
        // A field of view of -1 in the context means no override.
        if ((current || queued) && context.fovOverride != -1.0f && context.fovOverride != camera->fov)
            camera->fov = context.fovOverride;
        if (!(hero->heroFlags & kHeroSubjectiveView)) {
            if (hero->WantsSubjectiveView()) hero->EnterSubjectiveView(-1.0f);
        } else if (hero->IsInSubjectiveViewRequest()) {
            hero->LeaveSubjectiveView(-1.0f);
        }
        if (!CameraActive() && !CameraQueued()) SyncCameraState();
    }
    bool placed = false;
    // Taken after the calls above, so a view they switch on or off counts in this run already.
    const bool viewOn = (hero->heroFlags & kHeroSubjectiveView) != 0;
    if (state == kAimState) {
        if (!viewOn) {
            // With the view off the weights jump to their targets, so no blend left over from an
            // earlier view plays on the next entry.
            animatedBoneWeight = UsesAnimatedCameraBone() ? 1.0f : 0.0f;
            subjectiveWeight = WantsSubjectiveAim() ? 1.0f : 0.0f;
            neutralWeight = WantsNeutralAim() ? 1.0f : 0.0f;
        } else if (camera && (WantsSubjectiveAim() || subjectiveWeight != 0.0f)) {
            Mat44 m = haveWorld ? world : camera->worldMatrix;
            // The axes may come from the camera's previous matrix, but the position is taken from
            // the camera bone anew, so the eye stays on the head.
            m.r[3] = GetCameraBoneFrame(false).r[3];
            PlaceCamera(m);
            placed = true;
        }
    }
    if (!placed) {
        if (haveWorld)
            PlaceCamera(world);
        else
            cameraOffsetInForce = {0, 0, 0, 0};
    }
    // cameraFrame is in hero space; this is the same frame in the world, stored whether or not the
    // camera was placed.
    worldAimFrame = Mat44Mul(cameraFrame, hero->worldMatrix);
    if (aimSuspended & 1u) {
        // Chosen anew on each run while the bit is set: a look sensitivity above zero restarts the
        // aiming, otherwise it fades out over half a second. The hero sends the command to
        // himself, and OnMsgCustom answers it.
        const char* text = AimWeight() > 0.0f ? "RestartUserAiming" : "ShutDownUserAiming 0.5";
        CMsgEntCustom message(text, -1.0f, 0.0f);
        message.Send(hero, hero);
    }
    // The locomotion's cannot-run toggle runs on the aim layer's clock, also while another behaviour runs.
    if (auto* move = dynamic_cast<CHeroMoveBehavior*>(hero->FindInstanciatedBehavior(MakeClassCode("HMOV"))))
        move->UpdateHandicapRun(FrameTime(), move->Handicapped());
    if (g_GameConfig.Debug.LogAimLayer) LogChange();
    CHeroHandBehavior::Manage();
}

void CHeroAimLayer::LogChange() {
    const VoskarEntity* hero = Hero();
    const int32_t view = hero && (hero->heroFlags & kHeroSubjectiveView) ? 1 : 0;
    logTimer += FrameTime();
    // Compared with the values last logged, not with the last frame's, so a slow drift still adds
    // up to a change.
    const bool changed = view != loggedView || std::fabs(pitch - loggedPitch) > 0.0005f ||
                         std::fabs(yaw - loggedYaw) > 0.0005f ||
                         std::fabs(headClearance - loggedClearance) > 0.0005f;
    // A switch of the view is logged at once; changes of the angles or the clearance wait until a
    // second has passed since the last entry.
    if (!changed || (view == loggedView && logTimer < 1.0f)) return;
    logTimer = 0.0f;
    loggedView = view;
    loggedPitch = pitch;
    loggedYaw = yaw;
    loggedClearance = headClearance;
    ObjectLog().Message("Aim layer: view %d, pitch %.3f, yaw %.3f, clearance %.3f\n", view, pitch, yaw,
                        headClearance);
}
