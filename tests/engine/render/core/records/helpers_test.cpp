/*
 * Checks the render helper functions against results worked out by hand, from half floats and
 * packed curve sets to key lookups, shader parameters, reference counting, image copies and
 * transforms. Tests on plain data build their bytes or entries in place. Those that need resources
 * use HelpersTest, whose base supplies the manager, Create and the count of destroyed objects.
 * Many expectations build on the state left by the call before, such as a reference count, so the
 * order of statements within a test matters.
 */
#include "engine/render/core/records/helpers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/platform/memory/arena.h"
#include "engine/platform/memory/memallocator.h"
#include "engine/platform/xmb/vector_readers.h"
#include "engine/render/core/geometry/lod.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "tests/engine/render/core/resources/resource_fixture.h"

namespace {

uint32_t Bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

TEST(HalfFloat, Vec3ToHalf4EndsWithOne) {
    uint16_t out[4];
    Vec3ToHalf4(0.0f, 0.5f, -1.0f, out);
    // A half float has one sign bit, five exponent bits with a bias of 15 and ten fraction bits.
    // 0x3800 has exponent 14, so it is 2^-1 = 0.5; 0xBC00 has the sign set and exponent 15, so it
    // is -1; 0x3C00 is the 1 put in the fourth place.
    EXPECT_EQ(out[0], 0x0000);
    EXPECT_EQ(out[1], 0x3800);
    EXPECT_EQ(out[2], 0xBC00);
    EXPECT_EQ(out[3], 0x3C00);
}

// A curve set written as the game stores it.
class CurveSetBuilder {
  public:
    // The set starts with a 12-byte header whose first two bytes are the channel mask; the rest
    // stays 0. Bit n of the mask stands for channel n.
    explicit CurveSetBuilder(uint16_t mask) : bytes_(12, 0) { std::memcpy(bytes_.data(), &mask, 2); }
    // Appends one curve: a 16-bit key count, 16 bits of 0, the loop end, then all times followed
    // by all values, which makes 8 + 8n bytes for n keys. Nothing in a curve names its channel, so
    // calls must follow the set bits of the mask from the lowest up. Both lists need the same
    // length, because the stored count comes from the times.
    CurveSetBuilder& Curve(std::vector<float> times, std::vector<float> values, float loopEnd) {
        Put<uint16_t>(static_cast<uint16_t>(times.size()));
        Put<uint16_t>(0);
        Put(loopEnd);
        for (float t : times)
            Put(t);
        for (float v : values)
            Put(v);
        return *this;
    }
    // Returns a copy, so the bytes outlive the temporary builder at the end of a chain of calls.
    std::vector<uint8_t> bytes() const { return bytes_; }

  private:
    template <class T>
    void Put(T value) {
        // Copies the value's bytes as they lie in memory, with no padding between values.
        const auto* p = reinterpret_cast<const uint8_t*>(&value);
        bytes_.insert(bytes_.end(), p, p + sizeof(T));
    }
    std::vector<uint8_t> bytes_;
};

TEST(CurveSet, InterpolatesWrapsAndExtrapolates) {
    // Channels 1 and 3: keys at 0, 1, 2 looping at 4; a single key at 1 looping at 3.
    const std::vector<uint8_t> set =
        CurveSetBuilder(0b01010).Curve({0, 1, 2}, {10, 20, 40}, 4).Curve({1}, {7}, 3).bytes();
    struct Case {
        float t;
        float channel1;
        float channel3;
    };
    // Channel 1 has a gap of 2 between its last key at 2 and its loop end at 4, so 3.0 lies
    // halfway and gives (40 + 10) / 2 = 25. At -1.0 the slope of 10 per unit between keys 0 and 1
    // gives 10 - 10 = 0. Channel 3 has a single key, so it stays at 7.
    const Case cases[] = {
        {0.0f, 10, 7}, {0.5f, 15, 7}, {1.0f, 20, 7},
        {1.5f, 30, 7}, {3.0f, 25, 7},  // halfway from the last value back to the first
        {-1.0f, 0, 7},                 // before the first key: extrapolated from keys 0 and 1
        {2.0f, 40, 7},
    };
    for (const Case& c : cases) {
        float out[kGfxCurveChannels];
        // The returned mask names the channels that were evaluated. The output array starts
        // uninitialised, so the zeros expected below must be written by the function itself.
        EXPECT_EQ(EvaluateCurveSet(set.data(), set.size(), c.t, out), 0b01010u) << c.t;
        EXPECT_FLOAT_EQ(out[1], c.channel1) << c.t;
        EXPECT_FLOAT_EQ(out[3], c.channel3) << c.t;
        EXPECT_EQ(out[0], 0.0f);
        EXPECT_EQ(out[2], 0.0f);
        EXPECT_EQ(out[4], 0.0f);
    }
}

TEST(CurveSet, ACurveOutsideTheDataEndsTheWalk) {
    const std::vector<uint8_t> set =
        CurveSetBuilder(0b00011).Curve({0, 1}, {1, 2}, 2).Curve({0, 1}, {5, 6}, 2).bytes();
    float out[kGfxCurveChannels];
    // The set is 12 + 24 + 24 = 60 bytes. With 59 the second curve no longer fits, so its channel
    // is missing from the mask and reads 0, while the first still gives 1.5, halfway between 1 and
    // 2.
    EXPECT_EQ(EvaluateCurveSet(set.data(), set.size() - 1, 0.5f, out), 0b00001u);
    EXPECT_FLOAT_EQ(out[0], 1.5f);
    EXPECT_EQ(out[1], 0.0f);
    // One byte less than the header yields no channels at all.
    EXPECT_EQ(EvaluateCurveSet(set.data(), 11, 0.5f, out), 0u);
    // A curve without keys is not a curve.
    const std::vector<uint8_t> empty = CurveSetBuilder(1).Curve({}, {}, 1).bytes();
    EXPECT_EQ(EvaluateCurveSet(empty.data(), empty.size(), 0.0f, out), 0u);
}

TEST(Lookups, SortedKeyArrayFindsExactKeysOnly) {
    std::vector<oxGfxSortedKeyEntry> entries;
    // The entries must be in ascending order of the whole 64-bit key. The first key has a larger
    // low word than the second (5 against 1), so a search that compared low words alone would go
    // wrong.
    for (uint64_t key : {0x0000000100000005ull, 0x0000000200000001ull, 0x00000002FFFFFFFFull}) {
        oxGfxSortedKeyEntry e{};
        e.keyLow = static_cast<uint32_t>(key);
        e.keyHigh = static_cast<uint32_t>(key >> 32);
        e.value[0] = static_cast<uint8_t>(key);
        entries.push_back(e);
    }
    // A hit returns a pointer into the caller's array, so it is good only while the entries stay
    // where they are.
    const uint8_t* found = SortedKeyArrayFind(entries.data(), 3, 0x0000000200000001ull);
    EXPECT_EQ(found, entries[1].value);
    EXPECT_EQ(SortedKeyArrayFind(entries.data(), 3, 0x00000002FFFFFFFFull), entries[2].value);
    // This key falls between the first two entries. A miss gives a pointer to 16 zero bytes rather
    // than null, and an empty array gives the same address.
    const uint8_t* missing = SortedKeyArrayFind(entries.data(), 3, 0x0000000200000000ull);
    EXPECT_EQ(std::vector<uint8_t>(missing, missing + 16), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(SortedKeyArrayFind(nullptr, 0, 1), missing);
    EXPECT_EQ(HashcodeDiffers(oxGfxHashcode(1), oxGfxHashcode(1)), 0u);
    // Both codes have a low word of 1 and differ only in the high word, so comparing one word is
    // not enough.
    EXPECT_EQ(HashcodeDiffers(oxGfxHashcode(1), oxGfxHashcode(1ull << 32 | 1)), 1u);
}

class HelpersTest : public restest::ResourceTest {};

TEST_F(HelpersTest, MapLookupsAndTypedParameters) {
    oxGfxStaticParamMap params;
    // Values are stored as 32-bit words beside a type tag, so a float goes in by its bits.
    oxGfxStaticParam gloss{kGfxParamFloat, {std::bit_cast<uint32_t>(0.25f)}};
    oxGfxStaticParam flags{kGfxParamU32, {7}};
    oxGfxStaticParam colour{kGfxParamVector4, {Bits(1.0f), Bits(0.5f), Bits(0.25f), Bits(0.0f)}};
    params.InsertUnique(restest::Name("Gloss"), gloss);
    params.InsertUnique(restest::Name("Flags"), flags);
    params.InsertUnique(restest::Name("Colour"), colour);

    float f = -1;
    uint32_t u = 99;
    // The getters return 0 on success, 1 when the name is absent and 6 when the parameter has
    // another type. Flags exists but is not a float, hence the 6 below.
    EXPECT_EQ(GetShaderParamFloat(params, restest::Name("Gloss"), &f), 0u);
    EXPECT_EQ(f, 0.25f);
    EXPECT_EQ(GetShaderParamFloat(params, restest::Name("Flags"), &f), 6u);
    EXPECT_EQ(GetShaderParamFloat(params, restest::Name("Missing"), &f), 1u);
    EXPECT_EQ(f, 0.25f);  // untouched
    EXPECT_EQ(GetShaderParamU32(params, restest::Name("Flags"), &u), 0u);
    EXPECT_EQ(u, 7u);
    float v[4] = {};
    EXPECT_EQ(GetShaderParamVector4(gloss, v), 6u);
    EXPECT_EQ(GetShaderParamVector4(colour, v), 0u);
    EXPECT_EQ(v[1], 0.5f);

    EXPECT_TRUE(U64MapContains(params, restest::Name("Gloss")));
    // U64MapFind reports a miss as End(), which a caller has to test for; U64MapGet returns
    // something that can be read even on a miss.
    EXPECT_EQ(U64MapFind(params, restest::Name("Nope")), oxGfxStaticParamMap::End());
    EXPECT_EQ(U64MapGet(params, restest::Name("Flags"))->value[0], 7u);
    EXPECT_EQ(U64MapGet(params, restest::Name("Nope"))->value[0], 0u);  // a neutral default
}

TEST_F(HelpersTest, AssignAndReleaseCountReferences) {
    auto* a = Create("first");
    auto* b = Create("second");
    // Must start as null, because an assignment releases whatever the holder pointed to before.
    oxGfxResource* holder = nullptr;
    AssignGfxResource(holder, a);
    EXPECT_EQ(a->RefCount(), 1);
    // The resource also records the address of the pointer that holds it.
    EXPECT_EQ(a->Owner(), &holder);
    AssignGfxResource(holder, a);  // the same one again is kept
    EXPECT_EQ(a->RefCount(), 1);
    AssignGfxResource(holder, b);  // the first one goes
    // The holder had the one reference to the first resource, so replacing it destroys that
    // resource, and a must not be used from here on.
    EXPECT_EQ(restest::TestResource::destroyed, 1);
    EXPECT_EQ(holder, b);
    b->AddRef();
    // The holder and the AddRef make two references; the release returns the one that remains.
    // Clearing the holder then drops the last.
    EXPECT_EQ(ReleaseGfxResource(b), 1);
    AssignGfxResource(holder, nullptr);
    EXPECT_EQ(restest::TestResource::destroyed, 2);
    EXPECT_EQ(ReleaseGfxResource(nullptr), 0);
    std::atomic<uint32_t> word{0x10};
    // The result is the new value, 0x10 | 0x3 = 0x13, unlike fetch_or, which returns the old one.
    EXPECT_EQ(AtomicOr(word, 0x3), 0x13u);
}

TEST_F(HelpersTest, LevelsOfDetailDropTheirLevelsOnUnload) {
    auto* lod = static_cast<oxGfxGenericLod*>(
        manager->CreateNamedResource(restest::Name("lod"), kGfxDefaultContext, oxGfxGenericLod::kType));
    ASSERT_NE(lod, nullptr);
    auto* near = Create("near");
    auto* far = Create("far");
    far->AddRef();  // someone else holds the far level
    ASSERT_TRUE(lod->AddLevel(near, 1.0f));
    ASSERT_TRUE(lod->AddLevel(far, 2.0f));
    EXPECT_EQ(near->RefCount(), 1);
    // Unload drops one reference per level: near goes from 1 to 0 and is destroyed, far goes from
    // 2 to 1 and lives on.
    EXPECT_EQ(lod->Unload(*manager), 0u);
    EXPECT_EQ(lod->Levels().Count(), 0u);
    EXPECT_EQ(restest::TestResource::destroyed, 1);
    EXPECT_EQ(far->RefCount(), 1);
}

TEST_F(HelpersTest, AnImageMadeLikeAnotherHasItsLayoutInANewBlock) {
    auto* source = static_cast<oxGfxImage*>(
        manager->CreateNamedResource(restest::Name("source image"), kGfxDefaultContext, oxGfxImage::kType));
    auto* copy = static_cast<oxGfxImage*>(
        manager->CreateNamedResource(restest::Name("copy"), kGfxDefaultContext, oxGfxImage::kType));
    ASSERT_NE(source, nullptr);
    ASSERT_NE(copy, nullptr);
    source->header[0] = 0xAB;
    source->levelCount = 3;
    // Three levels of 64, 16 and 4 bytes, which puts them at offsets 0, 64 and 80.
    source->dataSize = 64 + 16 + 4;
    for (uintptr_t offset : {0, 64, 80})  // the loader's offsets, before the source has a block
        source->levels.PushBack(offset);
    // The source has no block yet, so its levels are plain offsets; in the copy they become
    // addresses in its own block, for example 80 turns into base + 80.
    EXPECT_EQ(copy->CreateLike(source), 0u);
    ASSERT_NE(copy->data, nullptr);
    EXPECT_EQ(copy->header[0], 0xABu);
    ASSERT_EQ(copy->levels.Count(), 3u);
    const auto base = reinterpret_cast<uintptr_t>(copy->data);
    EXPECT_EQ(copy->levels[0], base);
    EXPECT_EQ(copy->levels[1], base + 64);
    EXPECT_EQ(copy->levels[2], base + 80);
    EXPECT_EQ(copy->CreateLike(nullptr), 1u);
    EXPECT_EQ(copy->Unload(*manager), 0u);
    EXPECT_EQ(copy->data, nullptr);
}

TEST_F(HelpersTest, TransformsFromDataTrees) {
    // Takes at most four values, as there are four component names to index.
    auto vector = [](const char* name, std::initializer_list<float> values) {
        XmbTree node = XmbTree::Object(name, "Vector");
        const char* components[] = {"X", "Y", "Z", "W"};
        int i = 0;
        for (float value : values) {
            XmbTree c;
            c.name = components[i++];
            c.type = kXmbFloat;
            c.bits = std::bit_cast<uint32_t>(value);
            node.Add(c);
        }
        return node;
    };
    XmbTree root = XmbTree::Object("Transform", "Transform");
    // This rotation is not of unit length, and the 0.5 expected below shows that it is read as
    // stored, without normalising.
    root.Add(vector("Rot", {0, 0, 0.5f, 0.5f}));
    root.Add(vector("Pos", {1, 2, 3}));
    root.Add(vector("Scale", {2, 2, 2}));
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(WriteXmbImage(root, false, &image, &error)) << error;
    oxGfxTransformRecord transform{};
    // The slots outlive a single read, so they are cleared to keep the result independent of
    // earlier reads.
    ResetXmbVectorReaderSlots();  // the readers learn this layout
    ReadTransformRotPosScale(oxXMBNode::InitFromBuffer(image.data(), image.size()), &transform);
    EXPECT_EQ(transform.rotation[2], 0.5f);
    EXPECT_EQ(transform.rotation[3], 0.5f);
    EXPECT_EQ(transform.position[1], 2.0f);
    EXPECT_EQ(transform.scale[2], 2.0f);

    Mat44 m = kMat44Identity;
    RotateMatrixByAngle(m, kPi / 2);
    // A quarter turn makes the first row (cos, sin) = (0, 1) and the second (-sin, cos) = (-1, 0).
    // The cosine of a rounded pi / 2 is not exactly 0, hence the tolerance.
    EXPECT_NEAR(m.r[0].x, 0.0f, 1e-6f);
    EXPECT_NEAR(m.r[0].y, 1.0f, 1e-6f);
    EXPECT_NEAR(m.r[1].x, -1.0f, 1e-6f);
    EXPECT_EQ(m.r[2].z, 1.0f);
}

// A parent allocator on the C heap.
class HeapParent : public CAllocator {
  public:
    uint32_t GetType() const override { return 0; }
    // aligned_alloc wants a size that is a multiple of the alignment, so 20 bytes become (20 + 15)
    // & ~15 = 32. The alignment asked for is ignored; each block is aligned to 16.
    void* Alloc(uint32_t size, uint32_t, const char*, int) override {
        return std::aligned_alloc(16, (size + 15) & ~15u);
    }
    bool Free(void* p) override {
        std::free(p);
        return true;
    }
    bool Owns(const void*) override { return false; }
    uint64_t GetBytes(uint32_t) override { return 0; }
    bool Init(const char*, const CAllocatorParams&) override { return true; }
    bool Term() override { return true; }
};

TEST(MaterialModifiers, AnArrayIsBuiltInTheArena) {
    HeapParent parent;
    // The arena draws on the parent, so the parent is declared first and is destroyed last.
    CArena arena(&parent, 4096);
    oxGfxMaterialModifier* modifiers = NewMaterialModifierArray(arena, 5);
    ASSERT_NE(modifiers, nullptr);
    for (int i = 0; i < 5; ++i)
        for (uint32_t field : modifiers[i].fields)
            EXPECT_EQ(field, 0u);
    // Measured through byte pointers, because subtracting the element pointers would give 1 and
    // not the stride in bytes.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&modifiers[1]) - reinterpret_cast<uint8_t*>(&modifiers[0]), 32);
    arena.Release();
}

}  // namespace
