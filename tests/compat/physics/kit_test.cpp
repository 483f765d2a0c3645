// The physics kit on small scenes: its step order, contact events, queries, constraints and memory.
#include <BulletCollision/NarrowPhaseCollision/btContinuousConvexCollision.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "compat/physics/kit.h"

namespace kit {
namespace {

constexpr float kStep = 1.0f / 60.0f;

// A world with a fixed ground box whose top is at y = 0, freed with everything in it.
struct Scene {
    explicit Scene(const WorldInfo& worldInfo = WorldInfo{}) {
        world = World::Create(worldInfo);
        Shape* ground = CreateBox({50, 1, 50, 0}, 0);
        BodyInfo info;
        info.shape = ground;
        info.motionType = kMotionFixed;
        info.mass = 0;
        info.transform = Transform::Translation(0, -1, 0);
        floor = Body::Create(info);
        world->AddBody(floor);
        floor->RemoveReference();
        ground->RemoveReference();
    }
    ~Scene() { world->RemoveReference(); }

    Body* AddBox(float x, float y, float z, float half = 0.5f, float mass = 1) {
        Shape* shape = CreateBox({half, half, half, 0}, 0);
        BodyInfo info;
        info.shape = shape;
        info.mass = mass;
        const MassProperties m = ComputeBoxMassProperties({half, half, half, 0}, mass);
        info.inertia = {m.inertia[0].x, m.inertia[1].y, m.inertia[2].z, 0};
        info.transform = Transform::Translation(x, y, z);
        Body* body = Body::Create(info);
        world->AddBody(body);
        body->RemoveReference();
        shape->RemoveReference();
        return body;
    }

    World* world = nullptr;
    Body* floor = nullptr;
};

// Records every event with the step it came in.
struct Recorder : CollisionListener {
    void ContactPointAdded(ContactPointEvent& e) override {
        added.push_back(e);
        if (refuse) e.rejected = true;
        if (onAdded) onAdded(e);
    }
    void ContactPointConfirmed(ContactPointEvent& e) override { confirmed.push_back(e); }
    void ContactPointRemoved(ContactRemovedEvent& e) override { removed.push_back(e); }
    void ContactProcess(ContactProcessEvent&) override { ++processed; }
    std::vector<ContactPointEvent> added, confirmed;
    std::vector<ContactRemovedEvent> removed;
    int processed = 0;
    bool refuse = false;
    std::function<void(ContactPointEvent&)> onAdded;
};

TEST(KitTest, ABoxDroppedTenMetresLandsOnTimeAndThenSleeps) {
    const size_t before = MemoryInUse();
    {
        Scene scene;
        Body* box = scene.AddBox(0, 10.5f, 0);
        Recorder recorder;
        scene.world->AddCollisionListener(&recorder);
        int landedStep = -1;
        for (int step = 1; step <= 600 && landedStep < 0; ++step) {
            scene.world->Step(kStep);
            if (!recorder.added.empty()) landedStep = step;
        }
        const float expected = std::sqrt(2.0f * 10.0f / 9.8f);
        ASSERT_GT(landedStep, 0);
        EXPECT_NEAR(landedStep * kStep, expected, 2 * kStep);
        // It comes to rest on the ground and falls asleep.
        for (int step = 0; step < 600 && box->IsActive(); ++step)
            scene.world->Step(kStep);
        EXPECT_FALSE(box->IsActive());
        EXPECT_NEAR(box->GetPosition().y, 0.5f, 0.05f);
        scene.world->RemoveCollisionListener(&recorder);
    }
    EXPECT_EQ(MemoryInUse(), before);
}

// A contact that this sub-step's integration creates is detected after it in the same sub-step.
// A body given a wider shape outside the world keeps its place and lands on the new shape's bottom.
TEST(KitTest, ANewLocalInertiaKeepsTheMassAndSetsHowATorqueTurnsTheBody) {
    Scene scene;
    Body* body = scene.AddBox(0, 5, 0, 0.5f, 2);
    body->SetInertiaLocal({1, 1000, 5000, 0});
    const Vector4 inertia = body->GetInertiaLocal();
    EXPECT_FLOAT_EQ(inertia.x, 1);
    EXPECT_FLOAT_EQ(inertia.y, 1000);
    EXPECT_FLOAT_EQ(inertia.z, 5000);
    EXPECT_FLOAT_EQ(body->GetMass(), 2);
    Vector4 rows[3];
    body->GetInverseInertiaWorld(rows);
    EXPECT_NEAR(rows[0].x, 1.0f, 1e-6f);
    EXPECT_NEAR(rows[1].y, 1.0f / 1000, 1e-8f);
    EXPECT_NEAR(rows[2].z, 1.0f / 5000, 1e-9f);
    // The same angular impulse about x and about z: the turn differs by the moments' ratio.
    body->ApplyAngularImpulse({1, 0, 1, 0});
    const Vector4 w = body->GetAngularVelocity();
    EXPECT_NEAR(w.x / w.z, 5000.0f, 1.0f);
    // Negative or non-finite moments change nothing.
    body->SetInertiaLocal({-1, 1, 1, 0});
    body->SetInertiaLocal({std::nanf(""), 1, 1, 0});
    EXPECT_FLOAT_EQ(body->GetInertiaLocal().y, 1000);
}

TEST(KitTest, ABodysNewShapeKeepsItsTransform) {
    Scene scene;
    Body* body = scene.AddBox(0, 3, 0);
    Shape* wide = CreateBox({0.5f, 1.0f, 0.5f, 0}, 0);
    body->AddReference();
    scene.world->RemoveBody(body);
    EXPECT_TRUE(body->SetShape(wide, {0, 0.5f, 0, 1}));
    EXPECT_FALSE(body->SetShape(nullptr, {0, 0, 0, 1}));
    wide->RemoveReference();
    EXPECT_EQ(body->GetShape(), wide);
    EXPECT_NEAR(body->GetPosition().y, 3.0f, 1e-5f);
    EXPECT_NEAR(body->GetCenterOfMassWorld().y, 3.5f, 1e-5f);
    scene.world->AddBody(body);
    body->RemoveReference();
    for (int i = 0; i < 240; ++i)
        scene.world->Step(kStep);
    EXPECT_NEAR(body->GetPosition().y, 1.0f, 0.05f);
}

// A body resting on the ground given a taller shape inside the world: its contacts are made again for the
// new shape, which rises to stand on its own bottom.
TEST(KitTest, ABodyGivenANewShapeInsideAWorldMeetsTheGroundWithIt) {
    Scene scene;
    Body* body = scene.AddBox(0, 0.5f, 0);
    for (int i = 0; i < 60; ++i)
        scene.world->Step(kStep);
    EXPECT_NEAR(body->GetPosition().y, 0.5f, 0.05f);
    Shape* tall = CreateBox({0.5f, 1.0f, 0.5f, 0}, 0);
    ASSERT_TRUE(body->SetShape(tall, {0, 0, 0, 1}));
    tall->RemoveReference();
    EXPECT_EQ(body->GetWorld(), scene.world);
    EXPECT_NEAR(body->GetPosition().y, 0.5f, 1e-5f);
    body->Activate();
    for (int i = 0; i < 240; ++i)
        scene.world->Step(kStep);
    EXPECT_NEAR(body->GetPosition().y, 1.0f, 0.05f);
}

TEST(KitTest, AContactMadeByThisStepsIntegrationIsReportedInTheSameStep) {
    Scene scene;
    // 3 m/s down from 1.535 m above the ground: after 30 steps 3.5 cm clear, after 31 steps 1.5 cm in.
    Body* box = scene.AddBox(0, 2.035f, 0);
    box->SetLinearVelocity({0, -3, 0, 0});
    scene.world->SetGravity({0, 0, 0, 0});
    struct Log {
        Body* box;
        float yAfterIntegration = 0;
        int stepOfIntegration = 0;
    } log{box};
    scene.world->SetAfterIntegrationHook(
        [](World&, float, void* context) {
            auto* l = static_cast<Log*>(context);
            l->yAfterIntegration = l->box->GetPosition().y;
            ++l->stepOfIntegration;
        },
        &log);
    Recorder recorder;
    int eventStep = -1;
    float eventY = 0;
    recorder.onAdded = [&](ContactPointEvent&) {
        if (eventStep < 0) {
            eventStep = log.stepOfIntegration;
            eventY = box->GetPosition().y;
        }
    };
    scene.world->AddCollisionListener(&recorder);
    float previousGap = 0;
    for (int step = 1; step <= 60 && eventStep < 0; ++step) {
        previousGap = box->GetPosition().y - 0.5f;
        scene.world->Step(kStep);
        if (eventStep < 0) {
            EXPECT_GT(box->GetPosition().y - 0.5f, 0.0f);
        }
    }
    ASSERT_GT(eventStep, 0);
    // The event saw the box where this step's integration put it, and the step before left it clear of the
    // ground by more than one step's travel: a detection before integration would have found nothing.
    EXPECT_EQ(eventStep, 31);
    EXPECT_FLOAT_EQ(eventY, log.yAfterIntegration);
    EXPECT_LT(eventY - 0.5f, 0.0f);
    EXPECT_GT(previousGap, 0.03f);
    scene.world->RemoveCollisionListener(&recorder);
}

// A force the after-detection hook applies acts in the next step, as one applied between steps does:
// a hook that holds a body up against gravity keeps it where it is, and one applied between steps too.
TEST(KitTest, AForceAppliedAfterDetectionActsInTheNextStep) {
    struct Case {
        const char* name;
        bool inHook;
    };
    for (const Case c : {Case{"in the hook", true}, Case{"between steps", false}}) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.world->SetGravity({0, -10, 0, 0});
        Body* box = scene.AddBox(0, 5, 0, 0.5f, 2);
        const Vector4 lift{0, 20, 0, 0};
        if (c.inHook)
            scene.world->SetAfterCollisionDetectionHook(
                [](World&, float, void* context) {
                    static_cast<Body*>(context)->ApplyForce({0, 20, 0, 0});
                },
                box);
        // The first step runs before any hook has applied the lift: the box falls for one step only.
        box->ApplyForce(lift);
        for (int step = 0; step < 60; ++step) {
            scene.world->Step(kStep);
            if (!c.inHook) box->ApplyForce(lift);
        }
        EXPECT_NEAR(box->GetPosition().y, 5.0f, 1e-3f);
        EXPECT_NEAR(box->GetLinearVelocity().y, 0.0f, 1e-4f);
    }
}

// The same fall in the rigid-body library's own step, which detects before it integrates: the point that
// the kit reports within step 31 appears there only in step 32.
TEST(KitTest, TheLibrarysOwnStepFindsThatContactAStepLater) {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0, 0, 0));
    btBoxShape groundShape(btVector3(50, 1, 50));
    btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
    btRigidBody::btRigidBodyConstructionInfo groundInfo(0, nullptr, &groundShape);
    groundInfo.m_startWorldTransform.setOrigin(btVector3(0, -1, 0));
    btRigidBody ground(groundInfo);
    btRigidBody::btRigidBodyConstructionInfo boxInfo(1, nullptr, &boxShape, btVector3(1, 1, 1));
    boxInfo.m_startWorldTransform.setOrigin(btVector3(0, 2.035f, 0));
    btRigidBody box(boxInfo);
    box.setLinearVelocity(btVector3(0, -3, 0));
    world.addRigidBody(&ground);
    world.addRigidBody(&box);
    int firstStep = -1;
    for (int step = 1; step <= 60 && firstStep < 0; ++step) {
        world.stepSimulation(kStep, 0, kStep);  // exactly one step of kStep
        for (int m = 0; m < dispatcher.getNumManifolds(); ++m) {
            if (dispatcher.getManifoldByIndexInternal(m)->getNumContacts() > 0) firstStep = step;
        }
    }
    EXPECT_EQ(firstStep, 32);
    world.removeRigidBody(&box);
    world.removeRigidBody(&ground);
}

TEST(KitTest, ARayOntoABoxTopHitsAtTheExactFraction) {
    Scene scene;
    Body* box = scene.AddBox(0, 0.5f, 0);  // top at y = 1
    box->SetMotionType(kMotionFixed);
    RayInput ray;
    ray.from = {0, 10, 0, 1};
    ray.to = {0, 0, 0, 1};
    ClosestRayCollector closest;
    scene.world->CastRay(ray, closest);
    ASSERT_TRUE(closest.HasHit());
    EXPECT_EQ(closest.hit.object, box);
    EXPECT_NEAR(closest.hit.fraction, 0.9f, 1e-5f);
    EXPECT_NEAR(closest.hit.normal.x, 0, 1e-5f);
    EXPECT_NEAR(closest.hit.normal.y, 1, 1e-5f);
    EXPECT_NEAR(closest.hit.normal.z, 0, 1e-5f);

    AllRayCollector all;
    ray.to = {0, -5, 0, 1};
    scene.world->CastRay(ray, all);
    all.SortByFraction();
    ASSERT_EQ(all.hits.size(), 2u);  // the box, then the ground through it
    EXPECT_EQ(all.hits[0].object, box);
    EXPECT_EQ(all.hits[1].object, scene.floor);
}

// Rays and sweeps whose points are not numbers, infinite, or so far out that the lengths between them
// overflow find nothing and are counted; a ray within reach still hits.
TEST(KitTest, NonFiniteOrOutOfReachQueriesAreRefusedAndCounted) {
    Scene scene;
    Body* box = scene.AddBox(0, 0.5f, 0);
    box->SetMotionType(kMotionFixed);
    const float nan = std::nanf(""), inf = INFINITY;
    const Vector4 bad[] = {{nan, 10, 0, 1}, {0, inf, 0, 1}, {0, -3e38f, 0, 1}, {2e18f, 1, 0, 1}};
    uint64_t refused = scene.world->RefusedQueries();
    for (const Vector4& point : bad) {
        RayInput ray;
        ray.from = {0, 10, 0, 1};
        ray.to = point;
        ClosestRayCollector closest;
        scene.world->CastRay(ray, closest);
        EXPECT_FALSE(closest.HasHit()) << point.x << " " << point.y;
        EXPECT_EQ(scene.world->RefusedQueries(), ++refused);

        Shape* sphere = CreateSphere(0.5f);
        ClosestCdPointCollector cast;
        scene.world->LinearCast(*sphere, Transform::Translation(0, 10, 0), point, 0, nullptr, cast);
        EXPECT_EQ(cast.point.object, nullptr);
        EXPECT_EQ(scene.world->RefusedQueries(), ++refused);
        Transform at = Transform::Translation(point.x, point.y, point.z);
        AllCdPointCollector points;
        scene.world->GetClosestPoints(*sphere, at, 0, 0.1f, points);
        EXPECT_TRUE(points.points.empty());
        std::vector<Phantom*> phantoms;
        scene.world->GetOverlappingPhantoms(*sphere, at, phantoms);
        EXPECT_EQ(scene.world->RefusedQueries(), refused += 2);
        sphere->RemoveReference();
    }
    RayInput ray;
    ray.from = {0, 10, 0, 1};
    ray.to = {0, -100, 0, 1};
    ClosestRayCollector closest;
    scene.world->CastRay(ray, closest);
    EXPECT_TRUE(closest.HasHit());
    EXPECT_EQ(scene.world->RefusedQueries(), refused);
}

TEST(KitTest, RefusingEveryAddedPointDropsABoxThroughTheFloor) {
    Scene scene;
    Body* box = scene.AddBox(0, 1, 0);
    Recorder recorder;
    recorder.refuse = true;
    box->AddCollisionListener(&recorder);
    for (int step = 0; step < 120; ++step)
        scene.world->Step(kStep);
    EXPECT_FALSE(recorder.added.empty());
    EXPECT_TRUE(recorder.confirmed.empty());
    EXPECT_TRUE(recorder.removed.empty());  // a refused point was never there
    EXPECT_LT(box->GetPosition().y, -2.0f);
}

TEST(KitTest, ContactEventsComeOnceEachWorldFirstWithIdsAndTheirRemoval) {
    Scene scene;
    Body* box = scene.AddBox(0, 0.52f, 0);
    Recorder world, own;
    std::vector<const void*> order;
    world.onAdded = [&](ContactPointEvent& e) { order.push_back(e.callbackBody); };
    own.onAdded = [&](ContactPointEvent& e) { order.push_back(e.callbackBody); };
    scene.world->AddCollisionListener(&world);
    box->AddCollisionListener(&own);
    for (int step = 0; step < 30; ++step)
        scene.world->Step(kStep);
    ASSERT_FALSE(world.added.empty());
    EXPECT_EQ(order.front(), nullptr);  // the world's listener first, then the box's
    EXPECT_EQ(order[1], box);
    EXPECT_EQ(world.added.size(), world.confirmed.size());
    std::vector<uint16_t> ids;
    for (const ContactPointEvent& e : world.added) {
        EXPECT_NE(e.contactId, kNoContactId);
        ids.push_back(e.contactId);
        // position + normal x distance is the point on the other body
        const Body* other = e.bodyA == box ? e.bodyB : e.bodyA;
        EXPECT_TRUE(other == scene.floor);
        EXPECT_EQ(e.properties->friction, 64);  // 0.5 x 0.5 in 8.8
    }
    const size_t points = world.confirmed.size();
    box->SetPosition({0, 5, 0, 1});  // lifted off: its points go
    for (int step = 0; step < 3; ++step)
        scene.world->Step(kStep);
    EXPECT_EQ(world.removed.size(), points);
    for (const ContactRemovedEvent& e : world.removed) {
        EXPECT_NE(std::find(ids.begin(), ids.end(), e.contactId), ids.end());
    }
    scene.world->RemoveCollisionListener(&world);
    box->RemoveCollisionListener(&own);
}

// A listener may take a body out of the world in the middle of the step's events, even when the world
// held its last reference: the rest of the events still read it safely, and it is released afterwards.
TEST(KitTest, ABodyRemovedByAListenerDuringTheEventsOutlivesThem) {
    Scene scene;
    Shape* cube = CreateBox({0.5f, 0.5f, 0.5f, 0}, 0);
    BodyInfo info;
    info.shape = cube;
    info.transform = Transform::Translation(0, 0.52f, 0);
    Body* box = Body::Create(info);
    scene.world->AddBody(box);
    box->RemoveReference();  // the world holds the box's last reference
    struct Remover : CollisionListener {
        void ContactPointAdded(ContactPointEvent&) override {}
        void ContactPointConfirmed(ContactPointEvent&) override {}
        void ContactPointRemoved(ContactRemovedEvent&) override { ++removed; }
        void ContactProcess(ContactProcessEvent& e) override {
            Body* body = e.bodyA == floor ? e.bodyB : e.bodyA;
            if (body->GetWorld()) body->GetWorld()->RemoveBody(body);
        }
        Body* floor = nullptr;
        int removed = 0;
    } remover;
    remover.floor = scene.floor;
    scene.world->AddCollisionListener(&remover);
    box->AddCollisionListener(&remover);  // the box's own listeners come after the removal
    EXPECT_EQ(cube->GetReferenceCount(), 2);
    for (int step = 0; step < 10 && scene.world->GetBodies().size() > 1; ++step)
        scene.world->Step(kStep);
    ASSERT_EQ(scene.world->GetBodies().size(), 1u);
    EXPECT_GT(remover.removed, 0);
    EXPECT_EQ(cube->GetReferenceCount(), 1);  // the box has gone once the events were over
    scene.world->Step(kStep);
    scene.world->RemoveCollisionListener(&remover);
    cube->RemoveReference();
}

TEST(KitTest, ABreakableBallJointHoldsTenKilogramsAtOneTwentyAndBreaksAtEighty) {
    for (float threshold : {120.0f, 80.0f}) {
        Scene scene;
        Body* weight = scene.AddBox(0, 5, 0, 0.2f, 10);
        Constraint* joint =
            Constraint::CreateBallAndSocket(weight, scene.world->GetFixedBody(), {0, 5.5f, 0, 1});
        joint->MakeBreakable(threshold, true, 7);
        struct Breaks : BreakListener {
            void ConstraintBroken(const BreakEvent& e) override { events.push_back(e); }
            std::vector<BreakEvent> events;
        } breaks;
        scene.world->AddBreakListener(&breaks);
        scene.world->AddConstraint(joint);
        for (int step = 0; step < 120; ++step)
            scene.world->Step(kStep);
        SCOPED_TRACE(threshold);
        if (threshold > 100) {
            EXPECT_FALSE(joint->IsBroken());
            EXPECT_TRUE(breaks.events.empty());
            EXPECT_NEAR(weight->GetPosition().y, 5, 0.05f);
        } else {
            EXPECT_TRUE(joint->IsBroken());
            ASSERT_EQ(breaks.events.size(), 1u);
            EXPECT_EQ(breaks.events[0].constraint, joint);
            EXPECT_EQ(breaks.events[0].systemIndex, 7u);
            ASSERT_EQ(scene.world->GetBrokenConstraints().size(), 1u);
            EXPECT_LT(weight->GetPosition().y, 4);
        }
        scene.world->RemoveBreakListener(&breaks);
        joint->RemoveReference();
    }
}

// A constraint's own break listener may take it out of the world (and with it the last reference): the
// world's listeners still hear of it with a constraint that exists.
TEST(KitTest, AConstraintRemovedByItsOwnBreakListenerReachesTheWorldsListeners) {
    Scene scene;
    Body* weight = scene.AddBox(0, 5, 0, 0.2f, 10);
    Constraint* joint = Constraint::CreateBallAndSocket(weight, scene.world->GetFixedBody(), {0, 5.5f, 0, 1});
    joint->MakeBreakable(80, true, 7);
    struct Remove : BreakListener {
        void ConstraintBroken(const BreakEvent& e) override {
            e.constraint->GetWorld()->RemoveConstraint(e.constraint);
        }
    } remove;
    struct Read : BreakListener {
        void ConstraintBroken(const BreakEvent& e) override {
            indices.push_back(e.constraint->GetSystemIndex());
        }
        std::vector<uint32_t> indices;
    } read;
    joint->SetBreakListener(&remove);
    scene.world->AddBreakListener(&read);
    scene.world->AddConstraint(joint);
    joint->RemoveReference();
    for (int step = 0; step < 120 && read.indices.empty(); ++step)
        scene.world->Step(kStep);
    ASSERT_EQ(read.indices.size(), 1u);
    EXPECT_EQ(read.indices[0], 7u);
    EXPECT_TRUE(scene.world->GetBrokenConstraints().empty());
    scene.world->RemoveBreakListener(&read);
}

// A body taken out of the world takes its joints out of the solver, still listed (a joint left on a body
// the world no longer holds once crashed the island search), and brings them back when it returns.
TEST(KitTest, ABodyRemovedFromTheWorldParksItsJointsUntilItComesBack) {
    Scene scene;
    scene.world->SetGravity({0, -9.8f, 0, 0});
    Body* hook = scene.AddBox(0, 6, 0, 0.1f, 1);
    Body* weight = scene.AddBox(0, 5, 0, 0.2f, 10);
    Constraint* hang = Constraint::CreateBallAndSocket(hook, scene.world->GetFixedBody(), {0, 6, 0, 1});
    Constraint* link = Constraint::CreateBallAndSocket(weight, hook, {0, 5.5f, 0, 1});
    scene.world->AddConstraint(hang);
    scene.world->AddConstraint(link);
    for (int step = 0; step < 30; ++step)
        scene.world->Step(kStep);
    EXPECT_NEAR(weight->GetPosition().y, 5, 0.05f);

    hook->AddReference();
    scene.world->RemoveBody(hook);
    for (int step = 0; step < 30; ++step)
        scene.world->Step(kStep);
    EXPECT_LT(weight->GetPosition().y, 4.5f);  // nothing holds it now
    EXPECT_EQ(link->GetWorld(), scene.world);  // still listed: the owner removes it when it wants
    EXPECT_EQ(hang->GetWorld(), scene.world);

    // Back where it hung, the hook holds the weight again.
    hook->SetPosition({0, 6, 0, 1});
    weight->SetPosition({0, 5, 0, 1});
    weight->SetLinearVelocity({0, 0, 0, 0});
    scene.world->AddBody(hook);
    hook->RemoveReference();
    for (int step = 0; step < 60; ++step)
        scene.world->Step(kStep);
    EXPECT_NEAR(weight->GetPosition().y, 5, 0.05f);
    EXPECT_NEAR(hook->GetPosition().y, 6, 0.05f);

    // A joint added while one of its bodies is away waits the same way.
    scene.world->RemoveConstraint(link);
    scene.world->RemoveBody(weight);
    scene.world->AddConstraint(link);
    for (int step = 0; step < 30; ++step)
        scene.world->Step(kStep);
    EXPECT_NEAR(hook->GetPosition().y, 6, 0.05f);
    link->RemoveReference();
    hang->RemoveReference();
}

TEST(KitTest, AStiffSpringKeepsItsLength) {
    Scene scene;
    scene.world->SetGravity({0, -9.8f, 0, 0});
    Body* bob = scene.AddBox(2, 5, 0, 0.1f, 1);
    Constraint* spring = Constraint::CreateStiffSpring(nullptr, bob, {0, 5, 0, 1}, {2, 5, 0, 1});
    scene.world->AddConstraint(spring);
    float lowest = 5;
    for (int step = 0; step < 90; ++step) {
        scene.world->Step(kStep);
        const Vector4 p = bob->GetPosition();
        EXPECT_NEAR(std::hypot(p.x, p.y - 5, p.z), 2.0f, 0.05f);
        lowest = std::min(lowest, p.y);
    }
    EXPECT_LT(lowest, 3.2f);  // it swung down through the bottom
    spring->RemoveReference();
}

bool SameTransform(const Transform& a, const Transform& b, float tolerance) {
    for (int r = 0; r < 4; ++r)
        if (std::fabs(a.rows[r].x - b.rows[r].x) > tolerance ||
            std::fabs(a.rows[r].y - b.rows[r].y) > tolerance ||
            std::fabs(a.rows[r].z - b.rows[r].z) > tolerance)
            return false;
    return true;
}

// A joint moved onto other bodies keeps its frames where they were in the world, whatever the new bodies'
// centres of mass: each kind, from A and B at x = 0 and 1 onto a body whose centre of mass lies elsewhere
// (the rebuilt A) and the world's fixed body.
TEST(KitTest, AJointRebindKeepsItsWorldFramesOnBodiesWithOtherCentres) {
    struct Case {
        const char* what;
        std::function<Constraint*(Body*, Body*)> make;
    };
    const Vector4 pivot{0.5f, 5, 0, 1};
    const Vector4 axis{0, 0, 1, 0};
    const Case cases[] = {
        {"ball", [&](Body* a, Body* b) { return Constraint::CreateBallAndSocket(a, b, pivot); }},
        {"spring",
         [&](Body* a, Body* b) {
             return Constraint::CreateStiffSpring(a, b, {0.2f, 5, 0, 1}, pivot);
         }},
        {"fixed",
         [&](Body* a, Body* b) { return Constraint::CreateFixed(a, b, Transform::Translation(0.5f, 5, 0)); }},
        {"generic",
         [&](Body* a, Body* b) {
             GenericConstraintInfo info;
             info.frame = Transform::Translation(0.5f, 5, 0);
             info.min[5] = -0.5f;
             info.max[5] = 0.5f;
             return Constraint::CreateGeneric(a, b, info);
         }},
        {"hinge",
         [&](Body* a, Body* b) { return Constraint::CreateLimitedHinge(a, b, pivot, axis, -0.3f, 0.3f, 0); }},
        {"prismatic",
         [&](Body* a, Body* b) {
             return Constraint::CreatePrismatic(a, b, pivot, {1, 0, 0, 0}, 0, 0.2f, 0);
         }},
        {"ragdoll",
         [&](Body* a, Body* b) {
             RagdollConstraintInfo info;
             info.pivot = pivot;
             info.coneAngle = 0.4f;
             info.twistMin = -0.2f;
             info.twistMax = 0.2f;
             return Constraint::CreateRagdoll(a, b, info);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        Body* a = scene.AddBox(0, 5, 0, 0.5f, 2);
        Body* b = scene.AddBox(1, 5, 0, 0.5f, 2);
        Constraint* joint = c.make(a, b);
        ASSERT_NE(joint, nullptr);
        joint->MakeBreakable(1000, false, 3);
        scene.world->AddConstraint(joint);
        Transform before[2], after[2];
        ASSERT_TRUE(joint->GetWorldFrames(before[0], before[1]));
        // A rebuilt as a body twice the size whose centre of mass lies 0.7 m off its origin: without a rebind
        // the joint's frames on A would move with the centre.
        Shape* bigger = CreateBox({1, 0.5f, 0.5f, 0}, 0);
        a->SetShape(bigger, {0.7f, 0, 0, 1});
        bigger->RemoveReference();
        ASSERT_TRUE(joint->GetWorldFrames(after[0], after[1]));
        EXPECT_FALSE(SameTransform(before[0], after[0], 0.1f));
        ASSERT_TRUE(joint->Rebind(a, b, before[0], before[1]));
        ASSERT_TRUE(joint->GetWorldFrames(after[0], after[1]));
        EXPECT_TRUE(SameTransform(before[0], after[0], 1e-5f));
        EXPECT_TRUE(SameTransform(before[1], after[1], 1e-5f));
        EXPECT_TRUE(joint->IsBreakable());
        EXPECT_FLOAT_EQ(joint->GetBreakThreshold(), 1000.0f);
        EXPECT_EQ(joint->GetWorld(), scene.world);
        // Onto the world's fixed body in place of A: B hangs where it is.
        ASSERT_TRUE(joint->Rebind(nullptr, b, before[0], before[1]));
        EXPECT_EQ(joint->GetBodyA(), nullptr);
        EXPECT_EQ(joint->GetBodyB(), b);
        scene.world->RemoveBody(a);
        for (int step = 0; step < 60; ++step)
            scene.world->Step(kStep);
        // The world's side stays where A's was; B's follows it (a spring at its length, a slider within its
        // travel).
        Transform now[2];
        ASSERT_TRUE(joint->GetWorldFrames(now[0], now[1]));
        EXPECT_TRUE(SameTransform(now[0], before[0], 1e-4f));
        const Vector4 p = now[0].rows[3], q = now[1].rows[3];
        const float apart = std::hypot(p.x - q.x, p.y - q.y, p.z - q.z);
        const std::string what = c.what;
        EXPECT_NEAR(apart, what == "spring" ? 0.3f : 0.0f, what == "prismatic" ? 0.25f : 0.03f);
        EXPECT_LT(b->GetPosition().y, what == "fixed" || what == "prismatic" ? 6.0f : 5.0f);
        EXPECT_GT(b->GetPosition().y, 3.5f);  // held, not fallen
        // The broken state stays with the joint.
        joint->SetBroken(true);
        ASSERT_TRUE(joint->Rebind(nullptr, b, before[0], before[1]));
        EXPECT_TRUE(joint->IsBroken());
        scene.world->RemoveConstraint(joint);
        EXPECT_FALSE(joint->Rebind(nullptr, nullptr, before[0], before[1]));
        joint->RemoveReference();
    }
}

TEST(KitTest, PropertiesSetEditAndGet) {
    Shape* sphere = CreateSphere(1);
    BodyInfo info;
    info.shape = sphere;
    Body* body = Body::Create(info);
    EXPECT_EQ(body->GetProperty(0x0FFFFFFE), 0u);
    EXPECT_FALSE(body->EditProperty(0x0FFFFFFE, 5));
    EXPECT_FALSE(body->HasProperty(0x0FFFFFFE));
    body->SetProperty(0x0FFFFFFE, 0x123456789ull);
    EXPECT_EQ(body->GetProperty(0x0FFFFFFE), 0x123456789ull);
    EXPECT_TRUE(body->EditProperty(0x0FFFFFFE, 9));
    body->SetProperty(0x0FFFFFED, 0xFFFF);
    EXPECT_EQ(body->GetProperty(0x0FFFFFFE), 9u);
    EXPECT_EQ(body->GetProperty(0x0FFFFFED), 0xFFFFu);
    EXPECT_EQ(sphere->GetReferenceCount(), 2);
    body->RemoveReference();
    EXPECT_EQ(sphere->GetReferenceCount(), 1);
    sphere->RemoveReference();
}

TEST(KitTest, MassPropertiesAreExact) {
    const MassProperties s = ComputeSphereMassProperties(2, 5);
    EXPECT_FLOAT_EQ(s.inertia[0].x, 0.4f * 5 * 4);
    EXPECT_FLOAT_EQ(s.volume, 4.0f / 3.0f * float(M_PI) * 8);
    const MassProperties b = ComputeBoxMassProperties({1, 2, 3, 0}, 6);
    EXPECT_FLOAT_EQ(b.inertia[0].x, 2 * (4 + 9));
    EXPECT_FLOAT_EQ(b.inertia[1].y, 2 * (1 + 9));
    EXPECT_FLOAT_EQ(b.inertia[2].z, 2 * (1 + 4));
    // A capsule with no length is a sphere.
    const MassProperties c0 = ComputeCapsuleMassProperties({0, 1, 0, 0}, {0, 1, 0, 0}, 2, 5);
    EXPECT_NEAR(c0.inertia[0].x, s.inertia[0].x, 1e-4f);
    EXPECT_FLOAT_EQ(c0.centerOfMass.y, 1);
    // Along its axis a capsule turns more easily than across it.
    const MassProperties c = ComputeCapsuleMassProperties({0, 0, 0, 0}, {0, 2, 0, 0}, 0.5f, 3);
    EXPECT_LT(c.inertia[1].y, c.inertia[0].x);
    EXPECT_FLOAT_EQ(c.inertia[0].x, c.inertia[2].z);
    EXPECT_NEAR(c.inertia[0].y, 0, 1e-6f);
}

TEST(KitTest, FactoriesRefuseBadInput) {
    EXPECT_EQ(CreateSphere(-1), nullptr);
    EXPECT_EQ(CreateSphere(std::nanf("")), nullptr);
    EXPECT_EQ(CreateBox({1, -1, 1, 0}, 0), nullptr);
    EXPECT_EQ(CreateList(nullptr, nullptr, 0), nullptr);
    const uint32_t bad[] = {0, 1, 7};
    const Vector4 v[] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
    EXPECT_EQ(CreateMesh(v, 3, bad, 1), nullptr);
    Shape* mesh = CreateMesh(v, 3, bad, 0);
    EXPECT_EQ(mesh, nullptr);
    // A triangle count whose index count overflows is refused before any index is read.
    EXPECT_EQ(CreateMesh(v, 3, bad, 0x7FFFFFFF), nullptr);
    BodyInfo info;
    EXPECT_EQ(Body::Create(info), nullptr);  // no shape
    info.shape = CreateSphere(1);
    info.mass = 0;
    EXPECT_EQ(Body::Create(info), nullptr);  // dynamic without mass
    info.shape->RemoveReference();
}

// A filter keeping bodies with equal filter words apart, and the re-filtering of one body.
struct EqualWordsApart : CollisionFilter {
    bool IsCollisionEnabled(const WorldObject& a, const WorldObject& b) const override {
        return a.GetFilterInfo() != b.GetFilterInfo();
    }
    bool IsCollisionEnabled(const WorldObject&, const Shape& list, uint32_t key,
                            const WorldObject&) const override {
        return list.GetChildFilterInfo(static_cast<int>(key)) != 99;
    }
    bool IsRayEnabled(uint32_t, const Shape& list, uint32_t key) const override {
        return list.GetChildFilterInfo(static_cast<int>(key)) != 99;
    }
    bool IsRayEnabled(uint32_t ray, const WorldObject& o) const override { return ray != o.GetFilterInfo(); }
};

TEST(KitTest, TheFilterKeepsPairsApartAndARefilterLetsThemMeet) {
    Scene scene;
    EqualWordsApart filter;
    scene.world->SetCollisionFilter(&filter);
    Body* box = scene.AddBox(0, 1, 0);
    for (int step = 0; step < 60; ++step)
        scene.world->Step(kStep);
    EXPECT_LT(box->GetPosition().y, -1.0f);  // both words 0: it fell through
    box->SetPosition({0, 0.5f, 0, 1});
    box->SetLinearVelocity({0, 0, 0, 0});
    box->SetFilterInfo(1);
    scene.world->UpdateCollisionFilter(box, FilterUpdateMode::kFull);
    for (int step = 0; step < 60; ++step)
        scene.world->Step(kStep);
    EXPECT_NEAR(box->GetPosition().y, 0.5f, 0.05f);
    // Rays ask the filter too.
    RayInput ray;
    ray.from = {0, 10, 0, 1};
    ray.to = {0, -10, 0, 1};
    ray.filterInfo = 1;
    ClosestRayCollector closest;
    scene.world->CastRay(ray, closest);
    ASSERT_TRUE(closest.HasHit());
    EXPECT_EQ(closest.hit.object, scene.floor);
    scene.world->SetCollisionFilter(nullptr);
}

TEST(KitTest, ListChildrenAreFilteredByTheirOwnWords) {
    Scene scene;
    EqualWordsApart filter;
    scene.world->SetCollisionFilter(&filter);
    Shape* left = CreateBox({0.5f, 0.5f, 0.5f, 0}, 0);
    Shape* moved = CreateTransformShape(left, Transform::Translation(3, 0, 0));
    Shape* children[] = {left, moved};
    const uint32_t words[] = {99, kUseOwnerFilterInfo};
    Shape* list = CreateList(children, words, 2);
    EXPECT_EQ(list->GetChildFilterInfo(0), 99u);
    BodyInfo info;
    info.shape = list;
    info.transform = Transform::Translation(0, 3, 0);
    info.filterInfo = 1;
    Body* body = Body::Create(info);
    scene.world->AddBody(body);
    RayInput ray;
    ray.from = {0, 10, 0, 1};
    ray.to = {0, 0, 0, 1};
    ray.filterInfo = 5;
    ray.to = {0, -10, 0, 1};
    ClosestRayCollector hit;
    scene.world->CastRay(ray, hit);
    EXPECT_EQ(hit.hit.object, scene.floor);  // child 0 refuses rays
    ray.from = {3, 10, 0, 1};
    ray.to = {3, -10, 0, 1};
    ClosestRayCollector other;
    scene.world->CastRay(ray, other);
    EXPECT_EQ(other.hit.object, body);
    EXPECT_EQ(other.hit.shapeKey, 1u);
    scene.world->SetCollisionFilter(nullptr);
    body->RemoveReference();
    list->RemoveReference();
    moved->RemoveReference();
    left->RemoveReference();
}

// Answers one choice for every pair and counts the questions.
struct FixedConvexListChoice : ConvexListFilter {
    explicit FixedConvexListChoice(ConvexListCollisionType t) : type(t) {}
    ConvexListCollisionType GetConvexListCollisionType(const WorldObject& a,
                                                       const WorldObject& b) const override {
        asked.push_back({&a, &b});
        return type;
    }
    ConvexListCollisionType type;
    mutable std::vector<std::pair<const WorldObject*, const WorldObject*>> asked;
};

// A fixed convex list of two 1 m boxes with a 2 m gap between them (x from -1 to 1), and a ball of radius
// 0.3 dropped into the gap from 2 m: taken whole, the list's hull spans the gap and holds the ball on its
// top (y 0.5); taken child by child, the ball falls through.
TEST(KitTest, TheConvexListFilterChoosesWhetherAListMeetsABallWholeOrChildByChild) {
    FixedConvexListChoice normal(ConvexListCollisionType::kTreatAsNormal);
    FixedConvexListChoice list(ConvexListCollisionType::kTreatAsList);
    struct Case {
        const char* name;
        FixedConvexListChoice* filter;
        bool held;
    } cases[] = {
        {"no filter", nullptr, false}, {"as a list", &list, false}, {"as one convex", &normal, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = MemoryInUse();
        {
            WorldInfo worldInfo;
            worldInfo.convexListFilter = c.filter;
            World* world = World::Create(worldInfo);
            Shape* box = CreateBox({0.5f, 0.5f, 0.5f, 0}, 0.02f);
            Shape* left = CreateConvexTransformShape(box, Transform::Translation(-1.5f, 0, 0));
            Shape* right = CreateConvexTransformShape(box, Transform::Translation(1.5f, 0, 0));
            Shape* children[] = {left, right};
            Shape* shape = CreateConvexList(children, nullptr, 2);
            ASSERT_NE(shape, nullptr);
            BodyInfo fixed;
            fixed.shape = shape;
            fixed.motionType = kMotionFixed;
            fixed.mass = 0;
            Body* ledge = Body::Create(fixed);
            world->AddBody(ledge);
            Shape* sphere = CreateSphere(0.3f);
            BodyInfo info;
            info.shape = sphere;
            info.mass = 1;
            const MassProperties m = ComputeSphereMassProperties(0.3f, 1);
            info.inertia = {m.inertia[0].x, m.inertia[1].y, m.inertia[2].z, 0};
            info.transform = Transform::Translation(0, 2, 0);
            Body* ball = Body::Create(info);
            world->AddBody(ball);
            Recorder recorder;
            world->AddCollisionListener(&recorder);
            for (int step = 0; step < 120; ++step)
                world->Step(kStep);
            if (c.held) {
                EXPECT_NEAR(ball->GetPosition().y, 0.5f + 0.02f + 0.3f, 0.05f);
                ASSERT_FALSE(recorder.added.empty());
                EXPECT_TRUE((recorder.added[0].bodyA == ball && recorder.added[0].bodyB == ledge) ||
                            (recorder.added[0].bodyA == ledge && recorder.added[0].bodyB == ball));
            } else {
                EXPECT_LT(ball->GetPosition().y, -2.0f);
                EXPECT_TRUE(recorder.added.empty());
            }
            if (c.filter) {
                // Asked once, when the pair's agent was made, about the two bodies.
                ASSERT_EQ(c.filter->asked.size(), 1u);
                const auto& q = c.filter->asked[0];
                EXPECT_TRUE((q.first == ball && q.second == ledge) || (q.first == ledge && q.second == ball));
                c.filter->asked.clear();
            }
            world->RemoveCollisionListener(&recorder);
            world->RemoveReference();
            ball->RemoveReference();
            ledge->RemoveReference();
            sphere->RemoveReference();
            shape->RemoveReference();
            right->RemoveReference();
            left->RemoveReference();
            box->RemoveReference();
        }
        EXPECT_EQ(MemoryInUse(), before);
    }
}

// Lists nested in lists double their boxes at every level (here 4096 boxes, 12 levels): such a list gets
// no hull and meets a ball child by child, in no more time than its children take.
TEST(KitTest, AConvexListNestedTooDeeplyMeetsOthersChildByChild) {
    FixedConvexListChoice normal(ConvexListCollisionType::kTreatAsNormal);
    WorldInfo worldInfo;
    worldInfo.convexListFilter = &normal;
    Scene scene(worldInfo);
    Shape* level = CreateBox({0.01f, 0.5f, 0.5f, 0}, 0);
    for (int depth = 0; depth < 12; ++depth) {
        // The copy sits 2^depth x 0.04 m to the right: the boxes tile the x axis with small gaps.
        Shape* moved =
            CreateConvexTransformShape(level, Transform::Translation(0.04f * float(1 << depth), 0, 0));
        Shape* children[] = {level, moved};
        Shape* list = CreateConvexList(children, nullptr, 2);
        ASSERT_NE(list, nullptr);
        moved->RemoveReference();
        level->RemoveReference();
        level = list;
    }
    BodyInfo fixed;
    fixed.shape = level;
    fixed.motionType = kMotionFixed;
    fixed.mass = 0;
    fixed.transform = Transform::Translation(-80, 3, 0);
    Body* wall = Body::Create(fixed);
    scene.world->AddBody(wall);
    Body* box = scene.AddBox(0.02f, 5, 0, 0.2f);
    for (int step = 0; step < 120; ++step)
        scene.world->Step(kStep);
    EXPECT_TRUE(normal.asked.empty());  // without a hull there is nothing to choose
    EXPECT_NEAR(box->GetPosition().y, 3.7f, 0.05f);
    wall->RemoveReference();
    level->RemoveReference();
}

// Pairs without a convex list are never asked about.
TEST(KitTest, PairsWithoutAConvexListAreNotAskedAbout) {
    FixedConvexListChoice normal(ConvexListCollisionType::kTreatAsNormal);
    WorldInfo worldInfo;
    worldInfo.convexListFilter = &normal;
    Scene scene(worldInfo);
    Body* box = scene.AddBox(0, 1, 0);
    for (int step = 0; step < 60; ++step)
        scene.world->Step(kStep);
    EXPECT_NEAR(box->GetPosition().y, 0.5f, 0.05f);
    EXPECT_TRUE(normal.asked.empty());
}

// A flat user ground at y = 0 over x, z in [-10, 10].
struct FlatUserGround : UserShapeQueries {
    void GetAabb(Vector4& min, Vector4& max) const override {
        min = {-10, -1, -10, 0};
        max = {10, 0, 10, 0};
    }
    bool CastSegment(const Vector4& from, const Vector4& to, float radius, float best, float& fraction,
                     Vector4& normal) const override {
        const float a = from.y - radius, b = to.y - radius;
        if (a < 0 || b >= 0) return false;
        fraction = a / (a - b);
        normal = {0, 1, 0, 0};
        return fraction < best;
    }
    void CollideSpheres(const Vector4* spheres, int count, float, Vector4* out, void*) const override {
        for (int i = 0; i < count; ++i)
            out[i] = {0, 1, 0, spheres[i].y - spheres[i].w};
    }
};

// A shape phantom meets a user shape through the user shape's own agent, as bodies do: its overlap test
// once took the library's default concave agent, which read the user shape as another kind and crashed.
TEST(KitTest, AShapePhantomOverlapsAUserShapeThroughItsAgent) {
    World* world = World::Create(WorldInfo{});
    FlatUserGround flat;
    Shape* groundShape = CreateUserShape(&flat);
    BodyInfo info;
    info.shape = groundShape;
    info.motionType = kMotionFixed;
    info.mass = 0;
    Body* ground = Body::Create(info);
    world->AddBody(ground);
    Shape* box = CreateBox({0.5f, 0.5f, 0.5f, 0}, 0.0f);
    struct Case {
        float y;
        size_t overlapping;
    };
    for (const Case& c : {Case{0.3f, 1}, Case{3.0f, 0}}) {
        SCOPED_TRACE(c.y);
        Phantom* phantom = Phantom::CreateShape(box, Transform::Translation(0, c.y, 0), 0);
        world->AddPhantom(phantom);
        world->Step(kStep);
        EXPECT_EQ(phantom->GetOverlapping().size(), c.overlapping);
        world->RemovePhantom(phantom);
        phantom->RemoveReference();
    }
    box->RemoveReference();
    ground->RemoveReference();
    groundShape->RemoveReference();
    world->RemoveReference();
}

struct Ramp : HeightFieldSampler {
    float GetHeight(int x, int) const override { return static_cast<float>(x); }
};

// Samples under a millimetre apart are refused: a ray would walk past counting cells of them.
TEST(KitTest, AHeightFieldsSamplesAreAtLeastAMillimetreApart) {
    Ramp ramp;
    EXPECT_EQ(CreateHeightField(&ramp, 3, 3, 2.3e-38f, 0, 1), nullptr);
    EXPECT_EQ(CreateHeightField(&ramp, 3, 3, 0.9e-3f, 0, 1), nullptr);
    Shape* field = CreateHeightField(&ramp, 3, 3, 1e-3f, 0, 1);
    ASSERT_NE(field, nullptr);
    field->RemoveReference();
}

TEST(KitTest, AHeightFieldReadsTheCallersSamples) {
    World* world = World::Create(WorldInfo{});
    Ramp ramp;
    Shape* field = CreateHeightField(&ramp, 9, 9, 1.0f, 0, 8);
    BodyInfo info;
    info.shape = field;
    info.motionType = kMotionFixed;
    info.mass = 0;
    Body* ground = Body::Create(info);
    world->AddBody(ground);
    RayInput ray;
    ray.from = {3.5f, 20, 4, 1};
    ray.to = {3.5f, -20, 4, 1};
    ClosestRayCollector hit;
    world->CastRay(ray, hit);
    ASSERT_TRUE(hit.HasHit());
    EXPECT_NEAR(20 - 40 * hit.hit.fraction, 3.5f, 1e-3f);  // height x at x = 3.5
    ground->RemoveReference();
    field->RemoveReference();
    world->RemoveReference();
}

TEST(KitTest, PhantomsReportWhatEntersAndLeaves) {
    Scene scene;
    Phantom* zone = Phantom::CreateAabb({-1, 2, -1, 0}, {1, 3, 1, 0}, 0);
    struct Overlaps : PhantomOverlapListener {
        void CollidableAdded(Phantom&, WorldObject& o) override { added.push_back(&o); }
        void CollidableRemoved(Phantom&, WorldObject& o) override { removed.push_back(&o); }
        std::vector<WorldObject*> added, removed;
    } overlaps;
    zone->AddOverlapListener(&overlaps);
    scene.world->AddPhantom(zone);
    Body* box = scene.AddBox(0, 5, 0);
    for (int step = 0; step < 90; ++step)
        scene.world->Step(kStep);
    ASSERT_EQ(overlaps.added.size(), 1u);
    EXPECT_EQ(overlaps.added[0], box);
    ASSERT_EQ(overlaps.removed.size(), 1u);  // it fell through and out again
    zone->RemoveReference();

    Shape* ball = CreateSphere(1);
    Phantom* sphere = Phantom::CreateShape(ball, Transform::Translation(0, 0.5f, 0), 0);
    scene.world->AddPhantom(sphere);
    ASSERT_EQ(sphere->GetOverlapping().size(), 2u);  // the ground and the resting box
    sphere->RemoveReference();
    ball->RemoveReference();
}

// A body taken out of the world leaves the phantoms it overlapped at once, while it still exists: no
// phantom keeps a pointer to it past its release.
TEST(KitTest, ABodyRemovedFromTheWorldLeavesThePhantomsItOverlapped) {
    Scene scene;
    Phantom* zone = Phantom::CreateAabb({-1, 0.25f, -1, 0}, {1, 3, 1, 0}, 0);
    struct Overlaps : PhantomOverlapListener {
        void CollidableAdded(Phantom&, WorldObject&) override {}
        void CollidableRemoved(Phantom&, WorldObject& o) override {
            removed.push_back(&o);
            kinds.push_back(o.GetKind());  // the object is read: it must still exist
        }
        std::vector<WorldObject*> removed;
        std::vector<WorldObject::Kind> kinds;
    } overlaps;
    zone->AddOverlapListener(&overlaps);
    scene.world->AddPhantom(zone);
    Body* box = scene.AddBox(0, 1, 0);
    box->SetMotionType(kMotionFixed);
    scene.world->Step(kStep);
    ASSERT_EQ(zone->GetOverlapping().size(), 1u);

    scene.world->RemoveBody(box);  // the world held the last reference: the box is gone
    EXPECT_TRUE(zone->GetOverlapping().empty());
    ASSERT_EQ(overlaps.removed.size(), 1u);
    EXPECT_EQ(overlaps.kinds[0], WorldObject::Kind::kBody);
    scene.world->Step(kStep);
    EXPECT_EQ(overlaps.removed.size(), 1u);
    zone->RemoveReference();
}

TEST(KitTest, ShapeCastsAndClosestPoints) {
    Scene scene;
    Body* box = scene.AddBox(0, 0.5f, 5);
    box->SetMotionType(kMotionFixed);
    Shape* ball = CreateSphere(0.5f);
    ClosestCdPointCollector cast;
    AllCdPointCollector start;
    scene.world->LinearCast(*ball, Transform::Translation(0, 0.55f, 0), {0, 0.55f, 10, 1}, 0, &start, cast);
    ASSERT_TRUE(cast.HasHit());
    EXPECT_EQ(cast.point.object, box);
    EXPECT_NEAR(cast.point.distance, 0.4f, 0.01f);  // 4 m of 10 to touch the box face at z = 4.5
    EXPECT_TRUE(start.points.empty());              // 5 cm above the ground at the start
    AllCdPointCollector near;
    scene.world->GetClosestPoints(*ball, Transform::Translation(0, 0.55f, 0), 0, 0.1f, near);
    ASSERT_EQ(near.points.size(), 1u);
    EXPECT_EQ(near.points[0].object, scene.floor);
    EXPECT_NEAR(near.points[0].distance, 0.05f, 1e-3f);
    ball->RemoveReference();
}

// A cast asked to meet phantoms meets the shape phantoms along its path with the bodies, nearest first: a
// box as the library sweeps it, a user shape as its own cast answers; a box-only phantom is a region and is
// never met. Asked for bodies only (every other caller), it meets the floor alone. The filter judges the
// phantoms as it judges bodies, and the phantom the shape stands for is never met.
TEST(KitTest, ACastMeetsShapePhantomsOnlyWhenAskedTo) {
    Scene scene;
    EqualWordsApart filter;
    scene.world->SetCollisionFilter(&filter);
    Shape* box = CreateBox({0.5f, 0.5f, 0.5f, 0}, 0);
    Phantom* boxPhantom = Phantom::CreateShape(box, Transform::Translation(0, 4, 0), 7);
    FlatUserGround flat;
    Shape* sheet = CreateUserShape(&flat);
    Phantom* sheetPhantom = Phantom::CreateShape(sheet, Transform::Translation(0, 2, 0), 5);
    Phantom* region = Phantom::CreateAabb({-5, -5, -5, 1}, {5, 9, 5, 1}, 5);
    for (Phantom* p : {boxPhantom, sheetPhantom, region})
        scene.world->AddPhantom(p);
    Shape* ball = CreateSphere(0.5f);
    // From y 10 to y -10: the ball touches the box's top (4.5) at 0.25, the sheet (2) at 0.375, the floor
    // (0) at 0.475.
    struct Case {
        const char* name;
        World::CastTargets targets;
        uint32_t filterInfo;
        const WorldObject* self;
        std::vector<std::pair<const WorldObject*, float>> met;
    };
    const Case cases[] = {
        {"bodies only", World::CastTargets::kBodies, 1, nullptr, {{scene.floor, 0.475f}}},
        {"with phantoms",
         World::CastTargets::kBodiesAndPhantoms,
         1,
         nullptr,
         {{boxPhantom, 0.25f}, {sheetPhantom, 0.375f}, {scene.floor, 0.475f}}},
        {"the filter keeps the box out",
         World::CastTargets::kBodiesAndPhantoms,
         7,
         nullptr,
         {{sheetPhantom, 0.375f}, {scene.floor, 0.475f}}},
        {"the sheet's own shape",
         World::CastTargets::kBodiesAndPhantoms,
         1,
         sheetPhantom,
         // judged as pairs with the sheet (words 5): the box (7) and the floor (0) remain
         {{boxPhantom, 0.25f}, {scene.floor, 0.475f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AllCdPointCollector cast;
        scene.world->LinearCast(*ball, Transform::Translation(0, 10, 0), {0, -10, 0, 1}, c.filterInfo,
                                nullptr, cast, c.self, c.targets);
        cast.SortByDistance();
        ASSERT_EQ(cast.points.size(), c.met.size());
        for (size_t i = 0; i < c.met.size(); ++i) {
            EXPECT_EQ(cast.points[i].object, c.met[i].first) << i;
            EXPECT_NEAR(cast.points[i].distance, c.met[i].second, 0.005f) << i;
            EXPECT_NEAR(cast.points[i].normal.y, 1.0f, 1e-3f) << i;
            EXPECT_NEAR(cast.points[i].position.y,
                        c.met[i].first == boxPhantom     ? 4.5f
                        : c.met[i].first == sheetPhantom ? 2.0f
                                                         : 0.0f,
                        0.01f)
                << i;
        }
    }
    // A closest-hit collector stops at the nearest phantom.
    ClosestCdPointCollector closest;
    scene.world->LinearCast(*ball, Transform::Translation(0, 10, 0), {0, -10, 0, 1}, 1, nullptr, closest,
                            nullptr, World::CastTargets::kBodiesAndPhantoms);
    ASSERT_TRUE(closest.HasHit());
    EXPECT_EQ(closest.point.object, boxPhantom);
    for (Phantom* p : {boxPhantom, sheetPhantom, region}) {
        scene.world->RemovePhantom(p);
        p->RemoveReference();
    }
    ball->RemoveReference();
    sheet->RemoveReference();
    box->RemoveReference();
    scene.world->SetCollisionFilter(nullptr);
}

// The closest points against one body only: that body's, whatever else lies near; nothing for a phantom or a
// body of another world.
TEST(KitTest, ClosestPointsWithOneBodyMeetOnlyIt) {
    Scene scene;
    Body* box = scene.AddBox(0, 0.5f, 0.9f);
    Shape* ball = CreateSphere(0.5f);
    const Transform at = Transform::Translation(0, 0.55f, 0);
    AllCdPointCollector near;
    scene.world->GetClosestPointsWith(*ball, at, *box, 0.1f, near);
    ASSERT_EQ(near.points.size(), 1u) << "the floor 5 cm below is not asked";
    EXPECT_EQ(near.points[0].object, box);
    EXPECT_NEAR(near.points[0].distance, -0.1f, 1e-3f);
    Scene other;
    Phantom* phantom = Phantom::CreateAabb({-1, -1, -1, 0}, {1, 1, 1, 0}, 0);
    scene.world->AddPhantom(phantom);
    for (const WorldObject* o :
         {static_cast<const WorldObject*>(other.floor), static_cast<const WorldObject*>(phantom)}) {
        AllCdPointCollector none;
        scene.world->GetClosestPointsWith(*ball, at, *o, 0.1f, none);
        EXPECT_TRUE(none.points.empty());
    }
    scene.world->RemovePhantom(phantom);
    phantom->RemoveReference();
    ball->RemoveReference();
}

// A sphere takes a new radius in place: the closest points then measure from it. Only spheres do, and
// only with a reasonable radius.
TEST(KitTest, ASphereResizedMeasuresFromItsNewRadius) {
    Scene scene;
    Shape* ball = CreateSphere(0.0f);
    ASSERT_NE(ball, nullptr);
    ASSERT_TRUE(ball->SetSphereRadius(0.5f));
    EXPECT_FLOAT_EQ(ball->GetConvexRadius(), 0.5f);
    AllCdPointCollector near;
    scene.world->GetClosestPoints(*ball, Transform::Translation(0, 0.55f, 0), 0, 0.1f, near);
    ASSERT_EQ(near.points.size(), 1u);
    EXPECT_NEAR(near.points[0].distance, 0.05f, 1e-3f);
    EXPECT_FALSE(ball->SetSphereRadius(-1.0f));
    EXPECT_FLOAT_EQ(ball->GetConvexRadius(), 0.5f);
    Shape* box = CreateBox({1, 1, 1, 0}, 0);
    EXPECT_FALSE(box->SetSphereRadius(0.5f));
    box->RemoveReference();
    ball->RemoveReference();
}

// A query run from inside another's point callback gathers on its own: both find what they should.
TEST(KitTest, AClosestPointQueryInsideAnotherFindsItsOwnObjects) {
    Scene scene;
    Body* box = scene.AddBox(3, 0.5f, 0);
    box->SetMotionType(kMotionFixed);
    Shape* ball = CreateSphere(0.5f);
    struct Nested : CdPointCollector {
        void AddPoint(const CdPoint& p) override {
            objects.push_back(p.object);
            if (inner) {
                AllCdPointCollector* collector = inner;
                inner = nullptr;
                world->GetClosestPoints(*shape, Transform::Translation(3, 1.55f, 0), 0, 0.1f, *collector);
            }
        }
        std::vector<const WorldObject*> objects;
        World* world = nullptr;
        Shape* shape = nullptr;
        AllCdPointCollector* inner = nullptr;
    } outer;
    AllCdPointCollector inner;
    outer.world = scene.world;
    outer.shape = ball;
    outer.inner = &inner;
    scene.world->GetClosestPoints(*ball, Transform::Translation(0, 0.55f, 0), 0, 0.1f, outer);
    ASSERT_EQ(outer.objects.size(), 1u);
    EXPECT_EQ(outer.objects[0], scene.floor);
    ASSERT_EQ(inner.points.size(), 1u);
    EXPECT_EQ(inner.points[0].object, box);
    ball->RemoveReference();
}

// The library's pair tests reach out to both shapes' margins (a capsule's is its radius): a capsule 0.15 m
// above a box is beyond a tolerance of 0.1 and has no point; at 0.05 m it has one, at that distance.
TEST(KitTest, ClosestPointsStopAtTheTolerance) {
    Scene scene;
    Body* box = scene.AddBox(0, 5, 0);
    box->SetMotionType(kMotionFixed);  // top face at y = 5.5
    Shape* capsule = CreateCapsule({0, 0.3f, 0, 0}, {0, 1.5f, 0, 0}, 0.3f);
    struct Case {
        float gap;
        size_t points;
    } cases[] = {{0.15f, 0}, {0.3f, 0}, {0.05f, 1}};
    for (const Case& c : cases) {
        AllCdPointCollector near;
        scene.world->GetClosestPoints(*capsule, Transform::Translation(0, 5.5f + c.gap, 0), 0, 0.1f, near);
        size_t onBox = 0;
        for (const CdPoint& p : near.points) {
            if (p.object != box) continue;
            ++onBox;
            EXPECT_NEAR(p.distance, c.gap, 2e-3f) << c.gap;
        }
        EXPECT_EQ(onBox, c.points) << c.gap;
    }
    capsule->RemoveReference();
}

// A box placed for a capsule's pair tests: its centre, half extents of its core, convex radius and turn.
struct PlacedBox {
    float x, y, z;
    float half, rounding;
    btQuaternion turn;
    btTransform At() const { return btTransform(turn, btVector3(x, y, z)); }
};

Body* AddFixedBox(World& world, const PlacedBox& box) {
    Shape* shape = CreateBox({box.half, box.half, box.half, 0}, box.rounding);
    BodyInfo info;
    info.shape = shape;
    info.motionType = kMotionFixed;
    info.mass = 0;
    const btTransform at = box.At();
    for (int i = 0; i < 3; ++i) {
        const btVector3 column = at.getBasis().getColumn(i);
        info.transform.rows[i] = {column.x(), column.y(), column.z(), 0};
    }
    info.transform.rows[3] = {box.x, box.y, box.z, 1};
    Body* body = Body::Create(info);
    world.AddBody(body);
    body->RemoveReference();
    shape->RemoveReference();
    return body;
}

// The library's own shapes for an upright capsule (its segment the core) and a placed box.
struct LibraryPair {
    LibraryPair(float radius, float low, float high, const PlacedBox& placed)
        : points{btVector3(0, low, 0), btVector3(0, high, 0)},
          radii{radius, radius},
          capsule(points, radii, 2),
          box(btVector3(placed.half, placed.half, placed.half) +
              btVector3(placed.rounding, placed.rounding, placed.rounding)) {
        capsule.setMargin(radius);
        box.setMargin(placed.rounding);
    }
    // The distance algorithm's answer with the capsule at `at`: the distance, and the normal on the box.
    float Distance(const btVector3& at, const btTransform& boxAt, btVector3& normal) {
        btVoronoiSimplexSolver simplex;
        btGjkEpaPenetrationDepthSolver penetration;
        btGjkPairDetector gjk(&capsule, &box, &simplex, &penetration);
        btGjkPairDetector::ClosestPointInput input;
        input.m_transformA = btTransform(btQuaternion::getIdentity(), at);
        input.m_transformB = boxAt;
        btPointCollector out;
        gjk.getClosestPoints(input, out, nullptr);
        normal = out.m_normalOnBInWorld;
        return out.m_hasResult ? out.m_distance : 1e30f;
    }
    // The library's sweep from `from` to `to`: the fraction, or -1 without a hit.
    float Sweep(const btVector3& from, const btVector3& to, const btTransform& boxAt) {
        btVoronoiSimplexSolver simplex;
        btGjkEpaPenetrationDepthSolver penetration;
        btContinuousConvexCollision cast(&capsule, &box, &simplex, &penetration);
        btConvexCast::CastResult result;
        const btTransform a(btQuaternion::getIdentity(), from), b(btQuaternion::getIdentity(), to);
        if (!cast.calcTimeOfImpact(a, b, boxAt, boxAt, result)) return -1;
        return result.m_fraction;
    }
    btVector3 points[2];
    btScalar radii[2];
    btMultiSphereShape capsule;
    btBoxShape box;
};

const float kHalfTurn = std::sqrt(0.5f);  // half the diagonal of a unit square

// The boxes of the capsule tests: a cube, one turned 45 degrees about the vertical (an edge upright towards
// +x), one tipped 45 degrees about z (a ridge along z on top), a rounded one (core 0.4, radius 0.1).
const PlacedBox kCube{0, 5, 0, 0.5f, 0, btQuaternion::getIdentity()};
const PlacedBox kTurnedCube{30, 5, 0, 0.5f, 0, btQuaternion(btVector3(0, 1, 0), SIMD_PI / 4)};
const PlacedBox kTippedCube{40, 5, 0, 0.5f, 0, btQuaternion(btVector3(0, 0, 1), SIMD_PI / 4)};
const PlacedBox kRoundedBox{50, 5, 0, 0.4f, 0.1f, btQuaternion::getIdentity()};

// A capsule's closest points are the exact ones of its segment and radius: over a box's face, past its
// edge, beside a sphere, across another capsule, and entering a box by less than its radius (where the
// segment itself stays outside). Its pair tests meet the segment, not two shrunken spheres. Against boxes
// (turned, tipped and rounded too) the point on the box is exact as well, the middle of the stretch where
// the segment runs along a face, and the library's own distance algorithm agrees.
TEST(KitTest, CapsuleClosestPointsAreThoseOfItsSegment) {
    Scene scene;
    auto fixed = [&](Shape* shape, float x, float y, float z) {
        BodyInfo info;
        info.shape = shape;
        info.motionType = kMotionFixed;
        info.mass = 0;
        info.transform = Transform::Translation(x, y, z);
        Body* body = Body::Create(info);
        scene.world->AddBody(body);
        body->RemoveReference();
        shape->RemoveReference();
        return body;
    };
    Body* box = AddFixedBox(*scene.world, kCube);  // x, z in [-0.5, 0.5], y in [4.5, 5.5]
    Body* turned = AddFixedBox(*scene.world, kTurnedCube);
    Body* tipped = AddFixedBox(*scene.world, kTippedCube);
    Body* rounded = AddFixedBox(*scene.world, kRoundedBox);
    Body* ball = fixed(CreateSphere(0.4f), 10, 5, 0);
    Body* other = fixed(CreateCapsule({0, 0, -1, 0}, {0, 0, 1, 0}, 0.2f), 20, 5, 0);  // along z
    Shape* capsule = CreateCapsule({0, 0.3f, 0, 0}, {0, 1.5f, 0, 0}, 0.3f);           // upright, feet at 0
    struct Case {
        const char* what;
        Body* body;
        const PlacedBox* placed;  // null for the round shapes
        float x, y, z;
        float distance;
        btVector3 onBody;  // checked on boxes
    };
    const float s = 1.0f / std::sqrt(2.0f);
    const float d = std::sqrt(0.08f);  // from the rounded box's core edge to the lower sphere's centre
    const Case cases[] = {
        {"over the face", box, &kCube, 0.2f, 5.55f, 0.1f, 0.05f, {0.2f, 5.5f, 0.1f}},
        {"into the face", box, &kCube, 0.0f, 5.4f, 0.0f, -0.1f, {0, 5.5f, 0}},
        // The lower sphere's centre 0.1 beyond the edge at x = 0.5, 0.1 above the face.
        {"past the edge", box, &kCube, 0.6f, 5.3f, 0.0f, std::sqrt(0.02f) - 0.3f, {0.5f, 5.5f, 0}},
        // The segment (y 4.3 to 5.5) beside the face at x = 0.5 over its whole height: the middle of it.
        {"along a face", box, &kCube, 0.9f, 4.0f, 0.2f, 0.1f, {0.5f, 5.0f, 0.2f}},
        // The segment (y 5.2 to 6.4) along the face's top 0.3 only.
        {"along the top of a face", box, &kCube, 0.9f, 4.9f, 0.2f, 0.1f, {0.5f, 5.35f, 0.2f}},
        {"beside a turned box's upright edge",
         turned,
         &kTurnedCube,
         30 + kHalfTurn + 0.4f,
         4.8f,
         0,
         0.1f,
         {30 + kHalfTurn, 5.3f, 0}},
        {"over a tipped box's ridge",
         tipped,
         &kTippedCube,
         40,
         5 + kHalfTurn + 0.05f,
         0.1f,
         0.05f,
         {40, 5 + kHalfTurn, 0.1f}},
        {"over a rounded box's face", rounded, &kRoundedBox, 50.1f, 5.55f, 0, 0.05f, {50.1f, 5.5f, 0}},
        // The lower sphere's centre (50.6, 5.6) against the core's edge (50.4, 5.4) rounded by 0.1.
        {"into a rounded box's edge",
         rounded,
         &kRoundedBox,
         50.6f,
         5.3f,
         0,
         d - 0.1f - 0.3f,
         {50.4f + 0.1f * s, 5.4f + 0.1f * s, 0}},
        // The segment's lowest point level with the ball's centre, 1 m away along x and z.
        {"beside a sphere", ball, nullptr, 10 + s, 4.7f, s, 1.0f - 0.3f - 0.4f, {}},
        // The segment's lower end 0.6 m over the middle of the other's.
        {"across a capsule", other, nullptr, 20, 5.3f, 0, 0.6f - 0.3f - 0.2f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AllCdPointCollector near;
        scene.world->GetClosestPoints(*capsule, Transform::Translation(c.x, c.y, c.z), 0, 0.5f, near);
        const CdPoint* found = nullptr;
        for (const CdPoint& p : near.points)
            if (p.object == c.body && (!found || p.distance < found->distance)) found = &p;
        ASSERT_NE(found, nullptr);
        if (!c.placed) {
            EXPECT_NEAR(found->distance, c.distance, 5e-4f);
            continue;
        }
        EXPECT_NEAR(found->distance, c.distance, 2e-5f);
        EXPECT_NEAR(found->position.x, c.onBody.x(), 1e-4f);
        EXPECT_NEAR(found->position.y, c.onBody.y(), 1e-4f);
        EXPECT_NEAR(found->position.z, c.onBody.z(), 1e-4f);
        LibraryPair library(0.3f, 0.3f, 1.5f, *c.placed);
        btVector3 normal;
        EXPECT_NEAR(library.Distance(btVector3(c.x, c.y, c.z), c.placed->At(), normal), found->distance,
                    1e-3f);
        EXPECT_GT(normal.dot(btVector3(found->normal.x, found->normal.y, found->normal.z)), 0.999f);
    }
    capsule->RemoveReference();
}

// A capsule swept against boxes meets them where the library's advancement does (within a millimetre of
// touching, closing in), found with exact gaps: onto and into faces, onto an edge, an upright edge of a
// turned box; none when it passes over, or leaves a box it touches; at once when it starts touching.
TEST(KitTest, CapsuleSweepsAgainstBoxesMeetThemAsTheLibraryFinds) {
    Scene scene;
    Body* box = AddFixedBox(*scene.world, kCube);
    Body* turned = AddFixedBox(*scene.world, kTurnedCube);
    Shape* capsule = CreateCapsule({0, 0.3f, 0, 0}, {0, 1.5f, 0, 0}, 0.3f);
    struct Case {
        const char* what;
        Body* body;
        const PlacedBox* placed;
        btVector3 from, to;
        float fraction;  // -1: no hit
        float tolerance;
        btVector3 normal;
    };
    // Onto the edge: the lower sphere's centre 0.2 beyond it touches it 0.2236 above it, having come down
    // from 6.3: 0.5764 of 2 m.
    const float ontoEdge = (6.3f - 5.5f - std::sqrt(0.09f - 0.04f)) / 2.0f;
    const Case cases[] = {
        {"down onto the face", box, &kCube, {0.1f, 6, 0}, {0.1f, 5, 0}, 0.5f, 1e-5f, {0, 1, 0}},
        {"sideways into the face", box, &kCube, {-2, 4.8f, 0}, {0, 4.8f, 0}, 0.6f, 1e-5f, {-1, 0, 0}},
        // Within the millimetre the advancement stops at, closing at 1.49 m per unit of the sweep.
        {"down onto the edge",
         box,
         &kCube,
         {0.7f, 6, 0},
         {0.7f, 4, 0},
         ontoEdge - 0.0004f,
         0.0004f,
         {0.2f, std::sqrt(0.05f), 0}},
        {"over the top", box, &kCube, {-2, 5.55f, 0}, {2, 5.55f, 0}, -1, 0, {}},
        {"away from a face it touches", box, &kCube, {0.1f, 5.5005f, 0}, {0.1f, 6.5f, 0}, -1, 0, {}},
        {"into a face it touches", box, &kCube, {0.1f, 5.5005f, 0}, {0.1f, 5, 0}, 0, 1e-6f, {0, 1, 0}},
        {"into a turned box's upright edge",
         turned,
         &kTurnedCube,
         {32, 4.8f, 0},
         {30, 4.8f, 0},
         (32 - 30 - kHalfTurn - 0.3f) / 2,
         1e-5f,
         {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AllCdPointCollector hits;
        scene.world->LinearCast(*capsule, Transform::Translation(c.from.x(), c.from.y(), c.from.z()),
                                {c.to.x(), c.to.y(), c.to.z(), 1}, 0, nullptr, hits);
        const CdPoint* found = nullptr;
        for (const CdPoint& p : hits.points)
            if (p.object == c.body) found = &p;
        LibraryPair library(0.3f, 0.3f, 1.5f, *c.placed);
        const float libraryFraction = library.Sweep(c.from, c.to, c.placed->At());
        if (c.fraction < 0) {
            EXPECT_EQ(found, nullptr);
            EXPECT_LT(libraryFraction, 0);
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_NEAR(found->distance, c.fraction, c.tolerance);
        EXPECT_NEAR(found->distance, libraryFraction, 1e-3f);
        const btVector3 n = c.normal.normalized();
        EXPECT_GT(n.dot(btVector3(found->normal.x, found->normal.y, found->normal.z)), 0.999f);
    }
    capsule->RemoveReference();
}

// A capsule phantom overlaps a box once its surface reaches the box's: a centimetre into the face or past an
// edge, not a centimetre short of either, and with its segment deep inside.
TEST(KitTest, ACapsulePhantomOverlapsABoxItReaches) {
    Scene scene;  // the floor's top face at y = 0, far below
    Body* box = AddFixedBox(*scene.world, kCube);
    Shape* capsule = CreateCapsule({0, 0.3f, 0, 0}, {0, 1.5f, 0, 0}, 0.3f);
    Phantom* phantom = Phantom::CreateShape(capsule, Transform::Translation(0, 10, 0), 0);
    scene.world->AddPhantom(phantom);
    const float edge = 0.3f / std::sqrt(2.0f);  // the lower sphere's centre diagonally off the edge
    struct Place {
        const char* what;
        float x, y;
        bool overlaps;
    } places[] = {
        {"a centimetre into the face", 0.2f, 5.49f, true},
        {"a centimetre over the face", 0.2f, 5.51f, false},
        {"a centimetre past the edge", 0.5f + edge - 0.007f, 5.5f + edge - 0.007f - 0.3f, true},
        {"a centimetre short of the edge", 0.5f + edge + 0.007f, 5.5f + edge + 0.007f - 0.3f, false},
        {"its segment inside", 0, 4.5f, true},
    };
    for (const Place& p : places) {
        phantom->SetTransform(Transform::Translation(p.x, p.y, 0));
        const std::vector<WorldObject*>& overlapping = phantom->GetOverlapping();
        EXPECT_EQ(std::count(overlapping.begin(), overlapping.end(), box), p.overlaps ? 1 : 0) << p.what;
    }
    scene.world->RemovePhantom(phantom);
    phantom->RemoveReference();
    capsule->RemoveReference();
}

// A shape phantom nobody listens to finds what it overlaps when asked: after each move, after bodies moved
// in a step, and not past its removal from the world.
TEST(KitTest, AnUnheardShapePhantomAnswersWhereItIsNow) {
    Scene scene;  // the floor's top face at y = 0
    Body* box = scene.AddBox(3, 0.5f, 0);
    box->SetMotionType(kMotionFixed);
    Shape* ball = CreateSphere(0.5f);
    Phantom* phantom = Phantom::CreateShape(ball, Transform::Translation(0, 5, 0), 0);
    scene.world->AddPhantom(phantom);
    EXPECT_TRUE(phantom->GetOverlapping().empty());
    struct Place {
        float x, y;
        size_t overlapping;
    };
    for (const Place& p : {Place{0, 0.4f, 1}, Place{3, 0.4f, 2}, Place{3, 1.4f, 1}, Place{0, 5, 0}}) {
        phantom->SetTransform(Transform::Translation(p.x, p.y, 0));
        EXPECT_EQ(phantom->GetOverlapping().size(), p.overlapping) << p.x << ", " << p.y;
    }
    // A body falling into it is seen after the steps that bring it there.
    phantom->SetTransform(Transform::Translation(-3, 0.4f, 0));
    EXPECT_EQ(phantom->GetOverlapping().size(), 1u);
    Body* falling = scene.AddBox(-3, 3, 0);
    for (int step = 0; step < 90; ++step)
        scene.world->Step(kStep);
    const std::vector<WorldObject*>& now = phantom->GetOverlapping();
    EXPECT_NE(std::find(now.begin(), now.end(), falling), now.end());
    scene.world->RemovePhantom(phantom);
    phantom->SetTransform(Transform::Translation(0, 0.4f, 0));
    EXPECT_TRUE(phantom->GetOverlapping().empty());
    phantom->RemoveReference();
    ball->RemoveReference();
}

TEST(KitTest, CentreOfMassOffTheOriginKeepsTheBodysTransform) {
    Scene scene;
    Shape* shape = CreateBox({0.5f, 0.5f, 0.5f, 0}, 0);
    BodyInfo info;
    info.shape = shape;
    info.centerOfMass = {0.3f, 0, 0, 0};
    info.transform = Transform::Translation(1, 2, 3);
    Body* body = Body::Create(info);
    EXPECT_NEAR(body->GetPosition().x, 1, 1e-6f);
    EXPECT_NEAR(body->GetCenterOfMassWorld().x, 1.3f, 1e-6f);
    scene.world->AddBody(body);
    scene.world->Step(kStep);
    EXPECT_NEAR(body->GetPosition().x, 1, 1e-5f);
    // An impulse at the centre of mass moves without turning.
    body->ApplyPointImpulse({0, 0, 1, 0}, body->GetCenterOfMassWorld());
    EXPECT_NEAR(body->GetAngularVelocity().y, 0, 1e-6f);
    body->ApplyPointImpulse({0, 0, 1, 0}, body->GetPosition());
    EXPECT_GT(std::fabs(body->GetAngularVelocity().y), 0.1f);
    // Between two steps the transform at a time lies between the two.
    const float y0 = body->GetPosition().y;
    const double t0 = scene.world->GetCurrentTime();
    scene.world->Step(kStep);
    const float y1 = body->GetPosition().y;
    const float half = body->GetTransformAtTime(t0 + kStep / 2).rows[3].y;
    EXPECT_NEAR(half, (y0 + y1) / 2, 1e-5f);
    body->RemoveReference();
    shape->RemoveReference();
}

TEST(KitTest, MotionTypesKeepTheDynamicMass) {
    Scene scene;
    Body* box = scene.AddBox(0, 3, 0, 0.5f, 4);
    box->SetMotionType(kMotionFixed);
    EXPECT_EQ(box->GetInverseMass(), 0);
    EXPECT_EQ(box->GetMass(), 4);
    for (int step = 0; step < 30; ++step)
        scene.world->Step(kStep);
    EXPECT_FLOAT_EQ(box->GetPosition().y, 3);
    box->SetMotionType(kMotionKeyframed);
    box->SetLinearVelocity({1, 0, 0, 0});
    for (int step = 0; step < 60; ++step)
        scene.world->Step(kStep);
    EXPECT_NEAR(box->GetPosition().x, 1, 1e-3f);  // keyframed: moved by its velocity, no gravity
    EXPECT_FLOAT_EQ(box->GetPosition().y, 3);
    box->SetMotionType(kMotionDynamic);
    EXPECT_FLOAT_EQ(box->GetInverseMass(), 0.25f);
}

uint64_t SceneHash(int steps) {
    Scene scene;
    std::vector<Body*> boxes;
    for (int i = 0; i < 20; ++i)
        boxes.push_back(scene.AddBox(0.3f * (i % 3), 1 + 1.1f * i, 0.2f * (i % 2)));
    for (int step = 0; step < steps; ++step)
        scene.world->Step(kStep);
    uint64_t hash = 1469598103934665603ull;
    for (Body* b : boxes) {
        const Transform t = b->GetTransform();
        unsigned char bytes[sizeof t];
        std::memcpy(bytes, &t, sizeof t);
        for (unsigned char c : bytes)
            hash = (hash ^ c) * 1099511628211ull;
    }
    return hash;
}

TEST(KitTest, AStackSteppedTwiceGivesEqualHashesAndLeavesNoMemory) {
    const size_t before = MemoryInUse();
    EXPECT_EQ(SceneHash(240), SceneHash(240));
    EXPECT_NE(SceneHash(240), SceneHash(239));
    EXPECT_EQ(MemoryInUse(), before);
}

// A stack of boxes after 180 steps, on the floor or across a fixed ground of two slabs in one list (a box
// on both then has two manifolds with it, one a slab); with `elsewhere`, a box lies on the floor 20 m away
// from the start and leaves the world after 10 steps of the stack's: the library's arrays then move their
// last items into its holes.
uint64_t StackAfterSomethingLeavesElsewhere(bool onSlabs, bool elsewhere) {
    Scene scene;
    Body* other = elsewhere ? scene.AddBox(20, 0.5f, 0) : nullptr;
    if (other) other->AddReference();
    for (int step = 0; step < 5 && other; ++step)
        scene.world->Step(kStep);
    float base = 0.5f;
    if (onSlabs) {
        Shape* slab = CreateBox({0.6f, 0.1f, 1.2f, 0}, 0);
        Shape* children[2] = {CreateTransformShape(slab, Transform::Translation(-0.6f, 0, 0)),
                              CreateTransformShape(slab, Transform::Translation(0.6f, 0, 0))};
        const uint32_t filters[2] = {0, 0};
        Shape* slabs = CreateList(children, filters, 2);
        BodyInfo info;
        info.shape = slabs;
        info.motionType = kMotionFixed;
        info.mass = 0;
        info.transform = Transform::Translation(0, 1.9f, 0);
        Body* ground = Body::Create(info);
        scene.world->AddBody(ground);
        ground->RemoveReference();
        for (Shape* shape : {slabs, children[0], children[1], slab})
            shape->RemoveReference();
        base = 2.5f;
    }
    std::vector<Body*> boxes;
    for (int i = 0; i < 8; ++i)
        boxes.push_back(scene.AddBox(0.23f * (i % 3), base + 1.02f * i, 0.17f * (i % 2)));
    for (int step = 0; step < 180; ++step) {
        if (step == 10 && other) {
            scene.world->RemoveBody(other);
            other->RemoveReference();
            other = nullptr;
        }
        scene.world->Step(kStep);
    }
    uint64_t hash = 1469598103934665603ull;
    for (Body* b : boxes) {
        const Transform t = b->GetTransform();
        const Vector4 v = b->GetLinearVelocity();
        unsigned char bytes[sizeof t + sizeof v];
        std::memcpy(bytes, &t, sizeof t);
        std::memcpy(bytes + sizeof t, &v, sizeof v);
        for (unsigned char c : bytes)
            hash = (hash ^ c) * 1099511628211ull;
    }
    return hash;
}

// The solver works through a group's contacts one after the other, so their order decides close cases
// (which of a breakable crate's links give way under a box dropped on it): a body entering or leaving
// elsewhere changes nothing of it.
TEST(KitTest, ABodyLeavingElsewhereInTheWorldChangesNothingOfAStack) {
    for (const bool onSlabs : {false, true}) {
        SCOPED_TRACE(onSlabs ? "across two slabs of one list" : "on the floor");
        EXPECT_EQ(StackAfterSomethingLeavesElsewhere(onSlabs, true),
                  StackAfterSomethingLeavesElsewhere(onSlabs, false));
    }
}

TEST(KitTest, TheMemoryHookSeesEveryBlock) {
    static size_t calls = 0;
    ASSERT_EQ(BlocksInUse(), 0u);
    ASSERT_TRUE(SetMemoryHook(
        [](size_t size) -> void* {
            ++calls;
            return std::malloc(size);
        },
        [](void* p) { std::free(p); }));
    {
        Scene scene;
        scene.AddBox(0, 1, 0);
        scene.world->Step(kStep);
        EXPECT_GT(BlocksInUse(), 0u);
        EXPECT_FALSE(SetMemoryHook(nullptr, nullptr));  // not while blocks live
    }
    EXPECT_GT(calls, 0u);
    EXPECT_EQ(BlocksInUse(), 0u);
    EXPECT_EQ(MemoryInUse(), 0u);
    EXPECT_TRUE(SetMemoryHook(nullptr, nullptr));
}

}  // namespace
}  // namespace kit

namespace kit {
namespace {

TEST(KitWorldTest, LeavingTheBroadPhaseBoxIsReportedOnce) {
    WorldInfo info;
    info.broadPhaseMin = {-10, -10, -10, 0};
    info.broadPhaseMax = {10, 10, 10, 0};
    World* world = World::Create(info);
    struct Border : WorldBorderListener {
        void ObjectLeftBroadPhase(WorldObject& o) override { left.push_back(&o); }
        std::vector<WorldObject*> left;
    } border;
    world->AddWorldBorderListener(&border);
    Shape* ball = CreateSphere(0.5f);
    BodyInfo b;
    b.shape = ball;
    b.transform = Transform::Translation(0, 5, 0);
    Body* body = Body::Create(b);
    world->AddBody(body);
    for (int step = 0; step < 180; ++step)
        world->Step(1.0f / 60.0f);  // falls 44 m
    ASSERT_EQ(border.left.size(), 1u);
    EXPECT_EQ(border.left[0], body);
    body->RemoveReference();
    ball->RemoveReference();
    world->RemoveReference();
}

TEST(KitWorldTest, WithoutDeactivationARestingBoxStaysAwake) {
    for (bool deactivation : {true, false}) {
        WorldInfo info;
        info.deactivation = deactivation;
        World* world = World::Create(info);
        Shape* box = CreateBox({0.5f, 0.5f, 0.5f, 0}, 0);
        BodyInfo g;
        g.shape = box;
        g.motionType = kMotionFixed;
        g.mass = 0;
        g.transform = Transform::Translation(0, -0.5f, 0);
        Body* ground = Body::Create(g);
        world->AddBody(ground);
        BodyInfo b;
        b.shape = box;
        b.transform = Transform::Translation(0, 0.5f, 0);
        Body* body = Body::Create(b);
        world->AddBody(body);
        for (int step = 0; step < 400; ++step)
            world->Step(1.0f / 60.0f);
        EXPECT_EQ(body->IsActive(), !deactivation);
        body->RemoveReference();
        ground->RemoveReference();
        box->RemoveReference();
        world->RemoveReference();
    }
}

TEST(KitWorldTest, AFixedConstraintHoldsABodyToTheWorld) {
    World* world = World::Create(WorldInfo{});
    Shape* box = CreateBox({0.2f, 0.2f, 0.2f, 0}, 0);
    BodyInfo b;
    b.shape = box;
    b.mass = 2;
    b.transform = Transform::Translation(1, 4, 0);
    Body* body = Body::Create(b);
    world->AddBody(body);
    Constraint* fixed = Constraint::CreateFixed(body, world->GetFixedBody(), Transform::Translation(0, 4, 0));
    world->AddConstraint(fixed);
    for (int step = 0; step < 120; ++step)
        world->Step(1.0f / 60.0f);
    EXPECT_NEAR(body->GetPosition().x, 1, 0.02f);
    EXPECT_NEAR(body->GetPosition().y, 4, 0.02f);
    // Broken by hand it lets go, and is in the broken table until repaired.
    fixed->SetBroken(true);
    EXPECT_EQ(world->GetBrokenConstraints().size(), 1u);
    for (int step = 0; step < 30; ++step)
        world->Step(1.0f / 60.0f);
    EXPECT_LT(body->GetPosition().y, 3.5f);
    fixed->SetBroken(false);
    EXPECT_TRUE(world->GetBrokenConstraints().empty());
    fixed->RemoveReference();
    body->RemoveReference();
    box->RemoveReference();
    world->RemoveReference();
}

}  // namespace
}  // namespace kit
