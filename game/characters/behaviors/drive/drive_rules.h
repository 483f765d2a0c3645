// The rules of a driver at the wheel: his arms' posture follows the vehicle's steering through three blend
// weights, and a nearly stopped vehicle that nothing accelerates or brakes gets its hand brake.
// Pure functions and values: any thread.
#pragma once

// "MaxSpeedToSetHandBrake" is given in kilometres per hour; the rule compares metres per second.
inline constexpr float kKilometresPerHourToMetresPerSecond = 0.2777778f;
inline constexpr float kDefaultMaxSpeedToSetHandBrake = 2.0f;  // km/h

// "$_MainBlendInDrivingLeft", "$_MainBlendInDrivingMiddle", "$_MainBlendInDrivingRight".
struct CDrivingPosture {
    float left = 0, middle = 1, right = 0;
};
CDrivingPosture DrivingPostureWeights(float steering);

// The hand brake after the rule: set when the squared body speed is below the squared maximum and neither
// throttle nor brake reaches 0.001; the rule never clears it.
bool ApplyHandBrakeRule(bool handBrake, float speedSquared, float maxSpeed, float throttle, float brake);
