/*
 * Checks the set that turns fire, smoke and heat particles into sorted quads, on a recording
 * device. Append filters the particles of one draw and writes a quad for each one kept, taking the
 * material copy from a material map. Toggle makes the written quads the readable ones,
 * SortAndBatch orders them farthest first and joins neighbours of equal material and colour into
 * batches, and Upload follows that. Clear empties the readable side again.
 */
#include "engine/render/pipelines/fire/fireparticles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "compat/gfx/recording.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/displaylists/particlewriters.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/shaders/specmanager.h"

namespace {

class FireParticleSetTest : public testing::Test {
  protected:
    FireParticleSetTest() {
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
        compat::gfx::PresentParameters params;
        params.backBufferWidth = 640;
        params.backBufferHeight = 480;
        params.backBufferFormat = compat::gfx::Format::X8R8G8B8;
        params.windowed = true;
        EXPECT_EQ(compat::gfx::CreateDevice("recording", &params, &raw), compat::gfx::kOk);
        wrapper.WrapDevice(raw);
        oxGfxSetResourceDevice(raw);
        g_GfxResourceManager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());
    }
    // Sets and maps are cleared by hand because members are destroyed after this body has run,
    // which would be after Term and the device's release. The sources follow while the library is
    // still up, and the device itself goes last.
    ~FireParticleSetTest() override {
        sets.clear();
        maps.clear();
        for (oxGfxMaterial* m : sources)
            ReleaseGfxResource(m);
        oxGfxGenericLib::Term();
        oxGfxSetResourceDevice(nullptr);
        raw->Release();
    }

    oxGfxMaterial* Source(uint64_t name) {
        auto* m = static_cast<oxGfxMaterial*>(g_GfxResourceManager->CreateUnregisteredResource(
            oxGfxHashcode(0x42414E4B), oxGfxMaterial::kType, oxGfxHashcode(name)));
        m->AddRef();
        m->SetStateBits(kGfxResourceLoaded);
        sources.push_back(m);
        return m;
    }
    // The set lives behind a unique_ptr, so the returned reference stays valid when a later call
    // makes the vector grow. Map relies on the same.
    oxGfxFireParticleSet& Set(uint32_t kind, uint32_t capacity) {
        sets.push_back(std::make_unique<oxGfxFireParticleSet>(kind));
        EXPECT_EQ(sets.back()->Init(capacity), 0u);
        return *sets.back();
    }
    oxGfxFireMaterialMap& Map() {
        maps.push_back(std::make_unique<oxGfxFireMaterialMap>());
        maps.back()->capacity = 128;
        return *maps.back();
    }
    // n particles of 1 x 1 m on the x axis at x = 1, 2, ...
    static std::vector<oxGfxParticle> Row(uint32_t n) {
        std::vector<oxGfxParticle> out(n);
        for (uint32_t i = 0; i < n; ++i) {
            out[i] = {};
            out[i].position[0] = float(i + 1);
            out[i].width = out[i].height = 1.0f;
            out[i].visibility = 1.0f;
        }
        return out;
    }
    uint32_t Append(oxGfxFireParticleSet& set, oxGfxFireMaterialMap& map, oxGfxMaterial* material,
                    std::vector<oxGfxParticle>& particles, const float colour[4] = kWhite) {
        // The fixture's one system is reused, so each call overwrites the material left by the
        // call before.
        system.material = material;
        system.worldReady = 1;
        oxGfxParticleDrawDescriptor d;
        d.system = &system;
        d.count = static_cast<uint32_t>(particles.size());
        d.particles = particles.data();
        return set.Append(d, map, colour, viewer, false);
    }

    static constexpr float kWhite[4] = {1, 1, 1, 1};
    compat::gfx::IDevice* raw = nullptr;
    oxGfxPCDevice wrapper;
    oxGfxParticleSystem system;
    oxGfxFireViewer viewer;  // at the origin, k = 1
    std::vector<oxGfxMaterial*> sources;
    std::vector<std::unique_ptr<oxGfxFireMaterialMap>> maps;
    std::vector<std::unique_ptr<oxGfxFireParticleSet>> sets;
};

TEST_F(FireParticleSetTest, AFullSetRefusesTheNextBatchAndAnOverlongOneIsCut) {
    oxGfxFireParticleSet& set = Set(oxGfxFireParticleSet::kFire, 3000);
    oxGfxFireMaterialMap& map = Map();
    oxGfxMaterial* m = Source(1);
    std::vector<oxGfxParticle> many = Row(2000);
    EXPECT_EQ(Append(set, map, m, many), 0u);
    // A batch that fits in part still counts as a success: 2000 + 1000 fill the 3000 places and
    // the other 1000 particles are dropped. Append returns 1 from then on, as there is no place
    // left at all.
    EXPECT_EQ(Append(set, map, m, many), 0u);  // 1000 of them fit
    EXPECT_EQ(set.WriteQuads(), 3000u);
    std::vector<oxGfxParticle> one = Row(1);
    EXPECT_EQ(Append(set, map, m, one), 1u);
    EXPECT_EQ(set.WriteQuads(), 3000u);
    std::vector<oxGfxParticle> none;
    oxGfxFireParticleSet& other = Set(oxGfxFireParticleSet::kFire, 10);
    EXPECT_EQ(Append(other, map, m, none), 1u);
    EXPECT_EQ(Append(other, map, m, one, kWhite), 0u);
    // A draw without a material is refused like the empty one above, although the set has room.
    system.material = nullptr;
    oxGfxParticleDrawDescriptor noMaterial;
    noMaterial.system = &system;
    noMaterial.count = 1;
    noMaterial.particles = one.data();
    EXPECT_EQ(other.Append(noMaterial, map, kWhite, viewer, false), 1u);
}

TEST_F(FireParticleSetTest, ACapacityBeyondSixteenBitIndicesIsClamped) {
    oxGfxFireParticleSet set(oxGfxFireParticleSet::kSmoke);
    // 20000 quads of four corners would need 80000 vertices, more than the 65536 that 16-bit
    // indices can tell apart. The clamp is silent: Init still returns 0.
    EXPECT_EQ(set.Init(20000), 0u);
    EXPECT_EQ(set.Capacity(), oxGfxFireParticleSet::kMaxCapacity);
    oxGfxFireParticleSet none(oxGfxFireParticleSet::kSmoke);
    // Zero capacity is no error either, but the set stays uninitialised, so the return value alone
    // does not tell whether it can be used.
    EXPECT_EQ(none.Init(0), 0u);
    EXPECT_FALSE(none.Initialised());
}

TEST_F(FireParticleSetTest, SmallEmptyFarAndBrokenParticlesAreLeftOut) {
    struct Case {
        uint32_t kind;
        float x, width, height;
        bool kept;
        bool culled;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The two limits differ at their edge: an area of exactly 1e-5 is kept, a distance of exactly
    // 40 is not. Culled counts the particle with no valid distance, but not those left out for
    // their size or for "DistanceMax".
    const Case cases[] = {
        {oxGfxFireParticleSet::kFire, 2, 1e-5f, 1, true, false},  // exactly the smallest area
        {oxGfxFireParticleSet::kFire, 2, 0, 1, false, false},     // no width
        {oxGfxFireParticleSet::kFire, nan, 1, 1, false, true},    // no distance
        {oxGfxFireParticleSet::kHeat, 40, 1, 1, false, false},    // exactly "DistanceMax"
        {oxGfxFireParticleSet::kHeat, 39.9f, 1, 1, true, false},  // inside it
        {oxGfxFireParticleSet::kFire, 400, 1, 1, true, false},    // fire has no limit
    };
    for (const Case& c : cases) {
        oxGfxFireParticleSet& set = Set(c.kind, 8);
        oxGfxFireMaterialMap& map = Map();
        oxGfxMaterial* m = Source(10 + c.kind);
        // Set for the fire cases too, so the fire particle kept at x = 400 shows that this kind
        // ignores the value.
        m->SetStaticFloat(40.0f, oxGfxHashcode::FromString("DistanceMax"));
        std::vector<oxGfxParticle> p = Row(1);
        p[0].position[0] = c.x;
        p[0].width = c.width;
        p[0].height = c.height;
        Append(set, map, m, p);
        EXPECT_EQ(set.WriteQuads(), c.kept ? 1u : 0u) << c.kind << " " << c.x << " " << c.width;
        EXPECT_EQ(set.Culled(), c.culled ? 1u : 0u) << c.x;
    }
}

TEST_F(FireParticleSetTest, QuadsAreSortedFarthestFirstAndBatchedByMaterialAndColour) {
    oxGfxFireParticleSet& set = Set(oxGfxFireParticleSet::kFire, 16);
    oxGfxFireMaterialMap& map = Map();
    oxGfxMaterial* a = Source(1);
    oxGfxMaterial* b = Source(2);
    const float red[4] = {1, 0, 0, 1};
    std::vector<oxGfxParticle> near = Row(2);  // x 1, 2
    std::vector<oxGfxParticle> far = Row(2);
    far[0].position[0] = 10;
    far[1].position[0] = 9;
    std::vector<oxGfxParticle> middle = Row(1);
    middle[0].position[0] = 5;
    middle[0].coloursA[0][0] = 0x11;  // red byte
    middle[0].coloursA[0][2] = 0x33;  // blue byte
    Append(set, map, a, far);
    Append(set, map, a, near, red);  // same material, other colour
    Append(set, map, b, middle);
    // From here the tests look at the readable side. Sorting gives x = 10, 9 (a, white), 5 (b,
    // white), 2, 1 (a, red), hence the batches 0-1, 2-2 and 3-4, with last being inclusive.
    // Batches are runs in draw order, so material a appears twice: its two groups differ in colour
    // and b lies between them.
    set.Toggle();
    set.SortAndBatch();
    ASSERT_EQ(set.ReadQuads(), 5u);
    const float order[5] = {10, 9, 5, 2, 1};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(set.ReadKeys()[i].quad->v[0].position[0], order[i]) << i;
    ASSERT_EQ(set.Batches().size(), 3u);
    EXPECT_EQ(set.Batches()[0].first, 0u);
    EXPECT_EQ(set.Batches()[0].last, 1u);
    EXPECT_EQ(set.Batches()[1].first, 2u);
    EXPECT_EQ(set.Batches()[1].material.name, b->Name().value);
    EXPECT_EQ(set.Batches()[2].first, 3u);
    EXPECT_EQ(set.Batches()[2].last, 4u);
    EXPECT_EQ(set.Batches()[2].colour[1], 0.0f);
    // Colour bytes r, g, b, a land as b, g, r, a; corners in their order with the quad's size.
    const oxGfxFireQuad& q = *set.ReadKeys()[2].quad;
    // Red 0x11 lands in bits 16 to 23 and blue 0x33 in bits 0 to 7; the mask leaves the alpha byte
    // out of the comparison.
    EXPECT_EQ(q.v[0].colour & 0xFFFFFF, 0x110033u);
    const float corners[4][2] = {{-0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}};
    for (uint32_t c = 0; c < 4; ++c) {
        EXPECT_EQ(q.v[c].corner[0], corners[c][0]);
        EXPECT_EQ(q.v[c].corner[1], corners[c][1]);
    }
    EXPECT_TRUE(set.HasQuads(map));
    EXPECT_EQ(set.Upload(), 0u);
    set.Clear();
    EXPECT_EQ(set.ReadQuads(), 0u);
    EXPECT_FALSE(set.HasQuads(map));
}

TEST_F(FireParticleSetTest, TheHeapsortPutsTheLargestFirstWhateverTheInput) {
    for (uint32_t n : {0u, 1u, 2u, 7u, 64u}) {
        std::vector<oxGfxFireDrawKey> keys(n);
        // 37 leaves 4 over 11, so the keys run 0, 4, 8, 1, 5, 9, 2 and so on, out of order from
        // the third step. There are eleven different values, so 64 keys contain many equal ones,
        // which is why neighbours are compared with GE and not GT.
        for (uint32_t i = 0; i < n; ++i)
            keys[i].sort = float((i * 37) % 11);
        // With n = 0 the vector's data() may be null, so the sort has to return without reading a
        // key.
        oxGfxSortFireKeys(keys.data(), n);
        for (uint32_t i = 1; i < n; ++i)
            EXPECT_GE(keys[i - 1].sort, keys[i].sort) << n << " " << i;
    }
}

}  // namespace
