// The rope swing move "HRPD" (`CHeroRopeSwingBehavior`): the hero hangs from the rope and swings with it
// as a pendulum. The body of his rope physics swings freely with the rope; the held jump action pumps it
// with a force against his facing, and a phase that follows the swing (0 the bottom moving forward, 1 the
// front end, 2 the bottom moving back, 3 the back end) picks the four swing states and the twelve blend
// weights "$_MainBlendSwing1".."12". His feet on a wall, or the stick forward or back, hand him to the wall
// move "HRPB"; so does the swing dying down once the jump action is let go. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/hero/rope/hero_rope_behavior.h"

class CHeroRopeSwingBehavior final : public CHeroRopeBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    enum EState : int32_t {
        kSwingBottomForward = 8,
        kSwingFrontEnd = 9,
        kSwingBottomBack = 10,
        kSwingBackEnd = 11,
        kStateCount = 12,
    };
    static constexpr int32_t kBlendCount = 12;
    // The wall move's requests: hang against the wall, hang free, climb up, get down.
    static constexpr int32_t kRequestHangWall = 0x1c;
    static constexpr int32_t kRequestHangFree = 0x1d;
    static constexpr int32_t kRequestClimbUp = 0x1e;
    static constexpr int32_t kRequestGetDown = 0x1f;
    // The pump blend rises at this rate while the jump action is held and falls at the other.
    static constexpr float kPumpBlendRise = 2.0f;
    static constexpr float kPumpBlendFall = 1.4285714f;
    // The amplitude blend moves toward its goal at this rate.
    static constexpr float kAmplitudeBlendRate = 0.5f;
    static constexpr float kLogPeriod = 0.25f;

    // ---- The swing's arithmetic (pure) ----
    // The quadrant of the swing from the forward speed v and the swing angle s (positive in front).
    static int32_t Quadrant(float v, float s);
    // f(x, b): 0 when x >= b, 1 when x <= 0, else 1 - x / b.
    static float QuadrantFraction(float x, float b);
    // The phase the swing's state points to, in [0, 4): from the swing angle s, the forward speed v, the
    // last half swing's extreme angle and the speed at the last crossing of the vertical.
    static float TargetPhase(float s, float v, float extremeAngle, float crossingSpeed);
    // One frame of the phase toward a target: it never runs backwards, across 0 only by finishing the cycle,
    // at one phase unit a second.
    static float StepPhase(float phase, float target, float dt);
    struct Sector {
        int32_t sector = 0;
        float fraction = 0.0f;
        int32_t state = kSwingBottomForward;
        int32_t next = kSwingFrontEnd;
    };
    static Sector SectorOf(float phase);
    // The twelve weights of a frame: the sector's rows blended by the amplitude blend a and the pump blend k.
    static void BlendWeights(const Sector& sector, float a, float k, float (&out)[kBlendCount]);
    // The amplitude blend's goal at an amplitude speed (1 from 3 m/s).
    static float AmplitudeGoal(float amplitudeSpeed);
    static float StepPumpBlend(float k, bool jumpHeld, float dt);
    // The pump's force: against the forward axis, by the rope's pump strength, gravity scale and the mass.
    static Vec4 PumpForce(const Vec4& forward, float pumpStrength, float gravityScale, float mass);
    static const char* BlendName(int32_t index);

    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void EnterState(int32_t state, int32_t previous) override;
    void Manage() override;
    void OnSequenceEnd(bool interrupted) override;
    void ResetSwing();

    // The signed angle of the grip below the pivot in the vertical plane of his facing (positive in front).
    float ForwardSwingAngle() const;
    // His rope physics' forward axis: his horizontal facing.
    Vec4 ForwardAxis() const;

    float phase = 0.0f;
    float previousPhase = 0.0f;
    float forwardSpeed = 0.0f;
    float previousForwardSpeed = 0.0f;
    float crossingSpeed = 0.0f;
    float extremeAngle = 0.0f;
    float previousAngle = 0.0f;
    float amplitudeSpeed = 0.0f;
    float amplitudeBlend = 0.0f;
    float pumpTime = 0.0f;
    float pumpBlend = 0.0f;
    float savedRopeDamping = 0.0f;
    bool ropeDampingSaved = false;
    float weights[kBlendCount] = {};
    float logTimer = 0.0f;
    // How long the swing has been still with the jump action let go.
    float restTime = 0.0f;

  private:
    void UpdatePhase();
    void UpdateSwing(float dt);
    void UpdateAmplitude(float dt);
    void PlaceHero();
    void LogSwing() const;
};

// Registers "HRPD" (once).
void RegisterHeroRopeSwingMove();
