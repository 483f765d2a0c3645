// "CHDV" (`CCharDriveBehavior`): a character at the wheel of a vehicle. The vehicle binds itself
// (`SetVehicle`) and requests the behaviour; while it runs, the driving code of non-player drivers writes
// the inputs into it and every frame the behaviour hands them to the vehicle (with the hand brake on when
// the vehicle nearly stands and nothing accelerates or brakes), poses the arms on the wheel by the
// vehicle's steering ("$_MainBlendInDrivingLeft", "...Middle", "...Right") and keeps both hands on the
// wheel's hand points with the arm limbs' IK. Its graph is the one the vehicle gives its driver.
// Main thread only.
#pragma once

#include <cstdint>

#include "game/characters/behaviors/drive/drive_rules.h"
#include "game/characters/behaviors/drive/drive_vehicle.h"
#include "game/characters/body/ik/bone_chain.h"
#include "game/characters/character/character.h"

class CCharDriveBehavior;

// The arm limbs' target: the wheel's first hand point for the limb whose side flag is set, the second
// otherwise; nothing without a behaviour or a vehicle.
class CSteeringWheelTarget : public CIKLimbCallback {
  public:
    void Target(CIKLimb& limb, const Mat44& root) override;
    CCharDriveBehavior* behavior = nullptr;
};

class CCharDriveBehavior : public CCharacterBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;

    // The vehicle the next Begin drives (null: none).
    void SetVehicle(IDriveVehicle* vehicle) { this->vehicle = vehicle; }

    // The actor behaviour's keys, then "MaxSpeedToSetHandBrake" (km/h, default 2).
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void OnStateChanged(int32_t previous, int32_t current) override;
    void LeaveState(int32_t state, int32_t next) override;
    void Manage() override;
    const void* GetAnimGraph() const override;

    // The hand brake rule, the inputs to the vehicle, the posture; nothing without a vehicle.
    void UpdateDriving();
    void UpdatePosture();
    void SetHandsIK(bool on);

    CSteeringWheelTarget wheelTarget;
    float maxHandBrakeSpeed = kDefaultMaxSpeedToSetHandBrake * kKilometresPerHourToMetresPerSecond;  // m/s
    IDriveVehicle* vehicle = nullptr;
    float steering = 0, throttle = 0, brake = 0;
    bool handBrake = false;
    // The character's key into the vehicle's driver graph table (0: the table's default graph).
    int32_t vehicleGraphKey = 0;

  private:
    void PushPosture(const CDrivingPosture& posture);
};

// Registers "CHDV" (once per process).
void RegisterCharDriveBehavior();
