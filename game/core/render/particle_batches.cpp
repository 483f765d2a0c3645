/*
 * Makes one display-list batch, announces its list to the scene and registers it for the particle
 * writers' layout C; stopping withdraws the registration before freeing the batch.
 */
#include "game/core/render/particle_batches.h"

#include <utility>

#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/displaylists/particlewriters.h"
#include "engine/render/scene/scene.h"
#include "game/core/startup/log_channels.h"

namespace {
CGenericDisplayList* s_ParticleBatch = nullptr;
}  // namespace

void StartParticleBatches(oxGfxScene* scene) {
    oxGfxGenericDisplayListManager* manager = oxGfxGenericDisplayListManager::Existing();
    oxGfxSceneManager* scenes = g_GfxSceneManager;
    // A second start while the batch exists does nothing, so the first one is not leaked.
    if (s_ParticleBatch || !manager || manager->Maximum() == 0 || !scene || !scenes) return;
    // The writers' generic layout (position, texture coordinate, colour, corner offset), which they use for
    // every render mode other than the two half-float ones.
    s_ParticleBatch = new CGenericDisplayList(*manager, BatchLayout::D);
    s_ParticleBatch->Create();
    // A refusal is only logged: the batch is still registered below.
    if (scenes->ExpectDisplayList(scene, s_ParticleBatch->Request()) != 0)
        g_GameLogChannel.Error("Particles: the 3-D scene cannot take their display list\n");
    oxGfxSetParticleBatch(oxGfxParticleLayout::C, s_ParticleBatch);
}

void StopParticleBatches() {
    if (CGenericDisplayList* batch = std::exchange(s_ParticleBatch, nullptr)) {
        // Clears the slot only while it holds this batch, so one registered there since stays in
        // place.
        if (oxGfxParticleBatch(oxGfxParticleLayout::C) == batch)
            oxGfxSetParticleBatch(oxGfxParticleLayout::C, nullptr);
        delete batch;
    }
}
