// The lamp hand's look grid and data, without a scene: the nine look variables' weights for the hero's look
// values, and the look rate from its data.
#include "game/hero/hands/light/lamp_behavior.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace lamp_behavior_test {
namespace {

float Weight(const float (&w)[9], const std::string& name) {
    for (int i = 0; i < CHeroLampBehavior::kLookVariableCount; ++i)
        if (name == CHeroLampBehavior::kLookVariables[i]) return w[i];
    ADD_FAILURE() << "no variable " << name;
    return -1.0f;
}

TEST(LampLookWeights, TheQuadrantOfTheLookValuesTakesTheirBilinearWeights) {
    struct Case {
        const char* what;
        float v, h;
        std::vector<std::pair<const char*, float>> expected;  // every other entry 0
    };
    const Case cases[] = {
        {"centre", 0.5f, 0.5f, {{"CC", 1.0f}}},
        {"up and right", 1.0f, 1.0f, {{"UR", 1.0f}}},
        {"down and left", 0.0f, 0.0f, {{"DL", 1.0f}}},
        {"up a quarter, left a quarter",
         0.75f,
         0.25f,
         {{"CL", 0.25f}, {"CC", 0.25f}, {"UL", 0.25f}, {"UC", 0.25f}}},
        {"down, halfway right", 0.0f, 0.75f, {{"DC", 0.5f}, {"DR", 0.5f}}},
        {"beyond the range: clamped", 2.0f, -1.0f, {{"UL", 1.0f}}},
    };
    for (const Case& c : cases) {
        float w[9];
        LampLookWeights(c.v, c.h, w);
        float sum = 0.0f;
        for (float x : w)
            sum += x;
        EXPECT_NEAR(sum, 1.0f, 1e-6f) << c.what;
        for (int i = 0; i < CHeroLampBehavior::kLookVariableCount; ++i) {
            const std::string name = CHeroLampBehavior::kLookVariables[i];
            float expected = 0.0f;
            for (const auto& [suffix, weight] : c.expected)
                if (name == std::string("$_LeftBlendOutLook") + suffix) expected = weight;
            EXPECT_NEAR(w[i], expected, 1e-6f) << c.what << ": " << name;
        }
    }
    float w[9];
    LampLookWeights(0.5f, 0.5f, w);
    EXPECT_FLOAT_EQ(Weight(w, "$_LeftBlendOutLookCC"), 1.0f);
}

class TestLampHand : public CHeroLampBehavior {
  public:
    bool InSubjectiveView() const override { return view; }
    void LookRequest(float& v, float& h) const override { v = requestV, h = requestH; }
    float FrameTime() const override { return 0.1f; }
    void SetAnimVariable(const char* name, float value) override { last[name] = value; }
    bool view = false;
    float requestV = 0.5f, requestH = 0.5f;
    std::map<std::string, float> last;
};

// The default look rate is 1.0 a second (2.0 / "DurationFromUpToDown" 2.0): a full request up moves the
// vertical look value by 0.1 in a frame of 0.1 s, and the grid follows it.
TEST(LampHand, TheLookValuesMoveAtTheLookRateAndTheGridFollowsThem) {
    TestLampHand hand;
    hand.lookRate = 2.0f / 2.0f;
    hand.CentreLook();
    EXPECT_FLOAT_EQ(hand.last["$_LeftBlendOutLookCC"], 1.0f);
    hand.requestV = 1.0f;
    hand.UpdateLook(hand.FrameTime());
    EXPECT_NEAR(hand.lookVertical, 0.6f, 1e-6f);
    EXPECT_NEAR(hand.lookHorizontal, 0.5f, 1e-6f);
    EXPECT_NEAR(hand.last["$_LeftBlendOutLookCC"], 0.8f, 1e-5f);
    EXPECT_NEAR(hand.last["$_LeftBlendOutLookUC"], 0.2f, 1e-5f);
    for (int i = 0; i < 10; ++i)
        hand.UpdateLook(hand.FrameTime());
    EXPECT_FLOAT_EQ(hand.lookVertical, 1.0f);  // no overshoot
    EXPECT_EQ(hand.blendCount, CHeroLampBehavior::kLookVariableCount);
}

}  // namespace
}  // namespace lamp_behavior_test
