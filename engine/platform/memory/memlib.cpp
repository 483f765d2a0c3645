/*
 * Sets up and tears down the allocators of the memory library and routes frees to whichever of
 * them holds a pointer. Init builds the internal record pools first, then the storage pool for
 * allocator objects, the size-class pools and the default allocator, since the later ones depend
 * on the earlier. The allocators sit in one list, newest first, and Term relies on that order to
 * destroy them in reverse. Set-up, teardown and Free hold the library's lock and call one another
 * under it, so the lock must be re-entrant.
 */
#include "engine/platform/memory/memlib.h"

#include <new>

#include "compat/sys/debugger.h"
#include "compat/sys/vmem.h"
#include "engine/platform/memory/callstack.h"
#include "engine/platform/memory/memmaster.h"

CMemoryLibP g_MemoryLib;

namespace {

// Constant-initialised, so MemLibrary can be called before g_MemoryLib is constructed and then
// yields null, which MemFree tests for.
std::atomic<CMemoryLibP*> s_library{nullptr};

constexpr uint32_t kPoisonPage = 4096;
constexpr uint32_t kFirstPoisonOffset = 801;
constexpr uint32_t kSecondPoisonOffset = kPoisonPage + 1893;

}  // namespace

// ---- CMemoryLibP
// -------------------------------------------------------------------------------------------

CMemoryLibP::CMemoryLibP() {
    s_library.store(this, std::memory_order_release);
}

CMemoryLibP::~CMemoryLibP() {
    // Cleared before Term, so that later MemFree calls pass the library by while its pools go
    // away.
    s_library.store(nullptr, std::memory_order_release);
    if (IsInitialised()) Term();
}

CMemoryLibP* MemLibrary() {
    return s_library.load(std::memory_order_acquire);
}

// New entries go to the head; Term needs this newest-first order.
void CMemoryLibP::Register(CAllocator* allocator) {
    allocator->prev_ = nullptr;
    allocator->next_ = allocators_;
    if (allocators_) allocators_->prev_ = allocator;
    allocators_ = allocator;
}

void CMemoryLibP::Unregister(CAllocator* allocator) {
    (allocator->prev_ ? allocator->prev_->next_ : allocators_) = allocator->next_;
    if (allocator->next_) allocator->next_->prev_ = allocator->prev_;
    allocator->prev_ = allocator->next_ = nullptr;
}

bool CMemoryLibP::Init() {
    compat::ScopedLock hold(lock_);
    if (IsInitialised()) return true;
    // Two inaccessible pages, so that using a poison pointer faults. The pointers lie at offset
    // 801 of the first page and 1893 of the second (5989 from the base). A failed reservation does
    // not make Init fail.
    poisonPages_ = static_cast<uint8_t*>(compat::VmReserve(2 * kPoisonPage));
    if (poisonPages_) {
        compat::VmCommit(poisonPages_, 2 * kPoisonPage);
        compat::VmProtect(poisonPages_, 2 * kPoisonPage, compat::PageAccess::None);
        firstPoison_ = poisonPages_ + kFirstPoisonOffset;
        secondPoison_ = poisonPages_ + kSecondPoisonOffset;
    }

    // Kind 1 gives 4096-byte chunks: "prepared" pools get one chunk at Init, "empty" ones none.
    CAllocatorParams prepared{1, 4096};
    CAllocatorParams empty{1, 0};
    bool ok = true;
    const struct {
        CDynPoolBase* pool;
        const char* name;
        const CAllocatorParams* params;
    } internal[] = {
        {&virtualRanges_, "VirtualRanges", &prepared}, {&descriptors_, "Descriptors", &empty},
        {&debugInfo_, "Block DebugInfo", &empty},      {&callStacks_, "Block CallStack", &empty},
        {&mappings_, "Mappings", &prepared},           {&memoryRanges_, "MemoryRanges", &prepared},
    };
    for (const auto& entry : internal) {
        // The call stands before "&& ok" so that every pool is initialised even after one has
        // failed.
        ok = entry.pool->Init(entry.name, *entry.params) && ok;
        Register(entry.pool);
    }
    // Not registered in the list, so Term has to end it separately.
    ok = allocatorStorage_.Init("Allocators", prepared) && ok;

    static const char* const kSizeNames[4] = {"8 bytes", "16 bytes", "32 bytes", "64 bytes"};
    for (uint32_t i = 0; i < 4; ++i)
        sizePools_[i] = CreatePool(kSizeNames[i], 8u << i, empty);
    // Entry i leads to the smallest pool whose elements hold (i + 1) * 8 bytes: entry 2 needs 24
    // and gets the 32-byte pool, entries 4 to 7 share the 64-byte one.
    const uint32_t classOf[8] = {0, 1, 2, 2, 3, 3, 3, 3};
    for (uint32_t i = 0; i < 8; ++i)
        sizeTable_[i] = sizePools_[classOf[i]];

    // The kind stays 0, so granules are 64 KiB. This allocator comes last because its requests of
    // up to 64 bytes go to the size-class pools made above.
    CAllocatorParams defaults;
    defaults.smallBlocks = true;
    defaults.perGranuleCommit = true;
    defaults.reserveBytes = kDefaultAllocatorReserve;
    defaults.threadCaches = true;
    defaultAllocator_ = CreateAllocator("Default Allocator", defaults);
    SetCurrentAllocator(defaultAllocator_);
    if (compat::IsDebuggerAttached()) CallStackStart();
    return ok;
}

bool CMemoryLibP::Term() {
    compat::ScopedLock hold(lock_);
    if (CallStackRunning()) CallStackStop();
    bool ok = true;
    SetCurrentAllocator(nullptr);
    defaultAllocator_ = nullptr;
    // Both tables are emptied before the pools are destroyed, so that no look-up reaches a dead
    // pool.
    for (CDynPoolBase*& pool : sizeTable_)
        pool = nullptr;
    for (CDynPoolBase*& pool : sizePools_)
        pool = nullptr;
    // The allocators in "Allocators" storage are the newest; the storage pool goes before the internal
    // pools, because its range records come from "VirtualRanges".
    while (allocators_ && allocatorStorage_.Owns(allocators_))
        ok = DestroyAllocator(allocators_) && ok;
    ok = allocatorStorage_.Term() && ok;
    while (allocators_)
        ok = DestroyAllocator(allocators_) && ok;
    if (poisonPages_) compat::VmRelease(poisonPages_, 2 * kPoisonPage);
    poisonPages_ = firstPoison_ = secondPoison_ = nullptr;
    return ok;
}

template <class T>
T* CMemoryLibP::CreateInStorage(const char* name, const CAllocatorParams& params, T* object) {
    // An object whose Init fails is destroyed and its storage returned before it could enter the
    // list.
    if (!object->Init(name, params)) {
        object->~T();
        allocatorStorage_.Free(object);
        return nullptr;
    }
    Register(object);
    return object;
}

CDynAllocator* CMemoryLibP::CreateAllocator(const char* name, const CAllocatorParams& params) {
    compat::ScopedLock hold(lock_);
    void* storage = AllocAllocatorStorage();
    return storage ? CreateInStorage(name, params, new (storage) CDynAllocator) : nullptr;
}

CDynPoolBase* CMemoryLibP::CreatePool(const char* name, uint32_t elementSize,
                                      const CAllocatorParams& params) {
    compat::ScopedLock hold(lock_);
    void* storage = AllocAllocatorStorage();
    return storage ? CreateInStorage(name, params, new (storage) CDynPoolBase(elementSize)) : nullptr;
}

// The allocator leaves the list and loses its default and current roles even when its Term fails;
// the result only reports that failure.
bool CMemoryLibP::DestroyAllocator(CAllocator* allocator) {
    compat::ScopedLock hold(lock_);
    bool ok = allocator->Term();
    Unregister(allocator);
    if (defaultAllocator_ == allocator) defaultAllocator_ = nullptr;
    if (CurrentAllocator() == allocator) SetCurrentAllocator(nullptr);
    // The internal pools are members of the library; everything else lives in "Allocators" storage.
    if (allocatorStorage_.Owns(allocator)) {
        // Comes after Unregister, which still reads the object's links.
        allocator->~CAllocator();
        allocatorStorage_.Free(allocator);
    }
    return ok;
}

void* CMemoryLibP::AllocAllocatorStorage() {
    return allocatorStorage_.Alloc();
}

void* CMemoryLibP::AllocSmall(uint32_t size) {
    CDynPoolBase* pool = size <= kSmallLimit ? SizeClassPool(size) : nullptr;
    return pool ? pool->Alloc() : nullptr;
}

// The caller gives no size, so each pool is asked whether the address is its own.
bool CMemoryLibP::FreeSmall(void* p) {
    for (CDynPoolBase* pool : sizePools_)
        if (pool && pool->Owns(p)) return pool->Free(p);
    return false;
}

bool CMemoryLibP::IsSmall(const void* p) {
    for (CDynPoolBase* pool : sizePools_)
        if (pool && pool->Owns(p)) return true;
    return false;
}

// True means that the pointer was the library's concern, even if the allocator refused the block;
// on false, MemFree hands it to the C heap.
bool CMemoryLibP::Free(void* p) {
    if (IsPoison(p)) return true;
    compat::ScopedLock hold(lock_);
    if (FreeSmall(p)) return true;
    for (CAllocator* allocator = allocators_; allocator; allocator = allocator->next_) {
        if (allocator->Owns(p)) {
            allocator->Free(p);
            return true;
        }
    }
    // A block freed again after its whole range was released is no allocator's now, yet it is no
    // block of the C heap either: it is reported and ignored rather than handed on.
    for (CAllocator* allocator = allocators_; allocator; allocator = allocator->next_) {
        if (allocator->GetType() == kAllocatorTypeRange &&
            static_cast<CDynAllocator*>(allocator)->InReleasedRange(p)) {
            MemReportBadFree(allocator->GetName(), p);
            compat::BreakIntoDebugger();
            return true;
        }
    }
    return false;
}
