// What the object model's data classes ask of the banks they were loaded by: objects of the engine
// resource kinds looked up by id through a bank and its ancestors, and memory from a bank's arena. The
// bank layer installs its side when it is created; until then nothing is found and no memory is given,
// and each such request is logged as an error.
#pragma once

#include <cstddef>
#include <cstdint>

class CResourceBank;

class CObjectBanks {
  public:
    virtual ~CObjectBanks() = default;
    // The object of the kind with the id in the bank or the first ancestor that holds one; null for id 0.
    virtual void* FindKindObject(const CResourceBank* bank, uint32_t kind, uint64_t id) = 0;
    // Zeroed memory from the bank's arena, never freed one by one; null when the arena has none.
    virtual void* ArenaAlloc(CResourceBank* bank, size_t bytes) = 0;
};

// Null installs the default again.
void SetObjectBanks(CObjectBanks* banks);
CObjectBanks& ObjectBanks();

// Room for `bytes` from the bank's arena at an address aligned to `alignment` (a power of two): the arena
// aligns only within its own blocks, so the room is taken that much larger. Zeroed; null when the arena has
// none.
void* ArenaAllocAligned(CResourceBank* bank, size_t bytes, size_t alignment);

// Resource kinds named by the object model's data.
enum EResourceKind : uint32_t {
    kKindSkeleton = 1672,
    kKindAnimation = 1673,
    kKindAnimGraph = 1674,
    kKindAnimTrack = 1684,
};

class oxXMBNode;

// The id of the first record of a typed reference list ("rsc", "rscType", "rscSubType") whose type is the
// kind; 0 when the list holds none.
uint64_t FirstReferenceOfKind(const oxXMBNode& list, uint32_t kind);
