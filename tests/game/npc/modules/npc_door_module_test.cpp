// The door module run by a real NPC behaviour in its door state, on a door entity's own leaf: what it
// answers about the leaf, the state it begins in, the approach's outcomes, the push that swings a free
// leaf, the give-up with its retry delay, the break that releases the latch once, and a door entity's break
// point and break-through clip for the NPC's side.
#include <gtest/gtest.h>

#include <map>

#include "game/characters/character/queries/character_queries.h"
#include "game/npc/base/npc.h"
#include "game/npc/behaviors/npc_behavior.h"
#include "game/npc/modules/npc_door_module.h"
#include "game/npc/modules/npc_play_anim_module.h"
#include "game/objects/doors/door_entity.h"
#include "game/objects/doors/door_sets.h"
#include "game/objects/doors/phys_door.h"
#include "game/objects/registry/object_host.h"
#include "tests/game/objects/objects_fixture.h"

namespace npc_door_module_test {
namespace {

using ModuleWorld = zorva::test::OwnerBehaviorWorld;

const CBehaviorStateRecord kIdleStates[8] = {};
CBehaviorClassDesc g_Locomotion = {
    .code = MakeClassCode("NPSD"), .defaultStartState = 0, .stateCount = 8, .stateTable = kIdleStates};
// The play-anim module as the door module sees it: a behaviour that runs until the test finishes it.
CBehaviorClassDesc g_PlayAnim = {
    .code = MakeClassCode("NPGA"), .defaultStartState = 1, .stateCount = 3, .stateTable = kIdleStates};

// The NPC's behaviour block is the test's own.
class TestDoorModule : public CNpcDoorModule {
  public:
    // Hands the module the fixture's block, so a test changes the NPC's rights by writing
    // block.m_Flags before the module starts. With hasBlock false the module gets null instead.
    const CPropertiesBlock* Block() const override { return hasBlock ? &block : nullptr; }
    CPropertiesBlock block;
    bool hasBlock = true;
};

// One NPC, its behaviour, the door module and a plain door with a single leaf, wired by hand.
// Start hands over the door and enters the door state, and Run then moves the clock, the modules
// and the leaf together, so a test only sets flags and leaf state beforehand.
class NpcDoor : public zorva::test::ObjectModelTest {
  protected:
    NpcDoor() {
        SetBehaviorWorld(&world);
        // The clock is bound by address: adding frameTime to now in Run is what moves game time,
        // and the retry delay is checked against the same variable.
        BindGameAbsoluteTime(&now);
        npc.classDesc = &CNpc::s_ClassDesc;
        npc.name = "Porter";
        behavior.classDesc = &CNpcBehavior::s_ClassDesc;
        behavior.owner = &npc;
        npc.runningBehavior = &behavior;
        module.classDesc = &CNpcDoorModule::s_ClassDesc;
        module.owner = &npc;
        // Modules are registered by owner and class code. The behaviour's door state gets this
        // one, which the tests confirm by comparing behavior.subBehavior with &module.
        world.modules[{&npc, MakeClassCode("NPOD")}] = &module;
        locomotion.classDesc = &g_Locomotion;
        locomotion.owner = &npc;
        world.modules[{&npc, MakeClassCode("NPSD")}] = &locomotion;
        frameTime = 0.05f;
        door.name = "NbDoor";
        // The wall stands at z 20 and the NPC one metre to its +z side at z 21, so a leaf swung
        // away from the NPC must end up below z 20.
        door.worldMatrix.r[3] = {103.55f, 0.0f, 20.0f, 1.0f};
        npc.worldMatrix.r[3] = {104.0f, 0.0f, 21.0f, 1.0f};
        leaf = DoorSetOf(&door)->Leaf(0);
    }
    ~NpcDoor() override {
        // The sub-behaviour is dropped first, while the module, the door and its leaf still exist.
        // The clock and the world are unbound last because both point at members of this fixture,
        // which are destroyed right after this body.
        behavior.SetSubBehavior(kNoClassCode, -1);
        ClearDoorSets();
        BindGameAbsoluteTime(nullptr);
        SetBehaviorWorld(nullptr);
    }
    // A free leaf: no latch holds it and it does not catch itself closed.
    void FreeLeaf() {
        leaf->SetAutoLatch(false);
        leaf->ReleaseLatch();
    }
    // The door is handed over before state 11 is entered, because the module picks its first state
    // from the leaf, the block and the request as it begins. Passing 1 as requested leads a pusher
    // straight to the push, where 0 starts the approach.
    void Start(uint8_t requested = 0) {
        module.TakeDoor(requested, &door, nullptr, 0);
        behavior.SetState(9);
        behavior.SetState(11);
    }
    // Frames (the leaf's own update after the NPC's) until the module is done; -1 past `limit`.
    int32_t Run(int32_t limit) {
        // The clock moves first, then the module acts, then the leaf swings, so a push takes
        // effect on the leaf in the same frame. The count starts at 1, which makes the result
        // times frameTime the game time spent: 20 frames are 1 s.
        for (int32_t i = 1; i <= limit; ++i) {
            now += frameTime;
            behavior.TickModules();
            leaf->Update(frameTime, now);
            if (module.finished) return i;
        }
        return -1;
    }
    // The factor turns radians into degrees and the absolute value drops the direction of the
    // swing, so 0.8 rad either way from closed reads as about 45.8. A test that cares about the
    // side has to look at the leaf's position.
    float LeafDegrees() const { return std::fabs(leaf->GetAngle() - leaf->closedAngle) * 57.29578f; }

    ModuleWorld world;
    CNpc npc;
    CNpcBehavior behavior;
    TestDoorModule module;
    CBehavior locomotion;
    CEntity door;
    CPhysDoor* leaf = nullptr;
    float now = 10.0f;
};

TEST_F(NpcDoor, TheQueriesReadTheLeafAndTheBlock) {
    struct Case {
        uint32_t flags;
        bool latched, hinged, locked;
        bool canBreak, openable, shut;
    };
    // The columns are flags, latched, hinged, locked and then the answers canBreak, openable,
    // shut. The first two rows differ only in the latch, which turns openable off and leaves
    // canBreak on; the third differs from the first only in the lock, which turns both off.
    const Case cases[] = {
        {0x2, false, true, false, true, true, true},   // a free closed leaf: pushed open
        {0x2, true, true, false, true, false, true},   // latched: not pushed open, still breakable by push
        {0x2, false, true, true, false, false, true},  // locked: neither
        {0x0, false, true, false, false, true, true},  // no push rights
        {0x4, true, true, false, true, false, true},   // a breaker breaks anything
        {0x4, false, false, false, true, true, true},  // free and unhinged: the second step only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " latched " << c.latched << " hinged "
                                        << c.hinged << " locked " << c.locked);
        module.block.m_Flags = c.flags;
        leaf->hasHinge = c.hinged;
        leaf->isLocked = c.locked;
        // The same leaf goes through the whole table, so hinge, lock and latch are written again
        // for each row, and the door is taken only after that.
        leaf->SetLatch(c.latched, false);
        module.TakeDoor(0, &door, nullptr, 0);
        EXPECT_EQ(module.CanBreak(), c.canBreak);
        EXPECT_EQ(module.IsOpenable(), c.openable);
        EXPECT_EQ(module.IsDoorShut(), c.shut);
    }
    // The last row left the leaf without a hinge, so it is made an ordinary free leaf again before
    // it is turned by 0.2 rad.
    leaf->hasHinge = true;
    leaf->isLocked = false;
    FreeLeaf();
    leaf->SetAngle(0.2f);
    EXPECT_FALSE(module.IsDoorShut()) << "standing open";
    // Without a door the three answers are false, IsDoorShut included. A false from IsDoorShut
    // therefore does not by itself mean that a door stands open.
    module.TakeDoor(0, nullptr, nullptr, 0);
    EXPECT_FALSE(module.CanBreak());
    EXPECT_FALSE(module.IsOpenable());
    EXPECT_FALSE(module.IsDoorShut());
}

TEST_F(NpcDoor, BeginPicksTheStateByTheBlockAndTheRequest) {
    struct Case {
        uint32_t flags;
        bool latched, hinged;
        uint8_t requested;
        int32_t state;
    };
    // Flag 0x4 leads to a break: the free, unhinged leaf skips to the second step, the latched one
    // starts at the first. With 0x2 the last two rows differ only in the request, which alone
    // decides between push and approach.
    const Case cases[] = {
        {0x4, false, false, 0, CNpcDoorModule::kBreakSecond},
        {0x4, true, true, 0, CNpcDoorModule::kBreakFirst},
        {0x2, true, true, 1, CNpcDoorModule::kPush},
        {0x2, true, true, 0, CNpcDoorModule::kApproach},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " requested " << int(c.requested));
        module.block.m_Flags = c.flags;
        leaf->hasHinge = c.hinged;
        leaf->SetLatch(c.latched, false);
        Start(c.requested);
        ASSERT_EQ(behavior.subBehavior, &module);
        EXPECT_EQ(module.state, c.state);
        // Leaves the door state and detaches the module, so that the next row's Start begins it
        // anew instead of carrying on in the state of this row.
        behavior.SetState(-1);
        behavior.SetSubBehavior(kNoClassCode, -1);
    }
}

TEST_F(NpcDoor, AnOpenDoorEndsTheApproachAndALatchedOneWithoutRightsWaitsTheRetryDelay) {
    FreeLeaf();
    // The leaf already stands open at 0.8 rad and the block gives no rights, so the approach can
    // end well only because there is nothing to open.
    leaf->SetAngle(0.8f);
    module.block.m_Flags = 0;
    Start();
    EXPECT_EQ(module.state, CNpcDoorModule::kApproach);
    EXPECT_EQ(locomotion.state, CNpcDoorModule::kLocomotionDoorState)
        << "the locomotion module walks through";
    EXPECT_GT(Run(3), 0);
    // The value -1 means that no retry delay was set; a failure writes a time of the game clock
    // here, as the second half of the test shows.
    EXPECT_EQ(module.m_DisabledUntil, -1.0f) << "no failure";
    EXPECT_NE(behavior.subBehavior, &module) << "the NPC behaviour takes over again";

    leaf->SetLatch(true, false);
    Start();
    EXPECT_GT(Run(3), 0);
    // Given up one frame before the done state reports.
    EXPECT_NEAR(module.m_DisabledUntil, now - frameTime + module.m_UnactivationDurationAfterFailure, 1e-4f);
}

TEST_F(NpcDoor, APushSwingsAFreeLeafAwayFromTheNpc) {
    FreeLeaf();
    module.block.m_Flags = 0x2;
    Start();
    // The limit of 100 frames is 5 s of game time. Run gives -1 past it, which the assertion below
    // turns into a failure.
    const int32_t frames = Run(100);
    ASSERT_GT(frames, 0);
    EXPECT_EQ(module.m_Pushes, 1);
    EXPECT_GE(LeafDegrees(), 30.0f);
    EXPECT_FALSE(module.IsDoorShut());
    // The NPC stands at z 21: the leaf's far edge goes to the other side of the wall.
    const CDoorPoint edge = leaf->LeafCentre();
    EXPECT_LT(edge.z, 20.0f);
    EXPECT_EQ(module.m_DisabledUntil, -1.0f);
}

TEST_F(NpcDoor, ALatchedLeafIsPushedUntilTheTimeLimitThenTheNpcGivesUp) {
    module.block.m_Flags = 0x2;
    // The leaf is latched from the start here. A latched leaf is not openable, so the push has to
    // be requested with 1; with 0 the module would begin in the approach.
    Start(1);
    const int32_t frames = Run(200);
    ASSERT_GT(frames, 0);
    EXPECT_GE(frames * frameTime, module.m_BreakTimeDuration);
    // The allowance of 0.15 s is three frames of 0.05 s, for the steps between reaching the time
    // limit and reporting the module as finished.
    EXPECT_LE(frames * frameTime, module.m_BreakTimeDuration + 0.15f);
    EXPECT_GT(module.m_Pushes, 1);
    EXPECT_TRUE(leaf->IsLatched());
    // Given up one frame before the done state reports.
    EXPECT_NEAR(module.m_DisabledUntil, now - frameTime + module.m_UnactivationDurationAfterFailure, 1e-4f);
}

TEST_F(NpcDoor, ABreakerReleasesTheLatchOnceAndTheLeafSlamsOpen) {
    module.block.m_Flags = 0x4;
    Start();
    ASSERT_EQ(module.state, CNpcDoorModule::kBreakFirst);
    EXPECT_TRUE(module.IsBreakState());
    // One frame only. The module is not finished yet, so Run returns -1 here and the result is of
    // no interest.
    Run(1);
    EXPECT_EQ(module.m_Hits, 1) << "without a break moment the hit lands as the first step ends";
    EXPECT_FALSE(leaf->IsLatched());
    EXPECT_GT(Run(100), 0);
    // The count is read again after the whole break: the second step swings the leaf open without
    // hitting a second time.
    EXPECT_EQ(module.m_Hits, 1);
    EXPECT_GE(LeafDegrees(), 45.0f);
    EXPECT_FALSE(module.IsBreakState());
}

// A door entity whose AI edge for categories 2 and 3 runs from end A (z 19) to end B (z 21.2) across the
// wall, with break-through clips for category 3 only.
class NpcDoorEntity : public NpcDoor {
  protected:
    NpcDoorEntity() {
        aiDoor.classDesc = &CDoor::s_ClassDesc;
        // The name points at a string literal, which may be neither written nor freed, so the
        // destructor sets it back to null before the door entity is destroyed.
        aiDoor.name = const_cast<char*>("AiDoor");
        aiDoor.worldMatrix = door.worldMatrix;
        aiDoor.aiInfo.seedEdges.push_back(
            {{103.55f, 0.0f, 19.0f, 1.0f},
             {103.55f, 0.0f, 21.2f, 1.0f},
             CDoorAiInfo::CategoryEdgeBit(2) | CDoorAiInfo::CategoryEdgeBit(3)});
        aiDoor.aiInfo.breakThroughAnims.push_back({3, kAtoB, kBtoA});
        aiLeaf = DoorSetOf(&aiDoor)->Leaf(0);
        playAnim.classDesc = &g_PlayAnim;
        playAnim.owner = &npc;
        world.modules[{&npc, MakeClassCode("NPGA")}] = &playAnim;
        // Makes the NPC a breaker, so that each StartAt on a latched leaf begins in the first
        // break step.
        module.block.m_Flags = 0x4;
    }
    ~NpcDoorEntity() override { aiDoor.name = nullptr; }
    // Category and position are set before the module starts, since they decide the edge, its
    // nearer end and the clip. The request is emptied too, or the clip of an earlier case would
    // still be found in it when a case expects none.
    void StartAt(int32_t category, const Vec4& position) {
        npc.m_Category = category;
        npc.worldMatrix.r[3] = position;
        npc.animRequest = CNpcAnimRequest{};
        module.TakeDoor(0, &aiDoor, nullptr, 0);
        behavior.SetState(9);
        behavior.SetState(11);
    }
    // The same order as in Run, but it updates the door entity's leaf and leaves checking for the
    // finish to the caller.
    void Frame() {
        now += frameTime;
        behavior.TickModules();
        aiLeaf->Update(frameTime, now);
    }
    static constexpr uint64_t kAtoB = 0xAB0, kBtoA = 0xBA0;
    CDoor aiDoor;
    CPhysDoor* aiLeaf = nullptr;
    CBehavior playAnim;
};

TEST_F(NpcDoorEntity, TheBreakPlaysTheClipOfTheNpcsSideAtTheNearerEndThenHits) {
    struct Case {
        const char* what;
        int32_t category;
        Vec4 position;
        uint64_t clip;    // 0: breaks in place without a clip
        float approachZ;  // where the break happens
    };
    // The nearer end is judged along the edge from z 19 to z 21.2, whose middle is 20.1. An NPC at
    // 21 is 0.2 from B and 2.0 from A, so it breaks from B; one at 19.5 is nearer to A; one at
    // exactly 20.1 gets B.
    const Case cases[] = {
        {"at B", 3, {104.0f, 0.0f, 21.0f, 1.0f}, kBtoA, 21.2f},
        {"at A", 3, {104.0f, 0.0f, 19.5f, 1.0f}, kAtoB, 19.0f},
        {"halfway counts as B", 3, {103.55f, 0.0f, 20.1f, 1.0f}, kBtoA, 21.2f},
        {"an edge but no clip of the category", 2, {104.0f, 0.0f, 21.0f, 1.0f}, 0, 21.2f},
        {"no edge of the category", 4, {104.0f, 0.0f, 21.0f, 1.0f}, 0, 21.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before left this leaf broken open and unlatched. It is closed and latched
        // again, or the module would not start in the first break step.
        aiLeaf->SetAngle(aiLeaf->closedAngle);
        aiLeaf->SetLatch(true, false);
        aiLeaf->isLocked = false;
        StartAt(c.category, c.position);
        // The hit counter is not reset between cases, so each one compares against the value it
        // started with.
        const int32_t hitsBefore = module.m_Hits;
        ASSERT_EQ(module.state, CNpcDoorModule::kBreakFirst);
        // The NPC is already at the edge's end before any frame has run: starting the break places
        // it there. For category 4 there is no edge, so it keeps its own position of x 104 and z
        // 21.
        EXPECT_NEAR(npc.worldMatrix.r[3].z, c.approachZ, 1e-4f);
        EXPECT_NEAR(npc.worldMatrix.r[3].x, c.category == 4 ? 104.0f : 103.55f, 1e-4f);
        if (c.clip) {
            EXPECT_EQ(module.subBehavior, &playAnim) << "the clip runs through the play-anim module";
            EXPECT_EQ(npc.animRequest.flags & 1u, 1u);
            EXPECT_EQ(npc.animRequest.animId, static_cast<int64_t>(c.clip));
            EXPECT_EQ(npc.animRequest.main, nullptr) << "played by id";
            Frame();
            Frame();
            EXPECT_EQ(module.state, CNpcDoorModule::kBreakFirst) << "the step lasts as long as the clip";
            EXPECT_EQ(module.m_Hits, hitsBefore);
            EXPECT_TRUE(aiLeaf->IsLatched());
            playAnim.finished = 1;
        } else {
            EXPECT_NE(module.subBehavior, &playAnim);
            EXPECT_EQ(npc.animRequest.flags, 0u) << "no play-anim request";
        }
        Frame();
        EXPECT_EQ(module.m_Hits, hitsBefore + 1) << "the hit lands as the first step ends";
        EXPECT_FALSE(aiLeaf->IsLatched());
        EXPECT_NE(module.subBehavior, &playAnim) << "the clip's module leaves with its step";
        for (int32_t i = 0; i < 100 && !module.finished; ++i)
            Frame();
        EXPECT_TRUE(module.finished);
        EXPECT_EQ(module.m_Hits, hitsBefore + 1) << "once";
        behavior.SetState(-1);
        behavior.SetSubBehavior(kNoClassCode, -1);
        // The flag was raised by hand above, so it is lowered by hand; otherwise the next clip
        // would count as finished from its first frame.
        playAnim.finished = 0;
    }
}

TEST_F(NpcDoor, ALostDoorEndsTheModuleAndNothingIsKeptOfIt) {
    module.block.m_Flags = 0x2;
    Start();
    // The door is taken away after the start and before the first frame, so no push can have been
    // counted by the time the module ends.
    module.TakeDoor(0, nullptr, nullptr, 0);
    EXPECT_GT(Run(2), 0);
    EXPECT_EQ(module.m_Door, nullptr);
    EXPECT_EQ(module.m_Pushes, 0);
}

TEST_F(NpcDoor, TheDoorIsBehindOnceTheNpcHasPassedIt) {
    // The query is asked without running the door state, so the two fields it needs are filled in
    // directly. The push goes towards -z: from z 21 the door at z 20 lies one metre ahead, and
    // from z 19 it lies one metre back.
    module.m_DoorPosition = door.worldMatrix.r[3];
    module.m_PushDirection = {0, 0, -1, 0};
    EXPECT_FALSE(module.IsDoorBehind());
    npc.worldMatrix.r[3] = {104.0f, 0.0f, 19.0f, 1.0f};
    EXPECT_TRUE(module.IsDoorBehind());
}

}  // namespace
}  // namespace npc_door_module_test
