// Camera entities (class "_CAM" and every class derived from it): a world entity whose world matrix is the
// view (rows side, up, front, position; world up is +Y), with a field of view, the camera record read from
// its bank, the triggers that activate and deactivate it, its transitions and its restrictions. The camera
// manager decides which camera is current and blends between them; the camera computes its own view. The
// base class is a fixed camera that keeps the matrix it is given.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/camera/camera_context.h"
#include "game/camera/position_inertia.h"
#include "game/objects/behaviors/entity_behavior.h"
#include "game/objects/entities/entity.h"
#include "game/objects/registry/class_registry.h"

class CZone;

// Camera class flags (the descriptor's word after the common ones).
enum ECameraClassFlags : uint32_t {
    kCameraClassGame = 0x02,
    kCameraClassSubjective = 0x04,
    kCameraClassPlayer = 0x08,
    kCameraClassCinematic = 0x10,
    kCameraClassLayer = 0x40,
};

struct CCameraClassDesc : CEntityClassDesc {
    uint32_t cameraFlags = 0;
};

// The descriptor of camera class T, a child of `parent`, with its camera class flags.
template <class T>
CCameraClassDesc CameraClassDescOf(uint32_t code, CManager* manager, CEntityClassDesc* parent,
                                   uint32_t cameraFlags) {
    CCameraClassDesc desc;
    static_cast<CEntityClassDesc&>(desc) = EntityClassDescOf<T>(code, manager, 0, parent);
    desc.cameraFlags = cameraFlags;
    return desc;
}

// CamFlags of the camera record.
enum ECamFlags : uint32_t {
    kCamFlagUpFromLastView = 0x001,
    kCamFlagUpFromLastViewNoRoll = 0x002,
    kCamFlagSubjectivePairing = 0x010,
    kCamFlagEventLeave = 0x020,
    kCamFlagGameEvents = 0x040,
    kCamFlagBlocksGameCamera = 0x080,
    kCamFlagHeroAlive = 0x100,
    kCamFlag200 = 0x200,
};

// Runtime flags of a camera.
enum ECameraRuntimeFlags : uint32_t {
    kCameraEvaluated = 0x001,
    kCameraCut = 0x002,
    kCameraRestricted = 0x004,
    kCameraOwnsMatrix = 0x008,
    kCameraLifeOver = 0x010,
    kCameraLimitReached = 0x100,
    kCameraReachedUp = 0x200,
    kCameraReachedDown = 0x400,
    kCameraArmed = 0x040,
    kCameraExplicitView = 0x080,
    kCameraLikeGame = 0x800,
};

inline constexpr float kUnlimitedAngle = 500.0f;
inline constexpr float kDegreesToRadians = 0.0174533f;

struct CCameraRecord {
    int32_t remainingActivations = 0;
    float fov = 0.5f;           // "Fov", radians
    float ratio = 0.5f;         // "Ratio"
    uint32_t camFlags = 0;      // "CamFlags"
    float priority = 50.0f;     // "CamPriority"
    int32_t nbTimesActive = 0;  // "NbTimesActive"; 0 or less: unlimited
    uint64_t videoSetupId = 0;  // "VideoSetup"
    const void* videoSetup = nullptr;
};

// "ActivationConditions" and "OptionnalInactivationConditions".
struct CCameraTrigger {
    uint64_t entityId = 0;  // "TriggerEntity"
    int32_t zoneType = 0;   // "ZoneType": 0 inside, 1 outside, other never
    uint64_t zoneId = 0;    // "TriggerZone"
    CEntity* entity = nullptr;
    CZone* zone = nullptr;
    float lifeTime = -1.0f;       // "LifeTime" (inactivation only); -1 or less: no limit
    float remainingLife = -1.0f;  // inactivation only

    // The entity (a placeholder stands for its engine-slot entity) is inside the zone for type 0,
    // outside for type 1; never without both.
    bool Holds() const;
};

// "TransitionsIn" / "TransitionsOut".
struct CCameraTransition {
    int32_t type = 0;        // "TypeValue": 0 durations, 1 speeds, 2 angular speeds (deg/s)
    float cutAngle = 90.0f;  // degrees as read, radians once initialised
    float gameValue = 0.0f;
    float subjectiveValue = 0.0f;
    float cinematicValue = 0.0f;
    float otherValue = 0.0f;
    uint8_t videoSetupOption = 0;  // In: apply after the transition; Out: cut the next one's before
    bool converted = false;
};

struct CCameraRestrictionAngles {
    float left = kUnlimitedAngle, right = kUnlimitedAngle, up = kUnlimitedAngle, down = kUnlimitedAngle;
    float tiltLeft = kUnlimitedAngle, tiltRight = kUnlimitedAngle;
    bool converted = false;
};

struct CCameraRestrictionVolumes {
    uint64_t mustStayId = 0;  // "MustStayInThisZone"
    uint64_t cantStayId = 0;  // "CantStayInThisZone"
    CZone* mustStay = nullptr;
    CZone* cantStay = nullptr;
};

struct CCameraNoiseInfluence {
    float position = 1.0f, rotation = 1.0f, fov = 1.0f;
};

// "AssociatedCamerasNoise": the noise cameras a camera owns, which shake its view while it is on screen.
struct CCameraNoiseEntry {
    CCameraNoiseInfluence* intensity = nullptr;  // "OptionnalNoiseIntensity", kept with the entry
    uint64_t id = 0;                             // "CameraNoise"
    class CCamera* camera = nullptr;
};
struct CCameraNoiseList {
    int32_t count = 0;
    CCameraNoiseEntry* entries = nullptr;
};

// CamNoiseFlags of a noise camera.
enum ECamNoiseFlags : uint32_t {
    kCamNoiseIdentityReference = 0x1,
    kCamNoiseResetLookOnDrop = 0x2,
    kCamNoiseNotWithOwner = 0x4,  // not activated together with a camera that lists it
};

// The clamped angles of a restricted view and which limits were reached.
struct CRestrictionResult {
    float heading = 0, pitch = 0, tilt = 0;
    float rawHeading = 0, rawPitch = 0, rawTilt = 0;
    bool reachedLeft = false, reachedRight = false, reachedDown = false, reachedUp = false;
    bool reachedTiltLeft = false, reachedTiltRight = false;
};

// The duration of one transition record between this camera and another toward a new view; -1 when the
// record's value for the other camera's kind is negative (left to the other camera).
float TransitionDuration(const CCameraTransition& record, uint32_t otherClassFlags, const Mat44& newView,
                         const Mat44& notNewView);

// A degree value to radians, 500 (no limit) staying 500.
float LimitToRadians(float degrees);
// Clamps an angle on the circle into the sector from first to second (radians; 500 free). True when
// it was moved to a limit; which limit goes to reachedFirst.
bool ClampAngleToSector(float& angle, float first, float second, bool& reachedFirst);
bool IsPointInCantStayZone(const CCameraRestrictionVolumes* volumes, const Mat44& matrix);

// The base of behaviours that drive a camera (behaviour class "_CAM", abstract).
class CCameraBehavior : public CEntityBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    virtual void CameraUpdate() {}
    virtual void CameraStart(class CCamera* previous, bool queued, float blend) {
        (void)previous, (void)queued, (void)blend;
    }
};

struct CCameraFrameRecord {
    Vec4 eye = {0, 0, 0, 1};
    Vec4 target = {0, 0, 1, 1};
    float fov = 1.0f;
    float tilt = 0.0f;
};

// Looks from the eye at the target with up (0, 1, 0), then turns by the tilt about the front axis. False
// and the identity when eye and target are 0.001 or less apart.
bool BuildCameraFrameFromPoints(const CCameraFrameRecord& frame, Mat44& out, float& fov);

class CCamera : public CEntity {
  public:
    static CCameraClassDesc s_ClassDesc;  // "_CAM"

    // A camera that goes without its Term (its bank destroyed while loading) still leaves the stacks.
    ~CCamera() override;

    // ---- Entity operations
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Enable() override;
    void Disable() override;
    void Reset() override;
    void Manage() override;
    bool LeaveList(uint32_t k) override;
    // While the evaluation owns the world matrix (0x008) a matrix given goes to the pending matrix.
    void SetMatrix(const Mat44& matrix, bool withBody) override;
    virtual bool SetView(const Mat44& view);

    // ---- Camera operations
    virtual void ResetAlwaysValid();
    virtual void OnStackInsert() {}
    virtual void OnStackRemove();
    virtual void OnBecomeCurrent(CCamera* previous, bool queued, float blend);
    virtual void Evaluate();
    virtual void OnTransitionDropped(bool stillQueued) { (void)stillQueued; }
    virtual bool ComputeTargetFrame(Vec4& target, Vec4& eye, Vec4& up, bool flag1, bool flag2) {
        (void)target, (void)eye, (void)up, (void)flag1, (void)flag2;
        return false;
    }
    virtual float GetPriority() const { return record.priority; }
    virtual bool IsActivationBlocked() const { return false; }
    virtual float GetTransitionInTime(const CCamera* other, const Mat44* view) const;
    virtual float GetTransitionOutTime(const CCamera* other, const Mat44* view) const;
    virtual CEntity* GetTargetEntity() const { return nullptr; }
    // Gives the camera the entity to follow, or with null its default target; a camera with no target of
    // its own ignores it.
    virtual void SetTargetEntity(CEntity* entity) { (void)entity; }
    virtual bool HasCamFlag200() const { return (record.camFlags & kCamFlag200) != 0; }
    // The view toward which this camera would look against the other camera; true asks for a cut.
    virtual bool ComputeView(Mat44& out, const CCamera* other, bool flag);
    virtual const void* GetVideoSetup() const { return record.videoSetup; }
    virtual float GetFadeInTime() const { return 0.0f; }
    virtual float GetFadeOutTime() const { return 0.0f; }
    virtual void OnTransitionStart(float blend, CCamera* previous);
    virtual void OnTransitionUpdate();
    // A layer camera's contribution at the intensity: a local offset matrix and a field-of-view offset.
    // The base adds nothing (false); the noise cameras add their shake.
    virtual bool GetLayerOffset(const CCameraNoiseInfluence& intensity, Mat44& offset, float& fovOffset) {
        (void)intensity, (void)offset, (void)fovOffset;
        return false;
    }
    // The inertia that smooths the view towards the one computed each evaluation; null: none.
    virtual const CPositionInertia* GetInertia() const { return globalInertia.inertia; }

    // ---- Noise: the setters address noise camera `index` of the camera's list (nothing without it); a
    // noise camera acts on itself. Angles in degrees.
    virtual void SetNoisePosition(float x, float y, float z, int32_t index);
    virtual void SetNoiseTarget(float x, float y, float z, int32_t index);
    virtual void SetNoiseTilt(float degrees, int32_t index);
    virtual void SetNoiseFov(float degrees, int32_t index);
    virtual void SetNoiseIntensity(float value, int32_t index);
    virtual void SetNoiseIntensityPosition(float value, int32_t index);
    virtual void SetNoiseIntensityRotation(float value, int32_t index);
    virtual void SetNoiseIntensityFov(float value, int32_t index);
    // A noise camera's counts of the enabled cameras that list it and of their transition-queue entries.
    virtual void ChangeNoiseCounts(int32_t owners, int32_t queueReferences) {
        (void)owners, (void)queueReferences;
    }
    virtual int32_t NoiseOwnerCount() const { return 0; }
    virtual uint32_t NoiseFlags() const { return 0; }
    // The listed noise camera at index; null out of range or unresolved.
    CCamera* ListedNoise(int32_t index) const;
    // Queuing and dropping a transition entry of this camera: its listed noise cameras follow (counts,
    // activation with the blend, deactivation).
    void OnQueuedNoise(float blend);
    void OnDroppedNoise();

    // The restriction of a view by the angle limits; true when the view changed.
    bool ApplyRestriction(Mat44& view, CRestrictionResult* result) const;
    // Runtime reset: activations, fov, up, explicit view, pending matrix, flags armed, life time.
    void RuntimeReset();
    uint32_t CameraFlags() const;
    const CCameraContextCondition* Context() const { return alwaysValid ? nullptr : context; }
    const CCameraNoiseInfluence* NoiseInfluence() const { return noiseInfluence; }

    Mat44 explicitView = kMat44Identity;
    Mat44 pendingMatrix = kMat44Identity;  // r[0].w -1: none
    Vec4 worldUp = {0, 1, 0, 0};
    Vec4 lastUp = {0, 1, 0, 0};
    // The up a look-at view of this camera is built with: the world up, or the last view's up row when the
    // record's CamFlags ask for it (0x001 or 0x002). A view built each frame from its own last up turns
    // that up a little off the vertical at every yaw of a tilted view, and the roll adds up.
    Vec4 UpReference() const {
        return (record.camFlags & (kCamFlagUpFromLastView | kCamFlagUpFromLastViewNoRoll)) ? lastUp : worldUp;
    }
    float fov = 0.5f;
    float lastHeading = 0.0f;
    CCameraRecord record;
    int32_t alwaysValid = 0;
    CCameraContextCondition* context = nullptr;
    CCameraTrigger* activation = nullptr;
    CCameraTrigger* inactivation = nullptr;
    CCameraTransition* transitionsIn = nullptr;
    CCameraTransition* transitionsOut = nullptr;
    CCameraRestrictionAngles* restrictionAngles = nullptr;
    CCameraRestrictionVolumes* restrictionVolumes = nullptr;
    CCameraNoiseInfluence* noiseInfluence = nullptr;
    CCameraNoiseList* noiseList = nullptr;
    // "GlobalInertia": the view lags behind the computed one by this inertia.
    CPositionInertiaGeneric globalInertia;
    float lookAround[2] = {0, 0};
    uint32_t runtimeFlags = 0;
    CEntity* triggerEntity = nullptr;

  private:
    void ResolveRecords();
    void CountAsNoiseOwner(bool owner);
    bool noiseOwner_ = false;
    bool HasPendingMatrix() const { return pendingMatrix.r[0].w != -1.0f; }
    void StoreViewMatrix(const Mat44& matrix);
};

// Reads the camera block of a camera's node into the records, taking them from the bank's arena (a record
// the arena cannot give stays null).
void ReadCameraProperties(CCamera& camera, CResourceBank* bank, const oxXMBNode& node);

// Registers "_CAM" (entity and behaviour classes).
void RegisterCameraClasses();

// The active video setup as cameras set it; the post-processing side installs it (until then, nothing).
class CCameraVideoSetups {
  public:
    virtual ~CCameraVideoSetups() = default;
    virtual const void* Active() const { return nullptr; }
    virtual void SetActive(const void* setup, float blend) { (void)setup, (void)blend; }
    // Points both entity slots of the setup (its two effect entries, when present) at the entity.
    virtual void SetEntitySlots(const void* setup, CEntity* entity) { (void)setup, (void)entity; }
};
void SetCameraVideoSetups(CCameraVideoSetups* setups);
CCameraVideoSetups& CameraVideoSetups();

// The engine entity slots: the entity a placeholder stands for (itself until the level props install it).
using EngineSlotResolver = CEntity* (*)(CEntity* entity);
void SetEngineSlotResolver(EngineSlotResolver resolver);
CEntity* ResolveEngineSlotEntity(CEntity* entity);
