/*
 * Keeps one heap copy of a byte block that callers hand in, and frees it on replacement, on unload
 * and on destruction.
 */
#include "engine/render/core/textures/uvanim.h"

#include <atomic>
#include <cstring>

#include "engine/platform/memory/memalloc.h"

namespace {

std::atomic<bool> g_UVAnimTypeRegistered{false};

}  // namespace

oxGfxUVAnim::~oxGfxUVAnim() {
    FreeData();
}

uint32_t oxGfxUVAnim::SetData(const void* bytes, uint32_t size) {
    RegisterType();
    // The old copy goes before the new block is looked at, so an empty block or a failed
    // allocation leaves the resource empty; the bytes must not point into the current copy.
    FreeData();
    if (!bytes || size == 0) return kGfxOk;
    data_ = static_cast<uint8_t*>(MemAlloc(size));
    if (!data_) return kGfxFailed;
    std::memcpy(data_, bytes, size);
    size_ = size;
    return kGfxOk;
}

uint32_t oxGfxUVAnim::FreeData() {
    MemFree(data_);
    data_ = nullptr;
    size_ = 0;
    return kGfxOk;
}

void oxGfxUVAnim::RegisterType() {
    g_UVAnimTypeRegistered.store(true, std::memory_order_release);
}

bool oxGfxUVAnim::TypeRegistered() {
    return g_UVAnimTypeRegistered.load(std::memory_order_acquire);
}

uint32_t oxGfxUVAnim::LoadFromNode(const oxXMBNode&, oxGfxResourceManager&) {
    return kGfxMissing;
}

uint32_t oxGfxUVAnim::Unload(oxGfxResourceManager&) {
    return FreeData();
}
