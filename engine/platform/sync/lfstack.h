// A lock-free LIFO of free elements, linked through each element's first eight bytes.
//
// The head pairs the top element's address with a 64-bit count of the changes made to the stack, and
// both change together with one 16-byte compare-exchange. A pop that read a head which other threads
// have since popped and pushed again therefore fails instead of linking a stale successor: the count
// would have to go round 2^64 changes for the old head to come back, which no pre-emption outlasts.
#pragma once

#include <cstdint>

class oxGfxLFStack {
  public:
    struct alignas(16) Head {
        void* top;
        uint64_t changes;
    };

    void Push(void* element) {
        Head seen = Load();
        for (;;) {
            WriteLink(element, seen.top);
            if (CompareExchange(seen, Head{element, seen.changes + 1})) return;
        }
    }

    void* Pop() {
        Head seen = Load();
        void* top;
        while (!TryPop(seen, &top)) {
        }
        return top;
    }

    // One attempt at a pop from the head as the caller saw it. True when it is done: *element is the
    // element taken, or null for an empty stack. False when the head has changed since (a push or pop by
    // another thread): seen then holds the current head.
    bool TryPop(Head& seen, void** element) {
        *element = seen.top;
        if (!seen.top) return true;
        return CompareExchange(seen, Head{ReadLink(seen.top), seen.changes + 1});
    }

    // The head at this moment. Its two words are read one after the other: a pair torn by a change in
    // between never matches the head again, so an operation based on it fails and reads the head anew.
    Head Load() const {
        Head head;
        head.changes = __atomic_load_n(&head_.changes, __ATOMIC_ACQUIRE);
        head.top = __atomic_load_n(&head_.top, __ATOMIC_ACQUIRE);
        return head;
    }

    void Clear() {
        Head seen = Load();
        while (!CompareExchange(seen, Head{nullptr, seen.changes + 1})) {
        }
    }
    bool Empty() const { return __atomic_load_n(&head_.top, __ATOMIC_ACQUIRE) == nullptr; }

  private:
    // Replaces the head by desired when it equals seen; otherwise seen gets the current head.
    __attribute__((target("cx16"))) bool CompareExchange(Head& seen, Head desired) {
        unsigned __int128 expected, replacement;
        __builtin_memcpy(&expected, &seen, sizeof(expected));
        __builtin_memcpy(&replacement, &desired, sizeof(replacement));
        unsigned __int128 found =
            __sync_val_compare_and_swap(reinterpret_cast<unsigned __int128*>(&head_), expected, replacement);
        if (found == expected) return true;
        __builtin_memcpy(&seen, &found, sizeof(seen));
        return false;
    }

    static void WriteLink(void* element, void* next) { __builtin_memcpy(element, &next, sizeof(next)); }
    // A pop may read the link of an element that another thread has just taken and is writing: the value
    // is then stale and the change count discards it. That read is deliberate, so the race detector is
    // not asked to watch it.
    __attribute__((no_sanitize("thread"), noinline)) static void* ReadLink(const void* element) {
        void* next;
        __builtin_memcpy(&next, element, sizeof(next));
        return next;
    }

    Head head_{nullptr, 0};
};
