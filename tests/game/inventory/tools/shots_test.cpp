/*
 * The tests fire shots into the global pool, advance them by hand with UpdateShots and count what
 * is left. The fixture opens a pool of four for each test and closes it afterwards, so no shot
 * carries over.
 */
#include "game/inventory/tools/weapons/shots.h"

#include <gtest/gtest.h>

#include "game/objects/entities/entity.h"

namespace {

class ShotsTest : public ::testing::Test {
  protected:
    ShotsTest() {
        // A look needs a core or a smoke sprite, otherwise SpawnShot takes nothing.
        look.core.present = true;
        look.speed = 100.0f;
        look.coreFadeDuration = 0.2f;
        look.longestFade = 0.2f;
        look.owner = &owner;
        InitShots(4);
    }
    ~ShotsTest() override { TermShots(); }
    CEntity owner;
    CProjectileLook look;
};

// 50 m at 100 m/s takes 0.5 s, or five updates of 0.1 s; after four the head is at 40 m. The fade
// of 0.2 s then keeps the arrived shot for two more updates.
TEST_F(ShotsTest, AHundredMetresASecondOverFiftyMetresArriveInHalfASecondAndGoAfterTheFade) {
    SpawnShot({0, 0, 0, 1}, {0, 0, 50, 1}, look);
    ASSERT_EQ(ShotCount(), 1);
    for (int i = 0; i < 4; ++i)
        UpdateShots(0.1f);
    EXPECT_FALSE(FirstShot()->arrived);
    EXPECT_FLOAT_EQ(FirstShot()->Head().z, 40.0f);
    UpdateShots(0.1f);
    ASSERT_EQ(ShotCount(), 1);
    EXPECT_TRUE(FirstShot()->arrived);
    EXPECT_FLOAT_EQ(FirstShot()->travelled, 50.0f);
    UpdateShots(0.1f);
    EXPECT_EQ(ShotCount(), 1) << "still fading";
    UpdateShots(0.1f);
    EXPECT_EQ(ShotCount(), 0) << "freed after the longest fade";
}

TEST_F(ShotsTest, NoShotFromAPointToItselfNorForALookWithoutCoreOrSmoke) {
    SpawnShot({1, 2, 3, 1}, {1, 2, 3, 1}, look);
    EXPECT_EQ(ShotCount(), 0);
    CProjectileLook bare;
    bare.owner = &owner;
    SpawnShot({0, 0, 0, 1}, {0, 0, 5, 1}, bare);
    EXPECT_EQ(ShotCount(), 0);
    look.core.present = false;
    look.smokeFacing.present = true;
    SpawnShot({0, 0, 0, 1}, {0, 0, 5, 1}, look);
    EXPECT_EQ(ShotCount(), 1) << "a smoke sprite is enough";
}

TEST_F(ShotsTest, AFullPoolTakesNoMoreAndAGoneOwnerFreesOnlyItsShots) {
    CEntity other;
    CProjectileLook otherLook = look;
    otherLook.owner = &other;
    for (int i = 0; i < 3; ++i)
        SpawnShot({0, 0, 0, 1}, {0, 0, 5, 1}, look);
    SpawnShot({0, 0, 0, 1}, {0, 0, 5, 1}, otherLook);
    SpawnShot({0, 0, 0, 1}, {0, 0, 5, 1}, look);
    EXPECT_EQ(ShotCount(), 4) << "the fifth is silently dropped";
    ClearShotsOf(&owner);
    ASSERT_EQ(ShotCount(), 1);
    // The shot holds the address of its look, not a copy, so a look must outlive its shots.
    EXPECT_EQ(FirstShot()->look, &otherLook);
    ClearShots();
    EXPECT_EQ(ShotCount(), 0);
    // A freed shot is taken again.
    SpawnShot({0, 0, 0, 1}, {0, 0, 5, 1}, look);
    EXPECT_EQ(ShotCount(), 1);
}

TEST_F(ShotsTest, ASecondPoolStartsEmptyAndNoPoolTakesNothing) {
    SpawnShot({0, 0, 0, 1}, {0, 0, 5, 1}, look);
    // Opening a new pool over a used one drops its shots.
    InitShots(2);
    EXPECT_EQ(ShotCount(), 0);
    EXPECT_EQ(ShotCapacity(), 2);
    TermShots();
    SpawnShot({0, 0, 0, 1}, {0, 0, 5, 1}, look);
    EXPECT_EQ(ShotCount(), 0);
}

}  // namespace
