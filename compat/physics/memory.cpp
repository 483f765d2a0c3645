#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "compat/physics/internal.h"

namespace kit {
namespace {

AllocFunction s_alloc = nullptr;
FreeFunction s_free = nullptr;
std::atomic<size_t> s_bytes{0};
std::atomic<size_t> s_blocks{0};

// Each block carries its size in front, so that a free can be counted; 16 bytes keep the data aligned
// as the C heap's is.
constexpr size_t kHeader = 16;

void* CountedAlloc(size_t size) {
    void* raw = s_alloc ? s_alloc(size + kHeader) : std::malloc(size + kHeader);
    if (!raw) return nullptr;
    std::memcpy(raw, &size, sizeof size);
    s_bytes.fetch_add(size, std::memory_order_relaxed);
    s_blocks.fetch_add(1, std::memory_order_relaxed);
    return static_cast<char*>(raw) + kHeader;
}

void CountedFree(void* block) {
    if (!block) return;
    void* raw = static_cast<char*>(block) - kHeader;
    size_t size;
    std::memcpy(&size, raw, sizeof size);
    s_bytes.fetch_sub(size, std::memory_order_relaxed);
    s_blocks.fetch_sub(1, std::memory_order_relaxed);
    if (s_free) {
        s_free(raw);
    } else {
        std::free(raw);
    }
}

}  // namespace

void InstallMemoryHook() {
    static const bool installed = [] {
        btAlignedAllocSetCustom(&CountedAlloc, &CountedFree);
        return true;
    }();
    (void)installed;
}

void* KitAlloc(size_t size) {
    InstallMemoryHook();
    void* block = CountedAlloc(size);
    if (!block) throw std::bad_alloc();
    return block;
}

void KitFree(void* block) {
    CountedFree(block);
}

bool SetMemoryHook(AllocFunction alloc, FreeFunction free) {
    InstallMemoryHook();
    if (s_blocks.load() != 0 && (alloc != s_alloc || free != s_free)) return false;
    s_alloc = alloc;
    s_free = free;
    return true;
}

size_t MemoryInUse() {
    return s_bytes.load(std::memory_order_relaxed);
}

size_t BlocksInUse() {
    return s_blocks.load(std::memory_order_relaxed);
}

void ReferencedObject::AddReference() {
    ++references_;
}

void ReferencedObject::RemoveReference() {
    if (--references_ == 0) delete this;
}

void* ReferencedObject::operator new(size_t size) {
    return KitAlloc(size);
}

void ReferencedObject::operator delete(void* block) {
    KitFree(block);
}

}  // namespace kit
