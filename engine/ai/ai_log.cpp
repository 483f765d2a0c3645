/*
 * Holds one atomic channel pointer; the release store pairs with the acquire load in LogChannel.
 */
#include "engine/ai/ai_log.h"

#include <atomic>

namespace Kaim {

namespace {
std::atomic<oxLogChannel*> s_channel{nullptr};
}

void SetLogChannel(oxLogChannel* channel) {
    s_channel.store(channel, std::memory_order_release);
}

oxLogChannel* LogChannel() {
    return s_channel.load(std::memory_order_acquire);
}

}  // namespace Kaim
