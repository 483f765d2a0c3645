/*
 * Checks the actor that turns head, body and legs selections into UV offsets and attaches them to
 * its model's sub-instances. The fixture loads an actor from JSON fields into a fake world. Init
 * then fills the modifier and attaches it, Term detaches it, and the fake world's two lists show
 * what was done. Tests without the fixture check the class descriptors and the random draw behind
 * selection 1.
 */
#include "game/postfx/actors/modifier_actors.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "engine/platform/math/gameplay_math.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

using zorva::test::FakeActorWorld;
using zorva::test::FakeBanks;
using zorva::test::ItemTree;
using zorva::test::Root;

// An AHMM actor over a model of an instance, a light and a rope sub-instance.
class MaterialModifierEntityTest : public zorva::test::ObjectModelTest {
  protected:
    // The light sits between the two kinds that take a modifier, so a search that stops at the
    // first unsuitable child would miss the rope. The display points at the fixture's own array,
    // which lives as long as the fixture.
    MaterialModifierEntityTest() {
        subs[0] = &inst;
        subs[1] = &light;
        subs[2] = &rope;
        inst.geometry = light.geometry = rope.geometry = nullptr;
        world.display.subInstanceCount = 3;
        world.display.subInstances = subs;
    }
    // Also runs after tests that have already called Term, so a second Term on the same actor has
    // to be harmless.
    ~MaterialModifierEntityTest() override {
        actor.Term();
        actor.ClearRuntime();
    }
    // The tree is kept in a member so that it outlives this call. Init is left to the test, which
    // can then look at what loading alone has set.
    void Load(const std::string& fields) {
        image = ItemTree(fields);
        actor.Load(nullptr, Root(image));
        actor.classDesc = &CMaterialModifierEntity::s_ClassDesc;
        actor.SetManager(&manager);
        actor.stateFlags |= kEntityEnabled;
    }

    FakeBanks banks;
    FakeActorWorld world;
    CManager manager{100, "actors"};
    CMaterialModifierEntity actor;
    std::vector<uint8_t> image;
    oxGfxInstance inst{kGfxTagInstance}, light{MemoryOrderFourCC("LITE")}, rope{kGfxTagRopeInstance};
    oxGfxInstance* subs[3] = {};
};

TEST_F(MaterialModifierEntityTest, SelectionsThreeFourFiveGiveOneTwoThreeOnTheInstanceAndRopeChildren) {
    Load(R"({"name": "MaterialModifier", "type": "UVOffsetModifier", "children": [
                {"name": "HeadUVOffsetModifier", "type": "SINT32", "value": 3},
                {"name": "BodyUVOffsetModifier", "type": "SINT32", "value": 4},
                {"name": "LegsUVOffsetModifier", "type": "SINT32", "value": 5}]})");
    // Loading stores the selections as they are written; the offsets are looked at only after
    // Init.
    EXPECT_EQ(actor.modifier.headSelector, 3u);
    EXPECT_EQ(actor.modifier.bodySelector, 4u);
    EXPECT_EQ(actor.modifier.legsSelector, 5u);
    actor.Init();
    // For these selections the offset is the selection less 2: 3 gives 1, 4 gives 2 and 5 gives 3.
    EXPECT_FLOAT_EQ(actor.modifier.headOffset[0], 1.0f);
    EXPECT_FLOAT_EQ(actor.modifier.bodyOffset[0], 2.0f);
    EXPECT_FLOAT_EQ(actor.modifier.legsOffset[0], 3.0f);
    // The modifier counts one use although it is attached to two sub-instances.
    EXPECT_EQ(actor.modifier.useCount, 1u);
    ASSERT_EQ(world.attachments.size(), 2u);
    EXPECT_EQ(world.attachments[0].first, &inst);
    EXPECT_EQ(world.attachments[0].second, &actor.modifier);
    EXPECT_EQ(world.attachments[1].first, &rope);
    actor.Term();
    EXPECT_EQ(world.detached.size(), 2u);
}

TEST_F(MaterialModifierEntityTest, WithoutTheNodeOrWithEverySelectionZeroNothingIsAttached) {
    // The second case gives the head a zero and leaves the body and legs out, so absent selections
    // must count as zero too.
    for (const char* fields : {"", R"({"name": "MaterialModifier", "type": "UVOffsetModifier", "children": [
                   {"name": "HeadUVOffsetModifier", "type": "SINT32", "value": 0}]})"}) {
        Load(fields);
        actor.Init();
        EXPECT_EQ(actor.modifier.useCount, 0u) << fields;
        EXPECT_TRUE(world.attachments.empty()) << fields;
        actor.Term();
        EXPECT_TRUE(world.detached.empty()) << fields;
        // The same actor is loaded again in the next round, so its runtime state is cleared first.
        actor.ClearRuntime();
    }
}

TEST(ModifierActorClasses, BothAreActorsAndRegisterOnce) {
    EXPECT_EQ(CMaterialModifierEntity::s_ClassDesc.code, MakeClassCode("AHMM"));
    EXPECT_EQ(CPlainActorEntity::s_ClassDesc.code, MakeClassCode("ARNS"));
    EXPECT_EQ(CMaterialModifierEntity::s_ClassDesc.parent, &CActorEntity::s_ClassDesc);
    EXPECT_EQ(CPlainActorEntity::s_ClassDesc.parent, &CActorEntity::s_ClassDesc);
    EXPECT_EQ(CMaterialModifierEntity::s_ClassDesc.size, sizeof(CMaterialModifierEntity));
}

// Selection 1 draws from five equal ranges of the 15-bit generator, the last two of which give 3.
TEST(ModifierActorClasses, SelectionOneGivesThreeAboutTwiceAsOftenAsEachOtherVariant) {
    // A fixed seed makes the counts the same on each run.
    SeedRand15(7);
    int counts[4] = {};
    for (int i = 0; i < 32768; ++i)
        ++counts[static_cast<int>(CUVOffsetModifier::OffsetFor(1))];
    // A fifth of 32768 draws is about 6553, allowed to be off by 655. Variant 3 should get about
    // 13107, which is the ratio of 2 checked here.
    for (int v = 0; v < 3; ++v) {
        EXPECT_NEAR(counts[v], 32768 / 5, 32768 / 50) << v;
        EXPECT_NEAR(static_cast<double>(counts[3]) / counts[v], 2.0, 0.15) << v;
    }
}

}  // namespace
