/*
 * Runs a character that has been thrown: it flies, may fall, lands, lies and stands up, with the
 * ragdoll carrying the body when there is one. Begin saves the ragdoll's state and picks the first
 * state, Manage measures the body and passes control to the current state's step, and End gives
 * back the ragdoll state and the collision layer. State 0 is projected, 1 and 2 landed, 3 and 4
 * lying, 5 and 6 falling; each pair differs in the way the body faces. Finish sets exiting, which
 * stops the state steps. In dieMode the ragdoll is set up but no state logic runs.
 */
#include "game/characters/body/reactions/char_projection_behavior.h"

#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/vector_readers.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/camera/camera_manager.h"
#include "game/characters/body/ragdoll/character_ragdoll.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/shared_records.h"
#include "game/physics/character/character_controller.h"
#include "game/physics/manager/physics_manager.h"
#include "game/physics/manager/placement_queries.h"
#include "game/resources/banks/resource_bank.h"

// Entry i names the driver value that receives weight i, so the order has to match the kBlend
// indices. Neutral must stay first, because ComputeBlendOut treats every index from 1 up as a
// direction.
const char* const kBlendOutNames[kBlendOutCount] = {
    "$_MainBlendOutProjNeutral", "$_MainBlendOutProjLeft", "$_MainBlendOutProjRight",
    "$_MainBlendOutProjDown",    "$_MainBlendOutProjUp",   "$_MainBlendOutProjBack",
    "$_MainBlendOutProjFront",
};

namespace {

// Indexed by state, so its length has to agree with stateCount in the class description. The 501
// of state 0 is also the fallback animation that SetBlendOut names.
constexpr CActorBehaviorStateRecord kProjectionStates[7] = {
    {{0, 0}, 501}, {{0, 0}, 502}, {{0, 0}, 503}, {{0, 0}, 504}, {{0, 0}, 505}, {{0, 0}, 506}, {{0, 0}, 507},
};

constexpr int32_t kHeroLayer = 21;
// Given to the owner's controller for states 5 and 6 when there is a ragdoll;
// RestoreControllerLayer takes it back.
constexpr int32_t kFallingLayer = 1;
constexpr uint32_t kGroundLayer = 4;
constexpr uint32_t kHeroStandLayer = 21;
constexpr uint32_t kHeroStandFlags = 0x10000;
constexpr uint32_t kStandLayer = 5;
constexpr uint32_t kPendingHitFlags = 0x20;
// Limit for the linear and the angular speed alike; both must be below it before the lying time
// can run.
constexpr float kStandUpSpeed = 0.25f;
// About 32 degrees: a velocity that has turned further than this is blended in instead of being
// ignored.
constexpr float kTurnCosine = 0.85f;
constexpr float kMovingSpeed = 0.001f;

// Optional, so Finish tests it before the call.
ProjectionHeroFinish s_heroFinish = nullptr;

float Len3(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// An empty vector normalises to (0, 0, 1).
Vec4 Norm3(const Vec4& v) {
    const float l = Len3(v);
    if (!(l > 0.0f)) return {0, 0, 1, 0};
    return {v.x / l, v.y / l, v.z / l, 0.0f};
}

float Dot3(const Vec4& a, const Vec4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec4 Cross(const Vec4& a, const Vec4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

Vec4 FromKit(const kit::Vector4& v) {
    return {v.x, v.y, v.z, 0.0f};
}

// Tests the class, so it holds for any entity of that class, while RestoreControllerLayer compares
// with the one entity g_Hero points to.
bool IsHero(const CEntity* entity) {
    return entity && entity->classDesc && entity->classDesc->IsKindOf(MakeClassCode("AHRO"));
}

struct CMotorScale {
    const char* bone;
    float factor;
};
// Factors on the force a link has at the moment, not absolute values. Applying the table twice
// without a reset in between compounds them: 0.01 becomes 0.0001.
constexpr CMotorScale kMotorScales[] = {
    {"CLAVICLE_L", 0.01f}, {"CLAVICLE_R", 0.01f}, {"FOREARM_L", 0.01f}, {"FOREARM_R", 0.01f},
    {"HAND_L", 0.01f},     {"HAND_R", 0.01f},     {"CALF_L", 0.5f},     {"CALF_R", 0.5f},
};

}  // namespace

// Splits a direction into weights that add up to 1. The share given to the directions grows with
// the length up to gain, and the axes divide it by their absolute components. With an identity
// frame and a gain of 2, (0.6, 0.8, 0) has length 1, so the share is 0.5: left gets 0.6 / 1.4 *
// 0.5 = 0.214, up 0.286 and neutral 0.5. The output is cleared before current is read, so the two
// must not be the same array.
void ComputeBlendOut(const Vec4& direction, const Mat44& frame, float gain, float rate, float dt,
                     const float* current, float out[kBlendOutCount]) {
    for (int i = 0; i < kBlendOutCount; ++i)
        out[i] = 0.0f;
    const float length = Len3(direction);
    // Written as negated comparisons so that a NaN also ends in the neutral pose.
    if (!(gain > 0.0f) || !(length > 0.0f)) {
        out[kBlendNeutral] = 1.0f;
        return;
    }
    const float s = length >= gain ? 1.0f : length / gain;
    if (s < 0.0001f) {
        out[kBlendNeutral] = 1.0f - s;
        return;
    }
    const Vec4 n = Norm3(Vec4MulMat44({direction.x, direction.y, direction.z, 0.0f}, frame));
    const float sum = std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z);
    const float k = sum > 0.0f ? 1.0f / sum : 0.0f;
    // The sign picks one weight of each opposite pair; the other keeps the 0 set at the top.
    out[n.x > 0 ? kBlendLeft : kBlendRight] = n.x != 0.0f ? std::fabs(k * n.x) * s : 0.0f;
    out[n.y > 0 ? kBlendUp : kBlendDown] = n.y != 0.0f ? std::fabs(k * n.y) * s : 0.0f;
    out[n.z > 0 ? kBlendFront : kBlendBack] = n.z != 0.0f ? std::fabs(k * n.z) * s : 0.0f;
    out[kBlendNeutral] = s < 1.0f ? 1.0f - s : 0.0f;
    if (rate > 0.0f && current) {
        // A weight moves by at most this much per call: a rate of 20 at 60 frames a second allows
        // 0.333, so going from 0 to 1 takes three frames.
        const float step = rate * dt;
        float directional = 0.0f;
        for (int i = 1; i < kBlendOutCount; ++i) {
            const float delta = out[i] - current[i];
            out[i] = current[i] + std::fmax(-step, std::fmin(step, delta));
            directional += out[i];
        }
        // Neutral takes what the limited directions leave. While one direction fades and two
        // others grow they can exceed 1 together, for example 0.667 + 0.333 + 0.333, and neutral
        // must not go negative then.
        out[kBlendNeutral] = directional >= 1.0f ? 0.0f : 1.0f - directional;
    }
}

// Transposes the three axes and drops the translation. That is the inverse only while the axes are
// orthonormal; a scaled matrix would give a wrong result.
Mat44 InverseRotation(const Mat44& m) {
    Mat44 out = kMat44Identity;
    for (int r = 0; r < 3; ++r) {
        const float* row = &m.r[r].x;
        (&out.r[0].x)[r] = row[0];
        (&out.r[1].x)[r] = row[1];
        (&out.r[2].x)[r] = row[2];
    }
    return out;
}

Vec4 FilterMeasuredVelocity(const Vec4& measured, const Vec4& raw) {
    const float speed = Len3(raw);
    // A slower body is measured as it is: the turn filter alone would keep a body that slides to rest, or
    // stops dead, at the speed it had.
    if (speed < Len3(measured)) return {raw.x, raw.y, raw.z, 0.0f};
    // A sharp turn moves the measured value a third of the way to the raw one, so a single jolt
    // cannot swing it round: (3, 0, 0) followed by a raw (0, 0, 3) gives (2, 0, 1).
    if (speed > kMovingSpeed && Dot3(Norm3(raw), Norm3(measured)) < kTurnCosine)
        return {(2.0f * measured.x + raw.x) / 3.0f, (2.0f * measured.y + raw.y) / 3.0f,
                (2.0f * measured.z + raw.z) / 3.0f, 0.0f};
    return measured;
}

// An animation graph reads the weights by name. Without a graph the fallback animation is played
// instead, and only when the layer does not already show it, so that it is not restarted on each
// call. A negative id means no fallback.
void ApplyBlendOut(CActorBehavior& behavior, const float weights[kBlendOutCount], int64_t fallbackAnim) {
    CActorAnimDriver* driver = behavior.OwnerDriver();
    if (!driver) return;
    for (int i = 0; i < kBlendOutCount; ++i)
        driver->SetFrameFloat(kBlendOutNames[i], weights[i]);
    if (!driver->HasGraph() && fallbackAnim >= 0 &&
        driver->LayerAnimId(behavior.layerId) != static_cast<uint64_t>(fallbackAnim))
        behavior.PlayAnimById(fallbackAnim, behavior.layerId);
}

CBehaviorClassDesc CCharProjectionBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("CCPR"),
    .defaultStartState = 0,
    .parent = &CCharacterBehavior::s_ClassDesc,
    .entityClass = &CCharacter::s_ClassDesc,
    .stateCount = 7,
    .size = sizeof(CCharProjectionBehavior),
    .factory = &ConstructIn<CBehavior, CCharProjectionBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kProjectionStates,
};

void RegisterCharProjectionBehaviorClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CCharProjectionBehavior::s_ClassDesc);
}

// Null removes the hook again.
void SetProjectionHeroFinish(ProjectionHeroFinish finish) {
    s_heroFinish = finish;
}

void CCharProjectionBehavior::Load(CResourceBank* owner, const oxXMBNode& node) {
    CCharacterBehavior::Load(owner, node);
    const oxXMBNode scale = node.GetChildByName("InertiaScale");
    if (scale.HasValue()) {
        float v[4] = {0, 0, 0, 0};
        ReadXmbVector3(scale, v);
        inertiaScale = {v[0], v[1], v[2], v[3]};
    }
    exitBehaviorId = ReadPropertyU64(node, "ExitBehavior");
    receptionEnabled = ReadPropertyBool(node, "ReceptionEnabled", 1);
    // The three heights are expected to fall in this order. Falling starts with no ground within
    // HeightToFall and goes back to projected only within HeightToProject, so with the defaults a
    // body 4 units up keeps whichever of the two states it is in instead of flickering between
    // them.
    heightToFall = XmbReadFloat(node, "HeightToFall", 5.0f);
    heightToProject = XmbReadFloat(node, "HeightToProject", 3.0f);
    heightToHitGround = XmbReadFloat(node, "HeightToHitGround", 0.5f);
    lyingTime = XmbReadFloat(node, "LyingTime", 0.4f);
    lyingVelocityThreshold = XmbReadFloat(node, "LyingVelocityThreshold", 2.5f);
    dieMode = ReadPropertyBool(node, "DieMode", 0);
    standUpTestDisabled = ReadPropertyBool(node, "DisableStandUpTest", 0);
    safeStandUpTime = XmbReadFloat(node, "SafeStandUpTime", 5.0f);
    safeCameraTime = XmbReadFloat(node, "SafeCameraTime", 10.0f);
    boneRef = ReadPropertyU64(node, "BoneRef");
    boneLeft = ReadPropertyU64(node, "BoneLeft");
    boneRight = ReadPropertyU64(node, "BoneRight");
    // The lying time is fixed whatever the data says; a character's override still applies.
    lyingTime = 0.25f;
}

void CCharProjectionBehavior::ClearRuntime() {
    CCharacterBehavior::ClearRuntime();
}

void CCharProjectionBehavior::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CCharacterBehavior::Init();
    // An id that is missing from the bank or names something else leaves this null; Finish then
    // only sends its message.
    exitBehavior = exitBehaviorId
                       ? dynamic_cast<CBehavior*>(CResourceBank::FindInTypeTables(bank, exitBehaviorId))
                       : nullptr;
    ResetRuntime();
    pendingPush = 0;
    groundFilter.flags = kPhysFilterStatic | kPhysFilterDynamic | kPhysFilterCharacter | kPhysFilterLiquid;
    // The ground rays start inside the owner, so without this exception they could report its own
    // body as the ground.
    groundFilter.except = owner;
}

void CCharProjectionBehavior::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    exitBehavior = nullptr;
    groundFilter.except = nullptr;
    CCharacterBehavior::Term();
}

void CCharProjectionBehavior::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    CCharacterBehavior::Reset();
    ResetRuntime();
}

// Forgets the saved ragdoll state without restoring it; End is where it is given back.
void CCharProjectionBehavior::ResetRuntime() {
    savedRagdollState = -1;
    measuredLinear = measuredAngular = {0, 0, 0, 0};
    groundFound = exiting = hold = 0;
    fallingController = 0.0f;
}

CCharacter* CCharProjectionBehavior::OwnerCharacter() const {
    return dynamic_cast<CCharacter*>(owner);
}

// A ragdoll without bones counts as none. The result says nothing about whether the ragdoll is
// active: the code that reads or drives its bodies also checks that savedRagdollState is not -1,
// which shows that StartRagdoll has taken it over.
CCharacterRagDoll* CCharProjectionBehavior::RagDoll() const {
    CCharacter* character = OwnerCharacter();
    if (!character || !character->ragDoll || character->ragDoll->bones.empty()) return nullptr;
    return character->ragDoll;
}

float CCharProjectionBehavior::FrameTime() const {
    return GameFrameTime();
}

// The ragdoll is taken over first, because CaptureBody reads from it once its state is saved, and
// the ground test needs the captured matrix. The base's Begin comes last since it receives the
// chosen start state.
void CCharProjectionBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    measuredLinear = measuredAngular = {0, 0, 0, 0};
    fallingController = 0.0f;
    settleTimer = 0.25f;
    groundFound = exiting = hold = 0;
    CCharacter* character = OwnerCharacter();
    if (character) character->lyingSide = 0;
    if (RagDoll()) StartRagdoll();
    if (!dieMode) {
        CaptureBody();
        // An override of 0 or more wins, so 0 means no lying time at all; a negative one stands
        // for no override.
        lyingTimeInForce =
            character && character->lyingTimeOverride >= 0.0f ? character->lyingTimeOverride : lyingTime;
        // LyingSideIsOne also records the side and ends the settle timer, so a start in the air
        // skips the settle wait that a start near the ground keeps.
        startState = GroundWithin(heightToFall) ? 0 : (LyingSideIsOne() ? 6 : 5);
        arguments[0] = 0;
    }
    CCharacterBehavior::Begin(previous, startState, arguments);
}

// Does nothing until the ragdoll is active. Activation stays pending for two frames, so Begin may
// come too early; Manage calls again while no state is saved.
void CCharProjectionBehavior::StartRagdoll() {
    CCharacterRagDoll* ragdoll = RagDoll();
    if (!ragdoll || ragdoll->state != 1) return;
    savedRagdollState = ragdoll->SaveState();
    ragdoll->SelectMotorPreset(0);
    ragdoll->RestoreRootBody();
    CCharacter* character = OwnerCharacter();
    if (!dieMode) {
        // On a later attempt from Manage the character may already be falling, and EnterState for
        // that state has run without an active ragdoll, so mode and layer are chosen again here.
        if (state == 5 || state == 6) {
            ragdoll->SetMode(5);
            if (owner && owner->body) owner->body->SetCollisionLayer(kFallingLayer);
        } else {
            ragdoll->SetMode(3);
        }
        ScaleMotors(*ragdoll);
        ApplyPendingHit(*ragdoll);
    } else {
        ragdoll->SetMode(1);
        if (pendingPush) ragdoll->SetBodyMotionType(1, 0, true);
    }
    // The pending hit is used up here, so that a later start does not apply it again. In dieMode
    // it is dropped without being applied.
    if (character) {
        character->m_ReactionImpulse = {0, 0, 0, 0};
        character->m_ReactionPoint = {0, 0, 0, 1};
        character->m_ReactionBoneId = 0;
    }
}

void CCharProjectionBehavior::ScaleMotors(CCharacterRagDoll& ragdoll) {
    for (const CMotorScale& scale : kMotorScales) {
        // A ragdoll body carries the name id of the bone it moves.
        const uint64_t body = HashName64(scale.bone);
        // Skeletons may lack some of these bones; such an entry is skipped.
        if (!ragdoll.BodyOf(body) || !ragdoll.RecordOfHash(body)) continue;
        const uint64_t link = HashString(scale.bone);
        ragdoll.SetChainLinkMaxForce(&link, ragdoll.GetChainLinkMaxForce(&link) * scale.factor);
    }
}

void CCharProjectionBehavior::ApplyPendingHit(CCharacterRagDoll& ragdoll) {
    CCharacter* character = OwnerCharacter();
    // A bone id of 0 means that no hit is waiting.
    if (!character || !character->m_ReactionBoneId) return;
    ragdoll.ApplyImpulse(character->m_ReactionImpulse, &character->m_ReactionPoint,
                         character->m_ReactionBoneId, kPendingHitFlags);
}

void CCharProjectionBehavior::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    CCharacterBehavior::End(next);
    // Done whatever the state was, since the behaviour can be ended in the middle of a fall.
    RestoreControllerLayer();
    if (savedRagdollState != -1) {
        // Reads the character's ragdoll directly instead of through RagDoll, so the saved state is
        // handed back even if the bone list is empty by now.
        if (CCharacter* character = OwnerCharacter(); character && character->ragDoll)
            character->ragDoll->RestoreState(savedRagdollState);
        savedRagdollState = -1;
    }
}

// The hero's layer is a fixed one and is set only on a character controller; for any other entity
// the layer follows from the controller's type.
void CCharProjectionBehavior::RestoreControllerLayer() {
    if (!owner || !owner->body) return;
    oxPhysController& controller = *owner->body;
    if (owner == static_cast<CEntity*>(g_Hero)) {
        if (controller.IsType(kPhysKindCharacter)) controller.SetCollisionLayer(kHeroLayer);
        return;
    }
    controller.SetCollisionLayer(
        static_cast<uint32_t>(LookupModeTable(static_cast<int32_t>(controller.GetType()), false)));
}

// blendOut is the starting point for the rate limit in ComputeBlendOut, so a new flight has to
// begin from neutral and not from the weights the last one ended with.
void CCharProjectionBehavior::OnStateChanged(int32_t previous, int32_t current) {
    CCharacterBehavior::OnStateChanged(previous, current);
    CActorAnimDriver* driver = OwnerDriver();
    if (current == 0 && driver && driver->HasGraph()) {
        for (int i = 0; i < kBlendOutCount; ++i)
            blendOut[i] = i == kBlendNeutral ? 1.0f : 0.0f;
        ApplyBlendOut(*this, blendOut, -1);
    }
}

void CCharProjectionBehavior::LogState(int32_t entered) const {
    const CActorEntity* actor = OwnerActor();
    ObjectLog().Message("Projection %s: state %d\n", actor && actor->actorName ? actor->actorName : "?",
                        entered);
}

void CCharProjectionBehavior::EnterState(int32_t entered, int32_t previous) {
    CCharacterBehavior::EnterState(entered, previous);
    LogState(entered);
    if (dieMode) return;
    CCharacterRagDoll* ragdoll = RagDoll();
    switch (entered) {
        case 0:
            if (ragdoll) ragdoll->SetMode(3);
            // Back in flight, the body is no longer treated as coming out of a fall, so the next
            // time it lies down its velocity is kept.
            fallingController = 0.0f;
            break;
        case 1:
        case 2:
            if (ragdoll) ragdoll->SetMode(3);
            break;
        case 3:
        case 4:
            // Both waits start afresh on entering 3 or 4, so a body that rolls over and changes
            // side waits again from the beginning.
            safeStandUpTimer = safeStandUpTime;
            safeCameraTimer = safeCameraTime;
            if (ragdoll) ragdoll->SetMode(3);
            lyingTimer = lyingTimeInForce;
            if (ragdoll && savedRagdollState != -1 && hold) ragdoll->SetMode(1);
            // Still set when the body came from 5 or 6 through a landed state without passing 0.
            // The speed left over from the fall is removed so that the body lies still.
            if (fallingController != 0.0f) {
                if (ragdoll && savedRagdollState != -1) {
                    ragdoll->SetLinearVelocity({0, 0, 0, 0});
                    ragdoll->SetAngularVelocity({0, 0, 0, 0});
                } else if (owner && owner->body) {
                    owner->body->SetLinearVelocity({0, 0, 0, 0});
                    owner->body->SetAngularVelocity({0, 0, 0, 0});
                }
            }
            break;
        case 5:
        case 6:
            if (ragdoll) {
                ragdoll->SetMode(5);
                if (owner && owner->body) owner->body->SetCollisionLayer(kFallingLayer);
            }
            fallingController = 1.0f;
            break;
        default:
            break;
    }
}

void CCharProjectionBehavior::LeaveState(int32_t left, int32_t next) {
    CCharacterBehavior::LeaveState(left, next);
    if (dieMode) return;
    if (left == 5 || left == 6) RestoreControllerLayer();
}

// The three measurements come before the state step, which reads the matrix, velocities and ground
// result of this frame. The ragdoll attempt stands before the dieMode test because a dying
// character needs it too.
void CCharProjectionBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CCharacterBehavior::Manage();
    if (savedRagdollState == -1 && RagDoll()) StartRagdoll();
    if (dieMode || exiting) return;
    CaptureBody();
    MeasureVelocities();
    ProbeGround();
    switch (state) {
        case 0:
            UpdateProjected();
            break;
        case 1:
            UpdateLandedA();
            break;
        case 2:
            UpdateLandedB();
            break;
        case 3:
            UpdateLyingA();
            break;
        case 4:
            UpdateLyingB();
            break;
        case 5:
            UpdateFallingA();
            break;
        case 6:
            UpdateFallingB();
            break;
        default:
            break;
    }
}

// Takes the matrix from the ragdoll's attach body, else from a controller that is in the physics
// world, else from the entity. Without an owner the last matrix stays.
void CCharProjectionBehavior::CaptureBody() {
    CCharacterRagDoll* ragdoll = RagDoll();
    if (savedRagdollState != -1 && ragdoll) {
        ragdoll->GetBodyTransform(bodyMatrix, ragdoll->attachHash);
    } else if (owner && owner->body && owner->body->IsInWorld(g_PhysicsManager.world)) {
        owner->body->GetTransform(bodyMatrix);
    } else if (owner) {
        bodyMatrix = owner->worldMatrix;
    }
}

void CCharProjectionBehavior::MeasureVelocities() {
    Vec4 v{0, 0, 0, 0}, w{0, 0, 0, 0};
    CCharacterRagDoll* ragdoll = RagDoll();
    if (savedRagdollState != -1 && ragdoll) {
        // A plain average over the bodies, not weighted by mass: bodies at 2 and 4 along an axis
        // give 3. This way one flailing limb counts no more than the trunk.
        const std::vector<kit::Body*> bodies = ragdoll->Bodies();
        for (kit::Body* body : bodies) {
            v = Vec4Add(v, FromKit(body->GetLinearVelocity()));
            w = Vec4Add(w, FromKit(body->GetAngularVelocity()));
        }
        if (!bodies.empty()) {
            v = Vec4Scale(v, 1.0f / static_cast<float>(bodies.size()));
            w = Vec4Scale(w, 1.0f / static_cast<float>(bodies.size()));
        }
    } else if (owner && owner->body) {
        owner->body->GetLinearVelocity(v);
        owner->body->GetAngularVelocity(w);
    }
    // Only the linear velocity is filtered; the angular one is taken as measured.
    measuredLinear = FilterMeasuredVelocity(measuredLinear, v);
    measuredAngular = {w.x, w.y, w.z, 0.0f};
}

bool CCharProjectionBehavior::CastDown(const Vec4& origin, float length, CQueryResult& hit) const {
    CPhysicsRay ray;
    ray.origin = {origin.x, origin.y, origin.z, 1.0f};
    ray.direction = {0, -1, 0, 0};
    ray.length = length;
    ray.layer = kGroundLayer;
    return ray.Cast(&hit, &groundFilter);
}

// A miss leaves the old normal and point in place, so groundFound has to be checked before either
// is used.
void CCharProjectionBehavior::ProbeGround() {
    CQueryResult hit;
    if (CastDown(bodyMatrix.r[3], heightToProject, hit)) {
        groundNormal = hit.normal;
        groundPoint = hit.position;
        groundFound = 1;
    } else {
        groundFound = 0;
    }
}

// Measures from the captured matrix, so CaptureBody has to have run in the same frame.
bool CCharProjectionBehavior::GroundWithin(float height) {
    CQueryResult hit;
    return CastDown(bodyMatrix.r[3], height, hit);
}

bool CCharProjectionBehavior::LyingSideIsOne() {
    float component = 0.0f;
    CCharacterRagDoll* ragdoll = RagDoll();
    if (savedRagdollState != -1 && ragdoll) {
        Mat44 m;
        ragdoll->GetBodyTransform(m, boneRef ? boneRef : ragdoll->attachHash);
        component = m.r[2].y;
    } else if (owner && owner->body && owner->body->IsInWorld(g_PhysicsManager.world)) {
        Mat44 m;
        owner->body->GetTransform(m);
        component = m.r[2].y;
    } else if (owner) {
        component = owner->worldMatrix.r[2].y;
    }
    const int32_t side = component >= 0.0f ? 1 : 2;
    if (CCharacter* character = OwnerCharacter(); character && character->lyingSide != side)
        character->lyingSide = side;
    settleTimer = -1.0f;
    return side != 2;
}

void CCharProjectionBehavior::UpdateProjected() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!GroundWithin(heightToFall)) {
        Vec4 v{0, 0, 0, 0};
        if (owner && owner->body) owner->body->GetLinearVelocity(v);
        // With no ground near, the body becomes a falling one only once it really drops; while it
        // still rises it stays projected.
        if (v.y < -0.5f) SetState(LyingSideIsOne() ? 6 : 5);
        return;
    }
    UpdateBlendOut();
    Land();
}

// Switches to a landed state close to the ground and, while the ragdoll is in use, turns the body
// to meet the surface. The turning goes on in the frame of the switch as well.
void CCharProjectionBehavior::Land() {
    if (!groundFound) return;
    const Vec4 position = bodyMatrix.r[3];
    const float d = Len3(Vec4SubXYZ(position, groundPoint));
    const Vec4 down = Norm3(Vec4Scale(groundNormal, -1.0f));
    // A forward axis that points into the ground gives 1, one that points away gives 2, in line
    // with the sides of LyingSideIsOne on level ground.
    if (d <= heightToHitGround && state == 0) SetState(Dot3(down, Norm3(bodyMatrix.r[2])) >= 0.0f ? 1 : 2);
    CCharacterRagDoll* ragdoll = RagDoll();
    if (savedRagdollState == -1 || !ragdoll || !receptionEnabled) return;
    // The turn gets stronger as the ground comes nearer: 1 at a distance of 3 or more, 1.5 at 2,
    // and 2 at 1 or less.
    const float gain = d <= 1.0f ? 2.0f : (d >= 3.0f ? 1.0f : 2.0f - 0.5f * (d - 1.0f));
    // The body meets the ground with the face it already shows it: its forward axis along the ground's
    // normal, on the side it points to.
    const Vec4 forward = Norm3(bodyMatrix.r[2]);
    const Vec4 z = Dot3(forward, down) >= 0.0f ? down : Vec4Scale(down, -1.0f);
    Vec4 x = Cross(Norm3(bodyMatrix.r[1]), z);
    // The cross product vanishes when the body's second axis lies along z. A world axis replaces
    // it, and the second one is there for a z that lies along the first; z cannot be parallel to
    // both.
    if (Len3(x) < 0.0001f) x = Cross({0, 0, 1, 0}, z);
    if (Len3(x) < 0.0001f) x = Cross({1, 0, 0, 0}, z);
    x = Norm3(x);
    const Vec4 y = Norm3(Cross(z, x));
    Mat44 target = kMat44Identity;
    target.r[0] = x;
    target.r[1] = y;
    target.r[2] = z;
    target.r[3] = position;
    const float dt = FrameTime();
    // The velocity is the turn divided by the frame time, so a paused frame has none to give.
    if (!(dt > 0.0f)) return;
    Vec4 angular{0, 0, 0, 0};
    // The target keeps the body's position, so only the angular part is asked for and the flight
    // path is left alone.
    PhysComputeVelocityToTarget(position, target, bodyMatrix, dt, nullptr, &angular);
    ragdoll->SetAngularVelocity(Vec4Scale(angular, gain));
}

void CCharProjectionBehavior::UpdateBlendOut() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Below this speed the direction means little, so the pose goes straight to neutral. Above it
    // the velocity is taken into the body's own axes, and the directional weights are full from a
    // speed of 2.
    if (Len3(measuredLinear) < 0.5f) {
        SetBlendOut({0, 0, 0, 0}, kMat44Identity, 1.0f, 0.0f);
    } else {
        SetBlendOut(measuredLinear, InverseRotation(bodyMatrix), 2.0f, 20.0f);
    }
}

void CCharProjectionBehavior::SetBlendOut(const Vec4& direction, const Mat44& frame, float gain, float rate) {
    CActorAnimDriver* driver = OwnerDriver();
    const bool graph = driver && driver->HasGraph();
    // A separate array, because ComputeBlendOut clears its output before it reads the current
    // weights.
    float weights[kBlendOutCount];
    ComputeBlendOut(direction, frame, gain, rate, FrameTime(), graph ? blendOut : nullptr, weights);
    for (int i = 0; i < kBlendOutCount; ++i)
        blendOut[i] = weights[i];
    ApplyBlendOut(*this, blendOut, 501);
}

void CCharProjectionBehavior::UpdateLanded() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!groundFound) {
        SetState(0);
        return;
    }
    // Both speeds must have dropped; a body that spins on the spot is not lying yet.
    if (Len3(measuredLinear) < lyingVelocityThreshold && Len3(measuredAngular) < lyingVelocityThreshold)
        SetState(LyingSideIsOne() ? 4 : 3);
}

void CCharProjectionBehavior::UpdateLying() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Four times the limit for lying down, 10 against 2.5 with the defaults, so a small bump does
    // not throw the body back into flight.
    const float limit = 4.0f * lyingVelocityThreshold;
    if (Len3(measuredLinear) >= limit || Len3(measuredAngular) >= limit) {
        SetState(0);
    } else {
        const int32_t side = LyingSideIsOne() ? 4 : 3;
        if (side != state) SetState(side);
    }
    TryStandUp();
}

void CCharProjectionBehavior::UpdateFalling() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The shorter distance is tested first, since ground this near would satisfy the longer test
    // too.
    if (GroundWithin(heightToHitGround))
        SetState(LyingSideIsOne() ? 2 : 1);
    else if (GroundWithin(heightToProject))
        SetState(0);
}

// Waits for the body to rest, then for room to stand. If there is no room it waits
// safeStandUpTimer, then up to safeCameraTimer more, for a moment when the camera does not see the
// character being moved. With the default 5 and 10 seconds a blocked character in full view is
// moved after about 15.
void CCharProjectionBehavior::TryStandUp() {
    if (Len3(measuredLinear) >= kStandUpSpeed || Len3(measuredAngular) >= kStandUpSpeed) {
        // Any movement starts the lying time again, so the rest has to be unbroken.
        lyingTimer = lyingTimeInForce;
        return;
    }
    const float dt = FrameTime();
    if (lyingTimer > 0.0f) lyingTimer -= dt;
    // Counts only while no side has been determined; LyingSideIsOne ends this wait at once.
    if (CCharacter* character = OwnerCharacter(); character && character->lyingSide == 0) settleTimer -= dt;
    if (lyingTimer > 0.0f || settleTimer > 0.0f || hold) return;
    if (standUpTestDisabled || StandUpSpaceFree()) {
        Finish(-1);
        return;
    }
    if (safeStandUpTimer >= 0.0f) {
        safeStandUpTimer -= dt;
        if (safeStandUpTimer <= 0.0f && !OwnerInCameraView()) SafeStandUp();
        return;
    }
    safeCameraTimer -= dt;
    if (safeCameraTimer <= 0.0f || !OwnerInCameraView()) SafeStandUp();
}

// A nonzero answer from the query is taken as room to stand at the owner's present place. Without
// an owner there is none.
bool CCharProjectionBehavior::StandUpSpaceFree() const {
    if (!owner) return false;
    const bool hero = IsHero(owner);
    CPhysPlacementOptions options;
    return PhysPrimitiveOverlapQuery(owner, owner->worldMatrix, owner->worldMatrix,
                                     hero ? kHeroStandLayer : kStandLayer, hero ? kHeroStandFlags : 0,
                                     nullptr, options, 0) != 0;
}

bool CCharProjectionBehavior::OwnerInCameraView() const {
    return owner && g_CameraManager.IsEntityInCameraView(*owner, nullptr, 0.0f);
}

// Pushes the controller's shape out of what it overlaps and accepts the new place only when the
// placement query agrees. If it does not, or there is no such shape, the owner is set to the
// matrix it already has.
void CCharProjectionBehavior::MoveOwnerToFreePosition() {
    if (!owner) return;
    Mat44 matrix = owner->worldMatrix;
    auto* controller = dynamic_cast<CCharacterPhysController*>(owner->body);
    if (kit::Shape* shape = controller ? controller->ProxyShape() : nullptr) {
        const bool hero = IsHero(owner);
        Vec4 free = matrix.r[3];
        CPhysicsExceptFilter filter;
        filter.flags = kPhysFilterStatic | kPhysFilterDynamic | kPhysFilterCharacter;
        filter.except = owner;
        PhysResolvePenetration(shape, matrix, hero ? kHeroStandLayer : kStandLayer, &filter, free);
        Mat44 moved = matrix;
        moved.r[3] = {free.x, free.y, free.z, 1.0f};
        CPhysPlacementOptions options;
        if (PhysPrimitiveOverlapQuery(owner, moved, moved, hero ? kHeroStandLayer : kStandLayer, 0, nullptr,
                                      options, 0))
            matrix = moved;
    }
    owner->SetWorldMatrix(matrix, true);
}

void CCharProjectionBehavior::SafeStandUp() {
    MoveOwnerToFreePosition();
    Finish(-1);
}

void CCharProjectionBehavior::Finish(int32_t argument) {
    if (owner && IsHero(owner) && s_heroFinish) s_heroFinish(*owner);
    // Set before the message and the switch of behaviour, as both can run other code; from here on
    // Manage takes no further state step.
    exiting = 1;
    if (owner) {
        CMsgEntBehaviorFinished message;
        message.Send(owner, owner);
        if (exitBehavior) owner->SetBehavior(exitBehavior, argument);
    }
}
