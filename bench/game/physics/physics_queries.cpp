// The game's ray queries against the rigid-body library's own ray test: closest-hit rays and filtered rays
// (every hit, sorted, the first accepted) through a block of 1000 boxes; the height-map sector's cell walk
// against the library's height-field terrain on the same 256 x 256 grid; a box's collision spheres
// against a sector with the cell cache and without it; and the probes of a hanging hero's frame on a level of
// 10,000 triangles (four single-hand ledge probes, and the two-hand probe with the fit test of his hanging
// body) against the same rays in the library's ray test. Quiet and oversubscribed.
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bench/bullet_box_scene.h"
#include "bench/kit_box_scene.h"
#include "bench/kit_mesh_world.h"
#include "bench/settings.h"
#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/queries/phys_query.h"
#include "game/hero/locomotion/hero_ledge_probe.h"
#include "game/physics/manager/height_map_collision.h"

namespace {

constexpr int kBoxes = 1000;
constexpr int kSamples = CHeightMapSectorData::kSamples;

// The ray of iteration n: down through the block, between and through the box columns.
void RayOf(int n, float& x, float& z) {
    x = 0.37f * static_cast<float>(n % 31);
    z = 0.41f * static_cast<float>((n / 31) % 29);
}

// The kit's box block as the manager world that the queries read.
struct KitBoxes : KitBoxScene {
    KitBoxes() : KitBoxScene(kBoxes, false) { oxPhysController::SetManagerWorld(world); }
    ~KitBoxes() { oxPhysController::SetManagerWorld(nullptr); }
};

struct BulletBoxes : BulletBoxScene {
    BulletBoxes() : BulletBoxScene(kBoxes, btVector3(100, 1, 100), btVector3(0, -1, 0), BlockBoxPosition) {
        world.updateAabbs();
        world.computeOverlappingPairs();
    }
};

// Rays down through the box block, through the filter when one is given.
void RunKitRays(benchmark::State& state, const CPhysicsHitFilter* filter) {
    KitBoxes scene;
    int n = 0;
    CQueryResult result;
    for (auto _ : state) {
        CPhysicsRay ray;
        float x, z;
        RayOf(n++, x, z);
        ray.origin = {x, 20, z, 1};
        ray.direction = {0, -1, 0, 0};
        ray.length = 25;
        benchmark::DoNotOptimize(PhysRayCast(ray, &result, filter));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_QueryClosestRays(benchmark::State& state) {
    RunKitRays(state, nullptr);
}

void BM_BulletClosestRays(benchmark::State& state) {
    BulletBoxes scene;
    int n = 0;
    for (auto _ : state) {
        float x, z;
        RayOf(n++, x, z);
        btCollisionWorld::ClosestRayResultCallback hit(btVector3(x, 20, z), btVector3(x, -5, z));
        scene.world.rayTest(hit.m_rayFromWorld, hit.m_rayToWorld, hit);
        benchmark::DoNotOptimize(hit.m_closestHitFraction);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Filtered: static world bodies only, so the ray crosses every box of its column to reach the ground.
void BM_QueryFilteredRays(benchmark::State& state) {
    const CPhysicsFlagFilter filter(kPhysFilterStatic);
    RunKitRays(state, &filter);
}

// The library's nearest equivalent: every hit, sorted, the first on a fixed body.
void BM_BulletAllHitsRays(benchmark::State& state) {
    BulletBoxes scene;
    int n = 0;
    std::vector<int> order;
    for (auto _ : state) {
        float x, z;
        RayOf(n++, x, z);
        btCollisionWorld::AllHitsRayResultCallback hits(btVector3(x, 20, z), btVector3(x, -5, z));
        scene.world.rayTest(hits.m_rayFromWorld, hits.m_rayToWorld, hits);
        order.resize(static_cast<size_t>(hits.m_hitFractions.size()));
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = static_cast<int>(i);
        std::sort(order.begin(), order.end(),
                  [&](int a, int b) { return hits.m_hitFractions[a] < hits.m_hitFractions[b]; });
        float found = 1;
        for (int i : order)
            if (hits.m_collisionObjects[i]->isStaticObject()) {
                found = hits.m_hitFractions[i];
                break;
            }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// ---- Terrain ------------------------------------------------------------------------------------------

float TerrainHeight(int i, int j) {
    return 3.0f * std::sin(static_cast<float>(i) * 0.07f) + 2.0f * std::cos(static_cast<float>(j) * 0.05f);
}

struct Terrain {
    Terrain() : halves(kSamples * kSamples), floats(kSamples * kSamples) {
        for (int j = 0; j < kSamples; ++j)
            for (int i = 0; i < kSamples; ++i) {
                const uint16_t h = FloatToHalfFast(TerrainHeight(i, j));
                halves[static_cast<size_t>(j * kSamples + i)] = h;
                floats[static_cast<size_t>(j * kSamples + i)] = HalfToFloat(h);
            }
        data.samples = halves.data();
        data.min = {0, -5, 0, 1};
        data.max = {256, 5, 256, 1};
        shape.Bind(&data, 2.0f);
    }
    std::vector<uint16_t> halves;
    std::vector<float> floats;
    CHeightMapSectorData data;
    CHeightMapSectorShape shape;
};

// A slanted ray of iteration n over the terrain: 20 m long, 8 m of fall.
void TerrainRay(int n, btVector3& from, btVector3& to) {
    const float x = 20.0f + static_cast<float>((n * 37) % 200),
                z = 20.0f + static_cast<float>((n * 53) % 200);
    from = btVector3(x, 6, z);
    to = btVector3(x + 16, -6, z + 12);
}

void BM_SectorRays(benchmark::State& state) {
    Terrain terrain;
    kit::World* world = kit::World::Create(kit::WorldInfo{});
    kit::BodyInfo info;
    info.shape = terrain.shape.KitShape();
    info.motionType = kit::kMotionFixed;
    info.mass = 0;
    kit::Body* body = kit::Body::Create(info);
    world->AddBody(body);
    int n = 0;
    for (auto _ : state) {
        btVector3 from, to;
        TerrainRay(n++, from, to);
        kit::ClosestRayCollector hit;
        world->CastRay({{from.x(), from.y(), from.z(), 1}, {to.x(), to.y(), to.z(), 1}, 0}, hit);
        benchmark::DoNotOptimize(hit.hit.fraction);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    world->RemoveBody(body);
    body->RemoveReference();
    world->RemoveReference();
}

void BM_BulletHeightfieldRays(benchmark::State& state) {
    Terrain terrain;
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    btHeightfieldTerrainShape field(kSamples, kSamples, terrain.floats.data(), 1.0f, -5.0f, 5.0f, 1,
                                    PHY_FLOAT, false);
    btCollisionObject object;
    object.setCollisionShape(&field);
    // The library centres the field on its bounds: move it so that sample (0, 0) is at the origin.
    object.getWorldTransform().setOrigin(btVector3(128, 0, 128));
    world.addCollisionObject(&object);
    world.updateAabbs();
    int n = 0;
    for (auto _ : state) {
        btVector3 from, to;
        TerrainRay(n++, from, to);
        btCollisionWorld::ClosestRayResultCallback hit(from, to);
        world.rayTest(from, to, hit);
        benchmark::DoNotOptimize(hit.m_closestHitFraction);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    world.removeCollisionObject(&object);
}

// The eight corner spheres of a 1 m box resting on the terrain and sliding along x a few cm a step.
void SphereSector(benchmark::State& state, bool cached) {
    Terrain terrain;
    kit::Shape* box = kit::CreateBox({0.5f, 0.5f, 0.5f, 0}, 0);
    void* cache = cached ? terrain.shape.CreatePairState({50, -5, 50, 1}, {51, 5, 51, 1}) : nullptr;
    std::vector<kit::Vector4> spheres;
    kit::Vector4 out[8];
    int n = 0;
    for (auto _ : state) {
        const float x = 50.0f + 0.03f * static_cast<float>(n++ % 4000);
        const float y = TerrainHeight(static_cast<int>(x), 50) + 0.45f;
        spheres.clear();
        kit::GetCollisionSpheres(*box, kit::Transform::Translation(x, y, 50.5f), spheres);
        terrain.shape.CollideSpheres(spheres.data(), static_cast<int>(spheres.size()), 0.05f, out, cache);
        benchmark::DoNotOptimize(out[0].w);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    if (cache) terrain.shape.DestroyPairState(cache);
    box->RemoveReference();
}

void BM_SphereSectorCached(benchmark::State& state) {
    SphereSector(state, true);
}

void BM_SphereSectorUncached(benchmark::State& state) {
    SphereSector(state, false);
}

// ---- The hanging frame -------------------------------------------------------------------------------

// The level: a ground grid of 70 x 71 cells (9,940 triangles) and a wall of 12 from x -10 to 10, its face
// at z 0.5 looking toward -z, its top at 2.3: 9,952 triangles in one mesh.
struct LevelMesh {
    LevelMesh() {
        constexpr int kCellsX = 70, kCellsZ = 71;
        for (int j = 0; j <= kCellsZ; ++j)
            for (int i = 0; i <= kCellsX; ++i)
                vertices.push_back({-35.0f + static_cast<float>(i), 0.0f, -35.0f + static_cast<float>(j), 0});
        for (int j = 0; j < kCellsZ; ++j)
            for (int i = 0; i < kCellsX; ++i) {
                const uint32_t a = static_cast<uint32_t>(j * (kCellsX + 1) + i), b = a + 1,
                               c = a + kCellsX + 1, d = c + 1;
                indices.insert(indices.end(), {a, c, b, b, c, d});
            }
        const uint32_t base = static_cast<uint32_t>(vertices.size());
        for (int k = 0; k < 8; ++k)
            vertices.push_back({k & 1 ? 10.0f : -10.0f, k & 2 ? 2.3f : 0.0f, k & 4 ? 1.0f : 0.5f, 0});
        const uint32_t box[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                  2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
        for (uint32_t i : box)
            indices.push_back(base + i);
    }
    int Triangles() const { return static_cast<int>(indices.size() / 3); }
    std::vector<kit::Vector4> vertices;
    std::vector<uint32_t> indices;
};

// The level as the manager world, behind the game's ray queries, with the hanging hero's capsule.
struct LevelHolder {
    LevelMesh level;
};
struct KitLevel : LevelHolder, bench::KitMeshWorld {
    KitLevel() : KitMeshWorld(level.vertices, level.indices) {
        capsule = kit::CreateCapsule({0, 0.5f, 0, 0}, {0, -0.5f, 0, 0}, 0.3f);
        hero.Shape = capsule;
        hero.ShapeRaise = 0.9f;
    }
    ~KitLevel() override { capsule->RemoveReference(); }
    KitLevel(const KitLevel&) = delete;
    KitLevel& operator=(const KitLevel&) = delete;

    kit::Shape* capsule = nullptr;
    CLedgeProbeBody hero;
};

// Where the hanging hero is in frame n: under the ledge, moving along it over 4 m.
constexpr int kHangPlaces = 400;
Vec4 HangingAt(int n) {
    return {-2.0f + 0.01f * static_cast<float>(n % kHangPlaces), 0.0f, 0.0f, 1.0f};
}
constexpr Vec4 kToLedge = {0, 0, 1, 0};

bool HandProbe(const KitLevel& level, const Vec4& at, float side, GripCandidate& out) {
    LedgeProbeRequest request =
        MakeLedgeProbeRequest({at.x + side, at.y, at.z, 1}, kToLedge, &level.hero, 60.0f);
    return ProbeLedge(request, &out);
}

// Four single-hand probes, both hands at both of their places.
int FourHandProbes(const KitLevel& level, const Vec4& at) {
    GripCandidate c;
    int found = 0;
    for (float side : {0.4f, 0.46f, -0.4f, -0.46f})
        found += HandProbe(level, at, side, c) ? 1 : 0;
    return found;
}

// The hanging frame's two-hand probe: each hand at its place, or a little further out when that fails,
// then the hero's shape placed where he hangs under the pair's midpoint.
bool PairProbe(const KitLevel& level, const Vec4& at) {
    GripCandidate left, right;
    const bool l = HandProbe(level, at, 0.4f, left) || HandProbe(level, at, 0.46f, left);
    const bool r = HandProbe(level, at, -0.4f, right) || HandProbe(level, at, -0.46f, right);
    if (!l || !r) return false;
    const Vec4 n = ledge::Normalized3(Vec4Add(left.WallNormal, right.WallNormal));
    Vec4 hang = ledge::Along({(left.Point.x + right.Point.x) * 0.5f, (left.Point.y + right.Point.y) * 0.5f,
                              (left.Point.z + right.Point.z) * 0.5f, 1},
                             n, 0.5f);
    hang.y -= kLedgeHangDepth;
    return !HeroShapeBlocked(level.hero, hang, hang, kLedgeFilterGroup);
}

void BM_HangingHandProbes(benchmark::State& state) {
    KitLevel level;
    int n = 0, found = 0;
    for (auto _ : state)
        found += FourHandProbes(level, HangingAt(n++));
    if (found != 4 * n) state.SkipWithError("a hand probe missed the ledge");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_HangingPairProbe(benchmark::State& state) {
    KitLevel level;
    int n = 0, fits = 0;
    for (auto _ : state)
        fits += PairProbe(level, HangingAt(n++)) ? 1 : 0;
    if (fits != n) state.SkipWithError("the pair probe refused the ledge");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The rays the probes cast at each place, noted once.
std::vector<std::vector<CPhysicsRay>> NotedRays(bool pair) {
    KitLevel level;
    std::vector<std::vector<CPhysicsRay>> rays(kHangPlaces);
    for (int n = 0; n < kHangPlaces; ++n) {
        level.noted = &rays[static_cast<size_t>(n)];
        if (pair)
            PairProbe(level, HangingAt(n));
        else
            FourHandProbes(level, HangingAt(n));
    }
    return rays;
}

// The same rays, closest hit, through the library's ray test on the same triangles.
void BulletHangingRays(benchmark::State& state, bool pair) {
    const std::vector<std::vector<CPhysicsRay>> rays = NotedRays(pair);
    LevelMesh level;
    std::vector<btVector3> points;
    for (const kit::Vector4& v : level.vertices)
        points.emplace_back(v.x, v.y, v.z);
    btTriangleIndexVertexArray arrays(level.Triangles(), reinterpret_cast<int*>(level.indices.data()),
                                      3 * sizeof(int), static_cast<int>(points.size()),
                                      &points[0].m_floats[0], sizeof(btVector3));
    btBvhTriangleMeshShape mesh(&arrays, true);
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    btCollisionObject object;
    object.setCollisionShape(&mesh);
    world.addCollisionObject(&object);
    world.updateAabbs();
    int n = 0;
    size_t cast = 0;
    for (auto _ : state) {
        for (const CPhysicsRay& ray : rays[static_cast<size_t>(n++ % kHangPlaces)]) {
            const btVector3 from(ray.origin.x, ray.origin.y, ray.origin.z);
            const btVector3 to =
                from + btVector3(ray.direction.x, ray.direction.y, ray.direction.z) * ray.length;
            btCollisionWorld::ClosestRayResultCallback hit(from, to);
            world.rayTest(from, to, hit);
            benchmark::DoNotOptimize(hit.m_closestHitFraction);
            ++cast;
        }
    }
    state.counters["rays"] = static_cast<double>(cast) / static_cast<double>(std::max(n, 1));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    world.removeCollisionObject(&object);
}

void BM_BulletHandProbeRays(benchmark::State& state) {
    BulletHangingRays(state, false);
}

void BM_BulletPairProbeRays(benchmark::State& state) {
    BulletHangingRays(state, true);
}

BENCHMARK(BM_QueryClosestRays)->UseRealTime();
BENCHMARK(BM_BulletClosestRays)->UseRealTime();
BENCHMARK(BM_QueryFilteredRays)->UseRealTime();
BENCHMARK(BM_BulletAllHitsRays)->UseRealTime();
BENCHMARK(BM_SectorRays)->UseRealTime();
BENCHMARK(BM_BulletHeightfieldRays)->UseRealTime();
BENCHMARK(BM_SphereSectorCached)->UseRealTime();
BENCHMARK(BM_SphereSectorUncached)->UseRealTime();
BENCHMARK(BM_HangingHandProbes)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BulletHandProbeRays)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HangingPairProbe)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BulletPairProbeRays)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_QueryClosestRays", "BM_BulletClosestRays"},
                            {"BM_QueryFilteredRays", "BM_BulletAllHitsRays"},
                            {"BM_SectorRays", "BM_BulletHeightfieldRays"},
                            {"BM_SphereSectorCached", "BM_SphereSectorUncached"},
                            {"BM_HangingHandProbes", "BM_BulletHandProbeRays"},
                            {"BM_HangingPairProbe", "BM_BulletPairProbeRays"}});
    benchmark::Shutdown();
    return 0;
}
