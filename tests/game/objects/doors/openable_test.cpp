// An actor's doors: one leaf per part, hooked into the actor's physics controller, stepped by its phases,
// told of broken constraints, and their latches kept out of the game's breakage effects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/physics/kit/phys_events.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/doors/door_sets.h"
#include "game/objects/doors/phys_door.h"
#include "game/objects/doors/stimulus_fx.h"
#include "game/objects/hashes.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/fake_physics.h"
#include "tests/game/objects/objects_fixture.h"

namespace openable_test {
namespace {

using zorva::test::FakeActorWorld;
using zorva::test::FakeBanks;
using zorva::test::FakeController;
using zorva::test::ItemTree;
using zorva::test::Root;

// One part: its hinge and latch names, its lock, and any further keys.
std::string Part(const char* hinge, const char* latch, bool locked, const std::string& more = "") {
    // The children array is left open at the end of this expression so that further keys can be
    // spliced in behind the three fixed ones. The lock is written as a bare true or false, since
    // its type is BOOL, while the two names stay quoted.
    std::string part = R"({"children": [{"name": "LinkedHinge", "type": "STRING", "value": ")" +
                       std::string(hinge) + R"("}, {"name": "LinkedLatch", "type": "STRING", "value": ")" +
                       std::string(latch) + R"("}, {"name": "IsLocked", "type": "BOOL", "value": )" +
                       (locked ? "true" : "false") + "}";
    // The comma comes with the extra keys, so a part without any still closes as valid JSON.
    if (!more.empty()) part += ", " + more;
    return part + "]}";
}

// Wraps the parts as the values of one array key. An empty list gives "values": [], which is an
// array without entries and not a missing key.
std::string Parts(const std::vector<std::string>& parts) {
    std::string joined;
    // The separator goes before every part but the first, which is the one that finds the joined
    // text still empty.
    for (const std::string& part : parts)
        joined += (joined.empty() ? "" : ", ") + part;
    return R"({"name": "Parts", "type": "PhysDoor", "array": true, "values": [)" + joined + "]}";
}

// Counts what reaches it as the game's physics-effect listener.
class CountingListener : public oxPhysControllerListener {
  public:
    // 0x3A is 58, the same mask that the set's own effects listener is expected to report after
    // Init.
    uint32_t GetEventMask() const override { return 0x3A; }
    void OnLinkBroken(const oxPhysLinkEvent&) override { ++linksBroken; }
    void OnConstraintBroken(const oxPhysConstraintBreakInfo&) override { ++constraintsBroken; }
    int linksBroken = 0;
    int constraintsBroken = 0;
};

// Gives each test an empty set and an entity without a controller. A test that wants the set
// hooked must assign entity.body before it calls Init.
class OpenableTest : public zorva::test::ObjectModelTest {
  protected:
    OpenableTest() {
        entity.name = "Cabinet";
        // Row 3 of the matrix is the translation, so the entity stands at (5, 0, 5).
        entity.worldMatrix.r[3] = {5, 0, 5, 1};
    }
    // Term runs while the controller is still alive. The effect listener is set through a static
    // call and would outlast this fixture, so it is cleared here: the listener it points to is a
    // local of one test.
    ~OpenableTest() override {
        set.Term();
        set.Clear();
        COpenableFxListener::SetEffectListener(nullptr);
    }
    // The image is a member, so the bytes that the root item was taken from stay alive after Load
    // returns.
    void Load(const std::vector<std::string>& parts) {
        image = ItemTree(Parts(parts));
        set.Load(nullptr, Root(image));
    }

    CEntity entity;
    CPhysDoorSet set;
    // Declared after the set, so it is destroyed before it. The set must therefore be unhooked in
    // the fixture's destructor body and not left to its own destruction.
    FakeController body;
    std::vector<uint8_t> image;
};

TEST_F(OpenableTest, ThreePartsGiveThreeDoorsInTheirOrder) {
    // The three parts differ on purpose: an ordinary one, one with an empty latch name, and a
    // locked one.
    Load({Part("HingeA", "LatchA", false), Part("HingeB", "", false), Part("HingeC", "LatchC", true)});
    ASSERT_EQ(set.LeafCount(), 3);
    const char* hinges[] = {"HingeA", "HingeB", "HingeC"};
    for (int i = 0; i < 3; ++i) {
        // A leaf keeps the hash of its hinge's name and not the text, so the expected name is
        // hashed the same way.
        EXPECT_EQ(set.Leaf(i)->linkedHinge, HashString(hinges[i])) << i;
        EXPECT_EQ(set.Leaf(i)->owner, &set) << i;
    }
    EXPECT_EQ(set.Leaf(1)->linkedLatch, 0u) << "an empty name is no latch";
    EXPECT_FALSE(set.Leaf(1)->HasLatch());
    EXPECT_TRUE(set.Leaf(2)->isLocked);
    EXPECT_TRUE(set.Leaf(2)->isLockedInitial);
    // With three leaves the valid indices are 0 to 2. The index equal to the count already gives
    // null.
    EXPECT_EQ(set.Leaf(3), nullptr);
}

// The key has the right name but holds a string instead of an array. Loading must then leave the
// set empty, and the set must stay usable.
TEST_F(OpenableTest, APartsKeyWithoutAnArrayGivesNoDoorsAndFalseAnswers) {
    image = ItemTree(R"({"name": "Parts", "type": "STRING", "value": "none"})");
    set.Load(nullptr, Root(image));
    set.Init(entity);
    EXPECT_EQ(set.LeafCount(), 0);
    EXPECT_FALSE(set.IsAnyDoorClosedAndLocked());
    EXPECT_FALSE(set.IsFirstDoorClosedAndLocked());
    // These three calls have no result to compare. They pass by running over an empty set without
    // failing.
    set.StepPhase1();
    set.ResetDoors();
    set.UpdateNoises();
}

// Which doors are closed (latched) and locked, and what the two queries answer.
TEST_F(OpenableTest, TheLockQueriesLookAtTheFirstDoorOrAtAnyDoor) {
    // In each row the first two triples set up doors 0, 1 and 2, and the last two values are the
    // expected answers. In the first row door 2 alone is locked and all are closed, so the
    // first-door query says no and the any-door query says yes.
    struct Case {
        bool locked[3];
        bool open[3];
        bool first, any;
    } cases[] = {
        {{false, false, true}, {false, false, false}, false, true},  // only the last door
        {{true, false, false}, {false, false, false}, true, true},
        {{true, true, true}, {true, true, true}, false, false},  // all locked, none closed
        {{false, false, false}, {false, false, false}, false, false},
    };
    for (const Case& c : cases) {
        // All cases share the fixture's set, so the doors of the case before are dropped first.
        // Otherwise their locks and angles could reach into the next answer.
        set.Term();
        set.Clear();
        Load({Part("H0", "L0", c.locked[0]), Part("H1", "L1", c.locked[1]), Part("H2", "L2", c.locked[2])});
        for (int i = 0; i < 3; ++i) {
            CPhysDoor& door = *set.Leaf(i);
            // Every door starts latched at its closed angle. Those marked open are then released
            // and turned 0.5 rad, so a locked door can also stand open.
            door.CaptureClosedState();
            if (c.open[i]) {
                door.ReleaseLatch();
                door.SetAngle(0.5f);
            }
        }
        EXPECT_EQ(set.IsFirstDoorClosedAndLocked(), c.first);
        EXPECT_EQ(set.IsAnyDoorClosedAndLocked(), c.any);
    }
}

// A leaf has two lock values: isLocked is the current one, isLockedInitial the loaded one. Setting
// all locks changes the first and leaves the second, from which ResetDoors restores. Door 1 goes
// from true to false and back to true, while door 0 ends at its loaded false.
TEST_F(OpenableTest, SettingAllLocksKeepsTheLoadedOnesAndResetBringsThemBack) {
    Load({Part("H0", "L0", false), Part("H1", "L1", true)});
    for (CPhysDoor& door : set.leaves)
        door.CaptureClosedState();
    set.SetAllLocked(true);
    EXPECT_TRUE(set.Leaf(0)->isLocked);
    EXPECT_FALSE(set.Leaf(0)->isLockedInitial);
    set.SetAllLocked(false);
    EXPECT_FALSE(set.Leaf(1)->isLocked);
    set.ResetDoors();
    EXPECT_FALSE(set.Leaf(0)->isLocked);
    EXPECT_TRUE(set.Leaf(1)->isLocked);
}

TEST_F(OpenableTest, ResetTakesAnOpenedLeafBackToItsLatchedClosedPose) {
    Load({Part("H0", "L0", false)});
    CPhysDoor& door = *set.Leaf(0);
    door.CaptureClosedState();
    door.ReleaseLatch();
    // An opening of 0.5 is half of the limit, about 0.785 rad, and the drive is timed to get there
    // in one step of 0.1 s. That explains the check for more than 0.5 rad after a single step.
    door.DriveToOpening(0.5f, 0.1f);
    door.StepPreUpdate(0.1f, 0.0f);
    ASSERT_GT(door.GetAngle(), 0.5f);
    // Both the timed drive and the mode restore are left pending, so the reset has to cancel them
    // as well as move the leaf. If either survived, it could act on a door that had just been
    // closed.
    door.StartTimedDrive(1.0f, 2.0f);
    door.ScheduleMotionModeRestore(10.0f, 3);
    set.ResetDoors();
    EXPECT_TRUE(door.IsLatched());
    EXPECT_EQ(door.GetAngle(), 0.0f);
    EXPECT_FALSE(door.timedMove.active);
    EXPECT_EQ(door.restoreTime, CPhysDoor::kNoRestore);
}

TEST_F(OpenableTest, InitHooksTheControllerAndTermRemovesTheListenerAndTheCallback) {
    Load({Part("H0", "L0", false)});
    // Init takes the controller from the entity, so the body has to be in place before the call.
    entity.body = &body;
    set.Init(entity);
    ASSERT_NE(set.Listener(), nullptr);
    EXPECT_EQ(set.Listener()->GetEventMask(), 0xA0u);
    EXPECT_EQ(set.FxListener()->GetEventMask(), 58u);
    EXPECT_FLOAT_EQ(set.Listener()->impactNormalSpeedLimit, 0.025f);
    EXPECT_FLOAT_EQ(set.Listener()->slideTangentialSpeedMin, 0.1f);
    EXPECT_TRUE(body.HasListener(set.Listener()));
    // The controller has one update hook but can hold several listeners. The set's step callback
    // takes that hook, which is how the leaves come to be stepped by the body.
    EXPECT_EQ(body.updateHook, set.StepCallback());
    EXPECT_TRUE(set.Leaf(0)->steppedByBody);
    set.Term();
    EXPECT_FALSE(body.HasListener(set.Listener()));
    // Listener() is null once Term has run, so the count of 0 is what shows that no listener
    // stayed registered.
    EXPECT_EQ(body.listenerCount, 0);
    EXPECT_EQ(body.updateHook, nullptr);
    EXPECT_EQ(set.Listener(), nullptr);
    EXPECT_EQ(set.StepCallback(), nullptr);
    EXPECT_FALSE(set.Leaf(0)->steppedByBody) << "unhooked, the leaf steps itself again";
    set.Term();  // a second Term has nothing left to remove
}

// The entity has no body here, so Init finds nothing to hook and steppedByBody stays off. The
// leaf's own Update then does the work: half of the quarter-turn limit is 0.785398 rad.
TEST_F(OpenableTest, WithoutAControllerNothingIsHookedAndTheLeafStepsItself) {
    Load({Part("H0", "L0", false)});
    set.Init(entity);
    EXPECT_EQ(set.HookedController(), nullptr);
    CPhysDoor& door = *set.Leaf(0);
    door.CaptureClosedState();
    door.ReleaseLatch();
    door.DriveToOpening(0.5f, 0.1f);
    door.Update(0.1f, 0.0f);
    EXPECT_NEAR(door.GetAngle(), 0.785398f, 1e-4f);
}

TEST_F(OpenableTest, AControllerSteppedBySomeoneElseKeepsItsHook) {
    struct OtherHook : oxPhysUpdateHook {
        void Update(oxPhysController*, uint32_t, const oxPhysStepInfo&, uint32_t) override {}
    } other;
    // The foreign hook is in place before Init, which must then leave it alone. The leaf is not
    // marked as stepped by its body, because the set's callback would not be reached.
    body.updateHook = &other;
    Load({Part("H0", "L0", false)});
    entity.body = &body;
    set.Init(entity);
    EXPECT_EQ(body.updateHook, &other);
    EXPECT_FALSE(set.Leaf(0)->steppedByBody);
    set.Term();
    // Term removes the update hook only if it is the set's own, so the foreign one survives it
    // too.
    EXPECT_EQ(body.updateHook, &other);
    // The other hook is a local and ends with this test, while the controller lives on into the
    // fixture's destructor, where Term runs again. The pointer is cleared so that it does not
    // dangle there.
    body.updateHook = nullptr;
}

// The controller's phases drive the leaves: phase 0 moves a driven leaf, phase 1 latches it as it comes
// back, phase 2 ends a requested velocity reset; any other phase reaches no leaf. The leaf's own Update
// does nothing while its body steps it.
TEST_F(OpenableTest, TheControllersPhasesStepTheLeavesAndOtherPhasesReachNone) {
    Load({Part("H0", "L0", false)});
    entity.body = &body;
    set.Init(entity);
    CPhysDoor& door = *set.Leaf(0);
    door.CaptureClosedState();
    door.ReleaseLatch();
    oxPhysStepInfo step;
    step.stepTime = 1.0f / 60.0f;
    // The drive is given the same step time as the controller's step, so one phase 0 is enough to
    // reach the opening. It stays pending through the leaf's own Update and through phases 3 and
    // 7.
    door.DriveToOpening(0.5f, step.stepTime);
    door.Update(step.stepTime, 0.0f);
    EXPECT_EQ(door.GetAngle(), 0.0f) << "stepped by its body only";
    body.Update(3, step, 0);
    body.Update(7, step, 0);
    EXPECT_EQ(door.GetAngle(), 0.0f) << "phases 3 and 7 reach no leaf";
    body.Update(0, step, 0);
    EXPECT_NEAR(door.GetAngle(), 0.785398f, 1e-4f);
    EXPECT_FALSE(door.IsLatched());

    // The request alone changes nothing. Phase 1 still leaves the leaf its velocity, and phase 2
    // sets it to zero.
    door.RequestVelocityReset();
    body.Update(1, step, 0);
    EXPECT_NE(door.AngularVelocity(), 0.0f) << "the reset waits for phase 2";
    body.Update(2, step, 0);
    EXPECT_EQ(door.AngularVelocity(), 0.0f);

    // Arming at about 0.785 rad is too far from the closed angle to latch at once, so the leaf
    // only records its side. The drive to -0.1 then carries it over to the other side in phase 0,
    // and phase 1 notices the change of side and latches.
    door.SetAutoLatch(true);
    door.DriveToOpening(-0.1f, step.stepTime);
    body.Update(0, step, 0);
    EXPECT_FALSE(door.IsLatched()) << "the latch waits for phase 1";
    body.Update(1, step, 0);
    EXPECT_TRUE(door.IsLatched()) << "swung through its closed angle";
}

TEST_F(OpenableTest, ABrokenHingeCostsItsDoorTheLatchAndOtherConstraintsChangeNothing) {
    Load({Part("H0", "L0", false), Part("H1", "L1", false)});
    entity.body = &body;
    set.Init(entity);
    // Constraints are matched by address here. These ints supply distinct addresses and are never
    // read as constraints.
    int hinges[2], latches[2], other = 0;
    for (int i = 0; i < 2; ++i) {
        set.Leaf(i)->hingeConstraint = &hinges[i];
        set.Leaf(i)->latchConstraint = &latches[i];
        set.Leaf(i)->CaptureClosedState();
    }
    oxPhysConstraintBreakInfo info;
    info.controller = &body;
    info.constraint = reinterpret_cast<kit::Constraint*>(&other);
    // The broken constraint belongs to neither door, so both must keep their latches.
    body.DispatchBreakEvent(kPhysEventConstraintBroken, &info);
    EXPECT_TRUE(set.Leaf(0)->HasLatch());
    EXPECT_TRUE(set.Leaf(1)->HasLatch());
    // Door 1's hinge breaks. It loses both hinge and latch and is no longer held closed, while
    // door 0 keeps its latch: the match is made per door.
    info.constraint = reinterpret_cast<kit::Constraint*>(&hinges[1]);
    body.DispatchBreakEvent(kPhysEventConstraintBroken, &info);
    EXPECT_TRUE(set.Leaf(0)->HasLatch());
    EXPECT_FALSE(set.Leaf(1)->HasLatch());
    EXPECT_FALSE(set.Leaf(1)->HasHinge());
    EXPECT_FALSE(set.Leaf(1)->IsLatched());
}

TEST_F(OpenableTest, ABreakageMakesADoorWhoseFrameMovedLoseItsLatch) {
    Load({Part("H0", "L0", false), Part("H1", "L1", false)});
    // No controller is set, yet Init still makes the listener, so the test can call it directly.
    set.Init(entity);
    // The capture must come before the move below, because the captured pose is what a door's
    // present frame is compared with.
    for (CPhysDoor& door : set.leaves)
        door.CaptureClosedState();
    set.Leaf(1)->hingePivot.x += 0.2f;  // knocked 0.2 m out of place (0.04 squared)
    oxPhysLinkEvent event;
    // The event is left at its defaults and names no door. The set has to find the displaced one
    // by checking every leaf: door 0 has not moved and keeps its latch.
    set.Listener()->OnLinkBrokenByImpact(event);
    EXPECT_TRUE(set.Leaf(0)->HasLatch());
    EXPECT_FALSE(set.Leaf(1)->HasLatch());
}

// A broken latch of one of the doors plays no breakage effect; a broken hinge, or any other link, does.
TEST_F(OpenableTest, OnlyTheDoorsLatchesStayOutOfTheBreakageEffects) {
    CountingListener effects;
    COpenableFxListener::SetEffectListener(&effects);
    Load({Part("H0", "L0", false), Part("H1", "L1", false)});
    set.Init(entity);
    int hinge = 0, latches[2], other = 0;
    set.Leaf(0)->hingeConstraint = &hinge;
    set.Leaf(0)->latchConstraint = &latches[0];
    set.Leaf(1)->latchConstraint = &latches[1];
    struct Case {
        void* constraint;
        // The number of calls that should reach the effects listener: 0 if the constraint is a
        // latch of any door in the set, else 1. An event without a constraint matches no latch and
        // is passed on.
        int effects;
    } cases[] = {{&latches[0], 0}, {&latches[1], 0}, {&hinge, 1}, {&other, 1}, {nullptr, 1}};
    for (const Case& c : cases) {
        effects.linksBroken = effects.constraintsBroken = 0;
        oxPhysLinkEvent link;
        link.constraint = static_cast<kit::Constraint*>(c.constraint);
        // The same constraint is sent through both callbacks, as a broken link and as a broken
        // constraint, and both must filter alike.
        set.FxListener()->OnLinkBroken(link);
        oxPhysConstraintBreakInfo info;
        info.constraint = static_cast<kit::Constraint*>(c.constraint);
        set.FxListener()->OnConstraintBroken(info);
        EXPECT_EQ(effects.linksBroken, c.effects) << c.constraint;
        EXPECT_EQ(effects.constraintsBroken, c.effects) << c.constraint;
    }
}

// The noises run every frame through the set; Term stops the playing ones.
TEST_F(OpenableTest, UpdateNoisesPostsTheRunningNoisesAndTermStopsThem) {
    // Static, so that the lambda below can use it without a capture. It would keep its records if
    // the test ran again in the same process, hence the clear.
    static std::vector<AiStimulusRecord> posted;
    posted.clear();
    // The comma operator stores the record and then returns true as the poster's answer.
    CStimulusFx::SetPoster([](const AiStimulusRecord& r) { return posted.push_back(r), true; });
    const std::string noise =
        R"({"name": "NoiseOnClose", "type": "StimulusFx", "array": true, "values": [{"children": [
              {"name": "AiStimulusRadius", "type": "FLOAT", "value": 12}]}]})";
    Load({Part("H1", "L1", false, noise)});
    set.Init(entity);
    ASSERT_EQ(set.Leaf(0)->openNoise, nullptr);
    ASSERT_NE(set.Leaf(0)->closeNoise, nullptr);
    // The noise is started directly, without latching the door, so the test covers just its
    // running and stopping.
    set.Leaf(0)->closeNoise->Start(entity);
    float clock = 0;
    // The game clock is bound by address, so each pass of the loop moves the time that
    // UpdateNoises sees. With posts at 0.35 s and 0.7 s, the next at that spacing would come at
    // 1.05 s, after the loop has ended.
    BindGameAbsoluteTime(&clock);
    for (; clock < 1.0f; clock += 0.05f)
        set.UpdateNoises();
    EXPECT_EQ(posted.size(), 2u) << "at 0.35 s and 0.7 s";
    ASSERT_FALSE(posted.empty());
    EXPECT_FLOAT_EQ(posted[0].radius, 12.0f);
    set.Term();
    EXPECT_FALSE(set.Leaf(0)->closeNoise->IsActive());
    // The clock is a local variable, so it must be unbound before it goes out of scope.
    BindGameAbsoluteTime(nullptr);
    CStimulusFx::SetPoster(nullptr);
}

// The actor makes the set from a non-empty "Openable", starts it with itself, and forgets it with its
// runtime; disabling unhooks the controller.
class OpenableActorTest : public zorva::test::ObjectModelTest {
  protected:
    OpenableActorTest() { actor.classDesc = &CActorEntity::s_ClassDesc; }
    // The actor is shut down and its runtime cleared before the door sets, which are kept outside
    // the fixture and would otherwise carry entries into the next test.
    ~OpenableActorTest() override {
        actor.Term();
        actor.ClearRuntime();
        ClearDoorSets();
    }
    FakeBanks banks;
    FakeActorWorld world;
    CManager manager{100, "actors"};
    CActorEntity actor;
    FakeController body;
    std::vector<uint8_t> image;
};

TEST_F(OpenableActorTest, ANonEmptyOpenableGivesTheActorItsDoorsWhichFollowItsLife) {
    // Openable is an array with one entry, and the Parts array sits among that entry's children.
    // Its three parts become three leaves of a single set.
    image =
        ItemTree(R"({"name": "Openable", "type": "Openable", "array": true, "values": [{"children": [)" +
                 Parts({Part("H0", "L0", false), Part("H1", "L1", false), Part("H2", "L2", true)}) + "]}]}");
    actor.Load(nullptr, Root(image));
    ASSERT_NE(actor.openable, nullptr);
    EXPECT_EQ(actor.openable->LeafCount(), 3);
    actor.body = &body;
    actor.Init();
    EXPECT_EQ(actor.openable->Entity(), &actor);
    EXPECT_TRUE(body.HasListener(actor.openable->Listener()));
    // The actor already owns a set, so DoorSetOf must return that one. A second set would have
    // latches and locks of its own that the hooked controller never steps.
    CPhysDoorSet* doors = DoorSetOf(&actor);
    EXPECT_EQ(doors, actor.openable) << "the door sets hand out the actor's own doors";
    EXPECT_TRUE(doors->Leaf(2)->IsClosedAndLocked()) << "placed and captured closed";
    // Term and Disable differ: the doors stay hooked through the first, and the second takes away
    // both the listener and the update hook.
    actor.Term();
    EXPECT_TRUE(body.HasListener(actor.openable->Listener())) << "Term leaves the doors hooked";
    actor.Disable();
    EXPECT_FALSE(body.HasListener(actor.openable->Listener()));
    EXPECT_EQ(body.updateHook, nullptr);
    actor.ClearRuntime();
    EXPECT_EQ(actor.openable, nullptr);
    EXPECT_EQ(DoorSetIfMade(&actor), nullptr) << "its entry goes with it";
    // The actor lets go of the controller before the fixture's destructor runs Term and
    // ClearRuntime once more.
    actor.body = nullptr;
}

TEST_F(OpenableActorTest, AnEmptyOrMissingOpenableGivesNoDoors) {
    // The empty string gives a tree without the key, the other a key whose array has no entries.
    // Both must leave the actor without a set.
    for (const char* fields :
         {"", R"({"name": "Openable", "type": "Openable", "array": true, "values": []})"}) {
        image = ItemTree(fields);
        actor.Load(nullptr, Root(image));
        EXPECT_EQ(actor.openable, nullptr) << fields;
    }
}

}  // namespace
}  // namespace openable_test
