// What the game does when its window changes: the close and activation callbacks, the events of the
// window system turned into them, Alt+F4, and the per-update settings of the performance display.
//
// The window belongs to the render library; until its owner pumps the window system, the frame loop's
// message pump does (PumpMessages). A close request, or the process being told to end (SIGINT,
// SIGTERM), becomes the quit request that the next frame hands to the game flow.
#pragma once

#include <atomic>
#include <cstdint>

#include "game/core/config/game_config.h"

union SDL_Event;

// Set to 1 by the close callback; consumed by the frame loop.
extern std::atomic<uint32_t> g_QuitRequest;

// Installs the callbacks and the pump of the window system's events.
void InstallWindowCallbacks();
void OnWindowClose();
// Input devices follow the focus, and the application-active word says whether the game has it.
void OnAppActivate(bool active);
// One event of the window system: the quit event and window closes, focus changes, minimising.
void DispatchWindowEvent(const SDL_Event& event);

// Every engine update: Alt+F4 quits through the game flow. Task switching needs no help from the game
// here: the desktops always offer a window to switch to.
void FakeAltTab();

// Every engine update: the performance display's flags and graph resolution from [Video].
void UpdateDebugOverlay();
// Bits 0-1 the graph on, 2 white overlay, 3 full width, 4 margin.
uint32_t PerformanceDisplayFlags(const CGameConfig::SVideo& video);

// Full-screen keys: the desktop keeps its system keys and accessibility shortcuts from applications
// here, so a full-screen game has nothing to hook or switch off; both are no-ops.
void StartFullScreenKeys();
void StopFullScreenKeys();
