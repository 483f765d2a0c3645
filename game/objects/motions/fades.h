// Small value records that gameplay objects embed and advance once per frame, in seconds of game time:
// a four-state fade between an off and an on value, the press gauge of the "press fast" moments, and the
// random ranges and pulses that vary timings and intensities. Every draw goes through Rand15.
#pragma once

#include <cstdint>

class oxXMBNode;

// Uniform in [min(a, b), max(a, b)], both ends included.
float RandomFloatInRange(float a, float b);
// Every whole number of [min(a, b), max(a, b)]; the highest a little less often than the others.
int32_t RandomIntInRange(int32_t a, int32_t b);

class CFadeState {
  public:
    enum EState : uint32_t { kOff = 0, kFadingIn = 1, kOn = 2, kFadingOut = 3 };
    enum EUpdate : int32_t { kNothing = 0, kReachedOn = 1, kReachedOff = 2 };

    // Fades in over the duration, continuing from the current level when fading out; a duration of 0 or
    // less reads on at once and reports it at the next update.
    void StartIn(float duration);
    // The mirror of StartIn; an immediate fade-out also resets the off and on values to 0 and 1.
    void StartOut(float duration);
    // Advances the fade; writes the output value of the new state when asked.
    int32_t Update(float dt, float* output);
    float GetLevel() const;
    float GetOutput() const { return offValue + (onValue - offValue) * GetLevel(); }

    uint32_t state = kOff;
    float rate = 0.0f;       // 1 / duration of the current fade
    float remaining = 0.0f;  // seconds left in the current fade
    float offValue = 0.0f;
    float onValue = 1.0f;
};

struct CPressGauge;

struct CPressGaugeParams {
    // "DurationToEmpty", "DurationToFill", "MinPressFreq", "PercentToBeValid", "PercentToBeInvalid",
    // "Capacity", each with its default.
    static void Read(CPressGauge& gauge, const oxXMBNode& node);

    float durationToEmpty = 0.8f;     // seconds to drain a full gauge
    float durationToFill = 0.7f;      // seconds to fill a full gauge
    float minPressFrequency = 4.0f;   // presses per second; sets the fill per press
    float percentToBeValid = 100.0f;  // thresholds the owner compares the level with
    float percentToBeInvalid = 70.0f;
    float capacity = 1.0f;  // scales both durations and the fill per press
};

// Fills with each press towards a target and drains once it has reached it, measuring the press rate.
struct CPressGauge {
    // Empty, settled, and due to sample the press rate at its first update.
    void Reset();
    // One press: raises the target and runs Update.
    void OnPress();
    // Advances the gauge by the game time step; runs once until the owner clears `updated`.
    void Update();

    CPressGaugeParams params;
    uint8_t updated = 0;   // set by Update; the owner clears it once per frame
    uint8_t settled = 1;   // the level reached the last press's target; the gauge drains
    uint8_t filling = 1;   // set by a press, cleared once the gauge drains
    float level = 0.0f;    // 0 to 1 and a little above
    float target = 0.0f;   // where the level is heading
    float presses = 0.0f;  // presses in the current sampling window
    float sampleTimer = 0.5f;
    float pressFrequency = 0.0f;  // smoothed presses per second
};

struct CRandomRange {
    // "MinValue" (0) and "MaxValue" (1) as read, then a first draw.
    static void Read(CRandomRange& range, const oxXMBNode& node);
    // A new value between the smaller and the larger bound.
    void Draw() { value = RandomFloatInRange(minimum, maximum); }
    // A new value, also kept as the start value beside the range.
    void Draw(float& startValue) {
        Draw();
        startValue = value;
    }

    float minimum = 0.0f;
    float maximum = 1.0f;
    float value = 0.0f;
};

struct CRandomPulseParams {
    float factorSpread;
    float unused;
    float pulseValue;
    float pulseDuration;  // seconds the pulse value holds after each interval
    float baseInterval;   // seconds
    float intervalSpread;
};

// A value that drops to the pulse value at random intervals and returns to 1 after the pulse duration,
// with a slowly redrawn random factor beside it.
struct CRandomPulse {
    // Advances by the game time step; nothing without parameters.
    void Update();

    float value = 0.0f;
    float period = 0.0f;     // seconds of the current interval
    float countdown = 0.0f;  // seconds left in it
    float factor = 0.0f;
    float factorTimer = 0.0f;
    const CRandomPulseParams* params = nullptr;
};
