/*
 * Tests how script messages are created, delivered, lent and collected, using two small message
 * classes defined here instead of the game's own. Their bindings are linked in SetUp and become
 * the Lua globals CMsgProbe and CMsgActorProbe. Lua chunks send them between two entities exposed
 * as the globals sender and receiver, and the thunk of the message class records the delivery in
 * the receiving entity. The later tests turn to lifetimes: values kept after a handler returns,
 * entities whose bank is unloaded, and an allocator that refuses memory.
 */
#include "game/script/script_messages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <lauxlib.h>
#include <lua.h>

#include "engine/script/oxlua.h"
#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"
#include "game/objects/weak_ref.h"
#include "game/resources/banks/resource_bank.h"
#include "game/script/script_proxies.h"

namespace {

struct ProbeEntity : CEntity {
    int32_t received = 0;
    CEntity* lastSender = nullptr;
};

// A class below CEntity's. An entity whose classDesc is CEntity's own does not belong to it, which
// the delivery test relies on.
CEntityClassDesc g_actorClass{.code = MakeClassCode("_ACT"), .parent = &CEntity::s_ClassDesc};
CMsgScriptName g_probeName{.name = "OnMsgProbe", .scriptId = 8};

// A message with one number field, its own script class and a setter and getter.
template <class Derived>
struct ProbeBase : TMsg<Derived> {
    // The cast is unchecked, so probe messages may go to ProbeEntity receivers and to no other
    // entity type. The sender may be null, as when its proxy refers to nothing.
    static int32_t EntityThunk(CEntity& receiver, CEntity* sender, CMsg&) {
        auto& probe = static_cast<ProbeEntity&>(receiver);
        ++probe.received;
        probe.lastSender = sender;
        return 1;
    }
    static int32_t BehaviorThunk(CBehavior&, CEntity*, CMsg&) { return 0; }
    float value = 10.0f;
};
struct ProbeMsg : ProbeBase<ProbeMsg> {
    static inline CMsgClassInfo s_ClassInfo{MakeClassCode("PRBE"), &CEntity::s_ClassDesc, nullptr,
                                            &g_probeName};
};
struct ActorProbeMsg : ProbeBase<ActorProbeMsg> {
    static inline CMsgClassInfo s_ClassInfo{MakeClassCode("APRB"), &g_actorClass, nullptr, &g_probeName};
};

template <class T>
int GetValue(lua_State* state, CMsg& message) {
    lua_settop(state, 0);
    lua_pushnumber(state, static_cast<T&>(message).value);
    return 1;
}
template <class T>
int SetValue(lua_State* state, CMsg& message) {
    // The value is at index 1, so self has already been taken off the stack and arrives as
    // message. It must be read before lua_settop drops it.
    const float value = ScriptMsgNumber(state, 1);
    lua_settop(state, 0);
    static_cast<T&>(message).value = value;
    return 0;
}

const ScriptMsgMethodEntry kProbeMethods[] = {
    {"GetValue", &GetValue<ProbeMsg>}, {"SetValue", &SetValue<ProbeMsg>}, {nullptr, nullptr}};
// Holds just the end mark. CMsgActorProbe can still call NotifyEntity, which comes with the
// registration and not from this table.
const ScriptMsgMethodEntry kActorProbeMethods[] = {{nullptr, nullptr}};
TScriptMsgBinding<ProbeMsg> g_probeBinding("CMsgProbe", kProbeMethods);
TScriptMsgBinding<ActorProbeMsg> g_actorProbeBinding("CMsgActorProbe", kActorProbeMethods);

class ScriptMessagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        block_.resize(1 << 20);
        g_oxLua.heap = block_.data();
        g_oxLua.heapSize = static_cast<uint32_t>(block_.size());
        ASSERT_EQ(g_oxLua.Init(), kLuaInitOk);
        L = g_oxLua.state;
        g_oxLua.SetCollectionThreshold(-1);  // collections only where the test forces them
        RegisterScriptMessageClassRecords();
        // Linking comes before RegisterScriptMessageClasses, which makes the linked bindings
        // callable by name in the state it is given.
        g_probeBinding.Link();
        g_actorProbeBinding.Link();
        RegisterScriptProxyClasses(L);
        RegisterScriptMessageClasses(L, 64);
        sender.classDesc = receiver.classDesc = &CEntity::s_ClassDesc;
        PushEntityProxy(L, &sender);
        lua_setglobal(L, "sender");
        PushEntityProxy(L, &receiver);
        lua_setglobal(L, "receiver");
    }
    // Runs while sender and receiver still exist, so the state closes before the entities its
    // proxies refer to are destroyed.
    void TearDown() override {
        g_oxLua.Term();
        g_oxLua.heap = nullptr;
        g_oxLua.heapSize = 0;
    }
    // Runs the chunk; false with the error text kept when it raised one.
    bool Run(const std::string& text) {
        lua_settop(L, 0);
        if (luaL_loadstring(L, text.c_str()) || lua_pcall(L, 0, LUA_MULTRET, 0)) {
            error = lua_tostring(L, -1);
            return false;
        }
        return true;
    }

    std::vector<unsigned char> block_;
    lua_State* L = nullptr;
    ProbeEntity sender;
    ProbeEntity receiver;
    std::string error;
};

TEST_F(ScriptMessagesTest, ScriptCreatesReadsAndWritesAMessage) {
    ASSERT_TRUE(
        Run("local m = CMsgProbe(); local a = m:GetValue(); m:SetValue('2.5'); "
            "local n = CMsgProbe.new(); return a, m:GetValue(), n:GetValue()"))
        << error;
    EXPECT_EQ(lua_tonumber(L, 1), 10.0);
    EXPECT_EQ(lua_tonumber(L, 2), 2.5);
    EXPECT_EQ(lua_tonumber(L, 3), 10.0);
    ASSERT_TRUE(Run("return tostring(CMsgProbe())"));
    // Searching backwards from position 0 can match at the start alone, so this tests the prefix
    // and leaves the rest of the text open.
    EXPECT_EQ(std::string(lua_tostring(L, 1)).rfind("CMsgProbe (", 0), 0u);
}

TEST_F(ScriptMessagesTest, BadSelfRaisesTheArgumentError) {
    EXPECT_FALSE(Run("local m = CMsgProbe(); return m.GetValue()"));
    EXPECT_NE(error.find("CMsgProbe expected, got no value"), std::string::npos) << error;
    // Another message class must be refused too: GetValue casts message to ProbeMsg without a
    // check, so the class of self has to be settled before it runs.
    EXPECT_FALSE(Run("local m = CMsgProbe(); return m.GetValue(CMsgActorProbe())"));
    EXPECT_NE(error.find("CMsgProbe expected, got userdata"), std::string::npos) << error;
}

TEST_F(ScriptMessagesTest, NotifyEntitySendsOnlyToTheTargetFamily) {
    ASSERT_TRUE(Run("CMsgProbe():NotifyEntity(sender, receiver)")) << error;
    EXPECT_EQ(receiver.received, 1);
    EXPECT_EQ(receiver.lastSender, &sender);
    ASSERT_TRUE(Run("CMsgActorProbe():NotifyEntity(sender, receiver)")) << error;
    EXPECT_EQ(receiver.received, 1);  // a plain entity is not of the actor family
    EXPECT_FALSE(Run("CMsgProbe():NotifyEntity(sender, 3)"));
    EXPECT_NE(error.find("CEntityProxy expected, got number"), std::string::npos) << error;
}

TEST_F(ScriptMessagesTest, LiveScriptMessagesForceACollectionAtTheLimit) {
    const uint32_t before = ProbeMsg::LiveCount();
    ASSERT_TRUE(Run("for i = 1, 63 do CMsgProbe() end"));
    EXPECT_EQ(ProbeMsg::LiveCount(), before + 63);
    EXPECT_FALSE(CollectScriptMessagesIfOver(L));
    EXPECT_EQ(ProbeMsg::LiveCount(), before + 63);

    // This is message 64, the limit given in SetUp. With 63 nothing was collected; now all of them
    // go, since no variable holds one.
    ASSERT_TRUE(Run("CMsgProbe()"));
    EXPECT_TRUE(CollectScriptMessagesIfOver(L));
    EXPECT_EQ(ProbeMsg::LiveCount(), before);
}

TEST_F(ScriptMessagesTest, HandlerValueIsNotOwnedAndDiesWithTheCall) {
    // This message lives on the C++ stack, so the collector must not delete it, neither during the
    // call nor after the script drops its value.
    ProbeMsg message;
    message.value = 4.0f;
    ASSERT_TRUE(Run("kept = nil; function handler(m) kept = m; return m:GetValue() end"));
    lua_getglobal(L, "handler");
    {
        ScriptMessageArg arg;
        PushScriptMessageArg(L, message, arg);
        ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0);
        EXPECT_EQ(lua_tonumber(L, -1), 4.0);
        lua_gc(L, LUA_GCCOLLECT, 0);  // the value is held: collecting does not delete the message
        // Ends the loan. The global kept still holds the value, but using it now raises an error
        // instead of reaching message.
        EndScriptMessageArg(L, arg);
    }
    EXPECT_EQ(message.value, 4.0f);
    EXPECT_FALSE(Run("return kept:GetValue()"));
    EXPECT_NE(error.find("used after its handler returned"), std::string::npos) << error;
    ASSERT_TRUE(Run("kept = nil"));
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(message.value, 4.0f);
}

// A value kept past its entity's bank refers to nothing: sending to it sends nothing, from it sends
// without a sender, and neither reaches the entity's memory.
TEST_F(ScriptMessagesTest, AProxyWhoseEntityIsGoneSendsNothing) {
    CResourceBank bank;
    auto gone = std::make_unique<ProbeEntity>();
    gone->classDesc = &CEntity::s_ClassDesc;
    gone->bank = &bank;
    PushEntityProxy(L, gone.get());
    lua_setglobal(L, "gone");
    ASSERT_TRUE(Run("CMsgProbe():NotifyEntity(sender, gone)")) << error;
    EXPECT_EQ(gone->received, 1);

    ResetAnchoredRefs(bank);  // the bank unloads: its objects' references are emptied first
    gone.reset();
    ASSERT_TRUE(Run("CMsgProbe():NotifyEntity(sender, gone); return tostring(gone)")) << error;
    EXPECT_EQ(std::string(lua_tostring(L, 1)).rfind("CEntityProxy (", 0), 0u);
    ASSERT_TRUE(Run("CMsgProbe():NotifyEntity(gone, receiver)")) << error;
    EXPECT_EQ(receiver.received, 1);
    EXPECT_EQ(receiver.lastSender, nullptr);
    EXPECT_FALSE(Run("CMsgProbe():NotifyEntity(sender, {})"));  // still no entity value at all
    EXPECT_NE(error.find("CEntityProxy expected, got table"), std::string::npos) << error;
    // bank is a local and is destroyed before TearDown closes the state, so the value has to be
    // collected here, while the bank's list still exists.
    ASSERT_TRUE(Run("gone = nil"));
    lua_gc(L, LUA_GCCOLLECT, 0);  // the collected value leaves the bank's list
}

// An entity whose earlier value refers to nothing gets a new value that refers to it.
TEST_F(ScriptMessagesTest, AnEntityPushedAgainAfterItsBankWasEmptiedGetsAFreshValue) {
    CResourceBank bank;
    ProbeEntity entity;
    entity.classDesc = &CEntity::s_ClassDesc;
    entity.bank = &bank;
    PushEntityProxy(L, &entity);
    lua_setglobal(L, "old");
    ResetAnchoredRefs(bank);
    // The emptied value must not be handed out again. One message goes to old and one to new, and
    // just the second arrives, so received ends at 1.
    PushEntityProxy(L, &entity);
    lua_setglobal(L, "new");
    ASSERT_TRUE(
        Run("CMsgProbe():NotifyEntity(sender, old); CMsgProbe():NotifyEntity(sender, new); "
            "return old == new"))
        << error;
    EXPECT_FALSE(lua_toboolean(L, 1));
    EXPECT_EQ(entity.received, 1);
    ASSERT_TRUE(Run("old = nil; new = nil"));
    lua_gc(L, LUA_GCCOLLECT, 0);
    ResetAnchoredRefs(bank);
}

// A state whose allocator refuses on demand: making a message's value raises the memory error.
struct RefusingAllocator {
    static void* Allocate(void* self, void* block, size_t, size_t size) {
        // Size 0 is Lua's request to free a block. It is served before refuse is looked at,
        // because Lua relies on freeing to succeed.
        if (size == 0) {
            std::free(block);
            return nullptr;
        }
        if (static_cast<RefusingAllocator*>(self)->refuse) return nullptr;
        return std::realloc(block, size);
    }
    bool refuse = false;
};

TEST_F(ScriptMessagesTest, AMessageWhoseValueCannotBeMadeIsNotLeft) {
    RefusingAllocator allocator;
    lua_State* other = lua_newstate(&RefusingAllocator::Allocate, &allocator);
    ASSERT_NE(other, nullptr);
    RegisterScriptMessageClasses(other, 64);
    // Compiling needs memory too, so the chunk is loaded before the allocator starts to refuse;
    // the failure then falls inside the call.
    ASSERT_EQ(luaL_loadstring(other, "return CMsgProbe()"), 0);
    const uint32_t live = ProbeMsg::LiveCount();
    // The failed constructor must leave neither a live message nor used bytes in g_oxLua's heap,
    // although the state other allocates through its own function.
    const uint32_t used = g_oxLua.HeapUsedBytes();
    allocator.refuse = true;
    EXPECT_NE(lua_pcall(other, 0, 1, 0), 0);  // the memory error, passed on
    allocator.refuse = false;
    EXPECT_EQ(ProbeMsg::LiveCount(), live);
    EXPECT_EQ(g_oxLua.HeapUsedBytes(), used);
    lua_close(other);
}

}  // namespace
