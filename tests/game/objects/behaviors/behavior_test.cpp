/*
 * Checks the behaviour base class through fakes that log what reaches them: state changes, script
 * events, cameras, sub-behaviours, flag queries, saving, loading and creation by class id. The
 * script layer and world fakes install themselves as process-wide handlers while they live, so a
 * fixture must hold them before a behaviour initialises. Behaviours under test then call into the
 * fakes, which append short strings to vectors. Most tests compare such a vector as a whole, so a
 * missing, extra or reordered call fails just like a wrong one. Logs are cleared between steps to
 * keep setup calls out of the expectations.
 */
#include "game/objects/behaviors/behavior.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/platform/memory/arena.h"
#include "engine/platform/memory/memallocator.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/hashes.h"
#include "tests/game/objects/objects_fixture.h"
#include "tools/content/data/xmb_tree.h"

namespace zorva::test {
namespace {

using Calls = std::vector<std::string>;

// The script layer: a handler is bound to a non-null owner; every call is noted as "<handler> <what>".
class RecordingScripts : public CScriptHandlers {
  public:
    // Installs this object as the one script layer; the destructor takes it out again. A second
    // instance alive at the same time would replace the first, and whichever died first would
    // leave none installed.
    RecordingScripts() { SetScriptHandlers(this); }
    ~RecordingScripts() override { SetScriptHandlers(nullptr); }

    void Read(CScriptHandler& handler, const oxXMBNode& node) override {
        handler.resourceId = ReadPropertyU64(node, "rsc");
        reads.push_back(node.GetName());
    }
    void Bind(CScriptHandler& handler, CResourceBank*, CEntity* owner) override {
        // Binding needs both an owner and a non-zero resource id. The owner pointer serves only as
        // a non-null mark: id 1 with entity 10 binds, while id 0 or a null owner leaves the
        // handler unbound and so silent.
        handler.instance = owner && handler.resourceId ? owner : nullptr;
    }
    void Release(CScriptHandler& handler) override { handler.instance = nullptr; }
    void CallEvent(CScriptHandler& handler, EScriptEvent event) override {
        static const char* const kNames[] = {"Init",  "Term",        "Begin",          "End",
                                             "Reset", "SaveContext", "RestoreContext", "OnManage"};
        // The event's value is the index, so the order of the names has to follow the numbering of
        // EScriptEvent.
        Note(handler, kNames[event]);
    }
    void SaveData(CScriptHandler& handler, CChunkWriter&, const char* tag) override {
        Note(handler, std::string("save ") + tag);
    }
    void RestoreData(CScriptHandler& handler, CChunkWriter&, const char* tag) override {
        Note(handler, std::string("restore ") + tag);
    }
    // With heapFull set, the allocation fails with null instead of throwing, which lets a test
    // reach the path where no proxy can be made.
    void* AllocProxy(size_t size) override { return heapFull ? nullptr : ::operator new(size); }
    void FreeProxy(void* block) override { ::operator delete(block); }

    // The resource id tells the handlers apart in the log. Tests give the primary script id 1 and
    // the secondary id 2, so "2 End" is the secondary handler's End.
    void Note(const CScriptHandler& handler, const std::string& what) {
        calls.push_back(std::to_string(handler.resourceId) + " " + what);
    }

    Calls calls;
    std::vector<std::string> reads;
    bool heapFull = false;
};

// Entities are addresses of a table; behaviours are found by class code; cameras remember their state.
class FakeWorld : public CBehaviorWorld {
  public:
    FakeWorld() { SetBehaviorWorld(this); }
    ~FakeWorld() override { SetBehaviorWorld(nullptr); }

    // An id missing from the table gives null, which is how a test creates a behaviour without an
    // owner or camera: it just doesn't register the id.
    CEntity* FindEntity(CResourceBank*, uint64_t id) override {
        auto found = entities.find(id);
        return found == entities.end() ? nullptr : found->second;
    }
    CBehavior* FindSystemBehavior(CEntity* owner, uint32_t code) override {
        auto found = systemBehaviors.find(code);
        // The owner is only checked for null. All owners share the one table, so a class code
        // leads to the same behaviour whichever entity asks.
        return owner && found != systemBehaviors.end() ? found->second : nullptr;
    }
    void ActivateCamera(CEntity* camera, float blend) override {
        EXPECT_EQ(blend, -1.0f);
        active.insert(camera);
    }
    void DeactivateCamera(CEntity* camera, float blend) override {
        EXPECT_EQ(blend, -1.0f);
        active.erase(camera);
        // Counts calls, not cameras that really went from active to inactive. Erasing an absent
        // camera from the set changes nothing, so only this counter reveals a needless second
        // deactivation.
        ++deactivations;
    }
    bool IsCameraActive(CEntity* camera) override { return active.count(camera) != 0; }

    // Makes a distinct, non-null address for each small n above zero, such as 640 for 10 and 4928
    // for 77. No entity lives there: the pointers may be compared and stored but never
    // dereferenced.
    static CEntity* Entity(uintptr_t n) { return reinterpret_cast<CEntity*>(n * 64); }

    std::map<uint64_t, CEntity*> entities;
    std::map<uint32_t, CBehavior*> systemBehaviors;
    std::set<CEntity*> active;
    int deactivations = 0;
};

// Notes its state hooks, Begin and End as "<name> <hook> <arguments>".
class RecordingBehavior : public CBehavior {
  public:
    RecordingBehavior(const char* name, Calls& calls) : name_(name), calls_(calls) {}

    void OnStateChanged(int32_t previous, int32_t current) override { Note("changed", previous, current); }
    void EnterState(int32_t s, int32_t previous) override { Note("enter", s, previous); }
    void LeaveState(int32_t s, int32_t next) override { Note("leave", s, next); }
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override {
        // Noted before beginState is applied, so the log shows the start state the caller passed
        // in. The state that Begin hands back shows up in the later "changed" and "enter" entries.
        Note("begin", startState, arguments[0]);
        // -1 leaves the caller's start state alone. Any other value goes back through the
        // reference, and the caller must then enter that state.
        if (beginState != -1) startState = beginState;
        CBehavior::Begin(previous, startState, arguments);
    }
    void End(CBehavior* next) override {
        calls_.push_back(std::string(name_) + " end");
        CBehavior::End(next);
    }
    void Manage() override {
        calls_.push_back(std::string(name_) + " manage");
        CBehavior::Manage();
    }
    // The second word of the argument block is the start state. Without a block the answer is -1,
    // meaning no particular state was asked for.
    int32_t GetStartState(const int32_t* arguments) override { return arguments ? arguments[1] : -1; }

    int32_t beginState = -1;

  private:
    void Note(const char* hook, int32_t a, int32_t b) {
        calls_.push_back(std::string(name_) + " " + hook + " " + std::to_string(a) + " " + std::to_string(b));
    }
    const char* name_;
    // A reference to the fixture's log, so that several behaviours write into one timeline and
    // their relative order can be checked. The log has to outlive them.
    Calls& calls_;
};

// Keeps the script layer and the world installed for the whole test. Behaviours local to a test
// body, and those held by a derived fixture, are destroyed before these members, so the fakes are
// still in place when their destructors run.
class BehaviorTest : public ObjectModelTest {
  protected:
    // Binds both handlers of a behaviour (script ids 1 primary, 2 secondary) to an owner.
    void BindScripts(CBehavior& behavior, uint64_t ownerId = 10) {
        // The entity must be in the table before Init, which looks the owner up by id; otherwise
        // the handlers would stay unbound.
        world.entities[ownerId] = FakeWorld::Entity(ownerId);
        behavior.ownerId = ownerId;
        behavior.primaryScript.resourceId = 1;
        behavior.secondaryScript.resourceId = 2;
        behavior.Init();
        // Drops the Init entries just made, so that a test's expectations start with its own first
        // call.
        scripts.calls.clear();
    }

    RecordingScripts scripts;
    FakeWorld world;
    Calls calls;
};

// The cases form one sequence on a single behaviour, going -1, 2, 2, 5, -1, so each expectation
// depends on the case before it. A real change calls leave, then changed, then enter; the side
// that is -1 has no hook of its own.
TEST_F(BehaviorTest, StateChangesCallOnlyTheHooksThatApply) {
    RecordingBehavior b("b", calls);
    struct Case {
        int32_t next;
        Calls expected;
    };
    const Case cases[] = {
        {2, {"b changed -1 2", "b enter 2 -1"}},  // from -1: no leave
        {2, {}},                                  // to the current state: nothing
        {5, {"b leave 2 5", "b changed 2 5", "b enter 5 2"}},
        {-1, {"b leave 5 -1", "b changed 5 -1"}},  // to -1: no enter
    };
    for (const Case& c : cases) {
        calls.clear();
        // A non-zero time makes the reset to zero visible after a change.
        b.stateTime = 3.0f;
        int32_t before = b.state;
        b.SetState(c.next);
        EXPECT_EQ(calls, c.expected) << c.next;
        EXPECT_EQ(b.state, c.next);
        if (c.next != before) {
            EXPECT_EQ(b.previousState, before);
            EXPECT_EQ(b.stateTime, 0.0f);
        }
    }
}

// Walks a behaviour through its whole life. Init, Begin and Reset reach the primary script first,
// while End and Term reach the secondary first, so the two scripts nest like a stack.
TEST_F(BehaviorTest, ScriptEventsGoInwardPrimaryFirstAndOutwardSecondaryFirst) {
    CBehavior b;
    b.ownerId = 10;
    world.entities[10] = FakeWorld::Entity(10);
    b.primaryScript.resourceId = 1;
    b.secondaryScript.resourceId = 2;
    int32_t start = -1;
    int32_t arguments[2] = {-1, -1};
    b.Init();
    b.Begin(nullptr, start, arguments);
    b.Reset();
    b.End(nullptr);
    b.Term();
    EXPECT_EQ(scripts.calls, (Calls{"1 Init", "2 Init", "1 Begin", "2 Begin", "1 Reset", "2 Reset", "2 End",
                                    "1 End", "2 Term", "1 Term"}));
    // Term drops the owner, its id and the script bindings, so a further Init would need the owner
    // id set again.
    EXPECT_EQ(b.owner, nullptr);
    EXPECT_EQ(b.ownerId, 0u);
    EXPECT_FALSE(b.primaryScript.IsBound());
}

// The owner id stays 0, which the world doesn't know, so the script gets no event although it has
// a resource id. The pending request is still dropped, from 4 to -1.
TEST_F(BehaviorTest, WithoutOwnerThereIsNoInitTermOrReset) {
    CBehavior b;
    b.primaryScript.resourceId = 1;
    b.requestedState = 4;
    b.Init();
    b.Reset();
    b.Term();
    EXPECT_TRUE(scripts.calls.empty());
    EXPECT_EQ(b.requestedState, -1);
}

TEST_F(BehaviorTest, OnlyBoundHandlersReceiveEvents) {
    CBehavior b;
    BindScripts(b);
    // Only the binding is removed and resource id 2 stays. This shows that the instance, not the
    // id, decides who gets an event.
    b.secondaryScript.instance = nullptr;
    int32_t start = -1;
    int32_t arguments[2] = {-1, -1};
    b.Begin(nullptr, start, arguments);
    EXPECT_EQ(scripts.calls, (Calls{"1 Begin"}));
}

// Init turns the camera id into a pointer, Begin activates it and End deactivates it. The finished
// flag runs the opposite way: 0 while running, 1 after End.
TEST_F(BehaviorTest, TheAssociatedCameraIsActiveWhileTheBehaviourRuns) {
    CBehavior b;
    world.entities[10] = FakeWorld::Entity(10);
    world.entities[77] = FakeWorld::Entity(77);
    b.ownerId = 10;
    b.cameraId = 77;
    b.Init();
    ASSERT_EQ(b.camera, FakeWorld::Entity(77));
    int32_t start = -1;
    int32_t arguments[2] = {-1, -1};
    b.Begin(nullptr, start, arguments);
    EXPECT_EQ(b.finished, 0);
    EXPECT_TRUE(world.IsCameraActive(b.camera));
    b.End(nullptr);
    EXPECT_EQ(b.finished, 1);
    EXPECT_FALSE(world.IsCameraActive(FakeWorld::Entity(77)));
    b.End(nullptr);  // already inactive: not deactivated again
    EXPECT_EQ(world.deactivations, 1);
}

// Adds three behaviours sharing owner 10: top acts as the parent, while run and jump can be found
// by class code as its sub-behaviours. All of them write to the same log, so a handover reads as
// one sequence.
class SubBehaviorTest : public BehaviorTest {
  protected:
    SubBehaviorTest() {
        runClass.code = MakeClassCode("HRUN");
        // Used when a caller passes -1 as start state. It differs from both 0 and -1, so a test
        // can tell the class default from an unset value.
        runClass.defaultStartState = 3;
        jumpClass.code = MakeClassCode("HJMP");
        run.classDesc = &runClass;
        jump.classDesc = &jumpClass;
        world.systemBehaviors[runClass.code] = &run;
        world.systemBehaviors[jumpClass.code] = &jump;
        world.entities[10] = FakeWorld::Entity(10);
        for (CBehavior* b :
             {static_cast<CBehavior*>(&top), static_cast<CBehavior*>(&run), static_cast<CBehavior*>(&jump)}) {
            b->ownerId = 10;
            b->Init();
        }
    }

    CBehaviorClassDesc runClass, jumpClass;
    RecordingBehavior top{"top", calls}, run{"run", calls}, jump{"jump", calls};
};

// Follows one parent through a start, a handover, a state change within the same sub-behaviour,
// and a stop. The outgoing behaviour goes to state -1 and ends before the incoming one begins, so
// the two never overlap.
TEST_F(SubBehaviorTest, StartsInTheClassDefaultAndHandsOverInOrder) {
    EXPECT_TRUE(top.SetSubBehavior(runClass.code, -1));
    // The start state -1 is replaced by the class default 3 before Begin sees it. The second
    // number of "begin 3 -1" is the first argument word, -1 because no request came with the call.
    EXPECT_EQ(calls, (Calls{"run begin 3 -1", "run changed -1 3", "run enter 3 -1"}));
    EXPECT_EQ(top.subBehavior, &run);
    EXPECT_EQ(run.parent, &top);
    EXPECT_EQ(run.finished, 0);

    calls.clear();
    top.subBehaviorTime = 2.0f;
    jump.beginState = 7;  // Begin may change the start state
    EXPECT_TRUE(top.SetSubBehavior(jumpClass.code, 1));
    // The caller asked for state 1, which Begin receives, but jump answers with 7. The state is
    // entered only after Begin returns, so 1 never becomes its state.
    EXPECT_EQ(calls, (Calls{"run leave 3 -1", "run changed 3 -1", "run end", "jump begin 1 -1",
                            "jump changed -1 7", "jump enter 7 -1"}));
    EXPECT_EQ(run.parent, nullptr);
    EXPECT_EQ(run.finished, 1);
    EXPECT_EQ(top.previousSubBehavior, &run);
    EXPECT_EQ(top.subBehaviorTime, 0.0f);

    calls.clear();
    EXPECT_TRUE(top.SetSubBehavior(jumpClass.code, 7));  // the running one in its state: nothing
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(top.SetSubBehavior(jumpClass.code, 2));  // the running one, another state
    EXPECT_EQ(calls, (Calls{"jump leave 7 2", "jump changed 7 2", "jump enter 2 7"}));

    calls.clear();
    EXPECT_TRUE(top.SetSubBehavior(kNoClassCode, -1));
    EXPECT_EQ(top.subBehavior, nullptr);
    EXPECT_EQ(calls, (Calls{"jump leave 2 -1", "jump changed 2 -1", "jump end"}));
    // A class code the world doesn't know returns false, unlike kNoClassCode, which is a valid way
    // to stop the running sub-behaviour and returns true.
    EXPECT_FALSE(top.SetSubBehavior(MakeClassCode("NONE"), -1));
}

// The block's words take separate paths: 42 ends up in requestedState, and 5 becomes the start
// state through GetStartState. The class default 3 isn't used, since the block names a state.
TEST_F(SubBehaviorTest, RequestsTakeTheStartStateFromTheArgumentBlock) {
    const int32_t block[2] = {42, 5};
    EXPECT_TRUE(top.RequestSubBehavior(runClass.code, block));
    EXPECT_EQ(run.requestedState, 42);
    EXPECT_EQ(run.state, 5);
    EXPECT_FALSE(top.RequestSubBehavior(MakeClassCode("NONE"), block));
    EXPECT_TRUE(top.RequestSubBehavior(kNoClassCode, nullptr));
    EXPECT_EQ(top.subBehavior, nullptr);
    EXPECT_EQ(run.requestedState, -1);  // End forgets it
}

// One call on the parent manages itself first and then its sub-behaviour. Each advances its own
// state time by the frame time, and the parent also times how long the sub-behaviour has run.
TEST_F(SubBehaviorTest, ManageRunsDownTheChainAndTimesIt) {
    top.SetSubBehavior(runClass.code, -1);
    run.primaryScript.resourceId = 5;
    // Bound by hand, since this handler had no resource id when Init ran. The pointer only has to
    // be non-null, because the recording layer never looks behind it.
    run.primaryScript.instance = &run;
    calls.clear();
    scripts.calls.clear();
    frameTime = 0.25f;
    top.Manage();
    EXPECT_EQ(calls, (Calls{"top manage", "run manage"}));
    EXPECT_EQ(scripts.calls, (Calls{"5 OnManage"}));
    EXPECT_FLOAT_EQ(top.subBehaviorTime, 0.25f);
    EXPECT_FLOAT_EQ(top.stateTime, 0.25f);
    EXPECT_FLOAT_EQ(run.stateTime, 0.25f);
    EXPECT_TRUE(top.ChainQuery(0));
}

// The state index selects a record, whose second word holds the flags. Bits 62 and 63 are masked
// out of the test: record 0 carries both, yet a mask of just those two bits finds nothing, while
// mask 4 matches.
TEST(BehaviorStates, FlagQueriesIgnoreTheTableMarkerBits) {
    const CBehaviorStateRecord states[2] = {{0, 0xC000000000000004ull}, {0, 0x0000000100000000ull}};
    CBehaviorClassDesc desc;
    // Two category bits, 0x800 and 0x100. The queries below therefore pass with category 0x100 and
    // fail with 0x80.
    desc.categoryMask = 0x900;
    desc.stateCount = 2;
    desc.stateTable = states;
    CBehavior b;
    b.classDesc = &desc;
    struct Case {
        int32_t state;
        uint64_t mask;
        bool expected;
    };
    const Case cases[] = {
        {0, 4, true},
        {0, 0xC000000000000000ull, false},  // bits 62 and 63 never match
        {1, 0x0000000100000000ull, true},   // the high word counts
        {1, 4, false},
        {-1, ~0ull, false},  // no state, no flags
        {9, ~0ull, false},   // beyond the table
    };
    for (const Case& c : cases)
        EXPECT_EQ(b.StateHasFlags(c.state, c.mask), c.expected) << c.state << " " << std::hex << c.mask;

    CBehavior sub;
    sub.classDesc = &desc;
    sub.state = 0;
    // Linked by hand, without Begin, to make sub the end of the chain. The parent has not entered
    // a state, so a positive answer can only come from the sub-behaviour's state 0.
    b.subBehavior = &sub;
    EXPECT_TRUE(b.DeepestStateHasFlags(0x100, 4));
    EXPECT_FALSE(b.DeepestStateHasFlags(0x80, 4));  // the deepest class is not of the category
    EXPECT_FALSE(b.DeepestStateHasFlags(0x100, 0x8));
}

// The traits are the record's first word, tested on the current state only, its tag bits never.
TEST(BehaviorStates, TheCurrentStatesTraitsAreItsFirstWord) {
    // The two words of record 0 differ in their low bits, 0x10 and 0x4, so a query that read the
    // wrong word would give the opposite results.
    const CBehaviorStateRecord states[2] = {{0x4000000000000010ull, 0x8000000000000004ull},
                                            {0x0000000200000000ull, 0}};
    CBehaviorClassDesc desc;
    desc.stateCount = 2;
    desc.stateTable = states;
    CBehavior b;
    b.classDesc = &desc;
    struct Case {
        int32_t state;
        uint64_t mask;
        bool expected;
    };
    const Case cases[] = {
        {0, 0x10, true},
        {0, 0x4, false},                    // a bit of the flag word, not of the traits
        {0, 0xC000000000000000ull, false},  // the family tag never matches
        {1, 0x0000000200000000ull, true},   // the high word counts
        {1, 0x10, false},
        {-1, ~0ull, false},  // no state, no traits
        {5, ~0ull, false},   // beyond the table
    };
    for (const Case& c : cases) {
        // Written directly rather than through SetState, which keeps hooks out of the test and
        // allows an index such as 5 that lies beyond the table.
        b.state = c.state;
        EXPECT_EQ(b.CurrentStateHasAnyFlag(c.mask), c.expected) << c.state << " " << std::hex << c.mask;
    }
}

// Saving sends the event before the data, and restoring sends the data before the event, so a
// script's RestoreContext finds its data already read. The primary script is finished before the
// secondary starts in both directions.
TEST_F(BehaviorTest, SaveAndRestoreGoThroughBoundHandlersInOrder) {
    CBehavior b;
    BindScripts(b);
    int streamStandIn = 0;  // the chunk stream only passes through to the script layer
    // The reference points at a plain int and must not be used as a writer. That works here
    // because the recording layer ignores its stream argument.
    CChunkWriter& stream = reinterpret_cast<CChunkWriter&>(streamStandIn);
    b.SaveContext(stream);
    b.RestoreContext(stream);
    EXPECT_EQ(scripts.calls,
              (Calls{"1 SaveContext", "1 save BMS", "2 SaveContext", "2 save BSS", "1 restore BMS",
                     "1 RestoreContext", "2 restore BSS", "2 RestoreContext"}));
}

TEST_F(BehaviorTest, ScriptProxyIsMadeOnceAndReleasedWithTheRuntime) {
    // The counter is shared by all behaviours, so the test compares against its value at the start
    // instead of against zero.
    uint32_t live = CBehavior::LiveScriptProxies();
    {
        CBehavior b;
        void* proxy = b.GetScriptProxy();
        ASSERT_NE(proxy, nullptr);
        // The first word of the proxy points back to its behaviour; that is how code holding only
        // the proxy can reach it.
        EXPECT_EQ(*static_cast<CBehavior**>(proxy), &b);
        EXPECT_EQ(b.GetScriptProxy(), proxy);
        EXPECT_EQ(CBehavior::LiveScriptProxies(), live + 1);
        b.ClearRuntime();
        EXPECT_EQ(b.scriptProxy, nullptr);
        EXPECT_EQ(CBehavior::LiveScriptProxies(), live);
        b.GetScriptProxy();  // held at destruction: released then
    }
    EXPECT_EQ(CBehavior::LiveScriptProxies(), live);
    scripts.heapFull = true;
    CBehavior b;
    // A failed allocation gives null and leaves the count of live proxies unchanged.
    EXPECT_EQ(b.GetScriptProxy(), nullptr);
    EXPECT_EQ(CBehavior::LiveScriptProxies(), live);
}

// A behaviour item of a bank: its common fields, its owner and camera ids and its two script records.
std::vector<uint8_t> BehaviorItem(bool withClass, uint32_t classId) {
    XmbTree root = XmbTree::Object("Item", "Behavior");
    root.Add(XmbTree::UInt64("__Hc", 0x1234));
    root.Add(XmbTree::String("__Name", "B_Run"));
    // Leaving the field out entirely differs from writing 0: it exercises the case where the
    // reader finds no class id at all.
    if (withClass) {
        XmbTree code;
        code.name = "ClassId";
        code.type = kXmbUInt32;
        code.bits = classId;
        root.Add(code);
    }
    root.Add(XmbTree::UInt64("Master", 10));
    XmbTree& primary = root.Add(XmbTree::Object("BehaviorScript", "ScriptRefA"));
    primary.Add(XmbTree::UInt64("rsc", 1));
    XmbTree& secondary = root.Add(XmbTree::Object("SecondaryBehaviorScript", "ScriptRefB"));
    secondary.Add(XmbTree::UInt64("rsc", 2));
    root.Add(XmbTree::UInt64("AssociatedCamera", 77));
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(WriteXmbImage(root, false, &image, &error)) << error;
    return image;
}

// Loading and resolving are separate steps. The world is still empty during Load, so only ids and
// script ids can be stored there; the entities are added afterwards and Bind turns the ids into
// pointers.
TEST_F(BehaviorTest, LoadReadsTheDataThatInitResolves) {
    std::vector<uint8_t> image = BehaviorItem(false, 0);
    oxXMBNode node = oxXMBNode::InitFromBuffer(image.data(), image.size());
    CBehavior b;
    b.Load(nullptr, node);
    EXPECT_EQ(b.id, 0x1234u);
    EXPECT_STREQ(b.name, "B_Run");
    EXPECT_EQ(b.ownerId, 10u);
    EXPECT_EQ(b.cameraId, 77u);
    EXPECT_EQ(scripts.reads, (std::vector<std::string>{"BehaviorScript", "SecondaryBehaviorScript"}));

    world.entities[10] = FakeWorld::Entity(10);
    // Id 77 leads to address 78 on purpose, so the camera check passes only if the pointer really
    // came from the world's table.
    world.entities[77] = FakeWorld::Entity(78);
    b.Bind();  // the bank's init step
    EXPECT_EQ(b.owner, FakeWorld::Entity(10));
    EXPECT_EQ(b.camera, FakeWorld::Entity(78));
    EXPECT_TRUE(b.primaryScript.IsBound());
    EXPECT_TRUE(b.secondaryScript.IsBound());
    EXPECT_EQ(scripts.calls, (Calls{"1 Init", "2 Init"}));
    b.Unbind();
    EXPECT_EQ(scripts.calls.back(), "1 Term");
}

// Counts constructions and destructions of a behaviour class built by class code.
struct CountedBehavior : CBehavior {
    // The counters are static and never reset. The expected value of 1 holds because a single case
    // in the program's one test using this class creates an object.
    CountedBehavior() { ++constructed; }
    ~CountedBehavior() override { ++destroyed; }
    static inline int constructed = 0;
    static inline int destroyed = 0;
};

TEST_F(BehaviorTest, BanksCreateBehavioursByClassIdInTheirArena) {
    // The registry hands back this very descriptor, as the address check on classDesc shows. It
    // must therefore outlive the registry's use of it, which is why the saved registry returns
    // before the test ends.
    CBehaviorClassDesc concrete;
    concrete.code = MakeClassCode("ETST");
    concrete.size = sizeof(CountedBehavior);
    concrete.factory = ConstructIn<CBehavior, CountedBehavior>;
    concrete.destroy = DestroyIn<CBehavior>;
    // Has neither size nor factory, which is what makes a class abstract here: its code is known,
    // but nothing can be created from it.
    CBehaviorClassDesc abstract;
    abstract.code = MakeClassCode("_ABS");
    // The registry is global, so the test keeps a copy and puts it back at the end; later tests
    // would otherwise see the two test classes.
    CClassRegistry<CBehaviorClassDesc> saved = g_BehaviorClasses;
    g_BehaviorClasses.Register(concrete);
    g_BehaviorClasses.Register(abstract);
    BuildBehaviorClassRegistry();

    CArena arena(g_MemoryLib.DefaultAllocator(), 4096);
    struct Case {
        bool withClass;
        uint32_t classId;
        bool created;
    };
    const Case cases[] = {
        {true, MakeClassCode("ETST"), true},
        {false, 0, false},                     // no "ClassId"
        {true, MakeClassCode("_ABS"), false},  // an abstract class
        {true, MakeClassCode("NONE"), false},  // an unknown class
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = BehaviorItem(c.withClass, c.classId);
        CBehavior* b = CreateBehaviorByClassId(arena, oxXMBNode::InitFromBuffer(image.data(), image.size()));
        EXPECT_EQ(b != nullptr, c.created) << std::hex << c.classId;
        if (!b) continue;
        EXPECT_EQ(b->classDesc, &concrete);
        EXPECT_EQ(CountedBehavior::constructed, 1);
        // Runs the destructor while the arena still holds the object. The memory itself goes back
        // only with the arena's Release, so the two steps can't be swapped.
        DestroyBehaviorByClassId(b);
        EXPECT_EQ(CountedBehavior::destroyed, 1);
    }
    arena.Release();
    g_BehaviorClasses.Free();
    g_BehaviorClasses = saved;
}

}  // namespace
}  // namespace zorva::test
