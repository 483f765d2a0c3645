// The hand surface block read back in either byte order.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/platform/byte_order.h"
#include "game/hero/hands/constraint_surfaces.h"

namespace {

CConstraintSurfaceSet TwoSurfacesAndARecord() {
    CConstraintSurfaceSet set;
    set.surfaces.push_back({{0x01020304u, 5u}});
    set.surfaces.push_back({{0xA0B0C0D0u, 0xFFFFFFFFu}});
    set.records.push_back({});
    for (uint32_t i = 0; i < 16; ++i)
        set.records[0].words[i] = 0x11111111u * i + 3u;
    return set;
}

TEST(ReadHandlerConstraintSurfaces, ABlockWrittenInEitherOrderReadsBack) {
    const CConstraintSurfaceSet written = TwoSurfacesAndARecord();
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "reversed" : "as it lies");
        std::vector<uint8_t> block(16 + 2 * 16 + 64);
        ASSERT_EQ(written.Serialize(block.data(), block.size(), big), block.size());
        uint64_t tag = 0;
        std::memcpy(&tag, block.data(), 8);
        const uint64_t kTag = CConstraintSurfaceSet::kTag;
        EXPECT_EQ(tag, big ? ByteSwap64(uint32_t(kTag), uint32_t(kTag >> 32)) : kTag);
        CConstraintSurfaceSet read;
        ASSERT_TRUE(ReadHandlerConstraintSurfaces(block.data(), block.size(), read));
        ASSERT_EQ(read.surfaces.size(), 2u);
        ASSERT_EQ(read.records.size(), 1u);
        EXPECT_EQ(read.surfaces[0].words[0], 0x01020304u);
        EXPECT_EQ(read.surfaces[0].words[1], 5u);
        EXPECT_EQ(read.surfaces[1].words[0], 0xA0B0C0D0u);
        for (uint32_t i = 0; i < 16; ++i)
            EXPECT_EQ(read.records[0].words[i], written.records[0].words[i]) << i;
    }
}

TEST(ReadHandlerConstraintSurfaces, WhatIsNoSurfaceBlockIsRefused) {
    const CConstraintSurfaceSet written = TwoSurfacesAndARecord();
    std::vector<uint8_t> good(16 + 2 * 16 + 64);
    ASSERT_EQ(written.Serialize(good.data(), good.size(), false), good.size());
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
    };
    std::vector<Case> cases;
    cases.push_back({"another tag", good});
    cases.back().block[3] ^= 0xFF;
    cases.push_back({"cut short of its counts", std::vector<uint8_t>(good.begin(), good.end() - 1)});
    cases.push_back({"counts beyond any block", good});
    cases.back().block[8] = cases.back().block[9] = cases.back().block[10] = cases.back().block[11] = 0xFF;
    cases.push_back({"a surface record of another tag", good});
    cases.back().block[16] ^= 0x01;
    cases.push_back({"too short for the counts", std::vector<uint8_t>(good.begin(), good.begin() + 12)});
    for (const Case& c : cases) {
        CConstraintSurfaceSet read;
        read.surfaces.push_back({});
        EXPECT_FALSE(ReadHandlerConstraintSurfaces(c.block.data(), c.block.size(), read)) << c.what;
        EXPECT_TRUE(read.surfaces.empty() && read.records.empty()) << c.what;
    }
    CConstraintSurfaceSet read;
    EXPECT_FALSE(ReadHandlerConstraintSurfaces(nullptr, 100, read));
}

}  // namespace
