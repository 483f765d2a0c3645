// The root of the render library's objects and its allocator.
//
// Every library object (pools, rings, modules, messages, listeners) carries a four-character tag that it
// can be asked about, and objects made with new come from the library allocator, 16-byte aligned.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/platform/fourcc.h"

// The library allocator: blocks of up to 16-byte alignment from the engine allocator. Alloc returns null
// when the engine allocator fails or a larger alignment is asked for; Free ignores null.
class oxGfxAllocator {
  public:
    static constexpr size_t kMaxAlignment = 16;
    static void* Alloc(size_t size, size_t alignment = kMaxAlignment);
    static void Free(void* block);
};

class oxGfxTaggedObject {
  public:
    explicit constexpr oxGfxTaggedObject(uint32_t tag) : tag_(tag) {}
    virtual ~oxGfxTaggedObject() = default;
    oxGfxTaggedObject(const oxGfxTaggedObject&) = delete;
    oxGfxTaggedObject& operator=(const oxGfxTaggedObject&) = delete;

    bool IsA(uint32_t tag) const { return tag == tag_; }
    // The type test of the object's interface: its own tag only, unless a class answers for more.
    virtual bool IsType(uint32_t tag) const { return tag == tag_; }
    uint32_t Tag() const { return tag_; }

    // new yields null (and constructs nothing) when the allocator fails.
    static void* operator new(size_t size) noexcept { return oxGfxAllocator::Alloc(size); }
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void* block) { oxGfxAllocator::Free(block); }

  private:
    uint32_t tag_;
};
