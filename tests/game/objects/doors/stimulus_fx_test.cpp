// The carried noise: its keys, when it posts its stimulus and what the stimulus holds.
#include "game/objects/doors/stimulus_fx.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/objects/entities/entity.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

// Record is registered as a plain function and has no fixture to write to, so the posts land in
// this global, which the fixture empties before each test.
std::vector<AiStimulusRecord> g_posted;

bool Record(const AiStimulusRecord& record) {
    g_posted.push_back(record);
    return true;
}

class StimulusFxTest : public zorva::test::ObjectModelTest {
  protected:
    StimulusFxTest() {
        g_posted.clear();
        CStimulusFx::SetPoster(&Record);
        // Row 3 holds the translation. The record's position is later checked against x 210 and z
        // 10 from here.
        entity.worldMatrix.r[3] = {210.0f, 1.05f, 10.0f, 1.0f};
    }
    // The poster is static and outlives the fixture, so it is cleared before the next test.
    ~StimulusFxTest() override { CStimulusFx::SetPoster(nullptr); }

    void Load(const std::string& fields) {
        // An empty string yields a node with no children, the case in which every key is absent.
        image = zorva::test::XmbImageFromJson(R"({"name": "Noise", "type": "Noise", "children": [)" + fields +
                                              "]}");
        noise.Load(oxXMBNode::InitFromBuffer(image.data(), image.size()));
    }

    CEntity entity;
    CStimulusFx noise;
    std::vector<uint8_t> image;
};

TEST_F(StimulusFxTest, ReadsItsKeysAndKeepsTheDefaultsOfAbsentOnes) {
    Load(R"({"name": "Flags", "type": "Flags", "children": [{"name": "Flags", "type": "UINT32", "value": 6}]},
            {"name": "AiStimulusRadius", "type": "FLOAT", "value": 12})");
    EXPECT_EQ(noise.flags, 6u);
    EXPECT_EQ(noise.stimulusRadius, 12.0f);
    EXPECT_EQ(noise.stimulusIntensity, 100.0f);
    EXPECT_FALSE(noise.IsActive());
    // The second load goes into the same object. Flags fall from 6 to 0 and the radius from 12 to
    // 30, so an absent key overwrites the old value.
    Load("");
    EXPECT_EQ(noise.flags, 0u);
    EXPECT_EQ(noise.stimulusRadius, 30.0f);
}

TEST_F(StimulusFxTest, WithoutAnEffectARunningNoisePostsEveryThirdOfASecondAndAHalf) {
    Load("");
    noise.Resolve(entity, nullptr);
    EXPECT_FALSE(noise.IsActive()) << "it starts on resolve only when its flags say so";
    noise.Start(entity);
    ASSERT_TRUE(noise.IsActive());
    EXPECT_FALSE(noise.IsLinked());
    // These are clock readings, not steps. Measured from lastPost 0, 0.34 is too early and 0.35
    // posts; from 0.35, 0.69 is again 0.34 later and silent, while 0.71 is 0.36 later and posts.
    const float clocks[] = {0.0f, 0.1f, 0.34f, 0.35f, 0.5f, 0.69f, 0.71f};
    std::vector<size_t> counts;
    for (float t : clocks) {
        noise.Update(entity, t);
        counts.push_back(g_posted.size());
    }
    EXPECT_EQ(counts, (std::vector<size_t>{0, 0, 0, 1, 1, 1, 2}));
    ASSERT_FALSE(g_posted.empty());
    const AiStimulusRecord& r = g_posted.front();
    EXPECT_EQ(r.radius, 30.0f);
    EXPECT_EQ(r.intensity, 100.0f);
    EXPECT_FLOAT_EQ(r.duration, 0.3f);
    EXPECT_EQ(r.sightFlags, 0u);
    EXPECT_EQ(r.hearingFlags, 0u);
    EXPECT_EQ(r.smellFlags, 0x61u);
    EXPECT_EQ(r.source, &entity);
    EXPECT_EQ(r.position.x, 210.0f);
    EXPECT_EQ(r.position.z, 10.0f);
}

TEST_F(StimulusFxTest, StartOnResolveRestartAndStopDecideWhetherItPosts) {
    Load(
        R"({"name": "Flags", "type": "Flags", "children": [{"name": "Flags", "type": "UINT32", "value": 1}]})");
    noise.Resolve(entity, nullptr);
    EXPECT_TRUE(noise.IsActive());
    noise.Update(entity, 0.4f);
    EXPECT_EQ(g_posted.size(), 1u);
    noise.Restart(entity);
    EXPECT_TRUE(noise.IsActive()) << "a noise that starts on resolve runs again after a restart";
    // Restart also rewinds the post clock from 0.4 to 0, so the next gap is measured from zero.
    EXPECT_EQ(noise.lastPost, 0.0f);
    noise.Stop(entity);
    EXPECT_FALSE(noise.IsActive());
    noise.Update(entity, 5.0f);
    EXPECT_EQ(g_posted.size(), 1u) << "a stopped noise is silent";
    // With the start bit gone, Restart leaves even a noise started by hand stopped.
    noise.flags = 0;
    noise.Start(entity);
    noise.Restart(entity);
    EXPECT_FALSE(noise.IsActive());
}

TEST_F(StimulusFxTest, WithoutAPosterNothingIsPostedAndNothingBreaks) {
    CStimulusFx::SetPoster(nullptr);
    Load("");
    noise.Start(entity);
    noise.Update(entity, 1.0f);
    EXPECT_TRUE(g_posted.empty());
    // The post time moves on although nobody received the stimulus.
    EXPECT_EQ(noise.lastPost, 1.0f);
}

}  // namespace
