// Fire lights: the flicker and radius numbers of one light, the grouping of burning boxes into hearts,
// the matching of a cluster's lights to its hearts, the budget trim, the fade, the heart's clusters and
// jobs, and the pool's keys.
#include "game/fire/lights/fire_lights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/jobs/task.h"
#include "game/lighting/lights/light_entity.h"
#include "game/objects/actors/blood_fire/actor_burner.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/registry/object_host.h"
#include "tests/game/lighting/lights/light_fixture.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test {
namespace {

CFireOmniLightPool PoolNumbers() {
    return CFireOmniLightPool();
}

TEST(FireLightNumbersTest, TheFlickerDipsBelowTheSmoothedIntensity) {
    struct Case {
        float min, flicker, s, clock, phase, dip;
    };
    const float halfPi = 1.5707964f;
    const Case cases[] = {
        // w = sin 0 cos 0 = 0: half the amplitude; min = max = 1 gives 0.75.
        {1.0f, 0.5f, 1.0f, 0.0f, 0.0f, 0.25f},
        // w = sin(pi/2) cos(pi/2)... at phase pi/2 and clock 0: sin(pi/2) cos(pi/2) = 0.
        {1.0f, 0.5f, 1.0f, 0.0f, halfPi, 0.25f},
        // Above the minimum the amplitude is what lies above it: 1.2 - 1.0 = 0.2.
        {1.0f, 0.5f, 1.2f, 0.0f, 0.0f, 0.1f},
        // Below the minimum the amplitude is the intensity itself: min(0.5, 0.3).
        {1.0f, 0.5f, 0.3f, 0.0f, 0.0f, 0.15f},
        // No intensity, no dip.
        {1.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        CFireOmniLightPool pool = PoolNumbers();
        pool.intensityMin = c.min;
        pool.flicker = c.flicker;
        EXPECT_NEAR(FireLightFlicker(pool, c.s, c.clock, c.phase), c.dip, 1e-5f) << c.s << " " << c.phase;
    }
    CFireOmniLightPool pool = PoolNumbers();
    EXPECT_NEAR(1.0f - FireLightFlicker(pool, 1.0f, 0.0f, 0.0f), 0.75f, 1e-6f);
    // Over time the dip stays within [0, amplitude].
    for (float t = 0.0f; t < 10.0f; t += 0.037f) {
        const float d = FireLightFlicker(pool, 1.0f, t, 0.3f);
        EXPECT_GE(d, 0.0f);
        EXPECT_LE(d, 0.5f);
    }
}

TEST(FireLightNumbersTest, TheReachGrowsAtTheRadiusSpeedAndKeepsItsTargets) {
    struct Case {
        float radius, cut, drop, step, wantCut, wantDrop;
    };
    const Case cases[] = {
        // Far below the targets (2.75 and 1.25 x r x t at r 2): cut-off + step, drop-off + 0.75 step.
        {2.0f, 0.0f, 0.0f, 0.025f, 0.025f, 0.01875f},
        // Within a step of the targets: the targets. r 0.1 is the minimum drop-off, t 0: drop-off 0.
        {0.1f, 0.27f, 0.0f, 0.025f, 0.275f, 0.0f},
        // Above the targets by more than a step: down by a step.
        {1.0f, 3.0f, 1.5f, 0.1f, 2.9f, 1.4f},
        // Far above, with a big step: no lower than the targets (t = (1 - 0.1) / 2.9 at r 1).
        {1.0f, 3.0f, 1.5f, 10.0f, 2.75f, 1.25f * 0.9f / 2.9f},
    };
    CFireOmniLightPool pool = PoolNumbers();
    for (const Case& c : cases) {
        float cut = c.cut, drop = c.drop;
        FireLightRadius(pool, c.radius, c.step, cut, drop);
        EXPECT_NEAR(cut, c.wantCut, 1e-5f) << c.radius << " " << c.cut;
        EXPECT_NEAR(drop, c.wantDrop, 1e-5f) << c.radius << " " << c.drop;
    }
    // A drop-off coefficient above the cut-off's: the drop-off aims at 0.75 of the cut-off.
    pool.dropoffCoef = 5.0f;
    float cut = 0.0f, drop = 0.0f;
    FireLightRadius(pool, 3.0f, 100.0f, cut, drop);
    EXPECT_NEAR(cut, 8.25f, 1e-4f);
    EXPECT_NEAR(drop, 8.25f * 0.75f, 1e-4f);
    // A pool read without its coefficients (-1): no negative reach is written.
    pool.cutoffCoef = pool.dropoffCoef = -1.0f;
    cut = 1.0f, drop = 0.5f;
    FireLightRadius(pool, 3.0f, 100.0f, cut, drop);
    EXPECT_EQ(cut, 0.0f);
    EXPECT_EQ(drop, 0.0f);
}

CFireFlamePoint Point(float x, float y, float z, float power, uint32_t count, float reach = 0.25f) {
    CFireFlamePoint p;
    p.centre = {x, y, z, 1.0f};
    p.value = power;
    p.count = count;
    p.countF = float(count);
    p.spare[0] = reach;
    return p;
}

TEST(FireClusterPointsTest, NearBoxesMakeOneHeartAndTheBudgetCapsTheHearts) {
    const CFireFlamePoint points[] = {Point(0, 0, 0, 2, 1), Point(0.5f, 0, 0, 2, 1), Point(5, 0, 0, 4, 2),
                                      Point(10, 0, 0, 1, 1), Point(0, 0, 0, 0, 1)};
    CFireClusterResult r;
    FireClusterPoints(points, 5, 8, r);
    ASSERT_EQ(r.heartCount, 3u);
    EXPECT_NEAR(r.positions[0].x, 0.25f, 1e-5f) << "weighted by power";
    EXPECT_EQ(r.power[0], 4.0f);
    EXPECT_EQ(r.counts[0], 2u) << "a box without power is left out";
    EXPECT_NEAR(r.radius[0], 0.5f, 1e-5f) << "its farthest box's distance and reach";
    EXPECT_EQ(r.counts[1], 2u);
    EXPECT_EQ(r.positions[1].w, 1.0f);

    FireClusterPoints(points, 5, 2, r);
    EXPECT_EQ(r.heartCount, 2u) << "a budget of 2: the third box joins the nearest heart";
    EXPECT_EQ(r.power[1], 5.0f);

    FireClusterPoints(points, 0, 8, r);
    EXPECT_EQ(r.heartCount, 0u);
}

// A pool of a master and `instances` lights, all on the pool's free list but the master, and one cluster
// bound to it whose read side holds the hearts a test writes.
class FireClusterLightsTest : public LightFixture {
  protected:
    FireClusterLightsTest() {
        SetBehaviorWorld(&entities);
        BindObjectHost(&dt, &paused, nullptr);
        BindGameAbsoluteTime(&clock);
    }
    ~FireClusterLightsTest() override {
        cluster.pool = nullptr;
        BindObjectHost(nullptr, nullptr, nullptr);
        BindGameAbsoluteTime(nullptr);
        SetBehaviorWorld(nullptr);
    }

    void MakePool(int instances) {
        std::string ids;
        for (int i = 0; i <= instances; ++i) {
            CLightEntity& light = Make(Int("OfType", 0) + "," + Float("Intensity", 2.0f) + "," +
                                       Floats("Diffuse", {1, 0.5f, 0.2f, 1}));
            entities.entities[uint64_t(i + 1)] = &light;
            ids += (i ? ", " : "") + std::to_string(i + 1);
        }
        poolImage = ItemTree(R"({"name": "Pool", "type": "UINT64", "array": true, "values": [)" + ids +
                             R"(]}, {"name": "LightOmniMaster", "type": "UINT64", "value": 1},
                               {"name": "LightCutoffCoef", "type": "FLOAT", "value": 2.75},
                               {"name": "LightDropoffCoef", "type": "FLOAT", "value": 1.25})");
        pool.classDesc = &CFireOmniLightPool::s_ClassDesc;
        pool.Load(nullptr, oxXMBNode::InitFromBuffer(poolImage.data(), poolImage.size()));
        pool.Init();
        pool.Reset();
        cluster.pool = &pool;
    }

    // The read side's hearts (the cluster reads side 1 while its own side is 0).
    CFireClusterResult& Hearts() { return cluster.results[1]; }
    void SetHeart(uint32_t i, const Vec4& p, float radius, float power = 1.0f, uint32_t count = 1) {
        Hearts().positions[i] = p;
        Hearts().radius[i] = radius;
        Hearts().power[i] = power;
        Hearts().counts[i] = count;
    }
    int Lit() const {
        int n = 0;
        for (CLightEntity* l : cluster.lights)
            n += l != nullptr;
        return n;
    }

    MapBehaviorWorld entities;
    CFireOmniLightPool pool;
    CFireHeartCluster cluster;
    std::vector<uint8_t> poolImage;
    float dt = 0.05f, clock = 0.0f;
    bool paused = false;
};

TEST_F(FireClusterLightsTest, ThreeHeartsKeepThreeOfFiveLightsAndANewHeartStartsAtItsNeighbour) {
    MakePool(5);
    // Five lights at x = 0, 10, 20, 30, 40 with a reach of 3.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(cluster.AddLight(), i);
        cluster.PlaceLight(i, {float(i) * 10.0f, 0, 0, 1}, 1.5f);
    }
    ASSERT_EQ(cluster.lightCount, 5u);
    EXPECT_TRUE(cluster.lights[0]->on);
    EXPECT_TRUE(cluster.lights[0]->lightProps & 8u) << "held by the cluster";
    EXPECT_EQ(cluster.AddLight(), -1) << "the pool's five instances are out, its master never";
    // Hearts by x = 21, 1 and 39: the lights at 0, 20 and 40 take them; 10 and 30 have none in reach.
    Hearts().heartCount = 3;
    SetHeart(0, {21, 0, 0, 1}, 0.5f);
    SetHeart(1, {1, 0, 0, 1}, 0.5f);
    SetHeart(2, {39, 0, 0, 1}, 0.5f);
    CLightEntity* kept[3] = {cluster.lights[0], cluster.lights[2], cluster.lights[4]};
    CLightEntity* given[2] = {cluster.lights[1], cluster.lights[3]};
    cluster.MatchHearts();
    EXPECT_EQ(cluster.lightCount, 3u);
    EXPECT_EQ(cluster.slotHearts[0], 1);
    EXPECT_EQ(cluster.slotHearts[2], 0);
    EXPECT_EQ(cluster.slotHearts[4], 2);
    EXPECT_EQ(cluster.lights[0], kept[0]);
    EXPECT_EQ(cluster.lights[2], kept[1]);
    EXPECT_EQ(cluster.lights[4], kept[2]);
    for (CLightEntity* light : given) {
        EXPECT_FALSE(light->on) << "given back switched off";
        EXPECT_FALSE(light->lightProps & 8u);
    }
    EXPECT_EQ(cluster.slotPositions[0].x, 1.0f) << "a kept slot takes its heart's place";

    // A fourth heart right beside the light at 20: its new light starts there with no reach.
    Hearts().heartCount = 4;
    SetHeart(3, {20.5f, 0, 0, 1}, 0.5f);
    cluster.MatchHearts();
    ASSERT_EQ(cluster.lightCount, 4u);
    ASSERT_NE(cluster.lights[1], nullptr) << "the first free slot";
    EXPECT_EQ(cluster.slotHearts[1], 3);
    EXPECT_EQ(cluster.lights[1]->worldMatrix.r[3].x, 20.0f);
    EXPECT_EQ(cluster.lights[1]->params->distanceCutOff, 0.0f);
    EXPECT_EQ(cluster.lights[1]->params->distanceDropOff, 0.0f);
    EXPECT_EQ(cluster.lights[1]->params->diffuse[1], 0.5f) << "the master's colours";

    // The hearts gone: every light is given back.
    Hearts().heartCount = 0;
    cluster.MatchHearts();
    EXPECT_EQ(cluster.lightCount, 0u);
    EXPECT_EQ(Lit(), 0);
}

TEST_F(FireClusterLightsTest, FadingFromFullGivesTheLightBackAtTheTwelfthFade) {
    MakePool(1);
    ASSERT_EQ(cluster.AddLight(), 0);
    cluster.PlaceLight(0, {0, 0, 0, 1}, 1.0f);
    CLightEntity* light = cluster.lights[0];
    ASSERT_EQ(light->params->intensity, 1.0f);
    ASSERT_EQ(light->params->distanceDropOff, 1.0f);
    for (int i = 1; i <= 11; ++i) {
        cluster.FadeOutLights();
        ASSERT_EQ(cluster.lights[0], light) << "fade " << i;
        EXPECT_NEAR(light->params->intensity, std::pow(0.75f, float(i)), 1e-5f);
        EXPECT_EQ(light->params->distanceCutOff, 2.0f) << "the cut-off is kept";
    }
    cluster.FadeOutLights();
    EXPECT_EQ(cluster.lights[0], nullptr);
    EXPECT_EQ(cluster.lightCount, 0u);
    EXPECT_FALSE(light->on);
}

TEST_F(FireClusterLightsTest, OverTheBudgetTheSmallestScoresGoAndAnUnseenLightFirst) {
    MakePool(4);
    // Four lights of cut-offs 1, 4, 2 and 3 at the origin: the camera (identity) sees them grow with the
    // cut-off; the second is in a cell the last cull did not see.
    const float cuts[4] = {1, 4, 2, 3};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(cluster.AddLight(), i);
        cluster.PlaceLight(i, {0, 0, 5, 1}, cuts[i] * 0.5f);
    }
    ASSERT_NE(cluster.lights[1]->cellObject, nullptr) << "switched on into the cells";
    reinterpret_cast<FakeCell*>(cluster.lights[1]->cellObject)->visible = false;
    CLightEntity* third = cluster.lights[2];
    CLightEntity* fourth = cluster.lights[3];
    cluster.TrimToBudget(4);
    EXPECT_EQ(cluster.lightCount, 4u) << "within the budget nothing goes";
    cluster.TrimToBudget(2);
    EXPECT_EQ(cluster.lightCount, 2u);
    EXPECT_EQ(cluster.lights[1], nullptr) << "unseen: the lowest score";
    EXPECT_EQ(cluster.lights[0], nullptr) << "the smallest cut-off of the seen ones";
    EXPECT_EQ(cluster.lights[2], third);
    EXPECT_EQ(cluster.lights[3], fourth);
}

TEST_F(FireClusterLightsTest, WithLightingOffNoLightIsTouched) {
    MakePool(2);
    ASSERT_EQ(cluster.AddLight(), 0);
    cluster.PlaceLight(0, {0, 0, 0, 1}, 1.0f);
    g_FireHeartManager.hooks.lightingEnabled = [] { return false; };
    CFireNodePool nodes;
    CFireNodeList brushes;
    cluster.Update(&pool, brushes, 4);  // no heart, no brush: it would fade
    g_FireHeartManager.hooks.lightingEnabled = nullptr;
    EXPECT_EQ(cluster.lights[0]->params->intensity, 1.0f);
    EXPECT_EQ(cluster.camera.w, 0.0f) << "not even the camera is taken";
    cluster.Update(&pool, brushes, 4);
    EXPECT_NEAR(cluster.lights[0]->params->intensity, 0.75f, 1e-6f) << "lighting on: no heart, it fades";
}

TEST_F(FireClusterLightsTest, APoolWithoutItsCoefficientsReadsMinusOneAndTheDefaultsOtherwise) {
    poolImage = ItemTree(R"({"name": "LightFlick", "type": "FLOAT", "value": 0.3})");
    CFireOmniLightPool p;
    p.classDesc = &CFireOmniLightPool::s_ClassDesc;
    p.Load(nullptr, oxXMBNode::InitFromBuffer(poolImage.data(), poolImage.size()));
    EXPECT_EQ(p.cutoffCoef, -1.0f);
    EXPECT_EQ(p.dropoffCoef, -1.0f);
    EXPECT_EQ(p.flicker, 0.3f);
    EXPECT_EQ(p.intensityMin, 1.0f);
    EXPECT_EQ(p.radiusSpeed, 0.25f);
    EXPECT_EQ(p.maxDropOff, 3.0f);
    EXPECT_EQ(p.up, 0.1f);
    const CFireOmniLightPool made;
    EXPECT_EQ(made.cutoffCoef, 2.75f) << "the constructor's values differ from the reader's";
    EXPECT_EQ(made.dropoffCoef, 1.25f);
}

// A heart's clusters: created per light pool up to NbOmniMax, their inputs sized by the pool's reserved
// cells, the jobs posted only with input, a camera and a task slot.
class FireHeartClustersTest : public FireClusterLightsTest {
  protected:
    FireHeartClustersTest() {
        FireLightTable().Clear();
        heart.clusters = new CFireHeartCluster[CFireHeart::kClusters];
        heart.NbOmniMax = 2;
    }
    ~FireHeartClustersTest() override {
        for (uint32_t i = 0; i < CFireHeart::kClusters; ++i)
            for (CFireClusterInput& in : heart.clusters[i].inputs)
                delete[] in.data;
        FireLightTable().Clear();
    }
    CFireHeart heart;
};

TEST_F(FireHeartClustersTest, AThirdPoolOverNbOmniMaxGetsNoClusterAndTheFirstTwoAreFoundAgain) {
    CFireOmniLightPool pools[3];
    for (int i = 0; i < 3; ++i) {
        pools[i].id = uint64_t(100 + i);
        FireLightTable().Reserve(pools[i].id, 48);
    }
    CFireClusterInput* a = heart.GetCluster(0, &pools[0]);
    CFireClusterInput* b = heart.GetCluster(0, &pools[1]);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(heart.GetCluster(0, &pools[2]), nullptr) << "NbOmniMax 2";
    EXPECT_EQ(heart.GetCluster(0, &pools[0]), a) << "found again";
    EXPECT_EQ(a->capacity, 48u) << "the burners' 48 cells";
    EXPECT_EQ(heart.keys[0].size(), 2u);
    EXPECT_TRUE(heart.keys[1].empty()) << "the other side is untouched";
    // A full input drops further points but counts them.
    for (int i = 0; i < 50; ++i)
        a->Append(Point(0, 0, 0, 1, 1));
    EXPECT_EQ(a->count, 48u);
    EXPECT_EQ(a->found, 50u);
    heart.ClearWriteSide();
    EXPECT_EQ(a->count, 0u);
    heart.ClearClusters();
    EXPECT_TRUE(heart.keys[0].empty());
}

TEST_F(FireHeartClustersTest, JobsArePostedOnlyWithInputACameraAndATaskSlotAndFillTheResult) {
    RegisterBuiltInTask(&FireClusterBuiltInTask());
    CFireOmniLightPool p;
    p.id = 7;
    FireLightTable().Reserve(p.id, 48);
    CFireClusterInput* in = heart.GetCluster(0, &p);
    ASSERT_NE(in, nullptr);
    CFireHeartCluster& c = heart.clusters[0];
    oxTaskModule slot;
    ASSERT_TRUE(TaskModuleLoadBuiltIn(&slot, "FireCluster"));
    struct Case {
        bool pool, camera, input, taskSlot, posted;
    };
    const Case cases[] = {{true, true, true, true, true},
                          {false, true, true, true, false},
                          {true, false, true, true, false},
                          {true, true, false, true, false},
                          {true, true, true, false, false}};
    for (const Case& k : cases) {
        c.pool = k.pool ? &p : nullptr;
        c.camera = {0, 0, 0, k.camera ? 1.0f : 0.0f};
        in->count = in->found = 0;
        if (k.input) in->Append(Point(3, 0, 0, 2, 1));
        c.taskSlot = k.taskSlot ? &slot : nullptr;
        std::memset(&c.results[0], 0, sizeof(CFireClusterResult));
        EXPECT_EQ(c.PostJob(5), k.posted) << k.pool << k.camera << k.input << k.taskSlot;
        EXPECT_EQ(c.results[0].heartCount, k.posted ? 1u : 0u);
    }
    // The job's words: count, camera x, y, z, quality, budget, kind 6; its buffers the input then the result.
    EXPECT_EQ(slot.argCount, 7u);
    EXPECT_EQ(slot.args[0], 1u);
    EXPECT_EQ(slot.args[5], 5u);
    EXPECT_EQ(slot.args[6], 6u);
    EXPECT_EQ(slot.bufferCount, 2u);
    EXPECT_EQ(slot.buffers[1].address, reinterpret_cast<uintptr_t>(&c.results[0]));
    EXPECT_EQ(slot.buffers[0].word2, 3u);
    c.pool = nullptr;
    c.taskSlot = nullptr;
    TaskModuleUnload(&slot);
}

TEST_F(FireHeartClustersTest, TheBudgetsArePoolSizesLessTheMasterScaledBackToNbOmniMax) {
    MakePool(4);
    heart.NbOmniMax = 4;
    heart.keys[0] = {&pool};
    heart.ComputeBudgets(0, false);
    EXPECT_EQ(heart.budgets[0], 4u) << "five lights, one of them the master";
    // Two pools of five with four lights each in use (and the master): 8 > NbOmniMax 4 halves them.
    for (int i = 0; i < 4; ++i)
        ASSERT_GE(cluster.AddLight(), 0);
    heart.keys[0] = {&pool, &pool};
    heart.ComputeBudgets(0, true);
    EXPECT_EQ(heart.budgets[0], 1u) << "f = 4 / 8 below 1: every budget 1";
    heart.NbOmniMax = 8;
    heart.ComputeBudgets(0, true);
    EXPECT_EQ(heart.budgets[0], 4u) << "within NbOmniMax: as they are";
    heart.keys[0].clear();
}

TEST(FireHeartManagerTest, AHeartWithoutAZoneIsNeverActive) {
    CFireHeart heart;
    heart.enabled = true;
    g_FireHeartManager.AddHeart(&heart);
    g_FireHeartManager.hooks.camera = [](Vec4& out) {
        out = {0, 0, 0, 1};
        return true;
    };
    EXPECT_EQ(g_FireHeartManager.FindActiveHeart(), nullptr);
    EXPECT_EQ(g_FireHeartManager.ActiveHeart(), nullptr);
    g_FireHeartManager.RemoveHeart(&heart);
    g_FireHeartManager.hooks.camera = nullptr;
}

}  // namespace
}  // namespace zorva::test
