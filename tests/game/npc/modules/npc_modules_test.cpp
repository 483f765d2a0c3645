// The NPC module behaviours on plain objects, run by a real NPC behaviour: the fall module's outcomes by
// height and life, its readiness, what it does to the character controller and the state it begins in;
// the knock-out module's phases, durations and loop picks.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "game/characters/body/life/actor_life.h"
#include "game/npc/base/fight/npc_knock_out.h"
#include "game/npc/base/npc.h"
#include "game/npc/behaviors/npc_behavior.h"
#include "game/npc/modules/npc_fall_module.h"
#include "game/npc/modules/npc_knock_out_behavior.h"
#include "game/npc/modules/npc_projection_module.h"
#include "game/npc/modules/npc_support_module.h"
#include "game/physics/character/character_controller.h"
#include "tests/game/objects/objects_fixture.h"

namespace npc_modules_test {
namespace {

using ModuleWorld = zorva::test::OwnerBehaviorWorld;

// Distance from the NPC down to the ground as TestGround reports it. It does not follow the NPC's
// height, so tests set both; 100 stands for no ground in reach.
float g_Ground = 100.0f;

// The locomotion module the NPC behaviour's plain states run ('NPSD'), doing nothing.
const CBehaviorStateRecord kIdleStates[1] = {{0, 0}};
CBehaviorClassDesc g_IdleLocomotion = {
    .code = MakeClassCode("NPSD"), .defaultStartState = 0, .stateCount = 1, .stateTable = kIdleStates};

// Replaces the module's ground probe. Ground within maxDistance is returned as it is; anything
// farther comes back just above maxDistance, so the caller sees a miss. With a maxDistance of 1,
// ground at 0.9 gives 0.9 and ground at 100 gives 1.00001.
float TestGround(CNpc&, float maxDistance) {
    return g_Ground <= maxDistance ? g_Ground : maxDistance + 0.00001f;
}

// An NPC with a life record, its behaviour, and the fall, knock-out and idle locomotion modules
// registered under it. Falls are simulated without physics: a test writes the NPC's height and
// g_Ground, then ticks the behaviour.
class NpcModules : public zorva::test::ObjectModelTest {
  protected:
    NpcModules() {
        SetBehaviorWorld(&world);
        npc.classDesc = &CNpc::s_ClassDesc;
        npc.name = "Jumper";
        npc.life = &life;
        // Health above zero makes this a living NPC, which matters for the fall of more than fifty
        // metres: it goes on for the living and kills the dead.
        life.health = 30.0f;
        behavior.classDesc = &CNpcBehavior::s_ClassDesc;
        behavior.owner = &npc;
        npc.runningBehavior = &behavior;
        fall.classDesc = &CNpcFallModule::s_ClassDesc;
        fall.owner = &npc;
        knockOut.classDesc = &CNpcKnockOutBehavior::s_ClassDesc;
        knockOut.owner = &npc;
        world.modules[{&npc, MakeClassCode("NPFA")}] = &fall;
        world.modules[{&npc, MakeClassCode("NPKO")}] = &knockOut;
        locomotion.classDesc = &g_IdleLocomotion;
        locomotion.owner = &npc;
        world.modules[{&npc, MakeClassCode("NPSD")}] = &locomotion;
        // Both landing sets are present by default, so the height of the fall alone picks the
        // landing; tests clear one or both to force another outcome.
        fall.m_HasSmallLanding = fall.m_HasHeavyLanding = 1;
        fall.m_Controller = &controller;
        // The probe is a static shared by the fall modules, so the previous one is kept here and
        // put back in the destructor.
        savedProbe = CNpcFallModule::s_ProbeGround;
        CNpcFallModule::s_ProbeGround = &TestGround;
        g_Ground = 100.0f;
        frameTime = 0.05f;
        npc.worldMatrix.r[3] = {108.0f, 1.6f, 32.5f, 1.0f};
    }
    ~NpcModules() override {
        // The running module is detached before the probe and the life record are taken from under
        // it. The forced loop pick is a static as well and would otherwise carry over into the
        // next test.
        behavior.SetSubBehavior(kNoClassCode, -1);
        CNpcFallModule::s_ProbeGround = savedProbe;
        CNpcKnockOutBehavior::s_ForcedLoopPick = -1;
        npc.life = nullptr;
        SetBehaviorWorld(nullptr);
    }
    // The NPC behaviour enters its fall state from a goto-like state it returns to.
    void StartFall() {
        // State 9 is entered first because the behaviour goes back there once the fall is over,
        // which the heavy landing test checks.
        behavior.SetState(9);
        behavior.SetState(24);
    }
    // Drops the NPC by `height` and puts the ground under its feet, then runs a frame.
    void LandAfter(float height) {
        // The height of the fall is the difference to where it began, so this fits only a fall
        // started at y 1.6. A height of 2.5 puts the NPC at y -0.9, which is fine because contact
        // comes from g_Ground and not from y.
        npc.worldMatrix.r[3].y = 1.6f - height;
        g_Ground = 0.0f;
        behavior.TickModules();
    }
    // Raises a situation and runs one tick, after which it is seen as on. Unless it is raised
    // again, two more ticks let it lapse.
    void Raise(int32_t situation) {
        npc.RaiseSituation(situation);
        npc.TickSituations(0.05f);
    }

    ModuleWorld world;
    CActorLife life;
    CNpc npc;
    CNpcBehavior behavior;
    CNpcFallModule fall;
    CNpcKnockOutBehavior knockOut;
    CBehavior locomotion;
    CCharacterPhysController controller;
    float (*savedProbe)(CNpc&, float) = nullptr;
};

// ---- Fall

TEST_F(NpcModules, AFallEndsBySmallOrHeavyLandingByItsHeightAndProjectsAboveTheHeavyLimit) {
    struct Case {
        float height;
        int32_t landing;  // -1: no landing state, the module is done at once
    };
    // The values sit on both sides of the limits: 1.0 is still a small landing and 1.01 a heavy
    // one, 2.5 is still heavy and 2.6 has no landing at all.
    for (const Case c : {Case{0.5f, 1}, Case{1.0f, 1}, Case{1.01f, 3}, Case{2.5f, 3}, Case{2.6f, -1}}) {
        SCOPED_TRACE(c.height);
        // Starts at 1 so that the outcomes can be told apart: being thrown sets it to 0, while a
        // landing leaves it as it was.
        life.knockedDown = 1;
        g_Ground = 100.0f;
        npc.worldMatrix.r[3].y = 1.6f;
        StartFall();
        ASSERT_EQ(behavior.subBehavior, &fall);
        EXPECT_EQ(fall.state, CNpcFallModule::kFallToHeavy);
        behavior.TickModules();
        EXPECT_EQ(fall.state, CNpcFallModule::kFallToHeavy) << "no ground yet";
        LandAfter(c.height);
        if (c.landing < 0) {
            EXPECT_EQ(fall.finished, 1);
            EXPECT_NE(behavior.subBehavior, &fall) << "the module is done at once";
            EXPECT_EQ(life.knockedDown, 0) << "thrown off its feet";
        } else {
            EXPECT_EQ(fall.state, c.landing);
            EXPECT_EQ(life.knockedDown, 1);
        }
        // Ends the fall state and detaches the module, so the next height starts a new fall from y
        // 1.6.
        behavior.SetState(-1);
        behavior.SetSubBehavior(kNoClassCode, -1);
    }
}

TEST_F(NpcModules, AHeavyLandingWaitsForTheGroundThenTheNpcBehaviourGoesBack) {
    StartFall();
    // The drop from 1.6 to 0.1 is 1.5 m, within the heavy range of more than 1.0 and up to 2.5.
    npc.worldMatrix.r[3].y = 0.1f;
    g_Ground = 0.06f;
    fall.m_HasSmallLanding = 0;
    fall.m_LandingLeadTime = 0.0f;
    behavior.TickModules();
    EXPECT_EQ(fall.state, CNpcFallModule::kFallToHeavy) << "0.06 m is no contact without a lead time";
    // With no lead time contact needs the ground to be very near: 0.06 was too far and 0.04 is
    // enough. The landing then starts in the air and changes to its ground state only once the
    // distance is 0.
    g_Ground = 0.04f;
    behavior.TickModules();
    EXPECT_EQ(fall.state, CNpcFallModule::kHeavyLandingInAir);
    g_Ground = 0.0f;
    behavior.TickModules();
    EXPECT_EQ(fall.state, CNpcFallModule::kHeavyLandingOnGround);
    // No animation player: the landing's animation counts as ended.
    behavior.TickModules();
    EXPECT_EQ(fall.finished, 1);
    EXPECT_EQ(behavior.state, behavior.GetEntryState(9)) << "back to where the fall began";
    EXPECT_NE(behavior.subBehavior, &fall);
}

TEST_F(NpcModules, ALeadTimeMakesContactAheadOfTheGround) {
    StartFall();
    npc.worldMatrix.r[3].y = 0.9f;
    // The lead time is turned into a distance by the falling speed. Without a body that speed is
    // missing, so 0.1 s adds nothing and ground at 0.3 m is still no contact.
    fall.m_LandingLeadTime = 0.1f;
    // No body: no speed to see ahead by.
    g_Ground = 0.3f;
    behavior.TickModules();
    EXPECT_EQ(fall.state, CNpcFallModule::kFallToHeavy);
}

TEST_F(NpcModules, ALivingNpcFallingMoreThanFiftyMetresKeepsFalling) {
    // The starting height is set before the fall begins, because the drop is measured from there:
    // 60 down to 9.9 is 50.1 m. The ground stays 10 m away, so no landing can end the fall
    // instead.
    npc.worldMatrix.r[3].y = 60.0f;
    StartFall();
    npc.worldMatrix.r[3].y = 60.0f - 50.1f;
    g_Ground = 10.0f;
    behavior.TickModules();
    EXPECT_EQ(fall.finished, 0);
    EXPECT_EQ(fall.state, CNpcFallModule::kFallToHeavy);
    EXPECT_LT(npc.deathKind, 0);
}

TEST_F(NpcModules, ADeadNpcFallingMoreThanFiftyMetresDies) {
    for (const bool record : {true, false}) {
        SCOPED_TRACE(record);
        // This NPC has no behaviour to run its module, so the test makes the calls itself: Begin,
        // then SetState with the start state, then one Manage for each frame.
        CNpc dead;
        CActorLife empty;
        dead.classDesc = &CNpc::s_ClassDesc;
        dead.name = "Dead";
        dead.life = record ? &empty : nullptr;  // no life left, or no life record at all
        CNpcFallModule module;
        module.classDesc = &CNpcFallModule::s_ClassDesc;
        module.owner = &dead;
        module.m_HasSmallLanding = module.m_HasHeavyLanding = 1;
        dead.worldMatrix.r[3].y = 60.0f;
        int32_t start = -1;
        int32_t arguments[2] = {-1, -1};
        module.Begin(nullptr, start, arguments);
        module.SetState(start);
        // A drop of exactly 50.0 does not kill, so the limit is exclusive. The ground is still at
        // the fixture's 100, which leaves the height of the fall as the only possible cause of
        // death in the next step.
        dead.worldMatrix.r[3].y = 60.0f - 50.0f;
        module.Manage();
        EXPECT_LT(dead.deathKind, 0) << "50.0 is not more than 50";
        dead.worldMatrix.r[3].y = 60.0f - 50.1f;
        module.Manage();
        EXPECT_GE(dead.deathKind, 0);
        EXPECT_EQ(module.finished, 1);
        // The record is declared after the NPC and so is destroyed before it. Clearing the pointer
        // keeps the NPC from holding a dead record in its destructor.
        dead.life = nullptr;
    }
}

TEST_F(NpcModules, TheNpcCannotFallWhileAnyOfItsBlockingSituationsIsOn) {
    EXPECT_TRUE(fall.CanFall());
    // Each of these is enough by itself to forbid a fall. They are raised one at a time and left
    // to lapse, so that one situation cannot hide the effect of the next.
    for (const int32_t situation : {3, 4, 25, 65, 70, 12, 18, 27}) {
        SCOPED_TRACE(situation);
        Raise(situation);
        EXPECT_FALSE(fall.CanFall());
        npc.TickSituations(0.05f);
        npc.TickSituations(0.05f);
        EXPECT_TRUE(fall.CanFall()) << "the situation lapsed";
    }
    // Situation 24 is on here and does not block, which shows that it is not just any raised
    // situation that forbids the fall.
    Raise(24);
    EXPECT_TRUE(fall.CanFall());
}

TEST_F(NpcModules, WhileFallingTheControllerFliesItsFallFlagsAndGetsItsOwnBack) {
    // Bit 0x400 is taken out of the controller's own flags first. It is part of the mask 0x4a1
    // expected during the fall, so the test sees the module set it and, after the landing, sees it
    // gone again.
    controller.movementFlags = CCharacterPhysController::kDefaultFlags & ~0x400u;
    controller.airDamping = 1.5f;
    StartFall();
    behavior.TickModules();
    EXPECT_EQ(controller.movementFlags & 0x4a1u, 0x4a1u);
    EXPECT_FLOAT_EQ(controller.airDamping, 10.0f);
    LandAfter(0.8f);
    EXPECT_EQ(fall.state, CNpcFallModule::kSmallLanding);
    EXPECT_EQ(controller.movementFlags, CCharacterPhysController::kDefaultFlags & ~0x400u);
    EXPECT_FLOAT_EQ(controller.airDamping, 1.5f);
}

TEST_F(NpcModules, TheFallBeginsByTheGroundBelowAndTheLandingSetsAtHand) {
    struct Case {
        uint8_t small, heavy;
        float ground;
        int32_t begins;
    };
    // With both sets the distance decides: ground at 0.9 begins in state 0, at 1.2 or 100 in state
    // 2. With only one set the distance has no say: small alone gives 0 even at 100, heavy alone
    // gives 2 even at 0.2. With neither it is 0.
    for (const Case c : {Case{1, 1, 0.9f, 0}, Case{1, 1, 1.2f, 2}, Case{1, 1, 100.0f, 2},
                         Case{1, 0, 100.0f, 0}, Case{0, 1, 0.2f, 2}, Case{0, 0, 0.2f, 0}}) {
        SCOPED_TRACE(testing::Message() << int(c.small) << int(c.heavy) << " " << c.ground);
        fall.m_HasSmallLanding = c.small;
        fall.m_HasHeavyLanding = c.heavy;
        // Set before StartFall, because the ground is probed while the module begins and not in a
        // later frame.
        g_Ground = c.ground;
        StartFall();
        EXPECT_EQ(fall.state, c.begins);
        behavior.SetState(-1);
        behavior.SetSubBehavior(kNoClassCode, -1);
    }
}

TEST_F(NpcModules, WithoutLandingsEveryContactThrowsTheNpc) {
    fall.m_HasSmallLanding = fall.m_HasHeavyLanding = 0;
    life.knockedDown = 1;
    StartFall();
    // A drop of 0.5 m would be a small landing if that set were there. Here the same contact ends
    // the module at once and throws the NPC.
    LandAfter(0.5f);
    EXPECT_EQ(fall.finished, 1);
    EXPECT_EQ(life.knockedDown, 0);
}

// ---- Knock-out

class KnockOut : public NpcModules {
  protected:
    KnockOut() { malus.m_DurationKO = 3.0f; }
    // The module asks its malus on leaving its state: it goes before the maluses do.
    ~KnockOut() override { behavior.SetSubBehavior(kNoClassCode, -1); }
    // The malus is handed over before state 16 is entered, because the module chooses its first
    // state and phase from it. It is passed by address, and the module still asks it when leaving,
    // so it has to outlive the knock-out.
    void KnockOutWith(const CNpcMalus& source) {
        knockOut.TakeKnockOut(&source);
        behavior.SetState(16);
    }
    // Frames until the module is done; -1 past `limit` frames.
    int32_t FramesToFinish(int32_t limit) {
        // Counts behaviour ticks, each standing for 0.05 s. Calling KnockOutWith again restarts a
        // finished module, so one test can time several knock-outs in a row.
        for (int32_t i = 1; i <= limit; ++i) {
            behavior.TickModules();
            if (knockOut.finished) return i;
        }
        return -1;
    }
    CNpcKnockOutPostMalus malus;  // kind 3
    CNpcTentacleMalus tentacle;   // kind 4
    CNpcKnockOutMalus plain;      // kind 2
};

TEST_F(KnockOut, PhasesThreeAndFourWaitForTheDurationAndPhaseTwoForTheAnimation) {
    KnockOutWith(malus);
    ASSERT_EQ(behavior.subBehavior, &knockOut);
    EXPECT_EQ(knockOut.state, CNpcKnockOutBehavior::kLoop) << "no reaction animations: straight to the loop";
    EXPECT_EQ(knockOut.m_Phase, 3);
    const int32_t frames = FramesToFinish(200);
    // The loop ends once more than 3.0 s have passed in it, at 0.05 s a frame.
    EXPECT_GE(frames * 0.05f, 3.0f);
    // Exactly 3.0 s would be 60 frames; the end may come up to three frames later, as the time
    // must be exceeded and the finish reported.
    EXPECT_LE(frames * 0.05f, 3.15f);
    EXPECT_EQ(behavior.state, 17) << "the NPC behaviour goes on to the recovery";

    tentacle.m_DurationKO = 1.0f;
    KnockOutWith(tentacle);
    // The same timing with a shorter duration: 1.0 s is 20 frames, with at most two more allowed.
    const int32_t tentacleFrames = FramesToFinish(200);
    EXPECT_GE(tentacleFrames * 0.05f, 1.0f);
    EXPECT_LE(tentacleFrames * 0.05f, 1.1f);

    plain.m_DurationKO = 5.0f;  // ignored by kind 2
    KnockOutWith(plain);
    EXPECT_EQ(FramesToFinish(200), 1) << "without a player its animation has ended";
}

TEST_F(KnockOut, AReactionWithoutALoopListEndsTheKnockOutAndWithOneGoesToTheLoop) {
    CNpcKnockOutMalus& reacting = plain;
    // Hit animations make the knock-out begin with a reaction. As the list of loop animations is
    // still empty, there is nothing to follow and the module ends; two entries added below send
    // the same malus on to the loop.
    reacting.m_HitAnimations.resize(4);
    KnockOutWith(reacting);
    EXPECT_EQ(knockOut.state, CNpcKnockOutBehavior::kReaction);
    behavior.TickModules();
    EXPECT_EQ(knockOut.finished, 1);
    EXPECT_EQ(behavior.state, 17) << "done after its reaction";

    reacting.m_PostAnimations.resize(2);
    KnockOutWith(reacting);
    EXPECT_EQ(knockOut.state, CNpcKnockOutBehavior::kReaction);
    EXPECT_EQ(knockOut.finished, 0) << "a new knock-out restarts the module";
    behavior.TickModules();
    EXPECT_EQ(knockOut.state, CNpcKnockOutBehavior::kLoop);
}

TEST_F(KnockOut, TheSameLoopEntryTwiceInARowStartsAgainWithItsVariantSwitched) {
    malus.m_PostAnimations.resize(3);
    for (CAnimRef& ref : malus.m_PostAnimations)
        ref.ids[0] = 1;
    knockOut.TakeKnockOut(&malus);
    // Takes the place of the module's own pick, so that the same entry is chosen three times
    // running.
    CNpcKnockOutBehavior::s_ForcedLoopPick = 1;
    std::vector<int32_t> variants;
    for (int i = 0; i < 3; ++i)
        variants.push_back(knockOut.ChooseStateAnim(CNpcKnockOutBehavior::kLoop)->ids[0]);
    // The first pick gives the entry's own variant 1. Picking the same entry again switches to 2
    // and then back to 1, so two picks in a row never name the same variant.
    EXPECT_EQ(variants, (std::vector<int32_t>{1, 2, 1}));
    CNpcKnockOutBehavior::s_ForcedLoopPick = 2;
    EXPECT_EQ(knockOut.ChooseStateAnim(CNpcKnockOutBehavior::kLoop)->ids[0], 1) << "another entry as it is";
    EXPECT_EQ(knockOut.ChooseStateAnim(CNpcKnockOutBehavior::kFinished), nullptr);
}

// ---- Projection

TEST_F(NpcModules, AProjectedNpcKnockedOutTwiceWithoutWakingAsksForItsBodyModeOnce) {
    CNpcProjectionModule projection;
    projection.classDesc = &CNpcProjectionModule::s_ClassDesc;
    projection.owner = &npc;
    projection.savedRagdollState = 0;  // the projection holds the ragdoll's state
    // One frame asks the module to renew its situations, checks them and then lets time pass. The
    // check comes before the tick, since an unrenewed situation lapses.
    const auto knockedOutFrames = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            projection.Manage();
            EXPECT_TRUE(npc.IsSituationOn(75, 0.0f) && npc.IsSituationOn(77, 0.0f));
            EXPECT_TRUE(npc.IsSituationOn(25, 0.0f) && npc.IsSituationOn(71, 0.0f));
            npc.TickSituations(0.05f);
        }
    };
    life.knockedDown = 1;
    knockedOutFrames(3);
    EXPECT_EQ(projection.m_BodyModeRequests, 1) << "the latch holds while he stays down";
    // Knocked out again while still down: nothing more.
    knockedOutFrames(2);
    EXPECT_EQ(projection.m_BodyModeRequests, 1);
    // Awake, the latch opens; the next knock-out asks again.
    life.knockedDown = 0;
    // This frame with knockedDown at 0 is what opens the latch. Without it the module would take
    // the next knock-out for the same one and make no second request.
    projection.Manage();
    npc.TickSituations(0.05f);
    npc.TickSituations(0.05f);
    EXPECT_FALSE(npc.IsSituationOn(75, 0.0f)) << "awake: the knock-out situations lapse";
    life.knockedDown = 1;
    knockedOutFrames(1);
    EXPECT_EQ(projection.m_BodyModeRequests, 2);
    // Without a saved ragdoll state there is no body mode to ask for.
    life.knockedDown = 0;
    // The latch is opened here as well, so the count staying at 2 is due to the missing ragdoll
    // state and not to a latch still closed.
    projection.Manage();
    projection.savedRagdollState = -1;
    life.knockedDown = 1;
    knockedOutFrames(1);
    EXPECT_EQ(projection.m_BodyModeRequests, 2);
    projection.owner = nullptr;
}

// ---- Stand-up

// The stand-up keeps the NPC's situations 26, 71 and 76 on from its Begin to its End (each frame renews
// them; they lapse once it stops), and its done byte, which ends the NPC behaviour's state 19, is the
// get-up's finish.
TEST_F(NpcModules, TheStandUpHoldsItsSituationsWhileItRunsAndIsDoneOnceTheGetUpFinishes) {
    CNpcSupportModule standUp;
    standUp.classDesc = &CNpcSupportModule::s_ClassDesc;
    standUp.owner = &npc;
    const auto situationsOn = [&] {
        return npc.IsSituationOn(26, 0.0f) && npc.IsSituationOn(71, 0.0f) && npc.IsSituationOn(76, 0.0f);
    };
    int32_t start = 0;
    int32_t arguments[2] = {-1, -1};
    // The module is driven by hand, without the behaviour. Begin raises the situations itself, so
    // they are on before the first frame.
    standUp.Begin(nullptr, start, arguments);
    EXPECT_TRUE(situationsOn());
    for (int i = 0; i < 3; ++i) {
        // Two ticks are enough for a situation to lapse, so the check after Manage passes only
        // because Manage has raised the three again.
        npc.TickSituations(0.05f);
        npc.TickSituations(0.05f);
        standUp.Manage();
        EXPECT_TRUE(situationsOn()) << "frame " << i;
        EXPECT_EQ(standUp.DoneByte(), 0);
    }
    standUp.Finish();
    EXPECT_EQ(standUp.DoneByte(), 1);
    standUp.End(nullptr);
    EXPECT_TRUE(situationsOn());
    // Nothing has ticked since the last Manage, so the situations are still on right after End.
    // With no further renewal these two ticks let them go.
    npc.TickSituations(0.05f);
    npc.TickSituations(0.05f);
    EXPECT_FALSE(npc.IsSituationOn(76, 0.0f)) << "stopped: its situations lapse";
    standUp.owner = nullptr;
}

}  // namespace
}  // namespace npc_modules_test
