// The door entity's answers to the AI and to blows: who may pass or break it, which end a character stands
// at, and when a blow springs its latch.
#include "game/objects/doors/door_ai_info.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "game/objects/doors/door_entity.h"
#include "game/objects/doors/door_sets.h"
#include "tests/game/objects/objects_fixture.h"

namespace door_ai_test {
namespace {

// The two body ids are spelled out again as text in kCategoryOneBodies, so a change here has to be
// made there as well.
constexpr uint64_t kLatch = 0x4244590000000001, kBodyA = 0x4244590000000002, kBodyB = 0x4244590000000003;

// Piece groups by body; a body not in the map belongs to no group.
class Groups final : public CDoorPieceGroups {
  public:
    std::map<uint64_t, int32_t> group;
    int32_t GroupOf(uint64_t body) const override {
        auto it = group.find(body);
        return it == group.end() ? kNoGroup : it->second;
    }
};

class DoorAi : public ::testing::Test {
  protected:
    DoorAi() {
        door.name = const_cast<char*>("TestDoor");
        // The leaves belong to a set looked up by the door's address, not to a member reached
        // through the door. The latch body id is what the group tests compare the category's
        // bodies with.
        leaf = &DoorSetOf(&door)->leaves[0];
        leaf->linkedLatch = kLatch;
    }
    ~DoorAi() override {
        // The destructor body runs before the door member is destroyed, so the door no longer
        // holds the string literal by then, and its set is cleared while the door still exists.
        door.name = nullptr;
        ClearDoorSets();
    }
    // A second call replaces the category records of the first. The buffer is a member, so the
    // parsed bytes outlive the call.
    void Read(const std::string& fields) {
        image = ItemTree(fields);
        door.aiInfo.Read(oxXMBNode::InitFromBuffer(image.data(), image.size()));
    }
    void LoadImpulse(float value) {
        image = ItemTree(R"({"name": "AutoBreakLatchMinImpulse", "type": "FLOAT", "value": )" +
                         std::to_string(value) + "}");
        door.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
        // Fetched again after Load, so the tests do not depend on the old leaf pointer staying
        // good across it.
        leaf = &DoorSetOf(&door)->leaves[0];
    }
    CDoor door;
    CPhysDoor* leaf = nullptr;
    Groups groups;
    std::vector<uint8_t> image;
};

const char* kCategoryOneBodies =
    R"({"name": "NPCCategoryInfos", "type": "DoorCategoryInfo", "array": true, "values": [
         {"children": [{"name": "ForCategory", "type": "SINT32", "value": 1},
           {"name": "BodiesArray", "type": "BodyRef", "array": true, "values": [
             {"children": [{"name": "Body", "type": "UINT64", "value": "0x4244590000000002"}]},
             {"children": [{"name": "Body", "type": "UINT64", "value": "0x4244590000000003"}]}]}]}]})";
const char* kCategoryTwoNoBodies =
    R"({"name": "NPCCategoryInfos", "type": "DoorCategoryInfo", "array": true, "values": [
         {"children": [{"name": "ForCategory", "type": "SINT32", "value": 2},
           {"name": "BodiesArray", "type": "BodyRef", "array": true, "values": []}]}]})";

TEST_F(DoorAi, ReadsTheCategoryRecordsAndTheirBodies) {
    Read(kCategoryOneBodies);
    ASSERT_EQ(door.aiInfo.categoryInfos.size(), 1u);
    EXPECT_EQ(door.aiInfo.categoryInfos[0].category, 1);
    ASSERT_EQ(door.aiInfo.categoryInfos[0].bodies.size(), 2u);
    EXPECT_EQ(door.aiInfo.categoryInfos[0].bodies[1], kBodyB);
    EXPECT_TRUE(door.CanCategoryBreak(1));
    // Category 10 has no record in this data and can break the door all the same, while category
    // 3, also without one, cannot.
    EXPECT_TRUE(door.CanCategoryBreak(10)) << "category 10 breaks any door";
    EXPECT_FALSE(door.CanCategoryBreak(3));
}

TEST_F(DoorAi, ABreakerPassesOnlyALeafTornOffItsHingeAndUnlatched) {
    struct Case {
        bool latched, hinge, passes;
    } cases[] = {{true, true, false}, {false, true, false}, {true, false, false}, {false, false, true}};
    // Category 10 needs both the latch and the hinge gone. For category 3 in the next test either
    // one is enough.
    for (const Case& c : cases) {
        leaf->SetLatch(c.latched, false);
        leaf->hasHinge = c.hinge;
        EXPECT_EQ(door.aiInfo.IsPassableFor(10, leaf, nullptr), c.passes) << c.latched << c.hinge;
    }
}

TEST_F(DoorAi, OtherCategoriesPassByTheFirstRuleThatHolds) {
    Read(kCategoryOneBodies);
    // The latch's body and both listed bodies share piece 4, and the leaf is latched and hinged,
    // so no rule lets category 1 through yet.
    groups.group = {{kLatch, 4}, {kBodyA, 4}, {kBodyB, 4}};
    ASSERT_TRUE(leaf->IsLatched());
    EXPECT_FALSE(door.aiInfo.IsPassableFor(1, leaf, &groups)) << "latched, every body on the latch's piece";
    // One body on another piece is not enough: each body in the record has to be off the latch's
    // piece.
    groups.group[kBodyA] = 7;
    EXPECT_FALSE(door.aiInfo.IsPassableFor(1, leaf, &groups)) << "one body still on the latch's piece";
    // A body in no group also counts as off the latch's piece. With A on 7 and B in none, category
    // 1 passes.
    groups.group[kBodyB] = CDoorPieceGroups::kNoGroup;
    EXPECT_TRUE(door.aiInfo.IsPassableFor(1, leaf, &groups)) << "both bodies off the latch's piece";
    EXPECT_FALSE(door.aiInfo.IsPassableFor(3, leaf, &groups)) << "no record for the category";
    // With no bodies listed, "all bodies are off the piece" would hold trivially. The rule must
    // refuse the empty list instead.
    Read(kCategoryTwoNoBodies);
    ASSERT_EQ(door.aiInfo.categoryInfos.size(), 1u);
    EXPECT_FALSE(door.aiInfo.IsPassableFor(2, leaf, &groups)) << "an empty body list never counts";
    // From here category 3 is used, which has no record, so a pass can only come from the state of
    // the latch, the hinge or the groups.
    groups.group[kLatch] = CDoorPieceGroups::kNoGroup;
    EXPECT_TRUE(door.aiInfo.IsPassableFor(3, leaf, &groups)) << "latch body in no group";
    EXPECT_TRUE(door.aiInfo.IsPassableFor(3, leaf, nullptr)) << "no breakable body at all";
    // Puts the latch body back on a piece, so that the missing hinge is the only thing that can
    // let category 3 pass.
    groups.group[kLatch] = 4;
    leaf->hasHinge = false;
    EXPECT_TRUE(door.aiInfo.IsPassableFor(3, leaf, &groups)) << "hinge broken";
    // The hinge is restored for the same reason: only the open latch is left to decide, and the
    // leaf's angle, zero or of either sign, makes no difference.
    leaf->hasHinge = true;
    leaf->SetLatch(false, false);
    for (float angle : {0.0f, 0.4f, -1.2f}) {
        leaf->SetAngle(angle);
        EXPECT_TRUE(door.aiInfo.IsPassableFor(3, leaf, &groups)) << "unlatched at " << angle;
    }
    EXPECT_FALSE(door.aiInfo.IsPassableFor(3, nullptr, &groups)) << "a door without leaves";
}

TEST_F(DoorAi, TheSideIsTheNearerEndWithBOnATieAndOtherCategoriesUseBit31) {
    // An edge's Flags hold one bit per category: 2 is 1 << 1, for category 1, and 2147483648 is 1
    // << 31, which category 13 uses. The edges lie at x = 0 and x = 10, each running from z = 0 to
    // z = 4.
    Read(R"({"name": "SeedGraphes", "type": "SeedGraph", "array": true, "values": [{"children": [
         {"name": "SeedEdgesArray", "type": "SeedEdge", "array": true, "values": [
           {"children": [{"name": "A", "type": "FLOAT", "array": true, "values": [0, 0, 0]},
                         {"name": "B", "type": "FLOAT", "array": true, "values": [0, 0, 4]},
                         {"name": "Flags", "type": "UINT32", "value": 2}]},
           {"children": [{"name": "A", "type": "FLOAT", "array": true, "values": [10, 0, 0]},
                         {"name": "B", "type": "FLOAT", "array": true, "values": [10, 0, 4]},
                         {"name": "Flags", "type": "UINT32", "value": 2147483648}]}]}]}]},
       {"name": "NPCCategoryGoingThroughWithAnim", "type": "AnimByCategory", "array": true, "values": [
         {"children": [{"name": "ForCategory", "type": "SINT32", "value": 1},
                       {"name": "AnimForAtoB", "type": "UINT64", "value": "0x0000000000000AB0"},
                       {"name": "AnimForBtoA", "type": "UINT64", "value": "0x0000000000000BA0"}]},
         {"children": [{"name": "ForCategory", "type": "SINT32", "value": 13},
                       {"name": "AnimForAtoB", "type": "UINT64", "value": "0x0000000000000D01"},
                       {"name": "AnimForBtoA", "type": "UINT64", "value": "0x0000000000000D02"}]}]})");
    ASSERT_EQ(door.aiInfo.seedEdges.size(), 2u);
    const Vec4 halfway{0, 0, 2, 1}, nearA{0, 0, 1, 1}, nearFarEdge{10, 0, 1, 1};
    // At z = 2 both ends are 2 away, so the character counts as standing at B and gets the B-to-A
    // animation. At z = 1 the distances are 1 and 3, which gives A to B.
    EXPECT_EQ(door.aiInfo.GetGoThroughAnim(1, halfway), 0xBA0u) << "a tie counts as standing at B";
    EXPECT_EQ(door.aiInfo.GetGoThroughAnim(1, nearA), 0xAB0u);
    Vec4 entry{9, 9, 9, 9};
    ASSERT_TRUE(door.aiInfo.GetEntryPoint(1, halfway, entry));
    // The entry point is the end the character stands at, here B with z = 4 by the same tie rule.
    EXPECT_FLOAT_EQ(entry.z, 4.0f);
    EXPECT_EQ(door.aiInfo.FindEdge(13), &door.aiInfo.seedEdges[1]) << "category 13 takes the bit-31 edge";
    EXPECT_EQ(door.aiInfo.GetGoThroughAnim(13, nearFarEdge), 0xD01u);
    EXPECT_EQ(door.aiInfo.GetBreakThroughAnim(1, nearA), 0u) << "no break-through record";
    entry = Vec4{9, 9, 9, 9};
    // Category 2 would need the bit 1 << 2. It does not fall back to the bit-31 edge as category
    // 13 does, and on failure the output keeps its old value.
    EXPECT_FALSE(door.aiInfo.GetEntryPoint(2, nearA, entry)) << "no edge of category 2's bit";
    EXPECT_FLOAT_EQ(entry.x, 9.0f) << "left untouched";
    door.aiInfo.BoundSeedEdges();
    // Two edges of radius 2 with centres 10 apart: one sphere of radius 7 between them.
    EXPECT_NEAR(door.aiInfo.seedRadius, 7.0f, 1e-4f);
    // The two spheres span x from -2 to 12, so the centre is at 5 and the radius is half of 14.
    // Both edges have their middle at z = 2.
    EXPECT_NEAR(door.aiInfo.seedCentre.x, 5.0f, 1e-4f);
    EXPECT_NEAR(door.aiInfo.seedCentre.z, 2.0f, 1e-4f);
}

TEST_F(DoorAi, ABlowBreaksTheLatchOnlyAboveTheSquaredThreshold) {
    LoadImpulse(10.0f);
    // Load squares the value, 10 * 10 = 100, so blows are compared by squared length without a
    // square root.
    EXPECT_FLOAT_EQ(door.autoBreakLatchMinImpulse, 100.0f);
    EXPECT_TRUE(door.stateFlags & kEntityTellAiOnDisable);
    // 36 + 64 = 100 only equals the threshold, and the latch holds. The extra 1 in the next blow
    // makes 101 and springs it.
    door.OnImpulse(0, CDoor::SquaredImpulse(Vec4{6, 8, 0, 0}));
    EXPECT_TRUE(leaf->IsLatched()) << "exactly at the threshold";
    door.OnImpulse(0, CDoor::SquaredImpulse(Vec4{6, 8, 1, 0}));
    EXPECT_FALSE(leaf->IsLatched());
}

TEST_F(DoorAi, TheDefaultNeverBreaksTheLatchAndANegativeValueAlwaysDoes) {
    LoadImpulse(-1.0f);
    door.OnImpulse(0, 1e9f);
    EXPECT_TRUE(leaf->IsLatched()) << "-1 switches breaking off";
    LoadImpulse(-2.0f);
    // Negative values are not squared: -2 would become 4, and a blow of 0 could not exceed that.
    // Kept as -2, it lies below any squared impulse, so even a zero blow opens the latch.
    EXPECT_FLOAT_EQ(door.autoBreakLatchMinImpulse, -2.0f) << "kept as given";
    door.OnImpulse(0, 0.0f);
    EXPECT_FALSE(leaf->IsLatched());
}

TEST_F(DoorAi, TheQueryBitFollowsAnyLatchedLeaf) {
    CPhysDoorSet* set = DoorSetOf(&door);
    // Adding a leaf can move the others in memory, so this test goes through the set and leaves
    // the fixture's leaf pointer alone.
    set->leaves.push_back(set->leaves[0]);
    // The first leaf is open and only the second latched, so looking at the first leaf alone would
    // miss the latch.
    set->leaves[0].SetLatch(false, false);
    set->leaves[1].SetLatch(true, false);
    door.queryCategory = 0x5;
    door.Manage();
    EXPECT_EQ(door.queryCategory, 0x5u | CDoor::kLatchedQueryBit) << "the second leaf is latched";
    // With no leaf latched, Manage has to take the bit out again and leave the other bits, 0x5, as
    // they were.
    set->leaves[1].SetLatch(false, false);
    door.Manage();
    EXPECT_EQ(door.queryCategory, 0x5u);
}

}  // namespace
}  // namespace door_ai_test
