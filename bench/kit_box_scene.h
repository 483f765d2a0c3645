#pragma once
// The physics kit's side of the physics benchmarks' box scene: a fixed ground box 100 x 1 x 100 (half
// extents) one metre below the origin and a 10 x 10 x 10 block of boxes of half extent 0.45 above it.

#include "compat/physics/kit.h"

// Box i of the block, 1.2 m apart, starting above the ground.
inline void BlockBoxPosition(int i, float& x, float& y, float& z) {
    x = 1.2f * static_cast<float>(i % 10);
    z = 1.2f * static_cast<float>((i / 10) % 10);
    y = 1.0f + 1.2f * static_cast<float>(i / 100);
}

struct KitBoxScene {
    // Falling boxes weigh 1 kg; otherwise they keep the kit's default body.
    KitBoxScene(int boxes, bool falling) {
        world = kit::World::Create(kit::WorldInfo{});
        ground = kit::CreateBox({100, 1, 100, 0}, 0);
        box = kit::CreateBox({0.45f, 0.45f, 0.45f, 0}, 0.05f);
        kit::BodyInfo g;
        g.shape = ground;
        g.motionType = kit::kMotionFixed;
        g.mass = 0;
        g.transform = kit::Transform::Translation(0, -1, 0);
        Add(g);
        for (int i = 0; i < boxes; ++i) {
            kit::BodyInfo info;
            info.shape = box;
            if (falling) {
                info.mass = 1;
                info.inertia = {0.16f, 0.16f, 0.16f, 0};
            }
            float x, y, z;
            BlockBoxPosition(i, x, y, z);
            info.transform = kit::Transform::Translation(x, y, z);
            Add(info);
        }
    }
    ~KitBoxScene() {
        world->RemoveReference();
        box->RemoveReference();
        ground->RemoveReference();
    }
    KitBoxScene(const KitBoxScene&) = delete;
    KitBoxScene& operator=(const KitBoxScene&) = delete;

    void Add(const kit::BodyInfo& info) {
        kit::Body* b = kit::Body::Create(info);
        world->AddBody(b);
        b->RemoveReference();
    }

    kit::World* world;
    kit::Shape* ground;
    kit::Shape* box;
};
