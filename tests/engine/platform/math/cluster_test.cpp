/*
 * Checks the cost of a member against a cluster, the weighted mean and the bounding radius on
 * small hand-made clusters. Members live in a local array and are chained through their next
 * pointers, and the cluster holds the first one and a count. The mean must be set or updated
 * before a cost or radius is asked for, since both are measured from it.
 */
#include "engine/platform/math/cluster.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

// Length and direction come from x, y and z only. A zero vector gets +Y as its direction, which
// avoids a division by zero.
ClusterMember Member(Vec4 v, float weight, float radius = 0.0f) {
    float magnitude = std::sqrt(Vec4DotXYZ(v, v));
    Vec4 direction =
        magnitude > 0 ? Vec4{v.x / magnitude, v.y / magnitude, v.z / magnitude, 0} : Vec4{0, 1, 0, 0};
    return {v, direction, magnitude, radius, weight, nullptr};
}

// Links the array in place, so the array must outlive the returned cluster.
Cluster Of(ClusterMember* members, int count) {
    for (int i = 0; i + 1 < count; ++i)
        members[i].next = &members[i + 1];
    Cluster c;
    c.firstMember = members;
    c.memberCount = count;
    return c;
}

TEST(Cluster, MemberCost) {
    Cluster c;
    c.SetMean({0, 4, 0, 0});
    ClusterMember same = Member({0, 4, 0, 0}, 2.0f);
    EXPECT_EQ(ClusterMemberCost(same, c), 0.0f);
    ClusterMember weightless = Member({7, 0, 0, 0}, 0.0f);
    EXPECT_EQ(ClusterMemberCost(weightless, c), 0.0f);
    // Across, twice as long: 1 + 0.5 log10(1 + 4/4).
    ClusterMember across = Member({8, 0, 0, 0}, 3.0f);
    // The right angle gives the 1 and the weight multiplies the sum: 3 * 1.1505 = 3.4515.
    EXPECT_FLOAT_EQ(ClusterMemberCost(across, c), 3.0f * (1.0f + 0.5f * std::log10(2.0f)));
}

TEST(Cluster, UpdateMeanWeighsTheMembers) {
    ClusterMember members[2] = {Member({2, 0, 0, 1}, 1.0f), Member({0, 2, 0, 1}, 3.0f)};
    Cluster c = Of(members, 2);
    ClusterUpdateMean(c);
    // Weights 1 and 3 give a mean of (2/4, 6/4) = (0.5, 1.5), with length sqrt(40)/4, about 1.58.
    float total = 4.0f + FLT_EPSILON;
    EXPECT_FLOAT_EQ(c.totalWeight, total);
    EXPECT_FLOAT_EQ(c.mean.x, 2.0f / total);
    EXPECT_FLOAT_EQ(c.mean.y, 6.0f / total);
    EXPECT_EQ(c.mean.w, 0.0f);
    EXPECT_FLOAT_EQ(c.meanMagnitude, std::sqrt(40.0f) / total);
    EXPECT_FLOAT_EQ(c.inverseMeanMagnitude * c.meanMagnitude, 1.0f);
    EXPECT_NEAR(Vec4DotXYZ(c.meanDirection, c.meanDirection), 1.0f, 1e-6f);
}

TEST(Cluster, WeightlessMembersGiveAZeroMean) {
    ClusterMember members[2] = {Member({2, 0, 0, 0}, 0.0f), Member({0, 5, 0, 0}, 0.0f)};
    Cluster c = Of(members, 2);
    ClusterUpdateMean(c);
    // The weights add nothing, so only the epsilon remains and the mean becomes 0 instead of 0/0.
    EXPECT_EQ(c.totalWeight, std::ldexp(1.0f, -23));
    EXPECT_EQ(c.meanMagnitude, 0.0f);
    EXPECT_EQ(c.inverseMeanMagnitude, FLT_MAX);
    EXPECT_EQ(c.meanDirection.y, 1.0f);
}

TEST(Cluster, RadiusReachesTheFarthestMemberEdge) {
    ClusterMember members[3] = {Member({1, 0, 0, 0}, 1, 0.5f), Member({0, 3, 0, 0}, 1, 4.0f),
                                Member({-2, 0, 0, 0}, 1, 0.0f)};
    Cluster c = Of(members, 3);
    c.SetMean({0, 0, 0, 0});
    // Distance and radius combine as squares: 1.25, 25 and 4, so the second member decides. A
    // plain sum would give 7.
    EXPECT_FLOAT_EQ(ClusterRadius(c), 5.0f);  // sqrt(9 + 16)
    c.memberCount = 1;                        // only as many members as counted
    EXPECT_FLOAT_EQ(ClusterRadius(c), std::sqrt(1.25f));
    c.memberCount = 9;  // a count beyond the links stops at the last link
    EXPECT_FLOAT_EQ(ClusterRadius(c), 5.0f);
    EXPECT_EQ(ClusterRadius(Cluster{}), 0.0f);
}

}  // namespace
