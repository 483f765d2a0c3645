// The climb levels a character's climb behaviour ("CCCL") holds: each a height band of obstacle with the
// distances it may be taken from per gait, the wall angle it tolerates, the climb types for a left or right
// leading foot and the compensations that line the body up with the obstacle once a climb starts. The set is
// read from the behaviour's "ClimbData" array into the owning bank's arena. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "engine/platform/xmb/xmb_node.h"

class CResourceBank;

// The flag bits of a level.
enum EClimbLevelFlags : uint32_t {
    kClimbCompensateStart = 0x01,  // start transform compensated, result frame turned onto the wall
    kClimbFixedDistance = 0x02,    // the gait's distance instead of the measured one; height kept
    kClimbAnimTop = 0x04,          // the animation top is MaxAnimHeight; height compensated only above it
    kClimbFootPhase = 0x08,        // the climb type follows the leading foot
    kClimbOver = 0x20,             // only obstacles with free ground behind them; the length compensated
    kClimbTable = 0x40,            // only table objects, by height alone
};

// The gaits a climb test is asked for.
enum EClimbKind : int32_t {
    kClimbWalk = 0,
    kClimbRun = 1,
    kClimbJogging = 2,
    kClimbStrafe = 3,
};

class CClimbLevel {
  public:
    virtual ~CClimbLevel() = default;
    virtual void Read(CResourceBank* bank, const oxXMBNode& node);
    virtual void Release() {}
    virtual void Init() {}
    virtual void Term() {}

    // The distance the level is taken from, its largest distance, its left-foot phase and its two types for
    // a gait (false for an unknown gait).
    bool GaitValues(int32_t kind, float& distance, float& maxDistance, float& leftFootCoeff,
                    int32_t& leftType, int32_t& rightType) const;
    // The top the level's animation reaches: MaxAnimHeight with flag 0x04, else MaxHeight.
    float AnimTop() const { return (m_Flags & kClimbAnimTop) ? m_MaxAnimHeight : m_MaxHeight; }

    float m_MinHeight = 0.2f;
    float m_MaxHeight = 0.8f;
    float m_MaxAnimHeight = 0.5f;
    float m_WalkDistance = 0.4f;
    float m_JoggingDistance = 0.6f;
    float m_RunDistance = 1.2f;
    float m_StrafeDistance = 0.2f;
    float m_MaxWalkDistance = 0.55f;
    float m_MaxJoggingDistance = 0.75f;
    float m_MaxRunDistance = 1.35f;
    float m_MaxStrafeDistance = 0.55f;
    float m_MaxAngleFromWallNormal = 60.0f;  // degrees
    float m_TransitionLowExtraHeight = 0.0f;
    float m_TransitionHighExtraHeight = 0.0f;
    float m_HeightCompensationDelay = 0.0f;
    float m_HeightCompensationDuration = 0.2f;
    float m_Length = 0.0f;
    float m_LengthCompensationDelay = 0.0f;
    float m_LengthCompensationDuration = 0.2f;
    float m_StartTransformCompensationDuration = 0.2f;
    float m_WalkLeftFootCoeff = 0.875f;
    float m_JoggingLeftFootCoeff = 0.875f;
    float m_RunLeftFootCoeff = 33.0f / 38.0f;
    float m_StrafeLeftFootCoeff = 0.875f;
    int32_t m_WalkLeftType = 1;
    int32_t m_WalkRightType = 2;
    int32_t m_JoggingLeftType = 15;
    int32_t m_JoggingRightType = 16;
    int32_t m_RunLeftType = 3;
    int32_t m_RunRightType = 4;
    int32_t m_StrafeLeftType = 17;
    int32_t m_StrafeRightType = 18;
    uint32_t m_Flags = 0;
};

// One compensation a climb start sets up: a transform blended in over a duration after a delay.
struct CClimbCompensation {
    Mat44 from = kMat44Identity;
    Mat44 to = kMat44Identity;
    float duration = 0.0f;
    float delay = 0.0f;
};

// What a climb start hands the compensations: the level, the obstacle's height and distance, whether the
// start is forced, the character's current frame; and what they set up.
struct CClimbStartState {
    int32_t levelIndex = -1;
    float height = 0.0f;
    float distance = 0.0f;
    uint8_t forcedStart = 0;
    Mat44 currentFrame = kMat44Identity;
    CClimbCompensation start;
    CClimbCompensation heightCompensation;
    CClimbCompensation length;
    uint8_t startOn = 0;
    uint8_t heightOn = 0;
    uint8_t lengthOn = 0;
};

// The levels, from the bank's arena, with the smallest MinHeight and the largest MaxHeight of them all.
class CClimbLevelSet {
  public:
    // Count = the node's array length (0 when it is no array); each level constructed, then read from its
    // element. A bank whose arena has no room leaves the set empty (logged).
    void Read(CResourceBank* bank, const oxXMBNode& node);
    // Each level's Init, then the overall heights.
    void InitLevels();
    // Each level's Release, last to first; the set is empty after.
    void ReleaseLevels();
    // Each level's Term, last to first.
    void TermLevels();

    const CClimbLevel* Level(int32_t index) const {
        return index >= 0 && index < m_Count ? &m_Levels[index] : nullptr;
    }

    // The compensations of a climb start on the state's level (nothing for an index out of the set).
    static void SetupCompensations(CClimbStartState& state, const CClimbLevelSet& set,
                                   const Mat44& startFrame);
    // How far the body is raised during the climb of an obstacle of height h on the level (0 for an index out
    // of the set).
    static float ComputeHeightCompensation(int32_t index, const CClimbLevelSet& set, float h);

    int32_t m_Count = 0;
    int32_t m_Capacity = 0;
    CClimbLevel* m_Levels = nullptr;
    float m_OverallMinHeight = 3.4028235e38f;
    float m_OverallMaxHeight = -3.4028235e38f;
};
