// Terrain and vegetation hot paths: one height map's frame (level selection for a moving camera, the grid
// hand-over and the index streams written for its draw on the recording device), and the vegetation's
// near-to-far sort of 10^5 plants against std::stable_sort, and the whole draw list built from them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "compat/gfx/recording.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/render/core/heightmaps/heightmap.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/records/typeregistry.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/scene/scene.h"
#include "engine/render/scene/vegetation.h"
#include "tools/content/data/xmb_tree.h"

namespace {

// Builds a height map record as a tree in memory, writes it to a binary image and loads it back
// through the resource manager, so no content file is needed. Scalars enter the tree as raw bits,
// which is why floats are bit-cast first: 0.25f passed as a number would become 0. The loaded map
// lives in one BtTerrain that Terrain() creates on first use and the height map benchmarks share.
// The sorting benchmarks need only the keys from BtKeys, while the draw list benchmark also needs
// the library that Terrain() brings up.
XmbTree BtScalar(const char* name, uint32_t type, uint64_t bits) {
    XmbTree t;
    t.name = name;
    t.type = type;
    t.bits = bits;
    return t;
}

// The library with a recording device that keeps no call log, and one loaded height map.
struct BtTerrain {
    BtTerrain() {
        oxGfxRegisterSceneLibrary();
        oxGfxGenericLib::PreInit();
        oxGfxTypeRegistry::Init();
        // Has to run before CreateNamedResource below asks the manager for the height map.
        g_GfxResourceManager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());
        compat::gfx::PresentParameters params;
        params.backBufferWidth = 64;
        params.backBufferHeight = 64;
        params.backBufferFormat = compat::gfx::Format::X8R8G8B8;
        params.windowed = true;
        compat::gfx::CreateDevice("recording", &params, &device);
        compat::gfx::AsRecording(device)->Log().SetEnabled(false);
        oxGfxSetResourceDevice(device);

        XmbTree vb = XmbTree::Object("HeightAndNormalVB", "oxGfxVertexBuffer");
        // 66049 is 257 squared, so Length is 528392 bytes. Data has to be just as long, so change
        // both together.
        vb.Add(BtScalar("Length", kXmbUInt32, 8 * 66049));
        vb.Add(XmbTree::String("Data", std::string(8 * 66049, '\0')));
        XmbTree lods = XmbTree::Array("Lods", kXmbObject, "oxGfxHeightmap::Error");
        // One error entry for each of 256 tiles; Details below has 256 values to match.
        for (int t = 0; t < 256; ++t) {
            XmbTree tile = XmbTree::Object("", "oxGfxHeightmap::Error");
            tile.Add(BtScalar("TileHeight", kXmbFloat, 0));
            XmbTree errors = XmbTree::Array("Errors", kXmbFloat);
            for (float e : {0.25f, 0.5f, 1.0f, 2.0f})
                errors.Add(BtScalar("", kXmbFloat, std::bit_cast<uint32_t>(e)));
            tile.Add(std::move(errors));
            lods.Add(std::move(tile));
        }
        XmbTree details = XmbTree::Array("Details", kXmbUInt8);
        // The values run 0, 1, 2, 0, 1, 2, so neighbouring entries differ.
        for (int t = 0; t < 256; ++t)
            details.Add(BtScalar("", kXmbUInt8, uint64_t(t % 3)));
        XmbTree record = XmbTree::Object("Record", "oxGfxHeightmap");
        record.Add(BtScalar("FourCC", kXmbUInt32, oxGfxPCHeightmap::kType));
        record.Add(std::move(vb));
        record.Add(std::move(lods));
        record.Add(std::move(details));
        std::string error;
        WriteXmbImage(record, false, &image, &error);
        const oxXMBNode root = oxXMBNode::InitFromBuffer(image.data(), image.size());
        heightmap = static_cast<oxGfxPCHeightmap*>(g_GfxResourceManager->CreateNamedResource(
            oxGfxHashcode{}, kGfxDefaultContext, oxGfxPCHeightmap::kType));
        // The reference is taken before loading and kept, as the benchmarks use this pointer until
        // the process ends.
        heightmap->AddRef();
        // Reading comes before linking, and both work from the same root node.
        heightmap->ReadRecord(root, g_GfxResourceManager);
        heightmap->Link(root);
    }
    compat::gfx::IDevice* device = nullptr;
    // A member rather than a local, so the bytes that the root node was made from outlive the
    // constructor.
    std::vector<uint8_t> image;
    oxGfxPCHeightmap* heightmap = nullptr;
};

// The static is built on the first call, outside the timed loops, since each caller asks for it
// before its loop starts. What one benchmark does to the height map is still there for the next.
BtTerrain& Terrain() {
    static BtTerrain terrain;
    return terrain;
}

void BM_HeightmapLevelSelection(benchmark::State& state) {
    oxGfxPCHeightmap* heightmap = Terrain().heightmap;
    float x = 0;
    for (auto _ : state) {
        // The camera moves 1.5 a step and wraps only after passing 256: 1.5, 3, up to 256.5, then
        // 0. That makes a cycle of 172 positions, so successive selections do not repeat the same
        // input.
        x = x > 256 ? 0 : x + 1.5f;
        heightmap->SelectLods(x, 20.0f, 128.0f, 1.0f, 0.004f);
        benchmark::DoNotOptimize(heightmap->SelectionCell(7, 7));
    }
}
BENCHMARK(BM_HeightmapLevelSelection);

// One frame: levels, hand-over, visibility and the index streams of every variant drawn.
void BM_HeightmapFrame(benchmark::State& state) {
    oxGfxPCHeightmap* heightmap = Terrain().heightmap;
    float x = 0;
    for (auto _ : state) {
        // Follows the same path as BM_HeightmapLevelSelection, so the extra time here comes from
        // the steps after SelectLods.
        x = x > 256 ? 0 : x + 1.5f;
        heightmap->SelectLods(x, 20.0f, 128.0f, 1.0f, 0.004f);
        // The swap follows the selection, so the levels just chosen are the ones handed over
        // before Draw.
        heightmap->SwapGrid();
        heightmap->MarkAllBlocks();
        benchmark::DoNotOptimize(heightmap->Draw());
    }
}
BENCHMARK(BM_HeightmapFrame);

std::vector<float> BtKeys(size_t n) {
    // The fixed seed gives the same keys on each call, so both sorts and the draw list work on
    // equal input.
    SeedRand15(11);
    std::vector<float> keys(n);
    for (float& k : keys)
        k = float(Rand15()) * float(Rand15()) * 0.01f;
    return keys;
}

void BM_VegetationSortRadix(benchmark::State& state) {
    const std::vector<float> keys = BtKeys(size_t(state.range(0)));
    // Kept outside the loop so its storage can be reused from one pass to the next.
    std::vector<uint32_t> order;
    for (auto _ : state) {
        oxGfxSortFloatKeys(keys.data(), uint32_t(keys.size()), order);
        benchmark::DoNotOptimize(order.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_VegetationSortRadix)->Arg(100000);

void BM_VegetationSortStdStableSort(benchmark::State& state) {
    const std::vector<float> keys = BtKeys(size_t(state.range(0)));
    std::vector<uint32_t> order(keys.size());
    for (auto _ : state) {
        // Starts each pass from the order 0, 1, 2 and so on. Without this, later passes would sort
        // indices already in order. The refill is part of the measured time.
        for (uint32_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
        benchmark::DoNotOptimize(order.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_VegetationSortStdStableSort)->Arg(100000);

// 10^5 plants of 8 instances submitted interleaved, grouped and sorted into the draw list.
void BM_VegetationDrawList(benchmark::State& state) {
    // Called for its side effect: the library is up before the manager pointer is read, even when
    // a filter runs this benchmark alone.
    Terrain();
    oxGfxMultipleInstanceManager* manager = g_GfxMultipleInstanceManager;
    std::vector<oxGfxMultipleInstance> instances(8);
    const std::vector<float> keys = BtKeys(size_t(state.range(0)));
    for (auto _ : state) {
        manager->BeginFrame();
        // Neighbouring plants use different instances: plants 0 to 7 take instances 0 to 7 and
        // plant 8 takes 0 again. With 100000 plants each instance gets 12500.
        for (uint32_t i = 0; i < keys.size(); ++i)
            manager->Submit(keys[i], i, &instances[i % 8]);
        manager->BuildDrawList();
        benchmark::DoNotOptimize(manager->FrontList().data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_VegetationDrawList)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
