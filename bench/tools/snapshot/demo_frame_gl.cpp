// The game's own demo scene on the OpenGL backend, headless (Mesa's software rasteriser where that is the
// driver): frames per second at 1280x720, the real program with its banks, threads and frame loop.
//
// Each benchmark runs the game once in this process, from its own copy of the build's game folder with the
// demo chapter as its start. Frames before kSettle (start-up, bank loading, instance streaming) are not
// counted; the next kMeasured presented frames are (kMeasuredBrief in a brief run), and the game is asked to
// quit after them. The reported time is per frame; a run whose last counted frame is black is reported as an
// error, not a time.
//
// BM_PlaygroundFrame: the same for the chapter "Playground" (the hero at its start under the game camera,
// the sky, the stations ahead), quiet and with every processor kept busy beside it (oversubscribed).
//
// BM_FireViewFrame: the Playground's FireShowcase burning before the hero (taken to the marker FireView),
// at 640x360 and 1280x720, with and without [FireSystem] EnableRendering: what the fire's maps, passes and
// composition cost a frame. Mesa's rasteriser gets two threads (LP_NUM_THREADS=2 unless set).
//
// BM_PostPass: milliseconds per frame of each screen pass the video setups drive, drawn alone with the
// shader cache's own programs (the files of content/shaders) at 640x360 and 1280x720, against one
// full-screen copy: bloom (bright pass, reduction, two blurs, the tone mapper with bloom), tone mapping,
// the full and the cheap depth of field, fog and radial blur. Mesa's rasteriser gets two threads
// (LP_NUM_THREADS=2 unless set); the oversubscribed runs keep as many busy threads as there are
// processors beside it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/demo_folder.h"
#include "bench/settings.h"
#include "compat/gfx/gfx.h"
#include "compat/gfx/gl/gl.h"
#include "game/core/frame/window_events.h"
#include "tools/content/graphics/shader_cache_tool.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kSettle = 20;
constexpr uint32_t kMeasured = 30;
// A brief run (ZORVA_BENCH_BRIEF=1, bench/settings.h) only shows that each benchmark still starts the
// game, draws and quits: it counts fewer frames, the same checks made of them.
constexpr uint32_t kMeasuredBrief = 10;

uint32_t MeasuredFrames() {
    const char* brief = std::getenv("ZORVA_BENCH_BRIEF");
    return brief && std::string(brief) == "1" ? kMeasuredBrief : kMeasured;
}

struct DemoFrames {
    std::atomic<uint32_t> presented{0};
    Clock::time_point first{}, last{};
    uint32_t width = 0, height = 0;
    uint32_t settle = kSettle;             // frames not counted
    uint32_t measured = MeasuredFrames();  // frames counted after them
    // Settling lasts at least this long from the first frame too: a count of frames alone would mean
    // seconds of play on a fast machine and half a minute on a loaded one.
    double settleSeconds = 0;
    Clock::time_point start{};
    uint64_t litPixels = 0;  // of the last frame counted: none when the game drew nothing
};

uint64_t LitPixels(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t pitch) {
    uint64_t lit = 0;
    if (pixels)
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* p = pixels + uint64_t{y} * pitch + uint64_t{x} * 4;
                lit += (p[0] | p[1] | p[2]) != 0 ? 1 : 0;
            }
    return lit;
}

// A run that presents black frames (a start without its banks) is quick and means nothing.
std::string FrameFault(const DemoFrames& frames) {
    return frames.litPixels == 0 ? "the game's last counted frame is black (nothing drawn)" : "";
}

void OnDemoPresent(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t pitch, void* user) {
    auto* frames = static_cast<DemoFrames*>(user);
    const uint32_t n = frames->presented.fetch_add(1) + 1;
    if (n == 1) frames->start = Clock::now();
    if (n == frames->settle && frames->settleSeconds > 0 &&
        std::chrono::duration<double>(Clock::now() - frames->start).count() < frames->settleSeconds)
        frames->settle = n + 1;
    if (n == frames->settle) {
        frames->first = Clock::now();
        frames->width = width;
        frames->height = height;
    }
    if (n == frames->settle + frames->measured) {
        frames->last = Clock::now();
        frames->litPixels = LitPixels(pixels, width, height, pitch);
        g_QuitRequest.store(1);
    }
}

// Defined below, beside the threads that keep the processors busy: the game's frames of one chapter, with
// or without busy threads beside it, and the label's ending.
void ChapterFrames(benchmark::State& state, const std::string& folder, const std::string& chapter,
                   bool oversubscribed, const std::string& labelEnd);

void BM_DemoSceneFrame(benchmark::State& state) {
    ChapterFrames(state, "demo-bench", "DemoChapter", false, "");
}
// The game runs once per benchmark: one iteration, timed by the frames it presents.
BENCHMARK(BM_DemoSceneFrame)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Argument: oversubscribed (0 or 1).
void BM_PlaygroundFrame(benchmark::State& state) {
    const bool oversubscribed = state.range(0) != 0;
    ChapterFrames(state, oversubscribed ? "playground-busy-bench" : "playground-bench", "Playground",
                  oversubscribed, oversubscribed ? ", oversubscribed" : ", quiet");
}
BENCHMARK(BM_PlaygroundFrame)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- The screen passes alone ---------------------------------------------------------------------------

using namespace compat::gfx;

// The source tree's shader folder, found upwards from the program (the build lives inside the tree).
std::filesystem::path ShaderFolder() {
    std::error_code error;
    std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    for (; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path())
        if (std::filesystem::exists(dir / "content" / "shaders" / "postfx_quad.vsh", error))
            return dir / "content" / "shaders";
    return {};
}

// One full-screen draw: the pixel program, its inputs (0: the scene, 1: the depth, 2 and up: the results
// of earlier draws), the size of its target as a divisor of the frame's, and its constants.
struct PassDraw {
    const char* program;
    std::vector<int> inputs;
    uint32_t divisor;
    std::vector<float> constants;
};

struct PassRecipe {
    const char* name;
    std::vector<PassDraw> draws;
};

const std::vector<PassRecipe>& Recipes() {
    const std::vector<float> blur = {-2, 0, -1, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0.1f, 0.2f, 0.4f, 0};
    const std::vector<float> down = {-1, -1, 1, -1, -1, 1, 1, 1};
    static const std::vector<PassRecipe> recipes = {
        {"copy", {{"postfx_blend_replace.psh", {0}, 1, {1, 0, 0, 0}}}},
        {"bloom",
         {{"postfx_luminance_filter.psh", {0}, 2, {0.7f, 3.3f, 0, 0}},
          {"postfx_downsample4.psh", {2}, 4, down},
          {"postfx_blur5.psh", {3}, 4, blur},
          {"postfx_blur5.psh", {4}, 4, blur},
          {"postfx_tonemap_bloom.psh", {0, 5}, 1, {0.5f, 0.1f, 2, 0.5f}}}},
        {"tone mapping", {{"postfx_tonemap.psh", {0}, 1, {0.5f, 0.1f, 2, 0}}}},
        {"depth of field",
         {{"postfx_dof_depth.psh", {1}, 1, {8, 0.2f, 0.1f, 42}},
          {"postfx_downsample4.psh", {0}, 2, down},
          {"postfx_blur5.psh", {3}, 2, blur},
          {"postfx_blur5.psh", {2}, 2, blur},
          {"postfx_dof_final.psh", {0, 2, 5, 2}, 1, {1, 0, 0, 0}}}},
        {"cheap depth of field",
         {{"postfx_downsample4.psh", {0}, 2, down},
          {"postfx_blur5.psh", {2}, 2, blur},
          {"postfx_dof_cheap.psh", {0, 3, 1}, 1, {8, 0.4f, 0.2f, 1}}}},
        {"fog", {{"postfx_fog.psh", {0, 1}, 1, {0, 0.02f, 0.5f, 1, 0.6f, 0.7f, 0.8f, 1}}}},
        {"radial blur",
         {{"postfx_downsample4.psh", {0}, 2, down},
          {"postfx_radial_blur.psh", {2}, 1, {0.5f, 0.5f, 0.006f, 1}}}},
    };
    return recipes;
}

class PassBench {
  public:
    bool Create(uint32_t width, uint32_t height, const PassRecipe& recipe, std::string* error) {
        RegisterGlBackend();
        PresentParameters params;
        params.backBufferWidth = width;
        params.backBufferHeight = height;
        params.backBufferFormat = Format::X8R8G8B8;
        params.windowed = true;
        params.presentationInterval = kPresentIntervalImmediate;
        if (Failed(CreateDevice("gl", &params, &device)) || device == nullptr) {
            *error = "no gl device here";
            return false;
        }
        width_ = width, height_ = height;
        const std::filesystem::path folder = ShaderFolder();
        if (folder.empty()) {
            *error = "no content/shaders above the program";
            return false;
        }
        IVertexShader* vs = nullptr;
        if (!Program(folder / "postfx_quad.vsh", true, &vs, nullptr, error)) return false;
        device->SetVertexShader(vs);
        objects.push_back(vs);
        const VertexElement elements[] = {
            {0, 0, DeclType::Float4, DeclMethod::Default, DeclUsage::Position, 0},
            {0, 16, DeclType::Float4, DeclMethod::Default, DeclUsage::TexCoord, 0},
            kDeclEnd};
        IVertexDeclaration* declaration = nullptr;
        device->CreateVertexDeclaration(elements, &declaration);
        device->SetVertexDeclaration(declaration);
        objects.push_back(declaration);
        textures.push_back(Texture(width, height, Format::A8R8G8B8, 0));       // the scene
        textures.push_back(Texture(width, height, Format::A32B32G32R32F, 0));  // the view positions
        for (const PassDraw& draw : recipe.draws) {
            IPixelShader* ps = nullptr;
            if (!Program(folder / draw.program, false, nullptr, &ps, error)) return false;
            objects.push_back(ps);
            shaders.push_back(ps);
            textures.push_back(
                Texture(width / draw.divisor, height / draw.divisor, Format::A8R8G8B8, kUsageRenderTarget));
        }
        for (ITexture* t : textures)
            if (!t) {
                *error = "a texture could not be made";
                return false;
            }
        recipe_ = &recipe;
        return device->BeginScene() == kOk;
    }

    ~PassBench() {
        if (device == nullptr) return;
        device->EndScene();
        for (ITexture* t : textures)
            if (t) t->Release();
        for (IObject* o : objects)
            if (o) o->Release();
        device->Release();
    }

    // Every draw of the pass, the last into the back buffer, then the present.
    bool Frame() {
        ISurface* back = nullptr;
        if (device->GetRenderTarget(0, &back) != kOk) return false;
        bool ok = true;
        for (size_t i = 0; i < recipe_->draws.size() && ok; ++i) {
            const PassDraw& draw = recipe_->draws[i];
            const bool last = i + 1 == recipe_->draws.size();
            ISurface* level = nullptr;
            if (!last) textures[2 + i]->GetSurfaceLevel(0, &level);
            device->SetRenderTarget(0, last ? back : level);
            const uint32_t w = last ? width_ : width_ / draw.divisor,
                           h = last ? height_ : height_ / draw.divisor;
            const Viewport viewport{0, 0, w, h, 0.0f, 1.0f};
            device->SetViewport(&viewport);
            device->SetPixelShader(shaders[i]);
            const float half[4] = {0.5f / static_cast<float>(w), 0.5f / static_cast<float>(h), 0, 1};
            device->SetVertexShaderConstantF(0, half, 1);
            if (!draw.constants.empty())
                device->SetPixelShaderConstantF(0, draw.constants.data(),
                                                static_cast<uint32_t>((draw.constants.size() + 3) / 4));
            for (uint32_t s = 0; s < draw.inputs.size(); ++s) {
                device->SetTexture(s, textures[static_cast<size_t>(draw.inputs[s])]);
                device->SetSamplerState(s, SamplerState::MinFilter, kTexFilterLinear);
                device->SetSamplerState(s, SamplerState::MagFilter, kTexFilterLinear);
            }
            const float quad[4][8] = {{-1, 1, 0.5f, 1, 0, 0, 0, 0},
                                      {1, 1, 0.5f, 1, 1, 0, 0, 0},
                                      {-1, -1, 0.5f, 1, 0, 1, 0, 0},
                                      {1, -1, 0.5f, 1, 1, 1, 0, 0}};
            ok = device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]) == kOk;
            for (uint32_t s = 0; s < draw.inputs.size(); ++s)
                device->SetTexture(s, nullptr);
            if (level) level->Release();
        }
        device->SetRenderTarget(0, back);
        back->Release();
        device->EndScene();
        ok = ok && device->Present(nullptr, nullptr, nullptr, nullptr) == kOk;
        device->BeginScene();
        return ok;
    }

    IDevice* device = nullptr;

  private:
    bool Program(const std::filesystem::path& file, bool vertex, IVertexShader** vs, IPixelShader** ps,
                 std::string* error) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        std::vector<uint32_t> tokens;
        if (!AssembleShader(text.str(), &tokens, error)) {
            *error = file.filename().string() + ": " + *error;
            return false;
        }
        const auto count = static_cast<uint32_t>(tokens.size());
        return vertex ? device->CreateVertexShader(tokens.data(), count, vs) == kOk
                      : device->CreatePixelShader(tokens.data(), count, ps) == kOk;
    }

    ITexture* Texture(uint32_t w, uint32_t h, Format format, uint32_t usage) {
        ITexture* texture = nullptr;
        const Pool pool = usage ? Pool::Default : Pool::Managed;
        if (device->CreateTexture(std::max(w, 1u), std::max(h, 1u), 1, usage, format, pool, &texture,
                                  nullptr) != kOk)
            return nullptr;
        return texture;
    }

    uint32_t width_ = 0, height_ = 0;
    const PassRecipe* recipe_ = nullptr;
    std::vector<ITexture*> textures;
    std::vector<IPixelShader*> shaders;
    std::vector<IObject*> objects;
};

// Threads that keep every processor the process may use busy while they live (one per processor, as the
// other benchmarks' oversubscribed setting has them: on a run bound to two processors, two).
class BusyThreads {
  public:
    explicit BusyThreads(bool on) {
        if (!on) return;
        for (unsigned i = 0; i < bench::Processors(); ++i)
            threads.emplace_back([this] {
                volatile uint64_t n = 0;
                while (!stop.load(std::memory_order_relaxed))
                    n = n + 1;
            });
    }
    ~BusyThreads() {
        stop.store(true);
        for (std::thread& t : threads)
            t.join();
    }

  private:
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
};

// Plays the prepared folder once per iteration, timing the counted frames; false (the state skipped with
// the reason) when the game presented too few frames or a black one. Sets the run's "fps".
bool PlayCountedFrames(benchmark::State& state, DemoFrames& frames, bool oversubscribed) {
    int exitCode = 0;
    for (auto _ : state) {
        BusyThreads busy(oversubscribed);
        compat::gfx::SetGlPresentHook(&OnDemoPresent, &frames);
        exitCode = bench::DemoRun::Play("-gfx=gl");
        compat::gfx::SetGlPresentHook(nullptr, nullptr);
        const double seconds = std::chrono::duration<double>(frames.last - frames.first).count();
        state.SetIterationTime(
            frames.presented.load() >= frames.settle + frames.measured ? seconds / frames.measured : 0.0);
    }
    if (frames.presented.load() < frames.settle + frames.measured) {
        const std::string why = "the game (exit code " + std::to_string(exitCode) + ") presented " +
                                std::to_string(frames.presented.load()) + " frames";
        state.SkipWithError(why.c_str());
        return false;
    }
    if (const std::string fault = FrameFault(frames); !fault.empty()) {
        state.SkipWithError(fault.c_str());
        return false;
    }
    state.counters["fps"] =
        frames.measured / std::chrono::duration<double>(frames.last - frames.first).count();
    return true;
}

void ChapterFrames(benchmark::State& state, const std::string& folder, const std::string& chapter,
                   bool oversubscribed, const std::string& labelEnd) {
    bench::DemoRun run(folder, chapter);
    if (!run.Error().empty()) {
        state.SkipWithError(run.Error().c_str());
        return;
    }
    DemoFrames frames;
    if (!PlayCountedFrames(state, frames, oversubscribed)) return;
    state.SetLabel(std::to_string(frames.width) + "x" + std::to_string(frames.height) + ", frames " +
                   std::to_string(frames.settle + 1) + " to " +
                   std::to_string(frames.settle + frames.measured) + labelEnd);
}

// A key of one section of the run's CONF.INI set to a value, the file's line ends kept; false when the
// section has no such key.
bool SetIniKey(const std::string& section, const std::string& key, const std::string& value) {
    std::ifstream in("CONF.INI", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    in.close();
    std::string ini = text.str();
    const size_t start = ini.find("[" + section + "]");
    if (start == std::string::npos) return false;
    const size_t end = ini.find("\n[", start);
    for (size_t at = ini.find("\n" + key, start); at != std::string::npos && at < end;
         at = ini.find("\n" + key, at + 1)) {
        const size_t name = at + 1, stop = ini.find_first_of("\r\n", name);
        const std::string line = ini.substr(name, stop - name);
        if (line.find_first_not_of(" \t=", key.size()) == std::string::npos ||
            line.find_first_of(" \t=", key.size()) != key.size())
            continue;
        ini.replace(name, stop - name, key + " = " + value);
        std::ofstream("CONF.INI", std::ios::binary) << ini;
        return true;
    }
    return false;
}

// Arguments: the frame's height (360 or 720, 16:9), the fire drawn (0 or 1).
void BM_FireViewFrame(benchmark::State& state) {
    setenv("LP_NUM_THREADS", "2", 0);
    const auto height = static_cast<uint32_t>(state.range(0));
    const bool fire = state.range(1) != 0;
    bench::DemoRun run(fire ? "fire-view-bench" : "fire-view-off-bench", "Playground");
    if (!run.Error().empty()) {
        state.SkipWithError(run.Error().c_str());
        return;
    }
    if (!SetIniKey("Video", "ResolutionWidth", std::to_string(height * 16 / 9)) ||
        !SetIniKey("Video", "ResolutionHeight", std::to_string(height)) ||
        !SetIniKey("FireSystem", "EnableRendering", fire ? "1" : "0") ||
        !SetIniKey("Camera", "DisableScenaricCameras", "1")) {
        state.SkipWithError("CONF.INI lacks a key the run sets");
        return;
    }
    std::ifstream in("DEMO.LUA", std::ios::binary);
    std::ostringstream demo;
    demo << in.rdbuf();
    in.close();
    std::string script = demo.str();
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    if (const size_t at = script.find(teleport); at != std::string::npos) script.erase(at, teleport.size());
    script +=
        "\ng_FireViewBench = LuaThread()\ng_FireViewBench:Create(nil, function()\n"
        "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 0.25) do ThreadIdle() end\n"
        "  gHeroTeleportTo(DebugGetEntity(\"FireView\"))\n"
        "end)\ng_FireViewBench:Start()\n";
    std::ofstream("DEMO.LUA", std::ios::binary) << script;
    // The hero reaches the marker a quarter of a second in, and the place's instances stream in after
    // him: three seconds and 60 frames are well past both.
    DemoFrames frames;
    frames.settle = 60;
    frames.settleSeconds = 3.0;
    if (!PlayCountedFrames(state, frames, false)) return;
    state.SetLabel(std::to_string(frames.width) + "x" + std::to_string(frames.height) +
                   (fire ? ", fire" : ", no fire"));
}
BENCHMARK(BM_FireViewFrame)
    ->ArgsProduct({{360, 720}, {1, 0}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Arguments: the pass (its place in Recipes()), the frame's height (360 or 720, 16:9), oversubscribed.
void BM_PostPass(benchmark::State& state) {
    setenv("LP_NUM_THREADS", "2", 0);
    const PassRecipe& recipe = Recipes()[static_cast<size_t>(state.range(0))];
    const auto height = static_cast<uint32_t>(state.range(1));
    PassBench bench;
    std::string error;
    if (!bench.Create(height * 16 / 9, height, recipe, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // The first frame compiles the programs and their rasteriser variants: it is not counted.
    if (!bench.Frame()) {
        state.SkipWithError("a draw or the present failed");
        return;
    }
    BusyThreads busy(state.range(2) != 0);
    for (auto _ : state)
        if (!bench.Frame()) {
            state.SkipWithError("a draw or the present failed");
            return;
        }
    state.SetLabel(std::string(recipe.name) + ", " + std::to_string(height * 16 / 9) + "x" +
                   std::to_string(height) + (state.range(2) ? ", oversubscribed" : ", quiet"));
}
BENCHMARK(BM_PostPass)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {360, 720}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
