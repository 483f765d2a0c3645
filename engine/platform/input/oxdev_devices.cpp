/*
 * Turns the controls of keyboards, mice, joysticks and pads into channel tables, refreshes the
 * channels from the hardware state and sends force values back. Opening a backend device runs a
 * per-type callback over its controls twice, first to count channels and then, once the table is
 * allocated, to fill it; pads copy a fixed table instead. A channel keeps its control's place in
 * the state record, so a read fetches one record and picks the channel values out of it. On the
 * channels, reads touch only down bits, analog values and key codes, leaving edges and timing
 * alone. A device must be opened or created before it is read, and all keyboards share one set of
 * character tables.
 */
#include "engine/platform/input/oxdev_devices.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/platform/input/oxdev_backend.h"

// clang-format off
const oxDevKeyName kKeyNames[kKeyNameCount] = {
    {0x01, "ESC"}, {0x02, "1"}, {0x03, "2"}, {0x04, "3"}, {0x05, "4"}, {0x06, "5"}, {0x07, "6"}, {0x08, "7"},
    {0x09, "8"}, {0x0A, "9"}, {0x0B, "0"}, {0x0C, "CLOSE_BRACKET"}, {0x0D, "EQUAL"}, {0x0E, "BACKSPACE"},
    {0x0F, "TAB"},
    {0x10, "A"}, {0x11, "Z"}, {0x12, "E"}, {0x13, "R"}, {0x14, "T"}, {0x15, "Y"}, {0x16, "U"}, {0x17, "I"},
    {0x18, "O"}, {0x19, "P"}, {0x1A, "TREMA"}, {0x1B, "DOLLAR"}, {0x1C, "ENTER"}, {0x1D, "LCTRL"},
    {0x1E, "Q"}, {0x1F, "S"}, {0x20, "D"}, {0x21, "F"}, {0x22, "G"}, {0x23, "H"}, {0x24, "J"}, {0x25, "K"},
    {0x26, "L"}, {0x27, "M"}, {0x28, "PERCENT"}, {0x29, "SQUARE"}, {0x2A, "LSHIFT"}, {0x2B, "STAR"},
    {0x2C, "W"}, {0x2D, "X"}, {0x2E, "C"}, {0x2F, "V"}, {0x30, "B"}, {0x31, "N"}, {0x32, "COMMA"},
    {0x33, "SEMI_COLON"}, {0x34, "COLON"}, {0x35, "EXCLAMATION"}, {0x36, "RSHIFT"}, {0x37, "PAD_MUL"},
    {0x38, "LALT"}, {0x39, "SPACE"}, {0x3A, "CAPS_LOCK"},
    {0x3B, "F1"}, {0x3C, "F2"}, {0x3D, "F3"}, {0x3E, "F4"}, {0x3F, "F5"}, {0x40, "F6"}, {0x41, "F7"},
    {0x42, "F8"}, {0x43, "F9"}, {0x44, "F10"}, {0x45, "LOCK_NUM"}, {0x46, "SCROLL_LOCK"},
    {0x47, "PAD_7"}, {0x48, "PAD_8"}, {0x49, "PAD_9"}, {0x4A, "PAD_MINUS"}, {0x4B, "PAD_4"}, {0x4C, "PAD_5"},
    {0x4D, "PAD_6"}, {0x4E, "PAD_PLUS"}, {0x4F, "PAD_1"}, {0x50, "PAD_2"}, {0x51, "PAD_3"}, {0x52, "PAD_0"},
    {0x53, "PAD_DOT"},
    {0x56, "LOWER"}, {0x57, "F11"}, {0x58, "F12"}, {0x90, "PREV_TRACK"}, {0x99, "NEXT_TRACK"},
    {0x9C, "PAD_ENTER"}, {0x9D, "RCTRL"}, {0xA0, "MUTE"}, {0xA1, "CALC"}, {0xA2, "PLAY_PAUSE"},
    {0xA4, "MEDIA_STOP"}, {0xAE, "VOL_MINUS"}, {0xB0, "VOL_PLUS"}, {0xB2, "WEB_HOME"}, {0xB5, "PAD_DIV"},
    {0xB7, "PRINT_SCRN"}, {0xB8, "RALT"},
    {0xC5, "PAUSE"}, {0xC7, "HOME"}, {0xC8, "UP"}, {0xC9, "PAGE_UP"}, {0xCB, "LEFT"}, {0xCD, "RIGHT"},
    {0xCF, "END"}, {0xD0, "DOWN"}, {0xD1, "PAGE_DOWN"}, {0xD2, "INS"}, {0xD3, "SUP"}, {0xDB, "LOS"},
    {0xDC, "ROS"},
    {0xDD, "APPLICATION"}, {0xDE, "POWER"}, {0xDF, "SLEEP"}, {0xE3, "WAKE"}, {0xE5, "SEARCH"},
    {0xE6, "FAVORITES"}, {0xE7, "REFRESH"}, {0xE8, "WEB_STOP"}, {0xE9, "FORWARD"}, {0xEA, "BACK"},
    {0xEB, "COMPUTER"}, {0xEC, "MAIL"}, {0xED, "MEDIA"},
};
// clang-format on

oxDevCharacterTables g_oxDevCharacters;

namespace {

// At this rate a held button needs 0.1 s to bring its value from 0 to 1.
constexpr float kDigitalRate = 10.0f;      // value per second
constexpr float kAnalogThreshold = 0.15f;  // press and release threshold
// For non-digital channels these two are the release and press thresholds. Channel values end at
// 1, so thresholds this large cannot be reached.
constexpr float kNeverDownRise = 1e8f;     // the keyboard's special channels never go down
constexpr float kNeverDownFall = 1e9f;
// A movement of 60 units in one read gives 0.5; 120 or more gives 1.
constexpr float kMouseUnit = 1.0f / 120.0f;  // one wheel notch, or 120 units of movement, is a full push
constexpr float kJoystickUnit = 0.001f;      // axes run from -1000 to 1000
constexpr int32_t kMouseButtons = 8;
constexpr int32_t kJoySliders = 2;
constexpr int32_t kJoyHats = 4;
constexpr int32_t kJoyButtons = 128;
constexpr uint32_t kHatFullCircle = 36000;
constexpr uint32_t kUnitMagnitude = 10000;  // a force at full strength

// State offsets.
constexpr int32_t kMouseButtonOffset = 12;
// These offsets mirror the layout of oxDevJoyState: six 4-byte axes end at 24, two sliders at 32
// and four hats at 48. A change to that struct must be repeated here and in kJoyAxes.
constexpr int32_t kJoySliderOffset = 24;
constexpr int32_t kJoyHatOffset = 32;
constexpr int32_t kJoyButtonOffset = 48;

const char* const kHatDirections[4] = {"UP", "RIGHT", "DOWN", "LEFT"};

// The target must hold kDevNameSize bytes; a longer name is cut to 31 characters and still
// terminated.
void CopyName(char* out, const char* name) {
    std::snprintf(out, kDevNameSize, "%s", name);
}

// Reads four bytes at a byte offset of the state record. An offset that would reach outside the
// record gives 0 instead of a stray read, and memcpy avoids any alignment demand.
template <class State>
int32_t Int32At(const State& state, int32_t offset) {
    int32_t value = 0;
    if (offset >= 0 && size_t(offset) + sizeof(value) <= sizeof(State))
        std::memcpy(&value, reinterpret_cast<const uint8_t*>(&state) + offset, sizeof(value));
    return value;
}

template <class State>
uint8_t ByteAt(const State& state, int32_t offset) {
    if (offset < 0 || size_t(offset) >= sizeof(State)) return 0;
    return reinterpret_cast<const uint8_t*>(&state)[offset];
}

// The half of a signed reading that the channel takes, scaled and capped at 1.
float HalfAxis(const oxDevChannel& channel, int64_t raw, float unit) {
    // Bit 2 of the source selects the positive half. With a unit of 0.001, a reading of -500 gives
    // 0.5 on the negative half and 0 on the positive one. The 64-bit type lets the lowest 32-bit
    // reading be negated without overflow.
    int64_t half = (channel.source & 4) ? std::max<int64_t>(raw, 0) : std::max<int64_t>(-raw, 0);
    return std::min(float(half) * unit, 1.0f);
}

// Changes the down bit alone, so the previous-state and edge bits survive the read for the later
// channel update.
void SetDown(oxDevChannel& channel, bool down) {
    if (down)
        channel.state |= kChannelDown;
    else
        channel.state &= uint8_t(~kChannelDown);
}

// Two analog channels of one axis: the negative half, then the positive half.
void MakeHalfAxes(oxDeviceBackendPC& device, int32_t offset, const char* negative, const char* positive,
                  int32_t objectIndex) {
    // Both channels store the same offset and differ only in their source, which HalfAxis uses to
    // split the one signed reading.
    const char* names[2] = {negative, positive};
    const uint8_t sources[2] = {kSourceNegativeHalf, kSourcePositiveHalf};
    for (int half = 0; half < 2; ++half) {
        oxDevChannel* channel = device.NextChannel();
        if (!channel) return;
        channel->kind = kChannelAnalog;
        channel->object = offset;
        channel->source = sources[half];
        channel->sourceObject = objectIndex;
        CopyName(channel->name, names[half]);
    }
}

oxDevChannel* MakeDigital(oxDeviceBackendPC& device, int32_t offset, int32_t objectIndex) {
    oxDevChannel* channel = device.NextChannel();
    if (!channel) return nullptr;
    channel->kind = kChannelDigital;
    channel->object = offset;
    channel->sourceObject = objectIndex;
    return channel;
}

// ---- Keyboard ----

oxDeviceBackendPC::ObjectChannels KeyObject(oxDeviceBackendPC& device, const oxDevObjectInfo& object,
                                            int32_t objectIndex, oxDeviceBackendPC::NamingCounters&,
                                            bool build) {
    // The counts returned here must be the same whether build is set or not, since the counting
    // pass decides how many slots the building pass may fill.
    if (object.type != kObjectButton) return {};
    if (build) {
        // The scan code itself serves as the channel's offset, because the keyboard state is an
        // array of 256 bytes indexed by scan code.
        oxDevChannel* channel = MakeDigital(device, object.scanCode, objectIndex);
        // Keys are named by scan code, so a keyboard with more or other keys than the table still names
        // every key it knows correctly and leaves the others unnamed.
        const char* name = oxDevKeyNameForScanCode(object.scanCode);
        if (channel && name) CopyName(channel->name, name);
    }
    return {1, 0, 0};
}

// Keys that Read passes over when it looks for the key code, so that holding Shift and pressing a
// letter reports the letter. Left Alt is not among them and can be reported as the key code.
bool IsModifier(uint8_t scanCode) {
    return scanCode == kScanLeftShift || scanCode == kScanRightShift || scanCode == kScanLeftCtrl ||
           scanCode == kScanRightCtrl || scanCode == kScanRightAlt;
}

// ---- Mouse ----

oxDeviceBackendPC::ObjectChannels MouseObject(oxDeviceBackendPC& device, const oxDevObjectInfo& object,
                                              int32_t objectIndex,
                                              oxDeviceBackendPC::NamingCounters& counters, bool build) {
    if (object.type == kObjectAxis) {
        static const char* const kNames[3][2] = {
            {"LEFT", "RIGHT"}, {"UP", "DOWN"}, {"WHEEL_DOWN", "WHEEL_UP"}};
        // The mouse record holds three axes, and both the name table and the offset 4 * axis
        // depend on that limit.
        if (object.axis > kAxisZ) return {};
        if (build)
            MakeHalfAxes(device, 4 * object.axis, kNames[object.axis][0], kNames[object.axis][1],
                         objectIndex);
        return {0, 2, 0};
    }
    // Buttons past the eighth have no byte in the mouse record, so they get no channel.
    if (object.type != kObjectButton || counters.buttons >= kMouseButtons) return {};
    if (build) {
        oxDevChannel* channel = MakeDigital(device, kMouseButtonOffset + counters.buttons, objectIndex);
        if (channel) std::snprintf(channel->name, kDevNameSize, "BUTTON_%d", counters.buttons);
    }
    // Advances in the counting pass too, so that the button limit cuts off at the same object in
    // both passes.
    ++counters.buttons;
    return {1, 0, 0};
}

// ---- Joystick ----

struct AxisNaming {
    int32_t offset;
    const char* prefix;
    const char* negative;
    const char* positive;
};

// Indexed by oxDevAxisKind from kAxisX to kAxisRz, so the rows must keep the order of that enum.
// Sliders lie past the end and are named separately.
constexpr AxisNaming kJoyAxes[6] = {
    {0, "STICK_0_", "LEFT", "RIGHT"},       {4, "STICK_0_", "UP", "DOWN"},
    {8, "STICK_0_", "BACKWARD", "FORWARD"}, {12, "STICK_1_", "LEFT", "RIGHT"},
    {16, "STICK_1_", "UP", "DOWN"},         {20, "STICK_1_", "BACKWARD", "FORWARD"},
};

// An axis yields two analog channels plus a force channel if it is an actuator, a button one
// digital channel, and a hat four. Names and offsets follow the running counters, so controls are
// numbered in the order the backend lists them.
oxDeviceBackendPC::ObjectChannels JoyObject(oxDeviceBackendPC& device, const oxDevObjectInfo& object,
                                            int32_t objectIndex, oxDeviceBackendPC::NamingCounters& counters,
                                            bool build) {
    if (object.type == kObjectAxis) {
        bool slider = object.axis == kAxisSlider;
        if (slider && counters.sliders >= kJoySliders) return {};
        int32_t force = object.forceActuator ? 1 : 0;
        if (build) {
            if (force) {
                // Force channels sit at the end of the table, out of reach of NextChannel, and are
                // addressed directly. With 20 channels of which 2 are force, the first actuator
                // takes slot 18 and the second slot 19.
                oxDevChannel& channel =
                    device.channels[device.channelCount - device.forceCount + counters.forces];
                channel.kind = kChannelForce;
                // Must be taken before MakeHalfAxes moves the cursor; afterwards it would point
                // past the axis's own channels.
                channel.object = device.buildCursor + 1;  // the axis's first channel, made next
                channel.sourceObject = objectIndex;
                // 29 characters, the two-letter suffix and the terminator fill the 32 bytes
                // exactly, so a long object name cannot push the suffix out.
                std::snprintf(channel.name, kDevNameSize, "%.29sFF", object.name);
            }
            // naming.prefix may point into this buffer, so it has to outlive the formatting of
            // both names below. The second slider, for example, gets SLIDER_1_BACKWARD and
            // SLIDER_1_FORWARD.
            char prefix[kDevNameSize];
            std::snprintf(prefix, sizeof(prefix), "%s%d_", "SLIDER_", counters.sliders);
            AxisNaming naming =
                slider ? AxisNaming{kJoySliderOffset + 4 * counters.sliders, prefix, "BACKWARD", "FORWARD"}
                       : kJoyAxes[object.axis];
            char negative[2 * kDevNameSize];  // cut to a channel name when copied
            char positive[2 * kDevNameSize];
            std::snprintf(negative, sizeof(negative), "%s%s", naming.prefix, naming.negative);
            std::snprintf(positive, sizeof(positive), "%s%s", naming.prefix, naming.positive);
            MakeHalfAxes(device, naming.offset, negative, positive, objectIndex);
        }
        // Counters move only after the build step, which needs the number of the current slider
        // and actuator, starting at 0.
        counters.sliders += slider;
        counters.forces += force;
        return {0, 2, force};
    }
    if (object.type == kObjectButton) {
        if (counters.buttons >= kJoyButtons) return {};
        if (build) {
            oxDevChannel* channel = MakeDigital(device, kJoyButtonOffset + counters.buttons, objectIndex);
            if (channel) std::snprintf(channel->name, kDevNameSize, "BUTTON_%d", counters.buttons);
        }
        ++counters.buttons;
        return {1, 0, 0};
    }
    // Whatever is neither axis nor button is handled as a hat.
    if (counters.hats >= kJoyHats) return {};
    // The four channels share the offset of one hat angle; the direction in the upper source bits
    // tells them apart. DOWN, direction 2, gets source 2 | 2 << 2 = 10.
    for (int direction = 0; build && direction < 4; ++direction) {
        oxDevChannel* channel = MakeDigital(device, kJoyHatOffset + 4 * counters.hats, objectIndex);
        if (!channel) break;
        channel->source = HatSource(direction);
        std::snprintf(channel->name, kDevNameSize, "%s%d_%s", "POV_", counters.hats,
                      kHatDirections[direction]);
    }
    // Counted once per hat, not once per direction, because it selects the 4-byte angle in the
    // state record.
    ++counters.hats;
    return {4, 0, 0};
}

// Each direction covers an open half circle, so a diagonal sets two directions.
bool HatDirectionDown(uint32_t hat, int direction) {
    // The centred value 0xFFFFFFFF lies above the full circle and ends here, before it could pass
    // the test for up.
    if (hat >= kHatFullCircle) return false;  // centred
    switch (direction) {
        case 0:
            // Up spans the wrap at 0, hence the "or". An angle of 4500 sets up and right together,
            // while 9000 sets right alone because up ends just below it.
            return hat < 9000 || hat > 27000;
        case 1:
            return hat >= 1 && hat <= 17999;
        case 2:
            return hat >= 9001 && hat <= 26999;
        default:
            return hat >= 18001 && hat <= 35999;
    }
}

}  // namespace

const char* oxDevKeyNameForScanCode(uint8_t scanCode) {
    // A linear search that is run while a keyboard opens, not per frame. Null means the key has no
    // name and its channel keeps the default one.
    for (const oxDevKeyName& key : kKeyNames)
        if (key.scanCode == scanCode) return key.name;
    return nullptr;
}

// ---- Shared backend devices --------------------------------------------------------------------------

oxDevChannel* oxDeviceBackendPC::NextChannel() {
    // Stops short of the force channels, which are filled separately. buildCursor holds the last
    // slot handed out and starts at -1, so the first call returns slot 0.
    if (buildCursor + 1 >= channelCount - forceCount) return nullptr;
    return &channels[++buildCursor];
}

// Counts, allocates, then builds. Channels are laid down in the order the backend lists its
// objects, while the reads take the first digitalCount slots as digital, so buttons and hats have
// to be listed before axes. extraChannels are reserved behind the analog ones for the caller to
// set up.
bool oxDeviceBackendPC::OpenBackendDevice(int32_t device, ObjectCallback callback, int32_t extraChannels) {
    oxDevBackend& backend = *g_oxDev.Backend();
    oxDevBackendDevice info;
    if (!backend.Describe(device, info) || !backend.Open(device)) return false;

    int32_t objects = backend.ObjectCount(device);
    ObjectChannels need;
    NamingCounters counters;
    for (int32_t i = 0; i < objects; ++i) {
        oxDevObjectInfo object;
        // An object that cannot be described is passed over in both passes; its index is still
        // used up, so sourceObject stays the backend's own number.
        if (!backend.DescribeObject(device, i, object)) continue;
        ObjectChannels channels = callback(*this, object, i, counters, false);
        need.digital += channels.digital;
        need.analog += channels.analog;
        need.force += channels.force;
    }
    // The device was opened above, so a failed allocation has to close it again before reporting
    // failure.
    if (!oxDevAllocChannels(*this, need.digital + need.analog + need.force + extraChannels)) {
        backend.Close(device);
        return false;
    }
    // The counts must be set before the second pass, because NextChannel and the force slots are
    // computed from forceCount.
    digitalCount = need.digital;
    // The extra channels count as analog, which places the keyboard's two special channels inside
    // the analog range.
    analogCount = need.analog + extraChannels;
    forceCount = need.force;
    buildCursor = -1;
    // Without this reset the second pass would go on numbering where the first ended and hit the
    // limits too early.
    counters = {};
    for (int32_t i = 0; i < objects; ++i) {
        oxDevObjectInfo object;
        if (backend.DescribeObject(device, i, object)) callback(*this, object, i, counters, true);
    }

    backendId = device;
    type = info.type;
    subtype = info.type == kDevController ? info.subtype : kDevJoystick;
    // This is a generic name by device kind, so several mice share one name. The product name
    // comes from GetName. A controller that is not a wheel is called JOYSTICK, whatever its
    // subtype.
    CopyName(name, info.type == kDevKeyboard   ? "KEYBOARD"
                   : info.type == kDevMouse    ? "MOUSE"
                   : info.subtype == kDevWheel ? "WHEEL"
                                               : "JOYSTICK");
    productGuid = oxDevProductGuid(info.vendor, info.product);
    // The backend's instance number keeps two controllers of the same model apart, although their
    // product identity is equal.
    instanceGuid = {info.instance, info.vendor, info.product, {}};
    flags |= kDeviceAttached;
    return true;
}

// Channel kinds must be final before this runs. Force channels are not digital, so they receive
// the analog pair.
void oxDeviceBackendPC::SetRates(float digitalRate, float analogRise, float analogFall) {
    for (int32_t i = 0; i < channelCount; ++i) {
        oxDevChannel& channel = channels[i];
        bool digital = channel.kind == kChannelDigital;
        channel.rise = digital ? digitalRate : analogRise;
        channel.fall = digital ? digitalRate : analogFall;
    }
}

// Returns false so that a failing Read can return it directly. Channel values and down bits are
// left as they were at the last good read.
bool oxDeviceBackendPC::MarkLost() {
    flags &= uint8_t(~kDeviceAttached);
    return false;
}

// The flag follows the backend's answer: if it refuses to release the device, the device does not
// count as suspended.
void oxDeviceBackendPC::Suspend() {
    if (g_oxDev.Backend()->Unacquire(backendId)) flags |= kDeviceSuspended;
}

void oxDeviceBackendPC::Resume() {
    if (g_oxDev.Backend()->Acquire(backendId)) flags &= uint8_t(~kDeviceSuspended);
}

bool oxDeviceBackendPC::GetName(char* buffer, uint32_t size) const {
    oxDevBackendDevice info;
    if (!buffer || size == 0 || !g_oxDev.Backend()->Describe(backendId, info)) return false;
    std::snprintf(buffer, size, "%s", info.name);
    return true;
}

bool oxDeviceBackendPC::GetChannelName(const oxDevChannel& channel, char* buffer, uint32_t size) const {
    oxDevObjectInfo object;
    // A negative sourceObject marks a channel that no backend object made, such as the keyboard's
    // key-code and character channels.
    if (!buffer || size == 0 || channel.sourceObject < 0 ||
        !g_oxDev.Backend()->DescribeObject(backendId, channel.sourceObject, object))
        return false;
    std::snprintf(buffer, size, "%s", object.name);
    return true;
}

// ---- Keyboard ----------------------------------------------------------------------------------------

bool oxDeviceKeyboardPC::Open(int32_t device) {
    // The two extra channels are the key code and the character, in the last two slots of the
    // table.
    if (!OpenBackendDevice(device, KeyObject, 2)) return false;
    // The tables are global, so each keyboard that opens fills them again for all keyboards.
    g_oxDev.Backend()->BuildCharacterTables(g_oxDevCharacters.plain, g_oxDevCharacters.shift,
                                            g_oxDevCharacters.altGr);
    specialChannel = &channels[channelCount - 2];
    specialChannel->kind = kChannelKeyCode;
    specialChannel->code = -1;
    channels[channelCount - 1].kind = kChannelCharacter;
    // Has to follow the two kind assignments: a channel still marked digital would get the digital
    // rate instead of the unreachable thresholds.
    SetRates(kDigitalRate, kNeverDownRise, kNeverDownFall);
    // Starting as suspended makes a refused acquire visible: Resume clears the flag only on
    // success, and Open still returns true.
    flags |= kDeviceSuspended;
    Resume();
    return true;
}

bool oxDeviceKeyboardPC::Read() {
    uint8_t keys[256];
    if (!g_oxDev.Backend()->ReadKeyboard(backendId, keys)) return MarkLost();
    flags |= kDeviceAttached;
    // The first held key in channel order, not the one pressed first. It is a scan code, with -1
    // for no key or modifiers alone.
    int32_t first = -1;
    for (int32_t i = 0; i < digitalCount; ++i) {
        oxDevChannel& channel = channels[i];
        uint8_t scanCode = uint8_t(channel.object);
        bool down = keys[scanCode] & 0x80;
        SetDown(channel, down);
        if (down && first < 0 && !IsModifier(scanCode)) first = scanCode;
    }
    // AltGr is tested first and therefore wins when Shift is held as well.
    const uint8_t* table = (keys[kScanRightAlt] & 0x80) ? g_oxDevCharacters.altGr
                           : ((keys[kScanLeftShift] | keys[kScanRightShift]) & 0x80)
                               ? g_oxDevCharacters.shift
                               : g_oxDevCharacters.plain;
    if (specialChannel) specialChannel->code = first;
    // The test is needed because first is -1 when no key counts, which would index before the
    // table.
    channels[channelCount - 1].code = first >= 0 ? table[first] : 0;
    return true;
}

// The key that types the character: plain first, then with Shift, then with AltGr. The channel is found by
// its scan code, wherever the keyboard put it.
int32_t oxDeviceKeyboardPC::FindKeyForChar(int character) const {
    // In the tables 0 means that a key types nothing, so looking for 0 would match such keys.
    if (character <= 0 || character > 255) return -1;
    const uint8_t* tables[3] = {g_oxDevCharacters.plain, g_oxDevCharacters.shift, g_oxDevCharacters.altGr};
    for (const uint8_t* table : tables)
        for (int32_t scanCode = 0; scanCode < 256; ++scanCode) {
            if (table[scanCode] != character) continue;
            // The result is a channel index, not a scan code. If this keyboard has no channel for
            // the matching scan code, the search goes on with later scan codes and then the next
            // table.
            for (int32_t i = 0; i < digitalCount; ++i)
                if (channels[i].object == scanCode) return i;
        }
    return -1;
}

// ---- Mouse -------------------------------------------------------------------------------------------

bool oxDeviceMousePC::Open(int32_t device) {
    if (!OpenBackendDevice(device, MouseObject, 0)) return false;
    SetRates(kDigitalRate, kAnalogThreshold, kAnalogThreshold);
    flags |= kDeviceSuspended;
    Resume();
    return true;
}

bool oxDeviceMousePC::Read() {
    oxDevMouseState state;
    if (!g_oxDev.Backend()->ReadMouse(backendId, state)) return MarkLost();
    flags |= kDeviceAttached;
    // Bit 7 of the button byte means held; the channel's offset already includes the start of the
    // buttons.
    for (int32_t i = 0; i < digitalCount; ++i)
        SetDown(channels[i], ByteAt(state, channels[i].object) & 0x80);
    oxDevChannel* analog = AnalogChannels();
    // The values come from movement since the last read, so a mouse at rest gives 0 on both
    // halves.
    for (int32_t i = 0; i < analogCount; ++i)
        analog[i].value = HalfAxis(analog[i], Int32At(state, analog[i].object), kMouseUnit);
    return true;
}

// ---- Joystick ----------------------------------------------------------------------------------------

bool oxDeviceJoyPC::Open(int32_t device) {
    if (!OpenBackendDevice(device, JoyObject, 0)) return false;
    // Without actuator axes the backend is not asked. A device that cannot play a force still
    // opens, and its outputs are then simply not sent.
    if (forceCount > 0) hasForce = g_oxDev.Backend()->StartForce(device);
    SetRates(kDigitalRate, kAnalogThreshold, kAnalogThreshold);
    flags |= kDeviceSuspended;
    Resume();
    return true;
}

bool oxDeviceJoyPC::Read() {
    oxDevJoyState state;
    if (!g_oxDev.Backend()->ReadJoystick(backendId, state)) return MarkLost();
    flags |= kDeviceAttached;
    for (int32_t i = 0; i < digitalCount; ++i) {
        oxDevChannel& channel = channels[i];
        // The low two source bits separate the kinds: buttons have source 0. For a hat the
        // remaining bits are the direction, and the angle is read as unsigned so that the centred
        // value stays above the circle.
        bool hat = (channel.source & 3) == kSourceHat;
        SetDown(channel, hat ? HatDirectionDown(uint32_t(Int32At(state, channel.object)), channel.source >> 2)
                             : (ByteAt(state, channel.object) & 0x80) != 0);
    }
    oxDevChannel* analog = AnalogChannels();
    for (int32_t i = 0; i < analogCount; ++i)
        analog[i].value = HalfAxis(analog[i], Int32At(state, analog[i].object), kJoystickUnit);
    return true;
}

// Plays the force of one or two actuator axes. With no actuator or no active output there is
// nothing to send, and that counts as success.
bool oxDeviceJoyPC::UpdateOutputs() {
    if (forceCount == 0) return true;
    oxDevChannel* force = ForceChannels();
    auto magnitude = [](const oxDevChannel& channel) {
        // An axis whose output is not active contributes 0, and a negative value is raised to 0. A
        // value of 0.25 becomes 2500.
        if (!(channel.state2 & kChannelOutput)) return 0;
        return std::max(int32_t(channel.value * float(kUnitMagnitude)), 0);
    };
    // With one axis the second entry stays unset; the axis count of 1 tells the backend to use the
    // first entry alone.
    int32_t directions[2];
    int32_t axes;
    int32_t strength;
    if (forceCount == 1) {
        if (!(force[0].state2 & kChannelOutput)) return true;
        directions[0] = strength = magnitude(force[0]);
        axes = 1;
    } else {
        if (!((force[0].state2 | force[1].state2) & kChannelOutput)) return true;
        directions[0] = magnitude(force[0]);
        directions[1] = magnitude(force[1]);
        axes = 2;
        // The strength is the length of the two-axis vector: 6000 and 8000 give 10000. The
        // products are formed in float, before any rounding to an integer.
        strength = int32_t(std::sqrt(float(directions[0]) * float(directions[0]) +
                                     float(directions[1]) * float(directions[1])));
    }
    force[0].state2 &= uint8_t(~kChannelOutput);
    if (hasForce) g_oxDev.Backend()->SetConstantForce(backendId, directions, axes, strength);
    return true;
}

// ---- Pads --------------------------------------------------------------------------------------------

namespace {

// One row of the fixed pad layout. For digital channels object is a button mask, for analog ones a
// byte offset into oxDevPadState; motors do not use it.
struct PadChannel {
    const char* name;
    int32_t kind;
    int32_t object;
    uint8_t source;
};

// Rows must stay in the order digital, analog, force, and their numbers must match the counts set
// in Create, because the channel ranges are cut from those counts. The triggers have source 0,
// which keeps them out of the stick path in Read.
constexpr PadChannel kPadChannels[oxDeviceX360PadPC::kChannels] = {
    {"UP", kChannelDigital, kPadUp, 0},
    {"DOWN", kChannelDigital, kPadDown, 0},
    {"LEFT", kChannelDigital, kPadLeft, 0},
    {"RIGHT", kChannelDigital, kPadRight, 0},
    {"BUTTON_8", kChannelDigital, kPadStart, 0},
    {"BUTTON_9", kChannelDigital, kPadBack, 0},
    {"BUTTON_10", kChannelDigital, kPadLeftThumb, 0},
    {"BUTTON_11", kChannelDigital, kPadRightThumb, 0},
    {"BUTTON_4", kChannelDigital, kPadLeftShoulder, 0},
    {"BUTTON_5", kChannelDigital, kPadRightShoulder, 0},
    {"BUTTON_0", kChannelDigital, kPadA, 0},
    {"BUTTON_1", kChannelDigital, kPadB, 0},
    {"BUTTON_2", kChannelDigital, kPadX, 0},
    {"BUTTON_3", kChannelDigital, kPadY, 0},
    {"BUTTON_6", kChannelAnalog, 2, 0},
    {"BUTTON_7", kChannelAnalog, 3, 0},
    {"STICK_0_LEFT", kChannelAnalog, 4, kSourceNegativeHalf},
    {"STICK_0_RIGHT", kChannelAnalog, 4, kSourcePositiveHalf},
    {"STICK_0_DOWN", kChannelAnalog, 6, kSourceNegativeHalf},
    {"STICK_0_UP", kChannelAnalog, 6, kSourcePositiveHalf},
    {"STICK_1_LEFT", kChannelAnalog, 8, kSourceNegativeHalf},
    {"STICK_1_RIGHT", kChannelAnalog, 8, kSourcePositiveHalf},
    {"STICK_1_DOWN", kChannelAnalog, 10, kSourceNegativeHalf},
    {"STICK_1_UP", kChannelAnalog, 10, kSourcePositiveHalf},
    {"LEFT_MOTOR", kChannelForce, 0, 0},
    {"RIGHT_MOTOR", kChannelForce, 0, 0},
};

// 32767 maps to exactly 1. The lowest stick value, -32768, would come out slightly above 1 and is
// capped by HalfAxis.
constexpr float kPadStickUnit = 1.0f / 32767.0f;
constexpr float kPadTriggerUnit = 1.0f / 255.0f;

}  // namespace

bool oxDeviceX360PadPC::Create(int32_t index) {
    userIndex = index;
    oxDevPadState state;
    // An absent pad does not fail creation. It gets its full channel table, and Read marks it
    // attached as soon as a pad answers on this index.
    if (g_oxDev.Backend()->ReadPad(userIndex, state))
        flags |= kDeviceAttached;
    else
        flags &= uint8_t(~kDeviceAttached);
    if (!oxDevAllocChannels(*this, kChannels)) return false;
    digitalCount = 14;
    analogCount = 10;
    forceCount = 2;
    for (int32_t i = 0; i < kChannels; ++i) {
        oxDevChannel& channel = channels[i];
        const PadChannel& row = kPadChannels[i];
        CopyName(channel.name, row.name);
        channel.kind = row.kind;
        channel.object = row.object;
        channel.source = row.source;
        // Motor rows are not digital and so take the analog threshold.
        channel.rise = channel.fall = row.kind == kChannelDigital ? kDigitalRate : kAnalogThreshold;
    }
    type = kDevController;
    subtype = kDevGamepad;
    CopyName(name, "X360PAD");
    flags |= kDeviceSuspended;
    Resume();
    created = true;
    return true;
}

bool oxDeviceX360PadPC::Read() {
    oxDevPadState state;
    // Values and down bits keep their last state while the pad does not answer.
    if (!g_oxDev.Backend()->ReadPad(userIndex, state)) {
        flags &= uint8_t(~kDeviceAttached);
        return false;
    }
    flags |= kDeviceAttached;
    for (int32_t i = 0; i < digitalCount; ++i)
        SetDown(channels[i], (state.buttons & channels[i].object) != 0);
    oxDevChannel* analog = AnalogChannels();
    for (int32_t i = 0; i < analogCount; ++i) {
        oxDevChannel& channel = analog[i];
        if ((channel.source & 3) == kSourceHalfAxis) {
            int16_t raw;
            // Stick values are 16 bits wide, so the 32-bit reader would mix in the neighbouring
            // axis. There is no bounds check here: the offsets come from kPadChannels, whose
            // largest, 10, ends exactly at the 12 bytes of the record.
            std::memcpy(&raw, reinterpret_cast<const uint8_t*>(&state) + channel.object, sizeof(raw));
            channel.value = HalfAxis(channel, raw, kPadStickUnit);
        } else {
            // Triggers have one direction and need no split; a reading of 51 gives 0.2.
            channel.value = float(ByteAt(state, channel.object)) * kPadTriggerUnit;
        }
    }
    return true;
}

bool oxDeviceX360PadPC::UpdateOutputs() {
    // Speeds start at 0, so a motor whose output is not active is told to stop. They are sent on
    // each call, whether or not anything changed.
    uint16_t speeds[2] = {};
    oxDevChannel* force = ForceChannels();
    // The limit of 2 protects the speeds array. Clamping comes before the conversion, since a
    // float outside the range of uint16_t has no defined result there.
    for (int32_t i = 0; i < std::min(forceCount, 2); ++i)
        if (force[i].state2 & kChannelOutput)
            speeds[i] = uint16_t(std::clamp(force[i].value, 0.0f, 1.0f) * 65535.0f);
    g_oxDev.Backend()->SetPadVibration(userIndex, speeds[0], speeds[1]);
    return true;
}
