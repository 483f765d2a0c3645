// The latent functions stepped frame by frame at 0.1 s of game time per frame: a script thread blocks in
// one, the stepper polls once a frame and resumes the thread the frame after the poll answered true.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <lauxlib.h>
#include <lua.h>

#include "engine/script/lua_thread.h"
#include "engine/script/oxlua.h"
#include "game/objects/entities/entity.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/weak_ref.h"
#include "game/resources/banks/resource_bank.h"
#include "game/script/entity_script_object.h"
#include "game/script/script_proxies.h"
#include "game/script/script_registry.h"
#include "game/script/world/latent_waits.h"
#include "support/script_heap.h"

namespace {

// A zone that holds the points with x below 1.
struct HalfSpaceZone : IScriptZone {
    Mat44 GetMatrix() const override { return kMat44Identity; }
    bool ContainsScriptPoint(const Vec4& point) const override { return point.x < 1.0f; }
};

float s_now = 0.0f;

int Now(lua_State* L) {
    lua_pushnumber(L, s_now);
    return 1;
}

class LatentWaitTest : public ScriptHeapTest {
  protected:
    void SetUp() override {
        ScriptHeapTest::SetUp();
        if (HasFatalFailure()) return;
        RegisterLuaThreadClass(128, L, &g_oxLua);
        RegisterLatentScriptFunctions();
        for (ScriptFunctionRecord* f = FirstScriptFunction(); f; f = f->next)
            oxLua::RegisterFunction(L, f->name, f->function);
        oxLua::RegisterFunction(L, "Now", &Now);
        s_now = 0.0f;
        BindGameAbsoluteTime(&s_now);
        InitLuaBlockingParamsPool(128);
        PushEntityProxy(L, &mover_);
        lua_setglobal(L, "mover");
        PushEntityProxy(L, &other_);
        lua_setglobal(L, "other");
        PushScriptProxy(L, kZoneProxyClass, static_cast<IScriptZone*>(&zone_), nullptr);
        lua_setglobal(L, "zone");
    }
    void TearDown() override {
        lua_pushnil(L);
        lua_setglobal(L, "g_Threads");
        oxLua::ForceFullCollection(L);
        BindGameAbsoluteTime(nullptr);
        ForgetLuaThreadState(L);
        ScriptHeapTest::TearDown();
    }

    // Runs the text as the body of a started script thread (kept in g_Threads).
    void Start(const std::string& body) {
        std::string text = "g_Threads = g_Threads or {}\nlocal t = LuaThread()\nt:Create(nil, function()\n" +
                           body + "\nend)\nt:Start()\ng_Threads[#g_Threads + 1] = t\n";
        oxLuaGlobalsWindow open;
        ASSERT_TRUE(g_oxLua.DoBuffer(L, text.c_str(), static_cast<int32_t>(text.size())));
    }
    // One frame: the game clock moves on by 0.1 s, then the threads step.
    void Frame() {
        s_now += 0.1f;
        LuaThread::StepAll(L);
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            Frame();
    }
    bool Flag(const char* name) {
        lua_getglobal(L, name);
        const bool value = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        return value;
    }
    double Number(const char* name) {
        lua_getglobal(L, name);
        const double value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return value;
    }
    void Place(CEntity& entity, float x) { entity.worldMatrix.r[3] = Vec4{x, 0, 0, 1}; }

    CEntity mover_, other_;
    HalfSpaceZone zone_;
};

TEST_F(LatentWaitTest, WaitTimeResumesTheFrameAfterItsEndAndReadsItsArgumentAsANumber) {
    Start("local a = Now() WaitTimeEx(0) local b = Now() A, B = a, b");
    Frames(4);
    // Blocked in the first frame, polled true in the second, resumed in the third.
    EXPECT_NEAR(Number("A"), 0.1, 1e-5);
    EXPECT_NEAR(Number("B"), 0.3, 1e-5);
    Start("local a = Now() WaitTimeEx('0.5') Text = Now() - a");
    Start("local a = Now() WaitTimeEx({}) Table = Now() - a");
    Frames(12);
    EXPECT_NEAR(Number("Text"), 0.6, 1e-4);   // ends when 0.5 s passed, resumed a frame later
    EXPECT_NEAR(Number("Table"), 0.2, 1e-4);  // 0 s: one poll, resumed the frame after
    EXPECT_EQ(LuaBlockingParamsInUse(), 0);
}

TEST_F(LatentWaitTest, ATimedZoneWaitNeedsTheEntityInsideWithoutABreak) {
    Place(mover_, 0.0f);
    Start("WaitEntityInZoneEx(mover, zone, false, 3) Done = Now()");
    // In and out every second for six seconds: the wait never ends.
    for (int second = 0; second < 6; ++second) {
        Place(mover_, second % 2 ? 5.0f : 0.0f);
        Frames(10);
        EXPECT_FALSE(Flag("Done")) << second;
    }
    Place(mover_, 0.0f);
    const float since = s_now;
    Frames(40);
    ASSERT_TRUE(Flag("Done"));
    EXPECT_GE(Number("Done") - since, 3.0 - 1e-4);
    EXPECT_LE(Number("Done") - since, 3.3 + 1e-4);
}

TEST_F(LatentWaitTest, AZoneWaitWithoutDurationEndsAtTheFirstPollAndNegatedWaitsForTheExit) {
    Place(mover_, 0.0f);
    Start("WaitEntityInZoneEx(mover, zone, false) Inside = true");
    Start("WaitEntityInZoneEx(mover, zone, true) Outside = true");
    Frames(3);
    EXPECT_TRUE(Flag("Inside"));
    EXPECT_FALSE(Flag("Outside"));
    Place(mover_, 2.0f);
    Frames(3);
    EXPECT_TRUE(Flag("Outside"));
}

TEST_F(LatentWaitTest, DistanceIsStrictAndFourArgumentsHaveNoDuration) {
    Place(mover_, 0.0f);
    Place(other_, 2.0f);
    Start("WaitEntityDistanceEx(mover, other, 2, false) AtDistance = true");
    Start("WaitEntityDistanceEx(mover, other, 3, false, 'x') Untimed = true");
    Frames(5);
    EXPECT_FALSE(Flag("AtDistance"));
    EXPECT_TRUE(Flag("Untimed"));
    Place(other_, 1.5f);
    Frames(3);
    EXPECT_TRUE(Flag("AtDistance"));
}

TEST_F(LatentWaitTest, AFullPoolLetsTheThirdWaitEndAtItsFirstPollAndDestroyingAWaiterReturnsItsRecord) {
    InitLuaBlockingParamsPool(2);
    Start("WaitTimeEx(100) First = true");
    Frame();
    Start("WaitTimeEx(100) Second = true");
    Frame();
    EXPECT_EQ(LuaBlockingParamsInUse(), 2);
    Start("Called = Now() WaitTimeEx(100) Third = Now()");
    Frames(3);
    EXPECT_NEAR(Number("Third") - Number("Called"), 0.2, 1e-4);  // resumed two frames after the call
    EXPECT_FALSE(Flag("First"));
    EXPECT_FALSE(Flag("Second"));
    // The first thread made is the last of the table: destroying it gives its record back.
    oxLuaGlobalsWindow open;
    const char* destroy = "g_Threads[1]:Destroy()";
    ASSERT_TRUE(g_oxLua.DoBuffer(L, destroy, static_cast<int32_t>(std::strlen(destroy))));
    EXPECT_EQ(LuaBlockingParamsInUse(), 1);
}

TEST_F(LatentWaitTest, ALatentCallOutsideAThreadRaisesAndTakesNoRecord) {
    const char* text = "Ok, Message = pcall(WaitTimeEx, 1)";
    oxLuaGlobalsWindow open;
    ASSERT_TRUE(g_oxLua.DoBuffer(L, text, static_cast<int32_t>(std::strlen(text))));
    EXPECT_FALSE(Flag("Ok"));
    EXPECT_EQ(LuaBlockingParamsInUse(), 0);
    Start("Ok2, Message2 = pcall(WaitEntityInZoneEx, mover, 'no zone', false)");
    Frames(2);
    lua_getglobal(L, "Message2");
    const char* message = lua_tostring(L, -1);
    ASSERT_NE(message, nullptr);
    EXPECT_NE(std::string(message).find("CZoneProxy expected, got string"), std::string::npos) << message;
    lua_pop(L, 1);
    EXPECT_EQ(LuaBlockingParamsInUse(), 0);
}

// Keeps the warnings written to the script channel while it lives.
struct WarningSink : oxLogSink {
    WarningSink() : previous(g_oxLua.Sink()) { g_oxLua.SetSink(this); }
    ~WarningSink() override { g_oxLua.SetSink(previous); }
    uint32_t Output(int level, const char*, const char*, int, const char* text) override {
        if (level == kLogWarning) lines.emplace_back(text);
        return 0;
    }
    oxLogSink* previous;
    std::vector<std::string> lines;
};

// A streamed bank unloads while a thread waits on one of its objects, whose memory then goes: the next
// poll ends the wait (a logged warning) and reads nothing of the object.
TEST_F(LatentWaitTest, AWaitWhoseObjectsBankUnloadsEndsWithoutReadingTheObject) {
    struct Case {
        const char* wait;  // never ends while its objects stay
        bool zoneOfTheBank;
        bool entityOfTheBank;
        float doomedX;  // the doomed entity's place (the zones hold x below 1; the mover stands at 5)
    };
    const Case cases[] = {
        {"WaitEntityInZoneEx(doomed, zone, false)", false, true, 9.0f},
        {"WaitEntityInZoneEx(mover, doomedZone, false)", true, false, 9.0f},
        {"WaitEntityInZoneEx(doomed, doomedZone, true, 2)", true, true, 0.0f},
        {"WaitEntityDistanceEx(mover, doomed, 1, false)", false, true, 9.0f},
        {"WaitEntityDistanceEx(doomed, mover, 1, false, 3)", false, true, 9.0f},
    };
    WarningSink sink;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        CResourceBank bank;
        auto entity = std::make_unique<CEntity>();
        auto zone = std::make_unique<HalfSpaceZone>();
        entity->bank = c.entityOfTheBank ? &bank : nullptr;
        Place(mover_, 5.0f);
        Place(*entity, c.doomedX);
        PushEntityProxy(L, entity.get());
        lua_setglobal(L, "doomed");
        PushScriptProxy(L, kZoneProxyClass, static_cast<IScriptZone*>(zone.get()),
                        c.zoneOfTheBank ? &bank : nullptr);
        lua_setglobal(L, "doomedZone");
        lua_pushnil(L);
        lua_setglobal(L, "Done");
        sink.lines.clear();
        Start(std::string(c.wait) + " Done = true");
        Frames(5);
        ASSERT_FALSE(Flag("Done"));
        ASSERT_EQ(LuaBlockingParamsInUse(), 1);

        // The bank's unload step, then its objects' memory goes.
        ResetAnchoredRefs(bank);
        if (c.entityOfTheBank) entity.reset();
        if (c.zoneOfTheBank) zone.reset();
        Frames(3);
        EXPECT_TRUE(Flag("Done"));
        EXPECT_EQ(LuaBlockingParamsInUse(), 0);
        ASSERT_EQ(sink.lines.size(), 1u);
        EXPECT_NE(sink.lines[0].find("was unloaded"), std::string::npos) << sink.lines[0];
        // The values go before the objects the case kept, whose addresses the next case may get again.
        lua_pushnil(L);
        lua_setglobal(L, "doomed");
        lua_pushnil(L);
        lua_setglobal(L, "doomedZone");
        oxLua::ForceFullCollection(L);
    }
}

}  // namespace

namespace {

// An entity's own thread blocked in WaitTimeEx(2) while the entity leaves and joins the managed list in the
// orders a game makes (a cinematic, a bank's deactivation, a manage switch), with its other threads made and
// ended meanwhile: the wait is held while the entity is out of management and ends once the entity is back
// and its two seconds have passed; no order loses it.
TEST_F(LatentWaitTest, AnEntityThreadsTimeWaitSurvivesEveryOrderOfLeavingAndJoiningManagement) {
    struct Case {
        const char* name;
        std::function<void(EntityScriptObject&, std::function<float()>)> whileOut;
        int leaves;     // EntityLeavesManagement calls before the join
        int newer = 1;  // threads made after the waiter, before leaving
    };
    // Threads made and ended around the waiter while the entity is out: its position moves both ways.
    auto churn = [](EntityScriptObject& object, std::function<float()> make) {
        for (int i = 0; i < 40; ++i) {
            const float made = make();
            if (i % 3) DestroyEntityThread(object, made);
        }
        DestroyEntityThread(object, 0.0f);
    };
    const Case cases[] = {
        {"leave and join", [](EntityScriptObject&, std::function<float()>) {}, 1},
        {"left twice, joined once", [](EntityScriptObject&, std::function<float()>) {}, 2},
        {"a thread made while out", [](EntityScriptObject&, std::function<float()> make) { make(); }, 1},
        {"a thread made and ended while out",
         [](EntityScriptObject& object, std::function<float()> make) { DestroyEntityThread(object, make()); },
         1},
        {"an older thread ended while out",
         [](EntityScriptObject& object, std::function<float()>) { DestroyEntityThread(object, 0.0f); }, 1},
        {"63 newer threads, one more made while out",
         [](EntityScriptObject&, std::function<float()> make) { make(); }, 1, 63},
        {"70 newer threads, many made and ended while out", churn, 1, 70},
        {"70 newer threads, left twice, many made and ended while out", churn, 2, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InitEntityThreadNodePool(128);
        CEntity entity;
        EntityScriptObject* object = NewEntityScriptObject(&entity);
        ASSERT_NE(object, nullptr);
        auto make = [&](const char* body) {
            lua_settop(L, 0);
            lua_pushnil(L);
            EXPECT_EQ(luaL_loadstring(L, body), 0);
            float id = -1;
            EXPECT_TRUE(CreateEntityThread(*object, L, id));
            lua_settop(L, 0);
            return id;
        };
        lua_pushnil(L);
        lua_setglobal(L, "Resumed");
        make("WaitTimeEx(60)");  // an older thread, id 0
        const float waiter = make("WaitTimeEx(2) Resumed = Now()");
        for (int i = 0; i < c.newer; ++i)
            make("WaitTimeEx(60)");
        Frames(3);  // 0.3 s: all blocked
        for (int i = 0; i < c.leaves; ++i)
            EntityLeavesManagement(*object);
        c.whileOut(*object, [&] { return make("WaitTimeEx(60)"); });
        Frames(30);  // 3.3 s: out of management, the wait is held
        EXPECT_FALSE(Flag("Resumed"));
        EntityJoinsManagement(*object);
        Frames(3);
        EXPECT_TRUE(Flag("Resumed"));
        ASSERT_NE(FindEntityThread(*object, waiter), nullptr);
        DeleteEntityScriptObject(object);
        EXPECT_EQ(EntityThreadNodesInUse(), 0);
        EXPECT_EQ(LuaBlockingParamsInUse(), 0);
    }
}

}  // namespace
