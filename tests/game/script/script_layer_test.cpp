/*
 * Exercises the layer between Lua scripts and engine objects on the live script state that
 * ScriptHeapTest provides. Objects reach Lua as proxies, scripts call methods on them or pass them
 * as arguments, and the tests then look at the C++ object or at a global the script has set. The
 * later tests cover what surrounds this: class records and their collection limits, script chunks,
 * and the manager that starts and stops the layer. Several tests change process-wide state such as
 * the configuration, the object factory or the node pool, and put it back before they end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <string>

#include <lauxlib.h>
#include <lua.h>

#include "engine/script/oxlua_binding.h"
#include "game/core/config/game_config.h"
#include "game/objects/entities/countdown_entity.h"
#include "game/objects/entities/entity.h"
#include "game/objects/motions/cinematic_props.h"
#include "game/objects/registry/manager.h"
#include "game/script/script_args.h"
#include "game/script/script_constants.h"
#include "game/script/script_layer.h"
#include "game/script/script_proxies.h"
#include "game/script/script_registry.h"
#include "support/script_heap.h"

namespace {

class ScriptLayerTest : public ScriptHeapTest {
  protected:
    // Runs a chunk in the fixture's state and fails if it does not compile or run. The assertion
    // leaves only this function, so the calling test carries on after a failure.
    void Run(const char* text) {
        ASSERT_TRUE(g_oxLua.DoBuffer(L, text, static_cast<int32_t>(std::strlen(text))));
    }
};

// A zone with a known translation of (1, 2, 3), which lets the inverted matrix be recognised by
// its signs.
struct FixedZone : IScriptZone {
    Mat44 GetMatrix() const override { return Mat44SetTranslation({1, 2, 3, 1}); }
};
struct FixedPosition : IScriptPosition {
    void WriteTransform(Mat44& out) const override { out = Mat44SetTranslation({7, 8, 9, 1}); }
};

TEST_F(ScriptLayerTest, MatrixFromThreeNumbersSwapsToTheEngineAxes) {
    lua_pushnumber(L, 1);
    lua_pushnumber(L, 2);
    lua_pushnumber(L, 3);
    Mat44 m;
    int next = 0;
    // Script (x, y, z) becomes engine (x, z, -y), so 1, 2, 3 gives 1, 3, -2. Three stack slots
    // from index 1 are used up, which leaves next at 4, where a caller reads its following
    // argument.
    ASSERT_TRUE(ScriptGetMatrixArg(m, next, L, 1));
    EXPECT_EQ(next, 4);
    EXPECT_FLOAT_EQ(m.r[3].x, 1);
    EXPECT_FLOAT_EQ(m.r[3].y, 3);
    EXPECT_FLOAT_EQ(m.r[3].z, -2);
    EXPECT_FLOAT_EQ(m.r[0].x, 1);
}

TEST_F(ScriptLayerTest, MatrixFromProxiesAndFromAnythingElse) {
    CEntity entity;
    entity.position = {0, 0, 0, 1};  // where it started: not where it is
    entity.worldMatrix = Mat44SetTranslation({4, 5, 6, 1});
    FixedZone zone;
    FixedPosition position;
    PushEntityProxy(L, &entity);
    PushScriptProxy(L, kZoneProxyClass, static_cast<IScriptZone*>(&zone), nullptr);
    PushScriptProxy(L, kPositionProxyClass, static_cast<IScriptPosition*>(&position), nullptr);
    // Lua itself would convert this string to 7, so it shows that the argument reader looks at the
    // type and does not accept what can merely be converted.
    lua_pushstring(L, "7");

    struct Case {
        int index;
        bool ok;
        int next;
        Vec4 translation;
    } cases[] = {
        {1, true, 2, {4, 5, 6, 1}},                                  // the entity's world matrix
        {2, true, 3, {-1, -2, -3, 1}},                               // the zone's matrix inverted
        {3, true, 4, {7, 8, 9, 1}},    {4, false, 4, {0, 0, 0, 1}},  // a string is no number here
        {9, false, 9, {0, 0, 0, 1}},                                 // missing
    };
    // A proxy uses one slot, so next is the index plus one. On failure next stays at the index
    // that was asked for, and not at the -1 set here, and the matrix has no translation.
    for (const Case& c : cases) {
        Mat44 m;
        int next = -1;
        EXPECT_EQ(ScriptGetMatrixArg(m, next, L, c.index), c.ok) << c.index;
        EXPECT_EQ(next, c.next) << c.index;
        EXPECT_FLOAT_EQ(m.r[3].x, c.translation.x) << c.index;
        EXPECT_FLOAT_EQ(m.r[3].y, c.translation.y) << c.index;
        EXPECT_FLOAT_EQ(m.r[3].z, c.translation.z) << c.index;
    }
}

TEST_F(ScriptLayerTest, CountdownMethodsOfTheEntityValue) {
    CCountdownEntity countdown;
    // The descriptor is set by hand on both entities, so that one is known as a countdown and the
    // other as a plain entity.
    countdown.classDesc = &CCountdownEntity::s_ClassDesc;
    CEntity plain;
    plain.classDesc = &CEntity::s_ClassDesc;
    PushEntityProxy(L, &countdown);
    lua_setglobal(L, "countdown");
    PushEntityProxy(L, &plain);
    lua_setglobal(L, "plain");

    Run("countdown:CountdownStart(61.5); countdown:CountdownStart(5); r = "
        "countdown:CountdownGetRemainingTime()");
    EXPECT_EQ(countdown.running, 1);
    EXPECT_EQ(countdown.duration, 61.5f);  // a running countdown ignores a second start
    lua_getglobal(L, "r");
    EXPECT_EQ(lua_tonumber(L, -1), 0.0);  // nothing counted yet
    // With 60.2 seconds left the script is told 61: the time is rounded up to whole seconds, so a
    // display shows 0 only when the time is over.
    countdown.remaining = 60.2f;
    Run("r = countdown:CountdownGetRemainingTime(); countdown:CountdownStop()");
    lua_getglobal(L, "r");
    EXPECT_EQ(lua_tonumber(L, -1), 61.0);
    EXPECT_EQ(countdown.running, 0);

    // Another entity's value has the methods but no countdown.
    Run("plain:CountdownStart(3); r = plain:CountdownGetRemainingTime(); plain:CountdownStop()");
    // Run would have failed on a Lua error, so calling these methods on an entity without a
    // countdown is harmless and the time reads 0.
    lua_getglobal(L, "r");
    EXPECT_EQ(lua_tonumber(L, -1), 0.0);

    lua_settop(L, 0);
    // The dot in place of the colon passes no self, so the method must raise a Lua error that
    // names the expected class. It is run through lua_pcall, which leaves the message on the
    // stack.
    ASSERT_EQ(luaL_loadstring(L, "countdown.CountdownStop()"), 0);
    ASSERT_NE(lua_pcall(L, 0, 0, 0), 0);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("CEntityProxy expected, got no value"),
              std::string::npos);
}

// A cinematic entity as scripts see it: the state word and time it answers, the requests it records.
class ScriptedCinematic final : public CEntity, public CCinematicScriptControl {
  public:
    uint32_t ScriptState() const override { return state; }
    float ScriptTime() const override { return time; }
    void ScriptSetTime(float seconds) override { time = seconds; }
    // A fixed loop number, added to the time in the script below: 1.5 + 3 = 4.5 shows that both
    // getters reached the object.
    uint32_t ScriptLoop() const override { return 3; }
    void ScriptStart() override { requests += "start "; }
    void ScriptStop() override { requests += "stop "; }
    void ScriptPause() override { requests += "pause "; }
    void ScriptResume() override { requests += "resume "; }
    void ScriptReplayRelativeTo(CEntity* entity) override { relativeTo = entity; }
    uint32_t state = 0;
    float time = 0.0f;
    std::string requests;
    CEntity* relativeTo = nullptr;
};

TEST_F(ScriptLayerTest, CinematicMethodsOfTheEntityValue) {
    ScriptedCinematic cinematic;
    cinematic.classDesc = &CEntity::s_ClassDesc;
    CEntity plain;
    plain.classDesc = &CEntity::s_ClassDesc;
    PushEntityProxy(L, &cinematic);
    lua_setglobal(L, "cin");
    PushEntityProxy(L, &plain);
    lua_setglobal(L, "plain");
    // Each question: true when any bit of `any` is set and no bit of `none` is.
    struct Case {
        const char* method;
        // For example, CinematicHasBeenPlayed is true for state 0x008 but false for ~0u, where the
        // excluded bit 0x004 is set too. CinematicIsPlaying has two bits in any, so 0x001 or 0x004
        // alone is enough.
        uint32_t any, none;
    } cases[] = {{"CinematicIsPlaying", 0x005, 0},        {"CinematicHasBeenPlayed", 0x008, 0x004},
                 {"CinematicIsPaused", 0x020, 0},         {"CinematicStartedThisFrame", 0x100, 0},
                 {"CinematicStoppedThisFrame", 0x200, 0}, {"CinematicLoopedThisFrame", 0x400, 0}};
    for (const Case& c : cases) {
        // Covers no bits, just the wanted bits, all the others, all bits, and then three single
        // bits that tell the playing and played questions apart.
        for (const uint32_t state : {0u, c.any, ~c.any, ~0u, 0x001u, 0x004u, 0x008u}) {
            cinematic.state = state;
            Run((std::string("r = cin:") + c.method + "()").c_str());
            lua_getglobal(L, "r");
            EXPECT_EQ(lua_toboolean(L, -1) != 0, (state & c.any) != 0 && (state & c.none) == 0)
                << c.method << state;
            lua_pop(L, 1);
        }
    }
    Run("cin:CinematicSetTime(1.5); r = cin:CinematicGetTime() + cin:CinematicGetCurLoop(); "
        "cin:CinematicStart(); cin:CinematicPause(); cin:CinematicResume(); cin:CinematicStop(); "
        "cin:CinematicReplayRelativeTo(plain)");
    lua_getglobal(L, "r");
    EXPECT_EQ(lua_tonumber(L, -1), 4.5);
    // Each request appends its own word, so this checks the order of the calls as well as that
    // each arrived once.
    EXPECT_EQ(cinematic.requests, "start pause resume stop ");
    EXPECT_EQ(cinematic.relativeTo, &plain);
    // Another entity's value has the methods but no cinematic.
    Run("plain:CinematicStart(); r = plain:CinematicIsPlaying(); t = plain:CinematicGetTime()");
    lua_getglobal(L, "r");
    EXPECT_FALSE(lua_toboolean(L, -1));
}

TEST_F(ScriptLayerTest, AnObjectKeepsOneValuePerClass) {
    CEntity entity;
    PushEntityProxy(L, &entity);
    PushEntityProxy(L, &entity);
    // Raw equality means both pushes gave the same Lua value, so scripts can compare entities or
    // use them as table keys.
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    EXPECT_EQ(ToEntityProxy(L, -1), &entity);
    EXPECT_EQ(ToScriptProxy(L, -1, kZoneProxyClass), nullptr);  // another class's value
    // The right address alone is not accepted; the value must be a proxy of the expected class.
    lua_pushlightuserdata(L, &entity);
    EXPECT_EQ(ToEntityProxy(L, -1), nullptr);
    lua_settop(L, 0);
    // A null entity counts as a successful push, and scripts see it as nil.
    EXPECT_TRUE(PushEntityProxy(L, nullptr));
    EXPECT_TRUE(lua_isnil(L, -1));
}

TEST_F(ScriptLayerTest, EntityListsRoundTripThroughScriptTables) {
    CEntity a, b;
    lua_newtable(L);
    lua_pushnumber(L, 10);
    lua_rawseti(L, -2, 1);
    PushEntityProxy(L, &a);
    lua_rawseti(L, -2, 2);
    lua_pushstring(L, "x");
    lua_rawseti(L, -2, 3);
    PushEntityProxy(L, &b);
    lua_rawseti(L, -2, 4);

    ScriptEntityList list;
    // The table holds a number, an entity, a string and an entity. Those that are not entities are
    // skipped without failing the call, which leaves a and b linked in table order.
    ASSERT_TRUE(ScriptGetEntityListArg(list, L));
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.first->entity, &a);
    EXPECT_EQ(list.last->entity, &b);
    EXPECT_EQ(list.last->previous, list.first);

    ASSERT_TRUE(ScriptPushEntityList(list, L));
    // The pushed table is numbered without gaps: b was in slot 4 of the source table and is now in
    // slot 2.
    lua_rawgeti(L, -1, 2);
    EXPECT_EQ(ToEntityProxy(L, -1), &b);
    lua_settop(L, 0);
    // The nodes come from a shared pool of fixed size and have to be given back; the count checks
    // that none is still held.
    ReleaseScriptEntityList(list);
    EXPECT_EQ(ScriptEntityNodesInUse(), 0);

    lua_pushnumber(L, 1);
    // A value that is not a table makes the call fail, unlike a table with unsuitable elements.
    EXPECT_FALSE(ScriptGetEntityListArg(list, L));
}

TEST_F(ScriptLayerTest, AFullNodePoolSkipsEntities) {
    std::vector<ScriptEntityNode*> taken;
    // Takes nodes until the pool returns null, so that the list built below cannot get a single
    // one.
    while (ScriptEntityNode* node = AcquireScriptEntityNode())
        taken.push_back(node);
    EXPECT_EQ(taken.size(), size_t(kScriptEntityNodeCapacity));
    CEntity a;
    lua_newtable(L);
    PushEntityProxy(L, &a);
    lua_rawseti(L, -2, 1);
    ScriptEntityList list;
    // A lack of nodes does not count as failure: the call returns true and the entity is left out
    // of the list.
    EXPECT_TRUE(ScriptGetEntityListArg(list, L));
    EXPECT_EQ(list.count, 0);
    ScriptEntityList all;
    for (ScriptEntityNode* node : taken) {
        // Links the taken nodes into one list, because nodes go back to the pool through
        // ReleaseScriptEntityList. The first node becomes the head and each later one is hung on
        // the previous tail.
        node->previous = all.last;
        (all.last ? all.last->next : all.first) = node;
        all.last = node;
    }
    ReleaseScriptEntityList(all);
    EXPECT_EQ(ScriptEntityNodesInUse(), 0);
}

int Answer(lua_State* L) {
    lua_pushnumber(L, 42);
    return 1;
}
int g_Registered = 0;
int g_Collections = 0;
// The records hold pointers to these limits. Opening the modules reads them and hands the numbers
// to RegisterTestClass, which stores them in the record.
int32_t g_FirstLimit = 3;
int32_t g_SecondLimit = 2;
void RegisterTestClass(oxLuaClassRecord& record, lua_State*, int32_t limit) {
    record.limit = limit;
    ++g_Registered;
}
// Five live objects are above both limits, 3 and 2, so either class would collect if it were
// asked.
int32_t FiveLive(const oxLuaClassRecord&) {
    return 5;
}
// Leaves the decision to the engine's own function and counts only the calls that really
// collected.
bool CountedCollect(oxLuaClassRecord& record, lua_State* L) {
    bool collected = oxLuaCollectClassIfAbove(record, L);
    g_Collections += collected ? 1 : 0;
    return collected;
}
bool NeverAsked(oxLuaClassRecord&, lua_State*) {
    ADD_FAILURE() << "the walk stops at the first class that collected";
    return false;
}
ScriptFunctionRecord g_AnswerRecord{"TestAnswer", Answer};
oxLuaClassRecord g_LaterClass{&RegisterTestClass, &NeverAsked, &FiveLive, &g_SecondLimit};
oxLuaClassRecord g_FirstClass{&RegisterTestClass, &CountedCollect, &FiveLive, &g_FirstLimit};

// Two classes over their limits: one collection per frame, the first class's.
TEST_F(ScriptLayerTest, ClassesRegisterWithTheirLimitsAndOneCollectsPerFrame) {
    RegisterScriptFunction(g_AnswerRecord);
    // Records are put at the front, so the class registered last heads the list and is asked
    // first.
    oxLuaRegisterClassRecord(g_LaterClass);
    oxLuaRegisterClassRecord(g_FirstClass);
    oxLuaRegisterClassRecord(g_FirstClass);  // once only: a second call would make the list a loop
    ASSERT_EQ(oxLuaFirstClassRecord(), &g_FirstClass);
    g_GameConfig.Script.MaxHandlersBeforeGC = 99;
    OpenScriptModules();
    EXPECT_EQ(g_ScriptHandlerBudget, 99);
    // Two registrations for three calls: the repeated record was linked only once.
    EXPECT_EQ(g_Registered, 2);
    EXPECT_EQ(g_FirstClass.limit, 3);
    EXPECT_EQ(g_LaterClass.limit, 2);
    Run("v = TestAnswer()");
    lua_getglobal(L, "v");
    EXPECT_EQ(lua_tonumber(L, -1), 42);
    lua_pop(L, 1);

    // The userdata is held only by a table with weak values, so the next full collection empties
    // the slot. That makes the slot a probe for whether a collection took place.
    Run("gone = setmetatable({newproxy(false)}, {__mode = 'v'})");
    // The first class has 5 live against a limit of 3 and collects, which ends the walk. The later
    // class is over its limit as well but must wait, or NeverAsked fails the test.
    ApplyScriptMemoryBudget();
    EXPECT_EQ(g_Collections, 1);
    lua_getglobal(L, "gone");
    lua_rawgeti(L, -1, 1);
    EXPECT_TRUE(lua_isnil(L, -1));  // the first class's collection ran
    lua_pop(L, 2);

    CloseScriptModules();
    EXPECT_EQ(g_oxLua.state, nullptr);
    g_GameConfig = CGameConfig();
}

// Counts the load attempts and accepts only the name Level, so a repeated load of the same record
// can be noticed.
struct CountingObject : CScriptObject {
    static inline int loads = 0;
    bool LoadByName(lua_State*, const char* name) override {
        ++loads;
        return std::strcmp(name, "Level") == 0;
    }
};
CountingObject g_Object;
CScriptObject* MakeObject() {
    return &g_Object;
}

TEST_F(ScriptLayerTest, ChunksRunByTextOrLoadOnceByName) {
    const char text[] = "chunk = 5";
    // The length leaves out the terminating zero: 9 characters for this text.
    ScriptChunkRecord record{text, static_cast<int32_t>(sizeof text - 1)};
    RunScriptChunk(nullptr, record);
    lua_getglobal(L, "chunk");
    EXPECT_EQ(lua_tonumber(L, -1), 5);
    lua_pop(L, 1);
    EXPECT_EQ(g_ScriptLoading, 0);

    SetScriptObjectFactory(MakeObject);
    ScriptChunkRecord named;
    RunScriptChunk("Level", named);
    EXPECT_EQ(named.object, &g_Object);
    EXPECT_STREQ(named.nameCopy, "Level");
    // The record already holds its object, so the factory's object is not asked to load again and
    // the count stays at 1.
    RunScriptChunk("Level", named);  // already has its object
    EXPECT_EQ(CountingObject::loads, 1);
    // The copied name lives in the script heap and belongs to the record, so the test frees it
    // itself.
    g_oxLua.HeapFree(named.nameCopy);
    SetScriptObjectFactory(nullptr);

    // Without a factory the name is not kept: calls again and again leave the script heap as it was.
    ScriptChunkRecord orphan;
    // Measured before the loop: a name copy left behind by any of the 100 calls would raise the
    // figure.
    const uint32_t used = g_oxLua.HeapUsedBytes();
    for (int i = 0; i < 100; ++i)
        RunScriptChunk("Level", orphan);
    EXPECT_EQ(orphan.object, nullptr);
    EXPECT_EQ(orphan.nameCopy, nullptr);
    EXPECT_EQ(g_oxLua.HeapUsedBytes(), used);
}

TEST(ScriptRecords, Initialisers) {
    Vec4 v{5, 5, 5, 5};
    InitUnitWVector(v);
    EXPECT_EQ(v.w, 1);
    EXPECT_EQ(v.x, 0);
    PositionUpRecord record;
    // Filled with a pattern first, so that a field the reset does not write cannot pass by
    // happening to be zero.
    std::memset(&record, 0xAB, sizeof record);
    ResetPositionUpRecord(record);
    EXPECT_EQ(record.up.y, 1);
    EXPECT_EQ(record.position.w, 0);
    EXPECT_EQ(record.words[7], 0u);
    EXPECT_EQ(record.index, -1);
    EXPECT_EQ(record.flag, 0);
}

}  // namespace

namespace {

// The script manager in its slot: its start registers the classes and functions, a bank's load
// collects, and its stop takes the native functions and the constants away but leaves a script's own
// function in place.
TEST_F(ScriptLayerTest, TheScriptManagerCollectsAfterABankAndTakesItsGlobalsAwayAtTheEnd) {
    RegisterScriptLayer();
    CManagerInterface* manager = ScriptManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->Id(), 12u);
    EXPECT_STREQ(manager->Name(), "g_ScriptManager");
    manager->OnEngineStart();
    // Automatic collection is switched off; otherwise it could empty the weak slot before the bank
    // load and the test would prove nothing.
    g_oxLua.SetCollectionThreshold(-1);  // collections only where the test makes them
    DefineScriptConstants();
    Run("gone = setmetatable({newproxy(false)}, {__mode = 'v'}) Abs = function() return 'mine' end");
    // Passes the expression through tostring so that nil comes back as the text "nil". Without it
    // lua_tostring would return null, from which a std::string cannot be built.
    auto eval = [&](const char* expression) {
        std::string chunk = std::string("result = tostring(") + expression + ")";
        Run(chunk.c_str());
        lua_getglobal(L, "result");
        std::string text = lua_tostring(L, -1);
        lua_pop(L, 1);
        return text;
    };
    EXPECT_EQ(eval("type(gone[1])"), "userdata");
    EXPECT_EQ(eval("CTX_IS_DEAD"), "21");
    EXPECT_EQ(eval("type(Min)"), "function");
    // The probe still held its userdata just before this call, so the nil that follows is due to
    // the collection made here.
    manager->OnBankLoaded(nullptr);
    EXPECT_EQ(eval("type(gone[1])"), "nil");
    manager->OnEngineDestroy();
    EXPECT_EQ(eval("CTX_IS_DEAD"), "nil");
    EXPECT_EQ(eval("type(Min)"), "nil");
    // Min still held the native function and was removed, while Abs had been replaced by the
    // script. Removal therefore depends on what the global holds and not on its name alone.
    EXPECT_EQ(eval("Abs()"), "mine");
}

}  // namespace
