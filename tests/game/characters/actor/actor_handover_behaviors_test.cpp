/*
 * Tests two behaviours that take charge of an actor for a while: one while a cinematic plays, the
 * other while an animation's root motion moves the entity. The fixture ties both to one recording
 * actor and a fake animation driver, and the tests call Begin, Manage or Update, and End by hand.
 * Results are read from what the fakes noted: switch requests and finish messages on the actor,
 * starts and stops on the cinematic, plays in the shared call log, velocities on the controller,
 * and captured log lines.
 */
#include "game/characters/actor/actor_handover_behaviors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/anim/anm_player.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/motions/cinematic_props.h"
#include "tests/game/objects/actors/anim_driver_fake.h"
#include "tests/game/objects/fake_physics.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

using zorva::test::Calls;
using zorva::test::FakeDriver;

// Turns the behaviours' requests into data. No switch is carried out, so a behaviour that asks
// again on the next frame shows up as a second entry.
struct HandedActor : CActorEntity {
    HandedActor() { classDesc = &CActorEntity::s_ClassDesc; }
    bool SetBehavior(CBehavior* next, int32_t startState) override {
        switches.push_back(next);
        switchState = startState;
        // Success is reported although no behaviour was ended or begun; the one under test stays
        // usable after it asked to be replaced.
        return true;
    }
    // A counter rather than a flag, because the tests check how often the message arrives as well
    // as whether it does.
    int32_t OnMsgBhvFinished(CEntity*, CMsgEntBehaviorFinished&) override {
        ++finished;
        return 1;
    }
    std::vector<CBehavior*> switches;
    int32_t switchState = 0;
    int finished = 0;
};

// A cinematic that notes what it is asked and plays when the test says so.
struct FakeCinematic : CEntity, CCinematicView, CCinematicScriptControl {
    uint32_t ScriptState() const override { return playing ? kPlaying : 0; }
    float ScriptTime() const override { return 0; }
    void ScriptSetTime(float) override {}
    uint32_t ScriptLoop() const override { return 0; }
    // Starting only counts and leaves `playing` alone, so a cinematic can have been started and
    // still report that it is not playing.
    void ScriptStart() override { ++starts; }
    void ScriptStop() override { ++stops; }
    void ScriptPause() override {}
    void ScriptResume() override {}
    void ScriptReplayRelativeTo(CEntity*) override {}
    bool playing = false;
    int starts = 0, stops = 0;
};

class HandoverTest : public zorva::test::ObjectModelTest {
  protected:
    HandoverTest() {
        // Half a second per frame makes the velocities easy to check: a displacement per frame is
        // simply doubled.
        frameTime = 0.5f;
        actor.name = "Mover";
        actor.animation = &driver;
        cin.classDesc = &CActorCinematicBehavior::s_ClassDesc;
        cin.owner = &actor;
        move.classDesc = &CActorMoveWithAnimBehavior::s_ClassDesc;
        move.owner = &actor;
        // The first id is what the fake driver prints, so a play of this reference on layer 0 is
        // logged as "ref 7 on 0".
        ref.ids[0] = 7;
    }
    // A controller or driver local to a test body is already destroyed when this runs, so the
    // actor's pointers to them are cleared before the actor itself is destroyed.
    ~HandoverTest() override {
        actor.animation = nullptr;
        actor.body = nullptr;
    }
    // Begins the behaviour directly instead of through the actor's SetBehavior, which only records
    // here. A test can therefore begin the same object twice.
    template <class B>
    void Begin(B& behavior) {
        int32_t startState = 0;
        int32_t arguments[2] = {-1, -1};
        behavior.Begin(nullptr, startState, arguments);
    }
    // Filters the captured log by substring, so one kind of message can be counted whatever else
    // was logged around it.
    std::vector<std::string> Lines(const std::string& part) const {
        std::vector<std::string> lines;
        for (const std::string& t : sink.texts)
            if (t.find(part) != std::string::npos) lines.push_back(t);
        return lines;
    }

    // Has to stay above the driver: members are constructed in declaration order, and the driver's
    // initialiser takes this log.
    Calls calls;
    FakeDriver driver{calls};
    HandedActor actor;
    FakeCinematic cinematic;
    CAnimRef ref;
    // Switch targets that are told apart by address alone; they are never begun.
    CBehavior next, recorded;
    CActorCinematicBehavior cin;
    CActorMoveWithAnimBehavior move;
};

TEST_F(HandoverTest, ClassRecords) {
    struct Case {
        const CBehaviorClassDesc* desc;
        const char* code;
        int64_t anim;
    };
    for (const Case& c : {Case{&CActorCinematicBehavior::s_ClassDesc, "ASCI", -2},
                          Case{&CActorMoveWithAnimBehavior::s_ClassDesc, "AMWA", 0}}) {
        EXPECT_EQ(c.desc->code, MakeClassCode(c.code));
        EXPECT_EQ(c.desc->parent, &CActorBehavior::s_ClassDesc);
        // A fatal check, because the next line dereferences state record 0.
        ASSERT_EQ(c.desc->stateCount, 1u);
        EXPECT_EQ(static_cast<const CActorBehaviorStateRecord*>(c.desc->GetStateRecord(0))->value, c.anim);
    }
    EXPECT_FLOAT_EQ(CActorMoveWithAnimBehavior().forcedTransition, 0.2f);
}

// The main layer (0, or -1 for the behaviour's own layer 0) is never stopped by a null play; other layers
// and real references play as usual.
TEST_F(HandoverTest, CinematicIgnoresANullPlayOnTheMainLayer) {
    cin.PlayAnim(nullptr, 0);
    cin.PlayAnim(nullptr, -1);
    // Neither null play may reach the driver, not even as a stop, so the log is still empty.
    EXPECT_TRUE(calls.empty());
    cin.PlayAnim(nullptr, 2);
    cin.PlayAnim(&ref, 0);
    EXPECT_EQ(calls, (Calls{"ref null on 2", "ref 7 on 0"}));
}

TEST_F(HandoverTest, CinematicStartsStopsAndReportsWhileNotPlaying) {
    cin.cinematic = &cinematic;
    Begin(cin);
    EXPECT_EQ(cinematic.starts, 1);
    cin.Manage();
    cin.Manage();
    EXPECT_EQ(actor.finished, 2) << "every frame the cinematic is not playing";
    cinematic.playing = true;
    cin.Manage();
    // Two calls without kPlaying gave 2 messages; the third call sees kPlaying and adds none.
    EXPECT_EQ(actor.finished, 2);
    cin.End(nullptr);
    EXPECT_EQ(cinematic.stops, 1);
    // A playing cinematic is not asked to start again.
    Begin(cin);
    // The fake's ScriptStop leaves `playing` true, so this second Begin finds the cinematic
    // running and the count stays at 1.
    EXPECT_EQ(cinematic.starts, 1);
}

// A missing cinematic is not the same as one that has stopped: with nothing to ask, Manage sends
// no finish message, however many frames pass.
TEST_F(HandoverTest, CinematicWithoutACinematicNeverFinishes) {
    Begin(cin);
    for (int i = 0; i < 3; ++i)
        cin.Manage();
    EXPECT_EQ(actor.finished, 0);
}

// Leaving the cinematic: the follow-up, else the behaviour of the cinematic's record of the actor, else
// nothing; the message is always taken.
TEST_F(HandoverTest, LeavingTheCinematicSwitchesToTheFollowUpOrTheRecordsBehaviour) {
    cin.cinematic = &cinematic;
    CMsgEntLeaveCinematic leave;
    EXPECT_EQ(cin.OnMsgLeaveCinematic(&cinematic, leave), 1);
    EXPECT_TRUE(actor.switches.empty()) << "no follow-up and no record";
    // The record links the actor to the behaviour it should go to when no follow-up is set. The
    // cinematic only points at it, so it has to outlive the messages below.
    const CCinEntityRecord record{&actor, &recorded, 0, nullptr};
    cinematic.records = &record;
    cinematic.recordCount = 1;
    EXPECT_EQ(cin.OnMsgLeaveCinematic(&cinematic, leave), 1);
    // The record is still in place, so this message also shows that the follow-up wins when both
    // are there.
    cin.followUp = &next;
    EXPECT_EQ(cin.OnMsgLeaveCinematic(&cinematic, leave), 1);
    EXPECT_EQ(actor.switches, (std::vector<CBehavior*>{&recorded, &next}));
    // A cinematic entity without records of its actors names no follow-up.
    CEntity plain;
    cin.cinematic = &plain;
    cin.followUp = nullptr;
    EXPECT_EQ(cin.OnMsgLeaveCinematic(&plain, leave), 1);
    // Still the two switches from before: the message was taken, but no third request was made.
    EXPECT_EQ(actor.switches.size(), 2u);
    CMsgEntEnterCinematic enter;
    EXPECT_EQ(cin.OnMsgEnterCinematic(&cinematic, enter), 1);
}

// A driver that notes the shared transition override at every play.
class OverrideDriver : public FakeDriver {
  public:
    using FakeDriver::FakeDriver;
    void PlayLayerRef(const CAnimRef* r, int32_t layer) override {
        // Sampled inside the call and before forwarding, because the override is put back as soon
        // as the play returns and could not be seen afterwards.
        seen.push_back({oxAnmEvalState.values[0], oxAnmEvalState.values[1], oxAnmEvalState.values[2]});
        FakeDriver::PlayLayerRef(r, layer);
    }
    std::vector<std::vector<float>> seen;
};

TEST_F(HandoverTest, ForcedTransitionDurationHoldsAroundOnePlayOnly) {
    OverrideDriver overriding{calls};
    actor.animation = &overriding;
    // `forced` is the behaviour's setting, `during` the value the third slot must hold while the
    // play runs.
    struct Case {
        float forced;
        float during;
    };
    // Only a positive duration is applied: 0.5 appears in the third slot during the play, while 0
    // and -2 leave the -1 that was there.
    for (const Case& c : {Case{0.5f, 0.5f}, Case{0.0f, -1.0f}, Case{-2.0f, -1.0f}}) {
        overriding.seen.clear();
        // The state is shared, so it is set afresh for each case, with three different values that
        // would show a write to the wrong slot.
        oxAnmEvalState.values[0] = -5.0f;
        oxAnmEvalState.values[1] = 0.0f;
        oxAnmEvalState.values[2] = -1.0f;
        move.forcedTransition = c.forced;
        move.PlayAnim(&ref, 0);
        ASSERT_EQ(overriding.seen.size(), 1u);
        EXPECT_EQ(overriding.seen[0], (std::vector<float>{-5.0f, 0.0f, c.during})) << c.forced;
        EXPECT_FLOAT_EQ(oxAnmEvalState.values[0], -5.0f);
        EXPECT_FLOAT_EQ(oxAnmEvalState.values[1], 0.0f);
        EXPECT_FLOAT_EQ(oxAnmEvalState.values[2], -1.0f) << "put back after the play";
    }
}

// A walking character's controller takes each frame's root motion as velocities: 0.25 m forward over a
// frame of 0.5 s is 0.5 m/s.
TEST_F(HandoverTest, RootMotionBecomesTheBodysVelocities) {
    zorva::test::FakeController walker(kPhysKindCharacter);
    actor.body = &walker;
    actor.worldMatrix = Mat44SetTranslation({3, 0, 4, 1});
    Begin(move);
    driver.rootMotionValid = true;
    // The previous root lies away from the origin on purpose. Using the current root alone would
    // give 1.25 / 0.5 = 2.5 m/s instead of the expected 0.5.
    driver.previousRoot = Mat44SetTranslation({0, 0, 1, 1});
    driver.currentRoot = Mat44SetTranslation({0, 0, 1.25f, 1});
    move.Update();
    ASSERT_EQ(walker.linearSets.size(), 1u);
    EXPECT_NEAR(walker.linear.z, 0.5f, 1e-5f);
    EXPECT_NEAR(walker.linear.x, 0.0f, 1e-5f);
    EXPECT_NEAR(walker.angular.y, 0.0f, 1e-5f);
    // Without valid root motion nothing is handed over.
    driver.rootMotionValid = false;
    move.Update();
    EXPECT_EQ(walker.linearSets.size(), 1u);
}

// Kinematic placement: the entity follows the accumulated root from where it began, even without a body.
TEST_F(HandoverTest, KinematicPlacementFollowsTheAccumulatedRootWithoutABody) {
    move.props = CActorMoveWithAnimBehavior::kKinematic;
    actor.worldMatrix = Mat44SetTranslation({3, 0, 4, 1});
    Begin(move);
    // The option lasts as long as the move does: Begin raises it and End has to take it away
    // again.
    EXPECT_NE(actor.options & CActorMoveWithAnimBehavior::kPlacedOption, 0u);
    driver.rootMotionValid = true;
    driver.currentRoot = Mat44SetTranslation({0, 0, 0.5f, 1});
    move.Update();
    move.Update();  // accumulated, not added twice
    EXPECT_FLOAT_EQ(actor.worldMatrix.r[3].x, 3.0f);
    // The start at 4 plus the accumulated 0.5 gives 4.5; adding the root on each of the two
    // updates would give 5.0.
    EXPECT_FLOAT_EQ(actor.worldMatrix.r[3].z, 4.5f);
    move.End(nullptr);
    EXPECT_EQ(actor.options & CActorMoveWithAnimBehavior::kPlacedOption, 0u);
}

// The end of the animation: "EBFI", the distance moved logged once, and the follow-up.
TEST_F(HandoverTest, TheEndReportsTheDistanceAndSwitchesToTheFollowUp) {
    move.followUp = &next;
    actor.worldMatrix = Mat44SetTranslation({3, 0, 4, 1});
    Begin(move);
    move.Manage();
    EXPECT_EQ(actor.finished, 0) << "still playing";
    // A step of 0.3 in x and 0.4 in z, so the straight distance is sqrt(0.09 + 0.16) = 0.5, which
    // the log prints as "0.50 m".
    actor.worldMatrix = Mat44SetTranslation({3.3f, 0, 4.4f, 1});
    driver.finishing = true;
    move.Manage();
    // The recording actor never leaves the behaviour, so Manage meets the end a second time: the
    // message and the switch are repeated, the log line is not.
    move.Manage();
    EXPECT_EQ(actor.finished, 2);
    EXPECT_EQ(actor.switches, (std::vector<CBehavior*>{&next, &next}));
    EXPECT_EQ(actor.switchState, -1) << "a follow-up without class: its default state";
    const std::vector<std::string> done = Lines("Move-with-animation Mover: done, ");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_NE(done[0].find("done, 0.50 m"), std::string::npos) << done[0];
}

TEST_F(HandoverTest, PropsBitOneStopsTheBodyAtTheEnd) {
    zorva::test::FakeController body;
    actor.body = &body;
    // Both velocities start non-zero, so clearing only one of them would fail.
    body.linear = {1, 0, 0, 0};
    body.angular = {0, 1, 0, 0};
    move.props = CActorMoveWithAnimBehavior::kStopBodyAtEnd;
    Begin(move);
    move.End(nullptr);
    EXPECT_EQ(body.linear.x, 0.0f);
    EXPECT_EQ(body.angular.y, 0.0f);
    // Permission bit 0x4 must not stay set on the owner once the move has ended.
    EXPECT_EQ(actor.permissionsC & 0x4u, 0u);
}

// Kinematic placement of a movable body: keyframed while the move runs, teleported with the entity to the
// accumulated root rather than driven by velocities; a walking character's controller keeps its motion.
TEST_F(HandoverTest, KinematicPlacementKeyframesAMovableBodyAndTeleportsIt) {
    zorva::test::FakeController body;
    actor.body = &body;
    move.props = CActorMoveWithAnimBehavior::kKinematic;
    actor.worldMatrix = Mat44SetTranslation({1, 0, 0, 1});
    Begin(move);
    EXPECT_EQ(body.motionType, static_cast<int32_t>(kPhysMotionKeyframed));
    driver.rootMotionValid = true;
    driver.currentRoot = Mat44SetTranslation({0, 0, 0.5f, 1});
    move.Update();
    EXPECT_FLOAT_EQ(body.matrix.r[3].z, 0.5f);
    EXPECT_FLOAT_EQ(actor.worldMatrix.r[3].z, 0.5f);
    EXPECT_TRUE(body.linearSets.empty()) << "placed, not driven";
    // The move is ended while the first body is still attached; only then is the body exchanged
    // and the move begun again.
    move.End(nullptr);

    zorva::test::FakeController walker(kPhysKindCharacter);
    actor.body = &walker;
    Begin(move);
    EXPECT_EQ(walker.motionType, 0) << "only a movable body is keyframed";
}

}  // namespace
