#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/hero/actions/hero_actions.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/hashes.h"

namespace {

// Inventory objects by their type keys (16-bit type, 16-bit sub-type); any other entity is none.
class HandEntryServices : public CHeroActionServices {
  public:
    bool IsInventoryObject(const CEntity* entity) const override { return keys.count(entity) != 0; }
    // The all-ones key marks an entity without an entry in the map; none of the keys built in
    // these tests equals it.
    uint32_t ObjectTypeKey(const CEntity* object) const override {
        const auto it = keys.find(object);
        return it == keys.end() ? 0xFFFFFFFFu : it->second;
    }
    std::map<const CEntity*, uint32_t> keys;
};

// The type sits in the low 16 bits and the sub-type above it: EntryKey(6, 2) is 0x00020006. A
// sub-type of 0xFFFF serves as a wildcard in the look-ups, so EntryKey(6, 0xFFFF) finds the knife
// stored as (6, 1).
constexpr uint32_t EntryKey(uint32_t type, uint32_t subType) {
    return type | (subType << 16);
}

class HeroHandEntriesTest : public ::testing::Test {
  protected:
    HeroHandEntriesTest() { SetHeroActionServices(&services); }
    ~HeroHandEntriesTest() override {
        // The entities are declared after the hands and so are destroyed before them. Unlinking
        // here empties the entries while the objects still exist, and while the service is still
        // installed.
        hands.Unlink();
        SetHeroActionServices(nullptr);
    }
    HandEntryServices services;
    CHeroHands hands;
    CEntity knife, otherKnife, lamp, plain;
};

TEST_F(HeroHandEntriesTest, TheLookUpByTypeTestsTheEntriesTheModeNames) {
    services.keys = {{&knife, EntryKey(6, 1)}, {&otherKnife, EntryKey(6, 2)}, {&lamp, EntryKey(1, 0)}};
    hands.SetHandEntry(0, &knife, false, true);
    hands.SetHandEntry(1, &otherKnife, false, true);
    hands.SetHandEntry(2, &plain, false, true);
    struct Case {
        int32_t mode;
        uint32_t key;
        const CEntity* expected;
    };
    // Together the rows fix the modes: 0 tries entry 0 and then entry 1, 1 tries entry 0 alone, 2
    // entry 1 alone and 3 entry 2. Modes 4 and -1 find nothing, even for a type that is held. Key
    // (6, 2) tells the two hands apart, as it fails in mode 1 and succeeds in mode 0.
    const Case cases[] = {
        {0, EntryKey(6, 0xFFFF), &knife},  // the left hand before the right one
        {0, EntryKey(6, 2), &otherKnife},
        {1, EntryKey(6, 2), nullptr},
        {2, EntryKey(6, 0xFFFF), &otherKnife},
        {3, EntryKey(6, 0xFFFF), nullptr},  // entry 2 holds no inventory object
        {0, EntryKey(1, 0xFFFF), nullptr},
        {4, EntryKey(6, 0xFFFF), nullptr},
        {-1, EntryKey(6, 1), nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hands.GetObjectInHands(c.mode, c.key), c.expected) << "mode " << c.mode << " key " << c.key;
        EXPECT_EQ(hands.HasObjectOfTypeInHands(c.mode, c.key), c.expected != nullptr) << "mode " << c.mode;
    }
    EXPECT_EQ(hands.FindHandOf(&otherKnife), 1);
    // The lamp has a type key but was put in no entry, so having a key is not enough.
    EXPECT_EQ(hands.FindHandOf(&lamp), -1);
    EXPECT_EQ(hands.FindHandOf(nullptr), -1);
}

TEST_F(HeroHandEntriesTest, ClearingAnEntryKeepsItsObjectAsThePreviousOnlyWithNotify) {
    struct Case {
        int32_t entry;
        bool notify;
        bool keeps;
    };
    const Case cases[] = {{0, true, true},
                          {0, false, false},
                          {1, true, true},
                          {1, false, false},
                          {2, false, true}};  // both hands always keep it
    for (const Case& c : cases) {
        hands.Reset();
        hands.SetHandEntry(c.entry, &knife, false, false);
        // The 5 is a marker: clearing entry 0 or 1 brings the value to 0, while clearing entry 2
        // leaves the 5 in place.
        hands.dropped = 5;
        hands.SetHandEntry(c.entry, nullptr, false, c.notify);
        EXPECT_EQ(hands.GetHandEntryObject(c.entry), nullptr);
        EXPECT_EQ(hands.GetPreviousHandObject(c.entry), c.keeps ? &knife : nullptr)
            << "entry " << c.entry << " notify " << c.notify;
        EXPECT_EQ(hands.dropped, c.entry < 2 ? 0u : 5u) << "the hand state follows the single hands";
        EXPECT_FALSE(hands.HasHandObject());
    }
    // A new object always moves the old one to the previous occupant.
    hands.SetHandEntry(1, &knife, false, false);
    hands.SetHandEntry(1, &lamp, false, false);
    EXPECT_EQ(hands.GetPreviousHandObject(1), &knife);
    hands.ClearPreviousHandObject(1);
    EXPECT_EQ(hands.GetPreviousHandObject(1), nullptr);
    EXPECT_EQ(hands.GetHandEntryObject(3), nullptr);
    hands.SetHandEntry(3, &knife, false, true);  // no such entry: nothing changes
    EXPECT_EQ(hands.GetHandEntryObject(1), &lamp);
}

// HoldForAction parks the object of entry 2 together with the hand state and the four numbers of
// the action; EndHoldForAction gives them back and resets the memory to -1 and 0.
TEST_F(HeroHandEntriesTest, AnObjectHeldForAnActionLeavesBothHandsAndComesBack) {
    services.keys = {{&knife, EntryKey(6, 1)}};
    hands.SetHandEntry(2, &knife, false, true);
    hands.dropped = 3;
    hands.HoldForAction(int32_t(MakeClassCode("HHMH")), 1, 2, 3);
    EXPECT_EQ(hands.GetHandEntryObject(2), nullptr);
    EXPECT_EQ(hands.rememberedByte, 1) << "a carry code";
    // Overwritten while the object is parked, so that the 3 found afterwards can come only from
    // the saved copy.
    hands.dropped = 0;
    int32_t code = 0, a = 0, b = 0, c = 0;
    hands.EndHoldForAction(code, a, b, c);
    EXPECT_EQ(code, int32_t(MakeClassCode("HHMH")));
    // One sum checks three outputs and their order: 1 + 2 x 10 + 3 x 100 = 321.
    EXPECT_EQ(a + b * 10 + c * 100, 321);
    EXPECT_EQ(hands.GetHandEntryObject(2), &knife);
    EXPECT_EQ(hands.dropped, 3u) << "the saved hand state";
    EXPECT_EQ(hands.rememberedCodes[0], -1);
    EXPECT_EQ(hands.rememberedByte, 0);
    hands.HoldForAction(7, -1, -1, -1);
    EXPECT_EQ(hands.rememberedByte, 0) << "not a carry";
}

}  // namespace

namespace {

// Objects in their taken state or not; what the hands tell them, in order.
class GripServices : public CHeroActionServices {
  public:
    bool ObjectInTakenState(const CEntity* object) const override { return taken.count(object) != 0; }
    // Refusing an object outside its taken state makes the hands try again on a later UpdateGrips,
    // and a refused grip leaves no record.
    bool HandGrabObject(CEntity* object) override {
        if (!taken.count(object)) return false;
        told.push_back({"grip", object});
        return true;
    }
    void HandReleaseObject(CEntity* object) override {
        if (taken.count(object)) told.push_back({"let go", object});
    }
    std::set<const CEntity*> taken;
    std::vector<std::pair<std::string, const CEntity*>> told;
};

class HeroHandGripsTest : public ::testing::Test {
  protected:
    HeroHandGripsTest() { SetHeroActionServices(&services); }
    ~HeroHandGripsTest() override {
        hands.Unlink();
        SetHeroActionServices(nullptr);
    }
    using Told = std::vector<std::pair<std::string, const CEntity*>>;
    GripServices services;
    CHeroHands hands;
    CEntity lighter, bottle;
};

// SetHandEntry grips at once when the object is already in its taken state. The two updates after
// it must add nothing, so one record remains.
TEST_F(HeroHandGripsTest, AnObjectInItsTakenStateIsGrippedOnceAndLetGoWhenItLeavesTheHand) {
    services.taken = {&lighter};
    hands.SetHandEntry(0, &lighter, false, true);
    hands.UpdateGrips();
    hands.UpdateGrips();
    EXPECT_EQ(services.told, (Told{{"grip", &lighter}}));
    // Set again, the same object is not gripped twice.
    hands.SetHandEntry(0, &lighter, false, true);
    hands.SetHandEntry(0, nullptr, false, true);
    hands.UpdateGrips();
    EXPECT_EQ(services.told, (Told{{"grip", &lighter}, {"let go", &lighter}}));
}

TEST_F(HeroHandGripsTest, AnObjectPutInTheHandBeforeItsTakenStateIsGrippedOnceTheStateBegins) {
    hands.SetHandEntry(1, &bottle, false, true);
    hands.UpdateGrips();
    EXPECT_TRUE(services.told.empty());
    services.taken = {&bottle};  // the inventory's take switches it to its taken state after the entry
    hands.UpdateGrips();
    hands.UpdateGrips();
    EXPECT_EQ(services.told, (Told{{"grip", &bottle}}));
}

TEST_F(HeroHandGripsTest, ATakenStateEndedInTheHandIsNotLetGoAgainAndALaterOneIsGrippedAnew) {
    services.taken = {&lighter};
    hands.SetHandEntry(0, &lighter, false, true);
    // Stored while the entry still holds it: its state's end released its body.
    services.taken.clear();
    // The state has ended, so this update forgets the grip without a "let go" record. Without that
    // step the next update would take the object for one still gripped and would not grip it anew.
    hands.UpdateGrips();
    services.taken = {&lighter};
    hands.UpdateGrips();
    // A swap: the old object hears the hand let go before the new one is gripped.
    services.taken.insert(&bottle);
    // Both objects are in their taken state at the swap, so both calls leave a record and their
    // order shows: the old one is released first.
    hands.SetHandEntry(0, &bottle, false, true);
    EXPECT_EQ(services.told,
              (Told{{"grip", &lighter}, {"grip", &lighter}, {"let go", &lighter}, {"grip", &bottle}}));
    // An object not in its taken state when it leaves hears nothing.
    services.taken.clear();
    hands.SetHandEntry(0, nullptr, false, false);
    EXPECT_EQ(services.told.size(), 4u);
    hands.UpdateGrips();
    EXPECT_EQ(services.told.size(), 4u);
}

}  // namespace
