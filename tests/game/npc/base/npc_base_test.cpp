// The NPC base on plain objects: its situation flags and their clocks, what it learns of the hero, its mood
// stack, the module block in force, its stimulus memory, the hand-over into its AI info record, the shared
// position search and the small records behaviours fill.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/ai/nav/ai_mesh.h"
#include "engine/physics/controllers/phys_controller.h"
#include "game/ai/brains/ai_brains.h"
#include "game/ai/entities/ai_entities.h"
#include "game/ai/link/ai_link.h"
#include "game/ai/proxies/ai_proxy.h"
#include "game/ai/registry/ai_classes.h"
#include "game/ai/stimuli/ai_goal.h"
#include "game/ai/traversals/ai_traversals.h"
#include "game/npc/base/npc.h"
#include "game/npc/base/npc_human.h"
#include "game/npc/base/npc_position_search.h"
#include "game/npc/combat/melee_combo_data.h"
#include "game/objects/actors/actor_facial.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/registry/class_registry.h"
#include "game/resources/banks/resource_bank.h"
#include "tests/game/objects/objects_fixture.h"

namespace npc_base_test {
namespace {

using zorva::test::ItemTree;

oxXMBNode Root(const std::vector<uint8_t>& image) {
    return oxXMBNode::InitFromBuffer(const_cast<uint8_t*>(image.data()), image.size());
}

std::string Float(const char* key, float v) {
    return std::string(R"({"name": ")") + key + R"(", "type": "FLOAT", "value": )" + std::to_string(v) + "}";
}

// A block node: its "if" (none when `choice` < 0) and its "then" children (none when `then` is null).
std::string Block(const char* key, int choice, const char* then) {
    std::string children;
    if (choice >= 0)
        children = R"({"name": "if", "type": "SINT32", "value": )" + std::to_string(choice) + "}";
    if (then) {
        if (!children.empty()) children += ", ";
        children += std::string(R"({"name": "then", "type": "Values", "children": [)") + then + "]}";
    }
    return std::string(R"({"name": ")") + key + R"(", "type": "NpcModule", "children": [)" + children + "]}";
}

// A face that tells which mood it was given.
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
    void SetMood(int32_t index) override { shown.push_back(index), mood = index; }
    bool SetMoodByName(const char*) override { return false; }
    int32_t Mood() const override { return mood; }
    bool MoodStarted() const override { return true; }
    bool IsPlaying() const override { return false; }
    void SelectEyeBones(bool) override {}
    std::vector<int32_t> shown;
    int32_t mood = -1;
};

// Behaviour classes: a plain one, one whose state 0 is out of action (flag 4), and an NPC behaviour.
const CBehaviorStateRecord kPlainStates[1] = {{0, 0}};
const CBehaviorStateRecord kOutStates[1] = {{0x4, 0x4}};
CBehaviorClassDesc g_Plain = {.code = MakeClassCode("ACST"), .stateCount = 1, .stateTable = kPlainStates};
CBehaviorClassDesc g_Out = {.code = MakeClassCode("ZOUT"), .stateCount = 1, .stateTable = kOutStates};
CBehaviorClassDesc g_NpcBehavior = {
    .code = MakeClassCode("NPCB"), .stateCount = 1, .stateTable = kPlainStates};

class NpcBehavior : public CBehavior, public INpcBehaviorModules {
  public:
    CNpcModules* BehaviorModules() override { return &modules; }
    CNpcModules modules;
};

class NpcBase : public zorva::test::ObjectModelTest {
  protected:
    NpcBase() {
        BindGameAbsoluteTime(&now);
        g_NpcStimulusMemoryPool.Create(1024);
        plain.classDesc = &g_Plain;
        plain.state = 0;
        out.classDesc = &g_Out;
        out.state = 0;
        npcBehavior.classDesc = &g_NpcBehavior;
        npcBehavior.state = 0;
    }
    ~NpcBase() override {
        for (void* memory : raw)
            ::operator delete(memory);
        g_NpcPositionSearch.Clear();
        CNpc::s_HeroStateFlag = nullptr;
        CNpc::s_StrikingTarget = nullptr;
        g_Hero = nullptr;
        BindGameAbsoluteTime(nullptr);
    }
    // A record read from the blocks (the NPC destroys its own, as it does the arena's).
    CNpcModules* Read(const std::string& blocks, CNpc* owner = nullptr) {
        images.push_back(ItemTree(blocks));
        void* memory = ::operator new(sizeof(CNpcModules));
        raw.push_back(memory);
        auto* made = new (memory) CNpcModules();
        made->Load(owner, Root(images.back()));
        return made;
    }
    CNpcModules* Modules(CNpc& npc, const std::string& blocks) {
        npc.modules = Read(blocks, &npc);
        npc.modules->SetOwner(&npc);
        return npc.modules;
    }
    // Frames of dt through the NPC's situation tick.
    static void Tick(CNpc& npc, float dt, int frames, int raise = -1) {
        for (int i = 0; i < frames; ++i) {
            if (raise >= 0) npc.RaiseSituation(raise);
            npc.TickSituations(dt);
        }
    }

    float now = 0.0f;
    CBehavior plain, out;
    NpcBehavior npcBehavior;
    std::vector<std::vector<uint8_t>> images;
    std::vector<void*> raw;
};

// ---- Situations

TEST_F(NpcBase, ASituationsClockFollowsItsRaisesTickByTick) {
    CNpc npc;
    // Raised once: on through the first tick, its time counting; off at the second, its time from 0.
    npc.RaiseSituation(5);
    EXPECT_TRUE(npc.IsSituationOn(5, 0.0f)) << "on from the raise";
    Tick(npc, 0.1f, 1);
    EXPECT_TRUE(npc.IsSituationOn(5, 0.0f));
    EXPECT_FLOAT_EQ(npc.situations[5].timer, 0.1f);
    Tick(npc, 0.1f, 1);
    EXPECT_FALSE(npc.IsSituationOn(5, 0.0f));
    EXPECT_TRUE(npc.IsSituationOff(5, 0.0f));
    EXPECT_FLOAT_EQ(npc.situations[5].timer, 0.0f);
    // Raised every frame: on for 2.0 s after 2.0 s of frames, not before.
    Tick(npc, 0.05f, 39, 7);
    EXPECT_TRUE(npc.IsSituationOn(7, 1.9f));
    EXPECT_FALSE(npc.IsSituationOn(7, 2.0f));
    Tick(npc, 0.05f, 2, 7);
    EXPECT_TRUE(npc.IsSituationOn(7, 2.0f));
    // Ids past the table answer neither.
    struct Case {
        int32_t id;
    } cases[] = {{84}, {85}, {-1}, {1000}};
    for (const Case& c : cases) {
        npc.RaiseSituation(c.id);
        EXPECT_FALSE(npc.IsSituationOn(c.id, 0.0f)) << c.id;
        EXPECT_FALSE(npc.IsSituationOff(c.id, 0.0f)) << c.id;
        EXPECT_EQ(npc.NpcFlagRecord(c.id), nullptr) << c.id;
    }
    // The first and the last id are flags like the others.
    for (const int32_t id : {0, 83}) {
        npc.RaiseSituation(id);
        EXPECT_TRUE(npc.IsSituationOn(id, 0.0f)) << id;
    }
    // The caught-flag behaviours mark the same records.
    RaiseNpcFlag(*npc.NpcFlagRecord(45));
    EXPECT_TRUE(npc.IsSituationOn(45, 0.0f));
}

// ---- Knowledge

CEntity* g_Target = nullptr;
bool g_Attacking = false;
bool StrikingAtTarget(const CNpc&, CEntity*& target) {
    target = g_Target;
    return g_Attacking;
}
bool HeroShowsState3(const CEntity&, int32_t index) {
    return index == 3;
}

TEST_F(NpcBase, AStateIsLearnedAfterMoreThanItsTimeOfExposureWhileAttackingTheHero) {
    CNpc hero, npc;
    g_Hero = &hero;
    g_Target = &hero;
    CNpc::s_StrikingTarget = &StrikingAtTarget;
    CNpc::s_HeroStateFlag = &HeroShowsState3;
    npc.timeToKnow[3].minimum = npc.timeToKnow[3].maximum = npc.timeToKnow[3].value = 3.0f;
    npc.timeToForget[3].value = 1.0f;
    // Attacking the hero: 3.0 s of exposure is not more than 3 s; the next frame is.
    g_Attacking = true;
    for (int i = 0; i < 30; ++i)
        npc.UpdateKnowledge(0.1f);
    EXPECT_EQ(npc.known[3], 0);
    npc.UpdateKnowledge(0.1f);
    EXPECT_EQ(npc.known[3], 1);
    EXPECT_EQ(npc.known[2], 0) << "a state the hero does not show";
    // A break starts the exposure again from 0.
    CNpc other;
    other.timeToKnow[3].value = 3.0f;
    for (int i = 0; i < 20; ++i)
        other.UpdateKnowledge(0.1f);
    g_Attacking = false;
    other.UpdateKnowledge(0.1f);
    EXPECT_LT(other.knowledgeTimer[3], 0.0f);
    g_Attacking = true;
    for (int i = 0; i < 20; ++i)
        other.UpdateKnowledge(0.1f);
    EXPECT_EQ(other.known[3], 0) << "2 s after the break";
    EXPECT_NEAR(other.knowledgeTimer[3], 2.0f, 1e-4f);
    // An NPC that does not attack forgets, it never learns.
    g_Attacking = false;
    CNpc idle;
    idle.timeToKnow[3].value = 0.0f;
    for (int i = 0; i < 50; ++i)
        idle.UpdateKnowledge(0.1f);
    EXPECT_EQ(idle.known[3], 0);
    for (int i = 0; i < 11; ++i)
        npc.UpdateKnowledge(0.1f);
    EXPECT_EQ(npc.known[3], 0) << "forgotten after more than 1 s without it";
}

TEST_F(NpcBase, KnowledgeDelaysAreDrawnBetweenTheirOrderedBounds) {
    struct Case {
        const char* fields;
        float lo, hi;
    } cases[] = {
        {R"({"name": "MinValue", "type": "FLOAT", "value": 3.0}, {"name": "MaxValue", "type": "FLOAT", "value": 3.0})",
         3, 3},
        {R"({"name": "MinValue", "type": "FLOAT", "value": 5.0}, {"name": "MaxValue", "type": "FLOAT", "value": 2.0})",
         2, 5},
        {"", 0, 1},
    };
    SeedKnowledgeDelays(7);
    for (const Case& c : cases)
        for (int draw = 0; draw < 20; ++draw) {
            const std::vector<uint8_t> image = ItemTree(c.fields);
            CRandomRange range;
            ReadKnowledgeDelay(range, Root(image));
            EXPECT_FLOAT_EQ(range.minimum, c.lo) << c.fields;
            EXPECT_FLOAT_EQ(range.maximum, c.hi) << c.fields;
            EXPECT_GE(range.value, c.lo) << c.fields;
            EXPECT_LE(range.value, c.hi) << c.fields;
        }
}

// ---- Moods

TEST_F(NpcBase, TheMoodStackShowsItsTopAndFallsBackToNeutral) {
    CNpc npc;
    MoodFace face;
    npc.facialFx = &face;
    npc.SetMood(2, 6);
    EXPECT_EQ(npc.moods.count, 2);
    ASSERT_FALSE(face.shown.empty());
    EXPECT_EQ(face.shown.back(), 6) << "the level-2 mood is shown";
    npc.ReleaseMood();
    EXPECT_EQ(npc.moods.count, 0) << "level 1 holds none";
    EXPECT_EQ(face.shown.back(), CNpcMoodStack::kNeutral);
    EXPECT_STREQ(NpcMoodName(face.shown.back()), "Neutral");
    // A level below a held one keeps the count.
    npc.SetMood(3, 1);
    npc.SetMood(1, 2);
    EXPECT_EQ(npc.moods.count, 3);
    EXPECT_EQ(face.shown.back(), 1);
    npc.ReleaseMood();
    EXPECT_EQ(npc.moods.count, 1);
    EXPECT_EQ(face.shown.back(), 2);
    // A release whose mood the face already shows leaves the face alone.
    npc.SetMood(2, 1);
    const size_t shown = face.shown.size();
    face.mood = 2;
    npc.ReleaseMood();
    EXPECT_EQ(face.shown.size(), shown);
    npc.facialFx = nullptr;
    // Without a facial component nothing is kept.
    CNpc faceless;
    faceless.SetMood(2, 6);
    EXPECT_EQ(faceless.moods.count, 0);
    EXPECT_EQ(faceless.moods.moods[2], CNpcMoodStack::kNone);
}

// ---- The block in force

TEST_F(NpcBase, TheBlockInForceIsTheRunningNpcBehavioursWhenItSaysSoElseTheNpcsWhenDefined) {
    struct Case {
        const char* what;
        int behaviorIf;  // -1: no block; the behaviour is an NPC behaviour
        int npcIf;
        CBehavior* running;
        int expected;  // 0 none, 1 the behaviour's, 2 the NPC's
    };
    NpcBehavior* npcb = &npcBehavior;
    const Case cases[] = {
        {"behaviour if 1", 1, 1, npcb, 1},
        {"behaviour if 2 hides the NPC's", 2, 1, npcb, 0},
        {"behaviour absent, NPC if 1", -1, 1, npcb, 2},
        {"behaviour if 0, NPC if 1", 0, 1, npcb, 2},
        {"behaviour absent, NPC if 2", -1, 2, npcb, 0},
        {"behaviour absent, NPC absent", -1, -1, npcb, 0},
        {"a plain behaviour's record does not count", 2, 1, &plain, 2},
        {"no behaviour, NPC if 1", 1, 1, nullptr, 2},
        {"no behaviour, NPC if 3", 1, 3, nullptr, 0},
    };
    for (const Case& c : cases) {
        CNpc npc;
        const std::string sight = Float("FarDistance", 7.0f);
        Modules(npc, c.npcIf < 0 ? "" : Block("VisualStimuliPerception", c.npcIf, sight.c_str()));
        npcBehavior.modules.~CNpcModules();
        new (&npcBehavior.modules) CNpcModules();
        if (c.behaviorIf >= 0) {
            images.push_back(ItemTree(Block("VisualStimuliPerception", c.behaviorIf, sight.c_str())));
            npcBehavior.modules.Load(&npc, Root(images.back()));
        }
        npc.runningBehavior = c.running;
        CNpcModule* inForce = npc.GetActiveModule(CNpcModules::kVisualStimuliPerception);
        CNpcModule* expected = c.expected == 1   ? &npcBehavior.modules.m_VisualStimuliPerception
                               : c.expected == 2 ? &npc.modules->m_VisualStimuliPerception
                                                 : nullptr;
        EXPECT_EQ(inForce, expected) << c.what;
        npc.runningBehavior = nullptr;
    }
}

TEST_F(NpcBase, BlocksAreReadByTheirIfAndThePerceptionRangesAreNormalised) {
    CNpc npc;
    const std::string sight = Float("NearDistance", 8) + "," + Float("FarDistance", 5) + "," +
                              Float("CentralAngle", 60) + "," + Float("PeripheralAngle", 30);
    const std::string hearing = Float("NearDistance", 4) + "," + Float("FarDistance", 2);
    const std::string array_if =
        R"({"name": "Alert", "type": "NpcModule", "children": [{"name": "if", "type": "SINT32", "array": true, "values": [2, 1]}]})";
    CNpcModules* m =
        Modules(npc, Block("VisualStimuliPerception", 1, sight.c_str()) + "," +
                         Block("AudioStimuliPerception", 1, hearing.c_str()) + "," +
                         Block("VisualStimuliGeneration", 1, nullptr) + "," + Block("Properties", 7, "") +
                         "," + array_if + "," + Block("Dodge", 1, nullptr));
    EXPECT_FLOAT_EQ(m->m_VisualStimuliPerception.m_NearDistance, 8.0f);
    EXPECT_FLOAT_EQ(m->m_VisualStimuliPerception.m_FarDistance, 8.0f);
    EXPECT_FLOAT_EQ(m->m_VisualStimuliPerception.m_PeripheralAngle, 60.0f);
    EXPECT_FLOAT_EQ(m->m_AudioStimuliPerception.m_FarDistance, 4.0f);
    // "if" 1 without "then": defined, every value its default.
    EXPECT_EQ(m->m_VisualStimuliGeneration.m_State, CNpcModule::kDefined);
    EXPECT_FLOAT_EQ(m->m_VisualStimuliGeneration.m_Radius, 0.0f);
    EXPECT_EQ(m->m_Properties.m_State, CNpcModule::kUnset) << "an if of 7";
    EXPECT_EQ(m->m_Alert.m_State, CNpcModule::kOff) << "the first element of an array";
    EXPECT_EQ(m->m_Dodge.m_State, CNpcModule::kDefined) << "a reaction block keeps its state";
    EXPECT_EQ(m->m_OpenDoor.m_State, CNpcModule::kUnset);
    EXPECT_EQ(npc.GetActiveInspection(3), nullptr);
    EXPECT_EQ(m->m_VisualStimuliPerception.m_Owner, &npc);
}

// ---- Stimulus memory

CAiGoal Goal(int32_t sense, float x, CEntity* source) {
    CAiGoal g;
    g.kind = sense;
    g.position = {x, 0, 0, 1};
    g.entity = source;
    return g;
}

TEST_F(NpcBase, TheMemoryFindsTheSameStimulusWithinOneAndAHalfMetresAndForgetsIt) {
    CNpc source;
    CNpcStimulusMemoryList list;
    now = 10.0f;
    ASSERT_NE(list.Add(Goal(1, 0.0f, &source), 2.0f), nullptr);
    EXPECT_NE(list.Find(Goal(1, 1.5f, &source)), nullptr);
    EXPECT_EQ(list.Find(Goal(1, 1.51f, &source)), nullptr);
    EXPECT_EQ(list.Find(Goal(0, 0.0f, &source)), nullptr) << "another sense";
    EXPECT_EQ(list.Find(Goal(1, 0.0f, nullptr)), nullptr) << "another source";
    list.Add(Goal(2, 0.0f, nullptr), 5.0f);
    EXPECT_NE(list.Find(Goal(2, 1.0f, nullptr)), nullptr) << "two stimuli without source match";
    // Lifetime 2.0 s: still there 2.0 s on, gone just after.
    now = 12.0f;
    list.Expire();
    EXPECT_NE(list.Find(Goal(1, 0.0f, &source)), nullptr);
    now = 12.01f;
    list.Expire();
    EXPECT_EQ(list.Find(Goal(1, 0.0f, &source)), nullptr);
    EXPECT_EQ(list.count, 1);
    list.Add(Goal(1, 0.0f, &source), 5.0f);
    list.RemoveEntity(&source);
    EXPECT_EQ(list.count, 1);
    list.Clear();
    EXPECT_EQ(g_NpcStimulusMemoryPool.Used(), 0);
}

TEST_F(NpcBase, AFullPoolRemembersNothingMore) {
    g_NpcStimulusMemoryPool.Create(1024);
    CNpcStimulusMemoryList list;
    for (int i = 0; i < 1024; ++i)
        ASSERT_NE(list.Add(Goal(0, float(i), nullptr), 1.0f), nullptr) << i;
    EXPECT_EQ(list.Add(Goal(0, 2000.0f, nullptr), 1.0f), nullptr) << "no 1025th entry";
    EXPECT_EQ(list.count, 1024);
    list.Clear();
    EXPECT_FALSE(g_NpcStimulusMemoryPool.Create(0)) << "a pool of no entries is refused";
    EXPECT_EQ(list.Append(), nullptr);
}

// ---- The hand-over

TEST_F(NpcBase, TheHandOverPublishesTheSensesInForceAndNoneOutOfAction) {
    CNPCHuman npc;
    const std::string sight = Float("NearDistance", 4) + "," + Float("FarDistance", 10) + "," +
                              Float("CentralAngle", 45) + "," + Float("PeripheralAngle", 90) +
                              R"(, {"name": "Flags", "type": "UINT32", "value": 5})";
    const std::string hearing = Float("NearDistance", 2) + "," + Float("FarDistance", 8);
    const std::string sound = Float("Intensity", 0.00005f) + "," + Float("MoveSoundRadiusPerMeterSecond", 2) +
                              "," + Float("MoveSoundMinimumSpeedToGenerate", 1) + "," +
                              Float("MoveSoundMaximumSpeedToClamp", 3);
    Modules(npc, Block("VisualStimuliPerception", 1, sight.c_str()) + "," +
                     Block("AudioStimuliPerception", 1, hearing.c_str()) + "," +
                     Block("AudioStimuliGeneration", 1, sound.c_str()));
    npc.runningBehavior = &plain;
    npc.m_AiInfo.speedIn = 5.0f;
    npc.activeTime = 3.0f;
    ASSERT_TRUE(npc.SyncAiInfo(nullptr));
    const CAiEntity& info = npc.m_AiInfo;
    EXPECT_EQ(info.vision.enabled, 1);
    EXPECT_EQ(info.vision.flags[0], 1);
    EXPECT_EQ(info.vision.flags[2], 1);
    EXPECT_FLOAT_EQ(info.vision.farDistance, 10.0f);
    EXPECT_NEAR(info.vision.centralAngle, 0.785398f, 1e-5f) << "degrees become radians";
    EXPECT_NEAR(info.vision.peripheralAngle, 1.570796f, 1e-5f);
    EXPECT_EQ(info.hearing.enabled, 1);
    EXPECT_FLOAT_EQ(info.sizes[1], 1.75f);
    // The audio source: off through the first 3.0 s, then on with the clamped speed's radius.
    EXPECT_FALSE(info.goals[CAiEntity::kAudio]->flags & CAiGoal::kActive);
    npc.activeTime = 3.01f;
    npc.SyncAiInfo(nullptr);
    EXPECT_TRUE(info.goals[CAiEntity::kAudio]->flags & CAiGoal::kActive);
    EXPECT_FLOAT_EQ(info.goals[CAiEntity::kAudio]->radius, 6.0f);
    EXPECT_FLOAT_EQ(info.goals[CAiEntity::kAudio]->intensity, 0.0f) << "0.00005 is written as 0";
    npc.m_AiInfo.speedIn = 1.0f;
    npc.SyncAiInfo(nullptr);
    EXPECT_FALSE(info.goals[CAiEntity::kAudio]->flags & CAiGoal::kActive) << "not above the minimum";
    // Out of action: no size, no senses.
    npc.runningBehavior = &out;
    npc.SyncAiInfo(nullptr);
    EXPECT_EQ(info.vision.enabled, 0);
    EXPECT_EQ(info.hearing.enabled, 0);
    EXPECT_FLOAT_EQ(info.sizes[0] + info.sizes[1] + info.sizes[2], 0.0f);
    // Without a running behaviour, no senses either.
    npc.runningBehavior = nullptr;
    npc.SyncAiInfo(nullptr);
    EXPECT_EQ(info.vision.enabled, 0);
    EXPECT_GT(info.sizes[1], 0.0f);
}

// The kind the die behaviour asks (kinds 1 and 7 are heard dying): 1 for the human NPC family, a class
// built on it (as the HumanZ is) included; 0 for any other NPC.
TEST_F(NpcBase, AHumanAndTheClassesOnItAreOfNpcKindOneAndOtherNpcsOfNone) {
    CEntityClassDesc onHuman = CNPCHuman::s_ClassDesc;
    onHuman.code = MakeClassCode("ANXX");
    onHuman.parent = &CNPCHuman::s_ClassDesc;
    CEntityClassDesc other = CNpc::s_ClassDesc;
    other.code = MakeClassCode("ANYY");
    other.parent = &CNpc::s_ClassDesc;
    const struct {
        const CEntityClassDesc* desc;
        int32_t kind;
    } rows[] = {{&CNPCHuman::s_ClassDesc, 1}, {&onHuman, 1}, {&CNpc::s_ClassDesc, 0}, {&other, 0}};
    for (const auto& row : rows) {
        CNpc npc;
        npc.classDesc = row.desc;
        EXPECT_EQ(NpcKindOf(npc), row.kind) << row.desc->code;
    }
}

TEST_F(NpcBase, AHumanNpcAnswersItsEmbeddedAiObjectsAndAPlainOneNone) {
    CNPCHuman human;
    EXPECT_EQ(human.GetAiInfo(0), &human.m_AiInfo);
    EXPECT_EQ(human.GetAiInfo(3), human.GetAiInfo(0));
    EXPECT_EQ(human.GetAiMovement(7), &human.m_AiMovement);
    EXPECT_EQ(human.GetAiActions(1), &human.m_AiActions);
    EXPECT_EQ(human.GetHandlingObject(), nullptr);
    CNpc plainNpc;
    EXPECT_EQ(plainNpc.GetAiInfo(0), nullptr);
    EXPECT_EQ(plainNpc.GetAiMovement(0), nullptr);
    EXPECT_EQ(plainNpc.GetAiActions(0), nullptr);
    EXPECT_EQ(plainNpc.GetAiEntity(0), nullptr);
    EXPECT_EQ(plainNpc.GetHandlingObject(), nullptr);
    EXPECT_EQ(plainNpc.GetAlignment(), 0) << "no team";
    EXPECT_TRUE(plainNpc.SyncAiInfo(nullptr));
}

// ---- The AI's steering

TEST_F(NpcBase, TheSteeringStepGivesTheMoveTargetTheRangedSpeedAndTheFlatUnitWay) {
    struct Case {
        const char* what;
        uint8_t speedSet, targetSet, directionSet;
        float speed;
        Vec4 direction;
        float minimum, maximum;
        float speedOut;
        Vec4 wayOut;
        bool targetTaken;
    };
    const Vec4 target = {4, 1, 3, 1};  // from the NPC at (1, 0, -1): (3, 4) flat, so (0.6, 0.8)
    const Vec4 previous = {0, 0, 1, 0};
    const Case cases[] = {
        {"all in range", 1, 1, 1, 2.0f, {3, 5, 4, 0}, 1.0f, 3.0f, 2.0f, {0.6f, 0, 0.8f, 0}, true},
        {"raised to the minimum", 1, 1, 1, 0.5f, {0, 0, 2, 0}, 1.0f, 3.0f, 1.0f, {0, 0, 1, 0}, true},
        {"lowered to the top speed", 1, 0, 1, 5.0f, {-2, 0, 0, 0}, 1.0f, 3.0f, 3.0f, {-1, 0, 0, 0}, false},
        {"below 0.01 stands", 1, 1, 1, 0.005f, {1, 0, 0, 0}, 1.0f, 3.0f, 0.0f, {1, 0, 0, 0}, true},
        {"no speed stands", 0, 1, 1, 2.0f, {1, 0, 0, 0}, 1.0f, 3.0f, 0.0f, {1, 0, 0, 0}, true},
        {"no locomotion: unclamped", 1, 1, 1, 5.0f, {0, 0, -1, 0}, 0.0f, 0.0f, 5.0f, {0, 0, -1, 0}, true},
        {"no direction: toward the target",
         1,
         1,
         0,
         2.0f,
         {1, 0, 0, 0},
         1.0f,
         3.0f,
         2.0f,
         {0.6f, 0, 0.8f, 0},
         true},
        {"neither: keeps its way", 1, 0, 0, 2.0f, {1, 0, 0, 0}, 1.0f, 3.0f, 2.0f, previous, false},
        {"straight up: keeps its way", 1, 1, 1, 2.0f, {0, 4, 0, 0}, 1.0f, 3.0f, 2.0f, previous, true},
    };
    for (const Case& c : cases) {
        CNpc npc;
        npc.worldMatrix = kMat44Identity;
        npc.worldMatrix.r[3] = {1, 0, -1, 1};
        npc.wantedMoveDirection = previous;
        npc.moveTarget = {9, 9, 9, 1};
        CAiSteeringRecord record;
        record.speedSet = c.speedSet;
        record.targetSet = c.targetSet;
        record.directionSet = c.directionSet;
        record.speed = c.speed;
        record.target = target;
        record.direction = c.direction;
        CNPCHuman::ApplySteering(record, c.minimum, c.maximum, npc);
        EXPECT_FLOAT_EQ(npc.wantedSpeed, c.speedOut) << c.what;
        EXPECT_NEAR(npc.wantedMoveDirection.x, c.wayOut.x, 1e-6f) << c.what;
        EXPECT_EQ(npc.wantedMoveDirection.y, 0.0f) << c.what;
        EXPECT_NEAR(npc.wantedMoveDirection.z, c.wayOut.z, 1e-6f) << c.what;
        EXPECT_FLOAT_EQ(npc.moveTarget.x, c.targetTaken ? target.x : 9.0f) << c.what;
        EXPECT_FLOAT_EQ(npc.moveTarget.y, c.targetTaken ? target.y : 9.0f) << c.what;
    }
}

// A body of a given kind that reports a fixed velocity and transform.
class StillBody final : public oxPhysController {
  public:
    StillBody(uint32_t kind, const Vec4& velocity, const Mat44& transform)
        : kind_(kind), velocity_(velocity), transform_(transform) {}
    void Detach() override {}
    void Reset(const Mat44&) override {}
    void AddToWorld(kit::World*) override {}
    void RemoveFromWorld(kit::World*) override {}
    bool IsInWorld(const kit::World*) const override { return false; }
    void SetLinearVelocity(const Vec4&) override {}
    void GetLinearVelocity(Vec4& out) const override { out = velocity_; }
    void SetAngularVelocity(const Vec4&) override {}
    void GetAngularVelocity(Vec4& out) const override { out = {}; }
    void SetPosition(const Vec4&) override {}
    void GetPosition(Vec4& out) const override { out = transform_.r[3]; }
    void SetTransform(const Mat44&) override {}
    void GetTransform(Mat44& out) const override { out = transform_; }
    uint32_t GetType() const override { return kind_; }
    void SetCollisionLayer(uint32_t) override {}
    uint32_t GetCollisionLayer() const override { return 0; }
    void UpdateCollisionFilter() override {}
    void WakeUp() override {}
    void Sleep() override {}

  private:
    uint32_t kind_;
    Vec4 velocity_;
    Mat44 transform_;
};

bool TopSpeedThree(const CNpc&, float& minimum, float& maximum, float& deceleration) {
    minimum = 1.0f, maximum = 3.0f, deceleration = 8.0f;
    return true;
}

TEST_F(NpcBase, TheAiEntityIsSeededFromTheWalkingBodyOrElseFromTheEntitysForwardAxis) {
    // The entity faces +x; the body's own matrix faces -z, so each way shows where it came from.
    Mat44 bodyMatrix = kMat44Identity;
    bodyMatrix.r[2] = {0, 0, -1, 0};
    Mat44 entityMatrix = kMat44Identity;
    entityMatrix.r[0] = {0, 0, -1, 0};
    entityMatrix.r[2] = {1, 0, 0, 0};
    struct Case {
        const char* what;
        bool hasBody;
        uint32_t kind;
        Vec4 velocity;
        Vec4 facing, forward;
        float speed, maxSpeed;
    };
    const Case cases[] = {
        {"walking: flat way, body axis",
         true,
         kPhysKindCharacter,
         {3, 5, 4, 0},
         {0.6f, 0, 0.8f, 0},
         {0, 0, -1, 0},
         5.0f,
         3.0f},
        {"standing: no way",
         true,
         kPhysKindCharacter,
         {0.0005f, 2, 0, 0},
         {0, 0, 0, 0},
         {0, 0, -1, 0},
         0.0005f,
         3.0f},
        {"a rigid body is not a walker",
         true,
         kPhysKindRigid,
         {3, 0, 4, 0},
         {1, 0, 0, 0},
         {1, 0, 0, 0},
         0.0f,
         0.0f},
        {"no body", false, 0, {}, {1, 0, 0, 0}, {1, 0, 0, 0}, 0.0f, 0.0f},
    };
    auto* saved = CNPCHuman::s_LocomotionLimits;
    CNPCHuman::s_LocomotionLimits = &TopSpeedThree;
    for (const Case& c : cases) {
        CNPCHuman npc;
        npc.worldMatrix = entityMatrix;
        npc.m_AiInfo.maxSpeed = 7.0f;
        StillBody walker(c.kind, c.velocity, bodyMatrix);
        if (c.hasBody) npc.body = &walker;
        npc.m_AiActions.moveRecordSource = nullptr;
        npc.InitNpc();
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR((&npc.m_AiInfo.facing.x)[i], (&c.facing.x)[i], 1e-6f) << c.what << " facing " << i;
            EXPECT_NEAR((&npc.m_AiInfo.torsoOrientation.x)[i], (&c.forward.x)[i], 1e-6f)
                << c.what << " forward " << i;
        }
        EXPECT_NEAR(npc.m_AiInfo.speed, c.speed, 1e-6f) << c.what;
        EXPECT_FLOAT_EQ(npc.m_AiInfo.maxSpeed, c.maxSpeed) << c.what;
        if (c.kind == kPhysKindCharacter) {
            EXPECT_EQ(npc.m_AiActions.moveRecordSource, npc.m_MoveRecord) << c.what;
            EXPECT_EQ(npc.m_AiActions.secondMoveRecordSource, npc.m_SecondMoveRecord) << c.what;
        }
        npc.body = nullptr;
    }
    // Without a locomotion the walker's top speed stays what the AI entity had.
    CNPCHuman::s_LocomotionLimits = nullptr;
    CNPCHuman npc;
    StillBody walker(kPhysKindCharacter, {0, 0, 2, 0}, bodyMatrix);
    npc.body = &walker;
    npc.m_AiInfo.maxSpeed = 7.0f;
    npc.InitNpc();
    EXPECT_FLOAT_EQ(npc.m_AiInfo.maxSpeed, 7.0f);
    EXPECT_FLOAT_EQ(npc.m_AiInfo.speed, 2.0f);
    npc.body = nullptr;
    CNPCHuman::s_LocomotionLimits = saved;
}

TEST_F(NpcBase, OnlyAHumanNpcInTheAiWorldWhoseBehaviourWalksByTheAiHasASteering) {
    CNpc plainNpc;
    EXPECT_EQ(plainNpc.GetAiSteering(), nullptr);
    EXPECT_EQ(plainNpc.GetAiSteeringRecord(), nullptr);
    EXPECT_EQ(plainNpc.GetAiAgent(), nullptr);
    EXPECT_EQ(plainNpc.AiGotoCommand(), nullptr);
    CNPCHuman human;
    EXPECT_EQ(human.GetAiSteeringRecord(), &human.m_AiSteering);
    EXPECT_EQ(human.GetAiAgent(), &human.m_AiActions);
    EXPECT_EQ(human.GetAiSteering(), nullptr) << "not in the AI world";
    // Without a brain the hand-over leaves no steering, whatever the behaviour asks.
    human.aiWalkSpeed = 3.0f;
    human.m_AiActions.requestedMode = CZorvaAiHierarchicalBrain::kModeGoto;
    EXPECT_TRUE(human.SyncAiInfo(nullptr));
    EXPECT_FALSE(human.m_SteeredByBrain);
    human.m_InAiWorld = true;
    human.m_AiInfo.agent = &human;  // any AI entity
    EXPECT_EQ(human.GetAiSteering(), nullptr) << "no brain has steered it";
    human.m_SteeredByBrain = true;
    EXPECT_EQ(human.GetAiSteering(), &human.m_AiSteering);
    human.aiWalkSpeed = 0.0f;
    EXPECT_EQ(human.GetAiSteering(), nullptr) << "its behaviour drives it itself";
    human.m_AiInfo.agent = nullptr;
    human.m_InAiWorld = false;
}

TEST_F(NpcBase, AnEntityThatGoesIsForgottenAndNoOtherIs) {
    CNpc npc, gone, stays;
    npc.lastAttackTarget.Assign(&stays);
    npc.stimulusMemory[0].Add(Goal(0, 0.0f, &gone), 5.0f);
    npc.stimulusMemory[1].Add(Goal(1, 0.0f, &gone), 5.0f);
    npc.stimulusMemory[1].Add(Goal(1, 0.0f, &stays), 5.0f);
    npc.ForgetEntity(&gone);
    EXPECT_EQ(npc.lastAttackTarget.value, &stays);
    EXPECT_EQ(npc.stimulusMemory[0].count, 0);
    EXPECT_EQ(npc.stimulusMemory[1].count, 1);
    npc.ForgetEntity(&stays);
    EXPECT_EQ(npc.lastAttackTarget.value, nullptr);
    npc.stimulusMemory[1].Clear();
}

// An NPC behaviour that takes the knock-out request and no other.
class KnockedBehavior : public CBehavior, public INpcBehaviorMessages {
  public:
    int32_t OnMsgNpcKnockOut(CEntity*, CMsgNpcKnockOut&) override { return ++knockOuts; }
    int32_t OnMsgNpcDodge(CEntity*, CMsgNpcDodge&) override { return 0; }
    int32_t OnMsgNpcGenericActing(CEntity*, CMsgNpcGenericActing&) override { return 0; }
    int32_t OnMsgNpcHideAndFlee(CEntity*, CMsgNpcHideAndFlee&) override { return 0; }
    int32_t OnMsgNpcUnblockWay(CEntity*, CMsgNpcUnblockWay&) override { return 0; }
    int32_t OnMsgNpcAttackActing(CEntity*, CMsgNpcAttackActing&) override { return 0; }
    int32_t knockOuts = 0;
};

TEST_F(NpcBase, TheNpcRequestsReachTheRunningNpcBehaviourAndTheNpcItselfAnswersNotHandled) {
    CNpc npc;
    npc.classDesc = &CNpc::s_ClassDesc;
    CMsgNpcKnockOut knockOut;
    CMsgNpcDodge dodge;
    EXPECT_EQ(knockOut.Dispatch(nullptr, nullptr), 0) << "no receiver";
    EXPECT_EQ(knockOut.Dispatch(nullptr, &npc), 0) << "no behaviour: the NPC does not handle it";
    KnockedBehavior behavior;
    behavior.classDesc = &g_NpcBehavior;
    behavior.state = 0;
    npc.runningBehavior = &behavior;
    EXPECT_EQ(knockOut.Dispatch(nullptr, &npc), 1);
    EXPECT_EQ(dodge.Dispatch(nullptr, &npc), 0);
    KnockedBehavior notNpc;
    notNpc.classDesc = &g_Plain;
    npc.runningBehavior = &notNpc;
    EXPECT_EQ(knockOut.Dispatch(nullptr, &npc), 0) << "only an NPC behaviour is offered it";
    EXPECT_EQ(notNpc.knockOuts, 0);
    npc.runningBehavior = nullptr;
    EXPECT_EQ(CMsgNpcUnblockWay::s_ClassInfo.code, MakeClassCode("NMUW"));
}

// ---- Records

TEST_F(NpcBase, TheFacingRecordKeepsTheFramesHighestPriorityAndStartsAgainAtTheExchange) {
    CNpcFacingRecord facing;
    uint32_t record[20] = {};
    facing.SetPoint({1, 0, 0, 1}, 3);
    facing.SetPoint({2, 0, 0, 1}, 1);
    EXPECT_FLOAT_EQ(facing.point.x, 1.0f) << "a lower priority is refused";
    facing.SetPoint({3, 0, 0, 1}, 3);
    EXPECT_FLOAT_EQ(facing.point.x, 3.0f) << "an equal one is taken";
    facing.Exchange(record);
    EXPECT_EQ(facing.priority, 0);
    EXPECT_EQ(facing.pending, 0);
    EXPECT_EQ(record[CNpcFacingRecord::kPendingWord], 1u);
    facing.SetPoint({4, 0, 0, 1}, 0);
    EXPECT_FLOAT_EQ(facing.point.x, 4.0f);
}

TEST_F(NpcBase, ASearchRequestGoesOutCappedAtFiveHundredCandidates) {
    struct Case {
        int32_t budget, sent;
    } cases[] = {{800, 500}, {500, 500}, {200, 200}};
    for (const Case& c : cases) {
        CNpcPositionSearchRequest request;
        CAiTraversalCommand command;
        request.budget = c.budget;
        request.origin = {1, 2, 3, 1};
        request.restart = request.request = 1;
        request.Exchange(command);
        EXPECT_EQ(command.maxNodeCountOut, c.sent) << c.budget;
        EXPECT_EQ(command.startRequested, 1);
        EXPECT_EQ(command.cancelRequested, 1);
        EXPECT_EQ(request.request + request.restart, 0);
    }
}

TEST_F(NpcBase, TheActingGlueSetsAndClearsItsPartFlags) {
    ActingDesc desc;
    ActingDesc::List list{2};
    ActingDesc::SetAnimation(desc, 3, 4, 0, &list, nullptr, 0.2f);
    EXPECT_TRUE(desc.flags & ActingDesc::kAnimation);
    ActingDesc::SetAnimation(desc, -1, -1, 0, &list, &list, 0.2f);
    EXPECT_FALSE(desc.flags & ActingDesc::kAnimation) << "(-1, -1) and word 0 name no animation";
    const Vec4 point = {1, 2, 3, 1};
    ActingDesc::SetLook(desc, true, true, &point, nullptr, 1.0f);
    EXPECT_EQ(desc.flags & (ActingDesc::kLook | ActingDesc::kOrient),
              ActingDesc::kLook | ActingDesc::kOrient);
    ActingDesc::SetLook(desc, true, true, nullptr, nullptr, 1.0f);
    EXPECT_EQ(desc.flags & (ActingDesc::kLook | ActingDesc::kOrient), 0u) << "no point and no entity";
    ActingDesc empty;
    int definition = 0;
    empty.definition = &definition;
    ActingDesc::Merge(desc, empty);
    EXPECT_EQ(desc.definition, &definition) << "a source of flags 0 changes only the definition";
    CNpcMoveOrder order;
    order.secondVector = {1, 1, 1, 0};
    order.Set({5, 0, 6, 1}, nullptr);
    EXPECT_EQ(order.pending, 1);
    EXPECT_FLOAT_EQ(order.secondVector.x, 0.0f);
}

// ---- The shared position search

TEST_F(NpcBase, ThePositionSearchQueuesEightStepsThirtyTimesASecondAndRequeuesAfterFourSeconds) {
    g_NpcPositionSearch.Clear();
    std::vector<CNpc> npcs(9);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(g_NpcPositionSearch.Join(&npcs[i])) << i;
    EXPECT_FALSE(g_NpcPositionSearch.Join(&npcs[8])) << "a ninth is not queued";
    CNpcPositionSearch::s_CameraView = [](Vec4& position, Vec4& view) {
        position = {10, 5, 20, 1};
        view = {0, 0, 1, 0};
        return true;
    };
    now = 1.0f;
    g_NpcPositionSearch.Update();
    ASSERT_EQ(g_NpcPositionSearch.active, 1);
    const CNpcPositionSearchRequest& request = npcs[0].positionSearch;
    EXPECT_FLOAT_EQ(request.origin.x, 10.0f);
    EXPECT_FLOAT_EQ(request.origin.z, 18.0f) << "2 m behind the camera along its view";
    EXPECT_EQ(request.budget, 500);
    EXPECT_FLOAT_EQ(request.radius, 20.0f);
    EXPECT_EQ(request.request, 1);
    // Less than 1/30 s on: no step; 4.0 s on without an answer: still waiting; past it: to the back.
    now = 1.02f;
    g_NpcPositionSearch.Update();
    EXPECT_EQ(g_NpcPositionSearch.lastStepTime, 1.0f);
    now = 5.0f;
    g_NpcPositionSearch.Update();
    EXPECT_EQ(g_NpcPositionSearch.waiting[0], &npcs[0]);
    now = 5.05f;
    g_NpcPositionSearch.Update();
    EXPECT_EQ(g_NpcPositionSearch.waiting[7], &npcs[0]);
    EXPECT_EQ(g_NpcPositionSearch.active, 0);
    // A finished search with success gives its result.
    now = 6.0f;
    g_NpcPositionSearch.Update();
    npcs[1].positionSearch.finished = npcs[1].positionSearch.succeeded = 1;
    npcs[1].positionSearch.result = {7, 0, 8, 1};
    now = 6.1f;
    g_NpcPositionSearch.Update();
    const CNpcPositionSearch::Result* found = g_NpcPositionSearch.FindResult(&npcs[1]);
    ASSERT_NE(found, nullptr);
    EXPECT_FLOAT_EQ(found->position.z, 8.0f);
    EXPECT_EQ(g_NpcPositionSearch.waitingCount, 7);
    g_NpcPositionSearch.Remove(&npcs[1]);
    EXPECT_EQ(g_NpcPositionSearch.FindResult(&npcs[1]), nullptr);
    CNpcPositionSearch::s_CameraView = nullptr;
}

// The traversal's test of a spot runs the request's chain: its weight is the traversal's cost, the line
// test runs from the spot at half the asker's height, and a failing test with a negative hidden factor
// rejects the spot. A request without filters gives the traversal no test.
struct LineCall {
    Vec4 from, to;
    float height;
    uint32_t flags;
};
std::vector<LineCall> g_lineCalls;

TEST_F(NpcBase, TheTraversalWeighsEachSpotThroughTheRequestsFilterChainAndItsLineTest) {
    auto* const realLine = CNpcLineTestFilter::s_LineIsClear;
    g_lineCalls.clear();
    // Clear from spots west of x = 5, blocked from the others.
    CNpcLineTestFilter::s_LineIsClear = [](const Vec4& from, const Vec4& to, float height, uint32_t flags,
                                           const Kaim::CEntity*) {
        g_lineCalls.push_back({from, to, height, flags});
        return from.x < 5.0f;
    };
    CNpcLineTestFilter line;
    line.point = {0, 1, 0, 1};
    line.visibleFactor = 1.0f;
    line.hiddenFactor = 1000.0f;
    line.testFlags = 0x100000;
    CNpcPositionSearchRequest request;
    request.filters = &line;
    request.request = 1;
    CAiEntity asker;
    asker.sizes[1] = 1.8f;
    request.asker = &asker;
    CAiTraversalCommand command;
    request.Exchange(command);
    ASSERT_NE(command.evaluatorOut.evaluate, nullptr);
    EXPECT_EQ(command.initialProbeOut.probe, nullptr) << "the selector offers no spot of its own";
    CHierarchicalGenericTraversal walk;
    walk.evaluator = &command.evaluatorOut;
    struct Case {
        float x, weight, cost;
        bool kept;
    } cases[] = {{1, 1.0f, 1.0f, true}, {8, 1.0f, 1000.0f, true}, {1, 3.0f, 3.0f, true}};
    for (const Case& c : cases) {
        float cost = c.weight;
        uint8_t stop = 0;
        EXPECT_EQ(command.evaluatorOut.evaluate(&cost, Kaim::CMeshVec{c.x, 0, 2}, nullptr, walk, &stop),
                  c.kept)
            << c.x;
        EXPECT_FLOAT_EQ(cost, c.cost) << c.x;
    }
    ASSERT_EQ(g_lineCalls.size(), 3u);
    EXPECT_FLOAT_EQ(g_lineCalls[1].from.x, 8.0f);
    EXPECT_FLOAT_EQ(g_lineCalls[1].from.z, 2.0f);
    EXPECT_FLOAT_EQ(g_lineCalls[1].to.y, 1.0f);
    EXPECT_FLOAT_EQ(g_lineCalls[1].height, 0.9f) << "half the asker's height";
    EXPECT_EQ(g_lineCalls[1].flags, 0x100000u) << "an asker outside the AI world adds no flags";
    // A negative hidden factor rejects a hidden spot.
    line.hiddenFactor = -1.0f;
    float cost = 1.0f;
    uint8_t stop = 0;
    EXPECT_FALSE(command.evaluatorOut.evaluate(&cost, Kaim::CMeshVec{8, 0, 2}, nullptr, walk, &stop));
    // No filters: no test handed over.
    CNpcPositionSearchRequest bare;
    bare.request = 1;
    CAiTraversalCommand none;
    bare.Exchange(none);
    EXPECT_EQ(none.evaluatorOut.evaluate, nullptr);
    EXPECT_EQ(none.startRequested, 1);
    CNpcLineTestFilter::s_LineIsClear = realLine;
}

// The weight of a spot through the goal distance and crowd modifiers: (|goal distance - d| x factor + 1) for
// the goal, then the near factor for each other NPC whose reach (a quarter of its width, half the asker's
// radius, the margin: 0.85 m for 0.7 m NPCs) holds the spot, the far factor for each that does not.
TEST_F(NpcBase, TheGoalAndCrowdModifiersWeighASpotByItsGoalDistanceAndTheNpcsAroundIt) {
    CNPCHuman other;
    other.Init();
    other.m_AiInfo.position = {0, 0, 0, 1};
    CAiEntity asker;
    CNpcGoalDistanceModifier goal;
    goal.goal = {3, 0, 4, 1};
    goal.goalDistance = 1.0f;
    goal.weightFactor = 2.0f;
    CNpcCrowdAvoidanceModifier crowd;
    goal.next = &crowd;
    struct Case {
        Vec4 spot;
        float weight;
    } cases[] = {
        {{0.8f, 0, 0, 1}, (std::fabs(1.0f - std::hypot(2.2f, 4.0f)) * 2.0f + 1.0f) * 5.0f},
        {{0.9f, 0, 0, 1}, (std::fabs(1.0f - std::hypot(2.1f, 4.0f)) * 2.0f + 1.0f) * 1.0f},
        {{3.0f, 0, 3.0f, 1}, (0.0f * 2.0f + 1.0f) * 1.0f},
    };
    for (const Case& c : cases) {
        float weight = 1.0f;
        EXPECT_TRUE(goal.Evaluate(weight, c.spot, &asker, nullptr, nullptr));
        EXPECT_NEAR(weight, c.weight, 1e-4f) << c.spot.x << ", " << c.spot.z;
    }
    // The asker itself is no crowd.
    float weight = 1.0f;
    EXPECT_TRUE(crowd.Evaluate(weight, {0.5f, 0, 0, 1}, &other.m_AiInfo, nullptr, nullptr));
    EXPECT_FLOAT_EQ(weight, 1.0f);
    other.Term();
}

// A line-test filter left with no point count weighs as with one.
TEST_F(NpcBase, ALineTestFilterWithoutACountWeighsAsWithOnePoint) {
    auto* const realLine = CNpcLineTestFilter::s_LineIsClear;
    CNpcLineTestFilter::s_LineIsClear = [](const Vec4&, const Vec4&, float, uint32_t, const Kaim::CEntity*) {
        return false;
    };
    CNpcLineTestFilter line;
    line.hiddenFactor = 4.0f;
    line.count = 0;
    float weight = 2.0f;
    EXPECT_TRUE(line.Evaluate(weight, {1, 0, 1, 1}, nullptr, nullptr, nullptr));
    EXPECT_FLOAT_EQ(weight, 8.0f);
    CNpcLineTestFilter::s_LineIsClear = realLine;
}

// A world for the line test: the target stands at the origin in a body 0.5 m round (a segment reaching
// within it is blocked, as a ray into his capsule is), and a wall fills the plane x = 3 for z above 0.
bool LineMeetsBodyOrWall(const Vec4& from, const Vec4& to, float, uint32_t, const Kaim::CEntity*) {
    constexpr float kBody = 0.5f;
    for (int i = 0; i <= 200; ++i) {
        const float t = static_cast<float>(i) / 200.0f;
        const float x = from.x + (to.x - from.x) * t, z = from.z + (to.z - from.z) * t;
        if (std::hypot(x, z) < kBody - 1e-3f) return false;
    }
    if ((from.x - 3.0f) * (to.x - 3.0f) < 0.0f) {
        const float t = (3.0f - from.x) / (to.x - from.x);
        if (from.z + (to.z - from.z) * t > 0.0f) return false;
    }
    return true;
}

// With the target's surface radius the line ends outside his body, so a spot at a blow's reach sees him;
// a wall between still hides a spot, and from a spot inside his body nothing can. Without the radius his own
// body hides him from every spot.
TEST_F(NpcBase, TheLineTestEndsAtTheTargetsSurfaceSoOnlyARealWallHidesHim) {
    auto* const realLine = CNpcLineTestFilter::s_LineIsClear;
    CNpcLineTestFilter::s_LineIsClear = &LineMeetsBodyOrWall;
    struct Case {
        Vec4 spot;
        float surfaceRadius, weight;
    } cases[] = {
        {{1.5f, 0, 0, 1}, 0.55f, 1.0f},        // at reach, in the open: seen
        {{0, 0, -1.2f, 1}, 0.55f, 1.0f},       // at reach on another side
        {{1.5f, 0, 0.4f, 1}, 0.55f, 1.0f},     // at reach, off the axis
        {{5.0f, 0, 2.0f, 1}, 0.55f, 1000.0f},  // the wall stands between
        {{0.13f, 0, 0, 1}, 0.55f, 1.0f},       // inside his body: nothing between
        {{1.5f, 0, 0, 1}, 0.0f, 1000.0f},      // to his centre: his own body blocks
        {{5.0f, 0, -2.0f, 1}, 0.55f, 1.0f},    // past the wall's end: seen
    };
    for (const Case& c : cases) {
        CNpcLineTestFilter line;
        line.point = {0, 0, 0, 1};
        line.visibleFactor = 1.0f;
        line.hiddenFactor = 1000.0f;
        line.surfaceRadius = c.surfaceRadius;
        float weight = 1.0f;
        EXPECT_TRUE(line.Evaluate(weight, c.spot, nullptr, nullptr, nullptr));
        EXPECT_FLOAT_EQ(weight, c.weight) << c.spot.x << ", " << c.spot.z << " radius " << c.surfaceRadius;
    }
    CNpcLineTestFilter::s_LineIsClear = realLine;
}

// Leaving the queue keeps the others in their order.
TEST_F(NpcBase, AnNpcLeavingTheSearchQueueKeepsTheOthersInOrder) {
    g_NpcPositionSearch.Clear();
    CNpc npcs[4];
    for (CNpc& npc : npcs)
        ASSERT_TRUE(g_NpcPositionSearch.Join(&npc));
    g_NpcPositionSearch.Leave(&npcs[1]);
    ASSERT_EQ(g_NpcPositionSearch.waitingCount, 3);
    EXPECT_EQ(g_NpcPositionSearch.waiting[0], &npcs[0]);
    EXPECT_EQ(g_NpcPositionSearch.waiting[1], &npcs[2]);
    EXPECT_EQ(g_NpcPositionSearch.waiting[2], &npcs[3]);
    EXPECT_EQ(g_NpcPositionSearch.waiting[3], nullptr);
    g_NpcPositionSearch.Clear();
}

// The move order and the facing record fill their words of the agent's move records: destination or
// point at word 12 (w 1), the second vector at words 1 to 3, the pending word.
TEST_F(NpcBase, TheMoveOrderAndFacingRecordWriteTheirWordsOfTheMoveRecords) {
    uint32_t record[20] = {};
    CNpcMoveOrder order;
    order.Set({5, 6, 7, 1}, nullptr);
    order.secondVector = {1, 2, 3, 0};
    order.Exchange(record);
    EXPECT_EQ(record[CNpcMoveOrder::kPendingWord], 1u);
    const float words[][2] = {{12, 5}, {13, 6}, {14, 7}, {15, 1}, {1, 1}, {2, 2}, {3, 3}};
    for (const auto& w : words)
        EXPECT_FLOAT_EQ(AiMoveRecordFloat(record, static_cast<int32_t>(w[0])), w[1]) << w[0];
    uint32_t facing[20] = {};
    CNpcFacingRecord face;
    face.SetPoint({8, 9, 10, 1}, 1);
    face.Exchange(facing);
    EXPECT_EQ(facing[CNpcFacingRecord::kPendingWord], 1u);
    const float points[][2] = {{12, 8}, {13, 9}, {14, 10}, {15, 1}};
    for (const auto& w : points)
        EXPECT_FLOAT_EQ(AiMoveRecordFloat(facing, static_cast<int32_t>(w[0])), w[1]) << w[0];
    EXPECT_EQ(face.pending, 0);
}

// ---- The frame

class RecordingNpc : public CNpc {
  public:
    void ManageStep(int32_t step) override { steps.push_back(step); }
    std::vector<int32_t> steps;
};

TEST_F(NpcBase, ManageRunsItsStepsInOrderAndAnInitialisedNpcIsListedOnce) {
    RecordingNpc npc;
    npc.Manage();
    EXPECT_EQ(npc.steps, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 8}));
    npc.steps.clear();
    npc.runningBehavior = &out;
    npc.Manage();
    EXPECT_EQ(npc.steps, (std::vector<int32_t>{1, 2, 3, 4, 6, 7})) << "out of action";
    npc.TickSituations(0.05f);
    EXPECT_TRUE(npc.IsSituationOn(CNpc::kSituationOutOfAction, 0.0f));
    npc.runningBehavior = nullptr;
    npc.Init();
    npc.Init();
    int listed = 0;
    for (const PooledListNode* node = g_NpcList.head; node; node = node->next)
        listed += node->object == &npc;
    EXPECT_EQ(listed, 1);
    npc.Term();
    EXPECT_FALSE(NpcListed(&npc));
}

TEST_F(NpcBase, TheFramePlaysTheComboPlayerOnlyWhileAListIsInForceAndTheNpcInAction) {
    BlowDef blow;
    blow.Duration = 1.0f;
    IdItem blowItem{1, &blow};
    ComboDef combo;
    combo.BlowList.items = &blowItem;
    combo.BlowList.count = combo.BlowList.capacity = 1;
    IdItem comboItem{2, &combo};
    ComboList list;
    list.Combos.items = &comboItem;
    list.Combos.count = list.Combos.capacity = 1;
    RecordingNpc npc;
    frameTime = 0.05f;
    // No list in force: the player stays idle even with a combo begun.
    npc.comboPlayer.Begin(&combo);
    npc.Manage();
    EXPECT_FLOAT_EQ(npc.comboPlayer.Time(), 0.0f);
    const int owner = 0;
    npc.comboPlayer.PushComboList(&list, &owner);
    npc.comboPlayer.Begin(&combo);
    npc.Manage();
    npc.Manage();
    EXPECT_NEAR(npc.comboPlayer.Time(), 0.1f, 1e-5f);
    // Out of action: no step 5, the player keeps its time.
    npc.runningBehavior = &out;
    npc.Manage();
    EXPECT_NEAR(npc.comboPlayer.Time(), 0.1f, 1e-5f);
    npc.runningBehavior = nullptr;
    // The combos put aside age with the frame too: one of 0.08 s is gone after two frames.
    npc.RememberBlow(&combo, 0.08f);
    npc.Manage();
    EXPECT_EQ(npc.recentBlowCount, 1);
    npc.Manage();
    EXPECT_EQ(npc.recentBlowCount, 0);
    // A restart begins clean: the player idle, nothing put aside.
    npc.RememberBlow(&combo, 2.0f);
    npc.ResetRuntime();
    EXPECT_EQ(npc.comboPlayer.State(), 0);
    EXPECT_EQ(npc.comboPlayer.Combo(), nullptr);
    EXPECT_EQ(npc.recentBlowCount, 0);
}

// What the NPC perceived before a reset is gone at once from its side of the hand-over; its brain, which
// the AI thread steps, is reset by the next hand-over only, and once.
TEST_F(NpcBase, AResetForgetsWhatTheNpcPerceivedAndItsBrainIsResetAtTheNextHandOver) {
    ASSERT_TRUE(Kaim::InitClassRegistries());
    ASSERT_EQ(RegisterGameAiClasses(), kGameAiClassCount);
    // The brain's lists and the NPC's copies take their records from pools of their own.
    ASSERT_TRUE(AiGoalPool(0).Create(16));
    ASSERT_TRUE(AiGoalPool(1).Create(16));
    CNPCHuman npc;
    npc.Init();
    CEntity hero;
    CZorvaAiBaseEntity ai(&npc);
    auto* brain = new CZorvaAiHierarchicalBrain();
    ai.brain.reset(brain);
    brain->sightList.Add(Goal(0, 3.0f, &hero));
    ASSERT_TRUE(npc.SyncAiInfo(&ai));
    ASSERT_NE(npc.m_AiActions.sightCopy.head, nullptr) << "the hand-over copies what the brain sees";

    npc.Reset();
    EXPECT_EQ(npc.m_AiActions.sightCopy.head, nullptr) << "the NPC's side forgets at once";
    EXPECT_NE(brain->sightList.head, nullptr) << "the brain is not touched outside the hand-over";
    EXPECT_EQ(npc.m_AiActions.moveRecordSource, npc.m_MoveRecord)
        << "the agent still takes the NPC's records";
    EXPECT_EQ(npc.m_AiActions.secondMoveRecordSource, npc.m_SecondMoveRecord);

    ASSERT_TRUE(npc.SyncAiInfo(&ai));
    EXPECT_EQ(brain->sightList.head, nullptr) << "the hand-over resets the brain first";
    EXPECT_EQ(npc.m_AiActions.sightCopy.head, nullptr) << "so nothing of before comes back";

    // Seen anew after the reset, the hero is kept: the brain is reset once.
    brain->sightList.Add(Goal(0, 1.0f, &hero));
    ASSERT_TRUE(npc.SyncAiInfo(&ai));
    EXPECT_NE(npc.m_AiActions.sightCopy.head, nullptr);
    EXPECT_NE(brain->sightList.head, nullptr);
    npc.Term();
    npc.m_AiActions.Reset();
    ai.brain.reset();
    AiGoalPool(0).Destroy();
    AiGoalPool(1).Destroy();
}

// A stream of its own: draws made inside the scope leave the others' draws as they were, a nested scope on
// the same stream carries on with it, and a later scope resumes where the stream stopped.
TEST(NpcOwnRandom, DrawsInAScopeLeaveTheOthersStreamAsItWas) {
    SeedKnowledgeDelays(3);
    const int32_t first = NpcRand15(), second = NpcRand15(), third = NpcRand15();
    uint32_t own = 1;
    SeedKnowledgeDelays(1);
    const int32_t own1 = NpcRand15(), own2 = NpcRand15(), own3 = NpcRand15();
    SeedKnowledgeDelays(3);
    EXPECT_EQ(NpcRand15(), first);
    {
        const CNpcOwnRandomScope scope(own);
        EXPECT_EQ(NpcRand15(), own1);
        const CNpcOwnRandomScope nested(own);
        EXPECT_EQ(NpcRand15(), own2);
    }
    EXPECT_EQ(NpcRand15(), second);
    {
        const CNpcOwnRandomScope scope(own);
        EXPECT_EQ(NpcRand15(), own3);
    }
    EXPECT_EQ(NpcRand15(), third);
}
}  // namespace
}  // namespace npc_base_test
