// Fuzzes the reader of the rain entities' records: any data tree read as a "Rain" item. Whatever the tree
// holds, the keys the rain keeps tilt and shade its drops with finite values: the tilt for any speed on
// foot, driving or in a cockpit, and the fade colour at any depth.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/object_data_fuzz.h"
#include "game/effects/rain/rain_entity.h"
#include "game/effects/rain/rain_param_block.h"

namespace {

void CheckFinite(float value) {
    if (!std::isfinite(value)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image;
    zorva::fuzz::ArenaBanks banks;
    const oxXMBNode tree = zorva::fuzz::TreeOf(image, data, size);
    CRainEntity rain;
    rain.classDesc = &CRainEntity::s_ClassDesc;
    rain.Load(nullptr, tree);
    for (float limit : {rain.angleWalking, rain.angleDriving, rain.angleCockpit})
        for (float speed : {-50.0f, 0.0f, 3.0f, 50.0f})
            for (bool driving : {false, true})
                CheckFinite(RainTiltAngle(speed, driving, limit));
    for (float depth : {0.0f, 0.5f * rain.fadeDepth, rain.fadeDepth, 1e6f}) {
        const Vec4 colour = RainFadeColour(rain.diffuseStart, rain.diffuseEnd, depth, rain.fadeDepth);
        for (float c : {colour.x, colour.y, colour.z, colour.w})
            CheckFinite(c);
    }
    rain.ClearRuntime();
    return 0;
}
