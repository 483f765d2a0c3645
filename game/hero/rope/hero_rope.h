// The hero's rope controller: the rope he is bound to, the link his hand holds on it and the body that
// takes his place while he hangs there (`CHeroRopePhysController`). The rope moves reach the rope and the
// body through it. It reads the hero's "HeroRope" block ("PhysicController": the body's capsule and
// mass). Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/hero/rope/hero_rope_body.h"
#include "game/objects/weak_ref.h"
#include "game/ropes/rope_controller.h"

class CEntity;
class CPhysRope;
class CRopeLink;
class CResourceBank;
class CHeroRopeSetup;
class oxXMBNode;
class VoskarEntity;

// The ratio kept away from the rope's ends: 0.6 m from each end; a rope of at most 0.6 m gives 0 for any
// ratio above 0, a rope without length leaves the ratio within [0, 1].
float ClampRopeRatio(float ratio, float length);
// The end margin of a rope of that chain length: 0.6 m as a ratio (1 for a rope of at most 0.6 m, 0 for a
// rope without length).
float RopeEndMargin(float length);

// The signed angle of the grip point G from straight below the pivot P, in the plane through P across n
// (the body's first axis): 0 straight below, its sign the side of the pivot he is on. 0 when G lies on
// the pivot's line across that plane or n is upright (no plane to measure in).
float RopeSwingAngle(const Vec4& grip, const Vec4& pivot, const Vec4& n);
// The same about a wall's direction, measured from above the pivot when the grip lies above it.
float RopeWallSwingAngle(const Vec4& grip, const Vec4& pivot, const Vec4& n);
// The frame his hanging body is turned to (rotation only): facing `direction` (made level), upright; with
// the rope-aligned catch bit (kLockedHold) its up axis turned onto the rope from the grip to the pivot, else
// with kHangRequested rolled about the facing by the rope's wall swing angle (measured across `reference`),
// so that his up axis is the rope's direction in the plane he faces. The identity for a vertical direction.
Mat44 RopeHeroFrame(const Vec4& direction, const Vec4& grip, const Vec4& pivot, const Vec4& reference,
                    uint32_t catchBits);
// Whether a rope bend at a contact particle is too small to swing about: the angle between the segment
// arriving (a) and the one leaving (b) is under 15 degrees.
bool RopeBendTooSmall(const Vec4& arriving, const Vec4& leaving);
// The rope's pinned particle that holds him up when the anchor link is tied to a loose body (a knot he
// carries, a crate): the first pinned particle from `grip` away from the anchor (toward the chain's head
// when the anchor lies toward its tail), skipping the grip link's and the anchor link's own particles; null
// when that side holds none. Without it the swing would turn about the loose end next to his hands.
const CRopeParticle* RopePinnedAwayFromAnchor(const CRopeParticle* grip, bool anchorTowardTail,
                                              const CRopeParticle* own, const CRopeParticle* anchorOwn);
// Whether a contact normal stands sideways enough to the hero's lateral axis for the pivot contact angle.
bool RopeContactSideways(const Vec4& normal, const Vec4& lateral, float contactAngle);
// The sideways force that draws a rope particle toward the hero below it (null force when he is within
// 3 m of it or not 0.45 m below it), at `rate` physics steps per second, at most 25.
Vec4 RopeAttracterForce(const Vec4& heroPosition, const Vec4& particleWorld, float rate);

class CHeroRope;

// Told by the held rope when one of its constraints breaks: a break at the pivot, with no slide under
// way, jolts the hero's running rope move.
class CHeroRopeListener final : public IRopeBreakObserver {
  public:
    void OnRopeConstraintBroken(CRopePhysController& rope, CRopeParticle& particle) override;
    CHeroRope* owner = nullptr;
};

// Each rope step, draws the rope's particles within its ratio range that hang high above and away from
// the hero toward him (sideways only), so that the rope above him does not stray.
class CHeroRopeAttracter final : public CRopeStepListener {
  public:
    void OnRopeStep(CRopePhysController& rope, float dt) override;
    CHeroRope* owner = nullptr;
    CRopePhysController* registeredWith = nullptr;
    float low = 0.0f;
    float high = 1.0f;
};

class CHeroRope {
  public:
    enum EFlags : uint32_t {
        kAtWall = 0x001,
        kHangRequested = 0x002,
        kLockedHold = 0x004,
        kWallTracking = 0x010,
        kAnchorChanged = 0x020,
        kSecondHandStick = 0x040,
        kHoldReleased = 0x100,
        kHoldAnchored = 0x200,
        // He has let go of a rope and that release is not over: the ropes offer only their rope-to-rope
        // jump catch. Kept across resets.
        kLetGo = 0x400,
        kRefDirOverride = 0x800,
        kSliding = 0x1000,
        kLinkAttached = 0x2000,
    };
    enum EAnchor : int32_t { kAnchorNone = 0, kAnchorLeftHand = 1, kAnchorRightHand = 2, kAnchorFeet = 3 };
    static constexpr float kTurnRate = 0.78539816f;  // pi / 4
    // Swinging lifts his body on the grip by this: the held link's point on the body lies that much below
    // his hand, so that his body's capsule passes over the floor he caught the rope from (his feet just
    // over it) instead of rubbing it at the bottom of each swing. The lift comes and goes at kHangLiftRate.
    static constexpr float kHangLift = 0.45f;
    static constexpr float kHangLiftRate = 2.0f;
    // The held link's point on the body for the lift now, the lift moved toward its goal by the frame.
    void UpdateGripTarget(float dt);
    static constexpr float kAnchorBlend = 0.3f;

    CHeroRope() {
        listener.owner = this;
        attracter.owner = this;
        attracter.active = 0;
    }
    ~CHeroRope() {
        UnregisterAttracter();
        UnregisterListener();
    }
    CHeroRope(const CHeroRope&) = delete;
    CHeroRope& operator=(const CHeroRope&) = delete;

    // Reads the "HeroRope" block of the hero's data (its first item); an absent block keeps the defaults.
    void Read(const oxXMBNode& heroNode);
    // Makes the body for the hero (his capsule, the read mass) and registers it with the physics manager,
    // out of the world; false (logged) when it cannot be made.
    bool CreateShapes(VoskarEntity& hero);
    // Gives everything up: the rope, the link, the body (a second start begins clean).
    void Shutdown();

    // Binds the controller to a rope entity ("EPOR"): its physics rope and zone set-up, its hero set-up's
    // gravity scale copied into the body. False (logged) for an entity that is not a rope.
    bool Bind(CEntity* ropeEntity);
    bool IsBound() const { return physRope != nullptr; }
    bool IsBoundTo(const CEntity* entity) const;
    // The hand of the mode (left 1, right 2, feet 3) takes the rope at the point nearest its bone: the held
    // link is placed there and the body follows the hero (`Attach` 2). False without a rope or a free link.
    bool Catch(int32_t anchorMode);
    // The same at a given ratio (clamped away from the ends).
    bool CatchAtRatio(int32_t anchorMode, float ratio);
    // Lets go of the held link (the hero leaves the rope's hero slot).
    void DetachLink();
    // Out of the rope: the link let go, the body released, unbound, state cleared but for kLetGo.
    void Reset();
    // He lets go of the rope he is bound to: kLetGo set, the rope remembered.
    void LetGo();
    // The ropes' question (a rope choosing its catch): whether the release is not over. It ends once he
    // has stood on the ground where the rope he let go of no longer passes its plain catch test for him
    // (he has walked or turned away from it) for kLetGoSettle of game time, or when that rope is gone.
    bool HasLetGo(CPhysRope& asking, bool onGround);
    // Records the new anchor (a blend of 0.3 s starts); an unchanged mode does nothing.
    void SetAnchor(int32_t anchorMode);
    // Anchors at a ratio (catching there when no link is held); the ratio's correction.
    float SetAnchorAt(int32_t anchorMode, float ratio, const Vec4& point);

    // The held link when it is active (placed on the rope).
    CRopeLink* HeldLink() const;
    // The held link's world point; the hero's position without one.
    Vec4 GetHoldPoint() const;
    // The hold point and the unit rope axis from it up to the pivot.
    void GetRopeFrame(Vec4& holdPoint, Vec4& axis) const;
    // The signed angle of the hold point from below the pivot in the vertical plane across the body's
    // reference facing (the plane the swing runs in).
    float GetSwingAngle() const;
    // a := the rope's length from the held link to the pivot, b := the straight distance; both 0 without.
    void GetSlack(float& alongRope, float& straight) const;
    // The pivot he swings about while he holds the rope; the rope's fixed link's world point otherwise.
    Vec4 GetPivot() const;
    Vec4 AnchorPivot() const;
    void TurnTo(const Vec4& direction, bool alsoReference);
    // Starts a slide along the rope: `distance` metres (its share of the rope's length, within [0, 1]) over
    // `duration`; nothing without an active held link.
    void StartSlide(float duration, float distance, float strength, float direction, bool flag);
    // Per-frame: the slide's timer and the wall contact the body reports.
    void Update(float dt);

    // ---- The hang (hero_rope_hang.cpp) ----
    // The pivot he swings about: the highest bend between his grip and the anchor where the rope lies on
    // an edge across his swing, else the anchor; followed at 5 m/s unless reset.
    void UpdatePivot(bool reset);
    // Before the rope body's step: the pivot and the wall contact (the frame he faces).
    void PreUpdate();
    // After it: the slide moves the grip, the grip time, the swing angle and the bottom of the swing.
    void PostUpdate(float dt);
    void UpdateSlide(float dt);
    // The distance and unit direction from the grip point up to the pivot.
    float GetPivotDistance() const;
    Vec4 GetPivotDirection() const;
    // The grip's ratio counted from the rope's end away from the anchor, less the link's offset up the body.
    float GetGripRatioFromAnchor() const;
    // The grip's ratio counted from the rope's end away from the anchor.
    float GripRatioFromFarEnd() const;
    // The grip's distance below the pivot along the rope, and its distance above the rope's free end (the
    // climb's limits: measured at the grip itself, as the link's offset is the hand's place on the body).
    float GripBelowPivot() const;
    float GripAboveEnd() const;
    // Moves the grip along the rope by `metres` (positive toward the anchor), kept within the end margins;
    // the distance actually moved.
    float MoveGrip(float metres);
    // The rope's chain length now (0 without a rope).
    float ChainLength() const;
    // The rope's end margin now.
    float EndMargin() const { return RopeEndMargin(ChainLength()); }
    // Builds the body's target frame facing `direction` (`RopeHeroFrame` with his grip, the pivot and the
    // catch bits) and gives the body that facing (and reference with `atCatch`).
    void UpdateHeroFrame(const Vec4& direction, bool atCatch);
    // The anchor link: the rope's other attached link (null without one).
    const CRopeLink* AnchorLink() const;
    // The pin he hangs from when the anchor link is tied to a loose body and a pinned particle holds the
    // rope on the grip's other side; null otherwise.
    const CRopeParticle* LoosePin() const;
    // +1 when the rope holds him up from higher ratios than his grip, else -1 (0 without an anchor).
    float HangDirection() const;
    // Chooses the hand nearer the pivot when the hand-choice flag is set.
    void ChooseNearestHand();
    // The listener in the held rope's first free break-observer slot (none free: logged once, left out).
    void RegisterListener();
    void UnregisterListener();
    // The attracter at the end of the held rope's step listeners; off it again.
    void RegisterAttracter();
    void UnregisterAttracter();

    CHeroRopeListener listener;
    CHeroRopeAttracter attracter;
    CRopePhysController* listenedRope = nullptr;
    bool listenerSlotsFullLogged = false;
    void UpdateHoldState();
    // The anchor bone's world point for a mode; the hero's grip point for a mode without a bone.
    Vec4 AnchorPoint(int32_t anchorMode) const;

    // What the rope moves read.
    CWeakRef boundRope;
    CPhysRope* physRope = nullptr;
    CWeakRef letGoRope;  // the rope he let go of while kLetGo is set
    // Game time since which he has stood out of that rope's plain catch (negative: he has not).
    float letGoAwaySince = -1.0f;
    static constexpr float kLetGoSettle = 0.5f;
    const CHeroRopeSetup* zoneSetup = nullptr;
    CHeroRopePhysController body;
    VoskarEntity* hero = nullptr;
    CRopeLink* link = nullptr;  // the rope's link the hand holds (null: none)
    uint32_t flags = 0;
    int32_t anchorMode = kAnchorNone;
    float anchorOffset = 0.0f;
    float anchorBlend = 0.0f;
    float hangFactor = 0.0f;
    float turnRate = kTurnRate;
    float holdRatio = -1.0f;
    float slideDuration = 0.0f;
    float slideElapsed = 0.0f;
    float slideRate = 0.0f;
    float slideStrength = 0.0f;
    float slideDirection = 0.0f;
    Vec4 referenceDirection{0, 0, 1, 0};
    // The hang: 1 while a hang move holds him (the hanging distances 0.9 + 0.45 x catch value).
    float catchValue = 0.0f;
    // The held link's point on his body as the catch fastened it (the body's frame, his hand standing).
    Vec4 gripTarget{0, 0, 0, 1};
    // The swing's lift of his body on the grip (0..1 of kHangLift) and where it is going.
    float hangLift = 0.0f;
    float hangLiftGoal = 0.0f;
    Vec4 pivot{0, 0, 0, 1};
    Vec4 previousPivot{0, 0, 0, 1};
    float pivotRatio = 0.0f;
    const void* pivotParticle = nullptr;
    bool pivotValid = false;
    float pivotContactAngle = 0.78539816f;
    // +1 when the anchor's ratio lies above the grip's, -1 below.
    float ropeDirection = 0.0f;
    float ropeAngle = 0.0f;
    float gripTime = 0.0f;
    float swingBottomHeight = 0.0f;
    Vec4 slideVelocity{0, 0, 0, 0};
    Vec4 wallPoint{0, 0, 0, 1};
    Vec4 wallNormal{0, 0, 0, 0};
    Vec4 landingPoint{0, 0, 0, 1};
    // "PhysicController": the body's capsule and mass.
    float bodyRadius = 0.3f;
    float bodyHeight = 1.2f;
    float bodyMass = 70.0f;
    bool read = false;
    bool registered = false;
};

// The one hero's rope controller (null before the hero is set up).
CHeroRope* TheHeroRope();
// Start-up: the hero's "HeroRope" read when his data loads, his body made when he is set up, everything
// given up when he goes.
void HeroRopeLoad(VoskarEntity& hero, const oxXMBNode& node);
void HeroRopeInstall(VoskarEntity& hero);
void HeroRopeRemove(VoskarEntity& hero);
