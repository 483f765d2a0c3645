#pragma once
// The rigid-body library driven directly, as the physics benchmarks' yardstick: a fixed ground box and a
// block of unit boxes (1 kg, margin 0.05), gravity 9.8 and four solver iterations.

#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

struct BulletBoxScene {
    // `position` places box i; the ground is a fixed box of those half extents centred on `groundOrigin`.
    BulletBoxScene(int boxes, const btVector3& groundHalfExtents, const btVector3& groundOrigin,
                   void (*position)(int i, float& x, float& y, float& z))
        : dispatcher(&configuration),
          world(&dispatcher, &broadphase, &solver, &configuration),
          ground(groundHalfExtents),
          box(btVector3(0.5f, 0.5f, 0.5f)) {
        world.setGravity(btVector3(0, -9.8f, 0));
        world.getSolverInfo().m_numIterations = 4;
        box.setMargin(0.05f);
        btRigidBody::btRigidBodyConstructionInfo g(0, nullptr, &ground);
        g.m_startWorldTransform.setOrigin(groundOrigin);
        bodies.push_back(std::make_unique<btRigidBody>(g));
        world.addRigidBody(bodies.back().get());
        for (int i = 0; i < boxes; ++i) {
            btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, &box, btVector3(0.16f, 0.16f, 0.16f));
            float x, y, z;
            position(i, x, y, z);
            info.m_startWorldTransform.setOrigin(btVector3(x, y, z));
            bodies.push_back(std::make_unique<btRigidBody>(info));
            world.addRigidBody(bodies.back().get());
        }
    }
    ~BulletBoxScene() {
        for (auto& b : bodies)
            world.removeRigidBody(b.get());
    }
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    btBoxShape ground;
    btBoxShape box;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
};
