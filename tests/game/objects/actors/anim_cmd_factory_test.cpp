// The command factory on the engine's command pools: each pooled kind built in place with its class,
// the pools' capacities from the [Animation] sizes, the counters that also count refused requests, the
// kinds that have no class, and pools too small for the classes.
#include "game/objects/actors/anim_cmd_factory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/poolengine.h"

namespace {

// A graph node's first two words: unread, then the command kind.
struct Node {
    // The array is zeroed before this body runs, so only bytes 4 to 7 change. memcpy is used
    // because a byte array need not be aligned for a uint32_t.
    explicit Node(uint32_t kind) { std::memcpy(bytes + 4, &kind, 4); }
    uint8_t bytes[32] = {};
};

class AnimCmdFactoryTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(g_MemoryLib.Init()); }
    void TearDown() override {
        // The pools go before the memory library, the reverse of the order they came up in. This
        // also runs after tests that created no engine pools.
        DestroyEnginePools();
        EXPECT_TRUE(g_MemoryLib.Term());
    }
    // The engine's pools at their default capacities, widened as the game's start-up widens them.
    static void MakeEnginePools(CEnginePoolSizes sizes = {}) {
        // Only the element sizes are replaced; capacities chosen by the caller pass through, which
        // lets a test shrink a pool and still have elements large enough for their classes.
        for (uint32_t i = 0; i < kAnimCmdPoolKinds; ++i)
            sizes.CommandElementSizes[i] = CAnimCmdFactory::ElementSize(i);
        CreateEnginePools(sizes);
    }
};

TEST_F(AnimCmdFactoryTest, EachPooledKindIsBuiltWithItsClassFromItsOwnPool) {
    MakeEnginePools();
    CAnimCmdFactory factory;
    struct Case {
        uint32_t kind, pool, engineCapacity;
    };
    // Command kinds have gaps while the pools are numbered on their own, so each row states the
    // pairing explicitly. The last column is the default capacity.
    for (const Case& c :
         {Case{0, kPoolCmdPlay, 64}, Case{1, kPoolCmdBlendN, 32}, Case{7, kPoolCmdExec, 32},
          Case{8, kPoolCmdMixer, 32}, Case{9, kPoolCmdSetVar, 32}, Case{10, kPoolCmdSwitch, 32},
          Case{11, kPoolCmdOperator, 32}, Case{12, kPoolCmdFilter, 64}}) {
        SCOPED_TRACE(c.kind);
        const CFixedPool& pool = g_EnginePools.fixed[c.pool];
        EXPECT_EQ(pool.Capacity(), c.engineCapacity);
        Node node(c.kind);
        oxAnmCmd* command = factory.Create(node.bytes);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->GetType(), c.kind);
        const auto* at = reinterpret_cast<const uint8_t*>(command);
        EXPECT_GE(at, pool.Array());
        // The end of the pool is capacity times element size past its start. The size_t widens the
        // product before it is computed, so it can't wrap in 32 bits.
        EXPECT_LT(at, pool.Array() + size_t{pool.Capacity()} * pool.ElementSize());
        EXPECT_EQ(pool.Used(), 1u);
        // Outstanding takes the command kind, but Created takes the pool kind, hence the
        // conversion through PoolKindOf in the next check.
        EXPECT_EQ(factory.Outstanding(c.kind), 1u);
        EXPECT_EQ(factory.Created(CAnimCmdFactory::PoolKindOf(c.kind)), 1);
        factory.Release(command);
        EXPECT_EQ(pool.Used(), 0u);
        EXPECT_EQ(factory.Created(CAnimCmdFactory::PoolKindOf(c.kind)), 0);
    }
    oxAnmCmd* fade = factory.CreateMixTrans();
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->GetType(), kAnmCmdMixTransType);
    EXPECT_EQ(g_EnginePools.fixed[kPoolCmdMixTrans].Used(), 1u);
    // The total is 1 and not 9: each of the eight commands above was released, and a release takes
    // its request off the count again.
    EXPECT_EQ(factory.CreatedTotal(), 1);
    factory.Release(fade);
    EXPECT_EQ(factory.Outstanding(), 0u);
    EXPECT_EQ(factory.CreatedTotal(), 0);
}

TEST_F(AnimCmdFactoryTest, ElementsHoldTheirClassAlignedWithNoWholeSlotWasted) {
    // Listed in pool kind order, since index i is compared with ElementSize(i); a reordered or
    // added pool kind needs the same change here.
    const size_t sizes[kAnimCmdPoolKinds] = {
        sizeof(oxAnmCmdPlay),           sizeof(oxAnmCmdPlayWeighted), sizeof(oxAnmCmdLayers),
        sizeof(oxAnmCmdGroup),          sizeof(oxAnmCmdSetVar),       sizeof(oxAnmCmdSwitch),
        sizeof(oxAnmCmdWeightsFromVar), sizeof(oxAnmCmdBoneWeights),  sizeof(oxAnmCmdMixTrans)};
    const size_t align = alignof(std::max_align_t);
    for (uint32_t i = 0; i < kAnimCmdPoolKinds; ++i) {
        SCOPED_TRACE(i);
        const uint32_t size = CAnimCmdFactory::ElementSize(i);
        EXPECT_GE(size, sizes[i]);
        // With the two checks around it this leaves one possible size, the class rounded up to the
        // alignment. At an alignment of 16, a class of 40 bytes must get 48; 64 would fail.
        EXPECT_LT(size, sizes[i] + align);
        EXPECT_EQ(size % align, 0u);
    }
    EXPECT_EQ(CAnimCmdFactory::ElementSize(kAnimCmdPoolKinds), 0u);
    // A kind without a pool maps to the number of pool kinds, one past the last valid index, for
    // which ElementSize answers 0.
    EXPECT_EQ(CAnimCmdFactory::PoolKindOf(2), uint32_t{kAnimCmdPoolKinds});
    EXPECT_EQ(CAnimCmdFactory::PoolKindOf(kAnmCmdMixTransType), uint32_t{kAnimCmdMixTrans});
}

TEST_F(AnimCmdFactoryTest, AFullPoolRefusesButTheRequestIsCounted) {
    MakeEnginePools();
    CAnimCmdFactory factory;
    Node play(0);
    std::vector<oxAnmCmd*> made;
    for (int i = 0; i < 64; ++i)
        made.push_back(factory.Create(play.bytes));
    for (oxAnmCmd* command : made)
        ASSERT_NE(command, nullptr);
    EXPECT_EQ(factory.Create(play.bytes), nullptr);  // the 65th
    // 64 successes and one refusal make 65 requests, while only 64 commands are outstanding.
    EXPECT_EQ(factory.Created(kAnimCmdPlay), 65);
    EXPECT_EQ(factory.CreatedTotal(), 65);
    EXPECT_EQ(factory.Outstanding(0), 64u);
    // A place freed is taken again.
    factory.Release(made.back());
    made.back() = factory.Create(play.bytes);
    EXPECT_NE(made.back(), nullptr);
    // The release lowered the count to 64 and the new command raised it to 65 again; the earlier
    // refusal stays counted.
    EXPECT_EQ(factory.Created(kAnimCmdPlay), 65);
    // The play pool is still full here, so these successes also show that cross-fades draw on a
    // pool of their own.
    for (int i = 0; i < 32; ++i)
        EXPECT_NE(factory.CreateMixTrans(), nullptr);
    EXPECT_EQ(factory.CreateMixTrans(), nullptr);  // the 33rd cross-fade
    EXPECT_EQ(factory.Created(kAnimCmdMixTrans), 33);
    EXPECT_EQ(factory.CreatedTotal(), 65 + 33);
}

TEST_F(AnimCmdFactoryTest, TheConfiguredCapacitiesSizeThePools) {
    CEnginePoolSizes sizes;
    sizes.NbCmdPlayMax = 2;
    // A capacity of zero is accepted: the first switch request is refused, yet its counter still
    // goes to 1.
    sizes.NbCmdSwitchMax = 0;
    MakeEnginePools(sizes);
    CAnimCmdFactory factory;
    Node play(0), sw(10);
    EXPECT_NE(factory.Create(play.bytes), nullptr);
    EXPECT_NE(factory.Create(play.bytes), nullptr);
    EXPECT_EQ(factory.Create(play.bytes), nullptr);
    EXPECT_EQ(factory.Create(sw.bytes), nullptr);
    EXPECT_EQ(factory.Created(kAnimCmdSwitch), 1);
}

TEST_F(AnimCmdFactoryTest, KindsWithoutAClassAnswerNullAndCountOnlyInTheTotal) {
    MakeEnginePools();
    CAnimCmdFactory factory;
    // The gap between the pooled kinds, the first kind past them, the cross-fade type, which is
    // built only through CreateMixTrans, and the largest value, which must not be used as an
    // index.
    for (uint32_t kind : {2u, 3u, 4u, 5u, 6u, 13u, kAnmCmdMixTransType, 0xFFFFFFFFu}) {
        SCOPED_TRACE(kind);
        Node node(kind);
        EXPECT_EQ(factory.Create(node.bytes), nullptr);
    }
    EXPECT_EQ(factory.Create(nullptr), nullptr);
    // Eight kinds were tried in the loop, so the null node that followed was not counted; it would
    // have made 9.
    EXPECT_EQ(factory.CreatedTotal(), 8);
    for (uint32_t i = 0; i < kAnimCmdPoolKinds; ++i)
        EXPECT_EQ(factory.Created(i), 0) << i;
    EXPECT_EQ(factory.Outstanding(), 0u);
}

TEST_F(AnimCmdFactoryTest, PoolsLeftAtTheirOwnSmallSizesAreNeverOverrun) {
    // The pools are empty here, so the refusals come from elements too small for the classes and
    // not from a lack of free places. The request is counted all the same.
    CreateEnginePools(CEnginePoolSizes{});  // not widened
    CAnimCmdFactory factory;
    Node play(0), blend(1);
    EXPECT_EQ(factory.Create(play.bytes), nullptr);
    EXPECT_EQ(factory.Create(blend.bytes), nullptr);
    EXPECT_EQ(factory.CreateMixTrans(), nullptr);
    EXPECT_EQ(factory.Outstanding(), 0u);
    EXPECT_EQ(factory.Created(kAnimCmdPlay), 1);
}

TEST_F(AnimCmdFactoryTest, ARecycledElementIsBuiltAfresh) {
    // The factory is given a pool set of this test's own, so no engine pools are created. The set
    // is declared first and so outlives the factory.
    CAnimCmdPoolSet pools(1);
    CAnimCmdFactory factory(pools.Pools());
    Node exec(7);
    auto* group = static_cast<oxAnmCmdGroup*>(factory.Create(exec.bytes));
    ASSERT_NE(group, nullptr);
    // Leaves a filled list and a non-zero state behind, so anything carried over from the old
    // command would show in the checks below.
    group->children.assign(40, group);
    group->state = 7;
    factory.Release(group);  // its destructor gives the children's memory back
    auto* again = static_cast<oxAnmCmdGroup*>(factory.Create(exec.bytes));
    // Without the same address coming back, the checks that follow would say nothing about a
    // reused element.
    ASSERT_EQ(again, group);
    EXPECT_TRUE(again->children.empty());
    EXPECT_EQ(again->state, 0u);
    factory.Release(again);
}

}  // namespace
