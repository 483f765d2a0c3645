// The stand-in of the liquid surface entity (class "ELSF"): a pool, a tank, a flooded floor; it draws and
// splashes nothing. It reads its liquid resource
// ("liquidRsc", a bank object of kind 5668) and the liquid's keys, and puts a liquid surface controller
// over the resource's clusters into the game's physics world on the liquid layer. Bodies that dip into it
// float, are dragged and dent the surface; it logs which bodies enter and leave, and now and then the
// volume a body keeps under water.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/physics/liquid/liquid_surface.h"
#include "game/objects/entities/entity.h"

class CPoolLiquidEntity;

// The game's liquid surface controller: its immersion reports become log lines of its entity.
class CLiquidSurfacePhysController final : public oxPhysControllerLiquidSurface {
  public:
    void NotifyImmersion(uint32_t kind, ImmersedBody& record) override;
    CPoolLiquidEntity* entity = nullptr;
    uint32_t insideReports = 0;
};

class CPoolLiquidEntity : public CEntity {
  public:
    static CEntityClassDesc s_ClassDesc;
    static constexpr uint32_t kLiquidLayer = 13;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Term() override;

    uint64_t liquidResource = 0;
    LiquidSurfaceParams params;
    std::unique_ptr<CLiquidSurfacePhysController> liquid;
};

// Registers "ELSF" (start-up, with the other entity classes).
void RegisterLiquidSurfaceClasses();
