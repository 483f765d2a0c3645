/*
 * Takes linked liquid grids from JSON through the content tool into an image, then through the
 * bank's load, post-load and release calls. A bad field inside a grid is refused at load, a bad
 * link pair only at post-load, once both grids are there to compare. Tests that load install the
 * global bank service first and take it out at the end; the dump test stays within the tool and
 * needs none.
 */
#include <gtest/gtest.h>

#include "engine/physics/liquid/liquid_surface.h"
#include "game/physics/data/bank_physics.h"
#include "tools/content/physics/liquid_tool.h"

namespace {

// ASSERT needs a void function, so both steps use EXPECT: a failed one marks the test, and the
// caller goes on with whatever bytes came out.
std::vector<uint8_t> Build(const std::string& text) {
    JsonValue description;
    std::string why;
    EXPECT_TRUE(ParseJson(text, &description, &why)) << why;
    std::vector<uint8_t> out;
    EXPECT_TRUE(BuildLiquidObject(description, &out, &why)) << why;
    return out;
}

// The grids meet at x = 1.5: column 3 of the first is at 3 x 0.5, the second's origin. A pair
// gives the neighbour's column and row, then the grid's own, so [0, 0, 3, 0] and [3, 0, 0, 0] are
// one joint seen from each side.
const char* kTwoLinked = R"({"clusters": [
  {"key": "0x01", "origin": [0, 0, 0], "nx": 4, "nz": 3, "hmin": -1, "hmax": 1, "spacing": 0.5, "speed": 3,
   "viscosity": 0.1, "damping": 0.01, "blocked": [[1, 1]], "links": [{"key": "0x02", "pairs": [[0, 0, 3, 0]]}]},
  {"key": "0x02", "origin": [1.5, 0, 0], "nx": 3, "nz": 3, "hmin": -1, "hmax": 1, "spacing": 0.5, "speed": 3,
   "viscosity": 0.1, "damping": 0.01, "links": [{"key": "0x01", "pairs": [[3, 0, 0, 0]]}]}]})";

TEST(BankLiquids, AnObjectTheToolWritesIsBoundLinkedAndReleased) {
    SetBankPhysics(&g_BankPhysics);
    std::vector<uint8_t> image = Build(kTwoLinked);
    CPhysicsObjectRecord record;
    LoadPhysicsObject(record, image.data(), static_cast<uint32_t>(image.size()));
    ASSERT_TRUE(record.bound);
    PostLoadPhysicsObject(record);
    auto* set = static_cast<LiquidSurfaceData*>(record.liquid);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->entryCount, 2);
    EXPECT_EQ(set->entries[0].grid->links[0].neighbour, set->entries[1].grid);
    EXPECT_EQ(set->entries[1].grid->links[0].neighbour, set->entries[0].grid);
    EXPECT_TRUE(IsBlockedSample(*set->entries[0].grid, 1, 1));
    EXPECT_NE(set->entries[0].surfacePhantom, nullptr);
    EXPECT_NE(set->entries[0].triggerPhantom, nullptr);
    EXPECT_EQ(set->entries[0].grid->owner, set);
    ReleasePhysicsObject(record);
    EXPECT_EQ(record.liquid, nullptr);
    SetBankPhysics(nullptr);
}

TEST(BankLiquids, ARefusedGridOrAPairOutsideItsNeighbourLeavesTheObjectUnbound) {
    SetBankPhysics(&g_BankPhysics);
    std::vector<uint8_t> image = Build(kTwoLinked);
    // The first grid's spacing (header at 16 + 2 x 48, field 0x34) made 0.
    std::vector<uint8_t> bad = image;
    const float zero = 0;
    std::memcpy(bad.data() + 16 + 96 + 0x34, &zero, 4);
    CPhysicsObjectRecord record;
    LoadPhysicsObject(record, bad.data(), static_cast<uint32_t>(bad.size()));
    EXPECT_FALSE(record.bound);
    ReleasePhysicsObject(record);
    // The second grid pulls row 5 of the first, which has 3 rows.
    std::string text = kTwoLinked;
    // Only the second grid's pair matches, as the first's reads [[0, 0, 3, 0]].
    text.replace(text.find("[[3, 0, 0, 0]]"), 14, "[[3, 5, 0, 0]]");
    image = Build(text);
    CPhysicsObjectRecord linked;
    LoadPhysicsObject(linked, image.data(), static_cast<uint32_t>(image.size()));
    ASSERT_TRUE(linked.bound);
    PostLoadPhysicsObject(linked);
    EXPECT_FALSE(linked.bound);
    EXPECT_EQ(linked.liquid, nullptr);
    ReleasePhysicsObject(linked);
    SetBankPhysics(nullptr);
}

TEST(BankLiquids, TheToolsDumpBuildsTheSameBytes) {
    const std::vector<uint8_t> image = Build(kTwoLinked);
    JsonValue dumped;
    std::string why;
    ASSERT_TRUE(DumpLiquidObject(image, &dumped, &why)) << why;
    std::vector<uint8_t> again;
    ASSERT_TRUE(BuildLiquidObject(dumped, &again, &why)) << why;
    // Equal bytes mean the dump keeps all that the builder writes, order included.
    EXPECT_EQ(again, image);
}

}  // namespace
