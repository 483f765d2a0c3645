/*
 * Holds the scene interface that game code reaches through DisplayScene; SetDisplayScene swaps it,
 * and a stub that returns null and ignores messages fills in, so the pointer is never null.
 */
#include "engine/render/scene/display/display_model.h"

namespace {

class StubDisplayScene final : public IDisplayScene {
  public:
    IDisplayModel* AcquireModelInstance(void*) override { return nullptr; }
    void PostSceneAdd(IDisplayModel*, void*) override {}
    void PostSceneMessage(uint32_t, IDisplayModel*, IDisplayInstance*) override {}
    void PostShadowMessage(uint32_t, IDisplayModel*) override {}
    void ReleaseModelInstance(IDisplayModel*) override {}
};

StubDisplayScene g_StubScene;
IDisplayScene* g_Scene = &g_StubScene;

}  // namespace

IDisplayScene& DisplayScene() {
    return *g_Scene;
}

void SetDisplayScene(IDisplayScene* scene) {
    g_Scene = scene ? scene : &g_StubScene;
}
