// "OSTK": an inventory object stuck where it struck. A thrown taped object enters it from its flight
// ("OALH"), which first hands it the contact (StickTo). The object is then carried by what it struck: a
// rigid body that belongs to an entity (found behind the contact by a short ray, else the struck body
// itself); when there is none, it keeps its placement in the world frame. It blends from where it struck
// into its stuck placement (state 1), then follows its target (state 0) until the stick ends: after
// "MaxStickTime" (0 or less: never), or when the target entity is disabled or gone. It then goes back to
// its static behaviour and falls away with the target body's velocities. While stuck its body is driven
// (keyframed), on collision layer 12, and does not collide with the target. Main thread only.
#pragma once

#include <cstdint>

#include "engine/physics/queries/phys_query.h"
#include "game/inventory/objects/inventory_object.h"
#include "game/inventory/objects/object_behaviors.h"

class CObjectStickyBehavior : public CObjectBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    static constexpr int32_t kStateStuck = 0, kStateBlending = 1;
    // The layer of the stuck body and the filter of the surface ray.
    static constexpr uint32_t kStuckLayer = 12, kSurfaceFilter = 15;

    // The base's keys, then "MaxStickTime" (0), "BlendStickTime" (0.3), "RaycastLength" (0.3) and
    // "Actionable"; the blend rate follows at once.
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    // The body's layer kept; no velocity, driven, layer 12, no collisions with the target entity.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    // Collisions with the target back, the body dynamic on its own layer again, woken and given the target
    // body's velocities (none without a target body).
    void End(CBehavior* next) override;
    void EnterState(int32_t state, int32_t previous) override;
    void Manage() override;
    bool CanBurn() const override { return false; }

    // Where the stick holds: the target body and the object's placement in its frame, from the contact the
    // flight ended on; the object's present world matrix is where the blend starts.
    void StickTo(const CInventoryObject::CContact& impact);
    // The target's frame: its body's matrix, or the identity without one.
    Mat44 TargetFrame() const;
    // Whether the target still holds the object: no target (the world) always does; an entity that is
    // disabled, parked or dead does not.
    bool TargetHolds() const;
    // 1 / blendTime above 0.001 s, else 0 (a snap).
    static float BlendRateFor(float blendTime);

    // ---- What the behaviour asks of the world (tests replace it)
    // The first body a ray meets under the surface filter (not the object's own); false for none.
    virtual bool CastForBody(const Vec4& from, const Vec4& direction, float length,
                             CPhysicsHitOwner& out) const;

    float maxStickTime = 0.0f;           // "MaxStickTime"
    float blendStickTime = 0.3f;         // "BlendStickTime"
    float raycastLength = 0.3f;          // "RaycastLength"
    CHeroActionOffer* action = nullptr;  // "Actionable"; null when absent
    float blendRate = 0.0f;
    float blend = 0.0f;

    CInventoryObject::CContact impact;
    oxPhysController* bodyTarget = nullptr;
    CEntity* targetEntity = nullptr;
    Mat44 localPlacement = kMat44Identity;
    Mat44 startPlacement = kMat44Identity;
    uint32_t savedLayer = 0;
    bool collisionsOff = false;
    bool hasStick = false;
};

// Registers "OSTK". Once.
void RegisterStickyBehaviorClass();
