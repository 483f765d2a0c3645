/*
 * Checks value slots that keep two copies of their words: a front copy for the writer and a back
 * copy for the render side. Writing the front copy marks the slot dirty, Publish copies dirty
 * slots to the back and leaves them pending until the reader clears that mark. Clients hold slots
 * by index or draw a free one. Those that get no slot of their own share one static null slot,
 * which the fixture resets after each of its tests.
 */
#include "engine/render/core/library/valueslots.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Fills all words with one value, so that a test can look at whichever word it likes.
struct SlotWords {
    uint32_t w[oxGfxDoubleBufferedValue::kWords] = {};
    explicit SlotWords(uint32_t v) {
        for (uint32_t& word : w)
            word = v;
    }
};

class ValueSlotTest : public testing::Test {
  protected:
    ValueSlotTest() { EXPECT_EQ(module.Init(), 0u); }
    // The null slot is static and keeps what was written to it, so it has to be reset by hand; the
    // module's own slots go with the module.
    ~ValueSlotTest() override { oxGfxSlotModule::NullSlot().Reset(); }

    oxGfxSlotModule module;
};

TEST_F(ValueSlotTest, SlotsCommitOncePerFrameAndStayPendingUntilCleared) {
    oxGfxSlotClient* client = module.NewClient(5);
    ASSERT_NE(client, nullptr);
    oxGfxDoubleBufferedValue* slot = client->Slot();
    ASSERT_EQ(slot, module.Table().Slot(5));
    EXPECT_TRUE(module.InUse(5));
    EXPECT_FALSE(slot->IsDirty());

    slot->Set(SlotWords(1).w, oxGfxDoubleBufferedValue::kFront);
    slot->Set(SlotWords(2).w, oxGfxDoubleBufferedValue::kFront);  // twice in one frame
    EXPECT_TRUE(slot->IsDirty());
    EXPECT_EQ(slot->Peek(0)[0], 0u);  // the render side still reads the old value
    EXPECT_EQ(module.Publish(), 0u);
    // Word 6 is read to show that the commit carries more than the first word. It holds 2, the
    // later of the two writes.
    EXPECT_EQ(slot->Peek(0)[6], 2u);
    EXPECT_FALSE(slot->IsDirty());
    EXPECT_TRUE(slot->IsPending());
    // Nothing written: the next hand-shake commits nothing, the pending mark stays.
    slot->Set(SlotWords(3).w, 7);  // neither copy's selector: the front copy, unmarked
    module.Publish();
    EXPECT_EQ(slot->Peek(0)[0], 2u);
    EXPECT_TRUE(slot->IsPending());
    slot->ClearPending();
    EXPECT_FALSE(slot->IsPending());

    // Get(front) marks, Get(back) does not.
    slot->Get(oxGfxDoubleBufferedValue::kBack)[0] = 9;
    EXPECT_FALSE(slot->IsDirty());
    slot->Get(oxGfxDoubleBufferedValue::kFront)[0] = 4;
    EXPECT_TRUE(slot->IsDirty());
    module.Publish();
    EXPECT_EQ(slot->Peek(0)[0], 4u);

    EXPECT_EQ(module.DeleteClient(client), 0u);
    EXPECT_FALSE(module.InUse(5));
    // The pointer stays usable after the client is gone, because the slot belongs to the module's
    // table.
    EXPECT_EQ(slot->Peek(1)[0], 0u);  // reset when given back
    EXPECT_FALSE(slot->IsPending());
    EXPECT_EQ(module.DeleteClient(nullptr), 4u);
}

TEST_F(ValueSlotTest, IndicesBeyondTheTableWriteIntoTheNullSlot) {
    // 2048 is the first index past the table and 5000 lies far beyond it; both lead to the same
    // slot.
    for (uint32_t index : {2048u, 5000u}) {
        oxGfxSlotClient* client = module.NewClient(index);
        ASSERT_NE(client, nullptr);
        oxGfxDoubleBufferedValue* slot = client->Slot();
        EXPECT_EQ(slot, &oxGfxSlotModule::NullSlot());
        EXPECT_EQ(slot->index, 2048u);
        EXPECT_EQ(slot->owner, nullptr);
        slot->Set(SlotWords(8).w, oxGfxDoubleBufferedValue::kFront);
        EXPECT_EQ(slot->Peek(1)[0], 8u);
        EXPECT_FALSE(slot->IsDirty());
        module.Publish();
        EXPECT_EQ(slot->Peek(0)[0], 0u);  // never committed
        module.ReleaseSlot(slot);         // does nothing to the null slot
        // The 8 is still there, whereas a slot of the table would have been reset on release.
        EXPECT_EQ(slot->Peek(1)[0], 8u);
        module.DeleteClient(client);
    }
    for (uint32_t i = 0; i < module.Capacity(); ++i)
        ASSERT_FALSE(module.InUse(i)) << i;
}

TEST_F(ValueSlotTest, TableResizeAndUpdate) {
    oxGfxDoubleBuffer table;
    ASSERT_TRUE(table.Resize(40, true));
    EXPECT_EQ(table.Count(), 40u);
    EXPECT_TRUE(table.IsDirty(39));  // new marks are set
    EXPECT_EQ(table.Slot(39)->owner, &table);
    EXPECT_EQ(table.Slot(39)->GetKind(), oxGfxDoubleBufferedValue::kDefaultKind);
    EXPECT_EQ(table.Slot(39)->Size(), 56u);
    // The marks set by Resize must go first, or the check after Update would pass without Update
    // having marked anything.
    table.ClearAllDirty();
    // The first words go to the front copy and the second to the back, so the render side reads 6
    // until the commit brings 5.
    table.Update(3, SlotWords(5).w, SlotWords(6).w);
    EXPECT_TRUE(table.IsDirty(3));
    EXPECT_EQ(table.Slot(3)->Peek(0)[0], 6u);
    table.CommitDirty();
    EXPECT_EQ(table.Slot(3)->Peek(0)[0], 5u);
    // 56 bytes a slot plus one dirty bit a slot: 2240 + 5 = 2245 bytes.
    EXPECT_EQ(table.MemoryUse(), 40u * 56u + 40u / 8u);
    ASSERT_TRUE(table.Resize(10, true));  // the slots beyond go
    EXPECT_EQ(table.Count(), 10u);
    // Slot 9 is now the last one, and asking beyond it gives null.
    EXPECT_EQ(table.Slot(10), nullptr);
}

TEST(ValueSlotModuleTest, HandlesDrawTheLowestFreeSlotAndShareTheNullSlotWhenNoneIsLeft) {
    // Three slots for four handles, so that the last handle finds none free.
    oxGfxSlotModule module(3);
    ASSERT_EQ(module.Init(), 0u);
    oxGfxSlotClient* handles[4] = {};
    for (oxGfxSlotClient*& handle : handles) {
        handle = module.NewClient();
        ASSERT_NE(handle, nullptr);
    }
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(handles[i]->Slot(), module.Table().Slot(i)) << i;
        EXPECT_TRUE(module.InUse(i)) << i;
    }
    EXPECT_EQ(handles[3]->Slot(), &oxGfxSlotModule::NullSlot());
    // The handle on the shared slot gives nothing back; a freed slot is the next one drawn.
    EXPECT_EQ(module.DeleteClient(handles[3]), 0u);
    EXPECT_EQ(module.DeleteClient(handles[1]), 0u);
    EXPECT_FALSE(module.InUse(1));
    EXPECT_TRUE(module.InUse(0) && module.InUse(2));
    oxGfxSlotClient* again = module.NewClient();
    ASSERT_NE(again, nullptr);
    // Slots 0 and 2 are still taken, which makes 1 the lowest free slot.
    EXPECT_EQ(again->Slot(), module.Table().Slot(1));
    for (oxGfxSlotClient* handle : {handles[0], handles[2], again})
        EXPECT_EQ(module.DeleteClient(handle), 0u);
    EXPECT_FALSE(module.InUse(0) || module.InUse(1) || module.InUse(2));
}

TEST(ValueSlotModuleTest, CapacityZeroIsRefused) {
    oxGfxSlotModule empty(0);
    // A module without slots fails in Init; its constructor reports nothing.
    EXPECT_EQ(empty.Init(), 1u);
}

}  // namespace
