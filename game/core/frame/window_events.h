// What the game does when its window changes: the close and activation callbacks, the quit requests of
// the window system, Alt+F4, and the per-update settings of the performance display.
//
// The window belongs to the render library, whose thread alone pumps the window system's events: it
// reports a close request and every activation change through the callbacks installed here. The main
// thread only takes, at the start of each frame (PumpMessages), what that thread leaves in the queue: the
// quit event (the last window closed, SIGINT, SIGTERM) and the input events nobody reads. A close or quit
// becomes the quit request that the frame hands to the game flow.
#pragma once

#include <atomic>
#include <cstdint>

#include "game/core/config/game_config.h"

// Set to 1 by the close callback; consumed by the frame loop.
extern std::atomic<uint32_t> g_QuitRequest;

// Installs the close and activation callbacks on the render library's main object, and the main thread's
// message pump.
void InstallWindowCallbacks();
void OnWindowClose();
// Input devices follow the focus, and the application-active word says whether the game has it. Runs on
// the main thread, in its message pump, for the last activation change the render thread reported.
void OnAppActivate(bool active);

// Every engine update: Alt+F4 quits through the game flow. Task switching needs no help from the game
// here: the desktops always offer a window to switch to.
void FakeAltTab();

// Every engine update: Print Screen writes a screenshot of the frame into the game folder
// ("ScreenshotNNNN.tga"); with Shift, a high-resolution one from the [Screenshot] settings when EnableHires
// is on.
void TakeScreenshotOnKey();

// Every engine update: the performance display's flags and graph resolution from [Video].
void UpdateDebugOverlay();
// Bits 0-1 the graph on, 2 white overlay, 3 full width, 4 margin.
uint32_t PerformanceDisplayFlags(const CGameConfig::SVideo& video);

// Full-screen keys: the desktop keeps its system keys and accessibility shortcuts from applications
// here, so a full-screen game has nothing to hook or switch off; both are no-ops.
void StartFullScreenKeys();
void StopFullScreenKeys();
