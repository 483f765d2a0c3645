/*
 * Connects the library to SDL video and to the graphics backends. StartVideo and StopVideo hold
 * the library's single count on SDL's video subsystem, and oxGfxReadDisplays turns SDL's displays
 * into adapter records. oxGfxCreateSystem registers the backends, creates the chosen system and
 * gives it those records, so video has to be started first for the real displays to appear.
 */
#include "engine/render/core/device/sdlvideo.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <string_view>
#include <utility>

#include "compat/gfx/gl/gl.h"
#include "compat/gfx/trace.h"
#include "compat/sys/msgbox.h"
#include "compat/sys/sdl_lock.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"

using namespace compat::gfx;

namespace {

// Accepts 16-bit modes as R5G6B5 and those of 24 bits or more as X8R8G8B8. Other depths, such as
// 15, and empty sizes return false and leave the output untouched.
bool ToMode(const SDL_DisplayMode& from, DisplayMode& to) {
    const int bits = SDL_BITSPERPIXEL(from.format);
    if (from.w <= 0 || from.h <= 0 || (bits < 24 && bits != 16)) return false;
    to = {static_cast<uint32_t>(from.w), static_cast<uint32_t>(from.h),
          static_cast<uint32_t>(from.refresh_rate), bits == 16 ? Format::R5G6B5 : Format::X8R8G8B8};
    return true;
}

}  // namespace

bool oxGfxGenericLib::StartVideo() {
    // SDL counts each start of a subsystem, so repeated calls stop here and the one
    // SDL_QuitSubSystem in StopVideo balances them.
    if (videoStarted_) return true;
    compat::ScopedLock sdl(compat::SdlStateLock());
    // Without a screen the window opens off-screen rather than wherever SDL's search would end; a driver
    // named in SDL_VIDEODRIVER still wins.
    if (!compat::HasDisplay()) SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_DEFAULT);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        oxGfxLogPrintf(kGfxLogWarning, "oxGfxGenericLib::StartVideo() - No video: %s", SDL_GetError());
        return false;
    }
    videoStarted_ = true;
    return true;
}

void oxGfxGenericLib::StopVideo() {
    if (!videoStarted_) return;
    compat::ScopedLock sdl(compat::SdlStateLock());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    videoStarted_ = false;
}

bool oxGfxGenericLib::FocusWindow() {
    if (!videoStarted_ || !window) return false;
    if (SDL_SetWindowInputFocus(static_cast<SDL_Window*>(window)) == 0) return true;
    oxGfxLogPrintf(kGfxLogWarning,
                   "oxGfxGenericLib::FocusWindow() - The window cannot take the keyboard focus: %s",
                   SDL_GetError());
    return false;
}

std::vector<AdapterConfig> oxGfxReadDisplays() {
    std::vector<AdapterConfig> adapters;
    const char* driver = SDL_GetCurrentVideoDriver();
    // The driver name is null until SDL video is started. In that case, and for the two drivers
    // without a real screen, the list stays empty.
    if (!driver || std::string_view(driver) == "dummy" || std::string_view(driver) == "offscreen")
        return adapters;
    const int displays = SDL_GetNumVideoDisplays();
    for (int d = 0; d < displays; ++d) {
        SDL_Rect bounds;
        SDL_DisplayMode desktop;
        AdapterConfig adapter{};
        // A skipped display leaves no gap: if display 1 of 0, 1 and 2 fails, adapter 1 describes
        // SDL's display 2.
        if (SDL_GetDisplayBounds(d, &bounds) != 0 || SDL_GetDesktopDisplayMode(d, &desktop) != 0 ||
            !ToMode(desktop, adapter.desktop))
            continue;
        std::snprintf(adapter.identifier.driver, sizeof adapter.identifier.driver, "%s", driver);
        const char* name = SDL_GetDisplayName(d);
        std::snprintf(adapter.identifier.description, sizeof adapter.identifier.description, "%s",
                      name ? name : "");
        // SDL gives a position and a size, the record wants edges: a 1920 x 1080 screen at (1920,
        // 0) becomes 1920, 0, 3840, 1080.
        adapter.monitor = {bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
        const int count = SDL_GetNumDisplayModes(d);
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode found;
            DisplayMode mode;
            if (SDL_GetDisplayMode(d, i, &found) == 0 && ToMode(found, mode)) adapter.modes.push_back(mode);
        }
        // Every adapter returned has at least one mode, even when SDL lists none that ToMode
        // accepts.
        if (adapter.modes.empty()) adapter.modes.push_back(adapter.desktop);
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

void oxGfxRegisterBackends() {
    // The OpenGL backend's own reports (calls it cannot honour, shaders it cannot compile) join the render
    // log.
    compat::gfx::SetGlLogSink([](bool warning, const char* line) {
        // The line is passed as an argument, not as the format, so a percent sign in it prints as
        // it is.
        oxGfxLogPrintf(warning ? kGfxLogWarning : kGfxLogInfo, "%s", line);
    });
    compat::gfx::RegisterGlBackend();
    // So do the device's refusals of calls that break its rules (a draw outside a scene).
    compat::gfx::SetRecordingLogSink([](const char* line) { oxGfxLogPrintf(kGfxLogError, "%s", line); });
}

bool oxGfxBackendDraws(const char* backend) {
    if (backend == nullptr) return false;
    // One leading trace prefix is removed, so "gl" counts as drawing with or without it; the rest
    // must match exactly.
    std::string_view name(backend);
    if (name.starts_with(compat::gfx::kTracePrefix))
        name.remove_prefix(std::string_view(compat::gfx::kTracePrefix).size());
    return name == "gl";
}

ISystem* oxGfxCreateSystem(const char* backend) {
    oxGfxRegisterBackends();
    ISystem* system = nullptr;
    if (Failed(CreateSystem(backend, &system))) return nullptr;
    if (RecordingSystem* recording = AsRecording(compat::gfx::TracedSystem(system))) {
        std::vector<AdapterConfig> displays = oxGfxReadDisplays();
        // With no displays read, the system keeps the adapters it already has.
        if (!displays.empty()) recording->SetAdapters(std::move(displays));
    }
    return system;
}
