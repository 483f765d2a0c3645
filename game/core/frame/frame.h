// The frame loop: one call of RunFrame is one game frame on the main thread. It keeps the window system
// answered, advances the game (flow, timer, input, managers) unless the window is minimised or a
// full-screen window has lost the focus, and always hands a frame to the render thread and flushes.
#pragma once

#include <cstdint>

// Cycles through 1, 2, ..., 10; 0 before the first frame.
extern uint32_t g_FrameNumber;

void RunFrame();
// Reads the input devices with the frame's real duration; in the background no mouse button stays held.
void UpdateInput();
// The frame's game-time delta, then (unless the game is exiting) the frame producers and the
// renderers' frame data between the two halves of the hand-shake with the render thread.
void SubmitRenderFrame();

// GameMain's part: create and start the engine, hand the render thread its first two frames, start the
// timer and run frames until the game flow reaches its exit state.
void RunEngine(bool launchedFromMediaCenter);
void TermEngine();
void DestroyEngine();
