/*
 * Checks the fixed-capacity reference list: how records are matched, aged and dropped when the
 * bank of their object goes away. A resolver installed for each test tells the list which bank a
 * record hangs on and whether a controller is dynamic. Each node carries a reference chained into
 * that bank, so resetting the bank marks the node for the next purge.
 */
#include "game/objects/ref_list.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Physics as the reference lists see it: bodies and controllers are small integers; a body's bank is
// given by a table, controllers 100 and up are dynamic, lower ones are character controllers.
class FakePhysics : public CRefRecordResolver {
  public:
    // The resolver is global, so each test declares its FakePhysics before the list: the list is
    // then destroyed first, while the resolver and the bank its references are chained into still
    // exist.
    FakePhysics() { SetRefRecordResolver(this); }
    ~FakePhysics() override { SetRefRecordResolver(nullptr); }
    // A record that names neither a body nor a controller has no bank.
    CWeakRefAnchor* AnchorOf(const CRefRecord& record) override {
        return record.Controller() || record.Body() ? &bank : nullptr;
    }
    bool IsDynamicController(const void* controller) override {
        return reinterpret_cast<uintptr_t>(controller) >= 100;
    }
    CWeakRefAnchor bank;
};

// Word 0 is the body and word 2 the controller. The 7 is there to be read back from the node after
// an Add.
CRefRecord Body(uintptr_t body) {
    return CRefRecord{{body, 7, 0, 0, 0, 0, 0, 0}};
}
CRefRecord Controller(uintptr_t controller) {
    return CRefRecord{{0, 0, controller, 0, 0, 0, 0, 0}};
}

TEST(RefList, HoldsThirtyTwoRecords) {
    FakePhysics physics;
    CRefList list;
    for (uintptr_t i = 1; i <= CRefList::kCapacity; ++i)
        ASSERT_NE(list.Add(Body(i), 1.0f), nullptr) << i;
    EXPECT_EQ(list.Add(Body(33), 1.0f), nullptr);
    EXPECT_EQ(list.Used(), 32u);

    CRefNode* removed = list.Remove(Body(5));
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(list.Find(Body(5)), nullptr);
    EXPECT_EQ(list.Remove(Body(5)), nullptr);
    CRefNode* added = list.Add(Body(33), 1.0f);
    EXPECT_EQ(added, removed);  // the freed node is the next one handed out
    // Reusing a freed node does not bring back its old place: the new record goes to the end.
    EXPECT_EQ(list.Tail(), added);
    EXPECT_EQ(added->record.word[1], 7u);
    // The reference points at its own node, so a bank reset that nulls it marks exactly this node
    // as dead.
    EXPECT_EQ(added->ref.value, added);
    EXPECT_EQ(added->ref.anchor, &physics.bank);

    std::set<CRefNode*> seen;  // every node once, in addition order
    for (CRefNode* node = list.Head(); node; node = node->next)
        EXPECT_TRUE(seen.insert(node).second);
    EXPECT_EQ(seen.size(), 32u);
    list.RemoveAll();
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(physics.bank.plain.newest, nullptr);
}

TEST(RefList, MatchesDynamicControllersOrBodies) {
    FakePhysics physics;
    CRefList list;
    list.Add(Controller(5), 1.0f);  // a character controller
    list.Add(Controller(5), 1.0f);
    list.Add(Controller(150), 1.0f);
    list.Add(Body(9), 1.0f);
    // Character controllers do not match by controller, not even against an identical record.
    EXPECT_EQ(list.Find(Controller(5)), nullptr);
    ASSERT_NE(list.Find(Controller(150)), nullptr);
    EXPECT_EQ(list.Find(Controller(150))->record.Controller(), reinterpret_cast<void*>(150));
    EXPECT_NE(list.Find(Body(9)), nullptr);
    CRefRecord bodyWithController = Body(9);
    bodyWithController.word[2] = 150;
    // The query fits two nodes, controller 150 and body 9; the one for the controller, added
    // earlier, is returned.
    EXPECT_EQ(list.Find(bodyWithController)->record.Controller(), reinterpret_cast<void*>(150));
    EXPECT_EQ(list.Find(Body(10)), nullptr);
}

TEST(RefList, LifetimesRunOutOnlyWithPositiveSteps) {
    FakePhysics physics;
    CRefList list;
    CRefNode* forever = list.Add(Body(1), kRefNeverExpires);
    CRefNode* brief = list.Add(Body(2), 0.0f);
    CRefNode* second = list.Add(Body(3), 1.0f);

    // A step of zero neither ages nor expires anything: even the record with lifetime 0 stays, and
    // its fresh mark is kept.
    list.Update(0.0f);
    EXPECT_EQ(list.Used(), 3u);
    EXPECT_EQ(brief->fresh, 1);

    list.Update(0.5f);
    EXPECT_EQ(list.Find(Body(2)), nullptr);
    EXPECT_EQ(forever->fresh, 0);
    EXPECT_FLOAT_EQ(second->lifetime, 0.5f);
    // The lifetime falls from 0.5 to exactly 0, which already counts as expired.
    list.Update(0.5f);
    EXPECT_EQ(list.Find(Body(3)), nullptr);
    for (int i = 0; i < 100; ++i)
        list.Update(1e30f);
    EXPECT_EQ(list.Head(), forever);

    // Its object's bank unloads: the node reads null and the next update, of any step, frees it.
    list.Add(Body(4), 1.0f);
    // Both nodes hang on this bank, the never-expiring one included. The step of -1 ages nothing,
    // so it is the purge that empties the list.
    ResetAnchoredRefs(physics.bank);
    list.Update(-1.0f);
    EXPECT_EQ(list.Used(), 0u);
}

TEST(RefList, RecordsWithoutObjectsAreNeverPurged) {
    FakePhysics physics;
    CRefList list;
    // Body 0 reads as no object, so the reference joins no bank and a bank reset cannot reach it.
    CRefNode* node = list.Add(Body(0), kRefNeverExpires);
    EXPECT_EQ(node->ref.anchor, nullptr);
    ResetAnchoredRefs(physics.bank);
    list.PurgeDead();
    EXPECT_EQ(list.Head(), node);
}

TEST(RefList, DestructionUnlinksTheReferencesFromTheirBanks) {
    FakePhysics physics;
    {
        CRefList list;
        list.Add(Body(1), 1.0f);
        list.Add(Controller(200), 1.0f);
    }
    // A reference left in the chain would point into the destroyed list.
    EXPECT_EQ(physics.bank.plain.newest, nullptr);
    EXPECT_EQ(physics.bank.plain.oldest, nullptr);
}

}  // namespace
