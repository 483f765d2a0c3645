/*
 * Moves an NPC through standing, turning and walking, and works out the animation weights that go
 * with it. FollowMoveRequest records what is asked; Manage then runs the step of the current
 * state, where UpdateSpeeds draws m_Move towards m_Request and ApplyPhysics hands the result to
 * the body. m_BlendMove chases the same request at its own rate and feeds the walk weights, which
 * come last in the frame. Speeds, turn rates and animations come from the top row of the NPC's
 * configuration stack, so Begin must attach that stack before anything reads Config(), and each
 * push or pop must be followed by ReevaluateConfig.
 */
#include "game/npc/behaviors/npc_standard_behavior.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/contract.h"
#include "game/ai/link/ai_link.h"
#include "game/characters/character/climb/climb_behavior.h"
#include "game/npc/base/npc.h"
#include "game/npc/behaviors/npc_behavior.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_controller.h"

namespace {

// Half a degree in radians. UpdateTurn takes a smaller error as none, so the turn speed does not
// hunt around the target.
constexpr float kSdHalfDegree = 0.0087266f;
// About one degree. ApplyPhysics stops turning at this error and the steps count the body as faced
// below it, so the two must stay together: a tighter test in the steps would wait for a turn that
// physics has already ended.
constexpr float kSdTurnTolerance = 0.01745f;
constexpr float kSdDegreesToRadians = 0.0174533f;
// About 4 degrees. From here up to kSdTurnWanted (about 10 degrees) a standing NPC with a move
// target corrects itself in place; from kSdTurnWanted on it asks for a turn state.
constexpr float kSdSmallTurnMin = 0.0698f;
constexpr float kSdTurnWanted = 0.1745f;
// A leading blend child keeps its lead at least this long, so two children of nearly equal weight
// do not swap every frame.
constexpr float kSdDominantHold = 0.25f;

// One record per state, by state number. A record left out would be zero-initialised instead of
// holding kKeepAnim, so a new state needs its own entry here.
constexpr CActorBehaviorStateRecord kStandardStates[CNpcStandardBehavior::kStateCount] = {
    {{0, 0}, kKeepAnim}, {{0, 0}, kKeepAnim}, {{0, 0}, kKeepAnim}, {{0, 0}, kKeepAnim}, {{0, 0}, kKeepAnim},
    {{0, 0}, kKeepAnim}, {{0, 0}, kKeepAnim}, {{0, 0}, kKeepAnim}, {{0, 0}, kKeepAnim}};

float SdLength3(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The unsigned angle between two ground directions.
float SdAngleBetween(const Vec4& a, const Vec4& b) {
    const float la = SdLength3(a), lb = SdLength3(b);
    // A direction without length has no angle; 0 avoids the division and makes callers see it as
    // already faced.
    if (la == 0.0f || lb == 0.0f) return 0.0f;
    // Rounding can push the quotient of two parallel vectors just past 1, where acos gives NaN;
    // the clamp prevents that.
    return std::acos(std::clamp(Vec4DotXYZ(a, b) / (la * lb), -1.0f, 1.0f));
}

// Shared by all NPCs, so an oversized blend node is reported once per run and not on every frame.
bool SdG_blendOverflowLogged = false;

}  // namespace

CBehaviorClassDesc CNpcStandardBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("NPSD"),
    .defaultStartState = kStand,
    .parent = &CCharacterBehavior::s_ClassDesc,
    .entityClass = &CNpc::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CNpcStandardBehavior),
    .factory = &ConstructIn<CBehavior, CNpcStandardBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kStandardStates,
};

// ---- The configuration stack

int32_t PushConfig(CNpcConfigStack& stack, int32_t id) {
    // -1 means that nothing was pushed: no owner, a full stack, or (below) an id that the owner's
    // set lacks.
    if (!stack.owner || stack.count >= CNpcConfigStack::kCapacity) return -1;
    const CNpcLocomotionConfig* row = FindConfig(stack.owner->m_ConfigSet, id);
    if (!row) return -1;
    int32_t handle = stack.nextHandle;
    // Skips handles that are still on the stack, so a handle names one entry at a time. With 5 and
    // 6 in use and nextHandle at 5, the new handle is 7 and the next try starts at 8. After
    // 0x7FFFFFFF the count goes back to 0, which keeps handles from going negative and being
    // mistaken for the failure value.
    while (stack.HasConfig(handle))
        handle = handle == 0x7FFFFFFF ? 0 : handle + 1;
    stack.entries[stack.count++] = {handle, row, row->m_ConfigId};
    stack.nextHandle = handle == 0x7FFFFFFF ? 0 : handle + 1;
    return handle;
}

// Takes an entry out by its handle wherever it lies, so users of the stack may pop in any order.
// With handles 0, 1, 2, popping 1 leaves 0, 2 and the top row stays the one of 2. An unknown or
// negative handle changes nothing.
void PopConfig(CNpcConfigStack& stack, int32_t handle) {
    if (!stack.owner || handle < 0) return;
    for (int32_t i = 0; i < stack.count; ++i) {
        if (stack.entries[i].handle != handle) continue;
        // Closes the gap by shifting the later entries down, which keeps their order and so which
        // one is on top.
        for (int32_t k = i + 1; k < stack.count; ++k)
            stack.entries[k - 1] = stack.entries[k];
        stack.entries[--stack.count] = CNpcConfigStack::Entry{};
        return;
    }
}

// Hands the stack to another behaviour, or to none with null. The entries point to rows found in
// the former owner's set, so they are cleared before the owner changes. A new owner starts with
// configuration 0 at the bottom; the same owner again keeps what it has pushed.
void SetOwner(CNpcConfigStack& stack, CNpcStandardBehavior* owner) {
    if (stack.owner == owner) return;
    if (stack.owner) stack.Clear();
    stack.owner = owner;
    if (owner) PushConfig(stack, 0);
}

// ---- Blend weights

float* StepWeights(const CNpcLocomotionConfig& row, float x, float scale, int32_t dir, float* out) {
    // Spreads one direction's share over its speed steps and returns the place after the last
    // weight written. A direction without steps writes nothing.
    const int32_t n = row.StepCount(dir);
    if (n == 0) return out;
    // A single step has no neighbour to fade into, so its weight is the position itself; the
    // formula below would divide by n - 1 = 0.
    if (n == 1) {
        *out++ = x * scale;
        return out;
    }
    // Each step peaks at its own position and falls to 0 at its neighbours. With three steps at 0,
    // 0.5 and 1 and x = 0.25, the first two get half of scale each and the third none, so for x
    // within 0 to 1 the weights add up to scale.
    for (int32_t i = 0; i < n; ++i)
        *out++ = scale * std::clamp(1.0f - std::fabs(x - float(i) / float(n - 1)) * float(n - 1), 0.0f, 1.0f);
    return out;
}

// Fills the weights in the order of the node's children: the stand animation first if the row uses
// it, then each direction's steps in direction order. Returns how many were written; 0 means there
// is nothing to blend.
int32_t ComputeWalkBlendWeights(const CNpcLocomotionConfig& row, const CNpcMoveState& blendMove,
                                const Mat44& frame, int32_t children, float* weights) {
    if (children < 2) return 0;
    if (children > kMaxBlendChildren) {
        if (!SdG_blendOverflowLogged)
            ObjectLog().Error(
                "NPC locomotion: a blend node of %d children; the children after %d keep no "
                "weight\n",
                children, kMaxBlendChildren);
        SdG_blendOverflowLogged = true;
        children = kMaxBlendChildren;
    }
    // The weights of every child the row describes, then those that the node holds.
    float all[1 + kNpcDirectionCount * kMaxBlendChildren] = {};
    float* cursor = all;
    float f = 1.0f;
    if (row.m_UseStandAnimInXas) {
        // Below the speed of the first step, standing takes the missing share. With s0 = 1.6 and a
        // speed of 0.4, f is 0.25: the stand animation weighs 0.75 and the steps share the other
        // 0.25.
        const float s0 = row.BlendedSpeedAt(blendMove.m_Direction, frame, 0.0f);
        if (blendMove.m_Speed < s0 && s0 > 0.0f) f = blendMove.m_Speed / s0;
        *cursor++ = 1.0f - f;
    }
    float* directionsStart = cursor;
    CNpcDirectionBlend b;
    row.ComputeDirectionBlend(blendMove.m_Direction, frame, b);
    // At most three directions carry weight: two on the ground and the vertical one. The slots of
    // the others stay 0.
    for (int32_t d = 0; d < kNpcDirectionCount; ++d) {
        const int32_t n = std::min(row.StepCount(d), kMaxBlendChildren);
        const float x = row.StepPositionForSpeed(d, blendMove.m_Speed);
        if (d == b.m_DirA)
            StepWeights(row, x, b.m_WeightA, d, cursor);
        else if (d == b.m_DirB)
            StepWeights(row, x, b.m_WeightB, d, cursor);
        else if (d == b.m_DirVertical)
            StepWeights(row, x, b.m_WeightVertical, d, cursor);
        // Moves on even past a direction without weight, or the weights of the later directions
        // would land on the wrong children.
        cursor += n;
    }
    const int32_t described = static_cast<int32_t>(cursor - all);
    if (row.m_UseStandAnimInXas) {
        for (float* w = directionsStart; w < cursor; ++w)
            *w *= f;
    } else {
        // Without a stand child the steps must carry the whole pose, so they are divided by the
        // sum of those the node holds: a lone weight of 0.5 becomes 1. If hardly anything is left,
        // the first child takes it all, which also avoids dividing by almost 0.
        float s = 0.0f;
        for (int32_t i = 0; i < std::min(described, children); ++i)
            s += all[i];
        if (s < 0.001f)
            all[0] = f;
        else if (std::fabs(f - s) > 0.001f)
            for (int32_t i = 0; i < described; ++i)
                all[i] /= s;
    }
    // Children that the row does not describe get 0, so no slot the caller reads is left unset.
    for (int32_t i = 0; i < children; ++i)
        weights[i] = i < described ? all[i] : 0.0f;
    return children;
}

// Two weights that add up to 1: the small turn's, then the big turn's. The sign of the angle is
// dropped, because the side is already chosen by the animation. With 90 and 180 degrees in the
// row, a turn of 135 gives 0.5 each; below 90 the small turn plays alone.
void ComputeTurnBlendWeights(const CNpcLocomotionConfig& row, float angle, float* weights) {
    const float t = std::fabs(angle);
    const float s = row.m_SmallTurnAngle * kSdDegreesToRadians;
    const float big = row.m_BigTurnAngle * kSdDegreesToRadians;
    float w;
    if (s == big)
        w = t >= s ? 0.0f : 1.0f;
    else
        w = std::clamp((t - s) / (big - s), 0.0f, 1.0f);
    weights[0] = 1.0f - w;
    weights[1] = w;
}

// ---- Life cycle

CNpc* CNpcStandardBehavior::Npc() const {
    // Null without an owner or when it is not a CNpc, so callers test the result before using it.
    return owner && owner->IsKindOf(CNpc::s_ClassDesc.code) ? static_cast<CNpc*>(owner) : nullptr;
}

// The owner of the stack is the NPC's running locomotion; the result is null while none is
// attached.
CNpcStandardBehavior* NpcLocomotion(const CNpc& npc) {
    return npc.configStack.owner;
}

void CNpcStandardBehavior::Load(CResourceBank* owner, const oxXMBNode& node) {
    CCharacterBehavior::Load(owner, node);
    m_ConfigSet.Load(owner, node);
}

void CNpcStandardBehavior::ClearRuntime() {
    m_ConfigSet.Clear();
    CCharacterBehavior::ClearRuntime();
}

void CNpcStandardBehavior::Init() {
    CCharacterBehavior::Init();
    m_ConfigSet.Init(OwnerActor());
    // Until End has saved real values, Begin restores these: damping values of 1 with both damping
    // flags off.
    m_SavedFriction[0] = m_SavedFriction[1] = 1.0f;
    m_SavedBodyFlags = 0;
}

void CNpcStandardBehavior::Term() {
    // The NPC may outlive this behaviour, and its stack would go on pointing to it and to its
    // rows.
    if (CNpc* npc = Npc(); npc && npc->configStack.owner == this) SetOwner(npc->configStack, nullptr);
    CCharacterBehavior::Term();
}

void CNpcStandardBehavior::Reset() {
    CCharacterBehavior::Reset();
    m_SavedFriction[0] = m_SavedFriction[1] = 1.0f;
    m_SavedBodyFlags = 0;
    // The body keeps its facing: a null direction would keep the old move direction, which may no
    // longer match it.
    const Vec4 front = Front();
    SetMove(0.0f, 0.0f, &front);
}

// Takes the NPC over. The order matters: the controller's own damping is put back first, then
// physics is attached so that SetMove reaches the body, then the stack is attached so that
// Config() answers, and only then are values read from the row.
void CNpcStandardBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CCharacterBehavior::Begin(previous, startState, arguments);
    CNpcBehavior::BeginModule(Npc(), *this, nullptr);
    if (auto* controller = dynamic_cast<CCharacterPhysController*>(owner ? owner->body : nullptr)) {
        controller->airDamping = m_SavedFriction[0];
        controller->groundDamping = m_SavedFriction[1];
        const uint32_t damping =
            CCharacterPhysController::kAirDamping | CCharacterPhysController::kGroundDamping;
        // Clears the damping flags that were off when End saved them and sets none. If only air
        // damping was on then, the ground flag is cleared here and the air flag stays as it is.
        controller->movementFlags &= ~(damping & ~m_SavedBodyFlags);
    }
    // Must come before SetMove, which sends the velocity to the body only through m_UsePhysics.
    SetUsePhysics(true);
    const Vec4 front = Front();
    SetMove(0.0f, 0.0f, &front);
    m_BlendKind = 0;
    m_BlendChild = -1;
    m_BlendChildTime = 0.0f;
    CNpc* npc = Npc();
    if (!npc) return;
    SetOwner(npc->configStack, this);
    // Needs the stack attached just above; before that Config() is null and every cached flag
    // would be worked out as if there were no row.
    ReevaluateConfig();
    m_StandAnim = GetConfigAnim(kAnimStand);
    const CNpcLocomotionConfig* row = Config();
    // 666 is the mood value that leaves the NPC's mood as it is.
    if (row && row->m_FacialFxMood != 666) npc->SetMood(0, row->m_FacialFxMood);
    if (row)
        ObjectLog().Message("NPC %s: config %d pushed (handle %d), mood %d\n", npc->name ? npc->name : "?",
                            row->m_ConfigId, npc->configStack.entries[0].handle, row->m_FacialFxMood);
    // Both limit arrays hold two speeds, then acceleration, then deceleration. UpdateSpeeds renews
    // them on its runs; filling them here gives readers values before the first one.
    m_LinearLimits[0] = BlendedMinSpeed();
    m_LinearLimits[1] = BlendedMaxSpeed();
    m_LinearLimits[2] = row ? row->m_LinearAccel : 0.0f;
    m_LinearLimits[3] = row ? row->m_LinearDecel : 0.0f;
    for (int32_t i = 0; i < 2; ++i)
        m_AngularLimits[i] = row ? row->m_Angular : 0.0f;
    m_AngularLimits[2] = row ? row->m_AngularAccel : 0.0f;
    m_AngularLimits[3] = row ? row->m_AngularDecel : 0.0f;
    // Replaces whatever start state the caller passed in.
    startState = kStand;
}

void CNpcStandardBehavior::End(CBehavior* next) {
    CNpc* npc = Npc();
    CNpcBehavior::EndModule(npc, *this);
    if (npc && npc->configStack.owner == this) SetOwner(npc->configStack, nullptr);
    if (auto* controller = dynamic_cast<CCharacterPhysController*>(owner ? owner->body : nullptr)) {
        // Read before the lines below overwrite them; the next Begin puts them back.
        m_SavedFriction[0] = controller->airDamping;
        m_SavedFriction[1] = controller->groundDamping;
        m_SavedBodyFlags = controller->movementFlags;
        // From here until the next Begin the controller slows the body itself with the set's
        // frictions, since no step of this behaviour sets its speed.
        controller->movementFlags |=
            CCharacterPhysController::kAirDamping | CCharacterPhysController::kGroundDamping;
        controller->airDamping = m_ConfigSet.m_AirFriction;
        controller->groundDamping = m_ConfigSet.m_GroundFriction;
    }
    if (npc && npc->moods.count >= 0 && Config() && Config()->m_FacialFxMood != 666) npc->ReleaseMood();
    CCharacterBehavior::End(next);
}

// ---- Configurations

const CNpcLocomotionConfig* CNpcStandardBehavior::Config() const {
    // Null unless this behaviour owns the NPC's stack. Otherwise the top row rules, so the latest
    // push still on the stack wins.
    CNpc* npc = Npc();
    return npc && npc->configStack.owner == this ? npc->configStack.Top() : nullptr;
}

// Works out again everything that is cached from the top row. It also drops the accumulated
// fatigue, so changing the configuration rests the NPC.
void CNpcStandardBehavior::ReevaluateConfig() {
    m_DirectionSector = 1;
    m_TurnAngle = 0.0f;
    m_TurnStartFront = Front();
    // Both sides are needed: with one turn animation only, the NPC counts as having none.
    m_HasTurnAnims = GetConfigAnim(kAnimTurnSide) && GetConfigAnim(kAnimTurnOther);
    m_HasStartAnim = GetConfigAnim(kAnimStart) != nullptr;
    // No animation of this engine is a blend node of several children.
    m_HasMultiTurnAnims = 0;
    const CNpcLocomotionConfig* row = Config();
    // Without steps to both sides the NPC cannot walk sideways, so its body has to face the way it
    // moves; FollowMoveRequest reads this flag.
    m_FollowTargetDirection = !(row && row->StepCount(kDirRight) > 0 && row->StepCount(kDirLeft) > 0);
    m_TirednessOn = row ? row->m_Tired.m_IsEnabled : 0;
    m_Fatigue = m_TiredTimer = 0.0f;
}

int32_t CNpcStandardBehavior::PushConfigById(int32_t id) {
    CNpc* npc = Npc();
    if (!npc || !Config()) return -1;
    const int32_t handle = PushConfig(npc->configStack, id);
    if (handle < 0) return -1;
    ReevaluateConfig();
    m_StandAnim = GetConfigAnim(kAnimStand);
    ObjectLog().Message("NPC %s: config %d pushed (handle %d), mood %d\n", npc->name ? npc->name : "?", id,
                        handle, Config()->m_FacialFxMood);
    // Kept first, because the next call changes state. Going through -1 and back enters the same
    // state anew under the new row; for kStand this lets SetStateWithAnim pick a transition
    // animation from the configuration still playing.
    const int32_t current = state;
    SetStateWithAnim(-1, kNoAnim, kNoAnim);
    SetStateWithAnim(current, kNoAnim, kNoAnim);
    return handle;
}

void CNpcStandardBehavior::PopConfigByHandle(int32_t handle) {
    CNpc* npc = Npc();
    // A handle that is not on the stack changes nothing, so the state is not restarted either.
    if (!npc || !npc->configStack.HasConfig(handle)) return;
    int32_t id = -1;
    // The id is needed for the log and is gone once the entry is popped.
    for (int32_t i = 0; i < npc->configStack.count; ++i)
        if (npc->configStack.entries[i].handle == handle) id = npc->configStack.entries[i].configId;
    PopConfig(npc->configStack, handle);
    // Runs for an entry below the top as well: the row in force is then the same, yet the fatigue
    // is reset and the state is entered again.
    ReevaluateConfig();
    m_StandAnim = GetConfigAnim(kAnimStand);
    ObjectLog().Message("NPC %s: config %d popped (handle %d)\n", npc->name ? npc->name : "?", id, handle);
    const int32_t current = state;
    SetStateWithAnim(-1, kNoAnim, kNoAnim);
    SetStateWithAnim(current, kNoAnim, kNoAnim);
}

const CAnimRef* CNpcStandardBehavior::GetConfigAnim(int64_t code) const {
    // A row's own animation has the code id * 1000 + code: for configuration 3 and code 12 that is
    // 3012. If the row lacks it, the plain code is looked up in the behaviour's animations. Codes
    // have to stay below 1000 or they would run into the next configuration's; the 64-bit product
    // avoids overflow.
    if (const CNpcLocomotionConfig* row = Config())
        if (const CAnimRef* ref = row->FindAnim(int64_t{row->m_ConfigId} * 1000 + code)) return ref;
    return FindAnim(code);
}

// ---- Moving

Vec4 CNpcStandardBehavior::Front() const {
    if (!owner) return {0, 0, 1, 0};
    Mat44 m;
    owner->GetWorldMatrix(m, 0);
    // Row 2 of the world matrix is the body's forward axis; flattening it keeps a tilt out of the
    // angles on the ground.
    return FlattenDirection(m.r[2]);
}

Mat44 CNpcStandardBehavior::Frame() const {
    Mat44 m = kMat44Identity;
    if (owner) owner->GetWorldMatrix(m, 0);
    return m;
}

// Drops the height and returns a unit vector. A vertical or empty input gives +z, so callers can
// scale the result by a speed without testing it.
Vec4 CNpcStandardBehavior::FlattenDirection(const Vec4& in) {
    Vec4 out = {in.x, 0.0f, in.z, 0.0f};
    const float length = SdLength3(out);
    if (length < 0.001f) return {0, 0, 1, 0};
    return Vec4Scale(out, 1.0f / length);
}

void CNpcStandardBehavior::SetUsePhysics(bool on) {
    // Keeps the body itself and not a flag: null means that speeds are still computed but reach no
    // body. A body exchanged later is picked up only by another call.
    m_UsePhysics = on && owner ? owner->body : nullptr;
}

// Sets the movement at once, without acceleration. -1 leaves a speed as it is and a null direction
// keeps the current one.
void CNpcStandardBehavior::SetMove(float speed, float turnSpeed, const Vec4* direction) {
    if (speed != -1.0f) m_Move.m_Speed = speed;
    if (turnSpeed != -1.0f) m_TurnSpeed = turnSpeed;
    if (direction) m_Move.m_Direction = FlattenDirection(*direction);
    m_Move.m_Velocity = Vec4Scale(m_Move.m_Direction, m_Move.m_Speed);
    m_BlendMove.m_Velocity = m_Move.m_Velocity;
    if (m_UsePhysics) m_UsePhysics->SetLinearVelocity(m_Move.m_Velocity);
    // Makes the next UpdateSpeeds skip its acceleration step, so what was set here lasts through
    // it.
    m_MoveJustSet = 1;
    SetMoveState(m_Request, m_Move.m_Direction, m_Move.m_Direction);
    m_FaceDirection = m_Move.m_Direction;
}

// Only records the wish; UpdateSpeeds brings m_Move to it over the next frames. moveDirection is
// expected to have length 1, since it is multiplied by the speed to give the velocity.
void CNpcStandardBehavior::FollowMoveRequest(const Vec4& moveDirection, const Vec4& faceDirection,
                                             float speed) {
    if (m_TirednessOn) speed *= m_SpeedFactor;
    m_Request.m_Direction = moveDirection;
    // An NPC without side steps faces where it walks; below 0.001 it is standing and takes the
    // caller's face direction.
    m_FaceDirection = m_FollowTargetDirection && speed >= 0.001f ? moveDirection : faceDirection;
    // At a standstill there is no motion to bend round, so the new direction is taken at once. The
    // blended speeds are read along it, so the minimum speed already fits the way the NPC will go.
    if (m_Move.m_Speed == 0.0f) {
        m_Move.m_Direction = moveDirection;
        m_Move.m_Velocity = m_BlendMove.m_Velocity = {0, 0, 0, 0};
    }
    m_Request.m_Velocity = Vec4Scale(moveDirection, speed);
    m_Request.m_Speed = speed;
}

// Reads the step tables along the current move direction relative to the body, so walking
// backwards or sideways can give other speeds than walking forwards. Without a row the result is
// 0.
float CNpcStandardBehavior::BlendedSpeedAt(float x) const {
    const CNpcLocomotionConfig* row = Config();
    return row ? row->BlendedSpeedAt(m_Move.m_Direction, Frame(), x) : 0.0f;
}

float CNpcStandardBehavior::BlendedMinSpeed() const {
    const CNpcLocomotionConfig* row = Config();
    return row ? row->BlendedMinSpeed(m_Move.m_Direction, Frame()) : 0.0f;
}

float CNpcStandardBehavior::BlendedMaxSpeed() const {
    const CNpcLocomotionConfig* row = Config();
    return row ? row->BlendedMaxSpeed(m_Move.m_Direction, Frame()) : 0.0f;
}

// The blended phase is read at the speed itself, as the place on the step tables: every speed of 1 m/s or
// more reads the last step's ratio.
float CNpcStandardBehavior::WalkFootPhase() const {
    const CNpcLocomotionConfig* row = Config();
    return row ? row->BlendedFootPhase(m_Move.m_Direction, Frame(), m_Move.m_Speed) : 0.0f;
}

float CNpcStandardBehavior::FrontStepPosition() const {
    const CNpcLocomotionConfig* row = Config();
    const float dot = Vec4DotXYZ(m_Move.m_Direction, Front());
    // Moving backwards gives a negative value instead of a place on the front steps, and
    // CurrentGait takes that as its slowest gait.
    if (dot < 0.0f) return dot;
    return row ? row->StepPositionForSpeed(kDirFront, m_Move.m_Speed) : 0.0f;
}

int32_t CNpcStandardBehavior::CurrentGait() const {
    if (state != kMove) return 0;
    const float x = FrontStepPosition();
    // Thirds of the front step range: 0.2 gives 1, 0.5 gives 2 and 0.9 gives 3. UpdateTiredness
    // reads these as walking, jogging and running, and 0 as not moving.
    return x > 0.666f ? 3 : x > 0.333f ? 2 : 1;
}

float CNpcStandardBehavior::TurnAngleWithin(float t) const {
    const CNpcLocomotionConfig* row = Config();
    if (!row || row->m_AngularAccel <= 0.0f) return 0.0f;
    const float a = row->m_Angular, b = row->m_AngularAccel;
    return t < a / b ? 0.5f * a * t : a * (t - 0.5f * a / b);
}

// The constant rate that brings speed u to w over distance d: the change divided by the time,
// which is d over the mean speed. From 3 to 1 over 2 it is (2 / 2) * 4 / 2 = 2. No distance gives
// 0, so the caller has to add its own floor.
float CNpcStandardBehavior::BrakingDeceleration(float u, float w, float d) {
    return d > 0.0f ? (std::fabs(w - u) / d) * (u + w) / 2.0f : 0.0f;
}

// Looks at the requested speed while IsMovingSlow looks at the actual one, so the two are not
// opposites. An NPC told to stop is neither until it has slowed down. The factor 0.9 leaves some
// play below the minimum speed.
bool CNpcStandardBehavior::IsMovingFast() const {
    return std::fabs(m_Request.m_Speed) > 0.9f * BlendedMinSpeed();
}

bool CNpcStandardBehavior::IsMovingSlow() const {
    return m_Move.m_Speed <= 0.9f * BlendedMinSpeed();
}

// Signed angle on the ground, positive towards local -x: with the front at +z, a face direction of
// -x gives +90 degrees. ApplyPhysics needs the opposite sign for its rotation.
float CNpcStandardBehavior::TurnAngleToFace() const {
    const Vec4 front = Front();
    const float angle = SdAngleBetween(front, m_FaceDirection);
    return m_FaceDirection.z * front.x - m_FaceDirection.x * front.z > 0.0f ? angle : -angle;
}

void CNpcStandardBehavior::UpdateTurn() {
    const CNpcLocomotionConfig* row = Config();
    if (!row) return;
    float a = TurnAngleToFace();
    if (std::fabs(a) < kSdHalfDegree) a = 0.0f;
    const float distance = std::fabs(a);
    // The angle still covered while braking, speed squared over twice the rate. At 2 rad/s and a
    // rate of 4 it is 0.5 rad, so braking begins once no more than that is left.
    const float stopping =
        row->m_AngularDecel > 0.0f ? m_TurnSpeed * m_TurnSpeed / (2.0f * row->m_AngularDecel) : 0.0f;
    const float target = stopping < distance ? row->m_Angular : 0.0f;
    // The stopping distance is the one of "AngularDecel": the turn brakes at that rate too, or with a
    // slower acceleration it would overrun the face direction it began braking for.
    const float dt = GameFrameTime();
    // The min and max stop the change at the target, so a long frame cannot carry the speed past
    // it.
    m_TurnSpeed = m_TurnSpeed < target ? std::min(target, m_TurnSpeed + row->m_AngularAccel * dt)
                                       : std::max(target, m_TurnSpeed - row->m_AngularDecel * dt);
}

// Sends the frame's result to the body. Without turn the rotation is stopped; without keepMove
// both move states are brought to rest but keep their direction, which the blended speeds still
// need.
void CNpcStandardBehavior::ApplyPhysics(bool keepMove, bool turn) {
    if (!m_UsePhysics) return;
    const float dt = GameFrameTime();
    Vec4 angular = {0, 0, 0, 0};
    if (turn && dt > 0.0f) {
        // Towards the face direction about the vertical, at most at the turn speed.
        const Vec4 front = Front();
        const Vec4 face = FlattenDirection(m_FaceDirection);
        const float error = SdAngleBetween(front, face);
        if (error > kSdTurnTolerance) {
            // The opposite sign of TurnAngleToFace: a positive rotation about y takes +z towards
            // +x.
            const float sign = front.z * face.x - front.x * face.z >= 0.0f ? 1.0f : -1.0f;
            // The second limit ends the turn on the face direction instead of past it: with 0.02
            // rad left and a frame of 0.02 s, the rate is 1 rad/s even if the turn speed is 3. It
            // is also why dt must be above 0 here.
            angular.y = sign * std::min(m_TurnSpeed, error / dt);
        }
    }
    m_UsePhysics->SetAngularVelocity(angular);
    if (!keepMove) {
        SetMoveState(m_Move, {0, 0, 0, 0}, m_Move.m_Direction);
        SetMoveState(m_BlendMove, {0, 0, 0, 0}, m_BlendMove.m_Direction);
    }
    Vec4 linear = m_Move.m_Velocity;
    // The controller keeps its own fall.
    Vec4 current = {0, 0, 0, 0};
    m_UsePhysics->GetLinearVelocity(current);
    linear.y = current.y;
    m_UsePhysics->SetLinearVelocity(linear);
}

// The order counts: move states first, then the turn speed, then the body, which receives both.
void CNpcStandardBehavior::UpdateSpeeds(bool keepMove, bool turn) {
    const CNpcLocomotionConfig* row = Config();
    if (!row) return;
    const float maxSpeed = BlendedMaxSpeed();
    const float dt = GameFrameTime();
    // Skipped for one run after SetMove or the arrival code in MoveStep has set the speeds by
    // hand, or they would be accelerated a second time.
    if (m_UsePhysics && !m_MoveJustSet) {
        const Vec4 front = Front();
        UpdateMoveState(m_Move, m_Request.m_Velocity, front, row->m_LinearAccel, row->m_LinearDecel, maxSpeed,
                        false, dt);
        // Chases the same request with both rates scaled, so the animation weights can change
        // faster or slower than the body does.
        UpdateMoveState(m_BlendMove, m_Request.m_Velocity, front,
                        row->m_WeightBlendSpeedFactor * row->m_LinearAccel,
                        row->m_WeightBlendSpeedFactor * row->m_LinearDecel, maxSpeed, true, dt);
    }
    m_MoveJustSet = 0;
    UpdateTurn();
    ApplyPhysics(keepMove, turn);
    m_LinearLimits[0] = BlendedMinSpeed();
    m_LinearLimits[1] = maxSpeed;
    m_LinearLimits[2] = row->m_LinearAccel;
    m_LinearLimits[3] = row->m_LinearDecel;
    m_AngularLimits[0] = m_AngularLimits[1] = row->m_Angular;
    m_AngularLimits[2] = row->m_AngularAccel;
    m_AngularLimits[3] = row->m_AngularDecel;
}

void CNpcStandardBehavior::ClassifyDirection() {
    // Sector of the face direction: 1 within the front cone, 3 and 4 the two sides.
    const Vec4 front = Front();
    const float angle = SdAngleBetween(front, FlattenDirection(m_FaceDirection));
    // Sector 3 is the side of "Dir_Right" (local -x), where the turn angle is positive.
    const bool right = TurnAngleToFace() > 0.0f;
    // ReevaluateConfig sets m_HasMultiTurnAnims to 0, so the wide cone applies: a face direction
    // 45 degrees off is still sector 1, one 75 degrees off is 3 or 4.
    const float cone = m_HasMultiTurnAnims ? 0.1745329f : 1.0471976f;
    // Within 10 degrees the front; without multi-turn animations a side within 60 degrees counts as the
    // front too.
    if (angle <= cone)
        m_DirectionSector = 1;
    else
        m_DirectionSector = right ? 3 : 4;
}

void CNpcStandardBehavior::UpdateTiredness() {
    const CNpcLocomotionConfig* row = Config();
    if (!m_TirednessOn || !row) return;
    const CNpcTiredness& t = row->m_Tired;
    const float dt = GameFrameTime();
    const int32_t gait = CurrentGait();
    // Outside kMove the rate is -1, so fatigue wears off at one unit per second.
    const float rate = gait == 1   ? t.m_FactorWhenWalking
                       : gait == 2 ? t.m_FactorWhenJogging
                       : gait == 3 ? t.m_FactorWhenRunning
                                   : -1.0f;
    m_Fatigue = std::clamp(m_Fatigue + dt * rate, 0.0f, t.m_MaxDuration);
    const float span = t.m_MaxDuration - t.m_MinDuration;
    // How far fatigue has come from the lower to the upper duration. With 10 and 20 and a fatigue
    // of 15 it is 0.5, so speed factors of 0.9 and 0.7 give 0.8. Equal durations would divide by 0
    // and give 1.
    const float u = span > 0.0f ? std::clamp((m_Fatigue - t.m_MinDuration) / span, 0.0f, 1.0f) : 1.0f;
    if (m_Fatigue < t.m_MinDuration)
        m_SpeedFactor = 1.0f;
    else if (m_Fatigue >= t.m_MaxDuration)
        m_SpeedFactor = t.m_MaxDurationSpeedFactor;
    else
        m_SpeedFactor =
            t.m_MinDurationSpeedFactor + u * (t.m_MaxDurationSpeedFactor - t.m_MinDurationSpeedFactor);
    const bool wasTired = m_TiredTimer > 0.0f;
    // The timer counts down only once fatigue is back at the lower duration; above it the timer is
    // set from the fatigue each frame. The NPC therefore goes on looking tired for a while after
    // it has rested.
    if (m_Fatigue <= t.m_MinDuration)
        m_TiredTimer = std::max(0.0f, m_TiredTimer - dt);
    else if (m_Fatigue >= t.m_MaxDuration)
        m_TiredTimer = t.m_MaxDurationTired;
    else
        m_TiredTimer = t.m_MinDurationTired + u * (t.m_MaxDurationTired - t.m_MinDurationTired);
    if (wasTired != (m_TiredTimer > 0.0f)) m_StandAnim = GetConfigAnim(kAnimStand);
}

void CNpcStandardBehavior::UpdateDirectionalBlend() {
    const CNpcLocomotionConfig* row = Config();
    if (!row) return;
    const int64_t k = playingCode;
    int32_t count = 0;
    float weights[kMaxBlendChildren] = {};
    int32_t kind = 0;
    if (k == kAnimWalk) {
        // Counts the children in the layout that ComputeWalkBlendWeights fills: the stand
        // animation if used, then each direction's steps.
        int32_t children = row->m_UseStandAnimInXas ? 1 : 0;
        for (int32_t d = 0; d < kNpcDirectionCount; ++d)
            children += row->StepCount(d);
        count = ComputeWalkBlendWeights(*row, m_BlendMove, Frame(), children, weights);
        kind = kAnimWalk;
    } else if (k >= kAnimTurnSide && k <= kAnimTurn4) {
        // m_TurnAngle was taken on entering the turn, so the weights stay the same while the
        // remaining angle shrinks.
        ComputeTurnBlendWeights(*row, m_TurnAngle, weights);
        count = 2;
        kind = kAnimTurnSide;
    }
    const float dt = GameFrameTime();
    // Nothing to blend. Clearing the kind makes the next blend choose its leading child afresh,
    // without waiting for the hold time.
    if (count < 2) {
        m_BlendKind = 0;
        m_BlendCount = 0;
        return;
    }
    int32_t dominant = 0;
    for (int32_t i = 1; i < count; ++i)
        if (weights[i] > weights[dominant]) dominant = i;
    // Another child takes the lead only after the present one has held it for more than 0.25 s. If
    // child 1 leads and child 2 outweighs it after 0.1 s, child 1 stays until the time has passed.
    // The weights themselves are passed on every frame.
    if (kind == m_BlendKind && (dominant == m_BlendChild || m_BlendChildTime <= kSdDominantHold)) {
        m_BlendChildTime += dt;
    } else {
        m_BlendKind = kind;
        m_BlendChild = dominant;
        m_BlendChildTime = 0.0f;
    }
    m_BlendCount = count;
    std::copy(weights, weights + count, m_BlendWeights);
}

// ---- Animations

void CNpcStandardBehavior::PlayAnimById(int64_t code, int32_t layer) {
    const CNpcLocomotionConfig* row = Config();
    if (code == kNoAnim || code == kKeepAnim || !row) return;
    const CAnimRef* ref = nullptr;
    if (code == kAnimStand)
        ref = m_TiredTimer > 0.0f ? GetConfigAnim(kAnimTired) : m_StandAnim;
    else if (code == kAnimConfigTransition) {
        // The transition is looked up in the row whose animation still plays, by the id of the row
        // now on top.
        const CNpcLocomotionConfig* from = FindConfig(m_ConfigSet, playingConfig);
        const CNpcConfigTransition* transition = from ? from->FindTransition(row->m_ConfigId) : nullptr;
        ref = transition ? &transition->m_Animation : nullptr;
    } else
        ref = GetConfigAnim(code);
    // Without an animation for the code, the one that plays goes on and the playing fields stay
    // true to it.
    if (!ref) return;
    CActorAnimDriver* driver = OwnerDriver();
    const int32_t onLayer = layer == -1 ? layerId : layer;
    // Asking again for what already plays must not restart it, so steps may ask on every frame.
    if (driver && driver->LayerAnimRef(onLayer) == ref) return;
    PlayAnim(ref, layer);
    playingCode = code;
    playingConfig = row->m_ConfigId;
    // LayerEnded judges the end from this time, playingOnce and playingLength, so all of them have
    // to change together with the animation.
    playingTime = 0.0f;
    playingOnce = (ref->anmFlags & 1u) != 0;
    playingLength = ref->length;
}

void CNpcStandardBehavior::SetStateWithAnim(int32_t next, int64_t id, int64_t overrideId) {
    // A turn's animation depends on the side, so the caller's id is replaced.
    if (next == kTurn || next == kTurnThenMove) id = m_DirectionSector == 3 ? kAnimTurnSide : kAnimTurnOther;
    // The playing animation belongs to another configuration: if that one has a transition to the
    // new row, it plays before the stand animation.
    if (next == kStand && playingConfig >= 0 && Config() && playingConfig != Config()->m_ConfigId) {
        const CNpcLocomotionConfig* from = FindConfig(m_ConfigSet, playingConfig);
        if (from && from->FindTransition(Config()->m_ConfigId)) overrideId = kAnimConfigTransition;
    }
    CCharacterBehavior::SetStateWithAnim(next, id, overrideId);
}

// ---- States

void CNpcStandardBehavior::EnterState(int32_t entered, int32_t previous) {
    CCharacterBehavior::EnterState(entered, previous);
    // An unfinished turn is completed only while standing. TurnStep sets the flag just before it
    // changes state, so entering kStand must not clear it.
    if (entered != kStand) m_FinishTurn = 0;
    switch (entered) {
        case kIdle:
            // Manage runs no step for kIdle, so the body gets no further speeds after these.
            SetMove(0.0f, 0.0f, nullptr);
            if (m_UsePhysics) {
                m_UsePhysics->SetAngularVelocity({0, 0, 0, 0});
                m_UsePhysics->SetLinearVelocity({0, 0, 0, 0});
            }
            break;
        case kStand:
        case kHeld:
            SetMove(0.0f, 0.0f, nullptr);
            break;
        case kTurn:
        case kTurnThenMove:
            // Taken once on entry, as the turn's blend weights depend on the whole angle and not
            // on what is left of it.
            m_TurnStartFront = Front();
            m_TurnAngle = TurnAngleToFace();
            break;
        default:
            break;
    }
}

void CNpcStandardBehavior::LeaveState(int32_t left, int32_t next) {
    if (left == kTurn || left == kTurnThenMove) {
        // Movement starts again from where the body really ended up, which may be short of the
        // direction it was turning to.
        const Vec4 front = Front();
        SetMove(0.0f, 0.0f, &front);
    }
    CCharacterBehavior::LeaveState(left, next);
}

void CNpcStandardBehavior::TakeMoveTarget() {
    CNpc* npc = Npc();
    const CAiAgent* agent = npc ? npc->GetAiActions(0) : nullptr;
    // Without an agent the last target stays as it was.
    if (!agent) return;
    const CAiAgent::MoveData& data = agent->moveData;
    moveTarget.active = data.hasTarget;
    moveTarget.stopFlag = data.stop;
    moveTarget.point = data.point;
    moveTarget.stopRadius = data.stopRadius;
    moveTarget.distance = data.distance;
}

// One frame: the move target, the animation time, the sector and the tiredness are renewed first
// because the state steps decide by them. The weights come last, so they follow this frame's
// speeds and state.
void CNpcStandardBehavior::Manage() {
    CCharacterBehavior::Manage();
    CNpcBehavior::ManageModule(Npc());
    TakeMoveTarget();
    playingTime += GameFrameTime();
    ClassifyDirection();
    UpdateTiredness();
    switch (state) {
        case kIdle:
            break;
        case kStand:
            StandStep();
            break;
        case kTurn:
        case kTurnThenMove:
            TurnStep();
            break;
        case kMove:
            MoveStep();
            break;
        case kClimb:
        case kStepMoves:
        case kOpenDoor:
            // The sub-behaviour has control until it finishes. If there is none the state ends at
            // once, so the NPC cannot get stuck in it; a climb goes on walking, the others stand.
            if (!subBehavior || subBehavior->finished) {
                SetSubBehavior(kNoClassCode, -1);
                SetState(state == kClimb ? kMove : kStand);
            }
            break;
        case kHeld:
            // Held in place, but it still turns to its face direction.
            UpdateSpeeds(false, true);
            break;
        default:
            SetState(kStand);
            break;
    }
    // Tested after the switch, because the step may have changed the state.
    if (state != kClimb && state != kStepMoves && state != kOpenDoor) UpdateDirectionalBlend();
}

// Runs the NPC's climb test for the present gait and returns the type found. maxDistance is taken
// from the first level and stays 0 if there is none.
int32_t CNpcStandardBehavior::TestClimbAhead(float& maxDistance) {
    maxDistance = 0.0f;
    CNpc* npc = Npc();
    if (!npc) return 0;
    const uint32_t code = npc->TranslateBehaviorCode(MakeClassCode("CCCL"), classDesc ? classDesc->code : 0);
    auto* climb = dynamic_cast<CClimbBehavior*>(BehaviorWorld().FindSystemBehavior(npc, code));
    if (!climb) return 0;
    const int32_t gait = CurrentGait();
    // Standing and moving backwards count as walking here.
    const int32_t kind = gait == 3 ? kClimbRun : gait == 2 ? kClimbJogging : kClimbWalk;
    const int32_t type = npc->TestClimb(climb->levels, kind, climb->result, false);
    if (const CClimbLevel* first = climb->levels.Level(0)) {
        float distance = 0.0f, leftFoot = 0.0f;
        int32_t left = 0, right = 0;
        first->GaitValues(kind, distance, maxDistance, leftFoot, left, right);
    }
    return type;
}

namespace {

// Nothing playing counts as ended. lookAhead reports the end early: with 0.05 an animation of 1 s
// has ended from 0.95 s on.
bool LayerEnded(const CNpcStandardBehavior& b, float lookAhead) {
    if (b.playingCode == -1) return true;
    if (!b.playingOnce) return false;  // a loop never ends
    return b.playingTime + lookAhead >= b.playingLength;
}

}  // namespace

void CNpcStandardBehavior::StandStep() {
    const CNpcLocomotionConfig* row = Config();
    if (!row) return;
    // The rest of a turn that its animation was too short for is complete once the body faces
    // within a degree.
    if (m_FinishTurn && std::fabs(TurnAngleToFace()) < kSdTurnTolerance) {
        m_FinishTurn = 0;
        if (m_UsePhysics) m_UsePhysics->SetAngularVelocity({0, 0, 0, 0});
    }
    const float limit = m_TiredTimer > 0.0f ? row->m_Tired.m_StandMinDuration : row->m_StandMinDuration;
    // During the minimum standing time nothing new starts; only a leftover turn goes on.
    if (stateTime < limit && m_FinishTurn) UpdateSpeeds(false, true);
    if (stateTime >= limit) {
        bool turnWanted = m_HasTurnAnims && m_DirectionSector != 1;
        bool smallTurn = false;
        // With a target to go to, 10 degrees are enough to ask for a turn; without one the face
        // direction has to leave the front cone.
        if (moveTarget.active) {
            const float a = std::fabs(TurnAngleToFace());
            if (a >= kSdTurnWanted) turnWanted = true;
            if (a >= kSdSmallTurnMin && a < kSdTurnWanted) smallTurn = true;
        }
        // The stand animation may be interrupted at any time; others, such as a transition between
        // configurations, play to their end first.
        const bool layerFree = LayerEnded(*this, 0.0f) || playingCode == kAnimStand;
        if (!IsMovingFast()) {
            if (turnWanted) {
                if (layerFree)
                    SetState(kTurn);
                else
                    UpdateSpeeds(false, false);
            } else {
                UpdateSpeeds(false, smallTurn || m_FinishTurn);
            }
        } else if (turnWanted) {
            // A move behind or beside the body turns first. While an animation is still busy,
            // nothing happens this frame and the test repeats on the next.
            if (layerFree) SetState(kTurnThenMove);
        } else if (layerFree) {
            // 0.86 is the cosine of about 30 degrees: the start animation is used only for a move
            // roughly straight ahead, otherwise walking begins directly.
            const bool start = m_HasStartAnim && Vec4DotXYZ(m_Request.m_Direction, Front()) >= 0.86f;
            SetStateWithAnim(kMove, start ? kAnimStart : kAnimWalk, kNoAnim);
        }
    }
    // The state may have changed above, and a new state's animation must not be replaced. Looking
    // 0.05 s ahead starts the stand animation before the last one runs out.
    if (state == kStand && (playingCode == -1 || LayerEnded(*this, 0.05f))) {
        m_StandAnim = GetConfigAnim(kAnimStand);
        PlayAnimById(kAnimStand, -1);
    }
}

void CNpcStandardBehavior::TurnStep() {
    UpdateSpeeds(false, true);
    // The turn lasts as long as its animation. Without one playing (the configuration has none) it would
    // wait for an end that never comes, and a looping one never ends either: then it ends once the NPC
    // faces where it turns to.
    const bool turnPlays = playingCode >= kAnimTurnSide && playingCode <= kAnimTurn4;
    const bool faced = std::fabs(TurnAngleToFace()) < kSdTurnTolerance;
    if ((turnPlays && LayerEnded(*this, 0.0f)) || ((!turnPlays || !playingOnce) && faced)) {
        if (m_UsePhysics) m_UsePhysics->SetAngularVelocity({0, 0, 0, 0});
        // A turn animation shorter than the turn at the turning speed ends short of the face direction,
        // often by less than the front cone, where no new turn starts: a body left so finishes it standing.
        m_FinishTurn = m_UsePhysics && !faced ? 1 : 0;
        SetState(NextStateAfterTurn());
    }
}

void CNpcStandardBehavior::MoveStep() {
    const CNpcLocomotionConfig* row = Config();
    if (!row) return;
    bool keepMove = true;
    if (playingCode == kAnimWalk) {
        float r = 1.0f;
        const float full = BlendedSpeedAt(1.0f);
        if (full > 0.0f && m_Move.m_Speed > full) r = m_Move.m_Speed / full;
        const Vec4 dir = m_Move.m_Direction;
        r = std::min(r, row->BlendedMaxSpeedFactor(dir, Frame()));
        r = std::max(r, row->BlendedMinSpeedFactor(dir, Frame()));
        (void)r;  // the animation player has no speed of its own
    } else if (playingCode != -1 && LayerEnded(*this, 0.0f)) {
        PlayAnimById(kAnimWalk, -1);
    }
    // Climb: a request ahead (within the cosine 0.9 of the front) meets something the climb test takes. The
    // climb behaviour has no start test yet (its "CanUse"), so none starts: the test runs, the NPC walks on.
    if (m_Request.m_Speed > 0.0f && Vec4DotXYZ(m_Request.m_Direction, Front()) >= 0.9f) {
        float reach = 0.0f;
        const int32_t type = TestClimbAhead(reach);
        (void)type;
    }
    // Both the request and the real speed must be low, so an NPC that is still slowing down keeps
    // walking until its body has slowed too.
    if (!IsMovingFast() && IsMovingSlow()) {
        SetState(kStand);
        return;
    }
    if (moveTarget.active && moveTarget.stopFlag) {
        const float d = moveTarget.distance, r = moveTarget.stopRadius;
        // The braking zone reaches to twice the stop radius plus 1: a radius of 0.5 starts it at a
        // distance of 2. A negative distance leaves the speed alone.
        if (d >= 0.0f && d <= 2.0f * r + 1.0f) {
            const float u = m_Move.m_Speed;
            // Arrival never hurries him past the speed his behaviour asks (a goto's own slow-down); from
            // a stand near the end he still sets off towards it.
            const float w = std::min(std::max(BlendedMinSpeed(), d), std::max(m_Request.m_Speed, 0.0f));
            // Twice the rate needed, so the speed is reached before the distance runs out. At u =
            // 3, w = 1.5 and d = 1.5 the plain rate is 2.25 and the doubled one 4.5. The floor
            // keeps braking going when that rate is tiny or the distance is 0.
            const float decel = std::max(kMinBrakingDeceleration, 2.0f * BrakingDeceleration(u, w, d));
            const float step = decel * GameFrameTime();
            // Steps towards w from either side without passing it: at a rate of 4.5 and a frame of
            // 0.02 s, 3 becomes 2.91.
            const float s = u > w ? std::max(w, u - step) : std::min(w, u + step);
            Mat44 m = Frame();
            const Vec4 e = FlattenDirection(Vec4Sub(moveTarget.point, m.r[3]));
            if (d > r) {
                m_Move.m_Speed = s;
                // Keeps at least 0.5 for the weights, so the steps do not fade out while the body
                // creeps up to the target.
                m_BlendMove.m_Speed = std::max(s, 0.5f);
                m_Request.m_Speed = s;
            } else {
                m_Move.m_Speed = m_BlendMove.m_Speed = m_Request.m_Speed = 0.0f;
            }
            // All three get the direction to the target. If the request kept its old one, the next
            // UpdateSpeeds that accelerates would pull the NPC off the line.
            for (CNpcMoveState* move : {&m_Move, &m_BlendMove, &m_Request}) {
                move->m_Direction = e;
                move->m_Velocity = Vec4Scale(e, move->m_Speed);
            }
            m_MoveJustSet = 1;
            // Arrived: the zero speed is sent to the body first, then the state changes.
            if (d <= r) {
                UpdateSpeeds(keepMove, true);
                SetState(kStand);
                return;
            }
        }
    }
    UpdateSpeeds(keepMove, true);
}
