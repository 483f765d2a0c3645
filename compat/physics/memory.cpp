#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "compat/physics/internal.h"

namespace kit {
namespace {

AllocFunction s_alloc = nullptr;
FreeFunction s_free = nullptr;
std::atomic<size_t> s_bytes{0};
std::atomic<size_t> s_blocks{0};

// Each block carries its size and its size class in front, so that a free can be counted and a small block
// kept; 16 bytes keep the data aligned as the C heap's is.
constexpr size_t kHeader = 16;

// Small blocks the kit frees are kept for its next allocations of their class: the rigid-body library gives
// every new collision pair a few small arrays and frees them with the pair, and a body whose bounds enter
// and leave another's (a car's chassis dipping to the ground and rising) makes and drops a pair every step.
// A kept block is not in use; the kept blocks go back through the hook's free before the hook changes.
constexpr size_t kClassSizes[] = {16, 32, 64, 128, 256};
constexpr int kClasses = static_cast<int>(sizeof kClassSizes / sizeof kClassSizes[0]);
constexpr size_t kKeptPerClass = 64;

struct KeptBlock {
    KeptBlock* next;
};
std::mutex s_keptLock;
KeptBlock* s_kept[kClasses] = {};
size_t s_keptCount[kClasses] = {};

// The class a size falls in, or -1 for a block too large to keep.
int ClassOf(size_t size) {
    for (int i = 0; i < kClasses; ++i)
        if (size <= kClassSizes[i]) return i;
    return -1;
}

void RawFree(void* raw) {
    if (s_free) {
        s_free(raw);
    } else {
        std::free(raw);
    }
}

void* CountedAlloc(size_t size) {
    const int sizeClass = ClassOf(size);
    void* raw = nullptr;
    if (sizeClass >= 0) {
        std::lock_guard<std::mutex> lock(s_keptLock);
        if (KeptBlock* kept = s_kept[sizeClass]) {
            s_kept[sizeClass] = kept->next;
            --s_keptCount[sizeClass];
            raw = kept;
        }
    }
    if (!raw) {
        const size_t body = sizeClass >= 0 ? kClassSizes[sizeClass] : size;
        raw = s_alloc ? s_alloc(body + kHeader) : std::malloc(body + kHeader);
        if (!raw) return nullptr;
    }
    const size_t header[2] = {size, static_cast<size_t>(sizeClass + 1)};
    std::memcpy(raw, header, sizeof header);
    s_bytes.fetch_add(size, std::memory_order_relaxed);
    s_blocks.fetch_add(1, std::memory_order_relaxed);
    return static_cast<char*>(raw) + kHeader;
}

void CountedFree(void* block) {
    if (!block) return;
    void* raw = static_cast<char*>(block) - kHeader;
    size_t header[2];
    std::memcpy(header, raw, sizeof header);
    s_bytes.fetch_sub(header[0], std::memory_order_relaxed);
    s_blocks.fetch_sub(1, std::memory_order_relaxed);
    if (header[1] != 0 && header[1] <= static_cast<size_t>(kClasses)) {
        const size_t sizeClass = header[1] - 1;
        std::lock_guard<std::mutex> lock(s_keptLock);
        if (s_keptCount[sizeClass] < kKeptPerClass) {
            auto* kept = static_cast<KeptBlock*>(raw);
            kept->next = s_kept[sizeClass];
            s_kept[sizeClass] = kept;
            ++s_keptCount[sizeClass];
            return;
        }
    }
    RawFree(raw);
}

// The kept blocks back to the memory they came from.
void ReleaseKept() {
    std::lock_guard<std::mutex> lock(s_keptLock);
    for (int i = 0; i < kClasses; ++i) {
        while (KeptBlock* kept = s_kept[i]) {
            s_kept[i] = kept->next;
            RawFree(kept);
        }
        s_keptCount[i] = 0;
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
    ReleaseKept();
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
