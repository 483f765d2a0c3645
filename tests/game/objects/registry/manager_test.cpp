/*
 * Checks the manager's five client lists and the passes that run them. A recording client writes
 * each hook call into a shared log, RunPass empties the log and runs one pass, and a test compares
 * the log with the expected order. Changed sort keys and queued leaves wait for FlushPending, and
 * list-zero checks wait for pass 0, so tests look at the state on both sides of those points.
 * Counts of used pool nodes show whether joins and queue entries give their nodes back. The tests
 * at the top cover only the global slot table.
 */
#include "game/objects/registry/manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/game/objects/objects_fixture.h"

namespace zorva::test {
namespace {

using Calls = std::vector<std::string>;

// Notes every pass hook as "<name>.<hook>"; joins only the lists its permission mask allows.
class RecordingClient : public CManagerClient {
  public:
    RecordingClient(CManager& manager, const char* name, Calls& calls, float priority = 0.5f)
        : CManagerClient(&manager), name_(name), calls_(calls) {
        // With the default key a client in no list holds no pool node after this, so the node
        // counts below cover joins and queued changes alone.
        SetListSortKey(priority);
    }

    void PreUpdate() override { Note("pre"); }
    void EarlyUpdate() override { Note("early"); }
    void MidUpdate() override { Note("mid"); }
    void MidUpdatePaused() override { Note("midPaused"); }
    void Manage() override { Note("manage"); }
    void ManagePaused() override { Note("managePaused"); }
    void PostUpdate() override { Note("post"); }
    void OnPauseChanged(bool paused) override { Note(paused ? "paused" : "unpaused"); }
    // Bit k of the mask stands for list k: with 0x1E, k = 0 gives 0 and the join is refused, while
    // k = 3 gives 0x1E >> 3 = 3, whose low bit is 1.
    bool CanJoinList(uint32_t k) const override { return (allowed >> k & 1) != 0; }

    // Bits 0 to 4 are set, so by default a client may join all five lists.
    uint32_t allowed = 0x1F;
    std::function<void()> onHook;

  private:
    // The call is logged before onHook runs, and onHook runs inside the pass, which lets a test
    // read the manager's state at that moment.
    void Note(const char* hook) {
        calls_.push_back(std::string(name_) + "." + hook);
        if (onHook) onHook();
    }
    // Only the pointer is kept, so the name must outlive the client; the tests pass string
    // literals.
    const char* name_;
    Calls& calls_;
};

// The log and the manager belong to the fixture and the clients are locals of the test body, so a
// client ends before the log and manager it refers to.
class ManagerTest : public ObjectModelTest {
  protected:
    ManagerTest() : ObjectModelTest(64) {}

    // A switch rather than a table of member pointers, which gcc's sanitised builds misread.
    Calls RunPass(uint32_t k) {
        // Without this the result would also hold the calls of earlier passes. The log is returned
        // as a copy, which the next pass leaves alone.
        calls.clear();
        switch (k) {
            case 0:
                manager.UpdatePass0();
                break;
            case 1:
                manager.UpdatePass1();
                break;
            case 2:
                manager.UpdatePass2();
                break;
            case 3:
                manager.UpdatePass3();
                break;
            // Any k above 3 lands here, so callers must keep k within 0 to 4.
            default:
                manager.UpdatePass4();
                break;
        }
        return calls;
    }

    Calls calls;
    CManager manager{17, "g_EntityManager"};
};

TEST(ManagerTable, ManagersHoldTheirSlotForTheirLife) {
    EXPECT_EQ(g_ManagerTable[7], nullptr);
    {
        CManagerInterface manager(7, "g_FlashManager", true);
        EXPECT_EQ(g_ManagerTable[7], &manager);
        EXPECT_STREQ(manager.Name(), "g_FlashManager");
        EXPECT_EQ(manager.Id(), 7u);
        EXPECT_TRUE(manager.RunsWhilePaused());
        EXPECT_FALSE(manager.HasClientLists());
    }
    EXPECT_EQ(g_ManagerTable[7], nullptr);
    // An id equal to kManagerSlots gets no slot, and the loop makes sure the manager was not put
    // into some other entry either.
    CManagerInterface outside(kManagerSlots, "g_Outside");
    for (CManagerInterface* slot : g_ManagerTable)
        EXPECT_NE(slot, &outside);
}

// A manager made for a slot that is taken (a test's recording manager in a game manager's slot) holds it
// for its life and then gives it back, whichever of the two ends first.
TEST(ManagerTable, ASlotReturnsToTheManagerItsLaterHolderDisplaced) {
    CManagerInterface owner(7, "g_FlashManager");
    {
        CManagerInterface stand(7, "g_Stand");
        EXPECT_EQ(g_ManagerTable[7], &stand);
        {
            CManagerInterface second(7, "g_Second");
            EXPECT_EQ(g_ManagerTable[7], &second);
        }
        EXPECT_EQ(g_ManagerTable[7], &stand);
    }
    EXPECT_EQ(g_ManagerTable[7], &owner);
    // A displaced manager that ends while buried leaves the chain: the slot goes back past it.
    CManagerInterface* before = g_ManagerTable[8];
    auto holder = std::make_unique<CManagerInterface>(8, "g_Holder");
    {
        auto buried = std::make_unique<CManagerInterface>(8, "g_Buried");
        // A plain pointer, because this manager has to end after the one it displaced, at a point
        // the test picks.
        CManagerInterface* top = new CManagerInterface(8, "g_Top");
        // The slot must still show the top manager, but what that manager gives back has to
        // change: otherwise deleting it would put a pointer to the destroyed one into the table.
        buried.reset();
        EXPECT_EQ(g_ManagerTable[8], top);
        delete top;
        EXPECT_EQ(g_ManagerTable[8], holder.get());
    }
    holder.reset();
    // Compared with the holder read at the start, so the test does not depend on slot 8 being
    // empty.
    EXPECT_EQ(g_ManagerTable[8], before);
}

// Clients a and b share the key 0.5 and b joins later, so b runs first; 0.9 goes ahead of both and
// 0.1 behind them.
TEST_F(ManagerTest, ListsRunFromHighestPriorityAndNewcomersGoFirstAmongEquals) {
    RecordingClient a(manager, "a", calls), b(manager, "b", calls), high(manager, "high", calls, 0.9f),
        low(manager, "low", calls, 0.1f);
    for (RecordingClient* client : {&a, &b, &high, &low})
        ASSERT_TRUE(client->JoinList(3));
    EXPECT_FALSE(a.JoinList(3));  // already in it
    EXPECT_EQ(RunPass(3), (Calls{"high.manage", "b.manage", "a.manage", "low.manage"}));
    // The refused second join of a added no second entry.
    EXPECT_EQ(manager.ClientList(3).count, 4u);
    EXPECT_TRUE(RunPass(1).empty());
}

TEST_F(ManagerTest, PriorityChangesReSortEveryListOnlyAtTheFlush) {
    RecordingClient a(manager, "a", calls, 0.5f), b(manager, "b", calls, 0.4f);
    for (RecordingClient* client : {&a, &b}) {
        client->JoinList(1);
        client->JoinList(3);
    }
    b.SetListSortKey(0.8f);
    b.SetListSortKey(0.9f);  // queued twice: still unlinked and inserted once
    // The key of b is already 0.9 against 0.5 for a, yet both passes keep the old order: a running
    // pass does not apply the queue.
    EXPECT_EQ(RunPass(1), (Calls{"a.early", "b.early"}));
    EXPECT_EQ(RunPass(3), (Calls{"a.manage", "b.manage"}));

    manager.FlushPending();
    EXPECT_EQ(RunPass(1), (Calls{"b.early", "a.early"}));
    EXPECT_EQ(RunPass(3), (Calls{"b.manage", "a.manage"}));
    EXPECT_EQ(manager.ClientList(1).count, 2u);
    // The list's tail has to follow the re-sort too, as a is now last.
    EXPECT_EQ(manager.ClientList(1).tail->object, &a);
    EXPECT_EQ(PointerNodePool().Used(), 4u);  // the queue nodes went back
}

TEST_F(ManagerTest, AListsChangeMarkMovesWhenItGainsLosesOrReordersAClientAndOnlyThen) {
    RecordingClient a(manager, "a", calls, 0.5f), b(manager, "b", calls, 0.4f);
    uint64_t mark = manager.ClientListChanges(1);
    // Each call compares with the mark of the call before and then stores the new one, so it
    // reports only what happened in between. Leaving out a call would carry an earlier change into
    // the next check.
    const auto moved = [&] {
        const uint64_t now = manager.ClientListChanges(1);
        const bool changed = now != mark;
        mark = now;
        return changed;
    };
    a.JoinList(1);
    EXPECT_TRUE(moved()) << "joined";
    b.JoinList(3);
    RunPass(1);
    manager.FlushPending();
    EXPECT_FALSE(moved()) << "another list, a pass, an empty flush";
    b.JoinList(1);
    EXPECT_TRUE(moved()) << "joined";
    b.SetListSortKey(0.9f);
    EXPECT_FALSE(moved()) << "queued only";
    manager.FlushPending();
    EXPECT_TRUE(moved()) << "re-sorted";
    a.LeaveList(1);
    EXPECT_TRUE(moved()) << "left";
}

TEST_F(ManagerTest, PauseByteSwapsTheHooksOfPassesTwoAndThreeOnly) {
    RecordingClient a(manager, "a", calls);
    for (uint32_t k = 0; k < kClientLists; ++k)
        a.JoinList(k);
    struct Case {
        bool paused;
        Calls expected;
    };
    const Case cases[] = {
        {false, {"a.pre", "a.early", "a.mid", "a.manage", "a.post"}},
        {true, {"a.pre", "a.early", "a.midPaused", "a.managePaused", "a.post"}},
    };
    for (const Case& c : cases) {
        paused = c.paused;
        // RunPass empties the log each time, so the five results are gathered here in pass order.
        Calls all;
        for (uint32_t k = 0; k < kClientLists; ++k)
            for (const std::string& call : RunPass(k))
                all.push_back(call);
        EXPECT_EQ(all, c.expected) << "paused " << c.paused;
    }
}

TEST_F(ManagerTest, PassStateNamesThePassBeingRun) {
    RecordingClient a(manager, "a", calls);
    std::vector<uint32_t> states;
    // Read from within the hook, because the state is back at kIdle once the pass has ended.
    a.onHook = [&] { states.push_back(manager.PassState()); };
    for (uint32_t k = 0; k < kClientLists; ++k)
        a.JoinList(k);
    for (uint32_t k = 0; k < kClientLists; ++k)
        RunPass(k);
    EXPECT_EQ(states, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(manager.PassState(), CManager::kIdle);
}

TEST_F(ManagerTest, ListZeroChecksRunAtTheStartOfPassZero) {
    RecordingClient stays(manager, "stays", calls), loses(manager, "loses", calls),
        joins(manager, "joins", calls);
    stays.JoinList(0);
    loses.JoinList(0);
    // Only bit 0 is cleared. The client stays in list 0 until a check compares its membership with
    // the mask.
    loses.allowed = 0x1E;  // lost its list-0 permission meanwhile
    for (RecordingClient* client : {&stays, &loses, &joins})
        manager.QueueListZeroCheck(*client);
    EXPECT_TRUE(loses.IsInList(0));
    // The checks come before the hooks: loses is taken out without a last call, and joins already
    // runs in this pass, ahead of stays because it is the newcomer at an equal key.
    EXPECT_EQ(RunPass(0), (Calls{"joins.pre", "stays.pre"}));
    EXPECT_FALSE(loses.IsInList(0));
    EXPECT_EQ(loses.listNodes[0], nullptr);
    EXPECT_TRUE(joins.IsInList(0));
}

TEST_F(ManagerTest, FlushAppliesQueuedListThreeLeavesInOrder) {
    RecordingClient a(manager, "a", calls), b(manager, "b", calls);
    a.JoinList(3);
    manager.QueueLeaveListThree(a);
    manager.QueueLeaveListThree(b);  // never joined: nothing happens to it
    EXPECT_EQ(RunPass(3), (Calls{"a.manage"}));
    manager.FlushPending();
    EXPECT_FALSE(a.IsInList(3));
    EXPECT_TRUE(RunPass(3).empty());
    // The node of the join and those of both queued leaves are back, including the one for the
    // client that never joined.
    EXPECT_EQ(PointerNodePool().Used(), 0u);
}

TEST_F(ManagerTest, EngineFlushSlotsRunThePendingChanges) {
    const std::function<void()> flushes[] = {
        [&] { manager.Flush(); },
        [&] { manager.OnEngineQuit(); },
        [&] { manager.OnBankUnloaded(nullptr); },
    };
    RecordingClient a(manager, "a", calls);
    // The client joins again in each round, so every entry point has to carry out a leave of its
    // own.
    for (const auto& flush : flushes) {
        a.JoinList(3);
        manager.QueueLeaveListThree(a);
        flush();
        EXPECT_FALSE(a.IsInList(3));
    }
}

TEST_F(ManagerTest, PauseNoticeGoesToTheClientsOfListThree) {
    RecordingClient inThree(manager, "three", calls), inTwo(manager, "two", calls);
    inThree.JoinList(3);
    inTwo.JoinList(2);
    manager.OnPauseChanged(true);
    manager.OnPauseChanged(false);
    // The log is not emptied between the two notices, and no pass is needed to deliver them.
    EXPECT_EQ(calls, (Calls{"three.paused", "three.unpaused"}));
}

TEST_F(ManagerTest, CollectsTheListThreeClientsAFilterAccepts) {
    RecordingClient a(manager, "a", calls, 0.9f), b(manager, "b", calls, 0.5f), c(manager, "c", calls, 0.1f);
    for (RecordingClient* client : {&a, &b, &c})
        client->JoinList(3);
    struct NotB : CClientFilter {
        const CManagerClient* b;
        bool Test(CManagerClient& client) override { return &client != b; }
    } filter;
    filter.b = &b;
    PooledList out;
    manager.CollectListThreeClients(filter, out);
    // The result keeps the run order: a with 0.9 at the head, c with 0.1 at the tail.
    ASSERT_EQ(out.count, 2u);
    EXPECT_EQ(out.head->object, &a);
    EXPECT_EQ(out.tail->object, &c);
    out.Clear();
}

// Clients leave their manager's lists and queues when they go; the manager gives back what is left.
TEST_F(ManagerTest, NodesGoBackToThePoolWhenClientsOrManagersGo) {
    {
        RecordingClient a(manager, "a", calls);
        a.JoinList(1);
        a.JoinList(3);
        a.SetListSortKey(0.7f);
        manager.QueueLeaveListThree(a);
        // The two joins hold two nodes, and the queued re-sort and leave hold the other three.
        EXPECT_EQ(PointerNodePool().Used(), 5u);
    }
    EXPECT_EQ(PointerNodePool().Used(), 0u);
    EXPECT_EQ(manager.ClientList(3).count, 0u);
    manager.FlushPending();  // the forgotten client is not touched

    // Held in an optional so that the manager can end before its client does.
    std::optional<CManager> other;
    other.emplace(40, "g_DebugPrint3DManager");
    RecordingClient c(*other, "c", calls);
    c.JoinList(4);
    other->QueueListZeroCheck(c);
    EXPECT_EQ(PointerNodePool().Used(), 2u);
    other.reset();
    EXPECT_EQ(PointerNodePool().Used(), 0u);
    EXPECT_EQ(c.listNodes[4], nullptr);
    // The client has outlived its manager, so the link is cut before the client's destructor would
    // use it to leave lists and queues.
    c.SetManager(nullptr);
}

class ExhaustedPoolTest : public ObjectModelTest {
  protected:
    // Two nodes in all: the joins of a to lists 1 and 3 use them up.
    ExhaustedPoolTest() : ObjectModelTest(2) {}
    CManager manager{18, "g_ActorManager"};
    Calls calls;
};

TEST_F(ExhaustedPoolTest, AJoinWithoutANodeFailsWithTheListBitClearAndAnError) {
    RecordingClient a(manager, "a", calls), b(manager, "b", calls);
    ASSERT_TRUE(a.JoinList(1));
    ASSERT_TRUE(a.JoinList(3));
    EXPECT_FALSE(b.JoinList(3));
    EXPECT_FALSE(b.IsInList(3));
    EXPECT_EQ(b.listNodes[3], nullptr);
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_NE(sink.texts[0].find("g_ActorManager"), std::string::npos);

    manager.QueueLeaveListThree(a);  // no node for the queue either: skipped
    manager.FlushPending();
    // The leave was dropped, not put off, so the flush had nothing to apply.
    EXPECT_TRUE(a.IsInList(3));

    // Leaving list 1 frees the one node that the next join of b needs.
    EXPECT_TRUE(a.LeaveList(1));
    EXPECT_TRUE(b.JoinList(3));  // a node came back
    EXPECT_EQ(manager.ClientList(3).count, 2u);
}

}  // namespace
}  // namespace zorva::test
