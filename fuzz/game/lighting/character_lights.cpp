// Fuzzes the reader of the character light manager's records: any data tree read as a
// "CharacterLightManager" item (its zone descriptions, their lights and blend times), bound against banks
// that hold no zone and no light, unbound and cleared. Whatever the tree holds, every description's blend
// rate is a finite rate of zero or more.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/object_data_fuzz.h"
#include "game/lighting/character_lights/character_lights.h"

namespace {

void CheckRate(const CCharacterLightZoneDesc& desc) {
    if (!(std::isfinite(desc.blendRate) && desc.blendRate >= 0.0f)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image;
    zorva::fuzz::ArenaBanks banks;
    const oxXMBNode tree = zorva::fuzz::TreeOf(image, data, size);
    CCharacterLightManager set;
    set.Load(nullptr, tree);
    for (int32_t i = 0; i < set.descCount; ++i)
        CheckRate(set.descs[i]);
    CheckRate(set.defaultDesc);
    set.Bind();
    set.Unbind();
    set.Clear();
    return 0;
}
