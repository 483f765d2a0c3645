#include "game/core/startup/effect_pools.h"

#include <gtest/gtest.h>

#include "engine/fx/oxfx.h"
#include "engine/platform/memory/memlib.h"
#include "game/core/bridges/effects_bridge.h"
#include "game/core/startup/startup.h"

namespace zorva::test {
namespace {

class EffectPoolsTest : public ::testing::Test {
  protected:
    EffectPoolsTest() {
        EXPECT_TRUE(g_MemoryLib.Init());
        fx_.MaxFxBlank = 2;
        fx_.MaxFxMaterialSelector = 1;
        fx_.MaxFxLanguageSelector = 1;
        fx_.MaxFxRandom = 1;
        fx_.MaxFxSound = 3;
        fx_.MaxFxParticles = 0;
        fx_.MaxFxComposite = -4;  // none
    }
    ~EffectPoolsTest() override { EXPECT_TRUE(g_MemoryLib.Term()); }

    CGameConfig::SFx fx_;
};

// Seven pools of the configured sizes in "Fx Allocator"; instances by type, the first free one first.
TEST_F(EffectPoolsTest, PoolsOfTheConfiguredSizesHandOutInstancesByType) {
    CEffectPools pools;
    ASSERT_TRUE(pools.Start(fx_));
    ASSERT_NE(pools.Allocator(), nullptr);
    EXPECT_STREQ(pools.Allocator()->GetName(), "Fx Allocator");
    const uint32_t capacities[kFxTypeCount] = {2, 1, 1, 1, 3, 0, 0};
    for (uint32_t type = 0; type < kFxTypeCount; ++type) {
        ASSERT_NE(pools.Pool(type), nullptr) << type;
        EXPECT_EQ(pools.Pool(type)->capacity, capacities[type]) << type;
    }
    void* first = pools.Acquire(kFxTypeBlank);
    void* second = pools.Acquire(kFxTypeBlank);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(pools.Acquire(kFxTypeBlank), nullptr);
    EXPECT_EQ(pools.Acquire(kFxTypeParticles), nullptr);
    EXPECT_EQ(pools.Acquire(kFxTypeCount), nullptr);  // an unknown type
    pools.Release(first);
    EXPECT_EQ(pools.Acquire(kFxTypeBlank), first);
    pools.Stop();
    EXPECT_EQ(pools.Allocator(), nullptr);
    EXPECT_EQ(pools.Acquire(kFxTypeBlank), nullptr);
}

// The effect stage gives the effect library its memory and, when it has none, its instance provider, and
// takes both back.
TEST_F(EffectPoolsTest, TheStageGivesTheEffectLibraryItsMemoryAndInstances) {
    CGameConfig saved = g_GameConfig;
    g_GameConfig.Fx = fx_;
    StartEffectPools();
    EXPECT_EQ(g_oxFx.instanceProvider, &g_GameApp.effects);
    ASSERT_TRUE(g_oxFx.memory.enabled);
    void* block = g_oxFx.memory.allocate(100);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(g_GameApp.effects.Allocator()->Owns(block));
    g_oxFx.memory.free(block);
    void* sound = g_oxFx.instanceProvider->Acquire(kFxTypeSound);
    EXPECT_NE(sound, nullptr);
    StopEffectPools();
    EXPECT_EQ(g_oxFx.instanceProvider, nullptr);
    EXPECT_FALSE(g_oxFx.memory.enabled);
    EXPECT_EQ(g_GameApp.effects.Allocator(), nullptr);
    g_GameConfig = saved;
}

}  // namespace
}  // namespace zorva::test
