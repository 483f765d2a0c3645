// What the input library asks of the platform: the devices present, their controls, their states and
// their outputs. The SDL2 backend serves the game; the injected backend lets tests and tools set device
// states by hand.
#pragma once

#include <cstdint>

#include "engine/platform/input/oxdev.h"

// One device the backend reports.
struct oxDevBackendDevice {
    int32_t type = kDevKeyboard;
    int32_t subtype = kDevJoystick;  // game controllers
    uint16_t vendor = 0;
    uint16_t product = 0;
    uint32_t instance = 0;      // distinct for every device while the backend runs
    bool servedByPads = false;  // a game controller read by the pad slots, never opened as a joystick
    char name[64] = "";         // product name
};

enum oxDevObjectType : uint8_t { kObjectAxis, kObjectButton, kObjectHat };
enum oxDevAxisKind : uint8_t { kAxisX, kAxisY, kAxisZ, kAxisRx, kAxisRy, kAxisRz, kAxisSlider };

// One control of a device, in the backend's enumeration order.
struct oxDevObjectInfo {
    oxDevObjectType type = kObjectButton;
    oxDevAxisKind axis = kAxisX;  // axes
    bool forceActuator = false;   // axes that can push back
    uint8_t scanCode = 0;         // keyboard keys: the key's scan code
    char name[32] = "";
};

// The mouse state: relative movement since the last read (one wheel notch is 120) and eight buttons
// (bit 7 set while down). Offsets: x 0, y 4, z 8, buttons 12.
struct oxDevMouseState {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    uint8_t buttons[8] = {};
};

// A game controller's state: axes in -1000..1000, hats in hundredths of a degree clockwise from up
// (0xFFFFFFFF when centred), buttons with bit 7 set while down. Offsets: axes 0-20, sliders 24 and 28,
// hats 32-44, buttons 48.
struct oxDevJoyState {
    int32_t x = 0, y = 0, z = 0;
    int32_t rx = 0, ry = 0, rz = 0;
    int32_t sliders[2] = {};
    uint32_t hats[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    uint8_t buttons[128] = {};
};

// A pad's state: button mask, triggers 0..255, sticks -32768..32767 (up positive). Offsets: buttons 0,
// triggers 2 and 3, left stick 4 and 6, right stick 8 and 10.
struct oxDevPadState {
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0;
    uint8_t rightTrigger = 0;
    int16_t leftX = 0, leftY = 0;
    int16_t rightX = 0, rightY = 0;
};

// Pad button masks.
enum : uint16_t {
    kPadUp = 0x0001,
    kPadDown = 0x0002,
    kPadLeft = 0x0004,
    kPadRight = 0x0008,
    kPadStart = 0x0010,
    kPadBack = 0x0020,
    kPadLeftThumb = 0x0040,
    kPadRightThumb = 0x0080,
    kPadLeftShoulder = 0x0100,
    kPadRightShoulder = 0x0200,
    kPadA = 0x1000,
    kPadB = 0x2000,
    kPadX = 0x4000,
    kPadY = 0x8000,
};

class oxDevBackend {
  public:
    virtual ~oxDevBackend() = default;

    // Start and stop the input system; every other call lies between them.
    virtual bool Start() = 0;
    virtual void Stop() = 0;

    // Devices are numbered from 0 in the backend's order; the numbers hold until Stop.
    virtual int32_t DeviceCount() const = 0;
    virtual bool Describe(int32_t device, oxDevBackendDevice& out) const = 0;
    virtual int32_t ObjectCount(int32_t device) const = 0;
    virtual bool DescribeObject(int32_t device, int32_t object, oxDevObjectInfo& out) const = 0;

    virtual bool Open(int32_t device) = 0;
    virtual void Close(int32_t device) = 0;
    // Take the device for the game, or give it back (focus changes); false when the platform refuses.
    virtual bool Acquire(int32_t device) = 0;
    virtual bool Unacquire(int32_t device) = 0;

    // Called once per frame before the devices read.
    virtual void BeginRead() {}
    // False when the device cannot be read (lost, unplugged): the caller keeps its last values.
    virtual bool ReadKeyboard(int32_t device, uint8_t keys[256]) = 0;
    virtual bool ReadMouse(int32_t device, oxDevMouseState& state) = 0;
    virtual bool ReadJoystick(int32_t device, oxDevJoyState& state) = 0;

    // Switches auto-centring off and prepares a constant force on the actuator axes; false when the
    // device cannot play one.
    virtual bool StartForce(int32_t device) = 0;
    // Plays the constant force (magnitude 0..10000) in the direction given per actuator axis.
    virtual void SetConstantForce(int32_t device, const int32_t* directions, int32_t axes,
                                  int32_t magnitude) = 0;

    // Pads by user index: false when no pad answers on it.
    virtual bool ReadPad(int32_t userIndex, oxDevPadState& state) = 0;
    // Motor speeds 0..65535: left the low-frequency motor, right the high-frequency one.
    virtual void SetPadVibration(int32_t userIndex, uint16_t left, uint16_t right) = 0;

    // The characters the keyboard layout types per scan code: plain, with Shift and with AltGr; 0 for a
    // key that types no single character.
    virtual void BuildCharacterTables(uint8_t plain[256], uint8_t shift[256], uint8_t altGr[256]) = 0;
};

// The SDL2 backend (one per process).
oxDevBackend& oxDevSdlBackend();
