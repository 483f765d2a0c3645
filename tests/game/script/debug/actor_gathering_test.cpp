// The actors of a class near a point, found among the actor manager's updated actors (its list 3) and
// gathered into the shared script list.
#include "game/script/debug/actor_gathering.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/pool.h"
#include "engine/platform/oxlib.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/pooled_list.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"

namespace actor_gathering_test {
namespace {

// Checks which actors a sphere query gathers, in what order, and what happens when script list
// nodes run out. The tests build actors with chosen class chains and spheres, register them in the
// actor manager's list 3, gather by class code and compare the resulting linked list. Nodes come
// from one shared, limited pool, so each gathered list is released before its test ends.
CEntityClassDesc ClassOf(const char* code, CEntityClassDesc* parent) {
    CEntityClassDesc desc;
    desc.code = MakeClassCode(code);
    desc.parent = parent;
    return desc;
}

// The parent links run hero, character, actor and vehicle, actor. ClassOf stores the parent's
// address without reading it, so the order in which the descriptors are initialised does not
// matter.
CEntityClassDesc s_character = ClassOf("ACHR", &CActorEntity::s_ClassDesc);
CEntityClassDesc s_hero = ClassOf("AHRO", &s_character);
CEntityClassDesc s_vehicle = ClassOf("AVHC", &CActorEntity::s_ClassDesc);

class ActorGatheringTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(g_MemoryLib.Init());
        PointerNodePool().Create(64, sizeof(PooledListNode));
        BindObjectHost(&frameTime_, &paused_, &log_);
    }
    void TearDown() override {
        // The manager's lists outlive the fixture, so each actor leaves list 3 before it is
        // destroyed.
        for (auto& actor : actors_)
            g_ActorManager.UnregisterClient(actor->listNodes[3], 3);
        actors_.clear();
        BindObjectHost(nullptr, nullptr, nullptr);
        PointerNodePool().Destroy();
        EXPECT_TRUE(g_MemoryLib.Term());
    }
    // The reference stays valid as more actors are added: the vector moves the owning pointers,
    // not the actors.
    CActorEntity& Add(CEntityClassDesc* desc, const Vec4& centre, float radius) {
        auto actor = std::make_unique<CActorEntity>();
        actor->classDesc = desc;
        actor->worldSphere = {centre, radius};
        g_ActorManager.RegisterClient(*actor, 3);
        actors_.push_back(std::move(actor));
        return *actors_.back();
    }
    static std::vector<CEntity*> Entities(const ScriptEntityList& list) {
        std::vector<CEntity*> out;
        for (const ScriptEntityNode* node = list.first; node; node = node->next)
            out.push_back(node->entity);
        return out;
    }

    float frameTime_ = 0.0f;
    bool paused_ = false;
    oxLogChannel log_{"test", 1, 0, 0};
    std::vector<std::unique_ptr<CActorEntity>> actors_;
};

TEST_F(ActorGatheringTest, ActorsOfTheClassChainWhoseSpheresMeetTheQueryAreAppendedInListOrder) {
    // The query: centre (0, 0, 0), radius 2.
    CActorEntity& touching = Add(&s_character, {3, 4, 0, 1}, 3);  // distance 5 = 2 + 3
    // The distance is the root of 25.01, a little over 5, while the radii still add up to 5.
    Add(&s_character, {3, 4, 0.1f, 1}, 3);                        // just apart
    Add(&s_vehicle, {0, 0, 0, 1}, 1);                             // another class
    Add(&CActorEntity::s_ClassDesc, {0, 0, 0, 1}, 1);             // a plain actor
    // AHRO itself is not the code asked for; its parent ACHR is. A radius of 0 still meets the
    // query at distance 1.
    CActorEntity& hero = Add(&s_hero, {0, 1, 0, 1}, 0);           // a character by its chain
    CActorEntity& inside = Add(&s_character, {-1, 0, 0, 1}, 0.5f);

    ScriptEntityList list;
    GatherActorsInSphere({{0, 0, 0, 1}, 2}, MakeClassCode("ACHR"), list);
    // The manager's list holds the latest registered first.
    EXPECT_EQ(Entities(list), (std::vector<CEntity*>{&inside, &hero, &touching}));
    EXPECT_EQ(list.count, 3);
    EXPECT_EQ(list.last->previous->entity, &hero);

    // A second gathering appends at the tail.
    GatherActorsInSphere({{0, 0, 0, 1}, 2}, MakeClassCode("AVHC"), list);
    EXPECT_EQ(list.count, 4);
    EXPECT_EQ(list.last->entity, actors_[2].get());
    EXPECT_EQ(list.last->previous->entity, &touching);
    // Releasing also resets the list, so the next gathering starts from an empty one.
    ReleaseScriptEntityList(list);

    GatherActorsInSphere({{100, 0, 0, 1}, 2}, MakeClassCode("ACHR"), list);
    EXPECT_EQ(list.count, 0) << "nobody near";
    EXPECT_EQ(list.first, nullptr);

    // An actor the manager does not update in pass 3 is not found.
    CActorEntity idle;
    // Class and sphere both match the query, so the list it is registered in is the one thing that
    // keeps it out.
    idle.classDesc = &s_character;
    idle.worldSphere = {{0, 0, 0, 1}, 1};
    g_ActorManager.RegisterClient(idle, 0);
    GatherActorsInSphere({{0, 0, 0, 1}, 2}, MakeClassCode("ACHR"), list);
    EXPECT_EQ(Entities(list), (std::vector<CEntity*>{&inside, &hero, &touching}));
    ReleaseScriptEntityList(list);
    // This actor is not in actors_, so TearDown would not unregister it; it must leave the manager
    // before it goes out of scope.
    g_ActorManager.UnregisterClient(idle.listNodes[0], 0);
}

TEST_F(ActorGatheringTest, AnExhaustedNodePoolStopsTheGatheringQuietly) {
    for (int i = 0; i < 3; ++i)
        Add(&s_character, {0, 0, 0, 1}, 1);
    ScriptEntityList held;
    // Takes nodes until two are free, one fewer than the three matching actors need.
    while (ScriptEntityNodesInUse() < kScriptEntityNodeCapacity - 2) {
        ScriptEntityNode* node = AcquireScriptEntityNode();
        ASSERT_NE(node, nullptr);
        // Links each node at the tail by hand, so that ReleaseScriptEntityList can find and return
        // them all.
        node->previous = held.last;
        (held.last ? held.last->next : held.first) = node;
        held.last = node;
        ++held.count;
    }
    ScriptEntityList list;
    GatherActorsInSphere({{0, 0, 0, 1}, 1}, MakeClassCode("ACHR"), list);
    // The latest registered come first, so the two free nodes go to actors 2 and 1, and actor 0 is
    // left out.
    EXPECT_EQ(Entities(list), (std::vector<CEntity*>{actors_[2].get(), actors_[1].get()}));
    EXPECT_EQ(ScriptEntityNodesInUse(), kScriptEntityNodeCapacity);
    ReleaseScriptEntityList(list);
    ReleaseScriptEntityList(held);
    EXPECT_EQ(ScriptEntityNodesInUse(), 0);
}

}  // namespace
}  // namespace actor_gathering_test
