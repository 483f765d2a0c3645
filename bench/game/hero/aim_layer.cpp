// One frame of the hero's aim layer in the first-person view before a wall: the per-frame update (its head
// probe, a capsule cast through a room of 9,952 triangles, the sticky factors, the camera frame) and the
// hand-layer pass (the camera's placement), with the corrector's turn of a six-bone spine; against what the
// same frame needs at the least: one bare capsule sweep through the same room in the library's own world
// and six matrix products. Quiet and oversubscribed; the layer's frame allocates nothing.
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>

#include <memory>
#include <vector>

#include "bench/bench_physics_world.h"
#include "bench/malloc_count.h"
#include "bench/settings.h"
#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/camera/game/subjective_camera.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/hands/aim_layer.h"
#include "game/objects/pooled_list.h"
#include "game/objects/registry/object_host.h"

namespace {

// A ground grid of 70 x 71 cells (9,940 triangles) and a wall of 12, its face at z 0.5 looking toward -z.
struct Room {
    Room() {
        constexpr int kCellsX = 70, kCellsZ = 71;
        for (int j = 0; j <= kCellsZ; ++j)
            for (int i = 0; i <= kCellsX; ++i)
                vertices.push_back({-35.0f + static_cast<float>(i), 0.0f, -35.0f + static_cast<float>(j), 0});
        for (int j = 0; j < kCellsZ; ++j)
            for (int i = 0; i < kCellsX; ++i) {
                const uint32_t a = static_cast<uint32_t>(j * (kCellsX + 1) + i), b = a + 1,
                               c = a + kCellsX + 1, d = c + 1;
                indices.insert(indices.end(), {a, c, b, b, c, d});
            }
        const uint32_t base = static_cast<uint32_t>(vertices.size());
        for (int k = 0; k < 8; ++k)
            vertices.push_back({k & 1 ? 10.0f : -10.0f, k & 2 ? 2.3f : 0.0f, k & 4 ? 1.0f : 0.5f, 0});
        const uint32_t box[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                  2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
        for (uint32_t i : box)
            indices.push_back(base + i);
    }
    int Triangles() const { return static_cast<int>(indices.size() / 3); }
    std::vector<kit::Vector4> vertices;
    std::vector<uint32_t> indices;
};

// The aim layer with a first-person camera of its own that is current.
class BenchAimLayer : public CHeroAimLayer {
  public:
    CSubjectiveCamera* Camera() const override { return camera; }
    bool CameraCurrent() const override { return true; }
    bool CameraQueued() const override { return false; }
    bool CameraActive() const override { return true; }
    float FrameTime() const override { return 0.05f; }
    CSubjectiveCamera* camera = nullptr;
};

// The room as the physics manager's world; the hero in the view 0.6 m before the wall's face, facing it.
struct Scene {
    Scene() {
        world = kit::World::Create(kit::WorldInfo{});
        mesh = kit::CreateMesh(room.vertices.data(), static_cast<int>(room.vertices.size()),
                               room.indices.data(), room.Triangles());
        kit::BodyInfo info;
        info.shape = mesh;
        info.motionType = kit::kMotionFixed;
        info.mass = 0;
        body = kit::Body::Create(info);
        world->AddBody(body);
        oxPhysController::SetManagerWorld(world);
        SetPhysicsWorld(&physicsWorld);
        g_MemoryLib.Init();
        PointerNodePool().Create(256, sizeof(PooledListNode));
        BindObjectHost(&frameTime, &paused, nullptr);
        hero.Load(nullptr, oxXMBNode::Empty());
        hero.Init();
        hero.worldMatrix = kMat44Identity;
        hero.worldMatrix.r[3] = {0.0f, 0.0f, -0.1f, 1.0f};
        hero.heroFlags |= kHeroSubjectiveView;
        aim.owner = &hero;
        aim.classDesc = &CHeroAimLayer::s_ClassDesc;
        aim.camera = &camera;
        aim.state = CHeroAimLayer::kAimState;
        aim.ResetAiming();
        kit::Shape* capsule = kit::CreateCapsule({0, 0.23f, 0, 0}, {0, -0.23f, 0, 0}, 0.4f);
        aim.headQuery.SetShape(capsule);
        aim.headQuery.layer = 21;
        capsule->RemoveReference();
        kit::Shape* sphere = kit::CreateSphere(0.05f);
        aim.cameraQuery.SetShape(sphere);
        aim.cameraQuery.layer = 18;
        sphere->RemoveReference();
        for (int32_t i = 0; i < kBones; ++i) {
            pose[i] = Mat44SetTranslation({0, 0.9f + 0.12f * static_cast<float>(i), 0, 1});
            parents[i] = i - 1;
        }
    }
    ~Scene() {
        aim.headQuery.SetShape(nullptr);
        aim.cameraQuery.SetShape(nullptr);
        aim.owner = nullptr;
        hero.Term();
        BindObjectHost(nullptr, nullptr, nullptr);
        SetPhysicsWorld(nullptr);
        oxPhysController::SetManagerWorld(nullptr);
        world->RemoveBody(body);
        body->RemoveReference();
        mesh->RemoveReference();
        world->RemoveReference();
    }
    void Frame() {
        aim.UpdateAiming();
        aim.Manage();
        CBoneMask mask;
        DistributeChainRotation(pose, parents, kBones, 1, kBones - 1, kBones - 1, aim.cameraFrame,
                                {0, 0, 0, 0}, -1, mask);
    }

    static constexpr int32_t kBones = 7;  // the root and a six-bone chain above it
    Room room;
    kit::World* world = nullptr;
    kit::Shape* mesh = nullptr;
    kit::Body* body = nullptr;
    BenchPhysicsWorld physicsWorld;
    float frameTime = 0.05f;
    bool paused = false;
    VoskarEntity hero;
    CSubjectiveCamera camera;
    BenchAimLayer aim;
    Mat44 pose[kBones];
    int32_t parents[kBones];
};

void BM_AimLayerFrame(benchmark::State& state) {
    auto scene = std::make_unique<Scene>();
    // A few frames bring the head clearance's blend to 1, so that every measured frame probes in full.
    for (int i = 0; i < 10; ++i)
        scene->Frame();
    if (!(scene->aim.headClearance > 0.0f)) {
        state.SkipWithError("the head probe does not find the wall");
        return;
    }
    const uint64_t before = bench::MallocCount();
    for (auto _ : state) {
        scene->Frame();
        benchmark::DoNotOptimize(scene->pose[Scene::kBones - 1]);
    }
    state.counters["mallocs_per_frame"] =
        static_cast<double>(bench::MallocCount() - before) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["us_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same room in the library's own world: one capsule sweep from the head over the probe's half metre, and
// six matrix products.
void BM_BareSweepAndProducts(benchmark::State& state) {
    Room room;
    btTriangleMesh triangles;
    for (size_t i = 0; i + 2 < room.indices.size(); i += 3) {
        auto v = [&](uint32_t k) {
            const kit::Vector4& p = room.vertices[k];
            return btVector3(p.x, p.y, p.z);
        };
        triangles.addTriangle(v(room.indices[i]), v(room.indices[i + 1]), v(room.indices[i + 2]));
    }
    btBvhTriangleMeshShape shape(&triangles, true);
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    btCollisionObject object;
    object.setCollisionShape(&shape);
    world.addCollisionObject(&object);
    world.updateAabbs();
    btCapsuleShape capsule(0.4f, 0.46f);
    const btTransform from(btQuaternion::getIdentity(), btVector3(0, 1.47f, -0.1f));
    const btTransform to(btQuaternion::getIdentity(), btVector3(0, 1.47f, 0.4f));
    Mat44 m[6];
    for (int i = 0; i < 6; ++i)
        m[i] = Mat44RotationY(0.1f * static_cast<float>(i + 1));
    auto frame = [&] {
        btCollisionWorld::ClosestConvexResultCallback hit(from.getOrigin(), to.getOrigin());
        world.convexSweepTest(&capsule, from, to, hit);
        Mat44 product = kMat44Identity;
        for (const Mat44& factor : m)
            product = Mat44Mul(product, factor);
        benchmark::DoNotOptimize(product);
        return hit.hasHit();
    };
    if (!frame()) {
        state.SkipWithError("the sweep does not find the wall");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(frame());
    world.removeCollisionObject(&object);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["us_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_AimLayerFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareSweepAndProducts)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_AimLayerFrame", "BM_BareSweepAndProducts"}},
                           {"us_per_frame", "mallocs_per_frame"});
    benchmark::Shutdown();
    return 0;
}
