// The die behaviour 'NPDI' on plain objects: its registry row and state table, its keys (the default death
// read into two slots), the state each cause of death chooses and its configuration, the fail-safe death,
// the frozen body, when the corpse may be recycled and the pool's answer, the messages a dying NPC
// swallows, and the death stimulus of a dying human.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/ai/link/ai_link.h"
#include "game/characters/body/fissure/fissure_catch.h"
#include "game/npc/base/npc.h"
#include "game/npc/behaviors/life/npc_die_behavior.h"
#include "game/npc/behaviors/npc_behavior.h"
#include "game/npc/behaviors/npc_behavior_classes.h"
#include "game/npc/behaviors/npc_goto_behavior.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "tests/game/objects/objects_fixture.h"

namespace npc_die_behavior_test {
namespace {

using zorva::test::ItemTree;

// Only a pointer and a size are handed over, so the vector has to outlive every use of the node.
// The cast is there because the call takes a mutable pointer.
oxXMBNode Root(const std::vector<uint8_t>& image) {
    return oxXMBNode::InitFromBuffer(const_cast<uint8_t*>(image.data()), image.size());
}

// Five bytes hold the four characters of a code and its terminator. The result is a std::string so
// that it owns its text once the local buffer is gone.
std::string Code(uint32_t code) {
    char text[5];
    return ModuleCodeText(code, text);
}

// An NPC that answers with its own agent whatever index is asked for, so the behaviour finds an AI
// agent without an AI system behind it.
class AgentNpc : public CNpc {
  public:
    CAiAgent* GetAiActions(int32_t) const override { return const_cast<CAiAgent*>(&agent); }
    CAiAgent agent;
};

// The camera the recycling rule reads, and whether the NPC is drawn.
bool g_Drawn = false;
bool g_HasCamera = true;
Vec4 g_Camera = {100, 0, 0, 1};
// These values are globals because the behaviour's hooks are plain function pointers: the lambdas
// assigned to them cannot capture the fixture.
int32_t g_Kind = 0;

class DieTest : public zorva::test::ObjectModelTest {
  protected:
    DieTest() {
        SetBehaviorWorld(&world);
        npc.classDesc = &CNpc::s_ClassDesc;
        behavior.classDesc = &CNpcDieBehavior::s_ClassDesc;
        behavior.owner = &npc;
        behavior.m_Modules = &modules;
        npc.runningBehavior = &behavior;
        npc.worldMatrix = kMat44Identity;
        // Every time in these tests counts in this step: 20 frames make one second.
        frameTime = 0.05f;
        // Globals outlive a test, so each fixture sets them again; otherwise a case that left
        // g_Drawn true would decide the next test's result.
        g_Drawn = false;
        g_HasCamera = true;
        g_Camera = {100, 0, 0, 1};
        g_Kind = 0;
        CNpcDieBehavior::s_IsDrawn = [](const CNpc&) { return g_Drawn; };
        CNpcDieBehavior::s_CameraPosition = [](Vec4& out) {
            out = g_Camera;
            return g_HasCamera;
        };
        CNpcDieBehavior::s_NpcKind = [](const CNpc&) { return g_Kind; };
    }
    ~DieTest() override {
        // The sub-behaviour is dropped first, while the modules and the behaviour world are still
        // in place.
        behavior.SetSubBehavior(kNoClassCode, -1);
        // The modules are a fixture member declared after the behaviour and so destroyed before
        // it. Clearing the pointer leaves nothing dangling for the behaviour's destructor to
        // follow.
        behavior.m_Modules = nullptr;
        SetBehaviorWorld(nullptr);
        CNpcDieBehavior::s_IsDrawn = savedDrawn;
        CNpcDieBehavior::s_CameraPosition = savedCamera;
        CNpcDieBehavior::s_NpcKind = savedKind;
        SetNpcMoveLogging(false);
    }
    // Runs the two steps of a real start. Begin receives -1 and writes the state it has chosen
    // into start; SetState then enters that state. The cause and the NPC's situations must be set
    // before this call, since Begin makes its choice from them.
    void Start() {
        int32_t start = -1;
        int32_t arguments[2] = {-1, -1};
        behavior.Begin(nullptr, start, arguments);
        behavior.SetState(start);
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i)
            behavior.Manage();
    }
    // Marks a situation as holding for the NPC, as the code under test reads it from the latched
    // field.
    void Situation(int32_t id) {
        npc.situations[id].latched = 1;
        npc.situations[id].timer = 0.0f;
    }

    zorva::test::OwnerBehaviorWorld world;
    AgentNpc npc;
    CNpcDieBehavior behavior;
    CNpcModules modules;
    // These three initialisers run before the constructor's body replaces the hooks, so they keep
    // the original functions for the destructor to put back.
    bool (*savedDrawn)(const CNpc&) = CNpcDieBehavior::s_IsDrawn;
    bool (*savedCamera)(Vec4&) = CNpcDieBehavior::s_CameraPosition;
    int32_t (*savedKind)(const CNpc&) = CNpcDieBehavior::s_NpcKind;
};

// ---- Registration

class DieRegistry : public zorva::test::ObjectModelTest {
  protected:
    // The class registry is global. Each test works on an empty one, and the destructor frees what
    // the test registered before the saved registry takes its place again; the other order would
    // free the saved one.
    DieRegistry() : saved_(g_BehaviorClasses) { g_BehaviorClasses = CClassRegistry<CBehaviorClassDesc>(); }
    ~DieRegistry() override {
        g_BehaviorClasses.Free();
        g_BehaviorClasses = saved_;
    }

  private:
    CClassRegistry<CBehaviorClassDesc> saved_;
};

TEST_F(DieRegistry, TheRowAndTheTenDeathStatesWithTheirModuleBits) {
    // The registry starts empty here, so the base rows are entered by hand before the NPC classes.
    // The lookup below comes only after the registry has been built.
    for (CBehaviorClassDesc* desc :
         {&CCharacterBehavior::s_ClassDesc, &CCharFissureCatchBehavior::s_ClassDesc,
          &CNpcBehavior::s_RootDesc, &CNpcBehavior::s_ClassDesc})
        RegisterBehaviorClass(*desc);
    RegisterNpcBehaviorClasses();
    BuildBehaviorClassRegistry();
    CBehaviorClassDesc** slot = FindBehaviorClass(MakeClassCode("NPDI"));
    ASSERT_NE(slot, nullptr);
    const CBehaviorClassDesc& desc = **slot;
    EXPECT_EQ(Code(desc.parent->code), "NPCB");
    EXPECT_EQ(Code(desc.entityClass->code), "ANPC");
    EXPECT_EQ(desc.stateCount, 39u);
    EXPECT_EQ(desc.defaultStartState, 29);
    const auto* records = static_cast<const CActorBehaviorStateRecord*>(desc.stateTable);
    // The table opens with the base class's own states, with unchanged flags, because a state
    // number must mean the same in the base and in the derived class. The ten death states follow
    // as 29 to 38, which gives the 39 records.
    for (int32_t s = 0; s < kNpcBehaviorStateCount; ++s)
        EXPECT_EQ(records[s].flags, kNpcBehaviorStates[s].flags) << s;
    for (int32_t s = 29; s < 39; ++s) {
        // Only the last two death states carry a module bit. State 37, for example, must have
        // exactly bit 63, 0x4 and 0x10000, and state 35 just the first two.
        const uint64_t module = s == 37 ? 0x10000u : s == 38 ? 0x200000u : 0u;
        EXPECT_EQ(records[s].flags, (1ull << 63) | 0x4 | module) << s;
        EXPECT_EQ(records[s].value, -2) << s;
    }
    EXPECT_EQ(Code(NpcModuleTypeForFlags(records[37].flags)), "NPIN");
    EXPECT_EQ(Code(NpcModuleTypeForFlags(records[38].flags)), "NPFC");
}

// ---- Keys

TEST_F(DieTest, TheKeysWithTheirDefaultsAndTheDefaultDeathReadIntoTwoSlots) {
    // The tree holds one key that is not among those checked, so every value below has to come
    // from the defaults and not from the data.
    const std::vector<uint8_t> empty = ItemTree(R"({"name": "LayerId", "type": "SINT32", "value": 0})");
    CNpcDieBehavior plain;
    plain.Load(nullptr, Root(empty));
    EXPECT_EQ(plain.m_RecycleFlags, 0u);
    EXPECT_FLOAT_EQ(plain.m_RecycleDelay, 5.0f);
    EXPECT_FLOAT_EQ(plain.m_RecycleDistance, 5.0f);
    EXPECT_EQ(plain.m_CanUseFailSafe, 1);
    for (const CNpcDeathConfig& config : plain.m_Configs) {
        EXPECT_EQ(config.ragDoll, 1);
        EXPECT_EQ(config.playAnim, 0);
        EXPECT_EQ(config.stopFxesWhenHiding, 1);
        EXPECT_FLOAT_EQ(config.ragdollDuration, -1.0f);
        EXPECT_EQ(config.disableControllers, 0);
    }
    // Each value differs from its default, so a key that is not read shows up as a failure.
    // CanUseFailSafe, for instance, is false here and 1 by default.
    const std::vector<uint8_t> image = ItemTree(R"(
        {"name": "Flags", "type": "UINT32", "value": 13},
        {"name": "TimeToWaitBeforeAutomaticRecycling", "type": "FLOAT", "value": 2.5},
        {"name": "DistanceToWaitBeforeAutomaticRecycling", "type": "FLOAT", "value": 8.0},
        {"name": "CanUseFailSafe", "type": "BOOL", "value": false},
        {"name": "ConfigDieDefault", "type": "NpcDeathConfig", "children": [
          {"name": "DurationAfterRagdollMode", "type": "FLOAT", "value": 2.0},
          {"name": "RagDoll", "type": "BOOL", "value": false}]},
        {"name": "ConfigDieFire", "type": "NpcDeathConfig", "children": [
          {"name": "Animation", "type": "AnimRef", "children": [{"name": "Id", "type": "SINT32", "value": 1030}]},
          {"name": "PlayAnim", "type": "BOOL", "value": true},
          {"name": "DisableControllersAtAnimationEnd", "type": "BOOL", "value": true}]})");
    CNpcDieBehavior loaded;
    loaded.Load(nullptr, Root(image));
    EXPECT_EQ(loaded.m_RecycleFlags, 13u);
    EXPECT_FLOAT_EQ(loaded.m_RecycleDelay, 2.5f);
    EXPECT_FLOAT_EQ(loaded.m_RecycleDistance, 8.0f);
    EXPECT_EQ(loaded.m_CanUseFailSafe, 0);
    // ConfigDieDefault fills two slots because two states use it: slot 0 serves the fail-safe
    // state 30, and slot 7 serves state 29, the death without a special cause.
    for (int32_t slot : {0, 7}) {
        EXPECT_FLOAT_EQ(loaded.m_Configs[slot].ragdollDuration, 2.0f) << slot;
        EXPECT_EQ(loaded.m_Configs[slot].ragDoll, 0) << slot;
    }
    EXPECT_EQ(loaded.m_Configs[2].playAnim, 1);
    EXPECT_EQ(loaded.m_Configs[2].disableControllers, 1);
    EXPECT_EQ(loaded.m_Configs[2].anim.ids[0], 1030);
    for (int32_t slot : {1, 3, 4, 5, 6})
        EXPECT_EQ(loaded.m_Configs[slot].playAnim, 0) << slot;
}

// ---- The state of a cause

TEST_F(DieTest, EachCauseChoosesItsStateAndTheStatesConfiguration) {
    struct Case {
        int32_t cause, state, slot;
    };
    // For causes 2 to 7 the state is the slot plus 30: cause 7 gives state 32 with slot 2. Cause 8
    // gives state 38, which has no configuration, so the pointer must be null. Zero, 1, negative
    // and too large causes all end in state 29 with slot 7.
    const Case cases[] = {{2, 33, 3},  {3, 34, 4}, {4, 35, 5}, {5, 36, 6}, {6, 31, 1},  {7, 32, 2},
                          {8, 38, -1}, {0, 29, 7}, {1, 29, 7}, {9, 29, 7}, {-3, 29, 7}, {1000, 29, 7}};
    for (const Case& c : cases) {
        behavior.m_Cause = c.cause;
        // With -1 the NPC has no death kind of its own, so the cause stored in the behaviour
        // decides.
        npc.deathKind = -1;
        Start();
        EXPECT_EQ(behavior.state, c.state) << "cause " << c.cause;
        EXPECT_EQ(behavior.m_CurrentConfig, c.slot < 0 ? nullptr : &behavior.m_Configs[c.slot])
            << "cause " << c.cause;
        // The state is left before the behaviour ends, so each case starts from a behaviour at
        // rest.
        behavior.SetState(-1);
        behavior.End(nullptr);
        EXPECT_EQ(behavior.m_Cause, 0) << "the end forgets the cause";
    }
    // The NPC's own death kind is the cause when it has one.
    npc.deathKind = 7;
    // The last End set m_Cause to 0, which alone would give state 29. Reaching 32 therefore proves
    // that the NPC's kind 7 was used.
    Start();
    EXPECT_EQ(behavior.state, 32);
}

TEST_F(DieTest, AThrownOrFallingBodyTakesTheFailSafeUnlessItIsNotAllowed) {
    for (int32_t situation : {4, 25}) {
        for (uint8_t allowed : {1, 0}) {
            // A new NPC and behaviour for each pass, so a situation latched in one pass cannot
            // influence the next.
            AgentNpc other;
            other.classDesc = &CNpc::s_ClassDesc;
            CNpcDieBehavior die;
            die.classDesc = &CNpcDieBehavior::s_ClassDesc;
            die.owner = &other;
            die.m_Modules = &modules;
            other.runningBehavior = &die;
            other.situations[situation].latched = 1;
            die.m_CanUseFailSafe = allowed;
            // Cause 7 alone leads to state 32 and slot 2. Getting 30 and slot 0 shows that the
            // fail-safe goes before the cause; with the fail-safe forbidden, the cause decides
            // again.
            die.m_Cause = 7;
            int32_t start = -1;
            int32_t arguments[2] = {-1, -1};
            die.Begin(nullptr, start, arguments);
            EXPECT_EQ(start, allowed ? 30 : 32) << "situation " << situation << " allowed " << int(allowed);
            die.SetState(start);
            EXPECT_EQ(die.m_CurrentConfig, &die.m_Configs[allowed ? 0 : 2]);
            // The modules belong to the fixture and serve every pass, so they are detached before
            // this behaviour is destroyed.
            die.m_Modules = nullptr;
        }
    }
}

// ---- The body

TEST_F(DieTest, WithoutAnAnimationPlayerTheDeathFreezesTheBodyOnItsFirstFrame) {
    SetNpcMoveLogging(true);
    // An animation is asked for, but there is none to play, so its end comes with the first frame.
    // Disabling the controllers at that end is what freezes the body.
    behavior.m_Configs[2].playAnim = 1;
    behavior.m_Configs[2].disableControllers = 1;
    behavior.m_Cause = 7;
    Start();
    EXPECT_EQ(behavior.m_Frozen, 0);
    Frames(1);
    EXPECT_EQ(behavior.m_Frozen, 1);
    // More frames must not freeze it again: the log line is counted below and has to appear once,
    // with the time of the first frame, 0.05 s.
    Frames(3);
    int told = 0;
    for (const std::string& line : sink.texts) {
        if (line.find("frozen after 0.05 s") != std::string::npos) ++told;
    }
    EXPECT_EQ(told, 1) << "frozen once";
    bool entered = false;
    for (const std::string& line : sink.texts)
        entered = entered || line.find(": die state 32 (ConfigDieFire)") != std::string::npos;
    EXPECT_TRUE(entered);
    // A death without an animation, freeze or ragdoll leaves the body as it is.
    CNpcDieBehavior bare;
    bare.classDesc = &CNpcDieBehavior::s_ClassDesc;
    bare.owner = &npc;
    // With cause 0 the death takes state 29 and slot 7. The ragdoll is on by default, so it has to
    // be switched off for a death that does nothing to the body.
    bare.m_Configs[7].ragDoll = 0;
    int32_t start = -1;
    int32_t arguments[2] = {-1, -1};
    bare.Begin(nullptr, start, arguments);
    bare.SetState(start);
    bare.Manage();
    EXPECT_EQ(bare.m_Frozen, 0);
}

// ---- Recycling

TEST_F(DieTest, TheRecycleFlagsDecideWhenThePoolMayTakeTheCorpseBack) {
    struct Case {
        uint32_t flags;
        int frames;  // of 0.05 s
        bool drawn;
        float cameraDistance;
        bool recyclable;
    };
    // The flags are bits: 1 allows recycling at all, 2 asks for the delay, 4 for the NPC not being
    // drawn, 8 for the camera being far enough away. All bits that are set must agree: 13 is 1 + 4
    // + 8, so it fails when drawn at 6 m and also when hidden at 4 m, the limit being 5 m.
    const Case cases[] = {
        {0, 200, false, 100.0f, false},                               // never without bit 0
        {1, 1, false, 100.0f, true},                                  // at once
        {3, 98, false, 100.0f, false},                                // 4.9 s: not yet more than the delay
        {3, 102, false, 100.0f, true},                                // after more than 5.0 s
        {9, 1, false, 4.0f, false},                                   // the camera too near
        {9, 1, false, 6.0f, true},      {5, 1, true, 100.0f, false},  // drawn
        {5, 1, false, 100.0f, true},    {13, 1, true, 6.0f, false},
        {13, 1, false, 4.0f, false},    {13, 1, false, 6.0f, true},
    };
    for (const Case& c : cases) {
        behavior.m_RecycleFlags = c.flags;
        behavior.m_Cause = 0;
        Start();
        g_Drawn = c.drawn;
        g_Camera = {c.cameraDistance, 0, 0, 1};
        // Even flags 1, which need no waiting, give no permission until one frame has run.
        EXPECT_FALSE(behavior.IsRecyclable()) << "nothing before the first frame, flags " << c.flags;
        Frames(c.frames);
        EXPECT_EQ(behavior.IsRecyclable(), c.recyclable)
            << "flags " << c.flags << " frames " << c.frames << " drawn " << c.drawn << " camera "
            << c.cameraDistance;
        // The pool asks by message and must get the same answer as IsRecyclable: state 0 lets it
        // take the corpse, state 3 refuses. The return value is 1 in both cases, so only the state
        // field tells them apart.
        CMsgEPRI question;
        EXPECT_EQ(behavior.OnMsgEPRI(nullptr, question), 1);
        EXPECT_EQ(question.state, c.recyclable ? 0 : 3);
        // The time spent dead must begin at zero in the next case. Carried over from the 200
        // frames of the first one, it would make the 98-frame case recyclable.
        behavior.SetState(-1);
        behavior.End(nullptr);
    }
}

TEST_F(DieTest, ADyingNpcSwallowsAttacksInspectionsDodgesAndProjectionsAndGuardsOnlyInAction) {
    Start();
    CMsgNPCAttack attack;
    CMsgNPCInspect inspect;
    CMsgNpcDodge dodge;
    CMsgActProjected projected;
    // A return of 1 means the behaviour has dealt with the message itself. The handlers are called
    // directly and without a sender.
    EXPECT_EQ(behavior.OnMsgNPCAttack(nullptr, attack), 1);
    EXPECT_EQ(behavior.OnMsgNPCInspect(nullptr, inspect), 1);
    EXPECT_EQ(behavior.OnMsgNpcDodge(nullptr, dodge), 1);
    EXPECT_EQ(behavior.OnMsgActProjected(nullptr, projected), 1);
    EXPECT_EQ(behavior.state, 29) << "nothing changes its state";
    CMsgNPCGuard guard;
    EXPECT_EQ(behavior.OnMsgNPCGuard(nullptr, guard), 1);
    Situation(CNpc::kSituationOutOfAction);
    // The same message as before, but with the NPC now out of action the behaviour no longer takes
    // it and returns 0.
    EXPECT_EQ(behavior.OnMsgNPCGuard(nullptr, guard), 0);
}

TEST_F(DieTest, ADyingHumanIsHeardOnTheFirstFrameAndThenEveryThirdOfASecond) {
    // Kinds 1 and 7 emit the stimulus, 0 and 3 do not. A silent kind comes after the heard ones as
    // well, so a flag left over from an earlier start would be noticed.
    for (int32_t kind : {0, 1, 7, 3}) {
        g_Kind = kind;
        Start();
        const bool heard = kind == 1 || kind == 7;
        EXPECT_EQ(behavior.m_PostStimulus, heard ? 1 : 0) << kind;
        if (heard) {
            EXPECT_FLOAT_EQ(behavior.m_Stimulus.radius, 5.0f);
            EXPECT_FLOAT_EQ(behavior.m_Stimulus.intensity, 100.0f);
            EXPECT_EQ(behavior.m_Stimulus.sightFlags, 0x4061u);
            EXPECT_EQ(behavior.m_Stimulus.hearingFlags, 0x4061u);
            EXPECT_EQ(behavior.m_Stimulus.source, &npc);
        }
        // The NPC is moved after the start, so the position seen in the stimulus must have been
        // read in the frame and not when the state was entered.
        npc.worldMatrix.r[3] = {3, 0, 4, 1};
        Frames(1);
        EXPECT_EQ(behavior.m_StimulusPosts, heard ? 1 : 0) << kind;
        if (heard) {
            EXPECT_FLOAT_EQ(behavior.m_Stimulus.position.x, 3.0f) << "it follows the NPC";
        }
        // 0.33 s after the first: seven frames of 0.05 s make 0.35 s.
        Frames(6);
        // Seven frames have run, and the seventh is only 0.30 s after the post of the first, so
        // the count stands. The eighth, at 0.35 s, passes 0.33 s and posts again.
        EXPECT_EQ(behavior.m_StimulusPosts, heard ? 1 : 0) << kind;
        Frames(1);
        EXPECT_EQ(behavior.m_StimulusPosts, heard ? 2 : 0) << kind;
        behavior.SetState(-1);
        behavior.End(nullptr);
        npc.worldMatrix = kMat44Identity;
    }
}

}  // namespace
}  // namespace npc_die_behavior_test
