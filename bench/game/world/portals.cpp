// The portal cull of one view: 50 portal systems of 8 cells each (a row of rooms, each joined to the next
// and with a window to the outside, so that a room has three portals), 4096 instances in their rooms and
// around them, and 16 free-standing walls as occluders, seen by a camera standing outside. It is measured
// against the plain alternative, a sphere-frustum test of every instance. The counters give the arena's
// high-water mark in bytes and the number of instances each marks visible. Then the main submission:
// 4096 instances of which a tenth are visible. Quiet and oversubscribed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "bench/settings.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/pool.h"
#include "game/objects/pooled_list.h"
#include "game/world/visibility/portals.h"
#include "game/world/visibility/scenery_manager.h"

namespace {

// A single static Scene is built on first use and shared by the two visibility benchmarks, which
// both write the visible flags of the same instances; the submission benchmark has a pool of its
// own. The constructor goes in dependency order: memory and node pool, world, rooms with their
// portals, occluders, instances, and last the camera's frustum. Cells, portals and hulls are
// linked by raw pointers into the Scene's own containers, so their addresses must not change after
// they are linked.
constexpr int kSystems = 50;
constexpr int kCells = 8;
constexpr int kInstances = 4096;
constexpr int kOccluders = 16;

Vec4 P(float x, float y, float z) {
    return {x, y, z, 1};
}

// Returns the index loop wound so that its plane normal points along out. A normal on the wrong
// side is turned by reversing the loop, {0, 1, 2, 3} to {3, 2, 1, 0}, which keeps the same
// polygon. The first three indices must not lie on one line.
std::vector<uint32_t> Oriented(const Vec4* v, std::vector<uint32_t> idx, const Vec4& out) {
    const Plane p = PlaneFromTriangle(v[idx[0]], v[idx[1]], v[idx[2]]);
    if (p.nx * out.x + p.ny * out.y + p.nz * out.z < 0) std::reverse(idx.begin(), idx.end());
    return idx;
}

struct Scene {
    Scene() {
        g_MemoryLib.Init();
        PointerNodePool().Create(20000, sizeof(PooledListNode));
        CPortalWorld::Limits limits;
        // One slot for each instance allocated below.
        limits.instances = kInstances;
        world.Create(limits);
        uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 214013u + 2531011u;
            return float((seed >> 16) & 0x7FFF) / 32767.0f;
        };
        // Systems in a 10 x 5 grid, each a row of rooms along x.
        for (int s = 0; s < kSystems; ++s) {
            // System 13 is in column 3 of row 1, so it starts at x = 3 * 40 - 200 = -80 and z =
            // 50. Its rooms span 32 units of x, which leaves a gap of 8 before the next system.
            const float x0 = float(s % 10) * 40.0f - 200.0f, z0 = float(s / 10) * 30.0f + 20.0f;
            std::vector<CPortalCell*> members;
            std::vector<CPortal*> doors;
            for (int c = 0; c < kCells; ++c)
                members.push_back(
                    Cell(P(x0 + 4.0f * float(c), 0, z0), P(x0 + 4.0f * float(c + 1), 3, z0 + 4)));
            for (int c = 0; c < kCells; ++c) {
                // Doors exist only between neighbours, so a system has 7 doors and 8 windows. The
                // two end rooms have two portals instead of three. A door's cell1 is the room at
                // lower x, hence the direction -x.
                const float x = x0 + 4.0f * float(c);
                if (c + 1 < kCells)
                    doors.push_back(Door({P(x + 4, 0, z0 + 1.5f), P(x + 4, 2, z0 + 1.5f),
                                          P(x + 4, 2, z0 + 2.5f), P(x + 4, 0, z0 + 2.5f)},
                                         members[size_t(c)], members[size_t(c + 1)], {-1, 0, 0, 0}));
                // A window in the wall that faces the camera (z = z0), leading outside.
                doors.push_back(Door({P(x + 1, 1, z0), P(x + 3, 1, z0), P(x + 3, 2, z0), P(x + 1, 2, z0)},
                                     nullptr, members[size_t(c)], {0, 0, -1, 0}));
            }
            System(members, doors);
        }
        for (int i = 0; i < kOccluders; ++i) {
            const float x = next() * 400.0f - 200.0f, z = next() * 150.0f + 10.0f;
            Occluder(P(x, 0, z), P(x + 6, 4, z + 0.5f));
        }
        for (int i = 0; i < kInstances; ++i) {
            // Each 40th instance, 103 in all, gets no cell and is scattered over the grid. Because
            // 400 cells is a multiple of 40, cells 0, 40, 80 and so on up to 360 receive no
            // instance; the others get 10 or 11.
            const bool placed = i % 40 != 0;
            CPortalCell* cell = placed ? cells[size_t(i) % cells.size()] : nullptr;
            const Vec4 c = cell ? cell->sphere.centre : P(next() * 400.0f - 200.0f, 0.5f, next() * 150.0f);
            CSceneryInstance* instance = world.Allocate(nullptr, 0, 1, this);
            // The offset of at most 0.5 plus the radius 0.4 stays well within the 2 units from a
            // room's centre to its walls, so a placed instance never crosses into the next room.
            const Sphere sphere = {{c.x + next() - 0.5f, 0.5f, c.z + next() - 0.5f, 1}, 0.4f};
            const Aabb box = {Vec4SubXYZ(sphere.centre, {0.4f, 0.4f, 0.4f, 0}),
                              Vec4AddXYZ(sphere.centre, {0.4f, 0.4f, 0.4f, 0})};
            world.Place(*instance, sphere, box, cell);
            instances.push_back(instance);
        }
        // The camera outside, in front of the grid, looking across it.
        const Vec4 z = Vec4NormalizedCopy({0.2f, -0.1f, 1, 0});
        // x is normalised because the up vector is not perpendicular to the tilted z. The cross
        // product of the two perpendicular unit vectors z and x then has unit length by itself.
        const Vec4 x = Vec4NormalizedCopy(Vec3Cross({0, 1, 0, 0}, z));
        const Mat44 camera = {{x, Vec3Cross(z, x), z, P(-20, 5, 0)}};
        FrustumFromCamera(frustum, camera, 1.2f, 1.7777f, frustumBuffer);
    }

    // Builds a box room as a convex mesh and records it in cells. Its system and portal list stay
    // unset until System links them.
    CPortalCell* Cell(const Vec4& min, const Vec4& max) {
        CPortalCell& cell = cellStore.emplace_back();
        std::vector<float>& fv = floats.emplace_back();
        Vec4 v[8];
        for (uint32_t i = 0; i < 8; ++i) {
            // The bits of i choose the corner: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5
            // (binary 101) is at max x, min y, max z. The face lists below rely on this numbering:
            // the first holds the four corners with bit 0 clear, the min x side.
            v[i] = P(i & 1 ? max.x : min.x, i & 2 ? max.y : min.y, i & 4 ? max.z : min.z);
            fv.insert(fv.end(), {v[i].x, v[i].y, v[i].z, 1.0f});
        }
        static const std::vector<uint32_t> faces[6] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                                       {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
        static const Vec4 out[6] = {{-1, 0, 0, 0}, {1, 0, 0, 0},  {0, -1, 0, 0},
                                    {0, 1, 0, 0},  {0, 0, -1, 0}, {0, 0, 1, 0}};
        std::vector<ConvexFace>& faceList = faceStore.emplace_back();
        for (int f = 0; f < 6; ++f) {
            std::vector<uint32_t>& w = words.emplace_back(Oriented(v, faces[f], out[f]));
            faceList.push_back({4, 4, reinterpret_cast<const uint8_t*>(w.data())});
        }
        ConvexShape& shape = shapes.emplace_back();
        shape.vertexCount = shape.vertexCapacity = 8;
        shape.vertices = reinterpret_cast<const uint8_t*>(fv.data());
        shape.faceCount = shape.faceCapacity = 6;
        // Taken after all six faces are in, since a push_back could move the array.
        shape.faces = faceList.data();
        cell.meshes = &shape;
        cell.meshCount = 1;
        const BoundingSphere s = AabbToBoundingSphere({min, max});
        cell.sphere = {s.centre, s.radius, s.radius * s.radius};
        cells.push_back(&cell);
        return &cell;
    }

    // Makes a portal between two cells, where a null cell stands for the outside. The polygon is
    // wound so that its normal points toward cell1, and the plane is taken from the reordered
    // indices so that both agree.
    CPortal* Door(std::vector<Vec4> pts, CPortalCell* cell1, CPortalCell* cell2, const Vec4& towardCell1) {
        CPortal& portal = portalStore.emplace_back();
        std::vector<Vec4>& v = points.emplace_back(std::move(pts));
        std::vector<uint32_t>& idx = words.emplace_back(Oriented(v.data(), {0, 1, 2, 3}, towardCell1));
        portal.polygon = {v.data(), idx.data(), 4, 4};
        portal.plane = PlaneFromTriangle(v[idx[0]], v[idx[1]], v[idx[2]]);
        portal.valid = 1;
        portal.cell1 = cell1;
        portal.cell2 = cell2;
        const Vec4 c = Vec4Scale(Vec4AddXYZ(Vec4AddXYZ(v[0], v[1]), Vec4AddXYZ(v[2], v[3])), 0.25f);
        const Vec4 d = Vec4SubXYZ(v[2], c);
        // One corner is enough for the radius, since the corners of a rectangle are equally far
        // from its centre. The 1 x 2 doors and the 2 x 1 windows both give sqrt(0.25 + 1), about
        // 1.118.
        const float r = SqrtF(Vec4DotXYZ(d, d));
        portal.sphere = {c, r, r * r};
        return &portal;
    }

    // Links finished cells and doors into one system and adds it to the world. Both lists must be
    // complete, because the portal lists are worked out from them here.
    void System(const std::vector<CPortalCell*>& members, const std::vector<CPortal*>& doors) {
        CPortalSystem& system = systemStore.emplace_back();
        std::vector<CPortalCell*>& cellArray = cellArrays.emplace_back(members);
        system.cells = cellArray.data();
        system.cellCount = uint32_t(cellArray.size());
        // Starts inside out, so that the first point added sets both ends.
        Aabb box = {{1e9f, 1e9f, 1e9f, 1}, {-1e9f, -1e9f, -1e9f, 1}};
        for (CPortalCell* cell : members) {
            cell->system = &system;
            ExtendAabb(box, cell->meshes->FaceVertex(cell->meshes->faces[0], 0));
            ExtendAabb(box, cell->meshes->FaceVertex(cell->meshes->faces[1], 2));
        }
        system.box = box;
        const BoundingSphere s = AabbToBoundingSphere(box);
        system.sphere = {s.centre, s.radius, s.radius * s.radius};
        // This reference stays good while the loop adds more lists, because a deque does not move
        // its elements when it grows at the end. In a vector it could dangle.
        std::vector<CPortal*>& outer = portalArrays.emplace_back();
        for (CPortalCell* cell : members) {
            std::vector<CPortal*>& list = portalArrays.emplace_back();
            for (CPortal* p : doors)
                if (p->cell1 == cell || p->cell2 == cell) list.push_back(p);
            // A door lands in the lists of both its rooms; a window lands in one room's list and
            // in the outer list.
            cell->portals = list.data();
            cell->portalCount = uint32_t(list.size());
        }
        for (CPortal* p : doors)
            if (!p->cell1 || !p->cell2) outer.push_back(p);
        system.outerPortals = outer.data();
        system.outerPortalCount = uint32_t(outer.size());
        world.AddSystem(system);
    }

    // Builds a wall as a box hull with the corner numbering that Cell uses. The corners are
    // complete before their address is taken.
    void Occluder(const Vec4& min, const Vec4& max) {
        COccluder& o = occluderStore.emplace_back();
        std::vector<Vec4>& v = points.emplace_back();
        for (uint32_t i = 0; i < 8; ++i)
            v.push_back(P(i & 1 ? max.x : min.x, i & 2 ? max.y : min.y, i & 4 ? max.z : min.z));
        static const std::vector<uint32_t> faces[6] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                                       {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
        static const Vec4 out[6] = {{-1, 0, 0, 0}, {1, 0, 0, 0},  {0, -1, 0, 0},
                                    {0, 1, 0, 0},  {0, 0, -1, 0}, {0, 0, 1, 0}};
        std::vector<MeshFace>& meshFaces = meshFaceStore.emplace_back();
        for (int f = 0; f < 6; ++f)
            meshFaces.push_back({4, words.emplace_back(Oriented(v.data(), faces[f], out[f])).data()});
        o.hullVertices = v.data();
        o.hullVertexCount = 8;
        o.hullFaces = meshFaces.data();
        o.hullFaceCount = 6;
        const BoundingSphere s = AabbToBoundingSphere({min, max});
        o.sphere = {s.centre, s.radius, s.radius * s.radius};
        // Larger than the distance from the camera to any of these walls, which is at most about
        // 280.
        o.activationDistance = 500.0f;
        world.AddOccluder(o);
    }

    uint32_t Visible() const {
        uint32_t n = 0;
        // Counts by the lowest bit only, so other bits set in visible do not change the result.
        for (const CSceneryInstance* i : instances)
            n += i->visible & 1;
        return n;
    }

    CPortalWorld world;
    // Deques, because cells, portals, meshes and systems point at one another's elements and data
    // while more are still being added.
    std::deque<CPortalCell> cellStore;
    std::deque<CPortal> portalStore;
    std::deque<CPortalSystem> systemStore;
    std::deque<COccluder> occluderStore;
    std::deque<std::vector<float>> floats;
    std::deque<std::vector<uint32_t>> words;
    std::deque<std::vector<ConvexFace>> faceStore;
    std::deque<std::vector<MeshFace>> meshFaceStore;
    std::deque<std::vector<Vec4>> points;
    std::deque<ConvexShape> shapes;
    std::deque<std::vector<CPortalCell*>> cellArrays;
    std::deque<std::vector<CPortal*>> portalArrays;
    std::vector<CPortalCell*> cells;
    std::vector<CSceneryInstance*> instances;
    alignas(16) uint8_t frustumBytes[256] = {};
    // Declared after frustumBytes, whose address it takes. It also points into the Scene itself,
    // so a copied Scene would still refer to the old bytes.
    BumpBuffer frustumBuffer{frustumBytes, sizeof(frustumBytes), 0};
    ConvexVolume frustum;
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void BM_PortalCullView(benchmark::State& state) {
    Scene& scene = TheScene();
    for (auto _ : state) {
        // A fresh location in each pass, so nothing found by the previous cull is carried over in
        // it.
        CPortalLocation location;
        scene.world.CullView(0, scene.frustum, location, false);
        benchmark::ClobberMemory();
    }
    // Read after the loop, so the flags counted are those of the last cull, before another
    // benchmark overwrites them.
    state.counters["arena_bytes"] = double(scene.world.ArenaHighWater());
    state.counters["visible"] = double(scene.Visible());
    state.SetItemsProcessed(int64_t(state.iterations()) * kInstances);
}

void BM_SphereFrustumEveryInstance(benchmark::State& state) {
    Scene& scene = TheScene();
    uint32_t visible = 0;
    for (auto _ : state) {
        // Reset in each pass, so that the counter reports one pass and not the sum of all
        // iterations.
        visible = 0;
        for (CSceneryInstance* i : scene.instances) {
            const bool in = SphereInsideConvex(scene.frustum, i->sphere.centre, i->sphere.radius);
            i->visible = in ? 1 : 0;
            visible += in;
        }
        benchmark::DoNotOptimize(visible);
    }
    state.counters["arena_bytes"] = 0;
    state.counters["visible"] = double(visible);
    state.SetItemsProcessed(int64_t(state.iterations()) * kInstances);
}

void BM_SubmitMainTenthVisible(benchmark::State& state) {
    std::vector<CSceneryInstance> pool(kInstances);
    for (size_t i = 0; i < pool.size(); ++i) {
        pool[i].cullMode = 1;
        // Indices 0, 10, ... 4090 are visible: 410 of 4096, spread evenly through the pool.
        pool[i].visible = i % 10 == 0 ? 1 : 0;
    }
    for (auto _ : state) {
        uint32_t drawn = 0;
        for (CSceneryInstance& i : pool) {
            // Done inside the timed loop, so the cost of this store is part of the result.
            i.submitted = 0;  // as a cull leaves it
            drawn += SubmitMain(i) ? 1 : 0;
        }
        benchmark::DoNotOptimize(drawn);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kInstances);
}

BENCHMARK(BM_PortalCullView)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SphereFrustumEveryInstance)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SubmitMainTenthVisible)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_PortalCullView", "BM_SphereFrustumEveryInstance"}});
    benchmark::Shutdown();
    return 0;
}
