// Fire materials: the private copies of the emitters' materials that fire, smoke, heat and extinguisher
// particles are drawn with, so that the fire pipeline can change their textures' mip bias, their depth
// write and their shader options without touching the shared materials. A map holds the copies under the
// source material's {name, bank}, with a use counter per copy and a fixed capacity; unused copies are
// evicted when the map is full.
//
// One map is used by one thread at a time (the fire pipeline keeps one per half of a double buffer: the
// game thread fills the write half, the render thread reads the other one). Every map owns its own tree,
// so two maps on two threads share no written state.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "engine/render/core/records/hashcode.h"

class oxGfxMaterial;

struct oxGfxFireMaterialKey {
    uint64_t name = kGfxNullHashcode.value;  // the source material's name hash
    uint64_t bank = kGfxNullHashcode.value;  // the source material's bank hash

    bool operator<(const oxGfxFireMaterialKey& other) const {
        return name != other.name ? name < other.name : bank < other.bank;
    }
    bool operator==(const oxGfxFireMaterialKey& other) const {
        return name == other.name && bank == other.bank;
    }
    bool IsEmpty() const { return name == kGfxNullHashcode.value; }
};

struct oxGfxFireMaterial {
    oxGfxMaterial* material = nullptr;  // the copy, from the material pool
    uint64_t spec = 0;                  // merged option set; one use held
    int32_t useCount = 0;
};

class oxGfxFireMaterialMap {
  public:
    // Mip bias written when the source has none (or asks for none with "userType8" 1), and its bounds.
    static constexpr float kDefaultBias = -15.0f;
    static constexpr float kMinBias = -16.0f;
    static constexpr float kMaxBias = 15.999f;

    oxGfxFireMaterialMap() = default;
    ~oxGfxFireMaterialMap() { Clear(); }
    oxGfxFireMaterialMap(const oxGfxFireMaterialMap&) = delete;
    oxGfxFireMaterialMap& operator=(const oxGfxFireMaterialMap&) = delete;

    // The key the particles of this source are drawn under: found (its use counted) or a new copy. The
    // empty key (null name) when the map is full of materials in use or no copy can be had: every
    // lookup with it fails, so those particles are not drawn. `cheapest` zeroes "userType6" and
    // "userType7" of the merged option set.
    oxGfxFireMaterialKey Acquire(const oxGfxMaterial& source, uint64_t setSpec, bool cheapest);
    // Null for the empty key and for a key not present.
    oxGfxMaterial* FindMaterial(const oxGfxFireMaterialKey& key) const;
    uint64_t* FindSpec(const oxGfxFireMaterialKey& key);
    const oxGfxFireMaterial* Find(const oxGfxFireMaterialKey& key) const;
    // One frame of ageing: every counter minus 1, floored at 0.
    void Age();
    // Removes the entries whose counter is below 1.
    void PurgeUnused();
    // Removes that bank's entries and the unused ones; the null bank empties the map.
    void DropBank(uint64_t bank);
    void Clear();

    uint32_t Count() const { return static_cast<uint32_t>(entries_.size()); }
    uint32_t capacity = 0;

    // The sampler word with its bits 22-31 holding the clamped bias in half steps.
    static uint32_t BiasedSamplerWord(uint32_t word, float bias);

  private:
    void Destroy(oxGfxFireMaterial& entry);

    std::map<oxGfxFireMaterialKey, oxGfxFireMaterial> entries_;
};

// Destroys n maps laid out in one block allocated with new[] (the double buffer's halves).
void DestroyFireMaterialArray(oxGfxFireMaterialMap* maps, uint32_t n);
