#include "game/ai/manager/ai_manager.h"
#include "game/ai/proxies/ai_proxy.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "compat/sys/thread.h"
#include "engine/ai/class_registry.h"
#include "engine/ai/memory.h"
#include "engine/ai/services.h"
#include "engine/ai/world.h"
#include "engine/platform/memory/memlib.h"
#include "game/ai/registry/ai_classes.h"

namespace {

bool g_paused = false;
float FrameTime() {
    return 0.05f;
}
bool Paused() {
    return g_paused;
}

// A manager of the test's own on a fixed 0.05 s frame, started; stopped and shut down at the end.
struct AiManagerTest : ::testing::Test {
    CAiManager manager;
    void SetUp() override {
        g_paused = false;
        manager.frameTime = &FrameTime;
        manager.gamePaused = &Paused;
        ASSERT_TRUE(Kaim::InitClassRegistries());
        ASSERT_EQ(RegisterGameAiClasses(), kGameAiClassCount);
        manager.Init();
        manager.Start();
        ASSERT_TRUE(manager.HasThread());
    }
    void TearDown() override {
        manager.Stop();
        manager.Shutdown();
        manager.Term();
    }
};

bool ThreadNamed(const std::string& name) {
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return false;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string line;
        if (std::getline(comm, line) && line == name) found = true;
    }
    closedir(dir);
    return found;
}

TEST(AiManager, IsManagerThirtyFourAndRunsWhilePaused) {
    EXPECT_EQ(g_AiManager.Id(), 34u);
    EXPECT_STREQ(g_AiManager.Name(), "g_AiManager");
    EXPECT_TRUE(g_AiManager.RunsWhilePaused());
    EXPECT_EQ(g_ManagerTable[34], &g_AiManager);
    EXPECT_EQ(&CAiManager::AiLock(), &g_AiManager.Lock());
}

// A global service that does not initialise: the world it belongs to cannot be made.
struct Unwilling : Kaim::CWorldService {
    bool Initialize(Kaim::CWorld&) override { return false; }
};
void* NewUnwilling(const Kaim::CFactoryArgs&) {
    return static_cast<Kaim::CWorldService*>(new Unwilling());
}

// What leaves the middleware unable to make its world at start: an entity-info class that lost its entry
// (an equal name took it, so its class id is gone), the game's classes never registered (the team
// service among them), or a global service that does not initialise. Each leaves no world, no thread and
// no services, the hand-shake does not wait, and the request buffers still take posts.
struct Unmade {
    const char* what;
    void (*spoil)();
};
Kaim::CMetaClass g_impostor(Kaim::EClassKind::kEntityInfo, "CSightEntityInfo", nullptr, nullptr);
Kaim::CMetaClass g_unwilling(Kaim::EClassKind::kWorldService, "CGapManager", &NewUnwilling, nullptr);
const Unmade kUnmade[] = {
    {"an entity-info class without its id",
     [] {
         ASSERT_EQ(RegisterGameAiClasses(), kGameAiClassCount);
         Kaim::ClassRegistry(Kaim::EClassKind::kEntityInfo).Register(&g_impostor);
         EXPECT_FALSE(Kaim::ClassRegistriesReady());
     }},
    {"the game's classes not registered", [] { EXPECT_TRUE(Kaim::ClassRegistriesReady()); }},
    {"a global service that does not initialise",
     [] {
         ASSERT_EQ(RegisterGameAiClasses(), kGameAiClassCount);
         Kaim::ClassRegistry(Kaim::EClassKind::kWorldService).Register(&g_unwilling);
         EXPECT_TRUE(Kaim::ClassRegistriesReady());
     }},
};

TEST(AiManager, WhatLeavesNoWorldLeavesNoThreadAndTheHandShakeDoesNotWait) {
    for (const Unmade& unmade : kUnmade) {
        SCOPED_TRACE(unmade.what);
        ASSERT_TRUE(Kaim::InitClassRegistries());
        unmade.spoil();
        CAiManager manager;
        manager.Init();
        manager.Start();
        EXPECT_FALSE(manager.HasThread());
        EXPECT_EQ(manager.World(), nullptr);
        EXPECT_EQ(manager.WorldDefinition(), nullptr);
        EXPECT_EQ(manager.TeamService(), nullptr);
        EXPECT_EQ(manager.GraphManager(), nullptr);
        ASSERT_NE(manager.GameSide(), nullptr);
        manager.ActivateAiEntity(nullptr);
        manager.Update();  // would wait for an idle event that no thread sets
        EXPECT_EQ(manager.HandShakes(), 0u);
        manager.Stop();
        manager.Shutdown();
        manager.Term();
    }
    ASSERT_TRUE(Kaim::InitClassRegistries());
    ASSERT_EQ(RegisterGameAiClasses(), kGameAiClassCount);
    EXPECT_TRUE(Kaim::ClassRegistriesReady());
}

// The world made at start from the definition: its eight global services, the four the manager works
// with found by class, the team definition the game asks for.
TEST_F(AiManagerTest, TheWorldIsMadeFromItsDefinitionWithItsServices) {
    Kaim::CWorld* world = manager.World();
    ASSERT_NE(world, nullptr);
    ASSERT_NE(manager.WorldDefinition(), nullptr);
    EXPECT_EQ(world->ServiceCount(), 8);
    const Kaim::CMetaClass* team =
        Kaim::ClassRegistry(Kaim::EClassKind::kWorldService).Find("CAiTeamWorldService");
    ASSERT_NE(team, nullptr);
    EXPECT_EQ(world->FindService(team), manager.TeamService());
    EXPECT_NE(manager.TeamService(), nullptr);
    EXPECT_NE(manager.GraphManager(), nullptr);
    EXPECT_NE(manager.EntityInfoManager(), nullptr);
    EXPECT_NE(manager.PathObjectManager(), nullptr);
    EXPECT_NE(world->FindTeamDefinition("ZorvaAiTeam"), nullptr);
    EXPECT_NE(manager.FindEntityDefinition("VoskarEntity"), nullptr);
    EXPECT_EQ(world->TimeManager().TaskCount(), 14);
    EXPECT_EQ(world->EntityDefinitionCount(), 14);
    // The keepers hold their parameters for the code that will build from them.
    auto* infos = static_cast<Kaim::CKeepingService*>(manager.EntityInfoManager());
    ASSERT_NE(infos->Parameter("GridPitch"), nullptr);
    EXPECT_EQ(infos->Parameter("GridPitch")->Text(), "25.0");
    EXPECT_NE(infos->Parameter("Profiles"), nullptr);
    auto* pools = static_cast<Kaim::CKeepingService*>(manager.PathObjectManager());
    EXPECT_EQ(pools->Parameters().size(), 3u);
}

TEST(AiManager, AManagerGoneLeavesTheQueriesNoneOfItsExchanges) {
    {
        CAiManager own;
        own.Init();
        EXPECT_NE(AiQueryContext().dynamic, nullptr);
        own.Term();
        EXPECT_EQ(AiQueryContext().dynamic, nullptr);
        EXPECT_EQ(AiQueryContext().fire, nullptr);
        EXPECT_EQ(AiQueryContext().lock, nullptr);
    }
    // The process's manager gives the queries its own again.
    g_AiManager.Init();
    EXPECT_NE(AiQueryContext().dynamic, nullptr);
    g_AiManager.Term();
}

TEST(AiManager, TermDestroysTheRecordPoolsOnlyWhenItsInitMadeThemAndOnce) {
    const int32_t before[2] = {AiGoalPool(0).Capacity(), AiGoalPool(1).Capacity()};
    {
        CAiManager never;
        ASSERT_TRUE(AiGoalPool(0).Create(16));
        never.Term();
        EXPECT_EQ(AiGoalPool(0).Capacity(), 16) << "pools it did not make are not its own";
    }
    EXPECT_EQ(AiGoalPool(0).Capacity(), 16) << "nor does its destructor's Term take them";
    {
        CAiManager made;
        made.Init();
        EXPECT_GT(AiGoalPool(0).Capacity(), 0);
        made.Term();
        EXPECT_EQ(AiGoalPool(0).Capacity(), 0);
        ASSERT_TRUE(AiGoalPool(0).Create(8));
    }
    EXPECT_EQ(AiGoalPool(0).Capacity(), 8) << "a second Term, from the destructor, leaves later pools alone";
    for (uint8_t selector : {uint8_t{0}, uint8_t{1}}) {
        AiGoalPool(selector).Destroy();
        if (before[selector] > 0) {
            ASSERT_TRUE(AiGoalPool(selector).Create(before[selector]));
        }
    }
}

TEST(AiManager, WithoutAThreadUpdateSkipsTheHandShake) {
    CAiManager manager;
    manager.Init();
    manager.Update();  // before Start: no thread, no buffers
    EXPECT_EQ(manager.HandShakes(), 0u);
    manager.Stop();
    manager.Shutdown();
    manager.Term();
}

TEST_F(AiManagerTest, TheThreadIsNamedThreadAi) {
    EXPECT_TRUE(ThreadNamed("Thread AI"));
}

// 200 frames, paused from 60 to 80: one step per hand-shake, never while the main thread holds the lock,
// paused steps of 0 s, and the stop lets exactly one more step run with the last duration.
TEST_F(AiManagerTest, OneStepPerHandShakeAndPausedStepsAreZero) {
    uint32_t last = 0;
    for (uint32_t frame = 1; frame <= 200; ++frame) {
        g_paused = frame > 60 && frame <= 80;
        manager.Update();
        EXPECT_EQ(manager.SequenceCounter(), 0);
        const uint32_t steps = manager.Steps();
        EXPECT_GE(steps, frame - 1) << frame;  // the step of the previous hand-shake is done
        EXPECT_LE(steps, frame) << frame;
        EXPECT_GE(steps, last);
        last = steps;
        if (frame % 50 == 0) {
            compat::ScopedLock hold(manager.Lock());
            const uint32_t held = manager.Steps();
            for (int i = 0; i < 200; ++i)
                compat::YieldThread();
            EXPECT_EQ(manager.Steps(), held) << "a step ran while the main thread held the AI lock";
        }
    }
    EXPECT_EQ(manager.HandShakes(), 200u);
    EXPECT_EQ(manager.PausedHandShakes(), 20u);
    manager.Stop();
    EXPECT_FALSE(manager.HasThread());
    EXPECT_EQ(manager.Steps(), 201u);
    EXPECT_NEAR(manager.World()->Time(), 0.05 * (200 - 20 + 1), 1e-3);
}

bool g_stepped = false;
bool Stepped() {
    return g_stepped;
}

// On the stepped clock the AI step's timer, the base of its work budgets, stands still however long the
// step takes: a thread kept off the processor spends none of them. On the real clock it runs.
TEST_F(AiManagerTest, OnTheSteppedClockTheStepTimerStandsStill) {
    manager.steppedClock = &Stepped;
    // The step Stop runs last restarts the timer with the clock of the hand-shake before it.
    auto timerAfterStop = [this] {
        manager.Stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        return manager.StepTimerSeconds();
    };
    for (const bool stepped : {false, true}) {
        SCOPED_TRACE(stepped ? "stepped clock" : "real clock");
        if (!manager.HasThread()) manager.Start();
        g_stepped = stepped;
        manager.Update();
        manager.Update();
        if (stepped)
            EXPECT_EQ(timerAfterStop(), 0.0f);
        else
            EXPECT_GE(timerAfterStop(), 0.002f);
    }
    // A new start, and a world reset, forget the stepped clock until a hand-shake tells it again.
    manager.Start();
    EXPECT_GE(timerAfterStop(), 0.002f) << "after a start";
    manager.Start();
    manager.Update();
    {
        compat::ScopedLock ai(manager.Lock());
        manager.Reset();
    }
    EXPECT_GE(timerAfterStop(), 0.002f) << "after a reset";
    // Without the hook the frames are on the real clock.
    g_stepped = false;
    manager.steppedClock = nullptr;
    manager.Start();
    manager.Update();
    EXPECT_GE(timerAfterStop(), 0.002f) << "no hook";
}

// A query posted after hand-shake N: not done after N+1, done after N+2 (answered 0: it names no game AI
// entity), gone after N+3. The game side is empty after each hand-shake.
TEST_F(AiManagerTest, AQueryIsAnsweredTwoHandShakesLater) {
    for (int i = 0; i < 3; ++i)
        manager.Update();
    CAiSegmentQueryHeader header;
    header.id = 7;
    header.segmentCount = 0;
    header.mark = 3;
    ASSERT_TRUE(manager.GameSide()->queries.Push(header));
    auto answered = [&]() -> const CAiSegmentQueryHeader* {
        const CAiQueryResults* results = manager.GameResults();
        for (int32_t i = 0; i < results->count; ++i)
            if (results->headers[i].id == 7) return &results->headers[i];
        return nullptr;
    };
    manager.Update();  // N+1
    EXPECT_EQ(manager.GameSide()->TotalCount(), 0);
    EXPECT_EQ(answered(), nullptr);
    manager.Update();  // N+2
    ASSERT_NE(answered(), nullptr);
    EXPECT_EQ(answered()->result, 0);
    EXPECT_EQ(answered()->mark, 3);
    manager.Update();  // N+3
    EXPECT_EQ(answered(), nullptr);
}

// An activation posted after hand-shake N reaches the AI side at N+1; the step after it clears the side.
TEST_F(AiManagerTest, AnActivationReachesTheAiSideAtTheNextHandShake) {
    manager.Update();
    CAiEntity proxy;
    CAiEntity* entity = &proxy;
    ASSERT_TRUE(manager.GameSide()->activations.Push(entity));
    {
        // The AI side belongs to the step: read under the lock the step holds.
        compat::ScopedLock hold(manager.Lock());
        EXPECT_EQ(manager.AiSide()->activations.count, 0);
    }
    manager.Update();
    manager.Stop();  // the last step ran: the AI side holds the record it cleared
    EXPECT_EQ(manager.AiSide()->activations.count, 0);
    EXPECT_EQ(manager.AiSide()->activations.array[0], entity);
    EXPECT_EQ(manager.GameSide()->activations.count, 0);
}

// The stimuli of an entity removed in the frame reach the AI side with no source and cancelled.
TEST_F(AiManagerTest, StimuliOfARemovedSourceArriveCancelled) {
    manager.Update();
    CEntity* gone = reinterpret_cast<CEntity*>(uintptr_t{0x2000});
    CEntity* stays = reinterpret_cast<CEntity*>(uintptr_t{0x3000});
    AiStimulusRecord record;
    record.source = gone;
    ASSERT_TRUE(manager.GameSide()->stimuli.Push(record));
    record.source = stays;
    ASSERT_TRUE(manager.GameSide()->impactStimuli.Push(record));
    record.source = gone;
    ASSERT_TRUE(manager.GameSide()->impactStimuli.Push(record));
    manager.NotifyEntityRemoved(gone);
    EXPECT_EQ(manager.RemovedCount(), 1);
    manager.Update();
    EXPECT_EQ(manager.RemovedCount(), 0);
    manager.Stop();
    const CAiRequestBuffer& ai = *manager.AiSide();
    EXPECT_EQ(ai.stimuli.array[0].source, nullptr);
    EXPECT_EQ(ai.stimuli.array[0].cancelled, 1);
    EXPECT_EQ(ai.impactStimuli.array[0].source, stays);
    EXPECT_EQ(ai.impactStimuli.array[0].cancelled, 0);
    EXPECT_EQ(ai.impactStimuli.array[1].source, nullptr);
    EXPECT_EQ(ai.impactStimuli.array[1].cancelled, 1);
}

// The engine's world reset holds the fire lock and the AI lock and calls Reset while the thread waits
// for its start: no deadlock, and the frames go on.
TEST_F(AiManagerTest, ResetUnderBothLocksWhileTheThreadWaits) {
    for (int i = 0; i < 5; ++i)
        manager.Update();
    compat::CriticalSection fireLock;
    {
        compat::ScopedLock fire(fireLock);
        compat::ScopedLock ai(manager.Lock());
        manager.Reset();
        EXPECT_EQ(manager.StepDuration(), 0.0f);
        EXPECT_EQ(manager.RemovedCount(), 0);
    }
    for (int i = 0; i < 5; ++i)
        manager.Update();
    manager.Stop();
    EXPECT_EQ(manager.Steps(), 11u);
}

// A second start in one process begins clean: counts, world and tables.
TEST_F(AiManagerTest, ASecondStartBeginsClean) {
    CAiSegmentQueryHeader header;
    ASSERT_TRUE(manager.GameSide()->queries.Push(header));
    for (int i = 0; i < 4; ++i)
        manager.Update();
    manager.Stop();
    manager.Shutdown();
    EXPECT_EQ(manager.GameSide(), nullptr);
    EXPECT_EQ(manager.AiSide(), nullptr);
    manager.Start();
    ASSERT_TRUE(manager.HasThread());
    EXPECT_EQ(manager.HandShakes(), 0u);
    EXPECT_EQ(manager.Steps(), 0u);
    EXPECT_EQ(manager.World()->Time(), 0.0);
    EXPECT_EQ(manager.GameSide()->TotalCount(), 0);
    EXPECT_EQ(manager.GameResults()->count, 0);
    manager.Update();
    manager.Update();
    manager.Stop();
    EXPECT_EQ(manager.Steps(), 3u);
}

// A manager destroyed with its thread still waiting stops it instead of holding the process.
TEST(AiManager, DestroyingAStartedManagerStopsItsThread) {
    ASSERT_TRUE(Kaim::InitClassRegistries());
    ASSERT_EQ(RegisterGameAiClasses(), kGameAiClassCount);
    auto manager = std::make_unique<CAiManager>();
    manager->Init();
    manager->Start();
    manager->Update();
    manager.reset();
    SUCCEED();
}

// The game's manager makes its world in "AiAllocator"; a Term that finds the world still there (no
// shutdown came first) gives every block of it back before the master goes.
TEST(AiManager, TheWorldLivesInAiAllocatorAndATermGivesItBackBeforeTheMasterGoes) {
    if (!g_MemoryLib.IsInitialised()) {
        ASSERT_TRUE(g_MemoryLib.Init());
    }
    ASSERT_TRUE(Kaim::InitClassRegistries());
    ASSERT_EQ(RegisterGameAiClasses(), kGameAiClassCount);
    const Kaim::CMemoryCounts start = Kaim::MemoryCounts();
    g_AiManager.Init();
    CAllocator* master = g_AiManager.Memory();
    ASSERT_NE(master, nullptr);
    g_AiManager.Start();
    ASSERT_NE(g_AiManager.World(), nullptr);
    ASSERT_TRUE(g_AiManager.HasThread());
    EXPECT_TRUE(master->Owns(g_AiManager.World()));
    const Kaim::CMemoryCounts held = Kaim::MemoryCounts();
    EXPECT_GT(held.interfaceBlocks, start.interfaceBlocks + 10) << "the world, its services and lists";
    EXPECT_EQ(held.heapBlocks, start.heapBlocks);

    g_AiManager.Term();
    EXPECT_FALSE(g_AiManager.HasThread());
    EXPECT_EQ(g_AiManager.World(), nullptr);
    EXPECT_EQ(g_AiManager.Memory(), nullptr);
    const Kaim::CMemoryCounts end = Kaim::MemoryCounts();
    EXPECT_EQ(end.interfaceBlocks, start.interfaceBlocks);
    EXPECT_EQ(end.interfaceBytes, start.interfaceBytes);
    EXPECT_EQ(end.heapBlocks, start.heapBlocks);
    Kaim::InitClassRegistries();
}

}  // namespace
