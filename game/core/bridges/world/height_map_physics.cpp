#include "game/core/bridges/world/height_map_physics.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/render/core/heightmaps/heightmap.h"
#include "game/core/startup/log_channels.h"
#include "game/physics/data/body_bank.h"
#include "game/physics/manager/height_map_collision.h"
#include "game/physics/manager/physics_manager.h"
#include "game/world/visibility/height_maps.h"

namespace {

// The sectors' heights as the physics manager's sector records read them, kept until the sector goes.
class CHeightMapPhysics final : public IHeightMapPhysics {
  public:
    bool RegisterSector(CHeightMapRecord& map) override {
        oxGfxPCHeightmap* field = map.HeightField();
        if (!g_PhysicsManager.world || !field || !field->IsLoaded() || !field->SelectionGrid()) return false;
        const std::vector<uint8_t>& vertices = field->Vertices();
        if (vertices.size() < size_t{kGfxHmVertexCount} * kGfxHmVertexSize) return false;
        auto data = std::make_unique<CHeightMapSectorData>();
        data->sector = &map;
        data->origin = map.translation;
        data->cellSize = map.scale;
        // The render library's copy: a grid word, then the record's four halves in the machine's order, the
        // height the last of them. Its hidden patches are the sector's holes.
        data->samples = reinterpret_cast<const uint16_t*>(vertices.data() + 4) + 3;
        data->sampleStride = kGfxHmVertexSize / 2;
        data->bigEndian = false;
        data->blockFlags = field->SelectionGrid();
        data->min = map.keys.box.min;
        data->max = map.keys.box.max;
        g_PhysicsManager.ActivateSector(*data);
        g_GameLogChannel.Message("Height map %s: its sector collides\n", map.name);
        sectors_.push_back(std::move(data));
        return true;
    }

    void UnregisterSector(CHeightMapRecord& map) override {
        g_PhysicsManager.ReleaseSector(&map);
        sectors_.erase(std::remove_if(sectors_.begin(), sectors_.end(),
                                      [&](const auto& data) { return data->sector == &map; }),
                       sectors_.end());
    }

    void ReleaseAll() {
        for (const auto& data : sectors_)
            g_PhysicsManager.ReleaseSector(data->sector);
        sectors_.clear();
    }

  private:
    std::vector<std::unique_ptr<CHeightMapSectorData>> sectors_;
};

CHeightMapPhysics s_heightMapPhysics;

// The ground material under a point of a sector (its centre without a point).
uint32_t SectorMaterialAt(const void* sector, const Vec4* point) {
    const auto* map = static_cast<const CHeightMapRecord*>(sector);
    if (!map) return 0;
    const Aabb& box = map->keys.box;
    const Vec4 centre = {(box.min.x + box.max.x) * 0.5f, 0, (box.min.z + box.max.z) * 0.5f, 1};
    return GetMaterialAt(*map, point ? *point : centre);
}

// The bank that loaded a sector's record.
CResourceBank* SectorBank(const void* sector) {
    return static_cast<const CHeightMapRecord*>(sector)->bank;
}

}  // namespace

void InstallHeightMapPhysics() {
    g_HeightMapManager.SetPhysics(&s_heightMapPhysics);
    g_PhysicsManager.sectorMaterialAt = SectorMaterialAt;
    SetSectorBankLookUp(SectorBank);
}

void RemoveHeightMapPhysics() {
    g_HeightMapManager.SetPhysics(nullptr);
    g_PhysicsManager.sectorMaterialAt = nullptr;
    SetSectorBankLookUp(nullptr);
    s_heightMapPhysics.ReleaseAll();
}
