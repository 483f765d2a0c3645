// The water surfaces' frame, 100 visible 32 x 32 surfaces on the recording device: each frame the owner's
// feed of the simulated heights into the back buffers, the hand-over's flip, and the render thread's
// upload, on the processor-normal path (a normal, height and tangent per vertex into the dynamic stream)
// against the vertex-texture path (the bordered heights into the R32F texture the vertex shader samples).
// Counters: the bytes each path uploads a second. And the rain's choice of its instances near the camera:
// the quadtree visit over 1000 pooled instances, its near cells' records then put to the same range and
// view tests, against a linear scan of all of them with those tests: both end with the same records
// (checked before the runs). Quiet and oversubscribed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/settings.h"
#include "compat/gfx/gfx.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "game/effects/rain/rain_entity.h"
#include "game/effects/rain/rain_world.h"
#include "game/effects/water/cluster_instance_generator.h"
#include "game/effects/water/liquid_surface_cluster.h"
#include "game/resources/bounds.h"

namespace {

constexpr int kSurfaces = 100;
constexpr int kSide = 32;

struct WaterScene {
    explicit WaterScene(bool vertexTextures) {
        oxGfxGenericLib::PreInit();
        compat::gfx::PresentParameters params;
        params.backBufferWidth = 64;
        params.backBufferHeight = 64;
        params.backBufferFormat = compat::gfx::Format::X8R8G8B8;
        params.windowed = true;
        compat::gfx::CreateDevice("recording", &params, &raw);
        oxGfxSetResourceDevice(raw);
        g_GfxResourceManager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());
        RegisterClusterInstanceGenerator(*g_GfxResourceManager);
        heights.resize(kSide * kSide);
        for (int i = 0; i < kSurfaces; ++i) {
            auto* s = static_cast<LiquidSurfaceCluster*>(g_GfxResourceManager->CreateNamedResource(
                kGfxNullHashcode, kGfxNullHashcode, LiquidSurfaceCluster::kType));
            if (!s) continue;
            s->AddRef();
            s->columns = s->rows = kSide;
            s->cellSize = 0.25f;
            s->position = {float(i % 10) * 8.0f, 0.0f, float(i / 10) * 8.0f, 0.0f};
            if (s->Create(vertexTextures) == 0) surfaces.push_back(s);
        }
    }
    ~WaterScene() {
        for (LiquidSurfaceCluster* s : surfaces)
            ReleaseGfxResource(s);
        oxGfxGenericLib::Term();
        oxGfxSetResourceDevice(nullptr);
        if (raw) raw->Release();
    }
    // One frame: new waves fed, flipped, uploaded. The bytes uploaded.
    uint64_t Frame() {
        phase += 0.1f;
        for (int z = 0; z < kSide; ++z)
            for (int x = 0; x < kSide; ++x)
                heights[z * kSide + x] =
                    0.05f * std::sin(phase + 0.4f * float(x)) * std::cos(0.3f * float(z));
        uint64_t bytes = 0;
        for (LiquidSurfaceCluster* s : surfaces) {
            FeedLiquidSurfaceCluster(*s, heights.data(), kSide, kSide, true, true);
            s->Flip();
            s->Upload();
            bytes += s->VertexTexturePath() ? uint64_t(s->HeightCount()) * sizeof(float)
                                            : uint64_t(kSide * kSide) * LiquidSurfaceCluster::kVertexBytes;
        }
        return bytes;
    }

    compat::gfx::IDevice* raw = nullptr;
    std::vector<LiquidSurfaceCluster*> surfaces;
    std::vector<float> heights;
    float phase = 0.0f;
};

void Run(benchmark::State& state, bool vertexTextures) {
    WaterScene scene(vertexTextures);
    if (scene.surfaces.size() != size_t(kSurfaces)) {
        state.SkipWithError("the surfaces could not be made");
        return;
    }
    uint64_t bytes = 0;
    for (auto _ : state)
        bytes += scene.Frame();
    state.counters["upload_bytes_per_s"] = benchmark::Counter(double(bytes), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_WaterFrameNormals(benchmark::State& state) {
    Run(state, false);
}

void BM_WaterFrameHeightTextures(benchmark::State& state) {
    Run(state, true);
}

BENCHMARK(BM_WaterFrameNormals)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WaterFrameHeightTextures)->Unit(benchmark::kMicrosecond);

// ---- Rain ----------------------------------------------------------------------------------------------

constexpr int kRainInstances = 1000;
constexpr float kRainRange = 20.0f;

// The view: what lies ahead of a camera at the area's centre looking down -z.
class BenchRainWorld final : public CRainWorld {
  public:
    bool IsBoxInView(const Aabb& box) const override { return box.min.z < 50.0f; }
};

// 1000 instances 4 m apart over a 160 x 100 m area, in the rain's quadtree with its default limits.
struct RainField {
    RainField() {
        SetRainWorld(&world);
        Aabb overall = {{0, 0, 0, 1}, {0, 0, 0, 1}};
        for (int i = 0; i < kRainInstances; ++i) {
            entities[i].worldMatrix.r[3] = {float(i % 40) * 4.0f, 0.0f, float(i / 40) * 4.0f, 1.0f};
            records[i].instance.Set(nullptr, &entities[i]);
            records[i].localBox = {{-0.5f, 0.0f, -0.5f, 1.0f}, {0.5f, 2.0f, 0.5f, 1.0f}};
            const Aabb box = records[i].GetBox();
            if (i == 0) overall = box;
            ExtendAabb(overall, box.min);
            ExtendAabb(overall, box.max);
        }
        tree.Init(overall.min, overall.max, &allocator);
        tree.minDepth = 1;
        tree.maxDepth = 4;
        tree.maxLeafObjects = 2;
        tree.queryBox = tree.rootBox;
        tree.root = allocator.AllocNode();
        CQuadTreeItem* head = nullptr;
        for (int i = kRainInstances; i-- > 0;) {
            CQuadTreeItem* item = allocator.AllocItem();
            *item = {head, &records[i]};
            head = item;
        }
        tree.Build(tree.root, tree.rootBox, head, kRainInstances, 0);
        CRainQuadTreeVisitor::UpdateBounds(tree.root);
        visitor.rangeSq = kRainRange * kRainRange;
        visitor.camera = camera;
        visitor.tree = &tree;
    }
    ~RainField() {
        tree.Destroy(tree.root);
        for (int i = 0; i < kRainInstances; ++i)
            records[i].instance.Reset();
        SetRainWorld(nullptr);
    }
    // The near test of one record: the camera clamped into its box within range, and the box in view.
    bool Near(const CRainInstanceRecord& record) const {
        const Aabb b = record.GetBox();
        const float dx = std::clamp(camera.x, b.min.x, b.max.x) - camera.x;
        const float dy = std::clamp(camera.y, b.min.y, b.max.y) - camera.y;
        const float dz = std::clamp(camera.z, b.min.z, b.max.z) - camera.z;
        return dx * dx + dy * dy + dz * dz < visitor.rangeSq && world.IsBoxInView(b);
    }
    // The linear scan: every record's near test.
    size_t Scan(std::vector<CRainInstanceRecord*>& found) {
        found.clear();
        for (int i = 0; i < kRainInstances; ++i)
            if (Near(records[i])) found.push_back(&records[i]);
        return found.size();
    }
    // The quadtree: the visit gives every record of the near cells, and the same near test keeps those
    // of them the scan keeps, so both end with the same records.
    size_t Visit(std::vector<CRainInstanceRecord*>& found) {
        visitor.found.clear();
        tree.Query(visitor);
        found.clear();
        for (CRainInstanceRecord* record : visitor.found)
            if (Near(*record)) found.push_back(record);
        return found.size();
    }
    // Whether the two ways find the same records.
    bool SameRecords() {
        std::vector<CRainInstanceRecord*> a, b;
        Scan(a);
        Visit(b);
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        return !a.empty() && a == b;
    }

    BenchRainWorld world;
    Vec4 camera = {80.0f, 1.6f, 50.0f, 1.0f};
    std::unique_ptr<CEntity[]> entities = std::make_unique<CEntity[]>(kRainInstances);
    std::unique_ptr<CRainInstanceRecord[]> records = std::make_unique<CRainInstanceRecord[]>(kRainInstances);
    CRainNodeAllocator allocator{10000, 10000};
    CQuadTree tree;
    CRainQuadTreeVisitor visitor;
};

void RainBench(benchmark::State& state, bool tree) {
    RainField field;
    if (!field.SameRecords()) {
        state.SkipWithError("the visit and the scan find different records");
        return;
    }
    std::vector<CRainInstanceRecord*> found;
    for (auto _ : state)
        benchmark::DoNotOptimize(tree ? field.Visit(found) : field.Scan(found));
    state.counters["found"] = double(found.size());
    state.counters["cell_records"] = double(tree ? field.visitor.found.size() : found.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * kRainInstances);
}

void BM_RainQuadTreeVisit(benchmark::State& state) {
    RainBench(state, true);
}

void BM_RainLinearScan(benchmark::State& state) {
    RainBench(state, false);
}

BENCHMARK(BM_RainQuadTreeVisit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RainLinearScan)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_WaterFrameNormals", "BM_WaterFrameHeightTextures"},
                            {"BM_RainQuadTreeVisit", "BM_RainLinearScan"}},
                           {"upload_bytes_per_s", "found", "cell_records"});
    benchmark::Shutdown();
    return 0;
}
