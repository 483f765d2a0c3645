// Geometries and level-of-detail sets: loading with their links, placeholders for unknown materials,
// copies, exports that load back, the level choice and the abstract resources that refuse copies.
#include "engine/render/core/geometry/geometry.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/geometry/lod.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/resources/abstractresources.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "tests/engine/render/core/resources/scenedata_fixture.h"

namespace geometrytest {

using namespace scenetest;

// Loads geometries and level-of-detail sets from record trees built in memory and checks their
// links, reference counts and copies. Records name their materials and vertex buffers by hash, so
// the fixture puts one of each into the bank before a geometry is loaded. Loading fills in the
// parts and returns deferred; ProcessLinkRequests then marks the geometry loaded and checks the
// indices against the vertices. Many expectations are exact reference counts, so an additional
// AddRef in the fixture or in Load shifts them. The hashes below only have to differ from each
// other and match between records.
constexpr uint64_t kBufferName = 0x5642000000000001ull;
constexpr uint64_t kIndicesName = 0x4942000000000001ull;
constexpr uint64_t kGeometryName = 0x47454F4D00000001ull;
constexpr uint64_t kMaterialName = 0x4D41540000000001ull;

// Keeps a vertex buffer and a material alive for the whole test, with one reference on each.
// Geometries made by Load are kept in held_ and released in TearDown, which gtest runs before the
// destructor, so they go before the material and buffer they refer to.
class GeometryTest : public SceneDataTest {
  protected:
    GeometryTest() {
        // Each look at the link queue here is to link all of it: the game's 10 ms out of game is not
        // enough for one request on a busy machine under a sanitizer, and the rest would wait.
        manager->SetStreamingBudgets(10.0, 10.0);
        // 36 bytes of data make three vertices of stride 12, so the valid indices are 0 to 2.
        vertices = manager->GetOrLoadResource(
            oxGfxPCVertexBuffer::kType,
            images.Root(VertexBufferRecord(kBufferName, 36, {{Element(2, 0, 0, 0)}})), kGfxDefaultContext);
        EXPECT_NE(vertices, nullptr);
        material = static_cast<oxGfxMaterial*>(manager->GetOrLoadResource(
            oxGfxMaterial::kType, images.Root(MaterialRecord(kMaterialName, 0, {})), kGfxDefaultContext));
        EXPECT_NE(material, nullptr);
        // The bank holds its resources once each.
        vertices->AddRef();
        // From here the material's RefCount is 1; the tests add one for each part that uses it.
        material->AddRef();
    }
    ~GeometryTest() override {
        // Link requests still waiting are worked off while the material and the vertex buffer are
        // held.
        manager->ProcessLinkRequests();
        ReleaseGfxResource(material);
        ReleaseGfxResource(vertices);
    }

    // One part drawing from the fixture's vertex buffer; primitives counts triangles, so 2 gives
    // an indexCount of 6.
    static XmbTree Part(uint64_t materialName, uint32_t primitives = 1) {
        PrimitiveFields fields;
        fields.count = primitives;
        fields.vertexBuffer = kBufferName;
        return SubGeometry(materialName, PrimitiveRecord(fields));
    }
    // Creates the geometry under a fresh name, whatever name the record carries, so that two loads
    // in one test give two objects. The geometry is returned even when the load is expected to
    // fail, so callers can look at what a refused load left behind.
    oxGfxGenericGeometry* Load(const XmbTree& record, uint32_t expected = kGfxDeferred) {
        auto* geometry = static_cast<oxGfxGenericGeometry*>(manager->CreateNamedResource(
            oxGfxHashcode{kGeometryName + serial_++}, kGfxDefaultContext, oxGfxGenericGeometry::kType));
        EXPECT_NE(geometry, nullptr);
        if (geometry) {
            EXPECT_EQ(geometry->LoadFromNode(images.Root(record), *manager), expected);
            // This one reference belongs to held_ and counts in later RefCount checks.
            geometry->AddRef();
            held_.push_back(geometry);
        }
        return geometry;
    }
    void TearDown() override {
        for (oxGfxResource* r : held_)
            ReleaseGfxResource(r);
    }
    // Six indices, enough for two triangles or 12 bytes, all within the three vertices.
    std::vector<uint16_t> Indices() { return {0, 1, 2, 2, 1, 0}; }

    oxGfxResource* vertices = nullptr;
    oxGfxMaterial* material = nullptr;
    std::vector<oxGfxResource*> held_;
    uint64_t serial_ = 0;
};

TEST_F(GeometryTest, SubGeometriesHoldTheirMaterialsAndTheLinkStepMarksTheGeometryLoaded) {
    oxGfxGenericGeometry* geometry =
        Load(GeometryRecord(kGeometryName, {Part(kMaterialName, 2), Part(kMaterialName, 1)},
                            IndexBufferRecord(kIndicesName, Indices())));
    ASSERT_NE(geometry, nullptr);
    EXPECT_FALSE(geometry->IsLoaded());
    ASSERT_EQ(geometry->SubGeometries().size(), 2u);
    // One reference from the fixture and one from each of the two parts.
    EXPECT_EQ(material->RefCount(), 3);
    for (const auto& part : geometry->SubGeometries()) {
        EXPECT_EQ(part.material, material);
        EXPECT_EQ(part.primitive->owner, geometry);
        EXPECT_NE(part.primitive->displayList, nullptr);
    }
    // Several parts of one material: in the order the record gives them.
    EXPECT_EQ(geometry->SubGeometries()[0].primitive->indexCount, 6u);
    // Both parts use this material, and the lookup gives the first of them.
    EXPECT_EQ(geometry->FindPrimitive(material), geometry->SubGeometries()[0].primitive);
    ASSERT_NE(geometry->IndexBuffer(), nullptr);
    EXPECT_FLOAT_EQ(geometry->GetBoundingSphere()->radius, 5.0f);
    EXPECT_FLOAT_EQ(geometry->GetBoundingSphere()->radiusSquared, 25.0f);
    EXPECT_FLOAT_EQ(geometry->GetBoundingSphere()->center[0], 1.0f);

    // Before this step the index buffer exists but the geometry does not count as loaded;
    // afterwards the device buffer is there too.
    manager->ProcessLinkRequests();
    EXPECT_TRUE(geometry->IsLoaded());
    EXPECT_NE(geometry->IndexBuffer()->DeviceBuffer(), nullptr);

    geometry->Unload(*manager);
    // Unload gives back the references of both parts, which leaves the fixture's own.
    EXPECT_EQ(material->RefCount(), 1);
    EXPECT_TRUE(geometry->SubGeometries().empty());
    EXPECT_EQ(geometry->IndexBuffer(), nullptr);
}

TEST_F(GeometryTest, AnUnknownMaterialGetsTheInvalidShaderPlaceholder) {
    constexpr uint64_t kUnknown = 0x4D41540000000077ull;
    oxGfxGenericGeometry* geometry =
        Load(GeometryRecord(kGeometryName, {Part(kUnknown)}, IndexBufferRecord(kIndicesName, Indices())));
    ASSERT_EQ(geometry->SubGeometries().size(), 1u);
    oxGfxResource* found = nullptr;
    // The placeholder is registered under the unknown name itself, so a plain lookup of that hash
    // finds it.
    ASSERT_TRUE(manager->LookupResource(oxGfxHashcode{kUnknown}, &found, kGfxDefaultContext, false));
    ASSERT_TRUE(found->IsA(oxGfxMaterial::kType));
    auto* placeholder = static_cast<oxGfxMaterial*>(found);
    EXPECT_EQ(geometry->SubGeometries()[0].material, placeholder);
    EXPECT_EQ(placeholder->shaderName, oxGfxHashcode::FromString("InvalidShader"));
    EXPECT_EQ(placeholder->flags & 3, 0u);
    // The single part holds the only counted reference; the lookup above added none.
    EXPECT_EQ(placeholder->RefCount(), 1);
}

TEST_F(GeometryTest, RecordsThatCannotBeGeometriesAreRefused) {
    EXPECT_NE(Load(GeometryRecord(kGeometryName, {Part(kMaterialName)},
                                  IndexBufferRecord(kIndicesName, Indices()), MemoryOrderFourCC("GEOX")),
                   kGfxFailed),
              nullptr);
    // An index buffer that is not one: 2, and no part read.
    XmbTree noIndices = IndexBufferRecord(kIndicesName, Indices());
    // The index buffer's first child carries its type code, so overwriting it turns the node into
    // another type while the rest stays intact.
    noIndices.children[0].bits = MemoryOrderFourCC("VB  ");
    oxGfxGenericGeometry* refused = Load(GeometryRecord(kGeometryName, {Part(kMaterialName)}, noIndices), 2);
    EXPECT_TRUE(refused->SubGeometries().empty());
    // Still only the fixture's reference, so the load stopped before it took the material for a
    // part.
    EXPECT_EQ(material->RefCount(), 1);
    // A part naming something that is not a material is left out, with an error.
    oxGfxGenericGeometry* other = Load(GeometryRecord(kGeometryName, {Part(kBufferName), Part(kMaterialName)},
                                                      IndexBufferRecord(kIndicesName + 1, Indices())));
    EXPECT_EQ(other->SubGeometries().size(), 1u);
    EXPECT_TRUE(LogHas("is not a material")) << Log();
}

// Once the index and vertex buffers have their data, a part whose indices reach beyond the vertices of its
// block (3 here: 36 bytes of stride 12) is left out with a line; the others are drawn.
TEST_F(GeometryTest, APartWhoseIndicesReachBeyondItsVerticesIsLeftOutAtTheLinkStep) {
    // The offset counts indices: part(0) draws from the first three and part(3) from the last
    // three, where the bad index sits.
    auto part = [](uint32_t offset) {
        PrimitiveFields fields;
        fields.offset = offset;
        fields.vertexBuffer = kBufferName;
        return SubGeometry(kMaterialName, PrimitiveRecord(fields));
    };
    // 3 is the first number past the last vertex, and 65535 is the largest a 16-bit index can
    // hold; it is reported like any other index out of range.
    for (uint16_t beyond : {uint16_t(3), uint16_t(65535)}) {
        SCOPED_TRACE(beyond);
        oxGfxGenericGeometry* geometry =
            Load(GeometryRecord(kGeometryName, {part(0), part(3)},
                                IndexBufferRecord(kIndicesName + beyond, {0, 1, 2, 2, beyond, 0})));
        ASSERT_NE(geometry, nullptr);
        // Loading keeps both parts, since the indices are compared with the vertices only in the
        // link step.
        ASSERT_EQ(geometry->SubGeometries().size(), 2u);
        manager->ProcessLinkRequests();
        EXPECT_TRUE(geometry->IsLoaded());
        EXPECT_FALSE(geometry->SubGeometries()[0].primitive->refused);
        // The part stays in the list with its flag set, so the positions of the other parts do not
        // shift.
        EXPECT_TRUE(geometry->SubGeometries()[1].primitive->refused);
        EXPECT_TRUE(LogHas("part 1 reaches vertex " + std::to_string(beyond) +
                           ", beyond the 3 vertices of vertex buffer 5642000000000001 block 0: the part is "
                           "left out"))
            << Log();
    }
}

// Copies one linked geometry in three modes. Mode 5 shares the index buffer and takes no parts,
// mode 3 makes an index buffer of its own and copies the parts, and mode 0 shares the index buffer
// and copies the parts.
TEST_F(GeometryTest, CopiesShareOrOwnTheirIndicesByMode) {
    oxGfxGenericGeometry* source =
        Load(GeometryRecord(kGeometryName, {Part(kMaterialName), Part(kMaterialName)},
                            IndexBufferRecord(kIndicesName, Indices())));
    // The source is linked first; the copies below are then expected to be loaded at once, without
    // a link step of their own.
    manager->ProcessLinkRequests();
    struct Case {
        uint32_t mode;
        bool ownIndices;
        size_t parts;
    };
    for (const Case& c : {Case{5, false, 0}, Case{3, true, 2}, Case{0, false, 2}}) {
        SCOPED_TRACE(c.mode);
        auto* copy = static_cast<oxGfxGenericGeometry*>(
            manager->CreateNamedResource(oxGfxHashcode{}, kGfxDefaultContext, oxGfxGenericGeometry::kType));
        copy->AddRef();
        held_.push_back(copy);
        ASSERT_EQ(copy->CopyFrom(source, c.mode), 0u);
        EXPECT_TRUE(copy->IsLoaded());
        EXPECT_EQ(copy->SubGeometries().size(), c.parts);
        EXPECT_EQ(copy->IndexBuffer() != source->IndexBuffer(), c.ownIndices);
        ASSERT_NE(copy->IndexBuffer(), nullptr);
        EXPECT_EQ(copy->IndexBuffer()->length, source->IndexBuffer()->length);
        if (c.ownIndices) {
            // The 12 bytes are the six 16-bit indices.
            EXPECT_EQ(std::memcmp(copy->IndexBuffer()->Shadow(), source->IndexBuffer()->Shadow(), 12), 0);
            // Its device buffer is the render thread's to make, at the next frame's messages.
            EXPECT_TRUE(copy->IndexBuffer()->CreationPosted());
            EXPECT_EQ(copy->IndexBuffer()->DeviceBuffer(), nullptr);
            // The creation is a queued message, so the device buffer appears only once the queue
            // is processed, here on the test's own thread.
            g_GfxMessageQueue->Post(kGfxMsgEndOfFrame);
            g_GfxMessageQueue->Process();
            EXPECT_FALSE(copy->IndexBuffer()->CreationPosted());
            EXPECT_NE(copy->IndexBuffer()->DeviceBuffer(), nullptr);
            EXPECT_NE(copy->IndexBuffer()->DeviceBuffer(), source->IndexBuffer()->DeviceBuffer());
        } else {
            EXPECT_FALSE(copy->IndexBuffer()->CreationPosted());
        }
        for (const auto& part : copy->SubGeometries()) {
            // A copied primitive must point to its new owner and not back to the source.
            EXPECT_EQ(part.primitive->owner, copy);
            EXPECT_NE(part.primitive, source->SubGeometries()[0].primitive);
        }
        EXPECT_FLOAT_EQ(copy->GetBoundingSphere()->radius, 5.0f);
    }
    // The fixture's reference, two parts of the source, and two parts each for the copies in modes
    // 3 and 0; the copy in mode 5 has no parts and adds nothing.
    EXPECT_EQ(material->RefCount(), 1 + 2 + 2 + 2);
    auto* copy = static_cast<oxGfxGenericGeometry*>(
        manager->CreateNamedResource(oxGfxHashcode{}, kGfxDefaultContext, oxGfxGenericGeometry::kType));
    // A null source and a source of another type are both refused with 1, as is attaching a
    // primitive directly.
    EXPECT_EQ(copy->CopyFrom(nullptr, 0), 1u);
    EXPECT_EQ(copy->CopyFrom(material, 0), 1u);
    EXPECT_EQ(copy->AttachResource(source->SubGeometries()[0].primitive, nullptr), 1u);
    // This copy was never put into held_, so TearDown would not release it.
    ReleaseGfxResource(copy);
}

TEST_F(GeometryTest, AnExportLoadsBackToTheSameGeometry) {
    oxGfxGenericGeometry* source =
        Load(GeometryRecord(kGeometryName, {Part(kMaterialName, 2), Part(kMaterialName, 1)},
                            IndexBufferRecord(kIndicesName, Indices())));
    manager->ProcessLinkRequests();
    // The caller owns the exported record.
    std::unique_ptr<oxGfxTypeInstance> record(source->Export());
    ASSERT_NE(record, nullptr);
    // The record goes back through the tree form that LoadFromNode reads, and the geometry gets a
    // new name from Load, so source and reload exist side by side.
    oxGfxGenericGeometry* again = Load(XmbTree(InstanceToTree(*record, "Record")));
    manager->ProcessLinkRequests();
    ASSERT_EQ(again->SubGeometries().size(), source->SubGeometries().size());
    for (size_t i = 0; i < again->SubGeometries().size(); ++i) {
        const auto& a = source->SubGeometries()[i];
        const auto& b = again->SubGeometries()[i];
        EXPECT_EQ(a.material, b.material);
        EXPECT_EQ(a.primitive->indexCount, b.primitive->indexCount);
        EXPECT_EQ(a.primitive->vertexBuffer, b.primitive->vertexBuffer);
        // Parts with equal contents end up with the very same display list, not merely an equal
        // one.
        EXPECT_EQ(a.primitive->displayList, b.primitive->displayList);
    }
    EXPECT_EQ(again->IndexBuffer(), source->IndexBuffer());  // the same name in the same bank
    EXPECT_FLOAT_EQ(again->GetBoundingSphere()->radius, 5.0f);
    EXPECT_FLOAT_EQ(again->GetBoundingSphere()->center[2], 1.0f);

    // Nothing to export without parts.
    oxGfxGenericGeometry empty;
    EXPECT_EQ(empty.Export(), nullptr);
    EXPECT_EQ(empty.RegisterRecordType(), 1u);
}

TEST_F(GeometryTest, LevelsOfDetailLoadChooseCopyAndExport) {
    oxGfxGenericGeometry* near = Load(
        GeometryRecord(kGeometryName, {Part(kMaterialName)}, IndexBufferRecord(kIndicesName, Indices())));
    auto* lod = Create<oxGfxGenericLod>("lod");
    // Three levels: the first two use the same geometry up to 100 and 400, and the third, up to
    // 1600, has the null hash and therefore no geometry.
    ASSERT_EQ(lod->LoadFromNode(
                  images.Root(LodRecord(
                      0x474C4F4400000001ull, 3,
                      {{near->Name().value, 100}, {near->Name().value, 400}, {oxGfxHashcode{}.value, 1600}})),
                  *manager),
              0u);
    lod->AddRef();
    held_.push_back(lod);
    ASSERT_EQ(lod->LevelCount(), 3u);
    EXPECT_EQ(lod->LevelAt(0).geometry, near);
    EXPECT_EQ(lod->LevelAt(2).geometry, nullptr);
    // One reference from held_ and one from each of the two levels that name it.
    EXPECT_EQ(near->RefCount(), 3);
    struct Pick {
        float d;
        uint32_t level;
    };
    // The limits are inclusive: 100 still picks level 0 and 100.5 picks level 1. Level 2 is picked
    // although it has no geometry, and beyond the last limit the answer is 255, meaning no level.
    for (const Pick& p :
         {Pick{0, 0}, Pick{100, 0}, Pick{100.5f, 1}, Pick{400, 1}, Pick{1600, 2}, Pick{1601, 255}})
        EXPECT_EQ(lod->ChooseLevel(p.d), p.level) << p.d;
    const float camera[4] = {0, 0, 0, 1}, at[4] = {3, 4, 0, 1};
    // The distance is squared and then scaled: 3*3 + 4*4 = 25, times 0.25 gives 6.25. Limits
    // compared with it have to be squared distances as well.
    EXPECT_FLOAT_EQ(oxGfxLodDistance(camera, at, 0.25f), 25 * 0.25f);
    // A level-of-detail set answers with its first level's geometry, a geometry with itself, and
    // any other resource type, such as this material, with null.
    EXPECT_EQ(oxGfxDetailGeometry(lod), near);
    EXPECT_EQ(oxGfxDetailGeometry(near), near);
    EXPECT_EQ(oxGfxDetailGeometry(material), nullptr);

    // Export writes the null hash for the empty level.
    std::unique_ptr<oxGfxTypeInstance> record(lod->Export());
    ASSERT_NE(record, nullptr);
    const auto& levels = record->Field("ArrayOfLod")->Children();
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(*static_cast<const uint64_t*>(levels[2]->Field("Geometry")->Value()->GetData()),
              oxGfxHashcode{}.value);
    EXPECT_EQ(*static_cast<const uint64_t*>(levels[0]->Field("Geometry")->Value()->GetData()),
              near->Name().value);

    // Every level of a copy has a new geometry of its own.
    auto* copy = Create<oxGfxGenericLod>("copy");
    ASSERT_EQ(copy->CopyFrom(lod, 0), 0u);
    copy->AddRef();
    held_.push_back(copy);
    ASSERT_EQ(copy->LevelCount(), 3u);
    // This includes level 2, which is empty in the source: the copy gets a geometry without parts
    // there instead of null.
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_NE(copy->LevelAt(i).geometry, nullptr);
        EXPECT_NE(copy->LevelAt(i).geometry, lod->LevelAt(i).geometry);
        EXPECT_FLOAT_EQ(copy->LevelAt(i).popDistance, lod->LevelAt(i).popDistance);
    }
    EXPECT_EQ(static_cast<const oxGfxGenericGeometry*>(copy->LevelAt(0).geometry)->SubGeometries().size(),
              1u);
    EXPECT_TRUE(static_cast<const oxGfxGenericGeometry*>(copy->LevelAt(2).geometry)->SubGeometries().empty());

    // No level at all loads; a count beyond the stored levels is cut to them.
    auto* none = Create<oxGfxGenericLod>("none");
    EXPECT_EQ(none->LoadFromNode(images.Root(LodRecord(2, 0, {})), *manager), 0u);
    // With no levels, even distance 0 finds none, so callers must handle 255 before using the
    // result as an index.
    EXPECT_EQ(none->ChooseLevel(0), 255u);
    auto* cut = Create<oxGfxGenericLod>("cut");
    // The record claims five levels but stores one; the load still succeeds and only logs the
    // difference.
    EXPECT_EQ(cut->LoadFromNode(images.Root(LodRecord(3, 5, {{near->Name().value, 10}})), *manager), 0u);
    EXPECT_EQ(cut->LevelCount(), 1u);
    EXPECT_TRUE(LogHas("names 5 levels and holds 1")) << Log();
    // A record of another type is refused with 1.
    EXPECT_EQ(cut->LoadFromNode(images.Root(MaterialRecord(1, 0, {})), *manager), 1u);
    cut->Unload(*manager);
    EXPECT_EQ(cut->LevelCount(), 0u);
    ReleaseGfxResource(none);
}

TEST_F(GeometryTest, AbstractResourcesStartWithTheirWordsAndRefuseCopies) {
    oxGfxAbstractPrimitiveBuffer buffer;
    oxGfxAbstractVertexBuffer vertexBuffer;
    oxGfxAbstractGeometry abstractGeometry;
    EXPECT_EQ(buffer.words[0], 44u);
    // The OR of the three words is 0 only if each of them is 0.
    EXPECT_EQ(buffer.words[1] | buffer.words[2] | buffer.words[3], 0u);
    EXPECT_EQ(vertexBuffer.words[0] | abstractGeometry.words[0], 0u);
    // 5 is the answer of both ways to duplicate an abstract resource, CopyFrom and
    // InitFromTemplate, here even when the template is the object itself.
    EXPECT_EQ(buffer.CopyFrom(&vertexBuffer), 5u);
    EXPECT_EQ(abstractGeometry.InitFromTemplate(&abstractGeometry, nullptr, *manager), 5u);
    EXPECT_TRUE(buffer.IsA(MemoryOrderFourCC("APB ")));
    // Creating resources by type depends on these generators being registered with the manager.
    EXPECT_NE(manager->FindGenerator(oxGfxGenericGeometry::kType), nullptr);
    EXPECT_NE(manager->FindGenerator(oxGfxGenericLod::kType), nullptr);
    EXPECT_NE(manager->FindGenerator(MemoryOrderFourCC("AGEO")), nullptr);
}

}  // namespace geometrytest
