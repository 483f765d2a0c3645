// The space a ShaderZ element's creatures may move in: the element's box, bounded on four sides by
// vertical side records, each the plane through three corners of the box with its normal pointing in.
// Creatures are pushed back when they cross a side and turn away from the sides they approach; the swarm
// unlinks the sides two elements share so that creatures pass from one to the next.
#pragma once

#include <cstdint>

#include "engine/platform/math/geometry.h"
#include "engine/platform/math/mathlib.h"

struct CBoidAreaSide {
    float strength = 0.0f;  // the side acts only while this is above 0.001
    Plane plane = {0, 0, 0, 0};
    CBoidAreaSide* newer = nullptr;  // towards the head
    CBoidAreaSide* older = nullptr;  // towards the tail
    uint8_t inUse = 0;
    Vec4 points[3] = {};
};

class CBoidArea {
  public:
    static constexpr uint32_t kSideCapacity = 16;

    CBoidArea() = default;
    ~CBoidArea();
    CBoidArea(const CBoidArea&) = delete;
    CBoidArea& operator=(const CBoidArea&) = delete;

    // Takes the block of 16 side records (once), stores the matrix (world to local) and its inverse,
    // the vector and the boxes, and builds the four sides. False (logged) when the block cannot be had.
    bool Init(const Vec4& areaVector, const Mat44& toLocal, const Aabb* localBox, const Aabb* worldBox);
    // The four sides of the box seen through the matrix's rigid inverse (a flat extent widened downwards
    // by 10); the neighbours are emptied.
    void BuildSides(const Mat44& matrix, const Aabb& box);
    // A side through three points that make a proper triangle, at the head of the list; null for a
    // degenerate triangle or a full pool.
    CBoidAreaSide* AddSide(const Vec4& p0, const Vec4& p1, const Vec4& p2, float strength);
    // Unlinks a side of the list and returns it to the pool.
    void FreeSide(CBoidAreaSide* side);
    // Every side back to the pool, from the tail.
    void ReleaseSides();
    // Gives the block of records back (ReleaseSides first).
    void FreeBlock();

    uint32_t SideCount() const { return sidesInUse; }

    CBoidAreaSide* sideHead = nullptr;
    CBoidAreaSide* sideTail = nullptr;
    Mat44 toLocal = kMat44Identity;
    Mat44 toWorld = kMat44Identity;
    Vec4 areaVector = {0, 0, 0, 0};
    const Aabb* localBox = nullptr;
    const Aabb* worldBox = nullptr;
    CBoidAreaSide* sideBlock = nullptr;
    uint32_t sideCapacity = 0;
    uint32_t sidesInUse = 0;
    CBoidAreaSide* freeSides = nullptr;  // linked through `older`
    int32_t neighbours[4] = {-1, -1, -1, -1};
    int32_t neighbourCount = 0;
};
