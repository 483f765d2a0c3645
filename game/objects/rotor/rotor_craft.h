// Rotor craft ("AOHE", `CRotorCraft`): an actor whose main and rear rotor nodes spin at their rates, and
// its path-follow behaviour ("AHFP", `CRotorCraftFollowPath`): state 0 flies the craft in a straight line
// onto the path's closest point over "TimeToJoin" seconds, banking into the flight and turning towards it;
// state 1 follows the path from there and, at a clamped path's end, sends `CMsgEntPathFinished` to the
// craft every update. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/weak_ref.h"

class CAnimPath;
class oxXMBNode;

// The craft's flight and rotor tuning, read with its own keys. Angles in degrees, rates per second.
struct CRotorLookParams {
    void Read(const oxXMBNode& node);

    float AngleClippingMaxVelocity = 5.0f;  // forward speed at which the tilt is largest
    float AngleMaxValue = 30.0f;            // the largest tilt
    float TurnVelocity = 90.0f;             // turn rate towards the flight's direction
    float LookUpVelocity = 30.0f;           // rate of change of the tilt
    float RotorUpVelocity = 900.0f;
    uint64_t RotorUp = 0;  // the main rotor's node
    float RotorRearVelocity = 800.0f;
    uint64_t RotorRear = 0;  // the rear rotor's node
};

class CRotorCraft final : public CActorEntity {
  public:
    static CEntityClassDesc s_ClassDesc;  // "AOHE"

    // The actor's keys, then the look parameters from the same node.
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The actor's components, then the rotors.
    void Manage() override;

    // Both rotors turn by their rates over dt; a found node takes the rotation about its Y axis at its
    // loaded translation, and the model's hierarchy is brought up to date.
    void UpdateRotors(float dt);
    // The rotor's node: the actor's sub-instance table, else its model's sub-objects; null without one.
    oxGfxNode* FindRotorNode(uint64_t id) const;
    // The angle about Y (degrees, 0 to 360) the node's own matrix turns it by; -1 without the node.
    float RotorNodeAngle(uint64_t id) const;

    CRotorLookParams look;
    float rotorUpAngle = 0.0f;    // degrees, 0 to 360
    float rotorRearAngle = 0.0f;  // degrees, 0 to 360
    float logClock = 0.0f;        // "LogRopes": seconds since the last position line
};

// angle + speed x dt brought back into [0, 360]; a value that is not finite restarts at 0.
float AdvanceRotorAngle(float angle, float speed, float dt);

// The behaviour's keys.
struct CPathFollowParams {
    void Read(const oxXMBNode& node);

    float StartTime = 0.0f;      // where the following phase starts on the path without a join
    int32_t JoinPathBefore = 0;  // not 0: the craft first flies onto the path
    float TimeToJoin = 5.0f;     // seconds of the flight onto the path
    uint64_t PathToFollow = 0;
    uint64_t ForceLookDirectionTo = 0;  // an entity, resolved at Init and kept
};

// Where the behaviour stands on its path: the path (reset when its bank goes), the time the following
// phase starts from and the current path time.
struct CRotorPathCursor {
    CAnimPath* Path() const { return static_cast<CAnimPath*>(path.value); }

    CWeakRef path;
    float timeBase = 0.0f;
    float time = 0.0f;
};

class CRotorCraftFollowPath final : public CAnimGraphComponent {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // "AHFP"
    static constexpr int32_t kJoin = 0;
    static constexpr int32_t kFollow = 1;

    ~CRotorCraftFollowPath() override;
    // The actor behaviour's keys, then the path-follow keys.
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The path and the look-at entity resolved; the cursor at StartTime.
    void Init() override;
    void Term() override;
    // The cursor back at its time base; a physics body of type 0 activated; with JoinPathBefore the join
    // runs from the craft's place and rotation to the path's closest point, the following phase then
    // starting there.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    // While running: the join or the path gives the craft's frame; past a clamped path's end the craft is
    // told each update.
    void Manage() override;

    CPathFollowParams params;
    CAnimPath* path = nullptr;
    CEntity* lookAt = nullptr;
    CRotorPathCursor cursor;
    Vec4 joinStartPosition = {0.0f, 0.0f, 0.0f, 1.0f};
    Quat joinStartRotation = {0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 joinTargetPosition = {0.0f, 0.0f, 0.0f, 1.0f};
    Quat joinTargetRotation = {0.0f, 0.0f, 0.0f, 1.0f};
    bool endLogged = false;  // the path's end is logged once a Begin
};

// The cursor at `time`; true (ended) without a path or at and past a clamped path's end.
bool AdvancePathTime(CRotorCraftFollowPath& behavior, float time);
// The path's frame at the cursor's time (wrapped, through the path's placement); without a path the
// identity frame. `direction` (may be null) takes the path's direction, (0, 0, 1, 0) without a path.
bool EvaluatePathCursor(const CRotorPathCursor& cursor, Mat44& frame, Vec4* direction = nullptr);
// True once elapsed is past TimeToJoin; else the frame on the straight line from the join start to its
// target at elapsed / TimeToJoin, looking along the flight with the world up.
bool JoinStep(CRotorCraftFollowPath& behavior, float elapsed, Vec4& direction, Mat44& frame);
// A level frame turned from the craft's heading towards the flight's (at TurnVelocity), pitched by the
// tilt (which moves at LookUpVelocity towards the share of AngleMaxValue the forward speed asks: nose
// down going forward), at frameIn's translation.
void ComputeBankedFrame(CRotorCraftFollowPath& behavior, const Vec4& direction, const Mat44& frameIn,
                        Mat44& frameOut);
// Over the join's first and last fifths the banked frame's rotation blends from the join start's and into
// the join target's; between, the banked frame.
void BlendJoinFrame(CRotorCraftFollowPath& behavior, const Mat44& pathFrame, const Mat44& bankedFrame,
                    Mat44& out);
// The craft's tilt in degrees: the angle of its Y axis from the world up, negative while its Z axis points
// above the horizontal.
float MeasuredTilt(const Mat44& world);

// Registers "AOHE" and "AHFP".
void RegisterRotorCraftClasses();
