/*
 * Keeps posted stimuli in a fixed array that fills from the front until it is cleared. Two
 * counters go with it: one bounds the valid entries, the other numbers every post. Each function
 * takes the AI lock for its whole body, so the array and both counters change together.
 */
#include "game/ai/ai_stimulus.h"

#include <mutex>

#include "engine/platform/oxlib.h"
#include "game/ai/manager/ai_manager.h"
#include "game/objects/registry/object_host.h"

namespace {

AiStimulusRecord s_queue[kAiStimulusQueueCapacity];
int32_t s_queued = 0;
int32_t s_posted = 0;

}  // namespace

bool QueueAiStimulus(const AiStimulusRecord& record) {
    std::lock_guard<compat::CriticalSection> hold(CAiManager::AiLock());
    // Counted before the room test: after 33 posts to an empty queue, 33 are posted and 32 queued.
    ++s_posted;
    const bool room = s_queued < kAiStimulusQueueCapacity;
    if (room) s_queue[s_queued++] = record;
    ObjectLog().Message(
        "AI stimulus %d %s: at (%.2f, %.2f, %.2f), radius %.2f, intensity %.2f, duration %.2f, senses "
        "0x%X/0x%X/0x%X, tag %d\n",
        s_posted, room ? "posted" : "dropped (the queue is full)", record.position.x, record.position.y,
        record.position.z, record.radius, record.intensity, record.duration, record.senseFlags[0],
        record.senseFlags[1], record.senseFlags[2], record.tag);
    return room;
}

int32_t PostedAiStimulusCount() {
    std::lock_guard<compat::CriticalSection> hold(CAiManager::AiLock());
    return s_posted;
}

int32_t QueuedAiStimulusCount() {
    std::lock_guard<compat::CriticalSection> hold(CAiManager::AiLock());
    return s_queued;
}

bool QueuedAiStimulus(int32_t index, AiStimulusRecord& out) {
    std::lock_guard<compat::CriticalSection> hold(CAiManager::AiLock());
    if (index < 0 || index >= s_queued) return false;
    // Copied out under the lock, so the caller keeps no reference into the queue.
    out = s_queue[index];
    return true;
}

void ClearAiStimuli() {
    std::lock_guard<compat::CriticalSection> hold(CAiManager::AiLock());
    // Old records stay in the array, but the zero count puts them out of reach.
    s_queued = 0;
    s_posted = 0;
}
