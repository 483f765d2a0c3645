// The stand-in of the liquid surface entity (class "ELSF"): a pool, a tank, a flooded floor; it makes no
// splash. It reads its liquid resource
// ("liquidRsc", a bank object of kind 5668) and the liquid's keys, and puts a liquid surface controller
// over the resource's clusters into the game's physics world on the liquid layer. Bodies that dip into it
// float, are dragged and dent the surface; it logs which bodies enter and leave, and now and then the
// volume a body keeps under water. Each cluster is drawn by a water surface of the render library (made
// and dropped by "LSMS" messages to the water stage): every frame a registered surface learns whether its
// cluster is simulated, whether it is in the camera's view, and the cluster's heights.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/physics/liquid/liquid_surface.h"
#include "game/objects/entities/entity.h"
#include "game/resources/ref_lists.h"

class CPoolLiquidEntity;
class LiquidSurfaceCluster;
struct LiquidClusterGrid;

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
    // Feeds each registered surface its cluster's state, view answer and heights.
    void ManageFrame() override;

    // One cluster's water surface (one reference held by the entity).
    struct Surface {
        LiquidSurfaceCluster* surface = nullptr;
        LiquidClusterGrid* grid = nullptr;
    };

    uint64_t liquidResource = 0;
    ResourceRefList liquidMaterial;  // "LiquidMaterial": the first bound material dresses the surfaces
    float tilingU = 1.0f;            // "TilingU"
    float tilingV = 1.0f;            // "TilingV"
    std::vector<Surface> surfaces;

  private:
    // Its controller into the physics world and its surfaces into the water stage (once).
    void SetUp();
    void CreateSurfaces(LiquidSurfaceData& data);
    bool settingUp = false;  // Init has run and SetUp has not
    LiquidSurfaceParams params;
    std::unique_ptr<CLiquidSurfacePhysController> liquid;
};

// Registers "ELSF" (start-up, with the other entity classes).
void RegisterLiquidSurfaceClasses();

// A frame's feed of one surface from its cluster: flat unless the switch is on and the cluster moves, the
// view test's answer, the heights when simulated. True when fed (see FeedLiquidSurfaceCluster).
bool FeedWaterSurface(LiquidSurfaceCluster& surface, const LiquidClusterGrid& grid, bool dynamicWater,
                      bool inView);
