// Spawners over a fake world: a hero placed by the test, spots that report the bodies a test puts on them,
// a phantom whose overlap the test sets, and plain entities as the pool's actors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/oxlib.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/world/scene/position.h"
#include "game/world/spawners/actor_pool_spawner.h"
#include "tests/game/resources/record_fixture.h"

namespace {

// The matrix is the identity with its translation row replaced by the given point, and Read leaves
// it alone, so a spawn point stays exactly where the test put it.
class FixedPosition final : public CPosition {
  public:
    explicit FixedPosition(Vec4 p) { matrix.r[3] = p; }
    void Read(CResourceBank*, const oxXMBNode&) override {}
    void GetMatrix(Mat44& out) const override { out = matrix; }
    Mat44 matrix = kMat44Identity;
};

// Keeps the arguments of the last Enable for the test to read. Disable clears nothing but the
// flag, so placement and force can still be read afterwards. The overlap count is not computed
// from any geometry: it stays 0, a clear spot, until a test sets it.
class FakePhantom final : public CSpawnPhantom {
  public:
    void Enable(uint32_t layer, const Vec4& half, const Mat44& placement, float pushForce) override {
        enabled = true;
        this->layer = layer;
        halfExtents = half;
        at = placement;
        force = pushForce;
    }
    void Disable() override { enabled = false; }
    int32_t OverlapCount() const override { return overlaps; }

    bool enabled = false;
    uint32_t layer = 0;
    Vec4 halfExtents = {};
    Mat44 at = kMat44Identity;
    float force = 0;
    int32_t overlaps = 0;
};

// Bodies on spots are keyed by the spot's x coordinate.
class FakeWorld final : public CSpawnerWorld {
  public:
    // The fake is the registered spawner world for exactly as long as it lives. The destructor
    // sets null instead of the previous world, so two must not overlap: the end of the first would
    // unregister the second.
    FakeWorld() { SetSpawnerWorld(this); }
    ~FakeWorld() override { SetSpawnerWorld(nullptr); }
    // The position is written even when there is no hero, so only the return value tells a caller
    // whether to use it.
    bool HeroPosition(Vec4& out) override {
        out = hero;
        return hasHero;
    }
    float GameTime() override { return time; }
    float FrameTime() override { return 0.1f; }
    // The presence of the key counts, not the stored bool: an entry set to false would also mean
    // in view. The cast truncates toward zero, so a box starting at 30.9 is looked up as 30.
    bool IsBoxInView(const Aabb& box) override { return inView.count(int(box.min.x)) != 0; }
    // Radius and layer are ignored, and each spot holds at most one body. The hit is appended
    // without clearing the list, while staticHit is overwritten on every call. Points whose x
    // truncates to the same integer, such as 10 and 10.01, share their entries.
    void QuerySpot(CEntity&, const Vec4& centre, float, uint32_t, std::vector<CSpawnSpotHit>& hits,
                   bool& staticHit) override {
        staticHit = staticAt.count(int(centre.x)) != 0;
        auto found = bodies.find(int(centre.x));
        if (found != bodies.end()) hits.push_back(found->second);
    }
    // Ground exists for x below groundEndsAtX, by default everywhere. Passing groundBank as the
    // ignored bank takes the ground away, which stands for that bank being removed. While
    // groundBank is null, a call that ignores nothing compares equal to it and finds no ground, so
    // a test that needs ground sets the bank first.
    bool HitsGroundBelow(CEntity&, const Vec4& centre, float, float, const CResourceBank* ignored) override {
        return ignored != groundBank && centre.x < groundEndsAtX;
    }
    // Only groundBank counts as a cluster's bank. Its box reaches 1000 units each way from the
    // origin, so it holds a spawn point at x = 20 but not an actor parked at x = 10000.
    bool ClusterBankBox(const CResourceBank* bank, Aabb& out) override {
        if (bank != groundBank) return false;
        out = {{-1000, -1000, -1000, 1}, {1000, 1000, 1000, 1}};
        return true;
    }
    // Again the presence of the key decides. This lets a test make an actor unusable through the
    // world alone, with the entity's own stateFlags untouched.
    uint32_t ActorStateFlags(CEntity& actor) override { return unusable.count(&actor) ? 0x10u : 0u; }
    // Hands out the address of a member: the world keeps ownership, every caller gets the same
    // phantom, and none may delete it or use it after the world is gone.
    CSpawnPhantom* CreatePhantom(CEntity&) override { return withPhantom ? &phantom : nullptr; }

    Vec4 hero = {0, 0, 0, 1};
    bool hasHero = true;
    float time = 0;
    std::map<int, bool> inView;
    float groundEndsAtX = 1e30f;
    std::map<int, CSpawnSpotHit> bodies;
    std::map<int, bool> staticAt;
    std::map<CEntity*, bool> unusable;
    const CResourceBank* groundBank = nullptr;
    bool withPhantom = true;
    FakePhantom phantom;
};

// A spawner of the class with `actors` plain entities placed far away (x = 10000 + i) and spawn points at
// the given x positions on the line z = 0.
template <class Spawner>
struct Rig {
    // Wires the spawner by hand instead of through Load and Init. The spawner gets raw pointers
    // into entries and points, so both vectors are sized before their data is taken and must not
    // grow afterwards. Changing an element later, as a test does with entries[1].enabled, is seen
    // by the spawner.
    Rig(uint32_t actors, std::vector<float> pointsX) {
        spawner.name = "Spawner";
        spawner.phantom = world.CreatePhantom(spawner);
        entries.resize(actors);
        for (uint32_t i = 0; i < actors; ++i) {
            auto& actor = entities.emplace_back(std::make_unique<CEntity>());
            // The names repeat from the fifth actor on, so in a rig of five, actors 0 and 4 are
            // both "A". Tests tell actors apart by pointer or position, not by name.
            actor->name = names[i % 4];
            // Each actor starts at an x of its own, far outside the rings the tests use. An
            // unchanged 10000 + i therefore proves that this very actor was not moved.
            actor->worldMatrix.r[3] = {10000.0f + float(i), 0, 0, 1};
            entries[i].actor = actor.get();
            entries[i].enabled = true;
        }
        for (float x : pointsX)
            positions.emplace_back(std::make_unique<FixedPosition>(Vec4{x, 0, 0, 1}));
        points.resize(pointsX.size());
        for (size_t i = 0; i < pointsX.size(); ++i)
            points[i].position = positions[i].get();
        spawner.pool = entries.data();
        spawner.poolSize = actors;
        spawner.spawnPoints = points.data();
        spawner.spawnPointCount = uint32_t(points.size());
    }
    // The phantom is part of world, so the spawner lets go of the borrowed pointer before the
    // members are destroyed.
    ~Rig() { spawner.phantom = nullptr; }
    CEntity* Actor(size_t i) { return entities[i].get(); }
    float X(size_t i) { return entities[i]->worldMatrix.r[3].x; }

    static constexpr const char* names[4] = {"A", "B", "C", "D"};
    // Declared before the spawner on purpose: members are built in this order and destroyed in
    // reverse, so a world is registered during the spawner's whole life.
    FakeWorld world;
    Spawner spawner;
    std::vector<std::unique_ptr<CEntity>> entities;
    std::vector<CActorPoolSpawner::PoolEntry> entries;
    std::vector<std::unique_ptr<FixedPosition>> positions;
    std::vector<CActorPoolSpawner::SpawnPoint> points;
};

using NearRig = Rig<CHeroProximitySpawner>;

// Takes plain distances and stores squares, the form the spawner's fields hold: Ring(spawner, 10,
// 100) sets 100 and 10000. Tests that write such a field directly must square the value
// themselves.
void Ring(CActorPoolSpawner& spawner, float min, float max) {
    spawner.minSpawnDistanceSq = min * min;
    spawner.maxSpawnDistanceSq = max * max;
}

TEST(Spawners, EnoughActorsNearTheHeroMeanNoSpawn) {
    NearRig rig(3, {20});
    rig.spawner.handlersNearHero = 2;
    Ring(rig.spawner, 10, 100);
    // The available list has to be filled first, because TakeAvailable moves an actor from it to
    // the ones in use. After two takes from a pool of three, one actor is left to spawn.
    rig.spawner.FillAvailable();
    ASSERT_TRUE(rig.spawner.TakeAvailable(rig.Actor(0)));
    ASSERT_TRUE(rig.spawner.TakeAvailable(rig.Actor(1)));
    rig.Actor(0)->worldMatrix.r[3] = {30, 0, 0, 1};
    rig.Actor(1)->worldMatrix.r[3] = {-50, 0, 0, 1};
    // With the hero at the origin, the actors at 30 and -50 are both within 100, which meets the
    // wanted two. At -150 the squared distance 22500 exceeds 10000, so one is left near and the
    // pass below may place the third actor.
    EXPECT_FALSE(rig.spawner.CanSpawnMore());
    rig.spawner.SpawnPass(nullptr);
    EXPECT_EQ(rig.spawner.availableActors.size(), 1u);
    EXPECT_EQ(rig.X(2), 10002.0f);
    // One of them walks out of range: the spawner wants another.
    rig.Actor(1)->worldMatrix.r[3] = {-150, 0, 0, 1};
    EXPECT_TRUE(rig.spawner.CanSpawnMore());
    rig.spawner.SpawnPass(nullptr);
    EXPECT_EQ(rig.X(2), 20.0f);
    EXPECT_TRUE(rig.spawner.IsInUse(rig.Actor(2)));
}

// The comparison is on squares: a point at 10 gives 100, which is not above 100, while 10.01 gives
// about 100.2 and passes. The same holds at 100 and 99.99. The point at -50 shows that distance
// counts, not the sign of x. Each case gets a new rig so that no blocked point or used actor
// carries over.
TEST(Spawners, BothBoundsOfTheRingAreStrict) {
    struct Case {
        float pointX;
        bool used;
    } cases[] = {{10, false}, {10.01f, true}, {99.99f, true}, {100, false}, {5, false}, {-50, true}};
    for (const Case& c : cases) {
        NearRig rig(1, {c.pointX});
        rig.spawner.handlersNearHero = 1;
        Ring(rig.spawner, 10, 100);
        rig.spawner.FillAvailable();
        rig.spawner.SpawnPass(nullptr);
        EXPECT_EQ(rig.spawner.IsInUse(rig.Actor(0)), c.used) << "point at " << c.pointX;
        EXPECT_EQ(rig.X(0), c.used ? c.pointX : 10000.0f) << "point at " << c.pointX;
        // Not used: the actor went back to the available list.
        EXPECT_EQ(rig.spawner.availableActors.size(), c.used ? 0u : 1u);
    }
}

TEST(Spawners, TheNearestUsablePointIsTakenAndViewAndStaticBodiesAreAvoided) {
    // The points are out of order so that the result cannot come from their place in the array. By
    // distance, 30 is dropped for the view and 40 for the wall, and 50 then wins over 60, which is
    // usable too.
    NearRig rig(1, {60, 30, 40, 50});
    rig.spawner.handlersNearHero = 1;
    rig.spawner.config = kSpawnOutOfView;
    Ring(rig.spawner, 10, 100);
    rig.world.inView[30] = true;    // 30 is in view
    rig.world.staticAt[40] = true;  // 40 holds a wall
    rig.spawner.FillAvailable();
    rig.spawner.SpawnPass(nullptr);
    EXPECT_EQ(rig.X(0), 50.0f);
    // A static body rules the point out at once; unlike a pushable one, it starts no wait.
    EXPECT_EQ(rig.spawner.pendingActor, nullptr);
}

TEST(Spawners, ASmallPushableBodyWaitsForThePhantomThenBlocksThePoint) {
    NearRig rig(2, {20, 30});
    rig.spawner.handlersNearHero = 2;
    Ring(rig.spawner, 10, 100);
    // The second value says whether the body can be pushed, and the third is its size, which the
    // spawner holds against its limit. A size of 0.5 is small enough to try a push.
    rig.world.bodies[20] = {true, true, 0.5f};
    // The clock starts at 100 so that the wait has to be measured from the spawn, not from zero:
    // 103.0 is exactly 3 seconds later and still waits, 103.1 is past the limit.
    rig.world.time = 100;
    rig.spawner.FillAvailable();
    rig.spawner.SpawnPass(nullptr);
    // Placed, out of play, with the phantom over the spot.
    EXPECT_EQ(rig.X(0), 20.0f);
    EXPECT_EQ(rig.spawner.pendingActor, rig.Actor(0));
    EXPECT_EQ(rig.spawner.pendingPoint, 0);
    EXPECT_TRUE(rig.spawner.spawnPoints[0].pending);
    EXPECT_TRUE(rig.world.phantom.enabled);
    EXPECT_EQ(rig.world.phantom.force, 40.0f);
    EXPECT_FLOAT_EQ(rig.world.phantom.at.r[3].x, 20.0f);
    // A second spawn while one is pending passes over a spot that needs a push.
    rig.world.bodies[30] = {true, true, 0.5f};
    // There is one pendingActor and one phantom, so only one push can run at a time. Point 20 is
    // already pending and point 30 would need a push of its own, which leaves actor 1 parked at
    // 10001.
    rig.spawner.SpawnPass(nullptr);
    EXPECT_EQ(rig.X(1), 10001.0f);
    // The body does not move: 3.0 s later the spot is still waited for, after that it is blocked.
    rig.world.phantom.overlaps = 1;
    rig.world.time = 103.0f;
    // The overlap set above matters here: with the fake's default of 0 the phantom would be clear
    // and the actor would enter play instead of waiting.
    rig.spawner.UpdatePendingSpawn();
    EXPECT_EQ(rig.spawner.pendingActor, rig.Actor(0));
    rig.world.time = 103.1f;
    rig.spawner.UpdatePendingSpawn();
    EXPECT_EQ(rig.spawner.pendingActor, nullptr);
    EXPECT_TRUE(rig.spawner.spawnPoints[0].blocked);
    EXPECT_FALSE(rig.spawner.spawnPoints[0].pending);
    EXPECT_FALSE(rig.world.phantom.enabled);
    // Giving up undoes the whole attempt: the point turns from pending to blocked, the phantom is
    // switched off and the actor is no longer in use, so a later pass can pick it again.
    EXPECT_FALSE(rig.spawner.IsInUse(rig.Actor(0)));
    // The body leaves, yet the point stays blocked until the next initial placement.
    rig.world.bodies.clear();
    rig.spawner.SpawnPass(nullptr);
    // One pass places one actor, though two are wanted and more are free. It lands on 30 even
    // though 20 is nearer and now empty, because 20 is still blocked. Which actor is chosen is
    // left open, so the position is read through the list.
    EXPECT_EQ(rig.spawner.inUseActors.size(), 1u);
    EXPECT_EQ(rig.spawner.inUseActors[0]->worldMatrix.r[3].x, 30.0f);
    rig.spawner.FillAvailable();
    rig.spawner.PlaceInitialActors();
    EXPECT_FALSE(rig.spawner.spawnPoints[0].blocked);
}

TEST(Spawners, APendingSpawnEndsInPlayOnceThePhantomIsClear) {
    NearRig rig(1, {20});
    rig.spawner.handlersNearHero = 1;
    Ring(rig.spawner, 10, 100);
    rig.world.bodies[20] = {true, true, 0.5f};
    rig.spawner.FillAvailable();
    rig.spawner.SpawnPass(nullptr);
    ASSERT_EQ(rig.spawner.pendingActor, rig.Actor(0));
    // The body stays in bodies[20] and the clock does not move. The spawn therefore ends on the
    // phantom's count alone, without a minimum wait.
    rig.world.phantom.overlaps = 0;
    rig.spawner.UpdatePendingSpawn();
    EXPECT_EQ(rig.spawner.pendingActor, nullptr);
    EXPECT_FALSE(rig.spawner.spawnPoints[0].pending);
    EXPECT_FALSE(rig.spawner.spawnPoints[0].blocked);
    EXPECT_FALSE(rig.world.phantom.enabled);
    EXPECT_TRUE(rig.spawner.IsInUse(rig.Actor(0)));
}

// Three ways to fail the push: a size of 1.01, just over the limit; a small body that cannot be
// pushed; and a body that would qualify, but with no phantom to push it. In none of them may the
// point be left pending or the actor be moved.
TEST(Spawners, ABodyTooBigOrUnpushableBlocksAtOnceAndNoPhantomMeansNoPush) {
    struct Case {
        CSpawnSpotHit hit;
        bool phantom;
    } cases[] = {{{true, true, 1.01f}, true}, {{true, false, 0.1f}, true}, {{true, true, 0.5f}, false}};
    for (const Case& c : cases) {
        NearRig rig(1, {20});
        rig.world.withPhantom = c.phantom;
        // The rig's constructor already took a phantom while withPhantom was true, so the spawner
        // has to ask again for the flag to count.
        rig.spawner.phantom = rig.world.CreatePhantom(rig.spawner);
        rig.spawner.handlersNearHero = 1;
        Ring(rig.spawner, 10, 100);
        rig.world.bodies[20] = c.hit;
        rig.spawner.FillAvailable();
        rig.spawner.SpawnPass(nullptr);
        EXPECT_EQ(rig.spawner.pendingActor, nullptr);
        EXPECT_FALSE(rig.world.phantom.enabled);
        EXPECT_EQ(rig.X(0), 10000.0f);
        EXPECT_FALSE(rig.spawner.spawnPoints[0].pending);
    }
}

TEST(Spawners, NoFreeActorAndEveryActorCloseMeansNoSpawn) {
    NearRig rig(2, {20});
    rig.spawner.handlersNearHero = 2;
    Ring(rig.spawner, 10, 100);
    rig.spawner.unspawnDistanceSq = 100.0f;
    rig.spawner.FillAvailable();
    rig.spawner.TakeAvailable(rig.Actor(0));
    rig.spawner.TakeAvailable(rig.Actor(1));
    // Both actors are in use, so only recycling can supply one. Actor 0, at 5 units, counts as
    // near the hero; actor 1, at 500, does not, so one more is wanted. Its squared distance of
    // 250000 is below 1e9, so at first it stays.
    rig.Actor(0)->worldMatrix.r[3] = {0, 0, 5, 1};
    rig.Actor(1)->worldMatrix.r[3] = {0, 0, -500, 1};  // out of range, yet not beyond... see below
    rig.spawner.unspawnDistanceSq = 1e9f;              // nothing is far enough to recycle
    rig.spawner.SpawnPass(nullptr);
    EXPECT_EQ(rig.Actor(1)->worldMatrix.r[3].z, -500.0f);
    // With the recycling distance back, the far actor is brought to the point.
    rig.spawner.unspawnDistanceSq = 100.0f;
    // Now 250000 is above the limit of 100 and actor 1 moves, while actor 0, with 25, is below it
    // and keeps its place.
    rig.spawner.SpawnPass(nullptr);
    EXPECT_EQ(rig.X(1), 20.0f);
    EXPECT_EQ(rig.Actor(0)->worldMatrix.r[3].z, 5.0f);
}

TEST(Spawners, ManageSpawnsEveryTenthFrameAndNotWithoutHero) {
    NearRig rig(1, {20});
    rig.spawner.handlersNearHero = 1;
    Ring(rig.spawner, 10, 100);
    rig.spawner.FillAvailable();
    rig.world.hasHero = false;
    for (int i = 0; i < 10; ++i)
        rig.spawner.Manage();
    EXPECT_EQ(rig.X(0), 10000.0f);
    // Frames without a hero must not advance the counter. Had the ten calls above counted, a spawn
    // would come before the tenth call with a hero, and the check after nine calls would fail.
    EXPECT_EQ(rig.spawner.frameCounter, 0);
    rig.world.hasHero = true;
    for (int i = 0; i < 9; ++i)
        rig.spawner.Manage();
    EXPECT_EQ(rig.X(0), 10000.0f);
    rig.spawner.Manage();
    EXPECT_EQ(rig.X(0), 20.0f);
}

TEST(Spawners, SurplusActorsAreReleasedFarthestFirst) {
    NearRig rig(3, {});
    rig.spawner.handlersNearHero = 1;
    rig.spawner.config = kSpawnReleaseSurplus;
    rig.spawner.FillAvailable();
    for (int i = 0; i < 3; ++i)
        rig.spawner.TakeAvailable(rig.Actor(size_t(i)));
    rig.Actor(0)->worldMatrix.r[3] = {50, 0, 0, 1};
    rig.Actor(1)->worldMatrix.r[3] = {5, 0, 0, 1};
    rig.Actor(2)->worldMatrix.r[3] = {500, 0, 0, 1};
    // Three in use and one wanted gives two to release. The distances are 50, 5 and 500, so actor
    // 2 and then actor 0 go. The actors are placed out of order to show that distance decides, not
    // the order in which they were taken.
    rig.spawner.ReleaseFarActors();
    ASSERT_EQ(rig.spawner.inUseActors.size(), 1u);
    EXPECT_EQ(rig.spawner.inUseActors[0], rig.Actor(1));
}

// Five in use with three allowed near the hero: CountToRelease asks for two, and the two farthest go.
TEST(Spawners, FiveActorsWithThreeAllowedLoseTheTwoFarthest) {
    NearRig rig(5, {});
    rig.spawner.handlersNearHero = 3;
    rig.spawner.config = kSpawnReleaseSurplus;
    rig.spawner.FillAvailable();
    // Unsorted on purpose: the two farthest, 400 and 300, sit at indices 1 and 3, with nearer
    // actors between and around them.
    const float xs[] = {5, 400, 50, 300, 10};
    for (size_t i = 0; i < 5; ++i) {
        rig.spawner.TakeAvailable(rig.Actor(i));
        rig.Actor(i)->worldMatrix.r[3] = {xs[i], 0, 0, 1};
    }
    EXPECT_EQ(rig.spawner.CountToRelease(), 2);
    rig.spawner.ReleaseFarActors();
    ASSERT_EQ(rig.spawner.inUseActors.size(), 3u);
    // Membership is counted rather than compared by index, since the order of the remaining actors
    // is not part of what is tested.
    for (size_t far : {size_t(1), size_t(3)})
        EXPECT_EQ(std::count(rig.spawner.inUseActors.begin(), rig.spawner.inUseActors.end(), rig.Actor(far)),
                  0)
            << far;
    for (size_t near : {size_t(0), size_t(2), size_t(4)})
        EXPECT_EQ(std::count(rig.spawner.inUseActors.begin(), rig.spawner.inUseActors.end(), rig.Actor(near)),
                  1)
            << near;
}

TEST(Spawners, TheShuffleOrdersThePoolByDrawnKeys) {
    NearRig rig(4, {});
    rig.spawner.config = kSpawnShuffle;
    SeedRand15(7);
    std::vector<std::pair<float, CEntity*>> keys;
    // Predicts the shuffle by repeating it with the same seed, so it depends on the spawner
    // drawing one number per pool entry, in pool order, with the same scaling. Another draw or
    // another order in FillAvailable would break the match. The stable sort keeps actors with
    // equal keys in pool order.
    for (size_t i = 0; i < 4; ++i)
        keys.push_back({float(Rand15()) * 3.0518509e-05f * 5000.0f, rig.Actor(i)});
    std::stable_sort(keys.begin(), keys.end(), [](auto& a, auto& b) { return a.first < b.first; });
    SeedRand15(7);
    rig.spawner.FillAvailable();
    ASSERT_EQ(rig.spawner.availableActors.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(rig.spawner.availableActors[i], keys[i].second) << i;
    // Without the shuffle bit the same call gives pool order again, so the list is rebuilt from
    // the pool and not rearranged from its last state.
    rig.spawner.config = 0;
    rig.spawner.FillAvailable();
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(rig.spawner.availableActors[i], rig.Actor(i));
}

TEST(Spawners, InitialPlacementPutsEnabledActorsAtAnyDistance) {
    NearRig rig(3, {5000, 7000});
    rig.entries[1].enabled = false;
    rig.spawner.handlersNearHero = 3;
    rig.spawner.config = kSpawnPlaceInitially;
    Ring(rig.spawner, 10, 100);
    rig.spawner.FillAvailable();
    // Both points lie far outside the ring of 10 to 100, yet placement succeeds. The ring is
    // checked afterwards because it has to hold its old values, squared, for the normal passes
    // that follow.
    rig.spawner.PlaceInitialActors();
    EXPECT_EQ(rig.spawner.initiallyPlaced, 2);
    EXPECT_EQ(rig.X(0), 5000.0f);
    EXPECT_EQ(rig.X(1), 10001.0f);  // not enabled: left where it was, available
    EXPECT_EQ(rig.X(2), 5000.0f);   // avoids nothing without bit 3: the nearest point again
    EXPECT_EQ(rig.spawner.minSpawnDistanceSq, 100.0f);
    EXPECT_EQ(rig.spawner.maxSpawnDistanceSq, 10000.0f);
}

TEST(Spawners, ActorsNeedingGroundHideAndShowWithTheirClusterBank) {
    NearRig rig(1, {20});
    CResourceBank ground;
    rig.world.groundBank = &ground;
    rig.spawner.handlersNearHero = 1;
    rig.spawner.config = kSpawnNeedsGround;
    Ring(rig.spawner, 10, 100);
    rig.spawner.FillAvailable();
    rig.spawner.SpawnPass(nullptr);
    ASSERT_TRUE(rig.spawner.IsInUse(rig.Actor(0)));
    EXPECT_FALSE(rig.spawner.IsHiddenForGround(rig.Actor(0)));
    CResourceBank other;
    rig.spawner.OnClusterBankRemoved(&other);  // no cluster's bank: nothing
    EXPECT_FALSE(rig.spawner.IsHiddenForGround(rig.Actor(0)));
    // From here the fake finds no ground when this bank is ignored, so the actor is hidden while
    // it stays in use. Adding the bank shows it again without a new spawn.
    rig.spawner.OnClusterBankRemoved(&ground);
    EXPECT_TRUE(rig.spawner.IsHiddenForGround(rig.Actor(0)));
    rig.spawner.OnClusterBankAdded(&ground);
    EXPECT_FALSE(rig.spawner.IsHiddenForGround(rig.Actor(0)));
    // Without ground under the spot the actor is spawned hidden.
    rig.world.groundEndsAtX = 10;
    // The only actor is in use and already meets the wanted count of one, so it has to be released
    // before a pass can place it again. The point at 20 now lies beyond the end of the ground at
    // 10.
    rig.spawner.ReleaseActor(rig.Actor(0));
    rig.spawner.SpawnPass(nullptr);
    EXPECT_TRUE(rig.spawner.IsHiddenForGround(rig.Actor(0)));
}

TEST(Spawners, AConstraintSpawnerKeepsItsUsableCount) {
    Rig<CConstraintSpawner> rig(2, {20});
    Ring(rig.spawner, 10, 100);
    // A limit of 0 keeps distance from standing in the way of recycling, so whether an actor is
    // usable is what decides.
    rig.spawner.unspawnDistanceSq = 0;
    rig.spawner.FillAvailable();
    rig.spawner.PlaceInitialActors();
    EXPECT_EQ(rig.spawner.initiallyPlaced, 2);
    EXPECT_FALSE(rig.spawner.CanSpawnMore());
    EXPECT_FALSE(rig.spawner.CanRelease(*rig.Actor(0)));
    // An actor can become unusable in two ways, and both are covered: actor 0 through its own dead
    // flag, actor 1 through the flags the world reports.
    rig.Actor(0)->stateFlags |= kEntityDead;
    rig.world.unusable[rig.Actor(1)] = true;
    EXPECT_TRUE(rig.spawner.CanRelease(*rig.Actor(0)));
    EXPECT_TRUE(rig.spawner.CanRelease(*rig.Actor(1)));
    EXPECT_TRUE(rig.spawner.CanSpawnMore());
    // The farther unusable actor is recycled to the point.
    rig.Actor(0)->worldMatrix.r[3] = {400, 0, 0, 1};
    rig.Actor(1)->worldMatrix.r[3] = {300, 0, 0, 1};
    // Both actors qualify, but one pass moves one of them: actor 0 at 400 is farther than actor 1
    // at 300.
    rig.spawner.SpawnPass(nullptr);
    EXPECT_EQ(rig.X(0), 20.0f);
    EXPECT_EQ(rig.X(1), 300.0f);
}

// ---- Reading ------------------------------------------------------------------------------------------

using recordtest::RootJson;
using recordtest::TestBank;
using recordtest::Tree;

class Lines final : public oxLogSink {
  public:
    uint32_t Output(int, const char*, const char*, int, const char* text) override {
        texts.emplace_back(text);
        return 0;
    }
    bool Has(const std::string& text) const {
        for (const std::string& line : texts)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> texts;
};

class Arenas final : public CObjectBanks {
  public:
    Arenas() { SetObjectBanks(this); }
    ~Arenas() override { SetObjectBanks(nullptr); }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank* bank, size_t bytes) override {
        return bank ? bank->ArenaAlloc(bytes) : nullptr;
    }
};

class Entities final : public CBehaviorWorld {
  public:
    Entities() { SetBehaviorWorld(this); }
    ~Entities() override { SetBehaviorWorld(nullptr); }
    // The bank is ignored and an unknown id gives null, which is how the test below produces a
    // missing pool actor.
    CEntity* FindEntity(CResourceBank*, uint64_t id) override {
        auto found = byId.find(id);
        return found == byId.end() ? nullptr : found->second;
    }
    CBehavior* FindSystemBehavior(CEntity*, uint32_t) override { return nullptr; }
    void ActivateCamera(CEntity*, float) override {}
    void DeactivateCamera(CEntity*, float) override {}
    bool IsCameraActive(CEntity*) override { return false; }
    std::map<uint64_t, CEntity*> byId;
};

class SpawnerRecords : public recordtest::RecordTest {};

// Builds the pool array as JSON text, with a comma before every element but the first. Ids are
// written in decimal, so 0x12 appears as 18 here, while the spawner's log prints it in hex as 12.
std::string PoolJson(const std::vector<std::pair<uint64_t, bool>>& actors) {
    std::string json = R"({"name": "ActorsPool", "type": "PoolEntry", "array": true, "values": [)";
    for (size_t i = 0; i < actors.size(); ++i)
        json += (i ? ", " : "") +
                std::string(R"({"children": [{"name": "Actor", "type": "UINT64", "value": )") +
                std::to_string(actors[i].first) + R"(}, {"name": "Enabled", "type": "BOOL", "value": )" +
                (actors[i].second ? "true" : "false") + "}]}";
    return json + "]}";
}

TEST_F(SpawnerRecords, KeysAreReadSquaredAndBadReferencesAreLogged) {
    Lines lines;
    oxLogChannel log("objects test", 1, 0, 0);
    log.SetSink(&lines);
    // The host keeps a pointer to a local log whose sink is local too, so it is unbound at the end
    // of the test, before both go out of scope.
    BindObjectHost(nullptr, nullptr, &log);
    Arenas arenas;
    Entities entities;
    CEntity known;
    known.name = "Known";
    entities.byId[0x11] = &known;
    TestBank bank("SPAWN.BNK");
    Tree tree(RootJson(PoolJson({{0x11, true}, {0x12, false}}) + ", " +
                       R"({"name": "SpawnPoints", "type": "SpawnPoint", "array": true, "values": [)"
                       R"({"children": [{"name": "Position", "type": "UINT64", "value": 77}]}]}, )"
                       R"({"name": "SpawnMinDistance", "type": "FLOAT", "value": 3.0}, )"
                       R"({"name": "SpawnMaxDistance", "type": "FLOAT", "value": 30.0}, )"
                       R"({"name": "UnSpawnMinDistance", "type": "FLOAT", "value": 50.0}, )"
                       R"({"name": "PushableObjectMaxSize", "type": "FLOAT", "value": 2.0}, )"
                       R"({"name": "NbHandlerNearHero", "type": "SINT32", "value": 5}, )"
                       R"({"name": "config", "type": "UINT32", "array": true, "values": [36, 1]})"));
    {
        FakeWorld world;
        CHeroProximitySpawner spawner;
        spawner.Load(&bank.bank, tree.Root());
        spawner.name = "S";
        EXPECT_EQ(spawner.poolSize, 2u);
        EXPECT_TRUE(spawner.pool[0].enabled);
        EXPECT_FALSE(spawner.pool[1].enabled);
        EXPECT_EQ(spawner.spawnPointCount, 1u);
        EXPECT_EQ(spawner.spawnPoints[0].id, 77u);
        // The record gives plain distances and Load squares them: 3 becomes 9, 30 becomes 900, 50
        // becomes 2500 and the size limit 2 becomes 4.
        EXPECT_FLOAT_EQ(spawner.minSpawnDistanceSq, 9.0f);
        EXPECT_FLOAT_EQ(spawner.maxSpawnDistanceSq, 900.0f);
        EXPECT_FLOAT_EQ(spawner.unspawnDistanceSq, 2500.0f);
        EXPECT_FLOAT_EQ(spawner.pushableMaxSizeSq, 4.0f);
        // The array in the record holds 36 and 1; the first element is the one kept.
        EXPECT_EQ(spawner.config, 36u);
        EXPECT_EQ(spawner.handlersNearHero, 5);
        EXPECT_EQ(spawner.phantom, &world.phantom);
        spawner.bank = &bank.bank;
        spawner.Init();
        EXPECT_EQ(spawner.pool[0].actor, &known);
        EXPECT_EQ(spawner.pool[1].actor, nullptr);
        EXPECT_EQ(spawner.spawnPoints[0].position, nullptr);
        EXPECT_TRUE(lines.Has("Spawner S: pool actor 12 not found")) << lines.texts.size();
        // The position id 77 is logged in hex, hence 4d.
        EXPECT_TRUE(lines.Has("Spawner S: spawn point 0 names no position (4d)"));
        // The bad entries are left out: the known actor still spawns nowhere, without a crash.
        spawner.FillAvailable();
        EXPECT_EQ(spawner.availableActors.size(), 1u);
        spawner.PlaceInitialActors();
        spawner.SpawnPass(nullptr);
        // The actor is counted although its only spawn point has no position to put it at.
        EXPECT_EQ(spawner.initiallyPlaced, 1);
        spawner.Term();
        // Term drops the resolved pointers but keeps the ids from the record, which is what makes
        // a second Init possible.
        EXPECT_EQ(spawner.pool[0].actor, nullptr);
        // Bound again, the ids are still there.
        spawner.Init();
        EXPECT_EQ(spawner.pool[0].actor, &known);
        spawner.Term();
        spawner.ClearRuntime();
        EXPECT_EQ(spawner.phantom, nullptr);
    }
    {
        // Loaded after the block above has ended, so no spawner world is registered at this point.
        CHeroProximitySpawner defaults;
        Tree empty(RootJson(R"({"name": "NbHandlerNearHero", "type": "SINT32", "value": -2})"));
        defaults.name = "D";
        defaults.Load(&bank.bank, empty.Root());
        EXPECT_EQ(defaults.poolSize, 0u);
        // Defaults are squares as well: distances of 100 and 200 for the ring, 10 for recycling
        // and 1 for the size limit. The negative wanted count is raised to 0 and logged.
        EXPECT_FLOAT_EQ(defaults.minSpawnDistanceSq, 10000.0f);
        EXPECT_FLOAT_EQ(defaults.maxSpawnDistanceSq, 40000.0f);
        EXPECT_FLOAT_EQ(defaults.unspawnDistanceSq, 100.0f);
        EXPECT_FLOAT_EQ(defaults.pushableMaxSizeSq, 1.0f);
        EXPECT_EQ(defaults.config, 0u);
        EXPECT_EQ(defaults.handlersNearHero, 0);
        EXPECT_TRUE(lines.Has("NbHandlerNearHero -2 is below 0"));
    }
    BindObjectHost(nullptr, nullptr, nullptr);
}

TEST(Spawners, EnableClampsTheWantedCountAndWidensTheRing) {
    NearRig rig(2, {});
    rig.spawner.handlersNearHero = 5;
    rig.spawner.minSpawnDistanceSq = 10000.0f;
    rig.spawner.maxSpawnDistanceSq = 1600.0f;
    rig.spawner.unspawnDistanceSq = 100.0f;
    // The pool has two actors, so the wanted five become two. The minimum starts above the
    // maximum: it comes down to 400, a quarter of 1600 or half the distance of 40. The recycling
    // limit rises to 2000, five quarters of 1600, which puts it outside the ring.
    rig.spawner.Enable();
    EXPECT_EQ(rig.spawner.handlersNearHero, 2);
    EXPECT_FLOAT_EQ(rig.spawner.unspawnDistanceSq, 2000.0f);
    EXPECT_FLOAT_EQ(rig.spawner.minSpawnDistanceSq, 400.0f);
    // Enable fills the available list but only marks the first placement as due.
    EXPECT_TRUE(rig.spawner.initialPlacementDue);
    EXPECT_EQ(rig.spawner.availableActors.size(), 2u);
    rig.spawner.Disable();
}

}  // namespace
