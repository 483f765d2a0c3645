/*
 * Keeps a CPU table of 32-bit values and copies it into one of two device textures on request.
 * SetSize() has to come first: without a table the value calls and Upload() return 1. Upload()
 * makes the texture pair when there is none, writes the texture that current_ does not name and
 * then calls Flip(). A change of size drops the pair through ReleaseTextures(), so the next
 * Upload() starts over with a new one.
 */
#include "engine/render/core/textures/ramptexture.h"

#include <cstring>
#include <utility>

#include "engine/platform/memory/memalloc.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/textures/texture.h"

namespace {

constexpr uint32_t kRampFormatA8R8G8B8 = 0;
constexpr uint32_t kRampUsageDynamic = 0x200;
constexpr uint32_t kRampTexture2D = 1;

}  // namespace

oxGfxRampTexture::~oxGfxRampTexture() {
    Free();
}

uint32_t oxGfxRampTexture::SetSize(uint32_t count) {
    if (count > capacity_) {
        auto* grown = static_cast<uint32_t*>(MemAlloc(size_t{count} * sizeof(uint32_t)));
        if (!grown) return 1;
        std::memset(grown, 0, size_t{count} * sizeof(uint32_t));
        // The old capacity, not the count, is copied, so values beyond a reduced count survive:
        // after sizes 256, 64 and 512, entries 64 to 255 still hold what they had.
        if (values_) std::memcpy(grown, values_, size_t{capacity_} * sizeof(uint32_t));
        MemFree(values_);
        values_ = grown;
        capacity_ = count;
    }
    count_ = count;
    // Textures of another width would be over- or under-filled by the next upload.
    if (textures_[0] && textureWidth_ != count_) ReleaseTextures();
    return 0;
}

bool oxGfxRampTexture::Free() {
    MemFree(values_);
    values_ = nullptr;
    capacity_ = 0;
    return ReleaseTextures() != 0;
}

uint32_t oxGfxRampTexture::Create() {
    ReleaseTextures();
    oxGfxResourceManager* manager = g_GfxResourceManager;
    if (!manager || count_ == 0) return 1;
    for (oxGfxPCTexture*& texture : textures_) {
        texture = static_cast<oxGfxPCTexture*>(
            manager->CreateNamedResource(kGfxNullHashcode, kGfxNullHashcode, oxGfxPCTexture::kType));
        if (!texture) {
            ReleaseTextures();
            return 1;
        }
        // This reference is what ReleaseTextures() gives back, on the failure path below as well.
        texture->AddRef();
        if (texture->Create(kRampFormatA8R8G8B8, kRampUsageDynamic, 0, 1, count_, 1, 0, kRampTexture2D, 0) !=
            0) {
            // A pair with one texture missing could never be uploaded.
            ReleaseTextures();
            return 1;
        }
    }
    textureWidth_ = count_;
    return 0;
}

uint32_t oxGfxRampTexture::ReleaseTextures() {
    for (oxGfxPCTexture*& texture : textures_)
        ReleaseGfxResource(std::exchange(texture, nullptr));
    textureWidth_ = 0;
    return 0;
}

uint32_t oxGfxRampTexture::SetValue(uint32_t value, uint32_t index) {
    if (!values_ || index >= count_) return 1;
    values_[index] = value;
    return 0;
}

uint32_t oxGfxRampTexture::GetValue(uint32_t* value, uint32_t index) const {
    if (!values_ || index >= count_ || !value) return 1;
    *value = values_[index];
    return 0;
}

uint32_t oxGfxRampTexture::GetValuePointer(uint32_t** pointer, uint32_t index) {
    if (!pointer) return 1;
    *pointer = nullptr;
    if (!values_ || index >= count_) return 1;
    *pointer = values_ + index;
    return 0;
}

uint32_t oxGfxRampTexture::Upload() {
    bool bothNew = false;
    if (!textures_[0]) {
        if (Create() != 0) return 1;
        bothNew = true;
    }
    uint32_t* values = nullptr;
    if (GetValuePointer(&values, 0) != 0) return 1;
    // With two textures this switches 0 to 1 and 1 to 0.
    const int32_t next = (current_ + 1) % 2;
    void* nextBits = nullptr;
    uint32_t pitch = 0;
    if (textures_[next]->LockSurface(0, &nextBits, &pitch) != 0) return 1;
    const size_t bytes = size_t{count_} * sizeof(uint32_t);
    // After Create() the current texture has no contents yet, so it gets the table too. Both are
    // locked before anything is copied, so a failed lock changes neither.
    if (bothNew) {
        void* currentBits = nullptr;
        if (textures_[current_]->LockSurface(0, &currentBits, &pitch) != 0) {
            textures_[next]->UnlockSurface(0);
            return 1;
        }
        std::memcpy(currentBits, values, bytes);
        textures_[current_]->UnlockSurface(0);
    }
    // The textures are one row high, so the pitch plays no part in the copy.
    std::memcpy(nextBits, values, bytes);
    textures_[next]->UnlockSurface(0);
    Flip();
    return 0;
}
