// Hold positions as their records read them: the animations of a place by character category (the hero is
// category 0 and never looks in an NPC list), the graph ids the NPC animations take, the default kind of
// place, the overloads found by their id, and the set an actor reads from its data.
#include <gtest/gtest.h>

#include <string>

#include "game/objects/actors/anim_ref.h"
#include "game/objects/hashes.h"
#include "game/vehicles/holdpositions/hold_position.h"
#include "tests/support/json_tree.h"

// A namespace of its own: the unity build puts this file beside the other vehicle tests.
namespace hold_position_test {
namespace {

using zorva::test::JsonTree;
using zorva::test::RootJson;

// std::to_string writes six fixed decimals, so -0.4f goes into the text as -0.400000 and still
// reads back as the same float. That is what allows exact comparisons of positions below; a value
// that needs more decimals would come back changed.
std::string Pos(float x, float y, float z) {
    return R"({"name": "Pos", "type": "FLOAT", "array": true, "values": [)" + std::to_string(x) + ", " +
           std::to_string(y) + ", " + std::to_string(z) + "]}";
}

// Gives the node a position and no rotation. The x value serves as a marker by which a test
// recognises the offset it gets back.
std::string Offset(const char* key, float x) {
    return std::string(R"({"name": ")") + key + R"(", "type": "RotPos", "children": [)" + Pos(x, 0, 0) + "]}";
}

// The text goes in unescaped, so a quote or a backslash in it would break the JSON.
std::string Text(const char* key, const char* text) {
    return std::string(R"({"name": ")") + key + R"(", "type": "STRING", "value": ")" + text + "\"}";
}

std::string Int(const char* key, int value) {
    return std::string(R"({"name": ")") + key + R"(", "type": "SINT32", "value": )" + std::to_string(value) +
           "}";
}

std::string Anim(const char* key, int id) {
    return std::string(R"({"name": ")") + key + R"(", "type": "AnimRef", "children": [)" + Int("Id", id) +
           "]}";
}

// The caller joins the items with commas. An empty string gives an array without elements, which
// the set test needs.
std::string Array(const char* key, const std::string& items) {
    return std::string(R"({"name": ")") + key + R"(", "type": "Item", "array": true, "values": [)" + items +
           "]}";
}

// An array element carries neither name nor type, just its children, again joined with commas by
// the caller.
std::string Item(const std::string& children) {
    return R"({"children": [)" + children + "]}";
}

uint64_t IdOf(const CAnimRef& ref) {
    return AnimRefIdOf(ref);
}

// The numbers 7 and 8 of the two references must not survive the read: both end with the graph id.
// The lower-case "anmid_sit" has to match the hash of "ANMID_SIT", so the text is raised to upper
// case before hashing, and an empty text counts the same as a missing one.
TEST(HoldPositionCategoryAnim, TheGraphIdComesFromItsTextElseTheGenericOneAndTheVariantsShareIt) {
    // 21 is the length of the text without its terminator; it has to change together with the
    // text.
    const uint64_t generic = HashStringUpper64("ANMID_CHR_VCL_GENERIC", 21);
    EXPECT_EQ(GenericVehicleAnimGraphId(), generic);
    struct Case {
        const char* what;
        std::string extra;
        uint64_t id;
    } cases[] = {
        {"no graph text", "", generic},
        {"an empty graph text", "," + Text("AnimIdForGraph", ""), generic},
        {"its own graph text", "," + Text("AnimIdForGraph", "anmid_sit"), HashString("ANMID_SIT")},
    };
    for (const Case& c : cases) {
        const JsonTree tree(RootJson(Int("ForCategory", 3) + "," + Anim("Anim", 7) + "," +
                                     Anim("AnimTry", 8) + "," + Offset("OffsetWldTry", 2.0f) + c.extra));
        CCategoryAnim entry;
        entry.Read(tree.Root());
        EXPECT_EQ(entry.category, 3) << c.what;
        EXPECT_EQ(IdOf(entry.anim), c.id) << c.what;
        EXPECT_EQ(IdOf(entry.animTry), c.id) << c.what;
        // The variants the data leaves out keep no id, and their offsets stay identity and zero.
        EXPECT_EQ(IdOf(entry.animWithDoor), ~uint64_t{0}) << c.what;
        EXPECT_EQ(entry.offsetTry.position.x, 2.0f) << c.what;
        EXPECT_EQ(entry.offsetUnlock.position.x, 0.0f) << c.what;
        // A w of 1 is the identity rotation, so an offset missing from the data turns nothing.
        EXPECT_EQ(entry.offsetUnlock.rotation.w, 1.0f) << c.what;
    }
}

// Bits 1 and 2 of the props tell the kind of place. Bind adds bit 1 when neither is set and leaves
// the other bits alone: 4 becomes 5 and 0 becomes 1, while 2 stays 2 and 3 keeps both.
TEST(HoldPositionRecord, APlaceThatIsNeitherSeatNorStandingPlaceIsASeat) {
    struct Case {
        std::string props;
        uint32_t bound;
    } cases[] = {{"", 1}, {"0", 1}, {"4", 5}, {"2", 2}, {"1", 1}, {"3", 3}};
    for (const Case& c : cases) {
        const std::string props =
            c.props.empty()
                ? ""
                : R"({"name": "Props", "type": "UINT32", "array": true, "values": [)" + c.props + "]}";
        // Without props the root gets a position node instead, so the record is read from a tree
        // with a child but no Props.
        const JsonTree tree(RootJson(props.empty() ? Pos(0, 0, 0) : props));
        CHoldPosition place;
        place.Load(nullptr, tree.Root());
        // Both flags are raised after Load, so the zeros expected below can come from Bind alone.
        place.inUse = 1;
        place.secondaryLock = 1;
        place.Bind();
        EXPECT_EQ(place.props, c.bound) << "Props " << c.props;
        EXPECT_EQ(place.inUse, 0) << "Props " << c.props;
        EXPECT_EQ(place.secondaryLock, 0) << "Props " << c.props;
        place.Unbind();
    }
}

// A place whose NPC lists give category 3 twice (the first counts) and category 0 once (never asked).
struct ListedPlace {
    // Each offset has an x of its own, which tells the entry a lookup returned: 1, 2 and 3 are the
    // record's, 31 and 32 the two stand entries of category 3, 33 its death entry, 55 the hit
    // entry of category 5, and 90 belongs to category 0, which no lookup may return.
    ListedPlace()
        : tree(RootJson(
              Anim("StandAnim", 10) + "," + Text("StandAnimIdForGraph", "stand") + "," +
              Offset("OffsetWld", 1.0f) + "," + Anim("DeathAnim", 11) + "," + Offset("DeathOffsetWld", 2.0f) +
              "," + Anim("HitAnim", 12) + "," + Offset("HitOffsetWld", 3.0f) + "," + Pos(-0.4f, 0.4f, 0.2f) +
              "," +
              Array("NPCsStandAnims", Item(Int("ForCategory", 0) + "," + Offset("OffsetWld", 90.0f)) + "," +
                                          Item(Int("ForCategory", 3) + "," + Offset("OffsetWld", 31.0f)) +
                                          "," +
                                          Item(Int("ForCategory", 3) + "," + Offset("OffsetWld", 32.0f))) +
              "," + Array("NPCsDeathAnims", Item(Int("ForCategory", 3) + "," + Offset("OffsetWld", 33.0f))) +
              "," + Array("NPCsHitAnims", Item(Int("ForCategory", 5) + "," + Offset("OffsetWld", 55.0f))) +
              "," + Array("OverloadedHeroAnims", Item(Anim("Anim", 40))) + "," +
              Array("OverloadedNPCsAnims",
                    Item(Int("ForCategory", 3) + "," +
                         Array("OverloadedAnims", Item(Anim("Anim", 41)) + "," + Item(Anim("Anim", 40)))) +
                        "," +
                        Item(Int("ForCategory", 3) + "," +
                             Array("OverloadedAnims", Item(Anim("Anim", 42))))))) {
        place.Load(nullptr, tree.Root());
    }
    // Declared before the place, so the place is loaded from a finished tree and destroyed while
    // that tree still exists.
    JsonTree tree;
    CHoldPosition place;
};

TEST(HoldPositionRecord, TheHeroTakesTheRecordsOwnAnimationsAndAnNpcTheFirstEntryOfItsCategory) {
    const ListedPlace p;
    const CHoldPosition& place = p.place;
    EXPECT_EQ(place.position.x, -0.4f);
    EXPECT_EQ(place.position.z, 0.2f);
    EXPECT_EQ(place.position.w, 0.0f);
    // The graph text "stand" replaces the number 10. The death and hit animations have no such
    // text and keep 11 and 12; the hero's animations do not fall back to the generic id.
    EXPECT_EQ(IdOf(*place.GetStandAnim(0)), HashString("STAND"));
    EXPECT_EQ(IdOf(*place.GetDeathAnim(0)), 11u);
    EXPECT_EQ(IdOf(*place.GetHitAnim(0)), 12u);
    struct Case {
        const char* what;
        const CHoldOffset* offset;
        float x;  // the offset's x; 0 for none
    } cases[] = {
        {"hero stand", place.GetStandOffset(0), 1.0f},   {"hero death", place.GetDeathOffset(0), 2.0f},
        {"hero hit", place.GetHitOffset(0), 3.0f},       {"NPC 3 stand", place.GetStandOffset(3), 31.0f},
        {"NPC 3 death", place.GetDeathOffset(3), 33.0f}, {"NPC 3 hit", place.GetHitOffset(3), 0.0f},
        {"NPC 5 hit", place.GetHitOffset(5), 55.0f},     {"NPC 4 stand", place.GetStandOffset(4), 0.0f},
    };
    for (const Case& c : cases) {
        // Zero can mean "no offset" here because ListedPlace gives no offset an x of 0.
        if (c.x == 0.0f) {
            EXPECT_EQ(c.offset, nullptr) << c.what;
            continue;
        }
        // ASSERT leaves the test on a null offset, since the next line dereferences it.
        ASSERT_NE(c.offset, nullptr) << c.what;
        EXPECT_EQ(c.offset->position.x, c.x) << c.what;
    }
    // The hit list knows category 5 alone. Category 3 gets null, not the hero's animation 12.
    EXPECT_EQ(place.GetHitAnim(3), nullptr);
    // The stand entry of category 3 has no Anim node at all, yet its reference carries the generic
    // id after reading.
    EXPECT_EQ(IdOf(*place.GetStandAnim(3)), GenericVehicleAnimGraphId());
}

// Id 42 stands in the second list of category 3, and the search does not go on to it once the
// first list has failed. Id 40 is in the hero's list and in the first NPC list, so it is found for
// both, but not for category 4, which has no list. The id of an unset reference finds nothing.
TEST(HoldPositionRecord, OverloadsAreFoundByIdInTheHerosListOrTheFirstListOfTheCategory) {
    const ListedPlace p;
    const CHoldPosition& place = p.place;
    struct Case {
        int32_t category;
        uint64_t id;
        bool found;
    } cases[] = {
        {0, 40, true},  {0, 41, false},           {3, 41, true},           {3, 40, true}, {3, 42, false},
        {4, 40, false}, {0, ~uint64_t{0}, false}, {3, ~uint64_t{0}, false}};
    for (const Case& c : cases) {
        const COverloadedAnim* o = place.FindOverloadedAnim(c.category, c.id);
        EXPECT_EQ(o != nullptr, c.found) << c.category << " " << c.id;
        if (o) {
            EXPECT_EQ(IdOf(o->anim), c.id);
        }
    }
}

TEST(HoldPositionSet, AnActorWithoutAnItemOffersNoPlaceAndAnUnknownPlaceIsSkipped) {
    const JsonTree none(RootJson(Pos(0, 0, 0)));
    EXPECT_EQ(ReadHoldPositionSet(none.Root()), nullptr);
    const JsonTree empty(RootJson(Array("HoldPositions", "")));
    EXPECT_EQ(ReadHoldPositionSet(empty.Root()), nullptr);

    // Two nodes share a name: the outer HoldPositions is the array of items, the inner one the
    // list of place ids, written as hexadecimal text.
    const JsonTree data(RootJson(Array(
        "HoldPositions",
        Item(
            R"({"name": "HoldPositions", "type": "UINT64", "array": true, "values": ["0x484F4C4400000001", "0x484F4C4400000002"]},)" +
            Offset("GlobalOffset", 0.5f)))));
    const std::unique_ptr<CHoldPositionSet> set = ReadHoldPositionSet(data.Root());
    ASSERT_NE(set, nullptr);
    // Has to hold before index 1 is read below.
    ASSERT_EQ(set->placeIds.size(), 2u);
    EXPECT_EQ(set->placeIds[1], 0x484F4C4400000002u);
    EXPECT_EQ(set->globalOffset.position.x, 0.5f);
    // No bank holds either place: both entries stay null, and the set counts no place.
    set->Resolve(nullptr, nullptr);
    // The list of places stays as long as the list of ids, with null where nothing was found, so
    // its size is no count of usable places; PlaceCount leaves the nulls out.
    EXPECT_EQ(set->places.size(), 2u);
    EXPECT_EQ(set->PlaceCount(), 0);
    set->Unresolve();
    EXPECT_EQ(set->places.size(), 2u);
}

// The graphs are addresses of local ints, since the test compares pointers and nothing else.
// Entries 0 and 2 both hold &second, so getting it back would mean that the hero was looked up in
// the NPC list or that a later entry of category 2 won over the first.
TEST(HoldPositionSet, TheHerosGraphsAreTheSetsOwnAndAnNpcsThoseOfTheFirstEntryOfItsCategory) {
    CHoldPositionSet set;
    int hero = 0, first = 0, second = 0, heroPositions = 0;
    set.heroOverloadedGraph = &hero;
    set.heroPositionsGraph = &heroPositions;
    set.npcOverloads.resize(3);
    set.npcOverloads[0].category = 0;
    set.npcOverloads[0].overloadedGraph = &second;
    set.npcOverloads[1].category = 2;
    set.npcOverloads[1].overloadedGraph = &first;
    set.npcOverloads[2].category = 2;
    set.npcOverloads[2].overloadedGraph = &second;
    EXPECT_EQ(set.GetOverloadedAnimGraph(0), &hero);
    EXPECT_EQ(set.GetPositionsAnimGraph(0), &heroPositions);
    EXPECT_EQ(set.GetOverloadedAnimGraph(2), &first);
    // The entry chosen for category 2 has no positions graph. The result is null, with no fallback
    // to the hero's graph.
    EXPECT_EQ(set.GetPositionsAnimGraph(2), nullptr);
    EXPECT_EQ(set.GetOverloadedAnimGraph(7), nullptr);
}

}  // namespace
}  // namespace hold_position_test
