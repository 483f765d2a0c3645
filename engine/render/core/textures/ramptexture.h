// Ramp textures ("SAMP"): one-dimensional lookup tables of 32-bit texels that their owner edits on the CPU
// and a shader samples. Two dynamic device textures of the table's size alternate: an upload fills the
// one that is not current and only then makes it current, so the frame being drawn never samples a
// half-written table.
//
// Driven by its owner on one thread.
#pragma once

#include <cstdint>

#include "engine/platform/memory/gfxobject.h"

class oxGfxPCTexture;

class oxGfxRampTexture : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("SAMP");

    oxGfxRampTexture() : oxGfxTaggedObject(kTag) {}
    ~oxGfxRampTexture() override;

    // The number of texels. The table is allocated (zero-filled) on the first non-zero size and grows,
    // keeping its values, when a later size is larger. When the count changes, textures of the old size
    // are given up: the next Upload makes a new pair. 0.
    uint32_t SetSize(uint32_t count);
    // Frees the table and the textures; whether releasing the textures reported a failure.
    bool Free();
    // Makes the two device textures (A8R8G8B8, dynamic, one level, count x 1). 0, or 1 when either could
    // not be made (then neither is kept).
    uint32_t Create();
    // Releases both textures (each destroyed when its count falls to zero). 0.
    uint32_t ReleaseTextures();
    // 1 without a table or for an index at or past the count; 0 otherwise.
    uint32_t SetValue(uint32_t value, uint32_t index);
    uint32_t GetValue(uint32_t* value, uint32_t index) const;
    // The entry's address (null and 1 in the same cases as GetValue).
    uint32_t GetValuePointer(uint32_t** pointer, uint32_t index);
    uint32_t GetCount() const { return count_; }
    // Copies the table into the texture that is not current and makes it current; the first upload of a
    // new pair fills both. 0, or 1 (current unchanged) when the textures cannot be made or locked.
    uint32_t Upload();
    void Flip() { current_ = (current_ + 1) % 2; }
    // The texture to sample: the one last uploaded.
    oxGfxPCTexture* GetCurrentTexture() const { return textures_[current_]; }
    oxGfxPCTexture* Texture(uint32_t i) const { return i < 2 ? textures_[i] : nullptr; }
    int32_t Current() const { return current_; }

  private:
    oxGfxPCTexture* textures_[2] = {};
    int32_t current_ = 0;
    uint32_t* values_ = nullptr;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;      // entries the table holds
    uint32_t textureWidth_ = 0;  // texels of the current pair
};
