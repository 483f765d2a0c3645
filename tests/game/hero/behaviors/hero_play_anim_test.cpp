// The played clip's behaviour: the view flag and the collision layer it holds from Begin to End, and the
// ten seconds of game time after which it gives the hero back to his locomotion.
#include "game/hero/behaviors/hero_play_anim.h"

#include <gtest/gtest.h>

#include "game/hero/entity/hero_entity.h"
#include "game/hero/entity/hero_views.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_controller.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test::hero_play_anim {
namespace {

// A controller without a world keeps no filter: this one keeps the layer it is given.
class LayeredController : public CCharacterPhysController {
  public:
    void SetCollisionLayer(uint32_t value) override { layer = value; }
    uint32_t GetCollisionLayer() const override { return layer; }
    uint32_t layer = VoskarEntity::kBodyLayer;
};

class HeroPlayAnimTest : public ObjectModelTest {
  protected:
    HeroPlayAnimTest() {
        hero.Load(nullptr, oxXMBNode::Empty());
        hero.classDesc = &VoskarEntity::s_ClassDesc;
        hero.body = &controller;
        play.classDesc = &CHeroPlayAnimBehavior::s_ClassDesc;
        play.owner = &hero;
        BindGameAbsoluteTime(&clock);
    }
    ~HeroPlayAnimTest() override {
        BindGameAbsoluteTime(nullptr);
        play.owner = nullptr;
        hero.body = nullptr;
    }
    void Begin() {
        int32_t start = 0;
        int32_t arguments[2] = {0, 0};
        play.Begin(nullptr, start, arguments);
    }

    float clock = 4.0f;
    VoskarEntity hero;
    LayeredController controller;
    CHeroPlayAnimBehavior play;
};

TEST_F(HeroPlayAnimTest, BeginHoldsTheViewAndPutsTheBodyOnLayerSevenUntilEndGivesBothBack) {
    Begin();
    EXPECT_NE(hero.heroFlags & kHeroViewPlayingClip, 0u);
    EXPECT_EQ(controller.layer, CHeroPlayAnimBehavior::kPlayLayer);
    EXPECT_FLOAT_EQ(play.startTime, 4.0f);
    play.End(nullptr);
    EXPECT_EQ(hero.heroFlags & kHeroViewPlayingClip, 0u);
    EXPECT_EQ(controller.layer, VoskarEntity::kBodyLayer);
}

// Layer 0 is a layer like another: it comes back too.
TEST_F(HeroPlayAnimTest, TheLayerZeroComesBackToo) {
    controller.layer = 0;
    Begin();
    EXPECT_EQ(controller.layer, CHeroPlayAnimBehavior::kPlayLayer);
    play.End(nullptr);
    EXPECT_EQ(controller.layer, 0u);
}

// A clip played in the subjective view ends out of it.
TEST_F(HeroPlayAnimTest, EndLeavesTheSubjectiveView) {
    Begin();
    hero.heroFlags |= kHeroViewOn | kHeroViewLeaveRequest;
    play.End(nullptr);
    EXPECT_EQ(hero.heroFlags & (kHeroViewOn | kHeroViewLeaveRequest), 0u);
}

// The main layer's frame still runs: the state's time goes on with the game's.
TEST_F(HeroPlayAnimTest, ManageRunsTheMainLayersFrame) {
    frameTime = 0.05f;
    Begin();
    play.state = 0;
    play.stateTime = 0.0f;
    play.Manage();
    play.Manage();
    EXPECT_FLOAT_EQ(play.stateTime, 0.1f);
}

TEST_F(HeroPlayAnimTest, WithoutABodyNothingIsSavedOrRestored) {
    hero.body = nullptr;
    Begin();
    EXPECT_EQ(play.savedCollisionLayer, -1);
    hero.body = &controller;
    controller.layer = 3;
    play.End(nullptr);
    EXPECT_EQ(controller.layer, 3u) << "no layer was saved, so none is put back";
}

TEST(HeroPlayAnimClass, OneStatePlaysNodeTwentyThreeHundredWithTheActionMask) {
    const CBehaviorClassDesc& desc = CHeroPlayAnimBehavior::s_ClassDesc;
    EXPECT_EQ(desc.stateCount, 1u);
    EXPECT_EQ(desc.parent, &CHeroMainBehavior::s_ClassDesc);
    const auto* record = static_cast<const CActorBehaviorStateRecord*>(desc.GetStateRecord(0));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->value, 2300);
    EXPECT_EQ(record->mask, 0u);
    EXPECT_EQ(record->flags, 0x8000000001C00000ull);
    EXPECT_EQ(desc.factory(nullptr), nullptr);
}

}  // namespace
}  // namespace zorva::test::hero_play_anim
