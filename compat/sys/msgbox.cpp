/*
 * Presents messages and three-way questions through a replaceable handler, or else on stderr and,
 * in builds with SDL2 and a display, in a modal box. An installed handler takes over completely:
 * nothing reaches stderr or SDL. The two kinds of box have separate handlers, so replacing one
 * leaves the other at its default.
 */
#include "compat/sys/msgbox.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#ifdef ZORVA_HAVE_SDL2
#include <SDL2/SDL.h>
#endif

namespace compat {

namespace {

// Plain pointers without a lock: install handlers before other threads can show a box.
MessageBoxHandler g_handler = nullptr;
ChoiceBoxHandler g_choiceHandler = nullptr;

}  // namespace

bool HasDisplay() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    // Checked first, so that a dummy or offscreen run opens no box even when DISPLAY is set.
    if (driver && (std::string_view(driver) == "dummy" || std::string_view(driver) == "offscreen"))
        return false;
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

void ShowMessageBox(const char* caption, const char* text, MessageIcon icon) {
    if (g_handler) {
        g_handler(caption, text, icon);
        return;
    }
    // Null caption or text becomes an empty string here, but a handler receives the null itself.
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

MessageBoxChoice ShowAbortRetryIgnoreBox(const char* caption, const char* text, MessageIcon icon) {
    if (g_choiceHandler) return g_choiceHandler(caption, text, icon);
    std::fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
#ifdef ZORVA_HAVE_SDL2
    if (HasDisplay()) {
        const SDL_MessageBoxButtonData buttons[] = {
            {0, 1, "Abort"},
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 2, "Retry"},
            {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 3, "Ignore"},
        };
        SDL_MessageBoxData data{};
        data.flags = icon == MessageIcon::Stop      ? SDL_MESSAGEBOX_ERROR
                     : icon == MessageIcon::Warning ? SDL_MESSAGEBOX_WARNING
                                                    : SDL_MESSAGEBOX_INFORMATION;
        data.title = caption ? caption : "";
        data.message = text ? text : "";
        data.numbuttons = 3;
        data.buttons = buttons;
        // Starts at 0, which is no button's id.
        int pressed = 0;
        // A failed call, or an id other than 1 to 3, falls out of the switch and ends as None.
        if (SDL_ShowMessageBox(&data, &pressed) == 0) {
            switch (pressed) {
                case 1:
                    return MessageBoxChoice::Abort;
                case 2:
                    return MessageBoxChoice::Retry;
                case 3:
                    return MessageBoxChoice::Ignore;
            }
        }
    }
#endif
    return MessageBoxChoice::None;
}

void SetChoiceBoxHandler(ChoiceBoxHandler handler) {
    g_choiceHandler = handler;
}

}  // namespace compat
