// The physics kit against the rigid-body library driven directly: a world step of 1000 boxes falling onto
// a ground and settling, and closest-hit rays through a field of 1000 boxes; and the event queue's
// appends from 4 threads against a std::mutex + std::vector. Quiet and oversubscribed.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <mutex>
#include <vector>

#include "bench/bullet_box_scene.h"
#include "bench/kit_box_scene.h"
#include "bench/settings.h"
#include "compat/physics/kit.h"
#include "engine/physics/kit/phys_events.h"

namespace {

// Times paired workloads, one side on the kit and one on the standard tool, with equal inputs so
// that the rates can be compared. The step and ray benchmarks each build their own scene before
// the timed loop, so construction is not measured. The append benchmarks instead share one global
// queue, or one global vector and mutex, among their threads, because contention is what they
// measure. The main function hands the pairs to the shared settings runner by name.
constexpr int kBoxes = 1000;
constexpr float kStep = 1.0f / 60.0f;

struct KitScene : KitBoxScene {
    KitScene() : KitBoxScene(kBoxes, true) {}
};

struct BulletScene : BulletBoxScene {
    BulletScene() : BulletBoxScene(kBoxes, btVector3(100, 1, 100), btVector3(0, -1, 0), BlockBoxPosition) {}
};

// Steps of a scene that has had a second to settle into its contacts.
void BM_KitWorldStep(benchmark::State& state) {
    KitScene scene;
    for (int i = 0; i < 60; ++i)
        scene.world->Step(kStep);
    for (auto _ : state)
        scene.world->Step(kStep);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_BulletWorldStep(benchmark::State& state) {
    BulletScene scene;
    // Zero substeps makes the library advance by exactly the time passed in, one solver step per
    // call, with no accumulator or interpolation. That matches the single kit step per iteration.
    for (int i = 0; i < 60; ++i)
        scene.world.stepSimulation(kStep, 0, kStep);
    for (auto _ : state)
        scene.world.stepSimulation(kStep, 0, kStep);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Downward rays over the block, one per box column and in between.
void BM_KitRays(benchmark::State& state) {
    KitScene scene;
    int n = 0;
    for (auto _ : state) {
        // The grid has 31 by 29 points, so the pattern repeats after 899 rays. For n = 32, x is
        // 0.37 and z is 0.41; the largest values are 11.1 and 11.48.
        const float x = 0.37f * static_cast<float>(n % 31), z = 0.41f * static_cast<float>((n / 31) % 29);
        kit::RayInput ray;
        ray.from = {x, 20, z, 1};
        ray.to = {x, -5, z, 1};
        kit::ClosestRayCollector hit;
        scene.world->CastRay(ray, hit);
        benchmark::DoNotOptimize(hit.hit.fraction);
        ++n;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_BulletRays(benchmark::State& state) {
    BulletScene scene;
    // No step runs in this benchmark, so the bounds the ray test searches are refreshed by hand
    // before timing.
    scene.world.updateAabbs();
    scene.world.computeOverlappingPairs();
    int n = 0;
    for (auto _ : state) {
        const float x = 0.37f * static_cast<float>(n % 31), z = 0.41f * static_cast<float>((n / 31) % 29);
        btCollisionWorld::ClosestRayResultCallback hit(btVector3(x, 20, z), btVector3(x, -5, z));
        scene.world.rayTest(hit.m_rayFromWorld, hit.m_rayToWorld, hit);
        benchmark::DoNotOptimize(hit.m_closestHitFraction);
        ++n;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// A re-entrant lock like the game's pool hands out.
class Lock : public CAcquireRelease {
  public:
    // The time-out argument is ignored: the call blocks until the mutex is held, and the result is
    // never null.
    void* Acquire(uint32_t = 0) override {
        mutex_.lock();
        return this;
    }
    void Release(void* = nullptr) override { mutex_.unlock(); }

  private:
    std::recursive_mutex mutex_;
};

class BenchQueue : public oxPhysEventQueue<oxPhysCollisionInfo> {
  public:
    BenchQueue() {
        // The capacity has to agree with the length of both arrays below, as all three are set
        // separately.
        capacity = 4000;
        kinds = std::make_unique<uint32_t[]>(4000);
        records = std::make_unique<oxPhysCollisionInfo[]>(4000);
        lock = &lock_;
        deferring = 1;
    }
    void Flush() override { count = 0; }

  private:
    Lock lock_;
};

BenchQueue g_queue;
std::mutex g_mutex;
std::vector<std::pair<uint32_t, oxPhysCollisionInfo>> g_vector;

void BM_EventQueueAppend(benchmark::State& state) {
    oxPhysCollisionInfo record;
    for (auto _ : state) {
        // A record that meets a full queue is not appended again, yet its iteration still counts
        // as an item.
        if (!g_queue.Append(2, record)) g_queue.Clear();  // a full queue empties as a flush would
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_MutexVectorAppend(benchmark::State& state) {
    // Threads meet at a barrier when their timed loops start, so thread 0 finishes reserving
    // before any of them appends.
    if (state.thread_index() == 0) g_vector.reserve(4000);
    oxPhysCollisionInfo record;
    for (auto _ : state) {
        std::lock_guard<std::mutex> hold(g_mutex);
        // Clearing keeps the reserved storage, so no append reallocates while holding the mutex.
        // The size goes from 4000 to 0 and then to 1.
        if (g_vector.size() >= 4000) g_vector.clear();
        g_vector.emplace_back(2, record);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_KitWorldStep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BulletWorldStep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KitRays)->UseRealTime();
BENCHMARK(BM_BulletRays)->UseRealTime();
BENCHMARK(BM_EventQueueAppend)->Threads(4)->UseRealTime();
BENCHMARK(BM_MutexVectorAppend)->Threads(4)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // These strings repeat the registered function names, so renaming a benchmark means changing
    // it here too.
    bench::RunBothSettings({{"BM_KitWorldStep", "BM_BulletWorldStep"},
                            {"BM_KitRays", "BM_BulletRays"},
                            {"BM_EventQueueAppend", "BM_MutexVectorAppend"}});
    benchmark::Shutdown();
    return 0;
}
