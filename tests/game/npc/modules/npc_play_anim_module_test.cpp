// The play-anim module run by a real NPC behaviour in its state 25 on a fake animation player: a request by
// id that plays once, a start-loop-end sequence that waits for its stop, a layer taken by something else,
// the hold in the moving state, and a request that found nothing to play.
#include <gtest/gtest.h>

#include <map>

#include "game/npc/base/npc.h"
#include "game/npc/behaviors/npc_behavior.h"
#include "game/npc/modules/npc_play_anim_module.h"
#include "tests/game/objects/actors/anim_driver_fake.h"
#include "tests/game/objects/objects_fixture.h"

namespace npc_play_anim_module_test {
namespace {

using zorva::test::FakeDriver;

using ModuleWorld = zorva::test::OwnerBehaviorWorld;

const CBehaviorStateRecord kIdleStates[1] = {{0, 0}};
CBehaviorClassDesc g_Locomotion = {
    .code = MakeClassCode("NPSD"), .defaultStartState = 0, .stateCount = 1, .stateTable = kIdleStates};

// Bit 0 of anmFlags marks an animation that plays once. Without it the reference loops, and the
// module waits for a stop request instead of the animation's end.
CAnimRef MakeRef(int32_t id, bool once) {
    CAnimRef ref;
    ref.ids[0] = id;
    ref.ids[1] = 0;
    ref.anmFlags = once ? 1u : 0u;
    return ref;
}

// The play-anim module under a real behaviour, with a fake driver instead of an animation player.
// A test fills npc.animRequest, calls Start, and then steers the driver: layerRef shows what is
// playing, and finishing says that it has come to its end.
class PlayAnim : public zorva::test::ObjectModelTest {
  protected:
    PlayAnim() {
        SetBehaviorWorld(&world);
        npc.classDesc = &CNpc::s_ClassDesc;
        npc.name = "Actor";
        npc.animation = &driver;
        behavior.classDesc = &CNpcBehavior::s_ClassDesc;
        behavior.owner = &npc;
        npc.runningBehavior = &behavior;
        module.classDesc = &CNpcPlayAnimModule::s_ClassDesc;
        module.owner = &npc;
        // Requests by id are looked up in this list, which holds animation 700 only. The start,
        // loop and end references are not in it and are requested by pointer.
        module.anims.refs = &once;
        module.anims.count = 1;
        world.modules[{&npc, MakeClassCode("NPGA")}] = &module;
        locomotion.classDesc = &g_Locomotion;
        locomotion.owner = &npc;
        world.modules[{&npc, MakeClassCode("NPSD")}] = &locomotion;
        frameTime = 0.05f;
    }
    ~PlayAnim() override {
        behavior.SetSubBehavior(kNoClassCode, -1);
        npc.animation = nullptr;
        SetBehaviorWorld(nullptr);
    }
    void Start() {
        // The request must be filled before this, as the module reads it on entering state 25;
        // state 9 comes first as the state to leave from.
        behavior.SetState(9);
        behavior.SetState(25);
    }
    void Frames(int32_t count) {
        for (int32_t i = 0; i < count; ++i)
            behavior.TickModules();
    }

    ModuleWorld world;
    zorva::test::Calls calls;
    // The driver keeps its record in calls, so calls has to be declared, and thereby constructed,
    // before it.
    FakeDriver driver{calls};
    CNpc npc;
    CNpcBehavior behavior;
    CNpcPlayAnimModule module;
    CBehavior locomotion;
    CAnimRef once = MakeRef(700, true);
    CAnimRef start = MakeRef(701, true);
    CAnimRef loop = MakeRef(702, false);
    CAnimRef end = MakeRef(703, true);
};

TEST_F(PlayAnim, ARequestByIdPlaysItOnceWithItsBlendAndEndsWithIt) {
    // Bit 0 marks the request as present. Without it even a known id is ignored, as the last test
    // shows.
    npc.animRequest.flags = 1;
    npc.animRequest.animId = 700;
    npc.animRequest.mainBlendTime = 0.3f;
    Start();
    ASSERT_EQ(behavior.subBehavior, &module);
    EXPECT_EQ(module.state, CNpcPlayAnimModule::kRun);
    EXPECT_EQ(module.m_Main, &once);
    EXPECT_EQ(driver.layerRef, &once);
    EXPECT_EQ(module.m_Phase, CNpcPlayAnimModule::kMain);
    // These parameters are global, so the request's blend time of 0.3 must not stay in them for
    // whatever plays next.
    EXPECT_EQ(g_AnimPlayParams.blendTime, -1.0f) << "the play parameters are reset after the start";
    Frames(5);
    EXPECT_EQ(module.state, CNpcPlayAnimModule::kRun);
    npc.TickSituations(0.05f);
    EXPECT_TRUE(npc.IsSituationOn(CNpcPlayAnimModule::kSituation, 0.0f));
    driver.finishing = true;
    Frames(2);
    EXPECT_NE(behavior.subBehavior, &module) << "done: the NPC behaviour goes on";
    EXPECT_EQ(module.m_Plays, 1);
    EXPECT_EQ(module.m_Phase, CNpcPlayAnimModule::kNone);
}

TEST_F(PlayAnim, ALoopingMainRunsUntilTheStopThenPlaysItsEnd) {
    npc.animRequest.flags = 1;
    npc.animRequest.start = &start;
    npc.animRequest.main = &loop;
    npc.animRequest.end = &end;
    Start();
    EXPECT_EQ(driver.layerRef, &start);
    EXPECT_EQ(module.m_Phase, CNpcPlayAnimModule::kStart);
    driver.finishing = true;
    Frames(1);
    EXPECT_EQ(driver.layerRef, &loop);
    EXPECT_EQ(module.m_Phase, CNpcPlayAnimModule::kMain);
    // The driver still reports finishing throughout these 50 frames, and the module ignores it
    // because the main animation loops.
    Frames(50);
    EXPECT_EQ(module.state, CNpcPlayAnimModule::kRun) << "a loop does not end by itself";
    EXPECT_EQ(driver.layerRef, &loop);
    // Cleared before the stop, or the end animation would count as finished as soon as it starts
    // and could not be seen playing.
    driver.finishing = false;
    module.RequestStop();
    Frames(1);
    EXPECT_EQ(driver.layerRef, &end);
    EXPECT_EQ(module.m_Phase, CNpcPlayAnimModule::kEnd);
    Frames(3);
    EXPECT_EQ(behavior.subBehavior, &module) << "the end plays out";
    driver.finishing = true;
    Frames(2);
    EXPECT_NE(behavior.subBehavior, &module);
    EXPECT_EQ(module.m_Plays, 3) << "start, loop and end, each once";
}

TEST_F(PlayAnim, AnAnimationTakenFromLayerZeroIsPlayedAgain) {
    npc.animRequest.flags = 1;
    npc.animRequest.main = &loop;
    Start();
    // Something else has taken the layer: the driver now shows a reference the module did not
    // start. The next frame puts the loop back, which counts as a second play.
    CAnimRef other = MakeRef(900, false);
    driver.layerRef = &other;
    Frames(1);
    EXPECT_EQ(driver.layerRef, &loop);
    EXPECT_EQ(module.m_Plays, 2);
}

TEST_F(PlayAnim, BitThreeHoldsTheMovingStateAndItsClearingMovesOn) {
    npc.animRequest.flags = 1;
    npc.animRequest.main = &loop;
    npc.animRequest.holdFlags = CNpcPlayAnimModule::kHoldMoving;
    Start();
    // The moving state is entered by hand. The hold flag keeps the module there, and one frame
    // after the flag is cleared it is back in kRun.
    module.SetState(CNpcPlayAnimModule::kRunMoving);
    Frames(4);
    EXPECT_EQ(module.state, CNpcPlayAnimModule::kRunMoving);
    EXPECT_EQ(driver.layerRef, &loop) << "the sequence runs meanwhile";
    npc.animRequest.holdFlags = 0;
    Frames(1);
    EXPECT_EQ(module.state, CNpcPlayAnimModule::kRun);
}

TEST_F(PlayAnim, ARequestWithoutAnimationsEndsAtOnce) {
    struct Case {
        uint32_t flags;
        int64_t id;
    };
    // Two ways to have nothing to play: a known id without the request bit, and the request bit
    // with an id that is not in the list.
    for (const Case c : {Case{0, 700}, Case{1, 12345}}) {
        SCOPED_TRACE(c.id);
        npc.animRequest.flags = c.flags;
        npc.animRequest.animId = c.id;
        Start();
        Frames(2);
        EXPECT_NE(behavior.subBehavior, &module) << "nothing to wait for";
        // Leaves state 25 and detaches whatever runs, so that the second case starts from the same
        // point as the first.
        behavior.SetState(-1);
        behavior.SetSubBehavior(kNoClassCode, -1);
    }
}

}  // namespace
}  // namespace npc_play_anim_module_test
