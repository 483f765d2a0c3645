// Immediate-geometry hot paths: quads and single vertices written by a batch into the edit frame, and the
// render frame's upload copy of its used vertex and index bytes. Quiet and oversubscribed: the vertex
// writer against the same bytes stored by hand.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/settings.h"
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

// The 36-byte vertex writer against the same bytes stored by hand into an array.
void BM_AddVertex(benchmark::State& state) {
    oxGfxGenericDisplayListManager manager;
    InitManager(manager);
    CGenericDisplayList batch{manager, BatchLayout::D};
    batch.Create();
    batch.SetEnabled(true);
    batch.CurrentVertex().colour = 0xFF808080u;
    for (auto _ : state) {
        manager.BeginFrame();
        batch.Begin();
        for (int i = 0; i < 60000; ++i) {
            const float position[3] = {float(i), 1.0f, 2.0f};
            batch.AddVertex(position);
        }
        benchmark::DoNotOptimize(batch.Submit());
    }
    state.SetItemsProcessed(state.iterations() * 60000);  // vertices
}
BENCHMARK(BM_AddVertex);

void BM_PlainVertexStore(benchmark::State& state) {
    std::vector<CGenericDisplayListVertex> vertices(60000);
    std::vector<uint16_t> indices(60000);
    CGenericDisplayListVertex current = {};
    current.colour = 0xFF808080u;
    for (auto _ : state) {
        for (int i = 0; i < 60000; ++i) {
            current.position[0] = float(i);
            current.position[1] = 1.0f;
            current.position[2] = 2.0f;
            vertices[size_t(i)] = current;
            indices[size_t(i)] = uint16_t(i);
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetItemsProcessed(state.iterations() * 60000);
}
BENCHMARK(BM_PlainVertexStore);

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

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_AddVertex", "BM_PlainVertexStore"}});
    benchmark::Shutdown();
    return 0;
}
