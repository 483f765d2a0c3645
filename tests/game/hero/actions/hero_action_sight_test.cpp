// The game's own line of sight for hero actions through a real kit world: which bodies block a ray, a sphere
// sweep and a capsule sweep from (0, 1, 0) to (0, 1, 4) (static ones, those heavier than 1, only between the
// two ends, never the owner's or the hero's), and whether the hero's character controller touches the owner.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/pool.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/hero/actions/hero_action_desc.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/entities/entity.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_controller.h"
#include "tests/game/hero/ledge_scene.h"

namespace {

const Vec4 kFrom = {0, 1, 0, 1};
const Vec4 kTo = {0, 1, 4, 1};

class HeroActionSightTest : public ::testing::Test {
  protected:
    HeroActionSightTest() {
        PhysQueryHooks().entityOf = [](const oxPhysController* c) -> const void* { return c->ownerEntity; };
    }
    ~HeroActionSightTest() override {
        controllers_.clear();
        PhysQueryHooks() = CPhysicsQueryHooks{};
    }

    // A box from min to max; a fixed one without an entity is the world's static geometry, any other one has
    // a dynamic-body controller moving it for the entity.
    kit::Body* Box(const Vec4& min, const Vec4& max, uint32_t motion, float mass, const CEntity* entity) {
        if (motion == kit::kMotionFixed && !entity) return scene_.Box(min, max);
        kit::Shape* shape =
            kit::CreateBox({(max.x - min.x) * 0.5f, (max.y - min.y) * 0.5f, (max.z - min.z) * 0.5f, 0}, 0);
        kit::BodyInfo info;
        info.shape = shape;
        info.mass = motion == kit::kMotionFixed ? 0.0f : mass;
        info.motionType = motion;
        info.transform = kit::Transform::Translation((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f,
                                                     (min.z + max.z) * 0.5f);
        kit::Body* body = kit::Body::Create(info);
        shape->RemoveReference();
        body->SetProperty(kPhysPropertyController, 0);
        scene_.world->AddBody(body);
        scene_.owned.push_back(body);
        oxPhysControllerPureDyn& controller = controllers_.emplace_back();
        controller.AttachToBody(body, oxPhysAttachParams{});
        controller.ownerEntity = const_cast<CEntity*>(entity);
        return body;
    }

    ledge_test::LedgeScene scene_;
    std::deque<oxPhysControllerPureDyn> controllers_;
    CEntity owner_, hero_, other_;
};

TEST_F(HeroActionSightTest, StaticAndHeavyBodiesBetweenTheEndsBlockTheRayAndTheSweeps) {
    enum Whose { kNobody, kOther, kOwner, kHero };
    struct Case {
        const char* what;
        Vec4 min, max;
        uint32_t motion;
        float mass;
        Whose whose;
        bool ray, sphere, capsule;
    } cases[] = {
        {"nothing", {}, {}, 0, 0, kNobody, false, false, false},
        {"static wall", {-2, 0, 1.9f, 1}, {2, 3, 2.1f, 1}, kit::kMotionFixed, 0, kNobody, true, true, true},
        {"fixed body of an entity",
         {-2, 0, 1.9f, 1},
         {2, 3, 2.1f, 1},
         kit::kMotionFixed,
         0,
         kOther,
         true,
         true,
         true},
        {"light body",
         {-2, 0, 1.9f, 1},
         {2, 3, 2.1f, 1},
         kit::kMotionDynamic,
         0.5f,
         kOther,
         false,
         false,
         false},
        {"body of mass 1",
         {-2, 0, 1.9f, 1},
         {2, 3, 2.1f, 1},
         kit::kMotionDynamic,
         1.0f,
         kOther,
         false,
         false,
         false},
        {"heavy body",
         {-2, 0, 1.9f, 1},
         {2, 3, 2.1f, 1},
         kit::kMotionDynamic,
         5.0f,
         kOther,
         true,
         true,
         true},
        {"owner's wall",
         {-2, 0, 1.9f, 1},
         {2, 3, 2.1f, 1},
         kit::kMotionFixed,
         0,
         kOwner,
         false,
         false,
         false},
        {"hero's heavy body",
         {-2, 0, 1.9f, 1},
         {2, 3, 2.1f, 1},
         kit::kMotionDynamic,
         5.0f,
         kHero,
         false,
         false,
         false},
        {"wall beyond the end",
         {-2, 0, 5, 1},
         {2, 3, 5.5f, 1},
         kit::kMotionFixed,
         0,
         kNobody,
         false,
         false,
         false},
        // The sweeps reach it with their radius only beyond the end point.
        {"wall just beyond the end",
         {-2, 0, 4.05f, 1},
         {2, 3, 4.5f, 1},
         kit::kMotionFixed,
         0,
         kNobody,
         false,
         false,
         false},
        // Under the ray and the sphere: only the capsule's lower end meets it.
        {"low static block",
         {-2, 0, 1.9f, 1},
         {2, 0.6f, 2.1f, 1},
         kit::kMotionFixed,
         0,
         kNobody,
         false,
         false,
         true},
    };
    CCapsuleDesc sphere;
    sphere.radius = 0.1f;
    CCapsuleDesc capsule;
    capsule.SetFromHeightRadius(1.2f, 0.3f);
    ASSERT_EQ(capsule.kind, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.max.w != 0) {  // a body
            const CEntity* entity = c.whose == kOther   ? &other_
                                    : c.whose == kOwner ? &owner_
                                    : c.whose == kHero  ? &hero_
                                                        : nullptr;
            Box(c.min, c.max, c.motion, c.mass, entity);
        }
        CHeroActionSight sight;
        EXPECT_EQ(sight.RayBlocked(kFrom, kTo, &owner_, &hero_), c.ray);
        EXPECT_EQ(sight.SweepBlocked(sphere, kFrom, kTo, &owner_, &hero_), c.sphere);
        EXPECT_EQ(sight.SweepBlocked(capsule, kFrom, kTo, &owner_, &hero_), c.capsule);
        // Backwards the same bodies lie between the ends.
        EXPECT_EQ(sight.RayBlocked(kTo, kFrom, &owner_, &hero_), c.ray);
        for (kit::Body* b : scene_.owned)
            scene_.world->RemoveBody(b);
        controllers_.clear();
        for (kit::Body* b : scene_.owned)
            b->RemoveReference();
        scene_.owned.clear();
    }
}

TEST_F(HeroActionSightTest, TheOwnersBodyIsSkippedAndWhatLiesBehindItStillBlocks) {
    Box({-2, 0, 1.0f, 1}, {2, 3, 1.2f, 1}, kit::kMotionFixed, 0, &owner_);
    Box({-2, 0, 3.0f, 1}, {2, 3, 3.2f, 1}, kit::kMotionFixed, 0, nullptr);
    CHeroActionSight sight;
    EXPECT_TRUE(sight.RayBlocked(kFrom, kTo, &owner_, &hero_));
    CCapsuleDesc sphere;
    sphere.radius = 0.1f;
    EXPECT_TRUE(sight.SweepBlocked(sphere, kFrom, kTo, &owner_, &hero_));
    // Another owner's wall blocks at once.
    EXPECT_TRUE(sight.RayBlocked(kFrom, {0, 1, 2, 1}, &other_, &hero_));
    EXPECT_FALSE(sight.RayBlocked(kFrom, {0, 1, 2, 1}, &owner_, &hero_));
    // From a point to itself nothing lies between.
    EXPECT_FALSE(sight.RayBlocked(kFrom, kFrom, &owner_, &hero_));
    EXPECT_FALSE(sight.SweepBlocked(sphere, kFrom, kFrom, &owner_, &hero_));
}

// The ray's cast gives its nearest hit: light bodies in front of a wall do not hide it, and with nothing
// behind them nothing blocks.
TEST_F(HeroActionSightTest, LightBodiesInFrontOfAWallDoNotHideIt) {
    Box({-2, 0, 0.8f, 1}, {2, 3, 1.0f, 1}, kit::kMotionDynamic, 0.5f, &other_);
    Box({-2, 0, 1.5f, 1}, {2, 3, 1.7f, 1}, kit::kMotionDynamic, 0.5f, &other_);
    CHeroActionSight sight;
    EXPECT_FALSE(sight.RayBlocked(kFrom, kTo, &owner_, &hero_));
    EXPECT_FALSE(sight.RayBlocked(kTo, kFrom, &owner_, &hero_));
    Box({-2, 0, 3.0f, 1}, {2, 3, 3.2f, 1}, kit::kMotionFixed, 0, nullptr);
    EXPECT_TRUE(sight.RayBlocked(kFrom, kTo, &owner_, &hero_));
    EXPECT_TRUE(sight.RayBlocked(kTo, kFrom, &owner_, &hero_));
    // The wall beyond the end point still blocks nothing, nor does a light body just before it.
    EXPECT_FALSE(sight.RayBlocked(kFrom, {0, 1, 2.5f, 1}, &owner_, &hero_));
    Box({-2, 0, 2.495f, 1}, {2, 3, 2.6f, 1}, kit::kMotionDynamic, 0.5f, &other_);
    EXPECT_FALSE(sight.RayBlocked(kFrom, {0, 1, 2.5f, 1}, &owner_, &hero_));
}

TEST_F(HeroActionSightTest, NoSweepWithoutAPhysicsWorld) {
    scene_.Box({-2, 0, 1.9f, 1}, {2, 3, 2.1f, 1});
    CCapsuleDesc sphere;
    sphere.radius = 0.1f;
    CHeroActionSight sight;
    ASSERT_TRUE(sight.SweepBlocked(sphere, kFrom, kTo, &owner_, &hero_));
    oxPhysController::SetManagerWorld(nullptr);
    EXPECT_FALSE(sight.SweepBlocked(sphere, kFrom, kTo, &owner_, &hero_));
    oxPhysController::SetManagerWorld(scene_.world);
}

// The hero's character controller with a listener of its own, its contacts added by hand.
class HeroTouchesTest : public HeroActionSightTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(g_MemoryLib.Init());
        contacts_.Create(16, sizeof(CCharacterContactNode));
        carriers_.Create(4, sizeof(CCharacterAttachNode));
        SetCharacterNodePools(&contacts_, &carriers_);
        character_ = std::make_unique<CCharacterPhysController>();
        character_->ownedListener = new CCharacterPhysListener(character_.get(), 0.5f);
        hero_.body = character_.get();
    }
    void TearDown() override {
        hero_.body = nullptr;
        character_.reset();
        SetCharacterNodePools(nullptr, nullptr);
        contacts_.Destroy();
        carriers_.Destroy();
        EXPECT_TRUE(g_MemoryLib.Term());
    }
    void Touch(kit::Body* body) {
        kit::CdPoint point;
        point.object = body;
        ASSERT_TRUE(character_->ownedListener->AddContact(point));
    }

    CFixedPool contacts_, carriers_;
    std::unique_ptr<CCharacterPhysController> character_;
};

TEST_F(HeroTouchesTest, OnlyAContactWithTheOwnersBodyTouches) {
    CHeroActionSight sight;
    EXPECT_FALSE(sight.HeroTouches(&hero_, &owner_));  // no contact yet
    kit::Body* others = Box({2, 0, 0, 1}, {3, 1, 1, 1}, kit::kMotionDynamic, 5.0f, &other_);
    Touch(others);
    Touch(scene_.Box({-1, -1, -1, 1}, {1, 0, 1, 1}));  // the ground, no controller
    EXPECT_FALSE(sight.HeroTouches(&hero_, &owner_));
    EXPECT_TRUE(sight.HeroTouches(&hero_, &other_));  // by the entity its controller moves

    // By the owner's own body, whatever entity its controller names.
    kit::Body* owners = Box({-3, 0, 0, 1}, {-2, 1, 1, 1}, kit::kMotionDynamic, 5.0f, nullptr);
    owner_.body = &controllers_.back();
    EXPECT_FALSE(sight.HeroTouches(&hero_, &owner_));
    Touch(owners);
    EXPECT_TRUE(sight.HeroTouches(&hero_, &owner_));
    owner_.body = nullptr;
    EXPECT_FALSE(sight.HeroTouches(&hero_, &owner_));

    EXPECT_FALSE(sight.HeroTouches(&hero_, nullptr));
    EXPECT_FALSE(sight.HeroTouches(nullptr, &other_));
    EXPECT_FALSE(sight.HeroTouches(&owner_, &other_));  // no controller: no contacts
    character_->ownedListener->ClearContacts();
}

TEST_F(HeroActionSightTest, WhatTheHeroHoldsNeverBlocks) {
    float frameTime = 0.1f;
    bool paused = false;
    BindObjectHost(&frameTime, &paused, nullptr);
    VoskarEntity voskar;
    voskar.Load(nullptr, oxXMBNode::Empty());
    voskar.Init();
    CHeroHeldObjects held;
    CEntity lamp, crate;
    held.entries[0].value = &lamp;
    held.entries[2].value = &crate;
    voskar.heldObjects = &held;
    Box({-2, 0, 1.0f, 1}, {2, 3, 1.2f, 1}, kit::kMotionDynamic, 5.0f, &lamp);
    Box({-2, 0, 2.0f, 1}, {2, 3, 2.2f, 1}, kit::kMotionDynamic, 5.0f, &crate);
    CHeroActionSight sight;
    CCapsuleDesc sphere;
    sphere.radius = 0.1f;
    EXPECT_FALSE(sight.RayBlocked(kFrom, kTo, &owner_, &voskar));
    EXPECT_FALSE(sight.SweepBlocked(sphere, kFrom, kTo, &owner_, &voskar));
    EXPECT_TRUE(sight.RayBlocked(kFrom, kTo, &owner_, &hero_));  // another hero's things block
    voskar.heldObjects = nullptr;
    EXPECT_TRUE(sight.RayBlocked(kFrom, kTo, &owner_, &voskar));
    voskar.Term();
    BindObjectHost(nullptr, nullptr, nullptr);
}

// Walls the ends merely touch, and a sweep shape the kit refuses (negative radius): nothing blocks.
TEST_F(HeroActionSightTest, WallsTouchingTheEndsAndARefusedShapeBlockNothing) {
    scene_.Box({-2, 0, 4.0f, 1}, {2, 3, 4.5f, 1});
    scene_.Box({-2, 0, -1.0f, 1}, {2, 3, 0.0f, 1});
    CHeroActionSight sight;
    CCapsuleDesc sphere;
    sphere.radius = 0.1f;
    CCapsuleDesc bad;
    bad.radius = -1.0f;
    EXPECT_FALSE(sight.RayBlocked(kFrom, kTo, &owner_, &hero_));
    EXPECT_FALSE(sight.SweepBlocked(sphere, {0, 1, 0.1f, 1}, {0, 1, 3.9f, 1}, &owner_, &hero_));
    EXPECT_FALSE(sight.SweepBlocked(bad, kFrom, kTo, &owner_, &hero_));
}

}  // namespace
