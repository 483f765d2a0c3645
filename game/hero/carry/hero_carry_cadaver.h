// The body drag of the hero's main layer: "HHMC" (`CHeroCarryCadaverBehavior`) drags the body of a
// character (a ragdoll) by an arm (kind 11) or by the feet (kind 12). The held limbs are tied by ragdoll
// joints to the world, whose side of each joint follows the hero's hand targets "IK_target_R" (and
// "IK_target_L" for the feet) every physics step, so that the physics pulls the limbs along while the rest
// of the body trails. The hero walks round the body's pivot, pulls it away from himself and keeps facing it;
// an input towards the body only turns him to it (state 7). Its controller is the drag's own
// (`CCarryPhysControllerC`). Main thread, except `CarryStep`, which the controller calls from the world's
// step.
#pragma once

#include <cstdint>
#include <vector>

#include "game/hero/carry/hero_carry.h"

class CActorEntity;
class CCarryPhysControllerC;
class CHandlingMethod;
class CRagDollHitZones;
class oxPhysControllerPureDyn;
namespace kit {
class Body;
class Constraint;
}  // namespace kit

// The two ragdoll joints of a drag: the arm hold uses only the second.
struct CCadaverHolds {
    kit::Constraint* first = nullptr;
    kit::Constraint* second = nullptr;
};

// One ragdoll body's own values, kept to be given back to that body.
struct CCadaverBodyValues {
    kit::Body* body = nullptr;  // a reference is held while kept
    float linear = 0.0f;
    float angular = 0.0f;
};

// What a drag moves this step: whether the hero moves at all, his speed along his facing and his turn
// rate about the body.
struct CCadaverMoves {
    bool moves = false;
    float linear = 0.0f;
    float angular = 0.0f;
};

class CHeroCarryCadaverBehavior : public CHeroCarryBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    enum : int32_t { kTowardBody = 7, kCadaverStateCount = 8 };
    static constexpr int32_t kByArm = 11;
    static constexpr int32_t kByFeet = 12;
    static constexpr float kHoldLinearDamping = 0.7f;
    static constexpr float kHoldAngularDamping = 0.5f;
    static constexpr float kFrozenMaxLinear = 5.0f;
    static constexpr float kFrozenMaxAngular = kPi;

    ~CHeroCarryCadaverBehavior() override;
    // The animation component's read, then the drag's controller, activated.
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override { InitWithController(); }
    // The holds let go, then the family's Term with the controller.
    void Term() override;
    // The family's Begin (which links the hand: event 0), then the animation's cadaver handle ("ARM" or
    // "FOOT") and a dragged character's projection told to make no hits.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    // The projection's hits back, the holds the hand left let go, the controller handed back, the
    // handled-object layer dropped, then the family's End.
    void End(CBehavior* next) override;
    // Events 0 (holds, damping, the controller's listener on the body), 1 (undone), 7 (the body's speed
    // limited, the drag frozen) and 8 (given back), then the family's handling of every code.
    bool OnHandObjectEvent(uint32_t code, void* data) override;
    void CarryStep(const oxPhysStepInfo& step, uint32_t k, const Vec4& moveDirection,
                   float moveMagnitude) override;
    CCarryPhysController* GetController() const override { return controller; }
    CCarryPhysController* GetCarryController() const override { return controller; }
    const char* HeroStateName(int32_t state) const override;

    CCarryPhysControllerC* DragController() const;
    // The dragged entity (the controller's carried one) and its physics controller when it is a rigid-body
    // one; null otherwise.
    CEntity* Dragged() const;
    oxPhysControllerPureDyn* DraggedBodies() const;
    // Where the hero walks round: the calves' midpoint, the pivot bone's place, else the entity's position.
    Vec4 DragPivot() const;

    CCadaverHolds holds;
    uint8_t frozen = 0;
    uint8_t hasCalves = 0;
    int32_t armPivotBone = -1;
    int32_t footPivotBone = -1;
    // Each ragdoll body's own damping (held from event 0 to event 1) and speed limits (events 7 to 8).
    std::vector<CCadaverBodyValues> savedDamping;
    std::vector<CCadaverBodyValues> savedMaxVelocities;

  private:
    void Link();
    void Unlink();
    void SaveDamping(oxPhysControllerPureDyn& ragdoll);
    void RestoreDamping();
    void LimitVelocities(oxPhysControllerPureDyn& ragdoll);
    void RestoreVelocities();
};

// Whether the dragged character lies face up: the third axis of its facing bone ("SHOULDERS" for the arm,
// "HIPS" for the feet) in its current pose points upwards (the entity's own axis without the bone or a
// pose).
bool IsCarriedBodyFaceUp(const CEntity& dragged, const CHandlingMethod& method);
// The second joint on the method's HeldBody at the hold frame (turned half a turn about its own vertical
// axis when the body lies face down); nothing without that body.
void AttachArmHold(CCadaverHolds& holds, const CEntity& dragged, const CHandlingMethod& method,
                   oxPhysControllerPureDyn& ragdoll, const Mat44& holdFrame);
// The first joint on HeldBody at the left frame and the second on HeldBody2 at the right one; face down the
// frames swap and each turns half a turn. Nothing when either body is missing.
void AttachFootHolds(CCadaverHolds& holds, const CEntity& dragged, const CHandlingMethod& method,
                     oxPhysControllerPureDyn& ragdoll, uint64_t heldBody, uint64_t heldBody2,
                     const Mat44& leftFrame, const Mat44& rightFrame);
// A ragdoll joint between the body and the world's fixed body at the world frame (pivot row 3, twist axis
// row 0, plane axis row 1): twist and cone within 5 degrees, plane within a quarter turn, priority 1, out of
// the world. Null without a body.
kit::Constraint* CreateCadaverHold(kit::Body* body, const Mat44& frame);
void RemoveHoldsFromWorld(CCadaverHolds& holds);
void ReleaseHolds(CCadaverHolds& holds);
// The world side of the first (second) joint placed at the frame.
void SetHoldAnchor(CCadaverHolds& holds, const Mat44& frame);
void SetHoldAnchor2(CCadaverHolds& holds, const Mat44& frame);
// The joints that wait for their body join its world, then follow the hero's hand targets.
void FollowBothHandTargets(CHeroCarryCadaverBehavior& behavior);
void FollowRightHandTarget(CHeroCarryCadaverBehavior& behavior);
// The hero's bone of that name in the world with unit axes (bone 0 when his skeleton lacks it).
Mat44 HeroHandTargetFrame(const VoskarEntity& hero, const char* bone);
// The drag's split of the input between walking and turning round the body, with the speed of the walk
// (the handler's LinVelocityFWD) and the distance to the body; an input towards the body moves nothing.
CCadaverMoves SplitDragTurn(const Vec4& inputDirection, const Mat44& heroFrame, float distance, float speed);
// The same for the angle from the hero's facing to the input, 0..2 pi (positive on his right): within 45
// degrees of the body nothing moves; straight away he pulls at the speed; square to it he walks round it at
// speed / distance; between, shares of both. A share that would push the body is dropped.
CCadaverMoves SplitDragAngle(float theta, float distance, float speed);
// The hit zones of a dragged character whose running behaviour is a projection that has not finished.
CRagDollHitZones* DraggedProjectionHits(CEntity* dragged);
