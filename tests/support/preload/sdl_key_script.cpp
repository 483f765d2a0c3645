// Types keys into a running game for the game-run tests: preloaded into the program, it pushes key events
// into SDL's event queue, as a keyboard's events would arrive, one step of a script per frame of the game.
//
// The game's main thread takes the events it is left once per frame, starting with a take of the first
// range of event types; the library wraps SDL_PeepEvents and counts such a take as a new frame, so the
// script advances with the game's frames and never with the clock. A step's chord is pressed in its first
// frame (every key, in order) and released in the next (in reverse order); a step written "CHORD*N" stays
// pressed for N frames and is released in the frame after them.
//
// A step "PadAXIS=VALUE" (AXIS one of LX, LY, RX, RY; VALUE from -32768 to 32767, SDL's sign: up is
// negative) moves a stick of a virtual game controller, attached when the script has such a step, to the
// value in its first frame and back to the centre in the frame after it ("PadLY=-32767*40": the left stick
// pushed forward for 40 frames). Two such moves joined by '+' move both sticks in the same frames
// ("PadLX=32767+PadRX=-32767*60": the left stick right and the right stick left, together, for 60 frames).
//
// A step "HELD>TAP*N" holds the chord HELD for N frames (at least 3) and taps the chord TAP halfway
// through while HELD is still down (down in frame N / 2 of the step, up in the next): "`>Down*30" holds
// the favourites key and presses Down in its 15th frame; TAP may be a mouse button ("`>MouseLeft*30").
//
// A step "MouseLeft", "MouseRight" or "MouseMiddle" (with "*N" as for keys) presses that mouse button, as
// the mouse's own button events would. "MouseRight+MouseLeft*N" holds the first button for the step and
// clicks the second in its last frames while the first is still down (down two frames before the first's
// release, up in the next).
//
//   ZORVA_KEYS        the script: steps separated by spaces, each a chord of SDL key names joined by '+',
//                     a space inside a name written as '_' ("Keypad_1 Up Left_Alt+F4"), or a new size of
//                     the game's window, "@WIDTHxHEIGHT", which its window events report as a player's
//                     resize would (in the step's first frame), or "?TEXT", which holds the script until
//                     the log holds TEXT (a space inside it written as '_')
//   ZORVA_KEYS_AFTER  the script starts once the game's log holds this text (at once when unset)
//   ZORVA_KEYS_UNTIL  the script is typed again until the log holds this text (once when unset)
//   ZORVA_KEYS_LOG    the log file read for both (default "Zorva.log" in the working folder)
//
// It also tells what audio device SDL really opened, which the game's own log cannot: with
//   ZORVA_AUDIO_SPEC  a file to which each opening of an audio device appends one line,
//                     "freq F channels C format X samples S" (what SDL actually obtained)
#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using PeepEvents = int (*)(SDL_Event*, int, SDL_eventaction, Uint32, Uint32);

constexpr int kMaxRounds = 100;
constexpr int kRestFrames = 10;  // between two rounds of the script

struct Size {
    int width = 0, height = 0;  // 0: the step is a chord of keys
};

struct Stick {
    int axis = -1;  // -1: the step moves no stick
    Sint16 value = 0;
    int axis2 = -1;  // a second stick moved with the first ("PadLX=...+PadRX=...")
    Sint16 value2 = 0;
};

struct Script {
    std::vector<std::vector<SDL_Scancode>> steps;
    std::vector<Size> sizes;         // one per step
    std::vector<long> holds;         // frames each step stays pressed
    std::vector<std::string> waits;  // per step: the log text a "?TEXT" step waits for, else empty
    std::vector<Stick> sticks;       // per step
    std::vector<int> buttons;        // per step: the mouse button it presses, else 0
    std::vector<int> clicks;         // per step: the mouse button clicked at the end of the held one, else 0
    std::map<size_t, std::vector<SDL_Scancode>>
        taps;                          // by step: the keys tapped while the held ones are down
    std::map<size_t, int> tapButtons;  // by step: the mouse button tapped so, else none
    SDL_Joystick* pad = nullptr;       // the virtual game controller, once attached
    bool wantsPad = false;             // a step moves a stick
    std::string after, until, log = "Zorva.log";
    bool started = false;
    bool done = false;
    long frame = 0;  // frames since the start of the current round
    int rounds = 0;
};

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

Stick ParseOneStick(const std::string& step);

// "PadLY=-32767": the axis and its value, or two such joined by '+'; no axis when the step is none.
Stick ParseStick(const std::string& step) {
    const size_t plus = step.find("+Pad");
    if (step.compare(0, 3, "Pad") != 0 || plus == std::string::npos) return ParseOneStick(step);
    Stick first = ParseOneStick(step.substr(0, plus));
    const Stick second = ParseOneStick(step.substr(plus + 1));
    if (first.axis < 0 || second.axis < 0) return Stick();
    first.axis2 = second.axis;
    first.value2 = second.value;
    return first;
}

Stick ParseOneStick(const std::string& step) {
    static const struct {
        const char* name;
        int axis;
    } kAxes[] = {{"PadLX=", SDL_CONTROLLER_AXIS_LEFTX},
                 {"PadLY=", SDL_CONTROLLER_AXIS_LEFTY},
                 {"PadRX=", SDL_CONTROLLER_AXIS_RIGHTX},
                 {"PadRY=", SDL_CONTROLLER_AXIS_RIGHTY}};
    Stick stick;
    for (const auto& a : kAxes) {
        const size_t length = std::strlen(a.name);
        if (step.compare(0, length, a.name) != 0) continue;
        char* end = nullptr;
        const long value = std::strtol(step.c_str() + length, &end, 10);
        if (end == step.c_str() + length || *end != '\0' || value < -32768 || value > 32767) {
            std::fprintf(stderr, "key script: bad stick step \"%s\"\n", step.c_str());
            return stick;
        }
        stick.axis = a.axis;
        stick.value = Sint16(value);
    }
    return stick;
}

Script Load() {
    Script script;
    std::istringstream words(Env("ZORVA_KEYS"));
    for (std::string step; words >> step;) {
        std::vector<SDL_Scancode> chord;
        Size size;
        if (step[0] == '@' && std::sscanf(step.c_str(), "@%dx%d", &size.width, &size.height) == 2 &&
            size.width > 0 && size.height > 0) {
            script.steps.push_back(chord);
            script.sizes.push_back(size);
            script.holds.push_back(1);
            script.waits.emplace_back();
            script.sticks.emplace_back();
            script.buttons.push_back(0);
            script.clicks.push_back(0);
            continue;
        }
        if (step[0] == '?' && step.size() > 1) {
            std::string text = step.substr(1);
            for (char& c : text)
                if (c == '_') c = ' ';
            script.steps.push_back(chord);
            script.sizes.push_back(size);
            script.holds.push_back(0);  // one frame, once the text is there
            script.waits.push_back(text);
            script.sticks.emplace_back();
            script.buttons.push_back(0);
            script.clicks.push_back(0);
            continue;
        }
        long hold = 1;
        const size_t star = step.rfind('*');
        if (star != std::string::npos && star + 1 < step.size()) {
            hold = std::strtol(step.c_str() + star + 1, nullptr, 10);
            if (hold < 1 || hold > 1000) hold = 1;
            step.resize(star);
        }
        Stick stick = ParseStick(step);
        if (stick.axis >= 0) {
            script.steps.push_back(chord);
            script.sizes.push_back(size);
            script.holds.push_back(hold);
            script.waits.emplace_back();
            script.sticks.push_back(stick);
            script.buttons.push_back(0);
            script.clicks.push_back(0);
            script.wantsPad = true;
            continue;
        }
        const auto buttonOf = [](const std::string& name) {
            return name == "MouseLeft"     ? SDL_BUTTON_LEFT
                   : name == "MouseRight"  ? SDL_BUTTON_RIGHT
                   : name == "MouseMiddle" ? SDL_BUTTON_MIDDLE
                                           : 0;
        };
        const size_t plus = step.find('+');
        int button = buttonOf(step.substr(0, plus));
        const int click = plus != std::string::npos ? buttonOf(step.substr(plus + 1)) : 0;
        if (plus != std::string::npos && click == 0) button = 0;
        if (button != 0) {
            if (click != 0 && hold < 3) hold = 3;
            script.clicks.push_back(click);
            script.steps.push_back(chord);
            script.sizes.push_back(size);
            script.holds.push_back(hold);
            script.waits.emplace_back();
            script.sticks.emplace_back();
            script.buttons.push_back(button);
            continue;
        }
        const auto chordOf = [](const std::string& text) {
            std::vector<SDL_Scancode> keysOf;
            std::istringstream keys(text);
            for (std::string key; std::getline(keys, key, '+');) {
                for (char& c : key)
                    if (c == '_') c = ' ';
                SDL_Scancode code = SDL_GetScancodeFromName(key.c_str());
                if (code == SDL_SCANCODE_UNKNOWN)
                    std::fprintf(stderr, "key script: unknown key \"%s\"\n", key.c_str());
                keysOf.push_back(code);
            }
            return keysOf;
        };
        const size_t tap = step.find('>');
        if (tap != std::string::npos && tap > 0 && tap + 1 < step.size()) {
            if (const int tapped = buttonOf(step.substr(tap + 1)); tapped != 0)
                script.tapButtons[script.steps.size()] = tapped;
            script.taps[script.steps.size()] = script.tapButtons.count(script.steps.size())
                                                   ? std::vector<SDL_Scancode>{}
                                                   : chordOf(step.substr(tap + 1));
            step.resize(tap);
            if (hold < 3) hold = 3;
        }
        chord = chordOf(step);
        script.steps.push_back(chord);
        script.sizes.push_back(Size{});
        script.holds.push_back(hold);
        script.waits.emplace_back();
        script.sticks.emplace_back();
        script.buttons.push_back(0);
        script.clicks.push_back(0);
    }
    script.after = Env("ZORVA_KEYS_AFTER");
    script.until = Env("ZORVA_KEYS_UNTIL");
    if (!Env("ZORVA_KEYS_LOG").empty()) script.log = Env("ZORVA_KEYS_LOG");
    script.done = script.steps.empty();
    return script;
}

bool LogHolds(const Script& script, const std::string& text) {
    std::ifstream in(script.log, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.find(text) != std::string::npos;
}

void Push(SDL_Scancode code, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = code;
    event.key.keysym.sym = SDL_GetKeyFromScancode(code);
    if (SDL_PushEvent(&event) != 1) std::fprintf(stderr, "key script: %s\n", SDL_GetError());
}

void PushButton(int button, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = Uint8(button);
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    if (SDL_PushEvent(&event) != 1) std::fprintf(stderr, "key script: %s\n", SDL_GetError());
}

// The game's window (the one titled as the game titles it), or 0.
Uint32 GameWindow() {
    for (Uint32 id = 1; id < 16; ++id)
        if (SDL_Window* window = SDL_GetWindowFromID(id))
            if (std::string(SDL_GetWindowTitle(window)) == "Olvo Games") return id;
    return 0;
}

// The window's size changed, then the resize ended, as the window system reports a player's resize.
void PushSize(const Size& size) {
    const Uint32 window = GameWindow();
    if (window == 0) {
        std::fprintf(stderr, "key script: no game window to resize\n");
        return;
    }
    for (Uint8 kind : {Uint8(SDL_WINDOWEVENT_SIZE_CHANGED), Uint8(SDL_WINDOWEVENT_RESIZED)}) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = window;
        event.window.event = kind;
        event.window.data1 = size.width;
        event.window.data2 = size.height;
        if (SDL_PushEvent(&event) != 1) std::fprintf(stderr, "key script: %s\n", SDL_GetError());
    }
}

// A game controller as a player's pad would be one, with every axis and button of one, all at rest. The
// game may stop and start its controllers again, which takes the device away: it is attached anew then.
void AttachPad(Script& script) {
    if (!script.wantsPad || !SDL_WasInit(SDL_INIT_JOYSTICK)) return;
    if (script.pad && SDL_JoystickGetAttached(script.pad)) return;
    script.pad = nullptr;
    // The tests' game window never has the focus, without which SDL drops a stick's moves.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                SDL_CONTROLLER_BUTTON_MAX, 0);
    if (index < 0 || !(script.pad = SDL_JoystickOpen(index)))
        std::fprintf(stderr, "key script: no virtual game controller: %s\n", SDL_GetError());
}

void MoveStick(Script& script, const Stick& stick, bool pushed) {
    AttachPad(script);
    if (!script.pad) return;
    if (SDL_JoystickSetVirtualAxis(script.pad, stick.axis, pushed ? stick.value : Sint16(0)) != 0)
        std::fprintf(stderr, "key script: %s\n", SDL_GetError());
    if (stick.axis2 >= 0 &&
        SDL_JoystickSetVirtualAxis(script.pad, stick.axis2, pushed ? stick.value2 : Sint16(0)) != 0)
        std::fprintf(stderr, "key script: %s\n", SDL_GetError());
}

// One frame of the game has begun.
void Advance(Script& script) {
    if (script.done) return;
    AttachPad(script);
    if (!script.started) {
        if (!script.after.empty() && !LogHolds(script, script.after)) return;
        script.started = true;
        script.frame = 0;
    }
    long length = 0;
    for (long hold : script.holds)
        length += hold + 1;
    if (script.frame < length) {
        // The step this frame belongs to, and the frame within it.
        size_t step = 0;
        long offset = script.frame;
        while (offset > script.holds[step]) {
            offset -= script.holds[step] + 1;
            ++step;
        }
        const std::vector<SDL_Scancode>& chord = script.steps[step];
        const Size& size = script.sizes[step];
        const Stick& stick = script.sticks[step];
        if (!script.waits[step].empty()) {
            // The script stands still, frame after frame, until the game has logged the text.
            if (!LogHolds(script, script.waits[step])) return;
        } else if (size.width > 0) {
            if (offset == 0) PushSize(size);
        } else if (stick.axis >= 0) {
            if (offset == 0) MoveStick(script, stick, true);
            if (offset == script.holds[step]) MoveStick(script, stick, false);
        } else if (script.buttons[step] != 0) {
            if (offset == 0) PushButton(script.buttons[step], true);
            if (script.clicks[step] != 0 && offset == script.holds[step] - 2)
                PushButton(script.clicks[step], true);
            if (script.clicks[step] != 0 && offset == script.holds[step] - 1)
                PushButton(script.clicks[step], false);
            if (offset == script.holds[step]) PushButton(script.buttons[step], false);
        } else if (offset == 0) {
            for (SDL_Scancode code : chord)
                Push(code, true);
        } else if (script.taps.count(step) && offset == script.holds[step] / 2) {
            for (SDL_Scancode code : script.taps[step])
                Push(code, true);
            if (script.tapButtons.count(step)) PushButton(script.tapButtons[step], true);
        } else if (script.taps.count(step) && offset == script.holds[step] / 2 + 1) {
            if (script.tapButtons.count(step)) PushButton(script.tapButtons[step], false);
            const std::vector<SDL_Scancode>& tapped = script.taps[step];
            for (auto it = tapped.rbegin(); it != tapped.rend(); ++it)
                Push(*it, false);
        } else if (offset == script.holds[step]) {
            for (auto it = chord.rbegin(); it != chord.rend(); ++it)
                Push(*it, false);
        }
    } else if (script.frame == length) {
        ++script.rounds;
        if (script.until.empty() || LogHolds(script, script.until) || script.rounds >= kMaxRounds) {
            script.done = true;
            std::fprintf(stderr, "key script: typed %d time(s)\n", script.rounds);
            return;
        }
    } else if (script.frame >= length + kRestFrames) {
        script.frame = 0;
        return Advance(script);
    }
    ++script.frame;
}

// The script, read from the environment on first use; the lock guards it.
Script& TheScript() {
    static Script script = Load();
    return script;
}
std::mutex& ScriptLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

extern "C" int SDL_PeepEvents(SDL_Event* events, int count, SDL_eventaction action, Uint32 minType,
                              Uint32 maxType) {
    static const auto real = reinterpret_cast<PeepEvents>(dlsym(RTLD_NEXT, "SDL_PeepEvents"));
    thread_local bool previousWasFirstRange = false;
    const bool firstRange = action == SDL_GETEVENT && minType == SDL_FIRSTEVENT;
    if (firstRange && !previousWasFirstRange) {
        std::lock_guard<std::mutex> hold(ScriptLock());
        Advance(TheScript());
    }
    previousWasFirstRange = firstRange;
    return real ? real(events, count, action, minType, maxType) : -1;
}

// The virtual game controller is attached as soon as the game starts its controllers, so that it finds it
// among them as it would a pad plugged in before the start.
extern "C" int SDL_InitSubSystem(Uint32 flags) {
    using Init = int (*)(Uint32);
    static const auto real = reinterpret_cast<Init>(dlsym(RTLD_NEXT, "SDL_InitSubSystem"));
    const int result = real ? real(flags) : -1;
    if (result == 0 && (flags & (SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER))) {
        std::lock_guard<std::mutex> hold(ScriptLock());
        Script& script = TheScript();
        AttachPad(script);
    }
    return result;
}

extern "C" SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int iscapture,
                                                 const SDL_AudioSpec* desired, SDL_AudioSpec* obtained,
                                                 int allowed_changes) {
    using Open = SDL_AudioDeviceID (*)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int);
    static const auto real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "SDL_OpenAudioDevice"));
    if (!real) return 0;
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID id =
        real(device, iscapture, desired, obtained ? obtained : &have, allowed_changes);
    const std::string file = Env("ZORVA_AUDIO_SPEC");
    if (id != 0 && !file.empty()) {
        const SDL_AudioSpec& spec = obtained ? *obtained : have;
        if (FILE* f = std::fopen(file.c_str(), "a")) {
            std::fprintf(f, "freq %d channels %d format %d samples %d\n", spec.freq, int(spec.channels),
                         int(spec.format), int(spec.samples));
            std::fclose(f);
        }
    }
    return id;
}
