#include "game/core/stand_ins/particle_stand_in.h"

#include <atomic>
#include <cmath>
#include <utility>

#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/displaylists/particlewriters.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/pipelines/particles.h"
#include "engine/render/scene/scene.h"
#include "game/core/startup/log_channels.h"

namespace {

// Where the sprites rise: a column over the demo object, its bounds a sphere about its middle.
constexpr float kEmitterCentre[3] = {0.45f, 0.85f, 0.35f};
constexpr float kEmitterRadius = 0.55f;
// The sprites move a fixed step each game frame, not with the clock, so that a given frame's picture is
// the same on every run and every machine.
constexpr float kRiseFrames = 90.0f;  // from the bottom of the column to its top
constexpr float kRiseHeight = 0.8f;
constexpr float kSpriteSize = 0.16f;

struct StandInEmitter {
    CGenericDisplayList* batch = nullptr;
    oxGfxParticleSystem system;
    oxGfxParticleEmitter emitter;
    oxGfxParticle particles[kStandInParticleCount] = {};
    unsigned framesWritten = 0;
};

StandInEmitter* s_StandInEmitter = nullptr;
std::atomic<oxGfxMaterial*> s_StandInMaterial{nullptr};

}  // namespace

// Particle i of n in game frame `frame`: evenly spaced along the rise, turning about the column, fading out
// at the top.
void PlaceStandInParticle(oxGfxParticle& p, unsigned i, unsigned frame) {
    const float rise = float(frame % unsigned(kRiseFrames)) / kRiseFrames;
    const float phase = std::fmod(rise + float(i) / float(kStandInParticleCount), 1.0f);
    const float angle = 6.2831853f * (phase + float(i) * 0.37f);
    p.position[0] = kEmitterCentre[0] + 0.18f * std::cos(angle);
    p.position[1] = kEmitterCentre[1] - 0.5f * kRiseHeight + phase * kRiseHeight;
    p.position[2] = kEmitterCentre[2] + 0.18f * std::sin(angle);
    p.visibility = 1.0f;
    p.width = p.height = kSpriteSize * (1.0f + phase);
    const uint8_t alpha = static_cast<uint8_t>(255.0f * (1.0f - phase));
    const uint8_t colour[4] = {255, static_cast<uint8_t>(150 + 80 * phase), 40, alpha};
    for (auto& corner : p.coloursA)
        for (int c = 0; c < 4; ++c)
            corner[c] = colour[c];
    const float uv[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    for (int k = 0; k < 4; ++k) {
        p.texCoords[k][0] = uv[k][0];
        p.texCoords[k][1] = uv[k][1];
    }
}

void StartStandInParticles(oxGfxScene* scene) {
    oxGfxGenericDisplayListManager* manager = oxGfxGenericDisplayListManager::Existing();
    oxGfxSceneManager* scenes = g_GfxSceneManager;
    if (s_StandInEmitter || !manager || manager->Maximum() == 0 || !scene || !scenes) return;
    auto* emitter = new StandInEmitter;
    // The writers' generic layout (position, texture coordinate, colour, corner offset), which the
    // writers use for every render mode other than the two half-float ones.
    emitter->batch = new CGenericDisplayList(*manager, BatchLayout::D);
    emitter->batch->Create();
    if (scenes->ExpectDisplayList(scene, emitter->batch->Request()) != 0)
        g_GameLogChannel.Error("Stand-in particles: the 3-D scene cannot take their display list\n");
    oxGfxSetParticleBatch(oxGfxParticleLayout::C, emitter->batch);
    for (int a = 0; a < 3; ++a)
        emitter->emitter.centre[a] = kEmitterCentre[a];
    emitter->emitter.radius = kEmitterRadius;
    s_StandInEmitter = emitter;
}

void OfferStandInParticleMaterial(oxGfxResource* resource) {
    if (!resource || !resource->IsA(oxGfxMaterial::kType)) return;
    auto* material = static_cast<oxGfxMaterial*>(resource);
    if (!oxGfxGenericPipelineParticles::IsSpriteShader(material->shaderName)) return;
    material->AddRef();
    oxGfxMaterial* none = nullptr;
    if (!s_StandInMaterial.compare_exchange_strong(none, material)) ReleaseGfxResource(material);
}

void ReleaseStandInParticleMaterial() {
    if (oxGfxMaterial* material = s_StandInMaterial.exchange(nullptr)) ReleaseGfxResource(material);
}

void DrawStandInParticles() {
    StandInEmitter* emitter = s_StandInEmitter;
    oxGfxMaterial* material = s_StandInMaterial.load(std::memory_order_acquire);
    if (!emitter || !material || !emitter->batch->Enabled()) return;
    // The frames the game has handed to the render thread so far: the same count for the same frame on
    // every run, however long the banks took to load.
    oxGfxSceneManager* scenes = g_GfxSceneManager;
    const unsigned frame = scenes ? scenes->GameCounter() : emitter->framesWritten;
    for (unsigned i = 0; i < kStandInParticleCount; ++i)
        PlaceStandInParticle(emitter->particles[i], i, frame);
    emitter->system.material = material;
    emitter->system.worldReady = 0;  // the writers take the system's matrix again each frame
    oxGfxParticleDrawDescriptor descriptor;
    descriptor.system = &emitter->system;
    descriptor.emitter = &emitter->emitter;
    descriptor.count = kStandInParticleCount;
    descriptor.particles = emitter->particles;
    const oxGfxParticleDrawSettings settings;  // billboards of the generic layout
    DrawParticleGeometry(&descriptor, &settings);
    if (emitter->framesWritten++ == 0)
        g_GameLogChannel.Message("Stand-in particles: %u sprites written for the 3-D scene every frame\n",
                                 kStandInParticleCount);
}

void StopStandInParticles() {
    if (StandInEmitter* emitter = std::exchange(s_StandInEmitter, nullptr)) {
        if (oxGfxParticleBatch(oxGfxParticleLayout::C) == emitter->batch)
            oxGfxSetParticleBatch(oxGfxParticleLayout::C, nullptr);
        delete emitter->batch;
        delete emitter;
    }
    ReleaseStandInParticleMaterial();
}
