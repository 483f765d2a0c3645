// "HHDH" (`CHeroHeavyObjectBehavior`): the handled-object behaviour the hero runs for heavy objects. Every
// state is the handled object's; the heavy one changes the lift (the throw state, whose outcome is decided
// on entry: only a stable-positions object "OEFP" can be lifted), defers the launch of an object he fails to
// lift by two frames and then sets it down before him, pushes the held body on a "HeavyPush" custom message,
// and keeps root motion off the hero while he takes the object. "HLHT" is the same class under its own code.
// Main thread.
#pragma once

#include <cstdint>

#include "game/hero/handled/handled_object.h"

class CParamString;

// A launch put off by a few frames: armed with a body, it fires when its countdown reaches 0 on a frame.
struct CDeferredLaunch {
    static constexpr int32_t kFrames = 2;
    int32_t countdown = -1;
    oxPhysController* body = nullptr;
    uint64_t key = 0;
    Vec4 velocity = kVec4Zero;

    bool Pending() const { return countdown >= 0; }
    // A second deferral before the first fired replaces it and starts the count again. Nothing without a
    // body. Key 0 names the body's root part.
    void Defer(const Vec4& launchVelocity, oxPhysController* launched, uint64_t bodyKey);
    // One frame: true when the launch is due now. The countdown always moves on, so it ends at -1.
    bool Tick();
    void Cancel() { countdown = -1, body = nullptr; }
};

// What a "HeavyPush" message asks: the point ("OffX", "OffY", "OffZ") and the direction (+z turned by "Yaw"
// and "Pitch" in degrees, times "Intens" when given) in the hero's frame. A value that is present but not a
// finite number reads as 0.
struct CHeavyPush {
    Vec4 point = {0, 0, 0, 1};
    Vec4 direction = {0, 0, 1, 0};
};
CHeavyPush ReadHeavyPush(const CParamString& params);

// The animation-graph hash of the lift's outcome: "HERO_HDL_LIFT_WILL_SUCCEED" for an object whose static
// behaviour is "OEFP", else "HERO_HDL_LIFT_WILL_FAIL".
bool HeavyLiftSucceeds(const CEntity* object);
uint64_t HeavyLiftOutcomeHash(bool succeeds);

// Where the heavy take wants the held body: the rotation of grip · Gi · takeTarget (the object keeps its
// place relative to the grip from the grab frame on) and the translation of gripInPelvis · pelvis · hero.
Mat44 HeavyTakeTarget(const Mat44& grip, const Mat44& inverseGrab, const Mat44& takeTarget,
                      const Mat44& gripInPelvis, const Mat44& pelvis, const Mat44& hero);
// The take's ratio of the grab moment: the grab time (hundredths of a second) over the length; the take
// aligns while it lies above the layer's normalised time.
float HeavyTakeGrabRatio(int32_t grabHundredths, float length);

class CHeroHeavyObjectBehavior : public CHeroHandledObjectBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;

    void Init() override;
    // The grip bone's model matrix and the grip relative to "PELVIS", then the handled object's update.
    void Update() override;
    // A launch still deferred is given up.
    void End(CBehavior* next) override;
    void OnStateChanged(int32_t previous, int32_t current) override;
    void EnterState(int32_t next, int32_t old) override;
    void LeaveState(int32_t old, int32_t next) override;
    void Manage() override;
    int32_t OnMsgCustom(CEntity* sender, CMsgEntCustom& message) override;
    void ApplyRootMotion() override;
    // The heavy take: until the take's grab moment the hero is aligned with the object; from it on the
    // held body is driven by velocities onto the grip (its translation the grip measured in the pelvis).
    // Without a take animation the body is put at once into the grip of the "Root" animation's first
    // frame. When the hand layer ends, the root action starts.
    void UpdateTake() override;
    // The grip matrices of this frame (bone 0 for a bone the skeleton lacks).
    void UpdateGripMatrices();
    void LaunchBody(const Vec4& velocity, oxPhysController* body, uint64_t key) override;
    // Clears "$_CanLiftSucceed" (no outcome outside a lift), then the handled object's durations.
    void ComputeActionDurations() override;
    // After a deferred launch the body is set down 0.25 above and 2.0 ahead of where it was.
    virtual bool PlacesAfterDeferredLaunch() const { return true; }
    // The heavy take drives the held body itself.
    virtual bool SteersHeldBody() const { return true; }
    // The deferred launch fires now: the velocity, then the placement in the hero's frame.
    void FireDeferredLaunch();

    bool liftWillFail = true;
    CDeferredLaunch deferred;
    // Model-space grip bone, the grip in the pelvis's frame, and the object's frame the take aims at
    // (the held object's world matrix until the grab moment).
    Mat44 gripMatrix = kMat44Identity;
    Mat44 gripInPelvis = kMat44Identity;
    Mat44 takeTargetFrame = kMat44Identity;
    Mat44 gripAtGrab = kMat44Identity;
    // Where the last frame of the drive wanted the body.
    Vec4 lastGripTarget = {0, 0, 0, 1};
    // How the last take frame placed the body: 0 not yet, 1 aligning, 2 driven to the grip, 3 snapped.
    int32_t takePhase = 0;
};

// Registers "HHDH" and "HLHT" (after "HHDL").
void RegisterHeroHeavyObjectBehaviors();
extern CBehaviorClassDesc g_HeavyClassHLHT;
