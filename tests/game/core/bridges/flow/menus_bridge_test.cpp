// What the menus and the user/system interface learn of the game through the hooks the start-up installs:
// whether the saved chapter can be continued, the chapters' states of a new game, and the devices the
// input configuration binds, recorded and then watched for being unplugged.
#include "game/core/bridges/flow/menus_bridge.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/pool.h"
#include "game/core/input/input_config_fixture.h"
#include "game/core/progress/chunk_stream.h"
#include "game/core/progress/progress_state.h"
#include "game/objects/pooled_list.h"
#include "game/objects/registry/object_host.h"
#include "game/ui/menus/pause_manager.h"
#include "game/ui/user_files/user_files.h"
#include "game/world/chapters/chapter.h"
#include "tests/game/core/progress/progress_fixture.h"

namespace zorva::test {
namespace {

// The menus' hooks as the start-up installs them, taken back afterwards.
class InstalledMenus {
  public:
    InstalledMenus() : saved_(g_PauseManager.hooks) { InstallMenus(); }
    ~InstalledMenus() {
        g_PauseManager.hooks = saved_;
        SetUserSysServices(nullptr);
    }

  private:
    CPauseManager::Hooks saved_;
};

void WriteSavedChapter(uint64_t id) {
    g_CheckpointStream.BeginReplacingChunk(Progress::kCheckpointTag, Progress::kCheckpointVersion, true);
    g_CheckpointStream.WriteU64(id);
    g_CheckpointStream.EndChunk();
}

TEST(MenusBridge, ContinueIsOfferedForASavedChapterUnlessItIsMarked) {
    InstalledMenus menus;
    FakeWorld world;
    FakeCheckpoint plain(0x4348500000000003ull, "DemoChapter"),
        marked(0x4348500000000009ull, "Marked", CChapter::kUnnumberedMarked),
        unnumbered(0x434850000000000Aull, "Unnumbered", CChapter::kUnnumbered);
    world.all = {&plain, &marked, &unnumbered};
    ASSERT_TRUE(g_CheckpointStream.Create(4096));
    EXPECT_FALSE(g_PauseManager.HasContinuableChapter()) << "a context that names no chapter";
    struct Case {
        uint64_t id;
        bool continuable;
    };
    const Case cases[] = {
        {plain.id, true},
        {marked.id, false},
        {unnumbered.id, true},  // only the marked flag keeps it from the front end
        {0x77, false},          // a chapter of a bank that is not loaded
        {0, false},             // the context of a game saved before any chapter
    };
    for (const Case& c : cases) {
        WriteSavedChapter(c.id);
        EXPECT_EQ(g_PauseManager.HasContinuableChapter(), c.continuable) << std::hex << c.id;
    }
    g_CheckpointStream.Release();
}

// Chapters made as the banks make them, over the object model's node pool and host.
class MenusBridgeChapters : public ::testing::Test {
  protected:
    MenusBridgeChapters() {
        EXPECT_TRUE(g_MemoryLib.Init());
        PointerNodePool().Create(256, sizeof(PooledListNode));
        BindObjectHost(&frameTime_, &paused_, &log_);
    }
    ~MenusBridgeChapters() override {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            (*it)->Term();
        made.clear();
        BindObjectHost(nullptr, nullptr, nullptr);
        PointerNodePool().Destroy();
        EXPECT_TRUE(g_MemoryLib.Term());
    }
    CChapter& Make(const char* chapterName, uint64_t id, float order) {
        auto chapter = std::make_unique<CChapter>();
        chapter->classDesc = &CChapter::s_ClassDesc;
        chapter->name = chapterName;
        chapter->id = id;
        chapter->order = order;
        chapter->Init();
        made.push_back(std::move(chapter));
        return *made.back();
    }
    std::vector<std::unique_ptr<CChapter>> made;

  private:
    float frameTime_ = 0.0f;
    bool paused_ = false;
    oxLogChannel log_{"menus bridge test", 1, 0, 0};
};

TEST_F(MenusBridgeChapters, ANewGameClearsEveryChaptersTimeAndFinishedFlag) {
    InstalledMenus menus;
    CChapter& first = Make("First", 1, 1.0f);
    CChapter& second = Make("Second", 2, 2.0f);
    first.playTime = 30.0f;
    first.finished = true;
    second.playTime = 4.5f;
    ASSERT_EQ(CChapter::Roots().size(), 2u);
    g_PauseManager.ResetChapterStates();
    EXPECT_EQ(first.playTime, 0.0f);
    EXPECT_FALSE(first.finished);
    EXPECT_EQ(second.playTime, 0.0f);
}

class MenusBridgeDevices : public InputConfigTest {
  protected:
    MenusBridgeDevices() { SetActiveInputConfig(&config); }
    ~MenusBridgeDevices() override { SetActiveInputConfig(nullptr); }
    void Use(int32_t builtIn) {
        UseBuiltInSet(builtIn);
        Tick(0.05f);
        ASSERT_FALSE(config.flags & CInputConfig::kPending);
    }
};

TEST_F(MenusBridgeDevices, ThePadTheBindingsNameIsRecordedAndItsUnpluggingSeen) {
    InstalledMenus menus;
    StartConfig();
    backend.pad(0).connected = true;
    Use(CInputConfig::kPadSet);
    const oxDevice* pad = Device("X360PAD");
    ASSERT_NE(pad, nullptr);
    EXPECT_TRUE(g_PauseManager.AreInputDevicesPresent());
    const void* bound[8] = {};
    int32_t types[8] = {};
    ASSERT_EQ(g_PauseManager.BoundDevices(bound, types, 8), 8u);
    // With room to spare, what follows the devices written is left as it was.
    const int untouched = 0;
    std::vector<const void*> all(1024, &untouched);
    std::vector<int32_t> allTypes(1024, -1);
    const size_t count = g_PauseManager.BoundDevices(all.data(), allTypes.data(), all.size());
    ASSERT_GT(count, 8u);
    ASSERT_LT(count, all.size());
    EXPECT_EQ(all[count], &untouched);
    EXPECT_EQ(allTypes[count], -1);
    CUserSysInterface& machine = g_UserSysInterface;
    machine.RecordInputDevices();
    // The keyboard the pad set also binds is no device to watch.
    EXPECT_EQ(machine.devices[0], pad);
    EXPECT_EQ(machine.devices[1], nullptr);
    EXPECT_TRUE(machine.DevicesConnected());

    backend.pad(0).connected = false;
    Tick(0.05f);
    EXPECT_FALSE(g_PauseManager.AreInputDevicesPresent());
    EXPECT_FALSE(g_PauseManager.IsDeviceConnected(pad));
    EXPECT_FALSE(machine.DevicesConnected());
    backend.pad(0).connected = true;
    Tick(0.05f);
    EXPECT_TRUE(machine.DevicesConnected());

    // The keyboard and mouse set: nothing to watch, nothing missing.
    Use(CInputConfig::kKeyboardMouseSet);
    backend.pad(0).connected = false;
    Tick(0.05f);
    EXPECT_TRUE(g_PauseManager.AreInputDevicesPresent());
    machine.RecordInputDevices();
    EXPECT_EQ(machine.devices[0], nullptr);
    EXPECT_TRUE(machine.DevicesConnected());
}

// The menus' new game forgets the progress of the game being played.
TEST(MenusBridge, ANewGameStartsFromFreshProgress) {
    InstalledMenus menus;
    FakeWorld world;
    g_ProgressState.playTime = 42.0f;
    g_ProgressState.burnedRoots = 0x10;
    g_PauseManager.StartNewGame();
    EXPECT_EQ(g_ProgressState.playTime, 0.0f);
    EXPECT_EQ(g_ProgressState.burnedRoots, 0u);
}

TEST(MenusBridge, WithoutAnInputConfigurationNothingIsBoundOrMissing) {
    InstalledMenus menus;
    SetActiveInputConfig(nullptr);
    EXPECT_TRUE(g_PauseManager.AreInputDevicesPresent());
    const void* bound[2] = {};
    int32_t types[2] = {};
    EXPECT_EQ(g_PauseManager.BoundDevices(bound, types, 2), 0u);
    const int notADevice = 0;
    EXPECT_FALSE(g_PauseManager.IsDeviceConnected(&notADevice));
}

}  // namespace
}  // namespace zorva::test
