#include "game/core/render/render_postfx.h"

#include <cstdint>

#include "engine/render/postfx/catalogue.h"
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
}
