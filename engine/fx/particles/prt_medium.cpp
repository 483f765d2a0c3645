/*
 * Keeps one shared empty medium, one default lighting block and a table from lighting mode to
 * batch function. Shading looks up the block's mode in that table for every run of records, while
 * media are reached through the slots of the system's render group.
 */
#include "engine/fx/particles/prt_medium.h"

#include "engine/fx/particles/prt_records.h"

namespace {

oxPrtMedium MakeEmptySmoke() {
    oxPrtMedium medium;
    medium.kind = kPrtMediumSmoke;
    return medium;
}

oxPrtMedium g_EmptySmoke = MakeEmptySmoke();
oxPrtLightingBody g_DefaultBody;
oxPrtLighting g_DefaultLighting = {&g_DefaultBody, {}};
std::atomic<oxPrtBatchFunction> g_BatchFunctions[kPrtLightingModes];

}  // namespace

// Every caller gets the same object, so a write through the pointer shows wherever it is used.
oxPrtMedium* PrtEmptySmokeMedium() {
    return &g_EmptySmoke;
}

oxPrtLighting* PrtDefaultLighting() {
    return &g_DefaultLighting;
}

void PrtSetBatchFunction(int32_t mode, oxPrtBatchFunction function) {
    if (mode < 0 || mode >= kPrtLightingModes) return;
    g_BatchFunctions[mode].store(function, std::memory_order_release);
}

oxPrtBatchFunction PrtBatchFunction(int32_t mode) {
    if (mode < 0 || mode >= kPrtLightingModes) return nullptr;
    // Pairs with the release store in PrtSetBatchFunction: whatever was written before registering
    // is visible to the thread that reads the function.
    return g_BatchFunctions[mode].load(std::memory_order_acquire);
}

void PrtShadeBatch(const oxPrtLighting* lighting, oxGfxParticle* records, int32_t count, const Vec4& camera,
                   const Mat44& toWorld) {
    if (!lighting || !lighting->body || !records || count <= 0) return;
    if (oxPrtBatchFunction function = PrtBatchFunction(lighting->body->mode))
        function(lighting->body->owner, records, count, camera, toWorld);
}

void PrtApplyMedia(const oxPrtRenderGroup& group, oxPrtParticle* particles, int32_t live,
                   const oxPrtSpace& space) {
    if (!particles) return;
    // The second slot's medium sees the particles as the first one left them.
    for (int32_t s = 0; s < group.slotCount && s < kPrtGroupSlots; ++s) {
        oxPrtMedium* medium = group.slots[s];
        if (!medium || !medium->enabled || !medium->callback) continue;
        for (int32_t i = 0; i < live; ++i)
            medium->callback(*medium, particles[i], space);
    }
}
