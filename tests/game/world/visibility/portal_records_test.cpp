// The four portal records and the two scenery records read from a data tree: the keys they take, the
// defaults of the keys they miss, and the polygons they refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/objects/registry/object_banks.h"
#include "game/world/visibility/portals.h"
#include "game/world/visibility/scenery_manager.h"
#include "support/test_support.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace {

// Bank memory as a bank's arena hands it out, freed with the test.
class TestBanks final : public CObjectBanks {
  public:
    // The object installs itself as the process-wide banks and uninstalls itself before it frees
    // its blocks, so the global pointer does not outlive the memory behind it.
    TestBanks() { SetObjectBanks(this); }
    ~TestBanks() override {
        SetObjectBanks(nullptr);
        for (void* block : blocks_)
            std::free(block);
    }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        // std::aligned_alloc wants a size that is a multiple of the alignment, so the request is
        // rounded up to 16: 20 bytes become 32 and 32 stay 32. The requested bytes are zeroed, so
        // fields that a load leaves alone read as 0 or null.
        void* block = std::aligned_alloc(16, (bytes + 15) & ~size_t{15});
        std::memset(block, 0, bytes);
        blocks_.push_back(block);
        return block;
    }

  private:
    // Owns the blocks handed out; there is no single free, so pointers taken during a load stay
    // valid until the fixture goes away.
    std::vector<void*> blocks_;
};

// One record holding the keys of all four kinds: a unit box for the cell's mesh and the occluder's hull,
// the quad x = 1 for the portal.
const char* kRecord =
    R"json({"name": "Record", "type": "PortalRecord", "children": [{"name": "BoundingSphere", "type": "BoundingSphere", "children": [{"name": "pos", "type": "Vec3", "children": [{"name": "X", "type": "FLOAT", "value": 0.5}, {"name": "Y", "type": "FLOAT", "value": 0.5}, {"name": "Z", "type": "FLOAT", "value": 0.5}]}, {"name": "radius", "type": "FLOAT", "value": 0.9}]}, {"name": "BSphere", "type": "BoundingSphere", "children": [{"name": "pos", "type": "Vec3", "children": [{"name": "X", "type": "FLOAT", "value": 0.5}, {"name": "Y", "type": "FLOAT", "value": 0.5}, {"name": "Z", "type": "FLOAT", "value": 0.5}]}, {"name": "radius", "type": "FLOAT", "value": 0.9}]}, {"name": "ConvexMeshes", "type": "ConvexShape", "array": true, "values": [{"children": [{"name": "Vertices_", "type": "FLOAT", "array": true, "values": [0, 0, 0, 1.0, 1, 0, 0, 1.0, 0, 1, 0, 1.0, 1, 1, 0, 1.0, 0, 0, 1, 1.0, 1, 0, 1, 1.0, 0, 1, 1, 1.0, 1, 1, 1, 1.0]}, {"name": "Primitives", "type": "ConvexPrimitive", "array": true, "values": [{"children": [{"name": "Vertices_", "type": "UINT32", "array": true, "values": [0, 4, 6, 2]}]}, {"children": [{"name": "Vertices_", "type": "UINT32", "array": true, "values": [1, 3, 7, 5]}]}, {"children": [{"name": "Vertices_", "type": "UINT32", "array": true, "values": [0, 1, 5, 4]}]}, {"children": [{"name": "Vertices_", "type": "UINT32", "array": true, "values": [2, 6, 7, 3]}]}, {"children": [{"name": "Vertices_", "type": "UINT32", "array": true, "values": [0, 2, 3, 1]}]}, {"children": [{"name": "Vertices_", "type": "UINT32", "array": true, "values": [4, 5, 7, 6]}]}]}]}]}, {"name": "PortalProps", "type": "UINT32", "value": 0}, {"name": "Cell1", "type": "UINT64", "value": "0x0000000000000000"}, {"name": "Cell2", "type": "UINT64", "value": "0x0000000000000001"}, {"name": "NGone", "type": "ConvexShape", "children": [{"name": "Vertices_", "type": "FLOAT", "array": true, "values": [1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 1]}, {"name": "Primitives", "type": "ConvexPrimitive", "array": true, "values": [{"children": [{"name": "Vertices_", "type": "UINT32", "array": true, "values": [0, 1, 2, 3]}]}]}]}, {"name": "ConvexHull", "type": "ConvexShape", "children": [{"name": "Vertices_", "type": "FLOAT", "array": true, "values": [0, 0, 0, 1.0, 1, 0, 0, 1.0, 0, 1, 0, 1.0, 1, 1, 0, 1.0, 0, 0, 1, 1.0, 1, 0, 1, 1.0, 0, 1, 1, 1.0, 1, 1, 1, 1.0]}, {"name": "Primitives", "type": "ConvexPrimitive", "array": true, "values": [{"children": [{"name": "Vertices_", "type": "UINT32", "array": true, "values": [0, 4, 6, 2]}]}, {"children": [{"name": "Vertices_", "type": "UINT32", "array": true, "values": [1, 3, 7, 5]}]}, {"children": [{"name": "Vertices_", "type": "UINT32", "array": true, "values": [0, 1, 5, 4]}]}, {"children": [{"name": "Vertices_", "type": "UINT32", "array": true, "values": [2, 6, 7, 3]}]}, {"children": [{"name": "Vertices_", "type": "UINT32", "array": true, "values": [0, 2, 3, 1]}]}, {"children": [{"name": "Vertices_", "type": "UINT32", "array": true, "values": [4, 5, 7, 6]}]}]}]}, {"name": "ActivationDistance", "type": "FLOAT", "value": 50.0}, {"name": "ContainedSystem", "type": "UINT64", "value": "0x0000000000000000"}, {"name": "AABBox", "type": "BoundingBox", "children": [{"name": "min", "type": "FLOAT", "array": true, "values": [0, 0, 0, 1]}, {"name": "max", "type": "FLOAT", "array": true, "values": [1, 1, 1, 1]}]}, {"name": "Portals", "type": "UINT64", "array": true, "values": ["0x0000000000000001"]}, {"name": "Cells", "type": "UINT64", "array": true, "values": ["0x0000000000000001"]}]})json";

class PortalRecordTest : public ::testing::Test {
  protected:
    // Turns JSON text into a record node by way of a parsed value, a tree and a binary image. The
    // node reads the image member, which the next call overwrites, so load a record before calling
    // this again. The checks are EXPECT, because ASSERT cannot be used in a function that returns
    // a value.
    oxXMBNode Tree(std::string text) {
        JsonValue json;
        std::string error;
        EXPECT_TRUE(ParseJson(text, &json, &error)) << error;
        XmbTree tree;
        EXPECT_TRUE(XmbTreeFromJson(json, &tree, &error)) << error;
        EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
        return oxXMBNode::InitFromBuffer(image.data(), image.size());
    }
    // Changes the first occurrence only, so the searched text must be long enough to be unique in
    // the record. A text that is not found fails the test, which would otherwise run on an
    // unchanged record and could pass for the wrong reason.
    static std::string Replace(std::string text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    }

    // Lives as long as the fixture and therefore longer than the records declared in a test body,
    // which point into its blocks.
    TestBanks banks;
    std::vector<uint8_t> image;
};

TEST_F(PortalRecordTest, AnOccluderKeepsItsSphereHullAndActivationDistance) {
    COccluder occluder;
    occluder.Load(nullptr, Tree(kRecord));
    EXPECT_FLOAT_EQ(occluder.sphere.centre.x, 0.5f);
    EXPECT_FLOAT_EQ(occluder.sphere.radius, 0.9f);
    // The hull has 32 floats at four to a vertex, which gives 8 vertices, and one face for each of
    // its 6 primitives.
    EXPECT_EQ(occluder.hullVertexCount, 8u);
    EXPECT_EQ(occluder.hullFaceCount, 6u);
    EXPECT_FLOAT_EQ(occluder.activationDistance, 50.0f);
    // The cut text includes the comma after the key, so the remaining JSON still parses.
    COccluder withoutDistance;
    withoutDistance.Load(
        nullptr,
        Tree(Replace(kRecord, R"({"name": "ActivationDistance", "type": "FLOAT", "value": 50.0}, )", "")));
    EXPECT_FLOAT_EQ(withoutDistance.activationDistance, 50.0f) << "the default";
    // 50 is both the record's value and the default, so it takes a different number to show that
    // the key is read at all.
    COccluder near;
    near.Load(nullptr, Tree(Replace(kRecord, R"("ActivationDistance", "type": "FLOAT", "value": 50.0)",
                                    R"("ActivationDistance", "type": "FLOAT", "value": 7.5)")));
    EXPECT_FLOAT_EQ(near.activationDistance, 7.5f);
}

TEST_F(PortalRecordTest, ACellHoldsThePointsOfItsMeshWithinItsSphere) {
    CPortalCell cell;
    cell.Load(nullptr, Tree(kRecord));
    ASSERT_EQ(cell.meshCount, 1);
    EXPECT_TRUE(cell.ContainsPoint({0.5f, 0.5f, 0.5f, 1}));
    EXPECT_TRUE(cell.ContainsPoint({1.0f, 0.5f, 0.5f, 1})) << "on a face";
    // The point is 0.7 from the sphere's centre, inside the radius of 0.9, so it has to be the
    // mesh that rejects it.
    EXPECT_FALSE(cell.ContainsPoint({1.2f, 0.5f, 0.5f, 1}));
}

TEST_F(PortalRecordTest, APortalTakesItsPlaneFromItsFirstThreePoints) {
    CPortal portal;
    portal.Load(nullptr, Tree(kRecord));
    EXPECT_EQ(portal.cell1Id, 0u);
    EXPECT_EQ(portal.cell2Id, 1u);
    ASSERT_EQ(portal.polygon.indexCount, 4u);
    // Load stores the two ids; the cell pointers and the valid flag are looked at after Bind.
    portal.Bind();
    EXPECT_EQ(portal.valid, 1);
    EXPECT_EQ(portal.cell1, nullptr) << "0 is the outside";
    // The winding of the polygon decides the sign of the normal, so just its axis is checked.
    EXPECT_NEAR(std::fabs(portal.plane.nx), 1.0f, 1e-6f);
    // A point of x = 1 that is no corner of the quad also checks the plane's offset, not only its
    // direction.
    EXPECT_NEAR(PlaneDistance(portal.plane, {1, 0.3f, 0.7f, 1}), 0.0f, 1e-6f);
}

TEST_F(PortalRecordTest, APolygonNamingAMissingPointOrWithoutPointsIsNeverCrossed) {
    // The quad has points 0 to 3, so index 7 names none; an empty list has nothing to cross; two
    // points do not determine a plane. In these cases the portal loads without failing and comes
    // out of Bind with valid at 0.
    for (const std::string& indices :
         {std::string("[0, 1, 2, 7]"), std::string("[]"), std::string("[0, 1]")}) {
        CPortal portal;
        portal.Load(nullptr, Tree(Replace(kRecord, R"("values": [0, 1, 2, 3])", "\"values\": " + indices)));
        portal.Bind();
        EXPECT_EQ(portal.valid, 0) << indices;
    }
}

TEST_F(PortalRecordTest, ASystemReadsItsBoxAndItsIds) {
    CPortalSystem system;
    // The record also carries the keys of the other kinds, so this load shows too that keys a
    // system has no use for are passed over.
    system.Load(nullptr, Tree(kRecord));
    EXPECT_EQ(system.portalCount, 1u);
    EXPECT_EQ(system.cellCount, 1u);
    EXPECT_EQ(system.cellIds[0], 1u);
    EXPECT_TRUE(system.ContainsPoint({0.5f, 0.5f, 0.5f, 1}));
    EXPECT_FALSE(system.ContainsPoint({0.5f, 1.5f, 0.5f, 1})) << "outside the box";
}

TEST_F(PortalRecordTest, AStaticObjectKeepsItsLevelDistancesAndASceneryItsDisplayKeys) {
    const std::string keys =
        R"({"name": "DisplayProps", "type": "UINT32", "array": true, "values": [5]}, )"
        R"({"name": "AABBox", "type": "BoundingBox", "children": [{"name": "min", "type": "FLOAT", "array": true, "values": [0, 0, 0, 1]}, {"name": "max", "type": "FLOAT", "array": true, "values": [1, 2, 3, 1]}]}, )"
        R"({"name": "ConstraintPortalCell", "type": "UINT64", "value": "0x5043454C00000001"}, )"
        R"({"name": "LODDistances", "type": "FLOAT", "array": true, "values": [10.0, 40.0]})";
    // Both record kinds load from this one text, so the keys they share must come out the same in
    // both.
    const std::string text = R"({"name": "Record", "type": "StaticObjectItem", "children": [)" + keys + "]}";
    CStaticObjectRecord object;
    object.Load(nullptr, Tree(text));
    EXPECT_TRUE(object.enabled);
    EXPECT_EQ(object.keys.displayFlags, 5u);
    // The box's maximum is 1, 2, 3, different on each axis, so a mixed-up component would show.
    EXPECT_FLOAT_EQ(object.keys.box.max.z, 3.0f);
    // The id has bits set in its upper half, so a read cut down to 32 bits would fail here.
    EXPECT_EQ(object.keys.constraintId, 0x5043454C00000001u);
    // ASSERT rather than EXPECT, because the next check indexes the second distance.
    ASSERT_EQ(object.lodCount, 2u);
    EXPECT_FLOAT_EQ(object.lodDistances[1], 40.0f);
    CSceneryRecord scenery;
    scenery.Load(nullptr, Tree(text));
    EXPECT_EQ(scenery.keys.displayFlags, 5u);
    // Bind comes before Register, as for a record in use. The text names no model, so Register has
    // nothing to make an instance from and must leave the pointer null.
    scenery.Bind();
    scenery.Register();
    EXPECT_EQ(scenery.instance, nullptr) << "no model, no instance";
}

}  // namespace
