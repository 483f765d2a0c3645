// Ten characters knocked down together, each a ragdoll of 15 bodies with three powered chains: world steps
// with every character's projection behaviour managed after the step (its ground probe, velocities, states
// and blend-out), against the same ragdolls stepped without behaviours. Quiet and oversubscribed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_physics_world.h"
#include "bench/ragdoll_figure.h"
#include "bench/settings.h"
#include "compat/physics/kit.h"
#include "engine/physics/data/phys_data.h"
#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/kit/phys_joint.h"
#include "engine/physics/oxphys.h"
#include "engine/physics/ragdolls/ragdoll.h"
#include "game/characters/body/ragdoll/character_ragdoll.h"
#include "game/characters/body/reactions/char_projection_behavior.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/manager/physics_manager.h"
#include "tests/engine/anim/anm_builders.h"

namespace {

using namespace ragdoll_figure;

constexpr int kRagdolls = 10;
using Figure = RagdollFigure<CCharacterRagDoll>;

// The ragdoll switched on as a character's is (pending two frames), then in mode 3 with its bodies thrown
// sideways.
void KnockOver(CCharacterRagDoll& ragdoll) {
    ragdoll.Activate(nullptr);
    ragdoll.Update(kStep, nullptr, 0);
    ragdoll.Update(kStep, nullptr, 0);
    ragdoll.SetMode(3);
    ragdoll.SetBodyLinearVelocity({3, 2, 0, 0}, 0, 1);
}

// A character knocked over: its ragdoll active in mode 3 with its bodies thrown sideways, its projection
// behaviour running.
struct Knocked {
    explicit Knocked(Figure& figure) {
        character.classDesc = &CCharacter::s_ClassDesc;
        character.ragDoll = &figure.ragdoll;
        projection.classDesc = &CCharProjectionBehavior::s_ClassDesc;
        projection.owner = &character;
        projection.groundFilter.flags = kPhysFilterStatic | kPhysFilterDynamic;
        character.SetBehavior(&projection, -1);
        projection.Manage();
    }
    ~Knocked() {
        character.runningBehavior = nullptr;
        character.ragDoll = nullptr;
    }
    CCharacter character;
    CCharProjectionBehavior projection;
};

struct Scene {
    explicit Scene(bool withBehaviours) : skeletonBlock(MakeFigureSkeleton()) {
        g_oxPhys.multiThreaded = false;
        g_oxPhys.queueCapacity = 0;
        g_oxPhys.Init();
        BindObjectHost(&frameTime, nullptr, nullptr);
        skeleton.block = skeletonBlock.data();
        world = kit::World::Create(kit::WorldInfo{});
        g_PhysicsManager.world = world;
        oxPhysController::SetManagerWorld(world);
        SetPhysicsWorld(&physicsWorld);
        ground = kit::CreateBox({100, 1, 100, 0}, 0);
        sphere = kit::CreateSphere(kRadius);
        groundBody = AddFigureGround(world, ground);
        for (int r = 0; r < kRagdolls; ++r) {
            float x, y, z;
            Origin(r, x, y, z);
            figures.push_back(std::make_unique<Figure>(world, sphere, skeleton, x, y, z));
            KnockOver(figures.back()->ragdoll);
            if (withBehaviours) knocked.push_back(std::make_unique<Knocked>(*figures.back()));
        }
    }
    ~Scene() {
        knocked.clear();
        figures.clear();
        world->RemoveBody(groundBody);
        groundBody->RemoveReference();
        g_PhysicsManager.world = nullptr;
        oxPhysController::SetManagerWorld(nullptr);
        SetPhysicsWorld(nullptr);
        world->RemoveReference();
        sphere->RemoveReference();
        ground->RemoveReference();
        BindObjectHost(nullptr, nullptr, nullptr);
        g_oxPhys.Term();
    }
    // One frame: the ragdolls' phases around the world's step, then the behaviours' management.
    void Step() {
        oxPhysStepInfo info;
        info.stepTime = kStep;
        for (auto& f : figures)
            f->ragdoll.oxPhysControllerRagDoll::Update(0, info, 0);
        world->Step(kStep);
        for (auto& f : figures)
            f->ragdoll.oxPhysControllerRagDoll::Update(1, info, 0);
        for (auto& k : knocked)
            k->projection.Manage();
    }

    float frameTime = kStep;
    BenchPhysicsWorld physicsWorld;
    zorva::test::AlignedBlock skeletonBlock;
    oxAnmSkeleton skeleton;
    kit::World* world;
    kit::Shape* ground;
    kit::Shape* sphere;
    kit::Body* groundBody;
    std::vector<std::unique_ptr<Figure>> figures;
    std::vector<std::unique_ptr<Knocked>> knocked;
};

// Steps from the knock: the first two seconds, the bodies falling, landing and coming to rest.
void Run(benchmark::State& state, bool withBehaviours) {
    int lying = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<Scene>(withBehaviours);
        state.ResumeTiming();
        for (int i = 0; i < 120; ++i)
            scene->Step();
        state.PauseTiming();
        for (auto& k : scene->knocked)
            lying += k->projection.state == 3 || k->projection.state == 4 || k->projection.exiting;
        scene.reset();
        state.ResumeTiming();
    }
    state.counters["steps_per_s"] =
        benchmark::Counter(120.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    if (withBehaviours)
        state.counters["lying"] = static_cast<double>(lying) / static_cast<double>(state.iterations());
}

void BM_KnockedWithProjections(benchmark::State& state) {
    Run(state, true);
}
void BM_RagdollsWithoutBehaviours(benchmark::State& state) {
    Run(state, false);
}

BENCHMARK(BM_KnockedWithProjections)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RagdollsWithoutBehaviours)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_KnockedWithProjections", "BM_RagdollsWithoutBehaviours"}}, {"lying"});
    benchmark::Shutdown();
    return 0;
}
