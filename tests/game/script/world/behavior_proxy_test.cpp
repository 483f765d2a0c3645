// Behaviour values as scripts drive them: path-following destinations and states, and the neutral
// answers of behaviours of other kinds.
#include "game/script/world/behavior_proxy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <lua.h>

#include "engine/script/oxlua.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"
#include "game/script/script_proxies.h"
#include "game/script/world/latent_waits.h"
#include "game/world/scene/anim_path.h"
#include "support/script_heap.h"

namespace {

// The path methods look at the class code before they act. This one lets them work, and the other
// one makes them give their neutral answers.
CBehaviorClassDesc s_followClass{.code = MakeClassCode("ETFP")};
CBehaviorClassDesc s_otherClass{.code = MakeClassCode("ETST")};

// A follower on a straight path 20 long of five waypoints; times are not proportional to distances, so
// a distance turned into a time shows.
class FakeFollower : public CBehavior, public IScriptPathFollower, public IScriptFollowedRoute {
  public:
    // The path borrows the arrays inside this object instead of owning memory. Waypoint times are
    // 0, 1, 3, 6, 8 against distances 0, 5, 10, 15, 20, so half the distance is time 3 while half
    // the time is 4.
    FakeFollower() {
        Fill(path.positionTimes, times_, 5);
        Fill(path.positionDistances, distances_, 5);
        Fill(path.positions, points_, 5);
        path.totalLength = 20.0f;
        path.totalDuration = 8.0f;
    }
    // The path is declared before the arrays and so is destroyed after them. Clearing it here
    // makes it let go while they still exist.
    ~FakeFollower() override { path.Clear(); }

    // In these tests 2 is moving, 1 is paused and 0 is stopped.
    int32_t FollowPathState() const override { return followState; }
    void FollowPathMove() override { followState = 2; }
    void FollowPathMoveWithValue(float) override { followState = 2; }
    void FollowPathPause(float duration) override {
        followState = 1;
        pause = duration;
    }
    const CAnimPath* FollowedPath() const override { return &path; }
    int32_t FollowedWaypoint() const override { return 3; }
    // The ratio matches the path: 5 of 20 is 0.25, and 1 of 8 for the time below is 0.125. The
    // four answers differ, so a mixed-up read shows.
    float FollowedDistance(bool ratio) const override { return ratio ? 0.25f : 5.0f; }
    float FollowedTime(bool ratio) const override { return ratio ? 0.125f : 1.0f; }
    void SetFollowDestination(bool isValid, float time) override {
        valid = isValid;
        destination = time;
    }
    bool HasFollowDestination() const override { return valid; }
    void TeleportToFollowDestination() override { teleported = destination; }
    void SetFollowState(int32_t s) override { followState = s; }

    CAnimPath path;
    int32_t followState = 2;
    float pause = 0.0f;
    bool valid = false;
    // Times on the path start at 0, so -1 here and below marks a value that was never set.
    float destination = -1.0f;
    float teleported = -1.0f;

  private:
    static void Fill(CPathArray& array, float* values, int32_t count) {
        // The count is in elements, not floats or bytes: the positions hold 20 floats but count as
        // 5, four floats to a point.
        array.count = array.capacity = count;
        array.data = reinterpret_cast<uint8_t*>(values);
    }
    float times_[5] = {0, 1, 3, 6, 8};
    float distances_[5] = {0, 5, 10, 15, 20};
    float points_[20] = {0, 0, 0, 1, 5, 0, 0, 1, 10, 0, 0, 1, 15, 0, 0, 1, 20, 0, 0, 1};
};

class BehaviorProxyTest : public ScriptHeapTest {
  protected:
    void SetUp() override {
        RegisterBehaviorProxyMethods();
        ScriptHeapTest::SetUp();
        if (HasFatalFailure()) return;
        follower_.classDesc = &s_followClass;
        // The follower has three base classes, and the cast makes sure the proxy receives the
        // address of its CBehavior part.
        PushScriptProxy(L, kBehaviorProxyClass, static_cast<CBehavior*>(&follower_), nullptr);
        lua_setglobal(L, "bhv");
    }
    void TearDown() override {
        // Drops the script's hold on the follower before the state is torn down.
        lua_pushnil(L);
        lua_setglobal(L, "bhv");
        ScriptHeapTest::TearDown();
    }
    void Run(const std::string& chunk) {
        ASSERT_EQ(oxLua::LoadBuffer(L, chunk.c_str(), chunk.size(), "t"), 0) << chunk;
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
    }
    // Runs the chunk as an assignment and reads the result back as a number. lua_tonumber gives 0
    // for a boolean, so booleans are converted apart, true to 1. A nil result also reads as 0, so
    // 0 doesn't tell nil, false and zero apart.
    double Eval(const std::string& chunk) {
        Run("result = " + chunk);
        lua_getglobal(L, "result");
        const double value = lua_isboolean(L, -1) ? lua_toboolean(L, -1) : lua_tonumber(L, -1);
        lua_settop(L, 0);
        return value;
    }

    FakeFollower follower_;
};

// Whatever form a destination is given in, the follower receives a time held between 0 and 8. A
// true second argument makes the number a share of the whole: 0.5 of 20 is distance 10, waypoint
// 2, time 3. The closest point to x = 11 lies (11 - 10) / 5 = 0.2 into its segment, so the time is
// 3 + 0.2 * 3 = 3.6.
TEST_F(BehaviorProxyTest, DestinationsAreTimesAlongThePathClampedToIt) {
    struct Case {
        const char* call;
        float time;
    } cases[] = {
        {"bhv:BhvFollowPathSetDestinationDistance(0.5, true)", 3.0f},  // distance 10
        {"bhv:BhvFollowPathSetDestinationDistance(30, false)", 8.0f},  // the end
        {"bhv:BhvFollowPathSetDestinationDistance(-4, false)", 0.0f},
        {"bhv:BhvFollowPathSetDestinationTime(0.5, true)", 4.0f},
        {"bhv:BhvFollowPathSetDestinationTime(99, false)", 8.0f},
        {"bhv:BhvFollowPathSetDestinationWaypoint(-3)", 0.0f},  // the first
        {"bhv:BhvFollowPathSetDestinationWaypoint(99)", 8.0f},  // the last of five
        {"bhv:BhvFollowPathSetDestinationWaypoint(2)", 3.0f},
        {"bhv:BhvFollowPathSetDestinationClosest(11, 0, 0)",
         3.6f},  // x 11: a fifth of the way from time 3 to 6
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // Reset for each case, so a call that sets no destination can't pass on the one before it.
        follower_.valid = false;
        Run(c.call);
        EXPECT_TRUE(follower_.valid);
        EXPECT_NEAR(follower_.destination, c.time, 1e-5f);
    }
    Run("bhv:BhvFollowPathClearDestination()");
    EXPECT_FALSE(follower_.valid);
    EXPECT_EQ(follower_.destination, 0.0f);
}

TEST_F(BehaviorProxyTest, PauseWithoutDurationStopsTheFollower) {
    EXPECT_EQ(Eval("bhv:BhvFollowPathIsMoving()"), 1.0);
    // Without a duration the follower is stopped through its state and counts as neither paused
    // nor moving. With one, the call goes to FollowPathPause and the state becomes 1.
    Run("bhv:BhvFollowPathPause()");
    EXPECT_EQ(follower_.followState, 0);
    EXPECT_EQ(Eval("bhv:BhvFollowPathIsPaused()"), 0.0);
    EXPECT_EQ(Eval("bhv:BhvFollowPathIsMoving()"), 0.0);
    Run("bhv:BhvFollowPathPause(2.5)");
    EXPECT_EQ(follower_.pause, 2.5f);
    EXPECT_EQ(Eval("bhv:BhvFollowPathIsPaused()"), 1.0);
    Run("bhv:BhvFollowPathMove()");
    EXPECT_EQ(follower_.followState, 2);
    // A teleport waits for a destination, then stops the follower on it.
    follower_.valid = false;
    // No destination is set, so the follower neither jumps nor stops: the recorded time stays at
    // -1 and the state at 2.
    Run("bhv:BhvFollowPathTeleport()");
    EXPECT_EQ(follower_.teleported, -1.0f);
    EXPECT_EQ(follower_.followState, 2);
    // Waypoints count from 0, so waypoint 1 is time 1.
    Run("bhv:BhvFollowPathSetDestinationWaypoint(1) bhv:BhvFollowPathTeleport()");
    EXPECT_EQ(follower_.teleported, 1.0f);
    EXPECT_EQ(follower_.followState, 0);
}

TEST_F(BehaviorProxyTest, ReadsGoThroughTheFollower) {
    EXPECT_EQ(Eval("bhv:BhvFollowPathGetDistance(false)"), 5.0);
    EXPECT_EQ(Eval("bhv:BhvFollowPathGetDistance(true)"), 0.25);
    EXPECT_EQ(Eval("bhv:BhvFollowPathGetTime(false)"), 1.0);
    EXPECT_EQ(Eval("bhv:BhvFollowPathGetWaypoint()"), 3.0);
}

// A behaviour of another class is left alone, even one that implements the follower's interfaces.
TEST_F(BehaviorProxyTest, OtherKindsAnswerNeutral) {
    follower_.classDesc = &s_otherClass;
    follower_.valid = false;
    Run("bhv:BhvFollowPathSetDestinationDistance(0.5, true) bhv:BhvFollowPathPause() bhv:BhvSetTarget(nil)");
    EXPECT_FALSE(follower_.valid);
    EXPECT_EQ(follower_.followState, 2);
    // The follower's own state is still 2, so this 0 comes from the class check and not from the
    // state.
    EXPECT_EQ(Eval("bhv:BhvFollowPathIsMoving()"), 0.0);
    EXPECT_EQ(Eval("bhv:BhvFollowPathGetDistance(false)"), 0.0);
    EXPECT_EQ(Eval("bhv:BhvCrowdAttackLaunchCatchAttack(1, 2, 3, 4, 1, 6, 7, 8, {1, 'x', 3})"), 0.0);
    EXPECT_EQ(Eval("bhv:BhvCrowdAttackLaunchHeadAttack(1, 2, 3, 4, 5, 6)"), 0.0);
    EXPECT_EQ(Eval("bhv:BhvTeamGuardSpawnNPC(1, 2, 3)"), 0.0);
    // These calls have no result to compare. What is checked is that they run without a script
    // error.
    Run("bhv:BhvVehicleStart() bhv:BhvVehicleSetEngineStarted(true) bhv:BhvDieSetDeathType(2)");
}

// A crowd attack gets its list: entries up to three times the fifth number, non-numbers as 0.
class FakeCrowd : public CBehavior, public IScriptCrowdAttack {
  public:
    // The numbers arrive as an array of exactly eight, and index 4 is the fifth, which limits the
    // length of the list.
    bool LaunchCatchAttack(const float (&numbers)[8], const std::vector<float>& values) override {
        fifth = numbers[4];
        list = values;
        return true;
    }
    bool LaunchHeadAttack(int32_t, int32_t, float, float, int32_t, int32_t) override { return true; }
    float fifth = 0.0f;
    std::vector<float> list;
};

// The fifth number is 1, so at most three of the five entries are taken: 4 as it is, 'x' as 0 and
// '6' as 6. The class is the one under which the follower answered neutrally, so here it is the
// interface that lets the attack through.
TEST_F(BehaviorProxyTest, CrowdAttackListsTakeNumbersAndZeroes) {
    FakeCrowd crowd;
    crowd.classDesc = &s_otherClass;
    PushScriptProxy(L, kBehaviorProxyClass, static_cast<CBehavior*>(&crowd), nullptr);
    lua_setglobal(L, "crowd");
    EXPECT_EQ(Eval("crowd:BhvCrowdAttackLaunchCatchAttack(0, 0, 0, 0, 1, 0, 0, 0, {4, 'x', '6', 7, 8})"),
              1.0);
    EXPECT_EQ(crowd.list, (std::vector<float>{4, 0, 6}));
    // The crowd is a local of this test. Clearing the global and running a full collection gets
    // rid of its proxy before it goes out of scope.
    lua_pushnil(L);
    lua_setglobal(L, "crowd");
    lua_gc(L, LUA_GCCOLLECT, 0);
}

TEST_F(BehaviorProxyTest, AWrongSelfIsAScriptError) {
    // The method is fetched from the proxy and then called with 3 in place of self. Run can't be
    // used, since it treats an error as a failure.
    const std::string chunk = "local f = bhv.BhvFollowPathIsMoving return f(3)";
    ASSERT_EQ(oxLua::LoadBuffer(L, chunk.c_str(), chunk.size(), "t"), 0);
    ASSERT_NE(lua_pcall(L, 0, 0, 0), 0);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("CBehaviorProxy expected"), std::string::npos);
    lua_settop(L, 0);
}

// Phone calls read their two flags apart; without a phone, calls are neither received nor sent.
struct FakeCall : IScriptPhoneCall {
    uint32_t CallFlags() const override { return flags; }
    uint32_t flags = 0;
};
struct FakePhone : IScriptCellPhone {
    // Receiving and sending answer differently, so the checks show which of the two was reached.
    bool ReceiveCall(IScriptPhoneCall&) override { return true; }
    bool SendCall(IScriptPhoneCall&) override { return false; }
};

TEST_F(BehaviorProxyTest, PhoneCallsReadTheirFlagsApart) {
    FakeCall call;
    PushScriptProxy(L, kCellPhoneCallProxyClass, static_cast<IScriptPhoneCall*>(&call), nullptr);
    lua_setglobal(L, "call");
    // Covers the four combinations of the two bits: bit 0 is the run flag and bit 1 the read flag,
    // and neither may affect the other.
    for (uint32_t flags : {0u, 1u, 2u, 3u}) {
        call.flags = flags;
        EXPECT_EQ(Eval("call:HasBeenRun()"), (flags & 1) ? 1.0 : 0.0) << flags;
        EXPECT_EQ(Eval("call:HasBeenRead()"), (flags & 2) ? 1.0 : 0.0) << flags;
    }
    EXPECT_EQ(Eval("call:ReceiveCall()"), 0.0);
    FakePhone phone;
    SetScriptCellPhone(&phone);
    EXPECT_EQ(Eval("call:ReceiveCall()"), 1.0);
    EXPECT_EQ(Eval("call:SendCall()"), 0.0);
    // The phone is a local, so the global pointer to it is cleared before the test ends.
    SetScriptCellPhone(nullptr);
    lua_pushnil(L);
    lua_setglobal(L, "call");
}

}  // namespace
