/*
 * Three behaviours drive a character's ragdoll: one holds it while a get-up plays, one lets it
 * fall until it is slow, and one lets it drift while its velocity steers the animation's blend-out
 * weights. Begin or a later Manage saves the ragdoll's state and switches its mode, Manage
 * advances the behaviour frame by frame, and End restores what was saved. In all three, a
 * savedRagdollState of -1 means there is nothing to restore, so the save has to come before the
 * mode change. The get-up also depends on what ran before it, since a projection leaves the lying
 * side on the character.
 */
#include "game/characters/body/reactions/ragdoll_reactions.h"

#include <cmath>
#include <cstring>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/characters/body/ragdoll/character_ragdoll.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/resource_bank.h"

namespace {

// The row index is the state number. Begin turns a request into one of states 0 to 3, and the
// length must agree with stateCount in the class description.
constexpr CActorBehaviorStateRecord kSupportStates[5] = {
    {{0, 0}, 508}, {{0, 0}, 509}, {{0, 0}, 510}, {{0, 0}, 511}, {{0, 0}, -1},
};
constexpr CActorBehaviorStateRecord kFallStates[2] = {{{0, 0}, 513}, {{0, 0}, 0}};
// The 500 matches the fallback id that Manage passes to ApplyBlendOut.
constexpr CActorBehaviorStateRecord kDriftStates[1] = {{{0, 0}, 500}};

// A request rather than a state to stay in: Begin replaces it with state 2 or 3, according to the
// side.
constexpr int32_t kSupportAlternative = 4;
// A body that has just begun to fall can still be slow enough to pass the speed test, so
// UpdateFalling ignores the speeds until stateTime exceeds this.
constexpr float kRestDelay = 1.0f;

// The character's ragdoll when it has bodies; null otherwise.
CCharacterRagDoll* RagDollOf(const CEntity* owner) {
    const auto* character = dynamic_cast<const CCharacter*>(owner);
    if (!character || !character->ragDoll || character->ragDoll->bones.empty()) return nullptr;
    return character->ragDoll;
}

uint64_t BoneKey(const char* name) {
    return HashStringUpper64(name, static_cast<int32_t>(std::strlen(name)));
}

Vec4 UnitXYZ(const Vec4& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // The negated test also catches NaN. A zero-length vector becomes +z, which avoids a division
    // by zero and keeps the result at unit length.
    if (!(l > 0.0f)) return {0, 0, 1, 0};
    return {v.x / l, v.y / l, v.z / l, 0.0f};
}

float Length3(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

float SquaredLength4(const Vec4& v) {
    // The w component counts too, so callers clear the whole vector before they have it filled.
    return v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w;
}

const char* ActorNameOf(const CActorBehavior& behavior) {
    const CActorEntity* actor = behavior.OwnerActor();
    return actor && actor->actorName ? actor->actorName : "?";
}

}  // namespace

bool MajorityOfThree(bool first, bool second, bool third) {
    // If the first vote agrees with either other vote, it is the majority. Otherwise both others
    // differ from it and, being booleans, equal each other: true, false, false returns the second,
    // false.
    return first == second || first == third ? first : second;
}

CBehaviorClassDesc CCharSupportBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("CCSU"),
    .defaultStartState = 0,
    .parent = &CCharacterBehavior::s_ClassDesc,
    .entityClass = &CCharacter::s_ClassDesc,
    .stateCount = 5,
    .size = sizeof(CCharSupportBehavior),
    .factory = &ConstructIn<CBehavior, CCharSupportBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kSupportStates,
};

CBehaviorClassDesc CCharRagdollFallBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("CCDF"),
    .defaultStartState = 0,
    .parent = &CCharacterBehavior::s_ClassDesc,
    .entityClass = &CCharacter::s_ClassDesc,
    .stateCount = 2,
    .size = sizeof(CCharRagdollFallBehavior),
    .factory = &ConstructIn<CBehavior, CCharRagdollFallBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kFallStates,
};

CBehaviorClassDesc CCharDirectionalRagdollBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("CCVC"),
    .defaultStartState = 0,
    .parent = &CCharacterBehavior::s_ClassDesc,
    .entityClass = &CCharacter::s_ClassDesc,
    .stateCount = 1,
    .size = sizeof(CCharDirectionalRagdollBehavior),
    .factory = &ConstructIn<CBehavior, CCharDirectionalRagdollBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kDriftStates,
};

void RegisterRagdollReactionClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CCharRagdollFallBehavior::s_ClassDesc);
    RegisterBehaviorClass(CCharSupportBehavior::s_ClassDesc);
    RegisterBehaviorClass(CCharDirectionalRagdollBehavior::s_ClassDesc);
}

// ---- Get-up
// ------------------------------------------------------------------------------------------------

void CCharSupportBehavior::Load(CResourceBank* owner, const oxXMBNode& node) {
    CCharacterBehavior::Load(owner, node);
    boneRef = ReadPropertyU64(node, "BoneRef");
    boneLeft = ReadPropertyU64(node, "BoneLeft");
    boneRight = ReadPropertyU64(node, "BoneRight");
    exitBehaviorId = ReadPropertyU64(node, "ExitBehavior");
}

void CCharSupportBehavior::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CCharacterBehavior::Init();
    // An id of 0, an id that is not found or an object of another type all leave this null, and
    // Finish then ends without switching behaviour.
    exitBehavior = exitBehaviorId
                       ? dynamic_cast<CBehavior*>(CResourceBank::FindInTypeTables(bank, exitBehaviorId))
                       : nullptr;
}

void CCharSupportBehavior::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    exitBehavior = nullptr;
    CCharacterBehavior::Term();
}

void CCharSupportBehavior::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    CCharacterBehavior::Reset();
    finishedFlag = 0;
    savedRagdollState = -1;
}

CCharacterRagDoll* CCharSupportBehavior::RagDoll() const {
    return RagDollOf(owner);
}

void CCharSupportBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    finishedFlag = 0;
    savedRagdollState = -1;
    auto* character = dynamic_cast<CCharacter*>(owner);
    // Zero means no side was recorded, which also covers an owner that is not a character.
    const int32_t side = character ? character->lyingSide : 0;
    // Read before startState is overwritten below.
    const bool alternative = startState == kSupportAlternative;
    const bool afterProjection =
        previous && previous->classDesc && previous->classDesc->IsKindOf(MakeClassCode("CCPR"));
    // The recorded side counts only when the previous behaviour is a projection or derives from
    // one; after anything else it may be stale, so the side is determined afresh.
    if (side != 0 && afterProjection) {
        // Side 1 leads to the odd states and other sides to the even ones. A start state of 4 with
        // side 1 gives 3; a start state of 0 with side 2 gives 0.
        startState = alternative ? (side == 1 ? 3 : 2) : (side == 1 ? 1 : 0);
    } else {
        const bool sideOne = DetermineSide();
        startState = alternative ? (sideOne ? 3 : 2) : (sideOne ? 1 : 0);
    }
    // Cleared even when it was not used, so that a later get-up cannot pick up this fall's side.
    if (character) character->lyingSide = 0;
    if (RagDoll()) HoldRagdoll();
    // The base comes last because it receives the start state chosen above.
    CCharacterBehavior::Begin(previous, startState, arguments);
}

void CCharSupportBehavior::HoldRagdoll() {
    CCharacterRagDoll* ragdoll = RagDoll();
    // In any other ragdoll state nothing is saved and savedRagdollState stays -1, which makes
    // Manage try again on the next frame.
    if (!ragdoll || ragdoll->state != 1) return;
    // Saved ahead of SetMode, or End would bring back the holding mode instead of the earlier one.
    savedRagdollState = ragdoll->SaveState();
    ragdoll->SetMode(6);
}

void CCharSupportBehavior::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    CCharacterBehavior::End(next);
    if (savedRagdollState != -1) {
        if (auto* character = dynamic_cast<CCharacter*>(owner); character && character->ragDoll)
            character->ragDoll->RestoreState(savedRagdollState);
        // Forgetting the saved state keeps a second End from restoring it again.
        savedRagdollState = -1;
    }
}

void CCharSupportBehavior::EnterState(int32_t entered, int32_t previous) {
    CCharacterBehavior::EnterState(entered, previous);
    ObjectLog().Message("Get-up %s: state %d\n", ActorNameOf(*this), entered);
}

void CCharSupportBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CCharacterBehavior::Manage();
    // Catches a ragdoll that was not ready in Begin, for instance one that reaches state 1 some
    // frames later.
    if (savedRagdollState == -1 && RagDoll()) HoldRagdoll();
    // Without this the finished message and the behaviour change would be repeated on every
    // further frame.
    if (finishedFlag) return;
    switch (state) {
        // States 0 and 2 are the two variants of one side, 1 and 3 those of the other.
        case 0:
        case 2:
            WaitAnimEndA();
            break;
        case 1:
        case 3:
            WaitAnimEndB();
            break;
        default:
            break;
    }
}

void CCharSupportBehavior::WaitAnimEndA() {
    CActorAnimDriver* driver = OwnerDriver();
    // Without a player, or without a get-up clip on the main layer, there is nothing to wait for.
    if (!driver || driver->IsLayerFinishing(0, 0.0f) || !GetLayerAnim()) Finish();
}

bool CCharSupportBehavior::DetermineSide() {
    const uint64_t right = boneRight ? boneRight : BoneKey("CLAVICLE_R");
    const uint64_t left = boneLeft ? boneLeft : BoneKey("CLAVICLE_L");
    const bool first = TestBonePair(right, left);
    const bool second = TestBonePair(BoneKey("ARM_R"), BoneKey("ARM_L"));
    const bool third = TestBonePair(BoneKey("FOREARM_R"), BoneKey("FOREARM_L"));
    return MajorityOfThree(first, second, third);
}

bool CCharSupportBehavior::TestBonePair(uint64_t rightKey, uint64_t leftKey) {
    CCharacterRagDoll* ragdoll = RagDoll();
    if (savedRagdollState != -1 && ragdoll) {
        Mat44 r, l, c;
        ragdoll->GetBodyTransform(r, rightKey);
        ragdoll->GetBodyTransform(l, leftKey);
        ragdoll->GetBodyTransform(c, boneRef ? boneRef : ragdoll->attachHash);
        const Vec4 a = UnitXYZ(Vec4SubXYZ(r.r[3], c.r[3]));
        const Vec4 b = UnitXYZ(Vec4SubXYZ(l.r[3], c.r[3]));
        return a.z * b.x - a.x * b.z >= 0.0f;
    }
    // With no ragdoll state saved, the tilt of the body's second axis answers instead: a world y
    // of 0.7 gives true, -0.7 false, and exactly level counts as true.
    if (owner && owner->body) {
        Mat44 m;
        owner->body->GetTransform(m);
        return m.r[1].y >= 0.0f;
    }
    // The same tilt test on the owner's world matrix when there is no body; without an owner the
    // answer is true.
    return owner ? owner->worldMatrix.r[1].y >= 0.0f : true;
}

void CCharSupportBehavior::Finish() {
    // Set before the message and the behaviour change, so that anything they trigger already sees
    // this get-up as finished.
    finishedFlag = 1;
    ObjectLog().Message("Get-up %s: finished\n", ActorNameOf(*this));
    if (!owner) return;
    CMsgEntBehaviorFinished message;
    message.Send(owner, owner);
    if (exitBehavior) owner->SetBehavior(exitBehavior, -1);
}

// ---- Fall
// ---------------------------------------------------------------------------------------------------

void CCharRagdollFallBehavior::Load(CResourceBank* owner, const oxXMBNode& node) {
    CCharacterBehavior::Load(owner, node);
    stiffnessOffset = XmbReadFloat(node, "StiffnessOffset", 0.0f);
    elasticityOffset = XmbReadFloat(node, "ElasticityOffset", 0.0f);
    // Both limits are compared as squares in UpdateFalling, so their sign has no effect and 0
    // means the body never counts as at rest.
    minLinearSpeed = XmbReadFloat(node, "MinAirLinearVelocity", 0.8f);
    minAngularSpeed = XmbReadFloat(node, "MinAirAngularVelocity", 0.8f);
}

CCharacterRagDoll* CCharRagdollFallBehavior::RagDoll() const {
    return RagDollOf(owner);
}

void CCharRagdollFallBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    CCharacterBehavior::Begin(previous, startState, arguments);
    auto* character = dynamic_cast<CCharacter*>(owner);
    CCharacterRagDoll* ragdoll = character ? character->ragDoll : nullptr;
    // Taken before mode 3 is set. Without a ragdoll it becomes -1, which End reads as nothing to
    // restore.
    savedRagdollState = ragdoll ? ragdoll->SaveState() : -1;
    if (ragdoll) ragdoll->SetMode(3);
}

void CCharRagdollFallBehavior::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    auto* character = dynamic_cast<CCharacter*>(owner);
    // The ragdoll is put back before the base class ends the behaviour.
    if (character && character->ragDoll && savedRagdollState != -1)
        character->ragDoll->RestoreState(savedRagdollState);
    savedRagdollState = -1;
    CCharacterBehavior::End(next);
}

void CCharRagdollFallBehavior::EnterState(int32_t entered, int32_t previous) {
    CCharacterBehavior::EnterState(entered, previous);
    auto* character = dynamic_cast<CCharacter*>(owner);
    // Done on entry, so the mode is switched once and not on every frame at rest.
    if (entered == 1 && character && character->ragDoll) character->ragDoll->SetMode(1);
}

void CCharRagdollFallBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CCharacterBehavior::Manage();
    if (state == 0)
        UpdateFalling();
    else if (state == 1)
        UpdateAtRest();
}

void CCharRagdollFallBehavior::UpdateFalling() {
    ZORVA_ASSERT_MAIN_THREAD();
    auto* character = dynamic_cast<CCharacter*>(owner);
    if (!character || !character->ragDoll) return;
    Vec4 v{0, 0, 0, 0}, w{0, 0, 0, 0};
    character->ragDoll->GetLinearVelocity(v);
    character->ragDoll->GetAngularVelocity(w);
    // Linear and angular speed must both be under their limits. With the default 0.8 the squared
    // limit is 0.64: a speed of 0.5 gives 0.25 and passes, while 0.9 gives 0.81 and keeps the body
    // falling.
    if (stateTime > kRestDelay && SquaredLength4(v) < minLinearSpeed * minLinearSpeed &&
        SquaredLength4(w) < minAngularSpeed * minAngularSpeed)
        SetState(1);
}

// ---- Drift
// --------------------------------------------------------------------------------------------------

CCharacterRagDoll* CCharDirectionalRagdollBehavior::RagDoll() const {
    return RagDollOf(owner);
}

void CCharDirectionalRagdollBehavior::Begin(CBehavior* previous, int32_t& startState,
                                            int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    savedRagdollState = -1;
    // Starts as straight down at length 1. A first measured speed below 1 replaces it outright in
    // the filter, so a body at rest does not keep this direction.
    measuredDirection = {0, -1, 0, 0};
    CCharacterRagDoll* ragdoll = RagDoll();
    // If the ragdoll is not yet in state 1, Manage starts the drift once it is.
    if (ragdoll && ragdoll->state == 1) StartDrift();
    CCharacterBehavior::Begin(previous, startState, arguments);
}

void CCharDirectionalRagdollBehavior::StartDrift() {
    CCharacterRagDoll* ragdoll = RagDoll();
    if (!ragdoll) return;
    // Comes before the mode, motor and velocity changes, so that End returns to the state from
    // before the drift.
    savedRagdollState = ragdoll->SaveState();
    ragdoll->SetMode(3);
    ragdoll->SelectMotorPreset(1);
    // Both velocities are cleared so that the drift starts from rest and not with the motion the
    // body had before.
    ragdoll->SetAngularVelocity({0, 0, 0, 0});
    ragdoll->SetLinearVelocity({0, 0, 0, 0});
    if (kit::Body* root = ragdoll->BodyOf(0))
        root->SetInertiaLocal({kDriftInertia[0], kDriftInertia[1], kDriftInertia[2], 0.0f});
}

void CCharDirectionalRagdollBehavior::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    CCharacterBehavior::End(next);
    if (savedRagdollState != -1) {
        if (auto* character = dynamic_cast<CCharacter*>(owner); character && character->ragDoll)
            character->ragDoll->RestoreState(savedRagdollState);
        savedRagdollState = -1;
    }
}

void CCharDirectionalRagdollBehavior::OnStateChanged(int32_t previous, int32_t current) {
    CCharacterBehavior::OnStateChanged(previous, current);
    CActorAnimDriver* driver = OwnerDriver();
    // Without a graph there are no weights to reset here; Manage plays the fallback animation
    // instead.
    if (!driver || !driver->HasGraph()) return;
    // A zero direction with no rate and no current weights sets neutral at once, so shares left
    // from an earlier run do not carry over.
    ComputeBlendOut({0, 0, 0, 0}, kMat44Identity, 1.0f, 0.0f, 0.0f, nullptr, blendOut);
    ApplyBlendOut(*this, blendOut, -1);
}

void CCharDirectionalRagdollBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CCharacterBehavior::Manage();
    CCharacterRagDoll* ragdoll = RagDoll();
    if (!ragdoll || ragdoll->state != 1) return;
    // The late start for a ragdoll that was not in state 1 at Begin; the saved state then keeps it
    // from running again.
    if (savedRagdollState == -1) StartDrift();
    ragdoll->GetBodyTransform(bodyMatrix, ragdoll->attachHash);
    Vec4 v{0, 0, 0, 0};
    ragdoll->GetLinearVelocity(v);
    measuredDirection = FilterMeasuredVelocity(measuredDirection, v);
    CActorAnimDriver* driver = OwnerDriver();
    const bool graph = driver && driver->HasGraph();
    float weights[kBlendOutCount];
    // Below 0.8 the direction of so slow a body says little, so the weights go straight to neutral
    // without easing.
    if (Length3(measuredDirection) < 0.8f)
        ComputeBlendOut({0, 0, 0, 0}, kMat44Identity, 1.0f, 0.0f, 0.0f, nullptr, weights);
    else
        ComputeBlendOut(measuredDirection, InverseRotation(bodyMatrix), 2.0f, 20.0f, GameFrameTime(),
                        graph ? blendOut : nullptr, weights);
    // Copied afterwards because blendOut was itself the input that the new weights were eased
    // from.
    for (int i = 0; i < kBlendOutCount; ++i)
        blendOut[i] = weights[i];
    ApplyBlendOut(*this, blendOut, 500);
}
