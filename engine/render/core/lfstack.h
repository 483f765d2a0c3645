// A lock-free LIFO of free elements, linked through each element's first eight bytes.
//
// The head packs the top element's address (48 bits, the user half of the x86-64 address space) with a
// 16-bit sequence that every push and pop changes, so a pop that read a head which another thread has
// since popped and pushed again fails its compare-exchange instead of linking a stale successor.
#pragma once

#include <atomic>
#include <cstdint>

class oxGfxLFStack {
  public:
    static constexpr uint64_t kAddressLimit = uint64_t{1} << 48;

    void Push(void* element) {
        uint64_t head = head_.load(std::memory_order_relaxed);
        for (;;) {
            WriteLink(element, Address(head));
            if (head_.compare_exchange_weak(head, Pack(element, head), std::memory_order_release,
                                            std::memory_order_relaxed))
                return;
        }
    }

    void* Pop() {
        uint64_t head = head_.load(std::memory_order_acquire);
        for (;;) {
            void* top = Address(head);
            if (!top) return nullptr;
            if (head_.compare_exchange_weak(head, Pack(ReadLink(top), head), std::memory_order_acquire,
                                            std::memory_order_acquire))
                return top;
        }
    }

    void Clear() { head_.store(0, std::memory_order_release); }
    bool Empty() const { return Address(head_.load(std::memory_order_acquire)) == nullptr; }

  private:
    static void* Address(uint64_t head) { return reinterpret_cast<void*>(head & (kAddressLimit - 1)); }
    static uint64_t Pack(void* element, uint64_t previous) {
        uint64_t sequence = ((previous >> 48) + 1) << 48;
        return sequence | reinterpret_cast<uint64_t>(element);
    }
    static void WriteLink(void* element, void* next) { __builtin_memcpy(element, &next, sizeof(next)); }
    // A pop may read the link of an element that another thread has just taken and is writing: the value
    // is then stale and the sequence check discards it. That read is deliberate, so the race detector is
    // not asked to watch it.
    __attribute__((no_sanitize("thread"), noinline)) static void* ReadLink(const void* element) {
        void* next;
        __builtin_memcpy(&next, element, sizeof(next));
        return next;
    }

    std::atomic<uint64_t> head_{0};
};
