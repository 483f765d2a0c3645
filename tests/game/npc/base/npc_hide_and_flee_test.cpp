// The look-around and hide-and-flee blocks: what they read, the cursors drawn over the voice lines, and when
// the hide-and-flee block asks its NPC to hide or flee.
#include <gtest/gtest.h>

#include <string>

#include "game/npc/base/npc.h"
#include "game/npc/base/npc_messages.h"
#include "game/npc/base/npc_module_blocks.h"
#include "game/npc/base/reactions/npc_hide_and_flee.h"
#include "game/objects/behaviors/behavior.h"
#include "tests/game/objects/objects_fixture.h"
#include "tests/support/json_tree.h"

namespace npc_hide_and_flee_test {
namespace {

using zorva::test::JsonTree;

std::string Values(const std::string& children) {
    return R"({"name": "then", "type": "NpcModuleValues", "children": [)" + children + "]}";
}
std::string Float(const char* key, float value) {
    return std::string(R"({"name": ")") + key + R"(", "type": "FLOAT", "value": )" + std::to_string(value) +
           "}";
}
// Builds an array of count lines named from "line0" upwards: a count of 3 ends with "line2", the
// name the load test looks for at index 2.
std::string Speeches(const char* key, int count) {
    std::string values;
    for (int i = 0; i < count; ++i)
        values += std::string(i ? ", " : "") +
                  R"({"children": [{"name": "Name", "type": "STRING", "value": "line)" + std::to_string(i) +
                  R"("}]})";
    return std::string(R"({"name": ")") + key + R"(", "type": "NpcSpeech", "array": true, "values": [)" +
           values + "]}";
}

TEST(NpcLookAround, ANegativeDurationSwitchesASetOffAndEachMaximumIsAtLeastItsMinimum) {
    // The large set has no maximum angle, so that reads 0 and is raised to the minimum of 0.5. In
    // the small set both maximums are given but lie below their minimums: 2 becomes 4, and 0.2
    // becomes 0.8. The head has no keys here at all.
    const JsonTree tree(Values(Float("BodyLargeLookAroundMinimumDuration", -1.0f) + ", " +
                               Float("BodyLargeLookAroundMaximumDuration", 5.0f) + ", " +
                               Float("BodyLargeLookAroundMinimumAngle", 0.5f) + ", " +
                               Float("BodySmallLookAroundMinimumDuration", 4.0f) + ", " +
                               Float("BodySmallLookAroundMaximumDuration", 2.0f) + ", " +
                               Float("BodySmallLookAroundMinimumAngle", 0.8f) + ", " +
                               Float("BodySmallLookAroundMaximumAngle", 0.2f)));
    CNpcLookAroundModule block;
    block.Load(nullptr, tree.Root());
    EXPECT_EQ(block.m_BodyLarge.m_Enabled, 0) << "-1 disables it whatever the other values";
    EXPECT_FLOAT_EQ(block.m_BodyLarge.m_MaxAngle, 0.5f) << "angles are raised even in a disabled set";
    EXPECT_EQ(block.m_BodySmall.m_Enabled, 1);
    EXPECT_FLOAT_EQ(block.m_BodySmall.m_MinDuration, 4.0f);
    EXPECT_FLOAT_EQ(block.m_BodySmall.m_MaxDuration, 4.0f);
    EXPECT_FLOAT_EQ(block.m_BodySmall.m_MaxAngle, 0.8f);
    EXPECT_EQ(block.m_Head.m_Enabled, 1) << "all four left out read 0, which enables";
    EXPECT_FLOAT_EQ(block.m_Head.m_MaxDuration, 0.0f);
}

TEST(NpcHideAndFleeBlock, ItReadsItsKeysOrTheirDefaultsAndDrawsEachCursorInsideItsList) {
    const JsonTree empty(Values(""));
    CNpcHideAndFleeModule defaults;
    defaults.Load(nullptr, empty.Root());
    // The two arrays are matched by position, and the loop runs over the length of this one. A new
    // default needs an entry at the same place in both, or the loop compares the wrong fields or
    // reads past the end.
    const float expected[] = {5.0f, 50.0f, 0.075f, 2.0f, 6.0f, 2.5f, 10.0f, 10.0f, 3.0f, 2.0f};
    const float read[] = {defaults.m_HideTime,
                          defaults.m_HidePositionSearchRange,
                          defaults.m_FearThreshold,
                          defaults.m_StepBackSpeed,
                          defaults.m_FleeSpeed,
                          defaults.m_ReOrientationDistance,
                          defaults.m_DurationBetweenSurprised,
                          defaults.m_DurationBetweenOpenWay,
                          defaults.m_TimeBetweenEachSpeech,
                          defaults.m_TimeBetweenEachLookAtChange};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_FLOAT_EQ(read[i], expected[i]) << "key " << i;

    // Two numbers and two speech lists are given and the rest is left out, so the hide time must
    // still come out as its default of 5 next to the loaded values.
    const JsonTree tree(Values(Float("DefaultFearThreshold", 0.3f) + ", " + Float("DefaultFleeSpeed", 4.0f) +
                               ", " + Speeches("FleeSpeeches", 3) + ", " + Speeches("StepBackSpeeches", 1)));
    CNpcHideAndFleeModule block;
    block.Load(nullptr, tree.Root());
    EXPECT_FLOAT_EQ(block.m_FearThreshold, 0.3f);
    EXPECT_FLOAT_EQ(block.m_FleeSpeed, 4.0f);
    EXPECT_FLOAT_EQ(block.m_HideTime, 5.0f);
    // Slot 5 holds the flee lines, slot 8 the step-back lines, and slot 0 stays empty. The size is
    // asserted because the next lines index up to entry 2.
    ASSERT_EQ(block.m_Speeches[5].m_Entries.size(), 3u);
    EXPECT_STREQ(block.m_Speeches[5].m_Entries[2].m_Name, "line2");
    EXPECT_NE(block.m_Speeches[5].m_Entries[0].m_NameHash, block.m_Speeches[5].m_Entries[1].m_NameHash);
    // Each Init draws the cursors again, so 39 seeds give an index outside 0 to 2 many chances to
    // show, and being fixed they give the same draws on the next run.
    for (uint32_t seed = 1; seed < 40; ++seed) {
        SeedKnowledgeDelays(seed);
        block.Init(nullptr);
        EXPECT_GE(block.m_SpeechCursors[5], 0);
        EXPECT_LE(block.m_SpeechCursors[5], 2);
        EXPECT_EQ(block.m_SpeechCursors[8], 0) << "one line: its only index";
        EXPECT_EQ(block.m_SpeechCursors[0], -1) << "an empty list is never spoken from";
        // The pointer leads into the block's own array, so it is good only while the block stays
        // where it is.
        EXPECT_EQ(block.m_SpeechLists[5], &block.m_Speeches[5]);
    }
    block.Clear();
    EXPECT_TRUE(block.m_Speeches[5].m_Entries.empty());
}

// An NPC that counts the hide-and-flee requests it receives.
class AskedNpc : public CNpc {
  public:
    int32_t OnMsgNpcHideAndFlee(CEntity*, CMsgNpcHideAndFlee&) override {
        ++asked;
        return 1;
    }
    int32_t asked = 0;
};

// The NPC's hide-and-flee behaviour as the block sees it: it answers what it is told.
class Judge : public CBehavior, public INpcHideAndFleeJudge {
  public:
    // Counts the call before answering, so a refusal is counted as well.
    bool WantsToHideOrFlee(CNpc& npc) override {
        ++judged;
        asking = &npc;
        return wants;
    }
    bool wants = true;
    int32_t judged = 0;
    const CNpc* asking = nullptr;
};

class HideAndFleeAsks : public zorva::test::ObjectModelTest {
  protected:
    // Nothing is loaded here: the hide-and-flee state is set to defined by hand, and the judge is
    // registered under the pair of this NPC and the class code NPHF, the key the block's lookup
    // has to hit.
    HideAndFleeAsks() {
        RegisterNpcMessages();
        SetBehaviorWorld(&world);
        npc.classDesc = &CNpc::s_ClassDesc;
        npc.name = "Frightened";
        npc.modules = &modules;
        modules.m_HideAndFlee.m_State = CNpcModule::kDefined;
        modules.SetOwner(&npc);
        world.modules[{&npc, MakeClassCode("NPHF")}] = &judge;
    }
    ~HideAndFleeAsks() override {
        // The modules are declared after the NPC and so are destroyed before it; the pointer is
        // dropped while both still exist. The global world pointer goes too, since it refers to a
        // member of this fixture.
        npc.modules = nullptr;
        SetBehaviorWorld(nullptr);
    }
    zorva::test::OwnerBehaviorWorld world;
    AskedNpc npc;
    CNpcModules modules;
    Judge judge;
};

TEST_F(HideAndFleeAsks, EachFrameTheBehaviourWantsItTheNpcIsAsked) {
    modules.Update();
    EXPECT_EQ(judge.asking, &npc);
    EXPECT_EQ(npc.asked, 1);
    modules.Update();
    EXPECT_EQ(npc.asked, 2) << "asked again on every frame the conditions hold";
    // The third update still consults the judge, which brings judged to 3, but the no leaves asked
    // at 2.
    judge.wants = false;
    modules.Update();
    EXPECT_EQ(npc.asked, 2);
    EXPECT_EQ(judge.judged, 3);
}

TEST_F(HideAndFleeAsks, ABusyOrReactingNpcIsNeverAskedNorIsOneWithoutTheBehaviour) {
    for (const int32_t quiet : CNpcHideAndFleeModule::kQuietSituations) {
        SCOPED_TRACE(quiet);
        // Each quiet situation is raised alone and lowered again, so each has to hold the block
        // back by itself.
        npc.situations[quiet].latched = 1;
        modules.Update();
        npc.situations[quiet].latched = 0;
    }
    EXPECT_EQ(npc.asked, 0);
    EXPECT_EQ(judge.judged, 0) << "the behaviour is not even asked";
    // Situation 22 stays latched to the end of the test. It does not block a request, so the
    // unchanged counts further down come from the missing behaviour and the switched-off state.
    npc.situations[22].latched = 1;
    modules.Update();
    EXPECT_EQ(npc.asked, 1) << "another situation does not hold it back";
    world.modules.clear();
    modules.Update();
    EXPECT_EQ(npc.asked, 1);
    modules.m_HideAndFlee.m_State = CNpcModule::kOff;
    // The judge is put back so that the kOff state is the one thing left that can stop the
    // request.
    world.modules[{&npc, MakeClassCode("NPHF")}] = &judge;
    modules.m_HideAndFlee.Update();
    EXPECT_EQ(npc.asked, 1) << "a block switched off is in force for nobody";
}

}  // namespace
}  // namespace npc_hide_and_flee_test
