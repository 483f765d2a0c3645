// The game on a real X display (Xvfb): it opens its window, presents its frames on it, answers focus
// changes and a resize made from outside, as a window manager or the player would make them, shows what
// it draws headless, and quits cleanly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "support/game_run.h"
#include "support/outside_tools.h"
#include "support/png.h"

// Last: Xlib defines short macros (None, Status, Bool) that other headers must not see.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zorva::test {
namespace {

constexpr char kTitle[] = "Olvo Games";
// The frames are drawn at half the default screen size (the software rasteriser's time goes with the
// pixels, and what the window shows is compared pixel for pixel at any size); the resize makes the window
// larger than the frame, so that its new part shows nothing until a frame of the new size is presented.
constexpr uint32_t kFrameWidth = 640, kFrameHeight = 360;
constexpr uint32_t kResizedWidth = 800, kResizedHeight = 450;

std::string FindXvfb() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/Xvfb";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

// An X server of the test's own on a display number it picks itself (tests run side by side). Its root
// shows X's old stipple (-retro), so that a window that presented nothing does not look like a black frame.
class VirtualDisplay {
  public:
    explicit VirtualDisplay(const std::string& xvfb) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x900x24", "-nolisten",
                  "tcp", "-noreset", "-retro", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char c;
            if (read(fds[0], &c, 1) != 1) break;
            if (c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    const std::string& Name() const { return name_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

int IgnoreXError(Display*, XErrorEvent*) {
    return 0;  // a window that went away between two looks is looked for again
}

Window FindWindow(Display* display, const char* title) {
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name != nullptr) {
            if (std::string(name) == title) found = children[i];
            XFree(name);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

// The window's pixels as RGBA rows top first; empty while it is not viewable.
Image Screenshot(Display* display, Window window) {
    Image image;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return image;
    XImage* x = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                          static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (x == nullptr) return image;
    image.width = static_cast<uint32_t>(attributes.width);
    image.height = static_cast<uint32_t>(attributes.height);
    image.rgba.resize(size_t{image.width} * image.height * 4);
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t xx = 0; xx < image.width; ++xx) {
            const unsigned long p = XGetPixel(x, static_cast<int>(xx), static_cast<int>(y));
            uint8_t* q = &image.rgba[(size_t{y} * image.width + xx) * 4];
            q[0] = static_cast<uint8_t>((p & x->red_mask) >> 16);
            q[1] = static_cast<uint8_t>((p & x->green_mask) >> 8);
            q[2] = static_cast<uint8_t>(p & x->blue_mask);
            q[3] = 0xFF;
        }
    XDestroyImage(x);
    return image;
}

// Where the demo's sparks fly over the object, where the door swings right of it, where the grass sways
// left of it and where the hero plays its clip further right: they move each game frame, so a window's
// frame shows them where the headless frame 20 does only by chance. Everything else in the demo frame
// stands still.
bool InTheSpriteColumn(uint32_t x, uint32_t y) {
    const bool sparks = x >= 280 && x < 350 && y >= 105 && y < 195;
    const bool door = x >= 375 && x < 485 && y >= 125 && y < 255;
    const bool grass = x >= 50 && x < 273 && y >= 165 && y < 280;
    const bool hero = x >= 390 && x < 620 && y >= 55 && y < 265;
    return sparks || door || grass || hero;
}

// The first pixel where two pictures differ outside the sprites' column, or "" when they are the same.
std::string Difference(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height)
        return std::to_string(a.width) + "x" + std::to_string(a.height) + " against " +
               std::to_string(b.width) + "x" + std::to_string(b.height);
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x)
            if (!InTheSpriteColumn(x, y) && a.At(x, y) != b.At(x, y)) {
                char text[96];
                std::snprintf(text, sizeof text, "pixel (%u, %u) is %08X against %08X", x, y, a.At(x, y),
                              b.At(x, y));
                return text;
            }
    return {};
}

// The larger window shows the game's frames: the headless frame's colours of the background (its corner),
// the green light shaft and the HUD's flat draws (the name panel, the star, the map) are all in the shot.
// (Where they lie is not checked: the 3-D scene keeps the viewport it was made with, so after the mode
// change its picture does not yet scale to the new size.) The probes are on draws no light colours: by the
// resize the falling crate has cut the curtain, whose lights go out, so every lit surface near the start is
// darker than in the headless frame; and none is on what only the start camera shows (the laser beam seen
// close): on a loaded machine the start camera's six seconds may be over by the resize.
bool ShowsTheFrame(const Image& shot, const Image& headless) {
    const uint32_t probes[][2] = {{5, 5}, {120, 125}, {100, 50}, {378, 38}, {555, 60}};
    for (const auto& p : probes) {
        const uint32_t wanted = headless.At(p[0], p[1]);
        bool found = false;
        for (uint32_t y = 0; y < shot.height && !found; ++y)
            for (uint32_t x = 0; x < shot.width && !found; ++x)
                found = shot.At(x, y) == wanted;
        if (!found) return false;
    }
    return !shot.rgba.empty();
}

// The steps the test takes on the running game, one look per call of the run's signalWhen.
struct WindowScript {
    Display* display = nullptr;
    std::filesystem::path log;  // Zorva.log of the run
    Image headless;             // the same frame drawn without a display
    Window window = 0;
    int step = 0;
    std::chrono::steady_clock::time_point stepStart = std::chrono::steady_clock::now();
    // What was seen.
    bool windowFound = false;
    bool frameMatched = false;
    std::string lastDifference;
    bool focusLost = false;
    bool focusRegained = false;
    // The key script's control file: "typing" starts Print Screen, typed every few frames, "stop" ends it.
    std::filesystem::path keyControl;
    std::chrono::steady_clock::time_point typingSince{};
    bool typedWhileUnfocused = false;
    bool shotAfterFocus = false;
    bool resizedFrameShown = false;
    std::string failure;

    bool LogHas(const std::string& text) const {
        std::ifstream in(log, std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return all.find(text) != std::string::npos;
    }
    size_t LogCount(const std::string& text) const {
        std::ifstream in(log, std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }
    void Control(const char* word) const {
        std::ofstream out(keyControl, std::ios::binary | std::ios::app);
        out << word << "\n";
    }
    void Next() {
        ++step;
        stepStart = std::chrono::steady_clock::now();
    }
    bool Fail(const std::string& why) {
        failure = why;
        return true;  // ends the run
    }

    // True once the run is to be ended (SIGTERM).
    bool Look() {
        const auto waited = std::chrono::steady_clock::now() - stepStart;
        // A sanitized game on a loaded machine may take a frame a second while its banks load; the first
        // matching frame waits for the chapter to load, which beside other builds takes far longer than on a
        // quiet machine (only a game that never shows the frame should fail here).
        const double limit = (SanitizedBuild() || step == 1) ? 60.0 : 20.0;
        const bool late = waited > std::chrono::duration<double>(limit * GameRunTimeScale());
        switch (step) {
            case 0:  // the window opens
                window = FindWindow(display, kTitle);
                if (window != 0 && !Screenshot(display, window).rgba.empty()) {
                    windowFound = true;
                    Next();
                }
                return late ? Fail("no viewable window titled \"Olvo Games\"") : false;
            case 1: {  // the frames it presents are the headless frames
                const Image shot = Screenshot(display, window);
                lastDifference = Difference(shot, headless);
                if (lastDifference.empty()) {
                    frameMatched = true;
                    // Focus goes elsewhere (to no window), as when the player switches away.
                    XSetInputFocus(display, window, RevertToNone, CurrentTime);
                    XSync(display, False);
                    XSetInputFocus(display, None, RevertToNone, CurrentTime);
                    XSync(display, False);
                    Next();
                }
                return late ? Fail("the window never showed the headless frame: " + lastDifference) : false;
            }
            case 2:  // the game lets its input go: Print Screen typed meanwhile takes no shot
                if (!focusLost && LogHas("Application deactivated")) {
                    focusLost = true;
                    typingSince = std::chrono::steady_clock::now();
                    Control("typing");
                }
                if (LogHas("Screenshot Screenshot"))
                    return Fail("a key typed while the game had no focus was acted on");
                if (focusLost && std::chrono::steady_clock::now() - typingSince > std::chrono::seconds(3)) {
                    typedWhileUnfocused = true;
                    XSetInputFocus(display, window, RevertToNone, CurrentTime);
                    XSync(display, False);
                    Next();
                }
                return late ? Fail("the game did not answer the loss of focus") : false;
            case 3:
                if (LogCount("Application activated") >= 1) {
                    focusRegained = true;
                    // Larger, so that the new part of the window shows nothing until a frame is presented.
                    XResizeWindow(display, window, kResizedWidth, kResizedHeight);
                    XSync(display, False);
                    Next();
                }
                return late ? Fail("the game did not answer the focus coming back") : false;
            case 4: {  // the frame over the whole resized window
                const Image shot = Screenshot(display, window);
                if (shot.width == kResizedWidth && shot.height == kResizedHeight &&
                    ShowsTheFrame(shot, headless))
                    resizedFrameShown = true;
                // With the focus back, the same key takes its shot.
                if (!shotAfterFocus && LogHas("Screenshot Screenshot0000.tga requested")) {
                    shotAfterFocus = true;
                    Control("stop");
                }
                if (resizedFrameShown && shotAfterFocus) return true;
                return late ? Fail(resizedFrameShown ? "Print Screen took no shot once the focus was back"
                                                     : "the resized window does not show the frame")
                            : false;
            }
            default:
                return true;
        }
    }
};

// Under Xvfb the game draws on its own OpenGL window: the window shows, pixel for pixel, the frame the game
// draws headless (taken by zorva-snapshot at the same point of the same play); losing the focus suspends
// the game's input and getting it back resumes it; a larger window changes the display mode, so the device
// is reset to a back buffer of the new size and the frame fills the window; SIGTERM ends it cleanly.
TEST(GameRunWindow, OpensPresentsAnswersFocusAndResizeAndQuits) {
    const std::string xvfb = FindXvfb();
    ZORVA_REQUIRE_OUTSIDE(!xvfb.empty(), "the X server Xvfb (no X display to test on)", "xvfb");
    VirtualDisplay server(xvfb);
    ASSERT_FALSE(server.Name().empty()) << "Xvfb did not start";
    std::unique_ptr<Display, int (*)(Display*)> connection(XOpenDisplay(server.Name().c_str()),
                                                           &XCloseDisplay);
    Display* display = connection.get();
    ASSERT_NE(display, nullptr) << "cannot open " << server.Name();
    XSetErrorHandler(&IgnoreXError);

    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Video", "ResolutionWidth", std::to_string(kFrameWidth));
    folder.SetIni("Video", "ResolutionHeight", std::to_string(kFrameHeight));
    // The chapter's start camera gives way to a wider one after six seconds of game time, so the headless
    // frame is on screen only in those seconds. Uncapped, the software rasteriser takes every processor
    // and the X server and this test's screenshots fall behind; capped at 10 frames per second they keep
    // up.
    folder.SetIni("Video", "MaxFPS", "10");
    // The eye adaptation follows the frames' pace, which differs between the headless run and the window:
    // both draw the lighting's own colours.
    WithoutToneMapping(folder);

    // The frame drawn headless.
    RunOptions snapshot;
    snapshot.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    snapshot.args = {"--out=" + (folder / "headless.png").string(), "--frame=20"};
    // The software rasteriser draws these frames: on a starved processor, beside the other
    // starved runs, the run takes minutes; the limit only has to tell a hang.
    snapshot.timeout = std::chrono::seconds(SanitizedBuild() ? 240 : 180);
    const GameRun headlessRun = folder.Run(snapshot);
    ASSERT_EQ(headlessRun.exitCode, 0) << headlessRun.Describe();
    WindowScript script;
    std::string error;
    ASSERT_TRUE(ReadPng((folder / "headless.png").string(), &script.headless, &error)) << error;
    ASSERT_EQ(script.headless.width, kFrameWidth);
    ASSERT_EQ(script.headless.height, kFrameHeight);

    script.display = display;
    script.log = folder / "Zorva.log";
    script.keyControl = folder / "keys.txt";
    RunOptions options;
    options.keys = "PrintScreen";
    options.keysAfter = "typing";
    options.keysUntil = "stop";
    // Xlib and D-Bus, below SDL's X11 driver, leave blocks behind that the leak check cannot tell from the
    // game's own; the headless runs keep the game under it.
    options.env = {{"SDL_VIDEODRIVER", "x11"},
                   {"DISPLAY", server.Name()},
                   {"LSAN_OPTIONS", "detect_leaks=0"},
                   {"ZORVA_KEYS_LOG", script.keyControl.string()}};
    options.signal = SIGTERM;
    options.signalWhen = [&] { return script.Look(); };
    options.timeout = std::chrono::seconds(SanitizedBuild() ? 240 : 180);
    const GameRun run = folder.Run(options);
    connection.reset();

    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(script.failure, "") << run.Describe();
    EXPECT_TRUE(script.windowFound);
    EXPECT_TRUE(script.frameMatched) << script.lastDifference;
    EXPECT_TRUE(script.focusLost);
    EXPECT_TRUE(script.focusRegained);
    EXPECT_TRUE(script.typedWhileUnfocused);
    EXPECT_TRUE(script.shotAfterFocus);
    EXPECT_TRUE(script.resizedFrameShown);
    EXPECT_TRUE(run.RenderLogHas("gl: first frame presented on the window, 640x360")) << run.Describe();
    // The resize changes the display mode: the device is reset to a back buffer of the window's new size.
    EXPECT_TRUE(run.RenderLogHas("gl: the window shows 800x450 frames at 800x450")) << run.Describe();
    EXPECT_TRUE(run.RenderLogHas("focus regained, reset resources")) << run.Describe();
    // The 3-D scene's deferred pipeline lights a G-buffer of the new size.
    EXPECT_TRUE(run.RenderLogHas("oxGfxGenericPipelineDeferred - G-buffer and position maps of 800x450"))
        << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder(
        {"Application deactivated", "Application activated", "Screenshot Screenshot0000.tga requested"}))
        << run.Describe();
    for (const std::string& line : run.renderLog)
        EXPECT_EQ(line.find("WARNING : gl:"), std::string::npos) << line;
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.RenderLogHas("-> Calling Term")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
