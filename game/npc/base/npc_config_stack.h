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
