// Fuzzes the portal world's readers: any data tree read as an occluder, a cell, a portal and a system, then
// wired into a one-cell world (the portal its door, the occluder standing beside it) and culled from inside
// and from outside. Polygons and hulls from data must stay within the walk's limits (128 points, 64 hull
// points); every value read must lie inside the input or in bank memory, and every plane taken from the
// arena must be given back.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/pool.h"
#include "fuzz/object_data_fuzz.h"
#include "game/objects/pooled_list.h"
#include "game/world/visibility/portals.h"

namespace {

bool Setup() {
    g_MemoryLib.Init();
    PointerNodePool().Create(256, sizeof(PooledListNode));
    return true;
}

void CullFrom(CPortalWorld& world, const Vec4& eye, const Vec4& forward) {
    alignas(16) uint8_t bytes[256];
    BumpBuffer buffer{bytes, sizeof(bytes), 0};
    const Vec4 z = Vec4NormalizedCopy(forward);
    const Vec4 up = {0, 1, 0, 0};
    const Vec4 x = Vec4NormalizedCopy(Vec3Cross(up, z));
    const Mat44 camera = {{x, Vec3Cross(z, x), z, eye}};
    ConvexVolume frustum;
    FrustumFromCamera(frustum, camera, 1.2f, 1.5f, buffer);
    CPortalLocation location;
    world.CullView(0, frustum, location, false);
    world.CullView(0, frustum, location, true);
    if (world.Arena().used != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    (void)ready;
    std::vector<uint8_t> image;
    zorva::fuzz::ArenaBanks banks;
    const oxXMBNode tree = zorva::fuzz::TreeOf(image, data, size);

    COccluder occluder;
    CPortalCell cell;
    CPortal portal;
    CPortalSystem system;
    occluder.Load(nullptr, tree);
    cell.Load(nullptr, tree);
    portal.Load(nullptr, tree);
    system.Load(nullptr, tree);
    portal.Bind();  // no bank: both sides are the outside until wired below
    if (portal.polygon.indexCount > kMaxPortalPoints) std::abort();
    if (occluder.hullVertexCount > kMaxOccluderPoints) std::abort();

    CPortalWorld world;
    CPortalWorld::Limits limits;
    limits.planes = 64;
    limits.instances = 4;
    limits.registrations = 8;
    if (!world.Create(limits)) return 0;
    CPortalCell* cells[1] = {&cell};
    CPortal* portals[1] = {&portal};
    portal.cell2 = &cell;
    cell.system = &system;
    cell.portals = portals;
    cell.portalCount = 1;
    system.cells = cells;
    system.cellCount = 1;
    system.outerPortals = portals;
    system.outerPortalCount = 1;
    world.AddSystem(system);
    world.AddOccluder(occluder);

    CSceneryInstance* inside = world.Allocate(nullptr, 0, 1, &cell);
    CSceneryInstance* outside = world.Allocate(nullptr, kSceneryMovable, 1, &cell);
    const Vec4 centre = {cell.sphere.centre.x, cell.sphere.centre.y, cell.sphere.centre.z, 1};
    const float r = std::isfinite(cell.sphere.radius) ? std::fabs(cell.sphere.radius) : 1.0f;
    if (inside) world.Place(*inside, {centre, 0.25f}, {centre, centre}, &cell);
    if (outside) world.SetBounds(*outside, {centre, r}, {centre, centre}, nullptr);

    CullFrom(world, centre, {0, 0, 1, 0});
    CullFrom(world, {centre.x + 5, centre.y + 1, centre.z + 5, 1}, {-1, -0.2f, -1, 0});

    for (CSceneryInstance* instance : {inside, outside})
        if (instance) {
            world.Release(*instance);
            world.Free(instance);
        }
    world.Destroy();
    for (PooledList& list : cell.lists)
        list.Clear();
    portal.Clear();
    cell.Clear();
    occluder.Clear();
    system.Clear();
    return 0;
}
