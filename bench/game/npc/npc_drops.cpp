// The NPC drops' frame: UpdateDrops of 256 blood drops (sprayed by 16 NPCs standing over the level, each
// drop flying under gravity and casting the segment of its step into the world) on the level of 10 082
// triangles, through the game's own ray path (decal world, physics ray, the kit's world), at 60 Hz. The
// drops that landed are sprayed again before each frame, so every frame steps 256, and that refill is timed
// with it. Against the same segments, frame by frame, in the rigid-body library's btCollisionWorld::rayTest
// (closest hit) on the same triangles; and the same segments through the game's ray path alone, which
// tells the rays' share of the frame from the drops' own work. Quiet and oversubscribed.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/ground_mesh.h"
#include "bench/kit_mesh_world.h"
#include "bench/malloc_count.h"
#include "bench/settings.h"
#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/memory/memlib.h"
#include "game/effects/decals/decal.h"
#include "game/effects/decals/decal_world.h"
#include "game/npc/drops/npc_drops.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr int kDrops = 256, kSprayers = 16;
constexpr float kStep = 1.0f / 60.0f;
// The frames of one cycle: the drops start afresh every kFrames frames, so that the frames of every
// cycle cast the same segments as the frames recorded once for the library's side.
constexpr int kFrames = 120;

// The level as the manager world behind the game's ray queries.
struct KitLevel : bench::KitMeshWorld {
    KitLevel() : KitMeshWorld(bench::Ground().vertices, bench::Ground().indices) {}
};

// The game's decal world as the drops meet it: its ray through the physics world.
class DropDecalWorld final : public CDecalWorld {
  public:
    bool CastRay(const DecalRay& decalRay, DecalHit& hit) override {
        return CastDecalRayThroughPhysics(decalRay, hit);
    }
};

// Drop n of a cycle: from NPC s's chest (a 4 x 4 block of NPCs 40 m apart), thrown out and up at a speed
// of 2 to 5 m/s, landing after some 0.5 to 1 s; it collides and leaves no decal (the decals' cost is theirs).
void Spray(CNpcDrop& drop, int n) {
    const int s = n % kSprayers;
    const float x = 60.0f + 40.0f * static_cast<float>(s % 4), z = 60.0f + 40.0f * static_cast<float>(s / 4);
    const float angle = 2.39996f * static_cast<float>(n);
    const float speed = 2.0f + 0.25f * static_cast<float>((n * 7) % 13);
    const float up = 0.5f + 0.4f * static_cast<float>(n % 5);
    drop.m_Position = {x + 0.3f * std::cos(angle), 1.6f + bench::GroundMesh::Height(x, z),
                       z + 0.3f * std::sin(angle), 1.0f};
    drop.m_Velocity = {speed * std::cos(angle), up, speed * std::sin(angle), 0.0f};
    drop.m_Gravity = -9.81f;
    drop.m_LifeTime = 3.0f;
    drop.m_Flags = CNpcDrop::kCollide;
}

// The object host the drops log through, bound once for the program.
struct Host {
    float frameTime = kStep;
    bool paused = false;
    oxLogChannel log{"bench", 1, 0, 0};
    Host() {
        g_MemoryLib.Init();
        BindObjectHost(&frameTime, &paused, &log);
    }
};

void BindHost() {
    static Host host;
}

struct Drops {
    Drops() {
        BindHost();
        SetDecalWorld(&decals);
        if (!CreateNpcDropPool(kDrops)) std::abort();
    }
    ~Drops() {
        ClearDrops(g_NpcDropList);
        g_NpcDropPool.Destroy();
        SetDecalWorld(nullptr);
    }
    Drops(const Drops&) = delete;
    Drops& operator=(const Drops&) = delete;

    // Frame f of the endless run: frame f % kFrames of a cycle.
    void Frame(int64_t f) {
        if (f % kFrames == 0) {
            ClearDrops(g_NpcDropList);
            sprayed = 0;
        }
        while (g_NpcDropList.count < kDrops)
            if (CNpcDrop* drop = AddDrop(g_NpcDropList)) {
                Spray(*drop, sprayed++);
            } else {
                std::abort();
            }
        UpdateDrops(g_NpcDropList, kStep);
    }

    KitLevel level;
    DropDecalWorld decals;
    int sprayed = 0;
};

// The segments the drops cast in each frame of a cycle, noted once.
const std::vector<std::vector<CPhysicsRay>>& Recorded() {
    static const std::vector<std::vector<CPhysicsRay>> frames = [] {
        std::vector<std::vector<CPhysicsRay>> rays(kFrames);
        Drops drops;
        for (int f = 0; f < kFrames; ++f) {
            drops.level.noted = &rays[static_cast<size_t>(f)];
            drops.Frame(f);
        }
        return rays;
    }();
    return frames;
}

int64_t RecordedRays(int64_t frames) {
    int64_t rays = 0;
    for (int64_t f = 0; f < frames; ++f)
        rays += static_cast<int64_t>(Recorded()[static_cast<size_t>(f % kFrames)].size());
    return rays;
}

void SetCounters(benchmark::State& state, int64_t rays, uint64_t mallocs) {
    const double frames = static_cast<double>(state.iterations());
    state.SetItemsProcessed(rays);
    state.counters["rays/frame"] = benchmark::Counter(static_cast<double>(rays) / frames);
    state.counters["allocs/frame"] = benchmark::Counter(static_cast<double>(mallocs) / frames);
    state.counters["ns/ray"] = benchmark::Counter(static_cast<double>(rays) / 1e9,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The library's world of the same triangles.
struct BulletLevel {
    BulletLevel() : dispatcher(&configuration), world(&dispatcher, &broadphase, &configuration) {
        const bench::GroundMesh& level = bench::Ground();
        for (const kit::Vector4& v : level.vertices)
            points.emplace_back(v.x, v.y, v.z);
        indices.assign(level.indices.begin(), level.indices.end());
        arrays = std::make_unique<btTriangleIndexVertexArray>(
            level.Triangles(), indices.data(), 3 * static_cast<int>(sizeof(int)),
            static_cast<int>(points.size()), &points[0].m_floats[0], static_cast<int>(sizeof(btVector3)));
        mesh = std::make_unique<btBvhTriangleMeshShape>(arrays.get(), true);
        object.setCollisionShape(mesh.get());
        world.addCollisionObject(&object);
        world.updateAabbs();
    }
    ~BulletLevel() { world.removeCollisionObject(&object); }
    BulletLevel(const BulletLevel&) = delete;
    BulletLevel& operator=(const BulletLevel&) = delete;

    // The closest hit's fraction of the segment, 1 for none.
    float Cast(const CPhysicsRay& ray) {
        const btVector3 from(ray.origin.x, ray.origin.y, ray.origin.z);
        const btVector3 to = from + btVector3(ray.direction.x, ray.direction.y, ray.direction.z) * ray.length;
        btCollisionWorld::ClosestRayResultCallback hit(from, to);
        world.rayTest(from, to, hit);
        return hit.hasHit() ? hit.m_closestHitFraction : 1.0f;
    }

    std::vector<btVector3> points;
    std::vector<int> indices;
    std::unique_ptr<btTriangleIndexVertexArray> arrays;
    std::unique_ptr<btBvhTriangleMeshShape> mesh;
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btCollisionWorld world;
    btCollisionObject object;
};

// Both sides must see the same level: every recorded segment hits in both or in neither, at the same
// fraction, and the drops do land (a run whose drops never met the ground would time no contact).
bool SameHits(benchmark::State& state) {
    // Recorded first: its own level, gone when the record is made, would take this one's place.
    const auto& frames = Recorded();
    KitLevel level;
    BulletLevel bullet;
    int64_t hits = 0, rays = 0, differ = 0;
    for (const auto& frame : frames)
        for (const CPhysicsRay& ray : frame) {
            CQueryResult result;
            const bool ours = ray.CastWithFilterFlags(&result, 15);
            const float theirs = bullet.Cast(ray);
            ++rays;
            hits += ours ? 1 : 0;
            if (ours != (theirs < 1.0f) || (ours && std::fabs(result.value - theirs) > 1e-3f)) ++differ;
        }
    if (rays < int64_t(kFrames) * kDrops) {
        state.SkipWithError("the drops cast fewer segments than one a drop each frame");
        return false;
    }
    if (hits == 0) {
        state.SkipWithError("no drop met the level");
        return false;
    }
    // A segment that grazes a triangle's edge may count on one side only.
    if (differ * 1000 > rays) {
        state.SkipWithError("the game's rays and the library's disagree on the level");
        return false;
    }
    return true;
}

void BM_UpdateDrops(benchmark::State& state) {
    Recorded();
    Drops drops;
    const int64_t castBefore = drops.level.cast;
    const uint64_t before = bench::MallocCount();
    int64_t f = 0;
    for (auto _ : state)
        drops.Frame(f++);
    const uint64_t mallocs = bench::MallocCount() - before;
    const int64_t rays = drops.level.cast - castBefore;
    if (rays != RecordedRays(f)) state.SkipWithError("the drops cast other segments than recorded");
    SetCounters(state, rays, mallocs);
}

// The recorded segments through the game's ray path alone (the drops' own path from the decal world on).
void BM_KitDropRays(benchmark::State& state) {
    const auto& frames = Recorded();
    KitLevel level;
    DropDecalWorld decals;
    int64_t f = 0, rays = 0;
    const uint64_t before = bench::MallocCount();
    for (auto _ : state) {
        for (const CPhysicsRay& ray : frames[static_cast<size_t>(f % kFrames)]) {
            DecalRay decalRay;
            decalRay.origin = ray.origin;
            decalRay.direction = ray.direction;
            decalRay.length = ray.length;
            decalRay.rayLayer = ray.layer;
            DecalHit hit;
            benchmark::DoNotOptimize(decals.CastRay(decalRay, hit));
        }
        rays += static_cast<int64_t>(frames[static_cast<size_t>(f++ % kFrames)].size());
    }
    SetCounters(state, rays, bench::MallocCount() - before);
}

void BM_BulletDropRays(benchmark::State& state) {
    if (!SameHits(state)) return;
    const auto& frames = Recorded();
    BulletLevel bullet;
    int64_t f = 0, rays = 0, hits = 0;
    const uint64_t before = bench::MallocCount();
    for (auto _ : state) {
        const auto& frame = frames[static_cast<size_t>(f++ % kFrames)];
        for (const CPhysicsRay& ray : frame)
            hits += bullet.Cast(ray) < 1.0f ? 1 : 0;
        rays += static_cast<int64_t>(frame.size());
    }
    SetCounters(state, rays, bench::MallocCount() - before);
    // The drops that land in a frame: the segments that meet the level.
    state.counters["hits/frame"] =
        benchmark::Counter(static_cast<double>(hits) / static_cast<double>(state.iterations()));
}

// Two cycles a run: both sides cast exactly the recorded segments.
BENCHMARK(BM_UpdateDrops)->Iterations(2 * kFrames)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_KitDropRays)->Iterations(2 * kFrames)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BulletDropRays)->Iterations(2 * kFrames)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_UpdateDrops", "BM_BulletDropRays"}, {"BM_KitDropRays", "BM_BulletDropRays"}},
                           {"rays/frame", "hits/frame", "ns/ray", "allocs/frame"});
    benchmark::Shutdown();
    return 0;
}
