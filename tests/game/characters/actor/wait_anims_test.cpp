#include "game/characters/actor/wait_anims.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/platform/math/gameplay_math.h"
#include "game/characters/actor/actor_idle_behavior.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/messages/actor_messages.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/actors/anim_driver_fake.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

using zorva::test::Calls;
using zorva::test::FakeDriver;

std::string Entry(float waitMin, float waitMax, int anim, float speedMin, float speedMax, int times,
                  float weight) {
    return R"({"children": [{"name": "RandomDurationToWaitMin", "type": "FLOAT", "value": )" +
           std::to_string(waitMin) + R"(}, {"name": "RandomDurationToWaitMax", "type": "FLOAT", "value": )" +
           std::to_string(waitMax) + R"(}, {"name": "IdAnim", "type": "SINT32", "value": )" +
           std::to_string(anim) + R"(}, {"name": "RandomSpeedMin", "type": "FLOAT", "value": )" +
           std::to_string(speedMin) + R"(}, {"name": "RandomSpeedMax", "type": "FLOAT", "value": )" +
           std::to_string(speedMax) + R"(}, {"name": "NumberOfTimes", "type": "SINT32", "value": )" +
           std::to_string(times) + R"(}, {"name": "RandomWeight", "type": "FLOAT", "value": )" +
           std::to_string(weight) + "}]}";
}

// An idle behaviour's node: the set's keys and its entries.
std::vector<uint8_t> IdleNode(int playType, int stand, const std::vector<std::string>& entries,
                              int flags = 0) {
    std::string list;
    for (const std::string& e : entries)
        list += (list.empty() ? "" : ", ") + e;
    return zorva::test::ItemTree(
        R"({"name": "WaitingAnimations", "type": "WaitAnimSet", "array": true, "values": [{"children": [
             {"name": "IdAnimStand", "type": "SINT32", "value": )" +
        std::to_string(stand) + R"(},
             {"name": "WaitAnmFlags", "type": "SINT32", "array": true, "values": [)" +
        std::to_string(flags) + R"(]},
             {"name": "PlayType", "type": "SINT32", "value": )" +
        std::to_string(playType) + R"(},
             {"name": "WaitAnmList", "type": "WaitAnim", "array": true, "values": [)" +
        list + "]}]}]}");
}

class WaitAnimsTest : public zorva::test::ObjectModelTest {
  protected:
    WaitAnimsTest() {
        actor.classDesc = &CActorEntity::s_ClassDesc;
        actor.animation = &driver;
        driver.graph = &graph;  // ids go straight to the layer
        idle.classDesc = &CActorIdleBehavior::s_ClassDesc;
        idle.owner = &actor;
        SeedRand15(12345);
    }
    ~WaitAnimsTest() override {
        idle.ClearRuntime();
        actor.animation = nullptr;
        actor.runningBehavior = nullptr;
    }
    CWaitAnims& Load(const std::vector<uint8_t>& image) {
        image_ = image;
        idle.Load(nullptr, zorva::test::Root(image_));
        EXPECT_NE(idle.waitAnims, nullptr);
        idle.waitAnims->Prepare();
        idle.waitAnims->Restart();
        return *idle.waitAnims;
    }
    // Runs frames of dt until the layer requests another id; the time it took.
    float RunUntilChange(CWaitAnims& set, float dt, int maxFrames = 10000) {
        const uint64_t before = driver.layerId;
        float t = 0.0f;
        for (int i = 0; i < maxFrames && driver.layerId == before; ++i) {
            set.Update(idle, dt);
            t += dt;
        }
        return t;
    }

    zorva::test::FakeBanks banks;
    Calls calls;
    int graph = 1;
    FakeDriver driver{calls};
    CActorEntity actor;
    CActorIdleBehavior idle;
    std::vector<uint8_t> image_;
};

TEST_F(WaitAnimsTest, LoadReadsTheSetItsEntriesAndTheirDefaults) {
    CWaitAnims& set =
        Load(IdleNode(1, 7, {Entry(0.5f, 2.0f, 11, 0.8f, 1.2f, 3, 4.0f), Entry(1, 1, 12, 1, 1, 1, 1)}, 1));
    EXPECT_EQ(set.standAnim, 7);
    EXPECT_EQ(set.flags, 1u);
    EXPECT_EQ(set.playType, 1);
    ASSERT_EQ(set.count, 2);
    EXPECT_EQ(set.entries[0].anim, 11);
    EXPECT_EQ(set.entries[0].times, 3);
    EXPECT_FLOAT_EQ(set.entries[0].weight, 4.0f);
    EXPECT_EQ(set.entries[1].anim, 12);
    EXPECT_FLOAT_EQ(set.weightSum, 5.0f);
    EXPECT_GE(set.pause, 0.5f) << "Restart drew entry 0's pause";
    EXPECT_LE(set.pause, 2.0f);
    EXPECT_EQ(set.repeats, 3);

    // An entry without keys takes the defaults.
    CActorIdleBehavior sparse;
    std::vector<uint8_t> sparseImage = IdleNode(0, -1, {"{\"children\": []}"});
    sparse.Load(nullptr, zorva::test::Root(sparseImage));
    ASSERT_NE(sparse.waitAnims, nullptr);
    ASSERT_EQ(sparse.waitAnims->count, 1);
    const CWaitAnim& d = sparse.waitAnims->entries[0];
    EXPECT_EQ(d.anim, -1);
    EXPECT_EQ(d.waitMin, 1.0f);
    EXPECT_EQ(d.waitMax, 1.0f);
    EXPECT_EQ(d.speedMin, 1.0f);
    EXPECT_EQ(d.speedMax, 1.0f);
    EXPECT_EQ(d.times, 1);
    EXPECT_EQ(d.weight, 1.0f);
    sparse.ClearRuntime();
    EXPECT_EQ(WaitAnimId(-1), -1);
    EXPECT_EQ(WaitAnimId(-2), 0xFFFFFFFEll) << "only -1 keeps its sign";

    std::vector<uint8_t> none = zorva::test::ItemTree(
        R"({"name": "WaitingAnimations", "type": "WaitAnimSet", "array": true, "values": []})");
    CActorIdleBehavior bare;
    bare.Load(nullptr, zorva::test::Root(none));
    EXPECT_EQ(bare.waitAnims, nullptr) << "an empty array makes no set";
}

// Weights 1, 1, 2: the third entry is chosen half of the time (within four standard deviations of 10,000
// draws), the first and second a quarter each.
TEST_F(WaitAnimsTest, PlayTypeTwoChoosesByWeight) {
    CWaitAnims& set = Load(IdleNode(
        2, -1, {Entry(1, 1, 10, 1, 1, 1, 1), Entry(1, 1, 11, 1, 1, 1, 1), Entry(1, 1, 12, 1, 1, 1, 2)}));
    constexpr int kDraws = 10000;
    int chosen[3] = {};
    for (int i = 0; i < kDraws; ++i) {
        set.PlayNext(idle);
        ASSERT_GE(set.index, 0);
        ASSERT_LT(set.index, 3);
        ++chosen[set.index];
    }
    const double sigmaHalf = std::sqrt(0.25 / kDraws), sigmaQuarter = std::sqrt(0.1875 / kDraws);
    EXPECT_NEAR(chosen[2] / double(kDraws), 0.5, 4 * sigmaHalf);
    EXPECT_NEAR(chosen[0] / double(kDraws), 0.25, 4 * sigmaQuarter);
    EXPECT_NEAR(chosen[1] / double(kDraws), 0.25, 4 * sigmaQuarter);
}

// A draw of the full weight sum (the generator's 32767) still names an entry of the list: the last one.
// With three weights of 0.1 single-precision rounding leaves the draw above 0 after the last subtraction.
TEST_F(WaitAnimsTest, PlayTypeTwoATopDrawTakesTheLastEntry) {
    CWaitAnims& set = Load(IdleNode(
        2, -1,
        {Entry(1, 1, 10, 1, 1, 1, 0.1f), Entry(1, 1, 11, 1, 1, 1, 0.1f), Entry(1, 1, 12, 1, 1, 1, 0.1f)}));
    // A seed whose third draw is 32767 (PlayNext draws the speed, the pause, then the choice).
    uint32_t seed = 0;
    for (;; ++seed) {
        SeedRand15(seed);
        Rand15();
        Rand15();
        if (Rand15() == 32767) break;
    }
    SeedRand15(seed);
    set.index = 0;
    set.PlayNext(idle);
    EXPECT_EQ(set.index, 2);
}

// "PlayType" 1 with one entry: after it plays, the cycle restarts and entry 0's pause runs again before
// it plays a second time; "RandomSpeedMin" above the maximum plays at the maximum.
TEST_F(WaitAnimsTest, PlayTypeOneWithOneEntryWaitsItsPauseAgainAndAMinimumAboveTheMaximumIsLowered) {
    CWaitAnims& set = Load(IdleNode(1, 5, {Entry(0.5f, 0.5f, 20, 2.0f, 1.0f, 1, 1)}));
    EXPECT_EQ(set.entries[0].speedMin, 1.0f) << "lowered at Prepare";
    driver.layerId = 5;  // standing
    EXPECT_NEAR(RunUntilChange(set, 0.1f), 0.5f, 0.1001f);
    EXPECT_EQ(driver.layerId, 20u);
    EXPECT_EQ(set.lastSpeed, 1.0f);
    EXPECT_EQ(set.index, 0);
    EXPECT_EQ(set.entries[0].played, 0) << "the cycle restarted";
    EXPECT_FLOAT_EQ(set.pause, 0.5f);
    driver.finishing = true;
    set.Update(idle, 0.1f);
    EXPECT_EQ(driver.layerId, 5u) << "its one repeat done, the stand animation plays";
    driver.finishing = false;
    EXPECT_NEAR(RunUntilChange(set, 0.1f), 0.5f, 0.1001f) << "entry 0's pause runs again";
    EXPECT_EQ(driver.layerId, 20u);
}

// A next entry with "RandomDurationToWaitMax" 0 follows at once, as every entry does without a stand
// animation; an entry with a pause and a stand animation goes back to standing. Repeats count down only in
// frames where the layer reports its end.
TEST_F(WaitAnimsTest, WaitingAnimationsChainWithoutTheStandWhenThePauseIsZeroOrThereIsNoStand) {
    CWaitAnims& set = Load(IdleNode(
        0, 5, {Entry(0, 0, 30, 1, 1, 2, 1), Entry(0, 0, 31, 1, 1, 1, 1), Entry(1, 1, 32, 1, 1, 1, 1)}));
    driver.layerId = 5;
    set.Update(idle, 0.01f);
    EXPECT_EQ(driver.layerId, 30u);
    set.Update(idle, 0.01f);
    EXPECT_EQ(driver.layerId, 30u) << "not finishing: no repeat counted";
    driver.finishing = true;
    set.Update(idle, 0.01f);
    EXPECT_EQ(driver.layerId, 30u) << "one of two repeats done";
    set.Update(idle, 0.01f);
    EXPECT_EQ(driver.layerId, 31u) << "the next entry waits 0: no stand between";
    set.Update(idle, 0.01f);
    EXPECT_EQ(driver.layerId, 5u) << "the next one waits: the stand animation plays";

    CActorIdleBehavior noStand;
    noStand.classDesc = &CActorIdleBehavior::s_ClassDesc;
    noStand.owner = &actor;
    std::vector<uint8_t> image = IdleNode(0, -1, {Entry(1, 1, 40, 1, 1, 1, 1), Entry(1, 1, 41, 1, 1, 1, 1)});
    noStand.Load(nullptr, zorva::test::Root(image));
    ASSERT_NE(noStand.waitAnims, nullptr);
    noStand.waitAnims->Prepare();
    noStand.waitAnims->Restart();
    noStand.waitAnims->PlayNext(noStand);
    EXPECT_EQ(driver.layerId, 40u);
    noStand.waitAnims->Update(noStand, 0.01f);
    EXPECT_EQ(driver.layerId, 41u) << "without a stand animation the next plays at once";
    noStand.ClearRuntime();
}

// Bit 0 of "WaitAnmFlags": the pause over, the waiting animation still waits for the stand to end.
TEST_F(WaitAnimsTest, FlagBitZeroWaitsForTheStandAnimationToEnd) {
    CWaitAnims& set = Load(IdleNode(0, 5, {Entry(0.2f, 0.2f, 50, 1, 1, 1, 1)}, 1));
    driver.layerId = 5;
    for (int i = 0; i < 10; ++i)
        set.Update(idle, 0.1f);
    EXPECT_EQ(driver.layerId, 5u);
    EXPECT_FALSE(set.IsWaitAnimPlaying(idle));
    driver.finishing = true;
    set.Update(idle, 0.1f);
    EXPECT_EQ(driver.layerId, 50u);
    EXPECT_TRUE(set.IsWaitAnimPlaying(idle));
}

// "PlayType" 1: every entry once a cycle, in a random order, then the cycle starts again.
TEST_F(WaitAnimsTest, PlayTypeOnePlaysEveryEntryOnceACycle) {
    CWaitAnims& set = Load(IdleNode(1, -1,
                                    {Entry(1, 1, 60, 1, 1, 1, 1), Entry(1, 1, 61, 1, 1, 1, 1),
                                     Entry(1, 1, 62, 1, 1, 1, 1), Entry(1, 1, 63, 1, 1, 1, 1)}));
    for (int cycle = 0; cycle < 20; ++cycle) {
        std::vector<bool> seen(4, false);
        for (int i = 0; i < 4; ++i) {
            ASSERT_FALSE(set.entries[set.index].played) << "cycle " << cycle << " play " << i;
            set.PlayNext(idle);
            const uint64_t anim = driver.layerId;
            ASSERT_GE(anim, 60u);
            ASSERT_LE(anim, 63u);
            EXPECT_FALSE(seen[anim - 60]) << "cycle " << cycle << ": " << anim << " twice";
            seen[anim - 60] = true;
        }
        EXPECT_EQ(set.index, 0) << "a new cycle starts from entry 0";
    }
}

// A set without entries does nothing: no pause drawn, no play, no observer told; nothing requested on the
// layer is no waiting animation.
class NotedFrames : public IWaitAnimObserver {
  public:
    void OnWaitAnimFrame(int64_t anim) override { frames.push_back(anim); }
    std::vector<int64_t> frames;
};
TEST_F(WaitAnimsTest, AnEmptySetDoesNothingAndNothingRequestedIsNoWaitingAnimation) {
    CWaitAnims& set = Load(IdleNode(0, 5, {Entry(1, 1, 70, 1, 1, 1, 1)}));
    NotedFrames observer;
    set.observer = &observer;
    driver.layerId = ~0ull;
    EXPECT_FALSE(set.IsWaitAnimPlaying(idle)) << "nothing requested";
    set.Update(idle, 0.1f);
    EXPECT_EQ(observer.frames.size(), 1u);
    CWaitAnims empty;
    empty.observer = &observer;
    empty.Restart();
    EXPECT_EQ(empty.pause, 0.0f);
    EXPECT_EQ(empty.repeats, 0);
    calls.clear();
    for (int i = 0; i < 30; ++i)
        empty.Update(idle, 0.1f);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(observer.frames.size(), 1u) << "an empty set tells its observer nothing";
}

// Action 0 hands the owner to the switch behaviour (none when its id is unknown); action 1 is not handled.
TEST_F(WaitAnimsTest, TheIdleBehaviourHandlesOnlyActionZero) {
    CMsgAHPA one(1), zero(0);
    EXPECT_EQ(idle.OnMsgAHPA(nullptr, one), 0);
    EXPECT_EQ(idle.OnMsgAHPA(nullptr, zero), 1);
    EXPECT_EQ(actor.runningBehavior, nullptr);
}

TEST(ActorIdleBehaviorClass, IsAConcreteActorBehaviourWithOneStatePlayingAnimationZero) {
    const CBehaviorClassDesc& d = CActorIdleBehavior::s_ClassDesc;
    EXPECT_EQ(d.code, MakeClassCode("ACST"));
    EXPECT_EQ(d.defaultStartState, 0);
    EXPECT_EQ(d.parent, &CActorBehavior::s_ClassDesc);
    EXPECT_EQ(d.stateCount, 1);
    ASSERT_NE(d.factory, nullptr);
    const auto* record = static_cast<const CActorBehaviorStateRecord*>(d.stateTable);
    EXPECT_EQ(record[0].value, 0);
}

}  // namespace
