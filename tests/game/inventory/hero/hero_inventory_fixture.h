/*
 * Builds a hero inventory that tests can drive without a game: a fake hero side stands in for the
 * hands and records what it is asked, and objects are loaded from small item trees written as
 * text. The constructor puts the fake services in place before it loads the inventory, and the
 * destructor clears the loaded objects before it withdraws them. Object and Clip give the text,
 * Make turns it into a registered object, and the tests then look at the inventory, the object and
 * the fake side together.
 */
#pragma once

#include <gtest/gtest.h>

#include "game/inventory/hero/hero_inventory.h"

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/core/progress/chunk_stream.h"
#include "game/inventory/contents/content_kinds.h"
#include "game/objects/behaviors/behavior_services.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/objects_fixture.h"

// The hero inventory's test fixture: the inventory with its pockets, a fake hero side and objects made
// from item trees.
namespace hero_inventory_test {

using zorva::test::FakeActorWorld;
using zorva::test::FakeBanks;
using zorva::test::ItemTree;
using zorva::test::MapBehaviorWorld;
using zorva::test::Root;

// The hands and the hero as the requests see them: three hand entries, a busy switch, the hand actions
// ending at once, the picked-up objects recorded.
class FakeHeroSide : public CInventoryHeroSide {
  public:
    bool HeroPresent() const override { return heroPresent; }
    bool HeroBusy() const override { return busy; }
    // The range is tested before the index, so a request without a hand, -1, reads as free and the
    // array is not touched.
    bool HandFree(int32_t hand) const override { return hand < 0 || hand > 2 || !entries[hand]; }
    CEntity* HandEntry(int32_t entry) const override {
        return entry >= 0 && entry < 3 ? entries[entry] : nullptr;
    }
    // A hand outside 0 to 2 is ignored, so a wrong hand shows up as an entry that did not change.
    void SetHandEntry(int32_t entry, CEntity* object) override {
        if (entry >= 0 && entry < 3) entries[entry] = object;
    }
    // Reports success and counts the call but leaves the entry alone. Any change of an entry that
    // a test sees was therefore made through SetHandEntry.
    bool StartPutAway(CEntity*, int32_t, bool) override {
        ++putAways;
        return true;
    }
    bool StartTake(CEntity*, int32_t, bool, bool) override {
        ++takes;
        return true;
    }
    void RecordPickUp(uint32_t typeKey, uint32_t) override { pickedUp.push_back(typeKey); }
    void EmptyHandLayer(int32_t hand) override { emptiedLayers.push_back(hand); }
    bool HeroAllowsInHand(uint32_t) const override { return allowsInHand; }
    void SignalTips(int32_t event, CEntity* object) override { tips.push_back({event, object}); }

    bool busy = false;
    bool allowsInHand = true;
    std::vector<int32_t> emptiedLayers;
    std::vector<std::pair<int32_t, CEntity*>> tips;
    CEntity* entries[3] = {};
    int putAways = 0, takes = 0;
    std::vector<uint32_t> pickedUp;
    bool heroPresent = true;
};

// Returns a bare list of fields without outer braces, so that Clip can append more after a comma.
// The slot decides which pockets accept the object; the hand is the entry it uses, and -1 means
// none.
inline std::string Object(int type, int subType, int slot, int hand = 1) {
    return R"({"name": "ObjectType", "type": "ObjectTypeVariant", "children": [
        {"name": "if", "type": "ObjectTypeIf", "children": [{"name": "Type", "type": "SINT32", "value": )" +
           std::to_string(type) + R"(}]},
        {"name": "then", "type": "ObjectSubType", "children": [{"name": "SubTypeIs", "type": "SINT32", "value": )" +
           std::to_string(subType) + R"(}]}]},
        {"name": "EInventorySlotType", "type": "SINT32", "value": )" +
           std::to_string(slot) + R"(},
        {"name": "HandUsed", "type": "SINT32", "value": )" +
           std::to_string(hand) + "}";
}

// A clip of ammunition (content type 1, bullets) with the units, 12 in all; its flag 0x2000 lets another
// container take its bullets.
inline std::string Clip(int units, int flags = 0) {
    // One volume slot per unit against a capacity of 12: a clip of 4 has room for 8 more.
    return Object(23, 0, 1) + R"(, {"name": "Objectlags", "type": "UINT32", "array": true, "values": [8192]},
        {"name": "CompGenericContainer", "type": "ObjectContents", "children": [
        {"name": "Contents", "type": "ContentSlot", "array": true, "values": [{"children": [
            {"name": "Content", "type": "Content", "children": [
                {"name": "if", "type": "ContentTypeIf", "children": [{"name": "Type", "type": "SINT32", "value": 1}]},
                {"name": "then", "type": "ContentThen", "children": [
                    {"name": "UnitSlotVolumes", "type": "UnitSlotVolume", "array": true, "values": [
                        {"children": [{"name": "SubType", "type": "SINT32", "value": 0},
                                      {"name": "NumSlotsNeeded", "type": "SINT32", "value": 1}]}]},
                    {"name": "StartingSubType", "type": "SINT32", "value": 0},
                    {"name": "StartingNumUnits", "type": "SINT32", "value": )" +
           std::to_string(units) + R"(}]}]}]}]},
        {"name": "SlotCapacity", "type": "SINT32", "value": 12},
        {"name": "Flags", "type": "SINT32", "array": true, "values": [)" +
           std::to_string(flags) + "]}]}";
}

class HeroInventoryTest : public zorva::test::ObjectModelTest {
  protected:
    HeroInventoryTest() {
        SetBehaviorWorld(&behaviors);
        CHeroInventory::SetHeroSide(&side);
        // The counters are kept per type for the whole process, so counts from an earlier test
        // would otherwise carry over.
        ResetObjectTypeCounters();
        images.push_back(ItemTree(R"({"name": "Inventory", "type": "InventoryData", "children": [
            {"name": "ObjectsPools", "type": "UINT64", "array": true, "values": []}]})"));
        inventory.classDesc = &CHeroInventory::s_ClassDesc;
        inventory.Load(nullptr, Root(images.back()));
        inventory.id = 0x4948495600000001ull;
    }
    ~HeroInventoryTest() override {
        // Runtime state is cleared while the fake services are still set; the service pointers go
        // after that, and the members themselves are destroyed last.
        inventory.ClearRuntime();
        for (auto& object : objects)
            object->ClearRuntime();
        CHeroInventory::SetHeroSide(nullptr);
        SetBehaviorWorld(nullptr);
    }
    CInventoryObject& Make(uint64_t id, const std::string& fields) {
        images.push_back(ItemTree(fields));
        // The list holds pointers, so references returned by earlier calls stay valid when it
        // grows.
        objects.push_back(std::make_unique<CInventoryObject>());
        CInventoryObject& object = *objects.back();
        object.classDesc = &CInventoryObject::s_ClassDesc;
        object.Load(nullptr, Root(images.back()));
        object.id = id;
        object.actorName = "object";
        // An object loaded without a container has no contents. Otherwise they are tied to their
        // object first and reset afterwards.
        if (object.contents) {
            object.contents->Resolve(&object);
            object.contents->Reset();
        }
        // Registers the object under its id. Ids have to differ within a test, because a second
        // object with the same id would take this place.
        behaviors.entities[id] = &object;
        return object;
    }
    // Reads the first slot alone and needs an object with contents, such as one made from Clip.
    int32_t Units(const CInventoryObject& object) const {
        return object.contents->GetContentAt(0)->GetUnitCount();
    }
    std::vector<int32_t> Played() const {
        // Copies just the counted part of the array. Tests clear the record by setting the count
        // to 0, which leaves old values beyond it.
        return std::vector<int32_t>(inventory.playedEvents,
                                    inventory.playedEvents + inventory.playedEventCount);
    }

    FakeBanks banks;
    FakeActorWorld world;
    MapBehaviorWorld behaviors;
    FakeHeroSide side;
    CHeroInventory inventory;
    // Declared before the objects, so it outlives them. When the outer list grows, the inner lists
    // are moved and their bytes stay where they are.
    std::vector<std::vector<uint8_t>> images;
    std::vector<std::unique_ptr<CInventoryObject>> objects;
};

}  // namespace hero_inventory_test
