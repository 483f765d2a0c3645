// The animation player on a two-bone skeleton whose clips move the root bone along x by their own time
// (clip A) or by 10 + their time (clip B): direct plays into the frame memory, layer fades and blend modes,
// stopping, time and phase setting, the graph-mode walks over a layer's commands, hidden bones at the end
// of the frame, and the limits (frame memory, skeleton size, variable pool).
#include "game/characters/animation/player/anim_player.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "engine/anim/anm_player.h"
#include "engine/anim/clip/anm_animation.h"
#include "engine/anim/graph/anm_graph_resource.h"
#include "engine/platform/memory/memlib.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/hashes.h"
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

oxAnmTransform At(float x, float y) {
    oxAnmTransform t;
    t.translation = {x, y, 0, 0};
    return t;
}

class AnimPlayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(g_MemoryLib.Init());
        g_AnimationManager.Init(64);
        oxAnmResetPosePool();
        oxAnmInitEvalState();
        HiddenBonePool().Init(64);
        refA.ids[0] = 1001;
        refA.animation = a.data();
        refB.ids[0] = 1002;
        refB.animation = b.data();
        refAdd.ids[0] = 1003;
        refAdd.animation = b.data();
        refAdd.anmFlags = kAnmFlagAdditive;
        player.Init(skeleton.data(), nullptr, 4, nullptr);
    }
    void TearDown() override {
        player.root.count = 0;  // commands a test put there by hand are no factory's
        player.graph = nullptr;
        player.Clear();
        HiddenBonePool().Term();
        g_AnimationManager.Term();
        EXPECT_TRUE(g_MemoryLib.Term());
    }
    void Frame(float dt) {
        g_AnimationManager.SwapBuffers();
        player.UpdatePlayer(skeleton.data(), dt, nullptr);
    }

    AlignedBlock skeleton = zorva::test::MakeSkeleton({{-1, 1, At(0, 0)}, {0, 2, At(0, 1)}});
    AlignedBlock a = OffsetClip(2.0f, 0.0f);
    AlignedBlock b = OffsetClip(1.0f, 10.0f);
    CAnimRef refA, refB, refAdd;
    CAnimPlayer player;
};

TEST_F(AnimPlayerTest, ADirectPlayOnLayerZeroPosesTheBonesInTheFrameMemory) {
    EXPECT_EQ(player.kind, static_cast<uint32_t>(kAnimPlayer));
    player.PlayLayerAnim(&refA, 0, nullptr);
    const uint32_t freeBefore = oxAnmCountFreePoses();
    Frame(0.5f);
    Frame(0.25f);
    EXPECT_EQ(oxAnmCountFreePoses(), freeBefore);
    ASSERT_NE(player.matrices, nullptr);
    ASSERT_EQ(player.pose, player.matrices);
    EXPECT_NEAR(player.matrices[0].r[3].x, 0.75f, 1e-5f);
    // The child keeps its rest offset one above the moved root.
    EXPECT_NEAR(player.matrices[1].r[3].x, 0.75f, 1e-5f);
    EXPECT_NEAR(player.matrices[1].r[3].y, 1.0f, 1e-5f);
    EXPECT_NEAR(player.GetLayerTime(0), 0.75f, 1e-5f);
    EXPECT_NEAR(player.GetLayerLength(0), 2.0f, 1e-6f);
    EXPECT_NEAR(player.GetLayerPhase(0), 0.375f, 1e-5f);
    EXPECT_NEAR(player.phases[0], 0.25f, 1e-5f);  // before the frame's evaluation
    EXPECT_NEAR(player.layer0Clock, 0.75f, 1e-5f);
    EXPECT_FALSE(player.IsLayerFinishing(0, 0.0f));
    EXPECT_TRUE(player.IsLayerFinishing(0, 1.25f));
    ASSERT_NE(player.localTransforms, nullptr);
    EXPECT_NEAR(player.localTransforms[0].translation.x, 0.75f, 1e-5f);
}

TEST_F(AnimPlayerTest, TheSpeedFactorScalesTheFrameAndLayerSpeedTheLayer) {
    player.PlayLayerAnim(&refA, 0, nullptr);
    player.speedFactor = 0.5f;
    Frame(0.5f);
    EXPECT_NEAR(player.GetLayerTime(0), 0.25f, 1e-5f);
    player.SetLayerSpeed(2.0f, 0);
    Frame(0.5f);
    EXPECT_NEAR(player.GetLayerTime(0), 0.75f, 1e-5f);
}

// A held direct layer stands still, its phase set from outside; a second hold does not stack, and one release
// gives it its clock back at speed 1, whatever speed it had before the hold.
TEST_F(AnimPlayerTest, AHeldLayerStandsStillUntilReleasedAtSpeedOne) {
    player.PlayLayerAnim(&refA, 0, nullptr);
    player.SetLayerSpeed(2.0f, 0);
    Frame(0.25f);
    EXPECT_NEAR(player.GetLayerTime(0), 0.5f, 1e-5f);
    player.HoldLayer(0);
    player.HoldLayer(0);
    EXPECT_TRUE(player.layers[0].flags & kAnimLayerHold);
    Frame(0.5f);
    EXPECT_NEAR(player.GetLayerTime(0), 0.5f, 1e-5f) << "held";
    player.SetLayerPhase(0, 0.75f);
    Frame(0.5f);
    EXPECT_NEAR(player.GetLayerPhase(0), 0.75f, 1e-5f) << "the phase set stays";
    player.ReleaseLayer(0);
    EXPECT_FALSE(player.layers[0].flags & kAnimLayerHold);
    Frame(0.25f);
    EXPECT_NEAR(player.GetLayerTime(0), 1.75f, 1e-5f) << "runs again at speed 1";
    // Releasing a layer that is not held leaves its speed alone.
    player.SetLayerSpeed(0.5f, 0);
    player.ReleaseLayer(0);
    Frame(0.1f);
    EXPECT_NEAR(player.GetLayerTime(0), 1.8f, 1e-5f);
    // A hold asked of a layer already held leaves the speed it was given since.
    player.HoldLayer(0);
    player.SetLayerSpeed(0.5f, 0);
    player.HoldLayer(0);
    Frame(0.1f);
    EXPECT_NEAR(player.GetLayerTime(0), 1.85f, 1e-5f);
    player.HoldLayer(-1);
    player.HoldLayer(player.layerCount);
}

TEST_F(AnimPlayerTest, PlayingTheSameReferenceTwiceRestartsNothing) {
    player.layers[1].blendInTime = 1.0f;
    player.PlayLayerAnim(&refA, 1, nullptr);
    Frame(0.25f);
    const float weight = player.states[1].combineWeight;
    const float time = player.GetLayerTime(1);
    EXPECT_NEAR(weight, 0.25f, 1e-5f);
    player.PlayLayerAnim(&refA, 1, nullptr);
    EXPECT_EQ(player.states[1].combineWeight, weight);
    EXPECT_EQ(player.GetLayerTime(1), time);
    EXPECT_EQ(player.layers[1].fade.state, static_cast<uint32_t>(CFadeState::kFadingIn));
}

TEST_F(AnimPlayerTest, TheReferencesAdditiveFlagChoosesBlendModeFourElseOne) {
    struct Case {
        const CAnimRef* ref;
        int32_t mode;
    };
    for (const Case& c : {Case{&refA, 1}, Case{&refAdd, 4}}) {
        player.StopLayer(2);
        player.PlayLayerAnim(c.ref, 2, nullptr);
        EXPECT_EQ(player.layers[2].blendMode, c.mode);
        EXPECT_EQ(player.states[2].combineMode, static_cast<uint32_t>(c.mode));  // on at once without a time
        EXPECT_EQ(player.states[2].combineWeight, 1.0f);
        EXPECT_NE(player.layers[2].flags & kAnimLayerChanged, 0u);
    }
}

TEST_F(AnimPlayerTest, AModeChangeFadesOutThenInOverTheSameDuration) {
    player.PlayLayerAnim(&refA, 1, nullptr);
    ASSERT_EQ(player.states[1].combineMode, 1u);
    player.layers[1].blendOutTime = 0.5f;
    player.PlayLayerAnim(&refAdd, 1, nullptr);
    EXPECT_EQ(player.layers[1].pendingBlendMode, 4);
    struct Step {
        float weight;
        uint32_t mode;
    };
    // Fading out a normal layer blends at the weight (mode 3); the additive one fades in over 1 / rate.
    const Step steps[] = {{0.5f, 3}, {0.0f, 4}, {0.5f, 4}, {1.0f, 4}};
    for (const Step& s : steps) {
        player.UpdateLayerFade(1, 0.25f);
        EXPECT_NEAR(player.states[1].combineWeight, s.weight, 1e-5f);
        EXPECT_EQ(player.states[1].combineMode, s.mode);
    }
    EXPECT_EQ(player.layers[1].blendMode, 4);
    EXPECT_EQ(player.layers[1].pendingBlendMode, 0);
}

TEST_F(AnimPlayerTest, NoAnimationFadesALayerOutAndStopsItThere) {
    player.PlayLayerAnim(&refA, 3, nullptr);
    player.layers[3].blendOutTime = 0.5f;
    player.PlayLayerAnim(nullptr, 3, nullptr);
    player.UpdateLayerFade(3, 0.25f);
    EXPECT_NEAR(player.states[3].combineWeight, 0.5f, 1e-5f);
    player.UpdateLayerFade(3, 0.25f);
    EXPECT_EQ(player.states[3].state, static_cast<uint32_t>(oxAnmTransitionPlayer::kIdle));
    EXPECT_EQ(player.layers[3].commandId, 300);
    EXPECT_EQ(player.layers[3].currentId, kAnimNoId);
    EXPECT_EQ(player.layers[3].blendMode, 0);
}

TEST_F(AnimPlayerTest, StoppingALayerResetsItsStateAndRecord) {
    player.layers[3].commandId = 399;
    player.layers[3].blendInTime = 0.3f;
    player.PlayLayerAnim(&refA, 3, nullptr);
    player.StopLayer(3);
    EXPECT_EQ(player.layers[3].commandId, 300);
    EXPECT_EQ(player.layers[3].current, nullptr);
    EXPECT_EQ(player.layers[3].blendInTime, 0.0f);
    EXPECT_EQ(player.layers[3].fade.rate, 1.0f);
    EXPECT_EQ(player.states[3].combineWeight, 1.0f);
    EXPECT_EQ(player.states[3].combineMode, 0u);
    EXPECT_EQ(player.states[3].speed, 1.0f);
    EXPECT_EQ(player.GetRequestedId(3), kAnimNoId);
}

TEST_F(AnimPlayerTest, TimesAndPhasesPlaceTheDirectLayer) {
    player.PlayLayerAnim(&refA, 0, nullptr);
    player.SetLayerTime(0, 1.5f);
    EXPECT_NEAR(player.GetLayerTime(0), 1.5f, 1e-6f);
    EXPECT_NEAR(player.layer0Clock, 1.5f, 1e-6f);
    player.SetLayerPhase(0, 0.25f);
    EXPECT_NEAR(player.GetLayerTime(0), 0.5f, 1e-6f);
    player.SetLayerPhase(0, -0.5f);  // clamped for a playing layer
    EXPECT_EQ(player.GetLayerTime(0), 0.0f);
    player.SetLayerTime(0, 5.0f);  // a looping clip wraps
    EXPECT_NEAR(player.GetLayerTime(0), 1.0f, 1e-5f);
    // A layer that does not play its current animation takes no time.
    player.SetLayerTime(1, 0.5f);
    EXPECT_EQ(player.GetLayerTime(1), 0.0f);
}

// Layer 0 placed at a time starts its root there: the animation's root channel at that time, moved by
// the root reference for a root-motion reference; an animation without a root channel starts it at the
// identity, not valid.
TEST_F(AnimPlayerTest, SettingLayerZerosTimeStartsTheRootFromTheAnimationsRootAtThatTime) {
    AnimationWriter w(2.0f, 2.0f);
    w.BeginChannel(static_cast<uint16_t>(kAnmChannelRoot) | static_cast<uint16_t>(kAnmChannelTranslation), 0);
    zorva::test::VectorTrack(w.w, 2.0f, {0, 2}, {{0, 0, 0, 0}, {4, 0, 0, 0}});
    w.EndChannel();
    const AlignedBlock rooted = w.Block();
    struct Case {
        uint32_t anmFlags;
        float z;
    };
    for (const Case c : {Case{0, 0.0f}, Case{kAnmFlagRootMotion, 10.0f}}) {
        CAnimRef walk;
        walk.ids[0] = 1004;
        walk.animation = rooted.data();
        walk.anmFlags = c.anmFlags;
        player.PlayLayerAnim(&walk, 0, nullptr);
        player.rootReference = Mat44SetTranslation({0, 0, 10, 1});
        player.SetLayerTime(0, 0.5f);
        EXPECT_NE(player.flags & kAnimPlayerRootMotionValid, 0u) << c.anmFlags;
        EXPECT_NEAR(player.previousRoot.r[3].x, 1.0f, 1e-5f) << c.anmFlags;
        EXPECT_NEAR(player.previousRoot.r[3].z, c.z, 1e-5f) << c.anmFlags;
        EXPECT_NEAR(player.currentRoot.r[3].x, 1.0f, 1e-5f) << c.anmFlags;
        EXPECT_NEAR(player.currentRoot.r[3].z, c.z, 1e-5f) << c.anmFlags;
        player.StopLayer(0);
    }
    player.PlayLayerAnim(&refA, 0, nullptr);
    player.SetLayerTime(0, 0.5f);
    EXPECT_EQ(player.flags & kAnimPlayerRootMotionValid, 0u);
    EXPECT_EQ(player.previousRoot.r[3].x, 0.0f);
    EXPECT_EQ(player.currentRoot.r[3].z, 0.0f);
}

TEST_F(AnimPlayerTest, ASynchronisedLayerZeroTakesTheClockItKeeps) {
    CAnimRef once = refB;
    once.anmFlags = kAnmFlagOnce | kAnmFlagSynchronised;
    player.PlayLayerAnim(&once, 0, nullptr);
    Frame(1.5f);  // ends after its 1 s
    ASSERT_TRUE(player.IsLayerFinishing(0, 0.0f));
    player.layer0Clock = 2.25f;
    Frame(0.0f);
    // fmod(2.25, 1) = 0.25: the layer and the clock take the same time.
    EXPECT_NEAR(player.GetLayerTime(0), 0.25f, 1e-5f);
    EXPECT_NEAR(player.layer0Clock, 0.25f, 1e-5f);
}

TEST_F(AnimPlayerTest, GraphModeWalksTheLayersCommands) {
    oxAnmGraphResource unbound;
    player.graph = &unbound;  // the layers without the direct flag are in graph mode
    oxAnmCmdMixTrans fade;
    fade.key = 3;
    fade.duration = 2.0f;
    fade.elapsed = 0.5f;
    player.root.commands[0] = &fade;
    player.root.count = 1;
    player.SetLayerPhase(3, -0.25f);
    EXPECT_NEAR(fade.pendingOffset, 2.0f * 0.75f - 0.5f, 1e-6f);
    EXPECT_TRUE(player.IsLayerBusy(3));
    EXPECT_FALSE(player.IsLayerBusy(2));
    EXPECT_NEAR(player.GetTransitionDuration(3), 2.0f, 1e-6f);
    // A direct layer that is busy is skipped by the sweep while the player holds a graph.
    player.layers[1].flags |= kAnimLayerDirect;
    player.layers[1].current = &refA;
    EXPECT_TRUE(player.IsLayerBusy(1));
    fade.key = 0;
    EXPECT_TRUE(player.IsLayerBusy(-2));
    fade.key = 3;
    player.layers[3].flags |= kAnimLayerDirect;  // its fade is no longer looked at
    EXPECT_FALSE(player.IsLayerBusy(-2));
    // A layer none of whose commands answers the play mode counts as looping; a fade of no duration as
    // no progress.
    EXPECT_TRUE(player.IsLayerLooping(2));
    fade.key = 0;
    fade.duration = 0.0f;
    EXPECT_EQ(player.GetTransitionProgress(), 0.0f);
    player.graph = nullptr;
    EXPECT_TRUE(player.IsLayerBusy(-2));
}

TEST_F(AnimPlayerTest, AFinishingLayerIsOneWhoseAnimationEndedOrReachesItsEndWithinTheLookAhead) {
    CAnimRef once = refB;
    once.anmFlags = kAnmFlagOnce;
    player.PlayLayerAnim(&once, 0, nullptr);
    Frame(0.5f);
    EXPECT_FALSE(player.IsLayerFinishing(0, 0.0f));
    EXPECT_FALSE(player.IsLayerFinishing(0, 0.25f));
    EXPECT_TRUE(player.IsLayerFinishing(0, 0.5f));
    EXPECT_FALSE(player.IsLayerLooping(0));
    Frame(0.75f);
    EXPECT_TRUE(player.IsLayerFinishing(0, 0.0f));
    // A looping clip that wrapped is not finishing: its time is back inside it.
    player.StopLayer(0);
    player.PlayLayerAnim(&refA, 0, nullptr);
    Frame(2.25f);
    EXPECT_NEAR(player.GetLayerTime(0), 0.25f, 1e-5f);
    EXPECT_FALSE(player.IsLayerFinishing(0, 0.0f));
    EXPECT_TRUE(player.IsLayerLooping(0));
}

TEST_F(AnimPlayerTest, APlayerGivesItsVariablesAndHiddenBonesBackWhenItEnds) {
    const uint32_t varsBefore = g_AnimationManager.VarsInUse();
    {
        CAnimPlayer scoped;
        scoped.Init(skeleton.data(), nullptr, 1, nullptr);
        scoped.QueueLayerRequest("$Main", 1, 0);
        scoped.frameList.SetFloat("Speed", 0.5f);
        scoped.hiddenBones.Add(scoped.skeleton, 2);
        EXPECT_EQ(g_AnimationManager.VarsInUse(), varsBefore + 2);
        EXPECT_EQ(HiddenBonePool().InUse(), 1u);
    }
    EXPECT_EQ(g_AnimationManager.VarsInUse(), varsBefore);
    EXPECT_EQ(HiddenBonePool().InUse(), 0u);
}

TEST_F(AnimPlayerTest, HiddenBonesCollapseAtTheEndOfTheFrame) {
    player.PlayLayerAnim(&refA, 0, nullptr);
    player.hiddenBones.Add(player.skeleton, 2);
    Frame(0.5f);
    Mat44* m = player.matrices;
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR(m[1].r[3].y, 1.0f, 1e-5f);
    player.FinishPose();
    EXPECT_EQ(player.matrices, nullptr);
    EXPECT_EQ(m[1].r[0].x, 0.0f);
    EXPECT_NEAR(m[1].r[3].x, 0.5f, 1e-5f);
    EXPECT_EQ(m[1].r[3].y, 0.0f);
    player.Clear();
    EXPECT_EQ(HiddenBonePool().InUse(), 0u);
}

TEST_F(AnimPlayerTest, AFrameWithoutMemoryGivesNoPoseAndTheNextOneDoes) {
    g_AnimationManager.Init(1);
    player.PlayLayerAnim(&refA, 0, nullptr);
    Frame(0.5f);
    EXPECT_EQ(player.matrices, nullptr);
    EXPECT_EQ(player.pose, nullptr);
    EXPECT_EQ(player.framesWithoutMemory, 1u);
    // Nor does it take transforms: the frame's two transforms stay for a player that fits.
    EXPECT_EQ(player.localTransforms, nullptr);
    EXPECT_NE(g_AnimationManager.TakeMatrices(1), nullptr);
    EXPECT_NE(g_AnimationManager.TakeTransforms(2), nullptr);
    g_AnimationManager.Init(64);
    Frame(0.5f);
    EXPECT_NE(player.matrices, nullptr);
    EXPECT_EQ(player.framesWithoutMemory, 1u);
}

TEST_F(AnimPlayerTest, ASkeletonOfMoreThan255BonesIsRefused) {
    std::vector<zorva::test::BoneSpec> bones;
    for (uint32_t i = 0; i < 256; ++i)
        bones.push_back({static_cast<int32_t>(i) - 1, i + 1, oxAnmTransform{}});
    AlignedBlock big = zorva::test::MakeSkeleton(bones);
    player.SetSkeleton(big.data());
    EXPECT_EQ(player.skeleton, nullptr);
    player.SetSkeleton(skeleton.data());
    EXPECT_EQ(player.skeleton, skeleton.data());
}

TEST_F(AnimPlayerTest, ALayerRequestMarksItsVariableAndAFullPoolLosesIt) {
    CAnimVar* record = player.QueueLayerRequest("$Main", 5, 1);
    ASSERT_NE(record, nullptr);
    EXPECT_NE(record->flags & kAnimVarRequested, 0u);
    EXPECT_EQ(record->current.type, static_cast<uint32_t>(kAnmVar64));
    std::vector<CAnimVar*> taken;
    while (CAnimVar* r = CAnimVarList::Take())
        taken.push_back(r);
    EXPECT_EQ(player.QueueLayerRequest("$Other", 1, 0), nullptr);
    for (CAnimVar* r : taken)
        g_AnimationManager.GiveBackVar(r);
}

TEST_F(AnimPlayerTest, ResetStopsEveryLayerAndKeepsFeedingThePreviousFrame) {
    player.PlayLayerAnim(&refA, 0, nullptr);
    player.PlayLayerAnim(&refB, 2, nullptr);
    player.speedFactor = 3.0f;
    player.Reset();
    EXPECT_EQ(player.flags, static_cast<uint32_t>(kAnimPlayerFeedPrevious));
    EXPECT_EQ(player.speedFactor, 1.0f);
    EXPECT_EQ(player.layers[2].commandId, 200);
    EXPECT_EQ(player.states[0].state, static_cast<uint32_t>(oxAnmTransitionPlayer::kIdle));
    EXPECT_EQ(player.LayerCount(), 4u);
    EXPECT_EQ(player.states[3].nextPlayer, nullptr);
    EXPECT_EQ(player.states[2].nextPlayer, &player.states[3]);
}

// An actor running an "ADYN" behaviour that lists clip B under id 1002. Clip A's markers name B at 0.6 and
// a third clip C at 0.2. The first phase at which the layer is reported done.
class AnimDoneTest : public AnimPlayerTest {
  protected:
    void SetUp() override {
        AnimPlayerTest::SetUp();
        markers[0] = {c.data(), 0.2f, 0};  // another clip: not the requested one
        markers[1] = {b.data(), 0.6f, 0};
        markers[2] = {b.data(), 0.1f, 0};  // only the first entry naming it counts
        refA.markers = markers;
        refA.markerCount = 3;
        actor.classDesc = &CActorEntity::s_ClassDesc;
        behavior.classDesc = &CAnimGraphComponent::s_ClassDesc;
        behavior.owner = &actor;
        refB.ids[1] = 0;  // id 1002
        behavior.anims = {1, &refB};
        actor.runningBehavior = &behavior;
    }
    void TearDown() override {
        actor.runningBehavior = nullptr;
        AnimPlayerTest::TearDown();
    }
    // Plays A on layer 0 and steps 0.05 s frames until the layer is done: the phase then, or -1.
    float DonePhase(const std::function<void()>& request, float step = 0.05f) {
        player.StopLayer(0);
        player.PlayLayerAnim(&refA, 0, nullptr);
        request();
        for (int frame = 0; frame < 60; ++frame) {
            Frame(step);
            if (player.IsLayerAnimDone(0, &actor)) return player.GetLayerPhase(0);
        }
        return -1.0f;
    }

    AlignedBlock c = OffsetClip(1.5f, 5.0f);
    CAnimMarker markers[3];
    CActorEntity actor;
    CAnimGraphComponent behavior;
    CAnimRef refOther;
};

TEST_F(AnimDoneTest, ALayerMayLeaveItsAnimationAtTheMarkerOfTheRequestedOne) {
    // Requested by id through the innermost actor behaviour, or as the pending reference.
    EXPECT_NEAR(DonePhase([&] { player.SetNextRequest(0, 1002); }), 0.6f, 0.026f);
    EXPECT_NEAR(DonePhase([&] { player.layers[0].pending = &refB; }), 0.6f, 0.026f);
    // The innermost running behaviour counts: an actor sub-behaviour's list is searched first.
    CAnimGraphComponent sub;
    sub.classDesc = &CAnimGraphComponent::s_ClassDesc;
    sub.owner = &actor;
    refOther.ids[0] = 1002;
    refOther.ids[1] = 0;
    refOther.animation = c.data();
    sub.anims = {1, &refOther};
    behavior.subBehavior = &sub;
    EXPECT_NEAR(DonePhase([&] { player.SetNextRequest(0, 1002); }), 0.2f, 0.026f);
    behavior.subBehavior = nullptr;
    // The marker's phase itself is reached (steps of a quarter second meet phase 0.5 exactly), and a
    // marker at 0 allows leaving at once.
    markers[1].time = 0.5f;
    EXPECT_EQ(DonePhase([&] { player.SetNextRequest(0, 1002); }, 0.25f), 0.5f);
    markers[1].time = 0.0f;
    EXPECT_EQ(DonePhase([&] { player.SetNextRequest(0, 1002); }, 0.25f), 0.125f);
}

TEST_F(AnimDoneTest, WithoutAUsableMarkerTheLayerIsDoneWhenItFinishes) {
    refA.anmFlags = kAnmFlagOnce;  // finishes at its end instead of looping
    const struct {
        const char* what;
        std::function<void()> arrange;
        float phase;
    } cases[] = {
        {"no request", [] {}, -1.0f},
        {"an id no list holds", [&] { player.SetNextRequest(0, 1009); }, 1.0f},
        {"a marker that never allows it",
         [&] {
             markers[1].time = -1.0f;
             player.SetNextRequest(0, 1002);
         },
         1.0f},
        {"a behaviour of another family",
         [&] {
             static CBehaviorClassDesc plain = {.code = MakeClassCode("TPLN")};
             static CBehavior other;
             other.classDesc = &plain;
             behavior.subBehavior = &other;
             player.SetNextRequest(0, 1002);
         },
         1.0f},
        {"no running behaviour",
         [&] {
             actor.runningBehavior = nullptr;
             player.SetNextRequest(0, 1002);
         },
         1.0f},
        {"the override holds no marker naming B",
         [&] {
             refA.markerOverrideCount = 1;
             refA.markerOverride = &markers[0];
             player.SetNextRequest(0, 1002);
         },
         1.0f},
    };
    for (const auto& c : cases) {
        markers[1].time = 0.6f;
        refA.markerOverrideCount = 0;
        behavior.subBehavior = nullptr;
        actor.runningBehavior = &behavior;
        EXPECT_NEAR(DonePhase(c.arrange), c.phase, 0.001f) << c.what;
    }
    behavior.subBehavior = nullptr;
    EXPECT_FALSE(player.IsLayerAnimDone(7, &actor));
    EXPECT_FALSE(player.IsLayerAnimDone(-1, &actor));
}

// Direct-mode windows: a layer reports the track time its phase crossed, over the state's length; an
// animation with several parameter values (a blend) reports over the reference's own length instead.
class WindowRecorder : public CTrackListener {
  public:
    void ClearAll() override {}
    void CloseKey(int32_t) override {}
    const CEventRecord* GetTrack(const void*) override { return nullptr; }
    void OnTrackWindow(const CEventRecord*, int32_t, float from, float to, float length, bool,
                       bool) override {
        windows.push_back({from, to, length});
    }
    void OnMessageEvent(int32_t, const char*, const uint8_t*, float) override {}
    void OnFxEvent(int32_t, void*, const uint8_t*, float) override {}
    void OnMorphEvent(const char*, const uint8_t*, float) override {}
    void OnSubtitleEvent(uint64_t, const uint8_t*, float) override {}
    void OnExtraEvent(CExtraTrackRange&, float) override {}
    struct Window {
        float from, to, length;
    };
    std::vector<Window> windows;
};

TEST_F(AnimPlayerTest, ABlendOfSeveralValuesReportsItsWindowOverTheReferencesLength) {
    static const int track = 0;
    for (const uint32_t valueCount : {0u, 1u, 2u}) {
        AlignedBlock clip = OffsetClip(2.0f, 0.0f);
        std::memcpy(clip.data() + 12, &valueCount, 4);  // only the count is read here
        CAnimRef ref;
        ref.ids[0] = 1004;
        ref.animation = clip.data();
        ref.track = &track;
        ref.length = 4.0f;
        player.StopLayer(0);
        player.PlayLayerAnim(&ref, 0, nullptr);
        Frame(0.5f);
        WindowRecorder recorder;
        Frame(0.5f);
        player.ReportTrackWindows(recorder);
        ASSERT_EQ(recorder.windows.size(), 1u) << valueCount;
        const float length = valueCount > 1 ? 4.0f : 2.0f;
        EXPECT_FLOAT_EQ(recorder.windows[0].length, length) << valueCount;
        EXPECT_NEAR(recorder.windows[0].from, 0.25f * length, 1e-5f) << valueCount;
        EXPECT_NEAR(recorder.windows[0].to, 0.5f * length, 1e-5f) << valueCount;
    }
    player.StopLayer(0);
}

}  // namespace
