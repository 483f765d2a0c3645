/*
 * Checks how oxLuaBinding exposes C++ objects to scripts, using two test classes that share one
 * method table: a plain one and a per-object one. SetUp registers both in a new state on a 1 MiB
 * block; the tests then push the addresses of local ints into globals and run short chunks against
 * them. Results come back through Eval, script errors through the recorded alerts, and collected
 * owned objects through a counter.
 */
#include "engine/script/oxlua_binding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <lauxlib.h>
#include <lua.h>

#include "engine/script/oxlua.h"
#include "support/thread_roles.h"

namespace {

// Both names are template arguments by reference, so the variable itself picks the instantiation,
// not its text.
constexpr const char* kZone = "CZoneProxy";
constexpr const char* kEntity = "CEntityProxy";

// The binding hands a record back as an untyped pointer, which Dispatch casts to this type.
struct TestMethod {
    const char* name;
    int (*method)(void* object, lua_State* L);
};

int g_Freed = 0;
std::vector<std::string> g_Alerts;

int Address(void* object, lua_State* L) {
    lua_pushnumber(L, static_cast<double>(*static_cast<int*>(object)));
    return 1;
}
// The table is passed without a length; the entry with a null name ends it.
constexpr TestMethod kMethods[] = {{"Value", &Address}, {nullptr, nullptr}};

// One instantiation serves every method of a class: the record says which function to run, and
// DispatchSelf raises the argument error when the first argument is not of the class.
template <const char* const& Name, bool PerObject>
int Dispatch(lua_State* L) {
    const auto* record = static_cast<const TestMethod*>(oxLuaBinding::MethodRecord(L));
    return record->method(oxLuaBinding::DispatchSelf(L, Name, PerObject), L);
}
template <const char* const& Name>
int ToString(lua_State* L) {
    return oxLuaBinding::ToString(L, Name);
}
// Frees nothing, since the objects are ints on the test's stack. It counts the values for which
// GetGCObject returns an object, which are the owned ones.
template <bool PerObject>
int Collect(lua_State* L) {
    if (oxLuaBinding::GetGCObject(L, PerObject)) ++g_Freed;
    return 0;
}
int Construct(lua_State* L) {
    lua_pushnil(L);
    return 1;
}
int Alert(lua_State* L) {
    g_Alerts.emplace_back(lua_tostring(L, 1) ? lua_tostring(L, 1) : "?");
    return 0;
}

class BindingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        block_.resize(1 << 20);
        lua_.heap = block_.data();
        lua_.heapSize = static_cast<uint32_t>(block_.size());
        ASSERT_EQ(lua_.Init(), kLuaInitOk);
        L = lua_.state;
        lua_.SetCollectionThreshold(-1);
        oxLuaBinding::RegisterClass(L, kZone, false, nullptr, kMethods, &ToString<kZone>, &Collect<false>,
                                    &Construct, &Dispatch<kZone, false>);
        oxLuaBinding::RegisterClass(L, kEntity, true, nullptr, kMethods, &ToString<kEntity>, &Collect<true>,
                                    &Construct, &Dispatch<kEntity, true>);
        lua_pushcfunction(L, Alert);
        lua_setglobal(L, "_ALERT");
        g_Freed = 0;
        g_Alerts.clear();
    }
    void TearDown() override { lua_.Term(); }
    // The class is recognised by comparing pointers, so callers must pass kEntity itself, not an
    // equal string. Setting the global pops the value, leaving the stack as it was.
    void Push(const char* name, void* object, bool owned, const char* global) {
        bool perObject = name == kEntity;
        oxLuaBinding::PushObject(L, name, perObject, object, owned,
                                 perObject ? &ToString<kEntity> : &ToString<kZone>,
                                 perObject ? &Collect<true> : &Collect<false>);
        lua_setglobal(L, global);
    }
    bool Run(const char* chunk) { return lua_.DoBuffer(L, chunk, static_cast<int32_t>(std::strlen(chunk))); }
    // DoBuffer reports only success, so the text travels through the global "result". After a
    // failed chunk that global still holds the previous text.
    std::string Eval(const char* expression) {
        std::string chunk = std::string("result = tostring(") + expression + ")";
        EXPECT_TRUE(lua_.DoBuffer(L, chunk.c_str(), static_cast<int32_t>(chunk.size()))) << expression;
        lua_getglobal(L, "result");
        std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return text;
    }

    // Declared before lua_ so that the heap block is destroyed after the state that uses it.
    std::vector<unsigned char> block_;
    oxLua lua_;
    lua_State* L = nullptr;
};

TEST_F(BindingTest, OneObjectOneValueAndItsMethods) {
    int zone = 7;
    Push(kZone, &zone, false, "a");
    Push(kZone, &zone, false, "b");
    // rawequal ignores metamethods, so this proves that both globals hold the very same userdata.
    EXPECT_EQ(Eval("rawequal(a, b)"), "true");
    EXPECT_EQ(Eval("a:Value()"), "7");
    EXPECT_EQ(Eval("getmetatable(a) == CZoneProxy"), "true");  // a plain value shows the method table
    char expected[64];
    std::snprintf(expected, sizeof expected, "CZoneProxy (%p)", static_cast<void*>(&zone));
    EXPECT_EQ(Eval("tostring(a)"), expected);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(BindingTest, AWrongSelfIsTheArgumentErrorNamingTheClass) {
    int entity = 1;
    Push(kEntity, &entity, false, "e");
    const char* chunk = "CZoneProxy.Value()";
    EXPECT_FALSE(lua_.DoBuffer(L, chunk, static_cast<int32_t>(std::strlen(chunk))));
    ASSERT_EQ(g_Alerts.size(), 1u);
    EXPECT_NE(g_Alerts[0].find("CZoneProxy expected, got no value"), std::string::npos) << g_Alerts[0];
    // A userdata of another class is refused, the per-object class included.
    const char* other = "CZoneProxy.Value(e)";
    EXPECT_FALSE(lua_.DoBuffer(L, other, static_cast<int32_t>(std::strlen(other))));
    // newproxy(true) has a metatable of its own, so having some metatable is not enough to pass as
    // an entity.
    const char* proxy = "CEntityProxy.Value(newproxy(true))";
    EXPECT_FALSE(lua_.DoBuffer(L, proxy, static_cast<int32_t>(std::strlen(proxy))));
    ASSERT_EQ(g_Alerts.size(), 3u);
    EXPECT_NE(g_Alerts[1].find("CZoneProxy expected, got userdata"), std::string::npos) << g_Alerts[1];
    EXPECT_NE(g_Alerts[2].find("CEntityProxy expected, got userdata"), std::string::npos) << g_Alerts[2];
}

TEST_F(BindingTest, EntityValuesKeepTheirOwnFieldsAndPlainValuesRefuseFields) {
    int first = 1, second = 2;
    Push(kEntity, &first, false, "e1");
    Push(kEntity, &second, false, "e2");
    ASSERT_TRUE(Run("e1.mark = 'x'"));
    EXPECT_EQ(Eval("e1.mark"), "x");
    EXPECT_EQ(Eval("e2.mark"), "nil");
    EXPECT_EQ(Eval("e2:Value()"), "2");  // a field it does not hold falls back to the methods
    EXPECT_EQ(Eval("getmetatable(e1) == getmetatable(e2)"), "true");  // the class metatable
    EXPECT_EQ(Eval("getmetatable(e1) == CEntityProxy"), "false");
    int zone = 3;
    Push(kZone, &zone, false, "z");
    EXPECT_FALSE(Run("z.mark = 1"));
}

TEST_F(BindingTest, CollectionFreesOnlyWhatTheScriptOwns) {
    int owned = 1, kept = 2;
    Push(kZone, &owned, true, "o");
    Push(kZone, &kept, false, "k");
    // The same address under another class is a separate value with its own ownership: "o" and
    // "eo" make up the count of 2.
    Push(kEntity, &owned, true, "eo");
    Push(kEntity, &kept, false, "ek");
    // One nil clears all four globals, as Lua fills the missing values with nil; otherwise they
    // would keep the values reachable.
    ASSERT_TRUE(Run("o, k, eo, ek = nil"));
    oxLua::ForceFullCollection(L);
    EXPECT_EQ(g_Freed, 2);
}

TEST_F(BindingTest, AValueWhoseObjectWentIsReplacedAndAnUnknownClassRaises) {
    int zone = 5;
    Push(kZone, &zone, false, "a");
    lua_getglobal(L, "a");
    *static_cast<void**>(lua_touserdata(L, -1)) = nullptr;  // the object went
    lua_pop(L, 1);
    Push(kZone, &zone, false, "b");
    EXPECT_EQ(Eval("rawequal(a, b)"), "false");
    EXPECT_EQ(Eval("b:Value()"), "5");
    // The protected call turns the raised error into a nonzero status with the message on the
    // stack; unprotected, it would reach Lua's panic handler.
    EXPECT_NE(lua_cpcall(
                  L,
                  [](lua_State* state) {
                      int x = 0;
                      oxLuaBinding::PushObject(state, "CNoSuchProxy", false, &x, false, &ToString<kZone>,
                                               &Collect<false>);
                      return 0;
                  },
                  nullptr),
              0);
    EXPECT_STREQ(lua_tostring(L, -1), "CNoSuchProxy missing metatable");
    lua_pop(L, 1);
}

TEST_F(BindingTest, CollectGarbageIfAboveCollectsFromTheLimitOn) {
    // The weak table does not keep the proxy alive, so its entry shows whether a collection ran.
    // The limit is inclusive: 2 against 3 leaves it, 3 against 3 clears it.
    ASSERT_TRUE(Run("gone = setmetatable({newproxy(false)}, {__mode = 'v'})"));
    EXPECT_FALSE(oxLuaBinding::CollectGarbageIfAbove(2, 3, L));
    EXPECT_EQ(Eval("type(gone[1])"), "userdata");
    EXPECT_TRUE(oxLuaBinding::CollectGarbageIfAbove(3, 3, L));
    EXPECT_EQ(Eval("type(gone[1])"), "nil");
}

#if ZORVA_ASSERTS
TEST(LuaBindingThreadRule, AClassBoundFromAnotherThreadThanTheMainThreadAborts) {
    // This style runs the statement in a freshly started child process, so the main role is given
    // away there and the other tests keep theirs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            zorva::test::GiveRoleToAnotherThread(zorva::ThreadRole::kMain);
            oxLuaBinding::BeginClass(nullptr, "Late", false, nullptr, nullptr, nullptr, nullptr, nullptr);
        },
        "oxlua_binding\\.cpp:[0-9]+: contract broken: wrong thread: the main thread only");
}
#endif

}  // namespace
