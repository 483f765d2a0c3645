// Blend-weight lists handed to an actor: the weights land as float variables of the frame list of the
// actor's real animation player (the one the character code makes for it), the directional blend moves
// from the values the player holds, and the graph reads what was written at the next update.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/anim/graph/anm_variables.h"
#include "game/characters/animation/animation_manager.h"
#include "game/characters/animation/player/actor_player.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/effects/motion/blend_weights.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/actors/actor_entity.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test {
namespace {

using L = CBlendWeightList;

const char* const kDirectionNames[L::kDirections] = {"$_Rest",  "$_PlusX",  "$_MinusX", "$_MinusY",
                                                     "$_PlusY", "$_MinusZ", "$_PlusZ"};

class BlendActorTest : public ObjectModelTest {
  protected:
    BlendActorTest() {
        g_AnimationManager.Init(64);
        actor.classDesc = &CActorEntity::s_ClassDesc;
        actor.animation = CreateActorAnimComponent(actor, kAnimPlayer);
        player = dynamic_cast<CAnimPlayer*>(actor.animation);
        frameTime = 0.1f;
    }
    ~BlendActorTest() override {
        // The player gives its variable records back before the pool goes.
        if (actor.animation) actor.animation->~oxAnimComponent();
        actor.animation = nullptr;
        g_AnimationManager.Term();
    }

    // The value of the player's frame variable, NaN when it holds no float of that name.
    float Held(const char* name) const {
        const CAnimVar* record = player->frameList.Find(name);
        if (!record || record->current.type != kAnmVarFloat) return std::numeric_limits<float>::quiet_NaN();
        float value;
        std::memcpy(&value, &record->current.words[0], sizeof value);
        return value;
    }

    void NameDirections(CBlendWeightList& list) {
        for (int32_t i = 0; i < L::kDirections; ++i)
            list.entries[i].name = kDirectionNames[i];
    }

    FakeBanks banks;
    CActorEntity actor;
    CAnimPlayer* player = nullptr;
};

TEST_F(BlendActorTest, AWeightListLandsClampedInThePlayersFrameVariables) {
    ASSERT_NE(player, nullptr);
    CBlendWeightList list(4);
    const char* names[] = {"$_Lean", "", "$_Crouch", "$_Aim"};
    const float weights[] = {1.5f, 0.7f, -0.25f, 0.375f};
    for (int32_t i = 0; i < 4; ++i) {
        list.entries[i].name = names[i];
        list.Weight(i) = weights[i];
    }
    ApplyBoneWeightList(actor, list);
    EXPECT_EQ(Held("$_Lean"), 1.0f);
    EXPECT_EQ(Held("$_Crouch"), 0.0f);
    EXPECT_EQ(Held("$_Aim"), 0.375f);
    EXPECT_EQ(player->frameList.Count(), 3u) << "the nameless entry names no variable";
    list.count = 3;
    list.Weight(2) = 0.5f;
    list.Weight(3) = 0.75f;
    ApplyBoneWeightList(actor, list);  // the fourth entry, beyond the count now, is not written
    EXPECT_EQ(Held("$_Crouch"), 0.5f);
    EXPECT_EQ(Held("$_Aim"), 0.375f);

    // The graph reads them at the next update.
    player->UpdatePlayer(nullptr, 0.1f, nullptr);
    uint32_t bits = 0;
    ASSERT_TRUE(oxAnmGetVar("$_Aim", &bits));
    float seen;
    std::memcpy(&seen, &bits, sizeof seen);
    EXPECT_EQ(seen, 0.375f);
}

TEST_F(BlendActorTest, ABilinearBlendWritesTheFourCornersOfAListOfAtLeastFour) {
    CBlendWeightList list(4);
    const char* names[] = {"$_HighLeft", "$_HighRight", "$_LowLeft", "$_LowRight"};
    for (int32_t i = 0; i < 4; ++i)
        list.entries[i].name = names[i];
    BlendActorBilinear(actor, list, -1, 0.25f, 0.5f, -1, -1, -1);
    EXPECT_EQ(Held("$_HighLeft"), 0.375f);
    EXPECT_EQ(Held("$_HighRight"), 0.125f);
    EXPECT_EQ(Held("$_LowLeft"), 0.375f);
    EXPECT_EQ(Held("$_LowRight"), 0.125f);
    // Indices chosen by the caller; u beyond 1 gives weights outside 0..1, clamped on the way.
    BlendActorBilinear(actor, list, 3, 2.0f, 0.0f, 2, 1, 0);
    EXPECT_EQ(list.Weight(3), -1.0f);
    EXPECT_EQ(Held("$_LowRight"), 0.0f);
    EXPECT_EQ(Held("$_LowLeft"), 1.0f);
    EXPECT_EQ(Held("$_HighLeft"), 0.0f);

    CBlendWeightList three(3);
    three.entries[0].name = "$_Three";
    three.Weight(0) = 0.5f;
    BlendActorBilinear(actor, three, -1, 0.5f, 0.5f, -1, -1, -1);
    EXPECT_TRUE(std::isnan(Held("$_Three"))) << "a list of three is not a bilinear blend";
    EXPECT_EQ(three.Weight(0), 0.5f) << "and stays as it was";
}

// Without values held for its variables the directional blend writes its targets, which share the whole
// weight; once the player holds them, each axis moves towards its target by at most rate x frame time and
// the rest pose takes what the axes leave.
TEST_F(BlendActorTest, TheDirectionalBlendMovesFromTheValuesThePlayerHolds) {
    CBlendWeightList list(L::kDirections);
    NameDirections(list);
    const Vec4 plusX = {3, 0, 0, 0};
    BlendActorDirectional(kMat44Identity, plusX, actor, list, 2.0f, 2.0f);
    EXPECT_EQ(Held("$_PlusX"), 1.0f);
    EXPECT_EQ(Held("$_Rest"), 0.0f) << "the first frame's weights add up to 1";
    EXPECT_EQ(Held("$_MinusZ"), 0.0f);

    // Now along -Z at half strength: step 2 x 0.1 = 0.2 per frame.
    const Vec4 minusZ = {0, 0, -1, 0};
    BlendActorDirectional(kMat44Identity, minusZ, actor, list, 2.0f, 2.0f);
    EXPECT_NEAR(Held("$_PlusX"), 0.8f, 1e-6f);
    EXPECT_NEAR(Held("$_MinusZ"), 0.2f, 1e-6f);
    EXPECT_NEAR(Held("$_Rest"), 0.0f, 1e-6f) << "the axes still hold the whole weight";
    EXPECT_NEAR(list.Weight(L::kPlusX), 0.8f, 1e-6f) << "the list keeps what was written";
    for (int frame = 0; frame < 3; ++frame)
        BlendActorDirectional(kMat44Identity, minusZ, actor, list, 2.0f, 2.0f);
    EXPECT_NEAR(Held("$_PlusX"), 0.2f, 1e-5f);
    EXPECT_NEAR(Held("$_MinusZ"), 0.5f, 1e-6f) << "an axis closer than a step snaps onto its target";
    EXPECT_NEAR(Held("$_Rest"), 0.3f, 1e-5f);
    BlendActorDirectional(kMat44Identity, minusZ, actor, list, 2.0f, 2.0f);
    EXPECT_NEAR(Held("$_PlusX"), 0.0f, 1e-6f);
    EXPECT_NEAR(Held("$_Rest"), 0.5f, 1e-6f);

    // Rate 0: the targets at once.
    BlendActorDirectional(kMat44Identity, plusX, actor, list, 2.0f, 0.0f);
    EXPECT_EQ(Held("$_PlusX"), 1.0f);
    EXPECT_EQ(Held("$_MinusZ"), 0.0f);
    EXPECT_EQ(Held("$_Rest"), 0.0f);
}

// A variable the player does not hold yet starts at its target and counts for the rest pose; one that it
// holds moves from there, also under a name longer than a variable keeps.
TEST_F(BlendActorTest, AnEntryWithoutAHeldValueTakesItsTargetBesideOnesThatMove) {
    const char* longName = "$_PlusX_and_a_name_longer_than_thirty_one";
    PushActorBlend(actor, longName, 0.0f);
    CBlendWeightList list(L::kDirections);
    NameDirections(list);
    list.entries[L::kPlusX].name = longName;
    // Shared between +X and +Y (0.5 each at full strength): +X moves 0.2, +Y is new and takes 0.5.
    BlendActorDirectional(kMat44Identity, {1, 1, 0, 0}, actor, list, 1.0f, 2.0f);
    EXPECT_NEAR(Held("$_PlusX_and_a_name_longer_than_"), 0.2f, 1e-6f);
    EXPECT_NEAR(Held("$_PlusY"), 0.5f, 1e-6f);
    EXPECT_NEAR(Held("$_Rest"), 0.3f, 1e-6f);
}

// What the blends read back: a float the frame list holds; nothing for another name or another kind.
TEST_F(BlendActorTest, ThePlayerAnswersTheFloatsOfItsFrameList) {
    CActorAnimDriver* driver = actor.AnimDriver();
    ASSERT_NE(driver, nullptr);
    PushActorBlend(actor, "$_Lean", 0.25f);
    player->frameList.SetId("$_Take", 7, 0);
    float value = -1.0f;
    EXPECT_TRUE(driver->GetFrameFloat("$_Lean", &value));
    EXPECT_EQ(value, 0.25f);
    value = -1.0f;
    EXPECT_FALSE(driver->GetFrameFloat("$_Take", &value)) << "an id is no weight";
    EXPECT_FALSE(driver->GetFrameFloat("$_None", &value));
    EXPECT_FALSE(driver->GetFrameFloat(nullptr, &value));
    EXPECT_EQ(value, -1.0f) << "untouched";
}

TEST_F(BlendActorTest, ADirectionalBlendNeedsAListOfSeven) {
    CBlendWeightList list(6);
    for (int32_t i = 0; i < 6; ++i) {
        list.entries[i].name = kDirectionNames[i];
        list.Weight(i) = 0.25f;
    }
    BlendActorDirectional(kMat44Identity, {1, 0, 0, 0}, actor, list, 1.0f, 0.0f);
    EXPECT_EQ(player->frameList.Count(), 0u);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(list.Weight(i), 0.25f) << i;
}

TEST_F(BlendActorTest, APushedBlendIsClampedAndNeedsAPlayer) {
    PushActorBlend(actor, "$_MainBlendWalkRun", 0.625f);
    EXPECT_EQ(Held("$_MainBlendWalkRun"), 0.625f);
    PushActorBlend(actor, "$_MainBlendWalkRun", 4.0f);
    EXPECT_EQ(Held("$_MainBlendWalkRun"), 1.0f);
    PushActorBlend(actor, "$_MainBlendInFall", -1.0f);
    EXPECT_EQ(Held("$_MainBlendInFall"), 0.0f);
    PushActorBlend(actor, "", 0.5f);
    PushActorBlend(actor, nullptr, 0.5f);
    EXPECT_EQ(player->frameList.Count(), 2u);

    // A pose-only component (kind 2) has no variables: nothing is written, nothing breaks.
    CActorEntity posed;
    posed.animation = CreateActorAnimComponent(posed, kSkeletonPose);
    ASSERT_NE(posed.animation, nullptr);
    PushActorBlend(posed, "$_MainBlendWalkRun", 0.5f);
    CBlendWeightList list(L::kDirections);
    NameDirections(list);
    BlendActorDirectional(kMat44Identity, {1, 0, 0, 0}, posed, list, 1.0f, 5.0f);
    EXPECT_EQ(list.Weight(L::kPlusX), 1.0f) << "the weights are still computed";
    posed.animation->~oxAnimComponent();
    posed.animation = nullptr;
    EXPECT_EQ(player->frameList.Count(), 2u);
}

}  // namespace
}  // namespace zorva::test
