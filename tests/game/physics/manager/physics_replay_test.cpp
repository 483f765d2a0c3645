// A recorded replay of frame times and impulses, run on fresh worlds: every run, in this process or in
// another, reaches the same transforms and velocities every frame, bit for bit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/physics/oxphys.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/oxsys.h"
#include "game/core/config/game_config.h"
#include "game/objects/hashes.h"
#include "game/physics/data/bank_physics.h"
#include "game/physics/manager/physics_manager.h"
#include "game/resources/banks/resource_bank.h"
#include "tools/content/json.h"
#include "tools/content/physics/physics_tool.h"

namespace {

constexpr int kReplayFrames = 600;
const float kReplayFrameTimes[] = {1.0f / 60, 1.0f / 30, 0.1f, 1.0f / 120};

const char kReplayScene[] = R"({
  "shapes": [{"name": "Slab", "type": "box", "halfExtents": [32, 0.5, 32], "radius": 0},
             {"name": "Cube", "type": "box", "halfExtents": [0.5, 0.5, 0.5], "radius": 0}],
  "bodies": [{"name": "Slab", "shape": "Slab", "position": [0, -0.5, 0], "motion": 7},
             {"name": "A", "shape": "Cube", "position": [0, 4, 0]},
             {"name": "B", "shape": "Cube", "position": [0.2, 6, 0]},
             {"name": "C", "shape": "Cube", "position": [3, 5, 0], "rotation": {"axis": [0, 0, 1], "degrees": 30}}]
})";

float s_replayFrameTime = 0;
float ReplayFrameTime() {
    return s_replayFrameTime;
}

// Runs the replay on a fresh library, world and bank: the state hash after every frame.
std::vector<uint64_t> RunReplay() {
    EXPECT_TRUE(TimerInit());
    EXPECT_TRUE(g_MemoryLib.Init());
    g_GameConfig.Physics = CGameConfig::SPhysics{};
    g_GameConfig.Physics.NbAdditionalThreadsPC = 0;
    g_GameConfig.Physics.EnableRopeMultithread = false;
    g_oxPhys.multiThreaded = false;
    g_oxPhys.lockPool = nullptr;
    g_oxPhys.queueCapacity = 0;
    EXPECT_EQ(g_oxPhys.Init(), 0u);
    std::vector<uint64_t> hashes;
    {
        CPhysicsManager manager;
        EXPECT_TRUE(manager.Init());
        manager.SetFrameTimeSource(&ReplayFrameTime);
        auto bank = std::make_unique<CResourceBank>();
        bank->Begin("replay.bnk", 1, nullptr, false);
        bank->Step(false, 0);
        SetBankPhysics(&g_BankPhysics);
        JsonValue description;
        std::string error;
        std::vector<uint8_t> block;
        EXPECT_TRUE(ParseJson(kReplayScene, &description, &error) &&
                    BuildPhysicsBlock(description, &block, &error))
            << error;
        CPhysicsDataSet set;
        LoadPhysicsDataSet(set, bank.get(), block.data(), static_cast<uint32_t>(block.size()));
        auto* a = static_cast<kit::Body*>(set.EntryObject(1));
        auto* c = static_cast<kit::Body*>(set.EntryObject(3));
        EXPECT_TRUE(a && c);
        for (int frame = 0; frame < kReplayFrames && a && c; ++frame) {
            if (frame == 120) a->ApplyLinearImpulse({2, 3, 0, 0});
            if (frame == 300) c->ApplyPointImpulse({0, 4, 1, 0}, {3.2f, 0.5f, 0.3f, 1});
            if (frame == 450) {
                a->Activate();
                a->ApplyLinearImpulse({-1, 6, 0.5f, 0});
            }
            s_replayFrameTime = kReplayFrameTimes[frame % 4];
            manager.ComputeSubSteps();
            manager.StepWorld();
            hashes.push_back(manager.StateHash());
        }
        ReleasePhysicsDataSet(set);
        SetBankPhysics(nullptr);
        bank.reset();
        manager.Term();
    }
    g_oxPhys.Term();
    EXPECT_TRUE(g_MemoryLib.Term());
    return hashes;
}

TEST(PhysicsReplay, FreshWorldsReachTheSameStateEveryFrameInThisProcessAndAnother) {
    const std::vector<uint64_t> first = RunReplay();
    ASSERT_EQ(first.size(), static_cast<size_t>(kReplayFrames));
    EXPECT_NE(first.front(), first.back());  // the scene moved
    const std::vector<uint64_t> second = RunReplay();
    EXPECT_EQ(first, second);

    // Another process: the test program started again runs the replay and writes its hashes.
    // The file is this run's own (named after the first process, which the other learns from its
    // environment): the shared temporary folder may hold another run's at the same time.
    ::setenv("ZORVA_REPLAY_HASHES",
             (::testing::TempDir() + "physics_replay_hashes_" + std::to_string(::getpid()) + ".txt").c_str(),
             0);
    const std::string path = std::getenv("ZORVA_REPLAY_HASHES");
    std::remove(path.c_str());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::vector<uint64_t> hashes = RunReplay();
            std::FILE* out = std::fopen(path.c_str(), "w");
            for (uint64_t h : hashes)
                std::fprintf(out, "%016llx\n", static_cast<unsigned long long>(h));
            std::fclose(out);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    std::ifstream in(path);
    std::vector<uint64_t> third;
    std::string line;
    while (std::getline(in, line))
        third.push_back(std::strtoull(line.c_str(), nullptr, 16));
    EXPECT_EQ(first, third);
    std::remove(path.c_str());
}

}  // namespace
