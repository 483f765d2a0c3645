// "EPUS" (`CPushZoneEntity`): a level entity that pushes the free-moving bodies inside a zone each physics
// step, along a fixed direction (a wind, a current) or radially away from the zone's vertical axis. All the
// work is its physics controller's (a `CPushZoneController` on the pusher layer); the entity joins no
// update list. Scripts switch it through `IScriptPusher`: activating puts the controller in the physics
// world, deactivating takes it out. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/platform/math/mathlib.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/physics/entities/push_zone_controller.h"

class CZone;

class CPushZoneEntity final : public CEntity, public IScriptPusher {
  public:
    static CEntityClassDesc s_ClassDesc;  // "EPUS"
    static constexpr uint32_t kPusherLayer = 10;
    static constexpr uint32_t kControllerKind = 3;

    CPushZoneEntity() = default;
    ~CPushZoneEntity() override;

    // The entity's keys; the controller made (kind 3) with its kit objects, marked registered, owned by the
    // entity on the pusher layer; then the six push keys.
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The entity's Init; the zone looked up by its id (none for id 0 or an unknown id).
    void Init() override;
    // The controller out of the world and the physics manager, the zone forgotten, then the entity's Term.
    void Term() override;
    // The zone's box and placement and the push handed to the controller, then the entity's Enable (which
    // activates it when its chapter lets it in); the entity joins no update list.
    void Enable() override;
    // The entity's activation, each time the current chapter lets it in: the controller joins the physics
    // world. A copy valid in one chapter only is let in when that chapter starts, after its Enable.
    void Activate() override;
    // The controller leaves the physics world, then the entity's deactivation.
    void Deactivate() override;
    // The entity's Reset; no update list.
    void Reset() override;
    // A push zone's controller whatever the kind.
    oxPhysController* CreatePhysicsController(uint32_t kind) override;

    void ActivatePusher() override;
    void DeactivatePusher() override;

    // The unit push direction of a rotation: the rotated z axis, negated; zero for (about) the identity.
    static Vec4 PushDirectionOf(const Quat& rotation);
    // Hands the zone's geometry (when there is one) and the push parameters to the controller.
    void ConfigureController();

    CPushZoneController* Controller() const { return controller_.get(); }

    uint64_t zoneId = 0;                 // "Push_Zone"
    const CZone* zone = nullptr;         // found at Init
    Quat pushRotation = kQuatIdentity;   // "PushQuat_Hidden"
    float pushForce = 0.0f;              // "Push_Force"
    bool radial = false;                 // "Push_Radialy"
    bool massDependent = true;           // "Mass_Dependant"
    bool clearVelocityOnRemove = false;  // "Clear_Velocity_On_Remove"

  private:
    void EnterWorld();
    void LeaveWorld();
    std::unique_ptr<CPushZoneController> controller_;
    bool registered_ = false;
};

// Registers "EPUS" (start-up, with the other entity classes).
void RegisterPushZoneClasses();
