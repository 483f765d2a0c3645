/*
 * Builds adapter lists from a recording system whose adapter, modes and supported formats each
 * test scripts, then checks the mode table and the searches over it. A mode is named by its index,
 * so the order in which the modes are scripted decides the numbers the tests expect. Building
 * takes in the modes the system reports, and a windowed search may append one more. A search
 * reports success by returning 0 and writes its mode and depth pair through references, which can
 * also be written when it fails.
 */
#include <gtest/gtest.h>

#include <vector>

#include "compat/gfx/recording.h"
#include "engine/render/core/device/adapters.h"

namespace {

using namespace compat::gfx;

constexpr float kWide = 16.0f / 9.0f;

// One adapter with a 1920 x 1080 desktop in the given format and the modes given.
class ScriptedAdapter {
  public:
    // The desktop is 1920 x 1080 at 60 Hz in each test; its format is what decides which modes a
    // window can use.
    ScriptedAdapter(Format desktopFormat, std::vector<DisplayMode> modes) {
        EXPECT_EQ(CreateRecordingSystem(&system_), kOk);
        AdapterConfig adapter = DefaultRecordingAdapter();
        adapter.desktop = {1920, 1080, 60, desktopFormat};
        adapter.modes = std::move(modes);
        AsRecording(system_)->SetAdapters({adapter});
    }
    ~ScriptedAdapter() { system_->Release(); }

    RecordingSystem& System() { return *AsRecording(system_); }
    // Format support has to be changed through System() before this call, because the depth pairs
    // are worked out here. The returned reference points into list_, so it is good only while this
    // object lives. Record 0 exists because the constructor scripts exactly one adapter.
    oxGfxAdapter& Build(float aspect = kWide) {
        list_.Build(*system_, aspect);
        return *list_.Get(0);
    }

  private:
    ISystem* system_ = nullptr;
    oxGfxAdapterList list_;
};

// The order fixes the indices used below: 0 to 3 are the 32-bit modes from 640 x 480 up to 2560 x
// 1440, 4 to 7 the same sizes in 16 bits.
std::vector<DisplayMode> UsualModes() {
    std::vector<DisplayMode> modes;
    for (Format format : {Format::X8R8G8B8, Format::R5G6B5})
        for (auto [w, h] : {std::pair{640u, 480u}, {1280u, 720u}, {1920u, 1080u}, {2560u, 1440u}})
            modes.push_back({w, h, 60, format});
    return modes;
}

TEST(Adapters, EnumerationKeepsModesDepthPairsAndWhatAWindowCanUse) {
    ScriptedAdapter scripted(Format::X8R8G8B8, UsualModes());
    scripted.System().SetFormatSupport(Format::D24X4S4, false);
    oxGfxAdapter& adapter = scripted.Build();
    EXPECT_EQ(adapter.Monitor().right, 1920);
    ASSERT_EQ(adapter.DepthFormatCount(), 4u);  // (32, 0), (24, 0), (24, 8), (16, 0)
    EXPECT_EQ(adapter.DepthFormat(2).stencilBits, 8u);
    ASSERT_EQ(adapter.ModeCount(), 8u);
    struct Expect {
        uint32_t index, width, bits;
        uint8_t windowed;
    };
    // A window needs the desktop's format and a size within the desktop. Mode 2 equals the desktop
    // and passes, mode 3 is larger than 1920 x 1080 and fails, and mode 4 is small enough but has
    // 16 bits on a 32-bit desktop.
    for (Expect e :
         {Expect{0, 640, 32, 1}, Expect{2, 1920, 32, 1}, Expect{3, 2560, 32, 0}, Expect{4, 640, 16, 0}}) {
        const oxGfxDisplayMode* mode = adapter.GetMode(e.index);
        ASSERT_NE(mode, nullptr);
        EXPECT_EQ(mode->backBufferWidth, e.width);
        EXPECT_EQ(mode->bitsPerPixel, e.bits);
        EXPECT_EQ(mode->windowed, e.windowed) << "mode " << e.index;
        EXPECT_EQ(mode->real, 1);
        // The aspect stored is the one passed to Build, not one computed from the size: 640 x 480
        // carries 16:9 too.
        EXPECT_EQ(mode->aspectRatio, kWide);
        EXPECT_EQ(mode->depthFormatCount, 4u);
        EXPECT_EQ(adapter.GetRealMode(e.index), mode);
        EXPECT_EQ(adapter.IndexOfMode(mode), e.index);
    }
    EXPECT_EQ(adapter.GetMode(8), nullptr);
    EXPECT_EQ(adapter.GetDepthFormatCount(8), 0u);
}

TEST(Adapters, AWindowedRequestForANewSizeAddsOneModeAndFindsItAgain) {
    ScriptedAdapter scripted(Format::X8R8G8B8, UsualModes());
    oxGfxAdapter& adapter = scripted.Build();
    uint32_t mode = 0;
    oxGfxDepthFormat depth;
    // The size 1000 x 700 is none of the scripted ones, so a ninth mode is appended at index 8.
    // Mode 0 is too narrow to hold it, which leaves mode 1 as the source of its depth pairs.
    ASSERT_EQ(adapter.FindMode(1000, 700, 32, false, mode, depth), 0u);
    EXPECT_EQ(adapter.ModeCount(), 9u);
    EXPECT_EQ(mode, 8u);
    const oxGfxDisplayMode* added = adapter.GetMode(mode);
    EXPECT_EQ(added->backBufferWidth, 1000u);
    EXPECT_EQ(added->backBufferHeight, 700u);
    EXPECT_EQ(added->real, 0);
    EXPECT_EQ(added->windowed, 1);
    EXPECT_EQ(added->aspectRatio, 1.0f);
    EXPECT_EQ(adapter.GetRealMode(mode),
              adapter.GetMode(1));  // made from 1280 x 720, the first that holds it
    EXPECT_EQ(adapter.GetDepthFormatCount(mode), adapter.GetDepthFormatCount(1));
    EXPECT_EQ(depth.depthBits, 24u);
    EXPECT_EQ(depth.stencilBits, 8u);

    uint32_t again = 0;
    ASSERT_EQ(adapter.FindMode(1000, 700, 32, false, again, depth), 0u);
    EXPECT_EQ(again, mode);
    EXPECT_EQ(adapter.ModeCount(), 9u);
    // A record handed out stays where it is while modes are added.
    ASSERT_EQ(adapter.FindMode(1001, 701, 32, false, again, depth), 0u);
    EXPECT_EQ(adapter.GetMode(mode), added);
}

TEST(Adapters, RequestsThatNoModeFits) {
    ScriptedAdapter scripted(Format::X8R8G8B8, UsualModes());
    oxGfxAdapter& adapter = scripted.Build();
    uint32_t mode = 0;
    oxGfxDepthFormat depth;
    EXPECT_EQ(adapter.FindMode(1000, 700, 32, true, mode, depth), 1u);  // full screen takes real modes only
    EXPECT_EQ(mode, oxGfxAdapter::kNoMode);
    // 1920 is narrower than 2048, and 2560 x 1440 is beyond the desktop and so closed to windows.
    EXPECT_EQ(adapter.FindMode(2048, 1200, 32, false, mode, depth), 1u);  // no usable mode holds it
    EXPECT_EQ(adapter.FindMode(4000, 300, 32, false, mode, depth), 1u);
    EXPECT_EQ(adapter.ModeCount(), 8u);
    EXPECT_EQ(adapter.AddWindowMode(8, 100, 100), 1u);                   // not a mode of this adapter
    EXPECT_EQ(adapter.AddWindowMode(0, 2561, 100), 1u);                  // wider than every mode
    ASSERT_EQ(adapter.FindMode(2560, 1440, 32, true, mode, depth), 0u);  // full screen may exceed the desktop
    EXPECT_EQ(mode, 3u);
}

TEST(Adapters, AWindowOnASixteenBitDesktopFallsBackToSixteenBits) {
    ScriptedAdapter scripted(Format::R5G6B5, UsualModes());
    oxGfxAdapter& adapter = scripted.Build();
    uint32_t mode = 0;
    oxGfxDepthFormat depth;
    ASSERT_EQ(adapter.FindMode(1280, 720, 32, false, mode, depth), 0u);
    EXPECT_EQ(adapter.GetMode(mode)->bitsPerPixel, 16u);
    EXPECT_EQ(adapter.GetMode(mode)->backBufferWidth, 1280u);
}

// With D24S8 unsupported no pair with 8 stencil bits is left. The search still writes both outputs
// before it fails, so only the return value tells a caller whether they can be used.
TEST(Adapters, ModesWithoutAnEightBitStencilCannotBeUsed) {
    ScriptedAdapter scripted(Format::X8R8G8B8, UsualModes());
    scripted.System().SetFormatSupport(Format::D24S8, false);
    oxGfxAdapter& adapter = scripted.Build();
    uint32_t mode = 0;
    oxGfxDepthFormat depth;
    EXPECT_EQ(adapter.FindMode(640, 480, 32, false, mode, depth), 1u);
    EXPECT_EQ(mode, 0u);              // the mode was found; its depth pairs failed
    EXPECT_EQ(depth.depthBits, 16u);  // the last pair examined
}

TEST(Adapters, CollectedModesAreReal32Bit60HzModesOfTheWideAspect) {
    std::vector<DisplayMode> modes = {{640, 480, 60, Format::X8R8G8B8},
                                      {1280, 720, 75, Format::X8R8G8B8},
                                      {1280, 720, 60, Format::X8R8G8B8},
                                      {1920, 1080, 60, Format::X8R8G8B8},
                                      {1280, 720, 60, Format::R5G6B5}};
    ScriptedAdapter scripted(Format::X8R8G8B8, modes);
    oxGfxAdapter& adapter = scripted.Build();
    uint32_t added = 0;
    oxGfxDepthFormat depth;
    // This appends mode 5, made from 1920 x 1080. It must not show up in the collected list, since
    // it is not a real mode.
    ASSERT_EQ(adapter.FindMode(1700, 1000, 32, false, added, depth), 0u);
    std::vector<uint32_t> collected;
    // -1 sets no lower limit. Mode 1 drops out for its 75 Hz and mode 4 for its 16 bits.
    adapter.CollectDisplayModes(-1, -1, collected);
    EXPECT_EQ(collected, (std::vector<uint32_t>{0, 2, 3}));
    collected.clear();
    // The arguments are a smallest size: 1280 x 720 misses the height by one line, so only mode 3
    // stays.
    adapter.CollectDisplayModes(1280, 721, collected);
    EXPECT_EQ(collected, std::vector<uint32_t>{3});

    ScriptedAdapter square(Format::X8R8G8B8, modes);
    collected.clear();
    // The same modes give nothing here, 640 x 480 included, because the aspect compared is the one
    // given to Build.
    square.Build(4.0f / 3.0f).CollectDisplayModes(-1, -1, collected);
    EXPECT_TRUE(collected.empty());
}

TEST(Adapters, ASystemWithoutAdaptersGivesAnEmptyList) {
    ISystem* empty = nullptr;
    ASSERT_EQ(CreateRecordingSystem(&empty), kOk);
    AsRecording(empty)->SetAdapters({});
    oxGfxAdapterList list;
    list.Build(*empty, kWide);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.Get(0), nullptr);
    empty->Release();
}

}  // namespace
