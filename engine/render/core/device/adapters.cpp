/*
 * Reads every adapter's depth pairs and display modes from the graphics system, then answers mode
 * requests from those records. Build creates an adapter for each readable monitor and runs
 * Enumerate on it, which must come before any look-up. FindMode searches the records through
 * SelectMode and, for a window size that has no match, lets AddWindowModeLocked append one and
 * searches again. Both helpers expect the caller to hold the adapter's mutex.
 */
#include "engine/render/core/device/adapters.h"

#include <algorithm>

#include "engine/render/core/device/devicemaps.h"
#include "engine/render/core/device/pcdevice.h"

using namespace compat::gfx;

namespace {

// Compared for exact equality with the ratio given to Enumerate, so that ratio must be this very
// float; a rounded 1.7777f would not match.
constexpr float kWideAspect = 16.0f / 9.0f;

uint32_t BitsOf(Format format) {
    return format == Format::X8R8G8B8 ? 32 : 16;
}

Format DepthFormatOf(oxGfxDepthFormat pair) {
    return oxGfxPCDevice::ToD3DFormat(oxGfxDepthStencilFormat(pair.depthBits, pair.stencilBits));
}

}  // namespace

// Appends to the depth pairs and modes without resetting them, so it is meant to run once per
// adapter. The depth pairs come first because each mode stores indices into them.
void oxGfxAdapter::Enumerate(ISystem& system, float aspectRatio) {
    DisplayMode desktop;
    system.GetAdapterDisplayMode(ordinal_, &desktop);
    std::lock_guard<std::mutex> lock(mutex_);
    for (oxGfxDepthFormat pair : kDepthCandidates) {
        if (Succeeded(system.CheckDeviceFormat(ordinal_, DeviceType::Hal, desktop.format, kUsageDepthStencil,
                                               ResourceType::Surface, DepthFormatOf(pair))))
            depths_[depthCount_++] = pair;
    }
    for (Format format : {Format::X8R8G8B8, Format::R5G6B5}) {
        const uint32_t count = system.GetAdapterModeCount(ordinal_, format);
        for (uint32_t i = 0; i < count; ++i) {
            DisplayMode found;
            // A skipped entry leaves no gap, so a mode's index here can be lower than its position
            // in the system's own enumeration.
            if (Failed(system.EnumAdapterModes(ordinal_, format, i, &found))) continue;
            oxGfxDisplayMode mode;
            mode.width = mode.backBufferWidth = found.width;
            mode.height = mode.backBufferHeight = found.height;
            mode.bitsPerPixel = BitsOf(format);
            mode.refreshRate = found.refreshRate;
            mode.aspectRatio = aspectRatio;
            mode.windowed =
                format == desktop.format && found.width <= desktop.width && found.height <= desktop.height;
            mode.real = 1;
            for (uint32_t d = 0; d < depthCount_; ++d) {
                if (Succeeded(system.CheckDepthStencilMatch(ordinal_, DeviceType::Hal, format, format,
                                                            DepthFormatOf(depths_[d]))))
                    mode.depthFormats[mode.depthFormatCount++] = d;
            }
            // The size before the push is the index this mode is about to get, so an enumerated
            // mode refers to itself.
            mode.realMode = static_cast<uint32_t>(modes_.size());
            modes_.push_back(mode);
        }
    }
}

uint32_t oxGfxAdapter::ModeCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<uint32_t>(modes_.size());
}

const oxGfxDisplayMode* oxGfxAdapter::GetMode(uint32_t index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return index < modes_.size() ? &modes_[index] : nullptr;
}

const oxGfxDisplayMode* oxGfxAdapter::GetRealMode(uint32_t index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= modes_.size()) return nullptr;
    const uint32_t real = modes_[index].realMode;
    return real < modes_.size() ? &modes_[real] : nullptr;
}

uint32_t oxGfxAdapter::GetDepthFormatCount(uint32_t index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return index < modes_.size() ? modes_[index].depthFormatCount : 0;
}

// Compares addresses, not contents: a copy of a mode record gives kNoMode.
uint32_t oxGfxAdapter::IndexOfMode(const oxGfxDisplayMode* mode) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (uint32_t i = 0; i < modes_.size(); ++i)
        if (&modes_[i] == mode) return i;
    return kNoMode;
}

// Refresh rate is not compared, so among modes of equal size and depth the lowest index wins.
// fallbackBits is of use only after kNoMode, since a match ends the scan early.
uint32_t oxGfxAdapter::SelectMode(uint32_t width, uint32_t height, uint32_t bitsPerPixel, bool fullScreen,
                                  uint32_t& fallbackBits) const {
    fallbackBits = bitsPerPixel;
    for (uint32_t i = 0; i < modes_.size(); ++i) {
        const oxGfxDisplayMode& mode = modes_[i];
        // The colour depth of the modes a window can use, for a request in a depth they do not have.
        if (mode.windowed) fallbackBits = mode.bitsPerPixel;
        if ((mode.windowed || fullScreen) && mode.backBufferWidth == width &&
            mode.backBufferHeight == height && mode.bitsPerPixel == bitsPerPixel)
            return i;
    }
    return kNoMode;
}

// A window request for 800x600 at 16 bits on a 32-bit desktop finds no match and sets fallbackBits
// to 32. The first usable 32-bit mode at least that large, say 1024x768, becomes the base of an
// added 800x600 mode, and the second search runs at 32 bits.
uint32_t oxGfxAdapter::FindMode(uint32_t width, uint32_t height, uint32_t bitsPerPixel, bool fullScreen,
                                uint32_t& mode, oxGfxDepthFormat& depth) {
    std::lock_guard<std::mutex> lock(mutex_);
    mode = kNoMode;
    depth = {};
    uint32_t fallbackBits = bitsPerPixel;
    uint32_t selected = SelectMode(width, height, bitsPerPixel, fullScreen, fallbackBits);
    if (selected == kNoMode) {
        if (fullScreen) return 1;
        for (uint32_t i = 0; i < modes_.size(); ++i) {
            const oxGfxDisplayMode& base = modes_[i];
            // The mutex is not recursive and is already held here, so this must call the Locked
            // variant; AddWindowMode would lock it again.
            if (base.windowed && base.bitsPerPixel == fallbackBits && base.backBufferWidth >= width &&
                base.backBufferHeight >= height && AddWindowModeLocked(i, width, height) == 0) {
                // The added mode matches now, in the fallback depth (unless a real one comes first).
                const uint32_t bits = fallbackBits;
                selected = SelectMode(width, height, bits, false, fallbackBits);
                break;
            }
        }
        if (selected == kNoMode) return 1;
    }
    mode = selected;
    const oxGfxDisplayMode& chosen = modes_[selected];
    for (uint32_t d = 0; d < chosen.depthFormatCount; ++d) {
        depth = depths_[chosen.depthFormats[d]];
        if (depth.stencilBits == 8) return 0;
    }
    return 1;
}

uint32_t oxGfxAdapter::AddWindowMode(uint32_t baseMode, uint32_t width, uint32_t height) {
    std::lock_guard<std::mutex> lock(mutex_);
    return AddWindowModeLocked(baseMode, width, height);
}

uint32_t oxGfxAdapter::AddWindowModeLocked(uint32_t baseMode, uint32_t width, uint32_t height) {
    if (baseMode >= modes_.size()) return 1;
    uint32_t widest = 0, tallest = 0, widestUsable = 0, tallestUsable = 0;
    for (const oxGfxDisplayMode& mode : modes_) {
        widest = std::max(widest, mode.backBufferWidth);
        tallest = std::max(tallest, mode.backBufferHeight);
        if (mode.windowed) {
            widestUsable = std::max(widestUsable, mode.backBufferWidth);
            tallestUsable = std::max(tallestUsable, mode.backBufferHeight);
        }
    }
    // The two limits are taken separately and may come from different modes: with 1920x1080 and
    // 1600x1200 present, 1920x1200 is accepted.
    if (width > widest || height > tallest) return 1;
    // The copy keeps the base's colour depth, refresh rate and depth pairs; only the fields set
    // below differ.
    oxGfxDisplayMode added = modes_[baseMode];
    added.width = added.backBufferWidth = width;
    added.height = added.backBufferHeight = height;
    added.aspectRatio = 1.0f;
    added.windowed = (added.windowed && width <= widestUsable) || height <= tallestUsable;
    added.real = 0;
    added.realMode = baseMode;
    // Appending to a deque leaves existing elements in place, so record pointers handed out
    // earlier stay valid.
    modes_.push_back(added);
    return 0;
}

void oxGfxAdapter::CollectDisplayModes(int32_t minWidth, int32_t minHeight,
                                       std::vector<uint32_t>& modes) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (uint32_t i = 0; i < modes_.size(); ++i) {
        const oxGfxDisplayMode& mode = modes_[i];
        // The sign is tested before the cast, because -1 as unsigned is 4294967295 and would
        // exclude every mode.
        if ((minWidth < 0 || mode.backBufferWidth >= static_cast<uint32_t>(minWidth)) &&
            (minHeight < 0 || mode.backBufferHeight >= static_cast<uint32_t>(minHeight)) &&
            mode.bitsPerPixel == 32 && mode.aspectRatio == kWideAspect && mode.refreshRate == 60)
            modes.push_back(i);
    }
}

void oxGfxAdapterList::Build(ISystem& system, float aspectRatio) {
    const uint32_t count = system.GetAdapterCount();
    for (uint32_t ordinal = 0; ordinal < count; ++ordinal) {
        Rect monitor;
        // Skipping an adapter makes list index and ordinal differ: if ordinal 1 of three fails,
        // index 1 holds ordinal 2.
        if (Failed(system.GetAdapterMonitorRect(ordinal, &monitor))) continue;
        // Built in place, since the mutex inside an adapter rules out copying or moving it.
        adapters_.emplace_back(ordinal, monitor).Enumerate(system, aspectRatio);
    }
}
