// The effect library: the registry of node types, one fixed pool of nodes per type, instances and the
// handles that hold them, the two per-frame passes over the live nodes, and the "Fx Thread" that
// advances the frame's particle effects between the early and the late pass.
#pragma once

#include <cstdint>

#include "engine/fx/effects/fx_data.h"
#include "engine/fx/fx_handle.h"
#include "engine/render/scene/particle_submit.h"

class oxFxNodeAllocator;

struct oxFxContext {
    void* (*allocCallback)(void* context, uint32_t size) = nullptr;
    void (*freeCallback)(void* context, void* memory) = nullptr;
    void* callbackContext = nullptr;
    oxFxNodeAllocator* nodeAllocator = nullptr;
    uint32_t flags = 0;  // bit 0: no update pass; bit 1: finished instances stay
    uint32_t nextSerial = 2;
};

struct oxFxTypeDesc {
    void* (*allocHook)(oxFxTypeDesc* type) = nullptr;
    void (*freeHook)(oxFxFx* node) = nullptr;
    oxFxFx* (*constructHook)(void* memory) = nullptr;
    // Type-specific checks and repairs of a record whose common part and children are fixed up.
    bool (*fixupHook)(oxFxData* data) = nullptr;
    void (*bindHook)(oxFxData* data, const void* item, int32_t size, uint32_t kind, uint32_t idLow,
                     uint32_t idHigh) = nullptr;
    uint32_t (*loopCountHook)() = nullptr;
    const oxFxParameterTable* parameters = nullptr;
    uint32_t nodeSize = 0;
    uint32_t typeId = 0;
    const char* className = "";
    const char* typeName = "";  // the name hashed into typeId
    uint32_t recordSize = 0;    // the bytes a data record of the type needs
    oxFxTypeDesc* next = nullptr;
    oxFxTypeDesc* prev = nullptr;
    oxFxFx* liveHead = nullptr;
    oxFxFx* liveTail = nullptr;
    oxFxFx* cursor = nullptr;
    uint8_t cursorAdvanced = 0;

    uint32_t ParameterCount() const { return parameters ? parameters->count : 0; }
    const oxFxParameterDesc* FirstParameter() const { return parameters ? parameters->entries : nullptr; }
    const oxFxParameterDesc* NextParameter(const oxFxParameterDesc* p) const;
};

// The type id of a type name: the halves of its upper-cased 64-bit name hash folded by exclusive or.
uint32_t FxTypeIdOf(const char* typeName);

class oxFxNodeAllocator {
  public:
    virtual ~oxFxNodeAllocator() = default;
    virtual void* Alloc(oxFxTypeDesc* type) = 0;
    virtual bool Free(oxFxFx* node, oxFxTypeDesc* type) = 0;
};

// One fixed pool per type, each in one memory area: the node slots, then the pool record, then one block
// record. Free slots are chained through their first two words; the highest slot is handed out first.
class oxFxNodePools final : public oxFxNodeAllocator {
  public:
    struct Block {
        uint8_t* base;
        uint32_t count;
        Block* next;
        Block* prev;
    };
    struct Pool {
        oxFxTypeDesc* type;
        Block* blockHead;
        Block* blockTail;
        void* freeHead;
        void* freeTail;
        Pool* next;
        Pool* prev;
    };
    static constexpr uint32_t kOverhead = sizeof(Pool) + sizeof(Block);
    static uint64_t AreaBytes(const oxFxTypeDesc& type, uint32_t capacity) {
        return uint64_t(type.nodeSize) * capacity + kOverhead;
    }

    bool AddPool(oxFxTypeDesc* type, uint32_t capacity, void* memory, uint64_t bytes);
    bool RemovePool(oxFxTypeDesc* type, void* memory);
    void* Alloc(oxFxTypeDesc* type) override;
    bool Free(oxFxFx* node, oxFxTypeDesc* type) override;
    // Free slots of the type's pool (for tests and the log).
    uint32_t FreeCount(const oxFxTypeDesc* type) const;

  private:
    Pool* Find(const oxFxTypeDesc* type) const;
    Pool* head_ = nullptr;
    Pool* tail_ = nullptr;
};

// The particle node's render context: the view it is drawn into, the draw word, and the camera's
// view and projection providers.
struct oxFxRenderContext {
    void* view = nullptr;
    uint32_t drawCallback = 0;
    void (*viewProvider)(float* matrix) = nullptr;
    void (*projectionProvider)(float* matrix, float* scaleB, float* scaleA) = nullptr;
};

// What a particle draw hands on.
struct oxFxDrawBlock {
    float view[16];
    float projection[16];
    uint32_t drawCallback;
    float scaleA;
    float scaleB;
    uint32_t unused;
};

struct oxFxJob {
    oxFxDrawBlock block;
    float dt = 0.0f;
    void* view = nullptr;
    oxFxFx* node = nullptr;
    oxFxJob* next = nullptr;
    oxFxJob* prev = nullptr;
    uint8_t submitted = 0;
};

// The library's limits.
inline constexpr uint32_t kFxMaxJobs = 1500;
inline constexpr uint32_t kFxMaxVertices = 8000;
inline constexpr uint32_t kFxMaxSortedDraws = 1500;
inline constexpr uint32_t kFxMaxUnsortedDraws = 150;
inline constexpr uint32_t kFxLastSerial = 2147483647u;

// The library's state and operations (the object itself is g_oxFx, engine/fx/oxfx.h).
namespace oxFxLib {
oxFxContext& Context();
oxFxRenderContext& DefaultRenderContext();
// The sound context default: a word, then the voice maker (Part of the sound node).
struct SoundContext;
SoundContext& DefaultSoundContext();
void SetCurrentLanguage(uint32_t language);
uint32_t CurrentLanguage();
// The two switches copied every frame.
void SetSwitches(bool useFramework, bool useThread);
bool UseThread();
// Taken by creations, destructions and the Fx thread's cycle when set.
void SetUseLock(bool on);

// Registry (prepends) and pools.
void RegisterType(oxFxTypeDesc* type);
void UnregisterType(oxFxTypeDesc* type);
oxFxTypeDesc* FindType(uint32_t typeId);
oxFxTypeDesc* FirstType();

oxFxData* FixupData(oxFxData* data);
void CreateInstance(oxFxContext& context, oxFxData* data, oxFxHandle& handle, uint32_t initArg);
int DestroyInstance(oxFxContext& context, oxFxFx* node);
void DestroyAllInstances(oxFxContext& context);
void DestroyInstancesOfData(const oxFxData* data);
uint32_t LiveCount(const oxFxTypeDesc* type);
// The node's position in its type's live list (what the dump names it by).
uint32_t NodeIndex(const oxFxFx* node);

void UpdateInstances(oxFxContext& context, bool early, bool late, float dt);
void DrawInstances(bool early, bool late);
// Sorts {node, key} pairs by descending key, in place.
struct DrawEntry {
    oxFxFx* node;
    float key;
};
void SortByDistance(DrawEntry* entries, uint32_t count);

// The Fx thread.
bool StartThread();
void StopThread();
bool ThreadRunning();
void WakeThread();
void SyncThread(oxFxContext& context);
// Frames whose cycles ran on the Fx thread (for tests and the log).
uint64_t ThreadCycles();

void AddJob(oxFxFx* node, float dt);
void SubmitJob(oxFxFx* node, void* view, const oxFxDrawBlock& block);
uint32_t JobCount();
uint32_t VertexCount();

// Messages once per run for the limits; a start of the library begins a new run.
void ReportOnce(uint32_t which, const char* text);
void ResetReports();
}  // namespace oxFxLib
