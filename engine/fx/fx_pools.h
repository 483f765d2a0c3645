// The instance pools of the effect types. Each type keeps its instances in one block that its owner
// provides: a pool header, then a fixed number of instance records of the type's size. Free records are
// chained through their headers, the most recently released first.
#pragma once

#include <cstdint>

// The effect types, in the order their pools are set up.
enum oxFxType : uint32_t {
    kFxTypeBlank,
    kFxTypeMaterialSelector,
    kFxTypeLanguageSelector,
    kFxTypeRandom,
    kFxTypeSound,
    kFxTypeParticles,
    kFxTypeComposite,
    kFxTypeCount
};

// Bytes of one instance record of every type, header included. The effect types' own instance classes
// will each give their size.
inline constexpr uint32_t kFxInstanceRecordBytes = 128;

// The start of every instance record.
struct oxFxInstanceHeader {
    uint32_t type = 0;
    uint32_t inUse = 0;
    oxFxInstanceHeader* nextFree = nullptr;
};

struct oxFxTypePool {
    uint32_t type = 0;
    uint32_t recordBytes = 0;
    uint32_t capacity = 0;
    uint32_t freeCount = 0;
    oxFxInstanceHeader* firstFree = nullptr;

    uint8_t* Records() { return reinterpret_cast<uint8_t*>(this + 1); }
};

// Bytes of a block for count records of recordBytes (at least a header each).
uint64_t FxTypePoolBytes(uint32_t recordBytes, uint32_t count);
// Lays a pool out in the block, every record free and in order. Null when the block is missing, too small
// or not aligned for the header, or when a record cannot hold a header.
oxFxTypePool* InitFxTypePool(uint32_t type, uint32_t recordBytes, uint32_t count, void* block,
                             uint64_t bytes);
// The first free record of the pool, marked in use; null when none is free.
void* AcquireFxInstance(oxFxTypePool& pool);
// Puts an instance back at the front of the free list. False when it is not a record of the pool or is
// free already.
bool ReleaseFxInstance(oxFxTypePool& pool, void* instance);
// Every record in use back on the free list; the number of records that were in use.
uint32_t ReleaseFxInstances(oxFxTypePool& pool);
