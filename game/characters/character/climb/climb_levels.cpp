/*
 * Reads the climb levels from their data, keeps them in the bank's arena and works out how far a
 * climb has to be corrected to fit the obstacle. The set must be read before InitLevels, which
 * derives the overall height range from the levels, and released before the bank goes. When a
 * climb starts, SetupCompensations takes the chosen level and fills up to three timed corrections:
 * for the start frame, the height and the length.
 */
#include "game/characters/character/climb/climb_levels.h"

#include <algorithm>
#include <new>

#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"

namespace {

// "Flags": the first element of an array of one, or the single value; the default without the field.
uint32_t ReadFirstFlags(const oxXMBNode& node, uint32_t fallback) {
    const int32_t index = node.FindChild("Flags");
    if (index < 0) return fallback;
    const oxXMBNode flags = node.GetChild(index);
    // An empty array counts as a missing field and gives the fallback.
    if (flags.IsArray()) return flags.GetArraySize() > 0 ? flags.GetArrayItem(0).GetUInt32() : fallback;
    return flags.HasValue() ? flags.GetUInt32() : fallback;
}

}  // namespace

void CClimbLevel::Read(CResourceBank* bank, const oxXMBNode& node) {
    (void)bank;
    m_MinHeight = XmbReadFloat(node, "MinHeight", 0.2f);
    m_MaxHeight = XmbReadFloat(node, "MaxHeight", 0.8f);
    m_MaxAnimHeight = XmbReadFloat(node, "MaxAnimHeight", 0.5f);
    m_WalkDistance = XmbReadFloat(node, "WalkDistance", 0.4f);
    m_JoggingDistance = XmbReadFloat(node, "JoggingDistance", 0.6f);
    m_RunDistance = XmbReadFloat(node, "RunDistance", 1.2f);
    m_StrafeDistance = XmbReadFloat(node, "StrafeDistance", 0.2f);
    m_MaxWalkDistance = XmbReadFloat(node, "MaxWalkDistance", 0.55f);
    m_MaxJoggingDistance = XmbReadFloat(node, "MaxJoggingDistance", 0.75f);
    m_MaxRunDistance = XmbReadFloat(node, "MaxRunDistance", 1.35f);
    m_MaxStrafeDistance = XmbReadFloat(node, "MaxStrafeDistance", 0.55f);
    m_MaxAngleFromWallNormal = XmbReadFloat(node, "MaxAngleFromWallNormal", 60.0f);
    m_TransitionLowExtraHeight = XmbReadFloat(node, "TransitionLowExtraHeight", 0.0f);
    m_TransitionHighExtraHeight = XmbReadFloat(node, "TransitionHighExtraHeight", 0.0f);
    m_HeightCompensationDelay = XmbReadFloat(node, "HeightCompensationDelay", 0.0f);
    m_HeightCompensationDuration = XmbReadFloat(node, "HeightCompensationDuration", 0.2f);
    m_Length = XmbReadFloat(node, "Length", 0.0f);
    m_LengthCompensationDelay = XmbReadFloat(node, "LengthCompensationDelay", 0.0f);
    m_LengthCompensationDuration = XmbReadFloat(node, "LengthCompensationDuration", 0.2f);
    m_StartTransformCompensationDuration = XmbReadFloat(node, "StartTransformCompensationDuration", 0.2f);
    m_WalkLeftFootCoeff = XmbReadFloat(node, "WalkLeftFootCoeff", 0.875f);
    m_JoggingLeftFootCoeff = XmbReadFloat(node, "JoggingLeftFootCoeff", 0.875f);
    m_RunLeftFootCoeff = XmbReadFloat(node, "RunLeftFootCoeff", 33.0f / 38.0f);
    m_StrafeLeftFootCoeff = XmbReadFloat(node, "StrafeLeftFootCoeff", 0.875f);
    m_WalkLeftType = XmbReadInt(node, "WalkLeftType", 1);
    m_WalkRightType = XmbReadInt(node, "WalkRightType", 2);
    m_JoggingLeftType = XmbReadInt(node, "JoggingLeftType", 15);
    m_JoggingRightType = XmbReadInt(node, "JoggingRightType", 16);
    m_RunLeftType = XmbReadInt(node, "RunLeftType", 3);
    m_RunRightType = XmbReadInt(node, "RunRightType", 4);
    m_StrafeLeftType = XmbReadInt(node, "StrafeLeftType", 17);
    m_StrafeRightType = XmbReadInt(node, "StrafeRightType", 18);
    // The level's present flags serve as the fallback, so the value set before this call survives
    // when the data names none. The set's Read puts 0 there first.
    m_Flags = ReadFirstFlags(node, m_Flags);
}

// Hands out the values of one gait. For an unknown kind it returns false and leaves all five
// outputs untouched, so they may be used only after a true result.
bool CClimbLevel::GaitValues(int32_t kind, float& distance, float& maxDistance, float& leftFootCoeff,
                             int32_t& leftType, int32_t& rightType) const {
    switch (kind) {
        case kClimbWalk:
            distance = m_WalkDistance, maxDistance = m_MaxWalkDistance, leftFootCoeff = m_WalkLeftFootCoeff;
            leftType = m_WalkLeftType, rightType = m_WalkRightType;
            return true;
        case kClimbRun:
            distance = m_RunDistance, maxDistance = m_MaxRunDistance, leftFootCoeff = m_RunLeftFootCoeff;
            leftType = m_RunLeftType, rightType = m_RunRightType;
            return true;
        case kClimbJogging:
            distance = m_JoggingDistance, maxDistance = m_MaxJoggingDistance;
            leftFootCoeff = m_JoggingLeftFootCoeff;
            leftType = m_JoggingLeftType, rightType = m_JoggingRightType;
            return true;
        case kClimbStrafe:
            distance = m_StrafeDistance, maxDistance = m_MaxStrafeDistance,
            leftFootCoeff = m_StrafeLeftFootCoeff;
            leftType = m_StrafeLeftType, rightType = m_StrafeRightType;
            return true;
        default:
            return false;
    }
}

void CClimbLevelSet::Read(CResourceBank* bank, const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    // The set is made empty without destroying levels it may hold, so ReleaseLevels has to come
    // before a second read.
    m_Count = m_Capacity = 0;
    m_Levels = nullptr;
    const int32_t count = node.IsArray() ? node.GetArraySize() : 0;
    if (count <= 0) return;
    void* room =
        ArenaAllocAligned(bank, sizeof(CClimbLevel) * static_cast<size_t>(count), alignof(CClimbLevel));
    if (!room) {
        ObjectLog().Error("Climb levels: no room in the bank for %d levels\n", count);
        return;
    }
    m_Levels = static_cast<CClimbLevel*>(room);
    for (int32_t i = 0; i < count; ++i) {
        CClimbLevel* level = new (&m_Levels[i]) CClimbLevel();
        level->m_Flags = 0;
        level->Read(bank, node.GetArrayItem(i));
    }
    // Set only after all levels are built. Until then the set counts as empty, as it also does
    // when the node is no array or the bank has no room.
    m_Count = m_Capacity = count;
}

void CClimbLevelSet::InitLevels() {
    // The limits start inside out, so the first level replaces both. Levels of 0.2 to 0.8 and 0.7
    // to 1.5 give 0.2 to 1.5. A set without levels keeps a minimum above its maximum, a range no
    // height falls into.
    m_OverallMinHeight = 3.4028235e38f;
    m_OverallMaxHeight = -3.4028235e38f;
    for (int32_t i = 0; i < m_Count; ++i) {
        m_Levels[i].Init();
        m_OverallMinHeight = std::min(m_OverallMinHeight, m_Levels[i].m_MinHeight);
        m_OverallMaxHeight = std::max(m_OverallMaxHeight, m_Levels[i].m_MaxHeight);
    }
}

// Goes backwards and runs each destructor by hand, because the levels were built by placement new.
// The count is zero afterwards, so a second call finds nothing to do.
void CClimbLevelSet::ReleaseLevels() {
    for (int32_t i = m_Count - 1; i >= 0; --i) {
        m_Levels[i].Release();
        m_Levels[i].~CClimbLevel();
    }
    // The room is the bank's: it goes with the bank.
    m_Levels = nullptr;
    m_Count = m_Capacity = 0;
}

// Ends the use of the levels but keeps them built, so InitLevels can run on them again.
// ReleaseLevels is what destroys them.
void CClimbLevelSet::TermLevels() {
    for (int32_t i = m_Count - 1; i >= 0; --i)
        m_Levels[i].Term();
}

// Gives the height the animation does not cover itself, never below zero. With a MaxAnimHeight of
// 0.5 and no extra heights, an obstacle of 0.7 needs 0.2 and one of 0.4 needs nothing.
float CClimbLevelSet::ComputeHeightCompensation(int32_t index, const CClimbLevelSet& set, float h) {
    const CClimbLevel* level = set.Level(index);
    if (!level) return 0.0f;
    const float top = level->AnimTop();
    const float band = top - level->m_MinHeight;
    // A band of no height has no progress through it: all or nothing at its one height.
    float t = band > 0.0f ? (h - level->m_MinHeight) / band : (h >= level->m_MinHeight ? 1.0f : 0.0f);
    // Heights outside the band count as its nearer end, so the extra height never goes beyond the
    // low or high value.
    t = std::clamp(t, 0.0f, 1.0f);
    // The difference between the two extras is taken off in proportion to the progress. With 0 low
    // and 0.1 high, a height at the top of the band loses the full 0.1.
    const float extra = level->m_TransitionHighExtraHeight - level->m_TransitionLowExtraHeight;
    return std::max(0.0f, (h - level->m_MaxAnimHeight) - extra * t);
}

void CClimbLevelSet::SetupCompensations(CClimbStartState& state, const CClimbLevelSet& set,
                                        const Mat44& startFrame) {
    const CClimbLevel* level = set.Level(state.levelIndex);
    // All three are switched off first, so an unknown level leaves none on. The data of a
    // correction is written only when it is on, so its switch has to be tested before the data is
    // read.
    state.startOn = state.heightOn = state.lengthOn = 0;
    if (!level) return;
    const float top = level->AnimTop();
    const float band = top - level->m_MinHeight;
    // Unlike in ComputeHeightCompensation, the progress has no upper limit here: a value above 1
    // means that the obstacle is higher than the animation's top. A band of no height gives 0.
    const float progress = std::max(0.0f, band > 0.0f ? (state.height - level->m_MinHeight) / band : 0.0f);
    const uint32_t flags = level->m_Flags;
    state.startOn = (flags & (kClimbCompensateStart | kClimbFixedDistance)) || state.forcedStart ? 1 : 0;
    // A level without the kClimbAnimTop flag always gets the height correction. One with it gets
    // the correction only above the animation's top.
    state.heightOn = !(flags & kClimbAnimTop) || progress > 1.0f ? 1 : 0;
    state.lengthOn = (flags & kClimbOver) ? 1 : 0;
    if (state.startOn) {
        state.start.from = startFrame;
        // The blend leads from the given start frame to the state's current frame and begins at
        // once, since its delay is 0.
        state.start.to = state.currentFrame;
        state.start.duration = level->m_StartTransformCompensationDuration;
        state.start.delay = 0.0f;
    }
    if (state.heightOn) {
        const float amount = ComputeHeightCompensation(state.levelIndex, set, state.height);
        state.heightCompensation.from = kMat44Identity;
        state.heightCompensation.to = kMat44Identity;
        // The correction is a pure move upwards, stored in the translation row.
        state.heightCompensation.to.r[3] = {0.0f, amount, 0.0f, 0.0f};
        state.heightCompensation.duration = level->m_HeightCompensationDuration;
        state.heightCompensation.delay = level->m_HeightCompensationDelay;
    }
    if (state.lengthOn) {
        // Only distance beyond the level's own length is made up: a distance of 1.5 against a
        // length of 1.0 gives 0.5, and a shorter distance gives 0.
        const float amount = std::max(0.0f, state.distance - level->m_Length);
        const Vec4& forward = startFrame.r[2];
        state.length.from = kMat44Identity;
        state.length.to = kMat44Identity;
        // The move follows the start frame's forward axis, so it has that frame's direction even
        // if the character turns later.
        state.length.to.r[3] = {forward.x * amount, forward.y * amount, forward.z * amount, 0.0f};
        state.length.duration = level->m_LengthCompensationDuration;
        state.length.delay = level->m_LengthCompensationDelay;
    }
}
