// The input configuration: binds the 115 player actions to channels of the input devices, and every frame
// turns the action records into what the game reads: analog values, the movement and camera sticks with
// their world directions, toggles, and the rumble motors of the controller in use.
//
// Bindings come in sets read from INI text ("SetAction" lines): three built into the program (keyboard and
// mouse, pad, joystick) and one CONF.INI may name ("[Devices] ConfigUsed" names the section
// "DeviceConfig_" + value). The chosen set is copied into the active set, checked against the devices
// present and written into the input library's action records; until that succeeds a message is drawn on
// the screen every frame. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/platform/input/oxdev.h"
#include "engine/platform/math/mathlib.h"
#include "game/core/input/input_actions.h"

class CIniFile;
struct CRumbleDesc;
struct CStickSetupHolder;

// One binding of an action: a channel of a device.
struct CBinding {
    char device[kDevNameSize];  // upper case
    int32_t index;              // which device of that name, from 0; -1: the configuration's default
    char channel[kDevNameSize];
    oxGuid deviceGuid;  // the product of the device when the binding was made, or kGuidUnknown
};

struct CActionEntry {
    static constexpr int32_t kCapacity = 6;

    int32_t combine;  // kCombineOr or kCombineAnd
    int32_t toggle;   // 1 when "TOGGLE" was given
    int32_t capacity;
    int32_t count;  // bindings in use
    CBinding bindings[kCapacity];
};

// Bindings for every action of the name table, by action index.
struct CBindingSet {
    int32_t capacity = 0;  // entries
    int32_t count = 0;     // actions bound
    CActionEntry* entries = nullptr;
    const CActionNames* names = nullptr;
};

// A direction in the world or in a stick's own frame.
struct CStickDirection {
    Vec4 direction;  // a unit vector, or zero
    float length;
    int32_t sector;  // DirectionSector
    Mat44 frame;     // sideways, up, forward axes and position: the frame a stage uses when given none
};

struct CInputStick {
    float magnitude;  // 0..1 after the dead-zone remap
    float angle;      // radians in [0, 2 pi)
    CStickDirection worldDir;
    CStickDirection worldOut;  // worldDir after the world set-up stage
    CStickDirection localDir;
    CStickSetupHolder* localSetup;  // null: the stage passes its input through
    CStickDirection localOut;
    CStickSetupHolder* worldSetup;
    CStickDirection localWorldOut;  // localDir after worldSetup
};

struct CRumbleMotor {
    oxDevChannel* channel;  // the force channel driven, or null (unusable)
    float time;
    float rampIn;
    float rampOut;
    float activeTime;
    float intensity;
    float current;
    uint8_t active;
};

class CInputConfig {
  public:
    enum : uint32_t {
        kPending = 1,   // apply the bindings at the next update
        kComplete = 2,  // every binding resolved
        kLive = 4,
    };
    enum : int32_t { kMotorBoth = -1, kMotorLeft = 0, kMotorRight = 1 };
    enum BuiltInSet : int32_t { kKeyboardMouseSet, kPadSet, kJoystickSet, kBuiltInSetCount };

    static constexpr char kIncompleteMessage[] = "DEVICE CONFIG IS NOT FULLY COMPLETE !";
    static constexpr char kNotConnectedMessage[] = "DEVICE NOT CONNECTED !";

    // ---- Life cycle
    void Init(int32_t first, int32_t end);
    // Attaches the rumble motors anew and zeroes the mouse accumulators.
    void Reset();
    // Releases the toggled array.
    void Release();
    // Clears the bindings, the toggled array and the set in force.
    void End();
    // Every frame, before the input library's passes: applies pending bindings, draws the messages, then
    // evaluates sticks, world directions, toggles and rumble.
    void Update(float dt);

    // ---- Binding sets
    // Reads the three built-in texts, repairs the keyboard and mouse set and makes it the default.
    static void LoadBuiltInBindings();
    // The user set from "[Devices] ConfigUsed" of the INI text, copied into the active set (the default
    // set when the user set binds nothing), which becomes the set in force.
    void SelectBindings(const CIniFile& ini);
    // Releases the user set, the built-in sets and the active set.
    static void ReleaseBindingSets();

    static CBindingSet& BuiltInBindings(int32_t set);
    static CBindingSet& UserBindings();
    static CBindingSet& ActiveBindings();
    static CBindingSet* DefaultBindings();

    // Every "SetAction" line of the section into the set (reallocated); true when there was a line.
    static bool ReadBindings(CBindingSet& set, const CIniFile& ini, const char* section);
    // Reads the built-in text of a known controller's row (row 0 when out of range) into the set.
    static bool ReadBuiltInText(int32_t row, CBindingSet& set);
    static void CopyBindingSet(CBindingSet& destination, const CBindingSet& source);
    static bool AllocBindingSet(CBindingSet& set, const CActionNames& names);
    static void FreeBindingSet(CBindingSet& set);

    // ---- Binding helpers of the options menus
    static bool AreAllActionsBound(const CBindingSet& set);
    bool MixesDevices(const CBindingSet& set) const;
    static int32_t FindConflict(const CBindingSet& set, int32_t action, const oxDevChannel* channel);
    static int32_t CountConflicts(const CBindingSet& set, int32_t action, const oxDevChannel* channel);
    static void SetBindingChannel(CBindingSet& set, int32_t action, const oxDevChannel* channel);
    // The known controller's row of a product, or -1.
    static bool FindGuid(const oxGuid& product, int32_t& row);

    // ---- Resolving and applying
    oxDevice* GetBindingDevice(const CBinding& binding) const;
    oxDevChannel* GetBindingChannel(const CBinding& binding) const;
    bool ValidateBindings() const;
    void ApplyBindings();
    void ClearBindings();

    // ---- The devices the set in force binds, for the check that they stay connected
    // Every device and channel its bindings name is there, and every controller among those devices is
    // attached; true without a set.
    bool AreInputDevicesPresent() const;
    // The devices its bindings name, in binding order, with their types (oxDevType); one entry per binding
    // whose device is there. How many were written, at most max.
    size_t BoundDevices(const oxDevice** devices, int32_t* types, size_t max) const;
    // The device is one of the input library's and attached; false for any other pointer (a device of a
    // library that was stopped since it was recorded).
    static bool IsDeviceConnected(const void* device);

    // ---- Queries by action index
    const oxDevAction& GetAction(int32_t action) const;
    bool IsActionPressed(int32_t action) const;
    bool IsActionOff(int32_t action) const;
    float GetActionAnalog(int32_t action) const;
    bool IsStickBinding(int32_t action) const;
    bool IsMouseDirectionBinding(int32_t action) const;

    // ---- Camera hooks
    void SetCameraAxis(const Vec4& direction);
    void OnCameraCut();
    void ResetStick(CInputStick& stick, bool full);

    // ---- Rumble
    void AttachRumbleMotors();
    void StartRumble(int32_t motor, float rampOut, float rampIn, float activeTime, float intensity);
    void StartRumbleDesc(const CRumbleDesc& desc);
    bool IsRumbling() const;
    // Vibration switched off: every running motor ends at its next step.
    void EndRumbles();
    void UpdateRumble(float dt);

    uint32_t flags = 0;
    int32_t firstAction = 0;
    int32_t endAction = 0;
    int32_t defaultDeviceIndex = 0;
    CBindingSet* set = nullptr;
    uint8_t* toggled = nullptr;
    CInputStick moveStick = {};
    CInputStick lookStick = {};
    // The factor the look stick's magnitude was last scaled by: 1, or the first sensitivity times 21
    // while the mouse moves the camera directly. The follow camera scales the look axes by it.
    float lookSensitivity = 1.0f;
    float mouseX = 0.0f;
    float mouseY = 0.0f;
    Vec4 cameraAxis = {0, 0, 0, -1};  // w -1: no axis given yet
    Vec4 lockedCamera = {};
    Vec4 lockedDirection = {};
    float lockedHeading = 0.0f;
    float lockTimer = -1.0f;  // -1: no lock
    bool lockRequested = false;
    CRumbleMotor motors[2] = {};

  private:
    bool HasCameraAxis() const;
    const CActionEntry* Entry(int32_t action) const;
    void EvaluateMoveStick(float dt);
    void EvaluateLookStick(float dt);
    void UpdateWorldDirections(float dt);
    void UpdateToggles();
    void ClearHeadingLock();
    void UpdateHeadingLock(float dt);
};

CInputConfig* GetActiveInputConfig();
void SetActiveInputConfig(CInputConfig* config);

// The game's configuration object.
extern CInputConfig g_InputConfig;

// Builds the stick's local direction from its magnitude and angle and runs its two local stages.
void BuildStickLocalDirection(CInputStick& stick, bool apply, float dt);
// One set-up stage from input into output: the holder given (else the stick's world set-up) with the
// frame given (else the output's own); without a holder, or with apply false, the input passes through.
void ApplyStickSetupStage(const CStickSetupHolder* holder, const CStickDirection& input,
                          const CInputStick& stick, CStickDirection& output, const Mat44* frame, bool apply,
                          float dt);
// The world direction of a stick: -axis turned about the world up axis by -angle (pushed right gives
// -axis, pushed forward axis x up); zero for magnitude 0. The sector is left as it was.
void StickDirectionFromAngle(CStickDirection& out, float angle, float magnitude, const Vec4& axis);
