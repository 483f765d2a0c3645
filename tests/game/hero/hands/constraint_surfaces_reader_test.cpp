// The hand surface table written as a "HANDSURF" block and read back in either byte order, the blocks the
// reader refuses, and the table's room.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/hero/hands/constraint_surfaces.h"

namespace {

// Writes a small table to bytes, checks the layout word by word and reads it back into a second
// table, once per byte order. The layout is a 16-byte header, then the groups, the surface
// records, the row records and the samples, and the fixed offsets in the tests follow from it. The
// refusal test damages one thing at a time in a good block and expects the reading table to keep
// what it held. The last test uses no block: it fills a table until its groups and surfaces run
// out.
uint32_t WordAt(const std::vector<uint8_t>& block, size_t at, bool swapped) {
    uint32_t w = 0;
    std::memcpy(&w, block.data() + at, 4);
    return swapped ? __builtin_bswap32(w) : w;
}

// One group of one surface of R x C samples, every value telling where it lies.
void OneSurface(CHandlingConstraintSurfaces& table, uint32_t rows, uint32_t columns) {
    table.Create();
    CConstraintSurfaceGroup* group = table.AddGroup(1);
    ASSERT_NE(group, nullptr);
    group->handlerKey = 0x484C4843u;
    CConstraintSurface& s = *group->first;
    ASSERT_TRUE(s.AllocRows(rows, columns));
    s.basePosition = {0.5f, 1.0f, 0.25f, 1.0f};
    s.baseRotation = {0, 0.6f, 0, 0.8f};
    s.key = 0xFFFFFFFFu;
    s.flags = 1;
    // Four different bytes in each word make a byte swap visible.
    s.words[0] = 0x11223344u;
    s.words[1] = 0x55667788u;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c)
            s.At(r, c).position = {float(r), float(c), float(r * columns + c), 1.0f};
}

TEST(HandlingConstraintSurfaces, OneGroupOfAnEightBySixtyFourSurfaceReadsBackInEitherOrder) {
    CHandlingConstraintSurfaces table;
    OneSurface(table, 8, 64);
    for (const bool swap : {false, true}) {
        SCOPED_TRACE(swap ? "swapped" : "native");
        const std::vector<uint8_t> block = table.Write(swap);
        // Header 16, one group 16, one surface record 64, eight row records of 16 bytes, and 8 *
        // 64 samples of 32 bytes.
        ASSERT_EQ(block.size(), 16u + 16u + 64u + 128u + 16384u);
        EXPECT_EQ(block.size(), table.WrittenSize());
        const char* tag = swap ? "FRUSDNAH" : "HANDSURF";
        EXPECT_EQ(std::memcmp(block.data(), tag, 8), 0);
        EXPECT_EQ(WordAt(block, 8, swap), 1u);
        EXPECT_EQ(WordAt(block, 12, swap), 1u);
        EXPECT_EQ(std::memcmp(block.data() + 16, swap ? "FSCH" : "HCSF", 4), 0);
        // The pointer words: the group's first surface, the record's rows and next, the rows' samples.
        for (size_t at : {size_t(28), size_t(32 + 0x20), size_t(32 + 0x34), size_t(96), size_t(96 + 7 * 16)})
            EXPECT_EQ(WordAt(block, at, false), 0xCDCDCDCDu) << at;
        CHandlingConstraintSurfaces read;
        ASSERT_TRUE(read.ReadInPlace(block.data(), block.size()));
        EXPECT_TRUE(read.inPlace);
        EXPECT_EQ(read.GroupCount(), 1);
        EXPECT_EQ(read.SurfacesUsed(), 1);
        const CConstraintSurfaceGroup* group = read.FindGroup(0x484C4843u);
        ASSERT_NE(group, nullptr);
        ASSERT_NE(group->first, nullptr);
        // The filler must not survive the read: the end of the list has to come back as null.
        EXPECT_EQ(group->first->next, nullptr);
        const CConstraintSurface& s = *group->first;
        ASSERT_EQ(s.rowCount, 8u);
        ASSERT_EQ(s.columnCount, 64u);
        EXPECT_EQ(s.key, 0xFFFFFFFFu);
        EXPECT_EQ(s.flags, 1u);
        EXPECT_FLOAT_EQ(s.basePosition.x, 0.5f);
        EXPECT_FLOAT_EQ(s.baseRotation.w, 0.8f);
        // The last sample of the grid, z = 511, so a wrong row or column stride shows here.
        EXPECT_FLOAT_EQ(s.At(7, 63).position.z, 7.0f * 64 + 63);
        EXPECT_FLOAT_EQ(s.At(3, 5).position.y, 5.0f);
        EXPECT_EQ(s.rows[0].sampleCount, 64u);
        // Words 0x38 and 0x3c stay as the block has them: swapped only by a swapped writer.
        EXPECT_EQ(s.words[0], swap ? __builtin_bswap32(0x11223344u) : 0x11223344u);
    }
}

TEST(HandlingConstraintSurfaces, ABlockItCannotTrustIsRefusedAndTheTableKept) {
    CHandlingConstraintSurfaces table;
    OneSurface(table, 2, 4);
    // A 2 by 4 surface makes a block of 16 + 16 + 64 + 32 + 256 = 384 bytes, with the group at 16,
    // the surface record at 32 and the rows at 96.
    const std::vector<uint8_t> good = table.Write(false);
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
    };
    std::vector<Case> cases;
    cases.push_back({"another tag", good});
    cases.back().block[3] ^= 0xFF;
    cases.push_back({"cut by one byte", std::vector<uint8_t>(good.begin(), good.end() - 1)});
    // Twelve bytes end after the group count, short of the 16-byte header.
    cases.push_back({"only its tag", std::vector<uint8_t>(good.begin(), good.begin() + 12)});
    cases.push_back({"a group count beyond the block", good});
    std::memset(cases.back().block.data() + 8, 0xFF, 4);
    cases.push_back({"a surface count beyond the block", good});
    // 0x7F7F7F7F stays positive as a signed number, so it has to be caught by its size and not by
    // its sign.
    std::memset(cases.back().block.data() + 12, 0x7F, 4);
    cases.push_back({"a group holding more surfaces than there are", good});
    // Byte 24 is the low byte of the group's own surface count, which has to agree with the 1 in
    // the header.
    cases.back().block[24] = 2;
    cases.push_back({"a group holding fewer", good});
    cases.back().block[24] = 0;
    cases.push_back({"rows beyond the block", good});
    // 200 row records alone would take 3200 bytes of a block of 384.
    cases.back().block[32 + 0x24] = 200;
    cases.push_back({"a row of another sample count", good});
    // Row 0 now claims 3 samples while its surface has 4 columns.
    cases.back().block[96 + 4] = 3;
    cases.push_back({"columns beyond the block", good});
    std::memset(cases.back().block.data() + 32 + 0x28, 0x7F, 4);
    for (const Case& c : cases) {
        CHandlingConstraintSurfaces read;
        read.Create();
        // One group of three surfaces differs from the single surface in the block, so a read that
        // changed the table before refusing would show in the counts.
        ASSERT_NE(read.AddGroup(3), nullptr);
        EXPECT_FALSE(read.ReadInPlace(c.block.data(), c.block.size())) << c.what;
        EXPECT_EQ(read.GroupCount(), 1) << c.what;
        EXPECT_EQ(read.SurfacesUsed(), 3) << c.what;
        EXPECT_FALSE(read.inPlace) << c.what;
    }
    CHandlingConstraintSurfaces read;
    EXPECT_FALSE(read.ReadInPlace(nullptr, 100));
}

TEST(HandlingConstraintSurfaces, GroupsTakeTheirSurfacesFromARoomOfSixtyFourAndFiveHundredTwelve) {
    CHandlingConstraintSurfaces table;
    table.Create();
    EXPECT_EQ(table.groupCapacity, 64);
    EXPECT_EQ(table.surfaceCapacity, 512);
    CConstraintSurfaceGroup* a = table.AddGroup(3);
    ASSERT_NE(a, nullptr);
    a->handlerKey = 1;
    // Groups made at run time carry this tag in memory; a native block has "HCSF" in its place.
    EXPECT_EQ(a->tag, CHandlingConstraintSurfaces::kRuntimeGroupTag);
    EXPECT_EQ(std::memcmp(&a->tag, "ALOC", 4), 0);
    ASSERT_NE(a->first, nullptr);
    ASSERT_NE(a->first->next, nullptr);
    ASSERT_NE(a->first->next->next, nullptr);
    EXPECT_EQ(a->first->next->next->next, nullptr);
    EXPECT_EQ(a->first->key, CConstraintSurface::kNoKey);
    EXPECT_EQ(table.AddGroup(510), nullptr) << "513 surfaces";
    // 3 + 509 fills the 512 exactly, which works only if the refused call before it took no
    // surfaces.
    CConstraintSurfaceGroup* b = table.AddGroup(509);
    ASSERT_NE(b, nullptr);
    b->handlerKey = 2;
    EXPECT_EQ(table.FindGroup(2), b);
    EXPECT_EQ(table.FindGroup(1), a);
    EXPECT_EQ(table.FindGroup(3), nullptr);
    // Groups without surfaces still fit when the surfaces are used up. These 62 join the two above
    // to make 64.
    for (int i = 2; i < 64; ++i)
        ASSERT_NE(table.AddGroup(0), nullptr) << i;
    EXPECT_EQ(table.AddGroup(0), nullptr) << "a 65th group";
    // A second Create keeps what the table holds.
    table.Create();
    EXPECT_EQ(table.GroupCount(), 64);
}

}  // namespace
