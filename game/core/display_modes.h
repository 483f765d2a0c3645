// Display modes, the video-memory probe and the full-screen mode check. Before the render library makes
// its device, the game makes sure the display can be used, measures the video memory it can get, and
// chooses a full-screen resolution that the adapter offers and that fits in that memory.
#pragma once

#include <cstdint>
#include <vector>

#include "game/core/config/game_config.h"

class CRenderTargetSource;

// The depth-stencil format code of a (depth bits, stencil bits) pair in the render library's numbering:
// (32, 0) 17, (24, 8) 18, (24, 0) 19, (24, 4) 20, (16, 0) 21, any other pair none.
constexpr uint32_t kNoDepthStencilFormat = 0x7FFFFFFF;
uint32_t DepthStencilFormatCode(int32_t depthBits, int32_t stencilBits);

struct DisplayRect {
    int32_t left, top, right, bottom;
};

struct DepthStencilFormat {
    int32_t depthBits, stencilBits;
    bool operator==(const DepthStencilFormat&) const = default;
};

// A mode as the window system reports it.
struct SystemDisplayMode {
    int32_t width, height;
    int32_t bitsPerPixel;  // 32 for X8R8G8B8, 16 for R5G6B5; other formats are not offered
    int32_t refreshRate;
};

// One display (adapter) as the window system reports it.
struct SystemDisplay {
    DisplayRect bounds;
    SystemDisplayMode desktop;  // the current mode, which is also the desktop's resolution
    std::vector<SystemDisplayMode> modes;
    std::vector<DepthStencilFormat> depthStencilFormats;  // the depth-stencil formats it accepts
    int32_t widthMm = 0, heightMm = 0;                    // physical size, 0 when unknown
};

// Where the displays come from: the window system (SDL) unless a test sets its own.
class CDisplaySystem {
  public:
    virtual ~CDisplaySystem() = default;
    // Every display in adapter order; empty when the window system cannot be reached.
    virtual std::vector<SystemDisplay> Displays() = 0;
};
void SetDisplaySystem(CDisplaySystem* system);  // null: the window system's
CDisplaySystem& DisplaySystem();

struct DisplayModeRecord {
    int32_t width = 0, height = 0;
    int32_t renderWidth = 0, renderHeight = 0;  // equal to width and height
    int32_t bitsPerPixel = 0;
    int32_t refreshRate = 0;
    float aspectRatio = 16.0f / 9.0f;
    bool fitsDesktop = false;  // the desktop's format, and no larger than the desktop
    bool valid = true;
};

struct AdapterRecord {
    int32_t index = -1;  // -1: no such adapter, and no modes
    DisplayRect monitor = {};
    SystemDisplayMode desktop = {};
    // Of (32, 0), (24, 0), (24, 4), (24, 8), (16, 0), those the adapter accepts, in this order.
    std::vector<DepthStencilFormat> depthStencilFormats;
    std::vector<DisplayModeRecord> modes;  // the X8R8G8B8 modes, then the R5G6B5 modes
};

// The record of adapter [Video] PCAdapter.
AdapterRecord EnumerateDisplayModes();

// The video memory the device can get, measured by WaitForDirect3D; 0 until measured.
extern uint64_t g_VideoMemory;
constexpr uint64_t kVideoMemoryWithoutDevice = 134217728;
// Fills the device with square render targets, 1024 pixels wide and halved whenever one more does not
// fit, at most 1024 of them, and releases them all: 4 bytes per pixel made. Without a device, 128 MiB.
uint64_t MeasureVideoMemory(CRenderTargetSource* device);

// Bytes a mode of width x height needs with the [Video] shadow counts: 688128, 4 MiB per full-size hard
// shadow, 1 MiB per half, 256 KiB per quarter, 64 KiB per safe one, and 39.5 bytes per pixel.
int64_t VideoMemoryNeed(int32_t width, int32_t height, const CGameConfig::SVideo& video);

// Makes sure the display can be used and measures the video memory. True when it can, and also when it
// plainly cannot (there is nothing to wait for); false only when it stayed busy for the whole wait.
bool WaitForDirect3D();

// Corrects the display size ([Video] ActiveResolution*) read from the player's file to a mode of the
// adapter that fits in the video memory: the saved resolution, else the previous one (ResolutionHasChanged
// 2), else the first mode with the desktop's aspect ratio (ResolutionHasChanged 3). False when the
// adapter offers no candidate.
bool CheckFullScreenMode();
