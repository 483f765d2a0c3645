// Entities offering the hero actions: one frame of descriptor updates (reach, height and angle tests, the
// line-of-sight rays or the body sweeps, the hand-over to the hero) with 50, 200 and 500 descriptors in
// reach, against the bare queries those updates cast, replayed through the same physics world (the kit's
// box block): what the descriptors add to the queries they must cast anyway. Quiet and oversubscribed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "bench/bench_physics_world.h"
#include "bench/kit_box_scene.h"
#include "bench/settings.h"
#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/hero/actions/hero_action_desc.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/pooled_list.h"
#include "game/objects/registry/object_host.h"

namespace {

// One query as a descriptor cast it.
struct Query {
    bool sweep;
    CCapsuleDesc shape;
    Vec4 from, to;
    const CEntity* owner;
};

// Casts through the game's own queries and keeps what it cast while asked to.
class RecordingSight : public CHeroActionSight {
  public:
    bool RayBlocked(const Vec4& from, const Vec4& to, const CEntity* owner, const CEntity* hero) override {
        if (recording) queries.push_back({false, {}, from, to, owner});
        return CHeroActionSight::RayBlocked(from, to, owner, hero);
    }
    bool SweepBlocked(const CCapsuleDesc& shape, const Vec4& from, const Vec4& to, const CEntity* owner,
                      const CEntity* hero) override {
        if (recording) queries.push_back({true, shape, from, to, owner});
        return CHeroActionSight::SweepBlocked(shape, from, to, owner, hero);
    }
    bool recording = false;
    std::vector<Query> queries;
};

// The hero west of the box block facing it; the offering entities in the gaps of the block's first columns,
// every one within the descriptors' 10 m reach; the block's boxes weigh 1 kg and block nothing.
struct Scene {
    Scene(int offers, bool sweeps) : boxes(1000, false) {
        oxPhysController::SetManagerWorld(boxes.world);
        SetPhysicsWorld(&physicsWorld);
        g_MemoryLib.Init();
        PointerNodePool().Create(256, sizeof(PooledListNode));
        BindObjectHost(&frameTime, &paused, nullptr);
        SetHeroActionSight(&sight);
        hero.Load(nullptr, oxXMBNode::Empty());
        hero.Init();
        g_Hero = &hero;
        hero.worldMatrix = kMat44Identity;
        hero.worldMatrix.r[0] = {0, 0, -1, 0};
        hero.worldMatrix.r[2] = {1, 0, 0, 0};
        hero.worldMatrix.r[3] = {-2.5f, 0.0f, 5.4f, 1.0f};
        ownerClass.code = MakeClassCode("PROP");
        if (!sweeps) {
            // A fixed wall between them from 0.75 m up: the rays at 1.0 and 1.8 m meet it, the one at 0.2 m
            // passes under it, so every offer casts its three rays.
            wall = kit::CreateBox({0.1f, 1.5f, 20.0f, 0}, 0);
            kit::BodyInfo info;
            info.shape = wall;
            info.motionType = kit::kMotionFixed;
            info.mass = 0;
            info.transform = kit::Transform::Translation(-1.2f, 2.25f, 5.4f);
            boxes.Add(info);
        }
        for (int i = 0; i < offers; ++i) {
            auto owner = std::make_unique<CEntity>();
            owner->classDesc = &ownerClass;
            owner->worldMatrix.r[3] = {0.6f + 1.2f * static_cast<float>(i % 3),
                                       0.5f + 0.3f * static_cast<float>(i % 4),
                                       0.6f + 1.2f * static_cast<float>((i / 3) % 9), 1.0f};
            auto desc = std::make_unique<CHeroActionDesc>();
            desc->idHeroAction = sweeps ? 30 : 2;
            desc->testDistance2D = 10.0f;
            desc->testHeightFromPivot = 5.0f;
            desc->testAngle = 180.0f;
            desc->owner = owner.get();
            desc->Resolve(nullptr);
            owners.push_back(std::move(owner));
            descs.push_back(std::move(desc));
        }
        sight.recording = true;
        Frame();
        sight.recording = false;
    }
    ~Scene() {
        descs.clear();
        owners.clear();
        g_Hero = nullptr;
        hero.Term();
        SetHeroActionSight(nullptr);
        BindObjectHost(nullptr, nullptr, nullptr);
        PointerNodePool().Destroy();
        g_MemoryLib.Term();
        SetPhysicsWorld(nullptr);
        oxPhysController::SetManagerWorld(nullptr);
        if (wall) wall->RemoveReference();
    }
    void Frame() {
        hero.bestActionOffer.Reset();
        for (size_t i = 0; i < descs.size(); ++i)
            descs[i]->Update(owners[i].get(), nullptr);
    }
    KitBoxScene boxes;
    BenchPhysicsWorld physicsWorld;
    kit::Shape* wall = nullptr;
    float frameTime = 1.0f / 30.0f;
    bool paused = false;
    RecordingSight sight;
    VoskarEntity hero;
    CEntityClassDesc ownerClass;
    std::vector<std::unique_ptr<CEntity>> owners;
    std::vector<std::unique_ptr<CHeroActionDesc>> descs;
};

void Report(benchmark::State& state, const Scene& scene) {
    state.counters["ms_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-3,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["us_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["queries_per_offer"] =
        static_cast<double>(scene.sight.queries.size()) / static_cast<double>(scene.descs.size());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_OfferFrame(benchmark::State& state, bool sweeps) {
    Scene scene(static_cast<int>(state.range(0)), sweeps);
    for (auto _ : state) {
        scene.Frame();
        benchmark::DoNotOptimize(scene.hero.bestActionOffer.kind);
    }
    Report(state, scene);
}

void BM_BareQueries(benchmark::State& state, bool sweeps) {
    Scene scene(static_cast<int>(state.range(0)), sweeps);
    CHeroActionSight bare;
    int blocked = 0;
    for (auto _ : state) {
        for (const Query& q : scene.sight.queries)
            blocked += (q.sweep ? bare.SweepBlocked(q.shape, q.from, q.to, q.owner, &scene.hero)
                                : bare.RayBlocked(q.from, q.to, q.owner, &scene.hero))
                           ? 1
                           : 0;
        benchmark::DoNotOptimize(blocked);
    }
    Report(state, scene);
}

void BM_RayOffers(benchmark::State& state) {
    BM_OfferFrame(state, false);
}
void BM_BareRays(benchmark::State& state) {
    BM_BareQueries(state, false);
}
void BM_SweepOffers(benchmark::State& state) {
    BM_OfferFrame(state, true);
}
void BM_BareSweeps(benchmark::State& state) {
    BM_BareQueries(state, true);
}

BENCHMARK(BM_RayOffers)->Arg(50)->Arg(200)->Arg(500)->UseRealTime();
BENCHMARK(BM_BareRays)->Arg(50)->Arg(200)->Arg(500)->UseRealTime();
BENCHMARK(BM_SweepOffers)->Arg(50)->Arg(200)->Arg(500)->UseRealTime();
BENCHMARK(BM_BareSweeps)->Arg(50)->Arg(200)->Arg(500)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_RayOffers", "BM_BareRays"}, {"BM_SweepOffers", "BM_BareSweeps"}},
                           {"ms_per_frame", "us_per_frame", "queries_per_offer"});
    benchmark::Shutdown();
    return 0;
}
