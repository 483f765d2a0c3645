// A vehicle's own wheel friction per surface: read from its tuning into its bank's arena, looked up before
// the surface-material manager, and read only for a vehicle that names a car sound configuration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/memory/memallocator.h"
#include "engine/platform/memory/memlib.h"
#include "game/physics/data/surface_materials.h"
#include "game/vehicles/controller/vehicle_phys_controller.h"
#include "tests/support/json_tree.h"

namespace {

// A data node from the JSON text of its children.
struct Tree : zorva::test::JsonTree {
    // The base is built before the member, so Root() can already be called here. The reference
    // leads into this object's own tree, so a Tree has to outlive whatever still reads its nodes.
    explicit Tree(const std::string& children) : JsonTree(zorva::test::RootJson(children)), root(Root()) {}
    const oxXMBNode& root;
};

// An item with the keys given ("" leaves a key out).
std::string Item(const std::string& material, const std::string& friction) {
    // Both values are pasted in as raw JSON text. That lets a test leave a key out, or put a
    // quoted string where a number belongs.
    std::string keys;
    if (!material.empty())
        keys += R"({"name": "overloadedMaterial", "type": "SINT32", "value": )" + material + "}";
    // The comma depends on whether a material was written before it, so an item with a friction
    // alone is still valid JSON.
    if (!friction.empty())
        keys += std::string(keys.empty() ? "" : ",") +
                R"({"name": "overloadedFriction", "type": "FLOAT", "value": )" + friction + "}";
    return R"({"children": [)" + keys + "]}";
}

std::string Overloads(const std::string& items) {
    // An empty string still gives the node, with an array of no items. That is a different case
    // from data that lacks the node.
    return R"({"name": "WheelsFrictionOverloads", "type": "FrictionOverload", "array": true, "values": [)" +
           items + "]}";
}

// A vehicle's data node: its tuning with the overloads, and a car sound reference of the kind given (0 for
// none).
std::string VehicleData(const std::string& overloads, uint32_t soundKind) {
    // The tuning node is written even without overloads. The sound reference is its sibling, not
    // its child, and is left out for kind 0.
    std::string data = R"({"name": "Tunning", "type": "Tunning", "children": [)" + overloads + "]}";
    if (soundKind)
        data += R"(, {"name": "VstConfigBankPC", "type": "TypedRef", "array": true, "values": [{"children": [
            {"name": "rsc", "type": "UINT64", "value": 77},
            {"name": "rscType", "type": "UINT32", "value": )" +
                std::to_string(soundKind) + "}]}]}";
    return data;
}

// Fills the shared surface-material manager with one row, friction 0.4 for surface 5, and empties
// it again on leaving the scope so that the row does not reach the next test.
struct SurfaceRows {
    SurfaceRows()
        : tree(R"({"name": "SurfaceMaterials", "type": "SurfaceMaterial", "array": true, "values": [
            {"children": [{"name": "Material", "type": "SINT32", "value": 1},
                          {"name": "SurfaceId", "type": "SINT32", "value": 5},
                          {"name": "fFriction", "type": "FLOAT", "value": 0.4}]}]})") {
        SurfaceMaterials().Read(tree.root);
    }
    ~SurfaceRows() { SurfaceMaterials().Clear(); }
    Tree tree;
};

class VehicleFrictionOverloads : public ::testing::Test {
  protected:
    VehicleFrictionOverloads() {
        // The library has to be up before its default allocator is asked for. That is why the
        // arena member starts with a null allocator and gets its real one in this body.
        EXPECT_TRUE(g_MemoryLib.Init());
        arena = CArena(g_MemoryLib.DefaultAllocator(), 4096);
    }
    ~VehicleFrictionOverloads() override {
        // The arena gives its memory back while the library is still running; after Term its
        // allocator could no longer be relied on.
        arena.Release();
        EXPECT_TRUE(g_MemoryLib.Term());
    }
    CArena arena{nullptr, 4096};
};

TEST_F(VehicleFrictionOverloads, TheFirstEntryOfASurfaceWinsAndOtherSurfacesKeepTheManagersFriction) {
    const SurfaceRows rows;
    // Surface 5 is listed twice here and also has the manager's row of 0.4, so the 1.8 expected
    // below shows both that the table is asked first and that its earlier entry wins.
    const Tree data(VehicleData(Overloads(Item("5", "1.8") + "," + Item("-1", "0.1") + "," +
                                          Item("0", "0.25") + "," + Item("5", "3.5")),
                                1666));
    CVehiclePhysController controller(nullptr);
    controller.Init(data.root);
    controller.InitFrictionOverloads(arena);
    // The repeated surface and the -1 are both stored: duplicates are not merged when read, and
    // the lookup settles them by order.
    ASSERT_EQ(controller.frictionOverloads.count, 4);
    EXPECT_EQ(controller.frictionOverloads.capacity, 4);
    struct Case {
        int32_t surface;
        float friction;
    };
    const Case cases[] = {
        {5, 1.8f},   // overloaded twice: the first entry
        {0, 0.25f},  //
        {-1, 0.1f},  // no surface resolved is looked up like any id
        {7, 1.0f},   // not overloaded: the manager's default
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(controller.GetSurfaceFriction(c.surface), c.friction) << c.surface;
}

TEST_F(VehicleFrictionOverloads, WithoutACarSoundConfigurationOrWithoutTheNodeTheManagerDecides) {
    const SurfaceRows rows;
    struct Case {
        const char* what;
        std::string overloads;
        uint32_t soundKind;
    };
    // Each case removes one condition for a table. The first two hold a valid overload of 1.8 that
    // must be ignored for want of a sound reference of kind 1666; the last two have that reference
    // but no items.
    const Case cases[] = {
        {"no sound reference", Overloads(Item("5", "1.8")), 0},
        {"a reference of another kind", Overloads(Item("5", "1.8")), 1667},
        {"no overload node", "", 1666},
        {"an empty array", Overloads(""), 1666},
    };
    for (const Case& c : cases) {
        const Tree data(VehicleData(c.overloads, c.soundKind));
        CVehiclePhysController controller(nullptr);
        controller.Init(data.root);
        controller.InitFrictionOverloads(arena);
        EXPECT_EQ(controller.frictionOverloads.count, 0) << c.what;
        EXPECT_EQ(controller.frictionOverloads.entries, nullptr) << c.what;
        // 0.4 is the manager's row for surface 5. Surface -1 has no row, so it gets the manager's
        // default of 1.0.
        EXPECT_FLOAT_EQ(controller.GetSurfaceFriction(5), 0.4f) << c.what;
        EXPECT_FLOAT_EQ(controller.GetSurfaceFriction(-1), 1.0f) << c.what;
    }
}

TEST_F(VehicleFrictionOverloads, AMissingKeyTakesItsDefault) {
    struct Case {
        const char* what;
        std::string item;
        int32_t surface;
        float friction;
    };
    const Case cases[] = {
        {"no material: surface 0", Item("", "0.25"), 0, 0.25f},
        {"no friction: 0.7", Item("9", ""), 9, 0.7f},
    };
    for (const Case& c : cases) {
        // The overload node stands at the root, with no tuning or sound reference round it:
        // ReadFrictionOverloads takes the node itself, and the sound condition is not part of it.
        const Tree data(Overloads(c.item));
        CWheelFrictionOverloads table;
        ReadFrictionOverloads(table, data.root.GetChildByName("WheelsFrictionOverloads"), arena, "test");
        ASSERT_EQ(table.count, 1) << c.what;
        // Entries hold the id unsigned, so the expected one is converted before comparing; an id
        // of -1 would be compared as 4294967295.
        EXPECT_EQ(table.entries[0].surfaceId, static_cast<uint32_t>(c.surface)) << c.what;
        EXPECT_FLOAT_EQ(table.entries[0].friction, c.friction) << c.what;
    }
}

TEST_F(VehicleFrictionOverloads, ABadFrictionKeepsTheDefaultAndTooManyItemsGiveNoTable) {
    {
        const Tree data(Overloads(Item("2", "-1") + "," + Item("3", "0.9") + "," + Item("4", "\"nan\"") +
                                  "," + Item("5", "0")));
        CWheelFrictionOverloads table;
        ReadFrictionOverloads(table, data.root.GetChildByName("WheelsFrictionOverloads"), arena, "test");
        // A bad friction does not drop its item: the surface stays listed with 0.7, so the lookup
        // still finds it and does not fall through to the manager.
        ASSERT_EQ(table.count, 4);
        ASSERT_NE(table.Find(2), nullptr);
        EXPECT_FLOAT_EQ(*table.Find(2), 0.7f);  // negative
        EXPECT_FLOAT_EQ(*table.Find(3), 0.9f);
        EXPECT_FLOAT_EQ(*table.Find(4), 0.7f);  // no number
        EXPECT_FLOAT_EQ(*table.Find(5), 0.0f);  // no grip at all is a friction
        // A surface that is not listed gives null, not a default, which lets the caller tell it
        // from an entry with friction 0.
        EXPECT_EQ(table.Find(6), nullptr);
    }
    {
        // As many items as a table holds are read; one more gives none.
        std::string items = Item("1", "0.5");
        // One item is already in the string, so counting from 1 ends at exactly kMaxEntries. They
        // all name surface 1: the limit counts items, not different surfaces.
        for (int i = 1; i < CWheelFrictionOverloads::kMaxEntries; ++i)
            items += "," + Item("1", "0.5");
        const Tree full(Overloads(items));
        CWheelFrictionOverloads table;
        ReadFrictionOverloads(table, full.root.GetChildByName("WheelsFrictionOverloads"), arena, "test");
        EXPECT_EQ(table.count, CWheelFrictionOverloads::kMaxEntries);
        const Tree data(Overloads(items + "," + Item("1", "0.5")));
        table.count = 3;  // a table read before is replaced
        ReadFrictionOverloads(table, data.root.GetChildByName("WheelsFrictionOverloads"), arena, "test");
        EXPECT_EQ(table.count, 0);
        EXPECT_EQ(table.entries, nullptr);
        // The lookup has to cope with a table whose entries pointer is null.
        EXPECT_EQ(table.Find(1), nullptr);
    }
    // An arena with nowhere to take memory from gives no table either.
    const Tree data(Overloads(Item("1", "0.5")));
    // This arena has a null allocator, so the read fails for lack of memory although its single
    // item is valid.
    CArena empty(nullptr, 4096);
    CWheelFrictionOverloads table;
    ReadFrictionOverloads(table, data.root.GetChildByName("WheelsFrictionOverloads"), empty, "test");
    EXPECT_EQ(table.count, 0);
}

}  // namespace
