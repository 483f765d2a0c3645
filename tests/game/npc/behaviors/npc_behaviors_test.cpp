// The NPC behaviours on plain objects: the 29 state records of 'NPCB' and the module each runs, the end of a
// module state, the requests that switch states, the locomotion rows and the calculations on them, the
// configuration stack, the locomotion module's turns, braking and tiredness, the NPC's look request and the
// act reservations. The module behaviours that other work builds are recording stand-ins here.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/ai/brains/ai_brains.h"
#include "game/npc/base/npc.h"
#include "game/npc/base/npc_acting_reservations.h"
#include "game/npc/base/npc_human.h"
#include "game/npc/behaviors/npc_behavior.h"
#include "game/npc/behaviors/npc_standard_behavior.h"
#include "game/objects/actors/actor_facial.h"
#include "game/objects/registry/class_registry.h"
#include "tests/game/objects/objects_fixture.h"
#include "tests/support/creatures/creature_world.h"

namespace npc_behaviors_test {
namespace {

using zorva::test::ItemTree;

// Wraps the image as a node tree. InitFromBuffer takes a writable pointer, hence the const_cast.
// Each caller keeps the image in a named variable or in a member for as long as it uses the node,
// so do the same in new tests.
oxXMBNode Root(const std::vector<uint8_t>& image) {
    return oxXMBNode::InitFromBuffer(const_cast<uint8_t*>(image.data()), image.size());
}

// ---- Recording module behaviours

const CBehaviorStateRecord kModuleStates[2] = {{0, 0}, {0, 0}};

// One class description per module code. The descriptions differ only in their code and share
// kModuleStates, two records without any flag, so a recording module asks for no module of its
// own. A module points at the description, which therefore has to outlive it.
struct ModuleClass {
    explicit ModuleClass(const char* code)
        : desc{.code = MakeClassCode(code),
               .defaultStartState = 0,
               .stateCount = 2,
               .stateTable = kModuleStates} {}
    CBehaviorClassDesc desc;
};

// A module behaviour that records what it is handed and when it starts and ends.
class RecordingModule : public CBehavior, public INpcModuleBehavior {
  public:
    // The base runs first and finished is cleared after it. The tests end a module by writing
    // finished = 1 from outside, so without this reset a module entered again in the next loop
    // case would count as finished from its first frame.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override {
        ++begun;
        CBehavior::Begin(previous, startState, arguments);
        finished = 0;
    }
    void End(CBehavior* next) override {
        ++ended;
        CBehavior::End(next);
    }
    // Only the addresses and the number are kept. The tests pass the address of a local int as
    // combo and compare it again; nothing here reads through it.
    void TakeDodge(const void* c, int32_t k, CEntity* a) override {
        combo = c;
        kind = k;
        attacker = a;
    }
    void TakeKnockOut(const void* m) override { malus = m; }
    // The byte the projection states wait for. Unlike finished it is not reset in Begin, so once a
    // test has set it, it stays 1 for each later entry in the same test.
    uint8_t DoneByte() const override { return done; }
    int begun = 0, ended = 0;
    const void* combo = nullptr;
    int32_t kind = 0;
    CEntity* attacker = nullptr;
    const void* malus = nullptr;
    uint8_t done = 0;
};

// The NPC's components by (owner, tag).
using ModuleWorld = zorva::test::OwnerBehaviorWorld;

// A creature that translates the module codes as the Ratz does.
class FakeRatz : public CNpc {
  public:
    // Only NPSD is translated; each other code comes back unchanged. The result depends on the
    // behaviour that asks: with current equal to one of the four walk codes and secondMode on it
    // is RTOW, with secondMode off it is RTSD, and for any other current it is RTSD whatever
    // secondMode says.
    uint32_t TranslateBehaviorCode(uint32_t code, uint32_t current) const override {
        if (code == MakeClassCode("NPSD")) {
            for (const char* walk : {"RGOW", "RWJA", "RWRA", "RWSA"})
                if (current == MakeClassCode(walk))
                    return secondMode ? MakeClassCode("RTOW") : MakeClassCode("RTSD");
            return MakeClassCode("RTSD");
        }
        return code;
    }
    bool secondMode = true;
};

// Fixture with one plain NPC, one CNpcBehavior that runs on it and a recording module for each of
// the thirteen codes the state table names. A test switches states, marks a module finished or
// done by hand, ticks, and reads back the state and the running module. Nothing is created through
// a class registry, so the constructor does the wiring itself.
class NpcBehaviors : public zorva::test::ObjectModelTest {
  protected:
    // The behaviour world is a global pointer and has to be set before a state is entered, since
    // modules are looked up through it by owner and code. The 0.05 s frame time is what the timing
    // tests count in: 0.2 s are four frames.
    NpcBehaviors() {
        SetBehaviorWorld(&world);
        npc.classDesc = &CNpc::s_ClassDesc;
        behavior.classDesc = &CNpcBehavior::s_ClassDesc;
        behavior.owner = &npc;
        npc.runningBehavior = &behavior;
        for (const char* code : {"NPSD", "NPPR", "NPSS", "NPVC", "NPOD", "NPBO", "NPKO", "NPDO", "NPFA",
                                 "NPHF", "NPGA", "NPUW", "NPAA"})
            AddModule(npc, code);
        frameTime = 0.05f;
    }
    // The running module is dropped here because the members go in reverse order: the recorders
    // are destroyed before the behaviour that would still point at one. The two globals are
    // cleared so that the next test finds neither this world nor a ground ray left by this one.
    ~NpcBehaviors() override {
        behavior.SetSubBehavior(kNoClassCode, -1);
        SetBehaviorWorld(nullptr);
        g_NpcGroundRay = nullptr;
    }
    // The map and the module's classDesc hold raw pointers, so class and recorder are allocated
    // one by one: the vectors may grow without moving the objects. Adding a code that the owner
    // already has replaces the map entry, while the earlier recorder stays alive in the list.
    RecordingModule& AddModule(CNpc& owner, const char* code) {
        classes.emplace_back(std::make_unique<ModuleClass>(code));
        recorders.emplace_back(std::make_unique<RecordingModule>());
        RecordingModule& m = *recorders.back();
        m.classDesc = &classes.back()->desc;
        m.owner = &owner;
        world.modules[{&owner, MakeClassCode(code)}] = &m;
        return m;
    }
    // Finds modules of the fixture's own npc only, and gives null once a test has erased the
    // entry. The cast relies on each entry of the map being a RecordingModule or derived from it,
    // so a module of another type must not be entered under these keys.
    RecordingModule* Module(const char* code) {
        auto it = world.modules.find({&npc, MakeClassCode(code)});
        return it == world.modules.end() ? nullptr : static_cast<RecordingModule*>(it->second);
    }
    // The tick follows the raise at once, so that the situation is in force for the next request,
    // as it would be one frame later in the game.
    void Raise(int32_t situation) {
        npc.RaiseSituation(situation);
        npc.TickSituations(0.05f);
    }
    // Four letters and the terminator make the five characters. The text is returned as a
    // std::string, which copies it before the local buffer goes out of scope.
    std::string Code(const CBehavior* b) const {
        if (!b || !b->classDesc) return "none";
        char text[5];
        return ModuleCodeText(b->classDesc->code, text);
    }

    ModuleWorld world;
    CNpc npc;
    CNpcBehavior behavior;
    // Declared before the recorders and therefore destroyed after them, so a module's description
    // is still there while the module itself is torn down.
    std::vector<std::unique_ptr<ModuleClass>> classes;
    std::vector<std::unique_ptr<RecordingModule>> recorders;
};

// ---- The state records

TEST_F(NpcBehaviors, TheTwentyNineStateWordsNameTheirModules) {
    // The two halves of the 64-bit state word and the code it leads to. The index of a row is the
    // state number: row 10 holds 0x80000000 and 0x100000, which make 0x8000000000100000, and names
    // NPHF.
    struct Row {
        uint32_t high, low;
        const char* module;
    };
    const Row rows[kNpcBehaviorStateCount] = {
        {0, 0, "none"},
        {0x80000000, 0x400, "NPSD"},
        {0x80000000, 0x400400, "NPSD"},
        {0x80000000, 0x400400, "NPSD"},
        {0x80000000, 0x400400, "NPSD"},
        {0x80000000, 0x400400, "NPSD"},
        {0x80000000, 0x400400, "NPSD"},
        {0x80000000, 0x400400, "NPSD"},
        {0x80000000, 0x400000, "none"},
        {0x80000000, 0x400, "NPSD"},
        {0x80000000, 0x100000, "NPHF"},
        {0x80000000, 0x4000, "NPOD"},
        {0x80000000, 0x8000, "NPBO"},
        {0, 0, "none"},
        {0, 0, "none"},
        {0x80000000, 0x40000, "NPDO"},
        {0x80000000, 0x20000, "NPKO"},
        {0x80000000, 0x400, "NPSD"},
        {0x80000000, 0x800, "NPPR"},
        {0x80000000, 0x1000, "NPSS"},
        {0x80000000, 0x2000, "NPVC"},
        {0x80000000, 0x400, "NPSD"},
        {0, 0, "none"},
        {0x80000000, 0x400, "NPSD"},
        {0x80000000, 0x80000, "NPFA"},
        {0x80000000, 0x1000000, "NPGA"},
        {0x80000000, 0x2000000, "NPUW"},
        {0x80000000, 0x4000000, "NPAA"},
        {0, 0, "none"},
    };
    // An ASSERT, because the loop below indexes both tables up to this count; with a different
    // count the rows would no longer stand for the states they are compared with.
    ASSERT_EQ(CNpcBehavior::s_ClassDesc.stateCount, uint32_t(kNpcBehaviorStateCount));
    for (int32_t s = 0; s < kNpcBehaviorStateCount; ++s) {
        SCOPED_TRACE(s);
        const CBehaviorStateRecord* record = CNpcBehavior::s_ClassDesc.GetStateRecord(s);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->mask, 0u);
        // The high half is widened to 64 bits before the shift; shifting a 32-bit value by 32 is
        // undefined in C++.
        EXPECT_EQ(record->flags, (uint64_t{rows[s].high} << 32) | rows[s].low);
        char text[5];
        // The code is asked for by number alone. The behaviour has not entered any state in this
        // test, so the answer comes from the table and not from a running module.
        EXPECT_STREQ(ModuleCodeText(behavior.GetModuleCodeForState(s), text), rows[s].module);
    }
    // The entry animations: none in 0, 13 and 14, (1020, 0) in 8, the playing one elsewhere.
    EXPECT_EQ(kNpcBehaviorStates[0].value, -1);
    EXPECT_EQ(kNpcBehaviorStates[13].value, -1);
    EXPECT_EQ(kNpcBehaviorStates[14].value, -1);
    EXPECT_EQ(kNpcBehaviorStates[8].value, 1020);
    EXPECT_EQ(kNpcBehaviorStates[9].value, kKeepAnim);
    // State -1 means no state; the lookup answers it with the empty code instead of indexing the
    // table with it.
    EXPECT_EQ(behavior.GetModuleCodeForState(-1), kNoClassCode);
    // The first request bit in table order wins.
    EXPECT_EQ(ModuleCodeForFlags(0x4000000 | 0x400), MakeClassCode("NPSD"));
    // A word can have request bits set and still name no module. State 8 is such a case: its low
    // half is 0x400000 alone, which is why entering it drops the running module.
    EXPECT_EQ(ModuleCodeForFlags(0x400000 | 0x800000), kNoClassCode);
}

TEST_F(NpcBehaviors, EnteringAStateRunsItsModuleAndTheEmptyStatesDropIt) {
    for (int32_t empty : {0, 13, 14, 22, 28}) {
        SCOPED_TRACE(empty);
        // State 9 first, so that there is a module to drop. Without it a null subBehavior after
        // the empty state would prove nothing.
        behavior.SetState(9);
        ASSERT_EQ(Code(behavior.subBehavior), "NPSD");
        behavior.SetState(empty);
        EXPECT_EQ(behavior.subBehavior, nullptr);
        behavior.SetState(-1);
    }
    // A module that runs on keeps running into the next state that names it.
    behavior.SetState(9);
    RecordingModule* locomotion = Module("NPSD");
    // Taken as a starting count, since the loop above has begun the same module several times.
    // Going from 9 to 17 must leave it unchanged: both states name NPSD, so the module is neither
    // ended nor begun again.
    const int begun = locomotion->begun;
    behavior.SetState(17);
    EXPECT_EQ(behavior.subBehavior, locomotion);
    EXPECT_EQ(locomotion->begun, begun);
    behavior.SetState(8);
    EXPECT_EQ(behavior.subBehavior, nullptr);
}

// Two kinds of module state. 15, 24 and 27 save the state they were entered from in m_ReturnState,
// here 9; the other five save nothing. Both kinds end in state 0 in this fixture, so the saved
// value read just after the entry is what tells them apart, and the end must put it back to -1.
TEST_F(NpcBehaviors, AModuleStateReturnsOrResumesWhenItsModuleFinishes) {
    struct Case {
        int32_t state;
        bool returns;
    };
    for (const Case c : {Case{15, true}, Case{24, true}, Case{27, true}, Case{10, false}, Case{11, false},
                         Case{12, false}, Case{25, false}, Case{26, false}}) {
        SCOPED_TRACE(c.state);
        behavior.SetState(9);
        // Cleared just before the entry, so the value read after it was written by entering
        // c.state and not by an earlier case.
        behavior.m_ReturnState = -1;
        behavior.SetState(c.state);
        EXPECT_EQ(behavior.m_ReturnState, c.returns ? 9 : -1);
        behavior.TickModules();
        EXPECT_EQ(behavior.state, c.state) << "the module still runs";
        // The recorders do not finish by themselves. The tick before this line shows that the
        // state holds while the module runs, the tick after it that the finished flag alone ends
        // the state.
        behavior.subBehavior->finished = 1;
        behavior.TickModules();
        // A plain NPC behaviour's entry state is 0 whatever is asked.
        EXPECT_EQ(behavior.state, 0);
        EXPECT_EQ(behavior.m_ReturnState, -1);
        // Leaves the state, so the next case starts from none.
        behavior.SetState(-1);
    }
}

// A missing module is noticed at the update and not at the entry. State 10 then falls back to the
// entry state, as nothing it waits for can happen. State 15 is a return state: with its module
// gone and m_ReturnState at -1 it has nowhere to go back to and stays.
TEST_F(NpcBehaviors, AStateWhoseModuleIsMissingEndsAtItsFirstUpdate) {
    world.modules.erase({&npc, MakeClassCode("NPHF")});
    behavior.SetState(9);
    behavior.SetState(10);
    // Nothing changed at the entry: the locomotion module is dropped only when a state names none.
    EXPECT_EQ(Code(behavior.subBehavior), "NPSD");
    behavior.TickModules();
    EXPECT_EQ(behavior.state, 0);
    // A return state without its module and without a saved state stays.
    world.modules.erase({&npc, MakeClassCode("NPDO")});
    behavior.SetState(15);
    // The entry into 15 writes a return state, so it is cleared after SetState; clearing it
    // earlier would be overwritten.
    behavior.m_ReturnState = -1;
    behavior.TickModules();
    EXPECT_EQ(behavior.state, 15);
}

// These four reach the entry state at their first update. The second loop is the counterpart: 9,
// 13 and 14 stay where they are, 13 and 14 even without any module.
TEST_F(NpcBehaviors, TheStatesWithoutTheirRoutinesGoBackToTheEntryState) {
    for (int32_t s : {21, 22, 23, 28}) {
        SCOPED_TRACE(s);
        behavior.SetState(s);
        behavior.TickModules();
        EXPECT_EQ(behavior.state, 0);
    }
    // 9 runs its module by itself; 13 has nothing to do; 14 only keeps the NPC busy.
    for (int32_t s : {9, 13, 14}) {
        behavior.SetState(s);
        behavior.TickModules();
        EXPECT_EQ(behavior.state, s);
    }
}

// The module code of a state passes through the owner's TranslateBehaviorCode together with the
// code of the asking behaviour. State 1 names NPSD; asked by RGOW the Ratz gives RTOW, or RTSD
// with secondMode off, and asked by ATBB it gives RTSD in both modes.
TEST_F(NpcBehaviors, ARatzWalkingBehaviourRunsItsOwnLocomotionForStateOne) {
    FakeRatz ratz;
    ratz.classDesc = &CNpc::s_ClassDesc;
    RecordingModule& own = AddModule(ratz, "RTOW");
    RecordingModule& standard = AddModule(ratz, "RTSD");
    // A copy of the NPC behaviour's description keeps its state table, so state 1 still asks for
    // NPSD. Only the code changes, because that is what the translation looks at, and the parent
    // names the class it was copied from.
    CBehaviorClassDesc walkClass = CNpcBehavior::s_ClassDesc;
    walkClass.code = MakeClassCode("RGOW");
    walkClass.parent = &CNpcBehavior::s_ClassDesc;
    CNpcBehavior walk;
    walk.classDesc = &walkClass;
    walk.owner = &ratz;
    walk.SetState(1);
    EXPECT_EQ(walk.subBehavior, &own);
    // Leaves state 1 before the translation is changed, so that the next SetState(1) is a real
    // entry and looks its module up again.
    walk.SetState(-1);
    ratz.secondMode = false;
    walk.SetState(1);
    EXPECT_EQ(walk.subBehavior, &standard);
    // The module is given up before the behaviour is handed another class description; the same is
    // done at the end, before the local behaviour and the local Ratz go.
    walk.SetSubBehavior(kNoClassCode, -1);
    // Any other behaviour code gets the standard one.
    CBehaviorClassDesc guardClass = walkClass;
    guardClass.code = MakeClassCode("ATBB");
    ratz.secondMode = true;
    walk.classDesc = &guardClass;
    walk.SetState(-1);
    walk.SetState(1);
    EXPECT_EQ(walk.subBehavior, &standard);
    walk.SetSubBehavior(kNoClassCode, -1);
}

// ---- Requests

TEST_F(NpcBehaviors, RequestsAreIgnoredWhileTheNpcIsBusyProjectedOrBreaking) {
    // Each of the three situations blocks all three requests on its own. A blocked request still
    // returns 1, so the return value does not tell whether the state was switched; the state does.
    for (int32_t busy : {71, 12, 18}) {
        SCOPED_TRACE(busy);
        behavior.SetState(9);
        Raise(busy);
        CMsgNpcHideAndFlee flee;
        CMsgNpcUnblockWay unblock;
        CMsgEBRO obstacle;
        // Set to a value the handler does not use, so that the 0 read below must have been written
        // by the refusal.
        obstacle.answer = 7;
        EXPECT_EQ(behavior.OnMsgNpcHideAndFlee(nullptr, flee), 1);
        EXPECT_EQ(behavior.OnMsgNpcUnblockWay(nullptr, unblock), 1);
        EXPECT_EQ(behavior.OnMsgEBRO(nullptr, obstacle), 1);
        EXPECT_EQ(obstacle.answer, 0);
        EXPECT_EQ(behavior.state, 9);
        npc.ClearSituations();
    }
    // With nothing raised the obstacle request is taken: it returns 0, answers 1 and enters state
    // 12.
    CMsgEBRO obstacle;
    EXPECT_EQ(behavior.OnMsgEBRO(nullptr, obstacle), 0);
    EXPECT_EQ(obstacle.answer, 1);
    EXPECT_EQ(behavior.state, 12);
    // The running reaction keeps 71 raised: the next request waits.
    CMsgNpcHideAndFlee flee;
    EXPECT_EQ(behavior.OnMsgNpcHideAndFlee(nullptr, flee), 1);
    EXPECT_EQ(behavior.state, 12);
    // Free to react, hiding and unblocking switch to their states with their modules.
    behavior.SetState(9);
    // Cleared after state 12 has been left, so that what the reaction raised is gone as well.
    // Otherwise the request below would be refused like the one before.
    npc.ClearSituations();
    EXPECT_EQ(behavior.OnMsgNpcHideAndFlee(nullptr, flee), 1);
    EXPECT_EQ(behavior.state, 10);
    EXPECT_EQ(Code(behavior.subBehavior), "NPHF");
    behavior.SetState(9);
    npc.ClearSituations();
    CMsgNpcUnblockWay unblock;
    EXPECT_EQ(behavior.OnMsgNpcUnblockWay(nullptr, unblock), 1);
    EXPECT_EQ(behavior.state, 26);
    EXPECT_EQ(Code(behavior.subBehavior), "NPUW");
}

// The second dodge arrives while state 15 runs. It passes through state 0, which names no module
// and so drops NPDO, and then enters 15 again. That is why previousState and m_ReturnState read 0
// and no longer 9, and why the module begins once more instead of running on.
TEST_F(NpcBehaviors, ASecondDodgeReentersTheDodgeFromTheEntryState) {
    behavior.SetState(9);
    CMsgNpcDodge dodge;
    int combo = 0;
    dodge.combo = &combo;
    dodge.kind = 3;
    EXPECT_EQ(behavior.OnMsgNpcDodge(nullptr, dodge), 0);
    EXPECT_EQ(behavior.state, 15);
    EXPECT_EQ(behavior.m_ReturnState, 9);
    RecordingModule* module = Module("NPDO");
    EXPECT_EQ(module->combo, &combo);
    EXPECT_EQ(module->kind, 3);
    const int begun = module->begun;
    behavior.OnMsgNpcDodge(nullptr, dodge);
    EXPECT_EQ(behavior.state, 15);
    EXPECT_EQ(behavior.previousState, 0);
    EXPECT_EQ(behavior.m_ReturnState, 0);
    EXPECT_EQ(module->begun, begun + 1) << "the module restarts";
    // Without the module nothing changes.
    world.modules.erase({&npc, MakeClassCode("NPDO")});
    behavior.SetState(9);
    EXPECT_EQ(behavior.OnMsgNpcDodge(nullptr, dodge), 0);
    EXPECT_EQ(behavior.state, 9);
}

// A taken knock-out returns 0, one refused under situation 12 returns 1. The second one restarts
// the state by way of -1, where the dodge goes by way of 0; previousState shows the difference.
TEST_F(NpcBehaviors, AKnockOutUnderBreakingIsOnlyHandledAndASecondOnePassesMinusOne) {
    behavior.SetState(9);
    Raise(12);
    CMsgNpcKnockOut knock;
    int malus = 0;
    knock.malus = &malus;
    // Kept by the behaviour for later: m_KnockOutDuration is how long the recovery in state 17
    // lasts after the module of state 16 has finished.
    knock.knockOutDuration = 2.5f;
    EXPECT_EQ(behavior.OnMsgNpcKnockOut(nullptr, knock), 1);
    EXPECT_EQ(behavior.state, 9);
    npc.ClearSituations();
    EXPECT_EQ(behavior.OnMsgNpcKnockOut(nullptr, knock), 0);
    EXPECT_EQ(behavior.state, 16);
    EXPECT_EQ(Module("NPKO")->malus, &malus);
    EXPECT_FLOAT_EQ(behavior.m_KnockOutDuration, 2.5f);
    behavior.OnMsgNpcKnockOut(nullptr, knock);
    EXPECT_EQ(behavior.state, 16);
    EXPECT_EQ(behavior.previousState, -1);
    // Projected (25) or recovering (26): refused.
    for (int32_t s : {25, 26}) {
        behavior.SetState(9);
        Raise(s);
        behavior.OnMsgNpcKnockOut(nullptr, knock);
        EXPECT_EQ(behavior.state, 9) << s;
        npc.ClearSituations();
    }
}

TEST_F(NpcBehaviors, AScriptedActionGroundsBothFramesWithTwoMetreRaysOnLayerSeven) {
    struct Ray {
        Vec4 from;
        float length;
        uint32_t layer;
    };
    // Static, because the callback below captures nothing and must still reach the list. A static
    // also outlives the test body, hence the clear before use.
    static std::vector<Ray> rays;
    rays.clear();
    g_NpcGroundRay = [](const Vec4& from, float length, uint32_t layer, Vec4& hit) {
        rays.push_back({from, length, layer});
        if (from.x > 5.0f) return false;  // the end frame is over a hole
        hit = {from.x, 0.25f, from.z, 1.0f};
        return true;
    };
    // Two frames that differ only in x. The start at x = 1 is answered with ground at 0.25, and
    // its height drops from 1.5 to that. The end at x = 6 gets no hit and must keep its own height
    // of 1.5.
    CMsgEUPA use;
    use.transforms[0] = kMat44Identity;
    use.transforms[0].r[3] = {1, 1.5f, 2, 1};
    use.transforms[1] = kMat44Identity;
    use.transforms[1].r[3] = {6, 1.5f, 2, 1};
    use.word = 0x42;
    EXPECT_EQ(behavior.OnMsgEUPA(&npc, use), 1);
    ASSERT_EQ(rays.size(), 2u);
    for (const Ray& r : rays) {
        EXPECT_FLOAT_EQ(r.length, 2.0f);
        EXPECT_EQ(r.layer, 7u);
    }
    EXPECT_FLOAT_EQ(behavior.m_ActionStart.r[3].y, 0.25f);
    EXPECT_FLOAT_EQ(behavior.m_ActionEnd.r[3].y, 1.5f);
    EXPECT_EQ(behavior.m_ActionFlags, 0x42u);
    // The sender is the first argument of the handler, not a field of the message; it is kept for
    // the action that state 21 stands for.
    EXPECT_EQ(behavior.m_ActionSender, &npc);
    EXPECT_EQ(behavior.state, 21);
}

TEST_F(NpcBehaviors, TheComboStackNeverHoldsMoreThanEight) {
    class ComboBehavior : public CNpcBehavior {
      public:
        // A non-null list is what makes a behaviour take a place on the NPC's combo stack at
        // Begin; the tests do not look into it, so any address will do.
        const void* GetComboList() const override { return this; }
    };
    std::vector<std::unique_ptr<ComboBehavior>> many(10);
    // Ten behaviours begin on the same NPC, two more than the stack has places. The last two begin
    // all the same but are not entered.
    for (auto& b : many) {
        b = std::make_unique<ComboBehavior>();
        b->classDesc = &CNpcBehavior::s_ClassDesc;
        b->owner = &npc;
        int32_t start = -1, arguments[2] = {-1, -1};
        b->Begin(nullptr, start, arguments);
    }
    EXPECT_EQ(npc.comboCount, 8);
    // The fourth of the ten, which is among the eight that got a place. Ending it has to take out
    // that very entry and close the gap: the loop then checks the seven remaining places one by
    // one.
    many[3]->End(nullptr);
    EXPECT_EQ(npc.comboCount, 7);
    for (int32_t i = 0; i < npc.comboCount; ++i)
        EXPECT_NE(npc.comboStack[i].behavior, many[3].get());
}

// With nothing raised the level is 15. Situation 12 gives 4, 29 gives 6, and the nine in the first
// loop give 2. The four in the second loop are the direct neighbours of those nine, 28 beside 27
// or 69 beside 68, and must leave the level at 15, so a widened range shows up here.
TEST_F(NpcBehaviors, TheReactionLevelFollowsTheSituationsInOrder) {
    EXPECT_EQ(behavior.GetReactionLevel(), 15);
    Raise(12);
    EXPECT_EQ(behavior.GetReactionLevel(), 4);
    npc.ClearSituations();
    Raise(29);
    EXPECT_EQ(behavior.GetReactionLevel(), 6);
    npc.ClearSituations();
    for (int32_t s : {71, 25, 26, 27, 30, 31, 67, 68, 77}) {
        Raise(s);
        EXPECT_EQ(behavior.GetReactionLevel(), 2) << s;
        npc.ClearSituations();
    }
    for (int32_t s : {28, 32, 69, 76}) {
        Raise(s);
        EXPECT_EQ(behavior.GetReactionLevel(), 15) << s;
        npc.ClearSituations();
    }
}

TEST_F(NpcBehaviors, AGenericActAlreadyHeldChangesNothingAndAnotherEntersTwentyFive) {
    class ActingModule : public RecordingModule {
      public:
        const void* HeldActing() const override { return acting; }
        int32_t HeldActingKind() const override { return kind; }
        const void* acting = nullptr;
        // Hides the member of the same name in RecordingModule. HeldActingKind returns this one,
        // while TakeDodge would still write the other.
        int32_t kind = 0;
    };
    ActingModule module;
    ModuleClass actingClass("NPGA");
    module.classDesc = &actingClass.desc;
    module.owner = &npc;
    // Takes the place of the fixture's NPGA recorder in the map. The behaviour runs NPSD in state
    // 9, so for the answers below it must ask the NPC's NPGA component and not the module that is
    // running.
    world.modules[{&npc, MakeClassCode("NPGA")}] = &module;
    int act = 0;
    module.acting = &act;
    module.kind = 1;
    behavior.SetState(9);
    CMsgNpcGenericActing request;
    request.acting = &act;
    request.flags = 0x1;
    EXPECT_EQ(behavior.OnMsgNpcGenericActing(nullptr, request), 1);
    EXPECT_EQ(behavior.state, 9) << "the act it holds, of kind 1";
    // The same act is still held, but as kind 2. Only kind 1 counts as already done, so the
    // request now enters state 25, with the same return value of 1 as before.
    module.kind = 2;
    EXPECT_EQ(behavior.OnMsgNpcGenericActing(nullptr, request), 1);
    EXPECT_EQ(behavior.state, 25);
    // Without flag bit 0x1 the state stays.
    behavior.SetState(9);
    request.flags = 0;
    EXPECT_EQ(behavior.OnMsgNpcGenericActing(nullptr, request), 1);
    EXPECT_EQ(behavior.state, 9);
    // The acting module is a local of this test and is destroyed before the fixture's destructor
    // runs, so the behaviour must not keep pointing at it.
    behavior.SetSubBehavior(kNoClassCode, -1);
}

// The return value tells the two outcomes apart: 0 when the door is taken on in state 11, 1 when
// situation 71 keeps the NPC in state 9.
TEST_F(NpcBehaviors, ADoorRequestOpensTheDoorInStateElevenUnlessBusy) {
    behavior.SetState(9);
    CMsgEOPD door;
    EXPECT_EQ(behavior.OnMsgEOPD(&npc, door), 0);
    EXPECT_EQ(behavior.state, 11);
    EXPECT_EQ(Code(behavior.subBehavior), "NPOD");
    behavior.SetState(9);
    Raise(71);
    EXPECT_EQ(behavior.OnMsgEOPD(&npc, door), 1);
    EXPECT_EQ(behavior.state, 9);
}

TEST_F(NpcBehaviors, ABehaviourWhoseModuleRecordFindsNoMemoryLoadsWithoutItAndSaysSo) {
    const std::vector<uint8_t> image = ItemTree(
        R"({"name": "MoveData", "type": "M", "children": [{"name": "AccurateMove", "type": "BOOL", "value": true}]})");
    // Loaded without an owner; the owner is set only further down, before Begin. Load therefore
    // has to work from the node tree alone.
    CNpcBehavior loaded;
    loaded.classDesc = &CNpcBehavior::s_ClassDesc;
    loaded.Load(nullptr, Root(image));  // no bank: no arena to take the record from
    // Only the module record is lost. The move data is a plain member, so the value from the tree
    // is read, and keys that are absent keep their defaults: falling back allowed, and a speed of
    // -1 for not set.
    EXPECT_EQ(loaded.m_Modules, nullptr);
    EXPECT_EQ(loaded.m_MoveData.m_AccurateMove, 1);
    EXPECT_EQ(loaded.m_MoveData.m_CanFallBack, 1);
    EXPECT_FLOAT_EQ(loaded.m_MoveData.m_FallBackSpeed, -1.0f);
    // Searches all the collected texts for the one message, since loading may write others before
    // or after it.
    bool told = false;
    for (const std::string& t : sink.texts)
        told |= t.find("no bank memory for its module settings") != std::string::npos;
    EXPECT_TRUE(told);
    // It still runs: its blocks in force are the NPC's.
    loaded.owner = &npc;
    int32_t start = -1, arguments[2] = {-1, -1};
    loaded.Begin(nullptr, start, arguments);
    loaded.SetState(9);
    loaded.TickModules();
    EXPECT_EQ(loaded.state, 9);
    // The local behaviour gives its module up while both still exist.
    loaded.SetSubBehavior(kNoClassCode, -1);
}

// The chain runs 16 to 17 when the module of 16 finishes, and 18 to 19 to 0 on the done bytes of
// NPPR and NPSS. The finished flag and the done byte are separate signals: 16 listens to the
// first, 18 and 19 to the second.
TEST_F(NpcBehaviors, TheKnockOutAndProjectionStatesChainToTheirNextStates) {
    behavior.SetState(16);
    behavior.TickModules();
    EXPECT_EQ(behavior.state, 16) << "knocked out while the module runs";
    behavior.subBehavior->finished = 1;
    behavior.TickModules();
    EXPECT_EQ(behavior.state, 17);
    behavior.SetState(18);
    behavior.TickModules();
    EXPECT_EQ(behavior.state, 18);
    Module("NPPR")->done = 1;
    behavior.TickModules();
    EXPECT_EQ(behavior.state, 19);
    // Done is set on NPPR only, so this tick shows that 19 waits for its own module and does not
    // take over the byte that ended 18.
    behavior.TickModules();
    EXPECT_EQ(behavior.state, 19);
    Module("NPSS")->done = 1;
    behavior.TickModules();
    EXPECT_EQ(behavior.state, 0);
    // Caught: it waits while its module runs, finished or not, and resumes when it does not.
    behavior.SetState(20);
    behavior.subBehavior->finished = 1;
    behavior.TickModules();
    EXPECT_EQ(behavior.state, 20);
    // Taking the module away is what ends state 20. The finished flag set before it had no effect,
    // unlike in state 16.
    behavior.SetSubBehavior(kNoClassCode, -1);
    behavior.TickModules();
    EXPECT_EQ(behavior.state, 0);
    // Without their modules: 16 and 18 resume at once.
    world.modules.erase({&npc, MakeClassCode("NPKO")});
    world.modules.erase({&npc, MakeClassCode("NPPR")});
    for (int32_t s : {16, 18}) {
        behavior.SetState(s);
        behavior.TickModules();
        EXPECT_EQ(behavior.state, 0) << s;
    }
}

// A face that keeps the mood it was given.
class MoodFace : public CActorFacialComponent {
  public:
    void Init(CActorEntity&) override {}
    void Update(CActorEntity&, bool, bool) override {}
    void Reset() override {}
    void Term() override {}
    const void* FindTrack(const char*) const override { return nullptr; }
    bool PlayTrack(const char*) override { return false; }
    void StopTrack() override {}
    const char* CurrentTrackName() const override { return nullptr; }
    bool PlayFacialAnimByPath(const char*, float, float) override { return false; }
    // The one call that leaves a trace. The other overrides answer as an idle face would: no
    // track, nothing playing, no animation started.
    void SetMood(int32_t index) override { mood = index; }
    bool SetMoodByName(const char*) override { return false; }
    int32_t Mood() const override { return mood; }
    bool MoodStarted() const override { return true; }
    bool IsPlaying() const override { return false; }
    void SelectEyeBones(bool) override {}
    // Starts at -1, which differs from the mood the test gives, so a face that was not told
    // anything is recognisable.
    int32_t mood = -1;
};

// ---- Locomotion rows and their calculations

// Steps read without a bank come from the plain heap; a row in a test keeps its own.
CNpcLocomotionConfig WithSteps(std::initializer_list<std::pair<int32_t, std::vector<float>>> dirs,
                               std::vector<std::vector<CNpcStep>>& store) {
    // Each direction gets one inner vector in store, in the order of the list, over all calls with
    // the same store. The row only points at it. When store grows the inner vectors are moved, but
    // their buffers stay where they are, so rows built earlier remain valid as long as store
    // lives.
    CNpcLocomotionConfig row;
    for (const auto& [dir, speeds] : dirs) {
        store.emplace_back();
        for (float s : speeds)
            store.back().push_back({s, 0.0f, 0.0f});
        // The pointer is taken after all speeds have been pushed, because each push_back may still
        // move the buffer.
        row.m_Directions[dir].m_Steps = store.back().data();
        row.m_Directions[dir].count = row.m_Directions[dir].capacity = int32_t(speeds.size());
    }
    return row;
}

class LocomotionRows : public zorva::test::ObjectModelTest {
  protected:
    // Reads a row from the text of its child nodes, without a bank. The image stays in the fixture
    // for the whole test. The check is an EXPECT because an ASSERT cannot be used in a function
    // that returns a value.
    CNpcLocomotionConfig Row(const std::string& fields) {
        images.push_back(ItemTree(fields));
        CNpcLocomotionConfig row;
        EXPECT_TRUE(row.Read(nullptr, Root(images.back())));
        return row;
    }
    std::vector<std::vector<uint8_t>> images;
};

TEST_F(LocomotionRows, AnEmptyRowReadsTheDefaultsAndInitTurnsItsAnglesToRadiansOnce) {
    CNpcLocomotionConfig row = Row("");
    EXPECT_EQ(row.m_ConfigId, 0);
    EXPECT_EQ(row.m_FacialFxMood, 666);
    EXPECT_FLOAT_EQ(row.m_SmallTurnAngle, 10.0f);
    EXPECT_FLOAT_EQ(row.m_BigTurnAngle, 90.0f);
    EXPECT_FLOAT_EQ(row.m_LinearAccel, 8.0f);
    EXPECT_FLOAT_EQ(row.m_LinearDecel, 8.0f);
    EXPECT_FLOAT_EQ(row.m_ToStand, 0.15f);
    EXPECT_FLOAT_EQ(row.m_ToWalk, 0.15f);
    EXPECT_FLOAT_EQ(row.m_ToTurn, 0.05f);
    EXPECT_EQ(row.m_Tired.m_IsEnabled, 0);
    EXPECT_FLOAT_EQ(row.m_Tired.m_MaxDuration, 10.0f);
    EXPECT_FLOAT_EQ(row.m_Directions[kDirBack].m_MinSpeedFactor, 0.5f);
    EXPECT_FLOAT_EQ(row.m_Angular, 300.0f);
    // Before Init the angular values are in degrees, afterwards in radians: 300 degrees a second
    // become 300 x 0.0174533 = 5.236. A row without steps in any other direction also counts as
    // front only.
    row.Init(nullptr);
    EXPECT_NEAR(row.m_Angular, 5.23599f, 1e-4f);
    EXPECT_NEAR(row.m_AngularAccel, 5.23599f, 1e-4f);
    EXPECT_NEAR(row.m_AngularDecel, 5.23599f, 1e-4f);
    EXPECT_EQ(row.m_OnlyFront, 1);
}

TEST_F(LocomotionRows, TheRowsKeysAreReadFromTheirChildNodes) {
    CNpcLocomotionConfig row = Row(
        R"({"name": "ConfigID", "type": "SINT32", "value": 6}, {"name": "FacialFxMood", "type": "SINT32", "value": 3},
           {"name": "Velocity", "type": "V", "children": [{"name": "LinearAccel", "type": "FLOAT", "value": 2.5},
                                                         {"name": "Angular", "type": "FLOAT", "value": 90}]},
           {"name": "Tired", "type": "T", "children": [{"name": "IsEnabled", "type": "BOOL", "value": true},
                                                      {"name": "MaxDuration", "type": "FLOAT", "value": 7}]})");
    EXPECT_EQ(row.m_ConfigId, 6);
    EXPECT_EQ(row.m_FacialFxMood, 3);
    EXPECT_FLOAT_EQ(row.m_LinearAccel, 2.5f);
    // LinearAccel was given and LinearDecel in the same group was not: a missing key keeps its
    // default even when its group is present.
    EXPECT_FLOAT_EQ(row.m_LinearDecel, 8.0f);
    EXPECT_EQ(row.m_Tired.m_IsEnabled, 1);
    EXPECT_FLOAT_EQ(row.m_Tired.m_MaxDuration, 7.0f);
    row.Init(nullptr);
    EXPECT_NEAR(row.m_Angular, 1.5708f, 1e-4f);
    // One step going up is not the front's only; steps of the front alone are.
    std::vector<std::vector<CNpcStep>> store;
    // A single step in one more direction is enough to turn m_OnlyFront off; the number of steps
    // in front does not matter, as the row below with two of them shows.
    CNpcLocomotionConfig up = WithSteps({{kDirFront, {1.0f}}, {kDirUp, {1.0f}}}, store);
    up.Init(nullptr);
    EXPECT_EQ(up.m_OnlyFront, 0);
    CNpcLocomotionConfig front = WithSteps({{kDirFront, {1.0f, 2.0f}}}, store);
    front.Init(nullptr);
    EXPECT_EQ(front.m_OnlyFront, 1);
}

TEST_F(LocomotionRows, TheDirectionBlendFoldsMissingDiagonalsIntoTheCardinals) {
    std::vector<std::vector<CNpcStep>> store;
    const CNpcLocomotionConfig withDiagonal =
        WithSteps({{kDirFront, {1.4f}}, {kDirFrontRight, {1.4f}}}, store);
    const CNpcLocomotionConfig without = WithSteps({{kDirFront, {1.4f}}, {kDirRight, {1.4f}}}, store);
    const Mat44 frame = kMat44Identity;  // forward +z
    // Weights first, then the directions they belong to. The numbers go round the circle from the
    // front to the right: 0 front, 1 front-right, 2 right, 4 back, 6 left; 8 and 9 stand for up
    // and down.
    struct Case {
        const CNpcLocomotionConfig* row;
        Vec4 direction;
        float wA, wB, wV;
        int32_t dirA, dirB, dirV;
    };
    const float s = std::sqrt(0.5f);
    // The bisector of front and front-right: local -x is the right.
    const Vec4 bisector = {-std::sin(0.3926991f), 0, std::cos(0.3926991f), 0};
    // On the bisector front and front-right get 0.5 each. Without steps for front-right its half
    // is shared between its two neighbours, 0.25 to the front and 0.25 to the right, which gives
    // 0.75 and 0.25. At 45 degrees up the vertical takes 0.7071 and the level part keeps 1 -
    // 0.7071 = 0.2929. A level direction still names 8 as its vertical, with weight 0.
    const Case cases[] = {
        {&withDiagonal, {0, 0, 1, 0}, 1, 0, 0, 0, 1, 8},
        {&without, {0, 0, 1, 0}, 1, 0, 0, 0, 2, 8},
        {&without, bisector, 0.75f, 0.25f, 0, 0, 2, 8},
        {&withDiagonal, {0, s, s, 0}, 0.2929f, 0, 0.7071f, 0, 1, 8},
        {&withDiagonal, {0, -s, s, 0}, 0.2929f, 0, 0.7071f, 0, 1, 9},
        // Exactly on the right and the left axes: the missing diagonal after each folds into the next axis.
        {&without, {-1, 0, 0, 0}, 1, 0, 0, 2, 4, 8},
        {&without, {1, 0, 0, 0}, 1, 0, 0, 6, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.direction.x << " " << c.direction.y << " " << c.direction.z);
        CNpcDirectionBlend b;
        c.row->ComputeDirectionBlend(c.direction, frame, b);
        EXPECT_NEAR(b.m_WeightA, c.wA, 1e-3f);
        EXPECT_NEAR(b.m_WeightB, c.wB, 1e-3f);
        EXPECT_NEAR(b.m_WeightVertical, c.wV, 1e-3f);
        EXPECT_EQ(b.m_DirA, c.dirA);
        EXPECT_EQ(b.m_DirB, c.dirB);
        EXPECT_EQ(b.m_DirVertical, c.dirV);
    }
    // An asymmetric clip set: only the right has steps, so moving towards local -x reads its speed.
    const CNpcLocomotionConfig rightOnly = WithSteps({{kDirRight, {2.0f}}}, store);
    // The last argument is the place in the step table, 1.0 for the last step. Towards +x there
    // are no steps to read, which gives a speed of 0 and not that of the other side.
    EXPECT_FLOAT_EQ(rightOnly.BlendedSpeedAt({-1, 0, 0, 0}, frame, 1.0f), 2.0f);
    EXPECT_FLOAT_EQ(rightOnly.BlendedSpeedAt({1, 0, 0, 0}, frame, 1.0f), 0.0f);
}

TEST_F(LocomotionRows, TheStepTablesGivePlacesValuesAndACircularFootPhase) {
    std::vector<std::vector<CNpcStep>> store;
    CNpcLocomotionConfig row =
        WithSteps({{kDirFront, {1.4f, 3.5f}}, {kDirFrontRight, {1.0f, 2.0f, 4.0f}}}, store);
    // A place runs from 0 at the first step to 1 at the last, with equal shares between steps. In
    // front 2.45 lies halfway from 1.4 to 3.5, so 0.5. For the speeds 1, 2 and 4, 3.0 is halfway
    // in the second of two intervals: (1 + 0.5) / 2 = 0.75. Speeds outside the table are held at
    // its ends.
    EXPECT_FLOAT_EQ(row.StepPositionForSpeed(kDirFront, 0.5f), 0.0f);
    EXPECT_FLOAT_EQ(row.StepPositionForSpeed(kDirFront, 2.45f), 0.5f);
    EXPECT_FLOAT_EQ(row.StepPositionForSpeed(kDirFront, 9.0f), 1.0f);
    EXPECT_FLOAT_EQ(row.StepPositionForSpeed(kDirFrontRight, 3.0f), 0.75f);
    // A direction without steps gives place 1.0 for a speed, while reading a value from it gives
    // 0.
    EXPECT_FLOAT_EQ(row.StepPositionForSpeed(kDirBack, 3.0f), 1.0f);
    // The way back: place 0.25 of two intervals is 0.5 of the first one, halfway from 1.0 to 2.0.
    // The last argument picks the field of the step, 0 being its speed.
    EXPECT_FLOAT_EQ(row.StepValueAt(kDirFrontRight, 0.25f, 0), 1.5f);
    EXPECT_FLOAT_EQ(row.StepValueAt(kDirBack, 0.25f, 0), 0.0f);
    // Phases 0.9 and 0.1 half and half meet at 0.0, not at 0.5.
    store[0][0].m_EnterWalkRatio = store[0][1].m_EnterWalkRatio = 0.9f;
    for (CNpcStep& step : store[1])
        step.m_EnterWalkRatio = 0.1f;
    const Vec4 between = {-std::sin(0.3926991f), 0, std::cos(0.3926991f), 0};
    CNpcDirectionBlend b;
    row.ComputeDirectionBlend(between, kMat44Identity, b);
    // The phase below is only meaningful if both directions count equally, so the weights are made
    // sure of first.
    ASSERT_NEAR(b.m_WeightB, 0.5f, 1e-3f);
    const float phase = row.BlendedFootPhase(between, kMat44Identity, 0.5f);
    // On a circle 0.0 and 1.0 are the same place, and rounding may leave the result on either
    // side.
    EXPECT_TRUE(phase < 1e-3f || phase > 1.0f - 1e-3f) << phase;
}

TEST_F(LocomotionRows, TheMoveStateLandsOnANearTargetAndNeverExceedsTheLimit) {
    CNpcMoveState move;
    const Vec4 front = {0, 0, 1, 0};
    // The change wanted is smaller than one step, 0.3 against 8 x 0.05 = 0.4, so the velocity must
    // land on the target instead of passing it and swinging back.
    UpdateMoveState(move, {0, 0, 0.3f, 0}, front, 8.0f, 8.0f, 2.0f, false, 0.05f);  // a step is 0.4
    EXPECT_FLOAT_EQ(move.m_Velocity.z, 0.3f);
    EXPECT_FLOAT_EQ(move.m_Speed, 0.3f);
    // Asked for 5 m/s with a limit of 2: the speed climbs by 0.4 a frame from 0.3 and is checked
    // after each frame, so that it may not even pass the limit for a moment.
    for (int i = 0; i < 40; ++i) {
        UpdateMoveState(move, {0, 0, 5.0f, 0}, front, 8.0f, 8.0f, 2.0f, false, 0.05f);
        EXPECT_LE(move.m_Speed, 2.0f);
    }
    EXPECT_FLOAT_EQ(move.m_Speed, 2.0f);
    // Slowing down uses the deceleration; a soft start begins at half the rate.
    UpdateMoveState(move, {0, 0, 0, 0}, front, 8.0f, 2.0f, 2.0f, false, 0.1f);
    EXPECT_NEAR(move.m_Speed, 1.8f, 1e-5f);
    CNpcMoveState soft;
    UpdateMoveState(soft, {0, 0, 5.0f, 0}, front, 8.0f, 8.0f, 9.0f, true, 0.1f);
    EXPECT_NEAR(soft.m_Speed, 0.4f, 1e-5f);
    // A step of 80 far exceeds the 1.8 m/s left, and the speed stops at exactly 0. A zero velocity
    // has no direction to normalise, so the direction passed as third argument is used.
    UpdateMoveState(move, {0, 0, 0, 0}, front, 8.0f, 80.0f, 2.0f, false, 1.0f);
    EXPECT_EQ(move.m_Speed, 0.0f);
    EXPECT_FLOAT_EQ(move.m_Direction.z, 1.0f) << "the fallback direction";
}

TEST_F(LocomotionRows, ASecondInitConvertsNothingAgain) {
    CNpcLocomotionConfig row = Row(R"({"name": "ConfigID", "type": "SINT32", "value": 1})");
    // With ConfigID 1 the first Init turns id 1001 into 2001, and FindAnim looks for the converted
    // one. The second Init must leave both the ids and the angles: converting 5.236 once more
    // would give 0.0914.
    CAnimRef walk;
    walk.ids[0] = 1001;
    walk.ids[1] = 0;
    row.m_Anims = &walk;
    row.animCount = 1;
    row.Init(nullptr);
    row.Init(nullptr);
    EXPECT_NEAR(row.m_Angular, 5.23599f, 1e-4f);
    EXPECT_EQ(walk.ids[0], 2001);
    EXPECT_EQ(row.FindAnim(2001), &walk);
}

TEST_F(LocomotionRows, WeightsLostToADirectionWithoutStepsAreSharedOutAgain) {
    std::vector<std::vector<CNpcStep>> store;
    CNpcLocomotionConfig row = WithSteps({{kDirFront, {1.4f}}}, store);
    CNpcMoveState move;
    move.m_Speed = 1.4f;
    const float s = std::sqrt(0.5f);
    move.m_Direction = {0, s, s, 0};  // 45 degrees up: "Dir_Up" has no steps
    // The direction blend gives the front 0.2929 and up 0.7071. Up has no steps and so no child to
    // carry its weight; the remainder is scaled so that the front's first step ends at 1.0, not at
    // 0.2929.
    float weights[kMaxBlendChildren] = {};
    ASSERT_EQ(ComputeWalkBlendWeights(row, move, kMat44Identity, 2, weights), 2);
    EXPECT_NEAR(weights[0], 1.0f, 1e-5f);
}

// ---- The locomotion module

const CBehaviorStateRecord kNoStates[1] = {{0, 0}};

// Adds the locomotion module itself to the NPC of the base fixture, with three configurations that
// have steps in front at 1.4 and 3.5 m/s. The tests mostly call its single steps by hand and set
// its fields directly, so each one looks at one calculation at a time.
class Locomotion : public NpcBehaviors {
  protected:
    Locomotion() {
        standard.classDesc = &CNpcStandardBehavior::s_ClassDesc;
        standard.owner = &npc;
        npc.worldMatrix = kMat44Identity;
        npc.worldMatrix.r[3] = {0, 0, 0, 1};
        rows.resize(3);
        // Deliberately not in order: configuration 6 is the second row and 1 the third, so a
        // lookup that took the id for an index would fetch the wrong row.
        const int32_t ids[3] = {0, 6, 1};
        for (int32_t i = 0; i < 3; ++i) {
            rows[i].m_ConfigId = ids[i];
            // Growing this list moves the inner vectors but not their buffers, so the pointers
            // taken from earlier ones hold. The tests write to steps to change what the rows read.
            steps.push_back({{1.4f, 0, 0}, {3.5f, 0, 0}});
            rows[i].m_Directions[kDirFront].m_Steps = steps.back().data();
            rows[i].m_Directions[kDirFront].count = 2;
        }
        // The set points straight at the fixture's vector, so a test can change a row in place.
        // The vector must not grow any more from here on.
        standard.m_ConfigSet.m_Configs = rows.data();
        standard.m_ConfigSet.count = standard.m_ConfigSet.capacity = 3;
    }
    // The NPC belongs to the base fixture and outlives the rows and the module, and its stack
    // holds pointers to both. It is emptied here, while they still exist.
    ~Locomotion() override {
        standard.m_ConfigSet.Release();
        npc.configStack = CNpcConfigStack{};
    }
    // Begin takes the start state by reference and may replace the -1 with its own, which is then
    // entered. It also makes the module the owner of the NPC's configuration stack and pushes
    // configuration 0, which the tests below rely on.
    void Start() {
        int32_t state = -1, arguments[2] = {-1, -1};
        standard.Begin(nullptr, state, arguments);
        standard.SetState(state);
    }
    CNpcStandardBehavior standard;
    std::vector<CNpcLocomotionConfig> rows;
    std::vector<std::vector<CNpcStep>> steps;
};

TEST_F(Locomotion, TheConfigurationStackHoldsEightAndWrapsItsHandles) {
    Start();
    CNpcConfigStack& stack = npc.configStack;
    ASSERT_EQ(stack.owner, &standard);
    ASSERT_EQ(stack.count, 1);
    EXPECT_EQ(stack.Top(), &rows[0]);
    EXPECT_EQ(PushConfig(stack, 5), -1) << "no row carries 5";
    std::vector<int32_t> handles;
    // Seven pushes on top of the one from Start fill the eight places. A ninth gets -1 and changes
    // nothing. Handles count up from 0, so Start's push holds 0 and these hold 1 to 7.
    for (int i = 0; i < 7; ++i)
        handles.push_back(PushConfig(stack, 1));
    EXPECT_EQ(stack.count, 8);
    EXPECT_EQ(PushConfig(stack, 1), -1);
    EXPECT_EQ(stack.count, 8);
    EXPECT_FALSE(stack.HasWoundedConfig());
    // The handle after 0x7FFFFFFF is 0, skipping any live one.
    PopConfig(stack, handles[0]);
    stack.nextHandle = 0x7FFFFFFF;
    // Configuration 6 is the one that counts as wounded; 0 and 1 do not, as the check before
    // showed. Popping its handle turns the answer back.
    EXPECT_EQ(PushConfig(stack, 6), 0x7FFFFFFF);
    EXPECT_TRUE(stack.HasWoundedConfig());
    PopConfig(stack, handles[1]);
    EXPECT_EQ(PushConfig(stack, 1), 1) << "0 is live (the first push), 1 is next";
    PopConfig(stack, 0x7FFFFFFF);
    EXPECT_FALSE(stack.HasWoundedConfig());
    // -1 is what a failed push returned, so popping it has to be harmless: the count stays at 7.
    PopConfig(stack, -1);
    EXPECT_EQ(stack.count, 7);
    // Giving the stack up clears it; taking it again pushes configuration 0.
    SetOwner(stack, nullptr);
    EXPECT_EQ(stack.count, 0);
    EXPECT_EQ(PushConfig(stack, 0), -1) << "no owner";
    SetOwner(stack, &standard);
    EXPECT_EQ(stack.count, 1);
    EXPECT_EQ(stack.Top()->m_ConfigId, 0);
}

TEST_F(Locomotion, StartSetsTheMoodOfTheConfigurationAndStands) {
    MoodFace face;
    npc.facialFx = &face;
    // Set before Start, because the mood is taken from the row when the configuration is pushed.
    rows[0].m_FacialFxMood = 3;
    Start();
    EXPECT_EQ(standard.state, CNpcStandardBehavior::kStand);
    EXPECT_EQ(npc.moods.moods[0], 3);
    EXPECT_TRUE(sink.texts.size() > 0);
    bool told = false;
    for (const std::string& t : sink.texts)
        told |= t.find("config 0 pushed (handle 0), mood 3") != std::string::npos;
    EXPECT_TRUE(told);
    // Stop gives the stack up.
    standard.End(nullptr);
    EXPECT_EQ(npc.configStack.owner, nullptr);
    EXPECT_EQ(face.mood, 3);
    // The face is a local of this test, while the NPC lives on into the fixture's destructor.
    npc.facialFx = nullptr;
}

TEST_F(Locomotion, TirednessOffKeepsTheSpeedFactorAndFatigueStopsAtItsMaximum) {
    Start();
    standard.m_TirednessOn = 0;
    standard.SetState(CNpcStandardBehavior::kMove);
    // 400 frames are 20 s, twice the maximum duration of 10, so a factor still at exactly 1 cannot
    // come from too short a run.
    for (int i = 0; i < 400; ++i)
        standard.UpdateTiredness();
    EXPECT_EQ(standard.m_SpeedFactor, 1.0f);
    EXPECT_EQ(standard.m_Fatigue, 0.0f);
    rows[0].m_Tired.m_IsEnabled = 1;
    // The row was changed in place; the module takes its tiredness switch over when the
    // configuration is evaluated again.
    standard.ReevaluateConfig();
    standard.m_Move.m_Speed = 3.5f;  // running: fatigue grows at 1 a second
    for (int i = 0; i < 400; ++i)
        standard.UpdateTiredness();
    // At 1 a second the 20 s would give 20, but fatigue stops at MaxDuration, 10. Resting later
    // for 200 frames, again 10 s, brings it down to exactly 0 and the speed factor back to exactly
    // 1.
    EXPECT_FLOAT_EQ(standard.m_Fatigue, 10.0f);
    EXPECT_NEAR(standard.m_SpeedFactor, 0.7f, 1e-6f);
    EXPECT_FLOAT_EQ(standard.m_TiredTimer, 5.0f);
    // Rest takes at most "MaxDuration" seconds: standing it falls by 1 a second.
    standard.SetState(CNpcStandardBehavior::kStand);
    for (int i = 0; i < 200; ++i)
        standard.UpdateTiredness();
    EXPECT_EQ(standard.m_Fatigue, 0.0f);
    EXPECT_EQ(standard.m_SpeedFactor, 1.0f);
}

TEST_F(Locomotion, AWalkBlendWithTheStandChildAtHalfTheSlowestSpeedGivesItHalf) {
    rows[0].m_UseStandAnimInXas = 1;
    CNpcMoveState move;
    // Half of the slowest step's 1.4 m/s. Child 0 is the stand, children 1 and 2 are the two
    // steps: the nearer the speed is to 0, the more the stand gets, here 1 - 0.7 / 1.4 = 0.5.
    move.m_Speed = 0.7f;
    move.m_Direction = {0, 0, 1, 0};
    float weights[kMaxBlendChildren] = {};
    ASSERT_EQ(ComputeWalkBlendWeights(rows[0], move, kMat44Identity, 3, weights), 3);
    EXPECT_FLOAT_EQ(weights[0], 0.5f);
    EXPECT_FLOAT_EQ(weights[1], 0.5f);  // the slowest step's full weight, halved
    EXPECT_FLOAT_EQ(weights[2], 0.0f);
    // Without the stand child the weights add up to one.
    rows[0].m_UseStandAnimInXas = 0;
    // Halfway between 1.4 and 3.5, so the two steps share evenly. The children are now numbered
    // from the first step, as there is no stand in front of them.
    move.m_Speed = 2.45f;
    ComputeWalkBlendWeights(rows[0], move, kMat44Identity, 2, weights);
    EXPECT_FLOAT_EQ(weights[0], 0.5f);
    EXPECT_FLOAT_EQ(weights[1], 0.5f);
    // A node of fewer than two children is not touched.
    EXPECT_EQ(ComputeWalkBlendWeights(rows[0], move, kMat44Identity, 1, weights), 0);
}

TEST_F(Locomotion, ABlendNodeOfMoreThanThirtyTwoChildrenWeighsTheFirstThirtyTwoAndSaysSoOnce) {
    CNpcMoveState move;
    move.m_Speed = 1.4f;
    float weights[kMaxBlendChildren] = {};
    // The array holds kMaxBlendChildren places, so the node's 40 children must be cut to that
    // number before anything is written. The call is made twice to show that the message is not
    // repeated each frame.
    EXPECT_EQ(ComputeWalkBlendWeights(rows[0], move, kMat44Identity, 40, weights), kMaxBlendChildren);
    EXPECT_EQ(ComputeWalkBlendWeights(rows[0], move, kMat44Identity, 40, weights), kMaxBlendChildren);
    int told = 0;
    for (const std::string& t : sink.texts)
        told += t.find("a blend node of 40 children") != std::string::npos;
    EXPECT_EQ(told, 1);
    EXPECT_FLOAT_EQ(weights[0], 1.0f);
}

TEST_F(Locomotion, TheTurnBlendWeighsTheBigTurnBetweenTheTwoAngles) {
    float w[2];
    // 0.1 rad is 5.7 degrees, below the small angle of 10, so the big turn weighs nothing. At 50
    // degrees it is (50 - 10) / (90 - 10) = 0.5. The sign is only the side: -3 rad counts as 172
    // degrees and gives the full weight.
    ComputeTurnBlendWeights(rows[0], 0.1f, w);
    EXPECT_FLOAT_EQ(w[1], 0.0f);
    ComputeTurnBlendWeights(rows[0], 50.0f * 0.0174533f, w);
    EXPECT_NEAR(w[1], 0.5f, 1e-4f);
    ComputeTurnBlendWeights(rows[0], -3.0f, w);
    EXPECT_FLOAT_EQ(w[1], 1.0f);
    // With both angles equal there is no span to divide by; the big turn then gets 0, even at 57
    // degrees.
    rows[0].m_BigTurnAngle = rows[0].m_SmallTurnAngle;
    ComputeTurnBlendWeights(rows[0], 1.0f, w);
    EXPECT_FLOAT_EQ(w[1], 0.0f);
}

TEST_F(Locomotion, AStandingNpcTurnsSmallWithoutAStateChangeAndEntersTheTurnFromTwelveDegrees) {
    // Two turn animations make turns possible.
    CAnimRef turnSide, turnOther;
    turnSide.ids[0] = 1004;
    turnOther.ids[0] = 1005;
    turnSide.ids[1] = turnOther.ids[1] = 0;
    // A copy, so the ids have to be filled in before this line. The list is handed to the module
    // before Start, which works out from it whether turns are possible.
    CAnimRef both[2] = {turnSide, turnOther};
    standard.anims.refs = both;
    standard.anims.count = 2;
    Start();
    ASSERT_EQ(standard.m_HasTurnAnims, 1);
    standard.moveTarget.active = 1;
    frameTime = 0.6f;  // past the stand's minimum duration, standing still as asked
    standard.FollowMoveRequest({0, 0, 1, 0}, {0, 0, 1, 0}, 0.0f);
    standard.Manage();
    frameTime = 0.05f;
    struct Case {
        float degrees;
        int32_t state;
    };
    // One case on each side of the small turn angle of 10 degrees. In both the request alone
    // leaves the state as it is; only StandStep decides.
    for (const Case c :
         {Case{7.0f, CNpcStandardBehavior::kStand}, Case{12.0f, CNpcStandardBehavior::kTurn}}) {
        SCOPED_TRACE(c.degrees);
        const float a = c.degrees * 0.0174533f;
        standard.FollowMoveRequest({0, 0, 1, 0}, {-std::sin(a), 0, std::cos(a), 0}, 0.0f);
        standard.m_FaceDirection = {-std::sin(a), 0, std::cos(a), 0};
        EXPECT_EQ(standard.state, CNpcStandardBehavior::kStand);
        standard.StandStep();
        EXPECT_EQ(standard.state, c.state);
        standard.SetState(CNpcStandardBehavior::kStand);
        // Puts the new stand past its minimum duration, so that the next case is decided by its
        // angle and not by the time.
        standard.stateTime = 1.0f;
    }
    // The list points at a local array and must be emptied before that goes out of scope.
    standard.anims = CActorAnimList();
}

TEST_F(Locomotion, ArrivalBrakesFromTwiceTheStopRadiusPlusAMetreAndStandsWithinIt) {
    Start();
    standard.SetState(CNpcStandardBehavior::kMove);
    // 5 m still to go with a stop radius of 0.5 m. Braking therefore begins at 2 x 0.5 + 1 = 2 m:
    // at 5 m the speed is kept, at 1.9 m it falls, and at 0.45 m, within the radius, he stands.
    standard.moveTarget = {1, 1, 5.0f, 0.5f, {0, 0, 5, 1}};
    standard.m_Move.m_Speed = 2.0f;
    standard.m_Request.m_Speed = 2.0f;
    standard.m_Request.m_Velocity = {0, 0, 2, 0};
    standard.MoveStep();
    EXPECT_FLOAT_EQ(standard.m_Move.m_Speed, 2.0f) << "no braking 5 m off";
    standard.moveTarget.distance = 1.9f;
    standard.m_Move.m_Speed = 2.0f;
    standard.MoveStep();
    EXPECT_LT(standard.m_Move.m_Speed, 2.0f);
    // The speed used for the blend stays at 0.5 m/s or more while he still moves, though the real
    // speed may fall lower.
    EXPECT_GE(standard.m_BlendMove.m_Speed, 0.5f);
    EXPECT_EQ(standard.state, CNpcStandardBehavior::kMove);
    standard.moveTarget.distance = 0.45f;
    standard.MoveStep();
    EXPECT_EQ(standard.state, CNpcStandardBehavior::kStand);
    EXPECT_EQ(standard.m_Move.m_Speed, 0.0f);
    // On the target itself (0 m to go) it stands too.
    standard.SetState(CNpcStandardBehavior::kMove);
    standard.m_Move.m_Speed = standard.m_Request.m_Speed = 2.0f;
    standard.moveTarget.distance = 0.0f;
    standard.MoveStep();
    EXPECT_EQ(standard.state, CNpcStandardBehavior::kStand);
    EXPECT_EQ(standard.m_Move.m_Speed, 0.0f);
    // Arrival never hurries him past the speed his behaviour asks: a walk slowed to 0.7 m/s keeps it 1.2 m
    // before the end. Standing 1.2 m before it, asked to walk, he sets off towards it.
    struct Case {
        float speed, asked, low, high;
    };
    // Both cases are inside the braking distance. The first must neither brake nor speed up; the
    // second starts from rest and must gain some speed in one frame, without passing 1.2 m/s.
    const Case cases[] = {{0.7f, 0.7f, 0.7f, 0.7f}, {0.0f, 2.0f, 0.01f, 1.2f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        standard.SetState(CNpcStandardBehavior::kMove);
        standard.m_Move.m_Speed = c.speed;
        standard.m_Request.m_Speed = c.asked;
        standard.moveTarget.distance = 1.2f;
        standard.MoveStep();
        EXPECT_EQ(standard.state, CNpcStandardBehavior::kMove);
        EXPECT_GE(standard.m_Move.m_Speed, c.low);
        EXPECT_LE(standard.m_Move.m_Speed, c.high);
    }
    // The smallest braking deceleration is 0.5 m/s²: a speed already at its goal does not move.
    EXPECT_FLOAT_EQ(CNpcStandardBehavior::kMinBrakingDeceleration, 0.5f);
    // From 2 m/s down to 1 m/s over 1.5 m: (2 x 2 - 1 x 1) / (2 x 1.5) = 1 m/s², above the minimum
    // and so used as it is.
    EXPECT_FLOAT_EQ(CNpcStandardBehavior::BrakingDeceleration(2.0f, 1.0f, 1.5f), 1.0f);
}

TEST_F(Locomotion, TheWalkFootPhaseReadsTheSpeedAsAPlace) {
    Start();
    // The first row's two steps, which the module reads through its pointer. Speed 0.5 is taken as
    // place 0.5 between them: 0.2 + 0.5 x (0.6 - 0.2) = 0.4, and not as a speed to be looked up
    // between 1.4 and 3.5.
    steps[0][0].m_EnterWalkRatio = 0.2f;
    steps[0][1].m_EnterWalkRatio = 0.6f;
    standard.m_Move.m_Direction = {0, 0, 1, 0};
    standard.m_Move.m_Speed = 0.5f;
    EXPECT_NEAR(standard.WalkFootPhase(), 0.4f, 1e-5f);
    // Every speed of 1 m/s or more reads the last step's ratio.
    standard.m_Move.m_Speed = 1.4f;
    EXPECT_NEAR(standard.WalkFootPhase(), 0.6f, 1e-5f);
}

TEST_F(Locomotion, TheDominantBlendChildChangesAtMostOnceAQuarterSecond) {
    Start();
    standard.playingCode = CNpcStandardBehavior::kAnimTurnSide;
    standard.m_TurnAngle = 0.1f;  // the small turn's child
    standard.UpdateDirectionalBlend();
    ASSERT_EQ(standard.m_BlendCount, 2);
    EXPECT_EQ(standard.m_BlendChild, 0);
    standard.m_TurnAngle = 3.0f;  // the big turn's child leads at once, but the first stays for 0.25 s
    // Five frames of 0.05 s are just 0.25 s, not more, so the small turn's child has to stay
    // through all of them although the big turn already has the weight.
    for (int i = 0; i < 5; ++i) {
        standard.UpdateDirectionalBlend();
        EXPECT_EQ(standard.m_BlendChild, 0) << i;
    }
    // Past 0.25 s (frames of 0.05 s) it changes.
    standard.UpdateDirectionalBlend();
    // A second further update keeps the check clear of how the summed 0.05 s steps round at the
    // limit of 0.25 s.
    standard.UpdateDirectionalBlend();
    EXPECT_EQ(standard.m_BlendChild, 1);
    EXPECT_FLOAT_EQ(standard.m_BlendWeights[1], 1.0f);
    standard.m_TurnAngle = 0.1f;
    standard.UpdateDirectionalBlend();
    EXPECT_EQ(standard.m_BlendChild, 1) << "not again within a quarter second";
    // Another animation weighs nothing.
    standard.playingCode = CNpcStandardBehavior::kAnimStand;
    standard.UpdateDirectionalBlend();
    EXPECT_EQ(standard.m_BlendCount, 0);
}

TEST_F(Locomotion, ATurnWithoutATurnAnimationEndsOnceTheNpcFacesItsWay) {
    Start();
    // A target 30 degrees off: a turn is wanted though the configuration has no turn animation.
    standard.moveTarget.active = 1;
    const float a = 30.0f * 0.0174533f;
    const Vec4 face = {-std::sin(a), 0, std::cos(a), 0};
    standard.FollowMoveRequest({0, 0, 1, 0}, face, 0.0f);
    standard.stateTime = 1.0f;
    // No animation is playing. With an empty animation list the turn state cannot start one, which
    // is the situation this test is about.
    standard.playingCode = -1;
    standard.StandStep();
    ASSERT_EQ(standard.state, CNpcStandardBehavior::kTurn);
    // The stand animation loops and has no end to wait for. If the turn state waited for its
    // animation alone, it would stay here for good.
    standard.playingCode = CNpcStandardBehavior::kAnimStand;  // what the layer kept
    standard.playingOnce = false;
    standard.TurnStep();
    EXPECT_EQ(standard.state, CNpcStandardBehavior::kTurn) << "not faced yet";
    // Turned (the body's world matrix), the state ends instead of waiting for an animation that never ends.
    npc.worldMatrix.r[2] = face;
    npc.worldMatrix.r[0] = {std::cos(a), 0, std::sin(a), 0};
    standard.TurnStep();
    EXPECT_EQ(standard.state, CNpcStandardBehavior::kStand);
}

TEST_F(Locomotion, TheSidesOfTheFaceDirectionGiveTheirSectorsAndTheirTurnAnimations) {
    CAnimRef turns[2];
    turns[0].ids[0] = 1004;
    turns[1].ids[0] = 1005;
    for (CAnimRef& t : turns) {
        t.ids[1] = 0;
        t.anmFlags = 1;  // played once
        t.length = 0.2f;
    }
    standard.anims.refs = turns;
    standard.anims.count = 2;
    Start();
    // The face direction off by 90 degrees to the right (local -x) and to the left; within 60 degrees the
    // front.
    struct Case {
        Vec4 face;
        int32_t sector;
        int64_t turn;
    };
    // 90 degrees to either side gives sector 3 with animation 1004 or sector 4 with 1005. The
    // third case is 30 degrees off, inside the front cone: sector 1, with no turn to play, so the
    // rest of the loop is skipped for it.
    for (const Case c :
         {Case{{-1, 0, 0, 0}, 3, 1004}, Case{{1, 0, 0, 0}, 4, 1005}, Case{{-0.5f, 0, 0.866f, 0}, 1, 0}}) {
        standard.m_FaceDirection = c.face;
        standard.ClassifyDirection();
        EXPECT_EQ(standard.m_DirectionSector, c.sector) << c.face.x;
        if (c.sector == 1) continue;
        standard.SetState(CNpcStandardBehavior::kTurn);
        EXPECT_EQ(standard.playingCode, c.turn);
        // The turn animation plays once, 0.2 s: the turn ends with it (the NPC has no body to turn).
        auto frame = [&] {
            standard.FollowMoveRequest({0, 0, 1, 0}, c.face, 0.0f);
            standard.Manage();
        };
        // Three frames are 0.15 s, short of the animation's 0.2 s, so the turn still runs. Three
        // more make 0.3 s and it has ended.
        for (int i = 0; i < 3; ++i)
            frame();
        EXPECT_EQ(standard.state, CNpcStandardBehavior::kTurn);
        for (int i = 0; i < 3; ++i)
            frame();
        EXPECT_EQ(standard.state, CNpcStandardBehavior::kStand) << c.face.x;
    }
    standard.anims = CActorAnimList();
}

TEST_F(Locomotion, TheTurnAngleIsTheAngleBetweenDirectionsOfAnyLength) {
    Start();
    // Not of unit length, and at 45 degrees. If the length were not divided out, the angle would
    // be wrong. The sign is part of the contract too: positive towards local -x, which is the
    // right.
    standard.m_FaceDirection = {2, 0, 2, 0};
    EXPECT_NEAR(std::fabs(standard.TurnAngleToFace()), 0.7853982f, 1e-4f);
    EXPECT_LT(standard.TurnAngleToFace(), 0.0f) << "towards +x is negative";
    standard.m_FaceDirection = {-3, 0, 0, 0};
    EXPECT_NEAR(standard.TurnAngleToFace(), 1.5707963f, 1e-4f);
}

TEST_F(Locomotion, AWalkBlendWritesNoWeightPastTheNodesChildren) {
    CNpcMoveState move;
    move.m_Speed = 1.4f;
    float weights[kMaxBlendChildren] = {};
    // A marker just behind the two children of the node. It must survive the call, since a real
    // node of two children has no third place.
    weights[2] = 7.0f;
    ComputeWalkBlendWeights(rows[0], move, kMat44Identity, 2, weights);
    EXPECT_EQ(weights[2], 7.0f);
}

// ---- Looking and acting

TEST_F(NpcBehaviors, ALookIsTakenByAnEqualOrHigherPriorityAndGivenBackOnlySo) {
    npc.SetTargetPoint(4, 0.2f, {1, 0, 0, 1});
    // Priority 3 against the 4 that holds the look: neither point nor priority changes. The next
    // call has an equal priority and replaces the point.
    npc.SetTargetPoint(3, 0.5f, {2, 0, 0, 1});
    EXPECT_EQ(npc.lookPriority, 4);
    EXPECT_FLOAT_EQ(npc.lookPoint.x, 1.0f);
    npc.SetTargetPoint(4, 0.5f, {3, 0, 0, 1});
    EXPECT_FLOAT_EQ(npc.lookPoint.x, 3.0f);
    EXPECT_EQ(npc.lookAtRequests[CNpc::kLookAtSlot].hasTarget, 1);
    // Giving back follows the same rule as taking: 3 is too low to end a look of priority 4, while
    // 6 ends it and also clears the request in the look-at slot.
    npc.ReleaseLook(3);
    EXPECT_EQ(npc.lookActive, 1);
    npc.ReleaseLook(6);
    EXPECT_EQ(npc.lookActive, 0);
    EXPECT_EQ(npc.lookPriority, 0);
    EXPECT_EQ(npc.lookAtRequests[CNpc::kLookAtSlot].hasTarget, 0);
    // A character target: parameter 0.2 whatever is given.
    CNpc other;
    other.classDesc = &CNpc::s_ClassDesc;
    npc.SetTargetEntity(&other, 2, 0.9f);
    EXPECT_FLOAT_EQ(npc.lookParameter, 0.2f);
    // A null target is ignored even with the highest priority of the test, so the look at the
    // other character keeps its priority of 2.
    npc.SetTargetEntity(nullptr, 9, 0.9f);
    EXPECT_EQ(npc.lookPriority, 2);
}

TEST_F(NpcBehaviors, TheLookTurnsTheFaceDirectionAndAPriorityFiveLookEndsWithTheFacesTrack) {
    npc.SetTargetPoint(5, 0.2f, {-4, 0, 0, 1});
    npc.UpdateLookAround(0.05f);
    // No face: nothing plays, so the look of priority 5 ends at once, leaving the face direction as set.
    EXPECT_EQ(npc.lookActive, 0);
    // The same point with priority 4, which does not hang on a facial track, so the look lasts and
    // sets the face direction. That is a unit vector: 4 m towards -x becomes -1.
    npc.SetTargetPoint(4, 0.2f, {-4, 0, 0, 1});
    npc.UpdateLookAround(0.05f);
    EXPECT_EQ(npc.lookActive, 1);
    EXPECT_FLOAT_EQ(npc.wantedFaceDirection.x, -1.0f);
    EXPECT_FLOAT_EQ(npc.wantedFaceDirection.z, 0.0f);
}

TEST_F(NpcBehaviors, AnActLooksForItsDurationOnlyWhenTheRunningBehaviourAllowsIt) {
    // A static hook, set for this test and put back to null at its end. The checks between are all
    // EXPECTs, so a failing one does not keep the last line from running.
    CNpc::s_AllowedActingParts = &NpcAllowedActingParts;
    ActingDesc look;
    const Vec4 point = {3, 1, 4, 1};
    ActingDesc::SetLook(look, true, false, &point, nullptr, 1.0f);
    // Merged into the pending act, not started. UpdateActing moves it over to the current one when
    // the running behaviour allows its parts, and until then it waits there with its flags intact.
    ActingDesc::Merge(npc.acting.pending, look);
    // With no NPC behaviour running no part is allowed.
    npc.runningBehavior = nullptr;
    npc.UpdateActing(0.1f);
    EXPECT_EQ(npc.lookActive, 0);
    EXPECT_NE(npc.acting.pending.flags, 0u);
    npc.runningBehavior = &behavior;
    behavior.SetState(9);
    npc.UpdateActing(0.1f);
    EXPECT_EQ(npc.acting.pending.flags, 0u);
    EXPECT_EQ(npc.acting.current.flags, ActingDesc::kLook);
    EXPECT_EQ(npc.lookActive, 1);
    EXPECT_EQ(npc.lookPriority, 1);
    EXPECT_FLOAT_EQ(npc.lookPoint.x, 3.0f);
    npc.TickSituations(0.1f);
    EXPECT_TRUE(npc.IsSituationOn(CNpc::kSituationActing, 0.0f));
    // The update that started the act counts 0.1 s of it already, so eight more reach 0.9 s. The
    // two after them go to 1.1 s, clear of how the 0.1 s steps add up around 1.0.
    for (int i = 0; i < 8; ++i)
        npc.UpdateActing(0.1f);
    EXPECT_EQ(npc.lookActive, 1) << "0.9 s of its 1 s";
    npc.UpdateActing(0.1f);
    npc.UpdateActing(0.1f);
    EXPECT_EQ(npc.lookActive, 0);
    EXPECT_EQ(npc.acting.current.flags, 0u);
    // The situation follows the act only at the next tick, both when it begins and when it ends,
    // hence a tick before each check.
    npc.TickSituations(0.1f);
    EXPECT_FALSE(npc.IsSituationOn(CNpc::kSituationActing, 0.0f));
    CNpc::s_AllowedActingParts = nullptr;
}

TEST(NpcAngles, AWrappedYawStaysOnTheCircleForNegativeTurns) {
    // Covers several turns in one call and the edge of the range: -100 needs sixteen turns added
    // to become 0.53, and a full turn of 6.2831853 has to come out below itself.
    for (float a : {-0.1f, -7.0f, -100.0f, 0.0f, 6.2831853f, 13.0f}) {
        const float w = WrapAngle16(a);
        EXPECT_GE(w, 0.0f) << a;
        EXPECT_LT(w, 6.2831853f) << a;
        EXPECT_NEAR(std::cos(w), std::cos(a), 1e-3f) << a;
    }
}

TEST(NpcActing, TheSixtyFifthReservationTakesOverTheOneThatRanLongest) {
    CActingReservations table;
    table.Init();
    // Made at full size at once, because the table's entries keep pointers to the definitions; a
    // vector that grew would move them.
    std::vector<CActingDefinition> definitions(65);
    for (uint32_t i = 0; i < 65; ++i) {
        definitions[i].key[0] = i + 1;
        definitions[i].duration = 100.0f;
        definitions[i].participants = 1;
    }
    for (int32_t i = 0; i < 64; ++i) {
        table.Reserve(nullptr, definitions[i], 0x1);
        // Entry 17 is given the longest run, somewhere in the middle, so that neither the first
        // nor the last place is picked by chance. The line counts on the reservations filling the
        // empty table in order.
        table.entries[i].elapsed = i == 17 ? 50.0f : 1.0f;
    }
    CActingReservations::Entry& taken = table.Reserve(nullptr, definitions[64], 0x1);
    EXPECT_EQ(&taken, &table.entries[17]);
    EXPECT_EQ(taken.definition, &definitions[64]);
    EXPECT_EQ(taken.elapsed, 0.0f);
    // An entry goes when its duration has run out.
    table.Tick(100.0f);
    EXPECT_EQ(table.Find(definitions[0]), nullptr);
}

TEST(NpcActing, AnotherNpcJoinsAFreePlaceAndTheSameOneOnlyWhenTheDefinitionAllowsIt) {
    CActingReservations table;
    table.Init();
    CActingDefinition one;
    one.key[0] = 9;
    one.duration = 5.0f;
    one.participants = 1;
    CNpc a, b;
    CActingReservations::Entry& first = table.Reserve(&a, one, 0x1 | 0x2);
    EXPECT_EQ(first.leader, &a);
    EXPECT_EQ(first.participants[0], &a);
    // The definition has one place, and the first NPC has it. The second is refused for lack of
    // room; the first itself is refused because the mode is still 0.
    EXPECT_FALSE(table.CanJoin(first, &b, 0x1));
    EXPECT_FALSE(table.CanJoin(first, &a, 0x2));
    // Changed in the definition after the reservation. The entry refers to the definition and does
    // not hold a copy of its settings, so the new mode counts at once.
    one.mode = 1;
    EXPECT_TRUE(table.CanJoin(first, &a, 0x2));
    table.Forget(&a);
    EXPECT_TRUE(table.CanJoin(first, &b, 0x1 | 0x2));
}

// ---- Investigation and fall back

class NpcInvestigation : public NpcBehaviors {
  protected:
    // The memories of stimuli come from a global pool, which must exist before the first stimulus
    // is remembered. The blocks stand in for the settings a loaded NPC would have, and only the
    // one for hearing is defined to begin with.
    NpcInvestigation() {
        g_NpcStimulusMemoryPool.Create(16);
        blocks = std::make_unique<CNpcModules>();
        npc.modules = blocks.get();
        Hearing(0, 1.5f, 10.0f);
    }
    // The memory is emptied and the pointer to the blocks cleared while both still exist: the NPC
    // belongs to the base fixture and outlives this one's members.
    ~NpcInvestigation() override {
        npc.stimulusMemory[0].Clear();
        npc.modules = nullptr;
    }
    // Redefines the hearing block in place, so a test can call it again for each case. A block
    // counts only in the state kDefined; the others here are left out of use.
    CNpcStimuliInspectionModule& Hearing(uint32_t flags, float speed, float maximum) {
        CNpcStimuliInspectionModule& block = blocks->m_AudioStimuliInspection;
        block.m_State = CNpcModule::kDefined;
        block.m_Flags = flags;
        block.m_SpeedToReach = speed;
        block.m_MaximumDuration = maximum;
        return block;
    }
    // A stimulus on the x axis, x metres from the NPC at the origin. The sense decides which block
    // answers it: 1 is hearing, 2 is smell, 0 is neither of those.
    static CAiGoal Sound(float x, float intensity, int32_t sense = 1) {
        CAiGoal goal;
        goal.kind = sense;
        goal.position = {x, 0, 0, 1};
        goal.intensity = intensity;
        return goal;
    }
    std::unique_ptr<CNpcModules> blocks;
};

TEST_F(NpcInvestigation, TheInspectionFlagsChooseTheFirstStepAndFlagsZeroEndsAtOnce) {
    struct Case {
        uint32_t flags;
        int32_t step;
    };
    // The lowest of the bits 0x1, 0x2 and 0x4 picks the first step: 0x6 has two of them and starts
    // with 4, the step of 0x2. Without any of the three, as with 0x8 or 0, the investigation goes
    // straight to its end in state 6.
    for (const Case c : {Case{0x1, 3}, Case{0x2, 4}, Case{0x4, 5}, Case{0x6, 4}, Case{0x8, 6}, Case{0, 6}}) {
        SCOPED_TRACE(c.flags);
        behavior.SetState(9);
        Hearing(c.flags, 1.5f, 10.0f);
        const CAiGoal sound = Sound(4.0f, 1.0f);
        behavior.OnStimulus(&sound);
        ASSERT_EQ(behavior.state, 2);
        EXPECT_EQ(behavior.m_InvestigationReturnState, 9);
        behavior.TickModules();
        EXPECT_EQ(behavior.state, c.step);
        if (c.step == 6) {
            // The next frame resumes the entry state (0 for a plain NPC behaviour) and marks the stimulus.
            behavior.TickModules();
            EXPECT_EQ(behavior.state, 0);
            EXPECT_EQ(behavior.m_InvestigationReturnState, -1);
            EXPECT_TRUE(behavior.m_Stimulus.flags & CAiGoal::kMarked);
        }
        behavior.SetState(-1);
        // The investigated sound is remembered. Emptying the memory keeps it from bearing on the
        // same sound in the next case.
        npc.stimulusMemory[0].Clear();
    }
}

TEST_F(NpcInvestigation, GoingToTheStimulusWalksThereAtItsSpeedAndEndsWhenReached) {
    Hearing(0x2, 1.5f, 10.0f);
    behavior.SetState(9);
    const CAiGoal sound = Sound(4.0f, 1.0f);
    behavior.OnStimulus(&sound);
    behavior.TickModules();
    ASSERT_EQ(behavior.state, 4);
    behavior.TickModules();
    EXPECT_FLOAT_EQ(npc.wantedSpeed, 1.5f);
    EXPECT_NEAR(npc.wantedMoveDirection.x, 1.0f, 1e-5f);
    EXPECT_EQ(behavior.state, 4) << "still 4 m to go";
    // Moved by hand to 0.1 m before the sound, as no physics walks him there. It takes two ticks
    // to end the walk: the first finds the destination reached, the second acts on it.
    npc.worldMatrix.r[3] = {3.9f, 0, 0, 1};
    behavior.TickModules();  // the drive marks the order reached
    behavior.TickModules();
    EXPECT_EQ(behavior.state, 6);
    EXPECT_FLOAT_EQ(npc.wantedSpeed, 0.0f) << "leaving the walk stops him";
    // What was investigated is remembered for 10 s.
    ASSERT_NE(npc.stimulusMemory[0].Find(sound), nullptr);
    EXPECT_FLOAT_EQ(npc.stimulusMemory[0].Find(sound)->m_Lifetime, 10.0f);
}

TEST_F(NpcInvestigation, TheWalkEndsAtTheBlocksMaximumDuration) {
    Hearing(0x2 | 0x4, 1.5f, 0.2f);
    // 40 m away, so the walk cannot end by arriving and only the time limit of 0.2 s, four frames,
    // is left.
    const CAiGoal sound = Sound(40.0f, 1.0f);
    behavior.OnStimulus(&sound);
    behavior.TickModules();
    ASSERT_EQ(behavior.state, 4);
    for (int i = 0; i < 3; ++i)
        behavior.TickModules();
    EXPECT_EQ(behavior.state, 4);
    behavior.TickModules();
    EXPECT_EQ(behavior.state, 6) << "at 0.2 s the search (bit 0x4) is skipped too, its time is spent";
}

TEST_F(NpcInvestigation, TheMemoryLifetimeFollowsTheStimulusBits) {
    struct Case {
        uint32_t flags;
        float lifetime;
    };
    for (const Case c :
         {Case{0, 10.0f}, Case{0x2, 10.0f}, Case{0x4, 10.0f}, Case{0x6, 2.0f}, Case{0x10, 2.0f}}) {
        SCOPED_TRACE(c.flags);
        CAiGoal sound = Sound(4.0f, 1.0f);
        sound.flags = c.flags;
        behavior.OnStimulus(&sound);
        behavior.TickModules();
        const CNpcStimulusMemory* entry = npc.stimulusMemory[0].Find(sound);
        ASSERT_NE(entry, nullptr);
        EXPECT_FLOAT_EQ(entry->m_Lifetime, c.lifetime);
        behavior.TickModules();
        npc.stimulusMemory[0].Clear();
    }
}

TEST_F(NpcInvestigation, ASecondStimulusKeepsTheReturnStateAndTheSameSmellOrAWeakerOneIsIgnored) {
    Hearing(0x2, 1.5f, 10.0f);
    // The smell has a block of its own; the one for hearing would not answer it.
    blocks->m_OdorStimuliInspection.m_State = CNpcModule::kDefined;
    blocks->m_OdorStimuliInspection.m_Flags = 0x2;
    behavior.SetState(9);
    CEntity source;
    CAiGoal smell = Sound(4.0f, 1.0f, 2);
    smell.entity = &source;
    behavior.OnStimulus(&smell);
    behavior.TickModules();
    ASSERT_EQ(behavior.state, 4);
    // The same smell source, stronger: ignored while it is investigated.
    CAiGoal again = smell;
    // Stronger and elsewhere, so that its strength alone would let it replace the first. It comes
    // from the same source entity, and that is why the stored position stays at 4.
    again.intensity = 5.0f;
    again.position = {8, 0, 0, 1};
    behavior.OnStimulus(&again);
    EXPECT_EQ(behavior.state, 4);
    EXPECT_FLOAT_EQ(behavior.m_Stimulus.position.x, 4.0f);
    // A weaker sound: ignored; a stronger one restarts, keeping the state from before the first.
    const CAiGoal weak = Sound(-3.0f, 0.5f);
    behavior.OnStimulus(&weak);
    EXPECT_EQ(behavior.state, 4);
    // Until the investigation has lasted its minimum (0 s here, so one frame) nothing replaces it.
    const CAiGoal strong = Sound(-3.0f, 2.0f);
    behavior.OnStimulus(&strong);
    EXPECT_EQ(behavior.state, 4);
    behavior.TickModules();
    behavior.OnStimulus(&strong);
    EXPECT_EQ(behavior.state, 2);
    // Still 9, the state from before the first stimulus. Taking the state at the time of the
    // second one would save 4 and later return into an investigation.
    EXPECT_EQ(behavior.m_InvestigationReturnState, 9);
    // Without a block for its sense a stimulus is not looked at.
    behavior.SetState(9);
    // Sense 0 has no defined block here, so even an intensity of 9 does not start anything.
    const CAiGoal seen = Sound(1.0f, 9.0f, 0);
    behavior.OnStimulus(&seen);
    EXPECT_EQ(behavior.state, 9);
    // Busy (situation 71): nothing.
    Raise(71);
    behavior.OnStimulus(&strong);
    EXPECT_EQ(behavior.state, 9);
}

TEST_F(NpcInvestigation, FallingBackWithSpeedZeroStandsAndOnArrivalReturns) {
    behavior.m_MoveData.m_FallBackSpeed = 0.0f;
    behavior.SetState(9);
    // The anchor is the point he falls back to. It is filled in after state 9 has been entered and
    // before state 1 is, which turns it into the destination of the move order.
    behavior.m_AnchorValid = 1;
    behavior.m_Anchor = {5, 0, 0, 1};
    behavior.SetState(1);
    EXPECT_EQ(behavior.m_ReturnState, 9);
    behavior.TickModules();
    EXPECT_EQ(behavior.state, 1);
    EXPECT_FLOAT_EQ(npc.wantedSpeed, 0.0f) << "0 is a speed, not 'unset'";
    EXPECT_FLOAT_EQ(npc.moveOrder.destination.x, 5.0f);
    // At speed 0 he would not arrive by himself, so the test puts him on the anchor. As with the
    // walk to a stimulus, arriving takes two ticks.
    npc.worldMatrix.r[3] = {5, 0, 0, 1};
    behavior.TickModules();
    behavior.TickModules();
    EXPECT_EQ(behavior.state, 0) << "the entry state of the saved one";
    EXPECT_EQ(behavior.m_ReturnState, -1);
}

TEST_F(NpcBehaviors, EachReactionStateKeepsItsSituationsRaised) {
    struct Case {
        int32_t state;
        int32_t second;  // -1: 71 alone; -2: nothing
    };
    for (const Case c : {Case{10, 63}, Case{11, 24}, Case{12, 66}, Case{14, -1}, Case{15, 68}, Case{16, 67},
                         Case{17, 67}, Case{18, 25}, Case{19, 26}, Case{20, 27}, Case{24, 4}, Case{26, -1},
                         Case{25, -2}, Case{27, -2}, Case{9, -2}}) {
        SCOPED_TRACE(c.state);
        npc.ClearSituations();
        behavior.SetState(c.state);
        // What a state raises shows after a tick. The situations were cleared before the entry, so
        // whatever is on here comes from this state alone.
        npc.TickSituations(0.05f);
        EXPECT_EQ(npc.IsSituationOn(71, 0.0f), c.second != -2);
        if (c.second >= 0) {
            EXPECT_TRUE(npc.IsSituationOn(c.second, 0.0f));
        }
        behavior.SetState(-1);
    }
}

TEST_F(NpcBehaviors, TheKnockOutRecoveryHoldsForItsDurationThenReturns) {
    for (const float duration : {0.0f, 0.12f}) {
        SCOPED_TRACE(duration);
        behavior.SetState(9);
        behavior.m_ReturnState = -1;
        behavior.m_KnockOutDuration = duration;
        behavior.SetState(16);
        EXPECT_EQ(behavior.m_ReturnState, 9);
        behavior.subBehavior->finished = 1;
        behavior.TickModules();
        ASSERT_EQ(behavior.state, 17);
        // The first frame with time in the state above the duration returns.
        int frames = 0;
        // Time in the state grows by 0.05 s a frame: for 0.12 s the values 0.05 and 0.10 are not
        // above it and 0.15 is, which makes three frames; for 0 the first frame is enough. The
        // limit of ten ends the loop if the state does not.
        while (behavior.state == 17 && frames < 10) {
            behavior.TickModules();
            ++frames;
        }
        EXPECT_EQ(frames, duration == 0.0f ? 1 : 3);
        EXPECT_EQ(behavior.state, 0);
        EXPECT_EQ(behavior.m_ReturnState, -1);
        behavior.SetState(-1);
    }
    // Without its module a knock-out returns at once.
    world.modules.erase({&npc, MakeClassCode("NPKO")});
    behavior.SetState(9);
    behavior.m_ReturnState = -1;
    behavior.SetState(16);
    behavior.TickModules();
    EXPECT_EQ(behavior.state, 0);
    EXPECT_EQ(behavior.m_ReturnState, -1);
}

// A turn animation shorter than the turn at the turning speed ends with the body still off its way, within
// the front cone where no new turn starts: the body turns the rest standing, and keeps standing there.
TEST_F(Locomotion, ATurnWhoseAnimationEndsShortIsFinishedStandingByTheBody) {
    CAnimRef turns[2];
    turns[0].ids[0] = 1004;
    turns[1].ids[0] = 1005;
    for (CAnimRef& t : turns) {
        t.ids[1] = 0;
        t.anmFlags = 1;  // played once
        t.length = 1.0f;
    }
    standard.anims.refs = turns;
    standard.anims.count = 2;
    for (CNpcLocomotionConfig& row : rows) {
        row.m_Angular = 2.0f;  // radians a second: about 110 degrees within the animation
        row.m_AngularAccel = row.m_AngularDecel = 20.0f;
    }
    Start();
    // Hides the fixture's behaviour world within this test: here it is the physics world that the
    // body lives in.
    creature_test::CreatureWorld world;
    oxPhysControllerPureDyn body;
    world.AddSphere(body, 0.3f, 60.0f, 0, 1, 0);
    standard.m_UsePhysics = &body;
    const float a = 140.0f * 0.0174533f;
    const Vec4 face = {-std::sin(a), 0, std::cos(a), 0};
    // Each frame the body turns by the angular speed the module gave it (about the vertical).
    auto frame = [&] {
        standard.FollowMoveRequest({0, 0, 1, 0}, face, 0.0f);
        standard.Manage();
        Vec4 w;
        body.GetAngularVelocity(w);
        const float t = w.y * frameTime, c = std::cos(t), s = std::sin(t);
        const Vec4 f = npc.worldMatrix.r[2];
        npc.worldMatrix.r[2] = {f.x * c + f.z * s, 0, -f.x * s + f.z * c, 0};
        npc.worldMatrix.r[0] = {npc.worldMatrix.r[2].z, 0, -npc.worldMatrix.r[2].x, 0};
    };
    // The angle between the body's front and its way.
    auto offWay = [&] {
        const Vec4& f = npc.worldMatrix.r[2];
        // Rounding can push the product of two unit vectors slightly past 1, where acos gives no
        // number; the clamp keeps it in range.
        return std::acos(std::clamp(f.x * face.x + f.z * face.z, -1.0f, 1.0f));
    };
    standard.FollowMoveRequest({0, 0, 1, 0}, face, 0.0f);
    standard.ClassifyDirection();
    standard.SetState(CNpcStandardBehavior::kTurn);
    ASSERT_EQ(standard.playingCode, 1004);
    // -1 stands for a turn that has not ended. The loop stops at the first frame back in the
    // stand, or after 80 frames, 4 s, which the ASSERT below then reports.
    float leftAtTheEnd = -1.0f;
    for (int i = 0; i < 80 && leftAtTheEnd < 0.0f; ++i) {
        frame();
        if (standard.state == CNpcStandardBehavior::kStand) leftAtTheEnd = offWay();
    }
    ASSERT_EQ(standard.state, CNpcStandardBehavior::kStand);
    // The fixture's point: the animation ended short, by less than the 60-degree front cone.
    EXPECT_GT(leftAtTheEnd, 10.0f * 0.0174533f);
    EXPECT_LT(leftAtTheEnd, 60.0f * 0.0174533f);
    // Two more seconds, in which the body has to turn the remaining angle without entering the
    // turn state again.
    for (int i = 0; i < 40; ++i)
        frame();
    EXPECT_EQ(standard.state, CNpcStandardBehavior::kStand);
    EXPECT_LT(offWay(), 1.5f * 0.0174533f);
    Vec4 w;
    body.GetAngularVelocity(w);
    EXPECT_EQ(w.y, 0.0f) << "still once faced";
    // The module lets go of the body before the world releases it, and the list is emptied because
    // it points at the local array.
    standard.m_UsePhysics = nullptr;
    creature_test::CreatureWorld::Release(body);
    standard.anims = CActorAnimList();
}

// The turn speed rises at "AngularAccel" and falls at "AngularDecel", the rate its stopping distance is
// reckoned with: braking slower than that would overrun the way it braked for.
TEST_F(Locomotion, TheTurnSpeedsUpAtItsAccelerationAndBrakesAtItsDeceleration) {
    Start();
    struct Case {
        float accel, decel, speed, degreesOff, expected;
    };
    // Whether he brakes depends on the angle needed to stop, speed squared over twice the
    // deceleration. At 3 rad/s and 20 that is 9 / 40 = 0.225 rad, more than the 10 degrees (0.175
    // rad) left, so he brakes. At 4 it is 1.125 rad, 64 degrees: more than 10, less than 90, so he
    // brakes in the fourth case and not in the last.
    const Case cases[] = {
        {4.0f, 20.0f, 0.0f, 90.0f, 0.2f},  // from rest: 4 x 0.05 s
        {20.0f, 4.0f, 0.0f, 90.0f, 1.0f},  // from rest: 20 x 0.05 s
        {4.0f, 20.0f, 3.0f, 10.0f, 2.0f},  // 10 degrees off, within the stop of 3 rad/s: 20 x 0.05 s less
        {20.0f, 4.0f, 3.0f, 10.0f, 2.8f},  // the same with the slow brake: 4 x 0.05 s less
        {20.0f, 4.0f, 3.0f, 90.0f, 3.0f},  // far off at full speed: kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.accel << " " << c.decel << " " << c.speed << " " << c.degreesOff);
        for (CNpcLocomotionConfig& row : rows) {
            row.m_Angular = 3.0f;
            row.m_AngularAccel = c.accel;
            row.m_AngularDecel = c.decel;
        }
        const float a = c.degreesOff * 0.0174533f;
        standard.FollowMoveRequest({0, 0, 1, 0}, {-std::sin(a), 0, std::cos(a), 0}, 0.0f);
        // Set after the request and followed by a single UpdateTurn, so the result is the change
        // of exactly one frame of 0.05 s.
        standard.m_TurnSpeed = c.speed;
        standard.UpdateTurn();
        EXPECT_NEAR(standard.m_TurnSpeed, c.expected, 1e-4f);
    }
}

// A human in the AI world always has a move target in his AI action object: standing 38 degrees off the
// way he wants to face (inside the front cone, where no turn animation is asked for) his locomotion turns
// him in place and he stands faced. Out of the AI world he has none and stays as he stands.
TEST_F(Locomotion, AStandingHumanInTheAiWorldTurnsInPlaceToWhereHeWantsToFace) {
    for (CNpcLocomotionConfig& row : rows) {
        row.m_Angular = 2.0f;
        row.m_AngularAccel = row.m_AngularDecel = 20.0f;
    }
    const float a = 38.0f * 0.0174533f;
    const Vec4 face = {-std::sin(a), 0, std::cos(a), 0};
    for (const bool inAiWorld : {true, false}) {
        SCOPED_TRACE(inAiWorld);
        CNPCHuman human;
        human.classDesc = &CNPCHuman::s_ClassDesc;
        human.worldMatrix = kMat44Identity;
        human.worldMatrix.r[3] = {3, 0, 4, 1};
        human.m_InAiWorld = inAiWorld;
        human.wantedFaceDirection = face;
        // The module is lent to this human for one case, so Start pushes its configuration on his
        // stack and not on the fixture NPC's.
        standard.owner = &human;
        Start();
        creature_test::CreatureWorld world;
        oxPhysControllerPureDyn body;
        world.AddSphere(body, 0.3f, 60.0f, 0, 1, 0);
        standard.m_UsePhysics = &body;
        for (int i = 0; i < 60; ++i) {
            // The same order each frame: the human's move data first, then the request, then the
            // module, which reads the target that UpdateMoveData has just set or left out.
            human.UpdateMoveData();
            standard.FollowMoveRequest({0, 0, 1, 0}, human.wantedFaceDirection, 0.0f);
            standard.Manage();
            Vec4 w;
            body.GetAngularVelocity(w);
            const float t = w.y * frameTime, c = std::cos(t), s = std::sin(t);
            const Vec4 f = human.worldMatrix.r[2];
            human.worldMatrix.r[2] = {f.x * c + f.z * s, 0, -f.x * s + f.z * c, 0};
            human.worldMatrix.r[0] = {human.worldMatrix.r[2].z, 0, -human.worldMatrix.r[2].x, 0};
        }
        // The target must not ask him to stop, in either case: he is to turn where he stands, not
        // to arrive anywhere.
        const CAiAgent::MoveData& move = human.GetAiActions(0)->moveData;
        EXPECT_EQ(move.hasTarget, inAiWorld ? 1 : 0);
        EXPECT_EQ(move.stop, 0);
        const Vec4& f = human.worldMatrix.r[2];
        const float off = std::acos(std::clamp(f.x * face.x + f.z * face.z, -1.0f, 1.0f)) / 0.0174533f;
        if (inAiWorld) {
            // Where he wants to face, a metre ahead of him.
            EXPECT_NEAR(move.point.x, 3.0f + face.x, 1e-5f);
            EXPECT_NEAR(move.point.z, 4.0f + face.z, 1e-5f);
            EXPECT_LT(off, 1.5f);
            EXPECT_EQ(standard.state, CNpcStandardBehavior::kStand);
        } else {
            // Nothing turned him: the angle is still the one he started with.
            EXPECT_NEAR(off, 38.0f, 0.5f);
        }
        standard.m_UsePhysics = nullptr;
        creature_test::CreatureWorld::Release(body);
        // The human goes at the end of this case, and his stack still refers to the module and its
        // rows. It is emptied and the module given back to the fixture's NPC first.
        human.configStack = CNpcConfigStack{};
        standard.owner = &npc;
    }
}

// A human the AI walks to a goal brakes onto its end: his move data's stop flag is on in the AI's goto mode
// only (following someone never ends), and the distance still to go counts the path's first leg along the
// ground (its nodes lie 0.83 m up, on the nav mesh). Once the AI ends the path on the goal, the point he was
// steered to still tells how far he has to go; before it has a path nothing is known.
TEST(NpcHumanMoveData, AWalkToAGoalStopsOnItsEndCountedAlongTheGround) {
    struct Case {
        const char* what;
        int32_t mode;
        float remaining;
        uint8_t arrived;
        uint8_t stop;
        float distance;
    };
    // The straight way to the node, 2.5 m along the ground and 0.83 m up, about 2.634 m. The path
    // length counts it like this, while the expected distance counts only the 2.5 m: with 1 m of
    // path after the node, 3.634 must become 3.5.
    const float leg = std::sqrt(2.5f * 2.5f + 0.83f * 0.83f);
    // A remaining length of -1 means that there is no path. With arrived set in goto mode the
    // distance is then measured to the steering point, from z = 4 to z = 4.5, which is 0.5.
    // Without it, or when following, the distance stays -1 for unknown. The stop flag depends on
    // the mode alone.
    const Case cases[] = {
        {"goto, 1 m of path after the node", CZorvaAiHierarchicalBrain::kModeGoto, leg + 1.0f, 0, 1, 3.5f},
        {"goto, the node is the end", CZorvaAiHierarchicalBrain::kModeGoto, leg, 0, 1, 2.5f},
        {"goto, the path ended on the goal", CZorvaAiHierarchicalBrain::kModeGoto, -1.0f, 1, 1, 0.5f},
        {"goto, no path yet", CZorvaAiHierarchicalBrain::kModeGoto, -1.0f, 0, 1, -1.0f},
        {"follow", CZorvaAiHierarchicalBrain::kModeFollow, leg + 1.0f, 0, 0, 3.5f},
        {"follow, no path", CZorvaAiHierarchicalBrain::kModeFollow, -1.0f, 1, 0, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CNPCHuman human;
        human.classDesc = &CNPCHuman::s_ClassDesc;
        human.worldMatrix = kMat44Identity;
        human.worldMatrix.r[3] = {3, 0.05f, 4, 1};
        human.m_InAiWorld = true;
        // Its address only makes the agent pointer non-null. The pointer is cleared at the end of
        // each case, because this local goes out of scope before the human does.
        int token = 0;
        human.m_AiInfo.agent = &token;
        human.m_SteeredByBrain = true;
        human.aiWalkSpeed = 1.4f;
        human.m_AiSteering.targetSet = 1;
        human.m_AiSteering.target = {3, 0.88f, 4.5f, 1};
        human.m_AiSteering.arrived = c.arrived;
        human.m_AiActions.requestedMode = c.mode;
        human.m_AiActions.remainingPathLength = c.remaining;
        human.m_AiActions.targetNodePosition = {3, 0.88f, 6.5f, 1};
        human.UpdateMoveData();
        const CAiAgent::MoveData& move = human.m_AiActions.moveData;
        EXPECT_EQ(move.hasTarget, 1);
        EXPECT_EQ(move.stop, c.stop);
        EXPECT_NEAR(move.distance, c.distance, 1e-4f);
        // The point he is sent to is the steering target at 4.5, not the path node at 6.5; the
        // node serves for the distance only.
        EXPECT_EQ(move.point.z, 4.5f);
        human.m_AiInfo.agent = nullptr;
    }
}

}  // namespace
}  // namespace npc_behaviors_test
