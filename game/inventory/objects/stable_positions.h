// The stable-positions state ("OEFP", `CObjectStablePositionsBehavior`): an object lying in the world, as in
// the static state, whose body is steered at every physics step towards one of a list of stable poses
// (a bottle comes to rest upright, a tool on a face). Each pose names an axis of the body and the aim frame
// that axis should match; within the pose's correction window the body's angular velocity is steered
// towards it. The step runs on the physics update of the object's body; Manage turns "a correction was
// applied" into the body's not-pushable flag. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/physics/controllers/phys_controller.h"
#include "game/hero/actions/handling_methods.h"
#include "game/inventory/objects/object_behaviors.h"

// One element of "StablePositions".
struct CStablePosition {
    // "ConditionForDeactivation": while it has conditions and they hold, the pose is ignored.
    CConditionsOR condition;
    uint64_t relatedBody = 0;          // "RelatedBody"; 0: the object's own body
    Quat aimRotation = kQuatIdentity;  // "_AimMatrix" / "Rot"
    Vec4 aimPosition = {0, 0, 0, 0};   // "_AimMatrix" / "Pos" (only the rotation steers)
    Mat44 aimMatrix = kMat44Identity;  // the aim frame against the body's rest orientation, built by Init
    int32_t axisToEnforce = 2;         // "AxisToEnforce": 0..2, above 2 the same axis reversed
    float axisSign = 1.0f;
    float minAngle = 6.0f * 0.017453292f;                // "MinAngleCorrected", read in degrees
    float maxAngle = 60.0f * 0.017453292f;               // "MaxAngleCorrected", read in degrees
    float maxCorrectionVelocity = 18.0f * 0.017453292f;  // "MaxCorrectionVelocity", degrees per second
    float damping = 0.9f;                                // "Damping"
    float minSmoothFactor = 0.01f;                       // "MinSmoothFactor"

    void Read(CResourceBank* owner, const oxXMBNode& node);
    // Whether the deactivation condition is in use and holds for the object.
    bool IsDeactivated(const CEntity* entity) const;
};

// Whether the pose applies to a body in world transform `body`: its angle to the target axis, and that
// axis, through the out values. It applies when its deactivation condition does not hold for `entity` and
// minAngle <= angle <= maxAngle.
bool EvaluateStablePosition(const CStablePosition& position, const Mat44& body, float& angle, Vec4& target,
                            const CEntity* entity = nullptr);

class CObjectStablePositionsBehavior : public CObjectStaticBehavior,
                                       public oxPhysUpdateHook,
                                       public oxPhysContactAction {
  public:
    static CBehaviorClassDesc s_ClassDesc;

    // The static state's keys, then "StablePositions".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    // The static state's Init; every position's related body (0: the object's) and aim frame.
    void Init() override;
    // The static state's Begin; an active body then runs this behaviour's step, and the body's
    // not-pushable flag is remembered.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    // The step leaves the body and its not-pushable flag is given back; then the static state's End.
    void End(CBehavior* next) override;
    // The static state's Manage; then, unless the flag was set before, the body is not pushable while a
    // correction is being applied.
    void Manage() override;
    bool CanBurn() const override { return true; }

    // The behaviour's own per-frame update stays as the static state has it; the physics step's is below.
    using CBehavior::Update;
    // Phase 0 of each physics step: the first pose that applies steers the body.
    void Update(oxPhysController* controller, uint32_t phase, const oxPhysStepInfo& step,
                uint32_t extra) override;
    // The body's contacts, once mixed, grip firmly and bounce little: friction 1.0 (256 in 8.8) and
    // restitution 26/128, so that a righted object settles where it was turned to.
    void OverrideContactProperties(oxPhysController* controller, kit::ContactProperties& properties) override;
    static constexpr uint16_t kContactFriction = 256;
    static constexpr uint8_t kContactRestitution = 26;

    std::vector<CStablePosition> positions;  // "StablePositions"
    uint8_t correctionApplied = 0;
    uint8_t restoreBodyFlag = 0;

  private:
    oxPhysController* hooked = nullptr;
    oxPhysController* acting = nullptr;  // the body whose contact action this behaviour is
};

// Registers "OEFP" (after "OSTA"). Once.
void RegisterStablePositionsBehaviorClass();
