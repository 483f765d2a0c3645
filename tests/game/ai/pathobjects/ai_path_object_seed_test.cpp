// Seeds: placing turns the edges (rotation, then position), the sphere of a seed without edges meets
// everything, attachment needs every seed edge in both directions within 0.3, and a count the owner's
// data cannot hold leaves the set empty.
#include "game/ai/pathobjects/ai_path_object_seed.h"

#include <gtest/gtest.h>

#include <cmath>

namespace path_object_seed_test {
namespace {

TEST(AiPathObjectSeed, PlacingRotatesThenMoves) {
    CAiPathObjectSeed seed;
    seed.edges.push_back({{0, 0, 1, 1}, {0, 0, -1, 1}});
    seed.edges.push_back({{1, 0, 0, 0}, {0, 0, 0, 1}});  // w = 0: a direction, not moved
    // sin and cos of 45 degrees are both the square root of 0.5, so the quaternion (0, s, 0, s)
    // has unit length and turns by 90 degrees.
    const float s = std::sqrt(0.5f);
    seed.rotation = {0, s, 0, s};  // a quarter turn about y
    seed.position = {88, 0, 14, 1};
    seed.Place();
    // Rotated first: (0, 0, 1) turns onto the x axis, then moved to the door.
    EXPECT_NEAR(std::fabs(seed.edges[0].a.x - 88.0f), 1.0f, 1e-5f);
    // Moving before turning would swing the door's own position about the origin: (88, 0, 15)
    // would land at x 15 or -15, not beside 88.
    EXPECT_NEAR(seed.edges[0].a.z, 14.0f, 1e-5f);
    // The ends stand 1 to either side of x 88, so their sum is 176 whichever way the quarter turn
    // goes.
    EXPECT_NEAR(seed.edges[0].a.x + seed.edges[0].b.x, 176.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(seed.edges[1].a.z), 1.0f, 1e-5f);
    EXPECT_NEAR(seed.edges[1].a.x, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(seed.edges[1].a.w, 0.0f);
}

TEST(AiPathObjectSeed, SphereOfTheEdgesAndOfNone) {
    CAiPathObjectSeed seed;
    seed.edges.push_back({{0, 0, 1, 1}, {0, 0, -1, 1}});
    seed.position = {88, 0, 14, 1};
    seed.Place();
    // The ends land at z 15 and 13: their midpoint is the centre and half their distance the
    // radius.
    EXPECT_NEAR(seed.centre.x, 88.0f, 1e-4f);
    EXPECT_NEAR(seed.centre.z, 14.0f, 1e-4f);
    EXPECT_NEAR(seed.radius, 1.0f, 1e-4f);
    EXPECT_NEAR(seed.radiusSquared, 1.0f, 1e-4f);

    CAiPathObjectSeed empty;
    empty.Place();
    EXPECT_FLOAT_EQ(empty.centre.x, 0.0f);
    EXPECT_FLOAT_EQ(empty.centre.z, 0.0f);
    // Floats of this size are 1/64 apart, so the tolerance is wider than elsewhere.
    EXPECT_NEAR(empty.radius, 173205.08f, 0.1f);
    // Without edges there is nothing to find, so zero matches already suffice.
    EXPECT_TRUE(empty.EnoughMatches(0));
}

TEST(AiPathObjectSeed, MatchesBothWaysWithinTheReach) {
    CAiPathObjectSeed seed;
    // Place is not called here: the edge is written where it stands in the world, and the count
    // compares it as it is.
    seed.edges.push_back({{88, 0, 15, 1}, {88, 0, 13, 1}});
    struct Case {
        const char* name;
        std::vector<CAiGraphEdge> graph;
        // One seed edge found in both directions gives 2. Both ends must be in reach: in "just
        // beyond 0.3" one end of each graph edge is exact, the other 0.31 off, and neither edge
        // counts.
        int32_t matches;
        bool attaches;
    } cases[] = {
        {"both ways", {{{88, 0, 15, 1}, {88, 0, 13, 1}}, {{88, 0, 13, 1}, {88, 0, 15, 1}}}, 2, true},
        {"within 0.3",
         {{{88.2f, 0, 15, 1}, {88, 0.2f, 13, 1}}, {{88, 0, 13.2f, 1}, {87.8f, 0, 15, 1}}},
         2,
         true},
        {"one direction missing", {{{88, 0, 15, 1}, {88, 0, 13, 1}}}, 1, false},
        {"just beyond 0.3",
         {{{88.31f, 0, 15, 1}, {88, 0, 13, 1}}, {{88, 0, 13, 1}, {88, 0, 15.31f, 1}}},
         0,
         false},
        {"unrelated edges", {{{80, 0, 15, 1}, {80, 0, 13, 1}}}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t m = seed.CountMatches(c.graph.data(), static_cast<int32_t>(c.graph.size()));
        EXPECT_EQ(m, c.matches);
        EXPECT_EQ(seed.EnoughMatches(m), c.attaches);
    }
}

TEST(AiPathObjectSeed, OnlyTheFirst1024GraphEdgesCount) {
    CAiPathObjectSeed seed;
    seed.edges.push_back({{0, 0, 1, 1}, {0, 0, -1, 1}});
    // The filler edges lie about 50 away from the seed, so only the copies placed below can match.
    std::vector<CAiGraphEdge> graph(1100, CAiGraphEdge{{50, 0, 0, 1}, {51, 0, 0, 1}});
    graph[1050] = {{0, 0, 1, 1}, {0, 0, -1, 1}};
    EXPECT_EQ(seed.CountMatches(graph.data(), 1100), 0);
    graph[1000] = graph[1050];
    // The copy at index 1000 counts, while the one at 1050 is still passed over; otherwise this
    // would be 2.
    EXPECT_EQ(seed.CountMatches(graph.data(), 1100), 1);
    EXPECT_EQ(seed.CountMatches(nullptr, 5), 0);
}

TEST(AiPathObjectSeedSet, CountsTheOwnerCannotHoldLeaveItEmpty) {
    CAiPathObjectSeedSet set;
    // 2 seeds of 3 edges make 6, within the 8 allowed; 3 of 3 below make 9.
    ASSERT_TRUE(set.Allocate(2, 3, 8, "Door"));
    EXPECT_EQ(set.seeds.size(), 2u);
    EXPECT_EQ(set.seeds[1].edges.size(), 3u);
    EXPECT_FALSE(set.Allocate(3, 3, 8, "Door"));
    // The failed call also drops the two seeds the earlier one had made.
    EXPECT_TRUE(set.seeds.empty());
    EXPECT_FALSE(set.Allocate(-1, 3, 8, "Door"));
    // In 32 bits this product would wrap around to 1 and seem to fit.
    EXPECT_FALSE(set.Allocate(0x7FFFFFFF, 0x7FFFFFFF, 8, "Door"));
    EXPECT_TRUE(set.seeds.empty());
}

TEST(AiPathObjectSeedSet, MergedSphereHoldsEverySeedAndFamiliesPickTheFirst) {
    CAiPathObjectSeedSet set;
    ASSERT_TRUE(set.Allocate(2, 1, 16, "Door"));
    set.seeds[0].edges[0] = {{0, 0, 1, 1}, {0, 0, -1, 1}};
    set.seeds[0].familyMask = 0x1;
    set.seeds[1].edges[0] = {{10, 0, 1, 1}, {10, 0, -1, 1}};
    set.seeds[1].familyMask = 0x3;
    set.Place();
    // Two spheres of radius 1 at x 0 and 10 span -1 to 11: centre 5, radius 6.
    EXPECT_NEAR(set.centre.x, 5.0f, 1e-4f);
    EXPECT_NEAR(set.radius, 6.0f, 1e-4f);

    // Apart along z as well: the merged centre lies between them on every axis.
    CAiPathObjectSeedSet diagonal;
    ASSERT_TRUE(diagonal.Allocate(2, 1, 16, "Door"));
    diagonal.seeds[0].edges[0] = {{0, 0, 1, 1}, {0, 0, -1, 1}};
    diagonal.seeds[1].edges[0] = {{6, 0, 9, 1}, {6, 0, 7, 1}};
    diagonal.Place();
    EXPECT_NEAR(diagonal.centre.x, 3.0f, 1e-4f);
    EXPECT_NEAR(diagonal.centre.z, 4.0f, 1e-4f);
    // The centres (0, 0, 0) and (6, 0, 8) are 10 apart, so the radius is (10 + 1 + 1) / 2 = 6.
    EXPECT_NEAR(diagonal.radius, 6.0f, 1e-4f);
    // The argument is a bit number, not a mask. Bit 0 is set in both masks and the earlier seed
    // wins; bit 1 is set only in 0x3. A bit no seed has, or a null set, gives nullptr.
    EXPECT_EQ(CAiPathObject::FindEdgeByFlag(&set, 0), &set.seeds[0]);
    EXPECT_EQ(CAiPathObject::FindEdgeByFlag(&set, 1), &set.seeds[1]);
    EXPECT_EQ(CAiPathObject::FindEdgeByFlag(&set, 2), nullptr);
    EXPECT_EQ(CAiPathObject::FindEdgeByFlag(&set, 40), nullptr);
    EXPECT_EQ(CAiPathObject::FindEdgeByFlag(nullptr, 0), nullptr);
}

}  // namespace
}  // namespace path_object_seed_test
