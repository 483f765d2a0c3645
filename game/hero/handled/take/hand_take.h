// The handled object's take: which variant of the take animation the hero plays (the one whose grab frame
// needs the smallest turn of him, read from the grab marker the variant carries), and the approach that
// stretches the take so that its grab moment falls at 0.4 of an approach time set by his distance, while
// his body is aligned towards the frame from which the grab meets the object.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/characters/body/ik/take_choice.h"

class CEntity;
class CHeroHandledObjectBehavior;

// The variables the take's variants are told apart by: "$Main", "$Right" and "$_ChosenTake".
struct CTakeVariables {
    int32_t main = -1;
    int32_t right = 1600;
    uint64_t chosenTake = 0;
};

// What a variant is read from: the variables the graph selects an animation with, or an animation.
struct CTakeSource {
    bool isVariableList = true;
    CTakeVariables variables;
    uint64_t animation = 0;
    float evaluationTime = 0.0f;
    int32_t evaluationMode = 0;
};

// The animation side's answers for the take (the hero's graph, its markers and his arm limbs).
class CTakeAnimationQueries {
  public:
    virtual ~CTakeAnimationQueries() = default;
    virtual bool HasGraph(const CEntity* hero) const = 0;
    // Whether the graph yields an animation for the variables.
    virtual bool Resolves(const CEntity* hero, const CTakeVariables& variables) const = 0;
    // The first marker of the source's animation: its name and time in seconds.
    virtual bool FirstMarker(const CEntity* hero, const CTakeSource& source, const char*& name,
                             float& seconds) const = 0;
    // Both arm limbs' end frames (0 left, 1 right) in the hero's model space at the source's time.
    virtual bool ArmEndFrames(const CEntity* hero, const CTakeSource& source, Quat (&rotation)[2],
                              Vec4 (&position)[2]) const = 0;
    // The pose of the link "LINK_root" at the start of the variant.
    virtual bool RootLinkPose(const CEntity* hero, const CTakeSource& source, Quat& rotation,
                              Vec4& position) const = 0;
};
// The queries in force: the game's own unless a test put others.
CTakeAnimationQueries& TakeAnimationQueries();
void SetTakeAnimationQueries(CTakeAnimationQueries* queries);

uint64_t HashTakeDefaultName();
uint64_t HashTakeIndexName(int32_t index);
// Half the turn between the two rotations (the length of the logarithm of the one that leads from a to b).
float QuatAngularDistance(const Quat& a, const Quat& b);

class CHandTakeCandidate : public CTakeCandidate {
  public:
    static constexpr int32_t kDefaultIndex = 2147483647;

    bool FillFromVariables(CEntity* hero, const CTakeVariables& variables);
    bool FillFromAnimation(CEntity* hero, uint64_t animation, int32_t extra);
    int32_t GetGrabTime() const { return grabTime; }
    int32_t GetGrabKind() const { return grabKind; }
    bool ReadGrabMarker(CEntity* hero, CTakeSource& source);
    // The kind, axis and time a marker's name and time give ("grab_left" 1, "grab_right" 2, "grab_both" 3,
    // "grab_root" 4 on their first characters; "xaxis" 0, "yaxis" 1, "zaxis" 2, "allaxis" -2, the last found
    // winning; hundredths of a second truncated); no name: time -1, kind 0.
    void ApplyMarker(const char* name, float seconds);

    int32_t variantIndex = kDefaultIndex;
    Quat grabRotation = {0, 0, 0, 1};
    Vec4 grabPosition = {0, 0, 0, 0};
    int32_t grabTime = -1;
    int32_t grabKind = 0;
    int32_t grabAxis = -1;
};

// The handled object's client of the take choice.
class CHandTakeChooser : public CTakeChooser {
  public:
    static CHandTakeChooser& Instance();
    // Every candidate of the pool available again, the choice forgotten.
    void ResetPool();

    CTakeCandidate* GetCandidate(int32_t index) override;
    void ResetChoice() override;
    void Consider(CTakeCandidate* candidate) override;
    CTakeCandidate* GetChoice(CTakeCandidate* defaultCandidate) override;
    // The best candidate, else the fallback (no marker: grab time -1, kind 0, axis -1).
    const CHandTakeCandidate& GetChosenOrDefault() const;

    // The hero's world matrix (his forward is its third row), the object's and its lowest point.
    Mat44 heroMatrix = kMat44Identity;
    Mat44 objectMatrix = kMat44Identity;
    Vec4 lowestPoint = {0, 0, 0, 1};
    int32_t bestIndex = -1;
    float bestAngle = 3.40282347e+38f;
    float height = 0.0f;
    CHandTakeCandidate* best = nullptr;
    // The object's rotation relative to the hero turned to face it (set by ResetChoice).
    Quat objectFromFacing = {0, 0, 0, 1};
    CHandTakeCandidate pool[kPoolSize];
    CHandTakeCandidate fallback;
};

// The variants of the hero's take (state 10, animation 1600): "DEFAULT" and INDEX_00 up to the first
// index the graph does not resolve.
class CHandTakeEnumerator : public CTakeVariantEnumerator {
  public:
    explicit CHandTakeEnumerator(CEntity* hero);
    int32_t GetCount() const override { return count; }
    bool HasDefault() const override { return hasDefault; }
    void Prepare(CEntity* hero) override;
    void FillDefault(CEntity* hero, CTakeCandidate* candidate) override;
    void FillIndex(CEntity* hero, CTakeCandidate* candidate, int32_t index) override;
    void SetVariantIndex(CTakeCandidate* candidate, int32_t index) override;

    bool hasDefault = false;
    int32_t count = 0;
    CTakeVariables variables;
};

// The approach time of a take from the hero's distance to the frame he must reach: 0.6 s at 0.5 m or
// less, 0.9 s at 1.5 m or more, linear between.
float TakeApproachTime(float distance);
// The animation speeds that put the grab at 0.4 of the approach and the animation's end at its end.
struct CTakeTiming {
    float approachTime = 0.0f;
    float firstRate = 1.0f;
    float secondRate = 1.0f;
};
CTakeTiming ComputeTakeTiming(float approachTime, float grabSeconds, float animTimeAtStart, float animLength);

// The take record the behaviour embeds.
class CHandTake {
  public:
    // Chooses the variant for the behaviour's hero and object (on entering the take).
    void Choose(CHeroHandledObjectBehavior& owner);
    // One frame of the approach.
    void Update(CHeroHandledObjectBehavior& owner);
    // The levelled frame at which the grab frame meets the target frame, and its weight.
    void AlignBody(float ratio, bool fromSaved, const Mat44& target, const Mat44& inverseGrab);
    // The object frame under the candidate's axis constraint, seen from the hero's world matrix.
    static void ConstrainObjectFrame(const CHandTakeCandidate& candidate, const Mat44& hero,
                                     const Mat44& object, Mat44& out);
    void End(CHeroHandledObjectBehavior& owner);
    void Cancel();
    void ReleaseArms();

    bool running = false;
    Mat44 objectMatrix = kMat44Identity;
    Vec4 objectPosition = {0, 0, 0, 1};
    Vec4 heroForward = {0, 0, 1, 0};
    int32_t chosenIndex = -1;
    int32_t grabKind = 0;
    int32_t grabTime = 0;
    Mat44 savedHeroMatrix = kMat44Identity;
    // The body alignment: the root target and its weight.
    Mat44 rootTarget = kMat44Identity;
    float rootTargetWeight = 0.0f;
    bool armsFree = true;

    // One take runs at a time: its timing is shared.
    static bool s_timingSet;
    static CTakeTiming s_timing;
};
