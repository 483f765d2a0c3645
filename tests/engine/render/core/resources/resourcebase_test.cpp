#include <gtest/gtest.h>

#include "engine/render/core/resources/resourcetypes.h"

namespace {

TEST(ResourceBase, ANewResourceIsChangedNotReadyUnreferencedAndOfItsOwnType) {
    oxGfxImage image;  // a class that adds no state bits of its own
    EXPECT_EQ(image.State(), 2u);
    EXPECT_EQ(image.RefCount(), 0);
    EXPECT_TRUE(image.IsType(MemoryOrderFourCC("IMG ")));
    EXPECT_EQ(MemoryOrderFourCC("MAT "), 0x2054414Du);
    EXPECT_FALSE(image.IsType(MemoryOrderFourCC("TEXT")));
    EXPECT_TRUE(image.Name().IsNull());
    EXPECT_TRUE(image.Context().IsNull());
    // Materials carry bit 2 from their construction on.
    oxGfxMaterial material;
    EXPECT_EQ(material.State(), 6u);
}

TEST(ResourceBase, CopyMarksReadyAndCarriesOnlyASetTemplatedBit) {
    oxGfxImage source, target, flagged;
    EXPECT_EQ(target.CopyFrom(&source), 0u);
    EXPECT_EQ(target.State(), 3u);
    flagged.SetStateBits(kGfxResourceTemplated);
    EXPECT_EQ(target.CopyFrom(&flagged), 0u);
    EXPECT_EQ(target.State(), 7u);
    EXPECT_EQ(target.CopyFrom(&source), 0u);  // a clear source bit leaves it set
    EXPECT_EQ(target.State(), 7u);
}

}  // namespace
