/*
 * Tests that switch scenario triggers on and off and read back what each did to the shared
 * CScenarioActions or to the entities handed to it. The ActionTriggers fixture installs its own
 * actions and a world with a hero of the test's choosing, and withdraws both afterwards. A test
 * readies a trigger with Prepare, sets the parameters it needs and calls Switch, whose result
 * tells whether the switch counted. The entity classes here record the messages they receive, so
 * the tests can compare them.
 */
#include "game/world/scenario/action_triggers.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/physics/controllers/phys_puredyn.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test {
namespace {

// An entity that keeps the hits and deaths it is sent.
class ActionTarget : public CEntity {
  public:
    ActionTarget() {
        classDesc = &CEntity::s_ClassDesc;
        name = "Target";
        disableOutOfWorld = 1;
    }
    int32_t OnMsgHit(CEntity*, CMsgEntHit& message) override {
        impulses.push_back(message.impulse);
        return 1;
    }
    int32_t OnMsgEntDie(CEntity*, CMsgEntDie& message) override {
        deaths.push_back(message.deathType);
        return 1;
    }
    // One entry for each message, so the size also tells how many hits came.
    std::vector<Vec4> impulses;
    std::vector<int32_t> deaths;
};

// Null until a test sets it, which gives the case without a hero. The pointer is not owned: tests
// aim it at an entity on their own stack.
class ActionHeroWorld : public CTriggerWorld {
  public:
    CEntity* Hero() override { return hero; }
    CEntity* hero = nullptr;
};

// Call it before setting a trigger's own parameters, so that the reset at its end cannot touch
// them. The trigger keeps the address of desc, which must therefore outlive it; the tests pass the
// static descriptions of the classes.
template <class Trigger>
void Prepare(Trigger& trigger, const CEntityClassDesc& desc) {
    trigger.classDesc = &desc;
    trigger.name = "Action";
    trigger.disableOutOfWorld = 1;
    trigger.ResetTriggerState();
}

class ActionTriggers : public ObjectModelTest {
  protected:
    ActionTriggers() {
        SetScenarioActions(&actions);
        SetTriggerWorld(&world);
    }
    // Members are destroyed after this body, so both globals let go of actions and world while
    // these still exist.
    ~ActionTriggers() override {
        SetScenarioActions(nullptr);
        SetTriggerWorld(nullptr);
        g_TriggerScenaricManager.Clear();
    }
    CScenarioActions actions;
    ActionHeroWorld world;
    // The empty receiver list for triggers that act on no entity. Switch takes its list by
    // reference, so it needs a named one.
    std::vector<CEntity*> none;
};

TEST_F(ActionTriggers, ADeathTriggerGivesTheHeroTwoSecondsByDefaultAndKillsWithItsType) {
    CTriggerDeath trigger;
    Prepare(trigger, CTriggerDeath::s_ClassDesc);
    trigger.deathType = 4;
    ActionTarget hero;
    world.hero = &hero;
    // The hero plays two parts: the world's hero, and the receiver of the death message. No delay
    // is set on the trigger, so the 2.0 below is its default.
    std::vector<CEntity*> receivers = {&hero};
    ASSERT_TRUE(trigger.Switch(true, receivers));
    EXPECT_FLOAT_EQ(actions.heroResetDelay, 2.0f);
    EXPECT_EQ(hero.deaths, std::vector<int32_t>{4});
}

TEST_F(ActionTriggers, RepulsionPushesAlongTheEntitysBackWhateverTheTriggersTurn) {
    for (const float turn : {0.0f, 1.3f, 3.0f}) {
        CTriggerHit trigger;
        Prepare(trigger, CTriggerHit::s_ClassDesc);
        trigger.worldMatrix = Mat44RotationY(turn);
        trigger.repulse = 1;
        trigger.forcePower = 3.0f;
        ActionTarget actor;
        // The row has length 2, so a push that skipped normalising would give -6. Brought to
        // length 1 and scaled by forcePower it gives -3 along Z, the same for each turn of the
        // trigger.
        actor.worldMatrix.r[2] = {0, 0, 2, 0};  // facing +Z, not normalised
        std::vector<CEntity*> receivers = {&actor};
        ASSERT_TRUE(trigger.Switch(true, receivers));
        ASSERT_EQ(actor.impulses.size(), 1u);
        EXPECT_FLOAT_EQ(actor.impulses[0].x, 0.0f) << turn;
        EXPECT_FLOAT_EQ(actor.impulses[0].z, -3.0f) << turn;
    }
}

// An actor of a class of the given code, with or without a ragdoll of its own, that keeps the body and the
// part its hits name.
class HitActor : public CActorEntity {
  public:
    HitActor(uint32_t code, bool withRagdoll) : withRagdoll_(withRagdoll) {
        // The description belongs to the actor, so each one can have a class code of its own while
        // the parent stays CActorEntity.
        desc_.code = code;
        desc_.parent = &CActorEntity::s_ClassDesc;
        classDesc = &desc_;
        name = "Actor";
        disableOutOfWorld = 1;
        ragdoll_.rootHash = 0x5452554E4B000001ull;
        body = &controller_;
    }
    // body points at a member, and members are destroyed before the base class destructor runs.
    // Clearing it here keeps that destructor from meeting a dead controller.
    ~HitActor() override { body = nullptr; }
    oxPhysController* GetRagdollBody() const override { return withRagdoll_ ? &ragdoll_ : nullptr; }
    int32_t OnMsgHit(CEntity*, CMsgEntHit& message) override {
        bodies.push_back(message.hitBody);
        parts.push_back(message.hitPartId);
        return 1;
    }
    std::vector<const oxPhysController*> bodies;
    std::vector<uint64_t> parts;
    // Mutable because GetRagdollBody is const and yet returns a pointer through which the ragdoll
    // can be changed.
    mutable oxPhysControllerPureDyn ragdoll_;
    oxPhysControllerPureDyn controller_;

  private:
    CEntityClassDesc desc_;
    bool withRagdoll_;
};

// A character that has a body object of its own (its ragdoll) is struck on it, the part being the body's
// root; any other entity on its physics object with the trigger's named part.
TEST_F(ActionTriggers, AHitOnACharacterWithARagdollLandsOnTheRagdollsRoot) {
    struct Case {
        const char* code;
        bool ragdoll;
        bool onRagdoll;
    };
    // The second case is a character without a ragdoll, the third has a ragdoll but is no
    // character. Both conditions are needed to be struck on the ragdoll.
    const Case cases[] = {{"ACHR", true, true}, {"ACHR", false, false}, {"_ACT", true, false}};
    for (const Case& c : cases) {
        CTriggerHit trigger;
        Prepare(trigger, CTriggerHit::s_ClassDesc);
        // Set in all three cases, so the first one shows that the ragdoll's root takes precedence
        // over the named part.
        trigger.impactBodyHash = HashName64("PELVIS");
        HitActor actor(MakeClassCode(c.code), c.ragdoll);
        std::vector<CEntity*> receivers = {&actor};
        ASSERT_TRUE(trigger.Switch(true, receivers));
        ASSERT_EQ(actor.bodies.size(), 1u) << c.code;
        if (c.onRagdoll) {
            EXPECT_EQ(actor.bodies[0], &actor.ragdoll_) << c.code;
            EXPECT_EQ(actor.parts[0], actor.ragdoll_.rootHash) << c.code;
        } else {
            EXPECT_EQ(actor.bodies[0], &actor.controller_) << c.code << c.ragdoll;
            EXPECT_EQ(actor.parts[0], HashName64("PELVIS")) << c.code << c.ragdoll;
        }
    }
}

TEST_F(ActionTriggers, AFightLockRestoresTheHerosDefaultsAndCountsNothingWithoutAHero) {
    CTriggerFightLock lock;
    Prepare(lock, CTriggerFightLock::s_ClassDesc);
    lock.maxAttackers = 5;
    lock.maxCostSum = 9.0f;
    // Values that differ from the trigger's 5 and 9. Switching off must bring back the class
    // defaults and not these.
    actions.SetHeroFightLimits(3, 7.0f);  // what held before
    // The refused switch leaves the trigger off, so the same call succeeds once there is a hero.
    EXPECT_FALSE(lock.Switch(true, none)) << "no hero: the switch does not count";
    ActionTarget hero;
    world.hero = &hero;
    ASSERT_TRUE(lock.Switch(true, none));
    EXPECT_EQ(actions.heroAttackers, 5);
    ASSERT_TRUE(lock.Switch(false, none));
    EXPECT_EQ(actions.heroAttackers, CScenarioActions::kDefaultAttackers);
    EXPECT_FLOAT_EQ(actions.heroCostSum, CScenarioActions::kDefaultCostSum);
}

TEST_F(ActionTriggers, MixPresetsOnAThenBOffAThenBLeaveTheMixToBThenA) {
    // Both hold 0, as only their addresses tell the presets apart.
    const int presetA = 0, presetB = 0;
    CTriggerAudio a, b;
    Prepare(a, CTriggerAudio::s_ClassDesc);
    Prepare(b, CTriggerAudio::s_ClassDesc);
    a.mixPreset = &presetA;
    b.mixPreset = &presetB;
    ASSERT_TRUE(a.Switch(true, none));
    ASSERT_TRUE(b.Switch(true, none));
    EXPECT_EQ(actions.CurrentMixPreset(), &presetB);
    ASSERT_TRUE(a.Switch(false, none));
    EXPECT_EQ(actions.CurrentMixPreset(), &presetB) << "A was not current: the mix stays";
    // A comes back although its own trigger is already off: switching A off while B was current
    // did not take A out of what B's removal goes back to.
    ASSERT_TRUE(b.Switch(false, none));
    EXPECT_EQ(actions.CurrentMixPreset(), &presetA) << "B's removal reinstates A";
}

TEST_F(ActionTriggers, ReverbChannelsTakenOverByAnotherTriggerAreLeftAlone) {
    const int mine = 0, theirs = 0;
    CTriggerAudio trigger;
    Prepare(trigger, CTriggerAudio::s_ClassDesc);
    trigger.sfxReverb = &mine;
    ASSERT_TRUE(trigger.Switch(true, none));
    EXPECT_EQ(actions.ReverbChannel(0), &mine);
    // Set directly, in place of a second trigger. On switching off, the trigger must find that the
    // channel no longer holds its own preset and leave it.
    actions.SetReverbChannel(0, &theirs);
    ASSERT_TRUE(trigger.Switch(false, none));
    EXPECT_EQ(actions.ReverbChannel(0), &theirs);
}

TEST_F(ActionTriggers, SeventeenDelayedEffectLinksScheduleSixteen) {
    CTriggerAudio trigger;
    Prepare(trigger, CTriggerAudio::s_ClassDesc);
    std::vector<CCarriedFx> links(17);
    for (CCarriedFx& link : links)
        link.triggerDelay = 0.5f;
    trigger.fxLinks = links.data();
    trigger.fxLinkCount = 17;
    ASSERT_TRUE(trigger.Switch(true, none));
    // Goes over the trigger's timers and not the links, so each place must have been filled, while
    // the seventeenth link gets none.
    for (float timer : trigger.effectTimers)
        EXPECT_FLOAT_EQ(timer, 0.5f);
    // links was declared after trigger and so is destroyed first. The trigger must not be left
    // pointing into it.
    trigger.fxLinks = nullptr;
    trigger.fxLinkCount = 0;
}

TEST_F(ActionTriggers, LayerTwentyFiveChangesNoLayerButCountsAndTakesItsSortKey) {
    CTriggerVideo trigger;
    Prepare(trigger, CTriggerVideo::s_ClassDesc);
    trigger.priority = 2.0f;
    trigger.layer = 25;
    // The count is shared by the whole class, so the test compares with its value at the start and
    // not with 0.
    const uint32_t before = CTriggerVideo::OnCount();
    ASSERT_TRUE(trigger.Switch(true, none));
    EXPECT_EQ(CTriggerVideo::OnCount(), before + 1);
    // While on, the key is the priority plus the number of triggers that were on before: with one
    // already on, 2.0 becomes 3.0. Switching off brings back the bare priority.
    EXPECT_FLOAT_EQ(trigger.ListSortKey(), 2.0f + float(before));
    // A tag of 0 marks a layer that no trigger holds. Layer 25 lies outside the range, yet the
    // switch still counts.
    for (uint32_t i = 0; i < CScenarioActions::kVideoLayers; ++i)
        EXPECT_EQ(ScenarioActions().GetVideoLayer(i).tag, 0u);
    ASSERT_TRUE(trigger.Switch(false, none));
    EXPECT_EQ(CTriggerVideo::OnCount(), before);
    EXPECT_FLOAT_EQ(trigger.ListSortKey(), 2.0f);
}

TEST_F(ActionTriggers, ATriggerSwitchingOffAfterAnotherTookItsLayerLeavesTheLayer) {
    CTriggerVideo first, second;
    Prepare(first, CTriggerVideo::s_ClassDesc);
    Prepare(second, CTriggerVideo::s_ClassDesc);
    // Neither trigger sets a layer, so both use the default one, 13. The second puts its tag
    // there, and the first, on switching off, finds a tag that is not its own and leaves the layer
    // as it is.
    ASSERT_TRUE(first.Switch(true, none));
    ASSERT_TRUE(second.Switch(true, none));
    ASSERT_TRUE(first.Switch(false, none));
    EXPECT_EQ(ScenarioActions().GetVideoLayer(13).tag, second.Tag());
    ASSERT_TRUE(second.Switch(false, none));
    EXPECT_EQ(ScenarioActions().GetVideoLayer(13).tag, 0u);
    EXPECT_FLOAT_EQ(ScenarioActions().GetVideoLayer(13).blend, 0.3f) << "emptied with FadeOut_Duration";
}

}  // namespace
}  // namespace zorva::test
