/*
 * Checks the generators that create resources of one type each from a pool, and the manager's
 * table that finds them by type code. Creation goes from the manager to the generator's pool, and
 * a destroyed resource returns to the pool it was taken from. Pool statistics make this path
 * visible: useCount follows the live resources, while taken keeps counting slots that have been
 * handed out once.
 */
#include "engine/render/core/resources/generator.h"
#include "engine/render/core/heightmaps/heightmap.h"
#include "engine/render/core/heightmaps/heightmapexport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/render/core/resources/resourcetypes.h"
#include "tests/engine/render/core/resources/resource_fixture.h"

namespace {

using restest::Name;
using restest::TestResource;

class GeneratorTest : public restest::ResourceTest {
  protected:
    // The code must have a generator, because the lookup result is used unchecked; a type removed
    // by a pool size of zero cannot be asked this way.
    oxGfxPoolStats Stats(uint32_t code) {
        oxGfxPoolStats stats{};
        manager->FindGenerator(code)->GetPoolStats(stats);
        return stats;
    }
    void InitWith(std::initializer_list<oxGfxInitParams::PoolSize> sizes) {
        oxGfxAlignedVector<oxGfxInitParams::PoolSize> table;
        for (const auto& size : sizes)
            table.PushBack(size);
        manager->Init(table);
    }
};

TEST_F(GeneratorTest, TheLibraryTypesAreRegisteredInTheirOrderWhenTheirClassIsBuilt) {
    // The table's order is part of what is tested, so inserting an entry in the middle shifts the
    // indexes below.
    const oxGfxBuiltinResourceType* types = oxGfxBuiltinResourceTypes();
    EXPECT_EQ(types[0].code, MemoryOrderFourCC("FXBL"));
    EXPECT_EQ(types[16].code, MemoryOrderFourCC("FXLB"));  // the second column of post effects
    EXPECT_EQ(types[28].code, MemoryOrderFourCC("FXOF"));
    EXPECT_EQ(types[29].code, MemoryOrderFourCC("DLG "));
    EXPECT_STREQ(types[58].name, "oxGfxExportPCHeightmap");
    for (const char* code : {"TEXT", "MAT ", "VB  ", "VSHA", "PSHA", "IMG ", "GLOD"}) {
        uint32_t value;
        // Copying the four characters keeps them in memory order, which gives the same code as
        // MemoryOrderFourCC.
        std::memcpy(&value, code, 4);
        EXPECT_NE(manager->FindGenerator(value), nullptr) << code;
    }
    EXPECT_EQ(manager->FindGenerator(MemoryOrderFourCC("NODE")), nullptr);  // its class comes with the scene
    EXPECT_FALSE(oxGfxSetBuiltinGeneratorFactory(MemoryOrderFourCC("ROPI"), nullptr));  // a game type
}

TEST_F(GeneratorTest, PoolSizesComeFromTheLastPairAndACountOfZeroRemovesTheType) {
    // Pairs are applied in order and the last one for a code counts: TEXT ends at 20, and IMG at
    // 0, which removes it.
    InitWith({{MemoryOrderFourCC("TEXT"), 10},
              {MemoryOrderFourCC("TEXT"), 20},
              {MemoryOrderFourCC("IMG "), 7},
              {MemoryOrderFourCC("IMG "), 0},
              {MemoryOrderFourCC("GLOD"), 512}});
    EXPECT_EQ(Stats(MemoryOrderFourCC("TEXT")).headCapacity, 20u);
    EXPECT_EQ(Stats(MemoryOrderFourCC("GLOD")).headCapacity, 512u);
    EXPECT_EQ(Stats(MemoryOrderFourCC("MAT ")).headCapacity, 64u);  // no pair: 64
    EXPECT_EQ(Stats(TestResource::kType).headCapacity, 64u);
    EXPECT_EQ(manager->FindGenerator(MemoryOrderFourCC("IMG ")), nullptr);
    EXPECT_EQ(manager->CreateNamedResource(Name("image"), kGfxDefaultContext, MemoryOrderFourCC("IMG ")),
              nullptr);
    // Asking for a removed type returns null but is not counted as a creation failure.
    EXPECT_EQ(CreationFailures(), 0);
}

TEST_F(GeneratorTest, PoolStatisticsOfAFreshGenerator) {
    const oxGfxPoolStats stats = Stats(TestResource::kType);
    EXPECT_EQ(stats.useCount, 0u);
    EXPECT_EQ(stats.taken, 0u);
    EXPECT_EQ(stats.poolCount, 1u);
    EXPECT_EQ(stats.headCapacity, 64u);
    EXPECT_EQ(stats.totalCapacity, 64u);
    EXPECT_EQ(stats.elementSize, sizeof(TestResource));
    EXPECT_STREQ(stats.name, "restest::TestResource");
    EXPECT_STREQ(Stats(MemoryOrderFourCC("TEXT")).name, "oxGfxPCTexture");  // the pooled class, not the type
}

TEST_F(GeneratorTest, TheSixtyFourthLiveResourceComesFromAnOverflowPool) {
    // A pool of 64 yields only 63 resources from its first array, so the last of these 64 needs
    // the overflow pool. That pool adds 128 slots, 192 in total.
    std::vector<oxGfxResource*> live;
    for (int i = 0; i < 64; ++i)
        live.push_back(
            manager->CreateNamedResource(kGfxNullHashcode, kGfxDefaultContext, TestResource::kType));
    const oxGfxPoolStats stats = Stats(TestResource::kType);
    EXPECT_EQ(stats.poolCount, 2u);
    EXPECT_EQ(stats.taken, 64u);  // 63 from the array, 1 from the overflow pool
    EXPECT_EQ(stats.totalCapacity, 64u + 128u);
    EXPECT_EQ(stats.useCount, 64u);
    for (oxGfxResource* resource : live)
        EXPECT_EQ(manager->DestroyResource(resource), 0u);
    EXPECT_EQ(Stats(TestResource::kType).useCount, 0u);
    manager->FindGenerator(TestResource::kType)->ReportPool();
    // The report still says 64 although nothing is in use any more, because it goes by the slots
    // taken and not by the live count.
    EXPECT_TRUE(ChannelHas("Terminating safe pool( restest::TestResource ): 64/"));
    EXPECT_TRUE(ChannelHas("(used/max) with 1 overflow"));
}

TEST_F(GeneratorTest, RegistrationKeepsTheFirstGeneratorOfACode) {
    oxGfxResourceGenerator<TestResource> second("Second");
    // The results tell the cases apart: 1 for a code that already has a generator, 4 for a null
    // generator.
    EXPECT_EQ(manager->RegisterGenerator(TestResource::kType, &second), 1u);
    EXPECT_NE(manager->FindGenerator(TestResource::kType), &second);
    EXPECT_EQ(manager->RegisterGenerator(MemoryOrderFourCC("ROPI"), nullptr), 4u);
    EXPECT_STREQ(second.Name(), "Second");
    EXPECT_GT(second.CreationTime(), 0);
}

TEST_F(GeneratorTest, ConstructBuildsInGivenMemoryAndDestroyIgnoresNull) {
    oxGfxResourceGeneratorBase* generator = manager->FindGenerator(TestResource::kType);
    EXPECT_EQ(generator->Construct(nullptr), nullptr);
    // The caller provides memory of sufficient size and alignment and stays its owner. The
    // resource has no generator to return to, so it is ended by a direct destructor call and not
    // through the manager.
    alignas(16) unsigned char memory[sizeof(TestResource)];
    oxGfxResource* built = generator->Construct(memory);
    ASSERT_EQ(static_cast<void*>(built), static_cast<void*>(memory));
    EXPECT_TRUE(built->IsA(TestResource::kType));
    EXPECT_EQ(built->Generator(), nullptr);  // not from the pool
    built->~oxGfxResource();
    generator->Destroy(nullptr);
    EXPECT_EQ(Stats(TestResource::kType).useCount, 0u);
}

TEST_F(GeneratorTest, ResourcesGoBackToThePoolTheyCameFrom) {
    // The runtime height maps and the texture-form export (a class of another size presenting the same type
    // code) each have their generator.
    ASSERT_NE(manager->FindGenerator(MemoryOrderFourCC("HEMA")), nullptr);
    auto* hem3 = static_cast<oxGfxResourceGenerator<oxGfxX360OnPCHeightmap>*>(
        manager->FindGenerator(MemoryOrderFourCC("HEM3")));
    ASSERT_NE(hem3, nullptr);
    oxGfxResource* imported =
        manager->CreateNamedResource(Name("terrain"), kGfxDefaultContext, MemoryOrderFourCC("HEM3"));
    ASSERT_NE(imported, nullptr);
    // The imported height map presents HEMA as its type, so finding the generator by type code on
    // release would pick the wrong pool. The use counts below show that the slot goes back to HEM3
    // and HEMA is untouched.
    EXPECT_TRUE(imported->IsA(MemoryOrderFourCC("HEMA")));
    EXPECT_FALSE(imported->IsA(MemoryOrderFourCC("HEM3")));
    EXPECT_EQ(hem3->Pool().UseCount(), 1u);
    EXPECT_EQ(ReleaseGfxResource(imported), 0);
    EXPECT_EQ(hem3->Pool().UseCount(), 0u);
    EXPECT_EQ(Stats(MemoryOrderFourCC("HEMA")).useCount, 0u);
    // The slot is reused by the next imported height map, not handed to the other class.
    oxGfxResource* again =
        manager->CreateNamedResource(Name("terrain"), kGfxDefaultContext, MemoryOrderFourCC("HEM3"));
    // Only the address is compared, since the first resource is gone. Reusing its slot leaves
    // Taken at 1.
    EXPECT_EQ(again, imported);
    EXPECT_EQ(hem3->Pool().Taken(), 1u);
}

}  // namespace
