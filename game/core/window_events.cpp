/*
 * Turns SDL events into state that is read elsewhere: the quit request, the window's focus, active
 * and minimised words, and the application-active word. InstallWindowCallbacks hands
 * PumpWindowEvents to the message pump, and each event it polls goes through DispatchWindowEvent
 * to OnWindowClose or OnWindowEvent. Two further functions act per update, one on Alt+F4 and one
 * on the performance display.
 */
#include "game/core/window_events.h"

#include <SDL2/SDL.h>

#include "engine/platform/oxsys.h"
#include "engine/render/core/gfx.h"
#include "game/core/engine_seams.h"
#include "game/core/game_flow.h"
#include "game/core/log_channels.h"
#include "game/core/startup.h"

std::atomic<uint32_t> g_QuitRequest{0};

namespace {

void PumpWindowEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event))
        DispatchWindowEvent(event);
}

void OnWindowEvent(uint8_t kind) {
    // Handled ahead of the main object's null test, so a close request counts even while there is
    // no main object.
    if (kind == SDL_WINDOWEVENT_CLOSE) {
        OnWindowClose();
        return;
    }
    oxGfxMainObject* window = g_GfxGenericLib;
    if (!window) return;
    switch (kind) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            window->focus = 1;
            // The exchange returns the old word, so OnAppActivate runs on a change only; a
            // repeated focus event does not resume the input devices twice.
            if (!window->active.exchange(1)) OnAppActivate(true);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            window->focus = 0;
            if (window->active.exchange(0)) OnAppActivate(false);
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            window->minimised = 1;
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            window->minimised = 0;
            break;
        default:
            break;
    }
}

}  // namespace

void InstallWindowCallbacks() {
    // The event queue lives as long as the process: it also carries the end requests of SIGINT and
    // SIGTERM.
    if (!SDL_WasInit(SDL_INIT_EVENTS) && SDL_InitSubSystem(SDL_INIT_EVENTS) != 0)
        g_GameLogChannel.Error("Window events unavailable: %s", SDL_GetError());
    SetMessagePump(&PumpWindowEvents);
}

void OnWindowClose() {
    g_QuitRequest.exchange(1);
}

void OnAppActivate(bool active) {
    if (active) {
        ResumeInputDevices();
        g_GameApp.applicationActive = 1;
    } else {
        SuspendInputDevices();
        g_GameApp.applicationActive = 0;
    }
}

void DispatchWindowEvent(const SDL_Event& event) {
    if (event.type == SDL_QUIT)
        OnWindowClose();
    else if (event.type == SDL_WINDOWEVENT)
        OnWindowEvent(event.window.event);
}

void FakeAltTab() {
    if (!HasKeyboard()) return;
    if (ReadKeyboardChannel("LALT").down && ReadKeyboardChannel("F4").pressed) g_GameFlow.RequestQuit();
}

uint32_t PerformanceDisplayFlags(const CGameConfig::SVideo& video) {
    uint32_t margin = video.ShowMargin ? 16 : 0;
    // Without the graph its style bits are dropped and the margin bit alone remains. Graph, margin
    // and full width together give 3 + 16 + 8 = 27.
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
