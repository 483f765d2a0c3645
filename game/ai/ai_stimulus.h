// A stimulus for the AI: something the creatures may see, hear or smell at a point. Posters fill a record
// on the main thread; the AI thread reads the queued records on its own schedule, so the queue is only
// touched under the AI lock.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class CEntity;

struct AiStimulusRecord {
    enum Sense : int32_t { kVisual, kAudio, kOdor, kSenseCount };
    // Flag word bits of one sense.
    enum : uint32_t {
        kEmitted = 0x1,
        kLasting = 0x60,     // both bits: the stimulus lasts (its duration is above 0)
        kOnRequest = 0x100,  // only together with a duration
        kFirstChannel = 0x200,
        kLastChannel = 0x20000,
    };

    Vec4 position = {};
    Vec4 second = {};
    float unused = 0.0f;
    float radius = 0.0f;
    float intensity = 0.0f;
    float duration = 0.0f;
    uint32_t senseFlags[kSenseCount] = {};
    CEntity* source = nullptr;
    int32_t tag = 0;
    uint8_t processed = 0;
    // Set by the hand-shake when the source was removed in the frame it posted the record.
    uint8_t cancelled = 0;
    uint8_t reserved[8] = {};
};

inline constexpr int32_t kAiStimulusQueueCapacity = 32;

// Until the AI perceives stimuli: a posted record is copied into a bounded queue under the AI lock (a full
// queue drops it), counted and logged; nothing reads the queue. True when the record was queued.
bool QueueAiStimulus(const AiStimulusRecord& record);
// Records posted since start-up (dropped ones too), and the queued ones in posting order.
int32_t PostedAiStimulusCount();
int32_t QueuedAiStimulusCount();
bool QueuedAiStimulus(int32_t index, AiStimulusRecord& out);
// Empties the queue and the count (a new game).
void ClearAiStimuli();
