// The light carry's controller against the rigid-body library's character controller:
// - one surface solve of 8, 64 and 256 contact records (the first 62 planes nearest first, the two closing
//   planes, the plane solver) against one step of the library's kinematic character controller among the
//   same boxes;
// - one gathering of the contacts of a box query among a heap of 64 boxes around the hero against the
//   library's contact test of a box of the same size in the same heap;
// - one whole physics step of the light carry's controller in that heap (gathering, solve, proxy, push);
// - the heavy carry's grip search on both sides of a 1-m box (four capsule sweeps; it ends with a first
//   ground probe of the points it found, four sphere casts more) against four of the library's capsule
//   sweeps, and one ground probe of 32 grip points against 32 of its sphere sweeps.
// A solve, a gathering or a step that takes memory from the C heap ends its benchmark with an error; the
// grip search and the probe show how many allocations each one makes. Quiet and oversubscribed.
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/malloc_count.h"
#include "bench/settings.h"
#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/math/mathlib.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/pool.h"
#include "game/hero/carry/carry_controller.h"
#include "game/hero/carry/carry_listener.h"
#include "game/physics/character/character_controller.h"
#include "game/physics/manager/physics_manager.h"

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr int kHeap = 64;

// Box i of the heap: on an 8 x 8 grid 0.6 m apart round the hero, who stands at the origin in a gap.
btVector3 HeapAt(int i) {
    const float x = 0.6f * static_cast<float>(i % 8) - 2.1f;
    const float z = 0.6f * static_cast<float>(i / 8) - 2.1f;
    const float away = std::fabs(x) < 0.5f && std::fabs(z) < 0.5f ? 1.2f : 0.0f;
    return btVector3(x + away, 0.25f, z + away);
}

// The hero's own controller at the origin and the light carry controller made from it, over a floor and
// the heap of boxes, in a world of its own.
struct CarryScene {
    CarryScene() {
        static_cast<void>(g_MemoryLib.Init());  // started once for the program; a second call changes nothing
        kit::WorldInfo worldInfo;
        worldInfo.gravity = {0, -9.8f, 0, 0};
        world = kit::World::Create(worldInfo);
        oxPhysController::SetManagerWorld(world);
        contacts.Create(256, sizeof(CCharacterContactNode));
        carriers.Create(16, sizeof(CCharacterAttachNode));
        SetCharacterNodePools(&contacts, &carriers);
        g_PhysicsManager.registry.Init(16);
        g_PhysicsManager.registry.SetWorld(world);
        kit::Shape* floor = kit::CreateBox({50, 0.5f, 50, 0}, 0);
        kit::Shape* box = kit::CreateBox({0.25f, 0.25f, 0.25f, 0}, 0);
        Fixed(floor, 0, -0.5f, 0);
        for (int i = 0; i < kHeap; ++i)
            Fixed(box, HeapAt(i).x(), HeapAt(i).y(), HeapAt(i).z());
        floor->RemoveReference();
        box->RemoveReference();
        kit::Shape* capsule = kit::CreateCapsule({0, 0.3f, 0, 0}, {0, 1.5f, 0, 0}, 0.3f);
        kit::Phantom* phantom =
            kit::Phantom::CreateShape(capsule, kit::Transform::Translation(0, 0.05f, 0), 5);
        capsule->RemoveReference();
        phantom->SetProperty(kPhysPropertyController, 0);
        CCharacterCreateInfo info;
        info.transform = Mat44SetTranslation({0, 0.05f, 0, 1});
        made = own.CreateFromDescriptor(phantom, info);
        phantom->RemoveReference();
        if (!made) return;
        own.AddToWorld(world);
        g_PhysicsManager.registry.RegisterObject(own);
        made = carry.CreateFromController(own, CCharacterCreateInfo());
        if (!made) return;
        g_PhysicsManager.registry.RegisterObject(carry);
        carry.SetTransform(Mat44SetTranslation({0, 0.05f, 0, 1}));
        kit::Shape* held = kit::CreateBox({0.8f, 0.9f, 0.8f, 0}, 0);
        query.Rebuild(held, false, true);
        // What the held object's hand offers: contacts where the hero stands, no sweep.
        query.length = 0.0f;
        held->RemoveReference();
        carry.query = &query;
    }
    ~CarryScene() {
        carry.query = nullptr;
        query.Rebuild(nullptr, false, false);
        carry.Detach();
        own.Detach();
        for (kit::Body* b : bodies) {
            world->RemoveBody(b);
            b->RemoveReference();
        }
        g_PhysicsManager.registry.Term();
        oxPhysController::SetManagerWorld(nullptr);
        world->RemoveReference();
        SetCharacterNodePools(nullptr, nullptr);
        contacts.Destroy();
        carriers.Destroy();
    }
    void Fixed(kit::Shape* shape, float x, float y, float z) {
        kit::BodyInfo info;
        info.shape = shape;
        info.motionType = kit::kMotionFixed;
        info.transform = kit::Transform::Translation(x, y, z);
        kit::Body* body = kit::Body::Create(info);
        world->AddBody(body);
        bodies.push_back(body);
    }
    // n records on the heap's bodies round the hero, each facing him from its own direction and distance.
    void GiveContacts(int n) {
        carry.contactCount = 0;
        for (int i = 0; i < n && i < CCarryPhysController::kMaxContacts; ++i) {
            const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
            CQueryResult hit;
            hit.normal = {-std::sin(a), 0.1f * static_cast<float>(i % 3), -std::cos(a), 0};
            hit.position = {0.3f * std::sin(a), 0.9f, 0.3f * std::cos(a), 1};
            hit.owner.rigidBody = bodies[1 + i % kHeap];
            hit.value = 0.01f * static_cast<float>(i % 17);
            carry.contacts[carry.contactCount++] = hit;
        }
    }

    kit::World* world = nullptr;
    CFixedPool contacts, carriers;
    std::vector<kit::Body*> bodies;
    CCharacterPhysController own;
    CCarryPhysControllerL carry;
    CPhysicsQuery query;
    bool made = false;
};

void BM_CarrySolveContacts(benchmark::State& state) {
    CarryScene scene;
    if (!scene.made) {
        state.SkipWithError("the carry controller was not made");
        return;
    }
    scene.GiveContacts(static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(scene.carry.SolveContacts({0, 0, 2, 0}, kStep, true));
    const uint64_t before = bench::MallocCount();
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.carry.SolveContacts({0, 0, 2, 0}, kStep, true));
    if (bench::MallocCount() != before) state.SkipWithError("the solve allocates");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["us_per_solve"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CarryCollectContacts(benchmark::State& state) {
    CarryScene scene;
    if (!scene.made) {
        state.SkipWithError("the carry controller was not made");
        return;
    }
    CCarryContactFilter filter;
    scene.carry.PrepareFilter(filter, nullptr);
    // The records must be what the query finds in the heap: some, not every box.
    if (!scene.carry.CollectContacts(filter, kStep) || scene.carry.contactCount >= kHeap) {
        state.SkipWithError("the query does not find the heap's nearest boxes");
        return;
    }
    const uint64_t before = bench::MallocCount();
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.carry.CollectContacts(filter, kStep));
    // The query's collectors fill the thread's records and the kit's pair gathering keeps its list: a warm
    // collection takes nothing from the C heap.
    const uint64_t mallocs = bench::MallocCount() - before;
    state.counters["mallocs_per_collect"] =
        static_cast<double>(mallocs) / static_cast<double>(state.iterations());
    if (mallocs != 0) state.SkipWithError("the collection allocates");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["us_per_collect"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One whole physics step of the light carry's controller in the heap, walking at 2 m/s: the contacts
// gathered, the move solved, the proxy stepped, the touched bodies pushed. Back at the start each time.
void BM_CarryStep(benchmark::State& state) {
    CarryScene scene;
    if (!scene.made) {
        state.SkipWithError("the carry controller was not made");
        return;
    }
    scene.own.RemoveFromWorld(scene.world);
    scene.carry.AddToWorld(scene.world);
    oxPhysStepInfo step;
    step.stepTime = kStep;
    const Mat44 start = Mat44SetTranslation({0, 0.05f, 0, 1});
    auto once = [&] {
        scene.carry.SetTransform(start);
        scene.carry.SetLinearVelocity({0, 0, 2, 0});
        scene.carry.Update(0, step, 0);
    };
    for (int i = 0; i < 4; ++i)
        once();
    const uint64_t before = bench::MallocCount();
    for (auto _ : state)
        once();
    const uint64_t mallocs = bench::MallocCount() - before;
    state.counters["mallocs_per_step"] =
        static_cast<double>(mallocs) / static_cast<double>(state.iterations());
    if (mallocs != 0) state.SkipWithError("the step allocates");
    scene.carry.RemoveFromWorld(scene.world);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["us_per_step"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The library's world with the same floor and heap.
struct BulletHeap {
    BulletHeap()
        : dispatcher(&configuration),
          world(&dispatcher, &broadphase, &solver, &configuration),
          floor(btVector3(50, 0.5f, 50)),
          box(btVector3(0.25f, 0.25f, 0.25f)),
          capsule(0.3f, 1.2f),
          held(btVector3(0.8f, 0.9f, 0.8f)) {
        broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&ghostCallback);
        auto fixed = [&](btCollisionShape* shape, btVector3 at) {
            auto body = std::make_unique<btRigidBody>(0, nullptr, shape);
            body->setWorldTransform(btTransform(btQuaternion::getIdentity(), at));
            world.addRigidBody(body.get());
            bodies.push_back(std::move(body));
        };
        fixed(&floor, btVector3(0, -0.5f, 0));
        for (int i = 0; i < kHeap; ++i)
            fixed(&box, HeapAt(i));
        ghost.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, 0.95f, 0)));
        ghost.setCollisionShape(&capsule);
        ghost.setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
        world.addCollisionObject(&ghost, btBroadphaseProxy::CharacterFilter,
                                 btBroadphaseProxy::StaticFilter | btBroadphaseProxy::DefaultFilter);
        character = std::make_unique<btKinematicCharacterController>(&ghost, &capsule, 0.35f);
        character->setWalkDirection(btVector3(0, 0, 2) * kStep);
        probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, 0.95f, 0)));
        probe.setCollisionShape(&held);
        world.updateAabbs();
        world.computeOverlappingPairs();
    }
    ~BulletHeap() {
        world.removeCollisionObject(&ghost);
        for (auto& b : bodies)
            world.removeRigidBody(b.get());
    }
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    btGhostPairCallback ghostCallback;
    btBoxShape floor, box;
    btCapsuleShape capsule;
    btBoxShape held;
    btPairCachingGhostObject ghost;
    btCollisionObject probe;
    std::unique_ptr<btKinematicCharacterController> character;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
};

void BM_BulletCharacterStep(benchmark::State& state) {
    BulletHeap heap;
    for (auto _ : state) {
        // Back to the start each time, so that every step meets the same heap.
        heap.character->warp(btVector3(0, 0.95f, 0));
        heap.character->updateAction(&heap.world, kStep);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["us_per_step"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

struct CountContacts : btCollisionWorld::ContactResultCallback {
    btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override {
        ++count;
        return 0;
    }
    int count = 0;
};

void BM_BulletContactTest(benchmark::State& state) {
    BulletHeap heap;
    CountContacts first;
    heap.world.contactTest(&heap.probe, first);
    if (first.count == 0) {
        state.SkipWithError("the contact test finds nothing");
        return;
    }
    for (auto _ : state) {
        CountContacts contacts;
        heap.world.contactTest(&heap.probe, contacts);
        benchmark::DoNotOptimize(contacts.count);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["us_per_collect"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The heavy carry's grip: a 60-kg 1-m box on the floor, away from the heap, driven by its own controller.
struct GripScene {
    GripScene() {
        kit::Shape* shape = kit::CreateBox({0.5f, 0.5f, 0.5f, 0}, 0);
        kit::BodyInfo info;
        info.shape = shape;
        info.mass = 60.0f;
        info.transform = kit::Transform::Translation(kGripAt.x(), kGripAt.y(), kGripAt.z());
        body = kit::Body::Create(info);
        shape->RemoveReference();
        body->SetProperty(kPhysPropertyController, 0);
        scene.world->AddBody(body);
        made = scene.made && controller.AttachToBody(body, oxPhysAttachParams{});
        ArmGripListener(listener, body, &controller, 0);
    }
    ~GripScene() {
        controller.Detach();
        scene.world->RemoveBody(body);
        body->RemoveReference();
    }
    static inline const btVector3 kGripAt{6, 0.5f, 0};
    CarryScene scene;
    kit::Body* body = nullptr;
    oxPhysControllerPureDyn controller;
    CCarryPhysListener listener;
    bool made = false;
};

void BM_CarryComputeGripPoints(benchmark::State& state) {
    GripScene grip;
    ComputeGripPoints(grip.listener, true);
    if (!grip.made || grip.listener.gripCount != 4 || !grip.listener.groundFound) {
        state.SkipWithError("the grip search does not find the box's four corners and the floor");
        return;
    }
    const uint64_t before = bench::MallocCount();
    for (auto _ : state) {
        ComputeGripPoints(grip.listener, true);
        benchmark::DoNotOptimize(grip.listener.gripCount);
    }
    state.counters["mallocs_per_grip"] =
        static_cast<double>(bench::MallocCount() - before) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["us_per_grip"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CarryUpdateGripProbe(benchmark::State& state) {
    GripScene grip;
    // 32 grip points along the box's bottom edges.
    for (int i = 0; i < CCarryPhysListener::kMaxGripPoints; ++i) {
        const float x = -0.45f + 0.9f * static_cast<float>(i % 16) / 15.0f;
        grip.listener.gripPoints[i] = {x, -0.5f, i < 16 ? 0.5f : -0.5f, 1};
    }
    grip.listener.gripCount = CCarryPhysListener::kMaxGripPoints;
    UpdateGripProbe(grip.listener, 0.2f);
    if (!grip.made || !grip.listener.groundFound) {
        state.SkipWithError("the probe does not find the floor");
        return;
    }
    const uint64_t before = bench::MallocCount();
    for (auto _ : state) {
        UpdateGripProbe(grip.listener, 0.2f);
        benchmark::DoNotOptimize(grip.listener.groundPoint);
    }
    state.counters["mallocs_per_probe"] =
        static_cast<double>(bench::MallocCount() - before) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["us_per_probe"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The library's world with the floor, the heap and the grip's box.
struct BulletGrip {
    BulletGrip() : gripBox(btVector3(0.5f, 0.5f, 0.5f)), capsule(0.2f, 1.1f), sphere(0.1f) {
        auto body = std::make_unique<btRigidBody>(60.0f, nullptr, &gripBox);
        body->setWorldTransform(btTransform(btQuaternion::getIdentity(), GripScene::kGripAt));
        heap.world.addRigidBody(body.get());
        heap.bodies.push_back(std::move(body));
        heap.world.updateAabbs();
        heap.world.computeOverlappingPairs();
    }
    int Sweep(const btConvexShape& shape, const btTransform& from, const btVector3& to) {
        btCollisionWorld::ClosestConvexResultCallback hit(from.getOrigin(), to);
        heap.world.convexSweepTest(&shape, from, btTransform(from.getBasis(), to), hit);
        return hit.hasHit() ? 1 : 0;
    }
    BulletHeap heap;
    btBoxShape gripBox;
    btCapsuleShapeX capsule;
    btSphereShape sphere;
};

void BM_BulletGripSweeps(benchmark::State& state) {
    BulletGrip bullet;
    const btVector3 start = GripScene::kGripAt + btVector3(0, -0.72f, 0.5f);
    const btVector3 end = start + btVector3(0, 1.44f, 0);
    auto sweeps = [&] {
        int hits = 0;
        for (const float turn : {-0.1f, 0.1f}) {
            const btQuaternion q(btVector3(0, 0, 1), turn);
            hits += bullet.Sweep(bullet.capsule, btTransform(q, start), end);
            hits += bullet.Sweep(bullet.capsule, btTransform(q, end), start);
        }
        return hits;
    };
    if (sweeps() != 4) {
        state.SkipWithError("the sweeps do not meet the box");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(sweeps());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["us_per_grip"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BulletProbeSweeps(benchmark::State& state) {
    BulletGrip bullet;
    auto sweeps = [&] {
        int hits = 0;
        for (int i = 0; i < CCarryPhysListener::kMaxGripPoints; ++i) {
            const float x = -0.45f + 0.9f * static_cast<float>(i % 16) / 15.0f;
            const btVector3 from = GripScene::kGripAt + btVector3(x, 0.25f, i < 16 ? 0.5f : -0.5f);
            hits += bullet.Sweep(bullet.sphere, btTransform(btQuaternion::getIdentity(), from),
                                 from - btVector3(0, 0.95f, 0));
        }
        return hits;
    };
    if (sweeps() == 0) {
        state.SkipWithError("the sweeps find nothing");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(sweeps());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["us_per_probe"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_CarrySolveContacts)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond)->UseRealTime();
// The same three arguments, so that each solve has its step to compare with (the step does not read it).
BENCHMARK(BM_BulletCharacterStep)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CarryCollectContacts)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CarryStep)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BulletContactTest)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CarryComputeGripPoints)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BulletGripSweeps)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CarryUpdateGripProbe)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BulletProbeSweeps)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings(
        {{"BM_CarrySolveContacts", "BM_BulletCharacterStep"},
         {"BM_CarryCollectContacts", "BM_BulletContactTest"},
         {"BM_CarryComputeGripPoints", "BM_BulletGripSweeps"},
         {"BM_CarryUpdateGripProbe", "BM_BulletProbeSweeps"}},
        {"us_per_solve", "us_per_step", "us_per_collect", "mallocs_per_collect", "mallocs_per_step",
         "us_per_grip", "mallocs_per_grip", "us_per_probe", "mallocs_per_probe"});
    benchmark::Shutdown();
    return 0;
}
