// "HLWP" (`CHeroWeaponBehavior`, also built for "HLDE"): the right hand holding a firearm. A fire request
// in the third-person view asks the hero into the subjective view and keeps the first shot back until the
// view is in place ("DelayBeforeShootInFPS"); the shot is asked of the weapon while fire is held, at the
// weapon's own fire rate; an empty weapon reloads from the hero's ammunition boxes, the box with the
// fewest cartridges first, or clicks when there is none. The lock frame from the hero's head gives the
// weapon its forced aim ray and looks for the lock target among the hot points inside its frustum.
//
// "HLUZ" (`CHeroAutoWeaponBehavior`): the same for a weapon that keeps firing while fire is held, each
// frame of held fire shaking the right arm by weights drawn from a spread that grows with the time held.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/hero/hands/hero_hand.h"
#include "game/npc/hotpoints/hot_point_searchers.h"

class CHeroInventory;
struct CInventoryData;
class CInventoryObject;
class CWeaponObject;

// "FirstViewLockFrustumData", "ThirdViewLockFrustumData": the frustum in which a lock target is searched.
struct CLockFrustumData {
    void Read(const oxXMBNode& node);
    float originDistance = 2.0f;                   // "OriginDistance"
    float nearDistance = 3.0f;                     // "NearDistance"
    float farDistance = 12.0f;                     // "FarDistance"
    float verticalFov = 15.0f * 0.01745329252f;    // "VerticalFov", degrees in the data
    float horizontalFov = 15.0f * 0.01745329252f;  // "HorizontalFov", degrees in the data
};

// The blend of "$_RightBlendInAutoLock" for a target seen from an eye: 0 straight down, 0.5 level, 1
// straight up; the fallback direction counts when the target is too close to the eye.
float AutoLockBlendFor(const Vec4& eye, const Vec4& target, const Vec4& fallback);

class CHeroWeaponBehavior : public CHeroHandBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;    // "HLWP"
    static CBehaviorClassDesc s_DeagleClass;  // "HLDE"
    static constexpr int32_t kStateCount = 17;
    static constexpr int32_t kReady = 2;
    static constexpr int32_t kFiring = 10;
    static constexpr int32_t kLockFiring = 11;
    static constexpr int32_t kPreShot = 12;
    static constexpr int32_t kReadyInView = 13;
    static constexpr int32_t kLockAiming = 14;
    static constexpr int32_t kEmptyClick = 15;
    static constexpr int32_t kReloading = 16;
    // Hero flag words: the subjective view asked for, and being entered.
    static constexpr uint32_t kViewAsked = 1u << 3;
    static constexpr uint32_t kViewEntering = 1u << 15;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void OnStateChanged(int32_t previous, int32_t current) override;
    void EnterState(int32_t next, int32_t old) override;
    void Update() override;
    void Manage() override;
    void PostUpdate() override;
    void SetHeldObject(CEntity* object) override;
    bool AcceptsHandEvent(int32_t event, uint8_t* flag) override;
    void OnHandEvent(int32_t event) override;
    // The shot: the weapon hears hero action 2; the pad rumbles with the weapon's setting.
    virtual void Shoot();
    // A frame of state 10.
    virtual void UpdateFiring();

    void ResetHandState() override;
    bool IsLockActive() const;
    // The distance from the weapon's shot origin to the point it aims at; 0 without either.
    float GetShotDistance() const;
    bool GetWeaponAim(CEntity*& aimed, float& distance, bool& lockFound) const override;
    // Cartridges from the hero's boxes into the weapon (or the weapon filled, with "InfiniteAmmo"); true
    // when any moved.
    bool Reload();
    // The pocket predicate of the reload's box search (context: the weapon).
    static uint32_t IsAmmoBoxFor(const CInventoryData& data, CInventoryObject* candidate,
                                 CInventoryObject* best, void* context);
    float GetAutoLockBlend(const Vec4& target) const;
    void SetAutoLockBlend(float blend);
    void SearchLockTarget();
    // Steps of the lock search: the hot points inside the search's frustum from the lock frame; the first
    // offering the firearm's lock gives lockedHotPoint, the best-scored one the lock target.
    void FindLockTarget(const Mat44& frame, const Vec4& origin);
    static void ConfigureLockSearch(CHotPointViewSearch& search, const CLockFrustumData& data);
    void UpdatePreShot();
    void ReturnToReady();
    // The other hand is not busy and the weapon's use action is no longer held.
    bool IsUseReleased() const;
    void DrawCrosshair();
    CWeaponObject* Weapon() const;

    // ---- What the behaviour reads of the hero, his camera and the game (tests replace them)
    virtual bool InView() const;
    virtual bool SubjectiveCameraQueued() const;
    // The subjective camera's matrix when it is current; false otherwise.
    virtual bool SubjectiveCameraFrame(Mat44& out) const;
    virtual bool UseHeld() const;
    // The box the next reload empties (IsAmmoBoxFor over the hero's pockets); null for none.
    virtual CInventoryObject* FindAmmoBox(CWeaponObject* weapon) const;
    // An emptied (or unreadable) box leaves the hero's pockets.
    virtual void RemoveAmmoBox(CInventoryObject* box);
    // The hero is asked into the subjective view.
    virtual void AskForView();
    virtual bool InfiniteAmmo() const;
    virtual float FrameTime() const;
    // A user-interface screen blocks play.
    virtual bool ScreenBlocksPlay() const;
    // The hero's lock target (null: none).
    virtual CEntity* HeroLockTarget() const;
    // The world matrix of the hero's head bone ("CAM_subj_head"; bone 0 when missing).
    virtual Mat44 HeadBoneMatrix() const;
    // The animation variable; nothing without a ready player.
    virtual void SetAnimVariable(const char* name, float value);

    uint8_t shotFired = 0;
    uint8_t waitingForView = 0;
    float shotDelay = -1.0f;
    CWeakRef ammoBox;
    uint8_t useLock = 1;
    CLockFrustumData firstViewFrustum;
    CLockFrustumData thirdViewFrustum;
    float delayBeforeShoot = 0.1f;
    uint32_t headBoneId = 0;
    Vec4 lockOriginOffset{0.0f, -0.01f, 0.0f, 1.0f};
    uint8_t orientLockOnHead = 0;
    CWeakRef lockTarget;
    int32_t lockTargetIndex = -1;
    // The locked point's number in its owner's list, counted from 1 (0: no point offering the lock).
    uint32_t lockedHotPoint = 0;
    // The searches of the lock frustums; the first-view one is in use from Init on.
    CHotPointViewSearch firstViewSearch;
    CHotPointViewSearch thirdViewSearch;
    CHotPointViewSearch* searchInUse = &firstViewSearch;
    // The lock target last told to the log.
    CWeakRef reportedLock;
    int32_t reportedLockIndex = -1;
    // The hot point attribute kind that offers a firearm's lock.
    static constexpr int32_t kLockAttributeKind = 6;
    // The frame in which the shot direction was updated, so that the lasers may be drawn.
    uint8_t shotDirectionUpdated = 0;
    // The hand's action code the empty click gives the hero (27), and his firearm stance (0 none, 1
    // aiming, 2 firing).
    int32_t heroHandAction = -1;
    int32_t firearmStance = 0;
    uint8_t lockFire = 0;

  protected:
    void ManageState();
};

class CHeroAutoWeaponBehavior : public CHeroWeaponBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // "HLUZ"
    static constexpr int32_t kShakeCapacity = 32;
    static constexpr int32_t kShakeVariables = 4;
    static const char* const kShakeNames[kShakeVariables];

    void OnStateChanged(int32_t previous, int32_t current) override;
    void Shoot() override;
    void UpdateFiring() override;

    // The four shake weights from a and b (their sum is 1); only with at least four entries.
    void SetShakeWeights(float a, float b);
    void WriteShake();
    // A draw in [low, high] (the smaller bound taken as low) from the game's seeded 15-bit generator.
    static float Draw(float low, float high);

    struct CShake {
        const char* name = nullptr;
        float weight = 0.0f;
    };
    CShake shakeList[kShakeCapacity];
    int32_t shakeCount = 0;
    float shakeTime = 1.0f;
};

// Registers "HLWP", "HLDE" and "HLUZ".
void RegisterHeroWeaponBehaviors();
