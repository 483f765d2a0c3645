#include "game/objects/body_part_hashes.h"

#include <gtest/gtest.h>

namespace {

TEST(HumanZBodyPartHashes, TheThreePartsHashTheirUpperCaseNames) {
    HumanZBodyPartHashes();
    // One upper-cased byte per lane, lane 0 the least significant.
    EXPECT_EQ(g_HumanZHeadHash, 0x44414548ull);  // "HEAD"
    EXPECT_EQ(g_HumanZBodyHash, 0x59444F42ull);  // "BODY"
    EXPECT_EQ(g_HumanZLegsHash, 0x5347454Cull);  // "LEGS"
}

}  // namespace
