/*
 * Drives the hero inventory through its stages: pockets that store, merge and release objects, a
 * queue of requests that StepRequests works off, hands that take and let go, gifts that wait for
 * processing, and the saved chunk that fills the pockets again. The tests are mostly tables of
 * cases sharing one inventory, so many rounds end by clearing the hand, the queue or the pocket
 * they used. Results are read in several places at once: the pocket, the object's own flags and
 * the records of the fake hero side.
 */
#include "game/inventory/hero/hero_inventory.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/core/progress/chunk_stream.h"
#include "game/inventory/contents/content_kinds.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/messages/actor_messages.h"
#include "tests/game/inventory/hero/hero_inventory_fixture.h"

namespace {

using namespace hero_inventory_test;
using zorva::test::ItemTree;
using zorva::test::Root;

// ---- Pockets ------------------------------------------------------------------------------------------

TEST_F(HeroInventoryTest, EachSlotTypeGoesToItsPocketsOnly) {
    struct Case {
        int slot;
        std::vector<int32_t> pockets;  // in the order objects of the slot type fill them; then none
    };
    // Slot types 1 to 5 share out 5 + 4 + 1 + 1 + 1 = 12 pockets. Types 0 and 6 own none, so even
    // their first object is refused.
    const Case cases[] = {
        {1, {0, 1, 2, 3, 4}}, {2, {5, 6, 7, 8}}, {4, {9}}, {5, {10}}, {3, {11}}, {0, {}}, {6, {}},
    };
    uint64_t id = 0x100;
    for (const Case& c : cases) {
        for (int32_t expected : c.pockets) {
            // Held in a variable because StoreObject takes the pointer by reference and may
            // replace it with another object.
            CInventoryObject* object = &Make(++id, Object(2, 0, c.slot));
            ASSERT_TRUE(inventory.StoreObject(object, kNoPocket, true, 1)) << "slot " << c.slot;
            EXPECT_EQ(inventory.GetPocketOf(object), expected) << "slot " << c.slot;
            EXPECT_EQ(object->inactive, 1) << "out of the world";
        }
        CInventoryObject* extra = &Make(++id, Object(2, 0, c.slot));
        EXPECT_FALSE(inventory.StoreObject(extra, kNoPocket, true, 1))
            << "slot " << c.slot << ": no pocket left";
        EXPECT_FALSE(inventory.IsStored(extra));
    }
    EXPECT_EQ(inventory.CountOccupiedPockets(), 12);
    // The single pockets are not in the order of the slot types: pocket 10 belongs to type 5 and
    // pocket 11 to type 3.
    EXPECT_EQ(inventory.PocketSlotType(10), 5);
    EXPECT_EQ(inventory.PocketSlotType(11), 3);
}

TEST_F(HeroInventoryTest, TheDebugColoursAndTheDropOffsetsAreReadAsWritten) {
    images.push_back(ItemTree(R"({"name": "DebugData", "type": "InventoryDebugData", "children": [
            {"name": "ColorSelection", "type": "FLOAT", "array": true, "values": [0.1, 0.2, 0.3, 0.4]},
            {"name": "ColorCurrentCombin", "type": "FLOAT", "array": true, "values": [0.5, 0.6]}]},
        {"name": "BoneData", "type": "InventoryBoneData", "children": [
            {"name": "DropOffsetData", "type": "InventoryDropOffset", "array": true, "values": [
                {"children": [{"name": "Slot", "type": "SINT32", "value": 5},
                              {"name": "Offset", "type": "Matrix", "children": [
                                  {"name": "Pos", "type": "FLOAT", "array": true, "values": [1.5, -2.0, 0.25]}]}]}]}]})"));
    // A second inventory, loaded from this tree alone, so the one in the fixture keeps its own
    // data.
    CHeroInventory loaded;
    loaded.classDesc = &CHeroInventory::s_ClassDesc;
    loaded.Load(nullptr, Root(images.back()));
    const Vec4 selection = loaded.debugData.colorSelection;
    EXPECT_EQ((std::array<float, 4>{selection.x, selection.y, selection.z, selection.w}),
              (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f}));
    // Two of four values are given, and neither is kept: the whole colour falls back to (0, 0, 0,
    // 1) instead of being filled up in part.
    const Vec4 cut = loaded.debugData.colorCurrentCombin;
    EXPECT_EQ((std::array<float, 4>{cut.x, cut.y, cut.z, cut.w}), (std::array<float, 4>{0, 0, 0, 1}))
        << "fewer than four values: the default";
    const Vec4 at = loaded.GetDropOffset(5).r[3];
    EXPECT_EQ((std::array<float, 4>{at.x, at.y, at.z, at.w}),
              (std::array<float, 4>{1.5f, -2.0f, 0.25f, 1.0f}));
    const Vec4 none = loaded.GetDropOffset(4).r[3];
    EXPECT_EQ((std::array<float, 4>{none.x, none.y, none.z, none.w}), (std::array<float, 4>{0, 0, 0, 1}))
        << "a pocket without an offset: none";
    // The fixture clears just the objects it made itself, so this local one is cleared here.
    loaded.ClearRuntime();
}

TEST_F(HeroInventoryTest, NothingIsStoredWithoutAnObjectOrPockets) {
    CInventoryObject* none = nullptr;
    EXPECT_FALSE(inventory.StoreObject(none, kNoPocket, true, 1));
    // Not loaded, so it has no data. The object would fit pocket 5 of a loaded inventory, which
    // leaves the missing data as the reason for the refusal.
    CHeroInventory empty;
    CInventoryObject* object = &Make(0x180, Object(2, 0, 2));
    EXPECT_FALSE(empty.StoreObject(object, kNoPocket, true, 1)) << "an inventory without its data";
    // A refused store must not be reported to the hero side as a pick-up.
    EXPECT_TRUE(side.pickedUp.empty());
}

TEST_F(HeroInventoryTest, AClipTheStoredClipAbsorbsMergesIntoItEvenWithAnEmptyPocketFree) {
    CInventoryObject* first = &Make(0x201, Clip(4));
    ASSERT_TRUE(inventory.StoreObject(first, kNoPocket, true, 1));
    ASSERT_EQ(inventory.GetPocketOf(first), 0);
    CInventoryObject* second = &Make(0x202, Clip(3));
    // A separate variable, since the call changes it: it enters as the second clip and comes back
    // as the first, while second still points at the object that was used up.
    CInventoryObject* handle = second;
    ASSERT_TRUE(inventory.StoreObject(handle, kNoPocket, true, 1));
    EXPECT_EQ(handle, first) << "the handle becomes the object holding it";
    // 4 + 3 units fit the clip's 12, so the whole second clip goes in and nothing is left that
    // would need a pocket.
    EXPECT_EQ(Units(*first), 7);
    EXPECT_EQ(inventory.CountOccupiedPockets(), 1) << "pockets 1 to 4 stay empty";
    EXPECT_FALSE(inventory.IsStored(second));
    EXPECT_TRUE(second->stateFlags & kEntityDead) << "used up, it is destroyed";

    // Given a pocket, the same: the clip's own pocket absorbs, an empty one of the slot takes it.
    CInventoryObject* third = &Make(0x203, Clip(2));
    ASSERT_TRUE(inventory.StoreObject(third, 0, true, 1));
    EXPECT_EQ(Units(*first), 9);
    CInventoryObject* fourth = &Make(0x204, Clip(2));
    // The first clip holds 9 and could take these 2, but a given empty pocket wins over merging.
    ASSERT_TRUE(inventory.StoreObject(fourth, 3, true, 1));
    EXPECT_EQ(inventory.GetPocketOf(fourth), 3);
    CInventoryObject* fifth = &Make(0x205, Clip(1));
    EXPECT_FALSE(inventory.StoreObject(fifth, 5, true, 1)) << "a pocket of another slot type";
}

TEST_F(HeroInventoryTest, APhoneIsCountedNotStored) {
    CInventoryObject* phone = &Make(0x301, Object(34, 0, 1));
    // The store succeeds although no pocket is filled, so success alone does not mean that
    // IsStored would answer true.
    ASSERT_TRUE(inventory.StoreObject(phone, kNoPocket, true, 1));
    EXPECT_EQ(inventory.CountOccupiedPockets(), 0);
    EXPECT_EQ(side.pickedUp, std::vector<uint32_t>{34u});
    EXPECT_TRUE(inventory.CanStore(*phone));
}

TEST_F(HeroInventoryTest, RemovingByModeAndAnUnknownObject) {
    CInventoryObject& stranger = Make(0x400, Object(2, 0, 2));
    EXPECT_FALSE(inventory.RemoveObject(&stranger, 0)) << "no pocket holds it";
    EXPECT_FALSE(inventory.RemoveObject(nullptr, 1));
    // A failed removal leaves the object as it was; neither mode may mark it.
    EXPECT_EQ(stranger.objectFlags, 0u);
    struct Case {
        int mode;
        bool usedUp, dead, inWorld;
    };
    // Mode 0 puts the object back into the world, mode 1 destroys it, and mode 2 marks it used up
    // and keeps it out of the world.
    const Case cases[] = {{0, false, false, true}, {1, false, true, false}, {2, true, false, false}};
    uint64_t id = 0x410;
    for (const Case& c : cases) {
        CInventoryObject* object = &Make(++id, Object(2, 0, 2));
        ASSERT_TRUE(inventory.StoreObject(object, kNoPocket, true, 1));
        // Placed in the hand directly, so the round also shows what removal does to a held object:
        // modes 0 and 1 clear the entry, mode 2 leaves it.
        side.entries[1] = object;
        ASSERT_TRUE(inventory.RemoveObject(object, c.mode)) << c.mode;
        EXPECT_FALSE(inventory.IsStored(object)) << c.mode;
        EXPECT_EQ((object->objectFlags & kObjectFlagUsedUp) != 0, c.usedUp) << c.mode;
        EXPECT_EQ((object->stateFlags & kEntityDead) != 0, c.dead) << c.mode;
        EXPECT_EQ(object->inactive == 0, c.inWorld) << c.mode;
        EXPECT_EQ(side.entries[1], c.mode == 2 ? object : nullptr) << c.mode << ": the hand lets go";
        side.entries[1] = nullptr;
    }
}

TEST_F(HeroInventoryTest, FindPocketAndTheTypeLookUps) {
    CInventoryObject* a = &Make(0x501, Object(2, 1, 2));
    CInventoryObject* b = &Make(0x502, Object(2, 3, 2));
    CInventoryObject* c = &Make(0x503, Object(7, 0, 4));
    for (CInventoryObject* o : {a, b, c})
        ASSERT_TRUE(inventory.StoreObject(o, kNoPocket, true, 1));
    // Sub-type -1 matches any sub-type, and the pocket order decides between several matches: a
    // lies in pocket 5, b in 6.
    EXPECT_EQ(inventory.FindObjectOfType(MakeObjectTypeKey(2, -1)), a);
    EXPECT_EQ(inventory.FindObjectOfType(MakeObjectTypeKey(2, 3)), b);
    EXPECT_EQ(inventory.FindObjectOfType(MakeObjectTypeKey(9, -1)), nullptr);
    // Room for one pointer while two objects match. The result is the full number of matches, so
    // it can exceed what was written to the array.
    CInventoryObject* out[1] = {};
    EXPECT_EQ(inventory.CollectObjectsOfType(MakeObjectTypeKey(2, -1), out, 1), 2) << "counted past the room";
    EXPECT_EQ(out[0], a);
    // The last object before the first empty pocket that follows one: b in pocket 6 (a in 5, 7 empty).
    auto predicate = [](const CInventoryData&, CInventoryObject* object, CInventoryObject* current,
                        void*) -> uint32_t { return object ? 1u : (current ? 2u : 0u); };
    // The predicate answers 1 to keep this pocket's object, 0 to go on and 2 to stop. Pockets 0 to
    // 4 are empty with nothing kept yet, 5 keeps a, 6 keeps b, and 7 is empty after a find and
    // ends the walk, so c in pocket 9 is not reached.
    EXPECT_EQ(inventory.FindPocket(predicate, nullptr), b);
}

// ---- The request queue --------------------------------------------------------------------------------

TEST_F(HeroInventoryTest, SevenRequestsFillTheQueue) {
    CInventoryObject& object = Make(0x601, Object(2, 0, 2));
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(inventory.QueueRequest(nullptr, kRequestStore, &object, 1, 0)) << i;
    // With seven requests waiting, both ways in refuse another one. The same object may be queued
    // repeatedly, so it is the count that refuses it.
    EXPECT_FALSE(inventory.QueueRequest(nullptr, kRequestStore, &object, 1, 0));
    EXPECT_FALSE(inventory.PushFrontRequest(&object, 1, 0));
    EXPECT_EQ(inventory.RequestCount(), 7);
    // The two halves differ so that a swap would show: the low word is 2 and the high word 5.
    const int64_t handle = int64_t(0x0000000500000002ll);
    // Frees the last place, so the next request lands at index 6 again.
    inventory.RemoveRequest(6);
    ASSERT_TRUE(inventory.QueueRequest(&handle, kRequestTake, &object, 0, kRequestKeep));
    EXPECT_EQ(inventory.Request(6).handleLow, 2);
    EXPECT_EQ(inventory.Request(6).handleHigh, 5);
    EXPECT_EQ(inventory.Request(0).handleLow, -1) << "no handle: -1 and 0";
    EXPECT_EQ(inventory.Request(0).handleHigh, 0);
}

TEST_F(HeroInventoryTest, AStoreRequestStoresThePickedUpObjectInItsStep) {
    CInventoryObject& bottle = Make(0x611, Object(2, 0, 2));
    ASSERT_TRUE(inventory.QueueRequest(nullptr, kRequestStore, &bottle, 1, 0));
    // A single step both stores the object and takes the request off the queue. Slot type 2 begins
    // at pocket 5.
    inventory.StepRequests(nullptr);
    EXPECT_EQ(inventory.RequestCount(), 0);
    EXPECT_EQ(inventory.GetPocketOf(&bottle), 5);
    // A store that finds no pocket fails and leaves the queue all the same.
    CInventoryObject& odd = Make(0x612, Object(2, 0, 7));
    ASSERT_TRUE(inventory.QueueRequest(nullptr, kRequestStore, &odd, 1, 0));
    inventory.StepRequests(nullptr);
    EXPECT_EQ(inventory.RequestCount(), 0);
    EXPECT_FALSE(inventory.IsStored(&odd));
}

TEST_F(HeroInventoryTest, ATakeIntoAnOccupiedHandPutsTheHeldObjectAwayFirstAndPlaysTheSwapEffect) {
    struct Case {
        int type, subType;
        std::vector<int32_t> played;  // the take's effect; the swap's put-away plays none
    };
    // These effects differ from those of a take into an empty hand: type 1 plays 23 here and 19 in
    // the next test. Type 6 depends on the sub-type as well, 24 for sub-type 2 and none for 7.
    const Case cases[] = {{1, 0, {23}}, {6, 2, {24}}, {2, 0, {25}}, {6, 7, {}}};
    uint64_t id = 0x700;
    for (const Case& c : cases) {
        CInventoryObject& held = Make(++id, Object(2, 0, 2));
        CInventoryObject& wanted = Make(++id, Object(c.type, c.subType, 1));
        side.entries[1] = &held;
        // The recorded effects are cleared before the request, so the list holds this round's
        // effects alone.
        inventory.playedEventCount = 0;
        ASSERT_TRUE(inventory.QueueRequest(nullptr, kRequestTake, &wanted, 1, 0));
        // One request was queued, yet two things happen, the put-away of the held object and then
        // the take. Both fit into one step because the fake hand actions succeed at once.
        inventory.StepRequests(nullptr);
        EXPECT_EQ(inventory.RequestCount(), 0) << c.type << ": the put-away and the take ran in the frame";
        EXPECT_EQ(side.entries[1], &wanted) << c.type;
        EXPECT_EQ(Played(), c.played) << c.type;
        side.entries[1] = nullptr;
    }
    EXPECT_EQ(side.putAways, 4);
    EXPECT_EQ(side.takes, 4);
}

TEST_F(HeroInventoryTest, PlainTakesAndPutAwaysPlayTheirOwnEffects) {
    struct Case {
        int kind, type, subType;
        std::vector<int32_t> played;
    };
    // Type 6 is split by sub-type: a put-away of sub-type 4 plays 22, one of sub-type 5 plays
    // nothing.
    const Case cases[] = {
        {kRequestTake, 1, 0, {19}},    {kRequestTake, 6, 1, {21}},    {kRequestTake, 3, 0, {17}},
        {kRequestPutAway, 1, 0, {20}}, {kRequestPutAway, 6, 4, {22}}, {kRequestPutAway, 3, 0, {18}},
        {kRequestPutAway, 6, 5, {}},
    };
    uint64_t id = 0x800;
    for (const Case& c : cases) {
        CInventoryObject& object = Make(++id, Object(c.type, c.subType, 1));
        // A put-away needs the object in the hand beforehand; a take starts with the hand empty,
        // so that it is not handled as a swap.
        side.entries[1] = c.kind == kRequestPutAway ? &object : nullptr;
        inventory.playedEventCount = 0;
        ASSERT_TRUE(inventory.QueueRequest(nullptr, c.kind, &object, 1, 0));
        inventory.StepRequests(nullptr);
        EXPECT_EQ(Played(), c.played) << c.kind << " " << c.type << "/" << c.subType;
        EXPECT_EQ(side.entries[1], c.kind == kRequestTake ? &object : nullptr);
    }
}

TEST_F(HeroInventoryTest, OpeningOutsideTheIdleMenuBehaviourFailsAndDropsTheHead) {
    for (int kind : {kRequestOpen, kRequestClose}) {
        // Opening and closing concern no object and no hand, hence null and -1. The request that
        // fails is dropped and not tried again, so it can't block those behind it.
        ASSERT_TRUE(inventory.QueueRequest(nullptr, kind, nullptr, -1, 0));
        EXPECT_EQ(inventory.StepRequests(nullptr), 0);
        EXPECT_EQ(inventory.RequestCount(), 0) << kind;
        EXPECT_FALSE(inventory.IsOpen());
    }
}

TEST_F(HeroInventoryTest, WhileTheHeroIsBusyAPutAwayIsInstantAndAnyOtherRequestWaits) {
    CInventoryObject& held = Make(0x901, Object(3, 0, 1));
    side.entries[1] = &held;
    side.busy = true;
    CInventoryObject& other = Make(0x902, Object(3, 0, 1));
    // Asks for hand 0, which is empty, so the busy hero and not an occupied hand is what holds the
    // take back.
    ASSERT_TRUE(inventory.QueueRequest(nullptr, kRequestTake, &other, 0, 0));
    inventory.StepRequests(nullptr);
    EXPECT_EQ(inventory.RequestCount(), 1) << "a take waits";
    // The waiting take is at the head of the queue and is removed so that the put-away can be the
    // next request handled.
    inventory.RemoveRequest(0);
    ASSERT_TRUE(inventory.QueueRequest(nullptr, kRequestPutAway, &held, 1, 0));
    inventory.StepRequests(nullptr);
    EXPECT_EQ(inventory.RequestCount(), 0) << "done in its frame";
    EXPECT_EQ(side.entries[1], nullptr);
    // The entry was emptied without the hand action being started, so code that counts on the
    // animation is not reached on this path.
    EXPECT_EQ(side.putAways, 0) << "no hand animation";
    EXPECT_TRUE(Played().empty()) << "an instant put-away plays no effect";
}

// ---- Hands ------------------------------------------------------------------------------------------

TEST_F(HeroInventoryTest, PutInHandFillsTheEntryOfTheObjectsHandAndTellsTheTips) {
    struct Case {
        int hand;
        bool put;
    };
    // The hand comes from the object's own data. 0 to 2 are the existing entries; one step beyond
    // on either side is refused, and no tip is sent.
    const Case cases[] = {{0, true}, {1, true}, {2, true}, {-1, false}, {3, false}};
    uint64_t id = 0xA00;
    for (const Case& c : cases) {
        CInventoryObject& object = Make(++id, Object(6, 1, 4, c.hand));
        // Cleared per round, because the size check below expects exactly one tip.
        side.tips.clear();
        EXPECT_EQ(inventory.PutInHand(&object), c.put) << "hand " << c.hand;
        if (!c.put) {
            EXPECT_TRUE(side.tips.empty()) << "hand " << c.hand;
            continue;
        }
        EXPECT_EQ(side.entries[c.hand], &object);
        ASSERT_EQ(side.tips.size(), 1u);
        EXPECT_EQ(side.tips[0].first, 14);
        EXPECT_EQ(side.tips[0].second, &object);
    }
    EXPECT_FALSE(inventory.PutInHand(nullptr));
}

// Every object of a type reads the same two counters: stores and phone pick-ups raise the take counter,
// a move into a hand the handle counter; a refused move and the other types count nothing.
TEST_F(HeroInventoryTest, TakesAndHandlingsAreCountedPerObjectType) {
    // Three objects of type 6 with different sub-types and hands, so the shared counters can be
    // told from counters kept per object.
    CInventoryObject* first = &Make(0xB01, Object(6, 1, 4, 1));
    CInventoryObject& second = Make(0xB02, Object(6, 2, 4, 0));
    CInventoryObject& handless = Make(0xB03, Object(6, 3, 4, -1));
    CInventoryObject* phone = &Make(0xB04, Object(34, 0, 1));
    ASSERT_TRUE(inventory.StoreObject(first, kNoPocket, true, 1));
    ASSERT_TRUE(inventory.StoreObject(phone, kNoPocket, true, 1));
    ASSERT_TRUE(inventory.PutInHand(first));
    ASSERT_TRUE(inventory.PutInHand(&second));
    EXPECT_FALSE(inventory.PutInHand(&handless));
    struct Case {
        const CInventoryObject* object;
        uint32_t takes, handlings;
    };
    // Type 6 reads one take, from the stored object, and two handlings, from the two moves that
    // succeeded. The third object reports the same numbers although it was neither stored nor
    // held. The phone was counted as taken without entering a pocket or a hand.
    const Case cases[] = {{first, 1, 2}, {&second, 1, 2}, {&handless, 1, 2}, {phone, 1, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.object->TypeTakeCount(), c.takes)
            << "type " << c.object->objectType << " sub-type " << c.object->subType;
        EXPECT_EQ(c.object->TypeHandleCount(), c.handlings) << "type " << c.object->objectType;
    }
    EXPECT_EQ(ObjectTypeTakeCount(23), 0u);
    EXPECT_EQ(ObjectTypeHandleCount(23), 0u);
}

// The tables answer 0 outside the object types and count nothing there; a reset clears
// them (a second start in one process).
TEST(ObjectTypeCounters, OutOfRangeTypesCountNothingAndAResetClearsTheTables) {
    // This test runs without the inventory fixture, so it clears the tables itself.
    ResetObjectTypeCounters();
    // Every type counted once, so that a read past either end would find a neighbour's count.
    for (int32_t type = 0; type < kObjectTypeCount; ++type) {
        CountObjectTypeTake(type);
        CountObjectTypeHandle(type);
    }
    EXPECT_EQ(ObjectTypeTakeCount(0), 1u);
    EXPECT_EQ(ObjectTypeHandleCount(0), 1u);
    // One below the range, one past its end, and a value far outside. Counting must leave the
    // neighbours alone as well as answer 0.
    for (int32_t type : {-1, kObjectTypeCount, 0xFFFF}) {
        CountObjectTypeTake(type);
        CountObjectTypeHandle(type);
        EXPECT_EQ(ObjectTypeTakeCount(type), 0u) << type;
        EXPECT_EQ(ObjectTypeHandleCount(type), 0u) << type;
    }
    for (int32_t i = 0; i < 3; ++i)
        CountObjectTypeTake(kObjectTypeCount - 1);
    // One from the loop over all types and three from the loop above make 4. The handle counter of
    // the same type stays at 1, so the two tables are separate.
    EXPECT_EQ(ObjectTypeTakeCount(kObjectTypeCount - 1), 4u);
    EXPECT_EQ(ObjectTypeHandleCount(kObjectTypeCount - 1), 1u);
    ResetObjectTypeCounters();
    EXPECT_EQ(ObjectTypeTakeCount(kObjectTypeCount - 1), 0u);
}

// An inventory object that remembers the hero actions it is told of.
class ListeningObject final : public CInventoryObject {
  public:
    // Notes the action and passes the message on to the base class, so the object still reacts as
    // an ordinary one.
    int32_t OnMsgAHPA(CEntity* sender, CMsgAHPA& message) override {
        actions.push_back(message.actionId);
        return CInventoryObject::OnMsgAHPA(sender, message);
    }
    std::vector<int32_t> actions;
};

TEST_F(HeroInventoryTest, AnObjectPutInAHandIsToldOfHeroActionTwelve) {
    images.push_back(ItemTree(Object(6, 1, 4, 1)));
    // Built by hand, since Make creates plain inventory objects. It goes through the same loading
    // steps, uses the base class's description and is not registered under its id.
    ListeningObject object;
    object.classDesc = &CInventoryObject::s_ClassDesc;
    object.Load(nullptr, Root(images.back()));
    object.id = 0xA30;
    object.actorName = "listener";
    // Without a hero the call fails before it has any effect: the object hears nothing and the
    // entry stays empty.
    side.heroPresent = false;
    EXPECT_FALSE(inventory.PutInHand(&object)) << "no hero";
    EXPECT_TRUE(object.actions.empty());
    EXPECT_EQ(side.entries[1], nullptr);
    side.heroPresent = true;
    ASSERT_TRUE(inventory.PutInHand(&object));
    EXPECT_EQ(object.actions, std::vector<int32_t>{12});
    object.ClearRuntime();
}

TEST_F(HeroInventoryTest, ReleaseFromHandActsOnlyWhenTheObjectsOwnEntryHoldsIt) {
    CInventoryObject& knife = Make(0xA11, Object(6, 1, 4, 1));
    CInventoryObject& other = Make(0xA12, Object(6, 2, 4, 1));
    // Both objects use hand 1. Releasing the knife must look at who is in that entry, or it would
    // drop the other object.
    side.entries[1] = &other;
    EXPECT_FALSE(inventory.ReleaseFromHand(&knife, true)) << "its entry holds another object";
    EXPECT_EQ(side.entries[1], &other);
    side.entries[1] = &knife;
    // The second argument decides whether the hand layer is emptied as well; the entry is cleared
    // either way.
    ASSERT_TRUE(inventory.ReleaseFromHand(&knife, false));
    EXPECT_EQ(side.entries[1], nullptr);
    EXPECT_TRUE(side.emptiedLayers.empty());
    side.entries[1] = &knife;
    ASSERT_TRUE(inventory.ReleaseFromHand(&knife, true));
    EXPECT_EQ(side.emptiedLayers, std::vector<int32_t>{1}) << "its hand layer stops";
    EXPECT_FALSE(inventory.ReleaseFromHand(nullptr, true));
    // The left hand and both hands let go the same way.
    for (int32_t hand : {0, 2}) {
        CInventoryObject& held = Make(0xA13 + uint64_t(hand), Object(6, 3, 4, hand));
        side.entries[hand] = &held;
        EXPECT_TRUE(inventory.ReleaseFromHand(&held, false)) << "hand " << hand;
        EXPECT_EQ(side.entries[hand], nullptr) << "hand " << hand;
    }
}

// The group calls an object's hand moves make, as the entity world hears them.
class GroupCalls final : public CEntityWorld {
  public:
    // Both calls are recorded and nothing else, so the changes of the grouped flag seen below are
    // not made by this world.
    void AddToGroup(CEntity& group, CEntity& member) override { calls.push_back({"add", &group, &member}); }
    void RemoveFromGroup(CEntity& group, CEntity& member, bool) override {
        calls.push_back({"remove", &group, &member});
    }
    struct Call {
        std::string what;
        CEntity* group;
        CEntity* member;
    };
    std::vector<Call> calls;
};

TEST_F(HeroInventoryTest, AnObjectInAHandLeavesItsGroupAndRejoinsItOnlyBackInTheWorld) {
    GroupCalls groups;
    SetEntityWorld(&groups);
    CEntity group;
    struct Case {
        const char* what;
        bool parent, grouped, stored, dropped;
        std::vector<std::string> calls;  // put in hand, then out of it
        bool groupedAfter;
    };
    // Letting go is not enough to rejoin the group: an object that still has a pocket goes back
    // into it, out of the world, and stays ungrouped until RemoveObject with mode 0 drops it. An
    // object already ungrouped is not removed a second time, so its list holds just the "add".
    const Case cases[] = {
        {"from the world, let go in the world", true, true, false, false, {"remove", "add"}, true},
        {"from a pocket, put away again", true, true, true, false, {"remove"}, false},
        {"from a pocket, dropped into the world", true, true, true, true, {"remove", "add"}, true},
        {"an object of no group", false, false, false, false, {}, false},
        {"out of its group already: only let go it joins", true, false, false, false, {"add"}, true},
    };
    uint64_t id = 0xA20;
    for (const Case& c : cases) {
        groups.calls.clear();
        CInventoryObject* object = &Make(++id, Object(6, 1, 4, 1));
        object->parentGroup = c.parent ? &group : nullptr;
        // The flag and the parent are set separately, which gives the last row its object with a
        // group it does not currently belong to.
        if (c.grouped) object->stateFlags |= kEntityGrouped;
        if (c.stored) {
            ASSERT_TRUE(inventory.StoreObject(object, kNoPocket, true, 1)) << c.what;
        }
        ASSERT_TRUE(inventory.PutInHand(object)) << c.what;
        EXPECT_FALSE(object->stateFlags & kEntityGrouped) << c.what << ": in the hand";
        ASSERT_TRUE(inventory.ReleaseFromHand(object, true)) << c.what;
        // The drop comes after the release, so the "add" of this row belongs to the return into
        // the world.
        if (c.dropped) {
            ASSERT_TRUE(inventory.RemoveObject(object, 0)) << c.what;
        }
        std::vector<std::string> seen;
        for (const GroupCalls::Call& call : groups.calls) {
            seen.push_back(call.what);
            EXPECT_EQ(call.group, &group) << c.what;
            EXPECT_EQ(call.member, object) << c.what;
        }
        EXPECT_EQ(seen, c.calls) << c.what;
        EXPECT_EQ((object->stateFlags & kEntityGrouped) != 0, c.groupedAfter) << c.what;
        // Slot type 4 has a single pocket, so it must be free again before a later round can store
        // its object.
        if (inventory.IsStored(object)) inventory.RemoveObject(object, 2);
    }
    // The recorder is a local of this test, so the world pointer is withdrawn before it ends.
    SetEntityWorld(nullptr);
}

TEST_F(HeroInventoryTest, RequestTakeItemQueuesATakeOnlyOfAnObjectThatMayGoIntoItsHandNow) {
    using Options = CHeroInventory::CTakeOptions;
    struct Case {
        const char* what;
        int hand;
        bool inHand, usedUpInEntry, heroRefuses;
        Options options;
        bool queued;
        uint32_t flags;
        int32_t low, high;
    };
    // In the options the second number is the favourite's index and becomes the high word, the
    // third becomes the low word: {0x2, 3, 7} gives low 7 and high 3. Without an index the
    // favourite flag is dropped and the high word is 0, and the request is still queued as a plain
    // take.
    const Case cases[] = {
        {"plain", 1, false, false, false, {0, -1, -1}, true, 0, -1, 0},
        {"keep in hand", 0, false, false, false, {0x4, -1, -1}, true, kRequestKeep, -1, 0},
        {"favourite", 1, false, false, false, {0x2, 3, 7}, true, kRequestFavourite, 7, 3},
        {"favourite without an index", 1, false, false, false, {0x2, -1, 2}, true, 0, 2, 0},
        {"already in its hand", 1, true, false, false, {0, -1, -1}, false, 0, 0, 0},
        {"a favourite already in its hand",
         1,
         true,
         false,
         false,
         {0x2, 1, -1},
         true,
         kRequestFavourite,
         -1,
         1},
        {"its hand holds a used-up object", 1, false, true, false, {0, -1, -1}, false, 0, 0, 0},
        {"the hero's state refuses", 1, false, false, true, {0, -1, -1}, false, 0, 0, 0},
        {"no hand", -1, false, false, false, {0, -1, -1}, false, 0, 0, 0},
    };
    uint64_t id = 0xB00;
    for (const Case& c : cases) {
        // Queued takes are not stepped here, so the queue is emptied by its count before each
        // round.
        inventory.requestCount = 0;
        CInventoryObject& object = Make(++id, Object(6, 1, 4, c.hand));
        CInventoryObject& spent = Make(++id, Object(3, 0, 1));
        spent.objectFlags |= kObjectFlagUsedUp;
        for (CEntity*& entry : side.entries)
            entry = nullptr;
        if (c.inHand) side.entries[c.hand] = &object;
        if (c.usedUpInEntry) side.entries[c.hand] = &spent;
        side.allowsInHand = !c.heroRefuses;
        // FindItem also accepts an object that is already in its hand, where a plain take is not
        // queued. The favourite row is the exception: its take is queued although the hand already
        // holds the object.
        EXPECT_EQ(inventory.FindItem(&object, nullptr), c.queued || c.inHand) << c.what;
        EXPECT_EQ(inventory.RequestTakeItem(&object, &c.options), c.queued) << c.what;
        ASSERT_EQ(inventory.RequestCount(), c.queued ? 1 : 0) << c.what;
        // The remaining checks read request 0, which exists only when the take was queued.
        if (!c.queued) continue;
        const CInventoryRequest& request = inventory.Request(0);
        EXPECT_EQ(request.kind, kRequestTake) << c.what;
        EXPECT_EQ(request.hand, c.hand) << c.what;
        EXPECT_EQ(request.flags, c.flags) << c.what;
        EXPECT_EQ(request.handleLow, c.low) << c.what;
        EXPECT_EQ(request.handleHigh, c.high) << c.what;
    }
    side.allowsInHand = true;
    inventory.requestCount = 0;
    EXPECT_FALSE(inventory.RequestTakeItem(nullptr, nullptr));
    // Without an object a put-away of what the hand holds; a used-up object is left there.
    CInventoryObject& held = Make(0xBF1, Object(6, 1, 4, 1));
    side.entries[1] = &held;
    // With no object given, the hand decides: the request must name the knife-type object found in
    // entry 1.
    ASSERT_TRUE(inventory.RequestPutAway(nullptr, 1));
    EXPECT_EQ(inventory.Request(0).kind, kRequestPutAway);
    EXPECT_EQ(inventory.Request(0).object, &held);
    // The object stays in the same entry, so the used-up mark alone turns the second attempt into
    // a refusal.
    held.objectFlags |= kObjectFlagUsedUp;
    EXPECT_FALSE(inventory.RequestPutAway(nullptr, 1));
    EXPECT_FALSE(inventory.RequestPutAway(nullptr, 0)) << "an empty hand";
    // Both hands' entry is a hand as well; past it none.
    CInventoryObject& carried = Make(0xBF2, Object(6, 2, 4, 2));
    side.entries[2] = &carried;
    inventory.requestCount = 0;
    ASSERT_TRUE(inventory.RequestPutAway(nullptr, 2));
    EXPECT_EQ(inventory.Request(0).object, &carried);
    EXPECT_EQ(inventory.Request(0).hand, 2);
    EXPECT_FALSE(inventory.RequestPutAway(nullptr, 3));
}

// A picked-up object stored with keep in hand goes on into its hand in the next step; it keeps its
// pocket, is shown while in the hand, and a put-away parks it in the pocket again.
TEST_F(HeroInventoryTest, AStoreThatKeepsTheObjectInHandTakesItOutOfItsPocketIntoTheHand) {
    CInventoryObject& knife = Make(0xC01, Object(6, 1, 4, 1));
    ASSERT_TRUE(inventory.QueueRequest(nullptr, kRequestStore, &knife, 1, kRequestKeep));
    // This step stores the object and queues the take without running it, so for one step the
    // object is parked in its pocket.
    inventory.StepRequests(nullptr);
    EXPECT_EQ(inventory.GetPocketOf(&knife), 9);
    EXPECT_EQ(knife.inactive, 1) << "parked";
    ASSERT_EQ(inventory.RequestCount(), 1) << "the take is queued";
    EXPECT_EQ(inventory.Request(0).flags, kRequestKeep);
    inventory.StepRequests(nullptr);
    EXPECT_EQ(inventory.RequestCount(), 0);
    EXPECT_EQ(side.entries[1], &knife);
    EXPECT_EQ(inventory.GetPocketOf(&knife), 9) << "still its pocket";
    EXPECT_EQ(knife.inactive, 0) << "shown in the hand";
    ASSERT_EQ(side.tips.size(), 1u);
    EXPECT_EQ(side.tips[0].first, 14);
    // The object kept pocket 9 while it was held, so the put-away needs no search for a free one.
    ASSERT_TRUE(inventory.RequestPutAway(nullptr, 1));
    inventory.StepRequests(nullptr);
    EXPECT_EQ(side.entries[1], nullptr);
    EXPECT_EQ(knife.inactive, 1) << "parked again";
    EXPECT_EQ(inventory.GetPocketOf(&knife), 9);
}

// ---- Gifts ------------------------------------------------------------------------------------------

CInventoryGift Gift(uint32_t typeKey, int32_t objects, const void* requester = nullptr, int32_t index = -1) {
    // The content count keeps its default, so callers that want contents set both the count and
    // the records themselves.
    CInventoryGift gift;
    gift.typeKey = typeKey;
    gift.objectCount = objects;
    gift.requester = requester;
    gift.requesterIndex = index;
    return gift;
}

TEST_F(HeroInventoryTest, GiftsAreHeldOncePerRequesterAndIndexAndSixteenAtMost) {
    // Both values are 0 on purpose: requesters are told apart by address, not by what is stored
    // there.
    const int requesterA = 0, requesterB = 0;
    struct Case {
        const void* requester;
        int32_t index;
        bool added;
    };
    // Only the second row is refused, because requester and index both repeat; seven of the eight
    // are held. A missing requester or index switches the duplicate check off.
    const Case cases[] = {
        {&requesterA, 0, true},  {&requesterA, 0, false}, {&requesterA, 1, true}, {&requesterB, 0, true},
        {&requesterA, -1, true}, {&requesterA, -1, true},  // no index: never a duplicate
        {nullptr, 0, true},      {nullptr, 0, true},       // no requester: never a duplicate
    };
    for (const Case& c : cases)
        EXPECT_EQ(inventory.AddGift(Gift(2, 1, c.requester, c.index)), c.added)
            << c.requester << " " << c.index;
    EXPECT_EQ(inventory.GiftCount(), 7);
    // Fills the list from 7 to 16. These gifts name no requester, so the limit is the only thing
    // that can refuse one.
    for (int i = inventory.GiftCount(); i < CHeroInventory::kGiftRecords; ++i)
        ASSERT_TRUE(inventory.AddGift(Gift(3, 1)));
    EXPECT_FALSE(inventory.AddGift(Gift(3, 1))) << "a seventeenth is dropped";
    EXPECT_EQ(inventory.GiftCount(), 16);
}

TEST_F(HeroInventoryTest, GiftCountsByTypeAndByContentAndProcessingEmptiesTheList) {
    // The key holds the type in its low 16 bits and the sub-type above them, here type 23 with
    // sub-type 1. In the content records the second value is the content type, the third the
    // sub-type and the last the units.
    CInventoryGift bullets = Gift(23 | (1u << 16), 2);
    bullets.contentCount = 2;
    bullets.contents[0] = {0, 1, 0, 5};
    bullets.contents[1] = {0, 1, 1, 3};
    CInventoryGift more = Gift(23, 1);
    more.contentCount = 1;
    more.contents[0] = {0, 1, 0, 4};
    CInventoryGift phones = Gift(34, 2);
    for (const CInventoryGift& gift : {bullets, more, phones})
        ASSERT_TRUE(inventory.AddGift(gift));
    struct ObjectCase {
        uint32_t key;
        int32_t objects;
    };
    // 0xFFFF in the upper half matches any sub-type, 2 + 1 = 3 objects. A plain 23 means sub-type
    // 0 exactly and finds 1.
    const ObjectCase objects[] = {{23 | (0xFFFFu << 16), 3}, {23, 1}, {23 | (1u << 16), 2}, {34, 2}, {2, 0}};
    for (const ObjectCase& c : objects)
        EXPECT_EQ(inventory.CountGiftObjects(c.key), c.objects) << c.key;
    struct UnitCase {
        int16_t contentType, subType;
        int32_t units;
    };
    // Ammunition's none sub-type is 2: it counts every sub-type.
    const UnitCase units[] = {{1, 0, 9}, {1, 1, 3}, {1, 2, 12}, {0, 0, 0}};
    for (const UnitCase& c : units)
        EXPECT_EQ(inventory.CountGiftUnits(c.contentType, c.subType), c.units)
            << c.contentType << "/" << c.subType;
    // No pool gives a clip, so nothing reaches a pocket; each phone is counted as picked up.
    inventory.ProcessGifts();
    EXPECT_EQ(inventory.GiftCount(), 0);
    EXPECT_EQ(inventory.CountOccupiedPockets(), 0);
    // One gift with an object count of 2 is recorded as two pick-ups.
    EXPECT_EQ(side.pickedUp, (std::vector<uint32_t>{34u, 34u}));
    EXPECT_EQ(inventory.CountGiftObjects(23 | (0xFFFFu << 16)), 0);
    EXPECT_EQ(inventory.SpawnAndStore(34), nullptr) << "a phone is only counted";
}

// ---- The "INV" chunk ----------------------------------------------------------------------------------

std::vector<uint32_t> SavedInventory(CHeroInventory& inventory, CChunkWriter& stream) {
    EXPECT_TRUE(stream.Create(16384));
    inventory.SaveContext(stream);
    const uint32_t* chunk = stream.FindChunk(nullptr, kInventorySaveTag, stream.CurrentChunk());
    // An empty result makes the size check of the caller fail before any word is read.
    if (!chunk) return {};
    return std::vector<uint32_t>(chunk, chunk + kChunkHeaderWords + ChunkLengthOf(chunk));
}

TEST_F(HeroInventoryTest, TheChunkHoldsEachPocketsObjectIdAndSlotTypeAndASpentObjectAsZero) {
    // The halves of each id differ, so words written in the wrong order would not match the
    // expected list.
    CInventoryObject* bottle = &Make(0x1122334455667788ull, Object(2, 0, 2));
    CInventoryObject* clip = &Make(0x0000000A0000000Bull, Clip(4));
    // Contents that count their volume (flag 1) and hold nothing: spent.
    CInventoryObject* spent = &Make(0x0000000C0000000Dull, Clip(0, 1));
    for (CInventoryObject* o : {bottle, clip, spent})
        ASSERT_TRUE(inventory.StoreObject(o, kNoPocket, true, 1));
    ASSERT_EQ(inventory.GetPocketOf(spent), 1);
    inventory.discoveredMask = 0x1005;
    CChunkWriter stream;
    const std::vector<uint32_t> words = SavedInventory(inventory, stream);
    // Two header words, then the pocket count, the discovered mask and three words for each of the
    // 12 pockets: 2 + 36 = 38.
    ASSERT_EQ(words.size(), 2u + 38u);
    EXPECT_EQ(words[0], 0x01494E56u);
    std::vector<uint32_t> expected = {12, 0x1005};
    for (int32_t pocket = 0; pocket < 12; ++pocket) {
        // Pocket 1 really holds the spent clip but is expected as id 0; its slot type is written
        // all the same.
        uint64_t id = pocket == 0 ? 0x0000000A0000000Bull : pocket == 5 ? 0x1122334455667788ull : 0;
        expected.push_back(uint32_t(id));
        expected.push_back(uint32_t(id >> 32));
        expected.push_back(uint32_t(kPocketSlotTypes[pocket]));
    }
    EXPECT_EQ(std::vector<uint32_t>(words.begin() + 2, words.end()), expected);

    // Restored: the pockets are emptied, then filled from the ids; the mask comes back.
    inventory.discoveredMask = 0;
    // The spent clip was still in pocket 1 before this call. Its loss shows that the pockets are
    // emptied first and not merely added to.
    inventory.RestoreContext(stream);
    EXPECT_EQ(inventory.GetPocketOf(bottle), 5);
    EXPECT_EQ(inventory.GetPocketOf(clip), 0);
    EXPECT_FALSE(inventory.IsStored(spent));
    EXPECT_EQ(inventory.discoveredMask, 0x1005u);
}

TEST_F(HeroInventoryTest, ARestoreIgnoresAChunkOfAnotherCountAndLeavesAMissingObjectsPocketEmpty) {
    CInventoryObject* bottle = &Make(0x1001, Object(2, 0, 2));
    struct Case {
        const char* what;
        uint32_t count;
        uint64_t id;
        int32_t bottlePocket;
    };
    const Case cases[] = {
        {"count 12", 12, 0x1001, 5},
        {"count 11: ignored", 11, 0x1001, kNoPocket},
        {"an id no bank holds", 12, 0x7777, kNoPocket},
        {"a cut payload", 12, 0, kNoPocket},
    };
    for (const Case& c : cases) {
        // The payload without chunk headers, which is what RestorePockets reads.
        std::vector<uint32_t> words = {c.count, 3};
        for (int32_t pocket = 0; pocket < 12; ++pocket) {
            const uint64_t id = pocket == 5 ? c.id : 0;
            words.insert(words.end(), {uint32_t(id), uint32_t(id >> 32), uint32_t(kPocketSlotTypes[pocket])});
        }
        // The id 0 marks the cut case. The count still says 12, but 20 of the 38 words remain, so
        // the length has to be checked besides the count.
        if (c.id == 0) words.resize(20);
        inventory.discoveredMask = 0;
        const bool read = inventory.RestorePockets(CChunkReader(words.data(), words.size()));
        // An id that leads to no object does not make the restore fail; its pocket stays empty and
        // the call still answers true.
        EXPECT_EQ(read, c.count == 12 && c.id != 0) << c.what;
        EXPECT_EQ(inventory.GetPocketOf(bottle), c.bottlePocket) << c.what;
        EXPECT_EQ(inventory.CountOccupiedPockets(), c.bottlePocket == kNoPocket ? 0 : 1) << c.what;
        // Mode 2 frees the pocket without destroying the bottle, but marks it used up. The next
        // line clears that mark, since the following rounds restore the same bottle.
        if (CInventoryObject* held = inventory.PocketObject(5)) inventory.RemoveObject(held, 2);
        bottle->objectFlags = 0;
    }
    // Named twice, the object fills its first pocket only; named at a pocket of another slot type, none.
    std::vector<uint32_t> words = {12, 0};
    for (int32_t pocket = 0; pocket < 12; ++pocket) {
        // Pocket 0 is of slot type 1 and doesn't suit the bottle, pocket 5 takes it, and pocket 6
        // would suit but comes second.
        const uint64_t id = pocket == 0 || pocket == 5 || pocket == 6 ? 0x1001 : 0;
        words.insert(words.end(), {uint32_t(id), uint32_t(id >> 32), uint32_t(kPocketSlotTypes[pocket])});
    }
    side.pickedUp.clear();
    ASSERT_TRUE(inventory.RestorePockets(CChunkReader(words.data(), words.size())));
    EXPECT_EQ(inventory.GetPocketOf(bottle), 5);
    EXPECT_EQ(inventory.CountOccupiedPockets(), 1);
    EXPECT_TRUE(side.pickedUp.empty()) << "a restored pocket is no new pick-up";
    // Restoring fills the pocket without the counting that StoreObject does, so loading a save
    // does not raise the statistics.
    EXPECT_EQ(bottle->TypeTakeCount(), 0u) << "nor a new take";
    // A pick-up after the restore is counted again.
    CInventoryObject* clip = &Make(0x1002, Object(23, 0, 1));
    ASSERT_TRUE(inventory.StoreObject(clip, kNoPocket, true, 1));
    EXPECT_EQ(side.pickedUp, std::vector<uint32_t>{MakeObjectTypeKey(23, 0)});
    EXPECT_EQ(clip->TypeTakeCount(), 1u);
}

}  // namespace
