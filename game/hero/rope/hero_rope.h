// The hero's rope controller: the rope he is bound to, the link his hand holds on it and the body that
// takes his place while he hangs there (`CHeroRopePhysController`). The rope moves reach the rope and the
// body through it. It reads the hero's "HeroRope" block ("PhysicController": the body's capsule and
// mass). Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/hero/rope/hero_rope_body.h"
#include "game/objects/weak_ref.h"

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
    static constexpr float kAnchorBlend = 0.3f;

    CHeroRope() = default;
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
    // The pivot: the rope's fixed link's world point.
    Vec4 GetPivot() const;
    void TurnTo(const Vec4& direction, bool alsoReference);
    // Starts a slide along the rope; nothing without an active held link.
    void StartSlide(float duration, float distance, float strength, float direction, bool flag);
    // Per-frame: the slide's timer and the wall contact the body reports.
    void Update(float dt);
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
    Mat44 heldLinkOrientation = kMat44Identity;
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
