// The progress state with the game's own banks: the demo main bank loaded by the game's bank manager
// through the services the engine installs (bank hooks, progress world, the "GameData" and "Entity" bank
// types), its state committed into the save stream, restored from it, kept across an unload, and a
// damaged saved stream restored as far as it is sound.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "compat/file/disk.h"
#include "engine/platform/file/devicemanager.h"
#include "engine/platform/file/filelib.h"
#include "engine/platform/memory/memalloc.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/oxsys.h"
#include "engine/script/lua_thread.h"
#include "engine/script/oxlua.h"
#include "game/core/bridges/flow/progress_bridge.h"
#include "game/core/config/game_config.h"
#include "game/core/frame/engine.h"
#include "game/core/progress/chunk_stream.h"
#include "game/core/progress/progress_state.h"
#include "game/core/startup/log_channels.h"
#include "game/objects/entities/entity.h"
#include "game/resources/banks/cluster_bank_manager.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"
#include "game/resources/global_game_data.h"
#include "game/script/entity_script_object.h"
#include "game/script/script_classes.h"
#include "game/script/script_proxies.h"
#include "game/script/script_registry.h"
#include "game/script/world/latent_waits.h"
#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr uint64_t kDemoBankId = 0x5A4F52564144454Dull;

class Lines : public oxLogSink {
  public:
    uint32_t Output(int, const char*, const char*, int, const char* text) override {
        texts.emplace_back(text);
        return 0;
    }
    bool Has(const std::string& part) const { return AnyLineHas(texts, part); }
    std::string All() const {
        std::string all;
        for (const std::string& text : texts)
            all += "  " + text + (text.empty() || text.back() != '\n' ? "\n" : "");
        return all;
    }
    std::vector<std::string> texts;
};

// The engine as start-up leaves it for the banks: memory, files, the script state, the engine's creation
// (which installs the bank services and types) and the progress state on the game's world.
class GameProgress : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::copy_file(Build().gameRoot / "zorva.bnk", root_.Path() / "zorva.bnk");
        ASSERT_TRUE(TimerInit());
        ASSERT_TRUE(g_MemoryLib.Init());
        savedRoot_ = compat::GameRoot();
        compat::SetGameRoot(root_.Path().c_str());
        oxFileDeviceManager::InitPathTable();
        ASSERT_EQ(g_oxFile.Init(), 0u);
        g_GameConfig.System.BankTimeSliceOutOfGameAllowedTime = 1.0f;
        g_GameLogChannel.SetSink(&log_);
        g_oxBank.SetSink(&log_);
        scriptHeap_.resize(size_t{1} << 21);
        g_oxLua.heap = scriptHeap_.data();
        g_oxLua.heapSize = uint32_t(scriptHeap_.size());
        ASSERT_EQ(g_oxLua.Init(), 0u);
        g_Engine.Create();
        OpenScriptModules();  // what the script manager does when the engine starts: the global script needs
                              // them
        InitProgress();
        ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("zorva.bnk", 0, nullptr, false));
        ASSERT_TRUE(RunBanksUntil([] { return g_ClusterBankManager.IsIdle(); })) << log_.All();
        ASSERT_EQ(g_ClusterBankManager.ActiveCount(), 1);
        ASSERT_EQ(Bank().state, uint32_t(kBankLoaded)) << log_.All();
        ASSERT_EQ(Bank().id, kDemoBankId) << log_.All();
        ASSERT_TRUE(g_GameData.IsReady());
    }

    void TearDown() override {
        g_ClusterBankManager.UnloadRootBanks();
        RunBanksUntil([] { return g_ClusterBankManager.ActiveCount() == 0; });
        TermProgress();
        g_Engine.Destroy();
        g_oxLua.Term();
        g_oxLua.heap = nullptr;
        g_oxLua.heapSize = 0;
        g_oxBank.SetSink(nullptr);
        g_GameLogChannel.SetSink(nullptr);
        g_oxFile.Term();
        compat::SetGameRoot(savedRoot_.c_str());
        g_GameConfig = savedConfig_;
        EXPECT_TRUE(g_MemoryLib.Term());
    }

    static bool RunBanksUntil(bool (*done)()) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < until) {
            g_ClusterBankManager.Update();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return done();
    }

    static CResourceBank& Bank() { return *g_ClusterBankManager.ActiveBank(0); }

    // The global script's saved data: g_SavedData.score, or -1.
    static void SetScore(int score) {
        const std::string text = "g_SavedData = { score = " + std::to_string(score) + " }";
        ASSERT_TRUE(g_oxLua.DoBuffer(g_oxLua.state, text.c_str(), int32_t(text.size()), "score"));
    }
    static int Score() {
        lua_State* L = g_oxLua.state;
        lua_getglobal(L, "g_SavedData");
        int score = -1;
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "score");
            if (lua_isnumber(L, -1)) score = int(lua_tonumber(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return score;
    }

    // The 'GMD' of the bank's 'BNK' in the root of the stream, or null.
    static const uint32_t* SavedGameData(const CChunkWriter& stream) {
        const uint32_t* bank = Progress::FindBankChunk(stream, kDemoBankId);
        return bank ? stream.FindTaggedChunk(nullptr, ChunkTag("GMD"), bank, 1) : nullptr;
    }

    TempDir root_;
    Lines log_;
    std::vector<uint8_t> scriptHeap_;
    std::string savedRoot_;
    CGameConfig savedConfig_ = g_GameConfig;
};

TEST_F(GameProgress, CommitWritesTheBankStateAndRestoreReadsItBack) {
    SetScore(42);
    Progress::Commit();
    for (const CChunkWriter* stream : {&g_SaveStream, &g_CheckpointStream}) {
        const uint32_t* bank = Progress::FindBankChunk(*stream, kDemoBankId);
        ASSERT_NE(bank, nullptr);
        const uint32_t* key = stream->FindTaggedChunk(nullptr, ChunkTag("BNH"), bank, 1);
        ASSERT_NE(key, nullptr);
        uint64_t id = 0;
        EXPECT_TRUE(ChunkPayload(key).ReadU64(id));
        EXPECT_EQ(id, kDemoBankId);
        const uint32_t* gameData = SavedGameData(*stream);
        ASSERT_NE(gameData, nullptr);
        EXPECT_NE(stream->FindTaggedChunk(nullptr, ChunkTag("SCP"), gameData, 1), nullptr);
    }

    SetScore(7);
    Progress::RestoreBanks(g_CheckpointStream, false);
    EXPECT_EQ(Score(), 42);
    EXPECT_EQ(g_CheckpointStream.ReadCount(), 0);

    // A second commit replaces the bank's chunk: one 'BNK' for the bank.
    SetScore(9);
    Progress::Commit();
    const uint32_t* first = Progress::FindBankChunk(g_SaveStream, kDemoBankId);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(g_SaveStream.FindChunk(first + kChunkHeaderWords + ChunkLengthOf(first), ChunkTag("BNK"),
                                     g_SaveStream.Root()),
              nullptr);
    SetScore(0);
    Progress::RestoreBanks(g_SaveStream, false);
    EXPECT_EQ(Score(), 9);
}

// An unloaded bank leaves its state in the working save stream; the next load of the bank takes it back.
TEST_F(GameProgress, AnUnloadedBankGetsItsStateBackWhenLoadedAgain) {
    SetScore(5);
    g_ClusterBankManager.UnloadRootBanks();
    ASSERT_TRUE(RunBanksUntil([] { return g_ClusterBankManager.ActiveCount() == 0; }));
    EXPECT_TRUE(log_.Has("Bank zorva.bnk: state saved")) << log_.All();
    ASSERT_NE(SavedGameData(g_SaveStream), nullptr);

    SetScore(1);
    ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("zorva.bnk", 0, nullptr, false));
    ASSERT_TRUE(RunBanksUntil([] { return g_ClusterBankManager.IsIdle(); }));
    ASSERT_EQ(Bank().state, uint32_t(kBankLoaded));
    EXPECT_TRUE(log_.Has("Bank zorva.bnk: saved state restored")) << log_.All();
    EXPECT_EQ(Score(), 5);
}

// The demo's global script keeps its door, tint, count, the Cart's path follower and a zone in
// g_SavedData: a commit and a restore bring the table back with the door, the follower and the zone the
// very values the script's DemoDoor, DemoCartPath and DebugGetZone give.
TEST_F(GameProgress, TheGlobalScriptsSavedDataComesBackWithTheSameDoor) {
    lua_State* L = g_oxLua.state;
    Progress::Commit();
    ASSERT_TRUE(g_oxLua.DoBuffer(L, "g_SavedData = nil", 17, "lose"));
    Progress::RestoreBanks(g_SaveStream, false);
    lua_getglobal(L, "g_SavedData");
    ASSERT_TRUE(lua_istable(L, -1)) << log_.All();
    lua_getfield(L, -1, "door");
    lua_getglobal(L, "DemoDoor");
    EXPECT_TRUE(lua_isuserdata(L, -1));
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_pop(L, 2);
    lua_getfield(L, -1, "n");
    EXPECT_EQ(lua_tonumber(L, -1), 3.0);
    lua_pop(L, 1);
    // A behaviour comes back by the id its bank lists it under, as the one value scripts see for it.
    lua_getfield(L, -1, "cart");
    lua_getglobal(L, "DemoCartPath");
    EXPECT_TRUE(lua_isuserdata(L, -1));
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_pop(L, 2);
    lua_getfield(L, -1, "tint");
    EXPECT_TRUE(lua_isuserdata(L, -1));
    lua_settop(L, 0);
    ASSERT_TRUE(g_oxLua.DoBuffer(L, "assert(g_SavedData.tint:GetG() == 0.5 and g_SavedData.tint:GetA() == 1)",
                                 71, "tint"))
        << log_.All();
    // A zone, by its id, as the one value scripts see for it.
    const char zone[] =
        "assert(g_SavedData.start and rawequal(g_SavedData.start, DebugGetZone('DemoStart')))";
    ASSERT_TRUE(g_oxLua.DoBuffer(L, zone, sizeof zone - 1, "zone")) << log_.All();
}

// A colour in the saved data comes back channel for channel through the game's commit and restore: four
// distinct values, so any two channels swapped on the way (b, g, r, a among them) show.
TEST_F(GameProgress, ASavedColourComesBackInAllFourChannels) {
    lua_State* L = g_oxLua.state;
    const char set[] = "g_SavedData.tint = CColorProxy(0.125, 0.25, 0.75, 0.5)";
    ASSERT_TRUE(g_oxLua.DoBuffer(L, set, sizeof set - 1, "set")) << log_.All();
    Progress::Commit();
    ASSERT_TRUE(g_oxLua.DoBuffer(L, "g_SavedData = nil", 17, "lose"));
    Progress::RestoreBanks(g_SaveStream, false);
    const char get[] =
        "return g_SavedData.tint:GetR(), g_SavedData.tint:GetG(), g_SavedData.tint:GetB(), "
        "g_SavedData.tint:GetA()";
    ASSERT_EQ(oxLua::LoadBuffer(L, get, sizeof get - 1, "get"), 0);
    ASSERT_EQ(lua_pcall(L, 0, 4, 0), 0) << lua_tostring(L, -1) << log_.All();
    const double expected[4] = {0.125, 0.25, 0.75, 0.5};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(lua_tonumber(L, k - 4), expected[k]) << "channel " << k;
    lua_settop(L, 0);
}

// A curve of the loaded bank kept in the saved data comes back as the one value scripts see for it: the
// saved id is looked up in the loaded banks' curves.
TEST_F(GameProgress, ASavedCurveComesBackAsTheSameValue) {
    lua_State* L = g_oxLua.state;
    constexpr uint64_t kStickRamp = 0x4355525600000001ull;
    CResource* curve = CResourceBank::FindTypeObject(&Bank(), size_t(TypeTableIndex("Curve")), kStickRamp);
    ASSERT_NE(curve, nullptr);
    ASSERT_TRUE(PushScriptProxy(L, kCurveProxyClass, curve, &Bank()));
    lua_setglobal(L, "g_Ramp");
    ASSERT_TRUE(g_oxLua.DoBuffer(L, "g_SavedData.ramp = g_Ramp", 25, "set")) << log_.All();
    Progress::Commit();
    ASSERT_TRUE(g_oxLua.DoBuffer(L, "g_SavedData = nil", 17, "lose"));
    Progress::RestoreBanks(g_SaveStream, false);
    const char same[] = "assert(g_SavedData.ramp ~= nil and rawequal(g_SavedData.ramp, g_Ramp))";
    EXPECT_TRUE(g_oxLua.DoBuffer(L, same, sizeof same - 1, "same")) << log_.All();
}

// The engine and the script state made a second time in one process start clean: the global script's
// exports read back the same values, the Door's entity value among them, and nothing counted by the
// first start is left over.
TEST_F(GameProgress, ASecondStartInOneProcessExportsTheSameValues) {
    for (int start = 0; start < 2; ++start) {
        if (start == 1) {
            TearDown();
            EXPECT_EQ(LuaThread::LiveCount(), 0);
            EXPECT_EQ(BoundScriptHandlerCount(), 0);
            EXPECT_EQ(LuaBlockingParamsInUse(), 0);
            EXPECT_EQ(LiveEntityScriptObjects(), 0);
            std::filesystem::remove(root_.Path() / "zorva.bnk");
            log_.texts.clear();
            SetUp();
            ASSERT_FALSE(HasFatalFailure());
        }
        lua_State* L = g_oxLua.state;
        lua_getglobal(L, "DemoDoor");
        const CEntity* door = ToEntityProxy(L, -1);
        ASSERT_NE(door, nullptr) << "start " << start << "\n" << log_.All();
        EXPECT_EQ(door->id, 0x454E540000000004ull) << "start " << start;
        lua_settop(L, 0);
        const char exports[] =
            "assert(DemoName == 'Zorva' and DemoCount == 3 and DemoTint:GetG() == 0.5 and "
            "DemoCartPath:BhvFollowPathIsMoving())";
        EXPECT_TRUE(g_oxLua.DoBuffer(L, exports, sizeof exports - 1, "exports")) << "start " << start;
        EXPECT_TRUE(log_.Has("[SCRIPT]: globals Zorva 3 (entity 'Door') 0.500000"))
            << "start " << start << "\n"
            << log_.All();
    }
}

// A committed stream damaged at ten places: each restore keeps to what is sound, says which chunk it
// refused, and leaves the stream at rest.
TEST_F(GameProgress, ADamagedSavedStreamIsRestoredAsFarAsItIsSound) {
    SetScore(42);
    Progress::Commit();
    const auto* words = reinterpret_cast<const uint32_t*>(g_SaveStream.Begin());
    const uint32_t* bank = Progress::FindBankChunk(g_SaveStream, kDemoBankId);
    const uint32_t* gameData = SavedGameData(g_SaveStream);
    ASSERT_NE(bank, nullptr);
    ASSERT_NE(gameData, nullptr);
    const uint32_t* script = g_SaveStream.FindChunk(nullptr, ChunkTag("SCP"), gameData);
    const uint32_t* key = g_SaveStream.FindChunk(nullptr, ChunkTag("BNH"), bank);
    const uint32_t* counters = g_SaveStream.FindChunk(nullptr, ChunkTag("MSC"), g_SaveStream.Root());
    ASSERT_TRUE(script && key && counters);
    auto at = [&](const uint32_t* chunk) { return size_t(chunk - words); };
    const size_t rootLength = ChunkLengthOf(g_SaveStream.Root());

    struct Damage {
        const char* what;
        size_t word;
        uint32_t value;
        const char* logged;  // a line that must be logged; null when the restore is whole
        int score;           // the score after the restore
    };
    const Damage damages[] = {
        {"root tag", 0, ChunkWord0(ChunkTag("XVZ"), 1), "Chunk 'XVZ' at word 0 refused", 1},
        {"root length past the buffer", 1, 0x00400000u | 0x3FFFFF, nullptr, 42},
        {"bank length past the root", at(bank) + 1, 0x00400000u | 0x3FFFF0, "Chunk 'BNK' at word", 1},
        {"bank turned into data", at(bank) + 1, words[at(bank) + 1] | kChunkDataBit, "Chunk 'BNK' at word",
         1},
        {"bank key cut short", at(key) + 1, (words[at(key) + 1] & ~kChunkLengthMask) | 1,
         "does not hold a 64-bit bank id", 1},
        {"game data length past the bank", at(gameData) + 1, 0x00400000u | 0x3FFFF0, "Chunk 'GMD' at word",
         1},
        {"script data count too large", at(script) + 2, 0x7FFFFFFF, "Chunk 'SCP' at word", 42},
        {"script data cut to its count", at(script) + 1, (words[at(script) + 1] & ~kChunkLengthMask) | 1,
         "Chunk 'SCP' at word", -1},
        {"counters of another count", at(counters) + 2, 36, "Chunk 'MSC' at word", 42},
        {"root cut before the bank", 1, 0x00400000u | uint32_t(at(bank) + 3 - 2), "Chunk 'BNK' at word", 1},
    };
    ASSERT_LT(at(bank), rootLength + 2);
    const std::vector<uint8_t> good(g_SaveStream.Begin(), g_SaveStream.Begin() + g_SaveStream.SizeBytes());
    for (const Damage& d : damages) {
        std::memcpy(g_SaveStream.Begin(), good.data(), good.size());
        reinterpret_cast<uint32_t*>(g_SaveStream.Begin())[d.word] = d.value;
        log_.texts.clear();
        SetScore(1);
        Progress::RestoreBanks(g_SaveStream, false);
        Progress::ReadState(g_SaveStream);
        EXPECT_EQ(Score(), d.score) << d.what << "\n" << log_.All();
        if (d.logged) {
            EXPECT_TRUE(log_.Has(d.logged)) << d.what << "\n" << log_.All();
        }
        EXPECT_EQ(g_SaveStream.Depth(), 0) << d.what;
        EXPECT_EQ(g_SaveStream.ReadCount(), 0) << d.what;
        EXPECT_EQ(g_SaveStream.WriteCount(), 0) << d.what;
    }
}

// The real program: starting the demo chapter commits the progress, the state of the demo bank with it,
// into the save stream (read back from the stream after the commit).
TEST(GameProgressInGame, TheChapterStartCommitsTheBankStates) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Entity Door: first update";
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Bank zorva.bnk: 168 entities enabled",
                                   "Progress committed: 1 of 1 saved banks in the save stream",
                                   "Entity Door: first update"}))
        << run.Describe();
}

}  // namespace
}  // namespace zorva::test
