// Measures for grouping weighted vectors (a direction with a magnitude) into clusters: the cost of
// putting a member into a cluster, a cluster's radius, and the recomputation of its weighted mean.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

struct ClusterMember {
    Vec4 vector;     // x, y, z used
    Vec4 direction;  // unit
    float magnitude;
    float radius;
    float weight;
    ClusterMember* next;
};

struct Cluster {
    // Stores the mean with its magnitude, inverse magnitude and direction; a zero mean gives magnitude 0,
    // the largest float as inverse and the direction (0, 1, 0, 0).
    void SetMean(const Vec4& mean);

    ClusterMember* firstMember = nullptr;
    int32_t memberCount = 0;
    Vec4 mean = {};
    Vec4 meanDirection = {0, 1, 0, 0};
    float meanMagnitude = 0.0f;
    float inverseMeanMagnitude = 0.0f;
    float totalWeight = 0.0f;
};

// weight x ((1 - direction . mean direction) + 0.5 log10(1 + |magnitude - mean magnitude| / mean magnitude)).
float ClusterMemberCost(const ClusterMember& member, const Cluster& cluster);
// sqrt of the largest (squared distance to the mean + radius^2) among the members; 0 without members.
float ClusterRadius(const Cluster& cluster);
// Weighted mean of the members (total weight starts at 2^-23 so that it is never 0).
void ClusterUpdateMean(Cluster& cluster);
