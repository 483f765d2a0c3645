// The cluster bank manager: which bank reads, parents and children, requests while unloading, and the
// limits of its bank array.
#include <list>

#include "game/resources/banks/finders.h"
#include "tests/game/resources/banks/bank_fixture.h"

namespace banktest {
namespace {

// A cluster of the world that asked for a bank.
class FakeOwner : public IBankOwner {
  public:
    // A null parentBank makes the owner's bank a root. clusterId must equal the id of the bank
    // requested for this owner, since FindClusterIndex compares bank ids with it.
    FakeOwner(uint64_t clusterId, CResourceBank* parentBank, float loadPriority = 1.0f)
        : id(clusterId), parent(parentBank), priority(loadPriority) {}
    CResourceBank* ParentBank() const override { return parent; }
    uint32_t StreamingState() const override { return 2; }
    // Each fake owner has a single cluster, so the index is 0 for its own bank and -1 for any
    // other id. That is why SetClusterBank can ignore its index.
    int32_t FindClusterIndex(uint64_t bankId) const override { return bankId == id ? 0 : -1; }
    // The tests read this pointer back: it names the bank right after the request and is null
    // again once the bank is unloaded.
    void SetClusterBank(int32_t, CResourceBank* b) override { bank = b; }
    void OnBankAttached() override { ++attached; }
    void OnBankDetached() override { ++detached; }
    void OnBankActivating(CResourceBank*) override {}
    void OnBankUnloading(CResourceBank*) override {}
    float LoadPriority() const override { return priority; }

    uint64_t id;
    CResourceBank* parent;
    float priority;
    CResourceBank* bank = nullptr;
    // Counted rather than flagged, so a second attach or detach of the same bank would fail the
    // checks for exactly 1.
    int attached = 0, detached = 0;
};

class ClusterBanks : public BankTest {
  protected:
    // A bank file of the id with one zone of id zoneId.
    void WriteBank(const std::string& name, uint64_t id, uint64_t zoneId = 0x100) {
        // The id written into the version record is the one the tests pass to RequestBankLoad. The
        // zone takes the file name as its name, and two banks loaded together need different zone
        // ids if a lookup is to tell them apart.
        BankFileBuilder file;
        WriteBankFile(name, file.Version(VersionRecord(kRequiredBuild, 1.019f, id))
                                .MainTree(MainTreeJson({{"Zone", {{zoneId, name}}}}))
                                .FileInfo({})
                                .Build());
    }
    // Gives null once no bank of that id is left, which the tests use to see that an unload is
    // complete.
    CResourceBank* Find(uint64_t id) { return g_ClusterBankManager.FindBankById(id); }
    // Owners outlive the banks, which the fixture's tear-down frees even after a failure.
    FakeOwner& Owner(uint64_t clusterId, CResourceBank* parentBank, float priority = 1.0f) {
        // Banks keep pointers to their owners, so an owner must not move when another is added. A
        // std::list guarantees that; a growing vector would not.
        return owners_.emplace_back(clusterId, parentBank, priority);
    }
    std::list<FakeOwner> owners_;
};

// Of two waiting banks the one of higher owner priority reads first; of equal ones, the earlier in the
// active array.
TEST_F(ClusterBanks, TheWaitingBankOfHighestPriorityReadsFirst) {
    // Equal priorities leave the choice to the request order, so a.bnk reads first. With 0.5
    // against 0.75 the later request overtakes it, and with 0.75 against 0.5 priority and order
    // agree.
    struct Case {
        float first, second;
        bool firstReads;
    } cases[] = {{1.0f, 1.0f, true}, {0.5f, 0.75f, false}, {0.75f, 0.5f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.second);
        WriteBank("a.bnk", 1);
        WriteBank("b.bnk", 2);
        // Each round adds two new owners and leaves the old ones in the list, while the bank ids 1
        // and 2 are used again. The round must therefore end with no active bank.
        FakeOwner &ownerA = Owner(1, nullptr, c.first), &ownerB = Owner(2, nullptr, c.second);
        ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("a.bnk", 1, &ownerA, false));
        ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("b.bnk", 2, &ownerB, false));
        // The owner gets its bank from the request itself, before any Update has run.
        EXPECT_EQ(ownerA.bank, Find(1));
        EXPECT_EQ(ownerA.attached, 1);
        // A single Update starts just one of the two banks, so this is the moment when the choice
        // shows. The bank chosen may be in kBankReading or any higher state, while the other must
        // still be waiting.
        g_ClusterBankManager.Update();
        CResourceBank* reading = c.firstReads ? Find(1) : Find(2);
        CResourceBank* waiting = c.firstReads ? Find(2) : Find(1);
        EXPECT_GE(reading->state, kBankReading);
        EXPECT_EQ(waiting->state, kBankWaiting);
        ASSERT_TRUE(RunUntil([&] { return Settled(); }));
        EXPECT_EQ(Find(1)->state, kBankLoaded);
        EXPECT_EQ(Find(2)->state, kBankLoaded);
        // Unloading is spread over frames, so the owner is checked only after the active count has
        // dropped to 0.
        g_ClusterBankManager.UnloadRootBanks();
        ASSERT_TRUE(RunUntil([&] { return g_ClusterBankManager.ActiveCount() == 0; }));
        EXPECT_EQ(ownerA.bank, nullptr);
        EXPECT_EQ(ownerA.detached, 1);
    }
}

// A cluster's bank finds what its parent holds; unloading the parent unloads the child first, and the
// parent stays in state 11 until the child is gone.
TEST_F(ClusterBanks, AParentWaitsUntilItsChildIsGone) {
    WriteBank("main.bnk", 1, 0x100);
    WriteBank("cluster.bnk", 2, 0x200);
    // The parent is loaded first because the owner of the child needs its pointer.
    ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("main.bnk", 1, nullptr, false));
    ASSERT_TRUE(RunUntil([&] { return Settled(); }));
    CResourceBank* parent = Find(1);
    FakeOwner& owner = Owner(2, parent);
    ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("cluster.bnk", 2, &owner, false));
    ASSERT_TRUE(RunUntil([&] { return Settled(); }));
    CResourceBank* child = Find(2);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->Parent(), parent);
    EXPECT_TRUE(g_ClusterBankManager.HasChildBank(parent));
    EXPECT_EQ(g_ClusterBankManager.FindRootBank(), parent);
    EXPECT_NE(FindZone(child, 0x100), nullptr);   // through the parent
    EXPECT_EQ(FindZone(parent, 0x200), nullptr);  // never through a child

    // Only the parent is named. The child is marked kUnloadByParent within this call, before the
    // next Update.
    g_ClusterBankManager.RequestBankUnload(1, kUnloadDirect);
    EXPECT_EQ(child->unloadMode, kUnloadByParent);
    // The child is watched through the pointer taken earlier, and the parent's state is checked
    // before every Update. A parent that began to unload even one frame too early would be caught
    // here.
    while (!child->IsFree()) {
        EXPECT_EQ(parent->state, kBankUnloadRequested);
        g_ClusterBankManager.Update();
    }
    ASSERT_TRUE(RunUntil([&] { return g_ClusterBankManager.ActiveCount() == 0; }));
    // The services log gives the whole order: the parent loads before the child, and both unload
    // steps of the child come before the first one of the parent.
    EXPECT_EQ(services_.calls,
              (std::vector<std::string>{"loaded main.bnk", "loaded cluster.bnk", "unloading cluster.bnk",
                                        "unloaded cluster.bnk", "unloading main.bnk", "unloaded main.bnk"}));
}

// The unload request only changes the state; the work would start in Update. A load request for
// the same id that comes before the next Update takes it back.
TEST_F(ClusterBanks, AnUnloadFollowedByALoadInTheSameFrameKeepsTheBank) {
    WriteBank("a.bnk", 1);
    ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("a.bnk", 1, nullptr, false));
    ASSERT_TRUE(RunUntil([&] { return Settled(); }));
    g_ClusterBankManager.RequestBankUnload(1, kUnloadDirect);
    EXPECT_EQ(Find(1)->state, kBankUnloadRequested);
    ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("a.bnk", 1, nullptr, false));
    // A few frames pass so that an unload still pending would show, either in the state or as an
    // "unloading" entry among the calls.
    for (int frame = 0; frame < 3; ++frame)
        g_ClusterBankManager.Update();
    EXPECT_EQ(Find(1)->state, kBankLoaded);
    EXPECT_EQ(services_.calls, std::vector<std::string>{"loaded a.bnk"});
}

// A stopped bank whose unload is cancelled stays stopped: it never passes for loaded.
TEST_F(ClusterBanks, ACancelledUnloadReturnsTheBankWhereItRested) {
    // No file of this name is written. The request is still accepted, and the failure shows later
    // as kBankStopped, which also counts as settled.
    ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("missing.bnk", 5, nullptr, false));
    ASSERT_TRUE(RunUntil([&] { return Settled(); }));
    EXPECT_EQ(Find(5)->state, kBankStopped);
    g_ClusterBankManager.RequestBankUnload(5, kUnloadDirect);
    ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("missing.bnk", 5, nullptr, false));
    EXPECT_EQ(Find(5)->state, kBankStopped);
}

TEST_F(ClusterBanks, ABankWaitingForUnloadsStartsOnlyOnceNothingUnloads) {
    WriteBank("a.bnk", 1);
    WriteBank("b.bnk", 2);
    WriteBank("c.bnk", 3);
    services_.running = true;  // loading goes on while banks unload only in a running game
    ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("a.bnk", 1, nullptr, false));
    // The bank must be loaded before the owner below is built, because Find(1) supplies its
    // parent.
    ASSERT_TRUE(RunUntil([&] { return Settled(); }));
    // A child keeps a unloading for a few frames.
    FakeOwner& owner = Owner(4, Find(1));
    WriteBank("d.bnk", 4);
    ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("d.bnk", 4, &owner, false));
    ASSERT_TRUE(RunUntil([&] { return Settled(); }));

    // The order matters: the unload of bank 1 is already pending when b and c are requested. The
    // last argument, true for b only, makes a bank wait for unloads. Neither has an owner and b
    // was requested first, so this flag is what lets c overtake it.
    g_ClusterBankManager.RequestBankUnload(1, kUnloadDirect);
    ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("b.bnk", 2, nullptr, true));
    ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("c.bnk", 3, nullptr, false));
    g_ClusterBankManager.Update();
    EXPECT_EQ(Find(2)->state, kBankWaiting);
    EXPECT_GE(Find(3)->state, kBankReading);
    ASSERT_TRUE(RunUntil([&] { return Settled(); }));
    // By the time all is settled bank 1 is gone, and b has started without a second request.
    EXPECT_EQ(Find(1), nullptr);
    EXPECT_EQ(Find(2)->state, kBankLoaded);
}

TEST_F(ClusterBanks, ARequestBeyondTheBankArrayIsRefusedAndReported) {
    // The limit is set before Init, so that the bank array is made with two places.
    g_GameConfig.System.MaxClusterBanks = 2;
    ASSERT_TRUE(g_ClusterBankManager.Init());
    EXPECT_TRUE(g_ClusterBankManager.RequestBankLoad("a.bnk", 1, nullptr, false));
    EXPECT_TRUE(g_ClusterBankManager.RequestBankLoad("b.bnk", 2, nullptr, false));
    // A repeated id finds its bank and takes no new place, so it succeeds although both places are
    // taken. Id 3 needs a third and is refused. No Update runs here, so the files need not exist.
    EXPECT_TRUE(g_ClusterBankManager.RequestBankLoad("a.bnk", 1, nullptr, false));  // the same bank
    EXPECT_FALSE(g_ClusterBankManager.RequestBankLoad("c.bnk", 3, nullptr, false));
    EXPECT_EQ(g_ClusterBankManager.ActiveCount(), 2);
    ASSERT_FALSE(bankLog_.texts.empty());
    EXPECT_EQ(bankLog_.texts.back(),
              "g_ClusterBankManager: cannot load c.bnk: all 2 banks are in use (MaxClusterBanks)\n");
}

TEST_F(ClusterBanks, NoBankLoadsWhileTheGameQuits) {
    // The refusal comes before a place is taken, hence the active count of 0.
    services_.quitting = true;
    EXPECT_FALSE(g_ClusterBankManager.RequestBankLoad("a.bnk", 1, nullptr, false));
    EXPECT_EQ(g_ClusterBankManager.ActiveCount(), 0);
}

TEST_F(ClusterBanks, TheLoadStateTellsOtherThreadsWhetherBanksRead) {
    WriteBank("a.bnk", 1);
    ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("a.bnk", 1, nullptr, false));
    g_ClusterBankManager.Update();
    // The value 2 below is expected for a bank in kBankReading, so the test stops here if one
    // Update led to another state.
    ASSERT_EQ(Find(1)->state, kBankReading);
    g_ClusterBankManager.PublishLoadState();
    EXPECT_EQ(g_ClusterBankManager.LoadState(), 2u);
    ASSERT_TRUE(RunUntil([&] { return Settled(); }));
    // The state is published again after the bank has settled, so that the second read reports the
    // new state.
    g_ClusterBankManager.PublishLoadState();
    EXPECT_EQ(g_ClusterBankManager.LoadState(), 0u);
}

}  // namespace
}  // namespace banktest
