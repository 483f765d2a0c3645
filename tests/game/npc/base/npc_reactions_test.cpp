// The NPC's fight blocks: dynamic switching of its walking style on held conditions, the scoring and
// restrictions of its target choice, and the wounded walk with its slow life bonus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/ai/link/ai_link.h"
#include "game/characters/body/life/actor_life.h"
#include "game/npc/base/npc.h"
#include "game/npc/base/reactions/npc_target_selection.h"
#include "game/objects/behaviors/behavior.h"
#include "tests/game/objects/objects_fixture.h"

namespace npc_reactions_test {
namespace {

using zorva::test::ItemTree;

// InitFromBuffer takes a non-const pointer, hence the cast. The fixture keeps every image in
// `images` until it is torn down, so the buffer outlives the node and the modules loaded from it.
oxXMBNode Root(const std::vector<uint8_t>& image) {
    return oxXMBNode::InitFromBuffer(const_cast<uint8_t*>(image.data()), image.size());
}

// Wraps the values in an NpcModule whose "if" is 1 and whose "then" holds them. Empty values give
// an empty "then", which tests use to load a block on its defaults.
std::string Block(const char* key, const std::string& values) {
    return std::string(R"({"name": ")") + key +
           R"(", "type": "NpcModule", "children": [{"name": "if", "type": "SINT32", "value": 1}, {"name": "then", "type": "V", "children": [)" +
           values + "]}]}";
}
// std::to_string writes six decimals, so 0.5f becomes 0.500000 and anything finer than a millionth
// is lost.
std::string Float(const char* key, float value) {
    return std::string(R"({"name": ")") + key + R"(", "type": "FLOAT", "value": )" + std::to_string(value) +
           "}";
}
std::string Int(const char* key, int value) {
    return std::string(R"({"name": ")") + key + R"(", "type": "SINT32", "value": )" + std::to_string(value) +
           "}";
}
// A condition set: the conditions (type, state) and a fixed delay.
std::string Conditions(const char* key, const std::vector<std::pair<int, int>>& conditions, float delay) {
    std::string items;
    // Each pair becomes one unnamed element. The comma goes in front of every element but the
    // first, so an empty list gives an empty array.
    for (const auto& [type, state] : conditions)
        items += (items.empty() ? "" : ", ") + std::string(R"({"children": [)") + Int("Type", type) + ", " +
                 Int("State", state) + "]}";
    // Equal MinValue and MaxValue leave a draw between them no freedom, so the tests can count
    // frames exactly.
    return std::string(R"({"name": ")") + key +
           R"(", "type": "S", "children": [{"name": "Conditions", "type": "C", "array": true, "values": [)" +
           items + R"(]}, {"name": "Delay", "type": "R", "children": [)" + Float("MinValue", delay) + ", " +
           Float("MaxValue", delay) + "]}]}";
}
std::string Configs(const std::vector<std::string>& configs) {
    std::string items;
    for (const std::string& c : configs)
        items += (items.empty() ? "" : ", ") + std::string(R"({"children": [)") + c + "]}";
    return R"({"name": "Configs", "type": "SW", "array": true, "values": [)" + items + "]}";
}

// The walking styles pushed and popped, by id and handle.
struct StackLog {
    // Both lists hold configuration ids in call order, not handles, so a test can compare them
    // with the SwitchTo values it wrote.
    std::vector<int32_t> pushed;
    std::vector<int32_t> popped;
    // Handles start at 10, clear of the handle 0 that the fixture gives the bottom entry.
    int32_t next = 10;
};
// The hooks are plain function pointers and can't carry state, so they reach the running test's
// log through this pointer. The fixture sets it on construction and clears it on destruction.
StackLog* g_Stack = nullptr;

// Puts the new style on top and returns the handle that Pop later needs to find the same entry,
// even if others have been pushed above it.
int32_t Push(CNpcConfigStack& stack, int32_t id) {
    g_Stack->pushed.push_back(id);
    const int32_t handle = g_Stack->next++;
    stack.entries[stack.count++] = {handle, nullptr, id};
    return handle;
}
// Looks the entry up by handle, so it need not be the top one: with handles 0, 10 and 11, popping
// 10 leaves 0 and 11 in order. An unknown handle changes nothing and logs nothing.
void Pop(CNpcConfigStack& stack, int32_t handle) {
    for (int32_t i = 0; i < stack.count; ++i)
        if (stack.entries[i].handle == handle) {
            g_Stack->popped.push_back(stack.entries[i].configId);
            for (int32_t k = i + 1; k < stack.count; ++k)
                stack.entries[k - 1] = stack.entries[k];
            --stack.count;
            return;
        }
}

// An NPC whose perception and attack acts are in the test's hands: `agent` stands for what it
// perceives, and each attack act it is asked for is recorded instead of played.
class Perceiver : public CNpc {
  public:
    CAiAgent* GetAiActions(int32_t) const override { return agent; }
    int32_t OnMsgNpcAttackActing(CEntity*, CMsgNpcAttackActing& request) override {
        acts.push_back(static_cast<int32_t>(request.word));
        return 1;
    }
    CAiAgent* agent = nullptr;
    std::vector<int32_t> acts;
};

// Swaps the static hooks of the configuration stack for the fakes and saves the old ones along
// with the attack hooks. They are shared by the whole process, so the destructor must put them
// back or later tests would run on this fixture's functions.
class NpcReactions : public zorva::test::ObjectModelTest {
  protected:
    NpcReactions() {
        g_Stack = &stack;
        savedPush = CNpcConfigStack::s_Push;
        savedPop = CNpcConfigStack::s_Pop;
        savedAttacks = CNpc::s_Attacks;
        CNpcConfigStack::s_Push = &Push;
        CNpcConfigStack::s_Pop = &Pop;
        npc.classDesc = &CNpc::s_ClassDesc;
        npc.name = "Npc";
        // Any non-null owner: the fake push and pop never touch it.
        npc.configStack.owner = reinterpret_cast<CNpcStandardBehavior*>(&npc);
        // The bottom entry, configuration 0, is what must be on top again once a test's style is
        // popped.
        npc.configStack.entries[npc.configStack.count++] = {0, nullptr, 0};
        // With a maximum of 100 and no shield, the health numbers in the wounded tests can be read
        // directly against levels such as 30 or 95.
        record.maxHealth = 100.0f;
        record.maxShield = 0.0f;
        record.Refill();
        npc.life = &record;
        AiGoalPool(1).Create(64);
    }
    ~NpcReactions() override {
        CNpcConfigStack::s_Push = savedPush;
        CNpcConfigStack::s_Pop = savedPop;
        CNpc::s_Attacks = savedAttacks;
        // Members die in reverse order of declaration, so `record` and `agent` go before `npc`.
        // Its pointers to them must be null by then.
        npc.life = nullptr;
        npc.configStack.owner = nullptr;
        npc.agent = nullptr;
        agent.Clear();
        // The modules were built by placement new, so their destructor is called by hand, and
        // before the memory below is released.
        if (npc.modules) {
            npc.modules->~CNpcModules();
            npc.modules = nullptr;
        }
        for (void* memory : raw)
            ::operator delete(memory);
        g_Stack = nullptr;
    }
    // Builds the modules in the order Load, SetOwner, Init. The reference returned is good until
    // the next call, which destroys these modules before building new ones.
    CNpcModules& Modules(const std::string& blocks) {
        // A table's next case loads blocks anew: the last case's go first.
        if (npc.modules) npc.modules->~CNpcModules();
        // Growing `images` moves the inner vectors without moving their bytes, so roots made from
        // earlier images keep pointing at valid data.
        images.push_back(ItemTree(blocks));
        void* memory = ::operator new(sizeof(CNpcModules));
        // The destructor releases this memory, not the next call. It therefore has to be noted
        // here for every block built, also for those whose object is already destroyed.
        raw.push_back(memory);
        npc.modules = new (memory) CNpcModules();
        npc.modules->Load(&npc, Root(images.back()));
        npc.modules->SetOwner(&npc);
        npc.modules->Init(&npc);
        return *npc.modules;
    }
    // One frame of dt: the situations raised this frame latch, then the switching step runs.
    void Frame(float dt, const std::vector<int32_t>& raised = {}) {
        // Modules whose Update takes no argument read the time step from frameTime, so it is set
        // together with the dt that is passed on.
        frameTime = dt;
        // Raising has to come before TickSituations, which latches what was raised. Raised after
        // it, a situation would not yet count in this frame's switching step.
        for (int32_t id : raised)
            npc.RaiseSituation(id);
        npc.TickSituations(dt);
        npc.UpdateSwitchDynamic(dt);
    }

    StackLog stack;
    int32_t (*savedPush)(CNpcConfigStack&, int32_t) = nullptr;
    void (*savedPop)(CNpcConfigStack&, int32_t) = nullptr;
    CNpc::AttackHooks savedAttacks;
    Perceiver npc;
    CAiAgent agent;
    CActorLife record;
    std::vector<std::vector<uint8_t>> images;
    std::vector<void*> raw;
};

// ---- Dynamic switching

TEST_F(NpcReactions, AConfigurationWithoutEnterConditionsSwitchesAtOnceAndWithoutExitStaysSwitched) {
    Modules(Block("SwitchDynamic", Configs({Int("SwitchTo", 3)})));
    Frame(0.05f);
    EXPECT_EQ(stack.pushed, std::vector<int32_t>({3}));
    // Two more seconds of frames: a configuration that stays entered must not be pushed again on
    // each of them.
    for (int i = 0; i < 40; ++i)
        Frame(0.05f);
    EXPECT_EQ(stack.pushed, std::vector<int32_t>({3})) << "pushed once";
    EXPECT_TRUE(stack.popped.empty());
    EXPECT_EQ(npc.configStack.TopConfigId(-1), 3);
}

TEST_F(NpcReactions, EnterConditionsMustHoldForTheirWholeDelayAndADropStartsTheCountAgain) {
    Modules(Block("SwitchDynamic",
                  Configs({Int("SwitchTo", 1) + ", " + Conditions("ConditionsEnter", {{1, 1}}, 0.5f)})));
    // Held for 0.4 s, dropped for a frame, then held again: the switch comes 0.5 s after it came back.
    for (int i = 0; i < 4; ++i)
        Frame(0.1f, {CNpc::kSituationAttackEngaged});
    // The frame without the situation. If the 0.4 s already counted survived it, one more frame of
    // 0.1 s would complete the 0.5 s and the loop below would stop at 1 instead of 5.
    Frame(0.1f);
    int frames = 0;
    // The limit of 20 frames makes a switch that never comes fail the expectation instead of
    // hanging the test.
    while (stack.pushed.empty() && frames < 20) {
        Frame(0.1f, {CNpc::kSituationAttackEngaged});
        ++frames;
    }
    EXPECT_EQ(frames, 5);
    EXPECT_EQ(stack.pushed, std::vector<int32_t>({1}));
}

TEST_F(NpcReactions, AConditionHoldsWhenItsTestEqualsItsState) {
    struct Case {
        int type;
        int state;
        std::vector<int32_t> raised;
        bool switches;
    };
    // Each row gives a type, the wanted state, the situations raised on every frame and whether a
    // push must follow. In the third row nothing is raised, so type 1 tests false, which equals
    // the wanted 0, and the style is pushed.
    const Case cases[] = {
        {5, 0, {}, false},        // "true" wanted false: never
        {5, 1, {}, true},         // always
        {1, 0, {}, true},         // not engaged
        {1, 1, {71}, false},      // the scripted situation makes it false
        {10, 1, {71, 80}, true},  // but not type 10
        {6, 1, {}, true},         // not stepping (no stepping hook)
        {7, 1, {}, false},        // stepping types need a step
        {42, 0, {}, true},        // unknown types are false
    };
    for (const Case& c : cases) {
        // Assigning in place keeps g_Stack valid, as it points at this very member.
        stack = StackLog{};
        npc.ClearSituations();
        // Only the bottom entry stays, so a style pushed by the last row can't influence this one.
        npc.configStack.count = 1;
        Modules(Block("SwitchDynamic", Configs({Int("SwitchTo", 2) + ", " +
                                                Conditions("ConditionsEnter", {{c.type, c.state}}, 0.0f)})));
        // No switch may carry over from the last row, whose modules were destroyed by the call
        // above.
        npc.currentSwitch = nullptr;
        for (int i = 0; i < 3; ++i)
            Frame(0.1f, c.raised);
        EXPECT_EQ(!stack.pushed.empty(), c.switches) << "type " << c.type << " state " << c.state;
    }
}

TEST_F(NpcReactions, ExitConditionsReleaseTheSwitchAndTheNextFramePopsIt) {
    Modules(Block("SwitchDynamic",
                  Configs({Int("SwitchTo", 1) + ", " + Conditions("ConditionsExit", {{1, 0}}, 0.2f)})));
    // The exit condition wants type 1 to be false. Raising the engagement on the first frame makes
    // it fail there, so its 0.2 s start counting only with the next frame.
    Frame(0.1f, {CNpc::kSituationAttackEngaged});
    ASSERT_EQ(stack.pushed, std::vector<int32_t>({1}));
    Frame(0.1f);
    EXPECT_TRUE(stack.popped.empty()) << "held 0.1 of its 0.2 s";
    Frame(0.1f);
    EXPECT_TRUE(stack.popped.empty()) << "released, not yet popped";
    // Release and pop are separate steps: the condition is complete at 0.2 s, and the style leaves
    // the stack on the frame after, at 0.3 s.
    Frame(0.1f);
    EXPECT_EQ(stack.popped, std::vector<int32_t>({1}));
    EXPECT_EQ(npc.configStack.TopConfigId(-1), 0);
}

TEST_F(NpcReactions, TheWoundedSituationStopsTheSwitchAndPopsItsStyle) {
    Modules(Block("SwitchDynamic", Configs({Int("SwitchTo", 4)})));
    Frame(0.1f);
    ASSERT_EQ(stack.pushed, std::vector<int32_t>({4}));
    // This configuration has no exit conditions and would otherwise stay on, so the pop can only
    // come from the wounded situation. Unlike a normal exit, it happens within the same frame.
    Frame(0.1f, {CNpc::kSituationWounded});
    EXPECT_EQ(stack.popped, std::vector<int32_t>({4}));
}

// ---- Target scoring

TEST_F(NpcReactions, ScoresNormaliseEachMeasureAndTheNearestCountsPlusOne) {
    CNpcTargetSelectionModule block;
    block.m_NearWeight = 1.0f;
    // Distance comes first and the other measures are equal for all three, so they can't separate
    // the candidates. The near one stands in the middle of the array, so its index 1 can't be
    // mistaken for a first or last pick.
    const CNpcTargetMeasures far{10.0f, 0, 0, 0}, near{2.0f, 0, 0, 0}, middle{6.0f, 0, 0, 0};
    const CNpcTargetMeasures measures[] = {far, near, middle};
    const float extra[3] = {};
    float score = 0.0f;
    EXPECT_EQ(ChooseBestTarget(block, measures, extra, 3, &score), 1);
    EXPECT_FLOAT_EQ(score, 1.0f);
    // Danger the other way round: the most dangerous gets +1 even when farthest.
    block.m_NearWeight = 0.5f;
    block.m_DangerWeight = 1.0f;
    // The far one scores -1 x 0.5 for distance and +1 x 1 for danger, 0.5 in all. The near one
    // gets the opposite signs, 0.5 - 1 = -0.5, and loses.
    const CNpcTargetMeasures dangerous[] = {{10.0f, 300, 0, 0}, {2.0f, 100, 0, 0}};
    EXPECT_EQ(ChooseBestTarget(block, dangerous, extra, 2, &score), 0);
    EXPECT_FLOAT_EQ(score, 0.5f);
}

TEST_F(NpcReactions, OneCandidateScoresOnlyItsFavourAndMustBeatMinusOne) {
    CNpcTargetSelectionModule block;
    // A lone candidate has nobody to be measured against, so even weights of 5 add nothing and the
    // score is just its extra value.
    block.m_NearWeight = block.m_DangerWeight = block.m_AliveWeight = block.m_VisibleWeight = 5.0f;
    const CNpcTargetMeasures one[] = {{7.0f, 50, 20, 3}};
    float score = 0.0f;
    const float liked[1] = {0.25f};
    EXPECT_EQ(ChooseBestTarget(block, one, liked, 1, &score), 0);
    EXPECT_FLOAT_EQ(score, 0.25f);
    // The score to beat starts at -1 and must be exceeded: a candidate at exactly -1 is not
    // chosen, and the answer is index -1.
    const float hated[1] = {-1.0f};
    EXPECT_EQ(ChooseBestTarget(block, one, hated, 1, &score), -1);
    // The count decides, not the array: with 0 candidates the liked one is not looked at.
    EXPECT_EQ(ChooseBestTarget(block, one, liked, 0, &score), -1);
}

TEST_F(NpcReactions, EqualCandidatesGiveTheFirst) {
    CNpcTargetSelectionModule block;
    const CNpcTargetMeasures same[] = {{3, 1, 1, 1}, {3, 1, 1, 1}, {3, 1, 1, 1}};
    const float extra[3] = {};
    // Starts at a value other than the expected 0, so the check below proves that the function
    // wrote the score.
    float score = 1.0f;
    // A later candidate has to score strictly higher to replace an earlier one.
    EXPECT_EQ(ChooseBestTarget(block, same, extra, 3, &score), 0);
    EXPECT_FLOAT_EQ(score, 0.0f);
}

// ---- Choosing among what the NPC sees

CBehavior g_Attack;
std::vector<CEntity*> g_Started;
// Gives every target the same attack at the same cost, so the attack found can't favour one target
// over another. The cost pointer is optional.
CBehavior* FindAny(CNpc&, CEntity* target, float* cost) {
    if (cost) *cost = 1.0f;
    return target ? &g_Attack : nullptr;
}
CBehavior* NoneRunning(const CNpc&) {
    return nullptr;
}
CEntity* NoTarget(const CBehavior&) {
    return nullptr;
}
// Records whom an attack was started on, in order, and starts nothing.
void Started(CNpc&, CBehavior&, CEntity* target, const CAiGoal*, uint32_t, float) {
    g_Started.push_back(target);
}

TEST_F(NpcReactions, FlagOneKeepsTheChoiceToTheNpcsOwnAttackersAndTheChoiceIsLogged) {
    CCharacter stranger, attacker;
    stranger.classDesc = attacker.classDesc = &CCharacter::s_ClassDesc;
    stranger.name = "Stranger";
    attacker.name = "Attacker";
    // The stranger is placed nearer than the attacker, so nearness alone favours the one that flag
    // 1 must rule out.
    stranger.worldMatrix.r[3] = {1, 0, 0, 1};
    attacker.worldMatrix.r[3] = {9, 0, 0, 1};
    npc.agent = &agent;
    // Both are put in the agent's sight with equal intensity, so their positions are what tells
    // them apart.
    for (CEntity* seen : {static_cast<CEntity*>(&stranger), static_cast<CEntity*>(&attacker)}) {
        CAiGoal goal;
        goal.kind = 0;
        goal.flags = CAiGoal::kActive | CAiGoal::kIdentity;
        goal.entity = seen;
        goal.position = seen->worldMatrix.r[3];
        goal.intensity = 1.0f;
        ASSERT_NE(agent.sightCopy.Add(goal), nullptr);
    }
    CNpc::s_Attacks = {&FindAny, &NoneRunning, &NoTarget, nullptr, nullptr, &Started};
    // The list is global and outlives a test, so entries left by an earlier one have to go.
    g_Started.clear();
    // Nearest wins without the flag.
    Modules(Block("TargetSelection", Float("The_Farest-----The_Nearest", 1.0f)));
    uint32_t forced = 0;
    const CAiGoal* chosen = npc.ChooseTarget(nullptr, nullptr, forced);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->entity, &stranger);
    // With it only the one who attacks the NPC can be chosen, however far.
    Modules(Block("TargetSelection", Float("The_Farest-----The_Nearest", 1.0f) + ", " +
                                         R"({"name": "Flags", "type": "UINT32", "value": 1})"));
    // With the flag set and m_Attackers empty, no one qualifies: the choice is null and does not
    // fall back to the nearest.
    EXPECT_EQ(npc.ChooseTarget(nullptr, nullptr, forced), nullptr) << "nobody attacks him yet";
    npc.m_Fight.m_Attackers.push_back(&attacker);
    chosen = npc.ChooseTarget(nullptr, nullptr, forced);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->entity, &attacker);
    // SelectTarget makes the same choice and goes on to start the attack, which ends in the
    // Started hook.
    npc.SelectTarget(nullptr, nullptr);
    EXPECT_EQ(g_Started, std::vector<CEntity*>({&attacker}));
    bool logged = false;
    // The logged score is 0.000 because the attacker is the only candidate left, so nearness has
    // nothing to compare.
    for (const std::string& line : sink.texts)
        logged = logged || line.find("NPC Npc: target Attacker (score 0.000)") != std::string::npos;
    EXPECT_TRUE(logged);
    // The attacker is a local of this test, and the NPC outlives it, so its pointer must not stay
    // in the list.
    npc.m_Fight.m_Attackers.clear();
}

TEST_F(NpcReactions, WithoutATargetSelectionBlockNobodyIsChosen) {
    CCharacter stranger;
    stranger.classDesc = &CCharacter::s_ClassDesc;
    npc.agent = &agent;
    CAiGoal goal;
    goal.entity = &stranger;
    agent.sightCopy.Add(goal);
    CNpc::s_Attacks = {&FindAny, &NoneRunning, &NoTarget, nullptr, nullptr, &Started};
    // Loading some other block makes sure the NPC has modules, so the null below is down to the
    // missing target selection alone.
    Modules(Block("Wounded", ""));
    uint32_t forced = 0;
    EXPECT_EQ(npc.ChooseTarget(nullptr, nullptr, forced), nullptr);
}

// ---- Attack acting

std::string Range(const char* key, float lo, float hi) {
    return std::string(R"({"name": ")") + key + R"(", "type": "R", "children": [)" + Float("MinValue", lo) +
           ", " + Float("MaxValue", hi) + "]}";
}
// One description: its condition, chance, delay and animation count (every walking style allowed).
std::string Description(int condition, float chance, float delay, int animations) {
    std::string anims;
    for (int i = 0; i < animations; ++i)
        anims +=
            std::string(i ? ", " : "") + R"({"children": [{"name": "File", "type": "UINT64", "value": 0}]})";
    // Equal delay bounds again make every redraw give the same number. The animations all have
    // File 0, as the tests depend on how many there are, not on which.
    return std::string(R"({"children": [)") + Int("Condition", condition) + ", " +
           Float("TrialChance", chance) + ", " + Range("MinDelay", delay, delay) +
           R"(, {"name": "ValidInDynamic", "type": "UINT32", "value": 127})" +
           R"(, {"name": "RandomAnimations", "type": "A", "array": true, "values": [)" + anims + "]}]}";
}
std::string Descriptions(const std::vector<std::string>& items, float globalDelay) {
    std::string joined;
    for (const std::string& item : items)
        joined += (joined.empty() ? "" : ", ") + item;
    return Block("AttackActing", R"({"name": "Descriptions", "type": "D", "array": true, "values": [)" +
                                     joined + "]}, " + Range("GlobalMinDelay", globalDelay, globalDelay));
}

TEST_F(NpcReactions, ADescriptionsDistancesDependOnItsCondition) {
    CNpcModules& modules = Modules(
        Descriptions({Description(14, 50, 0, 1), Description(0, 50, 0, 1), Description(3, 50, 0, 1)}, 0));
    const std::vector<CNpcAttackActingDescription>& d = modules.m_AttackActing.m_Descriptions;
    // The blocks set no distances, so these come from the condition: 6 to 20 for condition 14, 3
    // to 100 for 0 and 3 to 20 for 3.
    ASSERT_EQ(d.size(), 3u);
    EXPECT_FLOAT_EQ(d[0].m_MinDistance, 6.0f);
    EXPECT_FLOAT_EQ(d[0].m_MaxDistance, 20.0f);
    EXPECT_FLOAT_EQ(d[1].m_MinDistance, 3.0f);
    EXPECT_FLOAT_EQ(d[1].m_MaxDistance, 100.0f);
    EXPECT_FLOAT_EQ(d[2].m_MinDistance, 3.0f);
    EXPECT_FLOAT_EQ(d[2].m_MaxDistance, 20.0f);
}

TEST_F(NpcReactions, AnActNeedsItsChanceItsDelaysAndAnAnimation) {
    CNpc::s_Attacks = {&FindAny, &NoneRunning, &NoTarget, nullptr, nullptr, &Started};
    // Condition 0 holds: the NPC sees nothing.
    CNpcModules& modules =
        Modules(Descriptions({Description(0, 0, 1.0f, 1), Description(0, 100, 0, 2)}, 5.0f));
    CNpcAttackActingModule& acting = modules.m_AttackActing;
    // Cleared by hand so that the global delay can't hold back the first act.
    acting.m_GlobalDelay = 0.0f;
    // The first description fails its trial, which does not end the attempt: the second, with
    // chance 100 and no delay, is tried next and acts.
    EXPECT_TRUE(acting.TryAct(0));
    EXPECT_EQ(npc.acts, std::vector<int32_t>({0}));
    // The chance-0 one, tried first, redrew its delay.
    EXPECT_FLOAT_EQ(acting.m_Descriptions[0].m_Delay, 1.0f);
    EXPECT_FLOAT_EQ(acting.m_GlobalDelay, 5.0f);
    EXPECT_FALSE(acting.TryAct(3)) << "no description answers that condition";
    // Five seconds must pass before any other act.
    CBehavior running;
    npc.runningBehavior = &running;
    frameTime = 0.5f;
    int frames = 0;
    // TryAct is both the test and the act: the call that succeeds ends the loop and adds the
    // second entry to `acts`. It comes before Update, so 5 s in steps of 0.5 s take 10 updates.
    while (!acting.TryAct(0) && frames < 40) {
        acting.Update();
        ++frames;
    }
    // `running` is a local, so the NPC must let go of it before the test returns.
    npc.runningBehavior = nullptr;
    EXPECT_EQ(frames, 10);
    EXPECT_EQ(npc.acts.size(), 2u);
}

TEST_F(NpcReactions, ADescriptionWithoutAnimationsNeverActs) {
    CNpc::s_Attacks = {&FindAny, &NoneRunning, &NoTarget, nullptr, nullptr, &Started};
    // Chance 100 and zero delays remove every other obstacle, leaving the empty animation list as
    // the reason for the refusal.
    CNpcModules& modules = Modules(Descriptions({Description(0, 100, 0, 0)}, 0));
    modules.m_AttackActing.m_GlobalDelay = 0.0f;
    EXPECT_FALSE(modules.m_AttackActing.TryAct(0));
    EXPECT_TRUE(npc.acts.empty());
}

TEST_F(NpcReactions, AnOutOfActionNpcNeverActs) {
    CNpc::s_Attacks = {&FindAny, &NoneRunning, &NoTarget, nullptr, nullptr, &Started};
    CNpcModules& modules = Modules(Descriptions({Description(0, 100, 0, 1)}, 0));
    modules.m_AttackActing.m_GlobalDelay = 0.0f;
    // 0 already means out of action; -1 is the value of an NPC still in the fight. Setting it back
    // shows that nothing else stood in the way.
    npc.deathKind = 0;
    EXPECT_FALSE(modules.m_AttackActing.TryAct(0));
    npc.deathKind = -1;
    EXPECT_TRUE(modules.m_AttackActing.TryAct(0));
}

// ---- Wounded

TEST_F(NpcReactions, AtTheLevelHeWalksWoundedAndTheBonusLiftsHimOutOfIt) {
    CNpcModules& modules = Modules(Block("Wounded", ""));
    CNpcWoundedModule& wounded = modules.m_Wounded;
    EXPECT_FLOAT_EQ(wounded.m_WoundedLevel, 30.0f);
    EXPECT_FLOAT_EQ(wounded.m_LifeBonusFrequency, 30.0f);
    EXPECT_FLOAT_EQ(wounded.m_LifeBonusAmount, 30.0f);
    // 20 is under the default level of 30, so the first Update enters the wounded state and pushes
    // style 6.
    record.health = 20.0f;
    frameTime = 0.5f;
    wounded.Update();
    EXPECT_TRUE(wounded.m_Wounded);
    EXPECT_EQ(stack.pushed, std::vector<int32_t>({6}));
    float elapsed = 0.0f;
    // The bonus is the only thing here that raises health, so the loop ends when it arrives. The
    // 40 s limit stops it if it never does.
    while (record.health <= 20.0f && elapsed < 40.0f) {
        npc.TickSituations(frameTime);
        wounded.Update();
        elapsed += frameTime;
    }
    // The tolerance allows a step of 0.5 s either way, so the check does not depend on whether the
    // entering Update counts towards the 30 s.
    EXPECT_NEAR(elapsed, 30.5f, 0.51f);
    EXPECT_FLOAT_EQ(record.health, 50.0f);
    // Latches the situations raised by the Update that gave the bonus. Health is already 50, but
    // the wounded state ends only at the next Update, so all three are still on.
    npc.TickSituations(frameTime);
    EXPECT_TRUE(npc.IsSituationOn(CNpc::kSituationWounded, 0.0f));
    EXPECT_TRUE(npc.IsSituationOn(CNpc::kSituationForbidRun, 0.0f));
    EXPECT_TRUE(npc.IsSituationOn(CNpc::kSituationWoundedWalk, 0.0f));
    wounded.Update();
    EXPECT_FALSE(wounded.m_Wounded);
    EXPECT_EQ(stack.popped, std::vector<int32_t>({6}));
}

TEST_F(NpcReactions, TheBonusNeverPassesTheMaximumAndALostWoundedWalkIsPushedAgain) {
    CNpcModules& modules =
        Modules(Block("Wounded", Float("WoundedLevel", 95.0f) + ", " + Float("LifeBonusFrequency", 1.0f) +
                                     ", " + Float("LifeBonusAmount", 30.0f)));
    CNpcWoundedModule& wounded = modules.m_Wounded;
    record.health = 90.0f;
    // Two steps make 1.2 s, past the bonus frequency of 1 s, so the bonus falls due within the
    // updates below.
    frameTime = 0.6f;
    wounded.Update();
    ASSERT_TRUE(wounded.m_Wounded);
    npc.configStack.count = 1;  // something else emptied the stack
    wounded.Update();
    // The module notices that its style is gone from the stack and pushes it again, while the
    // wounded state itself goes on.
    EXPECT_EQ(stack.pushed, std::vector<int32_t>({6, 6}));
    wounded.Update();
    // 90 + 30 would be 120; the result is held at the maximum of 100.
    EXPECT_FLOAT_EQ(record.health, 100.0f);
}

TEST_F(NpcReactions, WithoutALifeRecordNothingHappens) {
    CNpcModules& modules = Modules(Block("Wounded", ""));
    // Taken away after Init, so Update itself has to cope with the null pointer, and must neither
    // enter the wounded state nor push a style.
    npc.life = nullptr;
    frameTime = 1.0f;
    modules.m_Wounded.Update();
    EXPECT_FALSE(modules.m_Wounded.m_Wounded);
    EXPECT_TRUE(stack.pushed.empty());
}

}  // namespace
}  // namespace npc_reactions_test
