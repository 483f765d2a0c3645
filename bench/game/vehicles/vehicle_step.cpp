// A car's step: 1, 8 and 32 of the game's vehicle instances (the demo car's tuning, rear drive, on full
// throttle) on a ground mesh of 10 082 triangles, stepped by the kit's world at 60 Hz, against the rigid-body
// library's own ray-cast vehicle (4 rays, the same 1200 kg chassis box) on the same mesh. The figure is the
// time of one world step shared by the cars (µs per car-step), with the heap allocations per step counted.
// Quiet and oversubscribed.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/ground_mesh.h"
#include "bench/malloc_count.h"
#include "bench/settings.h"
#include "compat/physics/kit.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/vehicles/simulation/vehicle_instance.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace {

// Both worlds advance by this same step, so a timed step covers equal simulated time in each.
constexpr float kStep = 1.0f / 60.0f;
// Cars drive +z side by side, 6 m apart, from z 20: 32 cars span 192 m of the 284 m mesh.
constexpr float kSpacing = 6.0f;

using bench::Ground;
using bench::GroundMesh;

// The demo car's tuning node (rear drive, top speed 120 km/h).
class Tuning {
  public:
    // Turns the JSON text into a tree, the tree into a binary image and the image into the node
    // the vehicles read. The conditions run in that order and the first failure aborts, so no
    // scene starts with a half-built tuning. The wheel radius of 0.4 is also the one given to the
    // library's wheels.
    Tuning() {
        const std::string text = R"({"name": "Root", "type": "Root", "children": [
            {"name": "Tunning", "type": "OBJECT", "children": [{"name": "fTopSpeed", "type": "FLOAT", "value": 120}]},
            {"name": "Wheels", "type": "OBJECT", "children": [
              {"name": "FrontWheels", "type": "OBJECT", "children": [{"name": "fRadius", "type": "FLOAT", "value": 0.4}]},
              {"name": "BackWheels", "type": "OBJECT", "children": [{"name": "fRadius", "type": "FLOAT", "value": 0.4},
                {"name": "fTransmissionRatio", "type": "FLOAT", "value": 0.5}]}]}]})";
        JsonValue value;
        std::string error;
        XmbTree tree;
        if (!ParseJson(text, &value, &error) || !XmbTreeFromJson(value, &tree, &error) ||
            !WriteXmbImage(tree, false, &image_, &error))
            std::abort();
        root_ = oxXMBNode::InitFromBuffer(image_.data(), image_.size());
    }
    const oxXMBNode& Root() const { return root_; }

  private:
    // Holds the bytes root_ was initialized from. Declared before root_, it is destroyed after it.
    std::vector<uint8_t> image_;
    oxXMBNode root_;
};

// Wheels 0 and 1 are in front (+z), 2 and 3 behind; even ones sit at x 0.8, odd ones at -0.8.
// Wheel 3 is thus at (-0.8, -0.15, -1.35), measured from the centre of the chassis box.
class BenchOwner : public CVehicleInstanceOwner {
  public:
    kit::Vector4 GetWheelHardpoint(int wheel) const override {
        const float x = wheel % 2 == 0 ? 0.8f : -0.8f;
        const float z = wheel < 2 ? 1.35f : -1.35f;
        return {x, -0.15f, z, 0};
    }
};

// Half extents give a box 1.8 m wide, 1 m high and 4.4 m long. Its centre starts at y 1.0 with the
// centre of mass 0.3 m lower, at 0.7, the height at which BulletScene places its bodies. The
// caller owns the reference to the returned body.
kit::Body* MakeChassis(float x, float z) {
    const kit::Vector4 half{0.9f, 0.5f, 2.2f, 0};
    kit::Shape* shape = kit::CreateBox(half, 0);
    kit::BodyInfo info;
    info.shape = shape;
    info.mass = 1200;
    info.motionType = kit::kMotionDynamic;
    info.transform = kit::Transform::Translation(x, 1.0f, z);
    info.centerOfMass = {0, -0.3f, 0, 0};
    const kit::MassProperties m = kit::ComputeBoxMassProperties(half, 1200);
    // Only the diagonal is passed on: a box's inertia about its own axes has no other terms.
    info.inertia = {m.inertia[0].x, m.inertia[1].y, m.inertia[2].z, 0};
    kit::Body* body = kit::Body::Create(info);
    // Gives up the creation reference; the body goes on using the shape.
    shape->RemoveReference();
    return body;
}

struct KitScene {
    explicit KitScene(int cars) {
        world = kit::World::Create(kit::WorldInfo{});
        const GroundMesh& mesh = Ground();
        kit::Shape* shape = kit::CreateMesh(mesh.vertices.data(), static_cast<int>(mesh.vertices.size()),
                                            mesh.indices.data(), mesh.Triangles());
        kit::BodyInfo info;
        info.shape = shape;
        info.motionType = kit::kMotionFixed;
        ground = kit::Body::Create(info);
        shape->RemoveReference();
        world->AddBody(ground);
        for (int i = 0; i < cars; ++i) {
            kit::Body* chassis = MakeChassis(20.0f + kSpacing * static_cast<float>(i), 20.0f);
            world->AddBody(chassis);
            CVehicleInstance* car = new CVehicleInstance(chassis, &owner, tuning.Root());
            // The order counts: the tuning is read first, Init follows, and only a car that passed
            // both joins the world as an action.
            if (!car->ReadTuning() || !car->Init() || !world->AddAction(car)) std::abort();
            car->inputStatus.SetInput(0, 1, 0, 0);
            chassisBodies.push_back(chassis);
            instances.push_back(car);
        }
    }
    // Each car leaves the world's actions before its references are dropped, and the world goes
    // last. This body runs before the members are destroyed, so `owner` and `tuning`, which the
    // cars were given, outlive them.
    ~KitScene() {
        for (size_t i = 0; i < instances.size(); ++i) {
            world->RemoveAction(instances[i]);
            instances[i]->RemoveReference();
            chassisBodies[i]->RemoveReference();
        }
        ground->RemoveReference();
        world->RemoveReference();
    }
    // The throttle is set again before each step, so full throttle does not depend on the input
    // surviving the previous one.
    void Step() {
        for (CVehicleInstance* car : instances)
            car->inputStatus.SetInput(0, 1, 0, 0);
        world->Step(kStep);
    }

    Tuning tuning;
    BenchOwner owner;
    kit::World* world = nullptr;
    kit::Body* ground = nullptr;
    std::vector<kit::Body*> chassisBodies;
    std::vector<CVehicleInstance*> instances;
};

struct BulletScene {
    explicit BulletScene(int cars) {
        const GroundMesh& mesh = Ground();
        // The library's vertex array refers to `points` and `indices` instead of copying them, so
        // neither vector may be resized or changed once it is built.
        for (const kit::Vector4& v : mesh.vertices)
            points.push_back(btVector3(v.x, v.y, v.z));
        indices.assign(mesh.indices.begin(), mesh.indices.end());
        triangles = std::make_unique<btTriangleIndexVertexArray>(
            mesh.Triangles(), indices.data(), 3 * static_cast<int>(sizeof(int)),
            static_cast<int>(points.size()), points[0].m_floats, static_cast<int>(sizeof(btVector3)));
        groundShape = std::make_unique<btBvhTriangleMeshShape>(triangles.get(), true);
        broadphase = std::make_unique<btDbvtBroadphase>();
        dispatcher = std::make_unique<btCollisionDispatcher>(&configuration);
        world = std::make_unique<btDiscreteDynamicsWorld>(dispatcher.get(), broadphase.get(), &solver,
                                                          &configuration);
        world->setGravity(btVector3(0, -9.81f, 0));
        // Mass 0 makes a body static in Bullet, and a static body needs no motion state here.
        groundBody = std::make_unique<btRigidBody>(0, nullptr, groundShape.get());
        world->addRigidBody(groundBody.get());
        raycaster = std::make_unique<btDefaultVehicleRaycaster>(world.get());
        // The chassis box, its centre of mass 0.3 m low as the kit's.
        chassisBox = std::make_unique<btBoxShape>(btVector3(0.9f, 0.5f, 2.2f));
        compound = std::make_unique<btCompoundShape>();
        btTransform local;
        local.setIdentity();
        // Bullet takes a body's origin as its centre of mass, so the box is raised 0.3 m within
        // the compound. With the body at y 0.7 the box centre is at 1.0, as in MakeChassis.
        local.setOrigin(btVector3(0, 0.3f, 0));
        compound->addChildShape(local, chassisBox.get());
        btVector3 inertia;
        compound->calculateLocalInertia(1200, inertia);
        for (int i = 0; i < cars; ++i) {
            btTransform at;
            at.setIdentity();
            at.setOrigin(btVector3(20.0f + kSpacing * static_cast<float>(i), 0.7f, 20.0f));
            motions.push_back(std::make_unique<btDefaultMotionState>(at));
            bodies.push_back(
                std::make_unique<btRigidBody>(1200, motions.back().get(), compound.get(), inertia));
            // Keeps Bullet from putting a car to sleep, which would make its steps cheaper than
            // those of a moving one.
            bodies.back()->setActivationState(DISABLE_DEACTIVATION);
            world->addRigidBody(bodies.back().get());
            vehicles.push_back(
                std::make_unique<btRaycastVehicle>(tuning, bodies.back().get(), raycaster.get()));
            btRaycastVehicle& v = *vehicles.back();
            // Right, up and forward are the axes x, y and z, so the cars drive along +z as the
            // kit's do.
            v.setCoordinateSystem(0, 1, 2);
            for (int w = 0; w < 4; ++w) {
                const float x = w % 2 == 0 ? 0.8f : -0.8f, z = w < 2 ? 1.35f : -1.35f;
                // The same hardpoints as BenchOwner's, measured from the centre of mass: -0.15
                // from the box centre is +0.15 from a point 0.3 m below it. The two 0.4 values are
                // suspension rest length and wheel radius. The returned reference points into the
                // vehicle's wheel array, so it is used up before the next wheel is added.
                btWheelInfo& info = v.addWheel(btVector3(x, 0.15f, z), btVector3(0, -1, 0),
                                               btVector3(-1, 0, 0), 0.4f, 0.4f, tuning, w < 2);
                info.m_suspensionStiffness = 30;
                info.m_wheelsDampingRelaxation = 2.3f;
                info.m_wheelsDampingCompression = 4.4f;
                info.m_frictionSlip = 3;
            }
            world->addAction(&v);
        }
    }
    // The world holds plain pointers to the vehicles and bodies, so they are taken out while they
    // still exist.
    ~BulletScene() {
        for (auto& v : vehicles)
            world->removeAction(v.get());
        for (auto& b : bodies)
            world->removeRigidBody(b.get());
        world->removeRigidBody(groundBody.get());
    }
    void Step() {
        for (auto& v : vehicles) {
            // Wheels 2 and 3 are the rear pair. Together they push with 5000 N, at most about 4.2
            // m/s² for 1200 kg.
            v->applyEngineForce(2500, 2);
            v->applyEngineForce(2500, 3);
        }
        // With 0 substeps Bullet advances by exactly the time given, without accumulating or
        // interpolating, so one call is one step.
        world->stepSimulation(kStep, 0);
    }

    // Members are destroyed in reverse order, so this order is part of the design: vehicles go
    // before bodies, bodies before their motion states and shapes, and the world before its
    // solver, broadphase, dispatcher and configuration.
    std::vector<btVector3> points;
    std::vector<int> indices;
    std::unique_ptr<btTriangleIndexVertexArray> triangles;
    std::unique_ptr<btBvhTriangleMeshShape> groundShape;
    btDefaultCollisionConfiguration configuration;
    std::unique_ptr<btCollisionDispatcher> dispatcher;
    std::unique_ptr<btDbvtBroadphase> broadphase;
    btSequentialImpulseConstraintSolver solver;
    std::unique_ptr<btDiscreteDynamicsWorld> world;
    std::unique_ptr<btRigidBody> groundBody;
    std::unique_ptr<btDefaultVehicleRaycaster> raycaster;
    std::unique_ptr<btBoxShape> chassisBox;
    std::unique_ptr<btCompoundShape> compound;
    btRaycastVehicle::btVehicleTuning tuning;
    std::vector<std::unique_ptr<btDefaultMotionState>> motions;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btRaycastVehicle>> vehicles;
};

// Each run: a fresh scene settled for half a second on its wheels, then 400 steps timed (6.7 s of full
// throttle from rest, some 90 m: the cars stay well inside the mesh).
template <class Scene>
void RunCars(benchmark::State& state) {
    const int cars = static_cast<int>(state.range(0));
    Scene scene(cars);
    for (int i = 0; i < 30; ++i)
        scene.Step();
    // Read after the scene is built and settled, so only allocations from the timed steps are
    // counted.
    const uint64_t before = bench::MallocCount();
    int64_t steps = 0;
    for (auto _ : state) {
        scene.Step();
        ++steps;
    }
    state.SetItemsProcessed(steps * cars);
    // An average per world step, not per car. The division relies on at least one iteration, which
    // the fixed count of 400 provides.
    state.counters["allocs/step"] =
        benchmark::Counter(static_cast<double>(bench::MallocCount() - before) / static_cast<double>(steps));
    // The rate divides millions of car-steps by the elapsed seconds, and the inversion turns that
    // into microseconds per car-step. With 8 cars, 400 steps make 3200 car-steps; if they took
    // 0.016 s, the rate is 0.0032 / 0.016 = 0.2 and the counter shows 5.
    state.counters["us/car-step"] = benchmark::Counter(
        static_cast<double>(steps * cars) / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_KitCars(benchmark::State& state) {
    RunCars<KitScene>(state);
}
void BM_BulletRaycastCars(benchmark::State& state) {
    RunCars<BulletScene>(state);
}

// The fixed count makes both scenes simulate the same stretch of driving. A count chosen by
// elapsed time would vary with speed and could take the cars off the mesh.
BENCHMARK(BM_KitCars)->Arg(1)->Arg(8)->Arg(32)->Iterations(400)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BulletRaycastCars)
    ->Arg(1)
    ->Arg(8)
    ->Arg(32)
    ->Iterations(400)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The counter names must match the keys set in RunCars.
    bench::RunBothSettings({{"BM_KitCars", "BM_BulletRaycastCars"}}, {"allocs/step", "us/car-step"});
    benchmark::Shutdown();
    return 0;
}
