// Changing a word that threads wait on with AwaitWordChange, without a locked instruction.
//
// The changer stores, fences, then looks for sleepers; a waiter counts itself in, fences, then looks at
// the word; so at least one of them sees the other. The changer runs all the time and the waiter
// rarely, so the fences are lopsided: the changer's is only a compiler barrier, and the waiter asks the
// kernel to run a full barrier on every processor that runs a thread of this process (a thread that is
// not running passes one when it is switched in), which orders the changer's store and load as a fence
// of its own would. Where the kernel cannot do that, both are ordinary full fences.
#pragma once

#include <atomic>
#include <cstdint>

#include "compat/sys/sync.h"

namespace compat {

// The waiter's side: called by AwaitWordChange after it has counted itself in.
void HeavyFence();

#if defined(__SANITIZE_THREAD__)
// The thread sanitizer follows no fences: there the changer's store and load are sequentially
// consistent, as the waiter's are, which gives the same guarantee within its model.
inline void StoreWordAndWake(std::atomic<uint32_t>& word, uint32_t value, std::atomic<uint32_t>& waiters) {
    word.store(value, std::memory_order_seq_cst);
    WakeWordWaiters(word, waiters);
}
#else
namespace detail {
// Set once the kernel has accepted the process for its barriers; never cleared.
extern std::atomic<bool> g_asymmetricFences;
}  // namespace detail

inline void LightFence() {
    if (detail::g_asymmetricFences.load(std::memory_order_relaxed))
        std::atomic_signal_fence(std::memory_order_seq_cst);
    else
        std::atomic_thread_fence(std::memory_order_seq_cst);
}

// Stores value (with release order) and wakes the threads asleep in AwaitWordChange on the word. Costs
// no locked instruction while nobody sleeps.
inline void StoreWordAndWake(std::atomic<uint32_t>& word, uint32_t value, std::atomic<uint32_t>& waiters) {
    word.store(value, std::memory_order_release);
    LightFence();
    if (waiters.load(std::memory_order_relaxed) != 0) FutexWake(word, kWakeAll);
}
#endif

}  // namespace compat
