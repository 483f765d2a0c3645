// A stimulus for the AI: something the creatures may see, hear or smell at a point. Posters fill a record
// on the main thread and post it through the AI manager, which carries it to the AI side at the next
// hand-shake; a periodic emitter posts its record again and again.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class CEntity;

struct AiStimulusRecord {
    enum Sense : int32_t { kSight, kHearing, kSmell, kSenseCount };
    // Flag word bits of one sense.
    enum : uint32_t {
        kEmitted = 0x1,
        kLasting = 0x60,     // both bits: the stimulus lasts (its duration is above 0)
        kOnRequest = 0x100,  // only together with a duration
        kFirstChannel = 0x200,
        kLastChannel = 0x20000,
    };

    Vec4 position = {0, 0, 0, 0};
    Vec4 direction = {0, 1, 0, 0};
    float speed = 0.0f;  // signed speed of the source
    float radius = 0.0f;
    float intensity = 0.0f;
    float duration = 0.0f;
    // One flag word per sense; 0: the stimulus has no record of that sense.
    uint32_t sightFlags = 0;
    uint32_t hearingFlags = 0;
    uint32_t smellFlags = 0;
    CEntity* source = nullptr;
    int32_t side = -1;  // the source's side in the hostility table; -1 none
    // Set by the hand-shake when the source was removed in the frame it posted the record.
    uint8_t cancelled = 0;

    // The flag word of a sense (kSight to kSmell).
    uint32_t& SenseFlags(int32_t sense) {
        return sense == kSight ? sightFlags : sense == kHearing ? hearingFlags : smellFlags;
    }
    uint32_t SenseFlags(int32_t sense) const {
        return const_cast<AiStimulusRecord*>(this)->SenseFlags(sense);
    }
};

// Every field back to its default (the values above); each producer of a stimulus starts from it.
void ResetPositionUpRecord(AiStimulusRecord& record);

// A stimulus posted again whenever a third of its duration has passed.
struct CAiStimulusEmitter {
    AiStimulusRecord stimulus;
    float accumulator = 0.0f;
};
