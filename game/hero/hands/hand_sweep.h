// The shape the hand sweeps the held object with: ten copies of one capsule that holds the held body's box
// (radius the larger horizontal half extent plus a margin, its segment along the vertical axis), each in a
// convex transform shape, gathered in a list shape. Built once; the sweep places its children along the
// hand's path. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "compat/physics/kit.h"
#include "engine/platform/math/mathlib.h"

class CHandSweepShape {
  public:
    static constexpr int32_t kChildren = 10;

    CHandSweepShape() = default;
    CHandSweepShape(const CHandSweepShape&) = delete;
    CHandSweepShape& operator=(const CHandSweepShape&) = delete;
    ~CHandSweepShape() { Release(); }

    // Builds the list for the half extents and margin, when it does not exist yet; false when it existed
    // already or the kit refused the shapes (then nothing is kept).
    bool Build(const Vec4& halfExtents, float margin);
    void Release();
    kit::Shape* Shape() const { return list; }
    int32_t MaximumSteps() const { return list ? kChildren : 0; }
    // How many children the sweep placed (the first ones; the rest are left out of the queries), clamped
    // to 1..10. A new list starts with all ten at the identity.
    void SetActiveChildren(int32_t count);
    int32_t ActiveChildren() const { return list ? activeChildren : 0; }
    // Child k's transform inside the query's frame (the sweep writes them).
    kit::Transform childTransforms[kChildren];
    float radius = 0.0f;
    float halfSegment = 0.0f;

  private:
    kit::Shape* list = nullptr;
    int32_t activeChildren = kChildren;
};

// A child transform placed in the query's frame: the child's own first, then the frame (row vectors).
kit::Transform ComposeTransforms(const kit::Transform& child, const kit::Transform& frame);

// Bit 9 of an owning controller's flag word: its bodies are met by the general query of the phantom, not by
// the per-pair filtered one.
constexpr uint32_t kHandSweepGeneralQueryOwner = 1u << 9;

// What the phantom hands over of the collidables that overlap the query: bodies whose owner is missing or
// lacks bit 9 go into the first array (met child by child through the world's pair filter), all others into
// the second. The arrays keep their storage from one query to the next; Release gives back the storage of
// the empty ones.
class CHandSweepCandidates {
  public:
    void AddOverlapping(kit::WorldObject& object);
    void Clear();
    void Release();
    std::vector<kit::WorldObject*> first;
    std::vector<kit::WorldObject*> second;
};

// The two tolerances of a closest-point input; the query sets both to the smallest float step.
struct CHandClosestPointInput {
    float tolerance = 0.0f;
    float maxExtraPenetration = 0.0f;
};

// The hand sweep's query phantom: a bounding-box phantom that follows the places the held object can reach
// (the sweep sets its box) and keeps the bodies inside it, so that the closest-point query meets only the
// bodies whose bounds meet the query's instead of the whole world. Points reach the caller's collector with
// the sweep shape's child index as their shape key. Main thread only, as the world it lives in.
class CHandSweepPhantom {
  public:
    static constexpr uint32_t kOwnerProperty = 0x0FFFFFFE;
    static constexpr float kInputTolerance = 1.19209e-07f;
    static constexpr float kCollectorStart = 3.40282e+38f;

    CHandSweepPhantom() = default;
    CHandSweepPhantom(const CHandSweepPhantom&) = delete;
    CHandSweepPhantom& operator=(const CHandSweepPhantom&) = delete;
    ~CHandSweepPhantom() { Destroy(); }

    // Makes the phantom over the box and adds it to the world, owned by `owner` (the property is added, or
    // changed when there); false for a missing world or a box that is not one (min above max, not finite).
    bool Create(kit::World* world, uint64_t owner, const Vec4& min, const Vec4& max, uint32_t filterInfo);
    void Destroy();
    void SetOwner(uint64_t owner);
    void SetAabb(const Vec4& min, const Vec4& max);
    kit::Phantom* Phantom() const { return phantom; }
    bool InWorld() const { return phantom && phantom->GetWorld(); }

    // The sweep's closest-point operation: the shape's children at `at` against the world near it. The
    // phantom takes the collidable's filter word with the query's layer in its low five bits (the world
    // re-filters it when that changes it). Nothing without a built shape, a phantom in a world or a
    // collector; false then.
    bool GetClosestPoints(const CHandSweepShape& shape, const kit::Transform& at,
                          uint32_t collidableFilterInfo, uint32_t layer, CHandClosestPointInput& input,
                          kit::CdPointCollector* collector);
    // The filtered query: the bodies of the overlap list whose bounds meet the shape's, or, when the shape's
    // bounds leave the phantom's box, the world's own query.
    void CollectClosestPoints(const CHandSweepShape& shape, const kit::Transform& at,
                              const CHandClosestPointInput& input, kit::CdPointCollector& collector);
    // Child by child: each first-array body the world's filter lets meet that child, through a collector of
    // its own that keeps the nearest point; the second array through the general query.
    void CollectListShapePoints(const CHandSweepShape& shape, const kit::Transform& at,
                                const CHandClosestPointInput& input, kit::CdPointCollector& collector);

    // The world while a query runs (null otherwise).
    const kit::World* QueryInProgress() const { return queryInProgress; }
    CHandSweepCandidates candidates;
    // How the queries ran (filtered through the candidates, or the world's own).
    uint32_t filteredQueries = 0;
    uint32_t plainQueries = 0;

  private:
    kit::Phantom* phantom = nullptr;
    kit::Vector4 boxMin, boxMax;
    const kit::World* queryInProgress = nullptr;
};
