// The game on a machine whose every processor is busy with other work: its threads wait for one another
// every frame (the frame hand-shake, the render thread's message ring, the deferred pipeline's job
// through the framework's job ring), and on such a machine a waiter that backs off, spins or sleeps may
// lose its processor to a busy thread at any moment. The frames still come out whole and in order, no
// message or job is lost, and the game stops cleanly.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// One thread per processor this process may run on, each doing integer work without memory traffic
// until the object goes.
class BusyMachineLoad {
  public:
    BusyMachineLoad() {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        const int processors = sched_getaffinity(0, sizeof(allowed), &allowed) == 0
                                   ? std::max(1, CPU_COUNT(&allowed))
                                   : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        for (int i = 0; i < processors; ++i)
            threads_.emplace_back([this, i] {
                uint64_t x = static_cast<uint64_t>(i) + 1;
                while (!stop_.load(std::memory_order_relaxed))
                    for (int k = 0; k < 1000; ++k)
                        x = x * 6364136223846793005ull + 1442695040888963407ull;
                sink_.fetch_add(x, std::memory_order_relaxed);
            });
    }
    ~BusyMachineLoad() {
        stop_.store(true);
        for (std::thread& t : threads_)
            t.join();
    }
    BusyMachineLoad(const BusyMachineLoad&) = delete;
    BusyMachineLoad& operator=(const BusyMachineLoad&) = delete;

  private:
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> sink_{0};
    std::vector<std::thread> threads_;
};

// Some hundreds of frames: as many hand-shakes, render-ring rounds and job-ring batches on the busy
// machine. The scenes are read from this one on, until the vegetation patch is drawn (the banks stream in
// over more frames on a busy machine: at the lowest priorities the loading threads may be far behind the
// frames), and a few scenes after it.
constexpr int kBusyFirstScene = 300;
constexpr int kBusyLastScene = 1300;  // not included: a bound only, far beyond the loading of the banks
constexpr int kBusyScenesAfter = 4;
// 0x40000000 | 16: the patch's geometry drawn 16 times, once for each plant.
constexpr const char* kBusyPlantStream = "SetStreamSourceFreq(0, 1073741840)";

TEST(GameRunBusyMachine, FramesComeOutWholeAndInOrderAndTheGameStopsCleanly) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    // Uncapped: the hand-shake and the job ring run back to back, frame after frame.
    folder.SetIni("Video", "MaxFPS", "0");
    std::vector<std::vector<std::string>> scenes;
    GameRun run;
    int drawn;
    {
        BusyMachineLoad load;
        drawn = RunToRecordedSceneWhere(
            folder, SceneNumbers(kBusyFirstScene, kBusyLastScene),
            [](const std::vector<std::string>& scene) { return FindCall(scene, kBusyPlantStream) >= 0; },
            scenes, run, kBusyScenesAfter);
    }
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_GE(run.signalledAt.count(), 0) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    // The deferred pipeline's job went through the job ring to a worker and back.
    ASSERT_GE(drawn, 0) << "the plants were never drawn" << run.Describe();
    EXPECT_TRUE(run.LogHas("Vegetation: 16 of 16 plants in 1 visible leaves submitted")) << run.Describe();
    // No message of a frame was dropped or mistaken, and no job id was lost on the way.
    EXPECT_FALSE(run.RenderLogHas("Queue full")) << run.Describe();
    EXPECT_FALSE(run.LogHas("names no job")) << run.Describe();
    const size_t read = static_cast<size_t>(drawn + kBusyScenesAfter) + 1;
    ASSERT_LE(read, scenes.size());
    for (size_t i = 0; i < read; ++i) {
        const int number = kBusyFirstScene + static_cast<int>(i);
        const std::vector<std::string>& calls = scenes[i];
        // Each scene whole: from the calls after the scene before it to its own EndScene, once.
        ASSERT_FALSE(calls.empty()) << "scene " << number << run.Describe();
        EXPECT_EQ(calls.back(), "EndScene()") << "scene " << number;
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "BeginScene()"), 1) << "scene " << number;
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "EndScene()"), 1) << "scene " << number;
    }
}

}  // namespace
}  // namespace zorva::test
