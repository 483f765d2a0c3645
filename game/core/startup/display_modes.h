// Display modes, the video-memory probe and the full-screen mode check. Before the render library makes
// its device, the game makes sure a device can be made, measures the video memory it can get, and
// chooses a full-screen resolution that the adapter offers and that fits in that memory. Adapters and
// modes are those of the render library's graphics system, listed by the render library's own code.
#pragma once

#include <cstdint>

#include "compat/gfx/types.h"
#include "game/core/config/game_config.h"

class oxGfxAdapter;
class oxGfxAdapterList;
namespace compat::gfx {
class ISystem;
}

// The aspect ratio of the game's mode records; the render library offers only modes of 16/9.
constexpr float kGameModeAspectRatio = 16.0f / 9.0f;

// The graphics system the render library will use: its backend over the screens its video shows. Null when
// the backend is unknown; the caller releases it.
compat::gfx::ISystem* OpenGraphicsSystem();

// Lists every adapter of the system with its modes into adapters; the adapter [Video] PCAdapter, or null
// when there is no such adapter.
oxGfxAdapter* EnumerateDisplayModes(compat::gfx::ISystem& system, oxGfxAdapterList& adapters);

// A device that makes square render targets, for the video-memory measure.
class CRenderTargetSource {
  public:
    virtual ~CRenderTargetSource() = default;
    virtual void* CreateSquareTarget(uint32_t size) = 0;  // null when the device cannot make it
    virtual void ReleaseTarget(void* target) = 0;
};

// The video memory the device can get, measured by WaitForDirect3D; 0 until measured.
extern uint64_t g_VideoMemory;
constexpr uint64_t kVideoMemoryWithoutDevice = 134217728;
// Fills the device with square render targets, 1024 pixels wide and halved whenever one more does not
// fit, at most 1024 of them, and releases them all: 4 bytes per pixel made. Without a device, 128 MiB.
uint64_t MeasureVideoMemory(CRenderTargetSource* device);

// Bytes a mode of width x height needs with the [Video] shadow counts: 688128, 4 MiB per full-size hard
// shadow, 1 MiB per half, 256 KiB per quarter, 64 KiB per safe one, and 39.5 bytes per pixel.
int64_t VideoMemoryNeed(int32_t width, int32_t height, const CGameConfig::SVideo& video);

// One try at a full-screen device on the default adapter in the mode of its desktop; measures the video
// memory (g_VideoMemory) and releases the device. kErrNotAvailable without a system; kErrFail when the
// adapter has no mode; else the device creation's result.
compat::gfx::Result ProbeDirect3D(compat::gfx::ISystem* system);
// Makes sure a device can be made and measures the video memory. True when it can, and also when it
// plainly cannot (there is nothing to wait for); false only when it stayed busy for the whole wait.
bool WaitForDirect3D();

// Corrects the display size ([Video] ActiveResolution*) read from the player's file to a candidate mode of
// the adapter that fits in the video memory: the saved resolution, else the previous one
// (ResolutionHasChanged 2), else the first mode with the desktop's aspect ratio (ResolutionHasChanged 3).
// False when the adapter offers no candidate, or there is no system.
bool CheckFullScreenMode(compat::gfx::ISystem* system);
// The same over the render library's graphics system.
bool CheckFullScreenMode();

struct ScreenSizeMm {
    int32_t width = 0, height = 0;  // 0 x 0 when unknown
};
// The physical size of a display from its pixel density, when the window system knows it.
ScreenSizeMm PhysicalScreenSize(int32_t display);
