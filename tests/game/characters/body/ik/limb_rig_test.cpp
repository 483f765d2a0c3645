// The limb rig: its "IK_Limb" data, the binding that discards limbs the skeleton cannot carry, the limb
// look-up with its dummy, and the body pass: the frames without step work, the step counts, which limbs
// step, the pelvis inputs, the drop and the default listener.
#include "game/characters/body/ik/limb_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/anm_player.h"
#include "engine/anim/clip/anm_animation.h"
#include "engine/anim/graph/anm_graph_resource.h"
#include "engine/anim/skeleton/anm_pose.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/actors/anim_cmd_factory.h"
#include "tests/engine/anim/anm_builders.h"
#include "tools/content/animation/animgraph_builder.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace limb_rig_test {

using zorva::test::AlignedBlock;
using zorva::test::BoneSpec;
using zorva::test::MakeSkeleton;

constexpr float kPi = 3.14159265358979f;

oxAnmTransform At(float x, float y, float z) {
    oxAnmTransform t;
    t.translation = {x, y, z, 0};
    return t;
}

std::vector<uint8_t> Image(const std::string& children) {
    JsonValue value;
    XmbTree tree;
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(
        ParseJson(R"({"name": "IK", "type": "IKLimbSet", "children": [)" + children + "]}", &value, &error))
        << error;
    EXPECT_TRUE(XmbTreeFromJson(value, &tree, &error)) << error;
    EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
    return image;
}

std::string LimbIds(const uint32_t (&ids)[4], const std::string& extra) {
    std::string bones =
        R"({"name": "Bone_list", "type": "IKBoneList", "array": true, "values": [{"children": [)";
    const char* keys[4] = {"BoneOrigin", "BoneMiddle", "BoneEffector", "BoneHandle"};
    for (uint32_t k = 0; k < 4; ++k)
        bones += std::string(k ? ", " : "") + R"({"name": ")" + keys[k] +
                 R"(", "type": "UINT32", "value": )" + std::to_string(ids[k]) + "}";
    bones += "]}]}";
    return R"({"children": [)" + bones + extra + "]}";
}

std::string Limb(uint32_t first, const std::string& extra) {
    return LimbIds({first, first + 1, first + 2, first + 3}, extra);
}

std::string LimbList(const std::vector<std::string>& limbs) {
    std::string list = R"({"name": "limb_list", "type": "IKLimb", "array": true, "values": [)";
    for (size_t i = 0; i < limbs.size(); ++i)
        list += (i ? ", " : "") + limbs[i];
    return list + "]}";
}

std::string Keys(int limb, int side, int cone) {
    return R"(, {"name": "Limb", "type": "SINT32", "value": )" + std::to_string(limb) +
           R"(}, {"name": "Side", "type": "SINT32", "value": )" + std::to_string(side) +
           R"(}, {"name": "ConeLimited", "type": "SINT32", "value": )" + std::to_string(cone) + "}";
}

// A body: root 0, pelvis 1 (id 500), and two legs of ids 10.. and 20.. (hip, knee, ankle, toe), each leg
// of two 0.45 m segments standing 0.9 m below the hip, slightly bent.
std::vector<BoneSpec> Body() {
    std::vector<BoneSpec> bones = {{-1, 1, At(0, 0, 0)}, {0, 500, At(0, 1.0f, 0)}};
    for (int leg = 0; leg < 2; ++leg) {
        const uint32_t id = 10u + 10u * static_cast<uint32_t>(leg);
        const int32_t hip = static_cast<int32_t>(bones.size());
        bones.push_back({1, id, At(leg ? -0.1f : 0.1f, -0.05f, 0)});
        bones.push_back({hip, id + 1, At(0, -0.45f, 0.02f)});
        bones.push_back({hip + 1, id + 2, At(0, -0.45f, -0.02f)});
        bones.push_back({hip + 2, id + 3, At(0, -0.05f, 0.12f)});
    }
    return bones;
}

struct Rigged {
    AlignedBlock skeleton = MakeSkeleton(Body());
    std::vector<oxAnmTransform> local;
    CLimbRig rig;
    explicit Rigged(const std::string& list, uint32_t pelvisId = 500) {
        const std::vector<uint8_t> image = Image(list);
        rig.Read(oxXMBNode::InitFromBuffer(const_cast<uint8_t*>(image.data()), image.size()));
        rig.Bind(nullptr, skeleton.data(), pelvisId);
        const oxAnmSkeleton s{skeleton.data()};
        for (uint32_t i = 0; i < s.BoneCount(); ++i)
            local.push_back(s.BindTransforms()[i]);
    }
    const int32_t* Parents() const { return oxAnmSkeleton{skeleton.data()}.Parents(); }
    oxAnmTransform Model(int32_t bone) const {
        oxAnmTransform t;
        ModelSpaceTransform(t, local.data(), Parents(), bone);
        return t;
    }
};

TEST(LimbRig, ReadsItsLimbsFrontLinkedWithTheirIdsSidesAndCones) {
    Rigged body(LimbList({Limb(10, Keys(2, 0, 1)), Limb(20, Keys(3, 4, 0)), Limb(10, Keys(2, 1, 0))}));
    ASSERT_EQ(body.rig.LimbCount(), 3);
    // The list holds the data in reverse: the later of two limbs of one id is found.
    CIKLimb* found = body.rig.FindLimb(2);
    EXPECT_EQ(found, body.rig.firstLimb);
    EXPECT_EQ(found->side, 0);
    EXPECT_EQ(found->coneLimited, 0);
    EXPECT_EQ(body.rig.lastLimb->side, 1);  // "Side" 0 gives side index 1
    EXPECT_EQ(body.rig.lastLimb->coneLimited, 1);
    EXPECT_EQ(body.rig.FindLimb(3)->side, 0);
    EXPECT_EQ(found->coneAngle, CLimbRig::kConeAngle);
    EXPECT_EQ(found->originId, 10u);
    EXPECT_EQ(found->currentHandleId, 13u);
    EXPECT_EQ(found->origin, 2);
    EXPECT_EQ(found->handle, 5);
    EXPECT_EQ(body.rig.pelvisBone, 1);
}

TEST(LimbRig, ALimbWithAMissingOrRootBoneIsDiscardedAndItsIdFindsTheDummy) {
    const std::string missing = Limb(30, Keys(0, 0, 0));                 // ids 30..33: none in the skeleton
    const std::string rooted = LimbIds({1, 11, 12, 13}, Keys(1, 0, 0));  // the root (id 1) as origin
    Rigged body(LimbList({missing, rooted, Limb(20, Keys(3, 0, 0))}));
    EXPECT_EQ(body.rig.LimbCount(), 1);
    EXPECT_EQ(body.rig.discardedLimbs, 2);
    CIKLimb* dummy = body.rig.FindLimb(0);
    EXPECT_EQ(dummy, body.rig.FindLimb(1));
    EXPECT_NE(dummy, body.rig.firstLimb);
    dummy->targetPosition = {1, 2, 3, 0};  // callers may write into it
    EXPECT_EQ(body.rig.FindLimb(3), body.rig.firstLimb);
    // "Limb" missing: id -1.
    Rigged unnamed(LimbList({Limb(20, "")}));
    EXPECT_EQ(unnamed.rig.firstLimb->limbId, -1);
    EXPECT_EQ(unnamed.rig.FindLimb(-1), unnamed.rig.firstLimb);
    body.rig.Clear();
    EXPECT_EQ(body.rig.LimbCount(), 0);
    EXPECT_EQ(body.rig.firstLimb, nullptr);
    EXPECT_EQ(body.rig.lastLimb, nullptr);
}

TEST(LimbRig, AFrameWithoutStepWorkRunsOnlyThePendingCorrectionsAndTheLimbs) {
    Rigged body(LimbList({Limb(10, Keys(2, 0, 0)), Limb(20, Keys(3, 1, 0))}));
    body.rig.pendingPelvisTranslation = {0, -0.1f, 0.05f, 0};
    body.rig.pelvisPitchInput = 1.0f;  // no step work: no effect, and cleared
    const std::vector<oxAnmTransform> before = body.local;
    EXPECT_TRUE(body.rig.SolveBody(kMat44Identity, body.local.data(), body.Parents(), 1.0f / 30.0f));
    EXPECT_NEAR(body.local[1].translation.y, before[1].translation.y - 0.1f, 1e-6f);
    EXPECT_NEAR(body.local[1].translation.z, before[1].translation.z + 0.05f, 1e-6f);
    EXPECT_NEAR(std::fabs(body.local[1].rotation.w), 1.0f, 1e-6f);
    EXPECT_EQ(body.rig.pelvisPitchInput, 0.0f);
    EXPECT_EQ(body.rig.pendingPelvisTranslation.y, 0.0f);
    for (const CIKLimb* limb = body.rig.firstLimb; limb; limb = limb->next)
        EXPECT_EQ(limb->GetState(), kLimbNone);
    for (size_t i = 2; i < before.size(); ++i)
        EXPECT_EQ(std::memcmp(&body.local[i], &before[i], sizeof(oxAnmTransform)), 0) << i;
    // Nothing pending, no limb running: the pose is left as it is, and the caller is told so.
    const std::vector<oxAnmTransform> after = body.local;
    EXPECT_FALSE(body.rig.SolveBody(kMat44Identity, body.local.data(), body.Parents(), 1.0f / 30.0f));
    EXPECT_EQ(std::memcmp(body.local.data(), after.data(), sizeof(oxAnmTransform) * after.size()), 0);
}

TEST(StepPlan, OneStepBelowTheStepLengthAndAtMostFiveWithoutATargetMatrix) {
    struct Case {
        float distance;
        bool aligned;
        int32_t steps;
    };
    for (const Case c : {Case{0.40f, false, 1}, Case{0.41f, false, 2}, Case{3.0f, false, 5},
                         Case{3.0f, true, 8}, Case{1.0f, false, 3}}) {
        CStepPlan plan;
        plan.progress = 0.5f;
        plan.Init(Mat44SetTranslation({c.distance, 0, 0, 1}), kMat44Identity, c.aligned);
        EXPECT_EQ(plan.stepCount, c.steps) << c.distance << " " << c.aligned;
        EXPECT_NEAR(plan.eased, 0.5f, 1e-6f);
        EXPECT_NEAR(plan.easedRoot, std::sqrt(0.5f), 1e-6f);
        EXPECT_NEAR(plan.side, 1.0f / std::sqrt(2.0f), 1e-5f);  // along x against the diagonal
    }
}

TEST(LimbRig, InAStepFrameTheLegsAndUnnamedLimbsStepTheArmsNever) {
    Rigged body(LimbList({Limb(10, Keys(0, 0, 0)), Limb(20, Keys(-1, 0, 0))}));
    body.rig.StartAlignment(Mat44SetTranslation({0.3f, 0, 0, 1}), kMat44Identity, 0.5f, 1.0f);
    EXPECT_EQ(body.rig.stepPhase, -0.5f);
    body.rig.SolveBody(kMat44Identity, body.local.data(), body.Parents(), 1.0f / 30.0f);
    EXPECT_EQ(body.rig.stepPhase, 0.0f);
    EXPECT_EQ(body.rig.stepWeight, 1.0f);
    const CIKLimb* arm = body.rig.FindLimb(0);
    const CIKLimb* unnamed = body.rig.FindLimb(-1);
    EXPECT_EQ(arm->stepActive, 0);
    EXPECT_EQ(unnamed->stepActive, 1);
    // The step's update ended it (the default callback keeps the state) and solved the leg.
    EXPECT_EQ(unnamed->GetState(), kLimbNone);
}

TEST(LimbRig, OneUnitOfPelvisInputTurnsThePelvisByItsAngleInStepFramesOnly) {
    struct Case {
        float pitch, yaw;
        Vec4 axis;
        float angle;
    };
    for (const Case c :
         {Case{1.0f, 0.0f, {1, 0, 0, 0}, 0.6283185f}, Case{0.0f, 1.0f, {0, 1, 0, 0}, 0.9424779f}}) {
        CLimbRig rig;
        oxAnmTransform pelvis;
        rig.pelvisPitchInput = c.pitch;
        rig.pelvisYawInput = c.yaw;
        // No motion: only the inputs turn it.
        rig.AdjustPelvis(pelvis, {0, 0, 0, 1}, {0, 0, 0, 0}, 1.0f, 1.0f);
        EXPECT_NEAR(2.0f * std::acos(std::fmin(1.0f, std::fabs(pelvis.rotation.w))), c.angle, 1e-4f);
        const float along = std::fabs(pelvis.rotation.x * c.axis.x + pelvis.rotation.y * c.axis.y);
        EXPECT_NEAR(along, std::sin(c.angle * 0.5f), 1e-4f);
    }
}

TEST(LimbRig, TheDropLowersThePelvisByAtMostTwelveCentimetresAndStartsAtNone) {
    CLimbRig rig;
    struct Case {
        float drop, lowered;
    };
    for (const Case c : {Case{0.3f, -0.057f}, Case{2.0f, -0.12f}, Case{0.0f, 0.0f}}) {
        oxAnmTransform pelvis = At(0, 1, 0);
        rig.pelvisDrop = c.drop;
        rig.appliedPelvisDrop = 0.0f;
        rig.AdjustPelvis(pelvis, {0, 0, 0, 1}, {0, 0, 0, 0}, 1.0f, 1.0f);
        EXPECT_NEAR(pelvis.translation.y - 1.0f, c.lowered, 1e-5f) << c.drop;
        EXPECT_NEAR(rig.appliedPelvisDrop, c.lowered, 1e-5f) << c.drop;
    }
    // A step frame whose legs need no drop keeps the pelvis's height.
    Rigged body(LimbList({Limb(10, Keys(0, 0, 0))}));
    const float height = body.Model(1).translation.y;
    body.rig.StartAlignment(kMat44Identity, kMat44Identity, 0.5f, 1.0f);
    body.rig.SolveBody(kMat44Identity, body.local.data(), body.Parents(), 1.0f / 30.0f);
    EXPECT_EQ(body.rig.pelvisDrop, 0.0f);
    EXPECT_NEAR(body.Model(1).translation.y, height, 1e-5f);
}

// A skeleton without the pelvis the rig names: a step frame still steps the legs, but the pelvis bone
// keeps its pose whatever the inputs and the offset ask.
TEST(LimbRig, WithoutItsPelvisAStepFrameStepsTheLegsAndLeavesThePelvisBone) {
    Rigged body(LimbList({Limb(10, Keys(2, 0, 0))}), 999);
    EXPECT_LT(body.rig.pelvisBone, 0);
    const oxAnmTransform pelvis = body.local[1];
    body.rig.pelvisPitchInput = 1.0f;
    body.rig.pelvisOffset = {0, 0.2f, 0, 0};
    body.rig.StartAlignment(Mat44SetTranslation({0.3f, 0, 0, 1}), kMat44Identity, 0.5f, 1.0f);
    body.rig.SolveBody(kMat44Identity, body.local.data(), body.Parents(), 1.0f / 30.0f);
    EXPECT_EQ(std::memcmp(&body.local[1], &pelvis, sizeof(oxAnmTransform)), 0);
    EXPECT_EQ(body.rig.FindLimb(2)->stepActive, 1);
    EXPECT_EQ(body.rig.stepPhase, 0.0f);
}

// The legs' goals 0.3 m (left) and 0.1 m (right) below their reach: the default listener, enabled for the
// legs in a pass with the leg-tracking flag, lowers the pelvis so the lower foot is reached; without the
// flag (and without a step) it is not enabled and the pelvis stays.
TEST(LimbRig, TheDefaultListenerLowersThePelvisToTheLowestLegsReach) {
    for (const uint8_t tracking : {uint8_t{1}, uint8_t{0}}) {
        Rigged body(LimbList({Limb(10, Keys(2, 0, 0)), Limb(20, Keys(3, 0, 0))}));
        body.rig.legTracking = tracking;
        const float height = body.Model(1).translation.y;
        for (CIKLimb* limb = body.rig.firstLimb; limb; limb = limb->next) {
            limb->state = limb->requestedState = kLimbFollowCallback;
            limb->LoadChain(body.local.data(), body.Parents());
            const Vec4 origin = limb->Key(0).translation;
            const Vec4 handle = limb->Key(3).translation;
            const Vec4 effector = limb->Key(2).translation;
            const float below = limb->MaxReach() + (limb->limbId == 2 ? 0.3f : 0.1f);
            limb->targetPosition = {origin.x + handle.x - effector.x,
                                    origin.y - below + handle.y - effector.y,
                                    origin.z + handle.z - effector.z, 0};
            limb->targetRotation = limb->Key(3).rotation;
        }
        body.rig.SolveBody(kMat44Identity, body.local.data(), body.Parents(), 1.0f / 30.0f);
        EXPECT_NEAR(body.Model(1).translation.y, height - (tracking ? 0.3f : 0.0f), 2e-3f) << int(tracking);
        if (!tracking) continue;
        const CIKLimb* left = body.rig.FindLimb(2);
        const Vec4 goal = {left->targetPosition.x, left->targetPosition.y, left->targetPosition.z, 0};
        oxAnmTransform toe;
        ModelSpaceTransform(toe, body.local.data(), body.Parents(), left->handle);
        const Vec4 d = Vec4SubXYZ(toe.translation, goal);
        EXPECT_LT(std::sqrt(Vec4DotXYZ(d, d)), 0.01f);
    }
}

// A plan 0.6 m along x (two steps) at a quarter of its eased progress: the first foot is in the air at
// the top of its lift, halfway along; the second rests. The lead-foot flag swaps them for leg 2.
TEST(StepPlan, TheSteppingFootLiftsAndSwingsAndTheWeightBlendsItWithTheCarriedFoot) {
    struct Placed {
        Vec4 position;
        float footBlend;
    };
    auto place = [](uint8_t lead, float weight) {
        CStepPlan plan;
        plan.progress = 1.0f / 3.0f;  // eased 0.25
        plan.leadFoot = lead;
        plan.weight = weight;
        plan.Init(Mat44SetTranslation({0.6f, 0, 0, 1}), kMat44Identity, false);
        plan.handle = At(0.1f, 0.05f, 0.1f);
        CIKLimb limb;
        limb.limbId = 2;
        plan.PlaceFoot(limb, kMat44Identity);
        return Placed{limb.targetPosition, limb.footBlend};
    };
    const Placed resting = place(0, 1.0f), stepping = place(1, 1.0f), carried = place(1, 0.0f),
                 blended = place(1, 0.25f);
    EXPECT_NEAR(resting.position.x, 0.1f, 1e-5f);
    EXPECT_NEAR(resting.position.y, 0.05f, 1e-5f);
    EXPECT_EQ(resting.footBlend, 1.0f);
    EXPECT_NEAR(stepping.position.x, 0.1f + 0.3f, 1e-5f);
    EXPECT_NEAR(stepping.position.y, 0.05f + 0.6f * 0.15f / 2.0f, 1e-5f);
    // Swung sideways by (0.5 - |c|) x 0.25, c = 1/sqrt(2) the motion's share along the turned diagonal.
    EXPECT_NEAR(stepping.position.z, 0.1f + (1.0f / std::sqrt(2.0f) - 0.5f) * 0.25f, 1e-5f);
    EXPECT_NEAR(stepping.footBlend, 0.5f, 1e-5f);
    EXPECT_NEAR(carried.position.x, 0.1f + 0.15f, 1e-5f);
    EXPECT_NEAR(carried.position.y, 0.05f, 1e-5f);
    for (int k = 0; k < 3; ++k) {
        const float expected = (&carried.position.x)[k] * 0.75f + (&stepping.position.x)[k] * 0.25f;
        EXPECT_NEAR((&blended.position.x)[k], expected, 1e-5f) << k;
    }
}

TEST(LimbRig, TheRigsLeadFootFlagChoosesWhichLegStepsFirst) {
    for (const uint32_t lead : {0u, 1u}) {
        Rigged body(LimbList({Limb(10, Keys(2, 0, 0)), Limb(20, Keys(3, 1, 0))}));
        body.rig.leadFoot = lead;
        const float toe = body.Model(5).translation.y;
        body.rig.StartAlignment(Mat44SetTranslation({0.6f, 0, 0, 1}), kMat44Identity, 1.0f / 3.0f, 1.0f);
        body.rig.SolveBody(kMat44Identity, body.local.data(), body.Parents(), 1.0f / 30.0f);
        const CIKLimb* left = body.rig.FindLimb(2);
        EXPECT_NEAR(left->targetPosition.y - toe, lead ? 0.045f : 0.0f, 1e-4f) << lead;
    }
}

// The lean into a motion of 0.5 m along x a quarter of the way: (1 - e^2) sin(2 pi e^1.5) x 0.15 rad about
// the motion's cross product with the up axis, twice that with a lean factor of 2; the pelvis is carried
// by a quarter of the motion.
TEST(LimbRig, ThePelvisLeansIntoTheMotionAndIsCarriedAlongIt) {
    const float expected = (1.0f - 0.0625f) * std::sin(2.0f * kPi * 0.125f) * 0.15f;
    for (const float factor : {1.0f, 2.0f}) {
        CLimbRig rig;
        rig.leanFactor = factor;
        oxAnmTransform pelvis = At(0, 1, 0);
        rig.AdjustPelvis(pelvis, {0, 0, 0, 1}, {0.5f, 0, 0, 0}, 0.25f, 0.5f);
        EXPECT_NEAR(2.0f * std::asin(std::fabs(pelvis.rotation.z)), expected * factor, 1e-4f) << factor;
        EXPECT_NEAR(std::fabs(pelvis.rotation.x) + std::fabs(pelvis.rotation.y), 0.0f, 1e-6f);
        EXPECT_EQ(rig.leanFactor, 1.0f);
        EXPECT_NEAR(pelvis.translation.x, 0.125f, 1e-5f);
        EXPECT_NEAR(pelvis.translation.y, 1.0f, 1e-5f);
    }
}

// A limb id of -1 selects mask bit 31: a listener admitting only that bit collects it.
TEST(IKListener, ALimbOfIdMinusOneAnswersMaskBitThirtyOne) {
    Rigged body(LimbList({Limb(10, "")}));
    CIKLimb& limb = *body.rig.firstLimb;
    limb.LoadChain(body.local.data(), body.Parents());
    const Vec4 origin = limb.Key(0).translation;
    limb.targetPosition = {origin.x, origin.y - 2.0f, origin.z, 0};
    CIKListener& listener = DefaultIKListener();
    listener.limbMask = 1u << 31;
    listener.RecordLimb(limb, kMat44Identity);
    EXPECT_EQ(listener.constraintCount, 1);
    listener.limbMask = 0x7FFFFFFFu;
    listener.RecordLimb(limb, kMat44Identity);
    EXPECT_EQ(listener.constraintCount, 1);
    oxAnmTransform pelvis;
    listener.ApplyToRoot(pelvis, kMat44Identity);  // not armed: no move, and the collection empties
    EXPECT_EQ(pelvis.translation.y, 0.0f);
    EXPECT_EQ(listener.constraintCount, 0);
    EXPECT_EQ(listener.limbMask, ~0u);
    (void)kPi;
}

// The target that puts the limb's goal (its end joint's, as the listener reads it) at the offset from its
// origin: the goal's own offset from the target is measured once on an unarmed listener.
Vec4 GoalTarget(CIKLimb& limb, const Vec4& offset) {
    CIKListener probe;
    const Vec4 origin = limb.Key(0).translation;
    limb.targetPosition = {origin.x, origin.y - 2.0f, origin.z, 0};
    probe.RecordLimb(limb, kMat44Identity);
    EXPECT_EQ(probe.constraintCount, 1);
    const Vec4 shift = {probe.goals[0].x - limb.targetPosition.x, probe.goals[0].y - limb.targetPosition.y,
                        probe.goals[0].z - limb.targetPosition.z, 0};
    return {origin.x + offset.x - shift.x, origin.y + offset.y - shift.y, origin.z + offset.z - shift.z, 0};
}

// The reach correction of the default listener, row by row: which limbs are recorded with their goals
// (offsets from the limb's origin, in the model frame), whether the listener is armed, and how far the
// pelvis comes down. The legs of the body reach 0.9 m; the limbs are the body's two legs as ids 2 and 3 and
// its first leg again as the arm id 0.
TEST(IKListener, LowersThePelvisByTheLargestNeedOfTheArmedLegsOutOfReach) {
    struct Goal {
        int32_t limb;  // index into the rig's list: 0 leg id 2, 1 leg id 3, 2 arm id 0
        float dy;
        float dx = 0.0f;
    };
    struct Row {
        const char* what;
        bool armed;
        std::vector<Goal> goals;
        float drop;  // how far the pelvis comes down, 0 unchanged
        int32_t recorded;
    };
    Rigged body(LimbList({Limb(10, Keys(0, 0, 0)), Limb(20, Keys(3, 1, 0)), Limb(10, Keys(2, 0, 0))}));
    CIKLimb* limbs[3] = {body.rig.FindLimb(2), body.rig.FindLimb(3), body.rig.FindLimb(0)};
    for (CIKLimb* limb : limbs) {
        ASSERT_NE(limb, nullptr);
        limb->LoadChain(body.local.data(), body.Parents());
    }
    const float reach = limbs[0]->MaxReach();
    ASSERT_NEAR(reach, 0.9f, 0.01f);
    const Row rows[] = {
        {"nothing recorded", true, {}, 0.0f, 0},
        {"unarmed, a leg far out of reach", false, {{0, -2.0f}}, 0.0f, 1},
        {"armed, a leg 0.3 m out of reach below the hip", true, {{0, -(reach + 0.3f)}}, 0.3f, 1},
        // Aside by 0.3 m the hip need only come down until the goal is the reach away.
        {"armed, a leg out of reach below and aside",
         true,
         {{0, -(reach + 0.2f), 0.3f}},
         (reach + 0.2f) - std::sqrt(reach * reach - 0.09f),
         1},
        {"armed, the only goal above the hip", true, {{0, reach + 0.3f}}, 0.0f, 1},
        {"armed, two legs: the larger need", true, {{0, -(reach + 0.1f)}, {1, -(reach + 0.4f)}}, 0.4f, 2},
        {"armed, within reach", true, {{0, -(reach - 0.1f)}}, 0.0f, 0},
        {"armed, the arm out of reach", true, {{2, -(reach + 0.5f)}}, 0.0f, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CIKListener& listener = DefaultIKListener();
        for (const Goal& goal : row.goals) {
            CIKLimb& limb = *limbs[goal.limb];
            const Vec4 g = GoalTarget(limb, {goal.dx, goal.dy, 0, 0});
            if (row.armed) listener.Arm();
            limb.targetPosition = g;
            listener.RecordLimb(limb, kMat44Identity);
        }
        EXPECT_EQ(listener.constraintCount, row.recorded);
        oxAnmTransform pelvis;
        pelvis.translation = {0.25f, 1.0f, -0.5f, 1.0f};
        listener.ApplyToRoot(pelvis, kMat44Identity);
        EXPECT_NEAR(1.0f - pelvis.translation.y, row.drop, 1e-4f);
        EXPECT_EQ(pelvis.translation.x, 0.25f);
        EXPECT_EQ(pelvis.translation.z, -0.5f);
        EXPECT_EQ(pelvis.translation.w, row.drop != 0.0f ? 0.0f : 1.0f);
        // Back to idle after every call.
        EXPECT_EQ(listener.constraintCount, 0);
        EXPECT_FALSE(listener.armed);
        EXPECT_EQ(listener.limbMask, ~0u);
        EXPECT_EQ(listener.lowerCorrection, 0.0f);
        EXPECT_EQ(listener.raiseCorrection, 0.0f);
    }
}

// A goal exactly at the reach is within it; a sixth limb in one frame is not recorded while the five act;
// an arm is not recorded while armed even when the mask admits it.
TEST(IKListener, KeepsFiveLimbsCountsAGoalAtTheReachAsReachedAndSkipsArmsWhileArmed) {
    CIKListener& listener = DefaultIKListener();
    listener.Arm();
    listener.constraintCount = 1;
    listener.origins[0] = {0, 1.0f, 0, 0};
    listener.goals[0] = {0, 0.5f, 0, 0};
    listener.reaches[0] = 0.5f;
    listener.lowerCorrection = -0.1f;
    oxAnmTransform pelvis;
    pelvis.translation = {0, 1.0f, 0, 1.0f};
    listener.ApplyToRoot(pelvis, kMat44Identity);
    EXPECT_EQ(pelvis.translation.y, 1.0f);

    Rigged body(LimbList({Limb(10, Keys(2, 0, 0)), Limb(20, Keys(0, 1, 0))}));
    CIKLimb& leg = *body.rig.FindLimb(2);
    CIKLimb& arm = *body.rig.FindLimb(0);
    for (CIKLimb* limb : {&leg, &arm}) {
        limb->LoadChain(body.local.data(), body.Parents());
        const Vec4 origin = limb->Key(0).translation;
        limb->targetPosition = GoalTarget(*limb, {0, -2.0f, 0, 0});
        (void)origin;
    }
    listener.Arm();
    for (int i = 0; i < 6; ++i)
        listener.RecordLimb(leg, kMat44Identity);
    EXPECT_EQ(listener.constraintCount, 5);
    listener.ApplyToRoot(pelvis, kMat44Identity);
    EXPECT_NEAR(pelvis.translation.y, 1.0f - (2.0f - leg.MaxReach()), 1e-4f);

    listener.armed = true;
    listener.limbMask = ~0u;
    listener.RecordLimb(arm, kMat44Identity);
    EXPECT_EQ(listener.constraintCount, 0);
    listener.armed = false;
    listener.RecordLimb(arm, kMat44Identity);
    EXPECT_EQ(listener.constraintCount, 1);
    listener.Clear();
}

}  // namespace limb_rig_test

namespace limb_rig_layers_test {

using limb_rig_test::Keys;
using limb_rig_test::Limb;
using limb_rig_test::LimbList;
using limb_rig_test::Rigged;
using zorva::test::AlignedBlock;
using zorva::test::AnimationWriter;

class Request final : public CLimbChainRequest {
  public:
    int32_t SourceKind() const override { return kind; }
    int32_t kind = 0;
};

// One second turning the hips of both legs (ids 10 and 20) from none to a quarter turn about x.
AlignedBlock HipSwing() {
    const Quat quarter = {0.7071068f, 0, 0, 0.7071068f};
    AnimationWriter a(1.0f, 1.0f);
    for (uint32_t hip : {10u, 20u}) {
        a.BeginChannel(kAnmChannelRotation, hip);
        zorva::test::RotationTrack(a.w, 1.0f, {0.0f, 1.0f}, {{0, 0, 0, 1}, quarter});
        a.EndChannel();
    }
    return a.Block();
}

// The limb's chain as loaded, against the chain it loads from the bind pose with its hip turned by q (which
// it keeps).
void ExpectChainOf(const Rigged& body, CIKLimb& limb, const Quat& q) {
    std::vector<oxAnmTransform> loaded(limb.transforms, limb.transforms + limb.count);
    std::vector<oxAnmTransform> pose = body.local;
    pose[static_cast<size_t>(limb.origin)].rotation = q;
    limb.LoadChain(pose.data(), body.Parents());
    for (int32_t i = 0; i < limb.count; ++i) {
        EXPECT_NEAR(loaded[i].rotation.x, limb.transforms[i].rotation.x, 1e-4f) << i;
        EXPECT_NEAR(loaded[i].rotation.w, limb.transforms[i].rotation.w, 1e-4f) << i;
        EXPECT_NEAR(loaded[i].translation.y, limb.transforms[i].translation.y, 1e-4f) << i;
        EXPECT_NEAR(loaded[i].translation.z, limb.transforms[i].translation.z, 1e-4f) << i;
    }
}

TEST(LimbRigLayers, TheSampledAnimationGivesTheMaskedLimbsTheirChainsAndTheOthersKeepTheirs) {
    Rigged body(LimbList({Limb(10, Keys(2, 0, 0)), Limb(20, Keys(3, 0, 0))}));
    ASSERT_EQ(body.rig.LimbCount(), 2);
    const AlignedBlock clip = HipSwing();
    const uint32_t freeBefore = oxAnmCountFreePoses();
    const oxAnmPlayer before = oxAnmEvalState;
    CIKLimb* left = body.rig.FindLimb(2);
    CIKLimb* right = body.rig.FindLimb(3);
    const std::vector<oxAnmTransform> rightBefore(right->transforms, right->transforms + right->count);
    Request request;
    request.animation = clip.data();
    request.time = 0.5f;
    request.limbMask = 1u << 2;
    ASSERT_TRUE(body.rig.LoadChainsFromLayer(request));
    // Halfway: an eighth of a turn about x on the hip of limb 2 only.
    const Quat eighth = {0.3826834f, 0, 0, 0.9238795f};
    EXPECT_GT(std::fabs(left->transforms[0].rotation.x), 0.3f);  // the toe, composed down from the hip
    EXPECT_EQ(std::memcmp(right->transforms, rightBefore.data(), rightBefore.size() * sizeof rightBefore[0]),
              0);
    ExpectChainOf(body, *left, eighth);
    // The library's player is as it was and the pose buffer is back.
    EXPECT_EQ(oxAnmCountFreePoses(), freeBefore);
    EXPECT_EQ(oxAnmEvalState.animation, before.animation);
    EXPECT_EQ(oxAnmEvalState.pose, before.pose);
    // Limb id 3 by its bit.
    request.limbMask = 1u << 3;
    ASSERT_TRUE(body.rig.LoadChainsFromLayer(request));
    ExpectChainOf(body, *right, eighth);
}

TEST(LimbRigLayers, AMaskOfNoneAnotherKindOrNoSourceLoadsNothing) {
    Rigged body(LimbList({Limb(10, Keys(2, 0, 0))}));
    const AlignedBlock clip = HipSwing();
    CIKLimb* limb = body.rig.FindLimb(2);
    const std::vector<oxAnmTransform> before(limb->transforms, limb->transforms + limb->count);
    Request request;
    request.animation = clip.data();
    request.time = 1.0f;
    request.limbMask = 0;
    EXPECT_TRUE(body.rig.LoadChainsFromLayer(request));  // evaluated, nothing loaded
    request.limbMask = ~0u;
    request.kind = 2;
    EXPECT_FALSE(body.rig.LoadChainsFromLayer(request));
    request.kind = 1;  // a graph request without a graph
    EXPECT_FALSE(body.rig.LoadChainsFromLayer(request));
    request.kind = 0;
    request.animation = nullptr;
    EXPECT_FALSE(body.rig.LoadChainsFromLayer(request));
    // No free pose buffer: nothing sampled.
    request.animation = clip.data();
    std::vector<oxAnmPose*> taken;
    while (oxAnmPose* buffer = oxAnmAllocPose(4, nullptr))
        taken.push_back(buffer);
    EXPECT_FALSE(body.rig.LoadChainsFromLayer(request));
    for (oxAnmPose* buffer : taken)
        oxAnmFreePose(buffer);
    EXPECT_EQ(std::memcmp(limb->transforms, before.data(), before.size() * sizeof before[0]), 0);
    CLimbRig unbound;
    request.animation = clip.data();
    EXPECT_FALSE(unbound.LoadChainsFromLayer(request));
}

// A clip in its bank block: the size word before it, one "MSG!" block of two events (times 0.25 and 0.75,
// ids 7 and 9).
std::vector<uint32_t> MessageClip() {
    std::vector<uint32_t> words = {0,  // the DATA block's size, before the clip
                                   1, 0, 0, 0, 0};
    const size_t block = words.size();
    words.insert(words.end(), {0, 0, 0x2147534D /* "MSG!" */, 2, 0});
    float times[2] = {0.25f, 0.75f};
    uint32_t bits[2];
    std::memcpy(bits, times, sizeof bits);
    words.insert(words.end(), {bits[0], bits[1], 7, 0, 9, 0});
    words[block + 1] = static_cast<uint32_t>((words.size() - block) * 4);
    words[0] = static_cast<uint32_t>((words.size() - 1) * 4);
    return words;
}

TEST(LimbRigLayers, TheHandleEventsAreTheAnimationsMessagesInOrder) {
    Rigged body(LimbList({Limb(10, Keys(2, 0, 0))}));
    const std::vector<uint32_t> words = MessageClip();
    Request request;
    request.animation = reinterpret_cast<const uint8_t*>(words.data() + 1);
    uint32_t cursor = 0, id = 99;
    float time = -1.0f;
    ASSERT_TRUE(body.rig.ReadHandleEvent(request, *body.rig.FindLimb(2), &cursor, &id, &time));
    EXPECT_EQ(id, 7u);
    EXPECT_FLOAT_EQ(time, 0.25f);
    ASSERT_TRUE(body.rig.ReadHandleEvent(request, *body.rig.FindLimb(2), &cursor, &id, &time));
    EXPECT_EQ(id, 9u);
    EXPECT_FLOAT_EQ(time, 0.75f);
    // Past the last event, and without an animation: false, the outputs cleared only when one exists.
    EXPECT_FALSE(body.rig.ReadHandleEvent(request, *body.rig.FindLimb(2), &cursor, &id, &time));
    EXPECT_EQ(id, 0u);
    request.animation = nullptr;
    id = 5;
    EXPECT_FALSE(body.rig.ReadHandleEvent(request, *body.rig.FindLimb(2), &cursor, &id, &time));
    EXPECT_EQ(id, 5u);
    request.kind = 1;  // no graph
    EXPECT_FALSE(body.rig.ReadHandleEvent(request, *body.rig.FindLimb(2), &cursor, &id, &time));
}

}  // namespace limb_rig_layers_test

namespace limb_rig_graph_test {

using limb_rig_layers_test::ExpectChainOf;
using limb_rig_layers_test::HipSwing;
using limb_rig_layers_test::Request;
using limb_rig_test::Keys;
using limb_rig_test::Limb;
using limb_rig_test::LimbList;
using limb_rig_test::Rigged;
using zorva::test::AlignedBlock;

// A graph that plays the hip swing (clip 0x1) on its one layer, with the command factory it needs.
class LimbRigGraph : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(g_MemoryLib.Init());
        oxAnmResetPosePool();
        oxAnmInitEvalState();
        pools = std::make_unique<CAnimCmdPoolSet>(64);
        factory = std::make_unique<CAnimCmdFactory>(pools->Pools());
        oxAnmSetCmdFactory(factory.get());
        JsonValue form;
        std::string error;
        ASSERT_TRUE(ParseJson(R"({"root": {"kind": "layers", "id": 1, "layers": [{"weight": 1.0, "child":
                                  {"kind": "play", "id": 2, "key": 0, "clip": "0x1"}}]}})",
                              &form, &error))
            << error;
        ASSERT_TRUE(BuildAnimGraph(form, &item, &error)) << error;
        const char* why = graph.Bind(item.data(), item.size(), &Find, &clip);
        ASSERT_EQ(why, nullptr) << why;
    }
    void TearDown() override {
        oxAnmSetCmdFactory(nullptr);
        EXPECT_EQ(factory->Outstanding(), 0u);
        factory.reset();
        pools.reset();
        EXPECT_TRUE(g_MemoryLib.Term());
    }
    static const uint8_t* Find(void* context, uint64_t id) {
        return id == 1 ? static_cast<AlignedBlock*>(context)->data() : nullptr;
    }
    static const uint8_t* FindMessages(void* context, uint64_t id) {
        return id == 1 ? static_cast<const uint8_t*>(context) : nullptr;
    }

    AlignedBlock clip = HipSwing();
    std::vector<uint8_t> item;
    oxAnmGraphResource graph;
    std::unique_ptr<CAnimCmdPoolSet> pools;
    std::unique_ptr<CAnimCmdFactory> factory;
};

TEST_F(LimbRigGraph, TheGraphsPoseAtTheTimeGivesTheMaskedLimbsTheirChains) {
    Rigged body(LimbList({Limb(10, Keys(2, 0, 0)), Limb(20, Keys(3, 0, 0))}));
    CIKLimb* right = body.rig.FindLimb(3);
    const std::vector<oxAnmTransform> rightBefore(right->transforms, right->transforms + right->count);
    const uint32_t freeBefore = oxAnmCountFreePoses();
    Request request;
    request.kind = 1;
    request.graph = &graph;
    request.time = 0.5f;
    request.limbMask = 1u << 2;
    ASSERT_TRUE(body.rig.LoadChainsFromLayer(request));
    ExpectChainOf(body, *body.rig.FindLimb(2), {0.3826834f, 0, 0, 0.9238795f});
    EXPECT_EQ(std::memcmp(right->transforms, rightBefore.data(), rightBefore.size() * sizeof rightBefore[0]),
              0);
    EXPECT_EQ(oxAnmCountFreePoses(), freeBefore);
}

TEST_F(LimbRigGraph, TheHandleEventsOfAGraphAreThoseOfTheAnimationItPlays) {
    // The graph plays a clip that carries two message events.
    const std::vector<uint32_t> words = limb_rig_layers_test::MessageClip();
    const uint8_t* messages = reinterpret_cast<const uint8_t*>(words.data() + 1);
    ASSERT_EQ(graph.Bind(item.data(), item.size(), &FindMessages, const_cast<uint8_t*>(messages)), nullptr);
    Rigged body(LimbList({Limb(10, Keys(2, 0, 0))}));
    Request request;
    request.kind = 1;
    request.graph = &graph;
    uint32_t cursor = 0, id = 0;
    float time = 0.0f;
    ASSERT_TRUE(body.rig.ReadHandleEvent(request, *body.rig.FindLimb(2), &cursor, &id, &time));
    EXPECT_EQ(id, 7u);
    EXPECT_FLOAT_EQ(time, 0.25f);
}

}  // namespace limb_rig_graph_test
