#include "game/core/frame/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "engine/platform/file/filelib.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/memmaster.h"
#include "engine/platform/memory/poolengine.h"
#include "game/ai/manager/ai_manager.h"
#include "game/core/config/ini_file.h"
#include "game/core/progress/cheats.h"
#include "game/core/startup/log_channels.h"
#include "game/core/startup/shader_loads.h"
#include "game/fire/fire_scheduling_lock.h"
#include "game/physics/character/character_controller.h"
#include "game/resources/banks/cluster_bank_manager.h"
#include "tests/game/core/engine_fixture.h"

namespace zorva::test {
namespace {

using EngineWalks = EngineTest;

Calls InOrder(const char* operation, std::initializer_list<int> ids) {
    Calls calls;
    for (int id : ids)
        calls.push_back(std::string(operation) + " " + std::to_string(id));
    return calls;
}

Calls Concat(std::initializer_list<Calls> parts) {
    Calls all;
    for (const Calls& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Managers in the first slot but one, the script manager's slot and the last slot: every walk visits
// them in its direction and skips the empty slots between them.
TEST_F(EngineWalks, EveryWalkInItsOrderSkippingEmptySlots) {
    // Slot 25 is one the game leaves empty.
    RecordingManager first(2, calls_), middle(25, calls_), last(57, calls_);
    // The object model's and the script layer's own managers sit in their slots too; only these three
    // record their calls.
    ASSERT_EQ(g_ManagerTable[2], &first);
    ASSERT_EQ(g_ManagerTable[25], &middle);
    ASSERT_EQ(g_ManagerTable[57], &last);

    const auto forward = {2, 25, 57};
    const auto backward = {57, 25, 2};
    struct Case {
        const char* name;
        std::function<void()> run;
        Calls expected;
    };
    const Case cases[] = {
        {"Create", [] { g_Engine.Create(); }, InOrder("create", forward)},
        {"Start", [] { g_Engine.Start(); }, Concat({InOrder("start", forward), InOrder("started", forward)})},
        {"Update",
         [] {
             Play();
             g_Engine.Update();
         },
         Concat({InOrder("pass0", forward), InOrder("pass1", forward), InOrder("pass2", forward),
                 InOrder("pass3", forward), InOrder("pass4", forward)})},
        {"Flush", [] { g_Engine.Flush(); }, InOrder("flush", forward)},
        {"OnBankLoaded", [] { g_Engine.OnBankLoaded(nullptr); }, InOrder("bankLoaded", forward)},
        {"OnCheckpoint", [] { g_Engine.OnCheckpoint(true); }, InOrder("checkpointRestart", forward)},
        // The flow goes back to loading first, which stops game time.
        {"Quit", [] { g_Engine.Quit(true); },
         Concat({InOrder("frozen", forward), InOrder("quit", backward)})},
        {"OnBankUnloading", [] { g_Engine.OnBankUnloading(nullptr); }, InOrder("bankUnloading", backward)},
        {"OnBankUnloaded", [] { g_Engine.OnBankUnloaded(nullptr); }, InOrder("bankUnloaded", backward)},
        {"Term", [] { g_Engine.Term(); }, Concat({InOrder("term", backward), InOrder("termDone", backward)})},
        {"Destroy", [] { g_Engine.Destroy(); }, InOrder("destroy", backward)},
    };
    for (const Case& c : cases) {
        calls_.clear();
        c.run();
        EXPECT_EQ(calls_, c.expected) << c.name;
    }
    EXPECT_TRUE(g_Engine.checkpointRestart);
}

// A recording manager put in a game manager's slot gives the slot back when it ends: the game's
// managers stay in the table for the rest of the test program.
TEST_F(EngineWalks, RecordingManagersGiveTheGameManagersTheirSlotsBack) {
    {
        RecordingManager banks(CClusterBankManager::kManagerId, calls_),
            cheats(CheatManager::kManagerId, calls_);
        EXPECT_EQ(g_ManagerTable[CClusterBankManager::kManagerId], &banks);
        EXPECT_EQ(g_ManagerTable[CheatManager::kManagerId], &cheats);
    }
    EXPECT_EQ(g_ManagerTable[CClusterBankManager::kManagerId], &g_ClusterBankManager);
    EXPECT_EQ(g_ManagerTable[CheatManager::kManagerId], &g_CheatManager);
}

TEST_F(EngineWalks, ManagersLeaveTheTableWithTheirSlot) {
    CManagerInterface* owner = g_ManagerTable[30];
    {
        RecordingManager manager(30, calls_);
        EXPECT_EQ(g_ManagerTable[30], &manager);
        EXPECT_EQ(manager.Id(), 30u);
        EXPECT_STREQ(manager.Name(), "g_RecordingManager");
    }
    EXPECT_EQ(g_ManagerTable[30], owner);
    RecordingManager beyond(kManagerSlots, calls_);  // never walked
    g_Engine.Create();
    EXPECT_TRUE(calls_.empty());
}

// A game that is not running (here paused in game play) updates and flushes only the managers that run
// while paused; a running game updates them all.
TEST_F(EngineWalks, PausedGameUpdatesOnlyManagersThatRunWhilePaused) {
    RecordingManager always(15, calls_, true), normal(17, calls_);
    const Calls allPasses = {"pass0 15", "pass0 17", "pass1 15", "pass1 17", "pass2 15", "pass2 17",
                             "pass3 15", "pass3 17", "pass4 15", "pass4 17", "flush 15", "flush 17"};
    const Calls pausedPasses = {"pass0 15", "pass1 15", "pass2 15", "pass3 15", "pass4 15", "flush 15"};
    struct Case {
        uint32_t state;
        bool paused;
        Calls expected;
    };
    const Case cases[] = {
        {CGameFlow::kGamePlay, false, allPasses},
        {CGameFlow::kFrontEnd, false, allPasses},
        {CGameFlow::kGamePlay, true, pausedPasses},
        {CGameFlow::kLoading, false, pausedPasses},
    };
    for (const Case& c : cases) {
        calls_.clear();
        g_GameFlow.state = c.state;
        g_GameFlow.paused = c.paused;
        g_Engine.Update();
        g_Engine.Flush();
        EXPECT_EQ(calls_, c.expected) << c.state << " " << c.paused;
    }
}

// The running flag is read before every call: a manager that stops the game stops the rest of the pass.
TEST_F(EngineWalks, ManagerStoppingTheGameStopsTheRestOfThePasses) {
    RecordingManager stopper(3, calls_), later(9, calls_), always(40, calls_, true);
    stopper.onPass0 = [] { g_Engine.running = false; };
    Play();
    g_Engine.Update();
    EXPECT_EQ(calls_, (Calls{"pass0 3", "pass0 40", "pass1 40", "pass2 40", "pass3 40", "pass4 40"}));
}

// The pause request word going 0 -> 6 -> 2 -> 0 notifies once when the game pauses and once when it
// resumes, and the game speed saved at the pause comes back.
TEST_F(EngineWalks, PauseAndResumeNotifyOnceAndRestoreTheGameSpeed) {
    RecordingManager first(5, calls_), second(50, calls_);
    g_FrameTimer.gameSpeed = 0.5f;
    for (uint32_t word : {0u, 6u, 2u}) {
        g_PauseRequest = word;
        g_Engine.PreFrame();
    }
    EXPECT_EQ(calls_, (Calls{"paused 5", "paused 50"}));
    EXPECT_EQ(g_FrameTimer.gameSpeed, 0.0f);
    EXPECT_TRUE(IsPauseRequested());

    calls_.clear();
    g_PauseRequest = 0;
    g_Engine.PreFrame();
    g_Engine.PreFrame();
    EXPECT_EQ(calls_, (Calls{"unpaused 5", "unpaused 50"}));
    EXPECT_EQ(g_FrameTimer.gameSpeed, 0.5f);
    EXPECT_FALSE(IsPauseRequested());

    g_PauseRequest = 0x10;  // a pause outside bits 0 to 3 pauses but is not reported as requested
    g_Engine.PreFrame();
    EXPECT_FALSE(IsPauseRequested());
    EXPECT_EQ(g_FrameTimer.gameSpeed, 0.0f);
}

// The time-freeze mask: the first bit set stops game time and tells every manager, the last one cleared
// starts it again; bits in between change nothing the managers see.
TEST_F(EngineWalks, TheFreezeMaskStopsGameTimeWhileAnyBitIsSet) {
    RecordingManager first(5, calls_), second(50, calls_);
    g_Engine.SetTimeFreezeBits(0x20, true);
    g_Engine.SetTimeFreezeBits(0x2, true);
    EXPECT_TRUE(g_FrameTimer.frozen);
    g_Engine.SetTimeFreezeBits(0x20, false);
    EXPECT_TRUE(g_FrameTimer.frozen);
    EXPECT_EQ(g_Engine.timeFreezeMask, 0x2u);
    g_Engine.SetTimeFreezeBits(0x2, false);
    EXPECT_FALSE(g_FrameTimer.frozen);
    EXPECT_EQ(calls_, (Calls{"frozen 5", "frozen 50", "thawed 5", "thawed 50"}));
    g_Engine.LowerProblemLevel(3);
    g_Engine.LowerProblemLevel(4);
    EXPECT_EQ(g_Engine.problemLevel, 3u);
    g_Engine.problemLevel = 4;
}

TEST_F(EngineWalks, FileErrorsAreRetriedWithinTheBudgetUntilItIsRefilled) {
    g_GameConfig.System.MaxFileErrors = 5;
    g_Engine.Create();
    oxFileErrorHandler handler = oxFileDefaultErrorHandler();
    ASSERT_NE(handler, nullptr);
    std::vector<bool> answers;
    for (int i = 0; i < 6; ++i)
        answers.push_back(handler(nullptr, 5, "Access is denied."));
    EXPECT_EQ(answers, (std::vector<bool>{true, true, true, true, false, false}));

    g_Engine.Update();  // nothing loads: the budget is full again
    EXPECT_EQ(g_Engine.fileRetryBudget.load(), 5);
    EXPECT_TRUE(handler(nullptr, 5, "Access is denied."));
    g_Engine.Destroy();
    EXPECT_EQ(oxFileDefaultErrorHandler(), nullptr);
}

// Whether another thread than the caller holds the lock.
bool HeldElsewhere(compat::CriticalSection& lock) {
    bool held = false;
    std::thread probe([&] {
        held = !lock.TryEnter();
        if (!held) lock.Leave();
    });
    probe.join();
    return held;
}

// Quit takes the fire lock first: with the AI lock busy elsewhere it holds the fire lock and waits,
// before any manager drops its game. The managers quit holding both; afterwards both are free.
TEST_F(EngineWalks, QuitHoldsTheFireLockThenTheAiLock) {
    RecordingManager manager(34, calls_);
    compat::CriticalSection& fire = FireSchedulingLock();
    compat::CriticalSection& ai = CAiManager::AiLock();
    bool bothHeldWhileQuitting = false;
    manager.onQuit = [&] { bothHeldWhileQuitting = HeldElsewhere(fire) && HeldElsewhere(ai); };

    std::atomic<bool> aiHeld{false}, releaseAi{false};
    std::thread aiThread([&] {
        ai.Enter();
        aiHeld = true;
        while (!releaseAi)
            std::this_thread::yield();
        ai.Leave();
    });
    while (!aiHeld)
        std::this_thread::yield();

    std::atomic<bool> quitDone{false};
    std::thread quitter([&] {
        g_Engine.Quit(false);
        quitDone = true;
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool fireTaken = false;
    while (!fireTaken && std::chrono::steady_clock::now() < deadline) {
        fireTaken = !fire.TryEnter();
        if (!fireTaken) fire.Leave();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fireTaken);
    EXPECT_FALSE(quitDone);

    releaseAi = true;
    aiThread.join();
    quitter.join();
    EXPECT_EQ(calls_, Calls{"quit 34"});
    EXPECT_TRUE(bothHeldWhileQuitting);
    EXPECT_FALSE(HeldElsewhere(fire));
    EXPECT_FALSE(HeldElsewhere(ai));
    EXPECT_FALSE(g_Engine.resetting);
}

class TextSink : public oxLogSink {
  public:
    uint32_t Output(int, const char*, const char*, int, const char* text) override {
        texts.push_back(text);
        return 0;
    }
    std::vector<std::string> texts;
};

// The report of the memory peaks: a framed title, one line per memory master, the process's peaks.
TEST_F(EngineWalks, MemoryReportListsEveryMasterBetweenSeparators) {
    ASSERT_TRUE(MemInitWorkMaster(1048576));
    void* block = oxMemMaster::AllocLocked(&g_oxMemWork, 262144);
    ASSERT_NE(block, nullptr);
    g_oxMemWork.Free(block);
    TextSink sink;
    g_GameLogChannel.SetSink(&sink);
    g_Engine.DBG_RequestDumpMaxMemoryUsage();
    g_GameLogChannel.SetSink(nullptr);
    g_oxMemWork.Destroy();

    const std::string separator = std::string(118, '=') + "\n";
    ASSERT_EQ(sink.texts.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(sink.texts.begin(), sink.texts.begin() + 4),
              (std::vector<std::string>{"\n", separator, "MAX MEMORY USAGE\n", separator}));
    EXPECT_EQ(std::vector<std::string>(sink.texts.end() - 2, sink.texts.end()),
              (std::vector<std::string>{separator, "\n"}));
    char name[32] = {};
    double peak = 0, size = 0;
    ASSERT_EQ(
        std::sscanf(sink.texts[4].c_str(), "MemMaster %31s max usage: %lf Mo/%lf Mo", name, &peak, &size), 3)
        << sink.texts[4];
    EXPECT_STREQ(name, "g_oxMemWork");
    EXPECT_NEAR(peak, 0.25, 0.01);
    EXPECT_EQ(size, 1.0);
    EXPECT_EQ(sink.texts[5].rfind("WORKING SET peak: ", 0), 0u);
    EXPECT_EQ(sink.texts[6].rfind("PAGEFILE max usage: ", 0), 0u);
}

TEST_F(EngineWalks, EnginePoolsTakeTheirSizesFromTheConfiguration) {
    ASSERT_TRUE(g_MemoryLib.Init());
    g_GameConfig.System.MaxPointerNodes = 100;
    g_GameConfig.Physics.MaxCharacterCarriers = 3;
    g_Engine.Create();
    EXPECT_EQ(g_EnginePools.fixed[kPoolPointerNodes].Capacity(), 100u);
    EXPECT_EQ(g_EnginePools.characterCarriers.Capacity(), 3u);
    // The character pools' elements hold the game's nodes, whatever the engine's floor.
    EXPECT_GE(g_EnginePools.characterCarriers.ElementSize(), sizeof(CCharacterAttachNode));
    EXPECT_GE(g_EnginePools.characterContacts.ElementSize(), sizeof(CCharacterContactNode));
    g_Engine.Destroy();
    EXPECT_EQ(g_EnginePools.fixed[kPoolPointerNodes].Capacity(), 0u);
    EXPECT_TRUE(g_MemoryLib.Term());
}

// The object model reads the engine's pause byte: a paused game manages the clients of a manager with
// ManagePaused, and its end of frame applies their queued changes.
TEST_F(EngineWalks, ManagersOfTheObjectModelFollowThePauseByte) {
    struct Client : CManagerClient {
        using CManagerClient::CManagerClient;
        void Manage() override { calls.push_back("manage"); }
        void ManagePaused() override { calls.push_back("managePaused"); }
        Calls calls;
    };
    ASSERT_TRUE(g_MemoryLib.Init());
    g_Engine.Create();
    {
        CManager manager(17, "g_EntityManager");
        Client client(&manager);
        ASSERT_TRUE(client.JoinList(3));
        Play();
        g_Engine.Update();
        g_PauseRequest = 1;
        g_Engine.PreFrame();
        g_Engine.Update();
        EXPECT_EQ(client.calls, (Calls{"manage", "managePaused"}));
        manager.QueueLeaveListThree(client);
        g_Engine.Flush();
        EXPECT_FALSE(client.IsInList(3));
    }
    g_Engine.Destroy();
    EXPECT_TRUE(g_MemoryLib.Term());
}

TEST(ShaderLoads, DefinitionsFirstAndLastAroundTheConfiguredShaders) {
    CIniFile ini;
    const char text[] = "[Shaders]\r\nLoadShader = \"fire.shd\"\r\nLoadShader = \"water.shd\"\r\n";
    ini.LoadFromMemory(text, sizeof(text) - 1);
    std::vector<ShaderLoadRequest> loads = ShaderLoadRequests(ini, "Shaders/PC/");
    ASSERT_EQ(loads.size(), 4u);
    const char* names[] = {"ShaderDefinition.sdc", "Shaders/PC/FIRE.SHD", "Shaders/PC/WATER.SHD",
                           "ShaderDefinition.sdc"};
    const uint8_t flags[][2] = {{0, 1}, {0, 0}, {0, 0}, {1, 0}};
    for (size_t i = 0; i < loads.size(); ++i) {
        EXPECT_STREQ(loads[i].name, names[i]) << i;
        EXPECT_EQ(loads[i].first, flags[i][0]) << i;
        EXPECT_EQ(loads[i].second, flags[i][1]) << i;
    }

    CIniFile none;
    EXPECT_EQ(ShaderLoadRequests(none, "Shaders/PC/").size(), 2u);

    std::string longPath(250, 'p');
    std::vector<ShaderLoadRequest> cut = ShaderLoadRequests(ini, longPath.c_str());
    EXPECT_EQ(std::strlen(cut[1].name), 255u);
}

}  // namespace
}  // namespace zorva::test
