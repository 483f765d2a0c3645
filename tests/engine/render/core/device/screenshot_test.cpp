// Screenshots: the TGA writer's bytes, back-buffer captures on the recording device (read back through an
// outside TGA reader), high-resolution tiles and their compositing, the jitter pattern.
#include "engine/render/core/device/screenshot.h"
#include "support/outside_tools.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compat/gfx/recording.h"
#include "tests/engine/render/core/resources/resource_fixture.h"

using compat::gfx::CallId;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ShotReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ShotWriteFloats(const fs::path& path, const std::vector<float>& values) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()), std::streamsize(values.size() * sizeof(float)));
}

class ScreenshotTest : public restest::ResourceTest {
  public:
    ScreenshotTest() {
        // Short enough for the message's 64-character folder.
        static int s_count = 0;
        folder = fs::temp_directory_path() /
                 ("zshot_" + std::to_string(::getpid()) + "_" + std::to_string(s_count++));
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::snprintf(shot.folder, sizeof shot.folder, "%s", folder.c_str());
        std::snprintf(shot.name, sizeof shot.name, "shot");
    }
    ~ScreenshotTest() override {
        g_GfxCaptureDrawFrame = nullptr;
        if (canvas) canvas->Release();
        fs::remove_all(folder);
    }
    compat::gfx::RecordingDevice& Recording() { return *compat::gfx::AsRecording(device); }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        return names;
    }
    // Paints a rectangle of a render target the size of the back buffer; Show copies it onto the back buffer.
    void Paint(const compat::gfx::Rect* rect, uint32_t colour) {
        if (!canvas) {
            ASSERT_EQ(
                device->CreateRenderTarget(kBackSize, kBackSize, compat::gfx::Format::X8R8G8B8,
                                           compat::gfx::MultisampleType::None, 0, false, &canvas, nullptr),
                compat::gfx::kOk);
        }
        EXPECT_EQ(device->ColorFill(canvas, rect, colour), compat::gfx::kOk);
    }
    void Show() {
        compat::gfx::ISurface* back = nullptr;
        ASSERT_EQ(device->GetBackBuffer(0, 0, compat::gfx::BackBufferType::Mono, &back), compat::gfx::kOk);
        EXPECT_EQ(device->StretchRect(canvas, nullptr, back, nullptr, compat::gfx::kTexFilterNone),
                  compat::gfx::kOk);
        back->Release();
    }
    void FillBack(uint32_t colour) {
        Paint(nullptr, colour);
        Show();
    }

    static constexpr uint32_t kBackSize = 64;  // the fixture's back buffer
    compat::gfx::ISurface* canvas = nullptr;

    fs::path folder;
    oxGfxScreenShotMessage shot;
};

TEST_F(ScreenshotTest, TgaOfTwoPixelsIsExactlyTheHeaderAndTheirBytes) {
    const uint8_t pixels[] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(shot.WriteTga(2, 1, 6, pixels, 3), 0u);
    const std::vector<uint8_t> expected = {0, 0, 2, 0, 0,    0, 0, 0, 0, 0, 0, 0,
                                           2, 0, 1, 0, 0x18, 0, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(ShotReadBytes(folder / "shot.tga"), expected);
    EXPECT_EQ(Files(), std::vector<std::string>{"shot.tga"});
}

TEST_F(ScreenshotTest, NameIsCutAtItsFirstDotAndRowsGoBottomUpWithoutTheFourthByte) {
    const struct {
        const char* name;
        const char* file;
    } cases[] = {{"shot.final", "shot.tga"}, {"a.b.c", "a.tga"}, {"plain", "plain.tga"}};
    // Two rows of two 4-byte pixels, rows 12 bytes apart (padding after each row).
    const uint8_t image[] = {10, 11, 12, 99, 13, 14, 15, 99, 0, 0, 0, 0,   // top row
                             20, 21, 22, 99, 23, 24, 25, 99, 0, 0, 0, 0};  // bottom row
    for (const auto& c : cases) {
        std::snprintf(shot.name, sizeof shot.name, "%s", c.name);
        EXPECT_EQ(shot.TgaPath(), (folder / c.file).string());
        ASSERT_EQ(shot.WriteTga(2, 2, 12, image, 4), 0u) << c.name;
        const std::vector<uint8_t> bytes = ShotReadBytes(folder / c.file);
        ASSERT_EQ(bytes.size(), 18u + 12u) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 18, bytes.end()),
                  (std::vector<uint8_t>{20, 21, 22, 23, 24, 25, 10, 11, 12, 13, 14, 15}))
            << c.name;
    }
}

TEST_F(ScreenshotTest, AShotThatCannotBeWrittenIsLoggedAndLeavesNoFile) {
    const uint8_t pixels[] = {1, 2, 3};
    // A folder that does not exist.
    std::snprintf(shot.folder, sizeof shot.folder, "%s", (folder / "missing").c_str());
    EXPECT_EQ(shot.WriteTga(1, 1, 3, pixels, 3), 1u);
    EXPECT_NE(Log().find("oxGfxScreenShotMessage::WriteTga : can't create"), std::string::npos) << Log();
    // A full disk: the writes fail part-way, and neither the shot nor its partial file stays.
    if (fs::exists("/dev/full")) {
        std::snprintf(shot.folder, sizeof shot.folder, "%s", folder.c_str());
        std::vector<uint8_t> big(3 * 4096 * 64, 7);
        fs::create_symlink("/dev/full", folder / "full.tga.part");
        std::snprintf(shot.name, sizeof shot.name, "full");
        EXPECT_EQ(shot.WriteTga(4096, 64, 3 * 4096, big.data(), 3), 1u);
        EXPECT_FALSE(fs::exists(folder / "full.tga"));
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "full.tga.part")));
        EXPECT_NE(Log().find("oxGfxScreenShotMessage::WriteTga : can't write"), std::string::npos) << Log();
    }
}

// A gradient on the back buffer: each row its own colour, and the first row a ramp along x.
TEST_F(ScreenshotTest, BackBufferCaptureReadsBackPixelEqualThroughAnOutsideReader) {
    constexpr uint32_t kW = kBackSize, kH = kBackSize;
    for (uint32_t y = 0; y < kH; ++y) {
        const compat::gfx::Rect row{0, int32_t(y), int32_t(kW), int32_t(y + 1)};
        Paint(&row, 0xFF000000u | (y & 0xFF) << 16 | ((y * 7) & 0xFF) << 8 | (255 - (y & 0xFF)));
    }
    for (uint32_t x = 0; x < kW; ++x) {
        const compat::gfx::Rect cell{int32_t(x), 0, int32_t(x + 1), 1};
        Paint(&cell, 0xFF000000u | (x & 0xFF) << 16 | ((x * 3) & 0xFF) << 8 | ((x >> 2) & 0xFF));
    }
    Show();
    ASSERT_EQ(CaptureBackBuffer(shot, device), 0u) << Log();
    auto expected = [&](uint32_t x, uint32_t y) -> std::array<uint8_t, 3> {  // R, G, B
        if (y == 0) return {uint8_t(x), uint8_t(x * 3), uint8_t(x >> 2)};
        return {uint8_t(y), uint8_t(y * 7), uint8_t(255 - (y & 0xFF))};
    };
    // Our own reading of the file first: 24-bit, bottom row first.
    const std::vector<uint8_t> bytes = ShotReadBytes(folder / "shot.tga");
    ASSERT_EQ(bytes.size(), 18u + kW * kH * 3);
    EXPECT_EQ(bytes[16], 24);
    EXPECT_EQ(bytes[17], 0);
    const uint8_t* top = &bytes[18 + size_t(kH - 1) * kW * 3];
    EXPECT_EQ(top[0], expected(0, 0)[2]);

    // Then an outside TGA reader turns it into raw RGB rows, top row first.
    const fs::path raw = folder / "shot.rgb";
    const std::string script = "from PIL import Image; Image.open('" + (folder / "shot.tga").string() +
                               "').convert('RGB').save('" + raw.string() + "', 'ppm')";
    // The first Python that has Pillow (the system's, when another comes first on the path).
    std::string python;
    for (const char* candidate : {"python3", "/usr/bin/python3"})
        if (std::system((std::string(candidate) + " -c 'import PIL' 2>/dev/null").c_str()) == 0) {
            python = candidate;
            break;
        }
    ZORVA_REQUIRE_OUTSIDE(!python.empty(), "Python's image library Pillow (the outside TGA reader)",
                          "python3-pil");
    const std::string command = python + " -c \"" + script + "\" 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::vector<uint8_t> ppm = ShotReadBytes(raw);
    const std::string header = "P6\n64 64\n255\n";
    ASSERT_GE(ppm.size(), header.size() + kW * kH * 3);
    ASSERT_EQ(std::string(ppm.begin(), ppm.begin() + header.size()), header);
    const uint8_t* rgb = ppm.data() + header.size();
    uint32_t mismatches = 0;
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const auto want = expected(x, y);
            const uint8_t* got = rgb + (size_t(y) * kW + x) * 3;
            if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) ++mismatches;
        }
    EXPECT_EQ(mismatches, 0u);
}

TEST_F(ScreenshotTest, FailedCopyOrLockWritesNothingAndReleasesTheCopy) {
    const uint64_t before = Recording().VideoMemoryUsed();
    Recording().FailCalls(CallId::SurfaceLockRect, compat::gfx::kErrInvalidCall);
    EXPECT_EQ(CaptureBackBuffer(shot, device), 1u);
    Recording().FailCalls(CallId::SurfaceLockRect, compat::gfx::kOk);
    EXPECT_EQ(Recording().VideoMemoryUsed(), before);  // the copy is gone
    EXPECT_NE(Log().find("can't lock the frame buffer"), std::string::npos) << Log();

    Recording().FailNextCreate(compat::gfx::kErrOutOfVideoMemory);
    EXPECT_EQ(CaptureBackBuffer(shot, device), 1u);
    EXPECT_EQ(CaptureBackBuffer(shot, nullptr), 1u);
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(Recording().VideoMemoryUsed(), before);
}

TEST_F(ScreenshotTest, JitterPatternIsFixedInsideTheUnitSquareAndCountsTwoOrThreeFewer) {
    const struct {
        float minSpace;
        int32_t minCount, maxCount;
    } cases[] = {{0.2f, 10, 40}, {0.05f, 100, 998}, {0.0f, 998, 998}, {2.0f, -1, -1}, {0.9f, -1, 0}};
    for (const auto& c : cases) {
        std::vector<float> a(2000, -1.0f), b(2000, -2.0f);
        int32_t countA = -99, countB = -98;
        GenerateJitterSamples(a.data(), &countA, c.minSpace);
        GenerateJitterSamples(b.data(), &countB, c.minSpace);
        EXPECT_EQ(countA, countB) << c.minSpace;
        EXPECT_GE(countA, c.minCount) << c.minSpace;
        EXPECT_LE(countA, c.maxCount) << c.minSpace;
        const int32_t placed = std::min(countA + 3, 1000);
        for (int32_t i = 0; i < std::max(placed - 1, 1); ++i) {
            EXPECT_EQ(a[2 * i], b[2 * i]);
            EXPECT_EQ(a[2 * i + 1], b[2 * i + 1]);
            EXPECT_GE(a[2 * i], 0.0f);
            EXPECT_LE(a[2 * i], 1.0f);
            EXPECT_GE(a[2 * i + 1], 0.0f);
            EXPECT_LE(a[2 * i + 1], 1.0f);
            for (int32_t k = 0; k < i; ++k)
                EXPECT_GE(std::hypot(a[2 * i] - a[2 * k], a[2 * i + 1] - a[2 * k + 1]), c.minSpace * 0.999f);
        }
    }
    // The first point comes from the 15-bit generator seeded 3568: its first two draws.
    std::vector<float> samples(2000);
    int32_t count = 0;
    GenerateJitterSamples(samples.data(), &count, 0.2f);
    uint32_t s = 3568;
    auto draw = [&s] {
        s = s * 214013u + 2531011u;
        return float((s >> 16) & 0x7FFF) / 32767.0f;
    };
    const float x = draw();
    EXPECT_EQ(samples[0], x);
    EXPECT_EQ(samples[1], draw());
}

TEST_F(ScreenshotTest, HiresIncreaseSizeElevenIsRefusedBeforeAnything) {
    for (uint32_t n : {11u, 0u, 1000000u}) {
        shot.hiresIncreaseSize = n;
        Recording().Log().Clear();
        int draws = 0;
        static int* s_draws = nullptr;
        s_draws = &draws;
        g_GfxCaptureDrawFrame = [] { ++*s_draws; };
        EXPECT_EQ(shot.CaptureHiRes(), 1u) << n;
        EXPECT_EQ(draws, 0);
        EXPECT_TRUE(Recording().Log().Calls().empty()) << n;
        EXPECT_TRUE(Files().empty()) << n;
    }
    EXPECT_NE(
        Log().find("oxGfxScreenShotMessage::CaptureHiRes : HiresIncreaseSize too high, must be between 1 "
                   "and 10. The shot will not be taken"),
        std::string::npos)
        << Log();
}

TEST_F(ScreenshotTest, SampleCountOfZeroOrBelowIsRefusedWithALogLine) {
    shot.hiresIncreaseSize = 1;
    shot.hiresSampleMinSpace = 2.0f;  // one point fits: the count is -1
    EXPECT_EQ(shot.CaptureHiRes(), 1u);
    EXPECT_NE(Log().find("leaves no jitter sample"), std::string::npos) << Log();
    EXPECT_TRUE(Files().empty());
}

TEST_F(ScreenshotTest, CompositingInterleavesTheTilesAndDeletesThem) {
    // N = 2, tiles of 2 x 2 pixels; value (tile, x, y, channel) = 100 t + 10 y + 3 x + channel + 0.9.
    shot.hiresIncreaseSize = 2;
    shot.width = 2;
    shot.height = 2;
    for (uint32_t t = 0; t < 4; ++t) {
        std::vector<float> values;
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 2; ++x)
                for (uint32_t c = 0; c < 3; ++c)
                    values.push_back(float(50 * t + 10 * y + 3 * x + c) + 0.9f);
        ShotWriteFloats(folder / ("HRFB" + std::to_string(t) + ".hrs"), values);
    }
    ASSERT_EQ(shot.FinalizeCompositing(), 0u) << Log();
    EXPECT_EQ(Files(), std::vector<std::string>{"shot.tga"});  // the tiles are gone
    const std::vector<uint8_t> bytes = ShotReadBytes(folder / "shot.tga");
    ASSERT_EQ(bytes.size(), 18u + 4 * 4 * 3);
    EXPECT_EQ(bytes[12], 4);
    EXPECT_EQ(bytes[14], 4);
    // Final pixel (X, Y), rows stored bottom-up.
    auto pixel = [&](uint32_t x, uint32_t y) { return &bytes[18 + ((3 - y) * 4 + x) * 3]; };
    // (3, 2): tile 1 (column 1, row 0), source pixel (1, 1); the values truncated.
    EXPECT_EQ(pixel(3, 2)[0], 50 + 10 + 3);
    EXPECT_EQ(pixel(3, 2)[2], 50 + 10 + 3 + 2);
    EXPECT_EQ(pixel(0, 0)[0], 0);
    EXPECT_EQ(pixel(1, 1)[1], 150 + 1);       // tile 3, source (0, 0)
    EXPECT_EQ(pixel(2, 3)[0], 100 + 10 + 3);  // tile 2, source (1, 1)

    // A tile missing: no image, and the tiles that were there are read and deleted.
    ShotWriteFloats(folder / "HRFB0.hrs", std::vector<float>(12, 1.0f));
    fs::remove(folder / "shot.tga");
    EXPECT_EQ(shot.FinalizeCompositing(), 1u);
    EXPECT_NE(Log().find("tile 1 is missing"), std::string::npos) << Log();
    EXPECT_TRUE(Files().empty());
}

// The whole shot on the recording device: every frame it draws fills the back buffer with one colour; the
// tiles hold W x H x 3 floats while the shot runs and are gone at the end.
TEST_F(ScreenshotTest, HighResolutionShotAveragesItsFramesIntoTilesAndComposites) {
    static ScreenshotTest* s_test = nullptr;
    static std::vector<std::pair<float, float>> s_offsets;
    static std::vector<uintmax_t> s_tileSizes;
    static std::vector<uint32_t> s_flags;
    s_test = this;
    s_offsets.clear();
    s_tileSizes.clear();
    s_flags.clear();
    shot.hiresIncreaseSize = 2;
    shot.width = kBackSize;
    shot.height = kBackSize;
    shot.hiresSampleMinSpace = 0.5f;
    shot.hiresPixSamplingWidth = 1.0f;
    g_GfxCaptureDrawFrame = [] {
        s_offsets.emplace_back(g_GfxCaptureState.tx, g_GfxCaptureState.ty);
        s_flags.push_back(g_GfxCaptureState.flags);
        // The frames of a tile alternate between two colours: the tile averages them.
        const uint32_t frame = uint32_t(s_offsets.size());
        s_test->FillBack(frame % 2 ? 0xFF102030u : 0xFF302010u);
        std::error_code error;
        const uintmax_t size = fs::file_size(s_test->folder / "HRFB0.hrs", error);
        s_tileSizes.push_back(error ? 0 : size);
    };
    std::vector<float> samples(2000);
    int32_t count = 0;
    GenerateJitterSamples(samples.data(), &count, 0.5f);
    ASSERT_GT(count, 0);
    ASSERT_EQ(shot.CaptureHiRes(), 0u) << Log();
    ASSERT_EQ(s_offsets.size(), size_t(4 * count));
    // Flags: capture start on the very first frame only, capture end on the very last.
    EXPECT_EQ(s_flags.front() & oxGfxCaptureState::kCaptureStart, oxGfxCaptureState::kCaptureStart);
    EXPECT_EQ(s_flags.back() & oxGfxCaptureState::kCaptureEnd, oxGfxCaptureState::kCaptureEnd);
    for (size_t i = 1; i + 1 < s_flags.size(); ++i)
        EXPECT_EQ(s_flags[i], 0u) << i;
    // Tile 1 (row 0, column 1), sample 0: tx = -(x0 dx + ox + dx), ty = y0 dy + oy with dx = 1 / 1280.
    const float dx = 1.0f / 128.0f, dy = 1.0f / 128.0f;
    EXPECT_FLOAT_EQ(s_offsets[size_t(count)].first, -(samples[0] * dx + dx));
    EXPECT_FLOAT_EQ(s_offsets[size_t(count)].second, samples[1] * dy);
    // While tile 1 renders, tile 0's file holds 64 x 64 x 3 floats.
    EXPECT_EQ(s_tileSizes[size_t(count)], uintmax_t(64) * 64 * 12);
    EXPECT_EQ(Files(), std::vector<std::string>{"shot.tga"});
    const std::vector<uint8_t> bytes = ShotReadBytes(folder / "shot.tga");
    ASSERT_EQ(bytes.size(), 18u + size_t(128) * 128 * 3);
    // Blue of the two colours: 0x30 and 0x10; the average lies between them.
    const uint8_t blue = bytes[18];
    EXPECT_GE(blue, 0x10);
    EXPECT_LE(blue, 0x30);
}

}  // namespace
