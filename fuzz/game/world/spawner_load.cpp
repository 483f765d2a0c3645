// Fuzzes the spawners' reader: any data tree read as an "EHSM" and an "EESM" entity (the pool and spawn
// point arrays, distances, config word, NbHandlerNearHero, ExternalConstraint); every value read must lie
// inside the input or in bank memory, and the spawners must come apart cleanly.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/object_data_fuzz.h"
#include "game/world/spawners/actor_pool_spawner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image;
    zorva::fuzz::ArenaBanks banks;
    const oxXMBNode tree = zorva::fuzz::TreeOf(image, data, size);
    volatile float sink = 0.0f;
    {
        CHeroProximitySpawner near;
        near.Load(nullptr, tree);
        sink = sink + near.minSpawnDistanceSq + near.maxSpawnDistanceSq + float(near.handlersNearHero);
        for (uint32_t i = 0; i < near.poolSize; ++i)
            sink = sink + float(near.pool[i].id & 0xff) + float(near.pool[i].enabled);
        for (uint32_t i = 0; i < near.spawnPointCount; ++i)
            sink = sink + float(near.spawnPoints[i].id & 0xff);
        near.ClearRuntime();
    }
    {
        CConstraintSpawner constrained;
        constrained.Load(nullptr, tree);
        sink = sink + float(constrained.externalConstraintId & 0xff) + float(constrained.config);
        constrained.ClearRuntime();
    }
    return 0;
}
