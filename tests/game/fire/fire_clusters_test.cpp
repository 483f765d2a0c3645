// The fire step's grouping of touching brushes and the contacts between them, on small hand-made sets.
#include "game/fire/fire_clusters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "game/fire/fire_brush.h"

namespace {

// Corners are given as minimum and maximum in metres of world space; Set::Add supplies the fourth
// component.
struct Box {
    float lo[3], hi[3];
};

// Brushes whose read buffer has the given world box, and their work entries; counts by default say
// "something burns, something is left".
struct Set {
    // Each brush sits in its own heap block because the work entries and the tests keep raw
    // pointers to it; storing the brushes by value would leave those pointers dangling as soon as
    // the vector grew.
    std::vector<std::unique_ptr<CFireBrushState>> brushes;
    std::vector<CFireBrushWork> work;

    // The defaults describe two elements of which one is intact and none burnt out, so one is
    // burning by subtraction. The returned pointer lives as long as the Set.
    CFireBrushState* Add(const Box& b, int32_t intact = 1, int32_t burntOut = 0, int32_t elements = 2) {
        auto brush = std::make_unique<CFireBrushState>();
        brush->Reset();
        // The box has to go into the buffer that sequence selects, so this index is worked out
        // after Reset has settled sequence.
        CFireBrushState::Buffer& buffer = brush->buffers[brush->sequence & 1u];
        buffer.worldBox[0] = {b.lo[0], b.lo[1], b.lo[2], 1.0f};
        buffer.worldBox[1] = {b.hi[0], b.hi[1], b.hi[2], 1.0f};
        // The entry takes the pointer before the unique_ptr is moved away on the next line; with
        // the two swapped, brush.get() would be null.
        work.push_back({brush.get(), intact, burntOut, elements});
        brushes.push_back(std::move(brush));
        return brushes.back().get();
    }
};

// A cluster names its members as a run in the shared member array, from firstMember for
// memberCount entries. The result keeps that order, so tests can compare it with an exact list.
std::vector<const CFireBrushState*> MembersOf(const CFireClustering& c, int32_t cluster) {
    std::vector<const CFireBrushState*> out;
    const CFireCluster& k = c.Clusters()[cluster];
    for (int32_t m = 0; m < k.memberCount; ++m)
        out.push_back(c.Members()[k.firstMember + m]->brush);
    return out;
}

TEST(FireSpatialKey, OrdersByClampedCornerInStepsOfTen) {
    // The origin lies (0 + 2000) / 10 = 200 steps from the lower clamp on each axis, and the
    // expected value equals 200 * 160000 + 200 * 400 + 200. Exact keys matter because they set the
    // order in which brushes seed clusters.
    EXPECT_DOUBLE_EQ(FireSpatialKey({0, 0, 0, 1}), 32080200.0);
    EXPECT_DOUBLE_EQ(FireSpatialKey({2500, 0, 0, 1}), FireSpatialKey({2000, 0, 0, 1}));
    EXPECT_DOUBLE_EQ(FireSpatialKey({-9000, -2500, -2001, 1}), FireSpatialKey({-2000, -2000, -2000, 1}));
    // Brushes a hundredth apart keep distinct, ordered keys.
    EXPECT_LT(FireSpatialKey({150.0f, 0, 60.0f, 1}), FireSpatialKey({150.01f, 0, 60.0f, 1}));
}

TEST(FireClustering, AChainJoinsInEveryRegisteredOrder) {
    // A touches B and B touches C, A and C apart; sorted A, C, B, so C joins only on the second scan.
    const Box a = {{0, 0, 0}, {1, 1, 1}}, b = {{0.8f, 0, 1}, {2, 1, 2}}, c = {{0.5f, 0, 2}, {1.5f, 1, 3}};
    // next_permutation visits all six orders only when it starts from the sorted one.
    std::vector<int> order = {0, 1, 2};
    do {
        Set set;
        const Box boxes[3] = {a, b, c};
        for (int i : order)
            set.Add(boxes[i]);
        CFireClustering clustering;
        ASSERT_TRUE(clustering.Create());
        clustering.Build(set.work.data(), int32_t(set.work.size()));
        ASSERT_EQ(clustering.ClusterCount(), 1) << order[0] << order[1] << order[2];
        EXPECT_EQ(clustering.Clusters()[0].memberCount, 3);
        // The far x comes from B and the far z from C, so both checks fail if the bounds stop
        // growing after the first join. Exact comparison works because bounds take over corner
        // values unchanged.
        EXPECT_EQ(clustering.Clusters()[0].bounds[1].x, 2.0f);
        EXPECT_EQ(clustering.Clusters()[0].bounds[1].z, 3.0f);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(FireClustering, ABrushInsideTheBoundsButTouchingNoMemberStaysOut) {
    Set set;
    CFireBrushState* a = set.Add({{0, 0, 0}, {1, 1, 1}});
    CFireBrushState* b = set.Add({{1, 1, 0}, {2, 2, 1}});  // touches a along an edge only
    // The union of a and b spans 0 to 2 in x and y, which encloses this box. Yet a ends at x 1,
    // before 1.6, and b starts at y 1, above 0.4, so a test against the bounds alone would wrongly
    // join it.
    CFireBrushState* c = set.Add({{1.6f, 0.1f, 0.2f}, {1.9f, 0.4f, 0.8f}});
    CFireClustering clustering;
    ASSERT_TRUE(clustering.Create());
    clustering.Build(set.work.data(), 3);
    ASSERT_EQ(clustering.ClusterCount(), 2);
    EXPECT_EQ(MembersOf(clustering, 0), (std::vector<const CFireBrushState*>{a, b}));
    EXPECT_EQ(MembersOf(clustering, 1), (std::vector<const CFireBrushState*>{c}));
}

TEST(FireClustering, TouchingFacesJoinAndABrushStartingBeyondTheClusterEndsTheScan) {
    struct Case {
        const char* what;
        Box first, second;
        int32_t clusters;
    };
    // The last pair shares a corner point and still stays apart, while a shared face joins. What
    // sets it apart is that the second box starts at the cluster's far end on all three axes at
    // once.
    const Case cases[] = {
        {"the second touches the first's bottom face",
         {{0, 0, 0}, {1, 1, 1}},
         {{0.5f, -1, 0}, {1.5f, 0, 1}},
         1},
        {"the second touches the first's far x face", {{0, 0, 0}, {1, 1, 1}}, {{1, 0, 0}, {2, 1, 1}}, 1},
        {"the second starts where the first ends on every axis",
         {{0, 0, 0}, {1, 1, 1}},
         {{1, 1, 1}, {2, 2, 2}},
         2},
    };
    for (const Case& c : cases) {
        Set set;
        set.Add(c.first);
        set.Add(c.second);
        CFireClustering clustering;
        ASSERT_TRUE(clustering.Create());
        clustering.Build(set.work.data(), 2);
        EXPECT_EQ(clustering.ClusterCount(), c.clusters) << c.what;
    }
}

TEST(FireClustering, BrushesOfTiedKeysSeedInRegisteredOrder) {
    // Beyond x 2000 both are keyed as 2000; they are apart, so each seeds a cluster of its own.
    Set set;
    // The farther brush is registered first on purpose: an unstable sort, or one by the unclamped
    // x, could put the nearer one in front.
    CFireBrushState* far = set.Add({{2600, 0, 0}, {2601, 1, 1}});
    CFireBrushState* near = set.Add({{2500, 0, 0}, {2501, 1, 1}});
    CFireClustering clustering;
    ASSERT_TRUE(clustering.Create());
    clustering.Build(set.work.data(), 2);
    ASSERT_EQ(clustering.ClusterCount(), 2);
    EXPECT_EQ(MembersOf(clustering, 0)[0], far);
    EXPECT_EQ(MembersOf(clustering, 1)[0], near);
}

TEST(FireClustering, BrushesTouchingAtAFaceGetAFlatContact) {
    Set set;
    set.Add({{0, 0, 0}, {1, 1, 1}});
    set.Add({{1, 0, 0}, {2, 1, 1}});
    CFireClustering clustering;
    ASSERT_TRUE(clustering.Create());
    clustering.Build(set.work.data(), 2);
    ASSERT_EQ(clustering.ContactCount(), 1);
    const CFireContact& contact = clustering.Contacts()[0];
    // The overlap runs from the larger of the two minima to the smaller of the two maxima. In x
    // both are 1, so the contact has no thickness there and must still count as valid.
    EXPECT_EQ(contact.overlap[0].x, 1.0f);
    EXPECT_EQ(contact.overlap[1].x, 1.0f);
    EXPECT_EQ(contact.overlap[1].y, 1.0f);
    EXPECT_EQ(contact.valid, 1);
}

TEST(FireClustering, ContactsNeedSomethingBurningAndSomethingLeft) {
    // {intact, burnt out, elements} of A and B; 2 elements each.
    struct Case {
        const char* what;
        int32_t a[3], b[3];
        int32_t contacts;
    };
    // Burning elements are what remains after intact and burnt out are taken from the total. In
    // the last row A has 2 - 0 - 0 = 2 burning and B has 2 intact, so heat has somewhere to go; in
    // the second row B burns, but A has nothing left to give or take.
    const Case cases[] = {
        {"both burning with fuel left", {1, 0, 2}, {1, 0, 2}, 1},
        {"A burnt out", {0, 2, 2}, {1, 0, 2}, 0},
        {"B burnt out", {1, 0, 2}, {0, 2, 2}, 0},
        {"neither ignited", {2, 0, 2}, {2, 0, 2}, 0},
        {"neither has an intact element", {0, 1, 2}, {0, 0, 2}, 0},
        {"A ignited, B untouched", {0, 0, 2}, {2, 0, 2}, 1},
    };
    for (const Case& c : cases) {
        Set set;
        set.Add({{0, 0, 0}, {1, 1, 1}}, c.a[0], c.a[1], c.a[2]);
        set.Add({{0.5f, 0, 0}, {1.5f, 1, 1}}, c.b[0], c.b[1], c.b[2]);
        CFireClustering clustering;
        ASSERT_TRUE(clustering.Create());
        clustering.Build(set.work.data(), 2);
        // Grouping goes by the boxes alone, so the cluster is there in each row; the counts decide
        // about the contact.
        EXPECT_EQ(clustering.ClusterCount(), 1) << c.what;
        EXPECT_EQ(clustering.ContactCount(), c.contacts) << c.what;
    }
}

TEST(FireClustering, TheClusterPoolEndsTheSeedsAndASingleBrushHasNoContact) {
    // Registered from the far end: the seeds still go in key order.
    Set set;
    // Boxes are 1 wide at a pitch of 1.5, which leaves gaps of 0.5, so no two touch. The farthest
    // starts at 1099 * 1.5 = 1648.5, below the clamp at 2000, so no keys tie.
    for (int i = 1099; i >= 0; --i)
        set.Add({{float(i) * 1.5f, 0, 0}, {float(i) * 1.5f + 1.0f, 1, 1}});  // all within the clamp
    CFireClustering clustering;
    ASSERT_TRUE(clustering.Create());
    clustering.Build(set.work.data(), int32_t(set.work.size()));
    EXPECT_EQ(clustering.ClusterCount(), CFireClustering::kClusters);
    // One member per cluster: the 76 brushes beyond the pool end up in no cluster at all.
    EXPECT_EQ(clustering.MemberCount(), CFireClustering::kClusters);
    EXPECT_EQ(clustering.ContactCount(), 0);
    // The first cluster is the brush nearest -x, the last the 1024th along x.
    EXPECT_EQ(MembersOf(clustering, 0)[0], set.brushes[1099].get());
    // Registration ran backwards, so the brush with i = 1023 was added at index 1099 - 1023 = 76.
    EXPECT_EQ(MembersOf(clustering, CFireClustering::kClusters - 1)[0], set.brushes[1099 - 1023].get());
}

TEST(FireChunks, SplitsIntoAtMostFourJobs) {
    struct Case {
        int32_t n;
        std::vector<int32_t> counts;
    };
    // The job size is n / 4 rounded up, and jobs are filled in turn. For 9 that is 3, which uses
    // up everything in three jobs; for 5 it is 2, giving 2, 2 and 1. Zero items give zero jobs.
    const Case cases[] = {{0, {}},        {1, {1}},          {3, {1, 1, 1}},
                          {5, {2, 2, 1}}, {8, {2, 2, 2, 2}}, {9, {3, 3, 3}}};
    for (const Case& c : cases) {
        int32_t first[4] = {}, count[4] = {};
        const int32_t jobs = FireChunks(c.n, first, count);
        ASSERT_EQ(jobs, int32_t(c.counts.size())) << c.n;
        // Each job must begin where the one before ended, so together they cover every item once,
        // without gaps or overlap.
        int32_t next = 0;
        for (int32_t k = 0; k < jobs; ++k) {
            EXPECT_EQ(count[k], c.counts[size_t(k)]) << c.n << " job " << k;
            EXPECT_EQ(first[k], next) << c.n << " job " << k;
            next += count[k];
        }
    }
}

}  // namespace
