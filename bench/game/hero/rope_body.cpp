// The rope body's pre-step work before a wall of 1,000 and 10,000 static triangles (the limb reach, the
// free-swing record, the wall solver's sideways sweep, link probe, main cast, refinement ray and link cast,
// the pending velocities given to the body) against one convex sweep of the same capsule through a Bullet
// collision world holding the same triangles. Steps that take memory from the C heap (one in two or more)
// end the benchmark with an error. Quiet and oversubscribed.
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/malloc_count.h"
#include "bench/settings.h"
#include "compat/physics/kit.h"
#include "engine/platform/math/mathlib.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/pool.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/rope/hero_rope.h"
#include "game/physics/character/character_controller.h"
#include "game/physics/manager/physics_manager.h"
#include "game/ropes/phys_rope.h"
#include "game/ropes/rope_controller.h"

namespace {

// Times one CHeroRopePhysController::Update near a triangle wall against one Bullet convex sweep
// into the same wall. WallGrid makes the triangles for both sides, so their geometry cannot drift
// apart. RopeScene builds the physics world, the hero's own character controller and the rope
// body, and records in made whether that worked; the benchmark must test it before stepping. Each
// side counts heap allocations only round its timed loop, so setup stays out of the figures.
constexpr float kStep = 1.0f / 60.0f;
constexpr float kWallZ = 10.49f;

// A wall of n triangles (a grid of squares, two triangles each) facing -z at kWallZ, 8 m wide and 4 m high
// round x 10, y 1.
void WallGrid(int triangles, std::vector<kit::Vector4>& vertices, std::vector<uint32_t>& indices) {
    // Needs at least 2 triangles, or columns is 0 and the next division fails. The vectors must
    // come in empty, since the indices count from 0.
    const int squares = triangles / 2;
    // Twice as many columns as rows keeps the cells of the 8 by 4 m wall nearly square. Rounding
    // down can lose a few: 1000 triangles give 31 columns and 16 rows, so 992 triangles, while
    // 10000 give 100 by 50 and lose none.
    const int columns = static_cast<int>(std::sqrt(static_cast<float>(squares) * 2.0f));
    const int rows = squares / columns;
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= columns; ++c)
            vertices.push_back({6.0f + 8.0f * static_cast<float>(c) / static_cast<float>(columns),
                                -1.0f + 4.0f * static_cast<float>(r) / static_cast<float>(rows), kWallZ, 0});
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            // a and b are the lower corners, d and e the ones above them. With 31 columns a row
            // has 32 vertices, so the first cell is 0, 1, 32, 33.
            const uint32_t a = static_cast<uint32_t>(r * (columns + 1) + c), b = a + 1,
                           d = a + static_cast<uint32_t>(columns + 1), e = d + 1;
            // This winding makes both normals point to -z, the side the hero hangs on; swapping
            // two indices would turn a triangle round.
            indices.insert(indices.end(), {a, d, b, b, d, e});
        }
}

// The hero's character capsule, his rope body hanging 0.45 from the wall with his hand's link ahead of it.
struct RopeScene {
    explicit RopeScene(int triangles) {
        static_cast<void>(g_MemoryLib.Init());
        kit::WorldInfo worldInfo;
        worldInfo.gravity = {0, -9.8f, 0, 0};
        world = kit::World::Create(worldInfo);
        oxPhysController::SetManagerWorld(world);
        contacts.Create(256, sizeof(CCharacterContactNode));
        carriers.Create(16, sizeof(CCharacterAttachNode));
        SetCharacterNodePools(&contacts, &carriers);
        g_PhysicsManager.registry.Init(16);
        g_PhysicsManager.registry.SetWorld(world);
        WallGrid(triangles, vertices, indices);
        kit::Shape* mesh = kit::CreateMesh(vertices.data(), static_cast<int>(vertices.size()), indices.data(),
                                           static_cast<int>(indices.size() / 3));
        kit::BodyInfo info;
        info.shape = mesh;
        info.motionType = kit::kMotionFixed;
        wall = kit::Body::Create(info);
        // Drops only the creator's reference; the body still uses the shape. The capsule and the
        // phantom below are handed over in the same way.
        mesh->RemoveReference();
        world->AddBody(wall);
        kit::Shape* capsule = kit::CreateCapsule({0, 0.3f, 0, 0}, {0, 1.5f, 0, 0}, 0.3f);
        kit::Phantom* phantom =
            kit::Phantom::CreateShape(capsule, kit::Transform::Translation(0, 0.05f, 0), 5);
        capsule->RemoveReference();
        phantom->SetProperty(kPhysPropertyController, 0);
        CCharacterCreateInfo character;
        character.transform = Mat44SetTranslation({0, 0.05f, 0, 1});
        made = own.CreateFromDescriptor(phantom, character);
        phantom->RemoveReference();
        // Leaving early still counts as a finished construction, so the destructor runs its whole
        // teardown on a partly built scene.
        if (!made) return;
        own.AddToWorld(world);
        own.ownerEntity = &hero;
        g_PhysicsManager.registry.RegisterObject(own);
        hero.Load(nullptr, oxXMBNode::Empty());
        hero.classDesc = &VoskarEntity::s_ClassDesc;
        hero.body = &own;
        rope.bodyRadius = 0.2f;
        made = rope.CreateShapes(hero);
        if (!made) return;
        rope.physRope = &ropeEntity;
        link.attached = &particle;
        // Level with the body in x, 0.5 above it and 0.2 nearer the wall, which leaves 0.29 to the
        // triangles.
        link.target = {10, 1.5f, 10.2f, 1};
        rope.link = &link;
        rope.body.Attach(CHeroRopePhysController::kHanging);
        rope.body.SetTransform(Mat44SetTranslation({10, 1, 10, 1}));
        rope.body.flags &= ~CHeroRopePhysController::kSolverOff;
        // Faces +z, straight at the wall.
        rope.body.referenceFacing = {0, 0, 1, 0};
    }
    ~RopeScene() {
        // The rope only borrows these two. link is declared after rope and so is destroyed before
        // it; clearing the pointer keeps the rope from holding a dead link.
        rope.link = nullptr;
        rope.physRope = nullptr;
        rope.Shutdown();
        rope.body.Detach();
        g_PhysicsManager.registry.UnregisterObject(own);
        own.Detach();
        world->RemoveBody(wall);
        wall->RemoveReference();
        g_PhysicsManager.registry.Term();
        oxPhysController::SetManagerWorld(nullptr);
        world->RemoveReference();
        // The program-wide pool pointers are cleared before the pools themselves go.
        SetCharacterNodePools(nullptr, nullptr);
        contacts.Destroy();
        carriers.Destroy();
    }

    kit::World* world = nullptr;
    kit::Body* wall = nullptr;
    std::vector<kit::Vector4> vertices;
    std::vector<uint32_t> indices;
    CFixedPool contacts, carriers;
    VoskarEntity hero;
    CCharacterPhysController own;
    CPhysRope ropeEntity;
    CHeroRope rope;
    CRopeLink link;
    CRopeParticle particle;
    bool made = false;
};

void BM_RopeBodyStep(benchmark::State& state) {
    RopeScene scene(static_cast<int>(state.range(0)));
    if (!scene.made) {
        state.SkipWithError("the rope body could not be made");
        return;
    }
    oxPhysStepInfo step;
    step.stepTime = kStep;
    CHeroRopePhysController& body = scene.rope.body;
    // One step first: the casts' collectors are warm.
    body.Update(0, step, 0);
    // Read after the first step, so what that step allocates is not counted.
    const uint64_t before = bench::MallocCount();
    for (auto _ : state) {
        // Position and velocity are set anew for each step, so every iteration starts from the
        // same state instead of drifting along or into the wall. The velocity has a sideways part,
        // 0.3, and a part towards the wall, 0.2.
        body.SetTransform(Mat44SetTranslation({10, 1, 10, 1}));
        body.SetPendingLinearVelocity({0.3f, 0, 0.2f, 0});
        body.Update(0, step, 0);
        benchmark::DoNotOptimize(body.pendingLinearVelocity);
    }
    // Over 1000 iterations, 500 allocations end the run with the error and 499 do not.
    const uint64_t mallocs = bench::MallocCount() - before;
    // A one-off growth seen once under the oversubscribed setting's timing is not the step's own: the
    // error is for a step that allocates as a rule.
    if (mallocs * 2 >= static_cast<uint64_t>(state.iterations()))
        state.SkipWithError("the step takes memory from the C heap");
    state.counters["mallocs_per_step"] =
        static_cast<double>(mallocs) / static_cast<double>(state.iterations());
    state.counters["us_per_step"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BulletConvexSweep(benchmark::State& state) {
    std::vector<kit::Vector4> vertices;
    std::vector<uint32_t> indices;
    WallGrid(static_cast<int>(state.range(0)), vertices, indices);
    btTriangleMesh mesh;
    // Takes whole index triples; writing the bound as i + 2 also keeps it right for an empty list,
    // where size() - 2 would wrap round.
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        const kit::Vector4 &a = vertices[indices[i]], &b = vertices[indices[i + 1]],
                           &c = vertices[indices[i + 2]];
        mesh.addTriangle(btVector3(a.x, a.y, a.z), btVector3(b.x, b.y, b.z), btVector3(c.x, c.y, c.z));
    }
    // The shape refers to the mesh without copying it, so mesh has to be declared first and
    // outlive it.
    btBvhTriangleMeshShape shape(&mesh, true);
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    btCollisionObject wall;
    wall.setCollisionShape(&shape);
    world.addCollisionObject(&wall);
    // Bullet's height is the distance between the cap centres, so the whole capsule is 1.2 + 2 x
    // 0.2 = 1.6 long.
    btCapsuleShape capsule(0.2f, 1.2f);
    btTransform from, to;
    from.setIdentity();
    to.setIdentity();
    // The path runs 1.55 along z through the wall's middle. By geometry the capsule touches when
    // its centre is at 10.49 - 0.2 = 10.29, about 0.35 of the way.
    from.setOrigin(btVector3(10, 1, 9.75f));
    to.setOrigin(btVector3(10, 1, 11.3f));
    const uint64_t before = bench::MallocCount();
    for (auto _ : state) {
        // Made anew for each sweep: the callback keeps its closest fraction, and a reused one
        // would cut later sweeps short at the earlier hit.
        btCollisionWorld::ClosestConvexResultCallback result(from.getOrigin(), to.getOrigin());
        world.convexSweepTest(&capsule, from, to, result);
        benchmark::DoNotOptimize(result.m_closestHitFraction);
    }
    const uint64_t mallocs = bench::MallocCount() - before;
    state.counters["mallocs_per_sweep"] =
        static_cast<double>(mallocs) / static_cast<double>(state.iterations());
    state.counters["us_per_step"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // wall is declared after world and so destroyed first, yet the world's destructor still visits
    // the objects left in it; the wall must be taken out here.
    world.removeCollisionObject(&wall);
}

}  // namespace

BENCHMARK(BM_RopeBodyStep)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BulletConvexSweep)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The strings repeat the function and counter names used above, so a rename there has to be
    // made here too.
    bench::RunBothSettings({{"BM_RopeBodyStep", "BM_BulletConvexSweep"}},
                           {"us_per_step", "mallocs_per_step", "mallocs_per_sweep"});
    benchmark::Shutdown();
    return 0;
}
