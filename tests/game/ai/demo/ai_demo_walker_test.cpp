// The AI walker's keys as its bank entity gives them: what a walker reads, and what it does with a value it
// cannot use (the default kept, the fault logged naming the walker), so that a bad bank never makes a
// walker of no size, a speed below zero or a goal off the map.
#include "game/ai/demo/ai_demo_walker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/game/objects/objects_fixture.h"

namespace {

using zorva::test::ItemTree;

class AiWalkerKeysTest : public zorva::test::ObjectModelTest {
  protected:
    CAiDemoWalkerParams Read(const std::string& fields) {
        image = ItemTree(fields);
        CAiDemoWalkerParams params;
        params.Read(oxXMBNode::InitFromBuffer(image.data(), image.size()), "Walker");
        return params;
    }
    int Errors() const {
        int n = 0;
        for (const std::string& text : sink.texts)
            n += text.find("AI walker Walker: ") != std::string::npos;
        return n;
    }
    std::vector<uint8_t> image;
};

std::string Float(const char* key, const std::string& value) {
    return std::string(R"({"name": ")") + key + R"(", "type": "FLOAT", "value": )" + value + "}";
}

TEST_F(AiWalkerKeysTest, TheBanksKeysAreReadAndMissingOnesKeepTheirDefaults) {
    const CAiDemoWalkerParams all = Read(
        R"({"name": "AiDefinition", "type": "STRING", "value": "VoskarEntity"},
           {"name": "FollowEntity", "type": "STRING", "value": "Hero"},
           {"name": "Width", "type": "FLOAT", "value": 0.8},
           {"name": "Height", "type": "FLOAT", "value": 1.6},
           {"name": "Length", "type": "FLOAT", "value": 0.0},
           {"name": "MaxSpeed", "type": "FLOAT", "value": 0.0},
           {"name": "FollowDistance", "type": "FLOAT", "value": 2.5},
           {"name": "FollowAngle", "type": "FLOAT", "value": -30.0},
           {"name": "Goal", "type": "V", "children": [{"name": "X", "type": "FLOAT", "value": 4},
             {"name": "Y", "type": "FLOAT", "value": 0.5}, {"name": "Z", "type": "FLOAT", "value": -6}]},
           {"name": "OpenDoors", "type": "UINT8", "value": 1},
           {"name": "ActiveZone", "type": "UINT64", "value": "0x5A4F4E45000006D0"})");
    EXPECT_STREQ(all.aiDefinition, "VoskarEntity");
    EXPECT_STREQ(all.followEntity, "Hero");
    EXPECT_FLOAT_EQ(all.width, 0.8f);
    EXPECT_FLOAT_EQ(all.height, 1.6f);
    EXPECT_FLOAT_EQ(all.length, 0.0f) << "a round walker";
    EXPECT_FLOAT_EQ(all.maxSpeed, 0.0f) << "a walker may be made to stand";
    EXPECT_FLOAT_EQ(all.followDistance, 2.5f);
    EXPECT_FLOAT_EQ(all.followAngle, -30.0f);
    ASSERT_TRUE(all.hasGoal);
    EXPECT_FLOAT_EQ(all.goal.x, 4.0f);
    EXPECT_FLOAT_EQ(all.goal.y, 0.5f);
    EXPECT_FLOAT_EQ(all.goal.z, -6.0f);
    EXPECT_EQ(all.openDoors, 1);
    EXPECT_EQ(all.activeZone, 0x5A4F4E45000006D0ull);
    EXPECT_EQ(Errors(), 0);

    const CAiDemoWalkerParams none = Read(R"({"name": "ActorName", "type": "STRING", "value": "W"})");
    EXPECT_STREQ(none.aiDefinition, "NPCHumanEntity");
    EXPECT_STREQ(none.followEntity, "");
    EXPECT_FLOAT_EQ(none.width, 0.6f);
    EXPECT_FLOAT_EQ(none.height, 1.8f);
    EXPECT_FLOAT_EQ(none.length, 0.6f) << "without a length, as long as it is wide";
    EXPECT_FLOAT_EQ(none.maxSpeed, 2.5f);
    EXPECT_FALSE(none.hasGoal);
    EXPECT_EQ(none.openDoors, 0);
    EXPECT_EQ(none.activeZone, 0u);
    EXPECT_EQ(Errors(), 0) << "a missing key is no fault";
}

// Each bad number keeps the key's default and is logged once, naming the walker.
TEST_F(AiWalkerKeysTest, ANumberTheWalkerCannotUseKeepsItsDefaultAndIsLogged) {
    struct Case {
        const char* key;
        const char* value;
        float CAiDemoWalkerParams::*field;
        float fallback;
    };
    const Case cases[] = {
        {"Width", "0.0", &CAiDemoWalkerParams::width, 0.6f},
        {"Width", "-0.5", &CAiDemoWalkerParams::width, 0.6f},
        {"Width", "\"nan\"", &CAiDemoWalkerParams::width, 0.6f},
        {"Height", "\"inf\"", &CAiDemoWalkerParams::height, 1.8f},
        {"Height", "0.0", &CAiDemoWalkerParams::height, 1.8f},
        {"Length", "-0.1", &CAiDemoWalkerParams::length, 0.6f},
        {"Length", "\"nan\"", &CAiDemoWalkerParams::length, 0.6f},
        {"MaxSpeed", "-1.0", &CAiDemoWalkerParams::maxSpeed, 2.5f},
        {"MaxSpeed", "\"nan\"", &CAiDemoWalkerParams::maxSpeed, 2.5f},
        {"MaxSpeed", "\"inf\"", &CAiDemoWalkerParams::maxSpeed, 2.5f},
        {"FollowDistance", "-2.0", &CAiDemoWalkerParams::followDistance, 0.0f},
        {"FollowDistance", "\"-inf\"", &CAiDemoWalkerParams::followDistance, 0.0f},
        {"FollowAngle", "\"nan\"", &CAiDemoWalkerParams::followAngle, 0.0f},
    };
    for (const Case& c : cases) {
        sink.texts.clear();
        const CAiDemoWalkerParams params = Read(Float(c.key, c.value));
        EXPECT_FLOAT_EQ(params.*c.field, c.fallback) << c.key << " " << c.value;
        EXPECT_EQ(Errors(), 1) << c.key << " " << c.value;
        ASSERT_FALSE(sink.texts.empty());
        EXPECT_NE(sink.texts.back().find(c.key), std::string::npos) << sink.texts.back();
    }
}

TEST_F(AiWalkerKeysTest, AGoalOffTheMapIsNoGoalAndAnEmptyNameKeepsTheDefault) {
    const CAiDemoWalkerParams params = Read(
        R"({"name": "AiDefinition", "type": "STRING", "value": ""},
           {"name": "Goal", "type": "V", "children": [{"name": "X", "type": "FLOAT", "value": 4},
             {"name": "Y", "type": "FLOAT", "value": 0}, {"name": "Z", "type": "FLOAT", "value": "nan"}]})");
    EXPECT_STREQ(params.aiDefinition, "NPCHumanEntity");
    EXPECT_FALSE(params.hasGoal);
    // A name longer than the walker keeps is cut to its 63 characters.
    const std::string name(70, 'N');
    const CAiDemoWalkerParams longName =
        Read(R"({"name": "FollowEntity", "type": "STRING", "value": ")" + name + R"("})");
    EXPECT_EQ(std::string(longName.followEntity), name.substr(0, 63));
    EXPECT_TRUE(std::isfinite(params.goal.z));
    EXPECT_EQ(Errors(), 1);
}

// The walker changes speed at its move record's rate either way, so that it brakes over the distance
// the brain's stop test counts on, and never past the speed it is given.
TEST(AiWalkerSpeed, TheWalkerSpeedsUpAndSlowsDownAtItsDecelerationToTheWantedSpeed) {
    const float a = CAiDemoWalker::kDeceleration;
    struct Case {
        float current, wanted, dt, next;
    };
    const Case cases[] = {
        {0.5f, 0.0f, 0.05f, 0.5f - a * 0.05f},  // braking
        {0.05f, 0.0f, 0.05f, 0.0f},             // the last of it: down to a stand, not below
        {0.0f, 2.5f, 0.05f, a * 0.05f},         // speeding up
        {2.4f, 2.5f, 0.05f, 2.5f},              // to the wanted speed, not past it
        {1.0f, 1.0f, 0.05f, 1.0f},
        {1.0f, 0.0f, 0.0f, 1.0f},  // no time, no change
        {1.0f, 0.0f, -1.0f, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(CAiDemoWalker::NextWalkSpeed(c.current, c.wanted, c.dt), c.next, 1e-6f)
            << c.current << " -> " << c.wanted << " in " << c.dt;
    // From the slow speed it stands after v^2 / 2a, as the steering's stop distance has it.
    float v = CAiDemoWalker::kSlowSpeed, run = 0.0f;
    const float dt = 0.001f;
    for (int i = 0; i < 100000 && v > 0.0f; ++i) {
        const float next = CAiDemoWalker::NextWalkSpeed(v, 0.0f, dt);
        run += 0.5f * (v + next) * dt;
        v = next;
    }
    EXPECT_NEAR(run, CAiDemoWalker::kSlowSpeed * CAiDemoWalker::kSlowSpeed / (2.0f * a), 1e-3f);
}

}  // namespace

// The walker's side of a play-anim crossing: what it asks of the passage for the passage's progress. The
// hop starts only once the link asked for it and the walker stands at the start, it is not cut short by
// the passage, and the passage letting go (progress 0) ends whatever was under way.
TEST(AiDemoCrossing, TheRequestFollowsTheProgressAndTheHopRunsItsWholeSecond) {
    struct Step {
        bool asked;
        int32_t progress;
        float dt;
        uint32_t request;
    };
    const Step steps[] = {
        {false, 0, 0.05f, 0}, {false, 1, 0.05f, 1},  // taken: ready
        {false, 2, 0.05f, 1},                        // at the start, but not asked yet
        {true, 2, 0.05f, 2},                         // asked: the hop starts
        {true, 3, 0.5f, 2},                          // the passage may let it end: not before the second
        {true, 3, 0.6f, 3},                          // over: played
        {true, 4, 0.05f, 0},                         // left: nothing more asked
    };
    CAiDemoCrossing crossing;
    crossing.start.r[3] = {0, 0, 0, 1};
    crossing.end.r[3] = {0, 0, 2, 1};
    int i = 0;
    for (const Step& s : steps) {
        if (s.asked) crossing.asked = true;
        crossing.Step(s.progress, s.dt);
        EXPECT_EQ(crossing.request, s.request) << "step " << i;
        ++i;
    }
    EXPECT_FALSE(crossing.asked);
    EXPECT_EQ(crossing.hops, 1);
    // The arc: on the ground at both ends, its height at the middle.
    EXPECT_FLOAT_EQ(crossing.At(0.0f).y, 0.0f);
    EXPECT_FLOAT_EQ(crossing.At(CAiDemoCrossing::kHopDuration).z, 2.0f);
    EXPECT_FLOAT_EQ(crossing.At(CAiDemoCrossing::kHopDuration * 0.5f).y, CAiDemoCrossing::kHopHeight);
    // Cancelled in the middle of a hop: the walker is let go at once.
    CAiDemoCrossing cut;
    cut.asked = true;
    for (int32_t progress : {1, 2})
        cut.Step(progress, 0.05f);
    ASSERT_EQ(cut.request, 2u);
    cut.Step(0, 0.05f);
    EXPECT_EQ(cut.request, 0u);
    EXPECT_FALSE(cut.asked);
}
