// The electric arcs. One arc entity's frame: eight sparks of 31 points with eight branches each, wobbling
// and jittering between the entity and the bodies its shape finds, updated and drawn through the strip and
// beam writers; every allocation of the program is counted and a frame must make none. The candidate
// rebuild (the bodies found, scored, looked through for insulators and sorted) for 8, 32 and 128 bodies.
// The jitter's gaussian draw against std::normal_distribution. Quiet and oversubscribed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/malloc_count.h"
#include "bench/settings.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/pool.h"
#include "engine/platform/oxlib.h"
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/geometry/material.h"
#include "game/effects/arcs/arc_world.h"
#include "game/effects/arcs/electric_arc_entity.h"
#include "game/objects/pooled_list.h"
#include "game/objects/registry/object_host.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace {

constexpr uint32_t kSparks = 8;
constexpr float kFrame = 1.0f / 30.0f;

class QuietSink final : public oxLogSink {
  public:
    uint32_t Output(int, const char*, const char*, int, const char*) override { return 0; }
};

// The bodies the shape finds: a ring of material 1 bodies around the entity; no ray meets an insulator.
class RingWorld final : public CArcWorld {
  public:
    bool Detect(CElectricArcEntity&, uint64_t, const Mat44&, const CPhysicsHitFilter&,
                std::vector<CArcStrikeCandidate>& out) override {
        out.insert(out.end(), bodies.begin(), bodies.end());
        return true;
    }
    void Ring(uint32_t count) {
        bodies.assign(count, CArcStrikeCandidate{});
        for (uint32_t i = 0; i < count; ++i) {
            const float angle = 6.2831853f * float(i) / float(count);
            CArcStrikeCandidate& c = bodies[i];
            c.position = {2.0f * std::cos(angle), -1.0f + 0.01f * float(i), 2.0f * std::sin(angle), 1.0f};
            c.direction = {0, 1, 0, 0};
            c.materialIndex = c.materialId = 1;
        }
    }
    std::vector<CArcStrikeCandidate> bodies;
};

std::vector<uint8_t> Image(const std::string& text) {
    JsonValue json;
    XmbTree tree;
    std::vector<uint8_t> image;
    std::string error;
    if (!ParseJson(text, &json, &error) || !XmbTreeFromJson(json, &tree, &error) ||
        !WriteXmbImage(tree, false, &image, &error))
        std::fprintf(stderr, "electric arcs bench: %s\n", error.c_str());
    return image;
}

std::string Spark() {
    return R"({"children": [{"name": "spark", "type": "Spark", "children": [)"
           R"({"name": "nbControlPointMin", "type": "SINT32", "value": 31},)"
           R"({"name": "nbControlPointMax", "type": "SINT32", "value": 31},)"
           R"({"name": "nbBranch", "type": "SINT32", "value": 8},)"
           R"({"name": "branch_sensibility", "type": "FLOAT", "value": 2.0},)"
           R"({"name": "lifeTime", "type": "FLOAT", "value": 1.0},)"
           R"({"name": "deathTime", "type": "FLOAT", "value": 0.8},)"
           R"({"name": "speedSrc", "type": "FLOAT", "value": 6.0},)"
           R"({"name": "tangentSrc", "type": "FLOAT", "value": 1.0},)"
           R"({"name": "tangentDest", "type": "FLOAT", "value": 1.0},)"
           R"({"name": "radiusSrc", "type": "FLOAT", "value": 0.1},)"
           R"({"name": "radiusDest", "type": "FLOAT", "value": 0.05},)"
           R"({"name": "apertureSrc", "type": "FLOAT", "value": 20.0},)"
           R"({"name": "apertureDest", "type": "FLOAT", "value": 20.0},)"
           R"({"name": "radiusShiftMin", "type": "FLOAT", "value": 0.0},)"
           R"({"name": "radiusShiftMax", "type": "FLOAT", "value": 0.05},)"
           R"({"name": "ray_enable", "type": "BOOL", "value": true},)"
           R"({"name": "ray_sensibility", "type": "FLOAT", "value": 0.5}]},)"
           R"({"name": "hit_enable", "type": "BOOL", "value": false}]})";
}

// The object host, the pools and the arcs' world the entities need, once for the program.
struct Host {
    Host() {
        g_MemoryLib.Init();
        PointerNodePool().Create(256, sizeof(PooledListNode));
        log.SetSink(&sink);
        BindObjectHost(&frameTime, &paused, &log);
        SetArcWorld(&world);
    }
    float frameTime = kFrame;
    bool paused = false;
    QuietSink sink;
    oxLogChannel log{"electric arcs bench", 1, 0, 0};
    RingWorld world;
};

Host& TheHost() {
    static auto* host = new Host();  // kept to the end: the world and the host are program-wide
    return *host;
}

// An arc entity loaded from its item, with the given sparks and the rigidity of material 1.
struct Arc {
    explicit Arc(uint32_t sparks) {
        std::string hits;
        for (uint32_t i = 0; i < sparks; ++i)
            hits += std::string(i ? "," : "") + Spark();
        std::string children =
            R"({"name": "dielectricRigidity", "type": "Rigidity", "array": true, "values": [{"children": [)"
            R"({"name": "material", "type": "SINT32", "value": 1}, {"name": "value", "type": "FLOAT", "value": 1.0}]}]})";
        if (sparks)
            children +=
                R"(, {"name": "SparkHits", "type": "SparkHit", "array": true, "values": [)" + hits + "]}";
        image = Image(R"({"name": "Arc", "type": "ArcItem", "children": [)" + children + "]}");
        entity.classDesc = &CElectricArcEntity::s_ClassDesc;
        entity.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
        entity.Init();
        entity.bank = reinterpret_cast<CResourceBank*>(&bankStandIn);
        entity.detectionShapes = 1;
        for (uint32_t i = 0; i < entity.sparkCount; ++i) {
            entity.sparks[i].directStripMaterial = &material;
            entity.sparks[i].directRayMaterial = &material;
        }
    }
    std::vector<uint8_t> image;
    int bankStandIn = 0;
    oxGfxMaterial material;
    CElectricArcEntity entity;
};

// A batch with room for a frame of the entity's curves.
struct Writer {
    Writer() {
        displayLists.Init(4096, 8 * 1024 * 1024, 2 * 1024 * 1024);
        batch.Create();
        batch.SetEnabled(true);
        camera.r[3] = {0, 1, 8, 1};
    }
    void NewFrame() {
        displayLists.EditFrame().vertexBytesUsed = 0;
        displayLists.EditFrame().indexBytesUsed = 0;
        displayLists.EditFrame().entriesUsed = 0;
        batch.PublishRecords();
        batch.Reset();
    }
    oxGfxGenericDisplayListManager displayLists;
    CGenericDisplayList batch{displayLists, BatchLayout::D};
    Mat44 camera = kMat44Identity;
};

// The frame of one entity: its update by a thirtieth of a second, then every living spark drawn as the
// entity draws them.
void Frame(Arc& arc, Writer& w, uint32_t& curves) {
    arc.entity.UpdateSparks(kFrame);
    w.NewFrame();
    for (uint32_t i = 0; i < arc.entity.sparkCount; ++i) {
        const CElectricSpark& spark = arc.entity.sparks[i];
        const CArcCurve& root = spark.root;
        if (root.pointCount == 0 || root.attachIndex < 0 || !(root.age < spark.lifeTime)) continue;
        root.Draw(w.batch, w.camera);
        curves += 1 + uint32_t(root.activeBranches.size());
    }
}

void BM_ArcEntityFrame(benchmark::State& state) {
    Host& host = TheHost();
    host.world.Ring(8);
    SeedRand15(3);
    Arc arc(kSparks);
    Writer w;
    uint32_t curves = 0;
    // Two seconds first: every spark has lived, looped and branched, and every list has its room (a
    // measured run of a few frames may fall where the sparks restart and draw nothing).
    for (int frame = 0; frame < 60; ++frame)
        Frame(arc, w, curves);
    if (curves == 0) state.SkipWithError("no curve was drawn");
    curves = 0;
    uint64_t vertices = 0;
    const uint64_t before = bench::MallocCount();
    for (auto _ : state) {
        Frame(arc, w, curves);
        vertices += w.displayLists.EditFrame().vertexBytesUsed / sizeof(CGenericDisplayListVertex);
        benchmark::DoNotOptimize(w.batch.VertexCount());
    }
    const double allocations = double(bench::MallocCount() - before) / double(state.iterations());
    state.counters["allocations per frame"] = allocations;
    state.counters["curves per frame"] = double(curves) / double(state.iterations());
    state.counters["vertices per frame"] = double(vertices) / double(state.iterations());
    if (allocations != 0.0) state.SkipWithError("an arc entity's frame allocated");
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_CandidateRebuild(benchmark::State& state) {
    Host& host = TheHost();
    host.world.Ring(uint32_t(state.range(0)));
    Arc arc(0);
    arc.entity.BuildCandidates(arc.entity.worldMatrix);
    const uint64_t before = bench::MallocCount();
    for (auto _ : state) {
        arc.entity.BuildCandidates(arc.entity.worldMatrix);
        benchmark::DoNotOptimize(arc.entity.candidates.data());
    }
    state.counters["allocations"] = double(bench::MallocCount() - before) / double(state.iterations());
    if (arc.entity.candidates.size() != size_t(state.range(0))) state.SkipWithError("bodies were lost");
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

constexpr int kDraws = 1024;

void BM_RandomGaussian(benchmark::State& state) {
    SeedRand15(9);
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < kDraws; ++i)
            sum += RandomGaussian(0.0f, 1.0f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}

void BM_StdNormalDistribution(benchmark::State& state) {
    std::minstd_rand engine(9);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < kDraws; ++i)
            sum += normal(engine);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}

BENCHMARK(BM_ArcEntityFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CandidateRebuild)->Arg(8)->Arg(32)->Arg(128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RandomGaussian)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdNormalDistribution)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_RandomGaussian", "BM_StdNormalDistribution"}},
                           {"allocations per frame", "curves per frame", "allocations"});
    benchmark::Shutdown();
    return 0;
}
