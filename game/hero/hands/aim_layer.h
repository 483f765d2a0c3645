// "HLTO" (`CHeroAimLayer`): the behaviour the hero keeps in his layer slot 0. It owns the first-person
// (subjective) view: the view context in force (which bones carry the camera, how far the player may turn,
// the camera inertia), the aim frame and aim point the other hand behaviours aim with, the player's pitch and
// yaw in that view, the magnetised aim that slows the aim on an enemy, the placement of the subjective camera
// each frame, the head clearance against walls ahead, the bone corrector that bends the spine towards the
// aim, and the hit-reaction cameras. Main thread only.
#pragma once

#include <cstdint>

#include "engine/physics/queries/phys_query.h"
#include "game/camera/subjective_view_params.h"
#include "game/characters/animation/pose/anim_pose.h"
#include "game/hero/hands/hero_hand.h"
#include "game/objects/motions/fades.h"

class CMsgEntCustom;
class CMsgEntHit;
class CCamera;
class CSubjectiveCamera;
class oxXMBNode;

// The sticky aim of one axis: while it sticks the axis's aim speed falls from 1 to `StickPercent` over
// `FadeInDuration`, and rises back over `FadeOutDuration` once it lets go.
struct CMagnetizedAimAxis {
    // "FadeInDuration", "FadeOutDuration", "StickPercent"; a missing key keeps its default.
    void Read(const oxXMBNode& node);
    // The rest state: low = StickPercent, high = 1, on at once (factor 1).
    void Rest();
    void Stick();
    void Release();
    // A rising fade becomes up, a falling one idle, once the time runs out.
    void Advance(float dt);
    // low + (high - low) x the fade's level.
    float Factor() const { return fade.GetOutput(); }

    float FadeInDuration = 0.05f;
    float FadeOutDuration = 0.05f;
    float StickPercent = 0.4f;
    CFadeState fade;
};

// The hit-camera index of a hit from a direction seen from the hero: 0 left, 1 right, 2 up, 3 down (the
// smallest angle about his forward axis; a tie keeps the lower index). A zero direction counts as left (0).
int32_t AimHitCameraIndex(const Vec4& direction, const Mat44& heroFrame);
// How much a hit of the head probe asks the head to give way: the capsule radius less the hit's distance from
// the cast axis, ramped (full from a square root of 0.16), times (1 - fraction) x blend x 0.5.
float AimHeadClearanceOfHit(const Vec4& hitPoint, const Vec4& headPoint, const Vec4& forward, float fraction,
                            float blend);
// Whether the aim sticks on what a weapon aims at: a non-player character ("ANPC") not in its state 67,
// whose aimed point lies strictly between `near` and `far` from the shot's origin, and which is hostile to
// the hero (attitude 1 or 2) unless `anyCharacter` waives that test.
bool MagnetizedAimHolds(const CEntity* aimed, const CEntity* hero, float distance, float near, float far,
                        bool anyCharacter);
// The aim sensitivity of the options' slider: 0.7 at 0 and below, 1.3 at 1 and above, linear between.
float GetAimSensitivity(float slider);
// Turns every bone of the chain from `terminal` up to `base` (following `parents`, -1 ends the walk) by an
// equal share of the rotation that takes `targeting`'s rotation to the goal's, each about its own position
// plus `centreOffset`; each bone's turn also turns the chain bones below it, and `follower` (-1: none) with
// every turn. The bones turned get their bit in the mask. Returns the chain's length.
int32_t DistributeChainRotation(Mat44* pose, const int32_t* parents, int32_t boneCount, int32_t base,
                                int32_t terminal, int32_t targeting, const Mat44& goal,
                                const Vec4& centreOffset, int32_t follower, CBoneMask& mask);

class CHeroAimLayer : public CHeroHandBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    static constexpr int32_t kStateCount = 11;
    static constexpr int32_t kAimState = 10;
    static constexpr float kWeightBlendTime = 0.6f;
    static constexpr float kHeadClearRate = 3.3333333f;
    static constexpr float kHeadRadius = 0.4f;
    static constexpr float kCameraRadius = 0.05f;

    // The second interface: the bone callback through which the animation code reaches the corrector.
    class CBoneCorrector {
      public:
        virtual ~CBoneCorrector() = default;
        // Corrects the pose for the bone and copies its matrix out.
        virtual void CorrectBone(uint32_t boneIndex, Mat44* pose, uint32_t boneCount, Mat44& out);
        CHeroAimLayer* behavior = nullptr;
    };

    CHeroAimLayer();
    ~CHeroAimLayer() override;
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Reset() override;
    void Init() override;
    void Term() override;
    void Update() override;
    void UpdatePaused() override;
    void Manage() override;
    int32_t OnMsgHit(CEntity* sender, CMsgEntHit& message) override;
    int32_t OnMsgCustom(CEntity* sender, CMsgEntCustom& message) override;
    void OnSubjectiveViewChanged(bool entering) override;
    void ResetHandState() override;

    // ---- Services of the other behaviours
    void ComputeAimFrame(bool resetCameraFrame);
    void ResetAiming();
    void SetSubjectiveViewContext(const CSubjectiveViewParams& params);
    float GetAimPitch() const;
    void FollowLookPoint(const Vec4& point);
    Vec4 GetViewPoint() const;
    void ClearCameraOffset();
    bool IsCameraOffsetZero() const;
    void RestartUserAiming();
    void SyncCameraState();
    float GetHzFactor() const { return magnetHz.Factor(); }
    float GetVertFactor() const { return magnetVert.Factor(); }
    float GetStrafFactor() const { return magnetStraf.Factor(); }
    float GetVertAxisSign() const;

    // ---- The per-frame work
    void UpdateAiming();
    void UpdateUserAiming();
    void UpdateMagnetism();
    // In the first-person view, the right hand's weapon aims at an entity on which the aim sticks, or its
    // lock found a hot point.
    bool AimSticks() const;
    void UpdateCameraFrame();
    Mat44 GetCameraBoneFrame(bool inHeroSpace) const;
    // The bone's frame in camera axes, its look frame blended in by the user's aim. The plain camera bone
    // (keepBoneAxes false) gives only its position unless the view asks to keep the bone's orientation: its
    // axes are then the hero's own, so that what the figure does with its head neither rolls nor swings
    // the view. An animated camera bone (keepBoneAxes true) is followed whole.
    Mat44 ComputeBoneLookFrame(int32_t boneIndex, bool keepBoneAxes = true) const;
    // True when the plain camera bone's own axes reach the view: the view asks for the bone's roll, or the
    // block's handling builds no look frame.
    bool KeepsCameraBoneAxes() const;
    void RunCorrector(Mat44* pose, uint32_t boneCount, CBoneMask& mask);
    int32_t GetTargetingBoneIndex() const;
    // The four requests of the running behaviours' states.
    bool UsesAnimatedCameraBone() const;
    bool WantsSubjectiveAim() const;
    bool WantsNeutralAim() const;
    bool WantsBoneOrientedView() const;
    bool IsSubjectiveCameraShown() const;
    // The current block of the context (hands free or full).
    const CSubjectiveViewContext& Block() const { return handsIndex ? context.handsFull : context.handsFree; }

    // ---- What the layer reads of the hero and the world (tests replace them)
    virtual CSubjectiveCamera* Camera() const;
    virtual bool CameraCurrent() const;
    virtual bool CameraQueued() const;
    virtual bool CameraActive() const;
    // The pad record's vertical and horizontal aim values (aim axis x aim weight); 0 without one.
    virtual float AimVertical() const;
    virtual float AimHorizontal() const;
    virtual float AimWeight() const;
    // The options' aim-sensitivity slider and invert-look flag.
    virtual float SensitivitySlider() const;
    virtual bool InvertLook() const;
    virtual float FrameTime() const;
    // The model-space matrix of the bone of the id in the hero's pose (bone 0 for an id his skeleton lacks);
    // false without a pose.
    virtual bool PoseBoneMatrix(int32_t boneId, Mat44& out) const;
    // The subjective camera's hit-reaction camera of the entry; its reader keeps no such table, so none.
    virtual CCamera* HitCamera(int32_t index) const {
        (void)index;
        return nullptr;
    }

    CSubjectiveViewParams defaultContext;
    CSubjectiveViewParams context;
    uint32_t handsIndex = 0;
    float magnetInvalidNear = 1.0f;
    float magnetInvalidFar = 100.0f;
    CMagnetizedAimAxis magnetHz, magnetVert, magnetStraf;
    float pitch = 0.0f, yaw = 0.0f;
    float forcedPitch = 0.0f, forcedYaw = 0.0f;
    CFadeState userAimFade;
    CFadeState forcedFade;
    uint32_t aimSuspended = 0;
    Vec4 aimDirection = {0, 0, 1, 0};
    Vec4 aimPoint = {0, 1.65f, 100.0f, 0};
    Mat44 cameraFrame = kMat44Identity;
    Mat44 worldAimFrame = kMat44Identity;
    float animatedBoneWeight = 0.0f, subjectiveWeight = 0.0f, neutralWeight = 0.0f;
    float weightBlendTime = kWeightBlendTime;
    float headClearBlend = 0.0f;
    float headClearance = 0.0f;
    Vec4 cameraOffset = {0, 0, 0, 0};
    Vec4 cameraOffsetInForce = {0, 0, 0, 0};
    Vec4 lookPoint = {0, 0, 0, 0};
    float roll = 0.0f;
    CPhysicsCastQuery headQuery;
    CPhysicsCastQuery cameraQuery;
    CBoneCorrector corrector;

  private:
    void ProbeHead();
    void PlaceCamera(Mat44 matrix);
    void ApplyInertia(bool fromContext);
    void LogChange();
    float loggedPitch = 1e9f, loggedYaw = 1e9f, loggedClearance = 1e9f, logTimer = 0.0f;
    int32_t loggedView = -1;
};

// Registers "HLTO".
void RegisterHeroAimLayer();
// The hero's aim layer (his slot 0); null when he has none.
CHeroAimLayer* HeroAimLayer(const VoskarEntity* hero);
