// Blend-weight lists: the linear, triangle, bilinear and directional setters, and their application to a
// weighted play command, with the directional smoothing.
#include "game/effects/motion/blend_weights.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/anim/graph/anm_cmd.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test {
namespace {

std::vector<float> Weights(const CBlendWeightList& list) {
    std::vector<float> out;
    for (int32_t i = 0; i < list.count; ++i)
        out.push_back(list.Weight(i));
    return out;
}

TEST(BlendWeights, TheLinearBlendSharesTheWeightOfTheSegmentHoldingTheValue) {
    const struct {
        std::vector<float> thresholds;
        float x;
        std::vector<float> expected;
    } cases[] = {
        {{0, 1}, 0.5f, {0.5f, 0.5f}},           {{0, 0}, 0.5f, {1, 0}},
        {{0, 0.5f, 1}, 0.75f, {0, 0.5f, 0.5f}}, {{0, 0.5f, 1}, 0.25f, {0.5f, 0.5f, 0}},
        {{0, 0.5f, 1}, 7.0f, {0, 0, 1}},   // clamped to 1
        {{0, 0.5f, 1}, -2.0f, {1, 0, 0}},  // clamped to 0
        {{1, 0}, 0.25f, {0.25f, 0.75f}},   // descending thresholds
        {{0.5f, 0.5f}, 0.25f, {0, 1}},     // equal thresholds, below them
        {{0.2f, 0.4f}, 0.1f, {1, 0}},      // before the first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        CBlendWeightList list(static_cast<int32_t>(c.thresholds.size()));
        SetLinearWeights(list, c.thresholds.data(), c.x);
        const std::vector<float> got = Weights(list);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.expected[i], 1e-6f) << i;
    }
    // One threshold: its entry takes the whole weight.
    CBlendWeightList one(1);
    const float single = 0.3f;
    SetLinearWeights(one, &single, 0.9f);
    EXPECT_EQ(one.Weight(0), 1.0f);
    // A count beyond the capacity is held to it.
    EXPECT_EQ(CBlendWeightList(40).count, CBlendWeightList::kCapacity);
}

TEST(BlendWeights, TriangleAndBilinearWeights) {
    CBlendWeightList list(4);
    list.Weight(3) = 9.0f;
    SetTriangleWeights(list, -1, 0.25f, 0.5f, -1, -1);
    EXPECT_EQ(Weights(list), (std::vector<float>{0.375f, 0.125f, 0.5f, 0.0f}));
    SetTriangleWeights(list, 3, 0.5f, -1.0f, 0, 1);  // v below 0 is 0
    EXPECT_EQ(Weights(list), (std::vector<float>{0.5f, 0.0f, 0.0f, 0.5f}));
    SetTriangleWeights(list, 4, 0.5f, 0.5f, 0, 1);  // beyond the list: zeroed only
    EXPECT_EQ(Weights(list), (std::vector<float>{0, 0, 0, 0}));
    SetBilinearWeights(list, -1, 0.25f, 0.5f, -1, -1, -1);
    EXPECT_EQ(Weights(list), (std::vector<float>{0.375f, 0.125f, 0.375f, 0.125f}));
    SetBilinearWeights(list, -1, 2.0f, 0.0f, -1, -1, -1);  // not clamped
    EXPECT_EQ(Weights(list), (std::vector<float>{-1.0f, 2.0f, 0.0f, 0.0f}));
}

// Along an axis of the matrix at full length that axis's entry takes everything; part way, the rest pose
// keeps the remainder; a diagonal shares by the components; no direction is the rest pose.
TEST(BlendWeights, TheDirectionalBlendSharesTheStrengthBetweenTheSignedAxes) {
    using L = CBlendWeightList;
    const Mat44 turned = Mat44RotationY(1.5707964f);  // its x axis along world -z
    CBlendWeightList list(7);
    SetDirectionalWeights(turned, turned.r[0], list, 1.0f);
    EXPECT_NEAR(list.Weight(L::kPlusX), 1.0f, 1e-6f);
    EXPECT_EQ(list.Weight(L::kRest), 0.0f);
    SetDirectionalWeights(kMat44Identity, {-2, 0, 0, 0}, list, 4.0f);
    EXPECT_EQ(Weights(list), (std::vector<float>{0.5f, 0, 0.5f, 0, 0, 0, 0}));
    SetDirectionalWeights(kMat44Identity, {0, 3, -1, 0}, list, 2.0f);
    EXPECT_EQ(Weights(list), (std::vector<float>{0, 0, 0, 0, 0.75f, 0.25f, 0}));
    SetDirectionalWeights(kMat44Identity, {0, 0, 0, 0}, list, 2.0f);
    EXPECT_EQ(Weights(list), (std::vector<float>{1, 0, 0, 0, 0, 0, 0}));
    SetDirectionalWeights(kMat44Identity, {0, 0, 1, 0}, list, 0.0f);
    EXPECT_EQ(Weights(list), (std::vector<float>{1, 0, 0, 0, 0, 0, 0})) << "no maximum length";
}

class BlendNodeTest : public ObjectModelTest {};

// Only a command of seven animations takes the directional layout; it moves there at the rate, the rest
// pose taking what the axes leave.
TEST_F(BlendNodeTest, TheDirectionalBlendMovesACommandOfSevenAtItsRate) {
    oxAnmCmdPlayWeighted six;
    six.count = 6;
    for (int32_t i = 0; i < 6; ++i)
        six.weights[i] = 0.5f;
    BlendNodeDirectional(kMat44Identity, {1, 0, 0, 0}, 1.0f, 0.0f, six);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(six.weights[i], 0.5f) << "untouched";

    oxAnmCmdPlayWeighted seven;
    seven.count = 7;
    seven.weights[0] = 1.0f;
    frameTime = 0.1f;
    BlendNodeDirectional(kMat44Identity, {1, 0, 0, 0}, 1.0f, 2.0f, seven);
    EXPECT_FLOAT_EQ(seven.weights[1], 0.2f);
    EXPECT_FLOAT_EQ(seven.weights[0], 0.8f);
    for (int i = 0; i < 5; ++i)
        BlendNodeDirectional(kMat44Identity, {1, 0, 0, 0}, 1.0f, 2.0f, seven);
    EXPECT_FLOAT_EQ(seven.weights[1], 1.0f) << "snapped onto the target";
    EXPECT_FLOAT_EQ(seven.weights[0], 0.0f);
    BlendNodeDirectional(kMat44Identity, {0, 0, -1, 0}, 1.0f, 0.0f, seven);  // no rate: at once
    EXPECT_EQ(seven.weights[1], 0.0f);
    EXPECT_EQ(seven.weights[5], 1.0f);
}

TEST_F(BlendNodeTest, TheLinearAndTriangleBlendsNeedEnoughAnimations) {
    oxAnmCmdPlayWeighted node;
    node.count = 3;
    const float thresholds[3] = {0, 0.5f, 1};
    BlendNodeLinear(node, thresholds, 0.75f);
    EXPECT_FLOAT_EQ(node.weights[1], 0.5f);
    EXPECT_FLOAT_EQ(node.weights[2], 0.5f);
    BlendNodeTriangle(node, 0.5f, 0.5f);
    EXPECT_FLOAT_EQ(node.weights[0], 0.25f);
    EXPECT_FLOAT_EQ(node.weights[2], 0.5f);
    oxAnmCmdPlayWeighted pair;
    pair.count = 2;
    pair.weights[0] = 0.3f;
    BlendNodeTriangle(pair, 0.5f, 0.5f);
    EXPECT_EQ(pair.weights[0], 0.3f) << "two animations: no triangle";
    oxAnmCmdPlayWeighted single;
    single.count = 1;
    single.weights[0] = 0.3f;
    BlendNodeLinear(single, thresholds, 0.5f);
    EXPECT_EQ(single.weights[0], 0.3f) << "one animation: nothing to blend";
}

}  // namespace
}  // namespace zorva::test
