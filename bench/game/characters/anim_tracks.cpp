// Animation data reaching actors: the key-window search of one chunk of 8, 64 and 1000 keys (a frame's window
// of a looping animation, moved along the time line every iteration) against std::upper_bound for the
// window's first key plus a scan to its end; the whole evaluation of a track of four chunks (messages,
// effects, subtitles, an extra block) handing each key in the window to a listener, against the same walk
// done with std::upper_bound and a scan per chunk; and the actor manager's query for the actors near a point
// (CollectActorsAtDistance over 500 actors of its update list 3, results in pooled nodes) against a scan of
// a std::vector of the same actors into a std::vector.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/settings.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/pool.h"
#include "game/characters/animation/tracks/anim_track.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/registry/object_managers.h"

namespace {

constexpr float kLength = 10.0f;

std::vector<float> Times(int64_t n) {
    std::vector<float> t(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i)
        t[static_cast<size_t>(i)] = kLength * static_cast<float>(i) / static_cast<float>(n);
    return t;
}

// A frame's window: 1/60 s, or a few keys' worth on the sparse chunks, moved on each iteration.
struct Windows {
    explicit Windows(int64_t n) : step(std::max(1.0f / 60.0f, 3.0f * kLength / static_cast<float>(n))) {}
    float Next() {
        const float from = at;
        at = std::fmod(at + step, kLength);
        return from;
    }
    float step;
    float at = 0.0f;
};

void BM_FindTrackKeyWindow(benchmark::State& state) {
    const std::vector<float> t = Times(state.range(0));
    Windows w(state.range(0));
    int32_t keys[kTrackWindowMaxKeys];
    float offsets[kTrackWindowMaxKeys];
    int64_t found = 0;
    for (auto _ : state) {
        const float from = w.Next();
        int32_t count = 0;
        FindTrackKeyWindow(static_cast<int32_t>(t.size()), t.data(), from, from + w.step, kLength, false,
                           &count, keys, offsets);
        found += count;
        benchmark::DoNotOptimize(keys);
    }
    state.counters["keys"] =
        benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}

// The standard way: the first key after from by binary search, then a scan to the window's end, wrapping
// once at the length.
int32_t StdWindow(const std::vector<float>& t, float from, float to, int32_t* keys, float* offsets) {
    int32_t count = 0;
    auto visit = [&](float lo, float hi, float end) {
        for (auto it = std::upper_bound(t.begin(), t.end(), lo); it != t.end() && *it <= hi; ++it) {
            if (count == kTrackWindowMaxKeys) return;
            keys[count] = static_cast<int32_t>(it - t.begin());
            offsets[count++] = end - *it;
        }
    };
    if (to <= kLength) {
        visit(from, to, to);
    } else {
        visit(from, kLength, to);
        visit(-1.0f, to - kLength, to - kLength);
    }
    return count;
}

void BM_StdUpperBoundScan(benchmark::State& state) {
    const std::vector<float> t = Times(state.range(0));
    Windows w(state.range(0));
    int32_t keys[kTrackWindowMaxKeys];
    float offsets[kTrackWindowMaxKeys];
    int64_t found = 0;
    for (auto _ : state) {
        const float from = w.Next();
        found += StdWindow(t, from, from + w.step, keys, offsets);
        benchmark::DoNotOptimize(keys);
    }
    state.counters["keys"] =
        benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_FindTrackKeyWindow)->Arg(8)->Arg(64)->Arg(1000);
BENCHMARK(BM_StdUpperBoundScan)->Arg(8)->Arg(64)->Arg(1000);

// A track of four chunks: 64 message keys, 16 effect keys, 8 subtitle keys and an extra block.
struct Track {
    Track() {
        data.resize(kTrackDataHeadBytes, 0);
        Keyed("MSG!", kTrackMsgRecordBytes, 64);
        Keyed("FXS!", kTrackFxRecordBytes, 16);
        Keyed("SUBS", kTrackSubtitleRecordBytes, 8);
        std::vector<uint8_t> extra(kTrackExtraHeadBytes + kTrackExtraBytes, 0);
        Put(extra, 4, static_cast<uint32_t>(extra.size()));
        std::memcpy(extra.data() + 8, "EXTR", 4);
        Put(extra, 12, 1);
        Add(extra);
        linked.data = data.data();
        linked.dataSize = static_cast<uint32_t>(data.size());
    }
    void Keyed(const char* tag, uint32_t recordBytes, uint16_t n) {
        std::vector<uint8_t> c(kTrackKeyedHeadBytes + size_t{n} * (4 + recordBytes), 0);
        Put(c, 4, static_cast<uint32_t>(c.size()));
        std::memcpy(c.data() + 8, tag, 4);
        std::memcpy(c.data() + 12, &n, 2);
        const std::vector<float> t = Times(n);
        std::memcpy(c.data() + 20, t.data(), 4 * t.size());
        times.push_back(t);
        Add(c);
    }
    static void Put(std::vector<uint8_t>& v, size_t at, uint32_t value) {
        std::memcpy(v.data() + at, &value, 4);
    }
    void Add(const std::vector<uint8_t>& c) {
        data.insert(data.end(), c.begin(), c.end());
        Put(data, 0, ++chunks);
    }
    std::vector<uint8_t> data;
    std::vector<std::vector<float>> times;
    uint32_t chunks = 0;
    CLinkedData linked;
};

class Counting : public CTrackListener {
  public:
    void ClearAll() override {}
    void CloseKey(int32_t) override {}
    const CEventRecord* GetTrack(const void*) override { return nullptr; }
    void OnMessageEvent(int32_t, const char*, const uint8_t*, float) override { ++keys; }
    void OnFxEvent(int32_t, void*, const uint8_t*, float) override { ++keys; }
    void OnMorphEvent(const char*, const uint8_t*, float) override { ++keys; }
    void OnSubtitleEvent(uint64_t, const uint8_t*, float) override { ++keys; }
    void OnExtraEvent(CExtraTrackRange&, float) override { ++keys; }
    int64_t keys = 0;
};

void BM_EvaluateTrackKeys(benchmark::State& state) {
    Track track;
    Windows w(64);
    Counting listener;
    for (auto _ : state) {
        const float from = w.Next();
        EvaluateTrackKeys(&track.linked, listener, 0, from, from + w.step, kLength, false);
    }
    state.counters["keys"] =
        benchmark::Counter(static_cast<double>(listener.keys), benchmark::Counter::kAvgIterations);
}

void BM_StdTrackScan(benchmark::State& state) {
    Track track;
    Windows w(64);
    int32_t keys[kTrackWindowMaxKeys];
    float offsets[kTrackWindowMaxKeys];
    int64_t found = 0;
    for (auto _ : state) {
        const float from = w.Next();
        for (const std::vector<float>& t : track.times)
            found += StdWindow(t, from, from + w.step, keys, offsets);
        ++found;  // the extra block
        benchmark::DoNotOptimize(keys);
    }
    state.counters["keys"] =
        benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_EvaluateTrackKeys);
BENCHMARK(BM_StdTrackScan);

constexpr uint32_t kActors = 500;

// 500 actors of radius 0.5 to 1.5 scattered over 100 x 100 m, and 256 query points among them.
struct ActorField {
    ActorField() {
        g_MemoryLib.Init();
        PointerNodePool().Create(4096, sizeof(PooledListNode));
        uint32_t s = 7;
        auto next = [&s] {
            s = s * 214013u + 2531011u;
            return static_cast<float>((s >> 16) & 0x7FFF) / 32767.0f;
        };
        for (uint32_t i = 0; i < kActors; ++i) {
            auto actor = std::make_unique<CActorEntity>();
            actor->classDesc = &CActorEntity::s_ClassDesc;
            actor->SetManager(&manager);
            actor->worldSphere = {{100.0f * next(), 0.0f, 100.0f * next(), 1.0f}, 0.5f + next()};
            manager.RegisterClient(*actor, 3);
            scan.push_back(actor.get());
            actors.push_back(std::move(actor));
        }
        for (Vec4& q : queries)
            q = {100.0f * next(), 0.0f, 100.0f * next(), 1.0f};
    }
    ~ActorField() {
        for (auto& actor : actors)
            manager.UnregisterClient(actor->listNodes[3], 3);
        actors.clear();
        PointerNodePool().Destroy();
        g_MemoryLib.Term();
    }

    CActorManager manager{100, "bench actors"};
    std::vector<std::unique_ptr<CActorEntity>> actors;
    std::vector<CActorEntity*> scan;
    Vec4 queries[256];
};

// A query radius of 10 m finds about 3 % of the actors.
constexpr float kRadius = 10.0f;

void BM_CollectActorsAtDistance(benchmark::State& state) {
    ActorField field;
    size_t i = 0;
    for (auto _ : state) {
        PooledList found;
        field.manager.CollectActorsAtDistance(field.queries[i++ & 255], kRadius, found);
        benchmark::DoNotOptimize(found.count);
        found.Clear();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kActors);
}

void BM_StdVectorActorScan(benchmark::State& state) {
    ActorField field;
    std::vector<CActorEntity*> found;
    size_t i = 0;
    for (auto _ : state) {
        const Vec4& c = field.queries[i++ & 255];
        found.clear();
        for (CActorEntity* actor : field.scan) {
            const Sphere& b = actor->worldSphere;
            const float dx = b.centre.x - c.x, dy = b.centre.y - c.y, dz = b.centre.z - c.z;
            if (std::sqrt(dx * dx + dy * dy + dz * dz) <= b.radius + kRadius) found.push_back(actor);
        }
        benchmark::DoNotOptimize(found.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kActors);
}

BENCHMARK(BM_CollectActorsAtDistance);
BENCHMARK(BM_StdVectorActorScan);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_FindTrackKeyWindow", "BM_StdUpperBoundScan"},
                            {"BM_EvaluateTrackKeys", "BM_StdTrackScan"},
                            {"BM_CollectActorsAtDistance", "BM_StdVectorActorScan"}});
    benchmark::Shutdown();
    return 0;
}
