/*
 * Tests a pool with a fixed number of effect slots: which slot a request takes, when a slot
 * becomes free again, and how calls reach the running effects. The fixture installs a fake manager
 * and a clock the tests set by hand, then makes three slots. Effects are listed in order of
 * creation while slots keep their array positions, so after a steal the fourth effect sits in slot
 * 1. The fake effects outlive their slots, which allows their counters to be read after a stop.
 */
#include "game/objects/fx_slot_pool.h"
#include "game/objects/fx_resource.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/fx/effects/fx_library.h"
#include "game/objects/registry/object_host.h"

namespace {

struct SlotFx : oxFxFx {
    static inline oxFxTypeDesc s_Type{};
    const oxFxTypeDesc* GetType() const override { return &s_Type; }
    uint32_t GetTypeId() const override { return 0x7E57; }
    const oxFxParameterTable* GetParameterTable() const override { return nullptr; }
    void Init(uint32_t) override {}
    void Draw(bool) override {}
    void Finish() override {
        ++stops;
        oxFxFx::Finish();
    }
    void Start(float t) override {
        ++restarts;
        oxFxFx::Start(t);
    }
    bool ReceiveMessages(oxFxMessageBase* const* messages, uint32_t count) override {
        // A call without a message stores -1, which differs from the initial 0 of an effect that
        // was never sent anything.
        parameter = count && messages[0] ? static_cast<oxFxMessage<float>*>(messages[0])->value : -1.0f;
        return true;
    }
    int stops = 0;
    int restarts = 0;
    float parameter = 0.0f;
};

// Creates effects in order and keeps them; never destroys them, so tests can read them after a stop.
struct FakeManager : oxFxManager {
    bool CreateInstance(const CFxResource&, oxFxHandle& handle) override {
        // Leaves the handle as it was, so the caller is left with a slot that has no effect.
        if (refuse) return false;
        effects.push_back(std::make_unique<SlotFx>());
        effects.back()->serial = ++serial;
        handle = {serial, effects.back().get()};
        return true;
    }
    void DestroyInstance(oxFxFx*) override {}
    std::vector<std::unique_ptr<SlotFx>> effects;
    uint32_t serial = 0;
    bool refuse = false;
};

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const CFxResource kSlotEffectResource;
const CFxResource* const kResource = &kSlotEffectResource;

class FxSlotPoolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetFxManager(&manager);
        // The clock is bound by address, so assigning now in PlayAt is enough to change the start
        // time the pool records.
        BindGameAbsoluteTime(&now);
        pool.Create(3);
    }
    // Both globals point into this fixture, so they are cleared before its members are destroyed.
    void TearDown() override {
        SetFxManager(nullptr);
        BindGameAbsoluteTime(nullptr);
    }
    bool PlayAt(float time, int32_t id, bool steal = false) {
        now = time;
        return pool.Play(id, kResource, kIdentity, steal);
    }

    FakeManager manager;
    float now = 0.0f;
    CFxSlotPool pool;
};

TEST_F(FxSlotPoolTest, CreateLinksEverySlotFreeInArrayOrder) {
    EXPECT_EQ(pool.Capacity(), 3u);
    ASSERT_TRUE(PlayAt(1.0f, 7));
    EXPECT_EQ(pool.Slots()[0].id, 7);
    EXPECT_EQ(pool.Slots()[0].startTime, 1.0f);
    EXPECT_EQ(pool.Slots()[1].id, -1);
    EXPECT_EQ(manager.effects[0]->restarts, 1);
}

TEST_F(FxSlotPoolTest, FourthEffectStealsTheOldestOnlyWhenAsked) {
    ASSERT_TRUE(PlayAt(2.0f, 1));
    // The oldest start time sits in the middle slot, so the steal must compare times: taking the
    // first or the last slot would stop the wrong effect.
    ASSERT_TRUE(PlayAt(1.0f, 2));  // started first
    ASSERT_TRUE(PlayAt(3.0f, 3));
    EXPECT_FALSE(PlayAt(4.0f, 4, false));
    EXPECT_EQ(manager.effects[1]->stops, 0);

    ASSERT_TRUE(PlayAt(4.0f, 4, true));
    EXPECT_EQ(manager.effects[1]->stops, 1);
    EXPECT_EQ(manager.effects[0]->stops, 0);
    EXPECT_EQ(pool.Slots()[1].id, 4);
    EXPECT_EQ(pool.Slots()[1].startTime, 4.0f);
    EXPECT_EQ(pool.Used(), 3u);
}

TEST_F(FxSlotPoolTest, FinishedEffectFreesItsSlotAtTheNextRequestOnly) {
    ASSERT_TRUE(PlayAt(1.0f, 1));
    // Setting the flag by hand imitates an effect that ended without the pool being told; the slot
    // keeps its id and still counts as used until the pool looks again.
    manager.effects[0]->flags |= kFxStateDisabled;  // finished by itself
    EXPECT_EQ(pool.Used(), 1u);
    EXPECT_EQ(pool.Slots()[0].id, 1);
    pool.StopAll();
    EXPECT_EQ(pool.Used(), 0u);
    EXPECT_EQ(pool.Slots()[0].id, -1);
    EXPECT_EQ(pool.Slots()[0].startTime, -1.0f);
}

TEST_F(FxSlotPoolTest, SlotWithoutEffectCountsUntilTheNextReclaim) {
    manager.refuse = true;
    // Play reports success because a slot was taken, even though the manager made no effect for
    // it.
    ASSERT_TRUE(PlayAt(1.0f, 5));
    EXPECT_EQ(pool.Used(), 1u);
    EXPECT_EQ(pool.Slots()[0].id, 5);
    pool.ReclaimFinished();
    EXPECT_EQ(pool.Used(), 0u);
}

TEST_F(FxSlotPoolTest, NoResourceIsRefused) {
    // Stealing is allowed and all slots are free, so the missing resource is the sole reason for
    // the refusal.
    EXPECT_FALSE(pool.Play(1, nullptr, kIdentity, true));
    EXPECT_EQ(pool.Used(), 0u);
}

TEST_F(FxSlotPoolTest, FadingEffectsAreNotPlayingAndHoldBIsLeftAlone) {
    ASSERT_TRUE(PlayAt(1.0f, 1));
    ASSERT_TRUE(PlayAt(1.0f, 2));
    // An id of -1 asks about every slot; other values ask about that id alone.
    EXPECT_TRUE(pool.IsAnyPlaying(-1));
    EXPECT_TRUE(pool.IsAnyPlaying(2));
    EXPECT_FALSE(pool.IsAnyPlaying(3));

    manager.effects[1]->flags |= kFxStateHoldB;
    pool.FadeOutPlaying(0.5f);
    EXPECT_EQ(manager.effects[0]->fadeOut, 0.5f);
    EXPECT_TRUE(manager.effects[0]->flags & kFxStateFading);
    EXPECT_FALSE(manager.effects[1]->flags & kFxStateFading);
    // The first effect is fading and no longer counts, so the answer rests on the held second one.
    // Once its hold is lifted, the next fade reaches it as well.
    EXPECT_TRUE(pool.IsAnyPlaying(-1));

    pool.UnholdAllB();
    pool.FadeOutPlaying(0.5f);
    EXPECT_FALSE(pool.IsAnyPlaying(-1));
}

TEST_F(FxSlotPoolTest, ForwardsToEveryRunningEffect) {
    ASSERT_TRUE(PlayAt(1.0f, 1));
    ASSERT_TRUE(PlayAt(1.0f, 2));
    pool.HoldAll();
    pool.SetParameterAll(0.25f);
    for (auto& fx : manager.effects) {
        EXPECT_TRUE(fx->flags & kFxStateHoldA);
        EXPECT_EQ(fx->parameter, 0.25f);
    }
    pool.UnholdAll();
    EXPECT_FALSE(manager.effects[0]->flags & kFxStateHoldA);
}

TEST(FxSlotPool, DestroyLeavesAnEmptyPool) {
    CFxSlotPool pool;
    pool.Create(2);
    pool.Destroy();
    EXPECT_EQ(pool.Capacity(), 0u);
    EXPECT_EQ(pool.FindOldest(), nullptr);
    // With no slots there is nothing to steal, so the request fails even with stealing allowed.
    EXPECT_FALSE(pool.Play(1, kResource, kIdentity, true));
}

}  // namespace
