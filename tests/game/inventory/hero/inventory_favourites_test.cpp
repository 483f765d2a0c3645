/*
 * Exercises inventory favourites: pairs of object descriptions kept in the global
 * g_InventoryFavourites, each side being matched against what the hero carries. A case puts
 * objects into pockets, describes a side by hand or from an object, then asks the inventory for
 * the match, the queued take, the status codes or the completion that adds tape or fire bullets.
 * The cases without the fixture need no inventory and cover sub-type rules, clip names, the byte
 * layout and the slot states. Favourites, progress state and configuration are globals shared by
 * the test binary, so what a case changes has to be put back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/core/config/game_config.h"
#include "game/core/progress/progress_state.h"
#include "game/inventory/hero/hero_inventory.h"
#include "game/inventory/hero/inventory_favourites.h"
#include "tests/game/inventory/hero/hero_inventory_fixture.h"

namespace {

using namespace hero_inventory_test;

// An object holding a content of the type (0 liquid, 1 ammunition, 4 tape) with the sub-type and units.
std::string Holder(int objectType, int slot, int contentType, int subType, int units) {
    // Object() ends without a comma, so the text added here starts with one. subType goes in
    // twice, as the sub-type the unit slot accepts and as the one it starts with, so that the
    // starting units suit their slot. Holder(10, 1, 4, 1, 2) gives a type 10 object with two units
    // of tape of sub-type 1, reached as content 0.
    return Object(objectType, 0, slot) +
           R"(, {"name": "CompGenericContainer", "type": "ObjectContents", "children": [
        {"name": "Contents", "type": "ContentSlot", "array": true, "values": [{"children": [
            {"name": "Content", "type": "Content", "children": [
                {"name": "if", "type": "ContentTypeIf", "children": [{"name": "Type", "type": "SINT32", "value": )" +
           std::to_string(contentType) + R"(}]},
                {"name": "then", "type": "ContentThen", "children": [
                    {"name": "UnitSlotVolumes", "type": "UnitSlotVolume", "array": true, "values": [
                        {"children": [{"name": "SubType", "type": "SINT32", "value": )" +
           std::to_string(subType) + R"(},
                                      {"name": "NumSlotsNeeded", "type": "SINT32", "value": 1}]}]},
                    {"name": "StartingSubType", "type": "SINT32", "value": )" +
           std::to_string(subType) + R"(},
                    {"name": "StartingNumUnits", "type": "SINT32", "value": )" +
           std::to_string(units) + R"(}]}]}]}]},
        {"name": "SlotCapacity", "type": "SINT32", "value": 12},
        {"name": "Flags", "type": "SINT32", "array": true, "values": [0]}]})";
}

// GoogleTest builds a new fixture for each case, so the constructor and destructor bracket one
// case: it starts with unset favourite sides and leaves none set for the next.
class InventoryFavouritesTest : public HeroInventoryTest {
  protected:
    InventoryFavouritesTest() {
        // Cleared before the case as well as after it, because cases outside this fixture write
        // the same global array.
        for (CFavourite& favourite : g_InventoryFavourites)
            for (CObjectSetSnapshot& side : favourite.sides)
                side.Clear();
        // The whole state is copied, but the destructor puts back just inventoryFlag and
        // slotFlags, the members these cases write. A case that changes another member has to
        // extend the destructor too.
        saved = g_ProgressState;
    }
    ~InventoryFavouritesTest() override {
        for (CFavourite& favourite : g_InventoryFavourites)
            for (CObjectSetSnapshot& side : favourite.sides)
                side.Clear();
        g_ProgressState.inventoryFlag = saved.inventoryFlag;
        for (int i = 0; i < CProgressState::kInventorySlots; ++i)
            g_ProgressState.slotFlags[i] = saved.slotFlags[i];
        // The tip case ends with tips switched off, so they are switched on again here.
        g_GameConfig.Inventory.UseInventoryTips = true;
    }
    // Passing kNoPocket leaves the choice of pocket to the inventory. A case that needs a certain
    // pocket, or two clips kept apart, calls StoreObject itself. The check is an EXPECT because
    // the ASSERT macros return without a value and can't be used in a function that returns a
    // pointer.
    CInventoryObject* Stored(uint64_t id, const std::string& fields) {
        CInventoryObject* object = &Make(id, fields);
        EXPECT_TRUE(inventory.StoreObject(object, kNoPocket, true, 1));
        return object;
    }
    CProgressState saved;
};

TEST(InventoryFavourites, CompatibleSubtypes) {
    struct Case {
        int16_t type, a, b;
        bool compatible;
    };
    // For type 2, sub-types 0 and 1 stand in for one another, as do 2 with 4 and 3 with 2, but
    // nothing crosses between 0 or 1 and 2 or 4. Type 27 pairs 0 with 2 and 1 with 3; the row {27,
    // 4, 0} shows that the rule is not simply equal parity. The type 5 rows accept the equal pair
    // alone.
    const Case cases[] = {
        {2, 0, 1, true},  {2, 1, 0, true},   {2, 2, 4, true},  {2, 3, 2, true},   {2, 1, 2, false},
        {2, 0, 4, false}, {27, 0, 2, true},  {27, 1, 3, true}, {27, 0, 1, false}, {27, 2, 3, false},
        {28, 0, 1, true}, {28, 0, 2, false}, {5, 0, 1, false}, {5, 3, 3, true},   {2, 2, 0, false},
        {2, 2, 1, false}, {27, 2, 0, true},  {27, 3, 1, true}, {27, 4, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsCompatibleSubtype(c.type, c.a, c.b), c.compatible) << c.type << ": " << c.a << " " << c.b;
    EXPECT_TRUE(TypeKeyMatches(MakeObjectTypeKey(35, 1), MakeObjectTypeKey(35, 0)))
        << "type 35 ignores sub-types";
    // The same two sub-types are compatible in the table above, yet their keys do not match. For
    // type 2 the key comparison is the stricter test, so one function can't replace the other.
    EXPECT_FALSE(TypeKeyMatches(MakeObjectTypeKey(2, 1), MakeObjectTypeKey(2, 0)));
}

// 116 bytes of fields, then 4 spare zero bytes; a side is four snapshots, 480 bytes, read back whole.
// A favourite's stored object is named as the object would be: its flags give the tape and the fire
// bullets, its first two stored attachments the box or stick and the wick, its liquid record the liquid.
TEST(InventoryFavourites, AStoredDescriptionIsNamedLikeItsObject) {
    auto key = [](int16_t type, int16_t subType) { return MakeObjectTypeKey(type, subType); };
    struct Case {
        uint32_t main, flags, sub0, sub1, liquid;
        const char* name;
    };
    // 0xFFFFFFFF marks an absent key. As the main key it yields "nothing" even with flags set, as
    // in the first row. Flag 0x4 adds "_f" to the type 1 object; flag 0x1 adds "_taped" to the
    // bottle but leaves the type 1 name alone. A liquid key of 0 is a real liquid, type 0 with
    // sub-type 0, and gives the prefix "g_", while 0x00010000, sub-type 1, gives "p_".
    const Case cases[] = {
        {0xFFFFFFFFu, 0x5, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, "nothing"},
        {key(1, 0), 0x4, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, "d_eagle_f"},
        {key(1, 0), 0x1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, "d_eagle"},
        {key(2, 0), 0x1, key(27, 0), key(35, 0), 0x00010000u, "p_bottle_taped_gstick_wick"},
        {key(2, 3), 0x0, key(22, 0), key(35, 0), 0x00000000u, "g_bottle_wick"},
    };
    for (const Case& c : cases) {
        // A new description for each row, so that an attachment or liquid from the row before
        // can't leak into this name.
        CObjectSetSnapshot description;
        description.main.typeKey = c.main;
        description.main.flags = c.flags;
        description.subs[0].typeKey = c.sub0;
        description.subs[1].typeKey = c.sub1;
        description.main.contents[0].contentKey = c.liquid;
        char name[128];
        GetDescriptionClipName(description, name, sizeof name);
        EXPECT_STREQ(name, c.name);
    }
}

TEST(InventoryFavourites, ASnapshotIsOneHundredSixteenBytesOfFieldsAndFourZeroBytes) {
    CObjectSnapshot snapshot;
    snapshot.typeKey = MakeObjectTypeKey(23, 2);
    snapshot.contents[1] = {7, 0x00000001u, 9};
    // Index 8 is the last content record. Records are 12 bytes long and start at byte 4, so this
    // one covers bytes 100 to 111 and the flags follow at 112.
    snapshot.contents[8] = {0, 0x00030008u, 40};
    snapshot.flags = kSnapshotContents | kSnapshotTaped;
    uint8_t bytes[CObjectSnapshot::kBytes];
    // The buffer starts out non-zero so that the check of the spare bytes proves that Write stores
    // zeros there. With a zeroed buffer it would pass even if Write left them alone.
    std::memset(bytes, 0xAB, sizeof(bytes));
    snapshot.Write(bytes);
    // Puts a word together from single bytes, lowest first. This fixes the stored order as
    // little-endian whatever the machine, and needs no alignment of the buffer.
    auto word = [&bytes](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    EXPECT_EQ(word(0), MakeObjectTypeKey(23, 2));
    EXPECT_EQ(word(4 + 12 * 1), 7u);
    EXPECT_EQ(word(8 + 12 * 1), 1u);
    EXPECT_EQ(word(12 + 12 * 1), 9u);
    // The content key is the middle word of a record: 4 + 12 * 8 is 100, where the record starts,
    // and its key is at 104.
    EXPECT_EQ(word(8 + 12 * 8), 0x00030008u);
    EXPECT_EQ(word(112), kSnapshotContents | kSnapshotTaped) << "the flags end the fields";
    EXPECT_EQ(word(116), 0u) << "the spare bytes are zero";

    CObjectSetSnapshot side;
    side.main = snapshot;
    side.subs[2].typeKey = MakeObjectTypeKey(35, 1);
    uint8_t sideBytes[CObjectSetSnapshot::kBytes];
    side.Write(sideBytes);
    CObjectSetSnapshot back;
    back.Read(sideBytes);
    EXPECT_EQ(back.main.typeKey, snapshot.typeKey);
    EXPECT_EQ(back.main.contents[8].units, 40);
    EXPECT_EQ(back.main.flags, snapshot.flags);
    EXPECT_EQ(back.subs[2].typeKey, MakeObjectTypeKey(35, 1));
    // An attachment that was never set must still read as unset after the round trip, so the unset
    // key has to survive being written and read.
    EXPECT_FALSE(back.subs[0].IsSet());
    // SubFor takes numbers that start at 3: 5 - 3 selects subs[2] and 3 - 3 selects subs[0]. 6
    // would be a fourth attachment, which a side does not have, and gives null.
    EXPECT_EQ(back.SubFor(5), &back.subs[2]);
    EXPECT_EQ(back.SubFor(3), &back.subs[0]);
    EXPECT_EQ(back.SubFor(6), nullptr);
}

// The progress's eight slot states are the favourites' sides: side s of favourite f is slot 2f + s.
TEST(InventoryFavourites, TheEightSlotStatesAreTheFavouritesSides) {
    // Slot 5 is 2 * 2 + 1, so this is the side that slot 5 has to save below.
    g_InventoryFavourites[2].sides[1].main.typeKey = MakeObjectTypeKey(14, 0);
    uint8_t bytes[IInventorySlotState::kStateBytes];
    // An ASSERT, since the next line goes through the pointer.
    ASSERT_NE(InventoryFavouriteSlot(5), nullptr);
    InventoryFavouriteSlot(5)->SaveState(bytes);
    InventoryFavouriteSlot(0)->LoadState(bytes);
    EXPECT_EQ(g_InventoryFavourites[0].sides[0].main.typeKey, MakeObjectTypeKey(14, 0));
    // Resetting slot 5 must unset its own side. The state loaded into slot 0 was checked before
    // this and is a separate copy.
    InventoryFavouriteSlot(5)->ResetState();
    EXPECT_FALSE(g_InventoryFavourites[2].sides[1].main.IsSet());
    EXPECT_EQ(InventoryFavouriteSlot(8), nullptr);
    // No fixture cleans up here. Slot 5 has just been reset, which leaves this side as the one
    // still set.
    g_InventoryFavourites[0].sides[0].Clear();
}

TEST_F(InventoryFavouritesTest, ASideSavedAsBottleZeroFindsABottleOfSubtypeOne) {
    // An object of another type, stored first, so that a search which ignored the type would
    // return it.
    Stored(0x701, Object(5, 0, 2));
    CInventoryObject* bottle = Stored(0x702, Object(2, 1, 2));
    CInventoryObject* other = Stored(0x703, Object(2, 3, 2));
    CObjectSetSnapshot side;
    side.main.typeKey = MakeObjectTypeKey(2, 0);
    EXPECT_EQ(inventory.FindFavouriteObject(side, nullptr, nullptr), bottle);
    CHeroInventory::CFavouriteSearch search;
    // A value the search is not expected to leave, so that the -1 below shows that the field was
    // written and did not merely keep its default.
    search.unitIndex = 7;
    inventory.FindFavouriteObject(side, nullptr, &search);
    EXPECT_EQ(search.unitIndex, -1) << "no unit-state content";
    EXPECT_FALSE(search.warned);
    // A bottle is a candidate whatever its sub-type: with only sub-type 3 carried, that one is found.
    inventory.RemoveObject(bottle, 1);
    EXPECT_EQ(inventory.FindFavouriteObject(side, nullptr, nullptr), other);
    side.main.typeKey = MakeObjectTypeKey(27, 0);
    EXPECT_EQ(inventory.FindFavouriteObject(side, nullptr, nullptr), nullptr) << "no object of the type";
    side.Clear();
    EXPECT_EQ(inventory.FindFavouriteObject(side, nullptr, nullptr), nullptr) << "an unset side";
}

// Between two candidates the content aspect decides first: the one whose main content is the recorded one.
TEST_F(InventoryFavouritesTest, TheRecordedContentWinsOverAnEarlierPocket) {
    // Each in its own pocket (the full clip would merge into the first).
    CInventoryObject* empty = &Make(0x711, Clip(0));
    // The full clip goes into the later pocket. A search that stopped at the first clip would
    // return the empty one, so the result can come from the content alone.
    CInventoryObject* full = &Make(0x712, Clip(4));
    ASSERT_TRUE(inventory.StoreObject(empty, 0, true, 1));
    ASSERT_TRUE(inventory.StoreObject(full, 1, true, 1));
    CObjectSetSnapshot side;
    side.FillFromObject(*full);
    // A content's record sits at the index of its content type: ammunition, type 1, in contents[1]
    // and liquid, type 0, in contents[0]. The key has the type in its low half and the sub-type in
    // its high half.
    EXPECT_EQ(side.main.contents[1].contentKey, 0x00000001u) << "content type 1, sub-type 0";
    EXPECT_EQ(side.main.contents[1].units, 4);
    EXPECT_TRUE(side.main.flags & kSnapshotContents);
    EXPECT_EQ(inventory.FindFavouriteObject(side, nullptr, nullptr), full);
}

// Only the second side's object is still carried: it is taken, and the call succeeds.
TEST_F(InventoryFavouritesTest, AFavouriteWithOnlyItsSecondSideCarriedTakesThatObject) {
    CInventoryObject* bottle = Stored(0x721, Object(2, 0, 2, 0));
    // Nothing of type 14 is carried, so the first side can't be found and first has to stay null
    // while the second side goes ahead.
    g_InventoryFavourites[1].sides[0].main.typeKey = MakeObjectTypeKey(14, 0);
    g_InventoryFavourites[1].sides[1].main.typeKey = MakeObjectTypeKey(2, 0);
    CEntity* first = nullptr;
    CEntity* second = nullptr;
    ASSERT_TRUE(inventory.CallFavourite(first, 1, second));
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, bottle);
    // A side that is not found queues nothing: one request for the one object, not two.
    ASSERT_EQ(inventory.RequestCount(), 1);
    EXPECT_EQ(inventory.Request(0).kind, kRequestTake);
    EXPECT_EQ(inventory.Request(0).object, bottle);
    EXPECT_TRUE(inventory.Request(0).flags & kRequestFavourite);
    // The take is carried out later, by StepRequests, so the request itself has to say which
    // favourite it came from.
    EXPECT_EQ(inventory.Request(0).handleHigh, 1) << "the favourite index rides in the handle";

    // This leaves the favourite with its first side set but not carried. Being set is not enough
    // for the call to succeed.
    g_InventoryFavourites[1].sides[1].Clear();
    EXPECT_FALSE(inventory.CallFavourite(first, 1, second)) << "neither side has an object";
    // The indices run from 0 to 3, so 4 is the first one past the end.
    EXPECT_FALSE(inventory.CallFavourite(first, 4, second));
}

// The menu's store describes the left-hand object as the first side and the right-hand one as the
// second; calling the favourite finds them again. A store without objects or outside the four indices
// changes nothing; a second store replaces both sides.
TEST_F(InventoryFavouritesTest, AStoredFavouriteDescribesTheHandsAndIsCalledBack) {
    CInventoryObject* bottle = Stored(0x741, Object(2, 0, 2, 0));
    CInventoryObject* spray = Stored(0x742, Object(14, 0, 3, 0));
    EXPECT_FALSE(inventory.StoreFavourite(2, nullptr, nullptr));
    EXPECT_FALSE(inventory.StoreFavourite(4, spray, bottle));
    EXPECT_FALSE(inventory.StoreFavourite(-1, spray, bottle));
    // Looked at after the three refused calls, to show that a refusal leaves the sides unwritten
    // and does not merely return false.
    EXPECT_FALSE(g_InventoryFavourites[2].sides[0].main.IsSet());
    ASSERT_TRUE(inventory.StoreFavourite(2, spray, bottle));
    EXPECT_EQ(g_InventoryFavourites[2].sides[0].main.typeKey, MakeObjectTypeKey(14, 0));
    EXPECT_EQ(g_InventoryFavourites[2].sides[1].main.typeKey, MakeObjectTypeKey(2, 0));
    EXPECT_FALSE(g_InventoryFavourites[1].sides[0].main.IsSet()) << "another favourite is left alone";
    CEntity* first = nullptr;
    CEntity* second = nullptr;
    // The favourite holds descriptions, not pointers. The two objects come back because they are
    // still carried and match the types recorded for their sides.
    ASSERT_TRUE(inventory.CallFavourite(first, 2, second));
    EXPECT_EQ(first, spray);
    EXPECT_EQ(second, bottle);
    // Only the right hand now: the left side is cleared.
    ASSERT_TRUE(inventory.StoreFavourite(2, nullptr, bottle));
    // One object is enough for a store. The side without an object is cleared, since otherwise the
    // type 14 description of the first store would remain and call the spray back along with the
    // bottle.
    EXPECT_FALSE(g_InventoryFavourites[2].sides[0].main.IsSet());
    EXPECT_EQ(g_InventoryFavourites[2].sides[1].main.typeKey, MakeObjectTypeKey(2, 0));
}

TEST_F(InventoryFavouritesTest, TheStatusRecordSaysWhichSidesAreFound) {
    Stored(0x731, Object(2, 0, 2));
    g_InventoryFavourites[0].sides[0].main.typeKey = MakeObjectTypeKey(2, 0);
    g_InventoryFavourites[0].sides[1].main.typeKey = MakeObjectTypeKey(23, 0);
    // Each side gets a record of five codes. Entry 0 is about the object itself, entry 2 about its
    // tape and entry 3 about the attachment at link 0.
    int32_t first[5], second[5];
    CInventoryObject* a = nullptr;
    CInventoryObject* b = nullptr;
    inventory.GetFavouriteState(0, first, second, &a, &b);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(second[0], 5) << "set, but nothing matches";
    // Favourite 3 has no side set. Nothing is asked for, so the code is 0, where a side that is
    // set but not carried gave 5.
    inventory.GetFavouriteState(3, first, second, &a, &b);
    EXPECT_EQ(first[0], 0) << "an unset side";
}

// A favourite that remembers a taped object tapes the one taken, with a unit of the pockets' tape.
TEST_F(InventoryFavouritesTest, CompletingAFavouriteTapesTheTakenObject) {
    CInventoryObject* bottle = Stored(0x741, Object(2, 0, 2));
    g_InventoryFavourites[0].sides[0].main.typeKey = MakeObjectTypeKey(2, 0);
    g_InventoryFavourites[0].sides[0].main.flags = kSnapshotTaped;
    // The tape codes: 0 when nothing has to be done, 1 when the pockets can supply the tape, 2
    // when the object is taped though the favourite is not, and 5 when tape is wanted but none is
    // carried.
    EXPECT_EQ(inventory.CheckFavouriteTape(bottle, g_InventoryFavourites[0].sides[0].main, nullptr, nullptr),
              5)
        << "no tape in the pockets";
    CHeroInventory::CUsedObjects used;
    // Completing without tape is no error: the object stays untaped, and no holder is listed
    // because none was used.
    inventory.CompleteFavourite(0, bottle, nullptr, used);
    EXPECT_FALSE(bottle->objectFlags & kObjectFlagTaped);
    EXPECT_EQ(used.count, 0);
    // Set by hand, as there is no tape here for the inventory to do it with.
    bottle->objectFlags |= kObjectFlagTaped;
    EXPECT_EQ(inventory.CheckFavouriteTape(bottle, g_InventoryFavourites[0].sides[0].main, nullptr, nullptr),
              0);
    g_InventoryFavourites[0].sides[0].main.flags = 0;
    EXPECT_EQ(inventory.CheckFavouriteTape(bottle, g_InventoryFavourites[0].sides[0].main, nullptr, nullptr),
              2)
        << "taped though the favourite is not";
}

// Two clips of the recorded content: the one whose units are closer to the recorded count wins, whichever
// pocket comes first; an attachment remembered but absent on both changes nothing.
TEST_F(InventoryFavouritesTest, TheUnitCountClosestToTheRecordedOneWins) {
    CInventoryObject* nine = &Make(0x751, Clip(9));
    CInventoryObject* four = &Make(0x752, Clip(4));
    ASSERT_TRUE(inventory.StoreObject(nine, 0, true, 1));
    ASSERT_TRUE(inventory.StoreObject(four, 1, true, 1));
    CObjectSetSnapshot side;
    side.FillFromObject(*four);
    // Neither clip has this attachment, so it counts the same for both and the units still decide.
    side.subs[1].typeKey = MakeObjectTypeKey(35, 0);
    // Distances to 9 and 4 units: recorded 8 gives 1 and 4, so nine wins; 5 gives 4 and 1, four; 3
    // gives 6 and 1, four; 12 gives 3 and 8, nine. Whole numbers can't tie here, since the
    // midpoint is 6.5. Nine is in the earlier pocket, so 5 and 3 show that the pocket does not
    // decide.
    for (int32_t recorded : {8, 5, 3, 12}) {
        side.main.contents[1].units = recorded;
        CInventoryObject* expected = std::abs(9 - recorded) < std::abs(4 - recorded) ? nine : four;
        CHeroInventory::CFavouriteSearch search;
        EXPECT_EQ(inventory.FindFavouriteObject(side, nullptr, &search), expected) << recorded;
        EXPECT_EQ(search.unitIndex, -1) << recorded << ": no unit was chosen";
    }
}

TEST_F(InventoryFavouritesTest, ATakeFromAFavouriteEndsWithItsCompletion) {
    CInventoryObject* bottle = Stored(0x761, Object(2, 0, 2, 0));
    // Two units of tape, so that one is left over after the taping and the count shows how many
    // were spent.
    CInventoryObject* tape = Stored(0x762, Holder(10, 1, 4, 1, 2));
    CObjectSnapshot& main = g_InventoryFavourites[2].sides[0].main;
    main.typeKey = MakeObjectTypeKey(2, 0);
    main.flags = kSnapshotTaped;
    CEntity* first = nullptr;
    CEntity* second = nullptr;
    ASSERT_TRUE(inventory.CallFavourite(first, 2, second));
    ASSERT_EQ(first, bottle);
    inventory.StepRequests(nullptr);
    // Here side is the fixture's hero side, whose entries are the two hands. Several other cases
    // declare a local snapshot named side that hides it.
    EXPECT_EQ(side.entries[0], bottle) << "taken into its hand";
    EXPECT_TRUE(bottle->objectFlags & kObjectFlagTaped) << "the favourite's tape";
    EXPECT_EQ(tape->contents->GetContentAt(0)->GetUnitCount(), 1) << "a unit of the pocket's tape";
    EXPECT_TRUE(inventory.IsStored(tape));
}

TEST_F(InventoryFavouritesTest, CompletingTapesWithThePocketsTapeAndListsItsHolder) {
    CInventoryObject* bottle = Stored(0x771, Object(2, 0, 2));
    CInventoryObject* tape = Stored(0x772, Holder(10, 1, 4, 1, 1));
    CObjectSnapshot& main = g_InventoryFavourites[0].sides[1].main;
    main.typeKey = MakeObjectTypeKey(2, 0);
    main.flags = kSnapshotTaped;
    CObjectContent* found = nullptr;
    CInventoryObject* holder = nullptr;
    // The check finds the content and its holder but must not spend anything: the holder has a
    // single unit, which the completion below still needs.
    EXPECT_EQ(inventory.CheckFavouriteTape(bottle, main, &found, &holder), 1);
    EXPECT_EQ(holder, tape);
    CHeroInventory::CUsedObjects used;
    // The bottle is passed as the second object, so the tape flag is read from sides[1]. The null
    // first object is passed over.
    inventory.CompleteFavourite(0, nullptr, bottle, used);
    EXPECT_TRUE(bottle->objectFlags & kObjectFlagTaped);
    // A holder that gave up a unit is listed in used, here with its last unit spent, which tells
    // the caller whose contents changed.
    ASSERT_EQ(used.count, 1);
    EXPECT_EQ(used.items[0], tape);
    EXPECT_EQ(tape->contents->GetContentAt(0)->GetUnitCount(), 0);
    // The status record: taped now, so the tape answers 0 and the attachment at link 0 is looked at.
    int32_t first[5], second[5];
    inventory.GetFavouriteState(0, first, second, nullptr, nullptr);
    EXPECT_EQ(second[2], 0);
    EXPECT_EQ(second[3], 0) << "nothing remembered at link 0, nothing attached";
    main.flags = 0;
    inventory.GetFavouriteState(0, first, second, nullptr, nullptr);
    EXPECT_EQ(second[2], 2) << "taped though not asked";
    // No attachment has changed since the check above gave 0. The tape entry is no longer 0, so
    // the attachment is not examined and 5 here does not mean that one is missing.
    EXPECT_EQ(second[3], 5) << "the attachment at link 0 is not looked at";
}

TEST_F(InventoryFavouritesTest, TheFireBulletCheck) {
    CObjectSnapshot fire;
    fire.flags = kSnapshotFireBullets;
    CInventoryObject* empty = &Make(0x781, Clip(0));
    CInventoryObject* clip = &Make(0x782, Clip(3));
    EXPECT_EQ(inventory.CheckFavouriteFireBullets(clip, CObjectSnapshot{}, nullptr, nullptr), 0)
        << "not asked";
    // Code 5 covers two causes, this empty clip and the missing liquid on the next line. The
    // caller can't tell them apart from the code.
    EXPECT_EQ(inventory.CheckFavouriteFireBullets(empty, fire, nullptr, nullptr), 5) << "no bullets";
    EXPECT_EQ(inventory.CheckFavouriteFireBullets(clip, fire, nullptr, nullptr), 5) << "no flammable liquid";
    CInventoryObject* bottle = Stored(0x783, Holder(2, 2, 0, 1, 2));
    CInventoryObject* holder = nullptr;
    EXPECT_EQ(inventory.CheckFavouriteFireBullets(clip, fire, nullptr, &holder), 1);
    EXPECT_EQ(holder, bottle);
    // An object that can't hold bullets has nothing to soak and gives 0, unlike the clip that is
    // merely empty and gives 5.
    EXPECT_EQ(inventory.CheckFavouriteFireBullets(bottle, fire, nullptr, nullptr), 0) << "no ammunition";

    // The bottle's snapshot records its liquid (content type 0, sub-type 1) and its two units.
    CObjectSnapshot liquid;
    liquid.FillFromObject(*bottle);
    // Sub-type 1 in the high half and content type 0 in the low half: 1 * 65536 + 0.
    EXPECT_EQ(liquid.contents[0].contentKey, 0x00010000u);
    EXPECT_EQ(liquid.contents[0].units, 2);

    // Completing a favourite that remembers fire bullets soaks the clip's bullets with one unit of it.
    CInventoryObject* stored = &Make(0x784, Clip(3));
    ASSERT_TRUE(inventory.StoreObject(stored, 0, true, 1));
    CObjectSetSnapshot& side = g_InventoryFavourites[3].sides[0];
    side.main.typeKey = MakeObjectTypeKey(23, 0);
    side.main.flags = kSnapshotFireBullets;
    CHeroInventory::CUsedObjects used;
    inventory.CompleteFavourite(3, stored, nullptr, used);
    ASSERT_EQ(used.count, 1);
    EXPECT_EQ(used.items[0], bottle);
    // One of the two units soaks all three bullets: the cost is per completion, not per bullet.
    EXPECT_EQ(bottle->contents->GetContentAt(0)->GetUnitCount(), 1);
    EXPECT_EQ(inventory.CheckFavouriteFireBullets(stored, side.main, nullptr, nullptr), 0) << "all burn now";
}

TEST_F(InventoryFavouritesTest, TheInventoryTipFollowsThePocketsAndTheHands) {
    struct Case {
        int32_t occupied;
        bool tip0Given, tip1Given, bothHands;
        int32_t expected;
    };
    // 4 means no tip. Tip 0 is due from two occupied pockets on, tip 1 from seven, and tip 2 when
    // both hands hold something. The lowest tip that is due and not yet given wins: seven pockets
    // give 0 first, then 1 once tip 0 has been given. One pocket with both hands full gives 2,
    // because tip 0 is not due yet.
    const Case cases[] = {
        {1, false, false, false, 4}, {2, false, false, false, 0}, {7, false, false, false, 0},
        {7, true, false, false, 1},  {6, true, false, false, 4},  {7, true, true, true, 2},
        {1, false, false, true, 2},  {0, true, true, false, 4},
    };
    uint64_t id = 0x800;
    for (const Case& c : cases) {
        // Pockets are emptied between rows, so that the count of a row is its own and not added to
        // the last one.
        for (int32_t pocket = 0; pocket < kInventoryPockets; ++pocket)
            if (CInventoryObject* object = inventory.PocketObject(pocket)) inventory.RemoveObject(object, 1);
        for (int32_t i = 0; i < c.occupied; ++i)
            Stored(++id, Object(2, 0, i < 5 ? 1 : 2));
        g_ProgressState.slotFlags[0] = c.tip0Given;
        g_ProgressState.slotFlags[1] = c.tip1Given;
        g_ProgressState.slotFlags[2] = false;
        // Filled for both hands or for neither. Writing null matters as much as writing an object,
        // since it removes the objects of the row before.
        side.entries[0] = c.bothHands ? &Make(++id, Object(2, 0, 2, 0)) : nullptr;
        side.entries[1] = c.bothHands ? &Make(++id, Object(2, 0, 2, 1)) : nullptr;
        EXPECT_EQ(inventory.ChooseInventoryTip(), c.expected)
            << c.occupied << " pockets, tips " << c.tip0Given << c.tip1Given << ", hands " << c.bothHands;
    }
    g_ProgressState.slotFlags[2] = true;
    EXPECT_EQ(inventory.ChooseInventoryTip(), 4) << "tip 2 is given once";
    g_GameConfig.Inventory.UseInventoryTips = false;
    g_ProgressState.slotFlags[0] = false;
    EXPECT_EQ(inventory.ChooseInventoryTip(), 4) << "tips off";
}

TEST_F(InventoryFavouritesTest, IntroducingTheFavouritesNeedsTheInventoryData) {
    g_ProgressState.inventoryFlag = false;
    inventory.IntroduceFavourites();
    EXPECT_TRUE(g_ProgressState.inventoryFlag);
    // An inventory made without the fixture's setup has no inventory data, which is the case that
    // must leave the flag alone.
    CHeroInventory bare;
    // The first half has just set the flag. Unless it is cleared again, the last check would see
    // that old value.
    g_ProgressState.inventoryFlag = false;
    bare.IntroduceFavourites();
    EXPECT_FALSE(g_ProgressState.inventoryFlag);
}

}  // namespace
