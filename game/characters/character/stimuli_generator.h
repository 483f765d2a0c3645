// A character's stimulus generator (the hero has a visual and an odor one): what the creatures' perception
// reads of the stimuli the character gives off. Read from its node, which also switches it on; visual
// nodes carry "Radius" and "Intensity", odor nodes also "LifeDuration" and "Frequency"; every value
// defaults to 0. The generator keeps the time since its last reset for the perception code.
#pragma once

#include <cstdint>

class oxXMBNode;

class CStimuliGenerator {
  public:
    void Read(const oxXMBNode& node);
    // The clock starts again (a respawn).
    void Reset() { elapsed = 0.0f; }
    // Runs the clock of an enabled generator.
    void Update(float dt) {
        if (enabled) elapsed += dt;
    }

    uint8_t enabled = 0;
    float radius = 0.0f;
    float intensity = 0.0f;
    float lifeDuration = 0.0f;
    float frequency = 0.0f;
    float elapsed = 0.0f;
};
