#include <gtest/gtest.h>

#include <vector>

#include "engine/platform/memory/pool.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/registry/object_managers.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

std::vector<CActorEntity*> Actors(const PooledList& list) {
    std::vector<CActorEntity*> out;
    for (const PooledListNode* node = list.head; node; node = node->next)
        out.push_back(static_cast<CActorEntity*>(node->object));
    return out;
}

class ActorQueryTest : public zorva::test::ObjectModelTest {
  protected:
    // Five actors in list 3 (one of them also outside it), on the x axis at 0, 3, 6, 9 and 12 with radius 1.
    explicit ActorQueryTest(uint32_t nodes = 64) : ObjectModelTest(nodes) {
        // Of equal priority, a client joins in front of the others: registered last to first, the list
        // holds them in index order.
        for (size_t i = std::size(actors); i-- > 0;) {
            actors[i].classDesc = &CActorEntity::s_ClassDesc;
            actors[i].SetManager(&manager);
            actors[i].worldSphere = {{3.0f * static_cast<float>(i), 0, 0, 1}, 1.0f};
            if (i != 4) manager.RegisterClient(actors[i], 3);
        }
        manager.RegisterClient(actors[4], 0);  // updated in another pass only
    }
    ~ActorQueryTest() override {
        for (uint32_t k : {0u, 3u})
            for (CActorEntity& actor : actors)
                if (actor.listNodes[k]) manager.UnregisterClient(actor.listNodes[k], k);
    }

    CActorManager manager{100, "actors"};
    CActorEntity actors[5];
};

// The distance between the centres at most the sum of the radii: a touching sphere counts; a query of
// radius 0 finds the actors whose sphere holds the centre; actors out of list 3 are never reported.
TEST_F(ActorQueryTest, CollectsTheActorsWhoseSpheresMeetTheQuery) {
    const struct {
        Vec4 centre;
        float radius;
        std::vector<int> expected;
    } cases[] = {
        {{1.5f, 0, 0, 1}, 0.5f, {0, 1}},       // touches both neighbours exactly
        {{1.5f, 0, 0, 1}, 0.49f, {}},          // falls short of both
        {{6.5f, 0, 0, 1}, 0.0f, {2}},          // inside actor 2
        {{12, 0, 0, 1}, 4.9f, {3}},            // actor 4 sits at the centre but is not in list 3
        {{0, 4, 0, 1}, 3.0f, {0}},             // distance 4 = 1 + 3
        {{0, 0, 0, 1}, 100.0f, {0, 1, 2, 3}},  // in list order
    };
    for (const auto& c : cases) {
        PooledList found;
        manager.CollectActorsAtDistance(c.centre, c.radius, found);
        std::vector<CActorEntity*> expected;
        for (int i : c.expected)
            expected.push_back(&actors[i]);
        EXPECT_EQ(Actors(found), expected) << c.centre.x << ", " << c.centre.y << " radius " << c.radius;
        found.Clear();
    }
    CActorManager empty{101, "empty"};
    PooledList none;
    empty.CollectActorsAtDistance({0, 0, 0, 1}, 100.0f, none);
    EXPECT_EQ(none.count, 0u);
}

TEST_F(ActorQueryTest, VisitsTheActorsAtDistanceAndFindsThoseInAZone) {
    struct Visitor : CActorVisitor {
        void Visit(CActorEntity& actor) override { seen.push_back(&actor); }
        std::vector<CActorEntity*> seen;
    } visitor;
    manager.ForEachActorAtDistance({4.5f, 0, 0, 1}, 0.5f, visitor);
    EXPECT_EQ(visitor.seen, (std::vector<CActorEntity*>{&actors[1], &actors[2]}));

    // The zone holds x from 2 to 7: the sphere centres 3 and 6.
    struct Slab : CActorZoneTest {
        bool ContainsPoint(const Vec4& p) const override { return p.x >= 2.0f && p.x <= 7.0f && p.w == 1.0f; }
    } slab;
    PooledList found;
    manager.CollectActorsInZone(slab, found);
    EXPECT_EQ(Actors(found), (std::vector<CActorEntity*>{&actors[1], &actors[2]}));
    found.Clear();
}

// Every axis counts, each by its own difference.
class ActorQueryAxesTest : public zorva::test::ObjectModelTest {};

TEST_F(ActorQueryAxesTest, EachAxisOfTheCentresCounts) {
    CActorManager manager{100, "actors"};
    CActorEntity actor;
    actor.classDesc = &CActorEntity::s_ClassDesc;
    actor.SetManager(&manager);
    actor.worldSphere = {{0, 1, -2, 1}, 1.0f};
    ASSERT_TRUE(manager.RegisterClient(actor, 3));
    const struct {
        Vec4 centre;
        float radius;
        bool found;
    } cases[] = {
        {{0, 3, -2, 1}, 1.0f, true},       // 2 above it: touching
        {{0, -1.5f, -2, 1}, 1.0f, false},  // 2.5 below it
        {{0, 1, 1, 1}, 2.0f, true},        // 3 along z: touching
        {{0, 3, 0, 1}, 1.9f, true},        // 2.83 away along y and z
        {{0, 3, 0, 1}, 1.8f, false},
    };
    for (const auto& c : cases) {
        PooledList found;
        manager.CollectActorsAtDistance(c.centre, c.radius, found);
        EXPECT_EQ(found.count, c.found ? 1u : 0u)
            << c.centre.y << ", " << c.centre.z << " radius " << c.radius;
        found.Clear();
    }
    manager.UnregisterClient(actor.listNodes[3], 3);
    actor.listNodes[3] = nullptr;

    // Quitting a game applies the queued leaves of list 3.
    CManagerClient client(&manager);
    ASSERT_TRUE(client.JoinList(3));
    manager.QueueLeaveListThree(client);
    manager.OnEngineQuit();
    EXPECT_FALSE(client.IsInList(3));
    EXPECT_EQ(manager.ClientList(3).count, 0u);
}

class ActorQueryFullPoolTest : public ActorQueryTest {
  protected:
    ActorQueryFullPoolTest() : ActorQueryTest(6) {}  // five nodes for the lists, one left for a result
};

// With the node pool at its end the result keeps what it could take, and every actor is still tested.
TEST_F(ActorQueryFullPoolTest, AnExhaustedNodePoolStillVisitsEveryActor) {
    struct CountingZone : CActorZoneTest {
        bool ContainsPoint(const Vec4&) const override {
            ++tested;
            return true;
        }
        mutable int tested = 0;
    } zone;
    PooledList found;
    manager.CollectActorsInZone(zone, found);
    EXPECT_EQ(zone.tested, 4);
    EXPECT_EQ(Actors(found), (std::vector<CActorEntity*>{&actors[0]}));
    found.Clear();
    manager.CollectActorsAtDistance({0, 0, 0, 1}, 100.0f, found);
    EXPECT_EQ(found.count, 1u);
    found.Clear();
}

// The NPC services run with the manager: reset at the engine's creation, start and quit, updated after
// the list-3 pass; the engine's end forgets the NPCs following the hero.
TEST(ActorManagerServices, TheNpcServicesRunWithTheManager) {
    struct Recording : CNpcServices {
        void ResetKnowledge() override { calls.push_back("reset knowledge"); }
        void UpdateKnowledge() override { calls.push_back("update knowledge"); }
        void ResetLocomotionConfigs() override { calls.push_back("reset locomotion"); }
        void UpdateLocomotionConfigs() override { calls.push_back("update locomotion"); }
        std::vector<std::string> calls;
    } services;
    SetNpcServices(&services);
    CActorManager manager{100, "actors"};
    manager.OnEngineCreate();
    manager.OnEngineStart();
    manager.UpdatePass3();
    manager.OnEngineQuit();
    g_NbFollowingNpc = 3;
    manager.OnEngineTerm();
    EXPECT_EQ(g_NbFollowingNpc, 0);
    EXPECT_EQ(services.calls,
              (std::vector<std::string>{"reset knowledge", "reset locomotion", "update knowledge",
                                        "update locomotion", "reset knowledge", "reset locomotion",
                                        "reset knowledge", "reset locomotion"}));
    SetNpcServices(nullptr);
}

// The engine's end takes every client out of every list and queue, calling none of them: the nodes go
// back to the pool, each client is as one that never joined. The pool goes with the engine, so a second
// start in the same process begins from empty lists that its clients join again.
class ActorManagerClearTest : public zorva::test::ObjectModelTest {};

TEST_F(ActorManagerClearTest, TheEnginesEndEmptiesTheListsAndASecondStartBeginsClean) {
    struct Client : CManagerClient {
        using CManagerClient::CManagerClient;
        bool LeaveList(uint32_t k) override {
            ++leaves;
            return CManagerClient::LeaveList(k);
        }
        int leaves = 0;
    };
    CActorManager manager{100, "actors"};
    Client a(&manager), b(&manager);
    CActorEntity actor;
    actor.classDesc = &CActorEntity::s_ClassDesc;
    actor.SetManager(&manager);
    actor.worldSphere = {{0, 0, 0, 1}, 1.0f};
    const uint32_t baseline = PointerNodePool().Used();
    for (uint32_t k : {0u, 1u, 3u, 4u})
        ASSERT_TRUE(a.JoinList(k));
    ASSERT_TRUE(b.JoinList(3));
    ASSERT_TRUE(manager.RegisterClient(actor, 3));
    a.SetListSortKey(0.9f);  // queued re-sorts in lists 0, 1, 3 and 4
    manager.QueueLeaveListThree(b);
    manager.QueueListZeroCheck(b);
    ASSERT_GT(PointerNodePool().Used(), baseline);

    g_NbFollowingNpc = 2;
    manager.OnEngineTerm();
    EXPECT_EQ(g_NbFollowingNpc, 0);
    for (uint32_t k = 0; k < kClientLists; ++k) {
        EXPECT_EQ(manager.ClientList(k).count, 0u) << k;
        EXPECT_EQ(manager.ClientList(k).head, nullptr) << k;
        const CManagerClient* clients[] = {&a, &b, &actor};
        for (const CManagerClient* client : clients) {
            EXPECT_FALSE(client->IsInList(k)) << k;
            EXPECT_EQ(client->listNodes[k], nullptr) << k;
        }
    }
    EXPECT_EQ(PointerNodePool().Used(), baseline);  // the queues' nodes as well
    EXPECT_EQ(a.leaves + b.leaves, 0);
    manager.FlushPending();  // nothing queued is left to apply
    EXPECT_EQ(manager.ClientList(0).count, 0u);

    // The engine's pools go and come again; the same clients join the fresh lists.
    PointerNodePool().Destroy();
    PointerNodePool().Create(256, sizeof(PooledListNode));
    ASSERT_TRUE(b.JoinList(2));
    ASSERT_TRUE(manager.RegisterClient(actor, 3));
    ASSERT_TRUE(a.JoinList(1));
    EXPECT_EQ(manager.ClientList(2).count, 1u);
    EXPECT_EQ(manager.ClientList(3).count, 1u);
    EXPECT_EQ(manager.ClientList(1).count, 1u);
    EXPECT_EQ(PointerNodePool().Used(), 3u);
    PooledList found;
    manager.CollectActorsAtDistance({0.5f, 0, 0, 1}, 0.0f, found);
    EXPECT_EQ(Actors(found), std::vector<CActorEntity*>{&actor});
    found.Clear();
    manager.OnEngineTerm();
    EXPECT_EQ(PointerNodePool().Used(), 0u);
}

}  // namespace
