// What a character at the wheel asks of the vehicle it drives. The vehicle implements it; the driver's
// behaviour ("CHDV") only reads its steering, speed, wheel and driver graphs and hands it the inputs.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class IDriveVehicle {
  public:
    virtual ~IDriveVehicle() = default;
    // The driving inputs; driverNotHero is false when the hero is at the wheel.
    virtual void SetDriveInput(float steering, float throttle, float brake, bool handBrake,
                               bool driverNotHero) = 0;
    // The vehicle's steering value (-1 full left .. 1 full right).
    virtual float DriveSteering() const = 0;
    // The squared length of the body's linear velocity (its four components), in (m/s)^2.
    virtual float DriveBodySpeedSquared() const = 0;
    // "SteeringWheel": the world matrix of its hand point 0 or 1; false when the vehicle has no wheel.
    virtual bool SteeringWheelHandPoint(int32_t which, Mat44& world) const = 0;
    // The driver animation-graph table: its default graph for key 0, else the entry of the key; null when
    // the vehicle has no table or no entry matches.
    virtual const void* DriverAnimGraph(int32_t vehicleGraphKey) const = 0;
};
