/*
 * Checks how a display size is chosen and handed to the render library: the memory a size needs,
 * the memory a device proves to hold, the mode picked from an adapter's list, and the settings
 * block built from the configuration. The early tests call single functions with scripted targets
 * or a recording graphics system; the later ones start the real library and read back what
 * arrived. State passes through the globals g_GameConfig and g_VideoMemory, so tests that change
 * them have to put them back. Library tests follow a fixed order: pre-init, InitGraphics, checks,
 * RenderTerm.
 */
#include "game/core/startup/display_modes.h"
#include "game/core/bridges/render/render_bridge.h"

#include <gtest/gtest.h>

#include <cstring>

#include "compat/gfx/recording.h"
#include "engine/platform/fourcc.h"
#include "engine/render/core/library/gfx.h"
#include "engine/render/scene/scene.h"
#include "game/core/startup/graphics_startup.h"
#include "game/core/startup/log_channels.h"
#include "game/ui/user_files/user_files.h"
#include "tests/game/core/startup_fixture.h"

namespace zorva::test {
namespace {

// The need is a fixed 688128 bytes, plus 4 bytes per texel for each shadow map, plus 39.5 bytes
// per screen pixel. The default 4 full maps (1024 squared) give 16777216 and the 1 half map (512
// squared) gives 1048576. 1280 x 1024 is 1310720 pixels, times 39.5 is 51773440, and the sum is
// 70287360.
TEST(VideoMemoryNeed, DefaultShadowsAtTheExamplesSizes) {
    CGameConfig::SVideo video;
    EXPECT_EQ(VideoMemoryNeed(1280, 1024, video), 70287360);
    EXPECT_EQ(VideoMemoryNeed(1280, 1024, video), 688128 + 16777216 + 1048576 + 51773440);
    // Quarter maps are 256 squared (262144 bytes) and safe maps 128 squared (65536 bytes). With
    // full and half at 0 their terms vanish, so this line isolates the two smaller kinds.
    video.MaxHardShadows_Full = 0;
    video.MaxHardShadows_Half = 0;
    video.MaxHardShadows_Quarter = 2;
    video.MaxHardShadows_Safe = 3;
    EXPECT_EQ(VideoMemoryNeed(800, 600, video), 688128 + 2 * 262144 + 3 * 65536 + 18960000);
    // Sizes whose need passes 32 bits do not wrap.
    video.MaxHardShadows_Full = 2000;
    // The shadow term (8388608000) and the pixel term (10603200512) each exceed 4294967296 by
    // themselves, so both products must be computed in 64 bits, not only the final sum.
    EXPECT_EQ(VideoMemoryNeed(16384, 16384, video), 688128 + 2000ll * 4194304 + 2 * 262144 + 3 * 65536 +
                                                        static_cast<int64_t>(16384ll * 16384 * 39.5));
}

// A device that can hold a fixed list of targets, in the order it is asked.
class ScriptedDevice : public CRenderTargetSource {
  public:
    // An unlimited device ignores the list and accepts every request, so only the caller's own cap
    // can end the probing.
    explicit ScriptedDevice(std::vector<uint32_t> accepts, bool unlimited = false)
        : accepts_(std::move(accepts)), unlimited_(unlimited) {}
    // A request succeeds only if it matches the next entry of the list. A refusal leaves next_
    // where it is, so a later, smaller request can still match that entry: with {1024, 512}, a
    // second 1024 is refused and the following 512 is accepted.
    void* CreateSquareTarget(uint32_t size) override {
        asked.push_back(size);
        bool ok = unlimited_ || (next_ < accepts_.size() && accepts_[next_] == size);
        if (!ok) return nullptr;
        ++next_;
        ++live;
        return &live;  // any non-null handle
    }
    void ReleaseTarget(void*) override { --live; }

    std::vector<uint32_t> asked;
    // Targets handed out and not yet released; it must be back at 0 when a probe returns,
    // otherwise the probe leaked or released too often.
    int live = 0;

  private:
    std::vector<uint32_t> accepts_;
    size_t next_ = 0;
    bool unlimited_;
};

// The probe repeats a size until it is refused, then halves it, down to 1. Here three 1024 targets
// (3 x 4194304) and one 512 target (1048576) are granted, which makes 13631488 bytes.
TEST(VideoMemoryProbe, SumsWhatTheDeviceHoldsAndReleasesIt) {
    ScriptedDevice device({1024, 1024, 1024, 512});
    EXPECT_EQ(MeasureVideoMemory(&device), 13631488u);
    EXPECT_EQ(device.live, 0);
    // The fourth 1024 and the second 512 are the refused requests. From 256 down each size is
    // asked for once, because the script is used up and the first try already fails.
    std::vector<uint32_t> sizes = {1024, 1024, 1024, 1024, 512, 512};
    for (uint32_t size = 256; size > 0; size /= 2)
        sizes.push_back(size);
    EXPECT_EQ(device.asked, sizes);

    ScriptedDevice huge({}, true);  // 1024 targets of 4 MiB: 4 GiB, beyond 32 bits
    EXPECT_EQ(MeasureVideoMemory(&huge), 4294967296u);
    // The device never refuses, so the count shows that the probe stops by itself after 1024
    // targets and does not go on to the smaller sizes.
    EXPECT_EQ(huge.asked.size(), 1024u);
    EXPECT_EQ(huge.live, 0);

    // With no device to ask, the result is the 128 MiB estimate and not 0.
    EXPECT_EQ(MeasureVideoMemory(nullptr), 134217728u);
}

using namespace compat::gfx;

// A graphics system with the adapters a test gives.
class ScriptedSystem {
  public:
    // The creation is checked with EXPECT because the ASSERT macros return from the function,
    // which a constructor does not allow.
    ScriptedSystem() { EXPECT_EQ(CreateRecordingSystem(&system_), kOk); }
    ~ScriptedSystem() { system_->Release(); }
    // The object owns one reference to the system and releases it in the destructor; a copy would
    // release the same reference a second time.
    ScriptedSystem(const ScriptedSystem&) = delete;
    ScriptedSystem& operator=(const ScriptedSystem&) = delete;

    RecordingSystem& Recording() { return *AsRecording(system_); }
    ISystem* operator->() { return system_; }
    ISystem* get() { return system_; }

  private:
    ISystem* system_ = nullptr;
};

// Starts from the recording default and replaces the desktop mode, the mode list and the monitor
// rectangle. The rectangle begins at 0, 0, so its right edge equals the desktop width, which lets
// a test recognise an adapter by Monitor().right.
AdapterConfig Adapter(DisplayMode desktop, std::vector<DisplayMode> modes) {
    AdapterConfig adapter = DefaultRecordingAdapter();
    adapter.monitor = {0, 0, static_cast<int32_t>(desktop.width), static_cast<int32_t>(desktop.height)};
    adapter.desktop = desktop;
    adapter.modes = std::move(modes);
    return adapter;
}

// The 32-bit and the 16-bit format used in the mode lists; candidates for full screen must have
// the first one.
constexpr Format X8 = Format::X8R8G8B8;
constexpr Format R5 = Format::R5G6B5;

// Members are initialised before the constructor body, so saved_ holds the configuration as it was
// before the test touched it. The destructor puts it back together with the device override and
// the measured memory. Other globals, such as g_UserSysInterface, are not covered and must be
// reset by the test that changes them.
class DisplayTest : public ::testing::Test {
  protected:
    // The tests keep the device calls without drawing, whatever the configuration names.
    DisplayTest() { SetGraphicsDeviceOverride("recording"); }
    ~DisplayTest() override {
        SetGraphicsDeviceOverride("");
        g_GameConfig = saved_;
        g_VideoMemory = 0;
    }
    CGameConfig saved_ = g_GameConfig;
    ScriptedSystem system_;
    TempDir data_;
    // Must stay declared after data_, whose path it uses. Members are destroyed in reverse order,
    // so the variable is restored before the directory object goes away.
    ScopedEnv dataHome_{"XDG_DATA_HOME", data_.Path().c_str()};  // the user files are the test's own
};

// The adapter [Video] PCAdapter names, its modes in the game's 16/9.
TEST_F(DisplayTest, EnumerationTakesTheConfiguredAdapter) {
    system_.Recording().SetAdapters(
        {Adapter({1920, 1080, 60, X8}, {{1920, 1080, 60, X8}}),
         Adapter({1600, 900, 60, X8}, {{800, 600, 60, R5}, {1600, 900, 60, X8}})});
    oxGfxAdapterList adapters;
    g_GameConfig.Video.PCAdapter = 1;
    const oxGfxAdapter* adapter = EnumerateDisplayModes(*system_.get(), adapters);
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->Ordinal(), 1u);
    EXPECT_EQ(adapter->Monitor().right, 1600);
    ASSERT_EQ(adapter->ModeCount(), 2u);
    EXPECT_EQ(adapter->GetMode(0)->backBufferWidth, 1600u);  // 32-bit modes first
    // The second entry is the 800 x 600 mode, which is 4:3 in pixels, yet it carries the game's
    // ratio: the enumeration assigns the ratio and does not derive it from the size.
    EXPECT_EQ(adapter->GetMode(1)->aspectRatio, kGameModeAspectRatio);

    // One index just past the two adapters and one negative index: neither falls back to another
    // adapter.
    for (int32_t missing : {2, -1}) {
        oxGfxAdapterList none;
        g_GameConfig.Video.PCAdapter = missing;
        EXPECT_EQ(EnumerateDisplayModes(*system_.get(), none), nullptr) << missing;
    }
}

// The order of preference is the saved mode, then the previous one, then a mode picked by the
// desktop's shape. ResolutionHasChanged tells which it was: left alone when the saved mode is
// kept, 2 for the previous mode, 3 for the desktop's choice.
TEST_F(DisplayTest, FullScreenCheckKeepsFallsBackOrFollowsTheDesktop) {
    // Only 32-bit, 60 Hz modes are candidates.
    const std::vector<DisplayMode> modes = {{1280, 720, 60, X8}, {1280, 1024, 60, R5}, {1600, 900, 60, X8},
                                            {1600, 900, 60, R5}, {1920, 1080, 60, X8}, {2560, 1440, 75, X8},
                                            {3840, 2160, 60, X8}};
    struct Case {
        const char* name;
        DisplayMode desktop;
        int32_t saved[2], previous[2];
        int32_t chosen[2];
        int32_t changed;
    };
    // The last two rows use the fitting candidates 1280 x 720, 1600 x 900 and 1920 x 1080. A 16:9
    // desktop takes the first of them, while a 5:4 desktop matches none and gets the last.
    const Case cases[] = {
        {"saved mode offered", {1920, 1080, 60, X8}, {1600, 900}, {1280, 720}, {1600, 900}, 0},
        {"previous mode offered", {1920, 1080, 60, X8}, {1366, 768}, {1280, 720}, {1280, 720}, 2},
        {"saved mode 16-bit", {1920, 1080, 60, X8}, {1280, 1024}, {1280, 720}, {1280, 720}, 2},
        {"saved mode not 60 Hz", {1920, 1080, 60, X8}, {2560, 1440}, {1280, 720}, {1280, 720}, 2},
        {"desktop's shape", {2560, 1440, 60, X8}, {1366, 768}, {1024, 768}, {1280, 720}, 3},
        {"no mode of the desktop's shape", {1280, 1024, 60, X8}, {3840, 2160}, {1024, 768}, {1920, 1080}, 3},
    };
    // 3840 x 2160 needs 327628800 bytes for its pixels alone, more than the 268435456 available
    // here. That is why the last case drops a saved mode that the adapter does offer.
    g_VideoMemory = 256u << 20;  // 3840 x 2160 does not fit
    for (const Case& c : cases) {
        system_.Recording().SetAdapters({Adapter(c.desktop, modes)});
        CGameConfig::SVideo& video = g_GameConfig.Video;
        video.ActiveResolutionWidth = c.saved[0];
        video.ActiveResolutionHeight = c.saved[1];
        video.PrevResolutionWidth = c.previous[0];
        video.PrevResolutionHeight = c.previous[1];
        // The check does not write this field when it keeps the saved mode, so a value from the
        // preceding case would survive and spoil the expected 0.
        video.ResolutionHasChanged = 0;
        EXPECT_TRUE(CheckFullScreenMode(system_.get())) << c.name;
        EXPECT_EQ(video.ActiveResolutionWidth, c.chosen[0]) << c.name;
        EXPECT_EQ(video.ActiveResolutionHeight, c.chosen[1]) << c.name;
        EXPECT_EQ(video.ResolutionHasChanged, c.changed) << c.name;
    }

    // Nothing at least MinResolution, or no graphics system: no candidate, the saved size stays.
    g_GameConfig.Video.MinResolutionWidth = 4000;
    g_GameConfig.Video.ActiveResolutionWidth = 3840;
    EXPECT_FALSE(CheckFullScreenMode(system_.get()));
    // With the minimum lowered again the adapter would offer candidates, so the null system is the
    // only reason for the next failure.
    g_GameConfig.Video.MinResolutionWidth = 800;
    EXPECT_FALSE(CheckFullScreenMode(nullptr));
    EXPECT_EQ(g_GameConfig.Video.ActiveResolutionWidth, 3840);
}

// "res.vexo" gives the mode and the previous one before they are checked; whether it was read is kept.
TEST_F(DisplayTest, TheSavedResolutionFileGivesTheModesToCheck) {
    const std::vector<DisplayMode> modes = {{1280, 720, 60, X8}, {1600, 900, 60, X8}, {1920, 1080, 60, X8}};
    system_.Recording().SetAdapters({Adapter({1920, 1080, 60, X8}, modes)});
    g_VideoMemory = 256u << 20;
    CGameConfig::SVideo& video = g_GameConfig.Video;
    video.ActiveResolutionWidth = 1920;
    video.ActiveResolutionHeight = 1080;
    // No file exists in the test's data directory yet, so the configured 1920 x 1080 is checked as
    // it stands and the flag stays false.
    EXPECT_TRUE(CheckFullScreenMode(system_.get()));
    EXPECT_FALSE(g_UserSysInterface.resolutionRead);
    EXPECT_EQ(video.ActiveResolutionWidth, 1920);

    data_.Write("Dovra/VEXO/res.vexo",
                "ResolutionWidth = 1600 \r\nResolutionHeight = 0900\r\nNewResolution = 1\r\n"
                "PrevResolutionWidth = 1280\r\nPrevResolutionHeight = 0720");
    EXPECT_TRUE(CheckFullScreenMode(system_.get()));
    EXPECT_TRUE(g_UserSysInterface.resolutionRead);
    EXPECT_EQ(video.ActiveResolutionWidth, 1600);
    // The file pads numbers with zeros, so they must be read as decimal: taken as octal, 0900
    // would be invalid and 0720 would become 464.
    EXPECT_EQ(video.ActiveResolutionHeight, 900);
    // This 1 is the file's NewResolution; it survives because the saved mode is offered. In the
    // second half of the test the check overwrites it with 2.
    EXPECT_EQ(video.ResolutionHasChanged, 1);
    EXPECT_EQ(video.PrevResolutionWidth, 1280);
    EXPECT_EQ(video.PrevResolutionHeight, 720);

    // A saved mode that is not offered: the previous one comes back.
    data_.Write("Dovra/VEXO/res.vexo",
                "ResolutionWidth = 1366 \r\nResolutionHeight = 0768\r\nNewResolution = 1\r\n"
                "PrevResolutionWidth = 1280\r\nPrevResolutionHeight = 0720");
    EXPECT_TRUE(CheckFullScreenMode(system_.get()));
    EXPECT_EQ(video.ActiveResolutionWidth, 1280);
    EXPECT_EQ(video.ResolutionHasChanged, 2);
    // The fixture does not restore this global, so it is cleared here for the tests that follow.
    g_UserSysInterface.resolutionRead = false;
}

// The probe makes a full-screen device in the desktop's mode (else the last mode listed) and measures
// what it can hold; without a device the estimate is 128 MiB.
TEST_F(DisplayTest, ProbeMakesAFullScreenDeviceInTheDesktopsMode) {
    struct Case {
        const char* name;
        DisplayMode desktop;
        std::vector<DisplayMode> modes;
        Result failCreation;
        Result result;
        DisplayMode device;  // the device's mode; width 0: no device asked for
    };
    const Case cases[] = {
        {"desktop's mode",
         {1600, 900, 60, X8},
         {{1280, 720, 60, X8}, {1600, 900, 60, R5}, {1600, 900, 60, X8}, {1920, 1080, 60, X8}},
         kOk,
         kOk,
         {1600, 900, 0, X8}},
        {"last mode listed",
         {2560, 1440, 60, X8},
         {{1280, 720, 60, X8}, {800, 600, 60, R5}},
         kOk,
         kOk,
         {800, 600, 0, R5}},
        {"no device",
         {1920, 1080, 60, X8},
         {{1920, 1080, 60, X8}},
         kErrNotAvailable,
         kErrNotAvailable,
         {1920, 1080, 0, X8}},
        {"no mode", {1920, 1080, 60, X8}, {}, kOk, kErrFail, {}},
    };
    for (const Case& c : cases) {
        // A new system for each case starts with an empty call log, so the first CreateDevice
        // found below belongs to this case. It hides nothing of the fixture's system_, which is
        // left unused here.
        ScriptedSystem system;
        system.Recording().SetAdapters({Adapter(c.desktop, c.modes)});
        if (c.failCreation != kOk) system.Recording().FailNextCreateDevice(c.failCreation);
        // Starting from 0 shows that the probe itself stores the estimate when the creation fails.
        g_VideoMemory = 0;
        EXPECT_EQ(ProbeDirect3D(system.get()), c.result) << c.name;
        const std::vector<Call>& calls = system.Recording().Log().Calls();
        auto creation = std::find_if(calls.begin(), calls.end(),
                                     [](const Call& call) { return call.id() == CallId::CreateDevice; });
        if (c.device.width == 0) {
            EXPECT_EQ(creation, calls.end()) << c.name;
            continue;
        }
        ASSERT_NE(creation, calls.end()) << c.name;
        // Argument 4 of the recorded call holds the presentation parameters.
        PresentParameters params = creation->ValueAt<PresentParameters>(4);
        EXPECT_EQ(params.backBufferWidth, c.device.width) << c.name;
        EXPECT_EQ(params.backBufferHeight, c.device.height) << c.name;
        EXPECT_EQ(params.backBufferFormat, c.device.format) << c.name;
        EXPECT_FALSE(params.windowed) << c.name;
        if (Succeeded(c.result)) {
            // The recording device holds 256 MiB, its back buffer included.
            EXPECT_GT(g_VideoMemory, kVideoMemoryWithoutDevice) << c.name;
            EXPECT_LE(g_VideoMemory, 256u << 20) << c.name;
        } else {
            EXPECT_EQ(g_VideoMemory, kVideoMemoryWithoutDevice) << c.name;
        }
    }
    EXPECT_EQ(ProbeDirect3D(nullptr), kErrNotAvailable);
}

// Apart from the fields set here the configuration keeps its defaults, so the expected shadow
// values also pin those defaults. The shadow count of 5 is 4 full plus 1 half map.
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
    config.GrassSystem.ScaleRange = -2.5f;
    int window = 0;
    // The physical ratio of 1.6 is passed to show that windowed mode ignores it: the screen ratio
    // comes out as 0.
    GfxStartupSettings s = BuildGfxStartupSettings(config, &window, nullptr, 1.6f);
    const GfxDisplayBlock& d = s.descriptor.display;
    EXPECT_EQ(s.descriptor.window, &window);
    EXPECT_EQ((std::vector<int32_t>{d.width, d.height, d.adapter, d.fullScreen, d.presentationInterval}),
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
    // Compared as bytes, so the colour must lie in memory as red, green, blue, alpha whatever the
    // byte order of the machine.
    EXPECT_EQ(std::memcmp(&s.descriptor.backgroundColour, colour, 4), 0);
    // Fractions are cut towards zero: 30.9 gives 30 and -2.5 gives -2, where rounding down would
    // give -3.
    EXPECT_EQ(s.grassFarVisibility, 30);
    EXPECT_EQ(s.grassScaleRange, -2);
    EXPECT_EQ((std::vector<uint32_t>(std::begin(s.fixedValues), std::end(s.fixedValues))),
              (std::vector<uint32_t>{16, 32, 8192, 1, 0, 2, 2097152}));
    const char* tags[] = {"APB ", "AGEO", "AVB ", "IMG ", "GLOD"};
    const uint32_t words[] = {0, 0, 0, 0, 512};
    ASSERT_EQ(s.resourceKinds.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        // The codes must read as their letters in memory order, hence memcmp and not a comparison
        // of integers.
        EXPECT_EQ(std::memcmp(&s.resourceKinds[i].code, tags[i], 4), 0) << tags[i];
        EXPECT_EQ(s.resourceKinds[i].word, words[i]) << tags[i];
    }
}

TEST(GraphicsSettings, FullScreenAspectRatios) {
    EXPECT_NEAR(PhysicalScreenRatio(510, 287), 1.777f, 0.0005f);
    // A height of 0 means the size is unknown; the ratio is then 0 instead of a division by zero.
    EXPECT_EQ(PhysicalScreenRatio(510, 0), 0.0f);
    CGameConfig config;
    config.Video.PCFullScreen = true;
    config.Video.GameAspectRatio = 1.6f;
    config.Video.ScreenAspectRatio = 1.25f;
    struct Case {
        bool autoDetect;
        float physical, expected;
    };
    // The physical ratio counts only if detection is on and the ratio is not 0. Otherwise the
    // configured 1.25 is used, even when a physical ratio of 1.777 is at hand, as in the last
    // case.
    for (const Case& c : {Case{true, PhysicalScreenRatio(510, 287), 510.0f / 287.0f}, Case{true, 0.0f, 1.25f},
                          Case{false, 1.777f, 1.25f}}) {
        config.Video.AutoDetectScreenRatio = c.autoDetect;
        GfxStartupSettings s = BuildGfxStartupSettings(config, nullptr, nullptr, c.physical);
        EXPECT_FLOAT_EQ(s.screenAspectRatio, c.expected) << c.autoDetect << c.physical;
        EXPECT_FLOAT_EQ(s.descriptor.display.gameAspectRatio, 1.6f);
        EXPECT_EQ(s.descriptor.display.fullScreen, 1);
    }
}

// Swallows the output; the test only looks at the inherited breakLevels.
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
    // Neither 0 nor the error kind expected below, so it shows that a successful start leaves the
    // variable untouched.
    int failureKind = 6;
    // The scene library makes the scenes that the scene manager sets up at the start.
    oxGfxRegisterSceneLibrary();
    AddGamePoolSizes(GameResourceKinds());
    oxGfxPreInit();
    EXPECT_TRUE(InitGraphics(failureKind));
    // The sink lives on the stack, so the channel must let go of it before the test ends.
    g_GameLogChannel.SetSink(nullptr);
    // Only the lowest bit is cleared; the other levels keep breaking.
    EXPECT_EQ(sink.breakLevels, 0x0E);
    EXPECT_FALSE(g_GameConfig.Debug.EnableDebugBreakDialog);
    EXPECT_EQ(failureKind, 6);
    EXPECT_EQ(GetGfxConfig()->maxDisplayLists, 1234u);
    const oxGfxInitParams::PoolSize& last = GetGfxConfig()->poolSizes[GetGfxConfig()->poolSizes.Count() - 1];
    EXPECT_EQ(last.type, MemoryOrderFourCC("GLOD"));
    EXPECT_EQ(last.count, 512u);
    EXPECT_EQ(g_GfxGenericLib->loadTimeSliceInGame, 0.25);
    RenderTerm();

    // Without its singletons the library cannot start: the failure kind is the library's error kind.
    EXPECT_FALSE(InitGraphics(failureKind));
    EXPECT_EQ(failureKind, 5);
    RenderTerm();
    // Takes back the hooks set by oxGfxRegisterSceneLibrary, which would otherwise stay in place
    // for later tests.
    g_GfxSceneHooks = {};
}

// The render thread opens the window and the device in the configured size, on the configured adapter,
// with the game's aspect ratio, shadow settings and background colour.
TEST_F(DisplayTest, RenderThreadGetsTheDisplayShadowAndBackgroundSettings) {
    struct Case {
        bool fullScreen;
        int32_t width, height;
        float gameAspectRatio;  // full screen only
    };
    CGameConfig::SVideo& video = g_GameConfig.Video;
    video.GameAspectRatio = 1.6f;
    video.MaxHardShadows_Quarter = 2;
    video.ShadowDirCamLinearBias = 0.25f;
    video.HardwareConfig = 3;
    video.BackgroundFillColor_R = 0x10;
    video.BackgroundFillColor_G = 0x20;
    video.BackgroundFillColor_B = 0x30;
    video.BackgroundFillColor_A = 0xFF;
    // The configured 1.6 applies to the full-screen case only. 1366 x 768 is not exactly 16:9, yet
    // the window still gets the game's fixed ratio.
    for (const Case& c : {Case{false, 1280, 720, kGameModeAspectRatio}, Case{true, 1600, 900, 1.6f},
                          Case{false, 1366, 768, kGameModeAspectRatio}}) {
        video.PCFullScreen = c.fullScreen;
        video.ActiveResolutionWidth = c.width;
        video.ActiveResolutionHeight = c.height;
        int failureKind = 6;
        // Needed in every round, because the RenderTerm at the end of the loop takes the library
        // down again.
        RenderPreInit();
        ASSERT_TRUE(InitGraphics(failureKind)) << c.width;
        // The loop belongs to the running library, so everything read through this reference has
        // to come before RenderTerm.
        const oxGfxBaseLoop& loop = *GetGfxConfig()->baseLoop;
        EXPECT_EQ(g_GfxGenericLib->baseLoop, &loop);
        EXPECT_EQ((std::vector<uint32_t>{loop.width, loop.height, loop.adapter, loop.bitsPerPixel,
                                         loop.fullScreen, loop.presentationInterval}),
                  (std::vector<uint32_t>{uint32_t(c.width), uint32_t(c.height), 0, 32, c.fullScreen, 1}));
        EXPECT_EQ(loop.aspectRatio, c.gameAspectRatio);
        const oxGfxDisplayMode* mode = loop.chosenAdapter->GetMode(loop.chosenMode);
        ASSERT_NE(mode, nullptr);
        EXPECT_EQ(mode->backBufferWidth, uint32_t(c.width));
        EXPECT_EQ(mode->backBufferHeight, uint32_t(c.height));
        EXPECT_EQ(loop.viewport.width, uint32_t(c.width));
        const oxGfxShadowSettings& shadows = loop.shadowSettings;
        EXPECT_EQ(shadows.pipelineSetup, 1000u);
        EXPECT_EQ(shadows.recordCapacity, 7u);  // 4 + 1 + 2 + 0
        EXPECT_EQ((std::vector<uint32_t>(std::begin(shadows.hardShadows), std::end(shadows.hardShadows))),
                  (std::vector<uint32_t>{4, 1, 2, 0}));
        EXPECT_EQ(shadows.cameraBias[3], 0.25f);
        EXPECT_EQ(shadows.textureType, 3u);
        EXPECT_EQ((std::vector<uint8_t>(std::begin(loop.backgroundFillColour),
                                        std::end(loop.backgroundFillColour))),
                  (std::vector<uint8_t>{0x10, 0x20, 0x30, 0xFF}));
        EXPECT_NE(GameWindow(), nullptr);
        RenderTerm();
    }
}

// The probe's graphics system is the render library's, over the screens its video shows; the game's
// queries leave the library's video as they found it.
TEST(GraphicsSystem, ProbeMeasuresTheRenderLibrarysDevice) {
    // SDL's dummy driver needs no display, so the test also runs on a machine without a screen. It
    // is set before the library starts any video.
    ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
    oxGfxPreInit();
    g_VideoMemory = 0;
    EXPECT_TRUE(WaitForDirect3D());
    EXPECT_GT(g_VideoMemory, kVideoMemoryWithoutDevice);  // a device was made and measured
    ScreenSizeMm screen = PhysicalScreenSize(0);          // the display-less driver knows no size
    EXPECT_EQ(screen.width, 0);
    EXPECT_EQ(screen.height, 0);
    // The queries above need video for a moment; they must shut it down again and not leave it
    // started for the library.
    EXPECT_FALSE(g_GfxGenericLib->VideoStarted());
    g_VideoMemory = 0;
    RenderTerm();
}

}  // namespace
}  // namespace zorva::test
