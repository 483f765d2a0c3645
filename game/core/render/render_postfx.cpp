#include "game/core/render/render_postfx.h"

#include <cstdint>

#include "engine/render/core/library/genericlib.h"
#include "engine/render/postfx/catalogue.h"
#include "engine/render/postfx/manager.h"
#include "game/core/bridges/render/scene_frame_bridge.h"
#include "game/postfx/scenefx/scene_fx.h"
#include "game/world/scene/scene_manager.h"

namespace {

// The pass the frame requests while no video setup drives the post effects: the tone-mapped bloom over
// the 3-D scene. Made at the first hand-over after the engine started (the scene exists by then) and made
// again when the table was reset since.
int32_t s_frameBloom = -1;

void RequestFrameBloom() {
    CSceneFXManager& table = g_SceneFXManager;
    if (!table.ActivationAllowed) return;
    CSceneFx* instance = table.Instance(s_frameBloom);
    if (!instance || instance->GetKind() != kSceneFxHdrBloom) {
        oxGfxScene* scene = g_SceneManager.Main3DScene();
        if (!scene) return;
        const int32_t kind = kSceneFxHdrBloom;
        s_frameBloom = table.CreateInstance(scene, kind);
    }
    table.EnableInstance(s_frameBloom);
}

// The frame clock the luminance adaptation reads while the render thread draws a frame: the frame's game
// time, taken at the hand-over, while the render thread waits.
float s_adaptationClock = 0.0f;
float AdaptationClock() {
    return s_adaptationClock;
}

void HandOverAdaptationClock() {
    if (g_GfxGenericLib) s_adaptationClock = g_GfxGenericLib->frameTime.gameTime;
    oxGfxPostFxManager* manager = g_GfxPostFxManager;
    if (oxGfxPostFxLuminance* luminance = manager ? manager->Luminance() : nullptr)
        luminance->clock = &AdaptationClock;
}

}  // namespace

void RegisterGamePostEffects() {
    oxGfxRegisterPostFxLibrary();
}

void UnregisterGamePostEffects() {
    oxGfxUnregisterPostFxLibrary();
}

void HandOverPostFxFrame() {
    RequestFrameBloom();
    g_SceneFXManager.SubmitFrame();
    HandOverAdaptationClock();
}
