/*
 * Answers which displays and modes exist, how much video memory a device can allocate, and which
 * full-screen resolution to use. Displays come through a replaceable CDisplaySystem pointer, and
 * the selected one is turned into an AdapterRecord whose modes the full-screen check picks from.
 * WaitForDirect3D has to run before CheckFullScreenMode, because the probe fills g_VideoMemory and
 * the check compares mode costs with it. The check writes its choice straight into
 * g_GameConfig.Video.
 */
#include "game/core/display_modes.h"

#include <SDL2/SDL.h>

#include <algorithm>

#include "compat/sys/thread.h"
#include "game/core/engine_seams.h"

uint64_t g_VideoMemory = 0;

namespace {

// The video subsystem for the time of one query, as the device layer's own start-up will hold it.
class ScopedVideo {
  public:
    // SDL counts subsystem starts, so a query made while video is already running leaves it
    // running. The destructor gives back a start only if this one succeeded, which keeps the count
    // balanced.
    ScopedVideo() : up_(SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {}
    ~ScopedVideo() {
        if (up_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // A copy would quit the subsystem a second time for a single start.
    ScopedVideo(const ScopedVideo&) = delete;
    ScopedVideo& operator=(const ScopedVideo&) = delete;
    bool Up() const { return up_; }

  private:
    bool up_;
};

// RGB888 pixels hold 24 colour bits but occupy 32, hence 32. Other formats yield 0, which matches
// no entry of kModeFormats, so MakeAdapterRecord drops those modes.
int32_t BitsPerPixel(uint32_t format) {
    switch (format) {
        case SDL_PIXELFORMAT_RGB888:
            return 32;
        case SDL_PIXELFORMAT_RGB565:
            return 16;
        default:
            return 0;
    }
}

SystemDisplayMode FromSdl(const SDL_DisplayMode& mode) {
    return {mode.w, mode.h, BitsPerPixel(mode.format), mode.refresh_rate};
}

// The physical size from the display's pixel density, when the window system knows it.
void PhysicalSize(int display, SystemDisplay& out) {
    // Needs out.desktop filled in first. For example, 1920 pixels at 96 dpi are 20 inches, about
    // 508 mm. On failure or a zero density the sizes keep their 0.
    float horizontalDpi = 0.0f, verticalDpi = 0.0f;
    if (SDL_GetDisplayDPI(display, nullptr, &horizontalDpi, &verticalDpi) != 0 || horizontalDpi <= 0.0f ||
        verticalDpi <= 0.0f)
        return;
    constexpr float kMillimetresPerInch = 25.4f;
    out.widthMm = static_cast<int32_t>(out.desktop.width / horizontalDpi * kMillimetresPerInch);
    out.heightMm = static_cast<int32_t>(out.desktop.height / verticalDpi * kMillimetresPerInch);
}

class CSdlDisplaySystem : public CDisplaySystem {
  public:
    std::vector<SystemDisplay> Displays() override {
        std::vector<SystemDisplay> displays;
        ScopedVideo video;
        if (!video.Up()) return displays;
        // SDL reports failure as a negative count, which is treated as no displays.
        int count = std::max(SDL_GetNumVideoDisplays(), 0);
        for (int i = 0; i < count; ++i) {
            SystemDisplay& display = displays.emplace_back();
            SDL_Rect bounds{};
            SDL_GetDisplayBounds(i, &bounds);
            // SDL gives position and size, while the record wants edges: a display at x 1920 that
            // is 1280 wide gets left 1920 and right 3200, the first column past it.
            display.bounds = {bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
            SDL_DisplayMode mode{};
            if (SDL_GetDesktopDisplayMode(i, &mode) == 0) display.desktop = FromSdl(mode);
            // A negative mode count, SDL's error result, makes the loop run zero times. The mode
            // variable is reused here, which is fine because the desktop mode has already been
            // copied out.
            for (int m = 0, modes = SDL_GetNumDisplayModes(i); m < modes; ++m)
                if (SDL_GetDisplayMode(i, m, &mode) == 0) display.modes.push_back(FromSdl(mode));
            // An OpenGL context always offers these depth-stencil formats.
            display.depthStencilFormats = {{24, 0}, {24, 8}, {16, 0}};
            PhysicalSize(i, display);
        }
        return displays;
    }
};

CSdlDisplaySystem g_sdlDisplays;
CDisplaySystem* g_displays = &g_sdlDisplays;

constexpr DepthStencilFormat kTestedDepthStencilFormats[] = {{32, 0}, {24, 0}, {24, 4}, {24, 8}, {16, 0}};
constexpr int32_t kModeFormats[] = {32, 16};

AdapterRecord MakeAdapterRecord(int32_t index, const SystemDisplay& display) {
    AdapterRecord adapter;
    adapter.index = index;
    adapter.monitor = display.bounds;
    adapter.desktop = display.desktop;
    for (const DepthStencilFormat& format : kTestedDepthStencilFormats)
        if (std::find(display.depthStencilFormats.begin(), display.depthStencilFormats.end(), format) !=
            display.depthStencilFormats.end())
            adapter.depthStencilFormats.push_back(format);
    const SystemDisplayMode& desktop = display.desktop;
    // Walking the bit depths on the outside groups the modes: 32, 16, 32 in the system's list
    // becomes 32, 32, 16, with the system's order kept inside a group.
    for (int32_t bits : kModeFormats)
        for (const SystemDisplayMode& mode : display.modes) {
            if (mode.bitsPerPixel != bits) continue;
            DisplayModeRecord& record = adapter.modes.emplace_back();
            record.width = record.renderWidth = mode.width;
            record.height = record.renderHeight = mode.height;
            record.bitsPerPixel = mode.bitsPerPixel;
            record.refreshRate = mode.refreshRate;
            // On a 1920x1080 desktop of 32 bits, 1280x720 at 32 bits qualifies, while the same
            // size at 16 bits does not.
            record.fitsDesktop = mode.bitsPerPixel == desktop.bitsPerPixel && mode.width <= desktop.width &&
                                 mode.height <= desktop.height;
        }
    return adapter;
}

// Only kTryAgain keeps WaitForDirect3D looping; the other two results both end the wait with true.
enum class Probe { kReady, kNotAvailable, kTryAgain };

Probe ProbeDisplay() {
    ScopedVideo video;
    // Without a video device there is nothing to wait for.
    if (!video.Up()) return Probe::kNotAvailable;
    // Video is up but no display answers yet, so the caller retries. ScopedVideo ends with this
    // call, and the next attempt starts the subsystem afresh.
    SDL_DisplayMode mode{};
    if (SDL_GetNumVideoDisplays() < 1 || SDL_GetDesktopDisplayMode(0, &mode) != 0) return Probe::kTryAgain;
    CRenderTargetSource* device = OpenProbeDevice();
    g_VideoMemory = MeasureVideoMemory(device);
    CloseProbeDevice(device);
    return Probe::kReady;
}

// Width over height; 0 for a mode without height.
float AspectRatio(int32_t width, int32_t height) {
    // Equal shapes give bit-identical floats, since both divisions round the same quotient:
    // 1920x1080 and 1280x720 match, 1366x768 does not. CheckFullScreenMode relies on this for its
    // == comparison.
    return height != 0 ? static_cast<float>(width) / static_cast<float>(height) : 0.0f;
}

constexpr int kProbeAttempts = 200;
constexpr uint32_t kProbeIntervalMs = 50;

}  // namespace

uint32_t DepthStencilFormatCode(int32_t depthBits, int32_t stencilBits) {
    struct Entry {
        DepthStencilFormat format;
        uint32_t code;
    };
    static constexpr Entry kCodes[] = {
        {{32, 0}, 17}, {{24, 8}, 18}, {{24, 0}, 19}, {{24, 4}, 20}, {{16, 0}, 21}};
    for (const Entry& entry : kCodes)
        if (entry.format == DepthStencilFormat{depthBits, stencilBits}) return entry.code;
    return kNoDepthStencilFormat;
}

// Only the pointer is kept, so the system passed in must live until it is replaced.
void SetDisplaySystem(CDisplaySystem* system) {
    g_displays = system ? system : &g_sdlDisplays;
}

CDisplaySystem& DisplaySystem() {
    return *g_displays;
}

AdapterRecord EnumerateDisplayModes() {
    std::vector<SystemDisplay> displays = DisplaySystem().Displays();
    int32_t index = g_GameConfig.Video.PCAdapter;
    // A default record has index -1 and no modes, so an adapter setting outside the list shows up
    // as an adapter with nothing to offer.
    if (index < 0 || index >= static_cast<int32_t>(displays.size())) return {};
    return MakeAdapterRecord(index, displays[static_cast<size_t>(index)]);
}

uint64_t MeasureVideoMemory(CRenderTargetSource* device) {
    if (!device) return kVideoMemoryWithoutDevice;
    constexpr size_t kMaxTargets = 1024;
    std::vector<void*> targets;
    uint64_t bytes = 0;
    // With room for 10 MiB, two 1024 targets take 4 MiB each, a third fails, and two 512 targets
    // take 1 MiB each. The size then halves down to 0, which ends the loop.
    for (uint32_t size = 1024; size > 0 && targets.size() < kMaxTargets;) {
        void* target = device->CreateSquareTarget(size);
        if (!target) {
            size /= 2;
            continue;
        }
        targets.push_back(target);
        // The 64-bit factor matters: 1024 targets of 4 MiB come to 4 GiB, one more than 32 bits
        // can hold.
        bytes += 4ull * size * size;
    }
    // Targets are held until the measuring is over; releasing them earlier would let the same
    // memory be counted again.
    for (void* target : targets)
        device->ReleaseTarget(target);
    return bytes;
}

int64_t VideoMemoryNeed(int32_t width, int32_t height, const CGameConfig::SVideo& video) {
    // Nested multiplication counts in units of one safe shadow: a full one is 64, a half 16, a
    // quarter 4.
    int64_t shadowUnits = ((int64_t{video.MaxHardShadows_Full} * 4 + video.MaxHardShadows_Half) * 4 +
                           video.MaxHardShadows_Quarter) *
                              4 +
                          video.MaxHardShadows_Safe;
    // The sum is in eighths of a byte so that 39.5 bytes per pixel stays an integer, 316. For
    // 1920x1080 with one full shadow: (33554432 + 5505024 + 655257600) / 8 = 86789632 bytes.
    return (shadowUnits * 524288 + 5505024 + int64_t{width} * height * 316) >> 3;
}

bool WaitForDirect3D() {
    for (int attempt = 1;; ++attempt) {
        Probe probe = ProbeDisplay();
        if (probe != Probe::kTryAgain) return true;
        if (attempt == kProbeAttempts) return false;
        compat::SleepMs(kProbeIntervalMs);
    }
}

bool CheckFullScreenMode() {
    CGameConfig::SVideo& video = g_GameConfig.Video;
    AdapterRecord adapter = EnumerateDisplayModes();
    std::vector<DisplayModeRecord> candidates =
        CollectDisplayModes(adapter, video.MinResolutionWidth, video.MinResolutionHeight);
    // Refreshes the active and previous sizes and the change flag, so it has to come before the
    // tests below that read them.
    ReadUserResolution(video.ActiveResolutionWidth, video.ActiveResolutionHeight, video.ResolutionHasChanged,
                       video.PrevResolutionWidth, video.PrevResolutionHeight);

    auto fits = [&](const DisplayModeRecord& mode) {
        // The comparison is strict: a mode that needs exactly the measured amount does not fit.
        return VideoMemoryNeed(mode.width, mode.height, video) < static_cast<int64_t>(g_VideoMemory);
    };
    auto offered = [&](int32_t width, int32_t height) {
        return std::any_of(candidates.begin(), candidates.end(), [&](const DisplayModeRecord& mode) {
            return mode.width == width && mode.height == height && fits(mode);
        });
    };
    auto choose = [&](const DisplayModeRecord& mode) {
        video.ActiveResolutionWidth = mode.width;
        video.ActiveResolutionHeight = mode.height;
    };

    // An accepted resolution leaves ResolutionHasChanged as it was read.
    if (offered(video.ActiveResolutionWidth, video.ActiveResolutionHeight)) return true;
    if (candidates.empty()) return false;
    if (offered(video.PrevResolutionWidth, video.PrevResolutionHeight)) {
        video.ActiveResolutionWidth = video.PrevResolutionWidth;
        video.ActiveResolutionHeight = video.PrevResolutionHeight;
        video.ResolutionHasChanged = 2;
        return true;
    }
    video.ResolutionHasChanged = 3;
    const SystemDisplayMode& desktop = adapter.desktop;
    float desktopRatio = AspectRatio(desktop.width, desktop.height);
    // A desktop without height has ratio 0, which is excluded here so that it cannot match a mode
    // that also has none; the choice then falls to the largest mode.
    auto sameRatio = std::find_if(candidates.begin(), candidates.end(), [&](const DisplayModeRecord& mode) {
        return desktopRatio != 0.0f && AspectRatio(mode.width, mode.height) == desktopRatio;
    });
    if (sameRatio != candidates.end()) {
        choose(*sameRatio);
        return true;
    }
    // No mode has the desktop's shape: the largest one that fits.
    const DisplayModeRecord* largest = nullptr;
    // Areas are compared in 64 bits, and the strict comparison keeps the first of several equally
    // large modes. If none fits, the resolution stays as read.
    for (const DisplayModeRecord& mode : candidates)
        if (fits(mode) &&
            (!largest || int64_t{mode.width} * mode.height > int64_t{largest->width} * largest->height))
            largest = &mode;
    if (largest) choose(*largest);
    return true;
}
