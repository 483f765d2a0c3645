// Faders: records that move a controller's fader gain. A mix preset holds volume faders; while the preset
// is applied each fader is its controller's acting fader, and the audio manager takes the controller's
// fader gain from it.
#pragma once

#include <cstdint>

#include "game/audio/records/audio_property.h"

class CAudioController;

// The fader kinds' table holds one kind: the first kind constructed is entered at index 0, any other
// kind gets -1.
int32_t AudioFaderKindIndex(const char* kind);

class CAudioFader : public CAudioRecord {
  public:
    CAudioFader() : CAudioFader("CAudioFader") {}
    // The base kind does nothing in any of the four.
    virtual void Start(int32_t mode) { (void)mode; }
    virtual void Stop() {}
    virtual void Advance(float dt) { (void)dt; }
    virtual void GetValue(float& out) const { (void)out; }

    CAudioController* Controller() const { return static_cast<CAudioController*>(controller.resolved); }

    int32_t kind;
    CAudioPropControllerRef controller{properties, "Controller"};
    bool active = false;

  protected:
    explicit CAudioFader(const char* kindName) : kind(AudioFaderKindIndex(kindName)) {}
};

// Moves the controller's fader gain from its present value to a target volume over a time.
class CAudioVolumeFader final : public CAudioFader {
  public:
    CAudioVolumeFader() : CAudioFader("CAudioVolumeFader") {}
    // Mode 0: the target is "Volume" (decibels) as a gain; mode 1: that gain times the start value; any
    // other mode keeps the target. Start and current take the controller's present fader gain (1 without
    // a controller).
    void Start(int32_t mode) override;
    // Until "Timeout" has passed the current value moves linearly from start to target; from then on it
    // holds the target. A timeout of 0 or less reaches the target on the first step.
    void Advance(float dt) override;
    void GetValue(float& out) const override { out = current; }

    CAudioPropFloat volume{properties, "Volume", 0.0f};
    CAudioPropFloat timeout{properties, "Timeout", 0.0f};
    float current = 0.0f;
    float start = 0.0f;
    float target = 0.0f;
    float elapsed = 0.0f;
};
