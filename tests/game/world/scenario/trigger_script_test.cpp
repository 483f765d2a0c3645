/*
 * Runs Lua snippets against the script binding of CMsgTriggerScenaricEvent and checks both the
 * results on the Lua stack and the values that reach a trigger. The fixture starts the global Lua
 * state on its own heap block, registers the message and proxy classes, and publishes two entities
 * as the globals sender and trigger. Each test then calls Run and reads the returned values or the
 * error text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <lauxlib.h>
#include <lua.h>

#include "engine/script/oxlua.h"
#include "game/script/script_messages.h"
#include "game/script/script_proxies.h"
#include "game/world/scenario/trigger_scenaric.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test {
namespace {

class ScriptTrigger : public CTriggerScenaric {
  public:
    ScriptTrigger() {
        classDesc = &CTriggerScenaric::s_ClassDesc;
        name = "Scripted";
        disableOutOfWorld = 1;
    }
    // Records the value before the base class handles the message, so it is kept whatever the base
    // makes of it.
    int32_t HandleTriggerEvent(CEntity* sender, CMsgTriggerScenaricEvent& message) override {
        values.push_back(message.value);
        return CTriggerScenaric::HandleTriggerEvent(sender, message);
    }
    std::vector<int> values;
};

class TriggerScript : public ObjectModelTest {
  protected:
    TriggerScript() {
        block_.resize(1 << 20);
        // Init works on this block, so heap and size have to be set first.
        g_oxLua.heap = block_.data();
        g_oxLua.heapSize = static_cast<uint32_t>(block_.size());
        EXPECT_EQ(g_oxLua.Init(), kLuaInitOk);
        L = g_oxLua.state;
        g_oxLua.SetCollectionThreshold(-1);  // collections only where the test makes them
        RegisterScriptMessageClassRecords();
        LinkTriggerEventScriptClass();
        RegisterScriptProxyClasses(L);
        RegisterScriptMessageClasses(L, 64);
        sender.classDesc = &CEntity::s_ClassDesc;
        PushEntityProxy(L, &sender);
        lua_setglobal(L, "sender");
        PushEntityProxy(L, &trigger);
        lua_setglobal(L, "trigger");
    }
    // Term runs while block_ still exists, since members are destroyed after this body; only then
    // is the heap pointer cleared.
    ~TriggerScript() override {
        g_oxLua.Term();
        g_oxLua.heap = nullptr;
        g_oxLua.heapSize = 0;
        g_TriggerScenaricManager.Clear();
    }
    bool Run(const std::string& text) {
        // Emptying the stack puts the snippet's first result at index 1, where the tests look for
        // it.
        lua_settop(L, 0);
        // A failed load skips the call. Both failures leave their message on top of the stack,
        // which is where error is taken from.
        if (luaL_loadstring(L, text.c_str()) || lua_pcall(L, 0, LUA_MULTRET, 0)) {
            error = lua_tostring(L, -1);
            return false;
        }
        return true;
    }
    std::vector<unsigned char> block_;
    lua_State* L = nullptr;
    CEntity sender;
    ScriptTrigger trigger;
    std::string error;
};

TEST_F(TriggerScript, ScriptsSetTheValueAndSendItToATrigger) {
    ASSERT_TRUE(
        Run("local m = CMsgTriggerScenaricEvent(); local off = m:IsOff(); m:SetOn(); "
            "local on = m:IsOn(); m:NotifyEntity(sender, trigger); m:SetOff(); "
            "m:NotifyEntity(sender, trigger); return off, on, m:IsOn()"))
        << error;
    EXPECT_TRUE(lua_toboolean(L, 1));
    EXPECT_TRUE(lua_toboolean(L, 2));
    EXPECT_FALSE(lua_toboolean(L, 3));
    // The same message object is sent twice, once after SetOn and once after SetOff, which gives 1
    // and then 0.
    EXPECT_EQ(trigger.values, (std::vector<int>{1, 0}));
}

TEST_F(TriggerScript, AMethodOnSomethingElseRaisesTheExpectedError) {
    // The dot instead of the colon passes no self, so the method gets no argument at all; below,
    // 42 takes its place.
    EXPECT_FALSE(Run("local m = CMsgTriggerScenaricEvent(); return m.IsOn()"));
    EXPECT_NE(error.find("CMsgTriggerScenaricEvent expected, got no value"), std::string::npos) << error;
    EXPECT_FALSE(Run("local m = CMsgTriggerScenaricEvent(); return m.SetOn(42)"));
    EXPECT_NE(error.find("CMsgTriggerScenaricEvent expected, got number"), std::string::npos) << error;
}

}  // namespace
}  // namespace zorva::test
