// The scene and position-map sources on a real render scene: the deferred pipeline's first position map
// and the scene's render target reach the sources' outputs.
#include <gtest/gtest.h>

#include "engine/render/core/textures/texture.h"
#include "engine/render/pipelines/deferred/deferred.h"
#include "engine/render/pipelines/meta/metapipeline.h"
#include "engine/render/pipelines/meta/scenepipeline.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/postfx/catalogue.h"
#include "engine/render/scene/scene.h"
#include "tests/engine/render/postfx/postfx_fixture.h"

using namespace postfxtest;

namespace {

namespace code = oxGfxPostFxTypeCode;

TEST_F(PostFxTest, PositionAndSceneSourcesReadTheScene) {
    // Starting the fixture has already pointed both hooks at the functions that read a scene; the
    // sources below depend on them.
    ASSERT_EQ(g_GfxPostFxPositionMap, &oxGfxPostFxScenePositionMap);
    ASSERT_EQ(g_GfxPostFxSceneTargets, &oxGfxPostFxSceneTargetTextures);
    auto* meta = new oxGfxMetaPipeline;
    auto* deferred = new oxGfxGenericPipelineDeferred;
    deferred->SetDevice(&wrapper);
    meta->AddPipeline(deferred);
    oxGfxScene scene;
    scene.SetPipeline(new oxGfxSceneMetaPipeline(meta));
    oxGfxViewContext view;
    view.viewport.width = kWidth;
    view.viewport.height = kHeight;
    // The position map can be read once PreRender has run. The matching PostRender comes after the
    // last read of it.
    ASSERT_EQ(deferred->PreRender(view), 0u);
    ASSERT_NE(deferred->PositionMap(0), nullptr);

    oxGfxPostFxShader* position = Create(code::kSourcePosition);
    oxGfxPostFxShader* sceneSource = Create(code::kSourceScene);
    // Without a scene both fail.
    manager->BeginFrame();
    EXPECT_EQ(position->Update(context), 1u);
    EXPECT_EQ(sceneSource->Update(context), 1u);

    // The scenes are written straight into the parameters, and both effects have already failed
    // once. Invalidate and a new frame make the next Update work afresh instead of resting on that
    // result.
    position->FindParam("Scene")->value.scene = &scene;
    sceneSource->FindParam("Scene")->value.scene = &scene;
    scene.renderTarget = g_GfxRenderTargetManager->MainTarget();
    position->Invalidate();
    sceneSource->Invalidate();
    manager->BeginFrame();
    EXPECT_EQ(position->Update(context), 0u);
    // The outputs hand on the very same texture objects; nothing is copied to another target.
    EXPECT_EQ(position->GetOutput(0)->texture, deferred->PositionMap(0)->Texture());
    EXPECT_EQ(sceneSource->Update(context), 0u);
    EXPECT_EQ(sceneSource->GetOutput(0)->texture, g_GfxRenderTargetManager->MainTarget()->Texture());

    // A scene without a deferred pipeline publishes no map.
    EXPECT_EQ(oxGfxPostFxScenePositionMap(nullptr), nullptr);
    oxGfxScene plain;
    // This scene does have a meta pipeline, but one with no deferred pipeline in it.
    plain.SetPipeline(new oxGfxSceneMetaPipeline);
    EXPECT_EQ(oxGfxPostFxScenePositionMap(&plain), nullptr);
    deferred->PostRender(view);
    // The main target belongs to the target manager and was set without a reference, so it is
    // taken out before the scene is destroyed.
    scene.renderTarget = nullptr;
}

}  // namespace
