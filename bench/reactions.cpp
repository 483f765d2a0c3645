// Ten characters knocked down together, each a ragdoll of 15 bodies with three powered chains: world steps
// with every character's projection behaviour managed after the step (its ground probe, velocities, states
// and blend-out), against the same ragdolls stepped without behaviours. Quiet and oversubscribed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/settings.h"
#include "compat/physics/kit.h"
#include "engine/physics/data/phys_data.h"
#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/kit/phys_joint.h"
#include "engine/physics/oxphys.h"
#include "engine/physics/ragdolls/ragdoll.h"
#include "game/characters/body/ragdoll/character_ragdoll.h"
#include "game/characters/body/reactions/char_projection_behavior.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/manager/physics_manager.h"
#include "tests/engine/anim/anm_builders.h"

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr int kRagdolls = 10;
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
void Origin(int r, float& x, float& y, float& z) {
    x = 2.0f * static_cast<float>(r % 5);
    y = 0.3f;
    z = 2.0f * static_cast<float>(r / 5);
}

// The joint of part i (i > 0) with its parent: pivot halfway, twist along the bone, plane axis across it.
void JointAxes(int i, float pivot[3], float twist[3], float plane[3]) {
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
uint64_t BoneHash(int bone) {
    return static_cast<uint64_t>(100 + bone) | (static_cast<uint64_t>(0x1000 + bone) << 32);
}
uint64_t JointHash(int part) {
    return 0xC000 + static_cast<uint64_t>(part);
}

// The figure's skeleton: one bone per part, then three small bones under each part up to 60 bones.
zorva::test::AlignedBlock MakeFigureSkeleton() {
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

struct Figure {
    Figure(kit::World* world, kit::Shape* sphere, const oxAnmSkeleton& skeleton, float ox, float oy,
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
    ~Figure() {
        ragdoll.Detach();
        data.RemoveAllFromWorld(data.GetBody(0) ? data.GetBody(0)->GetWorld() : nullptr);
        for (size_t i = 0; i < objects.size(); ++i) {
            if (i < kParts)
                static_cast<kit::Body*>(objects[i])->RemoveReference();
            else
                static_cast<kit::Constraint*>(objects[i])->RemoveReference();
        }
    }
    Figure(const Figure&) = delete;
    Figure& operator=(const Figure&) = delete;

    std::vector<void*> objects;
    oxPhysDataExtra extra;
    oxPhysData data;
    uint64_t links[3][4] = {};
    oxPhysRagDollChainDesc chains[3];
    CCharacterRagDoll ragdoll;
    bool created = false;
};

// The ragdoll switched on as a character's is (pending two frames), then in mode 3 with its bodies thrown
// sideways.
void KnockOver(CCharacterRagDoll& ragdoll) {
    ragdoll.Activate(nullptr);
    ragdoll.Update(kStep, nullptr, 0);
    ragdoll.Update(kStep, nullptr, 0);
    ragdoll.SetMode(3);
    ragdoll.SetBodyLinearVelocity({3, 2, 0, 0}, 0, 1);
}

// The rays of the behaviours through the scene's world, as the physics manager casts them in the game.
class BenchPhysicsWorld final : public IPhysicsWorld {
  public:
    bool CastRay(const CPhysicsRay& ray, CQueryResult* result, const CPhysicsHitFilter* filter) override {
        return PhysRayCast(ray, result, filter);
    }
    Aabb WorldBounds() const override { return Aabb{}; }
    bool LayersCollide(uint32_t, uint32_t) const override { return true; }
    void AddPairException(oxPhysController&, oxPhysController&) override {}
    void RemovePairException(oxPhysController&, oxPhysController&) override {}
    bool PrimitiveOverlapQuery(const oxPhysController*, const Mat44&, const Mat44&, int32_t,
                               uint32_t) override {
        return true;
    }
};

// A character knocked over: its ragdoll active in mode 3 with its bodies thrown sideways, its projection
// behaviour running.
struct Knocked {
    explicit Knocked(Figure& figure) {
        character.classDesc = &CCharacter::s_ClassDesc;
        character.ragDoll = &figure.ragdoll;
        projection.classDesc = &CCharProjectionBehavior::s_ClassDesc;
        projection.owner = &character;
        projection.groundFilter.flags = kPhysFilterStatic | kPhysFilterDynamic;
        character.SetBehavior(&projection, -1);
        projection.Manage();
    }
    ~Knocked() {
        character.runningBehavior = nullptr;
        character.ragDoll = nullptr;
    }
    CCharacter character;
    CCharProjectionBehavior projection;
};

struct Scene {
    explicit Scene(bool withBehaviours) : skeletonBlock(MakeFigureSkeleton()) {
        g_oxPhys.multiThreaded = false;
        g_oxPhys.queueCapacity = 0;
        g_oxPhys.Init();
        BindObjectHost(&frameTime, nullptr, nullptr);
        skeleton.block = skeletonBlock.data();
        world = kit::World::Create(kit::WorldInfo{});
        g_PhysicsManager.world = world;
        oxPhysController::SetManagerWorld(world);
        SetPhysicsWorld(&physicsWorld);
        ground = kit::CreateBox({100, 1, 100, 0}, 0);
        sphere = kit::CreateSphere(kRadius);
        kit::BodyInfo g;
        g.shape = ground;
        g.motionType = kit::kMotionFixed;
        g.mass = 0;
        g.transform = kit::Transform::Translation(0, -1, 0);
        groundBody = kit::Body::Create(g);
        world->AddBody(groundBody);
        for (int r = 0; r < kRagdolls; ++r) {
            float x, y, z;
            Origin(r, x, y, z);
            figures.push_back(std::make_unique<Figure>(world, sphere, skeleton, x, y, z));
            KnockOver(figures.back()->ragdoll);
            if (withBehaviours) knocked.push_back(std::make_unique<Knocked>(*figures.back()));
        }
    }
    ~Scene() {
        knocked.clear();
        figures.clear();
        world->RemoveBody(groundBody);
        groundBody->RemoveReference();
        g_PhysicsManager.world = nullptr;
        oxPhysController::SetManagerWorld(nullptr);
        SetPhysicsWorld(nullptr);
        world->RemoveReference();
        sphere->RemoveReference();
        ground->RemoveReference();
        BindObjectHost(nullptr, nullptr, nullptr);
        g_oxPhys.Term();
    }
    // One frame: the ragdolls' phases around the world's step, then the behaviours' management.
    void Step() {
        oxPhysStepInfo info;
        info.stepTime = kStep;
        for (auto& f : figures)
            f->ragdoll.oxPhysControllerRagDoll::Update(0, info, 0);
        world->Step(kStep);
        for (auto& f : figures)
            f->ragdoll.oxPhysControllerRagDoll::Update(1, info, 0);
        for (auto& k : knocked)
            k->projection.Manage();
    }

    float frameTime = kStep;
    BenchPhysicsWorld physicsWorld;
    zorva::test::AlignedBlock skeletonBlock;
    oxAnmSkeleton skeleton;
    kit::World* world;
    kit::Shape* ground;
    kit::Shape* sphere;
    kit::Body* groundBody;
    std::vector<std::unique_ptr<Figure>> figures;
    std::vector<std::unique_ptr<Knocked>> knocked;
};

// Steps from the knock: the first two seconds, the bodies falling, landing and coming to rest.
void Run(benchmark::State& state, bool withBehaviours) {
    int lying = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<Scene>(withBehaviours);
        state.ResumeTiming();
        for (int i = 0; i < 120; ++i)
            scene->Step();
        state.PauseTiming();
        for (auto& k : scene->knocked)
            lying += k->projection.state == 3 || k->projection.state == 4 || k->projection.exiting;
        scene.reset();
        state.ResumeTiming();
    }
    state.counters["steps_per_s"] =
        benchmark::Counter(120.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    if (withBehaviours)
        state.counters["lying"] = static_cast<double>(lying) / static_cast<double>(state.iterations());
}

void BM_KnockedWithProjections(benchmark::State& state) {
    Run(state, true);
}
void BM_RagdollsWithoutBehaviours(benchmark::State& state) {
    Run(state, false);
}

BENCHMARK(BM_KnockedWithProjections)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RagdollsWithoutBehaviours)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_KnockedWithProjections", "BM_RagdollsWithoutBehaviours"}}, {"lying"});
    benchmark::Shutdown();
    return 0;
}
