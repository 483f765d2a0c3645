// Curve and zone values as scripts use them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <lua.h>

#include "engine/script/oxlua.h"
#include "game/objects/motions/curve.h"
#include "game/objects/registry/object_host.h"
#include "game/script/data_proxy_methods.h"
#include "game/script/script_proxies.h"
#include "support/script_heap.h"

namespace {

// Runs short Lua expressions against one curve and one zone and checks what comes back. The
// fixture publishes both as the Lua globals `curve` and `zone`, so a test can act through Lua and
// then look at the C++ object, or the reverse. This float is the game clock: SetUp binds its
// address, so writing to it moves time.
float s_now = 0.0f;

// Holds the points with x below 1; its active flag is its own.
struct HalfSpaceZone : IScriptZone {
    Mat44 GetMatrix() const override { return kMat44Identity; }
    bool ContainsScriptPoint(const Vec4& point) const override { return point.x < 1.0f; }
    bool IsScriptActive() const override { return active; }
    void SetScriptActive(bool value) override { active = value; }
    bool active = false;
};

class DataProxyTest : public ScriptHeapTest {
  protected:
    void SetUp() override {
        ScriptHeapTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it is checked
        // before L is used.
        if (HasFatalFailure()) return;
        BindGameAbsoluteTime(&s_now);
        // Keys (0, 0) and (2, 10) over the interval MinScale (0, 0), MaxScale (2, 10).
        curve_.curve.keys = {2, 2, keys_};
        curve_.curve.tangentsIn = {2, 2, tangents_};
        curve_.curve.tangentsOut = {2, 2, tangents_};
        curve_.minScale[0] = 0, curve_.minScale[1] = 0;
        curve_.maxScale[0] = 2, curve_.maxScale[1] = 10;
        PushScriptProxy(L, kCurveProxyClass, &curve_, nullptr);
        lua_setglobal(L, "curve");
        PushScriptProxy(L, kZoneProxyClass, static_cast<IScriptZone*>(&zone_), nullptr);
        lua_setglobal(L, "zone");
    }
    void TearDown() override {
        BindGameAbsoluteTime(nullptr);
        ScriptHeapTest::TearDown();
    }
    // Leaves the stack balanced. Booleans read as 1 or 0, and lua_pcall pads a call without
    // results to one nil, which reads as 0; this lets Eval run zone:Activate().
    double Eval(const char* expression) {
        std::string text = std::string("return ") + expression;
        EXPECT_EQ(oxLua::LoadBuffer(L, text.c_str(), text.size(), "t"), 0);
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
        const double value = lua_isboolean(L, -1) ? lua_toboolean(L, -1) : lua_tonumber(L, -1);
        lua_pop(L, 1);
        return value;
    }
    // The call is the last argument of select, so all its results are counted: none gives 0, one
    // nil gives 1.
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
};

TEST_F(DataProxyTest, ACurveWrapsIntoItsIntervalAndInterpolatesOverGameTime) {
    // The upper end wraps to the lower, so 2 counts as 0; GetValue does not wrap and gives the
    // last key.
    EXPECT_EQ(Eval("curve:GetModulatedValue(2)"), Eval("curve:GetValue(0)"));
    EXPECT_EQ(Eval("curve:GetValue(2)"), 10.0);
    EXPECT_EQ(Eval("curve:GetIntervalMaxX()"), 2.0);
    EXPECT_EQ(Eval("curve:GetIntervalMaxY()"), 10.0);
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
    // At x = 2 the curve gives y = 10, so n = 10 - 0 and the result is -9 + 20 = 11, past the
    // target of 2.
    EXPECT_NEAR(InterpolateCurveWithTime(curve_, 0, 1, 2, 2, 2), (1 - 10) * 1 + 10 * 2, 1e-3);
}

TEST_F(DataProxyTest, AZoneAnswersForPositionsAndKeepsItsActiveFlag) {
    EXPECT_EQ(Eval("zone:IsInside(0, 0, 0)"), 1.0);
    EXPECT_EQ(Eval("zone:IsInside(5, 0, 0)"), 0.0);
    EXPECT_EQ(Results("zone:IsInside('x')"), 0);  // no position: no result
    EXPECT_EQ(Eval("zone:IsActive()"), 0.0);
    Eval("zone:Activate()");
    EXPECT_TRUE(zone_.active);
    Eval("zone:Deactivate()");
    EXPECT_FALSE(zone_.active);
    EXPECT_EQ(Eval("zone:GetMassInside()"), 0.0);
}

TEST_F(DataProxyTest, AMethodOnAValueOfAnotherClassRaises) {
    // The method comes from the curve but gets the zone as self. The inner pcall catches the
    // error, so the outer call succeeds with false and the message.
    const char* text = "return pcall(curve.GetValue, zone, 1)";
    ASSERT_EQ(oxLua::LoadBuffer(L, text, std::strlen(text), "t"), 0);
    ASSERT_EQ(lua_pcall(L, 0, 2, 0), 0);
    EXPECT_FALSE(lua_toboolean(L, -2));
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("CCurveProxy expected"), std::string::npos)
        << lua_tostring(L, -1);
    lua_settop(L, 0);
}

}  // namespace
