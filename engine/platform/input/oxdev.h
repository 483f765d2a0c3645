// The input library: keyboards, mice, game controllers and pads, turned into channels and action records.
//
// Every control of every device becomes a channel: one button or key, one half of an axis, one direction
// of a hat switch, or one force actuator, with a value between 0 and 1, a down state with its edges and
// the time since its last change. Action records link channels of any devices, combine their down states
// with OR or AND and their values by sum, average, minimum or maximum, and keep their own edges.
//
// Devices are opened once, by oxDev::Init, through a device backend (SDL2 by default; tests inject
// theirs). All arrays of the library come from one caller-supplied block through a bump allocator.
// Main thread only: start-up, the per-frame passes, focus changes and clean-up run there, unlocked.
#pragma once

#include <cstdint>

#include "engine/platform/oxlib.h"

class oxDevBackend;
class oxDevice;
class oxDeviceKeyboardPC;
class oxDeviceMousePC;
class oxDeviceJoyPC;
class oxDeviceX360PadPC;

// A device or product identity in the 16-byte layout the binding records keep.
struct oxGuid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};

    bool operator==(const oxGuid&) const = default;
};

// The identity of a device that has none (pads, devices without a backend handle).
inline constexpr oxGuid kGuidUnknown = {};

// The product identity of a controller: product << 16 | vendor in the first word, the other bytes zero
// except the last six, which spell "PIDVID".
oxGuid oxDevProductGuid(uint16_t vendor, uint16_t product);

// Settings the caller fills before oxDev::Init.
struct oxDevInitParams {
    int32_t mice = 0;
    int32_t keyboards = 0;
    int32_t joysticks = 0;
    int32_t pads = 0;
    void* window = nullptr;
    int32_t actionCount = 0;
    int32_t linkCount = 0;   // links the action records may use in all (memory estimate only)
    void* memory = nullptr;  // the device-memory block, supplied by the caller
    uint32_t memorySize = 0;
};

enum oxDevType : int32_t { kDevKeyboard = 0, kDevMouse = 1, kDevController = 2 };
enum oxDevSubtype : int32_t { kDevJoystick = 0, kDevGamepad = 1, kDevWheel = 2 };

enum oxDevChannelKind : int32_t {
    kChannelDigital = 0,
    kChannelAnalog = 1,
    kChannelKeyCode = 2,
    kChannelCharacter = 3,
    kChannelForce = 4,
};

// Channel source: how the device reads it. Bits 0-1 say what, bits 2-3 which half or hat direction.
enum : uint8_t {
    kSourceHalfAxis = 1,
    kSourceHat = 2,
    kSourceNegativeHalf = kSourceHalfAxis,
    kSourcePositiveHalf = kSourceHalfAxis | 4,
};
constexpr uint8_t HatSource(int direction) {
    return uint8_t(kSourceHat | (direction << 2));
}

// Channel state bits (high nibble) and second state bits.
enum : uint8_t {
    kChannelDown = 0x10,
    kChannelWasDown = 0x20,
    kChannelChanged = 0x40,
    kChannelPressed = 0x80,
    kChannelEdgeBits = kChannelDown | kChannelWasDown | kChannelChanged | kChannelPressed,
};
enum : uint8_t {
    kChannelReleased = 1,
    kChannelOutput = 2,        // force actuator: output active
    kChannelEffectTiming = 4,  // force actuator: effect time runs
};

constexpr int kDevNameSize = 32;

struct oxDevChannel {
    int32_t kind = kChannelDigital;
    // The control's offset in the device's state record (the button mask for pads); for a force actuator,
    // the index of its axis's first channel.
    int32_t object = 0;
    uint8_t source = 0;
    uint8_t state = 0;
    uint8_t state2 = 0;
    char name[kDevNameSize] = "Unamed";
    int32_t index = 0;  // the channel's own index in the table
    float value = 0.0f;
    int32_t code = 0;       // key-code and character channels: their value
    float heldTime = 0.0f;  // seconds since the down state last changed
    float rise = 0.0f;      // digital: value rise per second while down; analog: release threshold
    float fall = 0.0f;      // digital: value fall per second while up; analog: press threshold
    float effectTime = 0.0f;
    oxDevice* device = nullptr;
    int32_t sourceObject = -1;  // the backend's object that made the channel, for its name

    bool IsDown() const { return state & kChannelDown; }
};

// One channel bound to an action record.
struct oxDevLink {
    oxDevChannel* channel = nullptr;  // null: free slot
    uint16_t invert = 0;              // use 1 - value
    uint16_t reserved = 0;
};

enum oxDevCombine : int32_t { kCombineOr = 0, kCombineAnd = 1 };
enum oxDevValueMode : int32_t { kValueSum = 0, kValueAverage = 1, kValueMinimum = 2, kValueMaximum = 3 };

// Action record state bits.
enum : uint8_t {
    kActionDown = 1,
    kActionWasDown = 2,
    kActionChanged = 4,
    kActionPressed = 8,
    kActionReleased = 0x10,
    kActionEdgeBits = 0x1F,
};

struct oxDevAction {
    int32_t combine = kCombineOr;
    int32_t valueMode = kValueMaximum;
    uint8_t state = 0;
    float heldTime = 0.0f;
    int32_t capacity = 0;  // links reserved; 0 = unbound, not updated
    int32_t linkCount = 0;
    oxDevLink* links = nullptr;
    char name[kDevNameSize] = "Unamed";

    bool IsDown() const { return state & kActionDown; }
};

// Device flag bits.
enum : uint8_t { kDeviceAttached = 1, kDeviceSuspended = 2 };

// The base of every opened device. The channel table holds the digital channels first, then the analog
// ones (with the keyboard's key-code and character channels), then the force actuators.
class oxDevice {
  public:
    virtual ~oxDevice() = default;

    // The index of the key channel that types the character; -1 when none does (only keyboards answer).
    virtual int32_t FindKeyForChar(int character) const;
    virtual void Suspend() = 0;
    virtual void Resume() = 0;
    // Reads the hardware state into the channel values and down bits; false when it cannot.
    virtual bool Read() = 0;
    // Sends the force channels to the hardware.
    virtual bool UpdateOutputs() = 0;
    // The product name, cut to size - 1 characters.
    virtual bool GetName(char* buffer, uint32_t size) const;
    // The name the hardware gives the channel's control.
    virtual bool GetChannelName(const oxDevChannel& channel, char* buffer, uint32_t size) const;

    // The device's instance identity (product = false) or its product identity; kGuidUnknown for pads
    // and devices without a backend handle.
    oxGuid GetGuid(bool product) const;

    // The combined value of an action record's links; 0 when it has no link or its first link is free.
    static float GetSample(const oxDevAction& action);

    bool IsAttached() const { return flags & kDeviceAttached; }
    bool IsSuspended() const { return flags & kDeviceSuspended; }
    oxDevChannel* DigitalChannels() const { return channels; }
    oxDevChannel* AnalogChannels() const { return channels + digitalCount; }
    oxDevChannel* ForceChannels() const { return channels + digitalCount + analogCount; }

    int32_t type = kDevKeyboard;
    int32_t subtype = kDevJoystick;
    int32_t channelCount = 0;
    int32_t digitalCount = 0;
    int32_t analogCount = 0;
    int32_t forceCount = 0;
    uint8_t flags = 0;
    int32_t firstDown = -1;
    int32_t firstPressed = -1;
    float repeatDelay = 0.0f;  // automatic repeat of down channels; 0 turns it off
    float repeatInterval = 0.0f;
    float repeatDelayTimer = 0.0f;
    float repeatIntervalTimer = 0.0f;
    int32_t buildCursor = -1;
    oxDevChannel* specialChannel = nullptr;  // keyboards: the key-code channel
    oxDevChannel* channels = nullptr;
    char name[kDevNameSize] = "Unamed";
    int32_t backendId = -1;  // the backend's device, -1 for none
    oxGuid instanceGuid;
    oxGuid productGuid;
};

class oxDev : public oxLib {
  public:
    oxDev() : oxLib("oxDev", 1, 0, 0) {}

    // 0 on success; 1 when the backend cannot start.
    uint32_t Init() override;
    void Term() override;

    // The bump allocator of the device-memory block: zero-filled memory, or null (nothing changed) when
    // there is no block or the bytes would pass its end. Sizes are kept in 16-byte steps.
    void* Alloc(uint32_t bytes);
    // Gives the bytes back to the used count; the top allocation also gives its space back.
    void Release(void* memory, uint32_t bytes);

    oxDevBackend* Backend() const;

    int32_t joysticksOpened = 0;
    int32_t padCounter = 0;
    void* window = nullptr;
    oxDeviceMousePC* mouseArray = nullptr;
    oxDeviceKeyboardPC* keyboardArray = nullptr;
    oxDeviceJoyPC* joystickArray = nullptr;
    oxDeviceX360PadPC* padArray = nullptr;
    oxDevInitParams params;
    int32_t deviceCount = 0;
    oxDevice** devices = nullptr;  // mice, keyboards, joysticks, pads; null where a device did not open
    oxDevAction* actions = nullptr;
    uint8_t* blockBase = nullptr;
    uint8_t* blockCursor = nullptr;
    uint32_t blockSize = 0;
    uint32_t blockUsed = 0;
    bool initialised = false;
    bool backendStarted = false;

  private:
    template <class Device>
    Device* AllocDevices(int32_t count);
    template <class Device>
    void ReleaseDevices(Device*& array, int32_t count);
    void OpenMice(int32_t& slot);
    void OpenKeyboards(int32_t& slot);
    void OpenJoysticks(int32_t& slot);
    void CreatePads(int32_t& slot);
};

extern oxDev g_oxDev;

// The backend devices are opened through; null restores the SDL2 backend. Set it before the estimate.
void oxDevSetBackend(oxDevBackend* backend);

// Lowers mice, keyboards and joysticks to the numbers present (never above the maxima) and returns the
// bytes the devices will need; 0 when the backend cannot start.
uint32_t oxDevEstimateMemory(oxDevInitParams& params);

// The per-frame passes: read every device, update channels (with the frame time) and bound action
// records, send the outputs.
bool oxDevReadAll();
bool oxDevUpdate(float dt);
bool oxDevOutputAll();
// Focus changes: every device is suspended or resumed.
// The system pointer over the window that has the mouse: its position in that window's units (0..1 across
// its width and height) and its three buttons (bit 0 left, bit 1 right, bit 2 middle). False, nothing
// written, when no window has the mouse (a headless run).
bool oxDevReadPointer(float* x, float* y, uint32_t* buttons);

void oxDevSuspendAll();
void oxDevResumeAll();

// Clears every channel of the device: value 0, no down state, no edges.
void oxDevClearChannels(oxDevice* device);

// The first device of the type; the walk stops with null at the first empty slot.
oxDevice* oxDevFindDeviceByType(int32_t type);
// The table index of the n-th (from 0) device of that name (compared without case over 32 characters),
// empty slots skipped; -1 when none.
int32_t oxDevFindDeviceIndexByName(const char* name, int32_t n);
// The index of the first channel named exactly so; -1 when none.
int32_t oxDevFindChannelByName(const oxDevice* device, const char* name);
// The index of the n-th (from 0) force channel; -1 when none.
int32_t oxDevFindForceChannel(const oxDevice* device, int32_t n);

// count free links from the device-memory block, or null when it cannot hold them.
oxDevLink* oxDevAllocLinks(int32_t count);
void oxDevReleaseLinks(oxDevLink* links, int32_t count);

// Channel updates of one device with the frame time, and the update of one action record.
void oxDevUpdateChannels(oxDevice* device, float dt);
void oxDevActionUpdate(oxDevAction& action, float dt);

// A stick's polar form: magnitude 0 below inner and outer above it; angle in [0, 2 pi).
struct oxDevPolar {
    float magnitude;
    float angle;
};
oxDevPolar StickToPolar(float x, float y, float inner, float outer);
