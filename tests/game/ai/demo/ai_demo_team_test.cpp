// The demo team's side of the hand-shake: what it asks both searches for, and when a found spot becomes its
// walker's goal (a first spot at once, later ones only once they moved over a metre, nothing from a search
// that found nothing or a spot that is no number), and the view's axis it searches along.
#include "game/ai/demo/ai_demo_team.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/ai/demo/ai_demo_walker.h"
#include "game/ai/teams/ai_teams.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

class AiDemoTeamTest : public zorva::test::ObjectModelTest {
  protected:
    AiDemoTeamTest() {
        team.memberCount = 2;
        team.members[0] = &a;
        team.members[1] = &b;
    }
    CAiDemoTeam team;
    CAiDemoWalker a, b;
    CZorvaAiTeam ai;
};

TEST_F(AiDemoTeamTest, BothSearchesLookAroundTheCentreOneOutsideAndOneInsideTheCone) {
    team.Exchange(ai, {10, 1, 20, 1}, {0, 0, -1, 0});
    for (int s = 0; s < 2; ++s) {
        const TeamSearchParams& p = ai.params[s];
        EXPECT_EQ(p.enabled, 1);
        EXPECT_FLOAT_EQ(p.minDistance, 3.0f);
        EXPECT_FLOAT_EQ(p.maxDistance, 8.0f);
        EXPECT_EQ(p.insideCone, s);
        EXPECT_FLOAT_EQ(p.radius, 1.0f);
        EXPECT_FLOAT_EQ(p.coneAngle, 90.0f);
        EXPECT_FLOAT_EQ(p.center.x, 10.0f);
        EXPECT_FLOAT_EQ(p.center.y, 1.0f);
        EXPECT_FLOAT_EQ(p.center.z, 20.0f);
        EXPECT_FLOAT_EQ(p.axis.z, -1.0f);
    }
    // Nothing found yet: no walker has a goal.
    EXPECT_FALSE(a.params.hasGoal);
    EXPECT_FALSE(b.params.hasGoal);
}

TEST_F(AiDemoTeamTest, AFoundSpotBecomesItsWalkersGoalOnlyOnceItMovedOverAMetre) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Step {
        uint8_t found;
        float x, z;
        float goalX;  // walker A's goal after the exchange (its x; z follows)
    };
    const Step steps[] = {
        {1, 5.0f, 5.0f, 5.0f},   // the first spot is taken at once
        {1, 5.9f, 5.0f, 5.0f},   // 0.9 m on: kept
        {1, 6.1f, 5.0f, 6.1f},   // 1.1 m from the goal given: taken
        {0, 20.0f, 5.0f, 6.1f},  // a search that found nothing gives nothing
        {1, nan, 5.0f, 6.1f},    // nor a spot that is no number
        {1, 6.1f, 3.9f, 6.1f},   // 1.1 m off along z: taken (x unchanged)
    };
    for (const Step& s : steps) {
        ai.found[0] = s.found;
        ai.result[0] = {s.x, 0.1f, s.z};
        team.Exchange(ai, {0, 0, 0, 1}, {0, 0, 1, 0});
        ASSERT_TRUE(a.params.hasGoal);
        EXPECT_FLOAT_EQ(a.params.goal.x, s.goalX) << s.x << ", " << s.z;
    }
    EXPECT_FLOAT_EQ(a.params.goal.z, 3.9f);
    EXPECT_FLOAT_EQ(a.params.goal.w, 1.0f);
    // Search 1 found nothing: the second walker was never sent.
    EXPECT_FALSE(b.params.hasGoal);
    ai.found[1] = 1;
    ai.result[1] = {-3.0f, 0.1f, 4.0f};
    team.Exchange(ai, {0, 0, 0, 1}, {0, 0, 1, 0});
    ASSERT_TRUE(b.params.hasGoal);
    EXPECT_FLOAT_EQ(b.params.goal.x, -3.0f);
    EXPECT_FLOAT_EQ(a.params.goal.x, 6.1f);
}

TEST_F(AiDemoTeamTest, AMissingMemberIsSkipped) {
    team.members[0] = nullptr;
    ai.found[0] = ai.found[1] = 1;
    ai.result[0] = {1, 0, 1};
    ai.result[1] = {2, 0, 2};
    team.Exchange(ai, {0, 0, 0, 1}, {0, 0, 1, 0});
    EXPECT_TRUE(b.params.hasGoal);
    EXPECT_FLOAT_EQ(b.params.goal.x, 2.0f);
}

TEST(AiDemoTeamAxis, TheViewIsLaidOnTheGroundAndAViewStraightDownFallsBackToTheFront) {
    struct Case {
        Vec4 view, front, want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {{0.6f, -0.5f, -0.8f, 0}, {0, 0, 1, 0}, {0.6f, 0, -0.8f, 0}},
        {{0, -1, 0, 0}, {2, 0, 0, 0}, {1, 0, 0, 0}},
        {{nan, 0, 0, 0}, {0, 0, -3, 0}, {0, 0, -1, 0}},
        {{0, 1, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        const Vec4 got = CAiDemoTeam::GroundAxis(c.view, c.front);
        EXPECT_NEAR(got.x, c.want.x, 1e-5f);
        EXPECT_EQ(got.y, 0.0f);
        EXPECT_NEAR(got.z, c.want.z, 1e-5f);
    }
}

}  // namespace
