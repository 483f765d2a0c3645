// The fire pipeline's own device buffers: a named resource of the resource manager, loaded and referenced,
// that its owner releases once; the render thread makes and releases them.
#pragma once

#include <utility>

#include "engine/render/core/resources/resourcemanager.h"

// A new buffer of the kind, referenced once; null without a resource manager or when it cannot be made.
template <class Buffer>
Buffer* NewFireBuffer() {
    oxGfxResourceManager* manager = g_GfxResourceManager;
    if (!manager) return nullptr;
    auto* buffer =
        static_cast<Buffer*>(manager->CreateNamedResource(kGfxNullHashcode, kGfxNullHashcode, Buffer::kType));
    if (!buffer) return nullptr;
    buffer->AddRef();
    buffer->SetStateBits(kGfxResourceLoaded);
    return buffer;
}

// Releases the resource and forgets it.
template <class T>
void DropFireResource(T*& resource) {
    if (resource) ReleaseGfxResource(std::exchange(resource, nullptr));
}
