// The launch hand ("HLLU"), the base of its hand variants: the munition box ("HLAB"), the blood pack
// ("HLBP") and the emergency stick ("HLES"). It keeps the launch family's states 10-12 (aiming, launching,
// recovering), its aim press and release with the "release armed" byte and `GetReleaseState`, the state
// the release goes back to. While he aims, the charge follows the pitch of his aim (aiming up charges) and
// sets the launch's speed along the launch frame; the launch button throws: once the launch state's
// animation has played the object leaves his hand and flies from the launch point with that velocity. The
// variants that use their object up share the discard (the object leaves the inventory and is tossed away)
// and the refill (the hand empties and the inventory brings the next object of the same kind). Main thread
// only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/camera/game/follow_config.h"
#include "game/camera/subjective_view_params.h"
#include "game/hero/hands/hero_hand.h"
#include "game/npc/hotpoints/hot_point_searchers.h"

class CCurve;
class CHeroAimLayer;
class CInventoryObject;
class CLiquidContent;
class CObjectHurledBehavior;

// The liquid an inventory object holds (a bottle's, a blood pack's); null for none or no object.
const CLiquidContent* LiquidOf(const CInventoryObject* object);

// One entry of a refill filter: an inventory object type and subtype.
struct CRefillEntry {
    int32_t type = -1;
    int32_t subType = -1;
};

// The pocket the refill takes: an object matching the first entry ends the search; otherwise the earliest
// entry wins and a later pocket replaces an earlier one only for a strictly earlier entry. `pockets` holds
// each pocket's {type, subtype} ({-1, -1} when empty). -1 when nothing matches.
int32_t ChooseRefillPocket(const CRefillEntry* pockets, int32_t pocketCount, const CRefillEntry* filter,
                           int32_t filterCount);

// The charge of a launch, in [0, 1], from the aim pitch (positive aiming down) and the view's pitch limit:
// with a positive limit aiming up to -limit charges fully and aiming down to +limit not at all.
float LaunchCharge(float pitch, float limit);
// The launch frame: rows 0-2 the axes (row 2 the launch direction), row 3 the origin. The hero's rotation
// turned by the pitch about its X axis, the origin the pelvis plus the offset in that frame, then the
// extra angle about X (the origin kept).
Mat44 LaunchFrame(const Mat44& heroWorld, float pitch, float extraAngle, const Vec4& pelvis,
                  const Vec4& offset);
// The launch velocity: the frame's direction times the power, minPower + maxPower x charge.
Vec4 LaunchVelocity(const Mat44& frame, float charge, float minPower, float maxPower);

// The height the aim looks at while he aims a free launch: the mean of the look point's own height and the
// height, at the look point's horizontal distance from the origin, of the line from the origin through
// the apex of the path (apex time -vy / gravity, gravity negative; a level or downward throw's apex is its
// origin). An apex within 0.001 of the origin horizontally lets the forward axis give the line's direction,
// its horizontal length counting as 1.
float LaunchLookHeight(const Vec4& origin, const Vec4& velocity, const Vec4& lookPoint, const Vec4& forward,
                       float gravity);

// Raises both floats to at least the two values of the settings table's pair (-1 each when the table has no
// such pair).
void RaiseToSettingsPair(float& first, float& second, int32_t pair);

// The toss given to a discarded object: its mass times 100 along the mean of the hero's first and third
// axis rows.
Vec4 DiscardImpulse(float mass, const Vec4& row0, const Vec4& row2);

class CHeroLaunchHandBase : public CHeroHandBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // "HLLU"
    static constexpr int32_t kStateCount = 13;
    static constexpr int32_t kHold = 2;
    static constexpr int32_t kAiming = 10, kLaunching = 11, kRecovering = 12;
    static constexpr int64_t kAimEnterNode = 4300, kReleaseNode = 4302;
    static constexpr int32_t kDoneEvent = 18, kLaunchEvent = 19;
    // The hand-action code the throw gives the hero.
    static constexpr int32_t kLaunchHandAction = 24;
    static constexpr int32_t kLaunchPending = 6;
    // The hero's state-flag bit of the launch view; it also keeps him out of the first-person view.
    static constexpr uint32_t kHeroLaunchView = 1u << 4;
    // How far ahead he looks while aiming when the aim point is not known.
    static constexpr float kLookDistance = 5.0f;
    static constexpr float kGravity = -9.81f;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Term() override;
    void End(CBehavior* next) override;
    void Manage() override;
    void EnterState(int32_t next, int32_t old) override;
    bool AcceptsHandEvent(int32_t event, uint8_t* flag) override;
    void OnHandEvent(int32_t event) override;
    void LeaveState(int32_t old, int32_t next) override;
    void ResetHandState() override;
    // The state the aim release goes back to.
    virtual int32_t GetReleaseState() const { return kHold; }

    // Fills a table of `count` states: the common ones, the hold on `holdNode` and the launch states.
    static void FillLaunchStates(CActorBehaviorStateRecord* states, int32_t count, int64_t holdNode);
    // A state row of the launch hands: its flag word (tagged as given) and its animation node.
    static constexpr CActorBehaviorStateRecord StateRow(uint64_t flags, int64_t node) {
        return {{0, flags | 0x8000000000000000ull}, node};
    }

    // ---- What the behaviour reads and does (tests replace them)
    virtual bool InSubjectiveView() const;
    // The aim layer's pitch (0 without one) and the pitch limit of its view (0 for a view of another kind).
    virtual float AimPitch() const;
    virtual float AimPitchLimit() const;
    // The hero's world matrix and his pelvis position.
    virtual Mat44 HeroWorld() const;
    virtual Vec4 PelvisPosition() const;
    // The hero's aim layer (slot 0); null without one.
    virtual CHeroAimLayer* AimLayer() const;
    // The hero's world position and forward axis (his third row).
    virtual Vec4 HeroPosition() const;
    // The launch button was pressed this frame; the aim button is held.
    virtual bool LaunchPressed() const;
    virtual bool AimHeld() const;
    // The launch state's animation has played.
    virtual bool LaunchAnimEnded() const { return HandLayerEnded(); }
    // The held object leaves his hand and the pockets and flies from the origin with the velocity: along
    // the path its hurled behaviour ("OALH") drives, or, without one, as a free body.
    virtual void LaunchHeld(const Vec4& origin, const Vec4& velocity);
    virtual CInventoryObject* HeldInventoryObject() const;
    // The discard: the held object leaves the inventory, its hand entry is cleared and it is tossed.
    virtual void DiscardHeld();
    // The pockets' {type, subtype} for the refill; false when the hero has no inventory.
    virtual bool ReadPockets(CRefillEntry (&pockets)[12]) const;
    // Empties this hand (at once for a two-handed or missing object, else after this frame).
    virtual void EmptyHand();
    // Asks the inventory to take the pocket's object into a hand.
    virtual void RequestTakePocket(int32_t pocket);

    // The launch view: the aim layer takes this hand's camera offset and view, the hero the launch-view
    // bit; and back: his first-person view left, the bit cleared and the saved view put back.
    virtual void EnterLaunchView();
    virtual void RestoreView();
    // The video setup in force for the current camera (null for none); the aim puts the launch's in and
    // gives the one it found back when it ends.
    virtual const void* CurrentVideoSetup() const;
    virtual void SetCurrentVideoSetup(const void* setup);
    // The hit-mark windows' floor while he aims: both raised to at least pair 5 of the settings table.
    void RaiseViewLimits();
    // The throw has flown: the other hand holds a firearm (a weapon object of kind 2, 14 or 28) that
    // carries on, so this hand gives the layer back at once instead of recovering.
    virtual bool OtherHandHoldsFirearm() const;
    // The game camera takes the lock camera ("UseCameraGame") and the hero follows the flown object;
    // `handOn` when the other hand carries on (his follow then slows the time while he holds the aim).
    virtual void ApplyLockCamera();
    virtual void FollowLaunched(CEntity* object, bool handOn);
    static constexpr int32_t kViewLimitPair = 5;

    // While he aims: the held object's hurled behaviour predicts where the launch would land (nothing for
    // an object without one).
    void PreviewPath(const Vec4& origin, const Vec4& velocity);
    // The lock: with "UseLock", a hurled behaviour and his first-person view, the hot points offering a
    // throw's lock (kind 5) are searched along the free path from the origin (no further than the last
    // lock's time when it was locked), and the best one that still gives a matrix locks the launch onto
    // it. True when locked.
    bool LockLaunch(CObjectHurledBehavior* hurled, const Vec4& origin, bool wasLocked, float lastLockTime);
    // The search (launch frame, velocity, time limit, gravity); false when it finds nothing.
    virtual bool FindLockPoint(const Mat44& launch, const Vec4& velocity, float timeLimit,
                               const Vec4& gravity, CHotPointHandle& found);
    // The found point's matrix; false when it gives none any more.
    virtual bool LockPointMatrix(const CHotPointHandle& point, Mat44& out) const;
    uint8_t PreviewHit = 0;
    Vec4 PreviewPoint{0, 0, 0, 1};
    float PreviewTime = 0.0f;

    // The refill with the filter: the hand empties and the chosen pocket's object is asked for.
    void Refill(const CRefillEntry* filter, int32_t filterCount);

    // Set when an aim release was refused once; cleared by the aim press.
    uint8_t ReleaseArmed = 0;

    // ---- "LaunchParameters"
    float LaunchMinPower = 0.0f;
    float LaunchMaxPower = 15.0f;
    float LaunchExtraAngle = 0.0091385f;  // radians, the key's degrees negated
    float LaunchLockAmplitude = 0.5f;
    float LaunchMaxLockTime = 0.0f;
    float LaunchLockMatchRatio = 1.0f;
    uint8_t UseLock = 1;
    // "LockBallisticData": how far off the path (Radius) and how long along it (MaxTime) a lock is found.
    CHotPointThrowParams LockBallisticData;
    static constexpr uint32_t kLockAttributeMask = 1u << 5;
    uint8_t UseCameraGame = 0;
    // The view while aiming and the aim layer's camera offset then (x right, y up, z ahead).
    CSubjectiveViewParams SubjectiveViewContext;
    Vec4 SubjectiveViewCamOffset{0, 0, 0, 0};
    // The aim layer's view saved on entering the aim and put back on leaving it; valid while saved.
    CSubjectiveViewParams SavedViewContext;
    uint8_t SavedViewValid = 0;
    // "LaunchPowerCurve": maps the charge to the power factor; none keeps the charge.
    uint64_t LaunchPowerCurveId = 0;
    const CCurve* LaunchPowerCurve = nullptr;
    Vec4 LaunchOffset{0, 0.3f, 0.4f, 0};
    // "LaunchVideoSetup", in force while he aims; "LockVideoSetup" and "CamCombiGun" are kept for the
    // variants. The setup found in force when the aim began, given back when it ends.
    uint64_t LaunchVideoSetupId = 0, LockVideoSetupId = 0, CamCombiGunId = 0;
    const void* LaunchVideoSetup = nullptr;
    CEntity* CamCombiGun = nullptr;
    const void* SavedVideoSetup = nullptr;
    uint8_t VideoSetupSaved = 0;
    // "LockCamConfig": the game camera's follow once the object has flown (with "UseCameraGame").
    CCamFollowConfig LockCamConfig;
    // The aiming's result, renewed every frame in the aiming state.
    Mat44 LaunchFrameNow = kMat44Identity;
    float LaunchChargeNow = 0.0f;
    Vec4 LaunchVelocityNow{};

  private:
    CHotPointThrowSearch lockSearch;
    void ManageAiming();
    void FollowLaunchLook();
    void HandBack();
};

// The munition box's hand: the launch hand under its own code, its hold on node 5300.
extern CBehaviorClassDesc g_HeroHandClassHLAB;

// Registers "HLLU" and "HLAB".
void RegisterHeroLaunchHandVariants();
