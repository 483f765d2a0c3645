#include <gtest/gtest.h>

#include <utility>

#include "game/hero/life/hero_life_system.h"
#include "life_fixture.h"

namespace life_test {
namespace {

// Sixteen zones and the five lists: right arm 1, 2, 8; torso 3, 4, 10; left arm 9, 11; right leg 5, 6, 7;
// left leg 12, 13.
class LifeSelection : public LifeFixture {
  protected:
    CHeroLifeSystem& MakeBody() {
        std::vector<ZoneSpec> zones;
        for (int i = 0; i < 16; ++i)
            zones.push_back({i, static_cast<float>(i)});
        return Make(zones, Ints("RightArmInjuries", "UINT32", {1, 2, 8}) + ", " +
                               Ints("TorsoInjuries", "UINT32", {3, 4, 10}) + ", " +
                               Ints("LeftArmInjuries", "UINT32", {9, 11}) + ", " +
                               Ints("RightLegInjuries", "UINT32", {5, 6, 7}) + ", " +
                               Ints("LeftLegInjuries", "UINT32", {12, 13}));
    }
    void Wound(int zone, int kind) { ASSERT_TRUE(life->ApplyWoundToZone(zone, kind)) << zone; }
    void Select(int list, int row, int zone) {
        life->currentList = list;
        life->currentRow = row;
        life->selectedZone = zone;
    }
    void ExpectSelection(int zone, int list, int row, const char* why) {
        EXPECT_EQ(life->selectedZone, zone) << why;
        EXPECT_EQ(life->currentList, list) << why;
        EXPECT_EQ(life->currentRow, row) << why;
    }
};

TEST_F(LifeSelection, TheCountsSkipHealedZonesAndTheAtLeastFlagWidensThem) {
    CHeroLifeSystem& life = MakeBody();
    Wound(1, kWoundFlesh);
    Wound(2, kWoundSerious);
    Wound(3, kWoundOpen);
    Wound(4, kWoundFlesh);
    life.zones[4].healed = 1;
    EXPECT_EQ(life.CountUntreatedWounds(), 3);
    EXPECT_EQ(life.CountWounds(kWoundFlesh, false), 1);
    EXPECT_EQ(life.CountWounds(kWoundFlesh, true), 3);
    EXPECT_EQ(life.CountWounds(kWoundSerious, true), 2);
    EXPECT_EQ(life.CountWounds(kWoundOpen, false), 1);
    EXPECT_TRUE(life.IsOpenUntreated(3));
    EXPECT_FALSE(life.IsOpenUntreated(2));
    EXPECT_FALSE(life.IsOpenUntreated(16));
    // An open wound sprayed to 0 still needs care; a flesh wound at 0 does not.
    life.zones[3].amount = 0.0f;
    life.zones[1].amount = 0.0f;
    EXPECT_TRUE(life.NeedsCare(3));
    EXPECT_FALSE(life.NeedsCare(1));
    EXPECT_TRUE(life.NeedsCare(2));
    EXPECT_FALSE(life.NeedsCare(4));
    EXPECT_FALSE(life.NeedsCare(20));
}

TEST_F(LifeSelection, WithoutAWoundInNeedOfCareNothingIsProposed) {
    CHeroLifeSystem& life = MakeBody();
    Wound(3, kWoundFlesh);
    life.zones[3].amount = 0.0f;
    Select(2, 1, 11);
    EXPECT_FALSE(life.SelectMostUrgentWound());
    ExpectSelection(11, 2, 1, "unchanged");
}

// The worst wound first; among equals the torso, right arm, left arm of each row, then the legs, and the
// listed zone before its mirror.
TEST_F(LifeSelection, TheMostUrgentWoundIsTheWorstMetFirst) {
    const struct {
        std::vector<std::pair<int, int>> wounds;
        int zone, list, row;
        const char* why;
    } cases[] = {
        {{{3, 3}, {1, 3}}, 3, 1, 0, "the torso before the right arm"},
        {{{1, 3}, {9, 3}}, 1, 0, 0, "the listed zone before its mirror"},
        {{{9, 3}}, 9, 0, 0, "the right arm's mirror comes before the left arm's own entry"},
        {{{10, 2}, {5, 3}}, 5, 3, 0, "a worse wound in the legs"},
        {{{4, 3}, {6, 4}}, 6, 3, 1, "the open wound"},
        {{{7, 3}, {13, 3}}, 13, 3, 1, "row 1's mirror before row 2"},
    };
    for (const auto& c : cases) {
        CHeroLifeSystem& life = MakeBody();
        for (const auto& [zone, kind] : c.wounds)
            Wound(zone, kind);
        ASSERT_TRUE(life.SelectMostUrgentWound()) << c.why;
        ExpectSelection(c.zone, c.list, c.row, c.why);
    }
}

TEST_F(LifeSelection, TheOppositeSideIsTheMirrorWhenItNeedsCare) {
    CHeroLifeSystem& life = MakeBody();
    Wound(1, kWoundFlesh);
    Wound(9, kWoundFlesh);
    Wound(3, kWoundFlesh);
    Wound(10, kWoundFlesh);
    Select(0, 0, 1);
    life.SelectWoundInDirection(4);
    ExpectSelection(9, 0, 0, "the mirror; list and row stay");
    life.zones[1].amount = 0.0f;
    life.SelectWoundInDirection(4);
    ExpectSelection(9, 0, 0, "the mirror needs no care");
    for (int zone : {3, 10}) {
        Select(1, 0, zone);
        life.SelectWoundInDirection(4);
        EXPECT_EQ(life.selectedZone, zone) << "no mirror";
    }
}

TEST_F(LifeSelection, AtTheBodysEdgeASidewaysMoveGoesBetweenTheZoneAndItsMirror) {
    CHeroLifeSystem& life = MakeBody();
    Wound(1, kWoundSerious);
    Wound(9, kWoundSerious);
    Select(0, 0, 1);
    life.SelectWoundInDirection(3);
    ExpectSelection(9, 0, 0, "to the mirror");
    life.SelectWoundInDirection(3);
    ExpectSelection(1, 0, 0, "back to the listed zone");
}

// Sideways the rows of the target list are tried nearest first, the higher row before the lower one.
TEST_F(LifeSelection, ASidewaysMoveTriesTheNearestRowsHigherFirst) {
    CHeroLifeSystem& life = MakeBody();
    Wound(1, kWoundFlesh);
    Wound(8, kWoundFlesh);
    Wound(4, kWoundFlesh);
    Select(1, 1, 4);
    life.SelectWoundInDirection(3);
    ExpectSelection(8, 0, 2, "rows 2 and 0 are as near; the higher wins");
    // Left from the right arm: the torso at row 2 has no wound, then row 3 is past its end and row 1 holds
    // zone 4.
    life.SelectWoundInDirection(1);
    ExpectSelection(4, 1, 1, "nearest row of the torso");
}

TEST_F(LifeSelection, UpAndDownSearchEachRowOutwardAndChangeGroupAtItsEnd) {
    CHeroLifeSystem& life = MakeBody();
    Wound(9, kWoundFlesh);
    Wound(4, kWoundFlesh);
    Wound(5, kWoundFlesh);
    Select(2, 0, 9);
    life.SelectWoundInDirection(0);
    ExpectSelection(4, 1, 1, "row 1: the left arm has none, then the torso beside it");
    life.SelectWoundInDirection(0);
    ExpectSelection(5, 3, 0, "past the upper group's last row: the right leg's first");
    life.SelectWoundInDirection(2);
    ExpectSelection(4, 1, 1, "down from the lower group's first row: the upper group's rows from its last");
}

// Up from the lower group's last row fails; the fallbacks are then left, right, down.
TEST_F(LifeSelection, AFailedMoveTriesItsFallbacksInOrder) {
    CHeroLifeSystem& life = MakeBody();
    Wound(7, kWoundSerious);
    Wound(13, kWoundSerious);
    Wound(6, kWoundFlesh);
    Select(3, 2, 7);
    life.SelectWoundInDirection(0);
    ExpectSelection(13, 4, 1, "left comes before down");
    life.SelectWoundInDirection(0);
    ExpectSelection(7, 3, 2, "the left leg has no row 2: the right leg's beside it");
    life.selectedZone = kNoBodyZone;
    life.SelectWoundInDirection(1);
    EXPECT_EQ(life.selectedZone, kNoBodyZone) << "no selection moves nowhere";
}

// The upper group's fallbacks, each case set up so that only the fallback in its place finds the wound the
// case expects: a wound the earlier ones would find is none, one the later ones would find is there too.
TEST_F(LifeSelection, TheUpperGroupsFallbacksComeInTheirOrder) {
    const struct {
        std::vector<std::pair<int, int>> wounds;
        int fromList, fromRow, fromZone, direction;
        std::vector<uint32_t> leftArm;
        int zone, list, row;
        const char* why;
    } cases[] = {
        {{{10, 2}, {4, 2}}, 1, 2, 10, 0, {9, 11}, 4, 1, 1, "up, right and left fail: down"},
        {{{10, 2}, {3, 2}, {8, 2}}, 1, 2, 10, 1, {9, 11}, 3, 1, 0, "left and up fail: down before right"},
        {{{3, 2}, {14, 2}, {4, 2}}, 1, 0, 3, 2, {14}, 14, 2, 0, "down and right fail: left before up"},
        {{{9, 2}, {3, 2}}, 2, 0, 9, 3, {9, 11}, 3, 1, 0, "right from the left arm is the torso"},
    };
    for (const auto& c : cases) {
        CHeroLifeSystem& life = MakeBody();
        life.injuryLists[2] = c.leftArm;
        for (const auto& [zone, kind] : c.wounds)
            Wound(zone, kind);
        Select(c.fromList, c.fromRow, c.fromZone);
        life.SelectWoundInDirection(c.direction);
        ExpectSelection(c.zone, c.list, c.row, c.why);
    }
}

// Sideways, a target list shorter than the current row is searched down to its row 0.
TEST_F(LifeSelection, ASidewaysMoveReachesRowZeroOfAShorterList) {
    CHeroLifeSystem& life = MakeBody();
    life.injuryLists[0] = {1, 2};
    Wound(10, kWoundFlesh);
    Wound(1, kWoundFlesh);
    Wound(5, kWoundFlesh);
    Select(1, 2, 10);
    life.SelectWoundInDirection(3);
    ExpectSelection(1, 0, 0, "row 0 of the right arm, not the fallback up to the legs");
}

TEST_F(LifeSelection, WhenNoMoveSucceedsTheSelectionStays) {
    CHeroLifeSystem& life = MakeBody();
    Wound(10, kWoundFlesh);
    Select(1, 2, 10);
    for (int direction : {0, 1, 2, 3, 4}) {
        life.SelectWoundInDirection(direction);
        ExpectSelection(10, 1, 2, "the only wound");
    }
}

}  // namespace
}  // namespace life_test
