// Fuzzes the "HeightMap" record's reader: any data tree read as a height map, then asked for the ground
// material at points inside, on the edges of and far outside its box. The material grid's words must be
// read inside the array the tree holds, whatever width, height and word count it claims.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "fuzz/object_data_fuzz.h"
#include "game/world/visibility/height_maps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image;
    zorva::fuzz::ArenaBanks banks;
    const oxXMBNode tree = zorva::fuzz::TreeOf(image, data, size);
    CHeightMapRecord map;
    map.Load(nullptr, tree);
    map.mapClass = kHeightMapSector;
    const Aabb& box = map.keys.box;
    const float inf = std::numeric_limits<float>::infinity();
    const float xs[] = {box.min.x, box.max.x,    (box.min.x + box.max.x) * 0.5f, -1e30f, 1e30f, inf,
                        -inf,      std::nanf("")};
    const float zs[] = {box.min.z, box.max.z, (box.min.z + box.max.z) * 0.5f, -1e30f, 1e30f};
    for (float x : xs)
        for (float z : zs)
            if (GetMaterialAt(map, {x, 0, z, 1}) > 31) std::abort();
    map.Clear();
    return 0;
}
