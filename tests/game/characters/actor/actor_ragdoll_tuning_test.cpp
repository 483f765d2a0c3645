/*
 * Tests the file path for exported ragdoll limits and the behaviour that tunes those limits by
 * recording animations one after another. The behaviour alternates between waiting for the layer
 * and recording, while a counter holds the number of the current animation. When the entries are
 * used up it exports the limits and asks its owner to switch to the exit behaviour. The actor here
 * only notes that request, so the tests call Manage by hand and read the tuner's state, the
 * ragdoll's tuning fields and the captured log.
 */
#include "game/characters/actor/actor_ragdoll_tuning.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/physics/ragdolls/ragdoll.h"
#include "game/objects/actors/actor_entity.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

TEST(RagdollOverloadPath, IsOneBoundedFileInTheTemporaryFolder) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    struct Case {
        std::string name;
        std::string file;
    };
    // Each dot, slash, backslash or colon becomes one underscore, so "../up" turns into "___up"
    // and cannot leave the folder. An empty name becomes a single underscore, and a long one is
    // cut to 96 characters before the suffix is added.
    const Case cases[] = {
        {"Dummy", "Dummy_mecha_tuned.xmlovl"},
        {"../up/and:away.x", "___up_and_away_x_mecha_tuned.xmlovl"},
        {"C:\\Temp\\x", "C__Temp_x_mecha_tuned.xmlovl"},
        {"", "__mecha_tuned.xmlovl"},
        {std::string(2000, 'n'), std::string(96, 'n') + "_mecha_tuned.xmlovl"},
    };
    for (const Case& c : cases) {
        const std::filesystem::path path = RagdollOverloadPath(c.name.c_str());
        // Failures print the length instead of the name, as one of the names has 2000 characters.
        EXPECT_EQ(path.parent_path(), folder) << c.name.size();
        EXPECT_EQ(path.filename().string(), c.file) << c.name.size();
    }
    // A null name gives the same file as an empty one.
    EXPECT_EQ(std::filesystem::path(RagdollOverloadPath(nullptr)).filename().string(),
              "__mecha_tuned.xmlovl");
}

// Notes switch requests without carrying them out, so the tuner can still be inspected after it
// has asked to be replaced.
struct TunedActor : CActorEntity {
    TunedActor() { classDesc = &CActorEntity::s_ClassDesc; }
    bool SetBehavior(CBehavior* next, int32_t startState) override {
        switches.push_back(next);
        switchState = startState;
        return true;
    }
    std::vector<CBehavior*> switches;
    int32_t switchState = 0;
};

class RagdollTuningTest : public zorva::test::ObjectModelTest {
  protected:
    RagdollTuningTest() {
        frameTime = 1.0f / 30.0f;
        actor.name = "Tuned";
        actor.body = &ragdoll;
        tuner.classDesc = &CActorRagdollTuningBehavior::s_ClassDesc;
        tuner.owner = &actor;
        tuner.exitBehavior = &exit;
        // The ids 11, 12 and 13 equal the numbers the counter runs through for three entries.
        for (int32_t i = 0; i < 3; ++i)
            refs[i].ids[0] = 11 + i;
        tuner.anims = {3, refs};
    }
    ~RagdollTuningTest() override {
        // The entries and the ragdoll are members of the fixture, so these borrowed pointers are
        // dropped before the tuner and the actor are destroyed.
        tuner.anims = {};
        actor.body = nullptr;
    }
    void Begin() {
        int32_t startState = 0;
        int32_t arguments[2] = {-1, -1};
        tuner.Begin(nullptr, startState, arguments);
        // Nothing else enters the start state, as the actor's SetBehavior is only a recorder;
        // without this call Manage would have no state to work in.
        tuner.SetState(startState);
    }
    std::vector<std::string> Lines(const std::string& part) const {
        std::vector<std::string> lines;
        for (const std::string& t : sink.texts)
            if (t.find(part) != std::string::npos) lines.push_back(t);
        return lines;
    }

    oxPhysControllerRagDoll ragdoll;
    TunedActor actor;
    CAnimRef refs[3];
    CBehavior exit;
    CActorRagdollTuningBehavior tuner;
};

TEST_F(RagdollTuningTest, ClassRecords) {
    const CBehaviorClassDesc& d = CActorRagdollTuningBehavior::s_ClassDesc;
    EXPECT_EQ(d.code, MakeClassCode("ARDT"));
    EXPECT_EQ(d.parent, &CActorBehavior::s_ClassDesc);
    ASSERT_EQ(d.stateCount, 2u);
    EXPECT_EQ(static_cast<const CActorBehaviorStateRecord*>(d.GetStateRecord(0))->value, 11);
    EXPECT_EQ(static_cast<const CActorBehaviorStateRecord*>(d.GetStateRecord(1))->value, -1);
}

// Three entries: the animations 11, 12 and 13 are recorded in turn, the limits are exported once, and the
// owner goes to the exit behaviour with its default state; the tuner has left its states.
TEST_F(RagdollTuningTest, ThreeEntriesRecordElevenTwelveThirteenAndWriteTheFileOnce) {
    Begin();
    ASSERT_EQ(tuner.ragdoll, &ragdoll);
    EXPECT_EQ(tuner.counter, 11);
    // An entry takes two calls, one to start the step and one to end it, so three entries fit well
    // within 20 frames. The limit keeps a tuner that never finishes from hanging the test.
    for (int frame = 0; frame < 20 && actor.switches.empty(); ++frame)
        tuner.Manage();
    const std::vector<std::string> recorded = Lines("Ragdoll tuning Tuned: animation ");
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_NE(recorded[0].find("animation 11 recorded"), std::string::npos) << recorded[0];
    EXPECT_NE(recorded[1].find("animation 12 recorded"), std::string::npos) << recorded[1];
    EXPECT_NE(recorded[2].find("animation 13 recorded"), std::string::npos) << recorded[2];
    const std::vector<std::string> exported = Lines("Ragdoll Tuned: tuned limits exported to ");
    ASSERT_EQ(exported.size(), 1u);
    EXPECT_NE(exported[0].find("Tuned_mecha_tuned.xmlovl"), std::string::npos) << exported[0];
    // Comparing the whole list also proves that the exit was requested exactly once.
    ASSERT_EQ(actor.switches, std::vector<CBehavior*>{&exit});
    EXPECT_EQ(actor.switchState, -1);
    EXPECT_EQ(tuner.state, -1);
    EXPECT_EQ(ragdoll.tuningActive, 0) << "the tuning ended";
    EXPECT_EQ(ragdoll.poseDrive, 0u) << "the pose targets are cleared";
}

// Each step starts a tuning step on the ragdoll; only the first closes the limits first.
TEST_F(RagdollTuningTest, EachStepBeginsATuningStepOnTheRagdoll) {
    Begin();
    tuner.Manage();
    EXPECT_EQ(tuner.state, CActorRagdollTuningBehavior::kRecording);
    EXPECT_EQ(ragdoll.tuningActive, 1);
    tuner.Manage();  // the step is over at once: no joints to open
    EXPECT_EQ(tuner.state, CActorRagdollTuningBehavior::kWaitingForLayer);
    EXPECT_EQ(tuner.counter, 12);
    // Entry 11 is done and the counter stands at 12, so entries remain and it is too early for the
    // exit.
    EXPECT_TRUE(actor.switches.empty());
}

// Without a ragdoll the behaviour says so and does nothing.
TEST_F(RagdollTuningTest, WithoutARagdollNothingIsRecorded) {
    // Removed before Begin, because that is where the tuner picks up the actor's ragdoll.
    actor.body = nullptr;
    Begin();
    EXPECT_EQ(tuner.ragdoll, nullptr);
    EXPECT_EQ(Lines("the actor has no ragdoll to tune").size(), 1u);
    for (int frame = 0; frame < 5; ++frame)
        tuner.Manage();
    EXPECT_TRUE(Lines("recorded").empty());
    // The exit behaviour is not requested either: a tuner without a ragdoll stays idle instead of
    // handing the actor on.
    EXPECT_TRUE(actor.switches.empty());
}

TEST_F(RagdollTuningTest, BeginLetsTheOwnerIntoTheUpdatePassAndEndTakesItBack) {
    Begin();
    EXPECT_NE(actor.permissionsC & 0x4u, 0u);
    tuner.End(nullptr);
    EXPECT_EQ(actor.permissionsC & 0x4u, 0u);
}

}  // namespace
