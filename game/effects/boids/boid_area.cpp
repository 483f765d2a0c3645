/*
 * Keeps the side walls of a box-shaped area that holds creatures. All side records come from one
 * block, allocated at the first Init and reused by later ones, and they move between a free list
 * and a doubly linked list of sides in use. Init has to succeed before sides can be added.
 */
#include "game/effects/boids/boid_area.h"

#include <new>

#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/memory/memalloc.h"
#include "game/objects/registry/object_host.h"

CBoidArea::~CBoidArea() {
    FreeBlock();
}

bool CBoidArea::Init(const Vec4& vector, const Mat44& matrix, const Aabb* local, const Aabb* world) {
    if (!sideBlock) {
        void* room = MemAlloc(sizeof(CBoidAreaSide) * kSideCapacity);
        if (!room) {
            ObjectLog().Error("Boid area: no room for its %u sides; creatures are not held\n", kSideCapacity);
            return false;
        }
        sideBlock = static_cast<CBoidAreaSide*>(room);
        for (uint32_t i = 0; i < kSideCapacity; ++i)
            new (&sideBlock[i]) CBoidAreaSide();
        sideCapacity = kSideCapacity;
    }
    // Unlinks the sides of an earlier Init before the free list is rebuilt from the whole block.
    ReleaseSides();
    sidesInUse = 0;
    freeSides = nullptr;
    // The last record pushed first, so that the first is taken first.
    for (uint32_t i = sideCapacity; i-- > 0;) {
        sideBlock[i] = CBoidAreaSide();
        sideBlock[i].older = freeSides;
        freeSides = &sideBlock[i];
    }
    toLocal = matrix;
    // The rigid inverse holds only for rotation and translation, so the matrix must carry no
    // scale.
    toWorld = Mat44InverseRigid(matrix);
    areaVector = vector;
    // Only the pointers are kept, so the boxes must outlive their use here.
    localBox = local;
    worldBox = world;
    if (local) BuildSides(matrix, *local);
    return true;
}

void CBoidArea::BuildSides(const Mat44& matrix, const Aabb& box) {
    float x0 = box.min.x, y0 = box.min.y, z0 = box.min.z;
    const float x1 = box.max.x, y1 = box.max.y, z1 = box.max.z;
    // Taken before flat extents are widened: a width of 20 gives 0.2, while a flat box gives about
    // 0 although its wall becomes 10 wide.
    const float strengthX = (x1 - x0) * 0.01f;
    const float strengthZ = (z1 - z0) * 0.01f;
    if (FabsF(x0 - x1) < 0.001f) x0 -= 10.0f;
    if (FabsF(y0 - y1) < 0.001f) y0 -= 10.0f;
    if (FabsF(z0 - z1) < 0.001f) z0 -= 10.0f;
    const Mat44 toWorldSpace = Mat44InverseRigid(matrix);
    auto corner = [&](float x, float y, float z) {
        return MatrixTransformPoint(Vec4{x, y, z, 1.0f}, toWorldSpace);
    };
    // Four upright walls, with no floor or ceiling. The corner order makes the cross product of
    // the edges from the first point face into the box on all four; swapping two corners would
    // flip that plane.
    AddSide(corner(x0, y0, z0), corner(x1, y0, z0), corner(x1, y1, z0), strengthZ);
    AddSide(corner(x1, y0, z0), corner(x1, y0, z1), corner(x1, y1, z1), strengthX);
    AddSide(corner(x0, y0, z1), corner(x1, y1, z1), corner(x1, y0, z1), strengthZ);
    AddSide(corner(x0, y0, z0), corner(x0, y1, z1), corner(x0, y0, z1), strengthX);
    for (int32_t& n : neighbours)
        n = -1;
    neighbourCount = 0;
}

// Returns null when the points span no plane or no record is free. New sides go in at the head, so
// the tail is the oldest.
CBoidAreaSide* CBoidArea::AddSide(const Vec4& p0, const Vec4& p1, const Vec4& p2, float strength) {
    if (!AreDirectionsDistinct(p0, p1, p2)) return nullptr;
    if (sidesInUse >= sideCapacity || !freeSides) return nullptr;
    CBoidAreaSide* side = freeSides;
    freeSides = side->older;
    side->newer = side->older = nullptr;
    side->inUse = 1;
    ++sidesInUse;
    side->plane = PlaneFromTriangle(p0, p1, p2);
    side->strength = strength;
    side->points[0] = p0;
    side->points[1] = p1;
    side->points[2] = p2;
    if (sideHead)
        sideHead->newer = side;
    else
        sideTail = side;
    side->older = sideHead;
    sideHead = side;
    return side;
}

// The side must be in use: freeing one twice would corrupt both lists.
void CBoidArea::FreeSide(CBoidAreaSide* side) {
    if (!side) return;
    if (side->newer)
        side->newer->older = side->older;
    else
        sideHead = side->older;
    if (side->older)
        side->older->newer = side->newer;
    else
        sideTail = side->newer;
    *side = CBoidAreaSide();
    // A free record uses only its older link, to chain the free list.
    side->older = freeSides;
    freeSides = side;
    if (sidesInUse) --sidesInUse;
}

void CBoidArea::ReleaseSides() {
    while (sideTail)
        FreeSide(sideTail);
}

void CBoidArea::FreeBlock() {
    if (!sideBlock) return;
    ReleaseSides();
    freeSides = nullptr;
    MemFree(sideBlock);
    sideBlock = nullptr;
    sideCapacity = sidesInUse = 0;
}
