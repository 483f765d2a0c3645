// The benchmarks' ragdoll figure: 15 spheres of a standing body joined by ragdoll joints, three powered
// chains over them, on a 60-bone skeleton, placed on a grid over the ground. The ragdoll controller that
// runs it is the benchmark's choice: the physics library's own, or a character's.
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

#include "compat/physics/kit.h"
#include "engine/physics/data/phys_data.h"
#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/kit/phys_joint.h"
#include "engine/physics/oxphys.h"
#include "engine/physics/ragdolls/ragdoll.h"
#include "tests/engine/anim/anm_builders.h"

namespace ragdoll_figure {

constexpr float kStep = 1.0f / 60.0f;
constexpr int kParts = 15;
constexpr int kPoseBones = 60;
constexpr float kRadius = 0.08f;
constexpr float kPartMass = 2.0f;
constexpr float kConeAngle = 0.8f;
constexpr float kPlaneLimit = 0.5f;
constexpr float kTwistLimit = 0.5f;
constexpr float kMotorForce = 100.0f;

// A standing figure in model space (y up, feet near 0): pelvis, spine, chest, neck, head, both arms of
// two parts and both legs of three, each part hanging from its parent.
struct Part {
    float x, y, z;
    int parent;
};
constexpr Part kFigure[kParts] = {
    {0, 1.0f, 0, -1},      {0, 1.25f, 0, 0},       {0, 1.5f, 0, 1},        {0, 1.72f, 0, 2},
    {0, 1.92f, 0, 3},      {0.28f, 1.5f, 0, 2},    {0.53f, 1.5f, 0, 5},    {-0.28f, 1.5f, 0, 2},
    {-0.53f, 1.5f, 0, 7},  {0.12f, 0.75f, 0, 0},   {0.12f, 0.45f, 0, 9},   {0.12f, 0.17f, 0, 10},
    {-0.12f, 0.75f, 0, 0}, {-0.12f, 0.45f, 0, 12}, {-0.12f, 0.17f, 0, 13},
};
// The powered chains: a root part, then the parts its links reach.
struct ChainSpec {
    int root;
    int links[4];
    int count;
};
constexpr ChainSpec kChains[3] = {{0, {1, 2, 3, 4}, 4}, {2, {5, 6}, 2}, {2, {7, 8}, 2}};

// Ragdoll r stands on a 5 x 4 grid, 2 m apart, 0.3 m over the ground.
inline void Origin(int r, float& x, float& y, float& z) {
    x = 2.0f * static_cast<float>(r % 5);
    y = 0.3f;
    z = 2.0f * static_cast<float>(r / 5);
}

// The joint of part i (i > 0) with its parent: pivot halfway, twist along the bone, plane axis across it.
inline void JointAxes(int i, float pivot[3], float twist[3], float plane[3]) {
    const Part& c = kFigure[i];
    const Part& p = kFigure[c.parent];
    float d[3] = {c.x - p.x, c.y - p.y, c.z - p.z};
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int k = 0; k < 3; ++k)
        twist[k] = d[k] / len;
    // twist x (0, 0, 1): perpendicular to the twist, which lies in the figure's plane.
    plane[0] = twist[1];
    plane[1] = -twist[0];
    plane[2] = 0;
    pivot[0] = (c.x + p.x) / 2;
    pivot[1] = (c.y + p.y) / 2;
    pivot[2] = (c.z + p.z) / 2;
}

// Bone i of the skeleton has id 100 + i; its id pair is (100 + i, 0x1000 + i) and names body i.
inline uint64_t BoneHash(int bone) {
    return static_cast<uint64_t>(100 + bone) | (static_cast<uint64_t>(0x1000 + bone) << 32);
}
inline uint64_t JointHash(int part) {
    return 0xC000 + static_cast<uint64_t>(part);
}

// The figure's skeleton: one bone per part, then three small bones under each part up to 60 bones.
inline zorva::test::AlignedBlock MakeFigureSkeleton() {
    std::vector<zorva::test::BoneSpec> specs;
    for (int i = 0; i < kParts; ++i) {
        oxAnmTransform t;
        const Part& p = kFigure[i];
        if (p.parent < 0) {
            t.translation = {p.x, p.y, p.z, 0};
        } else {
            const Part& q = kFigure[p.parent];
            t.translation = {p.x - q.x, p.y - q.y, p.z - q.z, 0};
        }
        specs.push_back({p.parent, static_cast<uint32_t>(100 + i), t});
    }
    for (int b = kParts; b < kPoseBones; ++b) {
        oxAnmTransform t;
        t.translation = {0.03f, 0.02f * static_cast<float>(b % 3), 0, 0};
        specs.push_back({(b - kParts) / 3, static_cast<uint32_t>(100 + b), t});
    }
    return zorva::test::MakeSkeleton(specs);
}

// The ground both scenes stand the figures on: a fixed 200 x 2 x 200 box whose top is at y = 0.
inline kit::Body* AddFigureGround(kit::World* world, kit::Shape* ground) {
    kit::BodyInfo g;
    g.shape = ground;
    g.motionType = kit::kMotionFixed;
    g.mass = 0;
    g.transform = kit::Transform::Translation(0, -1, 0);
    kit::Body* body = kit::Body::Create(g);
    world->AddBody(body);
    return body;
}

template <class Ragdoll>
struct RagdollFigure {
    RagdollFigure(kit::World* world, kit::Shape* sphere, const oxAnmSkeleton& skeleton, float ox, float oy,
                  float oz) {
        kit::Body* bodies[kParts];
        objects.resize(kParts + kParts - 1);
        extra.bodyStates.resize(kParts);
        for (int i = 0; i < kParts; ++i) {
            const Part& p = kFigure[i];
            kit::BodyInfo info;
            info.shape = sphere;
            info.mass = kPartMass;
            const float inertia = 0.4f * kPartMass * kRadius * kRadius;
            info.inertia = {inertia, inertia, inertia, 0};
            info.transform = kit::Transform::Translation(p.x + ox, p.y + oy, p.z + oz);
            info.deactivator = kit::Deactivator::kNever;
            bodies[i] = kit::Body::Create(info);
            bodies[i]->SetProperty(kPhysPropertyController, 0);
            bodies[i]->SetProperty(kPhysPropertyBoneRecord, 0);
            objects[static_cast<size_t>(i)] = bodies[i];
            data.bodies.records.push_back({BoneHash(i), static_cast<uint32_t>(i + 1), 0});
            data.bodies.index.push_back({BoneHash(i), static_cast<uint16_t>(i), 0, 0, 0});
            // The rest transform is the part's place in model space.
            float* m = extra.bodyStates[static_cast<size_t>(i)].transform;
            m[12] = p.x;
            m[13] = p.y;
            m[14] = p.z;
            extra.bodyStates[static_cast<size_t>(i)].mass = kPartMass;
        }
        extra.constraintParams.resize(kParts - 1);
        for (int i = 1; i < kParts; ++i) {
            float pivot[3], twist[3], plane[3];
            JointAxes(i, pivot, twist, plane);
            kit::RagdollConstraintInfo info;
            info.pivot = {pivot[0] + ox, pivot[1] + oy, pivot[2] + oz, 1};
            info.twistAxis = {twist[0], twist[1], twist[2], 0};
            info.planeAxis = {plane[0], plane[1], plane[2], 0};
            info.coneAngle = kConeAngle;
            info.planeMin = -kPlaneLimit;
            info.planeMax = kPlaneLimit;
            info.twistMin = -kTwistLimit;
            info.twistMax = kTwistLimit;
            kit::Constraint* c = kit::Constraint::CreateRagdoll(bodies[kFigure[i].parent], bodies[i], info);
            const size_t slot = static_cast<size_t>(kParts + i - 1);
            objects[slot] = c;
            data.constraints.records.push_back({JointHash(i), static_cast<uint32_t>(slot + 1), 0});
            data.constraints.index.push_back({JointHash(i), static_cast<uint16_t>(i - 1), 0, 0, 0});
            const uint32_t kind = kPhysJointRagdoll;
            std::memcpy(reinterpret_cast<uint8_t*>(&extra.constraintParams[static_cast<size_t>(i - 1)]) + 4,
                        &kind, sizeof kind);
        }
        data.objects = objects.data();
        data.objectCount = static_cast<uint32_t>(objects.size());
        data.extra = &extra;
        data.hasExtra = 1;
        data.hash = 0x5A5A;

        for (int c = 0; c < 3; ++c) {
            for (int i = 0; i < kChains[c].count; ++i)
                links[c][i] = JointHash(kChains[c].links[i]);
            chains[c] = {0xCA00 + static_cast<uint64_t>(c), BoneHash(kChains[c].root), links[c],
                         kChains[c].count};
        }
        oxPhysRagDollDesc desc;
        desc.skeleton = &skeleton;
        desc.chains = chains;
        desc.chainCount = 3;
        desc.hasChains = 1;
        created = ragdoll.CreateRagDoll(&data, nullptr, desc);
        data.AddAllToWorld(world);
        ragdoll.AddToWorld(world);
        // Pulled towards the rest pose.
        for (oxPhysRagDollBone& r : ragdoll.bones)
            r.boneTarget = Mat44SetTranslation({kFigure[r.bone].x, kFigure[r.bone].y, kFigure[r.bone].z, 1});
        ragdoll.poseDrive = 1;
    }
    ~RagdollFigure() {
        ragdoll.Detach();
        data.RemoveAllFromWorld(data.GetBody(0) ? data.GetBody(0)->GetWorld() : nullptr);
        for (size_t i = 0; i < objects.size(); ++i) {
            if (i < kParts)
                static_cast<kit::Body*>(objects[i])->RemoveReference();
            else
                static_cast<kit::Constraint*>(objects[i])->RemoveReference();
        }
    }
    RagdollFigure(const RagdollFigure&) = delete;
    RagdollFigure& operator=(const RagdollFigure&) = delete;

    std::vector<void*> objects;
    oxPhysDataExtra extra;
    oxPhysData data;
    uint64_t links[3][4] = {};
    oxPhysRagDollChainDesc chains[3];
    Ragdoll ragdoll;
    bool created = false;
};

}  // namespace ragdoll_figure
