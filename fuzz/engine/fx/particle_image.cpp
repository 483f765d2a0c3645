// Particle effect images: each input is checked as an image; one the checks accept is bound as an instance
// whose systems are given a spatial grid and a shape target, advanced 30 frames and drawn once, on the
// calling thread.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/fx/particles/prt_effect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint64_t> image(size / 8 + 2, 0);
    if (size) std::memcpy(image.data(), data, size);
    auto* bytes = reinterpret_cast<uint8_t*>(image.data());
    static_cast<void>(oxPrtEffect::EstimateCapacity(bytes, size, 1.0f));
    if (!ValidatePrtImage(bytes, size)) return 0;
    std::vector<uint64_t> copy = image;
    oxPrtEffect effect;
    if (!effect.Bind(reinterpret_cast<uint8_t*>(copy.data()), size, bytes)) return 0;
    const int32_t capacity = 64;
    std::vector<oxPrtParticle> particles(size_t(capacity) * 2);
    effect.SetParticleBuffer(particles.data(), capacity);
    oxPrtSpatialGrid grid;
    grid.origin[0] = grid.origin[1] = grid.origin[2] = -4.0f;
    grid.Resize(8);
    oxPrtShapeTarget target;
    for (int32_t s = 0; s < effect.SystemCount(); ++s) {
        effect.SetTargetObject(s, &grid);
        effect.SetTargetObject(s, &target);
    }
    oxPrtEffect::SetCurrent(&effect);
    for (int frame = 0; frame < 30; ++frame)
        effect.Update(1.0f / 30.0f);
    effect.DrawImmediate(oxPrtView{});
    oxPrtEffect::SetCurrent(nullptr);
    return 0;
}
