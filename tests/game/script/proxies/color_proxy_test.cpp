// Colour values as scripts use them: components, operators and animation.
#include "game/script/proxies/color_proxy.h"

#include <gtest/gtest.h>

#include <string>

#include <lua.h>

#include "engine/script/oxlua.h"
#include "game/objects/registry/object_host.h"
#include "support/script_heap.h"

namespace color_proxy_test {
namespace {

// SetUp binds this variable and s_now by address, so a test changes the frame length or the game
// time just by assigning to them. They are static and keep their values from one test to the next.
float s_frame = 0.0f;
float s_now = 0.0f;

class ColorProxyTest : public ScriptHeapTest {
  protected:
    void SetUp() override {
        ScriptHeapTest::SetUp();
        if (HasFatalFailure()) return;
        BindObjectHost(&s_frame, nullptr, nullptr);
        BindGameAbsoluteTime(&s_now);
    }
    void TearDown() override {
        BindObjectHost(nullptr, nullptr, nullptr);
        BindGameAbsoluteTime(nullptr);
        ScriptHeapTest::TearDown();
    }
    // Runs the chunk and gives its first result as a number (booleans as 0 or 1).
    double Eval(const std::string& chunk) {
        // These checks do not stop the function, because ASSERT macros cannot be used where a
        // value is returned. After a failure the evaluation goes on with whatever lies on the
        // stack.
        EXPECT_EQ(oxLua::LoadBuffer(L, chunk.c_str(), chunk.size(), "t"), 0) << chunk;
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
        // lua_tonumber gives 0 for true as well as for false, so booleans need their own branch. A
        // nil also comes out as 0.
        const double value = lua_isboolean(L, -1) ? lua_toboolean(L, -1) : lua_tonumber(L, -1);
        lua_settop(L, 0);
        return value;
    }
    // The error text of the chunk, empty when it ran.
    std::string Error(const std::string& chunk) {
        EXPECT_EQ(oxLua::LoadBuffer(L, chunk.c_str(), chunk.size(), "t"), 0) << chunk;
        std::string text;
        // The text is copied while the message is still on the stack. The pointer from
        // lua_tostring is good just as long as the string is there, and the next line clears the
        // stack.
        if (lua_pcall(L, 0, 0, 0) != 0) text = lua_tostring(L, -1);
        lua_settop(L, 0);
        return text;
    }
};

TEST_F(ColorProxyTest, ComponentsComeOutOfEachForm) {
    // Numbers are taken as a group of four or, in the methods, as one value for all components.
    // Two or three match no form, so a constructor leaves zeros and a method leaves the colour as
    // it was. The ratio is not clamped: 1.5 between 0 and 2 gives 3, and between 0 and 8 gives 12.
    struct Case {
        const char* chunk;
        double r, g, b, a;
    } cases[] = {
        {"local c = CColorProxy()", 0, 0, 0, 0},
        {"local c = CColorProxy(1, 2, 3, 4)", 1, 2, 3, 4},
        {"local c = CColorProxy(1, 2)", 0, 0, 0, 0},
        {"local c = CColorProxy(1, 2, 3)", 0, 0, 0, 0},
        {"local c = CColorProxy:new(5, 6, 7, 8)", 5, 6, 7, 8},
        {"local c = CColorProxy(1.5, -0.2, 0.5, 1); c:Clamp(0, 1)", 1, 0, 0.5, 1},
        {"local c = CColorProxy(1, 1, 1, 1); c:AddR(2)", 3, 1, 1, 1},
        {"local c = CColorProxy(1, 1, 1, 1); c:Add(2)", 3, 3, 3, 3},
        {"local c = CColorProxy(1, 1, 1, 1); c:SubG(0.5)", 1, 0.5, 1, 1},
        {"local c = CColorProxy(1, 2, 3, 4); c:Mul(CColorProxy(2, 2, 2, 0))", 2, 4, 6, 0},
        {"local c = CColorProxy(1, 2, 3, 4); c:Set(9)", 9, 9, 9, 9},
        {"local c = CColorProxy(1, 2, 3, 4); c:Sub(1, 1, 1, 1)", 0, 1, 2, 3},
        {"local c = CColorProxy(1, 2, 3, 4); c:Mul(1, 2)", 1, 2, 3, 4},  // no form: unchanged
        {"local c = CColorProxy(1, 2, 3, 4) * 2", 2, 4, 6, 8},
        {"local c = 2 * CColorProxy(1, 2, 3, 4)", 2, 4, 6, 8},
        {"local c = CColorProxy(1, 2, 3, 4) + CColorProxy(1, 1, 1, 1)", 2, 3, 4, 5},
        {"local c = CColorProxy(1, 2, 3, 4) - CColorProxy(1, 1, 1, 1)", 0, 1, 2, 3},
        {"local c = -CColorProxy(1, 2, 3, 4)", -1, -2, -3, -4},
        {"local c = CColorProxy(1, 2, 3, 4) / CColorProxy(1, 2, 3, 4)", 1, 1, 1, 1},
        {"local c = CColorProxy(); c:InterpolateColorWithRatio(CColorProxy(0, 0, 0, 0), "
         "CColorProxy(2, 4, 6, 8), 1.5)",
         3, 6, 9, 12},
    };
    for (const Case& c : cases) {
        // Each chunk leaves its colour in the local c, and the getter is appended to it. The chunk
        // therefore runs four times, building its colour afresh for each component.
        const std::string chunk = std::string(c.chunk) + "; return c:";
        EXPECT_DOUBLE_EQ(Eval(chunk + "GetR()"), c.r) << c.chunk;
        EXPECT_DOUBLE_EQ(Eval(chunk + "GetG()"), c.g) << c.chunk;
        EXPECT_DOUBLE_EQ(Eval(chunk + "GetB()"), c.b) << c.chunk;
        EXPECT_DOUBLE_EQ(Eval(chunk + "GetA()"), c.a) << c.chunk;
    }
}

TEST_F(ColorProxyTest, DivisionDividesRedAndMultipliesTheOthersByTheReciprocal) {
    // The expected numbers are single-precision results written out as doubles, exact enough to
    // tell two neighbouring floats apart. Dividing 7 by 3 rounds down to 2.33333325. The
    // reciprocal of 3 is itself rounded up, and 7 times that gives the next float, 2.33333349.
    EXPECT_EQ(Eval("return (CColorProxy(7, 7, 7, 7) / 3):GetR()"), 2.3333332538604736);
    EXPECT_EQ(Eval("return (CColorProxy(7, 7, 7, 7) / 3):GetG()"), 2.3333334922790527);
    EXPECT_EQ(Eval("return (CColorProxy(7, 7, 7, 7) / 3):GetA()"), 2.3333334922790527);
}

TEST_F(ColorProxyTest, EqualityToleratesAHundredThousandth) {
    // The first pair differs by about 0.000001, a tenth of the tolerance, and the second by
    // 0.0001, ten times as much. The second difference is in alpha, so alpha takes part in the
    // comparison.
    EXPECT_EQ(Eval("return CColorProxy(1, 1, 1, 1) == CColorProxy(1.000001, 1, 1, 1)"), 1.0);
    EXPECT_EQ(Eval("return CColorProxy(1, 1, 1, 1) == CColorProxy(1, 1, 1, 1.0001)"), 0.0);
}

TEST_F(ColorProxyTest, ACopyChangesIndependently) {
    // If b shared the components of a, this would read 9 after the SetR.
    EXPECT_EQ(Eval("local a = CColorProxy(1, 2, 3, 4); local b = CColorProxy(a); a:SetR(9); return b:GetR()"),
              1.0);
}

TEST_F(ColorProxyTest, OperandsOfTheWrongClassRaise) {
    // A number is accepted by `*` on either side but not by `+`, nor as the left side of `/`. The
    // last chunk takes the method from the class and hands it a plain table as self, so the check
    // on self is covered too.
    for (const char* chunk :
         {"local c = CColorProxy() + 1", "local c = 2 / CColorProxy()", "local c = CColorProxy() * {}",
          "local c = CColorProxy({})", "CColorProxy():Add({})", "CColorProxy.GetR({})"})
        EXPECT_NE(Error(chunk).find("CColorProxy expected"), std::string::npos) << chunk;
}

TEST_F(ColorProxyTest, SpeedInterpolationReachesTheTargetExactlyAndStays) {
    // With a speed of 0.5 each call moves by 0.5 / 64 = 1/128, which a float holds exactly. After
    // 127 calls the value is 127/128, still below 1, and the 128th call lands on 1 without
    // rounding.
    s_frame = 1.0f / 64.0f;
    const char* setup =
        "local c, from, to, speed = CColorProxy(), CColorProxy(0, 0, 0, 0), CColorProxy(1, 1, 1, 1), "
        "CColorProxy(0.5, 0.5, 0.5, 0.5); ";
    EXPECT_LT(Eval(std::string(setup) +
                   "for i = 1, 127 do c:InterpolateColorWithSpeed(c, from, to, speed) end return c:GetA()"),
              1.0);
    EXPECT_EQ(Eval(std::string(setup) +
                   "for i = 1, 128 do c:InterpolateColorWithSpeed(c, from, to, speed) end return c:GetA()"),
              1.0);
    // At 400 calls the unclamped sum would be 3.125, so the value 1 shows that further calls stay
    // on the target.
    EXPECT_EQ(Eval(std::string(setup) +
                   "for i = 1, 400 do c:InterpolateColorWithSpeed(c, from, to, speed) end return c:GetB()"),
              1.0);
    // Downwards too.
    EXPECT_EQ(Eval(std::string(setup) +
                   "c:Set(1); for i = 1, 400 do c:InterpolateColorWithSpeed(c, to, from, speed) end "
                   "return c:GetR()"),
              0.0);
}

TEST_F(ColorProxyTest, TimeInterpolationHoldsItsEnds) {
    const char* chunk =
        "local c = CColorProxy(); c:InterpolateColorWithTime(10, CColorProxy(0, 0, 0, 0), "
        "CColorProxy(4, 4, 4, 4), 2); return c:GetR()";
    // The animation starts at 10 and lasts 2. At 11 half of it has passed, so red is 0 + 0.5 * 4 =
    // 2. Times before 10 give the first colour and times after 12 the second.
    struct Case {
        float now;
        double r;
    } cases[] = {{5, 0}, {10, 0}, {11, 2}, {12, 4}, {20, 4}};
    for (const Case& c : cases) {
        s_now = c.now;
        EXPECT_EQ(Eval(chunk), c.r) << c.now;
    }
}

TEST_F(ColorProxyTest, BlocksGoBackToTheHeapWithTheirValues) {
    // The count is compared with its value at the start and not with zero, so blocks that were
    // already alive do not disturb the test.
    const int32_t before = LiveColorBlocks();
    Eval("local t = {} for i = 1, 10 do t[i] = CColorProxy(1, 1, 1, 1) * 2 end return 0");
    EXPECT_GT(LiveColorBlocks(), before);
    // The table went out of reach when its chunk ended, but the blocks stay counted until the
    // collector finalises the colours. The full collection makes that happen here and not at some
    // later moment.
    oxLua::ForceFullCollection(L);
    EXPECT_EQ(LiveColorBlocks(), before);
}

}  // namespace
}  // namespace color_proxy_test
