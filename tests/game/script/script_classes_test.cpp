/*
 * Follows scripts from a chunk of text to calls on their instances. RunScriptChunkClass makes a
 * class from the chunk, BindScriptHandler makes an instance of it, and CallScriptBool or
 * CallScriptMessage calls a function of that instance by slot or by message. The last two tests
 * give an entity script threads and check which are paused as it leaves and joins management.
 * Handler and thread node counts are shared across tests, so each test unbinds its handlers and
 * deletes its objects before it ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <lauxlib.h>
#include <lua.h>

#include "engine/script/lua_thread.h"
#include "engine/script/oxlua.h"
#include "engine/script/oxlua_binding.h"
#include "game/objects/entities/entity.h"
#include "game/objects/messages/entity_messages.h"
#include "game/resources/banks/kind_list.h"
#include "game/script/entity_script_object.h"
#include "game/script/script_classes.h"
#include "game/script/script_messages.h"
#include "game/script/script_proxies.h"
#include "support/script_heap.h"

namespace {

class ScriptClassTest : public ScriptHeapTest {
  protected:
    void SetUp() override {
        ScriptHeapTest::SetUp();
        if (HasFatalFailure()) return;
        RegisterLuaThreadClass(128, L, &g_oxLua);
    }
    void TearDown() override {
        // Undoes the registration made in SetUp while the base fixture has not yet torn down, so
        // the thread code keeps no hold on a state that is about to go.
        ForgetLuaThreadState(L);
        ScriptHeapTest::TearDown();
    }

    CDataBlockRecord Chunk(const std::string& text) {
        // The record points into the string kept here and holds no copy, so the text has to
        // outlive every use of the record. The tests of this file make one chunk each.
        texts_.push_back(text);
        CDataBlockRecord chunk;
        chunk.data = reinterpret_cast<const uint8_t*>(texts_.back().data());
        chunk.size = static_cast<uint32_t>(texts_.back().size());
        return chunk;
    }
    // Reads a global as a number and leaves the stack as it was. A global that was never set reads
    // as 0.
    double Global(const char* name) {
        lua_getglobal(L, name);
        double value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return value;
    }

    std::vector<std::string> texts_;
};

// Loads counts how often the chunk has run. The functions differ in what they return: Init one
// true, OnManage two values, Reset nothing, and Term a number that it counts on self, so that
// instances can be told apart.
constexpr const char* kDoorChunk = R"(
Loads = (Loads or 0) + 1
Door = {}
function Door:Init() return true end
function Door:OnManage() return 1, 2 end
function Door:Reset() end
function Door:Term() self.count = (self.count or 0) + 1 return self.count end
)";

TEST_F(ScriptClassTest, EventsAnswerTrueOnlyForOneResultThatIsNeitherNilNorFalse) {
    CDataBlockRecord chunk = Chunk(kDoorChunk);
    CScriptClass* door = RunScriptChunkClass(chunk, "Door");
    ASSERT_NE(door, nullptr);
    CBoundScript handler;
    ASSERT_TRUE(BindScriptHandler(handler, *door, nullptr));
    // Every call must bring the stack back to this height, however many results the script
    // function returned.
    const int top = lua_gettop(L);
    // Slot 0 is Init and slot 1 is Term. Term returns the number 1, which counts as true because
    // it is neither nil nor false.
    struct Case {
        int slot;
        bool answer;
    } cases[] = {{0, true}, {7, false}, {4, false}, {5, false}, {1, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(CallScriptBool(handler, c.slot), c.answer) << "slot " << c.slot;
        EXPECT_EQ(lua_gettop(L), top) << "slot " << c.slot;
    }
    UnbindScriptHandler(handler);
    // A handler that is no longer bound answers false, so a late event does no harm.
    EXPECT_EQ(CallScriptBool(handler, 0), false);
    // Running the chunk left its object in the record, and the test has to delete it. This comes
    // last, once no handler is bound to the class.
    delete chunk.object;
}

TEST_F(ScriptClassTest, ASecondNameReusesTheClassWithoutRunningTheChunkAndInstancesKeepTheirOwnFields) {
    CDataBlockRecord chunk = Chunk(kDoorChunk);
    CScriptClass* first = RunScriptChunkClass(chunk, "Door");
    // The chunk has no table called Other. The record already carries a class, so that class is
    // given again, and Loads stays at 1 because the chunk is not run a second time.
    CScriptClass* second = RunScriptChunkClass(chunk, "Other");
    EXPECT_EQ(first, second);
    EXPECT_EQ(Global("Loads"), 1.0);
    CBoundScript a, b;
    ASSERT_TRUE(BindScriptHandler(a, *first, nullptr));
    ASSERT_TRUE(BindScriptHandler(b, *first, nullptr));
    EXPECT_TRUE(CallScriptBool(a, 1));  // Term counts on the instance: 1
    EXPECT_TRUE(CallScriptBool(a, 1));  // 2
    PushScriptInstance(a);
    lua_getfield(L, -1, "count");
    EXPECT_EQ(lua_tonumber(L, -1), 2.0);
    // Had Term written to the shared class table, b would find the count 2 there. The nil shows
    // that self was the instance a.
    PushScriptInstance(b);
    lua_getfield(L, -1, "count");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);
    EXPECT_EQ(first->BoundCount(), 2);
    UnbindScriptHandler(a);
    UnbindScriptHandler(b);
    // This count covers all handlers, not just those of this class, so a handler left bound by an
    // earlier test would also show up here.
    EXPECT_EQ(BoundScriptHandlerCount(), 0);
    delete chunk.object;
}

TEST_F(ScriptClassTest, AnErrorInAnEventAnswersFalseAndRestoresTheStack) {
    CDataBlockRecord chunk = Chunk("Bad = {}\nfunction Bad:Init() error('init failed') end\n");
    CScriptClass* bad = RunScriptChunkClass(chunk, "Bad");
    ASSERT_NE(bad, nullptr);
    CBoundScript handler;
    ASSERT_TRUE(BindScriptHandler(handler, *bad, nullptr));
    // The 7 serves as a marker. After the failed call it must be the one value on the stack and
    // unchanged, so neither the error message nor the instance has been left behind.
    lua_pushinteger(L, 7);
    EXPECT_FALSE(CallScriptBool(handler, 0));
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(lua_tointeger(L, 1), 7);
    lua_settop(L, 0);
    UnbindScriptHandler(handler);
    delete chunk.object;
}

TEST_F(ScriptClassTest, AClassWithoutItsTableBindsABareInstanceWhoseCallsAnswerFalse) {
    // The chunk runs without an error but never defines Missing. A class is made all the same,
    // with HasTable() false, and binding to it succeeds, so callers need no special case for it.
    CDataBlockRecord chunk = Chunk("Loads = 1\n");
    CScriptClass* missing = RunScriptChunkClass(chunk, "Missing");
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->HasTable());
    CBoundScript handler;
    ASSERT_TRUE(BindScriptHandler(handler, *missing, nullptr));
    EXPECT_FALSE(CallScriptBool(handler, 0));
    UnbindScriptHandler(handler);
    delete chunk.object;
}

// The message call hands the instance, the sender's value (nil without a sender) and the message; a class
// that has no function for the message takes nothing.
TEST_F(ScriptClassTest, AMessageReachesTheFunctionOfItsHandlerNameWithItsSender) {
    // The records of the message classes are registered first, and then the classes are made in L.
    RegisterScriptMessageClassRecords();
    RegisterScriptMessageClasses(L, 64);
    // The function stores what it sees in globals, because its single result cannot carry it all.
    // Calling IsDisplayed on the sender proves that the value designates an entity. The returned 7
    // counts as true.
    CDataBlockRecord chunk = Chunk(R"(
Door = {}
function Door:OnMsgUserDefined(sender, message)
  Calls = (Calls or 0) + 1
  SelfIsInstance = self.mark == "door"
  SenderIsNil = sender == nil
  SenderIsEntity = sender ~= nil and sender:IsDisplayed() == false
  MessageGiven = message ~= nil
  return 7
end
)");
    CScriptClass* door = RunScriptChunkClass(chunk, "Door");
    ASSERT_NE(door, nullptr);
    // The message registry names this slot at start-up; the test names it alone.
    const int slot = static_cast<int>(CMsgEntUserDefined::s_ClassInfo.scriptName->scriptId);
    // Ties the slot to the function name, here before the handler is bound. CMsgEntHit gets no
    // such entry, which the end of the test relies on.
    door->RegisterFunction(slot, CMsgEntUserDefined::s_ClassInfo.scriptName->name);
    CBoundScript handler;
    ASSERT_TRUE(BindScriptHandler(handler, *door, nullptr));
    // The mark goes on this one instance and not on the class. The chunk's test of self.mark
    // therefore succeeds only if the call passes the bound instance as self.
    PushScriptInstance(handler);
    lua_pushstring(L, "door");
    lua_setfield(L, -2, "mark");
    lua_settop(L, 0);

    CMsgEntUserDefined message;
    EXPECT_TRUE(CallScriptMessage(handler, nullptr, message));
    EXPECT_EQ(Global("Calls"), 1.0);
    lua_getglobal(L, "SelfIsInstance");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_getglobal(L, "SenderIsNil");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_getglobal(L, "MessageGiven");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_settop(L, 0);

    // A freshly made entity is not displayed, so IsDisplayed() gives the false that the chunk
    // compares with.
    CEntity sender;
    EXPECT_TRUE(CallScriptMessage(handler, &sender, message));
    lua_getglobal(L, "SenderIsEntity");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_settop(L, 0);

    CMsgEntHit hit;  // no function for it: nothing is called
    EXPECT_FALSE(CallScriptMessage(handler, nullptr, hit));
    // The two user-defined messages made two calls. The count still being 2 shows that the hit
    // message reached no function.
    EXPECT_EQ(Global("Calls"), 2.0);
    EXPECT_EQ(lua_gettop(L), 0);
    UnbindScriptHandler(handler);
    delete chunk.object;
}

// A message value kept by the script designates nothing once the call is over, also when the handler
// raised (an error unwinds no native frame of the call), and its hold on the value is let go.
TEST_F(ScriptClassTest, AKeptMessageDesignatesNothingAfterTheCallEvenWhenTheHandlerRaised) {
    RegisterScriptMessageClassRecords();
    RegisterScriptMessageClasses(L, 64);
    CDataBlockRecord chunk = Chunk(R"(
Door = {}
function Door:OnMsgUserDefined(sender, message)
  Kept = message
  if Raise then error("raised") end
  return true
end
)");
    CScriptClass* door = RunScriptChunkClass(chunk, "Door");
    ASSERT_NE(door, nullptr);
    const int slot = static_cast<int>(CMsgEntUserDefined::s_ClassInfo.scriptName->scriptId);
    door->RegisterFunction(slot, CMsgEntUserDefined::s_ClassInfo.scriptName->name);
    CBoundScript handler;
    ASSERT_TRUE(BindScriptHandler(handler, *door, nullptr));
    // The same handler serves both rounds, the quiet one first, so the second round also shows
    // that the first left nothing behind.
    for (const bool raise : {false, true}) {
        lua_pushboolean(L, raise);
        lua_setglobal(L, "Raise");
        lua_getregistry(L);
        // A reference held in the registry under a new integer key would raise its length, so the
        // length before the call is what the length afterwards is measured against.
        const size_t refsBefore = lua_objlen(L, -1);
        lua_pop(L, 1);
        {
            // The message ends with this block, before Kept is looked at. A script value still
            // pointing to it would then point to a dead object.
            CMsgEntUserDefined message;
            EXPECT_EQ(CallScriptMessage(handler, nullptr, message), !raise);
        }
        lua_getglobal(L, "Kept");
        ASSERT_EQ(lua_type(L, -1), LUA_TUSERDATA) << raise;
        // The first word of the userdata is the pointer to the message. The script may keep the
        // userdata as long as it likes, but the pointer has to be null once the call is over.
        EXPECT_EQ(*static_cast<void**>(lua_touserdata(L, -1)), nullptr) << raise;
        lua_getregistry(L);
        EXPECT_LE(lua_objlen(L, -1), refsBefore) << raise << ": the call's reference is given back";
        lua_settop(L, 0);
    }
    UnbindScriptHandler(handler);
    delete chunk.object;
}

// At the handler limit the next bind collects first: a dropped value's finaliser has run by then.
TEST_F(ScriptClassTest, TheBindAtTheHandlerLimitCollectsFirst) {
    CDataBlockRecord chunk = Chunk("Door = {}\n");
    CScriptClass* door = RunScriptChunkClass(chunk, "Door");
    ASSERT_NE(door, nullptr);
    // The bind that would bring the number of handlers up to the limit is the one that collects: 1
    // + 1 = 2 stays below 3, 2 + 1 = 3 reaches it.
    SetScriptHandlerLimit(3);
    CBoundScript a, b, c;
    ASSERT_TRUE(BindScriptHandler(a, *door, nullptr));
    // newproxy(true) gives a userdata with a metatable of its own, so a finaliser can be set on
    // it. With its one reference dropped, it turns Collected true as soon as a collection has run.
    const char* text =
        "Collected = false "
        "Dropped = newproxy(true) getmetatable(Dropped).__gc = function() Collected = true end "
        "Dropped = nil";
    {
        oxLuaGlobalsWindow open;
        ASSERT_TRUE(g_oxLua.DoBuffer(L, text, static_cast<int32_t>(std::strlen(text))));
    }
    ASSERT_TRUE(BindScriptHandler(b, *door, nullptr));  // 2 of 3: no collection
    lua_getglobal(L, "Collected");
    // Read before the third bind, since that bind may change the global. The value is checked
    // further down together with the later one.
    const bool early = lua_toboolean(L, -1);
    lua_pop(L, 1);
    ASSERT_TRUE(BindScriptHandler(c, *door, nullptr));  // 2 + 1 reaches 3
    lua_getglobal(L, "Collected");
    EXPECT_FALSE(early);
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 1);
    for (CBoundScript* h : {&a, &b, &c})
        UnbindScriptHandler(*h);
    // The limit is not part of the fixture and outlives this test. Left at 3, it would make later
    // tests collect at their third handler.
    SetScriptHandlerLimit(384);
    delete chunk.object;
}

// Entity threads: ids grow and are never reused, a full node pool gives no thread, and leaving
// management pauses the running threads that joining it again resumes, not those a script paused.
TEST_F(ScriptClassTest, EntityThreadsTakeIdsFromTheRecordAndFollowManagement) {
    InitEntityThreadNodePool(2);
    CEntity entity;
    EntityScriptObject* object = NewEntityScriptObject(&entity);
    ASSERT_NE(object, nullptr);
    // Prepares the stack for CreateEntityThread: a nil at index 1 and the compiled chunk at index
    // 2. The stack is cleared first, so leftovers of an earlier call cannot shift them.
    auto create = [&](float& id) {
        lua_settop(L, 0);
        lua_pushnil(L);
        luaL_loadstring(L, "ThreadIdle()");
        return CreateEntityThread(*object, L, id);
    };
    float id = -1;
    ASSERT_TRUE(create(id));
    EXPECT_EQ(id, 0.0f);
    ASSERT_TRUE(create(id));
    EXPECT_EQ(id, 1.0f);
    EXPECT_FALSE(create(id));  // two nodes only
    EXPECT_EQ(EntityThreadNodesInUse(), 2);
    // Ending the thread gives its node back to the pool, so the next creation succeeds. It gets
    // the id 2 although 0 is free again.
    DestroyEntityThread(*object, 0.0f);
    EXPECT_EQ(EntityThreadNodesInUse(), 1);
    ASSERT_TRUE(create(id));
    EXPECT_EQ(id, 2.0f);

    LuaThread* scriptPaused = FindEntityThread(*object, 1.0f);
    LuaThread* running = FindEntityThread(*object, 2.0f);
    ASSERT_TRUE(scriptPaused && running);
    // Sets the flag directly, as a pause by the script would leave it. Leaving management must not
    // take this thread for one it paused itself, or joining again would wake it.
    scriptPaused->flags |= LuaThread::kPaused;
    EntityLeavesManagement(*object);
    EXPECT_TRUE(running->flags & LuaThread::kPaused);
    EntityJoinsManagement(*object);
    EXPECT_FALSE(running->flags & LuaThread::kPaused);
    EXPECT_TRUE(scriptPaused->flags & LuaThread::kPaused);

    // The two remaining threads go with the object, and their nodes return to the pool.
    DeleteEntityScriptObject(object);
    EXPECT_EQ(EntityThreadNodesInUse(), 0);
    lua_settop(L, 0);
}

// An entity with more threads than two mask words hold: every running thread is paused on leaving
// management and resumed on joining, whatever is made or ended while it is out, the 64th and later too.
TEST_F(ScriptClassTest, EveryThreadPastTheSixtyFourthFollowsManagementToo) {
    // Ids count up from 0 in order of creation, so 96 threads have the ids 0 to 95 and the ten
    // made while out 96 to 105. That is why 100 can be among those ended.
    struct Case {
        const char* name;
        int threads;  // made before leaving
        int madeWhileOut;
        std::vector<float> endedWhileOut;  // ids; the newest thread stands first
    };
    // A mask word covers 32 threads by their place in the list. Among 64 threads with the newest
    // first, id 32 stands at place 63 - 32 = 31, the last of the first word. Once it has ended, id
    // 31 moves up to that place, and 31 % 7 = 3 makes it one that its script paused.
    const Case cases[] = {
        {"64, one more made while out", 64, 1, {}},
        {"64, 33 more made while out", 64, 33, {}},
        {"70 at leaving", 70, 0, {}},
        {"70, the oldest five ended while out", 70, 0, {0, 1, 2, 3, 4}},
        {"70, threads of each mask word ended while out", 70, 0, {69, 40, 35, 6, 5, 0}},
        {"96, some made and some ended while out", 96, 10, {100, 70, 64, 63, 31, 2}},
        // The newest stands first: id 32 holds the last bit of the first mask word, and id 31, paused by
        // its script, takes that bit when 32 ends.
        {"64, the last of the first mask word ended while out", 64, 0, {32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The largest case has 96 + 10 = 106 threads at once, which fits into the 128 nodes.
        InitEntityThreadNodePool(128);
        CEntity entity;
        EntityScriptObject* object = NewEntityScriptObject(&entity);
        ASSERT_NE(object, nullptr);
        auto create = [&] {
            lua_settop(L, 0);
            lua_pushnil(L);
            luaL_loadstring(L, "ThreadIdle()");
            float id = -1;
            EXPECT_TRUE(CreateEntityThread(*object, L, id));
            lua_settop(L, 0);
        };
        for (int i = 0; i < c.threads; ++i)
            create();
        // A few the script paused itself: no mark, and paused they stay.
        auto scriptPaused = [&](float id) { return id < c.threads && static_cast<int>(id) % 7 == 3; };
        // Pauses the ids 3, 10, 17 and so on. The lambda leaves out ids made later, such as 101 in
        // the case of 96 threads, although 101 % 7 is 3 too.
        for (EntityThreadNode* node = object->Threads; node; node = node->Next)
            if (scriptPaused(node->Id)) node->Thread->flags |= LuaThread::kPaused;
        EntityLeavesManagement(*object);
        int running = 0;
        // Adds one for each thread without the pause flag. Those paused by the script and those
        // paused by leaving count alike here.
        for (EntityThreadNode* node = object->Threads; node; node = node->Next)
            running += !(node->Thread->flags & LuaThread::kPaused);
        EXPECT_EQ(running, 0) << "threads left running out of management";
        // Each new thread goes to the front and moves the older ones one place on, so the marks
        // have to move with them. Making 33 moves them by more than a whole mask word.
        for (int i = 0; i < c.madeWhileOut; ++i)
            create();
        // Ending a thread closes the gap in the list, so the places behind it move up and their
        // marks with them. The ids are checked first, since a wrong id in the table would make the
        // case test nothing.
        for (float id : c.endedWhileOut) {
            ASSERT_NE(FindEntityThread(*object, id), nullptr) << id;
            DestroyEntityThread(*object, id);
        }
        EntityJoinsManagement(*object);
        std::vector<float> wrong;
        // The masked flag is turned into a bool so that it can be compared. After joining, just
        // the threads paused by the script may be paused; those made while out must be running as
        // well.
        for (EntityThreadNode* node = object->Threads; node; node = node->Next)
            if (!!(node->Thread->flags & LuaThread::kPaused) != scriptPaused(node->Id))
                wrong.push_back(node->Id);
        // The streamed text is evaluated just when the check fails, so front() is not called on an
        // empty vector.
        EXPECT_TRUE(wrong.empty()) << wrong.size()
                                   << " threads paused or not against their marks, the first id "
                                   << wrong.front();
        DeleteEntityScriptObject(object);
        // The next case sets up the pool anew, so by now no node may still be in use.
        EXPECT_EQ(EntityThreadNodesInUse(), 0);
    }
}

}  // namespace
