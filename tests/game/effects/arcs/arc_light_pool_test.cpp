// The arcs' light pool: the flash's ramp over its life, and a request the pool cannot serve.
#include "game/effects/arcs/arc_light_pool.h"

#include <gtest/gtest.h>

#include "tests/game/objects/objects_fixture.h"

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

}  // namespace
}  // namespace zorva::test
