// The streaming, chapter and achievement script functions, called from script text.
#include "game/script/world/streaming_functions.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <lua.h>

#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/pool.h"
#include "engine/platform/oxlib.h"
#include "engine/script/oxlua.h"
#include "game/core/config/game_config.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/pooled_list.h"
#include "game/objects/registry/object_host.h"
#include "game/script/script_proxies.h"
#include "game/script/script_registry.h"
#include "game/world/chapters/chapter.h"
#include "game/world/streaming/cluster_streaming.h"
#include "tests/game/objects/objects_fixture.h"

namespace streaming_functions_test {
namespace {

// The chapters of the test by id, the current one, and the switch requests they make.
class TestWorld final : public zorva::test::MapBehaviorWorld, public CChapterWorld {
  public:
    // Records the request and leaves current alone, so a test that wants to go on from the
    // requested chapter sets current itself.
    void RequestCurrent(CChapter& leaf, bool firstFlag, bool secondFlag) override {
        requests.push_back({&leaf, firstFlag, secondFlag});
    }
    CChapter* CurrentChapter() override { return current; }

    // One switch request as the code under test made it. In the chapter test, second is false for
    // a chapter with kTriggerWithoutReport and true for one without it.
    struct Request {
        CChapter* leaf;
        bool first, second;
    };
    std::vector<Request> requests;
    CChapter* current = nullptr;
};

// The hook is a plain function without a context argument, so its count lives at namespace scope
// and SetUp sets it back to 0 for each test.
int s_blocked = 0;

void CountBlock() {
    ++s_blocked;
}

// Runs the script functions in a real interpreter against the global cluster manager, with
// chapters and the block hook supplied by the test. The globals outlive a test, so SetUp and
// TearDown both put them back.
class StreamingFunctionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(g_MemoryLib.Init());
        PointerNodePool().Create(256, sizeof(PooledListNode));
        BindObjectHost(&frameTime_, &paused_, &log_);
        SetBehaviorWorld(&world_);
        SetChapterWorld(&world_);
        // The interpreter gets 1 << 20 = 1048576 bytes of this vector as its heap. It keeps the
        // raw pointer, so block_ must not be resized before Term.
        block_.resize(1 << 20);
        g_oxLua.heap = block_.data();
        g_oxLua.heapSize = static_cast<uint32_t>(block_.size());
        ASSERT_EQ(g_oxLua.Init(), kLuaInitOk);
        L = g_oxLua.state;
        RegisterScriptProxyClasses(L);
        // Fills the record list that the loop below walks; a function registered after the loop
        // would not become a Lua global.
        RegisterStreamingScriptFunctions();
        for (ScriptFunctionRecord* r = FirstScriptFunction(); r; r = r->next)
            lua_register(L, r->name, r->function);
        s_blocked = 0;
        SetScriptBlockGameplayHook(&CountBlock);
        // Starts from the configured counts, no reference and the pause on, whatever an earlier
        // test left in the manager.
        g_ClusterManager.RestoreMaxSimultaneousSectorsAndAreas();
        g_ClusterManager.SetStreamingReference(nullptr);
        g_ClusterManager.SetPauseOnStreamingError(true);
    }
    void TearDown() override {
        SetScriptBlockGameplayHook(nullptr);
        g_ClusterManager.SetStreamingReference(nullptr);
        g_ClusterManager.RestoreMaxSimultaneousSectorsAndAreas();
        g_ClusterManager.SetPauseOnStreamingError(true);
        // The interpreter ends while block_ still holds its memory; the heap pointer is dropped
        // after that.
        g_oxLua.Term();
        g_oxLua.heap = nullptr;
        g_oxLua.heapSize = 0;
        // Chapters end in the reverse order of their making, so children go before their parents:
        // B2, B1, B, A2, A1, A in the chapter test. The world and the node pool are still there
        // while they do.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            (*it)->Term();
        made_.clear();
        SetChapterWorld(nullptr);
        SetBehaviorWorld(nullptr);
        BindObjectHost(nullptr, nullptr, nullptr);
        PointerNodePool().Destroy();
        EXPECT_TRUE(g_MemoryLib.Term());
    }

    // Runs the chunk; false with the error text in `error` when it raised one.
    bool Run(const std::string& chunk, std::string* error = nullptr) {
        // A chunk that does not compile is a mistake in the test and fails it here, apart from the
        // run-time errors a caller may expect.
        EXPECT_EQ(oxLua::LoadBuffer(L, chunk.c_str(), chunk.size(), "t"), 0) << chunk;
        if (lua_pcall(L, 0, 0, 0) == 0) return true;
        // The text is copied before the pop, since the string belongs to Lua and may be collected
        // once it has left the stack.
        if (error) *error = lua_tostring(L, -1);
        lua_pop(L, 1);
        return false;
    }
    // The number of values the call returns, and the first one left in global "r".
    int Count(const std::string& call) {
        // The call's text stands twice in the chunk, so its side effects happen twice. select('#',
        // ...) tells no value (0) from a nil (1), which the assignment to r cannot: both leave r
        // nil.
        EXPECT_TRUE(Run("n = select('#', " + call + "); r = " + call));
        lua_getglobal(L, "n");
        const int n = static_cast<int>(lua_tonumber(L, -1));
        lua_pop(L, 1);
        return n;
    }
    CEntity* ResultEntity() {
        lua_getglobal(L, "r");
        // Reads what the last Count left in r. The entity is a C++ object of the test and not Lua
        // memory, so the pointer stays good after the pop.
        CEntity* entity = ToEntityProxy(L, -1);
        lua_pop(L, 1);
        return entity;
    }
    // Makes a chapter, with parentId 0 for the top ones. The fields and the world's entry under
    // its id are set before Init, and the tests make a parent before its children.
    CChapter& Make(const char* chapterName, uint64_t chapterId, uint64_t parentId, float order,
                   uint32_t options) {
        auto chapter = std::make_unique<CChapter>();
        chapter->classDesc = &CChapter::s_ClassDesc;
        chapter->name = chapterName;
        chapter->id = chapterId;
        chapter->parentId = parentId;
        chapter->order = order;
        chapter->chapterOptions = options;
        world_.entities[chapterId] = chapter.get();
        chapter->Init();
        made_.push_back(std::move(chapter));
        // The reference stays valid when made_ grows, because the vector moves the owning pointers
        // and not the chapters.
        return *made_.back();
    }

    // The object host is given the addresses of these three members, so they must stay in place
    // until TearDown unbinds them.
    float frameTime_ = 0.0f;
    bool paused_ = false;
    oxLogChannel log_{"test", 1, 0, 0};
    TestWorld world_;
    std::vector<std::unique_ptr<CChapter>> made_;
    std::vector<unsigned char> block_;
    lua_State* L = nullptr;
};

TEST_F(StreamingFunctionsTest, SectorAndAreaCountsAreCappedByTheConfigurationButHaveNoFloor) {
    // The expected numbers below rest on these two configured limits; another configuration stops
    // the test here instead of failing row by row.
    ASSERT_EQ(g_GameConfig.Streaming.MaxSimultaneousSectors, 5);
    ASSERT_EQ(g_GameConfig.Streaming.MaxSimultaneousAreas, 2);
    struct Case {
        const char* arguments;
        int32_t sectors, areas;
    };
    // Fractions are cut toward zero: 2.7 gives 2 and -2.9 gives -2, where rounding down would give
    // -3. Numeric strings are converted, and a table or a missing argument counts as 0. The limits
    // cap 9, 9 to 5, 2 but let -1 through.
    const Case cases[] = {
        {"9, 9", 5, 2}, {"2.7, -1", 2, -1}, {"'3', '1.5'", 3, 1}, {"-2.9, {}", -2, 0}, {"", 0, 0},
    };
    for (const Case& c : cases) {
        // Each row starts from 5 and 2, so a value left by the row before cannot pass for this
        // row's result.
        g_ClusterManager.RestoreMaxSimultaneousSectorsAndAreas();
        ASSERT_TRUE(Run(std::string("SetMaxSimultaneousSectorsAndAreas(") + c.arguments + ")"));
        EXPECT_EQ(g_ClusterManager.sectorKeepCount, c.sectors) << c.arguments;
        EXPECT_EQ(g_ClusterManager.areaKeepCount, c.areas) << c.arguments;
    }
    // The last row left 0 and 0, so the restore has something to change.
    ASSERT_TRUE(Run("RestoreMaxSimultaneousSectorsAndAreas()"));
    EXPECT_EQ(g_ClusterManager.sectorKeepCount, 5);
    EXPECT_EQ(g_ClusterManager.areaKeepCount, 2);
}

TEST_F(StreamingFunctionsTest, TheStreamingReferenceIsAnEntityOrNoValue) {
    CEntity follow;
    follow.name = "Follow";
    EXPECT_EQ(Count("GetStreamingReference()"), 0) << "no value, not nil, without a reference";
    PushEntityProxy(L, &follow);
    lua_setglobal(L, "follow");
    ASSERT_TRUE(Run("SetStreamingReference(follow)"));
    EXPECT_EQ(g_ClusterManager.GetStreamingReference(), &follow);
    EXPECT_EQ(Count("GetStreamingReference()"), 1);
    EXPECT_EQ(ResultEntity(), &follow);
    // Anything but an entity value is a type error and leaves the reference.
    for (const char* call : {"SetStreamingReference(3)", "SetStreamingReference()"}) {
        std::string error;
        EXPECT_FALSE(Run(call, &error)) << call;
        EXPECT_NE(error.find("CEntityProxy"), std::string::npos) << error;
        EXPECT_EQ(g_ClusterManager.GetStreamingReference(), &follow) << call;
    }
    // The manager is global and follow is a local, so the pointer is taken out before follow dies;
    // TearDown would come too late for that.
    g_ClusterManager.SetStreamingReference(nullptr);
}

TEST_F(StreamingFunctionsTest, PauseOnStreamingErrorAndTheGameplayBlockReachTheirOwners) {
    // The argument is read by Lua's truth: 0 counts as true and a missing argument as false. The
    // manager starts at true and the expected values alternate, so each row has to change the flag
    // to pass.
    const struct {
        const char* call;
        bool pause;
    } cases[] = {{"SetPauseOnStreamingError(false)", false},
                 {"SetPauseOnStreamingError(1)", true},
                 {"SetPauseOnStreamingError()", false},
                 {"SetPauseOnStreamingError(0)", true}};
    for (const auto& c : cases) {
        ASSERT_TRUE(Run(c.call));
        EXPECT_EQ(g_ClusterManager.pauseOnStreamingError, c.pause) << c.call;
    }
    // Two calls in one chunk reach the hook twice; they are not merged into one block.
    ASSERT_TRUE(Run("BlockGameplayUntilEndOfLoadings() BlockGameplayUntilEndOfLoadings()"));
    EXPECT_EQ(s_blocked, 2);
    SetScriptBlockGameplayHook(nullptr);
    ASSERT_TRUE(Run("BlockGameplayUntilEndOfLoadings()")) << "without a game flow it does nothing";
    EXPECT_EQ(s_blocked, 2);
}

// The tree is A with A1 and A2, then B with B1 and B2, and the walk crosses from one parent's
// children to the next parent's.
TEST_F(StreamingFunctionsTest, TheCurrentChapterAndTheNextOnePlayedInOrder) {
    Make("A", 1, 0, 1.0f, 0);
    CChapter& a1 = Make("A1", 2, 1, 1.0f, CChapter::kChained);
    Make("A2", 3, 1, 2.0f, 0);  // not played in order: skipped
    Make("B", 4, 0, 2.0f, 0);
    CChapter& b1 = Make("B1", 5, 4, 1.0f, CChapter::kChained | CChapter::kTriggerWithoutReport);
    CChapter& b2 = Make("B2", 6, 4, 2.0f, CChapter::kChained);

    EXPECT_EQ(Count("GameGetCurrentChapter()"), 0) << "no value without a current chapter";
    // Without a current chapter there is no place to go on from: the call raises no error and
    // requests nothing.
    ASSERT_TRUE(Run("GameStartNextChapter()"));
    EXPECT_TRUE(world_.requests.empty());

    world_.current = &a1;
    EXPECT_EQ(Count("GameGetCurrentChapter()"), 1);
    EXPECT_EQ(ResultEntity(), &a1);
    // From A1 the next sibling A2 is passed over for want of kChained, A has no further child, and
    // the first child of B is taken.
    ASSERT_TRUE(Run("GameStartNextChapter()"));
    ASSERT_EQ(world_.requests.size(), 1u);
    EXPECT_EQ(world_.requests[0].leaf, &b1) << "A2 lacks the in-order flag";
    EXPECT_FALSE(world_.requests[0].first);
    EXPECT_FALSE(world_.requests[0].second) << "B1 is started without its report";

    // Cleared so that index 0 is again the newest request; current is moved by hand because the
    // test world does not move it.
    world_.requests.clear();
    world_.current = &b1;
    ASSERT_TRUE(Run("GameStartNextChapter()"));
    ASSERT_EQ(world_.requests.size(), 1u);
    EXPECT_EQ(world_.requests[0].leaf, &b2);
    EXPECT_TRUE(world_.requests[0].second);

    world_.requests.clear();
    world_.current = &b2;
    ASSERT_TRUE(Run("GameStartNextChapter()"));
    EXPECT_TRUE(world_.requests.empty()) << "the last chapter starts nothing";
}

TEST_F(StreamingFunctionsTest, TheAchievementAndCameraAngleCallsReadANumberAndDoNothing) {
    const char* names[] = {"ValidateAchievement",
                           "gCameraGameSetAutoLookingAtBackAngleUpDownAtRest",
                           "gCameraGameSetAutoLookingAtBackAngleUpDownLowVelocity",
                           "gCameraGameSetAutoLookingAtBackAngleUpDownHighVelocity",
                           "gCameraGameSetAutoLookingAtFrontAngleUpDownAtRest",
                           "gCameraGameSetAutoLookingAtFrontAngleUpDownLowVelocity",
                           "gCameraGameSetAutoLookingAtFrontAngleUpDownHighVelocity"};
    // One native function under all seven names.
    lua_CFunction shared = nullptr;
    for (const char* name : names) {
        lua_getglobal(L, name);
        ASSERT_TRUE(lua_iscfunction(L, -1)) << name;
        // The first name supplies the function that the others are compared with.
        if (!shared) shared = lua_tocfunction(L, -1);
        EXPECT_EQ(lua_tocfunction(L, -1), shared) << name;
        lua_pop(L, 1);
        // Count fails the test if the call raises, so this also shows that surplus arguments and a
        // numeric string are accepted.
        EXPECT_EQ(Count(std::string(name) + "(14, 'x', {})"), 0) << name;
        EXPECT_EQ(Count(std::string(name) + "('12')"), 0) << name;
    }
    // The manager's values and the hook count are still those of SetUp, after each name was called
    // four times.
    EXPECT_EQ(g_ClusterManager.sectorKeepCount, 5);
    EXPECT_TRUE(g_ClusterManager.pauseOnStreamingError);
    EXPECT_EQ(s_blocked, 0);
}

}  // namespace
}  // namespace streaming_functions_test
