/*
 * Fills a generator's settings from its node and marks it enabled, leaving the elapsed clock as it
 * was.
 */
#include "game/characters/character/stimuli_generator.h"

#include "engine/platform/xmb/xmb_readers.h"

void CStimuliGenerator::Read(const oxXMBNode& node) {
    enabled = 1;
    radius = XmbReadFloat(node, "Radius", 0.0f);
    intensity = XmbReadFloat(node, "Intensity", 0.0f);
    lifeDuration = XmbReadFloat(node, "LifeDuration", 0.0f);
    frequency = XmbReadFloat(node, "Frequency", 0.0f);
}
