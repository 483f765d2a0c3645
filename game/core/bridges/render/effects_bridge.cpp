/*
 * Starts and ends the effect library for the game and ties particle drawing to the 3-D scene's
 * camera. The render context holds two callbacks that look the camera up when called, so a changed
 * camera needs no new setup.
 */
#include "game/core/bridges/render/effects_bridge.h"

#include <cstring>

#include "engine/fx/effects/fx_host.h"
#include "engine/fx/effects/fx_library.h"
#include "engine/fx/fx_binding.h"
#include "engine/fx/oxfx.h"
#include "engine/render/scene/camera.h"
#include "game/core/render/render_scenes.h"
#include "game/core/startup/startup.h"
#include "game/effects/fx_resource_manager.h"

namespace {

// The 3-D scene's camera as the game last set it.
void SceneViewMatrix(float* matrix) {
    if (const oxGfxCamera* camera = Game3DViewCamera())
        std::memcpy(matrix, &camera->view, sizeof(float) * 16);
}

void SceneProjection(float* matrix, float* scaleB, float* scaleA) {
    // Without a camera the matrix is left untouched, but both scales are still set to 1.
    if (const oxGfxCamera* camera = Game3DViewCamera())
        std::memcpy(matrix, &camera->projection, sizeof(float) * 16);
    *scaleA = *scaleB = 1.0f;
}

}  // namespace

void SetupParticleRenderContext() {
    oxFxRenderContext& rc = oxFxLib::DefaultRenderContext();
    rc.view = Game3DScene();
    rc.drawCallback = 0;
    rc.viewProvider = &SceneViewMatrix;
    rc.projectionProvider = &SceneProjection;
}

void StartEffectPools() {
    // If the pools do not start, nothing below is installed.
    if (!g_GameApp.effects.Start(g_GameConfig.Fx)) return;
    SetFxLibrary(&EffectLibraryBinding());
    StartFxResourceManager();
    SetupParticleRenderContext();
}

void StopEffectPools() {
    // The library's users go before its pools, and the default context is reset so that it keeps
    // no scene.
    StopFxResourceManager();
    SetFxLibrary(nullptr);
    oxFxLib::DefaultRenderContext() = oxFxRenderContext{};
    g_GameApp.effects.Stop();
    g_oxFx.Term();
    g_GameApp.effects.Release();
}
