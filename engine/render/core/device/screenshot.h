// Screenshots: a copy of the back buffer written as a 24-bit TGA file, and high-resolution shots rendered
// as N x N tiles of jittered frames (each tile kept in a temporary file) and interleaved into one image N
// times wider and higher. The captures run on the render thread, between the frame's drawing and Present.
#pragma once

#include <cstdint>

#include "compat/gfx/gfx.h"
#include "engine/render/core/library/messages.h"

// The screen state the library keeps from its start: a screenshot message with the defaults (640 x 480,
// no name, no folder, mode 0, one tile per axis, both factors 1.0).
extern oxGfxScreenShotMessage* g_GfxScreenState;
void oxGfxCreateScreenState();
void oxGfxDestroyScreenState();

// What a high-resolution shot asks of the frames it draws: the offset added to every scene's projection
// (clip-space units, applied as P x T with T the translation by (tx, ty, 0)) and the capture flags the
// scenes pass to their pipelines (2 on the first frame of the shot, 4 on its last).
struct oxGfxCaptureState {
    static constexpr uint32_t kCaptureStart = 2;
    static constexpr uint32_t kCaptureEnd = 4;
    bool jitter = false;
    float tx = 0.0f;
    float ty = 0.0f;
    uint32_t flags = 0;
};
extern oxGfxCaptureState g_GfxCaptureState;

// Render thread: draws the frame again onto the back buffer (the scenes with g_GfxCaptureState's offset,
// the effects and the composition), without presenting it. Installed by the render loop; while null a
// high-resolution shot reads the back buffer as it is.
extern void (*g_GfxCaptureDrawFrame)();

// Render thread: told of each normal shot written (its path), so that what the frame held can be said
// beside it (the movie picture it shows). Null: nobody is told.
extern void (*g_GfxScreenShotWritten)(const char* path);

// A lockable A8R8G8B8 copy of the device's back buffer (the caller releases it), or null when there is no
// back buffer, its format cannot be converted, or the copy cannot be made.
compat::gfx::ISurface* GetFrameBuffer(compat::gfx::IDevice* device);

// The normal shot: the back buffer copied, locked read-only and written by the message's WriteTga. 0
// written; 1 without a copy, when the lock fails (no file then) or the file cannot be written. The copy is
// released in every case.
uint32_t CaptureBackBuffer(const oxGfxScreenShotMessage& shot, compat::gfx::IDevice* device);

// The jitter pattern of high-resolution shots, the same for every shot: points in the unit square drawn
// with the 15-bit generator seeded 3568, each at least minSpace from the earlier ones, at most 1000 of them
// (samples holds 2 floats per point). count gets the number of samples to use, two or three fewer than the
// points placed; it can be 0 or negative when minSpace leaves room for fewer than three points.
void GenerateJitterSamples(float* samples, int32_t* count, float minSpace);
