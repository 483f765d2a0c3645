// Transition players on a one-bone skeleton whose clips move the bone along x by their own time (clip A)
// or by 10 + their time (clip B), so that the bone's x tells which clip was sampled where. Requests play
// the clips through the Play2 macro.
#include "engine/anim/graph/anm_transition_player.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/anim/anm_player.h"
#include "engine/anim/clip/anm_animation.h"
#include "tests/engine/anim/anm_builders.h"

namespace {

using zorva::test::AlignedBlock;
using zorva::test::AnimationWriter;

AlignedBlock OffsetClip(float length, float offset) {
    AnimationWriter a(length, length);
    a.BeginChannel(kAnmChannelTranslation, 1);
    zorva::test::VectorTrack(a.w, length, {0, length}, {{offset, 0, 0, 0}, {offset + length, 0, 0, 0}});
    a.EndChannel();
    return a.Block();
}

class TransitionPlayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        oxAnmResetPosePool();
        oxAnmInitEvalState();
        oxAnmSetCurrentSkeleton(skeleton_.data());
        pose_ = oxAnmAllocPose(1, oxAnmEvalState.bindTable);
        oxAnmEvalState.pose = pose_;
        player_.Reset();
    }
    void TearDown() override {
        oxAnmEvalState.pose = nullptr;
        oxAnmEvalState.reference = nullptr;
        oxAnmFreePose(pose_);
        EXPECT_EQ(oxAnmCountFreePoses(), kAnmPosePoolSize);
    }
    oxAnmPlayRequest Request(int32_t id, const AlignedBlock& clip, uint32_t flags = kAnmMacroLoop) {
        oxAnmPlayRequest r;
        r.animationId = id;
        r.macroType = kAnmMacroPlay2;
        r.macroData = clip.data();
        r.macroFlags = flags;
        return r;
    }
    // One update into an unset pose; the bone's x.
    float Update(float seconds) {
        oxAnmPoseReset(*pose_, 1);
        player_.Update(seconds);
        return pose_->bones[0].translation.x;
    }

    AlignedBlock skeleton_ = zorva::test::MakeSkeleton({{-1, 1, oxAnmTransform{}}});
    AlignedBlock a_ = OffsetClip(2.0f, 0.0f);
    AlignedBlock b_ = OffsetClip(1.0f, 10.0f);
    AlignedBlock c_ = OffsetClip(1.0f, 20.0f);
    oxAnmPose* pose_ = nullptr;
    oxAnmTransitionPlayer player_;
};

TEST_F(TransitionPlayerTest, ASpeedScalesEveryStep) {
    player_.speed = 0.5f;
    player_.Play(Request(1, a_));
    EXPECT_EQ(player_.state, oxAnmTransitionPlayer::kPlaying);
    EXPECT_NEAR(Update(0.1f), 0.05f, 1e-5f);
    EXPECT_NEAR(player_.currentInstance.time, 0.05f, 1e-6f);
    EXPECT_NEAR(player_.currentTime, 0.05f, 1e-6f);
}

// A request of what plays drops a change that has not started (here one waiting for the end); during a
// fade a repeated request of the fade's target changes nothing.
TEST_F(TransitionPlayerTest, RepeatingTheCurrentRequestCancelsAPendingChange) {
    const oxAnmTransitionEntry wait[] = {{2, kAnmTransWaitForEnd, 0.0f, 0.5f}};
    oxAnmPlayRequest first = Request(1, a_, 0);
    first.transitionCount = 1;
    first.transitions = wait;
    player_.Play(first);
    player_.Play(Request(2, b_));
    EXPECT_EQ(player_.pending.animationId, 2);
    Update(0.5f);
    EXPECT_EQ(player_.state, oxAnmTransitionPlayer::kPlaying);  // waiting for the end of A
    player_.Play(first);
    EXPECT_EQ(player_.pending.animationId, -1);
    Update(2.0f);
    EXPECT_EQ(player_.state, oxAnmTransitionPlayer::kPlaying);
    EXPECT_EQ(player_.current.animationId, 1);
    EXPECT_TRUE(player_.events & oxAnmTransitionPlayer::kEventEnded);
}

// With A = -4 the current animation plays to its end, then the fade starts.
TEST_F(TransitionPlayerTest, WaitingForTheEndFadesOnlyOnceTheCurrentAnimationHasEnded) {
    const oxAnmTransitionEntry wait[] = {{-2, kAnmTransWaitForEnd, 0.0f, 0.5f}};
    oxAnmPlayRequest first = Request(1, b_, 0);  // once, 1 s
    first.transitionCount = 1;
    first.transitions = wait;
    player_.Play(first);
    player_.Play(Request(2, a_));
    EXPECT_NEAR(Update(0.5f), 10.5f, 1e-4f);
    EXPECT_EQ(player_.state, oxAnmTransitionPlayer::kPlaying);
    Update(0.6f);  // B ends: the fade starts
    EXPECT_EQ(player_.state, oxAnmTransitionPlayer::kInTransition);
    // Halfway through the 0.5-s fade, A held at its end (11) and B at its start (0) mix by a quarter.
    EXPECT_NEAR(Update(0.25f), 11.0f * 0.5f, 1e-3f);
    Update(0.3f);
    EXPECT_EQ(player_.state, oxAnmTransitionPlayer::kPlaying);
    EXPECT_EQ(player_.current.animationId, 2);
}

// Without an entry the default player's values (-5, -1, -1) apply: the fade lasts the new animation's
// duration, starts from the pose last shown and converges on the new animation incrementally.
TEST_F(TransitionPlayerTest, TheDefaultTransitionLastsTheNewAnimationAndConverges) {
    oxAnmTransform shown[1];
    shown[0].translation = {100, 0, 0, 0};
    oxAnmEvalState.reference = shown;
    player_.Play(Request(1, a_));
    Update(0.1f);
    player_.Play(Request(2, b_));
    EXPECT_EQ(player_.a, -5.0f);
    EXPECT_EQ(player_.b, -1.0f);
    EXPECT_EQ(player_.c, -1.0f);
    float previous = 100;
    for (int frame = 0; frame < 4; ++frame) {
        const float x = Update(0.2f);
        EXPECT_EQ(player_.state, oxAnmTransitionPlayer::kInTransition) << frame;
        EXPECT_NEAR(player_.transitionDuration, 1.0f, 1e-6f);
        EXPECT_LT(x, previous) << frame;  // moving from the shown pose toward B
        EXPECT_GT(x, 10.0f) << frame;
        shown[0].translation.x = previous = x;  // the host shows what was written
    }
    Update(0.25f);
    EXPECT_EQ(player_.state, oxAnmTransitionPlayer::kPlaying);
    EXPECT_EQ(player_.current.animationId, 2);
}

// A third request during a fade cuts it: the fade's target becomes current where it stands, and the fade
// to the third starts from a snapshot of the pose shown (A = -6); without one it ends at once.
TEST_F(TransitionPlayerTest, AThirdRequestDuringAFadeCutsItAndFadesFromASnapshot) {
    const oxAnmTransitionEntry entries[] = {{-2, kAnmTransKeepRunning, kAnmTransKeepRunning, 1.0f}};
    oxAnmPlayRequest first = Request(1, a_);
    first.transitionCount = 1;
    first.transitions = entries;
    oxAnmTransform shown[1];
    oxAnmEvalState.reference = shown;
    player_.Play(first);
    player_.Play(Request(2, b_));
    Update(0.1f);
    Update(0.3f);
    EXPECT_EQ(player_.state, oxAnmTransitionPlayer::kInTransition);
    const float targetTime = player_.nextInstance.time;
    EXPECT_NEAR(targetTime, 0.4f, 1e-5f);  // the fade began in the frame of the request
    player_.Play(Request(2, b_));          // the fade's own target: nothing changes
    EXPECT_EQ(player_.current.animationId, 1);
    player_.Play(Request(3, c_));
    EXPECT_EQ(player_.state, oxAnmTransitionPlayer::kInTransition);
    EXPECT_EQ(player_.current.animationId, 2);
    EXPECT_NEAR(player_.currentInstance.time, targetTime, 1e-6f);
    EXPECT_EQ(player_.pending.animationId, 3);
    EXPECT_EQ(player_.a, kAnmTransFromSnapshot);
    // The snapshot is what the reference transforms hold.
    shown[0].translation.x = 50;
    EXPECT_GT(Update(0.01f), 40.0f);
    // Without reference transforms a snapshot fade ends at once.
    oxAnmEvalState.reference = nullptr;
    player_.Play(Request(1, a_));
    EXPECT_EQ(player_.current.animationId, 3);
    Update(0.1f);
    EXPECT_EQ(player_.state, oxAnmTransitionPlayer::kPlaying);
    EXPECT_EQ(player_.current.animationId, 1);
}

TEST_F(TransitionPlayerTest, ListsPlayOnTheKeyedLayerAndCombine) {
    oxAnmTransitionPlayer second;
    player_.key = 0;
    player_.nextPlayer = &second;
    second.key = 5;
    oxAnmResetAll(&player_);
    second.combineMode = 3;
    second.combineWeight = 0.5f;
    oxAnmPlayRequest first = Request(1, a_);
    oxAnmPlayRequest other = Request(1, b_);
    other.layerKey = 5;
    oxAnmPlayOnLayer(&player_, first);
    oxAnmPlayOnLayer(&player_, other);
    other.layerKey = 9;  // no such layer: nothing
    oxAnmPlayOnLayer(&player_, other);
    EXPECT_EQ(player_.state, oxAnmTransitionPlayer::kPlaying);
    EXPECT_EQ(second.state, oxAnmTransitionPlayer::kPlaying);
    oxAnmPoseReset(*pose_, 1);
    oxAnmUpdateAll(&player_, 0.5f);
    // The first writes 0.5; the second blends 10.5 in at 0.5.
    EXPECT_NEAR(pose_->bones[0].translation.x, 5.5f, 1e-4f);
    // Level 1: every channel of level below 65535 is skipped.
    player_.level = 1.0f;
    player_.Update(0.0f);
    EXPECT_EQ(oxAnmEvalState.startLevel, 65535u);
}

}  // namespace
