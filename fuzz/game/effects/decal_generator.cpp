// Fuzzes the reader of the decal generators: any data tree read as a generator entity's node ("DecalSplats",
// "DecalBursts" and kin). A generator that is kept casts rays its lengths can make: its lengths, angle and
// flow are finite and within a level's reach, whatever the tree holds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/object_data_fuzz.h"
#include "game/effects/decals/decal_generator.h"

namespace {

void CheckUsable(float value) {
    if (!(std::fabs(value) <= 1e6f)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image;
    zorva::fuzz::ArenaBanks banks;
    const oxXMBNode tree = zorva::fuzz::TreeOf(image, data, size);
    CDecalGeneratorEntity entity;
    entity.Load(nullptr, tree);
    if (const CDecalGenerator* generator = entity.generator) {
        CheckUsable(generator->distMaxRaycast);
        if (const auto* radial = dynamic_cast<const CDecalGeneratorRadial*>(generator))
            CheckUsable(radial->angle);
        if (const auto* flow = dynamic_cast<const CDecalGeneratorFlow*>(generator)) {
            CheckUsable(flow->flow);
            CheckUsable(flow->distMaxToAttachAtSkid);
        }
    }
    entity.ClearRuntime();
    return 0;
}
