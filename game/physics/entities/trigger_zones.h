// The stand-in of the level props' trigger volumes: every zone of a bank whose name begins with "Trigger"
// gets a trigger volume over the zone's bounding box while its bank is in. It logs each body and each
// character that enters it ("Trigger <zone>: body of <entity> inside"), once per entry, and reacts to
// nothing else.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/physics/controllers/effector.h"
#include "game/physics/manager/physics_manager.h"

class CZone;
class CResourceBank;

// The collision layer of trigger volumes and push zones.
constexpr uint32_t kTriggerZoneLayer = 10;

class CTriggerZoneEffector final : public oxPhysControllerEffector {
  public:
    explicit CTriggerZoneEffector(const CZone& zone) : zone_(&zone) {}

    void OnCharacterInside(oxPhysController* character, const Vec4& point, const Vec4& normal,
                           float distance) override;
    void OnBodyInside(oxPhysController* body, uint64_t hash, const Vec4& point, const Vec4& normal,
                      float distance) override;

    // The volume test: a sphere (centre relative to the box's centre, radius w) against the box of the
    // effector's half extents. Touching or inside: the normal out of the box and the signed distance of
    // the sphere's surface from the box (negative inside); apart: no contact.
    static void BoxTest(oxPhysControllerEffector* effector, const kit::Vector4& sphere, kit::Vector4& out);

    const CZone& Zone() const { return *zone_; }

  private:
    const CZone* zone_;
};

// The zone's trigger volume on the trigger layer, in the world; null (logged) when the zone's box is empty
// or not finite.
std::unique_ptr<CTriggerZoneEffector> MakeTriggerVolume(const CZone& zone, kit::World* world);

// The trigger volumes of the banks that are in, made as a bank comes in and released before it goes.
class CTriggerZones final : public CPhysicsClusterBankListener {
  public:
    void OnClusterBankAdded(CResourceBank* bank) override;
    void OnClusterBankRemoved(CResourceBank* bank) override;
    // Releases every volume (the world may already be gone).
    void ReleaseAll();
    const std::vector<std::unique_ptr<CTriggerZoneEffector>>& Volumes() const { return volumes_; }

  private:
    void Release(CTriggerZoneEffector& volume);
    std::vector<std::unique_ptr<CTriggerZoneEffector>> volumes_;
};

extern CTriggerZones g_TriggerZones;

// Start-up: the trigger volumes hear of every bank that comes in or goes. Removal releases them all.
void InstallTriggerZones();
void RemoveTriggerZones();
