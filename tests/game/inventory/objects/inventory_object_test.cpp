/*
 * Checks how an inventory object is filled from a tree of named fields, and how its type key, link
 * points and item key follow from what was loaded. The link type and type key functions are tested
 * on their own with tables of values. The load tests share a fixture: Load builds the tree from
 * JSON text, keeps its bytes and loads the object from the root, after which the test reads the
 * object's fields. The link point tests go further, to the mask in the item key, clearing,
 * resolving and an allocation that fails.
 */
#include "game/inventory/objects/inventory_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

using zorva::test::FakeActorWorld;
using zorva::test::FakeBanks;
using zorva::test::ItemTree;
using zorva::test::Root;

// Types 0 to 2 pair with 3 to 5, three apart, and both sides of a pair share its index: 1 and 4
// are counterparts with pair index 1. Type 6, type 7 and values outside the range, such as -1 and
// 8, give 7 for both results, so 7 has to be handled before a result is used as a pair index.
TEST(LinkTypePairs, CounterpartsAndPairIndicesOfEveryType) {
    struct Case {
        int32_t type, counterpart, pair;
    };
    const Case cases[] = {{0, 3, 0}, {1, 4, 1}, {2, 5, 2}, {3, 0, 0},  {4, 1, 1},
                          {5, 2, 2}, {6, 7, 7}, {7, 7, 7}, {-1, 7, 7}, {8, 7, 7}};
    for (const Case& c : cases) {
        EXPECT_EQ(LinkCounterpart(c.type), c.counterpart) << "type " << c.type;
        EXPECT_EQ(LinkPairIndex(c.type), c.pair) << "type " << c.type;
    }
}

// The sub-type fills the upper 16 bits and the type the lower 16: type 24 (0x18) with sub-type 3
// gives 0x00030018. Negative halves keep their 16-bit pattern, so -1/-1 gives 0xFFFFFFFF.
TEST(ObjectTypeKey, TypeLowSubTypeHighAndMinusOneSubTypeMatchesAny) {
    EXPECT_EQ(MakeObjectTypeKey(2, 0), 0x00000002u);
    EXPECT_EQ(MakeObjectTypeKey(24, 3), 0x00030018u);
    EXPECT_EQ(MakeObjectTypeKey(-1, -1), 0xFFFFFFFFu);
    struct Case {
        int16_t searchedType, searchedSub, type, sub;
        bool matches;
    };
    // The wildcard works on the searched side only, and only for the sub-type: 2/-1 finds 2/4,
    // while the types must still be equal, so 3/-1 does not find 2/0.
    const Case cases[] = {
        {2, 0, 2, 0, true},     {2, -1, 2, 4, true},    {2, 1, 2, 0, false},
        {3, -1, 2, 0, false},   {-1, -1, 2, 0, false},  // a type of -1 is no wildcard
        {-1, -1, -1, -1, true}, {2, -1, -1, -1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ObjectTypeKeyMatches(MakeObjectTypeKey(c.searchedType, c.searchedSub),
                                       MakeObjectTypeKey(c.type, c.sub)),
                  c.matches)
            << c.searchedType << "/" << c.searchedSub << " against " << c.type << "/" << c.sub;
}

class InventoryObjectLoadTest : public zorva::test::ObjectModelTest {
  protected:
    // The destructor body runs before any member is destroyed, so the object gives up its runtime
    // data while the banks, the world and the image still exist.
    ~InventoryObjectLoadTest() override { object.ClearRuntime(); }
    void Load(const std::string& fields) {
        // The bytes are kept in a member, not in a local, so that they outlive this call along
        // with the object loaded from them.
        image = ItemTree(fields);
        object.Load(nullptr, Root(image));
    }

    FakeBanks banks;
    FakeActorWorld world;
    CInventoryObject object;
    std::vector<uint8_t> image;
};

TEST_F(InventoryObjectLoadTest, AbsentKeysTakeTheirDefaults) {
    // The tree holds one unrelated field, so the object's own keys are absent while the tree is
    // not empty.
    Load(R"({"name": "ActorName", "type": "STRING", "value": "Bare"})");
    EXPECT_EQ(object.objectType, -1);
    EXPECT_EQ(object.subType, -1);
    EXPECT_EQ(object.slotType, 0);
    EXPECT_EQ(object.hand, 0);
    EXPECT_EQ(object.objectFlags, 0u);
    EXPECT_EQ(object.initialFlags, 0u);
    EXPECT_EQ(object.heldBody, 0u);
    EXPECT_EQ(object.linkPoints.count, 0u);
    EXPECT_EQ(object.linkPoints.items, nullptr);
    EXPECT_EQ(object.storageObjectType.type, -1);
    EXPECT_EQ(object.storageObjectType.subtype, -1);
    EXPECT_EQ(object.storageContentType.type, -1);
    EXPECT_FLOAT_EQ(object.minVelocityToBeBroken, 0.0f);
    // The default here is -1, unlike the 0 of the breaking velocity above, so an absent key can be
    // told from a loaded 0.
    EXPECT_FLOAT_EQ(object.blowVelocity, -1.0f);
    EXPECT_EQ(object.fxRuleId, 0u);
    EXPECT_EQ(object.needResetFix, 0);
    EXPECT_EQ(object.spawningOffset.kind, 0);
    // Without a type the object answers only a search for type -1.
    EXPECT_TRUE(ObjectTypeKeyMatches(MakeObjectTypeKey(-1, -1), object.GetTypeKey()));
    EXPECT_FALSE(ObjectTypeKeyMatches(MakeObjectTypeKey(2, -1), object.GetTypeKey()));
    // The type is returned as an unsigned 16-bit value: the stored -1 reads back as 65535, and
    // comparing this result with -1 would fail.
    EXPECT_EQ(object.ObjectType(), 65535);
}

TEST_F(InventoryObjectLoadTest, EveryKeyIsReadIntoItsField) {
    Load(R"({"name": "ObjectType", "type": "ObjectTypeVariant", "children": [
                {"name": "if", "type": "ObjectTypeIf", "children": [{"name": "Type", "type": "SINT32", "value": 2}]},
                {"name": "then", "type": "ObjectSubType", "children": [{"name": "SubTypeIs", "type": "SINT32", "value": 3}]}]},
            {"name": "EInventorySlotType", "type": "SINT32", "value": 2},
            {"name": "HandUsed", "type": "SINT32", "value": 1},
            {"name": "Objectlags", "type": "UINT32", "array": true, "values": [272]},
            {"name": "HeldBody", "type": "UINT64", "value": "0x1122334455667788"},
            {"name": "StorageObjectType", "type": "ObjectTypeCondition", "children": [
                {"name": "AdvancedType", "type": "ObjectTypeVariant", "children": [
                    {"name": "if", "type": "ObjectTypeIf", "children": [{"name": "Type", "type": "SINT32", "value": 14}]},
                    {"name": "then", "type": "ObjectSubType", "children": [{"name": "SubTypeIs", "type": "SINT32", "value": -1}]}]}]},
            {"name": "MinVelocityToBeBroken", "type": "FLOAT", "value": 4.5},
            {"name": "MFT_BlowVelocity", "type": "FLOAT", "value": 2.5},
            {"name": "FxRule", "type": "UINT64", "value": "0x4658525500000001"},
            {"name": "NeedResetFix", "type": "BOOL", "value": true})");
    EXPECT_EQ(object.objectType, 2);
    EXPECT_EQ(object.subType, 3);
    EXPECT_EQ(object.slotType, 2);
    EXPECT_EQ(object.hand, 1);
    // The array element 272 is 0x110, that is bits 4 and 8. The same value must reach both the
    // current and the initial flags.
    EXPECT_EQ(object.objectFlags, 0x110u);
    EXPECT_EQ(object.initialFlags, 0x110u);
    EXPECT_EQ(object.heldBody, 0x1122334455667788u);
    EXPECT_EQ(object.storageObjectType.type, 14);
    EXPECT_EQ(object.storageObjectType.subtype, -1);
    // The tree gives a storage object type but no storage content type, so this one must keep its
    // default and not pick up the 14 of its neighbour.
    EXPECT_EQ(object.storageContentType.type, -1);
    EXPECT_FLOAT_EQ(object.minVelocityToBeBroken, 4.5f);
    EXPECT_FLOAT_EQ(object.blowVelocity, 2.5f);
    EXPECT_EQ(object.fxRuleId, 0x4658525500000001u);
    EXPECT_EQ(object.needResetFix, 1);
    EXPECT_EQ(object.GetTypeKey(), 0x00030002u);
    EXPECT_EQ(object.ObjectSubType(), 3);
}

// The key is present but has no first element to read, which must give the same result as an
// absent key.
TEST_F(InventoryObjectLoadTest, EmptyFlagArrayGivesNoFlags) {
    Load(R"({"name": "Objectlags", "type": "UINT32", "array": true, "values": []})");
    EXPECT_EQ(object.objectFlags, 0u);
    EXPECT_EQ(object.initialFlags, 0u);
}

TEST_F(InventoryObjectLoadTest, LinkPointsTakeTheirTypesAndMakeTheItemKeysMask) {
    Load(R"({"name": "HandUsed", "type": "SINT32", "value": 2},
            {"name": "Objectlags", "type": "UINT32", "array": true, "values": [8]},
            {"name": "LinkData", "type": "ObjectLinkPoint", "array": true, "values": [
                {"children": [{"name": "Type", "type": "SINT32", "value": 1}]},
                {"children": [{"name": "Type", "type": "SINT32", "value": 3}]}]})");
    // An assertion that ends the test, because the lines below index the items and would read past
    // a shorter array.
    ASSERT_EQ(object.linkPoints.count, 2u);
    EXPECT_EQ(object.linkPoints.capacity, 2u);
    EXPECT_EQ(object.linkPoints.items[0].linkType, 1);
    EXPECT_EQ(object.linkPoints.items[1].linkType, 3);
    for (const CObjectLinkPoint& point : object.linkPoints)
        EXPECT_EQ(point.attached, nullptr);

    CInventoryItemKey key;
    object.GetItemKey(&key);
    // No object type was given, so the key carries -1/-1, with all bits set.
    EXPECT_EQ(key.typeKey, 0xFFFFFFFFu);
    EXPECT_EQ(key.hand, 2);
    EXPECT_EQ(key.objectFlags, 8u);
    // Each link point sets the bit numbered by its type: types 1 and 3 give 2 | 8 = 10.
    EXPECT_EQ(key.linkTypeMask, (1u << 1) | (1u << 3));
    object.GetItemKey(nullptr);  // no output: nothing happens

    // Clearing must reset count, capacity and pointer together; a capacity or pointer left behind
    // would describe storage the array no longer has.
    ClearLinkPoints(object.linkPoints);
    EXPECT_EQ(object.linkPoints.count, 0u);
    EXPECT_EQ(object.linkPoints.capacity, 0u);
    EXPECT_EQ(object.linkPoints.items, nullptr);
}

TEST_F(InventoryObjectLoadTest, ALinkPointWithoutTypeHasTypeSeven) {
    Load(R"({"name": "LinkData", "type": "ObjectLinkPoint", "array": true, "values": [
                {"children": [{"name": "TransformOffset", "type": "RelativePosition", "children": [
                    {"name": "if", "type": "PositionKind", "children": [{"name": "Type", "type": "SINT32", "value": 0}]}]}]}]})");
    ASSERT_EQ(object.linkPoints.count, 1u);
    EXPECT_EQ(object.linkPoints.items[0].linkType, kLinkTypeNone);
    CInventoryItemKey key;
    object.GetItemKey(&key);
    // An untyped point still counts in the mask, as bit 7 (0x80), so a mask of 0 means no link
    // points rather than points without a type.
    EXPECT_EQ(key.linkTypeMask, 1u << 7);
}

TEST_F(InventoryObjectLoadTest, ResolveForgetsAnAttachedObject) {
    Load(R"({"name": "LinkData", "type": "ObjectLinkPoint", "array": true, "values": [
                {"children": [{"name": "Type", "type": "SINT32", "value": 0}]}]})");
    ASSERT_EQ(object.linkPoints.count, 1u);
    CInventoryObject other;
    // Set by hand to stand for a link left from earlier use. Resolve must drop it, since the
    // pointer is a runtime value that a fresh resolve cannot rely on.
    object.linkPoints.items[0].attached = &other;
    object.linkPoints.items[0].Resolve(nullptr);
    EXPECT_EQ(object.linkPoints.items[0].attached, nullptr);
}

TEST_F(InventoryObjectLoadTest, AFullArenaLeavesTheLinkPointsEmptyAndSaysSo) {
    // Must be set before Load, which is where the link point array is allocated.
    banks.arenaFull = true;
    Load(R"({"name": "LinkData", "type": "ObjectLinkPoint", "array": true, "values": [
                {"children": [{"name": "Type", "type": "SINT32", "value": 0}]}]})");
    // Count and pointer must agree after the failure: a count of 1 with a null pointer would make
    // a loop over the points read through null.
    EXPECT_EQ(object.linkPoints.count, 0u);
    EXPECT_EQ(object.linkPoints.items, nullptr);
    bool logged = false;
    // One matching text among those logged is enough, so other messages do not disturb the check.
    for (const std::string& text : sink.texts)
        logged |= text.find("link points") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST(InventoryObjectClass, IsAnActorHeldByTheHeroUnderAOBJ) {
    EXPECT_EQ(CInventoryObject::s_ClassDesc.code, MakeClassCode("AOBJ"));
    EXPECT_EQ(CInventoryObject::s_ClassDesc.parent, &CActorEntity::s_ClassDesc);
    // The kind mask may hold other bits as well, so only the tested bit is compared.
    EXPECT_EQ(CInventoryObject::s_ClassDesc.kindMask & kEntityKindHeldByHero, kEntityKindHeldByHero);
}

}  // namespace
