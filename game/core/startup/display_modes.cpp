/*
 * Opens the graphics system, proves that a full-screen device can be made on it, and settles the
 * resolution the game starts in. WaitForDirect3D repeats ProbeDirect3D, which leaves its memory
 * measure in g_VideoMemory; CheckFullScreenMode then compares that number with what each candidate
 * mode needs. The probe has to run first: while g_VideoMemory is still 0, no mode counts as
 * fitting. PhysicalScreenSize stands apart and shares only the scoped video start with the rest.
 */
#include "game/core/startup/display_modes.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <vector>

#include "compat/gfx/gfx.h"
#include "compat/sys/thread.h"
#include "engine/render/core/device/adapters.h"
#include "engine/render/core/device/sdlvideo.h"
#include "engine/render/core/library/gfx.h"
#include "game/core/bridges/flow/ui_bridge.h"

using namespace compat::gfx;

uint64_t g_VideoMemory = 0;

namespace {

// The render library's video for the time of one query, unless the library holds it already: the game
// then sees the screens the render library will see.
class ScopedRenderVideo {
  public:
    // Members are initialised in declaration order, so lib_ must stay declared before started_,
    // whose initialiser reads it. With no library, or with video already running, started_ is
    // false and the destructor leaves the video alone.
    ScopedRenderVideo()
        : lib_(g_GfxGenericLib), started_(lib_ && !lib_->VideoStarted() && lib_->StartVideo()) {}
    ~ScopedRenderVideo() {
        if (started_) lib_->StopVideo();
    }
    // A copy would carry started_ along and stop the video a second time.
    ScopedRenderVideo(const ScopedRenderVideo&) = delete;
    ScopedRenderVideo& operator=(const ScopedRenderVideo&) = delete;

  private:
    oxGfxGenericLib* lib_;
    bool started_;
};

// The render targets of a device, for the video-memory measure.
class CDeviceTargets final : public CRenderTargetSource {
  public:
    // Borrows the device without taking a reference, so the device must outlive this object.
    explicit CDeviceTargets(IDevice& device) : device_(device) {}
    void* CreateSquareTarget(uint32_t size) override {
        ISurface* surface = nullptr;
        Result result = device_.CreateRenderTarget(size, size, Format::A8R8G8B8, MultisampleType::None, 0,
                                                   false, &surface, nullptr);
        return Succeeded(result) ? surface : nullptr;
    }
    void ReleaseTarget(void* target) override { static_cast<ISurface*>(target)->Release(); }

  private:
    IDevice& device_;
};

// A mode of the default adapter for the probe: the first that equals the desktop's, else the last one
// enumerated. False when the adapter has no mode at all.
bool FindProbeMode(ISystem& system, DisplayMode& chosen) {
    DisplayMode desktop{};
    system.GetAdapterDisplayMode(0, &desktop);  // without one, no mode equals it
    bool found = false;
    for (Format format : {Format::X8R8G8B8, Format::X1R5G5B5, Format::R5G6B5}) {
        for (uint32_t i = 0, count = system.GetAdapterModeCount(0, format); i < count; ++i) {
            DisplayMode mode;
            if (Failed(system.EnumAdapterModes(0, format, i, &mode))) continue;
            found = true;
            chosen = mode;
            if (mode.width == desktop.width && mode.height == desktop.height && mode.format == desktop.format)
                return true;
        }
    }
    return found;
}

// Width over height; 0 for a mode without height.
float AspectRatio(uint32_t width, uint32_t height) {
    return height != 0 ? static_cast<float>(width) / static_cast<float>(height) : 0.0f;
}

// Both sides are compared as 64-bit signed values, so a negative setting such as -1 cannot match
// an unsigned size of 4294967295.
bool HasSize(const oxGfxDisplayMode& mode, int32_t width, int32_t height) {
    return static_cast<int64_t>(mode.backBufferWidth) == width &&
           static_cast<int64_t>(mode.backBufferHeight) == height;
}

constexpr int kProbeAttempts = 200;
constexpr uint32_t kProbeIntervalMs = 50;

}  // namespace

ISystem* OpenGraphicsSystem() {
    // Needed only while the system is created; video started here stops again on return, and the
    // system is handed to the caller without it.
    ScopedRenderVideo video;
    // The settings are not made here: before the start-up's stages the heap they belong to may not exist.
    const oxGfxInitParams* settings = g_GfxLib.settings;
    return oxGfxCreateSystem(settings ? settings->deviceBackend : kGfxDefaultBackend);
}

oxGfxAdapter* EnumerateDisplayModes(ISystem& system, oxGfxAdapterList& adapters) {
    adapters.Build(system, kGameModeAspectRatio);
    // The setting is signed: a negative index is refused before the cast could turn it into a huge
    // one. The adapter returned comes out of the caller's list, so that list has to stay alive
    // while it is used.
    int32_t index = g_GameConfig.Video.PCAdapter;
    return index >= 0 ? adapters.Get(static_cast<uint32_t>(index)) : nullptr;
}

uint64_t MeasureVideoMemory(CRenderTargetSource* device) {
    if (!device) return kVideoMemoryWithoutDevice;
    constexpr size_t kMaxTargets = 1024;
    std::vector<void*> targets;
    uint64_t bytes = 0;
    // The size drops only after a refusal, so large targets are used up before smaller ones fill
    // the remainder. With room for 10 MiB, two targets of 1024 take 8 MiB and two of 512 take the
    // last 2 MiB. Halving 1 gives 0, which ends the loop; the limit on targets caps the result at
    // 4 GiB.
    for (uint32_t size = 1024; size > 0 && targets.size() < kMaxTargets;) {
        void* target = device->CreateSquareTarget(size);
        if (!target) {
            size /= 2;
            continue;
        }
        targets.push_back(target);
        bytes += 4ull * size * size;
    }
    for (void* target : targets)
        device->ReleaseTarget(target);
    return bytes;
}

// The sum is in bits and the final shift turns it into bytes. One full shadow is 4 * 4 * 4 = 64
// units of 524288 bits, or 4 MiB. A 1920 x 1080 mode without shadows needs (5505024 + 655257600)
// >> 3 = 82595328 bytes. Widening the first factor of each product keeps large settings from
// overflowing 32 bits.
int64_t VideoMemoryNeed(int32_t width, int32_t height, const CGameConfig::SVideo& video) {
    int64_t shadowUnits = ((int64_t{video.MaxHardShadows_Full} * 4 + video.MaxHardShadows_Half) * 4 +
                           video.MaxHardShadows_Quarter) *
                              4 +
                          video.MaxHardShadows_Safe;
    return (shadowUnits * 524288 + 5505024 + int64_t{width} * height * 316) >> 3;
}

// Without a system or a mode it returns early and leaves g_VideoMemory as it was. A failed device
// creation stores the fixed 128 MiB instead, so later mode checks still have a budget.
Result ProbeDirect3D(ISystem* system) {
    if (!system) return kErrNotAvailable;
    DisplayMode mode;
    if (!FindProbeMode(*system, mode)) return kErrFail;
    PresentParameters params;
    params.backBufferWidth = mode.width;
    params.backBufferHeight = mode.height;
    params.backBufferFormat = mode.format;
    params.backBufferCount = 1;
    params.swapEffect = SwapEffect::Discard;
    params.windowed = false;
    IDevice* device = nullptr;
    Result result =
        system->CreateDevice(0, DeviceType::Hal, nullptr,
                             kCreateSoftwareVertexProcessing | kCreateMultithreaded, &params, &device);
    if (Succeeded(result) && device) {
        CDeviceTargets targets(*device);
        g_VideoMemory = MeasureVideoMemory(&targets);
        // The measure has already released its targets, so the device goes last.
        device->Release();
    } else {
        g_VideoMemory = MeasureVideoMemory(nullptr);
    }
    return result;
}

// Each try opens a new graphics system and releases it before sleeping. The last try does not
// sleep, so a full wait is 199 pauses of 50 ms, just under ten seconds, plus the time of the
// probes.
bool WaitForDirect3D() {
    for (int attempt = 1;; ++attempt) {
        ISystem* system = OpenGraphicsSystem();
        Result result = ProbeDirect3D(system);
        if (system) system->Release();
        // Without a graphics system there is nothing to wait for.
        if (Succeeded(result) || result == kErrNotAvailable) return true;
        if (attempt == kProbeAttempts) return false;
        compat::SleepMs(kProbeIntervalMs);
    }
}

bool CheckFullScreenMode(ISystem* system) {
    CGameConfig::SVideo& video = g_GameConfig.Video;
    oxGfxAdapterList adapters;
    const oxGfxAdapter* adapter = system ? EnumerateDisplayModes(*system, adapters) : nullptr;
    // These pointers come from the adapter in the local list, so they must not be kept beyond this
    // function.
    std::vector<const oxGfxDisplayMode*> candidates;
    if (adapter) {
        std::vector<uint32_t> indices;
        adapter->CollectDisplayModes(video.MinResolutionWidth, video.MinResolutionHeight, indices);
        for (uint32_t index : indices)
            candidates.push_back(adapter->GetMode(index));
    }
    // Has to precede the checks below, which read the active and previous sizes from these fields.
    ReadUserResolution(video.ActiveResolutionWidth, video.ActiveResolutionHeight, video.ResolutionHasChanged,
                       video.PrevResolutionWidth, video.PrevResolutionHeight);

    // The comparison is strict: a mode that needs exactly the measured memory does not fit.
    auto fits = [&](const oxGfxDisplayMode* mode) {
        return VideoMemoryNeed(static_cast<int32_t>(mode->backBufferWidth),
                               static_cast<int32_t>(mode->backBufferHeight),
                               video) < static_cast<int64_t>(g_VideoMemory);
    };
    auto offered = [&](int32_t width, int32_t height) {
        return std::any_of(candidates.begin(), candidates.end(), [&](const oxGfxDisplayMode* mode) {
            return HasSize(*mode, width, height) && fits(mode);
        });
    };
    auto choose = [&](const oxGfxDisplayMode* mode) {
        video.ActiveResolutionWidth = static_cast<int32_t>(mode->backBufferWidth);
        video.ActiveResolutionHeight = static_cast<int32_t>(mode->backBufferHeight);
    };

    if (offered(video.ActiveResolutionWidth, video.ActiveResolutionHeight)) return true;
    // Past this point there is at least one candidate, which also means that system and adapter
    // are not null.
    if (candidates.empty()) return false;
    if (offered(video.PrevResolutionWidth, video.PrevResolutionHeight)) {
        video.ActiveResolutionWidth = video.PrevResolutionWidth;
        video.ActiveResolutionHeight = video.PrevResolutionHeight;
        video.ResolutionHasChanged = 2;
        return true;
    }
    video.ResolutionHasChanged = 3;
    DisplayMode desktop{};
    system->GetAdapterDisplayMode(adapter->Ordinal(), &desktop);
    // Exact float comparison works for equal shapes: 1920 x 1080 and 1280 x 720 divide to the same
    // value, while 1366 x 768 gives a slightly larger one and does not match. If the desktop mode
    // cannot be read, the ratio is 0 and no candidate is taken here.
    float desktopRatio = AspectRatio(desktop.width, desktop.height);
    auto sameRatio = std::find_if(candidates.begin(), candidates.end(), [&](const oxGfxDisplayMode* mode) {
        return desktopRatio != 0.0f &&
               AspectRatio(mode->backBufferWidth, mode->backBufferHeight) == desktopRatio;
    });
    if (sameRatio != candidates.end()) {
        choose(*sameRatio);
        return true;
    }
    // No mode has the desktop's shape: the largest one that fits.
    const oxGfxDisplayMode* largest = nullptr;
    // Areas are multiplied in 64 bits to avoid wrapping, and of two modes with equal area the
    // first listed wins.
    for (const oxGfxDisplayMode* mode : candidates)
        if (fits(mode) && (!largest || uint64_t{mode->backBufferWidth} * mode->backBufferHeight >
                                           uint64_t{largest->backBufferWidth} * largest->backBufferHeight))
            largest = mode;
    if (largest) choose(largest);
    return true;
}

bool CheckFullScreenMode() {
    ISystem* system = OpenGraphicsSystem();
    // The adapter list lives inside this call, so it is gone before the system is released.
    bool result = CheckFullScreenMode(system);
    if (system) system->Release();
    return result;
}

ScreenSizeMm PhysicalScreenSize(int32_t display) {
    ScopedRenderVideo video;
    SDL_DisplayMode desktop{};
    float horizontalDpi = 0.0f, verticalDpi = 0.0f;
    // SDL needs its video running for both queries, hence the scoped start above. A density of
    // zero or less counts as unknown, which also keeps the divisions below valid.
    if (SDL_GetDesktopDisplayMode(display, &desktop) != 0 ||
        SDL_GetDisplayDPI(display, nullptr, &horizontalDpi, &verticalDpi) != 0 || horizontalDpi <= 0.0f ||
        verticalDpi <= 0.0f)
        return {};
    constexpr float kMillimetresPerInch = 25.4f;
    // Fractions are cut off: 1080 pixels at 96 per inch are 11.25 inches or 285.75 mm, returned as
    // 285.
    return {static_cast<int32_t>(desktop.w / horizontalDpi * kMillimetresPerInch),
            static_cast<int32_t>(desktop.h / verticalDpi * kMillimetresPerInch)};
}
