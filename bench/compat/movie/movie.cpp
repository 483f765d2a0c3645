// Movies: the copy of a decoded 1280 x 720 frame's three planes into pitched texture rows, one memcpy a
// row as the movie texture does, against one memcpy a plane (what a copy without the device's pitch would
// cost); and decoding a 1280 x 720 FFV1 movie that Debian's ffmpeg writes at start-up, frame after frame
// with the copy, as a real-time factor (seconds of movie per second of work). Quiet and oversubscribed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/settings.h"
#include "compat/movie/movie.h"

namespace {

constexpr uint32_t kWidth = 1280, kHeight = 720;
// A device's pitch for a 1280-texel L8 row, and the half-size planes' rows.
constexpr uint32_t kPitch = 1280 + 64, kHalfPitch = 640 + 64;

struct Frame {
    std::vector<uint8_t> y = std::vector<uint8_t>(kWidth * kHeight, 16);
    std::vector<uint8_t> cb = std::vector<uint8_t>(kWidth * kHeight / 4, 128);
    std::vector<uint8_t> cr = std::vector<uint8_t>(kWidth * kHeight / 4, 128);
    compat::MovieFrameSet Set() {
        return {{y.data(), kWidth, kWidth, kHeight},
                {cb.data(), kWidth / 2, kWidth / 2, kHeight / 2},
                {cr.data(), kWidth / 2, kWidth / 2, kHeight / 2}};
    }
};

void BM_PlaneRowsCopy(benchmark::State& state) {
    Frame frame;
    const compat::MovieFrameSet set = frame.Set();
    std::vector<uint8_t> y(kPitch * kHeight), cb(kHalfPitch * kHeight / 2), cr(kHalfPitch * kHeight / 2);
    for (auto _ : state) {
        compat::CopyPlaneRows(set.y, y.data(), kPitch, kHeight);
        compat::CopyPlaneRows(set.cb, cb.data(), kHalfPitch, kHeight / 2);
        compat::CopyPlaneRows(set.cr, cr.data(), kHalfPitch, kHeight / 2);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PlaneMemcpy(benchmark::State& state) {
    Frame frame;
    std::vector<uint8_t> y(frame.y.size()), cb(frame.cb.size()), cr(frame.cr.size());
    for (auto _ : state) {
        std::memcpy(y.data(), frame.y.data(), y.size());
        std::memcpy(cb.data(), frame.cb.data(), cb.size());
        std::memcpy(cr.data(), frame.cr.data(), cr.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// The movie, made once per run: 2 s of the test pattern at 25 fps.
const std::string& MoviePath() {
    static const std::string path = [] {
        const std::string file = "/tmp/zorva_bench_movie_" + std::to_string(getpid()) + ".mkv";
        const std::string command =
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=1280x720:rate=25:duration=2 -c:v ffv1 "
            "-pix_fmt yuv420p -threads 1 -fflags +bitexact -f matroska '" +
            file + "'";
        return std::system(command.c_str()) == 0 ? file : std::string();
    }();
    return path;
}

void BM_DecodeAndCopy(benchmark::State& state) {
    if (MoviePath().empty()) {
        state.SkipWithError("ffmpeg could not write the movie (Debian package ffmpeg)");
        return;
    }
    std::string error;
    std::unique_ptr<compat::Movie> movie = compat::Movie::Open(MoviePath().c_str(), {}, &error);
    if (!movie) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<uint8_t> y(kPitch * kHeight), cb(kHalfPitch * kHeight / 2), cr(kHalfPitch * kHeight / 2);
    uint64_t frames = 0;
    for (auto _ : state) {
        movie->DoFrame();
        movie->NextFrame();
        const compat::MovieFrameSet& set = movie->FrameSet(movie->FrameNumber());
        compat::CopyPlaneRows(set.y, y.data(), kPitch, kHeight);
        compat::CopyPlaneRows(set.cb, cb.data(), kHalfPitch, kHeight / 2);
        compat::CopyPlaneRows(set.cr, cr.data(), kHalfPitch, kHeight / 2);
        ++frames;
    }
    state.SetItemsProcessed(int64_t(frames));
    // Seconds of movie decoded per second of real time: above 1 keeps up.
    state.counters["realtime"] =
        benchmark::Counter(double(frames) / movie->FramesPerSecond(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_PlaneRowsCopy);
BENCHMARK(BM_PlaneMemcpy);
BENCHMARK(BM_DecodeAndCopy)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_PlaneRowsCopy", "BM_PlaneMemcpy"}}, {"realtime"});
    benchmark::Shutdown();
    if (!MoviePath().empty()) std::remove(MoviePath().c_str());
    return 0;
}
