// An actor's facial animation: the face bones of its skeleton driven from a face-kit actor. A mood loops in
// the background ("MOODS" group), named facial animations and dialogue tracks play on request, six face-
// graph nodes feed the face's normal-map weights, and five levels of detail cut face bones by distance;
// faces seen from behind or outside the view are not evaluated. While the character's eye watch drives
// the eyes, the face leaves them alone.
//
// The library part (the cut-bone name tables and the normal-map node names) is started once by the
// program, after the kit's memory callbacks are installed. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compat/facekit/facekit.h"
#include "engine/anim/clip/anm_transform.h"
#include "engine/render/scene/instance.h"
#include "game/characters/animation/events/anim_event_handler.h"
#include "game/objects/actors/actor_facial.h"

class CResourceBank;
class oxXMBNode;
class CAnimPose;

inline constexpr int32_t kFaceLevels = 5;        // levels 0 to 4 are evaluated
inline constexpr int32_t kFaceNotEvaluated = 5;  // 5 and above are not
inline constexpr int32_t kFaceMoodCount = 8;
inline constexpr int32_t kFaceNormalMapCount = 6;
inline constexpr float kFaceNoTime = -666.0f;
inline constexpr float kFaceBlendOut = 0.2f;

// The moods by index, and the normal-map node names in attachment order.
extern const char* const kFaceMoodNames[kFaceMoodCount];
extern const char* const kFaceNormalMapNodes[kFaceNormalMapCount];

// The library: the name ids (low words of the bone names' 64-bit hashes) of the face bones each level
// cuts, level 0 cutting none. Start and stop pair; both are idempotent.
void StartFacialLibrary();
void StopFacialLibrary();
bool FacialLibraryStarted();
// The ids cut at exactly this level (0 to 4); none before the start.
const uint32_t* FaceCutBoneIds(int32_t level, uint32_t* count);
// The names cut at exactly this level (known without the start).
const char* const* FaceCutBoneNames(int32_t level, uint32_t* count);

// The face's render attachment ("FABP" as it lies in memory): six (current, previous) pairs of normal-map
// weights at words 4 to 15, current at the even words.
class CFaceNormalMapAttachment : public oxGfxValueBlock {
  public:
    static constexpr uint32_t kTag = 0x50424146;
    CFaceNormalMapAttachment();
    void SetCurrent(int32_t i, float value);
    float Current(int32_t i) const { return current_[i]; }
    float Previous(int32_t i) const { return previous_[i]; }
    void CopyToPrevious();
    void Zero();

  private:
    float current_[kFaceNormalMapCount] = {};
    float previous_[kFaceNormalMapCount] = {};
};

// What the level of detail is computed from.
struct CFaceLodInput {
    int32_t forced = -1;      // [Debug] ForcedFacialFXLOD
    bool visible = false;     // the actor is drawn
    bool inView = false;      // the face sphere is inside the view volume
    bool fullDetail = false;  // no distance lowers the level
    float distance = 0.0f;    // camera to the sphere's centre, minus the radius
    const float* lodDistances = nullptr;
    uint32_t lodCount = 0;      // at most 5 are used
    float behindDot = -1.0f;    // the camera-to-neck direction against the face's forward axis
    float behindCosine = 0.0f;  // the cosine of "BehindAngleLimit"
};
int32_t ComputeFaceLevel(const CFaceLodInput& in);
// The distance and the behind test of the input from the neck's world matrix (axes normalised here) and the
// camera's position; returns the face sphere's centre, the neck's position moved along its second axis.
Vec4 FaceLodGeometry(CFaceLodInput& in, Mat44 neck, const Vec4& camera, float offset, float radius);

// A face bone's pose from its reference and the links of the instance's node values, in the skeleton's
// space (the quaternion's x negated, the translation in metres with x negated).
oxAnmTransform EvaluateFaceBone(const facekit::FxBone& bone, const facekit::FxActorInstance& instance);

// The event handler of the dialogue tracks, whose morph keys play on the component's face.
class CFacialFx;
class CFaceEventHandler final : public CAnimEventHandler {
  public:
    CFaceEventHandler(CActorEntity* owner, CFacialFx& face) : CAnimEventHandler(owner), face_(face) {}
    bool started = false;

  protected:
    void PlayFacialAnim(const char* path, float offset) override;

  private:
    CFacialFx& face_;
};

class CFacialFx final : public CActorFacialComponent {
  public:
    explicit CFacialFx(CActorEntity* owner);
    ~CFacialFx() override;

    void Load(const oxXMBNode& item);
    // Init with the kit's actor given directly (tests); Init(owner) looks it and the tracks up in the
    // owner's bank and its parents.
    void InitWith(CActorEntity& owner, const facekit::FxActor* actor);

    // CActorFacialComponent
    void Init(CActorEntity& owner) override;
    void Update(CActorEntity& owner, bool visible, bool fullDetail) override;
    void Reset() override;
    void Term() override;
    const void* FindTrack(const char* name) const override;
    bool PlayTrack(const char* name) override;
    void StopTrack() override;
    const char* CurrentTrackName() const override;
    bool PlayFacialAnimByPath(const char* path, float startTime, float fade) override;
    void SetMood(int32_t index) override;
    bool SetMoodByName(const char* name) override;
    int32_t Mood() const override { return mood_; }
    bool MoodStarted() const override { return moodStarted_; }
    bool IsPlaying() const override;
    void SelectEyeBones(bool withEyes) override { withEyes_ = withEyes; }

    bool PlayFacialAnim(const std::string& group, const std::string& name, float startTime, float fade);
    void StopTrackIfCurrent(const char* name);

    // The level from the owner's neck, the camera and the flags (Update's first step).
    int32_t ComputeLevel(CActorEntity& owner, bool visible, bool fullDetail) const;
    // Steps 2 to 7 of the frame at a level: advance, mood, face evaluation, blend-out.
    void Step(CActorEntity& owner, int32_t level, float dt, double programTime);

    // Read-outs.
    int32_t Level() const { return level_; }
    float FacialTime() const { return facialTime_; }
    float TrackTime() const { return trackTime_; }
    float BlendOut() const { return blendOut_; }
    const facekit::FxActorInstance& Instance() const { return instance_; }
    const CFaceNormalMapAttachment* Attachment() const { return attachment_; }
    // The skeleton index of FaceFX bone b at the level, in the map with or without the eyes (-1: none).
    int32_t MappedBone(int32_t level, bool withEyes, size_t bone) const;
    // The bones written by the last evaluation.
    const std::vector<int32_t>& WrittenBones() const { return written_; }
    // The value of the face-graph node of that name (0 without it).
    float NodeValue(const char* node) const;

    // Data keys.
    uint64_t actorId = 0;
    std::vector<CFacialTrackRef> tracks;
    int32_t boneNeck = -1;
    float sphereOffset = 0.15f;
    float sphereRadius = 0.2f;
    std::vector<float> lodDistances;
    float behindAngle = 55.0f;  // degrees; its cosine after Init

  private:
    void BuildBoneMaps(const uint8_t* skeleton);
    void EvaluateFace(CAnimPose* pose, int32_t level, float dt, double programTime);
    void FadeBack(CAnimPose* pose, int32_t level);
    void AdvanceTrack(float dt);
    void LogState(CActorEntity& owner);

    CActorEntity* owner_ = nullptr;
    const facekit::FxActor* actor_ = nullptr;
    facekit::FxActorInstance instance_;
    CFaceEventHandler events_;
    CFaceNormalMapAttachment* attachment_ = nullptr;
    std::vector<oxGfxInstance*> attachedTo_;
    int32_t normalMapNodes_[kFaceNormalMapCount] = {-1, -1, -1, -1, -1, -1};
    // [level][with eyes ? 0 : 1][FaceFX bone] -> skeleton bone or -1.
    std::vector<int32_t> maps_[kFaceLevels][2];
    std::vector<oxAnmTransform> lastPose_;
    std::vector<int32_t> written_;
    const CFacialTrackRef* currentTrack_ = nullptr;
    float facialTime_ = kFaceNoTime;
    float trackTime_ = kFaceNoTime;
    float blendOut_ = 0.0f;
    float behindCosine_ = 0.0f;
    int32_t mood_ = 5;
    int32_t level_ = kFaceNotEvaluated;
    int32_t loggedLevel_ = -1;
    int32_t loggedMood_ = -1;
    bool withEyes_ = true;
    bool moodStarted_ = false;
    const facekit::FxAnim* lastStarted_ = nullptr;
};

// The component in the bank's arena, read from the "FacialFx" element; FreeFacialFx destroys it.
CFacialFx* MakeFacialFx(CActorEntity& actor, CResourceBank* bank, const oxXMBNode& item);
void FreeFacialFx(CActorFacialComponent* facial);
