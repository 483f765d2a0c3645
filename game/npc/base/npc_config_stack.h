// The NPC's stack of locomotion configurations: the walking style in force is the top entry. Its owner is
// the NPC's running locomotion module, whose configuration set the pushed rows belong to; the pushes, pops
// and the owner's change are that module's (game/npc/behaviors).
//
// Threads: main thread only.
#pragma once

#include <cstdint>

class CNpcStandardBehavior;
struct CNpcLocomotionConfig;

struct CNpcConfigStack {
    static constexpr int32_t kCapacity = 8;
    struct Entry {
        int32_t handle = -1;
        const CNpcLocomotionConfig* config = nullptr;
        int32_t configId = -1;  // the row's "ConfigID", kept with it
    };
    // The owner's push and pop by "ConfigID" and handle, with its walking style re-evaluated (installed by
    // the locomotion module; unset: nothing is pushed).
    inline static int32_t (*s_Push)(CNpcConfigStack& stack, int32_t id) = nullptr;
    inline static void (*s_Pop)(CNpcConfigStack& stack, int32_t handle) = nullptr;
    CNpcStandardBehavior* owner = nullptr;
    Entry entries[kCapacity];
    int32_t count = 0;
    int32_t nextHandle = 0;

    // The top entry's row; with an empty stack the first slot's (null after a clear).
    const CNpcLocomotionConfig* Top() const { return entries[count > 0 ? count - 1 : 0].config; }
    bool HasConfig(int32_t handle) const {
        if (!owner || handle < 0) return false;
        for (int32_t i = 0; i < count; ++i)
            if (entries[i].handle == handle) return true;
        return false;
    }
    // -1 without an owner or without a row of that id.
    int32_t PushById(int32_t id) { return owner && s_Push ? s_Push(*this, id) : -1; }
    void PopByHandle(int32_t handle) {
        if (owner && s_Pop) s_Pop(*this, handle);
    }
    // The "ConfigID" in force: the top entry's, `fallback` without an owner or an entry.
    int32_t TopConfigId(int32_t fallback) const {
        return owner && count > 0 ? entries[count - 1].configId : fallback;
    }
    // A wounded walk (configuration 6) is stacked.
    bool HasWoundedConfig() const {
        if (!owner) return false;
        for (int32_t i = 0; i < count; ++i)
            if (entries[i].configId == 6) return true;
        return false;
    }
    // Every entry {-1, null}, count 0; the next handle is kept.
    void Clear() {
        for (Entry& entry : entries)
            entry = Entry{};
        count = 0;
    }
};
