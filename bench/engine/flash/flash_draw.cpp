// Movie drawing on the processor: one draw of the demo's head-up movie (shapes, a bitmap, a masked star and
// its texts), and a field of 2048 characters drawn under a round mask against the same glyph quads written
// unmasked (the ratio is the cost of clipping every glyph against the mask). And the layout of one edit
// field (markup, line breaking, alignment) at 32, 256 and 2048 items. Times in microseconds; quiet and
// oversubscribed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/settings.h"
#include "engine/flash/drawing/draw.h"
#include "engine/flash/drawing/text.h"
#include "engine/flash/oxcflash.h"
#include "engine/flash/player/player.h"
#include "tools/content/json.h"
#include "tools/content/movie/vmf_compiler.h"

namespace {

// Takes every call and keeps a count, so that nothing is optimised away.
class CountingHost final : public flash::Host {
  public:
    void OnBeginDrawClip(const char*, int32_t) override {}
    void OnEndDrawClip(const char*, int32_t) override {}
    uintptr_t MapTexture(uintptr_t texture) override { return texture; }
    uintptr_t WhiteTexture() override { return 1; }
    uintptr_t CurrentTexture() override { return texture_; }
    void SetTexture(uintptr_t texture) override { texture_ = texture; }
    void BeginMovieDraw() override {}
    void BeginPrimitive(uint32_t) override { ++primitives; }
    void BeginDirect(uint32_t, bool) override { ++primitives; }
    void SetColor(const uint8_t rgba[4]) override { colour_ = rgba[0]; }
    void AddVertex(const flash::DrawVertex& v) override {
        ++vertices;
        sum += v.x + v.u + colour_;
    }
    void Flush() override {}
    void DrawRect(uint32_t, const float*) override {}
    void UseSecondaryList(bool) override {}
    void PlayFrontEndSound(uintptr_t, const char*) override {}
    uint64_t primitives = 0, vertices = 0;
    float sum = 0.0f;

  private:
    uintptr_t texture_ = 0;
    uint8_t colour_ = 0;
};

std::vector<uint8_t> Compile(const std::string& json, const std::string& dir) {
    JsonValue source;
    std::string error;
    zorva::tools::VmfCompiled out;
    if (!ParseJson(json, &source, &error) || !zorva::tools::CompileVmf(source, dir, &out, &error)) {
        std::fprintf(stderr, "movie does not compile: %s\n", error.c_str());
        std::exit(1);
    }
    return out.movie;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string LongText(size_t characters) {
    std::string text;
    const char* words[] = {"Zorva ", "runs ", "far ", "across ", "the ", "hills ", "at ", "dawn "};
    for (size_t i = 0; text.size() < characters; ++i)
        text += words[i % 8];
    text.resize(characters);
    return text;
}

// A field of `characters` characters over most of the stage, under a round mask when asked.
std::string FieldMovie(size_t characters, bool masked) {
    std::string json = R"({"name": "BENCH", "stage": [640, 480], "frameRate": 20, "timeline": [
      {"font": 2, "atlas": 3, "file": "DejaVuSans.ttf", "pixels": 16},
      {"edit": 7, "font": 2, "bounds": [0, 12000, 0, 9000], "size": 200, "multiline": true, "initial": ")" +
                       LongText(characters) + R"("},
      {"shape": 9, "fills": [{"solid": "#FFFFFFFF"}], "paths": [{"fill": 1, "contours": [[[6000, 0],
        {"curve": [6000, 2500], "to": [4243, 4243]}, {"curve": [2500, 6000], "to": [0, 6000]},
        {"curve": [-2500, 6000], "to": [-4243, 4243]}, {"curve": [-6000, 2500], "to": [-6000, 0]},
        {"curve": [-6000, -2500], "to": [-4243, -4243]}, {"curve": [-2500, -6000], "to": [0, -6000]},
        {"curve": [2500, -6000], "to": [4243, -4243]}, {"curve": [6000, -2500], "to": [6000, 0]}]]}]},)";
    if (masked)
        json += R"({"place": {"depth": 1, "character": 9, "translate": [6000, 4500], "clipDepth": 2}},)";
    json += R"({"place": {"depth": 2, "character": 7}}, {"showFrame": true}]})";
    return json;
}

// A player of its own, run for one frame with its bitmaps bound.
class Movie {
  public:
    explicit Movie(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
        flash::PlayerConfig config = g_oxCFlash.config;
        config.utf8Text = 1;
        config.clipOutputPoints = 4096;
        g_oxCFlash.config = config;
        flash::MovieHeader header;
        flash::ReadMovieHeader(bytes_.data(), bytes_.size(), &header);
        block_.resize(flash::Player::BlockSize(config, header) / 8 + 1);
        handle = flash::Player::Create(block_.data(), block_.size() * 8, bytes_.data(), bytes_.size());
        if (!handle) {
            std::fprintf(stderr, "movie refused\n");
            std::exit(1);
        }
        for (uint32_t id = 0; id < 64; ++id)
            flash::Player::BindBitmap(handle, id, 2);
        flash::Player::SetHost(handle, &host);
        flash::Player::Update(handle, 0, 0.05f, 0.05f);
    }
    ~Movie() { flash::Player::Destroy(handle); }
    void Draw() { flash::Player::Draw(handle, 0.0f, 0.0f, 1.0f, 1.0f); }

    CountingHost host;
    flash::PlayerHandle handle = nullptr;

  private:
    std::vector<uint8_t> bytes_;
    std::vector<uint64_t> block_;
};

void RunDraws(benchmark::State& state, Movie& movie) {
    for (auto _ : state)
        movie.Draw();
    benchmark::DoNotOptimize(movie.host.sum);
    state.counters["vertices"] = double(movie.host.vertices) / double(state.iterations());
}

void BM_DrawDemoHud(benchmark::State& state) {
    const std::string dir = std::string(ZORVA_SOURCE_DIR) + "/content/ui";
    Movie movie(Compile(ReadText(dir + "/demo_hud.vmf.json"), dir));
    RunDraws(state, movie);
}

void BM_DrawGlyphsMasked(benchmark::State& state) {
    Movie movie(Compile(FieldMovie(2048, true), "."));
    RunDraws(state, movie);
}

void BM_DrawGlyphsUnmasked(benchmark::State& state) {
    Movie movie(Compile(FieldMovie(2048, false), "."));
    RunDraws(state, movie);
}

void BM_LayoutField(benchmark::State& state) {
    const size_t items = static_cast<size_t>(state.range(0));
    Movie movie(Compile(FieldMovie(items, false), "."));
    flash::Player& player = **movie.handle;
    const flash::TagState* font = player.Character(2);
    flash::FontRef ref;
    ref.record = player.Record(*font);
    ref.size = (font->next ? font->next : player.movieSize) - font->offset;
    const flash::TagState* edit = player.Character(7);
    const flash::EditRecord record = flash::ReadEditRecord(player.Record(*edit));
    const std::string text = "#color:FFE080FF#" + LongText(items);
    static flash::TextLayout layout;  // 36 KB: off the benchmark thread's stack frame
    for (auto _ : state) {
        flash::SetUpTextLayout(layout, record, ref, player.config);
        flash::ParseTextMarkup(layout, text.c_str(), nullptr);
        flash::BreakTextLines(layout);
        flash::AlignTextLines(layout);
        benchmark::DoNotOptimize(layout.items[layout.itemCount - 1].x);
    }
    state.counters["lines"] = layout.lineCount;
}

BENCHMARK(BM_DrawDemoHud)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawGlyphsUnmasked)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawGlyphsMasked)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutField)->Arg(32)->Arg(256)->Arg(2048)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Above 1: the masked field is that many times faster than the unmasked one (below 1: the cost of
    // clipping every glyph against the mask).
    return bench::RunBothSettings({{"BM_DrawGlyphsMasked", "BM_DrawGlyphsUnmasked"}}, {"vertices", "lines"});
}
