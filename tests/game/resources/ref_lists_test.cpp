/*
 * Reads reference lists from JSON-built trees, binds their ids to objects through a bank and its
 * parent, and unbinds them. A read sorts the references into groups by kind; binding then fills in
 * the object pointers, and unbinding clears ids and pointers. Named arrays are bound in the same
 * way and also sit in a global linked list from link to unbind. The objects are plain local
 * integers, told apart by address alone.
 */
#include "game/resources/ref_lists.h"

#include "tests/game/resources/record_fixture.h"

namespace recordtest {
namespace {

using Refs = std::vector<std::pair<uint64_t, uint32_t>>;

// The base fixture starts and ends the memory library around each test. Banks are locals of the
// test bodies, so they are gone before it ends.
class RefListTest : public RecordTest {};

TEST_F(RefListTest, GroupsByKindInOrderOfFirstAppearance) {
    TestBank bank("REF");
    // The kinds alternate: one seen again joins its existing group, so 1669 gets 11 and 13 in
    // array order.
    Tree tree(RootJson(RefArrayJson("Refs", {{11, 1669}, {12, 1670}, {13, 1669}, {14, 1671}, {15, 1670}})));
    ResourceRefList list;
    ReadResourceRefList(list, &bank.bank, tree["Refs"]);
    ASSERT_EQ(list.groupCount, 3);
    struct Expect {
        uint32_t kind;
        std::vector<uint64_t> ids;
    } expected[] = {{1669, {11, 13}}, {1670, {12, 15}}, {1671, {14}}};
    for (int g = 0; g < 3; ++g) {
        EXPECT_EQ(list.groups[g].kind, expected[g].kind);
        ASSERT_EQ(list.groups[g].count, int32_t(expected[g].ids.size()));
        for (size_t i = 0; i < expected[g].ids.size(); ++i)
            EXPECT_EQ(list.groups[g].items[i].id, expected[g].ids[i]);
    }
    ClearResourceRefList(list);
    EXPECT_EQ(list.groupCount, 0);
    EXPECT_EQ(list.groups, nullptr);
}

TEST_F(RefListTest, KeepsTheFirst384OfAKindAndRefusesASeventeenthKind) {
    TestBank bank("REF");
    Refs many;
    // Ids count from 1, so index 383 holds id 384 when the first ones are kept; 385 to 400 are
    // dropped.
    for (uint64_t i = 1; i <= 400; ++i)
        many.push_back({i, 1669});
    Tree big(RootJson(RefArrayJson("Refs", many)));
    ResourceRefList list;
    ReadResourceRefList(list, &bank.bank, big["Refs"]);
    ASSERT_EQ(list.groupCount, 1);
    EXPECT_EQ(list.groups[0].count, 384);
    EXPECT_EQ(list.groups[0].items[383].id, 384u);

    Refs kinds;
    // Kinds 1000 to 1015 fill the sixteen groups; 1016 and 1017 are refused.
    for (uint32_t k = 0; k < 18; ++k)
        kinds.push_back({k + 1, 1000 + k});
    kinds.push_back({99, 1000});  // a known kind after the refused ones still counts
    Tree wide(RootJson(RefArrayJson("Refs", kinds)));
    ResourceRefList many16;
    ReadResourceRefList(many16, &bank.bank, wide["Refs"]);
    ASSERT_EQ(many16.groupCount, kRefListMaxKinds);
    EXPECT_EQ(many16.groups[15].kind, 1015u);
    EXPECT_EQ(many16.groups[0].count, 2);
}

TEST_F(RefListTest, AbsentOrEmptyArraysLeaveTheListAlone) {
    TestBank bank("REF");
    Tree tree(RootJson(RefArrayJson("Refs", {})));
    ResourceRefList list;
    ReadResourceRefList(list, &bank.bank, tree["Refs"]);
    ReadResourceRefList(list, &bank.bank, oxXMBNode::Empty());
    EXPECT_EQ(list.groupCount, 0);
}

TEST_F(RefListTest, BindsThroughTheParentBankAndUnbindsToZero) {
    // Locals are destroyed in reverse order, so the child, whose owner points at the parent, goes
    // first.
    TestBank parent("PARENT"), child("CHILD");
    child.SetParent(&parent.bank);
    int material = 0, parentMaterial = 0, model = 0, texture = 0;
    child.bank.KindList(0);  // untouched lists find nothing
    child.SetKind(1669, {20}, {&material});
    parent.SetKind(1669, {21}, {&parentMaterial});
    parent.SetKind(1667, {30}, {&model});
    parent.SetKind(1670, {40}, {&texture});
    // 20 is in the child, 21 only in the parent and 22 in neither. 30 and 40 show that kinds the
    // child has no list for are also sought in the parent.
    Tree tree(RootJson(
        RefArrayJson("Refs", {{0, 1669}, {20, 1669}, {21, 1669}, {22, 1669}, {30, 1667}, {40, 1670}})));
    ResourceRefList list;
    ReadResourceRefList(list, &child.bank, tree["Refs"]);

    ResolveRefListModelKinds(list, &child.bank);
    RefGroup* materials = GetRefListGroupKind1669(list);
    ASSERT_NE(materials, nullptr);
    EXPECT_EQ(materials->items[0].object, nullptr);  // id 0 binds to nothing
    EXPECT_EQ(materials->items[1].object, &material);
    EXPECT_EQ(materials->items[2].object, &parentMaterial);
    EXPECT_EQ(materials->items[3].object, nullptr);  // a miss
    EXPECT_EQ(GetFirstRefListObjectKind1667(list), &model);
    EXPECT_EQ(GetFirstRefListObjectKind1672(list), nullptr);
    EXPECT_EQ(list.Group(1670)->items[0].object, &texture);

    UnbindRefListModelKinds(list);  // no 1688 group: the others still unbind
    for (int32_t g = 0; g < list.groupCount; ++g)
        for (int32_t i = 0; i < list.groups[g].count; ++i) {
            // The id is cleared along with the pointer, and id 0 binds to nothing, so the list
            // must be read again before it can be resolved.
            EXPECT_EQ(list.groups[g].items[i].id, 0u);
            EXPECT_EQ(list.groups[g].items[i].object, nullptr);
        }
}

// Named sounds bind their kind-1676 ids through the bank and its parents, are found by name without
// regard to case, and leave the global list of bound arrays when unbound.
TEST_F(RefListTest, NamedSoundsBindFindAndUnlink) {
    TestBank parent("PARENT"), child("CHILD");
    child.SetParent(&parent.bank);
    int click = 0, boom = 0;
    child.SetKind(1676, {7}, {&click});
    parent.SetKind(1676, {8}, {&boom});
    NamedRefElement first[] = {
        {"Click", 1, {7, nullptr}}, {"Boom", 2, {8, nullptr}}, {"None", 3, {9, nullptr}}};
    NamedRefElement second[] = {{"Other", 0, {7, nullptr}}};
    NamedRefArray a{0, 3, first}, b{0, 1, second}, empty;
    BindNamedRefArray(a, &child.bank);
    BindNamedRefArray(b, &child.bank);
    LinkNamedRefArray(a);
    LinkNamedRefArray(b);
    EXPECT_EQ(FindNamedRefObject(a, "click"), &click);
    EXPECT_EQ(FindNamedRefObject(a, "BOOM"), &boom);
    EXPECT_EQ(FindNamedRefObject(a, "None"), nullptr);  // its id is in no bank
    EXPECT_EQ(FindNamedRefObject(a, "Missing"), nullptr);
    // Linking appends at the tail, so the first array linked stays the head.
    EXPECT_EQ(g_NamedRefArraysHead, &a);
    EXPECT_EQ(g_NamedRefArraysTail, &b);

    // Removing the head must mend both sides: b becomes the head with no prev, and a keeps no link
    // into the list.
    UnbindNamedRefArray(a);
    EXPECT_EQ(g_NamedRefArraysHead, &b);
    EXPECT_EQ(b.prev, nullptr);
    EXPECT_EQ(a.next, nullptr);
    EXPECT_EQ(first[0].ref.id, 0u);
    EXPECT_EQ(first[1].ref.object, nullptr);
    EXPECT_EQ(FindNamedRefObject(a, "Click"), nullptr);
    UnbindNamedRefArray(empty);  // nothing to unbind
    // The list's head and tail are globals while the arrays are locals, so b must leave the list
    // before the test returns.
    UnbindNamedRefArray(b);
    EXPECT_EQ(g_NamedRefArraysHead, nullptr);
    EXPECT_EQ(g_NamedRefArraysTail, nullptr);
}

TEST_F(RefListTest, SingleReferenceLookups) {
    Tree tree(RootJson(RefArrayJson("Refs", {{5, 1669}, {6, 1683}, {7, 1683}})));
    uint64_t id = 77;
    // The first match wins: 6, not 7. Without a match the id passed in keeps its value, 77 below.
    FindXmbRefIdOfKind1683(id, tree["Refs"]);
    EXPECT_EQ(id, 6u);
    uint64_t untouched = 77;
    FindXmbRefIdOfKind1676(untouched, tree["Refs"]);
    EXPECT_EQ(untouched, 77u);
}

}  // namespace
}  // namespace recordtest
