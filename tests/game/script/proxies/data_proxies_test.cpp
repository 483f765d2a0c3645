// Curve, zone and tips-stack values as scripts use them, and the empty values their classes construct.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <lua.h>

#include "engine/script/oxlua.h"
#include "engine/script/oxlua_binding.h"
#include "game/core/config/game_config.h"
#include "game/objects/motions/curve.h"
#include "game/objects/registry/object_host.h"
#include "game/script/proxies/data_proxy_methods.h"
#include "game/script/script_proxies.h"
#include "support/script_heap.h"

namespace {

// Bound by address in SetUp, so a test moves the game time by assigning to it.
float s_now = 0.0f;

// Holds the points with x below 1; its active flag is its own.
struct HalfSpaceZone : IScriptZone {
    Mat44 GetMatrix() const override { return kMat44Identity; }
    bool ContainsScriptPoint(const Vec4& point) const override { return point.x < 1.0f; }
    bool IsScriptActive() const override { return active; }
    void SetScriptActive(bool value) override { active = value; }
    float GetMassInside() const override { return 12.5f; }
    bool active = false;
};

// A stack of three tips; whether it is the manager's current one is its own.
struct ThreeTips : IScriptTipsStack {
    int32_t TipCount() const override { return 3; }
    int32_t CurrentTipIndex() const override { return index; }
    bool IsCurrentTipsStack() const override { return current; }
    bool SetCurrentTipIndex(int32_t value) override {
        // 3 is accepted although the last tip has index 2: an index equal to TipCount() is the
        // completed position, the one Complete() sets.
        if (value < 0 || value > 3) return false;
        index = value;
        return true;
    }
    bool Trigger(bool force) override {
        forced = force;
        // An unforced trigger succeeds just while this stack is not the current one. With `force`
        // it succeeds either way.
        return force || !current;
    }
    void Complete() override {
        index = 3;
        // Counts the calls of Complete, so a test can see whether a second SetCompleted came
        // through to the stack.
        ++refreshes;
    }
    int32_t index = 0;
    bool current = false;
    bool forced = false;
    int refreshes = 0;
};

// Gives the script three globals that designate C++ members of this fixture. A test can therefore
// change an object from one side and look at it from the other.
class DataProxyTest : public ScriptHeapTest {
  protected:
    void SetUp() override {
        ScriptHeapTest::SetUp();
        if (HasFatalFailure()) return;
        BindGameAbsoluteTime(&s_now);
        // Keys (0, 0) and (2, 10) over the interval MinScale (0, 0), MaxScale (2, 10).
        curve_.curve.keys = {2, 2, keys_};
        // Both tangent lists use the same array. The tangent (1, 5) has the slope 10 / 2 = 5 of
        // the line between the two keys, so the curve runs straight through them. The arrays are
        // fixture members and last as long as the curve does.
        curve_.curve.tangentsIn = {2, 2, tangents_};
        curve_.curve.tangentsOut = {2, 2, tangents_};
        curve_.minScale[0] = 0, curve_.minScale[1] = 0;
        curve_.maxScale[0] = 2, curve_.maxScale[1] = 10;
        PushScriptProxy(L, kCurveProxyClass, &curve_, nullptr);
        lua_setglobal(L, "curve");
        PushScriptProxy(L, kZoneProxyClass, static_cast<IScriptZone*>(&zone_), nullptr);
        lua_setglobal(L, "zone");
        PushScriptProxy(L, kTipsStackProxyClass, static_cast<IScriptTipsStack*>(&tips_), nullptr);
        lua_setglobal(L, "tips");
    }
    void TearDown() override {
        BindGameAbsoluteTime(nullptr);
        ScriptHeapTest::TearDown();
    }
    // Evaluates one expression and gives a boolean as 0 or 1. An expression without a result is
    // filled up with nil by lua_pcall and also reads as 0; Results tells these apart.
    double Eval(const char* expression) {
        std::string text = std::string("return ") + expression;
        EXPECT_EQ(oxLua::LoadBuffer(L, text.c_str(), text.size(), "t"), 0);
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
        const double value = lua_isboolean(L, -1) ? lua_toboolean(L, -1) : lua_tonumber(L, -1);
        lua_pop(L, 1);
        return value;
    }
    // Counts the values a call returns. This is how a test tells a method that returns nothing
    // from one that returns nil or false.
    int Results(const char* call) {
        std::string text = std::string("return select('#', ") + call + ")";
        EXPECT_EQ(oxLua::LoadBuffer(L, text.c_str(), text.size(), "t"), 0);
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
        const int n = static_cast<int>(lua_tonumber(L, -1));
        lua_pop(L, 1);
        return n;
    }

    CurvePoint keys_[2] = {{0, 0}, {2, 10}};
    CurvePoint tangents_[2] = {{1, 5}, {1, 5}};
    CCurve curve_;
    HalfSpaceZone zone_;
    ThreeTips tips_;
};

TEST_F(DataProxyTest, ACurveWrapsIntoItsIntervalAndInterpolatesOverGameTime) {
    // The interval is 2 wide, so the modulated 2 wraps round to 0, the start. The plain
    // GetValue(2) does not wrap and reads the last key, 10.
    EXPECT_EQ(Eval("curve:GetModulatedValue(2)"), Eval("curve:GetValue(0)"));
    EXPECT_EQ(Eval("curve:GetValue(2)"), 10.0);
    EXPECT_EQ(Eval("curve:GetIntervalMaxX()"), 2.0);
    EXPECT_EQ(Eval("curve:GetIntervalMaxY()"), 10.0);
    // The call starts at 1 and lasts 2. Times up to 1 give the first value, 100, and times from 1
    // + 2 = 3 on give the second, 200.
    struct Case {
        float now;
        double value;
    } cases[] = {{0.5f, 100.0}, {1.0f, 100.0}, {3.0f, 200.0}, {3.5f, 200.0}};
    for (const Case& c : cases) {
        s_now = c.now;
        EXPECT_NEAR(Eval("curve:InterpolateValueWithTime(1, 100, 200, 2)"), c.value, 1e-3) << c.now;
    }
}

TEST_F(DataProxyTest, AFlatIntervalNormalisesByTheOffsetAlone) {
    curve_.maxScale[1] = 0;  // k = 0: n = y - minY
    // At the end of the time the curve gives y = 10. With no height to divide by, n = 10 - 0 = 10
    // is used as the weight itself, so the result lies far outside 1 and 2: -9 * 1 + 10 * 2 = 11.
    EXPECT_NEAR(InterpolateCurveWithTime(curve_, 0, 1, 2, 2, 2), (1 - 10) * 1 + 10 * 2, 1e-3);
}

TEST_F(DataProxyTest, AZoneAnswersForPositionsAndKeepsItsActiveFlag) {
    // The zone looks at x alone: 0 is below 1 and inside, 5 is not.
    EXPECT_EQ(Eval("zone:IsInside(0, 0, 0)"), 1.0);
    EXPECT_EQ(Eval("zone:IsInside(5, 0, 0)"), 0.0);
    EXPECT_EQ(Results("zone:IsInside('x')"), 0);  // no position: no result
    EXPECT_EQ(Eval("zone:IsActive()"), 0.0);
    Eval("zone:Activate()");
    // The flag is read from the C++ object, which shows that the script value works on the zone
    // itself and not on a copy.
    EXPECT_TRUE(zone_.active);
    Eval("zone:Deactivate()");
    EXPECT_FALSE(zone_.active);
    EXPECT_EQ(Eval("zone:GetMassInside()"), 12.5);
}

TEST_F(DataProxyTest, ATipsStackAnswersThroughItsOwnOperations) {
    EXPECT_EQ(Eval("tips:HasBeenCompleted()"), 0.0);
    EXPECT_EQ(Eval("tips:IsActive()"), 0.0);
    EXPECT_EQ(Eval("tips:SetCurrentTipIndex(2.7)"), 1.0);  // truncated
    EXPECT_EQ(tips_.index, 2);
    EXPECT_EQ(Eval("tips:GetCurrentTipIndex()"), 2.0);
    // 9 lies beyond the completed position 3, so the stack refuses it, and the refusal comes back
    // to the script as false.
    EXPECT_EQ(Eval("tips:SetCurrentTipIndex(9)"), 0.0);
    // As the current stack it refuses a plain Trigger. The call without an argument must arrive as
    // force = false, and the one with true must get through.
    tips_.current = true;
    EXPECT_EQ(Eval("tips:Trigger()"), 0.0);
    EXPECT_FALSE(tips_.forced);
    EXPECT_EQ(Eval("tips:Trigger(true)"), 1.0);
    EXPECT_TRUE(tips_.forced);
    Eval("tips:SetCompleted()");
    Eval("tips:SetCompleted()");  // already completed: not refreshed again
    EXPECT_EQ(tips_.refreshes, 1);
    EXPECT_EQ(Eval("tips:HasBeenCompleted()"), 1.0);
}

// The live values of the class's constructor, as its collection check counts them.
int32_t Constructed(const int32_t* limitSetting) {
    // A class record is recognised by the address of its limit setting, not by a name. If none
    // matches, the test fails and the -1 keeps the result from passing for a real count.
    for (oxLuaClassRecord* record = oxLuaFirstClassRecord(); record; record = record->next)
        if (record->limitSetting == limitSetting) return record->liveCount(*record);
    ADD_FAILURE() << "no class record with that limit";
    return -1;
}

// Calling a class makes an empty value the script owns: of the class, designating nothing, its methods
// answering as for an object that is gone; collecting it lowers the class's live count.
TEST_F(DataProxyTest, EveryClassConstructsAnEmptyValueThatItsCollectionCounts) {
    RegisterScriptProxyClassRecords();
    const auto& script = g_GameConfig.Script;
    // A null call means that the case checks construction and counting but no method. The methods
    // listed must answer 0 or false on an empty value without raising.
    struct Case {
        const char* className;
        const int32_t* limit;
        const char* call;  // a method call on the value; its answer, or none
        double answer;
    } cases[] = {
        {kEntityProxyClass, &script.MaxEntityProxiesBeforeGC, ":IsDisplayed()", 0.0},
        {kZoneProxyClass, &script.MaxZoneProxiesBeforeGC, ":IsActive()", 0.0},
        {kPositionProxyClass, &script.MaxPositionProxiesBeforeGC, nullptr, 0.0},
        {kCurveProxyClass, &script.MaxCurveProxiesBeforeGC, ":GetValue(1)", 0.0},
        {kPathProxyClass, &script.MaxPathProxiesBeforeGC, nullptr, 0.0},
        {kTipsStackProxyClass, &script.MaxTipsStackProxiesBeforeGC, ":HasBeenCompleted()", 0.0},
        {kVideoSetupProxyClass, &script.MaxVideoSetupProxiesBeforeGC, nullptr, 0.0},
    };
    for (const Case& c : cases) {
        // Clears away the garbage of the previous case first. Otherwise a collection during this
        // case could lower the count and spoil the comparison with `before`.
        oxLua::ForceFullCollection(L);
        const int32_t before = Constructed(c.limit);
        // Makes one value by calling the class and one through its `new` function. The global
        // table keeps both alive across the calls that follow.
        const std::string make = std::string("g_Made = {") + c.className + "(), " + c.className + ".new()}";
        ASSERT_EQ(oxLua::LoadBuffer(L, make.c_str(), make.size(), "t"), 0);
        {
            // The window object lives for this block, so it covers the call that assigns the
            // global g_Made and ends right after it.
            oxLuaGlobalsWindow open;
            ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << c.className << ": " << lua_tostring(L, -1);
        }
        lua_getglobal(L, "g_Made");
        lua_rawgeti(L, -1, 1);
        lua_rawgeti(L, -2, 2);
        // With both values pushed, -2 is the one made by the call and -1 the one from `new`. The
        // two checks differ: the value is of the class, yet it gives no object.
        EXPECT_TRUE(IsScriptProxy(L, -2, c.className)) << c.className;
        EXPECT_EQ(ToScriptProxy(L, -2, c.className), nullptr) << c.className;
        EXPECT_FALSE(lua_rawequal(L, -1, -2)) << c.className << ": each call makes a value of its own";
        // References on the Lua stack keep values alive as well. They have to be gone for the
        // final collection to reach both values.
        lua_settop(L, 0);
        EXPECT_EQ(Constructed(c.limit), before + 2) << c.className;
        if (c.call) {
            const std::string call = std::string("g_Made[1]") + c.call;
            EXPECT_EQ(Eval(call.c_str()), c.answer) << c.className;
        }
        // g_Made held the last reference to the two values, so after this the full collection must
        // bring the count back to `before`.
        lua_pushnil(L);
        lua_setglobal(L, "g_Made");
        oxLua::ForceFullCollection(L);
        EXPECT_EQ(Constructed(c.limit), before) << c.className;
    }
}

TEST_F(DataProxyTest, AMethodOnAValueOfAnotherClassRaises) {
    // The method is fetched from the curve but gets the zone as self. The pcall inside the chunk
    // turns the error into two results, false at -2 and the message at -1, while the chunk itself
    // succeeds.
    const char* text = "return pcall(curve.GetValue, zone, 1)";
    ASSERT_EQ(oxLua::LoadBuffer(L, text, std::strlen(text), "t"), 0);
    ASSERT_EQ(lua_pcall(L, 0, 2, 0), 0);
    EXPECT_FALSE(lua_toboolean(L, -2));
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("CCurveProxy expected"), std::string::npos)
        << lua_tostring(L, -1);
    lua_settop(L, 0);
}

}  // namespace
