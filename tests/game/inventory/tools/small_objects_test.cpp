// The blood pack is available until its liquid is pierced (or it is used up).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/inventory/contents/liquid_content.h"
#include "game/inventory/tools/small_objects.h"
#include "tests/game/inventory/contents/contents_test_support.h"

namespace zorva::test {
namespace {

class SmallObjectsTest : public ContentsTest {};

// The same pack is checked without contents, with them and after piercing, so only Pierce can
// account for the last answer.
TEST_F(SmallObjectsTest, ABloodPackIsUnavailableOnceItsLiquidIsPierced) {
    CBloodPackObject pack;
    EXPECT_TRUE(pack.IsAvailable()) << "no contents: available";
    CObjectContents& contents = Make({Slot(0, Volumes({{2, 1}}) + "," + IntKey("StartingSubType", 2) + "," +
                                                  IntKey("StartingNumUnits", 3))},
                                     10);
    pack.contents = &contents;
    EXPECT_TRUE(pack.IsAvailable());
    static_cast<CLiquidContent*>(contents.FindByType(ECONTENT_TYPE_Liquid))->Pierce();
    EXPECT_FALSE(pack.IsAvailable());
    // The contents came from the fixture's Make, so the pack drops the pointer before it is
    // destroyed.
    pack.contents = nullptr;
}

TEST_F(SmallObjectsTest, AUsedUpBloodPackIsUnavailableEvenIntact) {
    CBloodPackObject pack;
    // The pack has no contents, which alone would make it available, so the flag must decide by
    // itself.
    pack.objectFlags |= kObjectFlagUsedUp;
    EXPECT_FALSE(pack.IsAvailable());
}

}  // namespace
}  // namespace zorva::test
