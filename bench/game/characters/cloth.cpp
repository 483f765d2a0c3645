// The characters' cloth in µs per particle-step: a 10 x 10 grid with its first row driven, 3 relaxation
// passes and 2 colliders of 8 filters (a capsule each) tested by every particle, stepped in place and as a
// job posted to a framework worker (posted and waited for every step), against Bullet's soft body patch of
// the same grid (10 x 10 nodes, its two top corners fixed, 3 position iterations) stepped in its soft-rigid
// world.
#include <benchmark/benchmark.h>

#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "bench/settings.h"
#include "engine/platform/jobs/framework.h"
#include "game/characters/body/cloth/character_cloth.h"
#include "game/characters/body/cloth/cloth_task.h"
#include "game/objects/hashes.h"

namespace {

// Sizes the cloth and Bullet's patch alike, so each step on either side moves 100 particles and
// the rates per particle compare directly.
constexpr int32_t kSide = 10;
constexpr float kRate = 60.0f;

// Cell (3, 7) becomes "CLOTH_3_7", and the low 32 bits of its hash are the id. These ids key the
// map that BuildGrid's lookup reads, so a change to the name's form would make its searches miss.
uint32_t ClothId(int32_t i, int32_t j) {
    const std::string name = "CLOTH_" + std::to_string(i) + "_" + std::to_string(j);
    return static_cast<uint32_t>(HashName64(name.c_str()));
}

// A 10 x 10 sheet of cloth bones, 5 cm apart, hanging in the xy plane.
struct Sheet {
    std::map<uint32_t, int32_t> bones;
    CCharacterCloth cloth;
    CClothVolume volumes[16];

    Sheet() {
        // Bones are numbered from 1 as 1 + 10 * i + j, so cell (3, 7) is bone 38. The matrix
        // callback given to StartParticles undoes this sum, and the two must change together.
        for (int32_t i = 0; i < kSide; ++i)
            for (int32_t j = 0; j < kSide; ++j)
                bones[ClothId(i, j)] = 1 + kSide * i + j;
        // The preset replaces the whole params struct, so the iteration count has to be set after
        // it.
        cloth.params = ClothPreset(5);
        cloth.params.iterations = 3;
        cloth.startOnLeft = 0;
        // The callback reads the map filled just above and answers -1 for an id that it lacks.
        cloth.CClothSim::BuildGrid([this](uint32_t id) {
            auto it = bones.find(id);
            return it == bones.end() ? -1 : it->second;
        });
        for (int32_t i = 0; i < kSide; ++i)
            cloth.particles[cloth.Cell(i, 0)].mobility = 0;
        // Particle 37 gets level 7, which is its j only while the particles lie in the same order
        // as the bones.
        for (int32_t p = 0; p < cloth.particleCount; ++p)
            cloth.particles[p].level = static_cast<float>(p % kSide);  // links from the driven row
        cloth.StartParticles(
            [](int32_t bone) {
                Mat44 m = kMat44Identity;
                // Bone 38 gives i = 3 and j = 7, so it starts at x = 0.15, y = -0.35.
                const int32_t i = (bone - 1) / kSide, j = (bone - 1) % kSide;
                m.r[3] = {0.05f * static_cast<float>(i), -0.05f * static_cast<float>(j), 0.0f, 1.0f};
                return m;
            },
            kMat44Identity);
        // Two colliders (A and B) of eight filters, a capsule behind the sheet each, every particle in all.
        for (int32_t c = 0; c < 16; ++c) {
            CClothVolume& v = volumes[c];
            // c % 8 gives both colliders the same eight places, x from 0.05 to 0.40 under a sheet
            // 0.45 wide. At z = -0.05 with radius 0.04 a capsule stops 0.01 short of the sheet's
            // starting plane.
            const float x = 0.05f * static_cast<float>(c % 8) + 0.05f;
            v.radius = 0.04f;
            v.worldA = {x, -0.1f, -0.05f, 1.0f};
            v.worldB = {x, -0.4f, -0.05f, 1.0f};
            // Direction and length repeat what the two ends say (0.3 straight down from -0.1 to
            // -0.4), so moving an end means updating both.
            v.direction = {0, -1, 0, 0};
            v.length = 0.3f;
        }
        for (CClothVolumeList* list : {&cloth.volumesA, &cloth.volumesB}) {
            // A takes volumes 0 to 7 and B 8 to 15. Both lists point into this Sheet's own array,
            // so a copied Sheet would still refer to the first one's capsules.
            list->volumes = list == &cloth.volumesA ? volumes : volumes + 8;
            list->count = 8;
            list->filterCount = CClothVolumeList::kMaxFilters;
            for (int32_t f = 0; f < CClothVolumeList::kMaxFilters; ++f)
                list->filterEnd[f] = f + 1;
        }
        // 0xFF sets eight bits, one for each filter of a collider.
        for (int32_t p = 0; p < cloth.particleCount; ++p)
            cloth.particles[p].maskA = cloth.particles[p].maskB = 0xFF;
        cloth.solver.settle = 0;
        // StepSolver takes no rate argument, so the in-place benchmark depends on the rate stored
        // here; the job passes kRate to Step as well.
        cloth.solver.rate = kRate;
        cloth.SetWindForce({0, 0, 1, 0});
        cloth.state = 2;
    }
};

void BM_Ours_ClothStep(benchmark::State& state) {
    Sheet sheet;
    for (auto _ : state) {
        // The sheet is built once and each step goes on from the last one's result, so the loop
        // times cloth in motion rather than repeated first steps.
        sheet.cloth.BeginStep();
        sheet.cloth.StepSolver();
        benchmark::DoNotOptimize(sheet.cloth.particles[kSide * kSide - 1].position);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide);
}

void BM_Ours_ClothJob(benchmark::State& state) {
    // Google Benchmark may call this function several times while it settles the iteration count.
    // The static makes the task registration and the framework's start happen once, and the
    // framework then stays for the life of the process.
    static oxFwPCXenonFrameworkLib* lib = [] {
        RegisterBuiltInTask(&ClothBuiltInTask());
        auto* l = new oxFwPCXenonFrameworkLib();
        l->Init();
        return l;
    }();
    (void)lib;
    Sheet sheet;
    oxTaskModule* record = FindFreeTaskModuleSlot(g_oxFramework->TaskModuleTable());
    // A null record short-circuits the test, so the load is tried only on a slot that was found.
    // Either failure reports an error and returns before the timed loop.
    if (!record || !TaskModuleLoadBuiltIn(record, "oxPhysClothTask")) {
        state.SkipWithError("no task slot");
        return;
    }
    sheet.cloth.taskModule = record;
    for (auto _ : state) {
        sheet.cloth.BeginStep();
        sheet.cloth.Step(kRate);
        // The particles are read only after this wait, since the worker may still be writing them.
        // It also puts the hand-over to the worker and back inside the measured time.
        sheet.cloth.WaitStep();
        benchmark::DoNotOptimize(sheet.cloth.particles[kSide * kSide - 1].position);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide);
}

// Bullet's soft body patch of the same size, stepped once per iteration at the same rate.
struct BulletPatch {
    // Members are built in this order and destroyed in reverse. The world holds raw pointers to
    // the four objects above it, so it must stay declared after them.
    std::unique_ptr<btSoftBodyRigidBodyCollisionConfiguration> configuration =
        std::make_unique<btSoftBodyRigidBodyCollisionConfiguration>();
    std::unique_ptr<btCollisionDispatcher> dispatcher =
        std::make_unique<btCollisionDispatcher>(configuration.get());
    std::unique_ptr<btDbvtBroadphase> broadphase = std::make_unique<btDbvtBroadphase>();
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver =
        std::make_unique<btSequentialImpulseConstraintSolver>();
    std::unique_ptr<btSoftRigidDynamicsWorld> world = std::make_unique<btSoftRigidDynamicsWorld>(
        dispatcher.get(), broadphase.get(), solver.get(), configuration.get());
    btSoftBody* patch = nullptr;

    BulletPatch() {
        world->setGravity(btVector3(0, -9.8f, 0));
        btSoftBodyWorldInfo& info = world->getWorldInfo();
        // Bullet's soft bodies take gravity from this world info, not from the world's setGravity,
        // so it is set in both places.
        info.m_gravity = btVector3(0, -9.8f, 0);
        info.m_sparsesdf.Initialize();
        // Ten nodes have nine gaps: 0.05 * 9 = 0.45, the same 5 cm spacing as the sheet.
        const float s = 0.05f * (kSide - 1);
        // The mask 1 + 2 fixes the first two corners given, the ends of the top edge; the final
        // true adds diagonal links.
        patch =
            btSoftBodyHelpers::CreatePatch(info, btVector3(0, 0, 0), btVector3(s, 0, 0), btVector3(0, -s, 0),
                                           btVector3(s, -s, 0), kSide, kSide, 1 + 2, true);
        patch->m_cfg.piterations = 3;
        world->addSoftBody(patch);
    }
    ~BulletPatch() {
        // The patch is deleted here by hand, after it leaves the world and before the members that
        // the world uses are destroyed.
        world->removeSoftBody(patch);
        delete patch;
    }
};

void BM_Std_ClothStep(benchmark::State& state) {
    BulletPatch bullet;
    for (auto _ : state) {
        // With zero substeps allowed, Bullet takes the time passed as one step of 1/60 s instead
        // of accumulating fixed steps.
        bullet.world->stepSimulation(1.0f / kRate, 0, 1.0f / kRate);
        benchmark::DoNotOptimize(bullet.patch->m_nodes[kSide * kSide - 1].m_x);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide);
}

void BM_Std_ClothJob(benchmark::State& state) {
    BM_Std_ClothStep(state);
}

BENCHMARK(BM_Ours_ClothStep);
BENCHMARK(BM_Std_ClothStep);
// The job's work runs on another thread, which the calling thread's CPU time would miss, so wall
// time is measured; its partner uses the same clock to stay comparable.
BENCHMARK(BM_Ours_ClothJob)->UseRealTime();
BENCHMARK(BM_Std_ClothJob)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const int result = bench::RunBothSettings(
        {{"BM_Ours_ClothStep", "BM_Std_ClothStep"}, {"BM_Ours_ClothJob", "BM_Std_ClothJob"}});
    benchmark::Shutdown();
    return result;
}
