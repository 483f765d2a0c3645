// The performance display: what the game thread asks of the device's frame statistics overlay. The game
// writes; the render thread hands both values to the device at the end of each frame.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/render/core/device/pcdevice.h"

class oxGfxPerfDisplay {
  public:
    // The device's overlay flags: bits 0-1 show the graphs, 2 the panel's background, 3 a full-width
    // panel, 4 the screen rectangle.
    void SetFlags(uint32_t flags);
    // The history length as a power of two, kept within 0..10.
    void SetGraphResolution(int32_t log2);
    uint32_t Flags() const;
    uint32_t GraphResolution() const;
    // Render thread: the flags and history length become the device's.
    void Apply(oxGfxPCDevice& device) const;

  private:
    std::atomic<uint32_t> flags_{0};
    std::atomic<uint32_t> resolution_{oxGfxPCDevice::kFrameSlotBits};
};

extern oxGfxPerfDisplay g_GfxPerfDisplay;
