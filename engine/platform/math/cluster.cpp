/*
 * Keeps the weighted mean of a cluster's member vectors and measures members against it.
 * ClusterUpdateMean sums the members and passes the result to SetMean, which derives the
 * magnitude, its inverse and the direction. ClusterMemberCost and ClusterRadius read these stored
 * values, so the mean must be updated first when members change.
 */
#include "engine/platform/math/cluster.h"

#include <cfloat>
#include <cmath>

namespace {

// Visits the members through their links, as many as the count says (fewer when a link ends early).
template <typename Visit>
void ForEachMember(const Cluster& cluster, Visit visit) {
    const ClusterMember* m = cluster.firstMember;
    for (int32_t i = 0; i < cluster.memberCount && m; ++i, m = m->next)
        visit(*m);
}

}  // namespace

void Cluster::SetMean(const Vec4& value) {
    mean = value;
    meanMagnitude = SqrtF(Vec4DotXYZ(value, value));
    if (meanMagnitude == 0.0f) {
        inverseMeanMagnitude = FLT_MAX;
        meanDirection = {0, 1, 0, 0};
        return;
    }
    inverseMeanMagnitude = 1.0f / meanMagnitude;
    meanDirection = {value.x * inverseMeanMagnitude, value.y * inverseMeanMagnitude,
                     value.z * inverseMeanMagnitude, 0};
}

float ClusterMemberCost(const ClusterMember& member, const Cluster& cluster) {
    float alignment = 1.0f - Vec4DotXYZ(member.direction, cluster.meanDirection);
    float spread =
        std::log10(1.0f + FabsF(member.magnitude - cluster.meanMagnitude) * cluster.inverseMeanMagnitude);
    // With weight 2, a direction at right angles to the mean and magnitudes 10 against 1, this
    // gives 2 * (1 + 0.5 * log10(10)) = 3.
    return member.weight * (alignment + 0.5f * spread);
}

float ClusterRadius(const Cluster& cluster) {
    float largest = 0.0f;
    ForEachMember(cluster, [&](const ClusterMember& m) {
        Vec4 d = Vec4SubXYZ(m.vector, cluster.mean);
        // Squares are added, so distance 3 and radius 4 count as 5, not 7.
        float reach = Vec4DotXYZ(d, d) + m.radius * m.radius;
        if (reach > largest) largest = reach;
    });
    return SqrtF(largest);
}

void ClusterUpdateMean(Cluster& cluster) {
    // Starting above zero keeps the divisions below defined for an empty cluster, whose mean
    // becomes zero.
    float total = FLT_EPSILON;  // 2^-23
    Vec4 sum = {0, 0, 0, 0};
    ForEachMember(cluster, [&](const ClusterMember& m) {
        total += m.weight;
        sum = Vec4AddXYZ(sum, Vec4Scale(m.vector, m.weight));
    });
    cluster.totalWeight = total;
    cluster.SetMean({sum.x / total, sum.y / total, sum.z / total, 0});
}
