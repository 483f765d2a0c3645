// The water surfaces' frame, 100 visible 32 x 32 surfaces on the recording device: each frame the owner's
// feed of the simulated heights into the back buffers, the hand-over's flip, and the render thread's
// upload, on the processor-normal path (a normal, height and tangent per vertex into the dynamic stream)
// against the vertex-texture path (the bordered heights into the R32F texture the vertex shader samples).
// Counters: the bytes each path uploads a second. Quiet and oversubscribed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/settings.h"
#include "compat/gfx/gfx.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "game/effects/water/cluster_instance_generator.h"
#include "game/effects/water/liquid_surface_cluster.h"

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

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_WaterFrameNormals", "BM_WaterFrameHeightTextures"}}, {"upload_bytes_per_s"});
    benchmark::Shutdown();
    return 0;
}
