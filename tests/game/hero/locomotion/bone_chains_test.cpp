// The bone-chain queries over a table of 16-byte records in chain order.
#include "game/hero/locomotion/bone_chains.h"

#include <gtest/gtest.h>

namespace bone_chains_test {
namespace {

constexpr uint64_t kHead = 0xA1, kArm = 0xB2, kNeck = 0x11, kJaw = 0x12, kShoulder = 0x21, kLoose = 0x31;

CBoneChainRecord Head(uint64_t key) {
    return {key, 0, CBoneChainTable::kHeadMarker, 0};
}
CBoneChainRecord Bone(uint64_t key) {
    return {key, 7, 3, 9};
}

TEST(BoneChainTable, AnEmptyTableHasNoHeadsNotZeroAndAnswersNoneToEveryQuery) {
    const CBoneChainTable table;
    EXPECT_EQ(table.CountChainHeads(), -1);
    EXPECT_EQ(table.GetChainHeadKey(0), 0u);
    EXPECT_EQ(table.FindEntryByHashcode(kNeck), nullptr);
    EXPECT_FALSE(table.IsChainHead(kHead));
    EXPECT_FALSE(table.IsBoneInChain(kNeck, kHead));
    EXPECT_FALSE(table.IsBoneInChain(0, 0));
}

// A loose bone before the first head, the head chain (neck, shoulder) and the arm chain (shoulder again,
// and the jaw, whose key is nowhere else).
class BoneChainTableTest : public ::testing::Test {
  protected:
    CBoneChainRecord records_[7] = {Bone(kLoose), Head(kHead),     Bone(kNeck), Bone(kShoulder),
                                    Head(kArm),   Bone(kShoulder), Bone(kJaw)};
    CBoneChainTable table_{records_, 7};
};

TEST_F(BoneChainTableTest, ABoneIsFoundInTheChainsThatHoldItAndAChainsOwnKeyIsNotItsBone) {
    struct Case {
        uint64_t bone, chain;
        bool in;
    };
    const Case cases[] = {
        {kNeck, kHead, true}, {kNeck, kArm, false},   {kShoulder, kHead, true}, {kShoulder, kArm, true},
        {kJaw, kArm, true},   {kJaw, kHead, false},   {kHead, kHead, false},    {kArm, kArm, false},
        {kLoose, 0, true},    {kLoose, kHead, false}, {kNeck, 0, false},        {0x99, kHead, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(table_.IsBoneInChain(c.bone, c.chain), c.in) << std::hex << c.bone << " in " << c.chain;
}

TEST_F(BoneChainTableTest, TheHeadsAreCountedAndNamedInTableOrder) {
    EXPECT_EQ(table_.CountChainHeads(), 2);
    EXPECT_EQ(table_.GetChainHeadKey(0), kHead);
    EXPECT_EQ(table_.GetChainHeadKey(1), kArm);
    EXPECT_EQ(table_.GetChainHeadKey(2), 0u);
    EXPECT_TRUE(table_.IsChainHead(kArm));
    EXPECT_FALSE(table_.IsChainHead(kShoulder));
    EXPECT_FALSE(table_.IsChainHead(0x99));
    // The first of the shoulder's two records: the one in the head chain.
    EXPECT_EQ(table_.FindEntryByHashcode(kShoulder), &records_[3]);
    EXPECT_EQ(table_.FindEntryByHashcode(0x99), nullptr);
}

}  // namespace
}  // namespace bone_chains_test
