/*
 * Checks how selector numbers turn into offsets and which sub-instances of an actor's display a
 * modifier attaches itself to. A modifier is read from an item tree, attached and detached, while
 * the fake world records both steps.
 */
#include "game/objects/actors/uv_offset_modifier.h"

#include <gtest/gtest.h>

#include "engine/platform/math/gameplay_math.h"
#include "tests/game/objects/actors/actor_fakes.h"

namespace {

using zorva::test::FakeActorWorld;
using zorva::test::ItemTree;
using zorva::test::Root;

TEST(UVOffsetModifierTest, SelectorsPickTheirOffsets) {
    const struct {
        // Selectors 3 to 5 give themselves minus 2, and the others listed give 0. Selector 1 is
        // missing because it draws at random.
        uint32_t selector;
        float offset;
    } cases[] = {{0, 0}, {2, 0}, {3, 1}, {4, 2}, {5, 3}, {6, 0}, {99, 0}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(CUVOffsetModifier::OffsetFor(c.selector), c.offset) << c.selector;
    SeedRand15(1);
    int counts[4] = {};
    for (int i = 0; i < 5000; ++i) {
        const float drawn = CUVOffsetModifier::OffsetFor(1);
        ASSERT_GE(drawn, 0.0f);
        ASSERT_LE(drawn, 3.0f);
        // The range asserts above end the test before a bad draw could index outside counts.
        ++counts[static_cast<int>(drawn)];
    }
    // Two fifths of 5000 is about 2000. An even draw would give each value about 1250, and 1250
    // against 1875 would fail.
    EXPECT_GT(counts[3], counts[0] * 3 / 2);  // 3 takes the top two fifths
}

TEST(UVOffsetModifierTest, AttachesToInstanceAndRopeSubInstancesOnly) {
    FakeActorWorld world;
    oxGfxInstance inst{kGfxTagInstance}, rope{kGfxTagRopeInstance}, light{MemoryOrderFourCC("LITE")};
    // The light sits between the two accepted kinds, so it has to be skipped without ending the
    // walk.
    oxGfxInstance* subs[] = {&inst, &light, &rope};
    oxGfxDisplayInstance display{3, subs, nullptr};
    CActorEntity actor;
    actor.display = &display;

    auto image = ItemTree(R"({"name": "HeadUVOffsetModifier", "type": "SINT32", "value": 5})");
    CUVOffsetModifier modifier;
    modifier.Read(Root(image));
    EXPECT_EQ(modifier.headSelector, 5u);
    modifier.Attach(actor);
    EXPECT_FLOAT_EQ(modifier.headOffset[0], 3.0f);
    EXPECT_EQ(modifier.useCount, 1u);
    ASSERT_EQ(world.attachments.size(), 2u);
    EXPECT_EQ(world.attachments[0].first, &inst);
    EXPECT_EQ(world.attachments[1].first, &rope);
    modifier.Detach();
    EXPECT_EQ(world.detached.size(), 2u);

    CUVOffsetModifier plain;
    plain.Read(oxXMBNode());
    plain.Attach(actor);
    EXPECT_EQ(plain.actor, &actor);
    EXPECT_EQ(plain.useCount, 0u);
    EXPECT_EQ(world.attachments.size(), 2u);  // all selectors 0: nothing attached
    actor.display = nullptr;
}

}  // namespace
