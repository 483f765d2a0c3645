/*
 * Exercises the progress state through its public calls and checks the result in three places: the
 * fields of g_ProgressState, the chunks in the streams, and the calls recorded by the fake world.
 * State, configuration and both streams are global, so each test runs Progress::Init before it
 * acts and the fixture clears up afterwards. Counting and tips change the state and store it at
 * once, while a requested checkpoint waits for Progress::Update. Committing adds the checkpoint,
 * the counters since it and the banks to the save stream, which then matches the checkpoint
 * stream. Reading takes the same chunks back into the state.
 */
#include "game/core/progress/progress_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/game/core/progress/progress_fixture.h"

namespace {

using zorva::test::Bytes;
using zorva::test::ChildTags;
using zorva::test::FakeCheckpoint;
using zorva::test::FakeSlot;
using zorva::test::FakeWorld;
using zorva::test::ProgressTest;

using Checkpoint = ICheckpoint;

std::string RootTags(const CChunkWriter& stream) {
    return ChildTags(stream, stream.Root());
}

// The payload of a chunk of the stream's root.
CChunkReader RootChunk(const CChunkWriter& stream, uint32_t tag, uint8_t version) {
    // Both tag and version must match. A missing chunk is recorded as a failure but yields an
    // empty reader, so the test goes on without following a null pointer.
    const uint32_t* chunk = stream.FindTaggedChunk(nullptr, tag, stream.Root(), version);
    EXPECT_NE(chunk, nullptr);
    return chunk ? ChunkPayload(chunk) : CChunkReader{};
}

// ---- Counters ---------------------------------------------------------------------------------------------

TEST_F(ProgressTest, StatisticsCountTotalsAndSubItems) {
    FakeWorld world;
    ASSERT_TRUE(Progress::Init());
    Progress::CountStatistic({5, 3}, true);
    Progress::CountStatistic({5, 3}, false);
    const CProgressState& s = g_ProgressState;
    EXPECT_EQ(s.statistics[5], 2);
    EXPECT_EQ(s.statisticsSinceCheckpoint[5], 2);
    // The total counts both calls, while the mask only notes which sub-items occurred: sub-item 3
    // twice still leaves the single bit 8.
    EXPECT_EQ(s.statisticMasks[5], 1u << 3);
    EXPECT_EQ(s.statisticMasksSinceCheckpoint[5], 1u << 3);
    EXPECT_TRUE(Progress::HasStatistic({5, 3}));
    EXPECT_FALSE(Progress::HasStatistic({5, 4}));
    // With -1 no particular sub-item is asked for, only the statistic as a whole: 5 has been
    // counted, 6 has not.
    EXPECT_TRUE(Progress::HasStatistic({5, -1}));
    EXPECT_FALSE(Progress::HasStatistic({6, -1}));
    EXPECT_EQ(world.calls, (std::vector<std::string>{"counted 1", "counted 0"}));

    // A count without a sub-item sets no bit; the state is stored in both streams.
    Progress::CountStatistic({7, -1}, false);
    EXPECT_EQ(s.statisticMasks[7], 0u);
    CChunkReader sta = RootChunk(g_CheckpointStream, Progress::kStateTag, 5);
    // Four words come before the statistics: two times, the statistic count and the tip count. No
    // tip has been added, so statistic 7 lies 4 + 7 = 11 words into the payload.
    ASSERT_TRUE(sta.Skip(4 + 7));
    uint32_t saved = 0;
    sta.ReadWord(saved);
    EXPECT_EQ(saved, 1u);
}

TEST_F(ProgressTest, CountersStopAtTheLargestInt) {
    // No world is installed in this test; the counters have to work without one.
    ASSERT_TRUE(Progress::Init());
    CProgressState& s = g_ProgressState;
    s.statistics[2] = CProgressState::kCounterMax;
    // One below the limit, so the first count reaches it and the second must leave it there. A
    // plain increment would overflow a signed int.
    s.statisticsSinceCheckpoint[2] = CProgressState::kCounterMax - 1;
    s.events[4] = CProgressState::kCounterMax;
    Progress::CountStatistic({2, 0}, false);
    Progress::CountStatistic({2, 0}, false);
    Progress::CountEvent(4);
    EXPECT_EQ(s.statistics[2], 0x7FFFFFFF);
    EXPECT_EQ(s.statisticsSinceCheckpoint[2], 0x7FFFFFFF);
    EXPECT_EQ(s.events[4], 0x7FFFFFFF);
    // Each counter stops by itself: the total is stuck at its limit while the count since the
    // checkpoint still goes from 0 to 1.
    EXPECT_EQ(s.eventsSinceCheckpoint[4], 1);
}

TEST_F(ProgressTest, RootsOneToSixtyTwoCanBurn) {
    FakeWorld world;
    world.miniMap = true;
    ASSERT_TRUE(Progress::Init());
    // The nearest numbers outside the range on both sides. 0 and 63 would fit a 64-bit mask and
    // are still refused; -1 and 64 would not even be valid shifts.
    for (int32_t root : {0, 63, -1, 64})
        Progress::MarkRootBurned(root);
    EXPECT_EQ(g_ProgressState.burnedRoots, 0u);
    // A refused root must not refresh the mini map either, although the world reports it as shown.
    EXPECT_TRUE(world.calls.empty());
    Progress::MarkRootBurned(1);
    Progress::MarkRootBurned(62);
    EXPECT_EQ(g_ProgressState.burnedRoots, (uint64_t{1} << 1) | (uint64_t{1} << 62));
    EXPECT_EQ(world.calls, (std::vector<std::string>{"roots 1", "roots 62"}));
}

TEST_F(ProgressTest, SeenTipsStaySortedAndKeepDuplicatesUpToTheCapacity) {
    g_GameConfig.Flash.MaxUniqueTips = 4;
    ASSERT_TRUE(Progress::Init());
    // The first four ids fill the table as 7, 7, 0x100000001, 0x200000000. The fifth, 3, would
    // sort to the front but is dropped instead of pushing another out. The two large ids have low
    // words 1 and 0, so comparing only 32 bits would put them in the wrong order.
    for (uint64_t id : {0x200000000ull, 7ull, 0x100000001ull, 7ull, 3ull})
        Progress::AddSeenTip(id);
    const CProgressState& s = g_ProgressState;
    ASSERT_EQ(s.tipCount, 4);
    EXPECT_EQ(std::vector<uint64_t>(s.tips, s.tips + 4),
              (std::vector<uint64_t>{7, 7, 0x100000001ull, 0x200000000ull}));
}

TEST_F(ProgressTest, NothingIsWrittenWhileASaveStreamIsRead) {
    ASSERT_TRUE(Progress::Init());
    std::vector<uint8_t> before = Bytes(g_SaveStream);
    // An entered chunk marks the stream as being read. Until it is left, counting and adding tips
    // change the state in memory but must not rewrite the bytes under the reader.
    ASSERT_TRUE(g_SaveStream.EnterChunk(Progress::kStateTag, 5));
    Progress::CountStatistic({1, 1}, false);
    Progress::AddSeenTip(9);
    g_SaveStream.LeaveChunk();
    EXPECT_EQ(g_ProgressState.statistics[1], 1);
    EXPECT_EQ(g_ProgressState.tipCount, 1);
    EXPECT_EQ(Bytes(g_SaveStream), before);
    // The next change stores the whole state, so the statistic and the tip held back above reach
    // the stream together with this event.
    Progress::CountEvent(0);  // reading is over
    EXPECT_NE(Bytes(g_SaveStream), before);
}

// ---- The state's chunks -------------------------------------------------------------------------------

TEST_F(ProgressTest, StateChunksHoldTheirFieldsInOrder) {
    FakeWorld world;
    FakeSlot slots[8] = {FakeSlot(1), FakeSlot(2), FakeSlot(3), FakeSlot(4),
                         FakeSlot(5), FakeSlot(6), FakeSlot(7), FakeSlot(8)};
    for (FakeSlot& slot : slots)
        world.slots.push_back(&slot);
    ASSERT_TRUE(Progress::Init());
    CProgressState& s = g_ProgressState;
    // Assigning fields does not touch the streams; the values below get there with the store made
    // by AddSeenTip.
    s.playTime = 12.5f;
    s.timeSinceCheckpoint = 2.0f;
    s.spectrometerLevel = 0.25f;
    s.burnedRoots = 0x8000000000000002ull;
    s.inventoryFlag = true;
    s.slotFlags[2] = true;
    s.heroValues[3] = 44;
    s.heroByte = 0x7F;
    s.heroWord = 55;
    s.lastValue = 66;
    Progress::AddSeenTip(0x1111111122222222ull);  // stores

    const CChunkWriter& stream = g_SaveStream;
    EXPECT_EQ(RootTags(stream), "STA ROO IVG HRO");
    const uint32_t* sta = stream.FindTaggedChunk(nullptr, Progress::kStateTag, stream.Root(), 5);
    ASSERT_NE(sta, nullptr);
    // Without tips the payload has 116 words: 4 in front, three arrays of 37 (statistics, their
    // masks, events) and the last value, so 4 + 111 + 1. The one tip adds 2.
    EXPECT_EQ(ChunkLengthOf(sta), 116u + 2u);
    EXPECT_EQ(sta[2], 0x41480000u);  // 12.5
    EXPECT_EQ(sta[3], 0x40000000u);  // 2.0
    // The number of statistics is stored too, so a reader can tell whether the arrays fit its own.
    EXPECT_EQ(sta[4], 37u);
    EXPECT_EQ(sta[5], 1u);
    // A 64-bit tip takes two words, the low one first.
    EXPECT_EQ(sta[6], 0x22222222u);
    EXPECT_EQ(sta[7], 0x11111111u);
    // The last of the 118 payload words has index 117, behind the 2 header words.
    EXPECT_EQ(sta[2 + 117], 66u);

    CChunkReader roo = RootChunk(stream, Progress::kRootsTag, 2);
    EXPECT_EQ(roo.Remaining(), 3u);
    // Elements of a braced list are evaluated from left to right, so the three reads take
    // consecutive words: 0.25 as a float, then the low and high halves of the root mask. Function
    // arguments would give no such order.
    EXPECT_EQ((std::vector<uint32_t>{*roo.Words(1), *roo.Words(1), *roo.Words(1)}),
              (std::vector<uint32_t>{0x3E800000u, 2u, 0x80000000u}));

    CChunkReader ivg = RootChunk(stream, Progress::kInventoryTag, 2);
    // 5 flag words and 8 slots of 120 words make 5 + 960 = 965.
    ASSERT_EQ(ivg.Remaining(), 965u);
    const uint32_t* flags = ivg.Words(5);
    // The inventory flag comes first and the four slot flags follow, so slotFlags[2] is found at
    // index 3.
    EXPECT_EQ((std::vector<uint32_t>(flags, flags + 5)), (std::vector<uint32_t>{1, 0, 0, 1, 0}));
    for (uint32_t object = 0; object < 8; ++object) {
        const uint32_t* state = ivg.Words(120);
        EXPECT_EQ(state[0], 0x01010101u * (object + 1)) << object;
    }

    CChunkReader hro = RootChunk(stream, Progress::kHeroTag, 2);
    ASSERT_EQ(hro.Remaining(), 6u);
    const uint32_t* hero = hro.Words(6);
    // Four hero values, then the byte widened to a word, then the hero word.
    EXPECT_EQ((std::vector<uint32_t>(hero, hero + 6)), (std::vector<uint32_t>{0, 0, 0, 44, 0x7F, 55}));
}

TEST_F(ProgressTest, ReadStateRestoresWhatWriteStateWrote) {
    FakeWorld world;
    FakeSlot slot(9);
    // Only slot 0 exists; the world answers null for the others, and both writing and reading have
    // to pass over them.
    world.slots.push_back(&slot);
    ASSERT_TRUE(Progress::Init());
    CProgressState& s = g_ProgressState;
    s.playTime = 100.0f;
    s.heroValues[0] = 5;
    s.heroByte = 3;
    s.burnedRoots = 6;
    Progress::CountStatistic({3, 2}, false);
    // 36 is the last index of the 37 events, so this also covers the end of the array.
    Progress::CountEvent(36);
    Progress::AddSeenTip(77);
    CChunkWriter saved;
    // A separate stream keeps the saved state apart from the global ones, which Progress stores
    // into by itself.
    ASSERT_TRUE(saved.Create(16384));
    Progress::WriteState(saved);

    Progress::NewGame();
    ASSERT_EQ(s.statistics[3], 0);
    ASSERT_EQ(slot.resets, 2);  // Init's new game and this one
    // A third value, unlike the saved 3 and the expected 0, shows that reading clears the byte
    // instead of loading it or leaving it alone.
    s.heroByte = 8;
    Progress::ReadState(saved);
    // Each chunk entered while reading has been left again; an unfinished read would hold back
    // later stores.
    EXPECT_EQ(saved.ReadCount(), 0);

    EXPECT_EQ(s.playTime, 100.0f);
    EXPECT_EQ(s.statistics[3], 1);
    EXPECT_EQ(s.statisticMasks[3], 1u << 2);
    EXPECT_EQ(s.events[36], 1);
    ASSERT_EQ(s.tipCount, 1);
    EXPECT_EQ(s.tips[0], 77u);
    EXPECT_EQ(s.burnedRoots, 6u);
    EXPECT_EQ(s.heroValues[0], 5u);
    EXPECT_EQ(s.heroByte, 0);  // never restored
    EXPECT_EQ(slot.loaded, 9);
}

TEST_F(ProgressTest, StateReadingKeepsToWhatTheChunkHolds) {
    g_GameConfig.Flash.MaxUniqueTips = 2;
    ASSERT_TRUE(Progress::Init());
    CProgressState& s = g_ProgressState;
    CChunkWriter& stream = g_SaveStream;

    // Three tips where the table holds two, then arrays of a version with another statistic count.
    stream.Clear();
    stream.BeginChunk(Progress::kStateTag, 5, true);
    stream.WriteFloat(1.0f);
    stream.WriteFloat(2.0f);
    // One less than the 37 statistics of this state, so the arrays count as foreign and are not
    // read.
    stream.WriteInt(36);
    stream.WriteInt(3);
    for (uint64_t tip : {5ull, 6ull, 7ull})
        stream.WriteU64(tip);
    // Lies behind all three tips. The tip that finds no room must still be passed over, or its
    // words would be taken for lastValue.
    stream.WriteWord(0xAB);
    stream.EndChunk();
    s.statistics[0] = 9;
    s.lastValue = 1;
    Progress::ReadState(stream);
    EXPECT_EQ(s.playTime, 1.0f);
    EXPECT_EQ(s.tipCount, 2);
    EXPECT_EQ(s.tips[1], 6u);
    EXPECT_EQ(s.statistics[0], 9);  // arrays only with 37 statistics
    EXPECT_EQ(s.lastValue, 0xABu);

    // Only an older version: the arrays are cleared, the rest is kept.
    stream.Clear();
    stream.BeginChunk(Progress::kStateTag, 4, true);
    stream.WriteFloat(50.0f);
    stream.EndChunk();
    Progress::ReadState(stream);
    EXPECT_EQ(s.statistics[0], 0);
    // The version 4 chunk is not accepted as the state, so its 50.0 is never taken and the time
    // from the read before stays.
    EXPECT_EQ(s.playTime, 1.0f);
}

TEST_F(ProgressTest, TheSpectrometerOverrideHoldsForNewGamesAndRestores) {
    g_GameConfig.Cheat.SpectroMeterOverride = 0.5f;
    ASSERT_TRUE(Progress::Init());
    EXPECT_EQ(g_ProgressState.spectrometerLevel, 0.5f);
    // The stored level and the override differ, and the 0.1 set after storing differs from both,
    // so each expected value can have only one source.
    g_ProgressState.spectrometerLevel = 0.9f;
    Progress::Store();
    g_ProgressState.spectrometerLevel = 0.1f;
    Progress::ReadState(g_SaveStream);
    EXPECT_EQ(g_ProgressState.spectrometerLevel, 0.5f);

    // Zero means no override. The 0.9 that now comes back shows that the stream kept the real
    // level all along and the override was applied on reading.
    g_GameConfig.Cheat.SpectroMeterOverride = 0.0f;
    Progress::ReadState(g_SaveStream);
    EXPECT_EQ(g_ProgressState.spectrometerLevel, 0.9f);
    Progress::NewGame();
    EXPECT_EQ(g_ProgressState.spectrometerLevel, 0.0f);
}

// ---- Checkpoints ------------------------------------------------------------------------------------------

// Two chapters of play and the front end; the first chapter's checkpoints, counted or not.
class CheckpointTest : public ProgressTest {
  protected:
    CheckpointTest() {
        chapter1.Adopt(counted).Adopt(hidden).Adopt(shown).Adopt(skipped);
        world.tops = {&menu, &chapter1, &chapter2};
        // Holds the nested checkpoints too, since name and id lookups search this list. chapter2
        // stands last because a later test removes it with pop_back.
        world.all = {&menu, &chapter1, &counted, &hidden, &shown, &skipped, &chapter2};
        world.defaultStart = &chapter1;
    }

    FakeWorld world;
    // On a top-level checkpoint this flag marks the front end.
    FakeCheckpoint menu{1, "MainMenu", Checkpoint::kUncountedB};
    FakeCheckpoint chapter1{10, "Chapter1"};
    FakeCheckpoint counted{11, "C1a"};
    FakeCheckpoint hidden{12, "C1b", Checkpoint::kUncountedA};
    FakeCheckpoint shown{13, "C1c", Checkpoint::kUncountedA | Checkpoint::kCounted};
    FakeCheckpoint skipped{14, "C1d", Checkpoint::kUncountedB};
    FakeCheckpoint chapter2{20, "Chapter2"};
};

TEST_F(CheckpointTest, CheckpointsBelowTheTopLevelAreCounted) {
    shown.reached = true;
    hidden.reached = true;
    ASSERT_TRUE(Progress::Init());
    // Of chapter1's four children, counted has no flag and shown has kCounted, which outweighs
    // kUncountedA; the other two drop out. hidden is reached but not counted, so only shown adds
    // to the reached number.
    EXPECT_EQ(g_ProgressState.checkpointCount, 2);
    EXPECT_EQ(g_ProgressState.checkpointsReached, 1);
}

TEST_F(CheckpointTest, ARequestIsReachedCommittedAndAnnouncedByTheNextUpdate) {
    ASSERT_TRUE(Progress::Init());
    Progress::RequestCheckpoint(&counted, false, false);
    EXPECT_TRUE(g_ProgressState.requestPending);
    // The request only leaves a note in the state; the current checkpoint changes in Update.
    EXPECT_EQ(Progress::CurrentCheckpoint(), nullptr);
    Progress::Update();
    EXPECT_EQ(Progress::CurrentCheckpoint(), &chapter1);  // the request's top-level owner
    EXPECT_TRUE(chapter1.active);
    EXPECT_EQ(world.calls, (std::vector<std::string>{"checkpoint 0"}));  // no chapter left: no transition
    EXPECT_EQ(RootTags(g_SaveStream), "CHP MSC STA ROO IVG HRO");
    EXPECT_EQ(Bytes(g_CheckpointStream), Bytes(g_SaveStream));

    // The next chapter with both flags: the time is reported to the chapter left.
    world.calls.clear();
    // Adds to the total play time and to the time since the checkpoint. Leaving chapter1 hands the
    // second to that chapter and sets it to zero, while the total keeps its 3 seconds.
    Progress::AddPlayTime(3.0f);
    Progress::RequestCheckpoint(&chapter2, true, true);
    Progress::Update();
    EXPECT_EQ(Progress::CurrentCheckpoint(), &chapter2);
    EXPECT_FALSE(chapter1.active);
    EXPECT_TRUE(chapter1.reached);
    EXPECT_EQ(chapter1.time, 3.0f);
    EXPECT_EQ(g_ProgressState.timeSinceCheckpoint, 0.0f);
    EXPECT_EQ(g_ProgressState.playTime, 3.0f);
    EXPECT_EQ(world.calls, (std::vector<std::string>{"checkpoint 0", "transition 1"}));
    // The flags belong to one request and are cleared with it, so they cannot carry over into the
    // next.
    EXPECT_FALSE(g_ProgressState.requestFlagA);
    EXPECT_FALSE(g_ProgressState.requestFlagB);
    CChunkReader chp = RootChunk(g_SaveStream, Progress::kCheckpointTag, 3);
    uint64_t id = 0;
    // The chunk's payload begins with the id of the checkpoint, here chapter2's 20.
    EXPECT_TRUE(chp.ReadU64(id));
    EXPECT_EQ(id, 20u);

    // Back to the front end: a chapter without the front-end flag is left for one with it.
    world.calls.clear();
    Progress::RequestCheckpoint(&menu, true, false);
    Progress::Update();
    EXPECT_EQ(world.calls, (std::vector<std::string>{"checkpoint 0"}));
}

TEST_F(CheckpointTest, RequestsNeedAHeroThatAcceptsThemAndAnotherChapter) {
    ASSERT_TRUE(Progress::Init());
    // The conditions fail one at a time, with the earlier one restored first, so each refusal has
    // a single cause.
    world.hero = false;
    Progress::RequestCheckpoint(&chapter1, false, false);
    EXPECT_FALSE(g_ProgressState.requestPending);
    world.hero = true;
    world.heroAccepts = false;
    Progress::RequestCheckpoint(&chapter1, false, false);
    EXPECT_FALSE(g_ProgressState.requestPending);
    world.heroAccepts = true;
    // Reaches the chapter at once, without a request or an Update.
    Progress::ReachCheckpoint(&chapter1, false, false);
    // The comparison is made with the top-level owner: shown belongs to chapter1, which is already
    // current.
    Progress::RequestCheckpoint(&shown, false, false);  // chapter 1 already
    EXPECT_FALSE(g_ProgressState.requestPending);
}

TEST_F(CheckpointTest, ACheckpointThatDoesNotCommitLeavesTheStreamsAlone) {
    chapter2.flags = Checkpoint::kNoCommit;
    ASSERT_TRUE(Progress::Init());
    std::vector<uint8_t> before = Bytes(g_CheckpointStream);
    Progress::RequestCheckpoint(&chapter2, false, false);
    Progress::Update();
    EXPECT_EQ(Progress::CurrentCheckpoint(), &chapter2);
    EXPECT_EQ(Bytes(g_CheckpointStream), before);
    // Init stores only the state's own chunks; the checkpoint chunk comes with a commit, which
    // this flag prevents even though chapter2 became current.
    EXPECT_EQ(g_SaveStream.FindChunk(nullptr, Progress::kCheckpointTag, g_SaveStream.Root()), nullptr);
}

TEST_F(CheckpointTest, TheKeptCheckpointFollowsItsRule) {
    struct Case {
        uint32_t flags;
        bool restarting;
        bool keptBefore;
        bool kept;  // the reached checkpoint becomes the kept one
    };
    // With kNoCommit the reached checkpoint is kept only if none was kept before: menu stays in
    // the second case, chapter2 moves in for the third. kUncountedA stands in the way only while
    // restarting, as the last two cases show.
    const Case cases[] = {
        {0, false, true, true},
        {Checkpoint::kNoCommit, false, true, false},
        {Checkpoint::kNoCommit, false, false, true},
        {Checkpoint::kUncountedA, true, true, false},
        {Checkpoint::kUncountedA, false, true, true},
    };
    ASSERT_TRUE(Progress::Init());
    for (const Case& c : cases) {
        world.AssignHandle(g_ProgressState.keptCheckpoint, c.keptBefore ? &menu : nullptr);
        // Cleared because the state lives on through the loop; otherwise chapter2 would still be
        // current from the case before.
        world.AssignHandle(g_ProgressState.currentCheckpoint, nullptr);
        chapter2.flags = c.flags;
        Progress::ReachCheckpoint(&chapter2, c.restarting, false);
        ICheckpoint* expected = c.kept ? &chapter2 : (c.keptBefore ? &menu : nullptr);
        EXPECT_EQ(Progress::KeptCheckpoint(), expected) << c.flags << " " << c.restarting;
    }
}

TEST_F(CheckpointTest, CommitWritesTheBanksInStatesNineToElevenAndCopiesTheStream) {
    // States 8 and 12 lie just outside the saved range on either side.
    world.banks = {{FakeWorld::Bank(1), 0xA1, 8},
                   {FakeWorld::Bank(2), 0xA2, 9},
                   {FakeWorld::Bank(3), 0xA3, 10},
                   {FakeWorld::Bank(4), 0xA4, 11},
                   {FakeWorld::Bank(5), 0xA5, 12}};
    ASSERT_TRUE(Progress::Init());
    Progress::ReachCheckpoint(&chapter1, false, false);
    Progress::Commit();
    Progress::Commit();  // again: every chunk replaced, the banks by their ids

    const CChunkWriter& stream = g_SaveStream;
    EXPECT_EQ(RootTags(stream), "CHP MSC STA ROO IVG HRO BNK BNK BNK");
    std::vector<uint64_t> ids;
    // The next search starts right behind the chunk just found, 2 header words plus its length
    // further on. Starting at the chunk itself would find it again.
    for (const uint32_t* bank = stream.FindTaggedChunk(nullptr, Progress::kBankTag, stream.Root(), 1); bank;
         bank =
             stream.FindTaggedChunk(bank + 2 + ChunkLengthOf(bank), Progress::kBankTag, stream.Root(), 1)) {
        EXPECT_EQ(ChildTags(stream, bank), "BNH END");
        uint64_t id = 0;
        // The bank's first child, BNH, starts right after the bank's 2 header words, and its
        // payload begins with the bank id.
        ChunkPayload(bank + 2).ReadU64(id);
        ids.push_back(id);
    }
    EXPECT_EQ(ids, (std::vector<uint64_t>{0xA2, 0xA3, 0xA4}));
    CChunkReader msc = RootChunk(stream, Progress::kSinceCheckpointTag, 2);
    // The statistic count and three arrays of 37 words: 1 + 111 = 112.
    EXPECT_EQ(msc.Remaining(), 112u);
    EXPECT_EQ(*msc.Words(1), 37u);
    EXPECT_EQ(Bytes(g_CheckpointStream), Bytes(stream));
}

TEST_F(CheckpointTest, RestoreBanksReadsTheSinceCheckpointCountersAndTheBanksOfStatesNineAndEleven) {
    world.banks = {{FakeWorld::Bank(2), 0xA2, 9},
                   {FakeWorld::Bank(3), 0xA3, 10},
                   {FakeWorld::Bank(4), 0xA4, 11},
                   {FakeWorld::Bank(5), 0xA5, 9}};
    ASSERT_TRUE(Progress::Init());
    Progress::ReachCheckpoint(&chapter2, false, false);
    Progress::CountStatistic({4, 1}, false);
    Progress::CountEvent(2);
    Progress::Commit();
    world.banks.push_back({FakeWorld::Bank(6), 0xA6, 9});  // loaded after the commit: nothing saved for it
    // The save stream is refilled from the checkpoint stream, so the restore works on what the
    // commit copied there.
    g_SaveStream.Clear();
    g_SaveStream.CopyFrom(g_CheckpointStream);
    world.calls.clear();
    // Clears the counters since the checkpoint, so the values checked below can come only from the
    // stream.
    Progress::Reset(false);
    ASSERT_EQ(g_ProgressState.statisticsSinceCheckpoint[4], 0);

    Progress::RestoreBanks(g_SaveStream, true);
    EXPECT_EQ(g_ProgressState.statisticsSinceCheckpoint[4], 1);
    EXPECT_EQ(g_ProgressState.statisticMasksSinceCheckpoint[4], 2u);
    EXPECT_EQ(g_ProgressState.eventsSinceCheckpoint[2], 1);
    // The hero is placed before any bank is restored, and the banks follow in their listed order.
    // Bank 3 is missing because of its state, bank 6 because no chunk carries its id.
    EXPECT_EQ(world.calls,
              (std::vector<std::string>{"hero at Chapter2", "restore bank 2 with entity",
                                        "restore bank 4 with entity", "restore bank 5 with entity"}));
    EXPECT_EQ(g_SaveStream.ReadCount(), 0);
}

TEST_F(CheckpointTest, BankChunksAreReplacedByTheirIds) {
    ASSERT_TRUE(Progress::Init());
    CChunkWriter& stream = g_SaveStream;
    stream.Clear();
    // The second use of id 1 replaces the first chunk instead of adding a third. The old chunk is
    // removed and the new one is written at the end, so the order becomes 2, 1.
    for (uint64_t id : {1ull, 2ull, 1ull}) {
        // The result decides only whether contents are written; the bank chunk is closed in either
        // case.
        if (Progress::BeginBankChunk(stream, id)) {
            stream.BeginChunk(ChunkTag("END"), 1, true);
            stream.WriteWord(uint32_t(id * 10));
            stream.EndChunk();
        }
        stream.EndChunk();
    }
    EXPECT_EQ(RootTags(stream), "BNK BNK");
    const uint32_t* first = stream.FindChunk(nullptr, Progress::kBankTag, stream.Root());
    EXPECT_EQ(Progress::FindBankChunk(stream, 2), first);
    EXPECT_NE(Progress::FindBankChunk(stream, 1), nullptr);
    EXPECT_EQ(Progress::FindBankChunk(stream, 3), nullptr);
}

TEST_F(CheckpointTest, StartAtChapterMakesTheChaptersTopLevelOwnerCurrent) {
    // Spelled in another case than the checkpoint's name "C1c", which the world's lookup ignores.
    // The name belongs to a nested checkpoint, so its owner chapter1 becomes current.
    std::snprintf(g_GameConfig.Banks.StartChapter, sizeof(g_GameConfig.Banks.StartChapter), "c1C");
    ASSERT_TRUE(Progress::Init());
    Progress::StartAtChapter();
    EXPECT_EQ(Progress::CurrentCheckpoint(), &chapter1);
    EXPECT_TRUE(g_ProgressState.restarting);
    EXPECT_EQ(world.calls, (std::vector<std::string>{"checkpoint 1"}));
    // Starting at a chapter also commits, so the checkpoint stream already holds a checkpoint to
    // return to.
    EXPECT_NE(g_CheckpointStream.FindChunk(nullptr, Progress::kCheckpointTag, g_CheckpointStream.Root()),
              nullptr);

    // An unknown or empty chapter changes nothing.
    for (const char* chapter : {"Nowhere", ""}) {
        std::snprintf(g_GameConfig.Banks.StartChapter, sizeof(g_GameConfig.Banks.StartChapter), "%s",
                      chapter);
        world.calls.clear();
        Progress::StartAtChapter();
        EXPECT_TRUE(world.calls.empty());
        EXPECT_EQ(Progress::CurrentCheckpoint(), &chapter1);
    }
}

TEST_F(CheckpointTest, TheCheckpointOfAStreamFallsBackToTheDefaultStart) {
    ASSERT_TRUE(Progress::Init());
    EXPECT_EQ(Progress::FindCheckpointEntity(g_SaveStream, false), &chapter1);  // no 'CHP'
    // With true the default start is not used, and a stream without a checkpoint gives null.
    EXPECT_EQ(Progress::FindCheckpointEntity(g_SaveStream, true), nullptr);
    Progress::ReachCheckpoint(&chapter2, false, false);
    Progress::Commit();
    EXPECT_EQ(Progress::FindCheckpointEntity(g_SaveStream, true), &chapter2);
    // Removes chapter2, the last entry. The stream still holds its id 20, but no loaded checkpoint
    // answers to it, so the search ends at the default start.
    world.all.pop_back();  // its bank is gone
    EXPECT_EQ(Progress::FindCheckpointEntity(g_SaveStream, false), &chapter1);
}

}  // namespace
