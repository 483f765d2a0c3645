/*
 * Builds devices in memory and plays the backend's part for them: the Add functions compose a
 * description and an object list and append both to one vector, whose index is the device id the
 * other calls take. Keyboard, mouse and joystick reads need an order of calls, Open and then
 * Acquire, and the lost flag makes Acquire and those reads fail. Pad slots stand apart from the
 * vector: their connected flag, not Open or Acquire, decides whether a slot can be read. Forces
 * and vibrations are just stored with the device or slot they were sent to.
 */
#include "engine/platform/input/oxdev_injected.h"

#include <cstdio>
#include <cstring>

#include "engine/platform/input/oxdev_devices.h"

namespace {

// Indexed by oxDevAxisKind, so the entries must follow the order of that enum; AddMouse puts its
// own name in place of the Z entry.
const char* const kAxisNames[] = {"X Axis",     "Y Axis",     "Z Axis", "X Rotation",
                                  "Y Rotation", "Z Rotation", "Slider"};

oxDevObjectInfo Button(int32_t n) {
    oxDevObjectInfo object;
    object.type = kObjectButton;
    std::snprintf(object.name, sizeof(object.name), "Button %d", n);
    return object;
}

}  // namespace

int32_t oxDevInjectedBackend::Add(Device device) {
    // Taken before the push, so the first device gets index 0 and instance 1. Devices are never
    // removed, which keeps ids valid, but a push may move the vector's storage: a reference from
    // device() must be fetched again after another Add.
    device.info.instance = uint32_t(devices_.size()) + 1;
    devices_.push_back(std::move(device));
    return int32_t(devices_.size()) - 1;
}

int32_t oxDevInjectedBackend::AddKeyboard(const std::vector<uint8_t>& scanCodes) {
    Device device;
    device.info.type = kDevKeyboard;
    std::snprintf(device.info.name, sizeof(device.info.name), "Keyboard");
    auto addKey = [&](uint8_t scanCode) {
        oxDevObjectInfo key;
        key.type = kObjectButton;
        key.scanCode = scanCode;
        // A scan code the name table does not know still becomes a key, under the plain name
        // "Key".
        const char* name = oxDevKeyNameForScanCode(scanCode);
        std::snprintf(key.name, sizeof(key.name), "%s", name ? name : "Key");
        device.objects.push_back(key);
    };
    if (scanCodes.empty())
        for (const oxDevKeyName& key : kKeyNames)
            addKey(key.scanCode);
    for (uint8_t scanCode : scanCodes)
        addKey(scanCode);
    return Add(std::move(device));
}

int32_t oxDevInjectedBackend::AddMouse(int32_t buttons) {
    Device device;
    device.info.type = kDevMouse;
    std::snprintf(device.info.name, sizeof(device.info.name), "Mouse");
    for (oxDevAxisKind axis : {kAxisX, kAxisY, kAxisZ}) {
        oxDevObjectInfo object;
        object.type = kObjectAxis;
        object.axis = axis;
        std::snprintf(object.name, sizeof(object.name), "%s", axis == kAxisZ ? "Wheel" : kAxisNames[axis]);
        device.objects.push_back(object);
    }
    for (int32_t i = 0; i < buttons; ++i)
        device.objects.push_back(Button(i));
    return Add(std::move(device));
}

int32_t oxDevInjectedBackend::AddJoystick(uint16_t vendor, uint16_t product,
                                          const std::vector<oxDevAxisKind>& axes, int32_t hats,
                                          int32_t buttons, int32_t forceAxes, int32_t subtype) {
    Device device;
    device.info.type = kDevController;
    device.info.subtype = subtype;
    device.info.vendor = vendor;
    device.info.product = product;
    // Four hex digits each, filled with zeros: vendor 0x12 and product 0xAB give "Controller
    // 0012:00AB".
    std::snprintf(device.info.name, sizeof(device.info.name), "Controller %04X:%04X", vendor, product);
    for (size_t i = 0; i < axes.size(); ++i) {
        oxDevObjectInfo object;
        object.type = kObjectAxis;
        object.axis = axes[i];
        // With forceAxes 2, axes 0 and 1 are actuators and axis 2 is not.
        object.forceActuator = int32_t(i) < forceAxes;
        std::snprintf(object.name, sizeof(object.name), "%s", kAxisNames[axes[i]]);
        device.objects.push_back(object);
    }
    for (int32_t i = 0; i < hats; ++i) {
        oxDevObjectInfo object;
        object.type = kObjectHat;
        std::snprintf(object.name, sizeof(object.name), "Hat %d", i);
        device.objects.push_back(object);
    }
    for (int32_t i = 0; i < buttons; ++i)
        device.objects.push_back(Button(i));
    return Add(std::move(device));
}

int32_t oxDevInjectedBackend::AddPadController(uint16_t vendor, uint16_t product) {
    int32_t id = AddJoystick(vendor, product, {kAxisX, kAxisY, kAxisRx, kAxisRy}, 1, 10, 0, kDevGamepad);
    // Set afterwards because AddJoystick has no parameter for it. Open refuses the device from
    // here on, while Describe and the object calls still show it.
    devices_[size_t(id)].info.servedByPads = true;
    return id;
}

const oxDevInjectedBackend::Device* oxDevInjectedBackend::Find(int32_t id) const {
    // An id outside the vector, negative ones included, yields null, which the callers turn into
    // false, 0 or no action.
    return id >= 0 && size_t(id) < devices_.size() ? &devices_[size_t(id)] : nullptr;
}

oxDevInjectedBackend::Device* oxDevInjectedBackend::Find(int32_t id) {
    return id >= 0 && size_t(id) < devices_.size() ? &devices_[size_t(id)] : nullptr;
}

bool oxDevInjectedBackend::Start() {
    // A refused start leaves both counters alone, so StartCount counts successes and RunningCount
    // the successes not yet matched by a Stop.
    if (failStart) return false;
    ++starts_;
    ++running_;
    return true;
}

void oxDevInjectedBackend::Stop() {
    --running_;
}

int32_t oxDevInjectedBackend::DeviceCount() const {
    return int32_t(devices_.size());
}

bool oxDevInjectedBackend::Describe(int32_t id, oxDevBackendDevice& out) const {
    const Device* device = Find(id);
    // For an unknown id, out keeps its old contents.
    if (device) out = device->info;
    return device;
}

int32_t oxDevInjectedBackend::ObjectCount(int32_t id) const {
    const Device* device = Find(id);
    return device ? int32_t(device->objects.size()) : 0;
}

bool oxDevInjectedBackend::DescribeObject(int32_t id, int32_t object, oxDevObjectInfo& out) const {
    const Device* device = Find(id);
    if (!device || object < 0 || size_t(object) >= device->objects.size()) return false;
    out = device->objects[size_t(object)];
    return true;
}

bool oxDevInjectedBackend::Open(int32_t id) {
    Device* device = Find(id);
    if (!device || device->info.servedByPads) return false;
    device->open = true;
    return true;
}

void oxDevInjectedBackend::Close(int32_t id) {
    // Closing also drops the acquisition, so a reopened device must be acquired again before it
    // reads.
    if (Device* device = Find(id)) device->open = device->acquired = false;
}

bool oxDevInjectedBackend::Acquire(int32_t id) {
    Device* device = Find(id);
    if (!device || !device->open || device->lost) return false;
    device->acquired = true;
    return true;
}

bool oxDevInjectedBackend::Unacquire(int32_t id) {
    Device* device = Find(id);
    if (!device || !device->open) return false;
    device->acquired = false;
    return true;
}

bool oxDevInjectedBackend::ReadKeyboard(int32_t id, uint8_t keys[256]) {
    Device* device = Find(id);
    // The lost flag does not clear acquired: once it is reset by hand, reads work again without a
    // new Acquire.
    if (!device || !device->acquired || device->lost) return false;
    std::memcpy(keys, device->keys, 256);
    return true;
}

bool oxDevInjectedBackend::ReadMouse(int32_t id, oxDevMouseState& state) {
    Device* device = Find(id);
    if (!device || !device->acquired || device->lost) return false;
    state = device->mouse;
    device->mouse.x = device->mouse.y = device->mouse.z = 0;
    return true;
}

bool oxDevInjectedBackend::ReadJoystick(int32_t id, oxDevJoyState& state) {
    Device* device = Find(id);
    if (!device || !device->acquired || device->lost) return false;
    state = device->joystick;
    return true;
}

bool oxDevInjectedBackend::StartForce(int32_t id) {
    Device* device = Find(id);
    if (!device) return false;
    device->forceStarted = true;
    return true;
}

void oxDevInjectedBackend::SetConstantForce(int32_t id, const int32_t* directions, int32_t axes,
                                            int32_t magnitude) {
    Device* device = Find(id);
    if (!device) return;
    device->forceMagnitude = magnitude;
    // Both stored directions are rewritten each time: with one axis the second becomes 0 instead
    // of keeping an earlier value, and directions is not read beyond axes.
    for (int32_t i = 0; i < 2; ++i)
        device->forceDirections[i] = i < axes ? directions[i] : 0;
}

bool oxDevInjectedBackend::ReadPad(int32_t userIndex, oxDevPadState& state) {
    if (userIndex < 0 || userIndex >= kPadSlots || !pads_[userIndex].connected) return false;
    state = pads_[userIndex].state;
    return true;
}

void oxDevInjectedBackend::SetPadVibration(int32_t userIndex, uint16_t left, uint16_t right) {
    if (userIndex < 0 || userIndex >= kPadSlots) return;
    // Stored whether or not the slot is connected, and counted even when the values repeat, so a
    // test can tell a resend from silence.
    pads_[userIndex].left = left;
    pads_[userIndex].right = right;
    ++pads_[userIndex].vibrationCalls;
}

void oxDevInjectedBackend::BuildCharacterTables(uint8_t plainOut[256], uint8_t shiftOut[256],
                                                uint8_t altGrOut[256]) {
    std::memcpy(plainOut, plain, 256);
    std::memcpy(shiftOut, shift, 256);
    std::memcpy(altGrOut, altGr, 256);
}
