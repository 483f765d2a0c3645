#include "game/core/frame/window_events.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>

#include "compat/sys/sdl_lock.h"
#include "engine/platform/oxsys.h"
#include "engine/render/core/library/gfx.h"
#include "game/core/bridges/libraries/input_bridge.h"
#include "game/core/bridges/render/render_bridge.h"
#include "game/core/config/game_config.h"
#include "game/core/frame/game_flow.h"
#include "game/core/startup/log_channels.h"
#include "game/core/startup/startup.h"

std::atomic<uint32_t> g_QuitRequest{0};

namespace {

// The last activation change the render thread reported, until the main thread applies it.
constexpr uint32_t kNoActivationChange = 2;
std::atomic<uint32_t> g_activationChange{kNoActivationChange};

// Render thread: the input devices and the application-active word belong to the main thread.
void OnActivationChanged(uint8_t active) {
    g_activationChange.store(active != 0 ? 1 : 0, std::memory_order_release);
}

void ApplyActivationChange() {
    uint32_t change = g_activationChange.exchange(kNoActivationChange, std::memory_order_acq_rel);
    if (change != kNoActivationChange && change != g_GameApp.applicationActive) OnAppActivate(change == 1);
}

void TakeLeftEvent(SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            OnWindowClose();
            break;
        case SDL_DROPFILE:
        case SDL_DROPTEXT:
            SDL_free(event.drop.file);  // the event hands its text over
            break;
        default:
            break;
    }
}

// Takes what the render thread left in the queue without pumping it: every event but the window events,
// which stay for the render thread.
void TakeLeftEvents() {
    constexpr Uint32 kRanges[][2] = {{SDL_FIRSTEVENT, SDL_WINDOWEVENT - 1},
                                     {SDL_WINDOWEVENT + 1, SDL_LASTEVENT}};
    SDL_Event events[16];
    for (const auto& range : kRanges) {
        int count;
        while ((count = SDL_PeepEvents(events, static_cast<int>(std::size(events)), SDL_GETEVENT, range[0],
                                       range[1])) > 0)
            for (int i = 0; i < count; ++i)
                TakeLeftEvent(events[i]);
    }
}

void PumpWindowEvents() {
    TakeLeftEvents();
    ApplyActivationChange();
}

}  // namespace

void InstallWindowCallbacks() {
    // The event queue lives as long as the process. SIGINT and SIGTERM do not pass through it: the
    // program's own handlers (InstallQuitSignals) set the quit request, and SDL leaves handled signals
    // alone.
    compat::ScopedLock sdl(compat::SdlStateLock());
    if (!SDL_WasInit(SDL_INIT_EVENTS) && SDL_InitSubSystem(SDL_INIT_EVENTS) != 0)
        g_GameLogChannel.Error("Window events unavailable: %s", SDL_GetError());
    if (oxGfxMainObject* window = g_GfxGenericLib) {
        window->onClose = &OnWindowClose;
        window->onActivationChanged = &OnActivationChanged;
    }
    SetMessagePump(&PumpWindowEvents);
}

void OnWindowClose() {
    g_QuitRequest.exchange(1);
}

void OnAppActivate(bool active) {
    g_GameLogChannel.Message("Application %s", active ? "activated" : "deactivated");
    if (active) {
        ResumeInputDevices();
        g_GameApp.applicationActive = 1;
    } else {
        SuspendInputDevices();
        g_GameApp.applicationActive = 0;
    }
}

void FakeAltTab() {
    if (!HasKeyboard()) return;
    if (ReadKeyboardChannel("LALT").down && ReadKeyboardChannel("F4").pressed) g_GameFlow.RequestQuit();
}

void TakeScreenshotOnKey() {
    if (!HasKeyboard() || !ReadKeyboardChannel("PRINT_SCRN").pressed) return;
    const bool shift = ReadKeyboardChannel("LSHIFT").down || ReadKeyboardChannel("RSHIFT").down;
    const CGameConfig::SScreenshot& settings = g_GameConfig.Screenshot;
    const bool hires = shift && settings.EnableHires;
    // The next free name in the game folder, so that a shot never replaces an earlier one.
    static uint32_t s_nextShot = 0;
    char name[32];
    for (;; ++s_nextShot) {
        std::snprintf(name, sizeof name, "Screenshot%04u", s_nextShot);
        std::error_code error;
        if (!std::filesystem::exists(std::string(name) + ".tga", error) || s_nextShot >= 9999) break;
    }
    ++s_nextShot;
    if (PostScreenshotMessage(".", name, hires ? 1 : 0, settings.HiresIncreaseSize,
                              settings.HiresSampleMinSpace, settings.HiresPixSamplingWidth))
        g_GameLogChannel.Message("Screenshot %s.tga requested", name);
}

uint32_t PerformanceDisplayFlags(const CGameConfig::SVideo& video) {
    uint32_t margin = video.ShowMargin ? 16 : 0;
    if (!video.ShowGraph) return margin;
    return 3 + margin + (video.GraphFullWidth ? 8 : 0) + (video.GraphWhiteOverlay ? 4 : 0);
}

void UpdateDebugOverlay() {
    const CGameConfig::SVideo& video = g_GameConfig.Video;
    SetPerformanceDisplayFlags(PerformanceDisplayFlags(video));
    if (video.ShowGraph) SetPerformanceGraphResolution(video.GraphResolution);
}

void StartFullScreenKeys() {}
void StopFullScreenKeys() {}
