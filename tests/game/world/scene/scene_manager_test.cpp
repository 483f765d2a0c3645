/*
 * Checks the set-up of the game's scenes, cameras, pipelines and default materials, and the
 * helpers around it: projections, the overlay fade, batch replies, resource counts, texture
 * matrices and shader parameters. The scene tests run on a live render library from the base
 * fixture and mostly start with Initialise, then compare the manager's record of what it asked for
 * with what the library's objects hold. Several values exist twice, as a game side and a render
 * side, and move across only at a hand-off, which the tests trigger by hand. The projection tests
 * need no library objects and fill in the view themselves.
 */
#include "game/world/scene/scene_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/initparams.h"
#include "engine/render/core/library/messages.h"
#include "engine/render/pipelines/deferred/deferred.h"
#include "engine/render/pipelines/fire/firepipeline.h"
#include "engine/render/pipelines/lightshaft.h"
#include "engine/render/pipelines/meta/metapipeline.h"
#include "engine/render/pipelines/meta/pipeline.h"
#include "engine/render/pipelines/meta/scenepipeline.h"
#include "engine/render/pipelines/multipass.h"
#include "engine/render/pipelines/particles.h"
#include "engine/render/pipelines/testpipeline.h"
#include "engine/render/scene/light.h"
#include "engine/render/scene/scene_fixture.h"
#include "engine/render/shaders/constants.h"
#include "game/core/config/game_config.h"
#include "game/effects/rain/rain_param_block.h"
#include "game/effects/water/water_sub_pipeline.h"
#include "game/lighting/gouraud/gouraud_sub_pipeline.h"
#include "game/postfx/screen/overlay_pipeline.h"
#include "game/postfx/screen/screen_fade_pipeline.h"
#include "game/ropes/render/rope_renderer.h"
#include "game/world/scene/scene_params.h"

namespace {

using scenetest::SceneLibraryTest;

// A scene pipeline that keeps what reaches it.
class RecordingPipeline final : public oxGfxScenePipeline {
  public:
    bool Initialised() const override { return true; }
    uint32_t Init() override { return 0; }
    uint32_t AddInstanceCustom(oxGfxInstance*) override { return 0; }
    uint32_t RemoveInstanceCustom(oxGfxInstance*) override { return 0; }
    // Accepts the list and returns 0; the batch test looks at the scene's own set of display lists
    // to see what arrived.
    uint32_t AddDisplayList(oxGfxResource*) override { return 0; }
    uint32_t Render(oxGfxScene&, uint32_t) override { return 0; }
    void Release() override {}
};

class SceneManagerTest : public SceneLibraryTest {
  protected:
    // The cameras come from this pool, so it has to be set before Initialise. The pool is declared
    // ahead of the manager and is therefore destroyed after it.
    SceneManagerTest() { manager.cameraPool = &pool; }
    // Runs while the base fixture's library is still up, since a derived destructor's body comes
    // first. It also runs after a set-up that failed or was not tried, so Terminate must cope with
    // a partly filled manager.
    ~SceneManagerTest() override { manager.Terminate(); }

    // Runs the queued messages as the render thread does at a frame's start.
    void RunMessages() {
        // The end-of-frame message closes what was posted before it, and Process then delivers the
        // queue on this thread.
        g_GfxMessageQueue->Post(kGfxMsgEndOfFrame);
        g_GfxMessageQueue->Process();
    }

    CGameConfig config;  // the defaults of CONF.INI
    oxGfxCameraPool pool;
    CSceneManager manager;
};

TEST_F(SceneManagerTest, TheSetUpGivesEachSceneItsBudgetsClearFlagsCameraAndPipeline) {
    // Set before Initialise, which copies the value into the 3-D scene's budgets.
    config.Streaming.StreamingInstanceTimeInGame = 0.004f;
    ASSERT_TRUE(manager.Initialise(config));
    const CSceneManager::SetupRecord& setup = manager.setup;
    // The rows follow the order of the scenes array below: tips, movies, 3-D, 2-D. The third row
    // keeps the f suffix because the setting is a float widened to double, and 0.004f is not equal
    // to 0.004 in an exact comparison.
    const double budgets[4][2] = {{0.001, 0.01}, {0.001, 0.01}, {0.004f, 0.004f}, {0.002, 0.002}};
    const uint32_t clearFlags[4] = {3, 0, 3, 0};
    oxGfxScene* scenes[4] = {manager.tipsScene, manager.moviesScene, manager.main3DScene, manager.scene2D};
    const char* names[4] = {"__3DTipsScene__", "__MoviesScene__", "__3DScene__", "__2DScene__"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        ASSERT_NE(scenes[i], nullptr);
        // The scene must be registered under its name, and the lookup must return the very pointer
        // that the manager keeps.
        EXPECT_EQ(g_GfxSceneManager->FindScene(names[i]), scenes[i]);
        // The record tells what the set-up asked for and the scene what it took; both are
        // compared, so a value lost on the way between them shows.
        EXPECT_EQ(setup.scenes[i].budgets[0], budgets[i][0]);
        EXPECT_EQ(setup.scenes[i].budgets[1], budgets[i][1]);
        EXPECT_EQ(scenes[i]->streamingBudget[0], budgets[i][0]);
        EXPECT_EQ(scenes[i]->streamingBudget[1], budgets[i][1]);
        EXPECT_EQ(setup.scenes[i].clearFlags, clearFlags[i]);
        EXPECT_EQ(scenes[i]->clearFlags, clearFlags[i]);
        EXPECT_NE(scenes[i]->Pipeline(), nullptr);
    }
    // Opaque black where a colour is set; the movies scene sets none.
    EXPECT_EQ(setup.scenes[2].clearColour, 0xFF000000u);
    EXPECT_FALSE(setup.scenes[1].clearColourSet);
    for (oxGfxScene* scene : {manager.tipsScene, manager.main3DScene, manager.scene2D})
        EXPECT_EQ(scene->clearColour, 0xFF000000u);
    // Compared with a newly made scene, so the test holds whatever the library's default colour
    // is.
    EXPECT_EQ(manager.moviesScene->clearColour, oxGfxScene().clearColour);
    EXPECT_EQ(manager.tipsScene->camera, manager.tipsCamera);
    EXPECT_EQ(manager.main3DScene->camera, manager.mainCamera);
    EXPECT_EQ(manager.moviesScene->camera, manager.camera2D);
    EXPECT_EQ(manager.scene2D->camera, manager.camera2D);
    EXPECT_EQ(manager.tipsScene->viewport.width, 256u);
    // The tips and movies scenes are switched off and the 3-D and 2-D scenes go to job mode, both taken
    // at the next hand-shake.
    const uint8_t active[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
        // The pending fields are read here because the live ones do not follow until the buffers
        // are swapped further down.
        EXPECT_EQ(scenes[i]->pendingActive, active[i]) << names[i];
        EXPECT_EQ(scenes[i]->pendingJobMode, active[i]) << names[i];
    }
    // Each scene has its view; the 3-D and 2-D scenes are linked to theirs.
    oxGfxInitParams* settings = GetGfxConfig();
    ASSERT_NE(settings, nullptr);
    for (int i = 0; i < 4; ++i) {
        const int32_t view = scenes[i]->viewSlot;
        ASSERT_GE(view, 0) << names[i];
        // The view's id is its slot number with the top bit set, so slot 2 has the id 0x80000002.
        EXPECT_EQ(settings->views[view].id, uint32_t(view) | 0x80000000u) << names[i];
        // No two scenes may share a slot; each is compared with the ones before it, which covers
        // every pair.
        for (int j = 0; j < i; ++j)
            EXPECT_NE(scenes[j]->viewSlot, view);
        // Indices 2 and 3 are the 3-D and the 2-D scene. For the other two both the scene's link
        // and the view's link must be null.
        const bool linked = i >= 2;
        EXPECT_EQ(scenes[i]->viewLink != nullptr, linked) << names[i];
        EXPECT_EQ(settings->views[view].link, static_cast<void*>(scenes[i]->viewLink)) << names[i];
        if (linked) {
            EXPECT_EQ(scenes[i]->viewLink->scene, scenes[i]);
        }
    }
    // This is the hand-shake: the pending switches become the live ones.
    g_GfxSceneManager->SwapSceneBuffers();
    EXPECT_EQ(manager.tipsScene->active, 0u);
    EXPECT_EQ(manager.main3DScene->jobMode, 1u);

    // Eight pipelines in the 3-D meta pipeline; the fire pipeline is the last one the effects read.
    EXPECT_EQ(setup.meta3DCount, 8u);
    ASSERT_NE(manager.lastAdded3D, nullptr);
    // The fire pipeline is reached through two bases, as a pipeline here and as a particle
    // renderer below. Each comparison casts to the base in question first, because the two base
    // pointers may differ in address.
    EXPECT_EQ(manager.lastAdded3D, static_cast<oxGfxPipeline*>(manager.firePipeline));
    EXPECT_STREQ(setup.lastAddedName, "Fire Pipeline");
    // It is also the particle library's renderer of the fire display modes.
    EXPECT_EQ(g_GfxFireParticleRenderer, static_cast<oxGfxFireParticleRenderer*>(manager.firePipeline));
    // The deferred pipeline's children in their drawing order: the instancing stage, the Gouraud stage, the
    // ropes, the decals and the water; the Gouraud stage serves that pipeline only.
    ASSERT_NE(manager.deferredPipeline, nullptr);
    // The fixed indices below depend on this count and on the order in which the children were
    // attached.
    ASSERT_EQ(manager.deferredPipeline->children.Count(), 5u);
    EXPECT_EQ(manager.deferredPipeline->children[1],
              static_cast<oxGfxSubPipeline*>(manager.gouraudSubPipeline));
    ASSERT_NE(manager.gouraudSubPipeline, nullptr);
    // Attaching works in both directions: the parent lists the child and the child lists its
    // parent. A single parent here means that no other pipeline draws this stage.
    ASSERT_EQ(manager.gouraudSubPipeline->parents.Count(), 1u);
    EXPECT_EQ(manager.gouraudSubPipeline->parents[0], manager.deferredPipeline);
    EXPECT_EQ(manager.deferredPipeline->children[2], static_cast<oxGfxSubPipeline*>(g_RopeRenderer));
    ASSERT_NE(g_RopeRenderer, nullptr);
    EXPECT_EQ(g_RopeRenderer->parents.Count(), 1u);
    EXPECT_EQ(manager.deferredPipeline->children[4],
              static_cast<oxGfxSubPipeline*>(manager.waterSubPipeline));
    // The light shafts and the fire draw in the 3-D scene only.
    for (oxGfxPipeline* filtered : {static_cast<oxGfxPipeline*>(manager.lightShaftPipeline),
                                    static_cast<oxGfxPipeline*>(manager.firePipeline)}) {
        // The filter list names the scenes in which the pipeline draws, so one entry limits it to
        // that scene.
        ASSERT_EQ(filtered->sceneFilter.Count(), 1u);
        EXPECT_EQ(filtered->sceneFilter[0], manager.main3DScene);
    }

    // The main camera of the default CONF.INI.
    EXPECT_FLOAT_EQ(setup.mainFov, 1.5707964f);
    // The field of view above is 90 degrees in radians, and this aspect is 16:9, or 1.7777778.
    EXPECT_FLOAT_EQ(setup.mainAspect, 1.7777778f);
    EXPECT_FLOAT_EQ(setup.mainNear, 0.01f);
    EXPECT_FLOAT_EQ(setup.mainFar, 800000.0f);
    EXPECT_EQ(pool.Current(), manager.mainCamera);
    // Square, like the 256 x 256 target that the tips scene draws into.
    EXPECT_FLOAT_EQ(manager.tipsCamera->aspect, 1.0f);
    EXPECT_EQ(manager.camera2D->projectionType, 1u);  // orthographic
    EXPECT_FLOAT_EQ(manager.camera2D->orthoWidth, 1.0f);
    // UsePipeAlpha is off by default: the test pipeline takes blended primitives.
    ASSERT_NE(manager.testPipeline, nullptr);
    EXPECT_EQ(manager.testPipeline->skipBlended, 0u);
    // Nor is the fill-rate limit on.
    EXPECT_EQ(manager.particlesPipeline->budgetFlag, 0u);
}

TEST_F(SceneManagerTest, ThePipelinesTakeTheirSwitchesFromTheConfiguration) {
    // The switches go into the configuration before Initialise, because the pipelines take them
    // while they are being set up.
    config.Video.UsePipeAlpha = true;
    config.Fx.UseFillrateLimit = true;
    config.Fx.FillrateLimit = 7.5f;
    ASSERT_TRUE(manager.Initialise(config));
    ASSERT_NE(manager.testPipeline, nullptr);
    EXPECT_EQ(manager.testPipeline->skipBlended, 1u);
    ASSERT_NE(manager.particlesPipeline, nullptr);
    EXPECT_EQ(manager.particlesPipeline->budgetFlag, 1u);
    // An exact comparison is enough: 7.5 has an exact float form and is passed on without
    // arithmetic.
    EXPECT_EQ(manager.particlesPipeline->costBudget, 7.5f);
}

// The particles pipeline's switches of the frame: off at effects option 2, rendering disabled and wireframe
// as [Fx] says.
TEST_F(SceneManagerTest, TheParticleSwitchesFollowTheEffectsOptionAndTheConfiguration) {
    ASSERT_TRUE(manager.Initialise(config));
    oxGfxGenericPipelineParticles* particles = manager.particlesPipeline;
    ASSERT_NE(particles, nullptr);
    // Only effects option 2 clears the enabled switch. The third case shows that disabled
    // rendering is a switch of its own: the pipeline stays enabled while renderingDisabled is 1.
    struct Case {
        int32_t effects;
        bool disable, wireframe;
        uint8_t enabled;
    } cases[] = {{1, false, false, 1}, {2, false, false, 0}, {0, true, false, 1}, {3, false, true, 1}};
    for (const Case& c : cases) {
        config.Fx.DisableFxRendering = c.disable;
        config.Fx.ShowFxWireframe = c.wireframe;
        // Called again after each change; the pipeline keeps the earlier values until then.
        manager.ApplyParticleOptions(config, c.effects);
        EXPECT_EQ(particles->enabled.load(), c.enabled) << c.effects;
        EXPECT_EQ(particles->renderingDisabled.load(), c.disable ? 1u : 0u) << c.effects;
        EXPECT_EQ(particles->wireframe.load(), c.wireframe ? 1u : 0u) << c.effects;
    }
}

TEST_F(SceneManagerTest, TheDefaultMaterialsAreMadeWithTheirStateBits) {
    ASSERT_TRUE(manager.Initialise(config));
    ASSERT_NE(manager.defaultMaterial, nullptr);
    // The manager holds a pointer to a slot that holds the resource, so both levels are followed
    // to reach the material.
    auto* plain = static_cast<oxGfxMaterial*>(*manager.defaultMaterial);
    auto* alpha = static_cast<oxGfxMaterial*>(*manager.defaultAlphaMaterial);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(alpha, nullptr);
    ASSERT_NE(*manager.debugMaterial, nullptr);
    // Of bits 16 and 17 only bit 16 may be set. Bit 19, tested next, is what sets the alpha
    // material apart: it has bits 19 and 16, again without bit 17.
    EXPECT_EQ(plain->flags & 0x30000u, 0x10000u);
    EXPECT_EQ(plain->flags & 0x80000u, 0u);
    EXPECT_EQ(alpha->flags & 0xB0000u, 0x90000u);
    EXPECT_EQ(plain->shaderName, oxGfxHashcode::FromString("VEXO_SimpleGouraud"));
}

// The tips scene draws through the overlay material set: a multipass pipeline and then the test pipeline,
// which knows the scene and draws into a 256 x 256 target of its own; the material has its states and the
// shader "VEXO_Gouraud".
TEST_F(SceneManagerTest, TheTipsSceneDrawsThroughItsOverlayMaterialSet) {
    ASSERT_TRUE(manager.Initialise(config));
    ASSERT_NE(manager.tipsBundle, nullptr);
    const COverlayMaterialSet& bundle = *manager.tipsBundle;
    ASSERT_NE(bundle.metaPipeline, nullptr);
    ASSERT_NE(bundle.testPipeline, nullptr);
    // The scene holds a wrapper, not the meta pipeline itself; Meta() gives the one inside, which
    // must be the set's own.
    auto* scenePipeline = dynamic_cast<oxGfxSceneMetaPipeline*>(manager.tipsScene->Pipeline());
    ASSERT_NE(scenePipeline, nullptr);
    EXPECT_EQ(scenePipeline->Meta(), bundle.metaPipeline);
    oxGfxPipeline* first = bundle.metaPipeline->FirstPipeline();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(dynamic_cast<oxGfxGenericPipelineMultipass*>(first), nullptr);
    // The order matters for drawing and is read from the linked list: multipass first, then the
    // test pipeline.
    EXPECT_EQ(first->next, bundle.testPipeline);
    EXPECT_STREQ(bundle.testPipeline->GetName(), "Test pipeline");
    EXPECT_EQ(bundle.testPipeline->Scene(), manager.tipsScene);
    EXPECT_EQ(bundle.testPipeline->OwnWidth(), 256u);
    EXPECT_EQ(bundle.testPipeline->OwnHeight(), 256u);
    // The pipeline keeps the address of the set's material field, not the material, so the set
    // must stay where it is for as long as the pipeline is in use.
    EXPECT_EQ(bundle.testPipeline->materialSlot, &manager.tipsBundle->material);
    // The tips scene has a test pipeline of its own, apart from the manager's other one.
    EXPECT_NE(static_cast<oxGfxPipeline*>(bundle.testPipeline), manager.testPipeline);
    auto* material = static_cast<oxGfxMaterial*>(bundle.material);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->shaderName, oxGfxHashcode::FromString("VEXO_Gouraud"));
    // The mask picks bits 0, 1, 4 to 11 and 19. Of these, bits 6, 8, 10 and 19 must be set and the
    // others clear; bits outside the mask are left open.
    EXPECT_EQ(material->flags & 0x80FF3u, 0x80540u);
    // The same name again finds the material, which takes the shader given.
    COverlayMaterialSet other;
    ASSERT_TRUE(CreateOverlayMaterialPipeline(other, oxGfxHashcode::FromString("VEXO_Sprite").value));
    EXPECT_EQ(other.material, bundle.material) << "found by its name";
    // Both sets point at one material, so the second call changes the shader for the tips scene
    // too.
    EXPECT_EQ(material->shaderName, oxGfxHashcode::FromString("VEXO_Sprite"));
    // This second set does not belong to the manager, so the test gives back its material
    // reference and deletes its meta pipeline itself.
    ReleaseGfxResource(other.material);
    delete other.metaPipeline;
}

TEST_F(SceneManagerTest, ASceneTheRenderLibraryRefusesStopsTheSetUp) {
    // The render library holds ten scenes at most.
    for (int i = 0; i < 10; ++i) {
        // Each scene needs a name of its own to take up a place; ten of them fill the library
        // before the manager asks for its first.
        const std::string name = "other" + std::to_string(i);
        ASSERT_NE(g_GfxSceneManager->AddScene(oxGfxId::Get(name.c_str())), nullptr);
    }
    EXPECT_FALSE(manager.Initialise(config));
    // After a refusal the 3-D scene pointer stays null, which tells a failed set-up from a
    // finished one.
    EXPECT_EQ(manager.main3DScene, nullptr);
}

TEST_F(SceneManagerTest, AFullCameraPoolStopsTheSetUp) {
    // Leaves two free records, one fewer than the three cameras the manager needs: tips, main and
    // 2-D.
    for (uint32_t i = 0; i < oxGfxCameraPool::kCapacity - 2; ++i)
        ASSERT_NE(CreatePoolCamera(pool), nullptr);
    EXPECT_FALSE(manager.Initialise(config));
    EXPECT_EQ(manager.main3DScene, nullptr);
}

TEST(CameraPool, RecordsAreHandedOutInOrderUntilThePoolIsFull) {
    oxGfxCameraPool pool;
    // The taken bits are set by hand to leave a gap at record 1, which must be filled before
    // record 3 is used.
    pool.takenBits = 0b101;  // records 0 and 2 taken
    oxGfxCamera* first = CreatePoolCamera(pool);
    ASSERT_EQ(first, &pool.records[1]);
    EXPECT_EQ(pool.takenBits, 0b111u);
    // The usage bits mark only the record handed out by the call. Records 0 and 2 were marked as
    // taken directly and so do not appear here.
    EXPECT_EQ(pool.usageBits, 0b010u);
    EXPECT_EQ(pool.IndexOf(first), 1);
    for (uint32_t i = 3; i < oxGfxCameraPool::kCapacity; ++i)
        EXPECT_EQ(CreatePoolCamera(pool), &pool.records[i]);
    // A full pool answers with null, and its callers have to check for it.
    EXPECT_EQ(CreatePoolCamera(pool), nullptr);
}

TEST(CameraSetters, OnlyARealChangeMarksTheCamera) {
    oxGfxCamera camera;
    // Both flags are cleared first, so that only the setters below can raise them.
    camera.changed = 0;
    camera.fieldOfViewChanged = false;
    SetCameraNear(camera, camera.nearPlane);
    SetCameraFar(camera, camera.farPlane);
    SetCameraAspect(camera, camera.aspect);
    SetCameraFieldOfView(camera, camera.fieldOfView);
    // Setting the orthographic size leaves the flags down on a camera with default settings.
    SetCameraOrthoSize(camera, 3.0f, 4.0f);
    EXPECT_EQ(camera.changed, 0u);
    EXPECT_FALSE(camera.fieldOfViewChanged);
    SetCameraFar(camera, 77.0f);
    EXPECT_EQ(camera.changed, 1u);
    // The far plane raises the general flag alone; the field of view, tested below, raises its own
    // flag as well. The general flag is lowered in between so that the second raise is visible.
    EXPECT_FALSE(camera.fieldOfViewChanged);
    camera.changed = 0;
    SetCameraFieldOfView(camera, 1.0f);
    EXPECT_EQ(camera.changed, 1u);
    EXPECT_TRUE(camera.fieldOfViewChanged);
}

TEST(TipsLights, TheMainLightIsWhiteWithDimAmbientAndTheAuxiliaryHalfLitWithoutAmbient) {
    oxGfxPointLight main, auxiliary;
    ApplyTipsLightColours(&main, &auxiliary);
    EXPECT_EQ(main.diffuse.x, 1.0f);
    EXPECT_FLOAT_EQ(main.ambient.x, 0.1f);
    // Only the colour part of the ambient light is dimmed; its w stays 1, and it does so for the
    // auxiliary light too, whose ambient colour is zero.
    EXPECT_EQ(main.ambient.w, 1.0f);
    EXPECT_EQ(main.specular.y, 1.0f);
    EXPECT_FLOAT_EQ(auxiliary.diffuse.z, 0.5f);
    EXPECT_EQ(auxiliary.diffuse.w, 1.0f);
    EXPECT_EQ(auxiliary.ambient.x, 0.0f);
    EXPECT_EQ(auxiliary.ambient.w, 1.0f);
    ApplyTipsLightColours(nullptr, nullptr);  // no light found: nothing to colour
}

// ---- Projections: a camera at the origin looking down -z with near 1 and far 10.
class ProjectionTest : public testing::Test {
  protected:
    ProjectionTest() {
        // The view is filled in by hand, so these tests run without Initialise and without a
        // render library.
        manager.mainView.Init();
        manager.mainView.nearPlane = 1.0f;
        manager.mainView.farPlane = 10.0f;
        manager.mainView.aspect = 1.0f;
        // With 90 degrees and an aspect of 1, the view is as wide to each side as it is deep: at
        // depth 5 it reaches from -5 to 5 in x and y. The worked numbers in the tests below rest
        // on this.
        manager.mainView.fieldOfView = 1.5707964f;
        // Marks the view as changed after its fields were written directly, since no setter has
        // done so.
        manager.mainView.changed = 1;
        BuildLookAtMatrix(manager.mainView, {0, 0, 0, 1}, {0, 0, -1, 1}, {0, 1, 0, 0});
        manager.mainViewSet = true;
        // Left, top, right and bottom: 640 wide and 480 high, placed away from the origin so that
        // an added offset would show in the pixel results.
        manager.rect2D[0] = 100.0f;
        manager.rect2D[1] = 50.0f;
        manager.rect2D[2] = 740.0f;
        manager.rect2D[3] = 530.0f;
    }
    CSceneManager manager;
};

TEST_F(ProjectionTest, PointsOnTheNearAndFarPlanesAreVisibleAndBeyondTheFarOneFlip) {
    Vec4 c;
    // The numeric rule holds: -1 <= c.z <= 1 is in view, whichever end the render library calls near.
    manager.WorldToClip({0, 0, -10, 1}, c);
    // The clip coordinates come out already divided by w, so a point on the far plane at depth 10
    // has z = 1 exactly, within rounding.
    EXPECT_NEAR(c.z, 1.0f, 1e-5f);
    float u = -1, v = -1;
    manager.mainView.farPlane = 10.0f;
    EXPECT_TRUE(manager.WorldToScreen({0, 0, -5, 1}, &u, &v, false));
    // A point on the view axis lands in the middle of the 0 to 1 range, whatever its depth.
    EXPECT_FLOAT_EQ(u, 0.5f);
    EXPECT_FLOAT_EQ(v, 0.5f);
    // Beyond the far plane: not visible, and both axes flip (s = -1).
    EXPECT_FALSE(manager.WorldToScreen({1, 1, -20, 1}, &u, &v, false));
    // At depth 20, x and y of 1 are 0.05 in clip space. Unflipped, u would be 0.525 and v 0.475;
    // with the flip they are 0.475 and 0.525. The outputs are written even though the call returns
    // false.
    Vec4 beyond;
    manager.WorldToClip({1, 1, -20, 1}, beyond);
    ASSERT_GT(beyond.z, 1.0f);
    EXPECT_FLOAT_EQ(u, (beyond.x * -1.0f + 1.0f) * 0.5f);
    EXPECT_FLOAT_EQ(v, 0.5f + beyond.y * 0.5f);
}

TEST_F(ProjectionTest, ClampedFarLeftGivesZeroAndIsNotVisible) {
    float u = -1;
    // At depth 5, x = -100 is -20 in clip space, which gives u = (-20 + 1) / 2 = -9.5. Clamping
    // turns that into 0 but does not make the point visible. The null pointer shows that either
    // output may be left out.
    EXPECT_FALSE(manager.WorldToScreen({-100, 0, -5, 1}, &u, nullptr, true));
    EXPECT_EQ(u, 0.0f);
    EXPECT_FALSE(manager.WorldToScreen({-100, 0, -5, 1}, &u, nullptr, false));
    EXPECT_LT(u, 0.0f);
}

TEST_F(ProjectionTest, PixelsOfAnOffsetRectangleStartAtZero) {
    int32_t x = -1, y = -1;
    EXPECT_TRUE(manager.WorldToScreenPixels({0, 0, -5, 1}, &x, &y));
    // The centre is u = 0.5 of a width of 640; in the same way y is half of 480.
    EXPECT_EQ(x, 320);  // half of 640, the rectangle's left not added
    EXPECT_EQ(y, 240);
    // Just inside the top left corner of the view.
    EXPECT_TRUE(manager.WorldToScreenPixels({-4.99f, 4.99f, -5, 1}, &x, &y));
    // -4.99 at depth 5 is -0.998 in clip space, so u is 0.001 and the pixel 0.64, cut to 0; y is
    // 0.48, also cut to 0.
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

// The overlay colour is the game-side fade of the 2-D scene's fade pass, the pipeline added first to the 2-D
// meta pipeline, with white half-transparent corners at a quarter of their sizes.
TEST_F(SceneManagerTest, TheOverlayColourIsArgbAndBecomesTheFadePassRequest) {
    ASSERT_TRUE(manager.Initialise(config));
    CScreenFadePipeline* fade = manager.overlayPipeline;
    ASSERT_NE(fade, nullptr);
    // The fade pass must stand at the head of the list, since the list's order is the drawing
    // order.
    EXPECT_EQ(manager.meta2D->FirstPipeline(), fade);
    EXPECT_EQ(fade->Tag(), MemoryOrderFourCC("SFRE"));
    // Packed as ARGB: alpha 0x7F is about half, and the three colour bytes are full.
    EXPECT_EQ(fade->gameCorners.colour, 0x7FFFFFFFu);
    EXPECT_EQ(fade->gameCorners.scale, 0.25f);
    manager.SetOverlayColour(1, 2, 3, 4);
    // The arguments come as red, green, blue, alpha, but alpha is packed on top: (1, 2, 3, 4)
    // becomes 0x04010203.
    EXPECT_EQ(manager.overlayColour, 0x04010203u);
    EXPECT_EQ(manager.overlayShow, 1u);
    // The manager's own copy and the fade pass's request must both carry the colour, and the
    // request flag is what asks for the pass to draw it.
    EXPECT_EQ(fade->gameFadeColour, 0x04010203u);
    EXPECT_EQ(fade->gameFadeRequest, 1u);
    // Not the render library's own fade, which nothing draws.
    EXPECT_EQ(g_GfxSceneManager->GameFrame().fadeOn, 0u);
}

TEST_F(SceneManagerTest, ABatchReplyPostsItsDisplayListToThePairsSceneAndAnUnknownOneNothing) {
    oxGfxGenericDisplayListManager lists;
    lists.Init(2, 4096, 64);
    // Two batches of the same layout; only the first is entered in the manager's table below, the
    // other stays unknown to it.
    CGenericDisplayList batch{lists, BatchLayout::G}, stranger{lists, BatchLayout::G};
    RecordingPipeline pipeline;
    // The scene is made directly, without Initialise, so the table entry and the pipeline are the
    // only things the reply can travel through.
    oxGfxScene* scene = g_GfxSceneManager->AddScene(oxGfxId::Get("__3DScene__"));
    ASSERT_NE(scene, nullptr);
    scene->SetPipeline(&pipeline);
    manager.batches[kBatchDecals] = {scene, &batch};
    oxGfxResource* list = g_GfxResourceManager->CreateNamedResource(kGfxNullHashcode, kGfxDefaultContext,
                                                                    kGfxResourceDisplayList);
    ASSERT_NE(list, nullptr);
    // Both requests carry the same list, so the scene can only tell the outcomes apart by whether
    // a message was posted at all.
    batch.Request()->displayList = list;
    stranger.Request()->displayList = list;

    oxGfxDisplayListReplyMessage reply;
    reply.request = stranger.Request();
    // The message comes back whether or not a batch matched, so the next handler in the chain
    // still sees it.
    EXPECT_EQ(manager.ForwardBatchMessage(&reply), &reply);
    // The forwarding only queues a message, so the queue has to run before the scene's set can be
    // judged. For the unknown request it must still be empty.
    RunMessages();
    EXPECT_EQ(scene->DisplayLists().count(list), 0u);

    reply.request = batch.Request();
    EXPECT_EQ(manager.ForwardBatchMessage(&reply), &reply);
    RunMessages();
    // The reply was matched by its request pointer to the decal entry, and the list went to that
    // entry's scene.
    EXPECT_EQ(scene->DisplayLists().count(list), 1u);
    // Another message type goes by untouched.
    oxGfxEndOfFrameMessage other;
    EXPECT_EQ(manager.ForwardBatchMessage(&other), &other);
    // The reply handler itself reports false for a message of another type, while the outer call
    // above passes it through.
    EXPECT_FALSE(manager.ForwardBatchReply(&other));
    // The pipeline is a local object, so the scene must let go of it before either is destroyed.
    scene->SetPipeline(nullptr);
    g_GfxSceneManager->RemoveAllScenes();
    manager.batches[kBatchDecals] = {};
    // Both requests still point at the one list; the pointers are cleared before the two batches
    // go out of scope.
    batch.Request()->displayList = stranger.Request()->displayList = nullptr;
}

TEST(AttachSubPipeline, TheSubPipelineCountsEachParentAndKnowsThem) {
    // Plain parents are enough here, as attaching uses just their child lists.
    oxGfxBasePipeline deferred, multipass;
    class Sub final : public oxGfxSubPipeline {
      public:
        // The bodies below do no work; they exist so that the class can be instantiated.
        uint32_t HandleMessage(oxGfxMessage*) override { return 0; }
        uint32_t Init() override { return 0; }
        uint32_t Terminate() override { return 0; }
        uint32_t Render(oxGfxViewContext&) override { return 0; }
        bool HasWork() override { return false; }
        uint32_t AddPrimitive(oxGfxPipelinePrimitive*) override { return 3; }
        bool RemovePrimitive(oxGfxPipelinePrimitive*) override { return false; }
        void Submit(oxGfxViewContext&, oxGfxPipelinePrimitive*) override {}
    } water;
    EXPECT_TRUE(AttachSubPipeline(&deferred, &water));
    EXPECT_TRUE(AttachSubPipeline(&multipass, &water));
    // A null parent is refused and must leave the count alone, so it stays at 2 below.
    EXPECT_FALSE(AttachSubPipeline(nullptr, &water));
    EXPECT_EQ(water.refCount, 2u);
    ASSERT_EQ(water.parents.Count(), 2u);
    EXPECT_EQ(water.parents[0], &deferred);
    EXPECT_EQ(water.parents[1], &multipass);
    EXPECT_EQ(deferred.children.Count(), 1u);
    // The sub-pipeline was declared last and is destroyed first, so the parents drop their
    // pointers to it beforehand.
    deferred.children.Clear();
    multipass.children.Clear();
}

TEST_F(SceneManagerTest, SceneTargetsAndSurfacesAreHeldOnceAndReleasedWhenReplaced) {
    oxGfxScene* scene = g_GfxSceneManager->AddScene(oxGfxId::Get("held"));
    // Materials serve here merely as reference-counted resources; the scene's setters take the
    // common base type.
    oxGfxResource* target = Make<oxGfxMaterial>();
    oxGfxResource* surface = Make<oxGfxMaterial>();
    // The test's own references keep both objects alive, so their counts can still be read after
    // the scene has let go.
    target->AddRef();
    surface->AddRef();
    const int32_t base = target->RefCount();
    SetSceneRenderTarget(scene, target);
    // A repeated set must not add a second reference, since the later clearing gives back only
    // one.
    SetSceneRenderTarget(scene, target);  // the same again keeps its count
    EXPECT_EQ(target->RefCount(), base + 1);
    SetSceneSurface(scene, 0, surface);
    // An index outside the slots is ignored: no reference is taken, so the count rises by one for
    // slot 0 alone.
    SetSceneSurface(scene, 7, surface);  // no such slot
    EXPECT_EQ(surface->RefCount(), base + 1);
    // Setting null releases what the slot held, which brings the counts back to where they began.
    SetSceneRenderTarget(scene, nullptr);
    SetSceneSurface(scene, 0, nullptr);
    EXPECT_EQ(target->RefCount(), base);
    EXPECT_EQ(surface->RefCount(), base);
    ReleaseGfxResource(target);
    ReleaseGfxResource(surface);
}

// ---- Texture matrices.

TEST(TextureMatrix, TheIdentitySampleGivesTheIdentityAndRotationTurnsAboutTheCentre) {
    float m[16];
    // The arguments are the angle, the two offsets, the two scales and the output. No turn, no
    // offset and a scale of 1 leave x and y as they are.
    TextureMatrixFromSample(0.0f, 0.0f, 0.0f, 1.0f, 1.0f, m);
    // A zero-scaled z row is the rule (diag(su, sv, 0, 1)).
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m[i], identity[i], 1e-6f) << i;
    // A quarter turn maps (1, 0.5) to (0.5, 1) about the centre; then scale 2 and offset (0.25, 0).
    TextureMatrixFromSample(1.5707964f, 0.25f, 0.0f, 2.0f, 2.0f, m);
    // Relative to the centre the point is (0.5, 0), and a quarter turn makes it (0, 0.5), which is
    // (0.5, 1) again in texture space.
    const float p[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    float out[2];
    // The matrix is applied by rows to a column vector, so the offsets are in elements 3 and 7.
    for (int r = 0; r < 2; ++r)
        out[r] = m[r * 4] * p[0] + m[r * 4 + 1] * p[1] + m[r * 4 + 2] * p[2] + m[r * 4 + 3] * p[3];
    // The scale is taken about the origin after the turn, and the offset is added last and
    // unscaled: 0.5 * 2 + 0.25 = 1.25, and 1 * 2 = 2.
    EXPECT_NEAR(out[0], 0.5f * 2.0f + 0.25f, 1e-5f);
    EXPECT_NEAR(out[1], 1.0f * 2.0f, 1e-5f);
}

TEST(TextureMatrix, TheTimeWrapsIntoThePeriodUnlessItIsZeroOrTheInstanceNamesTheMaterial) {
    // Without a list the running time counts: 7.5 with a period of 2 leaves 1.5. A period of 0
    // means no wrapping and must not be divided by.
    EXPECT_FLOAT_EQ(TextureMatrixTime(nullptr, 0, 1, 7.5f, 2.0f), 1.5f);
    EXPECT_FLOAT_EQ(TextureMatrixTime(nullptr, 0, 1, 7.5f, 0.0f), 7.5f);
    const TextureTimeEntry entries[3] = {{10, 1.0f}, {11, 2.0f}, {12, 3.0f}};
    // The entry for material 11 gives its time as it is. It is not wrapped: 2.0 in a period of 2.0
    // would become 0.
    EXPECT_FLOAT_EQ(TextureMatrixTime(entries, 3, 11, 7.5f, 2.0f), 2.0f);
    // A block that lists other materials only: time 0.
    EXPECT_FLOAT_EQ(TextureMatrixTime(entries, 3, 99, 7.5f, 2.0f), 0.0f);
}

TEST(SceneParameters, SeventeenAreRegisteredWithTheirTags) {
    // The shader library goes up before the constant manager and comes down after it; the inner
    // braces end the manager's life in time.
    oxGfxRegisterShaderLibrary();
    {
        oxGfxConstantManager constants;
        EXPECT_EQ(RegisterSceneShaderParameters(constants), 17u);
        const struct {
            const char* name;
            const char* tag;
        } rows[] = {{"g_mTextureMatrix3", "UVA0"},
                    {"g_mGenericFloatProperty", "GFLO"},
                    {"g_EyeClosedReveal", "F1CG"},
                    {"g_NoiseTranslate", "ECNT"},
                    {"g_NoiseScale", "ECNS"},
                    {"g_EyeClosedFog", "ECFG"},
                    {"g_ShaderZReveal", "SZRV"},
                    {"g_CarColors", "CCCG"},
                    {"g_ShaderZNormalsTransform", "SZNM"},
                    {"g_RainProperties", "NIAR"}};
        for (const auto& row : rows) {
            oxGfxConstantGenerator* generator =
                constants.FindConstantGenerator(oxGfxHashcode::FromString(row.name));
            ASSERT_NE(generator, nullptr) << row.name;
            // The tag's first character goes into the lowest byte, so "UVA0" is 0x30415655.
            const uint32_t tag = uint32_t(uint8_t(row.tag[0])) | uint32_t(uint8_t(row.tag[1])) << 8 |
                                 uint32_t(uint8_t(row.tag[2])) << 16 | uint32_t(uint8_t(row.tag[3])) << 24;
            EXPECT_EQ(generator->Tag(), tag) << row.name;
        }
        // "g_EyeClosedFog": the material's x and y, then zeros.
        oxGfxConstantGenerator* fog =
            constants.FindConstantGenerator(oxGfxHashcode::FromString("g_EyeClosedFog"));
        // Filled with 9 so that a zero written by the generator can be told from an element it
        // left alone.
        float out[4] = {9, 9, 9, 9};
        uint32_t count = 1;
        oxGfxDrawContext context;
        // The context is empty and the third argument null, so there is no material to take x and
        // y from, and they read as 0.
        fog->Apply(out, context, nullptr, &count);
        EXPECT_EQ(out[0], 0.0f);
        EXPECT_EQ(out[3], 0.0f);
    }
    oxGfxUnregisterShaderLibrary();
}

// "g_EyeClosedReveal" gives the render side's copy: the game's value reaches it at the frame hand-off.
TEST(SceneParameters, TheRevealValueReachesTheShadersAtTheHandOff) {
    oxGfxRegisterShaderLibrary();
    {
        oxGfxConstantManager constants;
        RegisterSceneShaderParameters(constants);
        oxGfxConstantGenerator* reveal =
            constants.FindConstantGenerator(oxGfxHashcode::FromString("g_EyeClosedReveal"));
        ASSERT_NE(reveal, nullptr);
        // Each call evaluates the parameter anew with room for four rows; it must report one row
        // and zero the elements after the first.
        auto value = [&] {
            float out[4] = {9, 9, 9, 9};
            uint32_t count = 4;
            oxGfxDrawContext context;
            reveal->Apply(out, context, nullptr, &count);
            EXPECT_EQ(count, 1u);
            EXPECT_EQ(out[1], 0.0f);
            EXPECT_EQ(out[3], 0.0f);
            return out[0];
        };
        // The values outlive a single test, so a first hand-off settles the render side before its
        // present value is noted.
        HandOverEyeClosedReveal();
        const float before = value();
        SetEyeClosedReveal(0.75f);
        EXPECT_EQ(value(), before) << "the game's value waits for the hand-off";
        HandOverEyeClosedReveal();
        EXPECT_EQ(value(), 0.75f);
        // The hand-off copies the value; the game side keeps it afterwards.
        EXPECT_EQ(EyeClosedRevealValues().game, 0.75f);
        // Ends with 0 on both sides, so later tests do not inherit 0.75.
        SetEyeClosedReveal(0.0f);
        HandOverEyeClosedReveal();
        EXPECT_EQ(value(), 0.0f);
    }
    oxGfxUnregisterShaderLibrary();
}

class RainPropertiesTest : public SceneLibraryTest {};

// The drops' shader reads the committed clipping distances of the drawn instance's rain block.
TEST_F(RainPropertiesTest, TheDrawnInstancesCommittedClippingDistancesThenZeros) {
    oxGfxRegisterShaderLibrary();
    {
        oxGfxConstantManager constants;
        RegisterSceneShaderParameters(constants);
        oxGfxConstantGenerator* rain =
            constants.FindConstantGenerator(oxGfxHashcode::FromString("g_RainProperties"));
        ASSERT_NE(dynamic_cast<CRainPropertiesParam*>(rain), nullptr);
        auto* instance = Make<oxGfxInstance>();
        CRainParamBlock block;
        // The two distances go to the block's game side; the shader does not see them before
        // Publish.
        block.SetClipping(0.5f, 1.0f);
        instance->AddAttachment(&block);
        oxGfxDrawContext context;
        context.instance = instance;
        auto evaluate = [&](uint32_t rows) {
            // Room for two rows, preset to 9, so the second row shows that nothing is written
            // beyond the first. The row count is appended as a ninth element, which lets one
            // comparison cover everything.
            std::vector<float> out(8, 9.0f);
            uint32_t count = rows;
            rain->Apply(out.data(), context, nullptr, &count);
            out.push_back(float(count));
            return out;
        };
        // Not yet committed: zeros; committed: (near, far, 0, 0), one row even when more are asked for.
        EXPECT_EQ(evaluate(1), (std::vector<float>{0, 0, 0, 0, 9, 9, 9, 9, 1}));
        block.Publish();
        // Two rows are asked for, but the count comes back as 1 and the last four floats keep
        // their 9.
        EXPECT_EQ(evaluate(2), (std::vector<float>{0.5f, 1.0f, 0, 0, 9, 9, 9, 9, 1}));
        block.SetClipping(3.0f, 4.0f);
        EXPECT_EQ(evaluate(1), (std::vector<float>{0.5f, 1.0f, 0, 0, 9, 9, 9, 9, 1}))
            << "until the next commit";
        // Another instance's block, or no instance: zeros.
        CRainParamBlock other;
        other.SetClipping(7.0f, 8.0f);
        // This block is published but attached to nothing, so its values must not reach an
        // instance that has no block of its own.
        other.Publish();
        auto* plain = Make<oxGfxInstance>();
        context.instance = plain;
        EXPECT_EQ(evaluate(1), (std::vector<float>{0, 0, 0, 0, 9, 9, 9, 9, 1}));
        context.instance = nullptr;
        EXPECT_EQ(evaluate(1), (std::vector<float>{0, 0, 0, 0, 9, 9, 9, 9, 1}));
        // The block is a local object, so it is detached while it still exists, and the attachment
        // set is then processed to carry out the removal.
        instance->RemoveAttachment(&block);
        g_GfxAttachmentSet->Process();
    }
    oxGfxUnregisterShaderLibrary();
}

}  // namespace
