// The two rumble motors: vibration envelopes (ramp in, hold, ramp out) played on the force channels of
// the controller the player moves with.
#include "engine/platform/math/gameplay_math.h"
#include "game/core/input/input_config.h"
#include "game/core/input/input_game.h"
#include "game/core/input/stick_setup.h"

namespace {

// A motor that lets its channel go leaves it silent rather than at its last strength.
void Detach(CRumbleMotor& motor) {
    if (motor.channel) motor.channel->value = 0.0f;
    motor = {};
}

}  // namespace

void CInputConfig::AttachRumbleMotors() {
    // Both motors let go first, so every early return below leaves them without a channel and a
    // change of device leaves no old channel running.
    for (CRumbleMotor& motor : motors)
        Detach(motor);
    int32_t record = firstAction + PL_ACTION_LEFT;
    if (!g_oxDev.actions || record >= g_oxDev.params.actionCount) return;
    const oxDevAction& left = g_oxDev.actions[record];
    if (left.linkCount <= 0 || !left.links || !left.links[0].channel) return;
    oxDevice* device = left.links[0].channel->device;
    // A device with a single force channel fills motors[0] only; the other methods skip a motor
    // whose channel is null.
    for (int32_t j = 0; j < 2 && j < device->forceCount; ++j) {
        int32_t channel = oxDevFindForceChannel(device, j);
        if (channel >= 0) motors[j].channel = &device->channels[channel];
    }
}

// Restarts the envelope from time zero, replacing one still running. The vibration option is
// tested here and not in UpdateRumble, so switching it off later does not cut an envelope already
// started.
void CInputConfig::StartRumble(int32_t motor, float rampOut, float rampIn, float activeTime,
                               float intensity) {
    if (!(InputOptionFlags() & kOptionVibration)) return;
    for (int32_t j = 0; j < 2; ++j) {
        CRumbleMotor& m = motors[j];
        if ((motor != kMotorBoth && motor != j) || !m.channel) continue;
        m.time = 0.0f;
        m.rampOut = rampOut;
        m.rampIn = rampIn;
        m.activeTime = activeTime;
        m.intensity = intensity;
        m.active = 1;
    }
}

void CInputConfig::StartRumbleDesc(const CRumbleDesc& desc) {
    int32_t motor;
    switch (desc.motor) {
        case CRumbleDesc::kRightMotor:
            motor = kMotorRight;
            break;
        case CRumbleDesc::kLeftMotor:
            motor = kMotorLeft;
            break;
        case CRumbleDesc::kBothMotors:
            motor = kMotorBoth;
            break;
        // CRumbleDesc::Read takes any integer from the data, so a value outside the three motors
        // ends here and starts nothing.
        default:
            return;
    }
    StartRumble(motor, desc.rampOut, desc.rampIn, desc.activeTime, desc.intensity);
}

bool CInputConfig::IsRumbling() const {
    for (const CRumbleMotor& motor : motors)
        if (motor.channel && motor.active) return true;
    return false;
}

void CInputConfig::EndRumbles() {
    // Jumping to the end of the envelope skips the ramp out; the motor stays active until the next
    // UpdateRumble, which switches it off and writes 0 to the channel.
    for (CRumbleMotor& motor : motors)
        if (motor.channel && motor.active) motor.time = motor.rampIn + motor.activeTime + motor.rampOut;
}

// The envelope's time runs on while the game is paused; the motors are silent meanwhile.
void CInputConfig::UpdateRumble(float dt) {
    bool paused = IsInputGamePaused();
    for (CRumbleMotor& motor : motors) {
        if (!motor.channel) continue;
        motor.current = 0.0f;
        if (!motor.active) continue;
        motor.time += dt;
        float held = motor.rampIn + motor.activeTime;
        // With ramps of 0.2 in and 0.3 out, 0.5 active and intensity 1, time 0.1 gives 0.5, times
        // from 0.2 up to 0.7 give 1, and 0.85 gives 0.5. A zero ramp in never reaches the
        // division, and a zero ramp out skips the remap.
        if (motor.time < motor.rampIn) {
            motor.current = motor.time > 0.0f ? motor.time * motor.intensity / motor.rampIn : 0.0f;
        } else if (motor.time < held) {
            motor.current = motor.intensity;
        } else if (motor.time < held + motor.rampOut) {
            motor.current = RemapClamped(motor.time, held, held + motor.rampOut, motor.intensity, 0.0f);
        } else {
            motor.active = 0;
        }
        // The update that ends the envelope still gets here and writes the final 0; later updates
        // leave the channel alone.
        motor.channel->state2 |= kChannelOutput;
        motor.channel->value = paused ? 0.0f : motor.current;
    }
}
