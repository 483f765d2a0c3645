/*
 * Checks how blocks are spread along an animated path and how a wave of them plays as its host
 * travels. The first two tests feed tables of numbers to the offset and progress functions. The
 * others drive a CBhvETCB through a fixture that binds a world, an animator and a clock, then
 * advances the clock and calls Update frame by frame. The fake animator supplies the phase
 * durations and records the latest play, from which the tests tell a block's phase.
 */
#include "game/npc/setup/path_block.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity.h"
#include "game/objects/registry/object_host.h"
#include "game/world/scene/anim_path.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test {
namespace {

// A block starts at the sum of the lengths before it, scaled by path over total. Lengths 1, 1, 2
// on a path of 8 give 0, 1/4 x 8 = 2 and 2/4 x 8 = 4. A sum of zero cannot be divided by, so the
// blocks then share equally, even for 1 and -1: 4 / 2 = 2.
TEST(PathBlocks, OffsetsShareThePathByLengthAndEquallyWhenTheLengthsSumToNothing) {
    const struct {
        std::vector<float> lengths;
        float path;
        std::vector<float> offsets;
    } cases[] = {
        {{1, 1, 2}, 8, {0, 2, 4}},
        {{10, 10}, 1, {0, 0.5f}},
        {{0, 0, 0}, 6, {0, 2, 4}},
        {{1, -1}, 4, {0, 2}},
        {{}, 4, {}},
    };
    for (const auto& c : cases) {
        const std::vector<float> offsets = PathBlockOffsets(c.lengths, c.path);
        ASSERT_EQ(offsets.size(), c.offsets.size());
        for (size_t i = 0; i < offsets.size(); ++i)
            EXPECT_FLOAT_EQ(offsets[i], c.offsets[i]) << "block " << i << " on " << c.path;
    }
}

// The three segments here are all 2 long, so each window is 3 long: block 1 runs from 2 to 5 and
// stands at a third when s is 3. The last block has no successor and stretches its own segment
// instead. Progress is clamped to 0 before the window and 1 after it.
TEST(PathBlocks, AWindowIsTheSegmentAndTheRatioOfTheNextOne) {
    const std::vector<float> offsets = {0, 2, 4};
    const struct {
        size_t block;
        float s, progress;
    } cases[] = {
        {0, 2.0f, 2.0f / 3.0f},                          // window 2 + 0.5 x 2 = 3 when the second starts
        {0, 3.0f, 1.0f},        {1, 1.99f, 0.0f},        // not reached
        {1, 3.0f, 1.0f / 3.0f}, {2, 5.0f, 1.0f / 3.0f},  // the last: (6 - 4) x 1.5
        {2, 7.0f, 1.0f},        {3, 5.0f, 0.0f},         // no such block
    };
    for (const auto& c : cases)
        EXPECT_NEAR(PathBlockProgress(offsets, c.block, c.s, 6.0f, 0.5f), c.progress, 1e-5f)
            << "block " << c.block << " at " << c.s;
    // Blocks stacked on one spot of a path of no length have no window: they are done at once.
    EXPECT_FLOAT_EQ(PathBlockProgress({0, 0}, 1, 0.0f, 0.0f, 0.5f), 1.0f);
}

// Plays nothing, but gives each block the kinds the test says and remembers what was played.
class FakeAnimator final : public CPathBlockAnimator {
  public:
    bool IsReady(CEntity& block) override { return durations.count(&block) != 0; }
    float Duration(CEntity& block, int32_t kind) override {
        // A kind the test did not list reads as -1, which the wave takes as a phase to leave out.
        auto it = durations[&block].find(kind);
        return it == durations[&block].end() ? -1.0f : it->second;
    }
    void Play(CEntity& block, int32_t kind, float t) override { played[&block] = {kind, t}; }
    std::map<CEntity*, std::map<int32_t, float>> durations;
    std::map<CEntity*, std::pair<int32_t, float>> played;
};

class PathBlockWave : public ObjectModelTest {
  protected:
    // World, animator and clock are bound globally by pointer, so the destructor must unbind them
    // before these members go.
    PathBlockWave() {
        SetBehaviorWorld(&world);
        SetPathBlockAnimator(&animator);
        BindGameAbsoluteTime(&now);
        image = ItemTree(R"(
          {"name": "OfType", "type": "SINT32", "value": 0},
          {"name": "TotalDuration", "type": "FLOAT", "value": 10.0},
          {"name": "TotalLength", "type": "FLOAT", "value": 8.0},
          {"name": "PosTimeArray_", "type": "FLOAT", "array": true, "values": [0.0, 10.0]},
          {"name": "PosDistArray_", "type": "FLOAT", "array": true, "values": [0.0, 8.0]},
          {"name": "PosTCBArray_", "type": "FLOAT", "array": true, "values": [0, 0, 0, 0, 0, 0, 0, 0]},
          {"name": "PosArray_", "type": "FLOAT", "array": true, "values": [83.0, 0.0, 28.4, 1.0, 91.0, 0.0, 28.4, 1.0]},
          {"name": "QuatTimeArray_", "type": "FLOAT", "array": true, "values": [0.0, 10.0]},
          {"name": "QuatArray_", "type": "FLOAT", "array": true, "values": [0, 0, 0, 1, 0, 0, 0, 1]})");
        path.LoadPath(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
        path.Link();
        wave.name = "Wave";
        wave.path = &path;
        wave.owner = &host;
        const float lengths[3] = {1, 1, 2};
        for (int i = 0; i < 3; ++i) {
            CPathBlock block;
            block.block = &blocks[i];
            block.length = lengths[i];
            wave.blocks.push_back(block);
        }
        wave.overlapRatio = 0.5f;
        // The weights repeat the block lengths, so on the path of 8 the offsets are 0, 2 and 4.
        std::vector<float> weights = {1, 1, 2};
        const std::vector<float> offsets = PathBlockOffsets(weights, wave.PathLength());
        for (size_t i = 0; i < 3; ++i)
            wave.blocks[i].offset = offsets[i];
    }
    ~PathBlockWave() override {
        BindGameAbsoluteTime(nullptr);
        SetPathBlockAnimator(nullptr);
        SetBehaviorWorld(nullptr);
    }
    // Runs the wave for the seconds at 20 frames a second.
    void Run(float seconds) {
        // Adding 0.5 rounds to the nearest frame, so a product just under a whole number loses no
        // frame. The clock moves before Update, which then sees the new time.
        frameTime = 0.05f;
        for (int f = 0; f < int(seconds * 20.0f + 0.5f); ++f) {
            now += frameTime;
            wave.Update();
        }
    }
    static bool Shown(const CEntity& e) { return (e.permissionsB & 1u) != 0; }

    MapBehaviorWorld world;
    FakeAnimator animator;
    float now = 1.0f;
    // Declared before path and therefore destroyed after it: the bytes the path was loaded from
    // outlast it.
    std::vector<uint8_t> image;
    CAnimPath path;
    CEntity host;
    CEntity blocks[3];
    CBhvETCB wave;
};

// The path covers 8 m in 10 s, so 5 s bring the host 4 m on, from x = 83 to 87. At 12 s the extra
// 2 s are run at the final 0.8 m/s.
TEST_F(PathBlockWave, TheHostRunsAlongThePathAndPastItsEndTheWaveKeepsItsLastSpeed) {
    EXPECT_NEAR(wave.PathLength(), 8.0f, 1e-4f);
    EXPECT_NEAR(wave.PathPosition(5.0f), 4.0f, 1e-3f);
    EXPECT_NEAR(wave.PathPosition(12.0f), 8.0f + 2.0f * 0.8f, 1e-3f);
    Run(5.0f);
    EXPECT_NEAR(host.worldMatrix.r[3].x, 87.0f, 1e-3f);
    EXPECT_NEAR(host.worldMatrix.r[3].z, 28.4f, 1e-3f);
}

TEST_F(PathBlockWave, ABlockWithoutAThirdKindFinishesAfterItsPauseAndItsSecondKind) {
    for (CEntity& block : blocks)
        animator.durations[&block] = {{1, 2.0f}, {2, 0.5f}};
    // Only this block pauses. Its later phases start their clock once its window is over: kind 2
    // plays from 1.0 s and ends at 1.5 s, so the checks at about 1.1 s and 1.7 s fall on either
    // side of the end.
    wave.blocks[0].animPause12 = 1.0f;
    Run(3.0f);  // s = 2.4: block 1 has just reached 1 (its window is 3)
    ASSERT_NEAR(wave.blocks[0].progress, 0.8f, 1e-3f);
    Run(0.75f);  // s = 3.0
    EXPECT_EQ(animator.played[&blocks[0]].first, 1) << "the pause before phase 2";
    EXPECT_FALSE(wave.blocks[0].finished);
    Run(1.1f);
    EXPECT_EQ(animator.played[&blocks[0]].first, 2);
    EXPECT_FALSE(wave.blocks[0].finished);
    Run(0.6f);  // 1.7 s after the later phases' clock began: past 1.0 + 0.5
    EXPECT_TRUE(wave.blocks[0].finished);
}

TEST_F(PathBlockWave, WithKillBlocksAtEndFinishedBlocksGoOneByOneAndTheHostLast) {
    // With only the first kind given, a block is finished as soon as its window is over.
    for (CEntity& block : blocks)
        animator.durations[&block] = {{1, 2.0f}};
    wave.killBlocksAtEnd = true;
    Run(4.0f);  // s = 3.2: block 1's window (0 to 3) is over
    EXPECT_FALSE(Shown(blocks[0]));
    EXPECT_TRUE(Shown(blocks[1]));
    EXPECT_TRUE(Shown(host));
    Run(4.0f);  // s = 6.4: block 2's window (2 to 5) is over, block 3's (4 to 10) is not
    EXPECT_FALSE(Shown(blocks[1]));
    EXPECT_TRUE(Shown(blocks[2]));
    EXPECT_TRUE(Shown(host));
    Run(2.0f);  // s = 8.8: past the path's end at its last 0.8 m/s, block 3's window (4 to 10) goes on
    EXPECT_TRUE(Shown(blocks[2]));
    EXPECT_TRUE(Shown(host));
    // Now 13 s have run: 8 + 3 x 0.8 = 10.4, just beyond the last window's end at 10. The host
    // goes only once no block is left.
    Run(3.0f);  // s = 11.2
    EXPECT_FALSE(Shown(blocks[2]));
    EXPECT_FALSE(Shown(host));
    EXPECT_TRUE(wave.allFinished);
}

TEST_F(PathBlockWave, ABlockThatNamesNoEntityNeverFinishesAndHoldsTheWave) {
    animator.durations[&blocks[0]] = {{1, 2.0f}};
    animator.durations[&blocks[2]] = {{1, 2.0f}};
    wave.blocks[1].block = nullptr;
    // After 14 s the position is 8 + 4 x 0.8 = 11.2, past all the windows, so only the empty entry
    // can be holding the wave.
    Run(14.0f);
    EXPECT_TRUE(wave.blocks[0].finished);
    EXPECT_TRUE(wave.blocks[2].finished);
    EXPECT_FALSE(wave.blocks[1].finished);
    EXPECT_FALSE(wave.allFinished);
}

}  // namespace
}  // namespace zorva::test
