// The surface-material rows the wheels' grip reads: material to surface id, surface id to friction.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "game/physics/data/surface_materials.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace {

struct Rows {
    explicit Rows(const std::string& items) {
        JsonValue value;
        std::string error;
        XmbTree tree;
        EXPECT_TRUE(ParseJson(R"({"name": "Root", "type": "Root", "children": [
            {"name": "SurfaceMaterials", "type": "SurfaceMaterial", "array": true, "values": [)" +
                                  items + "]}]}",
                              &value, &error))
            << error;
        EXPECT_TRUE(XmbTreeFromJson(value, &tree, &error)) << error;
        EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
        root = oxXMBNode::InitFromBuffer(image.data(), image.size());
    }
    std::vector<uint8_t> image;
    oxXMBNode root;
};

std::string Row(int material, int surface, const std::string& friction) {
    return R"({"children": [{"name": "Material", "type": "SINT32", "value": )" + std::to_string(material) +
           R"(}, {"name": "SurfaceId", "type": "SINT32", "value": )" + std::to_string(surface) +
           R"(}, {"name": "fFriction", "type": "FLOAT", "value": )" + friction + "}]}";
}

TEST(SurfaceMaterials, MaterialsTurnIntoSurfaceIdsAndSurfaceIdsIntoFriction) {
    const Rows rows(Row(3, 10, "0.6") + "," + Row(12, 11, "1.4") + "," + Row(3, 12, "0.2"));
    CSurfaceMaterialManager manager;
    manager.Read(rows.root);
    ASSERT_EQ(manager.Count(), 3);
    struct Case {
        int material;
        int surface;
        float friction;
    };
    const Case cases[] = {
        {3, 10, 0.6f},   // the first row of a material wins
        {12, 11, 1.4f},  //
        {7, -1, 1.0f},   // a material no row names
    };
    for (const Case& c : cases) {
        EXPECT_EQ(manager.GetSurfaceId(c.material), c.surface) << c.material;
        EXPECT_FLOAT_EQ(manager.GetFriction(manager.GetSurfaceId(c.material)), c.friction) << c.material;
    }
    EXPECT_FLOAT_EQ(manager.GetFriction(12), 0.2f);
    EXPECT_FLOAT_EQ(manager.GetFriction(99), 1.0f);
    manager.Clear();
    EXPECT_EQ(manager.GetSurfaceId(3), -1);
    EXPECT_FLOAT_EQ(manager.GetFriction(10), 1.0f);
}

TEST(SurfaceMaterials, NoRowsGiveNoSurfaceAndFullGrip) {
    CSurfaceMaterialManager manager;
    manager.Read(oxXMBNode::Empty());
    EXPECT_EQ(manager.Count(), 0);
    EXPECT_EQ(manager.GetSurfaceId(0), -1);
    EXPECT_FLOAT_EQ(manager.GetFriction(-1), 1.0f);
}

TEST(SurfaceMaterials, ABadFrictionOrARowPastTheTableIsLeftOut) {
    std::string items = Row(1, 1, "-0.5");
    for (int i = 0; i < CSurfaceMaterialManager::kMaxRows + 3; ++i)
        items += "," + Row(100 + i, 200 + i, "0.5");
    const Rows rows(items);
    CSurfaceMaterialManager manager;
    manager.Read(rows.root);
    EXPECT_EQ(manager.Count(), CSurfaceMaterialManager::kMaxRows);
    EXPECT_EQ(manager.GetSurfaceId(1), -1);
    EXPECT_EQ(manager.GetSurfaceId(100), 200);
    EXPECT_EQ(manager.GetSurfaceId(100 + CSurfaceMaterialManager::kMaxRows - 1),
              200 + CSurfaceMaterialManager::kMaxRows - 1);
    EXPECT_EQ(manager.GetSurfaceId(100 + CSurfaceMaterialManager::kMaxRows), -1);
}

}  // namespace
