/*
 * Checks how each kind of content held by an object fills, drains, burns, moves and breaks. A test
 * builds its contents with Make from slots written as data text, takes a slot by its index and
 * casts it to its kind, so the order of the slots and the casts must agree. Time passes through
 * Update or Consume in hand-picked steps whose last argument or flag can pause it, and the results
 * are read from the kind's own fields and the shared unit counter. A fake owner stands for the
 * object around the contents, recording the events it is told and giving its flags and position.
 */
#include "game/inventory/contents/content_kinds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game/inventory/contents/contents_test_support.h"

namespace {

using zorva::test::ContentsTest;
using zorva::test::FakeContentsOwner;
using zorva::test::FloatKey;
using zorva::test::IntKey;
using zorva::test::Slot;
using zorva::test::Volumes;

// The text ends without a comma, so a caller that appends more keys puts the comma in itself.
std::string Start(int subType, int units) {
    return IntKey("StartingSubType", subType) + "," + IntKey("StartingNumUnits", units);
}

TEST_F(ContentsTest, BulletsBurnInAFlammableLiquidForThirtySecondsAndAnyOtherPutsThemOut) {
    CObjectContents& gun = Make(
        {Slot(ECONTENT_TYPE_Liquid, Start(kLiquidWater, 0)), Slot(ECONTENT_TYPE_Ammo, Start(0, 3))}, 100);
    CObjectContent& liquid = *gun.GetContentAt(0);
    auto& ammo = static_cast<CAmmoContent&>(*gun.GetContentAt(1));
    ASSERT_EQ(ammo.bulletCount, 3u);
    // Each bullet's state, with its timer while it burns.
    const auto states = [&ammo] {
        std::string out;
        for (uint32_t i = 0; i < ammo.bulletCount; ++i) {
            const CBulletState& b = ammo.bullets[i];
            // The cast drops the fraction: a timer of 29.9 would read as 29, so a state of {1,30}
            // means that no time has been taken off yet.
            out += b.state == 1 ? "{1," + std::to_string(int(b.timer)) + "}"
                                : "{" + std::to_string(b.state) + "}";
        }
        return out;
    };
    // The liquid slot is set to water but holds no units, so the bullets stay as they are.
    gun.Update(0.1f, false);
    EXPECT_EQ(states(), "{0}{0}{0}");
    liquid.AddUnits(2, kLiquidFlammable, nullptr);
    gun.Update(0.1f, false);
    EXPECT_EQ(states(), "{1,30}{1,30}{1,30}");
    EXPECT_TRUE(ammo.AreAllFireBullets());
    liquid.Empty();
    liquid.AddUnits(2, kLiquidWater, nullptr);
    gun.Update(0.1f, false);
    EXPECT_EQ(states(), "{0}{0}{0}") << "water puts every bullet out at once";

    // Out of the liquid the fire burns down, only while the game runs.
    liquid.Empty();
    ammo.SetAllBulletStates(1);
    // 29 seconds bring the timer from 30 to 1. The paused 5 seconds that follow would put the
    // bullets out if they counted, and the last running second does.
    for (int i = 0; i < 29; ++i)
        gun.Update(1.0f, false);
    gun.Update(5.0f, true);
    EXPECT_EQ(states(), "{1,1}{1,1}{1,1}");
    gun.Update(1.0f, false);
    EXPECT_EQ(states(), "{0}{0}{0}");
}

TEST_F(ContentsTest, FortyOneBulletsFillTwoBoxesAndOneBoxLessLeavesOneBullet) {
    CObjectContents& crate =
        Make({Slot(ECONTENT_TYPE_AmmoBox, Start(0, 0) + "," + IntKey("MaxAmmoPerBox", 40))}, 10);
    CObjectContents& other =
        Make({Slot(ECONTENT_TYPE_AmmoBox, Start(0, 2) + "," + IntKey("MaxAmmoPerBox", 40))}, 10);
    auto& boxes = static_cast<CAmmoBoxContent&>(*crate.GetContentAt(0));
    auto& source = static_cast<CAmmoBoxContent&>(*other.GetContentAt(0));
    ASSERT_EQ(source.bulletsHeld, 80);
    // Two boxes of 40 start with 80 bullets. Setting 41 by hand leaves one full box and one with a
    // single bullet, still two units.
    source.bulletsHeld = 41;
    boxes.AddFrom(source, 2, true);
    EXPECT_EQ(boxes.bulletsHeld, 41);
    EXPECT_EQ(boxes.GetUnitCount(), 2);
    // The full box is the one that goes: 41 - 40 leaves 1 bullet, which still takes up a box. The
    // counter follows the boxes, not the bullets.
    boxes.RemoveUnits(1);
    EXPECT_EQ(boxes.bulletsHeld, 1);
    EXPECT_EQ(boxes.GetUnitCount(), 1);
    EXPECT_EQ(crate.counter->current, 1);

    // A clip's bullets join the boxes as bullets.
    CObjectContents& clip = Make({Slot(ECONTENT_TYPE_Ammo, Start(0, 45))}, 50);
    FakeContentsOwner object;
    object.contents = &clip;
    int32_t units = 0;
    // 1 + 45 = 46 bullets need two boxes of 40, and the units reported are 1, not the 45 bullets.
    EXPECT_TRUE(boxes.AbsorbObject(object, &units));
    EXPECT_EQ(boxes.bulletsHeld, 46);
    EXPECT_EQ(boxes.GetUnitCount(), 2);
    EXPECT_EQ(units, 1);
}

TEST_F(ContentsTest, ABatteryDrainsForNineHundredUnpausedSecondsAndTellsItsOwnerOnce) {
    FakeContentsOwner lamp;
    CObjectContents& contents = Make({Slot(ECONTENT_TYPE_Battery, Start(0, 1))}, 1, "", &lamp);
    auto& battery = static_cast<CBatteryContent&>(*contents.GetContentAt(0));
    ASSERT_FLOAT_EQ(battery.energy, 900.0f);
    battery.draining = 1;
    battery.drainRate = 1.0f;
    for (int i = 0; i < 899; ++i)
        contents.Update(1.0f, false);
    // 899 seconds have left 1 of the 900, so a single paused second that counted would already
    // exhaust the battery and record an event.
    for (int i = 0; i < 50; ++i)
        contents.Update(1.0f, true);
    EXPECT_TRUE(lamp.events.empty());
    EXPECT_FLOAT_EQ(battery.energy, 1.0f);
    contents.Update(1.0f, false);
    // The battery is at zero and no longer draining, so these further seconds must add no second
    // event.
    for (int i = 0; i < 100; ++i)
        contents.Update(1.0f, false);
    EXPECT_EQ(lamp.events, (std::vector<int32_t>{kContentEventBatteryExhausted}));
    EXPECT_FLOAT_EQ(battery.energy, 0.0f);
    EXPECT_EQ(battery.draining, 0);

    // A fresh battery put in tells the owner and brings its energy, at most the maximum.
    CObjectContents& spare = Make({Slot(ECONTENT_TYPE_Battery, Start(0, 1))}, 1);
    static_cast<CBatteryContent&>(*spare.GetContentAt(0)).energy = 5000.0f;
    battery.Empty();
    battery.AddFrom(*spare.GetContentAt(0), 1, true);
    EXPECT_FLOAT_EQ(battery.energy, 900.0f);
    EXPECT_EQ(lamp.events.back(), kContentEventBatteryInserted);

    // An owner that is no inventory object hears nothing.
    FakeContentsOwner prop;
    prop.inventoryObject = false;
    CObjectContents& quiet = Make({Slot(ECONTENT_TYPE_Battery, Start(0, 1))}, 1, "", &prop);
    auto& other = static_cast<CBatteryContent&>(*quiet.GetContentAt(0));
    other.draining = 1;
    // One second at this rate takes more than the full 900, so a single update exhausts the
    // battery.
    other.drainRate = 1000.0f;
    quiet.Update(1.0f, false);
    EXPECT_TRUE(prop.events.empty());
}

TEST_F(ContentsTest, GasOfFiveSlotsAUnitAtTwoPerSecondLosesItsFirstUnitAtTwoAndAHalfSeconds) {
    CObjectContents& spray = Make({Slot(ECONTENT_TYPE_Gas, Volumes({{0, 5}}) + "," + Start(0, 4))}, 100);
    auto& gas = static_cast<CGasContent&>(*spray.GetContentAt(0));
    ASSERT_EQ(gas.GetUnitCount(), 4);
    // Each call uses 0.25 * 2 = 0.5 slots. Nine calls make 4.5, of which 4 show as pending; the
    // tenth makes 5, a whole unit, and pending returns to 0. Both steps are exact in binary, so no
    // rounding shifts the moment.
    for (int step = 1; step <= 9; ++step)
        gas.Consume(0.25f, false, 2.0f);
    EXPECT_EQ(gas.GetUnitCount(), 4) << "2.25 s";
    EXPECT_EQ(gas.pendingVolume, 4);
    gas.Consume(0.25f, false, 2.0f);
    EXPECT_EQ(gas.GetUnitCount(), 3) << "2.5 s";
    EXPECT_EQ(gas.pendingVolume, 0);
    // Three units of 5 slots each: the counter holds volume here, not units.
    EXPECT_EQ(spray.counter->current, 15);
    // A negative rate flows at the kind's own speed: 1 per second.
    for (int step = 0; step < 5; ++step)
        gas.Consume(1.0f, false, -1.0f);
    EXPECT_EQ(gas.GetUnitCount(), 2);
}

TEST_F(ContentsTest, ThreeSticksFromASourceWhoseTopIsLitLightOnlyTheNewTop) {
    CObjectContents& pocket = Make({Slot(ECONTENT_TYPE_Stick, Start(0, 2))}, 10);
    CObjectContents& box = Make({Slot(ECONTENT_TYPE_Stick, Start(0, 4))}, 10);
    auto& sticks = static_cast<CStickContent&>(*pocket.GetContentAt(0));
    auto& source = static_cast<CStickContent&>(*box.GetContentAt(0));
    sticks.SetUnitLit(0, true);
    source.SetTopUnitLit();
    // Bit n of the mask is stick n counted from the bottom, so the top of four is bit 3.
    ASSERT_EQ(source.litMask, 0x8u);
    sticks.AddFrom(source, 3, true);
    EXPECT_EQ(sticks.GetUnitCount(), 5);
    EXPECT_EQ(sticks.litMask, 0x11u) << "its own first stick and the new top";
    EXPECT_EQ(source.GetUnitCount(), 1);
    EXPECT_FALSE(source.IsTopUnitLit());

    // Taking out a stick moves those above it down.
    sticks.RemoveUnitAt(0);
    EXPECT_EQ(sticks.GetUnitCount(), 4);
    // 0x11 has bits 0 and 4 set. Removing stick 0 drops its bit and shifts the other from 4 to 3,
    // giving 0x8, the top of the four left.
    EXPECT_EQ(sticks.litMask, 0x8u);
    EXPECT_TRUE(sticks.IsTopUnitLit());
    EXPECT_FALSE(sticks.IsUnitLit(4)) << "no unit there";
}

TEST_F(ContentsTest, ABloodPackObjectBringsItsBloodAndPacksMoveWithTheirValues) {
    CObjectContents& bag =
        Make({Slot(ECONTENT_TYPE_BloodPack, Start(0, 0) + "," + zorva::test::SpawnType(28, 0))}, 8);
    auto& packs = static_cast<CBloodPackContent&>(*bag.GetContentAt(0));
    CObjectContents& held = Make({Slot(ECONTENT_TYPE_Liquid, Start(kLiquidBlood, 6))}, 10);
    FakeContentsOwner pack;
    pack.objectType = 28;
    pack.objectSubType = 0;
    pack.flags = kObjectFlagLit;
    pack.contents = &held;
    EXPECT_TRUE(packs.AbsorbObject(pack, nullptr));
    pack.flags = 0;
    // The same object is absorbed twice. Taking 2 from its blood leaves 4, so the first absorption
    // read the 6 units without draining them.
    held.GetContentAt(0)->RemoveUnits(2);
    EXPECT_TRUE(packs.AbsorbObject(pack, nullptr));
    ASSERT_EQ(packs.packCount, 2u);
    EXPECT_EQ(packs.blood[0], 6);
    EXPECT_EQ(packs.blood[1], 4);
    EXPECT_TRUE(packs.IsUnitLit(0));
    EXPECT_FALSE(packs.IsUnitLit(1));
    // The values of the second pack move down to index 0 along with it.
    packs.RemoveAt(0);
    EXPECT_EQ(packs.packCount, 1u);
    EXPECT_EQ(packs.blood[0], 4);
    EXPECT_TRUE(packs.IsBloodSource());
}

TEST_F(ContentsTest, ABrokenClipWithoutAPoolScattersNothingAndSaysSoOnce) {
    FakeContentsOwner clipObject;
    CObjectContents& clip = Make({Slot(ECONTENT_TYPE_Ammo, Start(0, 4))}, 12, "", &clipObject);
    CObjectContents& other = Make({Slot(ECONTENT_TYPE_Ammo, Start(0, 4))}, 12, "", &clipObject);
    // Two separate contents break, yet the message may appear only once between them.
    EXPECT_TRUE(clip.Break(false, true, false, Vec4{0, 0, 0, 1}, nullptr));
    EXPECT_TRUE(other.Break(false, true, false, Vec4{0, 0, 0, 1}, nullptr));
    int told = 0;
    for (const std::string& line : sink.texts)
        if (line.find("scatters no loose bullets") != std::string::npos) ++told;
    EXPECT_EQ(told, 1);

    // With a pool: a bullet per unit held, within 0.2 of the clip on each axis.
    struct Pool : ILooseBulletPool {
        bool SpawnLooseBullet(const Vec4& at) override {
            spawned.push_back(at);
            return true;
        }
        std::vector<Vec4> spawned;
    } pool;
    SetLooseBulletPool(&pool);
    // The bullets scatter around the owner's position, not around the point passed to Break, which
    // is the origin here.
    clipObject.matrix.r[3] = Vec4{10, 2, 3, 1};
    CObjectContents& third = Make({Slot(ECONTENT_TYPE_Ammo, Start(0, 3))}, 12, "", &clipObject);
    third.Break(false, true, false, Vec4{0, 0, 0, 1}, nullptr);
    // The pool is a local, so it is unset before the assertion below, which leaves the test at
    // once when it fails and would otherwise leave a dangling pointer behind.
    SetLooseBulletPool(nullptr);
    ASSERT_EQ(pool.spawned.size(), 3u);
    for (const Vec4& at : pool.spawned) {
        EXPECT_NEAR(at.x, 10.0f, 0.2f);
        EXPECT_NEAR(at.y, 2.0f, 0.2f);
        EXPECT_NEAR(at.z, 3.0f, 0.2f);
    }
}

}  // namespace
