// The game's own demo scene on the OpenGL backend, headless (Mesa's software rasteriser where that is the
// driver): frames per second at 1280x720, the real program with its banks, threads and frame loop.
//
// The game runs once in this process, from a copy of the build's game folder with the demo chapter as its
// start. Frames before kSettle (start-up, bank loading, instance streaming) are not counted; the next
// kMeasured presented frames are, and the game is asked to quit after them. The reported time is per frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compat/gfx/gl/gl.h"
#include "game/core/frame/window_events.h"
#include "game/core/startup/entry.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kSettle = 20;
constexpr uint32_t kMeasured = 30;

struct DemoFrames {
    std::atomic<uint32_t> presented{0};
    Clock::time_point first{}, last{};
    uint32_t width = 0, height = 0;
};

void OnDemoPresent(const uint8_t*, uint32_t width, uint32_t height, uint32_t, void* user) {
    auto* frames = static_cast<DemoFrames*>(user);
    const uint32_t n = frames->presented.fetch_add(1) + 1;
    if (n == kSettle) {
        frames->first = Clock::now();
        frames->width = width;
        frames->height = height;
    }
    if (n == kSettle + kMeasured) {
        frames->last = Clock::now();
        g_QuitRequest.store(1);
    }
}

// The build's game folder: beside this program's build tree (build/<preset>/game-root).
fs::path GameRootOfThisBuild() {
    std::error_code error;
    fs::path dir = fs::read_symlink("/proc/self/exe", error).parent_path();
    for (; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path())
        if (fs::exists(dir / "game-root" / "CONF.INI")) return dir / "game-root";
    return {};
}

// A copy of the game folder whose CONF.INI starts the demo chapter.
bool MakeDemoFolder(const fs::path& from, const fs::path& to, std::string* error) {
    std::error_code code;
    fs::copy(from, to, fs::copy_options::recursive, code);
    if (code) {
        *error = "cannot copy " + from.string() + ": " + code.message();
        return false;
    }
    std::ifstream in(to / "CONF.INI");
    std::ostringstream text;
    std::string line;
    while (std::getline(in, line))
        text << (line.rfind("StartChapter", 0) == 0 ? "StartChapter = \"DemoChapter\"" : line) << '\n';
    in.close();
    std::ofstream(to / "CONF.INI") << text.str();
    return true;
}

void BM_DemoSceneFrame(benchmark::State& state) {
    const fs::path root = GameRootOfThisBuild();
    if (root.empty()) {
        state.SkipWithError("no game-root folder above this program");
        return;
    }
    char pattern[] = "/tmp/zorva-demo-bench-XXXXXX";
    const char* temp = mkdtemp(pattern);
    std::string error;
    const fs::path folder = temp ? fs::path(temp) / "game" : fs::path();
    if (!temp || !MakeDemoFolder(root, folder, &error)) {
        state.SkipWithError(temp ? error.c_str() : "cannot make a temporary folder");
        return;
    }
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");

    DemoFrames frames;
    int exitCode = 0;
    for (auto _ : state) {
        compat::gfx::SetGlPresentHook(&OnDemoPresent, &frames);
        std::vector<std::string> args = {"zorva", "-gfx=gl"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        exitCode = ProgramEntry(static_cast<int>(args.size()), argv.data());
        compat::gfx::SetGlPresentHook(nullptr, nullptr);
        const double seconds = std::chrono::duration<double>(frames.last - frames.first).count();
        state.SetIterationTime(frames.presented.load() >= kSettle + kMeasured ? seconds / kMeasured : 0.0);
    }
    fs::current_path(before);
    fs::remove_all(fs::path(temp));
    if (frames.presented.load() < kSettle + kMeasured) {
        const std::string why = "the game (exit code " + std::to_string(exitCode) + ") presented " +
                                std::to_string(frames.presented.load()) + " frames";
        state.SkipWithError(why.c_str());
        return;
    }
    const double seconds = std::chrono::duration<double>(frames.last - frames.first).count();
    state.counters["fps"] = kMeasured / seconds;
    state.SetLabel(std::to_string(frames.width) + "x" + std::to_string(frames.height) + ", frames " +
                   std::to_string(kSettle + 1) + " to " + std::to_string(kSettle + kMeasured));
}
// The game runs once per process: one iteration, timed by the frames it presents.
BENCHMARK(BM_DemoSceneFrame)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
