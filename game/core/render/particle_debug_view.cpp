/*
 * Installs DrawRun as the particle library's debug hook, which turns each submitted record into
 * debug lines and a sphere. Start and stop change the library's switch and hook together.
 */
#include "game/core/render/particle_debug_view.h"

#include <algorithm>
#include <atomic>

#include "engine/fx/particles/prt_manager.h"
#include "engine/render/scene/particle_submit.h"
#include "game/core/debug/debug_draw.h"
#include "game/core/startup/log_channels.h"

namespace {

constexpr uint32_t kParticleColour = 0xFF00FFFFu;  // yellow, in the debug palette's order
constexpr uint32_t kSphereColour = 0xFFFFFF00u;    // cyan

std::atomic<bool> s_Announced{false};

// With w at 1 the matrix's translation applies too.
Vec4 ToWorld(const float p[3], const Mat44& matrix) {
    return Vec4MulMat44(Vec4{p[0], p[1], p[2], 1.0f}, matrix);
}

// Main thread, from the particle library's submission.
void DrawRun(const oxGfxParticleDrawRecord& record) {
    for (int32_t i = 0; i < record.count; ++i) {
        const oxGfxParticle& particle = record.vertices[i];
        const Vec4 centre = ToWorld(particle.position, record.rendererMatrix);
        // Half the larger side: 0.4 by 0.2 gives 0.2, a cross 0.4 long. The floor of 0.01 keeps
        // zero-sized particles visible.
        const float half = std::max(std::max(particle.width, particle.height) * 0.5f, 0.01f);
        for (int axis = 0; axis < 3; ++axis) {
            // Added after the transform, so the arms follow the world axes whatever the renderer's
            // rotation.
            const Vec4 offset{axis == 0 ? half : 0.0f, axis == 1 ? half : 0.0f, axis == 2 ? half : 0.0f,
                              0.0f};
            DrawDebugLine(Vec4SubXYZ(centre, offset), Vec4AddXYZ(centre, offset), kParticleColour);
        }
    }
    DrawDebugSphere(ToWorld(record.centre, record.rendererMatrix), kSphereColour, record.radius);
    // The exchange returns the old value, so only the first run after a start logs, with that
    // run's count.
    if (!s_Announced.exchange(true))
        g_GameLogChannel.Message(
            "Particle debug view: %d particles drawn with their system's bounding sphere\n", record.count);
}

}  // namespace

void StartParticleDebugView(bool on) {
    s_Announced = false;
    oxParticlesManager::debugDraw = on ? 1 : 0;
    oxParticlesManager::debugDrawHook = on ? &DrawRun : nullptr;
}

void StopParticleDebugView() {
    oxParticlesManager::debugDraw = 0;
    oxParticlesManager::debugDrawHook = nullptr;
}
