// Head flesh: the jitter box around a force, the start that waits for an active body, the neutral pose of
// an upright head at rest, the pose a head on its side keeps, the springs a teleport clears once the head
// rests again, and the frame without time.
#include "game/characters/body/cloth/head_jiggle.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/characters/body/cloth/cloth_sim.h"

namespace head_jiggle_test {

struct Recorder : IHeadJiggleBlend {
    int starts = 0;
    int pushes = 0;
    float last[CHeadJiggle::kWeights] = {};
    void StartBlend() override { ++starts; }
    void SetBlendValues(const float* values, int32_t count) override {
        ++pushes;
        for (int32_t i = 0; i < count; ++i)
            last[i] = values[i];
    }
};

TEST(HeadJiggle, TheJitterBoxSpansTheForcesLengthAroundIt) {
    CHeadJiggle jiggle;
    jiggle.SetBoxAroundVector({3, 4, 0, 0});
    EXPECT_FLOAT_EQ(jiggle.boxMin.x, -2.0f);
    EXPECT_FLOAT_EQ(jiggle.boxMin.y, -1.0f);
    EXPECT_FLOAT_EQ(jiggle.boxMin.z, -5.0f);
    EXPECT_FLOAT_EQ(jiggle.boxMin.w, 0.0f);
    EXPECT_FLOAT_EQ(jiggle.boxMax.x, 8.0f);
    EXPECT_FLOAT_EQ(jiggle.boxMax.y, 9.0f);
    EXPECT_FLOAT_EQ(jiggle.boxMax.z, 5.0f);
    EXPECT_FLOAT_EQ(jiggle.boxMax.w, 0.0f);
}

TEST(HeadJiggle, ARequestedStartRunsOnceTheBodyIsActiveAndAnUprightHeadAtRestStaysNeutral) {
    Recorder recorder;
    CHeadJiggle jiggle;
    jiggle.blend = &recorder;
    jiggle.RequestStart();
    jiggle.Update(false, kMat44Identity, 1.0f / 30.0f);
    EXPECT_EQ(jiggle.state, 1);
    EXPECT_EQ(recorder.pushes, 0);
    for (int frame = 0; frame < 60; ++frame)
        jiggle.Update(true, kMat44Identity, 1.0f / 30.0f);
    EXPECT_EQ(jiggle.state, 2);
    EXPECT_EQ(recorder.starts, 1);
    EXPECT_EQ(recorder.pushes, 60);
    EXPECT_EQ(recorder.last[0], 1.0f);
    for (int i = 1; i < CHeadJiggle::kWeights; ++i)
        EXPECT_EQ(recorder.last[i], 0.0f) << i;
    // No time, no update.
    jiggle.Update(true, kMat44Identity, 0.0f);
    EXPECT_EQ(recorder.pushes, 60);
    jiggle.Stop();
    EXPECT_EQ(jiggle.state, 0);
    EXPECT_EQ(recorder.pushes, 61);
}

TEST(HeadJiggle, AHeadOnItsSideKeepsAPoseAndATeleportClearsTheSprings) {
    CHeadJiggle jiggle;
    jiggle.RequestStart();
    Mat44 side = kMat44Identity;  // the head's second axis along world x: gravity pulls along its first
    side.r[0] = {0, -1, 0, 0};
    side.r[1] = {1, 0, 0, 0};
    for (int frame = 0; frame < 60; ++frame)
        jiggle.Update(true, side, 1.0f / 30.0f);
    EXPECT_LT(jiggle.weights[0], 1.0f);
    float others = 0.0f;
    for (int i = 1; i < CHeadJiggle::kWeights; ++i)
        others += jiggle.weights[i];
    EXPECT_GT(others, 0.0f);
    Mat44 far = side;
    far.r[3] = {500, 0, 0, 1};
    // The jump's frame moves the head at 15000 units a second; the next frame, at rest again, changes the
    // acceleration by far more than the guard lets through: the springs are cleared.
    jiggle.Update(true, far, 1.0f / 30.0f);
    jiggle.Update(true, far, 1.0f / 30.0f);
    EXPECT_EQ(jiggle.springs[0].value.x, 0.0f);
    EXPECT_EQ(jiggle.springs[1].value.y, 0.0f);
    EXPECT_EQ(jiggle.weights[0], 1.0f);
}

TEST(HeadJiggle, GroupWeightsGoToTheirSideAndOtherGroupsAreIgnored) {
    CHeadJiggle jiggle;
    jiggle.SetGroupWeights(2, -0.5f, 0.25f, 2.0f);
    EXPECT_FLOAT_EQ(jiggle.weights[5], 0.0f);
    EXPECT_FLOAT_EQ(jiggle.weights[6], 1.0f);
    EXPECT_FLOAT_EQ(jiggle.weights[7], 0.5f);
    EXPECT_FLOAT_EQ(jiggle.weights[8], 0.0f);
    jiggle.SetGroupWeights(0, -1.0f, -1.0f, 3.0f);
    jiggle.SetGroupWeights(4, -1.0f, -1.0f, 3.0f);
    EXPECT_EQ(jiggle.weights[0], 1.0f);
    EXPECT_EQ(jiggle.previousHead.r[0].x, 1.0f);
    float sum = 0.0f;
    for (float w : jiggle.weights)
        sum += w;
    EXPECT_FLOAT_EQ(sum, 2.5f);  // the neutral 1 and group 2's 1.5
}

// A turning, moving head in a wind from a fixed seed: the weights of the thirtieth frame, as computed once.
TEST(HeadJiggle, AMovingHeadInTheWindGivesItsWeightsFrameForFrame) {
    SeedClothRandom(99);
    CHeadJiggle jiggle;
    jiggle.SetBoxAroundVector({1, 0.5f, 2, 0});
    jiggle.RequestStart();
    for (int frame = 0; frame < 30; ++frame) {
        const float a = 0.05f * static_cast<float>(frame);
        Mat44 head = kMat44Identity;
        head.r[0] = {std::cos(a), 0, -std::sin(a), 0};
        head.r[2] = {std::sin(a), 0, std::cos(a), 0};
        head.r[3] = {0.01f * static_cast<float>(frame), 1.6f, 0, 1};
        jiggle.Update(true, head, 1.0f / 30.0f);
    }
    const float expected[CHeadJiggle::kWeights] = {0.86136889f, 0.075070851f, 0, 0.032702483f, 0, 0, 0, 0, 0,
                                                   0,           0.019987458f, 0, 0.010870319f};
    for (int i = 0; i < CHeadJiggle::kWeights; ++i)
        EXPECT_FLOAT_EQ(jiggle.weights[i], expected[i]) << i;
}

}  // namespace head_jiggle_test
