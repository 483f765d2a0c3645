// The render window of these tests opens without a screen: SDL's offscreen driver, unless the run names
// a driver or has a display of its own.
#include <cstdlib>

namespace {

const bool g_headless = [] {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
    return true;
}();

}  // namespace
