/*
 * Fills a fixed array of rows from the game data and answers lookups by linear search, so the
 * first matching row wins. A reader object hands the game data to the one shared manager and
 * empties it on release. A new read replaces the earlier rows.
 */
#include "game/physics/data/surface_materials.h"

#include <cmath>

#include "engine/physics/oxphys.h"
#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/resources/global_game_data.h"

void CSurfaceMaterialManager::Read(const oxXMBNode& gameData) {
    count_ = 0;
    const oxXMBNode list = gameData.GetChildByName("SurfaceMaterials");
    const int32_t n = static_cast<int32_t>(list.GetArraySize());
    for (int32_t i = 0; i < n; ++i) {
        const oxXMBNode item = list.GetArrayItem(i);
        Row row;
        row.material = XmbReadInt(item, "Material", 0);
        row.surfaceId = XmbReadInt(item, "SurfaceId", -1);
        row.friction = XmbReadFloat(item, "fFriction", 1.0f);
        // The isfinite test catches NaN, which compares false with "< 0" and would pass the sign
        // test alone.
        if (!std::isfinite(row.friction) || row.friction < 0) {
            g_oxPhys.Error("Surface materials: row %d's friction is no number of 0 or more: left out\n", i);
            continue;
        }
        // Rows refused above take no place, so a longer list can still yield 64 good rows.
        if (count_ == kMaxRows) {
            g_oxPhys.Error("Surface materials: more than %d rows: row %d on are left out\n", kMaxRows, i);
            break;
        }
        rows_[count_++] = row;
    }
}

int32_t CSurfaceMaterialManager::GetSurfaceId(int32_t material) const {
    for (int i = 0; i < count_; ++i)
        if (rows_[i].material == material) return rows_[i].surfaceId;
    return -1;
}

float CSurfaceMaterialManager::GetFriction(int32_t surfaceId) const {
    // GetSurfaceId returns -1 for an unknown material, and a row without a "SurfaceId" holds -1
    // too; without this test such a row would lend its friction.
    if (surfaceId < 0) return 1.0f;
    for (int i = 0; i < count_; ++i)
        if (rows_[i].surfaceId == surfaceId) return rows_[i].friction;
    return 1.0f;
}

CSurfaceMaterialManager& SurfaceMaterials() {
    static CSurfaceMaterialManager manager;
    return manager;
}

namespace {

class CSurfaceMaterialReader : public IGameDataAudioRoutings {
  public:
    void Read(CResourceBank* owner, const oxXMBNode& gameData) override {
        (void)owner;
        SurfaceMaterials().Read(gameData);
    }
    void Init(CResourceBank* owner) override { (void)owner; }
    void Deinit() override {}
    void Release() override { SurfaceMaterials().Clear(); }
};

CSurfaceMaterialReader s_reader;

}  // namespace

void InstallSurfaceMaterialReader() {
    ZORVA_ASSERT_MAIN_THREAD();
    SurfaceMaterials().Clear();
    SetGameDataSurfaceMaterials(&s_reader);
}
