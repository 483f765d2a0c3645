#include "compat/sys/msgbox.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#ifdef ZORVA_HAVE_SDL2
#include <SDL2/SDL.h>
#endif

namespace compat {

namespace {

MessageBoxHandler g_handler = nullptr;

}  // namespace

bool HasDisplay() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::string_view(driver) == "dummy" || std::string_view(driver) == "offscreen"))
        return false;
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

void ShowMessageBox(const char* caption, const char* text, MessageIcon icon) {
    if (g_handler) {
        g_handler(caption, text, icon);
        return;
    }
    std::fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
#ifdef ZORVA_HAVE_SDL2
    if (HasDisplay()) {
        Uint32 flags = icon == MessageIcon::Stop      ? SDL_MESSAGEBOX_ERROR
                       : icon == MessageIcon::Warning ? SDL_MESSAGEBOX_WARNING
                                                      : SDL_MESSAGEBOX_INFORMATION;
        SDL_ShowSimpleMessageBox(flags, caption ? caption : "", text ? text : "", nullptr);
    }
#endif
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
    g_handler = handler;
}

}  // namespace compat
