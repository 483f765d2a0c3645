// Primitives: index counts by type, the record's load and export, vertex sources, properties, drawing and
// the shader options derived from the vertex layout.
#include "engine/render/core/geometry/primitive.h"

#include <gtest/gtest.h>

#include <memory>

#include "compat/gfx/recording.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/core/textures/texture.h"
#include "tests/engine/render/core/resources/scenedata_fixture.h"

namespace primitivetest {

using namespace scenetest;
using compat::gfx::CallId;

// Names the fixture's vertex buffer. Records made by Fields refer to it unless a test overrides
// the name.
constexpr uint64_t kBufferName = 0x5642000000000001ull;

oxGfxHashcode H(const char* text) {
    return oxGfxHashcode::FromString(text);
}

// Owns one vertex buffer with two layouts and the primitives a test makes, which are loaded from
// records or put together by hand.
class PrimitiveTest : public SceneDataTest {
  protected:
    // Block 0 has a single element; block 1 adds one of usage 5 at offset 12. The two must differ
    // so that choosing another block gives another layout.
    PrimitiveTest() {
        buffer = static_cast<oxGfxPCVertexBuffer*>(manager->GetOrLoadResource(
            oxGfxPCVertexBuffer::kType,
            images.Root(VertexBufferRecord(
                kBufferName, 36, {{Element(2, 0, 0, 0)}, {Element(2, 0, 0, 0), Element(1, 5, 0, 12)}})),
            kGfxDefaultContext));
        EXPECT_NE(buffer, nullptr);
        // The fixture's own reference keeps the buffer alive between primitives. Counts in the
        // tests therefore start at 1.
        if (buffer) buffer->AddRef();
    }
    ~PrimitiveTest() override {
        // The primitives hold references to the buffer, so they go before the fixture gives up its
        // own. Left to member destruction, they would go after it.
        primitives.clear();
        if (buffer) ReleaseGfxResource(buffer);
    }
    // Each primitive has its own allocation, so references returned earlier stay valid when the
    // vector grows. The bank is the context the buffer was loaded in.
    oxGfxGenericPrimitive& New() {
        primitives.push_back(std::make_unique<oxGfxGenericPrimitive>());
        primitives.back()->bank = kGfxDefaultContext;
        return *primitives.back();
    }
    // The expected value is the load's return code. A refused primitive is returned as well, so
    // tests can look at what the failed load left behind.
    oxGfxGenericPrimitive& Loaded(const PrimitiveFields& fields, uint32_t expected = 0) {
        oxGfxGenericPrimitive& p = New();
        EXPECT_EQ(p.Load(images.Root(PrimitiveRecord(fields))), expected);
        return p;
    }
    // The count is in primitives, as the record stores it; loading turns it into indices.
    static PrimitiveFields Fields(uint32_t type, uint32_t count) {
        PrimitiveFields f;
        f.type = type;
        f.count = count;
        f.vertexBuffer = kBufferName;
        return f;
    }
    compat::gfx::RecordingDevice& Recording() { return *compat::gfx::AsRecording(device); }
    // Counts over the whole log, so the result adds up across the draws of a test.
    size_t DrawCalls() {
        size_t n = 0;
        for (const compat::gfx::Call& call : Recording().Log().Calls())
            if (call.id() == CallId::DrawIndexedPrimitive) ++n;
        return n;
    }
    // A hand-made primitive whose layout has the given usages.
    oxGfxGenericPrimitive& WithUsages(std::initializer_list<uint32_t> usages) {
        oxGfxStreamDecl stream;
        // Usages get rising indices and offsets (0, 1, 2 and 12, 24, 36), which keeps two elements
        // of the same usage distinct.
        uint32_t offset = 0, index = 0;
        for (uint32_t usage : usages)
            stream.Append(MakeVertexElement(2, 0, usage, index++, offset += 12));
        oxGfxGenericPrimitive& p = New();
        p.SetDisplayList(oxGfxGenericDisplayListManager::CreateDisplayList(&stream, 1));
        EXPECT_NE(p.displayList, nullptr);
        return p;
    }
    uint32_t Spec(uint64_t spec, const char* option) {
        return g_GfxSpecManager->GetSpecValue(spec, H(option).value);
    }

    oxGfxPCVertexBuffer* buffer = nullptr;
    std::vector<std::unique_ptr<oxGfxGenericPrimitive>> primitives;
};

TEST(PrimitiveCounts, IndexCountsFollowTheType) {
    struct Case {
        uint32_t type, primitives, indices, back;
    };
    // Lists need 2, 3 or 4 indices per primitive; strips and fans add 1 or 2 to the count. For
    // type 4, 5 primitives need 7 indices, and 0 primitives still give 2. Types 6 and 8 give 0
    // both ways.
    const Case cases[] = {{0, 5, 5, 5}, {1, 5, 10, 5}, {2, 5, 6, 5},  {3, 10, 30, 10}, {4, 0, 2, 0},
                          {5, 4, 6, 4}, {6, 9, 0, 0},  {7, 3, 12, 3}, {8, 3, 0, 0},    {4, 5, 7, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(oxGfxIndexCountFromPrimitives(c.type, c.primitives), c.indices);
        EXPECT_EQ(oxGfxPrimitivesFromIndexCount(c.type, c.indices), c.back);
    }
    EXPECT_EQ(oxGfxPrimitivesFromIndexCount(9, 17), 17u);  // unknown types pass the stored count on
}

TEST_F(PrimitiveTest, ARecordLoadsItsRangeVertexSourceAndLayout) {
    PrimitiveFields fields = Fields(3, 10);
    fields.minIndex = 4;
    fields.maxIndex = 9;
    fields.offset = 6;
    fields.bones = {5, 1, 9};
    oxGfxGenericPrimitive& p = Loaded(fields);
    // 10 triangles of 3 indices each: the record's count is converted while loading.
    EXPECT_EQ(p.indexCount, 30u);
    EXPECT_EQ(p.minIndex, 4u);
    EXPECT_EQ(p.maxIndex, 9u);
    EXPECT_EQ(p.offset, 6u);
    // The test doesn't set the sort index or the sphere; these values come from the record
    // builder's defaults.
    EXPECT_EQ(p.SortIndex(), 7u);
    EXPECT_FLOAT_EQ(p.sphereRadius, 2.0f);
    EXPECT_FLOAT_EQ(p.sphereCenter[2], 3.0f);
    EXPECT_EQ(p.vertexBuffer, buffer);
    EXPECT_EQ(buffer->RefCount(), 2);
    ASSERT_NE(p.BoneMap(), nullptr);
    // The bone order is kept as recorded, not sorted, because a position in the list is what gives
    // an entry its meaning.
    EXPECT_EQ(*p.BoneMap(), (std::vector<uint32_t>{5, 1, 9}));
    // Optional parts that the record lacks come back as null, not as empty containers, so callers
    // have to test the pointer.
    EXPECT_EQ(p.Textures(), nullptr);
    EXPECT_EQ(p.Progressive(), nullptr);
    ASSERT_NE(p.displayList, nullptr);

    // A second primitive of the same block shares the layout.
    oxGfxGenericPrimitive& q = Loaded(Fields(3, 1));
    // Layouts are shared by pointer, and the count of 2 shows that both primitives hold the same
    // one.
    EXPECT_EQ(q.displayList, p.displayList);
    EXPECT_EQ(p.displayList->refCount.load(), 2);
    // Another block is another layout.
    PrimitiveFields other = Fields(3, 1);
    other.blockIndex = 1;
    EXPECT_NE(Loaded(other).displayList, p.displayList);

    // Without bone map the primitive carries the sort index only.
    EXPECT_EQ(q.PropertyCount(), 1u);
    // A record of another kind changes nothing.
    oxGfxGenericPrimitive& wrong = New();
    // The record's kind is checked before anything is stored, so the primitive keeps its initial
    // state.
    EXPECT_EQ(wrong.Load(images.Root(PrimitiveRecord(Fields(3, 10), MemoryOrderFourCC("PRIX")))), 1u);
    EXPECT_EQ(wrong.indexCount, 0u);
    EXPECT_EQ(wrong.PropertyCount(), 0u);
}

TEST_F(PrimitiveTest, AVertexSourceWithoutBlockIsRefusedWithAnError) {
    // The named buffer has no block 5.
    PrimitiveFields beyond = Fields(3, 1);
    // The fixture's buffer has just the blocks 0 and 1.
    beyond.blockIndex = 5;
    oxGfxGenericPrimitive& p = Loaded(beyond, 1);
    EXPECT_EQ(p.displayList, nullptr);
    EXPECT_TRUE(LogHas("has no block 5")) << Log();

    // An unknown buffer name gets an empty buffer under that name, which has no block yet.
    PrimitiveFields unknown = Fields(3, 1);
    unknown.vertexBuffer = 0x5642000000000099ull;
    oxGfxGenericPrimitive& q = Loaded(unknown, 1);
    // The load fails, yet the primitive keeps the buffer it found by name. A return of 1 thus
    // doesn't mean that the primitive was left untouched.
    ASSERT_NE(q.vertexBuffer, nullptr);
    EXPECT_EQ(q.vertexBuffer->Name().value, 0x5642000000000099ull);
    EXPECT_EQ(q.displayList, nullptr);

    // A name that belongs to another kind of resource leaves the primitive without buffer.
    oxGfxPCTexture* texture = Create<oxGfxPCTexture>("not a buffer");
    PrimitiveFields texturePrimitive = Fields(3, 1);
    // The name does exist, but as a texture. It must not be taken for a vertex buffer.
    texturePrimitive.vertexBuffer = texture->Name().value;
    EXPECT_EQ(Loaded(texturePrimitive, 1).vertexBuffer, nullptr);

    // No stream at all.
    PrimitiveFields none = Fields(3, 1);
    none.withStream = false;
    EXPECT_EQ(Loaded(none, 1).displayList, nullptr);
}

TEST_F(PrimitiveTest, DrawsPassThePrimitiveCountOfTheType) {
    oxGfxPCCachedDevice cache(device);
    Loaded(Fields(3, 10)).Draw(cache);
    // A copy of the log, so the reference taken from it below stays valid when the next draw adds
    // calls.
    const auto calls = Recording().Log().Calls();
    ASSERT_EQ(DrawCalls(), 1u);
    const compat::gfx::Call& draw = calls.back();
    // The record's type 3 reaches the device as 4, so the two numberings differ.
    EXPECT_EQ(draw.U32At(0), 4u);   // triangle list
    EXPECT_EQ(draw.U32At(3), 3u);   // vertices 0..2
    // The device wants primitives, so the 30 indices are turned back into 10.
    EXPECT_EQ(draw.U32At(5), 10u);  // primitives
    // A strip of no primitive draws nothing.
    oxGfxGenericPrimitive& strip = Loaded(Fields(4, 0));
    // An empty strip still has 2 indices. Draw has to judge by the primitive count, 2 - 2 = 0, not
    // by the index count.
    EXPECT_EQ(strip.indexCount, 2u);
    strip.Draw(cache);
    EXPECT_EQ(DrawCalls(), 1u);
    cache.Release();  // the cache holds the device as the device layer does
}

TEST_F(PrimitiveTest, VertexBuffersAttachOnce) {
    oxGfxGenericPrimitive& p = New();
    EXPECT_EQ(p.AttachVertexBuffer(nullptr, 0), 1u);
    EXPECT_EQ(p.AttachVertexBuffer(buffer, 1), 0u);
    EXPECT_EQ(p.blockIndex, 1u);
    EXPECT_EQ(buffer->RefCount(), 2);
    // A second attach is refused even for the same buffer. The first block stays, and no further
    // reference is taken.
    EXPECT_EQ(p.AttachVertexBuffer(buffer, 0), 1u);
    EXPECT_EQ(p.blockIndex, 1u);
    EXPECT_EQ(buffer->RefCount(), 2);
    p.Clear();
    EXPECT_EQ(p.vertexBuffer, nullptr);
    // Clear gives back the primitive's reference and leaves the fixture's.
    EXPECT_EQ(buffer->RefCount(), 1);
}

TEST_F(PrimitiveTest, UvSetsFollowTheColourMapAndLightMapRules) {
    struct Case {
        uint32_t uvSets, colorMap2, lightMap, nbUV, colorMap2After;
    };
    // Up to three sets, the count is one base set plus one for each of the two maps in use, cut to
    // what the layout has. With 2 sets and both maps, the light map keeps the second set and the
    // second colour map is switched off. Four sets are left at 4.
    const Case cases[] = {
        {3, 0, 0, 1, 0}, {3, 1, 1, 3, 1}, {3, 1, 0, 2, 1}, {3, 0, 1, 2, 0}, {2, 1, 1, 2, 0}, {2, 0, 0, 1, 0},
        {2, 1, 0, 2, 1}, {2, 0, 1, 2, 0}, {1, 1, 0, 1, 0}, {0, 0, 0, 0, 0}, {4, 1, 0, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.uvSets << " sets, cm2 " << c.colorMap2 << ", lm " << c.lightMap);
        std::vector<uint32_t> usages(c.uvSets, 5);
        // An element of usage 0 follows the texture sets, so the layout isn't empty even in the
        // case without sets.
        usages.push_back(0);
        oxGfxStreamDecl stream;
        for (size_t i = 0; i < usages.size(); ++i)
            stream.Append(
                MakeVertexElement(1, 0, usages[i], static_cast<uint32_t>(i), static_cast<uint32_t>(8 * i)));
        oxGfxGenericPrimitive& p = New();
        p.SetDisplayList(oxGfxGenericDisplayListManager::CreateDisplayList(&stream, 1));
        ASSERT_NE(p.displayList, nullptr);
        oxGfxSpecHandle spec;
        // Both options must be set before ComputeVertexSpecs, which reads them to pick the number
        // of sets and may clear useColorMap2.
        g_GfxSpecManager->SetSpecValue(spec.Key(), H("useColorMap2").value, c.colorMap2);
        SetBuiltinSpecValue(spec.Key(), oxGfxSpecKeyRegistry::kUseLightMap, c.lightMap);
        p.ComputeVertexSpecs(spec.Key());
        EXPECT_EQ(Spec(spec.Key(), "nbUV"), c.nbUV);
        EXPECT_EQ(Spec(spec.Key(), "useColorMap2"), c.colorMap2After);
    }
}

TEST_F(PrimitiveTest, LayoutOptionsAndHardSkinning) {
    oxGfxSpecHandle skinned, weighted, full;
    // Usage 2 without usage 1 means hard skinning. The next layout adds usage 1, and the option
    // stays off.
    WithUsages({0, 2}).ComputeVertexSpecs(skinned.Key());
    EXPECT_EQ(Spec(skinned.Key(), "useHardSkinning"), 1u);
    WithUsages({0, 1, 2}).ComputeVertexSpecs(weighted.Key());
    EXPECT_EQ(Spec(weighted.Key(), "useHardSkinning"), 0u);
    // Usage 10 appears twice, which gives an nbPrelight of 2: that option is a count, while
    // tangent and binormal are switches.
    WithUsages({0, 3, 6, 7, 10, 10, 11}).ComputeVertexSpecs(full.Key());
    EXPECT_EQ(Spec(full.Key(), "useNormal"), 1u);
    EXPECT_EQ(Spec(full.Key(), "useTangent"), 1u);
    EXPECT_EQ(Spec(full.Key(), "useBinormal"), 1u);
    EXPECT_EQ(Spec(full.Key(), "nbPrelight"), 2u);
    EXPECT_EQ(Spec(full.Key(), "useLightDirection"), 1u);
}

TEST_F(PrimitiveTest, PlainLayoutOptionsAndTheirCombination) {
    oxGfxSpecHandle plain, withTangents;
    oxGfxGenericPrimitive& a = WithUsages({0, 3, 5, 5, 10});
    g_GfxSpecManager->SetSpecValue(plain.Key(), H("useColorMap2").value, 1);
    // Returns the counts and also writes them as options into the key. Unlike ComputeVertexSpecs,
    // it leaves useColorMap2 alone.
    const oxGfxStreamSpecs summary = oxGfxComputeStreamSpecs(a.displayList, plain.Key());
    EXPECT_EQ(summary.normalCount, 1u);
    EXPECT_EQ(summary.texCoordCount, 2u);
    EXPECT_EQ(summary.colorCount, 1u);
    EXPECT_EQ(summary.hasTangent, 0);
    EXPECT_EQ(Spec(plain.Key(), "nbUV"), 2u);  // no colour-map rule here
    EXPECT_EQ(Spec(plain.Key(), "useColorMap2"), 1u);
    // Chosen to differ from the first layout: two normals against one, one texture set against
    // two, tangents but no colour. The combined values below thus show which side each came from.
    oxGfxComputeStreamSpecs(WithUsages({0, 3, 3, 5, 6, 7}).displayList, withTangents.Key());

    oxGfxSpecHandle combined;
    const uint64_t before = plain.Key();
    CombineVertexSpecs(combined.Key(), plain.Key(), withTangents.Key());
    // The first key is an input and must not change; the result goes to the separate key.
    EXPECT_EQ(plain.Key(), before);
    EXPECT_EQ(Spec(combined.Key(), "useNormal"), 2u);     // the second set's
    EXPECT_EQ(Spec(combined.Key(), "useTangent"), 0u);    // only when both have it
    EXPECT_EQ(Spec(combined.Key(), "nbUV"), 2u);          // the larger
    EXPECT_EQ(Spec(combined.Key(), "nbPrelight"), 1u);    // the larger
    EXPECT_EQ(Spec(combined.Key(), "useColorMap2"), 1u);  // kept from the first
}

TEST_F(PrimitiveTest, PerPrimitiveTexturesFeedTheMaterialCopy) {
    oxGfxPCTexture* light = Held<oxGfxPCTexture>("lightmap");
    oxGfxPCTexture* other = Held<oxGfxPCTexture>("other");
    PrimitiveFields one = Fields(3, 1);
    one.textures = {TextureEntry(light->Name().value, H("LightMap").value),
                    TextureEntry(other->Name().value, H("LightMap").value)};
    oxGfxGenericPrimitive& p = Loaded(one);
    ASSERT_NE(p.Textures(), nullptr);
    EXPECT_EQ(p.Textures()->Count(), 1u);  // the first entry of a sampler stays
    EXPECT_EQ(light->RefCount(), 2);
    // The rejected second entry keeps no reference to its texture.
    EXPECT_EQ(other->RefCount(), 1);

    oxGfxMaterial material;
    // A single texture on the LightMap sampler is bound to the material and also switches on its
    // light map option.
    EXPECT_EQ(p.ComputeMaterialSpecs(material), 0u);
    EXPECT_EQ(g_GfxSpecManager->GetSpecValue(
                  material.spec, g_GfxSpecKeyRegistry->Hash(oxGfxSpecKeyRegistry::kUseLightMap).value),
              1u);
    // The test, the primitive and the material hold one reference each.
    EXPECT_EQ(light->RefCount(), 3);
    // Bound already: 1.
    EXPECT_EQ(p.ComputeMaterialSpecs(material), 1u);

    // Two textures are both added, and the light map is left as it was.
    PrimitiveFields two = Fields(3, 1);
    two.textures = {TextureEntry(light->Name().value, H("A").value),
                    TextureEntry(other->Name().value, H("B").value)};
    oxGfxMaterial second;
    // The result is 1 although both textures are added, so 1 here doesn't mean that nothing was
    // bound.
    EXPECT_EQ(Loaded(two).ComputeMaterialSpecs(second), 1u);
    EXPECT_EQ(second.textures.Count(), 2u);
    EXPECT_EQ(second.spec, 0u);
}

TEST_F(PrimitiveTest, CopiesAndExportsKeepEverything) {
    oxGfxPCTexture* light = Held<oxGfxPCTexture>("lightmap");
    PrimitiveFields fields = Fields(3, 10);
    fields.minIndex = 1;
    fields.maxIndex = 8;
    fields.offset = 3;
    fields.bones = {2, 4};
    fields.blockIndex = 1;
    fields.textures = {TextureEntry(light->Name().value, H("LightMap").value)};
    oxGfxGenericPrimitive& source = Loaded(fields);
    // Added by hand after loading, so the copy and the export have to carry a part that the
    // source's own record lacked.
    source.GetOrCreateProgressive().push_back({{1, 2, 5}, 7, 8, 3, 3, 0.25f});

    oxGfxGenericPrimitive& copy = New();
    copy.CopyFrom(source);
    EXPECT_EQ(copy.indexCount, 30u);
    EXPECT_EQ(copy.displayList, source.displayList);
    EXPECT_EQ(copy.vertexBuffer, buffer);
    // The copy takes its own texture reference next to those of the test and the source.
    EXPECT_EQ(light->RefCount(), 3);
    EXPECT_EQ(*copy.BoneMap(), *source.BoneMap());
    ASSERT_NE(copy.Progressive(), nullptr);
    EXPECT_EQ(copy.Progressive()->at(0).indexChanges, (std::vector<uint16_t>{1, 2, 5}));

    std::unique_ptr<oxGfxTypeInstance> record(source.ToInstance());
    ASSERT_NE(record, nullptr);
    // The export writes 10 primitives, not the 30 indices held in memory. Loading multiplies by 3
    // again, so storing 30 would come back as 90.
    EXPECT_EQ(*static_cast<const uint32_t*>(record->Field("PrimitiveCount")->Value()->GetData()), 10u);
    oxGfxGenericPrimitive& again = New();
    // release() empties the unique_ptr, so record must not be used after this line.
    ASSERT_EQ(again.Load(images.Root(record.release())), 0u);
    EXPECT_EQ(again.type, source.type);
    EXPECT_EQ(again.indexCount, source.indexCount);
    EXPECT_EQ(again.minIndex, source.minIndex);
    EXPECT_EQ(again.maxIndex, source.maxIndex);
    EXPECT_EQ(again.offset, source.offset);
    EXPECT_EQ(again.SortIndex(), source.SortIndex());
    EXPECT_EQ(again.blockIndex, source.blockIndex);
    EXPECT_EQ(again.vertexBuffer, source.vertexBuffer);
    // The loaded layout is looked up and shared, not rebuilt: the pointers are equal.
    EXPECT_EQ(again.displayList, source.displayList);
    EXPECT_FLOAT_EQ(again.sphereRadius, source.sphereRadius);
    EXPECT_FLOAT_EQ(again.sphereCenter[1], source.sphereCenter[1]);
    EXPECT_EQ(*again.BoneMap(), *source.BoneMap());
    ASSERT_NE(again.Textures(), nullptr);
    EXPECT_EQ(again.Textures()->Begin()->value.texture, light);
    ASSERT_NE(again.Progressive(), nullptr);
    const oxGfxCollapseRecord& r = again.Progressive()->at(0);
    EXPECT_EQ(r.indexChanges, (std::vector<uint16_t>{1, 2, 5}));
    EXPECT_EQ(r.collapseToIndex, 7);
    EXPECT_EQ(r.splitToIndex, 8);
    EXPECT_EQ(r.numIndicesToLose, 3);
    EXPECT_FLOAT_EQ(r.error, 0.25f);

    // Nothing to export without a vertex buffer.
    EXPECT_EQ(New().ToInstance(), nullptr);
}

}  // namespace primitivetest
