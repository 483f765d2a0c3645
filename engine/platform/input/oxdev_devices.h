// The device classes of the input library: the system keyboard and mouse, game controllers with force
// feedback, and pad slots with two vibration motors. Their channel names are the vocabulary of the binding
// texts.
#pragma once

#include <cstdint>

#include "engine/platform/input/oxdev.h"

struct oxDevObjectInfo;

// The keys of a standard keyboard, in enumeration order, with the names printed on them in the French
// AZERTY layout ("SUP" is Delete, "LOWER" the key beside the left Shift on ISO keyboards).
struct oxDevKeyName {
    uint8_t scanCode;
    const char* name;
};
constexpr int kKeyNameCount = 126;
extern const oxDevKeyName kKeyNames[kKeyNameCount];
// The name of the key with that scan code, or null for a key the table does not know.
const char* oxDevKeyNameForScanCode(uint8_t scanCode);

// Scan codes the keyboard treats specially.
enum : uint8_t {
    kScanLeftShift = 0x2A,
    kScanRightShift = 0x36,
    kScanLeftCtrl = 0x1D,
    kScanRightCtrl = 0x9D,
    kScanRightAlt = 0xB8,
};

// The characters typed per scan code (plain, Shift, AltGr), built when a keyboard opens.
struct oxDevCharacterTables {
    uint8_t plain[256];
    uint8_t shift[256];
    uint8_t altGr[256];
};
extern oxDevCharacterTables g_oxDevCharacters;

// The channel table of a device from the device-memory block, each channel created with its index and
// device; null when the block cannot hold it. The release gives it back.
oxDevChannel* oxDevAllocChannels(oxDevice& device, int32_t count);
void oxDevReleaseChannels(oxDevice& device);

// A device read through a backend handle: opening, acquiring and names are shared.
class oxDeviceBackendPC : public oxDevice {
  public:
    void Suspend() override;
    void Resume() override;
    bool GetName(char* buffer, uint32_t size) const override;
    bool GetChannelName(const oxDevChannel& channel, char* buffer, uint32_t size) const override;

    // Controls named so far while the channels are built.
    struct NamingCounters {
        int32_t sliders = 0;
        int32_t hats = 0;
        int32_t buttons = 0;
        int32_t forces = 0;
    };
    // The channels a control takes.
    struct ObjectChannels {
        int32_t digital = 0;
        int32_t analog = 0;
        int32_t force = 0;
    };
    // Says what channels a control takes (a control the class does not read takes none) and, when build
    // is set, makes them. Called once per control to size the table and once more to fill it.
    using ObjectCallback = ObjectChannels (*)(oxDeviceBackendPC& device, const oxDevObjectInfo& object,
                                              int32_t objectIndex, NamingCounters& counters, bool build);

    // Takes the next channel of the table (build cursor + 1) before the force channels; null when full.
    oxDevChannel* NextChannel();

  protected:
    // Opens the backend's device, builds the channel table (extra channels after the controls' own)
    // through the callback, classifies the device and marks it attached. False when the device or its
    // table cannot be had.
    bool OpenBackendDevice(int32_t device, ObjectCallback callback, int32_t extraChannels);
    void SetRates(float digitalRate, float analogRise, float analogFall);
    // The read failed (device lost or unplugged): the channels keep their last values.
    bool MarkLost();
};

class oxDeviceKeyboardPC : public oxDeviceBackendPC {
  public:
    bool Open(int32_t device);
    int32_t FindKeyForChar(int character) const override;
    bool Read() override;
    bool UpdateOutputs() override { return true; }
};

class oxDeviceMousePC : public oxDeviceBackendPC {
  public:
    bool Open(int32_t device);
    bool Read() override;
    bool UpdateOutputs() override { return true; }
};

class oxDeviceJoyPC : public oxDeviceBackendPC {
  public:
    bool Open(int32_t device);
    bool Read() override;
    bool UpdateOutputs() override;

    bool hasForce = false;  // the constant force could be prepared
};

class oxDeviceX360PadPC : public oxDevice {
  public:
    static constexpr int32_t kChannels = 26;

    // Always takes its slot, connected or not; false only when the channel table cannot be had.
    bool Create(int32_t userIndex);
    void Suspend() override { flags |= kDeviceSuspended; }
    void Resume() override { flags &= uint8_t(~kDeviceSuspended); }
    bool Read() override;
    bool UpdateOutputs() override;

    int32_t userIndex = -1;
    bool created = false;
};
