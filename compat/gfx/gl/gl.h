// The OpenGL backend of the graphics device layer ("gl").
//
// The device draws with an OpenGL compatibility-profile context: on the platform window when the device is
// given one made for OpenGL (see PrepareGlWindow), otherwise off screen on an EGL context of Mesa's
// surfaceless platform, which needs no display. It keeps the device's state, its checks and the CPU copies
// of resources as the recording backend does and draws below that: resources are created and locked on
// any thread and reach OpenGL on the device's own thread (the one that created it) when a draw, a copy or a
// read needs them. Calls that need OpenGL at once (draws, clears, copies, presents, reads of drawn pixels,
// occlusion queries) are honoured on that thread only; elsewhere, and for anything else the backend
// cannot do (drawing without shaders, formats OpenGL has no match for), the call is logged once by name
// and fails as the device fails a call it does not support.
#pragma once

#include <cstdint>
#include <string>

#include "compat/gfx/gfx.h"

namespace compat::gfx {

// Adds "gl" to the backends CreateSystem knows. Called by start-up before the first system is made.
void RegisterGlBackend();

// Sets the platform's OpenGL window attributes (call before the window is created) and returns the window
// flags a window needs for the backend to draw on it.
uint32_t PrepareGlWindow();

// Where the backend's messages go (one line each, without line end; warning false for news such as the first
// frame shown); stderr until set.
void SetGlLogSink(void (*sink)(bool warning, const char* line));

// Given each frame a device of the backend presents, on the device's thread, as it is shown (after the gamma
// ramp): rows top first, 4 bytes a pixel in the order B, G, R, X. For tools that save what the game draws;
// none (nullptr) by default, and then presenting reads nothing back. A frame that was not rasterized
// (SetGlRasterizing) is given as nullptr pixels: it shows the last frame drawn, whose pixels came before.
using GlPresentHook = void (*)(const uint8_t* bgrx, uint32_t width, uint32_t height, uint32_t pitch,
                               void* user);
void SetGlPresentHook(GlPresentHook hook, void* user);

// Whether the frames after the next present are rasterized (true by default). With false a frame's uploads,
// states, copies and queries reach OpenGL, its clears are discarded and its draw calls left out (a software
// renderer spends most of a frame there); its present shows the last frame drawn and hands no pixels.
// For tools that keep only some frames (a present hook knows which come next). Any thread.
void SetGlRasterizing(bool on);

// Why the last device of the backend could not be made (no OpenGL context: no EGL display, no window made
// for OpenGL, ...); empty when the last creation succeeded or none was tried.
std::string GlDeviceFailure();

// The renderer string of the device's context ("llvmpipe (LLVM ...)"); empty for another backend's device.
std::string GlRendererOf(IDevice* device);

}  // namespace compat::gfx
