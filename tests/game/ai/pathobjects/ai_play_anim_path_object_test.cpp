// The play-anim passage: the use attribute's states 1 to 4 against the game's requests, a user never
// refused while its animation plays, the wide entry sliding to the creature, walking through, and a
// second creature waiting and paying 64 times.
#include "game/ai/pathobjects/ai_play_anim_path_object.h"

#include <gtest/gtest.h>

#include <cmath>

namespace play_anim_test {
namespace {

using Kaim::CVec3;

int g_a, g_b, g_gameA, g_gameB, g_owner;

struct UseAnswer {
    bool allowed = true;
    uint8_t walkThrough = 0, wideEntry = 0;
    float width = 0.0f;
} g_use;

bool Use(const void*, const void*, const CVec3&, uint8_t& walk, uint8_t& wide, float& width) {
    walk = g_use.walkThrough;
    wide = g_use.wideEntry;
    width = g_use.width;
    return g_use.allowed;
}

// A ladder foot at z 15.2 (facing -z, its width along x) and top at z 12.8.
CAiPlayAnimPathObject MakePassage() {
    CAiPlayAnimPathObject p;
    const CVec3 sides[2] = {{88, 0, 15.2f}, {88, 0, 12.8f}};
    const CVec3 first[2] = {{1, 0, 0}, {1, 0, 0}};
    const CVec3 third[2] = {{0, 0, -1}, {0, 0, 1}};
    p.SetGeometry({88, 0, 14}, 1.5f, {88, 0, 15}, {88, 0, 13}, sides, first, third);
    p.SetAttached(true);
    p.SetOwner(&g_owner, &Use);
    return p;
}

struct Walker {
    uint32_t request = 0, state = 0;
    CAiPlayAnimEntityView view;
    Walker(const void* id, const void* game, CVec3 at) {
        view.entity = id;
        view.gameEntity = game;
        view.position = at;
        view.arrivalRadius = 0.3f;
        view.useRequest = &request;
        view.useState = &state;
    }
};

bool Near(const CVec3& a, const CVec3& b) {
    return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f && std::fabs(a.z - b.z) < 1e-4f;
}
const CVec3 kNext{88, 0, 10};

struct PlayAnim : ::testing::Test {
    void SetUp() override { g_use = UseAnswer{}; }
};

TEST_F(PlayAnim, TheUseStatesFollowTheGamesRequests) {
    CAiPlayAnimPathObject p = MakePassage();
    Walker a(&g_a, &g_gameA, {88, 0, 17});
    CAiPlayAnimStepOut out;
    EXPECT_TRUE(p.Traverse(a.view, kNext, out));
    EXPECT_EQ(p.User(), &g_a);
    EXPECT_EQ(a.state, 1u);  // taken
    EXPECT_EQ(p.State(), 1);

    a.view.position = {88, 0, 15.22f};
    a.view.oriented = true;
    p.Traverse(a.view, kNext, out);  // request still 0: not in place for the game
    EXPECT_TRUE(out.orientRequested);
    EXPECT_TRUE(Near(out.orientTarget, {88, 0, 14.2f}));
    EXPECT_EQ(a.state, 1u);
    a.request = 1;
    EXPECT_FALSE(p.Traverse(a.view, kNext, out));
    EXPECT_EQ(a.state, 2u);  // in place and oriented, waiting for the animation
    EXPECT_EQ(p.State(), 1);
    p.Traverse(a.view, kNext, out);
    EXPECT_EQ(p.State(), 1);  // request 1 keeps it waiting

    a.request = 2;
    p.Traverse(a.view, kNext, out);
    EXPECT_EQ(p.State(), 2);
    // Never refused while the animation plays, however far the animation carries it.
    a.view.position = {88, 0, 40};
    EXPECT_FALSE(p.RefusesEntity(a.view));
    EXPECT_TRUE(p.Traverse(a.view, kNext, out));
    EXPECT_EQ(a.state, 3u);
    EXPECT_TRUE(Near(out.target, {88, 0, 12.8f}));

    a.view.position = {88, 0, 12.8f};
    a.request = 3;
    p.Traverse(a.view, kNext, out);
    EXPECT_EQ(p.State(), 3);
    EXPECT_FALSE(p.Traverse(a.view, kNext, out));
    EXPECT_EQ(a.state, 4u);
    EXPECT_TRUE(Near(out.target, {88, 0, 13}));  // the edge's far end
    EXPECT_FALSE(out.done);

    a.request = 0;
    p.Traverse(a.view, kNext, out);
    EXPECT_TRUE(out.done);
    EXPECT_EQ(a.state, 0u);
    EXPECT_EQ(p.User(), nullptr);
}

TEST_F(PlayAnim, AStrayUserLosesItOnlyWhileNoAnimationPlays) {
    CAiPlayAnimPathObject p = MakePassage();
    Walker a(&g_a, &g_gameA, {88, 0, 16});
    CAiPlayAnimStepOut out;
    p.Traverse(a.view, kNext, out);
    a.view.position = {88, 0, 18.9f};  // beyond (1.5 + 0.1) * 3
    EXPECT_TRUE(p.RefusesEntity(a.view));
    p.Traverse(a.view, kNext, out);
    EXPECT_TRUE(out.replan);
    EXPECT_EQ(p.User(), nullptr);
    EXPECT_EQ(a.state, 0u);
}

TEST_F(PlayAnim, AWideEntrySlidesToTheCreatureWithItsLargerRadius) {
    g_use.wideEntry = 1;
    g_use.width = 2.0f;
    CAiPlayAnimPathObject p = MakePassage();
    Walker a(&g_a, &g_gameA, {88.6f, 0, 16});
    CVec3 point;
    bool useRadius = false;
    float radius = 0;
    ASSERT_TRUE(p.GetEntryPoint(a.view, point, useRadius, radius));
    EXPECT_TRUE(useRadius);
    EXPECT_FLOAT_EQ(radius, 0.2f);
    EXPECT_TRUE(Near(point, {88.6f, 0, 15.2f}));
    a.view.position = {95, 0, 16};  // beyond the segment: its nearer end
    ASSERT_TRUE(p.GetEntryPoint(a.view, point, useRadius, radius));
    EXPECT_TRUE(Near(point, {89, 0, 15.2f}));

    g_use.wideEntry = 0;
    ASSERT_TRUE(p.GetEntryPoint(a.view, point, useRadius, radius));
    EXPECT_FLOAT_EQ(radius, 0.05f);
    EXPECT_TRUE(Near(point, {88, 0, 15.2f}));
    g_use.allowed = false;
    EXPECT_FALSE(p.GetEntryPoint(a.view, point, useRadius, radius));
    float cost = 1.0f;
    EXPECT_FALSE(p.LinkCost(a.view, {88, 0, 16}, cost));
}

TEST_F(PlayAnim, WalkingThroughSkipsTheAnimationStates) {
    g_use.walkThrough = 1;
    CAiPlayAnimPathObject p = MakePassage();
    Walker a(&g_a, &g_gameA, {88, 0, 16});
    CAiPlayAnimStepOut out;
    EXPECT_FALSE(p.Traverse(a.view, kNext, out));
    EXPECT_EQ(p.User(), &g_a);
    EXPECT_TRUE(p.WalkThrough());
    EXPECT_TRUE(out.walksThrough);
    EXPECT_EQ(a.state, 0u);  // never written
}

TEST_F(PlayAnim, ASecondCreatureWaitsAtTheNearEndAndPays64Times) {
    CAiPlayAnimPathObject p = MakePassage();
    Walker a(&g_a, &g_gameA, {88, 0, 16});
    Walker b(&g_b, &g_gameB, {88, 0, 11});
    CAiPlayAnimStepOut out;
    p.Traverse(a.view, kNext, out);
    EXPECT_FALSE(p.Traverse(b.view, kNext, out));
    EXPECT_TRUE(Near(out.target, {88, 0, 13}));
    EXPECT_TRUE(p.RefusesEntity(b.view));
    float cost = 2.0f;
    ASSERT_TRUE(p.LinkCost(b.view, {88, 0, 11}, cost));
    EXPECT_FLOAT_EQ(cost, 128.0f);
    cost = 2.0f;
    ASSERT_TRUE(p.LinkCost(a.view, {88, 0, 16}, cost));
    EXPECT_FLOAT_EQ(cost, 2.0f);
    // A closed passage: no link and no creature.
    p.open = 0;
    EXPECT_FALSE(p.LinkCost(a.view, {88, 0, 16}, cost));
    // The owner's removal ends the use and writes 0.
    p.open = 1;
    a.state = 1;
    p.OnGameEntityRemoved(&g_owner);
    EXPECT_EQ(p.User(), nullptr);
    EXPECT_EQ(a.state, 0u);
}

// Side frames off the coordinate axes: the way to face is the third axis laid flat and made unit, and a
// wide entry runs along the whole first axis, height included.
TEST_F(PlayAnim, ObliqueSideFramesCountByEveryComponent) {
    CAiPlayAnimPathObject p;
    const CVec3 sides[2] = {{88, 1, 15.2f}, {88, 0, 12.8f}};
    const CVec3 first[2] = {{0.48f, 0.6f, 0.64f}, {1, 0, 0}};
    const CVec3 third[2] = {{0.6f, 0.5f, -0.8f}, {0, 0, 1}};
    p.SetGeometry({88, 0, 14}, 1.5f, {88, 0, 15}, {88, 0, 13}, sides, first, third);
    p.SetAttached(true);
    p.SetOwner(&g_owner, &Use);
    g_use.wideEntry = 1;
    g_use.width = 2.0f;
    // 0.4 along the first axis, plus an offset square to it.
    Walker a(&g_a, &g_gameA, {88 + 0.192f + 0.8f, 1 + 0.24f, 15.2f + 0.256f - 0.6f});
    CVec3 point;
    bool useRadius = false;
    float radius = 0;
    ASSERT_TRUE(p.GetEntryPoint(a.view, point, useRadius, radius));
    EXPECT_TRUE(Near(point, {88.192f, 1.24f, 15.456f}));

    g_use.wideEntry = 0;
    CAiPlayAnimStepOut out;
    a.view.position = {88, 1, 15.22f};
    p.Traverse(a.view, kNext, out);
    p.Traverse(a.view, kNext, out);
    ASSERT_TRUE(out.orientRequested);
    EXPECT_TRUE(Near(out.orientTarget, {88.6f, 1, 14.4f}));
}

// Refused by the owner's use query, the entry point is the passage's own and the arrival radius the path
// finder's; without an owner there is no entry point at all.
TEST_F(PlayAnim, WithoutTheOwnersEntryTheArrivalRadiusIsThePathFinders) {
    CAiPlayAnimPathObject p = MakePassage();
    Walker a(&g_a, &g_gameA, {88, 0, 17});
    CAiPlayAnimStepOut out;
    p.Traverse(a.view, kNext, out);
    g_use.allowed = false;
    a.view.position = {88, 0, 15.45f};  // within 0.3, beyond 0.05
    p.Traverse(a.view, kNext, out);
    EXPECT_TRUE(out.orientRequested);
    p.OnGameEntityRemoved(&g_owner);
    g_use.allowed = true;
    CVec3 point;
    bool useRadius = false;
    float radius = 0;
    EXPECT_FALSE(p.GetEntryPoint(a.view, point, useRadius, radius));

    // Ownerless, a creature still crosses: it arrives by the path finder's radius.
    Walker b(&g_b, &g_gameB, {88, 0, 17});
    p.Traverse(b.view, kNext, out);
    ASSERT_EQ(p.User(), &g_b);
    b.view.position = {88, 0, 15.45f};
    p.Traverse(b.view, kNext, out);
    EXPECT_TRUE(out.orientRequested);
}

}  // namespace
}  // namespace play_anim_test
