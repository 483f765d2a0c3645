// The heavy carry's, the body drag's and the rope's controllers in a small kit world (a fixed floor, the
// hero's capsule, dynamic boxes): the heavy carry's box query on the aligned frame and its damping pair, the
// facing filter, the drag's reference sphere and layer, the rope's anchor drive and its fastening, and the
// step callbacks that call the running carry behaviour.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/kit/phys_events.h"
#include "game/hero/actions/handling_methods.h"
#include "game/hero/carry/carry_controller.h"
#include "game/hero/carry/carry_controller_c.h"
#include "game/hero/carry/carry_controller_h.h"
#include "game/hero/carry/carry_controller_r.h"
#include "game/hero/carry/carry_listener.h"
#include "game/hero/carry/carry_rope_link.h"
#include "game/hero/carry/hero_carry.h"
#include "game/hero/entity/hero_entity.h"
#include "game/physics/character/character_services.h"
#include "game/physics/manager/controller_registry.h"
#include "game/physics/manager/physics_manager.h"
#include "tests/game/hero/carry/carry_test_world.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test::carry_controllers_hcr {
namespace {

constexpr float kDt = 1.0f / 60.0f;

// The running carry behaviour as the controllers see it: counts its move steps, may supply an aligned frame.
class StepCounter : public CHeroCarryBehavior {
  public:
    void CarryStep(const oxPhysStepInfo& step, uint32_t k, const Vec4& direction, float magnitude) override {
        (void)step, (void)k, (void)direction, (void)magnitude;
        ++steps;
        if (controller) controller->SetLinearVelocity(wanted);
    }
    bool CarryAlignedFrame(Mat44& out) const override {
        if (!hasFrame) return false;
        out = frame;
        return true;
    }
    bool CarryBoneWorldMatrix(Mat44& out) const override {
        out = bone;
        return true;
    }
    int steps = 0;
    bool hasFrame = false;
    Mat44 frame = kMat44Identity;
    Mat44 bone = kMat44Identity;
    Vec4 wanted{0, 0, 0, 0};
};

class CarryControllersTest : public ObjectModelTest {
  protected:
    void SetUp() override {
        world_ = physics_.Open(-9.8f);
        kit::Shape* shape = kit::CreateBox({50, 0.5f, 50, 0}, 0);
        Fixed(shape, {0, -0.5f, 0, 1});
        shape->RemoveReference();
    }
    void TearDown() override {
        hero_.runningBehavior = nullptr;
        if (carry_) carry_->Detach();
        if (ownCreated_) own_.Detach();
        physics_.Close();
    }
    kit::Body* Fixed(kit::Shape* shape, const Vec4& at) {
        kit::BodyInfo info;
        info.shape = shape;
        info.motionType = kit::kMotionFixed;
        info.transform = kit::Transform::Translation(at.x, at.y, at.z);
        kit::Body* body = kit::Body::Create(info);
        physics_.Keep(body);
        return body;
    }
    // A fixed wall, a box of the half extents at the point.
    kit::Body* Wall(const kit::Vector4& half, const Vec4& at) {
        kit::Shape* shape = kit::CreateBox(half, 0);
        kit::Body* body = Fixed(shape, at);
        shape->RemoveReference();
        return body;
    }
    // A dynamic 0.5-m box of the mass at the point, driven by its own rigid-body controller.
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
    // The hero's own controller (a capsule at the origin, in the world) and the carry controller made from
    // it, waiting out of the world.
    template <class T>
    T& Hero() {
        auto made = std::make_unique<T>();
        T& carry = *made;
        carry_ = std::move(made);
        EXPECT_TRUE(CarryTestWorld::CreateHeroCapsule(own_));
        ownCreated_ = true;
        own_.AddToWorld(world_);
        own_.ownerEntity = &hero_;
        g_PhysicsManager.registry.RegisterObject(own_);
        hero_.Load(nullptr, oxXMBNode::Empty());
        hero_.classDesc = &VoskarEntity::s_ClassDesc;
        hero_.body = &own_;
        carry.Activate();
        EXPECT_TRUE(carry.CreateFromController(own_, CCharacterCreateInfo()));
        g_PhysicsManager.registry.RegisterObject(carry);
        carry.RemoveFromWorld(world_);
        carry.managerFlags |= kPhysStateInactive;
        return carry;
    }
    // The behaviour the hero runs, driving the controller.
    void Run(CCarryPhysController& carry, CEntity* linked) {
        behavior_.controller = &carry;
        behavior_.carried.Assign(linked);
        behavior_.stepEnabled = 1;
        hero_.runningBehavior = &behavior_;
    }
    static oxPhysStepInfo Step() {
        oxPhysStepInfo step;
        step.stepTime = kDt;
        return step;
    }
    static bool Found(const CCarryPhysController& carry, const kit::Body* body) {
        for (int32_t i = 0; i < carry.contactCount; ++i)
            if (carry.contacts[i].owner.rigidBody == body) return true;
        return false;
    }

    kit::World* world_ = nullptr;
    CarryTestWorld physics_;
    VoskarEntity hero_;
    CCharacterPhysController own_;
    bool ownCreated_ = false;
    std::unique_ptr<CCarryPhysController> carry_;
    StepCounter behavior_;
};

// ---- The heavy carry -----------------------------------------------------------------------------------

// TakeOver keeps the carried body's damping and raises it to at least 0.99 / 0.9; HandBack gives back what
// was kept; the behaviour's own raise and restore (ground found or not) move between the same two pairs.
TEST_F(CarryControllersTest, TheHeavyCarryRaisesTheCarriedDampingAndGivesItBack) {
    auto& carry = Hero<CCarryPhysControllerH>();
    struct Case {
        const char* name;
        float linear, angular;
        float raisedLinear, raisedAngular;
    } cases[] = {
        {"both below", 0.2f, 0.05f, 0.99f, 0.9f},
        {"linear above", 0.995f, 0.3f, 0.995f, 0.9f},
        {"angular above", 0.0f, 0.95f, 0.99f, 0.95f},
    };
    CHandlingMethod method;
    method.overloadedType = 9;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CEntity crate;
        oxPhysControllerPureDyn* box = Box(40.0f, {0, 0.25f, 1.2f, 1}, &crate);
        kit::Body* body = box->rootBody;
        body->SetLinearDamping(c.linear);
        body->SetAngularDamping(c.angular);
        carry.SetCarryTarget(&crate, &method);
        carry.TakeOver();
        ASSERT_TRUE(carry.IsActive());
        EXPECT_FLOAT_EQ(body->GetLinearDamping(), c.raisedLinear);
        EXPECT_FLOAT_EQ(body->GetAngularDamping(), c.raisedAngular);
        ASSERT_NE(carry.query.GetShape(), nullptr);
        EXPECT_EQ(carry.query.GetShape()->GetReferenceCount(), 1) << "the query alone holds the box";
        carry.TakeOver();  // a no-op: the raised values are not taken for the body's own
        EXPECT_FLOAT_EQ(carry.savedLinearDamping, c.linear);
        carry.RestoreCarriedDamping();
        EXPECT_FLOAT_EQ(body->GetLinearDamping(), c.linear);
        carry.RaiseCarriedDamping();
        EXPECT_FLOAT_EQ(body->GetAngularDamping(), c.raisedAngular);
        carry.HandBack();
        EXPECT_FALSE(carry.IsActive());
        EXPECT_FLOAT_EQ(body->GetLinearDamping(), c.linear);
        EXPECT_FLOAT_EQ(body->GetAngularDamping(), c.angular);
        EXPECT_EQ(carry.query.GetShape(), nullptr) << "the box goes with the carry";
        carry.RaiseCarriedDamping();
        EXPECT_FLOAT_EQ(body->GetLinearDamping(), c.linear) << "nothing kept: nothing raised";
    }
    // Without a handling method the damping is left alone and no box is made.
    CEntity crate;
    oxPhysControllerPureDyn* box = Box(40.0f, {0, 0.25f, 1.2f, 1}, &crate);
    box->rootBody->SetLinearDamping(0.3f);
    carry.SetCarryTarget(&crate, nullptr);
    carry.TakeOver();
    EXPECT_FLOAT_EQ(box->rootBody->GetLinearDamping(), 0.3f);
    EXPECT_EQ(carry.query.GetShape(), nullptr);
    CCarryContactFilter filter;
    carry.PrepareFilter(filter, nullptr);
    EXPECT_FALSE(carry.CollectContacts(filter, kDt)) << "no box, no contacts";
    carry.HandBack();
    EXPECT_FLOAT_EQ(box->rootBody->GetLinearDamping(), 0.3f);
}

// The box takes the held part's size (0.5 m) and sits on the frame the behaviour supplies: a wall just past
// the carried box is a contact, the carried box itself is not; without the frame the box sits at the
// world's origin and meets only the floor (not a record).
TEST_F(CarryControllersTest, TheHeavyCarrysBoxSitsOnTheAlignedFrame) {
    auto& carry = Hero<CCarryPhysControllerH>();
    CEntity crate;
    Box(40.0f, {0, 0.5f, 1.5f, 1}, &crate);
    kit::Body* wall = Wall({1, 1, 0.1f, 0}, {0, 1, 1.84f, 1});
    CHandlingMethod method;
    carry.SetCarryTarget(&crate, &method);
    Run(carry, &crate);
    carry.TakeOver();
    ASSERT_NE(carry.query.GetShape(), nullptr);
    kit::Vector4 lo, hi;
    carry.query.GetShape()->GetAabb(kit::Transform(), lo, hi);
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR((&hi.x)[axis] - (&lo.x)[axis], 0.5f + 2 * CCarryPhysControllerH::kQueryConvexRadius,
                    0.02f)
            << "the held part's size on axis " << axis;
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR((&carry.queryFrame.r[3].x)[axis], 0.0f, 1e-5f) << "the part's box is centred on it";

    behavior_.hasFrame = true;
    behavior_.frame = Mat44SetTranslation({0, 0.5f, 1.5f, 1});
    CCarryContactFilter filter;
    carry.PrepareFilter(filter, &behavior_);
    ASSERT_TRUE(carry.CollectContacts(filter, kDt));
    EXPECT_TRUE(Found(carry, wall));
    for (int32_t i = 0; i < carry.contactCount; ++i)
        EXPECT_NE(carry.contacts[i].owner.controller, crate.body) << "the carried box is excluded";

    behavior_.hasFrame = false;
    EXPECT_FALSE(carry.CollectContacts(filter, kDt));
    EXPECT_FALSE(Found(carry, wall));
    EXPECT_GT(filter.deepestPenetration, 0.0f) << "the box at the origin reaches into the floor";
    carry.HandBack();
}

// The heavy carry and the drag call the move step only while a carried entity is referenced and the
// behaviour lets them step; the drag solves the move it asks for (no contacts: as asked).
TEST_F(CarryControllersTest, TheHeavyAndDragStepsAskTheBehaviourOnlyWhileItLetsThem) {
    struct Case {
        const char* name;
        bool carried;
        uint8_t enabled;
        int steps;
    } cases[] = {
        {"carrying, enabled", true, 1, 1},
        {"carrying, disabled", true, 0, 0},
        {"nothing carried", false, 1, 0},
    };
    auto& heavy = Hero<CCarryPhysControllerH>();
    CCarryPhysControllerC drag;
    drag.Activate();
    ASSERT_TRUE(drag.CreateFromController(own_, CCharacterCreateInfo()));
    CEntity crate;
    Box(40.0f, {0, 0.25f, 3, 1}, &crate);
    for (CCarryPhysController* carry :
         {static_cast<CCarryPhysController*>(&heavy), static_cast<CCarryPhysController*>(&drag)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            carry->SetCarryTarget(c.carried ? &crate : nullptr, nullptr);
            carry->TakeOver();
            Run(*carry, &crate);
            behavior_.stepEnabled = c.enabled;
            behavior_.steps = 0;
            behavior_.wanted = {0.4f, 0, 1.2f, 0};
            carry->Update(0, Step(), 0);
            EXPECT_EQ(behavior_.steps, c.steps);
            carry->Update(1, Step(), 0);
            EXPECT_EQ(behavior_.steps, c.steps) << "phase 1 is the base's alone";
            if (c.steps && carry == &drag) {
                Vec4 v;
                drag.GetLinearVelocity(v);
                EXPECT_NEAR(v.z, 1.2f, 1e-4f);
            }
            carry->HandBack();
        }
    }
    hero_.runningBehavior = nullptr;
    drag.Detach();
}

// Only obstacles count for the heavy carry: a light movable box is dropped, a fixed wall kept, and with a
// facing plane a hit facing away from it is dropped too.
TEST_F(CarryControllersTest, TheFacingFilterKeepsObstaclesInFrontOfThePlane) {
    auto& carry = Hero<CCarryPhysControllerH>();
    oxPhysControllerPureDyn* light = Box(12.0f, {0, 0.25f, 1, 1});
    kit::Body* wall = Wall({1, 1, 0.1f, 0}, {0, 1, 2, 1});
    auto hit = [](kit::Body* body, oxPhysController* controller, const Vec4& normal) {
        CQueryResult r;
        r.position = {0, 1, 1, 1};
        r.normal = normal;
        r.owner.rigidBody = body;
        r.owner.controller = controller;
        r.value = 0.0f;
        return r;
    };
    struct Case {
        const char* name;
        bool wallHit;
        Vec4 normal;
        bool facing;
        bool heroJudges;  // no controller given: the hero's current one tells obstacles
        int32_t kept;
    } cases[] = {
        {"light box", false, {0, 0, -1, 0}, false, false, 0},
        {"light box, the hero's controller judges", false, {0, 0, -1, 0}, false, true, 0},
        {"wall", true, {0, 0, -1, 0}, false, false, 1},
        {"wall, the hero's controller judges", true, {0, 0, -1, 0}, false, true, 1},
        {"wall facing the plane", true, {0, 0, -1, 0}, true, false, 1},
        {"wall turned from the plane", true, {0, 0, 1, 0}, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCarryContactFilterFacing filter;
        carry.PrepareFilter(filter, nullptr);
        filter.character = c.heroJudges ? nullptr : &own_;
        filter.hasFacing = c.facing ? 1 : 0;
        filter.facing = {0, 0, -1, 0};
        CQueryResult records[4];
        float penetration = 0.0f;
        const CQueryResult r =
            c.wallHit ? hit(wall, nullptr, c.normal) : hit(light->rootBody, light, c.normal);
        EXPECT_EQ(filter.AddContact(r, records, 0, 4, penetration), c.kept);
        EXPECT_EQ(penetration, -1.0f);
    }
}

// ---- The body drag -------------------------------------------------------------------------------------

// The reference sphere: round the held part, 0.8 of its box's half diagonal; spanning both held parts plus
// 0.1 for a body dragged by the feet; set once a step, until the step callback marks it stale; none without
// the sphere or a rigid body.
TEST_F(CarryControllersTest, TheDragsReferenceSphereFollowsTheHeldParts) {
    auto& drag = Hero<CCarryPhysControllerC>();
    EXPECT_EQ(drag.GetCarryLayer(), 3u);
    CEntity body;
    oxPhysControllerPureDyn* ragdoll = Box(30.0f, {1, 0.25f, 2, 1}, &body);
    CHandlingMethod method;
    method.overloadedType = 11;
    drag.SetCarryTarget(&body, &method);
    EXPECT_FALSE(drag.UpdateReference()) << "no sphere yet";
    drag.CreateReferenceSphere();
    ASSERT_NE(drag.referenceSphere, nullptr);
    EXPECT_FLOAT_EQ(drag.referenceSphere->GetConvexRadius(), 0.0f);
    ASSERT_TRUE(drag.UpdateReference());
    const float halfDiagonal = std::sqrt(3.0f * 0.25f * 0.25f);
    EXPECT_NEAR(drag.ReferenceRadius(), 0.8f * halfDiagonal, 0.01f);
    EXPECT_NEAR(drag.referenceSphere->GetConvexRadius(), drag.ReferenceRadius(), 1e-6f);
    EXPECT_NEAR(drag.referencePoint.x, 1.0f, 1e-4f);
    EXPECT_NEAR(drag.referencePoint.z, 2.0f, 1e-4f);
    struct Point {
        Vec4 at;
        bool inside;
    } points[] = {
        {{1, 0.25f, 2, 1}, true},
        {{1 + 0.8f * halfDiagonal - 0.01f, 0.25f, 2, 1}, true},
        {{1, 0.25f, 2 + 0.8f * halfDiagonal + 0.01f, 1}, false},
    };
    for (const Point& p : points)
        EXPECT_EQ(drag.IsInsideReference(p.at), p.inside) << p.at.x << ", " << p.at.z;
    // Its embedded listener, pointed back at it, drops another body's contacts inside the sphere.
    oxPhysControllerPureDyn* other = Box(5.0f, {6, 0.25f, 6, 1});
    drag.listener.PointAt(&drag);
    oxPhysCollisionInfo info;
    info.object = ragdoll->rootBody;
    info.other = other->rootBody;
    for (const Point& p : points) {
        info.position = p.at;
        EXPECT_EQ(drag.listener.AcceptContactPoint(info), !p.inside) << p.at.x << ", " << p.at.z;
    }

    // Set for this step: the body moving does not move it until the step callback marks it stale.
    ragdoll->rootBody->SetPosition({3, 0.25f, 2, 1});
    ASSERT_TRUE(drag.UpdateReference());
    EXPECT_NEAR(drag.referencePoint.x, 1.0f, 1e-4f);
    drag.Update(0, Step(), 0);
    ASSERT_TRUE(drag.UpdateReference());
    EXPECT_NEAR(drag.referencePoint.x, 3.0f, 1e-4f);

    // By the feet: both held parts (here one body) and 0.1 more.
    method.overloadedType = CCarryPhysControllerC::kDraggedByFeet;
    drag.referenceSet = 0;
    ASSERT_TRUE(drag.UpdateReference());
    EXPECT_NEAR(drag.ReferenceRadius(), 0.1f, 1e-5f);
    EXPECT_NEAR(drag.referencePoint.x, 3.0f, 1e-4f) << "their midpoint";
    EXPECT_NEAR(drag.referencePoint.y, 0.25f, 1e-4f);
    EXPECT_NEAR(drag.referencePoint.z, 2.0f, 1e-4f);

    CEntity bare;
    drag.SetCarryTarget(&bare, &method);
    drag.referenceSet = 0;
    EXPECT_FALSE(drag.UpdateReference()) << "no rigid body";
    drag.ReleaseReferenceSphere();
    EXPECT_EQ(drag.referenceSphere, nullptr);
    EXPECT_EQ(drag.query.GetShape(), nullptr) << "the query lets go of the sphere too";
}

// The drag takes over with the carried body on layer 3 and gathers the wall beside the held part, not the
// dragged body itself; without the sphere it gathers nothing.
TEST_F(CarryControllersTest, TheDragGathersRoundTheHeldPartOnLayer3) {
    auto& drag = Hero<CCarryPhysControllerC>();
    CEntity body;
    oxPhysControllerPureDyn* ragdoll = Box(30.0f, {0, 0.3f, 1.5f, 1}, &body);
    const uint32_t layer = ragdoll->GetCollisionLayer();
    kit::Body* wall = Wall({0.1f, 1, 1, 0}, {0.4f, 1, 1.5f, 1});
    CHandlingMethod method;
    method.overloadedType = 11;
    drag.SetCarryTarget(&body, &method);
    drag.TakeOver();
    EXPECT_EQ(ragdoll->GetCollisionLayer(), 3u);
    CCarryContactFilter filter;
    Run(drag, &body);
    drag.PrepareFilter(filter, &behavior_);
    EXPECT_FALSE(drag.CollectContacts(filter, kDt)) << "no sphere";
    drag.CreateReferenceSphere();
    ASSERT_TRUE(drag.CollectContacts(filter, kDt));
    EXPECT_TRUE(Found(drag, wall));
    for (int32_t i = 0; i < drag.contactCount; ++i)
        EXPECT_NE(drag.contacts[i].owner.controller, ragdoll);
    EXPECT_EQ(ragdoll->GetCollisionLayer(), 3u) << "back from layer 1 after the query";
    drag.HandBack();
    EXPECT_EQ(ragdoll->GetCollisionLayer(), layer);
    hero_.runningBehavior = nullptr;
}

// The drag's step gathers with the hero's filter: a wall between the hero and the dragged body, whose
// surface the hero lies behind, faces him and holds him back; the step's other contacts (the dragged body)
// are not his.
TEST_F(CarryControllersTest, TheDragsStepHoldsTheHeroBehindAWallBetweenHimAndTheBody) {
    auto& drag = Hero<CCarryPhysControllerC>();
    CEntity body;
    Box(30.0f, {0, 0.3f, 1.5f, 1}, &body);
    Wall({1, 1, 0.05f, 0}, {0, 1, 1.11f, 1});  // its far face 6 mm into the sphere
    CHandlingMethod method;
    method.overloadedType = 11;
    drag.SetCarryTarget(&body, &method);
    drag.TakeOver();
    Run(drag, &body);
    drag.CreateReferenceSphere();
    behavior_.wanted = {0, 0, 1.2f, 0};
    drag.Update(0, Step(), 0);
    EXPECT_NEAR(drag.requestedVelocity.z, 0.0f, 0.05f) << "held back by the wall he is behind";
    // Away from the wall he walks as asked.
    behavior_.wanted = {0, 0, -1.2f, 0};
    drag.Update(0, Step(), 0);
    EXPECT_NEAR(drag.requestedVelocity.z, -1.2f, 0.05f);
    drag.HandBack();
    hero_.runningBehavior = nullptr;
}

// ---- The rope ------------------------------------------------------------------------------------------

class RecordingRopes : public ICarryRopeLinks {
  public:
    oxPhysController* HeroRopeAnchor(VoskarEntity& hero) override {
        (void)hero;
        return anchor;
    }
    bool AttachToBody(void* link, oxPhysController& to, const Mat44& at, float length) override {
        attached = link;
        attachedTo = &to;
        attachedAt = at;
        attachedLength = length;
        layerAtAttach = to.GetCollisionLayer();
        return accept;
    }
    void Detach(void* link) override { detached = link; }
    Vec4 GetWorldPosition(const void* link) const override { return (void)link, Vec4{0, 0, 0, 1}; }

    oxPhysController* anchor = nullptr;
    bool accept = true;
    void* attached = nullptr;
    oxPhysController* attachedTo = nullptr;
    Mat44 attachedAt = kMat44Identity;
    float attachedLength = 0.0f;
    uint32_t layerAtAttach = 0;
    void* detached = nullptr;
};

// The rope gathers nothing, so the solved move is the wanted one; its step asks the behaviour for the move
// whatever the step byte says, and drives the anchor to the hero's place without the shape's offset.
TEST_F(CarryControllersTest, TheRopeDrivesItsAnchorAfterTheHero) {
    auto& rope = Hero<CCarryPhysControllerR>();
    CEntity end;
    oxPhysControllerPureDyn* endBody = Box(2.0f, {0, 0.25f, 4, 1}, &end);
    rope.SetCarryTarget(&end, nullptr);
    EXPECT_EQ(rope.carriedController, endBody);
    CCarryContactFilter filter;
    rope.PrepareFilter(filter, nullptr);
    Vec4 out;
    EXPECT_FALSE(rope.SolveMove({0, 0, 3, 0}, filter, kDt, out));
    EXPECT_FLOAT_EQ(out.z, 3.0f);
    EXPECT_EQ(rope.contactCount, 0);

    rope.TakeOver();
    Run(rope, &end);
    behavior_.stepEnabled = 0;
    oxPhysControllerPureDyn* anchor = Box(1.0f, {2, 1, 0, 1});
    rope.anchor = anchor;
    rope.SetTransform(Mat44SetTranslation({0, 0.05f, 0, 1}));
    const Mat44 target = rope.AnchorTarget();
    const Vec4 from = PhysFromKit(anchor->rootBody->GetPosition(), 1);
    rope.Update(0, Step(), 0);
    EXPECT_EQ(behavior_.steps, 1) << "no step byte test";
    const Vec4 v = PhysFromKit(anchor->rootBody->GetLinearVelocity(), 0);
    EXPECT_NEAR(v.x, (target.r[3].x - from.x) / kDt, 0.05f);
    EXPECT_NEAR(v.y, (target.r[3].y - from.y) / kDt, 0.05f);
    rope.Update(2, Step(), 0);
    EXPECT_EQ(behavior_.steps, 1) << "only phase 0 asks";
    rope.anchor = nullptr;
    rope.HandBack();
}

// The rope is fastened at the carry bone with the anchor on layer 1, keyframed and in the world; let go,
// the anchor gets its layer back and leaves the world. No service, no anchor, or a refusing
// rope: nothing is held.
TEST_F(CarryControllersTest, TheRopeIsFastenedToTheAnchorAndLetGo) {
    auto& rope = Hero<CCarryPhysControllerR>();
    oxPhysControllerPureDyn* anchor = Box(1.0f, {2, 1, 0, 1});
    anchor->SetCollisionLayer(7);
    anchor->RemoveFromWorld(world_);
    RecordingRopes ropes;
    int link = 0;
    EXPECT_FALSE(rope.AttachRope(&link, 3.0f)) << "no ropes' service";
    EXPECT_EQ(rope.ropeLink, nullptr);
    SetCarryRopeLinks(&ropes);
    EXPECT_FALSE(rope.AttachRope(&link, 3.0f)) << "no anchor";
    EXPECT_EQ(rope.anchor, nullptr);

    ropes.anchor = anchor;
    Run(rope, nullptr);
    behavior_.bone = Mat44SetTranslation({0.3f, 1.2f, 0.4f, 1});
    rope.SetCarryTarget(nullptr, nullptr);
    rope.SetTransform(Mat44SetTranslation({1, 0.05f, 2, 1}));
    Mat44 placed;
    rope.GetTransform(placed);
    ASSERT_TRUE(rope.AttachRope(&link, 3.0f));
    Mat44 anchorAt;
    anchor->GetTransform(anchorAt);
    EXPECT_NEAR(anchorAt.r[3].x, placed.r[3].x, 1e-4f) << "the anchor starts where the hero is";
    EXPECT_NEAR(anchorAt.r[3].z, placed.r[3].z, 1e-4f);
    EXPECT_EQ(rope.ropeLink, &link);
    EXPECT_EQ(rope.anchor, anchor);
    EXPECT_EQ(rope.anchorLayer, 7u);
    EXPECT_EQ(ropes.layerAtAttach, 1u);
    EXPECT_EQ(ropes.attached, &link);
    EXPECT_FLOAT_EQ(ropes.attachedLength, 3.0f);
    EXPECT_FLOAT_EQ(ropes.attachedAt.r[3].z, 0.4f) << "at the carry bone";
    EXPECT_TRUE(anchor->IsInWorld(world_));
    EXPECT_EQ(anchor->GetMotionType(), kPhysMotionKeyframed);
    rope.ReleaseRope();
    EXPECT_EQ(ropes.detached, &link);
    EXPECT_EQ(anchor->GetCollisionLayer(), 7u);
    EXPECT_FALSE(anchor->IsInWorld(world_));
    EXPECT_EQ(rope.anchor, nullptr);
    EXPECT_EQ(rope.ropeLink, nullptr);

    // A second rope lets the first go; the detach lets go of what is held.
    int other = 0;
    ASSERT_TRUE(rope.AttachRope(&link, 3.0f));
    ASSERT_TRUE(rope.AttachRope(&other, 2.0f));
    EXPECT_EQ(ropes.detached, &link);
    EXPECT_EQ(rope.ropeLink, &other);
    rope.Detach();
    EXPECT_EQ(ropes.detached, &other);
    EXPECT_EQ(anchor->GetCollisionLayer(), 7u);
    EXPECT_FALSE(anchor->IsInWorld(world_));

    ropes.accept = false;
    ropes.detached = nullptr;
    EXPECT_FALSE(rope.AttachRope(&link, 3.0f));
    EXPECT_EQ(rope.anchor, nullptr);
    EXPECT_EQ(anchor->GetCollisionLayer(), 7u) << "a refused rope gives the anchor back";
    EXPECT_EQ(ropes.detached, &link);
    SetCarryRopeLinks(nullptr);
    hero_.runningBehavior = nullptr;
}

}  // namespace
}  // namespace zorva::test::carry_controllers_hcr
