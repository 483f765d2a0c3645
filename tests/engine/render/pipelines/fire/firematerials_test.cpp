/*
 * Checks the map that keeps the fire pipeline's own copies of source materials. Acquire takes a
 * source, a set's spec key and the cheapest switch, and returns a key made of the source's name
 * and bank; FindMaterial and FindSpec then lead from that key to the copy and its merged options.
 * Age marks the passing of a frame, which decides the entries that may be evicted when the map is
 * full. The capacity is set before the first Acquire in each test.
 */
#include "engine/render/pipelines/fire/firematerials.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/shaders/specmanager.h"

namespace {

class FireMaterialsTest : public testing::Test {
  protected:
    FireMaterialsTest() {
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
        g_GfxResourceManager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());
    }
    // The tests' maps are locals and so are gone before this runs. The sources hold the reference
    // taken in Source and have to be released while the library is still up, hence ahead of Term.
    ~FireMaterialsTest() override {
        for (oxGfxMaterial* m : sources)
            ReleaseGfxResource(m);
        oxGfxGenericLib::Term();
    }

    // A source material of that name and bank with one texture whose sampler word is 0x2AAAAA.
    oxGfxMaterial* Source(uint64_t name, uint64_t bank = 0x42414E4B) {
        auto* m = static_cast<oxGfxMaterial*>(g_GfxResourceManager->CreateUnregisteredResource(
            oxGfxHashcode(bank), oxGfxMaterial::kType, oxGfxHashcode(name)));
        EXPECT_NE(m, nullptr);
        m->AddRef();
        m->flags |= 1u << 17;  // depth write on
        oxGfxTextureEntry entry;
        entry.samplerWord = 0x2AAAAA;
        m->AddTexture(oxGfxHashcode::FromString("ColorMap"), entry);
        sources.push_back(m);
        return m;
    }
    static uint32_t Word(const oxGfxMaterial* m) {
        return m->textures.Begin() == oxGfxTextureMap::End() ? 0 : m->textures.Begin()->value.samplerWord;
    }
    static uint64_t UserType(uint32_t i) { return g_GfxSpecKeyRegistry->IndexedHash(0, i).value; }

    std::vector<oxGfxMaterial*> sources;
};

TEST_F(FireMaterialsTest, MipBiasIsClampedIntoTheSamplerWordsTopBitsAndDepthWriteGoes) {
    struct Case {
        bool hasBias;
        float bias;
        uint32_t userType8;
        // The field holds the bias in half steps as a ten-bit two's complement number. The default
        // -15 becomes -30, stored as 1024 - 30 = 994 = 0x3E2; -2.75 becomes -5.5, cut to -5 and
        // stored as 1019 = 0x3FB.
        uint32_t bits;  // bits 22-31
    };
    const Case cases[] = {
        {false, 0, 0, 0x3E2},      // none: -15, -30 half steps
        {true, 20, 0, 31},         // 15.999 x 2 truncated
        {true, -20, 0, 0x3E0},     // -16: -32
        {true, 16, 0, 31},         // 16 is already out of range
        {true, 2.75f, 0, 5},       // truncated towards zero
        {true, -2.75f, 0, 0x3FB},  // -5
        {true, 5, 1, 0x3E2},       // "userType8" 1 asks for the default
    };
    uint64_t name = 1;
    for (const Case& c : cases) {
        oxGfxMaterial* source = Source(++name);
        if (c.hasBias) source->SetStaticFloat(c.bias, oxGfxHashcode::FromString("MipmapBias"));
        if (c.userType8) g_GfxSpecManager->SetSpecValue(source->spec, UserType(8), c.userType8);
        oxGfxFireMaterialMap map;
        map.capacity = 128;
        const oxGfxFireMaterialKey key = map.Acquire(*source, 0, false);
        const oxGfxMaterial* copy = map.FindMaterial(key);
        ASSERT_NE(copy, nullptr) << c.bias;
        EXPECT_EQ(Word(copy) >> 22, c.bits) << c.bias;
        EXPECT_EQ(Word(copy) & 0x3FFFFF, 0x2AAAAAu) << c.bias;  // the rest of the word stays
        EXPECT_EQ(copy->flags & (1u << 17), 0u);
        EXPECT_NE(source->flags & (1u << 17), 0u);  // the source is not touched
        EXPECT_EQ(Word(source), 0x2AAAAAu);
    }
}

TEST_F(FireMaterialsTest, TheSetsKindAndTheCheapestSwitchReachTheMergedOptions) {
    oxGfxMaterial* source = Source(7);
    g_GfxSpecManager->SetSpecValue(source->spec, UserType(6), 1);
    g_GfxSpecManager->SetSpecValue(source->spec, UserType(7), 1);
    g_GfxSpecManager->SetSpecValue(source->spec, UserType(8), 5);
    uint64_t setSpec = 0;
    g_GfxSpecManager->SetSpecValue(setSpec, UserType(8), 3);
    g_GfxSpecManager->SetSpecValue(setSpec, oxGfxHashcode::FromString("noMRT").value, 1);
    for (bool cheapest : {false, true}) {
        oxGfxFireMaterialMap map;
        map.capacity = 4;
        // Where both set a value the set's wins, so "userType8" is 3 and not the source's 5. The
        // cheapest switch zeroes user types 6 and 7 in the merged key and leaves the source's own
        // spec as it was.
        uint64_t* spec = map.FindSpec(map.Acquire(*source, setSpec, cheapest));
        ASSERT_NE(spec, nullptr);
        EXPECT_EQ(g_GfxSpecManager->GetSpecValue(*spec, UserType(8)), 3u);
        EXPECT_EQ(g_GfxSpecManager->GetSpecValue(*spec, oxGfxHashcode::FromString("noMRT").value), 1u);
        EXPECT_EQ(g_GfxSpecManager->GetSpecValue(*spec, UserType(6)), cheapest ? 0u : 1u);
        EXPECT_EQ(g_GfxSpecManager->GetSpecValue(*spec, UserType(7)), cheapest ? 0u : 1u);
    }
    EXPECT_EQ(g_GfxSpecManager->GetSpecValue(source->spec, UserType(6)), 1u);
    // The key built here belongs to the test, which releases it after the maps that merged it are
    // gone.
    ReleaseSpecKey(setSpec);
}

TEST_F(FireMaterialsTest, AFullMapRefusesUntilAFrameLeavesEntriesUnusedThenEvictsThemAll) {
    oxGfxFireMaterialMap map;
    map.capacity = 128;
    std::vector<oxGfxMaterial*> in;
    for (uint64_t i = 0; i < 129; ++i)
        in.push_back(Source(100 + i));
    for (uint32_t i = 0; i < 128; ++i)
        EXPECT_FALSE(map.Acquire(*in[i], 0, false).IsEmpty());
    const oxGfxFireMaterialKey refused = map.Acquire(*in[128], 0, false);
    EXPECT_TRUE(refused.IsEmpty());
    EXPECT_EQ(map.FindMaterial(refused), nullptr);
    EXPECT_EQ(map.FindSpec(refused), nullptr);
    EXPECT_EQ(map.Count(), 128u);

    // A frame passes; only the first ten are used again in the next one.
    map.Age();
    for (uint32_t i = 0; i < 10; ++i)
        map.Acquire(*in[i], 0, false);
    const oxGfxFireMaterialKey late = map.Acquire(*in[128], 0, false);
    EXPECT_FALSE(late.IsEmpty());
    EXPECT_NE(map.FindMaterial(late), nullptr);
    EXPECT_EQ(map.Count(), 11u);
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_NE(map.FindMaterial({in[i]->Name().value, in[i]->Context().value}), nullptr);
    EXPECT_EQ(map.FindMaterial({in[10]->Name().value, in[10]->Context().value}), nullptr);
}

TEST_F(FireMaterialsTest, OneNameInTwoBanksIsTwoEntriesAndBanksDropApart) {
    oxGfxFireMaterialMap map;
    map.capacity = 8;
    const oxGfxFireMaterialKey a = map.Acquire(*Source(5, 0xA), 0, false);
    const oxGfxFireMaterialKey b = map.Acquire(*Source(5, 0xB), 0, false);
    const oxGfxFireMaterialKey c = map.Acquire(*Source(6, 0xB), 0, false);
    EXPECT_EQ(map.Count(), 3u);
    EXPECT_NE(map.FindMaterial(a), map.FindMaterial(b));

    map.DropBank(0xB);
    EXPECT_NE(map.FindMaterial(a), nullptr);
    EXPECT_EQ(map.FindMaterial(b), nullptr);
    EXPECT_EQ(map.FindMaterial(c), nullptr);

    // An unused entry of another bank goes as well.
    map.Acquire(*Source(9, 0xC), 0, false);
    // After two Ages without an Acquire both this entry and the one behind key a count as unused.
    // Dropping bank 0xD, which no entry has, therefore still removes them and leaves the one for
    // name 10.
    map.Age();
    map.Age();
    map.Acquire(*Source(10, 0xC), 0, false);
    map.DropBank(0xD);
    EXPECT_EQ(map.Count(), 1u);

    // The null bank stands for every bank, so even the entry just acquired goes.
    map.DropBank(kGfxNullHashcode.value);
    EXPECT_EQ(map.Count(), 0u);
}

// The two halves of the fire pipeline's materials are filled and emptied on two threads at once.
TEST_F(FireMaterialsTest, TwoMapsOnTwoThreadsShareNothingWritten) {
    std::vector<oxGfxMaterial*> in;
    for (uint64_t i = 0; i < 64; ++i)
        in.push_back(Source(1000 + i));
    // Each thread owns its map and draws on its own 32 sources, so the global managers are what
    // the two have in common. A round acquires 16 sources, as many as the map holds, and the next
    // shifts by one: round 0 takes 0 to 15, round 1 takes 1 to 16. Entry 0, unused by then, has to
    // make way for 16, which keeps both threads copying and evicting.
    auto work = [&](uint32_t offset) {
        oxGfxFireMaterialMap map;
        map.capacity = 16;
        for (uint32_t round = 0; round < 50; ++round) {
            for (uint32_t i = 0; i < 16; ++i) {
                const oxGfxMaterial& m = *in[offset + (i + round) % 32];
                EXPECT_NE(map.FindMaterial(map.Acquire(m, 0, false)), nullptr);
            }
            map.Age();
            map.Age();
        }
    };
    std::thread first(work, 0), second(work, 32);
    first.join();
    second.join();
    SUCCEED();
}

}  // namespace
