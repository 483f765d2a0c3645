/*
 * Runs the game inside this process with a present hook installed, copies chosen frames out of the
 * hook and writes them as PNG files once the game has returned. The parsed options set up a
 * catcher before the hook is installed, because frames can arrive as soon as the game's entry
 * point runs. Each present then numbers the frame, copies its pixels, decides whether the next one
 * is rasterized and, at the wanted frame, raises the quit request. One mutex guards the catcher's
 * state, shared by the hook and the getters.
 */
#include "tools/snapshot/snapshot.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compat/gfx/gl/gl.h"
#include "engine/render/scene/scene.h"
#include "game/core/bridges/render/scene_frame_bridge.h"
#include "game/core/config/game_config.h"
#include "game/core/frame/window_events.h"
#include "game/core/startup/entry.h"
#include "tools/snapshot/png/png_writer.h"

namespace zorva::tools {

const char kSnapshotUsage[] =
    "usage: zorva-snapshot [--out=FILE] [--frame=N] [--also=A,B,...] [--draw-window=W] [game arguments...]\n"
    "  Runs the game in the current folder headless on the OpenGL backend and saves its Nth presented\n"
    "  frame (10 by default) as a PNG file (snapshot.png by default).\n"
    "  --also=A,B,...  saves frames A, B, ... (before N) as well, each beside the file as STEM-A.png\n"
    "  --draw-window=W  of a chapter's frames of play rasterizes only the W up to each saved one; the "
    "others\n"
    "                  make the same calls and draw nothing\n"
    "  --help, -h  prints this text and exits\n";

// Parsing stops at the first bad argument, leaving the options read before it in place. Help also
// returns at once, so arguments after it go unchecked. A repeated --out=, --frame= or
// --draw-window= overwrites the earlier value, while a repeated --also= appends.
bool ParseSnapshotOptions(int argc, char** argv, SnapshotOptions* options, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--out=", 0) == 0) {
            options->out = arg.substr(6);
            if (options->out.empty()) {
                *error = "--out= needs a file name";
                return false;
            }
        } else if (arg.rfind("--frame=", 0) == 0) {
            const std::string number = arg.substr(8);
            char* end = nullptr;
            const unsigned long n = std::strtoul(number.c_str(), &end, 10);
            // The end pointer catches trailing text such as "12x". The minus sign needs its own
            // test because strtoul accepts one and negates into the unsigned range. A number too
            // large for the type comes back as ULONG_MAX and fails the upper bound.
            if (number.empty() || *end != '\0' || number[0] == '-' || n == 0 || n > 100000) {
                *error = "--frame= needs a frame number from 1 to 100000, not \"" + number + "\"";
                return false;
            }
            options->frame = static_cast<uint32_t>(n);
        } else if (arg.rfind("--also=", 0) == 0) {
            std::string list = arg.substr(7);
            // The <= gives an empty last entry its own pass, so "3," is rejected. For "3,7" the
            // commas are taken at 1 and, clamped from npos, at 3; start then becomes 4, past the
            // size, and the loop ends.
            for (size_t start = 0; start <= list.size();) {
                const size_t comma = std::min(list.find(',', start), list.size());
                const std::string number = list.substr(start, comma - start);
                char* end = nullptr;
                const unsigned long n = std::strtoul(number.c_str(), &end, 10);
                if (number.empty() || *end != '\0' || number[0] == '-' || n == 0 || n > 100000) {
                    *error = "--also= needs frame numbers from 1 to 100000 separated by commas, not \"" +
                             list + "\"";
                    return false;
                }
                options->also.push_back(static_cast<uint32_t>(n));
                start = comma + 1;
            }
        } else if (arg.rfind("--draw-window=", 0) == 0) {
            const std::string number = arg.substr(14);
            char* end = nullptr;
            const unsigned long n = std::strtoul(number.c_str(), &end, 10);
            if (number.empty() || *end != '\0' || number[0] == '-' || n == 0 || n > 100000) {
                *error = "--draw-window= needs a frame count from 1 to 100000, not \"" + number + "\"";
                return false;
            }
            options->drawWindow = static_cast<uint32_t>(n);
        } else if (arg == "--help" || arg == "-h") {
            options->help = true;
            return true;
        } else if (arg.rfind("--", 0) == 0) {
            // The game's own arguments start with one dash or a slash: a double dash is a mistyped option.
            *error = "unknown option \"" + arg + "\"";
            return false;
        } else {
            options->gameArgs.push_back(arg);
        }
    }
    return true;
}

void FrameCatcher::OnPresent(const uint8_t* bgrx, uint32_t width, uint32_t height, uint32_t pitch,
                             void* user) {
    auto* self = static_cast<FrameCatcher*>(user);
    std::lock_guard lock(self->mutex_);
    ++self->frames_;
    // Later presents still raise the count, so Frames() can exceed the kept number, but they leave
    // the kept pixels alone.
    if (self->done_) return;  // the wanted frame is kept: the game quits
    // A game that starts in a chapter counts frames from its first frame of play (whatever the loading took
    // before; the scene counter says which handed frame this present shows); until then its frames are kept
    // only in case it ends sooner. A game that starts at the main menu counts every frame presented.
    uint32_t number = self->frames_;
    const uint32_t first = FirstPlayFrame();
    if (first) {
        const uint32_t shown = g_GfxSceneManager ? g_GfxSceneManager->RenderCounter() : 0;
        // This also keeps the unsigned subtraction below from wrapping. With first at 240, a shown
        // counter of 249 gives frame 10.
        if (shown < first) return;
        number = shown - first + 1;
    }
    // While this is false, the number is only a raw count of presents: the 10th one during loading
    // must not end a run that asked for frame 10.
    const bool counted = first != 0 || strcasecmp(g_GameConfig.Banks.StartChapter, "MainMenu") == 0;
    // An undrawn frame (no pixels) shows the last one drawn, which is already kept.
    if (bgrx != nullptr) {
        self->width_ = width;
        self->height_ = height;
        self->rgba_.resize(size_t{width} * height * 4);
        for (uint32_t y = 0; y < height; ++y) {
            // The pitch is the source's row step in bytes and may exceed width * 4; the copy is
            // packed without padding.
            const uint8_t* from = bgrx + size_t{pitch} * y;
            uint8_t* to = &self->rgba_[size_t{width} * 4 * y];
            for (uint32_t x = 0; x < width; ++x) {
                // Red and blue swap places, and the unused fourth byte is replaced by full
                // opacity.
                to[x * 4 + 0] = from[x * 4 + 2];
                to[x * 4 + 1] = from[x * 4 + 1];
                to[x * 4 + 2] = from[x * 4 + 0];
                to[x * 4 + 3] = 0xFF;
            }
        }
    }
    self->kept_ = number;
    // The same number can come up twice when the scene counter has not moved between presents; the
    // first copy stays, so each number yields one file.
    if (counted && std::find(self->also_.begin(), self->also_.end(), number) != self->also_.end() &&
        std::none_of(self->extras_.begin(), self->extras_.end(),
                     [number](const Extra& e) { return e.number == number; }))
        self->extras_.push_back({number, width, height, self->rgba_});
    if (counted && number == self->wanted_) {
        self->done_ = true;
        g_QuitRequest.store(1);
    }
    // Frames are numbered only in play: whatever comes before it is drawn.
    if (first != 0) compat::gfx::SetGlRasterizing(self->DrawnLocked(number + 1));
}

void FrameCatcher::DrawOnlyBeforeKept(uint32_t frames) {
    std::lock_guard lock(mutex_);
    drawWindow_ = frames;
}

bool FrameCatcher::Drawn(uint32_t number) const {
    std::lock_guard lock(mutex_);
    return DrawnLocked(number);
}

// The caller must hold mutex_. With a window of 3 and frame 10 wanted, frames 8, 9 and 10 are
// drawn; 7 is not, as 10 - 7 is not below 3. Testing number <= kept first stops the unsigned
// difference from wrapping for frames past the kept one.
bool FrameCatcher::DrawnLocked(uint32_t number) const {
    if (drawWindow_ == 0) return true;
    const auto near = [&](uint32_t kept) { return number <= kept && kept - number < drawWindow_; };
    return near(wanted_) || std::any_of(also_.begin(), also_.end(), near);
}

uint32_t FrameCatcher::Frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

uint32_t FrameCatcher::KeptFrame() const {
    std::lock_guard lock(mutex_);
    return kept_;
}

bool FrameCatcher::Kept(uint32_t* width, uint32_t* height, std::vector<uint8_t>* rgba) const {
    std::lock_guard lock(mutex_);
    // Numbering starts at 1, so 0 can mean that nothing was kept; the outputs are then left
    // untouched.
    if (kept_ == 0) return false;
    *width = width_;
    *height = height_;
    *rgba = rgba_;
    return true;
}

void FrameCatcher::AlsoKeep(const std::vector<uint32_t>& frames) {
    std::lock_guard lock(mutex_);
    also_ = frames;
}

// Returns a copy, pixels included, so the caller can walk it without holding the lock.
std::vector<FrameCatcher::Extra> FrameCatcher::Extras() const {
    std::lock_guard lock(mutex_);
    return extras_;
}

// The game's exit code is only reported when no frame arrived; it never becomes the result.
int RunSnapshot(const SnapshotOptions& options) {
    // Headless whatever the session has: the frames are drawn off screen on an EGL context, without sound.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    FrameCatcher catcher(options.frame);
    catcher.AlsoKeep(options.also);
    catcher.DrawOnlyBeforeKept(options.drawWindow);
    compat::gfx::SetGlPresentHook(&FrameCatcher::OnPresent, &catcher);
    std::vector<std::string> args = {"zorva", "-gfx=gl"};
    args.insert(args.end(), options.gameArgs.begin(), options.gameArgs.end());
    // These pointers lead into the strings of args, which must therefore stay unchanged until the
    // game returns.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    InstallQuitSignals();
    const int exitCode = ProgramEntry(static_cast<int>(args.size()), argv.data());
    // The hook holds a pointer to the local catcher, so it is removed before this function can
    // return.
    compat::gfx::SetGlPresentHook(nullptr, nullptr);
    // The last present may have turned drawing off for the frame after it, so the global switch is
    // put back.
    compat::gfx::SetGlRasterizing(true);
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
    if (!catcher.Kept(&width, &height, &rgba)) {
        std::fprintf(stderr, "zorva-snapshot: the game (exit code %d) presented no frame\n", exitCode);
        return 2;
    }
    // An early end is not a failure: the last kept frame is still written, and the result is 0 if
    // writing succeeds.
    if (catcher.KeptFrame() != options.frame)
        std::fprintf(stderr,
                     "zorva-snapshot: the game ended after %u frames: frame %u is written instead of %u\n",
                     catcher.Frames(), catcher.KeptFrame(), options.frame);
    std::string error;
    // "shots/a.png" gives "shots/a-5.png" for frame 5. The suffix match is case-sensitive, and a
    // name that is just ".png" is kept whole.
    const std::string stem =
        options.out.size() > 4 && options.out.compare(options.out.size() - 4, 4, ".png") == 0
            ? options.out.substr(0, options.out.size() - 4)
            : options.out;
    // The extra frames are written first, and one failed write ends the run before the main file
    // is written.
    for (const FrameCatcher::Extra& extra : catcher.Extras()) {
        const std::string path = stem + "-" + std::to_string(extra.number) + ".png";
        if (!WritePngFile(path, extra.rgba.data(), extra.width, extra.height, size_t{extra.width} * 4,
                          &error)) {
            std::fprintf(stderr, "zorva-snapshot: %s\n", error.c_str());
            return 2;
        }
    }
    if (!WritePngFile(options.out, rgba.data(), width, height, size_t{width} * 4, &error)) {
        std::fprintf(stderr, "zorva-snapshot: %s\n", error.c_str());
        return 2;
    }
    std::printf("zorva-snapshot: frame %u (%ux%u) written to %s; %u frames presented\n", catcher.KeptFrame(),
                width, height, options.out.c_str(), catcher.Frames());
    return 0;
}

}  // namespace zorva::tools
