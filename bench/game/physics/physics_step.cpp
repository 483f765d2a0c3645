// The physics manager's world step against the rigid-body library's own step on the same scene: 1000
// boxes of a bank's physics data (a 10 x 10 x 10 block over a fixed slab) loaded through the banks'
// physics service and stepped by CPhysicsManager::StepWorld at 60 Hz, and the same bodies built and
// stepped with stepSimulation directly. Quiet and oversubscribed.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/bullet_box_scene.h"
#include "bench/settings.h"
#include "engine/physics/oxphys.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/oxsys.h"
#include "game/core/config/game_config.h"
#include "game/physics/data/bank_physics.h"
#include "game/physics/manager/physics_manager.h"
#include "game/resources/banks/resource_bank.h"
#include "tools/content/json.h"
#include "tools/content/physics/physics_tool.h"

namespace {

constexpr int kBoxes = 1000;
constexpr float kStep = 1.0f / 60.0f;

void BoxPosition(int i, float& x, float& y, float& z) {
    x = 100.0f + 1.2f * static_cast<float>(i % 10);
    z = 100.0f + 1.2f * static_cast<float>((i / 10) % 10);
    y = 1.0f + 1.2f * static_cast<float>(i / 100);
}

std::vector<uint8_t> SceneBlock() {
    std::string text =
        R"({"shapes": [{"name": "Slab", "type": "box", "halfExtents": [64, 0.5, 64], "radius": 0},
                         {"name": "Cube", "type": "box", "halfExtents": [0.45, 0.45, 0.45], "radius": 0.05}],
                         "bodies": [{"name": "Slab", "shape": "Slab", "position": [128, -0.5, 128], "motion": 7})";
    for (int i = 0; i < kBoxes; ++i) {
        float x, y, z;
        BoxPosition(i, x, y, z);
        text += R"(, {"name": "Box)" + std::to_string(i) +
                R"(", "shape": "Cube", "inertia": [0.16, 0.16, 0.16],
                  "position": [)" +
                std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) + "]}";
    }
    text += "]}";
    JsonValue description;
    std::string error;
    std::vector<uint8_t> block;
    if (!ParseJson(text, &description, &error) || !BuildPhysicsBlock(description, &block, &error))
        std::abort();
    return block;
}

float s_frameTime = kStep;
float FrameTime() {
    return s_frameTime;
}

// The game's path: the library, the manager's world, the bank's bodies.
struct ManagerScene {
    ManagerScene() : block(SceneBlock()) {
        TimerInit();
        static_cast<void>(g_MemoryLib.Init());  // started once for the program; a second call changes nothing
        g_oxPhys.multiThreaded = false;
        g_oxPhys.queueCapacity = 0;
        static_cast<void>(g_oxPhys.Init());
        g_GameConfig.Physics.NbAdditionalThreadsPC = 0;
        g_GameConfig.Physics.EnableRopeMultithread = false;
        manager = std::make_unique<CPhysicsManager>();
        manager->Init();
        manager->SetFrameTimeSource(&FrameTime);
        bank.Begin("bench.bnk", 1, nullptr, false);
        bank.Step(false, 0);
        SetBankPhysics(&g_BankPhysics);
        LoadPhysicsDataSet(set, &bank, block.data(), static_cast<uint32_t>(block.size()));
    }
    ~ManagerScene() {
        ReleasePhysicsDataSet(set);
        SetBankPhysics(nullptr);
        manager->Term();
        g_oxPhys.Term();
    }
    void Step() {
        manager->ComputeSubSteps();
        manager->StepWorld();
    }
    std::vector<uint8_t> block;
    std::unique_ptr<CPhysicsManager> manager;
    CResourceBank bank;
    CPhysicsDataSet set;
};

struct BulletScene : BulletBoxScene {
    BulletScene()
        : BulletBoxScene(kBoxes, btVector3(64, 0.5f, 64), btVector3(128, -0.5f, 128), BoxPosition) {}
};

// Steps of a scene that has had a second to settle into its contacts.
void BM_ManagerStepWorld(benchmark::State& state) {
    ManagerScene scene;
    for (int i = 0; i < 60; ++i)
        scene.Step();
    for (auto _ : state)
        scene.Step();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_BulletStepSimulation(benchmark::State& state) {
    BulletScene scene;
    for (int i = 0; i < 60; ++i)
        scene.world.stepSimulation(kStep, 0, kStep);
    for (auto _ : state)
        scene.world.stepSimulation(kStep, 0, kStep);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_ManagerStepWorld)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BulletStepSimulation)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_ManagerStepWorld", "BM_BulletStepSimulation"}});
    benchmark::Shutdown();
    return 0;
}
