// Counts every allocation of a test program through the global operator new, so that a test can show a
// step or a frame makes none. It replaces the program's operator new and delete: include it in one source
// of a test program only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace zorva::test {

inline std::atomic<long> g_heapAllocations{0};

// Allocations since the program started.
inline long HeapAllocations() {
    return g_heapAllocations.load(std::memory_order_relaxed);
}

}  // namespace zorva::test

void* operator new(size_t size) {
    zorva::test::g_heapAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The other forms too, so that every block the program frees came from this malloc.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    zorva::test::g_heapAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](size_t size) {
    return operator new(size);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
