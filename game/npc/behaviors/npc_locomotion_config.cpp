/*
 * Loads an NPC's movement configurations from its data and answers how fast, and at which point of
 * its gait, it moves in a given direction. Load fills the set from a bank's arena, and Init then
 * converts units and binds animations; Clear has to run before Release, which zeroes the counts
 * Clear loops over. The blend queries share one path: ComputeDirectionBlend turns a direction into
 * weighted direction entries, and StepValueAt reads each entry's step table at a position from 0
 * to 1. The free functions at the end move a velocity toward its target under acceleration limits.
 */
#include "game/npc/behaviors/npc_locomotion_config.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/platform/xmb/xmb_readers.h"
#include "game/npc/base/npc.h"
#include "game/objects/actors/actor_world.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"

// The order is part of the maths, not just of the data. Entries 0 to 7 are the eighths of a circle
// that ComputeDirectionBlend counts from the front, with the diagonals at odd indices, and the two
// vertical directions follow. Read uses the same index for m_Directions.
const char* const kNpcDirectionNames[kNpcDirectionCount] = {
    "Dir_Front",     "Dir_Front_Right", "Dir_Right",      "Dir_Back_Right", "Dir_Back",
    "Dir_Back_Left", "Dir_Left",        "Dir_Front_Left", "Dir_Up",         "Dir_Down"};

namespace {

constexpr float kLcPi = 3.14159265359f;
constexpr float kLcDegreesToRadians = 0.0174533f;

// count objects of T from the bank's arena, constructed; null for none or no room.
template <class T>
T* LcArenaArray(CResourceBank* bank, int32_t count) {
    if (count <= 0) return nullptr;
    void* memory = ArenaAllocAligned(bank, sizeof(T) * size_t(count), alignof(T));
    if (!memory) return nullptr;
    T* items = static_cast<T*>(memory);
    // Arena memory is raw, so each element is constructed in place. Nothing here deletes the
    // array; Release only drops the pointers.
    for (int32_t i = 0; i < count; ++i)
        new (&items[i]) T();
    return items;
}

bool LcReadBool(const oxXMBNode& node, const char* key, bool fallback) {
    return ReadPropertyBool(node, key, fallback ? 1 : 0) != 0;
}

// The w component counts too, so a direction needs w = 0 for a true length.
float LcLength4(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
}

}  // namespace

// ---- Reading

bool CNpcLocomotionConfig::Read(CResourceBank* owner, const oxXMBNode& node) {
    // Becomes false when an array finds no room. Reading still goes on, so the other values are
    // usable, and the failed array is left with a count of 0.
    bool complete = true;
    // The angular values below are read in degrees again, so Init has to convert them afresh.
    initialised = 0;
    m_ConfigId = XmbReadInt(node, "ConfigID", 0);
    const oxXMBNode anims = node.GetChildByName("Anims");
    const int32_t animItems = anims.GetArraySize();
    m_Anims = LcArenaArray<CAnimRef>(owner, animItems);
    // The count follows the allocation and not the data, so a failed allocation gives an empty
    // list and the loops over it do nothing.
    animCount = m_Anims ? static_cast<uint32_t>(animItems) : 0;
    if (animItems > 0 && !m_Anims) complete = false;
    for (uint32_t i = 0; i < animCount; ++i)
        ActorWorld().ReadAnimRef(m_Anims[i], anims.GetArrayItem(static_cast<int32_t>(i)));
    m_SmallTurnAngle = XmbReadFloat(node, "SmallTurnAngle", 10.0f);
    m_BigTurnAngle = XmbReadFloat(node, "BigTurnAngle", 90.0f);
    m_UseStandAnimInXas = LcReadBool(node, "UseStandAnimInXas", false);
    m_FacialFxMood = XmbReadInt(node, "FacialFxMood", 666);
    const oxXMBNode velocity = node.GetChildByName("Velocity");
    m_LinearAccel = XmbReadFloat(velocity, "LinearAccel", 8.0f);
    m_LinearDecel = XmbReadFloat(velocity, "LinearDecel", 8.0f);
    // The three angular values are in degrees here and become radians in Init.
    m_Angular = XmbReadFloat(velocity, "Angular", 300.0f);
    m_AngularAccel = XmbReadFloat(velocity, "AngularAccel", 300.0f);
    m_AngularDecel = XmbReadFloat(velocity, "AngularDecel", 300.0f);
    const oxXMBNode modifier = node.GetChildByName("AnimModifier");
    m_StandMinDuration = XmbReadFloat(modifier, "StandMinDuration", 0.5f);
    m_EnterTurnRatio = XmbReadFloat(modifier, "EnterTurnRatio", 0.0f);
    m_WeightBlendSpeedFactor = XmbReadFloat(modifier, "WeightBlendSpeedFactor", 1.0f);
    const oxXMBNode transition = node.GetChildByName("AnimTransition");
    m_ToStand = XmbReadFloat(transition, "ToStand", 0.15f);
    m_ToWalk = XmbReadFloat(transition, "ToWalk", 0.15f);
    m_ToTurn = XmbReadFloat(transition, "ToTurn", 0.05f);
    const oxXMBNode transitions = transition.GetChildByName("TransAnimations");
    const int32_t transitionItems = transitions.GetArraySize();
    m_TransAnimations = LcArenaArray<CNpcConfigTransition>(owner, transitionItems);
    transitionCount = m_TransAnimations ? transitionItems : 0;
    if (transitionItems > 0 && !m_TransAnimations) complete = false;
    for (int32_t i = 0; i < transitionCount; ++i) {
        const oxXMBNode item = transitions.GetArrayItem(i);
        m_TransAnimations[i].m_ToConfig = XmbReadInt(item, "ToConfig", 0);
        oxXMBNode animation = item.GetChildByName("Animation");
        // The animation may be given alone or as a list. Of a list only the first entry is used,
        // and an empty list becomes an empty node.
        if (animation.IsArray())
            animation = animation.GetArraySize() > 0 ? animation.GetArrayItem(0) : oxXMBNode();
        ActorWorld().ReadAnimRef(m_TransAnimations[i].m_Animation, animation);
    }
    const oxXMBNode tired = node.GetChildByName("Tired");
    m_Tired.m_IsEnabled = LcReadBool(tired, "IsEnabled", false);
    m_Tired.m_StandMinDuration = XmbReadFloat(tired, "StandMinDuration", 2.0f);
    m_Tired.m_FactorWhenWalking = XmbReadFloat(tired, "FactorWhenWalking", 0.25f);
    m_Tired.m_FactorWhenJogging = XmbReadFloat(tired, "FactorWhenJogging", 0.5f);
    m_Tired.m_FactorWhenRunning = XmbReadFloat(tired, "FactorWhenRunning", 1.0f);
    m_Tired.m_MinDuration = XmbReadFloat(tired, "MinDuration", 5.0f);
    m_Tired.m_MaxDuration = XmbReadFloat(tired, "MaxDuration", 10.0f);
    m_Tired.m_MinDurationSpeedFactor = XmbReadFloat(tired, "MinDuration_SpeedFactor", 1.0f);
    m_Tired.m_MaxDurationSpeedFactor = XmbReadFloat(tired, "MaxDuration_SpeedFactor", 0.7f);
    m_Tired.m_MinDurationTired = XmbReadFloat(tired, "MinDuration_Tired", 2.0f);
    m_Tired.m_MaxDurationTired = XmbReadFloat(tired, "MaxDuration_Tired", 5.0f);
    // Each direction is read by name into the slot of the same index. One without steps gets a
    // count of 0, which the blend takes as missing, but its two speed factors are still read.
    for (int32_t d = 0; d < kNpcDirectionCount; ++d) {
        const oxXMBNode dir = node.GetChildByName(kNpcDirectionNames[d]);
        CNpcDirectionSteps& steps = m_Directions[d];
        const oxXMBNode list = dir.GetChildByName("Steps");
        const int32_t items = list.GetArraySize();
        steps.m_Steps = LcArenaArray<CNpcStep>(owner, items);
        steps.capacity = steps.count = steps.m_Steps ? items : 0;
        if (items > 0 && !steps.m_Steps) complete = false;
        for (int32_t i = 0; i < steps.count; ++i) {
            const oxXMBNode step = list.GetArrayItem(i);
            steps.m_Steps[i].m_LinearVelocity = XmbReadFloat(step, "LinearVelocity", 8.0f);
            steps.m_Steps[i].m_RightFootRatio = XmbReadFloat(step, "RightFootRatio", 0.0f);
            steps.m_Steps[i].m_EnterWalkRatio = XmbReadFloat(step, "EnterWalkRatio", 0.0f);
        }
        steps.m_MinSpeedFactor = XmbReadFloat(dir, "MinSpeedFactor", 0.5f);
        steps.m_MaxSpeedFactor = XmbReadFloat(dir, "MaxSpeedFactor", 1.0f);
    }
    return complete;
}

// May be called more than once. Conversion and id shifting happen on the first call after a Read,
// while binding is repeated whenever an actor is given.
void CNpcLocomotionConfig::Init(CActorEntity* actor) {
    if (!initialised) {
        m_AngularAccel *= kLcDegreesToRadians;
        m_AngularDecel *= kLcDegreesToRadians;
        m_Angular *= kLcDegreesToRadians;
        // Moves the animation ids into a range of their own for each configuration: id 12 in
        // configuration 3 becomes 3012. A second pass would give 6012, hence the initialised
        // guard. It runs before the binding below, so the animations are bound under their final
        // ids.
        for (uint32_t i = 0; i < animCount; ++i)
            m_Anims[i].ids[0] += m_ConfigId * 1000;
        initialised = 1;
    }
    for (int32_t i = 0; i < transitionCount; ++i)
        if (actor) ActorWorld().BindAnimRef(*actor, m_TransAnimations[i].m_Animation);
    for (uint32_t i = 0; i < animCount; ++i)
        if (actor) ActorWorld().BindAnimRef(*actor, m_Anims[i]);
    // Starts at 1 to skip the front. A single step in another direction, up and down included,
    // clears the flag.
    m_OnlyFront = 1;
    for (int32_t d = 1; d < kNpcDirectionCount; ++d)
        if (m_Directions[d].count != 0) m_OnlyFront = 0;
}

// The key packs both ids, with ids[0] in the low 32 bits and ids[1] in the high ones. Since Init
// shifts ids[0], a lookup after Init needs the shifted id.
const CAnimRef* CNpcLocomotionConfig::FindAnim(int64_t key) const {
    for (uint32_t i = 0; i < animCount; ++i) {
        // Going through uint32_t first keeps a negative id from spreading its sign bits into the
        // other half. Ids 3012 and 1 give 0x100000BC4.
        const uint64_t id = static_cast<uint64_t>(static_cast<uint32_t>(m_Anims[i].ids[0])) |
                            static_cast<uint64_t>(static_cast<uint32_t>(m_Anims[i].ids[1])) << 32;
        if (id == static_cast<uint64_t>(key)) return &m_Anims[i];
    }
    return nullptr;
}

// Gives null when no transition leads to that configuration. If two do, the first one read is
// returned.
const CNpcConfigTransition* CNpcLocomotionConfig::FindTransition(int32_t toConfig) const {
    for (int32_t i = 0; i < transitionCount; ++i)
        if (m_TransAnimations[i].m_ToConfig == toConfig) return &m_TransAnimations[i];
    return nullptr;
}

void CNpcLocomotionConfigSet::Load(CResourceBank* owner, const oxXMBNode& node) {
    m_AirFriction = XmbReadFloat(node, "AirFriction_Factor", 10.0f);
    m_GroundFriction = XmbReadFloat(node, "GroundFriction_Factor", 20.0f);
    m_InterConfigTransition = XmbReadFloat(node, "InterConfigTransition", 0.25f);
    const oxXMBNode rows = node.GetChildByName("Configs");
    const int32_t items = rows.GetArraySize();
    m_Configs = LcArenaArray<CNpcLocomotionConfig>(owner, items);
    // Set before the failure check, so a set without memory is simply empty and its other methods
    // do nothing.
    capacity = count = m_Configs ? items : 0;
    if (items > 0 && !m_Configs) {
        ObjectLog().Error("NPC locomotion: no bank memory for %d configurations\n", items);
        return;
    }
    // A configuration that lacks some arrays is reported but stays in the set with those lists
    // empty. Read takes the id first, so the message can name it.
    for (int32_t i = 0; i < count; ++i)
        if (!m_Configs[i].Read(owner, rows.GetArrayItem(i)))
            ObjectLog().Error("NPC locomotion: configuration %d: no bank memory for all its arrays\n",
                              m_Configs[i].m_ConfigId);
}

void CNpcLocomotionConfigSet::Init(CActorEntity* actor) {
    for (int32_t i = 0; i < count; ++i)
        m_Configs[i].Init(actor);
}

// Gives up the animation references but keeps the arrays and counts. It goes by those counts, so
// it does nothing once Release has run.
void CNpcLocomotionConfigSet::Clear() {
    for (int32_t i = count; i-- > 0;) {
        CNpcLocomotionConfig& row = m_Configs[i];
        for (int32_t t = 0; t < row.transitionCount; ++t)
            row.m_TransAnimations[t].m_Animation.Release();
        for (uint32_t a = 0; a < row.animCount; ++a)
            row.m_Anims[a].Release();
    }
}

// Forgets the arrays without freeing them, since they lie in the bank's arena. The rows are
// emptied before m_Configs is dropped because they are reached through it.
void CNpcLocomotionConfigSet::Release() {
    for (int32_t i = 0; i < count; ++i) {
        CNpcLocomotionConfig& row = m_Configs[i];
        row.m_TransAnimations = nullptr;
        row.transitionCount = 0;
        row.m_Anims = nullptr;
        row.animCount = 0;
        for (CNpcDirectionSteps& steps : row.m_Directions) {
            steps.m_Steps = nullptr;
            steps.capacity = steps.count = 0;
        }
    }
    m_Configs = nullptr;
    capacity = count = 0;
}

// Looks up by the configured id, not by the position in the array. With duplicate ids the first
// one is found.
const CNpcLocomotionConfig* FindConfig(const CNpcLocomotionConfigSet& set, int32_t id) {
    for (int32_t i = 0; i < set.count; ++i)
        if (set.m_Configs[i].m_ConfigId == id) return &set.m_Configs[i];
    return nullptr;
}

// ---- Direction blend and speeds

void CNpcLocomotionConfig::ComputeDirectionBlend(const Vec4& direction, const Mat44& frame,
                                                 CNpcDirectionBlend& out) const {
    // Brings the direction into the NPC's own frame. With w = 0 the frame's translation has no
    // effect, so only its rotation counts.
    Vec4 local = Vec4MulMat44({direction.x, direction.y, direction.z, 0.0f}, Mat44InverseRigid(frame));
    local.w = 0.0f;
    const float length = LcLength4(local);
    // At unit length, local.y can serve below as the vertical share, from 0 for level to 1 for
    // straight up or down. A zero vector is left as it is to avoid the division.
    if (length > 0.0f) local = Vec4Scale(local, 1.0f / length);
    // Straight ahead (+z) is 0, local -x ("Dir_Right") pi/2, local +x ("Dir_Left") 3pi/2.
    // The angle on the 16-bit circle; its eighths are read from the integer, so that a direction exactly on
    // an axis falls in that axis's sector whatever the float rounding of the angle.
    const auto steps = static_cast<uint32_t>(static_cast<int64_t>(
                           (std::atan2(local.z, local.x) - kLcPi / 2.0f) * 65536.0f / (2.0f * kLcPi))) &
                       0xFFFFu;
    // Each sector covers 8192 of the 65536 steps, and t is how far the direction lies into it.
    // Local +x comes out as -16384, which the mask wraps to 49152, sector 6, "Dir_Left".
    int32_t dirA = static_cast<int32_t>(steps / 8192u);
    int32_t dirB = (dirA + 1) % 8;
    const float t = static_cast<float>(steps % 8192u) / 8192.0f;
    float wA = 1.0f - t;
    // A diagonal without steps is replaced by the axis before it, and the weight is recomputed
    // over the full 90 degrees. At 56.25 degrees wA is 0.75 toward the diagonal; halved to 0.375
    // for the front, it leaves 0.625 for the right, which is 56.25 / 90.
    if ((dirA & 1) && StepCount(dirA) == 0) {
        dirA -= 1;
        wA *= 0.5f;
    }
    // The same for a missing diagonal on the far side, replaced by the next axis. At 22.5 degrees
    // wA goes from 0.5 to 0.75, leaving 0.25 for that axis, which is 22.5 / 90. The modulo takes 7
    // back to 0, the front.
    if ((dirB & 1) && StepCount(dirB) == 0) {
        dirB = (dirB + 1) % 8;
        wA = wA * 0.5f + 0.5f;
    }
    const float wB = 1.0f - wA;
    if (local.y == 0.0f) {
        out = {wA, wB, 0.0f, dirA, dirB, kDirUp};
        return;
    }
    // The horizontal pair is scaled to unit length, shares 1 - |y|, and then all three weights are
    // divided by their sum so that they add up to 1. With wA = 1 and local.y = 0.6 the result is
    // 0.4, 0 and 0.6.
    const float norm = std::sqrt(wA * wA + wB * wB);
    const float p = norm > 0.0f ? wA / norm : 0.0f;
    const float q = norm > 0.0f ? wB / norm : 0.0f;
    const float v = std::fabs(local.y);
    const float h = 1.0f - v;
    const float sum = h * p + h * q + v;
    out = {h * p / sum, h * q / sum, v / sum, dirA, dirB, local.y < 0.0f ? kDirDown : kDirUp};
}

// The inverse of reading the linear velocity with StepValueAt: it finds where a speed lies along
// the steps, spread evenly from 0 to 1. With velocities 2, 4 and 8, a speed of 6 is halfway
// through the second segment and gives 0.75. Speeds outside the table give 0 or 1.
float CNpcLocomotionConfig::StepPositionForSpeed(int32_t dir, float speed) const {
    const int32_t n = StepCount(dir) - 1;
    // With one step or none there is nothing to interpolate, and the end position is returned.
    if (n <= 0) return 1.0f;
    const CNpcStep* steps = m_Directions[dir].m_Steps;
    int32_t i = n;
    for (int32_t k = 1; k <= n; ++k)
        if (speed <= steps[k].m_LinearVelocity) {
            i = k;
            break;
        }
    const float lo = steps[i - 1].m_LinearVelocity, hi = steps[i].m_LinearVelocity;
    const float x0 = float(i - 1) / float(n), x1 = float(i) / float(n);
    // Handles rising and falling pairs of steps separately. Equal velocities return one of the
    // ends, so the division below has a nonzero divisor.
    if (hi > lo) {
        if (speed <= lo) return x0;
        if (speed >= hi) return x1;
    } else {
        if (speed >= lo) return x0;
        if (speed <= hi) return x1;
        if (hi == lo) return x1;
    }
    return x0 + (x1 - x0) * (speed - lo) / (hi - lo);
}

// Reads one column of a direction's steps at a position from 0 to 1, interpolating between
// neighbours: velocities 2, 4 and 8 give 6 at 0.75. Field 0 is the linear velocity, 1 the right
// foot ratio, and other values the enter walk ratio. Positions outside the range take the nearest
// end, and a direction without steps gives 0.
float CNpcLocomotionConfig::StepValueAt(int32_t dir, float x, int32_t field) const {
    const int32_t count = StepCount(dir);
    if (count == 0) return 0.0f;
    const CNpcStep* steps = m_Directions[dir].m_Steps;
    auto value = [&](int32_t i) {
        return field == 0   ? steps[i].m_LinearVelocity
               : field == 1 ? steps[i].m_RightFootRatio
                            : steps[i].m_EnterWalkRatio;
    };
    // Returned early because n would be 0 below, and the segment bounds divide by it.
    if (count == 1) return value(0);
    const int32_t n = count - 1;
    int32_t i = n;
    for (int32_t k = 1; k <= n; ++k)
        if (x <= float(k) / float(n)) {
            i = k;
            break;
        }
    const float lo = value(i - 1), hi = value(i);
    const float x0 = float(i - 1) / float(n), x1 = float(i) / float(n);
    if (x <= x0) return lo;
    if (x >= x1) return hi;
    if (hi == lo || x1 == x0) return hi;
    return lo + (hi - lo) * (x - x0) / (x1 - x0);
}

// Blends the enter walk ratios of the two horizontal directions as a phase that wraps at 1. The
// vertical direction takes no part.
float CNpcLocomotionConfig::BlendedFootPhase(const Vec4& direction, const Mat44& frame, float x) const {
    CNpcDirectionBlend b;
    ComputeDirectionBlend(direction, frame, b);
    const float pa = StepValueAt(b.m_DirA, x, 2);
    const float pb = StepValueAt(b.m_DirB, x, 2);
    float d = pb - pa;
    // Goes the short way round the circle. From 0.9 to 0.1 the plain difference is -0.8, which
    // becomes 0.2, so a weight of 0.5 gives 1.0, wrapped to 0 below, and not 0.5, which is on the
    // opposite side.
    if (std::fabs(d) > 0.5f) d += d > 0.0f ? -1.0f : 1.0f;
    float r = pa + d * b.m_WeightB;
    r -= std::floor(r);
    // Subtracting the floor of a tiny negative number can round to exactly 1, which is the same
    // phase as 0.
    return r >= 1.0f ? 0.0f : r;
}

// Weighted sum of the velocities at position x. A direction without steps adds 0 but keeps its
// weight, so it lowers the result.
float CNpcLocomotionConfig::BlendedSpeedAt(const Vec4& direction, const Mat44& frame, float x) const {
    CNpcDirectionBlend b;
    ComputeDirectionBlend(direction, frame, b);
    return StepValueAt(b.m_DirA, x, 0) * b.m_WeightA + StepValueAt(b.m_DirB, x, 0) * b.m_WeightB +
           StepValueAt(b.m_DirVertical, x, 0) * b.m_WeightVertical;
}

// Uses position 0, the first step of each direction, times that direction's lower factor. A first
// step of 2 with a factor of 0.5 contributes 1 times its weight.
float CNpcLocomotionConfig::BlendedMinSpeed(const Vec4& direction, const Mat44& frame) const {
    CNpcDirectionBlend b;
    ComputeDirectionBlend(direction, frame, b);
    auto term = [&](int32_t dir, float w) {
        return StepValueAt(dir, 0.0f, 0) * m_Directions[dir].m_MinSpeedFactor * w;
    };
    return term(b.m_DirA, b.m_WeightA) + term(b.m_DirB, b.m_WeightB) +
           term(b.m_DirVertical, b.m_WeightVertical);
}

// The counterpart of BlendedMinSpeed at position 1, the last step, with the upper factor.
float CNpcLocomotionConfig::BlendedMaxSpeed(const Vec4& direction, const Mat44& frame) const {
    CNpcDirectionBlend b;
    ComputeDirectionBlend(direction, frame, b);
    auto term = [&](int32_t dir, float w) {
        return StepValueAt(dir, 1.0f, 0) * m_Directions[dir].m_MaxSpeedFactor * w;
    };
    return term(b.m_DirA, b.m_WeightA) + term(b.m_DirB, b.m_WeightB) +
           term(b.m_DirVertical, b.m_WeightVertical);
}

// Blends the factors alone. A direction without steps still contributes its factor here, while in
// BlendedMinSpeed it contributes 0.
float CNpcLocomotionConfig::BlendedMinSpeedFactor(const Vec4& direction, const Mat44& frame) const {
    CNpcDirectionBlend b;
    ComputeDirectionBlend(direction, frame, b);
    return m_Directions[b.m_DirA].m_MinSpeedFactor * b.m_WeightA +
           m_Directions[b.m_DirB].m_MinSpeedFactor * b.m_WeightB +
           m_Directions[b.m_DirVertical].m_MinSpeedFactor * b.m_WeightVertical;
}

float CNpcLocomotionConfig::BlendedMaxSpeedFactor(const Vec4& direction, const Mat44& frame) const {
    CNpcDirectionBlend b;
    ComputeDirectionBlend(direction, frame, b);
    return m_Directions[b.m_DirA].m_MaxSpeedFactor * b.m_WeightA +
           m_Directions[b.m_DirB].m_MaxSpeedFactor * b.m_WeightB +
           m_Directions[b.m_DirVertical].m_MaxSpeedFactor * b.m_WeightVertical;
}

// ---- Move states

void SetMoveState(CNpcMoveState& state, const Vec4& velocity, const Vec4& fallbackDirection) {
    state.m_Speed = LcLength4(velocity);
    // A zero velocity has no direction of its own and cannot be divided by its length, so the
    // caller's fallback is used.
    if (state.m_Speed != 0.0f) {
        state.m_Velocity = Vec4Scale(velocity, 1.0f / state.m_Speed);
        state.m_Direction = state.m_Velocity;
    } else {
        state.m_Velocity = velocity;
        state.m_Direction = fallbackDirection;
    }
}

// Moves the velocity in a straight line toward the target by at most one frame's worth of
// acceleration, then derives speed and direction from it and applies the cap. A turn at constant
// speed is therefore limited too, since the whole vector has to change.
void UpdateMoveState(CNpcMoveState& state, const Vec4& target, const Vec4& fallbackDirection, float accel,
                     float decel, float maxSpeed, bool softStart, float dt) {
    const Vec4 diff = Vec4Sub(target, state.m_Velocity);
    const float distance = LcLength4(diff);
    float factor = 1.0f;
    // A soft start halves the rate at standstill and reaches the full rate at a speed of 2; at a
    // speed of 1 the factor is 0.75.
    if (softStart) factor = std::clamp(0.5f + state.m_Speed / 4.0f, 0.5f, 1.0f);
    // Compares squared lengths, which gives the same order without roots. Turning toward a target
    // of equal speed is not slowing and uses accel.
    const bool slowing = Vec4Dot(state.m_Velocity, state.m_Velocity) > Vec4Dot(target, target);
    const float step = dt * factor * (slowing ? decel : accel);
    // Takes the target itself once it is within reach, so the velocity does not overshoot. It also
    // covers a distance of 0, where the scaling would divide by zero.
    if (step < distance)
        state.m_Velocity = Vec4Add(state.m_Velocity, Vec4Scale(diff, step / distance));
    else
        state.m_Velocity = target;
    state.m_Speed = LcLength4(state.m_Velocity);
    state.m_Direction =
        state.m_Speed != 0.0f ? Vec4Scale(state.m_Velocity, 1.0f / state.m_Speed) : fallbackDirection;
    // The cap applies at once and is not limited by decel: at a speed of 6 with a cap of 4, the
    // state holds 4 after this call.
    if (state.m_Speed > maxSpeed) {
        state.m_Velocity = Vec4Scale(state.m_Direction, maxSpeed);
        state.m_Speed = maxSpeed;
    }
}
