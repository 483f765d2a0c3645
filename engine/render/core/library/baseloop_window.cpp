// The render window over SDL: created, pumped and destroyed on the render thread.
#include <SDL2/SDL.h>

#include <vector>

#include "compat/gfx/gl/gl.h"
#include "compat/sys/sdl_lock.h"
#include "engine/render/core/device/sdlvideo.h"
#include "engine/render/core/library/baseloop.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/library/initparams.h"

namespace {

constexpr char kWindowTitle[] = "Olvo Games";
constexpr int32_t kNoPosition = -65536;  // a window position at or below it is not set

}  // namespace

uint32_t oxGfxBaseLoop::CreateAppWindow() {
    oxGfxGenericLib& lib = *g_GfxGenericLib;
    lib.window = givenWindow;
    lib.instance = givenInstance;
    if (!fullScreen && givenWindow) return 0;
    const oxGfxDisplayMode* mode = chosenAdapter ? chosenAdapter->GetMode(chosenMode) : nullptr;
    if (!mode || !lib.VideoStarted()) {
        oxGfxLogPrintf(kGfxLogError, "oxGfxBaseLoop::CreateAppWindow() - Failed to create the window: %s",
                       mode ? "no video" : "no display mode");
        return 1;
    }
    // Centred on the adapter's monitor.
    const compat::gfx::Rect& monitor = chosenAdapter->Monitor();
    const int32_t x = (monitor.left + monitor.right) / 2 - static_cast<int32_t>(mode->backBufferWidth / 2);
    const int32_t y = (monitor.top + monitor.bottom) / 2 - static_cast<int32_t>(mode->backBufferHeight / 2);
    const Uint32 style = fullScreen ? SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP : SDL_WINDOW_RESIZABLE;
    const oxGfxInitParams* config = GetGfxConfig();
    compat::ScopedLock sdl(compat::SdlStateLock());
    // A backend that draws on the window sets its context attributes before the window exists and asks for
    // an OpenGL window; a video driver without OpenGL (SDL's dummy one) gets a plain window, and the backend
    // then draws off screen.
    const bool drawing = config && oxGfxBackendDraws(config->deviceBackend);
    const Uint32 glFlags = drawing ? compat::gfx::PrepareGlWindow() : 0;
    SDL_Window* window =
        SDL_CreateWindow(kWindowTitle, x, y, static_cast<int>(mode->backBufferWidth),
                         static_cast<int>(mode->backBufferHeight), style | glFlags | SDL_WINDOW_HIDDEN);
    if (!window && glFlags != 0) {
        oxGfxLogPrintf(
            kGfxLogInfo,
            "oxGfxBaseLoop::CreateAppWindow() - No OpenGL window (%s): the frames are drawn off screen",
            SDL_GetError());
        window = SDL_CreateWindow(kWindowTitle, x, y, static_cast<int>(mode->backBufferWidth),
                                  static_cast<int>(mode->backBufferHeight), style | SDL_WINDOW_HIDDEN);
    }
    if (!window) {
        oxGfxLogPrintf(kGfxLogError, "oxGfxBaseLoop::CreateAppWindow() - Failed to create the window: %s",
                       SDL_GetError());
        return 1;
    }
    SDL_ShowWindow(window);
    SDL_RaiseWindow(window);
    const oxGfxInitParams* settings = GetGfxConfig();
    if (!fullScreen && settings && settings->windowPosX > kNoPosition && settings->windowPosY > kNoPosition)
        SDL_SetWindowPosition(window, settings->windowPosX, settings->windowPosY);
    SDL_ShowCursor(SDL_DISABLE);
    ownWindow_ = window;
    lib.window = window;
    return 0;
}

void oxGfxBaseLoop::DestroyAppWindow() {
    if (!ownWindow_) return;
    oxGfxGenericLib& lib = *g_GfxGenericLib;
    if (lib.window == ownWindow_) lib.window = nullptr;
    compat::ScopedLock sdl(compat::SdlStateLock());
    SDL_DestroyWindow(static_cast<SDL_Window*>(ownWindow_));
    ownWindow_ = nullptr;
}

bool oxGfxBaseLoop::PumpMessages() {
    oxGfxGenericLib& lib = *g_GfxGenericLib;
    if (lib.VideoStarted()) {
        {
            // The main thread may be starting or stopping a subsystem that the pump reads.
            compat::ScopedLock sdl(compat::SdlStateLock());
            SDL_PumpEvents();
        }
        // A quit stays queued for the main thread, which ends the game on it.
        if (SDL_HasEvent(SDL_QUIT)) return true;
        const Uint32 ours = lib.window ? SDL_GetWindowID(static_cast<SDL_Window*>(lib.window)) : 0;
        // Only the window's own events are taken: input and other windows' events stay for their readers.
        std::vector<SDL_Event> others;
        SDL_Event events[16];
        int count;
        do {
            count = SDL_PeepEvents(events, 16, SDL_GETEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
            for (int i = 0; i < count; ++i) {
                if (events[i].window.windowID != ours || ours == 0)
                    others.push_back(events[i]);
                else if (!lib.messagePumpHook || !lib.messagePumpHook(events[i]))
                    HandleWindowEvent(events[i]);
            }
        } while (count == 16);
        for (SDL_Event& other : others)
            SDL_PushEvent(&other);
    }
    return stopFlag_.load(std::memory_order_acquire) != 0;
}

void oxGfxBaseLoop::HandleWindowEvent(const SDL_Event& event) {
    oxGfxGenericLib& lib = *g_GfxGenericLib;
    if (lib.windowProcHook && lib.windowProcHook(event)) return;
    switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            if (lib.onClose) lib.onClose();
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            lib.SetWindowFlag(lib.minimised, 1, lib.onMinimisedChanged);
            lib.SetWindowFlag(lib.maximised, 0, lib.onMaximisedChanged);
            break;
        case SDL_WINDOWEVENT_MAXIMIZED:
            lib.SetWindowFlag(lib.minimised, 0, lib.onMinimisedChanged);
            lib.SetWindowFlag(lib.maximised, 1, lib.onMaximisedChanged);
            if (lib.onSizeChanged) lib.onSizeChanged();
            break;
        case SDL_WINDOWEVENT_RESTORED: {
            // Restoring leaves the one state the window was in, maximised first.
            std::atomic<uint8_t>& flag = lib.maximised.load() ? lib.maximised : lib.minimised;
            if (!flag.load()) break;
            lib.SetWindowFlag(flag, 0,
                              &flag == &lib.maximised ? lib.onMaximisedChanged : lib.onMinimisedChanged);
            if (lib.onSizeChanged) lib.onSizeChanged();
            break;
        }
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (!resizeLock && event.window.data1 > 0 && event.window.data2 > 0)
                CheckClientSize(static_cast<uint32_t>(event.window.data1),
                                static_cast<uint32_t>(event.window.data2));
            break;
        case SDL_WINDOWEVENT_RESIZED:  // the end of a resize by the player
            if (lib.onSizeChanged) lib.onSizeChanged();
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            windowActive = 1;
            lib.SetWindowFlag(lib.active, 1, lib.onActivationChanged);
            lib.SetWindowFlag(lib.focus, 1, lib.onFocusChanged);
            SDL_ShowCursor(SDL_DISABLE);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            windowActive = 0;
            lib.SetWindowFlag(lib.active, 0, lib.onActivationChanged);
            lib.SetWindowFlag(lib.focus, 0, lib.onFocusChanged);
            SDL_ShowCursor(SDL_ENABLE);
            break;
    }
}

void oxGfxBaseLoop::CheckClientSize(uint32_t newWidth, uint32_t newHeight) {
    if (fullScreen || (newWidth == width && newHeight == height)) return;
    Resize(newWidth, newHeight);
    width = newWidth;
    height = newHeight;
}
