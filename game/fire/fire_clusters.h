// The grouping of brushes whose world bounds touch, directly or through other members, and the contacts
// between touching members that can pass heat to each other. Runs on the fire thread once a step over the
// step's work entries; all storage is made by Create and the step allocates nothing.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/fire/fire_records.h"

// The ordering key of a brush from its minimum world corner: x first, then z, then y, in steps of 10
// units, each coordinate clamped to [-2000, 2000]. Kept in double so that brushes a few units apart never
// share a key by rounding.
double FireSpatialKey(const Vec4& minCorner);

// Boxes that only touch count as overlapping.
bool FireBoxesOverlap(const Vec4& aMin, const Vec4& aMax, const Vec4& bMin, const Vec4& bMax);

struct CFireCluster {
    Vec4 bounds[2] = {};
    int32_t firstMember = 0;  // into Members(), in joining order
    int32_t memberCount = 0;
    int32_t firstContact = 0;  // into Contacts()
    int32_t contactCount = 0;
};

struct CFireContact {
    const CFireBrushWork* a = nullptr;
    const CFireBrushWork* b = nullptr;
    uint8_t valid = 1;
    Vec4 overlap[2] = {};
};

class CFireClustering {
  public:
    static constexpr int32_t kClusters = 1024;
    static constexpr int32_t kContacts = 2048;
    static constexpr int32_t kNodes = 4096;

    CFireClustering() = default;
    ~CFireClustering() { Destroy(); }
    CFireClustering(const CFireClustering&) = delete;
    CFireClustering& operator=(const CFireClustering&) = delete;

    bool Create();
    void Destroy();
    bool Created() const { return pairs_ != nullptr; }

    // Keys, sort, clusters and contacts of the given entries (their brushes' read buffers give the world
    // bounds; the entries give the counts). Brushes beyond the node capacity, and those left when the
    // cluster pool is used up, belong to no cluster.
    void Build(const CFireBrushWork* work, int32_t n);
    void Clear();

    int32_t ClusterCount() const { return clusterCount_; }
    const CFireCluster* Clusters() const { return clusters_; }
    const CFireBrushWork* const* Members() const { return members_; }
    int32_t MemberCount() const { return memberCount_; }
    const CFireContact* Contacts() const { return contacts_; }
    int32_t ContactCount() const { return contactCount_; }

  private:
    struct Pair {
        double key;
        int32_t entry;
    };
    void SortPairs(int32_t n);

    Pair* pairs_ = nullptr;
    Pair* scratch_ = nullptr;
    int32_t* next_ = nullptr;  // the sorted list's links, by sorted place; -1 ends it
    CFireCluster* clusters_ = nullptr;
    const CFireBrushWork** members_ = nullptr;
    CFireContact* contacts_ = nullptr;
    int32_t clusterCount_ = 0;
    int32_t memberCount_ = 0;
    int32_t contactCount_ = 0;
};
