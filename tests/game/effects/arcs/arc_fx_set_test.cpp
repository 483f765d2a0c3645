// A spark's effect set: the squared length filters, which effects start, move, fade and stop, and the
// sounds it reports.
#include "game/effects/arcs/arc_fx_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game/objects/fake_fx.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test {
namespace {

// Any non-null resource: the fake manager makes a node for whatever it is given.
const CFxResource* Effect() {
    static int resource = 0;
    return reinterpret_cast<const CFxResource*>(&resource);
}

// Wraps the given members, a comma-separated JSON list without its brackets, in an ArcFx node and
// loads a set from it. The image goes into the caller's buffer, so its bytes outlive this call.
CArcFxSet LoadedSet(const std::string& children, std::vector<uint8_t>& image) {
    image = XmbImageFromJson(R"({"name": "fx", "type": "ArcFx", "children": [)" + children + "]}");
    CArcFxSet set;
    set.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    return set;
}

// The tests never pass the fake manager to a set, yet the nodes a set starts turn up in its list.
// The image is a member so that it outlasts the set local to a test body.
class ArcFxSetTest : public ObjectModelTest {
  protected:
    FakeFxManager fx;
    std::vector<uint8_t> image;
};

TEST_F(ArcFxSetTest, FiltersAreStoredSquaredAndIdsReadAsTheyStand) {
    CArcFxSet set = LoadedSet(R"({"name": "FilterBorn", "type": "FLOAT", "value": 2.0},)"
                              R"({"name": "FilterDest", "type": "FLOAT", "value": 0.5},)"
                              R"({"name": "FxLoopSnd", "type": "UINT64", "value": "0x4658495800000001"})",
                              image);
    EXPECT_EQ(set.FilterBorn, 4.0f);
    // FilterDeath and FilterLoop are not in the JSON, so these are the values a set has without
    // their keys. The given 2.0 and 0.5 square to 4 and 0.25, exact in a float, hence the plain
    // equality.
    EXPECT_EQ(set.FilterDeath, 1.0f);
    EXPECT_EQ(set.FilterLoop, 0.0f);
    EXPECT_EQ(set.FilterDest, 0.25f);
    EXPECT_EQ(set.ids[CArcFxSet::kLoopSnd], 0x4658495800000001u);
    EXPECT_EQ(set.ids[CArcFxSet::kBornGfx], 0u);
}

TEST_F(ArcFxSetTest, AnEffectStartsThenMovesAndAFinishedOneStartsAgain) {
    CArcFxSet set;
    set.effects[CArcFxSet::kBornGfx] = Effect();
    set.PlayBorn({1, 2, 3, 1}, true);
    ASSERT_EQ(fx.effects.size(), 1u) << "no born sound is set: only the visual";
    EXPECT_EQ(fx.Last().restarts, 1);
    set.PlayBorn({4, 5, 6, 1}, true);
    EXPECT_EQ(fx.effects.size(), 1u);
    EXPECT_EQ(fx.Last().restarts, 1) << "a running instance is only moved";
    // Row 3 of a frame is its translation.
    EXPECT_EQ(set.bornFrame.r[3].x, 4.0f);
    set.StopAll();
    EXPECT_EQ(fx.Last().stops, 1);
    EXPECT_EQ(set.bornFrame.r[3].x, 0.0f) << "the frames are identity after StopAll";
    set.PlayBorn({4, 5, 6, 1}, true);
    // The count carries on from 1, so the stopped node itself was restarted; a new one would have
    // counted from its own first start.
    EXPECT_EQ(fx.Last().restarts, 2);
}

TEST_F(ArcFxSetTest, ALoopWithoutItsSoundIsFadedInTheSameCallAndRestartedByTheNext) {
    CArcFxSet set;
    set.effects[CArcFxSet::kLoopGfx] = Effect();
    set.effects[CArcFxSet::kLoopSnd] = Effect();
    set.PlayLoop({0, 0, 0, 1}, false);
    ASSERT_EQ(fx.effects.size(), 1u) << "the sound is not allowed";
    EXPECT_EQ(fx.Last().fadeStops, 1);
    set.PlayLoop({0, 0, 0, 1}, true);
    // Indexed because the last node is now the sound; the visual has started once per call.
    EXPECT_EQ(fx.effects[0]->restarts, 2);
    ASSERT_EQ(fx.effects.size(), 2u);
    // Each flag starts as the opposite of what is expected, so one left unwritten fails the test.
    bool born = true, death = true, loop = false;
    set.GetSoundsPlaying(born, death, loop);
    EXPECT_FALSE(born);
    EXPECT_FALSE(death);
    EXPECT_TRUE(loop);
}

}  // namespace
}  // namespace zorva::test
