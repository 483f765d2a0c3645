// The spawners' spot and ground queries against a real physics world fed by a bank's physics block: what
// stands on a spot (dynamic or static, pushable or not, how big), what counts as ground under an actor
// and how a bank's bodies are left out of it; and the bank a body came with.
#include "game/world/spawners/spawn_queries.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/oxsys.h"
#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"
#include "game/physics/data/bank_physics.h"
#include "game/physics/data/body_bank.h"
#include "game/physics/manager/collision_filter.h"
#include "game/resources/banks/resource_bank.h"
#include "tests/game/objects/fake_physics.h"
#include "tools/content/json.h"
#include "tools/content/physics/physics_tool.h"

namespace {

using zorva::test::FakeController;

// A floor slab from y -1 to 0, a small box (0.4 m) and a big one (1 m) resting on it, and nothing over x <
// -20.
const char kSpots[] = R"({
  "shapes": [{"name": "Slab", "type": "box", "halfExtents": [10, 0.5, 10], "radius": 0},
             {"name": "Small", "type": "box", "halfExtents": [0.2, 0.2, 0.2], "radius": 0},
             {"name": "Big", "type": "box", "halfExtents": [0.5, 0.5, 0.5], "radius": 0}],
  "bodies": [{"name": "Floor", "shape": "Slab", "position": [0, -0.5, 0], "motion": 7},
             {"name": "Pebble", "shape": "Small", "position": [2, 0.2, 0]},
             {"name": "Crate", "shape": "Big", "position": [5, 0.5, 0]}],
  "systems": [{"name": "Spots", "bodies": ["Floor", "Pebble", "Crate"]}]
})";

// Loads the block built from kSpots through a resource bank into a physics world, so the queries
// meet bodies made the way a bank brings them. The filter, the block's bytes and the actor are
// members and outlive the world, whose reference TearDown drops.
class SpawnQueriesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(TimerInit());
        ASSERT_TRUE(g_MemoryLib.Init());
        bank_ = std::make_unique<CResourceBank>();
        bank_->Begin("spots.bnk", 1, nullptr, false);
        bank_->Step(false, 0);
        kit::WorldInfo info;
        info.broadPhaseMin = {-100, -100, -100, 0};
        info.broadPhaseMax = {100, 100, 100, 0};
        world_ = kit::World::Create(info);
        // The world and the bank physics are both in place before the data set is loaded below.
        // The check of set_.bound then confirms that the load took hold.
        g_BankPhysics.SetWorld(world_);
        SetBankPhysics(&g_BankPhysics);
        JsonValue description;
        std::string error;
        ASSERT_TRUE(ParseJson(kSpots, &description, &error)) << error;
        ASSERT_TRUE(BuildPhysicsBlock(description, &block_, &error)) << error;
        LoadPhysicsDataSet(set_, bank_.get(), block_.data(), static_cast<uint32_t>(block_.size()));
        ASSERT_TRUE(set_.bound);
        // The filter gets its 28 layer rows before the world uses it. The expectations for layers
        // 3 and 14 rest on these rows.
        for (uint32_t row = 0; row < 28; ++row)
            filter_.SetLayerRow(row, kPhysLayerRows[row]);
        world_->SetCollisionFilter(&filter_);
        // The queries take no world argument and find it through this static, so without this line
        // they would see no bodies at all.
        oxPhysController::SetManagerWorld(world_);
    }
    // Teardown runs roughly backwards: the data set is released while the bank physics still has
    // its world, and the bank goes before the memory library ends.
    void TearDown() override {
        oxPhysController::SetManagerWorld(nullptr);
        ReleasePhysicsDataSet(set_);
        SetBankPhysics(nullptr);
        g_BankPhysics.SetWorld(nullptr);
        world_->RemoveReference();
        bank_.reset();
        EXPECT_TRUE(g_MemoryLib.Term());
    }
    // Looks the body up by the hash of its name in the package's first table, and gives null when
    // the set has no package.
    kit::Body* Body(const char* name) {
        CPhysicsPackage* package = g_BankPhysics.FindPackage(set_);
        return package ? package->tables[0]->GetObjectByHash(HashString(name)) : nullptr;
    }
    struct Spot {
        std::vector<CSpawnSpotHit> hits;
        // Starts as true so that a false result proves the query wrote it, even when it found
        // nothing.
        bool staticHit = true;
    };
    Spot Query(const Vec4& centre, float radius, uint32_t layer = 3) {
        Spot spot;
        QuerySpawnSpot(actor_, centre, radius, layer, spot.hits, spot.staticHit);
        return spot;
    }

    std::unique_ptr<CResourceBank> bank_;
    kit::World* world_ = nullptr;
    CPhysicsDataSet set_;
    std::vector<uint8_t> block_;
    oxPhysBaseCollisionFilter filter_;
    CEntity actor_;
};

TEST_F(SpawnQueriesTest, ASpotReportsTheDynamicBodiesOnItWithTheirSizeAndTheStaticOnesApart) {
    // The small box has edges of 0.4, so its squared diagonal is 3 * 0.16 = 0.48, and the big
    // one's is 3. The spheres over the boxes stay clear of the floor at y 0: 0.6 - 0.45 = 0.15 and
    // 1.0 - 0.5 = 0.5. Otherwise staticHit would be true as well.
    struct Case {
        const char* what;
        Vec4 centre;
        float radius;
        size_t hits;
        float diagonalSquared;
        bool staticHit;
    } cases[] = {
        {"the small box", {2, 0.6f, 0, 1}, 0.45f, 1, 3 * 0.4f * 0.4f, false},
        {"the big box", {5, 1.0f, 0, 1}, 0.5f, 1, 3.0f, false},
        {"empty air", {-50, 5, 0, 1}, 0.5f, 0, 0, false},
        {"a point inside the big box", {5, 0.5f, 0, 1}, 0.0f, 1, 3.0f, false},
        {"inside the floor slab", {-5, -0.5f, 0, 1}, 0.3f, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Spot spot = Query(c.centre, c.radius);
        EXPECT_EQ(spot.staticHit, c.staticHit);
        // This has to stop the test on a mismatch, because hits[0] is read right after it.
        ASSERT_EQ(spot.hits.size(), c.hits);
        if (c.hits) {
            EXPECT_TRUE(spot.hits[0].dynamic);
            EXPECT_TRUE(spot.hits[0].pushable);
            EXPECT_NEAR(spot.hits[0].diagonalSquared, c.diagonalSquared, 1e-3f);
        }
    }
}

TEST_F(SpawnQueriesTest, ABodyTheControllerDrivesAnswersThroughItsController) {
    kit::Body* crate = Body("Crate");
    ASSERT_NE(crate, nullptr);
    FakeController controller;
    // The body keeps the controller's address as an integer. The controller lives on this test's
    // stack, so the property is cleared at the end, before TearDown releases the body.
    crate->SetProperty(kPhysPropertyController, reinterpret_cast<uintptr_t>(&controller));
    // Characters may not push it.
    controller.flags = kPhysNotPushable;
    Spot spot = Query({5, 1.0f, 0, 1}, 0.5f);
    ASSERT_EQ(spot.hits.size(), 1u);
    EXPECT_FALSE(spot.hits[0].pushable);
    // A controller of the static kind blocks whatever its body's motion.
    controller.flags = 0;
    // The crate itself stays dynamic; only the controller's motion type changes, so the result
    // shows that the controller's answer wins over the body's. The flags are cleared first to
    // leave one difference.
    controller.motionType = kPhysMotionFixed;
    spot = Query({5, 1.0f, 0, 1}, 0.5f);
    EXPECT_TRUE(spot.staticHit);
    EXPECT_TRUE(spot.hits.empty());
    // A key-framed body is neither: it is not reported.
    controller.motionType = kPhysMotionKeyframed;
    spot = Query({5, 1.0f, 0, 1}, 0.5f);
    EXPECT_FALSE(spot.staticHit);
    EXPECT_TRUE(spot.hits.empty());
    // The actor's own body is never in its way.
    controller.motionType = kPhysMotionDynamic;
    // The motion type is back to dynamic, which would be reported as a hit, so the empty result
    // can only come from the owner being the querying actor.
    controller.ownerEntity = &actor_;
    spot = Query({5, 1.0f, 0, 1}, 0.5f);
    EXPECT_TRUE(spot.hits.empty());
    EXPECT_FALSE(SpawnGroundBelow(&actor_, {5, 1.6f, 0, 1}, 0.05f, 0.3f, 3, nullptr));
    crate->SetProperty(kPhysPropertyController, 0);
}

TEST_F(SpawnQueriesTest, TheQueryFiltersByTheActorsLayer) {
    // Layer 3 (the dynamics) meets the moving boxes; the AI layer meets neither them nor the floor.
    EXPECT_EQ(Query({5, 1.0f, 0, 1}, 0.5f, 3).hits.size(), 1u);
    const Spot ai = Query({5, 1.0f, 0, 1}, 0.5f, 14);
    EXPECT_TRUE(ai.hits.empty());
    EXPECT_FALSE(ai.staticHit);
    // The same spot inside the slab gives a static hit for layer 3 in the first test, so only the
    // layer makes the difference.
    EXPECT_FALSE(Query({-5, -0.5f, 0, 1}, 0.3f, 14).staticHit);
}

TEST_F(SpawnQueriesTest, GroundIsWhatASphereMeetsOnItsWayDownLeavingOutAnIgnoredBank) {
    // The sweep is 10 m long. From 9 m the sphere touches the floor after 8.5 m; from 11 m its
    // lowest point ends at 11 - 10 - 0.5 = 0.5, still above it. A radius of 0 works as a ray,
    // which meets the box top at y 1 after 4 m.
    struct Case {
        const char* what;
        Vec4 centre;
        float radius;
        const CResourceBank* ignored;
        bool ground;
    } cases[] = {
        {"standing on the floor", {-5, 0.5f, 0, 1}, 0.5f, nullptr, true},
        {"9 m over the floor", {-5, 9.0f, 0, 1}, 0.5f, nullptr, true},
        {"11 m over the floor", {-5, 11.0f, 0, 1}, 0.5f, nullptr, false},
        {"over the big box", {5, 5.0f, 0, 1}, 0.0f, nullptr, true},
        {"beside the floor", {-50, 0.5f, 0, 1}, 0.5f, nullptr, false},
        {"on the floor of an ignored bank", {-5, 0.5f, 0, 1}, 0.5f, bank_.get(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SpawnGroundBelow(&actor_, c.centre, c.radius, 10.0f, 3, c.ignored), c.ground);
    }
    // Ignoring a bank leaves out only the bodies that came with it, so the floor still counts when
    // some other bank is named.
    CResourceBank other;
    EXPECT_TRUE(SpawnGroundBelow(&actor_, {-5, 0.5f, 0, 1}, 0.5f, 10.0f, 3, &other));
    // Without a world there is neither ground nor anything on a spot.
    oxPhysController::SetManagerWorld(nullptr);
    EXPECT_FALSE(SpawnGroundBelow(&actor_, {-5, 0.5f, 0, 1}, 0.5f, 10.0f, 3, nullptr));
    // This spot holds the crate, so the empty answer comes from the missing world alone. The
    // static flag must still be written as false.
    const Spot spot = Query({5, 1.0f, 0, 1}, 0.5f);
    EXPECT_TRUE(spot.hits.empty());
    EXPECT_FALSE(spot.staticHit);
}

TEST_F(SpawnQueriesTest, ABodyNamesTheBankItCameWithWhileItsPackageLives) {
    kit::Body* floor = Body("Floor");
    ASSERT_NE(floor, nullptr);
    EXPECT_EQ(FindPhysicsBodyBank(floor), bank_.get());
    EXPECT_EQ(FindPhysicsBodyBank(nullptr), nullptr);
    EXPECT_FALSE(IsHeightMapSectorBody(floor));
    // A body no bank brought, and one whose package names no loaded package.
    kit::Shape* shape = kit::CreateBox({1, 1, 1, 0}, 0);
    kit::BodyInfo info;
    info.shape = shape;
    info.motionType = kit::kMotionFixed;
    kit::Body* loose = kit::Body::Create(info);
    // The body is used after this, so it has to hold the shape by a reference of its own; this
    // drops the one from creation.
    shape->RemoveReference();
    EXPECT_EQ(FindPhysicsBodyBank(loose), nullptr);
    // The number matches no loaded package, so the lookup has to check it against the loaded ones
    // and answer null rather than follow it.
    loose->SetProperty(kPhysPropertyPackage, 0x1234);
    EXPECT_EQ(FindPhysicsBodyBank(loose), nullptr);
    // The loose body belongs to no package, so the test releases it itself, before TearDown ends
    // the memory library.
    loose->RemoveReference();
}

}  // namespace
