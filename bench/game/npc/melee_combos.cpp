// The melee combos' costs, quiet and oversubscribed: ProcessComboList on 16 combos of 3 blows each (window
// blows of 0.2 s, every step posing a 60-bone skeleton and boxing 10 hit zones), a ChooseCombo among the 16,
// and the oriented-box overlap the choice runs, against a naive test of all 15 separating axes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/settings.h"
#include "engine/platform/math/geometry.h"
#include "engine/platform/memory/memlib.h"
#include "game/npc/combat/melee_combo.h"
#include "game/objects/registry/object_host.h"

namespace {

// ZoneBounds takes bone zone * 6, so (kZones - 1) * 6 must stay below kBones: zone 9 reads bone 54
// of 60.
constexpr int kCombos = 16, kBlowsPerCombo = 3, kBones = 60, kZones = 10;

struct Host {
    float frameTime = 0.05f;
    bool paused = false;
    oxLogChannel log{"bench", 1, 0, 0};
    Host() {
        g_MemoryLib.Init();
        BindObjectHost(&frameTime, &paused, &log);
    }
};

// A fighter whose pose is 60 bone matrices turned by the time, each zone boxed round its bone.
class BenchFighter : public IMeleeFighter {
  public:
    bool CanSampleBlows() const override { return true; }
    int32_t HitZoneCount() const override { return kZones; }
    // Hashes run from 1 to 10 and must match the zones array that Combos fills, since the blows
    // name their volumes by these values.
    uint64_t HitZoneHash(int32_t zone) const override { return uint64_t(zone + 1); }
    // Ignores the animation and rewrites the whole skeleton from t alone, so equal times give
    // equal poses. At t = 0.3, bone 6 is turned by 0.21 and placed at (0.1, 0.18, 0.8).
    bool PoseAt(const CAnimRef&, float t) override {
        for (int b = 0; b < kBones; ++b) {
            pose[b] = Mat44RotationY(t * 0.5f + float(b) * 0.01f);
            pose[b].r[3] = {0.1f * float(b % 5), 0.03f * float(b), 0.5f + t, 1};
        }
        return true;
    }
    // Reads the pose left by the last PoseAt, which therefore has to come first. The box is
    // axis-aligned, 0.2 on a side: zone 1 at t = 0.3 spans x 0 to 0.2, y 0.08 to 0.28 and z 0.7 to
    // 0.9.
    bool ZoneBounds(int32_t zone, Vec4& min, Vec4& max) const override {
        const Vec4 c = pose[zone * 6].r[3];
        min = {c.x - 0.1f, c.y - 0.1f, c.z - 0.1f, 1};
        max = {c.x + 0.1f, c.y + 0.1f, c.z + 0.1f, 1};
        return true;
    }
    bool HasAnimPlayer() const override { return true; }
    const void* CurrentAnimation() const override { return nullptr; }
    void RestartAnimation() override {}
    void PlayBlow(const CAnimRef&, float, bool) override {}
    bool AnimationStarted() const override { return true; }
    float PlaybackSpeed() const override { return 1.0f; }
    void ArmZone(uint64_t, const CDamageDesc&) override {}
    void DisarmZone(uint64_t) override {}
    void DisarmAllZones() override {}
    void SetCombatState(int32_t) override {}
    void SetCombatRecord(const BlowDef*) override {}
    Mat44 WorldFrame() const override { return kMat44Identity; }

    Mat44 pose[kBones];
};

// The order of the members matters: host is built first, so the memory library and object host are
// ready before the rest, and fighter precedes the player that is given its address. The lists hold
// raw pointers into the vectors, so this object must not be copied.
struct Combos {
    Host host;
    BenchFighter fighter;
    CMeleeCombo player{&fighter};
    std::vector<std::unique_ptr<BlowDef>> blows;
    std::vector<IdItem> blowItems, comboItems;
    std::vector<std::unique_ptr<ComboDef>> combos;
    ComboList list;
    uint64_t zones[kZones];
    Combos() {
        for (int z = 0; z < kZones; ++z)
            zones[z] = uint64_t(z + 1);
        // The blow's window runs from 0.2 to 0.4 with the reference time in its middle. The events
        // are not sorted by time.
        const CBlowMarkerEvent events[] = {{"start_blow", 0.2f}, {"end_blow", 0.4f}, {"ref_time", 0.3f}};
        for (int i = 0; i < kCombos * kBlowsPerCombo; ++i) {
            blows.push_back(std::make_unique<BlowDef>());
            // The blows share this one array, which belongs to Combos and lives as long as they
            // do.
            blows.back()->volumes = zones;
            blows.back()->volumeCount = kZones;
            blows.back()->LinkMarkers(1.0f, events, 3);
        }
        // Sized in full before addresses are taken: the combos' BlowLists point into this vector,
        // and growing it later would leave them dangling.
        blowItems.resize(blows.size());
        for (size_t i = 0; i < blows.size(); ++i)
            blowItems[i] = {1, blows[i].get()};
        // Combo c takes three consecutive items starting at c * 3, so combo 5 has blows 15 to 17
        // and no blow is shared.
        for (int c = 0; c < kCombos; ++c) {
            combos.push_back(std::make_unique<ComboDef>());
            combos.back()->BlowList = {kBlowsPerCombo, kBlowsPerCombo,
                                       &blowItems[size_t(c * kBlowsPerCombo)]};
            comboItems.push_back({1, combos.back().get()});
        }
        // Taken only after the loop, because push_back may have moved the items while comboItems
        // grew.
        list.Combos = {kCombos, kCombos, comboItems.data()};
    }
    // Returns the blows to their unsampled state by freeing the samples and clearing the flag that
    // marks them. The other flags stay as they were.
    void Unsample() {
        for (auto& b : blows) {
            b->FreeSamples();
            b->Flags &= ~uint32_t(kBlowSampled);
        }
    }
};

Combos& TheCombos() {
    static Combos combos;
    return combos;
}

void BM_ProcessComboList(benchmark::State& state) {
    Combos& c = TheCombos();
    for (auto _ : state) {
        // Repeated before each pass so that each one starts from unsampled blows. It sits inside
        // the timed loop, so the freeing is part of the measured time.
        c.Unsample();
        benchmark::DoNotOptimize(ProcessComboList(&c.list, c.player));
    }
    // One item is a whole list: 16 combos, 48 blows.
    state.SetItemsProcessed(state.iterations());
}

void BM_ChooseCombo(benchmark::State& state) {
    Combos& c = TheCombos();
    // Sampling is done once ahead of the loop, so only the choice itself is timed.
    c.Unsample();
    ProcessComboList(&c.list, c.player);
    c.player.PushComboList(&c.list, &c);
    Obb target{kMat44Identity, {0.3f, 0.9f, 0.3f, 0}};
    for (auto _ : state)
        benchmark::DoNotOptimize(
            c.player.ChooseCombo({0, 1, 1.0f, 1}, {0, 0, 1, 0}, 1.0f, target, 0.9f, nullptr, 0));
    // Pops with the same key the push used. The player is shared and the library may call this
    // function several times to settle the iteration count, so a list left behind would pile up.
    c.player.PopComboList(&c);
    state.SetItemsProcessed(state.iterations());
}

// All 15 axes of two boxes: their 3 + 3 face normals and the 9 edge cross products.
bool NaiveObbOverlap(const Obb& a, const Obb& b) {
    const Vec4 d = Vec4Sub(b.frame.r[3], a.frame.r[3]);
    const float ea[3] = {a.halfExtents.x, a.halfExtents.y, a.halfExtents.z};
    const float eb[3] = {b.halfExtents.x, b.halfExtents.y, b.halfExtents.z};
    // Compares the distance between centres along the axis with the sum of both boxes' projected
    // half sizes. The axis need not be normalised, as its length scales both sides alike. The
    // strict comparison counts boxes that just touch as overlapping.
    auto separated = [&](const Vec4& axis) {
        const float length = std::sqrt(Vec4DotXYZ(axis, axis));
        // Parallel edges have a cross product near zero, which gives no usable direction. Skipping
        // it is sound, since the face normals cover that case.
        if (length < 1e-6f) return false;
        float ra = 0, rb = 0;
        for (int i = 0; i < 3; ++i) {
            ra += ea[i] * std::fabs(Vec4DotXYZ(a.frame.r[i], axis));
            rb += eb[i] * std::fabs(Vec4DotXYZ(b.frame.r[i], axis));
        }
        return std::fabs(Vec4DotXYZ(d, axis)) > ra + rb;
    };
    // The face normals go first, and the first separating axis ends the test. Only pairs that
    // overlap, or that an edge axis separates, reach the nine cross products.
    for (int i = 0; i < 3; ++i)
        if (separated(a.frame.r[i]) || separated(b.frame.r[i])) return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (separated(Vec3Cross(a.frame.r[i], b.frame.r[j]))) return false;
    return true;
}

// Moves b away from a by about 0.036 * i in the horizontal plane, so the set mixes both outcomes.
// Pair 0 overlaps; from pair 30 on the offset exceeds 1.07, the sum of the two horizontal half
// diagonals, and the boxes are apart. Both boxes turn about Y only, so their Y axes stay parallel
// and the near-zero axis case arises in each overlapping pair.
std::vector<std::pair<Obb, Obb>> BoxPairs() {
    std::vector<std::pair<Obb, Obb>> pairs;
    for (int i = 0; i < 64; ++i) {
        Obb a{Mat44RotationY(0.1f * float(i)), {0.5f, 1.0f, 0.4f, 0}};
        Obb b{Mat44RotationY(-0.07f * float(i)), {0.3f, 0.9f, 0.3f, 0}};
        b.frame.r[3] = {0.02f * float(i), 0.5f, 0.03f * float(i), 1};
        pairs.push_back({a, b});
    }
    return pairs;
}

void BM_ObbOverlap(benchmark::State& state) {
    const auto pairs = BoxPairs();
    for (auto _ : state)
        for (const auto& [a, b] : pairs)
            benchmark::DoNotOptimize(ObbOverlap(a, b));
    // Counts box pairs, 64 an iteration, so the rates of the two overlap benchmarks compare
    // directly.
    state.SetItemsProcessed(state.iterations() * int64_t(pairs.size()));
}

void BM_NaiveObbOverlap(benchmark::State& state) {
    const auto pairs = BoxPairs();
    for (auto _ : state)
        for (const auto& [a, b] : pairs)
            benchmark::DoNotOptimize(NaiveObbOverlap(a, b));
    state.SetItemsProcessed(state.iterations() * int64_t(pairs.size()));
}

BENCHMARK(BM_ProcessComboList);
BENCHMARK(BM_ChooseCombo);
BENCHMARK(BM_ObbOverlap);
BENCHMARK(BM_NaiveObbOverlap);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Only the overlap tests are paired; the two combo benchmarks have no counterpart here.
    bench::RunBothSettings({{"BM_ObbOverlap", "BM_NaiveObbOverlap"}}, {"box pairs"});
    benchmark::Shutdown();
    return 0;
}
