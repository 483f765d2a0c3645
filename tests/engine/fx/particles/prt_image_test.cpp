/*
 * Builds small particle images from JSON, damages or varies them, and checks what the loader, the
 * range validator and the binding code make of them. The refusal tests first prove the undamaged
 * image is accepted, so a later refusal can only come from the bytes they changed. The binding
 * tests go through an instance holding its own copy of the image, then read back the state that
 * binding, resetting and restarting leave there. Those on seeds also depend on the shared Rand15
 * generator, so they reseed it right before each sequence they compare.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/fx/particles/prt_fixture.h"
#include "engine/platform/math/gameplay_math.h"

namespace zorva::test {
namespace {

// Has one system, emitter, modifier, renderer and material but no triggers. Tests below rely on
// its numbers: the seed 1234 comes back as the emitter's random state, and the rate 10 as a period
// of 0.1.
const std::string kPlainJson = PrtJson("\"seed\": 1234", "\"shape\": 2, \"rate\": 10, \"lifetime\": [1, 0]");

TEST(ParticleImage, VersionsOtherThan24AndAWrongSecondChunkAreRefused) {
    struct Case {
        const char* what;
        // Offsets below 12 count from the "MAT." chunk, larger ones from the start of the image,
        // so 8 means that chunk's length field while 20 means the version near the front.
        size_t offset;  // 0: the "MAT." chunk's start
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"version 23", 20, {23, 0}},
        {"version 25", 20, {25, 0}},
        {"a second chunk that is not MAT.", 0, {'M', 'A', 'X', '.'}},
        {"MAT. with its first value 0", 4, {0, 0}},
        {"MAT. with its second value 1", 6, {1, 0}},
        {"a first tag that is not .PRT", 12, {'.', 'P', 'R', 'X'}},
        {"a MAT. length shorter than the chunk's head", 8, {15, 0, 0, 0}},
        {"a MAT. length past the image's end", 8, {33, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        PrtImage image = MakePrtImage(kPlainJson);
        ASSERT_NE(PrtImageRoot(image.Bytes(), image.size), nullptr);
        uint32_t next;
        // The word at byte 24 is the distance from byte 16 to the "MAT." chunk, which is why 16 is
        // added back when the write position is worked out.
        std::memcpy(&next, image.Bytes() + 24, 4);
        const size_t at = c.offset < 12 ? 16 + next + c.offset : c.offset;
        std::memcpy(image.Bytes() + at, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(PrtImageRoot(image.Bytes(), image.size), nullptr) << c.what;
        EXPECT_EQ(oxPrtEffect::FromImage(image.Bytes(), image.size), nullptr) << c.what;
        EXPECT_EQ(oxPrtEffect::GetEmitterTable(image.Bytes(), image.size), 0u) << c.what;
        EXPECT_EQ(oxPrtEffect::EstimateCapacity(image.Bytes(), image.size, 1.0f), 0) << c.what;
        PrtInstance instance;
        // Taken after the damage, because Bind first copies the image as it stands; the comparison
        // then shows that the refusal came before any write to that copy.
        const std::vector<uint64_t> before = image.words;
        EXPECT_FALSE(instance.Bind(image)) << c.what;
        EXPECT_EQ(instance.copy.words, before) << "a refused image is not written: " << c.what;
    }
}

// The range validator refuses what the library would follow out of the image or out of its table.
TEST(ParticleImage, TheRangeValidatorRefusesReferencesOutsideTheImageOrTheirTable) {
    struct Case {
        const char* what;
        // The root passed in is a copy made before the damage, good for finding tables. A case
        // that changes the root itself has to go through kPrtRootOffset to reach the image.
        void (*damage)(uint8_t* image, const oxPrtEffectRecord& root);
    } cases[] = {
        {"a system's emitter index past the table",
         [](uint8_t* p, const oxPrtEffectRecord& r) {
             auto* s = reinterpret_cast<oxPrtSystem*>(p + r.systems.offset);
             // The image has a single emitter, so 0 is the only valid index.
             reinterpret_cast<uint32_t*>(p + s->emitters.offset)[0] = 7;
         }},
        {"a list past the image's end",
         [](uint8_t* p, const oxPrtEffectRecord& r) {
             reinterpret_cast<oxPrtSystem*>(p + r.systems.offset)->renderers.offset = 0x7FFFFFF0;
         }},
        {"a table whose two counts differ",
         [](uint8_t* p, const oxPrtEffectRecord&) {
             reinterpret_cast<oxPrtEffectRecord*>(p + kPrtRootOffset)->emitters.count2 = 2;
         }},
        {"a table that runs past the image",
         [](uint8_t* p, const oxPrtEffectRecord&) {
             auto* root = reinterpret_cast<oxPrtEffectRecord*>(p + kPrtRootOffset);
             // Both counts get the same value so that the image is refused for its size and not
             // for counts that differ, which is the case above.
             root->renderers.count = root->renderers.count2 = 1000;
         }},
        {"curve keys past the image",
         [](uint8_t* p, const oxPrtEffectRecord& r) {
             reinterpret_cast<oxPrtModifier*>(p + r.modifiers.offset)->curves[0].keysOffset = 0xFFFFFF00;
         }},
        {"a curve writing the slot's bookkeeping",
         [](uint8_t* p, const oxPrtEffectRecord& r) {
             reinterpret_cast<oxPrtModifier*>(p + r.modifiers.offset)->curves[0].field = 0x10;
         }},
        {"seven curves",
         [](uint8_t* p, const oxPrtEffectRecord& r) {
             reinterpret_cast<oxPrtModifier*>(p + r.modifiers.offset)->curveCount = 7;
         }},
        {"the emitter table over the system table (a write to an emitter would move a system's lists)",
         [](uint8_t* p, const oxPrtEffectRecord&) {
             auto* root = reinterpret_cast<oxPrtEffectRecord*>(p + kPrtRootOffset);
             root->emitters.offset = root->systems.offset;
         }},
        {"a list inside the renderer table",
         [](uint8_t* p, const oxPrtEffectRecord& r) {
             // The table's first word is set to 0 so that the moved list still reads as the valid
             // renderer index 0. What remains wrong is only that the list lies inside the table.
             auto* s = reinterpret_cast<oxPrtSystem*>(p + r.systems.offset);
             s->renderers.offset = r.renderers.offset;
             *reinterpret_cast<uint32_t*>(p + r.renderers.offset) = 0;
         }},
        {"a material entry past the MAT. table",
         [](uint8_t* p, const oxPrtEffectRecord& r) {
             reinterpret_cast<oxPrtRenderer*>(p + r.renderers.offset)->material = 1;
         }},
    };
    for (const Case& c : cases) {
        // The modifier needs a real curve here, since two of the cases damage the keys or the
        // field of curve 0.
        PrtImage image = MakePrtImage(
            PrtJson("", "\"shape\": 2",
                    "\"operations\": 64, \"curves\": [{\"field\": \"alpha\", \"from\": 255, \"to\": 0}]"));
        const oxPrtEffectRecord root = *PrtImageRoot(image.Bytes(), image.size);
        ASSERT_TRUE(ValidatePrtImage(image.Bytes(), image.size)) << c.what;
        c.damage(image.Bytes(), root);
        const char* why = nullptr;
        EXPECT_FALSE(ValidatePrtImage(image.Bytes(), image.size, &why)) << c.what;
        PrtInstance instance;
        EXPECT_FALSE(instance.Bind(image)) << c.what;
    }
}

// The "MAT." length is the step from the chunk's start to its end, head included: its table holds as many
// entries as the length leaves after the 16-byte head, and a renderer may name each of them.
TEST(ParticleImage, TheMaterialTableHoldsTheEntriesTheLengthLeavesAfterTheHead) {
    for (int count : {0, 1, 3}) {
        std::string materials;
        for (int i = 0; i < count; ++i)
            materials += std::string(i ? ", " : "") + "\"0x4D4154000000000" + char('1' + i) + "\"";
        // With no materials the renderer uses mode 2 and names none; otherwise it names the last
        // entry, the highest index that must still pass.
        const std::string renderer =
            count ? "\"mode\": 1, \"material\": " + std::to_string(count - 1) : "\"mode\": 2";
        std::string json = PrtJson("", "\"shape\": 2", "", renderer);
        // 20 is the length of the quoted id: two quotes, "0x" and 16 digits.
        json.replace(json.find("\"0x4D415400000000D1\""), 20, materials);
        PrtImage image = MakePrtImage(json);
        uint32_t next, length;
        std::memcpy(&next, image.Bytes() + 24, 4);
        std::memcpy(&length, image.Bytes() + 16 + next + 8, 4);
        // One material gives 16 + 16 = 32 bytes and three give 64.
        EXPECT_EQ(length, 16u + 16u * uint32_t(count)) << count;
        EXPECT_EQ(16 + next + length, image.size) << count;
        EXPECT_EQ(PrtMaterialCount(image.Bytes(), image.size), uint32_t(count)) << count;
        EXPECT_TRUE(ValidatePrtImage(image.Bytes(), image.size)) << count;
        if (count == 0) continue;
        // The last entry's index is inside the table, the next one is not.
        auto* root = PrtImageRoot(image.Bytes(), image.size);
        // One past the last index: with three materials, index 2 passed above and 3 must fail.
        reinterpret_cast<oxPrtRenderer*>(image.Bytes() + root->renderers.offset)->material = uint32_t(count);
        EXPECT_FALSE(ValidatePrtImage(image.Bytes(), image.size)) << count;
    }
}

TEST(ParticleImage, BindingKeepsZeroOffsetsAndReadiesSystemsAndRenderers) {
    PrtImage image = MakePrtImage(kPlainJson);
    PrtInstance instance;
    ASSERT_TRUE(instance.Bind(image));
    uint32_t chunk = 0, length = 0;
    EXPECT_NE(oxPrtEffect::FromImage(image.Bytes(), image.size, &chunk, &length), nullptr);
    EXPECT_EQ(chunk, 16u);
    EXPECT_EQ(length, image.size) << "the image ends with its MAT. chunk";
    const oxPrtEffectRecord& root = *instance.effect.Root();
    EXPECT_EQ(root.triggers.offset, 0u) << "no triggers: the offset stays zero";
    EXPECT_EQ(instance.System().triggers.offset, 0u);
    EXPECT_EQ(root.state, 2);
    EXPECT_EQ(instance.System().enabled, 1);
    EXPECT_EQ(instance.System().active, 1);
    const oxPrtRenderer& r = instance.effect.Renderer(0);
    EXPECT_EQ(std::memcmp(r.world, &kMat44Identity, sizeof(r.world)), 0);
    EXPECT_EQ(std::memcmp(r.second, &kMat44Identity, sizeof(r.second)), 0);
    EXPECT_EQ(r.bound, 1);
    EXPECT_EQ(r.active, 1);
    // The AND has all eight low bits set only if each of the four components has them.
    EXPECT_EQ(root.colour[0] & root.colour[1] & root.colour[2] & root.colour[3], 255);
    // One second divided by the rate of 10.
    EXPECT_EQ(instance.Emitter().period, 0.1f);
    // After a restart every slot is dead and carries its own index.
    for (int32_t i = 0; i < 64; ++i) {
        // The buffer has twice as many slots as the capacity of 64; only the first 64 are checked.
        EXPECT_EQ(instance.particles[size_t(i)].index, i);
        EXPECT_EQ(instance.particles[size_t(i)].state, kPrtDead);
    }
    EXPECT_TRUE(instance.effect.IsAlive()) << "budget left and not finished";
}

TEST(ParticleImage, ASeedIsKeptByEveryInstanceAndEveryResetAndSeedZeroDrawsTheThreadsNext) {
    PrtImage seeded = MakePrtImage(kPlainJson);
    PrtInstance a, b;
    ASSERT_TRUE(a.Bind(seeded));
    ASSERT_TRUE(b.Bind(seeded));
    EXPECT_EQ(a.Emitter().random, 1234u);
    EXPECT_EQ(b.Emitter().random, 1234u);
    // Running the emitter first gives Reset a used state to restore, so the check does not just
    // see what Bind left.
    a.Update(0.5f);
    a.effect.Reset();
    EXPECT_EQ(a.Emitter().random, 1234u);
    // The argument must not replace a seed that the system brings itself.
    a.effect.Restart(99);
    EXPECT_EQ(a.Emitter().random, 1234u);

    PrtImage fresh = MakePrtImage(PrtJson("\"seed\": 0", "\"shape\": 2, \"rate\": 10"));
    PrtInstance c, d;
    SeedRand15(77);
    ASSERT_TRUE(c.Bind(fresh));
    const uint32_t first = c.Emitter().random;
    // Binding draws one value for the emitters, its reset and the particle buffer's reset one each: the
    // emitters keep the last.
    SeedRand15(77);
    // A braced list is evaluated from left to right, so draws[2] is certain to be the third
    // number.
    const int32_t draws[3] = {Rand15(), Rand15(), Rand15()};
    EXPECT_EQ(first, uint32_t(draws[2]));
    // If the first and third draws were equal, the check above could not tell which of them the
    // emitters kept.
    EXPECT_NE(draws[0], draws[2]);
    SeedRand15(77);
    ASSERT_TRUE(d.Bind(fresh));
    EXPECT_EQ(d.Emitter().random, first) << "equal after an equal seed";
}

// An always-on effect whose systems all keep their own seeds and say so draws nothing from the shared
// generator when it is reset; without the flag, or with a system that has no seed, it draws as before.
TEST(ParticleImage, AResetDrawsNoSharedNumberOnlyWhenEverySystemKeepsItsOwnSeedAndSaysSo) {
    struct Case {
        const char* system;
        bool draws;
    };
    const Case cases[] = {
        {"\"seed\": 5, \"flags\": 4", false},
        {"\"seed\": 5", true},
        {"\"seed\": 0, \"flags\": 4", true},
    };
    for (const Case& c : cases) {
        PrtImage image = MakePrtImage(PrtJson(c.system, "\"shape\": 2, \"rate\": 10"));
        PrtInstance instance;
        ASSERT_TRUE(instance.Bind(image));
        SeedRand15(31);
        const int32_t first = Rand15();
        // Rewinds the generator after peeking at its first number. If Reset draws nothing, the
        // next call returns that number again; if it draws, the sequence has moved on.
        SeedRand15(31);
        instance.effect.Reset();
        EXPECT_EQ(Rand15() == first, !c.draws) << c.system;
        // Both cases with seed 5 must restart from it, whether or not the flag lets the reset skip
        // the shared draw.
        if (std::string(c.system).find("\"seed\": 5") != std::string::npos) {
            EXPECT_EQ(instance.Emitter().random, 5u) << c.system;
        }
    }
}

TEST(ParticleImage, EstimatedCapacityIsRateTimesLifetimeTimesMultiplier) {
    PrtImage image = MakePrtImage(
        PrtJson("", "\"shape\": 2, \"rate\": 20, \"lifetime\": [1.5, 0.3], \"countMultiplier\": 2"));
    // 20 × 1.5 × 2 = 60 at a scale of 1. The lifetime's second value, 0.3, does not enter; adding
    // it would give 72.
    EXPECT_EQ(oxPrtEffect::EstimateCapacity(image.Bytes(), image.size, 1.0f), 60);
    PrtImage driven = MakePrtImage(PrtJson("", "\"shape\": 7, \"rate\": 20"));
    // The fraction is cut off, so 12.7 gives 12 and not 13.
    EXPECT_EQ(oxPrtEffect::EstimateCapacity(driven.Bytes(), driven.size, 12.7f), 12) << "shape 7: the scale";
}

}  // namespace
}  // namespace zorva::test
