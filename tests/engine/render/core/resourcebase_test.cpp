/*
 * Checks the state bits, type code and empty identity of a new resource, and how CopyFrom changes
 * the state of its target.
 */
#include <gtest/gtest.h>

#include "engine/render/core/resourcetypes.h"

namespace {

TEST(ResourceBase, ANewResourceIsChangedNotReadyUnreferencedAndOfItsOwnType) {
    oxGfxMaterial material;
    EXPECT_EQ(material.State(), 2u);
    EXPECT_EQ(material.RefCount(), 0);
    EXPECT_TRUE(material.IsType(MemoryOrderFourCC("MAT ")));
    // The first character lands in the lowest byte: M is 0x4D, A 0x41, T 0x54 and the space 0x20.
    EXPECT_EQ(MemoryOrderFourCC("MAT "), 0x2054414Du);
    EXPECT_FALSE(material.IsType(MemoryOrderFourCC("TEXT")));
    EXPECT_TRUE(material.Name().IsNull());
    EXPECT_TRUE(material.Context().IsNull());
}

TEST(ResourceBase, CopyMarksReadyAndCarriesOnlyASetTemplatedBit) {
    oxGfxMaterial source, target, flagged;
    EXPECT_EQ(target.CopyFrom(&source), 0u);
    EXPECT_EQ(target.State(), 3u);
    flagged.SetStateBits(kGfxResourceTemplated);
    EXPECT_EQ(target.CopyFrom(&flagged), 0u);
    // The templated bit adds 4 to the 3 already set.
    EXPECT_EQ(target.State(), 7u);
    EXPECT_EQ(target.CopyFrom(&source), 0u);  // a clear source bit leaves it set
    EXPECT_EQ(target.State(), 7u);
}

}  // namespace
