// The door's crossing: states 0 to 4 for one user, a second creature waiting at the near end of the
// edge, link costs while held, the releases, and what forceThrough and restrictedTo change.
#include "game/ai/pathobjects/ai_door_path_object.h"

#include <gtest/gtest.h>

#include <cmath>

namespace door_path_object_test {
namespace {

using Kaim::CVec3;

int g_a, g_b, g_gameA, g_gameB, g_owner;

// The yard's doorway: edge along z through (88, 0, 14), sides at z 15.2 (facing -z) and 12.8 (facing +z).
CAiDoorPathObject MakeDoor() {
    CAiDoorPathObject door;
    door.SetGeometry({88, 0, 14}, 1.5f, {88, 0, 15}, {88, 0, 13}, {88, 0, 15.2f}, {0, 0, -1}, {88, 0, 12.8f},
                     {0, 0, 1});
    door.SetAttached(true);
    door.SetOwner(&g_owner, true);
    return door;
}
CAiDoorEntityView Walker(const void* id, const void* game, CVec3 at) {
    CAiDoorEntityView v;
    v.entity = id;
    v.gameEntity = game;
    v.position = at;
    v.arrivalRadius = 0.3f;
    v.hasOpening = true;
    v.permission2 = 1;
    v.actionHasOpen = true;
    return v;
}
bool Near(const CVec3& a, const CVec3& b) {
    return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f && std::fabs(a.z - b.z) < 1e-4f;
}

const CVec3 kNext{88, 0, 10};

TEST(AiDoorPathObject, OneUserGoesThroughTheFiveStates) {
    CAiDoorPathObject door = MakeDoor();
    CAiDoorEntityView a = Walker(&g_a, &g_gameA, {88, 0, 18});
    CAiDoorStepOut out;

    EXPECT_TRUE(door.Traverse(a, kNext, out));  // 0 -> 1 at once
    EXPECT_EQ(door.User(), &g_a);
    EXPECT_EQ(door.State(), 1);
    EXPECT_TRUE(Near(door.EntryPoint(), {88, 0, 15.2f}));
    EXPECT_TRUE(Near(door.ExitPoint(), {88, 0, 12.8f}));
    EXPECT_TRUE(Near(out.target, {88, 0, 15.2f}));

    // Still outside the arrival radius: walk on.
    a.position = {88, 0, 15.6f};
    EXPECT_FALSE(door.Traverse(a, kNext, out));
    EXPECT_EQ(door.State(), 1);
    EXPECT_FALSE(out.orientRequested);

    // At the entry but not yet facing: asked to turn toward -z within 5 degrees.
    a.position = {88, 0, 15.3f};
    EXPECT_FALSE(door.Traverse(a, kNext, out));
    EXPECT_EQ(door.State(), 1);
    EXPECT_TRUE(out.orientRequested);
    EXPECT_FLOAT_EQ(out.orientTolerance, 0.0872665f);
    EXPECT_TRUE(Near(out.orientTarget, {88, 0, 14.2f}));

    a.oriented = true;
    EXPECT_TRUE(door.Traverse(a, kNext, out));
    EXPECT_EQ(door.State(), 2);
    EXPECT_FALSE(out.openRequested);  // no forceThrough: the open comes in state 2

    // Closed: asks the owner opened and waits at the entry.
    EXPECT_TRUE(door.Traverse(a, kNext, out));
    EXPECT_EQ(door.State(), 2);
    EXPECT_TRUE(out.openRequested);
    EXPECT_TRUE(Near(out.target, {88, 0, 15.2f}));

    // Open but the opening is still under way: stays.
    door.openForUser = 1;
    a.permission1 = 1;
    EXPECT_TRUE(door.Traverse(a, kNext, out));
    EXPECT_EQ(door.State(), 2);
    a.permission1 = 0;
    EXPECT_TRUE(door.Traverse(a, kNext, out));
    EXPECT_EQ(door.State(), 3);

    a.position = {88, 0, 13.0f};
    EXPECT_FALSE(door.Traverse(a, kNext, out));
    EXPECT_EQ(door.State(), 3);
    EXPECT_TRUE(Near(out.target, {88, 0, 12.8f}));

    a.position = {88, 0.5f, 12.85f};  // height does not count
    EXPECT_FALSE(door.Traverse(a, kNext, out));
    EXPECT_EQ(door.State(), 4);
    EXPECT_TRUE(Near(out.target, kNext));
    EXPECT_FALSE(out.done);

    EXPECT_FALSE(door.Traverse(a, kNext, out));
    EXPECT_TRUE(out.done);
    EXPECT_EQ(door.User(), nullptr);
    EXPECT_EQ(door.State(), 0);
}

TEST(AiDoorPathObject, SecondCreatureWaitsAtTheNearEndAndPaysWhileHeld) {
    CAiDoorPathObject door = MakeDoor();
    CAiDoorEntityView a = Walker(&g_a, &g_gameA, {88, 0, 16});
    CAiDoorEntityView b = Walker(&g_b, &g_gameB, {88, 0, 11});
    CAiDoorStepOut out;
    float cost = 2.0f;
    ASSERT_TRUE(door.LinkCost(b, cost));
    EXPECT_FLOAT_EQ(cost, 2.0f);

    door.Traverse(a, kNext, out);
    EXPECT_FALSE(door.Traverse(b, kNext, out));
    EXPECT_EQ(door.User(), &g_a);
    EXPECT_TRUE(Near(out.target, {88, 0, 13}));  // b's near end
    EXPECT_TRUE(door.RefusesEntity(b));
    bool accident = false;
    EXPECT_TRUE(door.LetsThrough(b, accident));
    EXPECT_TRUE(accident);
    EXPECT_FALSE(door.RefusesEntity(a));

    cost = 2.0f;
    ASSERT_TRUE(door.LinkCost(b, cost));
    EXPECT_FLOAT_EQ(cost, 128.0f);
    cost = 2.0f;
    ASSERT_TRUE(door.LinkCost(a, cost));
    EXPECT_FLOAT_EQ(cost, 2.0f);
    door.openForUser = 1;
    cost = 2.0f;
    ASSERT_TRUE(door.LinkCost(a, cost));
    EXPECT_FLOAT_EQ(cost, 2.6f);

    // Once a releases the door, b takes it from its own side: its entry is side B.
    door.ReleaseEntity(&g_a);
    EXPECT_TRUE(door.Traverse(b, kNext, out));
    EXPECT_EQ(door.User(), &g_b);
    EXPECT_TRUE(Near(door.EntryPoint(), {88, 0, 12.8f}));
}

TEST(AiDoorPathObject, PassageRulesTable) {
    struct Case {
        const char* name;
        bool hasOpening;
        uint8_t permission2;
        const void* restrictedTo;
        bool passable;
    } cases[] = {
        {"may open", true, 1, nullptr, true},
        {"no opening attribute", false, 1, nullptr, false},
        {"permission 2 clear", true, 0, nullptr, false},
        {"restricted to another", true, 1, &g_gameB, false},
        {"restricted to itself", true, 1, &g_gameA, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAiDoorPathObject door = MakeDoor();
        door.restrictedTo = c.restrictedTo;
        CAiDoorEntityView a = Walker(&g_a, &g_gameA, {88, 0, 16});
        a.hasOpening = c.hasOpening;
        a.permission2 = c.permission2;
        float cost = 1.0f;
        EXPECT_EQ(door.LinkCost(a, cost), c.passable);
        // As the user, the same rules release it.
        CAiDoorStepOut out;
        door.Traverse(a, kNext, out);
        EXPECT_EQ(door.User() == &g_a, c.passable);
        EXPECT_EQ(out.replan, !c.passable);
    }
}

TEST(AiDoorPathObject, ReleasesTable) {
    struct Case {
        const char* name;
        CVec3 strayTo;  // where the user stands at the update
        bool fireFree;
        bool released;
    } cases[] = {
        // r = 1.5 (the radius beats the edge ends at 1.0): released beyond (1.5 + 0.1) * 3 = 4.8.
        {"within reach", {88, 0, 18.7f}, true, false},
        {"beyond reach", {88, 0, 18.9f}, true, true},
        {"fire on the way", {88, 0, 16}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAiDoorPathObject door = MakeDoor();
        CAiDoorEntityView a = Walker(&g_a, &g_gameA, {88, 0, 16});
        CAiDoorStepOut out;
        door.Traverse(a, kNext, out);
        a.position = c.strayTo;
        a.fireFreeToGoal = c.fireFree;
        EXPECT_EQ(door.Update(&a), c.released);
        EXPECT_EQ(door.User() == nullptr, c.released);
    }
}

// A side frame whose third axis stands straight up gives no way to face: the walker is asked to face its
// own entry point, never a point made of a division by zero.
TEST(AiDoorPathObject, AnUprightSideFrameStillGivesAFiniteFacingPoint) {
    CAiDoorPathObject door;
    door.SetGeometry({88, 0, 14}, 1.5f, {88, 0, 15}, {88, 0, 13}, {88, 0, 15.2f}, {0, 1, 0}, {88, 0, 12.8f},
                     {0, 0, 1});
    door.SetAttached(true);
    CAiDoorEntityView a = Walker(&g_a, &g_gameA, {88, 0, 15.25f});
    CAiDoorStepOut out;
    door.Traverse(a, kNext, out);
    door.Traverse(a, kNext, out);
    ASSERT_TRUE(out.orientRequested);
    EXPECT_TRUE(std::isfinite(out.orientTarget.x) && std::isfinite(out.orientTarget.z));
    EXPECT_TRUE(Near(out.orientTarget, {88, 0, 15.2f}));
}

TEST(AiDoorPathObject, ForceThroughAsksAtOnceAndLeavesCrossAtOnce) {
    CAiDoorPathObject door = MakeDoor();
    door.forceThrough = 1;
    CAiDoorEntityView a = Walker(&g_a, &g_gameA, {88, 0, 15.25f});
    a.oriented = true;
    CAiDoorStepOut out;
    door.Traverse(a, kNext, out);
    EXPECT_TRUE(door.Traverse(a, kNext, out));
    EXPECT_EQ(door.State(), 2);
    EXPECT_TRUE(out.openRequested);
    door.openForUser = 1;
    door.Traverse(a, kNext, out);
    EXPECT_EQ(door.State(), 3);
    door.Traverse(a, kNext, out);  // still at the entry
    EXPECT_EQ(door.State(), 4);
    EXPECT_TRUE(Near(out.target, kNext));
}

TEST(AiDoorPathObject, OwnerRemovalFreesAndUnusableDoorTakesNoOne) {
    CAiDoorPathObject door = MakeDoor();
    CAiDoorEntityView a = Walker(&g_a, &g_gameA, {88, 0, 16});
    CAiDoorStepOut out;
    door.Traverse(a, kNext, out);
    door.OnGameEntityRemoved(&g_owner);
    EXPECT_EQ(door.User(), nullptr);
    EXPECT_EQ(door.Owner(), nullptr);
    CVec3 p;
    bool useRadius = false;
    float radius = 0;
    EXPECT_FALSE(door.GetEntryPoint(a, p, useRadius, radius));

    CAiDoorPathObject detached = MakeDoor();
    detached.SetAttached(false);
    EXPECT_FALSE(detached.Traverse(a, kNext, out));
    EXPECT_EQ(detached.User(), nullptr);
    EXPECT_TRUE(Near(out.target, kNext));

    CAiDoorPathObject fresh = MakeDoor();
    ASSERT_TRUE(fresh.GetEntryPoint(a, p, useRadius, radius));
    EXPECT_TRUE(Near(p, {88, 0, 15.2f}));
    EXPECT_TRUE(useRadius);
    EXPECT_FLOAT_EQ(radius, 0.05f);
    // The user's game entity going away frees it too.
    fresh.Traverse(a, kNext, out);
    fresh.OnGameEntityRemoved(&g_gameA);
    EXPECT_EQ(fresh.User(), nullptr);
    EXPECT_NE(fresh.Owner(), nullptr);
}

}  // namespace
}  // namespace door_path_object_test
