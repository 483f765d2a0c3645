// The AI door's seeds as its bank entity gives them: what the door reads, and a seed or edge count or a seed
// frame it cannot use, which leaves it without seeds and logs why rather than read past its data.
#include "game/ai/demo/ai_demo_door.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game/objects/objects_fixture.h"

namespace {

using zorva::test::ItemTree;

// Each test builds a bank item as JSON text, turns it into a binary image and lets a door read its
// seeds from that. What the door logs is picked up through the base fixture's sink.
class AiDoorSeedsTest : public zorva::test::ObjectModelTest {
  protected:
    // Takes the array's elements as text, so several seeds must come already joined by ", ". Each
    // call replaces the image of the call before.
    void Read(CAiDemoDoor& door, const std::string& seeds) {
        image = ItemTree(R"({"name": "Seeds", "type": "AiPathObjectSeed", "array": true, "values": [)" +
                         seeds + "]}");
        door.ReadSeeds(oxXMBNode::InitFromBuffer(image.data(), image.size()).GetChildByName("Seeds"));
    }
    // Counts logged texts, not occurrences: a text adds one however often it holds the door's
    // prefix. The count runs on until the sink is cleared.
    int Errors() const {
        int n = 0;
        for (const std::string& text : sink.texts)
            n += text.find("AI door ") != std::string::npos;
        return n;
    }
    std::vector<uint8_t> image;
};

// Only z differs between the two ends; x and y are 0 and w is 1.
std::string Edge(float z1, float z2) {
    return R"({"children": [{"name": "v1", "type": "FLOAT", "array": true, "values": [0.0, 0.0, )" +
           std::to_string(z1) +
           R"(, 1.0]}, {"name": "v2", "type": "FLOAT", "array": true, "values": [0.0, 0.0, )" +
           std::to_string(z2) + ", 1.0]}]}";
}

// Edge i has its first end at z = 1 + i and its second at -1, so the edges of one seed can be told
// apart: Seed(2) gives first ends at 1 and 2. Passing another rot changes the seed's frame alone.
std::string Seed(int edges, const char* rot = "0.0, 0.0, 0.0, 1.0") {
    std::string list;
    for (int i = 0; i < edges; ++i)
        list += (i ? ", " : "") + Edge(1.0f + static_cast<float>(i), -1.0f);
    return R"({"children": [{"name": "Famille", "type": "SINT32", "array": true, "values": [1, 4]},
               {"name": "refSideAPosition", "type": "UINT64", "value": "0x504F5300000006D2"},
               {"name": "refSideBPosition", "type": "UINT64", "value": "0x504F5300000006D3"},
               {"name": "Edges", "type": "AiSeedEdge", "array": true, "values": [)" +
           list + R"(]},
               {"name": "SeedEdgesMat", "type": "RotPos", "children": [
                 {"name": "Rot", "type": "FLOAT", "array": true, "values": [)" +
           rot + R"(]},
                 {"name": "Pos", "type": "FLOAT", "array": true, "values": [88.0, 0.0, 14.0, 1.0]}]}]})";
}

TEST_F(AiDoorSeedsTest, TheSeedsKeysAreRead) {
    CAiDemoDoor door;
    Read(door, Seed(2) + ", " + Seed(1));
    ASSERT_EQ(door.seedCount, 2);
    // The families 1 and 4 combine into one mask: 1 | 4 = 5.
    EXPECT_EQ(door.seedData[0].familyMask, 5);
    EXPECT_EQ(door.seedData[0].sideA, 0x504F5300000006D2ull);
    EXPECT_EQ(door.seedData[0].sideB, 0x504F5300000006D3ull);
    // Asserted rather than expected, since edge 1 is looked at next.
    ASSERT_EQ(door.seedData[0].edgeCount, 2);
    EXPECT_FLOAT_EQ(door.seedData[0].edges[1].a.z, 2.0f);
    EXPECT_FLOAT_EQ(door.seedData[0].edges[1].b.z, -1.0f);
    EXPECT_FLOAT_EQ(door.seedData[0].position.x, 88.0f);
    EXPECT_FLOAT_EQ(door.seedData[0].rotation.w, 1.0f);
    EXPECT_EQ(door.seedData[1].edgeCount, 1);
    EXPECT_EQ(Errors(), 0);
}

TEST_F(AiDoorSeedsTest, WhatTheDoorCannotHoldLeavesItWithoutSeeds) {
    struct Case {
        const char* what;
        std::string seeds;
    };
    std::string five, all;
    // Counts are taken from the door's own limits, so the cases stay one past them if the limits
    // change.
    for (int i = 0; i < CAiDemoDoor::kMaxSeeds + 1; ++i)
        five += (i ? ", " : "") + Seed(1);
    for (int i = 0; i < CAiDemoDoor::kMaxSeeds; ++i)
        all += (i ? ", " : "") + Seed(1);
    const Case cases[] = {
        {"one seed more than it holds", five},
        {"one edge more than a seed holds", Seed(CAiDemoDoor::kMaxSeedEdges + 1)},
        {"a rotation that is no turn", Seed(1, "0.0, 0.0, 0.0, 2.0")},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that the single error expected below is this case's own.
        sink.texts.clear();
        CAiDemoDoor door;
        Read(door, c.seeds);
        EXPECT_EQ(door.seedCount, 0) << c.what;
        EXPECT_EQ(Errors(), 1) << c.what;
    }
    // As many as it holds are all kept.
    sink.texts.clear();
    CAiDemoDoor door;
    Read(door, all);
    EXPECT_EQ(door.seedCount, CAiDemoDoor::kMaxSeeds);
    // The same door reads again: its first seed goes from one edge to the full count, and the
    // error check below covers both reads.
    Read(door, Seed(CAiDemoDoor::kMaxSeedEdges));
    EXPECT_EQ(door.seedData[0].edgeCount, CAiDemoDoor::kMaxSeedEdges);
    EXPECT_EQ(Errors(), 0);
}

}  // namespace
