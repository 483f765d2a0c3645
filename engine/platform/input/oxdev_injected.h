// A device backend whose devices and states are set by hand: tests, tools and replays drive the input
// library through it without any input system. Reads hand out the states as set (mouse movement is
// consumed by the read, as a relative device's is); outputs are kept for inspection.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/input/oxdev_backend.h"

class oxDevInjectedBackend : public oxDevBackend {
  public:
    static constexpr int32_t kPadSlots = 4;

    struct Device {
        oxDevBackendDevice info;
        std::vector<oxDevObjectInfo> objects;
        bool open = false;
        bool acquired = false;
        bool lost = false;  // reads fail while set
        uint8_t keys[256] = {};
        oxDevMouseState mouse;
        oxDevJoyState joystick;
        bool forceStarted = false;
        int32_t forceMagnitude = -1;  // the last constant force played, -1 for none
        int32_t forceDirections[2] = {};
    };

    struct Pad {
        bool connected = false;
        oxDevPadState state;
        uint16_t left = 0;  // the last vibration sent
        uint16_t right = 0;
        int32_t vibrationCalls = 0;
    };

    // A keyboard with the given scan codes, in that order; by default the standard 126 keys.
    int32_t AddKeyboard(const std::vector<uint8_t>& scanCodes = {});
    // A mouse with X, Y and the wheel and the given number of buttons.
    int32_t AddMouse(int32_t buttons);
    // A game controller with the given axes (the first forceAxes of them can push back), hats and buttons.
    int32_t AddJoystick(uint16_t vendor, uint16_t product, const std::vector<oxDevAxisKind>& axes,
                        int32_t hats, int32_t buttons, int32_t forceAxes = 0, int32_t subtype = kDevJoystick);
    // A controller that the pad slots serve: it is listed but never opened as a joystick.
    int32_t AddPadController(uint16_t vendor, uint16_t product);

    Device& device(int32_t id) { return devices_[size_t(id)]; }
    Pad& pad(int32_t userIndex) { return pads_[userIndex]; }
    int32_t StartCount() const { return starts_; }
    int32_t RunningCount() const { return running_; }

    // Characters typed per scan code, handed to keyboards when they open.
    uint8_t plain[256] = {};
    uint8_t shift[256] = {};
    uint8_t altGr[256] = {};
    bool failStart = false;

    bool Start() override;
    void Stop() override;
    int32_t DeviceCount() const override;
    bool Describe(int32_t device, oxDevBackendDevice& out) const override;
    int32_t ObjectCount(int32_t device) const override;
    bool DescribeObject(int32_t device, int32_t object, oxDevObjectInfo& out) const override;
    bool Open(int32_t device) override;
    void Close(int32_t device) override;
    bool Acquire(int32_t device) override;
    bool Unacquire(int32_t device) override;
    bool ReadKeyboard(int32_t device, uint8_t keys[256]) override;
    bool ReadMouse(int32_t device, oxDevMouseState& state) override;
    bool ReadJoystick(int32_t device, oxDevJoyState& state) override;
    bool StartForce(int32_t device) override;
    void SetConstantForce(int32_t device, const int32_t* directions, int32_t axes,
                          int32_t magnitude) override;
    bool ReadPad(int32_t userIndex, oxDevPadState& state) override;
    void SetPadVibration(int32_t userIndex, uint16_t left, uint16_t right) override;
    void BuildCharacterTables(uint8_t plainOut[256], uint8_t shiftOut[256], uint8_t altGrOut[256]) override;

  private:
    const Device* Find(int32_t id) const;
    Device* Find(int32_t id);
    int32_t Add(Device device);

    std::vector<Device> devices_;
    Pad pads_[kPadSlots];
    int32_t starts_ = 0;
    int32_t running_ = 0;
};
