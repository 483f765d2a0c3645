/*
 * Runs the input devices out of one caller-supplied memory block. oxDevEstimateMemory sizes the
 * devices and lowers the requested counts to what is present; Init then carves the device table,
 * the actions, the devices and their channels from the block and opens the devices through the
 * backend. Each frame oxDevReadAll fetches raw input, and oxDevUpdate turns it into down, pressed
 * and released states, first for channels and then for the actions linked to them. Term closes the
 * devices, stops the backend and forgets the block. All of it works on the shared g_oxDev.
 */
#include "engine/platform/input/oxdev.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/platform/contract.h"
#include "engine/platform/input/oxdev_backend.h"
#include "engine/platform/input/oxdev_devices.h"

oxDev g_oxDev;

namespace {

oxDevBackend* g_backend = nullptr;

constexpr uint32_t kBlockAlign = 16;
constexpr float kTwoPi = 6.28318531f;

uint32_t BlockBytes(uint64_t bytes) {
    // Rounds up to the next multiple of 16: 20 becomes 32, while 32 stays 32. The sum is made in
    // 64 bits so that it cannot wrap for 32-bit sizes.
    return uint32_t((bytes + kBlockAlign - 1) & ~uint64_t(kBlockAlign - 1));
}

// What the devices of the backend need: counted per class up to the maxima, which are lowered to the
// numbers found.
struct DeviceCounter {
    int32_t mice, keyboards, joysticks;
};

uint32_t DeviceBytes(oxDevBackend& backend, int32_t device, uint32_t objectSize, int32_t extraChannels) {
    int32_t channels = extraChannels;
    int32_t objects = backend.ObjectCount(device);
    for (int32_t i = 0; i < objects; ++i) {
        oxDevObjectInfo object;
        if (!backend.DescribeObject(device, i, object)) continue;
        // An axis takes two channels, plus one when it can produce force. Two axes, one of them
        // with force, ten buttons and a hat need 5 + 10 + 4 = 19 channels.
        if (object.type == kObjectAxis) channels += 2 + (object.forceActuator ? 1 : 0);
        if (object.type == kObjectButton) channels += 1;
        if (object.type == kObjectHat) channels += 4;
    }
    return objectSize + BlockBytes(uint64_t(channels) * sizeof(oxDevChannel) + 4);
}

}  // namespace

oxGuid oxDevProductGuid(uint16_t vendor, uint16_t product) {
    oxGuid guid;
    // The product goes in the high half and the vendor in the low half: vendor 0x1234 and product
    // 0x5678 give 0x56781234.
    guid.data1 = uint32_t(product) << 16 | vendor;
    std::memcpy(guid.data4 + 2, "PIDVID", 6);
    return guid;
}

// ---- Devices ----------------------------------------------------------------------------------------

int32_t oxDevice::FindKeyForChar(int) const {
    return -1;
}

bool oxDevice::GetName(char*, uint32_t) const {
    return false;
}

bool oxDevice::GetChannelName(const oxDevChannel&, char*, uint32_t) const {
    return false;
}

oxGuid oxDevice::GetGuid(bool product) const {
    // A negative backendId means that no backend device stands behind this object; ReleaseDevices
    // uses the same test before it closes one.
    if (backendId < 0) return kGuidUnknown;
    return product ? productGuid : instanceGuid;
}

float oxDevice::GetSample(const oxDevAction& action) {
    // The first link decides whether there is a sample at all: without a channel there the result
    // is 0, whereas later links without a channel are merely skipped.
    if (action.linkCount <= 0 || !action.links || !action.links[0].channel) return 0.0f;
    float sum = 0.0f;
    float minimum = 0.0f;
    float maximum = 0.0f;
    bool first = true;
    for (int32_t i = 0; i < action.linkCount; ++i) {
        const oxDevLink& link = action.links[i];
        if (!link.channel) continue;
        float v = link.invert ? 1.0f - link.channel->value : link.channel->value;
        sum += v;
        minimum = first ? v : std::min(minimum, v);
        maximum = first ? v : std::max(maximum, v);
        first = false;
    }
    switch (action.valueMode) {
        case kValueSum:
            return sum;
        case kValueAverage:
            return sum / float(action.capacity);  // the capacity, not the links in use
        case kValueMinimum:
            return minimum;
        case kValueMaximum:
            return maximum;
        default:
            return 0.0f;
    }
}

// ---- The device-memory block --------------------------------------------------------------------------

void* oxDev::Alloc(uint32_t bytes) {
    // Allocation only moves the cursor up. Comparing with the space left, instead of adding to the
    // cursor first, avoids running past the end of the address range, and a failed request leaves
    // the block as it was.
    uint32_t size = BlockBytes(bytes);
    if (!blockBase || size > blockSize - uint32_t(blockCursor - blockBase)) return nullptr;
    void* memory = blockCursor;
    blockCursor += size;
    blockUsed += size;
    std::memset(memory, 0, size);
    return memory;
}

void oxDev::Release(void* memory, uint32_t bytes) {
    if (!memory) return;
    // The block stores no sizes, so callers must pass the same byte count they allocated. With A
    // allocated before B, releasing A first lowers only blockUsed; the cursor stays above A even
    // after B is released.
    uint32_t size = BlockBytes(bytes);
    blockUsed -= std::min(size, blockUsed);
    // Only the top allocation can give its space back; links released in reverse order of their
    // allocation return the block to where it was, so re-applied bindings do not use it up.
    if (static_cast<uint8_t*>(memory) + size == blockCursor) blockCursor = static_cast<uint8_t*>(memory);
}

oxDevBackend* oxDev::Backend() const {
    return g_backend ? g_backend : &oxDevSdlBackend();
}

// Backend() looks this pointer up on every call, so changing it between Init and Term would send
// Close and Stop to a backend other than the one that was started. Null selects the SDL backend.
void oxDevSetBackend(oxDevBackend* backend) {
    g_backend = backend;
}

oxDevChannel* oxDevAllocChannels(oxDevice& device, int32_t count) {
    auto* channels = static_cast<oxDevChannel*>(g_oxDev.Alloc(uint32_t(count) * sizeof(oxDevChannel)));
    if (!channels) return nullptr;
    for (int32_t i = 0; i < count; ++i) {
        // The block hands out raw bytes, so each channel is constructed in place. Its index must
        // start as its position, because SortChannels uses it to trace moved channels. No
        // destructor runs on release, so a channel must not own resources.
        new (channels + i) oxDevChannel;
        channels[i].index = i;
        channels[i].device = &device;
    }
    device.channels = channels;
    device.channelCount = count;
    return channels;
}

void oxDevReleaseChannels(oxDevice& device) {
    g_oxDev.Release(device.channels, uint32_t(device.channelCount) * sizeof(oxDevChannel));
    device.channels = nullptr;
}

// ---- Start-up and shut-down ---------------------------------------------------------------------------

uint32_t oxDevEstimateMemory(oxDevInitParams& params) {
    oxDevBackend& backend = *g_oxDev.Backend();
    if (!backend.Start()) return 0;
    DeviceCounter left = {params.mice, params.keyboards, params.joysticks};
    uint64_t total = 0;
    int32_t count = backend.DeviceCount();
    for (int32_t device = 0; device < count; ++device) {
        oxDevBackendDevice info;
        if (!backend.Describe(device, info)) continue;
        if (info.type == kDevMouse && left.mice > 0) {
            --left.mice;
            total += DeviceBytes(backend, device, sizeof(oxDeviceMousePC), 0);
        } else if (info.type == kDevKeyboard && left.keyboards > 0) {
            --left.keyboards;
            // The two extra channels belong to no object that the backend lists.
            total += DeviceBytes(backend, device, sizeof(oxDeviceKeyboardPC), 2);
        } else if (info.type == kDevController && !info.servedByPads && left.joysticks > 0) {
            --left.joysticks;
            total += DeviceBytes(backend, device, sizeof(oxDeviceJoyPC), 0);
        }
    }
    backend.Stop();
    // What is left of each allowance is taken off the maximum: 4 joysticks allowed and 1 found
    // leave 3, so the count becomes 1. A negative maximum matches no device and comes out as 0.
    params.mice -= left.mice;
    params.keyboards -= left.keyboards;
    params.joysticks -= left.joysticks;
    // Pads are charged for the full requested number, without asking the backend whether they are
    // connected.
    total +=
        uint64_t(std::max(params.pads, 0)) *
        (sizeof(oxDeviceX360PadPC) + BlockBytes(oxDeviceX360PadPC::kChannels * sizeof(oxDevChannel) + 4));
    return uint32_t(std::min<uint64_t>(total, UINT32_MAX));
}

template <class Device>
Device* oxDev::AllocDevices(int32_t count) {
    if (count <= 0) return nullptr;
    auto* array = static_cast<Device*>(Alloc(uint32_t(count) * sizeof(Device)));
    if (!array) return nullptr;
    for (int32_t i = 0; i < count; ++i)
        new (array + i) Device;
    return array;
}

template <class Device>
void oxDev::ReleaseDevices(Device*& array, int32_t count) {
    if (!array) return;
    for (int32_t i = 0; i < count; ++i) {
        Device& device = array[i];
        // The channels and the backend device go first, since both are reached through fields that
        // end with the destructor. The destructor is called by hand because AllocDevices
        // constructed the objects in place.
        oxDevReleaseChannels(device);
        if (device.backendId >= 0) Backend()->Close(device.backendId);
        device.~Device();
    }
    Release(array, uint32_t(count) * sizeof(Device));
    array = nullptr;
}

// The n-th device of a type among the backend's devices, or -1.
static int32_t NthBackendDevice(oxDevBackend& backend, int32_t type, int32_t n) {
    int32_t count = backend.DeviceCount();
    for (int32_t device = 0; device < count; ++device) {
        oxDevBackendDevice info;
        // The short circuit lowers n only for devices of the wanted type: among mouse, keyboard,
        // mouse, asking for mouse number 1 gives index 2.
        if (backend.Describe(device, info) && info.type == type && n-- == 0) return device;
    }
    return -1;
}

void oxDev::OpenMice(int32_t& slot) {
    mouseArray = AllocDevices<oxDeviceMousePC>(params.mice);
    // The slot advances even when a mouse is absent or fails to open, leaving a null entry. Each
    // class thus keeps a fixed range: one mouse, one keyboard, two joysticks and four pads occupy
    // slots 0, 1, 2-3 and 4-7. Loops over the table must therefore test for null.
    for (int32_t i = 0; i < params.mice; ++i, ++slot) {
        int32_t device = NthBackendDevice(*Backend(), kDevMouse, i);
        if (mouseArray && device >= 0 && mouseArray[i].Open(device)) devices[slot] = &mouseArray[i];
    }
}

void oxDev::OpenKeyboards(int32_t& slot) {
    keyboardArray = AllocDevices<oxDeviceKeyboardPC>(params.keyboards);
    for (int32_t i = 0; i < params.keyboards; ++i, ++slot) {
        int32_t device = NthBackendDevice(*Backend(), kDevKeyboard, i);
        if (keyboardArray && device >= 0 && keyboardArray[i].Open(device)) devices[slot] = &keyboardArray[i];
    }
}

void oxDev::OpenJoysticks(int32_t& slot) {
    joystickArray = AllocDevices<oxDeviceJoyPC>(params.joysticks);
    joysticksOpened = 0;
    oxDevBackend& backend = *Backend();
    int32_t count = backend.DeviceCount();
    for (int32_t device = 0; joystickArray && device < count && joysticksOpened < params.joysticks;
         ++device) {
        oxDevBackendDevice info;
        if (!backend.Describe(device, info) || info.type != kDevController || info.servedByPads) continue;
        // The count rises before Open, so a joystick that fails to open still uses up its array
        // element and its slot. Controllers served by the pads are passed over without using
        // either.
        oxDeviceJoyPC& joystick = joystickArray[joysticksOpened++];
        if (joystick.Open(device)) devices[slot + joysticksOpened - 1] = &joystick;
    }
    slot += params.joysticks;
}

void oxDev::CreatePads(int32_t& slot) {
    padCounter = 0;
    padArray = AllocDevices<oxDeviceX360PadPC>(params.pads);
    for (int32_t i = 0; i < params.pads; ++i, ++slot)
        if (padArray && padArray[i].Create(padCounter++)) devices[slot] = &padArray[i];
}

// Groups the channels by kind (digital, analog, key code, character, force), keeping their order within
// a kind, and rewrites the references to moved channels: each channel's own index and the axis index of
// force actuators. A stable insertion sort: tables are small and sorted once, without memory.
static void SortChannels(oxDevice& device) {
    oxDevChannel* channels = device.channels;
    int32_t count = device.channelCount;
    for (int32_t i = 1; i < count; ++i) {
        oxDevChannel moving = channels[i];
        int32_t j = i;
        // The strict comparison keeps channels of equal kind in order. The per-frame passes walk
        // the digital and analog groups as one contiguous run from the start, so the grouping must
        // be in place before the first update.
        for (; j > 0 && channels[j - 1].kind > moving.kind; --j)
            channels[j] = channels[j - 1];
        channels[j] = moving;
    }
    // The index fields still hold the old positions.
    for (int32_t j = 0; j < count; ++j) {
        oxDevChannel& force = channels[j];
        if (force.kind != kChannelForce) continue;
        // Translates the axis's old position into its new one. Axis, force, button at 0, 1, 2 sort
        // to button, axis, force, and the force channel's reference changes from 0 to 1. Stopping
        // at the match keeps the translated number from being translated again.
        for (int32_t k = 0; k < count; ++k)
            if (channels[k].kind != kChannelForce && channels[k].index == force.object) {
                force.object = k;
                break;
            }
    }
    if (device.specialChannel) {
        // Sorting moved the contents but not this pointer, so its offset is still the old position
        // of the wanted channel. The final renumbering must come after this search, which compares
        // old indices.
        int32_t old = int32_t(device.specialChannel - channels);
        for (int32_t k = 0; k < count; ++k)
            if (channels[k].index == old) device.specialChannel = &channels[k];
    }
    for (int32_t j = 0; j < count; ++j)
        channels[j].index = j;
}

uint32_t oxDev::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    deviceCount = std::max(params.mice, 0) + std::max(params.keyboards, 0) + std::max(params.joysticks, 0) +
                  std::max(params.pads, 0);
    auto address = reinterpret_cast<uintptr_t>(params.memory);
    uintptr_t aligned = (address + kBlockAlign - 1) & ~uintptr_t(kBlockAlign - 1);
    // The size must cover the bytes skipped for alignment, or the subtraction below would wrap. A
    // 100-byte block at 0x1004 starts at 0x1010 and keeps 88 bytes.
    bool usable = params.memory && params.memorySize >= aligned - address;
    blockBase = usable ? reinterpret_cast<uint8_t*>(aligned) : nullptr;
    blockCursor = blockBase;
    blockSize = usable ? params.memorySize - uint32_t(aligned - address) : 0;
    blockUsed = 0;

    devices = static_cast<oxDevice**>(Alloc(uint32_t(deviceCount) * sizeof(oxDevice*)));
    actions =
        static_cast<oxDevAction*>(Alloc(uint32_t(std::max(params.actionCount, 0)) * sizeof(oxDevAction)));
    if (actions)
        for (int32_t i = 0; i < params.actionCount; ++i)
            new (actions + i) oxDevAction;

    if (!Backend()->Start()) {
        devices = nullptr;
        actions = nullptr;
        blockCursor = blockBase;
        blockUsed = 0;
        Error("The input devices cannot be reached\n");
        return 1;
    }
    backendStarted = true;
    window = params.window;
    if (devices) {
        int32_t slot = 0;
        OpenMice(slot);
        OpenKeyboards(slot);
        OpenJoysticks(slot);
        CreatePads(slot);
        for (int32_t i = 0; i < deviceCount; ++i)
            if (devices[i]) SortChannels(*devices[i]);
    } else {
        // Without a device table the count drops to zero, so the per-frame loops never index a
        // null pointer.
        deviceCount = 0;
    }
    initialised = true;
    return 0;
}

void oxDev::Term() {
    // Devices are closed while the backend is still running. The counts in params must be
    // unchanged since Init: they set how many elements are destroyed, so a larger one would run
    // past the array and a smaller one would leave devices open.
    ReleaseDevices(mouseArray, params.mice);
    ReleaseDevices(keyboardArray, params.keyboards);
    ReleaseDevices(joystickArray, params.joysticks);
    ReleaseDevices(padArray, params.pads);
    if (backendStarted) Backend()->Stop();
    backendStarted = false;
    devices = nullptr;
    actions = nullptr;
    deviceCount = 0;
    blockBase = blockCursor = nullptr;
    blockSize = blockUsed = 0;
    initialised = false;
}

// ---- Per-frame passes --------------------------------------------------------------------------------

bool oxDevReadAll() {
    if (g_oxDev.backendStarted) g_oxDev.Backend()->BeginRead();
    for (int32_t i = 0; i < g_oxDev.deviceCount; ++i)
        if (g_oxDev.devices[i]) g_oxDev.devices[i]->Read();
    return true;
}

bool oxDevUpdate(float dt) {
    // Channels come before actions because an action reads the down bits of its linked channels;
    // the other order would delay it by one update.
    for (int32_t i = 0; i < g_oxDev.deviceCount; ++i)
        if (g_oxDev.devices[i]) oxDevUpdateChannels(g_oxDev.devices[i], dt);
    if (g_oxDev.actions)
        for (int32_t i = 0; i < g_oxDev.params.actionCount; ++i)
            if (g_oxDev.actions[i].capacity != 0) oxDevActionUpdate(g_oxDev.actions[i], dt);
    return true;
}

bool oxDevOutputAll() {
    for (int32_t i = 0; i < g_oxDev.deviceCount; ++i)
        if (g_oxDev.devices[i]) g_oxDev.devices[i]->UpdateOutputs();
    return true;
}

void oxDevSuspendAll() {
    for (int32_t i = 0; i < g_oxDev.deviceCount; ++i)
        if (g_oxDev.devices[i]) g_oxDev.devices[i]->Suspend();
}

void oxDevResumeAll() {
    for (int32_t i = 0; i < g_oxDev.deviceCount; ++i)
        if (g_oxDev.devices[i]) g_oxDev.devices[i]->Resume();
}

void oxDevClearChannels(oxDevice* device) {
    if (!device) return;
    for (int32_t i = 0; i < device->channelCount; ++i) {
        oxDevChannel& channel = device->channels[i];
        // The released bit lives in state2, so it needs its own mask. Held times and the repeat
        // timers are left running.
        channel.state &= uint8_t(~kChannelEdgeBits);
        channel.state2 &= uint8_t(~kChannelReleased);
        channel.value = 0.0f;
    }
}

// ---- Look-ups ----------------------------------------------------------------------------------------

oxDevice* oxDevFindDeviceByType(int32_t type) {
    for (int32_t i = 0; i < g_oxDev.deviceCount; ++i) {
        oxDevice* device = g_oxDev.devices[i];
        if (!device) return nullptr;
        if (device->type == type) return device;
    }
    return nullptr;
}

int32_t oxDevFindDeviceIndexByName(const char* name, int32_t n) {
    for (int32_t i = 0; i < g_oxDev.deviceCount; ++i) {
        oxDevice* device = g_oxDev.devices[i];
        // Letter case is ignored here, unlike in the channel look-up below, and n counts only
        // matching names, so 0 asks for the first.
        if (device && strncasecmp(device->name, name, kDevNameSize) == 0 && n-- == 0) return i;
    }
    return -1;
}

int32_t oxDevFindChannelByName(const oxDevice* device, const char* name) {
    for (int32_t i = 0; device && i < device->channelCount; ++i)
        if (std::strncmp(device->channels[i].name, name, kDevNameSize) == 0) return i;
    return -1;
}

int32_t oxDevFindForceChannel(const oxDevice* device, int32_t n) {
    for (int32_t i = 0; device && i < device->channelCount; ++i)
        if (device->channels[i].kind == kChannelForce && n-- == 0) return i;
    return -1;
}

oxDevLink* oxDevAllocLinks(int32_t count) {
    if (count <= 0) return nullptr;
    auto* links = static_cast<oxDevLink*>(g_oxDev.Alloc(uint32_t(count) * sizeof(oxDevLink)));
    if (links)
        for (int32_t i = 0; i < count; ++i)
            new (links + i) oxDevLink;
    return links;
}

void oxDevReleaseLinks(oxDevLink* links, int32_t count) {
    if (links && count > 0) g_oxDev.Release(links, uint32_t(count) * sizeof(oxDevLink));
}

// ---- Channels and actions ----------------------------------------------------------------------------

// Down, previous, changed, pressed and released from the new down bit; the held time restarts on a change.
template <class Record>
static bool UpdateEdges(Record& record, bool down, uint8_t downBit, uint8_t wasDownBit, uint8_t changedBit,
                        uint8_t pressedBit, uint8_t& releasedByte, uint8_t releasedBit, float dt) {
    // Channels keep the released bit in state2 and actions keep it in state, which is why its byte
    // is passed separately.
    bool wasDown = record.state & wasDownBit;
    bool changed = down != wasDown;
    record.state &= uint8_t(~(downBit | wasDownBit | changedBit | pressedBit));
    releasedByte &= uint8_t(~releasedBit);
    // The previous-state bit takes the new state at once, ready for the next call. For up, down,
    // down, up, the second call reports pressed, the third adds dt to the held time, and the
    // fourth reports released and restarts the time.
    if (down) record.state |= downBit | wasDownBit;
    if (changed) {
        record.state |= changedBit;
        if (down)
            record.state |= pressedBit;
        else
            releasedByte |= releasedBit;
        record.heldTime = 0.0f;
    } else {
        record.heldTime += dt;
    }
    return changed;
}

// After a change the repeat waits the delay out, then presses every held channel again each interval.
static void RepeatDownChannels(oxDevice& device, bool anyChanged, float dt) {
    if (device.repeatDelay == 0.0f || device.repeatInterval == 0.0f) return;
    if (anyChanged) {
        device.repeatDelayTimer = device.repeatDelay;
        device.repeatIntervalTimer = device.repeatInterval;
        return;
    }
    if (device.repeatDelayTimer > 0.0f) {
        device.repeatDelayTimer -= dt;
        return;
    }
    device.repeatIntervalTimer -= dt;
    if (device.repeatIntervalTimer > 0.0f) return;
    // Adding the interval instead of resetting the timer carries any overshoot into the next wait.
    // With a delay of 0.5, an interval of 0.25 and dt 0.25, the first repeat comes on the third
    // update after the change, then one on each update.
    device.repeatIntervalTimer += device.repeatInterval;
    for (int32_t i = 0; i < device.digitalCount + device.analogCount; ++i) {
        oxDevChannel& channel = device.channels[i];
        if (!channel.IsDown()) continue;
        channel.state2 &= uint8_t(~kChannelReleased);
        channel.state |= kChannelWasDown | kChannelChanged | kChannelPressed;
        channel.heldTime = 0.0f;
    }
}

void oxDevUpdateChannels(oxDevice* device, float dt) {
    if (device->IsSuspended()) return;
    oxDevChannel* digital = device->DigitalChannels();
    for (int32_t i = 0; i < device->digitalCount; ++i) {
        oxDevChannel& channel = digital[i];
        // For digital channels rise and fall are speeds per unit of time: with rise 4 and dt 0.1 a
        // held button reads 0.4, 0.8, then 1.
        channel.value = channel.IsDown() ? std::min(channel.value + channel.rise * dt, 1.0f)
                                         : std::max(channel.value - channel.fall * dt, 0.0f);
    }
    oxDevChannel* analog = device->AnalogChannels();
    for (int32_t i = 0; i < device->analogCount; ++i) {
        oxDevChannel& channel = analog[i];
        if (channel.kind != kChannelAnalog) continue;  // the keyboard's key-code and character channels
        // For analog channels the same two fields are thresholds. With fall 0.5 and rise 0.3, a
        // value of 0.55 sets the channel down, 0.4 leaves it down and 0.25 lets it up, so jitter
        // between the two does not toggle it.
        if (channel.value > channel.fall)
            channel.state |= kChannelDown;
        else if (channel.value < channel.rise)
            channel.state &= uint8_t(~kChannelDown);
    }
    oxDevChannel* force = device->ForceChannels();
    for (int32_t i = 0; i < device->forceCount; ++i)
        if (force[i].state2 & kChannelEffectTiming) force[i].effectTime += dt;

    device->firstDown = -1;
    device->firstPressed = -1;
    bool anyChanged = false;
    for (int32_t i = 0; i < device->digitalCount + device->analogCount; ++i) {
        oxDevChannel& channel = device->channels[i];
        // Runs after the thresholds above, since it compares the final down bit with the previous
        // one. The |= evaluates the call for every channel, even once a change is known.
        anyChanged |= UpdateEdges(channel, channel.IsDown(), kChannelDown, kChannelWasDown, kChannelChanged,
                                  kChannelPressed, channel.state2, kChannelReleased, dt);
        if (device->firstDown < 0 && channel.IsDown()) device->firstDown = i;
        if (device->firstPressed < 0 && (channel.state & kChannelPressed)) device->firstPressed = i;
    }
    // Comes after the scan, so a repeated press sets the pressed bit but does not appear in
    // firstPressed.
    RepeatDownChannels(*device, anyChanged, dt);
}

void oxDevActionUpdate(oxDevAction& action, float dt) {
    bool down = action.IsDown();
    if (action.combine == kCombineOr || action.combine == kCombineAnd) {
        bool any = false;
        bool every = true;
        for (int32_t i = 0; i < action.linkCount; ++i) {
            const oxDevChannel* channel = action.links[i].channel;
            // A link without a channel counts as up, so it keeps an And action from going down.
            bool linkDown = channel && channel->IsDown();
            any |= linkDown;
            every &= linkDown;
        }
        down = action.combine == kCombineOr ? any : every;
    }
    UpdateEdges(action, down, kActionDown, kActionWasDown, kActionChanged, kActionPressed, action.state,
                kActionReleased, dt);
}

oxDevPolar StickToPolar(float x, float y, float inner, float outer) {
    float m = std::sqrt(x * x + y * y);
    // The negated test stops a centred stick before it divides zero by zero, and catches NaN as
    // well.
    if (!(m > 0.0f)) return {0.0f, 0.0f};
    // Values between the limits are not rescaled, so the magnitude jumps from 0 to inner at the
    // edge of the dead zone. With limits 0.2 and 1, (0.3, 0.4) gives magnitude 0.5 and an angle of
    // about 0.927.
    float magnitude = m < inner ? 0.0f : m > outer ? outer : m;
    float angle = std::atan2(y / m, x / m);
    if (angle < 0.0f) angle += kTwoPi;
    if (angle >= kTwoPi) angle = 0.0f;  // a tiny negative angle rounds up to 2 pi
    return {magnitude, angle};
}
