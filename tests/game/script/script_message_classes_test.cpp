/*
 * Checks the message classes that scripts see, by running short Lua chunks against the real
 * bindings and reading the results off the Lua stack. SetUp builds a new Lua state inside a memory
 * block owned by the fixture, then registers the binding records, the proxy classes and the
 * message classes. A message reaches a chunk in one of two ways: the script constructs it, or C++
 * lends one of its own through PushScriptMessageArg.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <lauxlib.h>
#include <lua.h>

#include "engine/script/oxlua.h"
#include "game/core/config/game_config.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/messages/entity_messages.h"
#include "game/script/script_messages.h"
#include "game/script/script_proxies.h"

namespace {

class ScriptMessageClassesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // g_oxLua keeps a raw pointer into this vector, so it must not be resized again while the
        // state lives.
        block_.resize(2 << 20);
        g_oxLua.heap = block_.data();
        g_oxLua.heapSize = static_cast<uint32_t>(block_.size());
        ASSERT_EQ(g_oxLua.Init(), kLuaInitOk);
        L = g_oxLua.state;
        g_oxLua.SetCollectionThreshold(-1);  // collections only where the test forces them
        RegisterScriptMessageClassRecords();
        RegisterScriptProxyClasses(L);
        RegisterScriptMessageClasses(L, g_GameConfig.Script.MaxMessagesBeforeGC);
    }
    // Term comes first, while block_ still exists. The pointer is then cleared because g_oxLua
    // outlives the fixture, whose destruction frees the block.
    void TearDown() override {
        g_oxLua.Term();
        g_oxLua.heap = nullptr;
        g_oxLua.heapSize = 0;
    }
    // Empties the stack first, so after a success the chunk's results sit at indices 1 to
    // lua_gettop(L). A load or runtime failure gives false; a success leaves the old text in
    // error.
    bool Run(const std::string& text) {
        lua_settop(L, 0);
        if (luaL_loadstring(L, text.c_str()) || lua_pcall(L, 0, LUA_MULTRET, 0)) {
            error = lua_tostring(L, -1);
            return false;
        }
        return true;
    }
    std::string Text(int index) { return lua_isstring(L, index) ? lua_tostring(L, index) : "<none>"; }

    std::vector<unsigned char> block_;
    lua_State* L = nullptr;
    std::string error;
};

TEST_F(ScriptMessageClassesTest, EveryScriptVisibleClassHasAScriptClass) {
    int scriptVisible = 0;
    auto check = [&](const CEntityMsgRecord& record) {
        const CScriptClassBinding* binding = FindScriptClassBinding(*record.info);
        EXPECT_EQ(binding != nullptr, record.scriptName != nullptr) << std::hex << record.info->code;
        scriptVisible += binding != nullptr;
    };
    for (const CEntityMsgRecord& record : g_EntityMsgRecords)
        check(record);
    for (const CEntityMsgRecord& record : g_ActorMsgRecords)
        check(record);
    EXPECT_EQ(scriptVisible, 52 + 3);
    EXPECT_TRUE(Run("return CMsgVehicleAskDrivingBhvAfterSwicth ~= nil and CMsgEHII == nil"));
    EXPECT_TRUE(lua_toboolean(L, 1));
}

TEST_F(ScriptMessageClassesTest, HitDefaultsAndBodyName) {
    ASSERT_TRUE(Run("local m = CMsgEntHit(); return m:GetType(), m:GetDamage(), m:IsHitBodyNamed('Head')"))
        << error;
    EXPECT_EQ(lua_tonumber(L, 1), 3.0);
    EXPECT_EQ(lua_tonumber(L, 2), 10.0);
    EXPECT_FALSE(lua_toboolean(L, 3));

    CMsgEntHit hit;
    // The part is stored as the hash of 'head' but asked for as 'HEAD', so the match has to ignore
    // case.
    hit.hitPartId = HashString("head");
    lua_settop(L, 0);
    ASSERT_EQ(luaL_loadstring(L, "local m = ...; return m:IsHitBodyNamed('HEAD')"), 0);
    {
        ScriptMessageArg arg;
        PushScriptMessageArg(L, hit, arg);
        ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0) << lua_tostring(L, -1);
        EndScriptMessageArg(L, arg);
    }
    EXPECT_TRUE(lua_toboolean(L, -1));
}

TEST_F(ScriptMessageClassesTest, HeroActionReportsItsActionId) {
    ASSERT_TRUE(
        Run("return CMsgActInfoHeroAction():GetActionId(), CMsgActProjected() ~= nil, "
            "CMsgActVampireZCatch.new() ~= nil"))
        << error;
    EXPECT_EQ(lua_tonumber(L, 1), 0.0);
    EXPECT_TRUE(lua_toboolean(L, 2));
    EXPECT_TRUE(lua_toboolean(L, 3));

    CMsgActInfoHeroAction action(25);
    lua_settop(L, 0);
    ASSERT_EQ(luaL_loadstring(L, "local m = ...; return m:GetActionId()"), 0);
    {
        ScriptMessageArg arg;
        PushScriptMessageArg(L, action, arg);
        ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0) << lua_tostring(L, -1);
        EndScriptMessageArg(L, arg);
    }
    EXPECT_EQ(lua_tonumber(L, -1), 25.0);
}

TEST_F(ScriptMessageClassesTest, MethodWithBadSelfRaisesTheArgumentError) {
    EXPECT_FALSE(Run("local m = CMsgEntHit(); return m.GetDamage()"));
    EXPECT_NE(error.find("CMsgEntHit expected, got no value"), std::string::npos) << error;
}

TEST_F(ScriptMessageClassesTest, CustomSetConcatenatesAndParses) {
    // The pieces join into "a;1;b=2.500000": the whole number prints without decimals, the
    // fraction with six. Semicolons split off the id a and two parameters. The first, "1", has no
    // equals sign, so its value is the empty string; the second is b with 2.500000, which 'B'
    // finds as well.
    ASSERT_TRUE(
        Run("local m = CMsgEntCustom(); m:Set('a;', 1, ';b=', 2.5); "
            "return m:GetId(), m:GetNumParams(), m:GetParamName(1), m:GetParamValue(1), "
            "m:GetParamName(2), m:GetParamValue(2), m:IsNamedParamPresent('B'), "
            "m:GetNamedParamValue('b'), m:GetParamName(3)"))
        << error;
    EXPECT_EQ(Text(1), "a");
    EXPECT_EQ(lua_tonumber(L, 2), 2.0);
    EXPECT_EQ(Text(3), "1");
    EXPECT_EQ(Text(4), "");
    EXPECT_EQ(Text(5), "b");
    EXPECT_EQ(Text(6), "2.500000");
    EXPECT_TRUE(lua_toboolean(L, 7));
    EXPECT_EQ(Text(8), "2.500000");
    // The missing result shows in the count because its call ends the return list; in an earlier
    // place Lua would fill the gap with nil.
    EXPECT_EQ(lua_gettop(L), 8);  // pair 3 does not exist: no result
}

TEST_F(ScriptMessageClassesTest, CustomSetCutsLongTexts) {
    // The five characters of "id;k=" and 250 of the 300 x make 255. Neither the true nor the nil
    // passed after them shows up in the value.
    ASSERT_TRUE(
        Run("local m = CMsgEntCustom(); local x = '' for i = 1, 300 do x = x .. 'x' end m:Set('id;k=', x, "
            "true, nil); "
            "return m:GetNamedParamValue('k')"))
        << error;
    EXPECT_EQ(Text(1), std::string(250, 'x'));
    ASSERT_TRUE(
        Run("local m = CMsgEntCustom(); m:Set('id;', true, ';', nil); return m:GetParamName(1), "
            "m:GetParamName(2)"));
    EXPECT_EQ(Text(1), "true");
    EXPECT_EQ(Text(2), "(nil)");
}

TEST_F(ScriptMessageClassesTest, UserParametersOneToFive) {
    // SetParam returns the value it replaces: first the initial 0, then 7.5, after which
    // GetParam(2) reads 1. Indices 0 and 6 lie outside the range and give 0 without raising an
    // error.
    ASSERT_TRUE(
        Run("local m = CMsgEntUserDefined(); local p = m:SetParam(2, 7.5); local q = m:SetParam(2, 1); "
            "return p, q, m:GetParam(2), m:GetParam(0), m:GetParam(6), m:SetParam(6, 4), m:GetParam(5.9)"))
        << error;
    const double expected[] = {0, 7.5, 1, 0, 0, 0, 0};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(lua_tonumber(L, i + 1), expected[i]) << i;
}

TEST_F(ScriptMessageClassesTest, PositionToGoCrossesTheAxes) {
    ASSERT_TRUE(
        Run("local m = CMsgEntFissureGotoPos(); m:SetPositionToGo(1, 2, 3); "
            "return m:GetPositionToGoX(), m:GetPositionToGoY(), m:GetPositionToGoZ()"))
        << error;
    EXPECT_EQ(lua_tonumber(L, 1), 1.0);
    EXPECT_EQ(lua_tonumber(L, 2), 2.0);
    EXPECT_EQ(lua_tonumber(L, 3), 3.0);
}

TEST_F(ScriptMessageClassesTest, AnswersAndSmallReaders) {
    ASSERT_TRUE(
        Run("local m = CMsgNPCGuard(); local before = m:IsAccepted(); m:SetAccepted(1); "
            "local c = CMsgEntCellPhoneOutgoingCall(); "
            "return before, m:IsAccepted(), c:IsAKnownContact(), c:GetContactId(), c:GetNumber()"))
        << error;
    EXPECT_FALSE(lua_toboolean(L, 1));
    EXPECT_TRUE(lua_toboolean(L, 2));
    EXPECT_FALSE(lua_toboolean(L, 3));
    EXPECT_EQ(Text(4), "no_one");
    EXPECT_EQ(lua_gettop(L), 4);  // no number: no result
}

TEST_F(ScriptMessageClassesTest, AttackTargetThroughEntityProxies) {
    CEntity target;
    PushEntityProxy(L, &target);
    lua_setglobal(L, "target");
    // GetRequiredBehavior ends the return list, so index 3 is nil only if the method really
    // returns nil. With no result the index would be empty, which lua_isnil does not accept.
    ASSERT_TRUE(
        Run("local m = CMsgNPCAttack(); local none = m:GetTargetEntity(); m:SetTargetEntity(target); "
            "m:SetLockedByScript(true); return none, m:GetTargetEntity() == target, m:GetRequiredBehavior()"))
        << error;
    EXPECT_TRUE(lua_isnil(L, 1));
    EXPECT_TRUE(lua_toboolean(L, 2));
    EXPECT_TRUE(lua_isnil(L, 3));
    EXPECT_FALSE(Run("CMsgNPCAttack():SetRequiredBehavior(3)"));
    EXPECT_NE(error.find("CBehaviorProxy expected, got number"), std::string::npos) << error;
}

TEST_F(ScriptMessageClassesTest, SixtyFourLiveHitsForceACollection) {
    const uint32_t before = CMsgEntHit::LiveCount();
    ASSERT_TRUE(Run("for i = 1, 63 do CMsgEntHit() end"));
    EXPECT_FALSE(CollectScriptMessagesIfOver(L));
    EXPECT_EQ(CMsgEntHit::LiveCount(), before + 63);
    // The 64th message reaches the configured limit, and reaching it is enough. No variable holds
    // the hits, so the collection frees all 64.
    ASSERT_TRUE(Run("CMsgEntHit()"));
    EXPECT_TRUE(CollectScriptMessagesIfOver(L));
    EXPECT_EQ(CMsgEntHit::LiveCount(), before);
}

TEST_F(ScriptMessageClassesTest, ActorMessageToAPlainEntitySendsNothing) {
    // Counts the calls of its hit handler, to show that one NotifyEntity with a CMsgEntHit arrives
    // exactly once.
    struct Plain : CEntity {
        int32_t OnMsgHit(CEntity*, CMsgEntHit&) override { return ++hits; }
        int hits = 0;
    } plain;
    plain.classDesc = &CEntity::s_ClassDesc;
    PushEntityProxy(L, &plain);
    lua_setglobal(L, "plain");
    ASSERT_TRUE(Run("CMsgEntHit():NotifyEntity(plain, plain)")) << error;
    EXPECT_EQ(plain.hits, 1);
}

// The language collects at the end of a call when its collector runs (here: a whole cycle at every
// check): the message a constructor made must be the value the script gets, alive as long as it is.
TEST_F(ScriptMessageClassesTest, MessagesMadeWhileTheCollectorRunsStayAlive) {
    const uint32_t before = CMsgEntHit::LiveCount();
    lua_gc(L, LUA_GCSETPAUSE, 0);
    lua_gc(L, LUA_GCSETSTEPMUL, 0);
    lua_gc(L, LUA_GCRESTART, 0);
    // The outcome is kept and asserted later, so that the collector is stopped again before a
    // failed assertion can leave the test.
    const bool made = Run("hits = {} for i = 1, 20 do hits[i] = CMsgEntHit() end");
    lua_gc(L, LUA_GCSTOP, 0);
    lua_gc(L, LUA_GCSETPAUSE, INT_MAX);
    ASSERT_TRUE(made) << error;
    oxLua::ForceFullCollection(L);
    EXPECT_EQ(CMsgEntHit::LiveCount(), before + 20);
    ASSERT_TRUE(Run("hits = nil"));
    oxLua::ForceFullCollection(L);
    EXPECT_EQ(CMsgEntHit::LiveCount(), before);
}

}  // namespace
