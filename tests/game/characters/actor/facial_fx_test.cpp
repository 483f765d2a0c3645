// The facial component: levels of detail, cut-bone maps, the eyes under the eye watch, paths, moods,
// tracks and the weights of the face's render attachment.
#include "game/characters/actor/facial_fx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/render/scene/display/display.h"
#include "game/characters/animation/pose/anim_pose.h"
#include "game/core/config/game_config.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/hashes.h"
#include "tests/engine/anim/anm_builders.h"
#include "tools/content/data/xmb_tree.h"

namespace {

using zorva::test::AlignedBlock;
using zorva::test::BoneSpec;
using zorva::test::MakeSkeleton;

TEST(FaceLevel, DistanceViewAndBehindDecideTheLevel) {
    const float distances[] = {5.0f, 10.0f, 20.0f};
    struct Case {
        const char* what;
        int32_t forced;
        bool visible, inView, fullDetail;
        float distance, behindDot;
        int32_t level;
    } cases[] = {
        {"near, facing the camera", -1, true, true, false, 1.0f, -1.0f, 0},
        {"past the second distance", -1, true, true, false, 12.0f, -1.0f, 2},
        {"on the first distance exactly", -1, true, true, false, 5.0f, -1.0f, 1},
        {"past every distance", -1, true, true, false, 99.0f, -1.0f, 3},
        {"full detail ignores distance", -1, true, true, true, 99.0f, -1.0f, 0},
        {"from behind at level 3", -1, true, true, false, 99.0f, 0.9f, 5},
        {"from behind at level 0", -1, true, true, false, 1.0f, 0.9f, 2},
        {"from behind with full detail", -1, true, true, true, 99.0f, 0.9f, 2},
        {"on the behind limit is not behind", -1, true, true, false, 1.0f, 0.5f, 0},
        {"not visible", -1, false, true, false, 1.0f, -1.0f, 5},
        {"outside the view", -1, true, false, false, 1.0f, -1.0f, 5},
        {"forced 0 outside the view", 0, false, false, false, 99.0f, 0.9f, 0},
        {"forced 3", 3, true, true, false, 1.0f, -1.0f, 3},
    };
    for (const Case& c : cases) {
        CFaceLodInput in;
        in.forced = c.forced;
        in.visible = c.visible;
        in.inView = c.inView;
        in.fullDetail = c.fullDetail;
        in.distance = c.distance;
        in.lodDistances = distances;
        in.lodCount = 3;
        in.behindDot = c.behindDot;
        in.behindCosine = 0.5f;
        EXPECT_EQ(ComputeFaceLevel(in), c.level) << c.what;
    }
}

TEST(FaceLibrary, EachLevelCutsItsBonesThroughTheKitsAllocator) {
    StopFacialLibrary();
    const size_t before = facekit::LiveAllocations();
    StartFacialLibrary();
    StartFacialLibrary();  // once only
    EXPECT_EQ(facekit::LiveAllocations(), before + 4);
    const uint32_t expected[kFaceLevels] = {0, 27, 19, 14, 6};
    for (int32_t level = 0; level < kFaceLevels; ++level) {
        uint32_t count = 99;
        FaceCutBoneIds(level, &count);
        EXPECT_EQ(count, expected[level]) << level;
    }
    uint32_t count = 0;
    const uint32_t* two = FaceCutBoneIds(2, &count);
    EXPECT_EQ(two[0], static_cast<uint32_t>(HashName64("Eye_L")));
    StopFacialLibrary();
    EXPECT_EQ(facekit::LiveAllocations(), before);
    FaceCutBoneIds(1, &count);
    EXPECT_EQ(count, 0u);
}

// A face with four bones the skeleton has (an eye, a level-1 cheek, a level-4 lid and a bone no level cuts)
// and one it lacks, all moved by one node; a mood group and a "b" group with animation "c".
class FacialFxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        StartFacialLibrary();
        g_GameConfig.Debug.ForcedFacialFXAnim[0] = 0;
        pose.skeleton = skeleton.data();
        pose.localTransforms = local;
        pose.matrices = world;
        owner.animation = &pose;
        owner.skeletonBlock = skeleton.data();
        owner.display = &display;  // no sub-instance: the face's attachment is made and hung nowhere

        face.name = "Face";
        face.nodes = {{"Open", 0.0f, 1.0f, {}}, {"Anim_Nmap_Mouth_R", 0.0f, 1.0f, {{0, 0.5f}}}};
        for (const char* bone : {"Eye_L", "MarkerJoint_LMCH", "MarkerJoint_LLID", "Jaw", "Missing"}) {
            facekit::FxBone b;
            b.name = bone;
            b.translation = {10.0f, 20.0f, 30.0f};
            b.links.push_back({"Open", -1, {100.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.7071068f, 0.7071068f}, {}});
            face.bones.push_back(b);
        }
        face.BindLinks();
        face.groups.resize(3);
        face.groups[0].name = "MOODS";
        for (const char* mood : kFaceMoodNames)
            face.groups[0].own.push_back(Animation(mood, 2.0f, 0.0f));
        face.groups[1].name = "b";
        face.groups[1].own.push_back(Animation("c", 1.0f, 1.0f));
        face.groups[2].name = "a";
        face.groups[2].own.push_back(Animation("b", 1.0f, 1.0f));
        for (facekit::FxAnimGroup& group : face.groups)
            for (facekit::FxAnim& animation : group.own) {
                face.BindAnimation(animation);
                group.animations.push_back(&animation);
            }
        facial.InitWith(owner, &face);
        owner.facialFx = &facial;
    }
    void TearDown() override {
        facial.Term();
        owner.animation = nullptr;
        owner.display = nullptr;
        owner.facialFx = nullptr;
        pose.localTransforms = nullptr;
        pose.matrices = nullptr;
        StopFacialLibrary();
    }
    static AlignedBlock FaceSkeleton() {
        const char* names[] = {"Root", "Eye_L", "MarkerJoint_LMCH", "MarkerJoint_LLID", "Jaw"};
        std::vector<BoneSpec> bones;
        for (int32_t i = 0; i < 5; ++i)
            bones.push_back({i == 0 ? -1 : 0, static_cast<uint32_t>(HashName64(names[i])), oxAnmTransform{}});
        return MakeSkeleton(bones);
    }
    facekit::FxAnim Animation(const char* name, float duration, float open) {
        facekit::FxAnim a;
        a.name = name;
        a.duration = duration;
        a.curves.push_back({"Open", -1, {{0.0f, open}, {duration, open}}});
        return a;
    }
    std::vector<int32_t> Written() {
        std::vector<int32_t> w = facial.WrittenBones();
        std::sort(w.begin(), w.end());
        return w;
    }

    AlignedBlock skeleton = FaceSkeleton();
    oxAnmTransform local[5];
    Mat44 world[5];
    CAnimPose pose;
    oxGfxDisplayInstance display;
    CActorEntity owner;
    facekit::FxActor face;
    CFacialFx facial{&owner};
};

// Level 0 writes every mapped bone, level 1 drops the cheek, level 2 the eye too, level 4 the lid; the bone
// the skeleton lacks is never written.
TEST_F(FacialFxTest, LevelsCutTheirBonesAndTheMissingBoneIsNeverWritten) {
    EXPECT_EQ(facial.MappedBone(0, true, 4), -1);
    const std::vector<std::vector<int32_t>> expected = {{1, 2, 3, 4}, {1, 3, 4}, {3, 4}, {3, 4}, {4}};
    for (int32_t level = 0; level < kFaceLevels; ++level) {
        ASSERT_TRUE(facial.PlayFacialAnimByPath("b:c", 0.0f, 0.0f));
        facial.Step(owner, level, 0.1f, 1.0);
        EXPECT_EQ(Written(), expected[level]) << "level " << level;
    }
    facial.Step(owner, kFaceNotEvaluated, 0.1f, 1.0);
    EXPECT_TRUE(facial.WrittenBones().empty());
}

TEST_F(FacialFxTest, TheEyesAreLeftToAnActiveEyeWatch) {
    facial.SelectEyeBones(false);
    facial.Step(owner, 0, 0.1f, 1.0);
    EXPECT_EQ(Written(), (std::vector<int32_t>{2, 3, 4}));
    facial.SelectEyeBones(true);
    facial.Step(owner, 0, 0.1f, 1.0);
    EXPECT_EQ(Written(), (std::vector<int32_t>{1, 2, 3, 4}));
    // Reset brings the eyes back.
    facial.SelectEyeBones(false);
    facial.Reset();
    facial.Step(owner, 0, 0.1f, 1.0);
    EXPECT_EQ(Written(), (std::vector<int32_t>{1, 2, 3, 4}));
}

// A bone's pose: its reference plus the link scaled by the node's value, in the skeleton's space.
TEST_F(FacialFxTest, ABonePoseAddsItsLinksByTheNodeValueInTheSkeletonsSpace) {
    ASSERT_TRUE(facial.PlayFacialAnimByPath("b:c", 0.0f, 0.0f));
    facial.Step(owner, 0, 0.1f, 1.0);
    EXPECT_FLOAT_EQ(facial.NodeValue("Open"), 1.0f);
    const oxAnmTransform& jaw = local[4];
    EXPECT_NEAR(jaw.translation.x, -(10.0f + 100.0f) * 0.01f, 1e-6f);
    EXPECT_NEAR(jaw.translation.y, 0.2f, 1e-6f);
    EXPECT_NEAR(jaw.translation.z, 0.3f, 1e-6f);
    EXPECT_NEAR(jaw.rotation.z, 0.7071068f, 1e-5f);
    EXPECT_NEAR(jaw.rotation.w, 0.7071068f, 1e-5f);
    // The world matrix followed the written local pose.
    EXPECT_NEAR(world[4].r[3].x, -1.1f, 1e-5f);
}

TEST_F(FacialFxTest, APathPlaysItsLastTwoPartsAndOneWithoutColonStopsTheAnimation) {
    EXPECT_TRUE(facial.PlayFacialAnimByPath("a:b:c", 0.5f, 0.0f));
    ASSERT_NE(facial.Instance().CurrentAnimation(), nullptr);
    EXPECT_EQ(facial.Instance().CurrentAnimation(), face.groups[1].animations[0]);
    EXPECT_FLOAT_EQ(facial.FacialTime(), 0.5f);
    EXPECT_TRUE(facial.IsPlaying());
    EXPECT_FALSE(facial.PlayFacialAnimByPath("b:nothing", 0.0f, 1.0f));
    EXPECT_EQ(facial.FacialTime(), kFaceNoTime);
    EXPECT_TRUE(facial.PlayFacialAnimByPath("a:b", 0.0f, 0.0f));
    EXPECT_EQ(facial.Instance().CurrentAnimation(), face.groups[2].animations[0]);
    EXPECT_FALSE(facial.PlayFacialAnimByPath("c", 0.0f, 0.0f));
    EXPECT_EQ(facial.Instance().CurrentAnimation(), nullptr);
    EXPECT_FALSE(facial.IsPlaying());
}

TEST_F(FacialFxTest, MoodsLoopBehindAndOnlyTheEightNamedOnesAreTaken) {
    facial.Step(owner, 0, 0.1f, 1.0);
    EXPECT_TRUE(facial.MoodStarted());
    EXPECT_EQ(facial.Mood(), 5);
    EXPECT_EQ(facial.Instance().CurrentAnimation(), face.groups[0].animations[5]);  // "Neutral"
    EXPECT_FALSE(facial.IsPlaying());                                               // the mood alone
    facial.SetMood(8);
    EXPECT_EQ(facial.Mood(), 5);
    facial.SetMood(-1);
    EXPECT_EQ(facial.Mood(), 5);
    facial.SetMood(4);
    EXPECT_EQ(facial.Mood(), 4);
    EXPECT_EQ(facial.Instance().CurrentAnimation(), face.groups[0].animations[4]);  // "Joy" at once
    EXPECT_TRUE(facial.MoodStarted());
    EXPECT_FALSE(facial.SetMoodByName("joy"));  // names compare exactly
    EXPECT_TRUE(facial.SetMoodByName("Surprise"));
    EXPECT_EQ(facial.Mood(), 7);
    // The mood's two seconds end: the next frame starts it again.
    int steps = 0;
    while (facial.FacialTime() != kFaceNoTime && steps < 30) {
        facial.Step(owner, 0, 0.1f, 1.0);
        ++steps;
    }
    EXPECT_GE(steps, 20);
    EXPECT_LE(steps, 21);
    facial.Step(owner, 0, 0.1f, 1.0);
    EXPECT_TRUE(facial.MoodStarted());
    EXPECT_EQ(facial.Instance().CurrentAnimation(), face.groups[0].animations[7]);
    EXPECT_NE(facial.FacialTime(), kFaceNoTime);
    EXPECT_LT(facial.FacialTime(), 0.25f);
}

// A facial animation ends at its duration (evaluated at its end) and the mood comes back with a fade.
TEST_F(FacialFxTest, AnAnimationEndsAtItsDurationAndTheMoodComesBack) {
    ASSERT_TRUE(facial.PlayFacialAnimByPath("b:c", 0.0f, 0.0f));
    for (int i = 0; i < 10; ++i)
        facial.Step(owner, 0, 0.1f, 1.0);
    EXPECT_NE(facial.FacialTime(), kFaceNoTime);
    facial.Step(owner, 0, 0.1f, 1.0);  // past 1 s: evaluated at the end, then finished
    EXPECT_EQ(facial.FacialTime(), kFaceNoTime);
    EXPECT_FLOAT_EQ(facial.BlendOut(), kFaceBlendOut - 0.1f);
    facial.Step(owner, 0, 0.1f, 1.0);
    EXPECT_TRUE(facial.MoodStarted());
    EXPECT_FLOAT_EQ(facial.NodeValue("Open"), 0.0f);
}

// Reset leaves the face at the neutral mood, not started; Term lets go of the kit's instance and its memory.
TEST_F(FacialFxTest, ResetAndTermLeaveNothingRunning) {
    facial.SetMood(2);
    facial.Step(owner, 0, 0.1f, 1.0);
    ASSERT_TRUE(facial.MoodStarted());
    EXPECT_FLOAT_EQ(owner.FacialMood(), 2.0f);  // the script view
    EXPECT_TRUE(owner.FacialWaiting());
    facial.Reset();
    EXPECT_FALSE(facial.MoodStarted());
    EXPECT_EQ(facial.Mood(), 5);
    EXPECT_EQ(facial.FacialTime(), kFaceNoTime);
    EXPECT_FLOAT_EQ(owner.FacialMood(), IScriptFacial::kNoMood);
    const size_t live = facekit::LiveAllocations();
    facial.Term();
    EXPECT_EQ(facial.Instance().Actor(), nullptr);
    EXPECT_EQ(facekit::LiveAllocations(), live - 1);
    EXPECT_EQ(facial.MappedBone(0, true, 0), -1);
}

TEST_F(FacialFxTest, LevelsOutsideTheTablesMapNothing) {
    EXPECT_EQ(facial.MappedBone(0, true, 0), 1);
    EXPECT_EQ(facial.MappedBone(kFaceLevels, true, 0), -1);
    EXPECT_EQ(facial.MappedBone(-1, true, 0), -1);
    EXPECT_EQ(facial.MappedBone(0, true, 99), -1);
    for (int32_t level : {-1, kFaceLevels}) {
        uint32_t count = 7;
        EXPECT_EQ(FaceCutBoneNames(level, &count), nullptr);
        EXPECT_EQ(count, 0u);
        count = 7;
        EXPECT_EQ(FaceCutBoneIds(level, &count), nullptr);
        EXPECT_EQ(count, 0u);
    }
    uint32_t count = 0;
    EXPECT_STREQ(FaceCutBoneNames(4, &count)[count - 1], "MarkerJoint_RLID");
}

TEST_F(FacialFxTest, AnUnknownTrackChangesNothing) {
    ASSERT_TRUE(facial.PlayFacialAnimByPath("b:c", 0.0f, 0.0f));
    EXPECT_FALSE(facial.PlayTrack("Nothing"));
    EXPECT_EQ(facial.CurrentTrackName(), nullptr);
    EXPECT_NE(facial.FacialTime(), kFaceNoTime);
}

// An animation started with a fade comes in over the blend-out time: its rotations start from none.
TEST_F(FacialFxTest, AFadedStartBringsTheRotationInOverTheBlendTime) {
    ASSERT_TRUE(facial.PlayFacialAnimByPath("b:c", 0.0f, 1.0f));
    EXPECT_FLOAT_EQ(facial.BlendOut(), kFaceBlendOut);
    facial.Step(owner, 0, 0.1f, 1.0);
    EXPECT_NEAR(local[4].rotation.z, 0.0f, 1e-5f);
    EXPECT_NEAR(local[4].rotation.w, 1.0f, 1e-5f);
    facial.Step(owner, 0, 0.1f, 1.0);  // half the blend left: half the angle (a quarter turn's half)
    EXPECT_NEAR(local[4].rotation.z, std::sin(3.14159265f / 8.0f), 1e-4f);
    facial.Step(owner, 0, 0.1f, 1.0);
    EXPECT_NEAR(local[4].rotation.z, 0.7071068f, 1e-5f);
}

// Without a mood to come back to, the last pose fades back over the blend time, then nothing is written.
TEST_F(FacialFxTest, WithoutMoodsTheLastPoseFadesBackThenNothingIsWritten) {
    face.groups[0].name = "NoMoods";
    ASSERT_TRUE(facial.PlayFacialAnimByPath("b:c", 0.0f, 0.0f));
    while (facial.FacialTime() != kFaceNoTime)
        facial.Step(owner, 0, 0.1f, 1.0);
    EXPECT_FALSE(facial.MoodStarted());
    EXPECT_NEAR(facial.BlendOut(), 0.1f, 1e-6f);  // set to 0.2 on the last frame, which took 0.1 s
    facial.Step(owner, 0, 0.05f, 1.0);            // half the blend left: half the quarter turn
    EXPECT_EQ(Written(), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_NEAR(local[4].rotation.z, std::sin(3.14159265f / 8.0f), 1e-4f);
    for (int i = 0; i < 4; ++i)
        facial.Step(owner, 0, 0.05f, 1.0);
    EXPECT_FLOAT_EQ(facial.BlendOut(), 0.0f);
    facial.Step(owner, 0, 0.05f, 1.0);
    EXPECT_TRUE(facial.WrittenBones().empty());
}

// The normal-map weights: the node's value at level 0, blended with last frame's while a blend runs; zero at
// coarser levels.
TEST_F(FacialFxTest, NormalMapWeightsFollowTheirNodeAtLevelZeroOnly) {
    const CFaceNormalMapAttachment* attachment = facial.Attachment();
    ASSERT_NE(attachment, nullptr);
    ASSERT_TRUE(facial.PlayFacialAnimByPath("b:c", 0.0f, 0.0f));
    facial.Step(owner, 0, 0.1f, 1.0);
    EXPECT_FLOAT_EQ(attachment->Current(1), 0.5f);  // half of "Open"
    EXPECT_FLOAT_EQ(attachment->Current(0), 0.0f);  // no such node: untouched
    facial.Step(owner, 1, 0.1f, 1.0);
    EXPECT_FLOAT_EQ(attachment->Previous(1), 0.5f);
    EXPECT_FLOAT_EQ(attachment->Current(1), 0.0f);
    // A faded start at level 0 begins at last frame's weight (0) and reaches the node's over 0.2 s.
    ASSERT_TRUE(facial.PlayFacialAnimByPath("a:b", 0.0f, 1.0f));
    facial.Step(owner, 0, 0.1f, 1.0);
    EXPECT_FLOAT_EQ(attachment->Current(1), 0.0f);
    facial.Step(owner, 0, 0.1f, 1.0);
    EXPECT_FLOAT_EQ(attachment->Current(1), 0.25f);
    facial.Reset();
    EXPECT_FLOAT_EQ(attachment->Current(1), 0.0f);
}

// The neck's axes are normalised, its position kept; the sphere's centre lies along its second axis.
TEST(FaceLevel, TheSphereAndTheBehindTestComeFromTheNeckAndTheCamera) {
    Mat44 neck = kMat44Identity;
    neck.r[0] = {2, 0, 0, 0};
    neck.r[1] = {0, 2, 2, 0};   // up, leaning forward
    neck.r[2] = {0, -3, 3, 0};  // the face's forward axis, away from the camera
    neck.r[3] = {0, 1.5f, 3, 1};
    CFaceLodInput in;
    const Vec4 centre = FaceLodGeometry(in, neck, {0, 1.5f, 0, 1}, 0.15f, 0.2f);
    const float lean = 0.15f * 0.70710678f;
    EXPECT_NEAR(centre.y, 1.5f + lean, 1e-5f);
    EXPECT_NEAR(centre.z, 3.0f + lean, 1e-5f);
    EXPECT_NEAR(in.distance, std::sqrt(lean * lean + (3 + lean) * (3 + lean)) - 0.2f, 1e-5f);
    EXPECT_NEAR(in.behindDot, 0.70710678f, 1e-5f);  // the camera sees the back of the head
}

// The "FacialFx" keys: the face actor's reference from the first element's first child, the named tracks,
// the neck, the sphere, at most five distances, the behind angle.
TEST(FacialFxLoad, TheKeysOfTheFirstElementAreRead) {
    JsonValue json;
    std::string why;
    ASSERT_TRUE(ParseJson(R"({"name": "FacialFx", "type": "FacialFxDesc", "children": [
        {"name": "FaceFxActors", "type": "FaceFxActorRef", "array": true, "values": [{"children": [
            {"name": "Actor", "type": "ResourceRef", "array": true, "values": [
                {"children": [{"name": "rsc", "type": "UINT64", "value": "0x1234"},
                              {"name": "rscType", "type": "UINT32", "value": 1686}]}]}]}]},
        {"name": "FaceFxTrks", "type": "FaceFxTrack", "array": true, "values": [
            {"children": [{"name": "Morph", "type": "STRING", "value": "Hello"},
                          {"name": "Trk", "type": "ResourceRef", "array": true, "values": [
                              {"children": [{"name": "rsc", "type": "UINT64", "value": "0x77"},
                                            {"name": "rscType", "type": "UINT32", "value": 1684}]}]}]}]},
        {"name": "BoneNeck", "type": "SINT32", "value": 42},
        {"name": "FaceEnglobingSphereRadius", "type": "FLOAT", "value": 0.5},
        {"name": "LODDistances", "type": "FLOAT", "array": true, "values": [1, 2, 3, 4, 5, 6]},
        {"name": "BehindAngleLimit", "type": "FLOAT", "value": 90}]})",
                          &json, &why))
        << why;
    XmbTree tree;
    std::vector<uint8_t> image;
    ASSERT_TRUE(XmbTreeFromJson(json, &tree, &why)) << why;
    ASSERT_TRUE(WriteXmbImage(tree, false, &image, &why)) << why;
    CActorEntity owner;
    CFacialFx facial(&owner);
    facial.Load(oxXMBNode::InitFromBuffer(image.data(), static_cast<uint32_t>(image.size())));
    EXPECT_EQ(facial.actorId, 0x1234u);
    ASSERT_EQ(facial.tracks.size(), 1u);
    EXPECT_EQ(facial.tracks[0].morph, "Hello");
    EXPECT_EQ(facial.tracks[0].trackId, 0x77u);
    EXPECT_EQ(facial.FindTrack("HELLO"), &facial.tracks[0]);
    EXPECT_EQ(facial.boneNeck, 42);
    EXPECT_FLOAT_EQ(facial.sphereOffset, 0.15f);
    EXPECT_FLOAT_EQ(facial.sphereRadius, 0.5f);
    EXPECT_EQ(facial.lodDistances, (std::vector<float>{1, 2, 3, 4, 5}));
    EXPECT_FLOAT_EQ(facial.behindAngle, 90.0f);
}

// The six weights of the face's render attachment at words 4, 6 ... 14, their previous values beside them.
TEST(FaceNormalMapAttachment, CurrentValuesLieAtTheEvenWordsFromFour) {
    CFaceNormalMapAttachment attachment;
    EXPECT_EQ(attachment.type, 0x50424146u);
    for (int32_t i = 0; i < kFaceNormalMapCount; ++i)
        attachment.SetCurrent(i, 0.1f * static_cast<float>(i + 1));
    attachment.CopyToPrevious();
    attachment.SetCurrent(0, 0.9f);
    attachment.Publish();
    EXPECT_EQ(attachment.WordCount(), 16u);
    EXPECT_FLOAT_EQ(attachment.Float(4), 0.9f);
    EXPECT_FLOAT_EQ(attachment.Float(5), 0.1f);
    EXPECT_FLOAT_EQ(attachment.Float(14), 0.6f);
    EXPECT_FLOAT_EQ(attachment.Float(15), 0.6f);
    attachment.Zero();
    attachment.Publish();
    EXPECT_FLOAT_EQ(attachment.Float(4), 0.0f);
    EXPECT_FLOAT_EQ(attachment.Float(5), 0.0f);
}

}  // namespace
