// Ropes: the spring solve of one 36-particle rope (0, 1 or 3 contact planes a particle) against the same
// pair corrections measured with 1.0f / std::sqrt, and against the rigid-body library's soft-body rope
// (btSoftBodyHelpers::CreateRope on the same points, 100 position iterations); and the physics manager's
// phase 0 over 2 to 128 ropes solved in turn, on four "RopeSpringsSolver" job-ring jobs, and over four
// std::async tasks. Quiet and oversubscribed.
#include <BulletSoftBody/btSoftBody.h>
#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <memory>
#include <vector>

#include "bench/settings.h"
#include "compat/physics/kit.h"
#include "engine/physics/controllers/plane_correction.h"
#include "engine/platform/jobs/framework.h"
#include "engine/platform/jobs/task.h"
#include "game/physics/manager/controller_registry.h"
#include "game/ropes/rope_controller.h"
#include "game/ropes/rope_params.h"
#include "game/ropes/rope_solver_task.h"

namespace {

constexpr int32_t kParticles = 36;
constexpr float kSpacing = 0.2f;
constexpr int32_t kIterations = 100;

// A rope of `n` particles hanging from a world point at its head, its tail pulled aside, out of any
// collision (no section radius).
struct BenchRope {
    CRopeSimulationParams params;
    CRopePhysController rope;

    explicit BenchRope(int32_t n, float x = 0.0f) {
        params.poolSize = n;
        params.startCount = n;
        params.sectionRadius = 0.0f;
        params.mass = 1.0f;
        params.gravity = {0, -9.81f, 0, 0};
        rope.Init(&params, nullptr, nullptr);
        for (int32_t i = 0; i < n; ++i) {
            CRopeParticle* p = rope.AllocParticle();
            rope.PlaceFirstParticle(*p, {x, -kSpacing * float(i), 0, 1}, 1.0f / float(n));
            rope.AppendParticle(p);
        }
        params.computedLength = RopeChainLength(rope.chainHead, rope.chainTail);
        rope.SetupLinkAtWorldPoint(rope.links[0], {x, 0, 0, 1}, 0.0f);
        rope.chainTail->position.x += 0.5f;
        rope.Enable();
    }
};

// Contact planes that every particle touches but none is inside (their surfaces 1 m away), so that the
// solve makes the plane tests and corrections without being pushed.
void AddPlanes(CRopePhysController& rope, int32_t planes) {
    const Vec4 normals[3] = {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
    for (CRopeParticle* p = rope.chainHead; p; p = p->next) {
        p->contactCount = planes;
        for (int32_t i = 0; i < planes; ++i) {
            const Vec4& n = normals[i];
            const float d = -(n.x * p->position.x + n.y * p->position.y + n.z * p->position.z) + 1.0f;
            p->contactPlanes[i] = {n.x, n.y, n.z, d};
        }
    }
}

// ---- One rope's spring solve ----

void BM_RopeSolveSprings(benchmark::State& state) {
    BenchRope r(kParticles);
    oxPhysStepInfo step;
    step.stepTime = 1.0f / 60.0f;
    r.rope.PreStep(step);
    r.rope.solverBlock.iterationCount = kIterations;
    AddPlanes(r.rope, int32_t(state.range(0)));
    for (auto _ : state) {
        r.rope.SolveSprings();
        benchmark::DoNotOptimize(r.rope.chainTail->position);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["tail_y"] = r.rope.chainTail->position.y;
}

// The same corrections pair by pair over the particles in chain order, each measured with 1.0f / std::sqrt
// and moved out of its planes the same way.
void MoveOut(CRopeParticle& p, const Vec4& delta) {
    p.position.x += delta.x;
    p.position.y += delta.y;
    p.position.z += delta.z;
    if (p.contactCount == 1) {
        const Vec4& n = p.contactPlanes[0];
        const float s = n.x * p.position.x + n.y * p.position.y + n.z * p.position.z + n.w;
        if (s < 0.0f)
            p.position = {p.position.x - n.x * s, p.position.y - n.y * s, p.position.z - n.z * s, 1};
    } else if (p.contactCount >= 2) {
        CPlaneCorrectionEntry entries[3];
        for (int32_t i = 0; i < p.contactCount; ++i) {
            const Vec4& n = p.contactPlanes[i];
            entries[i].normal = {n.x, n.y, n.z, 0};
            entries[i].depth = -(n.x * p.position.x + n.y * p.position.y + n.z * p.position.z + n.w);
        }
        const Vec4 c = SolvePlaneCorrection(entries, p.contactCount);
        p.position = {p.position.x + c.x, p.position.y + c.y, p.position.z + c.z, 1};
    }
}

void BM_StdSqrtSolveSprings(benchmark::State& state) {
    BenchRope r(kParticles);
    oxPhysStepInfo step;
    step.stepTime = 1.0f / 60.0f;
    r.rope.PreStep(step);
    AddPlanes(r.rope, int32_t(state.range(0)));
    std::vector<CRopeParticle*> chain;
    for (CRopeParticle* p = r.rope.chainHead; p; p = p->next)
        chain.push_back(p);
    std::vector<float> inverseMass;
    for (CRopeParticle* p : chain)
        inverseMass.push_back(p->IsPinned() ? 0.0f : 1.0f / p->Mass());
    for (auto _ : state) {
        for (int32_t pass = 0; pass < kIterations; ++pass)
            for (size_t i = 0; i + 1 < chain.size(); ++i) {
                CRopeParticle& a = *chain[i];
                CRopeParticle& b = *chain[i + 1];
                const float wa = inverseMass[i], wb = inverseMass[i + 1];
                const Vec4 d = Vec4Sub(b.position, a.position);
                const float len2 = Vec4Dot(d, d);
                if (!(len2 > 0.0f) || wa + wb == 0.0f) continue;
                const float k =
                    (1.0f - (a.halfRestNext + b.halfRestPrev) * (1.0f / std::sqrt(len2))) / (wa + wb);
                MoveOut(a, Vec4Scale(d, k * wa));
                MoveOut(b, Vec4Scale(d, -k * wb));
            }
        benchmark::DoNotOptimize(r.rope.chainTail->position);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["tail_y"] = r.rope.chainTail->position.y;
}

// The library's soft-body rope on the same points, its head fixed, 100 position iterations a solve.
void BM_BulletRopeSolve(benchmark::State& state) {
    btSoftBodyWorldInfo info;
    info.m_gravity.setValue(0, -9.81f, 0);
    info.m_sparsesdf.Initialize();
    const float length = kSpacing * float(kParticles - 1);
    std::unique_ptr<btSoftBody> rope(btSoftBodyHelpers::CreateRope(
        info, btVector3(0, 0, 0), btVector3(0.5f, -length, 0), kParticles - 2, 1));
    rope->m_cfg.piterations = kIterations;
    rope->setTotalMass(1.0f);
    rope->setMass(0, 0);
    for (auto _ : state) {
        rope->predictMotion(1.0f / 300.0f);
        rope->solveConstraints();
        benchmark::DoNotOptimize(rope->m_nodes[kParticles - 1].m_x);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["tail_y"] = rope->m_nodes[kParticles - 1].m_x.y();
}

BENCHMARK(BM_RopeSolveSprings)->Arg(0)->Arg(1)->Arg(3)->ArgName("planes")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdSqrtSolveSprings)->Arg(0)->Arg(1)->Arg(3)->ArgName("planes")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BulletRopeSolve)->Arg(0)->ArgName("planes")->Unit(benchmark::kMicrosecond);

// ---- Phase 0 over many ropes ----

// The ropes of one scene, registered with a registry of their own.
struct RopeScene {
    explicit RopeScene(int32_t count) {
        world = kit::World::Create({});
        registry.Init(2 * count + 8);
        registry.SetWorld(world);
        for (int32_t i = 0; i < count; ++i) {
            ropes.push_back(std::make_unique<BenchRope>(kParticles, float(i)));
            registry.RegisterObject(ropes.back()->rope);
        }
        step.stepTime = 1.0f / 60.0f;
    }
    ~RopeScene() {
        for (const auto& r : ropes)
            registry.UnregisterObject(r->rope);
        registry.Term();
        world->RemoveReference();
    }
    // Ropes that fall asleep would stop costing anything: every step wakes them.
    void Wake() {
        for (const auto& r : ropes) {
            r->rope.WakeUp();
            r->rope.sleepTimer = 0;
        }
    }
    kit::World* world = nullptr;
    CPhysicsControllerRegistry registry;
    std::vector<std::unique_ptr<BenchRope>> ropes;
    oxPhysStepInfo step;
};

// The job ring with four workers and the four "RopeSpringsSolver" records, for the program's run.
struct Jobs {
    Jobs() {
        RegisterBuiltInTask(&RopeSolverBuiltInTask());
        lib = std::make_unique<oxFwPCXenonFrameworkLib>();
        lib->processAffinityMask = 0xF;
        lib->SetProcessorFilter(FrameworkProcessorFilter(0xF));
        lib->Init();
        for (oxTaskModule*& m : modules) {
            m = FindFreeTaskModuleSlot(g_oxFramework->TaskModuleTable());
            if (m && !TaskModuleLoadBuiltIn(m, "RopeSpringsSolver")) m = nullptr;
        }
    }
    ~Jobs() {
        for (oxTaskModule* m : modules) {
            if (!m) continue;
            TaskModuleUnload(m);
            JobRelease(m);
        }
        lib->Term();
    }
    std::unique_ptr<oxFwPCXenonFrameworkLib> lib;
    oxTaskModule* modules[4] = {};
};

// Started by the first benchmark that needs it, stopped by main once every benchmark has run.
std::unique_ptr<Jobs> g_jobs;

Jobs& TheJobs() {
    if (!g_jobs) g_jobs = std::make_unique<Jobs>();
    return *g_jobs;
}

void BM_RopesSerial(benchmark::State& state) {
    RopeScene scene(int32_t(state.range(0)));
    oxTaskModule* none[4] = {};
    for (auto _ : state) {
        scene.Wake();
        scene.registry.RunControllers(0, scene.step, 0, false, none);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RopesJobs(benchmark::State& state) {
    Jobs& jobs = TheJobs();
    RopeScene scene(int32_t(state.range(0)));
    int32_t seen = 0;
    for (auto _ : state) {
        scene.Wake();
        scene.registry.RunControllers(0, scene.step, 0, true, jobs.modules);
        seen = std::max(seen, scene.registry.lastRopeJobCount);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["jobs"] = seen;
}

// The same step with the solves handed to four std::async tasks (each rope's pre- and post-step on the
// calling thread, as the manager runs them).
void BM_RopesAsync(benchmark::State& state) {
    RopeScene scene(int32_t(state.range(0)));
    const size_t n = scene.ropes.size();
    for (auto _ : state) {
        scene.Wake();
        for (const auto& r : scene.ropes)
            r->rope.PrepareStep(scene.step);
        std::future<void> tasks[4];
        for (size_t t = 0; t < 4; ++t)
            tasks[t] = std::async(std::launch::async, [&scene, t, n] {
                for (size_t i = t; i < n; i += 4)
                    scene.ropes[i]->rope.SolveSprings();
            });
        for (std::future<void>& f : tasks)
            f.wait();
        for (const auto& r : scene.ropes)
            r->rope.FinishStep();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_RopesSerial)
    ->RangeMultiplier(4)
    ->Range(2, 128)
    ->ArgName("ropes")
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RopesJobs)
    ->RangeMultiplier(4)
    ->Range(2, 128)
    ->ArgName("ropes")
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RopesAsync)
    ->RangeMultiplier(4)
    ->Range(2, 128)
    ->ArgName("ropes")
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const int result = bench::RunBothSettings({{"BM_RopeSolveSprings", "BM_StdSqrtSolveSprings"},
                                               {"BM_RopeSolveSprings", "BM_BulletRopeSolve"},
                                               {"BM_RopesJobs", "BM_RopesAsync"},
                                               {"BM_RopesJobs", "BM_RopesSerial"}},
                                              {"jobs", "tail_y"});
    g_jobs.reset();
    benchmark::Shutdown();
    return result;
}
