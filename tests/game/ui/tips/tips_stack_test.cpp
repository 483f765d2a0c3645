/*
 * Checks how tip stacks are queued, triggered, validated and finished, using a scripted popup, and
 * then how stacks load from a bank and save their finished state. A typical test activates stacks,
 * calls the manager's Update once per frame of 0.1 s, signals actions, and looks at current,
 * display and the calls the popup recorded. The manager is a single global, so SetUp empties it
 * and TearDown removes the stacks still queued. The popup does not close by itself: a test clears
 * its open flag when it wants the manager to see it closed.
 */
#include "game/ui/tips/tips_stack.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "game/core/progress/chunk_stream.h"
#include "game/objects/entities/entity.h"
#include "game/resources/banks/type_table.h"
#include "tests/game/resources/record_fixture.h"

namespace {

// CloseTip only counts the request and leaves open set, so a test can hold the manager in its
// closing state for as many frames as it needs.
struct FakePopup : ITipsPopup {
    void ShowTip(int32_t padAnim, uint64_t text, float maxDisplay, float blockingAfter) override {
        shows.push_back({padAnim, text, maxDisplay, blockingAfter});
        open = true;
    }
    // The popup plays its way out: it is closed once the test says so.
    void CloseTip() override { ++closes; }
    bool IsTipClosed() const override { return !open; }
    bool PausesGame() const override { return pauses; }
    struct Show {
        int32_t padAnim;
        uint64_t text;
        float maxDisplay;
        float blockingAfter;
    };
    std::vector<Show> shows;
    int closes = 0;
    bool open = false;
    bool pauses = false;
};

// The hooks read the hero through this pointer. Null means no hero and no inventory, which makes
// stacks invalid.
CEntity* g_hero = nullptr;
std::set<uint64_t> g_completed;

// One stack of `count` tips, each validated by action 5 after 2 s of its custom action, text 100 + i.
struct TestStack {
    explicit TestStack(int32_t count, int32_t props = 0) {
        tips.resize(size_t(count));
        for (int32_t i = 0; i < count; ++i) {
            tips[size_t(i)].text = uint64_t(100 + i);
            tips[size_t(i)].validateWithAction = 5;
            tips[size_t(i)].validateWithCustomActionDuration = 2.0f;
        }
        // The stack only borrows the tips. The vector got its full size above and is not resized
        // afterwards, so the pointer stays good.
        stack.tips = tips.data();
        stack.tipCount = count;
        stack.stackProps = props;
    }
    // The vector owns the tips, so the stack gives up its pointer before its own destructor runs.
    ~TestStack() { stack.tips = nullptr; }
    std::vector<TipRecord> tips;
    CTipsStack stack;
};

class TipsStackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_ = &g_TipsStackManager;
        m_->head = m_->tail = m_->current = nullptr;
        m_->display = CTipsStackManager::kNothing;
        m_->popup = &popup_;
        g_hero = &hero_;
        g_completed.clear();
        // Starting from default hooks also drops those an earlier test installed, such as
        // isInContext or customActionHolds.
        CTipsStackManager::Hooks hooks;
        hooks.hero = [] { return g_hero; };
        hooks.hasInventory = [] { return g_hero != nullptr; };
        hooks.frameSeconds = [] { return 0.1f; };
        hooks.hasCompleted = [](uint64_t s) { return g_completed.count(s) != 0; };
        hooks.addCompleted = [](uint64_t s) { g_completed.insert(s); };
        m_->hooks = hooks;
    }
    void TearDown() override {
        m_->current = nullptr;
        // The loop ends because Remove moves head on to the next stack.
        while (m_->head)
            m_->Remove(*m_->head);
        m_->popup = nullptr;
        m_->hooks = {};
    }
    CTipsStackManager* m_ = nullptr;
    FakePopup popup_;
    CEntity hero_;
};

TEST_F(TipsStackTest, AStackWithoutTriggerIsShownInTheFirstFrameItIsValid) {
    TestStack t(2);
    t.tips[0].padAnim = 3;
    t.tips[0].maxDisplayDuration = 4.0f;
    t.tips[0].becomesBlockingAfterDuration = 0.0f;
    g_hero = nullptr;
    // Activation queues the stack even without a hero; whether it is valid is judged later, in
    // Update.
    t.stack.Activate();
    ASSERT_TRUE(t.stack.queued);
    m_->Update();
    EXPECT_EQ(m_->current, nullptr) << "no hero: the stack is not valid";
    EXPECT_TRUE(popup_.shows.empty());
    g_hero = &hero_;
    m_->Update();
    ASSERT_EQ(m_->current, &t.stack);
    EXPECT_EQ(m_->display, CTipsStackManager::kShown);
    ASSERT_EQ(popup_.shows.size(), 1u);
    EXPECT_EQ(popup_.shows[0].padAnim, 3);
    EXPECT_EQ(popup_.shows[0].text, 100u);
    EXPECT_EQ(popup_.shows[0].maxDisplay, 4.0f);
    EXPECT_EQ(popup_.shows[0].blockingAfter, 0.0f);
    EXPECT_TRUE(t.stack.triggered);
}

TEST_F(TipsStackTest, TheTriggerDelayCountsTheValidFramesAndTheFirstQueuedStackWins) {
    TestStack first(1), second(1);
    // At 0.1 s a frame, 0.25 s takes three valid frames. The second stack's delay of 0 is met in
    // the first one, so it is shown although it was queued later.
    first.stack.validDurationBeforeTrigger = 0.25f;
    second.stack.validDurationBeforeTrigger = 0.0f;
    first.stack.Activate();
    second.stack.Activate();
    m_->Update();
    EXPECT_EQ(m_->current, &second.stack) << "the first stack waits for its 0.25 s";
    m_->StopCurrent();
    popup_.open = false;
    // While second is shown again, first gains no trigger time.
    second.stack.Trigger(true);
    // One more frame with the second stack current: had the first been counting, its timer would
    // not read 0.
    m_->Update();
    EXPECT_EQ(first.stack.triggerTimer, 0.0f);
}

TEST_F(TipsStackTest, AValidatingActionCountsAtTheNextUpdate) {
    TestStack t(2);
    CEntity target, other;
    // With a target set, only signals from that entity count. The tips of other tests have none,
    // and there a null entity is enough.
    t.tips[0].target = &target;
    t.stack.Activate();
    m_->Update();
    ASSERT_EQ(m_->current, &t.stack);
    m_->SignalAction(&other, 5);
    EXPECT_EQ(t.tips[0].accumulatedTime, 0.0f) << "another entity than the tip's target";
    m_->SignalAction(&target, 4);
    EXPECT_EQ(t.tips[0].accumulatedTime, 0.0f) << "another action";
    m_->SignalAction(&target, 5);
    // The signal writes the required 2.0 s plus one frame of 0.1 s, which puts the tip past its
    // duration when the next update tests it.
    EXPECT_FLOAT_EQ(t.tips[0].accumulatedTime, 2.1f);
    EXPECT_EQ(t.stack.currentTip, 0) << "nothing moves before the update";
    m_->Update();
    EXPECT_EQ(t.stack.currentTip, 1);
    EXPECT_EQ(m_->display, CTipsStackManager::kClosing) << "the open popup closes before the next tip";
    EXPECT_EQ(popup_.closes, 1);
    popup_.open = false;
    m_->Update();
    // With the popup closed, this update shows tip 1, whose text is 100 + 1.
    ASSERT_EQ(popup_.shows.size(), 2u);
    EXPECT_EQ(popup_.shows[1].text, 101u);
}

TEST_F(TipsStackTest, ACustomActionTriggersAnotherStackThroughSignalAll) {
    TestStack t(1);
    t.stack.triggerWithCustomAction = 8;
    t.stack.Activate();
    m_->Update();
    EXPECT_EQ(m_->current, nullptr);
    // SignalAction above served the current stack. SignalAll also reaches stacks that are only
    // queued, and the mark it leaves in actionSeen lasts until Update reads it.
    m_->SignalAll(nullptr, 8);
    EXPECT_TRUE(t.stack.actionSeen);
    m_->Update();
    EXPECT_EQ(m_->current, &t.stack);
}

TEST_F(TipsStackTest, RestartLoopAndSharedCompletion) {
    // 0x01: invalid in the middle, back to the first tip and queued again.
    {
        TestStack t(3, kTipsRestart);
        t.stack.Activate();
        m_->Update();
        // Set by hand to put the stack in the middle; removing the hero then makes it invalid
        // there.
        t.stack.currentTip = 1;
        g_hero = nullptr;
        m_->Update();
        EXPECT_EQ(m_->current, nullptr);
        EXPECT_EQ(t.stack.currentTip, 0);
        EXPECT_TRUE(t.stack.queued);
        EXPECT_FALSE(t.stack.triggered) << "without 0x08 the triggered mark goes";
        g_hero = &hero_;
        m_->StopCurrent();
    }
    // The popup is still open from the block above; closed, it lets the next stack show without
    // waiting.
    popup_.open = false;
    // 0x10: the finished stack starts over and stays queued.
    {
        TestStack t(1, kTipsLoop);
        t.stack.Activate();
        m_->Update();
        m_->SignalAction(nullptr, 5);
        // One update does it all: the only tip is validated, the stack finishes, returns to tip 0,
        // is queued and becomes current again.
        m_->Update();
        EXPECT_EQ(t.stack.currentTip, 0);
        EXPECT_TRUE(t.stack.queued);
        EXPECT_EQ(m_->current, &t.stack) << "queued again, it triggers again in the same pass";
        EXPECT_FALSE(t.stack.IsFinished());
        // A looping stack stays queued after it finishes, so it is taken off before it goes out of
        // scope.
        t.stack.Unqueue();
    }
    popup_.open = false;
    // 0x02: completing one completes its twin, and a new load of the stack starts finished.
    {
        // The three stacks have equal contents and therefore equal signatures, which is what makes
        // them twins.
        TestStack a(1, kTipsSharedCompletion), b(1, kTipsSharedCompletion), c(1, kTipsSharedCompletion);
        a.stack.Activate();
        b.stack.Activate();
        EXPECT_EQ(a.stack.signature, b.stack.signature);
        m_->Update();
        ASSERT_EQ(m_->current, &a.stack);
        m_->SignalAction(nullptr, 5);
        m_->Update();
        EXPECT_TRUE(a.stack.IsFinished());
        EXPECT_FALSE(a.stack.queued) << "a finished stack without 0x10 leaves the active list";
        EXPECT_TRUE(b.stack.IsFinished()) << "the twin";
        EXPECT_FALSE(b.stack.queued);
        EXPECT_EQ(g_completed.count(a.stack.signature), 1u);
        // c was not queued when a finished, so it can learn of that only through the completed
        // signatures, which Activate looks up.
        c.stack.Activate();
        EXPECT_TRUE(c.stack.IsFinished());
        EXPECT_FALSE(c.stack.queued);
    }
}

TEST_F(TipsStackTest, SetCurrentTipIndexRefusesTheCurrentANegativeAndAPastTheEndIndex) {
    TestStack t(3);
    t.stack.Activate();
    m_->Update();
    ASSERT_EQ(m_->current, &t.stack);
    // The accepted index comes last on purpose: the refused cases expect currentTip to be 0 still.
    // Index 3 is refused because three tips end at 2.
    struct Case {
        int32_t index;
        bool accepted;
    } cases[] = {{0, false}, {-1, false}, {3, false}, {2, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(t.stack.SetCurrentTipIndex(c.index), c.accepted) << c.index;
        EXPECT_EQ(t.stack.currentTip, c.accepted ? c.index : 0) << c.index;
    }
    EXPECT_EQ(m_->display, CTipsStackManager::kClosing);
    popup_.open = false;
    // With the popup closed there is nothing to wait for, so the call itself shows the tip,
    // without an Update.
    EXPECT_TRUE(t.stack.SetCurrentTipIndex(1));
    EXPECT_EQ(popup_.shows.back().text, 101u) << "a closed popup shows the new tip at once";
    EXPECT_EQ(m_->display, CTipsStackManager::kShown);
    // A stack that is not current takes the index only.
    TestStack other(2);
    EXPECT_TRUE(other.stack.SetCurrentTipIndex(1));
    // A currentTip equal to tipCount, here 2, is the finished state. Index 1 would be in range,
    // yet a finished stack refuses it.
    other.stack.currentTip = 2;
    EXPECT_FALSE(other.stack.SetCurrentTipIndex(1)) << "finished";
}

TEST_F(TipsStackTest, TheSignatureKeepsTo256Words) {
    // 9 header words and 7 per tip without a target: tip 35 takes words 254 to 260 (counted from 0).
    TestStack a(40), b(40);
    b.tips[35].validateOutOfContext = 7;  // word 260
    // Tip 39 starts at word 9 + 39 * 7 = 282, so the whole tip lies beyond the kept words 0 to
    // 255.
    b.tips[39].padAnim = 2;
    EXPECT_EQ(a.stack.ComputeSignature(), b.stack.ComputeSignature());
    // b keeps its two earlier changes. They did not count, so the new difference comes from word
    // 255 alone.
    b.tips[35].validateWithAction = 6;  // word 255, the last kept
    EXPECT_NE(a.stack.ComputeSignature(), b.stack.ComputeSignature());
    TestStack c(40);
    c.stack.triggerWithAction = 3;  // word 0
    EXPECT_NE(a.stack.ComputeSignature(), c.stack.ComputeSignature());
}

TEST_F(TipsStackTest, ABlockingTipIsNotBlockingWhenShownAgain) {
    TestStack t(1);
    t.tips[0].becomesBlockingAfterDuration = 0.0f;
    t.stack.Activate();
    m_->Update();
    // The popup reports that it holds the game, and the next update notes this in the tip as
    // wasBlocking.
    popup_.pauses = true;
    m_->Update();
    EXPECT_TRUE(t.tips[0].wasBlocking);
    popup_.pauses = false;
    // A mask with one bit per context: the value 1 is bit 0. The hook below then reports context 0
    // as active, which hides the tip.
    t.tips[0].hideInContexts = 1;  // context 0
    m_->hooks.isInContext = [](int32_t context, float) { return context == 0; };
    m_->Update();
    EXPECT_EQ(m_->display, CTipsStackManager::kHidden);
    // Without the hook no context is active, so the tip comes back.
    m_->hooks.isInContext = nullptr;
    m_->Update();
    ASSERT_EQ(popup_.shows.size(), 2u);
    // The record still asks for blocking after 0 s; wasBlocking makes the manager pass -1 instead.
    EXPECT_EQ(popup_.shows[1].blockingAfter, -1.0f);
}

TEST_F(TipsStackTest, ATipWithPropsBit0IsValidatedWhenItsPopupClosedByItself) {
    TestStack t(1);
    t.tips[0].tipProps = 1;
    t.stack.Activate();
    m_->Update();
    // The first update showed the tip. This one finds the popup open and must not validate
    // anything.
    m_->Update();
    EXPECT_FALSE(t.stack.IsFinished());
    popup_.open = false;  // closed after its MaxDisplayDuration
    // Action 5 was not signalled, so the closed popup is the only thing that can finish the stack.
    m_->Update();
    EXPECT_TRUE(t.stack.IsFinished());
}

TEST_F(TipsStackTest, TheCustomActionsTestedEveryFrameLastWhileTheHeroConditionHolds) {
    // The hook captures nothing, so the action being held is passed through a static.
    static int32_t s_holding = 0;
    m_->hooks.customActionHolds = [](int32_t action, const TipRecord&, CEntity*) {
        return action == s_holding;
    };
    // Action 3 is the counterexample: the hook reports it as holding too, but it is not among the
    // actions tested each frame.
    for (int32_t action : {1, 2, 4, 6, 9, 12, 18, 3}) {
        TestStack t(1);
        t.tips[0].validateWithCustomAction = action;
        t.tips[0].validateWithCustomActionDuration = 0.15f;
        s_holding = action;
        // The required time is 0.15 s. One call adds 0.1 s and is too short; the second reaches
        // 0.2 s and validates.
        EXPECT_FALSE(m_->IsTipValidated(t.stack, t.tips[0], false)) << action;  // 0.1 s
        const bool tested = action != 3;
        EXPECT_EQ(m_->IsTipValidated(t.stack, t.tips[0], false), tested) << action;  // 0.2 s
        s_holding = 0;
        // One frame without the condition sets the time back to 0, so the action must be held
        // without a break.
        EXPECT_FALSE(m_->IsTipValidated(t.stack, t.tips[0], false));
        EXPECT_EQ(t.tips[0].accumulatedTime, 0.0f) << action;
    }
}

TEST_F(TipsStackTest, AnObjectAskedForInHandMustBeHeld) {
    static bool s_held = false;
    m_->hooks.isObject = [](const CEntity*) { return true; };
    m_->hooks.holdsInHand = [](const CEntity*) { return s_held; };
    TestStack t(1);
    CEntity lamp;
    // The stack has no other unmet condition, so its validity now hangs on what holdsInHand
    // answers.
    t.stack.objectInHand[0] = &lamp;
    EXPECT_FALSE(m_->IsStackValid(t.stack));
    s_held = true;
    EXPECT_TRUE(m_->IsStackValid(t.stack));
}

TEST_F(TipsStackTest, TheWorldResetStopsTheCurrentStack) {
    TestStack t(2);
    t.stack.Activate();
    m_->Update();
    ASSERT_EQ(m_->current, &t.stack);
    popup_.open = false;
    m_->OnEngineQuit();
    EXPECT_EQ(m_->current, nullptr);
    EXPECT_EQ(m_->display, CTipsStackManager::kNothing);
    EXPECT_TRUE(t.stack.queued) << "not finished: it may show again";
}

// ---- The bank type and its chunks

using recordtest::RecordTest;
using recordtest::RootJson;
using recordtest::TestBank;
using recordtest::Tree;

// Builds one stack record. It leaves out fields such as the trigger action and the blocking delay,
// so the test can see which defaults the loader gives them.
std::string StackJson(const char* id, int32_t tipCount) {
    std::string tips;
    for (int32_t i = 0; i < tipCount; ++i)
        tips += std::string(i ? ", " : "") +
                R"({"children": [{"name": "MaxDisplayDuration", "type": "FLOAT", "value": 3.0},
                  {"name": "TipProps", "type": "SINT32", "value": 1}]})";
    return std::string(R"({"children": [{"name": "__Hc", "type": "UINT64", "value": ")") + id +
           R"("}, {"name": "__Name", "type": "STRING", "value": "S"},
           {"name": "ValidDurationBeforeTrigger", "type": "FLOAT", "value": 1.0},
           {"name": "ValidInContexts", "type": "UINT32", "array": true, "values": [1, 2]},
           {"name": "Tips", "type": "Tip", "array": true, "values": [)" +
           tips + "]}]}";
}

// The bank type is installed after the base SetUp and removed before the base TearDown, so it
// exists only while the record fixture does.
class TipsStackTableTest : public RecordTest {
  protected:
    void SetUp() override {
        RecordTest::SetUp();
        InstallTipsStackBankType();
    }
    void TearDown() override {
        RemoveTipsStackBankType();
        RecordTest::TearDown();
    }
};

TEST_F(TipsStackTableTest, StacksLoadAndSaveTheirFinishedStateInTpsAndTip) {
    TestBank bank("TIPS");
    Tree tree(RootJson(R"({"name": "TipsStack", "type": "T", "children": [{"name": "Items", "type": "I",
        "array": true, "values": [)" +
                       StackJson("0x0000000200000001", 1) + ", " + StackJson("0x30", 2) + "]}]}"));
    CResourceTypeTable* table = &bank.bank.Table(size_t(TypeTableIndex("TipsStack")));
    ASSERT_EQ(table->Load(&bank.bank, tree.Root(), 0, UINT64_MAX), -1);
    ASSERT_EQ(table->Init(&bank.bank, 0, UINT64_MAX), -1);
    auto* first = dynamic_cast<CTipsStack*>(table->Find(0x0000000200000001ull));
    auto* second = dynamic_cast<CTipsStack*>(table->Find(0x30));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->validDurationBeforeTrigger, 1.0f);
    // The values 1 and 2 become the low and high 32 bits: (2 << 32) | 1. The result equals this
    // stack's id only because the same digits were chosen.
    EXPECT_EQ(first->validInContexts, 0x0000000200000001ull) << "low word first";
    // The record has no such field; -1 is the default for "no action".
    EXPECT_EQ(first->triggerWithAction, -1);
    ASSERT_EQ(second->tipCount, 2);
    EXPECT_EQ(second->tips[1].maxDisplayDuration, 3.0f);
    EXPECT_EQ(second->tips[1].tipProps, 1);
    EXPECT_EQ(second->tips[1].becomesBlockingAfterDuration, -1.0f);
    EXPECT_EQ(second->tips[1].validateInContext, -1);

    // Only the second stack is finished before saving, so the two saved states differ.
    second->Finish();
    CChunkWriter stream;
    ASSERT_TRUE(stream.Create(4096));
    table->SaveStates(&stream);
    const uint32_t* tps = stream.FindChunk(nullptr, ChunkTag("TPS"), stream.Root());
    ASSERT_NE(tps, nullptr);
    // The low three bytes are the letters of the tag: 0x54, 0x50, 0x53 for T, P, S.
    EXPECT_EQ(tps[0], 0x01545053u);
    // The bits under kChunkLengthMask hold the length and are masked out here; the remaining bits
    // must match exactly.
    EXPECT_EQ(tps[1] & ~kChunkLengthMask, 0x00400000u);
    const uint32_t* tip = stream.FindChunk(nullptr, ChunkTag("TIP"), tps);
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip[0], 0x01544950u);
    EXPECT_EQ(tip[1], 0x00C00003u) << "three words";
    // The three words are the id, low half first (1, then 2 for 0x0000000200000001), and then the
    // finished state.
    EXPECT_EQ(tip[2], 1u);
    EXPECT_EQ(tip[3], 2u);
    EXPECT_EQ(tip[4], 0u) << "not finished";
    // Steps over two header words and three data words, 2 + 3 = 5, to go on searching behind the
    // first TIP.
    const uint32_t* next = stream.FindChunk(tip + 5, ChunkTag("TIP"), tps);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next[4], 1u) << "finished";

    // Loading finishes a stack, never un-finishes one.
    first->Finish();
    // Now memory and stream disagree both ways: the first stack is finished but saved as 0, the
    // second is unfinished but saved as 1. After the restore both must be finished.
    second->currentTip = 0;
    table->RestoreStates(&stream);
    EXPECT_TRUE(first->IsFinished());
    EXPECT_TRUE(second->IsFinished());
    ASSERT_EQ(table->Deinit(&bank.bank, 0, UINT64_MAX), -1);
    ASSERT_EQ(table->Destroy(&bank.bank, 0, UINT64_MAX), -1);
}

}  // namespace
