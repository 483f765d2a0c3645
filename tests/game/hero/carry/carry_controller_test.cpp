// The carry controller in a small kit world (a fixed floor, the hero's capsule and dynamic boxes): the
// surface solve weighted by the boxes' masses, the speed budgets of the solved move, the contact filter's
// records, the push of the boxes it touches, and the take-over and hand-back of the hero's controller.
#include "game/hero/carry/carry_controller.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/kit/kit_convert.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/pool.h"
#include "game/core/config/game_config.h"
#include "game/hero/actions/handling_methods.h"
#include "game/hero/carry/carry_hand_link.h"
#include "game/hero/carry/hero_carry.h"
#include "game/hero/entity/hero_entity.h"
#include "game/physics/character/character_services.h"
#include "game/physics/manager/controller_registry.h"
#include "game/physics/manager/physics_manager.h"
#include "tests/game/hero/carry/carry_test_world.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test::carry_controller {
namespace {

constexpr float kDt = 1.0f / 60.0f;

// A light carry controller whose contacts a test may give directly and whose budgets may be told to move.
class TestCarry : public CCarryPhysControllerL {
  public:
    bool CollectContacts(CCarryContactFilter& filter, float dt) override {
        if (useQuery) return CCarryPhysControllerL::CollectContacts(filter, dt);
        filter.deepestPenetration = presetPenetration;
        return contactCount > 0;
    }
    // The records apply when the hero holds a handled object whose hand behaviour he has: forced here.
    const CCarryRate* MoveRate() const override {
        return forceRate ? &kCarryMoveRateA : CCarryPhysControllerL::MoveRate();
    }
    const CCarryRate* PushRate() const override {
        return forceRate ? &kCarryPushRate : CCarryPhysControllerL::PushRate();
    }
    bool useQuery = false;
    bool forceRate = false;
    float presetPenetration = 0.0f;
};

class CarryControllerTest : public ObjectModelTest {
  protected:
    void SetUp() override {
        world_ = physics_.Open(-9.8f);
        Floor();
    }
    void TearDown() override {
        carry_.Detach();
        if (ownCreated_) own_.Detach();
        physics_.Close();
    }
    void Floor() {
        kit::Shape* shape = kit::CreateBox({50, 0.5f, 50, 0}, 0);
        kit::BodyInfo info;
        info.shape = shape;
        info.motionType = kit::kMotionFixed;
        info.transform = kit::Transform::Translation(0, -0.5f, 0);
        kit::Body* body = kit::Body::Create(info);
        shape->RemoveReference();
        physics_.Keep(body);
    }
    // A dynamic box of the mass at the point, driven by its own rigid-body controller, owned by an entity.
    oxPhysControllerPureDyn* Box(float mass, const Vec4& at, CEntity* owner = nullptr) {
        kit::Shape* shape = kit::CreateBox({0.25f, 0.25f, 0.25f, 0}, 0);
        kit::BodyInfo info;
        info.shape = shape;
        info.motionType = kit::kMotionDynamic;
        info.mass = mass;
        info.transform = kit::Transform::Translation(at.x, at.y, at.z);
        kit::Body* body = kit::Body::Create(info);
        shape->RemoveReference();
        return physics_.Drive(body, owner);
    }
    kit::Body* BodyOf(oxPhysControllerPureDyn* c) { return c->rootBody; }
    // The hero's own controller (a capsule at the origin, in the world and registered) and the carry
    // controller made from it.
    void Hero() {
        ASSERT_TRUE(CarryTestWorld::CreateHeroCapsule(own_));
        ownCreated_ = true;
        own_.AddToWorld(world_);
        own_.ownerEntity = &hero_;
        g_PhysicsManager.registry.RegisterObject(own_);
        hero_.Load(nullptr, oxXMBNode::Empty());
        hero_.classDesc = &VoskarEntity::s_ClassDesc;
        hero_.body = &own_;
        ASSERT_TRUE(carry_.CreateFromController(own_, CCharacterCreateInfo()));
        // Made, registered, and waiting out of the world until a carry takes over.
        g_PhysicsManager.registry.RegisterObject(carry_);
        carry_.RemoveFromWorld(world_);
        carry_.managerFlags |= kPhysStateInactive;
    }
    // A contact record on the body (or on nothing) in front of the hero, facing him.
    static CQueryResult Contact(kit::Body* body, oxPhysController* controller, const Vec4& normal,
                                float distance, const Vec4& position = {0, 1, 0.3f, 1}) {
        CQueryResult hit;
        hit.position = position;
        hit.normal = normal;
        hit.owner.rigidBody = body;
        hit.owner.controller = controller;
        hit.value = distance;
        return hit;
    }
    void Give(std::initializer_list<CQueryResult> hits) {
        carry_.contactCount = 0;
        for (const CQueryResult& h : hits)
            carry_.contacts[carry_.contactCount++] = h;
    }

    kit::World* world_ = nullptr;
    CarryTestWorld physics_;
    VoskarEntity hero_;
    CCharacterPhysController own_;
    bool ownCreated_ = false;
    TestCarry carry_;
};

// Walking at 2 m/s into a box 0.3 m ahead: the light box gives way with the hero (h = 0), the box of the
// maximum mass holds him (h = 1), one between moves its plane by half the wanted speed and pulls it 0.05 m
// in over the step; without weighting every box holds.
TEST_F(CarryControllerTest, TheSolveWeighsEachBoxByItsMassBetweenTheLimits) {
    Hero();
    struct Case {
        const char* name;
        float mass;
        float minMass, maxMass;
        bool weighting;
        float expectedZ;
    } cases[] = {
        {"light box, 10 kg", 10.0f, 15.0f, 100.0f, true, 2.0f},
        {"at the minimum", 15.0f, 15.0f, 100.0f, true, 2.0f},
        {"at the maximum", 100.0f, 15.0f, 100.0f, true, 0.0f},
        {"half way", 57.5f, 15.0f, 100.0f, true, 1.0f + 0.05f * 60.0f * 0.5f},
        {"light box, no weighting", 10.0f, 15.0f, 100.0f, false, 0.0f},
        {"equal limits, below them", 10.0f, 50.0f, 50.0f, true, 0.0f},
        {"equal limits, at them", 50.0f, 50.0f, 50.0f, true, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHandlingMethod method;
        method.minMassSlowingDown = c.minMass;
        method.maxMassPushed = c.maxMass;
        carry_.carryData = &method;
        oxPhysControllerPureDyn* box = Box(c.mass, {0, 1, 0.55f, 1});
        Give({Contact(BodyOf(box), box, {0, 0, -1, 0}, 0.0f)});
        const Vec4 v = carry_.SolveContacts({0, 0, 2, 0}, 1.0f / 60.0f, c.weighting);
        EXPECT_NEAR(v.z, std::fmin(c.expectedZ, 2.0f), 1e-3f);
        EXPECT_EQ(v.y, 0.0f);
        carry_.carryData = nullptr;
    }
}

// The solved move weighs what it meets: a 15-kg box touched ahead gives way (the move goes on at 2 m/s), one
// of 100 kg holds him (stopped).
TEST_F(CarryControllerTest, TheSolvedMoveWeighsTheBoxItMeets) {
    Hero();
    struct Case {
        float mass, speed;
        bool moving;
    } cases[] = {{15.0f, 2.0f, true}, {100.0f, 0.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mass);
        oxPhysControllerPureDyn* box = Box(c.mass, {0, 1, 0.55f, 1});
        Give({Contact(BodyOf(box), box, {0, 0, -1, 0}, 0.0f)});
        CCarryContactFilter filter;
        Vec4 out;
        EXPECT_EQ(carry_.SolveMove({0, 0, 2, 0}, filter, kDt, out), c.moving);
        EXPECT_NEAR(out.z, c.speed, 1e-3f);
        world_->RemoveBody(BodyOf(box));
    }
}

// A fixed wall the hero sank 0.2 m into pushes him out to 0.11 m over the step, one 0.1 m in to 0.05 m;
// a movable box before it ends the first rule, and its plane holds at 0.05 m instead.
TEST_F(CarryControllerTest, ADeepFixedContactPushesOutTo011UnlessAMovableCameFirst) {
    Hero();
    Give({Contact(nullptr, nullptr, {0, 0, -1, 0}, -0.2f)});
    Vec4 v = carry_.SolveContacts({0, 0, 0, 0}, kDt, true);
    EXPECT_NEAR(v.z, -(0.2f - 0.11f) * 60.0f, 1e-3f);
    Give({Contact(nullptr, nullptr, {0, 0, -1, 0}, -0.1f)});
    v = carry_.SolveContacts({0, 0, 0, 0}, kDt, true);
    EXPECT_NEAR(v.z, -(0.1f - 0.05f) * 60.0f, 1e-3f) << "0.1 m is not beyond the fixed rule's depth";
    Give({Contact(nullptr, nullptr, {0, 0, -1, 0}, -0.05f)});
    v = carry_.SolveContacts({0, 0, 0, 0}, kDt, true);
    EXPECT_NEAR(v.z, 0.0f, 1e-4f) << "0.05 m in: held where it is";
    oxPhysControllerPureDyn* box = Box(200.0f, {3, 1, 0, 1});
    Give({Contact(BodyOf(box), box, {-1, 0, 0, 0}, 0.0f), Contact(nullptr, nullptr, {0, 0, -1, 0}, -0.2f)});
    v = carry_.SolveContacts({0, 0, 0, 0}, kDt, true);
    EXPECT_NEAR(v.z, -(0.2f - 0.05f) * 60.0f, 1e-3f);
}

// Whatever the planes ask, the solved velocity stays horizontal: with one tilted plane, and with 258
// records of which the solver reads the nearest 62 and the two closing planes.
TEST_F(CarryControllerTest, TheSolvedVelocityIsHorizontalAlsoWith258Records) {
    Hero();
    Give({Contact(nullptr, nullptr, {0, 0.7071f, -0.7071f, 0}, -0.2f)});
    Vec4 v = carry_.SolveContacts({1, 5, 1, 0}, kDt, true);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_LE(v.z, 1.0f) << "not further into the slope than wanted";
    carry_.contactCount = 0;
    for (int i = 0; i < 256; ++i) {
        const float a = 0.01f * float(i);
        carry_.contacts[carry_.contactCount++] = Contact(
            nullptr, nullptr, {std::sin(a) * 0.8f, 0.6f, -std::cos(a) * 0.8f, 0}, -0.01f * float(i % 7));
    }
    carry_.contactCount = 258;  // one over the records the controller holds: the solve reads 62 of them
    v = carry_.SolveContacts({0.5f, 3, 2, 0}, kDt, true);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.z));
}

// Budgets without a record keep their value and limit nothing (the budget of a controller no record ever
// applied to is its starting 0); with record A they limit the move, move and are clamped.
TEST_F(CarryControllerTest, TheSolvedMoveKeepsWithinTheBudget) {
    Hero();
    struct Case {
        const char* name;
        bool contact;
        bool rated;
        float budget;
        float wantedZ;
        float speed;
        bool moving;
        float budgetAfter;
    } cases[] = {
        {"no contact, no record", false, false, 5.0f, 20.0f, 20.0f, false, 5.0f},
        {"no contact, record A decays", false, true, 5.0f, 20.0f, 20.0f, false, 5.0f - 16.0f * kDt},
        {"no contact, decay clamped", false, true, 0.1f, 20.0f, 20.0f, false, 0.1f},
        {"wanted 20, budget 10", true, true, 10.0f, 20.0f, 10.0f, true, 10.0f},
        {"wanted 20, budget 5", true, true, 5.0f, 20.0f, 5.0f, true, 5.0f + 40.0f * kDt},
        {"within the budget", true, true, 5.0f, 2.0f, 2.0f, true, 5.0f - 16.0f * kDt},
        {"no record: kept, no limit", true, false, 5.0f, 20.0f, 20.0f, true, 5.0f},
        {"no record, budget never set", true, false, 0.0f, 20.0f, 20.0f, true, 0.0f},
    };
    // A wall at the side: it holds nothing of a move along z.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.contact)
            Give({Contact(nullptr, nullptr, {1, 0, 0, 0}, 0.0f)});
        else
            carry_.contactCount = 0;
        carry_.forceRate = c.rated;
        carry_.moveBudget = c.budget;
        CCarryContactFilter filter;
        Vec4 out;
        const bool moving = carry_.SolveMove(Vec4{0, 0, c.wantedZ, 0}, filter, kDt, out);
        EXPECT_EQ(moving, c.moving);
        EXPECT_NEAR(std::sqrt(out.x * out.x + out.y * out.y + out.z * out.z), c.speed, 1e-3f);
        EXPECT_NEAR(carry_.moveBudget, c.budgetAfter, 1e-4f);
    }
}

// The filter's records: a normal within 0.99 of a stored one adds nothing, a floor or ceiling of a fixed
// body is not stored but its penetration is reported, a surface the hero lies behind gives the direction to
// him as its normal.
TEST_F(CarryControllerTest, TheFilterKeepsOneRecordPerDirectionAndReportsFloorsPenetration) {
    Hero();
    hero_.worldMatrix = kMat44Identity;
    CCarryContactFilter filter;
    filter.hero = &hero_;
    CQueryResult records[4];
    float penetration = 0;
    int32_t count =
        filter.AddContact(Contact(nullptr, nullptr, {0, 0, -2, 0}, 0.0f), records, 0, 4, penetration);
    ASSERT_EQ(count, 1);
    EXPECT_FLOAT_EQ(records[0].normal.z, -1.0f) << "normalised";
    EXPECT_EQ(penetration, -1.0f);
    struct Case {
        const char* name;
        Vec4 normal;
        float distance;
        int32_t count;
        float penetration;
    } cases[] = {
        {"dot 0.995 with the stored one", {0.0998f, 0, -0.995f, 0}, 0.0f, 1, -1.0f},
        {"dot 0.98: a second record", {0.199f, 0, -0.98f, 0}, 0.0f, 2, -1.0f},
        {"a floor 0.04 m in", {0, 1, 0, 0}, -0.04f, 1, 0.04f},
        {"a floor touching: no penetration", {0, 1, 0, 0}, 0.0f, 1, -1.0f},
        {"a ceiling touching", {0, -0.9f, 0.1f, 0}, 0.01f, 1, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQueryResult copy[4] = {records[0]};
        EXPECT_EQ(filter.AddContact(Contact(nullptr, nullptr, c.normal, c.distance), copy, 1, 4, penetration),
                  c.count);
        EXPECT_FLOAT_EQ(penetration, c.penetration);
    }
    // The hero at the origin, the hit 1 m ahead with its normal pointing away from him: the record points
    // back at him, not normalised.
    count = filter.AddContact(Contact(nullptr, nullptr, {0, 0, 1, 0}, 0.0f, {0, 1, 2, 1}), records, 0, 4,
                              penetration);
    ASSERT_EQ(count, 1);
    EXPECT_FLOAT_EQ(records[0].normal.z, -2.0f);
    EXPECT_EQ(records[0].normal.y, 0.0f);
    // A floor of a dynamic box is a contact like any other.
    oxPhysControllerPureDyn* box = Box(20.0f, {0, 0.25f, 2, 1});
    count = filter.AddContact(Contact(BodyOf(box), box, {0, 1, 0, 0}, -0.04f), records, 0, 4, penetration);
    EXPECT_EQ(count, 1);
}

// A real query: a box shape around the hero finds the wall beside him and the floor, keeps the wall as a
// record and reports the floor's penetration; the hero and the linked entity are never contacts.
TEST_F(CarryControllerTest, TheLightControllersQueryFindsTheWallButNotTheFloor) {
    Hero();
    CEntity crate;
    Box(12.0f, {0, 0.5f, 0.8f, 1}, &crate);
    kit::Shape* wallShape = kit::CreateBox({0.1f, 1, 2, 0}, 0);
    kit::BodyInfo info;
    info.shape = wallShape;
    info.motionType = kit::kMotionFixed;
    info.transform = kit::Transform::Translation(0.55f, 1, 0);
    kit::Body* wall = kit::Body::Create(info);
    wallShape->RemoveReference();
    physics_.Keep(wall);

    CPhysicsQuery query;
    kit::Shape* box = kit::CreateBox({0.5f, 0.9f, 1.2f, 0}, 0);
    query.Rebuild(box, false, true);
    box->RemoveReference();
    carry_.offeredQuery = &query;
    carry_.useQuery = true;
    carry_.query = &query;
    CCarryContactFilter filter;
    carry_.PrepareFilter(filter, nullptr);
    filter.excluded[filter.excludedCount++] = &crate;
    carry_.SetTransform(Mat44SetTranslation({0, 0.05f, 0, 1}));
    ASSERT_TRUE(carry_.CollectContacts(filter, kDt));
    bool wallFound = false;
    for (int32_t i = 0; i < carry_.contactCount; ++i) {
        EXPECT_NE(
            carry_.contacts[i].owner.controller ? carry_.contacts[i].owner.controller->ownerEntity : nullptr,
            static_cast<void*>(&crate));
        EXPECT_LE(std::fabs(carry_.contacts[i].normal.y), 0.5f) << "no floor record";
        if (carry_.contacts[i].owner.rigidBody == wall) wallFound = true;
    }
    EXPECT_TRUE(wallFound);
    EXPECT_GT(filter.deepestPenetration, 0.0f) << "the box reaches into the floor";
    carry_.query = nullptr;
    EXPECT_FALSE(carry_.CollectContacts(filter, kDt)) << "no query, no contacts";
    EXPECT_EQ(carry_.contactCount, 0);
}

// The hero 0.2 m inside a box ahead: the solve holds him out and the box takes the opposite speed within
// the push budget, all of it at 100 kg, none at 15 kg.
TEST_F(CarryControllerTest, PushContactsDrivesTheTouchedBoxByItsMassShare) {
    Hero();
    struct Case {
        float mass;
        bool pushed;
    } cases[] = {{15.0f, false}, {100.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mass);
        oxPhysControllerPureDyn* box = Box(c.mass, {0, 1, 10, 1});
        kit::Body* body = BodyOf(box);
        Give({Contact(body, box, {0, 0, -1, 0}, -0.2f, {0, 1, 9.75f, 1})});
        CCarryContactFilter filter;
        carry_.forceRate = true;
        carry_.pushBudget = 3.0f;
        carry_.PushContacts({0, 0, 1, 0}, filter, kDt);
        const Vec4 v = PhysFromKit(body->GetLinearVelocity(), 0);
        // Held out at (0.2 - 0.05) x 60 = 9 m/s, cut to the budget of 3: the box takes 3 m/s away from him.
        if (c.pushed)
            EXPECT_NEAR(v.z, 3.0f, 0.01f) << "away from the hero";
        else
            EXPECT_EQ(v.z, 0.0f);
        EXPECT_FLOAT_EQ(carry_.pushBudget, 3.0f) << "grown by 6 x dt and clamped";
    }
    // Nothing touched, or a push within the budget: the budget decays by 12 x dt, down to 1.
    carry_.contactCount = 0;
    CCarryContactFilter filter;
    carry_.PushContacts({0, 0, 1, 0}, filter, kDt);
    EXPECT_FLOAT_EQ(carry_.pushBudget, 3.0f - 12.0f * kDt);
    carry_.pushBudget = 1.05f;
    carry_.PushContacts({0, 0, 1, 0}, filter, kDt);
    EXPECT_FLOAT_EQ(carry_.pushBudget, 1.0f);
    Give({Contact(nullptr, nullptr, {1, 0, 0, 0}, 0.0f)});
    carry_.pushBudget = 3.0f;
    carry_.PushContacts({0, 0, 1, 0}, filter, kDt);
    EXPECT_FLOAT_EQ(carry_.pushBudget, 3.0f - 12.0f * kDt) << "1 m/s along the wall is within 3";
}

// Without the push record the budget, never set, limits nothing: the solve, unweighted, holds the hero out
// at 9 m/s and the box takes its mass share of it; a contact whose normal leans up (steeper than the
// hero's slope limit) still pushes.
TEST_F(CarryControllerTest, PushContactsWithoutTheRecordIsNotLimitedByTheBudget) {
    Hero();
    struct Case {
        const char* name;
        float mass;
        Vec4 normal;
        float speed;  // along -normal
    } cases[] = {
        {"100 kg: all of it", 100.0f, {0, 0, -1, 0}, 9.0f},
        {"57.5 kg: half", 57.5f, {0, 0, -1, 0}, 4.5f},
        {"a leaning normal", 100.0f, {0, 0.8f, -0.6f, 0}, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        oxPhysControllerPureDyn* box = Box(c.mass, {0, 1, 10, 1});
        kit::Body* body = BodyOf(box);
        Give({Contact(body, box, c.normal, -0.2f, {0, 1, 9.75f, 1})});
        CCarryContactFilter filter;
        carry_.forceRate = false;
        ASSERT_EQ(carry_.PushRate(), nullptr);
        carry_.PushContacts({0, 0, 1, 0}, filter, kDt);
        const Vec4 v = PhysFromKit(body->GetLinearVelocity(), 0);
        if (c.speed > 0)
            EXPECT_NEAR(-Vec4DotXYZ(v, c.normal), c.speed, 0.05f);
        else
            EXPECT_GT(std::sqrt(Vec4DotXYZ(v, v)), 0.5f) << "pushed";
        EXPECT_EQ(carry_.pushBudget, 0.0f);
        world_->RemoveBody(body);
    }
}

// The light controller's timers: the push timer follows a growing penetration and stays at 0 without one;
// a solved move that stops turns the moving timer negative.
TEST_F(CarryControllerTest, TheLightControllersTimersFollowThePenetrationAndTheMove) {
    Hero();
    Give({Contact(nullptr, nullptr, {1, 0, 0, 0}, 0.0f)});
    carry_.moveBudget = 10.0f;
    CCarryContactFilter filter;
    Vec4 out;
    struct Step {
        float penetration;
        float pushTimer;
    } steps[] = {
        {0.1f, kDt}, {0.3f, 2 * kDt}, {0.305f, 3 * kDt}, {0.2f, 2 * kDt}, {0.205f, 2 * kDt}, {0.0f, 0.0f},
    };
    for (const Step& s : steps) {
        carry_.presetPenetration = s.penetration;
        carry_.SolveMove({0, 0, 1, 0}, filter, kDt, out);
        EXPECT_NEAR(carry_.pushTimer, s.pushTimer, 1e-6f) << "penetration " << s.penetration;
    }
    EXPECT_FLOAT_EQ(carry_.GetPushTime(), 0.0f);

    carry_.SetLinearVelocity({0, 0, 1, 0});
    carry_.AddToWorld(world_);
    oxPhysStepInfo step;
    step.stepTime = kDt;
    carry_.Update(0, step, 0);
    EXPECT_NEAR(carry_.moveTimer, kDt, 1e-6f) << "moving along the wall";
    EXPECT_FLOAT_EQ(carry_.GetMovingTime(), kDt);
    Give({Contact(nullptr, nullptr, {0, 0, -1, 0}, 0.0f)});
    carry_.SetLinearVelocity({0, 0, 1, 0});
    carry_.Update(0, step, 0);
    EXPECT_NEAR(carry_.moveTimer, -kDt, 1e-6f) << "stopped by the wall ahead: 0 then less the step";
    EXPECT_FLOAT_EQ(carry_.GetStoppedTime(), kDt);
    EXPECT_FLOAT_EQ(carry_.GetMovingTime(), 0.0f);
}

// The carry controller replaces the hero's own: installed, the own one disabled and out of the world, the
// pairs with the carried body off, the body on layer 4; the hand-back undoes it all. A second take-over
// changes nothing; a carried entity gone leaves the pairs as they were.
TEST_F(CarryControllerTest, TakeOverAndHandBackSwapTheHerosControllerAndTheCarriedPairs) {
    Hero();
    CEntity crate;
    oxPhysControllerPureDyn* body = Box(12.0f, {0, 0.5f, 1, 1}, &crate);
    body->SetCollisionLayer(6);
    auto& registry = g_PhysicsManager.registry;
    ASSERT_TRUE(registry.CollisionFilterAllows(own_, *body));
    // Another body the hero's own controller does not collide with: the carry takes that over.
    oxPhysControllerPureDyn* other = Box(30.0f, {5, 0.5f, 5, 1});
    registry.SetPairCollision(own_, *other, false);
    own_.SetLinearVelocity({0.5f, 0, 1.5f, 0});
    own_.reportName = "Hero";
    carry_.SetCarryTarget(&crate, nullptr);
    carry_.TakeOver();
    EXPECT_EQ(hero_.body, &carry_);
    EXPECT_EQ(carry_.requestedVelocity.z, 1.5f) << "the motion state came across";
    EXPECT_STREQ(carry_.reportName, "Hero") << "the controller that moves him tells where he is";
    EXPECT_EQ(own_.reportName, nullptr);
    EXPECT_FALSE(registry.CollisionFilterAllows(carry_, *other));
    EXPECT_FALSE(registry.CollisionFilterAllows(carry_, own_)) << "the hero's two controllers never meet";
    EXPECT_TRUE(carry_.IsActive());
    EXPECT_TRUE(carry_.IsInWorld(world_));
    EXPECT_FALSE(own_.IsInWorld(world_));
    EXPECT_NE(own_.managerFlags & kPhysStateInactive, 0u);
    EXPECT_EQ(carry_.previousWasActive, 1);
    EXPECT_FALSE(registry.CollisionFilterAllows(carry_, *body));
    EXPECT_FALSE(registry.CollisionFilterAllows(own_, *body));
    EXPECT_EQ(body->GetCollisionLayer(), 4u);
    EXPECT_EQ(carry_.savedLayer, 6u);

    carry_.savedLayer = 9;  // a second take-over is a no-op: nothing is saved again
    carry_.TakeOver();
    EXPECT_EQ(carry_.savedLayer, 9u);
    carry_.savedLayer = 6;

    // A pair switched off during the carry goes back with the hero's own controller.
    oxPhysControllerPureDyn* third = Box(30.0f, {-5, 0.5f, 5, 1});
    registry.SetPairCollision(carry_, *third, false);
    ASSERT_TRUE(registry.CollisionFilterAllows(own_, *third));

    carry_.SetLinearVelocity({0, 0, -2.5f, 0});
    carry_.HandBack();
    EXPECT_EQ(hero_.body, &own_);
    EXPECT_EQ(own_.requestedVelocity.z, -2.5f) << "and went back";
    EXPECT_STREQ(own_.reportName, "Hero");
    EXPECT_EQ(carry_.reportName, nullptr);
    EXPECT_FALSE(registry.CollisionFilterAllows(own_, *other));
    EXPECT_FALSE(registry.CollisionFilterAllows(own_, *third));
    EXPECT_FALSE(carry_.IsActive());
    EXPECT_TRUE(own_.IsInWorld(world_));
    EXPECT_FALSE(carry_.IsInWorld(world_));
    EXPECT_EQ(own_.managerFlags & kPhysStateInactive, 0u);
    EXPECT_TRUE(registry.CollisionFilterAllows(own_, *body));
    EXPECT_TRUE(registry.CollisionFilterAllows(carry_, *body));
    EXPECT_EQ(body->GetCollisionLayer(), 6u);

    // The own controller disabled before: it stays so after the hand-back.
    own_.managerFlags |= kPhysStateInactive;
    carry_.TakeOver();
    EXPECT_EQ(carry_.previousWasActive, 0);
    carry_.HandBack();
    EXPECT_EQ(hero_.body, &own_);
    EXPECT_NE(own_.managerFlags & kPhysStateInactive, 0u);
    own_.managerFlags &= ~kPhysStateInactive;

    // The carried entity gone while carried: the controller comes back, the pairs stay off.
    carry_.TakeOver();
    carry_.carried.Reset();
    carry_.HandBack();
    EXPECT_EQ(hero_.body, &own_);
    EXPECT_FALSE(registry.CollisionFilterAllows(own_, *body));
    EXPECT_EQ(body->GetCollisionLayer(), 4u);
}

// The services the carry stands on: the clone of the hero's phantom names no controller, the motion state
// goes across, a struck part resolves to its entity, and a controller is driven to a transform.
TEST_F(CarryControllerTest, TheCloneTheMotionStateTheOwnerAndTheDriveOfTheServices) {
    Hero();
    kit::Phantom* source = own_.GetActivePhantom();
    ASSERT_NE(source, nullptr);
    source->SetProperty(kPhysPropertyController, 7);
    kit::Phantom* clone = CloneCharacterPhantom(*source);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetShape(), source->GetShape());
    EXPECT_EQ(clone->GetFilterInfo(), source->GetFilterInfo());
    EXPECT_FALSE(clone->HasProperty(kPhysPropertyController));
    EXPECT_FLOAT_EQ(clone->GetTransform().rows[3].y, source->GetTransform().rows[3].y);
    clone->RemoveReference();
    EXPECT_NE(carry_.kitObject, source) << "the carry moves a phantom of its own";

    own_.SetLinearVelocity({1, 2, 3, 0});
    own_.SetAngularVelocity({0, 0.5f, 0, 0});
    own_.gravityVelocity = {0, -4, 0, 0};
    CopyMotionState(own_, carry_);
    EXPECT_EQ(carry_.requestedVelocity.z, 3.0f);
    EXPECT_EQ(carry_.requestedAngularVelocity.y, 0.5f);
    EXPECT_EQ(carry_.gravityVelocity.y, -4.0f);

    CEntity crate;
    oxPhysControllerPureDyn* box = Box(12.0f, {4, 0.5f, 0, 1}, &crate);
    EXPECT_EQ(ResolvePhysHashToEntity(box, 0, &own_), &crate);
    EXPECT_EQ(ResolvePhysHashToEntity(nullptr, 0, &own_), nullptr);

    // One metre up within half a second: 2 m/s; no time step, no change.
    DriveControllerToTransform(*box, Mat44SetTranslation({4, 1.5f, 0, 1}), 0.5f, true, 0);
    EXPECT_NEAR(PhysFromKit(BodyOf(box)->GetLinearVelocity(), 0).y, 2.0f, 1e-4f);
    DriveControllerToTransform(*box, Mat44SetTranslation({4, 9, 0, 1}), 0.0f, true, 0);
    EXPECT_NEAR(PhysFromKit(BodyOf(box)->GetLinearVelocity(), 0).y, 2.0f, 1e-4f);
}

// Only the counted slots exclude: a slot past the count, left from an earlier query, refuses nothing.
TEST_F(CarryControllerTest, TheFilterExcludesTheCountedEntitiesOnly) {
    CEntity linked, stale;
    oxPhysControllerPureDyn* a = Box(12.0f, {0, 0.5f, 1, 1}, &linked);
    oxPhysControllerPureDyn* b = Box(12.0f, {2, 0.5f, 1, 1}, &stale);
    CCarryContactFilter filter;
    filter.excluded[0] = &linked;
    filter.excluded[1] = &stale;
    filter.excludedCount = 1;
    CPhysicsHitOwner owner;
    owner.rigidBody = BodyOf(a);
    owner.controller = a;
    EXPECT_FALSE(filter.AcceptBody(owner));
    owner.rigidBody = BodyOf(b);
    owner.controller = b;
    EXPECT_TRUE(filter.AcceptBody(owner));
    filter.excludedCount = 2;
    EXPECT_FALSE(filter.AcceptBody(owner));
}

// The light carry's Begin links the action's target and its method and makes its controller the hero's,
// End gives him his own back; made at Init, the controller is registered, the hero's, on layer 21 and out
// of the world; without one Begin refuses and leaves the hero's controller alone.
TEST_F(CarryControllerTest, TheLightCarryMakesItsControllerAtInitTakesOverAtBeginAndHandsBackAtEnd) {
    Hero();
    CEntity crate;
    oxPhysControllerPureDyn* box = Box(12.0f, {0, 0.5f, 1.2f, 1}, &crate);
    const uint32_t layer = box->GetCollisionLayer();
    CHandlingMethod method;
    method.overloadedType = 5;
    hero_.activeAction.SetTarget(&crate);
    hero_.activeAction.handling = &method;
    CHeroCarryLightBehavior light;
    light.classDesc = &CHeroCarryLightBehavior::s_ClassDesc;
    light.owner = &hero_;

    TestCarry made;
    made.Activate();
    light.controller = &made;
    light.MakeCarryController();
    EXPECT_EQ(made.previous, &own_);
    EXPECT_EQ(made.ownerEntity, &hero_);
    EXPECT_EQ(made.GetCollisionLayer(), 21u);
    EXPECT_TRUE(made.flags & kPhysRegistered);
    EXPECT_TRUE(made.managerFlags & kPhysStateInactive);
    EXPECT_FALSE(made.IsInWorld(world_));
    light.Term();
    EXPECT_EQ(light.owner, nullptr);
    EXPECT_FALSE(g_PhysicsManager.registry.IsRegistered(made));
    EXPECT_EQ(hero_.body, &own_);
    light.owner = &hero_;

    light.controller = &carry_;
    int32_t start = -1;
    int32_t arguments[2] = {-1, -1};
    light.Begin(nullptr, start, arguments);
    EXPECT_FALSE(light.refused);
    EXPECT_EQ(hero_.body, &carry_);
    EXPECT_EQ(light.CarryLinkedEntity(), &crate);
    EXPECT_EQ(carry_.Carried(), &crate);
    EXPECT_EQ(carry_.carryData, &method);
    EXPECT_EQ(box->GetCollisionLayer(), CCarryPhysController::kCarryLayer);
    EXPECT_TRUE(own_.managerFlags & kPhysStateInactive);
    EXPECT_EQ(light.curLinearSpeed, PureDynMovingParams{}.linVelocityFwd) << "no handler: the defaults";
    light.End(nullptr);
    EXPECT_EQ(hero_.body, &own_);
    EXPECT_EQ(box->GetCollisionLayer(), layer);
    EXPECT_FALSE(own_.managerFlags & kPhysStateInactive);

    light.controller = nullptr;
    light.Begin(nullptr, start, arguments);
    EXPECT_TRUE(light.refused);
    EXPECT_EQ(hero_.body, &own_);
    light.owner = nullptr;
    hero_.activeAction.SetTarget(nullptr);
}

// Without a hand behaviour of the object's class (kind 5's HLHC) Begin takes the stand-in link: hand event 0
// links it, it offers the controller a box of the held body's bounds, drives the body towards the carry bone
// in the step, and on its release flag logs where the body and the hero are; End unlinks it.
TEST_F(CarryControllerTest, WithoutTheHandClassTheStandInLinkHoldsTheBodyAndLetsGoOnItsFlag) {
    Hero();
    CEntity crate;
    crate.name = "Crate";
    oxPhysControllerPureDyn* box = Box(12.0f, {0, 0.5f, 1.2f, 1}, &crate);
    CHandlingMethod method;
    method.overloadedType = 5;
    hero_.activeAction.SetTarget(&crate);
    hero_.activeAction.handling = &method;
    CHeroCarryLightBehavior light;
    light.classDesc = &CHeroCarryLightBehavior::s_ClassDesc;
    light.owner = &hero_;
    light.controller = &carry_;
    int32_t start = -1;
    int32_t arguments[2] = {-1, -1};
    light.Begin(nullptr, start, arguments);
    ASSERT_NE(light.standIn, nullptr);
    EXPECT_EQ(light.handBehavior, static_cast<ICarryHandLink*>(light.standIn));
    EXPECT_TRUE(light.standIn->IsLinked());
    EXPECT_FALSE(light.standIn->PlaceHero(kDt, 0));
    EXPECT_EQ(light.handling, nullptr) << "the hero's data names no handler";
    CPhysicsQuery* query = light.standIn->ContactQuery();
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(carry_.offeredQuery, query);
    kit::Vector4 lo, hi;
    query->GetShape()->GetAabb(kit::Transform::Translation(0, 0, 0), lo, hi);
    EXPECT_NEAR(hi.x - lo.x, 0.5f, 1e-4f);
    EXPECT_NEAR(hi.y - lo.y, 0.5f, 1e-4f);

    // The bone lies at the controller, behind and below the box: it is driven back towards him.
    light.CarryHandStep(0.5f, 0);
    EXPECT_LT(PhysFromKit(BodyOf(box)->GetLinearVelocity(), 0).z, -1.0f);

    sink.texts.clear();
    light.standIn->flags |= CCarryHandStandIn::kReleaseFlag;
    light.standIn->BeforeMainManage();
    EXPECT_EQ(light.standIn->flags & CCarryHandStandIn::kReleaseFlag, 0u);
    bool logged = false;
    for (const std::string& text : sink.texts)
        logged = logged || text.find("Carry link Crate: released at (0.00, 0.50, 1.20), hero at (") == 0;
    EXPECT_TRUE(logged);
    light.End(nullptr);
    EXPECT_FALSE(light.standIn->IsLinked());
    EXPECT_EQ(light.handBehavior, nullptr);
    EXPECT_EQ(carry_.offeredQuery, nullptr);
    light.owner = nullptr;
    hero_.activeAction.SetTarget(nullptr);
}

// A second link starts afresh: an object without a body leaves no query of the first one's bounds. An
// unlinked link samples no stick, with [Debug] LogHandledStick on too.
TEST_F(CarryControllerTest, AStandInLinkLinkedAgainDropsTheFirstQueryAndUnlinkedSamplesNothing) {
    Hero();
    CEntity crate;
    crate.name = "Crate";
    Box(12.0f, {0, 0.5f, 1.2f, 1}, &crate);
    CHandlingMethod method;
    method.overloadedType = 5;
    CHeroCarryLightBehavior light;
    light.classDesc = &CHeroCarryLightBehavior::s_ClassDesc;
    light.owner = &hero_;
    CCarryHandStandIn link;
    ASSERT_TRUE(link.Link(light, MakeClassCode("HLHC"), &crate, &method));
    ASSERT_NE(link.ContactQuery(), nullptr);
    CEntity bodyless;
    bodyless.name = "Bodyless";
    ASSERT_TRUE(link.Link(light, MakeClassCode("HLHC"), &bodyless, &method));
    EXPECT_EQ(link.ContactQuery(), nullptr);
    link.Unlink();

    const bool logged = g_GameConfig.Debug.LogHandledStick;
    g_GameConfig.Debug.LogHandledStick = true;
    sink.texts.clear();
    link.AfterMainManage();
    g_GameConfig.Debug.LogHandledStick = logged;
    EXPECT_EQ(link.lastStickWord, 0u);
    EXPECT_TRUE(sink.texts.empty());
    light.owner = nullptr;
}

}  // namespace
}  // namespace zorva::test::carry_controller
