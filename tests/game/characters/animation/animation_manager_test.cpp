// The animation manager: the double-buffered frame memory and its limits, the player list, the variable
// pool's order and capacity, and the library's transition override at rest.
#include "game/characters/animation/animation_manager.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/anim/anm_player.h"
#include "engine/anim/skeleton/anm_pose.h"
#include "engine/platform/memory/memlib.h"
#include "game/objects/registry/manager.h"

namespace {

// The manager is one global shared by the tests, so what a test leaves in it reaches the next
// unless Term clears it. Term must also accept a manager that was never given Init or has already
// been ended, because some tests here do one or the other.
class AnimationManagerTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(g_MemoryLib.Init()); }
    void TearDown() override {
        // The manager goes first: its blocks come from the library's allocator and have to be back
        // before the library itself ends.
        g_AnimationManager.Term();
        EXPECT_TRUE(g_MemoryLib.Term());
    }
};

TEST_F(AnimationManagerTest, TakesSlotTenAndRunsInEveryState) {
    EXPECT_EQ(g_ManagerTable[10], &g_AnimationManager);
    EXPECT_TRUE(g_AnimationManager.RunsWhilePaused());
    EXPECT_STREQ(g_AnimationManager.Name(), "g_AnimationManager");
}

TEST_F(AnimationManagerTest, AFrameHandsOutAtMostNMatricesAndTwoNTransforms) {
    g_AnimationManager.Init(8192);
    // A refused request must use up nothing, or the full 8192 on the next line would no longer
    // fit.
    EXPECT_EQ(g_AnimationManager.TakeMatrices(8193), nullptr);
    Mat44* all = g_AnimationManager.TakeMatrices(8192);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(g_AnimationManager.TakeMatrices(1), nullptr);
    EXPECT_EQ(g_AnimationManager.MatricesThisFrame(), 8192);

    g_AnimationManager.SwapBuffers();
    Mat44* first = g_AnimationManager.TakeMatrices(100);
    Mat44* rest = g_AnimationManager.TakeMatrices(8092);  // exactly what is left
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(rest, first + 100);
    EXPECT_EQ(g_AnimationManager.TakeMatrices(1), nullptr);
    EXPECT_EQ(g_AnimationManager.MatricesLastFrame(), 8192);
    EXPECT_EQ(g_AnimationManager.MatricesThisFrame(), 8192);

    // The transform limit is 2 * 8192 = 16384. After 16000 there are 384 left, so 385 is one too
    // many and 384 fits exactly, directly behind the first run.
    oxAnmTransform* transforms = g_AnimationManager.TakeTransforms(16000);
    ASSERT_NE(transforms, nullptr);
    EXPECT_EQ(g_AnimationManager.TakeTransforms(385), nullptr);
    EXPECT_EQ(g_AnimationManager.TakeTransforms(384), transforms + 16000);
    EXPECT_EQ(g_AnimationManager.TakeTransforms(1), nullptr);
}

TEST_F(AnimationManagerTest, ConsecutiveFramesUseOtherHalvesAndTheThirdRestartsTheFirst) {
    g_AnimationManager.Init(64);
    Mat44* frame1 = g_AnimationManager.TakeMatrices(10);
    oxAnmTransform* t1 = g_AnimationManager.TakeTransforms(10);
    frame1[3].r[3].x = 7.0f;  // what frame 1 wrote
    g_AnimationManager.SwapBuffers();
    // Frame 2 takes its whole half, 64 matrices and 2 * 64 = 128 transforms, so an overlap
    // anywhere with frame 1 would show.
    Mat44* frame2 = g_AnimationManager.TakeMatrices(64);
    oxAnmTransform* t2 = g_AnimationManager.TakeTransforms(128);
    ASSERT_NE(frame2, nullptr);
    ASSERT_NE(t2, nullptr);
    // Frame 2's memory lies wholly outside frame 1's: frame 1's matrices stay as written.
    EXPECT_TRUE(frame2 >= frame1 + 64 || frame2 + 64 <= frame1);
    EXPECT_TRUE(t2 >= t1 + 128 || t2 + 128 <= t1);
    EXPECT_EQ(frame1[3].r[3].x, 7.0f);
    // The halves lie back to back: N matrices and 2N transforms each.
    EXPECT_EQ(frame2, frame1 + 64);
    EXPECT_EQ(t2, t1 + 128);
    // The second swap comes back to the first half and hands it out from its start again, so
    // pointers from frame 1 are good only until here.
    g_AnimationManager.SwapBuffers();
    EXPECT_EQ(g_AnimationManager.TakeMatrices(1), frame1);
    EXPECT_EQ(g_AnimationManager.TakeTransforms(1), t1);
    EXPECT_EQ(g_AnimationManager.MatricesLastFrame(), 64);
}

TEST_F(AnimationManagerTest, InitTakesBothWholeBlocksAndThePoolAndTermGivesThemBack) {
    CAllocator* allocator = g_MemoryLib.CurrentAllocator();
    const uint64_t before = allocator->GetBytes(2);
    g_AnimationManager.Init(1024);
    // Two halves of N matrices and two halves of 2N transforms: for N = 1024 that is 2048 matrices
    // and 4096 transforms, plus the 256 pool records. The check is a lower bound, so extra bytes
    // the allocator may count do not fail it.
    const uint64_t needed =
        2 * 1024 * sizeof(Mat44) + 4 * 1024 * sizeof(oxAnmTransform) + 256 * sizeof(CAnimVar);
    EXPECT_GE(allocator->GetBytes(2), before + needed);
    g_AnimationManager.Term();
    EXPECT_EQ(allocator->GetBytes(2), before);
    EXPECT_EQ(g_AnimationManager.TakeMatrices(1), nullptr);
    EXPECT_EQ(g_AnimationManager.TakeVar(), nullptr);
}

TEST_F(AnimationManagerTest, WithoutMemoryEveryRequestAnswersNull) {
    // At 64 bytes a matrix, the two halves alone would need about 256 GiB.
    g_AnimationManager.Init(0x7FFFFFFF);  // blocks no allocator gives
    EXPECT_EQ(g_AnimationManager.MaxMatrices(), 0u);
    EXPECT_EQ(g_AnimationManager.TakeMatrices(1), nullptr);
    EXPECT_EQ(g_AnimationManager.TakeTransforms(1), nullptr);
    g_AnimationManager.SwapBuffers();
    // Even a request for zero matrices, which is within a limit of zero, answers null when there
    // is no block.
    EXPECT_EQ(g_AnimationManager.TakeMatrices(0), nullptr);
    // The variable pool does not depend on the frame memory.
    EXPECT_NE(g_AnimationManager.TakeVar(), nullptr);
}

TEST_F(AnimationManagerTest, TheVariablePoolGivesItsFirstRecordFirstAndHolds256) {
    g_AnimationManager.Init(16);
    std::vector<CAnimVar*> taken;
    for (int i = 0; i < 256; ++i)
        taken.push_back(g_AnimationManager.TakeVar());
    for (int i = 1; i < 256; ++i)
        ASSERT_EQ(taken[i], taken[0] + i);
    EXPECT_EQ(g_AnimationManager.TakeVar(), nullptr);  // the 257th
    EXPECT_EQ(g_AnimationManager.VarsInUse(), 256u);
    // With the pool empty, this is the only free record, so the next request has to return it.
    g_AnimationManager.GiveBackVar(taken[5]);
    EXPECT_EQ(g_AnimationManager.TakeVar(), taken[5]);
    // Were this stack record accepted, the count would fall to 255 and the next request could hand
    // out its address.
    CAnimVar outside;
    g_AnimationManager.GiveBackVar(&outside);  // not the pool's: ignored
    EXPECT_EQ(g_AnimationManager.VarsInUse(), 256u);
    EXPECT_EQ(g_AnimationManager.TakeVar(), nullptr);
}

TEST_F(AnimationManagerTest, PlayersLinkAtTheTailAndUnlinkFromAnywhere) {
    // The list links these stack objects themselves, so each must be unregistered before the test
    // returns.
    CAnimPlayerLink a, b, c;
    g_AnimationManager.RegisterPlayer(&a);
    g_AnimationManager.RegisterPlayer(&b);
    g_AnimationManager.RegisterPlayer(&c);
    EXPECT_EQ(g_AnimationManager.FirstPlayer(), &a);
    EXPECT_EQ(a.nextPlayer, &b);
    EXPECT_EQ(c.previousPlayer, &b);
    g_AnimationManager.UnregisterPlayer(&b);
    EXPECT_EQ(a.nextPlayer, &c);
    EXPECT_EQ(c.previousPlayer, &a);
    g_AnimationManager.UnregisterPlayer(&b);  // twice: nothing
    g_AnimationManager.UnregisterPlayer(&a);
    EXPECT_EQ(g_AnimationManager.FirstPlayer(), &c);
    g_AnimationManager.UnregisterPlayer(&c);
    EXPECT_EQ(g_AnimationManager.FirstPlayer(), nullptr);
    // This record last sat between two others; registering it in an empty list must leave no trace
    // of its old neighbours.
    g_AnimationManager.RegisterPlayer(&b);
    EXPECT_EQ(g_AnimationManager.FirstPlayer(), &b);
    EXPECT_EQ(b.previousPlayer, nullptr);
    g_AnimationManager.UnregisterPlayer(&b);
}

TEST_F(AnimationManagerTest, InitPutsTheOverrideAtRestAndEmptiesThePosePool) {
    oxAnmInitEvalState();
    EXPECT_EQ(oxAnmEvalState.values[1], -1.0f);  // the library's own default
    // Starting from a reset pool keeps poses held elsewhere out of the count below.
    oxAnmResetPosePool();
    oxAnmPose* held = oxAnmAllocPose(4, nullptr);
    ASSERT_NE(held, nullptr);
    const uint32_t freeWhileHeld = oxAnmCountFreePoses();
    // Init takes back the held pose as well, so the pointer must not be used after this.
    g_AnimationManager.Init(16);
    EXPECT_EQ(oxAnmCountFreePoses(), freeWhileHeld + 1);
    EXPECT_EQ(oxAnmEvalState.values[0], -5.0f);
    EXPECT_EQ(oxAnmEvalState.values[1], 0.0f);
    EXPECT_EQ(oxAnmEvalState.values[2], -1.0f);
    oxAnmEvalState.values[2] = 0.4f;  // a behaviour's own transition for one play
    ResetAnimTransitionOverride();
    EXPECT_EQ(oxAnmEvalState.values[0], -5.0f);
    EXPECT_EQ(oxAnmEvalState.values[1], 0.0f);
    EXPECT_EQ(oxAnmEvalState.values[2], -1.0f);
}

}  // namespace
