// Character proxies and the breakable objects' force solver against the rigid-body library's own:
// - 100 capsule characters walking among boxes, one step of all of them: the kit's proxies (manifold,
//   plane solve, casts) against the library's kinematic character controllers;
// - 30 of the game's walking characters (the whole controller: probe, contact sorting, movement solver,
//   gravity curve, standing and carry passes around the proxy) among the same boxes, one sub-step of all
//   of them, against 30 of the library's kinematic character controllers;
// - 64 pieces held in a chain with cross links and pulled apart: one solve and integration of the force
//   solver against a step of the library's sequential-impulse solver over the same links.
// Quiet and oversubscribed.
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/settings.h"
#include "compat/physics/kit.h"
#include "engine/physics/breakables/phys_break_solver.h"
#include "engine/platform/math/mathlib.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/pool.h"
#include "game/physics/character/character_controller.h"

namespace {

// Times character movement and a force solver for linked pieces against Bullet, on scenes with the
// same layout. BoxAt, CharacterAt, kWalk and kStep place and drive the characters in all the
// scenes, and ForEachLink gives both solvers the same links. A scene struct builds its world in
// the constructor and takes it apart in the destructor, removing objects before the world that
// holds them. The character benchmarks run ten untimed steps first. One iteration is one step of
// the whole scene, and the items counted are characters or pieces.
constexpr int kCharacters = 100;
constexpr int kGameCharacters = 30;
constexpr int kBoxes = 60;
constexpr int kPieces = 64;
constexpr float kStep = 1.0f / 60.0f;

// Where box i stands: on a 10 x 6 grid 4 m apart, half a metre off the lines the characters walk.
btVector3 BoxAt(int i) {
    return btVector3(4.0f * static_cast<float>(i % 10) + 0.5f, 0.5f,
                     4.0f * static_cast<float>(i / 10) + 0.5f);
}
// Character i starts on a 10 x 10 grid 4 m apart between the boxes and walks diagonally.
btVector3 CharacterAt(int i) {
    // Character 13 starts at (14, 1, 6). The 1.8 m capsules centred at y = 1 begin 0.1 m above the
    // ground and sink towards it in the untimed steps; GameCharacters takes only x and z from here
    // and sets its own height.
    return btVector3(4.0f * static_cast<float>(i % 10) + 2.0f, 1.0f,
                     4.0f * static_cast<float>(i / 10) + 2.0f);
}
const btVector3 kWalk(1.0f, 0.0f, 0.7f);

struct KitCharacters {
    KitCharacters() {
        world = kit::World::Create(kit::WorldInfo{});
        kit::Shape* ground = kit::CreateBox({100, 0.5f, 100, 0}, 0);
        kit::Shape* box = kit::CreateBox({0.5f, 0.5f, 0.5f, 0}, 0);
        // A segment from -0.5 to 0.5 with radius 0.4, so 1.8 m in all with the origin in the
        // middle. Bullet's capsule(0.4f, 1.0f) has the same size, as its height counts only the
        // part between the caps.
        kit::Shape* capsule = kit::CreateCapsule({0, -0.5f, 0, 0}, {0, 0.5f, 0, 0}, 0.4f);
        auto fixed = [&](kit::Shape* shape, btVector3 at) {
            kit::BodyInfo info;
            info.shape = shape;
            info.motionType = kit::kMotionFixed;
            info.mass = 0;
            info.transform = kit::Transform::Translation(at.x(), at.y(), at.z());
            kit::Body* body = kit::Body::Create(info);
            world->AddBody(body);
            bodies.push_back(body);
        };
        fixed(ground, btVector3(20, -0.5f, 20));
        for (int i = 0; i < kBoxes; ++i)
            fixed(box, BoxAt(i));
        for (int i = 0; i < kCharacters; ++i) {
            const btVector3 at = CharacterAt(i);
            kit::Phantom* phantom =
                kit::Phantom::CreateShape(capsule, kit::Transform::Translation(at.x(), at.y(), at.z()), 0);
            world->AddPhantom(phantom);
            kit::CharacterProxyInfo info;
            info.position = {at.x(), at.y(), at.z(), 1};
            info.shapePhantom = phantom;
            info.staticFriction = 1.0f;
            proxies.push_back(new kit::CharacterProxy(info));
            phantoms.push_back(phantom);
        }
        // Drops the creator's references. From here on the shapes live through the bodies and
        // phantoms that use them, so the destructor does not release them.
        for (kit::Shape* s : {ground, box, capsule})
            s->RemoveReference();
    }
    // The proxies go first because they were built on the phantoms; phantoms and bodies then leave
    // the world before their references are dropped, and the world goes last.
    ~KitCharacters() {
        for (kit::CharacterProxy* p : proxies)
            p->RemoveReference();
        for (kit::Phantom* p : phantoms) {
            world->RemovePhantom(p);
            p->RemoveReference();
        }
        for (kit::Body* b : bodies) {
            world->RemoveBody(b);
            b->RemoveReference();
        }
        world->RemoveReference();
    }
    // The world itself is not stepped: its bodies are all fixed, and the proxies move themselves
    // in Integrate.
    void Step() {
        for (kit::CharacterProxy* p : proxies) {
            kit::Vector4 v = p->GetLinearVelocity();
            // Horizontal speed is set again in each step, so a character stopped by a box keeps
            // pushing. Only the vertical speed carries over, with gravity adding 9.8 / 60 = 0.163
            // m/s downwards.
            p->SetLinearVelocity({kWalk.x(), v.y - 9.8f * kStep, kWalk.z(), 0});
            p->Integrate(kStep);
        }
    }
    kit::World* world = nullptr;
    std::vector<kit::Body*> bodies;
    std::vector<kit::Phantom*> phantoms;
    std::vector<kit::CharacterProxy*> proxies;
};

struct BulletCharacters {
    explicit BulletCharacters(int count = kCharacters)
        : dispatcher(&configuration),
          world(&dispatcher, &broadphase, &solver, &configuration),
          ground(btVector3(100, 0.5f, 100)),
          box(btVector3(0.5f, 0.5f, 0.5f)),
          capsule(0.4f, 1.0f) {
        // Pair-caching ghosts learn of their overlaps through this callback. Without it their
        // caches would stay empty, and the controllers would find neither ground nor boxes.
        broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&ghostCallback);
        auto fixed = [&](btCollisionShape* shape, btVector3 at) {
            auto body = std::make_unique<btRigidBody>(0, nullptr, shape);
            body->setWorldTransform(btTransform(btQuaternion::getIdentity(), at));
            world.addRigidBody(body.get());
            bodies.push_back(std::move(body));
        };
        fixed(&ground, btVector3(20, -0.5f, 20));
        for (int i = 0; i < kBoxes; ++i)
            fixed(&box, BoxAt(i));
        for (int i = 0; i < count; ++i) {
            auto ghost = std::make_unique<btPairCachingGhostObject>();
            ghost->setWorldTransform(btTransform(btQuaternion::getIdentity(), CharacterAt(i)));
            ghost->setCollisionShape(&capsule);
            ghost->setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
            auto controller = std::make_unique<btKinematicCharacterController>(ghost.get(), &capsule, 0.35f);
            // The mask leaves out the character group, so characters collide with the ground and
            // the boxes but not with one another.
            world.addCollisionObject(ghost.get(), btBroadphaseProxy::CharacterFilter,
                                     btBroadphaseProxy::StaticFilter | btBroadphaseProxy::DefaultFilter);
            world.addAction(controller.get());
            // Bullet's controller takes a displacement per step, not a velocity: 1 m/s along x
            // becomes 1/60 m. The kit and game scenes pass kWalk as a velocity.
            controller->setWalkDirection(kWalk * kStep);
            ghosts.push_back(std::move(ghost));
            controllers.push_back(std::move(controller));
        }
    }
    // The world holds raw pointers, so everything is taken out of it before the vectors free the
    // objects, the controllers ahead of the ghosts they move.
    ~BulletCharacters() {
        for (auto& c : controllers)
            world.removeAction(c.get());
        for (auto& g : ghosts)
            world.removeCollisionObject(g.get());
        for (auto& b : bodies)
            world.removeRigidBody(b.get());
    }
    // C++ builds members in this order, whatever the initialiser list says, and destroys them in
    // reverse. The world takes pointers to the four members above it, so they must stay before it.
    // The vectors come last so that the shapes outlive the bodies and ghosts that use them.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    btGhostPairCallback ghostCallback;
    btBoxShape ground, box;
    btCapsuleShape capsule;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btPairCachingGhostObject>> ghosts;
    std::vector<std::unique_ptr<btKinematicCharacterController>> controllers;
};

// The game's walking characters: capsules of radius 0.4 from the feet to 1.8 m, the default descriptor's
// values, stepped through the three phases of a sub-step around the world's step as the physics manager
// steps them.
struct GameCharacters {
    GameCharacters() {
        static_cast<void>(g_MemoryLib.Init());  // started once for the program; a second call changes nothing
        kit::WorldInfo worldInfo;
        worldInfo.gravity = {0, -9.8f, 0, 0};
        world = kit::World::Create(worldInfo);
        oxPhysController::SetManagerWorld(world);
        contacts.Create(64 * kGameCharacters, sizeof(CCharacterContactNode));
        carriers.Create(16, sizeof(CCharacterAttachNode));
        SetCharacterNodePools(&contacts, &carriers);
        kit::Shape* ground = kit::CreateBox({100, 0.5f, 100, 0}, 0);
        kit::Shape* box = kit::CreateBox({0.5f, 0.5f, 0.5f, 0}, 0);
        // The origin is at the feet: the segment from 0.4 to 1.4 plus the radius spans 0 to 1.8 m,
        // so the phantom's height is the height of the feet.
        kit::Shape* capsule = kit::CreateCapsule({0, 0.4f, 0, 0}, {0, 1.4f, 0, 0}, 0.4f);
        auto fixed = [&](kit::Shape* shape, btVector3 at) {
            kit::BodyInfo info;
            info.shape = shape;
            info.motionType = kit::kMotionFixed;
            info.transform = kit::Transform::Translation(at.x(), at.y(), at.z());
            kit::Body* body = kit::Body::Create(info);
            world->AddBody(body);
            bodies.push_back(body);
        };
        fixed(ground, btVector3(20, -0.5f, 20));
        for (int i = 0; i < kBoxes; ++i)
            fixed(box, BoxAt(i));
        for (int i = 0; i < kGameCharacters; ++i) {
            const btVector3 at = CharacterAt(i);
            const float feet = 0.05f;  // standing on the ground at the proxy's keep distance
            kit::Phantom* phantom =
                kit::Phantom::CreateShape(capsule, kit::Transform::Translation(at.x(), feet, at.z()), 5);
            phantom->SetProperty(kPhysPropertyController, 0);
            auto controller = std::make_unique<CCharacterPhysController>();
            CCharacterCreateInfo info;
            info.transform = Mat44SetTranslation({at.x(), feet, at.z(), 1});
            // A controller that cannot be created is left out of the vector. BM_GameCharacters
            // compares the vector's size with kGameCharacters and does not time a short scene.
            if (controller->CreateFromDescriptor(phantom, info)) {
                controller->AddToWorld(world);
                controller->SetLinearVelocity({kWalk.x(), 0, kWalk.z(), 0});
                characters.push_back(std::move(controller));
            }
            phantom->RemoveReference();
        }
        for (kit::Shape* s : {ground, box, capsule})
            s->RemoveReference();
    }
    ~GameCharacters() {
        // Every controller is detached before any is destroyed, and the world, the manager's
        // pointer to it and the node pools all stay in place until the controllers are gone.
        for (auto& c : characters)
            c->Detach();
        characters.clear();
        for (kit::Body* b : bodies) {
            world->RemoveBody(b);
            b->RemoveReference();
        }
        oxPhysController::SetManagerWorld(nullptr);
        world->RemoveReference();
        SetCharacterNodePools(nullptr, nullptr);
        contacts.Destroy();
        carriers.Destroy();
    }
    void Step() {
        oxPhysStepInfo step;
        step.stepTime = kStep;
        // Each phase runs over all characters before the next begins, with the world's step
        // between phases 0 and 1. Merging the last two loops would let one character finish phase
        // 2 while others still wait for phase 1.
        for (auto& c : characters)
            c->Update(0, step, 0);
        world->Step(kStep);
        for (auto& c : characters)
            c->Update(1, step, 0);
        for (auto& c : characters)
            c->Update(2, step, 0);
    }
    kit::World* world = nullptr;
    CFixedPool contacts, carriers;
    std::vector<kit::Body*> bodies;
    std::vector<std::unique_ptr<CCharacterPhysController>> characters;
};

void BM_ProxyCharacters(benchmark::State& state) {
    KitCharacters scene;
    for (int i = 0; i < 10; ++i)
        scene.Step();
    for (auto _ : state)
        scene.Step();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCharacters);
}

void BM_BulletCharacters(benchmark::State& state) {
    BulletCharacters scene;
    // With a maximum of 0 substeps Bullet advances by exactly the time passed in, one step per
    // call. With a positive maximum it would accumulate time and could run no step or several.
    for (int i = 0; i < 10; ++i)
        scene.world.stepSimulation(kStep, 0, kStep);
    for (auto _ : state)
        scene.world.stepSimulation(kStep, 0, kStep);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCharacters);
}

// Microseconds per character per sub-step: the time per iteration over the characters.
void BM_GameCharacters(benchmark::State& state) {
    GameCharacters scene;
    if (scene.characters.size() != static_cast<size_t>(kGameCharacters)) {
        state.SkipWithError("a character controller was not created");
        return;
    }
    Vec4 before, after;
    scene.characters.front()->GetPosition(before);
    for (int i = 0; i < 10; ++i)
        scene.Step();
    // Ten steps of 1/60 s at 1 m/s come to about 0.167 m, so the bar of 0.1 m below leaves room
    // for a slow start but stops a scene whose first character is stuck.
    scene.characters.front()->GetPosition(after);
    // 10 sub-steps at 1 m/s along x: the characters must really walk for the figure to mean anything.
    if (after.x - before.x < 0.1f) {
        state.SkipWithError("the characters do not walk");
        return;
    }
    for (auto _ : state)
        scene.Step();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kGameCharacters);
    // The count over time, inverted, gives the time per character: 1000 iterations of 30
    // characters in 0.06 s give 0.06 / 30000 = 2e-06 s, or 2 microseconds.
    state.counters["us_per_character"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kGameCharacters,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BulletCharacters30(benchmark::State& state) {
    BulletCharacters scene(kGameCharacters);
    for (int i = 0; i < 10; ++i)
        scene.world.stepSimulation(kStep, 0, kStep);
    for (auto _ : state)
        scene.world.stepSimulation(kStep, 0, kStep);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kGameCharacters);
    state.counters["us_per_character"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kGameCharacters,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The links: a chain along X, and every fourth piece to the one four further on.
template <typename Link>
void ForEachLink(Link link) {
    for (int i = 0; i + 1 < kPieces; ++i)
        link(i, i + 1);
    // The last i is 56, which joins piece 60. That makes 15 cross links, 78 links with the 63 of
    // the chain.
    for (int i = 0; i + 4 < kPieces; i += 4)
        link(i, i + 4);
}

void BM_BreakSolverPieces(benchmark::State& state) {
    oxPhysBreakSolver solver;
    oxPhysBreakSolver::Create(solver, oxPhysBreakSolverConfig{});
    std::vector<oxPhysBreakBody*> pieces;
    for (int i = 0; i < kPieces; ++i) {
        oxPhysBreakBody* b = solver.TakeBody();
        b->position = {static_cast<float>(i), 0, 0, 1};
        b->transform.r[3] = b->position;
        b->inverseMass = 1.0f;
        // The inverse of 1/6, the inertia about each axis of a 1 kg cube with 1 m sides. Bullet
        // takes the inertia itself, so its pieces are given 1/6.
        b->inverseInertia.r[0] = {6, 0, 0, 0};
        b->inverseInertia.r[1] = {0, 6, 0, 0};
        b->inverseInertia.r[2] = {0, 0, 6, 0};
        pieces.push_back(b);
    }
    ForEachLink(
        [&](int a, int b) { solver.SetupConnection(*solver.TakeConnection(), *pieces[a], *pieces[b]); });
    // Equal and opposite pulls on the two ends stretch the chain without a net force on the whole.
    // They are set once here, while the Bullet version applies its pair in every iteration.
    pieces.front()->external.linear = {-50, 0, 0, 0};
    pieces.back()->external.linear = {50, 0, 0, 0};
    for (auto _ : state) {
        for (oxPhysBreakBody* b : pieces)
            solver.Integrate(*b);
        benchmark::DoNotOptimize(solver.Solve());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPieces);
    oxPhysBreakSolver::Destroy(solver);
}

void BM_BulletSolverPieces(benchmark::State& state) {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    // Set before the bodies are added, because addRigidBody gives each body the gravity the world
    // has at that moment. The pulls on the ends are then the only outside forces.
    world.setGravity(btVector3(0, 0, 0));
    world.getSolverInfo().m_numIterations = 8;
    btSphereShape sphere(0.1f);
    std::vector<std::unique_ptr<btRigidBody>> pieces;
    for (int i = 0; i < kPieces; ++i) {
        btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &sphere,
                                                      btVector3(1.0f / 6, 1.0f / 6, 1.0f / 6));
        info.m_startWorldTransform =
            btTransform(btQuaternion::getIdentity(), btVector3(static_cast<float>(i), 0, 0));
        pieces.push_back(std::make_unique<btRigidBody>(info));
        // Bullet puts slow bodies to sleep, and a sleeping chain would make the timed steps nearly
        // free.
        pieces.back()->setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(pieces.back().get(), 1, 0);  // no contacts: links only
    }
    std::vector<std::unique_ptr<btTypedConstraint>> links;
    ForEachLink([&](int a, int b) {
        // The joint sits halfway between the pieces and is given in each one's own frame: for
        // pieces 0 and 4 the middle is x = 2, so the pivots are +2 and -2. Subtracting positions
        // is enough because the pieces start unrotated.
        const btVector3 middle(0.5f * static_cast<float>(a + b), 0, 0);
        links.push_back(std::make_unique<btPoint2PointConstraint>(
            *pieces[a], *pieces[b], middle - btVector3(static_cast<float>(a), 0, 0),
            middle - btVector3(static_cast<float>(b), 0, 0)));
        world.addConstraint(links.back().get(), true);
    });
    for (auto _ : state) {
        // stepSimulation clears the applied forces when it ends, so the pulls must be applied
        // again before each step.
        pieces.front()->applyCentralForce(btVector3(-50, 0, 0));
        pieces.back()->applyCentralForce(btVector3(50, 0, 0));
        world.stepSimulation(kStep, 0, kStep);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPieces);
    // The constraints refer to the bodies, so they leave the world first, and both are out of it
    // before the vectors free them.
    for (auto& l : links)
        world.removeConstraint(l.get());
    for (auto& p : pieces)
        world.removeRigidBody(p.get());
}

// Wall-clock time includes waiting for a core, which CPU time leaves out and which matters when
// the machine is oversubscribed.
BENCHMARK(BM_ProxyCharacters)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BulletCharacters)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_GameCharacters)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BulletCharacters30)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BreakSolverPieces)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BulletSolverPieces)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_ProxyCharacters", "BM_BulletCharacters"},
                            {"BM_GameCharacters", "BM_BulletCharacters30"},
                            {"BM_BreakSolverPieces", "BM_BulletSolverPieces"}});
    benchmark::Shutdown();
    return 0;
}
