// The scene manager drives the ribbons: their pools come with the engine's start, pass 3 ages them by the
// frame's game time, pass 4 draws them into the effects batch facing the main view, and the engine's stop
// ends them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/platform/memory/memlib.h"
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/scene/scene_fixture.h"
#include "game/effects/ribbons/ribbons.h"
#include "game/world/scene/scene_manager.h"

namespace {

class SceneRibbonsTest : public scenetest::SceneLibraryTest {
  protected:
    SceneRibbonsTest() {
        EXPECT_TRUE(g_MemoryLib.Init());
        manager.cameraPool = &pool;
        lists.Init(2, 64 * 1024, 8 * 1024);
        batch.Create();
        batch.SetEnabled(true);
        manager.batches[kBatchEffects] = {nullptr, &batch};
        manager.inGameTimeStep = [] { return 0.25f; };
        desc.directMaterial = &material;
        desc.lifeTime = 2.0f;
        desc.useAngularLimit = 0;
        desc.startWidth = desc.endWidth = 0.5f;
    }
    ~SceneRibbonsTest() override {
        CRibbonManager::Term();
        manager.batches[kBatchEffects] = {};
        manager.Terminate();
        EXPECT_TRUE(g_MemoryLib.Term());
    }
    std::vector<CGenericDisplayListVertex> Written() {
        std::vector<CGenericDisplayListVertex> out(batch.VertexCount());
        if (out.empty()) return out;
        std::memcpy(out.data(), lists.EditFrame().vertices + batch.VertexStart(),
                    out.size() * sizeof(CGenericDisplayListVertex));
        return out;
    }
    // The side the band is drawn with at its head: the second vertex less the first.
    static Vec4 HeadSide(const std::vector<CGenericDisplayListVertex>& v) {
        return {v[1].position[0] - v[0].position[0], v[1].position[1] - v[0].position[1],
                v[1].position[2] - v[0].position[2], 0};
    }

    oxGfxCameraPool pool;
    CSceneManager manager;
    oxGfxGenericDisplayListManager lists;
    CGenericDisplayList batch{lists, BatchLayout::D};
    oxGfxMaterial material;
    CRibbonDesc desc;
};

TEST_F(SceneRibbonsTest,
       TheEngineStartMakesThePoolsPassThreeAgesPassFourDrawsFacingTheMainViewAndTheStopEnds) {
    ASSERT_FALSE(CRibbonManager::IsInitialised());
    manager.OnEngineStart();
    ASSERT_TRUE(CRibbonManager::IsInitialised());

    CRibbon* ribbon = CRibbonManager::CreateRibbon(&desc);
    ASSERT_NE(ribbon, nullptr);
    ribbon->PushPosition({0, 0, 0, 0});
    ribbon->PushPosition({2, 0, 0, 0});
    ASSERT_EQ(ribbon->PointCount(), 2u);
    std::vector<float> lives;
    for (const CRibbonControlPoint* p = ribbon->head; p; p = p->next)
        lives.push_back(p->life);

    // Pass 3 ages every point by the frame's game time (0.25 s).
    manager.UpdatePass3();
    size_t i = 0;
    for (const CRibbonControlPoint* p = ribbon->head; p; p = p->next, ++i)
        EXPECT_FLOAT_EQ(p->life, lives[i] - 0.25f) << i;

    // Pass 4 draws the band across the line of sight of the main view: seen from +Z the side lies along Y,
    // seen from +Y along Z. Without a view nothing is drawn.
    manager.UpdatePass4();
    EXPECT_EQ(batch.VertexCount(), 0u) << "no main view, no ribbon";
    manager.mainViewSet = true;
    struct Case {
        Vec4 camera;
        int along;  // the axis of the side
    };
    for (const Case& c : {Case{{1, 0, 10, 1}, 1}, Case{{1, 10, 0, 1}, 2}}) {
        SCOPED_TRACE(c.along);
        batch.Reset();
        manager.mainView.world = kMat44Identity;
        manager.mainView.world.r[3] = c.camera;
        manager.UpdatePass4();
        const std::vector<CGenericDisplayListVertex> v = Written();
        ASSERT_EQ(v.size(), 4u);
        const Vec4 side = HeadSide(v);
        EXPECT_NEAR(std::fabs((&side.x)[c.along]), 1.0f, 1e-5) << "twice the half-width of 0.5";
        EXPECT_NEAR(side.x, 0.0f, 1e-5);
        EXPECT_NEAR((&side.x)[3 - c.along], 0.0f, 1e-5);
    }

    manager.OnEngineTerm();
    EXPECT_FALSE(CRibbonManager::IsInitialised());
    EXPECT_EQ(CRibbonManager::RibbonCount(), 0u);
}

}  // namespace
