// Fire spot lights: a group's spots shared out over the lit fire lights of its sources (the strongest
// first when they are fewer), their orbit above the light, their fade once no fire light is lit, the order
// of near-equal powers and the reach test near a burning grid.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/fire/fire_brush.h"
#include "game/fire/lights/fire_lights.h"
#include "game/lighting/lights/light_entity.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/registry/object_host.h"
#include "tests/game/lighting/lights/light_fixture.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test {
namespace {

TEST(FireSpotOrderTest, StrongestFirstAndNearEqualPowersKeepTheirOrder) {
    CLightEntity a, b, c, d;
    a.firePower = 2.1f, b.firePower = 5.0f, c.firePower = 2.9f, d.firePower = 0.5f;
    std::vector<const CLightEntity*> lights = {&a, &b, &c, &d};
    CFireSpotGroup::SortByPower(lights);
    const std::vector<const CLightEntity*> want = {&b, &a, &c, &d};
    EXPECT_EQ(lights, want) << "2.1 and 2.9 are within the same whole power: kept as they came";
}

// A spot pool of `spots` fire spots and an omni pool whose first `lit` lights burn with the powers given;
// one group follows the omni pool, its read side the one its sources were written to.
class FireSpotGroupTest : public LightFixture {
  protected:
    FireSpotGroupTest() {
        SetBehaviorWorld(&entities);
        BindObjectHost(&dt, &paused, nullptr);
        BindGameAbsoluteTime(&clock);
        g_FireHeartManager.hooks.heroPosition = [](Vec4& out) {
            out = {10, 0, 0, 1};
            return true;
        };
    }
    ~FireSpotGroupTest() override {
        g_FireHeartManager.hooks.heroPosition = nullptr;
        BindObjectHost(nullptr, nullptr, nullptr);
        BindGameAbsoluteTime(nullptr);
        SetBehaviorWorld(nullptr);
    }

    std::vector<uint8_t>& PoolImage(uint64_t first, int count, const std::string& more) {
        std::string ids;
        for (int i = 0; i < count; ++i)
            ids += (i ? ", " : "") + std::to_string(first + uint64_t(i));
        images.push_back(
            ItemTree(R"({"name": "Pool", "type": "UINT64", "array": true, "values": [)" + ids + "]}" + more));
        return images.back();
    }

    void Make(int spots, const std::vector<float>& powers, float offset = 0.5f) {
        for (int i = 0; i < spots; ++i)
            entities.entities[uint64_t(100 + i)] =
                &LightFixture::Make(Int("OfType", 1) + "," + Int("LightProps", 2));
        // One spot the group must not take: not flagged for the fire.
        entities.entities[uint64_t(100 + spots)] =
            &LightFixture::Make(Int("OfType", 1) + "," + Int("LightProps", 0));
        char keys[160];
        std::snprintf(keys, sizeof(keys),
                      R"(, {"name": "SpotFollowHero", "type": "SINT32", "value": 1},
                         {"name": "SpotOffset", "type": "FLOAT", "value": %f})",
                      double(offset));
        std::vector<uint8_t>& spotImage = PoolImage(100, spots + 1, keys);
        spotPool.classDesc = &CFireSpotLightPool::s_ClassDesc;
        spotPool.Load(nullptr, oxXMBNode::InitFromBuffer(spotImage.data(), spotImage.size()));
        spotPool.Init();
        spotPool.Reset();

        const int n = int(powers.size());
        for (int i = 0; i < n; ++i) {
            CLightEntity& light = LightFixture::Make(Int("OfType", 0) + "," + Float("Intensity", 1.0f));
            entities.entities[uint64_t(200 + i)] = &light;
        }
        std::vector<uint8_t>& omniImage = PoolImage(200, n, "");
        omni.classDesc = &CFireOmniLightPool::s_ClassDesc;
        omni.Load(nullptr, oxXMBNode::InitFromBuffer(omniImage.data(), omniImage.size()));
        omni.Init();
        omni.Reset();
        for (int i = 0; i < n; ++i) {
            auto* light = static_cast<CLightEntity*>(omni.TakeAny());
            ASSERT_NE(light, nullptr);
            light->firePower = powers[size_t(i)];
            light->SetIntensity(0.5f + 0.1f * float(i));
            light->SetDistanceCutOff(1.0f);
            light->SetDistanceDropOff(0.5f);
            light->SetPosition({float(i) * 3.0f, 1.0f, 0.0f, 1.0f}, false);
            light->SwitchOn();
            fires.push_back(light);
        }
        group.SetCapacity(8);
        group.Init(0, &spotPool, &omni, 0.0f, 8);
        group.Swap();  // what was written becomes the side read
    }

    CLightEntity* Spot(size_t k) { return group.spots[group.ReadSide()][k]; }

    MapBehaviorWorld entities;
    CFireSpotLightPool spotPool;
    CFireOmniLightPool omni;
    CFireSpotGroup group;
    std::vector<CLightEntity*> fires;
    CFireNodeList brushes;
    float dt = 0.05f, clock = 0.0f;
    bool paused = false;
};

TEST_F(FireSpotGroupTest, TwoSpotsOverFiveFiresGoToTheTwoStrongestAtTheirFullIntensity) {
    Make(2, {1.0f, 5.0f, 3.0f, 9.0f, 2.0f});
    group.Update(brushes);
    ASSERT_EQ(group.spots[group.ReadSide()].size(), 2u) << "the unflagged spot is given back";
    EXPECT_EQ(group.CountLitLights(), 5u);
    // Fire 3 (power 9) at x 9, fire 1 (power 5) at x 3.
    EXPECT_NEAR(Spot(0)->worldMatrix.r[3].x, 9.0f, 0.51f);
    EXPECT_NEAR(Spot(1)->worldMatrix.r[3].x, 3.0f, 0.51f);
    EXPECT_NEAR(Spot(0)->params->intensity, fires[3]->params->intensity, 1e-6f);
    EXPECT_NEAR(Spot(1)->params->intensity, fires[1]->params->intensity, 1e-6f);
    EXPECT_NEAR(Spot(0)->params->distanceCutOff, 4.0f, 1e-6f) << "four times the fire light's reach";
    EXPECT_NEAR(Spot(0)->params->distanceDropOff, 2.0f, 1e-6f);
    EXPECT_TRUE(Spot(0)->on);
    EXPECT_TRUE(Spot(1)->on);
}

TEST_F(FireSpotGroupTest, FourSpotsOverTwoFiresGoTwoToEachAtHalfTheirIntensity) {
    Make(4, {1.0f, 2.0f});
    group.Update(brushes);
    ASSERT_EQ(group.spots[group.ReadSide()].size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
        const CLightEntity& fire = *fires[k / 2];
        EXPECT_NEAR(Spot(k)->params->intensity, fire.params->intensity * 0.5f, 1e-6f) << k;
        EXPECT_NEAR(Spot(k)->worldMatrix.r[3].x, fire.worldMatrix.r[3].x, 0.51f) << k;
    }
}

TEST_F(FireSpotGroupTest, ThreeSpotsOverTwoFiresHandTheLeftoverToTheFirst) {
    Make(3, {1.0f, 2.0f});
    group.Update(brushes);
    EXPECT_NEAR(Spot(0)->params->intensity, fires[0]->params->intensity * 0.5f, 1e-6f);
    EXPECT_NEAR(Spot(1)->params->intensity, fires[0]->params->intensity * 0.5f, 1e-6f);
    EXPECT_NEAR(Spot(2)->params->intensity, fires[1]->params->intensity, 1e-6f);
}

TEST_F(FireSpotGroupTest, WithNoOffsetASpotStandsTheHeightAboveItsFireAimedAtTheHero) {
    Make(1, {4.0f}, 0.0f);
    for (float t : {0.0f, 0.7f, 2.3f}) {
        clock = t;
        group.Update(brushes);
        const Vec4 p = Spot(0)->worldMatrix.r[3];
        EXPECT_FLOAT_EQ(p.x, 0.0f) << t;
        EXPECT_FLOAT_EQ(p.y, 1.5f) << t;
        EXPECT_FLOAT_EQ(p.z, 0.0f) << t;
        // Towards the hero at (10, 0, 0): forward row along (10, -1.5, 0).
        const Vec4 f = Spot(0)->worldMatrix.r[2];
        const float len = std::sqrt(100.0f + 2.25f);
        EXPECT_NEAR(f.x, 10.0f / len, 1e-4f) << t;
        EXPECT_NEAR(f.y, -1.5f / len, 1e-4f) << t;
    }
}

TEST_F(FireSpotGroupTest, WithNoFireLitTheSpotsDimByAQuarterAndGoOutAtTheEnd) {
    Make(1, {4.0f});
    group.Update(brushes);
    CLightEntity* spot = Spot(0);
    ASSERT_TRUE(spot->on);
    ASSERT_NEAR(spot->params->intensity, 0.5f, 1e-6f);
    for (CLightEntity* fire : fires)
        fire->SwitchOff();
    // 0.5 x 0.75^n: 0.375, 0.281, 0.211, 0.158, 0.119, 0.089, 0.067, 0.0501, 0.0375, then out.
    int frames = 0;
    while (spot->on && frames < 20) {
        group.Update(brushes);
        ++frames;
    }
    EXPECT_EQ(frames, 10);
    EXPECT_LE(spot->params->intensity, 0.05f);
}

TEST_F(FireSpotGroupTest, NearABurningGridTheReachIsComparedWithTheSquaredDistance) {
    Make(1, {4.0f}, 0.0f);
    // A burning grid's brush 2 m below the spot (at y 1.5): a squared distance of 4.
    CFireNodePool nodes;
    ASSERT_TRUE(brushes.Create(&nodes));
    CFireBrushState grid;
    grid.kind = 4;
    grid.buffers[0].powerSum = 1.0f;
    grid.buffers[0].matrix.r[3] = {0.0f, -0.5f, 0.0f, 1.0f};
    ASSERT_TRUE(brushes.Append(&grid));
    struct Case {
        float cutOff;
        bool alongGrid;
    };
    // Cut-off + height 0.5 against 4: 3.5 aims at the hero (though the grid is within 3.5 m), 3.6 along it.
    for (const Case& c : {Case{3.0f, false}, Case{3.6f, true}}) {
        fires[0]->SetDistanceCutOff(c.cutOff);
        group.Update(brushes);
        const Vec4 f = Spot(0)->worldMatrix.r[2];
        // Along the grid: at the hero projected onto the grid's plane y = -0.5, (10, -2, 0) from the spot.
        const float dy = c.alongGrid ? -2.0f : -1.5f;
        EXPECT_NEAR(f.y, dy / std::sqrt(100.0f + dy * dy), 1e-4f) << c.cutOff;
    }
    brushes.Destroy();
}

}  // namespace
}  // namespace zorva::test
