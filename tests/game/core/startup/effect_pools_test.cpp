/*
 * Checks that the effect library gets its node types, fixed-size node pools and memory callbacks
 * from the game's configuration, and that all of it is withdrawn at the end. The first test drives
 * a pool object directly through Start, Stop and Release; the second goes through the startup
 * stage, which works on the global configuration and the pools in g_GameApp. The type list and the
 * context are global to the library, so a test that does not stop its pools leaves them behind for
 * the next one.
 */
#include "game/core/startup/effect_pools.h"

#include <gtest/gtest.h>

#include "engine/fx/effects/fx_types.h"
#include "engine/fx/fx_binding.h"
#include "engine/fx/oxfx.h"
#include "engine/platform/memory/memlib.h"
#include "game/core/bridges/render/effects_bridge.h"
#include "game/core/startup/startup.h"

namespace zorva::test {
namespace {

// The memory library runs for the whole life of a test. Its Term is expected to succeed, so pools
// have to be released before the fixture ends.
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

// The seven types registered in their order (so the registry lists them backwards), each with a pool of
// its configured size carved from "Fx Allocator"; the library gets the callbacks and the node allocator.
TEST_F(EffectPoolsTest, TheTypesAreRegisteredWithPoolsOfTheConfiguredSizes) {
    CEffectPools pools;
    ASSERT_TRUE(pools.Start(fx_));
    ASSERT_NE(pools.Allocator(), nullptr);
    EXPECT_STREQ(pools.Allocator()->GetName(), "Fx Allocator");
    // A new type goes to the front of the list, so Blank, registered first, comes last here.
    const char* const order[7] = {"Composite",        "Particles", "Sound", "Random",
                                  "LanguageSelector", "Selector",  "Blank"};
    const oxFxTypeDesc* type = oxFxLib::FirstType();
    for (const char* name : order) {
        ASSERT_NE(type, nullptr) << name;
        EXPECT_STREQ(type->typeName, name);
        type = type->next;
    }
    EXPECT_EQ(type, nullptr);
    EXPECT_EQ(pools.Capacity(&oxFxBlank::s_Type), 2u);
    EXPECT_EQ(pools.Capacity(&oxFxSound::s_Type), 3u);
    // The configured -4 is treated as 0: the type is still registered, but its pool is empty.
    EXPECT_EQ(pools.Capacity(&oxFxComposite::s_Type), 0u);
    EXPECT_EQ(g_FxNodePools.FreeCount(&oxFxSound::s_Type), 3u);
    oxFxContext& context = oxFxLib::Context();
    EXPECT_EQ(context.nodeAllocator, &g_FxNodePools);
    ASSERT_NE(context.allocCallback, nullptr);
    void* block = context.allocCallback(context.callbackContext, 100);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(pools.Allocator()->Owns(block));
    // The block goes back before Stop, which clears the callbacks.
    context.freeCallback(context.callbackContext, block);
    // Stop unregisters the types and empties the context but keeps the allocator; only Release
    // gives that up.
    pools.Stop();
    EXPECT_EQ(oxFxLib::FirstType(), nullptr);
    EXPECT_EQ(context.nodeAllocator, nullptr);
    EXPECT_EQ(context.allocCallback, nullptr);
    pools.Release();
    EXPECT_EQ(pools.Allocator(), nullptr);
}

// The effect stage installs the library's binding and takes everything back at its end.
TEST_F(EffectPoolsTest, TheStageInstallsTheLibraryAndTakesItBack) {
    // The stage reads g_GameConfig, which this fixture does not restore, so the test saves it and
    // puts it back itself.
    CGameConfig saved = g_GameConfig;
    g_GameConfig.Fx = fx_;
    StartEffectPools();
    EXPECT_NE(&FxLibrary(), nullptr);
    EXPECT_NE(FxManager(), nullptr);
    EXPECT_NE(oxFxLib::FindType(oxFxComposite::s_Type.typeId), nullptr);
    StopEffectPools();
    EXPECT_EQ(FxManager(), nullptr);
    EXPECT_EQ(oxFxLib::FirstType(), nullptr);
    EXPECT_EQ(g_GameApp.effects.Allocator(), nullptr);
    g_GameConfig = saved;
}

}  // namespace
}  // namespace zorva::test
