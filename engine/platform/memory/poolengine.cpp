/*
 * Builds and tears down the engine-wide pools held in one global record, driven by two constant
 * tables plus a few pools set up by hand. A table row names its target or its configured count by
 * pointer to member, so one loop can serve many differently named fields. Creation runs the
 * non-command fixed pools, the named pools, the character and camera pools, the message factories
 * and last the command pools; destruction takes the pool groups in reverse. The registrar is
 * consulted only during creation, so it has to be installed before that.
 */
#include "engine/platform/memory/poolengine.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/platform/memory/memlib.h"

CEnginePools g_EnginePools;

namespace {

// Row i describes g_EnginePools.fixed[i]. The count is a pointer to member, which lets two rows
// share one setting, as both MaxAiStimuluNodes rows do.
struct FixedPoolSpec {
    int32_t CEnginePoolSizes::*count;
    uint32_t elementSize;
    // Byte offset at which a free element holds its free-list link. With 4, bytes 0 to 3 keep
    // their value after Free, until the next Alloc clears the element.
    uint32_t linkOffset;  // the AI stimulus-entity elements own their first word
};

using S = CEnginePoolSizes;
// Pointer nodes are three pointers (object, next, previous).
constexpr uint32_t kPointerNodeSize = 3 * sizeof(void*);

// Rows must stay in the order of EEngineFixedPool, because the same index selects the row and the
// pool. The array length is fixed, so a forgotten row still compiles, as a zeroed one with a null
// member pointer.
constexpr FixedPoolSpec kFixedPools[kEngineFixedPoolCount] = {
    {&S::MaxPointerNodes, kPointerNodeSize, 0},
    {&S::MaxAiEntityNodes, 12, 0},
    {&S::MaxAiTeamNodes, 12, 0},
    {&S::MaxAiStimuluNodes, 96, 0},
    {&S::MaxAiStimuluNodes, 96, 0},
    {&S::MaxZorvaTeamAttackInfoNodes, 36, 0},
    {&S::MaxAiStimEntityNode, 12, 4},
    {&S::MaxFightInfoNode, 112, 0},
    {&S::MaxStimuluMemoryNode, 52, 0},
    {&S::MaxComboMemoryNode, 20, 0},
    {&S::MaxBloodTrailNode, 176, 0},
    {&S::MaxVisibilityTestObjects, 128, 0},
    {&S::MaxVisibilityContainers, 160, 0},
    {&S::MaxPortalLocations, 40, 0},
    {&S::MaxCarriedEntities, 208, 0},
    {&S::MaxCarriedZones, 272, 0},
    {&S::MaxCarriedPaths, 272, 0},
    {&S::MaxCarriedFxes, 208, 0},
    {&S::MaxAnimTrackFxes, 64, 0},  // an animation-track effect record holds four pointers
    {&S::MaxRatzProjectiles, 848, 0},
    {&S::MaxBulletProxies, 96, 0},
    {&S::MaxHiddenBones, 16, 0},
    {&S::MaxMicroSkeletons, 20, 0},
    {&S::MaxLuaThreadNodes, 12, 0},
    {&S::MaxLuaBlockingFunctionsParams, 24, 0},
    {&S::NbCmdPlayMax, 64, 0},
    {&S::NbCmdBlendNMax, 132, 0},
    {&S::NbCmdMixerMax, 64, 0},
    {&S::NbCmdExecMax, 60, 0},
    {&S::NbCmdSetVarMax, 24, 0},
    {&S::NbCmdSwitchMax, 92, 0},
    {&S::NbCmdOperatorMax, 152, 0},
    {&S::NbCmdFilterMax, 28, 0},
    {&S::NbCmdMixTransMax, 96, 0},
};

struct NamedPoolSpec {
    CDynPoolBase* CEnginePools::*pool;
    const char* name;
    uint32_t elementSize;
    // Passed on in CAllocatorParams; CDynPoolBase::Init picks the chunk size by it.
    uint32_t kind;
};

constexpr NamedPoolSpec kNamedPools[] = {
    {&CEnginePools::entCineInfo, "g_EntCineInfoPool", 528, 1},
    {&CEnginePools::gasSpheres, "Gas Sphere Pool", 128, 1},
    {&CEnginePools::gasBrushes, "Gas Brushes Pool", 928, 2},
    {&CEnginePools::blowAabbs, "Blow AABB Pool", 20, 1},
};

constexpr uint32_t kCameraPoolCount = 16;
constexpr uint32_t kCameraElementSizes[3] = {28, 24, 36};
constexpr uint32_t kCharacterPoolElementSize = 64;

// A render message: its type code, a zero word, a flag byte set to 1; everything else cleared.
class CEngineMessageFactory : public oxGfxMessageFactory {
  public:
    constexpr CEngineMessageFactory(uint32_t type, uint32_t size) : type_(type), size_(size) {}

    // The memory must hold GetSize() bytes. Clearing comes first because it would wipe the type
    // code in bytes 0 to 3 and the flag in byte 8.
    void* Construct(void* memory) const override {
        auto* bytes = static_cast<uint8_t*>(memory);
        std::memset(bytes, 0, size_);
        std::memcpy(bytes, &type_, sizeof(type_));
        bytes[8] = 1;
        return memory;
    }
    uint32_t GetSize() const override { return size_; }

  private:
    uint32_t type_;
    uint32_t size_;
};

// The registrar is handed the addresses of these two objects, so they need static storage that
// outlives CreateEnginePools.
const CEngineMessageFactory kShaderLoadFactory(kMsgShaderLoad, 1560);
const CEngineMessageFactory kCrsrFactory(kMsgCRSR, 64);

// The release store in the setter pairs with the acquire load in CreateEnginePools.
std::atomic<oxRegisterMessageFactoryFn> s_registrar{nullptr};

// Without the test, a count of -1 would convert to 4294967295 elements.
uint32_t Count(int32_t value) {
    return value > 0 ? static_cast<uint32_t>(value) : 0;
}

// Command pools use the larger of the table size and the caller's override: for kPoolCmdPlay an
// override of 0 keeps 64, while 80 gives 80. Subtracting kPoolCmdPlay maps the command range onto
// override indices 0 to 8.
uint32_t ElementSize(const CEnginePoolSizes& sizes, uint32_t pool) {
    uint32_t size = kFixedPools[pool].elementSize;
    if (pool >= kPoolCmdPlay && pool <= kPoolCmdMixTrans)
        size = std::max(size, sizes.CommandElementSizes[pool - kPoolCmdPlay]);
    return size;
}

// Both bounds are inclusive. A pool whose array cannot be allocated stays empty and answers null
// from Alloc; nothing is reported here.
void CreateFixedPools(const CEnginePoolSizes& sizes, uint32_t first, uint32_t last) {
    for (uint32_t i = first; i <= last; ++i)
        g_EnginePools.fixed[i].Create(Count(sizes.*kFixedPools[i].count), ElementSize(sizes, i),
                                      kFixedPools[i].linkOffset);
}

void DestroyFixedPools(uint32_t first, uint32_t last) {
    for (uint32_t i = first; i <= last; ++i)
        g_EnginePools.fixed[i].Destroy();
}

}  // namespace

void SetMessageFactoryRegistrar(oxRegisterMessageFactoryFn registrar) {
    s_registrar.store(registrar, std::memory_order_release);
}

void CreateEnginePools(const CEnginePoolSizes& sizes) {
    CreateFixedPools(sizes, kPoolPointerNodes, kPoolLuaBlockingFunctionsParams);
    for (const NamedPoolSpec& spec : kNamedPools)
        g_EnginePools.*spec.pool =
            g_MemoryLib.CreatePool(spec.name, spec.elementSize, CAllocatorParams{spec.kind, 0});
    g_EnginePools.characterContacts.Create(
        Count(sizes.MaxCharacterContacts),
        std::max(kCharacterPoolElementSize, sizes.CharacterContactElementSize));
    g_EnginePools.characterCarriers.Create(
        Count(sizes.MaxCharacterCarriers),
        std::max(kCharacterPoolElementSize, sizes.CharacterCarrierElementSize));
    for (uint32_t i = 0; i < 3; ++i)
        g_EnginePools.camera[i].Create(kCameraPoolCount, kCameraElementSizes[i]);
    // DestroyEnginePools leaves the factories registered, so creating the pools again can get the
    // "already registered" answer, which is ignored like the others.
    if (oxRegisterMessageFactoryFn registrar = s_registrar.load(std::memory_order_acquire)) {
        registrar(kMsgShaderLoad, &kShaderLoadFactory);
        registrar(kMsgCRSR, &kCrsrFactory);
    }
    CreateFixedPools(sizes, kPoolCmdPlay, kPoolCmdMixTrans);
}

void DestroyEnginePools() {
    DestroyFixedPools(kPoolCmdPlay, kPoolCmdMixTrans);
    for (CFixedPool& pool : g_EnginePools.camera)
        pool.Destroy();
    g_EnginePools.characterCarriers.Destroy();
    g_EnginePools.characterContacts.Destroy();
    for (const NamedPoolSpec& spec : kNamedPools) {
        // Bound by reference so that the reset below clears the field in g_EnginePools; a repeated
        // teardown then finds null and skips the pool.
        CDynPoolBase*& pool = g_EnginePools.*spec.pool;
        if (pool) g_MemoryLib.DestroyAllocator(pool);
        pool = nullptr;
    }
    DestroyFixedPools(kPoolPointerNodes, kPoolLuaBlockingFunctionsParams);
}
