/*
 * Checks that the engine's pools are built from a configuration, can be used, and leave nothing
 * behind when taken down. Each test creates the pools through CreateEnginePools, inspects the
 * global g_EnginePools and destroys them again, after which the library's allocators must be
 * empty. A registrar, when one is set, receives the render message factories during creation, and
 * the tests capture them in a global list. The fixture starts and terminates the memory library
 * around each test.
 */
#include "engine/platform/memory/poolengine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/memory/memlib.h"

namespace {

struct Registered {
    uint32_t type;
    const oxGfxMessageFactory* factory;
};
// Global because the registrar is a plain function pointer and cannot carry a capture; SetUp
// empties it so one test's entries never reach the next.
std::vector<Registered> g_registered;

int RecordRegistration(uint32_t type, const oxGfxMessageFactory* factory) {
    g_registered.push_back({type, factory});
    return 0;
}

class EnginePoolsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(g_MemoryLib.Init());
        g_registered.clear();
    }
    void TearDown() override {
        // The registrar outlives a test unless it is unset, and the default-configuration test
        // relies on finding none.
        SetMessageFactoryRegistrar(nullptr);
        EXPECT_TRUE(g_MemoryLib.Term());
    }
    static CDynAllocator* Default() { return static_cast<CDynAllocator*>(g_MemoryLib.DefaultAllocator()); }
    // Small arrays come from the size-class pools rather than the range allocator, so a block
    // count on Default() alone would miss one that was not returned. Index 2 of GetCount is the
    // number of elements in use.
    static uint32_t SmallBlocksInUse() {
        uint32_t n = 0;
        for (uint32_t size : {8u, 16u, 32u, 64u})
            n += g_MemoryLib.SizeClassPool(size)->GetCount(2);
        return n;
    }
};

TEST_F(EnginePoolsTest, DefaultConfigurationMakesEveryPool) {
    struct Expected {
        uint32_t capacity, elementSize;
    };
    // Rows follow the index order of g_EnginePools.fixed. A row too many does not compile; a
    // missing one becomes {0, 0} and fails the checks below. The first size depends on the
    // platform: 24 bytes with 8-byte pointers.
    const Expected fixed[kEngineFixedPoolCount] = {
        {25000, 3 * sizeof(void*)},
        {2048, 12},
        {256, 12},
        {2048, 96},
        {2048, 96},
        {1024, 36},
        {512, 12},
        {256, 112},
        {1024, 52},
        {1024, 20},
        {256, 176},
        {4096, 128},
        {256, 160},
        {8072, 40},
        {512, 208},
        {384, 272},
        {256, 272},
        {256, 208},
        {256, 64},
        {256, 848},
        {256, 96},
        {64, 16},
        {8, 20},
        {128, 12},
        {128, 24},
        {64, 64},
        {32, 132},
        {32, 64},
        {32, 60},
        {32, 24},
        {32, 92},
        {32, 152},
        {64, 28},
        {32, 96},
    };
    CreateEnginePools(CEnginePoolSizes{});
    for (uint32_t i = 0; i < kEngineFixedPoolCount; ++i) {
        // Failure messages number the pools from one, so trace 1 is fixed[0].
        SCOPED_TRACE(i + 1);
        const CFixedPool& pool = g_EnginePools.fixed[i];
        EXPECT_EQ(pool.Capacity(), fixed[i].capacity);
        EXPECT_EQ(pool.ElementSize(), fixed[i].elementSize);
        EXPECT_EQ(pool.Used(), 0u);
        EXPECT_NE(pool.Array(), nullptr);
    }
    struct Named {
        CDynPoolBase* pool;
        const char* name;
        uint32_t elementSize, chunkSize;
    };
    for (const Named& n : {Named{g_EnginePools.entCineInfo, "g_EntCineInfoPool", 528, 4096},
                           Named{g_EnginePools.gasSpheres, "Gas Sphere Pool", 128, 4096},
                           Named{g_EnginePools.gasBrushes, "Gas Brushes Pool", 928, 65536},
                           Named{g_EnginePools.blowAabbs, "Blow AABB Pool", 20, 4096}}) {
        ASSERT_NE(n.pool, nullptr);
        EXPECT_STREQ(n.pool->GetName(), n.name);
        EXPECT_EQ(n.pool->GetElementSize(), n.elementSize);
        EXPECT_EQ(n.pool->ChunkSize(), n.chunkSize);
        EXPECT_EQ(n.pool->CommittedChunks(), 0u);  // nothing prepared
    }
    EXPECT_EQ(g_EnginePools.characterContacts.Capacity(), 2048u);
    EXPECT_EQ(g_EnginePools.characterCarriers.Capacity(), 16u);
    EXPECT_EQ(g_EnginePools.characterCarriers.ElementSize(), 64u);
    const uint32_t cameraSizes[3] = {28, 24, 36};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g_EnginePools.camera[i].Capacity(), 16u);
        EXPECT_EQ(g_EnginePools.camera[i].ElementSize(), cameraSizes[i]);
    }
    EXPECT_TRUE(g_registered.empty());  // no render library to register with

    // Use them a little, then take them down: nothing is left in the library's allocators.
    void* node = g_EnginePools.fixed[kPoolPointerNodes].Alloc();
    // A fresh fixed pool hands out the start of its array first. Neither this node nor the sphere
    // is freed, so the teardown below is checked with elements still in use.
    EXPECT_EQ(node, g_EnginePools.fixed[kPoolPointerNodes].Array());
    void* sphere = g_EnginePools.gasSpheres->Alloc();
    EXPECT_NE(sphere, nullptr);
    DestroyEnginePools();
    EXPECT_EQ(Default()->GetBlockCount(0), 0u);
    EXPECT_EQ(Default()->FirstRange(), nullptr);
    EXPECT_EQ(SmallBlocksInUse(), 0u);
    EXPECT_EQ(g_EnginePools.gasSpheres, nullptr);
    // Walks the library's list to see that the destroyed pool was unlinked, not just that its
    // global pointer was cleared. Wrapping the name in std::string compares text instead of
    // addresses.
    for (CAllocator* a = g_MemoryLib.FirstAllocator(); a; a = a->NextAllocator())
        EXPECT_NE(std::string(a->GetName()), "Gas Sphere Pool");
    for (const CFixedPool& pool : g_EnginePools.fixed)
        EXPECT_EQ(pool.Array(), nullptr);
}

TEST_F(EnginePoolsTest, CountsComeFromTheConfiguration) {
    CEnginePoolSizes sizes;
    sizes.MaxAiStimuluNodes = 7;  // one key sizes two pools
    sizes.MaxHiddenBones = 0;
    // Zero and negative counts are both accepted: creation goes on, and such a pool answers every
    // Alloc with null.
    sizes.NbCmdFilterMax = -3;
    sizes.MaxCharacterContacts = 5;
    CreateEnginePools(sizes);
    EXPECT_EQ(g_EnginePools.fixed[kPoolAiStimulusNodes].Capacity(), 7u);
    EXPECT_EQ(g_EnginePools.fixed[kPoolAiStimulusNodes2].Capacity(), 7u);
    EXPECT_EQ(g_EnginePools.fixed[kPoolHiddenBones].Capacity(), 0u);
    EXPECT_EQ(g_EnginePools.fixed[kPoolHiddenBones].Alloc(), nullptr);
    EXPECT_EQ(g_EnginePools.fixed[kPoolCmdFilter].Alloc(), nullptr);
    EXPECT_EQ(g_EnginePools.characterContacts.Capacity(), 5u);
    EXPECT_EQ(g_EnginePools.characterContacts.ElementSize(), 64u);  // the floor
    EXPECT_EQ(g_EnginePools.characterCarriers.ElementSize(), 64u);
    DestroyEnginePools();
    // Both sizes lie above the floor of 64, so the configured values must now win. The checks use
    // "at least", leaving room for rounding up.
    sizes.CharacterContactElementSize = 72;
    sizes.CharacterCarrierElementSize = 120;
    CreateEnginePools(sizes);
    EXPECT_GE(g_EnginePools.characterContacts.ElementSize(), 72u);
    EXPECT_GE(g_EnginePools.characterCarriers.ElementSize(), 120u);
    void* node = g_EnginePools.characterCarriers.Alloc();
    EXPECT_NE(node, nullptr);
    g_EnginePools.characterCarriers.Free(node);
    DestroyEnginePools();
    CreateEnginePools(sizes);  // the engine may be made again
    EXPECT_NE(g_EnginePools.gasBrushes, nullptr);
    DestroyEnginePools();
    EXPECT_EQ(Default()->GetBlockCount(0), 0u);
    EXPECT_EQ(SmallBlocksInUse(), 0u);
}

TEST_F(EnginePoolsTest, RenderMessageFactoriesAreRegistered) {
    // Must come before CreateEnginePools, since registration happens during creation.
    SetMessageFactoryRegistrar(RecordRegistration);
    CreateEnginePools(CEnginePoolSizes{});
    ASSERT_EQ(g_registered.size(), 2u);
    struct Case {
        const char* code;
        uint32_t size;
    };
    const Case cases[2] = {{"PSMS", 1560}, {"CRSR", 64}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].code);
        // Compares bytes in memory order, so the type's first byte is the code's first letter. On
        // a little-endian machine "PSMS" is therefore the value 0x534D5350.
        EXPECT_EQ(std::memcmp(&g_registered[i].type, cases[i].code, 4), 0);
        const oxGfxMessageFactory* factory = g_registered[i].factory;
        ASSERT_EQ(factory->GetSize(), cases[i].size);
        // Prefilled with a non-zero pattern so that any byte Construct leaves unwritten shows up.
        // The expected layout is the code in bytes 0 to 3, zeros in 4 to 7, a 1 in byte 8 and
        // zeros to the end.
        std::vector<uint8_t> message(cases[i].size, 0xEE);
        EXPECT_EQ(factory->Construct(message.data()), message.data());
        EXPECT_EQ(std::memcmp(message.data(), cases[i].code, 4), 0);
        // The OR is zero only when all four bytes are.
        EXPECT_EQ(message[4] | message[5] | message[6] | message[7], 0);
        EXPECT_EQ(message[8], 1);
        for (uint32_t b = 9; b < cases[i].size; ++b)
            ASSERT_EQ(message[b], 0) << b;
    }
    DestroyEnginePools();
}

}  // namespace
