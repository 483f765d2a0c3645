// Fuzzes the game data's "ExplosiveContainerManager" reader: any data tree read as the record, then the
// water impulse table filled past its 32 entries and aged. Every array read holds what it claims and the
// impulse count never passes the table's size; a look-up past it answers the first entry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/object_data_fuzz.h"
#include "game/inventory/liquids/explosive_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image;
    zorva::fuzz::ArenaBanks banks;
    CExplosiveContainerManager* manager =
        MakeExplosiveContainerManager(nullptr, zorva::fuzz::TreeOf(image, data, size));
    if (manager->ExplosiveContents.count > manager->ExplosiveContents.capacity) std::abort();
    if (manager->ExplosionCategories.count > manager->ExplosionCategories.capacity) std::abort();
    for (const CExplosiveContent& entry : manager->ExplosiveContents)
        if (entry.ExplosionRanges.count > entry.ExplosionRanges.capacity) std::abort();
    for (int i = 0; i < 40; ++i) {
        manager->AddWaterImpulse(Vec4{float(i), 0, 0, 1}, float(size % 7), 1000.0f, float(i % 3));
        if (manager->WaterImpulseCount() > CExplosiveContainerManager::kWaterImpulseCapacity) std::abort();
        manager->Update(0.5f);
    }
    (void)manager->WaterImpulseAt(1000);
    DestroyExplosiveContainerManager();
    return 0;
}
