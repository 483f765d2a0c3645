// The fissure catch: the controller taken over from Begin to the release, the approach onto the catch
// point and its end by whom the catcher holds, the release message that skips the approach, the NPC's
// caught flag with its timer, and the request copy.
#include "game/characters/body/fissure/fissure_catch.h"

#include <gtest/gtest.h>

#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/shared_records.h"
#include "game/physics/character/character_controller.h"
#include "tests/game/objects/actors/anim_driver_fake.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test::fissure_catch {
namespace {

CEntityClassDesc MakeNpcClass() {
    CEntityClassDesc desc;
    desc.code = MakeClassCode("ANPC");
    desc.parent = &CCharacter::s_ClassDesc;
    return desc;
}
CEntityClassDesc g_NpcClass = MakeNpcClass();

class FakeNpc : public CCharacter, public INpcFlags {
  public:
    FakeNpc() { classDesc = &g_NpcClass; }
    CNpcFlagRecord* NpcFlagRecord(int32_t index) override {
        return index >= 0 && index < 84 ? &flags[index] : nullptr;
    }
    CNpcFlagRecord flags[84];
};

class FakeCatcher : public CEntity, public IFissureCatcher {
  public:
    FakeCatcher() { classDesc = &CEntity::s_ClassDesc; }
    CEntity* HeldEntity() const override { return held; }
    CEntity* held = nullptr;
};

// A controller without a world keeps no layer: this one notes the last it was given.
class LayerController : public CCharacterPhysController {
  public:
    void SetCollisionLayer(uint32_t l) override { layer = l; }
    uint32_t GetCollisionLayer() const override { return layer; }
    uint32_t GetMotionType() const override { return motion; }
    uint32_t layer = 0;
    uint32_t motion = kMotionFixed;
};

class FissureCatchTest : public ObjectModelTest {
  protected:
    FissureCatchTest() : driver(calls) {
        frameTime = 0.5f;
        npc.body = &controller;
        npc.animation = &driver;
        behavior.classDesc = &CCharFissureCatchBehavior::s_NpcClassDesc;
        behavior.owner = &npc;
        Mat44 target = kMat44Identity;
        target.r[3] = {1, 0, 0, 1};
        behavior.SetCatch(&catcher, target);
    }
    ~FissureCatchTest() override {
        npc.SetBehavior(nullptr, -1);
        behavior.catcher.Reset();
        behavior.owner = nullptr;
        npc.body = nullptr;
        npc.animation = nullptr;
    }
    CNpcFlagRecord& Caught() { return npc.flags[45]; }

    Calls calls;
    FakeDriver driver;
    FakeNpc npc;
    FakeCatcher catcher;
    LayerController controller;
    CCharFissureCatchBehavior behavior;
};

TEST(NpcFlags, RaisingKeepsARunningTimerAndLoweringClearsIt) {
    CNpcFlagRecord flag;
    RaiseNpcFlag(flag);
    EXPECT_EQ(flag.value, 1);
    EXPECT_EQ(flag.latched, 1);
    flag.timer = 2.5f;
    RaiseNpcFlag(flag);
    EXPECT_EQ(flag.timer, 2.5f) << "raised again while raised: the timer runs on";
    LowerNpcFlag(flag);
    EXPECT_EQ(flag.value, 0);
    EXPECT_EQ(flag.latched, 0);
    EXPECT_EQ(flag.timer, 0.0f);
    flag.timer = 1.0f;
    RaiseNpcFlag(flag);
    EXPECT_EQ(flag.timer, 0.0f) << "lowered, then raised: the timer starts again";
}

// Begin puts the controller on layer 1 with the caught flags and raises flag 45; End gives the layer of
// its motion type (the kind table's first column) back with the walking flags and lowers the flag. The
// hero gets layer 21 back.
TEST_F(FissureCatchTest, TheControllerIsTakenOverFromBeginToEnd) {
    for (const bool hero : {false, true}) {
        SCOPED_TRACE(hero ? "hero" : "NPC");
        g_Hero = hero ? &npc : nullptr;
        controller.SetCollisionLayer(7);
        ASSERT_TRUE(npc.SetBehavior(&behavior, 0));
        EXPECT_EQ(controller.GetCollisionLayer(), 1u);
        EXPECT_EQ(controller.movementFlags, 0xA8u);
        EXPECT_EQ(Caught().value, 1);
        npc.SetBehavior(nullptr, -1);
        // A fixed body's layer is the first column of the kind table: 13.
        const uint32_t layer = hero ? 21u : 13u;
        EXPECT_EQ(controller.GetCollisionLayer(), layer);
        EXPECT_EQ(controller.movementFlags, 0x2B1u);
        EXPECT_EQ(Caught().value, 0);
    }
    g_Hero = nullptr;
}

// In state 0 the controller heads for the catch point at 0.2 m/s; a release message first makes the
// state 3, stops the controller, gives it back, and the next frame makes no approach.
TEST_F(FissureCatchTest, AReleaseInStateZeroSkipsTheApproach) {
    for (const bool released : {false, true}) {
        SCOPED_TRACE(released ? "released" : "approaching");
        ASSERT_TRUE(npc.SetBehavior(&behavior, 0));
        controller.SetLinearVelocity({0, 0, 3, 0});
        if (released) {
            CMsgEntFissureRelease release;
            EXPECT_EQ(behavior.OnMsgFissureRelease(nullptr, release), 1);
            EXPECT_EQ(behavior.state, 3);
            EXPECT_EQ(controller.requestedVelocity.z, 0.0f) << "leaving state 0 stops the controller";
            EXPECT_EQ(controller.movementFlags, 0x2B1u);
        }
        behavior.Manage();
        EXPECT_NEAR(controller.requestedVelocity.x, released ? 0.0f : 0.2f, 1e-6f);
        npc.SetBehavior(nullptr, -1);
    }
}

// The approach ends with the animation: state 3 when the catcher holds the hero, else state 2; a
// controller of another kind is neither moved nor turned.
TEST_F(FissureCatchTest, TheApproachEndsByWhomTheCatcherHolds) {
    CCharacter hero;
    hero.classDesc = &CCharacter::s_ClassDesc;
    CEntityClassDesc heroClass;
    heroClass.code = MakeClassCode("AHRO");
    heroClass.parent = &CCharacter::s_ClassDesc;
    struct Case {
        CEntity* held;
        int32_t state;
    } cases[] = {{&hero, 3}, {&npc, 2}, {nullptr, 2}};
    hero.classDesc = &heroClass;
    for (const Case& c : cases) {
        ASSERT_TRUE(npc.SetBehavior(&behavior, 0));
        catcher.held = c.held;
        driver.finishing = false;
        behavior.Manage();
        EXPECT_EQ(behavior.state, 0);
        driver.finishing = true;
        behavior.Manage();
        EXPECT_EQ(behavior.state, c.state);
        npc.SetBehavior(nullptr, -1);
    }
    hero.classDesc = nullptr;
}

// Flag 45 stays raised, with its timer, through the held states; state 3 lowers it.
TEST_F(FissureCatchTest, TheCaughtFlagKeepsItsTimerWhileHeld) {
    ASSERT_TRUE(npc.SetBehavior(&behavior, 0));
    Caught().timer = 1.5f;
    behavior.SetState(1);
    behavior.Manage();
    EXPECT_EQ(Caught().value, 1);
    EXPECT_EQ(Caught().timer, 1.5f);
    behavior.SetState(3);
    EXPECT_EQ(Caught().value, 0);
    EXPECT_EQ(Caught().timer, 0.0f);
    npc.SetBehavior(nullptr, -1);
}

// Leaving state 0 stops the controller at once; leaving the other states keeps its velocity.
TEST_F(FissureCatchTest, OnlyLeavingTheApproachStopsTheController) {
    for (const int32_t from : {0, 1, 2}) {
        SCOPED_TRACE(from);
        ASSERT_TRUE(npc.SetBehavior(&behavior, from));
        controller.SetLinearVelocity({0, 0, 3, 0});
        behavior.SetState(from + 1);
        EXPECT_EQ(controller.requestedVelocity.z, from == 0 ? 0.0f : 3.0f);
        npc.SetBehavior(nullptr, -1);
    }
}

// Each frame sets the caught flag by the state: raised in a held state, lowered once released; without a
// valid target the approach moves nothing; state 3 ends in the default behaviour once the animation ends.
TEST_F(FissureCatchTest, EachFrameFollowsTheStateAndTheReleaseEndsInTheDefaultBehaviour) {
    EXPECT_EQ(CCharFissureCatchBehavior::s_ClassDesc.defaultStartState, -1);
    EXPECT_EQ(CCharFissureCatchBehavior::s_NpcClassDesc.stateCount, 4u);
    ASSERT_TRUE(npc.SetBehavior(&behavior, 0));
    behavior.SetState(1);
    LowerNpcFlag(Caught());
    behavior.Manage();
    EXPECT_EQ(Caught().value, 1) << "held: raised again";
    behavior.SetState(3);
    RaiseNpcFlag(Caught());
    behavior.Manage();
    EXPECT_EQ(Caught().value, 0) << "released: lowered again";
    npc.SetBehavior(nullptr, -1);

    behavior.Reset();
    ASSERT_TRUE(npc.SetBehavior(&behavior, 0));
    Mat44 away = kMat44Identity;
    away.r[3] = {5, 0, 0, 1};
    controller.SetTransform(away);
    behavior.Manage();
    EXPECT_EQ(controller.requestedVelocity.x, 0.0f) << "no target, no approach";

    // A default behaviour whose class starts in state 2: the return asks for the class's default.
    CBehaviorClassDesc idleClass = CCharFissureCatchBehavior::s_NpcClassDesc;
    idleClass.defaultStartState = 2;
    CCharFissureCatchBehavior idle;
    idle.classDesc = &idleClass;
    idle.owner = &npc;
    npc.beginBehavior = &idle;
    behavior.SetState(3);
    driver.finishing = true;
    behavior.Manage();
    EXPECT_EQ(npc.runningBehavior, &idle);
    EXPECT_EQ(idle.state, 2);
    npc.SetBehavior(nullptr, -1);
    npc.beginBehavior = nullptr;
    idle.owner = nullptr;
}

TEST(FissureCatchRequest, TheCopyLeavesTheLastTwoWordsUnset) {
    CCharFissureCatchBehavior behavior;
    CFissureCatchRequest source;
    for (int i = 0; i < 6; ++i)
        source.words[i] = i + 1;
    source.flag = 9;
    source.extra[0] = 7;
    source.extra[1] = 8;
    source.unset[0] = source.unset[1] = 42;
    CFissureCatchRequest destination;
    destination.unset[0] = destination.unset[1] = 5;
    behavior.CopyCatchRequest(destination, source);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(destination.words[i], i + 1);
    EXPECT_EQ(destination.flag, 9);
    EXPECT_EQ(destination.extra[0], 7);
    EXPECT_EQ(destination.extra[1], 8);
    EXPECT_EQ(destination.unset[0], -1);
    EXPECT_EQ(destination.unset[1], -1);
}

}  // namespace
}  // namespace zorva::test::fissure_catch
