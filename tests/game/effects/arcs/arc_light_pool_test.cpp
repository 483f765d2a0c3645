// The arcs' light pool: the flash's ramp over its life, a light lent, faded and given back, and a request
// the pool cannot serve.
#include "game/effects/arcs/arc_light_pool.h"

#include <gtest/gtest.h>

#include "game/lighting/lights/light_entity.h"
#include "game/objects/behaviors/behavior_services.h"
#include "tests/game/lighting/lights/light_fixture.h"
#include "tests/game/objects/objects_fixture.h"
#include "tools/content/data/xmb_tree.h"

namespace zorva::test {
namespace {

// With the defaults a flash is 0.1 s up, 0.3 s at full intensity and 0.1 s down.
TEST(ArcLightFadeTest, UpHoldAndDownOverTheLife) {
    struct Case {
        float age, born, death, life, factor;
    };
    const Case cases[] = {
        {0.0f, 0.1f, 0.4f, 0.5f, 0.0f},  {0.05f, 0.1f, 0.4f, 0.5f, 0.5f},
        {0.1f, 0.1f, 0.4f, 0.5f, 1.0f},  {0.25f, 0.1f, 0.4f, 0.5f, 1.0f},
        {0.4f, 0.1f, 0.4f, 0.5f, 1.0f},  {0.45f, 0.1f, 0.4f, 0.5f, 0.5f},
        {0.5f, 0.1f, 0.4f, 0.5f, 0.0f},  {0.7f, 0.1f, 0.4f, 0.5f, 0.0f},
        {0.01f, 0.0f, 0.4f, 0.5f, 1.0f},  // BornTime 0: full from the first frame
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ArcLightFade(c.age, c.born, c.death, c.life), c.factor, 1e-5f) << c.age << " " << c.born;
}

class ArcLightPoolTest : public ObjectModelTest {};

TEST_F(ArcLightPoolTest, AnEmptyPoolRefusesAndLendsNothing) {
    CArcLightPoolEntity pool;
    pool.classDesc = &CArcLightPoolEntity::s_ClassDesc;
    EXPECT_EQ(pool.LifeTime, 0.5f);
    EXPECT_EQ(pool.BornTime, 0.1f);
    EXPECT_EQ(pool.DeathTime, 0.4f);
    EXPECT_FALSE(pool.RequestLight({1, 2, 3, 1}));
    EXPECT_EQ(pool.LightsLent(), 0u);
}

// A pool of one light of intensity 2: lent at the point, 0.1 s up, full to 0.4 s, down to 0 at 0.5 s and
// switched off, then given back with every parameter as read and the returned flag, ready to lend again.
class ArcLightLendingTest : public LightFixture {
  protected:
    ArcLightLendingTest() { SetBehaviorWorld(&entities); }
    ~ArcLightLendingTest() override {
        pool.Term();
        SetBehaviorWorld(nullptr);
    }
    MapBehaviorWorld entities;
    CArcLightPoolEntity pool;
    std::vector<uint8_t> poolImage;
};

TEST_F(ArcLightLendingTest, ALightIsLentFadedAndGivenBackWhole) {
    CLightEntity& light = Make(Int("OfType", 0) + "," + Float("Intensity", 2.0f) + "," +
                               Floats("Diffuse", {1, 0.5f, 0.25f, 1}));
    entities.entities = {{1, &light}};
    XmbTree root = XmbTree::Object("Item", "PoolItem");
    XmbTree ids = XmbTree::Array("Pool", kXmbUInt64);
    XmbTree id;
    id.type = kXmbUInt64;
    id.bits = 1;
    ids.Add(id);
    root.Add(ids);
    std::string error;
    ASSERT_TRUE(WriteXmbImage(root, false, &poolImage, &error)) << error;
    pool.classDesc = &CArcLightPoolEntity::s_ClassDesc;
    pool.Load(nullptr, oxXMBNode::InitFromBuffer(poolImage.data(), poolImage.size()));
    pool.Init();
    pool.AnnounceToPool();
    ASSERT_EQ(pool.PoolCount(), 1u);

    ASSERT_TRUE(pool.RequestLight({1, 2, 3, 1}));
    EXPECT_FALSE(pool.RequestLight({0, 0, 0, 1})) << "its one light is lent";
    EXPECT_EQ(light.worldMatrix.r[3].x, 1.0f);
    EXPECT_EQ(light.worldMatrix.r[3].z, 3.0f);
    EXPECT_TRUE(light.on);
    light.params->diffuse[1] = 0.0f;  // changed while lent
    struct Step {
        float dt, intensity;
    };
    // Ages 0.05, 0.1, 0.25, 0.4, 0.45, 0.49.
    for (const Step& step : {Step{0.05f, 1.0f}, Step{0.05f, 2.0f}, Step{0.15f, 2.0f}, Step{0.15f, 2.0f},
                             Step{0.05f, 1.0f}, Step{0.04f, 0.2f}}) {
        pool.UpdateLights(step.dt);
        ASSERT_EQ(pool.LightsLent(), 1u);
        EXPECT_NEAR(light.params->intensity, step.intensity, 1e-4f) << pool.records[0].age;
    }
    pool.UpdateLights(0.11f);  // age 0.6: past its life
    EXPECT_EQ(pool.LightsLent(), 0u);
    EXPECT_FALSE(light.on) << "faded out at 0.5 s";
    EXPECT_EQ(light.params->intensity, 2.0f);
    EXPECT_EQ(light.params->diffuse[1], 0.5f) << "every parameter as read";
    EXPECT_TRUE(light.lightProps & CArcLightPoolEntity::kReturnedFlag);
    EXPECT_TRUE(pool.RequestLight({4, 5, 6, 1})) << "back in the pool";
    EXPECT_EQ(light.worldMatrix.r[3].y, 5.0f);
}

}  // namespace
}  // namespace zorva::test
