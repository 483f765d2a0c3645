// Electric arcs: the keys read with their defaults, and what Init derives and clamps.
#include "game/effects/arcs/electric_arc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace {

// Loads an arc from a node holding the given children; the image stays alive with the arc.
struct LoadedArc {
    // The children text is spliced into the node's list as it stands, so an empty string gives a
    // node without keys. EXPECT does not leave the constructor, so a malformed text shows up as
    // several failures in a row, not just one.
    explicit LoadedArc(const std::string& children) {
        JsonValue json;
        std::string error;
        EXPECT_TRUE(
            ParseJson(R"({"name": "spark", "type": "Spark", "children": [)" + children + "]}", &json, &error))
            << error;
        XmbTree tree;
        EXPECT_TRUE(XmbTreeFromJson(json, &tree, &error)) << error;
        EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
        arc.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    }
    // Declared before arc, so it is destroyed after it: members go in reverse order of
    // declaration.
    std::vector<uint8_t> image;
    CElectricArc arc;
};

TEST(ElectricArcTest, AnEmptyNodeGivesTheDefaultsAndStripFlagsFour) {
    LoadedArc loaded("");
    CElectricArc& arc = loaded.arc;
    EXPECT_TRUE(arc.loop);
    EXPECT_EQ(arc.nbControlPointMin, 2);
    EXPECT_EQ(arc.nbControlPointMax, 2);
    EXPECT_EQ(arc.lifeTime, 1.0f);
    EXPECT_EQ(arc.deathTime, 1.0f);
    EXPECT_TRUE(arc.branch_enable);
    EXPECT_FALSE(arc.ray_enable);
    EXPECT_EQ(arc.ray_size, 0.1f);
    EXPECT_EQ(arc.ray_radius, 0.1f);
    EXPECT_EQ(arc.colorSrc.w, 1.0f);
    EXPECT_EQ(arc.ray_colorDest.w, 1.0f);
    EXPECT_EQ(arc.flags, 0u);
    arc.Init(nullptr);
    // Init sets this strip flag on top of the flags read: 0 becomes 4 here, and 1 becomes 5 in the
    // next test.
    EXPECT_EQ(arc.stripFlags, 4u);
    EXPECT_EQ(arc.root.arc, &arc);
    EXPECT_EQ(arc.root.branchCount, 0u);
}

TEST(ElectricArcTest, KeysAreReadAndTheBranchCountIsCut) {
    LoadedArc loaded(
        R"({"name": "lifeTime", "type": "FLOAT", "value": 2.0},)"
        R"({"name": "loop", "type": "BOOL", "value": false},)"
        R"({"name": "nbControlPointMax", "type": "UINT32", "value": 16},)"
        R"({"name": "nbBranch", "type": "UINT32", "value": 40},)"
        R"({"name": "flags", "type": "Flags", "children": [{"name": "v", "type": "UINT32", "value": 1}]},)"
        R"({"name": "ray_flags", "type": "Flags", "children": [{"name": "v", "type": "UINT32", "value": 9}]},)"
        R"({"name": "colorSrc", "type": "FLOAT", "array": true, "values": [0.5, 0.25, 1, 0.75]})");
    CElectricArc& arc = loaded.arc;
    EXPECT_EQ(arc.lifeTime, 2.0f);
    EXPECT_FALSE(arc.loop);
    EXPECT_EQ(arc.nbControlPointMax, 16);
    // The 40 is cut during Load, before Init runs, so the root never sees it: it ends up with 16
    // branches below.
    EXPECT_EQ(arc.nbBranch, CElectricArc::kMaxBranches);
    EXPECT_GE(arc.waypoints.capacity(), 16u);
    EXPECT_EQ(arc.colorSrc.y, 0.25f);
    arc.Init(nullptr);
    EXPECT_EQ(arc.stripFlags, 5u);
    // The ray's flags get no such addition: 9 stays 9, where adding the 4 would give 13.
    EXPECT_EQ(arc.rayFlags, 9u);
    EXPECT_EQ(arc.root.branchCount, 16u);
    // nbControlPointMin keeps its default of 2, so the request follows the maximum.
    EXPECT_EQ(arc.root.requestedPointCount, 16u);
    arc.Release();
    arc.Clear();
    EXPECT_EQ(arc.root.branchCount, 0u);
}

TEST(ElectricArcTest, InitClampsTheRampsAndTheJitterRange) {
    struct Case {
        float life, born, death, shiftMin, shiftMax;
        float bornOut, deathOut, shiftMinOut, shiftMaxOut;
    };
    // Row one: a death time of 5 in a life of 2 comes down to 1.8, which is 0.9 of the life. Row
    // two: a born time of 3 comes down to 0.2, a tenth of the life. Row three: a death time equal
    // to the life is left alone, and a maximum shift below the minimum is raised to it. Row four
    // is in range and passes unchanged.
    const Case cases[] = {
        {2, 0, 5, 0, 0, 0, 1.8f, 0, 0},
        {2, 3, 1, 0, 0, 0.2f, 1, 0, 0},
        {2, 0, 2, 0.3f, 0.1f, 0, 2, 0.3f, 0.3f},
        {2, 0.5f, 1.5f, 0.1f, 0.3f, 0.5f, 1.5f, 0.1f, 0.3f},
    };
    for (const Case& c : cases) {
        CElectricArc arc;
        arc.lifeTime = c.life;
        arc.bornTime = c.born;
        arc.deathTime = c.death;
        arc.radiusShiftMin = c.shiftMin;
        arc.radiusShiftMax = c.shiftMax;
        arc.Init(nullptr);
        EXPECT_FLOAT_EQ(arc.bornTime, c.bornOut) << c.born;
        EXPECT_FLOAT_EQ(arc.deathTime, c.deathOut) << c.death;
        EXPECT_EQ(arc.radiusShiftMin, c.shiftMinOut);
        EXPECT_EQ(arc.radiusShiftMax, c.shiftMaxOut);
    }
}

TEST(ElectricArcTest, ResetEmptiesTheRootAndTheWaypoints) {
    CElectricArc arc;
    arc.Init(nullptr);
    // Each value differs from the reset state checked below, so a field that Reset skips shows up.
    arc.root.pointCount = 4;
    arc.root.attachIndex = 2;
    arc.root.age = 0.5f;
    arc.root.strip[0].position = {0, 0, 0, 1};
    const CArcStrikeCandidate far{{5, 0, 0, 1}, {}, 1.0f};
    arc.SetWaypoints(&far, 1);
    // Without a waypoint kept here, the empty list after Reset would prove nothing.
    ASSERT_EQ(arc.waypoints.size(), 1u);
    arc.Reset();
    EXPECT_EQ(arc.root.pointCount, 0u);
    // The cleared index is -1 because 0 is a real one: the spark tests give it to a live spark.
    EXPECT_EQ(arc.root.attachIndex, -1);
    EXPECT_EQ(arc.root.age, 0.0f);
    EXPECT_TRUE(arc.waypoints.empty());
}

}  // namespace
