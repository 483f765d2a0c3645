/*
 * Advances small per-frame values: a fade that can turn round midway, a gauge filled by presses,
 * and random ranges and pulses. The fade stores its seconds left and a rate and derives its level
 * from them, so starting one only rewrites those numbers and Update moves the state on. The gauge
 * and the pulse fetch the game time step themselves, while the fade is handed its own. The gauge
 * can be stepped by a press or by its owner, and its updated flag holds it to one step until the
 * owner clears it.
 */
#include "game/objects/motions/fades.h"

#include <algorithm>

#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr float kInvRandMax = 3.0518509e-5f;  // 1 / 32767
constexpr float kSampleWindow = 0.1f;         // seconds between press-rate samples
constexpr float kFactorPeriod = 0.2f;         // seconds between redraws of a pulse's factor

float UnitDraw() {
    return static_cast<float>(Rand15()) * kInvRandMax;
}

// Moves value towards target by step, stopping on it.
float MoveTowardsValue(float value, float target, float step) {
    return value < target ? std::min(value + step, target) : std::max(value - step, target);
}

// Capacity stretches the time: with dt 0.07 and duration 0.7 the step is 0.1 at capacity 1 and
// 0.05 at capacity 2. A duration of 0 or less jumps to the target and skips the division.
float MoveOverDuration(float level, float target, float dt, float capacity, float duration) {
    return duration > 0.0f ? MoveTowardsValue(level, target, dt / (capacity * duration)) : target;
}

}  // namespace

float RandomFloatInRange(float a, float b) {
    const float low = std::min(a, b);
    const float high = std::max(a, b);
    return UnitDraw() * (high - low) + low;
}

int32_t RandomIntInRange(int32_t a, int32_t b) {
    const int32_t low = std::min(a, b);
    const int32_t high = std::max(a, b);
    // The extra just under 1 gives the highest number its share before truncation. For 2 to 5 a
    // full draw of 1 gives 3.999999, cut to 3, hence 5; an extra of exactly 1 would give 6.
    return low + static_cast<int32_t>(UnitDraw() * (static_cast<float>(high - low) + 0.99999899f));
}

// ---- CFadeState -------------------------------------------------------------------------------------

float CFadeState::GetLevel() const {
    switch (state) {
        case kFadingIn:
            return 1.0f - remaining * rate;
        case kOn:
            return 1.0f;
        case kFadingOut:
            return remaining * rate;
        default:
            return 0.0f;
    }
}

void CFadeState::StartIn(float duration) {
    if (duration <= 0.0f) {
        if (state == kOn) return;
        // With nothing remaining GetLevel already answers 1, yet the state stays fading in so that
        // the next Update reports the arrival.
        remaining = 0.0f;
        rate = 0.0f;
        state = kFadingIn;
        return;
    }
    if (state == kOff) {
        remaining = duration;
    } else if (state == kFadingOut) {
        // Keeps the level unbroken across the turn. At level 0.25 with a new duration of 2,
        // remaining becomes 0.75 * 2 = 1.5 and the rate 0.5, so the level reads 1 - 0.75 = 0.25
        // again.
        remaining = (1.0f - remaining * rate) * duration;
    } else {
        return;
    }
    rate = 1.0f / duration;
    state = kFadingIn;
}

void CFadeState::StartOut(float duration) {
    if (duration <= 0.0f) {
        if (state == kOff) return;
        offValue = 0.0f;
        onValue = 1.0f;
        rate = 1.0f;
        remaining = 0.0f;
        state = kFadingOut;
        return;
    }
    if (state == kOn) {
        remaining = duration;
    } else if (state == kFadingIn) {
        remaining = (1.0f - remaining * rate) * duration;
    } else {
        return;
    }
    rate = 1.0f / duration;
    state = kFadingOut;
}

int32_t CFadeState::Update(float dt, float* output) {
    int32_t result = kNothing;
    if (state == kFadingIn || state == kFadingOut) {
        remaining -= dt;
        if (remaining <= 0.0f) {
            remaining = 0.0f;
            // Chosen before the state changes, because both this line and the next test the old
            // state.
            result = state == kFadingIn ? kReachedOn : kReachedOff;
            state = state == kFadingIn ? kOn : kOff;
        }
    }
    if (output) *output = GetOutput();
    return result;
}

// ---- CPressGauge ------------------------------------------------------------------------------------

void CPressGaugeParams::Read(CPressGauge& gauge, const oxXMBNode& node) {
    CPressGaugeParams& p = gauge.params;
    p.durationToEmpty = XmbReadFloat(node, "DurationToEmpty", 0.8f);
    p.durationToFill = XmbReadFloat(node, "DurationToFill", 0.7f);
    p.minPressFrequency = XmbReadFloat(node, "MinPressFreq", 4.0f);
    p.percentToBeValid = XmbReadFloat(node, "PercentToBeValid", 100.0f);
    p.percentToBeInvalid = XmbReadFloat(node, "PercentToBeInvalid", 70.0f);
    p.capacity = XmbReadFloat(node, "Capacity", 1.0f);
}

void CPressGauge::Reset() {
    level = target = presses = pressFrequency = 0.0f;
    sampleTimer = 0.5f;
    settled = filling = 1;
    updated = 0;
}

void CPressGauge::OnPress() {
    const float step = 1.0f / (params.capacity * params.minPressFrequency);
    // A settled gauge builds on its level, since its target is already 0; an unsettled one stacks
    // presses on the pending target. With capacity 1 and 4 presses per second each press adds
    // 0.25, and the target stops at 1.25.
    target = std::min((settled ? level : target) + step, 1.0f + step);
    settled = 0;
    filling = 1;
    presses += 1.0f;
    Update();
}

void CPressGauge::Update() {
    if (updated) return;
    const float dt = GameFrameTime();
    if (settled) {
        level = MoveOverDuration(level, target, dt, params.capacity, params.durationToEmpty);
        filling = 0;
    } else {
        level = MoveOverDuration(level, target, dt, params.capacity, params.durationToFill);
        // Exact equality works here because the move is clamped onto the target. Clearing the
        // target makes the next update start draining.
        if (level == target) {
            settled = 1;
            target = 0.0f;
        }
    }
    sampleTimer += dt;
    if (sampleTimer >= kSampleWindow) {
        // Times 10 turns presses per 0.1 s window into presses per second, and a fifth of that is
        // blended in: one press after a rest gives 2, and an empty window then lowers it to 1.6.
        pressFrequency = presses * 10.0f * 0.2f + pressFrequency * 0.8f;
        presses = 0.0f;
        sampleTimer = 0.0f;
    }
    updated = 1;
}

// ---- Random ranges and pulses -----------------------------------------------------------------------

void CRandomRange::Read(CRandomRange& range, const oxXMBNode& node) {
    range.minimum = XmbReadFloat(node, "MinValue", 0.0f);
    range.maximum = XmbReadFloat(node, "MaxValue", 1.0f);
    range.Draw();
}

void CRandomPulse::Update() {
    if (!params) return;
    const float dt = GameFrameTime();
    countdown -= dt;
    factorTimer -= dt;
    if (countdown > 0.0f) {
        if (period - countdown > params->pulseDuration) value = 1.0f;
    } else {
        value = params->pulseValue;
        // A new interval begins together with its pulse. With a base of 2 s and a spread of 0.25
        // it lasts 1.5 to 2.5 s.
        period = countdown =
            RandomFloatInRange(1.0f - params->intervalSpread, 1.0f + params->intervalSpread) *
            params->baseInterval;
    }
    if (factorTimer <= 0.0f) {
        factor = RandomFloatInRange(1.0f - params->factorSpread, 1.0f + params->factorSpread);
        factorTimer = kFactorPeriod;
    }
}
