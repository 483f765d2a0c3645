// The hero's projection and get-up: the subjective view remembered from one to the other, the gauge that
// gets him up at once, the ten seconds of waiting in the air after which he dies and the deaths it ignores.
#include "game/hero/behaviors/hero_projection.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "game/hero/entity/hero_entity.h"
#include "game/hero/entity/hero_views.h"
#include "game/objects/motions/cinematic_props.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_controller.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test::hero_projection {
namespace {

// A controller without a world whose velocity the test sets.
class MovingController : public CCharacterPhysController {
  public:
    void GetLinearVelocity(Vec4& out) const override { out = linear; }
    void GetAngularVelocity(Vec4& out) const override { out = {0, 0, 0, 0}; }
    Vec4 linear = {0, 0, 0, 0};
};

// The projection with its gauge and its ground set by the test, and the directions it gets up in.
class TestProjection : public CHeroProjectionBehavior {
  public:
    float QteGaugeValue() const override { return gauge; }
    void Finish(int32_t argument) override {
        finished.push_back(argument);
        exiting = 1;
    }
    bool CastDown(const Vec4&, float length, CQueryResult& hit) const override {
        hit.position = {0, 0, 0, 1};
        hit.normal = {0, 1, 0, 0};
        return length >= groundBelow;
    }
    bool StandUpSpaceFree() const override {
        ++queries;
        return false;
    }
    float gauge = 0.0f;
    float groundBelow = 0.0f;  // rays at least this long reach the ground
    mutable int queries = 0;
    std::vector<int32_t> finished;
};

class HeroProjectionTest : public ObjectModelTest {
  protected:
    HeroProjectionTest() {
        frameTime = 0.05f;
        hero.Load(nullptr, oxXMBNode::Empty());
        hero.classDesc = &VoskarEntity::s_ClassDesc;
        hero.actorName = "Hero";
        hero.body = &controller;
        projection.classDesc = &CHeroProjectionBehavior::s_ClassDesc;
        projection.owner = &hero;
        standUp.classDesc = &CHeroStandUpBehavior::s_ClassDesc;
        standUp.owner = &hero;
        slots[0].object = &projection;
        slots[1].object = &standUp;
        hero.instanciatedBehaviors.items = slots;
        hero.instanciatedBehaviors.count = 2;
    }
    ~HeroProjectionTest() override {
        hero.instanciatedBehaviors.items = nullptr;
        hero.instanciatedBehaviors.count = 0;
        hero.cinViews[0] = nullptr;
        hero.body = nullptr;
        projection.owner = standUp.owner = nullptr;
    }
    void Begin() {
        int32_t start = 0;
        int32_t arguments[2] = {0, 0};
        projection.Begin(nullptr, start, arguments);
    }
    void Lie(int32_t state) {
        projection.state = state;
        projection.lyingTimer = 1.0f;
        projection.settleTimer = 1.0f;
    }
    bool Logged(const std::string& head) const {
        return std::any_of(sink.texts.begin(), sink.texts.end(),
                           [&](const std::string& t) { return t.find(head) != std::string::npos; });
    }

    MovingController controller;
    VoskarEntity hero;
    TestProjection projection;
    CHeroStandUpBehavior standUp;
    TIdSlot<CBehavior> slots[2];
};

TEST_F(HeroProjectionTest, TheSubjectiveViewIsLeftAtTheStartAndAskedBackAtTheGetUpsEnd) {
    hero.heroFlags = kHeroViewOn;
    Begin();
    EXPECT_EQ(projection.subjectiveView, 1);
    EXPECT_NE(hero.heroFlags & kHeroViewLeaveRequest, 0u);
    EXPECT_EQ(hero.heroFlags & kHeroViewEnterRequest, 0u);
    standUp.End(nullptr);
    EXPECT_NE(hero.heroFlags & kHeroViewEnterRequest, 0u);
}

TEST_F(HeroProjectionTest, WithTheViewOffNeitherFlagIsSet) {
    Begin();
    EXPECT_EQ(projection.subjectiveView, 0);
    standUp.End(nullptr);
    EXPECT_EQ(hero.heroFlags & (kHeroViewLeaveRequest | kHeroViewEnterRequest), 0u);
}

TEST_F(HeroProjectionTest, InitForgetsTheView) {
    projection.subjectiveView = 1;
    projection.Init();
    EXPECT_EQ(projection.subjectiveView, 0);
}

// A full gauge gets him up in direction 4 from either lying state, even while his body still moves; the
// same gauge in the air, or a gauge short of full, does nothing.
TEST_F(HeroProjectionTest, AFullGaugeWhileLyingGetsHimUpAtOnceInDirectionFour) {
    struct Case {
        int32_t state;
        float gauge;
        bool up;
    };
    for (const Case c :
         {Case{3, 1.0f, true}, Case{4, 1.0f, true}, Case{3, 0.99f, false}, Case{0, 1.0f, false}}) {
        SCOPED_TRACE(c.state);
        projection.finished.clear();
        projection.exiting = 0;
        projection.queries = 0;
        projection.gauge = c.gauge;
        projection.groundBelow = 100.0f;  // no ray reaches the ground: no state changes on its own
        controller.linear = {3.0f, 0, 0, 0};
        // Face down he lies on side 2, the side of state 3; face up on side 1, that of state 4.
        hero.worldMatrix.r[2] = {0, c.state == 3 ? -1.0f : 1.0f, 0, 0};
        Lie(c.state);
        projection.Manage();
        EXPECT_EQ(projection.state, c.state) << "he stays on his side";
        EXPECT_EQ(projection.finished, c.up ? std::vector<int32_t>{4} : std::vector<int32_t>{});
        EXPECT_EQ(projection.queries, c.up ? 1 : 0) << "the overlap query runs before the get-up";
    }
}

// The gauge's threshold is the prompt's PercentToBeValid.
TEST_F(HeroProjectionTest, TheGaugeIsFullAtThePromptsPercentToBeValid) {
    projection.CompProjectedQTE.gauge.params.percentToBeValid = 50.0f;
    projection.gauge = 0.5f;
    EXPECT_TRUE(projection.GaugeFull());
    projection.gauge = 0.49f;
    EXPECT_FALSE(projection.GaugeFull());
}

TEST_F(HeroProjectionTest, StillAndOutOfTimeHeGetsUpWhereHeLiesEvenWhenTheQueryFindsNoRoom) {
    Lie(3);
    projection.lyingTimer = 0.04f;
    projection.settleTimer = -1.0f;
    projection.TryStandUp();
    EXPECT_EQ(projection.finished, std::vector<int32_t>{-1});
    EXPECT_EQ(projection.queries, 1);
}

// Still, the lying timer run out to exactly 0 is out; a full gauge gets him up in direction 4 before the
// timers are out, after the overlap query.
TEST_F(HeroProjectionTest, StillTheTimerOutAtZeroOrAFullGaugeGetsHimUp) {
    Lie(3);
    projection.lyingTimer = 0.05f;
    projection.settleTimer = -1.0f;
    projection.TryStandUp();
    EXPECT_EQ(projection.finished, std::vector<int32_t>{-1});
    projection.finished.clear();
    Lie(3);
    projection.gauge = 1.0f;
    projection.TryStandUp();
    EXPECT_EQ(projection.finished, std::vector<int32_t>{4});
    EXPECT_EQ(projection.queries, 2);
}

TEST_F(HeroProjectionTest, MovingRestartsTheLyingTimerAndAHoldKeepsHimDown) {
    Lie(3);
    projection.measuredLinear = {0.25f, 0, 0, 0};
    projection.lyingTimer = 0.01f;
    projection.TryStandUp();
    EXPECT_FLOAT_EQ(projection.lyingTimer, projection.lyingTimeInForce);
    projection.measuredLinear = {0, 0, 0, 0};
    projection.lyingTimer = -1.0f;
    projection.settleTimer = -1.0f;
    projection.hold = 1;
    projection.TryStandUp();
    EXPECT_TRUE(projection.finished.empty());
    projection.hold = 0;
    projection.TryStandUp();
    EXPECT_EQ(projection.finished, std::vector<int32_t>{-1});
}

// The settle timer runs only while no lying side is known.
TEST_F(HeroProjectionTest, TheSettleTimerRunsOnlyWithoutALyingSide) {
    Lie(3);
    hero.lyingSide = 1;
    projection.TryStandUp();
    EXPECT_FLOAT_EQ(projection.settleTimer, 1.0f);
    EXPECT_FLOAT_EQ(projection.lyingTimer, 0.95f);
    hero.lyingSide = 0;
    projection.TryStandUp();
    EXPECT_FLOAT_EQ(projection.settleTimer, 0.95f);
}

TEST_F(HeroProjectionTest, WaitingInTheAirPastTenSecondsKillsTheHero) {
    projection.groundBelow = 100.0f;
    projection.state = 5;
    projection.stateTime = 10.0f;
    projection.UpdateFalling();
    EXPECT_FALSE(Logged("Hero: death kind")) << "ten seconds are not past them";
    projection.stateTime = 10.01f;
    projection.UpdateFalling();
    EXPECT_TRUE(Logged("Hero: death kind 0")) << "the death message reached the hero";
}

TEST_F(HeroProjectionTest, TheWaitingDecisionIsTheBasesWhileTheGroundIsNear) {
    projection.state = 5;
    projection.stateTime = 30.0f;
    projection.groundBelow = 1.0f;  // reached by the projection's 3 m ray, not by the 0.5 m one
    projection.UpdateFalling();
    EXPECT_EQ(projection.state, 0);
    EXPECT_FALSE(Logged("Hero: death kind"));
}

TEST_F(HeroProjectionTest, WaitingWithTheGroundWithinHalfAMetreHeLands) {
    projection.state = 5;
    projection.stateTime = 30.0f;
    projection.groundBelow = 0.5f;
    projection.UpdateFalling();
    EXPECT_EQ(projection.state, 2) << "face up: side 1, landed on it";
    EXPECT_FALSE(Logged("Hero: death kind"));
}

TEST_F(HeroProjectionTest, DeathIsIgnoredInACinematicAndPassedOnOtherwise) {
    CMsgEntDie death;
    EXPECT_EQ(projection.OnMsgEntDie(&hero, death), 0) << "the hero's own handler kills him";
    CCinEntityState view;
    view.active = 1;
    hero.cinViews[0] = &view;
    EXPECT_EQ(projection.OnMsgEntDie(&hero, death), 1);
}

TEST_F(HeroProjectionTest, ThePromptKeepsItsOwnDefaultsWithoutData) {
    const CPressGaugeParams& p = projection.CompProjectedQTE.gauge.params;
    EXPECT_FLOAT_EQ(p.durationToEmpty, 0.5f);
    EXPECT_FLOAT_EQ(p.durationToFill, 0.7f);
    EXPECT_FLOAT_EQ(p.minPressFrequency, 4.0f);
    EXPECT_FLOAT_EQ(p.percentToBeValid, 100.0f);
    EXPECT_FLOAT_EQ(p.percentToBeInvalid, 7.0f);
    EXPECT_EQ(projection.CompProjectedQTE.triggeringAction, 0);
    EXPECT_EQ(projection.CompProjectedQTE.textId, 0u);
}

// A prompt in the data takes the prompt reader's defaults for what it leaves out: button 1, the gauge's own.
TEST_F(HeroProjectionTest, ThePromptInTheDataTakesTheReadersDefaults) {
    std::vector<uint8_t> image = ItemTree(
        R"({"name": "CompProjectedQTE", "type": "Prompt", "children": [
              {"name": "triggering_gauge", "type": "Gauge", "children": [
                {"name": "DurationToEmpty", "type": "FLOAT", "value": 0.3}]}]})");
    projection.Load(nullptr, Root(image));
    const CProjectedPromptSetup& prompt = projection.CompProjectedQTE;
    EXPECT_FLOAT_EQ(prompt.gauge.params.durationToEmpty, 0.3f);
    EXPECT_FLOAT_EQ(prompt.gauge.params.percentToBeInvalid, 70.0f);
    EXPECT_EQ(prompt.triggeringAction, 1);
    EXPECT_EQ(prompt.textId, 0u);
}

TEST(HeroProjectionBehavior, WithoutAPromptRecordTheGaugeReadsZero) {
    CHeroProjectionBehavior projection;
    EXPECT_EQ(projection.QteGaugeValue(), 0.0f);
    EXPECT_FALSE(projection.GaugeFull());
}

TEST(HeroProjectionClasses, TheHeroClassesSitOnTheCharacterBasesWithTheirNodes) {
    const CBehaviorClassDesc& hprj = CHeroProjectionBehavior::s_ClassDesc;
    const CBehaviorClassDesc& hsup = CHeroStandUpBehavior::s_ClassDesc;
    EXPECT_EQ(hprj.parent, &CCharProjectionBehavior::s_ClassDesc);
    EXPECT_EQ(hsup.parent, &CCharSupportBehavior::s_ClassDesc);
    EXPECT_EQ(hprj.categoryMask, 0u);
    EXPECT_EQ(hsup.categoryMask, 0x8u);  // the class flags, which the hand-action queries read
    EXPECT_EQ(hsup.classFlag, 0u);
    ASSERT_EQ(hprj.stateCount, 7u);
    ASSERT_EQ(hsup.stateCount, 5u);
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(static_cast<const CActorBehaviorStateRecord*>(hprj.GetStateRecord(i))->value, 501 + i);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(static_cast<const CActorBehaviorStateRecord*>(hsup.GetStateRecord(i))->value, 508 + i);
    EXPECT_EQ(static_cast<const CActorBehaviorStateRecord*>(hsup.GetStateRecord(4))->value, -1);
    EXPECT_EQ(hprj.factory(nullptr), nullptr);
    EXPECT_EQ(hsup.factory(nullptr), nullptr);
}

}  // namespace
}  // namespace zorva::test::hero_projection
