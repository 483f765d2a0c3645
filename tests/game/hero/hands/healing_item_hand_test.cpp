// The bandage hand's use: the press plays the wrap over the hold only while the healing treats an open wound
// that nothing treats yet; the releases do nothing; the handle press returns to the hold.
#include "game/hero/hands/healing_item_hand.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/registry/object_host.h"

namespace healing_item_hand_test {
namespace {

struct Call {
    int32_t state;
    int64_t id, overrideId;
    bool operator==(const Call&) const = default;
};

class TestBandageHand : public CHeroHealingItemHandBehavior {
  public:
    bool SelectedWoundTakesBandage() const override { return takes; }
    void SetStateWithAnim(int32_t next, int64_t id, int64_t overrideId) override {
        calls.push_back({next, id, overrideId});
    }
    bool takes = false;
    std::vector<Call> calls;
};

TEST(BandageHand, TheUsePressWrapsOnlyAWoundTheBandageTreats) {
    struct Case {
        const char* what;
        int32_t event;
        bool takes;
        std::vector<Call> expected;
    };
    const Call wrap{CHeroHealingItemHandBehavior::kHold, kNoAnim, CHeroHealingItemHandBehavior::kUseNode};
    const Call hold{CHeroHealingItemHandBehavior::kHold, kNoAnim, kNoAnim};
    const Case cases[] = {
        {"use pressed on an open untreated wound", 2, true, {wrap}},
        {"right use pressed on an open untreated wound", 32, true, {wrap}},
        {"use pressed outside the healing or on another wound", 2, false, {}},
        {"right use pressed outside the healing or on another wound", 32, false, {}},
        {"use released", 3, true, {}},
        {"right use released", 33, true, {}},
        {"handle pressed", 4, false, {hold}},
    };
    for (const Case& c : cases) {
        TestBandageHand hand;
        hand.takes = c.takes;
        hand.OnHandEvent(c.event);
        EXPECT_EQ(hand.calls, c.expected) << c.what;
    }
}

TEST(BandageHand, AcceptsTheRightHandsUseEventsBesidesTheBasesOwn) {
    TestBandageHand hand;
    for (const int32_t event : {2, 3, 32, 33})
        EXPECT_TRUE(hand.AcceptsHandEvent(event, nullptr)) << event;
    for (const int32_t event : {1, 31, 34})
        EXPECT_FALSE(hand.AcceptsHandEvent(event, nullptr)) << event;
}

// The use time counts the frames of a pending use request only, and starts again at 0 with the hand.
TEST(BandageHand, TheUseTimeCountsOnlyWhileAUseIsPending) {
    float frameTime = 0.25f;
    bool paused = false;
    BindObjectHost(&frameTime, &paused, nullptr);
    struct Case {
        const char* what;
        int32_t pending;
        float expected;
    };
    const Case cases[] = {
        {"use pending", 1, 0.5f}, {"nothing pending", 0, 0.0f}, {"handle pending", 3, 0.0f}};
    for (const Case& c : cases) {
        TestBandageHand hand;
        hand.PendingHandRequest = c.pending;
        hand.Manage();
        hand.Manage();
        EXPECT_FLOAT_EQ(hand.UseTime, c.expected) << c.what;
        hand.ResetHandState();
        EXPECT_FLOAT_EQ(hand.UseTime, 0.0f) << c.what;
    }
    BindObjectHost(nullptr, nullptr, nullptr);
}

// The class as the hand family's table gives it: under "_HLA", 13 states, starting in 1; its hold plays
// 5400 and its state 10 the wrap.
TEST(BandageHand, RegistersUnderItsCodeWithItsStates) {
    RegisterHeroHealingItemHandBehavior();
    const CBehaviorClassDesc& desc = CHeroHealingItemHandBehavior::s_ClassDesc;
    EXPECT_EQ(desc.code, MakeClassCode("HLBD"));
    EXPECT_EQ(desc.stateCount, 13);
    EXPECT_EQ(desc.defaultStartState, 1);
    const auto* hold = static_cast<const CActorBehaviorStateRecord*>(desc.GetStateRecord(2));
    const auto* use = static_cast<const CActorBehaviorStateRecord*>(desc.GetStateRecord(10));
    ASSERT_NE(hold, nullptr);
    ASSERT_NE(use, nullptr);
    EXPECT_EQ(hold->value, 5400);
    EXPECT_EQ(use->value, 5401);
}

}  // namespace
}  // namespace healing_item_hand_test
