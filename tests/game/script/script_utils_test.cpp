/*
 * Runs small Lua chunks against the script utility functions and checks the values they leave on
 * the stack, in the global frame timer and in the impulse queues. The base fixture registers the
 * functions in a fresh Lua state and binds the object host and game clock to fields of the timer,
 * so a test drives time by writing those fields before it runs a chunk. A derived fixture adds the
 * impulse queues and the proxy classes that let an entity be passed to a script. Two tests stand
 * outside the fixtures: one calls the native interpolations directly, the other drains and refills
 * the entity node pool.
 */
#include "game/script/script_utils.h"

#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <string>
#include <vector>

#include "engine/platform/math/gameplay_math.h"
#include "game/core/frame/frame_timer.h"
#include "game/fire/impulse_queue.h"
#include "game/objects/entities/entity.h"
#include "game/objects/registry/object_host.h"
#include "game/script/script_args.h"
#include "game/script/script_proxies.h"
#include "game/script/script_registry.h"

namespace {

// Slow motion moves the frame timer's scale, as in the game.
class FrameTimerScale : public IScriptTimeScale {
  public:
    void SetTimeScale(float factor, float duration) override { g_FrameTimer.SetTimeScale(factor, duration); }
    void ResetTimeScale(float duration) override { g_FrameTimer.ResetTimeScale(duration); }
};

// The frame timer is a global, so the fixture copies it in SetUp and puts the copy back in
// TearDown. Without that, a slow motion started in one test would carry into the next.
class ScriptUtilsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Registration has to come before the walk over FirstScriptFunction, which turns each
        // record into a Lua global. No standard Lua library is opened, so chunks here can't use
        // helpers such as tostring.
        RegisterScriptUtilityFunctions();
        state = luaL_newstate();
        for (ScriptFunctionRecord* record = FirstScriptFunction(); record; record = record->next)
            lua_register(state, record->name, record->function);
        saved = g_FrameTimer;
        // Scale and target both at 1 with a rate of 0 mean that no ramp is under way, which the
        // slow motion test relies on.
        g_FrameTimer.scale = g_FrameTimer.scaleTarget = 1.0f;
        g_FrameTimer.scaleRate = 0.0f;
        // The addresses of the timer's fields are bound, not their values, so a test may change
        // gameFrameTime or gameTime later and scripts see the new number.
        BindObjectHost(&g_FrameTimer.gameFrameTime, nullptr, nullptr);
        BindGameAbsoluteTime(&g_FrameTimer.gameTime);
        SetScriptTimeScale(&timeScale);
    }
    void TearDown() override {
        // The state closes while the bindings still stand, so anything Lua finalizes on closing
        // finds them in place.
        lua_close(state);
        SetScriptTimeScale(nullptr);
        BindGameAbsoluteTime(nullptr);
        BindObjectHost(nullptr, nullptr, nullptr);
        g_FrameTimer = saved;
    }
    // Runs the chunk and leaves its results on the stack.
    void Run(const std::string& chunk) {
        // Emptying the stack first makes lua_gettop afterwards equal the number of values this
        // chunk returned.
        lua_settop(state, 0);
        // A failed ASSERT leaves this helper but not the test that called it, so the caller goes
        // on with the error message on the stack.
        ASSERT_EQ(luaL_loadstring(state, chunk.c_str()), 0) << lua_tostring(state, -1);
        ASSERT_EQ(lua_pcall(state, 0, LUA_MULTRET, 0), 0) << lua_tostring(state, -1);
    }
    float Number(const std::string& expression) {
        Run("return " + expression);
        EXPECT_EQ(lua_gettop(state), 1) << expression;
        return static_cast<float>(lua_tonumber(state, 1));
    }

    lua_State* state = nullptr;
    CFrameTimer saved = g_FrameTimer;
    FrameTimerScale timeScale;
};

// Mod takes the sign of the dividend: -7 gives -1, where Lua's own % would give 2. Text that reads
// as a number counts as that number ('9' is 9) and other text counts as 0. The ratio is not
// clamped: 2 + (4 - 2) * 1.5 = 5.
TEST_F(ScriptUtilsTest, Arithmetic) {
    const struct {
        const char* expression;
        float result;
    } cases[] = {
        {"Mod(-7, 3)", -1.0f},
        {"Mod(7.5, 2)", 1.5f},
        {"Abs(-2.5)", 2.5f},
        {"Abs('x')", 0.0f},
        {"Floor(-1.5)", -2.0f},
        {"Ceil(1.25)", 2.0f},
        {"Min()", 0.0f},
        {"Max()", 0.0f},
        {"Min(4)", 4.0f},
        {"Min(3, -2, 8)", -2.0f},
        {"Max(3, '9', 8)", 9.0f},
        {"Max(-3, -2)", -2.0f},
        {"InterpolateValueWithRatio(2, 4, 1.5)", 5.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(Number(c.expression), c.result) << c.expression;
}

// The arguments are start time, first value, last value and duration. With the clock at 10 and a
// start of 9, the ratio is (10 - 9) / 2 = 0.5, giving 1 + 4 * 0.5 = 3. A start of 7 gives 1.5 and
// one of 11 gives -0.5, and both are held to the ends. A duration of 0 gives the last value.
TEST_F(ScriptUtilsTest, InterpolateWithTimeFollowsTheGameClock) {
    g_FrameTimer.gameTime = 10.0f;
    EXPECT_FLOAT_EQ(Number("InterpolateValueWithTime(10, 1, 5, 0)"), 5.0f);
    EXPECT_FLOAT_EQ(Number("InterpolateValueWithTime(10, 1, 5, 2)"), 1.0f);
    EXPECT_FLOAT_EQ(Number("InterpolateValueWithTime(9, 1, 5, 2)"), 3.0f);
    EXPECT_FLOAT_EQ(Number("InterpolateValueWithTime(7, 1, 5, 2)"), 5.0f);
    EXPECT_FLOAT_EQ(Number("InterpolateValueWithTime(11, 1, 5, 2)"), 1.0f);
}

TEST(ScriptUtils, NativeInterpolations) {
    EXPECT_EQ(InterpolateValueWithTime(0.0f, 1.0f, 5.0f, 0.0f, 0.0f), 5.0f);
    // The value moves from 3 towards 5 by 4 * 0.25 = 1.
    EXPECT_EQ(InterpolateValueWithSpeed(3.0f, 1.0f, 5.0f, 4.0f, 0.25f), 4.0f);
}

TEST_F(ScriptUtilsTest, InterpolateWithSpeedSnapsIntoTheRangeFirst) {
    // At speed 2 a frame of 0.5 gives a step of 1. From 4.5 the step would reach 5.5 and stops at
    // 5; going down from 1.5 it would reach 0.5 and stops at 1.
    g_FrameTimer.gameFrameTime = 0.5f;
    EXPECT_FLOAT_EQ(Number("InterpolateValueWithSpeed(0, 1, 5, 2)"), 2.0f);  // 0 -> 1, + 1
    EXPECT_FLOAT_EQ(Number("InterpolateValueWithSpeed(4.5, 1, 5, 2)"), 5.0f);
    EXPECT_FLOAT_EQ(Number("InterpolateValueWithSpeed(9, 5, 1, 2)"), 4.0f);  // down: 9 -> 5, - 1
    EXPECT_FLOAT_EQ(Number("InterpolateValueWithSpeed(1.5, 5, 1, 2)"), 1.0f);
}

TEST_F(ScriptUtilsTest, SlowMotionRamps) {
    Run("StartSlowMotion(0.5)");
    EXPECT_EQ(g_FrameTimer.scale, 0.5f);
    EXPECT_EQ(g_FrameTimer.scaleRate, 0.0f);

    // Brings the scale back to 1, so the next ramp has a known start: from 1 to 0.5 over 2 gives a
    // rate of 0.25.
    Run("StopSlowMotion(0)");
    Run("StartSlowMotion(0.5, 2)");
    EXPECT_EQ(g_FrameTimer.scaleTarget, 0.5f);
    EXPECT_FLOAT_EQ(g_FrameTimer.scaleRate, 0.25f);
    Run("StartSlowMotion(0.2, 1)");  // a slow-down is in progress
    EXPECT_EQ(g_FrameTimer.scaleTarget, 0.5f);
    // No frames are advanced here, so the test sets the scale by hand. Once it equals the target,
    // a new slow-down is accepted.
    g_FrameTimer.scale = 0.5f;  // reached
    Run("StartSlowMotion(0.2, 1)");
    EXPECT_EQ(g_FrameTimer.scaleTarget, 0.2f);

    g_FrameTimer.scale = 0.6f;
    g_FrameTimer.scaleTarget = 1.0f;
    // A restarted ramp would have the rate (1 - 0.6) / 2 = 0.2, so a rate still at 3 shows that
    // the call left the ramp alone.
    g_FrameTimer.scaleRate = 3.0f;
    Run("StopSlowMotion(2)");  // already rising towards 1
    EXPECT_EQ(g_FrameTimer.scaleRate, 3.0f);
}

TEST_F(ScriptUtilsTest, RandomDrawsStayInRange) {
    // A fixed seed makes the draws repeat from run to run. The bounds are passed high first on
    // purpose, since RangeRandom takes them in either order.
    SeedRand15(7);
    for (int i = 0; i < 200; ++i) {
        const float r = Number("RangeRandom(5, 1)");
        EXPECT_GE(r, 1.0f);
        EXPECT_LE(r, 5.0f);
    }
    bool seen[3] = {};
    for (int i = 0; i < 200; ++i) {
        Run("return SelectRandom('a', 'b', 'c')");
        ASSERT_EQ(lua_gettop(state), 1);
        const std::string pick = lua_tostring(state, 1);
        ASSERT_TRUE(pick == "a" || pick == "b" || pick == "c") << pick;
        // The assertion above limits the pick to a, b or c, which keeps this index within 0 to 2.
        seen[pick[0] - 'a'] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
    Run("return SelectRandom()");
    // With nothing to choose from, the function still returns one value, nil, rather than no
    // value.
    ASSERT_EQ(lua_gettop(state), 1);
    EXPECT_TRUE(lua_isnil(state, 1));
}

TEST_F(ScriptUtilsTest, TimeQueries) {
    g_FrameTimer.gameTime = 12.5f;
    g_FrameTimer.gameFrameTime = 0.25f;
    EXPECT_FLOAT_EQ(Number("GetInGameAbsoluteTime()"), 12.5f);
    EXPECT_FLOAT_EQ(Number("GetInGameTimeStep()"), 0.25f);
}

class ImpulseTest : public ScriptUtilsTest {
  protected:
    void SetUp() override {
        // The base SetUp goes first because it creates the Lua state that the proxy classes are
        // registered in.
        ScriptUtilsTest::SetUp();
        ASSERT_TRUE(FireImpulseQueue().Create(2));
        ASSERT_TRUE(WaterImpulseQueue().Create(2));
        RegisterScriptProxyClasses(state);
    }
    void TearDown() override {
        FireImpulseQueue().Destroy();
        WaterImpulseQueue().Destroy();
        ScriptUtilsTest::TearDown();
    }
};

TEST_F(ImpulseTest, FireImpulseFromThreeNumbers) {
    Run("return ApplyFireImpulse(1, 2, 3, 0.5, 7)");
    ASSERT_EQ(lua_gettop(state), 1);
    EXPECT_TRUE(lua_toboolean(state, 1));
    ASSERT_EQ(FireImpulseQueue().Count(), 1u);
    const CImpulseRecord& r = FireImpulseQueue().Records()[0];
    // Script (1, 2, 3) is the engine's (1, 3, -2).
    EXPECT_FLOAT_EQ(r.box.min.x, 0.5f);
    EXPECT_FLOAT_EQ(r.box.max.y, 3.5f);
    EXPECT_FLOAT_EQ(r.box.min.z, -2.5f);
    EXPECT_FLOAT_EQ(r.box.min.w, 1.0f);
    EXPECT_FLOAT_EQ(r.centre.z, -2.0f);
    EXPECT_FLOAT_EQ(r.strength, 7.0f);
}

// An entity fills one argument where a bare position fills three, so radius and strength move up
// to second and third. Its position is already in engine axes and isn't swapped: x 4 + 1 = 5, y 5
// - 2 = 3. A missing strength becomes -1 for fire and 100 for water.
TEST_F(ImpulseTest, EntityPositionReadsRadiusAndStrengthNext) {
    CEntity entity;
    entity.worldMatrix = Mat44SetTranslation({4, 5, 6, 1});  // where it stands now
    PushEntityProxy(state, &entity);
    lua_setglobal(state, "e");
    Run("ApplyFireImpulse(e, 1)");
    Run("ApplyWaterImpulse(e, 2)");
    Run("ApplyWaterImpulse(e, 2, 9)");
    ASSERT_EQ(FireImpulseQueue().Count(), 1u);
    EXPECT_FLOAT_EQ(FireImpulseQueue().Records()[0].box.max.x, 5.0f);
    EXPECT_FLOAT_EQ(FireImpulseQueue().Records()[0].strength, -1.0f);
    ASSERT_EQ(WaterImpulseQueue().Count(), 2u);
    const CImpulseRecord& water = WaterImpulseQueue().Records()[0];
    EXPECT_FLOAT_EQ(water.box.min.y, 3.0f);
    EXPECT_FLOAT_EQ(water.box.max.w, 0.0f);
    EXPECT_FLOAT_EQ(water.centre.x, 4.0f);
    EXPECT_FLOAT_EQ(water.strength, 100.0f);
    EXPECT_FLOAT_EQ(WaterImpulseQueue().Records()[1].strength, 9.0f);
}

TEST_F(ImpulseTest, BadPositionQueuesNothingAndFullQueueDrops) {
    Run("return ApplyFireImpulse('here', 1)");
    // An unreadable position returns no values, not false.
    ASSERT_EQ(lua_gettop(state), 0);
    EXPECT_EQ(FireImpulseQueue().Count(), 0u);
    Run("ApplyFireImpulse(0, 0, 0, 1) ApplyFireImpulse(0, 0, 0, 1) return ApplyFireImpulse(0, 0, 0, 1)");
    EXPECT_TRUE(lua_toboolean(state, 1));  // dropped, still true
    EXPECT_EQ(FireImpulseQueue().Count(), 2u);
}

// Drains the pool until it hands out null, then asks once more: the failed request must not raise
// the count of nodes in use.
TEST(ScriptRefNodes, ExhaustedPoolKeepsItsUsedCount) {
    std::vector<ScriptEntityNode*> taken;
    while (ScriptEntityNode* node = AcquireScriptEntityNode())
        taken.push_back(node);
    EXPECT_EQ(ScriptEntityNodesInUse(), kScriptEntityNodeCapacity);
    EXPECT_EQ(AcquireScriptEntityNode(), nullptr);
    EXPECT_EQ(ScriptEntityNodesInUse(), kScriptEntityNodeCapacity);
    // The nodes were taken singly, so they are chained by hand into a list that
    // ReleaseScriptEntityList can give back in one call.
    ScriptEntityList list;
    for (ScriptEntityNode* node : taken) {
        node->previous = list.last;
        (list.last ? list.last->next : list.first) = node;
        list.last = node;
        ++list.count;
    }
    ReleaseScriptEntityList(list);
    EXPECT_EQ(ScriptEntityNodesInUse(), 0);
}

}  // namespace
