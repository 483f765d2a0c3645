// The hero's fight lock: one frame's Update (scores, eligibility, one visibility ray per creature, the
// choice of the target) with 5, 20 and 50 creatures around the hero, against as many bare rays through the
// same physics world (the kit's box block), the nearest alternative: what the lock adds to the rays it must
// cast anyway. Quiet and oversubscribed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/kit_box_scene.h"
#include "bench/settings.h"
#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/memory/memlib.h"
#include "game/hero/base/fight_lock.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/pooled_list.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"

namespace {

// Times CFightLock::Update against one direct ray per creature, both over the same kind of Scene.
// Scene points the physics manager, the node pool and the object host at its own setup, places the
// hero and registers a fan of BenchCreature objects with the lock. The lock casts through KitRay,
// and BM_BareRays calls that same function itself, so the two timings differ by the work round the
// rays. The bindings are program-wide, so one Scene must be gone before the next is built; each
// benchmark holds its own as a local.
constexpr uint32_t kLayer = 15;
constexpr uint32_t kFilter = 0x1013;

class BenchCreature : public CEntity, public IFightLockCreature {
  public:
    // The creatures stand at y 0, so the rays aim at y 1.
    Vec4 FightAimPoint() const override {
        Vec4 p = worldMatrix.r[3];
        p.y += 1.0f;
        return p;
    }
    float FightTicketCost() const override { return cost; }
    // The three reference getters let the lock write into the creature. Nothing resets these
    // fields between iterations, so what one Update stores is what the next one finds.
    float& FightAttackCoolDown() override { return coolDown; }
    float& FightRefusedSince() override { return refusedSince; }
    float& FightRefusedDuration() override { return refusedDuration; }
    CEntity* FightTarget() const override { return nullptr; }
    float FightTimeSinceAttackedTarget() const override { return 100.0f; }
    bool IsAttackingHero() const override { return false; }
    bool IsHumanZ() const override { return true; }
    bool IsRatz() const override { return false; }
    bool IsLivingDead() const override { return false; }
    bool IsFightBusy() const override { return false; }
    bool RefusesLock() const override { return false; }
    bool IsInModuleStateFor(int32_t, float) const override { return false; }

    float cost = 1.0f;
    float coolDown = 0.0f;
    float refusedSince = 0.0f;
    float refusedDuration = 0.0f;
};

// The lock's ray as the game casts it, through the kit's world.
CPhysicsRay RayBetween(const Vec4& from, const Vec4& to) {
    // The two points must differ, since the direction is divided by their distance. From (0, 0, 0)
    // to (3, 0, 4) the length is 5 and the direction (0.6, 0, 0.8).
    CPhysicsRay ray;
    const Vec4 d = Vec4SubXYZ(to, from);
    const float length = std::sqrt(Vec4DotXYZ(d, d));
    ray.origin = {from.x, from.y, from.z, 1.0f};
    ray.direction = Vec4Scale(d, 1.0f / length);
    ray.length = length;
    ray.layer = kLayer;
    ray.filterInfo = kFilter;
    return ray;
}

// Has the signature SetRay takes, hence the two unused entities: nothing here leaves the hero or
// the creature out of the cast.
bool KitRay(const Vec4& from, const Vec4& to, const CEntity*, const CEntity*) {
    CQueryResult result;
    CPhysicsFlagFilter filter(kFilter);
    return PhysRayCast(RayBetween(from, to), &result, &filter);
}

// The hero west of the box block, facing it, with the creatures on a half ring around him, some seen
// between the box columns and some behind them.
struct Scene {
    explicit Scene(int creatures) : boxes(1000, false) {
        oxPhysController::SetManagerWorld(boxes.world);
        g_MemoryLib.Init();
        PointerNodePool().Create(256, sizeof(PooledListNode));
        BindObjectHost(&frameTime, &paused, nullptr);
        hero.worldMatrix = kMat44Identity;
        hero.worldMatrix.r[0] = {0, 0, -1, 0};
        hero.worldMatrix.r[2] = {1, 0, 0, 0};
        hero.worldMatrix.r[3] = {-6.0f, 0.0f, 5.4f, 1.0f};
        lock.SetRay(&KitRay);
        lock.Init(&hero);
        for (int i = 0; i < creatures; ++i) {
            auto c = std::make_unique<BenchCreature>();
            // The angle starts at -1.4 rad and stops one step short of 1.4, while the distance
            // cycles through 3, 5, ... 15 m. With 5 creatures, i = 1 gives -0.84 rad and 5 m,
            // which is about x -2.66, z 1.68.
            const float angle = -1.4f + 2.8f * static_cast<float>(i) / static_cast<float>(creatures);
            const float distance = 3.0f + static_cast<float>(i % 7) * 2.0f;
            c->worldMatrix.r[3] = {-6.0f + distance * std::cos(angle), 0.0f,
                                   5.4f + distance * std::sin(angle), 1.0f};
            c->stateFlags |= kEntityEnabled;
            c->permissionsC = kAllClientLists;
            c->SetManager(&g_ActorManager);
            c->JoinList(3);
            // The lock gets a plain pointer. Moving the unique_ptr into the list, or the list
            // growing, leaves the creature itself where it is.
            lock.Register(c.get());
            list.push_back(std::move(c));
        }
    }
    // The lock ends before the creatures it was given are freed, and the host lets go of frameTime
    // and paused while they still exist.
    ~Scene() {
        lock.Term();
        list.clear();
        BindObjectHost(nullptr, nullptr, nullptr);
        PointerNodePool().Destroy();
        g_MemoryLib.Term();
        oxPhysController::SetManagerWorld(nullptr);
    }
    // Declared first, so the world exists before the constructor body binds it and outlives the
    // other members.
    KitBoxScene boxes;
    float frameTime = 1.0f / 30.0f;
    bool paused = false;
    VoskarEntity hero;
    CFightLock lock;
    std::vector<std::unique_ptr<BenchCreature>> list;
};

void BM_FightLockUpdate(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    bool armed = true;
    for (auto _ : state) {
        scene.lock.Update(armed);
        benchmark::DoNotOptimize(scene.lock.Current);
    }
    // The inverted rate gives microseconds per iteration: 1000 iterations in 0.02 s make 0.001 /
    // 0.02 = 0.05, inverted 20.
    state.counters["us_per_update"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_BareRays(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    Vec4 eye;
    // The eye point is in the hero's own space, so his matrix takes it to the world. Once is
    // enough, as he does not move during the loop.
    scene.hero.GetEyePoint(eye);
    const Vec4 from = MatrixTransformPoint(eye, scene.hero.worldMatrix);
    int hits = 0;
    for (auto _ : state) {
        for (const auto& c : scene.list)
            hits += KitRay(from, c->FightAimPoint(), &scene.hero, c.get()) ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
    state.counters["us_per_update"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_FightLockUpdate)->Arg(5)->Arg(20)->Arg(50)->UseRealTime();
BENCHMARK(BM_BareRays)->Arg(5)->Arg(20)->Arg(50)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_FightLockUpdate", "BM_BareRays"}}, {"us_per_update"});
    benchmark::Shutdown();
    return 0;
}
