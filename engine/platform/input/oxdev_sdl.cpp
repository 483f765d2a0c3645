// The SDL2 backend: the system keyboard (keyboard state), the system mouse (movement and wheel from the
// events, buttons from the mouse state), joysticks with their haptic devices, and game controllers with
// rumble as the pad slots. It needs no window: without one the keyboard and mouse read as idle, and a
// machine without controllers simply has none.
//
// The window system's events may be pumped on another thread than the one that reads the devices (the
// render thread owns the window), so the states SDL keeps there are never read here: the key and button
// events are followed as they arrive (SDL hands every event to the watch on the thread that queues it)
// into atomic states of this backend, and what the mouse events carry is summed into counters. A read
// takes the states as they stand; a key or button that went down and up again since the last read still
// reads down once, so that no press between two frames is lost.
#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "compat/sys/sdl_lock.h"
#include "engine/platform/input/oxdev_backend.h"
#include "engine/platform/input/oxdev_devices.h"

namespace {

// The keys by scan code and the SDL key at the same place on the keyboard.
struct ScanCodePair {
    uint8_t scanCode;
    SDL_Scancode sdl;
};

// clang-format off
constexpr ScanCodePair kSdlKeys[] = {
    {0x01, SDL_SCANCODE_ESCAPE}, {0x02, SDL_SCANCODE_1}, {0x03, SDL_SCANCODE_2}, {0x04, SDL_SCANCODE_3},
    {0x05, SDL_SCANCODE_4}, {0x06, SDL_SCANCODE_5}, {0x07, SDL_SCANCODE_6}, {0x08, SDL_SCANCODE_7},
    {0x09, SDL_SCANCODE_8}, {0x0A, SDL_SCANCODE_9}, {0x0B, SDL_SCANCODE_0}, {0x0C, SDL_SCANCODE_MINUS},
    {0x0D, SDL_SCANCODE_EQUALS}, {0x0E, SDL_SCANCODE_BACKSPACE}, {0x0F, SDL_SCANCODE_TAB},
    {0x10, SDL_SCANCODE_Q}, {0x11, SDL_SCANCODE_W}, {0x12, SDL_SCANCODE_E}, {0x13, SDL_SCANCODE_R},
    {0x14, SDL_SCANCODE_T}, {0x15, SDL_SCANCODE_Y}, {0x16, SDL_SCANCODE_U}, {0x17, SDL_SCANCODE_I},
    {0x18, SDL_SCANCODE_O}, {0x19, SDL_SCANCODE_P}, {0x1A, SDL_SCANCODE_LEFTBRACKET},
    {0x1B, SDL_SCANCODE_RIGHTBRACKET}, {0x1C, SDL_SCANCODE_RETURN}, {0x1D, SDL_SCANCODE_LCTRL},
    {0x1E, SDL_SCANCODE_A}, {0x1F, SDL_SCANCODE_S}, {0x20, SDL_SCANCODE_D}, {0x21, SDL_SCANCODE_F},
    {0x22, SDL_SCANCODE_G}, {0x23, SDL_SCANCODE_H}, {0x24, SDL_SCANCODE_J}, {0x25, SDL_SCANCODE_K},
    {0x26, SDL_SCANCODE_L}, {0x27, SDL_SCANCODE_SEMICOLON}, {0x28, SDL_SCANCODE_APOSTROPHE},
    {0x29, SDL_SCANCODE_GRAVE}, {0x2A, SDL_SCANCODE_LSHIFT}, {0x2B, SDL_SCANCODE_BACKSLASH},
    {0x2C, SDL_SCANCODE_Z}, {0x2D, SDL_SCANCODE_X}, {0x2E, SDL_SCANCODE_C}, {0x2F, SDL_SCANCODE_V},
    {0x30, SDL_SCANCODE_B}, {0x31, SDL_SCANCODE_N}, {0x32, SDL_SCANCODE_M}, {0x33, SDL_SCANCODE_COMMA},
    {0x34, SDL_SCANCODE_PERIOD}, {0x35, SDL_SCANCODE_SLASH}, {0x36, SDL_SCANCODE_RSHIFT},
    {0x37, SDL_SCANCODE_KP_MULTIPLY}, {0x38, SDL_SCANCODE_LALT}, {0x39, SDL_SCANCODE_SPACE},
    {0x3A, SDL_SCANCODE_CAPSLOCK},
    {0x3B, SDL_SCANCODE_F1}, {0x3C, SDL_SCANCODE_F2}, {0x3D, SDL_SCANCODE_F3}, {0x3E, SDL_SCANCODE_F4},
    {0x3F, SDL_SCANCODE_F5}, {0x40, SDL_SCANCODE_F6}, {0x41, SDL_SCANCODE_F7}, {0x42, SDL_SCANCODE_F8},
    {0x43, SDL_SCANCODE_F9}, {0x44, SDL_SCANCODE_F10}, {0x45, SDL_SCANCODE_NUMLOCKCLEAR},
    {0x46, SDL_SCANCODE_SCROLLLOCK},
    {0x47, SDL_SCANCODE_KP_7}, {0x48, SDL_SCANCODE_KP_8}, {0x49, SDL_SCANCODE_KP_9},
    {0x4A, SDL_SCANCODE_KP_MINUS}, {0x4B, SDL_SCANCODE_KP_4}, {0x4C, SDL_SCANCODE_KP_5},
    {0x4D, SDL_SCANCODE_KP_6}, {0x4E, SDL_SCANCODE_KP_PLUS}, {0x4F, SDL_SCANCODE_KP_1},
    {0x50, SDL_SCANCODE_KP_2}, {0x51, SDL_SCANCODE_KP_3}, {0x52, SDL_SCANCODE_KP_0},
    {0x53, SDL_SCANCODE_KP_PERIOD},
    {0x56, SDL_SCANCODE_NONUSBACKSLASH}, {0x57, SDL_SCANCODE_F11}, {0x58, SDL_SCANCODE_F12},
    {0x90, SDL_SCANCODE_AUDIOPREV}, {0x99, SDL_SCANCODE_AUDIONEXT}, {0x9C, SDL_SCANCODE_KP_ENTER},
    {0x9D, SDL_SCANCODE_RCTRL}, {0xA0, SDL_SCANCODE_AUDIOMUTE}, {0xA1, SDL_SCANCODE_CALCULATOR},
    {0xA2, SDL_SCANCODE_AUDIOPLAY}, {0xA4, SDL_SCANCODE_AUDIOSTOP}, {0xAE, SDL_SCANCODE_VOLUMEDOWN},
    {0xB0, SDL_SCANCODE_VOLUMEUP}, {0xB2, SDL_SCANCODE_AC_HOME}, {0xB5, SDL_SCANCODE_KP_DIVIDE},
    {0xB7, SDL_SCANCODE_PRINTSCREEN}, {0xB8, SDL_SCANCODE_RALT},
    {0xC5, SDL_SCANCODE_PAUSE}, {0xC7, SDL_SCANCODE_HOME}, {0xC8, SDL_SCANCODE_UP},
    {0xC9, SDL_SCANCODE_PAGEUP}, {0xCB, SDL_SCANCODE_LEFT}, {0xCD, SDL_SCANCODE_RIGHT},
    {0xCF, SDL_SCANCODE_END}, {0xD0, SDL_SCANCODE_DOWN}, {0xD1, SDL_SCANCODE_PAGEDOWN},
    {0xD2, SDL_SCANCODE_INSERT}, {0xD3, SDL_SCANCODE_DELETE}, {0xDB, SDL_SCANCODE_LGUI},
    {0xDC, SDL_SCANCODE_RGUI},
    {0xDD, SDL_SCANCODE_APPLICATION}, {0xDE, SDL_SCANCODE_POWER}, {0xDF, SDL_SCANCODE_SLEEP},
    {0xE5, SDL_SCANCODE_AC_SEARCH}, {0xE6, SDL_SCANCODE_AC_BOOKMARKS}, {0xE7, SDL_SCANCODE_AC_REFRESH},
    {0xE8, SDL_SCANCODE_AC_STOP}, {0xE9, SDL_SCANCODE_AC_FORWARD}, {0xEA, SDL_SCANCODE_AC_BACK},
    {0xEB, SDL_SCANCODE_COMPUTER}, {0xEC, SDL_SCANCODE_MAIL}, {0xED, SDL_SCANCODE_MEDIASELECT},
};
// clang-format on

enum : int32_t { kKeyboardId = 0, kMouseId = 1, kFirstControllerId = 2 };

// These limits cap what OpenJoystick takes over from SDL. ReadJoystick has exactly kMaxAxes
// targets to write to and kSdlAxisNames as many names, so a larger value needs both extended.
constexpr int32_t kMaxAxes = 8;  // six axes and two sliders
constexpr int32_t kMaxHats = 4;
constexpr int32_t kMaxButtons = 128;
constexpr int32_t kMaxActuators = 2;
constexpr int32_t kPadSlots = 4;
constexpr int32_t kWheelNotch = 120;
constexpr uint32_t kRumbleMs = 250;  // refreshed every frame while a motor runs

// The mouse buttons in the order the library numbers them: left, right, middle, then the side buttons.
constexpr uint8_t kSdlMouseButtons[] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE, SDL_BUTTON_X1,
                                        SDL_BUTTON_X2};
// The byte size equals the element count only because the elements are uint8_t.
constexpr int32_t kMouseButtonCount = int32_t(sizeof(kSdlMouseButtons));
// Three axes come first, then the five buttons: 8 objects, numbered 0 to 7.
constexpr int32_t kMouseObjects = 3 + kMouseButtonCount;

const char* const kSdlAxisNames[kMaxAxes] = {"X Axis",     "Y Axis",     "Z Axis", "X Rotation",
                                             "Y Rotation", "Z Rotation", "Slider", "Slider"};

// A printable Latin-1 character, or one of the control keys that type a character.
uint8_t TypedCharacter(SDL_Keycode key) {
    if (key == SDLK_RETURN || key == SDLK_ESCAPE || key == SDLK_BACKSPACE || key == SDLK_TAB)
        return uint8_t(key);
    // SDL keycodes of character keys are their character codes, while keys such as F1 carry a high
    // flag bit and so fall outside both ranges. The gap from 0x7F to 0x9F leaves out Delete and
    // the upper control codes.
    if ((key >= 0x20 && key < 0x7F) || (key >= 0xA0 && key <= 0xFF)) return uint8_t(key);
    return 0;
}

// Turns SDL's hat mask into hundredths of a degree, clockwise from up. A centred hat, or a mask
// not listed, gives -1, which ReadJoystick stores as 0xFFFFFFFF.
int32_t HatHundredths(Uint8 hat) {
    switch (hat) {
        case SDL_HAT_UP:
            return 0;
        case SDL_HAT_RIGHTUP:
            return 4500;
        case SDL_HAT_RIGHT:
            return 9000;
        case SDL_HAT_RIGHTDOWN:
            return 13500;
        case SDL_HAT_DOWN:
            return 18000;
        case SDL_HAT_LEFTDOWN:
            return 22500;
        case SDL_HAT_LEFT:
            return 27000;
        case SDL_HAT_LEFTUP:
            return 31500;
        default:
            return -1;
    }
}

class SdlBackend final : public oxDevBackend {
  public:
    bool Start() override {
        // Starts are counted: the first brings SDL up, later ones just add a user. Each successful
        // Start therefore needs its own Stop.
        if (starts_++ > 0) return true;
        // The render thread may be pumping events, which reads what these starts change.
        compat::ScopedLock sdl(compat::SdlStateLock());
        if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
            // Taken back so that a later Start tries again instead of passing for a second user.
            --starts_;
            g_oxDev.Error("SDL events cannot start: %s\n", SDL_GetError());
            return false;
        }
        // Controllers are optional: without them the start still succeeds with keyboard and mouse,
        // and the flag keeps later calls away from the subsystem.
        controllersUp_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
        if (!controllersUp_) g_oxDev.Error("No game controllers: %s\n", SDL_GetError());
        hapticUp_ = controllersUp_ && SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;
        // Cleared before the watch is added: leftovers of an earlier run would show up in the
        // first read, and clearing after the watch could wipe a press or movement that had already
        // come in.
        wheel_ = motionX_ = motionY_ = 0;
        for (auto& key : keys_)
            key = 0;
        for (auto& button : buttons_)
            button = 0;
        SDL_AddEventWatch(WatchEvents, this);
        if (controllersUp_) OpenControllers();
        return true;
    }

    void Stop() override {
        // A Stop without a Start does nothing, and while other users remain only the count goes
        // down.
        if (starts_ == 0 || --starts_ > 0) return;
        compat::ScopedLock sdl(compat::SdlStateLock());
        // The watch goes first, so that no event reaches this object while the rest is taken down.
        SDL_DelEventWatch(WatchEvents, this);
        for (Controller& controller : controllers_) {
            // The haptic device was opened from the joystick, so it closes before it, and its
            // uploaded effect goes with it.
            if (controller.haptic) SDL_HapticClose(controller.haptic);
            if (controller.joystick) SDL_JoystickClose(controller.joystick);
        }
        controllers_.clear();
        for (Pad& pad : pads_) {
            if (pad.controller) SDL_GameControllerClose(pad.controller);
            pad = {};
        }
        // The subsystems go in the reverse order of Start, each only if it came up: SDL counts
        // their users, and a surplus quit would take one away from another part of the program.
        if (hapticUp_) SDL_QuitSubSystem(SDL_INIT_HAPTIC);
        if (controllersUp_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        hapticUp_ = controllersUp_ = false;
    }

    int32_t DeviceCount() const override { return kFirstControllerId + int32_t(controllers_.size()); }

    bool Describe(int32_t device, oxDevBackendDevice& out) const override {
        out = {};
        if (device == kKeyboardId || device == kMouseId) {
            out.type = device == kKeyboardId ? kDevKeyboard : kDevMouse;
            // Gives 0xFFFF0000 for the keyboard and 0xFFFF0001 for the mouse, far above the
            // instance ids of joysticks, which SDL counts up from low numbers.
            out.instance = 0xFFFF0000u | uint32_t(device);
            std::snprintf(out.name, sizeof(out.name), "%s", device == kKeyboardId ? "Keyboard" : "Mouse");
            return true;
        }
        const Controller* controller = Find(device);
        if (controller) out = controller->info;
        return controller;
    }

    int32_t ObjectCount(int32_t device) const override {
        if (device == kKeyboardId) return kKeyNameCount;
        if (device == kMouseId) return kMouseObjects;
        // A controller served by the pads is not opened as a joystick and keeps zero counts, so it
        // shows no objects.
        const Controller* controller = Find(device);
        return controller ? controller->axes + controller->hats + controller->buttons : 0;
    }

    bool DescribeObject(int32_t device, int32_t object, oxDevObjectInfo& out) const override {
        out = {};
        // Also rejects unknown devices, whose object count is 0; that is what lets the controller
        // branch below dereference Find without a check.
        if (object < 0 || object >= ObjectCount(device)) return false;
        if (device == kKeyboardId) {
            out.type = kObjectButton;
            out.scanCode = kKeyNames[object].scanCode;
            std::snprintf(out.name, sizeof(out.name), "%s", kKeyNames[object].name);
        } else if (device == kMouseId) {
            if (object < 3) {
                out.type = kObjectAxis;
                out.axis = oxDevAxisKind(object);
                std::snprintf(out.name, sizeof(out.name), "%s",
                              object == 2 ? "Wheel" : kSdlAxisNames[object]);
            } else {
                out.type = kObjectButton;
                std::snprintf(out.name, sizeof(out.name), "Button %d", object - 3);
            }
        } else {
            const Controller& controller = *Find(device);
            // Objects are numbered axes first, then hats, then buttons. With 2 axes and 1 hat,
            // object 2 is Hat 0 and object 5 is Button 2 (5 - 2 - 1).
            if (object < controller.axes) {
                out.type = kObjectAxis;
                // Axes 6 and 7 share the slider kind and name; only their order tells them apart,
                // and ReadJoystick puts them into sliders[0] and sliders[1].
                out.axis = object < 6 ? oxDevAxisKind(object) : kAxisSlider;
                out.forceActuator = object < controller.actuators;
                std::snprintf(out.name, sizeof(out.name), "%s", kSdlAxisNames[object]);
            } else if (object < controller.axes + controller.hats) {
                out.type = kObjectHat;
                std::snprintf(out.name, sizeof(out.name), "Hat %d", object - controller.axes);
            } else {
                out.type = kObjectButton;
                std::snprintf(out.name, sizeof(out.name), "Button %d",
                              object - controller.axes - controller.hats);
            }
        }
        return true;
    }

    // Opens nothing and only tells whether the id names a listed device.
    bool Open(int32_t device) override { return device == kKeyboardId || device == kMouseId || Find(device); }
    void Close(int32_t) override {}  // controllers close when the backend stops

    bool Acquire(int32_t device) override {
        // The game takes the mouse over while its window has the focus.
        if (device == kMouseId && SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetKeyboardFocus())
            SDL_SetRelativeMouseMode(SDL_TRUE);
        return true;
    }

    bool Unacquire(int32_t device) override {
        if (device == kMouseId && SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetRelativeMouseMode(SDL_FALSE);
        return true;
    }

    void BeginRead() override {
        // The joystick getters return what the last update gathered, so this has to come ahead of
        // the reads of a frame.
        if (controllersUp_) SDL_JoystickUpdate();
    }

    bool ReadKeyboard(int32_t, uint8_t keys[256]) override {
        // A scan code without an entry in kSdlKeys stays 0 and reads as up. An SDL key must appear
        // only once in that table: taking its state clears the went-down mark, so a second entry
        // would miss a short tap.
        std::fill(keys, keys + 256, uint8_t(0));
        for (const ScanCodePair& pair : kSdlKeys)
            if (TakeState(keys_[pair.sdl])) keys[pair.scanCode] = 0x80;
        return true;
    }

    bool ReadMouse(int32_t, oxDevMouseState& state) override {
        // Each exchange fetches and resets in one step, so movement that arrives from the event
        // thread meanwhile counts for the next read instead of getting lost.
        state.x = motionX_.exchange(0);
        state.y = motionY_.exchange(0);
        // Two notches since the last read give 240, one notch the other way -120.
        state.z = wheel_.exchange(0) * kWheelNotch;
        for (int32_t i = 0; i < kMouseButtonCount; ++i)
            state.buttons[i] = TakeState(buttons_[kSdlMouseButtons[i]]) ? 0x80 : 0;
        return true;
    }

    bool ReadJoystick(int32_t device, oxDevJoyState& state) override {
        Controller* controller = Find(device);
        // A joystick that was pulled out fails here with state untouched, and so does a controller
        // left to the pads, whose joystick is null.
        if (!controller || !controller->joystick || !SDL_JoystickGetAttached(controller->joystick))
            return false;
        // Same order as kSdlAxisNames, so axis 6 lands in the first slider. Only the axes, hats
        // and buttons the controller has are written; the rest of state stays as passed in.
        int32_t* axes[kMaxAxes] = {&state.x,  &state.y,  &state.z,          &state.rx,
                                   &state.ry, &state.rz, &state.sliders[0], &state.sliders[1]};
        for (int32_t i = 0; i < controller->axes; ++i) {
            // Scaled to -1000..1000, cutting off the fraction: 16384 becomes 500 (16384000 /
            // 32767) and -32768 becomes -1000.
            int32_t raw = SDL_JoystickGetAxis(controller->joystick, i);
            *axes[i] = std::clamp(raw * 1000 / 32767, -1000, 1000);
        }
        for (int32_t i = 0; i < controller->hats; ++i)
            state.hats[i] = uint32_t(HatHundredths(SDL_JoystickGetHat(controller->joystick, i)));
        for (int32_t i = 0; i < controller->buttons; ++i)
            state.buttons[i] = SDL_JoystickGetButton(controller->joystick, i) ? 0x80 : 0;
        return true;
    }

    bool StartForce(int32_t device) override {
        Controller* controller = Find(device);
        if (!controller || !controller->haptic) return false;
        // The device's own centring force would mix with the played one, so it is switched off
        // where the device allows it.
        if (SDL_HapticQuery(controller->haptic) & SDL_HAPTIC_AUTOCENTER)
            SDL_HapticSetAutocenter(controller->haptic, 0);
        // With 0 axes the null directions are never read. The effect is uploaded at level 0 and
        // not run; SetConstantForce gives it a strength and starts it.
        SDL_HapticEffect effect = ConstantForce(nullptr, 0, 0);
        controller->effect = SDL_HapticNewEffect(controller->haptic, &effect);
        // A refused upload leaves a negative effect id, on which SetConstantForce does nothing.
        return controller->effect >= 0;
    }

    void SetConstantForce(int32_t device, const int32_t* directions, int32_t axes,
                          int32_t magnitude) override {
        Controller* controller = Find(device);
        if (!controller || !controller->haptic || controller->effect < 0) return;
        SDL_HapticEffect effect = ConstantForce(directions, axes, magnitude);
        // The one uploaded effect is rewritten instead of adding another, as a device has room for
        // only so many. It is run only after a successful update, and a single run is enough
        // because its length is infinite.
        if (SDL_HapticUpdateEffect(controller->haptic, controller->effect, &effect) == 0)
            SDL_HapticRunEffect(controller->haptic, controller->effect, 1);
    }

    bool ReadPad(int32_t userIndex, oxDevPadState& state) override {
        SDL_GameController* pad = PadController(userIndex);
        if (!pad) return false;
        static constexpr struct {
            SDL_GameControllerButton button;
            uint16_t mask;
        } kButtons[] = {
            {SDL_CONTROLLER_BUTTON_DPAD_UP, kPadUp},
            {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kPadDown},
            {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kPadLeft},
            {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kPadRight},
            {SDL_CONTROLLER_BUTTON_START, kPadStart},
            {SDL_CONTROLLER_BUTTON_BACK, kPadBack},
            {SDL_CONTROLLER_BUTTON_LEFTSTICK, kPadLeftThumb},
            {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kPadRightThumb},
            {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kPadLeftShoulder},
            {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kPadRightShoulder},
            {SDL_CONTROLLER_BUTTON_A, kPadA},
            {SDL_CONTROLLER_BUTTON_B, kPadB},
            {SDL_CONTROLLER_BUTTON_X, kPadX},
            {SDL_CONTROLLER_BUTTON_Y, kPadY},
        };
        // Cleared only once a pad is there, so a failed read leaves the caller's state alone; the
        // button bits are then or-ed into zero.
        state = {};
        for (const auto& button : kButtons)
            if (SDL_GameControllerGetButton(pad, button.button)) state.buttons |= button.mask;
        auto trigger = [&](SDL_GameControllerAxis axis) {
            // Maps 0..32767 to 0..255: 16384 becomes 127 (4177920 / 32767).
            return uint8_t(std::clamp(int32_t(SDL_GameControllerGetAxis(pad, axis)), 0, 32767) * 255 / 32767);
        };
        // SDL's sticks point down for positive y; the pad record's point up.
        auto up = [&](SDL_GameControllerAxis axis) {
            // Negated in 32 bits, since -32768 becomes 32768, which does not fit int16_t; the
            // clamp brings it to 32767.
            return int16_t(std::clamp(-int32_t(SDL_GameControllerGetAxis(pad, axis)), -32768, 32767));
        };
        state.leftTrigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
        state.rightTrigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
        state.leftX = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
        state.leftY = up(SDL_CONTROLLER_AXIS_LEFTY);
        state.rightX = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX);
        state.rightY = up(SDL_CONTROLLER_AXIS_RIGHTY);
        return true;
    }

    void SetPadVibration(int32_t userIndex, uint16_t left, uint16_t right) override {
        if (userIndex < 0 || userIndex >= kPadSlots) return;
        Pad& pad = pads_[userIndex];
        // A slot has a controller only after ReadPad found one; this call does not look for it.
        if (!pad.controller) return;
        // A rumble command runs out after kRumbleMs, so a running motor is sent again on each call
        // even when nothing changed, while a stop is sent once, on the change to 0, 0. If the
        // calls cease, the motors go quiet by themselves.
        bool changed = left != pad.left || right != pad.right;
        if (changed || left || right) SDL_GameControllerRumble(pad.controller, left, right, kRumbleMs);
        pad.left = left;
        pad.right = right;
    }

    void BuildCharacterTables(uint8_t plain[256], uint8_t shift[256], uint8_t altGr[256]) override {
        // Nothing fills altGr after this, so no key types a character with AltGr here; keys
        // missing from kSdlKeys stay 0 in all three tables.
        std::fill(plain, plain + 256, uint8_t(0));
        std::fill(shift, shift + 256, uint8_t(0));
        std::fill(altGr, altGr + 256, uint8_t(0));
        // The layout's keys without modifiers; with Shift only the letters are known.
        for (const ScanCodePair& pair : kSdlKeys) {
            // The key is looked up by its place, so the layout decides the character: on AZERTY
            // the place of Q, scan code 0x10, gives 'a' in plain and 'A' in shift.
            uint8_t c = TypedCharacter(SDL_GetKeyFromScancode(pair.sdl));
            plain[pair.scanCode] = c;
            // Digits, signs and accented letters keep 0 in shift, as their shifted character
            // cannot be had by this arithmetic.
            if (c >= 'a' && c <= 'z') shift[pair.scanCode] = uint8_t(c - 'a' + 'A');
        }
    }

  private:
    // Holds raw SDL handles and has no destructor, because the record is copied into the vector: a
    // closing destructor would shut the handles the stored copy still uses. Stop closes them.
    struct Controller {
        oxDevBackendDevice info;
        SDL_Joystick* joystick = nullptr;
        SDL_Haptic* haptic = nullptr;
        // The id of the uploaded constant force, negative while there is none.
        int effect = -1;
        int32_t axes = 0;
        int32_t hats = 0;
        int32_t buttons = 0;
        int32_t actuators = 0;
    };

    struct Pad {
        SDL_GameController* controller = nullptr;
        uint16_t left = 0;
        uint16_t right = 0;
    };

    // A key's or button's state: down now, and went down since the last read.
    enum : uint8_t { kDown = 1, kWentDown = 2 };

    // A tap between two reads goes from 0 to 3 here and to 2 in Lift; TakeState sees 2, reports
    // down and leaves 0, so the next read is up. A held key goes from 3 to 1 at the first read and
    // stays there until Lift. Each change is one atomic step, so neither thread can undo the
    // other's.
    static void Press(std::atomic<uint8_t>& state) { state.fetch_or(kDown | kWentDown); }
    static void Lift(std::atomic<uint8_t>& state) { state.fetch_and(uint8_t(~kDown)); }
    // Down now or since the last read; the read starts the next interval.
    static bool TakeState(std::atomic<uint8_t>& state) { return state.fetch_and(kDown) != 0; }

    // On the thread that queues the events, as each one arrives.
    static int WatchEvents(void* userdata, SDL_Event* event) {
        // Touches only the atomic members, because a read may be running on another thread at the
        // same time.
        auto* backend = static_cast<SdlBackend*>(userdata);
        switch (event->type) {
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                SDL_Scancode key = event->key.keysym.scancode;
                // The scancode becomes an index into keys_, which has SDL_NUM_SCANCODES entries.
                if (key <= SDL_SCANCODE_UNKNOWN || key >= SDL_NUM_SCANCODES) break;
                // Auto-repeats are skipped because they are not presses: one would set kWentDown
                // again on a held key, and if the key were let go before the next read, it would
                // still read down once.
                if (event->type == SDL_KEYUP)
                    Lift(backend->keys_[key]);
                else if (!event->key.repeat)
                    Press(backend->keys_[key]);
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                Uint8 button = event->button.button;
                // SDL numbers buttons from 1, so slot 0 stays unused and numbers from 8 up are
                // dropped.
                if (button >= kButtonSlots) break;
                if (event->type == SDL_MOUSEBUTTONUP)
                    Lift(backend->buttons_[button]);
                else
                    Press(backend->buttons_[button]);
                break;
            }
            case SDL_MOUSEWHEEL: {
                // With a flipped scrolling direction SDL reports the opposite sign; turning it
                // back keeps the wheel's sense the same under either setting.
                int y = event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event->wheel.y : event->wheel.y;
                backend->wheel_ += y;
                break;
            }
            case SDL_MOUSEMOTION:
                // Summed, as several motion events can arrive between two reads: 3, 5 and -2 read
                // as 6.
                backend->motionX_ += event->motion.xrel;
                backend->motionY_ += event->motion.yrel;
                break;
            default:
                break;
        }
        // SDL ignores what an event watch returns, so this withholds nothing from the queue.
        return 0;
    }

    static SDL_HapticEffect ConstantForce(const int32_t* directions, int32_t axes, int32_t magnitude) {
        SDL_HapticEffect effect{};
        effect.type = SDL_HAPTIC_CONSTANT;
        effect.constant.direction.type = SDL_HAPTIC_CARTESIAN;
        // A default along the first axis, so that the effect StartForce uploads without axes does
        // not carry a zero direction.
        effect.constant.direction.dir[0] = 1;
        for (int32_t i = 0; i < std::min(axes, 3); ++i)
            effect.constant.direction.dir[i] = directions[i];
        effect.constant.length = SDL_HAPTIC_INFINITY;
        // Limited to 0..10000 and scaled to 0..32767: 5000 becomes 16383. A negative magnitude
        // plays as 0; which way the force pushes is up to directions.
        effect.constant.level = Sint16(std::clamp(magnitude, 0, 10000) * 32767 / 10000);
        return effect;
    }

    // Every controller that the pad slots do not serve is opened at start, to describe it.
    void OpenControllers() {
        // Runs only when the first user starts the backend, so controllers_ and the ids derived
        // from it stay fixed until the last Stop; a joystick plugged in meanwhile is not listed.
        int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i) {
            Controller controller;
            oxDevBackendDevice& info = controller.info;
            info.type = kDevController;
            info.vendor = SDL_JoystickGetDeviceVendor(i);
            info.product = SDL_JoystickGetDeviceProduct(i);
            info.instance = uint32_t(SDL_JoystickGetDeviceInstanceID(i));
            info.servedByPads = SDL_IsGameController(i);
            SDL_JoystickType kind = SDL_JoystickGetDeviceType(i);
            // Anything that is neither a wheel nor a pad, an unknown type included, counts as a
            // joystick.
            info.subtype = kind == SDL_JOYSTICK_TYPE_WHEEL ? kDevWheel
                           : kind == SDL_JOYSTICK_TYPE_GAMECONTROLLER || kind == SDL_JOYSTICK_TYPE_ARCADE_PAD
                               ? kDevGamepad
                               : kDevJoystick;
            const char* name = SDL_JoystickNameForIndex(i);
            std::snprintf(info.name, sizeof(info.name), "%s", name ? name : "Joystick");
            // A controller served by the pads is listed without being opened. Any other that fails
            // to open is left out, so ids have no gaps but need not follow SDL's indexes.
            if (!info.servedByPads && !OpenJoystick(i, controller)) continue;
            controllers_.push_back(controller);
        }
    }

    bool OpenJoystick(int index, Controller& controller) {
        controller.joystick = SDL_JoystickOpen(index);
        if (!controller.joystick) return false;
        // SDL returns a negative count on an error, which becomes 0 here; the upper limits keep
        // the loops of ReadJoystick within bounds.
        controller.axes = std::clamp(SDL_JoystickNumAxes(controller.joystick), 0, kMaxAxes);
        controller.hats = std::clamp(SDL_JoystickNumHats(controller.joystick), 0, kMaxHats);
        controller.buttons = std::clamp(SDL_JoystickNumButtons(controller.joystick), 0, kMaxButtons);
        if (hapticUp_ && SDL_JoystickIsHaptic(controller.joystick) == SDL_TRUE) {
            controller.haptic = SDL_HapticOpenFromJoystick(controller.joystick);
            // Only a device that can play constant forces gets actuators, at most two and never
            // more than it has axes: three haptic axes on a two-axis stick give 2.
            if (controller.haptic && (SDL_HapticQuery(controller.haptic) & SDL_HAPTIC_CONSTANT))
                controller.actuators =
                    std::min({SDL_HapticNumAxes(controller.haptic), kMaxActuators, controller.axes});
        }
        return true;
    }

    // The userIndex-th game controller attached now; a pad connected later is picked up on its next read.
    SDL_GameController* PadController(int32_t userIndex) {
        if (!controllersUp_ || userIndex < 0 || userIndex >= kPadSlots) return nullptr;
        Pad& pad = pads_[userIndex];
        if (pad.controller && SDL_GameControllerGetAttached(pad.controller)) return pad.controller;
        if (pad.controller) SDL_GameControllerClose(pad.controller);
        // Forgets the last strengths along with the handle, so a pad opened next starts from 0, 0.
        pad = {};
        int count = SDL_NumJoysticks();
        // n counts only the game controllers: with a wheel SDL does not class as one at index 0
        // and pads at 1 and 2, slot 1 opens index 2. If there are too few pads or the open fails,
        // the slot stays null and the next read searches again.
        for (int i = 0, n = 0; i < count; ++i)
            if (SDL_IsGameController(i) && n++ == userIndex)
                return pad.controller = SDL_GameControllerOpen(i);
        return nullptr;
    }

    const Controller* Find(int32_t device) const {
        // For ids 0 and 1 the difference is negative and the cast makes it huge, so index is used
        // only after both tests below.
        size_t index = size_t(device - kFirstControllerId);
        return device >= kFirstControllerId && index < controllers_.size() ? &controllers_[index] : nullptr;
    }
    Controller* Find(int32_t device) {
        // Going through the const overload keeps the range check in one place; const may be cast
        // away because the object is not const here.
        return const_cast<Controller*>(static_cast<const SdlBackend*>(this)->Find(device));
    }

    int32_t starts_ = 0;
    bool controllersUp_ = false;
    bool hapticUp_ = false;
    static constexpr int32_t kButtonSlots = 8;  // SDL's button numbers, from 1
    // Indexed by SDL scancode, not by the library's scan code; ReadKeyboard translates through
    // kSdlKeys.
    std::atomic<uint8_t> keys_[SDL_NUM_SCANCODES] = {};
    std::atomic<uint8_t> buttons_[kButtonSlots] = {};
    std::atomic<int> wheel_{0};        // wheel notches since the last mouse read
    std::atomic<int32_t> motionX_{0};  // movement since the last mouse read
    std::atomic<int32_t> motionY_{0};
    // Entry i is device i + 2, after the keyboard and the mouse.
    std::vector<Controller> controllers_;
    Pad pads_[kPadSlots];
};

}  // namespace

oxDevBackend& oxDevSdlBackend() {
    // Made on the first call and shared by all callers, whose starts and stops are therefore
    // counted together.
    static SdlBackend backend;
    return backend;
}

bool oxDevReadPointer(float* x, float* y, uint32_t* buttons) {
    // The render thread pumps the events that move SDL's mouse state.
    compat::ScopedLock sdl(compat::SdlStateLock());
    // The early returns leave x, y and buttons unwritten, so the caller may use them only after
    // true.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    SDL_Window* window = SDL_GetMouseFocus();
    if (!window) return false;
    int w = 0, h = 0, px = 0, py = 0;
    SDL_GetWindowSize(window, &w, &h);
    if (w <= 0 || h <= 0) return false;
    // Positions are relative to the focused window and come out as a share of its size: 320 in a
    // width of 1280 gives 0.25. The button bits are 1 for left, 2 for right and 4 for middle, so
    // left and middle together give 5.
    const Uint32 state = SDL_GetMouseState(&px, &py);
    *x = static_cast<float>(px) / static_cast<float>(w);
    *y = static_cast<float>(py) / static_cast<float>(h);
    *buttons = ((state & SDL_BUTTON_LMASK) ? 1u : 0u) | ((state & SDL_BUTTON_RMASK) ? 2u : 0u) |
               ((state & SDL_BUTTON_MMASK) ? 4u : 0u);
    return true;
}
