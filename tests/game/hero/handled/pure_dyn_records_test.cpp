// The held-object records read from data trees: input words, switch descriptions by kind, impact
// descriptions, hit reactions and object hit informations.
#include "game/hero/handled/pure_dyn_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/memory/memlib.h"
#include "game/objects/hashes.h"
#include "tests/game/hero/handled/handled_json.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

using zorva::test::ItemTree;

using zorva::test::handled::Float;
using zorva::test::handled::Int;
using zorva::test::handled::Node;
using zorva::test::handled::Switch;
using zorva::test::handled::Text;
using zorva::test::handled::Variant;
using zorva::test::handled::Word;

// Each test writes its data as JSON text, has it turned into a tree and reads records from that
// tree, with array items placed in the arena. The members are built in declaration order, so the
// memory library is up before the arena asks it for an allocator; moving the arena above that flag
// would break this.
class PureDynRecordsTest : public ::testing::Test {
  protected:
    PureDynRecordsTest() { EXPECT_TRUE(memory); }
    // The arena gives back its blocks by hand because member destructors run only after this body.
    // Left to its own destructor, it would release memory after Term had already closed the
    // library.
    ~PureDynRecordsTest() override {
        arena.Release();
        EXPECT_TRUE(g_MemoryLib.Term());
    }
    // The bytes and the root node are kept in the fixture so that they outlive the call. A second
    // call in one test replaces both, and a reference from the first call then names the new tree.
    const oxXMBNode& Tree(const std::string& fields) {
        image = ItemTree(fields);
        root = oxXMBNode::InitFromBuffer(image.data(), image.size());
        return root;
    }
    bool memory = g_MemoryLib.Init();  // before the arena takes its allocator
    std::vector<uint8_t> image;
    oxXMBNode root;
    CArena arena{g_MemoryLib.DefaultAllocator(), 4096};
};

TEST_F(PureDynRecordsTest, InputWordsKeepBitsUpTo24) {
    // A holds bits 5, 6, 14, 15 and 17, which all pass. B holds bits 5 and 30, and bit 30 is cut
    // off, which leaves 0x20. A missing node reads as zero.
    const oxXMBNode& n = Tree(Word("A", 0x2C060) + "," + Word("B", 0x40000020));
    EXPECT_EQ(ReadInputWord(n.GetChildByName("A")), 0x2C060u);
    EXPECT_EQ(ReadInputWord(n.GetChildByName("B")), 0x20u);
    EXPECT_EQ(ReadInputWord(n.GetChildByName("Missing")), 0u);
}

// One record is reused for all the reads, so whatever a kind does not hold must be put back to its
// default and not left over from the read before.
TEST_F(PureDynRecordsTest, SwitchDescriptionsReadTheirKeysByKind) {
    const std::string plain = Node("SwitchTransition", Float("Duration", 0.4f));
    // Two shapes of transition: this plain one has a single duration, the cardinal one below is
    // variant 1 with an angle range and two durations.
    const std::string cardinal =
        Variant("SwitchTransition", 1,
                Int("RefCardinal", 3) + "," + Float("MinAngle", 30) + "," + Float("MaxAngle", 90) + "," +
                    Float("BestDuration", 0.2f) + "," + Float("WorstDuration", 0.5f));
    const std::string to = Int("SwitchTo", 0x1234, "UINT64");
    const oxXMBNode& n =
        Tree(Node("None", Int("X", 1)) + "," + Switch("K1", 1, Int("X", 1)) + "," +
             Switch("K2", 2, to + "," + cardinal) + "," + Switch("K3", 3, to + "," + plain) + "," +
             Switch("K4", 4, to + "," + plain) + "," + Switch("K9", 9, to + "," + plain));
    PureDynSwitchDesc d;
    // A value that no tree here contains, so that the zero expected after the read can only come
    // from a reset.
    d.bestDuration = 7.0f;
    ReadSwitchDesc(n.GetChildByName("None"), d);
    EXPECT_EQ(d.kind, 0);
    EXPECT_EQ(d.bestDuration, 0.0f);

    ReadSwitchDesc(n.GetChildByName("K1"), d);
    EXPECT_EQ(d.kind, 1);
    // Kind 1 leaves the speed at 0, while kind 2 below ends with 1 although its fields name no
    // speed.
    EXPECT_EQ(d.nextSpeed, 0.0f);

    ReadSwitchDesc(n.GetChildByName("K2"), d);
    EXPECT_EQ(d.kind, 2);
    EXPECT_EQ(d.nextSpeed, 1.0f);
    EXPECT_EQ(d.targetId, 0x1234u);
    EXPECT_EQ(d.refCardinal, 3);
    // The tree gives the angles in degrees and the record keeps radians: 30 becomes 0.5236 and 90
    // becomes 1.5708.
    EXPECT_NEAR(d.minAngle, 0.5236f, 1e-4f);
    EXPECT_NEAR(d.maxAngle, 1.5708f, 1e-4f);
    EXPECT_FLOAT_EQ(d.bestDuration, 0.2f);
    EXPECT_FLOAT_EQ(d.worstDuration, 0.5f);

    ReadSwitchDesc(n.GetChildByName("K3"), d);
    EXPECT_EQ(d.kind, 3);
    // A plain transition puts its one duration, 0.4, into bestDuration. The worst duration returns
    // to 0 although the read of K2 had left 0.5 there.
    EXPECT_FLOAT_EQ(d.bestDuration, 0.4f);
    EXPECT_EQ(d.worstDuration, 0.0f);
    EXPECT_EQ(d.cardinalLength, 0.0f);

    ReadSwitchDesc(n.GetChildByName("K4"), d);
    // K4 has the same fields as K3, so the length of 1 here against 0 there comes from the kind
    // alone.
    EXPECT_EQ(d.cardinalLength, 1.0f);
    EXPECT_FALSE(d.cardinalGuarantee);

    ReadSwitchDesc(n.GetChildByName("K9"), d);
    // A kind the reader has no fields for keeps its number, but the target and transition in the
    // tree are ignored. The record still held 0x1234 and 0.4 from K4, so both zeros show the
    // reset.
    EXPECT_EQ(d.kind, 9);
    EXPECT_EQ(d.targetId, 0u);
    EXPECT_EQ(d.bestDuration, 0.0f);
}

TEST_F(PureDynRecordsTest, ImpactDescriptionsReadOnlyWhatTheirKindHolds) {
    // Both impulses and an array of three switches, of kinds 5, 6 and 7, whose different numbers
    // tell which element was reached. The same text is used under each parent below, so only the
    // parent decides what is read.
    const std::string then = Float("LogicalImpulseForHandled", 2.0f) + "," +
                             Float("LogicalImpulseForHitObjects", 3.0f) + "," +
                             R"({"name": "OnImpact", "type": "Sw", "array": true, "values": [)" +
                             R"({"children": [)" + Variant("SwitchDesc", 5, Int("X", 0)) + "]}," +
                             R"({"children": [)" + Variant("SwitchDesc", 6, Int("X", 0)) + "]}," +
                             R"({"children": [)" + Variant("SwitchDesc", 7, Int("X", 0)) + "]}]}";
    // Absent has these fields under a node called Other, where they must not be found. One and
    // Three hold them in a Desc of variant 1 and 3.
    const oxXMBNode& n =
        Tree(Node("Absent", Text("HandledObjectType", "Crate") + "," + Node("Other", then)) + "," +
             Node("One", Variant("Desc", 1, then)) + "," + Node("Three", Variant("Desc", 3, then)));
    PureDynImpactDesc d;
    ReadImpactDesc(arena, n.GetChildByName("Absent"), d);
    EXPECT_EQ(d.impactKind, 0);
    EXPECT_EQ(d.onImpact, nullptr);
    EXPECT_EQ(d.impulseForHandled, 0.0f);
    // The object type stands beside the description, not inside it, so it is read even when the
    // kind is 0. It is stored as a hash of the text.
    EXPECT_EQ(d.handledObjectType, HashString("Crate"));

    ReadImpactDesc(arena, n.GetChildByName("One"), d);
    EXPECT_EQ(d.impactKind, 1);
    EXPECT_EQ(d.impulseForHandled, 2.0f);
    EXPECT_EQ(d.impulseForHitObjects, 3.0f);
    ASSERT_NE(d.onImpact, nullptr);
    // Kind 5 is the first of the three elements, so the pointer leads to the start of the array.
    EXPECT_EQ(d.onImpact->kind, 5);

    ReadImpactDesc(arena, n.GetChildByName("Three"), d);
    EXPECT_EQ(d.impactKind, 3);
    // Kind 3 takes neither the switches nor the impulses, though the tree has them. The pointer
    // and the impulse of 3 left by the read of One must be gone, or a caller would act on the
    // earlier description.
    EXPECT_EQ(d.onImpact, nullptr);
    EXPECT_EQ(d.impulseForHitObjects, 0.0f);
}

TEST_F(PureDynRecordsTest, HitReactionsAndObjectHitInfos) {
    // The lambda is called on the spot, so this is the finished text of one reaction; it goes into
    // OnHits twice.
    const std::string reaction = [](const std::string& type, int32_t hit) {
        return R"({"children": [)" + Word("RelatedHitDirection", 0x60) + "," +
               Text("RelatedAdversaryType", type) + "," + Int("RelatedHitType", hit) + "," +
               Switch("OnHit", 3, Int("X", 0)) + "]}";
    }("Guard", 2);
    // Two entries without a name that differ only in damage, 5 and 6, so the damage found tells
    // which one the search returned.
    const std::string infos =
        R"({"name": "ObjectHitInfos", "type": "Info", "array": true, "values": [)"
        R"({"children": [{"name": "Damage", "type": "D", "children": [{"name": "DamageValue", "type": "FLOAT", "value": 5}]}]},)"
        R"({"children": [{"name": "Damage", "type": "D", "children": [{"name": "DamageValue", "type": "FLOAT", "value": 6}]}]}]})";
    const std::string named =
        R"({"name": "Named", "type": "Info", "array": true, "values": [)"
        R"({"children": [{"name": "ObjectName", "type": "STRING", "value": "crate"},)"
        R"({"name": "Damage", "type": "D", "children": [{"name": "DamageValue", "type": "FLOAT", "value": 7}]}]}]})";
    const oxXMBNode& n =
        Tree(Node("HitReactions", Node("DefaultHit", Int("RelatedHitType", 4)) + "," +
                                      R"({"name": "OnHits", "type": "Hit", "array": true, "values": [)" +
                                      reaction + "," + reaction + "]}") +
             "," + infos + "," + named);
    CPureDynHitReactions reactions;
    reactions.Read(arena, n.GetChildByName("HitReactions"));
    EXPECT_EQ(reactions.defaultHit.relatedHitType, 4);
    ASSERT_EQ(reactions.onHits.count, 2);
    // The second item is checked, not the first, so that the step from one array element to the
    // next is covered too.
    EXPECT_EQ(reactions.onHits.items[1].relatedHitDirection, 0x60u);
    // The tree spells it Guard and the test hashes GUARD: letter case makes no difference to the
    // id.
    EXPECT_EQ(reactions.onHits.items[1].relatedAdversaryType, HashString("GUARD"));
    EXPECT_EQ(reactions.onHits.items[1].onHit.kind, 3);
    // The tree names only DefaultHit and OnHits, and an array that is absent reads as empty.
    EXPECT_EQ(reactions.onGuardImpacts.count, 0);
    reactions.Clear();
    EXPECT_EQ(reactions.onHits.count, 0);

    // Without a name an information matches the hash of the empty text; the first match wins.
    const auto unnamed =
        ReadPureDynArray<PureDynObjectHitInfo>(arena, n.GetChildByName("ObjectHitInfos"), ReadObjectHitInfo);
    const CDamageDesc* found = FindObjectHitInfo(unnamed, 0);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->damageValue, 5.0f);
    const auto byName =
        ReadPureDynArray<PureDynObjectHitInfo>(arena, n.GetChildByName("Named"), ReadObjectHitInfo);
    ASSERT_NE(FindObjectHitInfo(byName, HashString("CRATE")), nullptr);
    EXPECT_EQ(FindObjectHitInfo(byName, HashString("CRATE"))->damageValue, 7.0f);
    // A search that matches no entry gives null, so callers must test the result. Key 0 is no
    // wildcard: it does not find an entry that has a name.
    EXPECT_EQ(FindObjectHitInfo(byName, 0), nullptr);
}

}  // namespace
