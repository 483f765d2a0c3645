// The keypad behaviour: the key the stick moves the hand to on each layout, one key per push of the
// stick, and a wrong code's single failure message after the feedback time, back on key 1 with the entry
// cleared; a right code's success.
#include "game/hero/base/hero_digicode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "game/hero/hero_entity.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_banks.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test::hero_digicode {
namespace {

class DigicodeBanks : public CObjectBanks {
  public:
    DigicodeBanks() { SetObjectBanks(this); }
    ~DigicodeBanks() override {
        SetObjectBanks(nullptr);
        for (void* b : blocks)
            std::free(b);
    }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        blocks.push_back(std::calloc(1, bytes));
        return blocks.back();
    }
    std::vector<void*> blocks;
};

// A keypad with keys on a row at x = key, counting the results it is told.
class FakeKeypad : public CEntity, public IDigicodePuzzle {
  public:
    FakeKeypad() { classDesc = &CEntity::s_ClassDesc; }
    bool KeyMatrix(int32_t key, Mat44& out) const override {
        out = kMat44Identity;
        out.r[3] = {static_cast<float>(key), 1.0f, 0.0f, 1.0f};
        return true;
    }
    int32_t CodeLength() const override { return static_cast<int32_t>(code.size()); }
    int32_t CodeDigit(int32_t i) const override { return code[static_cast<size_t>(i)]; }
    float ResultDuration() const override { return 1.0f; }
    bool SingleKeyMode() const override { return singleKey; }
    int32_t Layout() const override { return layout; }
    void SetLastKey(int32_t key) override { lastKey = key; }
    int32_t OnMsgDigicodeFailure(CEntity*, CMsgDigicodeFailure&) override { return ++failures; }
    int32_t OnMsgDigicodeSuccess(CEntity*, CMsgDigicodeSuccess&) override { return ++successes; }

    std::vector<int32_t> code = {1, 2, 3, 4};
    bool singleKey = false;
    int32_t layout = 0;
    int32_t lastKey = -1;
    int32_t failures = 0;
    int32_t successes = 0;
};

CDigicodeCrossings Cross(const char* which) {
    CDigicodeCrossings c;
    for (const char* p = which; *p; p += 2) {
        if (p[0] == 'x') (p[1] == '-' ? c.xBelow : c.xAbove) = true;
        if (p[0] == 'y') (p[1] == '-' ? c.yBelow : c.yAbove) = true;
    }
    return c;
}

TEST(HeroDigicode, TheStickMovesTheHandByTheLayoutsRules) {
    const struct {
        int32_t from;
        int32_t layout;
        bool single;
        const char* crossings;  // x- x+ y- y+
        int32_t to;
    } cases[] = {
        {7, 0, false, "y-", 0}, {8, 0, false, "y-", 0}, {0, 0, false, "y+", 8}, {2, 0, false, "y+", 2},
        {3, 0, false, "x+", 3}, {5, 0, false, "x-", 4}, {5, 0, false, "x+", 6}, {1, 0, false, "x-", 1},
        {0, 0, false, "x-", 0}, {0, 0, false, "y-", 0}, {5, 0, false, "y+", 2}, {5, 0, false, "x+y-", 8},
        {4, 0, false, "y+", 1}, {9, 0, false, "x+", 9}, {3, 0, false, "y+", 3}, {6, 0, false, "x+", 6},
        {0, 1, false, "x+", 1}, {1, 1, false, "x+", 1}, {0, 1, false, "y-", 2}, {2, 1, false, "y-", 2},
        {3, 1, false, "y+", 1}, {2, 1, false, "x-", 2}, {1, 1, false, "x-", 0}, {0, 1, false, "y+", 0},
        {0, 0, true, "y-", 1},  {1, 0, true, "y+", 0},  {0, 0, true, "y+", 0},  {1, 0, true, "x-", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DigicodeNextKey(c.from, c.layout, c.single, Cross(c.crossings)), c.to)
            << "from " << c.from << " layout " << c.layout << (c.single ? " single " : " ") << c.crossings;
}

class HeroDigicodeTest : public ObjectModelTest {
  protected:
    HeroDigicodeTest() {
        frameTime = 0.25f;
        hero.Load(nullptr, oxXMBNode::Empty());
        hero.classDesc = &VoskarEntity::s_ClassDesc;
        digicode.classDesc = &CHeroDigicodeBehavior::s_ClassDesc;
        digicode.owner = &hero;
    }
    ~HeroDigicodeTest() override { digicode.owner = nullptr; }
    // One frame of state 1 or 2 with the stick, the action and the press's end.
    void Frame(float x, float y, bool enter = false, bool done = false) {
        CDigicodeInput input;
        input.stickX = x;
        input.stickY = y;
        input.enterPressed = enter;
        input.pressDone = done;
        digicode.Step(input, 0.25f);
    }
    // Moves from the current key to the key by single pushes and presses it.
    void Press(int32_t key) {
        for (int steps = 0; digicode.currentKey != key; ++steps) {
            ASSERT_LT(steps, 8) << "the stick does not bring the hand to key " << key;
            const int32_t from = digicode.currentKey;
            if (key == 0 || (key - 1) / 3 > (from - 1) / 3)
                Frame(0.0f, -1.0f);
            else if ((key - 1) / 3 < (from - 1) / 3)
                Frame(0.0f, 1.0f);
            else
                Frame(key > from ? 1.0f : -1.0f, 0.0f);
            Frame(0.0f, 0.0f);  // back inside the thresholds
        }
        Frame(0.0f, 0.0f, true);
        ASSERT_EQ(digicode.state, 2);
        Frame(0.0f, 0.0f, false, true);
    }

    DigicodeBanks banks;
    VoskarEntity hero;
    FakeKeypad keypad;
    CHeroDigicodeBehavior digicode;
};

TEST_F(HeroDigicodeTest, AHeldStickMovesOneKeyAndTheHandSnapsOntoIt) {
    digicode.StartOnKeypad(&keypad);
    digicode.SetState(1);
    EXPECT_EQ(digicode.currentKey, 1);
    for (int i = 0; i < 5; ++i)
        Frame(0.9f, 0.0f);
    EXPECT_EQ(digicode.currentKey, 2) << "held past the threshold: one key";
    EXPECT_EQ(digicode.handPoint.x, 2.0f);
    Frame(0.3f, 0.0f);
    Frame(0.9f, 0.0f);
    EXPECT_EQ(digicode.currentKey, 3) << "back inside the thresholds, then another push";
}

// The leave input in the key choice or the press, and the done state, hand the hero back to his
// locomotion; without one he is left without a running behaviour. Reset forgets the keypad.
TEST_F(HeroDigicodeTest, LeavingOrFinishingEndsTheBehaviourAndResetForgetsTheKeypad) {
    for (const int32_t from : {1, 2, 6}) {
        digicode.StartOnKeypad(&keypad);
        digicode.SetState(from);
        hero.runningBehavior = &digicode;
        CDigicodeInput leave;
        leave.leaveHeld = true;
        digicode.Step(leave, 0.25f);
        EXPECT_EQ(hero.runningBehavior, nullptr) << "from state " << from;
        hero.runningBehavior = nullptr;
    }
    digicode.StartOnKeypad(&keypad);
    ASSERT_NE(digicode.puzzle.value, nullptr);
    digicode.Reset();
    EXPECT_EQ(digicode.puzzle.value, nullptr);
}

// 1, 2, 3, 5 against 1, 2, 3, 4: one failure message once the feedback time (1 s) has run, then key 1
// again with the entry cleared.
TEST_F(HeroDigicodeTest, AWrongCodeGivesOneFailureAfterTheFeedbackTimeThenKeyOneWithTheEntryCleared) {
    digicode.StartOnKeypad(&keypad);
    digicode.SetState(0);
    Frame(0.0f, 0.0f);
    ASSERT_EQ(digicode.state, 1);
    for (int32_t key : {1, 2, 3})
        Press(key);
    EXPECT_EQ(digicode.enteredCount, 3);
    Press(5);
    EXPECT_EQ(digicode.state, 4) << "wrong code feedback";
    EXPECT_EQ(digicode.enteredCount, 0);
    EXPECT_EQ(digicode.currentKey, 1);
    for (int i = 0; i < 3; ++i)
        Frame(0.0f, 0.0f);
    EXPECT_EQ(keypad.failures, 0) << "0.75 s of feedback";
    Frame(0.0f, 0.0f);
    EXPECT_EQ(keypad.failures, 1);
    EXPECT_EQ(digicode.state, 1);
    for (int i = 0; i < 8; ++i)
        Frame(0.0f, 0.0f);
    EXPECT_EQ(keypad.failures, 1) << "once";
    EXPECT_EQ(keypad.successes, 0);
}

TEST_F(HeroDigicodeTest, TheRightCodeTellsTheKeypadOfItsSuccessAndASingleKeyPadAcceptsAnyKey) {
    digicode.StartOnKeypad(&keypad);
    digicode.SetState(1);
    for (int32_t key : {1, 2, 3, 4})
        Press(key);
    EXPECT_EQ(digicode.state, 5);
    for (int i = 0; i < 4; ++i)
        Frame(0.0f, 0.0f);
    EXPECT_EQ(digicode.state, 6);
    EXPECT_EQ(keypad.failures, 0);
    digicode.SetState(-1);
    EXPECT_EQ(keypad.successes, 1) << "told when he leaves the done state";

    FakeKeypad single;
    single.singleKey = true;
    CHeroDigicodeBehavior other;
    other.classDesc = &CHeroDigicodeBehavior::s_ClassDesc;
    other.owner = &hero;
    other.StartOnKeypad(&single);
    EXPECT_EQ(other.currentKey, 0);
    other.SetState(1);
    CDigicodeInput down;
    down.stickY = -1.0f;
    other.Step(down, 0.25f);
    EXPECT_EQ(other.currentKey, 1);
    CDigicodeInput press;
    press.stickY = -1.0f;
    press.enterPressed = true;
    other.Step(press, 0.25f);
    CDigicodeInput done;
    done.pressDone = true;
    other.Step(done, 0.25f);
    EXPECT_EQ(single.lastKey, 1);
    EXPECT_EQ(other.state, 5) << "any key is right";
    other.owner = nullptr;
}

}  // namespace
}  // namespace zorva::test::hero_digicode
