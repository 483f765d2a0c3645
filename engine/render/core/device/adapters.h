// The adapters of the graphics system and their display modes, enumerated once at start-up.
//
// Each adapter keeps its monitor rectangle, the depth-stencil pairs it supports and its display modes with
// the depth pairs each can use. A windowed request for a size that is not a display mode adds a window
// mode of exactly that size, linked to the real mode it was made from; added modes stay until the list is
// cleared. Modes are handed out by index, and a mode's record never moves or changes once added, so a
// record pointer stays valid for the adapter's life. The list is built on the main thread before the
// render thread starts; afterwards the render thread may add window modes while the main thread reads, so
// every look-up and addition takes the adapter's lock.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "compat/gfx/gfx.h"

struct oxGfxDepthFormat {
    uint32_t depthBits = 0;
    uint32_t stencilBits = 0;
};

struct oxGfxDisplayMode {
    static constexpr uint32_t kMaxDepthFormats = 5;

    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t backBufferWidth = 0;  // what the window and the device use
    uint32_t backBufferHeight = 0;
    uint32_t bitsPerPixel = 0;  // 32 or 16
    uint32_t refreshRate = 0;   // hertz, as the system reports it
    float aspectRatio = 1.0f;
    uint8_t windowed = 0;  // usable in a window: the desktop's format and no larger than the desktop
    uint8_t real = 0;      // enumerated (1) or added for a window (0)
    uint32_t depthFormatCount = 0;
    uint32_t depthFormats[kMaxDepthFormats] = {};  // indices of the adapter's depth pairs
    uint32_t realMode = 0;                         // an added mode: the index of the mode it was made from

    // The view size that shows the mode's aspect-ratio factor on a screen of aspect ratio `aspect`: the
    // full width with a shorter view height, or the full height with a narrower view width.
    static void FitAspect(const oxGfxDisplayMode& mode, float aspect, uint32_t& viewWidth,
                          uint32_t& viewHeight);
};

class oxGfxAdapter {
  public:
    static constexpr uint32_t kNoMode = 0xFFFFFFFF;
    // The depth-stencil pairs tested, in this order.
    static constexpr oxGfxDepthFormat kDepthCandidates[] = {{32, 0}, {24, 0}, {24, 4}, {24, 8}, {16, 0}};

    oxGfxAdapter(uint32_t ordinal, const compat::gfx::Rect& monitor) : ordinal_(ordinal), monitor_(monitor) {}

    // Reads one adapter of the system: its depth pairs against the desktop's format and its 32-bit
    // (X8R8G8B8) then 16-bit (R5G6B5) modes with their compatible depth pairs. aspectRatio goes into every
    // mode record.
    void Enumerate(compat::gfx::ISystem& system, float aspectRatio);

    uint32_t Ordinal() const { return ordinal_; }
    const compat::gfx::Rect& Monitor() const { return monitor_; }
    uint32_t DepthFormatCount() const { return depthCount_; }
    oxGfxDepthFormat DepthFormat(uint32_t index) const {
        return index < depthCount_ ? depths_[index] : oxGfxDepthFormat{};
    }

    uint32_t ModeCount() const;
    // Null when out of range.
    const oxGfxDisplayMode* GetMode(uint32_t index) const;
    // A real mode is its own real mode; an added one gives the mode it was made from. Null out of range.
    const oxGfxDisplayMode* GetRealMode(uint32_t index) const;
    // The compatible depth pairs of a mode (0 out of range).
    uint32_t GetDepthFormatCount(uint32_t index) const;
    // kNoMode when the record is not one of this adapter's modes.
    uint32_t IndexOfMode(const oxGfxDisplayMode* mode) const;

    // Chooses the mode of a back-buffer size and colour depth, and its first depth pair with 8 stencil
    // bits. In full screen the mode must exist; in a window any usable mode of that size does, else a
    // window mode is added from the first usable mode at least that large (in the colour depth of the
    // desktop's modes when the requested depth has none). 0 on success; 1 with mode kNoMode when no mode
    // fits, or with the mode set when it has no depth pair with 8 stencil bits (depth then holds the last
    // pair examined).
    uint32_t FindMode(uint32_t width, uint32_t height, uint32_t bitsPerPixel, bool fullScreen, uint32_t& mode,
                      oxGfxDepthFormat& depth);
    // Adds a window mode of exactly width x height made from a mode of this adapter. 1 when the base is not
    // a mode here or the size exceeds the largest mode.
    uint32_t AddWindowMode(uint32_t baseMode, uint32_t width, uint32_t height);
    // Appends, in mode order, every 32-bit, 60 Hz mode of aspect ratio exactly 16/9 at least the minimum
    // size (a negative minimum is none). Added window modes never qualify: their aspect ratio is 1.0.
    void CollectDisplayModes(int32_t minWidth, int32_t minHeight, std::vector<uint32_t>& modes) const;

  private:
    uint32_t AddWindowModeLocked(uint32_t baseMode, uint32_t width, uint32_t height);
    uint32_t SelectMode(uint32_t width, uint32_t height, uint32_t bitsPerPixel, bool fullScreen,
                        uint32_t& fallbackBits) const;

    uint32_t ordinal_;
    compat::gfx::Rect monitor_;
    uint32_t depthCount_ = 0;
    oxGfxDepthFormat depths_[oxGfxDisplayMode::kMaxDepthFormats];
    mutable std::mutex mutex_;
    std::deque<oxGfxDisplayMode> modes_;
};

// Every adapter whose monitor could be read, in adapter order. Built once; the records never move.
class oxGfxAdapterList {
  public:
    void Build(compat::gfx::ISystem& system, float aspectRatio);
    void Clear() { adapters_.clear(); }
    uint32_t Count() const { return static_cast<uint32_t>(adapters_.size()); }
    // Null when out of range.
    oxGfxAdapter* Get(uint32_t index) { return index < adapters_.size() ? &adapters_[index] : nullptr; }

  private:
    std::deque<oxGfxAdapter> adapters_;
};
