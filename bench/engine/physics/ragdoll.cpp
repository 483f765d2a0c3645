// Ragdolls against the rigid-body library driven directly: world steps of 20 ragdolls of 15 bodies, each
// with three powered chains (the spine and both arms) pulled towards the rest pose, next to the same
// bodies on the library's cone-twist joints whose motors hold the same joints; and the read-back of a
// 60-bone pose from a ragdoll's bodies next to the same matrix work in the library's transforms. Bodies
// never sleep on either side, so every step does the full work. Quiet and oversubscribed.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/ragdoll_figure.h"
#include "bench/settings.h"
#include "compat/physics/kit.h"
#include "engine/physics/data/phys_data.h"
#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/kit/phys_joint.h"
#include "engine/physics/oxphys.h"
#include "engine/physics/ragdolls/ragdoll.h"
#include "tests/engine/anim/anm_builders.h"

namespace {

using namespace ragdoll_figure;

constexpr int kRagdolls = 20;

bool IsChainPart(int part) {
    for (const ChainSpec& c : kChains)
        for (int i = 0; i < c.count; ++i)
            if (c.links[i] == part) return true;
    return false;
}

// ---- Ours: the kit's bodies and ragdoll joints under a ragdoll controller ----

using OurRagdoll = RagdollFigure<oxPhysControllerRagDoll>;

struct OurScene {
    OurScene() : skeletonBlock(MakeFigureSkeleton()) {
        g_oxPhys.multiThreaded = false;
        g_oxPhys.queueCapacity = 0;
        g_oxPhys.Init();
        skeleton.block = skeletonBlock.data();
        world = kit::World::Create(kit::WorldInfo{});
        ground = kit::CreateBox({100, 1, 100, 0}, 0);
        sphere = kit::CreateSphere(kRadius);
        groundBody = AddFigureGround(world, ground);
        for (int r = 0; r < kRagdolls; ++r) {
            float x, y, z;
            Origin(r, x, y, z);
            ragdolls.push_back(std::make_unique<OurRagdoll>(world, sphere, skeleton, x, y, z));
        }
    }
    ~OurScene() {
        ragdolls.clear();
        world->RemoveBody(groundBody);
        groundBody->RemoveReference();
        world->RemoveReference();
        sphere->RemoveReference();
        ground->RemoveReference();
        g_oxPhys.Term();
    }
    // One physics frame as the game runs it: phase 0 of every ragdoll, the world's step, phases 1 and 2.
    void Step() {
        oxPhysStepInfo info;
        info.stepTime = kStep;
        for (auto& r : ragdolls)
            r->ragdoll.Update(0, info, 0);
        world->Step(kStep);
        for (auto& r : ragdolls)
            r->ragdoll.Update(1, info, 0);
        for (auto& r : ragdolls)
            r->ragdoll.Update(2, info, 0);
    }

    zorva::test::AlignedBlock skeletonBlock;
    oxAnmSkeleton skeleton;
    kit::World* world;
    kit::Shape* ground;
    kit::Shape* sphere;
    kit::Body* groundBody;
    std::vector<std::unique_ptr<OurRagdoll>> ragdolls;
};

// ---- The library alone: the same spheres on cone-twist joints, motors on the chains' joints ----

struct BulletScene {
    BulletScene()
        : dispatcher(&configuration),
          world(&dispatcher, &broadphase, &solver, &configuration),
          ground(btVector3(100, 1, 100)),
          sphere(kRadius) {
        world.setGravity(btVector3(0, -9.8f, 0));
        world.getSolverInfo().m_numIterations = 4;
        btRigidBody::btRigidBodyConstructionInfo g(0, nullptr, &ground);
        g.m_startWorldTransform.setIdentity();
        g.m_startWorldTransform.setOrigin(btVector3(0, -1, 0));
        bodies.push_back(std::make_unique<btRigidBody>(g));
        world.addRigidBody(bodies.back().get());
        const float inertia = 0.4f * kPartMass * kRadius * kRadius;
        for (int r = 0; r < kRagdolls; ++r) {
            float ox, oy, oz;
            Origin(r, ox, oy, oz);
            btRigidBody* parts[kParts];
            for (int i = 0; i < kParts; ++i) {
                btRigidBody::btRigidBodyConstructionInfo info(kPartMass, nullptr, &sphere,
                                                              btVector3(inertia, inertia, inertia));
                info.m_startWorldTransform.setIdentity();
                info.m_startWorldTransform.setOrigin(
                    btVector3(kFigure[i].x + ox, kFigure[i].y + oy, kFigure[i].z + oz));
                info.m_friction = 0.5f;
                info.m_restitution = 0.4f;
                info.m_angularDamping = 0.05f;
                bodies.push_back(std::make_unique<btRigidBody>(info));
                parts[i] = bodies.back().get();
                parts[i]->setActivationState(DISABLE_DEACTIVATION);
                world.addRigidBody(parts[i]);
            }
            for (int i = 1; i < kParts; ++i) {
                float pivot[3], twist[3], plane[3];
                JointAxes(i, pivot, twist, plane);
                const btVector3 x(twist[0], twist[1], twist[2]), y(plane[0], plane[1], plane[2]);
                const btVector3 z = x.cross(y);
                btTransform frame;
                frame.setBasis(btMatrix3x3(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z()));
                frame.setOrigin(btVector3(pivot[0] + ox, pivot[1] + oy, pivot[2] + oz));
                btRigidBody* a = parts[kFigure[i].parent];
                btRigidBody* b = parts[i];
                const btTransform inA = a->getWorldTransform().inverse() * frame;
                const btTransform inB = b->getWorldTransform().inverse() * frame;
                auto joint = std::make_unique<btConeTwistConstraint>(*a, *b, inA, inB);
                joint->setLimit(kConeAngle, kPlaneLimit, kTwistLimit);
                if (IsChainPart(i)) {
                    // Held at the rest rotation, as the chains' motors hold ours.
                    joint->enableMotor(true);
                    joint->setMaxMotorImpulse(kMotorForce * kStep);
                    joint->setMotorTarget(btQuaternion::getIdentity());
                }
                world.addConstraint(joint.get(), true);
                joints.push_back(std::move(joint));
            }
        }
    }
    ~BulletScene() {
        for (auto& j : joints)
            world.removeConstraint(j.get());
        for (auto& b : bodies)
            world.removeRigidBody(b.get());
    }
    void Step() { world.stepSimulation(kStep, 0, kStep); }

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    btBoxShape ground;
    btSphereShape sphere;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btConeTwistConstraint>> joints;
};

// Steps after a second in which the ragdolls fell and met the ground.
void BM_RagdollStep(benchmark::State& state) {
    OurScene scene;
    if (!scene.ragdolls[0]->created) {
        state.SkipWithError("the ragdoll was not made");
        return;
    }
    for (int i = 0; i < 60; ++i)
        scene.Step();
    for (auto _ : state)
        scene.Step();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    // The mean height of the heads at the end: both sides should hold the figures alike.
    float sum = 0;
    for (auto& r : scene.ragdolls)
        sum += r->data.GetBody(4)->GetPosition().y;
    state.counters["head_y"] = sum / kRagdolls;
}

void BM_BulletConeTwistStep(benchmark::State& state) {
    BulletScene scene;
    for (int i = 0; i < 60; ++i)
        scene.Step();
    for (auto _ : state)
        scene.Step();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    float sum = 0;
    for (int r = 0; r < kRagdolls; ++r)
        sum += scene.bodies[static_cast<size_t>(1 + r * kParts + 4)]->getWorldTransform().getOrigin().y();
    state.counters["head_y"] = sum / kRagdolls;
}

// The pose of 60 bones read back from a fallen ragdoll, relative to its anchor.
void BM_RagdollPoseFromBodies(benchmark::State& state) {
    OurScene scene;
    for (int i = 0; i < 60; ++i)
        scene.Step();
    const oxPhysControllerRagDoll& ragdoll = scene.ragdolls[0]->ragdoll;
    Mat44 anchor;
    ragdoll.GetAnchorTransform(anchor);
    std::vector<Mat44> pose(kPoseBones);
    for (auto _ : state) {
        ragdoll.GetPoseFromBodies(pose.data(), anchor, false);
        benchmark::DoNotOptimize(pose.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The same work in the library's transforms: each mapped bone from its body's transform times the bone's
// offset, seen from the anchor; each other bone its bind transform after its parent's result.
void BM_BulletPoseFromBodies(benchmark::State& state) {
    BulletScene scene;
    for (int i = 0; i < 60; ++i)
        scene.Step();
    std::vector<int> parents(kPoseBones);
    std::vector<btTransform> binds(kPoseBones), offsets(kParts, btTransform::getIdentity());
    for (int b = 0; b < kPoseBones; ++b) {
        parents[static_cast<size_t>(b)] = b < kParts ? kFigure[b].parent : (b - kParts) / 3;
        binds[static_cast<size_t>(b)].setIdentity();
        if (b < kParts) {
            const Part& p = kFigure[b];
            const Part* q = p.parent >= 0 ? &kFigure[p.parent] : nullptr;
            binds[static_cast<size_t>(b)].setOrigin(q ? btVector3(p.x - q->x, p.y - q->y, p.z - q->z)
                                                      : btVector3(p.x, p.y, p.z));
        } else {
            binds[static_cast<size_t>(b)].setOrigin(btVector3(0.03f, 0.02f * static_cast<float>(b % 3), 0));
        }
    }
    // Ragdoll 0's parts follow the ground body in the scene's list.
    std::vector<btRigidBody*> bodies(kParts);
    for (int i = 0; i < kParts; ++i)
        bodies[static_cast<size_t>(i)] = scene.bodies[static_cast<size_t>(1 + i)].get();
    const btTransform inverseAnchor = bodies[0]->getWorldTransform().inverse();
    std::vector<btTransform> pose(kPoseBones);
    for (auto _ : state) {
        for (int b = 0; b < kPoseBones; ++b) {
            const size_t i = static_cast<size_t>(b);
            if (b < kParts)
                pose[i] = inverseAnchor * bodies[i]->getWorldTransform() * offsets[i];
            else
                pose[i] = pose[static_cast<size_t>(parents[i])] * binds[i];
        }
        benchmark::DoNotOptimize(pose.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_RagdollStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BulletConeTwistStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RagdollPoseFromBodies);
BENCHMARK(BM_BulletPoseFromBodies);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_RagdollStep", "BM_BulletConeTwistStep"},
                            {"BM_RagdollPoseFromBodies", "BM_BulletPoseFromBodies"}},
                           {"head_y"});
    benchmark::Shutdown();
    return 0;
}
