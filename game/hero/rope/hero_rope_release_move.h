// The rope release move "HRPF" (`CHeroRopeReleaseBehavior`): the hero jumps off the rope, out to one side
// (requests 23 and 24) or forward (25), and lands in his walking move. The side jumps let go of the grip at
// once and fly at a fixed sideways speed with the "vertical_speed" curve's rise and fall; the forward jump
// keeps the grip until the clip's "ReleaseRope" event while his rope body's velocity is blended onto the
// jump's goal, then he flies on with it. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/hero/rope/hero_rope_behavior.h"
#include "game/postfx/moving_curve.h"

class CHeroRopeReleaseBehavior final : public CHeroRopeBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    enum EState : int32_t {
        kSideJumpLeft = 8,
        kSideJumpLeftEnd = 9,
        kSideJumpRight = 10,
        kSideJumpRightEnd = 11,
        kForwardJump = 12,
        kStateCount = 13,
    };
    static constexpr float kSideSpeed = 3.5f;
    static constexpr float kSideUprightTime = 0.5f;
    static constexpr float kSidePushTime = 1.0f;
    static constexpr float kWallDistance = 0.4f;
    static constexpr float kForwardUprightTime = 0.2f;
    static constexpr float kForwardBlendTime = 0.3f;
    static constexpr float kForwardSpeed = 4.0f;
    static constexpr float kForwardRise = 2.0f;
    // Without a clip event the forward jump lets go of the grip this long into the jump.
    static constexpr float kReleaseFallback = 0.4f;
    // Let go, the flight ends once his body, having come down faster than this, is stopped by a floor,
    // or after kFlightLimit in any case.
    static constexpr float kLandingSpeed = 1.0f;
    static constexpr float kFlightLimit = 3.0f;

    // ---- The jump's arithmetic (pure) ----
    // Requests 23, 24 and 25 give states 8, 10 and 12; any other -1.
    static int32_t MapRequest(int32_t request);
    // The side jump's velocity: the direction at 3.5 x (1 - damping), the vertical speed added.
    static Vec4 SideVelocity(const Vec4& direction, float damping, float verticalSpeed);
    // The velocity along the wall normal that brings him to 0.4 m from the wall point (d = wall point -
    // his position): towards the wall when farther, away when nearer, none at 0.4 m or with no offset.
    static Vec4 WallPushAway(const Vec4& toWallPoint, const Vec4& wallNormal);
    // The side jump's direction from his body's first and second axes (y dropped, the second when the
    // first is vertical), negated for the other side.
    static Vec4 SideDirection(const Vec4& first, const Vec4& second, bool otherSide);
    // The forward jump's goal: his horizontal facing at 4 x (1 - damping), 2 m/s up.
    static Vec4 ForwardGoal(const Vec4& forward, float damping);
    // The forward jump's velocity t into it: from u onto the goal over 0.3 s.
    static Vec4 ForwardVelocity(const Vec4& u, const Vec4& goal, float t);

    // The base's keys, then the curves "vertical_speed" and "horizontal_speed".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void ClearRuntime() override;
    int32_t GetStartState(const int32_t* arguments) override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void EnterState(int32_t state, int32_t previous) override;
    void LeaveState(int32_t state, int32_t next) override;
    void Manage() override;
    void OnSequenceEnd(bool interrupted) override;
    int32_t OnMsgCustom(CEntity* sender, CMsgEntCustom& message) override;
    // The grip let go of the rope ("ReleaseRope"): his rope body flies on by itself.
    void ReleaseGrip();

    Vec4 jumpDirection{0, 0, 1, 0};
    Vec4 wallPushAway{0, 0, 0, 0};
    CMovingCurveGeneric verticalSpeed;
    CMovingCurveGeneric horizontalSpeed;
    bool gripReleased = false;
    bool descending = false;

  private:
    void UpdateSideJump(float dt);
    void UpdateForwardJump(float dt);
    // To the walking move with entry 14 (he falls), keeping the flight's velocity.
    void Land();
    // His figure on his rope body while it flies him.
    void PlaceHero();
    void LogRelease() const;
};

// Registers "HRPF" (once).
void RegisterHeroRopeReleaseMove();
