/*
 * Passes a prepared run of particles to the writers through a temporary descriptor that points
 * into the record, whose stored system and sphere it first refreshes.
 */
#include "engine/render/scene/particle_submit.h"

void SubmitParticleDrawRecord(oxGfxParticleDrawRecord* record, void* second) {
    // The count is signed, so refusing zero and below here also keeps a negative one from becoming
    // huge in the unsigned cast below.
    if (!record || record->count <= 0 || !second || !record->renderer || !record->material) return;
    oxGfxParticleSystem& system = record->system;
    system.material = record->material;
    system.hasMaterial = 1;
    system.local = record->rendererMatrix;
    system.worldReady = 0;  // the writers take the renderer matrix again each frame
    oxGfxParticleDrawDescriptor descriptor;
    descriptor.system = &system;
    for (int a = 0; a < 3; ++a)
        record->sphere.centre[a] = record->centre[a];
    record->sphere.radius = record->radius;
    descriptor.emitter = &record->sphere;
    descriptor.count = static_cast<uint32_t>(record->count);
    descriptor.particles = record->vertices;
    descriptor.flatQuads = record->orientation;
    descriptor.perCornerColours = record->perCornerColours;
    descriptor.word = record->word;
    const oxGfxParticleDrawSettings settings;  // the generic layout
    DrawParticleGeometry(&descriptor, &settings);
}
