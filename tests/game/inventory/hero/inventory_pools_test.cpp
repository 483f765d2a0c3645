/*
 * Exercises the inventory's object pools, its combination rules with their unit grid, the reading
 * of both rules and tips pages from data, and the picture names of taped objects. The fixture
 * builds pool entities and rules by hand and lends them to inventory.data as plain arrays of
 * pointers with a count, so what a test registers, and in which order, decides what the lookups
 * find. Pool tests go from lookup by type key, through spawning and returning, to gifts and stored
 * world objects that end up as pool instances. Combination tests first use bare rules, then rules
 * with attributes, and at last a rule read from a JSON tree and carried out. Entities named in a
 * pool's id list have to be made before the pool.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/inventory/contents/content_kinds.h"
#include "game/inventory/hero/hero_inventory.h"
#include "game/inventory/menu/item_clip_names.h"
#include "game/objects/entities/pool_entity.h"
#include "tests/game/inventory/hero/hero_inventory_fixture.h"

namespace {

using namespace hero_inventory_test;
using zorva::test::ItemTree;
using zorva::test::Root;

class InventoryPoolsTest : public HeroInventoryTest {
  protected:
    // A pool of the type key; with ids, its entities (already made) are its instances.
    CPoolEntity& Pool(int16_t type, int16_t subType, const std::vector<uint64_t>& ids = {}) {
        // Held by unique_ptr so that the reference handed back, and the pointers in poolList, stay
        // good when a later call makes the vector grow.
        pools.push_back(std::make_unique<CPoolEntity>());
        CPoolEntity& pool = *pools.back();
        std::string list;
        // The ids are written in decimal, as JSON has no hexadecimal numbers: {0x501, 0x502}
        // becomes "1281, 1282". With no ids the text stays empty and the array has no values.
        for (uint64_t id : ids)
            list += (list.empty() ? "" : ", ") + std::to_string(id);
        images.push_back(
            ItemTree(R"({"name": "Pool", "type": "UINT64", "array": true, "values": [)" + list + "]}"));
        pool.Load(nullptr, Root(images.back()));
        pool.Init();
        pool.AnnounceToPool();
        // The image carries just the instance ids, so the type key is written straight into the
        // slot record: Pool(23, 0) gives kinds {23, 0}.
        pool.slotRecord.kinds[0] = type;
        pool.slotRecord.kinds[1] = subType;
        poolList.push_back(&pool);
        // The push_back above may have moved the array, so the pointer is taken again on each
        // call, together with the new count. A pointer kept from an earlier call could be stale.
        inventory.data->pools = poolList.data();
        inventory.data->poolCount = uint32_t(poolList.size());
        return pool;
    }
    // Members of this class are destroyed before the base fixture, so the count is set to zero
    // first: during the base's teardown the inventory data then lists no pool that is already
    // gone. ClearRuntime runs while the pool entities still exist.
    ~InventoryPoolsTest() override {
        if (inventory.data) inventory.data->poolCount = 0;
        for (auto& pool : pools)
            pool->ClearRuntime();
    }
    // Appends a rule without attributes, which by itself refuses no pair of distinct objects, so a
    // test that adds nothing more looks purely at priority and kind. Rules lie in the order of the
    // calls, and that order is the order of the scan.
    CCombinationRule& Rule(int32_t priority, int32_t handlerKind = 1, int32_t combinationKind = 0) {
        rules.push_back(std::make_unique<CCombinationRule>());
        CCombinationRule& rule = *rules.back();
        rule.priority = priority;
        rule.requestKind = handlerKind;
        rule.combinationId = combinationKind;
        ruleList.push_back(&rule);
        inventory.data->rules = ruleList.data();
        // Pointer, count and capacity are renewed together after each append, since the vector may
        // have moved. Capacity equals count, so the lent array shows no spare room.
        inventory.data->ruleCount = inventory.data->ruleCapacity = uint32_t(ruleList.size());
        return rule;
    }

    // Owns the pools, while poolList holds the plain pointers whose storage is lent to the
    // inventory data. Both have to outlive any use of that data.
    std::vector<std::unique_ptr<CPoolEntity>> pools;
    std::vector<CPoolEntity*> poolList;
    // Same split as for the pools: rules owns, ruleList is the array that inventory.data points
    // into. Tests also compare results with ruleList to check the order.
    std::vector<std::unique_ptr<CCombinationRule>> rules;
    std::vector<CCombinationRule*> ruleList;
};

// ---- Pools --------------------------------------------------------------------------------------------

TEST_F(InventoryPoolsTest, APoolIsFoundByItsTypeKey) {
    // Registration order matters here. The pool of sub-type -1 comes first, so it answers key (2,
    // -1), and the lookups of (2, 0) and (2, 1) have to pass over it to reach their exact pools.
    CPoolEntity& any2 = Pool(2, -1);
    CPoolEntity& bottle1 = Pool(2, 1);
    CPoolEntity& bottle0 = Pool(2, 0);
    CPoolEntity& clip = Pool(23, 0);
    struct Case {
        uint32_t key;
        CPoolEntity* expected;
    };
    const Case cases[] = {
        {MakeObjectTypeKey(2, -1), &any2},    // sub-type -1: the type's first pool, though later ones match
        {MakeObjectTypeKey(2, 0), &bottle0},  // an exact pool wins over the earlier fallback
        {MakeObjectTypeKey(2, 1), &bottle1},
        {MakeObjectTypeKey(2, 7), &any2},  // no exact pool: the pool of sub-type -1
        {MakeObjectTypeKey(23, 0), &clip},
        {MakeObjectTypeKey(23, 1), nullptr},  // no fallback for the clip
        {MakeObjectTypeKey(9, 0), nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(inventory.data->FindPool(c.key), c.expected) << std::hex << c.key;
    // The class code is a second way to find a pool, apart from the type key. It is set on one
    // pool here, so the other code must find none.
    clip.poolClassCode = MakeClassCode("ACTG");
    EXPECT_EQ(inventory.data->FindPoolByCode(MakeClassCode("ACTG")), &clip);
    EXPECT_EQ(inventory.data->FindPoolByCode(MakeClassCode("AOBJ")), nullptr);
}

TEST_F(InventoryPoolsTest, SpawningTakesAnInstanceUntilThePoolIsEmptyAndReturningGivesItBack) {
    CInventoryObject& a = Make(0x501, Clip(4));
    CInventoryObject& b = Make(0x502, Clip(4));
    CPoolEntity& pool = Pool(23, 0, {0x501, 0x502});
    CInventoryData& data = *inventory.data;
    EXPECT_EQ(data.SpawnFromPool(MakeObjectTypeKey(-1, 0)), nullptr) << "type -1 spawns nothing";
    CInventoryObject* first = data.SpawnFromPool(MakeObjectTypeKey(23, 0));
    CInventoryObject* second = data.SpawnFromPool(MakeObjectTypeKey(23, 0));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // Either order is accepted: the test requires two different instances, not a certain one
    // first.
    EXPECT_TRUE((first == &a && second == &b) || (first == &b && second == &a));
    EXPECT_EQ(data.SpawnFromPool(MakeObjectTypeKey(23, 0)), nullptr) << "both instances are in use";
    EXPECT_FALSE(data.CanPoolProvide(MakeObjectTypeKey(23, 0), nullptr));
    EXPECT_TRUE(data.IsPoolInstance(first));
    // The return value tells success: the object itself when it was taken back, null when it was
    // not in use, as the second return below shows.
    EXPECT_EQ(data.ReturnToPool(first), first);
    // Asked with sub-type -1, the call reports the key of the pool that can provide, not the key
    // it was asked with: (23, -1) goes in and (23, 0) comes out.
    uint32_t poolKey = 0;
    EXPECT_TRUE(data.CanPoolProvide(MakeObjectTypeKey(23, -1), &poolKey));
    EXPECT_EQ(poolKey, MakeObjectTypeKey(23, 0));
    // Two instances, both spawned and one returned, leave one available. The second is still out.
    EXPECT_EQ(pool.available.count, 1u);
    EXPECT_EQ(data.ReturnToPool(first), nullptr) << "an instance not in use is not taken back twice";
}

// A gift of a type whose pool has an instance reaches a pocket; a second finds the pool empty.
TEST_F(InventoryPoolsTest, AGiftIsSpawnedFromItsPoolIntoAPocket) {
    Make(0x511, Object(2, 0, 2));
    Pool(2, 0, {0x511});
    CInventoryGift gift;
    gift.typeKey = MakeObjectTypeKey(2, 0);
    // Two objects are asked for while the pool has a single instance, so the count of occupied
    // pockets ends at 1 and the shortage does not undo the first object.
    gift.objectCount = 2;
    ASSERT_TRUE(inventory.AddGift(gift));
    inventory.ProcessGifts();
    EXPECT_EQ(inventory.CountOccupiedPockets(), 1);
    // The bottle, of slot type 2, lands in pocket 5, while the clips of slot type 1 in the other
    // tests go to pocket 0.
    ASSERT_NE(inventory.PocketObject(5), nullptr);
    EXPECT_EQ(inventory.PocketObject(5)->id, 0x511u);
}

// A world object of a pooled type is exchanged for the pool's instance, which takes its contents; the world
// object goes.
TEST_F(InventoryPoolsTest, AWorldObjectOfAPooledTypeIsStoredAsAPoolInstance) {
    // The pool's instance starts with no cartridges, so the 5 units found in it afterwards can
    // come from nowhere but the world clip.
    CInventoryObject& instance = Make(0x521, Clip(0));
    Pool(23, 0, {0x521});
    CInventoryObject* world = &Make(0x522, Clip(5));
    // A second variable is passed to the call, so that world still points at the original object
    // for the last check, whatever happens to the argument.
    CInventoryObject* handle = world;
    ASSERT_TRUE(inventory.StoreObject(handle, kNoPocket, true, 1));
    EXPECT_EQ(inventory.PocketObject(0), &instance);
    EXPECT_EQ(Units(instance), 5);
    EXPECT_TRUE(world->stateFlags & kEntityDead);
}

// An ammunition box (content type 8) of one box of five cartridges.
std::string AmmoBox() {
    // Object() supplies the first properties, and the container follows after a leading comma in
    // the same list. One starting unit with 5 rounds per box makes 1 × 5 = 5 cartridges, although
    // the content itself counts a single box.
    return Object(22, 0, 1, -1) +
           R"(, {"name": "CompGenericContainer", "type": "ObjectContents", "children": [
        {"name": "Contents", "type": "ContentSlot", "array": true, "values": [{"children": [
            {"name": "Content", "type": "Content", "children": [
                {"name": "if", "type": "ContentTypeIf", "children": [{"name": "Type", "type": "SINT32", "value": 8}]},
                {"name": "then", "type": "AmmoBoxContent", "children": [
                    {"name": "UnitSlotVolumes", "type": "UnitSlotVolume", "array": true, "values": [
                        {"children": [{"name": "SubType", "type": "SINT32", "value": 0},
                                      {"name": "NumSlotsNeeded", "type": "SINT32", "value": 1}]}]},
                    {"name": "StartingSubType", "type": "SINT32", "value": 0},
                    {"name": "StartingNumUnits", "type": "SINT32", "value": 1},
                    {"name": "MaxAmmoPerBox", "type": "SINT32", "value": 5}]}]}]}]},
        {"name": "SlotCapacity", "type": "SINT32", "value": 1}]})";
}

TEST_F(InventoryPoolsTest, APooledBoxKeepsTheCartridgesOfTheBoxItReplaces) {
    // The spare box is made with five cartridges too. A total of 5 after the exchange, and not 10,
    // shows that contents are not added together.
    CInventoryObject& spare = Make(0x541, AmmoBox());
    Pool(22, 0, {0x541});
    CInventoryObject* world = &Make(0x542, AmmoBox());
    // Both boxes exist by now, yet the count is 0: it covers what lies in the pockets, not pool
    // instances or objects in the world.
    ASSERT_EQ(inventory.data->CountStoredUnits({ECONTENT_TYPE_Ammo, 0}, false), 0);
    CInventoryObject* handle = world;
    // No pocket is named, so the inventory picks one itself, and the pool's box is then expected
    // in pocket 0.
    ASSERT_TRUE(inventory.StoreObject(handle, kNoPocket, true, 1));
    EXPECT_EQ(inventory.PocketObject(0), &spare);
    EXPECT_EQ(inventory.data->CountStoredUnits({ECONTENT_TYPE_Ammo, 0}, false), 5);
}

TEST_F(InventoryPoolsTest, StoredUnitsCountTheMatchingContentsOfThePockets) {
    CInventoryObject* clips[] = {&Make(0x531, Clip(4)), &Make(0x532, Clip(3))};
    // Each is given its own pocket, so the second does not merge into the first.
    ASSERT_TRUE(inventory.StoreObject(clips[0], 0, true, 1));
    ASSERT_TRUE(inventory.StoreObject(clips[1], 1, true, 1));
    // The pockets hold 4 + 3 = 7 cartridges. The sum is taken from the clips after storing, so it
    // follows what they really hold.
    EXPECT_EQ(inventory.data->CountStoredUnits({ECONTENT_TYPE_Ammo, 0}, false),
              Units(*clips[0]) + Units(*clips[1]));
    EXPECT_EQ(inventory.data->CountStoredUnits({ECONTENT_TYPE_Ammo, 1}, false), 0) << "another sub-type";
    EXPECT_EQ(inventory.data->CountStoredUnits({ECONTENT_TYPE_Liquid, 0}, true), 0);
}

// ---- Combinations -------------------------------------------------------------------------------------

TEST_F(InventoryPoolsTest, AnObjectIsNeverCombinedWithItself) {
    Rule(1);
    // Both objects have the same type, so the refusal of (a, a) and the match of (a, b) differ in
    // identity alone.
    CInventoryObject& a = Make(0x601, Object(2, 0, 2));
    CInventoryObject& b = Make(0x602, Object(2, 0, 2));
    CCombinationHandlerBase* handler = nullptr;
    const CCombinationRule* rule = nullptr;
    EXPECT_FALSE(inventory.data->FindCombination(&a, &a, &handler, &rule));
    EXPECT_EQ(rule, nullptr);
    EXPECT_FALSE(inventory.data->FindCombination(&a, nullptr, &handler, &rule));
    EXPECT_TRUE(inventory.data->FindCombination(&a, &b, &handler, &rule));
    EXPECT_EQ(rule, ruleList[0]);
}

TEST_F(InventoryPoolsTest, TheHighestPriorityWinsAndItsKindNamesTheHandler) {
    CInventoryObject& bottle = Make(0x611, Object(2, 0, 2));
    CInventoryObject& box = Make(0x612, Object(22, 0, 2));
    CInventoryObject& clip = Make(0x613, Object(23, 0, 1));
    CInventoryData& data = *inventory.data;
    struct Case {
        int32_t kind;
        CInventoryObject* first;
        CCombinationHandlerBase* expected;
    };
    // The kind of the winning rule picks the handler, and for kind 2 the type of the first object
    // counts as well: a bottle goes to a simple handler, a box of type 22 to the grid. Kind 4
    // still matches, but comes with a null handler.
    const Case cases[] = {
        {0, &bottle, &data.candidates},
        {1, &bottle, &data.simpleHandlers[0]},
        {2, &bottle, &data.simpleHandlers[1]},
        {2, &box, &data.grid},  // type 22: the grid
        {3, &bottle, &data.grid},
        {4, &bottle, nullptr},
    };
    for (const Case& c : cases) {
        // The rules are rebuilt for each row, since the kind under test is part of the rule. The
        // best one stands in the middle, with priorities -5, 7, 3, so neither the first nor the
        // last rule can win by position.
        ruleList.clear();
        rules.clear();
        Rule(-5, 1);
        CCombinationRule& best = Rule(7, c.kind);
        Rule(3, 1);
        // Set to a real handler beforehand, so that the row of kind 4 passes only if the call
        // itself writes null.
        CCombinationHandlerBase* handler = &data.grid;
        const CCombinationRule* rule = nullptr;
        ASSERT_TRUE(data.FindCombination(c.first, &clip, &handler, &rule)) << "kind " << c.kind;
        EXPECT_EQ(rule, &best) << "kind " << c.kind;
        EXPECT_EQ(handler, c.expected) << "kind " << c.kind;
    }
}

// Nine rules of equal priority: the first eight fill the candidate list and the scan stops, so a ninth of a
// higher priority is never looked at.
TEST_F(InventoryPoolsTest, NineEqualRulesGiveTheFirstEightAsCandidates) {
    for (int i = 0; i < 8; ++i)
        Rule(4);
    CCombinationRule& ninth = Rule(9);
    CInventoryObject& a = Make(0x621, Object(2, 0, 2));
    CInventoryObject& b = Make(0x622, Object(23, 0, 1));
    CCombinationHandlerBase* handler = nullptr;
    const CCombinationRule* rule = nullptr;
    ASSERT_TRUE(inventory.data->FindCombination(&a, &b, &handler, &rule));
    CCombinationCandidates& list = inventory.data->candidates;
    // Rules of kind 1 alone would lead to a simple handler. With several of equal priority the
    // candidate list is handed out instead, and the rule reported is its first entry.
    EXPECT_EQ(handler, &list);
    EXPECT_EQ(rule, ruleList[0]);
    ASSERT_EQ(list.count, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(list.items[i], ruleList[i]);
    EXPECT_NE(list.Current(), &ninth);
    // Ten steps are more than the list allows: even from the first entry seven reach index 7, and
    // the rest must leave the position there and not wrap round.
    for (int i = 0; i < 10; ++i)
        list.Next();
    EXPECT_EQ(list.Current(), ruleList[7]) << "Next stops on the last candidate";
    EXPECT_FALSE(list.Add(&ninth)) << "the list holds 8";
}

TEST_F(InventoryPoolsTest, ASideRefusesAnObjectMissingARequirementOrCarryingAnExclusion) {
    CCombinationRule& rule = Rule(1);
    // These arrays live on the stack and the rule merely points at them, so they must be unhooked
    // before the test returns. The rule belongs to the fixture and outlives them.
    CObjectAttributeSlot bottle[1], taped[1];
    auto* type = new CTypeAttribute();
    // Sub-type -1 accepts any sub-type, which is why the bottle of type (2, 3) below satisfies the
    // requirement.
    type->requiredType = {2, -1};
    bottle[0].record = type, bottle[0].kind = 0, bottle[0].heap = true;
    taped[0].record = new CPlainAttribute(), taped[0].kind = 6, taped[0].heap = true;
    rule.source.required = {1, 1, bottle};
    rule.target.forbidden = {1, 1, taped};
    CInventoryObject& a = Make(0x631, Object(2, 3, 2));
    CInventoryObject& b = Make(0x632, Object(23, 0, 1));
    EXPECT_TRUE(inventory.data->FindCombination(&a, &b, nullptr, nullptr));
    EXPECT_FALSE(inventory.data->FindCombination(&b, &a, nullptr, nullptr))
        << "the first side wants a bottle";
    // Nothing else about the pair changes, so the refusal that follows comes from the forbidden
    // attribute of the target side.
    b.objectFlags |= kObjectFlagTaped;
    EXPECT_FALSE(inventory.data->FindCombination(&a, &b, nullptr, nullptr)) << "a taped second is excluded";
    // Empties both lists while the arrays still exist. The checks above are EXPECTs, which do not
    // leave the function, so a failed one still gets here.
    rule.source.required = {};
    rule.target.forbidden = {};
}

// The cells an ammunition box's units mark: a full square gains a column from the top, then a row from the
// left; 5 rows and 8 columns at most.
TEST_F(InventoryPoolsTest, TheGridGrowsSquaresUpToFiveByEight) {
    struct Case {
        int32_t units;
        int32_t rows, columns;
        std::vector<std::pair<int, int>> marked;  // the cells that must be marked (all when listed)
    };
    // Traced: 4 units fill 2 × 2, so the 5th opens a column at (0, 2) and the grid is 2 × 3. The
    // 6th fills that column, and the 7th opens a row at (2, 0), giving 3 × 3 with 7 cells marked.
    const Case cases[] = {
        {0, 0, 0, {}},
        {1, 1, 1, {{0, 0}}},
        {2, 1, 2, {{0, 0}, {0, 1}}},
        {3, 2, 2, {{0, 0}, {0, 1}, {1, 0}}},
        {5, 2, 3, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 2}}},
        {7, 3, 3, {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}}},
    };
    CCombinationGrid& grid = inventory.data->grid;
    for (const Case& c : cases) {
        // The maximum is far above the units of these rows, so it does not restrict the chosen
        // block. The same grid serves row after row, so Layout has to drop the marks of the call
        // before.
        grid.maxUnits = 100;
        grid.Layout(c.units);
        EXPECT_EQ(grid.rows, c.rows) << c.units;
        EXPECT_EQ(grid.columns, c.columns) << c.units;
        // A window of 16 × 16 is larger than the 5 × 8 limit, so a stray mark outside the grid's
        // own rows and columns would be counted too.
        EXPECT_EQ(grid.MarkedIn(16, 16), int32_t(c.marked.size())) << c.units;
        for (const auto& [r, col] : c.marked)
            EXPECT_TRUE(grid.IsMarked(r, col)) << c.units << ": " << r << "," << col;
    }
    // 40 units fill 5 × 8 exactly; 41 and 300 go past it and must give the same grid.
    for (int32_t units : {40, 41, 300}) {
        grid.Layout(units);
        EXPECT_EQ(grid.rows, 5) << units;
        EXPECT_EQ(grid.columns, 8) << units;
        EXPECT_EQ(grid.MarkedIn(16, 16), 40) << units << ": a 41st unit marks nothing";
    }
}

// Twelve units lie as 3 rows of 4. Asked for 4, the plain search takes the squarest exact block (2 × 2);
// square growth stops at the first exact one (1 × 4) and caps what the steps reach at the maximum.
TEST_F(InventoryPoolsTest, TheGridChoosesTheBlockClosestToTheMaximum) {
    CCombinationGrid& grid = inventory.data->grid;
    grid.maxUnits = 4;
    grid.squareGrowth = 0;
    // Nine units fill 3 × 3 and three more fill a fourth column, so the 3 × 4 grid is full. Blocks
    // of exactly 4 cells are then 1 × 4 and 2 × 2.
    grid.Layout(12);
    ASSERT_EQ(grid.rows, 3);
    ASSERT_EQ(grid.columns, 4);
    EXPECT_EQ(grid.chosenRows, 2);
    EXPECT_EQ(grid.chosenColumns, 2);
    EXPECT_EQ(grid.chosenUnits, 4);
    // One more row would make 3 × 2 = 6 cells, above the maximum of 4.
    EXPECT_FALSE(grid.GrowRows()) << "without square growth a block above the maximum is refused";

    grid.squareGrowth = 1;
    // The block is chosen during Layout, so the new growth mode takes effect only when the units
    // are laid out again.
    grid.Layout(12);
    EXPECT_EQ(grid.chosenRows, 1);
    EXPECT_EQ(grid.chosenColumns, 4);
    // From 1 × 4 to 2 × 4 the block covers 8 cells, yet the units stay at 4. In this mode the
    // block may exceed the maximum while the units may not.
    EXPECT_TRUE(grid.GrowRows());
    EXPECT_EQ(grid.chosenRows, 2);
    EXPECT_EQ(grid.chosenUnits, 4) << "capped at the maximum";
    EXPECT_TRUE(grid.Shrink());
    EXPECT_EQ(grid.chosenColumns, 3);
    // Set by hand to reach the lower limit at once, without stepping down from three columns.
    grid.chosenColumns = 1;
    EXPECT_FALSE(grid.Shrink()) << "one column stays";

    grid.maxUnits = 100;
    grid.Layout(3);
    EXPECT_EQ(grid.chosenUnits, 3) << "all the marked cells, below the maximum";
}

TEST_F(InventoryPoolsTest, AContentItemWithUnitsTransfersOnlyIntoAnEmptyPocketOfItsSlot) {
    CInventoryObject& clip = Make(0x641, Clip(4));
    CInventoryTransfer transfer;
    // This is a question, not a move: the clip stays where it is and can be asked about again for
    // other pockets. The transfer record points at the clip's own contents, and callers that do
    // not need it pass null.
    ASSERT_TRUE(inventory.data->CanTransferToPocket(1, &clip, &transfer));
    EXPECT_EQ(transfer.kind, 2);
    EXPECT_EQ(transfer.contents, clip.contents);
    EXPECT_TRUE(inventory.data->CanTransferToPocket(0, &clip, nullptr)) << "the first pocket is one too";
    EXPECT_FALSE(inventory.data->CanTransferToPocket(5, &clip, nullptr)) << "another slot type";
    EXPECT_FALSE(inventory.data->CanTransferToPocket(12, &clip, nullptr));
    EXPECT_FALSE(inventory.data->CanTransferToPocket(-1, &clip, nullptr));
    CInventoryObject* held = &Make(0x642, Clip(2));
    ASSERT_TRUE(inventory.StoreObject(held, 1, true, 1));
    EXPECT_FALSE(inventory.data->CanTransferToPocket(1, &clip, nullptr)) << "the pocket is taken";
    CInventoryObject& empty = Make(0x643, Clip(0));
    // Pocket 2 has not been filled in this test, so the refusal is down to the clip having no
    // units.
    EXPECT_FALSE(inventory.data->CanTransferToPocket(2, &empty, nullptr)) << "no units";
}

// ---- Rules read from the inventory's data ---------------------------------------------------------------

std::string TypeCondition(const char* name, int type, int subType) {
    // The type goes under "if" and the sub-type under "then", the same shape the content data
    // uses. Sub-type -1 stands for any, as both callers below rely on.
    return std::string(R"({"name": ")") + name +
           R"(", "type": "C", "children": [{"name": "AdvancedType", "type": "V", "children": [{"name": "if", "type": "I", "children": [{"name": "Type", "type": "SINT32", "value": )" +
           std::to_string(type) +
           R"(}]}, {"name": "then", "type": "T", "children": [{"name": "SubTypeIs", "type": "SINT32", "value": )" +
           std::to_string(subType) + "}]}]}]}";
}

// Wraps the fields in a node whose kind is written three times: in the two type names and in the
// "Type" value under "if". They come from one argument, so they cannot disagree.
std::string Virtual(const char* name, int kind, const std::string& fields) {
    const std::string k = std::to_string(kind);
    return std::string(R"({"name": ")") + name + R"(", "type": "VIRTUAL", "value": {"name": "", "type": "K)" +
           k +
           R"(", "children": [{"name": "if", "type": "I", "children": [{"name": "Type", "type": "SINT32", "value": )" +
           k + R"(}]}, {"name": "then", "type": "T)" + k + R"(", "children": [)" + fields + "]}]}}";
}

// "TipsPages" gives one record per tip: its kind and duration, running state cleared. A kind outside 0..3
// takes the page's own index, a negative duration is none, and more than four pages keep four.
TEST_F(InventoryPoolsTest, TheTipsPagesAreReadWithTheirKindsAndDurationsAndAreChecked) {
    // Kind and duration are passed as text and go into the JSON unchanged, so "-2.0" and "-1"
    // arrive as written.
    auto page = [](const char* kind, const char* duration) {
        return std::string(R"({"children": [{"name": "PageKind", "type": "SINT32", "value": )") + kind +
               R"(}, {"name": "Duration", "type": "FLOAT", "value": )" + duration + "}]}";
    };
    const std::string pages = page("0", "1.5") + ", " + page("7", "-2.0") + ", " + page("2", "0.0") + ", " +
                              page("-1", "0.5") + ", " + page("1", "1.0");
    images.push_back(ItemTree(
        R"({"name": "Inventory", "type": "InventoryData", "children": [{"name": "TipsPages", "type": "P", "array": true, "values": [)" +
        pages + "]}]}"));
    CInventoryData& data = *inventory.data;
    data.Read(nullptr, Root(images.back()).GetChildByName("Inventory"));
    ASSERT_EQ(data.tipsPageCount, 4);
    ASSERT_NE(data.tipsPages, nullptr);
    // Page 1 asks for kind 7 and gets its index 1, with -2.0 turned into 0. Page 3 asks for -1 and
    // gets 3. The fifth page is dropped. The durations are exact in binary, so plain equality is
    // enough.
    const struct {
        int32_t kind;
        float duration;
    } expected[] = {{0, 1.5f}, {1, 0.0f}, {2, 0.0f}, {3, 0.5f}};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(data.tipsPages[i].kind, expected[i].kind) << i;
        EXPECT_EQ(data.tipsPages[i].duration, expected[i].duration) << i;
        EXPECT_EQ(data.tipsPages[i].timer, 0.0f) << i;
        EXPECT_EQ(data.tipsPages[i].waiting, 0) << i;
    }
    // No "TipsPages": no record.
    images.push_back(ItemTree(R"({"name": "Inventory", "type": "InventoryData", "children": [
        {"name": "ObjectsPools", "type": "UINT64", "array": true, "values": []}]})"));
    // The second Read goes into the same data, which still holds four records, so it must clear
    // the count and the pointer and not merely leave them alone.
    data.Read(nullptr, Root(images.back()).GetChildByName("Inventory"));
    EXPECT_EQ(data.tipsPageCount, 0);
    EXPECT_EQ(data.tipsPages, nullptr);
}

// A bullet decant as the data gives it: the clip holding bullets pours into another clip as many as it has
// room for, through the bullet-decant handler.
TEST_F(InventoryPoolsTest, ADecantRuleFromTheDataPoursWhatTheTargetHasRoomFor) {
    // The source must hold at least one unit of content type 1 (attribute kind 4), the target must
    // be of type 23 with any sub-type (attribute kind 0), and interaction kind 2 names the content
    // to pour.
    const std::string rule =
        R"({"children": [{"name": "ObjectDescFrom", "type": "D", "children": [{"name": "RequiredAttributes", "type": "A", "array": true, "values": [{"children": [)" +
        Virtual("Attribute", 4,
                TypeCondition("ContentType", 1, -1) +
                    R"(, {"name": "MinNumUnits", "type": "SINT32", "value": 1})") +
        R"(]}]}]}, {"name": "ObjectDescTo", "type": "D", "children": [{"name": "RequiredAttributes", "type": "A", "array": true, "values": [{"children": [)" +
        Virtual("Attribute", 0, TypeCondition("RequiredType", 23, -1)) +
        R"(]}]}]}, {"name": "Interaction", "type": "S", "children": [)" +
        Virtual("Interaction", 2, R"({"name": "ContentType", "type": "SINT32", "value": 1})") + "]}]}";
    images.push_back(ItemTree(
        R"({"name": "Inventory", "type": "InventoryData", "children": [{"name": "Combinations", "type": "R", "array": true, "values": [)" +
        rule + "]}]}"));
    CInventoryData& data = *inventory.data;
    data.Read(nullptr, Root(images.back()).GetChildByName("Inventory"));
    ASSERT_EQ(data.ruleCount, 1u);
    data.ResolvePools(nullptr);
    EXPECT_EQ(data.rules[0]->requestKind, kCombinationRequestBulletDecant);
    CInventoryObject& source = Make(0x651, Clip(5));
    CInventoryObject& target = Make(0x652, Clip(9));
    CInventoryObject& empty = Make(0x653, Clip(0));
    CCombinationHandlerBase* handler = nullptr;
    ASSERT_TRUE(data.FindCombination(&source, &target, &handler, nullptr));
    // A clip as first object leads to the second simple handler, the same one that kind 2 gives
    // for a bottle in the priority test.
    EXPECT_EQ(handler, &data.simpleHandlers[1]);
    EXPECT_FALSE(data.FindCombination(&empty, &target, nullptr, nullptr)) << "an empty clip is no source";
    // A clip holds 12. The target has 9 and takes 3, which leaves 5 - 3 = 2 in the source, so the
    // total of 14 is kept.
    ASSERT_TRUE(data.Combine(&source, &target, nullptr));
    EXPECT_EQ(target.contents->FindByType(ECONTENT_TYPE_Ammo)->GetUnitCount(), 12) << "room for 3";
    EXPECT_EQ(source.contents->FindByType(ECONTENT_TYPE_Ammo)->GetUnitCount(), 2);
    // The source still has 2 cartridges and meets its own requirement, so it is the full target
    // that stops the match.
    EXPECT_FALSE(data.FindCombination(&source, &target, nullptr, nullptr)) << "a full target has no room";
    // These rules were made by Read and are not owned by the fixture's vector, so the test unloads
    // them itself. The data's own pointer and counts are then cleared, so that nothing later
    // follows them to unloaded rules.
    CCombinationRuleList list{data.rules, data.ruleCount, data.ruleCapacity};
    UnloadCombinationRules(list, nullptr);
    data.rules = nullptr, data.ruleCount = data.ruleCapacity = 0;
}

// ---- Taped objects and their picture names -------------------------------------------------------------

namespace item_names {

// A roll of tape (object type 25, slot type 5) with the units of tape left.
std::string Scotch(int units) {
    // The starting sub-type 1 matches the one listed under "UnitSlotVolumes". At one slot per unit
    // and a capacity of 3, Scotch(3) is a full roll and Scotch(0) a spent one.
    return Object(25, 0, 5, -1) +
           R"(, {"name": "CompGenericContainer", "type": "ObjectContents", "children": [
        {"name": "Contents", "type": "ContentSlot", "array": true, "values": [{"children": [
            {"name": "Content", "type": "Content", "children": [
                {"name": "if", "type": "ContentTypeIf", "children": [{"name": "Type", "type": "SINT32", "value": 4}]},
                {"name": "then", "type": "ContentThen", "children": [
                    {"name": "UnitSlotVolumes", "type": "UnitSlotVolume", "array": true, "values": [
                        {"children": [{"name": "SubType", "type": "SINT32", "value": 1},
                                      {"name": "NumSlotsNeeded", "type": "SINT32", "value": 1}]}]},
                    {"name": "StartingSubType", "type": "SINT32", "value": 1},
                    {"name": "StartingNumUnits", "type": "SINT32", "value": )" +
           std::to_string(units) + R"(}]}]}]}]},
        {"name": "SlotCapacity", "type": "SINT32", "value": 3}]})";
}

// A plastic water bottle with one link point (type 0) and the object flags.
std::string Bottle(uint32_t flags) {
    // The single link point is the place where AttachAt(0, ...) fixes a roll. Without a roll the
    // flags alone decide whether the bottle counts as taped.
    return Object(2, 0, 2) + R"(, {"name": "Objectlags", "type": "UINT32", "array": true, "values": [)" +
           std::to_string(flags) + R"(]},
        {"name": "LinkData", "type": "ObjectLinkPoint", "array": true, "values": [
            {"children": [{"name": "Type", "type": "SINT32", "value": 0}]}]})";
}

}  // namespace item_names

// Tape found on the object decides (held tape: taped; a spent roll: not); without a roll the object's own
// taped flag; nothing without an object or without the inventory's data. The picture name follows.
TEST_F(InventoryPoolsTest, ABottleIsTapedByTheTapeFixedToItOrElseByItsOwnFlag) {
    using namespace item_names;
    // The four bottles cross the two sources of the answer. In rolled the flag is clear but the
    // roll has tape, in spent the flag is set but the roll is empty, so the roll must win in both
    // directions.
    CInventoryObject& plain = Make(0x661, Bottle(0));
    CInventoryObject& flagged = Make(0x662, Bottle(kObjectFlagTaped));
    CInventoryObject& rolled = Make(0x663, Bottle(0));
    CInventoryObject& spent = Make(0x664, Bottle(kObjectFlagTaped));
    CInventoryObject& roll = Make(0x665, Scotch(3));
    CInventoryObject& emptyRoll = Make(0x666, Scotch(0));
    ASSERT_TRUE(rolled.AttachAt(0, &roll));
    ASSERT_TRUE(spent.AttachAt(0, &emptyRoll));
    struct Case {
        const CInventoryObject* object;
        bool data;
        bool taped;
        const char* name;
    };
    const Case cases[] = {
        {&plain, true, false, "p_bottle"},       {&flagged, true, true, "p_bottle_taped"},
        {&rolled, true, true, "p_bottle_taped"}, {&spent, true, false, "p_bottle"},
        {&rolled, false, false, "p_bottle"},     {nullptr, true, false, "nothing"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ObjectIsTaped(c.object, c.data), c.taped) << c.name << " data " << c.data;
        char name[64];
        // ItemKeyOf takes a reference, so a null object cannot go through it. A default key stands
        // in and yields the name "nothing".
        if (c.object)
            BuildItemClipName(ItemKeyOf(*c.object, ObjectIsTaped(c.object, c.data)), name, sizeof name);
        else
            BuildItemClipName(ItemNameKey{}, name, sizeof name);
        EXPECT_STREQ(name, c.name) << c.name << " data " << c.data;
    }
    // The roll fixed at link point 0 is the bottle's attachment 0; the scotch is no box nor stick, so the
    // name keeps only "_taped".
    const ItemNameKey key = ItemKeyOf(rolled, true);
    EXPECT_EQ(key.attachment0Type, 25);
    EXPECT_EQ(key.attachment1Type, -1);
    EXPECT_EQ(key.liquid, 3) << "no liquid content";
    // The rolls are taken off again, so that no bottle is still linked to a roll when the fixture
    // is torn down.
    rolled.AttachAt(0, nullptr);
    spent.AttachAt(0, nullptr);
}

}  // namespace
