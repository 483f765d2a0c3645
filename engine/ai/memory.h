// The middleware's own memory: every object it makes (world, services, entities and their attributes,
// teams, brains with their services and agents, actions and their attributes, data-tree elements, the
// data reader) and the lists and texts it keeps take their blocks from the allocate entry of the installed
// system interface and give them back through its free entry, so the host decides where the middleware lives.
//
// A block carries a header in front of what it holds that names the free entry it goes back to: a
// block stays with the allocator that gave it even when another record is installed meanwhile. Without
// an allocate entry, or when the entry answers null (a host without memory behind it), the block comes
// from the global heap and goes back there; the counts tell how many blocks each side holds. The host
// keeps what stands behind its entries until the last of their blocks is back.
//
// Threads: any thread; the record is installed before the world is made, and the counts are atomic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace Kaim {

// A block of `size` bytes, 16-byte aligned: from the interface's allocate entry, else from the heap;
// null only when neither has it.
void* Allocate(size_t size) noexcept;
// Gives a block of Allocate back to whoever gave it; null is ignored. A pointer that Allocate did not
// give (its header lacks the block's mark) is refused with a logged error and left alone.
void Free(void* block) noexcept;

// The blocks Allocate gave that are not yet freed, by where they came from, and their bytes (as asked
// for, without the header).
struct CMemoryCounts {
    uint32_t interfaceBlocks = 0;
    uint64_t interfaceBytes = 0;
    uint32_t heapBlocks = 0;
    uint64_t heapBytes = 0;
};
CMemoryCounts MemoryCounts();

// The base of the middleware's objects: new and delete go through Allocate and Free. new throws
// std::bad_alloc when no block can be had; new (std::nothrow) answers null.
class CAllocated {
  public:
    static void* operator new(size_t size);
    static void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
    static void* operator new[](size_t size) { return operator new(size); }
    static void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
    static void operator delete(void* block) noexcept { Free(block); }
    static void operator delete(void* block, const std::nothrow_t&) noexcept { Free(block); }
    static void operator delete[](void* block) noexcept { Free(block); }
    static void operator delete[](void* block, const std::nothrow_t&) noexcept { Free(block); }
};

// The standard containers' allocator over Allocate and Free, for the lists the middleware keeps.
template <class T>
struct TAllocator {
    using value_type = T;
    TAllocator() noexcept = default;
    template <class U>
    TAllocator(const TAllocator<U>&) noexcept {}
    T* allocate(size_t count) {
        if (count > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_alloc();
        void* block = Allocate(count * sizeof(T));
        if (!block) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t) noexcept { Free(block); }
    template <class U>
    bool operator==(const TAllocator<U>&) const noexcept {
        return true;
    }
    template <class U>
    bool operator!=(const TAllocator<U>&) const noexcept {
        return false;
    }
};

template <class T>
using TVector = std::vector<T, TAllocator<T>>;
using TString = std::basic_string<char, std::char_traits<char>, TAllocator<char>>;
// The middleware's copy of a text of the host's.
inline TString MakeString(const std::string& text) {
    return TString(text.data(), text.size());
}

}  // namespace Kaim
