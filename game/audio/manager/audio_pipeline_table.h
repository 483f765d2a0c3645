// The shared pipelines of the groups: 18 slots, each a handle with the count of its holders. A slot is in
// use exactly when its bit is set; the table never grows.
#pragma once

#include <cstdint>

class CAudioGroupPipeline;

class CAudioPipelineTable {
  public:
    static constexpr int32_t kCapacity = 18;
    struct Slot {
        CAudioGroupPipeline* handle = nullptr;
        int32_t references = 0;
    };

    // The first clear slot, marked used; null when every slot is used.
    Slot* AllocSlot();
    // Clears the slot's bit (nothing when no slot is used).
    void FreeSlot(Slot* slot);
    // The first used slot, in slot order, whose handle's pipeline bears the name (byte for byte), or whose
    // handle is the one given; null when none.
    Slot* FindByName(const char* name);
    Slot* FindByPipeline(const CAudioGroupPipeline* handle);
    bool InUse(int32_t index) const { return index >= 0 && index < kCapacity && (bits >> index) & 1u; }
    Slot& At(int32_t index) { return slots[index]; }
    int32_t Used() const { return used; }

  private:
    int32_t used = 0;
    uint32_t bits = 0;
    Slot slots[kCapacity];
};
