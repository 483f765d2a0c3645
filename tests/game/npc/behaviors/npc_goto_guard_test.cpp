// The NPC behaviour classes on 'NPCB' on plain objects: their registry rows and state tables, the module type
// of a flag word, the hand-back of a module state on the guard, the module frame's combo users, the goto's
// keys, speeds, approach, final turn, arrival and unseen teleport, the guard's look-ahead, the refused
// state change, and the position cost filters with their candidate set.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/ai/link/ai_link.h"
#include "game/characters/body/fissure/fissure_catch.h"
#include "game/npc/base/npc.h"
#include "game/npc/base/npc_messages.h"
#include "game/npc/base/npc_position_search.h"
#include "game/npc/behaviors/npc_behavior.h"
#include "game/npc/behaviors/npc_behavior_classes.h"
#include "game/npc/behaviors/npc_goto_behavior.h"
#include "game/npc/behaviors/npc_guard_behavior.h"
#include "game/npc/behaviors/npc_position_filters.h"
#include "game/npc/behaviors/npc_standard_behavior.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "tests/game/objects/objects_fixture.h"

namespace npc_goto_guard_test {
namespace {

using zorva::test::ItemTree;

// The const_cast is there for the parameter's type. Callers keep the image in a local that
// outlives their use of the node.
oxXMBNode Root(const std::vector<uint8_t>& image) {
    return oxXMBNode::InitFromBuffer(const_cast<uint8_t*>(image.data()), image.size());
}

constexpr float kPi = 3.14159265f;

// ---- Recording modules and a test NPC

const CBehaviorStateRecord kModuleStates[5] = {};

// The least a module class needs: a code, start state 0 and five empty records, so states 0 to 4
// exist. A module keeps a pointer to desc, so this object has to stay at one address.
struct ModuleClass {
    explicit ModuleClass(const char* code)
        : desc{.code = MakeClassCode(code),
               .defaultStartState = 0,
               .stateCount = 5,
               .stateTable = kModuleStates} {}
    CBehaviorClassDesc desc;
};

// A module that never ends by itself. A test sets finished by hand to choose the frame on which
// the module hands back.
class RecordingModule : public CBehavior {
  public:
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override {
        ++begun;
        CBehavior::Begin(previous, startState, arguments);
        // One module object is begun several times in a test. Without this reset a module finished
        // in its last run would count as done as soon as it began again.
        finished = 0;
    }
    int begun = 0;
};

using ModuleWorld = zorva::test::OwnerBehaviorWorld;

// An NPC with an agent that counts its arrival messages and behaviour switches; its fall module is the
// creature's own class.
class AgentNpc : public CNpc {
  public:
    // The interface is const but hands out a mutable agent, and the behaviours write their mode
    // and face-target requests into it, so the const is cast away.
    CAiAgent* GetAiActions(int32_t) const override { return const_cast<CAiAgent*>(&agent); }
    const CAiSteeringRecord* GetAiSteering() const override { return steering; }
    // Swaps the general fall code for this creature's own and passes other codes through. This is
    // why the fall state ends up starting the RFAL module.
    uint32_t TranslateBehaviorCode(uint32_t code, uint32_t current) const override {
        (void)current;
        return code == MakeClassCode("NPFA") ? MakeClassCode("RFAL") : code;
    }
    // Notes the message and then lets the base handle it as usual. Comparing class info addresses
    // matches exactly these message types, not types derived from them.
    int32_t HandleMessage(CEntity* sender, CMsg& message, EntityMsgThunk entityHandler,
                          BehaviorMsgThunk behaviorHandler) override {
        if (&message.GetClassInfo() == &CMsgEntBehaviorFinished::s_ClassInfo) ++finishedMessages;
        if (&message.GetClassInfo() == &CMsgNpcAttackActing::s_ClassInfo)
            actWords.push_back(static_cast<CMsgNpcAttackActing&>(message).word);
        return CNpc::HandleMessage(sender, message, entityHandler, behaviorHandler);
    }
    // Records the request and reports success without switching, so the behaviour under test keeps
    // running and can be managed further after it has asked for its successor.
    bool SetBehaviorEx(CBehavior* behavior, int32_t state, int32_t subState, int32_t parameter) override {
        switched.push_back({behavior, state, subState, parameter});
        return true;
    }
    struct Switch {
        CBehavior* behavior;
        int32_t state, subState, parameter;
    };
    CAiAgent agent;
    const CAiSteeringRecord* steering = nullptr;  // null: no AI steers it
    int finishedMessages = 0;
    std::vector<uint32_t> actWords;  // the act requests ('NMAA') the NPC got, by kind
    std::vector<Switch> switched;
};

// A goto whose destination is given directly.
class TestGoto : public CNpcGotoBehavior {
  public:
    // Replaces the loaded destination with a matrix the test can change between frames, its front
    // included.
    void GetDestination(Mat44& out) const override { out = destination; }
    Mat44 destination = kMat44Identity;
};

// With the rotation left at identity, the front (row 2) points along +z. The position sits in row
// 3.
Mat44 At(float x, float y, float z) {
    Mat44 m = kMat44Identity;
    m.r[3] = {x, y, z, 1.0f};
    return m;
}

// Sets up one NPC whose running behaviour is the one under test, with a recording module for the
// codes the tests reach. A test still has to set behavior.classDesc before it calls Start.
template <class Behavior>
class NpcClassTest : public zorva::test::ObjectModelTest {
  protected:
    NpcClassTest() {
        // The world is handed over as a plain pointer to a member, so the destructor has to take
        // it back before the members go.
        SetBehaviorWorld(&world);
        npc.classDesc = &CNpc::s_ClassDesc;
        behavior.owner = &npc;
        behavior.m_Modules = &modules;
        npc.runningBehavior = &behavior;
        // The order matters to the combo test, which takes these ten modules by index from
        // recorders.
        for (const char* code :
             {"NPSD", "NPHF", "NPOD", "NPBO", "NPDO", "NPKO", "RFAL", "NPGA", "NPUW", "NPAA"})
            AddModule(code);
        frameTime = 0.05f;
        // Cleared so that no ground test left by another test is used. The teleport test sets its
        // own.
        g_NpcGroundRay = nullptr;
    }
    ~NpcClassTest() override {
        // Ends a module that may still run while the NPC, the world and the recorders are all
        // alive.
        behavior.SetSubBehavior(kNoClassCode, -1);
        // modules is declared after behavior and is therefore destroyed first, so the behaviour
        // must not still point to it when its own destructor runs.
        behavior.m_Modules = nullptr;
        SetBehaviorWorld(nullptr);
        // These hooks are static and would carry over into the next test. The saved values were
        // taken when the fixture was built, before a test could replace them.
        CNpcGotoBehavior::s_IsDrawn = savedDrawn;
        CNpcGotoBehavior::s_SphereInView = savedView;
        CNpcGotoBehavior::s_TryTeleport = savedTeleport;
        SetNpcMoveLogging(false);
    }
    // Builds a class and a module and enters the module in the world under this NPC and code,
    // where the behaviour's request finds it. Both are held by unique_ptr, so the stored pointers
    // stay good when the vectors grow.
    RecordingModule& AddModule(const char* code) {
        classes.emplace_back(std::make_unique<ModuleClass>(code));
        recorders.emplace_back(std::make_unique<RecordingModule>());
        RecordingModule& m = *recorders.back();
        m.classDesc = &classes.back()->desc;
        m.owner = &npc;
        world.modules[{&npc, MakeClassCode(code)}] = &m;
        return m;
    }
    // Writes a turn about y into the rows: the front is (sin yaw, 0, cos yaw), so yaw 0 faces +z
    // and pi / 2 faces +x. The height is always 0.
    void Place(float x, float z, float yaw) {
        npc.worldMatrix = kMat44Identity;
        npc.worldMatrix.r[0] = {std::cos(yaw), 0, -std::sin(yaw), 0};
        npc.worldMatrix.r[2] = {std::sin(yaw), 0, std::cos(yaw), 0};
        npc.worldMatrix.r[3] = {x, 0, z, 1};
    }
    // Runs Begin and then enters a state, as a behaviour switch would. Begin gets the start state
    // by reference and may choose one; if it is still -1 the class's default is taken, which is 29
    // for the guard and the goto.
    void Start() {
        int32_t start = -1;
        int32_t arguments[2] = {-1, -1};
        behavior.Begin(nullptr, start, arguments);
        behavior.SetState(start == -1 ? behavior.classDesc->defaultStartState : start);
    }

    ModuleWorld world;
    AgentNpc npc;
    Behavior behavior;
    CNpcModules modules;
    std::vector<std::unique_ptr<ModuleClass>> classes;
    std::vector<std::unique_ptr<RecordingModule>> recorders;
    // Member initialisers run before the constructor's body and the test, so these hold the hooks
    // as they were before the test.
    bool (*savedDrawn)(const CNpc&) = CNpcGotoBehavior::s_IsDrawn;
    bool (*savedView)(const Vec4&, float) = CNpcGotoBehavior::s_SphereInView;
    bool (*savedTeleport)(CNpc&, const Mat44&) = CNpcGotoBehavior::s_TryTeleport;
};

// ---- Registration

class NpcClassRegistry : public zorva::test::ObjectModelTest {
  protected:
    // Works on an empty registry so that the rows found are the ones the test registered, and
    // keeps the real one aside.
    NpcClassRegistry() : saved_(g_BehaviorClasses) {
        g_BehaviorClasses = CClassRegistry<CBehaviorClassDesc>();
    }
    ~NpcClassRegistry() override {
        // Frees the test's registry before the saved one goes back. The other way round the
        // restored registry would be the one freed.
        g_BehaviorClasses.Free();
        g_BehaviorClasses = saved_;
    }

  private:
    CClassRegistry<CBehaviorClassDesc> saved_;
};

// Four characters and a terminator fill the buffer. The result is copied into the string before
// the buffer goes out of scope. The code -1 reads as "none".
std::string Code(uint32_t code) {
    char text[5];
    return ModuleCodeText(code, text);
}

TEST_F(NpcClassRegistry, TheGotoAndGuardRowsAndTheAbstractClassesCreateNothing) {
    // The registry was emptied by the fixture, so these classes are registered by hand before the
    // NPC's own and before the build.
    for (CBehaviorClassDesc* desc :
         {&CCharacterBehavior::s_ClassDesc, &CCharFissureCatchBehavior::s_ClassDesc,
          &CNpcBehavior::s_RootDesc, &CNpcBehavior::s_ClassDesc})
        RegisterBehaviorClass(*desc);
    RegisterNpcBehaviorClasses();
    BuildBehaviorClassRegistry();
    struct Row {
        const char* code;
        const char* parent;
        const char* owner;
        uint8_t module;
        uint32_t states;
        int32_t start;
    };
    // Both classes continue the base's 29 states (0 to 28), so 29 is the first state of their own
    // and also the start. The goto adds 29 and 30, the guard 29 alone.
    const Row rows[] = {{"NPCG", "NPCB", "ANPC", 0, 31, 29}, {"NPGD", "NPCB", "ANPC", 0, 30, 29}};
    for (const Row& row : rows) {
        CBehaviorClassDesc** slot = FindBehaviorClass(MakeClassCode(row.code));
        ASSERT_NE(slot, nullptr) << row.code;
        const CBehaviorClassDesc& desc = **slot;
        EXPECT_EQ(Code(desc.parent->code), row.parent);
        EXPECT_EQ(Code(desc.entityClass->code), row.owner);
        EXPECT_EQ(desc.graphHandOver, row.module);
        EXPECT_EQ(desc.classFlag, 0u);
        EXPECT_EQ(desc.stateCount, row.states);
        EXPECT_EQ(desc.defaultStartState, row.start);
        // The base's 29 records unchanged, then the class's own: the locomotion module, the playing
        // animation.
        const auto* records = static_cast<const CActorBehaviorStateRecord*>(desc.stateTable);
        // A class table repeats the base's records in place, because the base's code enters its
        // states by the same numbers in each class.
        for (int32_t s = 0; s < kNpcBehaviorStateCount; ++s) {
            EXPECT_EQ(records[s].flags, kNpcBehaviorStates[s].flags) << row.code << " " << s;
            EXPECT_EQ(records[s].value, kNpcBehaviorStates[s].value) << row.code << " " << s;
        }
        for (uint32_t s = kNpcBehaviorStateCount; s < row.states; ++s) {
            // Bit 0x400 asks for the locomotion module, as the check below confirms. The top bit
            // takes no part in choosing the module.
            EXPECT_EQ(records[s].flags, (1ull << 63) | 0x400) << row.code << " " << s;
            EXPECT_EQ(records[s].value, -2) << row.code << " " << s;
            EXPECT_EQ(Code(NpcModuleTypeForFlags(records[s].flags)), "NPSD");
        }
        // The index equal to the state count is one past the end and has to give null, not the
        // memory behind the table.
        EXPECT_EQ(desc.GetStateRecord(static_cast<int32_t>(row.states)), nullptr);
    }
    CArena arena(g_MemoryLib.DefaultAllocator(), 4096);
    // These classes are in the registry, so the null comes from their being abstract and not from
    // an unknown code.
    for (const char* code : {"_NPC", "_CHR", "CFIS", "_BNH"}) {
        // A tree with a single ClassId property, whose value is the class code as a decimal
        // number.
        const std::vector<uint8_t> image =
            ItemTree(std::string(R"({"name": "ClassId", "type": "UINT32", "value": )") +
                     std::to_string(MakeClassCode(code)) + "}");
        EXPECT_EQ(CreateBehaviorByClassId(arena, Root(image)), nullptr) << code;
    }
    arena.Release();
}

TEST(NpcModuleType, TheFirstRequestBitWinsAndTheStoredBitsAreMasked) {
    struct Case {
        uint64_t flags;
        const char* code;
    };
    // Bits are tried from the lowest up, so 0x800 | 0x400 gives NPSD and not NPPR. The bits 0x200,
    // 0x400000 and 0x800000 ask for no module, and the two top bits are ignored.
    const Case cases[] = {
        {(1ull << 63) | 0x400 | 0x400000, "NPSD"},
        {(3ull << 62), "none"},
        {0x800 | 0x400, "NPSD"},
        {0x200, "none"},
        {0x400000, "none"},
        {0x800000, "none"},
        {0x400, "NPSD"},
        {0x800, "NPPR"},
        {0x1000, "NPSS"},
        {0x2000, "NPVC"},
        {0x4000, "NPOD"},
        {0x8000, "NPBO"},
        {0x10000, "NPIN"},
        {0x20000, "NPKO"},
        {0x40000, "NPDO"},
        {0x80000, "NPFA"},
        {0x100000, "NPHF"},
        {0x200000, "NPFC"},
        {0x1000000, "NPGA"},
        {0x2000000, "NPUW"},
        {0x4000000, "NPAA"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Code(NpcModuleTypeForFlags(c.flags)), c.code) << std::hex << c.flags;
    // Pins the raw value that the text "none" stands for in the table above.
    EXPECT_EQ(NpcModuleTypeForFlags(0x200), static_cast<uint32_t>(-1));
}

// ---- Hand-back and the module frame on the guard

using GuardTest = NpcClassTest<CNpcGuardBehavior>;

TEST_F(GuardTest, AFallStartsTheCreaturesModuleAndReturnsToTheGuardOnceItHasFinished) {
    behavior.classDesc = &CNpcGuardBehavior::s_ClassDesc;
    Start();
    ASSERT_EQ(behavior.state, 29);
    // State 24 is the fall. Entering it from the guard starts the module and saves 29 as the state
    // to return to.
    behavior.SetState(24);
    ASSERT_NE(behavior.subBehavior, nullptr);
    EXPECT_EQ(Code(behavior.subBehavior->classDesc->code), "RFAL");
    EXPECT_EQ(behavior.m_ReturnState, 29);
    // A second interruption before the hand-back keeps the first saved state.
    behavior.SetState(15);
    EXPECT_EQ(behavior.m_ReturnState, 29);
    behavior.SetState(24);
    behavior.Manage();
    EXPECT_EQ(behavior.state, 24) << "the module still runs";
    // The hand-back happens inside the next Manage: it sees the finished module, goes back to 29
    // and resets the saved state to -1.
    behavior.subBehavior->finished = 1;
    behavior.Manage();
    EXPECT_EQ(behavior.state, 29);
    EXPECT_EQ(behavior.m_ReturnState, -1);
    // A door to open resumes the guard when its module is done.
    behavior.SetState(11);
    EXPECT_EQ(Code(behavior.subBehavior->classDesc->code), "NPOD");
    behavior.subBehavior->finished = 1;
    behavior.Manage();
    EXPECT_EQ(behavior.state, 29);
}

TEST_F(GuardTest, TheModuleFrameEntersEightComboUsersAndNoNinth) {
    // Only the addresses of these matter, each being the combo of one module. Ten are offered for
    // eight places.
    int combos[10] = {};
    for (int i = 0; i < 10; ++i)
        CNpcBehavior::BeginModule(&npc, *recorders[i], &combos[i]);
    // The ninth and tenth calls are turned away without pushing an earlier user out, so the first
    // eight stand in the order they were begun.
    ASSERT_EQ(npc.comboCount, CNpc::kComboStackCapacity);
    for (int i = 0; i < CNpc::kComboStackCapacity; ++i)
        EXPECT_EQ(npc.comboStack[i].behavior, recorders[i].get());
    // A module without a combo of its own enters nothing; one that ends leaves the list.
    CNpcBehavior::EndModule(&npc, *recorders[3]);
    EXPECT_EQ(npc.comboCount, CNpc::kComboStackCapacity - 1);
    // The entries behind the removed one close the gap, so the first comboCount places stay
    // filled.
    for (int i = 0; i < npc.comboCount; ++i)
        EXPECT_NE(npc.comboStack[i].behavior, recorders[3].get());
    // A null combo is the sign of a module that has none, so the count stays at seven although a
    // place is free.
    CNpcBehavior::BeginModule(&npc, *recorders[9], nullptr);
    EXPECT_EQ(npc.comboCount, CNpc::kComboStackCapacity - 1);
    // Module 9 was refused while the list was full. Now it gets the free place, at the end of the
    // list.
    CNpcBehavior::BeginModule(&npc, *recorders[9], &combos[9]);
    EXPECT_EQ(npc.comboStack[npc.comboCount - 1].behavior, recorders[9].get());
}

TEST_F(GuardTest, AStateBeyondTheTableIsRefusedAndToldOncePerClass) {
    behavior.classDesc = &CNpcGuardBehavior::s_ClassDesc;
    Start();
    // The count of classes already reported is static and outlives a test, so an earlier test in
    // the same run may have used up the guard's one message.
    const int32_t before = CNpcBehavior::RefusedStateClassCount();
    // The table has 30 states, 0 to 29, so 30 is the first index past it. -1 is left out because
    // it is the request to leave all states, used as such by other tests.
    for (int32_t wrong : {30, 31, 1000, -5}) {
        behavior.SetState(wrong);
        EXPECT_EQ(behavior.state, 29) << wrong;
    }
    int told = 0;
    for (const std::string& line : sink.texts)
        if (line.find("refused, the class has 30 states") != std::string::npos) ++told;
    // If the count did not move, the class had been reported before and no line may appear. If it
    // moved, the four refusals together give exactly one line.
    EXPECT_EQ(told, before == CNpcBehavior::RefusedStateClassCount() ? 0 : 1);
    // The last state of the table is taken.
    behavior.SetState(28);
    EXPECT_EQ(behavior.state, 28);
}

// ---- The guard's look-ahead

TEST_F(GuardTest, WithLookAroundTheGuardHoldsItsBodyAndHeadAheadAtPriorityTwo) {
    behavior.classDesc = &CNpcGuardBehavior::s_ClassDesc;
    // The look-around capacity switches the look-ahead on. Without it the guard leaves the facing
    // order and the look-at alone.
    modules.m_LookAround.m_State = CNpcModule::kDefined;
    Place(3.0f, 4.0f, 0.5f);
    // Cleared first, so that the 1 found after Start was written by entering the guard state.
    npc.agent.orientRequestedOut = 0;
    Start();
    EXPECT_EQ(npc.agent.orientRequestedOut, 1);
    EXPECT_EQ(npc.agent.requestedMode, 1);
    struct Case {
        int32_t priority;
        bool taken;
    };
    // An order of priority 0 or 2 is replaced by the guard's own of priority 2. One of priority 3
    // ranks higher and keeps its place.
    for (const Case& c : {Case{0, true}, Case{2, true}, Case{3, false}}) {
        npc.facingRecord.priority = c.priority;
        npc.facingRecord.point = {0, 0, 0, 1};
        // pending serves as the mark of a new order, so it has to be cleared before the frame
        // whose effect is measured.
        npc.facingRecord.pending = 0;
        behavior.Manage();
        EXPECT_EQ(npc.facingRecord.pending, c.taken ? 1 : 0) << c.priority;
        if (c.taken) {
            // The point lies 10 m along the heading: from (3, 4) at yaw 0.5 that is about x = 7.79
            // and z = 12.78.
            EXPECT_NEAR(npc.facingRecord.point.x, 3.0f + 10.0f * std::sin(0.5f), 1e-3f);
            EXPECT_NEAR(npc.facingRecord.point.z, 4.0f + 10.0f * std::cos(0.5f), 1e-3f);
        }
        // The look-at is set whatever the order's priority.
        EXPECT_EQ(npc.lookActive, 1);
        EXPECT_EQ(npc.lookPriority, 2);
    }
    // A head offset that takes the sum past one turn looks where the wrapped angle does, level from his
    // eyes (0.1 m below the top of his 1.75 m); his body turns to a point at his feet's height.
    Place(0.0f, 0.0f, 6.0f);
    npc.headYawOffset = 0.5f;
    // The last case above left priority 3 behind, which would block the guard's order here.
    npc.facingRecord.priority = 0;
    behavior.Manage();
    // Heading 6.0 plus the head's 0.5 is 6.5, which wraps to about 0.217, so he looks at about x =
    // 2.15, z = 9.77. The body ignores the head's offset and turns toward x = -2.79.
    EXPECT_NEAR(npc.lookPoint.x, 10.0f * std::sin(6.5f - 2 * kPi), 2e-3f);
    EXPECT_NEAR(npc.lookPoint.z, 10.0f * std::cos(6.5f - 2 * kPi), 2e-3f);
    EXPECT_NEAR(npc.lookPoint.y, npc.WorldPosition().y + 1.65f, 1e-4f);
    EXPECT_NEAR(npc.facingRecord.point.y, npc.WorldPosition().y, 1e-4f);
    EXPECT_NEAR(npc.facingRecord.point.x, 10.0f * std::sin(6.0f), 1e-3f) << "the body's heading only";
    // Leaving the guard gives back the look-at of priority 2 and the face-target flag.
    behavior.SetState(13);
    EXPECT_EQ(npc.lookActive, 0);
    EXPECT_EQ(npc.agent.orientRequestedOut, 0);
    // Outside the guard state the guard adds nothing.
    npc.facingRecord.pending = 0;
    behavior.Manage();
    EXPECT_EQ(npc.facingRecord.pending, 0);
    EXPECT_EQ(npc.lookActive, 0);
    // Guarding again after a reaction that walked him, he is stood again.
    npc.agent.requestedMode = 2;
    behavior.SetState(29);
    EXPECT_EQ(npc.agent.requestedMode, 1);
}

TEST_F(GuardTest, WithoutAnEnabledLookAroundTheGuardTouchesNoOrderLookOrFaceFlag) {
    behavior.classDesc = &CNpcGuardBehavior::s_ClassDesc;
    for (int32_t state : {CNpcModule::kUnset, CNpcModule::kOff}) {
        modules.m_LookAround.m_State = state;
        // The acting capacity is turned on beside the missing look-around to show that the two are
        // independent: it is still found below.
        modules.m_AttackActing.m_State = CNpcModule::kDefined;
        npc.agent.orientRequestedOut = 0;
        npc.facingRecord.pending = 0;
        npc.lookActive = 0;
        Start();
        behavior.Manage();
        EXPECT_EQ(npc.facingRecord.pending, 0) << state;
        EXPECT_EQ(npc.lookActive, 0) << state;
        EXPECT_EQ(npc.agent.orientRequestedOut, 0) << state;
        EXPECT_NE(CNpcGuardBehavior::FindAttackActingCapacity(npc), nullptr);
        // Leaves the guard state so that the next case starts from none and its entry code runs
        // again.
        behavior.SetState(-1);
    }
}

// ---- The guard's idle acts

TEST_F(GuardTest, AnActingCapacityIsAskedForAnIdleActOfKindZeroEveryFrameOfTheGuardOnly) {
    behavior.classDesc = &CNpcGuardBehavior::s_ClassDesc;
    CNpcAttackActingModule& acting = modules.m_AttackActing;
    // The fixture does not connect the module to the NPC, so its owner is set here before it is
    // asked for an act.
    acting.m_Owner = &npc;
    acting.m_GlobalMinDelay.maximum = 0.0f;  // no wait between acts
    CNpcAttackActingDescription idle;
    idle.m_Condition = 0;
    // A chance of 100 takes the luck out of the trial, so the number of acts in the table is
    // exact.
    idle.m_TrialChance = 100.0f;
    idle.m_AnimationCount = 1;
    idle.m_MinDelay.maximum = 0.0f;
    // All bits set, so this mask rules the act out nowhere.
    idle.m_ValidInDynamic = ~0u;
    // Differs from the idle act in its condition alone, so if it is not chosen the kind is the
    // reason.
    CNpcAttackActingDescription fight = idle;
    fight.m_Condition = 3;
    struct Case {
        const char* name;
        int32_t capacity;
        std::vector<CNpcAttackActingDescription> descriptions;
        std::vector<uint32_t> acts;  // after three frames of guarding
    };
    const Case cases[] = {
        {"an idle act", CNpcModule::kDefined, {fight, idle}, {0, 0, 0}},
        {"only acts of another kind", CNpcModule::kDefined, {fight}, {}},
        {"no capacity", CNpcModule::kUnset, {idle}, {}},
        {"a capacity turned off", CNpcModule::kOff, {idle}, {}},
    };
    for (const Case& c : cases) {
        acting.m_State = c.capacity;
        acting.m_Descriptions = c.descriptions;
        // The acting module is shared by the cases, so a delay left by one must not hold up the
        // next.
        acting.m_GlobalDelay = 0.0f;
        npc.actWords.clear();
        Start();
        ASSERT_EQ(behavior.state, 29) << c.name;
        // With an idle act each frame adds a request: frame 0 goes from 29 to 27, the module is
        // then marked finished, and frame 1 returns to 29 and asks again. Three frames give three
        // requests of kind 0.
        for (int frame = 0; frame < 3; ++frame) {
            behavior.Manage();
            // An act plays in the base's acting state; finished, it hands back to the guard on the next
            // frame, which (no delay set) asks again in that same frame.
            EXPECT_EQ(behavior.state, c.acts.empty() ? 29 : 27) << c.name << " frame " << frame;
            if (behavior.state == 27) behavior.subBehavior->finished = 1;
        }
        EXPECT_EQ(npc.actWords, c.acts) << c.name;
        behavior.SetState(-1);
    }
    // Outside the guard state the guard asks for nothing.
    acting.m_State = CNpcModule::kDefined;
    acting.m_Descriptions = {idle};
    npc.actWords.clear();
    Start();
    // The capacity and the idle act are both ready, so the empty list below depends on the state
    // alone.
    behavior.SetState(13);
    behavior.Manage();
    EXPECT_TRUE(npc.actWords.empty());
    behavior.SetState(-1);
}

// ---- The goto

using GotoTest = NpcClassTest<TestGoto>;

TEST_F(GotoTest, TheKeysAndTheTravelSpeedDrawnBetweenTheSwappedBounds) {
    // The smallest speed is given above the largest, 6 against 3, and the loader has to cope with
    // bounds in either order. The follow-up id is written as hexadecimal text because it is 64
    // bits wide.
    const std::vector<uint8_t> image = ItemTree(
        R"({"name": "MinSpeedToReach", "type": "FLOAT", "value": 6.0},
           {"name": "MaxSpeedToReach", "type": "FLOAT", "value": 3.0},
           {"name": "Flags", "type": "UINT32", "value": 5},
           {"name": "SwitchToBehaviorIfDestinationReached", "type": "UINT64", "value": "0x42485600000005C0"})");
    for (uint32_t seed : {1u, 7u, 12345u}) {
        // The travel speed is drawn at random while loading, so each seed gives a repeatable draw
        // to test.
        SeedKnowledgeDelays(seed);
        // The class itself is used here, not the test's subclass, so that its own GetDestination
        // runs below.
        CNpcGotoBehavior loaded;
        loaded.Load(nullptr, Root(image));
        EXPECT_GE(loaded.m_TravelSpeed, 3.0f) << seed;
        EXPECT_LE(loaded.m_TravelSpeed, 6.0f) << seed;
        EXPECT_EQ(loaded.m_GotoFlags, 5u);
        EXPECT_EQ(loaded.m_FollowUpBehaviorId, 0x42485600000005C0ull);
        // These three have no key in the tree, so they show the values a goto has by default: 5 m
        // to reorient, 10 m to slow down and a slow speed of 2.
        EXPECT_FLOAT_EQ(loaded.m_ReorientDistance, 5.0f);
        EXPECT_FLOAT_EQ(loaded.m_SlowDownDistance, 10.0f);
        EXPECT_FLOAT_EQ(loaded.m_SlowSpeed, 2.0f);
        EXPECT_EQ(loaded.m_Destination.kind, 0);
        // An unset destination is the world origin.
        Mat44 m;
        loaded.GetDestination(m);
        EXPECT_EQ(m.r[3].x, 0.0f);
        EXPECT_EQ(m.r[3].z, 0.0f);
    }
}

TEST_F(GotoTest, WithSlowDownTheSpeedDropsInsideTheDistanceAndComesBackOutside) {
    behavior.classDesc = &CNpcGotoBehavior::s_ClassDesc;
    behavior.m_GotoFlags = CNpcGotoBehavior::kFlagSlowDown;
    behavior.m_TravelSpeed = 5.0f;
    behavior.destination = At(0, 0, 0);
    struct Case {
        float z, speed;
    };
    Start();
    // The default distance is 10 m and the destination is the origin, so z is the distance. Going
    // in, out, in and out again shows that the slow speed does not stick.
    for (const Case& c : {Case{9.9f, 2.0f}, Case{10.1f, 5.0f}, Case{3.0f, 2.0f}, Case{20.0f, 5.0f}}) {
        Place(0.0f, c.z, 0.0f);
        behavior.Manage();
        EXPECT_FLOAT_EQ(behavior.CurrentSpeed(), c.speed) << c.z;
        // The speed also has to reach the NPC, since this is the field its movement reads.
        EXPECT_FLOAT_EQ(npc.wantedSpeed, c.speed) << c.z;
    }
    // Without the flag the travel speed holds everywhere.
    behavior.m_GotoFlags = 0;
    Place(0.0f, 3.0f, 0.0f);
    // The speed in force is set to the travel speed by hand. With the flag off, standing at 3 m
    // must leave it at 5 and not lower it to 2.
    behavior.m_Speed = 5.0f;
    behavior.Manage();
    EXPECT_FLOAT_EQ(behavior.CurrentSpeed(), 5.0f);
}

TEST_F(GotoTest, WithTheFinalTurnItTurnsToTheDestinationsFrontAtPriorityTwoOnlyThenFinishes) {
    behavior.classDesc = &CNpcGotoBehavior::s_ClassDesc;
    behavior.m_GotoFlags = CNpcGotoBehavior::kFlagFinalReorient;
    behavior.destination = At(5, 0, 5);  // front +z
    Place(5.0f, 5.1f, kPi / 2);          // there, facing +x
    Start();
    behavior.Manage();  // arrives within the arrival radius
    // Arrival takes two frames: the first notes that the destination is reached, the second leaves
    // the walk for the final turn.
    behavior.Manage();
    ASSERT_EQ(behavior.state, CNpcGotoBehavior::kFinalReorient);
    EXPECT_EQ(npc.agent.requestedMode, 1);
    EXPECT_EQ(npc.agent.orientRequestedOut, 1);
    behavior.Manage();
    // The turn aims 10 m along the destination's front, so from (5, 5) facing +z the point is (5,
    // 15). It is taken from the destination and not from the NPC, who stands at z = 5.1.
    EXPECT_NEAR(npc.facingRecord.point.x, 5.0f, 1e-4f);
    EXPECT_NEAR(npc.facingRecord.point.z, 15.0f, 1e-4f);
    EXPECT_EQ(npc.finishedMessages, 0) << "not turned yet";
    // Thirty degrees off the front is not turned either.
    Place(5.0f, 5.1f, kPi / 6);
    behavior.Manage();
    EXPECT_EQ(npc.facingRecord.done, 0);
    EXPECT_EQ(npc.finishedMessages, 0);
    // An order of priority 3 is another system's.
    npc.facingRecord.priority = 3;
    // The point is moved to the origin so that a goto writing its own order would show as z = 15.
    // It stays 0, as the order of priority 3 is respected.
    npc.facingRecord.point = {0, 0, 0, 1};
    behavior.Manage();
    EXPECT_EQ(npc.facingRecord.point.z, 0.0f);
    // Handing the order back at priority 2 lets the goto use it again; otherwise the turn could
    // never be completed.
    npc.facingRecord.priority = 2;
    Place(5.0f, 5.1f, 0.0f);  // turned
    behavior.Manage();
    behavior.Manage();
    EXPECT_EQ(npc.finishedMessages, 1);
    // Leaving the behaviour drops the face-target flag that the final turn had raised.
    behavior.SetState(-1);
    EXPECT_EQ(npc.agent.orientRequestedOut, 0);
    // A walk broken off before the end leaves the agent standing, not going.
    Start();
    ASSERT_EQ(behavior.state, CNpcGotoBehavior::kMoveToDestination);
    ASSERT_EQ(npc.agent.requestedMode, 2);
    // The state is left straight after Start, before a frame could find the arrival, so the walk
    // is really broken off while the mode is 2.
    behavior.SetState(-1);
    EXPECT_EQ(npc.agent.requestedMode, 1);
}

// The locomotion stops a small turn as soon as it is under 4 degrees, so a final turn left a few degrees
// short of the destination's front has turned; one still over 4 degrees has not.
TEST_F(GotoTest, AFinalTurnLeftUnderFourDegreesShortOfTheFrontHasTurned) {
    // Both signs are tried because the limit applies to the size of the angle: -3.5 degrees has
    // turned, -8 has not.
    const struct Case {
        float degrees;
        bool finished;
    } cases[] = {{0.0f, true}, {2.0f, true}, {-3.5f, true}, {3.9f, true}, {4.5f, false}, {-8.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        npc.finishedMessages = 0;
        behavior.classDesc = &CNpcGotoBehavior::s_ClassDesc;
        behavior.m_GotoFlags = CNpcGotoBehavior::kFlagFinalReorient;
        behavior.destination = At(5, 0, 5);  // front +z
        // Starts 90 degrees off, so the final turn cannot be over before the tested angle is set.
        Place(5.0f, 5.1f, kPi / 2);
        Start();
        behavior.Manage();
        behavior.Manage();
        ASSERT_EQ(behavior.state, CNpcGotoBehavior::kFinalReorient);
        // Yaw 0 is the destination's front, so the yaw set here is directly the angle still
        // missing, changed to radians.
        Place(5.0f, 5.1f, c.degrees * kPi / 180.0f);
        behavior.Manage();
        behavior.Manage();
        EXPECT_EQ(npc.facingRecord.done, c.finished ? 1 : 0);
        EXPECT_EQ(npc.finishedMessages, c.finished ? 1 : 0);
        behavior.SetState(-1);
    }
}

TEST_F(GotoTest, WithApproachOrientationInsideFiveMetresItFacesThePointTenAheadOfTheDestination) {
    behavior.classDesc = &CNpcGotoBehavior::s_ClassDesc;
    behavior.m_GotoFlags = CNpcGotoBehavior::kFlagApproachOrient;
    behavior.destination = At(0, 0, 0);
    // Only the front row is changed. It is the row the facing point is built from, so the matrix
    // need not be a true rotation here.
    behavior.destination.r[2] = {1, 0, 0, 0};  // front +x
    Start();
    ASSERT_NE(behavior.subBehavior, nullptr);
    // The module does nothing by itself, so its state is set by hand. State 4 is the one in which
    // the goto gives a facing order.
    behavior.subBehavior->state = 4;  // the locomotion cruising
    Place(0.0f, 6.0f, 0.0f);
    npc.facingRecord.pending = 0;
    behavior.Manage();
    EXPECT_EQ(npc.agent.orientRequestedOut, 0);
    EXPECT_EQ(npc.facingRecord.pending, 0);
    // Exactly at the distance is not inside it.
    Place(0.0f, 5.0f, 0.0f);
    behavior.Manage();
    EXPECT_EQ(npc.agent.orientRequestedOut, 0);
    EXPECT_EQ(npc.facingRecord.pending, 0);
    // Inside the distance while the locomotion module does not cruise: the flag, but no order.
    behavior.subBehavior->state = 1;
    Place(0.0f, 4.5f, 0.0f);
    npc.facingRecord.point = {10.0f, 0.0f, 4.5f, 1.0f};  // an old point off to the side
    behavior.Manage();
    EXPECT_EQ(npc.agent.orientRequestedOut, 1);
    EXPECT_EQ(npc.facingRecord.pending, 0);
    // Walking without an order it faces where it walks (toward -z here).
    EXPECT_NEAR(npc.wantedFaceDirection.z, -1.0f, 1e-4f);
    behavior.subBehavior->state = 4;
    Place(0.0f, 4.0f, 0.0f);
    behavior.Manage();
    EXPECT_EQ(npc.agent.orientRequestedOut, 1);
    // The destination is the origin with its front along +x, so ten metres ahead of it is (10, 0).
    // The NPC at z = 4 has no part in the point.
    EXPECT_NEAR(npc.facingRecord.point.x, 10.0f, 1e-4f);
    EXPECT_NEAR(npc.facingRecord.point.z, 0.0f, 1e-4f);
    // Back beyond the distance the face-target flag goes off.
    Place(0.0f, 7.0f, 0.0f);
    behavior.Manage();
    EXPECT_EQ(npc.agent.orientRequestedOut, 0);
}

TEST_F(GotoTest, ARedetectedArrivalSendsNoSecondMessageButSwitchesAgain) {
    behavior.classDesc = &CNpcGotoBehavior::s_ClassDesc;
    CNpcGuardBehavior guard;
    // The NPC only records the switch, so the guard never runs here. It serves as the object to
    // look for in the requests.
    behavior.m_FollowUpBehavior = &guard;
    behavior.destination = At(2, 0, 2);
    Place(2.0f, 2.05f, 0.0f);
    Start();
    // One frame finds the arrival and the later ones find it again, since the recorded switch does
    // not end the goto. That is how several switches but a single message come about.
    for (int frame = 0; frame < 4; ++frame)
        behavior.Manage();
    EXPECT_EQ(npc.finishedMessages, 1);
    ASSERT_GE(npc.switched.size(), 2u);
    for (const AgentNpc::Switch& s : npc.switched) {
        EXPECT_EQ(s.behavior, &guard);
        // -1 in all three leaves the choice of state to the behaviour that takes over.
        EXPECT_EQ(s.state, -1);
        EXPECT_EQ(s.subState, -1);
        EXPECT_EQ(s.parameter, -1);
    }
    // A new run tells again.
    behavior.SetState(-1);
    Start();
    behavior.Manage();
    behavior.Manage();
    EXPECT_EQ(npc.finishedMessages, 2);
}

TEST_F(GotoTest, AnNpcTheAiSteersKeepsTheAisWayAndSpeedAndOneWithoutWalksStraight) {
    behavior.classDesc = &CNpcGotoBehavior::s_ClassDesc;
    behavior.m_TravelSpeed = 3.0f;
    behavior.destination = At(0, 0, 10);
    Place(0.0f, 0.0f, 0.0f);
    Start();
    // No AI: straight at the destination, at the goto's speed, and the AI is asked for that speed.
    behavior.Manage();
    // From the origin to (0, 0, 10) the direction is plain +z with length 1.
    EXPECT_FLOAT_EQ(npc.wantedMoveDirection.z, 1.0f);
    EXPECT_FLOAT_EQ(npc.wantedSpeed, 3.0f);
    EXPECT_FLOAT_EQ(npc.aiWalkSpeed, 3.0f);
    // Steered: the way round an obstacle (what the NPC's frame took from the AI) stays, and it faces it.
    CAiSteeringRecord record;
    // With both marks set, direction and speed belong to the AI and the goto may not write them.
    record.speedSet = record.directionSet = 1;
    npc.steering = &record;
    // Values that differ from the goto's own, +x against +z and 2.5 against 3, so that overwriting
    // either would show.
    npc.wantedMoveDirection = {1, 0, 0, 0};
    npc.wantedSpeed = 2.5f;
    behavior.Manage();
    EXPECT_FLOAT_EQ(npc.wantedMoveDirection.x, 1.0f) << "not turned back onto the straight line";
    EXPECT_FLOAT_EQ(npc.wantedSpeed, 2.5f);
    EXPECT_FLOAT_EQ(npc.wantedFaceDirection.x, 1.0f);
    // The goto still tells the AI the speed it would like. Only the speed in use comes from the
    // AI.
    EXPECT_FLOAT_EQ(npc.aiWalkSpeed, 3.0f);
    EXPECT_EQ(npc.moveOrder.reached, 0);
    EXPECT_EQ(npc.finishedMessages, 0);
    // The AI's arrival ends the walk though the NPC stands outside the goto's own radius.
    record.arrived = 1;
    behavior.Manage();
    // In the frame of arrival the walk stops and both speeds fall to 0. The finished message
    // follows on the next frame.
    EXPECT_EQ(npc.moveOrder.reached, 1);
    EXPECT_FLOAT_EQ(npc.wantedSpeed, 0.0f);
    EXPECT_FLOAT_EQ(npc.aiWalkSpeed, 0.0f) << "the AI no longer moves it";
    behavior.Manage();
    EXPECT_EQ(npc.finishedMessages, 1);
}

// ---- The unseen teleport

struct Probe {
    static inline int rays = 0, teleports = 0;
    static inline bool drawn = false, inView = false, refuse = false;
    static inline Mat44 placed = kMat44Identity;
    // Checks that the ray is asked for with 2 m and layer 7, then reports ground half a metre
    // below its start. A start at height 1 therefore gives a hit at 0.5.
    static bool Ray(const Vec4& from, float length, uint32_t layer, Vec4& hit) {
        ++rays;
        EXPECT_FLOAT_EQ(length, 2.0f);
        EXPECT_EQ(layer, 7u);
        hit = {from.x, from.y - 0.5f, from.z, 1.0f};
        return true;
    }
    static bool Drawn(const CNpc&) { return drawn; }
    static bool InView(const Vec4&, float) { return inView; }
    // Counts the attempt before it may refuse, so refused tries show up too. On success it moves
    // the NPC itself, which is what makes him stand at the destination.
    static bool Teleport(CNpc& npc, const Mat44& at) {
        ++teleports;
        if (refuse) return false;
        placed = at;
        // Only the position is taken over. The facing stays as it was.
        npc.worldMatrix.r[3] = at.r[3];
        return true;
    }
};

TEST_F(GotoTest, AStuckNpcNobodySeesIsPutOnTheGroundUnderItsDestinationAndHasArrived) {
    CNpcGotoBehavior::s_IsDrawn = &Probe::Drawn;
    CNpcGotoBehavior::s_SphereInView = &Probe::InView;
    CNpcGotoBehavior::s_TryTeleport = &Probe::Teleport;
    g_NpcGroundRay = &Probe::Ray;
    behavior.classDesc = &CNpcGotoBehavior::s_ClassDesc;
    behavior.destination = At(40, 1, 40);
    // The first case meets all the conditions and each of the others breaks one: exactly 8.0 is
    // not more than 8, being drawn, or lying in view.
    struct Case {
        float blocked;
        bool drawn, inView;
        int rays;
    };
    const Case cases[] = {
        {8.01f, false, false, 1}, {8.0f, false, false, 0}, {8.01f, true, false, 0}, {8.01f, false, true, 0}};
    for (const Case& c : cases) {
        Probe::rays = Probe::teleports = 0;
        Probe::drawn = c.drawn;
        Probe::inView = c.inView;
        Probe::refuse = false;
        npc.finishedMessages = 0;
        Place(0.0f, 0.0f, 0.0f);
        Start();
        // Set after Start, so that the value is in place when Manage reads it and entering the
        // walk cannot change it.
        npc.agent.offTrackTime = c.blocked;
        behavior.Manage();
        // The ray is not even cast when a condition fails, so one number serves as the expected
        // count of rays, teleports and messages.
        EXPECT_EQ(Probe::rays, c.rays) << c.blocked << c.drawn << c.inView;
        EXPECT_EQ(Probe::teleports, c.rays);
        // After a teleport the message goes out in the same frame, unlike an arrival on foot,
        // which needs one more.
        EXPECT_EQ(npc.finishedMessages, c.rays);
        if (c.rays) {
            EXPECT_FLOAT_EQ(Probe::placed.r[3].x, 40.0f);
            // The destination's height is 1, but the NPC is put on the ground the ray found, 0.5
            // below it.
            EXPECT_FLOAT_EQ(Probe::placed.r[3].y, 0.5f);
            EXPECT_FLOAT_EQ(Probe::placed.r[3].z, 40.0f);
        }
        behavior.SetState(-1);
    }
    // A refused teleport leaves it walking and is tried again the next frame.
    Probe::rays = Probe::teleports = 0;
    Probe::drawn = Probe::inView = false;
    Probe::refuse = true;
    npc.finishedMessages = 0;
    Place(0.0f, 0.0f, 0.0f);
    Start();
    npc.agent.offTrackTime = 9.0f;
    // Two frames give two attempts: a refusal leaves the conditions true, and no message may be
    // sent for a place not reached.
    behavior.Manage();
    behavior.Manage();
    EXPECT_EQ(Probe::teleports, 2);
    EXPECT_EQ(npc.finishedMessages, 0);
    EXPECT_EQ(behavior.state, CNpcGotoBehavior::kMoveToDestination);
    EXPECT_GT(npc.wantedSpeed, 0.0f);
}

// ---- Position cost filters

struct Middleware {
    static inline std::vector<Vec4> reserved;
    static inline int k1 = 0, k2 = 0;
    static inline bool clear = true;
    // Gives out the vector's own storage, which stays valid until reserved is changed.
    static const Vec4* Reserved(int32_t& count) {
        count = static_cast<int32_t>(reserved.size());
        return reserved.data();
    }
    static void Counts(const CAiEntity*, int32_t& a, int32_t& b) { a = k1, b = k2; }
    static bool Clear(const Vec4&, const Vec4&, float) { return clear; }
};

class PositionFilters : public ::testing::Test {
  protected:
    PositionFilters() {
        g_PositionCostServices.reservedPoints = &Middleware::Reserved;
        g_PositionCostServices.counts = &Middleware::Counts;
        g_PositionCostServices.clearLine = &Middleware::Clear;
        // The statics outlive a test, so they are put back here before the next one relies on
        // them.
        Middleware::reserved.clear();
        Middleware::k1 = Middleware::k2 = 0;
        Middleware::clear = true;
    }
    // The services are global; a default object removes the pointers so later tests do not reach
    // these functions.
    ~PositionFilters() override { g_PositionCostServices = CPositionCostServices(); }
};

TEST_F(PositionFilters, TheChainsFactorsRejectionsAndTheCandidateSetsChoice) {
    // A reserved point is never chosen, however cheap.
    {
        // The cheap candidate is the reserved one, so a choice by cost alone would give x = 1.
        CCandidatePointSet set;
        set.Add({1, 0, 1, 1}, 0.01f);
        set.Add({2, 0, 2, 1}, 5.0f);
        Middleware::reserved = {{1, 0, 1, 1}};
        CReservedPointFilter reserved;
        float cost = 0;
        Vec4 best;
        uint8_t early = 0;
        ASSERT_TRUE(set.SelectBest(cost, best, &reserved, nullptr, 0.0f, early));
        EXPECT_EQ(best.x, 2.0f);
        EXPECT_FLOAT_EQ(cost, 5.0f);
        // With both points reserved nothing is left, and the set has to report failure instead of
        // the least bad point.
        Middleware::reserved = {{1, 0, 1, 1}, {2, 0, 2, 1}};
        EXPECT_FALSE(set.SelectBest(cost, best, &reserved, nullptr, 0.0f, early));
    }
    // A band whose near and far distances are equal steps from the near to the far factor.
    struct Band {
        float distance, factor;
    };
    // A band without width cannot be interpolated, as that would divide by zero, so the factor
    // jumps at 3: 2.9 gives 0.5 and 3.1 gives 4.
    for (const Band& b : {Band{2.9f, 0.5f}, Band{3.1f, 4.0f}, Band{0.0f, 0.5f}, Band{50.0f, 4.0f}})
        EXPECT_FLOAT_EQ(DistanceBandFactor(b.distance, 3.0f, 3.0f, 0.5f, 4.0f), b.factor) << b.distance;
    // Inside a real band the factor runs linearly: 4 is halfway from 2 to 6, so the factor is
    // halfway from 1 to 3.
    EXPECT_FLOAT_EQ(DistanceBandFactor(4.0f, 2.0f, 6.0f, 1.0f, 3.0f), 2.0f);
    {
        CDistanceBandCostFilter24 band;
        band.count = 2;
        band.centres[0] = {{0, 0, 0, 1}, 1.0f, 1.0f, 1.0f, 3.0f};
        band.centres[1] = {{10, 0, 0, 1}, 1.0f, 1.0f, 1.0f, 3.0f};
        float cost = 2.0f;
        // The point is 0.5 from the first centre, factor 1, and 9.5 from the second, factor 3. The
        // cost of 2 is multiplied by their mean, 2, which gives 4.
        EXPECT_TRUE(band.Evaluate(cost, {0.5f, 0, 0, 1}, nullptr, nullptr, nullptr));
        EXPECT_FLOAT_EQ(cost, 2.0f * (1.0f + 3.0f) / 2.0f);
    }
    // The counts multiply with their weights; a count of 0 counts 1.
    {
        CCountCostFilter counts;
        counts.weight1 = 2.0f;
        counts.weight2 = 0.5f;
        Middleware::k1 = 3;
        Middleware::k2 = 0;
        float cost = 1.0f;
        EXPECT_TRUE(counts.Evaluate(cost, {0, 0, 0, 1}, nullptr, nullptr, nullptr));
        // 3 times weight 2 gives 6. The zero count leaves its factor at 1, so it neither wipes the
        // cost out nor brings in its weight of 0.5.
        EXPECT_FLOAT_EQ(cost, 6.0f);
    }
    // A clear-line point that fails takes its fail factor; the mean over the points.
    {
        CClearLineCostFilter24 line;
        line.count = 2;
        line.points[0] = {{0, 0, 0, 1}, 1.0f, 5.0f};
        line.points[1] = {{1, 0, 0, 1}, 1.0f, 3.0f};
        Middleware::clear = false;
        float cost = 1.0f;
        EXPECT_TRUE(line.Evaluate(cost, {0, 0, 5, 1}, nullptr, nullptr, nullptr));
        // Both lines fail, so the factors are 5 and 3 and their mean, 4, multiplies the cost.
        EXPECT_FLOAT_EQ(cost, 4.0f);
    }
    // The reversed filter hands the test the candidate first.
    {
        // Static, because a lambda turned into a function pointer may not capture locals but can
        // use static ones.
        static Vec4 first, second;
        g_PositionCostServices.clearLine = [](const Vec4& a, const Vec4& b, float) {
            first = a;
            second = b;
            // The answer depends on the order of the ends, so the two filters get opposite results
            // from the same pair of points.
            return a.x < b.x;
        };
        CClearLineCostFilter24 line;
        CClearLineCostFilter24Reversed reversed;
        // The cast gives both list entries one type, so the two filters can be set up with the
        // same point in one loop.
        for (CClearLineCostFilter24* f : {&line, static_cast<CClearLineCostFilter24*>(&reversed)}) {
            f->count = 1;
            f->points[0] = {{0, 0, 0, 1}, 1.0f, 5.0f};
        }
        float cost = 1.0f;
        line.Evaluate(cost, {7, 0, 0, 1}, nullptr, nullptr, nullptr);
        EXPECT_EQ(first.x, 0.0f);
        EXPECT_EQ(second.x, 7.0f);
        // The plain filter asks from its point (x = 0) to the candidate (x = 7): 0 < 7 is clear
        // and the cost stays 1. Reversed, 7 < 0 fails and the factor of 5 applies.
        EXPECT_FLOAT_EQ(cost, 1.0f);
        cost = 1.0f;
        reversed.Evaluate(cost, {7, 0, 0, 1}, nullptr, nullptr, nullptr);
        EXPECT_EQ(first.x, 7.0f);
        EXPECT_EQ(second.x, 0.0f);
        EXPECT_FLOAT_EQ(cost, 5.0f);
        g_PositionCostServices.clearLine = &Middleware::Clear;
    }
    // The half space: at or below the plane against above it.
    {
        CHalfSpaceCostFilter half;
        // The plane is x = 2, so the candidates at x = 1, 2 and 3 lie below it, on it and above
        // it.
        half.normal = {1, 0, 0, 0};
        half.planeDistance = 2.0f;
        half.factorAtOrBelow = 0.5f;
        half.factorAbove = 7.0f;
        float below = 1.0f, on = 1.0f, above = 1.0f;
        half.Evaluate(below, {1, 0, 0, 1}, nullptr, nullptr, nullptr);
        half.Evaluate(on, {2, 0, 0, 1}, nullptr, nullptr, nullptr);
        half.Evaluate(above, {3, 0, 0, 1}, nullptr, nullptr, nullptr);
        EXPECT_FLOAT_EQ(below, 0.5f);
        // A point exactly on the plane belongs to the lower side and takes 0.5.
        EXPECT_FLOAT_EQ(on, 0.5f);
        EXPECT_FLOAT_EQ(above, 7.0f);
    }
}

TEST_F(PositionFilters, TheCandidateSetStopsAtTheThresholdOnlyAboveZeroAndNeedsAFirstFilter) {
    // The costs fall in the order the points were added, so stopping early gives a different point
    // than searching to the end.
    CCandidatePointSet set;
    set.Add({1, 0, 0, 1}, 3.0f);
    set.Add({2, 0, 0, 1}, 2.0f);
    set.Add({3, 0, 0, 1}, 1.0f);
    // With its default values this filter leaves the costs unchanged. It is there because the
    // choice needs a first filter.
    CHalfSpaceCostFilter neutral;
    struct Case {
        float threshold;
        float x, cost;
        uint8_t early;
    };
    // At 2.5 the first cost of 3 is too high and the second, 2, ends the search, though 1 would be
    // cheaper. At 3.0 the first point is enough, as an equal cost counts. At 0.5 nothing gets that
    // low, so the cheapest wins and early stays 0.
    for (const Case& c : {Case{0.0f, 3, 1.0f, 0}, Case{2.5f, 2, 2.0f, 1}, Case{3.0f, 1, 3.0f, 1},
                          Case{-1.0f, 3, 1.0f, 0}, Case{0.5f, 3, 1.0f, 0}}) {
        float cost = 0;
        Vec4 best;
        uint8_t early = 0;
        ASSERT_TRUE(set.SelectBest(cost, best, &neutral, nullptr, c.threshold, early)) << c.threshold;
        EXPECT_EQ(best.x, c.x) << c.threshold;
        EXPECT_FLOAT_EQ(cost, c.cost) << c.threshold;
        EXPECT_EQ(early, c.early) << c.threshold;
    }
    // Values the set would not produce, so that any write to the outputs by the failed call would
    // be seen.
    float cost = -1;
    Vec4 best = {9, 9, 9, 1};
    uint8_t early = 0;
    EXPECT_FALSE(set.SelectBest(cost, best, nullptr, nullptr, 0.0f, early));
    EXPECT_EQ(cost, -1.0f);
    EXPECT_EQ(best.x, 9.0f);
    // The set holds 24 points.
    CCandidatePointSet full;
    for (int i = 0; i < CCandidatePointSet::kCapacity; ++i)
        EXPECT_TRUE(full.Add({float(i), 0, 0, 1}));
    // One more point than the capacity is refused by the return value, so a caller has to check it
    // to know whether the point was kept.
    EXPECT_FALSE(full.Add({99, 0, 0, 1}));
}

TEST_F(PositionFilters, ALineOfSightWithANegativeFailFactorRejectsTheCandidate) {
    // The line test of the base: a hidden candidate is rejected outright when the hidden factor is negative.
    CNpcLineTestFilter sight;
    // A negative factor is a signal, not a multiplier: the candidate is dropped and Evaluate
    // returns false.
    sight.hiddenFactor = -1.0f;
    // This hook is not part of the services the fixture resets, so the test saves it and puts it
    // back itself.
    auto saved = CNpcLineTestFilter::s_LineIsClear;
    // Reports every line as blocked, so the hidden factor is the one that counts in both halves of
    // the test.
    CNpcLineTestFilter::s_LineIsClear = [](const Vec4&, const Vec4&, float, uint32_t, const Kaim::CEntity*) {
        return false;
    };
    float cost = 1.0f;
    EXPECT_FALSE(sight.Evaluate(cost, {0, 0, 0, 1}, nullptr, nullptr, nullptr));
    // From a factor that is not negative the candidate survives and just becomes dearer, 1 times
    // 4.
    sight.hiddenFactor = 4.0f;
    cost = 1.0f;
    EXPECT_TRUE(sight.Evaluate(cost, {0, 0, 0, 1}, nullptr, nullptr, nullptr));
    EXPECT_FLOAT_EQ(cost, 4.0f);
    CNpcLineTestFilter::s_LineIsClear = saved;
}

}  // namespace
}  // namespace npc_goto_guard_test
