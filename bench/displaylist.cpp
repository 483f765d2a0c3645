// Immediate-geometry hot paths: quads written by a batch into the edit frame, and the render frame's
// upload copy of its used vertex and index bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/render/core/displaylists/batch.h"

namespace {

void InitManager(oxGfxGenericDisplayListManager& manager) {
    manager.Init(10000, 8388608, 2000000);
}

void BM_AddQuad(benchmark::State& state) {
    oxGfxGenericDisplayListManager manager;
    InitManager(manager);
    CGenericDisplayList batch{manager, BatchLayout::D};
    batch.Create();
    batch.SetEnabled(true);
    const BatchSprite sprite{1, 2, 3, 4, 4, 255, 128, 64, 255};
    for (auto _ : state) {
        manager.BeginFrame();
        batch.Begin();
        for (int i = 0; i < 10000; ++i)
            batch.AddQuad(sprite);
        benchmark::DoNotOptimize(batch.Submit());
    }
    state.SetItemsProcessed(state.iterations() * 10000);  // quads
}
BENCHMARK(BM_AddQuad);

// Copies into a buffer the size of a dynamic vertex buffer's staging memory.
class CopyTarget : public IDisplayListUploadTarget {
  public:
    void UploadVertices(uint32_t, const void* data, uint32_t bytes) override { Copy(data, bytes); }
    void UploadIndices(uint32_t, const void* data, uint32_t bytes) override { Copy(data, bytes); }
    std::vector<uint8_t> staging = std::vector<uint8_t>(8388608);

  private:
    void Copy(const void* data, uint32_t bytes) {
        std::memcpy(staging.data(), data, bytes);
        benchmark::ClobberMemory();
    }
};

void BM_UploadFrame(benchmark::State& state) {
    oxGfxGenericDisplayListManager manager;
    InitManager(manager);
    CopyTarget target;
    manager.SetUploadTarget(&target);
    const uint32_t bytes = uint32_t(state.range(0));
    std::memset(manager.GetEditVertexData(bytes), 1, bytes);
    for (uint32_t i = 0; i < bytes / 8; ++i)
        manager.AppendIndex(uint16_t(i));
    manager.BeginFrame();
    for (auto _ : state)
        manager.UploadFrame();
    state.SetBytesProcessed(state.iterations() * (bytes + bytes / 8 * 2));
}
BENCHMARK(BM_UploadFrame)->Arg(65536)->Arg(2097152);

}  // namespace

BENCHMARK_MAIN();
