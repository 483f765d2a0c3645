// The grass's per-tuft update for 50 000 tufts around the camera with 8 characters and 2 vehicles standing
// among them: the wind and recovery read from the grass-type table's sampled tables, against the same
// update evaluating the two keyed curves for every tuft (the standard alternative the tables replace).
// A third of the tufts are recovering from a push. Quiet and oversubscribed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/settings.h"
#include "game/objects/motions/curve.h"
#include "game/world/visibility/vegetation.h"

namespace {

constexpr int kTufts = 50000;

// A curve through keys at even steps, its tangents the chords: a wind gust and a damped recovery.
struct BenchCurve {
    BenchCurve(float duration, int keys, float (*shape)(float)) {
        for (int i = 0; i < keys; ++i) {
            const float x = duration * float(i) / float(keys - 1);
            points.push_back({x, shape(x / duration)});
        }
        for (size_t i = 0; i < points.size(); ++i) {
            const size_t a = i + 1 < points.size() ? i : i - 1;
            tangents.push_back({points[a + 1].x - points[a].x, points[a + 1].y - points[a].y});
        }
        curve.curve.keys = {uint32_t(points.size()), uint32_t(points.size()), points.data()};
        curve.curve.tangentsIn = {uint32_t(points.size()), uint32_t(points.size()), tangents.data()};
        curve.curve.tangentsOut = curve.curve.tangentsIn;
    }
    std::vector<CurvePoint> points, tangents;
    CCurve curve;
};

struct Field {
    Field()
        : wind(6.0f, 12, [](float t) { return 0.3f * std::sin(6.2831853f * t) * (1.0f - 0.5f * t); }),
          recovery(2.0f, 8, [](float t) { return (1.0f - t) * std::cos(9.0f * t); }) {
        table.BuildTables(&wind.curve, &recovery.curve);
        table.curves[0] = &wind.curve;
        table.curves[1] = &recovery.curve;
        const int side = int(std::ceil(std::sqrt(float(kTufts))));
        for (int i = 0; i < kTufts; ++i) {
            oxGfxMultipleInstanceData tuft{};
            tuft.scale = 128;
            tuft.persistence = 1.0f;
            tuft.animOffset = uint8_t(i * 37);
            tufts.push_back(tuft);
            // A square of 56 x 56 around the camera, a tuft every quarter.
            positions.push_back({(float(i % side) - side * 0.5f) * 0.25f, 0.0f,
                                 (float(i / side) - side * 0.5f) * 0.25f, 1.0f});
            CGrassTuftState state;
            if (i % 3 == 0) {
                state.pushTime = 9.0f;
                state.pushDirection = {0, 0, 1, 0};
            }
            states.push_back(state);
        }
        for (int c = 0; c < 8; ++c) {
            CGrassActor character;
            character.position = {float(c - 4) * 2.0f, 0.0f, float(c % 3), 1.0f};
            character.forward = {0.0f, 0.0f, 1.0f, 0.0f};
            character.speed = float(c % 4);
            characters.push_back(character);
        }
        for (int v = 0; v < 2; ++v) {
            CGrassActor vehicle;
            vehicle.position = {float(v) * 6.0f - 3.0f, 0.0f, -4.0f, 1.0f};
            vehicle.forward = {1.0f, 0.0f, 0.0f, 0.0f};
            vehicle.vehicleKind = v * 2;
            vehicles.push_back(vehicle);
        }
    }

    void Run(benchmark::State& state, bool evaluateCurves) {
        CGrassFrame frame;
        frame.tanHalfFov = std::tan(0.6f);
        frame.table = &table;
        frame.evaluateCurves = evaluateCurves;
        frame.characters = characters.data();
        frame.characterCount = uint32_t(characters.size());
        frame.vehicles = vehicles.data();
        frame.vehicleCount = uint32_t(vehicles.size());
        float time = 10.0f;
        for (auto _ : state) {
            frame.gameTime = time;
            frame.windAngle = std::sin(time);
            time += 1.0f / 30.0f;
            float sum = 0.0f;
            for (int i = 0; i < kTufts; ++i) {
                CGrassTuftState tuftState = states[size_t(i)];  // every frame from the same state
                float key, values[4];
                if (UpdateGrassTuft(tufts[size_t(i)], positions[size_t(i)], 0.8f, tuftState, frame, key,
                                    values) == CGrassTuftResult::kDrawn)
                    sum += values[0] + values[3];
            }
            benchmark::DoNotOptimize(sum);
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * kTufts);
    }

    BenchCurve wind, recovery;
    CGrassTypeTable table;
    std::vector<oxGfxMultipleInstanceData> tufts;
    std::vector<Vec4> positions;
    std::vector<CGrassTuftState> states;
    std::vector<CGrassActor> characters, vehicles;
};

Field& TheField() {
    static Field field;
    return field;
}

void BM_GrassTuftsFromTables(benchmark::State& state) {
    TheField().Run(state, false);
}

void BM_GrassTuftsEvaluatingCurves(benchmark::State& state) {
    TheField().Run(state, true);
}

BENCHMARK(BM_GrassTuftsFromTables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrassTuftsEvaluatingCurves)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_GrassTuftsFromTables", "BM_GrassTuftsEvaluatingCurves"}});
    benchmark::Shutdown();
    return 0;
}
