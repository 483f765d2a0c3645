// Where a path object acts: its seeds, each naming the path-data families it applies to and a few graph
// edges in the seed's own frame. Placing a seed turns its edges into the world (rotation first, then the
// seed's position) and bounds them by a sphere; a path object attaches to a family's graph only where the
// graph holds every seed edge in both directions.
//
// Threads: read and placed on the main thread before the AI path object receives the set; the AI thread
// only reads it afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"

struct CAiSeedEdge {
    Vec4 a{0, 0, 0, 1};
    Vec4 b{0, 0, 0, 1};
};

// The zone within which a seed holds, as the AI thread asks it (the owner's zone, placed on the main
// thread).
class CAiSeedZone {
  public:
    virtual ~CAiSeedZone() = default;
    // The point (w = 1) lies in the zone.
    virtual bool ContainsPoint(const Vec4& point) const = 0;
};

// A graph edge as the path data gives it: its start and end vertices.
struct CAiGraphEdge {
    Vec4 start;
    Vec4 end;
};

class CAiPathObjectSeed {
  public:
    // Closer than this a graph vertex meets a seed edge's point.
    static constexpr float kMatchDistance = 0.3f;

    // Turns the edges into the world in place (once per load) and bounds them: a seed without edges gets
    // the sphere that meets everything.
    void Place();
    // The (direction, graph edge) pairs that match a seed edge; at most `kMaxGraphEdges` graph edges are
    // looked at, as the path data's edge query answers no more.
    int32_t CountMatches(const CAiGraphEdge* graphEdges, int32_t count) const;
    // A family's graph may carry the object only when every seed edge matched both ways.
    bool EnoughMatches(int32_t matches) const { return matches >= 2 * static_cast<int32_t>(edges.size()); }

    Vec4 centre{0, 0, 0, 0};
    float radius = 0.0f;
    float radiusSquared = 0.0f;
    int32_t familyMask = -1;
    Quat rotation = kQuatIdentity;
    Vec4 position{0, 0, 0, 1};
    // Null: the seed holds everywhere.
    const CAiSeedZone* validityZone = nullptr;
    std::vector<CAiSeedEdge> edges;
    // The world matrices of its two side spots, once the owner found them (a passage crossed by an
    // animation enters and leaves there).
    Mat44 sideA = kMat44Identity, sideB = kMat44Identity;
    bool hasSides = false;
};

class CAiPathObjectSeedSet {
  public:
    static constexpr int32_t kMaxGraphEdges = 1024;

    // Makes room for `seedCount` seeds of `edgeCount` edges each within the owner's capacity; a count
    // the owner cannot hold leaves the set empty and logs why.
    bool Allocate(int32_t seedCount, int32_t edgeCount, int32_t capacity, const char* owner);
    // Places every seed and merges their spheres into the set's.
    void Place();
    void Clear();

    Vec4 centre{0, 0, 0, 0};
    float radius = 0.0f;
    float radiusSquared = 0.0f;
    std::vector<CAiPathObjectSeed> seeds;
};

namespace CAiPathObject {
// The first seed, in set order, whose family mask holds the family (0..31); null for none.
const CAiPathObjectSeed* FindEdgeByFlag(const CAiPathObjectSeedSet* set, int32_t family);
}  // namespace CAiPathObject
