/*
 * Tests how video memory is estimated and measured, how display modes are listed and chosen, and
 * how the configuration becomes the render library's start-up settings. Scripted subclasses of the
 * render target source and the display system feed fixed answers in, so the expected sums, orders
 * and fallbacks can be worked out by hand. The mode tests install their fake displays through
 * SetDisplaySystem and then steer the code by way of g_GameConfig and g_VideoMemory. Since that
 * state is process-wide, a fixture or the test itself puts it back afterwards. The last test uses
 * SDL's dummy driver instead of scripted displays.
 */
#include "game/core/display_modes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "engine/render/core/fourcc.h"
#include "engine/render/core/gfx.h"
#include "game/core/engine_seams.h"
#include "game/core/graphics_startup.h"
#include "game/core/log_channels.h"
#include "startup_fixture.h"

namespace zorva::test {
namespace {

// The need is a fixed 688128 bytes, plus a cost per shadow map, plus 39.5 bytes per pixel. With
// the default 4 full and 1 half shadows, 1280 x 1024 gives 4 * 4194304 = 16777216, 1 * 1048576 and
// 1310720 * 39.5 = 51773440. A quarter shadow costs 262144 and a safe one 65536, so each step down
// the list is a quarter of the one before.
TEST(VideoMemoryNeed, DefaultShadowsAtTheExamplesSizes) {
    CGameConfig::SVideo video;
    EXPECT_EQ(VideoMemoryNeed(1280, 1024, video), 70287360);
    EXPECT_EQ(VideoMemoryNeed(1280, 1024, video), 688128 + 16777216 + 1048576 + 51773440);
    video.MaxHardShadows_Full = 0;
    video.MaxHardShadows_Half = 0;
    video.MaxHardShadows_Quarter = 2;
    video.MaxHardShadows_Safe = 3;
    EXPECT_EQ(VideoMemoryNeed(800, 600, video), 688128 + 2 * 262144 + 3 * 65536 + 18960000);
    // Sizes whose need passes 32 bits do not wrap.
    video.MaxHardShadows_Full = 2000;
    // The shadow part, 8388608000, and the pixel part, 10603200512, each exceed 32 bits by
    // themselves. The ll suffix is needed because 2000 * 4194304 would overflow int in the test's
    // own arithmetic.
    EXPECT_EQ(VideoMemoryNeed(16384, 16384, video), 688128 + 2000ll * 4194304 + 2 * 262144 + 3 * 65536 +
                                                        static_cast<int64_t>(16384ll * 16384 * 39.5));
}

// A device that can hold a fixed list of targets, in the order it is asked.
class ScriptedDevice : public CRenderTargetSource {
  public:
    explicit ScriptedDevice(std::vector<uint32_t> accepts, bool unlimited = false)
        : accepts_(std::move(accepts)), unlimited_(unlimited) {}
    void* CreateSquareTarget(uint32_t size) override {
        asked.push_back(size);
        // A request succeeds only when it matches the next size on the list, and a refusal does
        // not advance the list. A probe that skipped or reordered sizes would therefore get a
        // different total.
        bool ok = unlimited_ || (next_ < accepts_.size() && accepts_[next_] == size);
        if (!ok) return nullptr;
        ++next_;
        ++live;
        return &live;  // any non-null handle
    }
    // Creation and release must balance, so a live count of 0 after a measurement shows that no
    // target was leaked.
    void ReleaseTarget(void*) override { --live; }

    std::vector<uint32_t> asked;
    int live = 0;

  private:
    std::vector<uint32_t> accepts_;
    size_t next_ = 0;
    bool unlimited_;
};

TEST(VideoMemoryProbe, SumsWhatTheDeviceHoldsAndReleasesIt) {
    ScriptedDevice device({1024, 1024, 1024, 512});
    EXPECT_EQ(MeasureVideoMemory(&device), 13631488u);
    EXPECT_EQ(device.live, 0);
    // Each size is asked for until it is refused, then halved. Three 1024 targets succeed and the
    // fourth fails, one 512 succeeds and the second fails, and 256 down to 1 fail once each. At 4
    // bytes a pixel the total is 3 * 4194304 + 1048576 = 13631488.
    std::vector<uint32_t> sizes = {1024, 1024, 1024, 1024, 512, 512};
    for (uint32_t size = 256; size > 0; size /= 2)
        sizes.push_back(size);
    EXPECT_EQ(device.asked, sizes);

    ScriptedDevice huge({}, true);  // 1024 targets of 4 MiB: 4 GiB, beyond 32 bits
    EXPECT_EQ(MeasureVideoMemory(&huge), 4294967296u);
    // A device that never refuses must not keep the probe running: it stops after 1024 targets and
    // does not go on to the smaller sizes.
    EXPECT_EQ(huge.asked.size(), 1024u);
    EXPECT_EQ(huge.live, 0);

    // Without a device there is nothing to measure, and a fixed 128 MiB is reported instead.
    EXPECT_EQ(MeasureVideoMemory(nullptr), 134217728u);
}

TEST(DepthStencil, FormatCodes) {
    // Keys are depth bits and stencil bits. The pair has to match as a whole: 16 bits of depth has
    // a code alone, but 16 with 8 stencil bits gives 0x7FFFFFFF, as does an empty format.
    const std::map<std::pair<int, int>, uint32_t> codes = {
        {{32, 0}, 17}, {{24, 8}, 18},         {{24, 0}, 19},       {{24, 4}, 20},
        {{16, 0}, 21}, {{16, 8}, 0x7FFFFFFF}, {{0, 0}, 0x7FFFFFFF}};
    for (const auto& [pair, code] : codes)
        EXPECT_EQ(DepthStencilFormatCode(pair.first, pair.second), code) << pair.first << "/" << pair.second;
}

class ScriptedDisplays : public CDisplaySystem {
  public:
    std::vector<SystemDisplay> Displays() override { return displays; }
    std::vector<SystemDisplay> displays;
};

// The formats are listed in ascending depth on purpose, so the adapter test can tell that the
// record reverses them to put the deepest first.
SystemDisplay Display(SystemDisplayMode desktop, std::vector<SystemDisplayMode> modes) {
    SystemDisplay display;
    display.bounds = {0, 0, desktop.width, desktop.height};
    display.desktop = desktop;
    display.modes = std::move(modes);
    display.depthStencilFormats = {{16, 0}, {24, 8}, {32, 0}};
    return display;
}

// Installs the scripted displays for one test. Members are initialised before the constructor
// body, so saved_ holds the configuration from before the test touches it. The destructor body
// runs before displays_ is destroyed, so the display system never keeps a pointer to a dead
// object.
class DisplayTest : public ::testing::Test {
  protected:
    DisplayTest() { SetDisplaySystem(&displays_); }
    ~DisplayTest() override {
        SetDisplaySystem(nullptr);
        g_GameConfig = saved_;
        g_VideoMemory = 0;
    }
    CGameConfig saved_ = g_GameConfig;
    ScriptedDisplays displays_;
};

TEST_F(DisplayTest, AdapterRecordListsThirtyTwoBitModesFirst) {
    displays_.displays = {Display({1920, 1080, 32, 60}, {}),
                          Display({1600, 900, 32, 60}, {{800, 600, 16, 60},
                                                        {1600, 900, 32, 60},
                                                        {1024, 768, 24, 60},
                                                        {1920, 1080, 32, 75},
                                                        {1280, 720, 16, 60}})};
    // The adapter number counts from 0, so 1 picks the second display.
    g_GameConfig.Video.PCAdapter = 1;
    AdapterRecord adapter = EnumerateDisplayModes();
    EXPECT_EQ(adapter.index, 1);
    EXPECT_EQ(adapter.monitor.right, 1600);
    EXPECT_EQ(adapter.depthStencilFormats, (std::vector<DepthStencilFormat>{{32, 0}, {24, 8}, {16, 0}}));
    struct Expected {
        int32_t width, height, bits, refresh;
        bool fitsDesktop;
    };
    // The 32-bit modes come first and the 16-bit ones after them, each group in the order offered,
    // while the 24-bit mode is dropped. On the 1600 x 900 x 32 desktop, 1920 x 1080 is too large
    // to fit, and 800 x 600 x 16 does not fit either, though it is smaller, because its depth
    // differs.
    const Expected expected[] = {{1600, 900, 32, 60, true},
                                 {1920, 1080, 32, 75, false},
                                 {800, 600, 16, 60, false},
                                 {1280, 720, 16, 60, false}};
    ASSERT_EQ(adapter.modes.size(), std::size(expected));
    for (size_t i = 0; i < adapter.modes.size(); ++i) {
        const DisplayModeRecord& mode = adapter.modes[i];
        EXPECT_EQ(mode.width, expected[i].width) << i;
        EXPECT_EQ(mode.renderHeight, expected[i].height) << i;
        EXPECT_EQ(mode.bitsPerPixel, expected[i].bits) << i;
        EXPECT_EQ(mode.refreshRate, expected[i].refresh) << i;
        EXPECT_EQ(mode.fitsDesktop, expected[i].fitsDesktop) << i;
        // The ratio is 16:9 even for 800 x 600, which is 4:3 by itself, so it is not computed from
        // the mode's own size.
        EXPECT_FLOAT_EQ(mode.aspectRatio, 16.0f / 9.0f) << i;
        EXPECT_TRUE(mode.valid) << i;
    }

    g_GameConfig.Video.PCAdapter = 2;  // no such adapter: an empty record
    adapter = EnumerateDisplayModes();
    EXPECT_EQ(adapter.index, -1);
    EXPECT_TRUE(adapter.modes.empty());
}

TEST_F(DisplayTest, FullScreenCheckKeepsFallsBackOrFollowsTheDesktop) {
    const std::vector<SystemDisplayMode> modes = {
        {1280, 720, 32, 60}, {1600, 900, 32, 60}, {1920, 1080, 32, 60}, {3840, 2160, 32, 60}};
    struct Case {
        const char* name;
        SystemDisplayMode desktop;
        int32_t saved[2], previous[2];
        bool result;
        int32_t chosen[2];
        int32_t changed;
    };
    // ResolutionHasChanged tells which step decided: 0 for the saved mode, 2 for the previous one,
    // 3 for a mode picked from the list. In the third row 1366 x 768 and 1024 x 768 are not
    // offered, so the 16:9 desktop leads to 1280 x 720. In the last row 3840 x 2160 is offered but
    // needs too much memory, and no mode is 5:4, so the largest one that fits is taken.
    const Case cases[] = {
        {"saved mode offered", {1920, 1080, 32, 60}, {1600, 900}, {1280, 720}, true, {1600, 900}, 0},
        {"previous mode offered", {1920, 1080, 32, 60}, {1366, 768}, {1280, 720}, true, {1280, 720}, 2},
        {"desktop's shape", {2560, 1440, 32, 60}, {1366, 768}, {1024, 768}, true, {1280, 720}, 3},
        {"no mode of the desktop's shape",
         {1280, 1024, 32, 60},
         {3840, 2160},
         {1024, 768},
         true,
         {1920, 1080},
         3},
    };
    // At 39.5 bytes a pixel, 3840 x 2160 needs 327628800 bytes before any shadows, against the
    // 268435456 set here.
    g_VideoMemory = 256u << 20;  // 3840 x 2160 does not fit
    for (const Case& c : cases) {
        displays_.displays = {Display(c.desktop, modes)};
        CGameConfig::SVideo& video = g_GameConfig.Video;
        video.ActiveResolutionWidth = c.saved[0];
        video.ActiveResolutionHeight = c.saved[1];
        video.PrevResolutionWidth = c.previous[0];
        video.PrevResolutionHeight = c.previous[1];
        video.ResolutionHasChanged = 0;
        EXPECT_EQ(CheckFullScreenMode(), c.result) << c.name;
        EXPECT_EQ(video.ActiveResolutionWidth, c.chosen[0]) << c.name;
        EXPECT_EQ(video.ActiveResolutionHeight, c.chosen[1]) << c.name;
        EXPECT_EQ(video.ResolutionHasChanged, c.changed) << c.name;
    }

    // Nothing at least MinResolution: no candidate, the saved size stays.
    g_GameConfig.Video.MinResolutionWidth = 4000;
    g_GameConfig.Video.ActiveResolutionWidth = 3840;
    EXPECT_FALSE(CheckFullScreenMode());
    EXPECT_EQ(g_GameConfig.Video.ActiveResolutionWidth, 3840);
}

TEST(GraphicsSettings, DisplayAndShadowBlocksFromTheConfiguration) {
    CGameConfig config;
    config.Video.ActiveResolutionWidth = 1280;
    config.Video.ActiveResolutionHeight = 720;
    config.Video.PCFullScreen = false;
    config.Video.HardwareConfig = 7;
    config.Video.BackgroundFillColor_R = 0x11;
    config.Video.BackgroundFillColor_G = 0x22;
    config.Video.BackgroundFillColor_B = 0x33;
    config.Video.BackgroundFillColor_A = 0x1FF;  // the low byte counts
    config.GrassSystem.FarVisibility = 30.9f;
    // Conversion to integer truncates toward zero: -2.5 becomes -2, where rounding down would give
    // -3, and 30.9 becomes 30.
    config.GrassSystem.ScaleRange = -2.5f;
    int window = 0;
    GfxStartupSettings s = BuildGfxStartupSettings(config, &window, nullptr, 1.6f);
    const GfxDisplayBlock& d = s.descriptor.display;
    EXPECT_EQ(s.descriptor.window, &window);
    EXPECT_EQ((std::vector<int32_t>{d.width, d.height, d.adapter, d.fullScreen, d.one}),
              (std::vector<int32_t>{1280, 720, 0, 0, 1}));
    EXPECT_FLOAT_EQ(d.gameAspectRatio, 16.0f / 9.0f);
    EXPECT_EQ(s.screenAspectRatio, 0.0f);  // windowed: left to the render library
    const GfxShadowBlock& sh = s.descriptor.shadows;
    EXPECT_EQ(sh.fixed1000, 1000);
    EXPECT_EQ(sh.shadowCount, 5);
    EXPECT_EQ((std::vector<int32_t>{sh.autoBias, sh.additionalSlot, sh.full, sh.half, sh.quarter, sh.safe,
                                    sh.useHardware, sh.hardwareConfig}),
              (std::vector<int32_t>{1, 1, 4, 1, 0, 0, 0, 7}));
    EXPECT_FLOAT_EQ(sh.farClipping, 50.0f);
    EXPECT_FLOAT_EQ(sh.dirCamLinearBias, 0.003f);
    const uint8_t colour[4] = {0x11, 0x22, 0x33, 0xFF};
    // Comparing bytes rather than a number pins the memory order to red, green, blue, alpha.
    EXPECT_EQ(std::memcmp(&s.descriptor.backgroundColour, colour, 4), 0);
    EXPECT_EQ(s.grassFarVisibility, 30);
    EXPECT_EQ(s.grassScaleRange, -2);
    EXPECT_EQ((std::vector<uint32_t>(std::begin(s.fixedValues), std::end(s.fixedValues))),
              (std::vector<uint32_t>{16, 32, 8192, 1, 0, 2, 2097152}));
    const char* tags[] = {"APB ", "AGEO", "AVB ", "IMG ", "GLOD"};
    const uint32_t words[] = {0, 0, 0, 0, 512};
    ASSERT_EQ(s.resourceKinds.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(std::memcmp(&s.resourceKinds[i].code, tags[i], 4), 0) << tags[i];
        EXPECT_EQ(s.resourceKinds[i].word, words[i]) << tags[i];
    }
}

TEST(GraphicsSettings, FullScreenAspectRatios) {
    EXPECT_NEAR(PhysicalScreenRatio(510, 287), 1.777f, 0.0005f);
    EXPECT_EQ(PhysicalScreenRatio(510, 0), 0.0f);
    CGameConfig config;
    config.Video.PCFullScreen = true;
    config.Video.GameAspectRatio = 1.6f;
    config.Video.ScreenAspectRatio = 1.25f;
    struct Case {
        bool autoDetect;
        float physical, expected;
    };
    // The physical ratio is used only when detection is on and the ratio is known. A physical
    // ratio of 0, which PhysicalScreenRatio returns for a zero height, falls back to the
    // configured 1.25, as does switching detection off.
    for (const Case& c : {Case{true, PhysicalScreenRatio(510, 287), 510.0f / 287.0f}, Case{true, 0.0f, 1.25f},
                          Case{false, 1.777f, 1.25f}}) {
        config.Video.AutoDetectScreenRatio = c.autoDetect;
        GfxStartupSettings s = BuildGfxStartupSettings(config, nullptr, nullptr, c.physical);
        EXPECT_FLOAT_EQ(s.screenAspectRatio, c.expected) << c.autoDetect << c.physical;
        EXPECT_FLOAT_EQ(s.descriptor.display.gameAspectRatio, 1.6f);
        EXPECT_EQ(s.descriptor.display.fullScreen, 1);
    }
}

class BreakingSink : public oxLogSink {
  public:
    uint32_t Output(int, const char*, const char*, int, const char*) override { return 0; }
};

// The render library starts with the game's settings; in full screen assertions no longer break.
TEST_F(DisplayTest, GraphicsStartTheRenderLibraryWithTheGamesSettings) {
    BreakingSink sink;
    sink.breakLevels = 0x0F;
    g_GameLogChannel.SetSink(&sink);
    g_GameConfig.Video.PCFullScreen = true;
    g_GameConfig.Video.MaxDisplayList = 1234;
    g_GameConfig.Video.LoadResourceTimeSliceInGame = 0.25f;
    int failureKind = 6;
    oxGfxPreInit();
    EXPECT_TRUE(InitGraphics(failureKind));
    // The sink is a local object, so the global channel has to let go of it before the test
    // returns.
    g_GameLogChannel.SetSink(nullptr);
    // Only the lowest bit is cleared; the other break levels stay as they were.
    EXPECT_EQ(sink.breakLevels, 0x0E);
    EXPECT_FALSE(g_GameConfig.Debug.EnableDebugBreakDialog);
    EXPECT_EQ(failureKind, 6);
    EXPECT_EQ(GetGfxConfig()->maxDisplayLists, 1234u);
    const oxGfxInitParams::PoolSize& last = GetGfxConfig()->poolSizes[GetGfxConfig()->poolSizes.Count() - 1];
    EXPECT_EQ(last.type, MemoryOrderFourCC("GLOD"));
    EXPECT_EQ(last.count, 512u);
    EXPECT_EQ(g_GfxGenericLib->loadTimeSliceInGame, 0.25);
    oxGfxTerm();

    // Without its singletons the library cannot start: the failure kind is the library's error kind.
    EXPECT_FALSE(InitGraphics(failureKind));
    EXPECT_EQ(failureKind, 5);
    oxGfxTerm();
}

// The window system's own displays, through SDL's display-less driver.
TEST(SdlDisplays, DummyDriverOffersItsDesktopMode) {
    // SDL reads this variable when its video system starts, so it must be set before the displays
    // are queried.
    ScopedEnv video("SDL_VIDEODRIVER", "dummy");
    std::vector<SystemDisplay> displays = DisplaySystem().Displays();
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].desktop.width, 1024);
    EXPECT_EQ(displays[0].desktop.height, 768);
    EXPECT_EQ(displays[0].desktop.bitsPerPixel, 32);
    ASSERT_FALSE(displays[0].modes.empty());
    EXPECT_EQ(displays[0].bounds.right, 1024);

    g_VideoMemory = 0;
    EXPECT_TRUE(WaitForDirect3D());
    EXPECT_EQ(g_VideoMemory, kVideoMemoryWithoutDevice);  // no device layer yet
    // This test has no fixture, so it clears the global itself to keep the value from reaching
    // later tests.
    g_VideoMemory = 0;
}

}  // namespace
}  // namespace zorva::test
