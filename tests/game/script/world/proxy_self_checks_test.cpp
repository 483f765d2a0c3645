// Every method of every proxy class checks the value it is called on: a value of another script class,
// a userdata no class made, a value of no userdata and no value at all each raise the class's own text,
// and nothing reaches the method.
#include <gtest/gtest.h>

#include <string>

#include <lua.h>

#include "engine/script/oxlua.h"
#include "game/script/script_proxies.h"
#include "game/script/world/behavior_proxy.h"
#include "game/script/world/data_objects.h"
#include "game/script/world/path_proxy.h"
#include "support/script_heap.h"

namespace {

class ProxySelfCheckTest : public ScriptHeapTest {
  protected:
    void SetUp() override {
        // The world's methods, before the classes register, as start-up gives them.
        RegisterScriptPathMethods();
        RegisterBehaviorProxyMethods();
        RegisterScriptDataObjects();
        ScriptHeapTest::SetUp();
    }

    // Calls every method of the class with `self` (a script expression; empty for no value at all) and
    // returns the first answer that is not an error holding `expected` ("" when all are), with the
    // number of methods called.
    std::string CallEveryMethod(const char* className, const std::string& self, const std::string& expected,
                                int& methods) {
        const std::string chunk =
            "local class = ... local answers = {}\n"
            "for name, method in pairs(class) do\n"
            "  if name ~= 'new' and type(method) == 'function' then\n"
            "    local ok, message = pcall(function() return method(" +
            self +
            ") end)\n"
            "    answers[name] = ok and '(no error)' or tostring(message)\n"
            "  end\n"
            "end\n"
            "return answers";
        methods = 0;
        if (oxLua::LoadBuffer(L, chunk.c_str(), chunk.size(), "self check") != 0) return lua_tostring(L, -1);
        lua_getglobal(L, className);
        if (lua_pcall(L, 1, 1, 0) != 0) return lua_tostring(L, -1);
        std::string wrong;
        for (lua_pushnil(L); lua_next(L, -2); lua_pop(L, 1)) {
            ++methods;
            const std::string answer = lua_tostring(L, -1);
            if (wrong.empty() && answer.find(expected) == std::string::npos)
                wrong = std::string(lua_tostring(L, -2)) + ": " + answer;
        }
        lua_settop(L, 0);
        return wrong;
    }
};

TEST_F(ProxySelfCheckTest, EveryMethodOfEveryClassRefusesAValueItsClassDidNotMake) {
    struct Case {
        const char* className;
        const char* self;      // the value the methods are called on
        const char* expected;  // what the error says
    } cases[] = {
        // The per-object class: a value of any other script class names the class's metatable as missing.
        {"CEntityProxy", "CZoneProxy()", "CEntityProxy missing metatable"},
        {"CEntityProxy", "CColorProxy(1, 2, 3, 4)", "CEntityProxy missing metatable"},
        {"CEntityProxy", "LuaThread()", "CEntityProxy missing metatable"},
        {"CEntityProxy", "newproxy(true)", "CEntityProxy expected, got userdata"},
        {"CEntityProxy", "newproxy(false)", "CEntityProxy expected, got userdata"},
        {"CEntityProxy", "{}", "CEntityProxy expected, got table"},
        {"CEntityProxy", "", "CEntityProxy expected, got no value"},
        // The plain classes: the argument error, whatever the value.
        {"CZoneProxy", "CEntityProxy()", "CZoneProxy expected, got userdata"},
        {"CZoneProxy", "CCurveProxy()", "CZoneProxy expected, got userdata"},
        {"CCurveProxy", "CZoneProxy()", "CCurveProxy expected, got userdata"},
        {"CPathProxy", "CEntityProxy()", "CPathProxy expected, got userdata"},
        {"CTipsStackProxy", "CPathProxy()", "CTipsStackProxy expected, got userdata"},
        {"CVideoSetupProxy", "CTipsStackProxy()", "CVideoSetupProxy expected, got userdata"},
        {"CBehaviorProxy", "CCellPhoneCallProxy()", "CBehaviorProxy expected, got userdata"},
        {"CCellPhoneCallProxy", "CBehaviorProxy()", "CCellPhoneCallProxy expected, got userdata"},
        {"CColorProxy", "CEntityProxy()", "CColorProxy expected, got userdata"},
        {"CColorProxy", "newproxy(true)", "CColorProxy expected, got userdata"},
        {"CZoneProxy", "7", "CZoneProxy expected, got number"},
        {"CBehaviorProxy", "", "CBehaviorProxy expected, got no value"},
    };
    for (const Case& c : cases) {
        int methods = 0;
        EXPECT_EQ(CallEveryMethod(c.className, c.self, c.expected, methods), "")
            << c.className << " called on " << (*c.self ? c.self : "no value");
        EXPECT_GT(methods, 0) << c.className;
    }
}

// The class's own values still pass the check: a constructed entity value reaches its method, which
// answers for an entity that is not there.
TEST_F(ProxySelfCheckTest, TheClassesOwnValuesPassTheCheck) {
    const char chunk[] =
        "return CEntityProxy():IsDisplayed(), CZoneProxy():IsActive(), CColorProxy(1, 2, 3, 4):GetB()";
    ASSERT_EQ(oxLua::LoadBuffer(L, chunk, sizeof chunk - 1, "own"), 0);
    ASSERT_EQ(lua_pcall(L, 0, 3, 0), 0) << lua_tostring(L, -1);
    EXPECT_EQ(lua_tonumber(L, -1), 3.0);
    lua_settop(L, 0);
}

}  // namespace
