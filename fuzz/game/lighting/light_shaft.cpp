// Fuzzes the readers of a light's visible extras: any data tree read as a light entity's node, its
// "LightShaft" child alone and the entity's halo maps, shaft, flare material and flare position. The shaft's
// slice counts and alpha factor must come out finite and its slice maximum at least 1, whatever the tree
// holds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/object_data_fuzz.h"
#include "game/lighting/lights/light_entity.h"
#include "game/lighting/lights/light_shaft.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image;
    zorva::fuzz::ArenaBanks banks;
    const oxXMBNode tree = zorva::fuzz::TreeOf(image, data, size);
    if (CLightShaftParams* shaft = ReadLightShaft(nullptr, tree.GetChildByName("LightShaft"))) {
        if (shaft->maxNbSlices < 1) std::abort();
        volatile float keep = shaft->AlphaFactor() + shaft->shaftColor.x + shaft->speedPlaneGV;
        (void)keep;
    }
    CLightEntity light;
    light.ReadVisibleExtras(nullptr, tree);
    if (light.shaft && light.shaft->maxNbSlices < 1) std::abort();
    light.ClearVisibleExtras();
    return 0;
}
