// Counts the C heap's allocations in a benchmark program: the engine allocator takes its memory there
// before any memory master exists, so a warm frame or draw that allocates shows here. It replaces malloc:
// include it in one source of a program only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace bench {

inline std::atomic<uint64_t> g_Mallocs{0};

inline uint64_t MallocCount() {
    return g_Mallocs.load(std::memory_order_relaxed);
}

}  // namespace bench

extern "C" void* __libc_malloc(size_t size);
extern "C" void* malloc(size_t size) {
    bench::g_Mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
